// The converter list: drivers that decode or convert, with their format tags.
#include "audio/acm_converter.h"

// Fills the driver list during construction: the enumeration calls EnumerateDriver before it
// returns, with this object passed as the instance value because the callback has no object of its
// own.
ACM_CONVERTER::ACM_CONVERTER()
{
  acmDriverEnum(&ACM_CONVERTER::EnumerateDriver, reinterpret_cast<uintptr_t>(this), 0);
  DWORD maxSize = 0;
  // Zero means success here as in the other ACM calls; on failure the member keeps the value it
  // had.
  if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxSize) == 0)
    m_MaxFormatSize = maxSize;
  m_Version = acmGetVersion();
}

ACM_CONVERTER::~ACM_CONVERTER() = default;

ACM_CONVERTER& ACM_CONVERTER::Get()
{
  // Built on the first call, so the drivers are enumerated once and the list then serves every
  // later caller.
  static ACM_CONVERTER converter;
  return converter;
}

// Returns TRUE on every path, since FALSE would end the enumeration: a driver that fails to answer
// does not hide those after it.
BOOL ACM_CONVERTER::EnumerateDriver(HACMDRIVERID id, uintptr_t instance, DWORD support)
{
  auto* self = reinterpret_cast<ACM_CONVERTER*>(instance);
  if (!(support & (ACMDRIVERDETAILS_SUPPORTF_CODEC | ACMDRIVERDETAILS_SUPPORTF_CONVERTER)))
    return TRUE;
  DRIVER& driver = self->m_Drivers.emplace_back();
  driver.m_Id = id;
  // ACM requires the structure's size to be set before the call that fills it.
  driver.m_Details.cbStruct = sizeof(ACMDRIVERDETAILS);
  if (acmDriverDetailsA(id, &driver.m_Details, 0) != 0)
    return TRUE; // listed without tags: never chosen
  HACMDRIVER handle = nullptr;
  if (acmDriverOpen(&handle, id, 0) != 0 || !handle)
    return TRUE;
  // A driver that claims an absurd number of tags is read only as far as it answers.
  for (DWORD index = 0; index < driver.m_Details.cFormatTags && index < 1024; ++index)
  {
    ACMFORMATTAGDETAILS details{};
    details.cbStruct = sizeof(ACMFORMATTAGDETAILS);
    details.dwFormatTagIndex = index;
    // Tags read before the failure stay in the list, and the driver is still closed below.
    if (acmFormatTagDetailsA(handle, &details, ACM_FORMATTAGDETAILSF_INDEX) != 0)
      break;
    driver.m_FormatTags.push_back(details);
  }
  acmDriverClose(handle, 0);
  return TRUE;
}

// The first driver in enumeration order wins when several list the tag; null means that none does.
HACMDRIVERID ACM_CONVERTER::FindDriverForTag(uint16_t formatTag) const
{
  for (const DRIVER& driver : m_Drivers)
    for (const ACMFORMATTAGDETAILS& tag : driver.m_FormatTags)
      if (tag.dwFormatTag == formatTag)
        return driver.m_Id;
  return nullptr;
}

// A null id is refused here, so the result of FindDriverForTag can be passed in unchecked. A
// handle obtained here goes back through CloseDriver.
HACMDRIVER ACM_CONVERTER::OpenDriver(HACMDRIVERID id) const
{
  HACMDRIVER handle = nullptr;
  if (!id || acmDriverOpen(&handle, id, 0) != 0)
    return nullptr;
  return handle;
}

void ACM_CONVERTER::CloseDriver(HACMDRIVER driver) const
{
  if (driver)
    acmDriverClose(driver, 0);
}

HACMSTREAM ACM_CONVERTER::OpenStream(HACMDRIVER driver, const WAVEFORMATEX* source,
                                     const WAVEFORMATEX* destination) const
{
  HACMSTREAM stream = nullptr;
  // The non-realtime flag lets the driver take longer than the sound lasts, so the stream suits
  // conversion ahead of playback.
  if (acmStreamOpen(&stream, driver, source, destination, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
    return nullptr;
  return stream;
}

void ACM_CONVERTER::CloseStream(HACMSTREAM stream) const
{
  if (stream)
    acmStreamClose(stream, 0);
}

// Asks how many source bytes fill a destination of the given size; DestinationSizeFor asks the
// reverse. Both answer 0 on failure, so a caller must check before sizing a buffer by it.
uint32_t ACM_CONVERTER::SourceSizeFor(HACMSTREAM stream, uint32_t destinationBytes) const
{
  DWORD size = 0;
  if (acmStreamSize(stream, destinationBytes, &size, ACM_STREAMSIZEF_DESTINATION) != 0)
    return 0;
  return size;
}

uint32_t ACM_CONVERTER::DestinationSizeFor(HACMSTREAM stream, uint32_t sourceBytes) const
{
  DWORD size = 0;
  if (acmStreamSize(stream, sourceBytes, &size, ACM_STREAMSIZEF_SOURCE) != 0)
    return 0;
  return size;
}

// The flags tell which destination fields the caller has already filled in and the driver must
// keep; the size is that of the destination structure in bytes.
bool ACM_CONVERTER::SuggestFormat(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                                  uint32_t size, uint32_t flags) const
{
  return acmFormatSuggest(driver, source, destination, size, flags) == 0;
}

// A header must be prepared before it is converted with, and unprepared before its buffers are
// freed or the stream is closed.
bool ACM_CONVERTER::PrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) const
{
  return acmStreamPrepareHeader(stream, header, 0) == 0;
}

void ACM_CONVERTER::UnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) const
{
  acmStreamUnprepareHeader(stream, header, 0);
}

/*
 * Negotiates formats and buffers at both ends of the MP3 decoding chain and passes decoded sound
 * back to the PCM_BUFFER that built it. Compressed chunks leave through the source filter's pin,
 * and the PCM returns through DoRenderSample into AppendData. The format checks run while
 * BuildMp3DecodeChain connects the pins, so the owner's source format must be set before that.
 * Refused types get S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
 */
#include "audio/mp3_filters.h"

#include <cstdio>

#include "audio/pcm_buffer.h"

const CLSID CLSID_HVSourceFilter = {0x92D70804, 0x2334, 0x4140, {0xAD, 0xA0, 0x34, 0x19, 0xAF, 0x3B, 0x3E, 0x59}};
const CLSID CLSID_HVRendererFilter = {0x1C68BF26, 0xBF60, 0x4D10, {0x84, 0xD5, 0xC2, 0x64, 0x92, 0x9E, 0x17, 0xDA}};

// ---- HVOutputPin ----

HVOutputPin::HVOutputPin(HVSourceFilter* filter, const char* name, long bufferSize, int kind)
    : BASE_OUTPUT_PIN("HVOutputPin", filter, &m_Lock, name), m_BufferSize(bufferSize), m_Kind(kind)
{
}

HRESULT HVOutputPin::CheckMediaType(const AM_MEDIA_TYPE* type)
{
  if (!type || m_Kind != HV_PIN_KIND_AUDIO)
    return S_FALSE;
  if (type->majortype != MEDIATYPE_Audio)
    return S_FALSE;
  if (type->subtype != MEDIASUBTYPE_MP3 && type->subtype != MEDIASUBTYPE_PCM)
    return S_FALSE;
  if (type->formattype != FORMAT_WaveFormatEx || !GetWaveFormat(type))
    return S_FALSE;
  return S_OK;
}

HRESULT HVOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties)
{
  if (!allocator || !properties)
    return E_POINTER;
  FILTER_AUTO_LOCK lock(m_Lock);
  ALLOCATOR_PROPERTIES request = *properties;
  if (request.cBuffers == 0)
    request.cBuffers = 1;
  // The larger request wins: a pin made for 10000 bytes keeps 10000 when the receiver asks for
  // 4096, but takes 16384 when asked for that.
  if (request.cbBuffer < m_BufferSize)
    request.cbBuffer = m_BufferSize;
  if (request.cbAlign == 0)
    request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  HRESULT result = allocator->SetProperties(&request, &actual);
  if (FAILED(result))
    return result;
  if (m_Commit)
  {
    result = allocator->Commit();
    if (FAILED(result))
      return result;
  }
  // The allocator may grant a larger buffer than requested, but the alignment must match exactly.
  if (actual.cbBuffer < request.cbBuffer || actual.cbAlign != request.cbAlign)
    return E_FAIL;
  // A later negotiation starts from the granted size, not from the size given to the constructor.
  m_BufferSize = actual.cbBuffer;
  return S_OK;
}

// ---- HVSourceFilter ----

HVSourceFilter::HVSourceFilter() : BASE_FILTER("HVSourceFilter", &m_Lock, CLSID_HVSourceFilter)
{
  SetName("HVSourceFilter");
}

HVSourceFilter::~HVSourceFilter()
{
  for (HVOutputPin*& pin : m_Pins)
  {
    // The pins are deleted outright rather than released, so references to them must be gone
    // first; CloseMp3Chain disconnects and releases them before it releases this filter.
    delete pin;
    pin = nullptr;
  }
}

bool HVSourceFilter::AddOutputPin(long bufferSize, int kind)
{
  FILTER_AUTO_LOCK lock(m_Lock);
  if (m_PinCount >= MAX_PINS)
    return false;
  char name[24];
  std::snprintf(name, sizeof(name), "Output %.2d", m_PinCount + 1);
  m_Pins[m_PinCount] = new HVOutputPin(this, name, bufferSize, kind);
  ++m_PinCount;
  return true;
}

int HVSourceFilter::GetPinCount()
{
  return m_PinCount;
}

BASE_PIN* HVSourceFilter::GetPin(int n)
{
  if (n < 0 || n >= MAX_PINS || n >= m_PinCount)
    return nullptr;
  return m_Pins[n];
}

// ---- HVRendererFilter ----

HVRendererFilter::HVRendererFilter(PCM_BUFFER* owner)
    : BASE_RENDERER("HVRendererFilter", CLSID_HVRendererFilter), m_Owner(owner)
{
  SetName("HVRendererFilter");
}

HVRendererFilter::~HVRendererFilter()
{
  FreeMediaType(m_MediaType);
}

HRESULT HVRendererFilter::CheckMediaType(const AM_MEDIA_TYPE* type)
{
  if (!type || !m_Owner)
    return S_FALSE;
  if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
      type->formattype != FORMAT_WaveFormatEx)
    return S_FALSE;
  const WAVEFORMATEX* offered = GetWaveFormat(type);
  const WAVEFORMATEX* stored = m_Owner->GetSourceFormat();
  if (!offered || !stored)
    return S_FALSE;
  if (offered->nSamplesPerSec != stored->nSamplesPerSec)
    return S_FALSE;
  // A limit of 0 accepts any channel count.
  const uint32_t maxChannels = m_Owner->GetMaxChannels();
  if (maxChannels != 0 && offered->nChannels > maxChannels)
    return S_FALSE;
  // OpenMp3 stores a depth of 0, as compressed sound has none, so 16 bits is demanded from the
  // decoder.
  const uint16_t bits = stored->wBitsPerSample == 0 ? 16 : stored->wBitsPerSample;
  if (offered->wBitsPerSample != bits)
    return S_FALSE;
  return S_OK;
}

HRESULT HVRendererFilter::SetMediaType(const AM_MEDIA_TYPE* type)
{
  if (!type)
    return E_POINTER;
  // A repeated negotiation would otherwise leak the format block of the previous type.
  FreeMediaType(m_MediaType);
  const HRESULT result = CopyMediaType(&m_MediaType, type);
  if (FAILED(result))
    return result;
  return BASE_RENDERER::SetMediaType(type);
}

HRESULT HVRendererFilter::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)
{
  // S_OK makes the base renderer draw at once instead of waiting for the sample's time stamps.
  return S_OK;
}

HRESULT HVRendererFilter::DoRenderSample(IMediaSample* sample)
{
  // This runs inside ReadMp3's Deliver call, which then finds the new PCM between the store's read
  // and write positions.
  if (m_Owner && sample)
    m_Owner->AppendData(sample);
  return S_OK;
}

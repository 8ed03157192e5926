#pragma once
// The program's list of installed sound converters: each driver's details
// and the format tags it lists, read once on first use, with thin helpers
// over the converter calls the compressed-sound readers make.
#include <cstdint>
#include <vector>

#include "platform/sound/acm.h"

class ACM_CONVERTER
{
public:
  struct DRIVER
  {
    HACMDRIVERID m_Id = nullptr;
    ACMDRIVERDETAILS m_Details = {};
    std::vector<ACMFORMATTAGDETAILS> m_FormatTags;
  };

  ACM_CONVERTER();
  virtual ~ACM_CONVERTER();
  ACM_CONVERTER(const ACM_CONVERTER&) = delete;
  ACM_CONVERTER& operator=(const ACM_CONVERTER&) = delete;

  // The one converter list of the program, made on first use.
  static ACM_CONVERTER& Get();

  // The first driver, in enumeration order, that lists the tag; null when none.
  HACMDRIVERID FindDriverForTag(uint16_t formatTag) const;

  // Null on failure.
  HACMDRIVER OpenDriver(HACMDRIVERID id) const;
  void CloseDriver(HACMDRIVER driver) const;
  // A non-real-time stream; null on failure.
  HACMSTREAM OpenStream(HACMDRIVER driver, const WAVEFORMATEX* source, const WAVEFORMATEX* destination) const;
  void CloseStream(HACMSTREAM stream) const;
  // 0 on failure.
  uint32_t SourceSizeFor(HACMSTREAM stream, uint32_t destinationBytes) const;
  uint32_t DestinationSizeFor(HACMSTREAM stream, uint32_t sourceBytes) const;
  bool SuggestFormat(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination, uint32_t size,
                     uint32_t flags) const;
  bool PrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) const;
  void UnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header) const;

  const std::vector<DRIVER>& GetDrivers() const { return m_Drivers; }
  uint32_t GetDriverCount() const { return uint32_t(m_Drivers.size()); }
  uint32_t GetMaxFormatSize() const { return m_MaxFormatSize; }
  uint32_t GetVersion() const { return m_Version; }

private:
  static BOOL EnumerateDriver(HACMDRIVERID id, uintptr_t instance, DWORD support);

  std::vector<DRIVER> m_Drivers;
  uint32_t m_MaxFormatSize = 0;
  uint32_t m_Version = 0;
};

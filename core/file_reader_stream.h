#pragma once
// The COM stream face that every file source wears, in plain C++: the
// operations, result codes and interface identifiers that the sources and
// their users need, nothing more. The result words are those of the Windows
// base types (platform/window/window.h).

#include <cstdint>

#include "platform/window/window.h"

// Result words beyond the common ones of the Windows base types.
#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000Au)
#endif
#ifndef STG_E_INVALIDFUNCTION
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001u)
#endif
#ifndef STG_E_MEDIUMFULL
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070u)
#endif

class IStream
{
public:
  using HRESULT = ::HRESULT;

  // Interface identifier (the 128-bit GUID layout).
  struct IID
  {
    uint32_t m_Data1;
    uint16_t m_Data2;
    uint16_t m_Data3;
    uint8_t m_Data4[8];
    bool operator==(const IID&) const = default;
  };
  static constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  static constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

  // Seek origins.
  static constexpr uint32_t STREAM_SEEK_SET = 0;
  static constexpr uint32_t STREAM_SEEK_CUR = 1;
  static constexpr uint32_t STREAM_SEEK_END = 2;

  // What Stat would describe; no source fills it.
  struct STATSTG
  {
    uint64_t m_Size;
  };

  virtual HRESULT QueryInterface(const IID& riid, void** ppv) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t newSize) = 0;
  virtual HRESULT CopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t cb, uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
  ~IStream() = default;
};

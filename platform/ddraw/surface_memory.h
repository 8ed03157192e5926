#pragma once

#include <cstddef>
#include <cstdint>

// The pixels of a surface, zero when made. A large surface that is seldom or
// never drawn on (the primary of a window whose picture the 3D device
// presents) comes straight from the system as pages that stay untouched until
// first written: no page faults and no clearing. Others come from the heap,
// whose pages are reused and, once touched, cheaper to fill.
class SURFACE_MEMORY
{
public:
    SURFACE_MEMORY() = default;
    ~SURFACE_MEMORY() { Release(); }
    SURFACE_MEMORY(const SURFACE_MEMORY&) = delete;
    SURFACE_MEMORY& operator=(const SURFACE_MEMORY&) = delete;

    // False, holding nothing, when the memory cannot be had.
    bool Allocate(size_t bytes, bool seldomDrawn);
    uint8_t* data() { return m_Bytes; }
    const uint8_t* data() const { return m_Bytes; }
    size_t size() const { return m_Size; }

private:
    void Release();

    uint8_t* m_Bytes = nullptr;
    size_t m_Size = 0;
    bool m_Mapped = false;
};

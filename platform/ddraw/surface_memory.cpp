/*
 * Provides zeroed pixel memory either as anonymous system pages or from the heap, and remembers
 * which, because each kind must be given back by its own call. A new allocation first drops the
 * old block.
 */
#include "platform/ddraw/surface_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace
{
// Below this the heap serves even a surface seldom drawn on.
constexpr size_t MAPPED_SIZE = size_t(256) << 10;

constexpr bool UsesSystemPages()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers watch heap blocks only.
    return false;
#else
    return true;
#endif
}
} // namespace

bool SURFACE_MEMORY::Allocate(size_t bytes, bool seldomDrawn)
{
    Release();
    // Zero bytes succeed with a null pointer and a size of 0.
    if (bytes == 0)
        return true;
    if (seldomDrawn && UsesSystemPages() && bytes >= MAPPED_SIZE)
    {
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return false;
        m_Bytes = static_cast<uint8_t*>(pages);
        m_Mapped = true;
    }
    else
    {
        m_Bytes = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!m_Bytes)
            return false;
    }
    m_Size = bytes;
    return true;
}

void SURFACE_MEMORY::Release()
{
    // Freeing null does nothing, so an empty object may be released again.
    if (m_Mapped)
        munmap(m_Bytes, m_Size);
    else
        std::free(m_Bytes);
    m_Bytes = nullptr;
    m_Size = 0;
    m_Mapped = false;
}

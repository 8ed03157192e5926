#include "platform/window/process_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace
{
// What the heap keeps grown ahead of its top; address space only until used.
constexpr size_t HEAP_AHEAD = size_t(128) << 20;
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
// The C library's own ceiling for the size above which blocks are mapped
// apart; below it they come from the heap, and their pages are reused.
constexpr int SEPARATE_BLOCK_SIZE = 32 << 20;
} // namespace

void PrepareProcessHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;
#else
  if (!mallopt(M_MMAP_THRESHOLD, SEPARATE_BLOCK_SIZE) || !mallopt(M_TOP_PAD, static_cast<int>(HEAP_AHEAD)))
    return;
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  // A block larger than what the heap has free makes it grow, by the block
  // and what it keeps ahead; freed, it leaves the heap grown. (Volatile, so
  // that the compiler keeps a block that nothing uses.)
  void* volatile block = std::malloc(2 * LARGE_PAGE);
  std::free(block);
  const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t start = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const uintptr_t end = after & ~(LARGE_PAGE - 1);
  if (before != uintptr_t(-1) && end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

void* MapLargePageBlock(size_t bytes)
{
  // Twice the size, then the ends cut off, leaves one aligned block.
  void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + bytes - 1) & ~uintptr_t(bytes - 1);
  if (aligned > start)
    munmap(mapped, aligned - start);
  if (aligned + bytes < start + 2 * bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), start + 2 * bytes - (aligned + bytes));
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void UnmapLargePageBlock(void* block, size_t bytes)
{
  if (block)
    munmap(block, bytes);
}

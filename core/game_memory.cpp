#include "core/game_memory.h"

#include <atomic>

namespace
{
std::atomic<uint64_t> g_Limit{DEFAULT_GAME_MEMORY_LIMIT};
std::atomic<uint64_t> g_Held{0};
std::atomic<bool> g_MessageDue{true};
} // namespace

uint64_t GetGameMemoryLimit()
{
  return g_Limit.load(std::memory_order_relaxed);
}

void SetGameMemoryLimit(uint64_t bytes)
{
  g_Limit.store(bytes ? bytes : DEFAULT_GAME_MEMORY_LIMIT, std::memory_order_relaxed);
  RearmGameMemoryMessage();
}

uint64_t GetGameMemoryHeld()
{
  return g_Held.load(std::memory_order_relaxed);
}

bool FitsGameMemory(uint64_t held, uint64_t working)
{
  const uint64_t limit = GetGameMemoryLimit();
  const uint64_t already = GetGameMemoryHeld();
  // Each sum is checked on its own, so no claimed size can wrap it round.
  return already <= limit && held <= limit - already && working <= limit - already - held;
}

void HoldGameMemory(uint64_t bytes)
{
  g_Held.fetch_add(bytes, std::memory_order_relaxed);
}

void ReturnGameMemory(uint64_t bytes)
{
  uint64_t now = g_Held.load(std::memory_order_relaxed);
  while (!g_Held.compare_exchange_weak(now, now >= bytes ? now - bytes : 0, std::memory_order_relaxed))
  {
  }
}

bool TakeGameMemoryMessage()
{
  return g_MessageDue.exchange(false, std::memory_order_relaxed);
}

void RearmGameMemoryMessage()
{
  g_MessageDue.store(true, std::memory_order_relaxed);
}

/*
 * Counts the bytes that loads hold and tells whether another load fits under the limit.
 * FitsGameMemory reserves nothing: the caller adds its bytes with HoldGameMemory and later gives
 * the same number back with ReturnGameMemory. The limit, the count and the message flag are
 * atomics, while the map of refused pictures is used under g_RefusedLock.
 */
#include "core/game_memory.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace
{
std::atomic<uint64_t> g_Limit{DEFAULT_GAME_MEMORY_LIMIT};
std::atomic<uint64_t> g_Held{0};
std::atomic<bool> g_MessageDue{true};

// Textures load on the loading thread as well as the main one.
std::mutex g_RefusedLock;
// What each refused picture asked for: its texture and its decoding.
std::map<std::string, std::pair<uint64_t, uint64_t>> g_Refused;

std::string RefusedKey(const char* name)
{
  std::string key = name ? name : "";
  for (char& c : key)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}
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
  // With a limit of 1024 MB and 1000 held, a load of 20 that needs 10 more to work is refused: 20
  // fits in the 24 left, but 10 does not fit in the remaining 4.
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
  // A failed exchange reloads the count and tries again; returning more than is held stops at 0
  // instead of wrapping.
  while (!g_Held.compare_exchange_weak(now, now >= bytes ? now - bytes : 0, std::memory_order_relaxed))
  {
  }
}

bool TakeGameMemoryMessage()
{
  // Reading and clearing in one step lets only one of several threads get true.
  return g_MessageDue.exchange(false, std::memory_order_relaxed);
}

void RearmGameMemoryMessage()
{
  g_MessageDue.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_RefusedLock);
  g_Refused.clear();
}

void NoteRefusedPicture(const char* name, uint64_t held, uint64_t working)
{
  if (!name || !*name)
    return;
  std::lock_guard<std::mutex> lock(g_RefusedLock);
  g_Refused[RefusedKey(name)] = {held, working};
}

bool IsRefusedPicture(const char* name)
{
  if (!name || !*name)
    return false;
  std::lock_guard<std::mutex> lock(g_RefusedLock);
  const auto found = g_Refused.find(RefusedKey(name));
  if (found == g_Refused.end())
    return false;
  if (!FitsGameMemory(found->second.first, found->second.second))
    return true;
  g_Refused.erase(found);
  return false;
}

/*
 * Holds one process-wide ceiling in an atomic, so that it can be read and changed from several
 * threads, and checks claimed sizes against it.
 */
#include "core/read_limits.h"

#include <atomic>

#include "core/diagnostics.h"

namespace
{
std::atomic<uint64_t> g_WholeReadLimit{DEFAULT_WHOLE_READ_LIMIT};
}

uint64_t GetWholeReadLimit()
{
  return g_WholeReadLimit.load(std::memory_order_relaxed);
}

void SetWholeReadLimit(uint64_t bytes)
{
  g_WholeReadLimit.store(bytes ? bytes : DEFAULT_WHOLE_READ_LIMIT, std::memory_order_relaxed);
}

bool IsWithinWholeReadLimit(uint64_t bytes, const char* what)
{
  // Read once, so the limit logged is the one compared.
  const uint64_t limit = GetWholeReadLimit();
  if (bytes <= limit)
    return true;
  LogMessage("%s is %llu bytes, more than the %llu bytes read whole", what && what[0] ? what : "An entry",
             static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(limit));
  return false;
}

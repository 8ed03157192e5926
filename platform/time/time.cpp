/*
 * Reads time from one replaceable source: both timers ask g_Source first and otherwise use the
 * steady clock, and the tick count is timeGetTime itself.
 */
#include "platform/time/time.h"

#include <chrono>

namespace
{
uint32_t (*g_Source)() = nullptr;
}

void SetTimerSource(uint32_t (*source)())
{
  g_Source = source;
}

uint32_t timeGetTime()
{
  if (g_Source)
    return g_Source();
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int64_t ReadTimerMicroseconds()
{
  // A source counts whole milliseconds, so here the result moves in steps of 1000.
  if (g_Source)
    return int64_t(g_Source()) * 1000;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

uint32_t GetTickCount()
{
  return timeGetTime();
}

uint32_t timeBeginPeriod(uint32_t)
{
  return TIMERR_NOERROR;
}

uint32_t timeEndPeriod(uint32_t)
{
  return TIMERR_NOERROR;
}

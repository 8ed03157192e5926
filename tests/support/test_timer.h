#pragma once
// A timer that stands still until the test moves it: while a TEST_TIMER
// lives, the timer answers its time to every caller, so that what the code
// under test times (fades, pulses, the steering's probes, clicks) follows the
// test's steps and not the machine's speed.

#include <atomic>
#include <cstdint>

#include "platform/time/time.h"

class TEST_TIMER
{
public:
  explicit TEST_TIMER(uint32_t start = 0)
  {
    Time().store(start);
    SetTimerSource(&Read);
  }
  ~TEST_TIMER() { SetTimerSource(nullptr); }
  TEST_TIMER(const TEST_TIMER&) = delete;
  TEST_TIMER& operator=(const TEST_TIMER&) = delete;

  void Advance(uint32_t milliseconds) { Time().fetch_add(milliseconds); }
  uint32_t Now() const { return Time().load(); }

private:
  // One time for all: the timer's source is a plain function.
  static std::atomic<uint32_t>& Time()
  {
    static std::atomic<uint32_t> time{0};
    return time;
  }
  static uint32_t Read() { return Time().load(); }
};

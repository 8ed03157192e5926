#pragma once
// The millisecond timer the frame loop and the start-up read.

#include <cstdint>

enum : uint32_t
{
  TIMERR_NOERROR = 0,
};

// Milliseconds since an arbitrary start, from a monotonic clock; wraps at 2^32.
uint32_t timeGetTime();
// Replaces the clock behind both timers (null: the monotonic clock again), so
// that a test can make time follow its frames.
void SetTimerSource(uint32_t (*source)());
// Microseconds on the clock behind timeGetTime: the monotonic clock, or the
// source that replaces it, so that streamed media keep the time the frames
// keep when a run's clock follows them.
int64_t ReadTimerMicroseconds();
// The same count, for the callers that take it as the system tick.
uint32_t GetTickCount();
// The timer is always fine-grained here: both answer TIMERR_NOERROR and do nothing.
uint32_t timeBeginPeriod(uint32_t periodMs);
uint32_t timeEndPeriod(uint32_t periodMs);

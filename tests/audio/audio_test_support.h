#pragma once
// Signals shared by the sound tests.

#include <cstdint>

// The sample rate of the tones the media tests write.
inline constexpr int TONE_RATE = 22050;

// A signal whose every sample tells which frame it is (period 32000 frames)
// and is never 0, so that silence, gaps and skips all show.
inline int16_t CounterSample(int64_t frame)
{
  const int value = int(frame % 32000) - 16000;
  return int16_t(value >= 0 ? value + 1 : value);
}

#pragma once
// Movies on a stepped clock: the clock moves one movie frame on only while
// the stream waits for it, and only after a rendered frame that began after
// the last frame was handed over, so that no frame is dropped (a movie copies
// at most one frame per rendered frame) however slowly the test runs.

#include <cstdint>

#include "platform/media/media_graph.h"
#include "tests/support/wait_until.h"

inline constexpr int64_t MOVIE_FRAME_MICROSECONDS = 40000; // 25 frames a second

// One step: a rendered frame; when the stream then waits for the clock, one
// more rendered frame, and the clock moves on by one movie frame. The step
// ends once the stream rests again, so that the next rendered frame's upload
// never holds the texture while a frame is handed over (which drops it).
template <typename FRAME> void StepMovie(FILTER_GRAPH& graph, FRAME frame)
{
  graph.SetSteppedClock(true);
  frame();
  if (!graph.IsWaitingForClock())
    return;
  frame();
  if (!graph.IsWaitingForClock())
    return;
  graph.AdvanceClock(MOVIE_FRAME_MICROSECONDS);
  WaitUntil([&graph] { return graph.IsStreamResting(); });
}

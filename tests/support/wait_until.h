#pragma once
// Waiting for a state another thread reaches (a background load, a device's
// mixing thread, a stream's worker): the wait ends as soon as the state is
// reached. The guard only turns a hang into a failure; it is set far beyond
// what two cores kept fully busy by another process take under the
// sanitizers, so that no wait that would end ever reaches it.

#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds WAIT_HANG_GUARD{120};

// Does `step` until `reached` answers true; false only when the guard passed
// first.
template <typename REACHED, typename STEP> bool WaitUntil(REACHED reached, STEP step)
{
  const auto guard = std::chrono::steady_clock::now() + WAIT_HANG_GUARD;
  while (!reached())
  {
    if (std::chrono::steady_clock::now() > guard)
      return false;
    step();
  }
  return true;
}

// Waits for `reached`, giving the processor to the other threads between
// looks (no fixed pause: the wait is as long as the state takes).
template <typename REACHED> bool WaitUntil(REACHED reached)
{
  return WaitUntil(reached, [] { std::this_thread::yield(); });
}

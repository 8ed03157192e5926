/*
 * Keeps one process-wide pointer in an atomic, so a thread that loads it also sees everything
 * written before it was stored.
 */
#include "audio/audio_services.h"

#include <atomic>

namespace
{
std::atomic<AUDIO_MANAGER*> g_AudioManager{nullptr};
} // namespace

AUDIO_MANAGER* GetAudioManager()
{
  return g_AudioManager.load(std::memory_order_acquire);
}

void SetAudioManager(AUDIO_MANAGER* manager)
{
  g_AudioManager.store(manager, std::memory_order_release);
}

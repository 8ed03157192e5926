// Feeds arbitrary text to the ".ase" animation reader; a clip that loads must
// have finite times everywhere, and its tracks are evaluated and copied.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "characters/ase_animation.h"
#include "scene/mesh_copy_stream.h"

namespace
{
void RequireFinite(float value)
{
  if (!std::isfinite(value))
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("Models\\input.ase", data, size);
  std::unique_ptr<ANIM_CLIP> clip = LoadAseAnimation("input", &source, "Models");
  if (!clip)
    return 0;
  RequireFinite(clip->m_StartTime);
  RequireFinite(clip->m_EndTime);
  RequireFinite(clip->m_TimeScale);
  for (const auto& track : clip->m_Tracks)
  {
    if (track->m_RotationKeys.size() != track->m_KeyTimes.size())
      std::abort();
    for (float time : track->m_KeyTimes)
      RequireFinite(time);
    for (const auto& key : track->m_RotationKeys)
    {
      RequireFinite(key.x);
      RequireFinite(key.w);
    }
    NODE_ANIMATION copy(*track);
    for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
    {
      if (copy.Channel(i))
        (void)copy.Channel(i)->Evaluate(0.5f);
    }
  }
  return 0;
}

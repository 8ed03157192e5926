// Feeds arbitrary bytes to the clip loader; a clip that loads is written back
// through both writers, loaded again and checked to be the same size, and its
// tracks are evaluated and copied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "characters/anim_clip.h"
#include "core/memory_source.h"
#include "core/memory_stream.h"
#include "scene/mesh_copy_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("input.anim", data, size);
  std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip("input", &source);
  if (!clip)
    return 0;
  for (const auto& track : clip->m_Tracks)
  {
    NODE_ANIMATION copy(*track);
    for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
    {
      if (copy.Channel(i))
        (void)copy.Channel(i)->Evaluate(0.5f);
    }
  }
  clip->FindTrack("Hips");
  clip->UpdatePhaseIntervals();

  FILEWRITER_MEMORY writer("fuzz");
  if (!clip->WriteToWriter(&writer, "again.anim", nullptr))
    std::abort();
  MEMORY_STREAM body;
  if (!body.Create("body") || !clip->Write(&body, nullptr))
    std::abort();
  MESH_COPY_STREAM again("fuzz");
  again.AddFile("again.anim", writer.GetBuffer(), writer.GetBufferSize());
  std::unique_ptr<ANIM_CLIP> reread = LoadAnimClip("again", &again);
  // What was read writes back into a file that reads as the same clip.
  if (!reread || reread->GetTrackCount() != clip->GetTrackCount() || reread->m_Name != clip->m_Name)
    std::abort();
  clip->NormaliseKeyTimes();
  return 0;
}

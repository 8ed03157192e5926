// Feeds arbitrary text to the pose-list readers with two clips available; the
// lines read must be one word within the limit with a finite weight, the list
// may hold only clips the cache gave, and collected names stay unique.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/pose_list.h"
#include "core/memory_source.h"
#include "scene/mesh_copy_stream.h"

namespace
{
// Serialises a clip with one track and a single key at time 0, then stores it under the name plus
// ".anim", so "Walk" becomes "Walk.anim". A failed write aborts because it does not depend on the
// fuzz input.
void AddClip(MESH_COPY_STREAM& source, const char* name)
{
  ANIM_CLIP clip;
  clip.m_Name = name;
  clip.m_EndTime = 1.0f;
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = "Hips";
  track->m_KeyTimes = {0.0f};
  track->m_RotationKeys = {QUATERNION(0, 0, 0, 1)};
  clip.m_Tracks.push_back(std::move(track));
  FILEWRITER_MEMORY writer("memory");
  if (!clip.WriteToWriter(&writer, name, nullptr))
    std::abort();
  source.AddFile((std::string(name) + ".anim").c_str(), writer.GetBuffer(), writer.GetBufferSize());
}
} // namespace

// The same bytes are read twice, directly as text and as "input.list" from the source. The line
// count from the direct read then caps both the loaded list and the collected names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("input.list", data, size);
  AddClip(source, "Stand");
  AddClip(source, "Walk");

  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<POSE_LIST_LINE> lines = ReadPoseListText(text.c_str());
  for (const POSE_LIST_LINE& line : lines)
  {
    if (line.m_Name.empty() || line.m_Name.size() > POSE_LIST_NAME_LIMIT || !std::isfinite(line.m_Weight))
      std::abort();
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can give.
    for (char c : line.m_Name)
      if (std::isspace(static_cast<unsigned char>(c)))
        std::abort();
  }

  {
    // This block ends the list's life before the caches are cleared below, so it holds no clip at
    // that point.
    WEIGHTED_POSE_LIST list;
    // Loading must succeed for every input, even an empty one. The list may be shorter than the
    // lines read, but not longer.
    if (!LoadPoseList(list, "input.list", &source) || list.GetCount() > int(lines.size()))
      std::abort();
    for (int i = 0; i < list.GetCount(); ++i)
      if (!list.GetAt(i).m_Clip || !std::isfinite(list.GetAt(i).m_Weight))
        std::abort();
  }

  struct NAMES : POINTER_ARRAY<char>
  {
    // Frees the collected names when the function returns.
    ~NAMES() { FreeAll(); }
  } names;
  POINTER_ARRAY<FILEREADER> sources;
  CollectPoseListFiles(names, sources, "input.list", &source);
  if (names.GetCount() != sources.GetCount() || names.GetCount() > int(lines.size()))
    std::abort();
  // Compares each pair once, ignoring case, so "Walk" and "walk" together count as a duplicate.
  for (int i = 0; i < names.GetCount(); ++i)
    for (int j = i + 1; j < names.GetCount(); ++j)
      if (strcasecmp(names.GetAt(i), names.GetAt(j)) == 0)
        std::abort();
  // Keeps clips cached in this run from reaching the next input, which runs in the same process.
  ClearAnimCaches();
  return 0;
}

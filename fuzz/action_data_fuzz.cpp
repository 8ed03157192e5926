// Feeds arbitrary bytes to the grasp-action and pose-list readers. What reads
// is written back through the writers and must read again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "characters/grasp_action.h"
#include "core/object_writer.h"
#include "scene/mesh_copy_stream.h"

namespace
{
void CheckAction(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("input.action", data, size);
  ACTION_DATA action;
  if (!action.LoadFromSource(&source, "input.action"))
    return;
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  // Texts the format cannot hold are refused by the writer; nothing to compare.
  if (!action.Save(&writer))
    return;
  ACTION_DATA again;
  if (!again.Parse(writer.GetTextBuffer().c_str()) || again.m_Name != action.m_Name ||
      again.m_Description != action.m_Description || again.m_Pose != action.m_Pose ||
      again.m_Prop != action.m_Prop || again.m_LeftHanded != action.m_LeftHanded)
    std::abort();
}

void CheckPoses(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  POSE_TIMELINE list;
  if (!list.Load(text.c_str()))
  {
    if (list.GetCount() != 0)
      std::abort();
    return;
  }
  list.SortByTime();
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  if (!list.Save(&writer))
    return;
  POSE_TIMELINE again;
  if (!again.Load(writer.GetTextBuffer().c_str()) || again.GetCount() != list.GetCount())
    std::abort();
  for (int i = 0; i < list.GetCount(); ++i)
  {
    const POSE_TIMELINE_ENTRY& a = *list.GetPose(i);
    const POSE_TIMELINE_ENTRY& b = *again.GetPose(i);
    if (a.m_Name != b.m_Name || a.m_Time != b.m_Time || a.m_Duration != b.m_Duration ||
        a.m_BlendTime != b.m_BlendTime || a.m_NextEventPose != b.m_NextEventPose)
      std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CheckAction(data, size);
  CheckPoses(data, size);
  return 0;
}

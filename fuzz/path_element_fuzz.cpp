// Feeds arbitrary text to the path element reader; a path that loads is
// queried, written back, read again and checked to hold the same points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "characters/anim_path.h"
#include "core/object_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  PATH path;
  if (!path.Load(text.c_str()))
  {
    // A failed load leaves the path empty as it was.
    if (path.m_SampleCount != 0 || path.m_ControlPointCount != 0)
      std::abort();
    return 0;
  }
  const float length = path.GetLength();
  VECTOR3 position, curvature;
  QUATERNION orientation;
  path.GetFrameAtDistance(length * 0.5f, position, orientation, curvature);
  (void)path.GetOrientationAtDistance(length * 0.25f);
  (void)path.GetPointAtDistance(length * 0.75f);
  VECTOR3 direction;
  float away = 0.0f;
  (void)path.GetNearestPoint(VECTOR3(1.0f, 2.0f, 3.0f), &direction, &away);
  (void)path.GetDistanceOfNearestPoint(VECTOR3(-1.0f, 0.0f, 5.0f));

  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  if (!path.Save(writer))
    std::abort();
  PATH again;
  if (!again.Load(writer.GetTextBuffer().c_str()) || again.m_ControlPoints != path.m_ControlPoints ||
      again.m_DistList != path.m_DistList || again.m_SpeedList != path.m_SpeedList ||
      again.m_CycleTimeList != path.m_CycleTimeList || again.m_FlattenRotY != path.m_FlattenRotY)
    std::abort();
  return 0;
}

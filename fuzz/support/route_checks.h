#pragma once
// What the fuzz targets that read vehicle routes check of every route they
// end with: within the largest count, finite, and read back the same once
// saved.

#include <cmath>

#include "core/object_writer.h"
#include "core/vector3.h"
#include "objects/path_point_set.h"

class GAME_ENTITY;

inline bool IsSoundRoute(const PATH_POINT_SET& set)
{
  if (set.GetCount() < 0 || set.GetCount() > PATH_POINT_SET_MAX_POINTS)
    return false;
  for (const VECTOR3& point : set.GetPoints())
    if (!IsFinite(point))
      return false;
  return true;
}

// Saved and read into a fresh set of the same owner, the same points come back.
inline bool RouteRoundTrips(PATH_POINT_SET& set, GAME_ENTITY* owner)
{
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  if (!set.Save(writer))
    return false;
  PATH_POINT_SET again(owner);
  if (!again.Load(writer.GetTextBuffer().c_str()) || again.GetCount() != set.GetCount())
    return false;
  auto close = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(a)); };
  for (int i = 0; i < set.GetCount(); ++i)
  {
    const VECTOR3 a = set.GetPoints()[size_t(i)], b = again.GetPoints()[size_t(i)];
    if (!close(a.x, b.x) || !close(a.y, b.y) || !close(a.z, b.z))
      return false;
  }
  return true;
}

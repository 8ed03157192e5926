#pragma once
// The mean of a set of points, shared by the world compiler's outlines and
// the point lists of the scene and the in-world objects.

#include <span>

#include "core/vector3.h"

// False, with `out` zero, without points.
inline bool GetCentroid(std::span<const VECTOR3> points, VECTOR3& out)
{
  out = VECTOR3();
  if (points.empty())
    return false;
  for (const VECTOR3& p : points)
    out += p;
  out *= 1.0f / float(points.size());
  return true;
}

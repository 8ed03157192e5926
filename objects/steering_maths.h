#pragma once
// The small vector operations of steering: stopping distances, length
// limits, smoothing and cones about an axis.

#include <cmath>

#include "core/vector3.h"

// Distance a vehicle at speed v covers braking at rate a: (a t^2/2 + v t)/2
// with t = v/a.
inline float StoppingDistance(float acceleration, float speed)
{
  if (acceleration == 0.0f)
    return 0.0f;
  const float t = speed / acceleration;
  return (acceleration * t * t * 0.5f + speed * t) * 0.5f;
}

// Scales v down to the length `maximum` when it is longer.
inline VECTOR3 TruncateLength(const VECTOR3& v, float maximum)
{
  const float squared = v.LengthSquared();
  if (squared > maximum * maximum)
    return v * (maximum / std::sqrt(squared));
  return v;
}

// accumulator += (value - accumulator) x rate, the rate clamped to 0..1.
inline void BlendIntoAccumulator(float rate, const VECTOR3& value, VECTOR3& accumulator)
{
  const float r = rate < 0.0f ? 0.0f : (rate > 1.0f ? 1.0f : rate);
  accumulator += (value - accumulator) * r;
}

// The part of v at right angles to a unit basis.
inline VECTOR3 PerpendicularComponent(const VECTOR3& v, const VECTOR3& unitBasis)
{
  return v - unitBasis * DotProduct(v, unitBasis);
}

// Keeps `source` within (inside) or outside the cone of the given cosine
// about a unit basis, keeping its length.
VECTOR3 LimitDeviationAngle(bool inside, const VECTOR3& source, float cosine, const VECTOR3& unitBasis);

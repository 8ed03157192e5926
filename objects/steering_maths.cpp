// Cones about an axis for the steering forces.
#include "objects/steering_maths.h"

VECTOR3 LimitDeviationAngle(bool inside, const VECTOR3& source, float cosine, const VECTOR3& unitBasis)
{
  const float length = source.Length();
  if (length == 0.0f)
    return source;
  const float c = DotProduct(source * (1.0f / length), unitBasis);
  if (inside ? c >= cosine : c <= cosine)
    return source;
  // Onto the cone's surface on the source's side of the axis. A source along
  // the axis itself has no side and lands on the axis.
  VECTOR3 across = PerpendicularComponent(source, unitBasis);
  across.Normalise();
  const float sine = std::sqrt(std::fmax(0.0f, 1.0f - cosine * cosine));
  return (unitBasis * cosine + across * sine) * length;
}

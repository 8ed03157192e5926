// The small vector operations of steering: cones about an axis, length
// limits, stopping distances and smoothing.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/steering_maths.h"

namespace
{
// Absolute slack for each component, enough for the rounding of a square root or a division at
// these small sizes.
constexpr float MATHS_TOLERANCE = 1e-5f;

// Failures are reported from inside this helper, so looping tests add a SCOPED_TRACE to tell which
// case failed.
void ExpectNearMaths(const VECTOR3& actual, const VECTOR3& expected, float tolerance = MATHS_TOLERANCE)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// m_Inside picks the side of the cone the result must lie on, and m_Cosine is the cosine of the
// angle between the cone's surface and the axis.
struct DEVIATION_CASE
{
  const char* m_What;
  bool m_Inside;
  VECTOR3 m_Source;
  float m_Cosine;
  VECTOR3 m_Expected;
};
} // namespace

TEST(SteeringMathsTest, LimitDeviationAngleKeepsWithinOrOutsideTheConeAndKeepsTheLength)
{
  const VECTOR3 axis(0, 0, 1);
  // The cosine of 45 degrees, about 0.7071, so (half, 0, half) is a unit vector lying exactly on
  // that cone.
  const float half = std::sqrt(0.5f);
  // Turning a vector keeps its length: (2, 0, 0) becomes 2 * 0.7071 = 1.414 along the axis and as
  // much sideways.
  const DEVIATION_CASE cases[] = {
      {"inside the cone stays", true, VECTOR3(1, 0, 2), 0.5f, VECTOR3(1, 0, 2)},
      {"exactly on the cone stays", true, VECTOR3(half, 0, half), half, VECTOR3(half, 0, half)},
      {"sideways is turned onto the cone", true, VECTOR3(2, 0, 0), half, VECTOR3(2 * half, 0, 2 * half)},
      {"a cosine of 1 turns it onto the axis", true, VECTOR3(0, 0, -3), 1.0f, VECTOR3(0, 0, 3)},
      {"backwards along the axis has no side", true, VECTOR3(0, 0, -2), 0.0f, VECTOR3(0, 0, 0)},
      {"a cosine of -1 lets everything through", true, VECTOR3(-1, 0, -1), -1.0f, VECTOR3(-1, 0, -1)},
      {"outside the cone stays", false, VECTOR3(1, 0, 0), 0.5f, VECTOR3(1, 0, 0)},
      {"inside is pushed out to the cone", false, VECTOR3(-1, 0, 1), 0.0f, VECTOR3(-std::sqrt(2.0f), 0, 0)},
      {"the zero vector", true, VECTOR3(0, 0, 0), 1.0f, VECTOR3(0, 0, 0)},
  };
  for (const DEVIATION_CASE& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    const VECTOR3 result = LimitDeviationAngle(c.m_Inside, c.m_Source, c.m_Cosine, axis);
    ExpectNearMaths(result, c.m_Expected);
    // The vector straight backwards has length 2 but gives zero, as no sideways direction exists
    // to turn it through, so the length is compared only where a result is expected.
    if (c.m_Expected.LengthSquared() > 0.0f)
    {
      EXPECT_NEAR(result.Length(), c.m_Source.Length(), MATHS_TOLERANCE);
    }
  }
}

TEST(SteeringMathsTest, TruncateLengthScalesOnlyLongerVectors)
{
  ExpectNearMaths(TruncateLength(VECTOR3(3, 0, 4), 10.0f), VECTOR3(3, 0, 4));
  ExpectNearMaths(TruncateLength(VECTOR3(3, 0, 4), 5.0f), VECTOR3(3, 0, 4));
  // The length is 5, so a limit of 2.5 scales by 0.5.
  ExpectNearMaths(TruncateLength(VECTOR3(3, 0, 4), 2.5f), VECTOR3(1.5f, 0, 2));
  ExpectNearMaths(TruncateLength(VECTOR3(3, 0, 4), 0.0f), VECTOR3(0, 0, 0));
  ExpectNearMaths(TruncateLength(VECTOR3(), 1.0f), VECTOR3());
}

TEST(SteeringMathsTest, StoppingDistanceIsThreeQuartersOfSpeedSquaredOverAcceleration)
{
  struct
  {
    // 0.75 * 2 * 2 / 3 = 1 and 0.75 * 4 * 4 / 2 = 6. No acceleration gives 0 instead of a division
    // by zero.
    float m_Acceleration, m_Speed, m_Expected;
  } const cases[] = {{3.0f, 2.0f, 1.0f}, {3.0f, 1.5f, 0.5625f}, {1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f},
                     {2.0f, 4.0f, 6.0f}};
  for (const auto& c : cases)
    EXPECT_NEAR(StoppingDistance(c.m_Acceleration, c.m_Speed), c.m_Expected, MATHS_TOLERANCE)
        << c.m_Acceleration << " " << c.m_Speed;
}

TEST(SteeringMathsTest, BlendIntoAccumulatorClampsItsRate)
{
  struct
  {
    // A rate of 0.25 goes a quarter of the way from (1, 0, 0) to (3, 0, -4): x = 1 + 0.25 * 2 =
    // 1.5, z = -1. Rates of -2 and 5 act as 0 and 1.
    float m_Rate;
    VECTOR3 m_Expected;
  } const cases[] = {{0.25f, VECTOR3(1.5f, 0, -1)}, {0.0f, VECTOR3(1, 0, 0)}, {1.0f, VECTOR3(3, 0, -4)},
                     {-2.0f, VECTOR3(1, 0, 0)},     {5.0f, VECTOR3(3, 0, -4)}};
  for (const auto& c : cases)
  {
    // Made anew for each case because the blend writes its result into it.
    VECTOR3 accumulator(1, 0, 0);
    BlendIntoAccumulator(c.m_Rate, VECTOR3(3, 0, -4), accumulator);
    SCOPED_TRACE(c.m_Rate);
    ExpectNearMaths(accumulator, c.m_Expected);
  }
}

TEST(SteeringMathsTest, PerpendicularComponentDropsThePartAlongTheBasis)
{
  ExpectNearMaths(PerpendicularComponent(VECTOR3(2, 1, 5), VECTOR3(0, 0, 1)), VECTOR3(2, 1, 0));
  ExpectNearMaths(PerpendicularComponent(VECTOR3(0, 0, -5), VECTOR3(0, 0, 1)), VECTOR3(0, 0, 0));
}

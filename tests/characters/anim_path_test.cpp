/*
 * Checks curve paths from the basis functions up to the saved text. Control points go into a path,
 * a build turns them into samples (position, tangent, orientation, distance), and the queries by
 * distance or by nearest point then read those samples. Distance queries also move a remembered
 * search index, so a query's starting state depends on the one before it, and some tests set that
 * index on purpose. Further tests derive the control points from waypoints with optional start and
 * end directions. The last group saves a path as text, loads it back, and checks that damaged text
 * is refused without changing the path.
 */
#include "characters/anim_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "characters/anim_node.h"
#include "core/matrix.h"
#include "core/object_writer.h"
#include "tests/characters/anim_test_support.h"

namespace
{

// Compares component by component so that a failure names the axis. Failures are non-fatal and are
// reported at the lines in here, so callers that loop over cases need SCOPED_TRACE to tell which
// case failed.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-4f)
{
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The rows of the matrix are the rotated local axes: row 2 is local z, the direction of travel,
// and row 1 below is local y.
VECTOR3 Forward(const QUATERNION& q) { return q.ToMatrix().GetRow(2); }
VECTOR3 Up(const QUATERNION& q) { return q.ToMatrix().GetRow(1); }

// The sample count is per segment and both ends are sampled, so n segments give n * samples + 1:
// four Bezier points at 40 give 41, seven give 81. The path comes back built; a setting that Build
// reads, such as the bank factor, takes effect only after another Build.
PATH MakePath(const std::vector<VECTOR3>& points, int32_t samples = 40, int32_t kind = PATH_SPLINE_BEZIER)
{
  PATH path;
  path.SetControlPoints(points.data(), int32_t(points.size()), 0);
  path.Build(samples, kind, false, false);
  return path;
}

// Evenly spaced collinear control points reduce the cubic to x = 3t, so the length is 3 and the
// distance along the path equals x. The expected values of several tests rely on that.
const std::vector<VECTOR3> STRAIGHT = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};

// The writer has to be switched to its text buffer before Save, as the result is read from that
// buffer.
std::string SaveText(const PATH& path)
{
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  EXPECT_TRUE(path.Save(writer));
  return writer.GetTextBuffer();
}

// A two-segment curve that climbs and turns, with the owner's lists filled.
PATH MakeCurvedPath()
{
  // Seven points make two segments that share (2, 1, 2). Its neighbours (2, 1, 1) and (2, 1, 3)
  // lie on one line through it, so the direction does not jump at the joint. The damaged-text
  // cases depend on the seven points and on the three entries of m_DistList.
  PATH path = MakePath({{0, 0, 0}, {1, 0.5f, 0}, {2, 1, 1}, {2, 1, 2}, {2, 1, 3}, {3, 0, 4}, {4, 0, 4}});
  path.m_FlattenRotY = false;
  path.m_DistList = {0.0f, 1.5f, 3.25f};
  path.m_SpeedList = {2.0f};
  path.m_CycleTimeList = {0.5f, 0.75f};
  return path;
}

// Only the first occurrence is replaced. A missing pattern fails the test, since otherwise a
// damage case would silently run on undamaged text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}
} // namespace

TEST(PathBasis, FunctionsMatchTheirPolynomialsAndPartitionUnity)
{
  // Both interval ends are included, where single basis functions drop to 0 or reach 1. The
  // weights sum to 1 at any t, so the sums of their first and second derivatives must be 0.
  for (float t : {0.0f, 0.3f, 0.75f, 1.0f})
  {
    float bezier = 0, bezierD = 0, bezierDD = 0, bspline = 0, catmull = 0;
    for (int i = 0; i < 4; ++i)
    {
      bezier += BezierBasis(i, t);
      bezierD += BezierBasisDerivative(i, t);
      bezierDD += BezierBasisSecondDerivative(i, t);
      // The B-spline and Catmull-Rom functions are indexed from -2 to 1, unlike the Bezier ones,
      // which run from 0 to 3; hence the shift by 2.
      bspline += BSplineBasis(i - 2, t);
      catmull += CatmullRomBasis(i - 2, t);
    }
    EXPECT_NEAR(bezier, 1.0f, 1e-6f);
    EXPECT_NEAR(bezierD, 0.0f, 1e-5f);
    EXPECT_NEAR(bezierDD, 0.0f, 1e-5f);
    EXPECT_NEAR(bspline, 1.0f, 1e-6f);
    EXPECT_NEAR(catmull, 1.0f, 1e-6f);
  }
  // The sums above would still hold if two functions were swapped, so single ones are pinned here.
  // At t = 0.3, BezierBasis(1) is 3 * 0.3 * 0.49 = 0.441 and the second derivative of function 2
  // is 6 - 5.4 = 0.6.
  const float t = 0.3f;
  EXPECT_FLOAT_EQ(BezierBasis(1, t), 3 * t * (1 - t) * (1 - t));
  EXPECT_FLOAT_EQ(BezierBasisDerivative(1, t), 9 * t * t - 12 * t + 3);
  EXPECT_FLOAT_EQ(BezierBasisSecondDerivative(2, t), 6 - 18 * t);
  EXPECT_FLOAT_EQ(BSplineBasis(-1, t), (3 * t * t * t - 6 * t * t + 4) / 6);
  EXPECT_FLOAT_EQ(CatmullRomBasis(0, t), 0.5f * (t + 4 * t * t - 3 * t * t * t));
  // Each integral over the whole interval is a quarter.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(BezierBasisIntegral(i, 1.0f), 0.25f, 1e-6f);
  // -3 and 2 lie just outside the range -2 to 1. An index out of range yields exactly 0, not an
  // extrapolated weight.
  for (int bad : {-3, 4, 2})
  {
    EXPECT_EQ(BSplineBasis(bad, t), 0.0f);
    EXPECT_EQ(CatmullRomBasis(bad, t), 0.0f);
  }
  for (int bad : {-1, 4})
  {
    EXPECT_EQ(BezierBasis(bad, t), 0.0f);
    EXPECT_EQ(BezierBasisDerivative(bad, t), 0.0f);
    EXPECT_EQ(BezierBasisSecondDerivative(bad, t), 0.0f);
    EXPECT_EQ(BezierBasisIntegral(bad, t), 0.0f);
  }
  EXPECT_EQ(Clamp(-1.0f, 0.0f, 2.0f), 0.0f);
  EXPECT_EQ(Clamp(3.0f, 0.0f, 2.0f), 2.0f);
  EXPECT_EQ(Clamp(1.5f, 0.0f, 2.0f), 1.5f);
}

TEST(Path, StraightPathSamplesDistancesAndFrames)
{
  PATH path = MakePath(STRAIGHT);
  ASSERT_EQ(path.m_SampleCount, 41);
  // The three distance queries run in a deliberate order: the middle leaves the search index
  // inside the path, -2 clamps to the first sample and brings it back to 0, and 10 clamps to the
  // last and takes it to 40. The search therefore has to work in both directions.
  EXPECT_NEAR(path.GetLength(), 3.0f, 1e-5f);
  ExpectNear(path.GetPointAtDistance(1.5f), {1.5f, 0, 0});
  EXPECT_GT(path.m_SearchIndex, 0);
  ExpectNear(path.GetPointAtDistance(-2.0f), {0, 0, 0});
  EXPECT_EQ(path.m_SearchIndex, 0);
  ExpectNear(path.GetPointAtDistance(10.0f), {3, 0, 0});
  EXPECT_EQ(path.m_SearchIndex, 40);
  // Strictly growing distances mean that no step has zero length, so a distance between the ends
  // falls into one definite step.
  for (int i = 1; i < path.m_SampleCount; ++i)
    EXPECT_GT(path.m_SampleDistances[i], path.m_SampleDistances[i - 1]);

  // Local z runs along the path, y stays up, x to the side.
  VECTOR3 position, curvature;
  QUATERNION orientation;
  path.GetFrameAtDistance(0.8f, position, orientation, curvature);
  ExpectNear(position, {0.8f, 0, 0});
  ExpectNear(Forward(orientation), {1, 0, 0});
  ExpectNear(Up(orientation), {0, 1, 0});
  ExpectNear(curvature, {0, 0, 0});
  ExpectNear(Forward(path.GetOrientationAtDistance(2.2f)), {1, 0, 0});
  ExpectNear(path.GetEndPoint(), {3, 0, 0});
  ExpectNear(path.GetEndDirection(), {1, 0, 0});

  // Backwards: tangents and frames face the other way; reversed: it starts at the far end.
  PATH backwards;
  backwards.SetControlPoints(STRAIGHT.data(), 4, 0);
  // Build's last two flags are independent: the fourth argument turns the tangents and frames
  // round, while the third, used below, swaps the ends of the path.
  backwards.Build(40, PATH_SPLINE_BEZIER, false, true);
  ExpectNear(backwards.m_SampleTangents[10], {-1, 0, 0});
  ExpectNear(Forward(backwards.m_SampleOrientations[10]), {-1, 0, 0});
  PATH reversed;
  reversed.SetControlPoints(STRAIGHT.data(), 4, 0);
  reversed.Build(40, PATH_SPLINE_BEZIER, true, false);
  ExpectNear(reversed.m_SamplePositions[0], {3, 0, 0});
  ExpectNear(reversed.GetEndPoint(), {0, 0, 0});
}

TEST(Path, SegmentsMaskAndShortLists)
{
  // Eight points: two whole segments, the eighth ignored.
  std::vector<VECTOR3> points = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0},
                                 {4, 2, 1}, {5, 1, 2}, {6, 0, 3}, {50, 50, 50}};
  // A Bezier path uses 3n + 1 points: (8 - 1) / 3 gives two whole segments, so 2 * 40 + 1 = 81
  // samples. Sample 40 is the shared joint, the fourth point. The eighth point is far away so that
  // any influence it had would show.
  PATH path = MakePath(points);
  ASSERT_EQ(path.m_SampleCount, 81);
  ExpectNear(path.GetEndPoint(), {6, 0, 3});
  ExpectNear(path.m_SamplePositions[40], {3, 3, 0});

  PATH masked;
  // Index 1 is the y axis. The comparisons below are exact because a masked axis has to be 0, not
  // merely small, in the curvatures as well as in the positions.
  masked.m_AxisMask[1] = 0.0f;
  masked.SetControlPoints(points.data(), 7, 1);
  masked.Build(10, PATH_SPLINE_BEZIER, false, false);
  ASSERT_EQ(masked.m_SampleCount, 21);
  for (int i = 0; i < masked.m_SampleCount; ++i)
  {
    EXPECT_EQ(masked.m_SamplePositions[i].y, 0.0f) << i;
    EXPECT_EQ(masked.m_SampleCurvatures[i].y, 0.0f) << i;
  }

  // Under one whole segment: a single sample at the first point, and every
  // query answers with it.
  PATH single = MakePath({{1, 2, 3}, {2, 2, 3}, {3, 2, 3}});
  // The single sample still has a usable frame, facing along the first points. The query (1, 2, 7)
  // is 4 away from it in z, and the direction pointer may be null.
  ASSERT_EQ(single.m_SampleCount, 1);
  ExpectNear(single.GetPointAtDistance(0.5f), {1, 2, 3});
  ExpectNear(Forward(single.m_SampleOrientations[0]), {1, 0, 0});
  float away = 0;
  ExpectNear(single.GetNearestPoint({1, 2, 7}, nullptr, &away), {1, 2, 3});
  EXPECT_NEAR(away, 4.0f, 1e-5f);
  EXPECT_EQ(single.GetDistanceOfNearestPoint({5, 5, 5}), 0.0f);

  // With no control points Build leaves no samples at all, and a distance query answers with the
  // zero vector instead of reading one.
  PATH empty;
  empty.Build(40, PATH_SPLINE_BEZIER, false, false);
  EXPECT_EQ(empty.m_SampleCount, 0);
  ExpectNear(empty.GetPointAtDistance(1.0f), {0, 0, 0});
}

TEST(Path, FramesStayRotationsOnClimbsAndBanks)
{
  // A vertical stretch has no side of its own; banking tilts the up about the tangent.
  PATH climb = MakePath({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
  PATH banked = MakePath({{0, 0, 0}, {3, 0, 0}, {3, 0, 3}, {6, 0, 3}});
  banked.m_BankFactor = 0.05f;
  // Frames are computed during Build, so the path from MakePath has to be built again once the
  // bank factor is set.
  banked.Build(40, PATH_SPLINE_BEZIER, false, false);
  for (const PATH* path : {&climb, &banked})
  {
    for (int i = 0; i < path->m_SampleCount; ++i)
    {
      const QUATERNION& q = path->m_SampleOrientations[i];
      // On the climb the tangent is parallel to the world up, so their cross product is zero, and
      // normalising it would give NaN. Testing for finite values first makes such a failure stop
      // at the exact sample.
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.w)) << i;
      EXPECT_NEAR(q.Length(), 1.0f, 1e-3f) << i;
    }
  }
  ExpectNear(Forward(climb.m_SampleOrientations[20]), {0, 1, 0});
  // The path is level, so without banking the up would be (0, 1, 0). At sample 10 (t = 0.25) the
  // tangent runs along (1.875, 0, 1.125), so a roll about it must give the up an x part.
  EXPECT_GT(std::fabs(Up(banked.m_SampleOrientations[10]).x), 0.01f);
  // The end samples carry their neighbours' frames.
  EXPECT_EQ(banked.m_SampleOrientations[0], banked.m_SampleOrientations[1]);
  const int last = banked.m_SampleCount - 1;
  EXPECT_EQ(banked.m_SampleOrientations[last], banked.m_SampleOrientations[last - 1]);
}

TEST(Path, OrientationSearchAgreesWithFrameFromAnyStart)
{
  PATH path = MakeCurvedPath();
  const float length = path.GetLength();
  for (float start : {0.0f, 0.9f, 0.3f})
  {
    for (float f : {0.1f, 0.55f, 0.95f, 0.2f})
    {
      path.GetPointAtDistance(start * length); // moves the remembered index
      VECTOR3 position, curvature;
      QUATERNION expected;
      path.GetFrameAtDistance(f * length, position, expected, curvature);
      // GetFrameAtDistance has moved the index too, so it is put back to the same start before the
      // second lookup. Starting at 0.9 and asking for 0.1 searches backwards, starting at 0
      // searches forwards. The comparison is exact: both lookups must settle on the same step and
      // blend alike.
      path.GetPointAtDistance(start * length);
      const QUATERNION found = path.GetOrientationAtDistance(f * length);
      EXPECT_EQ(found, expected) << start << " " << f;
    }
  }
}

TEST(Path, NearestPoint)
{
  PATH path = MakePath(STRAIGHT);
  VECTOR3 direction;
  float away = 0;
  // Beyond the end: the last sample, at the full length along the path.
  ExpectNear(path.GetNearestPoint({5, 1, 0}, &direction, &away), {3, 0, 0});
  // From (5, 1, 0) to the end (3, 0, 0) the offset is (2, 1, 0), hence the root of 5.
  EXPECT_NEAR(away, std::sqrt(5.0f), 1e-4f);
  EXPECT_NEAR(path.GetDistanceOfNearestPoint({5, 1, 0}), path.GetLength(), 1e-5f);
  // Beside the middle: straight across.
  ExpectNear(path.GetNearestPoint({1.23f, 0, 4}, &direction, &away), {1.23f, 0, 0});
  ExpectNear(direction, {1, 0, 0});
  EXPECT_NEAR(away, 4.0f, 1e-4f);
  // Samples are 3 / 40 = 0.075 apart, so 1.23 falls between sample 16 at 1.2 and sample 17 at
  // 1.275. Returning the nearer sample would be off by 0.03 and fail; the query has to be
  // projected onto the step.
  EXPECT_NEAR(path.GetDistanceOfNearestPoint({1.23f, 0, 4}), 1.23f, 1e-4f);
  EXPECT_NEAR(path.GetDistanceOfNearestPoint({-3, 0, 0}), 0.0f, 1e-6f);

  // On a curve the answer lies on the polyline near the query.
  PATH curve = MakeCurvedPath();
  const VECTOR3 onCurve = curve.GetPointAtDistance(2.0f);
  ExpectNear(curve.GetNearestPoint(onCurve, nullptr, &away), onCurve, 1e-3f);
  EXPECT_NEAR(curve.GetDistanceOfNearestPoint(onCurve), 2.0f, 1e-2f);
}

// The search skips runs of steps that cannot hold the answer: it must still
// find exactly what trying every step finds, ties going to the earlier step.
TEST(Path, NearestPointMatchesTryingEveryStep)
{
  std::vector<VECTOR3> points;
  for (int i = 0; i < 30; ++i)
    points.emplace_back(float(i), std::sin(float(i)), 3.0f * std::cos(0.7f * float(i)));
  // Thirty points give 29 segments and 1161 samples, enough steps for runs of them to be skipped.
  auto path = BuildPathFromPoints(points.data(), 30, {1, 0, 0}, nullptr, nullptr, nullptr, nullptr, 40);
  ASSERT_TRUE(path);
  for (int q = 0; q < 300; ++q)
  {
    // The moduli 37, 5 and 11 share no factor, so the 300 queries are all different. They reach
    // past both ends in x (-3 to 33 against 0 to 29) and to either side in y and z.
    const VECTOR3 query(float(q % 37) - 3.0f, float(q % 5) - 2.0f, float(q % 11) - 5.0f);
    int best = -1;
    float bestSquared = 3.4028235e38f, bestAlong = 0;
    VECTOR3 bestPoint;
    for (int i = 0; i + 1 < path->m_SampleCount; ++i)
    {
      const VECTOR3& a = path->m_SamplePositions[i];
      const VECTOR3& u = path->m_SampleTangents[i];
      const float length = path->m_SampleDistances[i + 1] - path->m_SampleDistances[i];
      const float t = std::clamp(DotProduct(query - a, u), 0.0f, length);
      // A projection beyond the step takes the stored next sample instead of a + u * length, which
      // could differ by rounding; the results are compared for exact equality.
      const VECTOR3 candidate = t == length && DotProduct(query - a, u) > length ? path->m_SamplePositions[i + 1]
                                                                                : a + u * t;
      // Two steps meeting at a sample can both offer that same point. The strict comparison keeps
      // the earlier one, and that decides which tangent is expected as the direction.
      if (query.DistanceSquared(candidate) < bestSquared)
      {
        bestSquared = query.DistanceSquared(candidate);
        best = i;
        bestAlong = t;
        bestPoint = candidate;
      }
    }
    VECTOR3 direction;
    float away = 0;
    const VECTOR3 found = path->GetNearestPoint(query, &direction, &away);
    ASSERT_EQ(found, bestPoint) << q;
    EXPECT_EQ(direction, path->m_SampleTangents[best]);
    EXPECT_EQ(path->GetDistanceOfNearestPoint(query), path->m_SampleDistances[best] + bestAlong);
  }
}

TEST(Path, OtherSplineKinds)
{
  const std::vector<VECTOR3> points = {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 0}};
  // Catmull-Rom passes through the inner points, one segment per pair.
  PATH catmull = MakePath(points, 10, PATH_SPLINE_CATMULL_ROM);
  // These kinds slide a window of four points along by one, so five points give 5 - 3 = 2
  // segments, where Bezier needs three new points for each further segment.
  ASSERT_EQ(catmull.m_SampleCount, 21);
  ExpectNear(catmull.m_SamplePositions[0], points[1]);
  ExpectNear(catmull.m_SamplePositions[10], points[2]);
  ExpectNear(catmull.m_SamplePositions[20], points[3]);
  // The B-spline starts at the weighted average of its first three points.
  PATH bspline = MakePath(points, 10, PATH_SPLINE_BSPLINE);
  ASSERT_EQ(bspline.m_SampleCount, 21);
  // In numbers: x = (0 + 4 + 2) / 6 = 1 and z = (0 + 4 + 0) / 6, about 0.667, so the curve does
  // not pass through the second point (1, 0, 1).
  ExpectNear(bspline.m_SamplePositions[0], (points[0] + points[1] * 4 + points[2]) * (1.0f / 6));
  // Its first derivative there is half the chord from the first to the third point.
  ExpectNear(bspline.m_SampleTangents[0], {1, 0, 0});
  // A B-spline over collinear points stays on their line.
  PATH line = MakePath({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 8, PATH_SPLINE_BSPLINE);
  for (int i = 0; i < line.m_SampleCount; ++i)
    EXPECT_NEAR(line.m_SamplePositions[i].z, 0.0f, 1e-6f);
}

TEST(PathFromPoints, HandlesAndDirectionTolerances)
{
  const float dead = GetAnimationSettings().m_TurnDeadZone;
  // The cases below use 10 and 30 degrees, one on each side of this limit. If the setting changes,
  // the test stops here instead of failing in a confusing way further down.
  ASSERT_NEAR(dead, 20.0f * PI / 180, 1e-5f);
  const VECTOR3 along(1, 0, 0);
  const VECTOR3 thirty(std::cos(PI / 6), 0, std::sin(PI / 6));
  const VECTOR3 ten(std::cos(PI / 18), 0, std::sin(PI / 18));
  struct CASE
  {
    const char* m_Name;
    VECTOR3 m_Start;
    uint8_t m_Ignored;
    VECTOR3 m_Handle; // C1
  };
  const CASE cases[] = {
      {"along the chord", along, 0, {1, 0, 0}},
      {"ten degrees off is taken", ten, 0, ten},
      {"thirty degrees off is ignored", thirty, 1, {1, 0, 0}},
  };
  const VECTOR3 points[2] = {{0, 0, 0}, {10, 0, 0}};
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Name);
    VECTOR3 used;
    // 7 is neither of the expected results, so a flag that the function fails to write is noticed.
    uint8_t startIgnored = 7, endIgnored = 7;
    auto path = BuildPathFromPoints(points, 2, c.m_Start, nullptr, &used, &startIgnored, &endIgnored, 40);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->m_ControlPointCount, 4);
    EXPECT_EQ(startIgnored, c.m_Ignored);
    EXPECT_EQ(endIgnored, 0);
    // The direction handed back is that of the chord in all three cases, even where the start
    // direction ten degrees off shapes the handle.
    ExpectNear(used, along);
    // Capped at 1 m, not 0.3 of the 10 m chord.
    ExpectNear(path->m_ControlPoints[1], c.m_Handle);
    ExpectNear(path->m_ControlPoints[2], {9, 0, 0});
    EXPECT_TRUE(path->m_FlattenRotY);
    EXPECT_EQ(path->m_Kind, 0);
    EXPECT_EQ(path->m_SampleCount, 41);
  }

  // Short chords take 0.3 of their length.
  const VECTOR3 close[2] = {{0, 0, 0}, {2, 0, 0}};
  auto shortPath = BuildPathFromPoints(close, 2, along, nullptr, nullptr, nullptr, nullptr, 40);
  ASSERT_TRUE(shortPath);
  // 0.3 * 2 m = 0.6 m stays below the 1 m cap, so the handles sit at 0.6 and 2 - 0.6 = 1.4.
  ExpectNear(shortPath->m_ControlPoints[1], {0.6f, 0, 0});
  ExpectNear(shortPath->m_ControlPoints[2], {1.4f, 0, 0});

  // Too few points, a null array and a coordinate that is not a number each give a null result.
  // The optional outputs may be null as well.
  EXPECT_FALSE(BuildPathFromPoints(points, 1, along, nullptr, nullptr, nullptr, nullptr, 40));
  EXPECT_FALSE(BuildPathFromPoints(nullptr, 2, along, nullptr, nullptr, nullptr, nullptr, 40));
  const VECTOR3 bad[2] = {{0, 0, 0}, {NAN, 0, 0}};
  EXPECT_FALSE(BuildPathFromPoints(bad, 2, along, nullptr, nullptr, nullptr, nullptr, 40));
}

TEST(PathFromPoints, InteriorHandlesAndEndDirection)
{
  const VECTOR3 points[4] = {{0, 0, 0}, {4, 0, 0}, {4, 1, 4}, {8, 0, 4}};
  uint8_t startIgnored = 0, endIgnored = 0;
  auto path = BuildPathFromPoints(points, 4, {1, 0, 0}, nullptr, nullptr, &startIgnored, &endIgnored, 10);
  ASSERT_TRUE(path);
  // Three spans need 3 * 3 + 1 = 10 control points: the waypoints sit at indices 0, 3, 6 and 9,
  // with the handles of each span between them.
  ASSERT_EQ(path->m_ControlPointCount, 10);
  for (int i = 0; i < 4; ++i)
    ExpectNear(path->m_ControlPoints[3 * i], points[i]);
  // Interior handles lie on the line through the neighbours, at capped lengths.
  const VECTOR3 e = [&] {
    // Points from the next waypoint back to the previous one, so adding it gives the in-handle and
    // subtracting it the out-handle. Both spans are at least 4 long, and 0.3 * 4 = 1.2 is capped
    // to 1.
    VECTOR3 v = points[0] - points[2];
    v.Normalise();
    return v;
  }();
  ExpectNear(path->m_ControlPoints[2], points[1] + e * 1.0f);
  ExpectNear(path->m_ControlPoints[4], points[1] - e * 1.0f);
  // The last in-handle points back at the previous out-handle, level with the end.
  EXPECT_EQ(path->m_ControlPoints[8].y, points[3].y);
  EXPECT_EQ(path->m_SampleCount, 31);
  ExpectNear(path->GetEndPoint(), points[3]);

  // Flattened: every tangent is horizontal although the path climbs.
  for (int i = 0; i < path->m_SampleCount; ++i)
    EXPECT_EQ(path->m_SampleTangents[i].y, 0.0f) << i;

  // An end direction near the arrival is taken; one far from it is ignored.
  const VECTOR3 arrive(1, 0, 0);
  auto taken = BuildPathFromPoints(points, 4, {1, 0, 0}, &arrive, nullptr, &startIgnored, &endIgnored, 10);
  ASSERT_TRUE(taken);
  EXPECT_EQ(endIgnored, 0);
  ExpectNear(taken->m_ControlPoints[8], points[3] - arrive * 1.0f);
  const VECTOR3 across(0, 0, 1);
  auto ignored = BuildPathFromPoints(points, 4, {1, 0, 0}, &across, nullptr, &startIgnored, &endIgnored, 10);
  ASSERT_TRUE(ignored);
  // The last span arrives roughly along x, so a direction along z is about 90 degrees off.
  // Ignoring it must give the same handle as passing no end direction.
  EXPECT_EQ(endIgnored, 1);
  ExpectNear(ignored->m_ControlPoints[8], path->m_ControlPoints[8]);
}

TEST(PathElement, RoundTripsThroughItsWriter)
{
  const PATH original = MakeCurvedPath();
  const std::string text = SaveText(original);
  EXPECT_NE(text.find("<OBJECT: PATH >"), std::string::npos);
  EXPECT_LT(text.find("FlattenRotY"), text.find("NumPoints"));
  EXPECT_LT(text.find("NumPoints"), text.find("Points >"));

  PATH loaded;
  ASSERT_TRUE(loaded.Load(text.c_str()));
  EXPECT_FALSE(loaded.m_FlattenRotY);
  EXPECT_EQ(loaded.m_Kind, 0);
  ASSERT_EQ(loaded.m_ControlPointCount, original.m_ControlPointCount);
  EXPECT_EQ(loaded.m_ControlPoints, original.m_ControlPoints);
  EXPECT_EQ(loaded.m_DistList, original.m_DistList);
  EXPECT_EQ(loaded.m_SpeedList, original.m_SpeedList);
  EXPECT_EQ(loaded.m_CycleTimeList, original.m_CycleTimeList);
  // Load also builds the samples. They can equal the original's, built at 40 per segment, only
  // while PATH_SAMPLES_PER_SEGMENT is 40 too.
  EXPECT_EQ(loaded.m_SampleCount, 2 * PATH_SAMPLES_PER_SEGMENT + 1);
  EXPECT_EQ(loaded.m_SamplePositions, original.m_SamplePositions);
  EXPECT_EQ(SaveText(loaded), text);

  // Empty lists are left out and read back empty; the flag defaults to true.
  PATH plain = MakePath(STRAIGHT);
  // The saved flag is FALSE, so its attribute has to be cut out to reach the loader's own default.
  const std::string plainText = Replace(SaveText(plain), "<ATTR: FlattenRotY >FALSE</ATTR>", "");
  EXPECT_EQ(plainText.find("DistList"), std::string::npos);
  PATH reread;
  // A leftover value shows that Load clears a list the text does not mention instead of keeping
  // the old one.
  reread.m_SpeedList = {9.0f};
  ASSERT_TRUE(reread.Load(plainText.c_str()));
  EXPECT_TRUE(reread.m_FlattenRotY);
  EXPECT_TRUE(reread.m_SpeedList.empty());
}

TEST(PathElement, DamagedTextIsRefusedAndLeavesThePath)
{
  const std::string text = SaveText(MakeCurvedPath());
  const std::string points = "<ATTR: NumPoints >7</ATTR>";
  const std::string dist = "<ATTR: DistList >";
  // Each case damages one thing. Seven points are stored, so a count of 8 is already one too many,
  // and 2000000000 points of three floats would need more bytes than 32 bits can count. The size
  // 12 belongs to the three floats of DistList; 16 would claim a fourth.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no element", "<OBJECT: ROUTE >" + text.substr(text.find(" >") + 2)},
      {"no points", Replace(text, points, "<ATTR: NumPoints >0</ATTR>")},
      {"negative count", Replace(text, points, "<ATTR: NumPoints >-3</ATTR>")},
      {"more points than bytes", Replace(text, points, "<ATTR: NumPoints >8</ATTR>")},
      {"count far beyond the bytes", Replace(text, points, "<ATTR: NumPoints >2000000000</ATTR>")},
      {"points missing", Replace(text, "<ATTR: Points >", "<ATTR: Pointz >")},
      {"damaged list", Replace(text, dist, dist + "AAAA")},
      {"list size lies", Replace(text, "<ATTR: ExpandedSize >12</ATTR>", "<ATTR: ExpandedSize >16</ATTR>")},
      {"truncated", text.substr(0, text.size() / 2)},
      {"empty", ""},
  };
  for (const auto& [name, damaged] : cases)
  {
    SCOPED_TRACE(name);
    // The target starts with valid content that differs from the text, so anything taken over
    // before the refusal would show in the counts or in the list.
    PATH path = MakePath(STRAIGHT);
    path.m_DistList = {4.0f};
    EXPECT_FALSE(path.Load(damaged.c_str()));
    EXPECT_EQ(path.m_ControlPointCount, 4);
    EXPECT_EQ(path.m_SampleCount, 41);
    EXPECT_EQ(path.m_DistList, std::vector<float>{4.0f});
  }
  PATH path;
  EXPECT_FALSE(path.Load(nullptr));
  // Fewer points than stored is fine: the rest are not part of the path.
  PATH fewer;
  // The first four of the seven stored points form one whole segment, hence 41 samples.
  ASSERT_TRUE(fewer.Load(Replace(text, points, "<ATTR: NumPoints >4</ATTR>").c_str()));
  EXPECT_EQ(fewer.m_ControlPointCount, 4);
  EXPECT_EQ(fewer.m_SampleCount, 41);
}

// Writes the fuzz corpus from the writer (run by hand with
// --gtest_also_run_disabled_tests from the repository root).
TEST(PathElement, DISABLED_WriteFuzzCorpus)
{
  const std::filesystem::path folder = "fuzz/corpus/path_element";
  std::filesystem::create_directories(folder);
  auto store = [&](const char* name, const std::string& text) {
    // Binary mode keeps line ends as the writer made them. The temporary stream closes the file at
    // the end of the statement.
    std::ofstream(folder / name, std::ios::binary) << text;
  };
  const std::string curved = SaveText(MakeCurvedPath());
  const std::string straight = SaveText(MakePath(STRAIGHT));
  store("curved.txt", curved);
  store("straight.txt", straight);
  store("curved_cut_half.txt", curved.substr(0, curved.size() / 2));
  store("curved_cut_end.txt", curved.substr(0, curved.size() - 12));
  // The opening tag is 15 characters long, so the cut falls 15 characters into what follows it.
  store("straight_cut_points.txt", straight.substr(0, straight.find("<ATTR: Points >") + 30));
}

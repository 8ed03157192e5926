/*
 * Turns control points into a sampled spline and answers questions about it by travelled distance
 * or by nearest point. The control points come from waypoints, from a caller or from a saved
 * object; Build then walks the segments and fills parallel arrays of position, orientation,
 * running distance, curvature and tangent. Queries read those samples and not the control points,
 * so new points, another axis mask, bank factor or flattening show only after the next Build.
 * Lookups by distance share one remembered index and so modify the path, while nearest-point
 * searches are const and use spheres around runs of steps to skip distant ones. Saving stores the
 * control points without the samples, so Load builds again.
 */
#include "characters/anim_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "characters/anim_node.h"
#include "core/matrix.h"
#include "core/object_reader.h"
#include "core/object_writer.h"

namespace
{
const VECTOR3 WORLD_UP(0.0f, 1.0f, 0.0f);

// The handle grows in proportion to the chord until the cap, so long chords do not get ever longer
// handles.
float HandleLength(float chord) { return std::min(PATH_HANDLE_FACTOR * chord, PATH_HANDLE_CAP); }

// One side and up for a forward direction. A forward along the up (or zero)
// has no side of its own: the previous side stands in, so the frame stays a
// rotation instead of collapsing to zero rows.
void MakeFrame(const VECTOR3& forward, const VECTOR3& upHint, const VECTOR3& fallbackSide, VECTOR3& side,
               VECTOR3& up)
{
  side = Normalised(CrossProduct(upHint, forward));
  if (side.LengthSquared() == 0.0f)
    side = fallbackSide.LengthSquared() != 0.0f ? fallbackSide : VECTOR3(1.0f, 0.0f, 0.0f);
  // With a zero forward this product is zero too, and the line after next derives an up from the
  // side alone: side (1, 0, 0) gives (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  up = Normalised(CrossProduct(forward, side));
  if (up.LengthSquared() == 0.0f)
    up = Normalised(CrossProduct(VECTOR3(0.0f, 0.0f, 1.0f), side));
}

// The rows are side, up and forward in that order; GetEndDirection reads row 2 back as the
// heading. A zero forward is replaced by side x up, so the matrix never gets an empty row from it.
QUATERNION FrameToQuaternion(const VECTOR3& side, const VECTOR3& up, const VECTOR3& forward)
{
  VECTOR3 ahead = forward;
  if (ahead.LengthSquared() == 0.0f)
    ahead = Normalised(CrossProduct(side, up));
  MATRIX m;
  m.SetRow(0, side);
  m.SetRow(1, up);
  m.SetRow(2, ahead);
  QUATERNION q;
  q.SetFromMatrix(m);
  return q;
}

// up x M for a rotation matrix M (row vectors).
VECTOR3 RotateVector(const VECTOR3& v, const MATRIX& m)
{
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Derivatives of the B-spline and Catmull-Rom bases, i = -2..1.
float BSplineBasisDerivative(int i, float t)
{
  // The four derivatives add up to 0 for every t, so moving all control points by the same offset
  // leaves the tangent unchanged. The same holds for the other derivative functions here.
  switch (i)
  {
  case -2: return (-3.0f + 6.0f * t - 3.0f * t * t) / 6.0f;
  case -1: return (9.0f * t * t - 12.0f * t) / 6.0f;
  case 0: return (-9.0f * t * t + 6.0f * t + 3.0f) / 6.0f;
  case 1: return 3.0f * t * t / 6.0f;
  default: return 0.0f;
  }
}

float BSplineBasisSecondDerivative(int i, float t)
{
  switch (i)
  {
  case -2: return (6.0f - 6.0f * t) / 6.0f;
  case -1: return (18.0f * t - 12.0f) / 6.0f;
  case 0: return (-18.0f * t + 6.0f) / 6.0f;
  case 1: return t;
  default: return 0.0f;
  }
}

float CatmullRomBasisDerivative(int i, float t)
{
  switch (i)
  {
  // At t = 0 the weights are -0.5, 0, 0.5 and 0, so the curve leaves its second point parallel to
  // the line from the first to the third.
  case -2: return 0.5f * (-1.0f + 4.0f * t - 3.0f * t * t);
  case -1: return 0.5f * (9.0f * t * t - 10.0f * t);
  case 0: return 0.5f * (1.0f + 8.0f * t - 9.0f * t * t);
  case 1: return 0.5f * (3.0f * t * t - 2.0f * t);
  default: return 0.0f;
  }
}

float CatmullRomBasisSecondDerivative(int i, float t)
{
  switch (i)
  {
  case -2: return 0.5f * (4.0f - 6.0f * t);
  case -1: return 0.5f * (18.0f * t - 10.0f);
  case 0: return 0.5f * (8.0f - 18.0f * t);
  case 1: return 0.5f * (6.0f * t - 2.0f);
  default: return 0.0f;
  }
}

struct CURVE_POINT
{
  VECTOR3 m_Position;
  VECTOR3 m_Tangent;
  VECTOR3 m_Curvature;
};

// The basis weights of one parameter value, worked out once per step and
// shared by every segment.
struct BASIS_WEIGHTS
{
  float m_Value[4];
  float m_Derivative[4];
  float m_Second[4];
};

BASIS_WEIGHTS GetBasisWeights(int32_t kind, float t)
{
  // The B-spline and Catmull-Rom functions number their four points -2 to 1, the Bezier ones 0 to
  // 3, hence the shift by 2. Any kind not recognised is weighted as Bezier.
  BASIS_WEIGHTS w;
  for (int i = 0; i < 4; ++i)
  {
    if (kind == PATH_SPLINE_BSPLINE)
    {
      w.m_Value[i] = BSplineBasis(i - 2, t);
      w.m_Derivative[i] = BSplineBasisDerivative(i - 2, t);
      w.m_Second[i] = BSplineBasisSecondDerivative(i - 2, t);
    }
    else if (kind == PATH_SPLINE_CATMULL_ROM)
    {
      w.m_Value[i] = CatmullRomBasis(i - 2, t);
      w.m_Derivative[i] = CatmullRomBasisDerivative(i - 2, t);
      w.m_Second[i] = CatmullRomBasisSecondDerivative(i - 2, t);
    }
    else
    {
      w.m_Value[i] = BezierBasis(i, t);
      w.m_Derivative[i] = BezierBasisDerivative(i, t);
      w.m_Second[i] = BezierBasisSecondDerivative(i, t);
    }
  }
  return w;
}

// Position, first and second derivative of one segment; Bezier segments
// start at every third point, the other kinds at every point.
CURVE_POINT EvaluateSegment(const VECTOR3* points, int32_t segment, int32_t kind, const BASIS_WEIGHTS& w,
                            const float mask[3])
{
  CURVE_POINT out;
  // Segment 2 of a Bezier path uses points 6 to 9, while the other kinds use points 2 to 5.
  // Callers must pass a segment whose four points exist.
  const VECTOR3* p = kind == PATH_SPLINE_BEZIER ? points + 3 * segment : points + segment;
  for (int i = 0; i < 4; ++i)
  {
    // The sums are added onto default-constructed vectors and depend on those starting at zero.
    out.m_Position += p[i] * w.m_Value[i];
    out.m_Tangent += p[i] * w.m_Derivative[i];
    out.m_Curvature += p[i] * w.m_Second[i];
  }
  float* coords[3][3] = {{&out.m_Position.x, &out.m_Tangent.x, &out.m_Curvature.x},
                         {&out.m_Position.y, &out.m_Tangent.y, &out.m_Curvature.y},
                         {&out.m_Position.z, &out.m_Tangent.z, &out.m_Curvature.z}};
  for (int axis = 0; axis < 3; ++axis)
  {
    // The mask is a switch per axis, not a scale: zero suppresses the axis in position and both
    // derivatives, and any other value lets it through unchanged.
    if (mask[axis] == 0.0f)
    {
      for (float* c : coords[axis])
        *c = 0.0f;
    }
  }
  return out;
}

VECTOR3 MaskPoint(const VECTOR3& p, const float mask[3])
{
  return {mask[0] != 0.0f ? p.x : 0.0f, mask[1] != 0.0f ? p.y : 0.0f, mask[2] != 0.0f ? p.z : 0.0f};
}

// Drops the climb and keeps the heading at unit length. A vertical tangent has no heading left,
// which is why MakeFrame and FrameToQuaternion have to cope with a zero forward.
void FlattenTangent(VECTOR3& tangent)
{
  tangent.y = 0.0f;
  tangent.Normalise();
}

// The float list of a compressed attribute, taken with the "ExpandedSize"
// written just before it (several compressed attributes share one block, so
// the first "ExpandedSize" of the body is not necessarily theirs). Absent:
// true with the list untouched and *present false.
bool ReadCompressedFloats(const char* body, const char* name, size_t elementSize, std::vector<uint8_t>* bytes,
                          bool* present)
{
  *present = false;
  const size_t openLength = std::strlen(ATTR_OPEN_TAG);
  // Holds the latest size tag passed so far, so each list is paired with the size nearest before
  // it.
  const char* sizeTag = nullptr;
  const char* p = body;
  while ((p = FindTag(p, true)) != nullptr)
  {
    const char* end = FindMatchingEndTag(p + openLength, true);
    // An attribute without an end stops the walk and counts as absent, not as an error.
    if (!end)
      return true;
    if (TagHasName("ExpandedSize", p, true))
      sizeTag = p;
    else if (TagHasName(name, p, true))
    {
      *present = true;
      // A list that is there but has no size before it cannot be expanded, so this fails, unlike
      // an absent list.
      if (!sizeTag)
        return false;
      // Cutting the text at the size tag makes this size the first one the reader meets. The check
      // after it rejects data that would end in the middle of an element.
      const std::string pair(sizeTag, end);
      return ReadCompressedBase64(pair.c_str(), name, bytes) && bytes->size() % elementSize == 0;
    }
    p = end;
  }
  return true;
}

// An absent list succeeds and leaves the output as it was. A list holding a NaN or an infinity
// fails, but only after the output has been overwritten, so callers read into a temporary.
bool ReadFloatList(const char* body, const char* name, std::vector<float>* list)
{
  std::vector<uint8_t> bytes;
  bool present;
  if (!ReadCompressedFloats(body, name, sizeof(float), &bytes, &present))
    return false;
  if (!present)
    return true;
  list->resize(bytes.size() / sizeof(float));
  std::memcpy(list->data(), bytes.data(), bytes.size());
  return std::all_of(list->begin(), list->end(), [](float f) { return std::isfinite(f); });
}

bool WriteFloatList(OBJECT_WRITER& writer, const char* name, const std::vector<float>& list)
{
  // An empty buffer has no stored form: an absent list reads back empty.
  if (list.empty())
    return true;
  return writer.WriteCompressedBase64(name, list.data(), list.size() * sizeof(float));
}
} // namespace

PATH::PATH() = default;

// The step bounds are copied along with the sample count they were built for, so the copy can skip
// runs in its first nearest-point search without a rebuild.
PATH::PATH(const PATH& other)
  : SERIALISABLE(), m_Kind(other.m_Kind), m_ControlPoints(other.m_ControlPoints),
    m_ControlPointCount(other.m_ControlPointCount), m_SamplePositions(other.m_SamplePositions),
    m_SampleOrientations(other.m_SampleOrientations), m_SampleDistances(other.m_SampleDistances),
    m_SampleCurvatures(other.m_SampleCurvatures), m_SampleTangents(other.m_SampleTangents),
    m_SampleCount(other.m_SampleCount), m_SearchIndex(other.m_SearchIndex), m_BankFactor(other.m_BankFactor),
    m_FlattenRotY(other.m_FlattenRotY), m_StepBounds(other.m_StepBounds),
    m_BoundedSampleCount(other.m_BoundedSampleCount)
{
  std::copy(std::begin(other.m_AxisMask), std::end(other.m_AxisMask), m_AxisMask);
}

PATH::~PATH() = default;

void PATH::Reset()
{
  m_ControlPoints.clear();
  m_ControlPointCount = 0;
  m_SamplePositions.clear();
  m_SampleOrientations.clear();
  m_SampleDistances.clear();
  m_SampleCurvatures.clear();
  m_SampleTangents.clear();
  m_SampleCount = 0;
  m_StepBounds.clear();
  // No sample count equals -1, so the bounds can never be taken for current ones until
  // BuildStepBounds runs again.
  m_BoundedSampleCount = -1;
  m_Kind = 1;
  m_SearchIndex = 0;
  m_AxisMask[0] = m_AxisMask[1] = m_AxisMask[2] = 1.0f;
  m_BankFactor = 0.0f;
  m_FlattenRotY = false;
}

// Null points or a negative count give an empty path. The samples stay as they were until Build,
// which takes the spline kind from its own argument and not from the kind stored here.
void PATH::SetControlPoints(const VECTOR3* points, int32_t count, int32_t kind)
{
  if (!points || count < 0)
    count = 0;
  m_ControlPoints.assign(points, points + count);
  m_ControlPointCount = count;
  m_Kind = kind;
  m_SearchIndex = 0;
}

// Stands in for a curve when there are too few points for one segment. Every sample array gets
// exactly one entry at distance 0, so the distance lookups work without a special case. With a
// single control point the tangent stays at its default and MakeFrame supplies the axes.
void PATH::SetSingleSample(const VECTOR3& point, bool backwards)
{
  const std::vector<VECTOR3>& c = m_ControlPoints;
  VECTOR3 tangent;
  if (m_ControlPointCount >= 2)
    tangent = Normalised(MaskPoint(c[1] - c[0], m_AxisMask));
  if (backwards)
    tangent = -tangent;
  if (m_FlattenRotY)
    FlattenTangent(tangent);
  VECTOR3 side, up;
  MakeFrame(tangent, WORLD_UP, VECTOR3(), side, up);
  m_SamplePositions.assign(1, MaskPoint(point, m_AxisMask));
  m_SampleOrientations.assign(1, FrameToQuaternion(side, up, tangent));
  m_SampleDistances.assign(1, 0.0f);
  m_SampleCurvatures.assign(1, VECTOR3());
  m_SampleTangents.assign(1, tangent);
  m_SampleCount = 1;
}

void PATH::Build(int32_t samplesPerSegment, int32_t splineKind, bool reverse, bool backwards)
{
  m_SearchIndex = 0;
  const int32_t steps = std::max<int32_t>(samplesPerSegment, 1);
  // The kind is settled before use because GetBasisWeights treats an unknown kind as Bezier while
  // EvaluateSegment would step its points like a B-spline; the two must agree.
  if (splineKind != PATH_SPLINE_BSPLINE && splineKind != PATH_SPLINE_CATMULL_ROM)
    splineKind = PATH_SPLINE_BEZIER;
  // Declared outside the branch because the points pointer may refer to it until the end of the
  // function.
  std::vector<VECTOR3> reversed;
  const VECTOR3* points = m_ControlPoints.data();
  if (reverse)
  {
    reversed.assign(m_ControlPoints.rbegin(), m_ControlPoints.rend());
    points = reversed.data();
  }
  const int32_t n = m_ControlPointCount;
  // A Bezier segment adds three points to the shared one: 7 points make (7 - 1) / 3 = 2 segments,
  // and 6 points make 1 with the last two unused. The other kinds slide by one point, so 6 points
  // make 3 segments.
  const int32_t segments = splineKind == PATH_SPLINE_BEZIER ? (n > 0 ? (n - 1) / 3 : 0) : std::max(n - 3, 0);
  if (n <= 0)
  {
    m_SamplePositions.clear();
    m_SampleOrientations.clear();
    m_SampleDistances.clear();
    m_SampleCurvatures.clear();
    m_SampleTangents.clear();
    m_SampleCount = 0;
    BuildStepBounds();
    return;
  }
  // Reached with one to three control points, whatever the kind.
  if (segments == 0)
  {
    SetSingleSample(points[0], backwards);
    BuildStepBounds();
    return;
  }

  // Neighbouring segments share their junction sample, so 2 segments of 10 steps give 21 samples
  // and not 22.
  const int32_t count = segments * steps + 1;
  m_SamplePositions.assign(count, VECTOR3());
  m_SampleOrientations.assign(count, QUATERNION());
  m_SampleDistances.assign(count, 0.0f);
  m_SampleCurvatures.assign(count, VECTOR3());
  m_SampleTangents.assign(count, VECTOR3());
  m_SampleCount = count;

  // Sample 0: where the curve starts, heading along its first derivative.
  std::vector<BASIS_WEIGHTS> weights(size_t(steps) + 1);
  // The weights depend on the step alone, so steps + 1 sets serve every segment.
  for (int32_t j = 0; j <= steps; ++j)
    weights[j] = GetBasisWeights(splineKind, float(j) / float(steps));
  const CURVE_POINT start = EvaluateSegment(points, 0, splineKind, weights[0], m_AxisMask);
  // The Bezier derivative at t = 0 is three times this difference, so the direction is the same.
  // The other kinds do not start at their first point and need the evaluated values.
  VECTOR3 tangent = splineKind == PATH_SPLINE_BEZIER ? MaskPoint(points[1] - points[0], m_AxisMask) : start.m_Tangent;
  tangent.Normalise();
  if (backwards)
    tangent = -tangent;
  if (m_FlattenRotY)
    FlattenTangent(tangent);
  VECTOR3 side, up;
  MakeFrame(tangent, WORLD_UP, VECTOR3(), side, up);
  VECTOR3 previousSide = side;
  m_SamplePositions[0] = splineKind == PATH_SPLINE_BEZIER ? MaskPoint(points[0], m_AxisMask) : start.m_Position;
  m_SampleOrientations[0] = FrameToQuaternion(side, up, tangent);
  m_SampleTangents[0] = tangent;

  int32_t index = 1;
  for (int32_t s = 0; s < segments; ++s)
  {
    // Starts at 1 because step 0 of a segment is the last step of the one before, or sample 0. The
    // index therefore equals s * steps + j.
    for (int32_t j = 1; j <= steps; ++j, ++index)
    {
      const CURVE_POINT sample = EvaluateSegment(points, s, splineKind, weights[j], m_AxisMask);
      tangent = Normalised(sample.m_Tangent);
      // Only the facing is turned round; positions and distances still run from the first point to
      // the last.
      if (backwards)
        tangent = -tangent;
      // The up restarts from the world's at every step, so roll from banking does not build up
      // along the path.
      up = WORLD_UP;
      if (index == 1)
      {
        // The first frame follows the first chord, which is better defined than
        // the handle direction when the handle is short.
        VECTOR3 chord = sample.m_Position - m_SamplePositions[0];
        if (backwards)
          chord = -chord;
        VECTOR3 chordSide, chordUp;
        MakeFrame(chord, WORLD_UP, previousSide, chordSide, chordUp);
        m_SampleOrientations[0] = FrameToQuaternion(chordSide, chordUp, Normalised(chord));
        // The chord's side becomes the reference for this step, and its up the hint in place of
        // the world's.
        previousSide = chordSide;
        up = chordUp;
      }
      // Rolls the up around the tangent by the x component of the second derivative times the
      // factor. This comes before flattening, so the roll axis still has its climb. A factor of
      // zero or less means no banking.
      if (m_BankFactor > 0.0f)
      {
        MATRIX bank;
        bank.FromAxisAngle(tangent, sample.m_Curvature.x * m_BankFactor);
        up = RotateVector(up, bank);
      }
      if (m_FlattenRotY)
        FlattenTangent(tangent);
      // The hint and the resulting up are the same variable here. That works because MakeFrame
      // reads the hint for the side before it writes the up; keep that order.
      MakeFrame(tangent, up, previousSide, side, up);
      if (DotProduct(side, previousSide) < 0.0f)
        side = -side;
      m_SamplePositions[index] = sample.m_Position;
      m_SampleOrientations[index] = FrameToQuaternion(side, up, tangent);
      // Distances add up the straight lines between samples, so they never decrease, which
      // FindSampleIndex relies on. Coinciding samples get equal distances.
      m_SampleDistances[index] =
          m_SampleDistances[index - 1] + PointDistance(sample.m_Position, m_SamplePositions[index - 1]);
      m_SampleTangents[index] = tangent;
      m_SampleCurvatures[index] = sample.m_Curvature;
      previousSide = side;
    }
  }
  // The end samples take their neighbours' frames: the chord frame at the
  // start and the last step's frame are both less steady.
  m_SampleOrientations[0] = m_SampleOrientations[1];
  // With only two samples both end up with the frame of sample 1, since the copy to the start runs
  // first.
  m_SampleOrientations[count - 1] = m_SampleOrientations[count - 2];
  BuildStepBounds();
}

// Finds the first sample whose distance is not less than the given one, or the last sample when
// there is none. With distances 0, 2, 2, 5 a request for 2 gives index 1 from any starting index,
// because the second loop backs over equal entries.
int32_t PATH::FindSampleIndex(float distance) const
{
  // From the last answer: walkers move along a path a little each frame.
  const int32_t last = m_SampleCount - 1;
  // The remembered index may come from a longer path, so it is brought into range first.
  int32_t i = std::clamp(m_SearchIndex, 0, std::max(last, 0));
  while (i < last && m_SampleDistances[i] < distance)
    ++i;
  while (i > 0 && m_SampleDistances[i - 1] >= distance)
    --i;
  return i;
}

// Returns the index of a sample to use as it is, or -1 when the place lies between samples i - 1
// and i at fraction f. Needs at least one sample, so callers test the count first.
int32_t PATH::LocateDistance(float distance, int32_t& i, float& f)
{
  const int32_t last = m_SampleCount - 1;
  if (distance >= m_SampleDistances[last])
    return m_SearchIndex = last;
  i = FindSampleIndex(distance);
  // Written as a negation so that a NaN distance also ends at sample 0.
  if (!(distance > 0.0f) || i == 0)
    return m_SearchIndex = 0;
  m_SearchIndex = i;
  const float d0 = m_SampleDistances[i - 1];
  const float d1 = m_SampleDistances[i];
  if (!(d1 > d0))
    return i;
  // For samples at 4 and 6 a distance of 5 gives f = 0.5. The test before it keeps the divisor
  // above zero.
  f = (distance - d0) / (d1 - d0);
  return -1;
}

VECTOR3 PATH::GetPointAtDistance(float distance)
{
  if (m_SampleCount <= 0)
    return VECTOR3();
  int32_t i = 0;
  float f = 0.0f;
  if (const int32_t at = LocateDistance(distance, i, f); at >= 0)
    return m_SamplePositions[at];
  return m_SamplePositions[i - 1] + (m_SamplePositions[i] - m_SamplePositions[i - 1]) * f;
}

// Without samples this gives zero vectors and the orientation (0, 0, 0, 1). Between samples
// position and curvature are blended linearly, while the orientation is slerped so that it remains
// a rotation.
void PATH::GetFrameAtDistance(float distance, VECTOR3& position, QUATERNION& orientation, VECTOR3& curvature)
{
  if (m_SampleCount <= 0)
  {
    position = VECTOR3();
    orientation = QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    curvature = VECTOR3();
    return;
  }
  int32_t i = 0;
  float f = 0.0f;
  if (const int32_t at = LocateDistance(distance, i, f); at >= 0)
  {
    position = m_SamplePositions[at];
    orientation = m_SampleOrientations[at];
    curvature = m_SampleCurvatures[at];
    return;
  }
  position = m_SamplePositions[i - 1] + (m_SamplePositions[i] - m_SamplePositions[i - 1]) * f;
  orientation.Slerp(m_SampleOrientations[i - 1], m_SampleOrientations[i], f);
  curvature = m_SampleCurvatures[i - 1] + (m_SampleCurvatures[i] - m_SampleCurvatures[i - 1]) * f;
}

QUATERNION PATH::GetOrientationAtDistance(float distance)
{
  if (m_SampleCount <= 0)
    return QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  int32_t i = 0;
  float f = 0.0f;
  if (const int32_t at = LocateDistance(distance, i, f); at >= 0)
    return m_SampleOrientations[at];
  QUATERNION q;
  q.Slerp(m_SampleOrientations[i - 1], m_SampleOrientations[i], f);
  return q;
}

VECTOR3 PATH::GetEndPoint() const { return m_SampleCount > 0 ? m_SamplePositions[m_SampleCount - 1] : VECTOR3(); }

// Build gives the last sample its neighbour's frame, so on a path of several samples this is the
// heading one step before the end.
VECTOR3 PATH::GetEndDirection() const
{
  if (m_SampleCount <= 0)
    return VECTOR3();
  return m_SampleOrientations[m_SampleCount - 1].ToMatrix().GetRow(2);
}

// Groups the steps into runs and gives each a sphere holding every point FindNearestStep could
// answer with. Consecutive runs share a sample: 20 steps in runs of 8 would cover samples 0-8,
// 8-16 and 16-20. Positions and distances must be final before this is called.
void PATH::BuildStepBounds()
{
  m_StepBounds.clear();
  const int32_t steps = m_SampleCount - 1;
  for (int32_t first = 0; first < steps; first += STEPS_PER_BOUND)
  {
    const int32_t end = std::min(first + STEPS_PER_BOUND, steps);
    VECTOR3 low = m_SamplePositions[first];
    VECTOR3 high = low;
    for (int32_t i = first + 1; i <= end; ++i)
    {
      const VECTOR3& p = m_SamplePositions[i];
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    STEP_BOUNDS bounds;
    // The centre of the run's bounding box, which is cheap to find and need not give the smallest
    // sphere.
    bounds.m_Centre = (low + high) * 0.5f;
    // A candidate lies within a step's length of its start, along the start's
    // tangent (which need not follow the chord), or is the step's end.
    for (int32_t i = first; i < end; ++i)
    {
      const float length = m_SampleDistances[i + 1] - m_SampleDistances[i];
      bounds.m_Radius = std::max({bounds.m_Radius, PointDistance(m_SamplePositions[i], bounds.m_Centre) + length,
                                  PointDistance(m_SamplePositions[i + 1], bounds.m_Centre)});
    }
    // Rounding must never make a sphere skip the true answer.
    bounds.m_Radius = bounds.m_Radius * 1.0001f + 1e-4f;
    m_StepBounds.push_back(bounds);
  }
  // FindNearestStep compares only this count, so code that moves samples without changing their
  // number must rebuild the bounds.
  m_BoundedSampleCount = m_SampleCount;
}

// Projects the query onto each step's start tangent and limits the result to the step. From (0, 0,
// 0) along (1, 0, 0) with length 2, a query at (1, 1, 0) gives along 1, and one at (3, 1, 0) gives
// the next sample and along 2. Returns -1 with the outputs untouched when there are fewer than two
// samples.
int32_t PATH::FindNearestStep(const VECTOR3& query, float& along, VECTOR3& point) const
{
  int32_t best = -1;
  float bestSquared = std::numeric_limits<float>::max();
  float bestDistance = std::numeric_limits<float>::max();
  // Without matching bounds every step is visited, which is slower but gives the same answer.
  const bool bounded = m_BoundedSampleCount == m_SampleCount;
  const int32_t steps = m_SampleCount - 1;
  for (int32_t first = 0; first < steps; first += STEPS_PER_BOUND)
  {
    if (bounded)
    {
      const STEP_BOUNDS& bounds = m_StepBounds[first / STEPS_PER_BOUND];
      // Every candidate of the run is at least this far away; a tie must
      // still be visited, as the earlier step keeps it.
      const float reach = PointDistance(query, bounds.m_Centre) - bounds.m_Radius;
      if (reach > bestDistance)
        continue;
    }
    const int32_t end = std::min(first + STEPS_PER_BOUND, steps);
    for (int32_t i = first; i < end; ++i)
    {
      const VECTOR3& a = m_SamplePositions[i];
      const VECTOR3& u = m_SampleTangents[i];
      const float length = m_SampleDistances[i + 1] - m_SampleDistances[i];
      float t = DotProduct(query - a, u);
      VECTOR3 candidate;
      if (t < 0.0f)
      {
        candidate = a;
        t = 0.0f;
      }
      else if (t > length)
      {
        candidate = m_SamplePositions[i + 1];
        t = length;
      }
      else
        candidate = a + u * t;
      const float squared = query.DistanceSquared(candidate);
      // The strict comparison keeps the earliest step on a tie.
      if (squared < bestSquared)
      {
        bestSquared = squared;
        // The sphere test needs a true length, so the root is taken, but only when the best answer
        // improves.
        bestDistance = std::sqrt(squared);
        best = i;
        along = t;
        point = candidate;
      }
    }
  }
  return best;
}

// The direction is the tangent at the start of the nearest step, not one blended along it. Without
// samples the point and direction stay at their defaults, and the distance is measured to that
// default point. Both output pointers may be null.
VECTOR3 PATH::GetNearestPoint(const VECTOR3& query, VECTOR3* direction, float* distance) const
{
  VECTOR3 point;
  VECTOR3 tangent;
  if (m_SampleCount == 1)
  {
    point = m_SamplePositions[0];
    tangent = m_SampleTangents[0];
  }
  else if (m_SampleCount > 1)
  {
    float along = 0.0f;
    const int32_t step = FindNearestStep(query, along, point);
    if (step >= 0)
      tangent = m_SampleTangents[step];
  }
  if (direction)
    *direction = tangent;
  if (distance)
    *distance = PointDistance(query, point);
  return point;
}

float PATH::GetDistanceOfNearestPoint(const VECTOR3& query) const
{
  if (m_SampleCount < 2)
    return 0.0f;
  float along = 0.0f;
  VECTOR3 point;
  const int32_t step = FindNearestStep(query, along, point);
  // The offset is limited to the step's length, so the result never passes the next sample: a step
  // starting at 4 with an offset of 0.5 gives 4.5.
  return step >= 0 ? m_SampleDistances[step] + along : 0.0f;
}

bool PATH::Save(OBJECT_WRITER& writer) const
{
  bool ok = writer.BeginObject("PATH");
  // The call stands before "&& ok" so that every write is still made after one has failed, and the
  // object is closed in any case.
  ok = writer.WriteBool("FlattenRotY", m_FlattenRotY) && ok;
  ok = writer.WriteInt("NumPoints", m_ControlPointCount) && ok;
  if (m_ControlPointCount > 0)
    ok = writer.WriteCompressedBase64("Points", m_ControlPoints.data(), size_t(m_ControlPointCount) * 12) && ok;
  ok = WriteFloatList(writer, "DistList", m_DistList) && ok;
  ok = WriteFloatList(writer, "SpeedList", m_SpeedList) && ok;
  ok = WriteFloatList(writer, "CycleTimeList", m_CycleTimeList) && ok;
  ok = writer.EndObject() && ok;
  return ok && !writer.HasFailed();
}

bool PATH::Load(const char* text)
{
  static_assert(sizeof(VECTOR3) == 12, "control points are stored as three floats");
  if (!text)
    return false;
  const std::string body = ExtractObject(text, "PATH");
  if (body.empty())
    return false;
  bool flatten = true;
  ReadBoolAttribute(body.c_str(), "FlattenRotY", true, &flatten);
  int32_t count = 0;
  ReadIntAttribute(body.c_str(), "NumPoints", 0, &count);
  // The limit is tested before the count is used to allocate memory.
  if (count <= 0 || count > PATH_MAX_LOADED_POINTS)
    return false;

  // Everything is read and checked before the path changes.
  std::vector<uint8_t> bytes;
  bool present;
  // More data than NumPoints asks for is accepted and the rest ignored; less is refused.
  if (!ReadCompressedFloats(body.c_str(), "Points", 12, &bytes, &present) || !present ||
      bytes.size() / 12 < size_t(count))
    return false;
  std::vector<VECTOR3> points(static_cast<size_t>(count));
  std::memcpy(points.data(), bytes.data(), size_t(count) * 12);
  if (!std::all_of(points.begin(), points.end(), [](const VECTOR3& p) { return IsFinite(p); }))
    return false;
  std::vector<float> dist, speed, cycle;
  if (!ReadFloatList(body.c_str(), "DistList", &dist) || !ReadFloatList(body.c_str(), "SpeedList", &speed) ||
      !ReadFloatList(body.c_str(), "CycleTimeList", &cycle))
    return false;

  // Flattening has to be set before Build, which reads it. The axis mask and bank factor are not
  // loaded, so those already on this path shape the new samples.
  m_FlattenRotY = flatten;
  SetControlPoints(points.data(), count, 0);
  Build(PATH_SAMPLES_PER_SEGMENT, PATH_SPLINE_BEZIER, false, false);
  // A list that was absent from the text is empty here, so it replaces what the path held before.
  m_DistList = std::move(dist);
  m_SpeedList = std::move(speed);
  m_CycleTimeList = std::move(cycle);
  return true;
}

// Builds Bezier control points through the waypoints: waypoint i lands at c[3i] with a handle on
// either side, so 3 waypoints give 7 points. Both directions must have unit length, as they are
// used in dot products for angles and scaled to handle length. On bad input it returns false
// before anything is written.
bool MakePathControlPoints(const VECTOR3* points, int32_t count, const VECTOR3& startDirection,
                           const VECTOR3* endDirection, std::vector<VECTOR3>& c, VECTOR3* usedStartDirection,
                           uint8_t* startDirectionIgnored, uint8_t* endDirectionIgnored)
{
  if (!points || count < 2 || !IsFinite(startDirection) || (endDirection && !IsFinite(*endDirection)))
    return false;
  for (int32_t i = 0; i < count; ++i)
  {
    if (!IsFinite(points[i]))
      return false;
  }
  const ANIMATION_SETTINGS& settings = GetAnimationSettings();
  const int32_t n = count;
  c.assign(size_t(3 * n - 2), VECTOR3());
  for (int32_t i = 0; i < n; ++i)
    c[3 * i] = points[i];
  const VECTOR3& last = points[n - 1];
  if (n == 2)
    c[2] = last + Normalised(points[0] - last) * HandleLength(PointDistance(points[0], last));
  else
  {
    for (int32_t i = 1; i <= n - 2; ++i)
    {
      // Both handles lie on one line parallel to the neighbours' connection, so the heading does
      // not jump at the waypoint. With neighbours at (0, 0, 0) and (4, 0, 0), e is (-1, 0, 0): the
      // incoming handle sits towards -x, the outgoing one towards +x.
      const VECTOR3 e = Normalised(points[i - 1] - points[i + 1]);
      c[3 * i - 1] = points[i] + e * HandleLength(PointDistance(points[i], points[i - 1]));
      c[3 * i + 1] = points[i] - e * HandleLength(PointDistance(points[i + 1], points[i]));
    }
    // Index 3n - 5 is the outgoing handle of the waypoint before last, so the loop above must have
    // run. Levelling the final handle afterwards makes the path arrive without climbing or
    // sinking.
    const VECTOR3 g = c[3 * n - 5] - last;
    c[3 * n - 4] = last + Normalised(g) * HandleLength(g.Length());
    c[3 * n - 4].y = last.y;
  }

  uint8_t endIgnored = 0;
  if (endDirection)
  {
    const VECTOR3 a = Normalised(c[3 * n - 3] - c[3 * n - 4]);
    // Rounding can push the dot product slightly past 1, where acos gives NaN; the clamp prevents
    // that.
    const float angle = std::acos(std::clamp(DotProduct(a, *endDirection), -1.0f, 1.0f));
    // A wanted arrival direction within m_PathAngle (0.349066 radians, about 20 degrees) of the
    // natural one bends the last handle. A larger difference keeps the handle from above and
    // reports the direction as ignored.
    if (angle < settings.m_PathAngle)
      c[3 * n - 4] = last - *endDirection * HandleLength(PointDistance(points[n - 2], last));
    else
      endIgnored = 1;
  }

  const VECTOR3 s = Normalised(points[1] - points[0]);
  const float startHandle = HandleLength(PointDistance(points[1], points[0]));
  const float startAngle = std::acos(std::clamp(DotProduct(s, startDirection), -1.0f, 1.0f));
  uint8_t startIgnored = 0;
  // A start direction at right angles to the first chord has dot product 0 and an angle of about
  // 1.57, well over the dead zone, so the handle follows the chord and the direction is reported
  // as ignored.
  if (startAngle < settings.m_TurnDeadZone)
    c[1] = points[0] + startDirection * startHandle;
  else
  {
    c[1] = points[0] + s * startHandle;
    startIgnored = 1;
  }

  if (usedStartDirection)
    *usedStartDirection = s;
  if (startDirectionIgnored)
    *startDirectionIgnored = startIgnored;
  if (endDirectionIgnored)
    *endDirectionIgnored = endIgnored;
  return true;
}

std::unique_ptr<PATH> BuildPathFromPoints(const VECTOR3* points, int32_t count, const VECTOR3& startDirection,
                                          const VECTOR3* endDirection, VECTOR3* usedStartDirection,
                                          uint8_t* startDirectionIgnored, uint8_t* endDirectionIgnored,
                                          int32_t samplesPerSegment)
{
  std::vector<VECTOR3> c;
  if (!MakePathControlPoints(points, count, startDirection, endDirection, c, usedStartDirection,
                             startDirectionIgnored, endDirectionIgnored))
    return nullptr;
  auto path = std::make_unique<PATH>();
  path->SetControlPoints(c.data(), int32_t(c.size()), 0);
  // Has to be set before Build, which flattens the tangents while sampling.
  path->m_FlattenRotY = true;
  path->Build(samplesPerSegment, PATH_SPLINE_BEZIER, false, false);
  return path;
}

float BezierBasis(int i, float t)
{
  // The four weights add up to 1 for every t; at 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  const float u = 1.0f - t;
  switch (i)
  {
  case 0: return u * u * u;
  case 1: return 3.0f * t * u * u;
  case 2: return 3.0f * t * t * u;
  case 3: return t * t * t;
  default: return 0.0f;
  }
}

float BezierBasisDerivative(int i, float t)
{
  switch (i)
  {
  case 0: return 6.0f * t - 3.0f * t * t - 3.0f;
  case 1: return 9.0f * t * t - 12.0f * t + 3.0f;
  case 2: return 6.0f * t - 9.0f * t * t;
  case 3: return 3.0f * t * t;
  default: return 0.0f;
  }
}

float BezierBasisSecondDerivative(int i, float t)
{
  switch (i)
  {
  case 0: return 6.0f - 6.0f * t;
  case 1: return 18.0f * t - 12.0f;
  case 2: return 6.0f - 18.0f * t;
  case 3: return 6.0f * t;
  default: return 0.0f;
  }
}

float BezierBasisIntegral(int i, float t)
{
  // The integral of BezierBasis from 0 to t. Each of the four reaches 0.25 at t = 1, so over a
  // whole segment the control points count equally.
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float t4 = t3 * t;
  switch (i)
  {
  case 0: return t - 1.5f * t2 + t3 - 0.25f * t4;
  case 1: return 1.5f * t2 - 2.0f * t3 + 0.75f * t4;
  case 2: return t3 - 0.75f * t4;
  case 3: return 0.25f * t4;
  default: return 0.0f;
  }
}

float BSplineBasis(int i, float t)
{
  // At t = 0 the weights are 1/6, 4/6, 1/6 and 0, so the curve passes near its control points and
  // generally not through them.
  const float t2 = t * t;
  const float t3 = t2 * t;
  switch (i)
  {
  case -2: return (1.0f - 3.0f * t + 3.0f * t2 - t3) / 6.0f;
  case -1: return (3.0f * t3 - 6.0f * t2 + 4.0f) / 6.0f;
  case 0: return (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) / 6.0f;
  case 1: return t3 / 6.0f;
  default: return 0.0f;
  }
}

float CatmullRomBasis(int i, float t)
{
  // At t = 0 only the second weight is 1 and at t = 1 only the third, so a segment runs from its
  // second point to its third and the outer two merely shape it.
  const float t2 = t * t;
  const float t3 = t2 * t;
  switch (i)
  {
  case -2: return 0.5f * (-t + 2.0f * t2 - t3);
  case -1: return 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  case 0: return 0.5f * (t + 4.0f * t2 - 3.0f * t3);
  case 1: return 0.5f * (t3 - t2);
  default: return 0.0f;
  }
}

float Clamp(float value, float low, float high)
{
  // A NaN fails both comparisons and is returned unchanged.
  if (value < low)
    return low;
  if (value > high)
    return high;
  return value;
}

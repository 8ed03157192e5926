#pragma once
// Smooth 3D paths that characters and vehicles move along: a spline given by
// control points, sampled once into a dense polyline carrying a position, an
// orientation frame (x side, y up, z forward), a running distance, a unit
// tangent and a second-derivative vector per sample. Queries work on the
// samples only. Also the cubic basis functions the splines are made of.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/quaternion.h"
#include "core/serialisable.h"
#include "core/vector3.h"

class OBJECT_WRITER;

// Spline kinds for PATH::Build.
enum PATH_SPLINE_KIND : int32_t
{
  PATH_SPLINE_BEZIER = 0,     // point, out-handle, in-handle, point, ...
  PATH_SPLINE_BSPLINE = 1,    // uniform cubic B-spline over consecutive points
  PATH_SPLINE_CATMULL_ROM = 2 // Catmull-Rom through consecutive points
};

// Samples per segment of paths built from way-points or loaded from text.
constexpr int32_t PATH_SAMPLES_PER_SEGMENT = 40;
// Samples per segment of paths made from path point sets.
constexpr int32_t PATH_POINT_SET_SAMPLES_PER_SEGMENT = 10;
// A handle is this fraction of its neighbouring chord, never longer than the cap.
constexpr float PATH_HANDLE_FACTOR = 0.3f;
constexpr float PATH_HANDLE_CAP = 1.0f;
// Loaded paths are hand-placed: more control points than this is a damaged file.
constexpr int32_t PATH_MAX_LOADED_POINTS = 16384;

class PATH : public SERIALISABLE
{
public:
  PATH();
  // Copies control points, samples and settings; the owner's float lists start empty.
  PATH(const PATH& other);
  PATH& operator=(const PATH&) = delete;
  ~PATH() override;

  // Counts, kind, search index, flags and axis mask back to their defaults.
  void Reset();

  // Copies `count` control points and stores the kind; the search index restarts.
  void SetControlPoints(const VECTOR3* points, int32_t count, int32_t kind);
  // Samples the curve. `reverse` walks the control points from the last;
  // `backwards` turns every tangent round so the frames face the other way.
  // Fewer points than one whole segment leave a single sample at point 0.
  void Build(int32_t samplesPerSegment, int32_t splineKind, bool reverse, bool backwards);

  VECTOR3 GetPointAtDistance(float distance);
  void GetFrameAtDistance(float distance, VECTOR3& position, QUATERNION& orientation, VECTOR3& curvature);
  // Searches from the index the last query found.
  QUATERNION GetOrientationAtDistance(float distance);
  VECTOR3 GetEndPoint() const;
  VECTOR3 GetEndDirection() const;

  // The nearest point of the sampled path; `direction` receives the tangent of
  // the step it lies on and `distance` its distance from the query (either may
  // be null).
  VECTOR3 GetNearestPoint(const VECTOR3& query, VECTOR3* direction, float* distance) const;
  // The distance along the path of the nearest point.
  float GetDistanceOfNearestPoint(const VECTOR3& query) const;

  // The "PATH" element. Load leaves the path as it was when it fails.
  bool Save(OBJECT_WRITER& writer) const;
  bool Load(const char* text);
  bool Write(OBJECT_WRITER& writer) override { return Save(writer); }
  bool Read(const char* text) override { return Load(text); }

  float GetLength() const { return m_SampleCount > 0 ? m_SampleDistances[m_SampleCount - 1] : 0.0f; }

  // Kept for the path's owner; stored with the path, not used by it.
  std::vector<float> m_DistList;
  std::vector<float> m_SpeedList;
  std::vector<float> m_CycleTimeList;

  int32_t m_Kind = 1;
  std::vector<VECTOR3> m_ControlPoints;
  int32_t m_ControlPointCount = 0;

  std::vector<VECTOR3> m_SamplePositions;
  std::vector<QUATERNION> m_SampleOrientations;
  std::vector<float> m_SampleDistances;
  std::vector<VECTOR3> m_SampleCurvatures;
  std::vector<VECTOR3> m_SampleTangents;
  int32_t m_SampleCount = 0;
  int32_t m_SearchIndex = 0;

  // 0 switches a coordinate (x, y, z) off: it is sampled as 0.
  float m_AxisMask[3] = {1.0f, 1.0f, 1.0f};
  // Above 0, banks the frames by the curvature's x times this (radians).
  float m_BankFactor = 0.0f;
  // Tangents are made horizontal before the frames are built.
  bool m_FlattenRotY = false;

private:
  // The first index whose distance reaches the wanted one (count - 1 when none).
  int32_t FindSampleIndex(float distance) const;
  // Where `distance` falls among the samples (at least one): the sample to
  // take whole (an end, or a step of no length), or -1 with the step
  // [i - 1, i] and the fraction f along it. The search hint follows.
  int32_t LocateDistance(float distance, int32_t& i, float& f);
  void SetSingleSample(const VECTOR3& point, bool backwards);
  // The step holding the point nearest the query (-1 when none), how far
  // along the step it lies, and the point itself.
  int32_t FindNearestStep(const VECTOR3& query, float& along, VECTOR3& point) const;
  void BuildStepBounds();

  // A sphere around a run of consecutive steps and every candidate point of
  // those steps: a nearest-point query skips runs that cannot beat its best.
  struct STEP_BOUNDS
  {
    VECTOR3 m_Centre;
    float m_Radius = 0.0f;
  };
  static constexpr int32_t STEPS_PER_BOUND = 16;
  std::vector<STEP_BOUNDS> m_StepBounds;
  // The sample count the spheres were made for; samples changed without a
  // build are searched one step at a time.
  int32_t m_BoundedSampleCount = -1;
};

// A path through way-points with tangent handles; none with fewer than two
// points or a non-finite one. The start direction is required; a start
// direction too far from the first chord is ignored (flag 1) as is an end
// direction too far from the last handle. `endDirection`, `usedStartDirection`
// and the flags may be null.
// The Bezier control points (point, out-handle, in-handle, point, ...) that
// BuildPathFromPoints samples, with the same checks and reports; for callers
// that want the points and not the curve.
bool MakePathControlPoints(const VECTOR3* points, int32_t count, const VECTOR3& startDirection,
                           const VECTOR3* endDirection, std::vector<VECTOR3>& controlPoints,
                           VECTOR3* usedStartDirection, uint8_t* startDirectionIgnored, uint8_t* endDirectionIgnored);
std::unique_ptr<PATH> BuildPathFromPoints(const VECTOR3* points, int32_t count, const VECTOR3& startDirection,
                                          const VECTOR3* endDirection, VECTOR3* usedStartDirection,
                                          uint8_t* startDirectionIgnored, uint8_t* endDirectionIgnored,
                                          int32_t samplesPerSegment);

// Cubic basis functions, t in 0..1: Bezier for i = 0..3, B-spline and
// Catmull-Rom for i = -2..1; 0 for any other index.
float BezierBasis(int i, float t);
float BezierBasisDerivative(int i, float t);
float BezierBasisSecondDerivative(int i, float t);
// From 0 to t.
float BezierBasisIntegral(int i, float t);
float BSplineBasis(int i, float t);
float CatmullRomBasis(int i, float t);

// The value limited to [low, high].
float Clamp(float value, float low, float high);

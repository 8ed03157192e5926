// The hair controller: loading a hair object under the head and moving its
// vertices as particles every frame.
#include "objects/hairstyle_controller.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <strings.h>
#include <unordered_set>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/property.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game_entity.h"
#include "game/palette_entry.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"

// Vectors are copied as their three floats.
static_assert(sizeof(VECTOR3) == 3 * sizeof(float));

namespace
{
// Drawn alpha-blended (source alpha over inverse source alpha) in the later,
// sorted pass.
constexpr uint32_t HAIR_MESH_FLAGS = 0x1004;
// Alpha-tested and drawn from both sides.
constexpr int32_t HAIR_SUBSET_FLAGS = 0x14;

const VECTOR3 HAIR_NODE_POSITION(HAIR_NODE_SCALE * -1.1f, HAIR_NODE_SCALE * 0.25f, 0.0f);
const VECTOR3 GRAVITY_TARGET(0.0f, -1000.0f, 0.0f);

// A node that joins the model follows its parent, outside the model's pose.
void FollowParent(SCENE_NODE* node)
{
  if (!node)
    return;
  if (!node->HasKind(NODE_KIND_WORLD_SPACE))
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  node->m_BoneIndex = -1;
  for (SCENE_NODE* child : node->GetChildren())
    FollowParent(child);
}

// Whether removing `node` would take one of the bones the hair hangs from.
bool HoldsAny(SCENE_NODE* node, SCENE_NODE* const* bones, int count)
{
  for (int i = 0; i < count; ++i)
    if (bones[i] && (bones[i] == node || IsDescendantNode(node, bones[i])))
      return true;
  return false;
}

// The point of the capsule's segment nearest to a point, clamped to the
// ends: ClosestPointOnSegment's sums, inlined into the per-particle loop.
inline VECTOR3 NearestOnSegment(const HAIR_CAPSULE& capsule, const VECTOR3& axis, const VECTOR3& point)
{
  if (capsule.m_EndA == capsule.m_EndB)
    return capsule.m_EndA;
  const float t = DotProduct(point - capsule.m_EndA, axis) / axis.LengthSquared();
  if (t >= 1.0f)
    return capsule.m_EndB;
  if (t <= 0.0f)
    return capsule.m_EndA;
  return capsule.m_EndA * (1.0f - t) + capsule.m_EndB * t;
}

// Inlined into the per-particle loop: most particles are outside every shape.
inline void PushOutOf(VECTOR3& position, const VECTOR3& centre, float radius, float radiusSquared)
{
  const VECTOR3 offset = position - centre;
  const float distanceSquared = offset.LengthSquared();
  if (!(distanceSquared < radiusSquared))
    return;
  if (distanceSquared == 0.0f)
  {
    position = centre + VECTOR3(radius, 0.0f, 0.0f);
    return;
  }
  position = centre + offset * (radius / std::sqrt(distanceSquared));
}

// One point out of the spheres and capsules: the per-particle part of a
// pass.
inline void KeepOutOfShapes(HAIR_POINT& point, const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                            const VECTOR3 axes[3])
{
  VECTOR3 position(point.x, point.y, point.z);
  for (int s = 0; s < 2; ++s)
    PushOutOf(position, spheres[s].m_Centre, spheres[s].m_Radius, spheres[s].m_RadiusSquared);
  for (int c = 0; c < 3; ++c)
    PushOutOf(position, NearestOnSegment(capsules[c], axes[c], position), capsules[c].m_Radius,
              capsules[c].m_RadiusSquared);
  point.x = position.x;
  point.y = position.y;
  point.z = position.z;
}

// One link brought back towards its rest length, each end taking its share.
inline void RelaxLink(HAIR_POINT* points, int32_t firstIndex, int32_t secondIndex, float restLength, float firstShare,
                      float secondShare)
{
  HAIR_POINT& first = points[firstIndex];
  HAIR_POINT& second = points[secondIndex];
  const VECTOR3 d(second.x - first.x, second.y - first.y, second.z - first.z);
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
    return;
  const float length = d.Length();
  const float k = (length - restLength) / length;
  const VECTOR3 firstMove = d * (firstShare * k);
  const VECTOR3 secondMove = d * (secondShare * k);
  first.x += firstMove.x;
  first.y += firstMove.y;
  first.z += firstMove.z;
  second.x -= secondMove.x;
  second.y -= secondMove.y;
  second.z -= secondMove.z;
}

#if defined(__SSE2__)
// The step's registers, four lanes wide (SSE) or eight (AVX). Every lane
// takes the same single-precision operations, in the same order, as the
// one-particle functions above, so the lanes come out bit for bit as they
// would one by one whatever the width; where those branch, the lanes work
// out both ways and keep the one they would take. Never a fused
// multiply-add: it rounds once where the sums round twice.
//
// The maths below is written once for both widths and always inlined, so
// that it takes the instructions of the function it lands in: the eight-wide
// step runs in a function built for AVX, chosen only where the processor
// has it, and the rest of the build still runs without.
#define HAIR_INLINE [[gnu::always_inline]] inline
#define HAIR_AVX __attribute__((target("avx")))
#define HAIR_AVX512 __attribute__((target("avx512f")))

struct LANES_4
{
  using REG = __m128;
  // A compare's lanes, all ones or all zeros.
  using MASK = __m128;
  static constexpr size_t WIDTH = 4;
  static REG Load(const float* p) { return _mm_load_ps(p); }
  static void Store(float* p, REG r) { _mm_store_ps(p, r); }
  static REG Spread(float v) { return _mm_set1_ps(v); }
  static REG Zero() { return _mm_setzero_ps(); }
  static REG Add(REG a, REG b) { return _mm_add_ps(a, b); }
  static REG Sub(REG a, REG b) { return _mm_sub_ps(a, b); }
  static REG Mul(REG a, REG b) { return _mm_mul_ps(a, b); }
  static REG Div(REG a, REG b) { return _mm_div_ps(a, b); }
  static REG Sqrt(REG a) { return _mm_sqrt_ps(a); }
  static REG Or(REG a, REG b) { return _mm_or_ps(a, b); }
  static REG Xor(REG a, REG b) { return _mm_xor_ps(a, b); }
  static REG Less(REG a, REG b) { return _mm_cmplt_ps(a, b); }
  static REG LessOrEqual(REG a, REG b) { return _mm_cmple_ps(a, b); }
  static REG Greater(REG a, REG b) { return _mm_cmpgt_ps(a, b); }
  static REG GreaterOrEqual(REG a, REG b) { return _mm_cmpge_ps(a, b); }
  static REG Equal(REG a, REG b) { return _mm_cmpeq_ps(a, b); }
  static MASK Both(MASK a, MASK b) { return _mm_and_ps(a, b); }
  static MASK Either(MASK a, MASK b) { return _mm_or_ps(a, b); }
  // `yes` where `mask` is set, `no` elsewhere.
  static REG Choose(MASK mask, REG yes, REG no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
  static bool None(REG mask) { return _mm_movemask_ps(mask) == 0; }
  static bool All(REG mask) { return _mm_movemask_ps(mask) == 15; }
  // A register of four-lane quarters, the first lowest.
  static REG Join(const __m128* quarters) { return quarters[0]; }
  // Whether no bit of any lane is set.
  static bool NoBits(REG r)
  {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(r), _mm_setzero_si128()))) == 15;
  }
};

struct LANES_8
{
  using REG = __m256;
  using MASK = __m256;
  static constexpr size_t WIDTH = 8;
  HAIR_AVX static REG Load(const float* p) { return _mm256_load_ps(p); }
  HAIR_AVX static void Store(float* p, REG r) { _mm256_store_ps(p, r); }
  HAIR_AVX static REG Spread(float v) { return _mm256_set1_ps(v); }
  HAIR_AVX static REG Zero() { return _mm256_setzero_ps(); }
  HAIR_AVX static REG Add(REG a, REG b) { return _mm256_add_ps(a, b); }
  HAIR_AVX static REG Sub(REG a, REG b) { return _mm256_sub_ps(a, b); }
  HAIR_AVX static REG Mul(REG a, REG b) { return _mm256_mul_ps(a, b); }
  HAIR_AVX static REG Div(REG a, REG b) { return _mm256_div_ps(a, b); }
  HAIR_AVX static REG Sqrt(REG a) { return _mm256_sqrt_ps(a); }
  HAIR_AVX static REG Or(REG a, REG b) { return _mm256_or_ps(a, b); }
  HAIR_AVX static REG Xor(REG a, REG b) { return _mm256_xor_ps(a, b); }
  // The predicates of the four-wide compares above.
  HAIR_AVX static REG Less(REG a, REG b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  HAIR_AVX static REG LessOrEqual(REG a, REG b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
  HAIR_AVX static REG Greater(REG a, REG b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  HAIR_AVX static REG GreaterOrEqual(REG a, REG b) { return _mm256_cmp_ps(a, b, _CMP_GE_OS); }
  HAIR_AVX static REG Equal(REG a, REG b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  // Bitwise, as LANES_4's: GCC took a blend apart lane by lane here.
  HAIR_AVX static MASK Both(MASK a, MASK b) { return _mm256_and_ps(a, b); }
  HAIR_AVX static MASK Either(MASK a, MASK b) { return _mm256_or_ps(a, b); }
  HAIR_AVX static REG Choose(MASK mask, REG yes, REG no)
  {
    return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
  }
  HAIR_AVX static REG Join(const __m128* halves)
  {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(halves[0]), halves[1], 1);
  }
  HAIR_AVX static bool None(REG mask) { return _mm256_movemask_ps(mask) == 0; }
  HAIR_AVX static bool All(REG mask) { return _mm256_movemask_ps(mask) == 255; }
  HAIR_AVX static bool NoBits(REG r)
  {
    const __m256i bits = _mm256_castps_si256(r);
    return _mm256_testz_si256(bits, bits) != 0;
  }
};

// Sixteen lanes (AVX-512), whose processors have fused multiply-adds: the
// file is built never to fuse (objects/CMakeLists.txt), so that the sums
// round as the narrower ones'.
struct LANES_16
{
  using REG = __m512;
  // A compare's lanes, a bit each.
  using MASK = __mmask16;
  static constexpr size_t WIDTH = 16;
  HAIR_AVX512 static REG Load(const float* p) { return _mm512_load_ps(p); }
  HAIR_AVX512 static void Store(float* p, REG r) { _mm512_store_ps(p, r); }
  HAIR_AVX512 static REG Spread(float v) { return _mm512_set1_ps(v); }
  HAIR_AVX512 static REG Zero() { return _mm512_setzero_ps(); }
  HAIR_AVX512 static REG Add(REG a, REG b) { return _mm512_add_ps(a, b); }
  HAIR_AVX512 static REG Sub(REG a, REG b) { return _mm512_sub_ps(a, b); }
  HAIR_AVX512 static REG Mul(REG a, REG b) { return _mm512_mul_ps(a, b); }
  HAIR_AVX512 static REG Div(REG a, REG b) { return _mm512_div_ps(a, b); }
  // Every lane; the plain form warns in GCC 12 of a lane it leaves undefined.
  HAIR_AVX512 static REG Sqrt(REG a) { return _mm512_maskz_sqrt_ps(0xffff, a); }
  HAIR_AVX512 static REG Or(REG a, REG b)
  {
    return _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
  }
  HAIR_AVX512 static REG Xor(REG a, REG b)
  {
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(a), _mm512_castps_si512(b)));
  }
  HAIR_AVX512 static MASK Less(REG a, REG b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OS); }
  HAIR_AVX512 static MASK LessOrEqual(REG a, REG b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OS); }
  HAIR_AVX512 static MASK Greater(REG a, REG b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OS); }
  HAIR_AVX512 static MASK GreaterOrEqual(REG a, REG b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OS); }
  HAIR_AVX512 static MASK Equal(REG a, REG b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
  static MASK Both(MASK a, MASK b) { return MASK(a & b); }
  static MASK Either(MASK a, MASK b) { return MASK(a | b); }
  HAIR_AVX512 static REG Choose(MASK mask, REG yes, REG no) { return _mm512_mask_blend_ps(mask, no, yes); }
  HAIR_AVX512 static REG Join(const __m128* quarters)
  {
    const __m512 low = _mm512_insertf32x4(_mm512_castps128_ps512(quarters[0]), quarters[1], 1);
    return _mm512_insertf32x4(_mm512_insertf32x4(low, quarters[2], 2), quarters[3], 3);
  }
  static bool None(MASK mask) { return mask == 0; }
  static bool All(MASK mask) { return mask == 0xffff; }
  HAIR_AVX512 static bool NoBits(REG r)
  {
    return _mm512_test_epi32_mask(_mm512_castps_si512(r), _mm512_castps_si512(r)) == 0;
  }
};

// A register of points: their x, y and z side by side, a point to a lane.
template <class L>
struct POINTS
{
  typename L::REG x, y, z;
};

template <class L>
HAIR_INLINE POINTS<L> Choose(typename L::MASK mask, const POINTS<L>& yes, const POINTS<L>& no)
{
  return {L::Choose(mask, yes.x, no.x), L::Choose(mask, yes.y, no.y), L::Choose(mask, yes.z, no.z)};
}

template <class L>
HAIR_INLINE POINTS<L> Spread(const VECTOR3& v)
{
  return {L::Spread(v.x), L::Spread(v.y), L::Spread(v.z)};
}

// x * x + y * y + z * z, summed as LengthSquared does.
template <class L>
HAIR_INLINE typename L::REG SquaredLength(typename L::REG x, typename L::REG y, typename L::REG z)
{
  return L::Add(L::Add(L::Mul(x, x), L::Mul(y, y)), L::Mul(z, z));
}

// PushOutOf in every lane, each about its own centre.
template <class L>
HAIR_INLINE void PushOutOfLanes(POINTS<L>& position, const POINTS<L>& centre, typename L::REG radius,
                                typename L::REG radiusSquared)
{
  using REG = typename L::REG;
  const REG ox = L::Sub(position.x, centre.x);
  const REG oy = L::Sub(position.y, centre.y);
  const REG oz = L::Sub(position.z, centre.z);
  const REG distanceSquared = SquaredLength<L>(ox, oy, oz);
  const typename L::MASK inside = L::Less(distanceSquared, radiusSquared);
  if (L::None(inside))
    return;
  const REG scale = L::Div(radius, L::Sqrt(distanceSquared));
  const POINTS<L> moved = {L::Add(centre.x, L::Mul(ox, scale)), L::Add(centre.y, L::Mul(oy, scale)),
                           L::Add(centre.z, L::Mul(oz, scale))};
  const REG zero = L::Zero();
  const typename L::MASK atCentre = L::Equal(distanceSquared, zero);
  // As a rule no point is at the centre.
  if (L::None(atCentre))
  {
    position = Choose<L>(inside, moved, position);
    return;
  }
  const POINTS<L> aside = {L::Add(centre.x, radius), L::Add(centre.y, zero), L::Add(centre.z, zero)};
  position = Choose<L>(inside, Choose<L>(atCentre, aside, moved), position);
}

// The head's shapes as the passes take them, spread into every lane once a
// step rather than once per register of points.
template <class L>
struct SHAPES
{
  using REG = typename L::REG;

  HAIR_INLINE SHAPES(const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3])
  {
    for (int s = 0; s < 2; ++s)
    {
      m_SphereCentres[s] = Spread<L>(spheres[s].m_Centre);
      m_SphereRadii[s] = L::Spread(spheres[s].m_Radius);
      m_SphereRadiiSquared[s] = L::Spread(spheres[s].m_RadiusSquared);
    }
    for (int c = 0; c < 3; ++c)
    {
      const HAIR_CAPSULE& capsule = capsules[c];
      const VECTOR3 axis = capsule.m_EndB - capsule.m_EndA;
      m_Points[c] = capsule.m_EndA == capsule.m_EndB;
      m_EndsA[c] = Spread<L>(capsule.m_EndA);
      m_EndsB[c] = Spread<L>(capsule.m_EndB);
      m_Axes[c] = Spread<L>(axis);
      m_AxisLengthsSquared[c] = L::Spread(axis.LengthSquared());
      m_CapsuleRadii[c] = L::Spread(capsule.m_Radius);
      m_CapsuleRadiiSquared[c] = L::Spread(capsule.m_RadiusSquared);
      // A ball about the capsule's middle, a hundredth wider than the
      // capsule and more than the rounding of any sum below: a point beyond
      // it comes out of NearestOnSegment further than the root of the
      // squared radius, which alone decides a push, and PushOutOf leaves it
      // be. Not finite, it keeps no point out.
      const float reach = (axis.Length() * 0.5f + std::sqrt(capsule.m_RadiusSquared)) * 1.01f +
                          1.0e-3f * (capsule.m_EndA.Length() + capsule.m_EndB.Length());
      m_Middles[c] = Spread<L>((capsule.m_EndA + capsule.m_EndB) * 0.5f);
      m_ReachesSquared[c] = L::Spread(reach * reach);
      // The same margins about the capsule's whole line, squared and scaled
      // by the axis's squared length as FarFromCapsule's cross product comes
      // out: a point beyond it is further still from the segment. Hair near
      // the shoulders lies as a rule within the ball but beside the line.
      const float sideReach =
          std::sqrt(capsule.m_RadiusSquared) * 1.01f + 1.0e-3f * (capsule.m_EndA.Length() + capsule.m_EndB.Length());
      m_SideReachesSquared[c] = L::Spread(sideReach * sideReach * axis.LengthSquared());
    }
  }

  POINTS<L> m_SphereCentres[2];
  REG m_SphereRadii[2];
  REG m_SphereRadiiSquared[2];
  // Capsules whose ends are one point.
  bool m_Points[3];
  POINTS<L> m_EndsA[3];
  POINTS<L> m_EndsB[3];
  POINTS<L> m_Axes[3];
  REG m_AxisLengthsSquared[3];
  REG m_CapsuleRadii[3];
  REG m_CapsuleRadiiSquared[3];
  POINTS<L> m_Middles[3];
  REG m_ReachesSquared[3];
  REG m_SideReachesSquared[3];
};

// NearestOnSegment in every lane.
template <class L>
HAIR_INLINE POINTS<L> NearestOnSegmentLanes(const SHAPES<L>& shapes, int c, const POINTS<L>& point)
{
  using REG = typename L::REG;
  const POINTS<L>& a = shapes.m_EndsA[c];
  if (shapes.m_Points[c])
    return a;
  const POINTS<L>& b = shapes.m_EndsB[c];
  const POINTS<L>& axis = shapes.m_Axes[c];
  const REG dot = L::Add(L::Add(L::Mul(L::Sub(point.x, a.x), axis.x), L::Mul(L::Sub(point.y, a.y), axis.y)),
                         L::Mul(L::Sub(point.z, a.z), axis.z));
  const REG t = L::Div(dot, shapes.m_AxisLengthsSquared[c]);
  const REG one = L::Spread(1.0f);
  const REG rest = L::Sub(one, t);
  const POINTS<L> between = {L::Add(L::Mul(a.x, rest), L::Mul(b.x, t)), L::Add(L::Mul(a.y, rest), L::Mul(b.y, t)),
                             L::Add(L::Mul(a.z, rest), L::Mul(b.z, t))};
  return Choose<L>(L::GreaterOrEqual(t, one), b, Choose<L>(L::LessOrEqual(t, L::Zero()), a, between));
}

// Whether every lane's point lies beyond the capsule's reach (SHAPES), each
// beyond the ball about its middle or beside its line, where pushing them
// out of it moves none.
template <class L>
HAIR_INLINE bool FarFromCapsule(const SHAPES<L>& shapes, int c, const POINTS<L>& point)
{
  using REG = typename L::REG;
  const POINTS<L>& middle = shapes.m_Middles[c];
  const REG distanceSquared =
      SquaredLength<L>(L::Sub(point.x, middle.x), L::Sub(point.y, middle.y), L::Sub(point.z, middle.z));
  const typename L::MASK beyondBall = L::Greater(distanceSquared, shapes.m_ReachesSquared[c]);
  if (L::All(beyondBall))
    return true;
  // Beside the line through the ends, further than the margin: further
  // still from the segment.
  const POINTS<L>& a = shapes.m_EndsA[c];
  const POINTS<L>& axis = shapes.m_Axes[c];
  const REG ax = L::Sub(point.x, a.x);
  const REG ay = L::Sub(point.y, a.y);
  const REG az = L::Sub(point.z, a.z);
  const REG cx = L::Sub(L::Mul(ay, axis.z), L::Mul(az, axis.y));
  const REG cy = L::Sub(L::Mul(az, axis.x), L::Mul(ax, axis.z));
  const REG cz = L::Sub(L::Mul(ax, axis.y), L::Mul(ay, axis.x));
  const typename L::MASK besideLine = L::Greater(SquaredLength<L>(cx, cy, cz), shapes.m_SideReachesSquared[c]);
  return L::All(L::Either(beyondBall, besideLine));
}

// KeepOutOfShapes for registers of points side by side, so that one's long
// divisions and roots overlap the others'.
template <class L, size_t N>
HAIR_INLINE void KeepLanesOutOfShapes(POINTS<L> (&points)[N], const SHAPES<L>& shapes)
{
  for (int s = 0; s < 2; ++s)
    for (POINTS<L>& p : points)
      PushOutOfLanes<L>(p, shapes.m_SphereCentres[s], shapes.m_SphereRadii[s], shapes.m_SphereRadiiSquared[s]);
  for (int c = 0; c < 3; ++c)
    for (POINTS<L>& p : points)
      // As a rule every lane is far from a capsule: its long division is
      // left out.
      if (!FarFromCapsule<L>(shapes, c, p))
        PushOutOfLanes<L>(p, NearestOnSegmentLanes<L>(shapes, c, p), shapes.m_CapsuleRadii[c],
                          shapes.m_CapsuleRadiiSquared[c]);
}

// Links side by side, each lane as RelaxLink.
template <class L>
HAIR_INLINE void RelaxLanes(POINTS<L>& first, POINTS<L>& second, const float* restLength, const float* firstShare,
                            const float* secondShare)
{
  using REG = typename L::REG;
  const REG dx = L::Sub(second.x, first.x);
  const REG dy = L::Sub(second.y, first.y);
  const REG dz = L::Sub(second.z, first.z);
  const REG zero = L::Zero();
  const REG lengthSquared = SquaredLength<L>(dx, dy, dz);
  const REG length = L::Sqrt(lengthSquared);
  const REG k = L::Div(L::Sub(length, L::Load(restLength)), length);
  const REG firstK = L::Mul(L::Load(firstShare), k);
  const REG secondK = L::Mul(L::Load(secondShare), k);
  const POINTS<L> firstMoved = {L::Add(first.x, L::Mul(dx, firstK)), L::Add(first.y, L::Mul(dy, firstK)),
                                L::Add(first.z, L::Mul(dz, firstK))};
  const POINTS<L> secondMoved = {L::Sub(second.x, L::Mul(dx, secondK)), L::Sub(second.y, L::Mul(dy, secondK)),
                                 L::Sub(second.z, L::Mul(dz, secondK))};
  // Ends that meet stay where they are; as a rule none do, and where every
  // squared length is more than zero none can.
  if (L::None(L::Equal(lengthSquared, zero)))
  {
    first = firstMoved;
    second = secondMoved;
    return;
  }
  const typename L::MASK still = L::Both(L::Both(L::Equal(dx, zero), L::Equal(dy, zero)), L::Equal(dz, zero));
  first = Choose<L>(still, first, firstMoved);
  second = Choose<L>(still, second, secondMoved);
}

using FOUR_POINTS = POINTS<LANES_4>;

// Four points as x, y and z registers; `spare` keeps their fourth lanes.
inline FOUR_POINTS LoadFour(const HAIR_POINT& p0, const HAIR_POINT& p1, const HAIR_POINT& p2, const HAIR_POINT& p3,
                            __m128& spare)
{
  __m128 r0 = _mm_load_ps(&p0.x), r1 = _mm_load_ps(&p1.x), r2 = _mm_load_ps(&p2.x), r3 = _mm_load_ps(&p3.x);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  spare = r3;
  return {r0, r1, r2};
}

inline void StoreFour(const FOUR_POINTS& points, __m128 spare, HAIR_POINT& p0, HAIR_POINT& p1, HAIR_POINT& p2,
                      HAIR_POINT& p3)
{
  __m128 r0 = points.x, r1 = points.y, r2 = points.z, r3 = spare;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_store_ps(&p0.x, r0);
  _mm_store_ps(&p1.x, r1);
  _mm_store_ps(&p2.x, r2);
  _mm_store_ps(&p3.x, r3);
}

// The eight points that `index` names.
void KeepEightOutOfShapes(HAIR_POINT* points, const int32_t* index, const SHAPES<LANES_4>& shapes)
{
  __m128 spareA, spareB;
  FOUR_POINTS fours[2] = {
      LoadFour(points[index[0]], points[index[1]], points[index[2]], points[index[3]], spareA),
      LoadFour(points[index[4]], points[index[5]], points[index[6]], points[index[7]], spareB)};
  KeepLanesOutOfShapes<LANES_4>(fours, shapes);
  StoreFour(fours[0], spareA, points[index[0]], points[index[1]], points[index[2]], points[index[3]]);
  StoreFour(fours[1], spareB, points[index[4]], points[index[5]], points[index[6]], points[index[7]]);
}

// A block of four links that touch different particles.
void RelaxFourLinks(HAIR_POINT* points, const HAIR_LINK_BLOCK& block)
{
  const int32_t* f = block.m_First;
  const int32_t* s = block.m_Second;
  __m128 firstSpare, secondSpare;
  FOUR_POINTS first = LoadFour(points[f[0]], points[f[1]], points[f[2]], points[f[3]], firstSpare);
  FOUR_POINTS second = LoadFour(points[s[0]], points[s[1]], points[s[2]], points[s[3]], secondSpare);
  RelaxLanes<LANES_4>(first, second, block.m_RestLength, block.m_FirstShare, block.m_SecondShare);
  StoreFour(first, firstSpare, points[f[0]], points[f[1]], points[f[2]], points[f[3]]);
  StoreFour(second, secondSpare, points[s[0]], points[s[1]], points[s[2]], points[s[3]]);
}

template <class L>
HAIR_INLINE POINTS<L> LoadLanes(const HAIR_LANES& lanes)
{
  return {L::Load(lanes.x), L::Load(lanes.y), L::Load(lanes.z)};
}

template <class L>
HAIR_INLINE void StoreLanes(HAIR_LANES& lanes, const POINTS<L>& points)
{
  L::Store(lanes.x, points.x);
  L::Store(lanes.y, points.y);
  L::Store(lanes.z, points.z);
}

// Every link of the strips once, in order.
template <class L>
HAIR_INLINE void RelaxLaneLinks(HAIR_LANES* lanes, const std::vector<HAIR_LANE_LINK>& links)
{
  // The last link's ends stay in registers: the next link of a strip
  // mostly shares one, and takes it without waiting on the store. The
  // second end is stored last, so it is what a place both ends name holds.
  int32_t heldFirst = -1, heldSecond = -1;
  POINTS<L> first{}, second{};
  for (const HAIR_LANE_LINK& link : links)
  {
    const POINTS<L> a = link.m_First == heldSecond  ? second
                        : link.m_First == heldFirst ? first
                                                    : LoadLanes<L>(lanes[link.m_First]);
    const POINTS<L> b = link.m_Second == heldSecond  ? second
                        : link.m_Second == heldFirst ? first
                                                     : LoadLanes<L>(lanes[link.m_Second]);
    first = a;
    second = b;
    RelaxLanes<L>(first, second, link.m_RestLength, link.m_FirstShare, link.m_SecondShare);
    StoreLanes<L>(lanes[link.m_First], first);
    StoreLanes<L>(lanes[link.m_Second], second);
    heldFirst = link.m_First;
    heldSecond = link.m_Second;
  }
}

// The free places of the strips out of the shapes, four registers at a
// time and the last few one by one.
template <class L>
HAIR_INLINE void KeepPlacesOutOfShapes(HAIR_LANES* lanes, const std::vector<int32_t>& unpinned,
                                       const SHAPES<L>& shapes)
{
  constexpr size_t RUN = 4;
  size_t k = 0;
  for (; k + RUN <= unpinned.size(); k += RUN)
  {
    POINTS<L> points[RUN];
    for (size_t i = 0; i < RUN; ++i)
      points[i] = LoadLanes<L>(lanes[unpinned[k + i]]);
    KeepLanesOutOfShapes<L>(points, shapes);
    for (size_t i = 0; i < RUN; ++i)
      StoreLanes<L>(lanes[unpinned[k + i]], points[i]);
  }
  for (; k < unpinned.size(); ++k)
  {
    POINTS<L> points[1] = {LoadLanes<L>(lanes[unpinned[k]])};
    KeepLanesOutOfShapes<L>(points, shapes);
    StoreLanes<L>(lanes[unpinned[k]], points[0]);
  }
}

// Whether a place's lanes are where they rest, to the bit.
template <class L>
HAIR_INLINE bool LanesAtRest(const HAIR_LANES& lanes, const HAIR_LANES& rest)
{
  return L::NoBits(L::Or(L::Or(L::Xor(L::Load(lanes.x), L::Load(rest.x)), L::Xor(L::Load(lanes.y), L::Load(rest.y))),
                         L::Xor(L::Load(lanes.z), L::Load(rest.z))));
}

template <class L>
HAIR_INLINE bool PinnedLanesAtRest(const HAIR_LANES* lanes, const HAIR_STRIPS& strips)
{
  for (size_t k = 0; k < strips.m_Pinned.size(); ++k)
    if (!LanesAtRest<L>(lanes[strips.m_Pinned[k]], strips.m_PinnedRest[k]))
      return false;
  return true;
}

// ReturnPinnedToRest for the strips' pinned places, all of them or (with
// `reached`) those m_PinnedOfFreeLinks names.
template <class L>
HAIR_INLINE bool ReturnPinnedLanesToRest(HAIR_LANES* lanes, const HAIR_STRIPS& strips, bool reached)
{
  bool wereAtRest = true;
  const size_t count = reached ? strips.m_PinnedOfFreeLinks.size() : strips.m_Pinned.size();
  for (size_t i = 0; i < count; ++i)
  {
    const size_t k = reached ? size_t(strips.m_PinnedOfFreeLinks[i]) : i;
    HAIR_LANES& place = lanes[strips.m_Pinned[k]];
    wereAtRest = LanesAtRest<L>(place, strips.m_PinnedRest[k]) && wereAtRest;
    place = strips.m_PinnedRest[k];
  }
  return wereAtRest;
}

// The strip in a lane of a group of strips (HAIR_STRIPS): the lanes past
// the last strip repeat it.
inline size_t StripInLane(const HAIR_STRIPS& strips, size_t group, size_t lane)
{
  return std::min(group * strips.m_Width + lane, strips.m_StripCount - 1);
}

#endif

// Every link once, in order.
void RelaxLinks(HAIR_POINT* points, const std::vector<HAIR_LINK_BLOCK>& blocks)
{
  for (const HAIR_LINK_BLOCK& block : blocks)
  {
#if defined(__SSE2__)
    if (block.m_Count == 4)
    {
      RelaxFourLinks(points, block);
      continue;
    }
#endif
    for (int32_t l = 0; l < block.m_Count; ++l)
      RelaxLink(points, block.m_First[l], block.m_Second[l], block.m_RestLength[l], block.m_FirstShare[l],
                block.m_SecondShare[l]);
  }
}

// The integration of one free particle: spring back to rest, gravity and
// the head's swing. `HEAD_SWING` holds what every particle of a step shares.
#if defined(__SSE2__)
// x, y and z of a vector in the first three lanes, 0 in the fourth.
inline __m128 LoadVector(const VECTOR3& v)
{
  double xy;
  std::memcpy(&xy, &v.x, sizeof(xy));
  return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_load_ss(&v.z));
}

inline void StoreVector(VECTOR3& v, __m128 r)
{
  const double xy = _mm_cvtsd_f64(_mm_castps_pd(r));
  std::memcpy(&v.x, &xy, sizeof(xy));
  _mm_store_ss(&v.z, _mm_movehl_ps(r, r));
}

struct HEAD_SWING
{
  HEAD_SWING(const MATRIX& motion, const VECTOR3& gravity) : m_Gravity(LoadVector(gravity))
  {
    for (int r = 0; r < 4; ++r)
      m_Rows[r] = LoadVector(VECTOR3(motion.m[r][0], motion.m[r][1], motion.m[r][2]));
  }
  __m128 m_Rows[4];
  __m128 m_Gravity;
};

// The sums of the one-particle form below with the three coordinates side
// by side: each lane takes the same operations in the same order.
inline void MoveFreeParticle(HAIR_PARTICLE& particle, const HEAD_SWING& swing)
{
  const float w = particle.m_Weight;
  const __m128 position = LoadVector(particle.m_Position);
  const __m128 force = _mm_add_ps(
      _mm_mul_ps(_mm_sub_ps(LoadVector(particle.m_RestPosition), position), _mm_set1_ps(HAIR_SPRING_FACTOR / w)),
      _mm_mul_ps(swing.m_Gravity, _mm_set1_ps(HAIR_GRAVITY_FACTOR * w)));
  // TransformPoint: x * row 0 + y * row 1 + z * row 2 + row 3.
  const VECTOR3& p = particle.m_PreviousPosition;
  const __m128 q = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), swing.m_Rows[0]),
                                                    _mm_mul_ps(_mm_set1_ps(p.y), swing.m_Rows[1])),
                                         _mm_mul_ps(_mm_set1_ps(p.z), swing.m_Rows[2])),
                              swing.m_Rows[3]);
  const __m128 reference = _mm_add_ps(q, _mm_mul_ps(_mm_sub_ps(position, q), _mm_set1_ps(HAIR_INERTIA_SHARE)));
  const __m128 moved =
      _mm_add_ps(position, _mm_mul_ps(_mm_add_ps(_mm_sub_ps(position, reference),
                                                 _mm_mul_ps(force, _mm_set1_ps(HAIR_FORCE_FACTOR))),
                                      _mm_set1_ps(HAIR_STEP_FACTOR)));
  StoreVector(particle.m_Force, force);
  StoreVector(particle.m_PreviousPosition, position);
  StoreVector(particle.m_Position, moved);
}
#else
struct HEAD_SWING
{
  HEAD_SWING(const MATRIX& motion, const VECTOR3& gravity) : m_Motion(motion), m_Gravity(gravity) {}
  const MATRIX& m_Motion;
  VECTOR3 m_Gravity;
};

inline void MoveFreeParticle(HAIR_PARTICLE& particle, const HEAD_SWING& swing)
{
  const float w = particle.m_Weight;
  particle.m_Force = (particle.m_RestPosition - particle.m_Position) * (HAIR_SPRING_FACTOR / w) +
                     swing.m_Gravity * (HAIR_GRAVITY_FACTOR * w);
  VECTOR3 q;
  TransformPoint(q, particle.m_PreviousPosition, swing.m_Motion);
  const VECTOR3 reference = q + (particle.m_Position - q) * HAIR_INERTIA_SHARE;
  particle.m_PreviousPosition = particle.m_Position;
  particle.m_Position += ((particle.m_Position - reference) + particle.m_Force * HAIR_FORCE_FACTOR) * HAIR_STEP_FACTOR;
}
#endif

// Whether a point is where a particle rests, to the bit.
inline bool IsAtRest(const HAIR_POINT& point, const HAIR_POINT& rest)
{
#if defined(__SSE2__)
  const __m128i same =
      _mm_cmpeq_epi32(_mm_castps_si128(_mm_load_ps(&point.x)), _mm_castps_si128(_mm_load_ps(&rest.x)));
  return (_mm_movemask_ps(_mm_castsi128_ps(same)) & 7) == 7;
#else
  return std::memcmp(&point, &rest, 3 * sizeof(float)) == 0;
#endif
}

// Whether every pinned particle is where it rests; `rest` holds their rests
// in the same order.
bool PinnedAtRest(const HAIR_POINT* points, const std::vector<int32_t>& pinned, const std::vector<HAIR_POINT>& rest)
{
  for (size_t k = 0; k < pinned.size(); ++k)
    if (!IsAtRest(points[pinned[k]], rest[k]))
      return false;
  return true;
}

// Every pinned particle back to rest, whatever a pass did to it; whether
// each was there already.
bool ReturnPinnedToRest(HAIR_POINT* points, const std::vector<int32_t>& pinned, const std::vector<HAIR_POINT>& rest)
{
  bool wereAtRest = true;
  for (size_t k = 0; k < pinned.size(); ++k)
  {
    HAIR_POINT& point = points[pinned[k]];
    wereAtRest = IsAtRest(point, rest[k]) && wereAtRest;
    point = rest[k];
  }
  return wereAtRest;
}

#if defined(__SSE2__)
// MoveFreeParticle's sums for one coordinate in every lane: the moved
// coordinate, and the force's in `force`. `column` holds that coordinate's
// column of the head's motion.
template <class L>
HAIR_INLINE typename L::REG MoveCoordinate(typename L::REG position, typename L::REG rest, typename L::REG down,
                                           typename L::REG spring, typename L::REG gravityScale,
                                           const POINTS<L>& previous, const typename L::REG (&column)[4],
                                           typename L::REG& force)
{
  using REG = typename L::REG;
  force = L::Add(L::Mul(L::Sub(rest, position), spring), L::Mul(down, gravityScale));
  // TransformPoint: x * row 0 + y * row 1 + z * row 2 + row 3.
  const REG q = L::Add(
      L::Add(L::Add(L::Mul(previous.x, column[0]), L::Mul(previous.y, column[1])), L::Mul(previous.z, column[2])),
      column[3]);
  const REG reference = L::Add(q, L::Mul(L::Sub(position, q), L::Spread(HAIR_INERTIA_SHARE)));
  return L::Add(position, L::Mul(L::Add(L::Sub(position, reference), L::Mul(force, L::Spread(HAIR_FORCE_FACTOR))),
                                 L::Spread(HAIR_STEP_FACTOR)));
}

// Four particles side by side, each from `particles` on by its own
// `strides` particles: one of their vectors (at `offset` bytes into each)
// as x, y and z of four lanes. A particle's vector loads with the float
// after it, which the struct always holds.
struct FOUR_PARTICLES
{
  const HAIR_PARTICLE* m_Of[4];

  void Gather(size_t offset, __m128& x, __m128& y, __m128& z) const
  {
    const auto at = [offset](const HAIR_PARTICLE* particle) {
      return _mm_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(particle) + offset));
    };
    __m128 r0 = at(m_Of[0]), r1 = at(m_Of[1]), r2 = at(m_Of[2]), r3 = at(m_Of[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    x = r0;
    y = r1;
    z = r2;
  }
};
static_assert(offsetof(HAIR_PARTICLE, m_PreviousPosition) + 4 * sizeof(float) <= sizeof(HAIR_PARTICLE));

// Four lanes of x, y and z as four points, a point to a register; the
// fourth lane of each is left undefined.
inline void TransposeFour(const HAIR_LANES& lanes, size_t first, __m128 (&points)[4])
{
  __m128 x = _mm_load_ps(lanes.x + first), y = _mm_load_ps(lanes.y + first), z = _mm_load_ps(lanes.z + first);
  __m128 w = z;
  _MM_TRANSPOSE4_PS(x, y, z, w);
  points[0] = x;
  points[1] = y;
  points[2] = z;
  points[3] = w;
}

// A point's x, y and z into a vector.
inline void StoreThree(VECTOR3& to, __m128 point)
{
  _mm_storel_pi(reinterpret_cast<__m64*>(&to.x), point);
  _mm_store_ss(&to.z, _mm_movehl_ps(point, point));
}

// The particles of a group's lanes at place 0, lane by lane; lanes past the
// last strip repeat it.
template <class L>
HAIR_INLINE void GroupParticles(const HAIR_PARTICLE* particles, const HAIR_STRIPS& strips, size_t group,
                                FOUR_PARTICLES (&quarters)[L::WIDTH / 4])
{
  for (size_t lane = 0; lane < L::WIDTH; ++lane)
    quarters[lane / 4].m_Of[lane % 4] = particles + StripInLane(strips, group, lane) * strips.m_Length;
}

// The particles' positions into the strips' lanes, and MoveFreeParticle
// for the free places' lanes: each takes its moved position, `previous`
// the one it leaves and `forces` its force.
template <class L>
HAIR_INLINE void FillAndMove(HAIR_LANES* lanes, HAIR_LANES* previous, HAIR_LANES* forces,
                             const std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips,
                             const MATRIX& motion, const VECTOR3& gravity)
{
  using REG = typename L::REG;
  constexpr size_t QUARTERS = L::WIDTH / 4;
  REG columns[3][4];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r)
      columns[c][r] = L::Spread(motion.m[r][c]);
  const POINTS<L> down = Spread<L>(gravity);
  const size_t groups = strips.m_GroupCount;
  for (size_t group = 0; group < groups; ++group)
  {
    FOUR_PARTICLES quarters[QUARTERS];
    GroupParticles<L>(particles.data(), strips, group, quarters);
    // m_Free holds the free places place by place, each place's groups in
    // order.
    size_t free = group;
    for (size_t place = 0; place < strips.m_Length; ++place)
    {
      const size_t index = place * groups + group;
      __m128 x[QUARTERS], y[QUARTERS], z[QUARTERS];
      for (size_t q = 0; q < QUARTERS; ++q)
        quarters[q].Gather(offsetof(HAIR_PARTICLE, m_Position), x[q], y[q], z[q]);
      const POINTS<L> position = {L::Join(x), L::Join(y), L::Join(z)};
      if (particles[place].m_Weight == 0.0f)
      {
        StoreLanes<L>(lanes[index], position);
      }
      else
      {
        for (size_t q = 0; q < QUARTERS; ++q)
          quarters[q].Gather(offsetof(HAIR_PARTICLE, m_PreviousPosition), x[q], y[q], z[q]);
        const POINTS<L> before = {L::Join(x), L::Join(y), L::Join(z)};
        const HAIR_FREE_LANES& lanesOfFree = strips.m_Free[free];
        free += groups;
        const POINTS<L> rest = LoadLanes<L>(lanesOfFree.m_Rest);
        const REG spring = L::Load(lanesOfFree.m_Spring);
        const REG gravityScale = L::Load(lanesOfFree.m_Gravity);
        POINTS<L> force;
        const POINTS<L> moved = {
            MoveCoordinate<L>(position.x, rest.x, down.x, spring, gravityScale, before, columns[0], force.x),
            MoveCoordinate<L>(position.y, rest.y, down.y, spring, gravityScale, before, columns[1], force.y),
            MoveCoordinate<L>(position.z, rest.z, down.z, spring, gravityScale, before, columns[2], force.z)};
        StoreLanes<L>(lanes[index], moved);
        StoreLanes<L>(previous[index], position);
        StoreLanes<L>(forces[index], force);
      }
      for (FOUR_PARTICLES& quarter : quarters)
        for (const HAIR_PARTICLE*& particle : quarter.m_Of)
          ++particle;
    }
  }
}

// The step's results back into the particles: every position, and a free
// particle's force and previous position, four lanes at a time; the pinned
// particles' positions only when not `pinnedAtRest`.
inline void EmptyLanes(std::vector<HAIR_PARTICLE>& particles, const HAIR_LANES* lanes, const HAIR_LANES* previous,
                       const HAIR_LANES* forces, const HAIR_STRIPS& strips, bool pinnedAtRest)
{
  // The previous position follows the position: the two go as 16 bytes
  // and 8.
  static_assert(offsetof(HAIR_PARTICLE, m_PreviousPosition) == offsetof(HAIR_PARTICLE, m_Position) + 12);
  const size_t groups = strips.m_GroupCount;
  for (size_t group = 0; group < groups; ++group)
    for (size_t first = 0; first < strips.m_Width; first += 4)
    {
      const size_t strip = group * strips.m_Width + first;
      if (strip >= strips.m_StripCount)
        break;
      const size_t count = std::min<size_t>(4, strips.m_StripCount - strip);
      HAIR_PARTICLE* of = &particles[strip * strips.m_Length];
      for (size_t place = 0; place < strips.m_Length; ++place, ++of)
      {
        const size_t index = place * groups + group;
        if (pinnedAtRest && of->m_Weight == 0.0f)
          continue;
        __m128 position[4];
        TransposeFour(lanes[index], first, position);
        HAIR_PARTICLE* particle = of;
        if (of->m_Weight == 0.0f)
        {
          for (size_t lane = 0; lane < count; ++lane, particle += strips.m_Length)
            StoreThree(particle->m_Position, position[lane]);
          continue;
        }
        __m128 before[4], force[4];
        TransposeFour(previous[index], first, before);
        TransposeFour(forces[index], first, force);
        for (size_t lane = 0; lane < count; ++lane, particle += strips.m_Length)
        {
          // x, y, z and the previous x; then the previous y and z.
          const __m128 zx = _mm_shuffle_ps(position[lane], before[lane], _MM_SHUFFLE(0, 0, 2, 2));
          _mm_storeu_ps(&particle->m_Position.x, _mm_shuffle_ps(position[lane], zx, _MM_SHUFFLE(2, 0, 1, 0)));
          _mm_storel_pi(reinterpret_cast<__m64*>(&particle->m_PreviousPosition.y),
                        _mm_shuffle_ps(before[lane], before[lane], _MM_SHUFFLE(3, 3, 2, 1)));
          StoreThree(particle->m_Force, force[lane]);
        }
      }
    }
}

// The step by strips (HAIRSTYLE_CONTROLLER::StepParticles), L::WIDTH
// strips to a register.
template <class L>
HAIR_INLINE void StepStrips(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips, const MATRIX& motion,
                            const VECTOR3& gravity, const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                            HAIR_WORKSPACE& workspace)
{
  const size_t size = strips.m_Length * strips.m_GroupCount;
  workspace.m_Lanes.resize(size);
  workspace.m_Previous.resize(size);
  workspace.m_Forces.resize(size);
  HAIR_LANES* data = workspace.m_Lanes.data();
  HAIR_LANES* previous = workspace.m_Previous.data();
  FillAndMove<L>(data, previous, workspace.m_Forces.data(), particles, strips, motion, gravity);
  const SHAPES<L> shapes(spheres, capsules);
  // As the step with the blocks: the links between pinned places are left
  // out while every pinned particle is found at rest, and the step starts
  // again with every link once one is not, from the lanes filled and moved
  // again (the particles are written only at the end).
  const bool pinnedAtRest = PinnedLanesAtRest<L>(data, strips);
  bool leaveOutPinnedLinks = strips.m_HasFreeLinks && pinnedAtRest;
  for (int pass = 0; pass < HAIR_PASSES; ++pass)
  {
    RelaxLaneLinks<L>(data, leaveOutPinnedLinks ? strips.m_FreeLinks : strips.m_Links);
    KeepPlacesOutOfShapes<L>(data, strips.m_Unpinned, shapes);
    // Without the links between pinned places only those the free links
    // reach can have left their rest.
    if (!ReturnPinnedLanesToRest<L>(data, strips, leaveOutPinnedLinks) && leaveOutPinnedLinks)
    {
      FillAndMove<L>(data, previous, workspace.m_Forces.data(), particles, strips, motion, gravity);
      leaveOutPinnedLinks = false;
      pass = -1;
    }
  }
  // Every pass ends with the pinned places at rest: particles found there
  // keep their bits.
  EmptyLanes(particles, data, previous, workspace.m_Forces.data(), strips, pinnedAtRest);
}

void StepStripsFourWide(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips, const MATRIX& motion,
                        const VECTOR3& gravity, const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                        HAIR_WORKSPACE& workspace)
{
  StepStrips<LANES_4>(particles, strips, motion, gravity, spheres, capsules, workspace);
}

HAIR_AVX void StepStripsEightWide(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips,
                                  const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                                  const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace)
{
  StepStrips<LANES_8>(particles, strips, motion, gravity, spheres, capsules, workspace);
}

HAIR_AVX512 void StepStripsSixteenWide(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips,
                                       const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                                       const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace)
{
  StepStrips<LANES_16>(particles, strips, motion, gravity, spheres, capsules, workspace);
}
#undef HAIR_INLINE
#undef HAIR_AVX
#undef HAIR_AVX512
#endif

void RefreshWholeTree(SCENE_NODE* node)
{
  if (g_Renderer)
    g_Renderer->UpdateTreeTransforms(node, true);
  else
    UpdateTreeWorldTransforms(node, true);
}
} // namespace

HAIRSTYLE_CONTROLLER::HAIRSTYLE_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_HAIRSTYLE) {}

HAIRSTYLE_CONTROLLER::~HAIRSTYLE_CONTROLLER()
{
  // The hair node belongs to the model and goes with it.
  if (m_HairStyleProperty)
    m_HairStyleProperty->RemoveCallback(this);
}

bool HAIRSTYLE_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  if (m_HairStyleProperty)
    m_HairStyleProperty->RemoveCallback(this);
  m_HairStyleProperty = m_Owner->GetProperties().AddDefault(HAIR_STYLE_PROPERTY, TYPED_VALUE(""), PROPERTY::HIDDEN);
  if (!m_HairStyleProperty)
    return false;
  m_HairStyleProperty->AddCallback(this);

  SCENE_NODE* model = m_Owner->GetModel();
  if (!model)
    return false;
  SCENE_NODE** bones[4] = {&m_HeadBone, &m_NeckBone, &m_LeftShoulderBone, &m_RightShoulderBone};
  const char* names[4] = {"Head", "Neck", "LShoulder", "RShoulder"};
  for (int i = 0; i < 4; ++i)
  {
    *bones[i] = FindNodeByName(model, names[i]);
    if (!*bones[i])
      return false;
  }

  // Stands in the hair's place until a hair is loaded.
  std::unique_ptr<GROUP_NODE> placeholder(new (std::nothrow) GROUP_NODE());
  if (!placeholder)
    return false;
  placeholder->m_Kind |= NODE_KIND_GROUP;
  placeholder->SetName(HAIR_NODE_NAME);
  FollowParent(placeholder.get());
  placeholder.release()->SetParent(m_HeadBone);

  LoadHairStyle();
  return true;
}

void HAIRSTYLE_CONTROLLER::DropHair()
{
  m_HairMesh = nullptr;
  m_Particles.clear();
  m_Particles.shrink_to_fit();
  m_Links.clear();
  m_Links.shrink_to_fit();
  m_LinkBlocks.clear();
  m_LinkBlocks.shrink_to_fit();
  m_FreeLinkBlocks.clear();
  m_FreeLinkBlocks.shrink_to_fit();
  m_HasFreeLinkBlocks = false;
  m_Strips = HAIR_STRIPS();
  m_HasStrips = false;
  m_Workspace = HAIR_WORKSPACE();
}

bool HAIRSTYLE_CONTROLLER::LoadHairStyle()
{
  const char* text = m_HairStyleProperty ? m_HairStyleProperty->GetValue().GetText() : nullptr;
  if (!text || !*text || !m_HeadBone || !m_Owner)
    return false;
  const std::string name = text;

  // Nothing of the old hair is simulated from here on: it may be destroyed
  // below, and a new one may have another vertex count.
  DropHair();

  // Hair names come from games: they reach the disk only through the props'
  // file source.
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_PROP) : nullptr;
  m_HairNode = source ? LoadObjectFile(name.c_str(), source, nullptr) : nullptr;
  if (!m_HairNode)
    return false;

  // The placeholder, or the hair loaded before.
  SCENE_NODE* bones[4] = {m_HeadBone, m_NeckBone, m_LeftShoulderBone, m_RightShoulderBone};
  SCENE_NODE* old = FindNodeByName(m_HeadBone, HAIR_NODE_NAME);
  if (old && !HoldsAny(old, bones, 4))
    delete old; // leaves its parent's list

  m_HairNode->SetName(HAIR_NODE_NAME);
  FollowParent(m_HairNode);
  m_HairNode->SetParent(m_HeadBone);
  m_HairNode->SetPosition(HAIR_NODE_POSITION);
  m_HairNode->SetScale(VECTOR3(HAIR_NODE_SCALE, HAIR_NODE_SCALE, HAIR_NODE_SCALE));
  m_HairNode->MarkChanged();

  // The simulation writes the vertices: the mesh must be the hair's own. A
  // plain mesh node's levels are never shared, so its mesh is its own already.
  if (!m_HairNode->HasKind(NODE_KIND_MESH) && !m_HairNode->MakeMeshUnique())
    return false;
  MESH* mesh = m_HairNode->GetMesh();
  if (!mesh)
    return false;
  SCENE_NODE* headMesh = FindNodeByName(m_Owner->GetModel(), "HeadMesh");
  if (!headMesh || !headMesh->GetMesh())
    return false;

  mesh->m_Flags |= HAIR_MESH_FLAGS;
  if (mesh->m_Subsets.GetCount() > 0 && mesh->m_Subsets[0])
    mesh->m_Subsets[0]->m_Flags = HAIR_SUBSET_FLAGS;
  if (!mesh->m_IndexBuffer && !mesh->BuildIndexBuffer())
    return false;

  const int count = mesh->GetVertexCount();
  const uint8_t* vertices = count > 0 ? mesh->LockVerticesReadOnly() : nullptr;
  if (count > 0 && !vertices)
    return false;
  std::vector<HAIR_PARTICLE> particles(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i)
  {
    HAIR_PARTICLE& particle = particles[size_t(i)];
    const VECTOR3 p = mesh->GetVertexPosition(vertices, i);
    particle.m_Position = p;
    particle.m_PreviousPosition = p;
    particle.m_RestPosition = p;
    const float distance = p.Length();
    // A vertex the file places at no finite point is held where it is.
    particle.m_Weight = IsFinite(p) && distance >= HAIR_PIN_DISTANCE ? distance : 0.0f;
  }
  if (vertices)
    mesh->UnlockVertices();

  std::vector<int32_t> pairs;
  CollectLinkPairs(*mesh, pairs);
  std::vector<HAIR_LINK> links(pairs.size() / 2);
  for (size_t l = 0; l < links.size(); ++l)
  {
    HAIR_LINK& link = links[l];
    link.m_First = pairs[2 * l];
    link.m_Second = pairs[2 * l + 1];
    const HAIR_PARTICLE& first = particles[size_t(link.m_First)];
    const HAIR_PARTICLE& second = particles[size_t(link.m_Second)];
    link.m_RestLength = (second.m_RestPosition - first.m_RestPosition).Length();
    const float sum = first.m_Weight + second.m_Weight;
    if (sum == 0.0f)
    {
      link.m_FirstShare = 0.5f;
      link.m_SecondShare = 0.5f;
    }
    else
    {
      link.m_FirstShare = first.m_Weight / sum;
      link.m_SecondShare = second.m_Weight / sum;
    }
  }
  const std::vector<HAIR_LINK> scheduled = ScheduleLinks(links, particles.size());
  m_LinkBlocks = BlockLinks(scheduled);
  m_HasFreeLinkBlocks = BlockFreeLinks(scheduled, particles, m_FreeLinkBlocks);
  m_HasStrips = BuildStrips(links, particles, m_Strips);
  m_Particles = std::move(particles);
  m_Links = std::move(links);
  m_HairMesh = mesh;
  // The new node's world matrix is the file's until the model is walked: the
  // first step must not take the difference for a swing of the head.
  RefreshWholeTree(m_Owner->GetModel());
  KeepPlace();
  // Left out of date, so that the owner's next refresh widens its bounds too.
  m_HairNode->MarkChanged();
  return true;
}

void HAIRSTYLE_CONTROLLER::CollectLinkPairs(const MESH& mesh, std::vector<int32_t>& pairs)
{
  pairs.clear();
  const int vertexCount = mesh.GetVertexCount();
  // Each unordered pair once, in the order first met.
  std::unordered_set<uint64_t> seen;
  seen.reserve(mesh.m_Faces.size() * 3);
  for (const MESH_FACE& face : mesh.m_Faces)
    for (int side = 0; side < 3; ++side)
    {
      const int a = face.m_Vertices[side];
      const int b = face.m_Vertices[(side + 1) % 3];
      if (a == b || a >= vertexCount || b >= vertexCount)
        continue;
      const uint64_t key = a < b ? (uint64_t(a) << 32) | uint64_t(b) : (uint64_t(b) << 32) | uint64_t(a);
      if (!seen.insert(key).second)
        continue;
      pairs.push_back(a);
      pairs.push_back(b);
    }
}

std::vector<HAIR_LINK> HAIRSTYLE_CONTROLLER::ScheduleLinks(const std::vector<HAIR_LINK>& links, size_t particleCount)
{
  // A link's wave is one past the last wave that moved either of its
  // particles. Links of one wave touch different particles, so their order
  // within it changes nothing; every earlier link on a particle is in an
  // earlier wave.
  std::vector<uint32_t> lastWave(particleCount, 0);
  std::vector<uint32_t> waves(links.size(), 0);
  uint32_t waveCount = 0;
  for (size_t l = 0; l < links.size(); ++l)
  {
    const HAIR_LINK& link = links[l];
    if (link.m_First < 0 || link.m_Second < 0 || size_t(link.m_First) >= particleCount ||
        size_t(link.m_Second) >= particleCount)
      continue;
    const uint32_t wave = std::max(lastWave[size_t(link.m_First)], lastWave[size_t(link.m_Second)]) + 1;
    lastWave[size_t(link.m_First)] = lastWave[size_t(link.m_Second)] = wave;
    waves[l] = wave;
    waveCount = std::max(waveCount, wave);
  }
  // A counting sort by wave keeps the given order within each; wave 0 holds
  // the links that name no particle, after every wave.
  std::vector<size_t> starts(size_t(waveCount) + 2, 0);
  for (uint32_t wave : waves)
    ++starts[wave == 0 ? waveCount + 1 : wave];
  for (size_t w = 1; w < starts.size(); ++w)
    starts[w] += starts[w - 1];
  std::vector<HAIR_LINK> ordered(links.size());
  for (size_t l = 0; l < links.size(); ++l)
  {
    const uint32_t wave = waves[l] == 0 ? waveCount + 1 : waves[l];
    ordered[starts[wave - 1]++] = links[l];
  }
  return ordered;
}

std::vector<HAIR_LINK_BLOCK> HAIRSTYLE_CONTROLLER::BlockLinks(const std::vector<HAIR_LINK>& links)
{
  std::vector<HAIR_LINK_BLOCK> blocks;
  blocks.reserve(links.size());
  size_t l = 0;
  while (l < links.size())
  {
    // Four in a row go together when their eight ends are eight particles.
    size_t count = 1;
    if (l + 4 <= links.size())
    {
      int32_t ends[8];
      for (size_t k = 0; k < 4; ++k)
      {
        ends[2 * k] = links[l + k].m_First;
        ends[2 * k + 1] = links[l + k].m_Second;
      }
      bool apart = true;
      for (int a = 0; a < 8 && apart; ++a)
        for (int b = a + 1; b < 8 && apart; ++b)
          apart = ends[a] != ends[b];
      if (apart)
        count = 4;
    }
    HAIR_LINK_BLOCK& block = blocks.emplace_back();
    block.m_Count = int32_t(count);
    for (size_t k = 0; k < count; ++k)
    {
      const HAIR_LINK& link = links[l + k];
      block.m_First[k] = link.m_First;
      block.m_Second[k] = link.m_Second;
      block.m_RestLength[k] = link.m_RestLength;
      block.m_FirstShare[k] = link.m_FirstShare;
      block.m_SecondShare[k] = link.m_SecondShare;
    }
    l += count;
  }
  return blocks;
}

bool HAIRSTYLE_CONTROLLER::BlockFreeLinks(const std::vector<HAIR_LINK>& scheduled,
                                          const std::vector<HAIR_PARTICLE>& particles,
                                          std::vector<HAIR_LINK_BLOCK>& blocks)
{
  blocks.clear();
  for (const HAIR_PARTICLE& particle : particles)
    if (particle.m_Weight == 0.0f && !IsFinite(particle.m_RestPosition))
      return false;
  std::vector<HAIR_LINK> free;
  free.reserve(scheduled.size());
  for (const HAIR_LINK& link : scheduled)
  {
    if (link.m_First < 0 || link.m_Second < 0 || size_t(link.m_First) >= particles.size() ||
        size_t(link.m_Second) >= particles.size())
      return false;
    const bool firstPinned = particles[size_t(link.m_First)].m_Weight == 0.0f;
    const bool secondPinned = particles[size_t(link.m_Second)].m_Weight == 0.0f;
    if (firstPinned && secondPinned)
    {
      // Left out only when it keeps both ends where they rest, to the bit.
      const VECTOR3& a = particles[size_t(link.m_First)].m_RestPosition;
      const VECTOR3& b = particles[size_t(link.m_Second)].m_RestPosition;
      const HAIR_POINT rest[2] = {{a.x, a.y, a.z, 0.0f}, {b.x, b.y, b.z, 0.0f}};
      HAIR_POINT relaxed[2] = {rest[0], rest[1]};
      RelaxLink(relaxed, 0, 1, link.m_RestLength, link.m_FirstShare, link.m_SecondShare);
      if (std::memcmp(rest, relaxed, sizeof(rest)) != 0)
      {
        blocks.clear();
        return false;
      }
      continue;
    }
    // A pinned end that takes no share moves by a signed zero at most, or
    // turns not-a-number; either shows at the end of the pass.
    if ((firstPinned && link.m_FirstShare != 0.0f) || (secondPinned && link.m_SecondShare != 0.0f))
      return false;
    free.push_back(link);
  }
  blocks = BlockLinks(free);
  return true;
}

void HAIRSTYLE_CONTROLLER::PushOut(VECTOR3& position, const VECTOR3& centre, float radius, float radiusSquared)
{
  PushOutOf(position, centre, radius, radiusSquared);
}

void HAIRSTYLE_CONTROLLER::StepParticles(std::vector<HAIR_PARTICLE>& particles, const std::vector<HAIR_LINK>& links,
                                         const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                                         const HAIR_CAPSULE capsules[3])
{
  HAIR_WORKSPACE workspace;
  StepParticles(particles, BlockLinks(links), motion, gravity, spheres, capsules, workspace);
}

void HAIRSTYLE_CONTROLLER::StepParticles(std::vector<HAIR_PARTICLE>& particles,
                                         const std::vector<HAIR_LINK_BLOCK>& blocks, const MATRIX& motion,
                                         const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                                         const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace,
                                         const std::vector<HAIR_LINK_BLOCK>* freeBlocks)
{
  const size_t count = particles.size();
  std::vector<HAIR_POINT>& points = workspace.m_Positions;
  std::vector<int32_t>& pinned = workspace.m_Pinned;
  std::vector<int32_t>& unpinned = workspace.m_Unpinned;
  std::vector<HAIR_POINT>& pinnedRest = workspace.m_PinnedRest;
  points.resize(count);
  pinned.clear();
  unpinned.clear();
  pinnedRest.clear();
  const HEAD_SWING swing(motion, gravity);
  for (size_t i = 0; i < count; ++i)
  {
    HAIR_PARTICLE& particle = particles[i];
    const float w = particle.m_Weight;
    if (w != 0.0f)
    {
      MoveFreeParticle(particle, swing);
      unpinned.push_back(int32_t(i));
    }
    else
    {
      pinned.push_back(int32_t(i));
      const VECTOR3& rest = particle.m_RestPosition;
      pinnedRest.push_back({rest.x, rest.y, rest.z, 0.0f});
    }
    points[i] = {particle.m_Position.x, particle.m_Position.y, particle.m_Position.z, 0.0f};
  }
#if defined(__SSE2__)
  // The last eight are made up with the last particle again, which comes
  // out the same in every lane it takes.
  while (unpinned.size() % 8 != 0)
    unpinned.push_back(unpinned.back());
#endif

  VECTOR3 axes[3];
  for (int c = 0; c < 3; ++c)
    axes[c] = capsules[c].m_EndB - capsules[c].m_EndA;
#if defined(__SSE2__)
  const SHAPES<LANES_4> shapes(spheres, capsules);
#endif
  HAIR_POINT* data = points.data();
  // The links between pinned particles move nothing while those rest: the
  // passes leave them out as long as every pinned particle is found at rest
  // at the start of the step and at the end of each pass. Once one is not,
  // the step starts again with every link from the positions integrated
  // above, which the particles still hold.
  bool leaveOutPinnedLinks = freeBlocks && PinnedAtRest(data, pinned, pinnedRest);
  for (int pass = 0; pass < HAIR_PASSES; ++pass)
  {
    RelaxLinks(data, leaveOutPinnedLinks ? *freeBlocks : blocks);
    // Only the free particles: a pinned one goes back to rest below
    // whatever the shapes would do to it.
    const int32_t* index = unpinned.data();
    const int32_t* const end = index + unpinned.size();
#if defined(__SSE2__)
    for (; end - index >= 8; index += 8)
      KeepEightOutOfShapes(data, index, shapes);
#endif
    for (; index != end; ++index)
      KeepOutOfShapes(data[*index], spheres, capsules, axes);
    if (!ReturnPinnedToRest(data, pinned, pinnedRest) && leaveOutPinnedLinks)
    {
      for (size_t i = 0; i < count; ++i)
        points[i] = {particles[i].m_Position.x, particles[i].m_Position.y, particles[i].m_Position.z, 0.0f};
      leaveOutPinnedLinks = false;
      pass = -1;
    }
  }
  for (size_t i = 0; i < count; ++i)
    particles[i].m_Position = VECTOR3(data[i].x, data[i].y, data[i].z);
}

size_t HAIRSTYLE_CONTROLLER::GetWidestLanes()
{
#if defined(__SSE2__)
  static const size_t widest = __builtin_cpu_supports("avx512f") ? 16 : __builtin_cpu_supports("avx") ? 8 : 4;
  return widest;
#else
  return 0;
#endif
}

bool HAIRSTYLE_CONTROLLER::BuildStrips(const std::vector<HAIR_LINK>& links, const std::vector<HAIR_PARTICLE>& particles,
                                       HAIR_STRIPS& strips, size_t width)
{
  strips = HAIR_STRIPS();
#if defined(__SSE2__)
  const size_t count = particles.size();
  const size_t widest = GetWidestLanes();
  if ((width != 0 && width != 4 && width != 8 && width != 16) || width > widest || widest == 0 || links.empty())
    return false;
  for (const HAIR_LINK& link : links)
    if (link.m_First < 0 || link.m_Second < 0 || size_t(link.m_First) >= count || size_t(link.m_Second) >= count)
      return false;
  // The first strip runs to the last particle that links reach from the
  // first.
  std::vector<size_t> root(count);
  std::iota(root.begin(), root.end(), size_t(0));
  const auto find = [&root](size_t i) {
    while (root[i] != i)
      i = root[i] = root[root[i]];
    return i;
  };
  for (const HAIR_LINK& link : links)
    root[find(size_t(link.m_First))] = find(size_t(link.m_Second));
  size_t length = 0;
  const size_t first = find(0);
  for (size_t i = 0; i < count; ++i)
    if (find(i) == first)
      length = i + 1;
  if (count % length != 0 || count / length < 4)
    return false;
  const size_t stripCount = count / length;
  // Each strip's links in mesh order, between the same places in every
  // strip and never from one strip to another.
  std::vector<std::vector<size_t>> byStrip(stripCount);
  for (size_t l = 0; l < links.size(); ++l)
  {
    const size_t strip = size_t(links[l].m_First) / length;
    if (size_t(links[l].m_Second) / length != strip)
      return false;
    byStrip[strip].push_back(l);
  }
  const std::vector<size_t>& pattern = byStrip[0];
  for (size_t s = 1; s < stripCount; ++s)
  {
    if (byStrip[s].size() != pattern.size())
      return false;
    const int32_t offset = int32_t(s * length);
    for (size_t t = 0; t < pattern.size(); ++t)
      if (links[byStrip[s][t]].m_First - offset != links[pattern[t]].m_First ||
          links[byStrip[s][t]].m_Second - offset != links[pattern[t]].m_Second)
        return false;
  }
  const auto pinned = [&particles](size_t i) { return particles[i].m_Weight == 0.0f; };
  for (size_t i = length; i < count; ++i)
    if (pinned(i) != pinned(i % length))
      return false;

  if (width == 0)
  {
    // Wider registers than the strips fill take longer over each place.
    width = widest;
    while (width > 4 && stripCount <= width / 2)
      width /= 2;
  }
  const size_t groups = (stripCount + width - 1) / width;
  strips.m_Width = width;
  strips.m_StripCount = stripCount;
  strips.m_Length = length;
  strips.m_GroupCount = groups;
  std::vector<HAIR_LINK_BLOCK> freeBlocks;
  strips.m_HasFreeLinks = BlockFreeLinks(links, particles, freeBlocks);
  for (size_t t = 0; t < pattern.size(); ++t)
  {
    const HAIR_LINK& base = links[pattern[t]];
    const bool betweenPinned = pinned(size_t(base.m_First)) && pinned(size_t(base.m_Second));
    for (size_t group = 0; group < groups; ++group)
    {
      HAIR_LANE_LINK side;
      side.m_First = int32_t(size_t(base.m_First) * groups + group);
      side.m_Second = int32_t(size_t(base.m_Second) * groups + group);
      for (size_t lane = 0; lane < width; ++lane)
      {
        const HAIR_LINK& link = links[byStrip[StripInLane(strips, group, lane)][t]];
        side.m_RestLength[lane] = link.m_RestLength;
        side.m_FirstShare[lane] = link.m_FirstShare;
        side.m_SecondShare[lane] = link.m_SecondShare;
      }
      strips.m_Links.push_back(side);
      if (strips.m_HasFreeLinks && !betweenPinned)
        strips.m_FreeLinks.push_back(side);
    }
  }
  for (size_t place = 0; place < length; ++place)
    for (size_t group = 0; group < groups; ++group)
    {
      const int32_t index = int32_t(place * groups + group);
      HAIR_LANES& rest = pinned(place) ? strips.m_PinnedRest.emplace_back() : strips.m_Free.emplace_back().m_Rest;
      (pinned(place) ? strips.m_Pinned : strips.m_Unpinned).push_back(index);
      for (size_t lane = 0; lane < width; ++lane)
      {
        const HAIR_PARTICLE& particle = particles[StripInLane(strips, group, lane) * length + place];
        rest.x[lane] = particle.m_RestPosition.x;
        rest.y[lane] = particle.m_RestPosition.y;
        rest.z[lane] = particle.m_RestPosition.z;
        if (!pinned(place))
        {
          strips.m_Free.back().m_Spring[lane] = HAIR_SPRING_FACTOR / particle.m_Weight;
          strips.m_Free.back().m_Gravity[lane] = HAIR_GRAVITY_FACTOR * particle.m_Weight;
        }
      }
    }
  std::vector<int32_t> pinnedOrder(length * groups, -1);
  for (size_t k = 0; k < strips.m_Pinned.size(); ++k)
    pinnedOrder[size_t(strips.m_Pinned[k])] = int32_t(k);
  std::vector<bool> reached(strips.m_Pinned.size(), false);
  for (const HAIR_LANE_LINK& link : strips.m_FreeLinks)
    for (const int32_t end : {link.m_First, link.m_Second})
      if (pinnedOrder[size_t(end)] >= 0)
        reached[size_t(pinnedOrder[size_t(end)])] = true;
  for (size_t k = 0; k < reached.size(); ++k)
    if (reached[k])
      strips.m_PinnedOfFreeLinks.push_back(int32_t(k));
  return true;
#else
  (void)links;
  (void)particles;
  (void)width;
  return false;
#endif
}

void HAIRSTYLE_CONTROLLER::StepParticles(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips,
                                         const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                                         const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace)
{
#if defined(__SSE2__)
  if (strips.m_GroupCount == 0 || particles.size() != strips.m_StripCount * strips.m_Length)
    return;
  // BuildStrips gives eight or sixteen lanes only where the processor has
  // them.
  if (strips.m_Width == 16)
    StepStripsSixteenWide(particles, strips, motion, gravity, spheres, capsules, workspace);
  else if (strips.m_Width == 8)
    StepStripsEightWide(particles, strips, motion, gravity, spheres, capsules, workspace);
  else
    StepStripsFourWide(particles, strips, motion, gravity, spheres, capsules, workspace);
#else
  (void)particles, (void)strips, (void)motion, (void)gravity, (void)spheres, (void)capsules, (void)workspace;
#endif
}

void HAIRSTYLE_CONTROLLER::SetHeadSpheres(HAIR_SPHERE spheres[2])
{
  spheres[0].m_Centre = VECTOR3(0.0f, 0.3f, 0.5f);
  spheres[1].m_Centre = VECTOR3(0.0f, 0.3f, -0.4f);
  for (int i = 0; i < 2; ++i)
  {
    spheres[i].m_Radius = 0.75f;
    spheres[i].m_RadiusSquared = 0.75f * 0.75f;
  }
}

bool HAIRSTYLE_CONTROLLER::Update(float seconds)
{
  // One step per frame, whatever the frame's length.
  (void)seconds;
  if (!m_HeadBone || !m_HairNode || !m_HairMesh)
    return true;
  const MATRIX world = m_HairNode->m_WorldMatrix;
  MATRIX inverse = world;
  inverse.InvertAffine();

  HAIR_SPHERE spheres[2];
  SetHeadSpheres(spheres);
  const struct
  {
    SCENE_NODE* a;
    SCENE_NODE* b;
    float radius;
  } shapes[3] = {{m_LeftShoulderBone, m_NeckBone, 1.3f},
                 {m_NeckBone, m_RightShoulderBone, 1.3f},
                 {m_NeckBone, m_HeadBone, 0.75f}};
  HAIR_CAPSULE capsules[3];
  for (int c = 0; c < 3; ++c)
  {
    TransformPoint(capsules[c].m_EndA, shapes[c].a->m_WorldMatrix.GetTranslation(), inverse);
    TransformPoint(capsules[c].m_EndB, shapes[c].b->m_WorldMatrix.GetTranslation(), inverse);
    capsules[c].m_Radius = shapes[c].radius;
    capsules[c].m_RadiusSquared = shapes[c].radius * shapes[c].radius;
  }

  VECTOR3 gravity;
  TransformPoint(gravity, GRAVITY_TARGET, inverse);
  gravity.Normalise();

  MATRIX motion;
  MatrixMultiply(motion, world, m_PreviousInverse);

  if (m_HasStrips)
    StepParticles(m_Particles, m_Strips, motion, gravity, spheres, capsules, m_Workspace);
  else
    StepParticles(m_Particles, m_LinkBlocks, motion, gravity, spheres, capsules, m_Workspace,
                  m_HasFreeLinkBlocks ? &m_FreeLinkBlocks : nullptr);

  if (uint8_t* vertices = m_HairMesh->LockVertices())
  {
    // Written in place, as the skinning writes its vertices: a call per
    // vertex cost more than the copy.
    const int count = std::min(int(m_Particles.size()), m_HairMesh->GetVertexCount());
    const size_t stride = size_t(m_HairMesh->m_VertexStride);
    // Straight from the particle: a copy through a local array cost a stall
    // on every vertex.
    for (int i = 0; i < count; ++i)
      std::memcpy(vertices + size_t(i) * stride, &m_Particles[size_t(i)].m_Position, sizeof(VECTOR3));
    m_HairMesh->UnlockVertices();
  }
  // This step's inverse is the next one's previous: no second inversion.
  m_PreviousInverse = inverse;
  return true;
}

void HAIRSTYLE_CONTROLLER::KeepPlace()
{
  m_PreviousInverse = m_HairNode->m_WorldMatrix;
  m_PreviousInverse.InvertAffine();
}

bool HAIRSTYLE_CONTROLLER::AddToWorld()
{
  if (!m_HairNode)
    return false;
  if (SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr)
    RefreshWholeTree(model);
  KeepPlace();
  for (HAIR_PARTICLE& particle : m_Particles)
    particle.m_PreviousPosition = particle.m_Position;
  return true;
}

int HAIRSTYLE_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (property && property == m_HairStyleProperty)
    LoadHairStyle();
  return 0;
}

int HAIRSTYLE_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property && property == m_HairStyleProperty)
    m_HairStyleProperty = nullptr;
  return 0;
}

#pragma once
// The scene compiler's light model: how much of a lighting set's light
// arrives at one point of a polygon with one normal, with shadows traced
// through the compiled polygon octree and soft edges from five taps around
// the point. The lightmap generation samples every texel through
// SampleLights.
//
// The state below is process-wide, like the rest of the compiler's: the
// polygon being lit (flagged POLY_FLAG_LIT when any light reaches it), the
// polygon that blocked the last shadow test (tested first next time, since
// neighbouring texels are mostly blocked by the same polygon), the
// half-texel tangent frame of the soft-shadow taps and the cast-shadows
// switch. One compile runs at a time, on the main thread.

#include <vector>

#include "core/pointer_array.h"
#include "core/vector3.h"

class BSP_NODE;
class POLY;
struct MATERIAL_DATA;
struct SCENE_LIGHT;

// Light types of SCENE_LIGHT::m_Type that add light.
constexpr int LIGHT_TYPE_OMNI = 1;
constexpr int LIGHT_TYPE_DIRECTIONAL = 2;
constexpr int LIGHT_TYPE_SPOT = 3;

// The lights a polygon is lit with (not owned; null entries are skipped).
using LIGHT_LIST = std::vector<const SCENE_LIGHT*>;

// ---- process-wide lighting state ----

// The polygon being lit; it gets POLY_FLAG_LIT when a light reaches it.
void SetLightingPolygon(POLY* polygon);
POLY* GetLightingPolygon();
// The shadow cache: the polygon that blocked the last test (null: none).
void SetLastBlocker(const POLY* polygon);
const POLY* GetLastBlocker();
// The soft-shadow taps: tangent and bitangent of the polygon being lit,
// each half a texel long.
void SetShadowTaps(const VECTOR3& tangent, const VECTOR3& bitangent);
void SetCastShadows(bool on);
bool GetCastShadows();
// The polygons and BSP tree of the generation under way (SmoothNormalAtPoint
// works over them); not owned.
void SetLightingScene(const POINTER_ARRAY<POLY>* polygons, const BSP_NODE* tree);
const POINTER_ARRAY<POLY>* GetLightingPolygons();
const BSP_NODE* GetLightingTree();
// Everything above back to its start: no polygon, no blocker, zero taps,
// shadows off, no scene.
void ResetLightingState();

// ---- sampling ----

// Adds to `colour` (r, g, b) the light of every light of the list at `point`
// with surface normal `normal`, weighted by the material's diffuse colour.
// With `directionSum`, the unit directions towards the lights are added to it
// weighted like the colour. True when some shadow test came out fully lit or
// fully blocked.
bool SampleLights(float colour[3], const VECTOR3& point, const VECTOR3& normal, const MATERIAL_DATA& material,
                  const LIGHT_LIST& lights, VECTOR3* directionSum = nullptr);

// 1 when the light reaches the point unblocked; otherwise 0.2 for each of the
// taps point + B, point - B, point + T, point - T and the point itself that
// the light does reach (the point itself never does): 0, 0.2 ... 0.8.
// `direction` is the unit direction from the point towards the light,
// `distance` the distance to it.
float ShadowFactor(const VECTOR3& point, const VECTOR3& lightPosition, const VECTOR3& direction, float distance);
// True when a polygon of the compiled octree lies between the point and the
// light. Polygons the point lies behind are ignored near the point (the
// first quarter metre), so that a surface does not shadow itself.
bool IsLightBlocked(const VECTOR3& point, const VECTOR3& lightPosition, const VECTOR3& direction, float distance);

// The polygon's vertex normals interpolated at a point of it: the polygon
// under the point is found through the octree and the triangle of its fan
// that holds the point weights its corners' normals. The plane normal when
// no polygon or triangle is found, or the blend is too short.
VECTOR3 InterpolateVertexNormal(const POLY& polygon, const VECTOR3& point);

// The normal of the polygon's listed plane as listed (the generation checks
// its length); without a listed plane, that of its first three corners.
VECTOR3 GetPolygonNormal(const POLY& polygon);

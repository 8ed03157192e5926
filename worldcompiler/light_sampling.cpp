#include "worldcompiler/light_sampling.h"

#include <algorithm>
#include <cmath>

#include "world/world_octree.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/tile_records.h"

namespace
{
struct LIGHTING_STATE
{
    POLY* m_Polygon = nullptr;
    const POLY* m_LastBlocker = nullptr;
    VECTOR3 m_Tangent{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Bitangent{0.0f, 0.0f, 0.0f};
    bool m_CastShadows = false;
    const POINTER_ARRAY<POLY>* m_Polygons = nullptr;
    const BSP_NODE* m_Tree = nullptr;
};
LIGHTING_STATE s_Lighting;

// How far the first shadow probe reaches, during which polygons the point
// lies behind are ignored.
constexpr float NEAR_PROBE = 0.25f;
// How far below the surface the normal lookup searches, and how far above it
// it starts: a texel lies on its plane only to rounding, and a start just
// behind it would miss the polygon under it.
constexpr float NORMAL_PROBE_DEPTH = 0.1f;
constexpr float NORMAL_PROBE_LIFT = 0.001f;
// Barycentric weights this close outside [0, 1] still count as inside, so
// that points on shared edges and corners are not lost to rounding.
constexpr float WEIGHT_SLACK = 1e-4f;
constexpr float RADIANS_TO_DEGREES = 180.0f / 3.14159265f;

// 1 - (distance / range)^2, the falloff every light type shares.
float RangeFalloff(float distance, float range)
{
    const float r = distance / range;
    return 1.0f - r * r;
}
} // namespace

void SetLightingPolygon(POLY* polygon)
{
    s_Lighting.m_Polygon = polygon;
}

POLY* GetLightingPolygon()
{
    return s_Lighting.m_Polygon;
}

void SetLastBlocker(const POLY* polygon)
{
    s_Lighting.m_LastBlocker = polygon;
}

const POLY* GetLastBlocker()
{
    return s_Lighting.m_LastBlocker;
}

void SetShadowTaps(const VECTOR3& tangent, const VECTOR3& bitangent)
{
    s_Lighting.m_Tangent = tangent;
    s_Lighting.m_Bitangent = bitangent;
}

void SetCastShadows(bool on)
{
    s_Lighting.m_CastShadows = on;
}

bool GetCastShadows()
{
    return s_Lighting.m_CastShadows;
}

void SetLightingScene(const POINTER_ARRAY<POLY>* polygons, const BSP_NODE* tree)
{
    s_Lighting.m_Polygons = polygons;
    s_Lighting.m_Tree = tree;
}

const POINTER_ARRAY<POLY>* GetLightingPolygons()
{
    return s_Lighting.m_Polygons;
}

const BSP_NODE* GetLightingTree()
{
    return s_Lighting.m_Tree;
}

void ResetLightingState()
{
    s_Lighting = LIGHTING_STATE{};
}

VECTOR3 GetPolygonNormal(const POLY& polygon)
{
    if (const PLANE* plane = GetCompilerPlane(polygon.m_PlaneIndex))
        return plane->GetNormal();
    if (polygon.GetCount() < 3)
        return VECTOR3(0.0f, 0.0f, 0.0f);
    PLANE plane;
    plane.FromPoints(polygon[0], polygon[1], polygon[2]);
    return plane.GetNormal();
}

bool SampleLights(float colour[3], const VECTOR3& point, const VECTOR3& normal, const MATERIAL_DATA& material,
                  const LIGHT_LIST& lights, VECTOR3* directionSum)
{
    bool decided = false;
    for (const SCENE_LIGHT* light : lights)
    {
        // A light without reach (or an unset one) lights nothing; it would
        // only divide by zero below.
        if (!light || !(light->m_Range > 0.0f))
            continue;
        float amount = 0.0f;
        float distance = 0.0f;
        VECTOR3 towards; // unit, from the point towards the light
        switch (light->m_Type)
        {
        case LIGHT_TYPE_OMNI:
        {
            towards = light->m_Position - point;
            distance = towards.Normalise();
            if (distance > light->m_Range)
                continue;
            const float facing = DotProduct(towards, normal);
            if (facing < 0.0f)
                continue;
            amount = RangeFalloff(distance, light->m_Range) * light->m_Multiplier * facing;
            break;
        }
        case LIGHT_TYPE_DIRECTIONAL:
        {
            distance = light->m_Planes[2].DistanceTo(point);
            // Beyond the range on either side of the light's plane the
            // falloff would turn negative and take light away.
            if (std::fabs(distance) > light->m_Range)
                continue;
            amount = RangeFalloff(distance, light->m_Range) * light->m_Multiplier;
            const float a = light->m_Planes[0].DistanceTo(point);
            const float b = light->m_Planes[1].DistanceTo(point);
            const float lateral = std::sqrt(a * a + b * b);
            if (lateral > light->m_OuterWidth)
                continue;
            if (lateral > light->m_InnerWidth)
            {
                const float edge = 1.0f - lateral / light->m_OuterWidth;
                amount *= edge * edge;
            }
            const float facing = DotProduct(light->m_Direction, normal);
            if (facing > 0.0f)
                continue;
            amount *= -facing;
            // The light shines along its direction: the shadow ray runs back
            // against it.
            towards = -light->m_Direction;
            towards.Normalise();
            break;
        }
        case LIGHT_TYPE_SPOT:
        {
            towards = light->m_Position - point;
            distance = towards.Normalise();
            if (distance > light->m_Range)
                continue;
            amount = RangeFalloff(distance, light->m_Range) * light->m_Multiplier;
            const float cosine = std::clamp(-DotProduct(towards, light->m_Direction), -1.0f, 1.0f);
            const float angle = std::acos(cosine) * RADIANS_TO_DEGREES;
            if (angle > light->m_Falloff)
                continue;
            // Between hotspot and falloff the light fades to nothing at the
            // falloff edge (the falloff is then above the hotspot).
            if (angle > light->m_Hotspot)
                amount *= (light->m_Falloff - angle) / (light->m_Falloff - light->m_Hotspot);
            const float facing = DotProduct(towards, normal);
            if (facing < 0.0f)
                continue;
            amount *= facing;
            break;
        }
        default: continue;
        }

        if (light->m_CastsShadows && s_Lighting.m_CastShadows)
        {
            const float shadow = ShadowFactor(point, light->m_Position, towards, distance);
            if (shadow == 0.0f || shadow == 1.0f)
                decided = true;
            if (shadow == 0.0f)
                continue;
            amount *= shadow;
        }

        for (int c = 0; c < 3; ++c)
            colour[c] += material.m_Diffuse[c] * light->m_Colour[c] * amount;
        if (directionSum)
            *directionSum += towards * amount;
        if (s_Lighting.m_Polygon)
            s_Lighting.m_Polygon->m_Flags |= POLY_FLAG_LIT;
    }
    return decided;
}

bool IsLightBlocked(const VECTOR3& point, const VECTOR3& lightPosition, const VECTOR3& direction, float distance)
{
    SetOctreeBackFaceCulling(true);
    if (s_Lighting.m_LastBlocker && IntersectSegmentPolygon(point, lightPosition, *s_Lighting.m_LastBlocker) >= 0.0f)
    {
        SetOctreeBackFaceCulling(false);
        return true;
    }
    VECTOR3 start = point;
    bool blocked = false;
    if (distance > NEAR_PROBE)
    {
        const VECTOR3 probeEnd = point + direction * NEAR_PROBE;
        blocked = TraceOctreeRay(point, probeEnd);
        start = probeEnd;
        SetOctreeBackFaceCulling(false);
    }
    if (!blocked)
        blocked = TraceOctreeRay(start, lightPosition);
    SetOctreeBackFaceCulling(false);
    if (blocked && GetOctreeTraceResult().m_Record)
        s_Lighting.m_LastBlocker = GetOctreeTraceResult().m_Record;
    return blocked;
}

float ShadowFactor(const VECTOR3& point, const VECTOR3& lightPosition, const VECTOR3& direction, float distance)
{
    if (!IsLightBlocked(point, lightPosition, direction, distance))
        return 1.0f;
    const VECTOR3& t = s_Lighting.m_Tangent;
    const VECTOR3& b = s_Lighting.m_Bitangent;
    const VECTOR3 taps[5] = {point + b, point - b, point + t, point - t, point};
    int open = 0;
    for (const VECTOR3& tap : taps)
        if (!IsLightBlocked(tap, lightPosition, direction, distance))
            ++open;
    return float(open) * 0.2f;
}

VECTOR3 InterpolateVertexNormal(const POLY& polygon, const VECTOR3& point)
{
    VECTOR3 planeNormal = GetPolygonNormal(polygon);
    planeNormal.Normalise();
    SetOctreeBackFaceCulling(false);
    if (!TraceOctreeRay(point + planeNormal * NORMAL_PROBE_LIFT, point - planeNormal * NORMAL_PROBE_DEPTH))
        return planeNormal;
    const POLY* hit = GetOctreeTraceResult().m_Record;
    if (!hit)
        return planeNormal;
    VECTOR3 hitNormal = GetPolygonNormal(*hit);
    hitNormal.Normalise();
    const int n = hit->GetCount();
    const bool hasNormals = hit->m_Normals.GetCount() == n;
    for (int k = 2; k < n; ++k)
    {
        const int corners[3] = {0, k - 1, k};
        float weights[3];
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i)
        {
            const VECTOR3& own = (*hit)[corners[i]];
            const VECTOR3& from = (*hit)[corners[(i + 1) % 3]];
            const VECTOR3& to = (*hit)[corners[(i + 2) % 3]];
            // The plane through the opposite edge, perpendicular to the polygon.
            VECTOR3 across;
            CrossProduct(across, hitNormal, to - from);
            const float ownDistance = DotProduct(across, own - from);
            if (ownDistance == 0.0f)
            {
                inside = false;
                break;
            }
            weights[i] = DotProduct(across, point - from) / ownDistance;
            inside = weights[i] >= -WEIGHT_SLACK && weights[i] <= 1.0f + WEIGHT_SLACK;
        }
        if (!inside)
            continue;
        // Every corner counts, the one the point sits on (weight 1) too.
        VECTOR3 blend(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 3; ++i)
            blend += (hasNormals ? hit->m_Normals[corners[i]] : hitNormal) * weights[i];
        if (blend.Normalise() < 0.1f)
            return planeNormal;
        return blend;
    }
    return planeNormal;
}

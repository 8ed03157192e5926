/*
 * Derives per-polygon data from a world's flat vertex arrays: planes, tangent frames, packed light
 * directions and lightmap extents, and tests points against triangles. A polygon index is checked
 * by IsPolygonInside before its record is used, and its corners are then read as one run from
 * m_FirstVertex. Tangent frames have to be filled before light vectors are computed, because the
 * light directions are expressed in the stored frames.
 */
#include "world/world_geometry.h"

#include <algorithm>
#include <cmath>

#include "scene/light_node.h"
#include "world/world.h"

bool IsPolygonInside(const WORLD& world, int polygon)
{
    if (polygon < 0 || polygon >= world.m_Polygons.GetCount())
        return false;
    const POLYGON_RECORD& p = world.m_Polygons[polygon];
    // Three corners are the minimum because callers read the first three without a further check.
    // The sum is made in 64 bits so that a huge first vertex cannot wrap round and pass.
    return p.m_VertexCount >= 3 && p.m_FirstVertex >= 0 &&
           int64_t(p.m_FirstVertex) + p.m_VertexCount <= world.m_Positions.GetCount();
}

PLANE GetPolygonPlane(const WORLD& world, int polygon)
{
    if (!IsPolygonInside(world, polygon))
        return PLANE();
    const POLYGON_RECORD& p = world.m_Polygons[polygon];
    if (p.m_Plane >= 0 && p.m_Plane < world.m_Planes.GetCount())
        return world.m_Planes[p.m_Plane];
    PLANE plane;
    const VECTOR3* v = &world.m_Positions[p.m_FirstVertex];
    plane.FromPoints(v[0], v[1], v[2]);
    return plane;
}

VECTOR3 GetPolygonNormal(const WORLD& world, int polygon)
{
    return GetPolygonPlane(world, polygon).GetNormal();
}

bool ComputePolygonTangents(WORLD& world, int polygon)
{
    if (!IsPolygonInside(world, polygon) || world.m_TextureCoordinates.GetCount() < world.m_Positions.GetCount() ||
        world.m_TangentFrames.GetCount() < world.m_Positions.GetCount())
        return false;
    const POLYGON_RECORD& p = world.m_Polygons[polygon];
    const int first = p.m_FirstVertex;
    const VECTOR3& P0 = world.m_Positions[first];
    const VECTOR3& P1 = world.m_Positions[first + 1];
    const VECTOR3& P2 = world.m_Positions[first + 2];
    const TEXTURE_PAIR& t0 = world.m_TextureCoordinates[first];
    const TEXTURE_PAIR& t1 = world.m_TextureCoordinates[first + 1];
    const TEXTURE_PAIR& t2 = world.m_TextureCoordinates[first + 2];
    const float du1 = t1.u - t0.u, dv1 = t1.v - t0.v;
    const float du2 = t2.u - t0.u, dv2 = t2.v - t0.v;
    // Solves e1 = T * du1 + B * dv1 and e2 = T * du2 + B * dv2 for T and B. A determinant near
    // zero means the texture triangle has no area, so T and B stay zero instead of being divided
    // by it. With (du1, dv1) = (1, 0) and (du2, dv2) = (0, 1), T is e1 and B is e2.
    const float det = du1 * dv2 - dv1 * du2;
    VECTOR3 T(0.0f, 0.0f, 0.0f), B(0.0f, 0.0f, 0.0f);
    if (std::fabs(det) > 1e-12f)
    {
        const VECTOR3 e1 = P1 - P0, e2 = P2 - P0;
        T = (e1 * dv2 - e2 * dv1) * (1.0f / det);
        B = (e2 * du1 - e1 * du2) * (1.0f / det);
    }
    T.Normalise();
    B.Normalise();
    // Mirrored texture mapping flips the frame's handedness.
    const VECTOR3 N = GetPolygonNormal(world, polygon);
    VECTOR3 tangent = T, binormal = B;
    if (DotProduct(CrossProduct(T, B), N) < 0.0f)
    {
        // Swapping and negating both reverses the cross product, so it faces N again: T = x, B = y
        // with N = -z becomes tangent -y and binormal -x.
        tangent = -B;
        binormal = -T;
    }
    for (int i = 0; i < p.m_VertexCount; ++i)
    {
        TANGENT_FRAME& frame = world.m_TangentFrames[first + i];
        frame.m_Tangent = tangent;
        frame.m_Binormal = binormal;
        frame.m_Normal = world.m_Normals.GetCount() > first + i ? world.m_Normals[first + i] : N;
    }
    return true;
}

bool ComputePolygonLightVectors(WORLD& world, int polygon)
{
    if (!IsPolygonInside(world, polygon) || world.m_TangentFrames.GetCount() < world.m_Positions.GetCount())
        return false;
    // Nothing in a running game asks for light vectors: made on first use.
    if (world.m_LightVectors.GetCount() < world.m_Positions.GetCount() &&
        !world.m_LightVectors.Resize(world.m_Positions.GetCount()))
        return false;
    const POLYGON_RECORD& p = world.m_Polygons[polygon];
    const VECTOR3 N = GetPolygonNormal(world, polygon);
    PLANE plane;
    // Passes through the polygon's own first corner, so side below is the light's height above the
    // polygon.
    plane.FromPointAndNormal(world.m_Positions[p.m_FirstVertex], N);
    for (int i = 0; i < p.m_VertexCount; ++i)
    {
        const int index = p.m_FirstVertex + i;
        const VECTOR3& V = world.m_Positions[index];
        VECTOR3 sum(0.0f, 0.0f, 0.0f);
        int counted = 0;
        for (const LIGHT_NODE* light : world.m_Lighting.m_Lights)
        {
            if (!light)
                continue;
            const VECTOR3 L(light->m_Light.Position.x, light->m_Light.Position.y, light->m_Light.Position.z);
            const float range = light->m_Light.Range;
            const float side = plane.DistanceTo(L);
            // The height never exceeds the distance to a corner, so a light dropped here for range
            // could not have reached one.
            if (side <= 0.0f || side > range)
                continue;
            VECTOR3 direction = L - V;
            const float d = direction.Normalise();
            if (d > range || range <= 0.0f)
                continue;
            const float fade = 1.0f - d / range;
            // Weighted by the cosine to the normal and the squared fade: a light straight above at
            // half its range counts 0.25.
            sum += direction * (DotProduct(direction, N) * fade * fade);
            ++counted;
        }
        const VECTOR3 direction = counted > 0 ? Normalised(sum) : N;
        const TANGENT_FRAME& frame = world.m_TangentFrames[index];
        const float c[3] = {DotProduct(direction, frame.m_Tangent), DotProduct(direction, frame.m_Binormal),
                            DotProduct(direction, frame.m_Normal)};
        uint32_t packed = 0;
        for (int k = 0; k < 3; ++k)
        {
            // Maps -1..1 to 0..255; the clamp keeps a component from spilling into its neighbour's
            // bits. Tangent goes to bits 16-23, binormal to 8-15, normal to 0-7, so components (0,
            // 0, 1) pack to 0x7F7FFF.
            const float byte = std::clamp((c[k] * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f);
            packed |= uint32_t(byte) << (16 - 8 * k);
        }
        world.m_LightVectors[index] = packed;
    }
    return true;
}

bool ComputeLightmapBlock(const WORLD& world, int polygon, LIGHTMAP_BLOCK& block)
{
    if (!IsPolygonInside(world, polygon))
        return false;
    const POLYGON_RECORD& p = world.m_Polygons[polygon];
    const VECTOR3 N = GetPolygonNormal(world, polygon);
    // A basis of the plane: the axis least aligned with the normal first.
    const float ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
    // The seed is Y unless Y is the normal's largest component, so it is never parallel to N and
    // the cross product does not vanish.
    const VECTOR3 seed = (ay >= ax && ay >= az) ? VECTOR3(0.0f, 0.0f, 1.0f) : VECTOR3(0.0f, 1.0f, 0.0f);
    block.m_AxisU = Normalised(CrossProduct(seed, N));
    block.m_AxisV = Normalised(CrossProduct(N, block.m_AxisU));
    float minU = 3.4e38f, minV = 3.4e38f, maxU = -3.4e38f, maxV = -3.4e38f;
    for (int i = 0; i < p.m_VertexCount; ++i)
    {
        const VECTOR3& V = world.m_Positions[p.m_FirstVertex + i];
        const float u = DotProduct(V, block.m_AxisU) * world.m_LightmapScale;
        const float v = DotProduct(V, block.m_AxisV) * world.m_LightmapScale;
        minU = std::min(minU, u), maxU = std::max(maxU, u);
        minV = std::min(minV, v), maxV = std::max(maxV, v);
    }
    // Widens by half a texel and rounds outward to whole texels: 0.2 to 5.1 becomes -1 to 6.
    block.m_MinU = std::floor(minU - 0.5f);
    block.m_MinV = std::floor(minV - 0.5f);
    block.m_MaxU = std::ceil(maxU + 0.5f);
    block.m_MaxV = std::ceil(maxV + 0.5f);
    const int border = 2 * std::max(world.m_LightmapBorder, 0);
    // The minimum of 4 applies to extent and border together: an extent of 7 with a border of 1
    // gives 10, and no side is below 5.
    block.m_Width = std::max(int(block.m_MaxU - block.m_MinU) + border, 4) + 1;
    block.m_Height = std::max(int(block.m_MaxV - block.m_MinV) + border, 4) + 1;
    return true;
}

bool InTriangle(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3 v0 = c - a, v1 = b - a, v2 = p - a;
    const float d00 = DotProduct(v0, v0), d01 = DotProduct(v0, v1), d02 = DotProduct(v0, v2);
    const float d11 = DotProduct(v1, v1), d12 = DotProduct(v1, v2);
    // Zero when the edges are parallel or one has no length, which would leave nothing to divide
    // by.
    const float denominator = d00 * d11 - d01 * d01;
    if (denominator == 0.0f)
        return false;
    // Weights of c and b in p - a = u * v0 + v * v1; a point off the plane is judged by its
    // projection.
    const float u = (d11 * d02 - d01 * d12) / denominator, v = (d00 * d12 - d01 * d02) / denominator;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

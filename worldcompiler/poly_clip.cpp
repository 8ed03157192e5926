/*
 * Sorts polygons against a plane and cuts them along it. PLANE_SPLIT::Run does the cutting for
 * polygons and outlines alike: one walk around the corners fills a set of arrays for each side
 * wanted, and the callers build a piece from each side that has corners. A true result with a null
 * piece means that side was empty, while false means the work failed and leaves the pieces null.
 * Classification and the snapping of crossings read the shared epsilon, but a split sorts corners
 * by the exact sign of their distance.
 */
#include "worldcompiler/poly_clip.h"

#include <climits>

#include "worldcompiler/compiler_messages.h"

namespace
{
float s_PlaneEpsilon = DEFAULT_PLANE_EPSILON;

// The compiler's allocation errors name the BSP builder as their source.
constexpr const char* SPLIT_SOURCE_NAME = "BB_BuildBSP";

// Gives a at t = 0 and b at t = 1; u going from 2 to 6 gives 3 at t = 0.25.
TEXTURE_COORDINATE Interpolate(const TEXTURE_COORDINATE& a, const TEXTURE_COORDINATE& b, float t)
{
    return {a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// The fields a piece of a polygon keeps; its corners and coordinates come
// from the walk.
std::unique_ptr<POLY> MakePolygonPiece(const POLY& polygon, const PLANE_SPLIT& split, int side)
{
    auto piece = std::make_unique<POLY>();
    piece->CopyPieceFields(polygon);
    // Corners and coordinates come from the same side of one walk, so entry i of each belongs to
    // corner i.
    if (!piece->SetPoints(split.GetPoints(side)) || !piece->m_TextureCoordinates.Assign(split.GetTextures(side)))
    {
        ReportSplitAllocationFailure(__LINE__);
        return nullptr;
    }
    // Each piece has a record of its own: two owners of one record would both
    // free it.
    if (polygon.m_Lightmap)
    {
        piece->m_Lightmap = polygon.m_Lightmap->Clone(false);
        if (!piece->m_Lightmap || !piece->m_Lightmap->m_Coordinates.Assign(split.GetLightmap(side)))
        {
            ReportSplitAllocationFailure(__LINE__);
            return nullptr;
        }
    }
    return piece;
}

// Without a record the span is empty, so its length differs from the corner count and Run carries
// no lightmap coordinates.
std::span<const TEXTURE_COORDINATE> LightmapCoordinates(const POLY& polygon)
{
    if (!polygon.m_Lightmap)
        return {};
    return polygon.m_Lightmap->m_Coordinates.GetSpan();
}
} // namespace

float GetPlaneEpsilon()
{
    return s_PlaneEpsilon;
}

void SetPlaneEpsilon(float epsilon)
{
    s_PlaneEpsilon = epsilon;
}

void ReportSplitAllocationFailure(int line)
{
    // The line is the caller's own __LINE__, while the source name is fixed.
    PrintCompilerMessage("ERROR - Couldn't alloc memory in file %s, at line %i.\n", SPLIT_SOURCE_NAME, line);
}

int ClassifyPolygonToPlane(const PLANE& plane, std::span<const VECTOR3> points)
{
    const float epsilon = s_PlaneEpsilon;
    size_t front = 0;
    size_t back = 0;
    size_t on = 0;
    for (const VECTOR3& point : points)
    {
        const float distance = plane.DistanceTo(point);
        // Both tests are strict, so a distance of exactly the epsilon counts as on the plane.
        if (distance > epsilon)
            ++front;
        else if (distance < -epsilon)
            ++back;
        else
            ++on;
    }
    const size_t n = points.size();
    // This test must come first: when all corners are on the plane, the front and back sums below
    // equal n as well.
    if (on == n)
        return POLY_SIDE_ON;
    if (front + on == n)
        return POLY_SIDE_FRONT;
    if (back + on == n)
        return POLY_SIDE_BACK;
    return POLY_SIDE_SPANNING;
}

bool PLANE_SPLIT::Run(const PLANE& plane, std::span<const VECTOR3> points,
                      std::span<const TEXTURE_COORDINATE> textures, std::span<const TEXTURE_COORDINATE> lightmap,
                      PLANE_SPLIT_MODE mode)
{
    // Reset before any return, so a reused object reports no corners after empty input or a failed
    // allocation.
    m_Counts[0] = m_Counts[1] = 0;
    const size_t n = points.size();
    if (n == 0)
        return true;
    // Keeps 2 * n, the capacity below, within the range of int.
    if (n > size_t(INT_MAX / 2))
    {
        ReportSplitAllocationFailure(__LINE__);
        return false;
    }
    // Coordinates that do not match the corners one for one are not carried.
    const bool withTextures = textures.size() == n;
    const bool withLightmap = lightmap.size() == n;
    // Each edge gives a piece at most its first corner and one crossing.
    const int capacity = int(2 * n);
    const int sides = mode == PLANE_SPLIT_MODE::CLIP ? 1 : 2;
    for (int side = 0; side < 2; ++side)
    {
        // Both sides are cleared, even the one CLIP leaves unused, so coordinates of an earlier
        // run are not taken for this one's.
        m_Textures[side].Clear();
        m_Lightmap[side].Clear();
        if (side >= sides)
            continue;
        if (!m_Points[side].Allocate(capacity) || (withTextures && !m_Textures[side].Allocate(capacity)) ||
            (withLightmap && !m_Lightmap[side].Allocate(capacity)))
        {
            ReportSplitAllocationFailure(__LINE__);
            return false;
        }
    }

    auto emit = [&](int side, const VECTOR3& point, const TEXTURE_COORDINATE* texture,
                    const TEXTURE_COORDINATE* light) {
        // The walk offers crossings to both sides in every mode; in CLIP mode those for side 1 are
        // dropped here.
        if (side >= sides || m_Counts[side] >= capacity)
            return;
        const int at = m_Counts[side]++;
        m_Points[side][at] = point;
        if (withTextures)
            m_Textures[side][at] = *texture;
        if (withLightmap)
            m_Lightmap[side][at] = *light;
    };

    const float epsilon = s_PlaneEpsilon;
    const VECTOR3 normal = plane.GetNormal();
    // Starting at the last corner handles the closing edge first. A square is walked as 3-0, 0-1,
    // 1-2, 2-3, and each corner is emitted once as the start of its edge.
    size_t previous = n - 1;
    float dp = plane.DistanceTo(points[previous]);
    for (size_t current = 0; current < n; ++current)
    {
        const float dc = plane.DistanceTo(points[current]);
        const TEXTURE_COORDINATE* previousTexture = withTextures ? &textures[previous] : nullptr;
        const TEXTURE_COORDINATE* previousLight = withLightmap ? &lightmap[previous] : nullptr;
        if (mode == PLANE_SPLIT_MODE::CLIP)
        {
            if (dp >= 0.0f)
                emit(0, points[previous], previousTexture, previousLight);
        }
        else if (dp > 0.0f)
            emit(0, points[previous], previousTexture, previousLight);
        else if (dp < 0.0f)
            emit(1, points[previous], previousTexture, previousLight);
        else
        {
            // A corner at distance zero borders both sides, so each piece needs it.
            emit(0, points[previous], previousTexture, previousLight);
            emit(1, points[previous], previousTexture, previousLight);
        }

        if ((dp < 0.0f) != (dc < 0.0f))
        {
            // The signs differ, so the divisor is not zero and t lies between 0 and 1. With dp = 3
            // and dc = -1, t is 0.75, three quarters of the way to the current corner.
            const float t = dp / (dp - dc);
            VECTOR3 crossing = points[previous] + (points[current] - points[previous]) * t;
            if (mode == PLANE_SPLIT_MODE::SNAP)
            {
                // Rounding can leave the computed point off the plane. Moving it back by e along
                // the normal brings it onto the plane, provided the normal has unit length.
                const float e = plane.DistanceTo(crossing);
                if (e >= epsilon)
                    crossing -= normal * e;
            }
            TEXTURE_COORDINATE texture;
            TEXTURE_COORDINATE light;
            if (withTextures)
                texture = Interpolate(textures[previous], textures[current], t);
            if (withLightmap)
                light = Interpolate(lightmap[previous], lightmap[current], t);
            // Both pieces receive the same computed point, so their cut edges match exactly.
            emit(0, crossing, &texture, &light);
            emit(1, crossing, &texture, &light);
        }
        previous = current;
        dp = dc;
    }
    return true;
}

bool SplitOutline(const PLANE& plane, const POLY_OUTLINE& outline, std::unique_ptr<POLY_OUTLINE>& front,
                  std::unique_ptr<POLY_OUTLINE>& back)
{
    return SplitOutlineInto(plane, outline, front, back,
                            [&outline] { return std::make_unique<POLY_OUTLINE>(outline.m_Flags); });
}

bool SplitPolygon(const PLANE& plane, const POLY& polygon, std::unique_ptr<POLY>& front, std::unique_ptr<POLY>& back)
{
    // The outputs are emptied before the polygon is read, so neither may own the input polygon.
    front.reset();
    back.reset();
    PLANE_SPLIT split;
    if (!split.Run(plane, polygon.GetPoints(), polygon.m_TextureCoordinates.GetSpan(), LightmapCoordinates(polygon),
                   PLANE_SPLIT_MODE::PLAIN))
        return false;
    // Held here until both sides are done: if the second piece fails, the first is freed and the
    // caller gets neither.
    std::unique_ptr<POLY> pieces[2];
    for (int side = 0; side < 2; ++side)
    {
        if (split.GetCount(side) == 0)
            continue;
        pieces[side] = MakePolygonPiece(polygon, split, side);
        if (!pieces[side])
            return false;
    }
    front = std::move(pieces[0]);
    back = std::move(pieces[1]);
    return true;
}

bool ClipPolygonToPlane(const PLANE& plane, const POLY& polygon, std::unique_ptr<POLY>& front)
{
    front.reset();
    PLANE_SPLIT split;
    if (!split.Run(plane, polygon.GetPoints(), polygon.m_TextureCoordinates.GetSpan(), LightmapCoordinates(polygon),
                   PLANE_SPLIT_MODE::CLIP))
        return false;
    // Success with a null front: no corner was in front of the plane or on it.
    if (split.GetCount(0) == 0)
        return true;
    front = MakePolygonPiece(polygon, split, 0);
    return front != nullptr;
}

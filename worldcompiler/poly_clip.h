#pragma once
// The side of a polygon against a plane, splitting outlines, portals and
// polygons by a plane, and clipping a polygon to a plane's front.
//
// Every piece is built in storage sized to its input (at most twice its
// corners), so inputs of any size split; when that storage cannot be had the
// operation prints its error, makes no piece and returns false. The input is
// never changed and the caller owns the pieces. The plane epsilon is
// process-wide.

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>

#include "core/plane.h"
#include "worldcompiler/poly.h"

// Distances within this of a plane count as on it.
constexpr float DEFAULT_PLANE_EPSILON = 0.0002f;
float GetPlaneEpsilon();
// The BSP build sets its own for a while and restores it.
void SetPlaneEpsilon(float epsilon);

// Results of ClassifyPolygonToPlane.
constexpr int POLY_SIDE_FRONT = 1;
constexpr int POLY_SIDE_BACK = 2;
constexpr int POLY_SIDE_ON = 3;
constexpr int POLY_SIDE_SPANNING = 4;

// On the plane when every corner is within the epsilon (also without
// corners); front (back) when every corner is in front (behind) or on it;
// spanning otherwise.
int ClassifyPolygonToPlane(const PLANE& plane, std::span<const VECTOR3> points);
inline int ClassifyPolygonToPlane(const PLANE& plane, const POLY_OUTLINE& outline)
{
    return ClassifyPolygonToPlane(plane, outline.GetPoints());
}

// How the shared walk treats corners and crossings.
enum class PLANE_SPLIT_MODE
{
    SNAP,  // both pieces; crossings at or beyond the epsilon in front are moved onto the plane
    PLAIN, // both pieces; crossings kept where they fall
    CLIP,  // the front piece only; corners on the plane stay in it
};

// One walk of an outline's edges against a plane, with the per-corner
// coordinates (texture and lightmap; either may be empty) interpolated at the
// crossings. Side 0 is the front piece, side 1 the back piece.
class PLANE_SPLIT
{
public:
    // False (with the error printed) when the scratch storage cannot be had.
    bool Run(const PLANE& plane, std::span<const VECTOR3> points, std::span<const TEXTURE_COORDINATE> textures,
             std::span<const TEXTURE_COORDINATE> lightmap, PLANE_SPLIT_MODE mode);

    int GetCount(int side) const { return m_Counts[side]; }
    std::span<const VECTOR3> GetPoints(int side) const { return {m_Points[side].GetItems(), size_t(m_Counts[side])}; }
    // Empty when the input had none.
    std::span<const TEXTURE_COORDINATE> GetTextures(int side) const
    {
        return {m_Textures[side].GetItems(), m_Textures[side].IsPresent() ? size_t(m_Counts[side]) : 0};
    }
    std::span<const TEXTURE_COORDINATE> GetLightmap(int side) const
    {
        return {m_Lightmap[side].GetItems(), m_Lightmap[side].IsPresent() ? size_t(m_Counts[side]) : 0};
    }

private:
    CORNER_ARRAY<VECTOR3> m_Points[2];
    CORNER_ARRAY<TEXTURE_COORDINATE> m_Textures[2];
    CORNER_ARRAY<TEXTURE_COORDINATE> m_Lightmap[2];
    int m_Counts[2] = {0, 0};
};

// Prints the compiler's allocation error for a failed request at `line`.
void ReportSplitAllocationFailure(int line);

// New outlines with the input's flags word and the corners of each side;
// crossings snapped onto the plane. A side with no corner gets no piece.
bool SplitOutline(const PLANE& plane, const POLY_OUTLINE& outline, std::unique_ptr<POLY_OUTLINE>& front,
                  std::unique_ptr<POLY_OUTLINE>& back);

// New polygons with the input's flags, source, cluster, output index,
// material, plane index and a copy of its lightmap record, the corners and
// the interpolated texture (and lightmap) coordinates. Neighbours and corner
// normals are not carried over.
bool SplitPolygon(const PLANE& plane, const POLY& polygon, std::unique_ptr<POLY>& front,
                  std::unique_ptr<POLY>& back);
// As SplitPolygon, keeping the front piece only.
bool ClipPolygonToPlane(const PLANE& plane, const POLY& polygon, std::unique_ptr<POLY>& front);

// A portal presents the outline (its flags word and corners) and copies the
// fields a piece keeps (neighbour leaf, index fields, both planes, twin link)
// from another portal.
template <typename PORTAL_TYPE>
concept SPLITTABLE_PORTAL = std::derived_from<PORTAL_TYPE, POLY_OUTLINE> && std::default_initializable<PORTAL_TYPE> &&
                            requires(PORTAL_TYPE& piece, const PORTAL_TYPE& from) { piece.CopySplitFields(from); };

// Splits an outline's corners by the plane (corners within the tolerance
// snapped onto it) into pieces that `makePiece` creates: null for a side
// with no corners. False when the split or a piece cannot be made.
template <typename PIECE, typename MAKE_PIECE>
bool SplitOutlineInto(const PLANE& plane, const POLY_OUTLINE& outline, std::unique_ptr<PIECE>& front,
                      std::unique_ptr<PIECE>& back, MAKE_PIECE makePiece)
{
    front.reset();
    back.reset();
    PLANE_SPLIT split;
    if (!split.Run(plane, outline.GetPoints(), {}, {}, PLANE_SPLIT_MODE::SNAP))
        return false;
    std::unique_ptr<PIECE> pieces[2];
    for (int side = 0; side < 2; ++side)
    {
        if (split.GetCount(side) == 0)
            continue;
        pieces[side] = makePiece();
        if (!pieces[side]->SetPoints(split.GetPoints(side)))
        {
            ReportSplitAllocationFailure(__LINE__);
            return false;
        }
    }
    front = std::move(pieces[0]);
    back = std::move(pieces[1]);
    return true;
}

// As SplitOutline, making portals.
template <SPLITTABLE_PORTAL PORTAL_TYPE>
bool SplitPortal(const PLANE& plane, const PORTAL_TYPE& portal, std::unique_ptr<PORTAL_TYPE>& front,
                 std::unique_ptr<PORTAL_TYPE>& back)
{
    return SplitOutlineInto(plane, portal, front, back, [&portal] {
        auto piece = std::make_unique<PORTAL_TYPE>();
        piece->m_Flags = portal.m_Flags;
        piece->CopySplitFields(portal);
        return piece;
    });
}

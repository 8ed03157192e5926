/*
 * Keeps the plane and point lists shared by one compile and does the polygon work around them:
 * copying, corner edits, triangulation, projection and bounds. A plane lookup takes the polygon's
 * corners and a candidate plane through the index; it yields the lowest matching entry or lists a
 * copy, and the resulting number is stored in the polygon. The plane array, the mark array and the
 * index describe the same entries, so they must grow and be cleared together. Running out of
 * memory comes back as false, null or -1, and the functions that append polygons build them in an
 * owning local list first.
 */
#include "worldcompiler/poly.h"

#include <cfloat>
#include <cmath>

#include "core/matrix.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/plane_index.h"
#include "worldcompiler/poly_clip.h"

namespace
{
// The compile's planes (owned) and, beside them, one grid-splitter mark per
// plane. The index over them learns of every plane as it is listed.
OWNING_POINTER_ARRAY<PLANE> s_Planes;
BYTE_ARRAY s_PlaneMarks;
PLANE_INDEX s_PlaneIndex;
GROWABLE_ARRAY<VECTOR3> s_Points;

// Copies the elements at the given indices; an empty source stays empty.
template <typename E>
bool PickCorners(CORNER_ARRAY<E>& out, const CORNER_ARRAY<E>& in, const int (&corners)[3])
{
    if (!in.IsPresent())
    {
        out.Clear();
        return true;
    }
    E picked[3];
    for (int k = 0; k < 3; ++k)
    {
        // A source with fewer elements than the outline has corners gives an empty result, not a
        // partial one. That still counts as success, because false is kept for running out of
        // memory.
        if (corners[k] >= in.GetCount())
        {
            out.Clear();
            return true;
        }
        picked[k] = in[corners[k]];
    }
    return out.Assign(picked);
}
} // namespace

// --- POLY_LIGHTMAP ---

POLY_LIGHTMAP::~POLY_LIGHTMAP()
{
    ReleaseTextureHold(m_Textures[0]);
    ReleaseTextureHold(m_Textures[1]);
}

std::unique_ptr<POLY_LIGHTMAP> POLY_LIGHTMAP::Clone(bool withCoordinates) const
{
    auto copy = std::make_unique<POLY_LIGHTMAP>();
    if (withCoordinates && !copy->m_Coordinates.CopyFrom(m_Coordinates))
        return nullptr;
    copy->m_Count = m_Count;
    copy->m_Page = m_Page;
    copy->m_OriginU = m_OriginU;
    copy->m_OriginV = m_OriginV;
    copy->m_Depth = m_Depth;
    copy->m_PageX = m_PageX;
    copy->m_PageY = m_PageY;
    copy->m_Uniform = m_Uniform;
    copy->m_Height = m_Height;
    copy->m_Width = m_Width;
    copy->m_Scale = m_Scale;
    // The copy starts with null slots, so going through SetTexture gives it references of its own,
    // which its destructor later releases.
    copy->SetTexture(0, m_Textures[0]);
    copy->SetTexture(1, m_Textures[1]);
    return copy;
}

void POLY_LIGHTMAP::SetTexture(int slot, TEXTURE* texture)
{
    if (slot != 0 && slot != 1)
        return;
    // The new reference is taken before the old one is released. If the slot already holds this
    // same texture, releasing first could drop its last reference.
    HoldTexture(texture);
    ReleaseTextureHold(m_Textures[slot]);
    m_Textures[slot] = texture;
}

// --- POLY ---

void POLY::CopyPieceFields(const POLY& from)
{
    m_Flags = from.m_Flags;
    m_Source = from.m_Source;
    m_Cluster = from.m_Cluster;
    m_OutputIndex = from.m_OutputIndex;
    m_Material = from.m_Material;
    m_PlaneIndex = from.m_PlaneIndex;
}

// m_Source is copied as a plain pointer, so the copy names the same ancestor and does not own it.
// When an array or the lightmap fails to copy, the half-made polygon is freed on return.
std::unique_ptr<POLY> POLY::Clone() const
{
    auto copy = std::make_unique<POLY>();
    copy->m_Flags = m_Flags;
    copy->m_PlaneIndex = m_PlaneIndex;
    copy->m_Material = m_Material;
    copy->m_SceneValue = m_SceneValue;
    copy->m_Source = m_Source;
    copy->m_OutputIndex = m_OutputIndex;
    copy->m_StageValue = m_StageValue;
    copy->m_Cluster = m_Cluster;
    if (!copy->m_Points.CopyFrom(m_Points) || !copy->m_TextureCoordinates.CopyFrom(m_TextureCoordinates) ||
        !copy->m_Neighbours.CopyFrom(m_Neighbours) || !copy->m_Normals.CopyFrom(m_Normals) ||
        !copy->m_CornerVectors[0].CopyFrom(m_CornerVectors[0]) ||
        !copy->m_CornerVectors[1].CopyFrom(m_CornerVectors[1]))
        return nullptr;
    if (m_Lightmap)
    {
        copy->m_Lightmap = m_Lightmap->Clone();
        if (!copy->m_Lightmap)
            return nullptr;
    }
    return copy;
}

// An absent array has a count of 0, and RemoveAt ignores an index outside its range, so optional
// data needs no test here. Only the lightmap record, which may be null, does.
void POLY::RemoveCorner(int index)
{
    POLY_OUTLINE::RemoveCorner(index);
    m_TextureCoordinates.RemoveAt(index);
    m_Normals.RemoveAt(index);
    if (m_Lightmap)
        m_Lightmap->m_Coordinates.RemoveAt(index);
}

void POLY::SwapCorners(int a, int b)
{
    POLY_OUTLINE::SwapCorners(a, b);
    m_TextureCoordinates.SwapItems(a, b);
    m_Normals.SwapItems(a, b);
    if (m_Lightmap)
        m_Lightmap->m_Coordinates.SwapItems(a, b);
}

// --- Plane list ---

int GetCompilerPlaneCount()
{
    return s_Planes.GetCount();
}

const PLANE* GetCompilerPlane(int index)
{
    return s_Planes.GetAt(index);
}

uint8_t GetCompilerPlaneGridMark(int index)
{
    return (index >= 0 && index < s_PlaneMarks.GetCount()) ? s_PlaneMarks[index] : 0;
}

// The three are emptied together because PLANE_INDEX::Add expects the next plane to carry the
// number of planes recorded so far. Plane numbers kept in polygons and pointers from
// GetCompilerPlane mean nothing after this.
void ClearCompilerPlanes()
{
    s_Planes.DeleteAll();
    s_PlaneMarks.Clear();
    s_PlaneIndex.Clear();
}

int FindPlane(POLY& polygon, const PLANE& plane)
{
    // The first listed plane that holds the polygon, found through the index
    // (the same one a walk of the list finds).
    const int found = s_PlaneIndex.FindLowest(s_Planes, polygon.GetPoints(), plane.GetNormal());
    if (found >= 0)
    {
        const PLANE& listed = *s_Planes[found];
        polygon.m_PlaneIndex = found;
        const float epsilon = GetPlaneEpsilon();
        // A corner off the plane is only reported; the index found is still stored and returned.
        for (const VECTOR3& corner : polygon.GetPoints())
            if (std::fabs(listed.DistanceTo(corner)) >= epsilon)
                PrintCompilerMessage("ERROR - FindPlane() poly wasn't on plane !\n");
        return found;
    }
    // Both lists make room first, so a failure leaves them in step.
    auto added = std::make_unique<PLANE>(plane);
    if (!s_Planes.Grow() || !GrowByteArray(s_PlaneMarks))
        return -1;
    // Taken before the append, the count is the slot the new plane will get: with 7 planes listed,
    // it goes in at index 7. The index must be told that same number, after the plane is in the
    // list.
    const int index = s_Planes.GetCount();
    s_Planes.Append(added.release());
    // The mark is set only when a plane is listed. A grid splitter that later shares a plane first
    // listed for an ordinary polygon leaves the mark at 0.
    s_PlaneMarks.Append((polygon.m_Flags & POLY_FLAG_GRID_SPLITTER) ? 1 : 0);
    s_PlaneIndex.Add(*s_Planes[index], index);
    polygon.m_PlaneIndex = index;
    return index;
}

int FindPolyPlane(POLY& polygon)
{
    if (polygon.GetCount() < 3)
        return -1;
    PLANE plane;
    plane.FromPoints(polygon[0], polygon[1], polygon[2]);
    return FindPlane(polygon, plane);
}

// One corner is enough here because the direction is given, whereas FindPolyPlane derives it from
// three corners.
int FindPolyPlaneWithNormal(POLY& polygon, const VECTOR3& normal)
{
    if (polygon.GetCount() < 1)
        return -1;
    PLANE plane;
    plane.FromPointAndNormal(polygon[0], normal);
    return FindPlane(polygon, plane);
}

// --- Outline utilities ---

bool FindFirstPolyPlane(const POLY_OUTLINE& outline, PLANE& out)
{
    const int n = outline.GetCount();
    if (n < 2)
        return false;
    for (int i = 0; i < n; ++i)
    {
        PLANE plane;
        plane.FromPoints(outline[n - 1], outline[i], outline[1]);
        // When i is 1 or n - 1, two of the three points are the same corner and span no plane. The
        // length test passes over these and other degenerate triples. For a triangle, i = 0 uses
        // corners 2, 0, 1, which keeps the winding.
        if (plane.GetNormal().Length() >= 0.5f)
        {
            out = plane;
            return true;
        }
    }
    return false;
}

bool RemoveDuplicateCorner(POLY_OUTLINE& outline)
{
    const int n = outline.GetCount();
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (PointsNearlyEqual(outline[i], outline[j], COINCIDENT_CORNER_TOLERANCE))
            {
                // At most one corner goes per call, since the removal makes n and the loop
                // positions stale. A caller that wants them all gone repeats until the result is
                // false.
                outline.RemoveCorner(j);
                return true;
            }
    return false;
}

bool RemoveCollinearCorner(POLY_OUTLINE& outline, const VECTOR3& normal)
{
    const int n = outline.GetCount();
    if (n < 3)
        return false;
    for (int i = 0; i < n; ++i)
    {
        const VECTOR3& previous = outline[(i + n - 1) % n];
        const VECTOR3& next = outline[(i + 1) % n];
        PLANE edge;
        // Adding the normal to one end gives a plane that contains the line between the neighbours
        // and stands upright on the polygon. The distance is signed and compared without fabs, so
        // corners on the negative side go as well as those near the line.
        edge.FromPoints(previous, next, next + normal);
        if (edge.DistanceTo(outline[i]) < DEFAULT_PLANE_EPSILON)
        {
            outline.RemoveCorner(i);
            return true;
        }
    }
    return false;
}

int ReverseWinding(POLY_OUTLINE& outline)
{
    const int n = outline.GetCount();
    // An odd count leaves the middle corner in place: five corners swap (0,4) and (1,3) and give
    // 2. SwapCorners is virtual, so a whole polygon's texture coordinates and normals move too.
    for (int k = 0; k < n / 2; ++k)
        outline.SwapCorners(k, n - 1 - k);
    return n / 2;
}

bool FanTriangulate(const POLY& polygon, POINTER_ARRAY<POLY>& out)
{
    const int n = polygon.GetCount();
    if (n <= 2)
        return true;
    if (n == 3)
        return false;
    OWNING_POINTER_ARRAY<POLY> made;
    // Five corners give the three triangles (0,1,2), (0,2,3) and (0,3,4). They stay in the owning
    // local list until the end, so an early return frees those already made.
    for (int i = 2; i < n; ++i)
    {
        const int corners[3] = {0, i - 1, i};
        auto triangle = std::make_unique<POLY>();
        triangle->CopyPieceFields(polygon);
        triangle->m_StageValue = polygon.m_StageValue;
        const int32_t noNeighbours[3] = {-1, -1, -1};
        const VECTOR3 points[3] = {polygon[0], polygon[i - 1], polygon[i]};
        if (!triangle->SetPoints(points) ||
            !PickCorners(triangle->m_TextureCoordinates, polygon.m_TextureCoordinates, corners) ||
            !triangle->m_Neighbours.Assign(noNeighbours))
            return false;
        // A record of its own for each triangle, with the lightmap coordinates
        // of its three corners: one record freed by two polygons would be
        // freed twice.
        if (polygon.m_Lightmap)
        {
            triangle->m_Lightmap = polygon.m_Lightmap->Clone(false);
            if (!triangle->m_Lightmap ||
                !PickCorners(triangle->m_Lightmap->m_Coordinates, polygon.m_Lightmap->m_Coordinates, corners))
                return false;
        }
        if (!made.Grow())
            return false;
        made.Append(triangle.release());
    }
    const int before = out.GetCount();
    // An unchanged count means the append failed. The test is sound because at least two triangles
    // were made by this point.
    if (out.AppendAll(made) == before)
        return false;
    // The output list owns them now.
    for (int i = 0; i < made.GetCount(); ++i)
        made[i] = nullptr;
    return true;
}

float PolyArea(const POLY_OUTLINE& outline)
{
    float area = 0.0f;
    const int n = outline.GetCount();
    // Sums the triangles fanned from corner 0, so fewer than three corners give 0. A unit square
    // gives 0.5 + 0.5 = 1. The lengths carry no sign, so the winding does not matter.
    for (int i = 1; i + 1 < n; ++i)
        area += 0.5f * CrossProduct(outline[i] - outline[0], outline[i + 1] - outline[0]).Length();
    return area;
}

int ProjectOntoPlane(POLY_OUTLINE& outline, const PLANE& plane)
{
    const VECTOR3 normal = plane.GetNormal();
    const int n = outline.GetCount();
    // Each corner moves along the normal by its own signed distance, which lands it on the plane
    // when the normal has unit length. With a plane at z = 2 facing up, a corner at z = 5 has
    // distance 3 and moves to z = 2.
    for (int i = 0; i < n; ++i)
        outline[i] -= normal * plane.DistanceTo(outline[i]);
    return n;
}

const PLANE* ProjectOntoListedPlane(POLY_OUTLINE& outline, int planeIndex)
{
    const PLANE* plane = GetCompilerPlane(planeIndex);
    if (plane)
        ProjectOntoPlane(outline, *plane);
    return plane;
}

bool PolyListBoundingSphere(const POINTER_ARRAY<POLY>& polygons, float* radius, VECTOR3* centre)
{
    if (!radius || !centre)
        return false;
    // The box starts empty, so corners beyond the usual world extent still
    // lie inside the sphere.
    VECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX);
    VECTOR3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    for (const POLY* polygon : polygons)
    {
        if (!polygon)
            continue;
        for (const VECTOR3& p : polygon->GetPoints())
        {
            low.Set(std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z));
            high.Set(std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z));
            any = true;
        }
    }
    *centre = any ? (low + high) * 0.5f : VECTOR3();
    // The second pass measures from the finished box centre, and the root is taken once, on the
    // greatest square. Corners (0,0,0), (4,0,0) and (0,2,0) give centre (2,1,0) and radius
    // sqrt(5). Without corners the radius is 0.
    float greatest = 0.0f;
    for (const POLY* polygon : polygons)
        if (polygon)
            for (const VECTOR3& p : polygon->GetPoints())
                greatest = std::fmax(greatest, centre->DistanceSquared(p));
    *radius = std::sqrt(greatest);
    return true;
}

int PlanesCoincide(const PLANE& a, const PLANE& b, float tolerance)
{
    if (std::fabs(a.a - b.a) <= tolerance && std::fabs(a.b - b.b) <= tolerance && std::fabs(a.c - b.c) <= tolerance &&
        std::fabs(a.d - b.d) <= tolerance)
        return 1;
    // A plane facing the other way has all four coefficients negated, so the sums are near zero:
    // (0,0,1,-5) and (0,0,-1,5) coincide.
    if (std::fabs(a.a + b.a) <= tolerance && std::fabs(a.b + b.b) <= tolerance && std::fabs(a.c + b.c) <= tolerance &&
        std::fabs(a.d + b.d) <= tolerance)
        return 1;
    return 0;
}

bool MakePlaneSquare(const PLANE& plane, float half, POLY_OUTLINE& outline)
{
    const VECTOR3 normal = plane.GetNormal();
    MATRIX rotation;
    rotation.FromVectorToVector(VECTOR3(0, 0, 1), normal);
    // Counter-clockwise about the normal, so the plane through the first
    // three corners faces the way of the given one.
    const VECTOR3 flat[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    VECTOR3 corners[4];
    for (int i = 0; i < 4; ++i)
    {
        TransformNormal(corners[i], flat[i], rotation);
        // The square is turned about the origin first, then shifted along the normal onto the
        // plane. With normal (0,0,1) and d = -5 its corners end at z = 5.
        corners[i] -= normal * plane.d;
    }
    return outline.SetPoints(corners);
}

bool CopyPolyList(POINTER_ARRAY<POLY>& out, const POINTER_ARRAY<POLY>& in)
{
    OWNING_POINTER_ARRAY<POLY> copies;
    for (const POLY* polygon : in)
    {
        if (!polygon)
            continue;
        std::unique_ptr<POLY> copy = polygon->Clone();
        if (!copy || !copies.Grow())
            return false;
        copies.Append(copy.release());
    }
    // Appending nothing would leave the count unchanged, which the test below reads as failure, so
    // an input that is empty or holds only null entries succeeds here.
    if (copies.IsEmpty())
        return true;
    const int before = out.GetCount();
    if (out.AppendAll(copies) == before)
        return false;
    // The output list owns them now.
    for (int i = 0; i < copies.GetCount(); ++i)
        copies[i] = nullptr;
    return true;
}

// --- Point list ---

int FindOrAddPoint(const VECTOR3& point)
{
    // A linear walk, so the cost of a call grows with the number of points listed.
    for (int i = 0; i < s_Points.GetCount(); ++i)
        if (s_Points[i] == point)
            return i;
    const int before = s_Points.GetCount();
    if (s_Points.Append(point) == before)
        return -1;
    // The count before the append is the new point's index.
    return before;
}

const GROWABLE_ARRAY<VECTOR3>& GetCompilerPoints()
{
    return s_Points;
}

// Indices handed out by FindOrAddPoint no longer refer to their points after this.
void ClearCompilerPoints()
{
    s_Points.Clear();
}

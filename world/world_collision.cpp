// Ellipsoid queries: every coordinate is divided by the ellipsoid's radii so
// the ellipsoid becomes the unit sphere, which is swept against triangles.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/diagnostics.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_entry.h"
#include "world/world_rays.h"

namespace
{
constexpr int LEAF_LIMIT = 1024;
constexpr int CANDIDATE_LIMIT = 1024;
constexpr int SLIDE_LIMIT = 10;
constexpr float CLOSE_DISTANCE = 0.01f;

struct SWEEP_STATE
{
    WORLD* m_World = nullptr;
    VECTOR3 m_Radii, m_Inverse;
    float m_Largest = 0.0f;
    VECTOR3 m_Start, m_Move;
    bool m_Entries = false;
    bool m_Player = false;
    OCTREE_ENTRY* m_Excluded = nullptr;
    VECTOR3 m_Base, m_Velocity, m_Unit;
    // The box the unit sphere sweeps through from m_Base along m_Velocity,
    // made once for each step: every triangle and polygon is tested
    // against it.
    VECTOR3 m_SweptMin, m_SweptMax;
    bool m_Found = false;
    float m_Nearest = FLT_MAX;
    VECTOR3 m_Contact;
    int m_Steps = 0;
    VECTOR3 m_BoxMin, m_BoxMax;
    int32_t m_Stamp = 0;
    // The vertex cache: the mesh and matrix it was made from.
    const MESH* m_CachedMesh = nullptr;
    MATRIX m_CachedMatrix;
    VECTOR3 m_CachedInverse;
    std::vector<VECTOR3> m_Vertices;
    // A world polygon's corners in ellipsoid space.
    std::vector<VECTOR3> m_Corners;
    std::vector<WORLD_OCTREE_NODE*> m_Leaves;
    std::vector<WORLD_ENTRY*> m_Candidates;
    // The entries of this query that pass the candidate test against a box
    // holding the reach of its steps, in the world's order: nothing moves
    // while a query runs, so a later step whose reach lies inside that box
    // filters these instead of walking the whole world again, and keeps the
    // same candidates in the same order.
    std::vector<WORLD_ENTRY*> m_Reachable;
    bool m_ReachableValid = false;
    VECTOR3 m_ReachableMin, m_ReachableMax;
    // How far past a step's reach the box of reachable entries is made.
    VECTOR3 m_ReachableSlack;
};
SWEEP_STATE g_Sweep;
MESH* g_PlayerShape = nullptr;

VECTOR3 Scale(const VECTOR3& a, const VECTOR3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

VECTOR3 Absolute(const VECTOR3& a)
{
    return {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
}

VECTOR3 Minimum(const VECTOR3& a, const VECTOR3& b)
{
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

VECTOR3 Maximum(const VECTOR3& a, const VECTOR3& b)
{
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

bool StrictOverlap(const VECTOR3& aLo, const VECTOR3& aHi, const VECTOR3& bLo, const VECTOR3& bHi)
{
    return aLo.x < bHi.x && aHi.x > bLo.x && aLo.y < bHi.y && aHi.y > bLo.y && aLo.z < bHi.z && aHi.z > bLo.z;
}

bool ClosedContains(const VECTOR3& lo, const VECTOR3& hi, const VECTOR3& p)
{
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool LowestRoot(float a, float b, float c, float limit, float& root)
{
    const float determinant = b * b - 4.0f * a * c;
    if (a == 0.0f || determinant <= 0.0f)
        return false;
    const float s = std::sqrt(determinant);
    float r1 = (-b - s) / (2.0f * a), r2 = (-b + s) / (2.0f * a);
    if (r1 > r2)
        std::swap(r1, r2);
    if (r1 > 0.0f && r1 < limit)
        return root = r1, true;
    if (r2 > 0.0f && r2 < limit)
        return root = r2, true;
    return false;
}

// Strictly inside, as the face stage wants; edges are left to the edge stage.
bool PointInTriangleStrict(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3 n = CrossProduct(b - a, c - a);
    return DotProduct(CrossProduct(b - a, p - a), n) > 0.0f && DotProduct(CrossProduct(c - b, p - b), n) > 0.0f &&
           DotProduct(CrossProduct(a - c, p - c), n) > 0.0f;
}

// The box of the move in world space, shortened to the nearest contact when
// `clipped` and one was found.
void GetSweepBox(bool clipped, VECTOR3& boxMin, VECTOR3& boxMax)
{
    SWEEP_STATE& s = g_Sweep;
    VECTOR3 lo = s.m_Base, hi = s.m_Base;
    const float v[3] = {s.m_Velocity.x, s.m_Velocity.y, s.m_Velocity.z};
    float* l[3] = {&lo.x, &lo.y, &lo.z};
    float* h[3] = {&hi.x, &hi.y, &hi.z};
    const float contact[3] = {s.m_Contact.x, s.m_Contact.y, s.m_Contact.z};
    const bool clip = clipped && s.m_Found;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (v[axis] < 0.0f)
        {
            *l[axis] += v[axis];
            if (clip && contact[axis] > *l[axis])
                *l[axis] = std::min(contact[axis], *h[axis]);
        }
        else
        {
            *h[axis] += v[axis];
            if (clip && contact[axis] < *h[axis])
                *h[axis] = std::max(contact[axis], *l[axis]);
        }
    }
    lo -= VECTOR3(1.0f, 1.0f, 1.0f);
    hi += VECTOR3(1.0f, 1.0f, 1.0f);
    boxMin = Scale(lo, s.m_Radii);
    boxMax = Scale(hi, s.m_Radii);
}

void ComputeSweepBox()
{
    GetSweepBox(true, g_Sweep.m_BoxMin, g_Sweep.m_BoxMax);
}

// m_SweptMin and m_SweptMax for the step m_Base and m_Velocity hold.
void ComputeSweptBox()
{
    SWEEP_STATE& s = g_Sweep;
    const VECTOR3 end = s.m_Base + s.m_Velocity;
    for (float VECTOR3::*axis : {&VECTOR3::x, &VECTOR3::y, &VECTOR3::z})
    {
        const float base = s.m_Base.*axis, to = end.*axis;
        s.m_SweptMin.*axis = std::min(base, to) - 1.0f;
        s.m_SweptMax.*axis = std::max(base, to) + 1.0f;
    }
}

// True when every corner, each coordinate first multiplied by `scale`, lies
// beyond the swept box on one side of one axis: no triangle of those
// corners can be touched.
bool OutsideSweptBox(const VECTOR3* corners, int count, const VECTOR3& scale = VECTOR3(1.0f, 1.0f, 1.0f))
{
    return CornersBeyond(corners, count, scale, g_Sweep.m_SweptMin, g_Sweep.m_SweptMax);
}

// One triangle in ellipsoid space; true when it gave a contact.
bool SweepUnitSphereTriangle(const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    SWEEP_STATE& s = g_Sweep;
    // A triangle wholly outside the box the unit sphere sweeps through
    // cannot be touched: most of a leaf's triangles leave here, before the
    // plane and its square root.
    const VECTOR3 corners[3] = {p0, p1, p2};
    if (OutsideSweptBox(corners, 3))
        return false;
    PLANE plane;
    plane.FromPoints(p0, p1, p2);
    const VECTOR3 n = plane.GetNormal();
    if (n.LengthSquared() == 0.0f || DotProduct(n, s.m_Unit) > 0.0f)
        return false;
    const float d = plane.DistanceTo(s.m_Base), nv = DotProduct(n, s.m_Velocity);
    bool embedded = false;
    float t0 = 0.0f;
    if (nv == 0.0f)
    {
        if (std::fabs(d) >= 1.0f)
            return false;
        embedded = true;
    }
    else
    {
        t0 = (-1.0f - d) / nv;
        float t1 = (1.0f - d) / nv;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > 1.0f || t1 < 0.0f)
            return false;
        t0 = std::max(t0, 0.0f);
    }
    float t = 1.0f;
    bool found = false;
    VECTOR3 contact;
    if (!embedded)
    {
        const VECTOR3 at = s.m_Base - n + s.m_Velocity * t0;
        if (PointInTriangleStrict(at, p0, p1, p2))
            found = true, t = t0, contact = at;
    }
    if (!found)
    {
        const float a = s.m_Velocity.LengthSquared();
        float root = 0.0f;
        for (const VECTOR3* p : {&p0, &p1, &p2})
        {
            const float b = 2.0f * DotProduct(s.m_Velocity, s.m_Base - *p);
            const float c = (*p - s.m_Base).LengthSquared() - 1.0f;
            if (LowestRoot(a, b, c, t, root))
                t = root, found = true, contact = *p;
        }
        const VECTOR3* edges[3][2] = {{&p0, &p1}, {&p1, &p2}, {&p2, &p0}};
        for (auto& edge : edges)
        {
            const VECTOR3 e = *edge[1] - *edge[0], w = *edge[0] - s.m_Base;
            const float ee = e.LengthSquared(), ev = DotProduct(e, s.m_Velocity), ew = DotProduct(e, w);
            if (ee == 0.0f)
                continue;
            const float a2 = ev * ev - ee * a;
            const float b2 = 2.0f * ee * DotProduct(s.m_Velocity, w) - 2.0f * ev * ew;
            const float c2 = ee * (1.0f - w.LengthSquared()) + ew * ew;
            if (LowestRoot(a2, b2, c2, t, root))
            {
                const float f = (ev * root - ew) / ee;
                if (f >= 0.0f && f <= 1.0f)
                    t = root, found = true, contact = *edge[0] + e * f;
            }
        }
    }
    if (!found)
        return false;
    const float distance = t * s.m_Velocity.Length();
    if (!s.m_Found || distance < s.m_Nearest)
    {
        s.m_Nearest = distance;
        s.m_Contact = contact;
        s.m_Found = true;
    }
    return true;
}

// The move's point nearest `p`, as `move` gives it, with the quotient worked
// out only where the clamp keeps it: for a finite length a product below 0
// clamps to 0 and one at or past the length to 1. The point then differs at
// most in the sign of a zero coordinate, which neither a node's distance
// nor its key sees.
VECTOR3 NearestOnMove(const NEAREST_ON_SEGMENT& move, const VECTOR3& p)
{
    if (!(move.m_Length > 0.0f) || !std::isfinite(move.m_Length))
        return move(p);
    const float along = DotProduct(p - move.m_Start, move.m_Along);
    const float t = along < 0.0f ? 0.0f : along >= move.m_Length ? 1.0f : along / move.m_Length;
    return move.m_Start + move.m_Along * t;
}

void GatherSweepLeaves(WORLD_OCTREE_NODE* node, const NEAREST_ON_SEGMENT& move)
{
    SWEEP_STATE& s = g_Sweep;
    const VECTOR3 centre = (node->m_Min + node->m_Max) * 0.5f;
    const VECTOR3 near = NearestOnMove(move, centre);
    const float reach = s.m_Largest + node->m_Radius;
    if (!(near.DistanceSquared(centre) < reach * reach))
        return;
    if (node->m_Kind == OCTREE_LEAF)
    {
        node->m_SweepKey = DotProduct(near - s.m_Start, s.m_Move);
        s.m_Leaves.push_back(node);
        return;
    }
    for (WORLD_OCTREE_NODE* child : node->m_Children)
        if (child)
            GatherSweepLeaves(child, move);
}

// Keeps the nearest `limit` items by key, in order, logging what is dropped.
template <typename T, typename KEY>
void SortAndLimit(std::vector<T*>& items, int limit, KEY key, const char* what)
{
    // A few keys, none of them NaN, are ordered wholly by `<`: any stable
    // sort then gives the same order, and sorting by insertion in place
    // takes no buffer.
    constexpr size_t FEW = 16;
    bool ordered = items.size() <= FEW;
    for (size_t i = 0; ordered && i < items.size(); ++i)
        ordered = !std::isnan(key(items[i]));
    if (ordered)
        for (size_t i = 1; i < items.size(); ++i)
        {
            T* item = items[i];
            size_t j = i;
            for (; j > 0 && key(item) < key(items[j - 1]); --j)
                items[j] = items[j - 1];
            items[j] = item;
        }
    else
        std::stable_sort(items.begin(), items.end(), [&](T* a, T* b) { return key(a) < key(b); });
    if (int(items.size()) > limit)
    {
        LogMessage("World: a sweep met %d %s; the nearest %d are tested\n", int(items.size()), what, limit);
        items.resize(size_t(limit));
    }
}

bool SweepMesh(const MESH& mesh, const MATRIX& matrix)
{
    SWEEP_STATE& s = g_Sweep;
    const VECTOR3* positions = mesh.GetPositions();
    if (!positions || mesh.GetFaceCount() == 0 || mesh.IsSkinned() || mesh.GetVertexCount() <= 0)
        return false;
    const int count = mesh.GetVertexCount();
    if (s.m_CachedMesh != &mesh || !(s.m_CachedMatrix == matrix) || !(s.m_CachedInverse == s.m_Inverse) ||
        int(s.m_Vertices.size()) != count)
    {
        // Sized to the mesh: a mesh may hold up to 65,535 vertices.
        s.m_Vertices.resize(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            VECTOR3 p;
            TransformPoint(p, positions[i], matrix);
            s.m_Vertices[size_t(i)] = Scale(p, s.m_Inverse);
        }
        s.m_CachedMesh = &mesh;
        s.m_CachedMatrix = matrix;
        s.m_CachedInverse = s.m_Inverse;
    }
    bool any = false;
    for (const MESH_FACE& face : mesh.m_Faces)
    {
        if (face.m_Vertices[0] >= count || face.m_Vertices[1] >= count || face.m_Vertices[2] >= count)
            continue;
        if (SweepUnitSphereTriangle(s.m_Vertices[face.m_Vertices[0]], s.m_Vertices[face.m_Vertices[1]],
                                    s.m_Vertices[face.m_Vertices[2]]))
            any = true;
    }
    if (any)
        ComputeSweepBox();
    return any;
}

void SweepNodeTree(SCENE_NODE* node)
{
    if (MESH* mesh = node->GetMesh())
        SweepMesh(*mesh, node->m_WorldMatrix);
    for (SCENE_NODE* child : node->m_Children)
        if (child)
            SweepNodeTree(child);
}

void SweepEntry(WORLD_ENTRY* e)
{
    SWEEP_STATE& s = g_Sweep;
    if (!StrictOverlap(e->m_BoxMin, e->m_BoxMax, s.m_BoxMin, s.m_BoxMax))
        return;
    if (e->m_CollisionShape)
    {
        // The stock shape spans a unit box; stretch it over the local box.
        const VECTOR3 size = e->m_LocalCorners[6] - e->m_LocalCorners[0];
        MATRIX scaling;
        scaling.SetScaling(size);
        SweepMesh(*e->m_CollisionShape, scaling * e->m_Owner->m_WorldMatrix);
        return;
    }
    SweepNodeTree(e->m_Owner);
}

bool IsCandidate(const WORLD_ENTRY* e)
{
    if (!e || !e->m_Owner || e->IsExcludedFromQueries() || (e->m_Flags & WORLD_ENTRY_NO_SWEEPS))
        return false;
    return g_Sweep.m_Entries || (e->m_Flags & WORLD_ENTRY_BLANKING_PLATE);
}

// Hands `visit` the corners and corner count of each polygon of the leaf that
// this query has not met yet (marking it met), skipping indices and polygons
// out of range and those at an index slot `passOver` answers true for (left
// unmarked); stops and answers true as soon as `visit` does.
template <typename PASS_OVER, typename VISIT>
bool VisitLeafPolygons(WORLD& world, const WORLD_OCTREE_NODE* leaf, int32_t stamp, PASS_OVER passOver, VISIT visit)
{
    const std::vector<int32_t>& indices = world.GetOctreeIndices();
    const int indexCount = int(indices.size());
    for (int k = 0; k < leaf->m_Count; ++k)
    {
        const int at = leaf->m_First + k;
        if (at < 0 || at >= indexCount)
            break;
        if (passOver(size_t(at)))
            continue;
        const int index = indices[size_t(at)];
        if (index < 0 || index >= world.m_Polygons.GetCount())
            continue;
        POLYGON_RECORD& p = world.m_Polygons[index];
        if (p.m_Mark == stamp)
            continue;
        p.m_Mark = stamp;
        const int corners = p.m_VertexCount;
        if (corners < 3 || p.m_FirstVertex < 0 || p.m_FirstVertex > world.m_Positions.GetCount() - corners)
            continue;
        if (visit(&world.m_Positions[p.m_FirstVertex], corners))
            return true;
    }
    return false;
}

// Hands `visit` each triangle of the fan of each polygon VisitLeafPolygons
// hands on: a polygon is a convex fan about its first corner (the tile-world
// build writes quads); a triangle is its own fan.
template <typename VISIT>
bool VisitLeafTriangles(WORLD& world, const WORLD_OCTREE_NODE* leaf, int32_t stamp, VISIT visit)
{
    const auto none = [](size_t) { return false; };
    return VisitLeafPolygons(world, leaf, stamp, none, [&](const VECTOR3* v, int corners) {
        if (visit(v))
            return true;
        for (int k = 2; k + 1 < corners; ++k)
        {
            const VECTOR3 fan[3] = {v[0], v[k], v[k + 1]};
            if (visit(fan))
                return true;
        }
        return false;
    });
}

void GatherAndTestSweep(WORLD& world, WORLD_OCTREE_NODE* root)
{
    SWEEP_STATE& s = g_Sweep;
    ComputeSweepBox();
    if (root)
    {
        // A polygon whose box lies beyond the swept box on one side has no
        // triangle to test (the box test gives the corners' answer), and
        // one passed over is met again in another leaf with the same
        // answer, so it need not be marked.
        const std::vector<WORLD_POLYGON_BOX>& polygonBoxes = world.GetOctreeBoxes();
        const bool byBoxes =
            polygonBoxes.size() == world.GetOctreeIndices().size() && PolygonBoxScaleUsable(s.m_Inverse);
        const auto beyond = [&](size_t at) {
            return byBoxes && PolygonBoxBeyond(polygonBoxes[at], s.m_Inverse, s.m_SweptMin, s.m_SweptMax);
        };
        s.m_Leaves.clear();
        GatherSweepLeaves(root, NEAREST_ON_SEGMENT(s.m_Start, s.m_Start + s.m_Move));
        SortAndLimit(s.m_Leaves, LEAF_LIMIT, [](WORLD_OCTREE_NODE* n) { return n->m_SweepKey; }, "octree leaves");
        for (WORLD_OCTREE_NODE* leaf : s.m_Leaves)
        {
            if (!StrictOverlap(leaf->m_Min, leaf->m_Max, s.m_BoxMin, s.m_BoxMax))
                continue;
            if (world.m_RecordNodes[0])
                world.m_VisitedNodes.push_back(leaf);
            bool any = false;
            VisitLeafPolygons(world, leaf, s.m_Stamp, beyond, [&](const VECTOR3* v, int corners) {
                // Without the boxes, told from each coordinate scaled as it
                // is read, before the corners are scaled once for the whole
                // fan.
                if (!byBoxes && OutsideSweptBox(v, corners, s.m_Inverse))
                    return false;
                if (s.m_Corners.size() < size_t(corners))
                    s.m_Corners.resize(size_t(corners));
                VECTOR3* scaled = s.m_Corners.data();
                for (int k = 0; k < corners; ++k)
                    scaled[k] = Scale(v[k], s.m_Inverse);
                for (int k = 1; k + 1 < corners; ++k)
                    if (SweepUnitSphereTriangle(scaled[0], scaled[k], scaled[k + 1]))
                        any = true;
                return false;
            });
            if (any)
                ComputeSweepBox();
        }
    }
    s.m_Candidates.clear();
    // Every box of this sweep lies within the box of the whole move: an entry
    // outside it is never tested, so it is neither kept nor sorted.
    VECTOR3 reachMin, reachMax;
    GetSweepBox(false, reachMin, reachMax);
    // The entry the caller moves is never its own obstacle, whichever way
    // the candidates are found. The box goes first: most entries of a world
    // lie outside it, and testing it first spares reading the rest of each.
    auto isCandidateIn = [&](const WORLD_ENTRY* e, const VECTOR3& lo, const VECTOR3& hi) {
        return e && StrictOverlap(e->m_BoxMin, e->m_BoxMax, lo, hi) && IsCandidate(e) &&
               static_cast<const OCTREE_ENTRY*>(e) != s.m_Excluded;
    };
    auto isCandidate = [&](const WORLD_ENTRY* e) { return isCandidateIn(e, reachMin, reachMax); };
    if (GetWorldOptions() & WORLD_OPTION_ENTRY_GRID)
    {
        // The object grid answers the neighbours of the move; the player is
        // swept at once as the stock sphere stretched over its box.
        POINTER_ARRAY<OCTREE_ENTRY> found;
        const float reach = s.m_Move.Length() * 0.5f + s.m_Largest;
        world.m_EntryGrid.QuerySphere(s.m_Start + s.m_Move * 0.5f, reach, found, s.m_Excluded, false);
        for (OCTREE_ENTRY* o : found)
        {
            if (o->m_EntryKind == OCTREE_ENTRY_PLAYER)
            {
                if (s.m_Player && g_PlayerShape)
                {
                    VECTOR3 size, at;
                    o->GetBoxSize(size);
                    o->GetPosition(at);
                    MATRIX scaling;
                    scaling.SetScaling(size);
                    MATRIX placed = o->GetRotation();
                    placed.SetTranslation(at);
                    SweepMesh(*g_PlayerShape, scaling * placed);
                }
                continue;
            }
            if (o->m_EntryKind != OCTREE_ENTRY_WORLD)
                continue;
            auto* e = static_cast<WORLD_ENTRY*>(o);
            if (isCandidate(e))
                s.m_Candidates.push_back(e);
        }
    }
    else
    {
        if (!s.m_ReachableValid || !ClosedContains(s.m_ReachableMin, s.m_ReachableMax, reachMin) ||
            !ClosedContains(s.m_ReachableMin, s.m_ReachableMax, reachMax))
        {
            // An entry that overlaps a step's reach overlaps any box
            // holding it, so the reachable ones hold every later candidate.
            // Never smaller than the step's own reach, whatever the slack.
            s.m_ReachableMin = Minimum(reachMin - s.m_ReachableSlack, reachMin);
            s.m_ReachableMax = Maximum(reachMax + s.m_ReachableSlack, reachMax);
            s.m_ReachableValid = true;
            s.m_Reachable.clear();
            const auto gather = [&](const auto& entries) {
                for (WORLD_ENTRY* e : entries)
                    if (isCandidateIn(e, s.m_ReachableMin, s.m_ReachableMax))
                        s.m_Reachable.push_back(e);
            };
            WORLD_ENTRY_BOXES& boxes = world.m_EntryBoxes;
            if (!s.m_Entries)
                gather(world.GetBlankingPlateEntries());
            else if (boxes.size() != size_t(world.m_Entries.GetCount()))
                gather(world.m_Entries);
            else
            {
                // The world's copies of the boxes first, side by side: only
                // an entry whose box overlaps is read itself.
                const VECTOR3 lo = s.m_ReachableMin, hi = s.m_ReachableMax;
                boxes.VisitOverlapping(lo, hi, WORLD_ENTRY_EXCLUDED | WORLD_ENTRY_NO_SWEEPS, [&](size_t slot) {
                    WORLD_ENTRY* e = world.m_Entries[int(slot)];
                    if (isCandidateIn(e, lo, hi))
                        s.m_Reachable.push_back(e);
                });
            }
        }
        for (WORLD_ENTRY* e : s.m_Reachable)
            if (isCandidate(e))
                s.m_Candidates.push_back(e);
    }
    if (s.m_Candidates.size() > 1)
    {
        const float moveLength = s.m_Move.LengthSquared();
        for (WORLD_ENTRY* e : s.m_Candidates)
        {
            const VECTOR3 p = e->m_Owner->m_Position - s.m_Start;
            // The nearest point of the move's line, measured along the move.
            e->m_SweepKey = moveLength > 0.0f ? DotProduct(p, s.m_Move) : 0.0f;
        }
        SortAndLimit(s.m_Candidates, CANDIDATE_LIMIT, [](WORLD_ENTRY* e) { return e->m_SweepKey; }, "entries");
    }
    for (WORLD_ENTRY* e : s.m_Candidates)
        SweepEntry(e);
}

VECTOR3 CollideEllipsoid(WORLD& world, WORLD_OCTREE_NODE* root, const VECTOR3& position, const VECTOR3& velocity)
{
    SWEEP_STATE& s = g_Sweep;
    s.m_Base = position;
    s.m_Velocity = velocity;
    s.m_Unit = velocity;
    s.m_Unit.Normalise();
    ComputeSweptBox();
    s.m_Stamp = int32_t(RaiseWorldQueryStamp());
    s.m_Found = false;
    s.m_Nearest = FLT_MAX;
    GatherAndTestSweep(world, root);
    if (!s.m_Found)
        return position + velocity;
    if (s.m_Nearest < CLOSE_DISTANCE)
        return position;
    VECTOR3 v = velocity;
    SetVectorLength(v, s.m_Nearest - CLOSE_DISTANCE);
    VECTOR3 unit = v;
    unit.Normalise();
    s.m_Contact -= unit * CLOSE_DISTANCE;
    return position + v;
}

VECTOR3 SlideStep(WORLD& world, WORLD_OCTREE_NODE* root, VECTOR3 position, VECTOR3 velocity)
{
    SWEEP_STATE& s = g_Sweep;
    for (;;)
    {
        const VECTOR3 base = position;
        position = CollideEllipsoid(world, root, position, velocity);
        if (!s.m_Found || s.m_Steps >= SLIDE_LIMIT)
            return position;
        VECTOR3 n = position - s.m_Contact;
        n.Normalise();
        PLANE slide;
        slide.FromPointAndNormal(s.m_Contact, n);
        // The destination of this step's move as asked: only the part not
        // yet travelled is slid, so a slide never carries the body farther
        // than the move.
        const VECTOR3 destination = base + velocity;
        const VECTOR3 projected = destination - n * slide.DistanceTo(destination);
        velocity = projected - s.m_Contact;
        if (!(velocity.Length() > CLOSE_DISTANCE))
            return position;
        ++s.m_Steps;
    }
}

// Radii below the floor would divide by zero.
VECTOR3 FloorRadii(const VECTOR3& r)
{
    auto floor = [](float v) { return v * v < 1e-8f ? 1e-8f : v; };
    return {floor(r.x), floor(r.y), floor(r.z)};
}

void StoreQuery(WORLD* world, int flags, const VECTOR3& start, const VECTOR3& move, const VECTOR3& radii,
                void* excluded = nullptr)
{
    SWEEP_STATE& s = g_Sweep;
    s.m_Player = (flags & 4) != 0;
    s.m_Excluded = static_cast<OCTREE_ENTRY*>(excluded);
    s.m_World = world;
    s.m_Radii = radii;
    s.m_Inverse = {1.0f / radii.x, 1.0f / radii.y, 1.0f / radii.z};
    s.m_Largest = std::max({radii.x, radii.y, radii.z});
    s.m_Start = start;
    s.m_Move = move;
    s.m_Entries = (flags & 2) != 0;
    s.m_Steps = 0;
    s.m_ReachableValid = false;
    s.m_ReachableSlack = Absolute(radii) * 2.0f;
}

bool UnitSphereOverlapsTriangle(const VECTOR3& c, const VECTOR3& p0, const VECTOR3& p1, const VECTOR3& p2)
{
    // A triangle wholly more than the radius away along one axis cannot
    // touch the sphere: most of a query's triangles end here, before any
    // edge or plane is worked out.
    if (std::min({p0.x, p1.x, p2.x}) > c.x + 1.0f || std::max({p0.x, p1.x, p2.x}) < c.x - 1.0f ||
        std::min({p0.y, p1.y, p2.y}) > c.y + 1.0f || std::max({p0.y, p1.y, p2.y}) < c.y - 1.0f ||
        std::min({p0.z, p1.z, p2.z}) > c.z + 1.0f || std::max({p0.z, p1.z, p2.z}) < c.z - 1.0f)
        return false;
    for (auto [a, b] : {std::pair{&p0, &p1}, std::pair{&p0, &p2}, std::pair{&p1, &p2}})
        if (NearestPointOnSegment(*a, *b, c).DistanceSquared(c) < 1.0f)
            return true;
    PLANE plane;
    plane.FromPoints(p0, p1, p2);
    const float d = plane.DistanceTo(c);
    if (plane.GetNormal().LengthSquared() == 0.0f || std::fabs(d) >= 1.0f)
        return false;
    return PointInTriangleStrict(c - plane.GetNormal() * d, p0, p1, p2);
}

bool OverlapMesh(const MESH& mesh, const MATRIX& matrix, const VECTOR3& centre)
{
    const VECTOR3* positions = mesh.GetPositions();
    if (!positions || mesh.IsSkinned())
        return false;
    const int count = mesh.GetVertexCount();
    auto at = [&](int i) {
        VECTOR3 p;
        TransformPoint(p, positions[i], matrix);
        return Scale(p, g_Sweep.m_Inverse);
    };
    for (const MESH_FACE& face : mesh.m_Faces)
        if (face.m_Vertices[0] < count && face.m_Vertices[1] < count && face.m_Vertices[2] < count &&
            UnitSphereOverlapsTriangle(centre, at(face.m_Vertices[0]), at(face.m_Vertices[1]), at(face.m_Vertices[2])))
            return true;
    return false;
}

bool OverlapNodeTree(SCENE_NODE* node, const VECTOR3& centre)
{
    if (MESH* mesh = node->GetMesh(); mesh && OverlapMesh(*mesh, node->m_WorldMatrix, centre))
        return true;
    for (SCENE_NODE* child : node->m_Children)
        if (child && OverlapNodeTree(child, centre))
            return true;
    return false;
}

bool OverlapOctree(WORLD& world, const WORLD_OCTREE_NODE* node, const VECTOR3& lo, const VECTOR3& hi,
                   const VECTOR3& centre, int32_t stamp)
{
    if (!StrictOverlap(node->m_Min, node->m_Max, lo, hi))
        return false;
    if (node->m_Kind != OCTREE_LEAF)
    {
        for (const WORLD_OCTREE_NODE* child : node->m_Children)
            if (child && OverlapOctree(world, child, lo, hi, centre, stamp))
                return true;
        return false;
    }
    return VisitLeafTriangles(world, node, stamp, [&](const VECTOR3* v) {
        return UnitSphereOverlapsTriangle(centre, Scale(v[0], g_Sweep.m_Inverse), Scale(v[1], g_Sweep.m_Inverse),
                                          Scale(v[2], g_Sweep.m_Inverse));
    });
}
} // namespace

void SetPlayerCollisionShape(MESH* sphere)
{
    g_PlayerShape = sphere;
}

int GetEllipsoidSlideSteps()
{
    return g_Sweep.m_Steps;
}

bool IsFloorNormal(const VECTOR3& normal)
{
    return normal.y > 0.707f;
}

bool WORLD::SweepEllipsoid(int flags, VECTOR3& position, const VECTOR3& move, const VECTOR3* secondMove,
                           const VECTOR3& radii, void* excluded, VECTOR3* contact)
{
    if (!IsFiniteVector(position) || !IsFiniteVector(move) || !IsFiniteVector(radii) ||
        (secondMove && !IsFiniteVector(*secondMove)))
        return false;
    const VECTOR3 r = FloorRadii(radii);
    StoreQuery(this, flags, position, move, r, excluded);
    SWEEP_STATE& s = g_Sweep;
    if (secondMove)
        s.m_ReachableSlack += Absolute(*secondMove);
    m_VisitedNodes.clear();
    VECTOR3 p = SlideStep(*this, m_OctreeRoot, Scale(position, s.m_Inverse), Scale(move, s.m_Inverse));
    if (secondMove)
    {
        s.m_Start = Scale(p, s.m_Radii);
        s.m_Move = *secondMove;
        s.m_Steps = 0;
        p = SlideStep(*this, m_OctreeRoot, p, Scale(*secondMove, s.m_Inverse));
    }
    const VECTOR3 result = Scale(p, s.m_Radii);
    // A position that left the finite range ends the query with no move.
    if (!IsFiniteVector(result))
        return false;
    position = result;
    if (s.m_Found && contact)
        *contact = Scale(s.m_Contact, s.m_Radii);
    return s.m_Found;
}

bool WORLD::SlideEllipsoid(int flags, VECTOR3& position, const VECTOR3& move, const VECTOR3& radii,
                           void* excluded, VECTOR3* contact)
{
    if (!IsFiniteVector(position) || !IsFiniteVector(move) || !IsFiniteVector(radii))
        return false;
    const VECTOR3 r = FloorRadii(radii);
    StoreQuery(this, flags, position, move, r, excluded);
    SWEEP_STATE& s = g_Sweep;
    m_VisitedNodes.clear();
    const VECTOR3 p = Scale(CollideEllipsoid(*this, m_OctreeRoot, Scale(position, s.m_Inverse),
                                             Scale(move, s.m_Inverse)),
                            s.m_Radii);
    if (!IsFiniteVector(p))
        return false;
    position = p;
    if (s.m_Found && contact)
        *contact = Scale(s.m_Contact, s.m_Radii);
    return s.m_Found;
}

bool WORLD::TestEllipsoid(int flags, const VECTOR3& centre, const VECTOR3& radii, void* /*excluded*/,
                          VECTOR3* contact)
{
    if (!(flags & 3) || !IsFiniteVector(centre) || !IsFiniteVector(radii))
        return false;
    const VECTOR3 r = FloorRadii(radii);
    StoreQuery(this, flags, centre, VECTOR3(), r);
    SWEEP_STATE& s = g_Sweep;
    const VECTOR3 lo = centre - r, hi = centre + r;
    const VECTOR3 c = Scale(centre, s.m_Inverse);
    const int32_t stamp = int32_t(RaiseWorldQueryStamp());
    bool hit = false;
    if ((flags & 1) && m_OctreeRoot)
        hit = OverlapOctree(*this, m_OctreeRoot, lo, hi, c, stamp);
    const bool solidOnly = (flags & WORLD_QUERY_SOLID_ENTRIES) != 0;
    auto overlaps = [&](const WORLD_ENTRY* e) {
        return e && e->m_Owner && !e->IsExcludedFromQueries() &&
               !(solidOnly && (e->m_Flags & WORLD_ENTRY_NO_SWEEPS)) &&
               StrictOverlap(e->m_BoxMin, e->m_BoxMax, lo, hi) && OverlapNodeTree(e->m_Owner, c);
    };
    if (!hit && (flags & 2))
    {
        if (GetWorldOptions() & WORLD_OPTION_ENTRY_GRID)
        {
            // The object grid answers the neighbours; the first world entry
            // that overlaps ends the test (the grid visits on regardless).
            struct VISIT
            {
                decltype(overlaps)* m_Test;
                bool m_Hit;
            } visit{&overlaps, false};
            m_EntryGrid.VisitSphere(
                centre, std::max({r.x, r.y, r.z}),
                [](OCTREE_ENTRY* o, float, void* user) {
                    auto* v = static_cast<VISIT*>(user);
                    if (!v->m_Hit && o && o->m_EntryKind == OCTREE_ENTRY_WORLD &&
                        (*v->m_Test)(static_cast<WORLD_ENTRY*>(o)))
                        v->m_Hit = true;
                },
                &visit);
            hit = visit.m_Hit;
        }
        else
            hit = std::any_of(m_Entries.begin(), m_Entries.end(), overlaps);
    }
    if (hit && contact)
        *contact = centre;
    return hit;
}

WORLD_OCTREE_NODE* WORLD::FindLeafAt(const VECTOR3& point) const
{
    WORLD_OCTREE_NODE* node = m_OctreeRoot;
    if (!node || !ClosedContains(node->m_Min, node->m_Max, point))
        return nullptr;
    while (node && node->m_Kind != OCTREE_LEAF)
    {
        WORLD_OCTREE_NODE* next = nullptr;
        for (WORLD_OCTREE_NODE* child : node->m_Children)
            if (child && ClosedContains(child->m_Min, child->m_Max, point))
            {
                next = child;
                break;
            }
        node = next;
    }
    return node;
}

void WORLD::CollectLeavesInBox(const VECTOR3& minimum, const VECTOR3& maximum,
                               std::vector<WORLD_OCTREE_NODE*>& list) const
{
    if (!m_OctreeRoot || m_OctreeRoot->m_Kind == OCTREE_LEAF)
        return;
    std::vector<WORLD_OCTREE_NODE*> stack{m_OctreeRoot};
    while (!stack.empty())
    {
        WORLD_OCTREE_NODE* node = stack.back();
        stack.pop_back();
        for (WORLD_OCTREE_NODE* child : node->m_Children)
        {
            if (!child || minimum.x > child->m_Max.x || maximum.x < child->m_Min.x || minimum.y > child->m_Max.y ||
                maximum.y < child->m_Min.y || minimum.z > child->m_Max.z || maximum.z < child->m_Min.z)
                continue;
            if (child->m_Kind == OCTREE_LEAF)
                list.push_back(child);
            else
                stack.push_back(child);
        }
    }
}

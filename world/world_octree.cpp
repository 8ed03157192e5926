// The compiled polygon octree: build, save, trace and the compiler's walks.
#include "world/world_octree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

#include "core/binary_file.h"
#include "core/plane.h"
#include "world/world_geometry.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/poly_clip.h"

namespace
{
// Mark of the current query, which the trace compares with m_Stamps. Raising it makes all earlier
// marks stale, so the array need not be cleared for each trace.
uint32_t g_QueryStamp = 0;

// What one build leaves behind for the trace and the walks.
struct COMPILED_OCTREE
{
    std::unique_ptr<POLYGON_OCTREE_NODE> m_Root;
    // Borrowed from the caller of BuildOctree. The array and its polygons must outlive every trace
    // that reads them.
    const POINTER_ARRAY<POLY>* m_Polygons = nullptr;
    int m_PolygonCount = 0;
    int m_Branches = 0;
    int m_Leaves = 0;
    // Sum of the leaf list lengths, so a polygon listed in three leaves counts three times.
    int m_Indices = 0;
    float m_MinimumVolume = OCTREE_DEFAULT_MINIMUM_VOLUME;
    std::vector<uint32_t> m_Stamps; // per input polygon, for the trace
    // When true, a segment that starts behind a polygon's plane does not hit it.
    bool m_BackFaces = false;
    OCTREE_TRACE_RESULT m_Result;
    VECTOR3 m_Start, m_End;
    // Squared distance of the nearest hit so far. The root is taken once, at the end of
    // TraceOctreeRay.
    float m_Best = FLT_MAX;
};
COMPILED_OCTREE g_Octree;

// A polygon or the part of it that reaches a node.
struct CLIPPED_POLYGON
{
    int32_t m_Index = 0;
    // Views the input polygon's points until the first clip and the vector in m_Own after it.
    // Copies share that vector, so the view stays valid when a piece is copied or moved.
    std::span<const VECTOR3> m_Points;
    std::shared_ptr<std::vector<VECTOR3>> m_Own; // set for clipped parts
};

struct BUILD
{
    // For each input polygon, the m_Stamp of the last child box that listed it. Zero means none
    // yet.
    std::vector<uint32_t> m_Seen;
    uint32_t m_Stamp = 0;
    PLANE_SPLIT m_Split;
    bool m_Failed = false;
};

// A set bit in k picks the lower half of its axis (1 for x, 2 for y, 4 for z), a clear bit the
// upper half. In a box from 0 to 8, k = 1 gives x 0 to 4, but y and z 4 to 8.
void ChildBox(const VECTOR3& min, const VECTOR3& max, int k, VECTOR3& childMin, VECTOR3& childMax)
{
    const VECTOR3 centre = (min + max) * 0.5f;
    childMin.x = (k & 1) ? min.x : centre.x;
    childMax.x = (k & 1) ? centre.x : max.x;
    childMin.y = (k & 2) ? min.y : centre.y;
    childMax.y = (k & 2) ? centre.y : max.y;
    childMin.z = (k & 4) ? min.z : centre.z;
    childMax.z = (k & 4) ? centre.z : max.z;
}

// The normals point inwards, so a point is inside the box when its distance to all six planes is
// zero or more. With min.x = 2, a point at x = 5 is 3 in front of the first plane.
void BoxPlanes(const VECTOR3& min, const VECTOR3& max, PLANE planes[6])
{
    planes[0] = PLANE(1, 0, 0, -min.x);
    planes[1] = PLANE(0, 1, 0, -min.y);
    planes[2] = PLANE(0, 0, 1, -min.z);
    planes[3] = PLANE(-1, 0, 0, max.x);
    planes[4] = PLANE(0, -1, 0, max.y);
    planes[5] = PLANE(0, 0, -1, max.z);
}

// Makes the eight children of a node. Each piece is cut down to the child's box plane by plane,
// and what survives decides whether the child becomes a leaf or is split again. After a failed
// cut, m_Failed stops the loops of all callers up the recursion, and BuildOctree discards the
// partial tree.
void BuildOctreeNode(POLYGON_OCTREE_NODE& node, const std::vector<CLIPPED_POLYGON>& pieces, BUILD& build, int depth)
{
    for (int k = 0; k < 8 && !build.m_Failed; ++k)
    {
        auto child = std::make_unique<POLYGON_OCTREE_NODE>();
        ChildBox(node.m_Min, node.m_Max, k, child->m_Min, child->m_Max);
        PLANE planes[6];
        BoxPlanes(child->m_Min, child->m_Max, planes);
        std::vector<CLIPPED_POLYGON> list;
        for (const CLIPPED_POLYGON& piece : pieces)
        {
            CLIPPED_POLYGON kept = piece;
            bool dropped = false;
            for (const PLANE& plane : planes)
            {
                const int side = ClassifyPolygonToPlane(plane, kept.m_Points);
                // Wholly outside one face means outside the box, so the remaining planes need no
                // test.
                if (side == POLY_SIDE_BACK)
                {
                    dropped = true;
                    break;
                }
                if (side != POLY_SIDE_SPANNING)
                    continue;
                if (!build.m_Split.Run(plane, kept.m_Points, {}, {}, PLANE_SPLIT_MODE::CLIP))
                {
                    build.m_Failed = true;
                    return;
                }
                // Output 0 holds the part inside this face. Fewer than three points no longer form
                // a polygon, so such a piece is dropped.
                const auto front = build.m_Split.GetPoints(0);
                if (front.size() < 3)
                {
                    dropped = true;
                    break;
                }
                // The points are copied because the splitter is used again for the next plane. The
                // view must be moved to the new vector at once, as replacing m_Own may free the
                // one it pointed into.
                kept.m_Own = std::make_shared<std::vector<VECTOR3>>(front.begin(), front.end());
                kept.m_Points = *kept.m_Own;
            }
            if (!dropped)
                list.push_back(std::move(kept));
        }
        // Distinct input polygons, in the order they first occur.
        if (++build.m_Stamp == 0)
        {
            // The stamp has wrapped to zero, which stands for "not seen". Old marks are wiped so
            // that none can match a reused stamp.
            std::fill(build.m_Seen.begin(), build.m_Seen.end(), 0u);
            build.m_Stamp = 1;
        }
        std::vector<int32_t> distinct;
        for (const CLIPPED_POLYGON& piece : list)
            if (build.m_Seen[size_t(piece.m_Index)] != build.m_Stamp)
            {
                build.m_Seen[size_t(piece.m_Index)] = build.m_Stamp;
                distinct.push_back(piece.m_Index);
            }
        const VECTOR3 size = child->m_Max - child->m_Min;
        // The volume falls to an eighth at each level. A root of side 16 has 4096, its children
        // 512 and theirs 64, so with a minimum of 100 the splitting ends at the 64s at the latest.
        const float volume = size.x * size.y * size.z;
        // The depth bound keeps every saved tree readable.
        if (int(distinct.size()) < OCTREE_LEAF_POLYGONS || volume < g_Octree.m_MinimumVolume ||
            depth + 1 >= OCTREE_MAXIMUM_DEPTH - 1)
        {
            child->m_Kind = OCTREE_LEAF;
            // Leaves keep only indices of whole input polygons. The clipped points serve to decide
            // which boxes a polygon reaches and are then thrown away.
            child->m_Polygons = std::move(distinct);
            ++g_Octree.m_Leaves;
            g_Octree.m_Indices += int(child->m_Polygons.size());
        }
        else
        {
            child->m_Kind = OCTREE_BRANCH;
            ++g_Octree.m_Branches;
            // The children start from the pieces already cut to this box, not from the parent's
            // list, so the work shrinks with depth.
            BuildOctreeNode(*child, list, build, depth + 1);
        }
        node.m_Children[k] = std::move(child);
    }
}

// Adds to the caller's counters, which must start at zero. The node passed in is counted too, and
// null nodes are skipped.
void CountNodes(const POLYGON_OCTREE_NODE* node, int& branches, int& leaves, int& indices)
{
    if (!node)
        return;
    if (node->m_Kind == OCTREE_LEAF)
    {
        ++leaves;
        indices += int(node->m_Polygons.size());
        return;
    }
    ++branches;
    for (const auto& child : node->m_Children)
        CountNodes(child.get(), branches, leaves, indices);
}

// Slack of the trace's box tests, so that float error at a node's faces
// never drops a polygon the segment reaches.
constexpr float TRACE_SLACK = 1e-3f;

// Cuts the segment to the node's box and passes the shortened segment on to every child. Children
// are not visited in order of distance, so the nearest hit is found by comparing all candidates,
// not by stopping at the first.
void TraceOctreeNode(const POLYGON_OCTREE_NODE* node, VECTOR3 a, VECTOR3 b)
{
    if (!node)
        return;
    PLANE planes[6];
    BoxPlanes(node->m_Min, node->m_Max, planes);
    for (const PLANE& plane : planes)
    {
        const float da = plane.DistanceTo(a) + TRACE_SLACK, db = plane.DistanceTo(b) + TRACE_SLACK;
        if (da < 0.0f && db < 0.0f)
            return;
        // Moves the outside end onto the face. With da = -1 and db = 3 the factor is 0.25, so a
        // moves a quarter of the way to b. The signs differ here, so the divisor is never zero.
        if (da < 0.0f)
            a = a + (b - a) * (da / (da - db));
        else if (db < 0.0f)
            b = a + (b - a) * (da / (da - db));
    }
    const VECTOR3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const VECTOR3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    if (lo.x > node->m_Max.x + TRACE_SLACK || lo.y > node->m_Max.y + TRACE_SLACK ||
        lo.z > node->m_Max.z + TRACE_SLACK || hi.x < node->m_Min.x - TRACE_SLACK ||
        hi.y < node->m_Min.y - TRACE_SLACK || hi.z < node->m_Min.z - TRACE_SLACK)
        return;
    if (node->m_Kind != OCTREE_LEAF)
    {
        for (const auto& child : node->m_Children)
            TraceOctreeNode(child.get(), a, b);
        return;
    }
    const uint32_t stamp = g_QueryStamp;
    for (int32_t index : node->m_Polygons)
    {
        // A polygon can be listed in several leaves. One test is enough, because it is made
        // against the full segment and not the part inside this leaf.
        if (index < 0 || index >= g_Octree.m_PolygonCount || g_Octree.m_Stamps[size_t(index)] == stamp)
            continue;
        g_Octree.m_Stamps[size_t(index)] = stamp;
        const POLY* polygon = g_Octree.m_Polygons->GetAt(index);
        if (!polygon)
            continue;
        // The original ends are used rather than a and b, so distances from different leaves are
        // all measured from the same start and can be compared.
        const float distance = IntersectSegmentPolygon(g_Octree.m_Start, g_Octree.m_End, *polygon);
        // On equal distances the polygon reached first stays.
        if (distance >= 0.0f && distance < g_Octree.m_Best)
        {
            g_Octree.m_Best = distance;
            g_Octree.m_Result.m_Polygon = index;
            g_Octree.m_Result.m_Record = polygon;
        }
    }
}

// The bounds are inclusive, so a point on a face shared by two children goes to the one with the
// lower child number, which is the upper half. Points outside the root give null.
const POLYGON_OCTREE_NODE* FindLeaf(const POLYGON_OCTREE_NODE* node, const VECTOR3& p)
{
    // A leaf, too, must hold the point: otherwise the first leaf child
    // reached would answer for points anywhere in its parent.
    if (!node || p.x < node->m_Min.x || p.y < node->m_Min.y || p.z < node->m_Min.z || p.x > node->m_Max.x ||
        p.y > node->m_Max.y || p.z > node->m_Max.z)
        return nullptr;
    if (node->m_Kind == OCTREE_LEAF)
        return node;
    for (const auto& child : node->m_Children)
        if (const POLYGON_OCTREE_NODE* leaf = FindLeaf(child.get(), p))
            return leaf;
    return nullptr;
}

// Appends to the list without clearing it. Only branch boxes are tested, so a leaf is listed
// whenever its parent touches the box, and callers get a superset of the leaves that really
// overlap it.
void CollectLeaves(const POLYGON_OCTREE_NODE* node, const VECTOR3& min, const VECTOR3& max,
                   std::vector<const POLYGON_OCTREE_NODE*>& list)
{
    if (!node)
        return;
    if (node->m_Kind == OCTREE_LEAF)
    {
        list.push_back(node);
        return;
    }
    if (min.x > node->m_Max.x || min.y > node->m_Max.y || min.z > node->m_Max.z || max.x < node->m_Min.x ||
        max.y < node->m_Min.y || max.z < node->m_Min.z)
        return;
    for (const auto& child : node->m_Children)
        CollectLeaves(child.get(), min, max, list);
}

// Visits leaves in child order, the same order on each walk of an unchanged tree. The visitor is
// copied at every level, so state it gathers must be held by reference.
template <typename VISIT> void ForEachLeaf(POLYGON_OCTREE_NODE* node, VISIT visit)
{
    if (!node)
        return;
    if (node->m_Kind == OCTREE_LEAF)
    {
        visit(*node);
        return;
    }
    for (auto& child : node->m_Children)
        ForEachLeaf(child.get(), visit);
}
} // namespace

uint32_t RaiseWorldQueryStamp()
{
    // Zero is skipped because m_Stamps is filled with it after a build, where it means "not tested
    // yet".
    if (++g_QueryStamp == 0)
        g_QueryStamp = 1;
    return g_QueryStamp;
}

// Takes effect at the next build; an existing tree is not changed.
void SetOctreeMinimumVolume(float volume)
{
    g_Octree.m_MinimumVolume = volume;
}

float GetOctreeMinimumVolume()
{
    return g_Octree.m_MinimumVolume;
}

// Replaces the previous tree, so pointers to its nodes become invalid. The new tree stays owned by
// this module, and null is returned when there are no points to enclose or a cut fails.
POLYGON_OCTREE_NODE* BuildOctree(const POINTER_ARRAY<POLY>& polygons)
{
    ClearCompiledOctree();
    const int count = polygons.GetCount();
    if (count <= 0)
        return nullptr;
    std::vector<CLIPPED_POLYGON> pieces;
    pieces.reserve(size_t(count));
    VECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int i = 0; i < count; ++i)
    {
        const POLY* polygon = polygons[i];
        if (!polygon)
            continue;
        CLIPPED_POLYGON piece;
        // The position in the input array, gaps included, so that leaf entries can index that
        // array directly even when null polygons are skipped.
        piece.m_Index = i;
        piece.m_Points = polygon->GetPoints();
        for (const VECTOR3& p : piece.m_Points)
        {
            min = VECTOR3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
            max = VECTOR3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
        }
        if (!piece.m_Points.empty())
            pieces.push_back(piece);
    }
    if (pieces.empty())
        return nullptr;
    // The root is a cube.
    const float lo = std::min({min.x, min.y, min.z}), hi = std::max({max.x, max.y, max.z});
    auto root = std::make_unique<POLYGON_OCTREE_NODE>();
    // The root is a branch however few polygons there are, which SaveOctree requires. It is not
    // included in m_Branches.
    root->m_Kind = OCTREE_BRANCH;
    // The lowest and highest coordinates over all axes are used. Extents of x 0 to 10, y -2 to 3
    // and z 1 to 4 give a cube from -2 to 10 on each axis.
    root->m_Min = VECTOR3(lo, lo, lo);
    root->m_Max = VECTOR3(hi, hi, hi);
    BUILD build;
    build.m_Seen.assign(size_t(count), 0u);
    BuildOctreeNode(*root, pieces, build, 0);
    if (build.m_Failed)
    {
        // The counters were raised during the build, so they must be reset along with the tree.
        ClearCompiledOctree();
        return nullptr;
    }
    g_Octree.m_Root = std::move(root);
    g_Octree.m_Polygons = &polygons;
    g_Octree.m_PolygonCount = count;
    g_Octree.m_Stamps.assign(size_t(count), 0u);
    PrintCompilerMessage("NUM OCTREE NODES : %i\n", g_Octree.m_Branches);
    PrintCompilerMessage("NUM OCTREE LEAVES : %i\n", g_Octree.m_Leaves);
    return g_Octree.m_Root.get();
}

POLYGON_OCTREE_NODE* GetCompiledOctree()
{
    return g_Octree.m_Root.get();
}

// The minimum volume, the back-face setting and the last trace result are left as they are.
void ClearCompiledOctree()
{
    g_Octree.m_Root.reset();
    g_Octree.m_Polygons = nullptr;
    g_Octree.m_PolygonCount = 0;
    g_Octree.m_Branches = g_Octree.m_Leaves = g_Octree.m_Indices = 0;
    g_Octree.m_Stamps.clear();
}

int GetOctreeBranchCount()
{
    return g_Octree.m_Branches;
}

int GetOctreeLeafCount()
{
    return g_Octree.m_Leaves;
}

int GetOctreeIndexCount()
{
    return g_Octree.m_Indices;
}

// Writes a node before its children: kind, box, then either the polygon count and indices or the
// eight children. No child count is stored, which is why a gap must still be written as a node.
bool SaveOctreeNode(BINARY_FILE& file, const POLYGON_OCTREE_NODE* node)
{
    // A missing child is written as an empty leaf.
    const bool leaf = !node || node->m_Kind == OCTREE_LEAF;
    bool ok = file.WriteUChar(uint8_t(leaf ? OCTREE_LEAF : OCTREE_BRANCH)) != 0;
    const VECTOR3 min = node ? node->m_Min : VECTOR3(0, 0, 0), max = node ? node->m_Max : VECTOR3(0, 0, 0);
    // The write stands before "&& ok" so that it is still attempted after an earlier failure. The
    // same order is used throughout the saving code.
    for (float v : {min.x, min.y, min.z, max.x, max.y, max.z})
        ok = file.WriteFloat(v) != 0 && ok;
    if (leaf)
    {
        const int count = node ? int(node->m_Polygons.size()) : 0;
        ok = file.WriteInt(count) != 0 && ok;
        for (int i = 0; i < count; ++i)
            ok = file.WriteInt(node->m_Polygons[size_t(i)]) != 0 && ok;
        return ok;
    }
    for (const auto& child : node->m_Children)
        ok = SaveOctreeNode(file, child.get()) && ok;
    return ok;
}

bool SaveOctree(BINARY_FILE& file, const POLYGON_OCTREE_NODE* root)
{
    if (!root || root->m_Kind != OCTREE_BRANCH)
        return false;
    // Counted from the tree passed in, not taken from the build's counters, so the header
    // describes this root. A root with eight leaves is written as 0 branches and 8 leaves.
    int branches = 0, leaves = 0, indices = 0;
    CountNodes(root, branches, leaves, indices);
    // The root is not counted among the branches.
    bool ok = file.WriteInt(branches - 1) != 0;
    ok = file.WriteInt(leaves) != 0 && ok;
    ok = file.WriteInt(indices) != 0 && ok;
    return SaveOctreeNode(file, root) && ok;
}

void SetOctreeBackFaceCulling(bool on)
{
    g_Octree.m_BackFaces = on;
}

// Returns the squared distance from start to the crossing, or -1 for a miss, so callers must test
// the sign before comparing.
float IntersectSegmentPolygon(const VECTOR3& start, const VECTOR3& end, const POLY& polygon)
{
    const int n = polygon.GetCount();
    if (n < 3)
        return -1.0f;
    PLANE plane;
    if (const PLANE* listed = GetCompilerPlane(polygon.m_PlaneIndex))
        plane = *listed;
    else
        plane.FromPoints(polygon[0], polygon[1], polygon[2]);
    const float s = plane.DistanceTo(start), e = plane.DistanceTo(end);
    // Both ends on the same side means no crossing. Zero counts as the front, so a segment lying
    // in the plane misses, while one that starts on it and ends behind it crosses at distance 0.
    if ((s < 0.0f) == (e < 0.0f))
        return -1.0f;
    if (g_Octree.m_BackFaces && s < 0.0f)
        return -1.0f;
    // With s = 3 and e = -1 the crossing lies 3/4 of the way along. The test above guarantees that
    // s and e differ.
    const VECTOR3 crossing = start + (end - start) * (s / (s - e));
    // Every triangle of the polygon's fan.
    for (int k = 2; k < n; ++k)
        if (InTriangle(crossing, polygon[0], polygon[k - 1], polygon[k]))
            return start.DistanceSquared(crossing);
    return -1.0f;
}

// Finds the nearest polygon between the two points. The query lives in shared state that the
// recursion reads, so traces must not overlap.
bool TraceOctreeRay(const VECTOR3& start, const VECTOR3& end)
{
    g_Octree.m_Start = start;
    g_Octree.m_End = end;
    g_Octree.m_Best = FLT_MAX;
    // Reset before the early return, so that a failed trace does not leave the previous hit
    // behind.
    g_Octree.m_Result = OCTREE_TRACE_RESULT{};
    RaiseWorldQueryStamp();
    if (!g_Octree.m_Root || !g_Octree.m_Polygons)
        return false;
    TraceOctreeNode(g_Octree.m_Root.get(), start, end);
    if (g_Octree.m_Result.m_Polygon < 0)
        return false;
    g_Octree.m_Result.m_Distance = std::sqrt(g_Octree.m_Best);
    const VECTOR3 direction = end - start;
    const float length = direction.Length();
    // The hit point is rebuilt from the distance: 2 along a segment of length 8 is a quarter of
    // the way. The length test prevents a division by zero.
    g_Octree.m_Result.m_Point = length > 0.0f ? start + direction * (g_Octree.m_Result.m_Distance / length) : start;
    return true;
}

// The reference is to the shared result, which the next trace overwrites. Copy it to keep it.
const OCTREE_TRACE_RESULT& GetOctreeTraceResult()
{
    return g_Octree.m_Result;
}

const POLYGON_OCTREE_NODE* FindOctreeLeafAt(const VECTOR3& point)
{
    return FindLeaf(g_Octree.m_Root.get(), point);
}

void CollectOctreeLeavesInBox(const VECTOR3& minimum, const VECTOR3& maximum,
                              std::vector<const POLYGON_OCTREE_NODE*>& list)
{
    CollectLeaves(g_Octree.m_Root.get(), minimum, maximum, list);
}

// Appends the polygons to output in the order the leaves first list them, then rewrites neighbour
// links and leaf lists to the new positions. The POLY objects themselves are changed, not copies.
bool RenumberOctreePolygons(POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>& output)
{
    POLYGON_OCTREE_NODE* root = g_Octree.m_Root.get();
    const int count = polygons.GetCount();
    if (!root)
        return false;
    std::vector<int32_t> table(static_cast<size_t>(count));
    // Output may already hold polygons. New indices follow on from them, and only the entries
    // added here have their neighbours rewritten.
    const int first = output.GetCount();
    for (int i = 0; i < count; ++i)
        table[size_t(i)] = i;
    std::vector<uint8_t> taken(size_t(count), 0);
    RaiseWorldQueryStamp();
    bool ok = true;
    ForEachLeaf(root, [&](POLYGON_OCTREE_NODE& leaf) {
        for (int32_t index : leaf.m_Polygons)
        {
            if (index < 0 || index >= count || taken[size_t(index)])
                continue;
            taken[size_t(index)] = 1;
            // The index is taken before the append. If output holds 2 entries and the first leaf
            // lists 5 and 3, polygon 5 becomes 2 and polygon 3 becomes 3. Append must then report
            // a count one higher than the index.
            table[size_t(index)] = output.GetCount();
            if (output.Append(polygons[index]) != table[size_t(index)] + 1)
                ok = false;
        }
    });
    // This needs the finished table, since a neighbour may be appended later than the polygon that
    // refers to it.
    for (int i = first; i < output.GetCount(); ++i)
    {
        POLY* polygon = output[i];
        if (!polygon)
            continue;
        for (int k = 0; k < polygon->m_Neighbours.GetCount(); ++k)
        {
            int32_t& neighbour = polygon->m_Neighbours[k];
            if (neighbour >= 0 && neighbour < count)
                neighbour = table[size_t(neighbour)];
        }
    }
    // A separate walk, because the first one looks up polygons by the old indices, and a polygon
    // listed in several leaves must be translated in each.
    ForEachLeaf(root, [&](POLYGON_OCTREE_NODE& leaf) {
        for (int32_t& index : leaf.m_Polygons)
            if (index >= 0 && index < count)
                index = table[size_t(index)];
    });
    return ok;
}

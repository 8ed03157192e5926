// Point, segment and bookkeeping queries over a built tree. Every walk keeps
// its own stack.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/centroid.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly_outline.h"

namespace
{

// Distances within this of a node's plane count as on it for segments.
constexpr float SEGMENT_EPSILON = 0.0002f;
// The trace's first best squared distance.
constexpr float TRACE_START_BEST = 100000.0f;
// How close a node's plane must pass to a hit to be the hit polygon's.
constexpr float HIT_PLANE_TOLERANCE = 0.01f;
// Half size of the box a point lookup searches.
constexpr float POINT_QUERY_HALF_SIZE = 0.1f;
// How far outside an edge a point may still be inside a polygon.
constexpr float POINT_EDGE_TOLERANCE = 0.01f;
// How far off a node's plane a point lookup still looks on both sides.
constexpr float POINT_PLANE_BAND = 0.05f;

// The node's plane; a node without a listed one has everything on it.
const PLANE& NodePlane(const BSP_NODE& node)
{
    // Static, so that the returned reference outlives the call.
    static const PLANE none;
    const PLANE* plane = GetCompilerPlane(node.m_PlaneIndex);
    return plane ? *plane : none;
}

// A node still to visit, with only the stretch of the segment that falls on its side of the planes
// above it.
struct SEGMENT_PART
{
    const BSP_NODE* m_Node;
    VECTOR3 m_Start;
    VECTOR3 m_End;
};

// The distances must differ, which callers ensure by calling only when the ends lie on different
// sides. With da = 3 and db = -1 the crossing lies 3 / 4 of the way from a to b.
VECTOR3 Crossing(const VECTOR3& a, const VECTOR3& b, float da, float db)
{
    return a + (b - a) * (da / (da - db));
}

// The parts of the segment, walked in order from its start (negative distance
// is the back side), handed to `atLeaf` leaf by leaf; the walk ends when it
// returns false.
template <typename AT_LEAF>
void WalkSegment(const BSP_NODE* root, const VECTOR3& start, const VECTOR3& end, AT_LEAF atLeaf)
{
    std::vector<SEGMENT_PART> stack;
    if (root)
        stack.push_back({root, start, end});
    while (!stack.empty())
    {
        // A copy, since the pushes below may reallocate the stack.
        const SEGMENT_PART part = stack.back();
        stack.pop_back();
        if (!part.m_Node)
            continue;
        if (const auto* leaf = dynamic_cast<const BSP_LEAF*>(part.m_Node))
        {
            if (!atLeaf(*leaf, part.m_Start, part.m_End))
                return;
            continue;
        }
        const PLANE& plane = NodePlane(*part.m_Node);
        const float da = plane.DistanceTo(part.m_Start);
        const float db = plane.DistanceTo(part.m_End);
        const BSP_NODE* sideA = da < 0.0f ? part.m_Node->GetBack() : part.m_Node->GetFront();
        const BSP_NODE* sideB = db < 0.0f ? part.m_Node->GetBack() : part.m_Node->GetFront();
        // Also true when both children are missing; the null is pushed and then skipped. Otherwise
        // one distance is negative and the other is not, so the division in Crossing has a nonzero
        // divisor.
        if (sideA == sideB)
        {
            stack.push_back({sideA, part.m_Start, part.m_End});
            continue;
        }
        const VECTOR3 crossing = Crossing(part.m_Start, part.m_End, da, db);
        // The far part goes in first so that the near part, with everything below it, is popped
        // first. This is what gives the leaves their order from start to end.
        stack.push_back({sideB, crossing, part.m_End});
        stack.push_back({sideA, part.m_Start, crossing});
    }
}

std::vector<int32_t>* IndexList(BSP_NODE& node)
{
    if (auto* leaf = dynamic_cast<BSP_LEAF*>(&node))
        return &leaf->m_PolygonIndices;
    if (auto* inner = dynamic_cast<BSP_INTERNAL_NODE*>(&node))
        return &inner->m_PolygonIndices;
    return nullptr;
}

// Boxes that merely touch count as overlapping.
bool BoxesOverlap(const BSP_NODE& node, const VECTOR3& low, const VECTOR3& high)
{
    return node.m_BoxMin.x <= high.x && node.m_BoxMax.x >= low.x && node.m_BoxMin.y <= high.y &&
           node.m_BoxMax.y >= low.y && node.m_BoxMin.z <= high.z && node.m_BoxMax.z >= low.z;
}

// Whether the point (on the polygon's plane) lies inside every edge, within
// the tolerance.
bool PolygonHoldsPoint(const POLY& polygon, const VECTOR3& point)
{
    // Inner sides whichever way the polygon winds.
    return polygon.GetCount() >= 3 &&
           IsWithinOutlineEdges(polygon.GetPoints(), GetWindingNormal(polygon.GetPoints()), point, POINT_EDGE_TOLERANCE);
}

} // namespace

// A point exactly on a plane goes to the front. The result is null for an empty tree or a missing
// child on the way down.
BSP_LEAF* FindLeaf(BSP_NODE* root, const VECTOR3& point)
{
    BSP_NODE* node = root;
    while (node && !node->IsLeaf())
        node = NodePlane(*node).DistanceTo(point) >= 0.0f ? node->GetFront() : node->GetBack();
    return dynamic_cast<BSP_LEAF*>(node);
}

// Purely a report: it steps one plane normal to either side of each polygon's centroid and prints
// when the front leaf is solid or the back leaf is not. The result is true whatever was printed,
// and polygons without a listed plane are skipped.
bool ValidateBspTree(BSP_NODE* root, const POINTER_ARRAY<POLY>& polygons)
{
    for (const POLY* polygon : polygons)
    {
        const PLANE* plane = polygon ? GetCompilerPlane(polygon->m_PlaneIndex) : nullptr;
        if (!plane)
            continue;
        VECTOR3 centroid;
        GetCentroid(polygon->GetPoints(), centroid);
        const VECTOR3 normal = plane->GetNormal();
        const BSP_LEAF* inFront = FindLeaf(root, centroid + normal);
        if (inFront && inFront->IsSolid())
            PrintCompilerMessage("BSP ERROR - point in front of poly is in SOLID space.\n");
        const BSP_LEAF* behind = FindLeaf(root, centroid - normal);
        if (behind && !behind->IsSolid())
            PrintCompilerMessage("BSP ERROR - point behind poly is in EMPTY space.\n");
    }
    return true;
}

// Clear means that no solid leaf without BSP_NODE_PASS is met; a null tree is clear as well. The
// shared stack means that a call must not start while another is running.
bool IsSegmentClear(const BSP_NODE* node, const VECTOR3& start, const VECTOR3& end)
{
    // Lines of sight come by the million (the light grid): one stack serves
    // them all, as the tree's queries run one at a time.
    static std::vector<SEGMENT_PART> stack;
    // An earlier call that found a blocker returned with parts still waiting; clearing drops them
    // but keeps the memory.
    stack.clear();
    stack.push_back({node, start, end});
    while (!stack.empty())
    {
        const SEGMENT_PART part = stack.back();
        stack.pop_back();
        const BSP_NODE* current = part.m_Node;
        if (!current)
            continue;
        if (current->IsLeaf())
        {
            if (current->IsSolid() && !(current->m_Flags & BSP_NODE_PASS))
                return false;
            continue;
        }
        const PLANE& plane = NodePlane(*current);
        // These refer to the copy in `part`, not to the stack, so they survive the pushes below.
        const VECTOR3& a = part.m_Start;
        const VECTOR3& b = part.m_End;
        const float da = plane.DistanceTo(a);
        const float db = plane.DistanceTo(b);
        const bool aOn = da > -SEGMENT_EPSILON && da < SEGMENT_EPSILON;
        const bool bOn = db > -SEGMENT_EPSILON && db < SEGMENT_EPSILON;
        // A segment lying in the plane is followed on the front side only.
        if (aOn && bOn)
            stack.push_back({current->GetFront(), a, b});
        else if (da > SEGMENT_EPSILON && db < -SEGMENT_EPSILON)
        {
            // Split only when both ends are clearly off the plane on opposite sides. With da =
            // 0.0001 and db = -5 the start counts as on the plane, and the whole segment goes to
            // the back in one of the later branches, with no sliver in front.
            const VECTOR3 crossing = Crossing(a, b, da, db);
            stack.push_back({current->GetFront(), a, crossing});
            stack.push_back({current->GetBack(), crossing, b});
        }
        else if (da < -SEGMENT_EPSILON && db > SEGMENT_EPSILON)
        {
            const VECTOR3 crossing = Crossing(a, b, da, db);
            stack.push_back({current->GetBack(), a, crossing});
            stack.push_back({current->GetFront(), crossing, b});
        }
        else if (da <= SEGMENT_EPSILON && db <= SEGMENT_EPSILON)
            stack.push_back({current->GetBack(), a, b});
        else
            stack.push_back({current->GetFront(), a, b});
    }
    return true;
}

// Finds the solid leaf end nearest to the start, then the plane that passes through it, then the
// polygon on that plane. Null comes back when any of the three steps finds nothing.
POLY* TracePolygonHit(BSP_NODE* root, const VECTOR3& start, const VECTOR3& end, const POINTER_ARRAY<POLY>& polygons)
{
    float best = TRACE_START_BEST;
    VECTOR3 hit;
    const BSP_LEAF* hitLeaf = nullptr;
    WalkSegment(root, start, end, [&](const BSP_LEAF& leaf, const VECTOR3& a, const VECTOR3& b) {
        if (!leaf.IsSolid())
            return true;
        // Both ends of the part are offered, and the strict comparison keeps the earlier leaf on a
        // tie. As `best` starts at 100000 squared, a hit further than about 316 units from the
        // start is not taken.
        for (const VECTOR3* offered : {&a, &b})
        {
            const float distance = start.DistanceSquared(*offered);
            if (distance < best)
            {
                best = distance;
                hit = *offered;
                hitLeaf = &leaf;
            }
        }
        return true;
    });
    if (!hitLeaf)
        return nullptr;
    int32_t planeIndex = -1;
    // Climbs from the leaf to the root, so when several planes pass through the hit the one
    // deepest in the tree wins. With no match the index stays -1.
    for (const BSP_NODE* node = hitLeaf->m_Parent; node; node = node->m_Parent)
    {
        const PLANE* plane = GetCompilerPlane(node->m_PlaneIndex);
        if (plane && std::fabs(plane->DistanceTo(hit)) < HIT_PLANE_TOLERANCE)
        {
            planeIndex = node->m_PlaneIndex;
            break;
        }
    }
    return FindPolygonAtPoint(hit, root, planeIndex, polygons);
}

// Returns the first polygon found with exactly this plane index that holds the point, so a polygon
// with another index is passed over even if it lies in the same place.
POLY* FindPolygonAtPoint(const VECTOR3& point, BSP_NODE* root, int32_t planeIndex, const POINTER_ARRAY<POLY>& polygons)
{
    const PLANE* wanted = GetCompilerPlane(planeIndex);
    if (!wanted)
        return nullptr;
    const VECTOR3 half(POINT_QUERY_HALF_SIZE, POINT_QUERY_HALF_SIZE, POINT_QUERY_HALF_SIZE);
    const VECTOR3 low = point - half;
    const VECTOR3 high = point + half;
    std::vector<const BSP_NODE*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty())
    {
        const BSP_NODE* node = stack.back();
        stack.pop_back();
        // Leaves are handled before the box test because filtering widens the boxes of inner nodes
        // only.
        if (const auto* leaf = dynamic_cast<const BSP_LEAF*>(node))
        {
            for (int32_t index : leaf->m_PolygonIndices)
            {
                POLY* polygon = polygons.GetAt(index);
                if (polygon && polygon->m_PlaneIndex == planeIndex &&
                    PolygonHoldsPoint(*polygon, point))
                    return polygon;
            }
            continue;
        }
        if (!BoxesOverlap(*node, low, high))
            continue;
        const float distance = NodePlane(*node).DistanceTo(point);
        // Near the plane both sides are searched, as the polygon may have been recorded on either.
        // A distance of 0.03 visits both children, 0.2 only the front and -0.2 only the back; the
        // front is pushed last and so searched first.
        if (distance < POINT_PLANE_BAND && node->GetBack())
            stack.push_back(node->GetBack());
        if (distance >= -POINT_PLANE_BAND && node->GetFront())
            stack.push_back(node->GetFront());
    }
    return nullptr;
}

// Distances are measured to both ends of each leaf's stretch, and only those below the world
// extent count. The leaf holding the start is at distance zero and wins unless it is excluded, in
// which case the next one along the segment normally does.
BSP_LEAF* FindNearestLeaf(BSP_NODE* root, const BSP_LEAF* excluded, const VECTOR3& start, const VECTOR3& end)
{
    float best = GetWorldExtent();
    const BSP_LEAF* nearest = nullptr;
    WalkSegment(root, start, end, [&](const BSP_LEAF& leaf, const VECTOR3& a, const VECTOR3& b) {
        if (&leaf != excluded)
        {
            for (const VECTOR3* partEnd : {&a, &b})
            {
                const float distance = PointDistance(start, *partEnd);
                if (distance < best)
                {
                    best = distance;
                    nearest = &leaf;
                }
            }
        }
        // The walk ends at the first solid leaf, after that leaf has been considered, and even
        // when it is the excluded one. Leaves behind it are never candidates.
        return !leaf.IsSolid();
    });
    return const_cast<BSP_LEAF*>(nearest);
}

// Appends to the list without clearing it.
void CollectLeaves(BSP_NODE* root, std::vector<BSP_LEAF*>& leaves)
{
    VisitBspNodes(root, [&leaves](BSP_NODE& node) {
        if (auto* leaf = dynamic_cast<BSP_LEAF*>(&node))
            leaves.push_back(leaf);
    });
}

// One entry for each inner node, so a plane that several nodes share appears several times.
void CollectNodePlanes(BSP_NODE* root, std::vector<int32_t>& planes)
{
    VisitBspNodes(root, [&planes](BSP_NODE& node) {
        if (!node.IsLeaf())
            planes.push_back(node.m_PlaneIndex);
    });
}

// Closes the gap after a polygon leaves the array: with 4 removed, {2, 5, 7} becomes {2, 4, 6}. An
// entry equal to removedIndex is neither changed nor erased here.
void RenumberPolygonIndices(BSP_NODE* root, int32_t removedIndex)
{
    VisitBspNodes(root, [removedIndex](BSP_NODE& node) {
        if (std::vector<int32_t>* list = IndexList(node))
            for (int32_t& index : *list)
                if (index > removedIndex)
                    --index;
    });
}

// The byte count comes from fixed sizes per item, not from the size of the classes in memory. The
// const_cast is only for VisitBspNodes; the visitor changes nothing.
BSP_MEASURE MeasureBspTree(const BSP_NODE* root)
{
    BSP_MEASURE measure;
    VisitBspNodes(const_cast<BSP_NODE*>(root), [&measure](BSP_NODE& node) {
        if (const auto* leaf = dynamic_cast<const BSP_LEAF*>(&node))
        {
            ++measure.m_Leaves;
            // A leaf with 2 portals and 3 polygon indices adds 28 + 24 + 12 = 64.
            measure.m_Bytes += 28 + 12 * int64_t(leaf->m_Portals.size()) + 4 * int64_t(leaf->m_PolygonIndices.size());
        }
        else
        {
            ++measure.m_InternalNodes;
            // A flat amount: an inner node's own polygon indices are not counted.
            measure.m_Bytes += 18;
        }
    });
    return measure;
}

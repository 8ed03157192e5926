// Path nodes of a world: the ".nod" reader, free space, leaf lists,
// drawing, entry occupancy and the node search with smoothing.
#include "world/path_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "render/camera_frustum.h"
#include "render/debug_drawing.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The comparison takes in the closing zero, 18 bytes in all, so a longer name that merely begins
// the same way is not accepted. The data starts at HEADER_BYTES whatever the length of the magic.
constexpr char MAGIC_2_2[] = "HALVPATHNODES_2_2";
constexpr char MAGIC_2_3[] = "HALVPATHNODES_2_3";
constexpr int HEADER_BYTES = 32;
// Nothing in a world lies farther out than this; a node beyond it is junk.
constexpr float POSITION_LIMIT = 1.0e6f;
// A ".nod" larger than this is not a path-node file of any world we load.
constexpr int64_t FILE_BYTE_LIMIT = int64_t(1) << 28;

// Serves twice in IsGroundContinuous: as the distance between probes along the segment and as the
// offset of the two probes beside it.
constexpr float GROUND_STEP = 0.125f;
// About the cosine of 45 degrees: for a unit normal, ground that steep or steeper does not count
// as ground.
constexpr float GROUND_MIN_NORMAL_Y = 0.707f;
// With steps of 0.125 this refuses segments longer than 12500 units before the step count is
// turned into an int.
constexpr int GROUND_STEP_LIMIT = 100000;

constexpr uint32_t NODE_GREEN = 0xFF00FF00u;
constexpr uint32_t NODE_YELLOW = 0xFFFFFF00u;
constexpr uint32_t NODE_RED = 0xFFFF0000u;

// A cursor over the bytes of the file; every read is checked.
struct NODE_FILE_CURSOR
{
    // Held by reference, so the bytes must outlive the cursor.
    const std::vector<uint8_t>& m_Bytes;
    size_t m_At = 0;

    // Cannot wrap below zero: the loader starts the cursor only after checking that the header is
    // there, and Take moves it only over bytes it has found to exist.
    size_t Remaining() const { return m_Bytes.size() - m_At; }
    // On failure neither the value nor the position changes. The copy goes through memcpy because
    // fields lie unaligned in the file, for example the float that follows a one-byte flag.
    template <typename T> bool Take(T& value)
    {
        if (Remaining() < sizeof(T))
            return false;
        std::memcpy(&value, m_Bytes.data() + m_At, sizeof(T));
        m_At += sizeof(T);
        return true;
    }
};

std::vector<uint8_t> ReadAll(FILEREADER& reader, bool& tooLarge)
{
    std::vector<uint8_t> bytes;
    tooLarge = false;
    uint8_t block[65536];
    for (;;)
    {
        // A short read is not taken as the end; only a read of nothing ends the loop.
        const size_t got = reader.Read(block, 1, sizeof block);
        if (got == 0)
            break;
        // Checked before the block is added, so the buffer never grows past the limit; the caller
        // must look at tooLarge, since the bytes gathered so far are still returned.
        if (int64_t(bytes.size() + got) > FILE_BYTE_LIMIT)
        {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    return bytes;
}

// A box around a segment as six planes (inside: n.p <= c).
struct CORRIDOR
{
    // Pairs of opposite planes: 0 and 1 close the ends, 2 and 3 the sides, 4 and 5 the top and
    // bottom.
    VECTOR3 m_Normals[6];
    float m_Offsets[6];
    VECTOR3 m_Min, m_Max; // the box that holds it, for the octree
};

// Builds the planes from the horizontal heading h, the sideways direction s and the slope's upward
// normal u. bottom and top are heights relative to the segment, and the box runs halfWidth past
// both ends: from x = 0 to x = 4 with halfWidth 0.5 it covers -0.5 to 4.5.
CORRIDOR MakeCorridor(const VECTOR3& a, const VECTOR3& b, float halfWidth, float bottom, float top)
{
    CORRIDOR c;
    VECTOR3 d = b - a;
    VECTOR3 h(d.x, 0.0f, d.z);
    const float hl = h.Length();
    // A vertical or zero-length segment has no heading, so the x axis stands in; d is replaced as
    // well, so that the cross product below gives a level top and bottom.
    if (hl < 1.0e-6f)
    {
        h = VECTOR3(1.0f, 0.0f, 0.0f);
        d = h;
    }
    else
        h = h * (1.0f / hl);
    VECTOR3 s = CrossProduct(VECTOR3(0.0f, 1.0f, 0.0f), h); // horizontal, across
    s.Normalise();
    VECTOR3 u = CrossProduct(d, s);
    if (u.Normalise() < 1.0e-6f)
        u = VECTOR3(0.0f, 1.0f, 0.0f);
    // The top plane must face up, or top and bottom would change places.
    if (u.y < 0.0f)
        u = u * -1.0f;
    // A vertical height becomes a distance along the tilted normal when multiplied by u.y: on a 45
    // degree slope a top of 2 gives an offset of about 1.41. The floor of 0.001 keeps some
    // thickness on a near-vertical segment.
    const float uy = std::max(u.y, 1.0e-3f);
    c.m_Normals[0] = h;
    c.m_Offsets[0] = DotProduct(h, b) + halfWidth;
    c.m_Normals[1] = h * -1.0f;
    c.m_Offsets[1] = -DotProduct(h, a) + halfWidth;
    c.m_Normals[2] = s;
    c.m_Offsets[2] = DotProduct(s, a) + halfWidth;
    c.m_Normals[3] = s * -1.0f;
    c.m_Offsets[3] = -DotProduct(s, a) + halfWidth;
    // Top and bottom follow the slope of the segment; heights are vertical.
    c.m_Normals[4] = u;
    c.m_Offsets[4] = DotProduct(u, a) + top * uy;
    c.m_Normals[5] = u * -1.0f;
    c.m_Offsets[5] = -(DotProduct(u, a) + bottom * uy);
    // A corner lies halfWidth along the heading and halfWidth across it, at most 1.42 half widths
    // from an end on x or z, so 1.5 covers every heading.
    const float reach = halfWidth * 1.5f;
    c.m_Min = VECTOR3(std::min(a.x, b.x) - reach, std::min(a.y, b.y) + std::min(bottom, 0.0f) - reach,
                      std::min(a.z, b.z) - reach);
    c.m_Max = VECTOR3(std::max(a.x, b.x) + reach, std::max(a.y, b.y) + std::max(top, 0.0f) + reach,
                      std::max(a.z, b.z) + reach);
    return c;
}

// What is left of the polygon inside every plane of the corridor.
size_t ClipToCorridor(const CORRIDOR& c, std::vector<VECTOR3>& points, std::vector<VECTOR3>& scratch)
{
    // Each pass cuts the polygon by one plane and hands the result to the next. Fewer than three
    // points means that nothing with an area is left, and the remaining planes are skipped.
    for (int k = 0; k < 6 && points.size() >= 3; ++k)
    {
        scratch.clear();
        const VECTOR3& n = c.m_Normals[k];
        const float o = c.m_Offsets[k];
        for (size_t i = 0; i < points.size(); ++i)
        {
            const VECTOR3& p = points[i];
            const VECTOR3& q = points[(i + 1) % points.size()];
            const float dp = DotProduct(n, p) - o, dq = DotProduct(n, q) - o;
            // A point exactly on the plane is kept here, and the strict signs of the crossing test
            // below make no second copy of it.
            if (dp <= 0.0f)
                scratch.push_back(p);
            // The edge is cut where the distance reaches zero: with dp = -1 and dq = 3 the new
            // point lies a quarter of the way from p to q.
            if ((dp < 0.0f && dq > 0.0f) || (dp > 0.0f && dq < 0.0f))
                scratch.push_back(p + (q - p) * (dp / (dp - dq)));
        }
        // Swapping keeps the storage of both vectors in use, so clipping many polygons seldom
        // allocates.
        points.swap(scratch);
    }
    return points.size();
}

// The entry's box lies wholly outside one plane of the corridor.
bool EntrySeparated(const CORRIDOR& c, const WORLD_ENTRY& e)
{
    // Only the corridor's own planes are tried. True proves the two apart; false means only that
    // none of these six planes parts them, so an entry near a corner may count as touching.
    for (int k = 0; k < 6; ++k)
    {
        bool allOut = true;
        for (const VECTOR3& corner : e.m_WorldCorners)
            if (DotProduct(c.m_Normals[k], corner) - c.m_Offsets[k] <= 0.0f)
            {
                allOut = false;
                break;
            }
        if (allOut)
            return true;
    }
    return false;
}

// Bit 1 of flags asks about the world's polygons and bit 2 about its entries; with neither set the
// answer is false. The first hit ends the search.
bool CorridorBlocked(WORLD& w, const CORRIDOR& c, int flags)
{
    if (flags & 1)
    {
        std::vector<WORLD_OCTREE_NODE*> leaves;
        w.CollectLeavesInBox(c.m_Min, c.m_Max, leaves);
        // A tree that is a single leaf has that leaf as its root, so it is added by hand. Should
        // it already be on the list, the stamp below makes the second visit harmless.
        if (const WORLD_OCTREE_NODE* root = w.GetOctreeRoot(); root && root->m_Kind == OCTREE_LEAF)
            leaves.push_back(const_cast<WORLD_OCTREE_NODE*>(root));
        // A polygon can be listed by several leaves. A fresh stamp for each query lets it be
        // clipped once without clearing marks left by earlier queries.
        const int32_t stamp = int32_t(RaiseWorldQueryStamp());
        const std::vector<int32_t>& indices = w.GetOctreeIndices();
        std::vector<VECTOR3> points, scratch;
        for (const WORLD_OCTREE_NODE* leaf : leaves)
            for (int32_t i = 0; i < leaf->m_Count; ++i)
            {
                const int64_t at = int64_t(leaf->m_First) + i;
                if (at < 0 || at >= int64_t(indices.size()))
                    break;
                const int32_t index = indices[size_t(at)];
                if (index < 0 || index >= w.m_Polygons.GetCount())
                    continue;
                POLYGON_RECORD& p = w.m_Polygons[index];
                if (p.m_Mark == stamp)
                    continue;
                // Marked before the vertex check, so a polygon with a bad vertex range is also
                // passed over in later leaves.
                p.m_Mark = stamp;
                if (p.m_FirstVertex < 0 || int64_t(p.m_FirstVertex) + p.m_VertexCount > w.m_Positions.GetCount())
                    continue;
                points.assign(&w.m_Positions[p.m_FirstVertex], &w.m_Positions[p.m_FirstVertex] + p.m_VertexCount);
                // Three or more points left means that part of the polygon lies within the
                // corridor.
                if (ClipToCorridor(c, points, scratch) >= 3)
                    return true;
            }
    }
    // Entries excluded from queries are passed over, which is how a path search keeps the walker
    // from blocking its own way.
    if (flags & 2)
        for (WORLD_ENTRY* e : w.m_Entries)
            if (e && e->m_Owner && !e->IsExcludedFromQueries() && !(e->m_Flags & WORLD_ENTRY_BLANKING_PLATE) &&
                !EntrySeparated(c, *e))
                return true;
    return false;
}

// The outward distance of a point from one face plane of the entry's
// box, in metres whichever way the plane was built.
float OutwardDistance(const WORLD_ENTRY& e, int face, const VECTOR3& point)
{
    const PLANE& plane = e.m_FacePlanes[face];
    // Dividing by this length at the end gives a true distance even when the plane's normal is not
    // a unit vector.
    const float length = plane.GetNormal().Length();
    // A face without a usable normal answers 0, which passes the nearness test in
    // UpdateEntryNodes, so such a face never rejects a node.
    if (!(length > 0.0f))
        return 0.0f;
    const VECTOR3 centre = (e.m_BoxMin + e.m_BoxMax) * 0.5f;
    // The box centre is inside, so the side it falls on tells which way the normal points. With a
    // unit normal, 2 at the centre and -1 at the point give a sign of -1 and an outward distance
    // of 1.
    const float sign = plane.DistanceTo(centre) > 0.0f ? -1.0f : 1.0f;
    return sign * plane.DistanceTo(point) / length;
}

// The point of the triangle nearest p.
VECTOR3 NearestOnTriangle(const VECTOR3& p, const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    // Tries the regions around the triangle in turn, corners and edges first. Only when p projects
    // inside is the point mixed from all three corners.
    const VECTOR3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = DotProduct(ab, ap), d2 = DotProduct(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const VECTOR3 bp = p - b;
    const float d3 = DotProduct(ab, bp), d4 = DotProduct(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    // p lies beside edge ab, and d1 / (d1 - d3) is how far along it the nearest point sits: d1 = 1
    // and d3 = -3 give a quarter of the way from a.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const VECTOR3 cp = p - c;
    const float d5 = DotProduct(ab, cp), d6 = DotProduct(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    // A triangle without area can end up with a zero sum; a corner is returned rather than
    // dividing by it.
    if (!(sum != 0.0f))
        return a;
    return a + ab * (vb / sum) + ac * (vc / sum);
}

// Whether the ellipsoid touches a mesh of the node tree: 1 or 0, or -1
// when no mesh of the tree has positions to ask. The walk keeps its own
// stack, so a deep tree cannot exhaust the call stack.
int EllipsoidTouchesTree(SCENE_NODE* root, const VECTOR3& centre, const VECTOR3& radii)
{
    // In the ellipsoid's space the ellipsoid is the unit sphere.
    const VECTOR3 inverse(1.0f / radii.x, 1.0f / radii.y, 1.0f / radii.z);
    // Both the centre and the vertices must go through this scaling, because the distance test
    // against 1 holds only in the scaled space. No radius may be zero.
    auto toUnit = [&](const VECTOR3& p) { return VECTOR3(p.x * inverse.x, p.y * inverse.y, p.z * inverse.z); };
    const VECTOR3 c = toUnit(centre);
    int answer = -1;
    std::vector<SCENE_NODE*> stack{root};
    while (!stack.empty())
    {
        SCENE_NODE* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        // Children are queued before the mesh is looked at, so a node without a mesh still leads
        // to those below it.
        for (SCENE_NODE* child : node->GetChildren())
            stack.push_back(child);
        MESH* mesh = node->GetMesh();
        const VECTOR3* positions = mesh ? mesh->GetPositions() : nullptr;
        // Skinned meshes are not asked. A tree holding nothing else gives -1, and the caller then
        // keeps the verdict of its box test.
        if (!positions || mesh->IsSkinned())
            continue;
        // From the first usable mesh on, the answer is a real no unless a triangle proves
        // otherwise.
        answer = 0;
        const int count = mesh->GetVertexCount();
        auto at = [&](int i) {
            VECTOR3 p;
            // Vertices go to world space by the node's own matrix first, because the centre was
            // given in world space.
            TransformPoint(p, positions[i], node->m_WorldMatrix);
            return toUnit(p);
        };
        for (const MESH_FACE& face : mesh->m_Faces)
        {
            if (face.m_Vertices[0] >= count || face.m_Vertices[1] >= count || face.m_Vertices[2] >= count)
                continue;
            const VECTOR3 nearest =
                NearestOnTriangle(c, at(face.m_Vertices[0]), at(face.m_Vertices[1]), at(face.m_Vertices[2]));
            if (nearest.DistanceSquared(c) < 1.0f)
                return 1;
        }
    }
    return answer;
}

// Each bit of the mask lifts one ban. Only occupation can also be excused; a blocked node needs
// its mask bit.
bool IsUsable(const PATH_NODE& n, int mask, bool occupiedExcused)
{
    if ((n.m_Flags & PATH_NODE_BLOCKED) && !(mask & PATH_NODE_MASK_BLOCKED))
        return false;
    if ((n.m_Flags & PATH_NODE_OCCUPIED) && !(mask & PATH_NODE_MASK_OCCUPIED) && !occupiedExcused)
        return false;
    return true;
}

// An occupied node may still be used when every excluded entry (at least
// one) stands on it: the walker does not block itself.
bool OccupiedByExcludedOnly(int32_t node)
{
    // Relies on the node lists kept by UpdateEntryNodes. With two entries excluded and the node
    // listed by only one of them the answer is no.
    const int count = WORLD_ENTRY::GetExcludedCount();
    if (count < 1)
        return false;
    for (int i = 0; i < count; ++i)
    {
        const WORLD_ENTRY* e = WORLD_ENTRY::GetExcluded(i);
        if (!e || std::find(e->m_PathNodes.begin(), e->m_PathNodes.end(), node) == e->m_PathNodes.end())
            return false;
    }
    return true;
}

// Turns a leaf pointer into its place in the world's leaf array, which also indexes m_LeafNodes.
// Null or a pointer from outside the array, such as a root that is itself the leaf, gives -1.
int LeafIndex(const WORLD& w, const WORLD_OCTREE_NODE* leaf)
{
    const std::vector<WORLD_OCTREE_NODE>& leaves = w.GetOctreeLeaves();
    if (!leaf || leaves.empty() || leaf < leaves.data() || leaf >= leaves.data() + leaves.size())
        return -1;
    return int(leaf - leaves.data());
}

// The node lists of the leaves that overlap the box, and the unplaced ones.
std::vector<const std::vector<int32_t>*> CollectNodeLists(const WORLD& w, const VECTOR3& minimum,
                                                          const VECTOR3& maximum)
{
    const PATH_NODE_STORE& s = w.m_PathNodes;
    std::vector<const std::vector<int32_t>*> lists;
    std::vector<WORLD_OCTREE_NODE*> leaves;
    w.CollectLeavesInBox(minimum, maximum, leaves);
    for (const WORLD_OCTREE_NODE* leaf : leaves)
    {
        const int li = LeafIndex(w, leaf);
        // The lists are handed out as pointers into the store, so they hold only while the store's
        // lists are left unchanged.
        if (li >= 0 && size_t(li) < s.m_LeafNodes.size() && !s.m_LeafNodes[size_t(li)].empty())
            lists.push_back(&s.m_LeafNodes[size_t(li)]);
    }
    // Unplaced nodes belong to no leaf, so they are added to every query whatever the box; callers
    // must test positions themselves.
    if (!s.m_UnplacedNodes.empty())
        lists.push_back(&s.m_UnplacedNodes);
    return lists;
}

// The node nearest `point` among the usable ones standing in leaves that
// overlap the box point +/- 2.
int32_t NearestUsableNode(WORLD& w, const VECTOR3& point, int mask)
{
    const VECTOR3 reach(2.0f, 2.0f, 2.0f);
    const PATH_NODE_STORE& s = w.m_PathNodes;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (const std::vector<int32_t>* list : CollectNodeLists(w, point - reach, point + reach))
    {
        for (int32_t n : *list)
        {
            const PATH_NODE& node = s.m_Nodes[size_t(n)];
            // A leaf may reach far outside the box, so each node is measured again, axis by axis.
            if (std::fabs(node.m_Position.x - point.x) > reach.x || std::fabs(node.m_Position.y - point.y) > reach.y ||
                std::fabs(node.m_Position.z - point.z) > reach.z)
                continue;
            if (!IsUsable(node, mask, (node.m_Flags & PATH_NODE_OCCUPIED) && OccupiedByExcludedOnly(n)))
                continue;
            const float d = node.m_Position.DistanceSquared(point);
            // At equal distance the node met first stays.
            if (best < 0 || d < bestDistance)
            {
                best = n;
                bestDistance = d;
            }
        }
    }
    return best;
}

// Floods from `start` toward `goal`; true when the goal was taken. The
// reached node nearest the goal is left in `nearest`.
bool Flood(PATH_NODE_STORE& s, int32_t start, int32_t goal, const VECTOR3& goalPoint, int mask, int32_t& nearest)
{
    // Nodes stamped by earlier searches no longer match, so hop counts, costs and came-from links
    // need no clearing; they mean something only on nodes bearing the current stamp.
    const int32_t stamp = ++s.m_SearchCounter;
    std::deque<int32_t> queue;
    PATH_NODE& first = s.m_Nodes[size_t(start)];
    first.m_VisitStamp = stamp;
    first.m_HopCount = 0;
    first.m_Cost = 0.0f;
    first.m_CameFrom = -1;
    queue.push_back(start);
    const VECTOR3 goalPosition = s.m_Nodes[size_t(goal)].m_Position;
    nearest = start;
    float nearestDistance = first.m_Position.DistanceSquared(goalPosition);
    while (!queue.empty())
    {
        const int32_t at = queue.front();
        queue.pop_front();
        // The goal counts when it is taken from the queue, not when it is first seen, so cheaper
        // entries go first.
        if (at == goal)
            return true;
        const PATH_NODE& taken = s.m_Nodes[size_t(at)];
        if (taken.m_LinkCount <= 0)
            continue;
        // A node at the hop limit can still be the goal or the nearest one; it is just not
        // expanded further.
        if ((mask & PATH_NODE_MASK_HOP_LIMIT) && taken.m_HopCount >= PATH_NODE_HOP_LIMIT)
            continue;
        for (int32_t link : taken.m_Links)
        {
            // The loader accepts -1 as an empty link.
            if (link < 0)
                continue;
            PATH_NODE& next = s.m_Nodes[size_t(link)];
            if (next.m_VisitStamp == stamp)
                continue;
            if (!IsUsable(next, mask, (next.m_Flags & PATH_NODE_OCCUPIED) && OccupiedByExcludedOnly(link)))
                continue;
            // Stamped on entering the queue, so each node enters at most once and the flood must
            // end. A cheaper way to it found later is not taken up.
            next.m_VisitStamp = stamp;
            next.m_HopCount = taken.m_HopCount + 1;
            next.m_CameFrom = at;
            // The cost adds up the distance to the goal point from each node on the way, not the
            // length walked. Nodes 3 and then 2 away from the goal cost 3 and then 5, so few hops
            // close to the goal are favoured.
            next.m_Cost = taken.m_Cost + PointDistance(next.m_Position, goalPoint);
            // In front of the first entry of greater cost.
            const auto place = std::upper_bound(queue.begin(), queue.end(), next.m_Cost, [&](float cost, int32_t q) {
                return cost < s.m_Nodes[size_t(q)].m_Cost;
            });
            // Keeps the queue sorted, with equal costs in order of arrival: a 5 added to 2, 5, 5,
            // 8 goes in just before the 8.
            queue.insert(place, link);
            const float d = next.m_Position.DistanceSquared(goalPosition);
            if (d < nearestDistance)
            {
                nearest = link;
                nearestDistance = d;
            }
        }
    }
    return false;
}
} // namespace

// Empties the nodes and everything that indexes them together. The search counter and the corridor
// measures keep their values.
void PATH_NODE_STORE::Clear()
{
    m_Spacing = 0.25f;
    m_Nodes.clear();
    m_LeafNodes.clear();
    m_UnplacedNodes.clear();
    m_Result.clear();
    m_WorkQueue.clear();
}

// Everything is parsed and checked in local vectors first, and only a complete file changes the
// store and the polygon flags. The world's polygons and octree must be in place beforehand. A
// refused file leaves the store empty, since the old nodes are dropped at the start.
bool WORLD::LoadPathNodes(FILEREADER& reader, const char* name)
{
    m_PathNodes.Clear();
    const char* shown = name ? name : "(the reader's open file)";
    auto refuse = [shown](const char* problem) {
        LogMessage("WORLD::LoadPathNodes %s: %s; no path nodes kept\n", shown, problem);
        return false;
    };
    bool tooLarge = false;
    const std::vector<uint8_t> bytes = ReadAll(reader, tooLarge);
    if (tooLarge)
        return refuse("the file is too large");
    // Makes the magic comparison below and the cursor's start at byte 32 stay within the bytes.
    if (bytes.size() < size_t(HEADER_BYTES))
        return refuse("not a path-node file");
    int version = 0;
    if (std::memcmp(bytes.data(), MAGIC_2_2, sizeof MAGIC_2_2) == 0)
        version = 2;
    else if (std::memcmp(bytes.data(), MAGIC_2_3, sizeof MAGIC_2_3) == 0)
        version = 3;
    if (!version)
        return refuse("not a path-node file of a known version");
    NODE_FILE_CURSOR in{bytes, size_t(HEADER_BYTES)};
    const int polygonCount = m_Polygons.GetCount();
    // 2.2 counts and links are one and two bytes wide; 2.3 four each.
    const size_t linkBytes = version == 2 ? 2 : 4;
    const size_t countBytes = version == 2 ? 1 : 4;
    // Flag, position, polygon and link count without any links: 18 bytes in 2.2 and 21 in 2.3.
    const size_t smallestNode = 1 + 12 + 4 + countBytes;

    float spacing = 0.0f;
    int32_t floorCount = 0;
    if (!in.Take(spacing) || !in.Take(floorCount))
        return refuse("the file ends inside its head");
    if (!std::isfinite(spacing) || spacing <= 0.0f || spacing > POSITION_LIMIT)
        return refuse("the node spacing is not a usable length");
    // Counts are compared with what the remaining bytes can hold before any vector is sized, so a
    // bad count cannot ask for a huge allocation. Dividing the bytes rather than multiplying the
    // count avoids overflow.
    if (floorCount < 0 || size_t(floorCount) > in.Remaining() / 4)
        return refuse("the floor count does not fit the file");
    std::vector<int32_t> floors(static_cast<size_t>(floorCount));
    for (int32_t& f : floors)
    {
        // The result needs no check because the floor count was already found to fit.
        in.Take(f);
        if (f < 0 || f >= polygonCount)
            return refuse("a floor polygon is not a polygon of the world");
    }
    int32_t nodeCount = 0, linkTotal = 0;
    if (!in.Take(nodeCount) || !in.Take(linkTotal))
        return refuse("the file ends before its node count");
    if (nodeCount < 0 || nodeCount > PATH_NODE_FILE_MAXIMUM_NODES || size_t(nodeCount) > in.Remaining() / smallestNode)
        return refuse("the node count does not fit the file");
    // The node check above keeps the subtraction from wrapping. With 100 bytes left and 3 nodes of
    // version 2.2, 46 bytes remain for links, so at most 23.
    if (linkTotal < 0 || size_t(linkTotal) > (in.Remaining() - size_t(nodeCount) * smallestNode) / linkBytes)
        return refuse("the link total does not fit the file");

    std::vector<PATH_NODE> nodes(static_cast<size_t>(nodeCount));
    std::vector<int32_t> linkIndices;
    linkIndices.reserve(size_t(linkTotal));
    for (PATH_NODE& node : nodes)
    {
        int8_t flags = 0;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        int32_t polygon = -1;
        if (!in.Take(flags) || !in.Take(x) || !in.Take(y) || !in.Take(z) || !in.Take(polygon))
            return refuse("the file ends inside a node");
        // Heights a hair below zero are snapped to zero.
        if (y > -0.0001f && y < 0.0f)
            y = 0.0f;
        node.m_Position = VECTOR3(x, y, z);
        if (!IsFinite(node.m_Position) || std::fabs(x) > POSITION_LIMIT || std::fabs(y) > POSITION_LIMIT ||
            std::fabs(z) > POSITION_LIMIT)
            return refuse("a node lies outside any world");
        // A node off the world's polygons would leave its links unread and
        // the rest of the file out of step.
        if (polygon < 0 || polygon >= polygonCount)
            return refuse("a node stands on no polygon of the world");
        // Only the two flags known here are kept from the file; other bits are dropped.
        node.m_Flags = int32_t(uint8_t(flags)) & (PATH_NODE_BLOCKED | PATH_NODE_OCCUPIED);
        node.m_Polygon = polygon;
        int32_t linkCount = 0;
        if (version == 2)
        {
            int8_t c = 0;
            if (!in.Take(c))
                return refuse("the file ends inside a node");
            // The byte is signed, so a count above 127 turns negative and is refused below.
            linkCount = c;
        }
        else if (!in.Take(linkCount))
            return refuse("the file ends inside a node");
        // Checks this node's links against the bytes left and the running sum against the
        // announced total, which is why the link reads below go unchecked.
        if (linkCount < 0 || size_t(linkCount) > in.Remaining() / linkBytes ||
            int64_t(linkIndices.size()) + linkCount > int64_t(linkTotal))
            return refuse("a node's link count does not fit the file");
        node.m_FirstLink = int32_t(linkIndices.size());
        node.m_LinkCount = linkCount;
        for (int32_t k = 0; k < linkCount; ++k)
        {
            int32_t target = -1;
            if (version == 2)
            {
                // Signed as well, so -1 survives as the empty link and a 2.2 link can name no node
                // above 32767.
                int16_t t = 0;
                in.Take(t);
                target = t;
            }
            else
                in.Take(target);
            if (target < -1 || target >= nodeCount)
                return refuse("a link names no node");
            linkIndices.push_back(target);
        }
    }

    // The file holds together: keep it.
    m_PathNodes.m_Spacing = spacing;
    for (int32_t f : floors)
        m_Polygons[f].m_Flags |= POLYGON_WALKABLE;
    for (PATH_NODE& node : nodes)
    {
        m_Polygons[node.m_Polygon].m_Flags |= POLYGON_WALKABLE;
        // The ellipsoid spans from 0.25 to 1.95 above the node, so low bumps at its foot do not
        // block it.
        const VECTOR3 centre(node.m_Position.x, node.m_Position.y + 1.1f, node.m_Position.z);
        if (TestEllipsoid(1, centre, VECTOR3(0.25f, 0.85f, 0.25f), nullptr, nullptr))
            node.m_Flags |= PATH_NODE_BLOCKED;
        // A blocked node is never walked through, so it keeps no links.
        if (node.m_Flags & PATH_NODE_BLOCKED)
            node.m_LinkCount = 0;
        else
            node.m_Links.assign(linkIndices.begin() + node.m_FirstLink,
                                linkIndices.begin() + node.m_FirstLink + node.m_LinkCount);
    }
    m_PathNodes.m_Nodes = std::move(nodes);
    // One list for each octree leaf, in the order of the leaf array. LeafIndex links the two, so
    // the lists hold only for the octree they were built on.
    m_PathNodes.m_LeafNodes.assign(GetOctreeLeaves().size(), {});
    for (size_t i = 0; i < m_PathNodes.m_Nodes.size(); ++i)
    {
        // Each node goes on exactly one list: that of its leaf, or the unplaced one when no leaf
        // of the array holds it.
        const int li = LeafIndex(*this, FindLeafAt(m_PathNodes.m_Nodes[i].m_Position));
        if (li >= 0)
            m_PathNodes.m_LeafNodes[size_t(li)].push_back(int32_t(i));
        else
            m_PathNodes.m_UnplacedNodes.push_back(int32_t(i));
    }
    return true;
}

// Prepares unlit lines in world space. Null means that there is no renderer or device, and then
// nothing may be drawn. The colour comes from the texture factor, which the caller sets.
IDirect3DDevice9* BeginTextureFactorLines(bool writeDepth)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device)
        return nullptr;
    device->SetTransform(D3DTS_WORLD, AsDeviceMatrix(r->GetIdentityMatrix()));
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetFVF(D3DFVF_XYZ);
    r->SetTexture(nullptr, 0);
    // Selecting the first argument takes the texture factor alone, so the positions need no colour
    // of their own.
    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    r->DisableStagesFrom(1);
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetAlphaBlendEnable(FALSE);
    r->SetZWriteEnable(writeDepth ? TRUE : FALSE);
    return device;
}

namespace
{
// The three segments of one node's flag, as line pairs.
void AddFlagLines(const VECTOR3& p, std::vector<VECTOR3>& lines)
{
    // A pole half a unit high, with a small pennant whose tip is 0.1 to the side at height 0.4 and
    // which rejoins the pole at 0.3.
    const VECTOR3 a = p, b(p.x, p.y + 0.5f, p.z), c(p.x + 0.1f, p.y + 0.4f, p.z), d(p.x, p.y + 0.3f, p.z);
    lines.insert(lines.end(), {a, b, b, c, c, d});
}

IDirect3DDevice9* SetNodeDrawingStates()
{
    IDirect3DDevice9* device = BeginTextureFactorLines(true);
    if (device)
    {
        g_Renderer->SetZEnable(TRUE);
        g_Renderer->SetCachedRenderState(D3DRS_AMBIENT, 0xFF7F7F7Fu);
    }
    return device;
}

// FVF and stride both assume three packed floats, so padding in VECTOR3 would shift every vertex.
static_assert(sizeof(VECTOR3) == 12, "the node lines are drawn as bare positions");

void DrawLines(IDirect3DDevice9* device, const std::vector<VECTOR3>& lines)
{
    if (lines.size() < 2)
        return;
    device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(lines.size() / 2), lines.data(), sizeof(VECTOR3));
    ++g_Renderer->m_DrawCallCount;
}
} // namespace

void WORLD::DrawPathNodes()
{
    if (m_PathNodes.m_Nodes.empty())
        return;
    IDirect3DDevice9* device = SetNodeDrawingStates();
    if (!device)
        return;
    // One draw per colour rather than one per node.
    std::vector<VECTOR3> lines[3];
    for (const PATH_NODE& n : m_PathNodes.m_Nodes)
    {
        // Blocked wins over occupied when a node carries both flags. The number also picks the
        // colour below, so the two orders must match.
        const int kind = (n.m_Flags & PATH_NODE_BLOCKED) ? 2 : (n.m_Flags & PATH_NODE_OCCUPIED) ? 1 : 0;
        AddFlagLines(n.m_Position, lines[kind]);
    }
    const uint32_t colours[3] = {NODE_GREEN, NODE_YELLOW, NODE_RED};
    for (int k = 0; k < 3; ++k)
    {
        if (lines[k].empty())
            continue;
        g_Renderer->SetTextureFactor(colours[k]);
        DrawLines(device, lines[k]);
    }
}

void WORLD::DrawPathNodeList(const std::vector<int32_t>& nodes, bool withEllipsoid)
{
    IDirect3DDevice9* device = SetNodeDrawingStates();
    if (!device)
        return;
    std::vector<VECTOR3> lines;
    for (int32_t i : nodes)
        if (i >= 0 && size_t(i) < m_PathNodes.m_Nodes.size())
            AddFlagLines(m_PathNodes.m_Nodes[size_t(i)].m_Position, lines);
    // No colour is chosen here, so the flags take the texture factor in force.
    DrawLines(device, lines);
    if (withEllipsoid)
        for (int32_t i : nodes)
            if (i >= 0 && size_t(i) < m_PathNodes.m_Nodes.size())
            {
                const VECTOR3& p = m_PathNodes.m_Nodes[size_t(i)].m_Position;
                // Raised by its own half height, so that the ellipsoid stands on the node.
                DrawDebugEllipsoid(VECTOR3(p.x, p.y + 0.9f, p.z), 0.4f, 0.9f, 0.4f);
            }
}

// Gives up the entry's old nodes, then gathers those its box now covers. Nodes are first sifted by
// distance to the box faces, then, except for characters, by an ellipsoid against the faces and
// the owner's meshes.
void WORLD::UpdateEntryNodes(WORLD_ENTRY* entry)
{
    if (!entry || (entry->m_Flags & 2))
        return;
    PATH_NODE_STORE& s = m_PathNodes;
    for (int32_t n : entry->m_PathNodes)
        if (n >= 0 && size_t(n) < s.m_Nodes.size())
            s.m_Nodes[size_t(n)].m_Flags &= ~PATH_NODE_OCCUPIED;
    // Emptied before the checks below, so an entry with a box that is not finite ends up holding
    // no nodes.
    entry->m_PathNodes.clear();
    if (s.m_Nodes.empty() || !IsFinite(entry->m_BoxMin) || !IsFinite(entry->m_BoxMax))
        return;
    // At a spacing of 0.25 a node may lie up to 0.175 outside a face.
    const float nearness = s.m_Spacing * 0.7f;
    // The free-space ellipsoid of a node against the entry's box faces.
    const VECTOR3 radii(0.25f, 0.9f, 0.25f);
    const VECTOR3 reach(nearness, nearness, nearness);
    for (const std::vector<int32_t>* list : CollectNodeLists(*this, entry->m_BoxMin - reach, entry->m_BoxMax + reach))
    {
        for (int32_t n : *list)
        {
            // A node on two lists is seen once.
            if (std::find(entry->m_PathNodes.begin(), entry->m_PathNodes.end(), n) != entry->m_PathNodes.end())
                continue;
            PATH_NODE& node = s.m_Nodes[size_t(n)];
            bool nearIt = true;
            // Every face must agree, which amounts to testing the node against the box grown by
            // nearness.
            for (int f = 0; f < 6 && nearIt; ++f)
                nearIt = OutwardDistance(*entry, f, node.m_Position) <= nearness;
            if (!nearIt)
                continue;
            // Characters take nodes by nearness alone, without the ellipsoid test. The occupied
            // flag is not raised here but by MarkOccupiedNodes, from the list.
            if (entry->m_Flags & WORLD_ENTRY_CHARACTER)
            {
                entry->m_PathNodes.push_back(n);
                continue;
            }
            if (!entry->m_Owner)
                continue;
            const VECTOR3 centre(node.m_Position.x, node.m_Position.y + 0.9f, node.m_Position.z);
            bool touches = true;
            for (int f = 0; f < 6 && touches; ++f)
            {
                const VECTOR3 normal = entry->m_FacePlanes[f].GetNormal();
                const float length = normal.Length();
                if (length <= 0.0f)
                    continue;
                const VECTOR3 u = normal * (1.0f / length);
                // How far the ellipsoid reaches from its centre toward the face: 0.9 for a level
                // face, 0.25 for an upright one, about 0.66 at 45 degrees between.
                const float support = std::sqrt(radii.x * radii.x * u.x * u.x + radii.y * radii.y * u.y * u.y +
                                                 radii.z * radii.z * u.z * u.z);
                touches = OutwardDistance(*entry, f, centre) < support;
            }
            // Near the box; the meshes themselves decide where there are any.
            if (touches && EllipsoidTouchesTree(entry->m_Owner, centre, radii) == 0)
                touches = false;
            // An answer of -1 from the meshes leaves the box verdict standing, so an owner with no
            // mesh to ask still occupies nodes.
            if (touches)
            {
                entry->m_PathNodes.push_back(n);
                node.m_Flags |= PATH_NODE_OCCUPIED;
            }
        }
    }
}

void WORLD::UpdateAllEntryNodes()
{
    for (WORLD_ENTRY* e : m_Entries)
        UpdateEntryNodes(e);
    // Needed after the loop: if two entries share a node, updating the second clears the flag the
    // first had raised, and the second may no longer take the node.
    MarkOccupiedNodes();
}

// Only raises flags, from the lists the entries already hold; nodes that have been left must be
// cleared by UpdateEntryNodes.
void WORLD::MarkOccupiedNodes()
{
    PATH_NODE_STORE& s = m_PathNodes;
    for (const WORLD_ENTRY* e : m_Entries)
        if (e)
            for (int32_t n : e->m_PathNodes)
                if (n >= 0 && size_t(n) < s.m_Nodes.size())
                    s.m_Nodes[size_t(n)].m_Flags |= PATH_NODE_OCCUPIED;
}

// Joins both ends to their nearest usable nodes, floods between them, follows the came-from links
// back and then straightens the result. On success m_Result begins with the start point and ends
// at a node; the goal point itself is not added.
bool WORLD::FindNodePath(const VECTOR3& start, const VECTOR3& goal, int /*searchFlags*/, int nodeMask)
{
    PATH_NODE_STORE& s = m_PathNodes;
    s.m_Result.clear();
    ++s.m_SearchCounter;
    if (!IsFinite(start) || !IsFinite(goal) || s.m_Nodes.empty())
        return false;
    const int32_t first = NearestUsableNode(*this, start, nodeMask);
    const int32_t last = NearestUsableNode(*this, goal, nodeMask);
    if (first < 0 || last < 0)
        return false;
    // Both ends share a node, so this succeeds with an empty m_Result, and callers must be ready
    // for that.
    if (first == last)
        return true;
    int32_t nearest = -1;
    int32_t end = last;
    if (!Flood(s, first, last, goal, nodeMask, nearest))
    {
        // No reached node is nearer to the goal than the start node, so there is no partial path
        // worth walking.
        if (nearest == first || nearest == last || nearest < 0)
            return false;
        // Walk as close as the graph allows.
        int32_t unused = -1;
        // Flooding again ranks nodes by distance to the new end and rebuilds the came-from chain
        // for it.
        if (!Flood(s, first, nearest, s.m_Nodes[size_t(nearest)].m_Position, nodeMask, unused))
            return false;
        end = nearest;
    }
    std::vector<PATH_NODE_STEP> chain;
    // The chain is no longer than the node count; the bound keeps a
    // damaged came-from chain from looping.
    for (int32_t at = end, guard = 0; at >= 0 && guard <= int32_t(s.m_Nodes.size()); at = s.m_Nodes[size_t(at)].m_CameFrom, ++guard)
    {
        // Gathered from the end back to the first node, so it is inserted in reverse below.
        chain.push_back({s.m_Nodes[size_t(at)].m_Position, at});
        if (at == first)
            break;
    }
    // The start point is no node, hence the index -1.
    s.m_Result.push_back({start, -1});
    s.m_Result.insert(s.m_Result.end(), chain.rbegin(), chain.rend());

    // Smoothing: from each point, go straight to the farthest later point
    // that can be reached, found by bisection.
    auto straight = [this](const VECTOR3& a, const VECTOR3& b) {
        // The value 3 asks about both polygons and entries. The corridor must be clear and the
        // ground unbroken before a point may be cut out.
        return !IsCorridorBlocked(a, b, 3) && IsGroundContinuous(a, b);
    };
    std::vector<PATH_NODE_STEP>& r = s.m_Result;
    for (size_t i = 1; i + 1 < r.size(); ++i)
    {
        // Point i is kept without a test, as the fallback when nothing farther can be reached. The
        // last point may be hi but is never erased.
        size_t lo = i, hi = r.size() - 1;
        while (lo < hi)
        {
            // Rounded up so that lo = 3 and hi = 4 try 4; rounding down would try 3 again and
            // never end.
            const size_t mid = (lo + hi + 1) / 2;
            if (straight(r[i - 1].m_Position, r[mid].m_Position))
                lo = mid;
            else
                hi = mid - 1;
        }
        // Drops the points skipped over, so the one reached moves to index i and the next round
        // starts from it. With six points, i = 1 and lo = 3, points 1 and 2 go.
        if (lo > i)
            r.erase(r.begin() + std::ptrdiff_t(i), r.begin() + std::ptrdiff_t(lo));
    }
    return true;
}

bool WORLD::FindNodePathExcluding(const VECTOR3& start, const VECTOR3& goal, int searchFlags, WORLD_ENTRY* entry,
                                  WORLD_ENTRY* other, int nodeMask)
{
    // Starts from a clean list and clears it again at the end, so exclusions the caller had set
    // beforehand do not survive this call.
    ClearQueryExclusions();
    if (entry)
        entry->ExcludeFromQueries();
    if (other)
        other->ExcludeFromQueries();
    const bool found = FindNodePath(start, goal, searchFlags, nodeMask);
    ClearQueryExclusions();
    return found;
}

bool WORLD::FindNodePathExcludingOne(const VECTOR3& start, const VECTOR3& goal, int searchFlags, WORLD_ENTRY* entry,
                                     int nodeMask)
{
    // Adds to the exclusions already in force and leaves the entry excluded after the search,
    // unlike FindNodePathExcluding.
    if (entry)
        entry->ExcludeFromQueries();
    return FindNodePath(start, goal, searchFlags, nodeMask);
}

bool WORLD::IsPointFree(const VECTOR3& point, int flags)
{
    if (!IsFinite(point))
        return false;
    // The centre is raised by the vertical radius, so the ellipsoid stands on the point and
    // reaches 1.8 above it.
    const VECTOR3 centre(point.x, point.y + 0.9f, point.z);
    return !TestEllipsoid((flags & 1) ? 11 : 10, centre, VECTOR3(0.25f, 0.9f, 0.25f), nullptr, nullptr);
}

bool WORLD::IsCorridorBlocked(const VECTOR3& a, const VECTOR3& b, int flags)
{
    // Points that are not finite count as blocked, so no path is straightened through them.
    if (!IsFinite(a) || !IsFinite(b))
        return true;
    const PATH_NODE_STORE& s = m_PathNodes;
    // The corridor starts at the ground probe height above the segment, so the floor and low steps
    // do not block it; IsGroundContinuous checks the ground.
    const CORRIDOR c = MakeCorridor(a, b, s.m_CorridorHalfWidth * 1.45f, s.m_GroundProbeHeight, s.m_CorridorHeight);
    return CorridorBlocked(*this, c, flags);
}

// box holds the lower and upper corners relative to the moving point. Unusable input answers true,
// as if something were hit.
bool WORLD::TestSweptBox(const VECTOR3 box[2], const VECTOR3& a, const VECTOR3& b)
{
    if (!box || !IsFinite(a) || !IsFinite(b) || !IsFinite(box[0]) || !IsFinite(box[1]) || box[1].y < box[0].y)
        return true;
    // One half width serves every heading, so the widest side counts: x from -0.3 to 0.4 and z
    // from -0.2 to 0.6 give 0.6.
    const float halfWidth = std::max({-box[0].x, box[1].x, -box[0].z, box[1].z, 0.0f});
    return CorridorBlocked(*this, MakeCorridor(a, b, halfWidth, box[0].y, box[1].y), 3);
}

// Casts short vertical rays at intervals along the segment and to both sides of it; a single miss
// or too steep a hit fails the whole segment.
bool WORLD::IsGroundContinuous(const VECTOR3& a, const VECTOR3& b)
{
    if (!IsFinite(a) || !IsFinite(b))
        return false;
    const VECTOR3 d = b - a;
    const float length = d.Length();
    if (length <= 0.0f)
        return true;
    if (length / GROUND_STEP > float(GROUND_STEP_LIMIT))
        return false;
    const VECTOR3 along = d * (1.0f / length);
    VECTOR3 across = CrossProduct(VECTOR3(0.0f, 1.0f, 0.0f), along);
    // A vertical segment has no sideways direction, so the x axis is used.
    if (across.Normalise() < 1.0e-6f)
        across = VECTOR3(1.0f, 0.0f, 0.0f);
    const float probe = m_PathNodes.m_GroundProbeHeight;
    // A length of 0.3 gives 3 steps and probes at 0, 0.125, 0.25 and 0.3; the minimum below puts
    // the last one exactly on the end.
    const int steps = int(std::ceil(length / GROUND_STEP));
    for (int i = 0; i <= steps; ++i)
    {
        const VECTOR3 p = a + along * std::min(float(i) * GROUND_STEP, length);
        for (float side : {0.0f, -GROUND_STEP, GROUND_STEP})
        {
            const VECTOR3 q = p + across * side;
            const VECTOR3 from(q.x, q.y + probe, q.z);
            // The ray runs from the probe height above the line to the same depth below it, so
            // ground may stray that far from the straight line before it counts as missing.
            VECTOR3 to(q.x, q.y - probe, q.z);
            float distance = 0.0f;
            VECTOR3 normal(0.0f, 0.0f, 0.0f);
            if (!RayTest(from, to, distance, 7, &normal, nullptr, nullptr) || normal.y <= GROUND_MIN_NORMAL_Y)
                return false;
        }
    }
    return true;
}

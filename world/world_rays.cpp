/*
 * Answers what a segment meets first in a world: its static polygons, found through the loaded
 * octree, or its entries, whose owner nodes are asked for the exact hit. RayTest runs the polygon
 * trace first and then offers the entries the shortened segment, so only something about as near
 * or nearer can replace a hit. The trace keeps its segment and best distance in file globals and
 * marks polygons with a query stamp, so two traces must not overlap. SphereCastEntries is a
 * separate sweep that looks at entries alone. Both kinds of query leave results in the world's ray
 * members.
 */
#include "world/world_rays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/graphics/d3dx_mesh.h"
#include "scene/geometry.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"
#include "world/world_geometry.h"

namespace
{
// The query stamp is compared with the polygon's first word.
int32_t g_RayStamp = 0;
// The whole segment of the running trace, set by RayTestGeometry and read in the leaves by
// TraceRayNode.
VECTOR3 g_RayStart, g_RayEnd;
// Squared distance from the start to the nearest hit so far; the root is taken only once, after
// the trace.
float g_RayBest = FLT_MAX;

// Tests the box lo..hi against the box spanned by a and b, which may come in any order on each
// axis. Touching faces count as overlap, so a segment lying exactly on the border between two
// octants enters both.
bool BoxesOverlapClosed(const VECTOR3& lo, const VECTOR3& hi, const VECTOR3& a, const VECTOR3& b)
{
    return !(hi.x < std::min(a.x, b.x) || lo.x > std::max(a.x, b.x) || hi.y < std::min(a.y, b.y) ||
             lo.y > std::max(a.y, b.y) || hi.z < std::min(a.z, b.z) || lo.z > std::max(a.z, b.z));
}

} // namespace

// The direction is not a limit on length: a box beyond the segment's end still passes, so callers
// that care need a further test.
bool RayMeetsBox(const VECTOR3& minimum, const VECTOR3& maximum, const VECTOR3& start, const VECTOR3& direction)
{
    const D3DXVECTOR3 lo(minimum.x, minimum.y, minimum.z), hi(maximum.x, maximum.y, maximum.z);
    const D3DXVECTOR3 s(start.x, start.y, start.z), d(direction.x, direction.y, direction.z);
    return D3DXBoxBoundProbe(&lo, &hi, &s, &d) != FALSE;
}

// Clips the segment against one plane after another and keeps the part on the negative side; it
// fails as soon as the remaining part lies wholly outside one plane. A point exactly on a plane
// counts as outside.
bool SegmentCrossesConvexBox(const VECTOR3& start, const VECTOR3& end, const PLANE planes[6])
{
    VECTOR3 a = start, b = end;
    for (int i = 0; i < 6; ++i)
    {
        const float s = planes[i].DistanceTo(a), e = planes[i].DistanceTo(b);
        const bool sIn = s < 0.0f, eIn = e < 0.0f;
        if (sIn && eIn)
            continue;
        if (!sIn && !eIn)
            return false;
        // The ends are on different sides here, so s - e cannot be zero. With s = 3 and e = -1 the
        // crossing lies 3/4 of the way from a to b, and the outer end moves there.
        const VECTOR3 cross = a + (b - a) * (s / (s - e));
        if (!sIn)
            a = cross;
        else
            b = cross;
    }
    return true;
}

bool SegmentTouchesSphere(const VECTOR3& start, const VECTOR3& end, const VECTOR3& centre, float radius)
{
    return NearestPointOnSegment(start, end, centre).DistanceSquared(centre) <= radius * radius;
}

// Prefers the polygon's stored plane and falls back on its first three corners when the plane
// index is out of range. On false, `normal` is left untouched.
bool WORLD::GetPolygonNormal(int index, VECTOR3& normal) const
{
    if (index < 0 || index >= m_Polygons.GetCount())
        return false;
    const POLYGON_RECORD& p = m_Polygons[index];
    if (p.m_Plane >= 0 && p.m_Plane < m_Planes.GetCount())
    {
        normal = m_Planes[p.m_Plane].GetNormal();
        return true;
    }
    if (p.m_FirstVertex < 0 || p.m_FirstVertex + 3 > m_Positions.GetCount())
        return false;
    PLANE plane;
    plane.FromPoints(m_Positions[p.m_FirstVertex], m_Positions[p.m_FirstVertex + 1],
                     m_Positions[p.m_FirstVertex + 2]);
    normal = plane.GetNormal();
    return true;
}

// Fills two lookup arrays with different indexing: m_OctreeBoxes runs parallel to m_OctreeIndices,
// so a polygon held by several leaves has several boxes, while m_RayPlanes has one plane per
// polygon. TraceRayNode checks only the size of m_RayPlanes before using it, so this must run
// again whenever planes or corners change.
void WORLD::MakeQueryCopies()
{
    // A polygon whose corners run past the positions is passed over by
    // every query before its box or plane is read: it keeps a box of NaN,
    // which no box test passes over, and an empty plane.
    constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
    m_OctreeBoxes.assign(m_OctreeIndices.size(), {{NAN_VALUE, NAN_VALUE, NAN_VALUE}, {NAN_VALUE, NAN_VALUE, NAN_VALUE}});
    for (size_t at = 0; at < m_OctreeIndices.size(); ++at)
    {
        const int index = m_OctreeIndices[at];
        if (IsPolygonInside(*this, index))
            m_OctreeBoxes[at] = MakePolygonBox(&m_Positions[m_Polygons[index].m_FirstVertex],
                                               m_Polygons[index].m_VertexCount);
    }
    m_RayPlanes.resize(size_t(m_Polygons.GetCount()));
    for (int index = 0; index < m_Polygons.GetCount(); ++index)
        m_RayPlanes[size_t(index)] = GetPolygonPlane(*this, index);
}

void WORLD::TraceRayNode(const WORLD_OCTREE_NODE* node, const VECTOR3& start, const VECTOR3& end, int flags)
{
    // This treats the segment as an endless ray; the overlap test made before descending into a
    // child is what brings in the segment's end.
    if (!RayMeetsBox(node->m_Min, node->m_Max, start, end - start))
        return;
    const bool recording = m_RecordNodes[0] && m_RecordNodes[1];
    if (recording)
        m_VisitedNodes.push_back(node);
    if (node->m_Kind == OCTREE_LEAF)
    {
        ++m_RayLeaves;
        const int indexCount = int(m_OctreeIndices.size());
        const bool planes = m_RayPlanes.size() == size_t(m_Polygons.GetCount());
        for (int k = 0; k < node->m_Count; ++k)
        {
            // An index position outside the array ends the whole run, whereas a bad polygon number
            // inside it costs only that polygon.
            const int at = node->m_First + k;
            if (at < 0 || at >= indexCount)
                break;
            const int index = m_OctreeIndices[size_t(at)];
            if (index < 0 || index >= m_Polygons.GetCount())
                continue;
            POLYGON_RECORD& p = m_Polygons[index];
            // A polygon may be listed in several leaves; the stamp lets it be tested once per
            // query. It is set before the tests, so a polygon that fails them is not tried again
            // either.
            if (p.m_Mark == g_RayStamp)
                continue;
            p.m_Mark = g_RayStamp;
            ++m_RayPolygonsTested;
            const int corners = p.m_VertexCount;
            // Subtracting the corner count from the total, instead of adding it to the first
            // vertex, keeps a huge first vertex from overflowing.
            if (corners < 3 || p.m_FirstVertex < 0 || p.m_FirstVertex > m_Positions.GetCount() - corners)
                continue;
            const VECTOR3& a = m_Positions[p.m_FirstVertex];
            const VECTOR3& b = m_Positions[p.m_FirstVertex + 1];
            const VECTOR3& c = m_Positions[p.m_FirstVertex + 2];
            const PLANE plane = planes ? m_RayPlanes[size_t(index)] : GetPolygonPlane(*this, index);
            const float cs = plane.DistanceTo(g_RayStart), ds = plane.DistanceTo(g_RayEnd);
            // Both ends on one side means no crossing. It also guarantees that cs - ds below is
            // not zero: cs = 2 and ds = -1 put the hit at 2/3 of the segment.
            if ((cs < 0.0f) == (ds < 0.0f))
                continue;
            // Bit 1 admits hits from the front (cs > 0) and bit 2 those from behind or starting on
            // the plane (cs <= 0); with neither bit nothing passes. As children are always given
            // 1, the caller's bits matter here only when the root itself is a leaf.
            if (!((flags & 2) || cs > 0.0f) || !((flags & 1) || cs <= 0.0f))
                continue;
            const VECTOR3 hit = g_RayStart + (g_RayEnd - g_RayStart) * (cs / (cs - ds));
            // A polygon is a convex fan about its first corner (the tile-world
            // build writes quads); a triangle is its own fan.
            bool inside = InTriangle(hit, a, b, c);
            // With five corners this tries (0, 2, 3) and (0, 3, 4) after the first triangle. The
            // inner k is separate from the leaf's run counter.
            for (int k = 2; !inside && k + 1 < corners; ++k)
                inside = InTriangle(hit, a, m_Positions[p.m_FirstVertex + k], m_Positions[p.m_FirstVertex + k + 1]);
            if (!inside)
                continue;
            ++m_RayPolygonsHit;
            const float d = hit.DistanceSquared(g_RayStart);
            // Leaves are not visited in order of distance, so each hit is compared; on a tie the
            // first one found stays.
            if (d < g_RayBest)
            {
                g_RayBest = d;
                m_RayPoint = hit;
                m_RayPolygon = index;
            }
        }
        return;
    }
    ++m_RayBranches;
    for (const WORLD_OCTREE_NODE* child : node->m_Children)
        if (child && BoxesOverlapClosed(child->m_Min, child->m_Max, start, end))
            // Below the root only front faces count, whatever the caller's
            // flags: a wall is never hit from behind.
            TraceRayNode(child, start, end, 1);
}

// Traces the polygons alone. On a hit m_RayPoint, m_RayPolygon and m_RayDistance describe the
// nearest one; on a miss m_RayPolygon is -1 and the other two keep older values.
bool WORLD::RayTestGeometry(const VECTOR3& start, const VECTOR3& end, int flags)
{
    if (!m_OctreeRoot || !IsFiniteVector(start) || !IsFiniteVector(end))
        return false;
    g_RayStart = start;
    g_RayEnd = end;
    g_RayBest = FLT_MAX;
    m_RayPolygon = -1;
    // A fresh stamp has to be drawn before the descent, or polygons marked by the previous query
    // would be passed over.
    g_RayStamp = int32_t(RaiseWorldQueryStamp());
    m_RayBranches = m_RayLeaves = m_RayPolygonsTested = m_RayPolygonsHit = 0;
    if (m_RecordNodes[0] && m_RecordNodes[1])
        m_VisitedNodes.clear();
    TraceRayNode(m_OctreeRoot, start, end, flags);
    if (m_RayPolygon < 0)
        return false;
    m_RayDistance = std::sqrt(g_RayBest);
    return true;
}

// On a hit `end` and `distance` are pulled in to the nearest point; on a miss `end` stays and
// `distance` is the full length. Flag 8 leaves out the polygons and flag 4 the entries. `entry` is
// written only when an entry is hit, so a caller must clear it beforehand to tell that from a
// polygon hit. `leftOut` adds entry flags to pass over.
bool WORLD::RayTest(const VECTOR3& start, VECTOR3& end, float& distance, int flags, VECTOR3* normal,
                    WORLD_ENTRY** entry, SCENE_NODE** user, int32_t leftOut)
{
    if (!IsFiniteVector(start) || !IsFiniteVector(end))
        return false;
    // The owners' ray operations shorten `distance`, so it starts at the
    // whole segment whatever the caller passed.
    distance = PointDistance(start, end);
    if (!std::isfinite(distance))
        return false;
    bool hit = false;
    if (!(flags & 8) && RayTestGeometry(start, end, flags))
    {
        end = m_RayPoint;
        distance = m_RayDistance;
        if (normal)
            GetPolygonNormal(m_RayPolygon, *normal);
        hit = true;
    }
    // The segment only shortens from here on, so an entry whose box misses
    // the whole segment's box is never met; that test reads the entry alone.
    const VECTOR3 segmentMin(std::fmin(start.x, end.x), std::fmin(start.y, end.y), std::fmin(start.z, end.z));
    const VECTOR3 segmentMax(std::fmax(start.x, end.x), std::fmax(start.y, end.y), std::fmax(start.z, end.z));
    const int32_t passedOver = WORLD_ENTRY_EXCLUDED | leftOut;
    // Runs the cheap tests first: bounding sphere, then axis-aligned box, then oriented box, and
    // only then the owner. It captures `end` by reference, so every call sees the segment as
    // shortened by earlier hits.
    const auto meet = [&](WORLD_ENTRY* e) {
        if (!e || !e->m_Owner)
            return;
        SCENE_NODE* owner = e->m_Owner;
        const VECTOR3 centre = owner->GetParent() ? owner->GetWorldPosition() : owner->m_Position;
        if (NearestPointOnSegment(start, end, centre).DistanceSquared(centre) > e->GetRadius() * e->GetRadius())
            return;
        // Entries with this flag skip both box tests and go straight from the sphere to their
        // owner.
        if (!(e->m_Flags & WORLD_ENTRY_ASK_OWNER))
        {
            if (!RayMeetsBox(e->m_BoxMin, e->m_BoxMax, start, end - start))
                return;
            if (!owner->HasKind(ENTRY_NODE_NO_BOX_TEST) && !SegmentCrossesConvexBox(start, end, e->m_FacePlanes))
                return;
        }
        // An owner with a broken transform may answer a point off the
        // segment: such an answer is dropped and the segment kept.
        const VECTOR3 keptEnd = end, keptNormal = normal ? *normal : VECTOR3();
        const float keptDistance = distance;
        const bool answered = owner->IntersectRay(start, end, distance, flags, normal, user) != 0;
        // The slack absorbs rounding: a kept distance of 10 accepts answers up to 10.0011. Written
        // as a negated <=, the test also rejects a NaN distance.
        if (answered && (!IsFiniteVector(end) || !(PointDistance(start, end) <= keptDistance * 1.0001f + 1e-4f)))
        {
            end = keptEnd;
            distance = keptDistance;
            if (normal)
                *normal = keptNormal;
            return;
        }
        if (!answered)
        {
            end = keptEnd; // a miss leaves the segment as it was
            distance = keptDistance;
        }
        else
        {
            if (entry)
                *entry = e;
            hit = true;
        }
    };
    if (!(flags & 4))
    {
        // Most entries are dropped by their flags and box alone, which the
        // world's copies answer side by side; an entry asking its owner
        // skips the box test.
        if (m_EntryBoxes.size() == size_t(m_Entries.GetCount()))
            m_EntryBoxes.VisitTouching(segmentMin, segmentMax, WORLD_ENTRY_ASK_OWNER, passedOver,
                                       [&](size_t slot) { meet(m_Entries[int(slot)]); });
        else
            for (WORLD_ENTRY* e : m_Entries)
                if (e && !(e->m_Flags & passedOver) &&
                    ((e->m_Flags & WORLD_ENTRY_ASK_OWNER) ||
                     !WORLD_ENTRY_BOXES::Beyond({e->m_BoxMin, e->m_BoxMax}, segmentMin, segmentMax)))
                    meet(e);
    }
    // Polygon planes and owners both write this normal, so it is brought to unit length once,
    // after the last of them.
    if (hit && normal)
        normal->Normalise();
    return hit;
}

// RayTest for callers that want the game object instead of the distance. Hitting a polygon returns
// true but leaves `object` untouched.
bool WORLD::RayTestLength(const VECTOR3& start, VECTOR3& end, int flags, void** object, SCENE_NODE** user)
{
    float distance = 0.0f;
    WORLD_ENTRY* hitEntry = nullptr;
    const bool hit = RayTest(start, end, distance, flags, nullptr, &hitEntry, user);
    if (hit && hitEntry && object)
        *object = hitEntry->m_GameObject;
    return hit;
}

// Sweeps a sphere along the segment against the entries, without looking at polygons or entry
// flags. The nearest result goes to m_RayPoint and m_RayDistance, which are written only on a hit.
bool WORLD::SphereCastEntries(const VECTOR3& start, const VECTOR3& end, float radius, WORLD_ENTRY* excluded,
                              bool askOwner)
{
    if (!IsFiniteVector(start) || !IsFiniteVector(end) || !std::isfinite(radius))
        return false;
    float best = FLT_MAX;
    VECTOR3 point = end;
    VECTOR3 d = end - start;
    d.Normalise();
    bool hit = false;
    for (WORLD_ENTRY* e : m_Entries)
    {
        if (!e || e == excluded || !e->m_Owner)
            continue;
        SCENE_NODE* owner = e->m_Owner;
        const VECTOR3 v = owner->m_Position - start;
        const float p = DotProduct(v, d), reach = radius + e->GetRadius();
        const float reachSquared = reach * reach, v2 = v.LengthSquared();
        // Drops entries behind the start and out of reach, and those too far to the side. For v =
        // (3, 4, 0) and d = (1, 0, 0), p is 3 and the squared sideways distance is 25 - 9 = 16, so
        // a reach under 4 is dropped.
        if ((p < 0.0f && reachSquared < v2) || reachSquared < v2 - p * p)
            continue;
        // The oriented box grown by the sphere's radius.
        PLANE grown[6];
        for (int i = 0; i < 6; ++i)
        {
            grown[i] = e->m_FacePlanes[i];
            // The inner side is negative, so lowering d moves each face outwards.
            grown[i].d -= radius;
        }
        VECTOR3 a = start, b = end;
        bool inside = true;
        // The same clipping as SegmentCrossesConvexBox, repeated here because the clipped start
        // `a` is needed afterwards.
        for (int i = 0; i < 6 && inside; ++i)
        {
            const float sa = grown[i].DistanceTo(a), sb = grown[i].DistanceTo(b);
            if (sa < 0.0f && sb < 0.0f)
                continue;
            if (sa >= 0.0f && sb >= 0.0f)
            {
                inside = false;
                break;
            }
            const VECTOR3 cross = a + (b - a) * (sa / (sa - sb));
            (sa >= 0.0f ? a : b) = cross;
        }
        if (!inside)
            continue;
        if (askOwner)
        {
            // The owner is asked only about the stretch from the grown box's near side to the best
            // point so far.
            VECTOR3 to = point;
            float distance = PointDistance(a, to);
            if (owner->IntersectRay(a, to, distance, RAY_FRONT_FACES, nullptr, nullptr) && IsFiniteVector(to))
            {
                // Measured from the sweep's start, not from `a`, so that distances of different
                // entries compare.
                const float fromStart = PointDistance(start, to);
                if (fromStart < best)
                    best = fromStart, point = to, hit = true;
            }
            continue;
        }
        // Without asking the owner, the hit is placed at its position, not at the point of
        // contact; a group's is raised by half the entry's radius.
        VECTOR3 at = owner->m_Position;
        if (owner->HasKind(NODE_KIND_GROUP))
            at.y += 0.5f * e->GetRadius();
        const float fromStart = PointDistance(start, at);
        if (fromStart < best)
            best = fromStart, point = at, hit = true;
    }
    if (hit)
    {
        m_RayPoint = point;
        m_RayDistance = best;
    }
    return hit;
}

// Leaf hulls, the portals between neighbouring empty leaves, and the leak
// flood through them.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ase_text.h"
#include "core/centroid.h"
#include "core/matrix.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly_clip.h"
#include "worldcompiler/tile_records.h"

namespace
{

// Corners this far out (times the world extent) lie on the edge of the world.
constexpr float OUTER_FRACTION = 0.707f;
// A face whose plane normal is shorter than this cannot be trusted to join.
constexpr float USABLE_NORMAL_LENGTH = 0.707f;
// Box centres within this of a face's plane may lie across it.
constexpr float ACROSS_EPSILON = 0.0002f;

// Set by FindLeak before the first EnterLeaf, which compares the size of each portal coordinate
// with it.
float s_LeakThreshold = 0.0f;
// The leaf entered before the current one, in flood order. Null until a first leaf has been
// entered, which is how ReportLeak tells a bad start from a leak further on.
const BSP_LEAF* s_LastLeaf = nullptr;

// Flipping all four terms keeps the same points on the plane and swaps its front and back: (0, 0,
// 1, -5) becomes (0, 0, -1, 5), and z = 5 satisfies both.
PLANE Negated(const PLANE& plane)
{
    return PLANE(-plane.a, -plane.b, -plane.c, -plane.d);
}

bool IsLinked(const BSP_PORTAL& portal)
{
    return (portal.m_Flags & PORTAL_FLAG_LINKED) != 0;
}

// A square of half size H lying on the plane.
bool MakeWorldSquare(const PLANE& plane, float half, POLY_OUTLINE& outline)
{
    if (!MakePlaneSquare(plane, half, outline))
        return false;
    // The turn leaves rounding far out on a large square; put it back on.
    ProjectOntoPlane(outline, plane);
    return true;
}

// Each call reports whether it found a corner to remove, so both loops run until none is left.
void RemoveSpareCorners(POLY_OUTLINE& outline, const VECTOR3& normal)
{
    while (RemoveDuplicateCorner(outline))
    {
    }
    while (RemoveCollinearCorner(outline, normal))
    {
    }
}

// One coordinate of one corner is enough: with a threshold of 707, a corner at (0, 0, -710) makes
// the face an outer one.
bool IsOuterFace(const BSP_PORTAL& face, float threshold)
{
    for (const VECTOR3& p : face.GetPoints())
        if (std::fabs(p.x) >= threshold || std::fabs(p.y) >= threshold || std::fabs(p.z) >= threshold)
            return true;
    return false;
}

// A box bound kept as a whole number within 16 bits.
float WholeBound(float value)
{
    // A NaN fails every comparison and would pass through the clamp unchanged, so it is caught
    // first.
    if (std::isnan(value))
        return 0.0f;
    return std::clamp(std::trunc(value), -32768.0f, 32767.0f);
}

void ReportLeak()
{
    PrintCompilerMessage("LEAK ERROR - world is not enclosed or has a small gap..\n");
    if (GetCompileParameters().m_Settings.m_Verbose)
        PrintCompilerMessage("please make sure that structural brushes (especially worldboxes) use SNAP-TO-GRID\n");
    if (s_LastLeaf)
    {
        // Back into the modelling tool's axes, where the user can find it.
        MATRIX toModel = GetAseToEngineMatrix();
        toModel.InvertAffine();
        VECTOR3 centroid;
        TransformPoint(centroid, s_LastLeaf->m_Centroid, toModel);
        PrintCompilerMessage("LEAK ERROR - last OK leaf in leak chain had centroid (%.2f, %.2f, %.2f).\n",
                             double(centroid.x), double(centroid.y), double(centroid.z));
    }
    else
        PrintCompilerMessage("LEAK ERROR - initial leaf was outside world.\n");
}

// Marks the leaf, reports its outer portal corners and makes it the last leaf;
// false when it reported.
bool EnterLeaf(BSP_LEAF& leaf)
{
    // Marked on entry, before its neighbours are followed, so that a ring of leaves cannot lead
    // the flood back in here.
    leaf.m_Flags |= BSP_NODE_VISITED;
    bool closed = true;
    for (const auto& portal : leaf.m_Portals)
        for (const VECTOR3& p : portal->GetPoints())
            if (std::fabs(p.x) >= s_LeakThreshold || std::fabs(p.y) >= s_LeakThreshold ||
                std::fabs(p.z) >= s_LeakThreshold)
            {
                ReportLeak();
                closed = false;
            }
    // Set after the loop, so that a report made there names the leaf entered before this one.
    s_LastLeaf = &leaf;
    return closed;
}

} // namespace

// Works in two passes: the first picks the planes that bound the leaf, the second cuts a face out
// of each. The planes are replaced, but faces are appended, so the caller must empty that list.
// Without a face list the leaf's centroid and box are left as they were.
bool BuildLeafHull(BSP_LEAF* leaf, std::vector<PLANE>* planes, std::vector<std::unique_ptr<BSP_PORTAL>>* faces,
                   bool skipOuterFaces)
{
    if (!leaf || leaf->IsSolid() || !planes)
        return false;
    const float half = GetWorldExtent();
    planes->clear();

    // The planes from the leaf up, each turned so that the leaf is in front.
    std::vector<PLANE> climbed;
    const BSP_NODE* child = leaf;
    for (const BSP_NODE* node = leaf->m_Parent; node; child = node, node = node->m_Parent)
    {
        const PLANE* plane = GetCompilerPlane(node->m_PlaneIndex);
        if (!plane)
            continue;
        // The child climbed from tells the side: when it is the node's back child the leaf lies
        // behind the plane, which is then flipped.
        climbed.push_back(node->GetBack() == child ? Negated(*plane) : *plane);
    }

    // A plane bounds the leaf when its square keeps a piece inside the ones
    // kept before it.
    for (const PLANE& plane : climbed)
    {
        auto square = std::make_unique<POLY_OUTLINE>(0);
        if (!MakeWorldSquare(plane, half, *square))
            continue;
        if (ClassifyPolygonToPlane(plane, *square) != POLY_SIDE_ON)
            PrintCompilerMessage("ERROR - max aligned poly is not on plane...\n");
        for (const PLANE& kept : *planes)
        {
            std::unique_ptr<POLY_OUTLINE> front, back;
            SplitOutline(kept, *square, front, back);
            // The part behind a kept plane is outside the leaf and is dropped. Nothing left in
            // front means this plane does not touch the leaf, and the loop must stop before the
            // next split uses the outline.
            square = std::move(front);
            if (!square || square->GetCount() == 0)
                break;
        }
        if (square && square->GetCount() > 0)
            planes->push_back(plane);
    }

    if (!faces)
        return true;
    const float outer = OUTER_FRACTION * half;
    // The box starts inside out, so that corners within the world extent pull both bounds to
    // themselves.
    VECTOR3 low(half, half, half);
    VECTOR3 high(-half, -half, -half);
    VECTOR3 sum;
    int kept = 0;
    for (size_t k = 0; k < planes->size(); ++k)
    {
        const PLANE& plane = (*planes)[k];
        auto face = std::make_unique<BSP_PORTAL>();
        face->m_Plane = plane;
        if (!MakeWorldSquare(plane, half, *face))
            continue;
        for (size_t m = 0; m < planes->size() && face; ++m)
        {
            // The square lies on its own plane, so only the other planes can cut it.
            if (m == k)
                continue;
            std::unique_ptr<BSP_PORTAL> front, back;
            SplitPortal((*planes)[m], *face, front, back);
            face = std::move(front);
            if (face)
                RemoveSpareCorners(*face, plane.GetNormal());
        }
        // A plane kept by the first pass was tested only against those before it; the later ones
        // can still cut its face away. Faces and planes therefore need not share indices.
        if (!face || face->GetCount() < 3)
            continue;
        // A face skipped here adds nothing to the centroid or the box either.
        if (skipOuterFaces && IsOuterFace(*face, outer))
            continue;
        for (const VECTOR3& p : face->GetPoints())
        {
            low = VECTOR3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = VECTOR3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        VECTOR3 centroid;
        GetCentroid(face->GetPoints(), centroid);
        sum += centroid;
        ++kept;
        faces->push_back(std::move(face));
    }
    if (kept > 0)
    {
        // The plain mean of the face centroids, not weighted by area.
        leaf->m_Centroid = sum * (1.0f / float(kept));
        // Truncation moves a bound by less than one unit, so the unit of padding keeps the corners
        // inside, short of the 16-bit limits: a low of 12.7 becomes 11.7, then 11, and a low of
        // -12.7 becomes -13.7, then -13.
        leaf->m_BoxMin = VECTOR3(WholeBound(low.x - 1.0f), WholeBound(low.y - 1.0f), WholeBound(low.z - 1.0f));
        leaf->m_BoxMax = VECTOR3(WholeBound(high.x + 1.0f), WholeBound(high.y + 1.0f), WholeBound(high.z + 1.0f));
    }
    return true;
}

// Appends each leaf that has a face on the same plane looking the other way. Such faces need not
// overlap; MakePortal settles that.
void FindLeavesAcrossFace(const std::vector<BSP_LEAF*>& leaves, std::vector<BSP_LEAF*>& out, const PLANE& facePlane,
                          const BSP_LEAF* own)
{
    for (BSP_LEAF* leaf : leaves)
    {
        if (!leaf || leaf == own)
            continue;
        const VECTOR3 centre = (leaf->m_BoxMin + leaf->m_BoxMax) * 0.5f;
        // A leaf is in front of its own faces, so a neighbour's box centre must be behind this one
        // or almost on it.
        if (facePlane.DistanceTo(centre) > ACROSS_EPSILON)
            continue;
        for (const auto& face : leaf->m_Portals)
        {
            // MakePortal appends linked portals behind the hull faces, so the first linked one
            // ends the faces worth testing.
            if (IsLinked(*face))
                break;
            if (ClassifyPolygonToPlane(facePlane, *face) == POLY_SIDE_ON &&
                DotProduct(face->m_Plane.GetNormal(), facePlane.GetNormal()) < 0.0f)
            {
                out.push_back(leaf);
                break;
            }
        }
    }
}

// Joins the two leaves through the first face of b that overlaps the given face of a, adding one
// linked portal to each. False leaves both lists unchanged.
bool MakePortal(BSP_LEAF* a, int faceIndex, BSP_LEAF* b)
{
    if (!a || !b || a == b || faceIndex < 0 || size_t(faceIndex) >= a->m_Portals.size())
        return false;
    const BSP_PORTAL& original = *a->m_Portals[size_t(faceIndex)];
    for (size_t k = 0; k < b->m_Portals.size(); ++k)
    {
        const BSP_PORTAL& other = *b->m_Portals[k];
        if (IsLinked(other))
            break;
        const VECTOR3 otherNormal = other.m_Plane.GetNormal();
        const int n = other.GetCount();
        if (n < 3 || DotProduct(otherNormal, original.m_Plane.GetNormal()) > 0.0f ||
            ClassifyPolygonToPlane(original.m_Plane, other) != POLY_SIDE_ON)
            continue;

        // Cut the face down to the part inside every edge of the other one.
        VECTOR3 centroid;
        GetCentroid(other.GetPoints(), centroid);
        std::unique_ptr<BSP_PORTAL> piece;
        const BSP_PORTAL* current = &original;
        for (int e = 0; e < n && current; ++e)
        {
            // The first edge is the closing one: with four corners, e = 0 runs from corner 3 to
            // corner 0.
            const VECTOR3& p = other[(e + n - 1) % n];
            const VECTOR3& q = other[e];
            PLANE edge;
            // The third point, one normal away from q, stands the plane upright on the edge. For
            // normal (0, 0, 1) and an edge from (0, 0, 0) to (4, 0, 0) it is the plane y = 0.
            edge.FromPoints(p, q, q + otherNormal);
            // The centroid is inside the face, so it decides which side is kept, whatever the
            // winding.
            if (edge.DistanceTo(centroid) < 0.0f)
                edge = Negated(edge);
            std::unique_ptr<BSP_PORTAL> front, back;
            SplitPortal(edge, *current, front, back);
            // Corners met twice (a cut along an edge) are one corner: faces that
            // only touch along an edge leave too few to make a portal.
            if (front)
                while (RemoveDuplicateCorner(*front))
                {
                }
            if (!front || front->GetCount() < 3)
            {
                current = nullptr;
                break;
            }
            // The flags must be read before the move below, which frees the earlier piece that
            // current points at.
            front->m_Flags = current->m_Flags | PORTAL_FLAG_LINKED;
            piece = std::move(front);
            current = piece.get();
        }
        if (!current || !piece)
            continue;

        piece->m_Neighbour = b;
        piece->m_Plane = original.m_Plane;
        auto twin = std::make_unique<BSP_PORTAL>();
        twin->m_Flags = piece->m_Flags;
        // The twin faces the other way, so its corners run backwards to match its negated plane.
        std::vector<VECTOR3> reversed(piece->GetPoints().rbegin(), piece->GetPoints().rend());
        if (!twin->SetPoints(reversed))
            return false;
        twin->m_Plane = Negated(original.m_Plane);
        twin->m_Neighbour = a;
        // Each leaf owns its own portal and the twins hold plain pointers to each other. Moving
        // the owners into the lists leaves the portals at the same address.
        piece->m_Twin = twin.get();
        twin->m_Twin = piece.get();
        a->m_Portals.push_back(std::move(piece));
        b->m_Portals.push_back(std::move(twin));
        return true;
    }
    return false;
}

// All hulls are built before any joining, because the search for neighbours reads the boxes and
// faces of every leaf.
bool BuildLeafPortals(BSP_NODE* root, const std::vector<BSP_LEAF*>& leaves, bool keepPlanes, bool makePortals,
                      const SCENE_COMPILE_SETTINGS& settings)
{
    (void)root;
    for (BSP_LEAF* leaf : leaves)
    {
        if (!leaf || leaf->IsSolid())
            continue;
        leaf->m_Portals.clear();
        BuildLeafHull(leaf, &leaf->m_BoundingPlanes, &leaf->m_Portals, settings.m_SkipOuterFaces != 0);
        if (!keepPlanes)
        {
            leaf->m_BoundingPlanes.clear();
            leaf->m_BoundingPlanes.shrink_to_fit();
        }
        // The hull is still built when no portals are wanted, since it also gives the leaf its
        // centroid and box.
        if (!makePortals)
            leaf->m_Portals.clear();
    }

    if (makePortals && settings.m_PortalSwitch)
    {
        std::vector<BSP_LEAF*> candidates;
        for (BSP_LEAF* leaf : leaves)
        {
            if (!leaf || leaf->IsSolid())
                continue;
            // Portals made here are appended behind the faces, linked.
            for (size_t j = 0; j < leaf->m_Portals.size() && !IsLinked(*leaf->m_Portals[j]); ++j)
            {
                const PLANE facePlane = leaf->m_Portals[j]->m_Plane;
                if (facePlane.GetNormal().Length() < USABLE_NORMAL_LENGTH)
                    continue;
                candidates.clear();
                FindLeavesAcrossFace(leaves, candidates, facePlane, leaf);
                for (BSP_LEAF* candidate : candidates)
                {
                    if (candidate->IsSolid())
                        continue;
                    // MakePortal names the neighbour on both sides, so a pair joined during one
                    // leaf's turn is found here during the other's and not joined twice.
                    const bool joined =
                        std::any_of(leaf->m_Portals.begin(), leaf->m_Portals.end(),
                                    [candidate](const auto& face) { return face->m_Neighbour == candidate; });
                    if (!joined)
                        MakePortal(leaf, int(j), candidate);
                }
            }
        }
    }

    for (BSP_LEAF* leaf : leaves)
    {
        if (!leaf)
            continue;
        auto& list = leaf->m_Portals;
        // The hull faces have served their purpose; what stays are the openings into neighbouring
        // leaves that the flood follows.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& face) { return !IsLinked(*face); }),
                   list.end());
    }
    return true;
}

// True when no leaf reached has a portal corner at or beyond the threshold. The visited marks must
// be cleared beforehand, as LeakTest does.
bool FindLeak(BSP_LEAF* leaf)
{
    if (!leaf)
        return true;
    // Each frame is a leaf and the next of its portals to follow: the order of
    // a depth-first flood without its depth on the call stack.
    struct FRAME
    {
        BSP_LEAF* m_Leaf;
        size_t m_Next;
    };
    s_LeakThreshold = OUTER_FRACTION * GetWorldExtent();
    bool closed = EnterLeaf(*leaf);
    std::vector<FRAME> stack;
    stack.push_back({leaf, 0});
    while (!stack.empty())
    {
        FRAME& frame = stack.back();
        if (frame.m_Next >= frame.m_Leaf->m_Portals.size())
        {
            stack.pop_back();
            continue;
        }
        // The index moves on before the neighbour is entered, so the flood resumes at the next
        // portal once that neighbour is done.
        BSP_LEAF* neighbour = frame.m_Leaf->m_Portals[frame.m_Next++]->m_Neighbour;
        if (!neighbour || (neighbour->m_Flags & BSP_NODE_VISITED))
            continue;
        // EnterLeaf stands first so that it runs even after a leak was found. The other way round,
        // leaves would go unmarked and be pushed again without end.
        closed = EnterLeaf(*neighbour) && closed;
        // This may move the stack's storage, so frame must not be used after it.
        stack.push_back({neighbour, 0});
    }
    return closed;
}

bool LeakTest(BSP_NODE* root, const VECTOR3& start)
{
    if (!root)
        return false;
    s_LastLeaf = nullptr;
    std::vector<BSP_LEAF*> leaves;
    CollectLeaves(root, leaves);
    for (BSP_LEAF* leaf : leaves)
        leaf->m_Flags &= uint16_t(~BSP_NODE_VISITED);
    BSP_LEAF* leaf = FindLeaf(root, start);
    // A start without a leaf fails here; FindLeak itself would return true for null.
    return leaf && FindLeak(leaf);
}

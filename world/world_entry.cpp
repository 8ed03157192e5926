/*
 * Keeps the per-object records a world uses for queries, lighting and change tests, and the list
 * of entries left out of queries. AddObject builds an entry around a scene node, measures its
 * radius and local box, then has UpdateBounds turn that box into world corners, sphere and face
 * planes. Later UpdateBounds calls reuse the stored local corners, so ComputeLocalBox must have
 * run first. The entry array and the array of box copies run in parallel, slot for slot, and
 * adding or removing has to change both. The exclusion list holds plain pointers, which the
 * entry's destructor takes out.
 */
#include "world/world_entry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/diagnostics.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"
#include "world/world.h"

namespace
{
// The program-wide query-exclusion list.
WORLD_ENTRY* g_Excluded[WORLD_ENTRY_EXCLUSION_LIMIT];
// Slots below this count are in use. An entry in them also carries WORLD_ENTRY_EXCLUDED, and the
// two must change together.
int g_ExcludedCount = 0;

// Closes the gap by shifting later entries down, so the order of exclusion survives;
// KeepQueryExclusions relies on it to keep the oldest ones. An entry that isn't listed changes
// nothing.
void RemoveFromExclusions(WORLD_ENTRY* entry)
{
    for (int i = 0; i < g_ExcludedCount; ++i)
        if (g_Excluded[i] == entry)
        {
            std::copy(g_Excluded + i + 1, g_Excluded + g_ExcludedCount, g_Excluded + i);
            --g_ExcludedCount;
            return;
        }
}

// The node's transform relative to its parent: rotation rows scaled, then
// the offset.
MATRIX LocalMatrix(const SCENE_NODE& node)
{
    // Row vectors are assumed: a point's x multiplies row 0, so scaling row 0 by s[0] stretches
    // along the node's own x axis before it is rotated.
    MATRIX m;
    const float s[3] = {node.m_Scale.x, node.m_Scale.y, node.m_Scale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = node.m_Rotation.m[r][c] * s[r];
    m.SetTranslation(node.m_Position);
    return m;
}

// Gives the largest stretch of a rotation with scaled rows: a scale of (1, 3, 2) yields 3.
// Multiplying a sphere's radius by it keeps the sphere large enough under uneven scale.
float LargestRowLength(const MATRIX& m)
{
    float best = 0.0f;
    for (int r = 0; r < 3; ++r)
        best = std::max(best, m.GetRow(r).Length());
    return best;
}

// Meshes sitting away from the root reach farther by their offset, so
// each node's reach is measured through its transform from the root.
void RaiseHierarchyRadius(SCENE_NODE* node, const MATRIX& toRoot, float& maximum)
{
    float r = 0.0f;
    bool counts = false;
    if (MESH* mesh = node->GetMesh())
    {
        // The reach is the distance from the root's origin to the far side of the mesh's sphere: a
        // centre 3 away with radius 2 at scale 1 reaches 5.
        VECTOR3 centre;
        TransformPoint(centre, mesh->m_SphereCentre, toRoot);
        r = centre.Length() + mesh->m_SphereRadius * LargestRowLength(toRoot);
        counts = true;
    }
    else if (node->HasKind(ENTRY_NODE_OWN_RADIUS) && g_Renderer && g_Renderer->m_NodeRadius)
    {
        r = g_Renderer->m_NodeRadius(node) + toRoot.GetTranslation().Length();
        counts = true;
    }
    // A NaN or infinite reach is dropped here, so one broken mesh can't spoil the maximum. Its
    // children are still measured.
    if (counts && std::isfinite(r) && r > maximum)
        maximum = r;
    // The child's matrix goes on the left because points are row vectors: first into the parent's
    // frame, then on to the root.
    for (SCENE_NODE* child : node->m_Children)
        if (child)
            RaiseHierarchyRadius(child, LocalMatrix(*child) * toRoot, maximum);
}

bool MeshTreeChanged(SCENE_NODE* node)
{
    if (MESH* mesh = node->GetMesh(); mesh && (mesh->m_Flags & MESH_FLAG_SKIN_CHANGED))
        return true;
    for (SCENE_NODE* child : node->m_Children)
        if (child && MeshTreeChanged(child))
            return true;
    return false;
}

void ClearMeshChangeMarks(SCENE_NODE* node)
{
    if (MESH* mesh = node->GetMesh())
        mesh->m_Flags &= ~uint32_t(MESH_FLAG_SKIN_CHANGED);
    for (SCENE_NODE* child : node->m_Children)
        if (child)
            ClearMeshChangeMarks(child);
}

// Corners 0 to 3 go round the low z face and 4 to 7 repeat that x, y order at high z, so corner i
// + 4 lies opposite corner i. The face planes in UpdateBounds depend on this numbering.
void SetBoxCorners(VECTOR3 corners[8], const VECTOR3& lo, const VECTOR3& hi)
{
    corners[0] = {lo.x, lo.y, lo.z};
    corners[1] = {lo.x, hi.y, lo.z};
    corners[2] = {hi.x, hi.y, lo.z};
    corners[3] = {hi.x, lo.y, lo.z};
    corners[4] = {lo.x, lo.y, hi.z};
    corners[5] = {lo.x, hi.y, hi.z};
    corners[6] = {hi.x, hi.y, hi.z};
    corners[7] = {hi.x, lo.y, hi.z};
}

void Widen(VECTOR3& lo, VECTOR3& hi, const VECTOR3& p)
{
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}
} // namespace

WORLD_ENTRY::WORLD_ENTRY(SCENE_NODE* owner) : m_Owner(owner)
{
    // No rotation element equals FLT_MAX, so the cached rotation can't match the owner's until a
    // real one has been stored.
    std::fill(std::begin(m_CachedRotation), std::end(m_CachedRotation), FLT_MAX);
}

WORLD_ENTRY::~WORLD_ENTRY()
{
    // The slot is emptied and the holder cleared before the delete, so a ForgetCasterList call for
    // this list would find nothing left to clear.
    for (SHADOW_CASTER_LIST*& list : m_CasterLists)
        if (SHADOW_CASTER_LIST* owned = std::exchange(list, nullptr))
        {
            owned->SetHolder(nullptr);
            delete owned;
        }
    // Without this the list would keep a dangling pointer, which GetExcluded would hand out and
    // KeepQueryExclusions would write through.
    if (m_Flags & WORLD_ENTRY_EXCLUDED)
    {
        m_Flags &= ~WORLD_ENTRY_EXCLUDED;
        RemoveFromExclusions(this);
    }
}

void WORLD_ENTRY::ForgetCasterList(SHADOW_CASTER_LIST* list)
{
    for (SHADOW_CASTER_LIST*& slot : m_CasterLists)
        if (slot == list)
            slot = nullptr;
}

void WORLD_ENTRY::GetPosition(VECTOR3& out) const
{
    out = m_Owner ? m_Owner->m_Position : VECTOR3();
}

const MATRIX& WORLD_ENTRY::GetRotation() const
{
    static const MATRIX identity;
    return m_Owner ? m_Owner->m_Rotation : identity;
}

// Measures the owner's tree with the owner's own transform left out, and returns the box's lowest
// y. An owner with neither mesh nor children gets an all-zero box and 0.
float WORLD_ENTRY::ComputeLocalBox()
{
    if (!m_Owner || (!m_Owner->GetMesh() && m_Owner->GetChildCount() == 0))
    {
        std::fill(std::begin(m_LocalCorners), std::end(m_LocalCorners), VECTOR3());
        m_LocalCentre = VECTOR3();
        return 0.0f;
    }
    const MATRIX identity;
    m_Owner->m_WorldMatrix = identity;
    // The box starts inside out so that the first point sets both ends. If it is still inverted
    // after the pass, no point was found.
    VECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    m_Owner->AccumulateBounds(identity, VECTOR3(1.0f, 1.0f, 1.0f), lo, hi, 1);
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        lo = hi = VECTOR3(); // a tree without positions has no extent
    SetBoxCorners(m_LocalCorners, lo, hi);
    m_LocalCentre = lo + (hi - lo) * 0.5f;
    // The pass lays the tree out in the owner's own frame; a root tree is put
    // back where it stands, so that a ray or a sweep made before the next
    // frame's transform update finds its meshes in place.
    if (!m_Owner->GetParent())
        UpdateTreeWorldTransforms(m_Owner, true);
    return lo.y;
}

// Recomputes the world-space bounds from the owner's current transform. Without an owner the box
// is left inverted, minimum above maximum, and the corners, sphere and planes keep their earlier
// values.
void WORLD_ENTRY::UpdateBounds(float inflate)
{
    m_BoxMin = VECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoxMax = VECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    if (!m_Owner)
    {
        StoreBoxCopy();
        return;
    }
    // These entries are measured afresh from the whole tree on each call, and inflate has no
    // effect on them.
    if (m_Flags & WORLD_ENTRY_TREE_BOUNDS)
    {
        ComputeHierarchyBounds(m_Owner, m_BoxMin, m_BoxMax);
        if (m_BoxMin.x <= m_BoxMax.x)
            SetBoxCorners(m_WorldCorners, m_BoxMin, m_BoxMax);
    }
    else
    {
        const MATRIX& r = m_Owner->m_Rotation;
        for (int i = 0; i < 8; ++i)
        {
            // Inflation pushes x and z away from the local origin and leaves the height alone:
            // with 0.5, a corner at x = -1 moves to -1.5 and one at 1 to 1.5. It comes before the
            // owner's scale, which therefore enlarges it too.
            VECTOR3 c = m_LocalCorners[i];
            c.x += c.x < 0.0f ? -inflate : inflate;
            c.z += c.z < 0.0f ? -inflate : inflate;
            VECTOR3 w(c.x * r.m[0][0] + c.y * r.m[1][0] + c.z * r.m[2][0],
                      c.x * r.m[0][1] + c.y * r.m[1][1] + c.z * r.m[2][1],
                      c.x * r.m[0][2] + c.y * r.m[1][2] + c.z * r.m[2][2]);
            w = VECTOR3(w.x * m_Owner->m_Scale.x, w.y * m_Owner->m_Scale.y, w.z * m_Owner->m_Scale.z) +
                m_Owner->m_Position;
            m_WorldCorners[i] = w;
            Widen(m_BoxMin, m_BoxMax, w);
        }
    }
    // The sphere is centred on the mean of the eight corners and reaches the farthest one. Squared
    // distances are compared, so one square root is enough; a cube of side 2 gives about 1.73.
    VECTOR3 sum;
    for (const VECTOR3& c : m_WorldCorners)
        sum += c;
    m_SphereCentre = sum * 0.125f;
    float best = 0.0f;
    for (const VECTOR3& c : m_WorldCorners)
        best = std::max(best, c.DistanceSquared(m_SphereCentre));
    m_SphereRadius = std::sqrt(best);
    // Three corners fix each plane, in the order low z, low x, high y, high x, low y, high z.
    // Their winding is consistent: (b - a) x (c - a) points out of an unmirrored box, so swapping
    // two corners would turn that plane round.
    const VECTOR3* k = m_WorldCorners;
    m_FacePlanes[0].FromPoints(k[0], k[1], k[2]);
    m_FacePlanes[1].FromPoints(k[0], k[4], k[1]);
    m_FacePlanes[2].FromPoints(k[2], k[1], k[5]);
    m_FacePlanes[3].FromPoints(k[7], k[3], k[2]);
    m_FacePlanes[4].FromPoints(k[3], k[7], k[4]);
    m_FacePlanes[5].FromPoints(k[5], k[4], k[7]);
    StoreBoxCopy();
}

// Tests run from cheap to costly, with the tree walk last. The cached rotation and position are
// compared but not refreshed here, so a moved entry keeps reporting a change until they are stored
// again.
bool WORLD_ENTRY::HasChanged()
{
    // Reports a change once for a new entry, whatever its transform, and the call itself uses the
    // mark up.
    if (m_FirstChangePending)
    {
        m_FirstChangePending = 0;
        return true;
    }
    if (m_ChangeMark || !m_Owner)
        return m_ChangeMark != 0;
    if (m_Owner->HasKind(ENTRY_NODE_ALWAYS_CHANGED))
        return true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (m_CachedRotation[r * 3 + c] != m_Owner->m_Rotation.m[r][c])
                return true;
    // The limit applies to the squared distance, so it stands for a move of roughly 0.00035 units.
    const VECTOR3& p = m_Owner->m_Position;
    if (m_CachedPosition.DistanceSquared(p) > 1.1920929e-7f || !(m_CachedPosition == p))
        return true;
    return MeshTreeChanged(m_Owner);
}

bool WORLD_ENTRY::InAnySection(const BIT_ARRAY& sections) const
{
    // The arrays may differ in length; sections beyond the shorter one count as not shared.
    const int bytes = std::min(m_Sections.GetByteLength(), sections.GetByteLength());
    const uint8_t* mine = m_Sections.GetData();
    const uint8_t* theirs = sections.GetData();
    for (int i = 0; i < bytes; ++i)
        if (mine[i] & theirs[i])
            return true;
    return false;
}

// Returns true if the entry is out of queries afterwards, including when it already was, so
// repeated calls don't list it twice. On a full list the flag stays clear and the result is false.
bool WORLD_ENTRY::ExcludeFromQueries()
{
    if (m_Flags & WORLD_ENTRY_EXCLUDED)
        return true;
    if (g_ExcludedCount >= WORLD_ENTRY_EXCLUSION_LIMIT)
    {
        LogMessage("World: the query-exclusion list is full (%d entries); an entry stays in queries\n",
                   WORLD_ENTRY_EXCLUSION_LIMIT);
        return false;
    }
    m_Flags |= WORLD_ENTRY_EXCLUDED;
    g_Excluded[g_ExcludedCount++] = this;
    return true;
}

void WORLD_ENTRY::IncludeInQueries()
{
    m_Flags &= ~WORLD_ENTRY_EXCLUDED;
    RemoveFromExclusions(this);
}

int WORLD_ENTRY::GetExcludedCount()
{
    return g_ExcludedCount;
}

WORLD_ENTRY* WORLD_ENTRY::GetExcluded(int index)
{
    return index >= 0 && index < g_ExcludedCount ? g_Excluded[index] : nullptr;
}

void ClearQueryExclusions()
{
    KeepQueryExclusions(0);
}

// Cuts the list back to its oldest count entries: with five listed and a count of 2, the entries
// at 2, 3 and 4 return to queries. A negative count acts as 0, and one above the current length
// changes nothing.
void KeepQueryExclusions(int count)
{
    // The flags must be cleared before the count shrinks, since the old count bounds this loop.
    for (int i = std::max(count, 0); i < g_ExcludedCount; ++i)
        g_Excluded[i]->m_Flags &= ~WORLD_ENTRY_EXCLUDED;
    g_ExcludedCount = std::min(g_ExcludedCount, std::max(count, 0));
}

// Starting from the identity leaves out the node's own scale, which the caller has to apply, as
// AddObject does. A null node or a tree with nothing to measure gives 0.
float ComputeHierarchyRadius(SCENE_NODE* node)
{
    float maximum = 0.0f;
    if (node)
        RaiseHierarchyRadius(node, MATRIX(), maximum);
    return maximum;
}

bool TreeNeedsLaterPass(SCENE_NODE* node)
{
    if (!node)
        return false;
    if (node->HasKind(ENTRY_NODE_LATER_PASS | ENTRY_NODE_UNIT_RADIUS))
        return true;
    if (MESH* mesh = node->GetMesh())
        for (const MESH_SUBSET* subset : mesh->m_Subsets)
            if (subset && (subset->m_Flags & 4))
                return true;
    for (SCENE_NODE* child : node->m_Children)
        if (TreeNeedsLaterPass(child))
            return true;
    return false;
}

bool IsNodeInTree(SCENE_NODE* root, SCENE_NODE* node)
{
    return root && node && (root == node || IsDescendantNode(root, node));
}

// ---- the world's side ----

WORLD_ENTRY* WORLD::AddObject(SCENE_NODE* node, int /*ignored*/, bool insertInGrid)
{
    if (!node)
        return nullptr;
    // A node has one entry at most through this call; adding it again returns the existing one
    // without measuring it anew.
    if (WORLD_ENTRY* found = FindEntryByOwner(node))
        return found;
    auto entry = std::make_unique<WORLD_ENTRY>(node);
    // On a failed append the unique_ptr still owns the entry and frees it. Past this point the
    // world owns it, until RemoveObject or DeleteEntries.
    if (m_Entries.Append(entry.get()) == 0)
        return nullptr;
    WORLD_ENTRY* e = entry.release();
    e->m_BoxCopies = &m_EntryBoxes;
    // The slot is read before the append, so it is the index the new box copy is about to take.
    e->m_BoxSlot = int32_t(m_EntryBoxes.size());
    m_EntryBoxes.Append({e->m_BoxMin, e->m_BoxMax}, e->m_Flags);
    if (m_SectionCount > e->m_Sections.GetCapacity())
        e->m_Sections.SetSize(m_SectionCount);
    // A new entry counts as being in all sections, so InAnySection can't miss it before its real
    // sections are set.
    e->m_Sections.SetAll();
    const VECTOR3& s = node->m_Scale;
    // The radius is scaled by the mean of the three axes: a scale of (1, 2, 3) doubles it.
    float radius = ComputeHierarchyRadius(node) * (s.x + s.y + s.z) * 0.33333334f;
    if (!std::isfinite(radius))
        radius = 0.0f;
    if (node->HasKind(ENTRY_NODE_UNIT_RADIUS))
        radius = 1.0f;
    else if (node->HasKind(ENTRY_NODE_HALF_RADIUS))
        radius = 0.5f;
    e->SetRadius(radius);
    // The local box has to exist before UpdateBounds, which transforms its corners.
    e->m_LocalBoxBottom = e->ComputeLocalBox();
    if (TreeNeedsLaterPass(node))
        e->m_Flags |= WORLD_ENTRY_LATER_PASS;
    e->UpdateBounds(0.0f);
    if (insertInGrid)
        e->Insert(&m_EntryGrid);
    return e;
}

// Also accepts a node whose first child owns the entry. The entry is deleted, so pointers to it
// are dead afterwards.
bool WORLD::RemoveObject(SCENE_NODE* node)
{
    WORLD_ENTRY* found = nullptr;
    int slot = 0;
    for (; slot < m_Entries.GetCount(); ++slot)
        if (WORLD_ENTRY* e = m_Entries[slot];
            e && node && (e->m_Owner == node || (node->GetChildCount() > 0 && e->m_Owner == node->GetChild(0))))
        {
            found = e;
            break;
        }
    // A node without an entry is not an error and changes nothing.
    if (!found)
        return true;
    // The path nodes it stood on are free again, unless another entry
    // stands there too.
    for (int32_t n : found->m_PathNodes)
        if (n >= 0 && size_t(n) < m_PathNodes.m_Nodes.size())
            m_PathNodes.m_Nodes[size_t(n)].m_Flags &= ~PATH_NODE_OCCUPIED;
    m_Entries.RemoveAt(slot);
    m_EntryBoxes.Erase(size_t(slot));
    // Entries behind the gap moved down one place in both arrays, so their slots must follow or
    // they would refer to a neighbour's box.
    for (int i = slot; i < m_Entries.GetCount(); ++i)
        if (WORLD_ENTRY* later = m_Entries[i])
            --later->m_BoxSlot;
    // Its copy is already erased, so the destructor must not reach the array through the old slot.
    found->m_BoxCopies = nullptr;
    std::erase(m_PlateEntries, found);
    DetachEntryFromLights(found);
    delete found;
    // Runs after the delete so that nodes shared with a remaining entry, freed above, are marked
    // again.
    MarkOccupiedNodes();
    return true;
}

void WORLD::MarkBlankingPlate(WORLD_ENTRY* entry)
{
    if (!entry || (entry->m_Flags & WORLD_ENTRY_BLANKING_PLATE))
        return;
    // The flag also guards against a second listing in m_PlateEntries.
    entry->m_Flags |= WORLD_ENTRY_BLANKING_PLATE;
    m_PlateEntries.push_back(entry);
}

bool WORLD::RemoveEntry(WORLD_ENTRY* entry)
{
    if (entry)
        RemoveObject(entry->m_Owner);
    return true;
}

WORLD_ENTRY* WORLD::FindEntryByOwner(SCENE_NODE* node) const
{
    for (WORLD_ENTRY* e : m_Entries)
        if (e && e->m_Owner == node)
            return e;
    return nullptr;
}

// Unlike FindEntryByOwner, this accepts a node anywhere below an owner, and the first match in
// array order wins.
WORLD_ENTRY* WORLD::FindEntryContainingNode(SCENE_NODE* node) const
{
    for (WORLD_ENTRY* e : m_Entries)
        if (e && IsNodeInTree(e->m_Owner, node))
            return e;
    return nullptr;
}

// Resets the mark and the skin flags of the whole tree that HasChanged reads. The cached transform
// is untouched, so a moved entry still reports a change.
bool WORLD::ClearEntryChangeMarks(WORLD_ENTRY* entry)
{
    if (!entry)
        return false;
    if (entry->m_Owner)
        ClearMeshChangeMarks(entry->m_Owner);
    entry->m_ChangeMark = 0;
    return true;
}

void WORLD::DeleteEntries()
{
    for (WORLD_ENTRY* e : m_Entries)
    {
        DetachEntryFromLights(e);
        // Its copies go with the rest: leaving the exclusion list on the way
        // out writes no copy.
        if (e)
            e->m_BoxCopies = nullptr;
        delete e;
    }
    // The arrays still hold pointers to deleted entries here, so all three are emptied together.
    m_Entries.Clear();
    m_EntryBoxes.Clear();
    m_PlateEntries.clear();
}

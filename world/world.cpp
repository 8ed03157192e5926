/*
 * Manages a world's lifetime and serves its geometry to the light gathering. The constructor and
 * CountWorldOut keep a count of living worlds, and the query scratch list shared by them lives
 * from the first to the last. ReleaseContent empties a world once, entries first, and the
 * destructor calls it if nobody has. The light gathering's getters read either the world's own
 * arrays or copies that BuildLightView makes on first use and keeps until the content is released.
 */
#include "world/world.h"

#include <cfloat>
#include <cstdlib>

#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "render/dynamic_light.h"
#include "world/world_batches.h"
#include "world/world_entry.h"
#include "world/world_render_setup.h"
#include "render/height_field.h"
#include "render/renderer.h"

namespace
{
// Not owned. The destructor clears it when the current world dies, so it does not dangle.
WORLD* g_CurrentWorld = nullptr;
int g_WorldInstances = 0;
std::unique_ptr<WORLD_QUERY_RECORD[]> g_QueryScratch;
int g_QueryScratchCapacity = 0;
} // namespace

// The capacity is 0 and the pointer null when no world lives or when the allocation failed, so
// callers must check before writing.
WORLD_QUERY_RECORD* GetWorldQueryScratch(int& capacity)
{
    capacity = g_QueryScratchCapacity;
    return g_QueryScratch.get();
}

int GetWorldInstanceCount()
{
    return g_WorldInstances;
}

// Refusing at zero keeps the count from going negative. With two worlds counted, the first call
// leaves one and `last` false; the second frees the scratch list and sets `last`.
bool CountWorldOut(bool& last)
{
    last = false;
    if (g_WorldInstances < 1)
        return false;
    if (--g_WorldInstances == 0)
    {
        g_QueryScratch.reset();
        g_QueryScratchCapacity = 0;
        last = true;
    }
    return true;
}

WORLD* GetCurrentWorld()
{
    return g_CurrentWorld;
}

void SetCurrentWorld(WORLD* world)
{
    g_CurrentWorld = world;
}

// Entries no sweep meets, which rays pass over too when ghosts are left out,
// have their runs' bounds kept apart.
WORLD::WORLD()
    : m_EntryBoxes(WORLD_ENTRY_NO_SWEEPS), m_GeometryMin(FLT_MAX, FLT_MAX, FLT_MAX),
      m_GeometryMax(-FLT_MAX, -FLT_MAX, -FLT_MAX)
{
    // The old count is tested, so only the first world allocates. A failed allocation leaves
    // capacity 0 instead of throwing, and the world is still constructed.
    if (g_WorldInstances++ == 0)
    {
        g_QueryScratch.reset(new (std::nothrow) WORLD_QUERY_RECORD[WORLD_QUERY_SCRATCH_SIZE]);
        g_QueryScratchCapacity = g_QueryScratch ? WORLD_QUERY_SCRATCH_SIZE : 0;
    }
}

WORLD::~WORLD()
{
    if (!m_Released)
        ReleaseContent();
    // Matters when ReleaseContent stopped early and the bytes are still held; after a full release
    // m_HeldBytes is already 0.
    ReturnGameMemory(m_HeldBytes);
    if (g_CurrentWorld == this)
        g_CurrentWorld = nullptr;
}

// The root is a bare pointer, so it is nulled together with the arrays; BuildLightView tests it to
// know whether a tree exists.
void WORLD::ReleaseOctree()
{
    m_OctreeBranches.clear();
    m_OctreeLeaves.clear();
    m_OctreeIndices.clear();
    m_OctreeBoxes.clear();
    m_RayPlanes.clear();
    m_OctreeRoot = nullptr;
}

bool WORLD::ReleaseContent()
{
    if (m_Released)
        return false;
    // Entries first: they leave the lights' lists as they go.
    DeleteEntries();
    // The render half counts the world out; a world counted out by an
    // earlier call of its own still gives back the rest.
    const bool counted = ReleaseRenderData() || m_RenderDataReleased;
    // The entries are gone by now, but m_Released stays false, so a later call tries the rest
    // again.
    if (!counted)
        return false;
    m_Materials.DeleteAll();
    m_Sections.DeleteAll();
    ReleaseOctree();
    m_SectionSwitches.reset();
    m_Lighting.m_Lightmaps.clear();
    m_Lighting.m_NormalMaps.clear();
    m_Lighting.m_Lights.clear();
    m_DynamicLights.Clear();
    m_LightViewBuilt = false;
    m_LightPolygons.clear();
    m_LightFrames.clear();
    m_LightTexCoords.clear();
    m_LightTree.clear();
    ReturnGameMemory(m_HeldBytes);
    // Zeroed so that the destructor does not give the same bytes back twice.
    m_HeldBytes = 0;
    m_Released = true;
    return true;
}

void WORLD::OnLostDevice()
{
    ReleaseWorldFrameTargets();
}

bool WORLD::OnResetDevice()
{
    // The batches and textures live in the managed pool and come through a
    // reset by themselves; the default-pool targets are made again.
    return RestoreWorldFrameTargets();
}

void WORLD::ApplyLighting()
{
    m_Lighting.ApplyAll();
}

bool WORLD::CycleLightingSet(int group)
{
    if (!m_Lighting.SelectNext(group))
        return false;
    // Entries are relit when the entry list arrives with the world entries.
    return true;
}

// Without records or a renderer the marks stay as they were.
void WORLD::CullLightList(LIGHT_LIST_RECORD* records, int count)
{
    if (!records || !g_Renderer)
        return;
    for (int i = 0; i < count; ++i)
    {
        LIGHT_LIST_RECORD& r = records[i];
        r.m_Hidden = (g_Renderer->SphereInFrustum(r.m_Centre, r.m_Radius) && g_Renderer->BoxInFrustum(r.m_Box)) ? 0 : 1;
    }
}

// ---- LIGHT_WORLD ----

void WORLD::BuildLightView() const
{
    if (m_LightViewBuilt)
        return;
    // Set before the work and also kept when there is no octree, so the copies are not remade
    // until ReleaseContent clears it. Geometry changed after this point would not show in them.
    m_LightViewBuilt = true;
    const int polygons = m_Polygons.GetCount();
    m_LightPolygons.assign(size_t(polygons), LIGHT_POLYGON{});
    for (int i = 0; i < polygons; ++i)
    {
        const POLYGON_RECORD& p = m_Polygons[i];
        LIGHT_POLYGON& l = m_LightPolygons[size_t(i)];
        l.m_Plane = p.m_Plane;
        l.m_Flags = (p.m_Flags & POLYGON_NO_SHADOW) ? LIGHT_POLYGON_NO_SHADOW : 0;
        l.m_VertexCount = p.m_VertexCount;
        // Polygons of a section are lit, in the run of their material.
        const int32_t section = m_RenderInfo[i].m_Section;
        const int material = p.m_Material;
        // The material index serves as the light run, but only for a polygon with a valid section
        // and material. With 10 sections and 8 materials, section 3 and material 5 give run 5,
        // while section -1 or material 8 gives -1.
        l.m_Section = (section >= 0 && section < m_SectionCount && material >= 0 &&
                       material < m_Materials.GetCount())
                          ? int16_t(material)
                          : -1;
        l.m_FirstVertex = p.m_FirstVertex;
    }
    const int coordinates = m_TextureCoordinates.GetCount();
    // Two floats for each coordinate pair: pair 3 lands at 6 and 7.
    m_LightTexCoords.resize(2 * size_t(coordinates));
    for (int i = 0; i < coordinates; ++i)
    {
        m_LightTexCoords[2 * size_t(i)] = m_TextureCoordinates[i].u;
        m_LightTexCoords[2 * size_t(i) + 1] = m_TextureCoordinates[i].v;
    }
    const int vertices = m_TangentFrames.GetCount();
    m_LightFrames.resize(size_t(vertices));
    for (int i = 0; i < vertices; ++i)
    {
        const TANGENT_FRAME& f = m_TangentFrames[i];
        m_LightFrames[size_t(i)] = {f.m_Normal, f.m_Tangent, f.m_Binormal};
    }
    // The tree in the gathering's node form: branches first, then leaves.
    m_LightTree.clear();
    if (!m_OctreeRoot)
        return;
    // Sized once before any child address is taken; growing it later would leave the children
    // pointing at freed memory.
    m_LightTree.resize(m_OctreeBranches.size() + m_OctreeLeaves.size());
    // A record's slot follows from the array it lies in; children point
    // only at records of these two arrays.
    const size_t branches = m_OctreeBranches.size();
    // Turns a world node pointer into its slot in the copy. With 5 branches, leaf 2 becomes slot 7
    // and branch 2 stays slot 2. A pointer outside the leaf array is taken to be a branch.
    auto slotOf = [this, branches](const WORLD_OCTREE_NODE* node) -> POLYGON_TREE_NODE* {
        if (!node)
            return nullptr;
        if (node >= m_OctreeLeaves.data() && node < m_OctreeLeaves.data() + m_OctreeLeaves.size())
            return &m_LightTree[branches + size_t(node - m_OctreeLeaves.data())];
        return &m_LightTree[size_t(node - m_OctreeBranches.data())];
    };
    for (size_t i = 0; i < m_LightTree.size(); ++i)
    {
        const bool leaf = i >= branches;
        const WORLD_OCTREE_NODE& node = leaf ? m_OctreeLeaves[i - branches] : m_OctreeBranches[i];
        POLYGON_TREE_NODE& out = m_LightTree[i];
        out.m_Flags = leaf ? POLYGON_TREE_LEAF : 0;
        out.m_Min = node.m_Min;
        out.m_Max = node.m_Max;
        out.m_First = node.m_First;
        out.m_Count = node.m_Count;
        for (int k = 0; k < 8; ++k)
            out.m_Children[k] = leaf ? nullptr : slotOf(node.m_Children[k]);
    }
}

// The caller gets the copies to write to, so its changes last until release and do not reach
// m_Polygons.
LIGHT_POLYGON* WORLD::GetPolygons(int& count)
{
    BuildLightView();
    count = int(m_LightPolygons.size());
    return m_LightPolygons.empty() ? nullptr : m_LightPolygons.data();
}

const VECTOR3* WORLD::GetVertices(int& count) const
{
    count = m_Positions.GetCount();
    return m_Positions.GetData();
}

const PLANE* WORLD::GetPlanes(int& count) const
{
    count = m_Planes.GetCount();
    return m_Planes.GetData();
}

const int32_t* WORLD::GetAdjacency() const
{
    return m_EdgeNeighbours.GetData();
}

const float* WORLD::GetTexCoords() const
{
    BuildLightView();
    return m_LightTexCoords.empty() ? nullptr : m_LightTexCoords.data();
}

const LIGHT_TANGENT_FRAME* WORLD::GetTangentFrames() const
{
    BuildLightView();
    return m_LightFrames.empty() ? nullptr : m_LightFrames.data();
}

// Returns slot 0, which is the first branch, or the first leaf when there are no branches.
const POLYGON_TREE_NODE* WORLD::GetPolygonTree() const
{
    BuildLightView();
    return m_LightTree.empty() ? nullptr : &m_LightTree[0];
}

// The world's own list can be handed out because BuildLightView keeps polygon i at index i.
const int32_t* WORLD::GetPolygonIndexList(int& count) const
{
    count = int(m_OctreeIndices.size());
    return m_OctreeIndices.empty() ? nullptr : m_OctreeIndices.data();
}

uint32_t WORLD::RaiseQueryStamp()
{
    return RaiseWorldQueryStamp();
}

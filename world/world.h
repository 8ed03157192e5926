#pragma once
// The in-memory world of a running game: geometry, planes, sections,
// surface materials, lighting, height fields, sound sources and the polygon
// octree as read from a world file, plus what the running game adds. The
// world is a device resource and serves the light gathering's view of its
// polygons (LIGHT_WORLD) through copies made for it, since the gathering's
// records differ from the world's own.

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <memory>
#include <vector>

#include "core/matrix.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "render/device_resource.h"
#include "render/light_geometry.h"
#include "scene/bit_array.h"
#include "scene/octree.h"
#include "world/world_geometry.h"
#include "world/world_lighting.h"
#include "world/world_materials.h"
#include "world/world_octree.h"
#include "world/path_nodes.h"
#include "world/world_sounds.h"

class FILEREADER;
class HEIGHT_FIELD;
class DYNAMIC_LIGHT;
class WORLD_ENTRY;
class SCENE_NODE;
class CAMERA_NODE;
class TEXTURE;
struct WORLD_BATCHES;

// Flags of WORLD::LoadWorldFile.
constexpr uint32_t WORLD_LOAD_NO_PATH_NODES = 1;
constexpr uint32_t WORLD_LOAD_NO_RENDERING = 2;
constexpr uint32_t WORLD_LOAD_NO_SOUNDS = 4;
constexpr uint32_t WORLD_LOAD_ALREADY_OPEN = 8;

// One record of the query scratch list shared by every world.
struct WORLD_QUERY_RECORD
{
    int32_t m_Polygon = -1;
    float m_Distance = 0.0f;
    VECTOR3 m_Point{0.0f, 0.0f, 0.0f};
};
constexpr int WORLD_QUERY_SCRATCH_SIZE = 1024;
// TestEllipsoid flag: only entries that stop an ellipsoid sweep count.
constexpr int WORLD_QUERY_SOLID_ENTRIES = 0x10;

// A record of a dynamic light's lists as the light-list culling sees it.
struct LIGHT_LIST_RECORD
{
    VECTOR3 m_Centre{0.0f, 0.0f, 0.0f};
    float m_Radius = 0.0f;
    float m_Box[6] = {0, 0, 0, 0, 0, 0};
    uint8_t m_Hidden = 0;
};

// Triangles drawn in one frame, by kind, and their sum.
enum WORLD_STATISTIC
{
    WORLD_STATISTIC_SECTIONS,
    WORLD_STATISTIC_LIGHT_GEOMETRY,
    WORLD_STATISTIC_ENTRIES,
    WORLD_STATISTIC_SHADOW_GEOMETRY,
    WORLD_STATISTIC_HEIGHT_FIELDS,
    WORLD_STATISTIC_SUM = 7,
    WORLD_STATISTIC_COUNT = 8
};

// Types of WORLD::DrawRenderBatches.
constexpr int WORLD_BATCHES_SECTIONS = 0;
constexpr int WORLD_BATCHES_LIGHT_GEOMETRY = 4;
constexpr int WORLD_BATCHES_DEPTH = 5;
// The camera depth of the world for the soft shadows' depth target.
constexpr int WORLD_BATCHES_CAMERA_DEPTH = 6;

// The scratch list while any world lives (null otherwise) and its capacity.
WORLD_QUERY_RECORD* GetWorldQueryScratch(int& capacity);
int GetWorldInstanceCount();
// Counts one world out of the world count (the release of its render data
// does, once per world); false when none is counted. At the last, the
// scratch list goes and `last` is set.
bool CountWorldOut(bool& last);

// One record of the paths-and-areas debug overlay: a path drawn as a strip
// from red to green and an area's outline drawn as white line pairs.
struct WORLD_DEBUG_PATH
{
    std::vector<VECTOR3> m_Points;
    std::vector<VECTOR3> m_PolygonPoints;
};

class WORLD : public DEVICE_RESOURCE, public LIGHT_WORLD
{
public:
    WORLD();
    ~WORLD() override;

    // Reads a world file into this empty world; false with the file and the
    // problem logged (the owner then deletes the world).
    bool LoadWorldFile(const char* path, uint32_t flags, FILEREADER* reader, FILEREADER* textureSource);

    // Gives back the world's content once; false when it was released
    // already or no world is counted.
    bool ReleaseContent();
    bool IsReleased() const { return m_Released; }

    void OnLostDevice() override;
    bool OnResetDevice() override;

    void ApplyLighting();
    bool CycleLightingSet(int group);
    // Marks each record of a dynamic light's list hidden unless both its
    // sphere and its box meet the view frustum.
    static void CullLightList(LIGHT_LIST_RECORD* records, int count);

    // ---- the frame (world_frame.cpp) ----
    // Draws one view; false (nothing drawn) without an octree or a camera.
    bool RenderFrame(CAMERA_NODE* camera, float frameTime);
    // Sets the current entry around one entry's node-tree draw.
    bool DrawEntryTree(WORLD_ENTRY* entry, uint32_t flags);
    // Marks culled the shadow volumes of last frame's visible shadowing
    // lights that miss the view.
    void CullLightShadowVolumes();
    // The translucent meshes the lit passes put aside, farthest first.
    void DrawDeferredTranslucent(CAMERA_NODE* camera);
    // Potentially visible: in a visible section, or outside every section.
    bool IsEntryPotentiallyVisible(const WORLD_ENTRY* entry) const;
    // The world sections into the screen depth target of the shadow masks.
    bool RenderDepthTarget(CAMERA_NODE* camera, float frameTime);

    // ---- render set-up and release (world_render_setup.cpp) ----
    // After a world file is read: textures of the materials and height
    // fields, the shared lighting objects, the height fields built.
    bool InitialiseWorldRendering(FILEREADER* source);
    // From the destructor; false when no world is counted any more.
    bool ReleaseRenderData();
    bool RenderToTexture(CAMERA_NODE* camera, float frameTime, TEXTURE* destination, IDirect3DSurface9* depth);
    bool RenderToSurface(CAMERA_NODE* camera, float frameTime, IDirect3DSurface9* target, IDirect3DSurface9* depth);
    // The moving cloud overlay of the height fields (frame step).
    void UpdateCloudMatrix(float frameTime);
    // Depth of field and the debug overlays (frame steps).
    void RenderDepthOfField(CAMERA_NODE* camera, float frameTime);
    void SetDepthOfFieldParameters(CAMERA_NODE* camera, float frameTime);
    void DrawDebugOverlays();
    // What the paths-and-areas overlay draws (filled by the pathfinding).
    std::vector<WORLD_DEBUG_PATH> m_DebugPaths;
    // Sample lists that others own and keep up to date (a vehicle's route),
    // drawn by the same overlay as long as they are listed. The owner takes
    // its list out before the list goes away.
    bool AddDebugPath(const std::vector<VECTOR3>* samples)
    {
        if (!samples || HasDebugPath(samples))
            return false;
        m_ReferencedDebugPaths.push_back(samples);
        return true;
    }
    void RemoveDebugPath(const std::vector<VECTOR3>* samples)
    {
        for (size_t i = 0; i < m_ReferencedDebugPaths.size(); ++i)
            if (m_ReferencedDebugPaths[i] == samples)
            {
                m_ReferencedDebugPaths.erase(m_ReferencedDebugPaths.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    bool HasDebugPath(const std::vector<VECTOR3>* samples) const
    {
        for (const std::vector<VECTOR3>* listed : m_ReferencedDebugPaths)
            if (listed == samples)
                return true;
        return false;
    }
    const std::vector<const std::vector<VECTOR3>*>& GetReferencedDebugPaths() const { return m_ReferencedDebugPaths; }
    // The switch of the paths-and-areas overlay.
    void SetDebugPathsShown(bool shown) { m_DebugSwitches[2] = shown ? 1 : 0; }
    bool AreDebugPathsShown() const { return m_DebugSwitches[2] != 0; }

    // ---- visibility and marking (world_visibility.cpp) ----
    bool MarkSectionsInPointLight(DYNAMIC_LIGHT* light, BIT_ARRAY& bits);
    bool MarkSectionsInSpotLight(DYNAMIC_LIGHT* light, BIT_ARRAY& bits);
    bool MarkSectionsInSphere(WORLD_ENTRY* entry, BIT_ARRAY& bits);
    // The portal walk from the camera's section into m_SectionBits.
    void FindVisibleSections(CAMERA_NODE* camera, int startSection);
    // The polygon the segment hits first, -1 for none.
    int RayTestTriangle(const VECTOR3& start, const VECTOR3& end);

    // ---- skyboxes (world_skybox.cpp) ----
    // The sky list's polygons into the stencil, then each skybox through them.
    bool DrawStencilMaskedScreenTextures(CAMERA_NODE* camera);

    // ---- render batches (world_batches.cpp) ----
    bool BuildSectionBatches();
    bool BuildRenderBatches(int section, int firstPolygon, int endPolygon);
    void CollectVisibleBatches(const BIT_ARRAY& visible);
    bool DrawRenderBatches(CAMERA_NODE* camera, float frameTime, int type);
    // Static lighting of one corner of a polygon with its material's colours.
    uint32_t ComputeTriangleCornerColour(int polygon, VECTOR3* lightDirection, int corner) const;
    // The material batches of this frame (type 0 of DrawRenderBatches).
    void DrawSectionBatches(CAMERA_NODE* camera);

    // ---- dynamic lights (world_lights.cpp) ----
    bool AddDynamicLight(DYNAMIC_LIGHT* light);
    bool RemoveDynamicLight(DYNAMIC_LIGHT* light);
    bool DeleteDynamicLight(DYNAMIC_LIGHT* light);
    void UpdateDynamicLights(CAMERA_NODE* camera, float frameTime);
    void DrawWorldLightPasses(CAMERA_NODE* camera, bool drawWorld);
    // One entry a light reaches, through DrawEntryTree, unless hidden, not
    // solid, around the camera `eye`, or (when asked) drawn only fogged;
    // false when it was left out.
    bool DrawLitEntry(WORLD_ENTRY* entry, uint32_t flags, bool leaveOutFogged, const VECTOR3& eye);
    // The other fixed-function form of the passes: every light's world
    // geometry, then each entry once with all lights, then the shadows of
    // all lights shaded at once. Used while m_CombinedFixedLightPasses is on.
    void DrawCombinedFixedLightPasses(CAMERA_NODE* camera, bool drawWorld);
    bool m_CombinedFixedLightPasses = false;

    // ---- LIGHT_WORLD ----
    LIGHT_POLYGON* GetPolygons(int& count) override;
    const VECTOR3* GetVertices(int& count) const override;
    const PLANE* GetPlanes(int& count) const override;
    const int32_t* GetAdjacency() const override;
    const float* GetTexCoords() const override;
    const LIGHT_TANGENT_FRAME* GetTangentFrames() const override;
    // The gathering's runs are per surface material, so the shader passes
    // bind each run's own textures.
    int GetLightRunCount() const override { return m_Materials.GetCount(); }
    const POLYGON_TREE_NODE* GetPolygonTree() const override;
    const int32_t* GetPolygonIndexList(int& count) const override;
    uint32_t RaiseQueryStamp() override;

    // ---- the loaded octree ----
    const WORLD_OCTREE_NODE* GetOctreeRoot() const { return m_OctreeRoot; }
    const std::vector<WORLD_OCTREE_NODE>& GetOctreeBranches() const { return m_OctreeBranches; }
    const std::vector<WORLD_OCTREE_NODE>& GetOctreeLeaves() const { return m_OctreeLeaves; }
    const std::vector<int32_t>& GetOctreeIndices() const { return m_OctreeIndices; }
    // The box of the polygon at each of those indices, made with them.
    const std::vector<WORLD_POLYGON_BOX>& GetOctreeBoxes() const { return m_OctreeBoxes; }
    int GetOctreeNodeCount() const { return m_OctreeNodeCount; }

    // ---- entries and queries (world_entry.cpp, world_rays.cpp, world_collision.cpp) ----
    // The entry of `node`, made on first call; the second argument is not read.
    WORLD_ENTRY* AddObject(SCENE_NODE* node, int ignored, bool insertInGrid);
    // Deletes the entry of `node` (or of its first child); true either way.
    bool RemoveObject(SCENE_NODE* node);
    bool RemoveEntry(WORLD_ENTRY* entry);
    // Flags the entry as a blanking plate and lists it: sweeps against the
    // world alone still meet the plates, and only them of all entries.
    void MarkBlankingPlate(WORLD_ENTRY* entry);
    const std::vector<WORLD_ENTRY*>& GetBlankingPlateEntries() const { return m_PlateEntries; }
    WORLD_ENTRY* FindEntryByOwner(SCENE_NODE* node) const;
    WORLD_ENTRY* FindEntryContainingNode(SCENE_NODE* node) const;
    bool ClearEntryChangeMarks(WORLD_ENTRY* entry);
    void DeleteEntries();
    // Takes the entry out of every light's lit-entries and caster arrays
    // (kept parallel) and deletes the lists it built.
    void DetachEntryFromLights(WORLD_ENTRY* entry);
    // Per-object dynamic lighting (world_entry_lighting.cpp).
    bool UpdateEntryLighting(WORLD_ENTRY* entry);
    int GatherNearestLights(const VECTOR3& point, float reach, DYNAMIC_LIGHT** out, int maximum);
    // The entry's global downward shadow volumes: made on first need, then
    // kept up to date; false when global shadows are off.
    bool UpdateGlobalShadowCasters(WORLD_ENTRY* entry);
    // Shadow switches the world frame owns (they move there when the frame
    // is built): stencil volumes follow their casters while
    // m_DynamicShadows is on; mode 2 hangs a volume of m_GlobalShadowLength
    // under every mesh of every drawn entry.
    bool m_DynamicShadows = true;
    int m_GlobalShadowMode = 0;
    float m_GlobalShadowLength = 1.0f;
    // Nearest hit of the segment on the polygons (unless flag 8) and the
    // entries (unless flag 4): `end` becomes the hit and `distance` its
    // distance from `start`. Entries carrying any of the `leftOut` flags
    // are passed over as excluded ones are.
    bool RayTest(const VECTOR3& start, VECTOR3& end, float& distance, int flags, VECTOR3* normal,
                 WORLD_ENTRY** entry, SCENE_NODE** user, int32_t leftOut = 0);
    bool RayTestGeometry(const VECTOR3& start, const VECTOR3& end, int flags);
    bool RayTestLength(const VECTOR3& start, VECTOR3& end, int flags, void** object, SCENE_NODE** user);
    bool GetPolygonNormal(int index, VECTOR3& normal) const;
    // A sphere of `radius` along the segment against the entries' oriented
    // boxes (or, asked, their owners' meshes); the nearest hit is left in
    // m_RayPoint and m_RayDistance.
    bool SphereCastEntries(const VECTOR3& start, const VECTOR3& end, float radius, WORLD_ENTRY* excluded,
                           bool askOwner);
    // Ellipsoid moves: collide and slide, one step, and overlap.
    bool SweepEllipsoid(int flags, VECTOR3& position, const VECTOR3& move, const VECTOR3* secondMove,
                        const VECTOR3& radii, void* excluded, VECTOR3* contact);
    bool SlideEllipsoid(int flags, VECTOR3& position, const VECTOR3& move, const VECTOR3& radii, void* excluded,
                        VECTOR3* contact);
    // With WORLD_QUERY_SOLID_ENTRIES among the flags, the overlap test passes
    // through the entries that sweeps pass through (zones, effects, markers,
    // characters, held objects), as a mover would.
    bool TestEllipsoid(int flags, const VECTOR3& centre, const VECTOR3& radii, void* excluded, VECTOR3* contact);
    WORLD_OCTREE_NODE* FindLeafAt(const VECTOR3& point) const;
    void CollectLeavesInBox(const VECTOR3& minimum, const VECTOR3& maximum,
                            std::vector<WORLD_OCTREE_NODE*>& list) const;
    // Counters of the last ray query.
    int m_RayBranches = 0;
    int m_RayLeaves = 0;
    int m_RayPolygonsTested = 0;
    int m_RayPolygonsHit = 0;
    // With both switches set, queries list the octree nodes they visit.
    bool m_RecordNodes[2] = {false, false};
    std::vector<const WORLD_OCTREE_NODE*> m_VisitedNodes;

    // ---- path nodes (path_nodes.cpp) ----
    // Reads a ".nod" companion; false (nothing kept, the reason logged) for
    // a file of another kind or one whose counts or indices do not hold.
    bool LoadPathNodes(FILEREADER& reader, const char* name = nullptr);
    void DrawPathNodes();
    // The nodes of `nodes` in the current texture factor colour, each with
    // its free-space ellipsoid when asked.
    void DrawPathNodeList(const std::vector<int32_t>& nodes, bool withEllipsoid);
    void UpdateEntryNodes(WORLD_ENTRY* entry);
    void UpdateAllEntryNodes();
    void MarkOccupiedNodes();
    // Node searches; the path is left in m_PathNodes.m_Result.
    bool FindNodePath(const VECTOR3& start, const VECTOR3& goal, int searchFlags, int nodeMask);
    bool FindNodePathExcluding(const VECTOR3& start, const VECTOR3& goal, int searchFlags, WORLD_ENTRY* entry,
                               WORLD_ENTRY* other, int nodeMask);
    bool FindNodePathExcludingOne(const VECTOR3& start, const VECTOR3& goal, int searchFlags, WORLD_ENTRY* entry,
                                  int nodeMask);
    bool IsPointFree(const VECTOR3& point, int flags);
    // Flags: bit 0 the world's polygons, bit 1 the entries not excluded.
    bool IsCorridorBlocked(const VECTOR3& a, const VECTOR3& b, int flags);
    bool IsGroundContinuous(const VECTOR3& a, const VECTOR3& b);
    // The box (minimum, maximum, relative to the segment's points) swept from
    // a to b against the octree and every entry not excluded.
    bool TestSweptBox(const VECTOR3 box[2], const VECTOR3& a, const VECTOR3& b);
    PATH_NODE_STORE m_PathNodes;

    // Statistics of the load.
    int m_GeometryBytes = 0;
    // What the loaded geometry holds of the game's memory, given back when
    // the world's content goes.
    uint64_t m_HeldBytes = 0;
    int m_LoadTime = 0;
    int m_PolygonTime = 0;
    int m_NameListTime = 0;

    int m_SectionCount = 0;

    WORLD_ARRAY<VECTOR3> m_Positions;
    WORLD_ARRAY<TEXTURE_PAIR> m_TextureCoordinates;
    WORLD_ARRAY<TEXTURE_PAIR> m_LightmapCoordinates;
    WORLD_ARRAY<VECTOR3> m_Normals;
    WORLD_ARRAY<uint32_t> m_LightVectors;
    WORLD_ARRAY<TANGENT_FRAME> m_TangentFrames;
    WORLD_ARRAY<int32_t> m_EdgeNeighbours;
    WORLD_ARRAY<PLANE> m_Planes;
    WORLD_ARRAY<POLYGON_RECORD> m_Polygons;
    WORLD_ARRAY<POLYGON_RENDER_INFO> m_RenderInfo;
    WORLD_ARRAY<VECTOR3> m_TriangleScratch;
    OWNING_POINTER_ARRAY<WORLD_SECTION> m_Sections;
    std::unique_ptr<BIT_ARRAY> m_SectionSwitches;
    POINTER_ARRAY<WORLD_ENTRY> m_Entries;
    // The world box and flags of each of m_Entries, in the same order
    // (AddObject, RemoveObject, the entries' UpdateBounds and SetBox, and
    // every write of their flags keep them).
    WORLD_ENTRY_BOXES m_EntryBoxes;
    // The plate entries among them, in the order they were marked.
    std::vector<WORLD_ENTRY*> m_PlateEntries;
    BIT_ARRAY m_SectionBits;
    OWNING_POINTER_ARRAY<HEIGHT_FIELD> m_HeightFields;
    LIGHTING_LIBRARY m_Lighting{this};
    POINTER_ARRAY<DYNAMIC_LIGHT> m_DynamicLights;
    SURFACE_MATERIAL_LIST m_Materials;
    POINTER_ARRAY<TEXTURE> m_TextureTable;
    float m_LightmapScale = 0.0f;
    int32_t m_LightmapBorder = 0;
    WORLD_SOUND_LIST m_Sounds;
    float m_RayDistance = 100000.0f;
    VECTOR3 m_RayPoint{0.0f, 0.0f, 0.0f};
    int32_t m_RayPolygon = -1;
    OCTREE m_EntryGrid;

    // ---- frame state ----
    int m_CurrentSection = -1;            // under the camera; -1 sees everything
    VECTOR3 m_LastCameraPosition{FLT_MAX, FLT_MAX, FLT_MAX};
    uint8_t m_VisibilityFrozen = 0;       // keep m_SectionBits as it is
    uint8_t m_VisibilityRefresh = 1;      // one recomputation while frozen
    int m_FrameStamp = 0;
    uint32_t m_HideMask = 0;              // node kinds that are not drawn
    uint8_t m_DrawEntries = 1;
    uint8_t m_DrawLights = 1;
    int m_ShadowMaskBlurPasses = 2;
    // The screen flash (the player hurt or trapped): colour (ARGB), start
    // time and duration in milliseconds; a duration of 0 is no flash.
    uint32_t m_FlashColour = 0;
    uint32_t m_FlashStart = 0;
    uint32_t m_FlashDuration = 0;
    void StartScreenFlash(uint32_t colour, uint32_t start, uint32_t duration)
    {
        m_FlashColour = colour;
        m_FlashStart = start;
        m_FlashDuration = duration;
    }
    // Path-node overlay, path-node store, paths and areas.
    uint8_t m_DebugSwitches[3] = {0, 0, 0};
    // Not owned: see AddDebugPath.
    std::vector<const std::vector<VECTOR3>*> m_ReferencedDebugPaths;
    int m_Statistics[WORLD_STATISTIC_COUNT] = {};
    int m_TextureLoadTime = 0;
    int m_HeightFieldBuildTime = 0;
    bool m_BumpMaps = false;
    bool m_RenderingInitialised = false;
    bool m_MaskLightVisible = false;      // a visible light of shadow type 4 this frame
    MATRIX m_CloudMatrix;
    // Portal walk: the current walk and the number of sections it entered.
    uint32_t m_VisitStamp = 0;
    int m_VisitCount = 0;
    // Section buffers, batch lists, sky list and the world-wide buffer.
    std::unique_ptr<WORLD_BATCHES> m_Batches;
    // The dynamic lights as the node drawing reads them during a frame.
    std::vector<DYNAMIC_LIGHT*> m_FrameLights;
    // The view and section of the last portal search: a still camera
    // keeps its visible sections without a new one.
    MATRIX m_LastVisibilityView;
    int m_LastVisibilitySection = -1;
    // The box of the polygon block's positions.
    VECTOR3 m_GeometryMin;
    VECTOR3 m_GeometryMax;

private:
    friend class WORLD_FILE_LOADER;

    void TraceRayNode(const WORLD_OCTREE_NODE* node, const VECTOR3& start, const VECTOR3& end, int flags);
    // The octree's polygon boxes and the polygons' ray planes, made once the
    // geometry and the octree are read: neither moves after loading.
    void MakeQueryCopies();
    // The octree with its boxes and the ray planes, from either release.
    void ReleaseOctree();

    // The gathering's copies, made on first use after loading.
    void BuildLightView() const;

    bool m_Released = false;
    bool m_RenderDataReleased = false; // counted out of the world count

    WORLD_OCTREE_NODE* m_OctreeRoot = nullptr;
    std::vector<WORLD_OCTREE_NODE> m_OctreeBranches;
    std::vector<WORLD_OCTREE_NODE> m_OctreeLeaves;
    std::vector<int32_t> m_OctreeIndices;
    std::vector<WORLD_POLYGON_BOX> m_OctreeBoxes;
    // The plane the ray test meets each polygon in (world_rays.cpp).
    std::vector<PLANE> m_RayPlanes;
    int m_OctreeNodeCount = 0; // stored count plus one
    int m_OctreeLeafCount = 0;

    mutable bool m_LightViewBuilt = false;
    mutable std::vector<LIGHT_POLYGON> m_LightPolygons;
    mutable std::vector<LIGHT_TANGENT_FRAME> m_LightFrames;
    mutable std::vector<float> m_LightTexCoords;
    mutable std::vector<POLYGON_TREE_NODE> m_LightTree;
};

// Reads a world file into a new world; null (the world deleted, the file
// and the problem logged) on failure.
std::unique_ptr<WORLD> LoadNewWorld(const char* path, uint32_t flags, FILEREADER* reader, FILEREADER* textureSource);

// True when the entry's box lies wholly outside the octree root's box, or
// when it touches no section.
bool EntryLiesOutsideSections(const WORLD_ENTRY* entry, const WORLD_OCTREE_NODE* root);

// The engine's world-option word; bit 0x400 builds the entry grid at the
// end of each load. The player leaves it 0.
constexpr uint32_t WORLD_OPTION_ENTRY_GRID = 0x400;
void SetWorldOptions(uint32_t options);
uint32_t GetWorldOptions();

// Whole milliseconds from `start` until now: the times of the load and set-up
// steps the world keeps.
int ElapsedMilliseconds(std::chrono::steady_clock::time_point start);

// The world of the running game, or null.
WORLD* GetCurrentWorld();
void SetCurrentWorld(WORLD* world);

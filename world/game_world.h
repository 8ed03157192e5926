#pragma once
// GAME_WORLD: the world of the application. It holds the WORLD of the running
// game, four camera views, and the blanking plates that close the open
// doorways of a tile world. It loads a world (a compiled world file, or the
// in-memory file of the tile-world build), unloads it, draws a view of it
// each frame, and serves the game's objects: moving with collision, a pick
// ray through a screen point, the location under a point, and the query
// exclusions. The application owns the one instance.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/vector3.h"
#include "platform/window/window.h"
#include "scene/camera_node.h"
#include "world/blanking_plate.h"

class BINARY_FILE;
class FILEREADER;
class GAME;
class OBJECT_WRITER;
class SCENE_NODE;
class TILE_MAP;
class WORLD;
class WORLD_ENTRY;

constexpr int GAME_WORLD_VIEW_COUNT = 4;
// The longest plate name the plate record holds.
constexpr int BLANKING_PLATE_NAME_MAX = 770;
// The name of the plate record in the game text.
inline constexpr const char* BLANKING_PLATES_ATTRIBUTE = "BLANKINGPLATES";

// One camera view and how it is drawn.
struct GAME_VIEW
{
    CAMERA_NODE m_Camera;
    int32_t m_CullMode = 3;      // device cull state: 1 none, 2 clockwise, 3 counter-clockwise
    int32_t m_SectionSwitch = 0; // 0 draws every section, else portal visibility decides
    std::string m_Name;
    // The fade laid over the view: the colour (r, g, b, a; 0..1) scaled down
    // to nothing over the duration from its start (milliseconds).
    bool m_Fading = false;
    float m_FadeColour[4] = {0, 0, 0, 0};
    uint32_t m_FadeStart = 0;
    uint32_t m_FadeDuration = 0;
    uint8_t m_Flag = 0;
};

// A plate of the game world: the plate as read or built, and the node loaded
// from its object file once a world is there.
struct GAME_WORLD_PLATE : BLANKING_PLATE
{
    std::unique_ptr<SCENE_NODE> m_Node;
};

// What moving with collision needs of a game entity.
struct COLLISION_BODY
{
    SCENE_NODE* m_Node = nullptr;   // moved when asked
    WORLD_ENTRY* m_Entry = nullptr; // null while the entity is not in the world
    VECTOR3 m_BoxMin{0, 0, 0};      // the entity's box, own frame
    VECTOR3 m_BoxMax{0, 0, 0};
    VECTOR3 m_Scale{1, 1, 1};
};

class GAME_WORLD
{
public:
    GAME_WORLD();
    virtual ~GAME_WORLD();
    GAME_WORLD(const GAME_WORLD&) = delete;
    GAME_WORLD& operator=(const GAME_WORLD&) = delete;

    // The game whose world this is: field of view, aspect ratio, locations
    // and highlights come from it (null: defaults, no locations). The
    // application sets it when a game becomes current and clears it before
    // the game goes.
    void SetGame(GAME* game) { m_Game = game; }
    GAME* GetGame() const { return m_Game; }

    // Reads the world file the reader holds open (no path nodes, no sounds),
    // then sets up the views, adds the plates (entry flag 0x8000), the
    // skyboxes and the start. Textures and plate objects come from `source`,
    // by default the dataset's tile source. A world loaded before is replaced,
    // with the plates loaded with it; plates read since (without nodes) stay
    // for the new world. False on failure, the world loaded before kept.
    bool Load(FILEREADER& reader, FILEREADER* source = nullptr);
    // Opens `name` through the reader, then Load; false when it cannot be
    // opened. The reader's file is closed after.
    bool LoadFromFile(FILEREADER& reader, const char* name, FILEREADER* source = nullptr);
    // Removes the plates' entries, deletes the plates and the world. Plates
    // read for a world that never loaded go too.
    void Unload();
    WORLD* GetWorld() const { return m_World.get(); }
    bool HasWorld() const { return m_World != nullptr; }

    // ---- blanking plates ----
    // The plate record of the game text, when there is one; true without one.
    // False when the record is malformed (no plate of it is kept).
    bool LoadBlankingPlates(const char* gameText);
    // Reads the plate record from the stream's read position: the count is
    // checked against the bytes there before anything is made; plate names
    // are file names of the dataset. False (no plate of it kept) when the
    // record is malformed.
    bool ReadBlankingPlates(BINARY_FILE& stream);
    // Stores the plate record as the attribute "BLANKINGPLATES"; true with no
    // world (nothing written), else the writer's answer.
    bool SaveBlankingPlates(OBJECT_WRITER& writer) const;
    // The plate record as bytes.
    std::vector<uint8_t> WriteBlankingPlates() const;
    // A plate made by the tile-world build, without a node until Load.
    void AddBlankingPlate(const BLANKING_PLATE& plate);
    int GetBlankingPlateCount() const { return int(m_Plates.size()); }
    const GAME_WORLD_PLATE& GetBlankingPlate(int index) const { return *m_Plates[size_t(index)]; }

    // Skyboxes of the locations that name them; each failure is reported and
    // passed over.
    void InitialiseSkyboxes(FILEREADER* textureSource);
    // The views' cull modes, section switches, fields of view and projections.
    void SetupViews();
    GAME_VIEW& GetView(int index) { return m_Views[size_t(index)]; }
    static bool IsValidView(int index) { return index >= 0 && index < GAME_WORLD_VIEW_COUNT; }

    // Draws one view into the rectangle fitted to the game's aspect ratio,
    // then highlights, overlays, drop shadows and the fade. False (nothing
    // drawn) without a world or for a view outside 0..3.
    bool Render(const RECT& rectangle, int viewIndex);
    // The part of the rectangle the game's aspect ratio fills, centred.
    RECT FitToAspect(const RECT& rectangle) const;
    // Starts a fade of the view from the colour to nothing.
    void StartFade(int viewIndex, const float colour[4], uint32_t durationMs);
    bool IsFading(int viewIndex) const;

    // The ray through a screen point (0..1 across the view) of view 0, from
    // the near to the far plane; false without a world or when `flag` is set.
    bool GetPickRay(float x, float y, int flag, VECTOR3& nearPoint, VECTOR3& farPoint) const;

    // Moves the body from `position` towards `target` colliding with the world
    // (and, unless `worldOnly`, the entries); `position` becomes where it
    // stopped. False at once for a body whose box is flat on any axis; else
    // whether anything was hit.
    bool MoveWithCollision(const COLLISION_BODY& body, VECTOR3& position, VECTOR3* contact, const VECTOR3& target,
                           bool sweep, bool worldOnly, bool updateNode, bool orientedBoxes);

    // The placement index in the map cell under a world position (row from z,
    // column from -x, both floored); -1 outside the grid or on a free cell.
    static int GetLocationIndexAt(const TILE_MAP& map, const VECTOR3& position);
    // The same on the application's interface map.
    int GetLocationIndexAt(const VECTOR3& position) const;

    // The render options are read once per run; tests start clean.
    static void ResetRenderOptionCache();

    // ---- query exclusions ----
    // Clears the exclusions, then excludes the entry when there is one.
    static void ExcludeOnlyEntry(WORLD_ENTRY* entry);
    // Excludes every entry of the world whose solid flag is off.
    void ExcludeNonSolidEntries();

private:
    void ReleaseWorld(bool keepUnloadedPlates);
    void AddPlatesToWorld(FILEREADER* objectSource);
    void SetupView(int index, int cullMode, int sectionSwitch, float fieldOfView, int projection);
    void DrawHighlights();
    void DrawOverlays(const RECT& rectangle, int viewIndex);
    void DrawDropShadows(const RECT& rectangle);
    void DrawFade(const RECT& rectangle, GAME_VIEW& view);
    void PlaceStart();

    std::unique_ptr<WORLD> m_World;
    GAME_VIEW m_Views[GAME_WORLD_VIEW_COUNT];
    std::vector<std::unique_ptr<GAME_WORLD_PLATE>> m_Plates;
    GAME* m_Game = nullptr;
};

// Renders a view of the application's game world into the rectangle (the
// display pane's game page); false without an application or a world.
bool RenderGameViewInRect(const RECT& rectangle, int viewIndex);

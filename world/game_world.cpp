/*
 * Loads a game's 3D world, stands the blanking plates and the starting camera in it, draws it
 * through numbered views and answers picking and collision questions. Plates read from the game
 * text wait in m_Plates until Load gives them objects and adds them to the world; only then are
 * the pathfinding sectors made. Render draws a view in layers, from the world up to the fade, and
 * some layers belong to view 0 alone. Collision queries share one set of exclusion marks, which
 * must be cleared and set again around each query.
 */
#include "world/game_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "characters/character.h"
#include "characters/player.h"
#include "core/base64.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/memory_stream.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/path_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/group.h"
#include "game/location.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "platform/time/time.h"
#include "render/camera_frustum.h"
#include "render/offscreen_target.h"
#include "render/renderer.h"
#include "scene/object_file.h"
#include "ui/interface_2d.h"
#include "world/game_path_source.h"
#include "world/pathfinder.h"
#include "world/pathfinder_services.h"
#include "world/tile_map.h"
#include "world/world.h"
#include "world/world_entry.h"
#include "world/world_lighting.h"

namespace
{
// The field of view of views 2 and 3 (60 degrees).
constexpr float SIDE_VIEW_FIELD_OF_VIEW = 1.0471976f;
// The ratio 4:3, used while there is no game to give its own.
constexpr float DEFAULT_ASPECT = 1.3333334f;
// 60 degrees in radians, used for view 0 while there is no game.
constexpr float DEFAULT_FIELD_OF_VIEW = 1.0471976f;
// Until the player stands in the world, view 0 looks from this height above
// the floor of the first section.
constexpr float EYE_HEIGHT = 1.6f;
// The smallest plate record: an empty name's length byte, five floats and
// a short.
constexpr int64_t MINIMUM_PLATE_BYTES = 1 + 5 * 4 + 2;
// Alpha, red, green, blue from the top byte down: nearly opaque red.
constexpr uint32_t STATUS_COLOUR = 0xf0ff0000u;
// Black with alpha 0x40, that is 64 of 255, so shadowed pixels lose about a quarter of their
// brightness.
constexpr uint32_t SHADOW_COLOUR = 0x40000000u;
constexpr float SHADOW_DEPTH_BIAS = 0.0001f;
// An entry whose owner has this bit in its kind draws its shadow volumes under the identity matrix
// instead of the owner's world matrix.
constexpr uint32_t NODE_KIND_SKINNED_IDENTITY = 0x20;

// Shared by all loads, so the message appears once however many worlds are loaded.
bool g_StartSeamLogged = false;

void LogSeamOnce(bool& logged, const char* text)
{
    if (!logged)
        LogMessage("%s", text);
    logged = true;
}

// The weapon the player holds drawn: the interface's mode target in the
// weapon mode; null otherwise.
WEAPON_CONTROLLER* GetDrawnWeapon()
{
    if (!g_App)
        return nullptr;
    INTERFACE_2D& interface = g_App->GetInterface();
    if (interface.GetInteractionMode() != INTERACTION_WEAPON_DRAWN)
        return nullptr;
    // No target and a target that is not a PICKUP both end as null here.
    auto* pickup = dynamic_cast<PICKUP*>(interface.GetModeTarget());
    return pickup ? pickup->GetWeaponController() : nullptr;
}

// The weapons' shots and smoke, over the world frame: the player's drawn
// weapon, the smoke of every weapon pickup, then the drawn guns of the
// characters. Each call advances its effects by the frame time, so they are
// drawn in the main view only.
void DrawWeapons(GAME* game)
{
    if (!game)
        return;
    if (WEAPON_CONTROLLER* held = GetDrawnWeapon())
        held->UpdateShotEffect();
    if (POINTER_ARRAY<GAME_OBJECT>* pickups = game->GetKindList(KIND_PICKUP))
        for (GAME_OBJECT* object : *pickups)
            if (GAME_ENTITY* pickup = AsEntity(object))
                if (auto* weapon = dynamic_cast<WEAPON_CONTROLLER*>(pickup->FindController(CONTROLLER_WEAPON)))
                    weapon->DrawWeaponEffect();
    if (POINTER_ARRAY<GAME_OBJECT>* characters = game->GetKindList(KIND_CHARACTER))
        for (GAME_OBJECT* object : *characters)
        {
            auto* character = dynamic_cast<CHARACTER*>(object);
            // An object that is no character, or one whose gun is not drawn, gives null and is
            // passed over by the next test.
            GAME_ENTITY* gun = character && character->IsGunDrawn() ? character->GetWeapon() : nullptr;
            if (auto* weapon = gun ? dynamic_cast<WEAPON_CONTROLLER*>(gun->FindController(CONTROLLER_WEAPON)) : nullptr)
                weapon->UpdateShotEffect();
        }
}

// Render options are read once for the program's life.
int g_OffscreenOption = -1;
// Each cache holds -1 until the option is read, then 0 or 1.
int g_DropShadowOption = -1;

bool ReadCachedOption(int& cache, const char* name)
{
    // The answer is cached even when g_AppFrame is null: the option then counts as off until
    // ResetRenderOptionCache is called.
    if (cache < 0)
        cache = g_AppFrame && g_AppFrame->GetOptions().FindOption(name).AsBool() ? 1 : 0;
    return cache != 0;
}

// The fraction of each channel is cut off and the top is held at 255. With s = 0.5 the colour
// 0xff804020 becomes 0x00402010.
uint32_t ScaleColour(uint32_t colour, float s)
{
    auto channel = [&](int shift) {
        const float v = float((colour >> shift) & 0xFF) * s;
        return uint32_t(std::clamp(v, 0.0f, 255.0f));
    };
    // Alpha is scaled by 0: the highlight is the colour alone.
    return (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// One object may have several entries in the world, so the loop goes on after the first match.
void SetEntryHighlights(WORLD& world, const GAME_OBJECT* object, uint32_t colour)
{
    for (WORLD_ENTRY* entry : world.m_Entries)
        if (entry && entry->m_GameObject == object)
            entry->m_HighlightColour = colour;
}

// The flag tells a missing property from one whose text is null. The text is borrowed and must be
// copied before it is kept.
const char* PropertyText(GAME_OBJECT* object, const char* name, bool* present)
{
    PROPERTY* property = object->GetProperties().Find(name);
    *present = property != nullptr;
    return property ? property->GetValue().GetText() : nullptr;
}

bool NonEmpty(const char* text)
{
    return text && *text;
}

// Load falls back on this source when its caller gives none; it is null without a dataset.
FILEREADER* DatasetTileSource()
{
    DATASET* dataset = GetApplicationDataset();
    return dataset ? dataset->GetKindSource(PALETTE_TILE) : nullptr;
}

// The file part of a plate name: plates open by name inside the dataset's
// source, whatever folder the game text claims for them.
std::string PlateFileName(const std::string& name)
{
    // The name "plates/door.x" gives "door.x". A name that ends in a separator gives an empty
    // string, which LoadPlateObject refuses.
    const size_t slash = name.find_last_of("/\\:");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}
// A plate's object by file name from the sources of the dataset: the one
// the world loads from, the dataset's own, then the interface's (where the
// stock shapes plates are usually made of live). Never opened as a path.
SCENE_NODE* LoadPlateObject(const std::string& file, FILEREADER* source)
{
    if (file.empty())
        return nullptr;
    // The order decides which file is used when several sources hold the same name. Null sources
    // may enter the list, since the loop below tests each one.
    std::vector<FILEREADER*> sources{source};
    if (DATASET* dataset = GetApplicationDataset())
        for (int i = 0; i < dataset->GetSourceCount(); ++i)
            sources.push_back(dataset->GetSource(i));
    if (const auto& interfaceSource = DATASET::GetHooks().m_InterfaceSource)
        sources.push_back(interfaceSource());
    // A file that is found but yields no node does not end the search; the next source is tried.
    for (FILEREADER* reader : sources)
        if (reader && reader->FileExists(file.c_str()))
            if (SCENE_NODE* node = LoadObjectFile(file.c_str(), reader, reader))
                return node;
    return nullptr;
}
} // namespace

GAME_WORLD::GAME_WORLD()
    : m_PathSource(std::make_unique<GAME_PATH_SOURCE>(*this)), m_Pathfinder(std::make_unique<PATHFINDER>(this))
{
    // The pathfinder gets a bare pointer, while m_PathSource keeps the ownership.
    m_Pathfinder->SetSource(m_PathSource.get());
    for (GAME_VIEW& view : m_Views)
        view.m_Name = "Player's View";
}

GAME_WORLD::~GAME_WORLD()
{
    // This has to happen in the destructor's body, while the members are still alive: ReleaseWorld
    // calls the pathfinder and takes the plates out of the world.
    Unload();
}

// ---- loading ----

bool GAME_WORLD::Load(FILEREADER& reader, FILEREADER* source)
{
    if (!source)
        source = DatasetTileSource();
    // The new world is read whole before the old one goes: a failed load
    // leaves the running world as it was.
    auto world = std::make_unique<WORLD>();
    // The reader comes in already open, so no file name is passed.
    if (!world->LoadWorldFile(nullptr, WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN,
                              &reader, source))
        return false;
    // Plates without a node were read for the world now arriving and are kept; those with a node
    // stood in the old world and go with it.
    if (m_World)
        ReleaseWorld(true);
    m_World = std::move(world);
    SetCurrentWorld(m_World.get());
    // The order of these steps matters. SetupViews puts the cameras back to the origin, so it must
    // run before PlaceStart, and the plates must stand in the world before the sectors are made
    // around them.
    SetupViews();
    AddPlatesToWorld(source);
    InitialiseSkyboxes(source);
    GeneratePathfinding();
    PlaceStart();
    return true;
}

// An empty name or a file that does not open gives false before anything of the current world is
// touched.
bool GAME_WORLD::LoadFromFile(FILEREADER& reader, const char* name, FILEREADER* source)
{
    if (!name || !*name || !reader.OpenFile(name))
        return false;
    const bool loaded = Load(reader, source);
    // The reader is closed after a failed load too.
    reader.Close();
    return loaded;
}

void GAME_WORLD::GeneratePathfinding()
{
    // The sectors are made after the plates are in place and before any
    // object joins the world.
    SetWorldPathfinder(m_World.get(), m_Pathfinder.get());
    APP_OPTIONS* options = g_AppFrame ? &g_AppFrame->GetOptions() : nullptr;
    // Recording needs both options: OPTION_PFDEBUG without OPTION_DEVMODE leaves it off.
    const bool devMode = options && options->GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool();
    const bool pfDebug = options && options->GetOption(APP_OPTIONS::OPTION_PFDEBUG).AsBool();
    m_Pathfinder->SetRecordingDebug(devMode && pfDebug);
    m_Pathfinder->GenerateSectors();
    // Each location's sector count, in the diagnostic trace (which the
    // player shows in development mode, where a run can be checked).
    for (int i = 0; i < m_Pathfinder->GetLocationCount(); ++i)
    {
        const PATH_LOCATION* location = m_Pathfinder->GetLocation(i);
        PATH_LOCATION_INFO info;
        if (!m_PathSource->GetLocationInfo(i, info))
            info.m_Name.clear();
        const int sectors = location ? int(location->m_Sectors.size()) : 0;
        LogMessage("GAME_WORLD::Load: location %d \"%s\" has %d pathfinding sectors\n", i, info.m_Name.c_str(),
                   sectors);
    }
}

// Uses m_World without a test, so callers check it first. The plates that are not kept are
// destroyed when m_Plates is replaced, which happens before the world itself is deleted.
void GAME_WORLD::ReleaseWorld(bool keepUnloadedPlates)
{
    // The sectors describe this world only.
    m_Pathfinder->Clear();
    SetWorldPathfinder(m_World.get(), nullptr);
    std::vector<std::unique_ptr<GAME_WORLD_PLATE>> kept;
    for (std::unique_ptr<GAME_WORLD_PLATE>& plate : m_Plates)
    {
        // The entry leaves the world before the plate that holds its node is destroyed; otherwise
        // the world would be left with an entry for a node that is gone.
        if (plate->m_Entry)
            m_World->RemoveEntry(plate->m_Entry);
        plate->m_Entry = nullptr;
        if (keepUnloadedPlates && !plate->m_Node)
            kept.push_back(std::move(plate));
    }
    m_Plates = std::move(kept);
    // Another world may have been made current in the meantime; its pointer is left alone.
    if (GetCurrentWorld() == m_World.get())
        SetCurrentWorld(nullptr);
    m_World.reset();
    // A fade begun over this world must not run on over the next one.
    for (GAME_VIEW& view : m_Views)
        view.m_Fading = false;
}

void GAME_WORLD::Unload()
{
    if (m_World)
        ReleaseWorld(false);
    // Plates read for a world that never loaded must not join the next one.
    m_Plates.clear();
}

// A plate that fails is reported and stays in the list with a null entry, while the loop goes on
// with the others. If its object could not be loaded, its node is null too, so the next Load keeps
// the plate and tries it again.
void GAME_WORLD::AddPlatesToWorld(FILEREADER* objectSource)
{
    for (std::unique_ptr<GAME_WORLD_PLATE>& plate : m_Plates)
    {
        if (!plate->m_Node)
            plate->m_Node.reset(LoadPlateObject(PlateFileName(plate->m_Name), objectSource));
        if (!plate->m_Node)
        {
            APP_FRAME::ReportError("GAME_WORLD::Load - failed to load blanking plate %s", plate->m_Name.c_str());
            continue;
        }
        SCENE_NODE& node = *plate->m_Node;
        // The placement is written and the tree's transforms are brought up to date before
        // AddObject, so that the node enters the world already in its place.
        node.m_Rotation = plate->m_Orientation;
        node.m_Position = plate->m_Position;
        node.MarkChanged();
        if (g_Renderer)
            g_Renderer->UpdateTreeTransforms(&node, true);
        plate->m_Entry = m_World->AddObject(&node, 0, false);
        if (!plate->m_Entry)
        {
            APP_FRAME::ReportError("GAME_WORLD::Load - failed to add blanking plate %s to world",
                                   plate->m_Name.c_str());
            continue;
        }
        m_World->MarkBlankingPlate(plate->m_Entry);
    }
}

// Tries three places in turn and stops at the first that serves: the player, the default start of
// a location, then section 0. It relies on SetupViews having reset the camera before it.
void GAME_WORLD::PlaceStart()
{
    CAMERA_NODE& camera = m_Views[0].m_Camera;
    PLAYER* player = m_Game ? m_Game->GetPlayer() : nullptr;
    // A player without a name property is treated as no player at all.
    if (player && player->GetNameProperty())
    {
        PlacePlayerAtStart(*player);
        // The view stands where the player starts.
        m_Game->PlaceCameraAtPlayer();
        return;
    }
    // Without a player view 0 stands where one would start: the first
    // location's default start, at eye height.
    POINTER_ARRAY<GAME_OBJECT>* locations = m_Game ? m_Game->GetKindList(KIND_LOCATION) : nullptr;
    if (locations)
        for (GAME_OBJECT* object : *locations)
        {
            auto* location = dynamic_cast<LOCATION*>(object);
            VECTOR3 position;
            MATRIX rotation;
            if (!location || !location->GetDefaultStart(position, rotation))
                continue;
            // A start at (3, 2, 5) puts the eye at (3, 3.6, 5).
            camera.m_Position = VECTOR3(position.x, position.y + EYE_HEIGHT, position.z);
            // The camera keeps its place in m_Position, so the matrix must carry the turn alone.
            rotation.SetTranslation(0.0f, 0.0f, 0.0f);
            camera.m_Rotation = rotation;
            camera.MarkChanged();
            return;
        }
    // No location gives a start: view 0 stands at eye height over the middle
    // of the first section.
    LogSeamOnce(g_StartSeamLogged, "GAME_WORLD::Load: no location gives a start; view 0 stands in section 0\n");
    if (m_World->m_Sections.GetCount() < 1 || !m_World->m_Sections[0])
        return;
    const WORLD_SECTION& section = *m_World->m_Sections[0];
    // The height is measured from the bottom of the section's box, not from its centre: a box from
    // y = 0 to y = 4 gives an eye at 1.6, not 3.6.
    camera.m_Position = VECTOR3(section.m_Centre.x, section.m_BoxMin.y + EYE_HEIGHT, section.m_Centre.z);
    camera.MarkChanged();
}

void GAME_WORLD::PlacePlayerAtStart(PLAYER& player)
{
    // Only a player still standing at an untouched start (the height of a
    // new player's start) is moved: one the learner placed stays.
    const VECTOR3 start = player.GetStartPosition();
    const VECTOR3 position = player.GAME_ENTITY::GetPosition();
    const VECTOR3 offset = position - start;
    // An offset of 0.005 on an axis still counts as standing at the start, 0.02 does not. The
    // comparison is written inside a negation so that a NaN offset also counts as moved and the
    // player is left alone.
    if (!(std::fabs(offset.x) <= 0.01f && std::fabs(offset.y) <= 0.01f && std::fabs(offset.z) <= 0.01f) ||
        position.y != 1.0f)
        return;
    VECTOR3 spot;
    MATRIX rotation;
    LOCATION* location = player.GetLocation();
    if (location && location->GetDefaultStart(spot, rotation) && IsFinite(spot))
    {
        // Only a finite start found by the location replaces the position; otherwise the player
        // keeps the one it has and goes on to PlaceAt with that.
        player.GetPlacement().SetPosition(spot);
        rotation.SetTranslation(0.0f, 0.0f, 0.0f);
        player.SetOrientation(rotation);
    }
    // The position is read again after PlaceAt, so the stored start is whatever PlaceAt left. Once
    // the player stands at a height other than 1, the test at the top leaves it alone on later
    // loads.
    if (player.PlaceAt(player.GAME_ENTITY::GetPosition()))
        player.SetStartPosition(player.GAME_ENTITY::GetPosition());
}

// ---- blanking plates ----

bool GAME_WORLD::LoadBlankingPlates(const char* gameText)
{
    // A game without the attribute, with an empty value or with text that decodes to no bytes
    // simply has no plates and gives true. False is left for a record that ReadBlankingPlates
    // refuses.
    const char* value = nullptr;
    size_t length = 0;
    if (!gameText || !FindAttributeValue(gameText, BLANKING_PLATES_ATTRIBUTE, &value, &length) || length == 0)
        return true;
    const std::vector<uint8_t> bytes = DecodeBase64(value, length);
    if (bytes.empty())
        return true;
    MEMORY_STREAM stream(bytes.data(), int64_t(bytes.size()));
    return ReadBlankingPlates(stream);
}

// Plates are gathered in a separate list and join m_Plates only after the last record has read
// well, so a bad record in the middle adds none of them.
bool GAME_WORLD::ReadBlankingPlates(BINARY_FILE& stream)
{
    int32_t count = 0;
    if (stream.Read(&count, 4) != 4 || count < 0)
        return false;
    // A count the bytes cannot hold is refused before anything is made.
    if (int64_t(count) > stream.GetRemaining() / MINIMUM_PLATE_BYTES)
        return false;
    std::vector<std::unique_ptr<GAME_WORLD_PLATE>> read;
    // The check above bounds this reservation by the bytes at hand: a record takes at least 23
    // bytes, so 64 remaining bytes allow a count of at most 2.
    read.reserve(size_t(count));
    char name[BLANKING_PLATE_NAME_MAX + 1];
    for (int32_t i = 0; i < count; ++i)
    {
        // Position x, y and z, then the facing's x and z. The facing's y is not stored and is
        // taken as 0.
        float values[5];
        int16_t section = 0;
        if (!stream.ReadString(name, int(sizeof name)) || stream.Read(values, sizeof values) != int64_t(sizeof values) ||
            stream.Read(&section, 2) != 2)
            return false;
        for (float v : values)
            if (!std::isfinite(v))
                return false;
        auto plate = std::make_unique<GAME_WORLD_PLATE>();
        plate->m_Name = name;
        plate->m_Position = VECTOR3(values[0], values[1], values[2]);
        plate->SetFacing(VECTOR3(values[3], 0.0f, values[4]));
        plate->m_Section = section;
        read.push_back(std::move(plate));
    }
    // The plates are appended, so those already in m_Plates stay.
    for (std::unique_ptr<GAME_WORLD_PLATE>& plate : read)
        m_Plates.push_back(std::move(plate));
    return true;
}

// Writes the fields in the order and widths that ReadBlankingPlates expects; a change to one must
// be made in the other.
std::vector<uint8_t> GAME_WORLD::WriteBlankingPlates() const
{
    MEMORY_STREAM stream;
    stream.WriteInt(int32_t(m_Plates.size()));
    for (const std::unique_ptr<GAME_WORLD_PLATE>& plate : m_Plates)
    {
        // Names past the record's limit could not be read back: they are cut.
        const std::string name = plate->m_Name.substr(0, BLANKING_PLATE_NAME_MAX);
        stream.WriteString(name.c_str());
        stream.WriteFloat(plate->m_Position.x);
        stream.WriteFloat(plate->m_Position.y);
        stream.WriteFloat(plate->m_Position.z);
        // Row 2 of the matrix is the direction given to SetFacing, so its x and z are enough to
        // build the same matrix again when the direction is level.
        stream.WriteFloat(plate->m_Orientation.m[2][0]);
        stream.WriteFloat(plate->m_Orientation.m[2][2]);
        // The section is stored in 16 bits, which hold -32768 to 32767, the default -1 included.
        stream.WriteShort(int16_t(plate->m_Section));
    }
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

bool GAME_WORLD::SaveBlankingPlates(OBJECT_WRITER& writer) const
{
    // Without a world no attribute is written, and that still counts as success.
    if (!m_World)
        return true;
    const std::vector<uint8_t> bytes = WriteBlankingPlates();
    return writer.WriteAttribute(BLANKING_PLATES_ATTRIBUTE, EncodeBase64(bytes.data(), bytes.size()));
}

// Takes over the BLANKING_PLATE part alone. The entry pointer is dropped because it belongs to
// wherever the source plate stood; the copy has no node yet, so it waits in the list for the next
// Load to give it an object.
void GAME_WORLD::AddBlankingPlate(const BLANKING_PLATE& plate)
{
    auto added = std::make_unique<GAME_WORLD_PLATE>();
    static_cast<BLANKING_PLATE&>(*added) = plate;
    added->m_Entry = nullptr;
    m_Plates.push_back(std::move(added));
}

// ---- skyboxes and views ----

void GAME_WORLD::InitialiseSkyboxes(FILEREADER* textureSource)
{
    if (!m_World || !m_Game || !g_Renderer)
        return;
    POINTER_ARRAY<GAME_OBJECT>* locations = m_Game->GetKindList(KIND_LOCATION);
    if (!locations)
        return;
    for (int i = 0; i < locations->GetCount(); ++i)
    {
        GAME_OBJECT* location = locations->GetAt(i);
        if (!location)
            continue;
        bool hasKey, hasLight, hasDark, hasLightLabel, hasDarkLabel;
        const char* key = PropertyText(location, "Sky Key", &hasKey);
        const char* light = PropertyText(location, "Sky Light", &hasLight);
        const char* dark = PropertyText(location, "Sky Dark", &hasDark);
        const char* lightLabel = PropertyText(location, "Light Label", &hasLightLabel);
        const char* darkLabel = PropertyText(location, "Dark Label", &hasDarkLabel);
        // An empty Light Label is let through where the other texts must not be empty. It matches
        // no set, since nameless sets are skipped below, so such a location gets its dark sky
        // only.
        if (!hasKey || !hasLight || !hasDark || !hasLightLabel || !hasDarkLabel || !NonEmpty(key) ||
            !NonEmpty(light) || !NonEmpty(dark) || !NonEmpty(darkLabel) || !lightLabel)
            continue;
        // The texts may share a conversion buffer: keep copies.
        const std::string keyName = key, lightName = light, darkName = dark, lightText = lightLabel,
                          darkText = darkLabel;
        TEXTURE* keyTexture = g_Renderer->FindTexture(keyName.c_str());
        if (!keyTexture)
        {
            // The second try changes the ending: "sky.png" becomes "sky.jpg", and a name without a
            // dot has ".jpg" added.
            const size_t dot = keyName.find_last_of('.');
            const std::string jpg = (dot == std::string::npos ? keyName : keyName.substr(0, dot)) + ".jpg";
            keyTexture = g_Renderer->FindTexture(jpg.c_str());
        }
        // A location's place in the game's list is also the number of its lighting group, so i
        // must go on counting over empty slots.
        LIGHTING_GROUP* group = m_World->m_Lighting.GetGroup(i);
        if (!keyTexture || !group)
            continue;
        const char* locationName = location->GetName() ? location->GetName() : "";
        for (LIGHTING_SET* set : group->m_Sets)
        {
            if (!set || set->m_Name.empty())
                continue;
            // When both labels hold the same text the light sky wins, as the dark label is
            // compared only after this test fails.
            if (set->m_Name == lightText)
            {
                if (!SetSkyboxTextures(*set, textureSource, keyTexture, lightName.c_str()))
                    APP_FRAME::ReportError("Failed to initialise light skybox for location %s", locationName);
            }
            else if (set->m_Name == darkText)
            {
                if (!SetSkyboxTextures(*set, textureSource, keyTexture, darkName.c_str()))
                    APP_FRAME::ReportError("Failed to initialise dark skybox for location %s", locationName);
            }
        }
    }
}

// Puts the camera back to the origin, unturned, and stops a running fade, so a camera must be
// placed after this call. The index is used without a check.
void GAME_WORLD::SetupView(int index, int cullMode, int sectionSwitch, float fieldOfView, int projection)
{
    GAME_VIEW& view = m_Views[size_t(index)];
    view.m_CullMode = cullMode;
    view.m_SectionSwitch = sectionSwitch;
    view.m_Name = "Player's View";
    view.m_Camera.m_Rotation = MATRIX();
    view.m_Camera.m_Position = VECTOR3(0, 0, 0);
    view.m_Camera.m_FieldOfView = fieldOfView;
    view.m_Camera.m_Mode = projection;
    view.m_Camera.MarkChanged();
    view.m_Fading = false;
    view.m_Flag = 0;
}

void GAME_WORLD::SetupViews()
{
    // The third argument, the section switch, is 1 here, so view 0 draws the sections the portal
    // search finds; views 2 and 3 pass 0 and draw them all.
    SetupView(0, D3DCULL_CCW, 1, m_Game ? m_Game->GetFieldOfView() : DEFAULT_FIELD_OF_VIEW, CAMERA_MODE_PERSPECTIVE);
    SetupView(2, D3DCULL_NONE, 0, SIDE_VIEW_FIELD_OF_VIEW, CAMERA_MODE_PERSPECTIVE);
    SetupView(3, D3DCULL_CCW, 0, SIDE_VIEW_FIELD_OF_VIEW, CAMERA_MODE_ORTHOGRAPHIC);
}

// ---- drawing ----

RECT GAME_WORLD::FitToAspect(const RECT& rectangle) const
{
    const float aspect = m_Game ? m_Game->GetAspectRatio() : DEFAULT_ASPECT;
    const long width = std::max(0L, long(rectangle.right - rectangle.left));
    const long height = std::max(0L, long(rectangle.bottom - rectangle.top));
    RECT out = rectangle;
    // An empty rectangle comes back for an empty input or an aspect that is not positive, NaN
    // included, and Render then refuses to draw.
    if (width == 0 || height == 0 || !(aspect > 0.0f))
    {
        out.right = out.left;
        out.bottom = out.top;
        return out;
    }
    // The full width is tried first. At aspect 1.6 an area of 800 by 600 gives a height of 500,
    // with 50 left above and below. An area of 1000 by 500 would need 625, so the height is held
    // at 500 and the width becomes 800, with 100 left on each side.
    long w = width, h = long(std::lround(float(width) / aspect));
    if (h > height)
    {
        h = height;
        w = std::min(width, long(std::lround(float(height) * aspect)));
    }
    out.left = rectangle.left + (width - w) / 2;
    out.top = rectangle.top + (height - h) / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    return out;
}

// The colour is red, green, blue, alpha, each from 0 to 1. The clock is not started here but by
// the first DrawFade, so time spent before that frame, such as a long load, takes nothing off the
// fade.
void GAME_WORLD::StartFade(int viewIndex, const float colour[4], uint32_t durationMs)
{
    if (!IsValidView(viewIndex))
        return;
    GAME_VIEW& view = m_Views[size_t(viewIndex)];
    std::copy(colour, colour + 4, view.m_FadeColour);
    view.m_FadeStart = 0;
    view.m_FadeClockStarted = false;
    view.m_FadeDuration = durationMs;
    view.m_Fading = true;
}

// Drawing is what ends a fade that has run its time, so a view that is not drawn goes on reporting
// true.
bool GAME_WORLD::IsFading(int viewIndex) const
{
    return IsValidView(viewIndex) && m_Views[size_t(viewIndex)].m_Fading;
}

bool GAME_WORLD::Render(const RECT& rectangle, int viewIndex)
{
    if (!m_World || !IsValidView(viewIndex) || !g_Renderer || !g_Renderer->GetDevice())
        return false;
    RENDERER* r = g_Renderer;
    GAME_VIEW& view = m_Views[size_t(viewIndex)];
    const RECT fitted = FitToAspect(rectangle);
    const long width = fitted.right - fitted.left, height = fitted.bottom - fitted.top;
    if (width <= 0 || height <= 0)
        return false;
    r->SetViewport(DWORD(fitted.left), DWORD(fitted.top), DWORD(width), DWORD(height), 0.0f, 1.0f);
    r->SetCullMode(DWORD(view.m_CullMode));

    // The returned value must go back through RestoreViewSections after the world is drawn, or a
    // show-all view would leave the visibility frozen for the next view.
    const uint8_t frozen = ShowViewSections(view);

    const bool offscreen = ReadCachedOption(g_OffscreenOption, "OffscreenRender");
    if (offscreen)
    {
        // The target is made only when there is none yet; the part of it in use is set again on
        // each frame.
        if (!GetSharedOffscreenTexture())
            CreateOffscreenTarget(int(width), int(height), false);
        SetOffscreenTarget(nullptr, nullptr, true, false);
        SetOffscreenUsedSize(int(width), int(height));
    }

    // A frame time of 16 gives 0.016.
    const float frameTime = g_AppFrame ? float(g_AppFrame->GetFrameTime()) * 0.001f : 0.0f;
    view.m_Camera.MarkChanged();
    m_World->RenderFrame(&view.m_Camera, frameTime);

    RestoreViewSections(view, frozen);

    if (viewIndex == 0)
        DrawWeapons(m_Game);

    // The pathfinder's debug lines go over the world in the view's camera
    // (nothing in mode 0).
    m_Pathfinder->DrawDebug();
    // This draws nothing itself. It sets colours on the entries after RenderFrame has run, so they
    // are there for a later drawing of the world.
    DrawHighlights();
    if (viewIndex == 0)
        DrawOverlays(fitted, viewIndex);
    if (ReadCachedOption(g_DropShadowOption, "DropShadows"))
        DrawDropShadows(fitted);
    if (offscreen)
        PresentOffscreenTarget(nullptr);
    // The fade comes last so that it covers the world, the overlays and the shadows alike.
    DrawFade(fitted, view);
    return true;
}

// Draws the world alone, with a frame time of 0 and without weapons, overlays, shadows or fade, so
// an extra picture does not start or end a fade or advance the shots.
bool GAME_WORLD::RenderViewToSurface(int viewIndex, IDirect3DSurface9* target, IDirect3DSurface9* depth)
{
    if (!m_World || !IsValidView(viewIndex) || !g_Renderer || !target)
        return false;
    GAME_VIEW& view = m_Views[size_t(viewIndex)];
    g_Renderer->SetCullMode(DWORD(view.m_CullMode));
    const uint8_t frozen = ShowViewSections(view);
    view.m_Camera.MarkChanged();
    const bool drawn = m_World->RenderToSurface(&view.m_Camera, 0.0f, target, depth);
    RestoreViewSections(view, frozen);
    return drawn;
}

// Show-all views keep every section for their drawing only; the portal
// views after them search again.
uint8_t GAME_WORLD::ShowViewSections(const GAME_VIEW& view)
{
    // Read before the switch is looked at, so the caller can hand it back for either kind of view.
    const uint8_t frozen = m_World->m_VisibilityFrozen;
    if (view.m_SectionSwitch == 0)
    {
        m_World->m_SectionBits.SetSize(m_World->m_SectionCount);
        m_World->m_SectionBits.SetAll();
        m_World->m_VisibilityFrozen = 1;
        m_World->m_VisibilityRefresh = 0;
    }
    return frozen;
}

void GAME_WORLD::RestoreViewSections(const GAME_VIEW& view, uint8_t frozen)
{
    if (view.m_SectionSwitch == 0)
    {
        m_World->m_VisibilityFrozen = frozen;
        // The section bits still hold the full set here; without a refresh the next portal view
        // would go on with it.
        m_World->m_VisibilityRefresh = 1;
    }
}

void GAME_WORLD::DrawHighlights()
{
    if (!g_App)
        return;
    const float t = float(timeGetTime());
    // The wave runs from 0 to 2 and back in about 1885 ms (two pi times 300). The selected
    // object's colour is therefore scaled between 0.125 and 0.375, and that of marked group
    // members between 0.125 and 0.625.
    const float wave = std::sin(t * 0.0033333334f) + 1.0f;
    if (GAME_OBJECT* selected = g_App->GetInterface().GetSelectedObject(); selected && selected->IsWorldObject())
        SetEntryHighlights(*m_World, selected, ScaleColour(GetKindColour(selected->GetKind()), wave * 0.125f + 0.125f));
    if (!m_Game)
        return;
    // Members of the game's groups that are marked for highlight pulse brighter.
    POINTER_ARRAY<GAME_OBJECT>* groups = m_Game->GetKindList(KIND_GROUP);
    if (!groups)
        return;
    const float s = wave * 0.25f + 0.125f;
    for (GAME_OBJECT* object : *groups)
    {
        // The cast is unchecked and relies on the group list holding GROUP objects only; a null
        // slot stays null and is skipped.
        GROUP* group = static_cast<GROUP*>(object);
        if (!group)
            continue;
        for (int i = 0; i < group->GetCount(); ++i)
        {
            GAME_OBJECT* member = group->GetMemberAt(i);
            if (!member || !member->IsWorldObject())
                continue;
            // This runs after the selection was coloured, so a selected object that is also a
            // marked member ends with the group's scale.
            PROPERTY* marked = member->GetProperties().Find("Highlighted");
            if (marked && marked->GetValue().AsBool())
                SetEntryHighlights(*m_World, member, ScaleColour(GetKindColour(member->GetKind()), s));
        }
    }
}

void GAME_WORLD::DrawOverlays(const RECT& rectangle, int)
{
    if (!g_App)
        return;
    INTERFACE_2D& interface = g_App->GetInterface();
    GAME_PLAYING_INTERFACE& hud = interface.GetGamePlayingPane();
    const int mode = interface.GetInteractionMode();
    if (WEAPON_CONTROLLER* weapon = GetDrawnWeapon())
    {
        // The gun's crosshairs are 0 and 1, the wand's 2 and 3; the second
        // of each while the weapon points at something.
        const int first = weapon->GetWeaponType() == WEAPON_MAGIC_WAND ? 2 : 0;
        // A wand pointing at something gives 2 + 1 = 3; a gun pointing at nothing gives 0.
        hud.DrawCrosshair(first + (weapon->IsOnTarget() ? 1 : 0));
        hud.DrawAmmunition(weapon->GetAmmunitionType());
    }
    else if (mode == INTERACTION_CAMERA)
        hud.DrawCrosshair(4);
    const char* message = g_App->GetStatusMessage();
    // The text stands 8 pixels in from the corner of the fitted view, not of the rectangle Render
    // was given.
    if (message && *message && interface.GetMessageFont())
        g_Renderer->DrawTextBox(message, interface.GetMessageFont(), int(rectangle.left) + 8, int(rectangle.top) + 8,
                                STATUS_COLOUR, 0);
}

// Works in two passes. The entries' shadow volumes first leave their marks in the stencil buffer,
// then one translucent rectangle darkens the pixels whose stencil is not 0. A pixel inside several
// shadows is thus darkened only once.
void GAME_WORLD::DrawDropShadows(const RECT& rectangle)
{
    RENDERER* r = g_Renderer;
    if (!r->HasStencil())
        return;
    IDirect3DDevice9* device = r->GetDevice();
    r->Clear(D3DCLEAR_STENCIL);
    float bias = SHADOW_DEPTH_BIAS;
    DWORD bits = 0;
    // Direct3D 9 takes this state as the bits of a float in a DWORD. A plain conversion would turn
    // 0.0001 into 0.
    std::memcpy(&bits, &bias, 4);
    r->SetCachedRenderState(D3DRS_DEPTHBIAS, bits);
    for (WORLD_ENTRY* entry : m_World->m_Entries)
    {
        if (!entry || !entry->m_Owner)
            continue;
        const bool identity = (entry->m_Owner->GetKind() & NODE_KIND_SKINNED_IDENTITY) != 0;
        device->SetTransform(D3DTS_WORLD,
                             AsDeviceMatrix(identity ? r->GetIdentityMatrix() : entry->m_Owner->m_WorldMatrix));
        entry->RenderShadowVolumes();
    }
    // The bias is meant for the volumes alone and is taken off before anything else is drawn.
    r->SetCachedRenderState(D3DRS_DEPTHBIAS, 0);
    r->ResetViewport();
    r->SetStencilEnable(TRUE);
    r->SetStencilRef(0);
    r->SetStencilFunc(D3DCMP_NOTEQUAL);
    // With the depth test off the rectangle reaches the marked pixels whatever depth they hold,
    // and with depth writing off it leaves the stored depths alone.
    r->SetZEnable(FALSE);
    r->SetZWriteEnable(FALSE);
    r->DrawFilledRect(int(rectangle.left), int(rectangle.top), int(rectangle.right), int(rectangle.bottom),
                      SHADOW_COLOUR);
    // The states are set to fixed values, not to the ones found on entry, so callers get stencil
    // off and depth on.
    r->SetStencilEnable(FALSE);
    r->SetZEnable(TRUE);
    r->SetZWriteEnable(TRUE);
}

void GAME_WORLD::DrawFade(const RECT& rectangle, GAME_VIEW& view)
{
    if (!view.m_Fading)
        return;
    if (!view.m_FadeClockStarted)
    {
        view.m_FadeStart = timeGetTime();
        view.m_FadeClockStarted = true;
    }
    // Unsigned subtraction stays right when the millisecond clock wraps: a start of 0xfffffff0 and
    // a present time of 0x10 give 32.
    const uint32_t elapsed = timeGetTime() - view.m_FadeStart;
    // A duration of 0 counts as finished at once and avoids the division by zero.
    const float c = view.m_FadeDuration ? float(elapsed) / float(view.m_FadeDuration) : 1.0f;
    if (c >= 1.0f)
    {
        view.m_Fading = false;
        return;
    }
    const float k = 1.0f - c;
    // Colour and alpha shrink together. At 250 of 1000 ms k is 0.75, so a channel of 1 gives
    // 191.75, which is cut to 191.
    auto byte = [k](float v) { return uint32_t(std::clamp(v * k, 0.0f, 1.0f) * 255.0f + 0.5f); };
    const uint32_t colour = (byte(view.m_FadeColour[3]) << 24) | (byte(view.m_FadeColour[0]) << 16) |
                            (byte(view.m_FadeColour[1]) << 8) | byte(view.m_FadeColour[2]);
    g_Renderer->DrawFilledRect(int(rectangle.left), int(rectangle.top), int(rectangle.right), int(rectangle.bottom),
                               colour);
}

void GAME_WORLD::ResetRenderOptionCache()
{
    // The value -1 makes ReadCachedOption look the option up again at its next use.
    g_OffscreenOption = g_DropShadowOption = -1;
}

bool RenderGameViewInRect(const RECT& rectangle, int viewIndex)
{
    // Without g_App nothing is drawn and the answer is false.
    return g_App && g_App->GetGameWorld().Render(rectangle, viewIndex);
}

// ---- services of the game's objects ----

bool GAME_WORLD::GetPickRay(float x, float y, int flag, VECTOR3& nearPoint, VECTOR3& farPoint) const
{
    // Any flag other than 0 gives no ray and leaves both points untouched.
    if (!m_World || flag)
        return false;
    // The ray is cast from view 0, whichever view was drawn last.
    const CAMERA_NODE& camera = m_Views[0].m_Camera;
    const float nearDistance = g_Renderer ? g_Renderer->GetNearDistance() : 0.01f;
    const float farDistance = g_Renderer ? g_Renderer->GetFarDistance() : 2500.0f;
    const float aspect = m_Game ? m_Game->GetAspectRatio() : DEFAULT_ASPECT;
    // The height of the picture at the near distance. A field of view of 60 degrees and a near
    // distance of 0.01 give 0.577 * 0.01 * 2, about 0.0115.
    const float h = std::tan(camera.m_FieldOfView * 0.5f) * nearDistance * 2.0f;
    // Both x and y run from 0 to 1, starting at the top left. The point (0.5, 0.5) lies straight
    // ahead, and (0, 0) lies left of it and above.
    const VECTOR3 local(h * aspect * (x - 0.5f), (0.5f - y) * h, nearDistance);
    // Scaling all three coordinates by the same factor keeps the direction, so the camera and both
    // points lie on one line.
    const VECTOR3 farLocal = local * (farDistance / nearDistance);
    auto toWorld = [&camera](const VECTOR3& p) {
        // The point is a row vector multiplied by the camera's rotation; the camera's position is
        // added afterwards.
        const MATRIX& m = camera.m_Rotation;
        return VECTOR3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
                       p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
                       p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]) +
               camera.m_Position;
    };
    nearPoint = toWorld(local);
    farPoint = toWorld(farLocal);
    return true;
}

// Moves an ellipsoid with half the size of the body's box from position towards target and returns
// whether it hit something. The position is the object's origin both on entry and on return. With
// sweep set the move goes to SweepEllipsoid, otherwise to SlideEllipsoid.
bool GAME_WORLD::MoveWithCollision(const COLLISION_BODY& body, VECTOR3& position, VECTOR3* contact,
                                   const VECTOR3& target, bool sweep, bool worldOnly, bool updateNode,
                                   bool orientedBoxes)
{
    const VECTOR3 radii = (body.m_BoxMax - body.m_BoxMin) * 0.5f;
    // A body that is flat on any axis has no ellipsoid to move: the position stays as it was and
    // no hit is reported.
    if (radii.x == 0.0f || radii.y == 0.0f || radii.z == 0.0f || !m_World)
        return false;
    const VECTOR3 move = target - position;
    VECTOR3 shift(0, 0, 0);
    // The query works on the centre of the entry's box, not on the object's origin. A local centre
    // of (0, 1, 0) at scale 2 raises the start by 2, and the same shift is taken off again
    // afterwards.
    if (body.m_Entry)
        shift = VECTOR3(body.m_Entry->m_LocalCentre.x * body.m_Scale.x, body.m_Entry->m_LocalCentre.y * body.m_Scale.y,
                        body.m_Entry->m_LocalCentre.z * body.m_Scale.z);
    position = position + shift;
    // Marks left by an earlier query would hide entries from this one.
    ClearQueryExclusions();
    // Without this the body would collide with its own entry, inside which it starts.
    if (body.m_Entry)
        body.m_Entry->ExcludeFromQueries();
    // Against the world alone the plates are the only entries met.
    if (worldOnly)
    {
        for (WORLD_ENTRY* plate : m_World->GetBlankingPlateEntries())
            if (!plate->m_Solid)
                plate->ExcludeFromQueries();
    }
    else
        ExcludeNonSolidEntries();
    // The values 9 and 11 differ by 2, which goes with meeting other entries. Neither contains 4,
    // so oriented boxes make them 13 and 15.
    int flags = worldOnly ? 9 : 11;
    if (orientedBoxes)
        flags |= 4;
    const bool hit = sweep ? m_World->SweepEllipsoid(flags, position, move, nullptr, radii, body.m_Entry, contact)
                           : m_World->SlideEllipsoid(flags, position, move, radii, body.m_Entry, contact);
    position = position - shift;
    // The marks outlast the query, so they are removed before anyone else asks.
    ClearQueryExclusions();
    if (updateNode && body.m_Node)
    {
        body.m_Node->m_Position = position;
        body.m_Node->MarkChanged();
    }
    return hit;
}

int GAME_WORLD::GetLocationIndexAt(const TILE_MAP& map, const VECTOR3& position)
{
    const float cell = map.GetCellSize();
    // Written as a negation so that a NaN cell size is refused along with 0 and negative sizes,
    // before the divisions below.
    if (!(cell > 0.0f) || !std::isfinite(position.x) || !std::isfinite(position.z))
        return -1;
    // Floored, so that points just outside the map fall outside the grid.
    const float rowValue = std::floor(position.z / cell);
    // Rows run along positive z and columns along negative x. With cells of 2, the point (-5, 0,
    // 3) lies in column floor(2.5) = 2 and row floor(1.5) = 1.
    const float columnValue = std::floor(-position.x / cell);
    // The range is tested on the floats, because converting one too large for an int is undefined.
    if (rowValue < 0.0f || columnValue < 0.0f || rowValue >= float(map.GetRows()) ||
        columnValue >= float(map.GetColumns()))
        return -1;
    // Cells are numbered row by row: with 10 columns, row 1 and column 2 make cell 12.
    return map.GetCell(int(rowValue) * map.GetColumns() + int(columnValue));
}

int GAME_WORLD::GetLocationIndexAt(const VECTOR3& position) const
{
    // Without g_App there is no tile map to ask, and the answer is the same -1 as for a point off
    // the map.
    return g_App ? GetLocationIndexAt(g_App->GetInterface().GetTileMap(), position) : -1;
}

// The mark stays set after the return, until the next ClearQueryExclusions. A null entry leaves
// nothing excluded.
void GAME_WORLD::ExcludeOnlyEntry(WORLD_ENTRY* entry)
{
    ClearQueryExclusions();
    if (entry)
        entry->ExcludeFromQueries();
}

// Adds to the marks already set and clears none: MoveWithCollision relies on its body's own mark
// surviving this call.
void GAME_WORLD::ExcludeNonSolidEntries()
{
    if (!m_World)
        return;
    for (WORLD_ENTRY* entry : m_World->m_Entries)
        if (entry && !entry->m_Solid)
            entry->ExcludeFromQueries();
}

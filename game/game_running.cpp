// The game while it plays: one frame's update in its fixed order, the clock
// and countdown, building and loading the world, putting the objects into it
// and taking them out, the trigger shapes, the spoken line and the sphere
// query.
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/app_frame.h"
#include "characters/player.h"
#include "characters/speech_timing.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/palette_entry.h"
#include "game/trigger.h"
#include "game/user_data.h"
#include "platform/files/files.h"
#include "scene/octree.h"
#include "ui/interface_2d.h"
#include "ui/gpi_widget.h"
#include "ui/interface_element.h"
#include "world/game_world.h"
#include "world/pathfinder.h"
#include "world/tile_map.h"
#include "world/tile_world_build.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* WORLD_FILE_EXTENSION = "wld";

} // namespace

INTERFACE_2D* GetApplicationInterface()
{
  return g_App ? &g_App->GetInterface() : nullptr;
}

bool GAME_OBJECT::AddToWorld()
{
  return false;
}

bool GAME_OBJECT::SetNodeDisplayValue(int value)
{
  (void)value;
  return false;
}

// ---- one frame ----

bool GAME::Update(float seconds)
{
  if (!m_World || !m_World->HasWorld())
    return false;
  // Paused: nothing runs, not the clock nor the player, so that a learner who
  // pauses loses no time on the countdown and is found where he stood.
  if (m_Paused)
    return true;
  UpdateTimers(seconds);
  UpdatePlayer(seconds);
  UpdateProps(seconds);
  UpdateDoors(seconds);
  UpdateCharacters(seconds);
  UpdateStacking(seconds);
  UpdateMedia(seconds);
  UpdateWidgets(seconds);
  UpdateTriggers(seconds);
  // Rules see this frame's inside lists and events before they are cleared.
  UpdateRules(seconds);
  ResetEvents();
  return true;
}

void GAME::UpdateKind(int kind, float seconds)
{
  // A copy: an update may take objects out of the list.
  POINTER_ARRAY<GAME_OBJECT> objects;
  for (GAME_OBJECT* object : m_Lists[kind])
    objects.Append(object);
  for (GAME_OBJECT* object : objects)
    if (object)
      object->Update(seconds);
}

void GAME::UpdateTimers(float seconds)
{
  if (!m_ElapsedGameTime || !m_CurrentCountdown)
    return;
  m_ElapsedGameTime->SetValue(TYPED_VALUE(PropertyFloat(m_ElapsedGameTime) + seconds));
  float countdown = PropertyFloat(m_CurrentCountdown) - PropertyFloat(m_CountdownRate) * seconds;
  if (countdown < 0.0f)
    countdown = 0.0f;
  m_CurrentCountdown->SetValue(TYPED_VALUE(countdown));
}

bool GAME::ShouldPlayerReadKeys() const
{
  INTERFACE_2D* interface = GetApplicationInterface();
  const int32_t mode = interface ? interface->GetInteractionMode() : INTERACTION_NONE;
  if (mode == INTERACTION_PLAYING)
    return true;
  if (mode == INTERACTION_ZOOM)
    return false;
  // Typing into a box is not walking.
  const INTERFACE_ELEMENT* focused = g_InterfaceRoles.m_Focused;
  if (focused && focused->HasFlags(ELEMENT_TEXTBOX | ELEMENT_HYPERTEXTBOX))
    return false;
  return m_World && m_World->HasWorld();
}

void GAME::UpdatePlayer(float seconds)
{
  PLAYER* player = m_Player.get();
  if (!player || !player->GetNameProperty())
    return;
  const bool readKeys = ShouldPlayerReadKeys();
  // The object the interface works with (held, talked to) is not in the
  // player's way while it moves.
  INTERFACE_2D* interface = GetApplicationInterface();
  GAME_ENTITY* target = interface ? AsEntity(interface->GetModeTarget()) : nullptr;
  GAME_WORLD::ExcludeOnlyEntry(target ? target->GetWorldEntry() : nullptr);
  player->UpdateMovement(seconds, readKeys);
  ClearQueryExclusions();
  PlaceCameraAtPlayer();
}

void GAME::PlaceCameraAtPlayer()
{
  if (!m_World || !m_Player)
    return;
  CAMERA_NODE& camera = m_World->GetView(0).m_Camera;
  const VECTOR3 eye = m_Player->GetEyePosition();
  if (!IsFinite(eye))
    return;
  camera.m_Position = eye;
  camera.m_Rotation.CopyRotation(m_Player->GetTransformState().m_Rotation);
  camera.MarkChanged();
}

bool GAME::SetPlayerPlaying()
{
  PROPERTY* mode = m_Player ? m_Player->GetProperties().Find("Player Mode") : nullptr;
  if (!mode)
    return false;
  mode->SetValue(TYPED_VALUE("Playing"));
  return true;
}

void GAME::UpdateProps(float seconds)
{
  for (int kind : {KIND_PROP, KIND_PICKUP, KIND_ACTIVE_PROP, KIND_SPECIAL_EFFECT})
    UpdateKind(kind, seconds);
}

void GAME::UpdateDoors(float seconds)
{
  UpdateKind(KIND_DOOR, seconds);
}

void GAME::UpdateCharacters(float seconds)
{
  UpdateKind(KIND_CHARACTER, seconds);
}

void GAME::UpdateStacking(float seconds)
{
  // Each entity follows its base at most once in this frame.
  GAME_ENTITY::RaiseStackingStamp();
  for (int i = 0; i < m_WorldLists.GetCount(); ++i)
    if (GAME_OBJECT* object = m_WorldLists.GetAt(i))
      object->FollowStackBase(seconds);
}

void GAME::UpdateMedia(float seconds)
{
  UpdateKind(KIND_MEDIA, seconds);
}

void GAME::UpdateWidgets(float seconds)
{
  UpdateKind(KIND_GPI_WIDGET, seconds);
}

void GAME::UpdateTriggers(float seconds)
{
  UpdateKind(KIND_TRIGGER, seconds);
  UpdateKind(KIND_LOCATION, seconds);
}

void GAME::UpdateRules(float seconds)
{
  if (m_Running)
    UpdateKind(KIND_RULE, seconds);
}

void GAME::ResetEvents()
{
  for (int i = 0; i < m_WorldLists.GetCount(); ++i)
    if (GAME_OBJECT* object = m_WorldLists.GetAt(i))
      object->ResetEvents();
  for (int kind : {KIND_MEDIA, KIND_GPI_WIDGET})
    for (GAME_OBJECT* object : m_Lists[kind])
      if (object)
        object->ResetEvents();
}

// ---- the world ----

int GAME::MakeTemporaryFilename(char* buffer, size_t size, const char* extension, FILEREADER_BASE* source,
                                POINTER_ARRAY<FILEREADER_BASE>* sources)
{
  // Names the interface's files hold are not reused either.
  POINTER_ARRAY<FILEREADER_BASE> taken;
  if (sources)
    for (FILEREADER_BASE* other : *sources)
      taken.Append(other);
  if (INTERFACE_2D* interface = GetApplicationInterface())
    taken.Append(&interface->GetFileSources());
  return GetSafeTemporaryFilename(buffer, size, TEMP_FILE_PREFIX, extension, source,
                                  taken.GetCount() > 0 ? &taken : nullptr);
}

bool GAME::BuildWorld(const TILE_MAP& map)
{
  TILE_WORLD_INPUT input;
  TakeTileMapPlacements(map, input);
  DATASET* dataset = GetApplicationDataset();
  for (int i = 0; dataset && i < dataset->GetEntryCount(PALETTE_TILE); ++i)
  {
    auto* entry = dynamic_cast<TILE_PALETTE_ENTRY*>(dataset->GetEntry(PALETTE_TILE, i));
    input.m_Palette.push_back(entry ? GetTileKind(*entry) : TILE_KIND{});
  }
  input.m_Reader = dataset ? dataset->GetKindSource(PALETTE_TILE) : nullptr;
  return BuildWorldFromTiles(input);
}

bool GAME::BuildWorldFromTiles(const TILE_WORLD_INPUT& input)
{
  bool result = true;
  RemoveAllFromWorld();
  if (m_World)
    m_World->Unload();
  if (m_Lists[KIND_LOCATION].GetCount() == 0)
  {
    APP_FRAME::ReportError("You must add some locations first");
    result = false;
  }
  else
  {
    char path[1024] = {};
    if (!MakeTemporaryFilename(path, sizeof path, WORLD_FILE_EXTENSION, nullptr, nullptr))
      path[0] = 0;
    if (m_WorldFile)
      m_WorldFile->SetValue(TYPED_VALUE(path));
    TILE_WORLD_RESULT built;
    // The file was made empty for this build; it is written whole here, and
    // the world is loaded from it as a game's world file is.
    bool compiled = path[0] && m_World && CompileWorldFromTiles(input, nullptr, built);
    if (compiled)
    {
      std::FILE* stream = OpenFileStream(path, "wb");
      compiled = stream && std::fwrite(built.m_WorldFile.data(), 1, built.m_WorldFile.size(), stream) ==
                             built.m_WorldFile.size();
      if (stream)
        compiled = std::fclose(stream) == 0 && compiled;
    }
    if (compiled)
    {
      built.m_World.reset();
      for (const BLANKING_PLATE& plate : built.m_Plates)
        m_World->AddBlankingPlate(plate);
      std::string folder = path;
      folder.resize(size_t(GetFileName(path) - path));
      while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
      FILEREADER_FOLDER reader(folder.c_str());
      compiled = m_World->LoadFromFile(reader, GetFileName(path));
    }
    if (!compiled)
    {
      APP_FRAME::ReportError("Failed to build world from tile map");
      result = false;
    }
    else
      result = AdoptBuiltWorld(path);
    if (!result && path[0])
    {
      // Nothing owns the file: it goes with the failed build.
      DeleteFileAt(path);
      if (m_WorldFile)
        m_WorldFile->SetValue(TYPED_VALUE(""));
      if (m_World)
        m_World->Unload();
    }
  }
  if (m_CurrentCountdown)
    if (PROPERTY* initial = GetProperties().Find("Initial Countdown"))
      m_CurrentCountdown->SetValue(TYPED_VALUE(initial->GetValue().AsFloat()));
  return result;
}

bool GAME::AdoptBuiltWorld(const char* path)
{
  const int include = m_SaveWorld ? m_SaveWorld->GetValue().AsInt() : 0;
  GetUserDataFile(this, path, USER_DATA_WORLD, include);
  auto* data =
    dynamic_cast<USER_DATA*>(m_Lists[KIND_USER_DATA].GetAt(FindUserData(this, path, USER_DATA_WORLD)));
  // Without its user data the built file would belong to nothing: the build
  // fails instead.
  if (!data || !data->AdoptOriginalFile())
  {
    LogMessage("Unexpected error: %s line %d", "GAME", __LINE__);
    if (data)
      DeleteObject(data);
    return false;
  }
  data->SetIncludeInSave(include);
  return true;
}

bool GAME::LoadWorld()
{
  if (!m_World || m_World->HasWorld())
    return false;
  m_World->LoadBlankingPlates(m_PlateRecord.c_str());
  const char* worldFile = m_WorldFile ? m_WorldFile->GetValue().GetText() : nullptr;
  if (!worldFile || !worldFile[0])
    return false;
  auto* data =
    dynamic_cast<USER_DATA*>(m_Lists[KIND_USER_DATA].GetAt(FindUserData(this, worldFile, USER_DATA_WORLD)));
  const char* local = data ? data->GetLocalFileName() : nullptr;
  if (!local || !local[0])
    return false;
  // The world is read only from the dataset's tiles or from the copy the
  // user data made of its own bytes: a name from a game file is never opened
  // as a path of its own.
  std::unique_ptr<FILEREADER> tiles(data->GetFileSource());
  if (tiles && tiles->FileExists(local))
    return m_World->LoadFromFile(*tiles, local);
  if (data->GetOwnedFile() && g_AppFrame && g_AppFrame->GetTempReader())
  {
    std::unique_ptr<FILEREADER> temp(g_AppFrame->GetTempReader()->Clone());
    if (temp && temp->FileExists(local))
      return m_World->LoadFromFile(*temp, local);
  }
  return false;
}

bool GAME::AddAllToWorld()
{
  for (int i = 0; i < m_WorldLists.GetCount(); ++i)
  {
    GAME_OBJECT* object = m_WorldLists.GetAt(i);
    if (!object)
      continue;
    if (!object->AddToWorld())
    {
      const char* name = object->GetName();
      char text[1024];
      std::snprintf(text, sizeof text, "Failed to add %s to the world", name ? name : "");
      APP_FRAME::ReportError(text);
      return false;
    }
    if (!object->IsActive())
      object->OnDeactivated();
  }
  ApplyAllStacking();
  // Every sector gets its first obstacle grid from the objects now standing
  // in it. A player saved where no location is (above a room, beyond its
  // walls) would start in the void: it is set down on the nearest free
  // walkable spot instead.
  if (m_World && m_World->HasWorld())
  {
    m_World->GetPathfinder().RefreshSectors();
    PLAYER* player = GetPlayer();
    if (player && player->IsInWorld() && !player->GetLocation())
      player->PlaceAt(player->GAME_ENTITY::GetPosition());
  }
  return true;
}

bool GAME::RemoveAllFromWorld()
{
  for (int i = 0; i < m_WorldLists.GetCount(); ++i)
  {
    GAME_OBJECT* object = m_WorldLists.GetAt(i);
    if (!object || !object->IsInWorld())
      continue;
    object->ClearStacking();
    if (!object->RemoveFromWorld())
    {
      const char* name = object->GetName();
      char text[1024];
      std::snprintf(text, sizeof text, "Failed to remove %s from the world", name ? name : "");
      APP_FRAME::ReportError(text);
      return false;
    }
  }
  return true;
}

void GAME::ApplyAllStacking()
{
  for (int i = 0; i < m_WorldLists.GetCount(); ++i)
    if (GAME_OBJECT* object = m_WorldLists.GetAt(i))
      object->ApplyStacking();
}

bool GAME::SetTriggerShapesVisible(int value)
{
  bool result = true;
  for (GAME_OBJECT* object : m_Lists[KIND_TRIGGER])
    if (object && !object->SetNodeDisplayValue(value))
      result = false;
  return result;
}

void GAME::ReleaseFromWorld(GAME_OBJECT* object, int index)
{
  INTERFACE_2D* interface = GetApplicationInterface();
  if (interface)
  {
    if (interface->GetSelectedObject() == object)
      interface->SetSelectedObject(nullptr);
    if (interface->GetModeTarget() == object)
      interface->SetModeTarget(nullptr);
    // A conversation holds its two parties without a reference.
    interface->ForgetConversationWith(object);
  }
  // No zone may keep the object in its lists until its next update.
  for (int zoneKind : {KIND_TRIGGER, KIND_LOCATION})
    for (GAME_OBJECT* zone : m_Lists[zoneKind])
      if (auto* trigger = dynamic_cast<TRIGGER*>(zone))
        trigger->ForgetEntity(object);
  const int kind = object->GetKind();
  if (kind == KIND_LOCATION)
  {
    // The built world covers every location: without this one it is stale.
    if (interface)
    {
      interface->GetTileMap().RemovePlacement(index);
      interface->RemoveWorldFile(this);
      interface->GetMouseInfo().SetRelativeMode(0);
    }
  }
  else if (object->IsWorldObject())
  {
    if (object->IsInWorld())
      object->RemoveFromWorld();
  }
  else if (kind == KIND_GPI_WIDGET && interface)
    interface->GetWidgetGrid().RemovePlacement(index);
}

void GAME::ApplyFieldOfView()
{
  if (m_World && m_Fov)
    m_World->GetView(0).m_Camera.SetFieldOfView(GetFieldOfView());
}

// ---- speech and queries ----

bool GAME::SetSpeech(const char* text, void* speechData, int eventCount, GAME_OBJECT* speaker)
{
  if (!text || !text[0])
    return false;
  SetSpokenLine(text, speechData, speaker);
  m_CountedSpeechData = speechData;
  m_SpeechEventCount = speechData && eventCount > 0 ? eventCount : 0;
  // The widgets read the game's line, so it is in place before they are told.
  const std::string line = m_SpokenText;
  for (GAME_OBJECT* object : m_Lists[KIND_GPI_WIDGET])
    if (auto* widget = dynamic_cast<GPI_WIDGET*>(object))
      widget->Reset(line.c_str());
  return true;
}

const SPEECH_TIMING_EVENT* GAME::GetSpeechEvents(int& count) const
{
  count = 0;
  if (!m_SpeechData || m_SpeechData != m_CountedSpeechData || m_SpeechEventCount <= 0)
    return nullptr;
  count = m_SpeechEventCount;
  return static_cast<const SPEECH_TIMING_EVENT*>(m_SpeechData);
}

void GAME::ClearSpeech()
{
  SetSpokenLine("", nullptr, nullptr);
  m_CountedSpeechData = nullptr;
  m_SpeechEventCount = 0;
  for (GAME_OBJECT* object : m_Lists[KIND_GPI_WIDGET])
    if (auto* widget = dynamic_cast<GPI_WIDGET*>(object))
      widget->ClearText();
}

template <class TEST>
GAME_OBJECT* GAME::FindWorldObjectBy(TEST test) const
{
  return m_WorldLists.FindFirst(test);
}

void GAME::FindObjectsInSphere(const VECTOR3& centre, float radius, POINTER_ARRAY<GAME_OBJECT>& found,
                               GAME_OBJECT* excluded, bool usePlanes)
{
  WORLD* world = m_World ? m_World->GetWorld() : nullptr;
  if (!world)
    return;
  OCTREE_ENTRY* left = nullptr;
  if (GAME_ENTITY* entity = AsEntity(excluded))
    left = entity->GetWorldEntry();
  if (!left)
    if (SCENE_NODE* node = excluded ? excluded->GetSceneNode() : nullptr)
      left = world->FindEntryByOwner(node);
  // Each entry the grid's query would list is named as it is met: nothing
  // the naming reads changes during the walk.
  auto take = [&](OCTREE_ENTRY* item) {
    // A world entry names its object; otherwise the item is an object's own
    // octree entry (the player's), or an entry made before its object said
    // so, found through its owner node.
    GAME_OBJECT* owner = nullptr;
    if (item->m_EntryKind == OCTREE_ENTRY_WORLD)
    {
      auto* entry = static_cast<WORLD_ENTRY*>(item);
      owner = static_cast<GAME_OBJECT*>(entry->m_GameObject);
      if (!owner && entry->m_Owner)
        owner = FindWorldObjectBy([node = entry->m_Owner](GAME_OBJECT* object) { return object->GetSceneNode() == node; });
    }
    else
      owner = FindWorldObjectBy([item](GAME_OBJECT* object) { return object->GetOctreeEntry() == item; });
    if (owner && owner != excluded)
      found.Append(owner);
  };
  world->m_EntryGrid.VisitSphereEntries(centre, radius, left, usePlanes, take);
}

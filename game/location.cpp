// LOCATION: a place of the game on the tile map: its box from the placement's
// cells, its lighting (level, sets and "State"), acoustics, sky, default
// start, and the zone answers of a rectangle on the ground.
#include "game/location.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "app/app_frame.h"
#include "characters/character_services.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/property.h"
#include "core/quaternion.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "scene/light_node.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"
#include "world/tile_map.h"
#include "world/world.h"
#include "world/world_lighting.h"
#include "worldcompiler/tile_records.h"

// The reverb presets in the order of their numbers.
const char* const ACOUSTIC_PRESETS[ACOUSTIC_PRESET_COUNT] = {
  "Default", "Generic", "Padded Cell", "Room", "Bathroom",
  "Living Room", "Stone Room", "Auditorium", "Concert Hall", "Cave",
  "Arena", "Hangar", "Carpeted Hallway", "Hallway", "Stone Corridor",
  "Alley", "Forest", "City", "Mountains", "Quarry",
  "Plain", "Parking Lot", "Sewer Pipe", "Underwater", "Small Room",
  "Medium Room", "Large Room", "Medium Hall", "Large Hall", "Plate",
};

namespace
{
constexpr int ACOUSTIC_GENERIC = 1;
constexpr const char* LIGHTS_ON = "Lights On";
constexpr const char* LIGHTS_OFF = "Lights Off";
constexpr float LIGHTS_ON_LEVEL = 1.0f;
constexpr float LIGHTS_OFF_LEVEL = 0.2f;
// "Toggle Lights" without lighting sets: below this the lights count as off.
constexpr float LIGHTS_TOGGLE_THRESHOLD = 0.5f;
constexpr float LIGHTING_STEP = 0.1f;
// The emergency light hangs this far above the location's centre.
constexpr float EMERGENCY_LIGHT_RISE = 2.0f;
constexpr D3DCOLORVALUE EMERGENCY_TINT = {0.6f, 0.6f, 0.6f, 1.0f};
// Coordinates read from a game file beyond this are taken as corrupt.
constexpr float COORDINATE_LIMIT = 1.0e6f;

constexpr const char* DEFAULT_START_NAMES[7] = {
  "Default Start Position X",    "Default Start Position Y",    "Default Start Position Z",
  "Default Start Orientation X", "Default Start Orientation Y", "Default Start Orientation Z",
  "Default Start Orientation W",
};

bool IsSaneCoordinate(float value)
{
  return std::isfinite(value) && std::fabs(value) <= COORDINATE_LIMIT;
}

bool TextIs(const std::string& text, const char* other)
{
  return strcasecmp(text.c_str(), other) == 0;
}

const TILE_MAP* GetInterfaceTileMap()
{
  INTERFACE_2D* interface = GetApplicationInterface();
  return interface ? &interface->GetTileMap() : nullptr;
}

WORLD* GameScene(GAME* game)
{
  GAME_WORLD* gameWorld = game ? game->GetWorld() : nullptr;
  return gameWorld ? gameWorld->GetWorld() : nullptr;
}

// The file name part of a path with either separator.
const char* FileNamePart(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
}
} // namespace

int AcousticEnvironmentFromName(const char* name)
{
  if (!name)
    return ACOUSTIC_GENERIC;
  for (int i = 0; i < ACOUSTIC_PRESET_COUNT; ++i)
    if (strcasecmp(name, ACOUSTIC_PRESETS[i]) == 0)
      return i;
  return ACOUSTIC_GENERIC;
}

LOCATION::LOCATION(GAME* game)
  : TRIGGER(game), m_BoxMin(FLT_MAX, FLT_MAX, FLT_MAX), m_BoxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX)
{
}

LOCATION::~LOCATION() = default;

// ---- set-up and teardown ----

bool LOCATION::Initialise()
{
  // The trigger's own set-up is skipped: a location has no shape, height or
  // attachment.
  if (!GAME_ENTITY::Initialise())
    return false;
  PROPERTY_MANAGER& properties = GetProperties();
  constexpr uint32_t HIDDEN = PROPERTY::HIDDEN;
  constexpr uint32_t READONLY = PROPERTY::READONLY;
  auto fail = [] {
    ReportMissingProperty();
    return false;
  };

  if (!properties.AddDefault("Rotation", TYPED_VALUE(int32_t(0)), READONLY | HIDDEN))
    return fail();
  m_LightingLevel = properties.Find("Lighting Level");
  if (!m_LightingLevel)
    return fail();
  m_LightLabel = properties.Find("Light Label");
  if (!m_LightLabel)
    return fail();
  m_DarkLabel = properties.Find("Dark Label");
  if (!m_DarkLabel)
    return fail();
  m_LightsState = properties.Find("State");
  if (!m_LightsState)
    return fail();
  m_LightsState->ClearChoices();
  m_LightsState->AddChoice(TYPED_VALUE(LIGHTS_ON));
  m_LightsState->AddChoice(TYPED_VALUE(LIGHTS_OFF));
  m_LightsState->SetFlags(m_LightsState->GetFlags() & ~HIDDEN);
  m_AcousticsProperty = properties.AddDefault("Acoustics", TYPED_VALUE(ACOUSTIC_PRESETS[ACOUSTIC_GENERIC]), 0);
  if (!m_AcousticsProperty)
    return fail();
  m_AcousticsProperty->ClearChoices();
  for (const char* preset : ACOUSTIC_PRESETS)
    m_AcousticsProperty->AddChoice(TYPED_VALUE(preset));
  m_Acoustics = AcousticEnvironmentFromName(PropertyText(m_AcousticsProperty).c_str());
  m_RepulsiveProperty = properties.AddDefault("Repulsive", TYPED_VALUE(false), HIDDEN);
  if (!m_RepulsiveProperty)
    return fail();
  m_Repulsive = m_RepulsiveProperty->GetValue().AsBool() ? 1 : 0;
  for (const char* name : {"Highlighted", "Scale"})
    if (PROPERTY* property = properties.Find(name))
      property->SetFlags(property->GetFlags() | HIDDEN);

  m_LightingLevel->AddCallback(this);
  m_AcousticsProperty->AddCallback(this);
  m_RepulsiveProperty->AddCallback(this);
  // "State" is the object's bound state; the binding registers for it.
  BindStateProperty();

  if (GetLocationIndex() >= 0)
    PlaceOnTileGrid();

  properties.AddDefault("PF_MaxSector", TYPED_VALUE(int32_t(24)), HIDDEN);
  properties.AddDefault("PF_CellHeight", TYPED_VALUE(1.65f), HIDDEN);
  properties.AddDefault("PF_MaxStep", TYPED_VALUE(0.25f), HIDDEN);
  properties.AddDefault("PF_WalkableDot", TYPED_VALUE(0.625f), HIDDEN);
  properties.AddDefault("PF_CellWidthScale", TYPED_VALUE(1.0f), HIDDEN);

  METHOD_TABLE& table = GetMethods();
  RegisterMethod(table, "Lights On", "lights in %s turn on", this, &LOCATION::OnLightsOn);
  RegisterMethod(table, "Lights Off", "lights in %s turn off", this, &LOCATION::OnLightsOff);
  RegisterMethod(table, "Toggle Lights", "lights in %s are toggled", this, &LOCATION::OnToggleLights);
  RegisterMethod(table, "Emergency Lighting", "emergency lighting is activated in %s", this,
                 &LOCATION::OnEmergencyLighting, {}, OBJECT_METHOD::HIDDEN_MARK);
  return RegisterMethods();
}

void LOCATION::Destroy()
{
  for (PROPERTY* property : {m_LightingLevel, m_LightsState, m_AcousticsProperty, m_LightingSet, m_RepulsiveProperty})
    if (property)
      property->RemoveCallback(this);
  m_LightingLevel = m_LightsState = m_AcousticsProperty = m_LightingSet = nullptr;
  m_LightLabel = m_DarkLabel = nullptr;
  TRIGGER::Destroy();
}

// ---- the zone ----

bool LOCATION::ContainsPoint(const VECTOR3& point)
{
  return m_BoxMin.x <= point.x && point.x < m_BoxMax.x && m_BoxMin.z <= point.z && point.z < m_BoxMax.z;
}

bool LOCATION::ContainsEntity(GAME_ENTITY* entity, bool wholly)
{
  (void)wholly;
  if (!entity)
    return false;
  VECTOR3 position;
  entity->GetPosition(position);
  return ContainsPoint(position);
}

int LOCATION::CollectObjectsInside(POINTER_ARRAY<GAME_OBJECT>& list)
{
  if (m_Game)
  {
    const GAME_OBJECT_LIST& objects = m_Game->GetWorldLists();
    for (int i = 0; i < objects.GetCount(); ++i)
    {
      GAME_OBJECT* object = objects.GetAt(i);
      GAME_ENTITY* entity = AsEntity(object);
      if (entity && object != this && ContainsEntity(entity, false))
        list.Append(object);
    }
  }
  return list.GetCount();
}

// ---- the box ----

void LOCATION::SetPosition(const VECTOR3& position)
{
  // The box follows the tile map; the position properties only report it.
  (void)position;
  VECTOR3 centre;
  GetPosition(centre);
  WritePositionProperties(centre);
}

void LOCATION::GetPosition(VECTOR3& out) const
{
  out = (m_BoxMin + m_BoxMax) * 0.5f;
}

bool LOCATION::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  minimum = m_BoxMin;
  maximum = m_BoxMax;
  return true;
}

void LOCATION::GetLocationBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  minimum = m_BoxMin;
  maximum = m_BoxMax;
}

int LOCATION::GetLocationIndex() const
{
  POINTER_ARRAY<GAME_OBJECT>* list = m_Game ? m_Game->GetKindList(KIND_LOCATION) : nullptr;
  return list ? list->IndexOf(this) : -1;
}

void LOCATION::PlaceOnTileGrid()
{
  if (const TILE_MAP* map = GetInterfaceTileMap())
    PlaceOnTileGrid(*map);
}

void LOCATION::PlaceOnTileGrid(const TILE_MAP& map)
{
  const int index = GetLocationIndex();
  int left = 0, top = 0, right = 0, bottom = 0;
  if (index < 0 || !map.GetPlacementRect(index, left, top, right, bottom))
    return;
  // Columns run along -x, rows along +z.
  const float cell = map.GetCellSize();
  m_BoxMin.x = -(cell * float(right));
  m_BoxMax.x = -(cell * float(left));
  m_BoxMin.z = cell * float(top);
  m_BoxMax.z = cell * float(bottom);
  // A box never given a height stands on the ground plane.
  if (!(m_BoxMin.y <= m_BoxMax.y))
    m_BoxMin.y = m_BoxMax.y = 0.0f;
  const float halfDepth = (m_BoxMax.z - m_BoxMin.z) * 0.5f;
  const float halfWidth = (m_BoxMax.x - m_BoxMin.x) * 0.5f;
  m_Radius = std::sqrt(halfDepth * halfDepth + halfWidth * halfWidth);
  VECTOR3 centre;
  GetPosition(centre);
  WritePositionProperties(centre);
}

void LOCATION::MoveWithContents()
{
  VECTOR3 before;
  GetPosition(before);
  POINTER_ARRAY<GAME_OBJECT> inside;
  CollectObjectsInside(inside);
  GAME_ENTITY* player = GetGamePlayer(m_Game);
  const bool startInside = player && ContainsPoint(player->GetStartPosition());
  PlaceOnTileGrid();
  VECTOR3 after;
  GetPosition(after);
  const VECTOR3 moved = after - before;
  for (GAME_OBJECT* object : inside)
    if (GAME_ENTITY* entity = AsEntity(object))
      entity->SetPosition(entity->GetPosition() + moved);
  if (startInside)
    player->SetStartPosition(player->GetStartPosition() + moved);
}

// ---- world ----

bool LOCATION::AddToWorld()
{
  PlaceOnTileGrid();
  WORLD* world = GameScene(m_Game);
  const int index = GetLocationIndex();
  LIGHTING_GROUP* group = world && index >= 0 ? world->m_Lighting.GetGroup(index) : nullptr;
  if (group && group->m_Sets.GetCount() >= 2 && group->m_Sets[0])
  {
    PROPERTY_MANAGER& properties = GetProperties();
    if (!m_LightingSet)
      m_LightingSet = properties.Find("Lighting Set");
    if (!m_LightingSet)
      m_LightingSet = properties.AddDefault("Lighting Set", TYPED_VALUE(group->m_Sets[0]->m_Name), PROPERTY::HIDDEN);
    if (m_LightingSet)
    {
      m_LightingSet->AddCallback(this);
      m_LightingSet->ClearChoices();
      for (const LIGHTING_SET* set : group->m_Sets)
        if (set)
          m_LightingSet->AddChoice(TYPED_VALUE(set->m_Name));
      ApplyLightsState();
      m_LightingSet->SetFlags(m_LightingSet->GetFlags() | PROPERTY::HIDDEN);
    }
  }
  ApplyLightingLevel();
  ApplyLightingSet();
  return GAME_ENTITY::AddToWorld();
}

bool LOCATION::RemoveFromWorld()
{
  // A location keeps no world entry: only the entity's part is undone.
  return GAME_ENTITY::RemoveFromWorld();
}

// ---- lighting ----

bool LOCATION::HasLightingSets() const
{
  return m_LightingSet && m_LightingSet->GetChoiceCount() >= 2;
}

bool LOCATION::ApplyLightingLevel()
{
  WORLD* world = GameScene(m_Game);
  const int index = GetLocationIndex();
  if (!world || index < 0 || !m_LightingLevel)
    return false;
  return world->m_Lighting.SetGroupBrightness(index, m_LightingLevel->GetValue().AsFloat(), nullptr);
}

bool LOCATION::ApplyLightingSet()
{
  WORLD* world = GameScene(m_Game);
  const int index = GetLocationIndex();
  if (!world || index < 0 || !m_LightingSet)
    return false;
  if (!world->m_Lighting.SelectByName(index, PropertyText(m_LightingSet).c_str()))
    return false;
  if (m_LightingLevel)
    m_LightingLevel->SetValue(TYPED_VALUE(world->m_Lighting.GetBrightness(index)));
  return true;
}

bool LOCATION::RaiseLightingLevel()
{
  if (!m_LightingLevel)
    return false;
  const float level = m_LightingLevel->GetValue().AsFloat();
  // A level that is no number counts as dark.
  const float raised = std::isfinite(level) ? std::min(level + LIGHTING_STEP, 1.0f) : LIGHTING_STEP;
  m_LightingLevel->SetValue(TYPED_VALUE(std::max(raised, 0.0f)));
  return ApplyLightingLevel();
}

bool LOCATION::LowerLightingLevel()
{
  if (!m_LightingLevel)
    return false;
  const float level = m_LightingLevel->GetValue().AsFloat();
  const float lowered = std::isfinite(level) ? std::max(level - LIGHTING_STEP, 0.0f) : 0.0f;
  m_LightingLevel->SetValue(TYPED_VALUE(std::min(lowered, 1.0f)));
  return ApplyLightingLevel();
}

void LOCATION::ApplyLightsState()
{
  const std::string state = PropertyText(m_LightsState);
  const bool on = TextIs(state, LIGHTS_ON);
  if (on || TextIs(state, LIGHTS_OFF))
  {
    if (HasLightingSets())
      m_LightingSet->SetValue(TYPED_VALUE(PropertyText(on ? m_LightLabel : m_DarkLabel)));
    else if (m_LightingLevel)
      m_LightingLevel->SetValue(TYPED_VALUE(on ? LIGHTS_ON_LEVEL : LIGHTS_OFF_LEVEL));
  }
  else
    APP_FRAME::ReportError("Invalid lighting state");
  ApplyLightingLevel();
  ApplyLightingSet();
}

void LOCATION::SetLightsState(const char* state)
{
  if (!m_LightsState)
    return;
  // The same state asked again still sets the lights: a level or set
  // changed since must not leave "Lights On" dark.
  if (TextIs(PropertyText(m_LightsState), state))
    ApplyLightsState();
  else
    m_LightsState->SetValue(TYPED_VALUE(state));
}

int LOCATION::OnLightsOn()
{
  SetLightsState(LIGHTS_ON);
  return 1;
}

int LOCATION::OnLightsOff()
{
  SetLightsState(LIGHTS_OFF);
  return 1;
}

int LOCATION::OnToggleLights()
{
  bool on;
  if (!HasLightingSets())
    on = !m_LightingLevel || m_LightingLevel->GetValue().AsFloat() < LIGHTS_TOGGLE_THRESHOLD;
  else
    on = !TextIs(PropertyText(m_LightsState), LIGHTS_ON);
  SetLightsState(on ? LIGHTS_ON : LIGHTS_OFF);
  return 1;
}

int LOCATION::OnEmergencyLighting()
{
  WORLD* world = GameScene(m_Game);
  const int index = GetLocationIndex();
  if (!world || index < 0 || !m_LightingSet)
    return 0;
  LIGHTING_SET* set = world->m_Lighting.GetCurrentSet(index);
  if (!set)
    return 0;
  constexpr D3DCOLORVALUE white = {1.0f, 1.0f, 1.0f, 1.0f};
  constexpr D3DCOLORVALUE black = {0.0f, 0.0f, 0.0f, 1.0f};
  auto light = std::make_unique<LIGHT_NODE>();
  VECTOR3 position;
  GetPosition(position);
  position.y += EMERGENCY_LIGHT_RISE;
  light->SetPoint(position, m_Radius, white, white, black, 1.0f, 0.25f, 0.0f);
  set->m_Lights.DeleteAll();
  set->m_LightColours.Clear();
  set->m_LightColours.Append(white);
  set->m_Lights.Append(light.release());
  set->m_Tint = EMERGENCY_TINT;
  // The library's gathered lights pointed at the deleted ones: gather again
  // even when the set's name is no longer known.
  world->m_Lighting.Gather();
  world->m_Lighting.m_Changed = true;
  world->m_Lighting.SelectByName(index, PropertyText(m_LightingSet).c_str());
  return 1;
}

// ---- property changes ----

int LOCATION::OnPropertyChangeCallback(PROPERTY* property)
{
  // The entity's handling only: the trigger's tags belong to a shape, a
  // height and an attachment a location does not have, and tags read from a
  // file must not give it one.
  const int result = GAME_ENTITY::OnPropertyChangeCallback(property);
  if (!property)
    return result;
  if (property == m_LightingLevel)
    ApplyLightingLevel();
  else if (property == m_LightingSet)
  {
    ApplyLightingLevel();
    ApplyLightingSet();
  }
  else if (property == m_AcousticsProperty)
  {
    m_Acoustics = AcousticEnvironmentFromName(PropertyText(property).c_str());
    property->SetValue(TYPED_VALUE(ACOUSTIC_PRESETS[m_Acoustics]));
  }
  else if (property == m_LightsState)
    ApplyLightsState();
  else if (property == m_RepulsiveProperty)
    m_Repulsive = property->GetValue().AsBool() ? 1 : 0;
  return result;
}

// ---- the default start ----

bool LOCATION::GetDefaultStart(VECTOR3& position, MATRIX& rotation)
{
  const TILE_MAP* map = GetInterfaceTileMap();
  return map && GetDefaultStart(*map, position, rotation);
}

bool LOCATION::GetDefaultStart(const TILE_MAP& map, VECTOR3& position, MATRIX& rotation)
{
  const PROPERTY_MANAGER& properties = GetProperties();
  PROPERTY* turn = properties.Find("Rotation");
  float values[7];
  for (int i = 0; i < 7; ++i)
  {
    PROPERTY* property = properties.Find(DEFAULT_START_NAMES[i]);
    if (!property)
      return false;
    values[i] = property->GetValue().AsFloat();
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  if (!turn || !map.GetPlacementRect(GetLocationIndex(), left, top, right, bottom))
    return false;
  const char* name = GetName() ? GetName() : "";
  VECTOR3 start(values[0], values[1], values[2]);
  if (!IsSaneCoordinate(start.x) || !IsSaneCoordinate(start.y) || !IsSaneCoordinate(start.z))
  {
    LogMessage("Location %s: default start position out of range, the tile's centre is used", name);
    start = VECTOR3(0.0f, 0.0f, 0.0f);
  }
  QUATERNION orientation(values[3], values[4], values[5], values[6]);
  const float length = orientation.LengthSquared();
  if (!std::isfinite(length) || length < 1.0e-12f)
  {
    LogMessage("Location %s: default start orientation is no rotation, none is used", name);
    orientation = QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  }
  orientation.Normalise();
  const float cell = map.GetCellSize();
  const float x = -cell * (float(left) + float(right - left) * 0.5f);
  const float z = cell * (float(top) + float(bottom - top) * 0.5f);
  const MATRIX tile = GetTileRotationMatrix(turn->GetValue().AsInt(), x, z);
  TransformPoint(position, start, tile);
  rotation = orientation.ToMatrix() * tile;
  return true;
}

// ---- files ----

void LOCATION::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  GAME_ENTITY::CollectRequiredFiles(names, sources);
  if (PALETTE_ENTRY* entry = GetPaletteEntry())
  {
    FILEREADER* folder = GetKindFolder();
    AddRequiredFile(names, sources, PropertyText(entry->GetIconProperty()).c_str(), folder);
    AddRequiredFile(names, sources, PropertyText(entry->GetMapIconProperty()).c_str(), folder);
    const auto* tile = dynamic_cast<const TILE_PALETTE_ENTRY*>(entry);
    const char* plateFile = tile ? tile->GetBlankingPlateFile() : nullptr;
    if (plateFile && plateFile[0])
    {
      AddRequiredFile(names, sources, plateFile, folder);
      if (GAME_WORLD* gameWorld = m_Game ? m_Game->GetWorld() : nullptr)
        for (int i = 0; i < gameWorld->GetBlankingPlateCount(); ++i)
        {
          const GAME_WORLD_PLATE& plate = gameWorld->GetBlankingPlate(i);
          if (plate.m_Node && strcasecmp(FileNamePart(plate.m_Name), FileNamePart(plateFile)) == 0)
          {
            CollectNodeTextureFiles(plate.m_Node.get(), names, sources, folder);
            break;
          }
        }
    }
  }
  CollectSkyFiles(names, sources);
}

void LOCATION::CollectSkyFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  if (!GameScene(m_Game))
    return;
  std::vector<std::string> found;
  std::vector<int> unused;
  for (const char* name : {"Sky Light", "Sky Dark"})
  {
    const std::string base = PropertyText(GetProperties().Find(name));
    if (!base.empty())
      AddSkyboxTextureNames(found, unused, 0, base.c_str());
  }
  FILEREADER* folder = GetKindFolder();
  for (const std::string& file : found)
    AddRequiredFile(names, sources, file.c_str(), folder);
}

// ---- persistence ----

bool LOCATION::Save(OBJECT_WRITER& writer)
{
  bool ok = GAME_ENTITY::Save(writer);
  // An empty axis (never placed) is written as 0 so the file reads back clean.
  float minimum[3] = {m_BoxMin.x, m_BoxMin.y, m_BoxMin.z};
  float maximum[3] = {m_BoxMax.x, m_BoxMax.y, m_BoxMax.z};
  for (int i = 0; i < 3; ++i)
    if (!IsSaneCoordinate(minimum[i]) || !IsSaneCoordinate(maximum[i]) || minimum[i] > maximum[i])
      minimum[i] = maximum[i] = 0.0f;
  ok = writer.WriteVector3("BBOX_MIN", minimum) && ok;
  ok = writer.WriteVector3("BBOX_MAX", maximum) && ok;
  return ok;
}

bool LOCATION::Load(const char* text)
{
  if (!GAME_ENTITY::Load(text))
    return false;
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  float minimum[3], maximum[3];
  ReadVector3Attribute(text, "BBOX_MIN", zero, minimum);
  ReadVector3Attribute(text, "BBOX_MAX", zero, maximum);
  const char* name = GetName() ? GetName() : "";
  for (int i = 0; i < 3; ++i)
    for (float* value : {&minimum[i], &maximum[i]})
      if (!IsSaneCoordinate(*value))
      {
        LogMessage("Location %s: a box corner is out of range, 0 is used", name);
        *value = 0.0f;
      }
  // A box without ground extent (a file that gives only the heights) stands
  // at the saved position until the tile map places it: that is where the
  // fitting looks for its cell.
  const char* const positions[3] = {"Position X", nullptr, "Position Z"};
  for (int i : {0, 2})
    if (!(minimum[i] < maximum[i]))
      if (PROPERTY* position = GetProperties().Find(positions[i]))
      {
        const float value = position->GetValue().AsFloat();
        minimum[i] = maximum[i] = IsSaneCoordinate(value) ? value : 0.0f;
      }
  m_BoxMin = VECTOR3(minimum[0], minimum[1], minimum[2]);
  m_BoxMax = VECTOR3(maximum[0], maximum[1], maximum[2]);
  const float halfDepth = (m_BoxMax.z - m_BoxMin.z) * 0.5f;
  const float halfWidth = (m_BoxMax.x - m_BoxMin.x) * 0.5f;
  m_Radius = std::sqrt(halfDepth * halfDepth + halfWidth * halfWidth);
  return true;
}

// CHARACTER: speech, entering and leaving the world with its collision box,
// scaling that keeps the feet in place, the file choices of its part
// properties, the files a game that holds it needs and putting down what it
// carries.
#include "characters/character.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/app_frame.h"
#include "audio/media_speech.h"
#include "audio/speech_event.h"
#include "characters/body_adjust_nodes.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/cycle_node.h"
#include "characters/viseme_node.h"
#include "core/diagnostics.h"
#include "core/path_utils.h"
#include "core/property.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/model_entity.h"
#include "game/palette_entry.h"
#include "objects/audio_controller.h"
#include "objects/inventory.h"
#include "scene/scene_node.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The file-name choices of the part properties: the data files matching the
// pattern, each without its last `cut` characters.
struct PART_CHOICE
{
  const char* m_Property;
  const char* m_Pattern;
  int m_Cut;
};
constexpr PART_CHOICE PART_CHOICES[] = {
  {"Head", "*.head", 5},
  {"Torso Object", "*_Torso.obj", 10},
  {"Legs Object", "*_Legs.obj", 9},
  {"Walk Style", "*Walk.anim", 9},
  {"Idle Animation", "Idle*Stand.anim", 11},
};

// A finite, non-negative size from a property; 0 otherwise.
float SizeOf(const PROPERTY* property)
{
  const float value = property ? property->GetValue().AsFloat() : 0.0f;
  return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

bool IsUsableScale(float s)
{
  return std::isfinite(s) && s > 0.0f;
}

// Lists `stem` + `suffix` unless the stem is empty or longer than `limit`:
// such a value is refused whole, never cut to the name of another file.
void AddSuffixedFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const std::string& stem,
                     const char* suffix, size_t limit, FILEREADER* folder)
{
  if (stem.empty() || stem.size() > limit)
    return;
  AddRequiredFile(names, sources, (stem + suffix).c_str(), folder);
}

// A part value as its file: unchanged when it holds the suffix, else with
// the suffix appended.
void AddPartFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const std::string& value,
                 const char* suffix, FILEREADER* folder)
{
  if (value.empty() || value.size() > CHARACTER_NAME_LIMIT)
    return;
  if (value.find(suffix) != std::string::npos)
    AddRequiredFile(names, sources, value.c_str(), folder);
  else
    AddRequiredFile(names, sources, (value + suffix).c_str(), folder);
}

// The random spread of a dropped item: x and z are each the difference of
// two uniform numbers, y one uniform number. The draws are made in this
// order so that a seeded run repeats.
VECTOR3 RandomDropOffset()
{
  const float x1 = RandomUnit();
  const float x2 = RandomUnit();
  const float y = RandomUnit();
  const float z1 = RandomUnit();
  const float z2 = RandomUnit();
  return VECTOR3(x1 - x2, y, z1 - z2);
}
} // namespace

// ---- speech ----

bool CHARACTER::OnSay(PROPERTY* speechMediaName)
{
  const std::string name = PropertyText(speechMediaName);
  if (name.empty() || !IsActive())
    return false;
  GAME_OBJECT* media = m_Game ? m_Game->FindObject(name.c_str()) : nullptr;
  // Only a speech medium can be said; anything else is no line at all, and
  // the rule hears that it failed.
  auto* speech = media && media->GetKind() == KIND_MEDIA && media->GetMediaType() == MEDIA_TYPE_SPEECH
                   ? dynamic_cast<MEDIA_SPEECH*>(media)
                   : nullptr;
  if (!speech)
    return false;

  int lengthMs = 0;
  if (auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(FindController(CONTROLLER_AUDIO)))
  {
    audio->StopAllSounds();
    lengthMs = audio->PlaySound(speech->GetResolvedFilename().c_str(), speech->GetRegisteredName(), false, nullptr,
                                false, 1.0f, speech);
  }
  const char* text = speech->GetSpeechText();
  m_SpeechText = text ? text : "";
  LogMessage("MEDIA_SPEECH: %s says \"%s\"\n", GetRegisteredName() ? GetRegisteredName() : "", m_SpeechText.c_str());

  if (m_VisemeNode)
  {
    // The node reads the character's own copy for as long as the line lasts.
    m_VisemeNode->SetSpeechEvents(nullptr, 0);
    m_SpeechTimings.reset();
    m_SpeechTimingCount = 0;
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = speech->GetSpeechTimings(&events);
    if (count > 0 && events)
    {
      m_SpeechTimings.reset(new (std::nothrow) SPEECH_TIMING_EVENT[size_t(count)]);
      if (m_SpeechTimings)
      {
        std::memcpy(m_SpeechTimings.get(), events, sizeof(SPEECH_TIMING_EVENT) * size_t(count));
        m_SpeechTimingCount = count;
      }
    }
    std::free(events);
    m_VisemeNode->SetSpeechEvents(m_SpeechTimings.get(), unsigned(m_SpeechTimingCount));
    m_VisemeNode->SetTime(0.0f);
    // Without timings there is nothing to move the mouth by, and nothing
    // would end the node's turn.
    m_VisemeNode->SetActive(m_SpeechTimingCount > 0);
  }
  if (speech->HasSubtitle() && m_Game)
  {
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = speech->GetSpeechTimings(&events);
    if (!m_Game->SetSpeech(m_SpeechText.c_str(), events, count, this))
      std::free(events);
  }

  INTERFACE_2D* interface = GetApplicationInterface();
  if (interface && interface->GetInteractionMode() == INTERACTION_PLAYING && CanSpeakWith(this))
  {
    interface->SetModeTarget(this);
    interface->SetInteractionMode(INTERACTION_SPEAK);
  }
  if (interface)
    if (SPEECH_EVENT* conversation = interface->GetConversation())
      if (conversation->GetCharacter() == this)
        conversation->Start(this, speech, lengthMs);
  return true;
}

bool CHARACTER::StopSpeaking()
{
  if (m_VisemeNode)
    m_VisemeNode->SetSpeechEvents(nullptr, 0);
  // The viseme node no longer reads the timings.
  m_SpeechTimings.reset();
  m_SpeechTimingCount = 0;
  if (auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(FindController(CONTROLLER_AUDIO)))
    audio->StopAllSounds();
  // The subtitle goes only when it is this character's line.
  if (m_Game && !m_SpeechText.empty() && m_Game->GetSpokenText() == m_SpeechText &&
      (!m_Game->GetSpeaker() || m_Game->GetSpeaker() == this))
    m_Game->ClearSpeech();
  m_SpeechText.clear();
  return true;
}

void CHARACTER::ResetEvents()
{
  MOVABLE_OBJECT::ResetEvents();
  if (m_Spoken)
    m_Spoken->SetValue(TYPED_VALUE(""));
  if (m_Heard)
    m_Heard->SetValue(TYPED_VALUE(""));
}

// ---- the world ----

WORLD_ENTRY* CHARACTER::GetLiveEntry() const
{
  return GetLiveWorldEntry(m_WorldEntry, m_EntryWorld, *this);
}

WORLD_ENTRY* CHARACTER::GetWorldEntry() const
{
  return GetLiveEntry();
}

float CHARACTER::GetBoundingRadius() const
{
  const WORLD_ENTRY* entry = GetLiveEntry();
  return entry ? entry->GetRadius() : 0.0f;
}

bool CHARACTER::GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const
{
  return GetLiveEntry() && GAME_ENTITY::GetBoundingBox(minimum, maximum);
}

bool CHARACTER::GetBoundingPlanes(PLANE (&planes)[6]) const
{
  return GetEntryFacePlanes(GetLiveEntry(), planes);
}

bool CHARACTER::AddToWorld()
{
  WORLD* world = FindWorldToJoin(*this, m_Model.get(), "character", m_WorldEntry, m_EntryWorld);
  if (!world)
    return false;
  WORLD_ENTRY* entry = world->AddObject(m_Model.get(), 0, true);
  if (!entry)
  {
    ReportWorldEntryFailure(m_Model.get(), "character");
    return false;
  }

  // The collision box is the character's upright size, not its meshes'.
  const float h = SizeOf(m_UnscaledHeight ? m_UnscaledHeight : GetProperties().Find("Unscaled Height"));
  const float r = SizeOf(m_UnscaledRadius ? m_UnscaledRadius : GetProperties().Find("Unscaled Radius"));
  const float half = h * 0.5f;
  const VECTOR3 corners[8] = {
    {-r, -half, -r}, {-r, half, -r}, {r, half, -r}, {r, -half, -r},
    {-r, -half, r},  {-r, half, r},  {r, half, r},  {r, -half, r},
  };
  for (int i = 0; i < 8; ++i)
    entry->m_LocalCorners[i] = corners[i];
  entry->UpdateBounds(0.0f);
  entry->m_LocalCentre = VECTOR3();
  entry->m_GameObject = static_cast<GAME_OBJECT*>(this);
  entry->m_Flags |= WORLD_ENTRY_CHARACTER | WORLD_ENTRY_NO_SWEEPS;
  m_Model->MarkChanged();
  m_WorldEntry = entry;
  m_EntryWorld = world;

  float scale = m_ActualScale ? m_ActualScale->GetValue().AsFloat() : 1.0f;
  if (!IsUsableScale(scale))
    scale = 1.0f;
  m_Radii = VECTOR3(scale * r, scale * half, scale * r);

  if (CONTROLLER* vehicle = FindController(CONTROLLER_VEHICLE))
    vehicle->Reset();

  for (int type = 0; type < CHARACTER_BEHAVIOUR_COUNT; ++type)
  {
    CHARACTER_BEHAVIOUR* behaviour = m_Behaviours[type];
    if (!behaviour || behaviour->AddToWorld())
      continue;
    const char* typeName = GetBehaviourTypeName(type);
    APP_FRAME::ReportError("Failed to add %s behaviour to the world", typeName ? typeName : "");
    // A character that failed to enter stays out: what entered leaves again.
    for (int back = type - 1; back >= 0; --back)
      if (m_Behaviours[back])
        m_Behaviours[back]->RemoveFromWorld();
    world->RemoveEntry(entry);
    m_WorldEntry = nullptr;
    m_EntryWorld = nullptr;
    return false;
  }

  if (m_LowerBodyAdjust)
    m_LowerBodyAdjust->AddTargetsToWorld(world);
  return MOVABLE_OBJECT::AddToWorld();
}

bool CHARACTER::RemoveFromWorld()
{
  WORLD_ENTRY* entry = GetLiveEntry();
  if (!entry)
  {
    m_WorldEntry = nullptr;
    m_EntryWorld = nullptr;
    return false;
  }
  WORLD* world = m_EntryWorld;
  if (m_LowerBodyAdjust)
    m_LowerBodyAdjust->RemoveTargetsFromWorld(world);
  if (!world->RemoveEntry(entry))
    return false;
  m_WorldEntry = nullptr;
  m_EntryWorld = nullptr;
  for (CHARACTER_BEHAVIOUR* behaviour : m_Behaviours)
    if (behaviour && !behaviour->RemoveFromWorld())
      return false;
  return MOVABLE_OBJECT::RemoveFromWorld();
}

void CHARACTER::SetScale(const VECTOR3& scale, int reposition)
{
  if (!m_Model)
    return;
  const float old = m_Model->m_Scale.x;
  // The half extents follow by the ratio of the two: neither may be 0 or
  // not a number.
  if (!IsFinite(scale) || !IsUsableScale(scale.x) || !IsUsableScale(scale.y) || !IsUsableScale(scale.z) ||
      !IsUsableScale(old))
  {
    LogMessage("%s: scale (%g, %g, %g) from %g is not usable; the character keeps its size\n", GetLogName(),
               double(scale.x), double(scale.y), double(scale.z), double(old));
    return;
  }
  VECTOR3 position;
  GetPosition(position);

  m_Model->SetScale(scale);
  if (m_ActualScale)
    m_ActualScale->SetValue(TYPED_VALUE(scale.x));
  const float ratio = scale.x / old;
  const float oldHalfHeight = m_Radii.y;
  m_Radii = m_Radii * ratio;
  // The feet stay where they were.
  position.y += m_Radii.y - oldHalfHeight;

  WORLD_ENTRY* entry = GetLiveEntry();
  if (entry)
  {
    entry->SetRadius(entry->GetRadius() * ratio);
    entry->UpdateBounds(0.0f);
  }
  if (reposition && IsFinite(position))
  {
    GetPlacement().SetPosition(position);
    DropToGround(position, 1.0f, true);
  }
  if (entry)
  {
    entry->UpdateBounds(0.0f);
    RefileEntry(entry);
  }
  m_Model->MarkChanged();
  // The stride is measured on the skeleton as it is now sized.
  if (m_WalkNode && m_WalkNode->HasPhaseMarkers())
    m_WalkNode->MeasureStride();
}

// ---- files ----

int CHARACTER::FillPartChoices(PROPERTY* property)
{
  if (!property)
    return 0;
  for (const PART_CHOICE& choice : PART_CHOICES)
  {
    if (std::strcmp(property->GetName(), choice.m_Property) != 0)
      continue;
    property->ClearChoices();
    AddMatchingFileChoices(GetKindFolder(), property, choice.m_Pattern, choice.m_Cut);
    if (std::strcmp(choice.m_Property, "Idle Animation") == 0)
    {
      // Once only: a second registration would report every change twice.
      property->RemoveCallback(this);
      property->AddCallback(this);
    }
    return 1;
  }
  return 0;
}

void CHARACTER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  // The shared character files come with the first character listed.
  const bool defaultsListed = names.FindString("Default.character") >= 0;
  MOVABLE_OBJECT::CollectRequiredFiles(names, sources);
  FILEREADER* folder = GetKindFolder();
  const PROPERTY_MANAGER& properties = GetProperties();

  if (m_PaletteEntry && m_PaletteEntry->GetObjectFile())
    AddRequiredFile(names, sources, m_PaletteEntry->GetObjectFile(), folder);
  AddRequiredFile(names, sources, m_HeadObjectName.c_str(), folder);
  for (const std::string& viseme : m_VisemeNames)
    AddSuffixedFile(names, sources, viseme, ".anim", CHARACTER_NAME_LIMIT, folder);

  const std::string head = PropertyText(m_Head ? m_Head : properties.Find("Head"));
  if (!head.empty() && head.size() <= CHARACTER_NAME_LIMIT)
  {
    char file[CHARACTER_NAME_LIMIT + 8];
    if (ChangeFileExtension(file, sizeof(file), head.c_str(), "head"))
      AddRequiredFile(names, sources, file, folder);
  }
  AddPartFile(names, sources, PropertyText(m_TorsoObject ? m_TorsoObject : properties.Find("Torso Object")), "_Torso.obj",
              folder);
  AddPartFile(names, sources, PropertyText(m_LegsObject ? m_LegsObject : properties.Find("Legs Object")), "_Legs.obj",
              folder);

  // The stand and walk clips go through the same test as every other name:
  // a name listed twice would be packed twice.
  AddSuffixedFile(names, sources, PropertyText(m_IdleAnimation ? m_IdleAnimation : properties.Find("Idle Animation")),
                  "_Stand.anim", CHARACTER_NAME_LIMIT, folder);
  AddSuffixedFile(names, sources,
                  PropertyText(m_RecoilAnimation ? m_RecoilAnimation : properties.Find("Recoil Animation")), ".anim",
                  CHARACTER_NAME_LIMIT, folder);
  for (int i = 0; i < CHARACTER_TURN_COUNT; ++i)
  {
    std::string turn = m_TurnNames[i];
    if (turn.empty())
      turn = PropertyText(properties.Find(("Turn Animation " + std::to_string(i + 1)).c_str()));
    AddSuffixedFile(names, sources, turn, ".anim", CHARACTER_NAME_LIMIT, folder);
  }
  AddSuffixedFile(names, sources, PropertyText(m_WalkStyle ? m_WalkStyle : properties.Find("Walk Style")), "Walk.anim",
                  CHARACTER_WALK_STYLE_LIMIT, folder);

  if (!defaultsListed)
  {
    AddRequiredFile(names, sources, "UpperBody.bmap", folder);
    for (CHARACTER_BEHAVIOUR* behaviour : m_Behaviours)
      if (behaviour)
        behaviour->CollectRequiredFiles(names, sources);
    for (CHARACTER_ACTIVITY* activity : m_Activities)
      if (activity)
        activity->CollectRequiredFiles(names, sources);
  }

  INTERFACE_2D* interface = GetApplicationInterface();
  AddRequiredFile(names, sources, MOUSE_CURSOR_FILES[MOUSE_CURSOR_MOUTH],
                  interface ? &interface->GetFileSources() : nullptr);
}

// ---- carried items ----

int CHARACTER::DropCarriedItems()
{
  INVENTORY* inventory = GetInventory();
  if (!inventory)
    return 0;
  while (inventory->GetCount() > 0)
  {
    const int last = inventory->GetCount() - 1;
    GAME_ENTITY* item = inventory->GetItemObject(last);
    // The entry may hold the item's last reference: it is kept alive until
    // it has been put down.
    if (item)
      item->AddRef();
    inventory->RemoveAt(last);
    if (item)
    {
      PutDownItem(item);
      item->Release();
    }
  }
  return 0;
}

bool CHARACTER::PutDownItem(GAME_ENTITY* item)
{
  if (!item || !m_Game)
    return false;
  // Only objects of this character's game come back into it.
  POINTER_ARRAY<GAME_OBJECT>* list = m_Game->GetKindList(item->GetKind());
  if (!list || list->IndexOf(static_cast<GAME_OBJECT*>(item)) < 0)
    return false;
  item->SetActive(true);
  if (item->GetKind() == KIND_PICKUP)
  {
    if (PROPERTY* state = item->GetProperties().Find("State"))
      state->SetValue(TYPED_VALUE("In World"));
    if (PROPERTY* owner = item->GetProperties().Find("Owner"))
      owner->SetValue(TYPED_VALUE(""));
  }
  VECTOR3 position;
  GetPosition(position);
  item->PlaceAt(position + RandomDropOffset());
  if (item->IsInWorld())
    if (MOVABLE_OBJECT* movable = item->AsMovable())
      movable->AddVelocity(RandomDropOffset());
  return true;
}

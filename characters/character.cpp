// CHARACTER: initialisation, update, activities and behaviours, callbacks and
// the transform answers.
#include "characters/character.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/blend_map.h"
#include "characters/body_adjust_nodes.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/head_control_node.h"
#include "characters/head_file.h"
#include "characters/random_node.h"
#include "characters/turn_node.h"
#include "characters/viseme_node.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/name_property.h"
#include "core/object_writer.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/model_entity.h"
#include "game/palette_entry.h"
#include "objects/controller.h"
#include "objects/pickup.h"
#include "objects/vehicle_controller.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world_entry.h"

namespace
{
constexpr int32_t DEFAULT_RESISTANCE = 50;
constexpr const char* CURRENT_ACTIVITY = "Current Activity";
constexpr const char* HEAD = "Head";
constexpr const char* TORSO_OBJECT = "Torso Object";
constexpr const char* LEGS_OBJECT = "Legs Object";
constexpr const char* HEAD_FILE_SUFFIX = ".head";
constexpr const char* TORSO_FILE_SUFFIX = "_torso.obj";
constexpr const char* LEGS_FILE_SUFFIX = "_legs.obj";
constexpr const char* WEAPON_ENTRY = "RayGun.pickup";
constexpr float RECOIL_LOCK_SECONDS = 4.0f;
// "Max Speed" also sets how far ahead steering slows: twice the speed plus this.
constexpr float STEERING_DISTANCE_BASE = 5.0f;
constexpr const char* HEAD_CONTROL_FAILED = "Failed to initialise character's head controller";

// Characters' weapons are numbered across the whole run.
int g_WeaponCount = 0;

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
  const size_t length = std::strlen(suffix);
  return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

bool ContainsNoCase(const std::string& text, const char* part)
{
  const size_t length = std::strlen(part);
  for (size_t i = 0; i + length <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, part, length) == 0)
      return true;
  return false;
}

// A part value holds a bare stem: a real suffix is cut, and a value that
// merely contains the suffix text somewhere else is left as it is.
void TrimPartSuffix(PROPERTY* property, const char* suffix)
{
  if (!property)
    return;
  const std::string value = property->GetValue().AsText();
  if (EndsWithNoCase(value, suffix))
    property->SetValue(TYPED_VALUE(value.substr(0, value.size() - std::strlen(suffix))));
}

float FiniteFloatOf(const PROPERTY* property, float fallback)
{
  if (!property)
    return fallback;
  const float value = property->GetValue().AsFloat();
  return std::isfinite(value) ? value : fallback;
}

bool IsNamed(const PROPERTY* property, const char* name)
{
  return property && std::strcmp(property->GetName(), name) == 0;
}

// A node the character keeps: out of the graph, then gone.
template <class NODE> void DeleteKeptNode(NODE*& node)
{
  if (!node)
    return;
  ANIM_NODE* doomed = node;
  node = nullptr;
  doomed->SetHold(false);
  doomed->DetachFromParent();
  delete doomed;
}
} // namespace

CHARACTER::CHARACTER(GAME* game) : MOVABLE_OBJECT(game) {}

CHARACTER::~CHARACTER()
{
  // Destroy normally ran; a character released without it still frees what
  // it holds.
  DestroyActivities();
  DestroyBehaviours();
  ReleaseGraph();
}

// ---- the factories' test seam and small answers ----

int CHARACTER::GetWeaponCount()
{
  return g_WeaponCount;
}

ANIM_CLIP* CHARACTER::AcquireAnimClip(const char* name)
{
  if (!name || !name[0] || std::strlen(name) > CHARACTER_NAME_LIMIT)
    return nullptr;
  ANIM_CACHE& cache = GetAnimCache();
  ANIM_CLIP* clip = cache.Acquire(name, GetCharacterSource());
  // A failed load still counted a holder: give it back.
  if (!clip)
    cache.ReleaseByName(name);
  return clip;
}

void CHARACTER::ReleaseAnimClip(ANIM_CLIP* clip)
{
  if (clip)
    GetAnimCache().Release(clip);
}

EMPTY_NODE* CHARACTER::GetRoot(int index) const
{
  return index >= 0 && index < CHARACTER_ROOT_COUNT ? m_Roots[index] : nullptr;
}

VEHICLE_CONTROLLER* CHARACTER::GetVehicleController() const
{
  return dynamic_cast<VEHICLE_CONTROLLER*>(FindController(CONTROLLER_VEHICLE));
}

BLEND_MAP* CHARACTER::GetBlendMap() const
{
  const PROPERTY* use = m_UseBlendMap ? m_UseBlendMap : GetProperties().Find("Use blendmap");
  if (use && !use->GetValue().AsBool())
    return nullptr;
  return m_BlendMap.get();
}

CHARACTER_ACTIVITY* CHARACTER::GetActivity(int number) const
{
  return number >= 0 && number < CHARACTER_ACTIVITY_COUNT ? m_Activities[number] : nullptr;
}

CHARACTER_BEHAVIOUR* CHARACTER::GetBehaviour(int type) const
{
  return type >= 0 && type < CHARACTER_BEHAVIOUR_COUNT ? m_Behaviours[type] : nullptr;
}

int CHARACTER::IsGunDrawn() const
{
  const CHARACTER_BEHAVIOUR* gun = m_Behaviours[CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN];
  return gun ? gun->GetActiveValue() : 0;
}

INVENTORY* CHARACTER::GetInventory()
{
  return &m_Inventory;
}

bool CHARACTER::HasMarker() const
{
  // A placed character shows its marker only when its head is not driven.
  const PROPERTY* use = m_UseHeadController;
  return use && !use->GetValue().AsBool();
}

// ---- initialisation ----

bool CHARACTER::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  // Before the entity's own defaults, so that a character starts with 50.
  properties.AddDefault(CHARACTER_RESISTANCE, TYPED_VALUE(DEFAULT_RESISTANCE));
  if (!MOVABLE_OBJECT::Initialise())
    return false;
  if (!m_PaletteEntry)
  {
    APP_FRAME::ReportError("Object's palette entry could not be found");
    return false;
  }
  // Knocked out, the character blows up through its explode controller.
  GetController(CONTROLLER_EXPLODE);
  BindStateProperty();

  const char* objectFile = m_PaletteEntry->GetObjectFile();
  if (objectFile && objectFile[0])
  {
    m_Model.reset(LoadObjectFile(objectFile, GetKindFolder(), nullptr));
    if (!LoadHeadFileOnly())
      return false;
  }
  else if (!LoadModelFromParts())
    return false;
  if (!m_Model)
  {
    APP_FRAME::ReportError("Failed to load character object \"%s\"", objectFile ? objectFile : "");
    return false;
  }

  CreateSceneNode(true);
  const float scale = FiniteFloatOf(m_ActualScale, 1.0f);
  SetScale(VECTOR3(scale, scale, scale), 0);
  VECTOR3 stored;
  GAME_ENTITY::GetPosition(stored);
  if (!IsFinite(stored))
    stored = SanitisePosition(stored, VECTOR3());
  m_Model->SetPosition(stored);
  m_Model->MarkChanged();
  GetController(CONTROLLER_HAIRSTYLE);
  m_Model->m_Pose = CreatePoseFromHierarchy(m_Model.get());

  PROPERTY speechMedia("Speech Media Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterMethod(GetMethods(), "Say", "%s says %s", this, &CHARACTER::OnSayMethod, {&speechMedia});

  m_UnscaledHeight = properties.Find("Unscaled Height");
  m_UnscaledRadius = properties.Find("Unscaled Radius");
  PROPERTY* useHead = properties.Find("Use Head Controller");
  if (!m_UnscaledHeight || !m_UnscaledRadius || !useHead)
  {
    ReportMissingProperty();
    return false;
  }
  if (m_UseHeadController != useHead)
  {
    m_UseHeadController = useHead;
    useHead->AddCallback(this);
  }

  GetController(CONTROLLER_VEHICLE);

  if (m_Game && !m_Game->AreWeaponsDisabled() && !CreateWeapon())
    return false;

  for (EMPTY_NODE*& root : m_Roots)
    if (!root)
    {
      root = new EMPTY_NODE(m_Model.get());
      root->SetAutoDelete(false);
    }

  // Its failure is reported there; the character stands without it.
  InitialiseAnimation();

  m_HeadBone = FindNodeByName(m_Model.get(), HEAD);
  if (!m_HeadBone || !ReplaceHeadControl())
  {
    APP_FRAME::ReportError("%s", HEAD_CONTROL_FAILED);
    return false;
  }
  if (!ReplaceUpperBodyAdjust())
  {
    APP_FRAME::ReportError("Failed to initialise character's upperbody controller");
    return false;
  }

  m_Spoken = properties.AddDefault("Spoken", TYPED_VALUE(""), PROPERTY::READONLY | PROPERTY::HIDDEN);
  m_Heard = properties.AddDefault("Heard", TYPED_VALUE(""), PROPERTY::READONLY | PROPERTY::HIDDEN);
  if (PROPERTY* inaccuracy = properties.Find("ShotInaccuracy"))
    inaccuracy->SetFlags(inaccuracy->GetFlags() | PROPERTY::HIDDEN);

  PROPERTY entityName("Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  METHOD_TABLE& table = GetMethods();
  RegisterMethod(table, "Turn to", "%s turns to face %s", this, &CHARACTER::OnTurnTo, {&entityName},
                 OBJECT_METHOD::HIDDEN_MARK);
  RegisterMethod(table, "Stop", "%s stops", this, &CHARACTER::OnStop);
  RegisterMethod(table, "Stop Talking", "%s stops talking", this, &CHARACTER::OnStopTalking);
  RegisterMethod(table, "TemporaryStop", "%s stops", this, &CHARACTER::OnTemporaryStopMethod, {},
                 OBJECT_METHOD::HIDDEN_MARK);
  RegisterMethod(table, "Start", "%s starts", this, &CHARACTER::OnStartMethod, {}, OBJECT_METHOD::HIDDEN_MARK);
  return RegisterMethods();
}

bool CHARACTER::LoadHeadFileOnly()
{
  // A ready model still takes its face from the head file "Head" names.
  PROPERTY* head = GetProperties().Find(HEAD);
  const std::string value = head ? head->GetValue().AsText() : std::string();
  if (value.empty())
    return true;
  const std::string fileName = ContainsNoCase(value, HEAD_FILE_SUFFIX) ? value : value + HEAD_FILE_SUFFIX;
  CHARACTER_HEAD read;
  if (fileName.size() > CHARACTER_NAME_LIMIT || !LoadCharacterHead(read, fileName.c_str(), GetCharacterSource()))
  {
    APP_FRAME::ReportError("Failed to parse %s file", fileName.c_str());
    return false;
  }
  m_HeadObjectName = read.m_HeadObject;
  m_BlinkName = read.m_Blink;
  for (int i = 0; i < CHARACTER_VISEME_COUNT; ++i)
    m_VisemeNames[i] = read.m_Visemes[i];
  return true;
}

bool CHARACTER::LoadModelFromParts()
{
  PROPERTY_MANAGER& properties = GetProperties();
  PROPERTY* head = properties.Find(HEAD);
  PROPERTY* torso = properties.Find(TORSO_OBJECT);
  PROPERTY* legs = properties.Find(LEGS_OBJECT);
  if (!head || !torso || !legs)
  {
    ReportMissingProperty();
    return false;
  }
  // Written back before the properties are watched: no rebuild follows.
  TrimPartSuffix(head, HEAD_FILE_SUFFIX);
  TrimPartSuffix(torso, TORSO_FILE_SUFFIX);
  TrimPartSuffix(legs, LEGS_FILE_SUFFIX);
  if (m_Head != head)
  {
    m_Head = head;
    head->AddCallback(this);
  }
  if (m_TorsoObject != torso)
  {
    m_TorsoObject = torso;
    torso->AddCallback(this);
  }
  if (m_LegsObject != legs)
  {
    m_LegsObject = legs;
    legs->AddCallback(this);
  }
  if (!LoadHead())
  {
    APP_FRAME::ReportError("Failed to build character object");
    return false;
  }
  return true;
}

bool CHARACTER::CreateWeapon()
{
  DATASET* dataset = GetApplicationDataset();
  PALETTE_ENTRY* entry = dataset ? dataset->FindPaletteEntry(WEAPON_ENTRY) : nullptr;
  if (!entry)
  {
    APP_FRAME::ReportError("Failed to get character's weapon index from dataset");
    return false;
  }
  // Initialising again arms the character anew.
  if (GAME_ENTITY* old = m_Weapon)
  {
    m_Weapon = nullptr;
    old->Release();
  }
  PICKUP* weapon = new (std::nothrow) PICKUP(m_Game);
  if (!weapon)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return true;
  }
  const int number = ++g_WeaponCount;
  char name[64];
  std::snprintf(name, sizeof name, "Character Ray Gun %d", number);
  // Made as a game file's block makes a pickup: the entry's prototype with
  // the default name over it. The entry's file name comes from the dataset.
  const std::string body = std::string("<ATTR: DATAFILE >") + entry->GetFileName() +
                           "</ATTR><OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Name</ATTR><ATTR: VTYPE "
                           ">VTYPE_STRING</ATTR><ATTR: VALUE >" +
                           name + "</ATTR></OBJECT></OBJECT>";
  if (!weapon->Load(body.c_str()))
  {
    weapon->Release();
    APP_FRAME::ReportError("Failed to initialise character's weapon");
    return false;
  }
  // The weapon is the character's own, not the game's, and names no holder:
  // held in the hand it fires along its muzzle, needs no ammunition, and
  // can be put in the world when it is drawn (a held pickup cannot).
  m_Weapon = weapon;
  return true;
}

bool CHARACTER::ReplaceHeadControl()
{
  EMPTY_NODE* root = m_Roots[CHARACTER_ROOT_UPPER];
  if (!m_Model || !root)
    return false;
  auto control = std::make_unique<HEADCONTROL_NODE>(m_Model.get());
  if (!control->GetHead())
    return false;
  DeleteKeptNode(m_HeadControl);
  control->SetAutoDelete(false);
  control->Start(0.0f);
  m_HeadControl = control.release();
  // A head that is not driven keeps the node out of the graph.
  if (!m_UseHeadController || m_UseHeadController->GetValue().AsBool())
    root->AddChild(m_HeadControl);
  return true;
}

bool CHARACTER::ReplaceUpperBodyAdjust()
{
  EMPTY_NODE* root = m_Roots[CHARACTER_ROOT_UPPER];
  if (!m_Model || !root)
    return false;
  // Its chain is made of the body's bones: a new body needs a new node.
  const bool active = m_UpperBodyAdjust && m_UpperBodyAdjust->IsActive();
  DeleteKeptNode(m_UpperBodyAdjust);
  auto upper = std::make_unique<UPPERBODYADJUST_NODE>(m_Model.get());
  upper->SetAutoDelete(false);
  upper->Start(0.0f);
  upper->SetActive(active);
  m_UpperBodyAdjust = upper.release();
  root->AddChild(m_UpperBodyAdjust);
  return true;
}

bool CHARACTER::InitialiseAnimation()
{
  // A half-built character has nothing to animate.
  if (!m_Model || !m_Roots[0])
    return false;
  // The behaviours' and activities' nodes hold the blend map and clips about
  // to be replaced: they go first, so that a load failing below leaves none
  // pointing at freed ones (activities first: they hand back to behaviours).
  DestroyActivities();
  DestroyBehaviours();
  if (!LoadBlendMap())
  {
    APP_FRAME::ReportError("Failed to load character blendmap");
    return false;
  }
  if (!CreateVisemes())
  {
    APP_FRAME::ReportError("Failed to load character visemes");
    return false;
  }
  if (!LoadIdleAnimation())
  {
    APP_FRAME::ReportError("Failed to initialise character's idle animation");
    return false;
  }
  if (!LoadRecoilAnimation())
  {
    APP_FRAME::ReportError("Failed to initialise character's Recoil animation");
    return false;
  }
  if (!LoadWalkAnimation())
  {
    APP_FRAME::ReportError("Failed to initialise character's locomotion animation");
    return false;
  }
  if (!LoadTurnAnimations())
  {
    APP_FRAME::ReportError("Failed to initialise character's turning animations");
    return false;
  }
  if (!CreateBehaviours())
  {
    APP_FRAME::ReportError("Failed to initalise character Behaviours");
    return false;
  }
  if (!CreateActivities())
  {
    APP_FRAME::ReportError("Failed to initalise character Activities");
    return false;
  }
  PROPERTY* current = GetProperties().AddDefault(CURRENT_ACTIVITY, TYPED_VALUE("Idle"), PROPERTY::HIDDEN);
  if (!current)
  {
    ReportMissingProperty();
    return false;
  }
  current->ClearChoices();
  for (int number = 0; number < CHARACTER_ACTIVITY_COUNT; ++number)
    current->AddChoice(TYPED_VALUE(GetActivityName(number)));
  if (m_CurrentActivityProperty != current)
  {
    m_CurrentActivityProperty = current;
    current->AddCallback(this);
  }
  // The value the character was made with takes effect now; later values
  // arrive through the change callback. A name that is no activity (or one
  // not made) leaves the current activity as it is.
  SwitchActivity();
  return true;
}

// ---- behaviours and activities ----

namespace
{
bool IsWeaponBehaviour(int type)
{
  return type == CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN || type == CHARACTER_BEHAVIOUR_TYPE_SHOOTING;
}

bool IsWeaponActivity(int number)
{
  return number == CHARACTER_ACTIVITY_NUMBER_SEEK_AND_DESTROY || number == CHARACTER_ACTIVITY_NUMBER_TURN_AND_SHOOT;
}
} // namespace

bool CHARACTER::CreateBehaviours()
{
  DestroyBehaviours();
  const bool weaponsDisabled = m_Game && m_Game->AreWeaponsDisabled();
  for (int type = 0; type < CHARACTER_BEHAVIOUR_COUNT; ++type)
  {
    if (weaponsDisabled && IsWeaponBehaviour(type))
      continue;
    std::unique_ptr<CHARACTER_BEHAVIOUR> behaviour = CreateCharacterBehaviour(this, type);
    // A type without a behaviour yet is skipped (the factory said so).
    if (!behaviour)
      continue;
    if (!behaviour->Initialise())
    {
      APP_FRAME::ReportError("Unable to initialise character behaviours %s\n", GetBehaviourTypeName(type));
      return false;
    }
    m_Behaviours[type] = behaviour.release();
  }
  return true;
}

bool CHARACTER::CreateActivities()
{
  DestroyActivities();
  const bool weaponsDisabled = m_Game && m_Game->AreWeaponsDisabled();
  for (int number = 0; number < CHARACTER_ACTIVITY_COUNT; ++number)
  {
    if (weaponsDisabled && IsWeaponActivity(number))
      continue;
    std::unique_ptr<CHARACTER_ACTIVITY> activity = CreateCharacterActivity(this, number);
    if (!activity)
      continue;
    if (!activity->Initialise())
    {
      APP_FRAME::ReportError("Unable to initialise character activities %s\n", GetActivityName(number));
      return false;
    }
    m_Activities[number] = activity.release();
  }
  CHARACTER_ACTIVITY* current = GetActivity(m_CurrentActivity);
  return current ? current->Start() : true;
}

void CHARACTER::DestroyBehaviours()
{
  for (CHARACTER_BEHAVIOUR*& behaviour : m_Behaviours)
  {
    std::unique_ptr<CHARACTER_BEHAVIOUR> doomed(behaviour);
    behaviour = nullptr;
  }
}

void CHARACTER::DestroyActivities()
{
  for (CHARACTER_ACTIVITY*& activity : m_Activities)
  {
    std::unique_ptr<CHARACTER_ACTIVITY> doomed(activity);
    activity = nullptr;
  }
}

void CHARACTER::UpdateBehaviours(float seconds)
{
  for (CHARACTER_BEHAVIOUR* behaviour : m_Behaviours)
    if (behaviour)
      behaviour->Update(seconds);
}

void CHARACTER::UpdateActivities(float seconds)
{
  CHARACTER_ACTIVITY* current = GetActivity(m_CurrentActivity);
  if (current && current->IsFinished())
  {
    if (current->ReturnsToPrevious())
      SetCurrentActivity(m_PreviousActivity);
    else
      StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, nullptr);
  }
  if (CHARACTER_ACTIVITY* now = GetActivity(m_CurrentActivity))
    now->Update(seconds);
}

bool CHARACTER::SwitchActivity()
{
  const char* text = m_CurrentActivityProperty ? m_CurrentActivityProperty->GetValue().GetText() : nullptr;
  const int number = GetActivityIndex(text);
  CHARACTER_ACTIVITY* next = GetActivity(number);
  if (!next)
    return false;
  CHARACTER_ACTIVITY* current = GetActivity(m_CurrentActivity);
  if (current && current->IsRunning() && !current->Stop())
  {
    APP_FRAME::ReportError("Unable to stop activity %s\n", GetActivityName(m_CurrentActivity));
    return false;
  }
  // An interrupting activity is never the one to go back to.
  if (!current || !current->ReturnsToPrevious())
    m_PreviousActivity = m_CurrentActivity;
  m_CurrentActivity = number;
  if (!next->Start())
  {
    APP_FRAME::ReportError("Unable to start activity %s\n", GetActivityName(number));
    return false;
  }
  return true;
}

bool CHARACTER::SetCurrentActivity(int number)
{
  if (!GetActivity(number) || !m_CurrentActivityProperty)
    return false;
  const char* name = GetActivityName(number);
  const char* held = m_CurrentActivityProperty->GetValue().GetText();
  // The same name again causes no change callback: switch (and restart) here.
  if (held && std::strcmp(held, name) == 0)
    return SwitchActivity() && m_CurrentActivity == number;
  m_CurrentActivityProperty->SetValue(TYPED_VALUE(name));
  return m_CurrentActivity == number;
}

bool CHARACTER::StartActivity(int number, PROPERTY* target)
{
  CHARACTER_ACTIVITY* activity = GetActivity(number);
  if (!activity)
    return false;
  activity->SetTarget(target);
  return SetCurrentActivity(number);
}

// ---- rule methods ----

int CHARACTER::OnTurnTo(PROPERTY* entityName)
{
  const char* name = entityName ? entityName->GetValue().GetText() : nullptr;
  if (!name || !name[0] || !m_Game)
    return 0;
  return TurnToFace(AsEntity(m_Game->FindWorldObject(name))) ? 1 : 0;
}

int CHARACTER::OnStop()
{
  return StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, GetNameProperty()) ? 1 : 0;
}

// ---- property callbacks ----

int CHARACTER::OnPropertyChangeCallback(PROPERTY* property)
{
  const int result = MOVABLE_OBJECT::OnPropertyChangeCallback(property);
  if (!property)
    return result;
  if (property == m_Head || property == m_TorsoObject || property == m_LegsObject)
  {
    // A new body: the head control follows the new head, the leg
    // adjustment the new legs, then everything that animates the body is
    // made again.
    if (LoadHead())
    {
      // Every node bound to bones of the old body follows the new one,
      // whatever else fails: the leg adjustment is kept across animation
      // rebuilds, so it is bound again; the others are made again.
      if (m_LowerBodyAdjust)
      {
        m_LowerBodyAdjust->BindLegs(m_Model.get());
        // Starting again finds "Upperbody" in the new body.
        m_LowerBodyAdjust->Start(0.0f);
      }
      const bool headControlled = ReplaceHeadControl();
      if (m_UpperBodyAdjust)
        ReplaceUpperBodyAdjust();
      if (!headControlled)
        APP_FRAME::ReportError("%s", HEAD_CONTROL_FAILED);
      else
        InitialiseAnimation();
    }
  }
  else if (property == m_CurrentActivityProperty)
    SwitchActivity();
  else if (property == m_UseHeadController)
    ApplyHeadControllerSwitch();
  else if (property == m_Shot || IsNamed(property, "Shot"))
    StartRecoil();
  else if (IsNamed(property, "Walk Warping"))
  {
    if (m_WalkNode)
      m_WalkNode->SetWarp(property->GetValue().AsBool());
  }
  else if (IsNamed(property, "Walk Style") || IsNamed(property, "Alternative Walk Animation"))
    LoadWalkAnimation();
  else if (IsNamed(property, "Idle Animation"))
    LoadIdleAnimation();
  else if (IsNamed(property, "Max Speed"))
  {
    if (VEHICLE_CONTROLLER* vehicle = GetVehicleController())
    {
      const float speed = FiniteFloatOf(property, vehicle->GetMaxSpeed());
      vehicle->SetSpeed(speed);
      vehicle->SetSlowingDistance(2.0f * speed + STEERING_DISTANCE_BASE);
    }
  }
  return result;
}

void CHARACTER::ApplyHeadControllerSwitch()
{
  if (!m_HeadControl || !m_UseHeadController)
    return;
  EMPTY_NODE* root = m_Roots[CHARACTER_ROOT_UPPER];
  if (m_UseHeadController->GetValue().AsBool())
  {
    if (root && m_HeadControl->GetParent() != root)
    {
      m_HeadControl->DetachFromParent();
      root->AddChild(m_HeadControl);
    }
  }
  else
    m_HeadControl->DetachFromParent();
}

void CHARACTER::StartRecoil()
{
  // Being shot again while recoiling, or within the lock after a recoil,
  // changes nothing; the event going back to false neither.
  if (!m_Shot || !m_Shot->GetValue().AsBool())
    return;
  if (m_RecoilPlaying || !(m_RecoilTimer < 0.0f))
    return;
  EMPTY_NODE* root = m_Roots[CHARACTER_ROOT_WALK];
  if (!m_RecoilNode || !root)
    return;
  OnTemporaryStop();
  m_RecoilNode->DetachFromParent();
  root->AddChild(m_RecoilNode);
  m_RecoilNode->Start(0.0f);
  m_RecoilPlaying = 1;
  m_RecoilTimer = RECOIL_LOCK_SECONDS;
}

int CHARACTER::OnPropertyReserved(void* argument)
{
  return FillPartChoices(static_cast<PROPERTY*>(argument));
}

int CHARACTER::OnPropertyDestroyCallback(PROPERTY* property)
{
  // A link to a property that is going is dropped.
  for (PROPERTY** link : {&m_Head, &m_TorsoObject, &m_LegsObject, &m_CurrentActivityProperty, &m_IdleAnimation,
                          &m_UnscaledHeight, &m_UnscaledRadius, &m_UseHeadController, &m_RecoilAnimation,
                          &m_WalkStyle, &m_AlternativeWalk, &m_WalkWarping, &m_WalkBlend, &m_MaxSpeed, &m_Spoken,
                          &m_Heard, &m_UseBlendMap})
    if (*link == property)
      *link = nullptr;
  return MOVABLE_OBJECT::OnPropertyDestroyCallback(property);
}

// ---- update ----

bool CHARACTER::Update(float seconds)
{
  if (!IsInWorld())
    return GAME_ENTITY::Update(seconds);
  if (!GAME_ENTITY::Update(seconds))
    return false;
  UpdateActivities(seconds);
  UpdateLocomotion(seconds);
  if (m_UseHeadController && m_UseHeadController->GetValue().AsBool())
    UpdateHeadLook(seconds);

  m_RecoilTimer -= seconds;
  if (m_RecoilPlaying && (!m_RecoilNode || m_RecoilNode->IsFinished() || !m_RecoilNode->GetParent()))
  {
    OnStart();
    m_RecoilPlaying = 0;
  }

  if (m_Model)
  {
    POSE* pose = m_Model->m_Pose;
    for (EMPTY_NODE* root : m_Roots)
      if (root)
        root->Update(seconds, pose);
    POSE::ApplyToNodes(pose);
  }
  UpdateBehaviours(seconds);
  return true;
}

// ---- destruction ----

void CHARACTER::Destroy()
{
  if (m_IdleAnimation)
    m_IdleAnimation->RemoveCallback(this);
  if (m_Shot)
    m_Shot->RemoveCallback(this);
  DestroyActivities();
  DestroyBehaviours();
  m_HeadObjectName.clear();
  for (std::string& name : m_VisemeNames)
    name.clear();
  if (GAME_ENTITY* weapon = m_Weapon)
  {
    m_Weapon = nullptr;
    m_Inventory.Remove(weapon);
    weapon->Release();
  }
  // Whatever else is carried is let go with the character.
  m_Inventory.Clear();
  if (IsInWorld())
    RemoveFromWorld();
  // Controllers may hold parts of the model: they go before it.
  ReleaseControllers();
  ReleaseGraph();
  GAME_ENTITY::Destroy();
}

void CHARACTER::ReleaseGraph()
{
  ReleaseTurnAnimations();
  ReleaseAnimClip(m_WalkClip);
  m_WalkClip = nullptr;
  ReleaseAnimClip(m_IdleClip);
  m_IdleClip = nullptr;
  ReleaseAnimClip(m_RecoilClip);
  m_RecoilClip = nullptr;
  ReleaseBlink();

  // The nodes the character keeps. One the graph owns (auto-delete under a
  // parent) goes with its root; every other one goes here.
  std::vector<ANIM_NODE*> orphans;
  std::vector<ANIM_NODE*> held;
  const auto sort = [&](ANIM_NODE* node) {
    if (!node)
      return;
    if (!node->IsAutoDelete())
      held.push_back(node);
    else if (!node->GetParent())
      orphans.push_back(node);
  };
  sort(m_WalkNode);
  sort(m_WalkTimeWarp);
  sort(m_IdleNode);
  sort(m_RecoilNode);
  sort(m_LowerBodyAdjust);
  sort(m_UpperBodyAdjust);
  sort(m_HeadControl);
  sort(m_VisemeNode);
  m_WalkNode = nullptr;
  m_WalkTimeWarp = nullptr;
  m_IdleNode = nullptr;
  m_RecoilNode = nullptr;
  m_LowerBodyAdjust = nullptr;
  m_UpperBodyAdjust = nullptr;
  m_HeadControl = nullptr;
  m_VisemeNode = nullptr;
  // Held nodes leave the graph first, so no deletion below reaches them.
  for (ANIM_NODE* node : held)
  {
    node->SetHold(false);
    node->DetachFromParent();
  }
  for (ANIM_NODE* node : orphans)
    delete node;
  for (ANIM_NODE* node : held)
    delete node;

  for (EMPTY_NODE*& root : m_Roots)
  {
    if (!root)
      continue;
    root->ClearListeners();
    root->DeleteChildren();
    delete root;
    root = nullptr;
  }
  m_BlendMap.reset();
  m_HeadBone = nullptr;
  m_Model.reset();
}

// ---- the transform answers ----

void CHARACTER::SetOrientation(const MATRIX& rotation)
{
  SetModelOrientation(m_Model.get(), rotation);
}

MATRIX CHARACTER::GetTransform() const
{
  return GetModelTransform(m_Model.get());
}

VECTOR3 CHARACTER::GetSize() const
{
  return GetModelSize(m_Model.get());
}

bool CHARACTER::GetHalfExtents(VECTOR3& out) const
{
  // The unscaled collision box at the character's scale.
  if (m_UnscaledHeight && m_UnscaledRadius)
  {
    const float scale = FiniteFloatOf(m_ActualScale, 1.0f);
    const float radius = FiniteFloatOf(m_UnscaledRadius, 0.0f) * scale;
    const float height = FiniteFloatOf(m_UnscaledHeight, 0.0f) * scale;
    if (radius > 0.0f && height > 0.0f)
    {
      out = VECTOR3(radius, height * 0.5f, radius);
      return true;
    }
  }
  return GAME_ENTITY::GetHalfExtents(out);
}

void CHARACTER::SetForwardAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 2, axis);
}

void CHARACTER::SetRightAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 0, axis);
}

void CHARACTER::SetUpAxis(const VECTOR3& axis)
{
  SetModelAxis(m_Model.get(), 1, axis);
}

void CHARACTER::SetSceneNode(SCENE_NODE* node)
{
  ReplaceModel(m_Model, node);
}

float CHARACTER::GetAvoidanceRadius() const
{
  const PROPERTY* radius = m_UnscaledRadius ? m_UnscaledRadius : GetProperties().Find("Unscaled Radius");
  if (!radius || radius->GetValue().GetKind() != VTYPE_STRING)
    return FiniteFloatOf(radius, 0.0f) * FiniteFloatOf(m_ActualScale, 1.0f);
  const char* text = radius->GetValue().GetText();
  if (!m_HasRadiusText || m_RadiusText != text)
  {
    m_RadiusText = text;
    m_RadiusFromText = FiniteFloatOf(radius, 0.0f);
    m_HasRadiusText = true;
  }
  return m_RadiusFromText * FiniteFloatOf(m_ActualScale, 1.0f);
}

void CHARACTER::SetPosition(const VECTOR3& position)
{
  const VECTOR3 at = UsablePosition(position);
  if (m_Model)
    m_Model->SetPosition(at);
  WritePositionProperties(at);
}

void CHARACTER::GetPosition(VECTOR3& out) const
{
  if (!GetModelPosition(m_Model.get(), out))
    GAME_ENTITY::GetPosition(out);
}

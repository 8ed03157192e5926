// CHARACTER_BEHAVIOUR_GRASPING: picking up, holding and putting down an
// object with one hand.
#include "characters/grasping_behaviour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_fades.h"
#include "characters/anim_mix_nodes.h"
#include "characters/body_adjust_nodes.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_rule_method.h"
#include "characters/clip_editing.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/reach_composite_nodes.h"
#include "core/file_reader.h"
#include "core/matrix.h"
#include "core/object_directory.h"
#include "core/path_utils.h"
#include "core/property_manager.h"
#include "core/quaternion.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* ATTAINING_GRASP = "AttainingGrasp";
constexpr const char* FAILURE_FORMAT = "CHARACTER_BEHAVIOUR_GRASPING::Initialise() failed on character %s\nReason: %s";

// The bones of each side: hand, arm root, forearm; and why each may be missing.
constexpr const char* SIDE_BONES[2][3] = {{"LHand", "LBicep", "LForearm"}, {"RHand", "RBicep", "RForearm"}};
constexpr const char* MISSING_BONE_REASONS[2][3] = {
    {"Character does not appear to have a left hand", "Character does not appear to have a left arm root",
     "Character does not appear to have a left forearm"},
    {"Character does not appear to have a right hand", "Character does not appear to have a right arm root",
     "Character does not appear to have a right forearm"}};

// The text of an object's property; empty when it has none.
bool ReadText(GAME_OBJECT* object, const char* name, std::string* out)
{
  const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
  if (!property)
    return false;
  *out = property->GetValue().AsText();
  return true;
}

// The stored orientation as a rotation; a zero or broken quaternion stands
// for no rotation.
MATRIX StoredRotation(const QUATERNION& stored)
{
  QUATERNION q = stored;
  const float length = q.Length();
  if (!std::isfinite(length) || length < 1e-6f)
    return MATRIX();
  q.Normalise();
  return q.ToMatrix();
}

// Whether the game still lists the object (compared by address only: a
// deleted object leaves the lists before it is freed).
bool IsListedInGame(GAME* game, const GAME_OBJECT* object)
{
  if (!game || !object)
    return false;
  for (int kind = 0; kind < GAME_KIND_COUNT; ++kind)
    if (POINTER_ARRAY<GAME_OBJECT>* list = game->GetKindList(kind))
      if (list->Contains(object))
        return true;
  return false;
}

bool IsFiniteMatrix(const MATRIX& m)
{
  for (const auto& row : m.m)
    for (float value : row)
      if (!std::isfinite(value))
        return false;
  return true;
}

// A cycle node frozen on one moment of its clip.
class HELD_CYCLE_NODE : public CYCLE_NODE
{
public:
  using CYCLE_NODE::CYCLE_NODE;
  void HoldAt(float t)
  {
    m_StartTime = t;
    m_EndTime = t;
    m_Length = 0.0f;
  }
};
} // namespace

CHARACTER_BEHAVIOUR_GRASPING::CHARACTER_BEHAVIOUR_GRASPING(CHARACTER* owner)
    : CHARACTER_BEHAVIOUR(owner, CHARACTER_BEHAVIOUR_TYPE_GRASPING)
{
}

CHARACTER_BEHAVIOUR_GRASPING::~CHARACTER_BEHAVIOUR_GRASPING()
{
  if (m_Attaining)
    m_Attaining->RemoveCallback(this);
  // The idle node goes with the behaviour rather than fading in a graph it
  // no longer watches.
  DeleteIdle(false);
  // Gone while holding (the character deleted, or its behaviours made again
  // for a new body): the object goes back into the world where it is and
  // the walk style comes back, so that a remade behaviour takes it afresh.
  // The target reference still bound to it is what says it is alive: a
  // deleted object unbinds it before it is freed.
  if (m_TakenEntity && m_TargetReference.GetObject() == m_TakenEntity && m_TakenEntity->GetWorldEntry())
    ReleaseHeld(true);
  else
    ForgetTaken();
  RestoreWalkStyle();
  DropReachAndPose();
  m_Reach.reset();
  m_PoseNode.reset();
  if (m_IdleClip)
    CHARACTER::ReleaseAnimClip(m_IdleClip);
  m_IdleClip = nullptr;
}

bool CHARACTER_BEHAVIOUR_GRASPING::ReportFailure(const char* reason) const
{
  const char* name = m_Owner ? m_Owner->GetName() : nullptr;
  APP_FRAME::ReportError(FAILURE_FORMAT, name ? name : "", reason);
  return false;
}

bool CHARACTER_BEHAVIOUR_GRASPING::Initialise()
{
  if (!CHARACTER_BEHAVIOUR::Initialise())
    return ReportFailure("CHARACTER_BEHAVIOUR::Initialise()");
  PROPERTY* attaining = m_Owner->GetProperties().AddDefault(ATTAINING_GRASP, TYPED_VALUE(true), PROPERTY::HIDDEN);
  if (!attaining)
    return ReportFailure("Unable to add property to character");
  if (attaining != m_Attaining)
  {
    // Watched only for its going away.
    if (m_Attaining)
      m_Attaining->RemoveCallback(this);
    m_Attaining = attaining;
    attaining->AddCallback(this);
  }
  PROPERTY entityName("Grasp Entity Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterCharacterMethod(m_Owner, m_Type, "Grasp", "%s grasps %s", &CHARACTER_BEHAVIOUR_GRASPING::OnGrasp,
                          {&entityName});
  RegisterCharacterMethod(m_Owner, m_Type, "Release", "%s releases", &CHARACTER_BEHAVIOUR_GRASPING::OnRelease);
  RegisterCharacterMethod(m_Owner, m_Type, "Release And Return", "%s releases and returns",
                          &CHARACTER_BEHAVIOUR_GRASPING::OnReleaseAndReturn);
  if (GetActiveValue() != 0)
    Start();
  return true;
}

int CHARACTER_BEHAVIOUR_GRASPING::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property && property == m_Attaining)
    m_Attaining = nullptr;
  return CHARACTER_BEHAVIOUR::OnPropertyDestroyCallback(property);
}

bool CHARACTER_BEHAVIOUR_GRASPING::IsAttaining() const
{
  return m_Attaining && m_Attaining->GetValue().AsBool();
}

void CHARACTER_BEHAVIOUR_GRASPING::SetAttaining(bool attaining)
{
  if (m_Attaining)
    m_Attaining->SetValue(TYPED_VALUE(attaining));
}

int CHARACTER_BEHAVIOUR_GRASPING::OnGrasp(PROPERTY* name)
{
  return StartOnTargetName(name);
}

int CHARACTER_BEHAVIOUR_GRASPING::OnReleaseAndReturn()
{
  const bool wasActive = GetActiveValue() != 0;
  GAME_ENTITY* entity = AsEntity(m_Target);
  const int stopped = Stop() ? 1 : 0;
  if (wasActive && entity)
    entity->ReturnToStartPosition(true);
  return stopped;
}

// ---- start ----

bool CHARACTER_BEHAVIOUR_GRASPING::Start()
{
  GAME_ENTITY* entity = AsEntity(m_Target);
  // A character cannot pick itself up.
  if (!entity || !m_Owner || entity == m_Owner || !entity->GetWorldEntry())
    return false;
  // Whatever an earlier start took is given back first, so that nothing is
  // left out of the world when the target changed under a running grasp.
  if (m_TakenEntity || m_WalkStyleSaved)
    ReleaseHeld(m_TakenEntity != entity);
  CHARACTER_BEHAVIOUR::Start();

  TakeOutOfWorld(entity);
  ApplyWalkStyle(entity);

  std::string grasp;
  if (!ReadText(entity, "Grasp", &grasp))
  {
    Stop();
    return true;
  }
  if (!LoadAction(grasp.c_str()))
  {
    FailStart();
    APP_FRAME::ReportError("Unable to load grasp action %s", grasp.c_str());
    return false;
  }
  if (!TakeHandlessPose())
  {
    FailStart();
    APP_FRAME::ReportError("Unable to load grasp action pose %s", m_Action.m_Pose.c_str());
    return false;
  }
  SCENE_NODE* forearm = nullptr;
  if (!FindArmBones(forearm))
    return FailStart();

  SCENE_NODE* skeleton = m_Owner->GetModel();
  BuildReach(entity);

  // Within both arm bones and a crouch, the hand goes for the object.
  bool attaining = false;
  SCENE_NODE* model = entity->GetModel();
  if (model && m_ArmRootBone)
  {
    RefreshWorldTransformFromRoot(m_ArmRootBone, nullptr);
    // Bone lengths and the crouch are in the skeleton's units; a character
    // scaled in the world reaches as far as its scaled arm.
    const float scale = m_ArmRootBone->m_WorldMatrix.GetRow(0).Length();
    const float reach = (UsableBoneLength(m_ArmRootBone) + UsableBoneLength(forearm) + REACH_ALLOWANCE) *
                        (std::isfinite(scale) && scale > 0.0f ? scale : 1.0f);
    const VECTOR3 shoulder = m_ArmRootBone->m_WorldMatrix.GetTranslation();
    const VECTOR3 offset = entity->GetPosition() - shoulder;
    const float distanceSquared = DotProduct(offset, offset);
    attaining = std::isfinite(distanceSquared) && distanceSquared < reach * reach;
  }
  SetAttaining(attaining);
  if (attaining)
    RampLowerBody(0.0f, -CROUCH_DEPTH);

  m_PoseNode = std::make_unique<CLIP_NODE>(skeleton);
  m_PoseNode->Bind(m_HandlessPose.get(), skeleton);
  m_PoseNode->SetHold(true);
  m_PoseNode->SetAutoDelete(false);
  m_PoseNode->SetOwnsChildren(false);

  StartIdle(entity);
  SetIdlingGestures(false);
  return true;
}

void CHARACTER_BEHAVIOUR_GRASPING::TakeOutOfWorld(GAME_ENTITY* entity)
{
  WORLD_ENTRY* entry = entity ? entity->GetWorldEntry() : nullptr;
  if (!entry)
    return;
  m_TakenEntity = entity;
  m_TakenWorld = entity->GetScene();
  m_WasInGrid = entry->m_Link != nullptr;
  m_TakenGrid = entry->m_Link && entry->m_Link->m_Grid ? entry->m_Link->m_Grid
                                                       : (m_TakenWorld ? &m_TakenWorld->m_EntryGrid : nullptr);
  entry->DeleteLink();
  // An entry that let sweeps through before keeps doing so afterwards.
  m_SetNoSweeps = (entry->m_Flags & WORLD_ENTRY_NO_SWEEPS) == 0;
  entry->m_Flags |= WORLD_ENTRY_NO_SWEEPS;
}

void CHARACTER_BEHAVIOUR_GRASPING::PutBackIntoWorld()
{
  GAME_ENTITY* entity = m_TakenEntity;
  m_TakenEntity = nullptr;
  WORLD* world = m_TakenWorld;
  m_TakenWorld = nullptr;
  OCTREE* grid = m_TakenGrid;
  m_TakenGrid = nullptr;
  // An entry of another world (the old one went with its entries) is left alone.
  WORLD_ENTRY* entry = entity ? entity->GetWorldEntry() : nullptr;
  if (!entry || !world || entity->GetScene() != world)
    return;
  if (m_SetNoSweeps)
    entry->m_Flags &= ~WORLD_ENTRY_NO_SWEEPS;
  if (m_WasInGrid && grid && !entry->m_Link)
    entry->Insert(grid);
}

void CHARACTER_BEHAVIOUR_GRASPING::ApplyWalkStyle(GAME_ENTITY* entity)
{
  std::string walk;
  PROPERTY* style = m_Owner ? m_Owner->GetProperties().Find(CHARACTER_WALK_STYLE) : nullptr;
  // An empty "Walk" names no walk style: the character's own stays.
  if (!style || !ReadText(entity, "Walk", &walk) || walk.empty())
    return;
  m_SavedWalkStyle = style->GetValue().AsText();
  m_WalkStyleSaved = true;
  style->SetValue(TYPED_VALUE(walk));
}

void CHARACTER_BEHAVIOUR_GRASPING::RestoreWalkStyle()
{
  if (!m_WalkStyleSaved)
    return;
  m_WalkStyleSaved = false;
  const std::string saved = std::move(m_SavedWalkStyle);
  m_SavedWalkStyle.clear();
  if (PROPERTY* style = m_Owner ? m_Owner->GetProperties().Find(CHARACTER_WALK_STYLE) : nullptr)
    style->SetValue(TYPED_VALUE(saved));
}

bool CHARACTER_BEHAVIOUR_GRASPING::FailStart()
{
  DropReachAndPose();
  m_Reach.reset();
  m_PoseNode.reset();
  PutBackIntoWorld();
  RestoreWalkStyle();
  CHARACTER_BEHAVIOUR::Stop();
  return false;
}

bool CHARACTER_BEHAVIOUR_GRASPING::LoadAction(const char* name)
{
  if (!USER_DATA::IsSafeGameFileName(name))
    return false;
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
  if (!source)
    return false;
  // A failed load leaves the fields as they were: a fresh action each time.
  ACTION_DATA loaded;
  bool ok = loaded.LoadFromSource(source, name);
  if (!ok && !GetFileExtension(name))
  {
    const std::string withExtension = std::string(name) + "." + ACTION_FILE_EXTENSION;
    ok = loaded.LoadFromSource(source, withExtension.c_str());
  }
  if (!ok)
    return false;
  m_Action.m_Name = loaded.m_Name;
  m_Action.m_Description = loaded.m_Description;
  m_Action.m_Pose = loaded.m_Pose;
  m_Action.m_Prop = loaded.m_Prop;
  m_Action.m_LeftHanded = loaded.m_LeftHanded;
  m_Action.m_FileName = loaded.m_FileName;
  m_Action.m_Matrix = loaded.m_Matrix;
  return true;
}

bool CHARACTER_BEHAVIOUR_GRASPING::TakeHandlessPose()
{
  // The pose node plays the copy being replaced: it goes first.
  DropReachAndPose();
  m_PoseNode.reset();
  m_HandlessPose.reset();
  const char* pose = m_Action.m_Pose.c_str();
  if (!USER_DATA::IsSafeGameFileName(pose))
    return false;
  ANIM_CLIP* clip = CHARACTER::AcquireAnimClip(pose);
  if (!clip)
    return false;
  // The cached clip is shared with every other player of it (a rule's
  // "Play Animation" among them): only this behaviour's copy loses the hand.
  m_HandlessPose = MakeClipWithoutTrack(clip, SIDE_BONES[m_Action.m_LeftHanded ? 0 : 1][0]);
  CHARACTER::ReleaseAnimClip(clip);
  return m_HandlessPose != nullptr;
}

bool CHARACTER_BEHAVIOUR_GRASPING::FindArmBones(SCENE_NODE*& forearm)
{
  const int side = m_Action.m_LeftHanded ? 0 : 1;
  SCENE_NODE* skeleton = m_Owner ? m_Owner->GetModel() : nullptr;
  SCENE_NODE* found[3] = {};
  for (int i = 0; i < 3; ++i)
  {
    found[i] = skeleton ? FindNodeByName(skeleton, SIDE_BONES[side][i]) : nullptr;
    if (!found[i])
    {
      m_HandBone = m_ArmRootBone = nullptr;
      return ReportFailure(MISSING_BONE_REASONS[side][i]);
    }
  }
  m_HandBone = found[0];
  m_ArmRootBone = found[1];
  forearm = found[2];
  return true;
}

void CHARACTER_BEHAVIOUR_GRASPING::BuildReach(GAME_ENTITY* entity)
{
  DropReachAndPose();
  SCENE_NODE* skeleton = m_Owner->GetModel();
  const int side = m_Action.m_LeftHanded ? REACH_SIDE_LEFT : REACH_SIDE_RIGHT;
  m_Reach = std::make_unique<REACH_COMPOSITE_NODE>(skeleton, side);
  m_Reach->SetAutoDelete(false);
  m_Reach->SetOwnsChildren(false);
  m_Reach->BindArm(skeleton, side);
  m_Reach->SetTargetNode(entity ? entity->GetModel() : nullptr);
  // The grip is the offset the object carries to the hand.
  m_Reach->GetArm().SetOffsetMatrix(m_Action.m_Matrix);
  m_Reach->Start(0.0f);
}

void CHARACTER_BEHAVIOUR_GRASPING::StartIdle(GAME_ENTITY* entity)
{
  std::string idle;
  if (!ReadText(entity, "Idle", &idle))
    return;
  DeleteIdle(false);
  if (m_IdleClip)
    CHARACTER::ReleaseAnimClip(m_IdleClip);
  m_IdleClip = USER_DATA::IsSafeGameFileName(idle.c_str()) ? CHARACTER::AcquireAnimClip(idle.c_str()) : nullptr;
  SCENE_NODE* skeleton = m_Owner->GetModel();
  EMPTY_NODE* root = m_Owner->GetRoot(CHARACTER_ROOT_ACTIONS);
  if (!m_IdleClip || !skeleton || !root)
    return;
  auto node = std::make_unique<HELD_CYCLE_NODE>(m_IdleClip, m_Owner->GetBlendMap(), skeleton);
  std::string time;
  if (ReadText(entity, "Idle Time", &time))
  {
    char* end = nullptr;
    const float at = std::strtof(time.c_str(), &end);
    // Only a real moment of the clip freezes it.
    if (end != time.c_str() && std::isfinite(at) && at >= 0.0f)
      node->HoldAt(at);
  }
  node->SetAutoDelete(false);
  m_IdleNode = node.release();
  root->InsertChildAt(0, m_IdleNode);
}

void CHARACTER_BEHAVIOUR_GRASPING::SetIdlingGestures(bool allowed)
{
  if (!m_Owner || !FindCharacterActivity(m_Owner, CHARACTER_ACTIVITY_NUMBER_IDLE))
    return;
  if (PROPERTY* property = m_Owner->GetProperties().Find(CHARACTER_NO_IDLING_GESTURES))
    property->SetValue(TYPED_VALUE(!allowed));
}

void CHARACTER_BEHAVIOUR_GRASPING::RampLowerBody(float from, float to)
{
  LOWERBODYADJUST_NODE* lower = m_Owner ? m_Owner->GetLowerBodyAdjust() : nullptr;
  if (!lower)
    return;
  const float t = lower->GetTime();
  lower->SetUpperBodyHeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(t, t + CROUCH_SECONDS, from, to));
}

float CHARACTER_BEHAVIOUR_GRASPING::LowerBodyValue() const
{
  LOWERBODYADJUST_NODE* lower = m_Owner ? m_Owner->GetLowerBodyAdjust() : nullptr;
  const ANIM_CURVE* curve = lower ? lower->GetUpperBodyHeightCurve() : nullptr;
  return curve ? curve->Evaluate(lower->GetTime()) : 0.0f;
}

// ---- update ----

int CHARACTER_BEHAVIOUR_GRASPING::Update(float seconds)
{
  const int active = CHARACTER_BEHAVIOUR::Update(seconds);
  if (!active || !m_Owner)
    return active;
  // Active without a grasp under way (a start that failed, an object that
  // went away): nothing to lead or hold.
  if (!m_TakenEntity)
    return 1;
  LOWERBODYADJUST_NODE* lower = m_Owner->GetLowerBodyAdjust();
  EMPTY_NODE* root = m_Owner->GetRoot(CHARACTER_ROOT_UPPER);

  if (IsAttaining())
  {
    if (lower)
      lower->SetActive(true);
    // The pose goes in ahead of the reach, so that the reach has the last
    // word on the arm while it leads the hand.
    if (root && m_PoseNode && !m_PoseNode->GetParent())
    {
      m_PoseNode->Start(0.0f);
      root->AddChild(m_PoseNode.get());
    }
    if (root && m_Reach && !m_Reach->GetParent())
    {
      m_Reach->SetHold(true);
      root->AddChild(m_Reach.get());
    }
    if (!m_Reach)
      SetAttaining(false);
    else if (m_Reach->HasArrived())
    {
      SetAttaining(false);
      RampLowerBody(-CROUCH_DEPTH, 0.0f);
      m_Reach->DetachFromParent();
      HoldReachedPose();
    }
    else if (m_Reach->GetArm().GetStatus() != REACH_STATUS_SOLVED)
    {
      // Out of reach (or no way to reach at all): once crouched, or at once
      // while walking, the object is taken anyway.
      const bool crouched = !lower || std::fabs(LowerBodyValue() + CROUCH_DEPTH) < CURVE_TOLERANCE;
      if (m_Owner->IsWalking() || crouched)
      {
        SetAttaining(false);
        RampLowerBody(-CROUCH_DEPTH, 0.0f);
        m_Reach->DetachFromParent();
      }
    }
    return 1;
  }

  if (lower && std::fabs(LowerBodyValue()) < CURVE_TOLERANCE)
    lower->SetActive(false);
  AttachToHand(AsEntity(m_Target));
  return 1;
}

void CHARACTER_BEHAVIOUR_GRASPING::HoldReachedPose()
{
  SCENE_NODE* skeleton = m_Owner ? m_Owner->GetModel() : nullptr;
  EMPTY_NODE* root = m_Owner ? m_Owner->GetRoot(CHARACTER_ROOT_UPPER) : nullptr;
  if (!skeleton || !root)
    return;
  // The graph owns the hold: it goes with its fade.
  auto hold = std::make_unique<POSE_HOLD_NODE>(skeleton, skeleton->m_Pose);
  hold->SetHold(true);
  POSE_HOLD_NODE* placed = hold.release();
  root->AddChild(placed);
  if (!FadeAnimation(placed, FADE_SECONDS))
  {
    placed->DetachFromParent();
    delete placed;
  }
}

void CHARACTER_BEHAVIOUR_GRASPING::AttachToHand(GAME_ENTITY* entity)
{
  if (!entity || !m_HandBone || entity != m_TakenEntity)
    return;
  MATRIX grip = m_Action.m_Matrix;
  // A grip that cannot be inverted leaves the object sitting on the hand.
  if (!grip.InvertAffine())
    grip = MATRIX();
  for (int row = 0; row < 3; ++row)
  {
    VECTOR3 axis = grip.GetRow(row);
    const float length = axis.Length();
    if (std::isfinite(length) && length > 1e-6f)
      grip.SetRow(row, axis * (1.0f / length));
  }
  RefreshWorldTransformFromRoot(m_HandBone, nullptr);
  MATRIX world;
  MatrixMultiply(world, grip, m_HandBone->m_WorldMatrix);
  if (!IsFiniteMatrix(world))
    return;
  entity->GetPlacement().SetPosition(world.GetTranslation());
  entity->SetOrientation(world);
  SCENE_NODE* model = entity->GetModel();
  if (SCENE_NODE* first = model && model->GetChildCount() > 0 ? model->GetChild(0) : nullptr)
    RefreshWorldTransformFromRoot(first, nullptr);
}

// ---- stop ----

bool CHARACTER_BEHAVIOUR_GRASPING::Stop()
{
  if (!CHARACTER_BEHAVIOUR::Stop())
    return false;
  ReleaseHeld(true);
  return true;
}

void CHARACTER_BEHAVIOUR_GRASPING::ReleaseHeld(bool putDown)
{
  DropReachAndPose();
  if (LOWERBODYADJUST_NODE* lower = m_Owner ? m_Owner->GetLowerBodyAdjust() : nullptr)
    lower->SetActive(false);
  GAME_ENTITY* entity = m_TakenEntity;
  const bool sameWorld = entity && m_TakenWorld && entity->GetScene() == m_TakenWorld;
  PutBackIntoWorld();
  if (sameWorld && putDown)
  {
    entity->SetOrientation(StoredRotation(entity->GetOrientation()));
    entity->PlaceAt(entity->GetPosition());
  }
  RestoreWalkStyle();
  DeleteIdle(true);
  SetIdlingGestures(true);
}

void CHARACTER_BEHAVIOUR_GRASPING::DropReachAndPose()
{
  if (m_Reach)
    m_Reach->DetachFromParent();
  if (m_PoseNode)
    m_PoseNode->DetachFromParent();
}

void CHARACTER_BEHAVIOUR_GRASPING::DeleteIdle(bool fade)
{
  CYCLE_NODE* node = m_IdleNode;
  if (!node)
    return;
  if (fade && node->GetParent() && FadeAnimation(node, FADE_SECONDS))
  {
    // The graph has it until the fade is over; then it goes with its mix.
    node->SetAutoDelete(true);
    m_IdleNode = nullptr;
    return;
  }
  m_IdleNode = nullptr;
  node->SetHold(false);
  node->DetachFromParent();
  delete node;
}

void CHARACTER_BEHAVIOUR_GRASPING::ForgetTaken()
{
  m_TakenEntity = nullptr;
  m_TakenWorld = nullptr;
  m_TakenGrid = nullptr;
}

int CHARACTER_BEHAVIOUR_GRASPING::OnPropertyChangeCallback(PROPERTY* property)
{
  const int result = CHARACTER_BEHAVIOUR::OnPropertyChangeCallback(property);
  // A new target name that finds nothing drops the target before its
  // reference lets go of the held object, so no loss is reported: the
  // object, still alive and still bound here, goes back into the world now
  // rather than being held with nothing left to say when it is deleted.
  // A rename of the held object rewrites the name: it is still the same one.
  if (property && property == m_TargetProperty && m_TakenEntity && m_Target != m_TakenEntity &&
      !OBJECT_DIRECTORY::IsRenaming())
  {
    if (m_TargetReference.GetObject() == m_TakenEntity)
      ReleaseHeld(true);
    ForgetTaken();
    DropReachAndPose();
    m_Reach.reset();
    SetAttaining(false);
  }
  return result;
}

void CHARACTER_BEHAVIOUR_GRASPING::OnTargetLost(GAME_OBJECT* lost)
{
  if (lost && lost == m_TakenEntity)
  {
    // Another name was given while holding: the object is still one of the
    // game's and goes back into the world. Deleted: it has left the world
    // with its entry and nothing of it may be touched again.
    if (IsListedInGame(m_Owner ? m_Owner->GetGame() : nullptr, lost))
      ReleaseHeld(true);
    ForgetTaken();
    // The reach must not follow a model that may be gone.
    DropReachAndPose();
    m_Reach.reset();
    SetAttaining(false);
  }
  CHARACTER_BEHAVIOUR::OnTargetLost(lost);
}

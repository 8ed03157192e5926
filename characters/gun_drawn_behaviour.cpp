// CHARACTER_BEHAVIOUR_GUN_DRAWN: the gun drawn, held in the right hand and
// pointed at what the character shoots at or watches.
#include "characters/gun_drawn_behaviour.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_fades.h"
#include "characters/anim_mix_nodes.h"
#include "characters/body_adjust_nodes.h"
#include "characters/character.h"
#include "characters/character_rule_method.h"
#include "characters/clip_editing.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game_entity.h"
#include "game/palette_entry.h"
#include "objects/pickup.h"
#include "objects/weapon_controller.h"
#include "render/renderer.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* EMITTER_NODE = "Gun_Emitter";
constexpr const char* DRAW_ANIMATION = "Draw Gun Animation";
constexpr int RIGHT_SIDE = 1;
// The entry flag of a held object: sweeps pass through it.
constexpr int32_t HELD_ENTRY_FLAG = 0x2000;

// Where the hand goes: half the body's width out along the aim, pulled in
// and lowered the closer the target is.
constexpr float REACH_SHARE = 0.5f;
constexpr float CLOSE_PULL_BACK = 0.2f;
constexpr float CLOSE_SIDE_STEP = 0.1f;
constexpr float FAR_DROP = 0.15f;
constexpr float BASE_DROP = 0.1f;
constexpr float RECOIL_SCALE = -0.25f;
constexpr float RECOIL_RATE = 4.0f;

void RefreshNode(SCENE_NODE* node)
{
  RefreshWorldTransformFromRoot(node, g_Renderer);
}

// The file name with its extension replaced (added when it has none).
std::string WithExtension(const std::string& name, const char* extension)
{
  const char* old = GetFileExtension(name.c_str());
  const size_t stem = old && old > name.c_str() ? size_t(old - name.c_str()) - 1 : name.size();
  return name.substr(0, stem) + "." + extension;
}
} // namespace

CHARACTER_BEHAVIOUR_GUN_DRAWN::CHARACTER_BEHAVIOUR_GUN_DRAWN(CHARACTER* owner)
    : CHARACTER_BEHAVIOUR(owner, CHARACTER_BEHAVIOUR_TYPE_GUN_DRAWN),
      m_Reach(owner ? owner->GetModel() : nullptr, RIGHT_SIDE), m_PoseClipNode(owner ? owner->GetModel() : nullptr)
{
  // Both are kept by value and linked in and out of the graph by hand.
  m_Reach.SetAutoDelete(false);
  m_Reach.SetOwnsChildren(false);
  m_PoseClipNode.SetAutoDelete(false);
  m_PoseClipNode.SetOwnsChildren(false);
  m_PoseClipNode.SetHold(true);
  // A grip pose must not move the character about.
  m_PoseClipNode.SetApplyRootMotion(false);
  auto aim = std::make_unique<GROUP_NODE>();
  aim->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  aim->SetName("Gun Aim");
  m_AimNode = std::move(aim);
}

CHARACTER_BEHAVIOUR_GUN_DRAWN::~CHARACTER_BEHAVIOUR_GUN_DRAWN()
{
  if (m_Resistance)
    m_Resistance->RemoveCallback(this);
  if (m_Inaccuracy)
    m_Inaccuracy->RemoveCallback(this);
  // A drawn gun leaves the world with the behaviour that holds it.
  RemoveFromWorld();
  DetachNodes();
  m_Reach.SetTargetNode(nullptr);
  m_DrawNode.reset();
  if (m_DrawClip)
    CHARACTER::ReleaseAnimClip(m_DrawClip);
  if (m_SharedGripClip)
    CHARACTER::ReleaseAnimClip(m_SharedGripClip);
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::Fail(const char* reason)
{
  APP_FRAME::ReportError("CHARACTER_BEHAVIOUR_GUN_DRAWN::Initialise() failed on character %s\nReason: %s",
                         m_Owner ? m_Owner->GetName() : "", reason);
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::Initialise()
{
  if (!CHARACTER_BEHAVIOUR::Initialise())
  {
    Fail("CHARACTER_BEHAVIOUR::Initialise()");
    return false;
  }
  m_Weapon = m_Owner->GetWeapon();
  if (!m_Weapon)
  {
    Fail("Character does not have a weapon");
    return false;
  }
  if (SCENE_NODE* model = m_Weapon->GetModel())
    if (SCENE_NODE* first = model->GetChild(0))
      m_SavedGunOffset = first->m_Position;

  SCENE_NODE* skeleton = m_Owner->GetModel();
  m_HandBone = skeleton ? FindNodeByName(skeleton, HAND_BONE) : nullptr;
  if (!m_HandBone)
  {
    Fail("Character does not appear to have a right hand");
    return false;
  }
  m_ArmRootBone = FindNodeByName(skeleton, ARM_ROOT_BONE);
  if (!m_ArmRootBone)
  {
    Fail("Character does not appear to have a right arm root");
    return false;
  }

  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* resistance = properties.Find(CHARACTER_RESISTANCE);
  if (!resistance)
  {
    Fail("Resistance property not found");
    return false;
  }
  if (m_Resistance != resistance)
  {
    if (m_Resistance)
      m_Resistance->RemoveCallback(this);
    m_Resistance = resistance;
    m_Resistance->AddCallback(this);
  }

  PROPERTY* drawName = properties.Find(DRAW_ANIMATION);
  if (!drawName)
  {
    Fail("drawGunAnimationName");
    return false;
  }
  if (m_DrawClip)
    CHARACTER::ReleaseAnimClip(m_DrawClip);
  m_DrawClip = CHARACTER::AcquireAnimClip(drawName->GetValue().AsText().c_str());
  if (!m_DrawClip)
  {
    Fail("Unable to load draw gun animation");
    return false;
  }

  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
  if (!m_GripAction.LoadFromSource(source, GRIP_ACTION_FILE))
  {
    if (source)
      source->Close();
    Fail("Unable to load gun grasp action");
    return false;
  }
  source->Close();
  if (m_SharedGripClip)
    CHARACTER::ReleaseAnimClip(m_SharedGripClip);
  m_SharedGripClip = CHARACTER::AcquireAnimClip(m_GripAction.m_Pose.c_str());
  if (!m_SharedGripClip)
  {
    Fail("Unable to load gun grasp action pose");
    return false;
  }
  // The hand belongs to the reach: the grip pose plays without its track.
  // The cached clip is shared with every other player of it and keeps it.
  m_GripClip = MakeClipWithoutTrack(m_SharedGripClip, HAND_BONE);

  m_DrawNode = std::make_unique<CLIP_NODE>(m_DrawClip, m_Owner->GetBlendMap(), skeleton);
  if (!m_DrawNode || !m_GripClip)
  {
    Fail("Unable to create draw gun action");
    return false;
  }
  m_DrawNode->SetAutoDelete(false);

  m_Reach.BindArm(skeleton, RIGHT_SIDE);
  m_Reach.SetTargetNode(m_AimNode.get());
  m_Reach.GetArm().SetOffsetMatrix(m_GripAction.m_Matrix);
  m_PoseClipNode.Bind(m_GripClip.get(), skeleton);

  RegisterCharacterMethod(m_Owner, m_Type, "Draw Gun", "%s draws gun", &CHARACTER_BEHAVIOUR_GUN_DRAWN::OnDrawGun);
  RegisterCharacterMethod(m_Owner, m_Type, "Replace Gun", "%s replaces gun",
                          &CHARACTER_BEHAVIOUR_GUN_DRAWN::OnReplaceGun);
  if (GetActiveValue() != 0)
    Start();

  PROPERTY* inaccuracy = properties.AddDefault(INACCURACY, TYPED_VALUE(DEFAULT_INACCURACY));
  if (inaccuracy)
  {
    if (m_Inaccuracy != inaccuracy)
    {
      if (m_Inaccuracy)
        m_Inaccuracy->RemoveCallback(this);
      m_Inaccuracy = inaccuracy;
    }
    RandomiseAimOffset();
    inaccuracy->SetFlags(inaccuracy->GetFlags() | PROPERTY::HIDDEN);
    inaccuracy->AddCallback(this);
  }
  return true;
}

int CHARACTER_BEHAVIOUR_GUN_DRAWN::OnPropertyChangeCallback(PROPERTY* property)
{
  const int result = CHARACTER_BEHAVIOUR::OnPropertyChangeCallback(property);
  if (!property)
    return result;
  if (property == m_Resistance)
  {
    if (property->GetValue().AsInt() < 1)
      Stop();
  }
  else if (property == m_Inaccuracy)
    RandomiseAimOffset();
  return result;
}

int CHARACTER_BEHAVIOUR_GUN_DRAWN::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_Resistance)
    m_Resistance = nullptr;
  if (property == m_Inaccuracy)
    m_Inaccuracy = nullptr;
  return CHARACTER_BEHAVIOUR::OnPropertyDestroyCallback(property);
}

float CHARACTER_BEHAVIOUR_GUN_DRAWN::GetInaccuracy() const
{
  if (!m_Inaccuracy)
    return DEFAULT_INACCURACY;
  const float value = m_Inaccuracy->GetValue().AsFloat();
  // A value from a game that is no number aims without offset.
  return std::isfinite(value) ? value : 0.0f;
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::RandomiseAimOffset()
{
  const float i = GetInaccuracy();
  float* offsets[3] = {&m_AimOffset.x, &m_AimOffset.y, &m_AimOffset.z};
  for (float* offset : offsets)
    *offset = i * (2.0f * float(Rand()) / float(RAND_LIMIT) - 1.0f);
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::IsReady() const
{
  return GetActiveValue() != 0 && m_DrawNode && !m_DrawNode->GetParent();
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::IsWeaponInWorld() const
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  return weapon && weapon->IsInWorld();
}

GAME_ENTITY* CHARACTER_BEHAVIOUR_GUN_DRAWN::GetLiveWeapon() const
{
  // The character may have been armed anew since: the old weapon is gone.
  return m_Owner && m_Weapon && m_Owner->GetWeapon() == m_Weapon ? m_Weapon : nullptr;
}

WEAPON_CONTROLLER* CHARACTER_BEHAVIOUR_GUN_DRAWN::GetWeaponController() const
{
  auto* pickup = dynamic_cast<PICKUP*>(GetLiveWeapon());
  return pickup ? pickup->GetWeaponController() : nullptr;
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::Start()
{
  CHARACTER_BEHAVIOUR::Start();
  if (!m_DrawNode)
    return true;
  if (!IsWeaponInWorld())
  {
    EMPTY_NODE* root = m_Owner ? m_Owner->GetRoot(CHARACTER_ROOT_UPPER) : nullptr;
    m_DrawNode->DetachFromParent();
    m_DrawNode->Start(0.0f);
    if (root)
      root->AddChild(m_DrawNode.get());
  }
  else
    m_DrawNode->DetachFromParent();
  return true;
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::Stop()
{
  m_Reach.SetHold(false);
  RestoreGunOffset();
  if (CHARACTER_BEHAVIOUR* shooting = FindCharacterBehaviour(m_Owner, CHARACTER_BEHAVIOUR_TYPE_SHOOTING))
    shooting->Stop();
  // A rule that clears "%s Active" itself gets here with the value already
  // cleared: the gun is put away all the same.
  const bool wasActive = CHARACTER_BEHAVIOUR::Stop();
  // The arm eases down and lets go of the grip; a draw under way ends.
  ReleaseAim();
  m_PoseClipNode.DetachFromParent();
  if (m_DrawNode)
    m_DrawNode->DetachFromParent();
  const bool removed = RemoveFromWorld();
  return wasActive && removed;
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::AddToWorld()
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  if (!weapon || weapon->IsInWorld() || GetActiveValue() == 0)
    return true;
  if (!weapon->AddToWorld())
    return false;
  // Held, the gun takes no part in the world's sweeps and is not filed.
  if (WORLD_ENTRY* entry = weapon->GetWorldEntry())
  {
    entry->m_Flags |= HELD_ENTRY_FLAG;
    entry->DeleteLink();
  }
  return true;
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::RemoveFromWorld()
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  if (weapon && weapon->IsInWorld())
    return weapon->RemoveFromWorld();
  return true;
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  if (!m_Owner)
    return;
  FILEREADER* folder = m_Owner->GetKindFolder();
  if (const PROPERTY* drawName = m_Owner->GetProperties().Find(DRAW_ANIMATION))
  {
    const std::string value = drawName->GetValue().AsText();
    // The packed name is the one tested, so a clip is never listed twice.
    if (!value.empty() && value.size() <= CHARACTER_NAME_LIMIT)
      AddRequiredFile(names, sources, (value + ".anim").c_str(), folder);
  }
  AddRequiredFile(names, sources, GRIP_ACTION_FILE, folder);
  const std::string& pose = m_GripAction.m_Pose;
  if (!pose.empty() && pose.size() <= CHARACTER_NAME_LIMIT)
  {
    // A pose named without an extension is only the clip's name.
    const char* extension = GetFileExtension(pose.c_str());
    if (extension && extension[0])
      AddRequiredFile(names, sources, pose.c_str(), folder);
    AddRequiredFile(names, sources, WithExtension(pose, "anim").c_str(), folder);
  }
}

GAME_ENTITY* CHARACTER_BEHAVIOUR_GUN_DRAWN::FindAimTarget() const
{
  for (int type : {CHARACTER_BEHAVIOUR_TYPE_SHOOTING, CHARACTER_BEHAVIOUR_TYPE_WATCHING})
  {
    const CHARACTER_BEHAVIOUR* behaviour = FindCharacterBehaviour(m_Owner, type);
    if (behaviour && behaviour->GetActiveValue() != 0)
      if (GAME_ENTITY* target = AsEntity(behaviour->GetTarget()))
        return target;
  }
  return nullptr;
}

int CHARACTER_BEHAVIOUR_GUN_DRAWN::Update(float seconds)
{
  const int active = CHARACTER_BEHAVIOUR::Update(seconds);
  if (active == 0)
    return active;

  // The gun comes into the world on the first update of the draw, early in
  // the clip. A first frame that ends past half the clip still brings it:
  // a drawn gun is never left out of the world.
  if (!IsWeaponInWorld() && !AddToWorld())
    return 0;
  // While the clip plays the gun is only held; afterwards it aims.
  const bool drawing = m_DrawNode && m_DrawNode->GetParent() && !m_DrawNode->IsFinished();
  if (GAME_ENTITY* target = drawing ? nullptr : FindAimTarget())
  {
    RestoreGunOffset();
    const VECTOR3 t = target->GetPosition();
    VECTOR3 hand;
    if (m_Owner->CanSee(target, false, nullptr, nullptr) && ComputeHandPoint(t, hand))
    {
      PointGun(hand, t);
      m_Aiming = true;
      AttachGunToHand();
      return 1;
    }
  }

  // Not aiming this frame.
  if (m_Aiming)
    ReleaseAim();
  AttachGunToHand();
  return 1;
}

bool CHARACTER_BEHAVIOUR_GUN_DRAWN::ComputeHandPoint(const VECTOR3& target, VECTOR3& out) const
{
  if (!m_Owner || !m_ArmRootBone)
    return false;
  RefreshNode(m_ArmRootBone);
  const VECTOR3 armRoot = m_ArmRootBone->GetWorldPosition();
  const VECTOR3 d = Normalised(target - armRoot);
  const VECTOR3 from = target - m_Owner->GetPosition();
  const float a = std::clamp(1.0f - 0.5f * DotProduct(from, from), 0.0f, 1.0f);
  const float s = m_Owner->GetSize().x;
  const MATRIX transform = m_Owner->GetTransform();
  VECTOR3 p = armRoot + d * (REACH_SHARE * s);
  p = p - transform.GetRow(2) * (CLOSE_PULL_BACK * a);
  p = p + transform.GetRow(0) * (CLOSE_SIDE_STEP * a);
  p.y -= ((1.0f - a) * FAR_DROP + BASE_DROP) * s;

  // A shot showing kicks the hand back along the gun.
  WEAPON_CONTROLLER* controller = GetWeaponController();
  GAME_ENTITY* weapon = GetLiveWeapon();
  if (controller && weapon && controller->GetShotState() == 1)
  {
    const float k = RECOIL_SCALE * std::sin(1.0f - RECOIL_RATE * controller->GetShotTimer());
    p = p + weapon->GetTransform().GetRow(2) * k;
  }
  if (!IsFinite(p) || !std::isfinite(a))
    return false;
  out = p;
  return true;
}

VECTOR3 CHARACTER_BEHAVIOUR_GUN_DRAWN::ComputeAimPoint(const VECTOR3& handPoint, const VECTOR3& target) const
{
  float height = target.y;
  GAME_ENTITY* weapon = GetLiveWeapon();
  SCENE_NODE* model = weapon ? weapon->GetModel() : nullptr;
  SCENE_NODE* emitter = model ? FindNodeByName(model, EMITTER_NODE) : nullptr;
  if (emitter)
  {
    RefreshNode(emitter);
    VECTOR3 scale;
    emitter->m_WorldMatrix.GetScale(scale);
    const float parentHeight = emitter->GetParent() ? emitter->GetParent()->m_Position.y : 0.0f;
    height -= (emitter->m_Position.y + parentHeight) * scale.x;
  }
  const VECTOR3 d = target - handPoint;
  const float distance = std::sqrt(DotProduct(d, d));
  const VECTOR3 aim(target.x + distance * m_AimOffset.x, height + distance * m_AimOffset.y,
                    target.z + distance * m_AimOffset.z);
  if (IsFinite(aim))
    return aim;
  // An offset (or a gun) too large to place the point: the target itself,
  // so that the aim node never turns to a point that is no number.
  const VECTOR3 level(target.x, height, target.z);
  return IsFinite(level) ? level : target;
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::PointGun(const VECTOR3& handPoint, const VECTOR3& target)
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  SCENE_NODE* model = weapon ? weapon->GetModel() : nullptr;
  VECTOR3 scale(1.0f, 1.0f, 1.0f);
  if (model)
  {
    RefreshNode(model);
    model->m_WorldMatrix.GetScale(scale);
    if (SCENE_NODE* emitter = FindNodeByName(model, EMITTER_NODE))
    {
      RefreshNode(emitter);
      emitter->m_WorldMatrix.GetScale(scale);
    }
  }
  const VECTOR3 aim = ComputeAimPoint(handPoint, target);
  m_AimNode->SetScale(scale);
  m_AimNode->SetPosition(handPoint);
  m_AimNode->AimAt(aim, m_Owner->GetTransform().GetRow(1), 0.0f);
  UpdateTreeWorldTransforms(m_AimNode.get(), true);

  if (m_Aiming)
    return;
  EMPTY_NODE* root = m_Owner->GetRoot(CHARACTER_ROOT_UPPER);
  if (!root)
    return;
  // The grip pose goes first and the reach after it, so that the reach has
  // the last word on the arm whatever bones the grip pose also moves.
  m_PoseClipNode.DetachFromParent();
  m_PoseClipNode.Start(0.0f);
  root->AddChild(&m_PoseClipNode);
  m_Reach.DetachFromParent();
  m_Reach.Start(0.0f);
  m_Reach.SetHold(true);
  root->AddChild(&m_Reach);
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::ReleaseAim()
{
  if (!m_Aiming)
    return;
  m_Aiming = false;
  const bool placed = m_Reach.GetParent() != nullptr;
  m_Reach.DetachFromParent();
  EMPTY_NODE* root = m_Owner ? m_Owner->GetRoot(CHARACTER_ROOT_UPPER) : nullptr;
  if (!placed || !root)
    return;
  // The arm's last pose, faded out, brings it back down smoothly.
  auto* hold = new POSE_HOLD_NODE(m_Owner->GetModel(), m_Reach.GetRotationMix().GetSnapshotPose());
  hold->SetHold(true);
  hold->Start(0.0f);
  root->AddChild(hold);
  if (!FadeAnimation(hold, FADE_BACK_SECONDS))
  {
    hold->SetHold(false);
    hold->DetachFromParent();
    delete hold;
  }
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::AttachGunToHand()
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  if (!weapon || !m_HandBone)
    return;
  MATRIX grip = m_GripAction.m_Matrix;
  if (!grip.InvertAffine())
    return;
  grip.NormaliseRows();
  RefreshNode(m_HandBone);
  const MATRIX w = grip * m_HandBone->m_WorldMatrix;
  if (!IsFinite(w.GetRow(0)) || !IsFinite(w.GetRow(1)) || !IsFinite(w.GetRow(2)) ||
      !IsFinite(w.GetTranslation()))
    return;
  weapon->SetPosition(w.GetTranslation());
  weapon->SetOrientation(w);
  if (SCENE_NODE* model = weapon->GetModel())
    if (SCENE_NODE* first = model->GetChild(0))
      RefreshNode(first);
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::RestoreGunOffset()
{
  GAME_ENTITY* weapon = GetLiveWeapon();
  SCENE_NODE* model = weapon ? weapon->GetModel() : nullptr;
  if (SCENE_NODE* first = model ? model->GetChild(0) : nullptr)
    first->SetPosition(m_SavedGunOffset);
}

void CHARACTER_BEHAVIOUR_GUN_DRAWN::DetachNodes()
{
  if (m_DrawNode)
    m_DrawNode->DetachFromParent();
  m_Reach.DetachFromParent();
  m_PoseClipNode.DetachFromParent();
}

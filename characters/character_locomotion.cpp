// CHARACTER: the body clips (idle, recoil, walk, turns, blend map), walking
// and standing from the vehicle controller's speed, turning and looking.
#include "characters/character.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app_frame.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_curve.h"
#include "characters/anim_fades.h"
#include "characters/anim_path.h"
#include "characters/blend_map.h"
#include "characters/body_adjust_nodes.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/head_control_node.h"
#include "characters/player.h"
#include "characters/turn_node.h"
#include "core/file_reader.h"
#include "core/matrix.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "core/random.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object.h"
#include "game/palette_entry.h"
#include "objects/path_point_set.h"
#include "objects/vehicle_controller.h"
#include "scene/scene_node.h"

namespace
{
// Loads a character's body clips into animation nodes, switches between standing, walking and
// turning by the vehicle controller's speed, and picks the point the head looks at. The walk cycle
// sits under a time-warp node that is blended into the walk root or faded out of it, and m_Walking
// remembers which of the two was done last. A turn requested during a walk is kept inactive until
// UpdateLocomotion sees the character stop. The clip loaders can run again to replace a clip and
// its nodes.
constexpr const char* USE_BLENDMAP = "Use blendmap";
constexpr const char* BLEND_MAP_FILE = "UpperBody.bmap";
constexpr const char* IDLE_ANIMATION = "Idle Animation";
constexpr const char* OLD_DEFAULT_IDLE = "Idle_Default_Stand";
constexpr const char* DEFAULT_IDLE = "Idle_Default";
constexpr const char* RECOIL_ANIMATION = "Recoil Animation";
constexpr const char* SHOT = "Shot";
constexpr const char* WALK_WARPING = "Walk Warping";
constexpr const char* WALK_BLEND = "Walk blend";
constexpr const char* OLD_WALK_ANIMATION = "Walk Animation";
constexpr const char* ALTERNATIVE_WALK = "Alternative Walk Animation";
constexpr const char* ALTERNATIVE_WALK_DEFAULT = "WalkHappy.anim";
constexpr const char* WALK_FILE_PATTERN = "*Walk.anim";
// Must stay the length of the pattern's fixed part, so that cutting it leaves the style name.
constexpr int WALK_FILE_SUFFIX = 9; // "Walk.anim"
constexpr const char* MAX_SPEED = "Max Speed";
constexpr const char* MOVE_TO_ENTITY = "Move To Entity";
constexpr const char* STAND_NODE_NAME = "STAND";
constexpr const char* WALK_NODE_NAME = "WALK";

// Old walk values shorter than this name no style of their own.
constexpr size_t OLD_WALK_PREFIX = 4; // "Walk"
constexpr size_t OLD_WALK_SHORTEST = 5;

// A speed at or below this counts as standing.
constexpr float MOVING_SPEED = 0.0001f;
constexpr float WALK_FADE_TIME = 0.5f;
constexpr float STRIDE_TOLERANCE = 0.01f;
constexpr float STRIDE_ADJUSTMENT = -0.2f;
constexpr float LOOK_RADIUS = 4.0f;
// A cosine, not an angle: acos(0.173) is about 80 degrees, so the cone reaches about 80 degrees to
// either side of straight ahead.
constexpr float LOOK_CONE = 0.173f;
// Compared with a squared length, so the speed itself must exceed about 1.41.
constexpr float FAST_SPEED_SQUARED = 2.0f;
constexpr float FAST_LOOK_TIME = 0.5f;
constexpr float GLANCE_BASE = 1.0f;
constexpr float GLANCE_SPREAD = 10.0f;
constexpr float GLANCE_TIME = 1.0f;
constexpr float PATH_LOOK_AHEAD = 3.0f;
constexpr float PATH_LOOK_LIMIT = 5.0f;
constexpr float TURN_TO_LOOK_TIME = 2.0f;
// In radians, equal to 4 degrees.
constexpr float FACING_TOLERANCE = 0.0698132f;
constexpr float LOOK_POINT_RAISE = 0.25f;

// The report does not replace the null check: callers still have to stop when nothing was found.
PROPERTY* FindRequired(PROPERTY_MANAGER& properties, const char* name)
{
  PROPERTY* property = properties.Find(name);
  if (!property)
    ReportMissingProperty();
  return property;
}

// A node that is unfinished but inactive is not playing. A turn waiting for the walk to end is in
// that state.
bool IsPlaying(const ANIM_NODE* node)
{
  return node && !node->IsFinished() && node->IsActive();
}

// A walk fade parks the time-warp under a mix the graph owns: deleting that
// mix takes the fade away with it. A mix that is not the graph's (embedded in
// another node) is only left.
void CutFromFade(ANIM_NODE* node)
{
  ANIM_NODE* parent = node ? node->GetParent() : nullptr;
  if (!parent)
    return;
  // The node is used again after its mix is deleted, so it must survive that; LoadWalkAnimation
  // turns auto-delete off for the time-warp.
  if (parent->GetType() == ANIM_NODE_AMIX && parent->IsAutoDelete())
    delete parent;
  node->DetachFromParent();
}

// Replaces a curve only when its value changes, so that a steady walk makes
// no new curve every frame.
bool HoldsConstant(const ANIM_CURVE* curve, float value)
{
  // A null curve or one of another class fails the cast and is replaced. The comparison is exact,
  // so the slightest change of value brings a new curve.
  const auto* constant = dynamic_cast<const CONSTANT_CURVE*>(curve);
  return constant && constant->GetValue() == value;
}

VECTOR3 UnitDirection(const VECTOR3& from, const VECTOR3& to)
{
  VECTOR3 direction = to - from;
  direction.Normalise();
  // Points that coincide have no direction, and normalising a zero length can give values that are
  // not finite. The zero vector makes later dot products 0, which lies outside the look cone.
  return IsFinite(direction) ? direction : VECTOR3{0.0f, 0.0f, 0.0f};
}
} // namespace

// ---- set-up ----

bool CHARACTER::LoadBlendMap()
{
  m_UseBlendMap = GetProperties().AddDefault(USE_BLENDMAP, TYPED_VALUE(true), PROPERTY::HIDDEN);
  if (!m_UseBlendMap)
  {
    ReportMissingProperty();
    return false;
  }
  m_BlendMap = std::make_unique<BLEND_MAP>(BLEND_MAP_DEFAULT_NAME);
  if (!m_BlendMap->Load(GetCharacterSource(), BLEND_MAP_FILE))
  {
    // A map that failed to load is dropped, so a non-null m_BlendMap is one that was read.
    m_BlendMap.reset();
    return false;
  }
  return true;
}

bool CHARACTER::LoadIdleAnimation()
{
  m_IdleAnimation = FindRequired(GetProperties(), IDLE_ANIMATION);
  if (!m_IdleAnimation)
    return false;
  // The stem gets "_Stand.anim" appended below, so the old name would ask for
  // "Idle_Default_Stand_Stand.anim"; the new one gives "Idle_Default_Stand.anim".
  if (m_IdleAnimation->GetValue().AsText() == OLD_DEFAULT_IDLE)
  {
    // Rewritten quietly: the change must not start a second load from here.
    m_IdleAnimation->RemoveCallback(this);
    m_IdleAnimation->SetValue(TYPED_VALUE(DEFAULT_IDLE));
  }
  m_IdleAnimation->AddCallback(this);

  if (m_IdleClip)
    ReleaseAnimClip(m_IdleClip);
  m_IdleClip = nullptr;
  const std::string stem = m_IdleAnimation->GetValue().AsText();
  // A stem over the limit is refused whole, not shortened to a name that might be another clip's.
  if (stem.size() > CHARACTER_NAME_LIMIT)
    return false;
  m_IdleClip = AcquireAnimClip((stem + "_Stand.anim").c_str());
  if (!m_IdleClip)
    return false;

  delete m_IdleNode;
  m_IdleNode = nullptr;
  if (!m_Model || !m_Roots[CHARACTER_ROOT_IDLE])
    return false;
  m_IdleNode = new CYCLE_NODE(m_IdleClip, m_Model.get());
  m_IdleNode->SetName(STAND_NODE_NAME);
  // The character deletes this node itself on the next load, so the graph must not do so when the
  // node ends.
  m_IdleNode->SetAutoDelete(false);
  m_IdleNode->Start(0.0f);
  m_IdleNode->SetParent(m_Roots[CHARACTER_ROOT_IDLE]);
  return true;
}

bool CHARACTER::LoadRecoilAnimation()
{
  m_RecoilAnimation = FindRequired(GetProperties(), RECOIL_ANIMATION);
  if (!m_RecoilAnimation)
    return false;
  if (m_RecoilClip)
    ReleaseAnimClip(m_RecoilClip);
  m_RecoilClip = nullptr;
  const std::string name = m_RecoilAnimation->GetValue().AsText();
  if (name.size() > CHARACTER_NAME_LIMIT)
    return false;
  // Unlike the idle stem, the property holds the complete file name.
  m_RecoilClip = AcquireAnimClip(name.c_str());
  if (!m_RecoilClip)
    return false;

  // A recoil cut short by the new clip still ends its pause.
  if (m_RecoilPlaying)
  {
    // The flag goes first; OnStart then restarts a braking vehicle and blends the walk back in.
    m_RecoilPlaying = 0;
    OnStart();
  }
  delete m_RecoilNode;
  m_RecoilNode = nullptr;
  if (!m_Model)
    return false;
  // Started but given no parent here, so loading alone does not make the recoil move the body.
  m_RecoilNode = new CLIP_NODE(m_RecoilClip, m_Model.get());
  m_RecoilNode->SetName(STAND_NODE_NAME);
  m_RecoilNode->SetAutoDelete(false);
  m_RecoilNode->Start(0.0f);
  // Optional: a character without this property is not reported and merely gets no callback.
  if (PROPERTY* shot = GetProperties().Find(SHOT))
    shot->AddCallback(this);
  return true;
}

bool CHARACTER::LoadWalkAnimation()
{
  PROPERTY_MANAGER& properties = GetProperties();
  // Runs on the first load and is skipped once both properties are known, so a change of style
  // does not register the callbacks again.
  if (!m_WalkWarping || !m_WalkBlend)
  {
    m_WalkWarping = properties.AddDefault(WALK_WARPING, TYPED_VALUE(true), PROPERTY::HIDDEN);
    m_WalkBlend = properties.AddDefault(WALK_BLEND, TYPED_VALUE(0.0f), PROPERTY::HIDDEN);
    if (!m_WalkWarping || !m_WalkBlend)
    {
      ReportMissingProperty();
      return false;
    }
    m_WalkWarping->AddCallback(this);
    m_WalkBlend->AddCallback(this);
  }

  if (!m_WalkStyle)
  {
    PROPERTY* style = FindRequired(properties, CHARACTER_WALK_STYLE);
    if (!style)
      return false;
    // The converted style is written before this character registers on the property, so the write
    // cannot start another load from here.
    if (PROPERTY* old = properties.Find(OLD_WALK_ANIMATION))
    {
      // Games from before walk styles name a walk file ("Walk<style>.anim").
      const std::string value = old->GetValue().AsText();
      if (value.size() > CHARACTER_NAME_LIMIT)
        return false;
      std::string converted = "Default";
      if (value.size() >= OLD_WALK_SHORTEST)
      {
        // "WalkGirly.anim" loses its first four characters to give "Girly.anim", then the
        // extension to give "Girly", which is renamed "Whimsical". A bare "Walk" is too short and
        // keeps "Default".
        converted = value.substr(OLD_WALK_PREFIX);
        const size_t dot = converted.rfind('.');
        if (dot != std::string::npos)
          converted.erase(dot);
        if (converted == "Girly")
          converted = "Whimsical";
      }
      style->SetValue(TYPED_VALUE(converted));
      // With the old property gone, the conversion cannot run again and overwrite a style chosen
      // later.
      properties.Delete(old);
    }
    // Set after the steps that can fail, so a refused old value leaves it null and the next load
    // tries again.
    m_WalkStyle = style;
    AddMatchingFileChoices(GetCharacterSource(), m_WalkStyle, WALK_FILE_PATTERN, WALK_FILE_SUFFIX);
    m_WalkStyle->AddCallback(this);
  }

  if (!m_AlternativeWalk)
  {
    m_AlternativeWalk =
        properties.AddDefault(ALTERNATIVE_WALK, TYPED_VALUE(ALTERNATIVE_WALK_DEFAULT), PROPERTY::HIDDEN);
    if (!m_AlternativeWalk)
    {
      ReportMissingProperty();
      return false;
    }
    AddMatchingFileChoices(GetCharacterSource(), m_AlternativeWalk, WALK_FILE_PATTERN, WALK_FILE_SUFFIX);
    m_AlternativeWalk->AddCallback(this);
  }

  if (m_WalkClip)
    ReleaseAnimClip(m_WalkClip);
  m_WalkClip = nullptr;
  const std::string style = m_WalkStyle->GetValue().AsText();
  if (style.size() > CHARACTER_WALK_STYLE_LIMIT)
    return false;
  // The style is the front part of the file name: "Happy" loads "HappyWalk.anim".
  m_WalkClip = AcquireAnimClip((style + "Walk.anim").c_str());
  if (!m_WalkClip)
    return false;

  // The cycle first: the old time-warp does not own it.
  delete m_WalkNode;
  m_WalkNode = nullptr;
  delete m_WalkTimeWarp;
  m_WalkTimeWarp = nullptr;
  if (!m_Model)
    return false;
  // Binding a clip with phase markers measures the stride.
  m_WalkNode = new CYCLE_NODE(m_WalkClip, m_Model.get());
  m_WalkNode->SetWarp(m_WalkWarping->GetValue().AsBool());
  m_WalkTimeWarp = new TIMEWARP_NODE(m_Model.get());
  m_WalkTimeWarp->SetAutoDelete(false);
  // A mix that finishes around the time-warp must leave the cycle under it.
  m_WalkTimeWarp->SetOwnsChildren(false);
  // The cycle hangs under the time-warp, so the rate UpdateLocomotion sets there governs its pace,
  // and attaching or fading the time-warp moves both.
  m_WalkNode->SetParent(m_WalkTimeWarp);
  m_WalkNode->SetName(WALK_NODE_NAME);
  m_WalkNode->SetAutoDelete(false);

  m_MaxSpeed = FindRequired(properties, MAX_SPEED);
  if (!m_MaxSpeed)
    return false;
  m_MaxSpeed->AddCallback(this);

  // A character already walking gets the new cycle in the walk root at once, since
  // UpdateLocomotion blends it in only when a walk begins.
  if (m_Walking && m_Roots[CHARACTER_ROOT_WALK])
    m_WalkTimeWarp->SetParent(m_Roots[CHARACTER_ROOT_WALK]);

  // Made once and kept when the walk clip changes. It stays inactive until the walking speed calls
  // for a changed stride.
  if (!m_LowerBodyAdjust && m_Roots[CHARACTER_ROOT_UPPER])
  {
    m_LowerBodyAdjust = new LOWERBODYADJUST_NODE(m_Model.get());
    m_LowerBodyAdjust->Start(0.0f);
    m_LowerBodyAdjust->SetAutoDelete(false);
    m_LowerBodyAdjust->SetParent(m_Roots[CHARACTER_ROOT_UPPER]);
    m_LowerBodyAdjust->SetActive(false);
  }
  return true;
}

bool CHARACTER::LoadTurnAnimations()
{
  // Starting from empty arrays lets this run again. If a later step fails, what was loaded so far
  // stays in the arrays, and the next release frees it.
  ReleaseTurnAnimations();
  PROPERTY_MANAGER& properties = GetProperties();
  for (int i = 0; i < CHARACTER_TURN_COUNT; ++i)
  {
    char name[32];
    // The properties count from 1, so index 0 reads "Turn Animation 1".
    std::snprintf(name, sizeof name, "Turn Animation %d", i + 1);
    PROPERTY* turn = FindRequired(properties, name);
    if (!turn)
      return false;
    m_TurnNames[i] = turn->GetValue().AsText();
  }
  if (!m_Model)
    return false;
  for (const std::string& name : m_TurnNames)
  {
    if (name.size() > CHARACTER_NAME_LIMIT)
      return false;
    ANIM_CLIP* clip = AcquireAnimClip(name.c_str());
    if (!clip)
    {
      APP_FRAME::ReportError("Unable to load turn animation - %s\n", name.c_str());
      return false;
    }
    // Recorded before the node is built, so the hold on the clip is released even if a later name
    // fails.
    m_TurnClips.Append(clip);
    auto node = std::make_unique<CLIP_NODE>(clip, m_Model.get());
    node->SetAutoDelete(false);
    // Both lists get the node, but m_TurnNodes owns it; m_TurnSet borrows it for the turn.
    m_TurnSet.Append(node.get());
    m_TurnNodes.Append(node.release());
  }
  return true;
}

void CHARACTER::ReleaseTurnAnimations()
{
  // The turn borrows the clip nodes: it goes first.
  delete m_TurnNode;
  m_TurnNode = nullptr;
  // Emptied before the nodes are deleted below, so the set never holds dead pointers.
  m_TurnSet.Clear();
  for (int i = m_TurnClips.GetCount() - 1; i >= 0; --i)
    ReleaseAnimClip(m_TurnClips.GetAt(i));
  m_TurnClips.Clear();
  for (CLIP_NODE* node : m_TurnNodes)
    delete node;
  m_TurnNodes.Clear();
  for (std::string& name : m_TurnNames)
    name.clear();
}

// ---- walking and turning ----

void CHARACTER::UpdateLocomotion(float seconds)
{
  (void)seconds;
  VEHICLE_CONTROLLER* vehicle = GetVehicleController();
  ANIM_NODE* walkRoot = m_Roots[CHARACTER_ROOT_WALK];
  // Without a vehicle, the walk nodes or the walk root, the present state is left untouched.
  if (!vehicle || !m_WalkTimeWarp || !walkRoot)
    return;
  const float setSpeed = vehicle->GetMaxSpeed();
  // Capped at the set maximum, so the ratio below cannot exceed 1. A maximum of 0 makes the
  // character count as standing whatever the vehicle reports.
  const float speed = std::min(vehicle->GetSpeed(), setSpeed);
  const bool turning = IsTurning();

  if (speed > MOVING_SPEED)
  {
    // A turn in progress finishes before the walk may begin; m_Walking stays as it is, so the
    // blend-in happens on a later update.
    if (turning)
      return;
    if (!m_Walking)
    {
      // A walk still fading out is taken back from where its fade stands.
      ANIM_NODE* parent = m_WalkTimeWarp->GetParent();
      // No parent means the walk is out of the graph, and a mix means it is fading. Under any
      // other parent, such as the walk root itself, it is already in place and needs no blend.
      if (!parent || parent->GetType() == ANIM_NODE_AMIX)
        BlendToNode(m_WalkTimeWarp, walkRoot, WALK_FADE_TIME);
      m_Walking = 1;
    }
    const float ratio = setSpeed > 0.0f ? speed / setSpeed : 1.0f;
    if (m_LowerBodyAdjust)
    {
      // At a ratio of 0.995 the difference is within the tolerance and the adjustment is switched
      // off. At 0.75 it is switched on and both stride curves are held at 0.75.
      if (std::fabs(ratio - 1.0f) > STRIDE_TOLERANCE)
      {
        m_LowerBodyAdjust->SetActive(true);
        const float lift = ratio >= 1.0f ? STRIDE_ADJUSTMENT * (ratio - 1.0f) : 0.0f;
        if (!HoldsConstant(m_LowerBodyAdjust->GetLeftStrideCurve(), ratio))
          m_LowerBodyAdjust->SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(ratio));
        if (!HoldsConstant(m_LowerBodyAdjust->GetRightStrideCurve(), ratio))
          m_LowerBodyAdjust->SetRightStrideCurve(std::make_unique<CONSTANT_CURVE>(ratio));
        if (!HoldsConstant(m_LowerBodyAdjust->GetUpperBodyHeightCurve(), lift))
          m_LowerBodyAdjust->SetUpperBodyHeightCurve(std::make_unique<CONSTANT_CURVE>(lift));
      }
      else
        m_LowerBodyAdjust->SetActive(false);
    }
    // A clip without stride markers measures no stride: it plays at its own pace.
    const float stride = m_WalkNode ? m_WalkNode->GetStride() : 0.0f;
    float rate = 1.0f;
    if (stride != 0.0f && setSpeed > 0.0f)
    {
      // The stride is scaled by the same ratio as the speed, so slower walking takes shorter steps
      // at an unchanged pace. With speed 1, maximum 2 and stride 0.5, the ratio is 0.5 and the
      // rate 1 / 0.25 = 4; at full speed it is 2 / 0.5 = 4 as well.
      rate = speed / (stride * ratio);
      // A tiny stride can overflow the division; the clip then plays at its own pace.
      if (!std::isfinite(rate))
        rate = 1.0f;
    }
    m_WalkTimeWarp->SetRate(rate);
    return;
  }

  // Standing needs work only at the moment the walk ends; later updates return here.
  if (!m_Walking)
    return;
  // Matches a turn that TurnTowards created during the walk and left inactive.
  const bool pending = m_TurnNode && !m_TurnNode->IsFinished() && !m_TurnNode->IsActive();
  if (!pending)
  {
    if (m_WalkTimeWarp->GetParent())
      FadeAnimation(m_WalkTimeWarp, WALK_FADE_TIME);
  }
  else
  {
    // The waiting turn takes the body over at once, so the walk is cut rather than faded and does
    // not mix with it.
    CutFromFade(m_WalkTimeWarp);
    if (m_TurnNode->Start(0.0f) && m_Roots[CHARACTER_ROOT_IDLE])
      m_Roots[CHARACTER_ROOT_IDLE]->AddChild(m_TurnNode);
  }
  if (m_LowerBodyAdjust)
    m_LowerBodyAdjust->SetActive(false);
  // Cleared on both paths: left set, it would repeat the ending on the next update and keep the
  // next walk from blending in.
  m_Walking = 0;
}

// The result is false both for a refused turn and for one that is queued because the character is
// walking. The queued one is still kept in m_TurnNode and begins when UpdateLocomotion finds the
// speed gone.
bool CHARACTER::TurnTowards(const VECTOR3& direction)
{
  if (IsTurning())
    return false;
  if (!m_Model || !IsFinite(direction))
    return false;
  // The character may stand while its last walk is still fading out; the rest of that fade would
  // mix with the turn.
  if (!m_Walking && m_WalkTimeWarp)
    CutFromFade(m_WalkTimeWarp);

  if (m_TurnNode)
  {
    // A replaced turn tells no one it ended.
    m_TurnNode->SetListener(nullptr);
    delete m_TurnNode;
    m_TurnNode = nullptr;
  }
  // The node is given the address of m_TurnSet, so ReleaseTurnAnimations has to delete it before
  // emptying the set.
  m_TurnNode = new TURN_NODE(m_Model.get(), &m_TurnSet, direction);
  m_TurnNode->SetAutoDelete(false);
  // Inactive and unfinished is the mark of a waiting turn. IsTurning is false in that state, so a
  // newer request can replace it.
  m_TurnNode->SetActive(false);
  if (m_Walking)
    return false;
  if (m_TurnNode->Start(0.0f) && m_Roots[CHARACTER_ROOT_IDLE])
    m_Roots[CHARACTER_ROOT_IDLE]->AddChild(m_TurnNode);
  return true;
}

void CHARACTER::StopWalkAnimation()
{
  m_Walking = 0;
  if (m_LowerBodyAdjust)
    m_LowerBodyAdjust->SetActive(false);
  // Taken out at once with no fade. Having no parent, the time-warp is blended in afresh when the
  // character next moves.
  if (m_WalkTimeWarp)
    m_WalkTimeWarp->DetachFromParent();
}

bool CHARACTER::IsTurning() const
{
  return IsPlaying(m_TurnNode);
}

bool CHARACTER::CanTurn() const
{
  // While walking, a request to TurnTowards would merely be queued, so the character does not
  // count as able to turn.
  return !m_Walking && !IsPlaying(m_TurnNode);
}

bool CHARACTER::OnTemporaryStop()
{
  VEHICLE_CONTROLLER* vehicle = GetVehicleController();
  if (!vehicle)
    return false;
  // The brake state pairs this with OnStart: a second stop while braking starts no second fade.
  // The result tells that there is a vehicle, not that anything changed.
  if (!vehicle->IsBraking())
  {
    if (m_WalkTimeWarp)
      FadeAnimation(m_WalkTimeWarp, WALK_FADE_TIME);
    vehicle->Stop();
  }
  return true;
}

bool CHARACTER::OnStart()
{
  VEHICLE_CONTROLLER* vehicle = GetVehicleController();
  if (!vehicle)
    return false;
  // Mirrors OnTemporaryStop: a vehicle that is not braking is left alone, and the walk is not
  // blended in twice.
  if (vehicle->IsBraking())
  {
    if (m_WalkTimeWarp && m_Roots[CHARACTER_ROOT_WALK])
      BlendToNode(m_WalkTimeWarp, m_Roots[CHARACTER_ROOT_WALK], WALK_FADE_TIME);
    vehicle->Start();
  }
  return true;
}

// ---- looking ----

void CHARACTER::UpdateHeadLook(float seconds)
{
  // A NaN subtracted from the timers would stay in them and make their later comparisons fail, so
  // such a step is skipped.
  if (!m_HeadControl || !std::isfinite(seconds))
    return;
  // A set target outranks every other choice, and the timers stand still while it lasts.
  if (m_LookTarget)
  {
    m_HeadControl->SetLookPoint(GetLookPoint(m_LookTarget));
    return;
  }
  if (m_UpperBodyAdjust)
    m_UpperBodyAdjust->SetActive(false);

  const VECTOR3 position = GetPosition();
  const VECTOR3 forward = GetForwardAxis();
  POINTER_ARRAY<GAME_OBJECT>& ahead = m_Nearby;
  // The member list is reused between searches and still holds the previous result, so it is
  // emptied before the new search fills it.
  ahead.RemoveRange(0, ahead.GetCount());
  if (m_Game)
    m_Game->FindObjectsInSphere(position, LOOK_RADIUS, ahead, this, false);
  // Another entity, within the cone ahead. The cone is worked out only where
  // its answer is read: for a fast entity, and for the whole list only when
  // a glance is chosen from it.
  const auto isAhead = [&](GAME_OBJECT* object) {
    GAME_ENTITY* entity = object ? AsEntity(object) : nullptr;
    // With the negated comparison a NaN dot product counts as ahead. An entity exactly at this
    // position has a zero direction, gives 0, and is left out.
    return entity && entity != this &&
           !(DotProduct(forward, UnitDirection(position, entity->GetPosition())) < LOOK_CONE);
  };
  bool fastFound = false;
  VECTOR3 fastPoint;
  for (GAME_OBJECT* object : ahead)
  {
    GAME_ENTITY* entity = object ? AsEntity(object) : nullptr;
    // The cheap tests come first. If several fast entities qualify, the last in the list wins, not
    // the nearest or the fastest.
    if (entity && entity != this && entity->GetVelocity().LengthSquared() > FAST_SPEED_SQUARED &&
        isAhead(object))
    {
      fastPoint = GetLookPoint(entity);
      fastFound = true;
    }
  }
  if (fastFound)
  {
    // Renewed on each update that finds a fast entity ahead, so the head holds its last seen point
    // for up to half a second after it has gone.
    m_LookPoint = fastPoint;
    m_LookTimer = FAST_LOOK_TIME;
  }

  m_LookTimer -= seconds;
  if (m_LookTimer > 0.0f)
  {
    m_HeadControl->SetLookPoint(m_LookPoint);
    return;
  }

  // Counts down only while no timed look is running, so glances do not fall due during one.
  m_RandomLookTimer -= seconds;
  if (m_RandomLookTimer < 0.0f)
  {
    m_RandomLookTimer = GLANCE_BASE + GLANCE_SPREAD * RandomUnit();
    // The index moves on only past a kept object, because a removal brings the next one to the
    // same place.
    for (int i = 0; i < ahead.GetCount();)
    {
      if (isAhead(ahead.GetAt(i)))
        ++i;
      else
        ahead.RemoveAt(i);
    }
    if (ahead.GetCount() > 0)
    {
      // The list is not empty here and its objects passed isAhead, so the remainder is valid and
      // the entity is not null. There is no return: the path look below still applies to this
      // update, and the glance shows from the next one.
      GAME_ENTITY* chosen = AsEntity(ahead.GetAt(Rand() % ahead.GetCount()));
      m_LookTimer = GLANCE_TIME;
      m_LookPoint = GetLookPoint(chosen);
    }
  }
  else
    m_HeadControl->SetLookObject(nullptr);

  VEHICLE_CONTROLLER* vehicle = GetVehicleController();
  // The rest applies only to a vehicle that is following a path; otherwise the head keeps what was
  // set above.
  PATH_POINT_SET* points = vehicle && vehicle->GetFollowPath() ? vehicle->GetPathPointSet() : nullptr;
  PATH* path = points ? points->GetPath() : nullptr;
  if (!path)
    return;
  // A negative distance stands for no known progress, so the path's nearest point to the character
  // is used instead.
  float distance = vehicle->GetBehaviours().GetPathDistance();
  if (distance < 0.0f)
    distance = path->GetDistanceOfNearestPoint(position);
  const VECTOR3 pathPoint = path->GetPointAtDistance(distance + PATH_LOOK_AHEAD);
  // On a path of length 20, at distance 10 the head looks at the point at 13. At 18 the look-ahead
  // would be 21, past the end, so the goal is tried instead. A glance timer above 5 also turns the
  // head to the goal, even halfway along.
  if (m_RandomLookTimer <= PATH_LOOK_LIMIT && distance + PATH_LOOK_AHEAD < path->GetLength())
  {
    m_HeadControl->SetLookPoint(pathPoint);
    return;
  }
  PROPERTY* moveTo = GetProperties().Find(MOVE_TO_ENTITY);
  GAME_OBJECT* goal = moveTo && m_Game ? m_Game->FindWorldObject(moveTo->GetValue().AsText().c_str()) : nullptr;
  GAME_ENTITY* goalEntity = goal ? AsEntity(goal) : nullptr;
  // Without a goal entity, or when the goal is this character, the path point serves after all.
  if (goalEntity && goalEntity != this)
    m_HeadControl->SetLookPoint(GetLookPoint(goalEntity));
  else
    m_HeadControl->SetLookPoint(pathPoint);
}

bool CHARACTER::SetLookTarget(GAME_ENTITY* target)
{
  // Null gives the head back to the choices UpdateHeadLook makes; anything else overrides them
  // from its next call.
  m_LookTarget = target;
  return true;
}

VECTOR3 CHARACTER::GetLookPoint(GAME_ENTITY* entity) const
{
  if (!entity)
    return GetPosition();
  const VECTOR3 position = entity->GetPosition();
  switch (entity->GetKind())
  {
  case KIND_CHARACTER:
  {
    auto* other = dynamic_cast<CHARACTER*>(entity);
    // The test below takes the other's forward axis against the direction from looker to other.
    // With the looker at the origin and the other at z 5 facing back along z, the dot product is
    // -1 and the head bone is used. Without a head bone the raised position answers.
    SCENE_NODE* head = other ? other->GetHeadBone() : nullptr;
    // Facing the looker, the face is what is looked at; from behind, a point
    // just over the body.
    if (head && DotProduct(entity->GetForwardAxis(), UnitDirection(GetPosition(), position)) < 0.0f)
      return head->GetWorldPosition();
    return position + VECTOR3{0.0f, LOOK_POINT_RAISE, 0.0f};
  }
  case KIND_PLAYER:
    // A player whose cast fails falls back to the plain position.
    if (auto* player = dynamic_cast<PLAYER*>(entity))
      return player->GetEyePosition();
    return position;
  default:
    return position;
  }
}

bool CHARACTER::IsFacing(GAME_ENTITY* entity) const
{
  if (!entity)
    return false;
  VECTOR3 direction = entity->GetPosition() - GetPosition();
  // Height is left out, so an entity on a higher floor can still be faced.
  direction.y = 0.0f;
  direction.Normalise();
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
  // clamp prevents that.
  const float dot = std::clamp(DotProduct(direction, GetForwardAxis()), -1.0f, 1.0f);
  // Written so that a NaN never counts as facing.
  return std::acos(dot) < FACING_TOLERANCE;
}

bool CHARACTER::TurnToFace(GAME_ENTITY* entity)
{
  if (!entity)
    return false;
  // A turn queued behind a walk also answers false, so the head is not aimed for it.
  if (!TurnTowards(UnitDirection(GetPosition(), entity->GetPosition())))
    return false;
  if (!m_LookTarget)
  {
    // The point is taken once and does not follow the entity. It is skipped while a look target is
    // set, because UpdateHeadLook then ignores point and timer.
    m_LookPoint = GetLookPoint(entity);
    m_LookTimer = TURN_TO_LOOK_TIME;
  }
  return true;
}

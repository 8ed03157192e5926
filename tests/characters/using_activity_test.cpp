// Using and avoiding on the sample world: the written sample game loaded and
// built into its world with the real pathfinder, the guide driven by the
// "Use" rule method through his method table. The crates of room one are
// props; grasp actions for their model and a grip pose are written into the
// characters folder by the system's own writers before the game loads, so
// the crates find them. A small stand-in idle records the hand over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/grasp_action.h"
#include "characters/reach_composite_nodes.h"
#include "characters/using_activity.h"
#include "core/disk_source.h"
#include "core/object_writer.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/prop.h"
#include "objects/vehicle_controller.h"
#include "scene/bone_node.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/character_test_support.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/game/sample_session.h"
#include "tools/sample_animation.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "tools/sample_pickups.h"
#include "tools/sample_props.h"

namespace
{
constexpr float DEGREES = 180.0f / 3.14159265f;
// The crates' model, which their grasp actions name as their prop.
constexpr const char* CRATE_MODEL = "metrebox.obj";
// The grip, in the crate's frame: above its west edge, within reach of a
// guide who comes up to it from his start in the west of room one.
const VECTOR3 CRATE_GRIP(-0.62f, 0.8f, 0.1f);
// A grip pose of our own whose hand track is spelt in lower case.
constexpr const char* GRIP_CLIP = "UseGripPose";

// Idle as far as the hand over needs it.
class STAND_IN_IDLE : public CHARACTER_ACTIVITY
{
public:
  explicit STAND_IN_IDLE(CHARACTER* owner) : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_IDLE) {}
  bool Initialise() override
  {
    SetTargetProperty(GetOwner()->GetProperties().AddDefault("Idle Target", TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
    return CHARACTER_ACTIVITY::Initialise();
  }
  bool Start() override
  {
    ++m_Starts;
    return CHARACTER_ACTIVITY::Start();
  }
  int m_Starts = 0;
};

CHARACTER_ACTIVITY_MAKER UsingMaker()
{
  return [](CHARACTER* owner, int number) -> std::unique_ptr<CHARACTER_ACTIVITY> {
    switch (number)
    {
    case CHARACTER_ACTIVITY_NUMBER_IDLE:
      return std::make_unique<STAND_IN_IDLE>(owner);
    case CHARACTER_ACTIVITY_NUMBER_USING:
      return std::make_unique<CHARACTER_ACTIVITY_USING>(owner);
    case CHARACTER_ACTIVITY_NUMBER_AVOID:
      return std::make_unique<CHARACTER_ACTIVITY_AVOID>(owner);
    default:
      return nullptr;
    }
  };
}

template <typename SAVE> bool WriteObjectFile(const std::filesystem::path& folder, const char* fileName, SAVE save)
{
  FILEWRITER_DISK disk(folder.c_str());
  OBJECT_WRITER writer;
  if (!writer.Open(fileName, &disk))
    return false;
  const bool saved = save(writer);
  if (FILEWRITER* file = writer.GetFile())
    file->Close();
  return saved && !writer.HasFailed();
}

struct TEST_ACTION
{
  const char* m_File;
  const char* m_Pose;
};

// A grasp action for the crates: the hand at `grip` in the crate's model
// node, palm down.
bool WriteCrateAction(const std::filesystem::path& folder, const TEST_ACTION& action, const VECTOR3& grip)
{
  ACTION_DATA data;
  data.m_Name = action.m_File;
  data.m_Description = "Taking hold of a crate";
  data.m_Pose = action.m_Pose;
  data.m_Prop = CRATE_MODEL;
  data.m_Matrix.SetTranslation(grip);
  return WriteObjectFile(folder, action.m_File, [&](OBJECT_WRITER& writer) { return data.Save(&writer); });
}

// The grip pose: the hand bent, a track named in lower case.
bool WriteGripClip(const std::filesystem::path& folder)
{
  auto clip = UnitClip();
  clip->m_Name = GRIP_CLIP;
  AddTrack(*clip, "rhand", {0.0f, 1.0f}, {AboutX(40.0f), AboutX(40.0f)});
  return SaveAnimClip(GRIP_CLIP, clip.get(), folder.c_str(), nullptr);
}

// Brings the world matrices of the node's whole tree up to date.
void RefreshTree(SCENE_NODE* node)
{
  while (node && node->GetParent())
    node = node->GetParent();
  UpdateTreeWorldTransforms(node, true);
}

float AngleToDegrees(const VECTOR3& forward, const VECTOR3& from, const VECTOR3& to)
{
  VECTOR3 direction(to.x - from.x, 0.0f, to.z - from.z);
  direction.Normalise();
  VECTOR3 flat(forward.x, 0.0f, forward.z);
  flat.Normalise();
  return std::acos(std::clamp(DotProduct(direction, flat), -1.0f, 1.0f)) * DEGREES;
}

class SAMPLE_USING : public ::testing::Test
{
protected:
  // The sample with the given crate actions written beside the guide's clips.
  void Open(const std::vector<TEST_ACTION>& actions)
  {
    m_Makers = std::make_unique<TEST_FRAMEWORK_MAKERS>(CHARACTER_BEHAVIOUR_MAKER(), UsingMaker());
    ClearAnimCaches();
    SeedRand(3);
    ClearQueryExclusions();
    // The grip pose and the crates' actions go in beside the guide's clips;
    // the actions are read before the game is made, so the crates find them.
    ASSERT_TRUE(m_Sample.LoadWorld(
        [&actions](const std::filesystem::path& data) {
          const std::filesystem::path characters = data / SAMPLE_CHARACTERS_FOLDER;
          if (!WriteGripClip(characters))
            return false;
          for (const TEST_ACTION& action : actions)
            if (!WriteCrateAction(characters, action, CRATE_GRIP))
              return false;
          return true;
        },
        [](SAMPLE_SESSION& session) {
          GetActionCache().PreloadFolder(session.Dataset().GetKindSource(PALETTE_CHARACTER));
        }));
    m_Game = m_Sample.Game();
    m_Sample.SitOutMovers();
    m_Guide = m_Sample.Guide();
    ASSERT_NE(m_Guide, nullptr);
    m_Using = dynamic_cast<CHARACTER_ACTIVITY_USING*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_USING));
    ASSERT_NE(m_Using, nullptr);
    ASSERT_TRUE(m_Sample.Start());
    Frame();
    // He starts from a spot of our own in room one, whatever the sample says.
    m_Guide->SetPosition(VECTOR3(-12.0f, m_Guide->GetPosition().y, 9.0f));
    Frame();
  }
  void TearDown() override
  {
    m_Sample.Close();
    m_Makers.reset();
    ClearAnimCaches();
  }

  GAME_ENTITY* Entity(const char* name) { return m_Sample.Entity(name); }
  void Frame()
  {
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }
  // Frames until the condition holds or the limit; whether it held.
  template <typename CONDITION> bool RunUntil(CONDITION condition, int limit = SAMPLE_MAX_FRAMES)
  {
    for (int i = 0; i < limit && !condition(); ++i)
      Frame();
    return condition();
  }
  int Invoke(const char* method, const char* argument)
  {
    PROPERTY name("Name", TYPED_VALUE(argument));
    return m_Guide->GetMethods().Invoke(method, &name);
  }
  std::string Text(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }
  PROP* Crate(int index) { return dynamic_cast<PROP*>(Entity(SAMPLE_CRATE_NAMES[index])); }
  // Where the action's grip puts the hand: its offset carried by the
  // crate's model node.
  static VECTOR3 GripPoint(PROP* crate, const ACTION_DATA& action)
  {
    SCENE_NODE* node = crate->GetModel()->GetChild(0);
    RefreshTree(node);
    VECTOR3 point;
    TransformPoint(point, action.m_Matrix.GetTranslation(), node->m_WorldMatrix);
    return point;
  }
  VECTOR3 HandPosition()
  {
    SCENE_NODE* hand = FindNodeByName(m_Guide->GetModel(), "RHand");
    if (!hand)
      return VECTOR3(NAN, NAN, NAN);
    RefreshTree(hand);
    return hand->m_WorldMatrix.GetTranslation();
  }

  std::unique_ptr<TEST_FRAMEWORK_MAKERS> m_Makers;
  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
  CHARACTER* m_Guide = nullptr;
  CHARACTER_ACTIVITY_USING* m_Using = nullptr;
};
} // namespace


// "Use" a crate with two grasp actions: he walks up to it, turns to face it
// within four degrees and reaches with his right hand, which arrives at the
// action's grip; the reach then plays out and he idles. Used again, he
// picks among the two actions at random. The shared clips of the actions
// keep their hand tracks: only the reach's own copy loses its keys.
TEST_F(SAMPLE_USING, UseWalksUpFacesAndReachesForTheGrip)
{
  Open({{"CrateGraspRecoil.action", SAMPLE_GUIDE_RECOIL}, {"CrateGraspGrip.action", GRIP_CLIP}});
  if (HasFatalFailure())
    return;
  PROP* crate = Crate(0);
  ASSERT_NE(crate, nullptr);
  ASSERT_EQ(crate->GetGraspActions().GetCount(), 2);
  ASSERT_FALSE(m_Guide->IsNear(crate));
  auto* idle = dynamic_cast<STAND_IN_IDLE*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_IDLE));
  ASSERT_NE(idle, nullptr);
  const int idleStarts = idle->m_Starts;
  // The sample's arm bones carry the lengths its joints are apart, which
  // the two-bone solve works from.
  for (const char* name : {"RBicep", "RForearm"})
  {
    auto* bone = dynamic_cast<BONE_NODE*>(FindNodeByName(m_Guide->GetModel(), name));
    ASSERT_TRUE(bone && bone->GetChildCount() > 0);
    EXPECT_NEAR(bone->m_Length, bone->GetChild(0)->m_Position.Length(), 1e-5f) << name;
  }

  ASSERT_EQ(Invoke("Use", SAMPLE_CRATE_NAMES[0]), 1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_USING);
  EXPECT_EQ(Text("Current Activity"), "Using");
  EXPECT_EQ(Text("Using Target"), SAMPLE_CRATE_NAMES[0]);
  EXPECT_FALSE(m_Using->AllowsWatching());
  const VECTOR3 start = m_Guide->GetPosition();
  int frames = 0;
  for (; frames < SAMPLE_MAX_FRAMES && !m_Using->GetReachNode() && !m_Using->IsFinished(); ++frames)
    Frame();
  ASSERT_NE(m_Using->GetReachNode(), nullptr) << "after " << frames << " frames";
  EXPECT_GT(frames, 50) << "he walked there";
  EXPECT_GT(m_Guide->GetPosition().DistanceSquared(start), 25.0f);
  EXPECT_TRUE(m_Guide->IsNear(crate));
  EXPECT_LT(AngleToDegrees(m_Guide->GetForwardAxis(), m_Guide->GetPosition(), crate->GetPosition()), 4.0f);

  // The reach: the right arm, after the crate's model node with the
  // action's grip, in the root of the behaviours' poses, kept by the
  // activity.
  REACH_CLIP_NODE* reach = m_Using->GetReachNode();
  const ACTION_DATA* action = m_Using->GetAction();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action == crate->GetGraspActions()[0] || action == crate->GetGraspActions()[1]);
  EXPECT_EQ(reach->GetType(), ANIM_NODE_REACH);
  EXPECT_EQ(reach->GetArm().GetSide(), REACH_SIDE_RIGHT);
  EXPECT_EQ(reach->GetTargetNode(), crate->GetModel()->GetChild(0));
  ASSERT_NE(reach->GetArm().GetOffsetMatrix(), nullptr);
  EXPECT_LT(PointDistance(reach->GetArm().GetOffsetMatrix()->GetTranslation(), CRATE_GRIP), 1e-5f);
  EXPECT_FALSE(reach->IsAutoDelete());
  EXPECT_FALSE(reach->OwnsChildren());
  EXPECT_EQ(reach->GetParent(), static_cast<ANIM_NODE*>(m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)));
  // The head control, in a later root, still says where the head looks.
  ASSERT_NE(m_Guide->GetHeadControl(), nullptr);
  EXPECT_GT(CharacterRootOf(*m_Guide, m_Guide->GetHeadControl()), CHARACTER_ROOT_ACTIONS);

  // The hand arrives at the grip when the reach hands over to the pose.
  const VECTOR3 grip = GripPoint(crate, *action);
  // He stands within an arm's reach of the grip, the hand still at his side.
  const float before = PointDistance(HandPosition(), grip);
  EXPECT_GT(before, 0.1f);
  for (frames = 0; frames < SAMPLE_MAX_FRAMES && !reach->IsClipMixPrimed() && !m_Using->IsFinished(); ++frames)
    Frame();
  ASSERT_TRUE(reach->IsClipMixPrimed());
  EXPECT_LT(PointDistance(reach->GetArm().GetTargetPosition(), grip), 1e-4f);
  EXPECT_LT(PointDistance(HandPosition(), grip), 0.03f) << "from " << before;

  // The pose plays out; he idles, the finished reach still his.
  for (frames = 0; frames < SAMPLE_MAX_FRAMES && m_Guide->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_USING;
       ++frames)
    Frame();
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_EQ(idle->m_Starts, idleStarts + 1);
  EXPECT_EQ(m_Using->GetReachNode(), reach);
  EXPECT_TRUE(reach->IsFinished());
  EXPECT_EQ(reach->GetParent(), nullptr);

  // Used again, he picks either action.
  std::set<const ACTION_DATA*> picked{action};
  for (int use = 0; use < 8 && picked.size() < 2; ++use)
  {
    ASSERT_EQ(Invoke("Use", SAMPLE_CRATE_NAMES[0]), 1);
    ASSERT_TRUE(RunUntil([&] { return m_Using->GetReachNode() != nullptr || m_Using->IsFinished(); }));
    ASSERT_NE(m_Using->GetReachNode(), nullptr);
    picked.insert(m_Using->GetAction());
    ASSERT_TRUE(RunUntil([&] { return m_Guide->GetCurrentActivityNumber() != CHARACTER_ACTIVITY_NUMBER_USING; }));
  }
  EXPECT_EQ(picked.size(), 2u);

  // Every hand track the reach played lost its keys in its copy only.
  const ANIM_CACHE_ENTRY* recoil = GetAnimCache().FindEntry(SAMPLE_GUIDE_RECOIL);
  const ANIM_CACHE_ENTRY* gripPose = GetAnimCache().FindEntry(GRIP_CLIP);
  ASSERT_TRUE(recoil && recoil->m_Clip && gripPose && gripPose->m_Clip);
  ASSERT_NE(recoil->m_Clip->FindTrack("RHand"), nullptr);
  EXPECT_GT(recoil->m_Clip->FindTrack("RHand")->GetKeyCount(), 0);
  ASSERT_NE(gripPose->m_Clip->FindTrack("rhand"), nullptr);
  EXPECT_GT(gripPose->m_Clip->FindTrack("rhand")->GetKeyCount(), 0);
  const ANIM_CLIP* copy = m_Using->GetPoseClip();
  ASSERT_NE(copy, nullptr);
  const char* hand = m_Using->GetAction()->m_Pose == GRIP_CLIP ? "rhand" : "RHand";
  ASSERT_NE(copy->FindTrack(hand), nullptr);
  EXPECT_EQ(copy->FindTrack(hand)->GetKeyCount(), 0);
  EXPECT_EQ(copy->FindTrack(hand)->m_PositionX, nullptr);

  // A later player of the shared clip still moves the hand.
  SCENE_NODE* handBone = FindNodeByName(m_Guide->GetModel(), "RHand");
  ASSERT_NE(handBone, nullptr);
  const MATRIX rest = handBone->m_Rotation;
  ASSERT_EQ(Invoke("Play Animation", SAMPLE_GUIDE_RECOIL), 1);
  float turned = 0.0f;
  for (int i = 0; i < 50; ++i)
  {
    Frame();
    for (int row : {0, 1, 2})
      turned = std::fmax(turned, std::acos(std::clamp(DotProduct(handBone->m_Rotation.GetRow(row), rest.GetRow(row)),
                                                      -1.0f, 1.0f)));
  }
  EXPECT_GT(turned, 0.1f);
}

// "Near" is measured between centres, well beyond an arm's length: the desk
// lamp's switch, over the middle of its post, is out of reach where he first
// comes near it. He comes on until his shoulder is within the arm's reach of
// every grip, stops, turns, and the hand arrives.
TEST_F(SAMPLE_USING, UseComesOnUntilTheGripIsWithinReach)
{
  Open({});
  if (HasFatalFailure())
    return;
  auto* lamp = dynamic_cast<PROP*>(Entity(SAMPLE_DESK_LAMP_NAME));
  ASSERT_NE(lamp, nullptr);
  ASSERT_EQ(lamp->GetGraspActions().GetCount(), 2);
  SCENE_NODE* shoulder = FindNodeByName(m_Guide->GetModel(), "RBicep");
  auto* upper = dynamic_cast<BONE_NODE*>(shoulder);
  auto* lower = dynamic_cast<BONE_NODE*>(FindNodeByName(m_Guide->GetModel(), "RForearm"));
  ASSERT_TRUE(upper && lower);
  RefreshTree(shoulder);
  const float arm = (upper->m_Length + lower->m_Length) * shoulder->m_WorldMatrix.GetRow(0).Length();
  const auto fromShoulder = [&] {
    RefreshTree(shoulder);
    float farthest = 0.0f;
    for (int i = 0; i < lamp->GetGraspActions().GetCount(); ++i)
      farthest = std::fmax(farthest, PointDistance(shoulder->m_WorldMatrix.GetTranslation(),
                                                   GripPoint(lamp, *lamp->GetGraspActions()[i])));
    return farthest;
  };
  // In room two, a few metres from the lamp.
  m_Guide->SetPosition(VECTOR3(-8.0f, m_Guide->GetPosition().y, 34.0f));
  Frame();

  ASSERT_EQ(Invoke("Use", SAMPLE_DESK_LAMP_NAME), 1);
  ASSERT_TRUE(RunUntil([&] { return m_Guide->IsNear(lamp); }));
  EXPECT_EQ(m_Using->GetReachNode(), nullptr);
  const float atNear = fromShoulder();
  EXPECT_GT(atNear, arm + 0.3f) << "out of reach where he comes near";

  ASSERT_TRUE(RunUntil([&] { return m_Using->GetReachNode() != nullptr || m_Using->IsFinished(); }));
  REACH_CLIP_NODE* reach = m_Using->GetReachNode();
  ASSERT_NE(reach, nullptr);
  EXPECT_LT(fromShoulder(), arm) << "from " << atNear;
  EXPECT_LT(AngleToDegrees(m_Guide->GetForwardAxis(), m_Guide->GetPosition(), lamp->GetPosition()), 4.0f);
  EXPECT_FALSE(m_Guide->IsWalking());

  ASSERT_TRUE(RunUntil([&] { return reach->IsClipMixPrimed() || m_Using->IsFinished(); }));
  ASSERT_TRUE(reach->IsClipMixPrimed());
  EXPECT_LT(PointDistance(HandPosition(), GripPoint(lamp, *m_Using->GetAction())), 0.03f);
}

// "Use" refuses what is not a prop of the game: nothing changes.
TEST_F(SAMPLE_USING, UseRefusesAnythingButAProp)
{
  Open({{"CrateGraspGrip.action", GRIP_CLIP}});
  if (HasFatalFailure())
    return;
  const int before = m_Guide->GetCurrentActivityNumber();
  const std::string target = Text("Using Target");
  for (const char* name : {"", "Nothing Here", SAMPLE_LAMP_NAME, SAMPLE_DOOR_NAME, SAMPLE_GUN_NAME, SAMPLE_DOOR_ZONE,
                           SAMPLE_PLAYER_NAME, SAMPLE_GUIDE_NAME})
  {
    EXPECT_EQ(Invoke("Use", name), 0) << "'" << name << "'";
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), before);
    EXPECT_EQ(Text("Using Target"), target);
  }
}

// A crate without usable actions (none, or one whose pose cannot be had,
// a name climbing out of the folder included): he walks up, turns, and
// idles at once, with no reach and no message.
class SAMPLE_USING_UNUSABLE : public SAMPLE_USING, public ::testing::WithParamInterface<std::vector<TEST_ACTION>>
{
};

TEST_P(SAMPLE_USING_UNUSABLE, WalksUpTurnsAndIdlesAtOnce)
{
  Open(GetParam());
  if (HasFatalFailure())
    return;
  PROP* crate = Crate(0);
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->GetGraspActions().GetCount(), int(GetParam().size()));
  const size_t boxes = m_Sample.Session().Boxes().m_Texts.size();
  ASSERT_EQ(Invoke("Use", SAMPLE_CRATE_NAMES[0]), 1);
  ASSERT_TRUE(RunUntil([&] { return m_Using->IsFinished(); }));
  EXPECT_TRUE(m_Guide->IsNear(crate));
  EXPECT_LT(AngleToDegrees(m_Guide->GetForwardAxis(), m_Guide->GetPosition(), crate->GetPosition()), 4.0f);
  EXPECT_EQ(m_Using->GetReachNode(), nullptr);
  Frame();
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_EQ(m_Sample.Session().Boxes().m_Texts.size(), boxes);
}

INSTANTIATE_TEST_SUITE_P(Actions, SAMPLE_USING_UNUSABLE,
                         ::testing::Values(std::vector<TEST_ACTION>{},
                                           std::vector<TEST_ACTION>{{"CrateNoPose.action", "NoSuchPose"},
                                                                    {"CrateOutside.action", "/etc/NoSuchPose"}}));

// Avoid: with its target close he walks off to open ground away from it and
// waits once far enough; a target that is gone leaves him be.
TEST_F(SAMPLE_USING, AvoidMovesAwayFromItsTarget)
{
  Open({});
  if (HasFatalFailure())
    return;
  GAME_ENTITY* player = Entity(SAMPLE_PLAYER_NAME);
  ASSERT_NE(player, nullptr);
  // Room one's middle, the player just east of him.
  m_Guide->SetPosition(VECTOR3(-9.0f, m_Guide->GetPosition().y, 9.0f));
  player->SetPosition(VECTOR3(-7.5f, player->GetPosition().y, 9.0f));
  Frame();
  auto level = [&] {
    const VECTOR3 d = m_Guide->GetPosition() - player->GetPosition();
    return std::sqrt(d.x * d.x + d.z * d.z);
  };
  const float start = level();
  PROPERTY target("Name", TYPED_VALUE(SAMPLE_PLAYER_NAME));
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_AVOID, &target));
  auto* avoid = dynamic_cast<CHARACTER_ACTIVITY_AVOID*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_AVOID));
  ASSERT_NE(avoid, nullptr);
  EXPECT_EQ(Text("Avoid Target"), SAMPLE_PLAYER_NAME);
  EXPECT_TRUE(avoid->AllowsWatching());
  Frame();
  EXPECT_TRUE(avoid->IsEscaping());
  EXPECT_GT(PointDistance(avoid->GetRefuge(), player->GetPosition()),
            PointDistance(m_Guide->GetPosition(), player->GetPosition()));
  ASSERT_TRUE(RunUntil([&] { return level() > start + 4.0f; }, 1500)) << level();
  // Far enough, he stops; Avoid never finishes.
  ASSERT_TRUE(RunUntil([&] { return !avoid->IsEscaping(); }, 1500));
  for (int i = 0; i < 100; ++i)
    Frame();
  const VECTOR3 rest = m_Guide->GetPosition();
  for (int i = 0; i < 50; ++i)
    Frame();
  EXPECT_LT(m_Guide->GetPosition().DistanceSquared(rest), 0.01f);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_AVOID);
  EXPECT_FALSE(avoid->IsFinished());

  // Brought close again, he sets off again.
  const VECTOR3 guide = m_Guide->GetPosition();
  player->SetPosition(VECTOR3(guide.x + 1.0f, player->GetPosition().y, guide.z));
  Frame();
  Frame();
  EXPECT_TRUE(avoid->IsEscaping());
  // An empty target: he lets go.
  PROPERTY none("Name", TYPED_VALUE(""));
  avoid->SetTarget(&none);
  Frame();
  EXPECT_FALSE(avoid->IsEscaping());
  EXPECT_EQ(avoid->GetTarget(), nullptr);
}

// The grasping behaviour on a guide whose arms have forearms, in the walkable
// hall: a near prop is reached for with a crouch and then held in the hand,
// out of the object grid and the sweeps; releasing puts it back. Failures on
// the way (no action, no pose, a missing bone) leave the prop and the guide
// as they were. The sample's own guide takes a cup up and puts it back too.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/body_adjust_nodes.h"
#include "characters/cycle_node.h"
#include "characters/grasp_action.h"
#include "characters/grasping_behaviour.h"
#include "characters/reach_composite_nodes.h"
#include "core/method_table.h"
#include "core/object_writer.h"
#include "core/random.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/character_test_support.h"
#include "world/world_entry.h"

namespace
{
constexpr const char* ARMED_ENTRY = "grasp_guide.character";
constexpr const char* ARMED_OBJECT = "grasp_guide.obj";
constexpr const char* POSE_CLIP = "GuideRecoil"; // swings the right hand

// The guide's figure with two-bone arms (bicep, forearm, hand, each running
// along its parent's local -x) and legs, standing on "GlobalSRT". Bones named
// `renamed` (on both sides) get another name, as a figure without them has.
std::unique_ptr<SCENE_NODE> BuildArmedSkeleton(const char* renamed = nullptr)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Guide");
  BONE_NODE* global = AddBone(root.get(), "GlobalSRT", {0, 0, 0}, 0.1f);
  BONE_NODE* upper = AddBone(global, "UpperBody", {0, 1.0f, 0}, 0.35f);
  AddBone(AddBone(upper, "Neck", {0, 0.45f, 0}, 0.1f), "Head", {0, 0.12f, 0}, 0.2f);
  for (int side = 0; side < 2; ++side)
  {
    const bool left = side == 0;
    const std::string p = left ? "L" : "R";
    AddArm(upper, p, {left ? 0.1f : -0.1f, 0.35f, 0}, RotationY(left ? PI : 0.0f), BICEP, FOREARM,
           RotationZ(PI / 2));
    AddLeg(global, p, {left ? 0.1f : -0.1f, 0.95f, 0}, 0.45f, 0.45f, RotationZ(PI / 2));
    if (renamed)
      if (SCENE_NODE* bone = FindNodeByName(root.get(), (p + renamed).c_str()))
        bone->SetName((p + renamed + "Stump").c_str());
  }
  // Poses written into the bones move them, as in the sample's figure.
  std::vector<SCENE_NODE*> pending{root.get()};
  while (!pending.empty())
  {
    SCENE_NODE* node = pending.back();
    pending.pop_back();
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    for (int i = 0; i < node->GetChildCount(); ++i)
      pending.push_back(node->GetChild(i));
  }
  return root;
}

// The whole guide's entry naming another object file.
bool WriteGuideEntry(const std::filesystem::path& dataFolder, const std::string& entry, const std::string& object)
{
  std::ifstream in(dataFolder / SAMPLE_CHARACTERS_FOLDER / TEST_GUIDE_WHOLE_ENTRY, std::ios::binary);
  std::vector<std::pair<std::string, std::string>> values;
  std::string line;
  while (std::getline(in, line))
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string key = line.substr(0, equals);
    values.emplace_back(key, key == "Object" ? object : line.substr(equals + 1));
  }
  return !values.empty() && WriteTestCharacterEntry(dataFolder, entry.c_str(), values);
}

// The arm bones a figure may lack, and the entries of the figures without them.
constexpr const char* ARM_PARTS[] = {"Hand", "Bicep", "Forearm"};
std::string LackingEntry(const char* part)
{
  return std::string("no") + part + "_guide.character";
}

// The grip of "OffsetGrasp.action": the prop a quarter turn about y and
// 0.1 along x in the hand's frame.
MATRIX OffsetGrip()
{
  MATRIX grip = RotationY(PI / 2);
  grip.SetTranslation(0.1f, 0.0f, 0.0f);
  return grip;
}

std::string ActionText(const char* pose, bool leftHanded, const MATRIX& grip = MATRIX())
{
  ACTION_DATA action;
  action.m_Name = "Test Grasp";
  action.m_Pose = pose;
  action.m_LeftHanded = leftHanded;
  action.m_Matrix = grip;
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  EXPECT_TRUE(action.Save(&writer));
  return writer.GetTextBuffer();
}

// The armed guide's object file and entry, those of figures lacking an arm
// bone, and the grasp actions, beside the sample's characters.
bool WriteGraspFiles(const std::filesystem::path& dataFolder)
{
  const std::filesystem::path characters = dataFolder / SAMPLE_CHARACTERS_FOLDER;
  std::unique_ptr<SCENE_NODE> skeleton = BuildArmedSkeleton();
  if (!SaveObjectFileAt(skeleton.get(), (characters / ARMED_OBJECT).string().c_str()) ||
      !WriteGuideEntry(dataFolder, ARMED_ENTRY, ARMED_OBJECT))
    return false;
  for (const char* part : ARM_PARTS)
  {
    const std::string object = std::string("no") + part + "_guide.obj";
    std::unique_ptr<SCENE_NODE> lacking = BuildArmedSkeleton(part);
    if (!SaveObjectFileAt(lacking.get(), (characters / object).string().c_str()) ||
        !WriteGuideEntry(dataFolder, LackingEntry(part), object))
      return false;
  }
  const std::pair<const char*, std::string> actions[] = {
      {"RightGrasp.action", ActionText(POSE_CLIP, false)},
      {"LeftGrasp.action", ActionText(POSE_CLIP, true)},
      {"NoPose.action", ActionText("NoSuchPose", false)},
      {"OffsetGrasp.action", ActionText(POSE_CLIP, false, OffsetGrip())}};
  for (const auto& [name, text] : actions)
  {
    std::ofstream out(characters / name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
      return false;
  }
  // A file beside the data folder that a name leaving the source would reach.
  std::ofstream outside(dataFolder / "Outside.action", std::ios::binary | std::ios::trunc);
  outside << ActionText(POSE_CLIP, false);
  return bool(outside);
}

// An idle activity as far as grasping needs it: "No idling gestures".
class GRASP_TEST_ACTIVITY : public CHARACTER_ACTIVITY
{
public:
  GRASP_TEST_ACTIVITY(CHARACTER* owner, int number) : CHARACTER_ACTIVITY(owner, number) {}
  bool Initialise() override
  {
    PROPERTY_MANAGER& properties = GetOwner()->GetProperties();
    SetTargetProperty(properties.AddDefault((std::string(GetActivityName(GetNumber())) + " Target").c_str(),
                                            TYPED_VALUE(""), PROPERTY::HIDDEN));
    if (GetNumber() == CHARACTER_ACTIVITY_NUMBER_IDLE)
      properties.AddDefault("No idling gestures", TYPED_VALUE(false), PROPERTY::HIDDEN);
    return CHARACTER_ACTIVITY::Initialise();
  }
};

class GRASPING_BEHAVIOUR_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    ASSERT_TRUE(m_Session.World().IsReady());
    SeedRand(5);
    MakeGuide(ARMED_ENTRY);
  }

  void MakeGuide(const char* entry)
  {
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&m_Session.World().Game(), {{"Walk Style", SAMPLE_GUIDE_WALK_STYLE}}, &initialised,
                                entry));
    ASSERT_TRUE(m_Guide && initialised) << (m_Session.Boxes().m_Texts.empty() ? "" : m_Session.Boxes().m_Texts[0]);
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
    m_Grasping = dynamic_cast<CHARACTER_BEHAVIOUR_GRASPING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GRASPING));
    ASSERT_NE(m_Grasping, nullptr);
    Frame();
  }

  // The guide's graph and the behaviour, as the character's update runs them.
  void Frame()
  {
    POSE* pose = m_Guide->GetModel()->m_Pose;
    for (int i = 0; i < CHARACTER_ROOT_COUNT; ++i)
      if (EMPTY_NODE* root = m_Guide->GetRoot(i))
        root->Update(CHARACTER_FRAME_SECONDS, pose);
    POSE::ApplyToNodes(pose);
    m_Guide->UpdateBehaviours(CHARACTER_FRAME_SECONDS);
  }

  VECTOR3 BoneWorld(const char* name)
  {
    SCENE_NODE* bone = FindNodeByName(m_Guide->GetModel(), name);
    EXPECT_NE(bone, nullptr);
    if (!bone)
      return {};
    RefreshWorldTransformFromRoot(bone, nullptr);
    return bone->m_WorldMatrix.GetTranslation();
  }

  // The guide's scale in the world: his bones' lengths are in his own units.
  float Scale() { return PointDistance(BoneWorld("RBicep"), BoneWorld("RForearm")) / BICEP; }

  // A small prop `ahead` in front of and `below` the right arm's root, in
  // the guide's own units.
  TEST_MOVABLE* PropNearHand(const char* name, float ahead, float below)
  {
    const VECTOR3 shoulder = BoneWorld("RBicep");
    const float scale = Scale();
    TEST_MOVABLE* prop = m_Session.World().AddMovableAt(
        name, VECTOR3(shoulder.x, shoulder.y - below * scale, shoulder.z + ahead * scale), VECTOR3(0.1f, 0.1f, 0.1f));
    EXPECT_TRUE(prop && prop->AddToWorld());
    return prop;
  }

  static void SetText(GAME_OBJECT* object, const char* name, const char* value)
  {
    if (PROPERTY* property = object->GetProperties().Find(name))
      property->SetValue(TYPED_VALUE(value));
    else
      object->GetProperties().Create(name, TYPED_VALUE(value));
  }

  int Invoke(const char* method, const char* argument = nullptr)
  {
    if (!argument)
      return m_Guide->GetMethodTable().Invoke(method);
    PROPERTY name("Name", TYPED_VALUE(argument));
    return m_Guide->GetMethodTable().Invoke(method, &name);
  }

  std::string Text(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }

  bool Flag(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found && found->GetValue().AsBool();
  }

  float Crouch()
  {
    LOWERBODYADJUST_NODE* lower = m_Guide->GetLowerBodyAdjust();
    const ANIM_CURVE* curve = lower ? lower->GetUpperBodyHeightCurve() : nullptr;
    return curve ? curve->Evaluate(lower->GetTime()) : 0.0f;
  }

  // Whether the game's sphere query (the world's object grid, which
  // activities search) finds the prop within 2 m of where it is.
  bool QueryFinds(GAME_ENTITY* prop)
  {
    POINTER_ARRAY<GAME_OBJECT> found;
    m_Session.World().Game().FindObjectsInSphere(prop->GetPosition(), 2.0f, found, nullptr, false);
    return found.Contains(prop);
  }

  bool Said(const std::string& text) { return m_Session.Boxes().Said(text.c_str()); }

  TEST_FRAMEWORK_MAKERS m_Makers{{}, [](CHARACTER* owner, int number) -> std::unique_ptr<CHARACTER_ACTIVITY> {
                                   return std::make_unique<GRASP_TEST_ACTIVITY>(owner, number);
                                 }};
  CHARACTER_TEST_SESSION m_Session{WriteGraspFiles};
  OWNED<CHARACTER> m_Guide;
  CHARACTER_BEHAVIOUR_GRASPING* m_Grasping = nullptr;
};

TEST_F(GRASPING_BEHAVIOUR_TEST, ANearPropIsReachedForCrouchingThenHeldAndReleasedAndReturned)
{
  TEST_MOVABLE* prop = PropNearHand("Cup", 0.25f, 0.75f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Walk", "Carrying");
  const VECTOR3 start = prop->GetPosition();
  prop->SetStartPosition(start);
  WORLD_ENTRY* entry = prop->GetWorldEntry();
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(QueryFinds(prop));
  const int32_t flagsBefore = entry->m_Flags;

  ASSERT_EQ(Invoke("Grasp", "Cup"), 1);
  EXPECT_NE(m_Grasping->GetActiveValue(), 0);
  EXPECT_TRUE(m_Grasping->IsAttaining());
  // Out of the world while held, and carried with the object's walk.
  EXPECT_FALSE(QueryFinds(prop));
  EXPECT_NE(entry->m_Flags & WORLD_ENTRY_NO_SWEEPS, 0);
  EXPECT_EQ(Text("Walk Style"), "Carrying");
  EXPECT_TRUE(Flag("No idling gestures"));

  // He crouches and leads the hand until it arrives.
  float deepest = 0.0f;
  int frames = 0;
  VECTOR3 handAtArrival;
  EMPTY_NODE* upper = m_Guide->GetRoot(CHARACTER_ROOT_UPPER);
  ASSERT_NE(upper, nullptr);
  while (m_Grasping->IsAttaining() && frames < 200)
  {
    Frame();
    ++frames;
    deepest = std::fmin(deepest, Crouch());
    handAtArrival = BoneWorld("RHand");
    if (frames == 1)
    {
      // The hand's pose plays under the reach, which has the last word on the arm.
      const int pose = upper->IndexOfChild(m_Grasping->GetPoseNode());
      EXPECT_GE(pose, 0);
      EXPECT_GT(upper->IndexOfChild(m_Grasping->GetReachNode()), pose);
    }
  }
  ASSERT_FALSE(m_Grasping->IsAttaining());
  // The arm eases from the reached pose: a held copy of it fades out.
  bool fading = false;
  for (int i = 0; i < upper->GetChildCount(); ++i)
    if (ANIM_NODE* child = upper->GetChild(i); child && child->GetChildCount() > 0)
      fading = fading || dynamic_cast<POSE_HOLD_NODE*>(child->GetChild(0)) != nullptr;
  EXPECT_TRUE(fading);
  EXPECT_GT(frames, 2);
  EXPECT_NEAR(deepest, -CHARACTER_BEHAVIOUR_GRASPING::CROUCH_DEPTH, 0.05f);
  ASSERT_NE(m_Grasping->GetReachNode(), nullptr);
  EXPECT_TRUE(m_Grasping->GetReachNode()->HasArrived());
  EXPECT_EQ(m_Grasping->GetReachNode()->GetParent(), nullptr);
  // The grip is the identity: the hand arrived on the prop.
  EXPECT_LT(PointDistance(handAtArrival, start), 0.02f);

  // Holding: he stands up and the prop goes where the hand goes.
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_NEAR(Crouch(), 0.0f, 1e-4f);
  EXPECT_LT(PointDistance(prop->GetPosition(), BoneWorld("RHand")), 1e-3f);
  m_Guide->SetPosition(VECTOR3(-3.0f, 0.0f, -5.0f));
  Frame();
  EXPECT_LT(PointDistance(prop->GetPosition(), BoneWorld("RHand")), 1e-3f);
  EXPECT_GT(PointDistance(prop->GetPosition(), start), 1.0f);
  EXPECT_FALSE(QueryFinds(prop));

  ASSERT_EQ(Invoke("Release And Return"), 1);
  EXPECT_EQ(m_Grasping->GetActiveValue(), 0);
  EXPECT_LT(PointDistance(prop->GetPosition(), start), 1e-4f);
  EXPECT_TRUE(QueryFinds(prop));
  EXPECT_EQ(entry->m_Flags, flagsBefore);
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
  EXPECT_FALSE(Flag("No idling gestures"));
  // Inactive: releasing again neither moves it nor answers success.
  prop->SetPosition(VECTOR3(-4.0f, 0.05f, -3.0f));
  EXPECT_EQ(Invoke("Release And Return"), 0);
  EXPECT_LT(PointDistance(prop->GetPosition(), VECTOR3(-4.0f, 0.05f, -3.0f)), 1e-4f);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, ReachBoundaryAndAFarPropGoStraightToTheHand)
{
  // Just beyond arm's length plus the crouch allowance: no reaching.
  const float limit = BICEP + FOREARM + CHARACTER_BEHAVIOUR_GRASPING::REACH_ALLOWANCE;
  struct CASE
  {
    float m_Distance;
    bool m_Attaining;
  };
  const CASE cases[] = {{limit - 0.02f, true}, {limit + 0.02f, false}, {3.0f, false}};
  int index = 0;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(index);
    const std::string name = "Far" + std::to_string(index++);
    TEST_MOVABLE* prop = PropNearHand(name.c_str(), 0.0f, c.m_Distance);
    ASSERT_NE(prop, nullptr);
    SetText(prop, "Grasp", "RightGrasp.action");
    ASSERT_EQ(Invoke("Grasp", name.c_str()), 1);
    EXPECT_EQ(m_Grasping->IsAttaining(), c.m_Attaining);
    if (!c.m_Attaining)
    {
      Frame();
      EXPECT_LT(PointDistance(prop->GetPosition(), BoneWorld("RHand")), 1e-3f);
      // No crouch and no reach for a prop taken at once.
      EXPECT_EQ(m_Grasping->GetReachNode()->GetParent(), nullptr);
    }
    ASSERT_EQ(Invoke("Release"), 1);
    EXPECT_TRUE(QueryFinds(prop));
  }
}

TEST_F(GRASPING_BEHAVIOUR_TEST, TheHeldPropSitsOnTheHandThroughTheInverseGrip)
{
  TEST_MOVABLE* prop = PropNearHand("Torch", 0.0f, 3.0f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "OffsetGrasp.action");
  ASSERT_EQ(Invoke("Grasp", "Torch"), 1);
  ASSERT_FALSE(m_Grasping->IsAttaining());
  Frame();
  // prop = grip^-1 x hand: the hand is where the grip puts it on the prop.
  SCENE_NODE* hand = FindNodeByName(m_Guide->GetModel(), "RHand");
  ASSERT_NE(hand, nullptr);
  RefreshWorldTransformFromRoot(hand, nullptr);
  MATRIX handFromProp;
  MatrixMultiply(handFromProp, OffsetGrip(), prop->GetTransform());
  for (int row = 0; row < 4; ++row)
    EXPECT_LT(PointDistance(handFromProp.GetRow(row), hand->m_WorldMatrix.GetRow(row)), 1e-3f) << row;
  EXPECT_GT(PointDistance(prop->GetPosition(), hand->m_WorldMatrix.GetTranslation()), 0.01f);

  // Without a "Walk" on the prop, releasing leaves the walk style alone.
  m_Guide->GetProperties().Find("Walk Style")->SetValue(TYPED_VALUE("Changed"));
  ASSERT_EQ(Invoke("Release"), 1);
  EXPECT_EQ(Text("Walk Style"), "Changed");
  // Put back with its stored orientation.
  const MATRIX rotation = prop->GetTransform();
  EXPECT_LT(PointDistance(rotation.GetRow(0), VECTOR3(1, 0, 0)), 1e-4f);
  EXPECT_LT(PointDistance(rotation.GetRow(2), VECTOR3(0, 0, 1)), 1e-4f);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, GraspingAnotherPropPutsTheFirstBack)
{
  TEST_MOVABLE* first = PropNearHand("First", 0.0f, 3.0f);
  TEST_MOVABLE* second = PropNearHand("Second", 0.5f, 3.0f);
  ASSERT_TRUE(first && second);
  for (TEST_MOVABLE* prop : {first, second})
  {
    SetText(prop, "Grasp", "RightGrasp.action");
    SetText(prop, "Walk", prop == first ? "CarryOne" : "CarryTwo");
  }
  ASSERT_EQ(Invoke("Grasp", "First"), 1);
  Frame();
  ASSERT_EQ(Invoke("Grasp", "Second"), 1);
  EXPECT_TRUE(QueryFinds(first));
  EXPECT_EQ(first->GetWorldEntry()->m_Flags & WORLD_ENTRY_NO_SWEEPS, 0);
  EXPECT_FALSE(QueryFinds(second));
  EXPECT_EQ(Text("Walk Style"), "CarryTwo");
  Frame();
  ASSERT_EQ(Invoke("Release"), 1);
  EXPECT_TRUE(QueryFinds(second));
  // The walk style from before either prop.
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, AnUnreachableTargetIsTakenOnceTheCrouchIsComplete)
{
  // Within the crouch allowance but above and behind the shoulder, where no
  // arm goes.
  TEST_MOVABLE* prop = PropNearHand("Behind", -0.3f, -0.3f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  ASSERT_EQ(Invoke("Grasp", "Behind"), 1);
  ASSERT_TRUE(m_Grasping->IsAttaining());
  int frames = 0;
  while (m_Grasping->IsAttaining() && frames < 200)
  {
    Frame();
    ++frames;
    if (m_Grasping->IsAttaining())
    {
      EXPECT_GT(Crouch(), -CHARACTER_BEHAVIOUR_GRASPING::CROUCH_DEPTH + 1e-4f) << "still reaching when crouched";
    }
  }
  ASSERT_FALSE(m_Grasping->IsAttaining());
  // Taken at the bottom of the crouch; he stands up from there.
  EXPECT_NEAR(Crouch(), -CHARACTER_BEHAVIOUR_GRASPING::CROUCH_DEPTH, 1e-3f);
  EXPECT_GT(frames, 5);
  EXPECT_NE(m_Grasping->GetReachNode()->GetArm().GetStatus(), REACH_STATUS_SOLVED);
  EXPECT_FALSE(m_Grasping->GetReachNode()->HasArrived());
  Frame();
  EXPECT_LT(PointDistance(prop->GetPosition(), BoneWorld("RHand")), 1e-3f);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, FailedStartsUndoEverything)
{
  TEST_MOVABLE* prop = PropNearHand("Box", 0.3f, 0.6f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Walk", "Carrying");
  WORLD_ENTRY* entry = prop->GetWorldEntry();
  const int32_t flagsBefore = entry->m_Flags;
  const VECTOR3 start = prop->GetPosition();
  struct CASE
  {
    const char* m_Grasp;
    std::string m_Message;
  };
  const CASE cases[] = {
      {"Missing.action", "Unable to load grasp action Missing.action"},
      {"NoPose.action", "Unable to load grasp action pose NoSuchPose"},
      // Names from the game reach disk only inside the characters source.
      {"../Outside.action", "Unable to load grasp action ../Outside.action"},
      {"/etc/passwd", "Unable to load grasp action /etc/passwd"},
      {"", "Unable to load grasp action "},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Grasp);
    SetText(prop, "Grasp", c.m_Grasp);
    EXPECT_EQ(Invoke("Grasp", "Box"), 0);
    EXPECT_TRUE(Said(c.m_Message));
    EXPECT_EQ(m_Grasping->GetActiveValue(), 0);
    EXPECT_TRUE(QueryFinds(prop));
    EXPECT_EQ(entry->m_Flags, flagsBefore);
    EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
    EXPECT_FALSE(m_Grasping->IsHoldingOutOfWorld());
    Frame();
    EXPECT_LT(PointDistance(prop->GetPosition(), start), 1e-4f);
  }

  // Without "Grasp" the object is let go at once: Start still succeeds.
  prop->GetProperties().DeleteByName("Grasp");
  EXPECT_EQ(Invoke("Grasp", "Box"), 1);
  EXPECT_EQ(m_Grasping->GetActiveValue(), 0);
  EXPECT_TRUE(QueryFinds(prop));
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
  // A name that finds nothing stops rather than starts.
  EXPECT_EQ(Invoke("Grasp", "Nobody"), 0);
  EXPECT_EQ(m_Grasping->GetActiveValue(), 0);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, AMissingArmBoneStopsCleanly)
{
  const char* const sides[] = {"left", "right"};
  const char* const reasons[] = {"hand", "arm root", "forearm"};
  int count = 0;
  for (int part = 0; part < 3; ++part)
  {
    MakeGuide(LackingEntry(ARM_PARTS[part]).c_str());
    const std::string prefix = std::string("CHARACTER_BEHAVIOUR_GRASPING::Initialise() failed on character ") +
                               m_Guide->GetName() + "\nReason: ";
    const std::string name = "Mug" + std::to_string(part);
    // Near his hands (he lacks one of the bones the other props are placed by).
    TEST_MOVABLE* prop =
        m_Session.World().AddMovableAt(name.c_str(), VECTOR3(-5.0f, 0.4f, -4.8f), VECTOR3(0.1f, 0.1f, 0.1f));
    ASSERT_TRUE(prop && prop->AddToWorld());
    SetText(prop, "Walk", "Carrying");
    WORLD_ENTRY* entry = prop->GetWorldEntry();
    const int32_t flagsBefore = entry->m_Flags;
    for (int side = 0; side < 2; ++side)
    {
      const std::string reason =
          std::string("Character does not appear to have a ") + sides[side] + " " + reasons[part];
      SCOPED_TRACE(reason);
      SetText(prop, "Grasp", side == 0 ? "LeftGrasp.action" : "RightGrasp.action");
      EXPECT_EQ(Invoke("Grasp", name.c_str()), 0);
      EXPECT_TRUE(Said(prefix + reason));
      ++count;
      EXPECT_EQ(m_Grasping->GetActiveValue(), 0);
      EXPECT_TRUE(QueryFinds(prop));
      EXPECT_EQ(entry->m_Flags, flagsBefore);
      EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
      // The next frames touch no reach built for another start.
      for (int i = 0; i < 3; ++i)
        Frame();
      EXPECT_EQ(m_Grasping->GetReachNode(), nullptr);
      EXPECT_FALSE(m_Grasping->IsAttaining() && m_Grasping->GetActiveValue() != 0);
    }
  }
  EXPECT_EQ(count, 6);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, TheSharedPoseClipKeepsItsHandForPlayAnimation)
{
  TEST_MOVABLE* prop = PropNearHand("Cup", 0.25f, 0.75f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  ASSERT_EQ(Invoke("Grasp", "Cup"), 1);
  // The behaviour's copy has no hand keys; the cached clip keeps them.
  ASSERT_NE(m_Grasping->GetHandlessPose(), nullptr);
  const NODE_ANIMATION* stripped = m_Grasping->GetHandlessPose()->FindTrack("RHand");
  ASSERT_NE(stripped, nullptr);
  EXPECT_TRUE(stripped->m_RotationKeys.empty());
  ANIM_CLIP* cached = CHARACTER::AcquireAnimClip(POSE_CLIP);
  ASSERT_NE(cached, nullptr);
  const NODE_ANIMATION* hand = cached->FindTrack("RHand");
  ASSERT_TRUE(hand && !hand->m_RotationKeys.empty());
  CHARACTER::ReleaseAnimClip(cached);
  for (int i = 0; i < 10; ++i)
    Frame();
  ASSERT_EQ(Invoke("Release"), 1);

  // "Play Animation" of the same clip still turns the hand.
  SCENE_NODE* handBone = FindNodeByName(m_Guide->GetModel(), "RHand");
  ASSERT_NE(handBone, nullptr);
  for (int i = 0; i < 20; ++i)
    Frame();
  ASSERT_EQ(Invoke("Play Animation", POSE_CLIP), 1);
  QUATERNION first;
  float turned = 0.0f;
  for (int i = 0; i < 30; ++i)
  {
    Frame();
    QUATERNION now;
    now.SetFromMatrix(handBone->m_Rotation);
    if (i == 0)
      first = now;
    turned = std::fmax(turned, AngleBetweenRadians(first, now));
  }
  EXPECT_GT(turned, 0.05f);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, IdlePoseWhileCarryingAndADeletedPropLeavesNothingDangling)
{
  TEST_MOVABLE* prop = PropNearHand("Lamp", 0.3f, 0.6f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Idle", SAMPLE_GUIDE_IDLE_CLIP);
  SetText(prop, "Idle Time", "0.25");
  ASSERT_EQ(Invoke("Grasp", "Lamp"), 1);
  CYCLE_NODE* idle = m_Grasping->GetIdleNode();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)->GetChild(0), static_cast<ANIM_NODE*>(idle));
  EXPECT_FLOAT_EQ(idle->GetStartTime(), 0.25f);
  EXPECT_FLOAT_EQ(idle->GetEndTime(), 0.25f);
  EXPECT_FLOAT_EQ(idle->GetLength(), 0.0f);
  for (int i = 0; i < 5; ++i)
    Frame();

  // The prop goes while reaching: the reach no longer follows its model.
  ASSERT_TRUE(m_Session.World().Game().DeleteObject(prop));
  EXPECT_EQ(m_Grasping->GetTarget(), nullptr);
  EXPECT_FALSE(m_Grasping->IsHoldingOutOfWorld());
  for (int i = 0; i < 5; ++i)
    Frame();
  ASSERT_EQ(Invoke("Release"), 1);
  EXPECT_EQ(m_Grasping->GetIdleNode(), nullptr);
  for (int i = 0; i < 20; ++i)
    Frame();
}

TEST_F(GRASPING_BEHAVIOUR_TEST, TheSampleGuideTakesUpACupAndPutsItBack)
{
  // The sample's own guide, as games have him.
  MakeGuide(TEST_GUIDE_ENTRY);
  ASSERT_NE(FindNodeByName(m_Guide->GetModel(), "RForearm"), nullptr);
  const VECTOR3 shoulder = BoneWorld("RBicep");
  TEST_MOVABLE* prop = m_Session.World().AddMovableAt(
      "SampleCup", VECTOR3(shoulder.x, shoulder.y - 0.3f, shoulder.z + 0.2f), VECTOR3(0.1f, 0.1f, 0.1f));
  ASSERT_TRUE(prop && prop->AddToWorld());
  prop->SetStartPosition(prop->GetPosition());
  SetText(prop, "Grasp", "RightGrasp.action");
  ASSERT_EQ(Invoke("Grasp", "SampleCup"), 1)
      << (m_Session.Boxes().m_Texts.empty() ? "" : m_Session.Boxes().m_Texts.back());
  EXPECT_TRUE(m_Grasping->IsAttaining());
  for (int i = 0; i < 200 && m_Grasping->IsAttaining(); ++i)
    Frame();
  ASSERT_FALSE(m_Grasping->IsAttaining());
  // His arm reached it (rather than giving up after the crouch).
  EXPECT_TRUE(m_Grasping->GetReachNode()->HasArrived());
  for (int i = 0; i < 20; ++i)
    Frame();
  EXPECT_LT(PointDistance(prop->GetPosition(), BoneWorld("RHand")), 1e-3f);
  EXPECT_FALSE(QueryFinds(prop));
  ASSERT_EQ(Invoke("Release And Return"), 1);
  EXPECT_LT(PointDistance(prop->GetPosition(), prop->GetStartPosition()), 1e-4f);
  EXPECT_TRUE(QueryFinds(prop));
}
} // namespace

TEST_F(GRASPING_BEHAVIOUR_TEST, BehavioursMadeAgainWhileHoldingTakeTheObjectAfresh)
{
  TEST_MOVABLE* prop = PropNearHand("Jug", 0.0f, 3.0f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Walk", "Carrying");
  ASSERT_EQ(Invoke("Grasp", "Jug"), 1);
  Frame();
  ASSERT_FALSE(QueryFinds(prop));

  // A new body makes the behaviours again: "Grasping Active" is still set,
  // so the new one takes the object up again.
  ASSERT_TRUE(m_Guide->CreateBehaviours());
  m_Grasping = dynamic_cast<CHARACTER_BEHAVIOUR_GRASPING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_GRASPING));
  ASSERT_NE(m_Grasping, nullptr);
  EXPECT_TRUE(m_Grasping->IsHoldingOutOfWorld());
  EXPECT_EQ(Text("Walk Style"), "Carrying");
  for (int i = 0; i < 3; ++i)
    Frame();
  EXPECT_FALSE(QueryFinds(prop));

  // Letting go puts it back into the grid and gives back the walk of
  // before the first grasp, not the carrying walk.
  ASSERT_EQ(Invoke("Release"), 1);
  EXPECT_TRUE(QueryFinds(prop));
  EXPECT_EQ(prop->GetWorldEntry()->m_Flags & WORLD_ENTRY_NO_SWEEPS, 0);
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, ACharacterDeletedWhileHoldingPutsTheObjectBack)
{
  TEST_MOVABLE* prop = PropNearHand("Mug", 0.25f, 0.75f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Idle", SAMPLE_GUIDE_IDLE_CLIP);
  ASSERT_EQ(Invoke("Grasp", "Mug"), 1);
  for (int i = 0; i < 4; ++i)
    Frame();
  ASSERT_FALSE(QueryFinds(prop));
  m_Grasping = nullptr;
  m_Guide.reset();
  EXPECT_TRUE(QueryFinds(prop));
  EXPECT_EQ(prop->GetWorldEntry()->m_Flags & WORLD_ENTRY_NO_SWEEPS, 0);
}

TEST_F(GRASPING_BEHAVIOUR_TEST, ATargetNameFindingNothingLetsGoOfTheHeldObject)
{
  TEST_MOVABLE* prop = PropNearHand("Vase", 0.0f, 3.0f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Walk", "Carrying");
  ASSERT_EQ(Invoke("Grasp", "Vase"), 1);
  Frame();
  ASSERT_FALSE(QueryFinds(prop));

  m_Grasping->SetTargetName("Nobody here");
  EXPECT_FALSE(m_Grasping->IsHoldingOutOfWorld());
  EXPECT_TRUE(QueryFinds(prop));
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
  // Nothing of the object is kept: deleting it and then letting go, going
  // on and ending the character touch no freed memory.
  ASSERT_TRUE(m_Session.World().Game().DeleteObject(prop));
  for (int i = 0; i < 3; ++i)
    Frame();
  Invoke("Release");
  m_Grasping = nullptr;
  m_Guide.reset();
}

TEST_F(GRASPING_BEHAVIOUR_TEST, AHeldObjectDeletedBeforeTheCharacterLeavesNothingDangling)
{
  TEST_MOVABLE* prop = PropNearHand("Pot", 0.0f, 3.0f);
  ASSERT_NE(prop, nullptr);
  SetText(prop, "Grasp", "RightGrasp.action");
  SetText(prop, "Walk", "Carrying");
  ASSERT_EQ(Invoke("Grasp", "Pot"), 1);
  Frame();
  ASSERT_FALSE(m_Grasping->IsAttaining());
  // The object goes first, as it may at the end of a game: the character
  // ending afterwards touches nothing of it and still gets its walk back.
  ASSERT_TRUE(m_Session.World().Game().DeleteObject(prop));
  EXPECT_FALSE(m_Grasping->IsHoldingOutOfWorld());
  Frame();
  ASSERT_TRUE(m_Guide->CreateBehaviours());
  EXPECT_EQ(Text("Walk Style"), SAMPLE_GUIDE_WALK_STYLE);
  m_Grasping = nullptr;
  m_Guide.reset();
}

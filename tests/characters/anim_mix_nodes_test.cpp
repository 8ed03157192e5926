#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// A figure with the bone names the character code looks for, saved as an
// object file and loaded back, with its pose.
class FIGURE : public LOADED_FIGURE
{
public:
  FIGURE()
  {
    GROUP_NODE built;
    built.SetName("Figure");
    const std::vector<std::pair<const char*, const char*>> bones = {
        {"Neck", nullptr},     {"Head", "Neck"},      {"RForearm", "Neck"},
        {"RHand", "RForearm"}, {"LThigh", nullptr},   {"LFoot", "LThigh"}};
    for (const auto& [name, parent] : bones)
    {
      auto* bone = new BONE_NODE();
      bone->SetName(name);
      bone->SetPosition(VECTOR3(0.1f, 0.2f, 0.3f));
      bone->SetParent(parent ? FindNodeByName(&built, parent) : &built);
    }
    EXPECT_TRUE(Load(built));
    // Distinct values everywhere, so that any stray write shows.
    for (int i = 0; m_Pose && i < m_Pose->GetCount(); ++i)
    {
      POSE_BONE& b = m_Pose->GetBones()[i];
      b.m_Position = VECTOR3(0.1f * i, 0.3f, -0.7f * i);
      b.m_Scale = VECTOR3(1.0f, 1.0f + 0.01f * i, 1.0f);
      b.m_Rotation.SetFromAxisAngle(VECTOR3(0.0f, 1.0f, 0.0f), 0.05f * i);
      b.m_Flags = POSE_POSITION | POSE_ROTATION | POSE_SCALE;
    }
  }
};

// A node that writes one bone (position x and/or a rotation) each update,
// then runs its children; counts its updates and the live instances.
class PROBE : public ANIM_NODE
{
public:
  explicit PROBE(int bone = -1) : ANIM_NODE(nullptr), m_Bone(bone) { ++s_Live; }
  ~PROBE() override { --s_Live; }

  bool Start(float t) override
  {
    ANIM_NODE::Start(t);
    m_Active = true;
    m_Started = t;
    return true;
  }
  bool Update(float dt, POSE* pose) override
  {
    ++m_Updates;
    m_Time += dt;
    if (m_QuitAt > 0.0f && m_Time >= m_QuitAt)
    {
      Finish();
      return false;
    }
    if (pose && m_Bone >= 0 && m_Bone < pose->GetCount())
    {
      POSE_BONE& b = pose->GetBones()[m_Bone];
      if (m_WritePosition)
      {
        b.m_Position = VECTOR3(m_X, 0.0f, 0.0f);
        b.m_Flags |= POSE_POSITION;
      }
      if (m_WriteRotation)
      {
        b.m_Rotation = m_Rotation;
        b.m_Flags |= POSE_ROTATION;
      }
    }
    UpdateChildren(dt, pose);
    return true;
  }

  static inline int s_Live = 0;
  int m_Bone;
  bool m_WritePosition = false;
  bool m_WriteRotation = false;
  float m_X = 0.0f;
  QUATERNION m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
  float m_QuitAt = 0.0f; // finishes (and deletes itself) once its time reaches this
  int m_Updates = 0;
  float m_Started = -100.0f;
};

PROBE* WritingX(int bone, float x)
{
  auto* p = new PROBE(bone);
  p->m_WritePosition = true;
  p->m_X = x;
  return p;
}

PROBE* WritingRotation(int bone, const QUATERNION& q)
{
  auto* p = new PROBE(bone);
  p->m_WriteRotation = true;
  p->m_Rotation = q;
  return p;
}

struct FINISH_COUNTER : ANIM_NODE_LISTENER
{
  void OnNodeFinished(int, float* overshoot) override
  {
    ++m_Count;
    m_Overshoot = *overshoot;
  }
  int m_Count = 0;
  float m_Overshoot = -1.0f;
};

std::vector<POSE_BONE> Snapshot(const POSE& pose)
{
  return std::vector<POSE_BONE>(pose.GetBones(), pose.GetBones() + pose.GetCount());
}

bool SameBone(const POSE_BONE& x, const POSE_BONE& y)
{
  return x.m_Node == y.m_Node && x.m_Flags == y.m_Flags &&
         !std::memcmp(&x.m_Rotation, &y.m_Rotation, sizeof(QUATERNION)) &&
         !std::memcmp(&x.m_Position, &y.m_Position, sizeof(VECTOR3)) &&
         !std::memcmp(&x.m_Scale, &y.m_Scale, sizeof(VECTOR3));
}

bool SameBits(const std::vector<POSE_BONE>& a, const POSE& b)
{
  if (static_cast<int>(a.size()) != b.GetCount())
    return false;
  for (int i = 0; i < b.GetCount(); ++i)
    if (!SameBone(a[i], b.GetBones()[i]))
      return false;
  return true;
}

class MIX_NODES : public ::testing::Test
{
protected:
  void SetUp() override { PROBE::s_Live = 0; }
  void TearDown() override { EXPECT_EQ(PROBE::s_Live, 0) << "probe nodes leaked or were kept"; }
};

} // namespace

TEST_F(MIX_NODES, ConstructionAndStartReachEveryChild)
{
  AMIX_NODE amix(nullptr);
  EXPECT_EQ(amix.GetType(), ANIM_NODE_AMIX);
  EXPECT_STREQ(amix.GetName(), "AMIX");
  EXPECT_EQ(amix.GetEndTime(), -1.0f);
  EXPECT_TRUE(amix.GetHandOver());
  EXPECT_TRUE(amix.GetFinishChildren());
  EXPECT_EQ(amix.GetWeightCurve(), nullptr);

  SQUATBLEND_NODE blend(nullptr);
  EXPECT_EQ(blend.GetType(), ANIM_NODE_SQUATBLEND);
  EXPECT_STREQ(blend.GetName(), "SQUATBLEND");
  EXPECT_FALSE(blend.IsEntering());
  EXPECT_FALSE(blend.IsLeaving());

  POSE_HOLD_NODE hold(nullptr, nullptr);
  EXPECT_EQ(hold.GetType(), ANIM_NODE_DEFAULT);
  EXPECT_EQ(hold.GetHeldPose().GetCount(), 0);

  // Start at 2: time 2, overshoot cleared, every child started with 2.
  amix.SetActive(false);
  amix.SetOvershoot(3.0f);
  auto* a = new PROBE();
  auto* b = new PROBE();
  amix.AddChild(a);
  amix.AddChild(b);
  EXPECT_TRUE(amix.Start(2.0f));
  EXPECT_TRUE(amix.IsActive());
  EXPECT_EQ(amix.GetTime(), 2.0f);
  EXPECT_EQ(amix.GetOvershoot(), 0.0f);
  EXPECT_EQ(a->m_Started, 2.0f);
  EXPECT_EQ(b->m_Started, 2.0f);

  // Installing a curve replaces (and frees) the one before; ASan watches.
  amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.25f));
  amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.75f));
  EXPECT_EQ(amix.GetWeightCurve()->Evaluate(0.0f), 0.75f);
  amix.SetEndTime(4.5f);
  EXPECT_EQ(amix.GetEndTime(), 4.5f);
}

TEST_F(MIX_NODES, AmixWithoutWeightLeavesThePoseBitForBitWhileChildrenRun)
{
  FIGURE figure;
  const int hand = figure.Index("RHand");
  // Exactly 0, no curve at all, and a curve that gives no number.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct CASE
  {
    const char* name;
    bool hasCurve;
    float weight;
  };
  for (const CASE& c : {CASE{"zero", true, 0.0f}, CASE{"none", false, 0.0f}, CASE{"nan", true, nan}})
  {
    AMIX_NODE amix(nullptr);
    amix.SetAutoDelete(false);
    if (c.hasCurve)
      amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(c.weight));
    PROBE* child = WritingX(hand, 42.0f);
    child->m_WriteRotation = true;
    child->m_Rotation = AboutAxisRadians({0.0f, 1.0f, 0.0f}, 1.0f);
    amix.AddChild(child);
    const auto before = Snapshot(*figure.m_Pose);
    EXPECT_TRUE(amix.Update(0.25f, figure.m_Pose));
    EXPECT_TRUE(amix.Update(0.25f, figure.m_Pose));
    EXPECT_TRUE(SameBits(before, *figure.m_Pose)) << c.name;
    EXPECT_EQ(child->m_Updates, 2) << c.name;
    EXPECT_EQ(child->GetTime(), 0.5f) << c.name;
    EXPECT_EQ(amix.GetTime(), 0.5f) << c.name;
  }
}

TEST_F(MIX_NODES, AmixBlendsOnlyWhatItsChildrenSet)
{
  FIGURE figure;
  const int hand = figure.Index("RHand");
  const QUATERNION target = AboutAxisRadians({0.0f, 1.0f, 0.0f}, 1.2f);

  AMIX_NODE amix(nullptr);
  amix.SetAutoDelete(false);
  amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.5f));
  amix.AddChild(WritingRotation(hand, target));
  const auto before = Snapshot(*figure.m_Pose);
  amix.Update(0.1f, figure.m_Pose);

  QUATERNION halfway;
  halfway.Slerp(before[hand].m_Rotation, target, 0.5f);
  for (int i = 0; i < figure.m_Pose->GetCount(); ++i)
  {
    const POSE_BONE& now = figure.m_Pose->GetBones()[i];
    EXPECT_EQ(now.m_Flags, before[i].m_Flags) << i;
    EXPECT_EQ(std::memcmp(&now.m_Position, &before[i].m_Position, sizeof(VECTOR3)), 0) << i;
    EXPECT_EQ(std::memcmp(&now.m_Scale, &before[i].m_Scale, sizeof(VECTOR3)), 0) << i;
    if (i != hand)
    {
      EXPECT_EQ(std::memcmp(&now.m_Rotation, &before[i].m_Rotation, sizeof(QUATERNION)), 0) << i;
    }
  }
  const QUATERNION& got = figure.m_Pose->GetBones()[hand].m_Rotation;
  EXPECT_NEAR(got.x, halfway.x, 1e-6f);
  EXPECT_NEAR(got.y, halfway.y, 1e-6f);
  EXPECT_NEAR(got.z, halfway.z, 1e-6f);
  EXPECT_NEAR(got.w, halfway.w, 1e-6f);

  // A bone value the incoming pose lacks takes the children's value.
  figure.Record("RHand").m_Flags &= ~POSE_ROTATION;
  amix.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(std::memcmp(&figure.m_Pose->GetBones()[hand].m_Rotation, &target, sizeof(QUATERNION)), 0);
  EXPECT_TRUE(figure.Record("RHand").m_Flags & POSE_ROTATION);

  // At full weight the children write straight into the pose.
  amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(1.5f));
  amix.AddChild(WritingX(figure.Index("LFoot"), 9.0f));
  amix.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(figure.Record("LFoot").m_Position.x, 9.0f);
}

TEST_F(MIX_NODES, AmixChildLeavingMidMixDoesNotSkipTheNext)
{
  FIGURE figure;
  AMIX_NODE amix(nullptr);
  amix.SetAutoDelete(false);
  amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.5f));
  auto* quitter = WritingX(figure.Index("Head"), 100.0f);
  quitter->m_QuitAt = 0.1f;
  auto* writer = WritingX(figure.Index("Head"), 3.0f);
  amix.AddChild(quitter);
  amix.AddChild(writer);
  figure.Record("Head").m_Position = VECTOR3(1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(amix.Update(0.1f, figure.m_Pose));
  EXPECT_EQ(PROBE::s_Live, 1);
  ASSERT_EQ(amix.GetChildCount(), 1);
  EXPECT_EQ(writer->m_Updates, 1);
  EXPECT_FLOAT_EQ(figure.Record("Head").m_Position.x, 2.0f);
}

TEST_F(MIX_NODES, AmixEndTimeDecidesWhenTheMixCompletes)
{
  FIGURE figure;
  {
    // -1: never, however long it runs.
    AMIX_NODE amix(nullptr);
    amix.SetAutoDelete(false);
    amix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(1.0f));
    amix.AddChild(new PROBE());
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(amix.Update(10.0f, figure.m_Pose));
    EXPECT_FALSE(amix.IsFinished());
  }
  {
    // 0: on the first update, overshoot = the time reached.
    EMPTY_NODE parent(nullptr);
    auto* amix = new AMIX_NODE(nullptr);
    FINISH_COUNTER listener;
    amix->SetListener(&listener);
    amix->SetEndTime(0.0f);
    amix->SetHandOver(false);
    amix->AddChild(new PROBE());
    parent.AddChild(amix);
    parent.Update(0.125f, figure.m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 0);
    EXPECT_EQ(listener.m_Count, 1);
    EXPECT_EQ(listener.m_Overshoot, 0.125f);
  }
  {
    // No children: finishes on its first update while active, not before.
    EMPTY_NODE parent(nullptr);
    auto* amix = new AMIX_NODE(nullptr);
    parent.AddChild(amix);
    amix->SetActive(false);
    parent.Update(0.1f, figure.m_Pose);
    ASSERT_EQ(parent.GetChildCount(), 1);
    amix->SetActive(true);
    parent.Update(0.1f, figure.m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 0);
  }
}

TEST_F(MIX_NODES, AmixHandsItsChildrenOverInOrderAtFullWeight)
{
  FIGURE figure;
  EMPTY_NODE parent(nullptr);
  auto* before = new PROBE();
  auto* amix = new AMIX_NODE(nullptr);
  auto* after = new PROBE();
  auto* first = WritingX(figure.Index("Head"), 1.0f);
  auto* second = WritingX(figure.Index("Head"), 2.0f);
  amix->AddChild(first);
  amix->AddChild(second);
  amix->SetWeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, 1.0f, 0.0f, 1.0f));
  amix->SetEndTime(1.0f);
  parent.AddChild(before);
  parent.AddChild(amix);
  parent.AddChild(after);

  parent.Update(0.5f, figure.m_Pose);
  ASSERT_EQ(parent.GetChildCount(), 3);
  parent.Update(0.75f, figure.m_Pose);
  ASSERT_EQ(parent.GetChildCount(), 4);
  EXPECT_EQ(parent.GetChild(0), before);
  EXPECT_EQ(parent.GetChild(1), after);
  EXPECT_EQ(parent.GetChild(2), first);
  EXPECT_EQ(parent.GetChild(3), second);
  EXPECT_EQ(first->GetParent(), &parent);
  // The handed-over children keep running under the parent.
  const int updates = first->m_Updates;
  parent.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(first->m_Updates, updates + 1);
  EXPECT_EQ(figure.Record("Head").m_Position.x, 2.0f);
}

TEST_F(MIX_NODES, AmixEndWithoutHandOverFinishesOrKeepsItsChildren)
{
  FIGURE figure;
  struct CASE
  {
    const char* name;
    float weight;
    bool handOver;
    bool finishChildren;
    int childFinishes; // per child
  };
  // Below full weight with hand-over set: nothing handed, nothing finished;
  // the children go with the node.
  const CASE cases[] = {
      {"hand-over below 1", 0.5f, true, true, 0},
      {"finish children", 1.0f, false, true, 1},
      {"keep children", 1.0f, false, false, 0},
  };
  for (const CASE& c : cases)
  {
    EMPTY_NODE parent(nullptr);
    auto* amix = new AMIX_NODE(nullptr);
    amix->SetWeightCurve(std::make_unique<CONSTANT_CURVE>(c.weight));
    amix->SetEndTime(0.5f);
    amix->SetHandOver(c.handOver);
    amix->SetFinishChildren(c.finishChildren);
    FINISH_COUNTER counters[2];
    for (FINISH_COUNTER& counter : counters)
    {
      // Kept alive by the test so that a finish can be counted after deletion.
      auto* child = new PROBE();
      child->SetListener(&counter);
      amix->AddChild(child);
    }
    parent.AddChild(amix);
    parent.Update(1.0f, figure.m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 0) << c.name;
    for (const FINISH_COUNTER& counter : counters)
      EXPECT_EQ(counter.m_Count, c.childFinishes) << c.name;
    EXPECT_EQ(PROBE::s_Live, 0) << c.name;
  }

  // A held child stays listed when finished and goes with the node.
  {
    EMPTY_NODE parent(nullptr);
    auto* amix = new AMIX_NODE(nullptr);
    amix->SetEndTime(0.0f);
    amix->SetHandOver(false);
    auto* held = new PROBE();
    held->SetHold(true);
    amix->AddChild(held);
    amix->AddChild(new PROBE());
    parent.AddChild(amix);
    parent.Update(0.1f, figure.m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 0);
  }
}

TEST_F(MIX_NODES, AmixWithoutParentKeepsChildrenAtHandOver)
{
  FIGURE figure;
  // A root fade has nowhere to hand over to: its children go with it.
  auto* amix = new AMIX_NODE(nullptr);
  amix->SetWeightCurve(std::make_unique<CONSTANT_CURVE>(1.0f));
  amix->SetEndTime(0.0f);
  amix->AddChild(new PROBE());
  amix->AddChild(new PROBE());
  EXPECT_FALSE(amix->Update(0.1f, figure.m_Pose));
  EXPECT_EQ(PROBE::s_Live, 0);
}

TEST_F(MIX_NODES, SquatblendAtTheEndsLetsOneInputWrite)
{
  FIGURE figure;
  const int head = figure.Index("Head");
  SQUATBLEND_NODE blend(nullptr);
  PROBE* inputs[4] = {WritingX(head, 10.0f), WritingX(head, 20.0f), WritingX(head, 30.0f), WritingX(head, 40.0f)};
  blend.SetFirstInput(inputs[0]);
  blend.SetSecondInput(inputs[1]);
  blend.SetThirdInput(inputs[2]);
  blend.SetFourthInput(inputs[3]);
  for (PROBE* input : inputs)
  {
    EXPECT_FALSE(input->IsAutoDelete());
    EXPECT_EQ(input->m_Started, 0.0f);
  }
  auto counts = [&] {
    std::vector<int> n;
    for (PROBE* input : inputs)
      n.push_back(input->m_Updates);
    return n;
  };

  blend.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.0f));
  blend.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(figure.Record("Head").m_Position.x, 20.0f);
  EXPECT_EQ(counts(), (std::vector<int>{0, 1, 0, 0}));

  blend.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(1.0f));
  blend.SetEntering(true);
  blend.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(figure.Record("Head").m_Position.x, 30.0f);
  EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_FALSE(blend.IsEntering());

  blend.SetLeaving(true);
  const auto before = Snapshot(*figure.m_Pose);
  blend.Update(0.1f, figure.m_Pose);
  EXPECT_TRUE(SameBits(before, *figure.m_Pose));
  EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(MIX_NODES, SquatblendStepsMoveOnlyBonesTheInputsSet)
{
  FIGURE figure;
  const int head = figure.Index("Head");
  const int hand = figure.Index("RHand");
  const VECTOR3 up(0.0f, 1.0f, 0.0f);
  const QUATERNION qA = AboutAxisRadians(up, 0.1f), qP = AboutAxisRadians(up, 0.9f), qD = AboutAxisRadians(up, 1.3f);

  struct CASE
  {
    const char* name;
    bool entering;
    bool leaving;
    float expectedX; // head position at w = 0.5
  };
  // Incoming head x is 5. Ordinary: B(2) + w(P(6, target) - B) = 4.
  // Entering: P(5) + w(A(6, the target input) - P) = 5.5.
  // Leaving: B(2, source) + w(P(5) - B) = 3.5.
  const CASE cases[] = {
      {"ordinary", false, false, 4.0f}, {"entering", true, false, 5.5f}, {"leaving", false, true, 3.5f}};
  for (const CASE& c : cases)
  {
    figure.Record("Head").m_Position = VECTOR3(5.0f, 0.3f, -0.7f);
    // Bones with some values unset show whether a step sets flags it should not.
    figure.Record("LThigh").m_Flags = 0;
    figure.Record("LFoot").m_Flags = POSE_ROTATION;
    figure.Record("Neck").m_Flags = POSE_POSITION | POSE_ROTATION;
    const auto before = Snapshot(*figure.m_Pose);
    SQUATBLEND_NODE blend(nullptr);
    PROBE* previous = WritingRotation(hand, qA);
    // Rotations only on the hand (previous, next), positions only on the head.
    PROBE* source = WritingX(head, 2.0f);
    PROBE* target = WritingX(head, 6.0f);
    PROBE* next = WritingRotation(hand, qD);
    blend.SetFirstInput(previous);
    blend.SetSecondInput(source);
    blend.SetThirdInput(target);
    blend.SetFourthInput(next);
    blend.SetEntering(c.entering);
    blend.SetLeaving(c.leaving);
    blend.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.5f));
    figure.Record("RHand").m_Rotation = qP;
    blend.Update(0.1f, figure.m_Pose);

    EXPECT_NEAR(figure.Record("Head").m_Position.x, c.expectedX, 1e-5f) << c.name;
    // The hand's rotation runs along the spline the mode picks.
    // Work poses start as the incoming pose, so an input that leaves the hand
    // alone contributes its incoming rotation qP.
    QUATERNION expected;
    if (c.entering) // keys (P, P, A = target, B = next)
      expected.Spline(qP, qP, qP, qD, 0.5f);
    else if (c.leaving) // keys (A = previous, B = source, P, P)
      expected.Spline(qA, qP, qP, qP, 0.5f);
    else // keys (A = previous, B = source, P = target, D = next)
      expected.Spline(qA, qP, qP, qD, 0.5f);
    const QUATERNION& got = figure.Record("RHand").m_Rotation;
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << c.name;
    EXPECT_NEAR(got.w, expected.w, 1e-5f) << c.name;

    // No input set a scale, and bones nobody set keep values and flags.
    for (int i = 0; i < figure.m_Pose->GetCount(); ++i)
    {
      const POSE_BONE& now = figure.m_Pose->GetBones()[i];
      EXPECT_EQ(std::memcmp(&now.m_Scale, &before[i].m_Scale, sizeof(VECTOR3)), 0) << c.name << " " << i;
      EXPECT_EQ(now.m_Flags & POSE_SCALE, before[i].m_Flags & POSE_SCALE) << c.name << " " << i;
      if (i != head && i != hand)
      {
        EXPECT_TRUE(SameBone(before[i], now)) << c.name << " " << i;
      }
    }
  }
}

TEST_F(MIX_NODES, SquatblendInputsShiftWithoutDoubleOwnership)
{
  FIGURE figure;
  EMPTY_NODE graph(nullptr);
  auto* blend = new SQUATBLEND_NODE(nullptr);
  graph.AddChild(blend);
  blend->SetAutoDelete(true);

  // A node taken from a graph leaves it; the blend and its ancestors are refused.
  auto* listed = new PROBE();
  graph.AddChild(listed);
  blend->SetFirstInput(listed);
  EXPECT_EQ(graph.IndexOfChild(listed), -1);
  EXPECT_EQ(listed->GetParent(), nullptr);
  blend->SetSecondInput(blend);
  blend->SetThirdInput(&graph);
  EXPECT_EQ(blend->GetSecondInput(), nullptr);
  EXPECT_EQ(blend->GetThirdInput(), nullptr);

  // Shifting as the idle drift does: the same node sits in two slots for a
  // moment, and dropping one is done through DeleteInput.
  blend->SetSecondInput(new PROBE());
  blend->SetThirdInput(new PROBE());
  blend->DeleteInput(0);
  EXPECT_EQ(PROBE::s_Live, 2);
  blend->SetFirstInput(blend->GetSecondInput());
  blend->SetSecondInput(blend->GetThirdInput());
  blend->SetThirdInput(nullptr);
  EXPECT_NE(blend->GetFirstInput(), blend->GetSecondInput());
  blend->SetFourthInput(blend->GetSecondInput()); // twice held at the end
  EXPECT_EQ(PROBE::s_Live, 2);
  graph.DeleteChildren(); // the blend and its inputs, each once
  EXPECT_EQ(PROBE::s_Live, 0);
}

TEST_F(MIX_NODES, PoseHoldWritesItsOwnCopy)
{
  FIGURE figure;
  POSE* source = POSE::ConstructCopy(figure.m_Pose, 0);
  ASSERT_TRUE(source);
  source->GetBones()[figure.Index("RHand")].m_Flags = POSE_CAPTURED | POSE_SCALE;
  const auto held = Snapshot(*source);
  POSE_HOLD_NODE hold(nullptr, source);
  hold.SetAutoDelete(false);

  // Changing (or freeing) the source does not change what the node writes.
  source->GetBones()[0].m_Position = VECTOR3(99.0f, 99.0f, 99.0f);
  source->GetBones()[1].m_Flags = 0;
  delete source;

  // The held pose goes down first, then the children write over it.
  auto* child = WritingX(figure.Index("Head"), 7.0f);
  hold.AddChild(child);
  EXPECT_TRUE(hold.Start(1.5f));
  EXPECT_EQ(child->m_Started, 1.5f);
  figure.Record("LFoot").m_Position = VECTOR3(-3.0f, 0.0f, 0.0f);
  EXPECT_TRUE(hold.Update(0.1f, figure.m_Pose));
  std::vector<POSE_BONE> expected = held;
  expected[figure.Index("Head")].m_Position = VECTOR3(7.0f, 0.0f, 0.0f);
  expected[figure.Index("Head")].m_Flags |= POSE_POSITION;
  EXPECT_TRUE(SameBits(expected, *figure.m_Pose));

  // A held pose of fewer bones leaves the incoming pose with its count.
  POSE* small = POSE::Construct(2);
  ASSERT_TRUE(small);
  POSE_HOLD_NODE shortHold(nullptr, small);
  delete small;
  POSE incoming;
  ASSERT_TRUE(incoming.CopyFrom(*figure.m_Pose, 0));
  shortHold.Update(0.1f, &incoming);
  EXPECT_EQ(incoming.GetCount(), 2);
}

TEST_F(MIX_NODES, PoseHoldFinishesWhenEmptyOnlyWhenAsked)
{
  FIGURE figure;
  EMPTY_NODE parent(nullptr);
  auto* hold = new POSE_HOLD_NODE(nullptr, figure.m_Pose);
  parent.AddChild(hold);
  parent.Update(0.1f, figure.m_Pose);
  ASSERT_EQ(parent.GetChildCount(), 1);
  hold->SetFinishWhenEmpty(true);
  parent.Update(0.1f, figure.m_Pose);
  EXPECT_EQ(parent.GetChildCount(), 0); // finished and deleted; ASan watches
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/clip_binding.h"
#include "characters/clip_node.h"
#include "characters/snapshot_nodes.h"
#include "core/quaternion.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"
#include "tools/sample_animation.h"

namespace
{


// A long clip that holds the head turned by `radians` about x.
std::unique_ptr<ANIM_CLIP> HoldClip(float radians, float seconds = 10.0f)
{
  auto clip = UnitClip();
  clip->m_EndTime = seconds;
  AddTrack(*clip, "Head", {0.0f}, {AboutXRadians(radians)});
  return clip;
}

// A node whose updates follow a script: each returns the next result, and
// the node finishes itself when told to.
class SCRIPTED_NODE : public ANIM_NODE
{
public:
  explicit SCRIPTED_NODE(SCENE_NODE* owner, std::vector<bool> results = {}, int finishOnUpdate = -1)
    : ANIM_NODE(owner), m_Results(std::move(results)), m_FinishOnUpdate(finishOnUpdate)
  {
    SetAutoDelete(false);
  }
  bool Start(float t) override
  {
    ++m_Starts;
    m_Elapsed.clear();
    m_Active = true;
    return ANIM_NODE::Start(t);
  }
  bool Update(float dt, POSE* pose) override
  {
    (void)pose;
    const size_t index = m_Elapsed.size();
    m_Elapsed.push_back(dt);
    if (int(index) == m_FinishOnUpdate)
      Finish();
    return index < m_Results.size() ? m_Results[index] : true;
  }

  std::vector<bool> m_Results;
  int m_FinishOnUpdate;
  int m_Starts = 0;
  std::vector<float> m_Elapsed;
};

// The guide's skeleton after a trip through an object file.
class SNAPSHOT_FIXTURE : public SAMPLE_SKELETON_FIXTURE
{
protected:
  void SetUp() override
  {
    SAMPLE_SKELETON_FIXTURE::SetUp();
    if (HasFatalFailure())
      return;
    m_Head = FindBoneIndex(m_Root.get(), "Head");
    m_Neck = FindBoneIndex(m_Root.get(), "Neck");
    ASSERT_GT(m_Head, 0);
    ASSERT_GT(m_Neck, 0);
  }

  // The pose the rest of the graph gives each frame: every bone at rest with
  // its values valid, the head upright.
  void ResetPose()
  {
    for (int i = 0; i < m_Pose->GetCount(); ++i)
    {
      POSE_BONE& bone = *m_Pose->GetBone(i);
      bone.m_Rotation = QUATERNION{0.0f, 0.0f, 0.0f, 1.0f};
      bone.m_Flags = POSE_ROTATION;
    }
  }

  POSE_BONE& Head() { return *m_Pose->GetBone(m_Head); }

  // A clip node on the skeleton that the mix runs as its child.
  CLIP_NODE* AddClipChild(ANIM_NODE& mix, ANIM_CLIP* clip)
  {
    auto node = std::make_unique<CLIP_NODE>(clip, m_Root.get());
    node->SetAutoDelete(false);
    mix.AddChild(node.get());
    m_ClipNodes.push_back(std::move(node));
    return m_ClipNodes.back().get();
  }

  int m_Head = -1;
  int m_Neck = -1;
  std::vector<std::unique_ptr<CLIP_NODE>> m_ClipNodes;
};

} // namespace

TEST_F(SNAPSHOT_FIXTURE, MixMovesFromTheSnapshotToTheChildPoseOverTheEndTime)
{
  auto clip = HoldClip(PI / 2.0f);
  SNAPSHOTMIX_NODE mix(m_Root.get());
  mix.SetAutoDelete(false);
  EXPECT_EQ(mix.GetType(), ANIM_NODE_SNAPSHOTMIX);
  EXPECT_STREQ(mix.GetName(), "SNAPSHOTMIX");
  ASSERT_NE(mix.GetWeightCurve(), nullptr);
  EXPECT_FLOAT_EQ(mix.GetWeightCurve()->Evaluate(0.5f), 0.5f);
  AddClipChild(mix, clip.get());
  mix.SetEndTime(2.0f);
  ASSERT_TRUE(mix.Start(0.0f));
  EXPECT_TRUE(mix.IsPreparePending());

  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int frame = 0; frame < 4; ++frame)
  {
    SCOPED_TRACE(frame);
    ResetPose();
    EXPECT_TRUE(mix.Update(0.5f, m_Pose));
    EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), expected[frame] * PI / 2.0f, 1e-4f);
    EXPECT_TRUE(Head().m_Flags & POSE_ROTATION);
    // Bones the child leaves alone keep the incoming values.
    EXPECT_EQ(m_Pose->GetBone(m_Neck)->m_Rotation, (QUATERNION{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(mix.IsFinished(), frame == 3);
  }
  // The child ran once, for the whole end time, into the target.
  const POSE* target = mix.GetTargetPose();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetBone(m_Neck)->m_Flags, 0u);
  EXPECT_NEAR(AngleAboutXRadians(target->GetBone(m_Head)->m_Rotation), PI / 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(m_ClipNodes[0]->GetTime(), 2.0f);
}

TEST_F(SNAPSHOT_FIXTURE, MixEdgeCases)
{
  auto clip = HoldClip(PI / 2.0f);
  {
    SCOPED_TRACE("end time never set: weight 1 at once");
    SNAPSHOTMIX_NODE mix(m_Root.get());
    mix.SetAutoDelete(false);
    EXPECT_EQ(mix.GetEndTime(), -1.0f);
    CLIP_NODE* child = AddClipChild(mix, clip.get());
    mix.Start(0.0f);
    ResetPose();
    EXPECT_TRUE(mix.Update(0.1f, m_Pose));
    EXPECT_TRUE(mix.IsFinished());
    EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), PI / 2.0f, 1e-5f);
    // The child is not run backwards for an end time of -1.
    EXPECT_EQ(child->GetTime(), 0.0f);
  }
  {
    SCOPED_TRACE("no child: nothing to mix toward");
    SNAPSHOTMIX_NODE mix(m_Root.get());
    mix.SetAutoDelete(false);
    mix.SetEndTime(1.0f);
    mix.Start(0.0f);
    ResetPose();
    EXPECT_FALSE(mix.Update(0.1f, m_Pose));
    EXPECT_TRUE(mix.IsFinished());
    EXPECT_EQ(Head().m_Rotation, (QUATERNION{0.0f, 0.0f, 0.0f, 1.0f}));
  }
  {
    SCOPED_TRACE("a value the incoming pose lacks is taken whole");
    SNAPSHOTMIX_NODE mix(m_Root.get());
    mix.SetAutoDelete(false);
    AddClipChild(mix, clip.get());
    mix.SetEndTime(4.0f);
    mix.Start(0.0f);
    ResetPose();
    EXPECT_TRUE(mix.Update(1.0f, m_Pose));
    EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), PI / 8.0f, 1e-4f);
    ResetPose();
    Head().m_Flags = 0;
    EXPECT_TRUE(mix.Update(1.0f, m_Pose));
    EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), PI / 2.0f, 1e-5f);
    EXPECT_TRUE(Head().m_Flags & POSE_ROTATION);
  }
  {
    SCOPED_TRACE("an auto-delete mix in a graph deletes itself when done");
    SNAPSHOTMIX_NODE* mix = new SNAPSHOTMIX_NODE(m_Root.get());
    SCRIPTED_NODE parent(m_Root.get());
    parent.AddChild(mix);
    mix->SetEndTime(0.2f);
    mix->Start(0.0f);
    AddClipChild(*mix, clip.get());
    ResetPose();
    parent.UpdateChildren(0.1f, m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 1);
    parent.UpdateChildren(0.1f, m_Pose);
    EXPECT_EQ(parent.GetChildCount(), 0);
    // The clip node was the mix's child, not auto-delete: it is free again.
    EXPECT_EQ(m_ClipNodes.back()->GetParent(), nullptr);
  }
}

TEST_F(SNAPSHOT_FIXTURE, HandedInSnapshotIsWhereTheMixStarts)
{
  auto clip = HoldClip(PI / 2.0f);
  SNAPSHOTMIX_NODE mix(m_Root.get());
  mix.SetAutoDelete(false);
  AddClipChild(mix, clip.get());
  mix.SetEndTime(1.0f);

  // The snapshot: the head bent back by a quarter turn.
  ResetPose();
  Head().m_Rotation = AboutXRadians(-PI / 2.0f);
  mix.SetSnapshot(m_Pose);
  EXPECT_TRUE(mix.IsCaptured());
  ASSERT_NE(mix.GetTargetPose(), nullptr);
  EXPECT_EQ(mix.GetTargetPose()->GetBone(m_Head)->m_Flags, 0u);
  EXPECT_EQ(mix.GetSnapshotPose()->GetBone(m_Head)->m_Flags, POSE_ROTATION);

  // Start keeps it; the incoming pose (upright) is not what the mix starts from.
  mix.Start(0.0f);
  ResetPose();
  EXPECT_TRUE(mix.Update(0.5f, m_Pose));
  EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), 0.0f, 1e-4f);
  ResetPose();
  EXPECT_TRUE(mix.Update(0.25f, m_Pose));
  EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), PI / 4.0f, 1e-4f);

  // Dropping the snapshot: the next start takes it from the incoming pose.
  mix.SetSnapshot(nullptr);
  EXPECT_FALSE(mix.IsCaptured());
  EXPECT_EQ(mix.GetSnapshotPose(), nullptr);
  mix.Start(0.0f);
  ResetPose();
  EXPECT_TRUE(mix.Update(0.5f, m_Pose));
  EXPECT_NEAR(AngleAboutXRadians(Head().m_Rotation), PI / 4.0f, 1e-4f);
}

TEST_F(SNAPSHOT_FIXTURE, RotationMixLastsTheLargestTurnAtAQuarterTurnPerSecond)
{
  // Quaternion angles: a bone turned by r moves r/2 of quaternion angle, and
  // the mix covers pi/2 of that per second.
  struct CASE
  {
    const char* m_What;
    QUATERNION m_Target;
    float m_Seconds;
  };
  const QUATERNION quarter = AboutXRadians(PI / 2.0f);
  const CASE cases[] = {
      {"a quarter turn", quarter, 0.5f},
      {"the same turn with the other sign", QUATERNION{-quarter.x, -quarter.y, -quarter.z, -quarter.w}, 0.5f},
      {"a half turn", AboutXRadians(PI), 1.0f},
      {"no turn", QUATERNION{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    auto clip = std::make_unique<ANIM_CLIP>();
    clip->m_EndTime = 10.0f;
    auto head = std::make_unique<NODE_ANIMATION>();
    head->m_NodeName = "Head";
    head->m_KeyTimes = {0.0f};
    head->m_RotationKeys = {c.m_Target};
    clip->m_Tracks.push_back(std::move(head));

    ROTATION_SNAPSHOTMIX_NODE mix(m_Root.get());
    mix.SetAutoDelete(false);
    EXPECT_EQ(mix.GetType(), ANIM_NODE_SNAPSHOTMIX);
    EXPECT_FLOAT_EQ(mix.GetAngularRate(), PI / 2.0f);
    AddClipChild(mix, clip.get());
    mix.SetEndTime(7.0f); // the duration is measured, not set
    mix.Start(0.0f);
    ResetPose();
    // Frames that do not divide the durations, so rounding cannot move the end.
    const float dt = 0.12f;
    EXPECT_TRUE(mix.Update(dt, m_Pose));
    EXPECT_NEAR(mix.GetEndTime(), c.m_Seconds, 1e-5f);
    int frames = 1;
    while (!mix.IsFinished() && frames < 100)
    {
      ResetPose();
      EXPECT_TRUE(mix.Update(dt, m_Pose));
      ++frames;
    }
    EXPECT_EQ(frames, std::max(1, int(std::ceil(c.m_Seconds / dt))));
    // It lands on the target.
    const float dot = std::fabs(QuaternionDot(Head().m_Rotation, c.m_Target)) / Head().m_Rotation.Length();
    EXPECT_NEAR(dot, 1.0f, 1e-5f);
  }
}

TEST_F(SNAPSHOT_FIXTURE, RotationMixFailsWithItsChild)
{
  // A child that cannot write its pose ends the mix at once, with false.
  ROTATION_SNAPSHOTMIX_NODE mix(m_Root.get());
  mix.SetAutoDelete(false);
  SCRIPTED_NODE child(m_Root.get(), {false});
  mix.AddChild(&child);
  mix.Start(0.0f);
  ResetPose();
  EXPECT_FALSE(mix.Update(0.1f, m_Pose));
  EXPECT_TRUE(mix.IsFinished());
  EXPECT_EQ(child.m_Starts, 1);
  EXPECT_EQ(mix.GetAngle(), 0.0f);
  mix.RemoveChild(&child);
}

TEST_F(SNAPSHOT_FIXTURE, ConditionTakesTheFalseBranchTheFrameAfter)
{
  CONDITION_NODE condition(m_Root.get());
  condition.SetAutoDelete(false);
  EXPECT_EQ(condition.GetType(), ANIM_NODE_CONDITION);
  EXPECT_STREQ(condition.GetName(), "Condition");
  SCRIPTED_NODE test(m_Root.get(), {true, false});
  SCRIPTED_NODE yes(m_Root.get());
  SCRIPTED_NODE no(m_Root.get(), {true, true}, 1);
  condition.SetConditionNode(&test);
  condition.SetTrueNode(&yes);
  condition.SetFalseNode(&no);
  for (ANIM_NODE* node : {static_cast<ANIM_NODE*>(&test), static_cast<ANIM_NODE*>(&yes), static_cast<ANIM_NODE*>(&no)})
    condition.AddChild(node);

  ASSERT_TRUE(condition.Start(0.5f));
  EXPECT_EQ(test.m_Starts, 1);
  EXPECT_EQ(condition.GetCurrentNode(), &test);

  // True without finishing: still deciding.
  EXPECT_TRUE(condition.Update(0.1f, m_Pose));
  EXPECT_FALSE(condition.IsDecided());
  // False: the false node is started but not yet updated.
  EXPECT_TRUE(condition.Update(0.1f, m_Pose));
  EXPECT_TRUE(condition.IsDecided());
  EXPECT_FALSE(condition.GetResult());
  EXPECT_EQ(condition.GetCurrentNode(), &no);
  EXPECT_EQ(no.m_Starts, 1);
  EXPECT_TRUE(no.m_Elapsed.empty());
  EXPECT_EQ(yes.m_Starts, 0);
  // The branch runs, and when it finishes so does the condition.
  EXPECT_TRUE(condition.Update(0.1f, m_Pose));
  EXPECT_FALSE(condition.IsFinished());
  EXPECT_TRUE(condition.Update(0.2f, m_Pose));
  EXPECT_EQ(no.m_Elapsed, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_TRUE(condition.IsFinished());
  EXPECT_EQ(condition.GetCurrentNode(), nullptr);
  EXPECT_FALSE(condition.Update(0.1f, m_Pose)) << "a finished condition runs nothing";
  EXPECT_EQ(no.m_Elapsed.size(), 2u);
}

TEST_F(SNAPSHOT_FIXTURE, ConditionBranchCases)
{
  {
    SCOPED_TRACE("false without a false node finishes at once");
    CONDITION_NODE condition(m_Root.get());
    condition.SetAutoDelete(false);
    SCRIPTED_NODE test(m_Root.get(), {false});
    condition.SetConditionNode(&test);
    condition.Start(0.0f);
    EXPECT_TRUE(condition.Update(0.1f, m_Pose));
    EXPECT_TRUE(condition.IsFinished());
    EXPECT_TRUE(condition.IsDecided());
    EXPECT_FALSE(condition.GetResult());
  }
  {
    SCOPED_TRACE("true without finishing never switches");
    CONDITION_NODE condition(m_Root.get());
    condition.SetAutoDelete(false);
    SCRIPTED_NODE test(m_Root.get());
    SCRIPTED_NODE yes(m_Root.get());
    condition.SetConditionNode(&test);
    condition.SetTrueNode(&yes);
    condition.Start(0.0f);
    for (int frame = 0; frame < 50; ++frame)
      EXPECT_TRUE(condition.Update(0.1f, m_Pose));
    EXPECT_FALSE(condition.IsDecided());
    EXPECT_EQ(yes.m_Starts, 0);
  }
  {
    SCOPED_TRACE("true and finished: the true node starts and runs for 0 s in the same frame");
    CONDITION_NODE condition(m_Root.get());
    condition.SetAutoDelete(false);
    SCRIPTED_NODE test(m_Root.get(), {true, true}, 1);
    SCRIPTED_NODE yes(m_Root.get());
    condition.SetConditionNode(&test);
    condition.SetTrueNode(&yes);
    condition.Start(0.0f);
    EXPECT_TRUE(condition.Update(0.1f, m_Pose));
    EXPECT_TRUE(condition.Update(0.1f, m_Pose));
    EXPECT_TRUE(condition.IsDecided());
    EXPECT_TRUE(condition.GetResult());
    EXPECT_EQ(condition.GetCurrentNode(), &yes);
    EXPECT_EQ(yes.m_Elapsed, (std::vector<float>{0.0f}));
  }
  {
    SCOPED_TRACE("the setters keep the nodes from deleting themselves under the condition");
    CONDITION_NODE condition(m_Root.get());
    auto test = std::make_unique<SCRIPTED_NODE>(m_Root.get());
    test->SetAutoDelete(true);
    condition.SetConditionNode(test.get());
    EXPECT_FALSE(test->IsAutoDelete());
    EXPECT_TRUE(condition.IsAutoDelete()) << "the condition node itself is left alone";
  }
}

TEST_F(SNAPSHOT_FIXTURE, ConditionOverARotationMixWhoseChildFails)
{
  // The reach composites' shape: the condition is a rotation mix; a child
  // that cannot write a pose sends the condition down the false branch.
  CONDITION_NODE condition(m_Root.get());
  condition.SetAutoDelete(false);
  ROTATION_SNAPSHOTMIX_NODE mix(m_Root.get());
  SNAPSHOTMIX_NODE clipMix(m_Root.get());
  SCRIPTED_NODE failing(m_Root.get(), {false});
  mix.AddChild(&failing);
  condition.SetConditionNode(&mix);
  condition.SetTrueNode(&clipMix);
  condition.AddChild(&mix);
  condition.AddChild(&clipMix);
  condition.Start(0.0f);
  ResetPose();
  EXPECT_TRUE(condition.Update(0.1f, m_Pose));
  EXPECT_TRUE(mix.IsFinished());
  EXPECT_TRUE(condition.IsFinished());
  EXPECT_FALSE(condition.GetResult());
  EXPECT_FALSE(clipMix.IsPreparePending()) << "the true branch never started";
  mix.RemoveChild(&failing);
}

#include "characters/anim_fades.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/anim_path.h"
#include "characters/clip_binding.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/turn_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// The clip under the fades turns the head this far; how far the head turns
// shows the weight it is mixed in with.
constexpr float HEAD_DEGREES = 90.0f;

// A clip of the given length holding the head turned about z.
std::unique_ptr<ANIM_CLIP> HeadClip(float length)
{
  auto clip = UnitClip();
  clip->m_EndTime = length;
  AddTrack(*clip, "Head", {0.0f}, {AboutZRadians(HEAD_DEGREES * PI / 180.0f)});
  return clip;
}

// A one-second turn clip: the root motion track turns about y by `yaw`.
std::unique_ptr<ANIM_CLIP> TurnClip(float yaw)
{
  auto clip = UnitClip();
  AddTrack(*clip, CLIP_ROOT_TRACK_NAME, {0.0f, 0.5f, 1.0f}, {Yaw(0.0f), Yaw(yaw / 2.0f), Yaw(yaw)});
  return clip;
}

// A one-second walk cycle with the phase markers of the lifts and landings;
// the thighs swing about x.
std::unique_ptr<ANIM_CLIP> WalkClip()
{
  auto clip = PhaseMarkedWalkClip();
  const float swing = 20.0f * PI / 180.0f;
  for (const char* name : {"LThigh", "RThigh"})
  {
    const float sign = name[0] == 'L' ? 1.0f : -1.0f;
    NODE_ANIMATION& track = AddTrack(*clip, name, {0.0f, 0.5f, 1.0f});
    for (float a : {sign * swing, -sign * swing, sign * swing})
      track.m_RotationKeys.push_back(AboutXRadians(a));
  }
  return clip;
}

struct COUNTING_LISTENER : ANIM_NODE_LISTENER
{
  void OnNodeFinished(int, float*) override { ++m_Calls; }
  int m_Calls = 0;
};

// The guide's skeleton after a trip through an object file, a graph root on
// it and the pose the graph writes into.
class FADE_FIXTURE : public SAMPLE_SKELETON_FIXTURE
{
protected:
  void SetUp() override
  {
    SAMPLE_SKELETON_FIXTURE::SetUp();
    if (HasFatalFailure())
      return;
    m_Head = FindBoneIndex(m_Root.get(), "Head");
    ASSERT_GT(m_Head, 0);
    m_Graph = std::make_unique<EMPTY_NODE>(m_Root.get());
    m_Graph->SetAutoDelete(false);
    m_Clip = HeadClip(1.0f);
    m_LongClip = HeadClip(10.0f);
  }

  // A playing clip node, owned by the graph once placed.
  CLIP_NODE* NewClipNode(ANIM_CLIP* clip)
  {
    auto* node = new CLIP_NODE(clip, m_Root.get());
    node->Start(0.0f);
    return node;
  }

  // One frame from the rest pose (every rotation valid and unturned); the
  // head's turn in degrees afterwards.
  float Frame(float dt, ANIM_NODE* graph = nullptr)
  {
    for (int i = 0; i < m_Pose->GetCount(); ++i)
    {
      POSE_BONE& bone = *m_Pose->GetBone(i);
      bone.m_Rotation = QUATERNION{0.0f, 0.0f, 0.0f, 1.0f};
      bone.m_Flags = POSE_ROTATION;
    }
    (graph ? graph : m_Graph.get())->Update(dt, m_Pose);
    const QUATERNION& q = m_Pose->GetBone(m_Head)->m_Rotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w) / length)) * 180.0f / PI;
  }

  int m_Head = -1;
  std::unique_ptr<EMPTY_NODE> m_Graph;
  std::unique_ptr<ANIM_CLIP> m_Clip;
  std::unique_ptr<ANIM_CLIP> m_LongClip;
};

} // namespace

TEST_F(FADE_FIXTURE, CrossFadeThatDoesNotFitFadesOverHalvesAndLeavesWithTheNode)
{
  CLIP_NODE* node = NewClipNode(m_Clip.get());
  AMIX_NODE* mix = CrossFadeToNode(node, m_Graph.get(), 0.8f);
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->GetParent(), m_Graph.get());
  EXPECT_EQ(node->GetParent(), mix);
  EXPECT_FLOAT_EQ(mix->GetEndTime(), 1.0f);
  EXPECT_TRUE(mix->GetHandOver());
  EXPECT_TRUE(mix->GetFinishChildren());
  ASSERT_EQ(mix->GetWeightCurve()->GetKind(), ANIM_CURVE_ENVELOPE);

  // In over the first half second, out over the last: the head turns as far
  // as the weight allows.
  const float expected[] = {0.15625f, 0.5f, 0.84375f, 1.0f, 0.84375f, 0.5f, 0.15625f};
  for (float weight : expected)
    EXPECT_NEAR(Frame(0.125f), HEAD_DEGREES * weight, 0.05f);
  // At the end the weight is back at 0: nothing is handed over and the mix
  // leaves with the node (both deleted, which the leak checker sees).
  Frame(0.125f);
  EXPECT_EQ(m_Graph->GetChildCount(), 0);
}

TEST_F(FADE_FIXTURE, CrossFadeWeightsByFadeTime)
{
  struct CASE
  {
    float fade;
    float t;
    float weight;
  };
  const CASE cases[] = {
      {0.8f, 0.5f, 1.0f},  {0.8f, 0.25f, 0.5f}, {0.8f, 0.75f, 0.5f}, {0.8f, 1.0f, 0.0f},
      {0.2f, 0.1f, 0.5f},  {0.2f, 0.2f, 1.0f},  {0.2f, 0.8f, 1.0f},  {0.2f, 0.9f, 0.5f},
      {0.0f, 0.0f, 1.0f},  {-1.0f, 0.5f, 1.0f},
  };
  for (const CASE& c : cases)
  {
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    AMIX_NODE* mix = CrossFadeToNode(NewClipNode(m_Clip.get()), &graph, c.fade);
    ASSERT_TRUE(mix);
    EXPECT_NEAR(mix->GetWeightCurve()->Evaluate(c.t), c.weight, 1e-5f) << c.fade << " at " << c.t;
  }
  EXPECT_FALSE(CrossFadeToNode(nullptr, m_Graph.get(), 0.2f));
  CLIP_NODE unplaced(m_Clip.get(), m_Root.get());
  EXPECT_FALSE(CrossFadeToNode(&unplaced, nullptr, 0.2f));
}

TEST_F(FADE_FIXTURE, BlendToNodeContinuesTheFadeInProgressAndHandsOver)
{
  CLIP_NODE* node = NewClipNode(m_LongClip.get());
  AMIX_NODE* mix = BlendToNode(node, m_Graph.get(), 0.4f);
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->GetWeightCurve()->GetKind(), ANIM_CURVE_SMOOTH_RAMP);
  EXPECT_FALSE(mix->GetFinishChildren());
  Frame(0.1f);
  // Half-way: weight 0.5.
  EXPECT_NEAR(Frame(0.1f), HEAD_DEGREES * 0.5f, 0.05f);

  // Blending again to another parent continues from 0.5 to 1 over the 0.2 s
  // left, with the same mix.
  EMPTY_NODE other(m_Root.get());
  other.SetAutoDelete(false);
  EXPECT_EQ(BlendToNode(node, &other, 0.4f), mix);
  EXPECT_EQ(mix->GetParent(), &other);
  EXPECT_EQ(m_Graph->GetChildCount(), 0);
  EXPECT_EQ(node->GetParent(), mix);
  EXPECT_NEAR(mix->GetEndTime(), 0.2f, 1e-6f);
  EXPECT_NEAR(mix->GetWeightCurve()->Evaluate(0.0f), 0.5f, 1e-5f);
  EXPECT_NEAR(Frame(0.1f, &other), HEAD_DEGREES * 0.75f, 0.05f);
  // At full weight the node takes the mix's place under the parent.
  Frame(0.1f, &other);
  ASSERT_EQ(other.GetChildCount(), 1);
  EXPECT_EQ(other.GetChild(0), node);
  EXPECT_NEAR(Frame(0.1f, &other), HEAD_DEGREES, 0.05f);
}

// A fade asked for after the running one has already outlived it: the mix
// ends on its next update at the fade's final weight instead of running for
// ever on a negative end time.
TEST_F(FADE_FIXTURE, FadeOnAMixOlderThanTheNewTimeEndsAtOnce)
{
  struct CASE
  {
    bool blend; // BlendToNode, else FadeAnimation
    float newTime;
  };
  for (const CASE& c : {CASE{true, 0.2f}, CASE{true, 0.3f}, CASE{false, 0.2f}, CASE{false, 0.0f}})
  {
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    CLIP_NODE* node = NewClipNode(m_LongClip.get());
    AMIX_NODE* mix = BlendToNode(node, &graph, 0.4f);
    ASSERT_TRUE(mix);
    Frame(0.1f, &graph);
    Frame(0.1f, &graph);
    Frame(0.1f, &graph);
    AMIX_NODE* again = c.blend ? BlendToNode(node, &graph, c.newTime) : FadeAnimation(node, c.newTime);
    ASSERT_EQ(again, mix);
    EXPECT_GE(mix->GetEndTime(), 0.0f);
    EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(0.0f), c.blend ? 1.0f : 0.0f);
    const float degrees = Frame(0.1f, &graph);
    if (c.blend)
    {
      EXPECT_NEAR(degrees, HEAD_DEGREES, 0.05f);
      ASSERT_EQ(graph.GetChildCount(), 1);
      EXPECT_EQ(graph.GetChild(0), node);
    }
    else
    {
      EXPECT_NEAR(degrees, 0.0f, 0.05f);
      EXPECT_EQ(graph.GetChildCount(), 0);
    }
  }
}

TEST_F(FADE_FIXTURE, FadeAnimationOutsideAFadeWrapsTheNodeAndDropsIt)
{
  CLIP_NODE* node = NewClipNode(m_LongClip.get());
  m_Graph->AddChild(node);
  AMIX_NODE* mix = FadeAnimation(node, 0.5f);
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->GetParent(), m_Graph.get());
  EXPECT_EQ(node->GetParent(), mix);
  EXPECT_EQ(mix->GetWeightCurve()->GetKind(), ANIM_CURVE_SMOOTH_RAMP);
  EXPECT_FALSE(mix->GetHandOver());
  EXPECT_FALSE(mix->GetFinishChildren());
  EXPECT_NEAR(Frame(0.25f), HEAD_DEGREES * 0.5f, 0.05f);
  Frame(0.25f);
  EXPECT_EQ(m_Graph->GetChildCount(), 0);

  CLIP_NODE loose(m_Clip.get(), m_Root.get());
  EXPECT_FALSE(FadeAnimation(&loose, 0.5f));
  EXPECT_FALSE(FadeAnimation(nullptr, 0.5f));
}

TEST_F(FADE_FIXTURE, FadeAnimationContinuesACrossFadeByWhereItIs)
{
  struct CASE
  {
    float t;
    float remaining;
  };
  // A two-second cross-fade with 0.5 s fades: still fading in, holding, and
  // already fading out.
  for (const CASE& c : {CASE{0.25f, 0.25f}, CASE{1.0f, 0.5f}, CASE{1.75f, 0.25f}})
  {
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    auto clip = HeadClip(2.0f);
    CLIP_NODE* node = NewClipNode(clip.get());
    AMIX_NODE* mix = CrossFadeToNode(node, &graph, 0.5f);
    ASSERT_TRUE(mix);
    for (float t = 0.0f; t < c.t; t += 0.25f)
      Frame(0.25f, &graph);
    const float weight = mix->GetWeightCurve()->Evaluate(mix->GetTime());
    ASSERT_EQ(FadeAnimation(node, 0.5f), mix);
    EXPECT_FLOAT_EQ(mix->GetEndTime(), c.remaining) << c.t;
    EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(0.0f), weight);
    EXPECT_FLOAT_EQ(mix->GetWeightCurve()->Evaluate(c.remaining), 0.0f);
    EXPECT_FALSE(mix->GetHandOver());
    EXPECT_EQ(node->GetParent(), mix);
  }
}

TEST_F(FADE_FIXTURE, FadeAnimationUnderAnotherKindOfMixChangesNothing)
{
  std::unique_ptr<ANIM_CURVE> curves[] = {std::make_unique<LINEAR_RAMP_CURVE>(0.0f, 1.0f, 0.0f, 1.0f),
                                          std::make_unique<CONSTANT_CURVE>(0.7f)};
  for (auto& curve : curves)
  {
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    auto* mix = new AMIX_NODE(m_Root.get());
    ANIM_CURVE* installed = curve.get();
    mix->SetWeightCurve(std::move(curve));
    mix->SetEndTime(1.0f);
    graph.AddChild(mix);
    CLIP_NODE* node = NewClipNode(m_LongClip.get());
    mix->AddChild(node);
    Frame(0.25f, &graph);
    EXPECT_FALSE(FadeAnimation(node, 0.5f));
    EXPECT_EQ(mix->GetWeightCurve(), installed);
    EXPECT_FLOAT_EQ(mix->GetEndTime(), 1.0f);
    EXPECT_FLOAT_EQ(mix->GetTime(), 0.25f);
    EXPECT_EQ(node->GetParent(), mix);
  }
}

// ---------------------------------------------------------------------------
// The locomotion builders.

namespace
{

class WALK_FIXTURE : public FADE_FIXTURE
{
protected:
  void SetUp() override
  {
    FADE_FIXTURE::SetUp();
    if (HasFatalFailure())
      return;
    const float nominal[TURN_SECTOR_COUNT] = {-PI / 6.0f, -PI / 2.0f, -PI, PI / 6.0f, PI / 2.0f, PI};
    for (float yaw : nominal)
    {
      m_TurnClips.push_back(TurnClip(yaw));
      m_TurnNodes.push_back(std::make_unique<CLIP_NODE>(m_TurnClips.back().get(), m_Root.get()));
      m_TurnNodes.back()->SetAutoDelete(false);
      m_TurnSet.Append(m_TurnNodes.back().get());
    }
    m_WalkClip = WalkClip();
    m_Cycle = std::make_unique<CYCLE_NODE>(m_WalkClip.get(), m_Root.get());
    m_Cycle->SetAutoDelete(false);
    m_Stand = std::make_unique<CLIP_NODE>(m_LongClip.get(), m_Root.get());
  }

  // The graph goes first: its nodes borrow the clips, the cycle and the stand.
  void TearDown() override
  {
    if (m_Graph)
      m_Graph->DeleteChildren();
  }

  // Frames of the player: update, pose back into the bones.
  void Run(int frames, float dt = 1.0f / 30.0f)
  {
    for (int i = 0; i < frames && m_Graph->GetChildCount() > 0; ++i)
    {
      m_Graph->Update(dt, m_Pose);
      m_Pose->ApplyToNodes();
    }
  }

  MOVE_NODE* Locomotion(const std::vector<VECTOR3>& points, ANIM_NODE* stand, const VECTOR3* endDirection = nullptr)
  {
    return BuildLocomotionGraph(m_Graph.get(), stand, points.data(), int(points.size()), &m_Listener, endDirection,
                                m_Root.get(), m_Cycle.get(), MOVE_GROUND_PROBE(), &m_TurnSet);
  }

  std::vector<std::unique_ptr<ANIM_CLIP>> m_TurnClips;
  std::vector<std::unique_ptr<CLIP_NODE>> m_TurnNodes;
  POINTER_ARRAY<ANIM_NODE> m_TurnSet;
  std::unique_ptr<ANIM_CLIP> m_WalkClip;
  std::unique_ptr<CYCLE_NODE> m_Cycle;
  std::unique_ptr<CLIP_NODE> m_Stand; // the caller's stand pose, kept from walk to walk
  COUNTING_LISTENER m_Listener;
};

} // namespace

TEST_F(WALK_FIXTURE, LocomotionAheadWalksAtOnceAndFadesTheStandPoseIn)
{
  EXPECT_FALSE(Locomotion({{0.0f, 0.0f, 2.0f}}, m_Stand.get()));
  EXPECT_EQ(m_Graph->GetChildCount(), 0);

  m_Root->m_Position = VECTOR3{0.5f, 0.0f, -1.0f};
  MOVE_NODE* move = Locomotion({{0.5f, 0.0f, 1.0f}, {0.5f, 0.0f, 3.0f}}, m_Stand.get());
  ASSERT_TRUE(move);
  EXPECT_STREQ(move->GetName(), "MOVE");
  EXPECT_STREQ(m_Stand->GetName(), "STAND");
  EXPECT_FALSE(m_Stand->IsAutoDelete());
  // Facing the way the path leaves: no turn, the walk is in the graph.
  EXPECT_FALSE(m_Graph->FindByName("TURN"));
  EXPECT_EQ(m_Graph->FindByName("MOVE"), move);
  // The path starts where the owner stands; the last handle points back to it.
  const PATH* path = move->GetPath();
  ASSERT_TRUE(path);
  ASSERT_EQ(path->m_ControlPointCount, 4);
  EXPECT_FLOAT_EQ(path->m_ControlPoints[0].z, -1.0f);
  EXPECT_FLOAT_EQ(path->m_ControlPoints[1].z, -1.0f + 0.3f * 4.0f);
  EXPECT_FLOAT_EQ(path->m_ControlPoints[2].z, 3.0f - 0.3f * 4.0f);
  EXPECT_TRUE(path->m_FlattenRotY);
  // The stand pose fades in after the walk and tells the listener; the walk
  // itself does not.
  EXPECT_FALSE(move->HasListener());
  ANIM_NODE* standMix = move->GetFollowOn();
  ASSERT_TRUE(standMix);
  EXPECT_EQ(standMix->GetType(), ANIM_NODE_AMIX);
  EXPECT_EQ(m_Stand->GetParent(), standMix);
  EXPECT_TRUE(standMix->HasListener());
  EXPECT_FLOAT_EQ(standMix->GetEndTime(), LOCOMOTION_STAND_MIX_END);

  // A second walk reuses the move node and its stand mix.
  MOVE_NODE* again = Locomotion({{0.5f, 0.0f, 1.0f}, {0.5f, 0.0f, 5.0f}}, m_Stand.get());
  EXPECT_EQ(again, move);
  EXPECT_EQ(move->GetFollowOn(), standMix);
  // Walk, stand pose faded in and handed to the graph, stand clip played out.
  Run(3000);
  EXPECT_EQ(m_Listener.m_Calls, 1);
  EXPECT_EQ(m_Graph->GetChildCount(), 0);
}

TEST_F(WALK_FIXTURE, LocomotionBehindTurnsFirstAndTheListenerHearsTheWalkEnd)
{
  MOVE_NODE* move = Locomotion({{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -3.0f}, {1.0f, 0.0f, -4.0f}}, nullptr);
  ASSERT_TRUE(move);
  ANIM_NODE* turn = m_Graph->FindByName("TURN");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->GetType(), ANIM_NODE_TURN);
  EXPECT_EQ(turn->GetFollowOn(), move);
  EXPECT_EQ(m_Graph->IndexOfChild(move), -1);
  // Without a stand pose the walk ends the sequence.
  EXPECT_TRUE(move->HasListener());
  // The last in-handle lies level with the last point.
  const PATH* path = move->GetPath();
  ASSERT_EQ(path->m_ControlPointCount, 7);
  EXPECT_FLOAT_EQ(path->m_ControlPoints[5].y, 0.0f);
  Run(3000);
  EXPECT_EQ(m_Listener.m_Calls, 1);
  EXPECT_EQ(m_Graph->GetChildCount(), 0);
}

TEST_F(WALK_FIXTURE, LocomotionFollowsATurnAlreadyInTheGraph)
{
  auto* turn = new TURN_NODE(m_Root.get(), &m_TurnSet, VECTOR3{0.0f, 0.0f, -1.0f});
  m_Graph->AddChild(turn);
  MOVE_NODE* move = Locomotion({{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 3.0f}}, nullptr);
  ASSERT_TRUE(move);
  EXPECT_EQ(turn->GetFollowOn(), move);
  EXPECT_EQ(m_Graph->GetChildCount(), 1);
}

TEST_F(WALK_FIXTURE, TurnMoveSequenceTurnsAtEitherEndOnlyWhenNeeded)
{
  struct CASE
  {
    const char* what;
    std::vector<VECTOR3> points;
    bool endGiven;
    VECTOR3 end;
    bool startTurn;
    bool endTurn;
    float poseYaw = 0.0f; // the first bone's facing in the pose
  };
  const CASE cases[] = {
      {"straight ahead", {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, false, {}, false, false},
      {"behind", {{0, 0, 0}, {0, 0, -2}, {0, 0, -4}}, false, {}, true, false},
      {"ahead, facing sideways at the end", {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, true, {1, 0, 0}, false, true},
      {"behind, facing back at the end", {{0, 0, 0}, {0, 0, -2}, {0, 0, -4}}, true, {0, 0, 1}, true, true},
      // The pose faces away from the path, but the figure itself already
      // faces along it: the start turn is made, finds nothing to do and is
      // dropped inside its own Start.
      {"pose facing back, figure ahead", {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, false, {}, false, false, PI},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    m_Pose->GetBone(0)->m_Rotation = Yaw(c.poseYaw);
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    auto* move = new MOVE_NODE(m_Root.get(), m_Cycle.get(), MOVE_GROUND_PROBE());
    TURN_NODE* startTurn = reinterpret_cast<TURN_NODE*>(&graph);
    TURN_NODE* endTurn = startTurn;
    MOVE_NODE* result = BuildTurnMoveSequence(&graph, move, &m_TurnSet, c.points.data(), int(c.points.size()),
                                              &m_Listener, c.endGiven ? &c.end : nullptr, &startTurn, &endTurn);
    ASSERT_EQ(result, move);
    ASSERT_TRUE(move->GetPath());
    EXPECT_EQ(startTurn != nullptr, c.startTurn);
    EXPECT_EQ(endTurn != nullptr, c.endTurn);
    if (startTurn)
    {
      EXPECT_STREQ(startTurn->GetName(), "STARTTURN");
      EXPECT_EQ(graph.IndexOfChild(startTurn), 0);
      EXPECT_EQ(startTurn->GetFollowOn(), move);
      EXPECT_EQ(graph.IndexOfChild(move), -1);
    }
    else
    {
      EXPECT_EQ(graph.IndexOfChild(move), 0);
    }
    if (endTurn)
    {
      EXPECT_STREQ(endTurn->GetName(), "ENDTURN");
      EXPECT_EQ(move->GetFollowOn(), endTurn);
      EXPECT_TRUE(endTurn->HasListener());
    }
    // Whichever node ends the sequence tells the listener, and only it.
    EXPECT_EQ(move->HasListener(), !c.endTurn);
    EXPECT_EQ(graph.GetChildCount(), 1);
  }
}

// The start turn finishes inside Start when it is not needed; the builders
// must neither read it afterwards nor keep it. Run under the address
// sanitizer, the sequences are played out and torn down.
TEST_F(WALK_FIXTURE, SequencesPlayOutAndTearDownCleanly)
{
  const std::vector<VECTOR3> ahead = {{0, 0, 0}, {0, 0, 1.5f}, {0, 0, 3}};
  const std::vector<VECTOR3> behind = {{0, 0, 0}, {0, 0, -1.5f}, {0, 0, -3}};
  const VECTOR3 side{1.0f, 0.0f, 0.0f};
  int played = 0;
  for (const std::vector<VECTOR3>* points : {&ahead, &behind})
    for (const VECTOR3* end : {static_cast<const VECTOR3*>(nullptr), &side})
    {
      m_Root->SetRotation(MATRIX());
      m_Root->m_Position = VECTOR3{0.0f, 0.0f, 0.0f};
      EMPTY_NODE graph(m_Root.get());
      graph.SetAutoDelete(false);
      auto* move = new MOVE_NODE(m_Root.get(), m_Cycle.get(), MOVE_GROUND_PROBE());
      TURN_NODE* startTurn = nullptr;
      TURN_NODE* endTurn = nullptr;
      ASSERT_TRUE(BuildTurnMoveSequence(&graph, move, &m_TurnSet, points->data(), int(points->size()), &m_Listener,
                                        end, &startTurn, &endTurn));
      for (int i = 0; i < 900 && graph.GetChildCount() > 0; ++i)
      {
        graph.Update(1.0f / 30.0f, m_Pose);
        m_Pose->ApplyToNodes();
      }
      EXPECT_EQ(graph.GetChildCount(), 0);
      EXPECT_EQ(m_Listener.m_Calls, ++played);
    }
  // A sequence never played: the graph disposes of every node of it.
  {
    EMPTY_NODE graph(m_Root.get());
    graph.SetAutoDelete(false);
    auto* move = new MOVE_NODE(m_Root.get(), m_Cycle.get(), MOVE_GROUND_PROBE());
    const VECTOR3 end{1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(BuildTurnMoveSequence(&graph, move, &m_TurnSet, behind.data(), int(behind.size()), &m_Listener,
                                      &end, nullptr, nullptr));
  }
  // No path: nothing changes and the move node stays the caller's.
  {
    EMPTY_NODE graph(m_Root.get());
    MOVE_NODE move(m_Root.get(), m_Cycle.get(), MOVE_GROUND_PROBE());
    EXPECT_FALSE(BuildTurnMoveSequence(&graph, &move, &m_TurnSet, ahead.data(), 1, &m_Listener, nullptr, nullptr,
                                       nullptr));
    EXPECT_EQ(graph.GetChildCount(), 0);
    EXPECT_FALSE(move.GetPath());
  }
}

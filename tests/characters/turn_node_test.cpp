#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/clip_binding.h"
#include "characters/clip_node.h"
#include "characters/turn_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"
#include "tools/sample_animation.h"

namespace
{

constexpr float DEG = PI / 180.0f;

// The facing (third rotation row) of a yaw: what the owner's forward axis is.
VECTOR3 FacingOfYaw(float radians)
{
  return {-std::sin(radians), 0.0f, std::cos(radians)};
}

VECTOR3 ForwardOf(const QUATERNION& q)
{
  MATRIX m;
  q.ToMatrix(m);
  const float length = std::sqrt(q.LengthSquared());
  const float k = 1.0f / (length * length);
  return {m.m[2][0] * k, m.m[2][1] * k, m.m[2][2] * k};
}

// The yaw of a rotation about y, in (-pi, pi].
float YawOf(const QUATERNION& q)
{
  const VECTOR3 f = ForwardOf(q);
  return std::atan2(-f.x, f.z);
}

float WrapAngle(float a)
{
  while (a > PI)
    a -= 2.0f * PI;
  while (a <= -PI)
    a += 2.0f * PI;
  return a;
}

// A one-second turn clip: the root motion track turns about y by `yaw`
// (its last key), and the head nods so that other bones show the clip too.
std::unique_ptr<ANIM_CLIP> NoddingTurnClip(float yaw)
{
  auto clip = UnitClip();
  // A middle key: a half turn between two keys would be ambiguous.
  AddTrack(*clip, CLIP_ROOT_TRACK_NAME, {0.0f, 0.5f, 1.0f}, {Yaw(0.0f), Yaw(yaw / 2.0f), Yaw(yaw)});
  AddTrack(*clip, "Head", {0.0f}, {QUATERNION{std::sin(0.1f), 0.0f, 0.0f, std::cos(0.1f)}});
  return clip;
}

// The guide's skeleton after a trip through an object file, with the six turn
// clips the character would build: sectors 0-2 turn the yaw down by pi/6,
// pi/2 and pi, sectors 3-5 up by the same.
class TURN_FIXTURE : public SAMPLE_SKELETON_FIXTURE
{
protected:
  void SetUp() override
  {
    SAMPLE_SKELETON_FIXTURE::SetUp();
    if (HasFatalFailure())
      return;
    m_GlobalBone = FindBoneIndex(m_Root.get(), CLIP_ROOT_TRACK_NAME);
    m_HeadBone = FindBoneIndex(m_Root.get(), "Head");
    ASSERT_GT(m_GlobalBone, 0);
    ASSERT_GT(m_HeadBone, 0);
    const float nominal[TURN_SECTOR_COUNT] = {-PI / 6.0f, -PI / 2.0f, -PI, PI / 6.0f, PI / 2.0f, PI};
    for (float yaw : nominal)
    {
      m_Clips.push_back(NoddingTurnClip(yaw));
      auto node = std::make_unique<CLIP_NODE>(m_Clips.back().get(), m_Root.get());
      m_Set.Append(node.get());
      m_ClipNodes.push_back(std::move(node));
    }
  }

  void Face(float yaw)
  {
    m_Root->SetRotation(Yaw(yaw).ToMatrix());
  }

  // Updates the node a frame at a time (applying the pose to the skeleton as
  // the player does) until it finishes; the number of frames, or -1.
  int RunToEnd(TURN_NODE* node, float dt, std::vector<float>* yaws = nullptr)
  {
    for (int frame = 1; frame <= 1000; ++frame)
    {
      const bool running = node->Update(dt, m_Pose);
      if (running && yaws)
        yaws->push_back(YawOf(m_Pose->GetBone(0)->m_Rotation));
      m_Pose->ApplyToNodes();
      if (!running)
        return frame;
    }
    return -1;
  }

  int m_GlobalBone = -1;
  int m_HeadBone = -1;
  std::vector<std::unique_ptr<ANIM_CLIP>> m_Clips;
  std::vector<std::unique_ptr<CLIP_NODE>> m_ClipNodes;
  POINTER_ARRAY<ANIM_NODE> m_Set;
};

} // namespace

TEST(TURN_NODE_SECTORS, AnglesPickSectorAndFactor)
{
  struct CASE
  {
    float m_Angle;
    int m_Sector;
    float m_Factor;
  };
  const CASE cases[] = {
      {0.0f, TURN_SECTOR_NONE, 0.0f},
      {0.349066f, TURN_SECTOR_NONE, 0.0f}, // the dead zone itself is no turn
      {-0.349066f, TURN_SECTOR_NONE, 0.0f},
      {0.35f, 0, 0.35f * 1.9098601f},
      {PI / 6.0f, 0, 1.0f},
      {0.6911504f, 1, 0.6911504f * 0.63661975f},
      {60.0f * DEG, 1, 0.6666667f},
      {2.3561f, 1, 2.3561f * 0.63661975f},
      {2.35619455575943f, 2, 0.75f}, // exactly 135 degrees: the large turn
      {PI, 2, 1.0f},
      {-0.35f, 3, 0.35f * 1.9098601f},
      {-0.6911504f, 3, 0.6911504f * 1.9098601f},
      {-0.6912f, 4, 0.6912f * 0.63661975f},
      {-PI / 2.0f, 4, 1.0f},
      {-2.3561945f, 4, 2.3561945f * 0.63661975f},
      {-2.4f, 5, 2.4f * 0.31830987f},
      {-PI, 5, 1.0f},
  };
  for (const CASE& c : cases)
  {
    float factor = -7.0f;
    EXPECT_EQ(TURN_NODE::SectorForAngle(c.m_Angle, &factor), c.m_Sector) << c.m_Angle;
    if (c.m_Sector >= 0)
      EXPECT_NEAR(factor, c.m_Factor, 1e-5f) << c.m_Angle;
    else
      EXPECT_EQ(factor, -7.0f) << "factor untouched without a turn";
  }
  EXPECT_EQ(TURN_NODE::SectorForAngle(std::numeric_limits<float>::quiet_NaN(), nullptr), TURN_SECTOR_NONE);
}

TEST_F(TURN_FIXTURE, EveryTurnEndsExactlyOnTheWantedDirection)
{
  // Signed angles to turn (positive turns the yaw down) from a facing that is
  // not the identity, one per sector and across the pi seam.
  struct CASE
  {
    float m_Degrees;
    int m_Sector;
  };
  const CASE cases[] = {{30.0f, 0}, {60.0f, 1}, {150.0f, 2}, {-25.0f, 3}, {-90.0f, 4}, {-170.0f, 5}, {179.0f, 2}};
  const float startYaw = 0.3f;
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Degrees);
    Face(startYaw);
    const float turn = c.m_Degrees * DEG;
    const float wantedYaw = startYaw - turn;
    TURN_NODE node(m_Root.get(), &m_Set, FacingOfYaw(wantedYaw));
    node.SetAutoDelete(false);
    ASSERT_TRUE(node.Start(0.0f));
    EXPECT_EQ(node.GetSector(), c.m_Sector);
    EXPECT_EQ(node.GetChosen(), m_Set.GetAt(c.m_Sector));
    EXPECT_NEAR(node.GetStartYaw(), startYaw, 1e-5f);
    EXPECT_FLOAT_EQ(node.GetLength(), 1.0f);

    std::vector<float> yaws;
    // Frames that never land exactly on the clip's end.
    const float dt = 0.03f;
    const int frames = RunToEnd(&node, dt, &yaws);
    ASSERT_GT(frames, 0);
    EXPECT_TRUE(node.IsFinished());
    // While it plays, the clip's yaw is scaled so that the whole clip covers
    // exactly the wanted angle: at clip time t the root has turned t x angle.
    ASSERT_EQ(yaws.size(), 33u);
    for (size_t i = 0; i < yaws.size(); ++i)
    {
      const float t = std::fmin(float(i + 1) * dt, 1.0f);
      EXPECT_NEAR(WrapAngle(yaws[i] - (startYaw - turn * t)), 0.0f, 2e-3f) << "frame " << i;
    }
    // The end: the root faces the direction exactly, on the skeleton itself.
    const VECTOR3 wanted = FacingOfYaw(wantedYaw);
    const MATRIX& r = m_Root->m_Rotation;
    EXPECT_NEAR(r.m[2][0], wanted.x, 1e-5f);
    EXPECT_NEAR(r.m[2][1], 0.0f, 1e-5f);
    EXPECT_NEAR(r.m[2][2], wanted.z, 1e-5f);
    EXPECT_NEAR(r.m[1][1], 1.0f, 1e-5f);
    // The root motion bone is back at the identity; the clip's other bones stay.
    const QUATERNION global = m_Pose->GetBone(m_GlobalBone)->m_Rotation;
    EXPECT_EQ(global, (QUATERNION{0.0f, 0.0f, 0.0f, 1.0f}));
    // The borrowed clip survives its own finish and is handed back.
    EXPECT_FALSE(m_ClipNodes[size_t(c.m_Sector)]->IsAutoDelete());
  }
}

TEST_F(TURN_FIXTURE, RootSnapsToTheDirectionWhateverTheClipDid)
{
  // A clip that turns the wrong way and far too little: the end still faces
  // the wanted direction.
  m_Clips[1] = NoddingTurnClip(0.2f);
  m_ClipNodes[1]->Bind(m_Clips[1].get(), m_Root.get());
  Face(0.0f);
  TURN_NODE node(m_Root.get(), &m_Set, FacingOfYaw(-PI / 2.0f));
  node.SetAutoDelete(false);
  ASSERT_TRUE(node.Start(0.0f));
  EXPECT_EQ(node.GetSector(), 1);
  ASSERT_GT(RunToEnd(&node, 0.25f), 0);
  const VECTOR3 forward{m_Root->m_Rotation.m[2][0], m_Root->m_Rotation.m[2][1], m_Root->m_Rotation.m[2][2]};
  EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
}

TEST_F(TURN_FIXTURE, DirectionIsFlattenedBeforeUse)
{
  Face(0.0f);
  // Up and to the side: flattened, a 90-degree turn (yaw down).
  TURN_NODE node(m_Root.get(), &m_Set, VECTOR3{-3.0f, 5.0f, 0.0f});
  node.SetAutoDelete(false);
  EXPECT_NEAR(node.GetDirection().x, -1.0f, 1e-6f);
  EXPECT_EQ(node.GetDirection().y, 0.0f);
  EXPECT_NEAR(node.GetDirection().z, 0.0f, 1e-6f);
  ASSERT_TRUE(node.Start(0.0f));
  EXPECT_EQ(node.GetSector(), 4);
  EXPECT_NEAR(node.GetFactor(), 1.0f, 1e-5f);
  ASSERT_GT(RunToEnd(&node, 0.1f), 0);
  EXPECT_NEAR(m_Root->m_Rotation.m[2][0], -1.0f, 1e-5f);
  EXPECT_NEAR(m_Root->m_Rotation.m[2][1], 0.0f, 1e-5f);
}

TEST_F(TURN_FIXTURE, NoTurnFinishesInStartAndPlaysNothing)
{
  Face(0.2f);
  struct CASE
  {
    const char* m_What;
    VECTOR3 m_Direction;
    bool m_WithSet;
  };
  const CASE cases[] = {
      {"within the dead zone", FacingOfYaw(0.2f + 19.0f * DEG), true},
      {"straight ahead", FacingOfYaw(0.2f), true},
      {"straight up: no heading", VECTOR3{0.0f, 1.0f, 0.0f}, true},
      {"no turn set", FacingOfYaw(PI), false},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_What);
    TURN_NODE node(m_Root.get(), c.m_WithSet ? &m_Set : nullptr, c.m_Direction);
    node.SetAutoDelete(false);
    EXPECT_FALSE(node.Start(0.0f));
    EXPECT_TRUE(node.IsFinished());
    EXPECT_EQ(node.GetChosen(), nullptr);
    for (const auto& clip : m_ClipNodes)
      EXPECT_EQ(clip->GetParent(), nullptr);
  }
  POINTER_ARRAY<ANIM_NODE> empty;
  TURN_NODE emptySet(m_Root.get(), &empty, FacingOfYaw(PI));
  emptySet.SetAutoDelete(false);
  EXPECT_FALSE(emptySet.Start(0.0f));
  TURN_NODE noOwner(nullptr, &m_Set, FacingOfYaw(PI));
  noOwner.SetAutoDelete(false);
  EXPECT_FALSE(noOwner.Start(0.0f));
}

TEST_F(TURN_FIXTURE, AutoDeleteNodeIsGoneWhenStartNeedsNoTurn)
{
  Face(0.0f);
  // The graph's kind of node: Start deletes it (the leak checker sees to the
  // rest), and nothing here reads it afterwards.
  auto* node = new TURN_NODE(m_Root.get(), &m_Set, FacingOfYaw(0.1f));
  ASSERT_TRUE(node->IsAutoDelete());
  EXPECT_FALSE(node->Start(0.0f));
}

TEST_F(TURN_FIXTURE, StartTurnKeepsTheNodeSafeForBuilders)
{
  Face(0.0f);
  // Not needed: the node is deleted inside StartTurn and null comes back.
  EXPECT_EQ(StartTurn(std::make_unique<TURN_NODE>(m_Root.get(), &m_Set, FacingOfYaw(0.1f)), 0.0f), nullptr);
  EXPECT_EQ(StartTurn(nullptr, 0.0f), nullptr);

  // Needed: the node comes back, still auto-delete, for a graph to own; it
  // plays under the graph and deletes itself when the turn is over, leaving
  // the borrowed clip alive and free.
  EMPTY_NODE graph(m_Root.get());
  graph.SetAutoDelete(false);
  TURN_NODE* turn = StartTurn(std::make_unique<TURN_NODE>(m_Root.get(), &m_Set, FacingOfYaw(PI / 2.0f)), 0.0f);
  ASSERT_NE(turn, nullptr);
  EXPECT_TRUE(turn->IsAutoDelete());
  EXPECT_EQ(turn->GetSector(), 4);
  graph.AddChild(turn);
  for (int frame = 0; frame < 20 && graph.GetChildCount() > 0; ++frame)
  {
    graph.Update(0.1f, m_Pose);
    m_Pose->ApplyToNodes();
  }
  EXPECT_EQ(graph.GetChildCount(), 0);
  EXPECT_EQ(m_ClipNodes[4]->GetParent(), nullptr);
  EXPECT_NEAR(m_Root->m_Rotation.m[2][0], -1.0f, 1e-5f);

  // A turn node destroyed mid-turn gives its clip back.
  Face(0.0f);
  {
    TURN_NODE halfway(m_Root.get(), &m_Set, FacingOfYaw(-PI / 2.0f));
    halfway.SetAutoDelete(false);
    ASSERT_TRUE(halfway.Start(0.0f));
    halfway.Update(0.5f, m_Pose);
    EXPECT_NE(m_ClipNodes[1]->GetParent(), nullptr);
  }
  EXPECT_EQ(m_ClipNodes[1]->GetParent(), nullptr);
}

TEST_F(TURN_FIXTURE, ClearListenersReachesTheEmbeddedMixer)
{
  struct LISTENER : ANIM_NODE_LISTENER
  {
    void OnNodeFinished(int, float*) override {}
  } listener;
  Face(0.0f);
  TURN_NODE node(m_Root.get(), &m_Set, FacingOfYaw(PI / 2.0f));
  node.SetAutoDelete(false);
  ASSERT_TRUE(node.Start(0.0f));
  node.SetListener(&listener);
  node.GetMixer().SetListener(&listener);
  node.ClearListeners();
  EXPECT_EQ(node.GetListener(), nullptr);
  EXPECT_EQ(node.GetMixer().GetListener(), nullptr);
}

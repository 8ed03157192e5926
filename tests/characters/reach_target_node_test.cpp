/*
 * Checks a two-bone limb solver, and the target-following base class beneath it, against a small
 * skeleton built in code. A typical case builds a figure, binds a solver to it, sets a target as a
 * point or a node, runs Update on the figure's pose and reads back the status, world positions and
 * local rotations. The pose is the shared state: a solve writes the limb's records into it, and
 * the figure's lookups reflect what was written. A target has to be set before the update meant to
 * use it, and a refused one must leave the limb's records as they were.
 */
#include "characters/reach_target_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{


// Reflects in the plane x = 0, which is the figure's own plane of symmetry: the spine sits at x =
// 0 and the limbs start at x = 0.1 and -0.1. World positions can therefore be mirrored directly,
// with no offset to take out first.
VECTOR3 MirrorX(const VECTOR3& v)
{
  return {-v.x, v.y, v.z};
}

// A figure facing -z with the limb bones the solver looks for. Every limb
// bone runs along its parent's local -x; the arms and legs hang down by the
// rest rotation of their upper bones. The left shoulder blade is turned half
// round y, so the left arm's frames mirror the right arm's. Saved as an
// object file and loaded back, with its pose captured.
class REACH_FIGURE : public LOADED_FIGURE
{
public:
  // The arm lengths are parameters so that a test can build a figure with a zero-length bone; the
  // leg lengths are fixed.
  explicit REACH_FIGURE(float bicepLength = BICEP, float forearmLength = FOREARM)
  {
    // Only a source for the save and load: it dies with the constructor, so no pointer into it may
    // be kept. Tests look bones up in the loaded copy instead.
    GROUP_NODE built;
    built.SetName("Figure");
    SCENE_NODE* pelvis = AddBone(&built, "Pelvis", {0, 1.0f, 0}, 0.2f);
    SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.2f, 0}, 0.35f);
    AddBone(AddBone(upper, "Neck", {0, 0.4f, 0}, 0.1f), "Head", {0, 0.15f, 0}, 0.2f);
    // A quarter turn about z carries local x to +y, so a bone running along -x points to (0, -1,
    // 0), straight down.
    const MATRIX hang = RotationZ(PI / 2.0f);
    for (int side = 0; side < 2; ++side)
    {
      // Left is the +x side. Its blade's half turn about y sends -x to +x, so the same bone layout
      // serves both sides.
      const bool left = side == 0;
      const std::string p = left ? "L" : "R";
      AddArm(upper, p, {left ? 0.1f : -0.1f, 0.35f, 0}, RotationY(left ? PI : 0.0f), bicepLength, forearmLength, hang);
      AddLeg(pelvis, p, {left ? 0.1f : -0.1f, 0, 0}, THIGH, SHIN, hang);
    }
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor. A failed load is reported but does not stop the test.
    EXPECT_TRUE(Load(built));
  }

  // The bone's local rotation in the pose, as a matrix.
  MATRIX LocalRotation(const char* name)
  {
    // Row 0 holds the turned x axis, so for a turn about z, m[0][0] is the cosine of the angle and
    // m[0][1] its sine. The elbow and knee checks read the bend and its direction from these two.
    MATRIX m;
    Record(name).m_Rotation.ToMatrix(m);
    return m;
  }
};

// A solver as its owners keep one: embedded, held, never deleted by a finish.
std::unique_ptr<ARM_REACH_NODE> MakeSolver(REACH_FIGURE& figure, int side, int limb)
{
  // The solver keeps pointers to the figure's bones. Callers declare the figure first, so the
  // solver is destroyed before the bones it points to.
  auto solver = std::make_unique<ARM_REACH_NODE>(figure.m_Root.get(), side, limb);
  solver->Start(0.0f);
  solver->SetHold(true);
  return solver;
}

// The point the upper bone turns about, in world space.
VECTOR3 ShoulderOf(REACH_FIGURE& figure, const char* upper)
{
  // Turning a bone about its own origin does not move that origin, so a test can read this point
  // once and go on using it across several solves of the same limb.
  return figure.WorldPosition(upper);
}

// Copies the records by value, so the result is a snapshot that a later solve on the same pose
// cannot change.
std::vector<POSE_BONE> Records(REACH_FIGURE& figure, const std::vector<const char*>& names)
{
  std::vector<POSE_BONE> out;
  for (const char* name : names)
    out.push_back(figure.Record(name));
  return out;
}

// Compares exactly, with no tolerance: a refused solve must not write at all, not even a nearly
// equal rotation or an extra flag. The size check comes first because the loop indexes both lists
// by the length of the first.
void ExpectSameRecords(const std::vector<POSE_BONE>& a, const std::vector<POSE_BONE>& b)
{
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
  {
    EXPECT_EQ(a[i].m_Flags, b[i].m_Flags) << i;
    EXPECT_EQ(a[i].m_Rotation, b[i].m_Rotation) << i;
    EXPECT_EQ(a[i].m_Position, b[i].m_Position) << i;
  }
}

// Walks the target outward along one line to pin down both ends of the limb's range. Past full
// stretch there is a small slack, which ends somewhere between 0.004 and 0.006; within it the arm
// goes straight and still counts as solved. Nearer than the difference of the two lengths, the arm
// folds fully and also counts as solved.
TEST(ArmReachNode, ReachesAlongTheLimbLengths)
{
  const float reach = BICEP + FOREARM;
  // Distance along the line from the shoulder, whether it solves, and the
  // cosine of the elbow's bend when it does (2 = not checked).
  struct CASE
  {
    const char* what;
    float distance;
    int status;
    float elbowCosine;
  };
  // A cosine of 1 is a straight elbow and -1 a forearm folded back along the bicep. The folded
  // case needs a bicep longer than the forearm: with equal lengths its distance would be 0, a
  // target on the shoulder, which is refused.
  const CASE cases[] = {
      {"straight", reach, REACH_STATUS_SOLVED, 1.0f},
      {"within the slack", reach + 0.004f, REACH_STATUS_SOLVED, 1.0f},
      {"nearly straight", reach * 0.9995f, REACH_STATUS_SOLVED, 2.0f},
      {"bent", 0.41f, REACH_STATUS_SOLVED, 2.0f},
      {"folded", 0.5f * (BICEP - FOREARM), REACH_STATUS_SOLVED, -1.0f},
      {"beyond the slack", reach + 0.006f, REACH_STATUS_OUT_OF_REACH, 2.0f},
  };
  // Points well below the shoulder, so that the limb lengths alone decide the outcome and not the
  // refusal of targets above it.
  const VECTOR3 dir = Unit({-0.3f, -1.0f, 0.4f});
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new figure for each case, so that none starts from the pose an earlier one left.
    REACH_FIGURE figure;
    const VECTOR3 shoulder = ShoulderOf(figure, "RBicep");
    const VECTOR3 target = shoulder + dir * c.distance;
    auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
    solver->SetTargetPosition(target);
    const std::vector<POSE_BONE> before = Records(figure, RIGHT_ARM);
    const bool written = solver->Update(0.1f, figure.m_Pose);
    EXPECT_EQ(solver->GetStatus(), c.status);
    EXPECT_EQ(written, c.status == REACH_STATUS_SOLVED);
    EXPECT_FALSE(solver->IsFinished());
    // The update uses up the dirty mark whether or not the solve succeeds.
    EXPECT_FALSE(solver->IsDirty());
    // The solve's frame is the blade's, which it writes back unchanged.
    EXPECT_TRUE(solver->GetParentMatrix().NearlyEqual(figure.World("RShoulder"), 1e-5f));
    if (c.status != REACH_STATUS_SOLVED)
    {
      ExpectSameRecords(before, Records(figure, RIGHT_ARM));
      // A target out of reach reports where it was and names no bone. A target outside the cone
      // does the reverse: it names the bone and leaves the position at zero.
      EXPECT_EQ(solver->GetFailurePosition(), target);
      EXPECT_EQ(solver->GetFailingBone(), nullptr);
      continue;
    }
    for (const char* name : RIGHT_ARM)
      EXPECT_EQ(figure.Record(name).m_Flags & (POSE_POSITION | POSE_ROTATION), POSE_POSITION | POSE_ROTATION);
    const VECTOR3 hand = figure.WorldPosition("RHand");
    // The hand lies on the line at the distance the limb can give.
    const float reached = std::fmin(c.distance, reach);
    // Clamps the distance to what the two bones can span. At reach + 0.004 the hand is expected at
    // reach, 0.004 short of the target; at half the length difference it is expected at the full
    // difference, beyond the target.
    const float expected = reached < BICEP - FOREARM ? BICEP - FOREARM : reached;
    EXPECT_LT(PointDistance(hand, shoulder + dir * expected), 0.001f);
    // Leaves out the clamped cases: in the slack case the hand stops 0.004 from the target, more
    // than the 0.001 allowed here.
    if (c.distance <= reach && c.distance >= BICEP - FOREARM)
    {
      EXPECT_LT(PointDistance(hand, target), 0.001f);
    }
    // No cosine exceeds 1, so the marker value 2 skips this check.
    if (c.elbowCosine <= 1.0f)
    {
      EXPECT_NEAR(figure.LocalRotation("RForearm").m[0][0], c.elbowCosine, 1e-4f);
    }
    EXPECT_EQ(solver->GetFailingBone(), nullptr);
    EXPECT_EQ(solver->GetFailurePosition(), VECTOR3(0, 0, 0));
  }
}

TEST(ArmReachNode, HandsReachTargetsAllAroundBelowTheShoulder)
{
  // Level targets (including straight ahead along z) are still allowed.
  const VECTOR3 directions[] = {{0, -1, 0},     {-1, 0, 0},     {0, 0, -1},     {0, 0, 1},     {1, -0.2f, 0.3f},
                                {-0.5f, -1, -1}, {0.2f, -1, 0.9f}, {-0.9f, -0.1f, 0.5f}};
  // Each distance has to lie between the difference and the sum of the two bone lengths, since the
  // hand must land on the target itself and not on a clamped point.
  const float distances[] = {0.05f, 0.2f, 0.45f, 0.57f};
  for (const VECTOR3& raw : directions)
    for (float distance : distances)
    {
      SCOPED_TRACE(testing::Message() << raw.x << " " << raw.y << " " << raw.z << " at " << distance);
      REACH_FIGURE figure;
      auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
      const VECTOR3 target = ShoulderOf(figure, "RBicep") + Unit(raw) * distance;
      solver->SetTargetPosition(target);
      // With no time passing the limb still lands on the target: the solver applies its whole
      // solution in one update.
      ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
      EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), target), 0.001f);
      // The bones keep their lengths.
      EXPECT_NEAR(PointDistance(figure.WorldPosition("RForearm"), figure.WorldPosition("RBicep")), BICEP, 1e-4f);
    }
}

TEST(ArmReachNode, RefusesTargetsAboveTheShoulder)
{
  REACH_FIGURE figure;
  auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
  const VECTOR3 shoulder = ShoulderOf(figure, "RBicep");
  const std::vector<POSE_BONE> before = Records(figure, RIGHT_ARM);
  // Just above level: the slope of 0.01 is about 0.6 degrees and puts the target 0.004 over the
  // shoulder at distance 0.4. Exactly level targets are accepted, so the limit lies between the
  // two.
  solver->SetTargetPosition(shoulder + Unit({-1.0f, 0.01f, 0.0f}) * 0.4f);
  EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
  EXPECT_EQ(solver->GetStatus(), REACH_STATUS_OUTSIDE_CONE);
  EXPECT_EQ(solver->GetFailingBone(), figure.Node("RBicep"));
  EXPECT_EQ(solver->GetFailurePosition(), VECTOR3(0, 0, 0));
  ExpectSameRecords(before, Records(figure, RIGHT_ARM));

  // Straight overhead is refused too; a later reachable target clears the failure.
  solver->SetTargetPosition(shoulder + VECTOR3(0, 0.3f, 0));
  EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
  solver->SetTargetPosition(shoulder + VECTOR3(0, -0.3f, 0));
  EXPECT_TRUE(solver->Update(0.0f, figure.m_Pose));
  EXPECT_EQ(solver->GetStatus(), REACH_STATUS_SOLVED);
  EXPECT_EQ(solver->GetFailingBone(), nullptr);
}

TEST(ArmReachNode, DegenerateTargetsAndBonesWriteNothing)
{
  {
    SCOPED_TRACE("target on the shoulder");
    REACH_FIGURE figure;
    auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
    const std::vector<POSE_BONE> before = Records(figure, RIGHT_ARM);
    // At distance zero there is no direction to aim the upper bone along. This is reported as
    // outside the cone, not as out of reach.
    solver->SetTargetPosition(ShoulderOf(figure, "RBicep"));
    EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
    EXPECT_EQ(solver->GetStatus(), REACH_STATUS_OUTSIDE_CONE);
    ExpectSameRecords(before, Records(figure, RIGHT_ARM));
  }
  {
    SCOPED_TRACE("target not a number");
    REACH_FIGURE figure;
    auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
    const std::vector<POSE_BONE> before = Records(figure, RIGHT_ARM);
    // One component that is not a number is enough to make the distance to the target not a
    // number, which must end as out of reach with nothing written.
    solver->SetTargetPosition({std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f});
    EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
    EXPECT_EQ(solver->GetStatus(), REACH_STATUS_OUT_OF_REACH);
    ExpectSameRecords(before, Records(figure, RIGHT_ARM));
  }
  // With either bone at zero length there is no triangle and so no elbow angle. The chain counts
  // as incomplete although each of its bones exists.
  for (const auto& [bicep, forearm] : {std::pair{0.0f, FOREARM}, std::pair{BICEP, 0.0f}})
  {
    SCOPED_TRACE(testing::Message() << "lengths " << bicep << ", " << forearm);
    REACH_FIGURE figure(bicep, forearm);
    auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
    const std::vector<POSE_BONE> before = Records(figure, RIGHT_ARM);
    solver->SetTargetPosition(ShoulderOf(figure, "RBicep") + VECTOR3(0, -0.2f, 0));
    EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
    EXPECT_EQ(solver->GetStatus(), REACH_STATUS_CHAIN_INCOMPLETE);
    ExpectSameRecords(before, Records(figure, RIGHT_ARM));
    // Looks at the whole pose, where the comparison above covers just the arm's records.
    EXPECT_TRUE(PoseIsFinite(*figure.m_Pose));
  }
}

TEST(ArmReachNode, MissingBonesGiveAnIncompleteChain)
{
  REACH_FIGURE figure;
  // The pose captured at load still describes the deleted hand, so a new one has to be made from
  // the remaining bones before any solve.
  delete figure.Node("RHand");
  figure.m_Pose = CreatePoseFromHierarchy(figure.m_Root.get());
  ASSERT_TRUE(figure.m_Pose);
  // The first pair lacks only its hand; the second has a side that is neither left nor right, so
  // no bone is found for it.
  for (const auto& [side, limb] : {std::pair{REACH_SIDE_RIGHT, REACH_LIMB_ARM}, std::pair{2, REACH_LIMB_LEG}})
  {
    auto solver = MakeSolver(figure, side, limb);
    // Binding keeps the bones it does find: the right arm still has its upper bone, yet the solve
    // is refused because the hand is gone.
    EXPECT_EQ(solver->GetUpperBone() != nullptr, side == REACH_SIDE_RIGHT);
    solver->SetTargetPosition({0, 1.0f, 0});
    EXPECT_FALSE(solver->Update(0.0f, figure.m_Pose));
    EXPECT_EQ(solver->GetStatus(), REACH_STATUS_CHAIN_INCOMPLETE);
  }
  // Without a skeleton nothing is bound until the owner binds.
  ARM_REACH_NODE unbound(nullptr, REACH_SIDE_LEFT, REACH_LIMB_ARM);
  EXPECT_EQ(unbound.Solve(), REACH_STATUS_CHAIN_INCOMPLETE);
  unbound.Bind(figure.m_Root.get(), REACH_SIDE_LEFT, REACH_LIMB_ARM);
  // Only the right hand was deleted, so the left arm binds in full.
  EXPECT_EQ(unbound.GetEndBone(), figure.Node("LHand"));
  EXPECT_EQ(unbound.GetType(), ANIM_NODE_REACH);
}

TEST(ArmReachNode, LeftArmMirrorsTheRightArm)
{
  REACH_FIGURE figure;
  auto right = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
  auto left = MakeSolver(figure, REACH_SIDE_LEFT, REACH_LIMB_ARM);
  const VECTOR3 rightShoulder = ShoulderOf(figure, "RBicep");
  const VECTOR3 leftShoulder = ShoulderOf(figure, "LBicep");
  // The mirrored comparisons below mean nothing unless the shoulders themselves mirror each other,
  // so the test stops here if they do not.
  ASSERT_LT(PointDistance(leftShoulder, MirrorX(rightShoulder)), 1e-5f);
  const VECTOR3 offsets[] = {{-0.2f, -0.3f, -0.25f}, {-0.1f, -0.45f, 0.2f}, {0.1f, -0.2f, -0.1f}};
  for (const VECTOR3& offset : offsets)
  {
    right->SetTargetPosition(rightShoulder + offset);
    left->SetTargetPosition(leftShoulder + MirrorX(offset));
    // Both solvers write to the same pose but to different arms, so the second update does not
    // disturb the first one's result.
    ASSERT_TRUE(right->Update(0.0f, figure.m_Pose));
    ASSERT_TRUE(left->Update(0.0f, figure.m_Pose));
    EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), rightShoulder + offset), 0.001f);
    for (const auto& [r, l] : {std::pair{"RForearm", "LForearm"}, std::pair{"RHand", "LHand"}})
      EXPECT_LT(PointDistance(figure.WorldPosition(l), MirrorX(figure.WorldPosition(r))), 1e-4f) << l;
  }
  // In the mirrored frames the left elbow turns about the reversed axis.
  EXPECT_GT(figure.LocalRotation("RForearm").m[0][1], 0.0f);
  // The same sign on both sides is what the mirroring needs. The left blade's half turn about y
  // takes z to -z, so equal local turns bend the two elbows in opposite senses in world space, as
  // a reflection in x does.
  EXPECT_GT(figure.LocalRotation("LForearm").m[0][1], 0.0f);
}

TEST(ArmReachNode, LegsPlaceTheFootWithTheKneeTurnedTheOtherWay)
{
  for (int side : {REACH_SIDE_LEFT, REACH_SIDE_RIGHT})
  {
    const char* thigh = side == REACH_SIDE_LEFT ? "LThigh" : "RThigh";
    const char* shin = side == REACH_SIDE_LEFT ? "LShin" : "RShin";
    const char* foot = side == REACH_SIDE_LEFT ? "LFoot" : "RFoot";
    // Below the thigh's length too, where the foot is nearer the hip than the knee.
    for (const VECTOR3& offset : {VECTOR3(0, -0.9f, -0.1f), VECTOR3(0.05f, -0.6f, 0.2f), VECTOR3(0, -0.2f, -0.1f),
                                  VECTOR3(0, -0.1f, 0)})
    {
      SCOPED_TRACE(testing::Message() << side << ": " << offset.y);
      REACH_FIGURE figure;
      auto solver = MakeSolver(figure, side, REACH_LIMB_LEG);
      // A leg has no counterpart to the shoulder blade, so that bone stays null.
      EXPECT_EQ(solver->GetShoulderBladeBone(), nullptr);
      const VECTOR3 target = ShoulderOf(figure, thigh) + offset;
      solver->SetTargetPosition(target);
      // The hip-to-foot distances run from about 0.906, for (0, -0.9, -0.1), down to 0.1, and the
      // foot must land on the target at each.
      ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
      EXPECT_LT(PointDistance(figure.WorldPosition(foot), target), 0.001f);
      // The knee turns by minus the bend about its z.
      EXPECT_LT(figure.LocalRotation(shin).m[0][1], 0.0f);
    }
  }
}

TEST(ArmReachNode, FootKeepsItsAngleToTheGround)
{
  // The foot rotation the animation gives is turned back by what the knee's
  // bend changes, so a hip-to-foot line that stays put keeps the foot's
  // world orientation.
  REACH_FIGURE figure;
  auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_LEG);
  const VECTOR3 hip = ShoulderOf(figure, "RThigh");
  solver->SetTargetPosition(hip + VECTOR3(0, -0.8f, 0));
  ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
  const MATRIX first = figure.World("RFoot");
  // The pose is not reset between drops: each solve starts from the knee and foot the last one
  // left. Comparing with the first result every time shows up any error that builds up. Only the
  // 3x3 rotation part is compared, because the foot's position does change.
  for (float drop : {0.9f, 0.6f, 0.3f})
  {
    solver->SetTargetPosition(hip + VECTOR3(0, -drop, 0));
    ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
    const MATRIX now = figure.World("RFoot");
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(now.m[r][c], first.m[r][c], 1e-3f) << drop << " " << r << c;
  }
}

TEST(ArmReachNode, FollowsATargetNodeWithTheGripOffset)
{
  REACH_FIGURE figure;
  auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
  // The target hangs in a tree of its own under a turned and moved parent.
  GROUP_NODE world;
  world.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  world.SetRotation(RotationY(0.4f));
  auto* target = new GROUP_NODE();
  target->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  target->SetParent(&world);
  const VECTOR3 shoulder = ShoulderOf(figure, "RBicep");
  // About 0.38 from the shoulder, which leaves room for the small child and grip offsets within
  // the arm's reach.
  world.SetPosition(shoulder + VECTOR3(-0.1f, -0.35f, -0.1f));
  target->SetPosition({0.02f, 0.0f, 0.03f});
  MATRIX turn;
  turn.FromAxisAngle({1, 0, 0}, 0.5f);
  target->SetRotation(turn);
  MATRIX offset;
  offset.FromAxisAngle({0, 0, 1}, 0.3f);
  // Sets only the translation and keeps the turn about z made above, so the offset shifts and
  // turns the grip at once.
  offset.SetTranslation(0.0f, 0.05f, 0.0f);

  solver->SetTargetNode(target);
  solver->SetOffsetMatrix(offset);
  ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
  // The grip point and orientation as the offset carries them.
  MATRIX carried = offset * target->m_WorldMatrix;
  // The arm solver's target position already includes the offset, unlike that of the plain target
  // node tested further down.
  EXPECT_LT(PointDistance(solver->GetTargetPosition(), carried.GetTranslation()), 1e-5f);
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), carried.GetTranslation()), 0.001f);
  const MATRIX hand = figure.World("RHand");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(hand.m[r][c], carried.m[r][c], 1e-4f) << r << c;

  // The node moves: the hand follows on the next update.
  world.SetPosition(world.m_Position + VECTOR3(0.05f, 0.05f, 0.0f));
  ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
  // The earlier product was a copy made before the parent moved, so it is worked out again from
  // the current world matrix.
  carried = offset * target->m_WorldMatrix;
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), carried.GetTranslation()), 0.001f);

  // An explicit rotation decides the hand's local rotation, over the offset,
  // and keeps deciding while the node is followed.
  QUATERNION explicitRotation;
  explicitRotation.SetFromAxisAngle(Unit({1, 1, 0}), 0.7f);
  solver->SetTargetRotation(explicitRotation);
  EXPECT_TRUE(solver->IsRotationSet());
  for (int frame = 0; frame < 2; ++frame)
  {
    ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
    // Read from the record, not from the world matrix, because an explicit rotation is local to
    // the hand's parent. The absolute value is needed since q and -q are the same rotation and
    // their dot product is -1.
    const QUATERNION local = figure.Record("RHand").m_Rotation;
    EXPECT_NEAR(std::fabs(QuaternionDot(local, explicitRotation)), 1.0f, 1e-5f);
  }
  // Following a node again gives the rotation back to it.
  solver->SetTargetNode(target);
  EXPECT_FALSE(solver->IsRotationSet());
}

TEST(ArmReachNode, WithoutOffsetTheHandKeepsItsAnimatedRotation)
{
  REACH_FIGURE figure;
  auto solver = MakeSolver(figure, REACH_SIDE_RIGHT, REACH_LIMB_ARM);
  QUATERNION animated;
  animated.SetFromAxisAngle({0, 1, 0}, 0.25f);
  // Written straight into the record, as an animation would leave it, with the flag that marks the
  // rotation as valid. Only a position is set as target, so the solver has no rotation of its own
  // to put in its place.
  figure.Record("RHand").m_Rotation = animated;
  figure.Record("RHand").m_Flags |= POSE_ROTATION;
  solver->SetTargetPosition(ShoulderOf(figure, "RBicep") + VECTOR3(-0.1f, -0.4f, 0.1f));
  ASSERT_TRUE(solver->Update(0.0f, figure.m_Pose));
  EXPECT_NEAR(std::fabs(QuaternionDot(figure.Record("RHand").m_Rotation, animated)), 1.0f, 1e-5f);
  // The rotation matrix setter takes a scaled matrix's orientation.
  MATRIX scaled = animated.ToMatrix();
  scaled.ScaleRows({2.0f, 2.0f, 2.0f});
  solver->SetTargetRotationFromMatrix(scaled);
  EXPECT_NEAR(std::fabs(QuaternionDot(solver->GetTargetRotation(), animated)), 1.0f, 1e-5f);
  // The update above had cleared the mark, so it was the rotation setter that set it again.
  EXPECT_TRUE(solver->IsDirty());
}

// Records whether the target counted as moved when each solve ran.
class WATCHED_REACH : public ARM_REACH_NODE
{
public:
  using ARM_REACH_NODE::ARM_REACH_NODE;
  // Notes the mark before the real solve, because by the time Update returns it has been cleared.
  int Solve() override
  {
    m_DirtyAtSolve.push_back(IsDirty());
    return ARM_REACH_NODE::Solve();
  }
  std::vector<bool> m_DirtyAtSolve;
};

// The arm solver solves on each update, dirty or not; the mark only tells whether the target moved
// noticeably. The threshold is about 0.001 and is judged per axis, not by distance.
TEST(ArmReachNode, SmallTargetMovesDoNotMarkDirtyButStillSolve)
{
  REACH_FIGURE figure;
  WATCHED_REACH solver(figure.m_Root.get(), REACH_SIDE_RIGHT, REACH_LIMB_ARM);
  solver.SetHold(true);
  GROUP_NODE target;
  target.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  const VECTOR3 start = ShoulderOf(figure, "RBicep") + VECTOR3(-0.1f, -0.4f, 0.0f);
  target.SetPosition(start);
  solver.SetTargetNode(&target);
  EXPECT_TRUE(solver.Update(0.0f, figure.m_Pose));
  // Each move is measured from where the last update left the target.
  const VECTOR3 nudged = start + VECTOR3(0.0009f, -0.0009f, 0.0009f);
  target.SetPosition(nudged);
  // Each axis moves 0.0009, under the threshold, though the distance is about 0.00156. The solve
  // therefore sees a target that is not dirty, yet the hand must follow: left where it was, it
  // would miss the 0.001 tolerance.
  EXPECT_TRUE(solver.Update(0.0f, figure.m_Pose));
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), nudged), 0.001f);
  const VECTOR3 moved = nudged + VECTOR3(0.0f, 0.0f, 0.0011f);
  target.SetPosition(moved);
  EXPECT_TRUE(solver.Update(0.0f, figure.m_Pose));
  // Three updates gave three solves. The last move, 0.0011 along z alone, is shorter than the
  // nudge before it but passes the threshold on its axis.
  EXPECT_EQ(solver.m_DirtyAtSolve, (std::vector<bool>{true, false, true}));
  EXPECT_LT(PointDistance(figure.WorldPosition("RHand"), moved), 0.001f);
  // Start marks dirty and leaves the flags alone.
  solver.SetActive(false);
  // The node is switched off first so that a Start that turned it back on would be noticed.
  EXPECT_TRUE(solver.Start(0.0f));
  EXPECT_TRUE(solver.IsDirty());
  EXPECT_FALSE(solver.IsActive());
}

// The target half alone: counts its solves.
class COUNTING_TARGET : public REACH_TARGET_NODE
{
public:
  // Needs no skeleton, and its Solve does not touch a pose, so the test can pass null for both.
  COUNTING_TARGET() : REACH_TARGET_NODE(nullptr) {}
  int Solve() override
  {
    ++m_Solves;
    return REACH_STATUS_SOLVED;
  }
  int m_Solves = 0;
};

TEST(ReachTargetNode, FollowsItsNodeAndSolvesOnlyWhenMoved)
{
  GROUP_NODE node;
  node.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  node.SetPosition({1.0f, 2.0f, 3.0f});
  node.SetRotation(RotationY(0.5f));
  MATRIX offset;
  offset.SetTranslation(0.0f, 1.0f, 0.0f);
  COUNTING_TARGET target;
  target.SetTargetNode(&node);
  target.SetOffsetMatrix(offset); // the solver's business: not applied here
  EXPECT_TRUE(target.Update(0.1f, nullptr));
  // Nothing moved, so no solve runs, but the update still returns true.
  EXPECT_TRUE(target.Update(0.1f, nullptr));
  EXPECT_EQ(target.m_Solves, 1);
  // The node's own position. Had the offset been applied, y would be 3.
  EXPECT_EQ(target.GetTargetPosition(), VECTOR3(1.0f, 2.0f, 3.0f));
  QUATERNION expected;
  expected.SetFromMatrix(RotationY(0.5f));
  EXPECT_NEAR(std::fabs(QuaternionDot(target.GetTargetRotation(), expected)), 1.0f, 1e-6f);
  node.SetPosition({1.0f, 2.0f, 3.5f});
  EXPECT_TRUE(target.Update(0.1f, nullptr));
  EXPECT_EQ(target.m_Solves, 2);
  EXPECT_FALSE(target.IsDirty());
  EXPECT_EQ(target.GetType(), ANIM_NODE_REACH);
}

TEST(ArmReachNode, WorkingChainHangsAsTheLimbNeeds)
{
  REACH_FIGURE figure;
  ARM_REACH_NODE solver(figure.m_Root.get(), REACH_SIDE_LEFT, REACH_LIMB_ARM);
  const char* names[] = {"WorldRoot", "WorkingShoulderBlade", "WorkingShoulder", "WorkingElbow", "WorkingWrist"};
  // The names are in index order, and each node hangs from the one before it: root, blade,
  // shoulder, elbow, wrist.
  for (int i = 0; i < ARM_REACH_NODE::WORKING_NODE_COUNT; ++i)
  {
    EXPECT_STREQ(solver.GetWorkingNode(i).GetName(), names[i]);
    EXPECT_TRUE(solver.GetWorkingNode(i).HasKind(NODE_KIND_DERIVED_TRANSFORM));
    if (i > 0)
    {
      EXPECT_EQ(solver.GetWorkingNode(i).GetParent(), &solver.GetWorkingNode(i - 1));
    }
  }
  EXPECT_EQ(solver.GetShoulderBladeBone(), figure.Node("LShoulder"));
  // Binding the same solver to a leg must rebuild the chain: the shoulder node moves up to hang
  // from the root, and the blade node, with no bone to stand for, is left without a parent.
  solver.Bind(figure.m_Root.get(), REACH_SIDE_LEFT, REACH_LIMB_LEG);
  EXPECT_EQ(solver.GetWorkingNode(ARM_REACH_NODE::WORKING_SHOULDER).GetParent(),
            &solver.GetWorkingNode(ARM_REACH_NODE::WORKING_ROOT));
  EXPECT_EQ(solver.GetWorkingNode(ARM_REACH_NODE::WORKING_SHOULDER_BLADE).GetParent(), nullptr);
  EXPECT_EQ(solver.GetUpperBone(), figure.Node("LThigh"));
  EXPECT_EQ(solver.GetLimb(), REACH_LIMB_LEG);
}

} // namespace

/*
 * Checks RANDOM_NODE, which waits a random pause and then restarts a node, replaces itself with a
 * drawn clip, adds drawn clips as children, or steps a blend between drawn clips. Each clip turns
 * the arm by its own angle, so a pose reveals which one is playing. Tests that predict a draw seed
 * the shared random sequence, read the value, and seed again so the node receives that same value.
 * Several tests also cover ownership, since nodes may delete themselves during an update and leave
 * the test's pointer dangling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/clip_node.h"
#include "characters/random_node.h"
#include "core/random.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// Pre-order: Figure 0, Pelvis 1, Spine 2, Head 3, Right Arm 4.
constexpr int ARM = 4;

class ARM_SKELETON : public POSED_FIGURE
{
public:
  ARM_SKELETON() { EXPECT_TRUE(m_Pose); }
};

// A clip that holds the arm at one angle for its whole length.
std::unique_ptr<ANIM_CLIP> ArmClip(const char* name, float end, float degrees)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = name;
  clip->m_EndTime = end;
  // The second key falls back to 1 when the end is zero, negative or NaN (for which the comparison
  // is false), so key times still increase for the deliberately broken clips.
  AddTrack(*clip, "Right Arm", {0.0f, end > 0.0f ? end : 1.0f}, {AboutZ(degrees), AboutZ(degrees)});
  return clip;
}

// Clips named "C0", "C1", ... of distinct arm angles (10, 20, ... degrees),
// and the weighted list over them.
struct CLIP_SET
{
  // The list stores raw clip pointers owned by m_Clips, so a set must outlive the nodes that play
  // from it. Growing the vector moves the unique_ptrs but not the clips, so the pointers stay
  // valid.
  CLIP_SET(std::vector<float> weights, float end = 2.0f)
  {
    for (size_t i = 0; i < weights.size(); ++i)
    {
      m_Clips.push_back(ArmClip(("C" + std::to_string(i)).c_str(), end, 10.0f * (i + 1)));
      m_List.push_back({m_Clips.back().get(), weights[i]});
      m_Total += weights[i];
    }
  }
  std::vector<std::unique_ptr<ANIM_CLIP>> m_Clips;
  WEIGHTED_CLIP_LIST m_List;
  float m_Total = 0.0f;
};

// Idle variation over the set: steps blend between drawn clips rather than
// adding one, and every step draws again.
void SetIdleVariation(RANDOM_NODE& node, const CLIP_SET& set)
{
  // The node gets the address of the set's list, hence the set is declared before the node in the
  // callers.
  node.SetList(&set.m_List);
  node.SetTotalWeight(set.m_Total);
  node.SetPickOnce(false);
  node.SetAdd(false);
}

// The entry a weighted pick must give for a drawn value.
int ExpectedPick(const WEIGHTED_CLIP_LIST& list, float total, float unit)
{
  // With weights 1, 2, 0, 1 (total 4), a unit of 0.5 gives x = 2; the running sums are 1, then 3,
  // so entry 1 is picked. The 0.001 absorbs rounding when x lies at the very end of the sums.
  const float x = unit * total;
  float sum = 0.0f;
  for (size_t i = 0; i < list.size(); ++i)
  {
    sum += list[i].m_Weight;
    if (sum + 0.001f >= x)
      return static_cast<int>(i);
  }
  // Reached when the list is empty or its weights add up to less than x.
  return -1;
}

// The first value the shared sequence gives after seeding.
float FirstUnit(uint32_t seed)
{
  // This uses up one draw, so a caller that wants a node to get the same value has to seed again
  // afterwards.
  SeedRand(seed);
  return RandomUnit();
}

// Counts starts; stands in for the blink clip a character restarts.
class COUNTING_NODE : public ANIM_NODE
{
public:
  // Tests may keep this node on the stack, where a parent must not delete it. Those that allocate
  // it with new switch auto-delete back on.
  COUNTING_NODE() : ANIM_NODE(nullptr) { SetAutoDelete(false); }
  bool Start(float t) override
  {
    ANIM_NODE::Start(t);
    ++m_Starts;
    return true;
  }
  bool Update(float dt, POSE* pose) override
  {
    (void)dt;
    (void)pose;
    ++m_Updates;
    return true;
  }
  int m_Starts = 0;
  int m_Updates = 0;
};

const ANIM_CLIP* ClipOf(const ANIM_NODE* node)
{
  // Gives null both for a null node and for a node of another type, so callers can pass an input
  // slot unchecked.
  const auto* clipNode = dynamic_cast<const CLIP_NODE*>(node);
  return clipNode ? clipNode->GetClip() : nullptr;
}

class RANDOM_NODE_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The random sequence is shared by the whole process; without the reset, results would depend
    // on the order of the tests.
    ResetRandomState();
    ASSERT_TRUE(m_Skeleton.m_Root);
  }
  // A graph root under which nodes play, as a character's graph has.
  SCENE_NODE* Owner() { return m_Skeleton.m_Root.get(); }

  ARM_SKELETON m_Skeleton;
};

} // namespace

TEST_F(RANDOM_NODE_TEST, PickByWeightWalksRunningSums)
{
  // The running sums are 1, 3, 3, 4. Entry 2 adds nothing, so a value it could satisfy has already
  // been taken by entry 1.
  CLIP_SET set({1.0f, 2.0f, 0.0f, 1.0f});
  RANDOM_NODE node(Owner());
  node.SetList(&set.m_List);
  node.SetTotalWeight(set.m_Total);
  std::set<int> seen;
  // Neighbouring seeds start the sequence with nearly the same value: spread them.
  for (uint32_t k = 1; k <= 200; ++k)
  {
    // The unsigned product wraps around at 32 bits, which is well defined.
    const uint32_t seed = k * 2654435761u;
    const int expected = ExpectedPick(set.m_List, set.m_Total, FirstUnit(seed));
    SeedRand(seed);
    const int picked = node.PickByWeight();
    EXPECT_EQ(picked, expected) << "seed " << seed;
    seen.insert(picked);
  }
  // The zero-weight entry is never reached past its predecessor.
  EXPECT_EQ(seen, (std::set<int>{0, 1, 3}));

  // Weights all zero: only a draw within the tolerance finds an entry.
  CLIP_SET zero({0.0f, 0.0f});
  node.SetList(&zero.m_List);
  // The total is set apart from the real sum of 0, so x equals the drawn unit while the running
  // sums stay at 0.
  node.SetTotalWeight(1.0f);
  // 2551838273 starts the sequence with 5 (x = 0.00015).
  for (uint32_t seed : {1u, 77u, 2551838273u, 123456789u})
  {
    const float x = FirstUnit(seed);
    SeedRand(seed);
    EXPECT_EQ(node.PickByWeight(), x <= 0.001f ? 0 : -1) << seed;
  }
  SeedRand(2551838273u);
  EXPECT_EQ(node.PickByWeight(), 0);
  node.SetList(nullptr);
  EXPECT_EQ(node.PickByWeight(), -1);
}

TEST_F(RANDOM_NODE_TEST, RepeatRestartsItsNodeAfterEachPause)
{
  const float minimum = 2.0f;
  const float range = 3.0f;
  const float dt = 0.01f;
  for (uint32_t seed : {3u, 17u, 99u})
  {
    // Declared before the node so that it is still alive when the node is destroyed and lets go of
    // it.
    COUNTING_NODE blink;
    auto node = std::make_unique<RANDOM_NODE>(Owner());
    node->SetRepeatNode(&blink);
    node->SetDelayMinimum(minimum);
    node->SetDelayRange(range);
    ASSERT_TRUE(node->GetAdd());

    // Takes the first two values of the sequence, then seeds again so the node draws the same two,
    // one per pause.
    const float r1 = FirstUnit(seed);
    const float r2 = RandomUnit();
    SeedRand(seed);
    const float startAt = 0.5f;
    node->Start(startAt);
    EXPECT_EQ(node->GetBlend().GetParent(), nullptr);
    // The start time counts towards the first pause only. With r1 = r2 = 0.5, the first pause is 2
    // - 0.5 + 1.5 = 3 s and the second 2 + 1.5 = 3.5 s.
    const float firstPause = minimum - startAt + r1 * range;
    const float secondPause = minimum + r2 * range;

    float elapsed = 0.0f;
    std::vector<float> restarts;
    // Half a second past the second restart is too short for a third, since a pause lasts at least
    // 2 s.
    while (elapsed < firstPause + secondPause + 0.5f)
    {
      const int before = blink.m_Starts;
      EXPECT_TRUE(node->Update(dt, m_Skeleton.m_Pose));
      elapsed += dt;
      if (blink.m_Starts != before)
        restarts.push_back(elapsed);
    }
    ASSERT_EQ(restarts.size(), 2u) << "seed " << seed;
    // Restarts are noticed at the end of a frame and elapsed gathers rounding, hence the two
    // frames of slack.
    EXPECT_NEAR(restarts[0], firstPause, 2 * dt);
    EXPECT_NEAR(restarts[1] - restarts[0], secondPause, 2 * dt);
    // The restarted node runs as this node's child.
    EXPECT_EQ(blink.GetParent(), node.get());
    EXPECT_GT(blink.m_Updates, 0);
    node.reset();
    // The child is only detached, not deleted, because it is not auto-delete.
    EXPECT_EQ(blink.GetParent(), nullptr);
  }
}

TEST_F(RANDOM_NODE_TEST, PickOnceWithoutAChoiceJustFinishes)
{
  CLIP_SET set({0.0f, 0.0f, 0.0f});
  EMPTY_NODE root(Owner());
  auto* node = new RANDOM_NODE(Owner());
  node->SetList(&set.m_List);
  node->SetDelayRange(0.0f);
  root.AddChild(node);
  // A draw above the tolerance.
  uint32_t seed = 1;
  while (FirstUnit(seed) <= 0.001f)
    ++seed;
  SeedRand(seed);
  node->Start(0.0f);
  // Seeded again after Start, so whatever Start draws cannot shift the value the update uses for
  // its pick.
  SeedRand(seed);
  EXPECT_FALSE(node->Update(0.01f, m_Skeleton.m_Pose)); // deleted: no leak under ASan
  EXPECT_EQ(root.GetChildCount(), 0);
}

TEST_F(RANDOM_NODE_TEST, PickOncePutsAFadingInstanceInItsSlot)
{
  // The clips last 1 s, which with the 0.1 s fade below leaves full weight from 0.1 to 0.9 s.
  CLIP_SET set({1.0f, 1.0f, 1.0f}, 1.0f);
  EMPTY_NODE root(Owner());
  auto* before = new COUNTING_NODE();
  before->SetAutoDelete(true);
  auto* after = new COUNTING_NODE();
  after->SetAutoDelete(true);
  auto* node = new RANDOM_NODE(Owner());
  node->SetList(&set.m_List);
  node->SetTotalWeight(set.m_Total);
  node->SetFadeTime(0.1f);
  node->SetDelayRange(0.0f);
  // What follows the random node plays once its instance is over.
  auto* next = new COUNTING_NODE();
  next->SetAutoDelete(true);
  node->SetFollowOn(next);
  root.AddChild(before);
  root.AddChild(node);
  root.AddChild(after);
  node->Start(0.0f);

  const uint32_t seed = 5;
  const int expected = ExpectedPick(set.m_List, set.m_Total, FirstUnit(seed));
  SeedRand(seed);
  // A step of zero time is enough, because the pause is already over. The node has deleted itself
  // here, so from now on only root, the siblings and next may be used.
  EXPECT_FALSE(node->Update(0.0f, m_Skeleton.m_Pose));
  ASSERT_EQ(root.GetChildCount(), 3);
  // The siblings keep their places, so the instance went into the node's own slot rather than to
  // the end.
  EXPECT_EQ(root.GetChild(0), before);
  EXPECT_EQ(root.GetChild(2), after);
  auto* mix = dynamic_cast<AMIX_NODE*>(root.GetChild(1));
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->GetParent(), &root);
  EXPECT_TRUE(mix->IsAutoDelete());
  EXPECT_FLOAT_EQ(mix->GetEndTime(), 1.0f);
  ASSERT_EQ(mix->GetChildCount(), 1);
  EXPECT_EQ(ClipOf(mix->GetChild(0)), set.m_Clips[expected].get());

  // Mid-clip the instance shows at full weight.
  m_Skeleton.ClearFlags();
  root.Update(0.5f, m_Skeleton.m_Pose);
  EXPECT_LT(AngleBetween(m_Skeleton.m_Pose->GetBone(ARM)->m_Rotation, AboutZ(10.0f * (expected + 1))), 0.01f);

  // The loop is bounded to 2 s, so a follow-on that never starts fails the check below instead of
  // hanging the test.
  for (int i = 0; i < 100 && next->m_Starts == 0; ++i)
    root.Update(0.02f, m_Skeleton.m_Pose);
  EXPECT_EQ(next->m_Starts, 1);
  ASSERT_EQ(root.GetChildCount(), 3);
  // The follow-on passed from the random node to its instance, and takes over the same slot when
  // that ends.
  EXPECT_EQ(root.GetChild(1), next);
}

TEST_F(RANDOM_NODE_TEST, PickOnceWithoutParentLeavesNothingBehind)
{
  CLIP_SET set({1.0f});
  auto* node = new RANDOM_NODE(Owner());
  node->SetList(&set.m_List);
  node->SetDelayRange(0.0f);
  // With no parent there is no slot to hand over, and the node still ends by deleting itself, so
  // the pointer is dead after the update.
  node->Start(0.0f);
  EXPECT_FALSE(node->Update(0.01f, m_Skeleton.m_Pose)); // the instance has no place: both are gone
}

TEST_F(RANDOM_NODE_TEST, PickOnceWaitsWhileHeld)
{
  CLIP_SET set({1.0f});
  EMPTY_NODE root(Owner());
  auto* node = new RANDOM_NODE(Owner());
  node->SetList(&set.m_List);
  node->SetDelayRange(0.0f);
  root.AddChild(node);
  node->Start(0.0f);
  // The pause is over, but a held node stays in its slot and keeps returning true. Once released,
  // it makes its pick at the next update.
  node->SetHold(true);
  EXPECT_TRUE(node->Update(0.01f, m_Skeleton.m_Pose));
  EXPECT_EQ(root.GetChild(0), node);
  node->SetHold(false);
  EXPECT_FALSE(node->Update(0.01f, m_Skeleton.m_Pose));
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild(0)->GetType(), ANIM_NODE_AMIX);
}

TEST_F(RANDOM_NODE_TEST, ClipInstanceDurationAndFade)
{
  struct CASE
  {
    float end;
    float fade;
    float holdScale;
    float low;  // duration bounds
    float high;
    float expectedFade; // negative: the duration's quarter
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A held pose lasts 1 to 2.5 s times the hold scale, so a scale of 3 gives 3 to 7.5 s. Fades
  // that do not both fit shrink to a quarter of the length: a 0.8 s clip cannot take two of 0.5 s
  // and gets 0.2 s each. The last row, at 0.034 s, is already long enough to play at its own
  // length.
  const CASE cases[] = {
      {0.02f, 0.5f, 1.0f, 1.0f, 2.5f, 0.5f},   // one-frame pose: held
      {0.02f, 0.5f, 3.0f, 3.0f, 7.5f, 0.5f},   // ... by the hold scale
      {0.02f, 2.0f, 1.0f, 1.0f, 2.5f, -1.0f},  // ... and a long fade shortened
      {-1.0f, 0.5f, 2.0f, 2.0f, 5.0f, 0.5f},   // broken end times are held too
      {nan, 0.5f, 2.0f, 2.0f, 5.0f, 0.5f},
      {0.8f, 0.5f, 1.0f, 0.8f, 0.8f, 0.2f},    // fades too long: a quarter each
      {2.0f, 0.5f, 1.0f, 2.0f, 2.0f, 0.5f},
      {0.034f, 0.0f, 1.0f, 0.034f, 0.034f, 0.0f},
  };
  for (uint32_t seed = 1; seed <= 20; ++seed)
    for (const CASE& c : cases)
    {
      SCOPED_TRACE(testing::Message() << "end " << c.end << " seed " << seed);
      auto clip = ArmClip("Pose", c.end, 30.0f);
      RANDOM_NODE node(Owner());
      node.SetFadeTime(c.fade);
      node.SetHoldScale(c.holdScale);
      SeedRand(seed);
      // The instance has no parent, so the caller owns it. It is declared after the clip and thus
      // destroyed before it.
      std::unique_ptr<AMIX_NODE> mix(node.MakeClipInstance(clip.get()));
      ASSERT_TRUE(mix);
      const float length = mix->GetEndTime();
      EXPECT_GE(length, c.low);
      EXPECT_LE(length, c.high);
      ASSERT_EQ(mix->GetChildCount(), 1);
      auto* clipNode = dynamic_cast<CLIP_NODE*>(mix->GetChild(0));
      ASSERT_NE(clipNode, nullptr);
      EXPECT_EQ(clipNode->GetClip(), clip.get());
      EXPECT_FLOAT_EQ(clipNode->GetLength(), length);
      EXPECT_FLOAT_EQ(clipNode->GetEndTime(), length);
      EXPECT_FLOAT_EQ(clipNode->GetStartTime(), 0.0f);

      const float fade = c.expectedFade < 0.0f ? length * 0.25f : c.expectedFade;
      const ANIM_CURVE* curve = mix->GetWeightCurve();
      ASSERT_NE(curve, nullptr);
      // The weight has reached 1 when the fade-in ends, is still 1 when the fade-out begins, and
      // is 0 once the length has passed.
      EXPECT_FLOAT_EQ(curve->Evaluate(fade), 1.0f);
      EXPECT_FLOAT_EQ(curve->Evaluate(length - fade), 1.0f);
      EXPECT_FLOAT_EQ(curve->Evaluate(length + 0.01f), 0.0f);
      // Without a fade there is no ramp, so no point with a lower weight to look for.
      if (fade > 0.0f)
      {
        EXPECT_LT(curve->Evaluate(fade * 0.9f), 1.0f);
        EXPECT_LT(curve->Evaluate(length - fade * 0.9f), 1.0f);
      }
    }

  RANDOM_NODE node(Owner());
  EXPECT_EQ(node.MakeClipInstance(nullptr), nullptr);
}

TEST_F(RANDOM_NODE_TEST, AddModeAddsInstancesAtIntervals)
{
  // At 0.6 s the clips are shorter than the 1 s minimum pause, so one instance is gone before the
  // next arrives. A removal therefore cannot hide an addition from the child count compared below.
  CLIP_SET set({1.0f, 3.0f}, 0.6f);
  EMPTY_NODE root(Owner());
  auto* node = new RANDOM_NODE(Owner());
  node->SetList(&set.m_List);
  node->SetTotalWeight(set.m_Total);
  node->SetPickOnce(false);
  node->SetDelayMinimum(1.0f);
  node->SetDelayRange(0.5f);
  root.AddChild(node);
  SeedRand(11);
  node->Start(0.0f);
  // Nothing before the minimum pause.
  for (int i = 0; i < 99; ++i)
    EXPECT_TRUE(node->Update(0.01f, m_Skeleton.m_Pose));
  EXPECT_EQ(node->GetChildCount(), 0);

  int added = 0;
  std::set<const ANIM_CLIP*> played;
  for (int i = 0; i < 600; ++i)
  {
    const int before = node->GetChildCount();
    m_Skeleton.ClearFlags();
    EXPECT_TRUE(node->Update(0.01f, m_Skeleton.m_Pose));
    if (node->GetChildCount() > before)
    {
      ++added;
      auto* mix = dynamic_cast<AMIX_NODE*>(node->GetChild(node->GetChildCount() - 1));
      ASSERT_NE(mix, nullptr);
      ASSERT_EQ(mix->GetChildCount(), 1);
      played.insert(ClipOf(mix->GetChild(0)));
      // A fresh pause of 1 to 1.5 s.
      EXPECT_GE(node->GetNextTime() - node->GetTime(), 1.0f - 0.011f);
      EXPECT_LE(node->GetNextTime() - node->GetTime(), 1.5f);
    }
  }
  // 6 s of pauses of 1 to 1.5 s (plus the instance's own lifetime).
  EXPECT_GE(added, 4);
  // With the 0.99 s already run, about 7 s pass. Pauses of 1.5 s fit 4 times and pauses of 1 s fit
  // 6 times.
  EXPECT_LE(added, 6);
  EXPECT_FALSE(played.count(nullptr));
  // Instances disappear by themselves once played.
  for (int i = 0; i < 80; ++i)
    node->Update(0.01f, m_Skeleton.m_Pose);
  // In 0.8 s any 0.6 s instance from before has ended, and with pauses of at least 1 s no more
  // than one new one can have started.
  EXPECT_LE(node->GetChildCount(), 1);

  // One entry is taken without drawing.
  CLIP_SET one({0.0f});
  node->SetList(&one.m_List);
  node->SetTotalWeight(0.0f);
  node->Start(0.0f);
  node->SetDelayMinimum(0.0f);
  for (int i = 0; i < 200; ++i)
    node->Update(0.01f, m_Skeleton.m_Pose);
  bool found = false;
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (node->GetChild(i)->GetChildCount() == 1 && ClipOf(node->GetChild(i)->GetChild(0)) == one.m_Clips[0].get())
      found = true;
  EXPECT_TRUE(found);
  // The clips of the other list are still in use: drop the graph first.
  root.DeleteChildren();
}

TEST_F(RANDOM_NODE_TEST, IdleVariationStartBuildsInputsOnlyFromFourEntries)
{
  // The node accepts a start with too few entries and simply stays without inputs, including for
  // an empty list.
  for (int entries = 0; entries <= 3; ++entries)
  {
    CLIP_SET set(std::vector<float>(entries, 1.0f));
    RANDOM_NODE node(Owner());
    SetIdleVariation(node, set);
    node.Start(0.0f);
    EXPECT_EQ(node.GetBlend().GetFirstInput(), nullptr) << entries;
    EXPECT_EQ(node.GetBlend().GetFourthInput(), nullptr) << entries;
    EXPECT_EQ(node.GetChildCount(), 0) << entries;
  }

  CLIP_SET set({1.0f, 5.0f, 1.0f, 1.0f});
  for (uint32_t seed = 1; seed <= 30; ++seed)
  {
    SeedRand(seed);
    RANDOM_NODE node(Owner());
    SetIdleVariation(node, set);
    node.SetHoldScale(2.0f);
    node.Start(0.0f);
    SQUATBLEND_NODE& blend = node.GetBlend();
    ASSERT_EQ(node.GetChildCount(), 1);
    EXPECT_EQ(node.GetChild(0), &blend);
    const float hold = blend.GetEndTime();
    // With the hold scale of 2, these bounds correspond to a base hold of 1.5 to 3.5 s.
    EXPECT_GE(hold, 3.0f);
    EXPECT_LE(hold, 7.0f);
    const ANIM_NODE* inputs[4] = {blend.GetFirstInput(), blend.GetSecondInput(), blend.GetThirdInput(),
                                  blend.GetFourthInput()};
    for (int k = 0; k < 4; ++k)
    {
      ASSERT_NE(ClipOf(inputs[k]), nullptr);
      // The inputs belong to the random node, so they must not delete themselves when the blend
      // drops them.
      EXPECT_FALSE(inputs[k]->IsAutoDelete());
      // The length goes far beyond the hold, 10005 for a hold of 5, so no input runs out while the
      // blend still uses it.
      EXPECT_FLOAT_EQ(inputs[k]->GetLength(), hold + 10000.0f);
      if (k > 0)
      {
        // Only neighbouring inputs have to differ. The first and third, for example, may play the
        // same clip.
        EXPECT_NE(ClipOf(inputs[k]), ClipOf(inputs[k - 1])) << "seed " << seed;
      }
    }
    // A second start keeps the inputs it has.
    node.Start(0.0f);
    EXPECT_EQ(blend.GetFirstInput(), inputs[0]);
  }
}

TEST_F(RANDOM_NODE_TEST, IdleVariationStepsNeverRepeatTheTarget)
{
  // One heavy entry makes repeated draws common.
  CLIP_SET set({8.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  int steps = 0;
  int holds = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed)
  {
    SeedRand(seed);
    EMPTY_NODE root(Owner());
    auto* node = new RANDOM_NODE(Owner());
    SetIdleVariation(*node, set);
    node->SetHoldScale(0.2f);
    node->SetDelayRange(0.3f);
    root.AddChild(node);
    node->Start(0.0f);
    SQUATBLEND_NODE& blend = node->GetBlend();
    for (int frame = 0; frame < 1500; ++frame)
    {
      const float nextBefore = node->GetNextTime();
      const bool pendingBefore = node->IsRestartPending();
      m_Skeleton.ClearFlags();
      root.Update(0.02f, m_Skeleton.m_Pose);
      // Comparing floats exactly is right here: the next time keeps its value until the node acts,
      // so a change in it or in the pending flag marks an action.
      if (node->GetNextTime() == nextBefore && node->IsRestartPending() == pendingBefore)
        continue;
      if (node->IsRestartPending())
      {
        // Instead of stepping, the node has let the blend run out and will restart it later. The
        // blend then has no third or fourth input, so the step checks below do not apply.
        ++holds;
        EXPECT_TRUE(blend.IsLeaving());
        EXPECT_EQ(blend.GetThirdInput(), nullptr);
        EXPECT_EQ(blend.GetFourthInput(), nullptr);
        continue;
      }
      ++steps;
      const ANIM_CLIP* third = ClipOf(blend.GetThirdInput());
      const ANIM_CLIP* fourth = ClipOf(blend.GetFourthInput());
      ASSERT_NE(third, nullptr);
      ASSERT_NE(fourth, nullptr);
      // The heavy entry has 8 of 12 weight, so two independent draws would often agree. The node
      // has to ensure that the two clips differ.
      EXPECT_NE(third->m_Name, fourth->m_Name) << "seed " << seed << " frame " << frame;
      for (const ANIM_NODE* input : {blend.GetFirstInput(), blend.GetSecondInput(), blend.GetThirdInput(),
                                     blend.GetFourthInput()})
        if (input)
        {
          EXPECT_FALSE(input->IsAutoDelete());
          EXPECT_GT(input->GetLength(), 10000.0f);
        }
      EXPECT_EQ(node->GetChild(0), &blend);
    }
  }
  // These minimums make sure the checks in the loop really ran and both kinds of action occurred.
  EXPECT_GT(steps, 50);
  EXPECT_GT(holds, 5);
}

TEST_F(RANDOM_NODE_TEST, IdleVariationStepLandsOnItsTarget)
{
  CLIP_SET set({1.0f, 1.0f, 1.0f, 1.0f});
  SeedRand(4);
  RANDOM_NODE node(Owner());
  SetIdleVariation(node, set);
  node.SetHoldScale(0.3f);
  node.Start(0.0f);
  SQUATBLEND_NODE& blend = node.GetBlend();
  // The frame before each action ends the step at a weight of 1, where the
  // target alone writes the arm.
  const ANIM_CLIP* target = nullptr;
  QUATERNION last;
  bool written = false;
  int checked = 0;
  for (int frame = 0; frame < 3000; ++frame)
  {
    // An action shows only after the update that performs it, so each quiet frame saves its pose.
    // At an action, last still holds the frame before it, which is compared with the target noted
    // at the previous action; then the new target is noted.
    const float nextBefore = node.GetNextTime();
    const bool pendingBefore = node.IsRestartPending();
    // Without clearing, a rotation flag left from an earlier frame would make written true even if
    // nothing wrote the arm.
    m_Skeleton.ClearFlags();
    node.Update(0.01f, m_Skeleton.m_Pose);
    if (node.GetNextTime() == nextBefore && node.IsRestartPending() == pendingBefore)
    {
      written = (m_Skeleton.m_Pose->GetBone(ARM)->m_Flags & POSE_ROTATION) != 0;
      last = m_Skeleton.m_Pose->GetBone(ARM)->m_Rotation;
      continue;
    }
    if (target)
    {
      ASSERT_TRUE(written);
      // The last character of the name is the index: "C2" gives 2, and so an angle of 30 degrees.
      // This works for sets of up to ten clips.
      const int index = target->m_Name.back() - '0';
      EXPECT_LT(AngleBetween(last, AboutZ(10.0f * (index + 1))), 0.5f) << "frame " << frame;
      ++checked;
    }
    // A hold or a leaving blend has no target to land on, so the next action is not checked.
    target = !node.IsRestartPending() && !blend.IsLeaving() ? ClipOf(blend.GetThirdInput()) : nullptr;
  }
  EXPECT_GT(checked, 10);
}

TEST_F(RANDOM_NODE_TEST, NodesDestroyedMidVariationLeakNothing)
{
  // Most of this test has no expectations to fail; a wrong owner shows up as a crash or in a
  // sanitizer's report.
  CLIP_SET set({1.0f, 2.0f, 1.0f, 1.0f, 3.0f});
  for (uint32_t seed = 1; seed <= 10; ++seed)
  {
    SeedRand(seed);
    // Under a graph that goes away (the node is auto-delete).
    {
      EMPTY_NODE root(Owner());
      auto* node = new RANDOM_NODE(Owner());
      SetIdleVariation(*node, set);
      node->SetHoldScale(0.3f);
      root.AddChild(node);
      node->Start(0.0f);
      // The frame count grows with the seed, from 1.2 s to 12 s, so the graph is torn down at
      // different points of the variation.
      for (uint32_t frame = 0; frame < 40 * seed; ++frame)
        root.Update(0.03f, m_Skeleton.m_Pose);
    }
    // Kept by its owner, the blend still its child; a parent's DeleteChildren
    // first, as a character's reset does.
    {
      EMPTY_NODE root(Owner());
      auto node = std::make_unique<RANDOM_NODE>(Owner());
      // The unique_ptr owns the node, so root must not delete it as well.
      node->SetAutoDelete(false);
      SetIdleVariation(*node, set);
      root.AddChild(node.get());
      node->Start(0.0f);
      for (uint32_t frame = 0; frame < 30 * seed; ++frame)
        root.Update(0.05f, m_Skeleton.m_Pose);
      // Odd seeds detach the node from root first; even seeds destroy it while it is still a
      // child. Either way root must end up without children.
      if (seed % 2)
        root.DeleteChildren();
      node.reset();
      EXPECT_EQ(root.GetChildCount(), 0);
    }
    // Switched to add mode mid-variation: the blend leaves, its inputs stay owned.
    {
      RANDOM_NODE node(Owner());
      SetIdleVariation(node, set);
      node.Start(0.0f);
      for (uint32_t frame = 0; frame < 10 * seed; ++frame)
        node.Update(0.05f, m_Skeleton.m_Pose);
      node.SetAdd(true);
      // The mode change takes effect on the blend by this start, after which the node goes on
      // adding instances while still owning the old inputs.
      node.Start(0.0f);
      EXPECT_EQ(node.GetBlend().GetParent(), nullptr);
      for (uint32_t frame = 0; frame < 100; ++frame)
        node.Update(0.05f, m_Skeleton.m_Pose);
    }
  }
}

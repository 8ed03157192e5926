#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_node.h"
#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/skeleton_file.h"

namespace
{

// What the nodes of a test did, in order ("update A", "start B", ...).
std::vector<std::string> g_Log;

// A concrete node: runs for its length (forever when 0), writes its value as
// the x position of one bone, then runs its children. Counts live instances
// so that every test can tell that one-use nodes went away.
class TEST_NODE : public ANIM_NODE
{
public:
  TEST_NODE(const char* name, float length = 0.0f, int bone = -1, float value = 0.0f)
      : ANIM_NODE(nullptr), m_Bone(bone), m_Value(value)
  {
    SetName(name);
    m_Length = length;
    ++s_Live;
  }
  ~TEST_NODE() override { --s_Live; }

  bool Start(float t) override
  {
    g_Log.push_back(std::string("start ") + GetName());
    m_Active = true;
    ANIM_NODE::Start(t);
    SetTime(t);
    return true;
  }

  bool Update(float dt, POSE* pose) override
  {
    if (!m_Active)
      return true;
    g_Log.push_back(std::string("update ") + GetName());
    m_LastDt = dt;
    if (m_OnUpdate)
      m_OnUpdate();
    if (pose && m_Bone >= 0)
    {
      POSE_BONE& bone = pose->m_Bones[m_Bone];
      bone.m_Position = VECTOR3(m_Value, 0.0f, 0.0f);
      bone.m_Flags |= POSE_POSITION;
    }
    m_Time += dt;
    if (m_Length > 0.0f && m_Time >= m_Length)
    {
      m_Overshoot = m_Time - m_Length;
      Finish();
      return false;
    }
    UpdateChildren(dt, pose);
    return true;
  }

  static inline int s_Live = 0;
  int m_Bone;
  float m_Value;
  float m_LastDt = -1.0f;
  std::function<void()> m_OnUpdate;
};

struct RECORDING_LISTENER : ANIM_NODE_LISTENER
{
  void OnNodeFinished(int value, float* overshoot) override
  {
    m_Calls.push_back({value, overshoot ? *overshoot : -1.0f});
  }
  std::vector<std::pair<int, float>> m_Calls;
};

// A kept (not auto-delete) node held by the test, as an owner holds roots.
template <typename NODE, typename... ARGS>
std::unique_ptr<NODE> MakeKept(ARGS&&... args)
{
  auto node = std::make_unique<NODE>(std::forward<ARGS>(args)...);
  node->SetAutoDelete(false);
  return node;
}

class ANIM_NODE_GRAPH : public ::testing::Test
{
protected:
  void SetUp() override
  {
    g_Log.clear();
    TEST_NODE::s_Live = 0;
  }
  void TearDown() override { EXPECT_EQ(TEST_NODE::s_Live, 0) << "one-use nodes left alive"; }

  static std::vector<std::string> ChildNames(const ANIM_NODE& parent)
  {
    std::vector<std::string> names;
    for (int i = 0; i < parent.GetChildCount(); ++i)
      names.push_back(parent.GetChild(i)->GetName() ? parent.GetChild(i)->GetName() : "(none)");
    return names;
  }
};

using Log = std::vector<std::string>;
using CHILD_NAMES = std::vector<std::string>;

} // namespace

TEST_F(ANIM_NODE_GRAPH, TypeTableNamesAndBuiltInSettings)
{
  const std::vector<std::pair<int32_t, const char*>> table = {
      {0, "XSI"},    {1, "AMIX"},     {2, "CYCLE"},      {3, nullptr},         {4, "EMPTY"},
      {5, "SNAPSHOTMIX"}, {9, "TIMEWARP"}, {10, "RANDOM"}, {15, "VISEME"},    {19, "MOVE"},
      {20, "TURN"},  {23, "HEADCONTROL"}, {24, "SQUATBLEND"}, {25, nullptr}, {26, "Condition"},
      {27, "LOWERBODYADJUST"}, {28, "UPPERBODYADJUST"}, {29, nullptr}, {30, nullptr}, {-1, nullptr}};
  for (const auto& [type, name] : table)
  {
    const char* found = GetAnimNodeTypeName(type);
    if (name)
      EXPECT_STREQ(found, name) << type;
    else
      EXPECT_EQ(found, nullptr) << type;
  }

  EMPTY_NODE empty(nullptr);
  TIMEWARP_NODE warp(nullptr);
  TEST_NODE base(nullptr);
  EXPECT_EQ(empty.GetType(), ANIM_NODE_EMPTY);
  EXPECT_STREQ(empty.GetName(), "EMPTY");
  EXPECT_EQ(warp.GetType(), ANIM_NODE_TIMEWARP);
  EXPECT_STREQ(warp.GetName(), "TIMEWARP");
  EXPECT_FLOAT_EQ(warp.GetRate(), 1.0f);
  EXPECT_EQ(base.GetType(), ANIM_NODE_DEFAULT);
  EXPECT_EQ(base.GetName(), nullptr);
  EXPECT_TRUE(base.IsAutoDelete() && base.OwnsChildren() && base.IsActive());
  EXPECT_FALSE(base.IsFinished() || base.IsHeld() || base.HasListener());

  for (const auto& [in, out] : std::vector<std::pair<float, float>>{{-2.0f, 0.0f}, {0.0f, 0.0f}, {1.5f, 1.5f}})
  {
    base.SetTime(in);
    EXPECT_FLOAT_EQ(base.GetTime(), out) << in;
  }

  const ANIMATION_SETTINGS& settings = GetAnimationSettings();
  EXPECT_EQ(settings.m_InterpolateKeys, 1);
  EXPECT_FLOAT_EQ(settings.m_TurnDeadZone, 0.349066f);
  EXPECT_FLOAT_EQ(settings.m_PathAngle, 0.349066f);
}

// The follow-on of a child that ends takes its slot, is started with 0 and
// plays in the same pass, so the pose never shows a frame without either.
TEST_F(ANIM_NODE_GRAPH, FollowOnPlaysInItsPredecessorsLastFrame)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Pose);
  const int spine = skeleton.Index("Spine");
  const int arm = skeleton.Index("Right Arm");

  auto root = MakeKept<EMPTY_NODE>(skeleton.m_Root.get());
  auto* first = new TEST_NODE("first", 0.5f, spine, 1.0f);
  auto* next = new TEST_NODE("next", 0.0f, spine, 2.0f);
  auto* after = new TEST_NODE("after", 0.0f, arm, 3.0f);
  root->AddChild(first);
  root->AddChild(after);
  first->SetFollowOn(next);
  EXPECT_EQ(next->GetPrevious(), first);

  root->Update(0.25f, skeleton.m_Pose);
  skeleton.m_Pose->ApplyToNodes();
  EXPECT_FLOAT_EQ(skeleton.Node("Spine")->m_Position.x, 1.0f);

  g_Log.clear();
  root->Update(0.3f, skeleton.m_Pose);
  EXPECT_EQ(g_Log, (Log{"update first", "start next", "update next", "update after"}));
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"next", "after"}));
  EXPECT_EQ(next->GetParent(), root.get());
  // A one-use follow-on is cut loose from its deleted predecessor.
  EXPECT_EQ(next->GetPrevious(), nullptr);
  EXPECT_EQ(TEST_NODE::s_Live, 2);

  skeleton.m_Pose->ApplyToNodes();
  EXPECT_FLOAT_EQ(skeleton.Node("Spine")->m_Position.x, 2.0f);
  EXPECT_FLOAT_EQ(skeleton.Node("Right Arm")->m_Position.x, 3.0f);
}

// After each child the list is read again: a child that left, or that made
// an earlier sibling leave, never causes the next one to be skipped.
TEST_F(ANIM_NODE_GRAPH, UpdateChildrenReadsTheListAgainAfterEachChild)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* a = new TEST_NODE("a", 0.1f);
  auto* b = new TEST_NODE("b");
  auto* c = new TEST_NODE("c", 0.1f);
  auto* d = new TEST_NODE("d");
  auto* e = new TEST_NODE("e");
  for (ANIM_NODE* node : {static_cast<ANIM_NODE*>(a), static_cast<ANIM_NODE*>(b), static_cast<ANIM_NODE*>(c),
                          static_cast<ANIM_NODE*>(d), static_cast<ANIM_NODE*>(e)})
    root->AddChild(node);
  // d takes its earlier sibling b out of the list while it runs.
  d->m_OnUpdate = [&] { root->RemoveChild(b); };

  root->Update(0.2f, nullptr);
  EXPECT_EQ(g_Log, (Log{"update a", "update b", "update c", "update d", "update e"}));
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"d", "e"}));
  // RemoveChild leaves the parent link: the mixing nodes rely on it.
  EXPECT_EQ(b->GetParent(), root.get());
  d->m_OnUpdate = nullptr;
  delete b;
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"d", "e"}));
}

TEST_F(ANIM_NODE_GRAPH, FinishWithoutParentHoldAndListener)
{
  RECORDING_LISTENER listener;

  // Held: nothing at all happens.
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* held = new TEST_NODE("held", 0.1f);
  held->SetListener(&listener);
  held->SetHold(true);
  root->AddChild(held);
  root->Update(0.5f, nullptr);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"held"}));
  EXPECT_FALSE(held->IsFinished());
  EXPECT_TRUE(held->IsActive());
  EXPECT_TRUE(listener.m_Calls.empty());

  // Released: the listener hears 0 and the overshoot, then the node goes.
  held->SetHold(false);
  held->SetTime(0.0f);
  root->Update(0.25f, nullptr);
  ASSERT_EQ(listener.m_Calls.size(), 1u);
  EXPECT_EQ(listener.m_Calls[0].first, 0);
  EXPECT_NEAR(listener.m_Calls[0].second, 0.15f, 1e-6f);
  EXPECT_EQ(root->GetChildCount(), 0);

  // Without a parent: flags, listener, and the kept node stays restartable.
  auto alone = MakeKept<TEST_NODE>("alone", 0.1f);
  alone->SetListener(&listener);
  alone->Update(0.2f, nullptr);
  EXPECT_TRUE(alone->IsFinished());
  EXPECT_FALSE(alone->IsActive());
  EXPECT_EQ(listener.m_Calls.size(), 2u);
  alone->Start(0.0f);
  EXPECT_FALSE(alone->IsFinished());
  EXPECT_TRUE(alone->IsActive());

  // A one-use node without a parent deletes itself (the live count shows it).
  auto* once = new TEST_NODE("once", 0.1f);
  once->Update(0.2f, nullptr);
  EXPECT_EQ(TEST_NODE::s_Live, 1);
}

TEST_F(ANIM_NODE_GRAPH, KeptFollowOnKeepsItsBackLinkUntilThePredecessorGoes)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto first = MakeKept<TEST_NODE>("first", 0.1f);
  auto next = MakeKept<TEST_NODE>("next", 0.5f);
  root->AddChild(first.get());
  first->SetFollowOn(next.get());
  root->Update(0.2f, nullptr);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"next"}));
  EXPECT_EQ(first->GetParent(), nullptr);
  EXPECT_EQ(next->GetPrevious(), first.get());
  EXPECT_EQ(first->GetFollowOn(), next.get());

  // Two kept nodes that follow each other alternate in the slot.
  next->SetFollowOn(first.get());
  EXPECT_EQ(first->GetPrevious(), next.get());
  first->SetLength(1.0f);
  root->Update(0.4f, nullptr);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"first"}));
  next->SetFollowOn(nullptr);

  first->DetachFromParent();
  first.reset();
  EXPECT_EQ(next->GetPrevious(), nullptr);
}

// A follow-on above its predecessor cannot take its slot (the graph would
// loop); the predecessor still leaves the list before it goes.
TEST_F(ANIM_NODE_GRAPH, FollowOnAboveItsPredecessorIsNotHandedTheSlot)
{
  for (bool toRoot : {false, true})
  {
    // The root stays one-use: the finished leaf must not dispose of it.
    auto root = std::make_unique<EMPTY_NODE>(nullptr);
    auto mid = MakeKept<EMPTY_NODE>(nullptr);
    root->AddChild(mid.get());
    auto* leaf = new TEST_NODE("leaf", 0.1f);
    mid->AddChild(leaf);
    leaf->SetFollowOn(toRoot ? static_cast<ANIM_NODE*>(root.get()) : mid.get());
    root->Update(0.2f, nullptr);
    root->Update(0.2f, nullptr);
    EXPECT_EQ(mid->GetChildCount(), 0) << toRoot;
    EXPECT_EQ(mid->GetPrevious(), nullptr) << toRoot;
    EXPECT_EQ(root->GetPrevious(), nullptr) << toRoot;
    EXPECT_EQ(mid->GetParent(), root.get()) << toRoot;
    mid->DetachFromParent();
  }
}

TEST_F(ANIM_NODE_GRAPH, FollowOnLinksStayConsistentBothWays)
{
  auto a = MakeKept<TEST_NODE>("a");
  auto b = MakeKept<TEST_NODE>("b");
  auto c = MakeKept<TEST_NODE>("c");
  a->SetFollowOn(b.get());
  // b can follow only one node: taking it for c clears a's link.
  c->SetFollowOn(b.get());
  EXPECT_EQ(a->GetFollowOn(), nullptr);
  EXPECT_EQ(b->GetPrevious(), c.get());
  // The mirror operation.
  a->SetPrevious(c.get());
  EXPECT_EQ(c->GetFollowOn(), a.get());
  EXPECT_EQ(a->GetPrevious(), c.get());
  EXPECT_EQ(b->GetPrevious(), nullptr);
  // A node is never its own follow-on.
  a->SetFollowOn(a.get());
  EXPECT_EQ(a->GetFollowOn(), nullptr);
  a->SetPrevious(nullptr);
  EXPECT_EQ(c->GetFollowOn(), nullptr);
  EXPECT_EQ(a->GetPrevious(), nullptr);
}

TEST_F(ANIM_NODE_GRAPH, DeleteChildrenWalksFollowOnChains)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto other = MakeKept<EMPTY_NODE>(nullptr);
  auto kept = MakeKept<TEST_NODE>("kept");
  auto* a = new TEST_NODE("a");
  auto* b = new TEST_NODE("b");
  auto* keptsChild = new TEST_NODE("kept's child");
  auto* tail = new TEST_NODE("tail");
  auto* elsewhere = new TEST_NODE("elsewhere");
  auto* sibling = new TEST_NODE("sibling");

  // a -> b -> kept -> tail, b also a child of a (a's deletion must not
  // delete it twice), tail a child of another node, and a sibling slot
  // whose follow-on lives in another list.
  root->AddChild(a);
  a->AddChild(b);
  a->SetFollowOn(b);
  b->SetFollowOn(kept.get());
  kept->SetFollowOn(tail);
  kept->AddChild(keptsChild);
  other->AddChild(tail);
  root->AddChild(sibling);
  sibling->SetFollowOn(elsewhere);
  other->AddChild(elsewhere);

  root->DeleteChildren();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(other->GetChildCount(), 0);
  EXPECT_EQ(kept->GetChildCount(), 0);
  EXPECT_EQ(kept->GetPrevious(), nullptr);
  EXPECT_EQ(kept->GetFollowOn(), nullptr);
  EXPECT_EQ(TEST_NODE::s_Live, 1);
}

TEST_F(ANIM_NODE_GRAPH, DestructionHandsOverOrReleasesChildren)
{
  // A destroyed child's follow-on takes its slot, started with 0.
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* a = new TEST_NODE("a");
  auto* b = new TEST_NODE("b");
  auto* c = new TEST_NODE("c");
  root->AddChild(a);
  root->AddChild(c);
  a->SetFollowOn(b);
  delete a;
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"b", "c"}));
  EXPECT_EQ(g_Log, (Log{"start b"}));
  EXPECT_EQ(b->GetPrevious(), nullptr);

  // A node that does not own its children leaves them without parent.
  auto holder = std::make_unique<EMPTY_NODE>(nullptr);
  auto kept = MakeKept<TEST_NODE>("kept");
  holder->SetOwnsChildren(false);
  holder->AddChild(kept.get());
  holder.reset();
  EXPECT_EQ(kept->GetParent(), nullptr);

  // A one-use follow-on that never reached a list goes with its predecessor.
  auto* pending = new TEST_NODE("pending", 0.1f);
  pending->SetFollowOn(new TEST_NODE("never placed"));
  pending->Update(0.2f, nullptr);
  EXPECT_EQ(TEST_NODE::s_Live, 3);
  // Destroying the root takes b and c.
}

TEST_F(ANIM_NODE_GRAPH, ChildListOperations)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto other = MakeKept<EMPTY_NODE>(nullptr);
  auto* a = new TEST_NODE("a");
  auto* b = new TEST_NODE("b");
  auto* c = new TEST_NODE("c");
  auto* d = new TEST_NODE("d");
  root->AddChild(nullptr);
  root->AddChild(a);
  root->InsertChildAt(0, b);
  root->InsertChildAt(99, c);
  root->InsertChildAt(1, d);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"b", "d", "a", "c"}));
  EXPECT_EQ(root->IndexOfChild(c), 3);
  EXPECT_EQ(other->IndexOfChild(c), -1);

  // Moving between parents leaves the old list.
  other->AddChild(d);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"b", "a", "c"}));
  EXPECT_EQ(d->GetParent(), other.get());
  a->SetParent(other.get());
  EXPECT_EQ(ChildNames(*other), (CHILD_NAMES{"d", "a"}));

  // A negative index takes the node out of every list.
  auto kept = MakeKept<TEST_NODE>("kept");
  other->AddChild(kept.get());
  root->InsertChildAt(-1, kept.get());
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(other->IndexOfChild(kept.get()), -1);
  EXPECT_EQ(root->IndexOfChild(kept.get()), -1);

  // Replacing: the old child is released, neither deleted nor started.
  g_Log.clear();
  root->ReplaceChildAt(5, kept.get());
  root->ReplaceChildAt(0, nullptr);
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"b", "c"}));
  root->ReplaceChildAt(0, kept.get());
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"kept", "c"}));
  EXPECT_EQ(kept->GetParent(), root.get());
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_TRUE(g_Log.empty());
  delete b;
  // Replacing with a node of the same list moves it rather than doubling it.
  root->ReplaceChildAt(1, kept.get());
  EXPECT_EQ(ChildNames(*root), (CHILD_NAMES{"kept"}));
  EXPECT_EQ(c->GetParent(), nullptr);
  delete c;
  kept->DetachFromParent();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(kept->GetParent(), nullptr);

  // No node becomes its own ancestor.
  other->AddChild(other.get());
  d->AddChild(other.get());
  a->InsertChildAt(0, other.get());
  EXPECT_EQ(other->GetParent(), nullptr);
  EXPECT_EQ(ChildNames(*other), (CHILD_NAMES{"d", "a"}));
}

TEST_F(ANIM_NODE_GRAPH, FindByNameIsCaseSensitiveAndSearchesPastUnnamedNodes)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* unnamed = new TEST_NODE("x");
  unnamed->SetName(nullptr);
  auto* deep = new TEST_NODE("WALK");
  auto* later = new TEST_NODE("WALK");
  root->AddChild(unnamed);
  unnamed->AddChild(deep);
  root->AddChild(later);
  EXPECT_EQ(root->FindByName("WALK"), deep);
  EXPECT_EQ(root->FindByName("walk"), nullptr);
  EXPECT_EQ(root->FindByName("EMPTY"), root.get());
  EXPECT_EQ(root->FindByName(nullptr), nullptr);
}

TEST_F(ANIM_NODE_GRAPH, ClearListenersReachesChildrenAndFollowOnChains)
{
  RECORDING_LISTENER listener;
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* child = new TEST_NODE("child");
  auto* grandchild = new TEST_NODE("grandchild");
  auto kept = MakeKept<TEST_NODE>("kept");
  root->AddChild(child);
  child->AddChild(grandchild);
  child->SetFollowOn(kept.get());
  // A loop of follow-ons back to the head must not hang the walk.
  kept->SetFollowOn(child);
  for (ANIM_NODE* node : {static_cast<ANIM_NODE*>(root.get()), static_cast<ANIM_NODE*>(child),
                          static_cast<ANIM_NODE*>(grandchild), static_cast<ANIM_NODE*>(kept.get())})
    node->SetListener(&listener);
  root->ClearListeners();
  for (ANIM_NODE* node : {static_cast<ANIM_NODE*>(root.get()), static_cast<ANIM_NODE*>(child),
                          static_cast<ANIM_NODE*>(grandchild), static_cast<ANIM_NODE*>(kept.get())})
  {
    EXPECT_FALSE(node->HasListener()) << node->GetName();
    EXPECT_EQ(node->GetListener(), nullptr) << node->GetName();
  }
  kept->SetFollowOn(nullptr);
}

TEST_F(ANIM_NODE_GRAPH, EmptyNodeStartsAndRunsItsChildrenOnlyWhileActive)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  root->AddChild(new TEST_NODE("a"));
  root->AddChild(new TEST_NODE("b"));
  root->SetActive(false);
  EXPECT_TRUE(root->Update(0.1f, nullptr));
  EXPECT_TRUE(g_Log.empty());
  root->Start(0.5f);
  EXPECT_TRUE(root->IsActive());
  EXPECT_TRUE(root->Update(0.1f, nullptr));
  EXPECT_EQ(g_Log, (Log{"start a", "start b", "update a", "update b"}));
  EXPECT_FLOAT_EQ(root->GetChild(0)->GetTime(), 0.6f);
}

TEST_F(ANIM_NODE_GRAPH, TimewarpScalesTimeAndEndsAfterItsLength)
{
  POSED_FIGURE skeleton;
  ASSERT_TRUE(skeleton.m_Pose);
  const int head = skeleton.Index("Head");

  // Length 0: never finishes by itself; children run at dt x rate.
  auto root = MakeKept<EMPTY_NODE>(skeleton.m_Root.get());
  auto* endless = new TIMEWARP_NODE(skeleton.m_Root.get());
  auto* child = new TEST_NODE("child", 0.0f, head, 4.0f);
  endless->SetRate(2.0f);
  endless->AddChild(child);
  root->AddChild(endless);
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(root->GetChild(0)->Update(1.0f, skeleton.m_Pose));
  EXPECT_FLOAT_EQ(child->m_LastDt, 2.0f);
  EXPECT_EQ(root->GetChild(0), endless);

  // Start: the children catch up to t through one Update with the owner's
  // pose, without being started; the node's own time restarts at t.
  g_Log.clear();
  skeleton.m_Pose->m_Bones[head].m_Flags = 0;
  endless->Start(0.25f);
  EXPECT_EQ(g_Log, (Log{"update child"}));
  EXPECT_FLOAT_EQ(child->m_LastDt, 0.25f);
  EXPECT_NE(skeleton.m_Pose->m_Bones[head].m_Flags & POSE_POSITION, 0u);
  EXPECT_FLOAT_EQ(endless->GetTime(), 0.25f);

  // With a length: runs while time <= length, then finishes, returns false
  // and hands its slot to its follow-on.
  auto* warp = new TIMEWARP_NODE(skeleton.m_Root.get());
  warp->SetLength(1.0f);
  warp->AddChild(new TEST_NODE("inner"));
  auto* next = new TEST_NODE("next");
  warp->SetFollowOn(next);
  root->ReplaceChildAt(0, warp);
  delete endless;
  RECORDING_LISTENER listener;
  warp->SetListener(&listener);
  EXPECT_TRUE(warp->Update(1.0f, skeleton.m_Pose));
  g_Log.clear();
  EXPECT_FALSE(warp->Update(0.5f, skeleton.m_Pose));
  EXPECT_EQ(g_Log, (Log{"start next"}));
  ASSERT_EQ(listener.m_Calls.size(), 1u);
  EXPECT_FLOAT_EQ(listener.m_Calls[0].second, 0.5f);
  EXPECT_EQ(root->GetChild(0), next);
  EXPECT_EQ(TEST_NODE::s_Live, 1);

  // An inactive node does nothing.
  auto idle = MakeKept<TIMEWARP_NODE>(nullptr);
  idle->SetLength(0.1f);
  idle->SetActive(false);
  EXPECT_TRUE(idle->Update(5.0f, nullptr));
  EXPECT_FLOAT_EQ(idle->GetTime(), 0.0f);
}

// Loops of follow-ons that end at once must not hang a frame.
TEST_F(ANIM_NODE_GRAPH, FollowOnsThatEndAtOnceDoNotHangTheFrame)
{
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto a = MakeKept<TEST_NODE>("a", 0.01f);
  auto b = MakeKept<TEST_NODE>("b", 0.01f);
  root->AddChild(a.get());
  a->SetFollowOn(b.get());
  b->SetFollowOn(a.get());
  root->AddChild(new TEST_NODE("after"));
  root->Update(1.0f, nullptr);
  EXPECT_EQ(g_Log.back(), "update after");
  a->SetFollowOn(nullptr);
  b->SetFollowOn(nullptr);
  a->DetachFromParent();
  b->DetachFromParent();
}

// A node with nothing to do: it finishes in its own Start (a turn that is not
// needed does so) and, being one-use, deletes itself there.
class DONE_AT_START_NODE : public TEST_NODE
{
public:
  using TEST_NODE::TEST_NODE;
  bool Start(float t) override
  {
    TEST_NODE::Start(t);
    Finish();
    return false;
  }
};

TEST_F(ANIM_NODE_GRAPH, FollowOnThatFinishesInItsStartIsNotTouchedAfterwards)
{
  // Handed the slot by a predecessor that finishes...
  auto root = MakeKept<EMPTY_NODE>(nullptr);
  auto* first = new TEST_NODE("first", 0.1f);
  root->AddChild(first);
  first->SetFollowOn(new DONE_AT_START_NODE("done"));
  root->Update(0.2f, nullptr);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(TEST_NODE::s_Live, 0);

  // ...and by one that is destroyed.
  auto* second = new TEST_NODE("second");
  root->AddChild(second);
  second->SetFollowOn(new DONE_AT_START_NODE("done too"));
  delete second;
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(TEST_NODE::s_Live, 0);
}

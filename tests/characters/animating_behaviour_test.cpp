// The animating behaviour on the sample's guide: a clip and a "poses" file
// played into the third root, single poses held, fades on stop, and names
// that would leave the data folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/animating_behaviour.h"
#include "characters/clip_node.h"
#include "core/method_table.h"
#include "core/random.h"
#include "tests/characters/character_test_support.h"

namespace
{
class ANIMATING_BEHAVIOUR_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Session.IsReady());
    SeedRand(5);
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(m_Session.Game(), {}, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    m_Animating =
        dynamic_cast<CHARACTER_BEHAVIOUR_ANIMATING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_ANIMATING));
    ASSERT_NE(m_Animating, nullptr);
  }

  int Play(const std::string& name)
  {
    PROPERTY argument("Animation Name", TYPED_VALUE(name.c_str()), PROPERTY::PATHNAME);
    return m_Guide->GetMethodTable().Invoke("Play Animation", &argument);
  }

  // The behaviour and the graph's third root for `seconds`.
  void Run(float seconds, float step = 0.05f)
  {
    POSE* pose = m_Guide->GetModel()->m_Pose;
    for (float t = 0.0f; t < seconds; t += step)
    {
      m_Animating->Update(step);
      m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)->Update(step, pose);
    }
  }

  // A name of a clip of the sample's characters folder (without extension).
  std::string SomeClip() const
  {
    for (const auto& entry : std::filesystem::directory_iterator(m_Session.DataFolder() / SAMPLE_CHARACTERS_FOLDER))
      if (entry.path().extension() == ".anim" && entry.path().stem().string().find("Walk") != std::string::npos)
        return entry.path().stem().string();
    return {};
  }

  CHARACTER_TEST_SESSION m_Session;
  OWNED<CHARACTER> m_Guide;
  CHARACTER_BEHAVIOUR_ANIMATING* m_Animating = nullptr;
};

TEST_F(ANIMATING_BEHAVIOUR_TEST, AClipFadesIntoTheThirdRootAndEndsByItself)
{
  const std::string clip = SomeClip();
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(Play(clip), 1);
  EXPECT_NE(m_Animating->GetActiveValue(), 0);
  Run(0.05f);
  ASSERT_EQ(m_Animating->GetRunningCount(), 1);
  EXPECT_GT(m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)->GetChildCount(), 0);
  // It ends by itself once the clip is over.
  Run(m_Animating->GetRunningNode(0)->GetLength() + 1.0f);
  EXPECT_EQ(m_Animating->GetActiveValue(), 0);
  EXPECT_EQ(m_Animating->GetRunningCount(), 0);
}

TEST_F(ANIMATING_BEHAVIOUR_TEST, APosesFileStartsEachPoseAtItsTime)
{
  const std::string clip = SomeClip();
  ASSERT_FALSE(clip.empty());
  {
    std::ofstream out(m_Session.DataFolder() / SAMPLE_CHARACTERS_FOLDER / "Wave.poses", std::ios::binary);
    out << "<OBJECT: TimedPoseList ><OBJECT: TimedPose ><ATTR: Name >" << clip
        << "</ATTR><ATTR: Time >0</ATTR></OBJECT><OBJECT: TimedPose ><ATTR: Name >" << clip
        << "</ATTR><ATTR: Time >0.3</ATTR></OBJECT><OBJECT: TimedPose ><ATTR: Name >Missing</ATTR>"
           "<ATTR: Time >0.3</ATTR></OBJECT></OBJECT>";
  }
  ASSERT_EQ(Play("Wave.POSES"), 1);
  EXPECT_EQ(m_Animating->GetTimeline().GetCount(), 3);
  Run(0.1f);
  EXPECT_EQ(m_Animating->GetNextPose(), 1);
  EXPECT_EQ(m_Animating->GetRunningCount(), 1);
  Run(0.3f);
  // The missing clip is skipped, in order, in the same frame.
  EXPECT_EQ(m_Animating->GetNextPose(), 3);
  EXPECT_EQ(m_Animating->GetRunningCount(), 2);
}

TEST_F(ANIMATING_BEHAVIOUR_TEST, ASinglePoseIsHeldForFiveSeconds)
{
  // A clip without length (a single pose) in the cache under its own name.
  ASSERT_TRUE(GetAnimCache().Add("Still", std::make_unique<ANIM_CLIP>()));
  ASSERT_EQ(Play("Still"), 1);
  Run(0.05f);
  ASSERT_EQ(m_Animating->GetRunningCount(), 1);
  CLIP_NODE* node = m_Animating->GetRunningNode(0);
  EXPECT_FLOAT_EQ(node->GetLength(), CHARACTER_BEHAVIOUR_ANIMATING::HELD_POSE_SECONDS);
  EXPECT_FALSE(node->GetApplyRootMotion());
  Run(4.5f);
  EXPECT_EQ(m_Animating->GetRunningCount(), 1);
  EXPECT_NE(m_Animating->GetActiveValue(), 0);
  Run(1.0f);
  EXPECT_EQ(m_Animating->GetActiveValue(), 0);
  m_Guide.reset();
  GetAnimCache().ReleaseByName("Still");
}

TEST_F(ANIMATING_BEHAVIOUR_TEST, StopFadesRatherThanCuts)
{
  ASSERT_EQ(Play(SomeClip()), 1);
  Run(0.1f);
  ASSERT_EQ(m_Animating->GetRunningCount(), 1);
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Playing"), 1);
  EXPECT_EQ(m_Animating->GetRunningCount(), 0);
  EMPTY_NODE* root = m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS);
  // Still in the graph while it fades; gone once the fade is over.
  EXPECT_GT(root->GetChildCount(), 0);
  Run(1.0f);
  EXPECT_EQ(root->GetChildCount(), 0);
  // Inactive: a second stop answers false.
  EXPECT_EQ(m_Guide->GetMethodTable().Invoke("Stop Playing"), 0);
}

TEST_F(ANIMATING_BEHAVIOUR_TEST, NamesThatLeaveTheFolderOrCannotLoadStopAtOnce)
{
  // A poses file outside the characters folder, reachable by "..".
  {
    std::ofstream out(m_Session.DataFolder() / "Outside.poses", std::ios::binary);
    out << "<OBJECT: TimedPoseList ><OBJECT: TimedPose ><ATTR: Name >" << SomeClip()
        << "</ATTR></OBJECT></OBJECT>";
  }
  const std::string absolute = (m_Session.DataFolder() / "Outside.poses").string();
  for (const std::string& name : {std::string("../Outside.poses"), absolute, std::string("..\\Outside.poses"),
                                  std::string("NoSuch.poses"), std::string("NoSuchClip")})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(Play(name), 1);
    EXPECT_EQ(m_Animating->GetRunningCount(), 0);
    EXPECT_LE(m_Animating->GetTimeline().GetCount(), 1);
    Run(0.05f);
    EXPECT_EQ(m_Animating->GetRunningCount(), 0);
    EXPECT_EQ(m_Animating->GetActiveValue(), 0);
  }
}
} // namespace

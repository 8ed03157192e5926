// The mouth moved by timed speech events: shapes taken from the first frames
// of clips, event pairs found by time, word boundaries, the end of the line,
// and events from speech data that cannot be trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/clip_node.h"
#include "characters/speech_timing.h"
#include "characters/viseme_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/characters/skeleton_file.h"

namespace
{
constexpr int JAW = 2; // pre-order: Face 0, Head 1, Jaw 2, Lip 3
constexpr int LIP = 3;

// The jaw opens `jaw` degrees and the lip moves `lip` along x (null: the
// shape leaves that bone alone).
struct SHAPE
{
  const float* m_Jaw;
  const float* m_Lip;
};

std::unique_ptr<ANIM_CLIP> MakeShapeClip(const char* name, const float* jaw, const float* lip)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = name;
  clip->m_EndTime = 0.2f;
  // Tracks carry the clip's name as their owner: the node names its shapes by it.
  if (jaw)
  {
    // The first frame counts; later keys are ignored.
    AddTrack(*clip, "Jaw", {0.0f, 1.0f}, {AboutX(*jaw), AboutX(*jaw + 50.0f)});
  }
  if (lip)
  {
    NODE_ANIMATION& track = AddTrack(*clip, "Lip");
    track.m_PositionX = std::make_unique<CONSTANT_CURVE>(*lip);
    track.m_PositionY = std::make_unique<CONSTANT_CURVE>(0.0f);
    track.m_PositionZ = std::make_unique<CONSTANT_CURVE>(0.0f);
  }
  return clip;
}

class OVERSHOOT_LISTENER : public ANIM_NODE_LISTENER
{
public:
  void OnNodeFinished(int value, float* overshoot) override
  {
    (void)value;
    m_Overshoots.push_back(overshoot ? *overshoot : -1.0f);
  }
  std::vector<float> m_Overshoots;
};

SPEECH_TIMING_EVENT Event(uint16_t kind, uint64_t ms, uint32_t param1 = 0)
{
  SPEECH_TIMING_EVENT event;
  event.m_Kind = kind;
  event.m_TimeMs = ms;
  event.m_Param1 = param1;
  return event;
}

SPEECH_TIMING_EVENT Viseme(uint64_t ms, uint32_t number)
{
  return Event(SPEECH_EVENT_VISEME, ms, number);
}

// Shapes: 0 rest (jaw 0, lip 0), 1 (jaw 20, lip 1), 2 (jaw 40, lip 2),
// 3 (lip 3 only); the other slots are empty.
class VISEME_NODE_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    GROUP_NODE built;
    built.SetName("Face");
    AddBoneChain(&built, {"Head", "Jaw"});
    AddBoneChain(FindNodeByName(&built, "Head"), {"Lip"});
    m_Root = ReloadThroughObjectFile(&built);
    ASSERT_TRUE(m_Root);
    m_Pose = CreatePoseFromHierarchy(m_Root.get());
    ASSERT_TRUE(m_Pose);
    ASSERT_EQ(m_Pose->GetBone(JAW)->m_Node, FindNodeByName(m_Root.get(), "Jaw"));
    ASSERT_EQ(m_Pose->GetBone(LIP)->m_Node, FindNodeByName(m_Root.get(), "Lip"));

    static const float jaws[] = {0.0f, 20.0f, 40.0f};
    static const float lips[] = {0.0f, 1.0f, 2.0f, 3.0f};
    const SHAPE shapes[] = {{&jaws[0], &lips[0]}, {&jaws[1], &lips[1]}, {&jaws[2], &lips[2]}, {nullptr, &lips[3]}};
    m_Node = std::make_unique<VISEME_NODE>(m_Root.get());
    for (int i = 0; i < 4; ++i)
    {
      const std::string name = "Viseme" + std::to_string(i);
      std::unique_ptr<ANIM_CLIP> clip = MakeShapeClip(name.c_str(), shapes[i].m_Jaw, shapes[i].m_Lip);
      // As the character does: a clip node per shape, dropped once handed over.
      auto clipNode = std::make_unique<CLIP_NODE>(clip.get(), m_Root.get());
      ASSERT_TRUE(m_Node->AddViseme(i, clipNode.get(), 1.0f));
    }
    m_Node->SetListener(&m_Listener);
  }

  // Puts marker values in the mouth bones, so that what a frame writes shows.
  void MarkMouth()
  {
    for (int bone : {JAW, LIP})
    {
      m_Pose->GetBone(bone)->m_Rotation = AboutX(-90.0f);
      m_Pose->GetBone(bone)->m_Position = VECTOR3(-9.0f, 0.0f, 0.0f);
      m_Pose->GetBone(bone)->m_Flags = 0;
    }
  }
  float Jaw() const { return AngleAboutX(m_Pose->GetBone(JAW)->m_Rotation); }
  float Lip() const { return m_Pose->GetBone(LIP)->m_Position.x; }
  bool MouthUntouched() const
  {
    return m_Pose->GetBone(JAW)->m_Flags == 0 && m_Pose->GetBone(LIP)->m_Flags == 0 && Lip() == -9.0f;
  }

  // Speaks the events from time 0 and runs one frame that ends at `time`.
  void SpeakTo(const std::vector<SPEECH_TIMING_EVENT>& events, float time)
  {
    m_Events = events;
    m_Node->SetSpeechEvents(m_Events.data(), unsigned(m_Events.size()));
    m_Node->Start(0.0f);
    m_Node->SetActive(true);
    MarkMouth();
    EXPECT_TRUE(m_Node->Update(time, m_Pose));
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root
  std::unique_ptr<VISEME_NODE> m_Node;
  OVERSHOOT_LISTENER m_Listener;
  std::vector<SPEECH_TIMING_EVENT> m_Events;
};

// The line of the table tests: a start marker, shape 1, a word, shapes 2 and
// 3 at the same time, shape 1 again, the end.
const std::vector<SPEECH_TIMING_EVENT> LINE = {
    Event(1, 0), Viseme(200, 1), Event(SPEECH_EVENT_WORD, 400), Viseme(600, 2),
    Viseme(600, 3), Viseme(800, 1), Event(SPEECH_EVENT_END, 1000)};
} // namespace

TEST_F(VISEME_NODE_TEST, ShapesComeFromTheClipsFirstFrames)
{
  const VISEME_POSE* two = m_Node->GetViseme(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->m_Name, "Viseme2");
  ASSERT_EQ(two->m_Entries.size(), 2u);
  const VISEME_POSE_ENTRY& jaw = two->m_Entries[0];
  EXPECT_EQ(jaw.m_BoneIndex, JAW);
  EXPECT_EQ(jaw.m_BoneName, "Jaw");
  EXPECT_EQ(jaw.m_Flags, VISEME_ENTRY_ROTATION);
  EXPECT_NEAR(AngleAboutX(jaw.m_Rotation), 40.0f, 1e-3f);
  EXPECT_EQ(jaw.m_Position.x, 0.0f);
  EXPECT_EQ(jaw.m_Scale.y, 1.0f);
  const VISEME_POSE_ENTRY& lip = two->m_Entries[1];
  EXPECT_EQ(lip.m_BoneIndex, LIP);
  EXPECT_EQ(lip.m_Flags, VISEME_ENTRY_POSITION);
  EXPECT_EQ(lip.m_Position.x, 2.0f);
  EXPECT_EQ(lip.m_Rotation.w, 1.0f);
  EXPECT_EQ(m_Node->GetViseme(4), nullptr);
  EXPECT_EQ(m_Node->GetViseme(22), nullptr);
  EXPECT_EQ(m_Node->GetViseme(-1), nullptr);
}

TEST_F(VISEME_NODE_TEST, PartialCurvesGiveNoPositionAndSlotsOutOfRangeAreRefused)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = "Lip";
  track->m_PositionX = std::make_unique<CONSTANT_CURVE>(5.0f);
  track->m_ScaleX = std::make_unique<CONSTANT_CURVE>(2.0f);
  track->m_ScaleY = std::make_unique<CONSTANT_CURVE>(3.0f);
  track->m_ScaleZ = std::make_unique<CONSTANT_CURVE>(4.0f);
  clip->m_Tracks.push_back(std::move(track));
  CLIP_NODE clipNode(clip.get(), m_Root.get());
  // A filled slot takes the new shape (the old one is freed).
  ASSERT_TRUE(m_Node->AddViseme(3, &clipNode, 0.5f));
  const VISEME_POSE* shape = m_Node->GetViseme(3);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->m_Weight, 0.5f);
  ASSERT_EQ(shape->m_Entries.size(), 1u);
  EXPECT_EQ(shape->m_Entries[0].m_Flags, VISEME_ENTRY_SCALE);
  EXPECT_EQ(shape->m_Entries[0].m_Position.x, 0.0f);
  EXPECT_EQ(shape->m_Entries[0].m_Scale.z, 4.0f);

  EXPECT_FALSE(m_Node->AddViseme(22, &clipNode, 1.0f));
  EXPECT_FALSE(m_Node->AddViseme(-1, &clipNode, 1.0f));
  EXPECT_FALSE(m_Node->AddViseme(5, nullptr, 1.0f));
  EXPECT_EQ(m_Node->GetViseme(5), nullptr);
}

struct LINE_CASE
{
  const char* m_What;
  float m_Time;
  float m_Jaw;
  float m_Lip;
};

TEST_F(VISEME_NODE_TEST, EventPairsAroundTheTimeBlendTheMouth)
{
  const LINE_CASE cases[] = {
      // Before the first shape the mouth opens from rest (event 0 is no shape).
      {"rest towards shape 1", 0.1f, 10.0f, 0.5f},
      {"shape 1 reached", 0.2f, 20.0f, 1.0f},
      {"shape 1 towards the word", 0.3f, 10.0f, 0.5f},
      {"the word closes the mouth", 0.4f, 0.0f, 0.0f},
      {"the word towards shape 2", 0.5f, 20.0f, 1.0f},
      // Two shapes at 0.6: at 0.6 the first is the target.
      {"the first of two at the same time", 0.6f, 40.0f, 2.0f},
  };
  for (const LINE_CASE& c : cases)
  {
    SpeakTo(LINE, c.m_Time);
    EXPECT_NEAR(Jaw(), c.m_Jaw, 1e-3f) << c.m_What;
    EXPECT_NEAR(Lip(), c.m_Lip, 1e-4f) << c.m_What;
    EXPECT_TRUE(m_Node->IsActive()) << c.m_What;
  }
  EXPECT_TRUE(m_Listener.m_Overshoots.empty());

  // Past 0.6 the second of the pair (shape 3: lip only) is applied whole and
  // the blend runs towards shape 1; the jaw moves from what the pose held.
  m_Events = LINE;
  m_Node->SetSpeechEvents(m_Events.data(), unsigned(m_Events.size()));
  m_Node->Start(0.0f);
  MarkMouth();
  m_Pose->GetBone(JAW)->m_Rotation = AboutX(0.0f);
  ASSERT_TRUE(m_Node->Update(0.7f, m_Pose));
  EXPECT_EQ(m_Node->GetFromViseme(), 3);
  EXPECT_EQ(m_Node->GetToViseme(), 1);
  EXPECT_NEAR(Lip(), 2.0f, 1e-4f);
  EXPECT_NEAR(Jaw(), 10.0f, 1e-3f);
}

TEST_F(VISEME_NODE_TEST, AShapeAtTheFirstEventIsTheStartingMouth)
{
  // Event 0 is itself shape 2; nothing is written before its time.
  SpeakTo({Viseme(100, 2), Viseme(300, 1), Event(SPEECH_EVENT_END, 500)}, 0.05f);
  EXPECT_TRUE(MouthUntouched());
  SpeakTo({Viseme(100, 2), Viseme(300, 1), Event(SPEECH_EVENT_END, 500)}, 0.2f);
  EXPECT_NEAR(Jaw(), 30.0f, 1e-3f);
  EXPECT_NEAR(Lip(), 1.5f, 1e-4f);
}

TEST_F(VISEME_NODE_TEST, EmptySlotsAndNumbersBeyondTheShapesAreNotBlended)
{
  const uint32_t numbers[] = {4, 21, 22, 0xFFFF};
  for (uint32_t number : numbers)
  {
    // Shape 1 at 0.2 towards the unknown shape at 0.4: shape 1 is still applied.
    SpeakTo({Viseme(200, 1), Viseme(400, number), Event(SPEECH_EVENT_END, 1000)}, 0.3f);
    EXPECT_NEAR(Jaw(), 20.0f, 1e-3f) << number;
    EXPECT_NEAR(Lip(), 1.0f, 1e-4f) << number;
    // And from it nothing is applied, but shape 2 is blended towards.
    SpeakTo({Viseme(200, number), Viseme(400, 2), Event(SPEECH_EVENT_END, 1000)}, 0.3f);
    EXPECT_NEAR(Lip(), -9.0f + (2.0f + 9.0f) * 0.5f, 1e-4f) << number;
  }
  // Only the low 16 bits name the shape.
  SpeakTo({Event(1, 0), Viseme(200, 0x30001), Event(SPEECH_EVENT_END, 1000)}, 0.2f);
  EXPECT_EQ(m_Node->GetToViseme(), 1);
  EXPECT_NEAR(Jaw(), 20.0f, 1e-3f);
}

TEST_F(VISEME_NODE_TEST, TheEndOfTheLineStopsTheNodeWithItsOvershoot)
{
  SpeakTo(LINE, 0.9f);
  const float jaw = Jaw();
  const float lip = Lip();
  ASSERT_TRUE(m_Node->IsActive());
  // Time 0.9 + 0.35 = 1.25 passes the end at 1.0.
  ASSERT_TRUE(m_Node->Update(0.35f, m_Pose));
  EXPECT_FALSE(m_Node->IsActive());
  ASSERT_EQ(m_Listener.m_Overshoots.size(), 1u);
  EXPECT_NEAR(m_Listener.m_Overshoots[0], 0.25f, 1e-5f);
  EXPECT_NEAR(m_Node->GetOvershoot(), 0.25f, 1e-5f);
  // The mouth keeps what was last written; an inactive node writes nothing.
  EXPECT_EQ(Jaw(), jaw);
  EXPECT_EQ(Lip(), lip);
  ASSERT_TRUE(m_Node->Update(0.1f, m_Pose));
  EXPECT_EQ(m_Listener.m_Overshoots.size(), 1u);
  EXPECT_EQ(m_Node->GetTime(), 1.25f);

  // Before the end event's time nothing at all happens in the frame.
  SpeakTo({Viseme(200, 1), Event(SPEECH_EVENT_END, 1000)}, 0.5f);
  EXPECT_TRUE(MouthUntouched());
  EXPECT_TRUE(m_Node->IsActive());
}

TEST_F(VISEME_NODE_TEST, EventsRunningOutStopTheNodeWithTheFrameTime)
{
  SpeakTo({Viseme(200, 1), Viseme(400, 2)}, 0.5f);
  EXPECT_FALSE(m_Node->IsActive());
  ASSERT_EQ(m_Listener.m_Overshoots.size(), 1u);
  EXPECT_EQ(m_Listener.m_Overshoots[0], 0.5f);
  EXPECT_TRUE(MouthUntouched());
}

TEST_F(VISEME_NODE_TEST, ClearedEventsLeaveTheMouthInTheLastTarget)
{
  SpeakTo(LINE, 0.5f);
  m_Node->SetSpeechEvents(nullptr, 0);
  EXPECT_EQ(m_Node->GetEvents(), nullptr);
  MarkMouth();
  // The stored pair (the word at 0.4, shape 2 at 0.6) still runs its course.
  ASSERT_TRUE(m_Node->Update(0.05f, m_Pose));
  EXPECT_NEAR(Jaw(), 30.0f, 1e-3f);
  MarkMouth();
  ASSERT_TRUE(m_Node->Update(0.5f, m_Pose));
  EXPECT_NEAR(Jaw(), 40.0f, 1e-3f);
  EXPECT_NEAR(Lip(), 2.0f, 1e-4f);
  // Without events the listener hears of every frame; the node goes on.
  ASSERT_EQ(m_Listener.m_Overshoots.size(), 2u);
  EXPECT_EQ(m_Listener.m_Overshoots[0], 0.05f);
  EXPECT_EQ(m_Listener.m_Overshoots[1], 0.5f);
  EXPECT_TRUE(m_Node->IsActive());
}

TEST_F(VISEME_NODE_TEST, UntrustedTimesArePassedOver)
{
  // Shape 2 goes back in time: it is passed over, so at 0.3 the pair is
  // shape 1 at 0.2 and shape 3 at 0.4 (not shape 2 at 0.1).
  SpeakTo({Viseme(200, 1), Viseme(100, 2), Viseme(400, 3), Event(SPEECH_EVENT_END, 1000)}, 0.3f);
  EXPECT_EQ(m_Node->GetFromViseme(), 1);
  EXPECT_EQ(m_Node->GetToViseme(), 3);
  EXPECT_NEAR(Lip(), 2.0f, 1e-4f);

  // A shape timed after the end of the line does not hold the line open.
  SpeakTo({Viseme(200, 1), Viseme(5000, 2), Event(SPEECH_EVENT_END, 1000)}, 1.1f);
  EXPECT_FALSE(m_Node->IsActive());
  ASSERT_FALSE(m_Listener.m_Overshoots.empty());
  EXPECT_NEAR(m_Listener.m_Overshoots.back(), 0.1f, 1e-5f);

  // The largest time there is stays a finite, far target.
  SpeakTo({Viseme(0, 1), Viseme(std::numeric_limits<uint64_t>::max(), 2)}, 0.1f);
  EXPECT_TRUE(m_Node->IsActive());
  EXPECT_TRUE(std::isfinite(Jaw()));
  EXPECT_NEAR(Jaw(), 20.0f, 1e-3f);
  EXPECT_NEAR(Lip(), 1.0f, 1e-4f);
}

TEST_F(VISEME_NODE_TEST, StartRestsThePairAndDropsAParentMixCurve)
{
  AMIX_NODE mix(m_Root.get());
  mix.SetWeightCurve(std::make_unique<CONSTANT_CURVE>(0.5f));
  VISEME_NODE* node = m_Node.release();
  mix.AddChild(node); // auto-delete: the mix owns it now
  node->SetListener(nullptr);

  m_Events = LINE;
  node->SetSpeechEvents(m_Events.data(), unsigned(m_Events.size()));
  node->SetActive(false);
  ASSERT_TRUE(node->Start(0.0f));
  EXPECT_EQ(mix.GetWeightCurve(), nullptr);
  EXPECT_FALSE(node->IsActive());
  EXPECT_EQ(node->GetTime(), 0.0f);
  EXPECT_EQ(node->GetFromViseme(), 0);
  EXPECT_EQ(node->GetToTime(), 0.0f);
  EXPECT_EQ(node->GetType(), ANIM_NODE_VISEME);
  EXPECT_STREQ(node->GetName(), "VISEME");
  EXPECT_FALSE(node->IsTimeAbsolute());

  // Under the mix the mouth still moves once active.
  node->SetActive(true);
  ASSERT_TRUE(node->Update(0.1f, m_Pose));
  EXPECT_NEAR(Jaw(), 10.0f, 1e-3f);
}

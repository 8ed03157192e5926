/*
 * Turns small ASE animation texts into clips and sample data back into text, and checks the
 * results. Scene and PositionBlock assemble texts for ParseAseAnimation, while DoorScene goes
 * through SavedText where a whole written file is needed. Expected times follow one scheme: ticks
 * over the tick rate give seconds, the clip ends one frame after its last sample, and key times
 * are scaled so that the span becomes 0 to 1. Expected positions and rotations are in the player's
 * axes, not the file's.
 */
#include "characters/ase_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "characters/anim_curve.h"
#include "core/ase_text.h"
#include "core/memory_source.h"
#include "scene/mesh_copy_stream.h"

namespace
{
// Null stands both for an empty channel and for a curve of another type, so one check covers both.
const KEY_TABLE_CURVE* AsKeyTable(const std::unique_ptr<ANIM_CURVE>& curve)
{
  return dynamic_cast<const KEY_TABLE_CURVE*>(curve.get());
}

// The timing lines come before the node, so the parser meets them ahead of the first sample; an
// empty timing leaves the default rate in force.
std::string Scene(const char* timing, const char* body)
{
  return std::string("*SCENE {\n") + timing + "}\n*GEOMOBJECT {\n\t*NODE_NAME \"Door\"\n" + body + "}\n";
}

std::string PositionBlock(const char* samples)
{
  return std::string("\t*TM_ANIMATION {\n\t\t*NODE_NAME \"Hinge\"\n\t\t*CONTROL_POS_TRACK {\n") + samples +
         "\t\t}\n\t}\n";
}

// Compares component by component, so q and -q do not match although they are the same rotation;
// the stored sign is part of what is checked.
void ExpectQuaternionNear(const QUATERNION& a, const QUATERNION& b)
{
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
  EXPECT_NEAR(a.w, b.w, 1e-5f);
}

// A door swinging about its hinge while sliding, and a handle that only turns.
ASE_SCENE_SAMPLES DoorScene()
{
  ASE_SCENE_SAMPLES scene;
  // 25 frames of 192 ticks make 4800 ticks a second, so ticks 2400 and 4800 below are 0.5 s and 1
  // s, and the handle's 960 is 0.2 s.
  scene.m_FramesPerSecond = 25;
  scene.m_TicksPerFrame = 192;
  ASE_NODE_SAMPLES door;
  door.m_NodeName = "Door";
  door.m_Rotations = {{0, VECTOR3(0, 0, 1), 0.0f}, {4800, VECTOR3(0, 0, 1), 1.5f}};
  door.m_Positions = {{0, VECTOR3(1, 2, 3)}, {2400, VECTOR3(1, 2, 3.5f)}, {4800, VECTOR3(-1, 2, 4)}};
  ASE_NODE_SAMPLES handle;
  handle.m_NodeName = "Handle";
  handle.m_Rotations = {{960, VECTOR3(1, 0, 0), -0.25f}};
  scene.m_Nodes = {door, handle};
  return scene;
}

// A failed save is recorded but does not stop the caller, which goes on with whatever the writer
// holds.
std::string SavedText(const ASE_SCENE_SAMPLES& scene)
{
  FILEWRITER_MEMORY writer("memory");
  EXPECT_TRUE(SaveAseAnimation(&writer, "door.ase", scene));
  return std::string(writer.GetBuffer(), writer.GetBufferSize());
}
} // namespace

TEST(AseAnimationTest, FrameSpeedThenTicksPerFrameGiveTheTickRate)
{
  // 25 frames of 192 ticks: 4800 ticks a second, a frame 0.04 s. Samples at 0
  // and 2 s end the clip one frame after the last.
  auto clip = ParseAseAnimation(Scene("\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 192\n",
                                      PositionBlock("\t\t\t*CONTROL_POS_SAMPLE 0\t1.0\t2.0\t3.0\n"
                                                    "\t\t\t*CONTROL_POS_SAMPLE 9600\t1.0\t2.0\t3.0\n")
                                          .c_str())
                                    .c_str(),
                                "door");
  ASSERT_TRUE(clip);
  EXPECT_FLOAT_EQ(clip->m_StartTime, 0.0f);
  EXPECT_NEAR(clip->m_EndTime, 2.04f, 1e-5f);
  // The scale is one over the span, 1 / 2.04 = 0.490. It takes the key at 2 s to 0.980, short of 1
  // because of the added frame.
  EXPECT_NEAR(clip->m_TimeScale, 1.0f / 2.04f, 1e-5f);
  ASSERT_EQ(clip->GetTrackCount(), 1);
  const auto* x = AsKeyTable(clip->GetTrack(0)->m_PositionX);
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->GetTimes()[1], 2.0f / 2.04f, 1e-5f);

  // Ticks per frame alone use the default 30 frames a second.
  clip = ParseAseAnimation(
      Scene("\t*SCENE_TICKSPERFRAME 10\n", PositionBlock("\t\t\t*CONTROL_POS_SAMPLE 300\t0\t0\t0\n").c_str()).c_str(),
      "door");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->m_EndTime, 1.0f + 1.0f / 30.0f, 1e-5f);
}

TEST(AseAnimationTest, TimingThatMakesTimesInfiniteOrStaleIsRefused)
{
  const char* samples = "\t\t\t*CONTROL_POS_SAMPLE 10\t1\t2\t3\n";
  // The order of the two timing keywords matters: a frame speed after the ticks per frame is
  // refused, while in the last case both frame speeds come before it and the clip loads. Two
  // largest ints multiply to about 4.6e18, past a 32-bit int but well within a float, so that case
  // must load with finite times.
  const struct
  {
    const char* timing;
    bool loads;
  } cases[] = {
      {"\t*SCENE_FRAMESPEED 0\n", false},
      {"\t*SCENE_FRAMESPEED -25\n", false},
      {"\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 0\n", false},
      {"\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME -192\n", false},
      {"\t*SCENE_TICKSPERFRAME 192\n\t*SCENE_FRAMESPEED 25\n", false},
      {"\t*SCENE_FRAMESPEED\n", false}, // no number reads as 0
      {"\t*SCENE_FRAMESPEED 2147483647\n\t*SCENE_TICKSPERFRAME 2147483647\n", true},
      {"\t*SCENE_FRAMESPEED 10\n\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 192\n", true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.timing);
    auto clip = ParseAseAnimation(Scene(c.timing, PositionBlock(samples).c_str()).c_str(), "door");
    ASSERT_EQ(clip != nullptr, c.loads);
    if (clip)
    {
      EXPECT_TRUE(std::isfinite(clip->m_EndTime));
      EXPECT_TRUE(std::isfinite(clip->m_TimeScale));
    }
  }
}

// The file's y and z trade places. Swapping two axes mirrors the space, so rotation axes are
// swapped as well and their angles change sign.
TEST(AseAnimationTest, SamplesTurnToThePlayersAxes)
{
  auto clip = ParseAseAnimation(Scene("", "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"Hinge\"\n"
                                          "\t\t*CONTROL_POS_TRACK {\n"
                                          "\t\t\t*CONTROL_POS_SAMPLE 0\t1.0\t2.0\t3.0\n\t\t}\n"
                                          "\t\t*CONTROL_ROT_TRACK {\n"
                                          "\t\t\t*CONTROL_ROT_SAMPLE 0\t0.0\t0.0\t2.0\t0.5\n"
                                          "\t\t\t*CONTROL_ROT_SAMPLE 160\t0.0\t3.0\t0.0\t-1.25\n"
                                          "\t\t}\n\t}\n")
                                    .c_str(),
                                "door");
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->GetTrackCount(), 1);
  const NODE_ANIMATION* track = clip->GetTrack(0);
  EXPECT_EQ(track->m_NodeName, "Hinge");
  // (1, 2, 3) becomes (1, 3, 2).
  const float expected[] = {1.0f, 3.0f, 2.0f};
  for (int i = 0; i < 3; ++i)
  {
    // Adding i relies on the x, y and z position channels being numbered one after the other.
    const auto* table = AsKeyTable(track->Channel(NODE_ANIMATION::CHANNEL_POSITION_X + i));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(table->GetValues()[0], expected[i]);
  }
  EXPECT_FALSE(track->m_ScaleX);
  // About the file's z by 0.5 (axis length ignored): about y by -0.5; about
  // the file's y: about z, each sample standing for itself.
  ASSERT_EQ(track->GetKeyCount(), 2);
  QUATERNION aboutY;
  aboutY.SetFromAxisAngle(VECTOR3(0, 1, 0), -0.5f);
  ExpectQuaternionNear(track->m_RotationKeys[0], aboutY);
  QUATERNION aboutZ;
  // Were samples accumulated, this key would also carry the first one's turn about y. It holds
  // only (0, 3, 0) moved to z, with -1.25 become 1.25.
  aboutZ.SetFromAxisAngle(VECTOR3(0, 0, 1), 1.25f);
  ExpectQuaternionNear(track->m_RotationKeys[1], aboutZ);
}

// A lone sample at tick 0 spans no time, which would make the scale infinite; the added frame of 1
// / 25 = 0.04 s gives 25 instead. The block has no node name and still yields a track.
TEST(AseAnimationTest, OneRotationSampleLastsOneFrame)
{
  auto clip = ParseAseAnimation(Scene("\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 192\n",
                                      "\t*TM_ANIMATION {\n\t\t*CONTROL_ROT_TRACK {\n"
                                      "\t\t\t*CONTROL_ROT_SAMPLE 0\t1.0\t0.0\t0.0\t0.3\n\t\t}\n\t}\n")
                                    .c_str(),
                                "door");
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->GetTrackCount(), 1);
  EXPECT_EQ(clip->GetTrack(0)->GetKeyCount(), 1);
  EXPECT_FALSE(clip->GetTrack(0)->m_PositionX);
  EXPECT_NEAR(clip->m_EndTime, 0.04f, 1e-6f);
  EXPECT_NEAR(clip->m_TimeScale, 25.0f, 1e-3f);
}

TEST(AseAnimationTest, UnusableSamplesAreSkipped)
{
  // A zero axis names no rotation; a value too long for a float is not finite.
  std::string huge(60, '9');
  // In the first block only the rotation at tick 20 remains, and its one position sample is
  // dropped for its y alone, so no position curve is made. The block named Still loses its single
  // sample and gives no track. Sixty nines are about 1e60, beyond a float's 3.4e38.
  const std::string body = "\t*TM_ANIMATION {\n\t\t*CONTROL_ROT_TRACK {\n"
                           "\t\t\t*CONTROL_ROT_SAMPLE 0\t0.0\t0.0\t0.0\t0.5\n"
                           "\t\t\t*CONTROL_ROT_SAMPLE 10\t" + huge + "\t0.0\t1.0\t0.5\n"
                           "\t\t\t*CONTROL_ROT_SAMPLE 20\t0.0\t0.0\t1.0\t0.5\n\t\t}\n"
                           "\t\t*CONTROL_POS_TRACK {\n"
                           "\t\t\t*CONTROL_POS_SAMPLE 30\t1.0\t" + huge + "\t1.0\n\t\t}\n\t}\n"
                           "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"Still\"\n\t\t*CONTROL_ROT_TRACK {\n"
                           "\t\t\t*CONTROL_ROT_SAMPLE 0\t0.0\t0.0\t0.0\t1.0\n\t\t}\n\t}\n";
  auto clip = ParseAseAnimation(Scene("", body.c_str()).c_str(), "door");
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->GetTrackCount(), 1);
  const NODE_ANIMATION* track = clip->GetTrack(0);
  ASSERT_EQ(track->GetKeyCount(), 1);
  EXPECT_FALSE(track->m_PositionX);
  for (const auto& q : track->m_RotationKeys)
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
}

TEST(AseAnimationTest, ClipNameTracksAndBlocks)
{
  // The clip takes the last node name outside the animation blocks; blocks
  // without samples give no track; samples out of time order are put in order.
  const std::string text =
      "*GEOMOBJECT {\n\t*NODE_NAME \"Frame\"\n\t*TM_ANIMATION {\n\t\t*NODE_NAME \"Empty\"\n"
      "\t\t*CONTROL_POS_TRACK {\n\t\t}\n\t}\n}\n"
      "*GEOMOBJECT {\n\t*NODE_NAME \"Panel\"\n\t*NODE_PARENT \"Frame\"\n\t*TM_ROTAXIS 0.0 0.0 1.0\n"
      "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"PanelTrack\"\n\t\t*CONTROL_POS_TRACK {\n"
      "\t\t\t*CONTROL_POS_SAMPLE 320\t5.0\t0.0\t0.0\n"
      "\t\t\t*CONTROL_POS_SAMPLE 160\t4.0\t0.0\t0.0\n\t\t}\n\t}\n}\n";
  auto clip = ParseAseAnimation(text.c_str(), "Models\\door");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->m_Name, "Panel");
  ASSERT_EQ(clip->GetTrackCount(), 1);
  const NODE_ANIMATION* track = clip->GetTrack(0);
  EXPECT_EQ(track->m_NodeName, "PanelTrack");
  EXPECT_EQ(track->m_OwnerName, "Models\\door");
  const auto* x = AsKeyTable(track->m_PositionX);
  ASSERT_TRUE(x);
  ASSERT_EQ(x->GetKeyCount(), 2);
  // The 4.0 is written second but at tick 160, so sorting must move values along with their times.
  EXPECT_FLOAT_EQ(x->GetValues()[0], 4.0f);
  EXPECT_LT(x->GetTimes()[0], x->GetTimes()[1]);
  // The span starts at time 0, not at the first sample, and ends one frame
  // past the last: 160 ticks of 4800 over 0..0.1 s.
  EXPECT_NEAR(x->GetTimes()[0], 1.0f / 3.0f, 1e-5f);
  // The last sample at 320 / 4800 s plus a default frame of 1/30 s ends the span at 0.1 s, hence a
  // scale of 10.
  EXPECT_NEAR(clip->m_TimeScale, 10.0f, 1e-3f);

  // No animation: a clip without tracks; an unclosed block: no track from it.
  auto still = ParseAseAnimation("*GEOMOBJECT {\n\t*NODE_NAME \"Wall\"\n}\n", "wall");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->GetTrackCount(), 0);
  EXPECT_EQ(still->m_Name, "Wall");
  // The unclosed block loses its sample, yet a clip is returned; unusable timing, by contrast,
  // gives null.
  auto open = ParseAseAnimation("*TM_ANIMATION {\n\t*CONTROL_POS_SAMPLE 0 1 2 3\n", "open");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->GetTrackCount(), 0);
  auto noBlock = ParseAseAnimation("*NODE_NAME \"A\"\n*TM_ANIMATION", "none");
  ASSERT_TRUE(noBlock);
  EXPECT_EQ(noBlock->GetTrackCount(), 0);
  // Names are cut to the limit, an unclosed quote at the line end.
  auto longName = ParseAseAnimation(("*NODE_NAME \"" + std::string(3000, 'n') + "\n*X").c_str(), "long");
  ASSERT_TRUE(longName);
  EXPECT_EQ(longName->m_Name.size(), ASE_NAME_LIMIT);
}

TEST(AseAnimationTest, ReadNodeTrackWidensTheCallersSpan)
{
  // Start lies above the sample times and end below them, so both must move. At 480 ticks a second
  // the samples fall at 1 s and 2 s: start becomes 1, and end becomes 2 plus the frame length of
  // 0.5.
  float start = 5.0f;
  float end = 0.0f;
  const char* blockEnd = nullptr;
  const char* text = " {\n*CONTROL_POS_SAMPLE 480 0 0 0\n*CONTROL_ROT_SAMPLE 960 1 0 0 1\n} *NEXT";
  auto track = ReadAseNodeTrack(text, &start, &end, 0.5f, 480.0f, &blockEnd);
  ASSERT_TRUE(track);
  EXPECT_FLOAT_EQ(start, 1.0f);
  EXPECT_FLOAT_EQ(end, 2.5f);
  ASSERT_TRUE(blockEnd);
  EXPECT_STREQ(blockEnd, " *NEXT");
  EXPECT_FALSE(ReadAseNodeTrack(text, &start, &end, 0.5f, 0.0f));
  // blockEnd still holds the position from the first call; a failed read must reset it, or a
  // caller would resume at a stale place.
  EXPECT_FALSE(ReadAseNodeTrack("no block", &start, &end, 0.5f, 480.0f, &blockEnd));
  EXPECT_EQ(blockEnd, nullptr);
}

TEST(AseAnimationTest, LoadsFromTheModelFolderOfTheSource)
{
  const std::string text = SavedText(DoorScene());
  MESH_COPY_STREAM source("memory");
  source.AddFile("Models\\door.ase", text.data(), text.size());
  source.AddFile("plain.txt", text.data(), text.size());

  // Only the file-name part of the name counts; ".ase" is added when missing.
  for (const char* name : {"door", "props/door", "door.ase"})
  {
    SCOPED_TRACE(name);
    auto clip = LoadAseAnimation(name, &source, "Models");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->GetTrackCount(), 2);
    // The owner keeps the name as passed in, with props/ or .ase still on it, not the path opened.
    EXPECT_EQ(clip->GetTrack(0)->m_OwnerName, name);
  }
  // Without a folder the name alone is opened, and an extension already there is kept.
  EXPECT_TRUE(LoadAseAnimation("plain.txt", &source, ""));
  EXPECT_TRUE(LoadAseAnimation("plain.txt", &source, nullptr));
  // These fail in turn because the root has no door.ase, Models has no such file, nothing follows
  // the separator, and the name is null.
  EXPECT_FALSE(LoadAseAnimation("door", &source, ""));
  EXPECT_FALSE(LoadAseAnimation("plain", &source, "Models"));
  EXPECT_FALSE(LoadAseAnimation("Models\\", &source, "Models"));
  EXPECT_FALSE(LoadAseAnimation(nullptr, &source, "Models"));
}

TEST(AseAnimationTest, WrittenTextReadsBack)
{
  const ASE_SCENE_SAMPLES scene = DoorScene();
  const std::string text = SavedText(scene);
  auto clip = ParseAseAnimation(text.c_str(), "door");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->m_Name, "Handle");
  ASSERT_EQ(clip->GetTrackCount(), 2);
  // Samples run 0..1 s and the clip one frame (0.04 s) past that.
  const float scale = 1.0f / 1.04f;
  EXPECT_NEAR(clip->m_TimeScale, scale, 1e-5f);

  const NODE_ANIMATION* door = clip->FindTrack("Door");
  ASSERT_TRUE(door);
  ASSERT_EQ(door->GetKeyCount(), 2);
  EXPECT_NEAR(door->m_KeyTimes[1], scale, 1e-5f);
  QUATERNION swung;
  swung.SetFromAxisAngle(VECTOR3(0, 1, 0), -1.5f);
  ExpectQuaternionNear(door->m_RotationKeys[1], swung);
  const auto* y = AsKeyTable(door->m_PositionY);
  const auto* z = AsKeyTable(door->m_PositionZ);
  ASSERT_TRUE(y && z);
  // The file's z values arrive in y and its constant 2 in z. The exact comparison also requires
  // the text to keep these floats unrounded.
  EXPECT_EQ(y->GetValues(), (std::vector<float>{3.0f, 3.5f, 4.0f}));
  EXPECT_EQ(z->GetValues(), (std::vector<float>{2.0f, 2.0f, 2.0f}));
  EXPECT_FLOAT_EQ(AsKeyTable(door->m_PositionX)->GetValues()[2], -1.0f);

  const NODE_ANIMATION* handle = clip->FindTrack("Handle");
  ASSERT_TRUE(handle);
  ASSERT_EQ(handle->GetKeyCount(), 1);
  // Tick 960 is 0.2 s, and 0.2 / 1.04 = 0.192.
  EXPECT_NEAR(handle->m_KeyTimes[0], 0.2f * scale, 1e-5f);
  QUATERNION turned;
  turned.SetFromAxisAngle(VECTOR3(1, 0, 0), 0.25f);
  ExpectQuaternionNear(handle->m_RotationKeys[0], turned);

  // A value the text cannot spell is refused before anything is written.
  ASE_SCENE_SAMPLES bad = scene;
  bad.m_Nodes[0].m_Positions[1].m_Position.y = std::numeric_limits<float>::infinity();
  FILEWRITER_MEMORY writer("memory");
  EXPECT_FALSE(SaveAseAnimation(&writer, "bad.ase", bad));
  EXPECT_EQ(writer.GetBufferSize(), 0u);
  EXPECT_FALSE(SaveAseAnimation(&writer, "", scene));
  ASE_SCENE_SAMPLES quoted = scene;
  // A quote inside the name would end the quoted text early on reading, so the writer refuses it.
  quoted.m_Nodes[1].m_NodeName = "Han\"dle";
  EXPECT_FALSE(SaveAseAnimation(&writer, "quoted.ase", quoted));
}

// googletest skips tests named DISABLED_ unless told otherwise, so an ordinary run does not write
// these files into the source tree.
TEST(AseAnimationTest, DISABLED_WriteFuzzCorpus)
{
  const std::filesystem::path folder =
      std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz" / "corpus" / "ase_animation";
  std::filesystem::create_directories(folder);
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  const std::string door = SavedText(DoorScene());
  save("door.ase", door);
  save("door_cut_middle.ase", door.substr(0, door.size() / 2));
  save("door_cut_last.ase", door.substr(0, door.size() - 3));
  ASE_SCENE_SAMPLES still;
  still.m_Nodes.push_back({"Wall", {}, {}});
  save("still.ase", SavedText(still));
  ASE_SCENE_SAMPLES late = DoorScene();
  // The writer accepts a frame speed of 0 although the parser refuses it.
  late.m_FramesPerSecond = 0;
  save("zero_speed.ase", SavedText(late));
}

TEST(AseAnimationTest, RunsOfStarsCostWorkInProportionToTheirLength)
{
  // Rescanning the rest of the run from each star would take about 20000 * 20000 / 2 = 200 million
  // steps; the bound below allows the bare run 4 * 20000 = 80000.
  const std::string run(20000, '*');
  for (const std::string& text : {run, "*TM_ANIMATION {" + run + "}", "*SCENE_FRAMESPEED 30" + run + " "})
  {
    const size_t before = GetAseScanSteps();
    EXPECT_NE(ParseAseAnimation(text.c_str(), "door"), nullptr);
    EXPECT_LE(GetAseScanSteps() - before, 4 * text.size()) << text.substr(0, 20);
  }
  // Only what follows a word's last "*" names a keyword.
  auto clip = ParseAseAnimation("*ROOT*NODE_NAME \"Door\" *NODE_NAME*X \"Lid\"", "door");
  ASSERT_NE(clip, nullptr);
  // The first word counts as NODE_NAME and sets Door; the last one counts as X, so Lid does not
  // replace it.
  EXPECT_EQ(clip->m_Name, "Door");
}

/*
 * Checks that animation clips survive being written and read back, and that the loader refuses
 * damaged input. Clips built in memory go through WriteClipFile into a byte string, and LoadBytes
 * wraps such a string in an in-memory source for LoadAnimClip. The Expect helpers then compare
 * clip, track and curve in turn, with exact float equality because storing a float must not change
 * it. BYTES spells the format out by hand, which gives version 2 input and malformed version 3
 * input that does not depend on the writers. A null clip from LoadBytes is how a refusal shows.
 */
#include "characters/anim_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/memory_source.h"
#include "core/memory_stream.h"
#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/scene_node.h"
#include "tests/characters/anim_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{
// Spreads the key times evenly from firstTime to lastTime: five keys over 0 to 1 land on 0, 0.25,
// 0.5, 0.75 and 1. The rotations change with f, so swapped or shifted keys show up in a
// comparison.
std::unique_ptr<NODE_ANIMATION> MakeTrack(const char* node, int keys, float firstTime, float lastTime)
{
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = node;
  track->m_OwnerName = "Walk.ase";
  track->m_BaseRotation = QUATERNION(0.1f, 0.2f, 0.3f, 0.9f);
  for (int i = 0; i < keys; ++i)
  {
    // A single key would divide by zero here, so it takes f = 0 and sits at firstTime. With no
    // keys the loop does not run and both arrays stay empty.
    const float f = keys > 1 ? float(i) / float(keys - 1) : 0.0f;
    track->m_KeyTimes.push_back(firstTime + f * (lastTime - firstTime));
    track->m_RotationKeys.push_back(QUATERNION(f, -f, 0.5f * f, 1.0f - f));
  }
  return track;
}

// A clip using every feature of the format: rate, markers, params, tracks
// with and without keys, each curve kind in each channel.
std::unique_ptr<ANIM_CLIP> MakeFullClip()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = "Walk";
  clip->m_StartTime = 0.5f;
  clip->m_EndTime = 2.5f;
  clip->m_Params = {0.25f, 2.0f, -3.0f, 11.6f};
  clip->m_TimeScale = 0.75f;
  clip->m_HasPhaseMarkers = true;
  clip->m_PhaseMarkers = {0.8f, 0.2f, 0.1f, 0.4f, 0.45f, 0.5f, 0.55f, 0.9f, 0.95f, 0.05f};
  auto hips = MakeTrack("Hips", 5, 0.0f, 1.0f);
  hips->m_PositionX = std::make_unique<CONSTANT_CURVE>(1.5f);
  hips->m_PositionY = Table({0.0f, 0.5f, 1.0f}, {0.0f, 0.1f, 0.0f});
  // An empty table is not the same as an absent channel: it has to come back as a curve with no
  // keys, and ExpectCurvesEqual tells that apart from null.
  hips->m_PositionZ = Table({}, {});
  hips->m_ScaleX = std::make_unique<CONSTANT_CURVE>(1.0f);
  hips->m_ScaleY = Table({0.0f, 1.0f}, {1.0f, 2.0f});
  hips->m_ScaleZ = std::make_unique<CONSTANT_CURVE>(0.5f);
  clip->m_Tracks.push_back(std::move(hips));
  auto spine = MakeTrack("Spine", 3, 0.0f, 1.0f);
  spine->m_ScaleZ = Table({0.25f}, {3.0f});
  clip->m_Tracks.push_back(std::move(spine));
  clip->m_Tracks.push_back(MakeTrack("Head", 0, 0.0f, 0.0f));
  clip->m_Tracks.push_back(MakeTrack("L_Hand", 1, 0.3f, 0.3f));
  return clip;
}

// Handles constant curves and key tables only: a kind other than constant is cast to
// KEY_TABLE_CURVE, so a ramp or envelope must not be passed in. A failed ASSERT returns from this
// helper only, and the calling test carries on with its next check.
void ExpectCurvesEqual(const ANIM_CURVE* a, const ANIM_CURVE* b, const std::string& where)
{
  ASSERT_EQ(a != nullptr, b != nullptr) << where;
  if (!a)
    return;
  ASSERT_EQ(a->GetKind(), b->GetKind()) << where;
  if (a->GetKind() == ANIM_CURVE_CONSTANT)
  {
    EXPECT_EQ(static_cast<const CONSTANT_CURVE*>(a)->GetValue(), static_cast<const CONSTANT_CURVE*>(b)->GetValue())
        << where;
  }
  else
  {
    const auto* ta = static_cast<const KEY_TABLE_CURVE*>(a);
    const auto* tb = static_cast<const KEY_TABLE_CURVE*>(b);
    EXPECT_EQ(ta->GetTimes(), tb->GetTimes()) << where;
    EXPECT_EQ(ta->GetValues(), tb->GetValues()) << where;
  }
}

void ExpectQuaternionsEqual(const QUATERNION& a, const QUATERNION& b, const std::string& where)
{
  EXPECT_EQ(a.x, b.x) << where;
  EXPECT_EQ(a.y, b.y) << where;
  EXPECT_EQ(a.z, b.z) << where;
  EXPECT_EQ(a.w, b.w) << where;
}

void ExpectTracksEqual(const NODE_ANIMATION& a, const NODE_ANIMATION& b)
{
  const std::string where = "track " + a.m_NodeName;
  EXPECT_EQ(a.m_NodeName, b.m_NodeName);
  EXPECT_EQ(a.m_OwnerName, b.m_OwnerName) << where;
  ExpectQuaternionsEqual(a.m_BaseRotation, b.m_BaseRotation, where);
  EXPECT_EQ(a.m_KeyTimes, b.m_KeyTimes) << where;
  ASSERT_EQ(a.m_RotationKeys.size(), b.m_RotationKeys.size()) << where;
  for (size_t i = 0; i < a.m_RotationKeys.size(); ++i)
    ExpectQuaternionsEqual(a.m_RotationKeys[i], b.m_RotationKeys[i], where + " key " + std::to_string(i));
  for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
    ExpectCurvesEqual(a.Channel(i).get(), b.Channel(i).get(), where + " channel " + std::to_string(i));
}

// Leaves m_FileVersion out, so tests that care about the version check it themselves. The phase
// intervals are compared too, so a clip with markers needs UpdatePhaseIntervals before it can
// serve as the expected side.
void ExpectClipsEqual(const ANIM_CLIP& a, const ANIM_CLIP& b)
{
  EXPECT_EQ(a.m_Name, b.m_Name);
  EXPECT_EQ(a.m_StartTime, b.m_StartTime);
  EXPECT_EQ(a.m_EndTime, b.m_EndTime);
  EXPECT_EQ(a.m_Params, b.m_Params);
  EXPECT_EQ(a.m_TimeScale, b.m_TimeScale);
  EXPECT_EQ(a.m_HasPhaseMarkers, b.m_HasPhaseMarkers);
  EXPECT_EQ(a.m_PhaseMarkers, b.m_PhaseMarkers);
  EXPECT_EQ(a.m_PhaseIntervals, b.m_PhaseIntervals);
  ASSERT_EQ(a.GetTrackCount(), b.GetTrackCount());
  for (int i = 0; i < a.GetTrackCount(); ++i)
    ExpectTracksEqual(*a.GetTrack(i), *b.GetTrack(i));
}

// The whole file as the writer makes it.
std::string WriteClipFile(ANIM_CLIP& clip, SCENE_NODE* skeleton = nullptr)
{
  FILEWRITER_MEMORY writer("memory");
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a string.
  EXPECT_TRUE(clip.WriteToWriter(&writer, "Some\\Folder\\clip.anim", skeleton));
  return std::string(writer.GetBuffer(), writer.GetBufferSize());
}

std::unique_ptr<ANIM_CLIP> LoadBytes(const std::string& bytes, const char* name = "clip")
{
  MESH_COPY_STREAM source("anims");
  source.AddFile("clip.anim", bytes.data(), bytes.size());
  return LoadAnimClip(name, &source);
}

// Little-endian bytes built by hand, independent of the writers.
struct BYTES
{
  std::string data;
  // Going through uint32_t keeps the shifts well defined for negative values: 3 becomes 03 00 00
  // 00 and -1 becomes FF FF FF FF.
  BYTES& Int(int32_t v)
  {
    for (int i = 0; i < 4; ++i)
      data.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  BYTES& Float(float v)
  {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Int(int32_t(bits));
  }
  BYTES& Byte(uint8_t v)
  {
    data.push_back(char(v));
    return *this;
  }
  BYTES& Text(const char* text)
  {
    data.push_back(char(std::strlen(text))); // short texts only: one length byte
    data += text;
    return *this;
  }
  // A track with three keys at the given times, a position-x key table at the
  // same times and a constant scale-y.
  BYTES& Track(const char* node, float t0, float t1, float t2)
  {
    // The order is fixed: node name, owner name, base rotation, key count, then the rotations
    // together and the times together, unlike the key table below, which alternates time and
    // value.
    Text(node).Text("old.ase");
    Float(0).Float(0).Float(0).Float(1);
    Int(3);
    for (int i = 0; i < 3; ++i)
      Float(0).Float(0).Float(0).Float(1);
    Float(t0).Float(t1).Float(t2);
    Byte(1).Int(6).Int(3).Float(t0).Float(10).Float(t1).Float(20).Float(t2).Float(30);
    // Position y, position z and scale x are absent, scale y is kind 0 with the value 2, and scale
    // z is absent, which completes the six channels in order.
    Byte(0).Byte(0).Byte(0).Byte(1).Int(0).Float(2.0f).Byte(0);
    return *this;
  }
};

// Lays out a version 2 file, which has four unused floats where version 3 stores its time scale
// and marker flag. The middle key of the first track sits halfway, so 1 and 3 give key times 1, 2
// and 3. The second track carries the name the loader drops.
std::string Version2File(float start, float end)
{
  BYTES b;
  b.Text("IANIM").Int(2).Text("Old").Float(start).Float(end);
  b.Float(1).Float(1).Float(1).Float(11.6f); // params
  b.Float(9).Float(9).Float(9).Float(9);     // ignored by version 2
  b.Int(2).Track("Hips", start, 0.5f * (start + end), end).Track("EyeRightCentre", start, start, end);
  return b.data;
}

// A skeleton of the named bones under a group root.
std::unique_ptr<SCENE_NODE> MakeSkeleton(std::initializer_list<const char*> bones)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Root");
  SCENE_NODE* parent = root.get();
  for (const char* name : bones)
  {
    // The bones form a chain, each one a child of the bone before it, so a filter that looked only
    // at the root's direct children would miss the later names.
    auto* bone = new BONE_NODE();
    bone->SetName(name);
    bone->SetParent(parent); // the parent owns it
    parent = bone;
  }
  return root;
}
} // namespace

TEST(AnimClipTest, EveryFeatureRoundTripsThroughBothWriters)
{
  auto clip = MakeFullClip();
  // MakeFullClip sets the markers but not the intervals, and ExpectClipsEqual compares the
  // intervals with those of the loaded clip.
  clip->UpdatePhaseIntervals();

  const std::string bytes = WriteClipFile(*clip);
  // Only the base name counts: the folder and the extension are dropped, and clip.anim is what
  // gets opened.
  auto viaWriter = LoadBytes(bytes, "Other\\Place\\clip.whatever");
  ASSERT_TRUE(viaWriter);
  EXPECT_EQ(viaWriter->m_FileVersion, 3);
  ExpectClipsEqual(*clip, *viaWriter);

  TEMP_FOLDER folder;
  ASSERT_TRUE(SaveAnimClip("Any/Where/Walk.anim", clip.get(), folder.Path().c_str(), nullptr));
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / "Walk.anim"));
  EXPECT_EQ(folder.ReadFile("Walk.anim"), bytes);
  FILEREADER_FOLDER source(folder.Path().c_str());
  auto viaFile = LoadAnimClip("Walk", &source);
  ASSERT_TRUE(viaFile);
  ExpectClipsEqual(*clip, *viaFile);

  // The body alone through a BINARY_FILE is the file after its header.
  MEMORY_STREAM body;
  ASSERT_TRUE(body.Create("body"));
  ASSERT_TRUE(clip->Write(&body, nullptr));
  // The header takes 10 bytes: one length byte, the five letters IANIM and a four-byte version.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.GetBuffer()), size_t(body.GetSize())), bytes.substr(10));

  // A clip without markers stores none.
  clip->m_HasPhaseMarkers = false;
  // With the flag off, the loaded clip has cleared markers and intervals, so the expected clip is
  // cleared to match.
  clip->m_PhaseMarkers = {};
  clip->m_PhaseIntervals = {};
  auto plain = LoadBytes(WriteClipFile(*clip));
  ASSERT_TRUE(plain);
  ExpectClipsEqual(*clip, *plain);
}

TEST(AnimClipTest, SavingFailsWhenTheFileCannotBeCreated)
{
  auto clip = MakeFullClip();
  TEMP_FOLDER folder;
  EXPECT_FALSE(SaveAnimClip("Walk", clip.get(), (folder.Path() / "missing").c_str(), nullptr));
  EXPECT_FALSE(SaveAnimClip("", clip.get(), folder.Path().c_str(), nullptr));
  EXPECT_FALSE(SaveAnimClip("Walk", nullptr, folder.Path().c_str(), nullptr));
}

TEST(AnimClipTest, SkeletonFilterWritesOnlyItsBones)
{
  auto clip = MakeFullClip();
  // Bone names match without regard to case; "Head" and "L_Hand" are absent.
  auto skeleton = MakeSkeleton({"hips", "Spine", "R_Hand"});
  auto read = LoadBytes(WriteClipFile(*clip, skeleton.get()));
  ASSERT_TRUE(read);
  // Two of the four tracks remain. R_Hand is in the skeleton without a track and adds nothing, and
  // the hips track keeps the spelling it has in the clip.
  ASSERT_EQ(read->GetTrackCount(), 2);
  ExpectTracksEqual(*clip->GetTrack(0), *read->GetTrack(0));
  ExpectTracksEqual(*clip->GetTrack(1), *read->GetTrack(1));

  TEMP_FOLDER folder;
  ASSERT_TRUE(SaveAnimClip("Walk", clip.get(), folder.Path().c_str(), MakeSkeleton({"L_Hand"}).get()));
  FILEREADER_FOLDER source(folder.Path().c_str());
  auto saved = LoadAnimClip("Walk", &source);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->GetTrackCount(), 1);
  EXPECT_EQ(saved->GetTrack(0)->m_NodeName, "L_Hand");
}

TEST(AnimClipTest, Version2FileIsNormalisedToUnitTime)
{
  auto clip = LoadBytes(Version2File(1.0f, 3.0f));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->m_FileVersion, 2);
  EXPECT_EQ(clip->m_Name, "Old");
  EXPECT_EQ(clip->m_TimeScale, 0.5f);
  EXPECT_FALSE(clip->m_HasPhaseMarkers);
  EXPECT_EQ(clip->m_Params, (std::array<float, 4>{1, 1, 1, 11.6f}));
  ASSERT_EQ(clip->GetTrackCount(), 1); // the eye track is dropped
  const NODE_ANIMATION* hips = clip->GetTrack(0);
  // The rate is 1 / (3 - 1) = 0.5 and each time becomes (t - start) * rate, so 1, 2 and 3 turn
  // into 0, 0.5 and 1. These values are exact in binary, so EXPECT_EQ holds.
  EXPECT_EQ(hips->m_KeyTimes, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  ASSERT_TRUE(hips->m_PositionX);
  EXPECT_EQ(static_cast<KEY_TABLE_CURVE*>(hips->m_PositionX.get())->GetTimes(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  ASSERT_TRUE(hips->m_ScaleY);
  EXPECT_EQ(hips->m_ScaleY->Evaluate(0.0f), 2.0f);

  // Start equal to end (within 0.001): the rate stays 1 and times only shift.
  auto still = LoadBytes(Version2File(2.0f, 2.0005f));
  // Dividing by a length of 0.0005 would give a rate near 2000, so the rate is left at 1. The last
  // key moves from 2.0005 to about 0.0005, and the tolerance covers the rounding of floats near 2.
  ASSERT_TRUE(still);
  EXPECT_EQ(still->m_TimeScale, 1.0f);
  EXPECT_EQ(still->GetTrack(0)->m_KeyTimes[0], 0.0f);
  EXPECT_NEAR(still->GetTrack(0)->m_KeyTimes[2], 0.0005f, 1e-6f);
}

TEST(AnimClipTest, Version3KeepsItsRateAndTimes)
{
  auto clip = MakeFullClip();
  clip->m_TimeScale = 4.0f;
  // These times run past the clip's own end of 2.5 and would change under normalising, so getting
  // them back untouched shows that version 3 times are taken as stored.
  clip->GetTrack(0)->m_KeyTimes = {2.0f, 3.0f, 5.0f, 7.0f, 11.0f};
  auto read = LoadBytes(WriteClipFile(*clip));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_TimeScale, 4.0f);
  EXPECT_EQ(read->GetTrack(0)->m_KeyTimes, clip->GetTrack(0)->m_KeyTimes);
}

TEST(AnimClipTest, EyeTrackIsDroppedInAnyCase)
{
  auto clip = MakeFullClip();
  // Inserting at the same position puts the three tracks next to each other behind Hips, so a loop
  // that skipped an element after removing one would leave a track behind.
  for (const char* name : {"eyerightcentre", "EYERIGHTCENTRE", "EyeRightCentre"})
    clip->m_Tracks.insert(clip->m_Tracks.begin() + 1, MakeTrack(name, 2, 0.0f, 1.0f));
  clip->m_Tracks.push_back(MakeTrack("eyerightcentre2", 1, 0.0f, 0.0f));
  auto read = LoadBytes(WriteClipFile(*clip));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->GetTrackCount(), clip->GetTrackCount() - 3);
  EXPECT_EQ(read->GetTrack(0)->m_NodeName, "Hips");
  EXPECT_EQ(read->GetTrack(1)->m_NodeName, "Spine");
  EXPECT_EQ(read->GetTrack(read->GetTrackCount() - 1)->m_NodeName, "eyerightcentre2");
}

TEST(AnimClipTest, WrongHeadersAreRefused)
{
  auto clip = MakeFullClip();
  const std::string good = WriteClipFile(*clip);
  // The body comes from a good version 3 file, so the cases that use it are wrong in the header
  // alone.
  const std::string body = good.substr(10);
  const struct
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 1", BYTES().Text("IANIM").Int(1).data + body},
      {"version 4", BYTES().Text("IANIM").Int(4).data + body},
      {"version 0", BYTES().Text("IANIM").Int(0).data + body},
      {"magic one letter longer", BYTES().Text("IANIMX").Int(3).data + body},
      {"magic one letter shorter", BYTES().Text("IANI").Int(3).data + body},
      {"magic in other case", BYTES().Text("ianim").Int(3).data + body},
      {"blend map magic", BYTES().Text("IBMAP").Int(3).data + body},
      {"empty file", ""},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;

  MESH_COPY_STREAM empty("anims");
  EXPECT_FALSE(LoadAnimClip("clip", &empty)) << "missing file";
}

TEST(AnimClipTest, ShortAndLyingFilesAreRefused)
{
  auto clip = MakeFullClip();
  const std::string good = WriteClipFile(*clip);
  ASSERT_TRUE(LoadBytes(good));
  // Every cut of a well-formed file ends inside some value.
  for (size_t length = 0; length < good.size(); ++length)
    EXPECT_FALSE(LoadBytes(good.substr(0, length))) << "cut at " << length;
  const std::string v2 = Version2File(1.0f, 3.0f);
  for (size_t length = 0; length < v2.size(); ++length)
    EXPECT_FALSE(LoadBytes(v2.substr(0, length))) << "version 2 cut at " << length;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto header = [](float start, float end, float scale) {
    BYTES b;
    b.Text("IANIM").Int(3).Text("Bad").Float(start).Float(end).Float(1).Float(1).Float(1).Float(1).Float(scale).Byte(0);
    return b;
  };
  // One whole track with the given key count, times and curve bytes.
  auto track = [](BYTES b, int32_t keys, float time, const std::string& curves) {
    // The key count is written as given, but the bytes that follow hold one key whatever it says.
    // A count of 2 calls for 40 bytes of rotations and times where only 26 bytes are left with no
    // curves.
    b.Int(1).Text("Hips").Text("x").Float(0).Float(0).Float(0).Float(1).Int(keys);
    b.Float(0).Float(0).Float(0).Float(1).Float(time);
    b.data += curves;
    return b.data;
  };
  const std::string noCurves(6, '\0');
  const std::string valid = track(header(0, 1, 1), 1, 0.5f, noCurves);
  ASSERT_TRUE(LoadBytes(valid));
  // A track without curves takes 53 bytes here, so the last 50 bytes of valid are less than one
  // track while the count says 1000. The count 0x40000000 times four bytes wraps to 0 in 32 bits,
  // so a size check done in that width would let it through.
  const struct
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"track count beyond the bytes", BYTES(header(0, 1, 1)).Int(1000).data + valid.substr(valid.size() - 50)},
      {"track count huge", BYTES(header(0, 1, 1)).Int(0x7FFFFFFF).data},
      {"track count negative", BYTES(header(0, 1, 1)).Int(-1).data},
      {"key count beyond the bytes", track(header(0, 1, 1), 2, 0.5f, noCurves)},
      {"key count huge", track(header(0, 1, 1), 0x40000000, 0.5f, noCurves)},
      {"key count negative", track(header(0, 1, 1), -3, 0.5f, noCurves)},
      {"ramp curve present", track(header(0, 1, 1), 1, 0.5f, BYTES().Byte(1).Int(3).Float(0).Float(1).Float(0).Float(1).Float(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).data)},
      {"unknown curve kind", track(header(0, 1, 1), 1, 0.5f, BYTES().Byte(1).Int(42).Float(0).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).data)},
      {"curve key count lies", track(header(0, 1, 1), 1, 0.5f, BYTES().Byte(1).Int(6).Int(100).Float(0).Float(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).data)},
      {"present flag 2", track(header(0, 1, 1), 1, 0.5f, BYTES().Byte(2).Int(0).Float(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).data)},
      {"key time NaN", track(header(0, 1, 1), 1, nan, noCurves)},
      {"start infinite", track(header(-inf, 1, 1), 1, 0.5f, noCurves)},
      {"end NaN", track(header(0, nan, 1), 1, 0.5f, noCurves)},
      {"time scale infinite", track(header(0, 1, inf), 1, 0.5f, noCurves)},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(LoadBytes(c.bytes)) << c.what;

  // Version 2 times that overflow when normalised.
  BYTES big;
  // The stored values are all finite. Only the subtraction overflows: 3e38 - (-3e38) is 6e38,
  // above the float limit of about 3.4e38, so times have to be checked after normalising as well.
  big.Text("IANIM").Int(2).Text("Big").Float(-3e38f).Float(-2.9e38f);
  for (int i = 0; i < 8; ++i)
    big.Float(1);
  big.Int(1).Track("Hips", 3e38f, 3e38f, 3e38f);
  EXPECT_FALSE(LoadBytes(big.data)) << "normalised times overflow";
}

TEST(AnimClipTest, LongNamesAreCutWithoutHarm)
{
  auto clip = MakeFullClip();
  clip->m_Name.assign(2000, 'c');
  clip->GetTrack(0)->m_NodeName.assign(700, 'n');
  clip->GetTrack(0)->SetOwnerName(std::string(600, 'o').c_str());
  auto read = LoadBytes(WriteClipFile(*clip));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_Name, std::string(ANIM_CLIP_NAME_LIMIT, 'c'));
  EXPECT_EQ(read->GetTrack(0)->m_NodeName, std::string(ANIM_TRACK_NAME_LIMIT, 'n'));
  EXPECT_EQ(read->GetTrack(0)->m_OwnerName, std::string(ANIM_TRACK_NAME_LIMIT, 'o'));
  // Reading the next track intact shows that a cut name leaves the position in the file correct
  // for what follows.
  ExpectTracksEqual(*clip->GetTrack(1), *read->GetTrack(1));
}

TEST(AnimClipTest, PhaseIntervalsWrapRoundTheCycle)
{
  ANIM_CLIP clip;
  clip.m_PhaseMarkers = {0.8f, 0.2f, 0.1f, 0.4f, 0.45f, 0.5f, 0.55f, 0.9f, 0.95f, 0.05f};
  clip.UpdatePhaseIntervals();
  // An interval runs from one marker to another and gains 1 when the difference is negative: the
  // first is 0.2 - 0.8 = -0.6, which wraps to 0.4.
  const float expected[] = {0.4f, 0.3f, 0.05f, 0.35f, 0.75f, 0.85f, 0.1f, 0.95f, 0.55f, 0.05f};
  for (int i = 0; i < ANIM_PHASE_MARKER_COUNT; ++i)
    EXPECT_NEAR(clip.m_PhaseIntervals[i], expected[i], 1e-6f) << "D" << i + 1;

  clip.m_PhaseMarkers[0] = clip.m_PhaseMarkers[1] = 0.3f;
  clip.UpdatePhaseIntervals();
  EXPECT_EQ(clip.m_PhaseIntervals[0], 1.0f); // equal markers span a whole cycle
}

TEST(AnimClipTest, NormaliseKeyTimesOnlyForUnitRate)
{
  auto clip = MakeFullClip();
  clip->m_StartTime = 1.0f;
  clip->m_EndTime = 3.0f;
  clip->m_TimeScale = 1.0f;
  clip->GetTrack(0)->m_KeyTimes = {1.0f, 2.0f, 3.0f, 3.0f, 3.0f};
  clip->NormaliseKeyTimes();
  EXPECT_EQ(clip->m_TimeScale, 0.5f);
  EXPECT_EQ(clip->GetTrack(0)->m_KeyTimes, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f, 1.0f}));
  // The same mapping applies to curve times that lie before the start: (0 - 1) * 0.5 = -0.5, so
  // nothing is clamped to 0.
  EXPECT_EQ(static_cast<KEY_TABLE_CURVE*>(clip->GetTrack(0)->m_PositionY.get())->GetTimes(),
            (std::vector<float>{-0.5f, -0.25f, 0.0f}));

  // A clip that already has its own rate is left alone.
  clip->NormaliseKeyTimes();
  EXPECT_EQ(clip->m_TimeScale, 0.5f);
  // Mapping a second time would have moved this key to (0.5 - 1) * 0.5 = -0.25.
  EXPECT_EQ(clip->GetTrack(0)->m_KeyTimes[1], 0.5f);
}

TEST(AnimClipTest, FindTrackMatchesExactlyAndCopiesAreDeep)
{
  auto clip = MakeFullClip();
  EXPECT_EQ(clip->FindTrack("Spine"), clip->GetTrack(1));
  // Unlike the skeleton filter, the lookup is case-sensitive.
  EXPECT_EQ(clip->FindTrack("spine"), nullptr);
  EXPECT_EQ(clip->FindTrack("Tail"), nullptr);
  EXPECT_EQ(clip->FindTrack(nullptr), nullptr);

  NODE_ANIMATION copy(*clip->GetTrack(0));
  ExpectTracksEqual(*clip->GetTrack(0), copy);
  EXPECT_NE(copy.m_PositionY.get(), clip->GetTrack(0)->m_PositionY.get());
  // In the copy the time 0.5 becomes (0.5 - 1) * 2 = -1. If the copy shared its curves, the same
  // change would appear in the original below.
  copy.RescaleTimes(1.0f, 2.0f);
  EXPECT_EQ(static_cast<KEY_TABLE_CURVE*>(clip->GetTrack(0)->m_PositionY.get())->GetTimes()[1], 0.5f);
  EXPECT_EQ(clip->GetTrack(0)->m_KeyTimes[0], 0.0f);
}

// Writes the fuzz fixtures: the writers' output for several clips, the
// hand-made version-2 file, and truncated copies. Run by hand with
// --gtest_also_run_disabled_tests when the format changes.
TEST(AnimClipTest, DISABLED_WriteFuzzCorpus)
{
  const std::filesystem::path folder = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz" / "corpus" / "anim_clip";
  std::filesystem::create_directories(folder);
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  auto full = MakeFullClip();
  const std::string fullBytes = WriteClipFile(*full);
  save("full.anim", fullBytes);
  save("full_cut_header.anim", fullBytes.substr(0, 12));
  save("full_cut_middle.anim", fullBytes.substr(0, fullBytes.size() / 2));
  save("full_cut_last.anim", fullBytes.substr(0, fullBytes.size() - 1));
  auto plain = std::make_unique<ANIM_CLIP>();
  plain->m_Name = "Stand";
  plain->m_Tracks.push_back(MakeTrack("Root", 2, 0.0f, 1.0f));
  save("plain.anim", WriteClipFile(*plain));
  save("filtered.anim", WriteClipFile(*full, MakeSkeleton({"Hips"}).get()));
  const std::string v2 = Version2File(1.0f, 3.0f);
  save("version2.anim", v2);
  // Dropping 7 bytes removes the last presence byte, the scale y value and half of its kind, so
  // the cut falls inside a number.
  save("version2_cut.anim", v2.substr(0, v2.size() - 7));
  save("version2_still.anim", Version2File(2.0f, 2.0f));
}

/*
 * Checks that a grasp action and a timed pose list survive being written as object text and read
 * back, and pins down how their readers treat incomplete, malformed and overlong input. The
 * helpers build one filled sample of each kind, turn it into text through the type's own writer
 * and compare two objects field by field, so most tests go from sample to text to parsed copy. The
 * two readers differ on text that lacks their object: the action reader fails, while the list
 * reader succeeds and adds nothing. A further test follows the clip references a pose list gives
 * back to its cache, and a disabled one writes the same samples to disk as fuzz input.
 */
#include "characters/grasp_action.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "core/memory_source.h"
#include "core/object_writer.h"
#include "scene/mesh_copy_stream.h"
#include "tests/support/temp_folder.h"

namespace
{
// The writer collects into memory here, so no file is involved. The save is checked with EXPECT
// because GoogleTest's ASSERT macros need a function returning void; after a failed save the test
// still goes on with whatever text there is.
std::string SaveText(const ACTION_DATA& action)
{
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  EXPECT_TRUE(action.Save(&writer));
  return writer.GetTextBuffer();
}

std::string SaveText(const POSE_TIMELINE& list)
{
  OBJECT_WRITER writer;
  writer.SetTextBuffer(true);
  EXPECT_TRUE(list.Save(&writer));
  return writer.GetTextBuffer();
}

// Gives each field that ExpectActionsEqual compares a value different from the reader's default,
// so an attribute lost on the way shows up. The matrix is not symmetric, which exposes swapped
// rows and columns, and its fractions are exact in binary, so ten decimals bring them back
// unchanged. Returns its argument's address so that the call can be used inside an expression.
ACTION_DATA* MakeGunGrasp(ACTION_DATA& action)
{
  action.m_Name = "Small Gun Grasp";
  action.m_Description = "Holds the small gun, barrel forward";
  action.m_Pose = "GunHold";
  action.m_Prop = "SmallGun";
  action.m_LeftHanded = true;
  action.m_Matrix = MATRIX(0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.125f, -2.5f,
                           3.75f, 1.0f);
  return &action;
}

// m_FileName is left out on purpose: it depends on how the action was loaded, not on the text, and
// the tests check it separately.
void ExpectActionsEqual(const ACTION_DATA& a, const ACTION_DATA& b)
{
  EXPECT_EQ(a.m_Name, b.m_Name);
  EXPECT_EQ(a.m_Description, b.m_Description);
  EXPECT_EQ(a.m_Pose, b.m_Pose);
  EXPECT_EQ(a.m_Prop, b.m_Prop);
  EXPECT_EQ(a.m_LeftHanded, b.m_LeftHanded);
  EXPECT_TRUE(a.m_Matrix == b.m_Matrix);
}

// Inserts the attributes as they are, without escaping, so callers pass complete ATTR elements.
std::string ActionText(const std::string& attributes)
{
  return "<OBJECT: ActionData >" + attributes + "</OBJECT>";
}

// The times 0, 1.25, 0.375 are out of order, so a round trip shows that saving and loading keep
// the insertion order, and sorting has something to move. They are exact binary fractions, which
// lets the comparisons use plain equality.
POSE_TIMELINE& MakeSequence(POSE_TIMELINE& list)
{
  list.AddPose(0.0f, false, 1.5f, 0.125f, "Wave");
  list.AddPose(1.25f, true, 0.5f, 0.25f, "Bow");
  list.AddPose(0.375f, false, 2.0f, 0.0f, "Point Left");
  return list;
}

// The count is an ASSERT because the loop indexes both lists by a's count. It leaves only this
// helper; the calling test carries on.
void ExpectPosesEqual(const POSE_TIMELINE& a, const POSE_TIMELINE& b)
{
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int i = 0; i < a.GetCount(); ++i)
  {
    const POSE_TIMELINE_ENTRY& x = *a.GetPose(i);
    const POSE_TIMELINE_ENTRY& y = *b.GetPose(i);
    EXPECT_EQ(x.m_Name, y.m_Name) << i;
    EXPECT_EQ(x.m_Time, y.m_Time) << i;
    EXPECT_EQ(x.m_Duration, y.m_Duration) << i;
    EXPECT_EQ(x.m_BlendTime, y.m_BlendTime) << i;
    EXPECT_EQ(x.m_NextEventPose, y.m_NextEventPose) << i;
  }
}
} // namespace

TEST(GraspActionTest, ActionRoundTripsThroughItsWriterAndSource)
{
  ACTION_DATA saved;
  const std::string text = SaveText(*MakeGunGrasp(saved));
  // The matrix is written as sixteen "%.10f" values.
  EXPECT_NE(text.find("0.1250000000, -2.5000000000, 3.7500000000, 1.0000000000"), std::string::npos);

  ACTION_DATA parsed;
  ASSERT_TRUE(parsed.Parse(text.c_str()));
  ExpectActionsEqual(saved, parsed);
  EXPECT_TRUE(parsed.m_FileName.empty());

  MESH_COPY_STREAM source("characters");
  source.AddFile("Guns\\SmallGunGrasp.action", text.data(), text.size());
  ACTION_DATA loaded;
  ASSERT_TRUE(loaded.LoadFromSource(&source, "Guns\\SmallGunGrasp.action"));
  ExpectActionsEqual(saved, loaded);
  EXPECT_EQ(loaded.m_FileName, "Guns\\SmallGunGrasp.action");

  TEMP_FOLDER folder;
  const auto path = folder.WriteFile("grasp.action", text);
  ACTION_DATA fromFile;
  ASSERT_TRUE(fromFile.LoadFromFile(path.c_str()));
  ExpectActionsEqual(saved, fromFile);

  ACTION_DATA missing;
  EXPECT_FALSE(missing.LoadFromSource(&source, "Other.action"));
  // Neither failed load may leave a file name behind, or the action would look as if it came from
  // that file.
  EXPECT_FALSE(missing.LoadFromFile((folder.Path() / "none.action").c_str()));
  EXPECT_TRUE(missing.m_FileName.empty());
}

TEST(GraspActionTest, MissingAttributesTakeTheirDefaults)
{
  ACTION_DATA action;
  ASSERT_TRUE(action.Parse(ActionText("<ATTR: Prop >Cup</ATTR>").c_str()));
  EXPECT_EQ(action.m_Name, "Name");
  EXPECT_EQ(action.m_Description, "Desc");
  EXPECT_EQ(action.m_Pose, "Pose");
  EXPECT_EQ(action.m_Prop, "Cup");
  EXPECT_FALSE(action.m_LeftHanded);
  EXPECT_TRUE(action.m_Matrix == MATRIX());

  // Twelve values set the first three rows; the last stays (0, 0, 0, 1).
  ASSERT_TRUE(action.Parse(ActionText("<ATTR: Matrix >1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12</ATTR>").c_str()));
  // The same object is parsed a second time, here with a matrix of only twelve numbers.
  EXPECT_TRUE(action.m_Matrix == MATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1));
}

TEST(GraspActionTest, LefthandedTakesWordsAndIntegers)
{
  const struct
  {
    // "7" shows that an integer need not be 1 to count as true.
    const char* value;
    bool expected;
  } cases[] = {{"TRUE", true}, {"true", true}, {"FALSE", false}, {"1", true}, {"7", true}, {"0", false}};
  for (const auto& c : cases)
  {
    ACTION_DATA action;
    ASSERT_TRUE(action.Parse(ActionText(std::string("<ATTR: Lefthanded >") + c.value + "</ATTR>").c_str()));
    EXPECT_EQ(action.m_LeftHanded, c.expected) << c.value;
  }
}

TEST(GraspActionTest, TextWithoutAnActionOrWithBadNumbersIsRefusedWhole)
{
  // A file that is not an action fails to load instead of yielding the
  // placeholder pose "Pose".
  ACTION_DATA saved;
  MakeGunGrasp(saved);
  // An ActionData block without attributes is refused, though a single attribute is enough
  // elsewhere. 1e39 is beyond the range of a float (about 3.4e38) and so counts as non-finite. The
  // text with Name X ahead of a bad matrix shows that nothing is stored until all of it has been
  // read.
  const char* refused[] = {
    "",
    "<OBJECT: TimedPoseList ><OBJECT: TimedPose ><ATTR: Name >Wave</ATTR></OBJECT></OBJECT>",
    "<OBJECT: ActionData ></OBJECT>",
    "<OBJECT: ActionData ><ATTR: Name >Unclosed</ATTR>",
    "<OBJECT: ActionData ><ATTR: Name >X</ATTR><ATTR: Matrix >1, nan, 0</ATTR></OBJECT>",
    "<OBJECT: ActionData ><ATTR: Matrix >1e39</ATTR></OBJECT>",
    "<OBJECT: ActionData ><ATTR: Matrix >1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -inf</ATTR></OBJECT>",
  };
  for (const char* text : refused)
  {
    ACTION_DATA action;
    MakeGunGrasp(action);
    EXPECT_FALSE(action.Parse(text)) << text;
    ExpectActionsEqual(saved, action);
  }
  ACTION_DATA action;
  EXPECT_FALSE(action.Parse(nullptr));

  MESH_COPY_STREAM source("characters");
  // The file exists in the source but has no bytes, which is a different failure from the missing
  // file tested above.
  source.AddFile("Empty.action", "", 0);
  EXPECT_FALSE(action.LoadFromSource(&source, "Empty.action"));
  EXPECT_TRUE(action.m_FileName.empty());
}

TEST(GraspActionTest, LongTextsAreCut)
{
  // Must stay longer than both limits, otherwise substr returns the whole text and the cut goes
  // untested.
  const std::string longText(5000, 'n');
  ACTION_DATA action;
  ASSERT_TRUE(action.Parse(ActionText("<ATTR: Pose >" + longText + "</ATTR>").c_str()));
  EXPECT_EQ(action.m_Pose, longText.substr(0, ACTION_TEXT_LIMIT));

  POSE_TIMELINE list;
  ASSERT_TRUE(list.Load(("<OBJECT: TimedPoseList ><OBJECT: TimedPose ><ATTR: Name >" + longText +
                         "</ATTR></OBJECT></OBJECT>")
                            .c_str()));
  ASSERT_EQ(list.GetCount(), 1);
  // One character fewer than the constant is kept, whereas ACTION_TEXT_LIMIT is itself the number
  // kept.
  EXPECT_EQ(list.GetPose(0)->m_Name, longText.substr(0, POSE_NAME_BUFFER - 1));
}

TEST(PoseTimelineTest, PoseListRoundTripsThroughItsWriter)
{
  POSE_TIMELINE saved;
  const std::string text = SaveText(MakeSequence(saved));
  EXPECT_NE(text.find("<ATTR: Time >1.25</ATTR>"), std::string::npos);

  POSE_TIMELINE loaded;
  ASSERT_TRUE(loaded.Load(text.c_str()));
  ExpectPosesEqual(saved, loaded);

  // Loading appends after what is there.
  ASSERT_TRUE(loaded.Load(text.c_str()));
  EXPECT_EQ(loaded.GetCount(), 6);

  loaded.Clear();
  EXPECT_EQ(loaded.GetCount(), 0);
  POSE_TIMELINE empty;
  ASSERT_TRUE(loaded.Load(SaveText(empty).c_str()));
  EXPECT_EQ(loaded.GetCount(), 0);
}

TEST(PoseTimelineTest, PosesTakeDefaultsAndOnlyTheirOwnBlocks)
{
  POSE_TIMELINE list;
  ASSERT_TRUE(list.Load("<OBJECT: TimedPoseList >"
                        "<OBJECT: TimedPose ></OBJECT>"
                        "<OBJECT: Comment ><ATTR: Text >not a pose</ATTR></OBJECT>"
                        "<OBJECT: TimedPose ><ATTR: Name >Bow</ATTR><ATTR: Time >2</ATTR>"
                        "<ATTR: NextEventPose >1</ATTR></OBJECT>"
                        "</OBJECT>"));
  // Two, not three: the Comment block is skipped, while the empty TimedPose still makes an entry
  // out of defaults.
  ASSERT_EQ(list.GetCount(), 2);
  const POSE_TIMELINE_ENTRY& first = *list.GetPose(0);
  EXPECT_EQ(first.m_Name, "");
  EXPECT_EQ(first.m_Time, 0.0f);
  EXPECT_EQ(first.m_Duration, 0.5f);
  EXPECT_EQ(first.m_BlendTime, 0.25f);
  EXPECT_FALSE(first.m_NextEventPose);
  const POSE_TIMELINE_ENTRY& second = *list.GetPose(1);
  EXPECT_EQ(second.m_Name, "Bow");
  EXPECT_EQ(second.m_Time, 2.0f);
  EXPECT_EQ(second.m_Duration, 0.5f);
  EXPECT_TRUE(second.m_NextEventPose);
  EXPECT_EQ(second.m_Clip, nullptr);

  // No list object: success with nothing added.
  EXPECT_TRUE(list.Load("<OBJECT: ActionData ><ATTR: Name >X</ATTR></OBJECT>"));
  EXPECT_TRUE(list.Load(nullptr));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(PoseTimelineTest, NonFiniteTimesRefuseTheWholeList)
{
  for (const char* bad : {"<ATTR: Time >nan</ATTR>", "<ATTR: Duration >inf</ATTR>", "<ATTR: BlendTime >-1e40</ATTR>"})
  {
    POSE_TIMELINE list;
    list.AddPose(0.0f, false, 1.0f, 0.0f, "Kept");
    // The valid pose "Ok" comes before the bad one. A reader that appended entries as it went
    // would leave two in the list; the count must stay at the one added beforehand.
    const std::string text = std::string("<OBJECT: TimedPoseList ><OBJECT: TimedPose ><ATTR: Name >Ok</ATTR></OBJECT>") +
                             "<OBJECT: TimedPose >" + bad + "</OBJECT></OBJECT>";
    EXPECT_FALSE(list.Load(text.c_str())) << bad;
    ASSERT_EQ(list.GetCount(), 1) << bad;
    EXPECT_EQ(list.GetPose(0)->m_Name, "Kept");
  }
}

TEST(PoseTimelineTest, SortByTimeOrdersAscending)
{
  POSE_TIMELINE list;
  MakeSequence(list);
  list.SortByTime();
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetPose(0)->m_Name, "Wave");
  EXPECT_EQ(list.GetPose(1)->m_Name, "Point Left");
  EXPECT_EQ(list.GetPose(2)->m_Name, "Bow");
}

TEST(PoseTimelineTest, DestroyingReleasesClipsOnlyToItsCache)
{
  // Declared outside the inner blocks so that it outlives the lists, whose destructors call back
  // into it.
  ANIM_CACHE cache;
  auto owned = std::make_unique<ANIM_CLIP>();
  ANIM_CLIP* clip = owned.get();
  ASSERT_TRUE(cache.Add("Wave", std::move(owned)));
  ASSERT_EQ(cache.AcquireByName("Wave"), clip); // count 2
  {
    // Each entry with a clip stands for one reference. Add and AcquireByName brought the count to
    // 2, and the destructor releases twice, leaving 0 with the entry still in the cache.
    POSE_TIMELINE list(&cache);
    list.AddPose(0.0f, false, 0.5f, 0.25f, "Wave")->m_Clip = clip;
    list.AddPose(1.0f, false, 0.5f, 0.25f, "Wave")->m_Clip = clip;
    list.AddPose(2.0f, false, 0.5f, 0.25f, "Missing"); // no clip: nothing to release
  }
  EXPECT_EQ(cache.FindEntry("Wave")->m_RefCount, 0);
  {
    // A list built without a cache has nowhere to release its clip, so the count must not change.
    POSE_TIMELINE list;
    list.AddPose(0.0f, false, 0.5f, 0.25f, "Wave")->m_Clip = clip;
  }
  {
    POSE_TIMELINE list(&cache);
    list.AddPose(0.0f, false, 0.5f, 0.25f, "Wave")->m_Clip = clip;
    list.Clear(); // cleared poses release nothing later
  }
  EXPECT_EQ(cache.FindEntry("Wave")->m_RefCount, 0);
}

// Writes the fuzz corpus of the action and pose-list readers with their own
// writers, with truncated copies. Run by hand with --gtest_also_run_disabled_tests.
TEST(GraspActionTest, DISABLED_WriteFuzzCorpus)
{
  // Writes into the source tree, replacing corpus files of the same names.
  const std::filesystem::path folder = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz/corpus/action_data";
  std::filesystem::create_directories(folder);
  ACTION_DATA action;
  POSE_TIMELINE list;
  const std::string files[][2] = {
    {"grasp.action", SaveText(*MakeGunGrasp(action))},
    {"sequence.poses", SaveText(MakeSequence(list))},
  };
  for (const auto& file : files)
  {
    const std::string& bytes = file[1];
    // The cuts use integer division: a text of 100 bytes gives files of 100, 33 and 66 bytes, the
    // shorter ones ending in the middle of the text.
    for (const auto& [suffix, size] : {std::pair<std::string, size_t>{"", bytes.size()},
                                       {".cut1", bytes.size() / 3},
                                       {".cut2", bytes.size() * 2 / 3}})
    {
      // Binary mode keeps line ends from being translated on Windows, so the sizes on disk match
      // those computed above.
      std::FILE* out = std::fopen((folder / (file[0] + suffix)).c_str(), "wb");
      ASSERT_TRUE(out);
      std::fwrite(bytes.data(), 1, size, out);
      std::fclose(out);
    }
  }
}

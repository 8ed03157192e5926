/*
 * Checks pose lists, text files of clip names with weights, at three depths: parsing text into
 * lines, loading a list whose entries hold clips in the shared cache, and collecting names without
 * loading. The parsing cases need no fixture. The others run on a fixture that empties the
 * process-wide clip cache around each test and serves clip files from memory, because reference
 * and entry counts would otherwise depend on the tests run before.
 */
#include "characters/pose_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "core/folder_source.h"
#include "core/memory_source.h"
#include "scene/mesh_copy_stream.h"
#include "tests/characters/anim_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"

namespace
{
// Callers pass temporary strings that die at the end of the statement, so the bytes must live on
// in the source for later reads.
void AddText(MESH_COPY_STREAM& source, const char* fileName, const std::string& text)
{
  source.AddFile(fileName, text.data(), text.size());
}

class POSE_LIST_TEST : public testing::Test
{
protected:
  void SetUp() override
  {
    ClearAnimCaches();
    // The clip "a,b" has a comma in its name, so a list line naming it loads only if the split is
    // made at the last comma.
    for (const char* clip : {"Stand", "Walk", "a,b"})
      AddText(m_Source, (std::string(clip) + ".anim").c_str(), SmallClipFile(clip));
  }
  void TearDown() override { ClearAnimCaches(); }

  MESH_COPY_STREAM m_Source{"characters"};
};
} // namespace

TEST(PoseListTextTest, Lines)
{
  // The limit is inclusive: a name of exactly POSE_LIST_NAME_LIMIT characters is kept, while one
  // more character drops the whole line instead of cutting the name short.
  const std::string longest(POSE_LIST_NAME_LIMIT, 'n');
  const std::string tooLong(POSE_LIST_NAME_LIMIT + 1, 't');
  const struct
  {
    std::string m_Line;
    // One case points into the local string longest, which therefore has to outlive the table.
    const char* m_Name; // null: the line gives nothing
    float m_Weight;
  } cases[] = {
      {"Walk,2.5", "Walk", 2.5f},
      {"a,b,0.5", "a,b", 0.5f}, // the last comma separates
      {"  Walk , -1.25 ", "Walk", -1.25f},
      {"Walk,", "Walk", 0.0f},
      {"Walk", "Walk", 0.0f},
      {"Walk,heavy", "Walk", 0.0f},
      {"Walk,nan", "Walk", 0.0f},
      {"Walk,1e999", "Walk", 0.0f},
      {"Slow walk,3", "Slow", 0.0f}, // the name ends at a blank
      {",3", "3", 0.0f}, // the number is read as the name
      {",", nullptr, 0.0f},
      {"   ", nullptr, 0.0f},
      {longest + ",1", longest.c_str(), 1.0f},
      {tooLong + ",1", nullptr, 0.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Line.substr(0, 40));
    const std::vector<POSE_LIST_LINE> lines = ReadPoseListText(c.m_Line.c_str());
    if (!c.m_Name)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].m_Name, c.m_Name);
    EXPECT_EQ(lines[0].m_Weight, c.m_Weight);
  }
  // CR, LF and CR LF all end lines.
  const std::vector<POSE_LIST_LINE> lines = ReadPoseListText("A,1\rB,2\nC,3\r\nD,4");
  // The last line has no terminator and still counts.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].m_Name, "B");
  EXPECT_EQ(lines[3].m_Weight, 4.0f);
  EXPECT_TRUE(ReadPoseListText(nullptr).empty());
}

TEST_F(POSE_LIST_TEST, LoadsCachedClipsInFileOrderAndReleasesThem)
{
  // Five lines go in and three pairs come out: "Missing" has no clip file and the run of 800 x's
  // names no clip either. Bad lines are skipped without failing the load.
  AddText(m_Source, "Talking.list", "Walk,2.5\nMissing,1\nStand,\na,b,0.5\n" + std::string(800, 'x') + ",1\n");
  ANIM_CACHE& cache = GetAnimCache();
  {
    // The inner scope destroys the list before the counts are read again, which is what releases
    // its holds.
    WEIGHTED_POSE_LIST list;
    ASSERT_TRUE(LoadPoseList(list, "Talking.list", &m_Source));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0).m_Clip->m_Name, "Walk");
    EXPECT_EQ(list.GetAt(0).m_Weight, 2.5f);
    EXPECT_EQ(list.GetAt(1).m_Clip->m_Name, "Stand");
    EXPECT_EQ(list.GetAt(1).m_Weight, 0.0f);
    EXPECT_EQ(list.GetAt(2).m_Clip->m_Name, "a,b");
    EXPECT_EQ(list.GetAt(2).m_Weight, 0.5f);
    // Appending: a second load adds the pairs again.
    ASSERT_TRUE(LoadPoseList(list, "Talking.list", &m_Source));
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(list.GetAt(3).m_Clip, list.GetAt(0).m_Clip);
    // Each pair holds its clip separately, so the two pairs naming "Walk" count as two.
    EXPECT_EQ(cache.FindEntry("Walk")->m_RefCount, 2);
  }
  // The list gave its holds back; the cache keeps the clips.
  ASSERT_TRUE(cache.FindEntry("Walk"));
  EXPECT_EQ(cache.FindEntry("Walk")->m_RefCount, 0);
  EXPECT_TRUE(cache.FindEntry("Walk")->m_Clip);
  // The failed lookup has left an entry in the cache, but no hold on it.
  EXPECT_EQ(cache.FindEntry("Missing")->m_RefCount, 0);

  WEIGHTED_POSE_LIST list;
  EXPECT_FALSE(LoadPoseList(list, "Absent.list", &m_Source));
  EXPECT_FALSE(LoadPoseList(list, "Talking.list", nullptr));
  EXPECT_FALSE(LoadPoseList(list, nullptr, &m_Source));
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(POSE_LIST_TEST, SampleIdlingPoses)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleAnimation(folder.Path().string().c_str()));
  // As in the player: the clips are cached from the anims folder, the list
  // is read from the characters.
  FILEREADER_FOLDER anims((folder.Path() / SAMPLE_ANIMS_FOLDER).string().c_str());
  FILEREADER_FOLDER characters((folder.Path() / SAMPLE_CHARACTERS_FOLDER).string().c_str());
  // The clips must be cached first: the load below is given only the characters folder, so it has
  // to find them by name in the cache.
  ASSERT_GT(GetAnimCache().PreloadFolder(&anims), 0);
  WEIGHTED_POSE_LIST list;
  ASSERT_TRUE(LoadPoseList(list, SAMPLE_IDLING_POSES_FILE, &characters));
  ASSERT_EQ(list.GetCount(), int(std::size(SAMPLE_IDLING_POSES)));
  for (int i = 0; i < list.GetCount(); ++i)
  {
    EXPECT_EQ(list.GetAt(i).m_Clip->m_Name, SAMPLE_IDLING_POSES[i].m_Clip);
    EXPECT_FLOAT_EQ(list.GetAt(i).m_Weight, SAMPLE_IDLING_POSES[i].m_Weight);
  }
}

TEST_F(POSE_LIST_TEST, CollectedNamesIgnoreCase)
{
  // Two names are new here. "stand" repeats "Stand", both spellings of walk match the name already
  // present, and " ," yields no name. "Unknown" is collected although no such clip file exists,
  // since nothing is opened to check it.
  AddText(m_Source, "Idle.list", "Stand,1\r\nstand,2\r\nWALK,1\r\nWalk\r\n ,\r\nUnknown,1\r\n");
  // The array owns its strings and frees them even when an ASSERT leaves the test early. The
  // sources array only borrows its pointers.
  struct NAMES : POINTER_ARRAY<char>
  {
    ~NAMES() { FreeAll(); }
  } names;
  POINTER_ARRAY<FILEREADER> sources;
  MESH_COPY_STREAM other("other");
  names.Append(strdup("walk"));
  sources.Append(&other);
  CollectPoseListFiles(names, sources, "Idle.list", &m_Source);
  ASSERT_EQ(names.GetCount(), 3);
  // The two arrays run in parallel: the source at an index tells where the name at that index came
  // from, so they must grow together.
  ASSERT_EQ(sources.GetCount(), 3);
  EXPECT_STREQ(names.GetAt(1), "Stand");
  EXPECT_STREQ(names.GetAt(2), "Unknown");
  EXPECT_EQ(sources.GetAt(0), &other);
  EXPECT_EQ(sources.GetAt(1), &m_Source);
  EXPECT_EQ(sources.GetAt(2), &m_Source);
  // An absent file adds nothing, and nothing is loaded into the cache.
  CollectPoseListFiles(names, sources, "Absent.list", &m_Source);
  EXPECT_EQ(names.GetCount(), 3);
  EXPECT_EQ(GetAnimCache().GetEntryCount(), 0);
}

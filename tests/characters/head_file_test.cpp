/*
 * Checks how character head text turns into a CHARACTER_HEAD, which holds an object name, a blink
 * clip name and one clip name per viseme slot. Tests that go through LoadCharacterHead also cover
 * finding the file in a source and the verdict on whether the head is complete. Those that call
 * ReadCharacterHeadText look at single lines only, and pass one head through several reads to see
 * what a later text changes. The application's dataset is global state, so the test that sets it
 * also clears it.
 */
#include "characters/head_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "scene/mesh_copy_stream.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"

namespace
{
// Every viseme line of a complete file, ended by `eol`.
std::string AllVisemes(const char* eol = "\n")
{
  // Each slot gets a name with its own number, so a name stored in the wrong slot shows up in a
  // comparison.
  std::string text;
  for (int i = 0; i < VISEME_COUNT; ++i)
    text += "Viseme " + std::to_string(i) + " = Mouth" + std::to_string(i) + eol;
  return text;
}

// Stores the text under the name MakeHeadFileName gives but loads it by the name as passed, so a
// load succeeds only if the loader applies the same rule: "face.txt" is stored as "face.head" and
// must be found there.
bool LoadText(CHARACTER_HEAD& head, const std::string& text, const char* fileName = "face.head")
{
  MESH_COPY_STREAM source("characters");
  source.AddFile(MakeHeadFileName(fileName).c_str(), text.data(), text.size());
  return LoadCharacterHead(head, fileName, &source);
}
} // namespace

TEST(HeadFileTest, SampleGuideHeadReadsBack)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleAnimation(folder.Path().string().c_str()));
  const std::filesystem::path characters = folder.Path() / SAMPLE_CHARACTERS_FOLDER;
  FILEREADER_FOLDER source(characters.string().c_str());
  // The "Head" value as the body-part name, and as an object file name.
  for (const char* name : {SAMPLE_PARTS_NAME, SAMPLE_SKELETON_FILE, SAMPLE_GUIDE_HEAD_FILE})
  {
    SCOPED_TRACE(name);
    // A fresh head for each name, so that names left from an earlier pass cannot satisfy the
    // checks.
    CHARACTER_HEAD head;
    ASSERT_TRUE(LoadCharacterHead(head, name, &source));
    EXPECT_EQ(head.m_HeadObject, SAMPLE_GUIDE_HEAD_OBJECT);
    EXPECT_EQ(head.m_Blink, SAMPLE_BLINK_CLIP_NAME);
    for (int i = 0; i < VISEME_COUNT; ++i)
      EXPECT_EQ(head.m_Visemes[i], SAMPLE_VISEME_CLIP_NAMES[i]) << i;
  }
  // Without a source given, through the application's dataset.
  CHARACTER_HEAD unset;
  // With no dataset set, the call without a source must fail; the later success can then only come
  // from the dataset set below.
  SetApplicationDataset(nullptr);
  EXPECT_FALSE(LoadCharacterHead(unset, SAMPLE_PARTS_NAME));
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().string().c_str()));
  SetApplicationDataset(&dataset);
  CHARACTER_HEAD fromDataset;
  EXPECT_TRUE(LoadCharacterHead(fromDataset, SAMPLE_PARTS_NAME));
  // The dataset is a local object, so the global pointer must be cleared before it is destroyed.
  // The load above uses EXPECT, not ASSERT, so a failure there still reaches this line.
  SetApplicationDataset(nullptr);
  EXPECT_EQ(fromDataset.m_Visemes[21], SAMPLE_VISEME_CLIP_NAMES[21]);

  // The names are those of files the sample wrote.
  EXPECT_TRUE(std::filesystem::exists(characters / (std::string(SAMPLE_GUIDE_HEAD_OBJECT) + ".obj")));
  // The head names its clips without an extension, so ".anim" is added here to find the files.
  const std::filesystem::path anims = folder.Path() / SAMPLE_ANIMS_FOLDER;
  EXPECT_TRUE(std::filesystem::exists(anims / (std::string(SAMPLE_BLINK_CLIP_NAME) + ".anim")));
  for (const char* clip : SAMPLE_VISEME_CLIP_NAMES)
    EXPECT_TRUE(std::filesystem::exists(anims / (std::string(clip) + ".anim"))) << clip;
}

TEST(HeadFileTest, FileNameRule)
{
  // Only a dot after the last slash or backslash starts an extension: the one in "Parts.v2/guide"
  // belongs to the folder and stays.
  const struct
  {
    const char* m_Given;
    const char* m_Read;
  } cases[] = {
      {"guide", "guide.head"},
      {"guide.obj", "guide.head"},
      {"guide.head", "guide.head"},
      {"guide.head.old", "guide.head.old"}, // holds ".head": unchanged
      {"guide.HEAD", "guide.head"},         // the test is case-sensitive
      {"Parts.v2/guide", "Parts.v2/guide.head"},
      {"Parts.v2\\guide.txt", "Parts.v2\\guide.head"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeHeadFileName(c.m_Given), c.m_Read) << c.m_Given;
  EXPECT_EQ(MakeHeadFileName(nullptr), "");

  CHARACTER_HEAD head;
  EXPECT_TRUE(LoadText(head, AllVisemes(), "face.txt"));
  // The text is complete, so it is the empty name that makes this fail.
  EXPECT_FALSE(LoadText(head, AllVisemes(), ""));
  CHARACTER_HEAD none;
  EXPECT_FALSE(LoadCharacterHead(none, "face", nullptr));
  MESH_COPY_STREAM empty("characters");
  EXPECT_FALSE(LoadCharacterHead(none, "face", &empty));
}

TEST(HeadFileTest, LineEndsAndOrder)
{
  for (const char* eol : {"\n", "\r", "\r\n"})
  {
    // PrintToString escapes the line end, so a failure message shows which one was in use.
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    // Reversed order, comments and blank lines between.
    std::string text = std::string("; the guide") + eol + eol + "Object = Face" + eol;
    // Counting down from 21 shows that the number on the line picks the slot, not the line's
    // position.
    for (int i = VISEME_COUNT - 1; i >= 0; --i)
      text += "Viseme " + std::to_string(i) + " = Mouth" + std::to_string(i) + eol + "# comment" + eol + eol;
    // The last line has no line end and must still be read.
    text += std::string("Blink = Wink");
    CHARACTER_HEAD head;
    ASSERT_TRUE(LoadText(head, text));
    EXPECT_EQ(head.m_HeadObject, "Face");
    EXPECT_EQ(head.m_Blink, "Wink");
    EXPECT_EQ(head.m_Visemes[0], "Mouth0");
    EXPECT_EQ(head.m_Visemes[21], "Mouth21");
  }
}

TEST(HeadFileTest, LaterObjectAndBlinkWinAndNamelessLinesClear)
{
  CHARACTER_HEAD head;
  ReadCharacterHeadText(head, "Object = First\nBlink = Blink1\nObject = Second\nBlink = Blink2\n");
  EXPECT_EQ(head.m_HeadObject, "Second");
  EXPECT_EQ(head.m_Blink, "Blink2");
  ReadCharacterHeadText(head, "Object =\nBlink\n");
  EXPECT_EQ(head.m_HeadObject, "");
  EXPECT_EQ(head.m_Blink, "");
  // Words are compared with regard to case; other lines change nothing.
  ReadCharacterHeadText(head, "object = a\nBLINK = b\nviseme 1 = c\n Object = d\n");
  // " Object = d" has the right case but starts with a blank, so a word counts only at the very
  // start of its line.
  EXPECT_EQ(head.m_HeadObject, "");
  EXPECT_EQ(head.m_Blink, "");
  EXPECT_EQ(head.m_Visemes[1], "");
  // Extra blanks are allowed, and a name ends at a blank.
  ReadCharacterHeadText(head, "Object\t=   Head Mesh\nViseme   4=Four\n");
  // A tab counts as a blank, and the equals sign needs no blanks round it.
  EXPECT_EQ(head.m_HeadObject, "Head");
  EXPECT_EQ(head.m_Visemes[4], "Four");
}

TEST(HeadFileTest, VisemeNumbersOutsideTheRangeAreIgnored)
{
  CHARACTER_HEAD head;
  // Slots run from 0 to 21, so 22 is one past the end. 99999999999 does not fit 32 bits and must
  // not wrap into a valid slot, and "3x" must not pass as 3. The line for 21 is in range but has
  // no name, so its slot stays empty.
  ReadCharacterHeadText(head, "Viseme 22 = A\nViseme -1 = B\nViseme = C\nViseme x = D\nViseme 99999999999 = E\n"
                              "Viseme 3x = F\nViseme 21 =\n");
  for (const std::string& viseme : head.m_Visemes)
    EXPECT_EQ(viseme, "");

  // A file of only such lines fails.
  CHARACTER_HEAD bad;
  std::string text;
  // Numbers 22 to 43: as many lines as a complete file, so success has to depend on the slots
  // filled, not on lines counted.
  for (int i = 0; i < VISEME_COUNT; ++i)
    text += "Viseme " + std::to_string(i + VISEME_COUNT) + " = Mouth\n";
  EXPECT_FALSE(LoadText(bad, text));
}

TEST(HeadFileTest, MissingVisemeFailsButKeepsTheNamesRead)
{
  std::string text = "Object = Face\nBlink = Wink\n";
  for (int i = 0; i < VISEME_COUNT; ++i)
    if (i != 7)
      text += "Viseme " + std::to_string(i) + " = Mouth" + std::to_string(i) + "\n";
  CHARACTER_HEAD head;
  // False reports the gap at slot 7, yet the head has been written to: a caller must not take a
  // failed load to mean an unchanged head.
  EXPECT_FALSE(LoadText(head, text));
  EXPECT_EQ(head.m_HeadObject, "Face");
  EXPECT_EQ(head.m_Blink, "Wink");
  EXPECT_EQ(head.m_Visemes[6], "Mouth6");
  EXPECT_EQ(head.m_Visemes[7], "");
  EXPECT_EQ(head.m_Visemes[8], "Mouth8");
}

TEST(HeadFileTest, NamesPastTheLimitAreRefusedWhole)
{
  // The limit is inclusive: a name of exactly this length is kept, one character more is refused.
  // The two names use different letters, so a cut name could not pass for the old one.
  const std::string longest(HEAD_FILE_NAME_LIMIT, 'n');
  const std::string tooLong(HEAD_FILE_NAME_LIMIT + 1, 't');
  CHARACTER_HEAD head;
  ReadCharacterHeadText(head, ("Object = " + longest + "\nBlink = " + longest + "\nViseme 2 = " + longest).c_str());
  EXPECT_EQ(head.m_HeadObject, longest);
  EXPECT_EQ(head.m_Blink, longest);
  EXPECT_EQ(head.m_Visemes[2], longest);
  // Never cut into a shorter (wrong) name: the line is ignored.
  ReadCharacterHeadText(head, ("Object = " + tooLong + "\nBlink = " + tooLong + "\nViseme 2 = " + tooLong + "\n" +
                               "Viseme 3 = " + tooLong)
                                  .c_str());
  // The head still holds the names of the first read, since a refused line neither replaces nor
  // clears them; slot 3 never had one and stays empty.
  EXPECT_EQ(head.m_HeadObject, longest);
  EXPECT_EQ(head.m_Blink, longest);
  EXPECT_EQ(head.m_Visemes[2], longest);
  EXPECT_EQ(head.m_Visemes[3], "");
}

TEST(HeadFileTest, VisemeWeights)
{
  // Compared exactly, which works because both sides are floats; 0.1 has no exact binary form, so
  // a weight held as a double would differ.
  const float expected[VISEME_COUNT] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.1f,
                                        1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < VISEME_COUNT; ++i)
    EXPECT_EQ(VISEME_WEIGHTS[i], expected[i]) << i;
}

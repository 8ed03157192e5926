// Choice lists of object-naming properties, the small text and file helpers,
// and the packaging helpers that write ZIP entries the archive source reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/zip_source.h"
#include "characters/player.h"
#include "game/choice_lists.h"
#include "game/game_packaging.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{
// Copies the choice texts out in list order, so that a single vector comparison checks content,
// order and count at once.
std::vector<std::string> Choices(const PROPERTY& property)
{
  std::vector<std::string> choices;
  for (int i = 0; i < property.GetChoiceCount(); ++i)
    choices.emplace_back(property.GetChoice(i)->GetText());
  return choices;
}

// Holds a game with one prop, one pickup and one character. The fillers receive a property and at
// most an object or a list, so the game they search is the one handed to SetChoicesGame, a setting
// that outlasts a single fixture.
class ChoiceListTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Game = MakeGame();
    ASSERT_TRUE(m_Game);
    m_Crate = AddToGame<TEST_ENTITY>(*m_Game, "Crate", int(KIND_PROP));
    m_Coin = AddToGame<TEST_ENTITY>(*m_Game, "Coin", int(KIND_PICKUP));
    m_Bob = AddToGame<TEST_ENTITY>(*m_Game, "Bob", int(KIND_CHARACTER));
    SetChoicesGame(m_Game.get());
    // A leftover choice from an earlier fill. The exact lists expected below lack it, so a filler
    // has to empty the property before adding its own.
    m_Property.AddChoice(TYPED_VALUE("stale"));
  }
  // Runs before the members are destroyed, so the shared game pointer is cleared while m_Game
  // still exists. Otherwise a later test could reach a game that is gone.
  void TearDown() override { SetChoicesGame(nullptr); }

  OWNED<GAME> m_Game;
  // Borrowed pointers: the fixture never frees them, and they are good for use only while m_Game
  // lives.
  GAME_OBJECT* m_Crate = nullptr;
  GAME_OBJECT* m_Coin = nullptr;
  GAME_OBJECT* m_Bob = nullptr;
  PROPERTY m_Property{"Target", TYPED_VALUE(PLEASE_CHOOSE)};
};

TEST_F(ChoiceListTest, FillersListTheGamesObjectsAfterTheFirstChoice)
{
  // The game's player comes first, always: also when it is the one left out.
  FillEntityChoices(&m_Property, m_Crate);
  EXPECT_EQ(Choices(m_Property), (std::vector<std::string>{PLEASE_CHOOSE, "Player", "Bob", "Coin"}));
  ASSERT_NE(m_Game->GetPlayer(), nullptr);
  FillEntityChoices(&m_Property, m_Game->GetPlayer());
  // The objects were added as Crate, Coin, Bob, yet the list runs Bob, Crate, Coin. That is
  // neither the order of adding nor the alphabet: the character comes before the prop and the prop
  // before the pickup.
  EXPECT_EQ(Choices(m_Property), (std::vector<std::string>{PLEASE_CHOOSE, "Player", "Bob", "Crate", "Coin"}));
  FillDestinationChoices(&m_Property, m_Bob);
  std::vector<std::string> destinations = Choices(m_Property);
  // Stops here on a short list, because the next line indexes the second entry. The counts after
  // it show that the object passed in is left out and that the player is listed once.
  ASSERT_GE(destinations.size(), 2u);
  EXPECT_EQ(destinations[1], "Anywhere");
  EXPECT_EQ(std::count(destinations.begin(), destinations.end(), "Bob"), 0);
  EXPECT_EQ(std::count(destinations.begin(), destinations.end(), "Player"), 1);
  FillAllObjectChoices(&m_Property);
  const std::vector<std::string> all = Choices(m_Property);
  EXPECT_NE(std::find(all.begin(), all.end(), "Crate"), all.end());
  // Filling from a given list adds that list's objects after the first choice and nothing else, so
  // the player is absent here.
  FillObjectListChoices(&m_Property, *m_Game->GetKindList(KIND_PICKUP));
  EXPECT_EQ(Choices(m_Property), (std::vector<std::string>{PLEASE_CHOOSE, "Coin"}));

  // With no game set, the prompt alone remains. The last call has no expectation: it passes by
  // returning from a null property.
  SetChoicesGame(nullptr);
  FillEntityChoices(&m_Property, nullptr);
  EXPECT_EQ(Choices(m_Property), std::vector<std::string>{PLEASE_CHOOSE});
  FillEntityChoices(nullptr, nullptr);
}

TEST_F(ChoiceListTest, NamesTypedForAnObject)
{
  // An object may keep its own name, but not take one another object has. That comparison ignores
  // case, so "COIN" collides with "Coin".
  EXPECT_TRUE(IsAcceptableObjectName(m_Game.get(), m_Crate, "Box"));
  EXPECT_TRUE(IsAcceptableObjectName(m_Game.get(), m_Crate, "Crate"));
  EXPECT_FALSE(IsAcceptableObjectName(m_Game.get(), m_Crate, "COIN"));
  // Some of these texts are themselves entries of the choice lists, such as "Anywhere" and the
  // prompt. An object of that name could not be told apart from them.
  for (const char* reserved : {"", "N/A", "Anywhere", "...", PLEASE_CHOOSE})
    EXPECT_FALSE(IsAcceptableObjectName(m_Game.get(), m_Crate, reserved)) << reserved;
}

TEST(GameHelpers, MediaTypesAndFilePatterns)
{
  EXPECT_EQ(GetMediaTypeIndex("popup"), 1);
  EXPECT_EQ(GetMediaTypeIndex("Speech"), 2);
  // An unmatched name and a null pointer give the same index, so callers get a number in both
  // cases and need no null check first.
  EXPECT_EQ(GetMediaTypeIndex("Film"), 6);
  EXPECT_EQ(GetMediaTypeIndex(nullptr), 6);

  EXPECT_TRUE(MatchFilePattern("walk.ANIM", "*.anim"));
  // The star is narrower than in a shell: "*.anim" refuses a name with the ending doubled, and
  // "*.*" does not match even "a.anim".
  EXPECT_FALSE(MatchFilePattern("walk.anim.anim", "*.anim"));
  EXPECT_TRUE(MatchFilePattern("Head_Bob.head", "head_*"));
  EXPECT_TRUE(MatchFilePattern("exact.txt", "EXACT.TXT"));
  EXPECT_FALSE(MatchFilePattern("a.anim", "*.*"));

  TEMP_FOLDER folder;
  folder.WriteFile("walk.anim", "");
  folder.WriteFile("run.anim.anim", "");
  folder.WriteFile("notes.txt", "");
  FILEREADER_FOLDER source(folder.Path().c_str());
  PROPERTY property("Animation", TYPED_VALUE(""));
  property.AddChoice(TYPED_VALUE("kept"));
  // The 5 is how many characters are cut from the end: "walk.anim" has 9, which leaves "walk".
  // Unlike the fillers above, this call appends, so "kept" stays in front.
  AddMatchingFileChoices(&source, &property, "*.anim", 5);
  EXPECT_EQ(Choices(property), (std::vector<std::string>{"kept", "walk"}));
  EXPECT_TRUE(FileExistsInSource(&source, "NOTES.TXT"));
  EXPECT_FALSE(FileExistsInSource(&source, "..\\notes.txt.missing"));

  // The joined text is a heap block the caller must release with free, also when the folder is
  // null and the name is merely copied. A null name gives null, with nothing to release.
  char* joined = JoinFolderAndName("data", "a.jpg");
  EXPECT_STREQ(joined, "data\\a.jpg");
  std::free(joined);
  joined = JoinFolderAndName(nullptr, "a.jpg");
  EXPECT_STREQ(joined, "a.jpg");
  std::free(joined);
  EXPECT_EQ(JoinFolderAndName("data", nullptr), nullptr);
}

TEST(GameHelpers, SplitNextLineCountsBreaks)
{
  // The split writes a terminator over the break, so the text must be a writable array and not a
  // literal. The first line is then read from the original pointer.
  char crlf[] = "a\r\nsecond";
  EXPECT_STREQ(SplitNextLine(crlf), "second");
  EXPECT_STREQ(crlf, "a");
  // A line feed following another break character is swallowed with it, so the blank line between
  // "a" and "second" disappears. A carriage return after a line feed is not, and it stays at the
  // head of the next line.
  char lflf[] = "a\n\nsecond";
  EXPECT_STREQ(SplitNextLine(lflf), "second");
  char lfcr[] = "a\n\rsecond";
  EXPECT_STREQ(SplitNextLine(lfcr), "\rsecond");
  // Null means no further line follows, which lets a loop end on it. Empty and null text give the
  // same answer.
  char last[] = "only";
  EXPECT_EQ(SplitNextLine(last), nullptr);
  char empty[] = "";
  EXPECT_EQ(SplitNextLine(empty), nullptr);
  EXPECT_EQ(SplitNextLine(nullptr), nullptr);
}

TEST(GamePackaging, ArchiveEntriesReadBackThroughTheArchiveSource)
{
  TEMP_FOLDER folder;
  const std::string text(3000, 'v');
  {
    // The inner scope ends the writer's life before the reader opens the same archive.
    FILEWRITER_DISK writer(folder.Path().c_str());
    ASSERT_TRUE(writer.OpenFile("game.zip", FILE_MODE_BINARY, 0));
    EXPECT_TRUE(AddFileToArchive(&writer, text.data(), text.size(), "sub\\Test.varnel", ARCHIVE_COMPRESS));
    EXPECT_TRUE(WriteArchiveEntry(&writer, "skip.txt", "hello", 5, true));
    writer.Close();
  }
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource((folder.Path() / "game.zip").c_str()));
  // The entry was stored as "sub\Test.varnel" but is found without its folder and in another case.
  ASSERT_TRUE(zip.OpenFile("test.varnel", FILE_MODE_BINARY, 0));
  EXPECT_EQ(std::string(zip.GetData(), size_t(zip.GetSize())), text);
  ASSERT_TRUE(zip.OpenFile("skip.txt", FILE_MODE_BINARY, 0));
  EXPECT_EQ(std::string(zip.GetData(), size_t(zip.GetSize())), "hello");

  // Without compression the data becomes a file of the writer's folder.
  folder.WriteFile("source/photo.jpg", "PIXELS");
  FILEREADER_FOLDER source((folder.Path() / "source").c_str());
  FILEWRITER_DISK out((folder.Path()).c_str());
  // No file was opened on this writer beforehand, unlike the archive above: the call creates
  // "copy.jpg" itself. A missing source file is reported by false.
  EXPECT_TRUE(AddFileFromSource(&out, &source, "photo.jpg", "copy.jpg", 0));
  EXPECT_EQ(folder.ReadFile("copy.jpg"), "PIXELS");
  EXPECT_FALSE(AddFileFromSource(&out, &source, "absent.jpg", "x.jpg", 0));
  // Without a device pictures cannot be converted: they travel as they are.
  EXPECT_TRUE(AddImageToArchive(&out, &source, "photo.jpg", "as_is.jpg", 0));
  EXPECT_EQ(folder.ReadFile("as_is.jpg"), "PIXELS");
  EXPECT_FALSE(AddImageToArchive(&out, &source, "absent.jpg", "x.jpg", 0));
}

// A game may carry a file of no bytes: it is packaged like any other, in
// both methods, and the archive reads it back empty and goes on past it.
TEST(GamePackaging, EmptyCarriedFilesArePackagedAndReadBack)
{
  TEMP_FOLDER folder;
  folder.WriteFile("game/Test.varnel", "<OBJECT: GAME ></OBJECT>");
  folder.WriteFile("game/empty.txt", "");
  folder.WriteFile("game/after.txt", "after");
  FILEREADER_FOLDER source((folder.Path() / "game").c_str());
  {
    FILEWRITER_DISK writer(folder.Path().c_str());
    ASSERT_TRUE(writer.OpenFile("game.playvarnel", FILE_MODE_BINARY, 0));
    EXPECT_TRUE(AddFileFromSource(&writer, &source, "Test.varnel", "Test.varnel", ARCHIVE_COMPRESS));
    EXPECT_TRUE(AddFileFromSource(&writer, &source, "empty.txt", "empty.txt", ARCHIVE_COMPRESS));
    EXPECT_TRUE(WriteArchiveEntry(&writer, "empty69.txt", "", 0, true));
    // Null data is accepted when the length is zero.
    EXPECT_TRUE(WriteArchiveEntry(&writer, "nothing.txt", nullptr, 0, false));
    EXPECT_TRUE(AddFileFromSource(&writer, &source, "after.txt", "after.txt", ARCHIVE_COMPRESS));
    writer.Close();
  }
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource((folder.Path() / "game.playvarnel").c_str()));
  for (const char* name : {"empty.txt", "empty69.txt", "nothing.txt"})
  {
    SCOPED_TRACE(name);
    // Existence is checked apart from the size, so that an empty entry is not confused with an
    // absent one.
    ASSERT_TRUE(zip.FileExists(name));
    ASSERT_TRUE(zip.OpenFile(name, FILE_MODE_BINARY, 0));
    EXPECT_EQ(zip.GetSize(), 0);
    zip.Close();
  }
  ASSERT_TRUE(zip.OpenFile("after.txt", FILE_MODE_BINARY, 0));
  EXPECT_EQ(std::string(zip.GetData(), size_t(zip.GetSize())), "after");
}

TEST(GamePackaging, NamedTemporaryFiles)
{
  TEMP_FOLDER folder;
  // The counter is shared between calls, so it must be reset before a fixed number such as 00000
  // can be expected.
  ResetNamedTemporaryCounter();
  // The colon, stars and exclamation mark are dropped and the spaces kept, giving "My Game the
  // best". That is 16 characters and the name is cut at 15, hence "bes".
  char* first = MakeNamedTemporaryFilename("My Game: the *best*!", folder.Path().c_str(), "jpg");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first), folder.Path().string() + "\\My Game the bes_00000.jpg");
  // A name some file has is passed over.
  folder.WriteFile("VarnelGame_00000.png", "");
  ResetNamedTemporaryCounter();
  // A null title falls back to "VarnelGame". Number 00000 is taken by the file just written, so
  // the result is 00001.
  char* second = MakeNamedTemporaryFilename(nullptr, folder.Path().c_str(), "png");
  EXPECT_STREQ(GetFileName(second), "VarnelGame_00001.png");
  std::free(first);
  std::free(second);
}
} // namespace

// User data: type texts, the game's lookups, names from game files confined to
// their folders, files deleted only when the player made them, and the bytes
// of a file carried in the game file and extracted again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_frame.h"
#include "core/file_system_utils.h"
#include "core/object_memory_writer.h"
#include "core/path_utils.h"
#include "core/object_reader.h"
#include "game/dataset.h"
#include "game/user_data.h"
#include "platform/files/files.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{
// Each test gets a private temporary folder, a private data folder with three small media files
// and a tile, a dataset loaded from that folder, and a game. The dataset is installed through a
// global setter and the embedding switch is static, so TearDown must put both back or one test
// would change the next.
class UserDataTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The player's temporary folder is this test's own.
    const char* old = std::getenv("TMPDIR");
    // The text is copied before setenv runs, because the pointer from getenv may stop being valid
    // once the variable changes. The separate flag tells an unset variable from an empty one, so
    // TearDown can restore either state exactly.
    m_OldTemp = old ? old : "";
    m_HadTemp = old != nullptr;
    setenv("TMPDIR", m_Temp.Path().c_str(), 1);
    // This must follow the setenv call: the null argument names no folder, and later tests expect
    // extracted files to appear in the folder TMPDIR now points to.
    ASSERT_TRUE(m_Frame.SetTempFolder(nullptr));
    m_Data.WriteFile("Images/photo.jpg", "JPEG-BYTES");
    m_Data.WriteFile("Images/X.JPG", "UPPER");
    m_Data.WriteFile("Audio/tune.mp3", "MP3");
    m_Data.WriteFile("Tiles/room.tile", "Name=Room\nSize X=6\nSize Y=6\nFilename=r\nBlanking Plate Filename=p\n");
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().c_str()));
    SetApplicationDataset(&m_Dataset);
    m_Game = MakeGame();
    ASSERT_TRUE(m_Game);
  }

  void TearDown() override
  {
    // The game goes first, while the dataset is still installed, since destroying it also destroys
    // its user data. A test that has already reset the game is fine, as resetting an empty pointer
    // does nothing.
    m_Game.reset();
    SetApplicationDataset(nullptr);
    USER_DATA::SetEmbedFilesOnSave(false);
    if (m_HadTemp)
      setenv("TMPDIR", m_OldTemp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  int UserDataCount() { return m_Game->GetKindList(KIND_USER_DATA)->GetCount(); }

  // The body of the object's block as the game would write it.
  static std::string SaveBody(USER_DATA& data)
  {
    // Save writes only the contents, so the helper supplies the surrounding block and then
    // extracts what lies inside it. The result can be handed straight to LoadBody.
    OBJECT_MEMORY_WRITER writer;
    EXPECT_TRUE(writer.BeginObject("USER_DATA"));
    EXPECT_TRUE(data.Save(writer));
    EXPECT_TRUE(writer.EndObject());
    return ExtractObject(writer.GetText().c_str(), "USER_DATA");
  }

  // The object is returned even when loading fails, so callers must look at m_Loaded before using
  // it. Callers declare the game before the result, which makes the object go before the game it
  // was created for.
  OWNED<USER_DATA> LoadBody(GAME& game, const std::string& body)
  {
    OWNED<USER_DATA> data(static_cast<USER_DATA*>(CreateUserData(&game)));
    m_Loaded = data->Load(body.c_str());
    return data;
  }

  // Members are destroyed in reverse order, so the folders declared first outlive the dataset and
  // the game that use their files.
  TEMP_FOLDER m_Temp;
  TEMP_FOLDER m_Data;
  std::string m_OldTemp;
  bool m_HadTemp = false;
  APP_FRAME m_Frame;
  BOX_RECORDER m_Boxes;
  DATASET m_Dataset;
  OWNED<GAME> m_Game;
  bool m_Loaded = false;
};

TEST(UserDataTypes, TypeTextsAreParsedWithBounds)
{
  struct CASE
  {
    const char* m_Text;
    int m_Type;
  };
  // A text needs a known type word and a non-empty extension after a second slash. Case does not
  // matter, so "media/IMAGE/JPG" is an image, while "media/image" lacks the second slash and gives
  // -1, as do empty and null texts.
  const CASE cases[] = {
      {"media/image/jpg", USER_DATA_IMAGE},
      {"media/audio/mp3", USER_DATA_AUDIO},
      {"media/tsf/tsf", USER_DATA_TSF},
      {"media/video/avi", USER_DATA_VIDEO},
      {"media/skin/dat", USER_DATA_SKIN},
      {"media/world/wld", USER_DATA_WORLD},
      {"media/IMAGE/JPG", USER_DATA_IMAGE},
      {"media/image/", -1},
      {"media/image", -1},
      {"media/sound/wav", -1},
      {"media//jpg", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(USER_DATA::ParseTypeText(c.m_Text), c.m_Type) << (c.m_Text ? c.m_Text : "null");
  // A run far longer than any word is refused, not copied.
  const std::string longWord = "media/" + std::string(5000, 'a') + "/jpg";
  EXPECT_EQ(USER_DATA::ParseTypeText(longWord.c_str()), -1);
  const std::string longExtension = "media/image/" + std::string(5000, 'j');
  // Only the type word decides the result, so 5000 letters of extension are still an image.
  EXPECT_EQ(USER_DATA::ParseTypeText(longExtension.c_str()), USER_DATA_IMAGE);

  EXPECT_EQ(USER_DATA::MakeTypeText(USER_DATA_IMAGE, "X.JPG"), "media/image/jpg");
  // The extension is taken after the last dot of the file name and lowered: the dot in the folder
  // "a.b" is passed over and "WLD" becomes "wld".
  EXPECT_EQ(USER_DATA::MakeTypeText(USER_DATA_WORLD, "C:\\temp\\a.b\\world.WLD"), "media/world/wld");
  EXPECT_EQ(USER_DATA::MakeTypeText(6, "a.jpg"), "");

  EXPECT_TRUE(USER_DATA::IsSafeGameFileName("photo.jpg"));
  // Two dots inside a name are harmless; what is refused below is ".." as a whole path component,
  // a leading slash of either kind, or a drive letter.
  EXPECT_TRUE(USER_DATA::IsSafeGameFileName("pictures\\photo..jpg"));
  for (const char* unsafe : {"..\\secret.jpg", "a/../../b.jpg", "\\etc\\passwd", "/etc/passwd", "C:\\x.jpg", ".."})
    EXPECT_FALSE(USER_DATA::IsSafeGameFileName(unsafe)) << unsafe;
}

TEST_F(UserDataTest, LookupsMakeOneObjectPerNameAndType)
{
  const char* local = GetUserDataFile(m_Game.get(), "photo.jpg", USER_DATA_IMAGE, 1);
  ASSERT_STREQ(local, "photo.jpg");
  // This compares addresses, not text: the second lookup must hand back the name held by the
  // existing object.
  EXPECT_EQ(GetUserDataFile(m_Game.get(), "photo.jpg", USER_DATA_IMAGE, 1), local);
  EXPECT_EQ(UserDataCount(), 1);
  auto* data = static_cast<USER_DATA*>(m_Game->GetKindList(KIND_USER_DATA)->GetAt(0));
  EXPECT_STREQ(data->GetName(), "User Data");
  EXPECT_EQ(data->GetType(), USER_DATA_IMAGE);
  EXPECT_STREQ(data->GetProperties().Find("UserDataType")->GetValue().GetText(), "media/image/jpg");

  // An upper-case extension is as usable as a lower-case one; letters and
  // digits keep only their letters in the type.
  EXPECT_STREQ(GetUserDataFile(m_Game.get(), "X.JPG", USER_DATA_IMAGE, 1), "X.JPG");
  EXPECT_STREQ(GetUserDataFile(m_Game.get(), "tune.mp3", USER_DATA_AUDIO, 1), "tune.mp3");
  // A name differing in case is another object (the file is found either way).
  EXPECT_STREQ(GetUserDataFile(m_Game.get(), "PHOTO.jpg", USER_DATA_IMAGE, 1), "PHOTO.jpg");
  // The four are photo.jpg, X.JPG, tune.mp3 and PHOTO.jpg; the repeated lookup of photo.jpg added
  // none.
  EXPECT_EQ(UserDataCount(), 4);
  // The result is a position in the game's list, 0 for the first object made, or -1 when name and
  // type do not both match.
  EXPECT_EQ(FindUserData(m_Game.get(), "photo.jpg", USER_DATA_IMAGE), 0);
  EXPECT_EQ(FindUserData(m_Game.get(), "photo.jpg", USER_DATA_AUDIO), -1);
  EXPECT_EQ(GetUserDataFileIfPresent(m_Game.get(), "tune.mp3", USER_DATA_IMAGE), nullptr);
  EXPECT_TRUE(IsUserDataFileName(m_Game.get(), "X.JPG"));
  EXPECT_FALSE(IsUserDataFileName(m_Game.get(), "x.jpg"));

  // Files that are nowhere, and names without an extension, make nothing.
  EXPECT_EQ(GetUserDataFile(m_Game.get(), "absent.jpg", USER_DATA_IMAGE, 1), nullptr);
  m_Data.WriteFile("Images/noext", "x");
  EXPECT_EQ(GetUserDataFile(m_Game.get(), "noext", USER_DATA_IMAGE, 1), nullptr);
  EXPECT_EQ(UserDataCount(), 4);

  char sentinel[32];
  ASSERT_TRUE(GetSafeUserDataSentinelFilename(m_Game.get(), sentinel, sizeof sentinel, "jpg"));
  EXPECT_STREQ(sentinel, "ud000000.jpg");
  m_Data.WriteFile("Images/ud000000.jpg", "x");
  // The file is written first because a lookup makes nothing for a missing file. With that object
  // in the game, the next free name moves from number 0 to number 1.
  ASSERT_TRUE(GetUserDataFile(m_Game.get(), sentinel, USER_DATA_IMAGE, 1));
  ASSERT_TRUE(GetSafeUserDataSentinelFilename(m_Game.get(), sentinel, sizeof sentinel, "jpg"));
  EXPECT_STREQ(sentinel, "ud000001.jpg");
}

TEST_F(UserDataTest, IncludeInSaveAndTheSpokenAudioSetting)
{
  OWNED<USER_DATA> image(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
  ASSERT_TRUE(image->InitialiseForFile("photo.jpg", USER_DATA_IMAGE));
  image->SetIncludeInSave(0);
  EXPECT_FALSE(image->IsSavedWithGame());
  m_Game->SetSaveTtsAudioFiles(true);
  // The game-wide setting wins over the object's own flag, and does so for an image too, not just
  // for audio.
  EXPECT_TRUE(image->IsSavedWithGame());
  EXPECT_FALSE(image->InitialiseForFile("photo.jpg", 6));
}

TEST_F(UserDataTest, NamesFromAGameFileStayInsideTheirFolders)
{
  std::string body;
  {
    OWNED<USER_DATA> made(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
    ASSERT_TRUE(made->InitialiseForFile("photo.jpg", USER_DATA_IMAGE));
    // Setting the property directly puts in a name with folders that InitialiseForFile was not
    // given.
    made->GetProperties().Set("LocalFileName", TYPED_VALUE("..\\..\\Images\\photo.jpg"));
    body = SaveBody(*made);
  }
  // The save keeps the name as it stands, so the cut down to "photo.jpg" checked below is the work
  // of Load.
  ASSERT_NE(body.find("..\\..\\Images\\photo.jpg"), std::string::npos);
  OWNED<GAME> other = MakeGame();
  OWNED<USER_DATA> loaded = LoadBody(*other, body);
  ASSERT_TRUE(m_Loaded);
  EXPECT_STREQ(loaded->GetLocalFileName(), "photo.jpg");

  // A type text that does not parse fails the load.
  std::string broken = body;
  // Both texts are 15 characters long, so only the type word changes and the rest of the body
  // stays intact.
  broken.replace(broken.find("media/image/jpg"), 15, "media/bogus/jpg");
  OWNED<GAME> third = MakeGame();
  OWNED<USER_DATA> refused = LoadBody(*third, broken);
  EXPECT_FALSE(m_Loaded);
}

TEST_F(UserDataTest, DeletesOnlyFilesThePlayerMadeInItsTemporaryFolder)
{
  // A game can name any file as its original: such a file is never adopted.
  const std::filesystem::path precious = m_Data.WriteFile("Images/precious.jpg", "KEEP");
  {
    OWNED<USER_DATA> data(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
    ASSERT_TRUE(data->InitialiseForFile("precious.jpg", USER_DATA_IMAGE));
    data->GetProperties().Set("OriginalFileName", TYPED_VALUE(precious.string()));
    EXPECT_FALSE(data->AdoptOriginalFile());
    // This file does lie in the temporary folder but lacks the player's name prefix, so the folder
    // alone is not enough for adoption.
    const std::filesystem::path unprefixed = m_Temp.WriteFile("world.wld", "W");
    data->GetProperties().Set("OriginalFileName", TYPED_VALUE(unprefixed.string()));
    EXPECT_FALSE(data->AdoptOriginalFile());
  }
  // The checks stand outside the block so that the object's destructor has already run.
  EXPECT_TRUE(std::filesystem::exists(precious));
  EXPECT_TRUE(std::filesystem::exists(m_Temp.Path() / "world.wld"));

  // The world build's temporary file goes with its user data.
  const std::filesystem::path world = m_Temp.WriteFile("halv_varnel_player_00abcd.wld", "WORLD");
  const char* local = GetUserDataFile(m_Game.get(), world.c_str(), USER_DATA_WORLD, 0);
  ASSERT_NE(local, nullptr);
  auto* data = static_cast<USER_DATA*>(m_Game->GetKindList(KIND_USER_DATA)->GetAt(0));
  EXPECT_TRUE(data->AdoptOriginalFile());
  // A second adoption is refused because the object already owns the file.
  EXPECT_FALSE(data->AdoptOriginalFile());
  EXPECT_FALSE(data->IsSavedWithGame());
  // Destroying the game destroys its user data and with it the adopted file; the pointers data and
  // local must not be used after this.
  m_Game.reset();
  EXPECT_FALSE(std::filesystem::exists(world));
}

TEST_F(UserDataTest, EmbeddedBytesTravelInTheGameFileAndAreExtractedSafely)
{
  USER_DATA::SetEmbedFilesOnSave(true);
  std::string body;
  {
    OWNED<USER_DATA> data(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
    ASSERT_TRUE(data->InitialiseForFile("photo.jpg", USER_DATA_IMAGE));
    // Initialising does not read the file; its bytes are picked up when the object is saved.
    EXPECT_TRUE(data->GetEmbeddedData().empty());
    body = SaveBody(*data);
  }
  ASSERT_NE(body.find("<ATTR: DATA >"), std::string::npos);
  // The size is that of the fixture's "JPEG-BYTES", 10 characters.
  ASSERT_NE(body.find("<ATTR: ExpandedSize >10</ATTR>"), std::string::npos);

  // Elsewhere the file is not in the data folders: the bytes are written to a
  // new file of the player's temporary folder, which goes with the object.
  std::filesystem::remove(m_Data.Path() / "Images" / "photo.jpg");
  OWNED<GAME> other = MakeGame();
  OWNED<USER_DATA> loaded = LoadBody(*other, body);
  ASSERT_TRUE(m_Loaded);
  // Once written out to a file, the bytes are no longer held in memory.
  EXPECT_TRUE(loaded->GetEmbeddedData().empty());
  ASSERT_NE(loaded->GetOwnedFile(), nullptr);
  // The name is copied because it is still needed after the object is destroyed.
  const std::string local = loaded->GetLocalFileName();
  EXPECT_EQ(local.rfind("halv_varnel_player_", 0), 0u) << local;
  EXPECT_EQ(local.substr(local.size() - 4), ".jpg");
  EXPECT_EQ(m_Temp.ReadFile(local), "JPEG-BYTES");
  loaded.reset();
  EXPECT_FALSE(std::filesystem::exists(m_Temp.Path() / local));

  // Without embedding, the save is the plain object and no bytes.
  USER_DATA::SetEmbedFilesOnSave(false);
  OWNED<USER_DATA> plain(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
  ASSERT_TRUE(plain->InitialiseForFile("X.JPG", USER_DATA_IMAGE));
  // The search relies on SaveBody having removed the surrounding USER_DATA tags, which would
  // themselves match "DATA".
  EXPECT_EQ(SaveBody(*plain).find("DATA"), std::string::npos);
  // Embedding a file that is nowhere fails the save.
  USER_DATA::SetEmbedFilesOnSave(true);
  std::filesystem::remove(m_Data.Path() / "Images" / "X.JPG");
  OBJECT_MEMORY_WRITER writer;
  EXPECT_FALSE(plain->Save(writer));
}

TEST_F(UserDataTest, EmbeddedBytesNeverGoThroughALinkPlantedAtTheirName)
{
  USER_DATA::SetEmbedFilesOnSave(true);
  std::string body;
  {
    OWNED<USER_DATA> data(static_cast<USER_DATA*>(CreateUserData(m_Game.get())));
    ASSERT_TRUE(data->InitialiseForFile("photo.jpg", USER_DATA_IMAGE));
    body = SaveBody(*data);
  }
  std::filesystem::remove(m_Data.Path() / "Images" / "photo.jpg");
  const std::filesystem::path victim = m_Data.WriteFile("victim.jpg", "untouched");
  // The name the extraction would take first is made a link to another file.
  SeedTemporaryNames(11);
  char planted[1024];
  ASSERT_TRUE(GetSafeTemporaryFilename(planted, sizeof planted, TEMP_FILE_PREFIX, "jpg", nullptr, nullptr));
  // Creating a link fails if the name is taken, so whatever stands there is removed first.
  std::filesystem::remove(ToHostPath(planted));
  std::filesystem::create_symlink(victim, ToHostPath(planted));
  // Seeding again with the same number repeats the sequence, so the extraction's first choice is
  // the name that is now a link.
  SeedTemporaryNames(11);

  OWNED<GAME> other = MakeGame();
  OWNED<USER_DATA> loaded = LoadBody(*other, body);
  ASSERT_TRUE(m_Loaded);
  const std::string local = loaded->GetLocalFileName();
  // The extraction must pass over the occupied name and take another, leaving the link's target
  // with its old contents.
  EXPECT_NE(local, GetFileName(planted));
  EXPECT_EQ(m_Temp.ReadFile(local), "JPEG-BYTES");
  EXPECT_FALSE(std::filesystem::is_symlink(m_Temp.Path() / local));
  EXPECT_EQ(m_Data.ReadFile("victim.jpg"), "untouched");
}
} // namespace

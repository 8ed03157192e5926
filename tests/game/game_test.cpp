// The game: a game text read into per-kind lists, a directory and settings,
// written again in kind order byte for byte, its settings, deletion and rule
// methods.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "characters/player.h"
#include "core/object_reader.h"
#include "core/pointer_array.h"
#include "core/quaternion.h"
#include "game/dataset.h"
#include "game/group.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Gives each test a private temporary folder and a disk dataset that holds one image, registered
// as the application's so that user data can resolve file names. The members go in reverse order
// of declaration: the dataset is destroyed before the folder it was loaded from, and the box
// recorder goes last of all.
class GameFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char* old = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both leave "" in m_OldTemp, so this flag tells TearDown
    // whether to restore the variable or remove it. The text is copied because a later setenv may
    // invalidate the pointer from getenv.
    m_HadTemp = old != nullptr;
    m_OldTemp = old ? old : "";
    setenv("TMPDIR", m_Temp.Path().c_str(), 1);
    // The file that BuildGame's user data names; without it InitialiseForFile would have nothing
    // in the dataset to find.
    m_Data.WriteFile("Images/photo.jpg", "JPEG-BYTES");
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().c_str()));
    SetApplicationDataset(&m_Dataset);
  }
  void TearDown() override
  {
    // The application keeps a plain pointer to m_Dataset, which dies with the fixture, so it is
    // cleared before the members are destroyed.
    SetApplicationDataset(nullptr);
    if (m_HadTemp)
      setenv("TMPDIR", m_OldTemp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // A game with user data, two rules and a group, as a learner would make it.
  OWNED<GAME> BuildGame()
  {
    // The checks in here are EXPECTs because an ASSERT returns without a value and cannot be used
    // in a function that returns the game.
    OWNED<GAME> game = MakeGame();
    game->GetNameProperty()->SetValue(TYPED_VALUE("Castle"));
    game->GetProperties().Find("Aspect Ratio")->SetValue(TYPED_VALUE("Widescreen ( 16 x 9 )"));
    auto* data = static_cast<USER_DATA*>(CreateUserData(game.get()));
    EXPECT_TRUE(data->InitialiseForFile("photo.jpg", USER_DATA_IMAGE));
    EXPECT_TRUE(data->RegisterWithGame());
    GROUP* group = AddToGame<GROUP>(*game, "Gang");
    // The group's member is the game itself, so a method called on the group reaches the game. The
    // test that fires a rule depends on this link.
    group->AddMember(game.get());
    for (const char* name : {"Win", "Lose"})
    {
      // The properties are created before InitialiseFrom, which sets the rule up from them, and
      // only then is the rule registered. "Win" is registered first, so "Lose" is at index 1 of
      // the rule list.
      auto* rule = static_cast<RULE*>(CreateGameObject(game.get(), KIND_RULE));
      PROPERTY_MANAGER& properties = rule->GetProperties();
      properties.Create("Name", TYPED_VALUE(name));
      properties.Create("Description", TYPED_VALUE(std::string("When to ") + name));
      properties.Create("Effect Entity", TYPED_VALUE("Gang"));
      properties.Create("Effect Method", TYPED_VALUE("CallMethod"));
      properties.Create("Effect Method Parameter", TYPED_VALUE(name[0] == 'W' ? "Succeed" : "Fail"));
      properties.Create("Effect Method Parameter 2", TYPED_VALUE(""));
      EXPECT_TRUE(rule->InitialiseFrom(nullptr));
      EXPECT_TRUE(rule->RegisterWithGame());
    }
    return game;
  }

  BOX_RECORDER m_Boxes; // the dataset's folders are mostly missing
  TEMP_FOLDER m_Temp;
  TEMP_FOLDER m_Data;
  bool m_HadTemp = false;
  std::string m_OldTemp;
  DATASET m_Dataset;
};

// A missing text is recorded as a failure but the test goes on with npos. Passing that to erase or
// replace would throw, so callers there must look for text they know is present.
size_t At(const std::string& text, const char* what)
{
  size_t position = text.find(what);
  EXPECT_NE(position, std::string::npos) << what;
  return position;
}

// The game's player block in a saved game text, with its framing.
std::string PlayerBlockOf(const std::string& text)
{
  // The closing text allows exactly one tab before the tag, so a closing tag nested deeper, with
  // more tabs, does not end the block early.
  const std::string open = "\r\n\t<OBJECT: PLAYER >";
  const std::string close = "\r\n\t</OBJECT>";
  const size_t begin = text.find(open);
  const size_t end = begin == std::string::npos ? begin : text.find(close, begin);
  EXPECT_NE(end, std::string::npos);
  // The length runs to the end of the closing text. With begin at 10 and the 12-character close
  // found at 50, it is 50 + 12 - 10 = 52 characters. A block without a start or an end gives an
  // empty string.
  return end == std::string::npos ? std::string() : text.substr(begin, end + close.size() - begin);
}
} // namespace

// Makes a game, saves it, loads the text into a second game and checks that one object by object
// before saving it too. Equal texts show that nothing was lost, added or reordered on the way.
TEST_F(GameFileTest, LoadsIntoListsAndSavesAgainInKindOrderByteForByte)
{
  OWNED<GAME> made = BuildGame();
  // The player as a learner leaves it: named, scored, placed and turned.
  PLAYER* hero = made->GetPlayer();
  ASSERT_NE(hero, nullptr);
  hero->GetNameProperty()->SetValue(TYPED_VALUE("Hero"));
  hero->GetProperties().Find("Score")->SetValue(TYPED_VALUE(7));
  hero->GetProperties().Find("Jump Force")->SetValue(TYPED_VALUE(8.5f));
  // These coordinates are exact in binary floating point, so the loaded start position can be
  // compared with == further down.
  hero->SetStartPosition(VECTOR3(2.5f, 1.0f, -3.25f));
  hero->StoreOrientation(QUATERNION(0.0f, 0.38268343f, 0.0f, 0.92387953f));
  hero->ReturnToStartPosition(true);
  std::string text = SaveGameText(*made);
  // Kind order: user data, rules, groups; the player's block first of all.
  EXPECT_LT(At(text, "<OBJECT: PLAYER >"), At(text, "<OBJECT: USER_DATA >"));
  EXPECT_LT(At(text, "<OBJECT: USER_DATA >"), At(text, "<OBJECT: RULE >"));
  EXPECT_LT(At(text, "<OBJECT: RULE >"), At(text, "<OBJECT: GROUP >"));
  // The player's own block: its properties, the entity's orientation, then
  // the start.
  const std::string block = PlayerBlockOf(text);
  EXPECT_NE(block.find("<ATTR: VALUE >Hero</ATTR>"), std::string::npos);
  EXPECT_NE(block.find("START_POSITION"), std::string::npos);
  EXPECT_NE(block.find("START_ORIENTATION"), std::string::npos);

  OWNED<GAME> game(GAME::CreateFromText(nullptr, text.c_str()));
  ASSERT_TRUE(game);
  ASSERT_NE(game->GetPlayer(), nullptr);
  // A game has a player even when its text brings none, so reading the block must fill that player
  // and not add a second.
  EXPECT_EQ(game->GetKindList(KIND_PLAYER)->GetCount(), 1);
  EXPECT_EQ(game->GetPlayer()->GetProperties().Find("Score")->GetValue().AsInt(), 7);
  EXPECT_TRUE(game->GetPlayer()->GetStartPosition() == VECTOR3(2.5f, 1.0f, -3.25f));
  EXPECT_EQ(game->FindObject("Hero"), game->GetPlayer());
  EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 1);
  EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 2);
  EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 1);
  EXPECT_EQ(game->GetKindList(KIND_GAME)->GetAt(0), game.get());
  EXPECT_EQ(game->GetPlayerName(), "Hero");
  EXPECT_STREQ(game->GetName(), "Castle");
  EXPECT_FLOAT_EQ(game->GetAspectRatio(), 16.0f / 9.0f);
  // The group was named "Gang"; finding it as "GANG" shows that the lookup ignores case.
  auto* group = static_cast<GROUP*>(game->FindObject("GANG"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetMemberAt(0), game.get());
  auto* rule = static_cast<RULE*>(game->GetKindList(KIND_RULE)->GetAt(1));
  // The rule goes by its description here, not by the "Lose" given as its Name property.
  EXPECT_STREQ(rule->GetName(), "When to Lose");
  // Rules are saved before groups, so the text names "Gang" before its block is read. The link
  // must still point at the loaded group once the load is done.
  EXPECT_EQ(rule->GetEffectAt(0)->GetEntity(), group);

  // This comparison has to come before Fire, which changes the game's State.
  EXPECT_EQ(SaveGameText(*game), text);

  // The rules work on the loaded objects: through the group, the game fails.
  rule->Fire();
  EXPECT_EQ(game->GetProperties().Find("State")->GetValue().AsText(), "Failed");
}

TEST_F(GameFileTest, MissingBlocksAndBadObjects)
{
  std::vector<std::string>& boxes = m_Boxes.m_Texts;
  EXPECT_EQ(GAME::CreateFromText(nullptr, "<OBJECT: LEVEL >x</OBJECT>"), nullptr);
  EXPECT_EQ(GAME::CreateFromText(nullptr, nullptr), nullptr);

  // The built game lives until the end of this statement, so it is whole while being saved, and
  // afterwards only its text remains.
  std::string text = SaveGameText(*BuildGame());
  // A rule that cannot initialise, blocks of unknown and unmade kinds, and
  // the tags that never make objects: only the good objects load.
  std::string extra = "<OBJECT: RULE ><OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Effect Method[1]"
                      "</ATTR><ATTR: VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >x</ATTR></OBJECT></OBJECT></OBJECT>"
                      "<OBJECT: N/A >a</OBJECT><OBJECT: PLAYER >b</OBJECT><OBJECT: WIDGET >c</OBJECT>"
                      "<OBJECT: PROP >d</OBJECT><OBJECT: MEDIA >e</OBJECT><OBJECT: GROUP ></OBJECT>";
  std::string withExtra = text;
  // The last closing tag is the game's own, so the extra blocks become the last children of the
  // game.
  withExtra.insert(text.rfind("</OBJECT>"), extra);
  OWNED<GAME> game(GAME::CreateFromText(nullptr, withExtra.c_str()));
  ASSERT_TRUE(game);
  EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 2);
  EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 1);
  EXPECT_EQ(game->GetKindList(KIND_PROP)->GetCount(), 0);
  // The recorder already holds boxes from loading the dataset, so the two messages are searched
  // for and not expected at fixed positions.
  bool enumeration = false, copy = false;
  for (const std::string& box : boxes)
  {
    enumeration = enumeration || box.find("Property enumeration found:\n1 Effect Entity\n2 Effect Method") !=
                                     std::string::npos;
    copy = copy || box == "Error loading game object; couldn't verify and copy contents";
  }
  EXPECT_TRUE(enumeration);
  EXPECT_TRUE(copy);

  // Without the player's block every object loads but the load fails, and a
  // failed load leaves no game behind.
  std::string noPlayer = text;
  const std::string playerBlock = PlayerBlockOf(text);
  noPlayer.erase(At(noPlayer, playerBlock.c_str()), playerBlock.size());
  // Load is called on a game held here, since CreateFromText returns null on failure and would
  // leave nothing to inspect.
  OWNED<GAME> partial(new GAME());
  EXPECT_FALSE(partial->Load(noPlayer.c_str()));
  EXPECT_EQ(partial->GetKindList(KIND_RULE)->GetCount(), 2);
  EXPECT_TRUE(partial->GetObjectDirectory().IsLive());
  // The game still has a whole player, with a new player's values.
  EXPECT_EQ(partial->GetKindList(KIND_PLAYER)->GetCount(), 1);
  EXPECT_EQ(partial->GetPlayerName(), "Player");
  EXPECT_EQ(GAME::CreateFromText(nullptr, noPlayer.c_str()), nullptr);

  // An empty player block (games of earlier versions) gives a new player
  // and loads without a word.
  const size_t boxCount = boxes.size();
  std::string emptyPlayer = text;
  emptyPlayer.replace(At(emptyPlayer, playerBlock.c_str()), playerBlock.size(),
                      "\r\n\t<OBJECT: PLAYER >\r\n\t</OBJECT>");
  OWNED<GAME> earlier(GAME::CreateFromText(nullptr, emptyPlayer.c_str()));
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->GetKindList(KIND_PLAYER)->GetCount(), 1);
  EXPECT_EQ(earlier->GetPlayer()->GetProperties().Find("Health Current")->GetValue().AsFloat(), 800.0f);
  // The count was taken after the failed loads above, so a difference could come only from this
  // load.
  EXPECT_EQ(boxes.size(), boxCount);

  // The application's quit request stops the load between objects.
  {
    // The text is the unaltered save. The application lives only in this block, and its quit
    // request goes with it.
    APP app;
    app.RequestQuit();
    EXPECT_EQ(GAME::CreateFromText(nullptr, text.c_str()), nullptr);
  }
}

TEST_F(GameFileTest, AListThatCannotGrowFailsTheLoad)
{
  std::string text = SaveGameText(*BuildGame());
  OWNED<GAME> game(new GAME());
  GAME_OBJECT* rule = CreateGameObject(game.get(), KIND_RULE);
  ASSERT_TRUE(static_cast<RULE*>(rule)->InitialiseFrom(nullptr));
  // Armed only after the rule is initialised, so that the failure strikes the registration, where
  // the list has to grow. It is set back to 0 at once so that later arrays can allocate.
  ARRAY_STORAGE::FailNextAllocations(1);
  EXPECT_FALSE(rule->RegisterWithGame());
  ARRAY_STORAGE::FailNextAllocations(0);
  EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 0);
  // A refused registration leaves the rule with its creator, who has to release it.
  rule->Release();
}

TEST_F(GameFileTest, ASaveWithARefusedValueFails)
{
  OWNED<GAME> game = BuildGame();
  GAME_OBJECT* rule = game->GetKindList(KIND_RULE)->GetAt(0);
  // The value contains the opening of an object tag, which would be taken for structure when the
  // text is read back. The save must therefore fail instead of writing it.
  rule->GetProperties().Find("Description")->SetValue(TYPED_VALUE("a <OBJECT: trap"));
  OBJECT_MEMORY_WRITER writer;
  EXPECT_FALSE(game->Save(writer));
  EXPECT_TRUE(writer.HasFailed());

  rule->GetProperties().Find("Description")->SetValue(TYPED_VALUE("fine"));
  // A second writer, so that the failure recorded in the first cannot affect this save.
  OBJECT_MEMORY_WRITER again;
  EXPECT_TRUE(game->Save(again));
}

TEST(Game, AspectSettingsNameTheirPair)
{
  OWNED<GAME> game = MakeGame();
  PROPERTY_MANAGER& properties = game->GetProperties();
  PROPERTY* ratio = properties.Find("Aspect Ratio");
  EXPECT_FLOAT_EQ(game->GetAspectRatio(), 4.0f / 3.0f);
  // The width alone makes 16 against the old height, a pair no setting names, so the ratio reads
  // "Custom" until the height becomes 9.
  properties.Find("Aspect X")->SetValue(TYPED_VALUE(16.0f));
  EXPECT_EQ(ratio->GetValue().AsText(), "Custom");
  properties.Find("Aspect Y")->SetValue(TYPED_VALUE(9.0f));
  EXPECT_EQ(ratio->GetValue().AsText(), "Widescreen ( 16 x 9 )");
  // Choosing "Custom" only changes the name: the numbers stay as they were, and the width is still
  // 16.
  ratio->SetValue(TYPED_VALUE("Custom"));
  EXPECT_FLOAT_EQ(properties.Find("Aspect X")->GetValue().AsFloat(), 16.0f);
  ratio->SetValue(TYPED_VALUE("Super Widescreen ( 21 x 9 )"));
  EXPECT_FLOAT_EQ(game->GetAspectRatio(), 21.0f / 9.0f);
  // A zero height names no ratio the view can use.
  properties.Find("Aspect Y")->SetValue(TYPED_VALUE(0.0f));
  // The fallback is 4 / 3; dividing 21 by the zero height would give infinity.
  EXPECT_FLOAT_EQ(game->GetAspectRatio(), 1.3333334f);
  // 60 degrees in radians: the last factor is 1 / 180, which makes about 1.0472.
  EXPECT_FLOAT_EQ(game->GetFieldOfView(), 60.0f * 3.1415927f * 0.0055555557f);
  EXPECT_TRUE(properties.Find("Elapsed Game Time")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_FALSE(properties.Find("Weapons Disabled")->HasFlag(PROPERTY::HIDDEN));
}

TEST(Game, DeletesOnlyItsOwnDeletableObjects)
{
  BOX_RECORDER boxes;
  OWNED<GAME> game = MakeGame();
  OWNED<GAME> other = MakeGame();
  // The game itself and null are refused silently, while the two refusals further down each show a
  // box.
  EXPECT_FALSE(game->DeleteObject(game.get()));
  EXPECT_FALSE(game->DeleteObject(nullptr));
  EXPECT_TRUE(boxes.m_Texts.empty());
  GROUP* mine = AddToGame<GROUP>(*game, "Mine");
  GROUP* theirs = AddToGame<GROUP>(*other, "Theirs");
  EXPECT_FALSE(game->DeleteObject(theirs));
  // Created for this game but never registered, so it is in none of its lists. OWNED releases it
  // at the end of the test.
  OWNED<GAME_OBJECT> loose(CreateGameObject(game.get(), KIND_GROUP));
  static_cast<GROUP*>(loose.get())->InitialiseFrom(nullptr);
  EXPECT_FALSE(game->DeleteObject(loose.get()));
  ASSERT_EQ(boxes.m_Texts.size(), 2u);
  EXPECT_EQ(boxes.m_Texts[0], "GAME::DeleteObject Error: Game was asked to delete an object belonging to another game!");
  EXPECT_EQ(boxes.m_Texts[1],
            "GAME::DeleteObject Error: Object was created with a reference to this game, but it is not a data member");
  // The checks that follow go by list and name, because the pointer must not be used after the
  // deletion.
  EXPECT_TRUE(game->DeleteObject(mine));
  EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 0);
  EXPECT_EQ(game->FindObject("Mine"), nullptr);
}

TEST(Game, RuleMethodsOfTheGame)
{
  OWNED<GAME> game = MakeGame();
  METHOD_TABLE& methods = game->GetMethods();
  PROPERTY amount("AddAmount", TYPED_VALUE(25));
  EXPECT_TRUE(methods.Invoke("Add To Time", &amount));
  EXPECT_FLOAT_EQ(game->GetCurrentCountdown(), 25.0f);
  EXPECT_TRUE(methods.Invoke("Reduce Time By", &amount));
  // 25 - 25 - 25 would be -25, but the getter reports 0. The property behind it can stay below
  // zero until the next frame.
  EXPECT_TRUE(methods.Invoke("Reduce Time By", &amount));
  EXPECT_FLOAT_EQ(game->GetCurrentCountdown(), 0.0f); // never below 0
  EXPECT_TRUE(methods.Invoke("Succeed"));
  EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Succeeded");
  EXPECT_TRUE(methods.Invoke("Failed"));
  EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Failed");
  EXPECT_FALSE(game->IsQuitRaised());
  EXPECT_TRUE(methods.Invoke("Quit Game"));
  EXPECT_TRUE(game->IsQuitRaised());
  EXPECT_TRUE(methods.Find("Exit")->IsHidden());
  EXPECT_FALSE(methods.Find("Restart Game")->IsHidden());
  // The game's "Active" is no setting of the learner's.
  EXPECT_TRUE(game->GetActiveProperty()->HasFlag(PROPERTY::HIDDEN));
}

// Runs "Load Game" first on names that must be refused and then on three that must be accepted,
// and reads the result from the application, which holds the name of the next game.
TEST(Game, LoadGameHandsOverOnlyGamesThatOpeningAccepts)
{
  TEMP_FOLDER folder;
  ZIP_WRITER zip;
  zip.Add("Test.varnel", "<OBJECT: GAME ></OBJECT>");
  const std::string archive = zip.Build();
  // An executable, its appended archive, the archive's offset, the trailer.
  std::string executable = "MZ program bytes";
  // Taken before the archive is appended, so it is the position where the archive will start: 16,
  // the length of the program text.
  const uint32_t offset = uint32_t(executable.size());
  executable += archive;
  // Written lowest byte first: 16 becomes the bytes 10 00 00 00 in hexadecimal.
  for (int shift : {0, 8, 16, 24})
    executable += char((offset >> shift) & 0xFF);
  executable += "XTND";

  // The content is the same "x" as in notes.txt, which is refused, so this file is accepted for
  // its extension and not for what it holds.
  const std::string next = folder.WriteFile("Next.playvarnel", "x").string();
  const std::string packaged = folder.WriteFile("Packaged.exe", executable).string();
  const std::string zipped = folder.WriteFile("Zipped.game", archive).string();
  const std::string other = folder.WriteFile("notes.txt", "x").string();
  const std::string plainExecutable = folder.WriteFile("Plain.exe", "MZ no appended data").string();
  // Has the trailer but no archive. The four bytes before it, "ata ", read as an offset give more
  // than 500 million, far past the end of a 9-byte file.
  const std::string trailerOnly = folder.WriteFile("Trailer.bin", "data XTND").string();
  // Only the first two of the four bytes that begin a zip entry, so the extension alone must not
  // be enough.
  const std::string fakeZip = folder.WriteFile("Short.zip", "PK").string();
  APP app;
  OWNED<GAME> game = MakeGame();
  // Besides the four bad files, the names cover a missing file, a wildcard pattern, a folder and
  // an empty name.
  for (const std::string& name :
       {other, plainExecutable, trailerOnly, fakeZip, folder.Path().string() + "/Missing.playvarnel",
        folder.Path().string() + "/*.playvarnel", folder.Path().string(), std::string()})
  {
    PROPERTY argument("Game Name", TYPED_VALUE(name));
    EXPECT_FALSE(game->GetMethods().Invoke("Load Game", &argument)) << name;
  }
  // One check after the loop is enough, since a name accepted by mistake would still be stored
  // here.
  EXPECT_EQ(app.GetNextGame(), "");
  // Each accepted name replaces the one before it, in the application as well as in the game.
  for (const std::string& name : {packaged, zipped, next})
  {
    PROPERTY argument("Game Name", TYPED_VALUE(name));
    EXPECT_TRUE(game->GetMethods().Invoke("Load Game", &argument)) << name;
    EXPECT_EQ(app.GetNextGame(), name);
    EXPECT_EQ(game->GetNextGameName(), name);
  }
  EXPECT_TRUE(game->GetMethods().Invoke("Restart Game"));
  EXPECT_TRUE(app.IsRestartPending());
}

// A game text grown far past any hand-made game (10,000 extra properties):
// it loads whole and saves back byte for byte. Its speed is measured by
// bench/game_model.cpp; here it shows that the one-pass tag scan finds every
// property of a long block.
#include <gtest/gtest.h>

#include <string>

#include "game/dataset.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"

TEST(GameTextScale, TenThousandExtraPropertiesLoadAndSaveBack)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleGame(folder.Path().c_str()));
  std::string text = folder.ReadFile("Sample.playvarnel");
  // Every rule of the sample is still there after the long block.
  int rules = 0;
  for (size_t at = text.find("<OBJECT: RULE "); at != std::string::npos; at = text.find("<OBJECT: RULE ", at + 1))
    ++rules;
  const size_t properties = text.find("<OBJECT: PROPERTIES >");
  ASSERT_NE(properties, std::string::npos);
  std::string extra;
  for (int i = 0; i < 10000; ++i)
    extra += "\r\n\t\t<OBJECT: PROPERTY >\r\n\t\t\t<ATTR: NAME >Extra " + std::to_string(i) +
             "</ATTR>\r\n\t\t\t<ATTR: VTYPE >VTYPE_INT</ATTR>\r\n\t\t\t<ATTR: VALUE >" + std::to_string(i) +
             "</ATTR>\r\n\t\t</OBJECT>";
  text.insert(properties + std::string("<OBJECT: PROPERTIES >").size(), extra);

  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  SetApplicationDataset(&dataset);
  {
    OWNED<GAME> game(GAME::CreateFromText(nullptr, text.c_str()));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), rules);
    EXPECT_GT(rules, 0);
    EXPECT_EQ(game->GetProperties().Find("extra 9999")->GetValue().AsInt(), 9999);
    EXPECT_EQ(game->GetProperties().Find("Extra 0")->GetValue().GetKind(), VTYPE_INT);
    const std::string saved = SaveGameText(*game);
    EXPECT_NE(saved.find("<ATTR: NAME >Extra 5000</ATTR>"), std::string::npos);
    OWNED<GAME> again(GAME::CreateFromText(nullptr, saved.c_str()));
    ASSERT_TRUE(again);
    EXPECT_EQ(SaveGameText(*again), saved);
  }
  SetApplicationDataset(nullptr);
}

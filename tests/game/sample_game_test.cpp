// The bundled sample game: written with the system's writers, it loads again
// and its rules run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/dataset.h"
#include "game/rule.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"

TEST(SampleGame, WritesALoadableGameWhoseRulesRun)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleGame(folder.Path().c_str()));
  std::string text = folder.ReadFile("Sample.playvarnel");
  ASSERT_FALSE(text.empty());

  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  SetApplicationDataset(&dataset);
  {
    OWNED<GAME> game(GAME::CreateFromText(nullptr, text.c_str()));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 1);
    EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 2);
    EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 1);
    EXPECT_EQ(SaveGameText(*game), text);

    POINTER_ARRAY<GAME_OBJECT>& rules = *game->GetKindList(KIND_RULE);
    for (int frame = 0; frame < 3; ++frame)
      for (GAME_OBJECT* rule : rules)
        rule->Update(0.1f);
    EXPECT_FLOAT_EQ(game->GetCurrentCountdown(), 60.0f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Running");
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(31.0f));
    rules.GetAt(1)->Update(0.1f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Succeeded");
  }
  SetApplicationDataset(nullptr);
}

// The bundled sample game: written with the system's writers, it loads again
// with its world and plates, saves back the same, and its rules run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/dataset.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_game.h"
#include "world/game_world.h"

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
    // The game starts at once and carries its world and the world's plates.
    GAME_WORLD world;
    OWNED<GAME> game(GAME::CreateFromText(&world, text.c_str()));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->GetKindList(KIND_USER_DATA)->GetCount(), 2);
    EXPECT_EQ(game->GetKindList(KIND_RULE)->GetCount(), 2);
    EXPECT_EQ(game->GetKindList(KIND_GROUP)->GetCount(), 1);
    EXPECT_TRUE(game->GetProperties().Find("Start immediately in player")->GetValue().AsBool());
    EXPECT_EQ(game->GetProperties().Find("WorldFile")->GetValue().AsText(), "Sample.wld");
    EXPECT_TRUE(game->GetProperties().Find("Save World")->GetValue().AsBool());
    // The world is shared by every game: it is loaded once the game is the
    // current one.
    EXPECT_TRUE(game->LoadWorld());
    EXPECT_TRUE(world.HasWorld());
    EXPECT_GT(world.GetBlankingPlateCount(), 0);
    USER_DATA::SetEmbedFilesOnSave(true);
    EXPECT_EQ(SaveGameText(*game), text);
    USER_DATA::SetEmbedFilesOnSave(false);

    POINTER_ARRAY<GAME_OBJECT>& rules = *game->GetKindList(KIND_RULE);
    for (int frame = 0; frame < 3; ++frame)
      for (GAME_OBJECT* rule : rules)
        rule->Update(0.1f);
    EXPECT_FLOAT_EQ(game->GetCurrentCountdown(), 60.0f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Running");
    game->GetProperties().Find("Elapsed Game Time")->SetValue(TYPED_VALUE(31.0f));
    rules.GetAt(1)->Update(0.1f);
    EXPECT_EQ(game->GetStateProperty()->GetValue().AsText(), "Succeeded");
    game.reset();
    world.Unload();
  }
  SetApplicationDataset(nullptr);
}

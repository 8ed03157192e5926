// The sample game's widgets as the written game carries them: the lamp with
// its two pictures (the game's user data, bytes and all) that its rule
// lights when it is clicked, and the subtitles.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/user_data.h"
#include "tests/game/loaded_sample_game.h"
#include "tools/sample_widgets.h"
#include "ui/gpi_widget.h"

TEST(SampleWidgets, TheLampLightsWhenClickedAndTheSubtitlesWait)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  GAME* game = sample.Game();
  EXPECT_EQ(game->GetKindList(KIND_GPI_WIDGET)->GetCount(), 2);
  auto* lamp = dynamic_cast<GPI_WIDGET*>(game->FindObject(SAMPLE_LAMP_WIDGET_NAME));
  auto* subtitles = dynamic_cast<GPI_WIDGET*>(game->FindObject(SAMPLE_SUBTITLE_WIDGET_NAME));
  ASSERT_TRUE(lamp && subtitles);
  EXPECT_EQ(lamp->GetPositionXY().x, SAMPLE_LAMP_X);
  EXPECT_EQ(lamp->GetSizeXY().y, SAMPLE_LAMP_SIZE);
  EXPECT_EQ(subtitles->GetProperties().Find("Subtitle Size")->GetValue().AsInt(), 14);
  // Both pictures travel with the game.
  for (const char* picture : {SAMPLE_LAMP_OFF_PICTURE, SAMPLE_LAMP_ON_PICTURE})
  {
    EXPECT_EQ(lamp->GetProperties().Find(picture == SAMPLE_LAMP_OFF_PICTURE ? "State 0" : "State 1")
                  ->GetValue()
                  .AsText(),
              picture);
    EXPECT_GE(FindUserData(game, picture, GPI_WIDGET_IMAGE_TYPE), 0) << picture;
  }
  EXPECT_NE(sample.Text().find("sample_lamp_on.tga"), std::string::npos);

  PROPERTY* state = lamp->GetProperties().Find("State");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetValue().AsText(), "State 0");
  game->SetRunning(1);
  game->UpdateRules(0.1f);
  EXPECT_EQ(state->GetValue().AsText(), "State 0");
  lamp->SetClicked();
  game->UpdateRules(0.1f);
  EXPECT_EQ(state->GetValue().AsText(), "State 1");
  game->ResetEvents();
  EXPECT_FALSE(lamp->GetProperties().Find("Clicked")->GetValue().AsBool());
  game->SetRunning(0);
}

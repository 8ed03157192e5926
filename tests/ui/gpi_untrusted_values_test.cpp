// The game page against what a game may give it: aspects far outside any
// window, and widgets of one game sharing a screen of the page, whose
// pictures must come back whole whichever widget lets go first.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "platform/graphics/image_codec.h"
#include "render/texture.h"
#include "tests/game/game_test_support.h"
#include "tests/support/game_page_asc.h"
#include "tests/ui/gpi_fixture.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_screen.h"

namespace
{
class GPI_ASPECT_TEST : public GPI_FIXTURE
{
};

TEST_F(GPI_ASPECT_TEST, AGamesExtremeAspectKeepsTheViewAndHudInsideTheWindow)
{
    ASSERT_TRUE(StartGamePage());
    struct CASE
    {
        float m_X, m_Y;
    };
    // Wide enough that the fitted width overflows a whole number, and the
    // narrowest the game may give.
    const CASE cases[] = {{1.0e7f, 1.0f}, {1.0e30f, 1.0f}, {3.0e38f, 1.0e-3f}, {1.0f, 1.0e30f}};
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_X) + " : " + std::to_string(c.m_Y));
        m_Game->GetProperties().Find("Aspect X")->SetValue(TYPED_VALUE(c.m_X));
        m_Game->GetProperties().Find("Aspect Y")->SetValue(TYPED_VALUE(c.m_Y));
        ASSERT_EQ(Pane().Layout(GPI_TEST_WIDTH, GPI_TEST_HEIGHT, false), 1);
        for (const RECT& r : {Pane().GetAspectRect(), Pane().GetHudRect()})
        {
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.left, r.right);
            EXPECT_LE(r.top, r.bottom);
            EXPECT_LE(r.right, GPI_TEST_WIDTH);
            EXPECT_LE(r.bottom, GPI_TEST_HEIGHT);
        }
        const float scale = Pane().GetHudScale();
        EXPECT_TRUE(std::isfinite(scale) && scale >= 0.0f && scale <= 0.625f) << scale;
        EXPECT_FALSE(DrawInterface().empty());
    }
    // An ordinary aspect afterwards lays out as ever.
    m_Game->GetProperties().Find("Aspect X")->SetValue(TYPED_VALUE(16.0f));
    m_Game->GetProperties().Find("Aspect Y")->SetValue(TYPED_VALUE(9.0f));
    Pane().Layout(GPI_TEST_WIDTH, GPI_TEST_HEIGHT, false);
    EXPECT_EQ(Pane().GetAspectRect().left, 0);
    EXPECT_EQ(Pane().GetAspectRect().top, 60);
    EXPECT_EQ(Pane().GetAspectRect().bottom, 420);
}

class GPI_SHARED_SCREEN_TEST : public GPI_WIDGET_FIXTURE
{
protected:
    // A widget on the panel that shows a picture of its own on the lamp.
    GPI_WIDGET* AddLampWidget(const char* name, const char* picture)
    {
        return AddWidget(name, {{"Screen", TYPED_VALUE("ID_SCREEN_WIDGET_PANEL")}, {"lamp.tga", TYPED_VALUE(picture)}});
    }
};

TEST_F(GPI_SHARED_SCREEN_TEST, TheScreensOwnPictureComesBackWhicheverWidgetLetsGoFirst)
{
    auto* lamp = dynamic_cast<SCREEN*>(FindElementById(LAMP_ID));
    ASSERT_NE(lamp, nullptr);
    TEXTURE* own = lamp->GetNormalImage();
    ASSERT_EQ(FirstTexel(own), BLUE);

    enum ENDING
    {
        FIRST_THEN_SECOND,
        SECOND_THEN_FIRST,
        GAME_RELEASED,
    };
    for (const ENDING ending : {FIRST_THEN_SECOND, SECOND_THEN_FIRST, GAME_RELEASED})
    {
        SCOPED_TRACE(int(ending));
        m_Game = MakeGame();
        ASSERT_TRUE(m_Game);
        GPI_WIDGET* red = AddLampWidget("Red", "red.tga");
        GPI_WIDGET* green = AddLampWidget("Green", "green.tga");
        ASSERT_TRUE(red && green);
        // Laid out twice, as a start and a resize do: the last bound shows.
        for (int layout = 0; layout < 2; ++layout)
        {
            red->BindScreenImages(red->GetScreen());
            green->BindScreenImages(green->GetScreen());
        }
        EXPECT_EQ(FirstTexel(lamp->GetNormalImage()), GREEN);
        switch (ending)
        {
        case FIRST_THEN_SECOND:
            red->RestoreScreenImages();
            green->RestoreScreenImages();
            break;
        case SECOND_THEN_FIRST:
            green->RestoreScreenImages();
            red->RestoreScreenImages();
            break;
        case GAME_RELEASED: break;
        }
        m_Game.reset();
        EXPECT_EQ(lamp->GetNormalImage(), own);
        EXPECT_EQ(lamp->GetImage(), own);
    }
}
} // namespace

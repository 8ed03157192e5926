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

constexpr int32_t PANEL_ID = 400;
constexpr int32_t LAMP_ID = 401;

// The first texel of a texture as ARGB; 0 when it cannot be read.
uint32_t FirstTexel(TEXTURE* texture)
{
    D3DLOCKED_RECT locked = {};
    if (!texture || !texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY) || !locked.pBits)
        return 0;
    const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
    texture->Unlock(0, 0);
    return texel | (texture->GetFormat() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
}

class GPI_SHARED_SCREEN_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    GPI_SHARED_SCREEN_TEST() : INTERFACE_2D_FIXTURE(12, 8) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        for (const auto& [name, colour] : std::vector<std::pair<const char*, uint32_t>>{
                 {"panel.tga", 0xFF808080u}, {"lamp.tga", 0xFF0000FFu}, {"red.tga", 0xFFFF0000u},
                 {"green.tga", 0xFF00FF00u}})
        {
            std::vector<uint32_t> pixels(16, colour);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::TGA, pixels.data(), 4, 4, true, bytes));
            m_Files.WriteFile(name, std::string(bytes.begin(), bytes.end()));
        }
        DATASET::GetHooks().m_InterfaceSource = [this]() -> FILEREADER* {
            return m_Interface ? &m_Interface->GetFileSources() : nullptr;
        };
        GAME_PAGE_ASC_OPTIONS options;
        options.m_Images[PANEL_ID] = "panel.tga";
        options.m_Images[LAMP_ID] = "lamp.tga";
        using game_page_asc::Screen;
        const std::string file =
            "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " +
            std::to_string(INTERFACE_TEST_HEIGHT) + "\n*NUM_SCREENS 3\n" + InterfaceScreen("START", 151, 1, "", 0) +
            InterfaceScreen("SECOND", 123, 0, "", 0) +
            GamePageScreenAsc(options, {Screen("ID_SCREEN_WIDGET_PANEL", PANEL_ID, 1, 100, 100, 164, 132,
                                               {Screen("ID_SCREEN_WIDGET_LAMP", LAMP_ID, 1, 8, 8, 24, 24)})});
        ASSERT_TRUE(Start(file)) << (m_Boxes.empty() ? "" : m_Boxes.back());
    }
    void TearDown() override
    {
        m_Game.reset();
        DATASET::GetHooks().m_InterfaceSource = nullptr;
        INTERFACE_2D_FIXTURE::TearDown();
    }

    // A widget on the panel that shows a picture of its own on the lamp.
    GPI_WIDGET* AddLampWidget(const char* name, const char* picture)
    {
        auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(m_Game.get(), KIND_GPI_WIDGET));
        if (!widget)
            return nullptr;
        widget->GetProperties().Create("Name", TYPED_VALUE(name));
        widget->GetProperties().Create("Screen", TYPED_VALUE("ID_SCREEN_WIDGET_PANEL"));
        widget->GetProperties().Create("lamp.tga", TYPED_VALUE(picture));
        if (!widget->InitialiseFrom(nullptr) || !widget->RegisterWithGame())
        {
            widget->Release();
            return nullptr;
        }
        return widget;
    }

    OWNED<GAME> m_Game;
};

TEST_F(GPI_SHARED_SCREEN_TEST, TheScreensOwnPictureComesBackWhicheverWidgetLetsGoFirst)
{
    auto* lamp = dynamic_cast<SCREEN*>(FindElementById(LAMP_ID));
    ASSERT_NE(lamp, nullptr);
    TEXTURE* own = lamp->GetNormalImage();
    ASSERT_EQ(FirstTexel(own), 0xFF0000FFu);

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
        EXPECT_EQ(FirstTexel(lamp->GetNormalImage()), 0xFF00FF00u);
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

#pragma once
// The game page on a headless device: an INTERFACE_2D whose file holds the
// start and second screens and the full game page (GamePageScreenAsc), a
// game with its player in a GAME_WORLD that the game page draws and picks
// in, and the page laid out for the device's size. A test may load a small
// room into the world, write images into the interface's folder and read
// the back buffer.
//
//   class MY_TEST : public GPI_FIXTURE {};
//   TEST_F(MY_TEST, Something) { ASSERT_TRUE(StartGamePage()); Pane().... }
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "game/game_object_factory.h"
#include "platform/graphics/image_codec.h"
#include "render/texture.h"
#include "game/game.h"
#include "render/renderer.h"
#include "scene/scene_node.h"
#include "tests/game/game_test_support.h"
#include "tests/support/back_buffer.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/tga_writer.h"
#include "tests/ui/interface_2d_fixture.h"
#include "tests/world/world_entry_world.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "world/game_world.h"
#include "world/world.h"
#include "world/world_entry.h"

// The device the game page is tested on (a 4:3 area, HUD scale 0.625).
constexpr int GPI_TEST_WIDTH = 640;
constexpr int GPI_TEST_HEIGHT = 480;

// A whole interface file: the start screen 151, the second screen 123 and
// the game page 75 as the options make it (screens sized to the device).
inline std::string GamePageInterfaceAsc(GAME_PAGE_ASC_OPTIONS options = {}, int width = GPI_TEST_WIDTH,
                                        int height = GPI_TEST_HEIGHT)
{
    options.m_Width = width;
    options.m_Height = height;
    const std::string size = "0 0 " + std::to_string(width) + " " + std::to_string(height);
    auto plain = [&size](const char* name, int id, int active)
    {
        return std::string("*SCREEN \"") + name + "\"\n\t*ID " + std::to_string(id) + "\n\t*ACTIVE " +
               std::to_string(active) + "\n\t*COLOURKEYED 0\n\t*MANUALDRAW 0\n\t*DIMENSIONS " + size + "\n" +
               InterfaceNoImages("\t") + "\t*NUM_CONTROLS 0\n\t*NUM_SCREENS 0\n";
    };
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS " + size + "\n*NUM_SCREENS 3\n" +
           plain("ID_SCREEN_START", 151, 1) + plain("ID_SCREEN_SECOND", 123, 0) + GamePageScreenAsc(options);
}

// The game page's pictures: see MakeTestTga.
inline std::string MakeGpiTestTga(int width, int height, const std::function<uint32_t(int x, int y)>& argb)
{
    return MakeTestTga(width, height, argb);
}

class GPI_FIXTURE : public INTERFACE_2D_FIXTURE
{
protected:
    GPI_FIXTURE() : INTERFACE_2D_FIXTURE(4, 4, GPI_TEST_WIDTH, GPI_TEST_HEIGHT) {}

    void TearDown() override
    {
        GAME_WORLD::ExcludeOnlyEntry(nullptr);
        m_Interface.reset();
        if (m_World)
            m_World->SetGame(nullptr);
        m_Game.reset();
        m_World.reset();
        m_Node.reset();
        INTERFACE_2D_FIXTURE::TearDown();
    }

    // Writes a file into the interface's folder (images the page loads).
    void WriteInterfaceFile(const std::string& name, const std::string& bytes) { m_Files.WriteFile(name, bytes); }

    // The interface started on the game page's file, with a plain game (its
    // player initialised) in a game world the page draws, laid out for the
    // device. False when the interface did not start (m_Boxes says why);
    // the game and world are made either way.
    bool StartGamePage(const GAME_PAGE_ASC_OPTIONS& options = {})
    {
        MakePlainGame();
        const bool started = Start(GamePageInterfaceAsc(options));
        if (started)
        {
            Pane().SetGameWorld(m_World.get());
            Pane().Layout(GPI_TEST_WIDTH, GPI_TEST_HEIGHT, false);
        }
        return started;
    }

    // A plain game with its player, the world's game (replacing any).
    GAME* MakePlainGame()
    {
        if (!m_World)
            m_World = std::make_unique<GAME_WORLD>();
        m_World->SetGame(nullptr);
        m_Game = MakeGame();
        if (m_Game)
            m_World->SetGame(m_Game.get());
        return m_Game.get();
    }

    // A game made from game text (the world's game, replacing any); null
    // when the text does not load.
    GAME* LoadGameText(const std::string& text)
    {
        if (!m_World)
            m_World = std::make_unique<GAME_WORLD>();
        m_World->SetGame(nullptr);
        m_Game.reset(GAME::CreateFromText(m_World.get(), text.c_str()));
        if (m_Game)
            m_World->SetGame(m_Game.get());
        return m_Game.get();
    }

    // The query room (tests/world/world_entry_world.h) loaded into the game
    // world, with view 0 at `eye` looking along +z, and a solid 1 x 1 x 1
    // crate at `crate` owned by `owner` (the game when null).
    void LoadRoom(const VECTOR3& eye, const VECTOR3& crate = {-5, 0, 0}, GAME_OBJECT* owner = nullptr)
    {
        m_Files.WriteFile("room.wld", []
        {
            const std::vector<uint8_t> bytes = WriteTestWorldFile(MakeQueryTestWorld());
            return std::string(bytes.begin(), bytes.end());
        }());
        if (!m_World)
            MakePlainGame();
        FILEREADER_FOLDER reader(m_Files.Path().c_str());
        ASSERT_TRUE(m_World->LoadFromFile(reader, "room.wld", &reader));
        m_Node.reset(MakeMeshNode(MakeBoxMesh({-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}), crate));
        UpdateTreeWorldTransforms(m_Node.get(), true);
        m_Crate = m_World->GetWorld()->AddObject(m_Node.get(), 0, true);
        ASSERT_NE(m_Crate, nullptr);
        m_Crate->m_GameObject = owner ? owner : m_Game.get();
        GAME_VIEW& view = m_World->GetView(0);
        view.m_Camera.m_Position = eye;
        view.m_Camera.m_Rotation = MATRIX();
    }

    GAME_PLAYING_INTERFACE& Pane() { return m_Interface->GetGamePlayingPane(); }

    // The back buffer cleared to a colour, the whole tree drawn, and read.
    std::vector<uint32_t> DrawInterface(D3DCOLOR clear = 0xff000000)
    {
        IDirect3DDevice9* device = g_Renderer->GetDevice();
        if (!device || !g_Renderer->BeginScene(0.0f))
            return {};
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        m_Interface->Draw();
        g_Renderer->EndScene();
        return ReadBackBufferPixels(g_Renderer->GetDevice());
    }
    static uint32_t PixelAt(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels.empty() ? 0 : pixels[size_t(y) * GPI_TEST_WIDTH + size_t(x)];
    }
    // Whether a message box so far held the text.
    bool Reported(const std::string& text) const
    {
        for (const std::string& box : m_Boxes)
            if (box.find(text) != std::string::npos)
                return true;
        return false;
    }

    OWNED<GAME> m_Game;
    std::unique_ptr<GAME_WORLD> m_World;
    std::unique_ptr<SCENE_NODE> m_Node;
    WORLD_ENTRY* m_Crate = nullptr;
};

// The first texel of a texture as ARGB; 0 when it cannot be read.
inline uint32_t FirstTexel(TEXTURE* texture)
{
    D3DLOCKED_RECT locked = {};
    if (!texture || !texture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY) || !locked.pBits)
        return 0;
    const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
    texture->Unlock(0, 0);
    return texel | (texture->GetFormat() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u);
}

// Red, green and blue each within a tolerance (the device's rounding); alpha
// is not compared.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// The flat colours of the widget tests' pictures (ARGB).
inline constexpr uint32_t RED = 0xFFFF0000u;
inline constexpr uint32_t GREEN = 0xFF00FF00u;
inline constexpr uint32_t BLUE = 0xFF0000FFu;
inline constexpr uint32_t GREY = 0xFF808080u;

// A widget's settings as a game's file gives them.
using SETTINGS = std::vector<std::pair<const char*, TYPED_VALUE>>;

// The game page with a panel screen of the game's own (PANEL_ID, grey)
// holding a lamp screen (LAMP_ID, blue), and red and green pictures beside
// them, on the small test device. The game is the test's to make.
class GPI_WIDGET_FIXTURE : public INTERFACE_2D_FIXTURE
{
protected:
    static constexpr int32_t PANEL_ID = 400;
    static constexpr int32_t LAMP_ID = 401;
    GPI_WIDGET_FIXTURE() : INTERFACE_2D_FIXTURE(12, 8) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        for (const auto& [name, colour] : std::vector<std::pair<const char*, uint32_t>>{
                 {"panel.tga", GREY}, {"lamp.tga", BLUE}, {"red.tga", RED}, {"green.tga", GREEN}})
        {
            std::vector<uint32_t> pixels(16, colour);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::TGA, pixels.data(), 4, 4, true, bytes));
            m_Files.WriteFile(name, std::string(bytes.begin(), bytes.end()));
        }
        // The widgets' pictures are the game's user data of the interface's
        // kind, found through the interface's files.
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

    // A widget made as a game's load makes one; null when its
    // initialisation refuses.
    GPI_WIDGET* AddWidget(const char* name, const SETTINGS& settings)
    {
        auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(m_Game.get(), KIND_GPI_WIDGET));
        if (!widget)
            return nullptr;
        widget->GetProperties().Create("Name", TYPED_VALUE(name));
        for (const auto& [key, value] : settings)
            widget->GetProperties().Create(key, value);
        if (!widget->InitialiseFrom(nullptr) || !widget->RegisterWithGame())
        {
            widget->Release();
            return nullptr;
        }
        return widget;
    }

    OWNED<GAME> m_Game;
};

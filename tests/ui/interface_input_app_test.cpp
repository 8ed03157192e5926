// Mouse and key messages posted to the real player's window, headless, on
// the sample interface: each goes through the window procedure into the
// interface, whose frames give focus, typing, events and the object
// cursor.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/player_app.h"
#include "game/game_object.h"
#include "game/palette_entry.h"
#include "hypertext/hypertext_view.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/app/sample_interface.h"
#include "tests/support/back_buffer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_reading.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"
#include "ui/interface_input.h"
#include "ui/interface_text_box.h"
#include "tests/ui/cursor_objects.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"

namespace
{
// The player started on the sample's interface archive in folders of its own,
// with message boxes recorded.
class INPUT_APP_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetCursorDisplayCount();
        ResetInterfaceInputState();
        SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
            m_Boxes.emplace_back(text ? text : "");
            return IDOK;
        });
        std::string problem;
        ASSERT_TRUE(CopySampleInterface(m_Folder.Path() / "start" / "interface.dat", &problem)) << problem;
        if (!StartPlayerApp(m_App))
            GTEST_SKIP() << "the player did not start: " << (m_Boxes.empty() ? "" : m_Boxes.back());
        // One drawn frame places the framed start screen.
        Frame();
    }
    void TearDown() override
    {
        m_App.reset();
        DestroyGlobalRenderer();
        SetMessageBoxHook(nullptr);
        ResetCursorDisplayCount();
        ResetInterfaceInputState();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void Frame() { RunPlayerFrame(*m_App); }
    void PostMouse(UINT message, POINT at) { PostPlayerMouse(*m_App, message, at); }

    // The middle of an element in window coordinates.
    static POINT Centre(INTERFACE_ELEMENT* element)
    {
        const RECT rect = element->GetScreenRect();
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // The player's folders: made before SetUp, gone after TearDown.
    PLAYER_FOLDERS m_Folders;
    TEMP_FOLDER& m_Folder = m_Folders.Folder();
    std::vector<std::string> m_Boxes;
    std::unique_ptr<PLAYER_APP> m_App;
};
} // namespace

TEST_F(INPUT_APP_TEST, AClickFocusesTheNotesBoxWhichTakesTyping)
{
    // The sample's notes: a writable hypertext box.
    auto* box = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(21));
    ASSERT_NE(box, nullptr) << "the sample's notes box";
    auto typed = [box] { return ReadBoxPlainText(*box); };
    const POINT centre = Centre(box);
    PostMouse(WM_MOUSEMOVE, centre);
    Frame();
    PostMouse(WM_LBUTTONDOWN, centre);
    Frame();
    EXPECT_EQ(g_InterfaceRoles.m_Focused, box);
    PostMouse(WM_LBUTTONUP, centre);
    Frame();
    // Only buttons, scroll bars and plain text boxes hold the capture.
    EXPECT_EQ(g_InterfaceRoles.m_Captured, nullptr);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, box);

    for (char c : std::string("hi"))
        PostMessageA(m_App->GetWindow(), WM_CHAR, WPARAM(uint8_t(c)), 0);
    Frame();
    EXPECT_EQ(typed(), "hi");

    // A press on the banner screen, which cannot have the focus, takes it away.
    INTERFACE_ELEMENT* banner = FindElementById(155);
    ASSERT_NE(banner, nullptr);
    PostMouse(WM_MOUSEMOVE, Centre(banner));
    PostMouse(WM_LBUTTONDOWN, Centre(banner));
    PostMouse(WM_LBUTTONUP, Centre(banner));
    Frame();
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    PostMessageA(m_App->GetWindow(), WM_CHAR, WPARAM('!'), 0);
    Frame();
    EXPECT_EQ(typed(), "hi");
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(INPUT_APP_TEST, APressAndReleaseBeforeOneFrameStillClick)
{
    INTERFACE_ELEMENT* minimise = FindElementById(ID_MINIMISE_BUTTON);
    ASSERT_NE(minimise, nullptr);
    PostMouse(WM_MOUSEMOVE, Centre(minimise));
    Frame();
    ASSERT_FALSE(IsIconic(m_App->GetWindow()));
    // Both messages wait for the same frame; its click minimises the window.
    PostMouse(WM_LBUTTONDOWN, Centre(minimise));
    PostMouse(WM_LBUTTONUP, Centre(minimise));
    Frame();
    EXPECT_TRUE(IsIconic(m_App->GetWindow()));
}

TEST_F(INPUT_APP_TEST, AnObjectCursorIsDrawnAtTheMouseCappedAtFiftyPixels)
{
    INTERFACE_2D& face = m_App->GetInterface();
    MOUSE_INFO& mouse = face.GetMouseInfo();
    ASSERT_EQ(mouse.m_Shown, 1);
    TEXTURE* red = g_Renderer->CreateNamedTexture("object_cursor_test", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                  D3DPOOL_MANAGED, 0, 64, 80, 1);
    ASSERT_NE(red, nullptr);
    ASSERT_TRUE(red->FillColour(1.0f, 0.0f, 0.0f, 1.0f));
    auto entry = std::make_unique<CURSOR_ENTRY>();
    entry->SetCursorTexture(red); // the entry holds the reference
    CURSOR_OBJECT* object = new CURSOR_OBJECT(entry.get());
    mouse.SetObjectCursor(object);
    EXPECT_EQ(mouse.m_CursorWidth, OBJECT_CURSOR_MAX_SIDE);

    const POINT at = {300, 200};
    PostMouse(WM_MOUSEMOVE, at);
    Frame();
    ASSERT_EQ(mouse.m_X, at.x);
    ASSERT_EQ(mouse.m_Y, at.y);
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    face.Draw();
    g_Renderer->EndScene();
    const int width = g_Renderer->GetBackBufferWidth();
    std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(g_Renderer->GetBackBufferHeight()));
    int left = width, top = 1 << 20, right = -1, bottom = -1;
    for (int y = at.y - 20; y < at.y + 100; ++y)
        for (int x = at.x - 20; x < at.x + 80; ++x)
            if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) == 0xFF0000)
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, at.x);
    EXPECT_EQ(top, at.y);
    EXPECT_EQ(right - left + 1, OBJECT_CURSOR_MAX_SIDE);
    EXPECT_EQ(bottom - top + 1, OBJECT_CURSOR_MAX_SIDE);

    mouse.SetObjectCursor(nullptr);
    object->Release();
    entry.reset();
}

// The digital camera on the game page with a small real world on the
// headless device: pictures taken into their own 640 x 480 targets (and the
// frame's targets given back), browsing and deleting by the panel's buttons,
// notes kept with the notes panel, the picture screens' drawing, and the
// offer to save at a game's end through scripted message boxes and dialogs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs/file_dialog.h"
#include "platform/window/message_box.h"
#include "tests/support/world_file_octree.h"
#include "tests/support/world_file_writer.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/interface_element.h"
#include "ui/interface_input.h"
#include "ui/interface_text_box.h"

namespace
{
constexpr D3DCOLOR CLEAR = 0xFF203040u;
constexpr const char* SAVE_QUESTION = "Would you like to save your digital camera pictures and notes?";

struct READ_PICTURE
{
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    std::vector<uint32_t> m_Pixels;
};

// A render target's texels through its top surface.
READ_PICTURE ReadPicture(TEXTURE* picture)
{
    READ_PICTURE read;
    IDirect3DSurface9* top = nullptr;
    if (!picture || !picture->GetTexture() || FAILED(picture->GetTexture()->GetSurfaceLevel(0, &top)) || !top)
        return read;
    D3DXReadSurfaceArgb(top, nullptr, read.m_Width, read.m_Height, read.m_Pixels);
    top->Release();
    return read;
}

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
} // namespace

class GPI_CAMERA_TEST : public GPI_FIXTURE
{
protected:
    void SetUp() override
    {
        GPI_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        SetMessageBoxHook([this](const char* text, const char*, uint32_t type) {
            m_Boxes.emplace_back(text ? text : "");
            m_BoxTypes.push_back(type);
            return m_Answer;
        });
    }
    void TearDown() override
    {
        SetFileDialogHook({});
        GPI_FIXTURE::TearDown();
    }

    // Two textured rooms in the game world, view 0 looking down at the red
    // floor from above the wall between them.
    bool LoadRooms()
    {
        auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
        WriteInterfaceFile("floor.tga", text(MakeTestTga(8, 8, 220, 40, 40)));
        WriteInterfaceFile("wall.tga", text(MakeTestTga(8, 8, 40, 200, 40)));
        for (const char* name : {"room_lmap0.tga", "room_lmap1.tga", "room_night_lmap0.tga", "hall_lmap0.tga"})
            WriteInterfaceFile(name, text(MakeTestTga(8, 8, 255, 255, 255)));
        TEST_WORLD_FILE rooms = MakeTwoRoomTestWorld();
        BuildTestWorldOctree(rooms);
        WriteInterfaceFile("rooms.wld", text(WriteTestWorldFile(rooms)));
        FILEREADER_FOLDER reader(m_Files.Path().c_str());
        if (!m_World->LoadFromFile(reader, "rooms.wld", &reader))
            return false;
        CAMERA_NODE& camera = m_World->GetView(0).m_Camera;
        camera.m_Position = VECTOR3(-3, 2, 1);
        const float rows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                camera.m_Rotation.m[i][j] = rows[i][j];
        return true;
    }

    // The game page started on the rooms, in camera mode.
    bool StartCamera()
    {
        if (!StartGamePage() || !LoadRooms() || !Pane().ResetForGame() ||
            m_Interface->SetPage(INTERFACE_PAGE_GAME) != 1)
            return false;
        m_Interface->SetInteractionMode(INTERACTION_CAMERA);
        g_Renderer->m_ClearColour = CLEAR;
        return true;
    }

    int Click(int32_t id)
    {
        INTERFACE_EVENT event;
        event.m_Code = MOUSE_LEFT_CLICKED;
        event.m_ElementId = id;
        return Pane().HandleEvent(event);
    }

    // Takes pictures until there are `count`.
    void TakePictures(int count)
    {
        while (Pane().GetPictureCount() < count)
            ASSERT_EQ(Click(ID_GPI_CAMERA_TAKE), 1);
    }

    TEXTBOX_CONTROL* NotesBox()
    {
        return dynamic_cast<TEXTBOX_CONTROL*>(FindElementById(ID_GPI_CAMERA_NOTES_BOX));
    }
    bool Shown(int32_t id)
    {
        INTERFACE_ELEMENT* element = FindElementById(id);
        return element && element->IsVisible();
    }
    int CountQuestions() const
    {
        int questions = 0;
        for (const std::string& box : m_Boxes)
            questions += box == SAVE_QUESTION ? 1 : 0;
        return questions;
    }

    int m_Answer = IDNO;
    std::vector<uint32_t> m_BoxTypes;
};

TEST_F(GPI_CAMERA_TEST, APictureShowsTheWorldAndGivesTheFramesTargetsBack)
{
    ASSERT_TRUE(StartCamera());
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    // The frame's targets and viewport as the interface left them.
    g_Renderer->SetViewport(10, 20, 300, 200, 0.0f, 1.0f);
    IDirect3DSurface9* colourBefore = nullptr;
    IDirect3DSurface9* depthBefore = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->GetRenderTarget(0, &colourBefore)));
    ASSERT_TRUE(SUCCEEDED(device->GetDepthStencilSurface(&depthBefore)));
    D3DVIEWPORT9 viewportBefore = {};
    device->GetViewport(&viewportBefore);

    ASSERT_EQ(Pane().TakePicture(), 1);
    ASSERT_EQ(Pane().GetPictureCount(), 1);
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);
    EXPECT_EQ(Pane().GetNote(0), nullptr);
    TEXTURE* picture = Pane().GetPicture(0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetReferenceCount(), 1);
    const READ_PICTURE read = ReadPicture(picture);
    ASSERT_EQ(read.m_Width, 640u);
    ASSERT_EQ(read.m_Height, 480u);
    size_t cleared = 0, floor = 0;
    for (uint32_t texel : read.m_Pixels)
    {
        cleared += (texel | 0xFF000000u) == CLEAR ? 1 : 0;
        floor += Channel(texel, 16) > 150 && Channel(texel, 8) < 100 ? 1 : 0;
    }
    // The red floor and the green wall fill the picture: hardly any of it
    // keeps the clear colour.
    EXPECT_LT(cleared, read.m_Pixels.size() / 2);
    EXPECT_GT(floor, read.m_Pixels.size() / 4);
    // Taken between frames, the picture was a scene of its own.
    EXPECT_FALSE(g_Renderer->IsInScene());

    IDirect3DSurface9* colourAfter = nullptr;
    IDirect3DSurface9* depthAfter = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->GetRenderTarget(0, &colourAfter)));
    ASSERT_TRUE(SUCCEEDED(device->GetDepthStencilSurface(&depthAfter)));
    EXPECT_EQ(colourAfter, colourBefore);
    EXPECT_EQ(depthAfter, depthBefore);
    D3DVIEWPORT9 viewportAfter = {};
    device->GetViewport(&viewportAfter);
    EXPECT_EQ(viewportAfter.X, viewportBefore.X);
    EXPECT_EQ(viewportAfter.Y, viewportBefore.Y);
    EXPECT_EQ(viewportAfter.Width, viewportBefore.Width);
    EXPECT_EQ(viewportAfter.Height, viewportBefore.Height);
    EXPECT_EQ(g_Renderer->GetViewportRecord().Width, 300u);
    for (IDirect3DSurface9* surface : {colourBefore, depthBefore, colourAfter, depthAfter})
        surface->Release();

    // Within a frame the picture joins the frame's scene, which goes on.
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    EXPECT_EQ(Pane().TakePicture(), 1);
    EXPECT_TRUE(g_Renderer->IsInScene());
    g_Renderer->EndScene();
    EXPECT_EQ(Pane().GetPictureCount(), 2);
    EXPECT_EQ(Pane().GetCurrentPicture(), 1);
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(GPI_CAMERA_TEST, WithoutAWorldNoPictureIsTakenAndTheModeStays)
{
    ASSERT_TRUE(StartGamePage());
    ASSERT_TRUE(Pane().ResetForGame());
    ASSERT_EQ(m_Interface->SetPage(INTERFACE_PAGE_GAME), 1);
    m_Interface->SetInteractionMode(INTERACTION_CAMERA);
    EXPECT_EQ(Click(ID_GPI_CAMERA_TAKE), 0);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_CAMERA);
    EXPECT_TRUE(Shown(ID_GPI_CAMERA_PANEL));
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(GPI_CAMERA_TEST, PreviousNextAndDeleteFollowTheIndexTables)
{
    ASSERT_TRUE(StartCamera());
    ASSERT_NO_FATAL_FAILURE(TakePictures(3));
    TEXTURE* pictures[3] = {Pane().GetPicture(0), Pane().GetPicture(1), Pane().GetPicture(2)};
    EXPECT_EQ(Pane().GetCurrentPicture(), 2);

    struct STEP
    {
        int32_t m_Button;
        int m_Current;
    };
    // Previous on the first shows the third; next on the third the first.
    const STEP steps[] = {{ID_GPI_CAMERA_NEXT, 0},     {ID_GPI_CAMERA_NEXT, 1},     {ID_GPI_CAMERA_NEXT, 2},
                          {ID_GPI_CAMERA_PREVIOUS, 1}, {ID_GPI_CAMERA_PREVIOUS, 0}, {ID_GPI_CAMERA_PREVIOUS, 2}};
    for (const STEP& step : steps)
    {
        EXPECT_EQ(Click(step.m_Button), 1) << step.m_Button;
        EXPECT_EQ(Pane().GetCurrentPicture(), step.m_Current) << step.m_Button;
    }

    // Deleting the last of three makes the second current.
    EXPECT_EQ(Click(ID_GPI_CAMERA_DELETE), 1);
    EXPECT_EQ(Pane().GetPictureCount(), 2);
    EXPECT_EQ(Pane().GetCurrentPicture(), 1);
    EXPECT_EQ(Pane().GetPicture(1), pictures[1]);
    // Deleting the first keeps the index on what was the second.
    ASSERT_EQ(Click(ID_GPI_CAMERA_PREVIOUS), 1);
    EXPECT_EQ(Click(ID_GPI_CAMERA_DELETE), 1);
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);
    EXPECT_EQ(Pane().GetPicture(0), pictures[1]);
    // Deleting the only one leaves index 0 with none.
    EXPECT_EQ(Click(ID_GPI_CAMERA_DELETE), 1);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);
    EXPECT_EQ(Pane().DeletePicture(), 0);

    ASSERT_NO_FATAL_FAILURE(TakePictures(2));
    EXPECT_EQ(Click(ID_GPI_CAMERA_DELETE_ALL), 1);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);

    // Leaving goes back to playing with the inventory's panel.
    EXPECT_EQ(Click(ID_GPI_CAMERA_LEAVE), 1);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_PLAYING);
    EXPECT_FALSE(Shown(ID_GPI_CAMERA_PANEL));
    // Outside camera mode the camera's buttons are not its own.
    EXPECT_EQ(Click(ID_GPI_CAMERA_TAKE), 0);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
}

TEST_F(GPI_CAMERA_TEST, WithoutPicturesDeleteAndNotesDoNothing)
{
    ASSERT_TRUE(StartCamera());
    for (int32_t button : {ID_GPI_CAMERA_DELETE, ID_GPI_CAMERA_DELETE_ALL, ID_GPI_CAMERA_WRITE_NOTE,
                           ID_GPI_CAMERA_PREVIOUS, ID_GPI_CAMERA_NEXT})
    {
        EXPECT_EQ(Click(button), 0) << button;
        EXPECT_EQ(Pane().GetCurrentPicture(), 0) << button;
        EXPECT_TRUE(Shown(ID_GPI_CAMERA_PANEL)) << button;
        EXPECT_FALSE(Shown(ID_GPI_CAMERA_NOTES_PANEL)) << button;
    }
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_CAMERA);
}

TEST_F(GPI_CAMERA_TEST, AKeptNoteShowsAgainInTheNotesBox)
{
    ASSERT_TRUE(StartCamera());
    ASSERT_NO_FATAL_FAILURE(TakePictures(2));
    TEXTBOX_CONTROL* box = NotesBox();
    ASSERT_NE(box, nullptr);

    // The second picture's note.
    EXPECT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    EXPECT_TRUE(Shown(ID_GPI_CAMERA_NOTES_PANEL));
    EXPECT_FALSE(Shown(ID_GPI_CAMERA_PANEL));
    EXPECT_EQ(g_InterfaceRoles.m_Focused, box);
    EXPECT_EQ(box->GetText(), nullptr);
    box->InsertTextAtCaret("The crate {by the wall}");
    EXPECT_EQ(Click(ID_GPI_CAMERA_KEEP_NOTE), 1);
    EXPECT_TRUE(Shown(ID_GPI_CAMERA_PANEL));
    EXPECT_FALSE(Shown(ID_GPI_CAMERA_NOTES_PANEL));
    ASSERT_NE(Pane().GetNote(1), nullptr);
    EXPECT_STREQ(Pane().GetNote(1), "The crate {by the wall}");
    EXPECT_EQ(Pane().GetNote(0), nullptr);

    // The first picture's box starts empty, whatever the box held last.
    ASSERT_EQ(Click(ID_GPI_CAMERA_PREVIOUS), 1);
    EXPECT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    EXPECT_EQ(box->GetText(), nullptr);
    EXPECT_EQ(Click(ID_GPI_CAMERA_KEEP_NOTE), 1);
    EXPECT_EQ(Pane().GetNote(0), nullptr);

    // Back on the second, its note is in the box again; editing and keeping
    // replaces it, emptying the box leaves no note.
    ASSERT_EQ(Click(ID_GPI_CAMERA_NEXT), 1);
    EXPECT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    std::unique_ptr<char[]> text = box->GetText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "The crate {by the wall}");
    box->InsertTextAtCaret("!");
    EXPECT_EQ(Click(ID_GPI_CAMERA_KEEP_NOTE), 1);
    EXPECT_STREQ(Pane().GetNote(1), "!The crate {by the wall}");
    EXPECT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    box->SetText("");
    EXPECT_EQ(Click(ID_GPI_CAMERA_KEEP_NOTE), 1);
    EXPECT_EQ(Pane().GetNote(1), nullptr);

    // Notes go with their pictures.
    ASSERT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    box->SetText("kept");
    ASSERT_EQ(Click(ID_GPI_CAMERA_KEEP_NOTE), 1);
    ASSERT_EQ(Click(ID_GPI_CAMERA_PREVIOUS), 1);
    EXPECT_EQ(Click(ID_GPI_CAMERA_DELETE), 1);
    EXPECT_STREQ(Pane().GetNote(0), "kept");
}

TEST_F(GPI_CAMERA_TEST, ThePictureScreensDrawTheCurrentPictureStretched)
{
    ASSERT_TRUE(StartCamera());
    INTERFACE_ELEMENT* screen = FindElementById(ID_GPI_CAMERA_PICTURE);
    ASSERT_NE(screen, nullptr);
    const RECT rect = screen->GetScreenRect();
    const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;

    // Without pictures the screen leaves the view under it as it is.
    m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    const std::vector<uint32_t> under = DrawInterface();
    m_Interface->SetInteractionMode(INTERACTION_CAMERA);
    const std::vector<uint32_t> empty = DrawInterface();
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(PixelAt(empty, cx, cy), PixelAt(under, cx, cy));

    // A picture of the red floor, then the view turned up to the empty sky.
    ASSERT_NO_FATAL_FAILURE(TakePictures(1));
    const READ_PICTURE read = ReadPicture(Pane().GetPicture(0));
    ASSERT_EQ(read.m_Pixels.size(), size_t(640 * 480));
    const uint32_t middle = read.m_Pixels[240 * 640 + 320];
    ASSERT_GT(Channel(middle, 16), 150);
    const float up[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_World->GetView(0).m_Camera.m_Rotation.m[i][j] = up[i][j];
    const std::vector<uint32_t> shown = DrawInterface();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(Channel(PixelAt(shown, rect.left - 4, cy), 16), 100);
    // The middle of the screen is the middle of the picture, and its corners
    // the picture's corners.
    struct POINT_CASE
    {
        int m_X, m_Y, m_U, m_V;
    };
    const POINT_CASE points[] = {{cx, cy, 320, 240},
                                 {rect.left + 2, rect.top + 2, 2, 2},
                                 {rect.right - 3, rect.bottom - 3, 637, 477}};
    for (const POINT_CASE& at : points)
        EXPECT_TRUE(Near(PixelAt(shown, at.m_X, at.m_Y), read.m_Pixels[size_t(at.m_V) * 640 + size_t(at.m_U)], 24))
            << at.m_X << "," << at.m_Y << std::hex << " " << PixelAt(shown, at.m_X, at.m_Y) << " "
            << read.m_Pixels[size_t(at.m_V) * 640 + size_t(at.m_U)];

    // The notes panel's screen draws it too.
    ASSERT_EQ(Click(ID_GPI_CAMERA_WRITE_NOTE), 1);
    INTERFACE_ELEMENT* notesScreen = FindElementById(ID_GPI_CAMERA_NOTES_PICTURE);
    ASSERT_NE(notesScreen, nullptr);
    const RECT notesRect = notesScreen->GetScreenRect();
    const std::vector<uint32_t> notes = DrawInterface();
    EXPECT_TRUE(Near(PixelAt(notes, (notesRect.left + notesRect.right) / 2, (notesRect.top + notesRect.bottom) / 2),
                     middle, 24));
}

TEST_F(GPI_CAMERA_TEST, AGameEndAsksOnlyWithPicturesAndNoDeletesThem)
{
    ASSERT_TRUE(StartCamera());
    Pane().OnGameEnd();
    EXPECT_TRUE(m_Boxes.empty());

    ASSERT_NO_FATAL_FAILURE(TakePictures(2));
    m_Answer = IDNO;
    Pane().OnGameEnd();
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(m_Boxes[0], SAVE_QUESTION);
    EXPECT_EQ(m_BoxTypes[0] & 0xF, uint32_t(MB_YESNO));
    EXPECT_TRUE(m_BoxTypes[0] & MB_ICONQUESTION);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);

    // A new game starts on the first picture.
    ASSERT_TRUE(Pane().ResetForGame());
    EXPECT_EQ(Pane().GetCurrentPicture(), 0);
}

TEST_F(GPI_CAMERA_TEST, AFailedExportKeepsThePicturesAndACancelledOneDoesNot)
{
    ASSERT_TRUE(StartCamera());
    ASSERT_NO_FATAL_FAILURE(TakePictures(2));
    m_Answer = IDYES;
    // The chosen file is in a folder that is not there: the export fails.
    const std::string missing = (m_Files.Path() / "no such folder" / "story.rtf").string();
    int dialogs = 0;
    SetFileDialogHook([&](OPENFILENAMEA&, bool save, std::string& chosen) {
        ++dialogs;
        chosen = missing;
        return save;
    });
    Pane().OfferToSavePictures();
    EXPECT_EQ(CountQuestions(), 1);
    EXPECT_GE(dialogs, 1);
    EXPECT_EQ(Pane().GetPictureCount(), 2);
    // The failure was told, naming the file.
    EXPECT_TRUE(Reported("story.rtf"));

    // Cancelling the dialog lets them go.
    SetFileDialogHook([&](OPENFILENAMEA&, bool, std::string&) {
        ++dialogs;
        return false;
    });
    m_Boxes.clear();
    Pane().OfferToSavePictures();
    EXPECT_EQ(CountQuestions(), 1);
    EXPECT_EQ(Pane().GetPictureCount(), 0);
}


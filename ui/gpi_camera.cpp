// The digital camera of the game page: pictures of the world taken into
// render textures of their own, browsed, deleted and given notes on the
// camera panels, and offered for saving as a storyboard when a game ends or
// the window closes.
#include <algorithm>
#include <memory>

#include "app/app_frame.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "ui/interface_text_box.h"
#include "world/game_world.h"
#include "world/world.h"

namespace
{
// Every picture has this size, whatever the window's.
constexpr UINT PICTURE_WIDTH = 640;
constexpr UINT PICTURE_HEIGHT = 480;

constexpr const char* SAVE_QUESTION = "Would you like to save your digital camera pictures and notes?";

void ReleaseSurface(IDirect3DSurface9*& surface)
{
    if (surface)
        surface->Release();
    surface = nullptr;
}
} // namespace

// ---- taking and deleting ----

int GAME_PLAYING_INTERFACE::TakePicture()
{
    GAME_WORLD* gameWorld = GetGameWorld();
    WORLD* world = gameWorld ? gameWorld->GetWorld() : nullptr;
    RENDERER* renderer = g_Renderer;
    IDirect3DDevice9* device = renderer ? renderer->GetDevice() : nullptr;
    if (!world || !device)
        return 0;
    TEXTURE* picture = renderer->CreateRenderTexture(PICTURE_WIDTH, PICTURE_HEIGHT, nullptr);
    if (!picture)
        return 0;
    // The pictures hold one reference each; the last release destroys it.
    HoldTexture(picture);

    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    const D3DPRESENT_PARAMETERS& parameters = renderer->GetPresentParameters();
    bool taken = false;
    if (picture->GetTexture() && SUCCEEDED(picture->GetTexture()->GetSurfaceLevel(0, &target)) && target &&
        SUCCEEDED(device->CreateDepthStencilSurface(PICTURE_WIDTH, PICTURE_HEIGHT, parameters.AutoDepthStencilFormat,
                                                    parameters.MultiSampleType, parameters.MultiSampleQuality, TRUE,
                                                    &depth, nullptr)) &&
        depth)
    {
        // Between frames the picture is a scene of its own; asked for within
        // a frame it joins the frame's scene.
        const bool ownScene = !renderer->IsInScene();
        if (!ownScene || renderer->BeginScene(0.0f))
        {
            // Points the device at the picture, clears it, draws view 0 as
            // the frame does and gives back the targets and the viewport
            // that were there.
            renderer->SetZEnable(TRUE);
            taken = gameWorld->RenderViewToSurface(0, target, depth);
            if (ownScene)
                renderer->EndScene();
        }
    }
    ReleaseSurface(target);
    ReleaseSurface(depth);
    if (!taken)
    {
        ReleaseTextureHold(picture);
        return 0;
    }
    m_Pictures.push_back(picture);
    m_Notes.emplace_back();
    m_CurrentPicture = GetPictureCount() - 1;
    return 1;
}

int GAME_PLAYING_INTERFACE::DeletePicture()
{
    const int count = GetPictureCount();
    if (m_CurrentPicture < 0 || m_CurrentPicture >= count)
        return 0;
    ReleaseTextureHold(m_Pictures[size_t(m_CurrentPicture)]);
    m_Pictures.erase(m_Pictures.begin() + m_CurrentPicture);
    m_Notes.erase(m_Notes.begin() + m_CurrentPicture);
    // Past the end the last picture becomes current; with none left, 0.
    m_CurrentPicture = std::clamp(m_CurrentPicture, 0, std::max(count - 2, 0));
    return 1;
}

int GAME_PLAYING_INTERFACE::DeleteAllPictures()
{
    if (m_Pictures.empty())
        return 0;
    for (TEXTURE* picture : m_Pictures)
        ReleaseTextureHold(picture);
    m_Pictures.clear();
    m_Notes.clear();
    m_CurrentPicture = 0;
    return 1;
}

TEXTURE* GAME_PLAYING_INTERFACE::GetPicture(int index) const
{
    return index >= 0 && index < GetPictureCount() ? m_Pictures[size_t(index)] : nullptr;
}

const char* GAME_PLAYING_INTERFACE::GetNote(int index) const
{
    if (index < 0 || index >= int(m_Notes.size()) || !m_Notes[size_t(index)])
        return nullptr;
    return m_Notes[size_t(index)]->c_str();
}

// ---- drawing ----

int32_t GAME_PLAYING_INTERFACE::DrawPicture(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    GAME_PLAYING_INTERFACE* page = FindGamePage();
    TEXTURE* picture = page ? page->GetPicture(page->m_CurrentPicture) : nullptr;
    if (!picture || !g_Renderer)
        return element->Draw(context, x, y, force);
    const RECT rectangle = {x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(),
                            y + element->GetBottom()};
    g_Renderer->DrawTextureRect(picture, &rectangle, nullptr, nullptr, false, false);
    return 1;
}

// ---- the camera panels' buttons ----

int GAME_PLAYING_INTERFACE::HandleCameraEvent(const INTERFACE_EVENT& event)
{
    if (event.m_Code != MOUSE_LEFT_CLICKED)
        return 0;
    const int count = GetPictureCount();
    auto* notesBox = dynamic_cast<TEXTBOX_CONTROL*>(m_NotesBox);
    switch (event.m_ElementId)
    {
    case ID_GPI_CAMERA_PREVIOUS:
        if (count == 0)
            return 0;
        m_CurrentPicture = m_CurrentPicture > 0 && m_CurrentPicture < count ? m_CurrentPicture - 1 : count - 1;
        return 1;
    case ID_GPI_CAMERA_NEXT:
        if (count == 0)
            return 0;
        m_CurrentPicture = m_CurrentPicture >= 0 && m_CurrentPicture < count - 1 ? m_CurrentPicture + 1 : 0;
        return 1;
    case ID_GPI_CAMERA_TAKE: return TakePicture();
    case ID_GPI_CAMERA_DELETE: return DeletePicture();
    case ID_GPI_CAMERA_DELETE_ALL: return DeleteAllPictures();
    case ID_GPI_CAMERA_WRITE_NOTE:
    {
        if (m_CurrentPicture < 0 || m_CurrentPicture >= count)
            return 0;
        ShowModePanel(GPI_PANEL_CAMERA_NOTES);
        if (notesBox)
        {
            const char* note = GetNote(m_CurrentPicture);
            notesBox->SetText(note ? note : "");
        }
        SetFocusElement(m_NotesBox);
        return 1;
    }
    case ID_GPI_CAMERA_KEEP_NOTE:
        if (notesBox && m_CurrentPicture >= 0 && m_CurrentPicture < count)
        {
            // An emptied box leaves the picture without a note.
            const std::unique_ptr<char[]> text = notesBox->GetText();
            if (text)
                m_Notes[size_t(m_CurrentPicture)] = std::string(text.get());
            else
                m_Notes[size_t(m_CurrentPicture)].reset();
        }
        ShowModePanel(GPI_PANEL_CAMERA);
        return 1;
    case ID_GPI_CAMERA_LEAVE:
        if (!m_Owner)
            return 0;
        m_Owner->SetInteractionMode(INTERACTION_PLAYING);
        return 1;
    default: return 0;
    }
}

// ---- saving ----

void GAME_PLAYING_INTERFACE::OfferToSavePictures()
{
    if (m_Pictures.empty())
        return;
    if (APP_FRAME::ShowMessage("%s", MB_YESNO | MB_ICONQUESTION, SAVE_QUESTION) == IDYES &&
        ShowExportDialog() == STORYBOARD_FAILED)
    {
        // The export named the file it could not write; the pictures stay,
        // to be offered again, rather than being lost without a word.
        return;
    }
    DeleteAllPictures();
}

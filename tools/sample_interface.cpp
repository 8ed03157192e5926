#include "tools/sample_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "core/disk_source.h"
#include "image/graphics_library.h"
#include "image/surface.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "game/game_packaging.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "platform/graphics/d3dx_texture.h"
#include "scene/sample_objects.h"
#include "tools/sample_picture.h"
#include "tools/sample_rule_pictures.h"
#include "ui/game_playing_interface.h"

namespace
{

using PICTURE = SAMPLE_PICTURE;

// The three states of a control picture: normal, pressed (darker), mouse-over (lighter).
constexpr const char* STATE_NAMES[] = {"normal", "pressed", "mouseover"};
constexpr uint32_t STATE_FACES[] = {0xFF4A6FA5, 0xFF2E4A73, 0xFF6F95CC};

constexpr uint32_t INK = 0xFFF4F1E8;
constexpr uint32_t DARK = 0xFF1B1F2A;

PICTURE ButtonPicture(int width, int height, int state)
{
    PICTURE picture(width, height, STATE_FACES[state]);
    picture.Frame(0, 0, width, height, 1, state == 1 ? DARK : INK);
    return picture;
}

// The buttons that say in words what they do: each picture is made at its
// button's size in the interface file, so that its word is drawn sharp.
struct LABELLED_BUTTON
{
    const char* m_Name;
    int m_Width;
    int m_Height;
    const char* m_Label;
};
constexpr LABELLED_BUTTON LABELLED_BUTTONS[] = {
    // The start page and the about page.
    {"open", 160, 40, "Open a game"},
    {"play_again", 160, 40, "Play again"},
    {"about", 160, 40, "About"},
    {"about_close", 120, 36, "Close"},
    // The conversation panel.
    {"inventory", 92, 24, "Inventory"},
    {"talk", 92, 24, "Talk"},
    // The camera's panels.
    {"camera_previous", 80, 32, "Previous"},
    {"camera_next", 80, 32, "Next"},
    {"camera_take", 80, 32, "Take"},
    {"camera_delete", 80, 32, "Delete"},
    {"camera_delete_all", 80, 32, "Delete all"},
    {"camera_note", 80, 32, "Write note"},
    {"camera_away", 80, 32, "Put away"},
    {"camera_keep_note", 80, 32, "Keep note"},
};

// The state's face with its word in the middle, in bold "Arial" (the
// interface's own face) through the 2D drawing layer. An empty picture, which
// fails the archive, when no face can be had: a button without its word is
// no use to a learner.
PICTURE LabelledButton(const LABELLED_BUTTON& button, int state)
{
    PICTURE picture = ButtonPicture(button.m_Width, button.m_Height, state);
    GDI_SURFACE surface;
    surface.pixels = picture.m_Texels.data();
    surface.pitch = picture.m_Width * 4;
    surface.format = GDI_PIXEL_FORMAT::X8R8G8B8;
    surface.width = picture.m_Width;
    surface.height = picture.m_Height;
    HDC context = CreateSurfaceDC(surface);
    HFONT font = context ? CreateFontA(-std::max(11, button.m_Height * 2 / 5), 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0,
                                       "Arial")
                         : nullptr;
    bool drawn = false;
    if (font)
    {
        HGDIOBJ old = SelectObject(context, font);
        SetBkMode(context, TRANSPARENT);
        SetTextColor(context, RGB(INK >> 16 & 0xFF, INK >> 8 & 0xFF, INK & 0xFF));
        RECT rect = {0, 0, picture.m_Width, picture.m_Height};
        drawn = DrawTextA(context, button.m_Label, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE) > 0;
        SelectObject(context, old);
        DeleteObject(font);
    }
    if (context)
        DeleteDC(context);
    // The text keeps the surface's top byte: the picture stays opaque.
    return drawn ? picture : PICTURE(0, 0);
}

// A window button: the state's face with its symbol.
PICTURE WindowButton(int state, int symbol)
{
    PICTURE picture = ButtonPicture(16, 16, state);
    switch (symbol)
    {
    case 0: picture.Fill(4, 11, 12, 13, INK); break;              // minimise: a bar
    case 1: picture.Frame(4, 4, 12, 12, 2, INK); break;           // full screen: a square
    default:
        picture.Line(4, 4, 11, 11, 2, INK);                        // close: a cross
        picture.Line(11, 4, 4, 11, 2, INK);
        break;
    }
    return picture;
}

// A scroll arrow pointing up or down.
PICTURE ScrollArrow(int state, bool up)
{
    PICTURE picture = ButtonPicture(16, 16, state);
    for (int row = 0; row < 5; ++row)
    {
        const int y = up ? 5 + row : 10 - row;
        picture.Fill(8 - row - 1, y, 8 + row + 1, y + 1, INK);
    }
    return picture;
}

PICTURE ScrollThumb(int state)
{
    // Ends and middle stand apart so that a thumb drawn in three slices shows them.
    PICTURE picture = ButtonPicture(16, 48, state);
    picture.Fill(2, 2, 14, 6, INK);
    picture.Fill(2, 42, 14, 46, INK);
    picture.Fill(4, 22, 12, 26, INK);
    return picture;
}

// A cursor: transparent but for its shape, outlined so it shows on any ground.
PICTURE Cursor(int index)
{
    constexpr uint32_t FILL = 0xFFFFFFFF;
    constexpr uint32_t EDGE = 0xFF000000;
    PICTURE picture(32, 32, 0x00000000);
    switch (index)
    {
    case 0: // open hand: a palm and four fingers
        picture.Fill(7, 13, 23, 27, EDGE);
        picture.Fill(8, 14, 22, 26, FILL);
        for (int f = 0; f < 4; ++f)
        {
            picture.Fill(7 + f * 4, 4, 11 + f * 4, 14, EDGE);
            picture.Fill(8 + f * 4, 5, 10 + f * 4, 14, FILL);
        }
        break;
    case 1: // zoom: a lens and its handle
        picture.Ring(12, 12, 6, 10, EDGE);
        picture.Ring(12, 12, 7, 9, FILL);
        picture.Line(19, 19, 29, 29, 4, EDGE);
        break;
    case 2: // can grab: an open hand with a ring
        picture.Ring(16, 16, 11, 14, EDGE);
        picture.Fill(10, 10, 22, 22, EDGE);
        picture.Fill(11, 11, 21, 21, FILL);
        break;
    case 3: // closed hand: a fist
        picture.Fill(7, 9, 25, 25, EDGE);
        picture.Fill(8, 10, 24, 24, FILL);
        for (int f = 1; f < 4; ++f)
            picture.Fill(8 + f * 4, 10, 9 + f * 4, 16, EDGE);
        break;
    case 4: // mouth: lips
        picture.Ring(16, 16, 7, 11, EDGE);
        picture.Ring(16, 16, 8, 10, 0xFFD04848);
        picture.Fill(6, 15, 26, 17, EDGE);
        break;
    case 5: // too heavy: a struck-out ring
        picture.Ring(16, 16, 10, 14, 0xFFC02020);
        picture.Line(7, 7, 25, 25, 3, 0xFFC02020);
        break;
    default: // question mark
        picture.Ring(16, 11, 5, 8, EDGE);
        picture.Fill(8, 11, 16, 20, 0x00000000);
        picture.Fill(14, 17, 18, 23, EDGE);
        picture.Fill(14, 25, 18, 29, EDGE);
        break;
    }
    return picture;
}

// The game page's pictures: small and flat-coloured, so that a frame shows
// which one was drawn where.
constexpr uint32_t CLEAR = 0x00000000;
constexpr uint32_t HUD_FACE = 0xFF232A36;
constexpr uint32_t HUD_EDGE = 0xFF8A94A6;
constexpr uint32_t EXAMINE_NAME_FACE = 0xFFF2EAD3;
constexpr uint32_t EXAMINE_DESCRIPTION_FACE = 0xFF2A2620;
constexpr uint32_t EXAMINE_EDGE = 0xFF8C7A55;

// Ten seven-segment glyphs of 16 x 24 side by side, lit segments amber on
// near black: the digit screens each show one tenth of the strip.
constexpr int DIGIT_WIDTH = 16;
constexpr int DIGIT_HEIGHT = 24;
constexpr uint32_t DIGIT_GROUND = 0xFF101418;
constexpr uint32_t DIGIT_LIT = 0xFFFFC040;

PICTURE DigitStrip()
{
    // Segments a (top), b, c (right, top to bottom), d (bottom), e, f (left,
    // bottom to top), g (middle) as bits 0-6.
    constexpr uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    constexpr int RECTS[7][4] = {{4, 2, 12, 5}, {11, 4, 14, 12}, {11, 12, 14, 20}, {4, 19, 12, 22},
                                 {2, 12, 5, 20}, {2, 4, 5, 12},   {4, 10, 12, 13}};
    PICTURE picture(DIGIT_WIDTH * 10, DIGIT_HEIGHT, DIGIT_GROUND);
    for (int digit = 0; digit < 10; ++digit)
        for (int segment = 0; segment < 7; ++segment)
            if (SEGMENTS[digit] & (1 << segment))
            {
                const int* r = RECTS[segment];
                const int x = digit * DIGIT_WIDTH;
                picture.Fill(x + r[0], r[1], x + r[2], r[3], DIGIT_LIT);
            }
    return picture;
}

// A panel: its face inside a frame.
PICTURE Panel(int width, int height, uint32_t face, uint32_t edge)
{
    PICTURE picture(width, height, face);
    picture.Frame(0, 0, width, height, 1, edge);
    return picture;
}

// The compass face: a dial with a red mark at north and white ones at the
// other three points, clear outside its rim.
PICTURE CompassFace()
{
    PICTURE picture(96, 96, CLEAR);
    picture.Ring(48, 48, 0, 47, 0xFF20283A);
    picture.Ring(48, 48, 43, 47, 0xFFC8B27A);
    picture.Fill(45, 6, 51, 18, 0xFFE03030);
    picture.Fill(46, 80, 50, 90, INK);
    picture.Fill(6, 46, 16, 50, INK);
    picture.Fill(80, 46, 90, 50, INK);
    return picture;
}

// The needle points up when the player faces north: a red head and a white
// tail tapering from the middle, clear around it.
PICTURE Needle()
{
    PICTURE picture(32, 32, CLEAR);
    for (int y = 2; y < 30; ++y)
    {
        const int half = y < 16 ? 1 + (y - 2) * 4 / 14 : 1 + (29 - y) * 4 / 14;
        picture.Fill(16 - half, y, 16 + half, y + 1, y < 16 ? 0xFFE03030 : 0xFFE8E8E8);
    }
    return picture;
}

// The crosshairs are added to the view, so black is see-through: a ring
// with four ticks for a gun, a diamond for a wand (brighter on target) and
// corner brackets for the camera.
PICTURE Crosshair(int index)
{
    PICTURE picture(32, 32, CLEAR);
    const bool onTarget = index == 1 || index == 3;
    switch (index)
    {
    case 0:
    case 1:
    {
        const uint32_t colour = onTarget ? 0xFFFF4040 : 0xFF40FF40;
        picture.Ring(16, 16, 9, 11, colour);
        picture.Fill(15, 1, 17, 8, colour);
        picture.Fill(15, 24, 17, 31, colour);
        picture.Fill(1, 15, 8, 17, colour);
        picture.Fill(24, 15, 31, 17, colour);
        break;
    }
    case 2:
    case 3:
    {
        const uint32_t colour = onTarget ? 0xFFFFE040 : 0xFF40A0FF;
        picture.Line(16, 3, 29, 16, 2, colour);
        picture.Line(29, 16, 16, 29, 2, colour);
        picture.Line(16, 29, 3, 16, 2, colour);
        picture.Line(3, 16, 16, 3, 2, colour);
        break;
    }
    default:
        for (int corner = 0; corner < 4; ++corner)
        {
            const int left = corner % 2 ? 22 : 2, top = corner / 2 ? 22 : 2;
            const int row = corner / 2 ? 28 : 2, column = corner % 2 ? 28 : 2;
            picture.Fill(left, row, left + 8, row + 2, 0xFFFFFFFF);
            picture.Fill(column, top, column + 2, top + 8, 0xFFFFFFFF);
        }
        break;
    }
    return picture;
}

// A triangle pointing left, up, right or down (0-3) in the middle of a
// button face of the given size.
void Arrow(PICTURE& picture, int direction, uint32_t colour)
{
    const int cx = picture.m_Width / 2, cy = picture.m_Height / 2;
    const int size = std::min(picture.m_Width, picture.m_Height) / 3;
    for (int row = 0; row < size; ++row)
    {
        const int reach = row * size / std::max(1, size - 1);
        // Rows of the triangle from its point to its base, across the direction.
        const int along = direction < 2 ? -size / 2 + row : size / 2 - row;
        if (direction % 2 == 0)
            picture.Fill(cx + along, cy - reach / 2, cx + along + 1, cy + reach / 2 + 1, colour);
        else
            picture.Fill(cx - reach / 2, cy + along, cx + reach / 2 + 1, cy + along + 1, colour);
    }
}

// The inventory's item buttons: a lens to examine, an arrow to throw, a
// play mark to use, a camera.
PICTURE ItemButton(int state, int symbol)
{
    PICTURE picture = ButtonPicture(32, 32, state);
    switch (symbol)
    {
    case 0:
        picture.Ring(13, 13, 5, 8, INK);
        picture.Line(19, 19, 27, 27, 3, INK);
        break;
    case 1:
        picture.Line(7, 25, 24, 8, 3, INK);
        picture.Fill(15, 7, 25, 10, INK);
        picture.Fill(22, 7, 25, 17, INK);
        break;
    case 2: Arrow(picture, 2, INK); break;
    default:
        picture.Fill(6, 10, 26, 25, INK);
        picture.Fill(10, 7, 16, 10, INK);
        picture.Ring(16, 17, 3, 5, STATE_FACES[state]);
        break;
    }
    return picture;
}

std::vector<SAMPLE_IMAGE> SampleImages()
{
    std::vector<SAMPLE_IMAGE> images;
    images.push_back({"start_background.tga", [] {
                          PICTURE p(64, 48);
                          p.Gradient(0xFF1D2B45, 0xFF2F7F86);
                          p.Frame(0, 0, 64, 48, 1, 0xFF9FC7D0);
                          return p;
                      }});
    images.push_back({"banner_tile.tga", [] {
                          PICTURE p(32, 32, 0xFFE3B341);
                          p.Fill(0, 0, 16, 16, 0xFFC28A1C);
                          p.Fill(16, 16, 32, 32, 0xFFC28A1C);
                          return p;
                      }});
    images.push_back({"notes_panel.tga", [] {
                          PICTURE p(32, 32, 0xFFF2EAD3);
                          p.Frame(0, 0, 32, 32, 1, 0xFF8C7A55);
                          return p;
                      }});
    images.push_back({"loading_background.tga", [] {
                          PICTURE p(32, 16);
                          p.Gradient(0xFF30405A, 0xFF1A2233);
                          return p;
                      }});
    images.push_back({"ready_background.tga", [] {
                          PICTURE p(32, 16);
                          p.Gradient(0xFF2F5A3A, 0xFF1A3322);
                          return p;
                      }});
    images.push_back({"about_background.tga", [] {
                          PICTURE p(32, 32);
                          p.Gradient(0xFFFAF7EE, 0xFFE4DCC8);
                          p.Frame(0, 0, 32, 32, 1, 0xFF6E6048);
                          return p;
                      }});
    images.push_back({"scroll_track.tga", [] {
                          PICTURE p(16, 16, 0xFFD8D4C8);
                          p.Fill(7, 0, 9, 16, 0xFFA8A294);
                          return p;
                      }});
    for (int state = 0; state < 3; ++state)
    {
        const std::string suffix = std::string("_") + STATE_NAMES[state] + ".tga";
        images.push_back({"window_minimise" + suffix, [state] { return WindowButton(state, 0); }});
        images.push_back({"window_fullscreen" + suffix, [state] { return WindowButton(state, 1); }});
        images.push_back({"window_close" + suffix, [state] { return WindowButton(state, 2); }});
        images.push_back({"scroll_decrement" + suffix, [state] { return ScrollArrow(state, true); }});
        images.push_back({"scroll_increment" + suffix, [state] { return ScrollArrow(state, false); }});
        images.push_back({"scroll_thumb" + suffix, [state] { return ScrollThumb(state); }});
        for (const LABELLED_BUTTON& button : LABELLED_BUTTONS)
            images.push_back({std::string(button.m_Name) + suffix, [&button, state] {
                                  return LabelledButton(button, state);
                              }});
    }
    // The game page.
    images.push_back({"digits.tga", [] { return DigitStrip(); }});
    images.push_back({"bar.tga", [] { return Panel(16, 64, 0xFFFFFFFF, 0xFFC0C0C0); }});
    images.push_back({"slot.tga", [] { return Panel(28, 28, 0xFF3A4250, HUD_EDGE); }});
    images.push_back({"slot_pressed.tga", [] {
                          PICTURE p(28, 28, 0xFF5A6B88);
                          p.Frame(0, 0, 28, 28, 2, INK);
                          return p;
                      }});
    images.push_back({"compass.tga", [] { return CompassFace(); }});
    images.push_back({"needle.tga", [] { return Needle(); }});
    images.push_back({"hud_panel.tga", [] { return Panel(120, 20, HUD_FACE, HUD_EDGE); }});
    images.push_back({"map_frame.tga", [] { return Panel(52, 52, 0xFF1A1F28, HUD_EDGE); }});
    // The examined item's name is written in black over its left half, its
    // description in yellow over the right: cream under the one, dark under
    // the other, so that both read.
    images.push_back({"examine_panel.tga", [] {
                          PICTURE p = Panel(64, 32, EXAMINE_NAME_FACE, EXAMINE_EDGE);
                          p.Fill(32, 1, 63, 31, EXAMINE_DESCRIPTION_FACE);
                          return p;
                      }});
    for (int i = 0; i < GPI_CROSSHAIR_COUNT; ++i)
        images.push_back({GPI_CROSSHAIR_FILES[i], [i] { return Crosshair(i); }});
    constexpr const char* ITEM_BUTTONS[] = {"examine", "throw", "use", "camera"};
    constexpr const char* ARROWS[] = {"left", "up", "right", "down"};
    for (int state = 0; state < 3; ++state)
    {
        const std::string suffix = std::string("_") + STATE_NAMES[state] + ".tga";
        for (int symbol = 0; symbol < 4; ++symbol)
            images.push_back({std::string(ITEM_BUTTONS[symbol]) + suffix, [state, symbol] {
                                  return ItemButton(state, symbol);
                              }});
        // The strip's scroll buttons.
        for (int direction : {0, 2})
            images.push_back({std::string("strip_") + ARROWS[direction] + suffix, [state, direction] {
                                  PICTURE p = ButtonPicture(12, 24, state);
                                  Arrow(p, direction, INK);
                                  return p;
                              }});
    }
    // The key indicators, up and held: the arrows, the space bar and the
    // plain keys of the other sets.
    for (int state = 0; state < 2; ++state)
    {
        const std::string suffix = std::string("_") + STATE_NAMES[state] + ".tga";
        for (int direction = 0; direction < 4; ++direction)
            images.push_back({std::string("key_") + ARROWS[direction] + suffix, [state, direction] {
                                  PICTURE p = ButtonPicture(16, 16, state);
                                  Arrow(p, direction, INK);
                                  return p;
                              }});
        images.push_back({"key_space" + suffix, [state] { return ButtonPicture(56, 16, state); }});
        images.push_back({"key" + suffix, [state] { return ButtonPicture(8, 8, state); }});
    }
    constexpr const char* CURSORS[] = {"cursor_openhand.tga",   "cursor_zoom.tga",      "cursor_cangrab.tga",
                                       "cursor_closedhand.tga", "cursor_mouth.tga",     "cursor_too_heavy.tga",
                                       "cursor_question_mark.tga"};
    for (int i = 0; i < 7; ++i)
        images.push_back({CURSORS[i], [i] { return Cursor(i); }});
    AppendRulePictures(images);
    return images;
}

// An opaque picture as a run-length TGA written by the 2D surfaces' own
// writer (the display must be started), through a scratch file.
bool SaveOpaqueTga(const PICTURE& picture, std::string& bytes)
{
    SURFACE surface;
    if (!surface.Create(SURFACE_FORMAT_24, picture.m_Width, picture.m_Height) || !surface.Lock())
        return false;
    for (int y = 0; y < picture.m_Height; ++y)
        for (int x = 0; x < picture.m_Width; ++x)
        {
            const uint32_t texel = picture.m_Texels[size_t(y) * size_t(picture.m_Width) + size_t(x)];
            uint8_t* pixel = surface.m_Pixels + y * surface.m_Pitch + x * 3;
            pixel[0] = uint8_t(texel);
            pixel[1] = uint8_t(texel >> 8);
            pixel[2] = uint8_t(texel >> 16);
        }
    surface.Unlock();
    std::error_code error;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path(error) / ("varnel-picture-" + std::to_string(getpid()) + ".tga");
    bool ok = !error && surface.SaveSurfaceTga(0, scratch.string().c_str()) != 0;
    if (ok)
    {
        std::ifstream file(scratch, std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ok = !bytes.empty();
    }
    std::filesystem::remove(scratch, error);
    return ok;
}

bool IsOpaque(const PICTURE& picture)
{
    for (uint32_t texel : picture.m_Texels)
        if ((texel >> 24) != 0xFF)
            return false;
    return true;
}

// The picture saved in the file kind of its name: opaque TGA pictures by the
// surfaces' writer, the others (cursors with their alpha) through a surface
// of the device.
bool SavePicture(IDirect3DDevice9* device, const SAMPLE_IMAGE& image, std::string& bytes)
{
    const PICTURE picture = image.m_Draw();
    const bool tga = image.m_Name.size() > 4 && image.m_Name.compare(image.m_Name.size() - 4, 4, ".tga") == 0;
    if (tga && IsOpaque(picture))
        return SaveOpaqueTga(picture, bytes);
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(UINT(picture.m_Width), UINT(picture.m_Height), D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return false;
    bool ok = D3DXWriteSurfaceArgb(surface, nullptr, picture.m_Texels.data(), uint32_t(picture.m_Width),
                                   uint32_t(picture.m_Height));
    ID3DXBuffer* buffer = nullptr;
    ok = ok && SUCCEEDED(D3DXSaveSurfaceToFileInMemory(&buffer, tga ? D3DXIFF_TGA : D3DXIFF_PNG, surface, nullptr,
                                                       nullptr));
    if (ok && buffer)
        bytes.assign(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    if (buffer)
        buffer->Release();
    surface->Release();
    return ok && !bytes.empty();
}

// The stock collision objects, which the player loads from the interface's
// files too: written by their own writer into a scratch folder, then read.
bool ReadStockObjects(std::vector<std::pair<std::string, std::string>>& files)
{
    std::error_code error;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path(error) / ("varnel-interface-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch, error);
    bool ok = !error && WriteStockObjects(scratch.string().c_str());
    for (int i = 0; i < 3 && ok; ++i)
    {
        std::ifstream file(scratch / STOCK_OBJECT_NAMES[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ok = !bytes.empty();
        files.emplace_back(STOCK_OBJECT_NAMES[i], std::move(bytes));
    }
    std::filesystem::remove_all(scratch, error);
    return ok;
}

} // namespace

std::vector<std::string> GetSampleInterfaceImageNames()
{
    std::vector<std::string> names;
    for (const SAMPLE_IMAGE& image : SampleImages())
        names.push_back(image.m_Name);
    return names;
}

// The about box's page: headings, a picture of the archive and a table of
// the keys, all of it in view at once. Fixed text, so the archive stays the
// same every run. The keys are those of the sample's point-and-click scheme,
// as the player reads them; the page says only what the player and the
// sample are.
static std::string SampleAboutPage()
{
    return "<html><head><title>About</title></head><body>\n"
           "<center><h1>About the player</h1></center>\n"
           "<p>Plays the games made with the kit. The keys of the sample game are below.</p>\n"
           "<img src=banner_tile.tga width=32>\n"
           "<h2>Keys</h2>\n"
           "<table border=1 cellpadding=2 bordercolor=#808080>\n"
           "<tr bgcolor=#e0e0e0><td width=40%><b>Key</b></td><td><b>Does</b></td></tr>\n"
           "<tr><td>Arrows</td><td>Walk and turn</td></tr>\n"
           "<tr><td>Space</td><td>Walk ahead, steering with the mouse</td></tr>\n"
           "<tr><td>Pause</td><td>Pause the game; again to go on</td></tr>\n"
           "<tr><td>Escape</td><td>Close the player (in full screen: leave full screen)</td></tr>\n"
           "</table>\n"
           "<h2>The sample</h2>\n"
           "<p>The sample game, this page and its pictures are written from code by make-sample.</p>\n"
           "</body></html>\n";
}

bool WriteSampleInterface(const char* archivePath, const char* ascPath)
{
    if (!archivePath || !ascPath)
        return false;
    std::ifstream source(ascPath, std::ios::binary);
    if (!source)
    {
        std::fprintf(stderr, "make-sample: cannot read %s\n", ascPath);
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());

    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D)
    {
        std::fprintf(stderr, "make-sample: no graphics device for the interface pictures\n");
        return false;
    }
    D3DPRESENT_PARAMETERS parameters = D3D9WindowedParameters(64, 64, nullptr);
    IDirect3DDevice9* device = nullptr;
    if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device)) ||
        !device)
    {
        direct3D->Release();
        std::fprintf(stderr, "make-sample: no graphics device for the interface pictures\n");
        return false;
    }

    const std::filesystem::path path(archivePath);
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    // The opaque pictures are written by the 2D surfaces' TGA writer.
    bool ok = g_GraphicsLibrary.Initialise(nullptr, 1) == 1;
    {
        FILEWRITER_DISK writer(folder.c_str());
        ok = writer.OpenFile(path.filename().string().c_str(), FILE_MODE_BINARY, 0) != 0;
        ok = ok && WriteArchiveEntry(&writer, "default.asc", text.data(), text.size(), false);
        const std::string about = SampleAboutPage();
        ok = ok && WriteArchiveEntry(&writer, "about.html", about.data(), about.size(), false);
        for (const SAMPLE_IMAGE& image : SampleImages())
        {
            std::string bytes;
            if (!ok)
                break;
            ok = SavePicture(device, image, bytes) &&
                 WriteArchiveEntry(&writer, image.m_Name.c_str(), bytes.data(), bytes.size(), false);
            if (!ok)
                std::fprintf(stderr, "make-sample: cannot make the interface picture %s\n", image.m_Name.c_str());
        }
        std::vector<std::pair<std::string, std::string>> stock;
        ok = ok && ReadStockObjects(stock);
        for (const auto& [name, bytes] : stock)
            ok = ok && WriteArchiveEntry(&writer, name.c_str(), bytes.data(), bytes.size(), false);
        if (!ok)
            std::fprintf(stderr, "make-sample: cannot pack the interface archive %s\n", archivePath);
        writer.Close();
    }
    g_GraphicsLibrary.Release(1);
    DirectDrawResetSettings();
    device->Release();
    direct3D->Release();
    return ok;
}

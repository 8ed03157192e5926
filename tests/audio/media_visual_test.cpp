// The shared part of pictures, videos and views on the headless device: how
// they are shown, the grey-level hotspot read from a real picture file found
// through the game's user data, dismissal by click, "Play On", and the
// caption texture read back from the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/media_visual.h"
#include "core/global_tables.h"
#include "core/method_table.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "platform/graphics/font_face.h"
#include "platform/graphics/image_codec.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/audio/test_picture.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{

// A prop that shows media the way a billboard does, recording what it was
// asked to show.
class TEST_SCREEN : public GAME_OBJECT
{
public:
  explicit TEST_SCREEN(GAME* game) : GAME_OBJECT(game) {}
  int GetKind() const override { return KIND_ACTIVE_PROP; }
  bool Initialise() override
  {
    if (!GAME_OBJECT::Initialise())
      return false;
    const PROPERTY argument("Visual Media Name", TYPED_VALUE(""));
    RegisterMethod(GetMethods(), "Display Media", "%s starts displaying %s", this, &TEST_SCREEN::Display,
                   {&argument});
    return true;
  }
  int Display(PROPERTY* name)
  {
    m_Shown = name ? name->GetValue().AsText() : "";
    return 1;
  }
  std::string m_Shown;

protected:
  ~TEST_SCREEN() override = default;
};

constexpr int DEVICE_SIDE = 256;
// The hotspot picture: 4 x 2 texels, grey level 3 on the left half of the
// top row, black elsewhere except 200 at the bottom right.
constexpr uint32_t HOTSPOT_WIDTH = 4;
constexpr uint32_t HOTSPOT_HEIGHT = 2;

class MEDIA_VISUAL_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook(
      [this](const char* text, const char*, uint32_t)
      {
        m_Boxes.emplace_back(text ? text : "");
        return IDOK;
      });
    DestroyGlobalRenderer();
    if (!CreateGlobalRenderer()->CreateDevice(nullptr, DEVICE_SIDE, DEVICE_SIDE, 0x605))
      GTEST_SKIP() << "no graphics device";
    // A dataset of empty kind folders; its pictures folder holds the
    // hotspot, and a picture lies just outside it.
    for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
      std::filesystem::create_directories(m_Files.Path() / GetPaletteKindFolder(kind));
    const std::string images = GetPaletteKindFolder(PALETTE_IMAGE);
    const uint32_t grey3 = 0xFF030303u, black = 0xFF000000u, high = 0xFFC8C8C8u;
    const uint32_t texels[HOTSPOT_WIDTH * HOTSPOT_HEIGHT] = {grey3, grey3, black, black, black, black, black, high};
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(EncodeImage(IMAGE_FILE_KIND::BMP, texels, HOTSPOT_WIDTH, HOTSPOT_HEIGHT, false, bmp));
    m_Files.WriteFile(images + "/regions.bmp", std::string(bmp.begin(), bmp.end()));
    m_Files.WriteFile("outside.bmp", std::string(bmp.begin(), bmp.end()));
    // One of the dataset's own pictures, listed by an entry.
    m_Files.WriteFile(images + "/stock.bmp", std::string(bmp.begin(), bmp.end()));
    m_Files.WriteFile(images + "/stock.image", "Name=Stock\nObject=stock.bmp\n");
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Files.Path().string().c_str()));
    SetApplicationDataset(&m_Dataset);
    m_Game = MakeGame();
    ASSERT_TRUE(m_Game);
  }

  void TearDown() override
  {
    m_Game.reset();
    SetApplicationDataset(nullptr);
    m_Dataset.Clear();
    DestroyGlobalRenderer();
    SetMessageBoxHook({});
  }

  template <class CLASS>
  CLASS* Add(const char* name, const std::vector<std::pair<const char*, TYPED_VALUE>>& settings = {})
  {
    auto* object = new CLASS(m_Game.get());
    object->GetProperties().Create("Name", TYPED_VALUE(name));
    for (const auto& [key, value] : settings)
      object->GetProperties().Create(key, value);
    if (!object->InitialiseFrom(nullptr) || !object->RegisterWithGame())
    {
      object->Release();
      return nullptr;
    }
    return object;
  }
  TEST_PICTURE* AddPicture(const std::vector<std::pair<const char*, TYPED_VALUE>>& settings = {})
  {
    return Add<TEST_PICTURE>("Poster", settings);
  }
  static void Set(GAME_OBJECT* object, const char* name, const TYPED_VALUE& value)
  {
    object->GetProperties().Find(name)->SetValue(value);
  }
  static int IntOf(GAME_OBJECT* object, const char* name)
  {
    return object->GetProperties().Find(name)->GetValue().AsInt();
  }
  bool Reported(const std::string& text) const
  {
    for (const std::string& box : m_Boxes)
      if (box.find(text) != std::string::npos)
        return true;
    return false;
  }

  // The caption texture's texels as ARGB, row by row.
  static std::vector<uint32_t> ReadTexture(TEXTURE* texture)
  {
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* surface = nullptr;
    if (texture && texture->GetTexture() && SUCCEEDED(texture->GetTexture()->GetSurfaceLevel(0, &surface)) && surface)
    {
      uint32_t width = 0, height = 0;
      D3DXReadSurfaceArgb(surface, nullptr, width, height, pixels);
      surface->Release();
    }
    return pixels;
  }
  // How much brighter than the grey background the texels are, summed, and
  // the ink's leftmost and rightmost columns.
  struct INK
  {
    long m_Sum = 0;
    int m_Left = MEDIA_CAPTION_SIZE;
    int m_Right = -1;
  };
  static INK MeasureInk(const std::vector<uint32_t>& pixels)
  {
    INK ink;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
      const int green = int((pixels[i] >> 8) & 0xFF);
      if (green <= 0x80 + 8)
        continue;
      ink.m_Sum += green - 0x80;
      const int x = int(i % MEDIA_CAPTION_SIZE);
      ink.m_Left = std::min(ink.m_Left, x);
      ink.m_Right = std::max(ink.m_Right, x);
    }
    return ink;
  }
  INK CaptionInk(const char* colour, const char* alignment = "Centre Justified")
  {
    const std::string name = std::string(colour) + " " + alignment;
    TEST_PICTURE* medium = Add<TEST_PICTURE>(name.c_str(), {{"Overlay Text", TYPED_VALUE("II")},
                                                      {"Overlay Colour", TYPED_VALUE(colour)},
                                                      {"Text Alignment", TYPED_VALUE(alignment)},
                                                      {"Subtitle Size", TYPED_VALUE(int32_t(48))}});
    EXPECT_NE(medium, nullptr);
    TEXTURE* caption = medium ? medium->GetOverlayTexture() : nullptr;
    EXPECT_NE(caption, nullptr) << colour;
    const std::vector<uint32_t> pixels = ReadTexture(caption);
    EXPECT_EQ(pixels.size(), size_t(MEDIA_CAPTION_SIZE) * MEDIA_CAPTION_SIZE);
    return MeasureInk(pixels);
  }

  TEMP_FOLDER m_Files;
  DATASET m_Dataset;
  OWNED<GAME> m_Game;
  std::vector<std::string> m_Boxes;
};

TEST_F(MEDIA_VISUAL_TEST, DeclaresItsPropertiesAndReadsThem)
{
  TEST_PICTURE* medium = AddPicture({{"Description", TYPED_VALUE("A harbour at dusk")}});
  ASSERT_NE(medium, nullptr);
  EXPECT_TRUE(medium->IsVisual());
  // The caption starts as the description and is what lists show.
  EXPECT_STREQ(medium->GetOverlayText(), "A harbour at dusk");
  EXPECT_STREQ(medium->GetName(), "A harbour at dusk");
  EXPECT_NE(medium->GetSubtitleFont(), nullptr);
  PROPERTY* colour = medium->GetProperties().Find("Overlay Colour");
  ASSERT_EQ(colour->GetChoiceCount(), NAMED_COLOUR_COUNT);
  EXPECT_EQ(colour->GetChoice(14)->AsText(), "Orange");
  EXPECT_TRUE(medium->GetMethodTable().Find("Play On"));
  PROPERTY* font = medium->GetProperties().Find("Subtitle Font");
  medium->FillChoices(font);
  EXPECT_GT(font->GetChoiceCount(), 0);
  // A size from the game data far past any screen still gives a font.
  Set(medium, "Subtitle Size", TYPED_VALUE(int32_t(2000000000)));
  EXPECT_NE(medium->GetSubtitleFont(), nullptr);

  struct CASE
  {
    const char* m_DisplayAs;
    bool m_FullScreen;
  };
  for (const CASE& c : {CASE{"Full Screen", true}, CASE{"full screen", true}, CASE{"Pop Up", false},
                        CASE{"Sideways", false}})
  {
    Set(medium, "Display As", TYPED_VALUE(c.m_DisplayAs));
    EXPECT_EQ(medium->IsFullScreen(), c.m_FullScreen) << c.m_DisplayAs;
  }
  // Alignment is compared exactly.
  for (const auto& [text, flag] : std::vector<std::pair<const char*, uint32_t>>{
         {"Left Justified", DT_LEFT}, {"Right Justified", DT_RIGHT}, {"left justified", DT_CENTER}, {"", DT_CENTER}})
  {
    Set(medium, "Text Alignment", TYPED_VALUE(text));
    EXPECT_EQ(medium->GetTextAlignment(), flag) << text;
  }
  for (const auto& [name, argb] : std::vector<std::pair<const char*, D3DCOLOR>>{
         {"RED", g_NamedColours[2].m_Colour}, {"Mauve", g_NamedColours[NAMED_COLOUR_WHITE].m_Colour}})
  {
    Set(medium, "Overlay Colour", TYPED_VALUE(name));
    EXPECT_EQ(medium->GetOverlayColour(), argb) << name;
  }
}

TEST_F(MEDIA_VISUAL_TEST, WithoutAHotspotEveryClickInsideIsRegionOne)
{
  TEST_PICTURE* medium = AddPicture({{"Click Dismiss", TYPED_VALUE(false)}});
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->GetHotspotValue(0.0f, 0.0f), 1);
  EXPECT_EQ(medium->GetHotspotValue(0.99f, 0.5f), 1);
  for (float outside : {1.0f, -0.01f, 2.0f})
    EXPECT_EQ(medium->GetHotspotValue(outside, 0.5f), 0) << outside;
  medium->SetClickedAt(0.5f, 0.5f);
  EXPECT_EQ(IntOf(medium, "Clicked"), 1);
  medium->SetMouseOverAt(0.5f, 0.5f);
  EXPECT_EQ(IntOf(medium, "Mouse Over"), 1);
  medium->ResetEvents();
  EXPECT_EQ(IntOf(medium, "Clicked"), 0);
  EXPECT_EQ(IntOf(medium, "Mouse Over"), 0);
}

TEST_F(MEDIA_VISUAL_TEST, AGreyLevelHotspotGivesRegionNumbers)
{
  TEST_PICTURE* medium = AddPicture({{"Hotspot Filename", TYPED_VALUE("regions.bmp")}});
  ASSERT_NE(medium, nullptr);
  ASSERT_TRUE(m_Boxes.empty()) << m_Boxes.front();
  struct CASE
  {
    float m_U, m_V;
    int m_Region;
  };
  for (const CASE& c : {CASE{0.1f, 0.2f, 3}, CASE{0.49f, 0.49f, 3}, CASE{0.5f, 0.2f, 0}, CASE{0.1f, 0.6f, 0},
                        CASE{0.99f, 0.99f, 200}, CASE{0.9999999f, 0.9999999f, 200}, CASE{1.0f, 0.2f, 0},
                        CASE{0.1f, 1.0f, 0}})
    EXPECT_EQ(medium->GetHotspotValue(c.m_U, c.m_V), c.m_Region) << c.m_U << ", " << c.m_V;
  // The file was taken into the game as its user data, and is packaged.
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  medium->CollectRequiredFiles(names, sources);
  bool listed = false;
  for (char* name : names)
    listed = listed || std::string(name) == "regions.bmp";
  EXPECT_TRUE(listed);
  for (char* name : names)
    std::free(name);
}

TEST_F(MEDIA_VISUAL_TEST, TheDatasetsOwnPictureIsFoundByItsFileName)
{
  ASSERT_TRUE(m_Dataset.HasObjectFile("stock.bmp", PALETTE_IMAGE));
  // The folder part of the name is the author's machine's: only the file
  // name counts, and no user data is made for it.
  TEST_PICTURE* medium = AddPicture({{"Hotspot Filename", TYPED_VALUE("C:\\Pictures\\stock.bmp")}});
  ASSERT_NE(medium, nullptr);
  EXPECT_TRUE(m_Boxes.empty()) << m_Boxes.front();
  EXPECT_EQ(medium->GetHotspotValue(0.1f, 0.2f), 3);
  EXPECT_EQ(m_Game->GetKindList(KIND_USER_DATA)->GetCount(), 0);
}

TEST_F(MEDIA_VISUAL_TEST, HotspotNamesStayInsideTheGamesFolders)
{
  // The picture beside the pictures folder exists, but a game's name may not
  // reach it; a name that is nowhere leaves the whole medium one region.
  for (const char* name : {"../outside.bmp", "/etc/passwd", "missing.bmp"})
  {
    m_Boxes.clear();
    TEST_PICTURE* medium = Add<TEST_PICTURE>(name, {{"Hotspot Filename", TYPED_VALUE(name)}});
    ASSERT_NE(medium, nullptr) << name;
    EXPECT_FALSE(m_Boxes.empty()) << name;
    EXPECT_EQ(medium->GetHotspotValue(0.1f, 0.2f), 1) << name;
  }
  EXPECT_TRUE(Reported("Failed to bundle and get filename for hotpot texture"));
  // A good name set at run time loads; a bad one afterwards leaves none.
  TEST_PICTURE* medium = AddPicture();
  Set(medium, "Hotspot Filename", TYPED_VALUE("regions.bmp"));
  EXPECT_EQ(medium->GetHotspotValue(0.1f, 0.2f), 3);
  Set(medium, "Hotspot Filename", TYPED_VALUE("../outside.bmp"));
  EXPECT_EQ(medium->GetHotspotValue(0.1f, 0.2f), 3) << "a refused name keeps the loaded hotspot";
}

TEST_F(MEDIA_VISUAL_TEST, AClickOnARegionDismissesAPlayingMedium)
{
  TEST_PICTURE* medium = AddPicture({{"Hotspot Filename", TYPED_VALUE("regions.bmp")}});
  ASSERT_NE(medium, nullptr);
  ASSERT_TRUE(medium->ShowAndPlay());
  ASSERT_TRUE(medium->IsShown());
  // Black is no region: nothing changes.
  medium->SetClickedAt(0.9f, 0.2f);
  EXPECT_TRUE(medium->IsShown());
  EXPECT_TRUE(medium->IsPlaying());
  medium->SetClickedAt(0.1f, 0.2f);
  EXPECT_EQ(IntOf(medium, "Clicked"), 3);
  EXPECT_FALSE(medium->IsShown());
  EXPECT_FALSE(medium->IsPlaying());

  // Shown again in the same frame: the end-of-frame reset is no click.
  ASSERT_TRUE(medium->ShowAndPlay());
  medium->ResetEvents();
  EXPECT_TRUE(medium->IsShown());

  // Without "Click Dismiss" a click only counts.
  Set(medium, "Click Dismiss", TYPED_VALUE(false));
  medium->SetClickedAt(0.99f, 0.99f);
  EXPECT_EQ(IntOf(medium, "Clicked"), 200);
  EXPECT_TRUE(medium->IsShown());
  // Stopping a medium that does not play hides nothing.
  medium->Stop();
  EXPECT_FALSE(medium->StopAndHide());
  EXPECT_TRUE(medium->IsShown());
}

TEST_F(MEDIA_VISUAL_TEST, PlayOnAsksTheNamedPropToDisplayTheMedium)
{
  TEST_SCREEN* screen = Add<TEST_SCREEN>("Harbour Screen");
  TEST_PICTURE* medium = AddPicture({{"Overlay Text", TYPED_VALUE("Caption")}});
  ASSERT_TRUE(screen && medium);
  PROPERTY unknown("Billboard Prop Name", TYPED_VALUE("Nowhere"));
  EXPECT_EQ(medium->OnPlayOn(&unknown), 0);
  EXPECT_EQ(screen->m_Shown, "");
  PROPERTY named("Billboard Prop Name", TYPED_VALUE("harbour screen"));
  EXPECT_EQ(medium->GetMethodTable().Invoke("Play On", &named), 1);
  // The billboard finds media by the game's name, not the caption.
  EXPECT_EQ(screen->m_Shown, "Poster");
}

TEST_F(MEDIA_VISUAL_TEST, CaptionTextureHoldsTheTextAsLaidOut)
{
  // Nothing to draw without text.
  TEST_PICTURE* silent = Add<TEST_PICTURE>("Silent");
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->GetOverlayTexture(), nullptr);

  const INK white = CaptionInk("White");
  const INK cream = CaptionInk("Cream");
  const INK unknown = CaptionInk("Mauve");
  ASSERT_GT(cream.m_Sum, 0);
  // White is drawn twice, the second copy offset: more ink than one copy of
  // a near-white colour.
  EXPECT_GT(white.m_Sum, cream.m_Sum + cream.m_Sum / 10);
  // An unknown colour is white.
  EXPECT_EQ(unknown.m_Sum, white.m_Sum);
  // Centred on the 1024-wide page squeezed into 512 texels.
  EXPECT_NEAR((white.m_Left + white.m_Right) / 2, MEDIA_CAPTION_SIZE / 2, 8);
  const INK left = CaptionInk("Cream", "Left Justified");
  const INK right = CaptionInk("Cream", "Right Justified");
  EXPECT_LT(left.m_Left, 8);
  EXPECT_GT(right.m_Right, MEDIA_CAPTION_SIZE - 9);
}

TEST_F(MEDIA_VISUAL_TEST, CaptionIsMadeAgainAfterChangesAndDeviceLoss)
{
  TEST_PICTURE* medium =
    AddPicture({{"Overlay Text", TYPED_VALUE("I")}, {"Text Alignment", TYPED_VALUE("Left Justified")}});
  ASSERT_NE(medium, nullptr);
  TEXTURE* first = medium->GetOverlayTexture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(medium->GetOverlayTexture(), first) << "kept while nothing changed";
  const long narrow = MeasureInk(ReadTexture(first)).m_Sum;

  Set(medium, "Overlay Text", TYPED_VALUE("IIIIII"));
  TEXTURE* second = medium->GetOverlayTexture();
  ASSERT_NE(second, nullptr);
  EXPECT_GT(MeasureInk(ReadTexture(second)).m_Sum, narrow * 3);

  medium->OnLostDevice();
  EXPECT_TRUE(medium->OnResetDevice());
  TEXTURE* third = medium->GetOverlayTexture();
  ASSERT_NE(third, nullptr);
  EXPECT_GT(MeasureInk(ReadTexture(third)).m_Sum, narrow * 3);

  // The renderer's viewport and targets are the back buffer's again.
  IDirect3DDevice9* device = g_Renderer->GetDevice();
  D3DVIEWPORT9 viewport = {};
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, DWORD(DEVICE_SIDE));
  IDirect3DSurface9* target = nullptr;
  ASSERT_TRUE(SUCCEEDED(device->GetRenderTarget(0, &target)));
  EXPECT_EQ(target, g_Renderer->GetBackBufferSurface());
  target->Release();

  Set(medium, "Overlay Text", TYPED_VALUE(""));
  EXPECT_EQ(medium->GetOverlayTexture(), nullptr);
}

// A billboard keeps its own reference to the caption it shows; that must not
// keep the render target alive through a reset, or the device never comes
// back. The next request makes the caption again.
TEST_F(MEDIA_VISUAL_TEST, ACaptionHeldElsewhereLetsTheDeviceReset)
{
  TEST_PICTURE* medium = AddPicture({{"Overlay Text", TYPED_VALUE("I")}});
  ASSERT_NE(medium, nullptr);
  TEXTURE* shown = medium->GetOverlayTexture();
  ASSERT_NE(shown, nullptr);
  HoldTexture(shown);
  EXPECT_TRUE(g_Renderer->ResetDevice(nullptr));
  TEXTURE* again = medium->GetOverlayTexture();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, shown);
  EXPECT_GT(MeasureInk(ReadTexture(again)).m_Sum, 0);
  ReleaseTextureHold(shown);
}

} // namespace

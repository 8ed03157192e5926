/*
 * Tests how the renderer loads, shares and releases textures. Pictures and animation lists are
 * written to a temporary folder, a folder reader is rooted there, and the renderer loads through
 * it by name. Entries are found by file name and counted by references, so most tests end by
 * giving back what they loaded. A picture that cannot be loaded comes back from LoadTexture as the
 * blank texture, which is counted too and has to be released like any other. Animated textures
 * hold references to their frames, which may themselves be animated.
 */
#include "render_test_fixture.h"

#include <string>

#include "core/diagnostics.h"
#include "core/folder_source.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/animated_texture.h"
#include "render/texture_cache.h"
#include "tests/support/temp_folder.h"

namespace
{
class TEXTURE_CACHE_TEST : public RENDERER_TEST
{
protected:
    // Writes a picture of one colour (ARGB) in the format of the extension.
    void WritePicture(const std::string& relative, uint32_t argb, UINT size = 16)
    {
        const std::filesystem::path path = m_Folder.Path() / relative;
        // Lets a test name a subfolder that does not exist yet, as in "a/wall.png".
        std::filesystem::create_directories(path.parent_path());
        TEXTURE picture;
        ASSERT_TRUE(picture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, size, size, 0));
        // The top byte of argb is not used: the picture is written opaque.
        picture.FillColour(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                           1.0f);
        const std::string extension = path.extension().string();
        // Compared with case, so "WALL.PNG" reaches the last branch, which is PNG anyway. An
        // extension not named here is written as PNG too.
        const D3DXIMAGE_FILEFORMAT format = extension == ".jpg"   ? D3DXIFF_JPG
                                            : extension == ".bmp" ? D3DXIFF_BMP
                                                                  : D3DXIFF_PNG;
        ASSERT_TRUE(SUCCEEDED(D3DXSaveTextureToFileA(path.string().c_str(), format, picture.GetBaseTexture(), nullptr)));
    }

    // Roots a new reader at the folder, or at a subfolder that is created if needed. It replaces
    // the previous reader, so a pointer from an earlier call is no longer valid.
    FILEREADER_FOLDER* Reader(const std::string& relative = "")
    {
        m_Reader = std::make_unique<FILEREADER_FOLDER>();
        const std::filesystem::path path = relative.empty() ? m_Folder.Path() : m_Folder.Path() / relative;
        std::filesystem::create_directories(path);
        m_Reader->SetSource(path.string().c_str());
        return m_Reader.get();
    }

    // The ARGB of texel (0, 0) of level 0.
    static uint32_t FirstTexel(TEXTURE* texture)
    {
        // Gives 0 for a texture without a device object or one that cannot be read, so a failed
        // load shows as a wrong colour instead of a crash.
        IDirect3DSurface9* surface = nullptr;
        if (!texture->GetTexture() || FAILED(texture->GetTexture()->GetSurfaceLevel(0, &surface)))
            return 0;
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> argb;
        const RECT rect = {0, 0, 1, 1};
        D3DXReadSurfaceArgb(surface, &rect, width, height, argb);
        // GetSurfaceLevel added a reference, which would otherwise keep the texture alive.
        surface->Release();
        return argb.empty() ? 0 : argb[0];
    }

    // Declared before the reader, so it is destroyed after it and the folder outlives its user.
    TEMP_FOLDER m_Folder;
    std::unique_ptr<FILEREADER_FOLDER> m_Reader;
};

// Compares red, green and blue one by one and ignores alpha. The tolerance allows for formats that
// do not keep colours exactly.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 6)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}
} // namespace

TEST(TextureCacheNames, KindsAndOptions)
{
    EXPECT_EQ(TextureFileKind("wall.PNG"), TEXTURE_FILE_IMAGE);
    EXPECT_EQ(TextureFileKind("clip.mpeg"), TEXTURE_FILE_MOVIE);
    EXPECT_EQ(TextureFileKind("fire.ani"), TEXTURE_FILE_ANIMATED);
    EXPECT_EQ(TextureFileKind("notes.txt"), TEXTURE_FILE_NONE);
    EXPECT_EQ(TextureFileKind("noextension"), TEXTURE_FILE_NONE);
    // A name without an extension normally has no kind; this one belongs to a texture the renderer
    // makes itself.
    EXPECT_EQ(TextureFileKind("renderer_grey_texture"), TEXTURE_FILE_IMAGE);
    EXPECT_EQ(TextureNameOptions("wall[mP].png"), TEXTURE_OPTION_NO_MIPS | TEXTURE_OPTION_POINT);
    // Only the first pair of brackets is read, so the L in the second adds nothing.
    EXPECT_EQ(TextureNameOptions("wall[C]x[L].png"), TEXTURE_OPTION_NO_DXT1);
    EXPECT_EQ(TextureNameOptions("wall.png"), 0u);
}

TEST(AnimationFrames, ParsesLinesDurationsAndBounds)
{
    // Covers a space and a tab before the duration, a negative number, a word in place of a
    // number, and an entry after an empty line.
    const std::string text = "a.png 1.0\r\nb.png\t0.5\r\nc.png -2\r\nd.png x\r\n\r\ne.png 3\r\n";
    std::vector<ANIMATION_FRAME_LINE> frames = ParseAnimationFrames(text.data(), text.size());
    ASSERT_EQ(frames.size(), 4u); // the empty line ends the list
    EXPECT_EQ(frames[1].m_Name, "b.png");
    EXPECT_FLOAT_EQ(frames[1].m_Duration, 0.5f);
    EXPECT_FLOAT_EQ(frames[2].m_Duration, 1.0f); // negative: 1
    EXPECT_FLOAT_EQ(frames[3].m_Duration, 1.0f); // not a number: the previous line's

    const std::string first = "a.png x\r";
    // The first line has no earlier duration to fall back on, so it gets 0. The lone carriage
    // return shows that a line feed is not needed to end a line.
    EXPECT_FLOAT_EQ(ParseAnimationFrames(first.data(), first.size())[0].m_Duration, 0.0f);

    std::string ends = "a.png\rb.png";
    // Position 5 is the carriage return after "a.png". With the end byte there, the second name is
    // not read.
    ends[5] = char(204); // the end byte of in-memory sources
    EXPECT_EQ(ParseAnimationFrames(ends.data(), ends.size()).size(), 1u);

    // A line longer than the limit is cut, not overrun; the next line follows.
    const std::string longLine = std::string(1000, 'x') + ".png 2\r\nz.png\r\n";
    frames = ParseAnimationFrames(longLine.data(), longLine.size());
    ASSERT_EQ(frames.size(), 2u);
    // The name is cut at the limit, and the rest of that line is skipped rather than taken for
    // another entry.
    EXPECT_EQ(frames[0].m_Name.size(), ANIMATION_LINE_LIMIT);
    EXPECT_EQ(frames[1].m_Name, "z.png");
}

TEST_F(TEXTURE_CACHE_TEST, SharesTexturesByFileNameWithoutCase)
{
    WritePicture("a/wall.png", 0xFF0000FF);
    WritePicture("b/WALL.PNG", 0xFFFF0000);
    // The folder in the name is dropped: the reader is already rooted at "a" and finds the file by
    // its last part.
    TEXTURE* first = m_Renderer->LoadTexture("a\\wall.png", Reader("a"));
    ASSERT_NE(first, m_Renderer->GetBlankTexture());
    TEXTURE* second = m_Renderer->LoadTexture("b\\WALL.PNG", Reader("b"));
    // The other folder holds a red picture, but the name alone decides, so the blue one already
    // loaded comes back with a second reference and keeps its first spelling.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetReferenceCount(), 2);
    EXPECT_STREQ(m_Renderer->GetTextureName(first), "wall.png");
    EXPECT_TRUE(NearColour(FirstTexel(first), 0x0000FF));

    // False means that others still hold the texture; true means that this release destroyed it.
    EXPECT_FALSE(m_Renderer->ReleaseTexture(first));
    EXPECT_TRUE(m_Renderer->ReleaseTexture(second));
    EXPECT_EQ(m_Renderer->FindTexture("wall.png"), nullptr);
    // A later load reads the file again.
    TEXTURE* again = m_Renderer->LoadTexture("wall.png", Reader("b"));
    EXPECT_TRUE(NearColour(FirstTexel(again), 0xFF0000));
    m_Renderer->ReleaseTexture(again);
}

TEST_F(TEXTURE_CACHE_TEST, ReloadLoadsAgainInPlace)
{
    WritePicture("wall.png", 0xFF0000FF);
    TEXTURE* texture = m_Renderer->LoadTexture("wall.png", Reader());
    WritePicture("wall.png", 0xFF00FF00);
    // The reload fills the existing object, so pointers held elsewhere stay good, and it takes no
    // further reference.
    TEXTURE* reloaded = m_Renderer->LoadTextureFile(0x15 | TEXTURE_LOAD_RELOAD, "wall.png", false, D3DFMT_UNKNOWN,
                                                    Reader());
    EXPECT_EQ(reloaded, texture);
    EXPECT_EQ(texture->GetReferenceCount(), 1);
    EXPECT_TRUE(NearColour(FirstTexel(texture), 0x00FF00));
    // A failed reload keeps the entry without a device object.
    std::filesystem::remove(m_Folder.Path() / "wall.png");
    m_Folder.WriteFile("wall.png", "not a picture");
    EXPECT_EQ(m_Renderer->LoadTextureFile(0x15 | TEXTURE_LOAD_RELOAD, "wall.png", false, D3DFMT_UNKNOWN, Reader()),
              texture);
    // Users of a texture must reckon with this state: the entry is still found by name but has
    // nothing to bind.
    EXPECT_EQ(texture->GetResource(), nullptr);
    EXPECT_EQ(m_Renderer->FindTexture("wall.png"), texture);
    // The failed reload took no reference either, so one release is enough.
    m_Renderer->ReleaseTexture(texture);
}

TEST_F(TEXTURE_CACHE_TEST, OptionsInBracketsStayInTheName)
{
    // At 64 pixels a full chain would have 7 levels, 64 down to 1, so a count of 1 shows that the
    // option was obeyed.
    WritePicture("wall[MP].png", 0xFF00FF00, 64);
    TEXTURE* texture = m_Renderer->LoadTexture("wall[MP].png", Reader());
    ASSERT_NE(texture, m_Renderer->GetBlankTexture());
    EXPECT_EQ(texture->GetTexture()->GetLevelCount(), 1u);
    EXPECT_TRUE(texture->GetKindFlags() & TEXTURE_MARK_P);
    EXPECT_NE(m_Renderer->FindTexture("WALL[mp].PNG"), nullptr);
    m_Renderer->ReleaseTexture(texture);
}

TEST_F(TEXTURE_CACHE_TEST, MissingImagesFallBackToJpegThenBlank)
{
    WritePicture("wall.jpg", 0xFF808080);
    TEXTURE* texture = m_Renderer->LoadTexture("wall.tga", Reader());
    ASSERT_NE(texture, m_Renderer->GetBlankTexture());
    // The entry takes the name of the file that was found, not the one asked for.
    EXPECT_STREQ(m_Renderer->GetTextureName(texture), "wall.jpg");
    m_Renderer->ReleaseTexture(texture);

    TEXTURE* blank = m_Renderer->LoadTexture("missing.jpg", Reader());
    EXPECT_EQ(blank, m_Renderer->GetBlankTexture());
    // One reference is the renderer's own and one came from this load, so the blank texture must
    // be released like a real one.
    EXPECT_EQ(blank->GetReferenceCount(), 2);
    m_Renderer->ReleaseTexture(blank);
    // The lower call gives null for a missing file; the blank texture is put in its place by
    // LoadTexture.
    EXPECT_EQ(m_Renderer->LoadTextureFile(0x15, "missing.png", false, D3DFMT_UNKNOWN, Reader()), nullptr);
    TEXTURE* unknown = m_Renderer->LoadTexture("readme.txt", Reader());
    EXPECT_EQ(unknown, m_Renderer->GetBlankTexture());
    m_Renderer->ReleaseTexture(unknown);
}

// The kinds the texture table names besides the common ones: a binary PPM
// and a Radiance picture become textures of their own colours.
TEST_F(TEXTURE_CACHE_TEST, PortableMapAndRadiancePicturesLoad)
{
    std::string ppm = "P6\n2 2\n255\n";
    for (int i = 0; i < 4; ++i)
        ppm += std::string("\x00\x00\xFF", 3);
    m_Folder.WriteFile("wall.ppm", ppm);
    // (0.5, 0, 1.0) in each of four flat pixels.
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n";
    // The shared exponent 0x81 stands for 2, so 0x40 is 64 / 256 * 2 = 0.5 and 0x80 is 1.0.
    for (int i = 0; i < 4; ++i)
        hdr += std::string("\x40\x00\x80\x81", 4);
    m_Folder.WriteFile("sky.hdr", hdr);
    // The linear 0.5 is expected as 0xBA, not 0x80: 0.5 to the power 1 / 2.2 is 0.73, and 0.73 *
    // 255 is about 186.
    for (const auto& [name, colour] : {std::pair{"wall.ppm", 0x0000FFu}, std::pair{"sky.hdr", 0xBA00FFu}})
    {
        // Adds the file name to a failure, as both pictures go through the same checks.
        SCOPED_TRACE(name);
        TEXTURE* texture = m_Renderer->LoadTexture(name, Reader());
        ASSERT_NE(texture, m_Renderer->GetBlankTexture());
        EXPECT_STREQ(m_Renderer->GetTextureName(texture), name);
        EXPECT_TRUE(NearColour(FirstTexel(texture), colour, 2)) << std::hex << FirstTexel(texture);
        m_Renderer->ReleaseTexture(texture);
    }
}

TEST_F(TEXTURE_CACHE_TEST, DefaultTexturesAreFoundByName)
{
    // No such file exists in the folder; the name is matched without case against an entry the
    // renderer already holds.
    TEXTURE* grey = m_Renderer->LoadTexture("RENDERER_GREY_TEXTURE", Reader());
    EXPECT_EQ(grey, m_Renderer->FindTexture(GREY_TEXTURE_NAME));
    EXPECT_EQ(grey->GetReferenceCount(), 2);
    m_Renderer->ReleaseTexture(grey);
}

TEST_F(TEXTURE_CACHE_TEST, BypassedLoadIsUncachedAndDestroyedAtOnce)
{
    WritePicture("read.bmp", 0xFF112233);
    TEXTURE* texture = m_Renderer->LoadTextureForReading("read.bmp", D3DFMT_X8R8G8B8, Reader());
    ASSERT_NE(texture, m_Renderer->GetBlankTexture());
    // Nothing is counted and nothing can be found by name, so the caller is the sole owner and a
    // single release destroys the texture.
    EXPECT_EQ(texture->GetReferenceCount(), 0);
    EXPECT_EQ(m_Renderer->FindTexture("read.bmp"), nullptr);
    EXPECT_TRUE(m_Renderer->ReleaseTexture(texture));
}

TEST_F(TEXTURE_CACHE_TEST, JpegTakesAlphaFromCompanion)
{
    WritePicture("stone.jpg", 0xFF808080);
    // Only the blue channel is set, and its 0x40 is the alpha expected below. The colour itself
    // still comes from the JPEG.
    WritePicture("stone_alpha.png", 0xFF000040);
    TEXTURE* texture = m_Renderer->LoadTexture("stone.jpg", Reader());
    ASSERT_NE(texture, m_Renderer->GetBlankTexture());
    // The format has to be one with alpha, or the companion's values would have nowhere to go.
    EXPECT_EQ(texture->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_NEAR(int(FirstTexel(texture) >> 24), 0x40, 2);
    m_Renderer->ReleaseTexture(texture);
}

TEST_F(TEXTURE_CACHE_TEST, UndecodableJpegWithCompanionGivesBlank)
{
    m_Folder.WriteFile("broken.jpg", "not a picture at all");
    WritePicture("broken_alpha.png", 0xFF000040);
    TEXTURE* texture = m_Renderer->LoadTexture("broken.jpg", Reader());
    EXPECT_EQ(texture, m_Renderer->GetBlankTexture());
    // The failed load leaves no entry behind, so a later load of the name does not meet a
    // half-made texture.
    EXPECT_EQ(m_Renderer->FindTexture("broken.jpg"), nullptr);
    m_Renderer->ReleaseTexture(texture);
}

TEST_F(TEXTURE_CACHE_TEST, AnimationsListingThemselvesLoadOnce)
{
    WritePicture("one.png", 0xFFFF0000);
    // The second frame names the list itself, in capitals, so the check for a list already being
    // loaded has to ignore case.
    m_Folder.WriteFile("self.ani", "one.png 0.5\r\nSELF.ANI 0.5\r\n");
    m_Folder.WriteFile("a.ani", "b.ani\r\n");
    m_Folder.WriteFile("b.ani", "one.png\r\na.ani\r\n");
    // The counts are taken before loading, so that the end of the test can show that nothing was
    // left over.
    const size_t listed = m_Renderer->GetTextureList().size();
    const int blankReferences = m_Renderer->GetBlankTexture()->GetReferenceCount();
    TEXTURE* self = m_Renderer->LoadTexture("self.ani", Reader());
    ASSERT_EQ(self->GetKind(), TEXTURE_KIND_ANIMATED);
    // The re-entrant entry fails to load and stands as the blank texture.
    auto* animated = static_cast<ANIMATED_TEXTURE*>(self);
    ASSERT_EQ(animated->GetFrameCount(), 2);
    EXPECT_EQ(animated->GetFrame(0), m_Renderer->FindTexture("one.png"));
    EXPECT_EQ(animated->GetFrame(1), m_Renderer->GetBlankTexture());

    // a.ani -> b.ani -> a.ani: the inner a.ani is refused.
    TEXTURE* a = m_Renderer->LoadTexture("a.ani", m_Reader.get());
    ASSERT_EQ(a->GetKind(), TEXTURE_KIND_ANIMATED);
    auto* outer = static_cast<ANIMATED_TEXTURE*>(a);
    ASSERT_EQ(outer->GetFrameCount(), 1);
    ASSERT_EQ(outer->GetFrame(0)->GetKind(), TEXTURE_KIND_ANIMATED);
    auto* inner = static_cast<ANIMATED_TEXTURE*>(outer->GetFrame(0));
    ASSERT_EQ(inner->GetFrameCount(), 2);
    EXPECT_EQ(inner->GetFrame(1), m_Renderer->GetBlankTexture());

    // Releasing both gives back every reference the frames took.
    EXPECT_TRUE(m_Renderer->ReleaseTexture(self));
    EXPECT_TRUE(m_Renderer->ReleaseTexture(a));
    EXPECT_EQ(m_Renderer->GetTextureList().size(), listed);
    EXPECT_EQ(m_Renderer->GetBlankTexture()->GetReferenceCount(), blankReferences);
}

// A chain of distinct animations each naming the next, far deeper than any
// game needs: the nesting stops at a bound, the animations above it load,
// and releasing the first gives back every reference.
TEST_F(TEXTURE_CACHE_TEST, DeepChainsOfAnimationsStopAtABound)
{
    WritePicture("one.png", 0xFFFF0000);
    const int depth = 4000;
    // Each list holds a picture and the next list, so frame 1 leads down the chain. The last names
    // a file that does not exist, but the bound comes long before it.
    for (int i = 0; i < depth; ++i)
        m_Folder.WriteFile("chain" + std::to_string(i) + ".ani",
                           "one.png\r\nchain" + std::to_string(i + 1) + ".ani\r\n");
    const size_t listed = m_Renderer->GetTextureList().size();
    std::string log;
    SetLogMessageHook([&](const char* text) { log += text; });
    TEXTURE* first = m_Renderer->LoadTexture("chain0.ani", Reader());
    // The hook refers to the local string above, so it is removed as soon as the load is done.
    SetLogMessageHook({});
    ASSERT_EQ(first->GetKind(), TEXTURE_KIND_ANIMATED);
    // Starts at 1 and goes up once for each animation passed, so the number of animations is
    // nested - 1: with a single one the loop runs once and leaves 2. The test against depth ends
    // the walk should the chain have no bound.
    int nested = 1;
    for (TEXTURE* at = first; at->GetKind() == TEXTURE_KIND_ANIMATED && nested <= depth; ++nested)
    {
        auto* animated = static_cast<ANIMATED_TEXTURE*>(at);
        ASSERT_EQ(animated->GetFrameCount(), 2);
        at = animated->GetFrame(1);
    }
    EXPECT_EQ(nested - 1, ANIMATION_NESTING_LIMIT);
    EXPECT_NE(log.find("nested too deeply"), std::string::npos) << log;
    EXPECT_TRUE(m_Renderer->ReleaseTexture(first));
    EXPECT_EQ(m_Renderer->GetTextureList().size(), listed);
}

TEST_F(TEXTURE_CACHE_TEST, NamesFromDataStayInsideTheSource)
{
    WritePicture("secret.png", 0xFFFF00FF);
    // The picture lies one folder above the root of this reader. It does exist, so getting the
    // blank texture shows that the name did not lead out of the root.
    FILEREADER_FOLDER* reader = Reader("inside");
    for (const char* name : {"..\\secret.png", "../secret.png", "inside\\..\\..\\secret.png"})
    {
        TEXTURE* texture = m_Renderer->LoadTexture(name, reader);
        EXPECT_EQ(texture, m_Renderer->GetBlankTexture()) << name;
        m_Renderer->ReleaseTexture(texture);
    }
    // A name of 5,004 characters has to be refused like a missing file.
    const std::string huge = std::string(5000, 'a') + ".png";
    TEXTURE* texture = m_Renderer->LoadTexture(huge.c_str(), reader);
    EXPECT_EQ(texture, m_Renderer->GetBlankTexture());
    m_Renderer->ReleaseTexture(texture);
}

TEST_F(TEXTURE_CACHE_TEST, AnimatedTextureAdvancesWithCarryOver)
{
    WritePicture("one.png", 0xFFFF0000);
    WritePicture("two.png", 0xFF00FF00);
    m_Folder.WriteFile("fire.ani", "one.png 1.0\r\ntwo.png 0.5\r\n");
    TEXTURE* texture = m_Renderer->LoadTexture("fire.ani", Reader());
    ASSERT_EQ(texture->GetKind(), TEXTURE_KIND_ANIMATED);
    auto* animated = static_cast<ANIMATED_TEXTURE*>(texture);
    ASSERT_EQ(animated->GetFrameCount(), 2);
    // FindTexture takes no reference, so these two pointers are good only as long as the animation
    // holds its frames.
    TEXTURE* one = m_Renderer->FindTexture("one.png");
    TEXTURE* two = m_Renderer->FindTexture("two.png");
    ASSERT_TRUE(one && two);
    // At 0.25 a step the first frame reaches exactly 1.0 after four, which does not end it yet.
    // The fifth makes 1.25, moves on and carries 0.25 over. The sixth reaches 0.5, again not past
    // the duration; the seventh makes 0.75 and returns to frame 0 with 0.25 left.
    const int expected[7] = {0, 0, 0, 0, 1, 1, 0};
    for (int frame = 0; frame < 7; ++frame)
    {
        ASSERT_TRUE(m_Renderer->BeginScene(0.25f)); // updates every listed texture
        m_Renderer->EndScene();
        EXPECT_EQ(animated->GetCurrentFrame(), expected[frame]) << frame;
        // The animation has no picture of its own to bind: it gives out the resource of its
        // current frame.
        EXPECT_EQ(animated->GetResource(), (expected[frame] ? two : one)->GetResource());
    }
    EXPECT_FLOAT_EQ(animated->GetAccumulatedTime(), 0.25f);
    // Releasing the animation releases its frames.
    EXPECT_TRUE(m_Renderer->ReleaseTexture(texture));
    EXPECT_EQ(m_Renderer->FindTexture("one.png"), nullptr);
}

TEST_F(TEXTURE_CACHE_TEST, NamedAndRenderTextures)
{
    TEXTURE* named = m_Renderer->CreateNamedTexture("CANVAS", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 32, 16, 0);
    EXPECT_EQ(m_Renderer->FindTexture("canvas"), named);
    // A texture made under a name enters the cache with one reference, held by the caller.
    EXPECT_EQ(named->GetReferenceCount(), 1);
    EXPECT_TRUE(named->FillColour(0, 1, 0, 1));
    EXPECT_TRUE(NearColour(FirstTexel(named), 0x00FF00, 1));
    EXPECT_FALSE(named->SaveToMemory().empty());
    EXPECT_TRUE(m_Renderer->ReleaseTexture(named));

    TEXTURE* target = m_Renderer->CreateRenderTexture(64, 32, nullptr);
    ASSERT_NE(target, nullptr);
    // A render texture has neither name nor count, so its first release destroys it.
    EXPECT_EQ(target->GetReferenceCount(), 0);
    EXPECT_EQ(m_Renderer->GetTextureName(target), nullptr);
    EXPECT_TRUE(m_Renderer->ReleaseTexture(target));
}

TEST_F(TEXTURE_CACHE_TEST, CreateRefusesUnsupportedUsageAndPool)
{
    TEXTURE texture;
    // Direct3D 9 does not allow dynamic usage in the managed pool. The scratch pool is refused
    // too, since a device cannot draw from it.
    EXPECT_FALSE(texture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DUSAGE_DYNAMIC, 8, 8, 0));
    EXPECT_FALSE(texture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, 0, 8, 8, 0));
    // After the refused creations the object has no device texture, and filling or locking it must
    // report false.
    EXPECT_FALSE(texture.FillColour(1, 1, 1, 1));
    D3DLOCKED_RECT locked = {};
    EXPECT_FALSE(texture.Lock(0, 0, nullptr, &locked));
    // Unused bits are left out, 5 + 5 + 5 = 15, while alpha bits count, 4 * 4 = 16.
    EXPECT_EQ(BitsPerPixelOfFormat(D3DFMT_X1R5G5B5), 15);
    EXPECT_EQ(BitsPerPixelOfFormat(D3DFMT_A4R4G4B4), 16);
}

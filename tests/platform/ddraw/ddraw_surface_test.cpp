/*
 * Checks the platform's DirectDraw layer through its public interfaces: object creation, surfaces,
 * blits, clippers, palettes, colour keys and drawing contexts. Most tests run on a fixture that
 * makes a fresh DirectDraw object and releases the surfaces built through its helper, while a
 * table of pixel formats drives the cases that must hold for several layouts. A typical blit test
 * writes a position-dependent pattern into a source surface, blits it, then locks the target and
 * compares single pixels with the pattern of the source position they should have come from.
 * Display and refusal settings live outside the objects, so they are reset around the tests. Tests
 * that need a window or a font skip themselves when none can be made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/window/window_class.h"

namespace
{
// One pixel layout as a surface description states it, plus the bytes per pixel the tests use for
// their own address arithmetic. The name only labels failures. bytes must equal bits / 8, because
// PIXELS works out its pixel size from the bit count while the expected patterns are built from
// this field.
struct FORMAT_CASE
{
    const char* name;
    DWORD flags, bits, red, green, blue, alpha;
    int bytes;
};

// Tests pick entries by position (0 is 8-bit, 2 is 5-6-5, 4 is 24-bit, 5 is 32-bit), so a new
// layout belongs at the end; inserting one earlier would silently change what those tests cover.
// An alpha mask can be present without DDPF_ALPHAPIXELS, as in the 5-5-5 and 24-bit rows, and the
// flags must still read back as given here.
const FORMAT_CASE FORMATS[] = {
    {"8-bit", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0, 1},
    {"5-5-5", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 2},
    {"5-6-5", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0, 2},
    {"4-4-4-4", DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 2},
    {"24-bit", DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, 3},
    {"32-bit", DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, 4},
};

// Builds a complete, valid request for a system-memory surface. Refusal tests start from this and
// spoil one field at a time, so the error they get can be put down to that field.
DDSURFACEDESC2 Description(const FORMAT_CASE& format, DWORD width, DWORD height)
{
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    // A field counts only when its flag is set here. RefusedRequests relies on this by clearing a
    // flag while leaving the value in place.
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    description.dwWidth = width;
    description.dwHeight = height;
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    DDPIXELFORMAT& pixels = description.ddpfPixelFormat;
    pixels.dwSize = sizeof(pixels);
    pixels.dwFlags = format.flags;
    pixels.dwRGBBitCount = format.bits;
    pixels.dwRBitMask = format.red;
    pixels.dwGBitMask = format.green;
    pixels.dwBBitMask = format.blue;
    pixels.dwRGBAlphaBitMask = format.alpha;
    return description;
}

// A locked view of a surface's pixels, as values of its pixel size.
class PIXELS
{
public:
    // Takes the lock for the lifetime of the object, so the braces around its uses in the tests
    // decide when the surface is unlocked again. At, Get and Set do not check their coordinates
    // and need a lock that succeeded, since the base address, pitch and pixel size all come from
    // the description that Lock fills in.
    PIXELS(IDirectDrawSurface7* surface) : m_Surface(surface)
    {
        m_Description.dwSize = sizeof(m_Description);
        m_Locked = surface->Lock(nullptr, &m_Description, DDLOCK_WAIT, nullptr) == DD_OK;
        // Must follow Lock, which supplies the bit count: 24 bits give 3 bytes.
        m_Bytes = int(m_Description.ddpfPixelFormat.dwRGBBitCount / 8);
    }
    ~PIXELS()
    {
        // Unlocking after a failed Lock would end a lock that somebody else holds, or fail for
        // want of one.
        if (m_Locked)
            m_Surface->Unlock(nullptr);
    }
    bool Locked() const { return m_Locked; }
    uint8_t* At(int x, int y)
    {
        // Rows are lPitch bytes apart, not width * m_Bytes, because rows carry padding. With
        // 3-byte pixels and a pitch of 16, pixel (2, 1) lies at offset 16 + 6 = 22.
        return static_cast<uint8_t*>(m_Description.lpSurface) + y * m_Description.lPitch + x * m_Bytes;
    }
    uint32_t Get(int x, int y)
    {
        // Starting from zero matters: memcpy fills just the low m_Bytes bytes on a little-endian
        // machine, and the rest must be zero for comparisons with Pattern. memcpy also copes with
        // 3-byte pixels, which have no integer type and are not aligned.
        uint32_t value = 0;
        std::memcpy(&value, At(x, y), size_t(m_Bytes));
        return value;
    }
    void Set(int x, int y, uint32_t value) { std::memcpy(At(x, y), &value, size_t(m_Bytes)); }

private:
    IDirectDrawSurface7* m_Surface;
    DDSURFACEDESC2 m_Description = {};
    bool m_Locked = false;
    int m_Bytes = 0;
};

// A value for pixel (x, y) that fills every byte of the pixel.
uint32_t Pattern(int bytes, int x, int y)
{
    // The low byte is x * 16 + y + 3, so even one-byte pixels differ by position as long as y + 3
    // stays below 16 and the sum fits in a byte. Pixel (1, 1) gives 0x9A020214, which becomes
    // 0x0214 for two bytes and 0x14 for one. None of the small surfaces used here yields zero, so
    // a copied pixel can be told from an untouched one.
    const uint32_t value = 0x9A000000u | uint32_t(x + 1) << 16 | uint32_t(y + 1) << 8 | uint32_t(x * 16 + y + 3);
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined.
    return bytes == 4 ? value : value & ((1u << (bytes * 8)) - 1);
}

// Owns one DirectDraw object and the surfaces that Make returns. Surfaces, clippers and palettes
// that a test creates directly through the interface are the test's own to release.
class DDRAW_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings are shared by the whole process, so a display format or refusal left by an
        // earlier test would otherwise change what is created here.
        DirectDrawResetSettings();
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&m_DirectDraw), IID_IDirectDraw7, nullptr),
                  DD_OK);
        // The cooperative level has to be set before surfaces can be created; without it
        // CreateSurface answers DDERR_NOCOOPERATIVELEVELSET, as the creation test shows.
        ASSERT_EQ(m_DirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override
    {
        // Surfaces go before the object that made them. This also runs when an assertion in SetUp
        // failed, which is why m_DirectDraw is tested for null below.
        for (IDirectDrawSurface7* surface : m_Surfaces)
            surface->Release();
        if (m_DirectDraw)
            m_DirectDraw->Release();
        DirectDrawResetSettings();
    }

    // Returns a surface that TearDown releases, or null after recording a failure. A caller that
    // releases it early must first take it out of m_Surfaces, as NewSurfacesStartAsZeros does, or
    // it would be released twice.
    IDirectDrawSurface7* Make(const FORMAT_CASE& format, DWORD width, DWORD height)
    {
        DDSURFACEDESC2 description = Description(format, width, height);
        IDirectDrawSurface7* surface = nullptr;
        // A non-fatal check, because the fatal ASSERT forms return without a value and cannot be
        // used in a function that returns a pointer.
        EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DD_OK) << format.name;
        if (surface)
            m_Surfaces.push_back(surface);
        return surface;
    }
    // Writes Pattern(bytes, x, y) to each pixel, and unlocks when the view goes out of scope at
    // the end. bytes must be the surface's own pixel size, or later comparisons would mask the
    // pattern differently from what was stored.
    void FillPattern(IDirectDrawSurface7* surface, int bytes, int width, int height)
    {
        PIXELS pixels(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.Set(x, y, Pattern(bytes, x, y));
    }

    IDirectDraw7* m_DirectDraw = nullptr;
    std::vector<IDirectDrawSurface7*> m_Surfaces;
};
} // namespace

// Runs without the fixture because it tests the creation that the fixture depends on, so it has to
// reset the settings itself at both ends.
TEST(DDRAW_CREATION_TEST, BothCreationPathsAndTheirRefusals)
{
    DirectDrawResetSettings();
    // Through the component model the object needs Initialize first.
    IDirectDraw7* viaCom = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&viaCom)),
              S_OK);
    // The same call is made before and after Initialize, to show that the missing initialisation
    // was the sole reason for the refusal.
    EXPECT_EQ(viaCom->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_NOTINITIALIZED);
    EXPECT_EQ(viaCom->Initialize(nullptr), DD_OK);
    EXPECT_EQ(viaCom->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
    EXPECT_EQ(viaCom->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(viaCom->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_UNSUPPORTED);
    IDirectDraw7* again = nullptr;
    // QueryInterface hands back the same object with one more reference, so the count goes from 2
    // to 1 on the first Release and to 0 on the second.
    EXPECT_EQ(viaCom->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&again)), DD_OK);
    EXPECT_EQ(again, viaCom);
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(viaCom->Release(), 0u);

    void* object = nullptr;
    // The two identifiers are swapped in turn: an interface id is no registered class, and a class
    // id is no interface the object offers. After these and the unknown adapter, object must still
    // be null.
    EXPECT_EQ(CoCreateInstance(IID_IDirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, CLSID_DirectDraw, &object), E_NOINTERFACE);
    const GUID adapter = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectDrawCreateEx(&adapter, &object, IID_IDirectDraw7, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
    EXPECT_EQ(object, nullptr);

    // A system without the component: the direct path still serves.
    DirectDrawRefuseCreation(DDRAW_REFUSE_COM);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object),
              REGDB_E_CLASSNOTREG);
    // A directly created object needs no Initialize, but it does need a cooperative level. The
    // primary surface request below is otherwise valid, so its error comes from that missing step.
    ASSERT_EQ(DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr), DD_OK);
    IDirectDraw7* direct = static_cast<IDirectDraw7*>(object);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* primary = nullptr;
    EXPECT_EQ(direct->CreateSurface(&description, &primary, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    direct->Release();
    // With both paths refused, the direct call reports that DirectDraw is not supported instead of
    // handing out an object.
    DirectDrawRefuseCreation(DDRAW_REFUSE_COM | DDRAW_REFUSE_CREATE_EX);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &object, IID_IDirectDraw7, nullptr), DDERR_NODIRECTDRAWSUPPORT);
    DirectDrawResetSettings();
}

TEST_F(DDRAW_TEST, EveryFormatIsCreatedWrittenAndReadBackByteByByte)
{
    for (const FORMAT_CASE& format : FORMATS)
    {
        SCOPED_TRACE(format.name);
        // A width of 5 leaves the natural row length off a 4-byte boundary in the 8-, 16- and
        // 24-bit formats. A 24-bit row holds 15 bytes, so the pitch has to be at least 16 to pass
        // both pitch checks below.
        const int width = 5, height = 3;
        IDirectDrawSurface7* surface = Make(format, width, height);
        ASSERT_NE(surface, nullptr);
        DDSURFACEDESC2 description = {};
        description.dwSize = sizeof(description);
        ASSERT_EQ(surface->GetSurfaceDesc(&description), DD_OK);
        EXPECT_EQ(description.dwWidth, DWORD(width));
        EXPECT_EQ(description.dwHeight, DWORD(height));
        EXPECT_GE(description.lPitch, width * format.bytes);
        EXPECT_EQ(description.lPitch % 4, 0);
        EXPECT_EQ(description.ddpfPixelFormat.dwRGBBitCount, format.bits);
        EXPECT_EQ(description.ddpfPixelFormat.dwRBitMask, format.red);
        EXPECT_TRUE(description.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
        DDPIXELFORMAT pixelFormat = {};
        pixelFormat.dwSize = sizeof(pixelFormat);
        ASSERT_EQ(surface->GetPixelFormat(&pixelFormat), DD_OK);
        EXPECT_EQ(pixelFormat.dwFlags, format.flags);

        // Every byte of every row, written and read back.
        const size_t rowBytes = size_t(width * format.bytes);
        DDSURFACEDESC2 locked = {};
        locked.dwSize = sizeof(locked);
        ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        // The cast wraps: byte 14 of row 2 is 200 + 98 + 1 = 299, stored as 43. The check further
        // down applies the same cast, so both sides wrap alike. Unlocking and locking again in
        // between shows that the bytes outlast the lock that wrote them.
        for (int y = 0; y < height; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                static_cast<uint8_t*>(locked.lpSurface)[y * locked.lPitch + long(i)] = uint8_t(y * 100 + i * 7 + 1);
        ASSERT_EQ(surface->Unlock(nullptr), DD_OK);

        // A nested lock of a rectangle points at its first pixel.
        DDSURFACEDESC2 outer = {}, inner = {};
        outer.dwSize = inner.dwSize = sizeof(DDSURFACEDESC2);
        // The rectangle starts at (2, 1), so its pointer should be one pitch plus two pixels past
        // that of the whole surface. In the 24-bit format that is lPitch + 6 bytes.
        RECT part = {2, 1, 4, 3};
        ASSERT_EQ(surface->Lock(nullptr, &outer, DDLOCK_WAIT, nullptr), DD_OK);
        ASSERT_EQ(surface->Lock(&part, &inner, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(static_cast<uint8_t*>(inner.lpSurface),
                  static_cast<uint8_t*>(outer.lpSurface) + outer.lPitch + 2 * format.bytes);
        for (int y = 0; y < height; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                ASSERT_EQ(static_cast<uint8_t*>(outer.lpSurface)[y * outer.lPitch + long(i)],
                          uint8_t(y * 100 + i * 7 + 1));
        // Locks are counted: two nested locks take two unlocks, and the third finds nothing to
        // undo.
        EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
        EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
        EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
        // The right edge of 6 passes the width of 5. Lock refuses such a rectangle and does not
        // trim it.
        RECT outside = {3, 0, 6, 1};
        EXPECT_EQ(surface->Lock(&outside, &inner, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
        EXPECT_EQ(surface->IsLost(), DD_OK);
        EXPECT_EQ(surface->Restore(), DD_OK);
    }
}

// Small and large surfaces alike start as zeros, also where an earlier
// surface's pixels were, and take writes to their last byte.
TEST_F(DDRAW_TEST, NewSurfacesStartAsZeros)
{
    const FORMAT_CASE& format = FORMATS[0];
    for (const DWORD side : {DWORD(7), DWORD(700)})
    {
        // The first round leaves the memory full of 0xA5 and releases it, so the second is likely
        // to be handed the same memory and would expose a surface that was not zeroed.
        for (int round = 0; round < 2; ++round)
        {
            IDirectDrawSurface7* surface = Make(format, side, side);
            ASSERT_NE(surface, nullptr);
            DDSURFACEDESC2 locked = {};
            locked.dwSize = sizeof(locked);
            ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
            const uint8_t* bytes = static_cast<const uint8_t*>(locked.lpSurface);
            // Counts whole rows including their padding, so both the zero check and the fill reach
            // the last byte of the allocation.
            const size_t total = size_t(locked.lPitch) * side;
            size_t nonZero = 0;
            for (size_t i = 0; i < total; ++i)
                nonZero += bytes[i] != 0;
            EXPECT_EQ(nonZero, 0u) << side << " round " << round;
            std::memset(locked.lpSurface, 0xA5, total);
            ASSERT_EQ(surface->Unlock(nullptr), DD_OK);
            // Taken off the list before the release so that TearDown does not release it a second
            // time. The list's last entry is this surface, because Make has just appended it.
            m_Surfaces.pop_back();
            surface->Release();
        }
    }
}

TEST_F(DDRAW_TEST, RefusedRequests)
{
    struct CASE
    {
        const char* what;
        DWORD width, height, bits;
        HRESULT expected;
    };
    // Sizes are unsigned, so -4 arrives as 4294967292 and counts as too big, not as negative. The
    // over-wide and over-tall cases use 8 bits and a side of 1 to keep the byte total small, while
    // in the last case both sides are allowed and only their product at 4 bytes per pixel is
    // refused.
    const CASE cases[] = {
        {"zero width", 0, 4, 32, DDERR_INVALIDPARAMS},
        {"zero height", 4, 0, 32, DDERR_INVALIDPARAMS},
        {"negative width", DWORD(-4), 4, 32, DDERR_TOOBIGWIDTH},
        {"negative height", 4, DWORD(-1), 32, DDERR_TOOBIGHEIGHT},
        {"wide", DDRAW_MAX_SIDE + 1, 1, 8, DDERR_TOOBIGWIDTH},
        {"tall", 1, DDRAW_MAX_SIDE + 1, 8, DDERR_TOOBIGHEIGHT},
        {"too many bytes", DDRAW_MAX_SIDE, DDRAW_MAX_SIDE, 32, DDERR_TOOBIGSIZE},
    };
    for (const CASE& c : cases)
    {
        FORMAT_CASE format = FORMATS[c.bits == 8 ? 0 : 5];
        DDSURFACEDESC2 description = Description(format, c.width, c.height);
        // A non-null starting value that is never dereferenced. It lets the check below prove that
        // a failed creation sets the result to null, which a null start could not show.
        IDirectDrawSurface7* surface = reinterpret_cast<IDirectDrawSurface7*>(1);
        EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), c.expected) << c.what;
        EXPECT_EQ(surface, nullptr) << c.what;
    }
    // The largest side is served in a format that stays under the byte cap.
    EXPECT_NE(Make(FORMATS[0], DDRAW_MAX_SIDE, 4), nullptr);

    IDirectDrawSurface7* surface = nullptr;
    DDSURFACEDESC2 description = Description(FORMATS[2], 4, 4);
    // This mask overlaps the green mask 0x07E0 that the description still carries.
    description.ddpfPixelFormat.dwRBitMask = 0x00FF; // a 16-bit layout not served
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_INVALIDPIXELFORMAT);
    description = Description(FORMATS[2], 4, 4);
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_INVALIDPIXELFORMAT);
    description = Description(FORMATS[2], 4, 4);
    // dwWidth still holds 4, but without its flag the width counts as not given.
    description.dwFlags &= ~DWORD(DDSD_WIDTH);
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_INVALIDPARAMS);
    description = Description(FORMATS[2], 4, 4);
    description.dwSize = 124;
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_INVALIDPARAMS);
    // No video memory: such placements fail, so callers fall back.
    description = Description(FORMATS[2], 4, 4);
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_OUTOFVIDEOMEMORY);
    // A mipmap chain is answered with "unsupported", which a caller can tell apart from the
    // out-of-memory answer to the placement above.
    description.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DDERR_UNSUPPORTED);
    EXPECT_EQ(surface, nullptr);
    // Without a format the display's is used.
    description = Description(FORMATS[2], 4, 4);
    // The description still carries the 5-6-5 masks, so reading back 32 bits shows that they were
    // ignored and the default display format was used.
    description.dwFlags &= ~DWORD(DDSD_PIXELFORMAT);
    description.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    ASSERT_EQ(m_DirectDraw->CreateSurface(&description, &surface, nullptr), DD_OK);
    DDPIXELFORMAT pixelFormat = {};
    pixelFormat.dwSize = sizeof(pixelFormat);
    surface->GetPixelFormat(&pixelFormat);
    EXPECT_EQ(pixelFormat.dwRGBBitCount, 32u);
    // This surface did not come from Make, so TearDown does not know of it.
    surface->Release();
}

// The DirectDraw object exists before the display is changed, so these checks also show that size
// and format are looked up at the time of each call, not fixed when the object was made. TearDown
// restores the defaults.
TEST_F(DDRAW_TEST, PrimaryTakesTheDisplayFormatAndSize)
{
    struct CASE
    {
        DDRAW_DISPLAY_FORMAT format;
        DWORD bits, red;
    };
    const CASE cases[] = {
        {DDRAW_DISPLAY_FORMAT::R5G5B5, 16, 0x7C00},
        {DDRAW_DISPLAY_FORMAT::R5G6B5, 16, 0xF800},
        {DDRAW_DISPLAY_FORMAT::A4R4G4B4, 16, 0x0F00},
        {DDRAW_DISPLAY_FORMAT::R8G8B8, 24, 0xFF0000},
        {DDRAW_DISPLAY_FORMAT::X8R8G8B8, 32, 0xFF0000},
    };
    DirectDrawSetDisplaySize(20, 10);
    for (const CASE& c : cases)
    {
        DirectDrawSetDisplayFormat(c.format);
        DDSURFACEDESC2 mode = {};
        mode.dwSize = sizeof(mode);
        ASSERT_EQ(m_DirectDraw->GetDisplayMode(&mode), DD_OK);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, c.red);

        DDSURFACEDESC2 description = {};
        description.dwSize = sizeof(description);
        description.dwFlags = DDSD_CAPS;
        // Asking for video memory fails for a primary too. The retry with the plain primary flag
        // is the fallback a caller is expected to make.
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        IDirectDrawSurface7* primary = nullptr;
        EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &primary, nullptr), DDERR_OUTOFVIDEOMEMORY);
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(m_DirectDraw->CreateSurface(&description, &primary, nullptr), DD_OK);
        DDSURFACEDESC2 read = {};
        read.dwSize = sizeof(read);
        ASSERT_EQ(primary->GetSurfaceDesc(&read), DD_OK);
        EXPECT_EQ(read.dwWidth, 20u);
        EXPECT_EQ(read.dwHeight, 10u);
        EXPECT_EQ(read.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(read.ddpfPixelFormat.dwRBitMask, c.red);
        EXPECT_TRUE(read.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
        // A primary is never given a size of its own.
        description.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        description.dwWidth = description.dwHeight = 5;
        IDirectDrawSurface7* sized = nullptr;
        EXPECT_EQ(m_DirectDraw->CreateSurface(&description, &sized, nullptr), DDERR_INVALIDPARAMS);
        // Released in each round, so the next format starts without an older primary.
        primary->Release();
    }
}

TEST_F(DDRAW_TEST, PrimaryFollowsTheWindowsClientSize)
{
    HWND window = PLATFORM_WINDOW::Create("ddraw", 96, 40, PLATFORM_WINDOW_HIDDEN);
    if (!window)
        GTEST_SKIP() << "no video";
    // Giving a window here makes its client area, not the display size, decide how large the
    // primary is. Expected values are read from the window itself, so the test does not depend on
    // getting exactly the 96 x 40 asked for.
    ASSERT_EQ(m_DirectDraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* primary = nullptr;
    ASSERT_EQ(m_DirectDraw->CreateSurface(&description, &primary, nullptr), DD_OK);
    DDSURFACEDESC2 read = {};
    read.dwSize = sizeof(read);
    primary->GetSurfaceDesc(&read);
    EXPECT_EQ(read.dwWidth, DWORD(window->GetClientWidth()));
    EXPECT_EQ(read.dwHeight, DWORD(window->GetClientHeight()));
    primary->Release();
    PLATFORM_WINDOW::Destroy(window);
}

// The steps share one target and run in order; later ones rely on the fill and on the key set
// before them. Source and target have the same format, which blits between two surfaces require
// here.
TEST_F(DDRAW_TEST, SameFormatBlitsCopyStretchMirrorAndKey)
{
    for (const FORMAT_CASE& format : FORMATS)
    {
        SCOPED_TRACE(format.name);
        const int bytes = format.bytes;
        IDirectDrawSurface7* source = Make(format, 6, 4);
        IDirectDrawSurface7* target = Make(format, 8, 8);
        ASSERT_TRUE(source && target);
        FillPattern(source, bytes, 6, 4);
        DDBLTFX effects = {};
        effects.dwSize = sizeof(effects);

        // A plain copy of a rectangle to a position.
        RECT from = {1, 1, 4, 3}, to = {2, 5, 5, 7};
        ASSERT_EQ(target->Blt(&to, source, &from, DDBLT_WAIT, nullptr), DD_OK);
        {
            PIXELS pixels(target);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(pixels.Get(2 + x, 5 + y), Pattern(bytes, 1 + x, 1 + y));
            EXPECT_EQ(pixels.Get(1, 5), 0u);
            EXPECT_EQ(pixels.Get(5, 5), 0u);
        }

        // 2 x 2 to 4 x 4 repeats each pixel in a block; 4 x 4 to 2 x 2 takes 0 and 2.
        RECT small = {2, 0, 4, 2}, big = {0, 0, 4, 4};
        ASSERT_EQ(target->Blt(&big, source, &small, DDBLT_WAIT, nullptr), DD_OK);
        {
            PIXELS pixels(target);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(pixels.Get(x, y), Pattern(bytes, 2 + x / 2, y / 2)) << x << "," << y;
        }
        RECT square = {1, 0, 5, 4}, half = {4, 0, 6, 2};
        ASSERT_EQ(target->Blt(&half, source, &square, DDBLT_WAIT, nullptr), DD_OK);
        {
            PIXELS pixels(target);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    EXPECT_EQ(pixels.Get(4 + x, y), Pattern(bytes, 1 + x * 2, y * 2));
        }

        // Both mirrors read the source rectangle from its far side, not from 0.
        effects.dwDDFX = DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN;
        RECT mirrored = {0, 0, 3, 2};
        ASSERT_EQ(target->Blt(&mirrored, source, &from, DDBLT_WAIT | DDBLT_DDFX, &effects), DD_OK);
        {
            PIXELS pixels(target);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(pixels.Get(x, y), Pattern(bytes, 3 - x, 2 - y));
        }
        // With one mirror the rows keep their order, so target (0, 0) reads (3, 1). This would
        // catch the two flags being swapped or treated as one.
        effects.dwDDFX = DDBLTFX_MIRRORLEFTRIGHT;
        ASSERT_EQ(target->Blt(&mirrored, source, &from, DDBLT_DDFX, &effects), DD_OK);
        {
            PIXELS pixels(target);
            EXPECT_EQ(pixels.Get(0, 0), Pattern(bytes, 3, 1));
            EXPECT_EQ(pixels.Get(2, 1), Pattern(bytes, 1, 2));
        }

        // A colour fill writes the value in the surface's pixel size.
        const uint32_t fill = bytes == 4 ? 0x12345678u : bytes == 3 ? 0x345678u : bytes == 2 ? 0x5678u : 0x78u;
        // For pixels below four bytes the top byte is junk that must be dropped: the 24-bit case
        // passes 0xAB345678 and expects 0x345678. Four-byte pixels have no spare byte, so they get
        // the exact value. dwDDFX still holds the mirror here, but counts only when DDBLT_DDFX is
        // passed.
        effects.dwFillColor = 0xAB000000u | fill;
        if (bytes == 4)
            effects.dwFillColor = fill;
        RECT all = {0, 0, 8, 8};
        ASSERT_EQ(target->Blt(&all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &effects), DD_OK);
        {
            PIXELS pixels(target);
            EXPECT_EQ(pixels.Get(0, 0), fill);
            EXPECT_EQ(pixels.Get(7, 7), fill);
        }

        // Source key: pixels equal to the key are skipped.
        const uint32_t key = Pattern(bytes, 2, 1);
        effects.ddckSrcColorkey = {key, key};
        ASSERT_EQ(target->Blt(&to, source, &from, DDBLT_KEYSRCOVERRIDE, &effects), DD_OK);
        {
            PIXELS pixels(target);
            EXPECT_EQ(pixels.Get(3, 5), fill); // the keyed pixel (2, 1)
            EXPECT_EQ(pixels.Get(2, 5), Pattern(bytes, 1, 1));
            EXPECT_EQ(pixels.Get(4, 6), Pattern(bytes, 3, 2));
        }
        // The surface's own key, when asked for.
        EXPECT_EQ(target->Blt(&to, source, &from, DDBLT_KEYSRC, nullptr), DDERR_NOCOLORKEY);
        // A different key from the override above, so the outcome is reversed: target (2, 5) is
        // now skipped and (3, 5) is copied. The target is refilled first, because pixels left by
        // the previous blit would hide a skip.
        DDCOLORKEY own = {Pattern(bytes, 1, 1), Pattern(bytes, 1, 1)};
        ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &own), DD_OK);
        ASSERT_EQ(target->Blt(&all, nullptr, nullptr, DDBLT_COLORFILL, &effects), DD_OK);
        ASSERT_EQ(target->Blt(&to, source, &from, DDBLT_KEYSRC, nullptr), DD_OK);
        {
            PIXELS pixels(target);
            EXPECT_EQ(pixels.Get(2, 5), fill);
            EXPECT_EQ(pixels.Get(3, 5), Pattern(bytes, 2, 1));
        }
    }
}

TEST_F(DDRAW_TEST, KeysCompareTheColourBitsOnly)
{
    // This format declares an alpha mask, and even so the fourth byte must not take part in the
    // comparison. 0xAA00FF00 matches the key 0x0000FF00, is skipped, and leaves the target's zero.
    // Null rectangles stand for the whole surface.
    IDirectDrawSurface7* source = Make(FORMATS[5], 2, 1);
    IDirectDrawSurface7* target = Make(FORMATS[5], 2, 1);
    {
        PIXELS pixels(source);
        pixels.Set(0, 0, 0xAA00FF00u); // green with a fourth byte
        pixels.Set(1, 0, 0x000000FFu);
    }
    DDBLTFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.ddckSrcColorkey = {0x0000FF00u, 0x0000FF00u};
    ASSERT_EQ(target->Blt(nullptr, source, nullptr, DDBLT_KEYSRCOVERRIDE, &effects), DD_OK);
    PIXELS pixels(target);
    EXPECT_EQ(pixels.Get(0, 0), 0u);
    EXPECT_EQ(pixels.Get(1, 0), 0x000000FFu);
}

TEST_F(DDRAW_TEST, BlitOntoItselfReadsTheOriginalPixels)
{
    IDirectDrawSurface7* surface = Make(FORMATS[4], 6, 1);
    FillPattern(surface, 3, 6, 1);
    // The rectangles overlap by four pixels. A simple left-to-right copy would read pixels it had
    // already overwritten and spread pixel 0 along the row.
    RECT from = {0, 0, 5, 1}, to = {1, 0, 6, 1};
    ASSERT_EQ(surface->Blt(&to, surface, &from, 0, nullptr), DD_OK);
    RECT big = {0, 0, 6, 1}, small = {0, 0, 3, 1};
    PIXELS pixels(surface);
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(pixels.Get(x, 0), Pattern(3, x - 1, 0));
    // Six target pixels read from three, so the last reads column 5 * 3 / 6 = 2, which holds the
    // original pixel 1 after the shift. Stretching in place would put pixel 0 there instead. The
    // view stays locked during this blit and reads the new contents through the same pointer.
    EXPECT_EQ(surface->Blt(&big, surface, &small, 0, nullptr), DD_OK);
    EXPECT_EQ(pixels.Get(5, 0), Pattern(3, 1, 0)); // the shifted row, stretched
}

TEST_F(DDRAW_TEST, WhatTheCallersOwnBlitterMustDoAnswersUnsupported)
{
    // The two names share one value, so a caller that tests for either takes its own blitter as
    // the fallback. That makes the difference between this answer and the invalid-parameter
    // answers further down important.
    static_assert(DDERR_UNSUPPORTED == E_NOTIMPL);
    IDirectDrawSurface7* r565 = Make(FORMATS[2], 4, 4);
    IDirectDrawSurface7* r555 = Make(FORMATS[1], 4, 4);
    IDirectDrawSurface7* rgb24 = Make(FORMATS[4], 4, 4);
    IDirectDrawSurface7* rgb32 = Make(FORMATS[5], 4, 4);
    IDirectDrawSurface7* indexed = Make(FORMATS[0], 4, 4);
    DDBLTFX effects = {};
    effects.dwSize = sizeof(effects);
    // Conversions between formats.
    EXPECT_EQ(r555->Blt(nullptr, r565, nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
    EXPECT_EQ(rgb32->Blt(nullptr, rgb24, nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
    EXPECT_EQ(r565->Blt(nullptr, indexed, nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
    // Effects, keys and raster operations beyond the served ones.
    EXPECT_EQ(r565->Blt(nullptr, r565, nullptr, DDBLT_KEYDEST, nullptr), DDERR_UNSUPPORTED);
    effects.dwROP = 0x00EE0086; // a paint rather than a copy
    EXPECT_EQ(rgb32->Blt(nullptr, rgb32, nullptr, DDBLT_ROP, &effects), DDERR_UNSUPPORTED);
    // The one raster operation accepted in this test, since it means the same as an ordinary copy.
    // The effects stay in use for the next calls, so the order in which their fields are set
    // matters.
    effects.dwROP = SRCCOPY;
    EXPECT_EQ(rgb32->Blt(nullptr, rgb32, nullptr, DDBLT_ROP | DDBLT_WAIT, &effects), DD_OK);
    effects.dwDDFX = 0x10; // a rotation
    EXPECT_EQ(rgb32->Blt(nullptr, rgb32, nullptr, DDBLT_DDFX, &effects), DDERR_UNSUPPORTED);
    EXPECT_EQ(rgb32->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_DDFX, &effects), DDERR_UNSUPPORTED);
    // Malformed calls are not "unsupported": the caller learns they are wrong.
    EXPECT_EQ(rgb32->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(rgb32->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    effects.dwSize = 100;
    EXPECT_EQ(rgb32->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &effects), DDERR_INVALIDPARAMS);
}

TEST_F(DDRAW_TEST, RectanglesOutsideNeedAClipper)
{
    IDirectDrawSurface7* source = Make(FORMATS[2], 8, 2);
    IDirectDrawSurface7* target = Make(FORMATS[2], 6, 2);
    FillPattern(source, 2, 8, 2);
    DDBLTFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.dwFillColor = 0x1234;
    struct CASE
    {
        RECT to, from;
    };
    // Each entry breaks one rule while its other rectangle is acceptable. The target is 6 x 2 and
    // the source 8 x 2, so 7 is too far right for the first and 9 for the second.
    const CASE refused[] = {
        {{-3, 0, 3, 2}, {0, 0, 6, 2}}, // destination left of the surface
        {{0, 0, 7, 2}, {0, 0, 7, 2}},  // destination past the right edge
        {{0, 0, 6, 2}, {3, 0, 9, 2}},  // source past its right edge
        {{0, 0, 6, 2}, {0, -1, 6, 1}}, // source above its top
        {{2, 0, 2, 2}, {0, 0, 1, 2}},  // empty destination
        {{0, 0, 6, 2}, {4, 0, 3, 2}},  // inverted source
    };
    for (const CASE& c : refused)
    {
        // Copied because Blt takes pointers to non-const rectangles and the table is const.
        RECT to = c.to, from = c.from;
        EXPECT_EQ(target->Blt(&to, source, &from, 0, nullptr), DDERR_INVALIDRECT);
    }
    RECT off = {-1, 0, 2, 2};
    EXPECT_EQ(target->Blt(&off, nullptr, nullptr, DDBLT_COLORFILL, &effects), DDERR_INVALIDRECT);

    // With a clipper of the surface's rectangle, a destination 3 pixels to the
    // left drops the first 3 source columns, also when the source does not
    // start at column 0.
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(m_DirectDraw->CreateClipper(0, &clipper, nullptr), DD_OK);
    // The header and rectangle lie next to each other in memory, which is the layout of an RGNDATA
    // with one entry, so the struct can be passed through a cast.
    struct
    {
        RGNDATAHEADER header;
        RECT rect;
    } region = {{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), {0, 0, 6, 2}}, {0, 0, 6, 2}};
    ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&region), 0), DD_OK);
    ASSERT_EQ(target->SetClipper(clipper), DD_OK);
    clipper->Release(); // the surface keeps it
    // Target column 0 is three pixels into the destination, so it reads source column 1 + 3 = 4.
    // Columns 3 to 5 are outside the destination and stay zero.
    RECT to = {-3, 0, 3, 2}, from = {1, 0, 7, 2};
    ASSERT_EQ(target->Blt(&to, source, &from, 0, nullptr), DD_OK);
    {
        PIXELS pixels(target);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixels.Get(x, 1), Pattern(2, 4 + x, 1));
        EXPECT_EQ(pixels.Get(3, 0), 0u);
    }
    // Stretched and clipped, the sampling is that of the whole rectangle.
    RECT wide = {-2, 0, 6, 1}, narrow = {0, 0, 4, 1};
    ASSERT_EQ(target->Blt(&wide, source, &narrow, 0, nullptr), DD_OK);
    {
        PIXELS pixels(target);
        EXPECT_EQ(pixels.Get(0, 0), Pattern(2, 1, 0));
        EXPECT_EQ(pixels.Get(1, 0), Pattern(2, 1, 0));
        EXPECT_EQ(pixels.Get(5, 0), Pattern(2, 3, 0));
    }
    // A destination as wide as the coordinates go stays well defined.
    RECT huge = {-2147483647, 0, 2147483647, 2};
    ASSERT_EQ(target->Blt(&huge, source, &narrow, 0, nullptr), DD_OK);
    {
        PIXELS pixels(target);
        EXPECT_EQ(pixels.Get(5, 1), Pattern(2, 2, 0)); // the middle of the source row
    }
    // The fill refused earlier is now cut to columns 0 and 1. Column 2, at the exclusive right
    // edge, keeps what the previous blit left.
    ASSERT_EQ(target->Blt(&off, nullptr, nullptr, DDBLT_COLORFILL, &effects), DD_OK);
    {
        PIXELS pixels(target);
        EXPECT_EQ(pixels.Get(0, 1), 0x1234u);
        EXPECT_EQ(pixels.Get(1, 1), 0x1234u);
        EXPECT_NE(pixels.Get(2, 1), 0x1234u);
    }
    IDirectDrawClipper* attached = nullptr;
    // GetClipper adds a reference that has to be released. The surface's own reference keeps the
    // clipper alive after the test has given up its first one.
    ASSERT_EQ(target->GetClipper(&attached), DD_OK);
    EXPECT_EQ(attached, clipper);
    attached->Release();
    EXPECT_EQ(target->SetClipper(nullptr), DD_OK);
    EXPECT_EQ(target->GetClipper(&attached), DDERR_NOCLIPPERATTACHED);
    // Without the clipper the very blit that succeeded above is refused again, so cutting depends
    // on the clipper being attached at the time of the call.
    EXPECT_EQ(target->Blt(&to, source, &from, 0, nullptr), DDERR_INVALIDRECT);
}

TEST_F(DDRAW_TEST, ClipListsCutFillsAndReadBack)
{
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(m_DirectDraw->CreateClipper(0, &clipper, nullptr), DD_OK);
    DWORD size = 0;
    // A new clipper has no list at all, which is reported differently from a list with no
    // rectangles.
    EXPECT_EQ(clipper->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST);

    // The record as callers write it: a size field of 36, the rectangles after
    // the 32-byte header.
    struct
    {
        RGNDATAHEADER header;
        RECT rects[2];
    } region = {{36, RDH_RECTANGLES, 2, 2 * sizeof(RECT), {0, 0, 8, 4}}, {{0, 0, 2, 4}, {5, 1, 8, 3}}};
    ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&region), 0), DD_OK);

    IDirectDrawSurface7* surface = Make(FORMATS[0], 8, 4);
    ASSERT_EQ(surface->SetClipper(clipper), DD_OK);
    DDBLTFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.dwFillColor = 7;
    ASSERT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &effects), DD_OK);
    {
        PIXELS pixels(surface);
        // One digit per pixel: 7 where a rectangle lets the fill through, 0 where the new
        // surface's zero remains. The first rectangle opens columns 0 and 1 in all four rows, the
        // second columns 5 to 7 in rows 1 and 2.
        const char* expected[] = {"77000000", "77000777", "77000777", "77000000"};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixels.Get(x, y), uint32_t(expected[y][x] - '0')) << x << "," << y;
    }

    // Read back cut to a rectangle: the size first, then the list.
    RECT cut = {1, 0, 6, 2};
    ASSERT_EQ(clipper->GetClipList(&cut, nullptr, &size), DD_OK);
    EXPECT_EQ(size, sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
    std::vector<uint8_t> buffer(size);
    DWORD small = size - 1;
    EXPECT_EQ(clipper->GetClipList(&cut, reinterpret_cast<RGNDATA*>(buffer.data()), &small), DDERR_REGIONTOOSMALL);
    ASSERT_EQ(clipper->GetClipList(&cut, reinterpret_cast<RGNDATA*>(buffer.data()), &size), DD_OK);
    const RGNDATA* read = reinterpret_cast<const RGNDATA*>(buffer.data());
    EXPECT_EQ(read->rdh.nCount, 2u);
    EXPECT_EQ(read->rdh.iType, DWORD(RDH_RECTANGLES));
    RECT rects[2];
    std::memcpy(rects, read->Buffer, sizeof(rects));
    EXPECT_EQ(rects[0].left, 1);
    EXPECT_EQ(rects[0].right, 2);
    EXPECT_EQ(rects[0].bottom, 2);
    EXPECT_EQ(rects[1].left, 5);
    EXPECT_EQ(rects[1].right, 6);
    EXPECT_EQ(read->rdh.rcBound.left, 1);
    EXPECT_EQ(read->rdh.rcBound.right, 6);
    EXPECT_EQ(read->rdh.rcBound.top, 0);
    EXPECT_EQ(read->rdh.rcBound.bottom, 2);

    // Malformed lists are refused and the old one stays.
    auto bad = region;
    bad.header.iType = 2;
    EXPECT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&bad), 0), DDERR_INVALIDCLIPLIST);
    bad = region;
    bad.rects[1] = {6, 0, 5, 1};
    EXPECT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&bad), 0), DDERR_INVALIDCLIPLIST);
    bad = region;
    bad.header.nCount = DDRAW_MAX_CLIP_RECTS + 1;
    EXPECT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&bad), 0), DDERR_INVALIDCLIPLIST);
    EXPECT_EQ(clipper->GetClipList(nullptr, nullptr, &size), DD_OK);
    EXPECT_EQ(size, sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));

    // An empty list clips everything away; no list at all is an error to blit with.
    region.header.nCount = 0;
    ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&region), 0), DD_OK);
    effects.dwFillColor = 9;
    // The blit succeeds but draws nothing, so pixel (0, 0) keeps the 7 of the first fill.
    EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &effects), DD_OK);
    {
        PIXELS pixels(surface);
        EXPECT_EQ(pixels.Get(0, 0), 7u);
    }
    EXPECT_EQ(clipper->SetClipList(nullptr, 0), DD_OK);
    EXPECT_EQ(clipper->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST);
    clipper->Release();
}

TEST_F(DDRAW_TEST, WindowClipperFollowsTheWindowsRectangle)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.lpszClassName = "DirectDrawClip";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND window = CreateWindowExA(0, "DirectDrawClip", "clip", WS_POPUP, 10, 20, 50, 30, nullptr, nullptr,
                                  nullptr, nullptr);
    if (!window)
    {
        // The class is already registered at this point, so it has to be removed before skipping;
        // the cleanup at the end of the test is not reached.
        UnregisterClassA("DirectDrawClip", nullptr);
        GTEST_SKIP() << "no video";
    }
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(m_DirectDraw->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
    HWND read = nullptr;
    EXPECT_EQ(clipper->GetHWnd(&read), DD_OK);
    EXPECT_EQ(read, window);
    RGNDATA list = {};
    // A clipper takes its area either from a window or from a list. While a window is set, an
    // explicit list is refused.
    EXPECT_EQ(clipper->SetClipList(&list, 0), DDERR_CLIPPERISUSINGHWND);
    struct
    {
        RGNDATAHEADER header;
        RECT rect;
    } region = {};
    DWORD size = sizeof(region);
    ASSERT_EQ(clipper->GetClipList(nullptr, reinterpret_cast<RGNDATA*>(&region), &size), DD_OK);
    RECT expected = {};
    ASSERT_TRUE(GetWindowRect(window, &expected));
    EXPECT_EQ(region.header.nCount, 1u);
    EXPECT_EQ(region.rect.left, expected.left);
    EXPECT_EQ(region.rect.bottom, expected.bottom);
    BOOL changed = TRUE;
    // The question is whether the area differs from the one GetClipList last returned, so the list
    // is read first. Moving the window from x = 10 to 15 makes the answer true, and after the list
    // is read again it is false.
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_FALSE(changed);
    MoveWindow(window, 15, 20, 50, 30, FALSE);
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_TRUE(changed);
    clipper->GetClipList(nullptr, reinterpret_cast<RGNDATA*>(&region), &size);
    EXPECT_EQ(region.rect.left, 15);
    ASSERT_EQ(clipper->IsClipListChanged(&changed), DD_OK);
    EXPECT_FALSE(changed);
    // Taking the window away leaves the clipper with no list, the same state as when it was new.
    // The window must be destroyed before its class can be unregistered.
    EXPECT_EQ(clipper->SetHWnd(0, nullptr), DD_OK);
    EXPECT_EQ(clipper->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST);
    clipper->Release();
    DestroyWindow(window);
    UnregisterClassA("DirectDrawClip", nullptr);
}

TEST_F(DDRAW_TEST, PalettesAndColourKeys)
{
    std::vector<PALETTEENTRY> initial(256);
    for (size_t i = 0; i < 256; ++i)
        initial[i] = i % 2 ? PALETTEENTRY{0, 0, 0, 0} : PALETTEENTRY{255, 255, 255, 0};
    IDirectDrawPalette* palette = nullptr;
    // Allowing 256 entries is not enough without also naming the 8-bit kind. The accepted pair
    // reads back as 0x04 | 0x40 = 0x44.
    EXPECT_EQ(m_DirectDraw->CreatePalette(DDPCAPS_ALLOW256, initial.data(), &palette, nullptr), DDERR_UNSUPPORTED);
    ASSERT_EQ(m_DirectDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, initial.data(), &palette, nullptr), DD_OK);
    DWORD caps = 0;
    EXPECT_EQ(palette->GetCaps(&caps), DD_OK);
    EXPECT_EQ(caps, 0x44u);

    const PALETTEENTRY red = {255, 0, 0, 0};
    EXPECT_EQ(palette->SetEntries(0, 200, 1, &red), DD_OK);
    // 200 + 57 passes the end at 256 by one. The start is checked even when the count is 0, as the
    // next call shows. Entry 200 still reads as red further down although this data begins with
    // white, so a refused range writes nothing.
    EXPECT_EQ(palette->SetEntries(0, 200, 57, initial.data()), DDERR_INVALIDPARAMS);
    EXPECT_EQ(palette->SetEntries(0, 257, 0, initial.data()), DDERR_INVALIDPARAMS);
    PALETTEENTRY read[3] = {};
    ASSERT_EQ(palette->GetEntries(0, 200, 3, read), DD_OK);
    EXPECT_EQ(read[0].peRed, 255);
    EXPECT_EQ(read[0].peGreen, 0);
    EXPECT_EQ(read[1].peRed, 0); // odd entries start black, even ones white
    EXPECT_EQ(read[2].peGreen, 255);
    EXPECT_EQ(palette->GetEntries(0, 255, 2, read), DDERR_INVALIDPARAMS);

    IDirectDrawSurface7* indexed = Make(FORMATS[0], 4, 4);
    IDirectDrawSurface7* rgb = Make(FORMATS[2], 4, 4);
    EXPECT_EQ(rgb->SetPalette(palette), DDERR_NOTPALETTIZED);
    IDirectDrawPalette* attached = nullptr;
    EXPECT_EQ(indexed->GetPalette(&attached), DDERR_NOPALETTEATTACHED);
    ASSERT_EQ(indexed->SetPalette(palette), DD_OK);
    // Attaching the palette took a reference, so the test can drop its own and still reach the
    // palette through the surface. GetPalette adds another reference, which is released below.
    EXPECT_EQ(palette->Release(), 1u); // the surface holds the other reference
    ASSERT_EQ(indexed->GetPalette(&attached), DD_OK);
    ASSERT_EQ(attached->GetEntries(0, 200, 1, read), DD_OK);
    EXPECT_EQ(read[0].peRed, 255);
    attached->Release();

    // The high value lies below the low one. Such a key is kept as a single colour, so both ends
    // read back as 0xF81F.
    DDCOLORKEY key = {0xF81F, 0};
    ASSERT_EQ(rgb->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    DDCOLORKEY back = {};
    ASSERT_EQ(rgb->GetColorKey(DDCKEY_SRCBLT, &back), DD_OK);
    EXPECT_EQ(back.dwColorSpaceLowValue, 0xF81Fu);
    EXPECT_EQ(back.dwColorSpaceHighValue, 0xF81Fu);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    rgb->GetSurfaceDesc(&description);
    EXPECT_TRUE(description.dwFlags & DDSD_CKSRCBLT);
    EXPECT_EQ(description.ddckCKSrcBlt.dwColorSpaceLowValue, 0xF81Fu);
    EXPECT_EQ(rgb->SetColorKey(DDCKEY_DESTBLT, &key), DDERR_UNSUPPORTED);
    // A null key removes the one that was set, after which asking for it is an error and not a key
    // of zero.
    ASSERT_EQ(rgb->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
    EXPECT_EQ(rgb->GetColorKey(DDCKEY_SRCBLT, &back), DDERR_NOCOLORKEY);
}

TEST_F(DDRAW_TEST, DeviceContextsDrawIntoTheSurface)
{
    IDirectDrawSurface7* r565 = Make(FORMATS[2], 4, 2);
    HDC context = nullptr;
    ASSERT_EQ(r565->GetDC(&context), DD_OK);
    ASSERT_NE(context, nullptr);
    HDC second = nullptr;
    // A surface gives out one context at a time, and it has to be released before another can be
    // had.
    EXPECT_EQ(r565->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_NE(GetCurrentObject(context, OBJ_BITMAP), nullptr);

    // A 2 x 1 picture drawn to the whole surface through the context.
    struct
    {
        BITMAPINFOHEADER header;
        // One row of two pixels in blue, green, red order: red, then white. Their six bytes are
        // padded to eight, because bitmap rows are multiples of four bytes. Stretched to 4 x 2,
        // red covers the left two columns and white the right two.
        uint8_t rows[8];
    } picture = {{sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0},
                 {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}};
    EXPECT_EQ(StretchDIBits(context, 0, 0, 4, 2, 0, 0, 2, 1, picture.rows,
                            reinterpret_cast<const BITMAPINFO*>(&picture), DIB_RGB_COLORS, SRCCOPY),
              1);
    // A wrong handle is refused without ending the real context, since releasing that one still
    // succeeds on the next line.
    EXPECT_EQ(r565->ReleaseDC(nullptr), DDERR_NODC);
    ASSERT_EQ(r565->ReleaseDC(context), DD_OK);
    EXPECT_EQ(r565->ReleaseDC(context), DDERR_NODC);
    {
        PIXELS pixels(r565);
        EXPECT_EQ(pixels.Get(0, 0), 0xF800u);
        EXPECT_EQ(pixels.Get(1, 1), 0xF800u);
        EXPECT_EQ(pixels.Get(2, 0), 0xFFFFu);
        EXPECT_EQ(pixels.Get(3, 1), 0xFFFFu);
    }

    // 8-bit surfaces need a palette; the nearest entry is drawn.
    IDirectDrawSurface7* indexed = Make(FORMATS[0], 2, 1);
    EXPECT_EQ(indexed->GetDC(&context), DDERR_NOPALETTEATTACHED);
    std::vector<PALETTEENTRY> entries(256, PALETTEENTRY{0, 0, 0, 0});
    // Red (255, 0, 0) has no exact entry. Entry 200 is 5 off in red and 10 in green and is by far
    // the nearest, while white matches entry 3 exactly. The remaining entries are black, so a
    // failed search would show up as a different index.
    entries[200] = {250, 10, 0, 0};
    entries[3] = {255, 255, 255, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(m_DirectDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries.data(), &palette, nullptr), DD_OK);
    indexed->SetPalette(palette);
    palette->Release();
    ASSERT_EQ(indexed->GetDC(&context), DD_OK);
    EXPECT_EQ(StretchDIBits(context, 0, 0, 2, 1, 0, 0, 2, 1, picture.rows,
                            reinterpret_cast<const BITMAPINFO*>(&picture), DIB_RGB_COLORS, SRCCOPY),
              1);
    // Reading the context's bitmap gives the palette's colours.
    struct
    {
        BITMAPINFOHEADER header;
        uint8_t rows[8];
    } out = {{sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    // Read while the context is still held. The result is the palette's 250, 10, 0 and not the
    // pure red that was drawn, which shows that the pixel went through the palette index.
    EXPECT_EQ(GetDIBits(context, static_cast<HBITMAP>(GetCurrentObject(context, OBJ_BITMAP)), 0, 1, out.rows,
                        reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS),
              1);
    indexed->ReleaseDC(context);
    {
        PIXELS pixels(indexed);
        EXPECT_EQ(pixels.Get(0, 0), 200u);
        EXPECT_EQ(pixels.Get(1, 0), 3u);
    }
    EXPECT_EQ(out.rows[0], 0);   // blue
    EXPECT_EQ(out.rows[1], 10);  // green
    EXPECT_EQ(out.rows[2], 250); // red

    // A layout the drawing layer has no name for gets no context.
    IDirectDrawSurface7* r4444 = Make(FORMATS[3], 2, 2);
    EXPECT_EQ(r4444->GetDC(&context), DDERR_CANTCREATEDC);
}

TEST_F(DDRAW_TEST, TextDrawsThroughTheContext)
{
    HFONT font = CreateFontA(-16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    if (!font)
        GTEST_SKIP() << "no font";
    IDirectDrawSurface7* surface = Make(FORMATS[4], 40, 20);
    HDC context = nullptr;
    ASSERT_EQ(surface->GetDC(&context), DD_OK);
    // The font stays selected until ReleaseDC, so it is deleted after that call. Transparent
    // background mode leaves the pixels around the glyph at zero.
    SelectObject(context, font);
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, RGB(255, 0, 0));
    RECT rect = {0, 0, 40, 20};
    EXPECT_GT(DrawTextA(context, "W", -1, &rect, DT_LEFT | DT_TOP), 0);
    surface->ReleaseDC(context);
    DeleteObject(font);
    PIXELS pixels(surface);
    int red = 0;
    // Counts just the fully red pixels, since softened glyph edges would have other values. The
    // exact shape depends on the font found, so the test asks for more than five and not for a
    // fixed picture.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            red += pixels.Get(x, y) == 0xFF0000u;
    EXPECT_GT(red, 5);
}

#pragma once
// SURFACE: the one 2D image of the system, a rectangle of pixels in one of
// five formats held in a DirectDraw surface made through the display object.
// Every surface is linked into one list from construction to destruction, so
// the display can take the pixels of all of them before DirectDraw goes.
#include <cstdint>
#include <memory>

#include "image/mask_spans.h"
#include "image/pixel_format.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/clipboard.h" // HGLOBAL

class ARCHIVE_FILE;
class BINARY_FILE;
class FILEREADER;

// Bits of the state word beside the format code and layout (pixel_format.h).
constexpr uint32_t SURFACE_VALID = 0x00000100u;
constexpr uint32_t SURFACE_LOCKED = 0x00000200u;
constexpr uint32_t SURFACE_RENDER_TARGET = 0x00000400u; // request: 3D-device capability
constexpr uint32_t SURFACE_TEXTURE = 0x00000800u;       // request: a texture surface
constexpr uint32_t SURFACE_LOCAL_VIDEO = 0x00001000u;   // request: local video memory first
constexpr uint32_t SURFACE_NONLOCAL_VIDEO = 0x00002000u;
// An ordinary surface: convert a loaded picture to the display's format.
// The display object: the back buffer is the drawing surface.
constexpr uint32_t SURFACE_CONVERT_TO_DISPLAY = 0x00010000u;
constexpr uint32_t SURFACE_ANY_MEMORY = 0x00020000u;     // request: no placement given
constexpr uint32_t SURFACE_OFFSCREEN_BACK = 0x00040000u; // the display object only
constexpr uint32_t SURFACE_NOT_OWNED = 0x00200000u;      // destruction only unlocks
constexpr uint32_t SURFACE_MIPMAP = 0x00400000u;
constexpr uint32_t SURFACE_KEYED = 0x80000000u;

// Codes kept in m_LastError.
constexpr int32_t SURFACE_ERROR_NOT_VALID = 200000;
constexpr int32_t SURFACE_ERROR_LOCKED = 200001;
constexpr int32_t SURFACE_ERROR_NOT_LOCKED = 200002;
constexpr int32_t SURFACE_ERROR_LOCK_FAILED = 200008;
constexpr int32_t SURFACE_ERROR_PALETTE_UNREADABLE = 200010;

// Sizes come from files through the image readers: a side above this, or a
// picture of more bytes than SURFACE_MAX_BYTES, is refused before anything
// is allocated.
constexpr int32_t SURFACE_MAX_SIDE = 16384;
constexpr int64_t SURFACE_MAX_BYTES = int64_t{1} << 28;

class SURFACE
{
public:
    SURFACE();
    // A new surface of the other's state word and size, with its colour key,
    // taking its pixels through CopyFrom.
    SURFACE(const SURFACE& other);
    SURFACE& operator=(const SURFACE&) = delete;
    virtual ~SURFACE();

    // Fills and blits (image/blitters.cpp). A size of -1 means the surface's.
    virtual int FillRect(uint32_t ignored, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);
    virtual int FillRectRGB(uint32_t ignored, uint8_t red, uint8_t green, uint8_t blue, int32_t x, int32_t y,
                            int32_t w, int32_t h);
    int Blt(uint32_t flags, SURFACE* source, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
            int32_t dw, int32_t dh);
    int BltRect(uint32_t flags, SURFACE* source, int32_t sourceLeft, int32_t sourceTop, int32_t sourceRight,
                int32_t sourceBottom, int32_t destinationLeft, int32_t destinationTop, int32_t destinationRight,
                int32_t destinationBottom);
    int CopyFrom(SURFACE* source);

    int Create(uint32_t flags, int32_t width, int32_t height);
    void Release();
    int Lock();
    int Unlock();
    int RestoreIfLost();
    // Converts the surface in place to the format in the low byte (0: the
    // display's).
    int Recreate(uint32_t format);
    // Null on failure; the pixels are copied only when asked.
    std::unique_ptr<SURFACE> Clone(bool copyPixels);

    int GetPalette(int32_t first, int32_t count, PALETTEENTRY* entries);
    int SetPalette(int32_t first, int32_t count, const PALETTEENTRY* entries);

    // rgb is 0x00RRGGBB, or a palette index for an 8-bit surface.
    void SetColourKey(uint32_t rgb);
    void SetColourKeyRGB(uint8_t red, uint8_t green, uint8_t blue);
    uint32_t GetColourKey() const;

    int FlipRows();
    int SwapRedBlue();

    int GetDepthCode() const;
    int GetPixelFormatCode() const;

    int CreateDirectDrawSurface(uint32_t flags, int32_t width, int32_t height, IDirectDrawSurface7** out);

    // Transfers through GDI and the clipboard (image/surface_transfer.cpp).
    // Sizes of -1 mean the destination's or the source's.
    int StretchDraw(SURFACE* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                    int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight);
    bool CopyToClipboard();
    // The pixels as a packed 24-bit DIB in global memory; null on failure.
    HGLOBAL CreateDib(bool topDown);

    // ---- picture files: each returns 1 on success, 0 on failure ----
    // The dispatch by type and the finishing rule (image/image_files.cpp).
    int LoadImageFile(uint32_t flags, const char* name);
    int LoadImageFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    int LoadImageFromStream(uint32_t flags, FILEREADER* reader, const char* name);
    // A 16-bit surface takes the 16-bit layout of a 16-bit display.
    int MatchDisplayLayout();
    // BM (image/bm_file.cpp).
    int SaveBitmap(uint32_t flags, const char* name, BINARY_FILE* stream);
    int SaveBitmapFile(uint32_t flags, const char* name);
    int LoadBitmapFile(uint32_t flags, const char* name);
    int LoadBitmapFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    int LoadBitmapFromStream(uint32_t flags, BINARY_FILE* stream, const char* name);
    // TGA (image/tga_file.cpp).
    int LoadTgaFile(uint32_t flags, const char* name);
    int LoadTgaFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    int LoadTgaFromStream(uint32_t flags, FILEREADER* reader, const char* name);
    int SaveSurfaceTga(uint32_t flags, const char* name);
    // JPEG and MJP (image/jpeg_file.cpp, image/mjp_file.cpp).
    int LoadJpegFile(uint32_t flags, const char* name);
    int LoadJpegFromReader(uint32_t flags, FILEREADER* reader);
    int LoadJpegFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    int LoadMjpFile(uint32_t flags, const char* name);
    int LoadMjpFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    void PaintMjpSpans(const MASK_SPAN* spans, int32_t count);
    // BMP and metafiles (image/bmp_file.cpp, image/metafile_image.cpp).
    int LoadBmpFile(uint32_t flags, const char* name);
    int LoadBmpFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    int LoadMetafileFile(uint32_t flags, const char* name);
    int LoadMetafileFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    // IFF (image/iff_file.cpp).
    int LoadIffFile(uint32_t flags, const char* name);
    // Mask layers (image/mask_layer_file.cpp).
    int LoadMaskLayerFile(uint32_t flags, const char* name);
    int LoadMaskLayerFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name);
    // Paints every span in magenta and empties the list.
    void PaintMaskSpans(MASK_SPAN_LIST& spans);

    // Read directly by the code that uses surfaces.
    SURFACE* m_Previous = nullptr; // towards newer surfaces
    SURFACE* m_Next = nullptr;     // towards older surfaces
    int32_t m_LockCount = 0;
    IDirectDrawSurface7* m_Surface = nullptr;
    int32_t m_Attached = 0;
    int32_t m_LastError = 0;
    uint32_t m_State = 0;
    int32_t m_BytesPerPixel = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Pitch = 0;
    uint32_t m_ColourKey = 0;
    uint8_t* m_Pixels = nullptr;
    int32_t m_HalfSize = 0;

    bool IsValid() const { return (m_State & SURFACE_VALID) != 0; }
    bool IsLocked() const { return (m_State & SURFACE_LOCKED) != 0; }
    uint32_t GetFormatCode() const { return m_State & SURFACE_FORMAT_MASK; }
    uint32_t GetLayout() const { return m_State & SURFACE_LAYOUT_MASK; }
};

// Picture file types, as ImageTypeFromExtension answers them.
enum IMAGE_TYPE : int
{
    IMAGE_TYPE_BM = 0,
    IMAGE_TYPE_IFF = 1,
    IMAGE_TYPE_TGA = 2,
    IMAGE_TYPE_JPEG = 3,
    IMAGE_TYPE_BMP = 4,
    IMAGE_TYPE_WMF = 5,
    IMAGE_TYPE_MJP = 6,
    IMAGE_TYPE_MSK = 7,
    IMAGE_TYPE_UNKNOWN = 8,
};

// The type of a file name by its extension (any case; see image_files.cpp).
int ImageTypeFromExtension(const char* name);
// 1 8-bit, 2 16-bit 5-5-5, 3 16-bit 5-6-5, 4 24-bit, 5 32-bit, 0 other, from
// the format and layout bits of creation flags.
int PixelTypeFromFlags(uint32_t flags);

class FILEREADER_FOLDER;
// Opens a picture named by a path through a folder source bound to the
// name's own folder (the current folder for a bare name); false when it
// cannot be opened.
bool OpenPictureInItsFolder(FILEREADER_FOLDER& reader, const char* name);

// The most recently constructed surface; m_Next leads to older ones.
extern SURFACE* g_SurfaceList;

// Receives the DirectDraw error values that surface creation drops.
void NoteDirectDrawError(HRESULT result);

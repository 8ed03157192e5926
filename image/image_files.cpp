// Choosing a picture reader by the file's extension, the one finishing rule
// every load shares, and the 16-bit layout rule of the display.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/packed_archive.h"
#include "image/graphics_library.h"
#include "image/surface.h"

namespace
{
// A "FORM" file of any name is IFF; the 16 bytes are the least an IFF
// header with its first chunk can be.
constexpr int CONTENT_TEST_BYTES = 16;

// Creation flags of the two 16-bit layouts.
constexpr uint32_t FLAGS_16_555 = SURFACE_FORMAT_16 | SURFACE_LAYOUT_555;
constexpr uint32_t FLAGS_16_565 = SURFACE_FORMAT_16 | SURFACE_LAYOUT_565;

bool IsIffByContent(const char* name)
{
    BINARY_FILE file;
    if (!file.Open(name, OPEN_READ_ONLY))
        return false;
    uint8_t head[CONTENT_TEST_BYTES] = {};
    // The length is asked first, so a file under 16 bytes is turned down without a read.
    const bool whole =
        file.GetRemaining() >= CONTENT_TEST_BYTES && file.Read(head, CONTENT_TEST_BYTES) == CONTENT_TEST_BYTES;
    // Closed before the answer is given, because the picture reader chosen from it opens the file
    // again by name.
    file.Close();
    return whole && std::memcmp(head, "FORM", 4) == 0;
}

// A failed load of any kind leaves the surface empty, as its caller treats it.
int FailLoad(SURFACE& surface)
{
    surface.Release();
    return 0;
}

// The loaded picture goes to the display's format when its creation flags
// asked for it; a failed conversion leaves the picture as it was read.
void FinishLoad(SURFACE& surface, uint32_t flags)
{
    if (surface.m_State & SURFACE_CONVERT_TO_DISPLAY)
        surface.Recreate(flags & (SURFACE_LOCAL_VIDEO | SURFACE_NONLOCAL_VIDEO));
}

// Red and green move up one bit and green's new lowest bit is 0, so 0x7FFF becomes 0xFFDF. The
// unused top bit is dropped.
uint16_t Convert555To565(uint16_t p) { return static_cast<uint16_t>(((p & 0x7FE0) << 1) | (p & 0x1F)); }

// Green loses its lowest bit, so 0xFFFF becomes 0x7FFF. A pixel that came from Convert555To565
// gets its old 15 bits back exactly.
uint16_t Convert565To555(uint16_t p) { return static_cast<uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x1F)); }
} // namespace

int ImageTypeFromExtension(const char* name)
{
    if (!name)
        return IMAGE_TYPE_UNKNOWN;
    const char* extension = nullptr;
    // Searches backwards for the last dot and stops at a separator, so a dot in a folder name, as
    // in "a.b/c", is not taken for an extension.
    for (size_t i = std::strlen(name); i-- > 0;)
    {
        const char c = name[i];
        if (c == '/' || c == '\\' || c == ':')
            break;
        if (c == '.')
        {
            // A dot that is the first character of the whole string starts no extension: ".tga" is
            // unknown, while "dir/.tga" counts as a TGA.
            if (i > 0)
                extension = name + i + 1;
            break;
        }
    }
    if (!extension)
        return IMAGE_TYPE_UNKNOWN;

    static const struct
    {
        const char* m_Extension;
        int m_Type;
    } table[] = {
        {"BM", IMAGE_TYPE_BM},   {"IFF", IMAGE_TYPE_IFF}, {"LBM", IMAGE_TYPE_IFF},  {"ILB", IMAGE_TYPE_IFF},
        {"BMP", IMAGE_TYPE_BMP}, {"TGA", IMAGE_TYPE_TGA}, {"JPG", IMAGE_TYPE_JPEG}, {"JPEG", IMAGE_TYPE_JPEG},
        {"WMF", IMAGE_TYPE_WMF}, {"MJP", IMAGE_TYPE_MJP}, {"MSK", IMAGE_TYPE_MSK},
    };
    for (const auto& entry : table)
    {
        // The whole extension must agree, in either case: "jpg" and "JPEG" match, "jpe" does not.
        // A name ending in a dot has an empty extension and matches nothing.
        if (strcasecmp(extension, entry.m_Extension) == 0)
            return entry.m_Type;
    }
    return IMAGE_TYPE_UNKNOWN;
}

int PixelTypeFromFlags(uint32_t flags)
{
    switch (flags & SURFACE_FORMAT_MASK)
    {
    case SURFACE_FORMAT_8: return 1;
    case SURFACE_FORMAT_16:
        // A 16-bit format needs its layout as well; without one of the two known layouts the
        // answer is 0, the same as for an unknown format.
        switch (flags & SURFACE_LAYOUT_MASK)
        {
        case SURFACE_LAYOUT_555: return 2;
        case SURFACE_LAYOUT_565: return 3;
        default: return 0;
        }
    case SURFACE_FORMAT_24: return 4;
    case SURFACE_FORMAT_32: return 5;
    default: return 0;
    }
}

int SURFACE::LoadImageFile(uint32_t flags, const char* name)
{
    if (!name)
        return FailLoad(*this);
    int type = ImageTypeFromExtension(name);
    // The content is tested only when the extension says nothing. A "FORM" file named "x.bmp"
    // still goes to the BMP reader.
    if (type == IMAGE_TYPE_UNKNOWN && IsIffByContent(name))
        type = IMAGE_TYPE_IFF;

    int loaded = 0;
    // An unknown type calls no reader, so loaded stays 0 and the surface is emptied below like
    // after any failed read.
    switch (type)
    {
    case IMAGE_TYPE_BM: loaded = LoadBitmapFile(flags, name); break;
    case IMAGE_TYPE_IFF: loaded = LoadIffFile(flags, name); break;
    case IMAGE_TYPE_TGA: loaded = LoadTgaFile(flags, name); break;
    case IMAGE_TYPE_JPEG: loaded = LoadJpegFile(flags, name); break;
    case IMAGE_TYPE_BMP: loaded = LoadBmpFile(flags, name); break;
    case IMAGE_TYPE_WMF: loaded = LoadMetafileFile(flags, name); break;
    case IMAGE_TYPE_MJP: loaded = LoadMjpFile(flags, name); break;
    case IMAGE_TYPE_MSK: loaded = LoadMaskLayerFile(flags, name); break;
    default: break;
    }
    if (!loaded)
        return FailLoad(*this);
    FinishLoad(*this, flags);
    return 1;
}

int SURFACE::LoadImageFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    if (!archive || !name)
        return FailLoad(*this);
    // The name alone decides here, with no look at the content, so an entry without a known
    // extension fails.
    const int type = ImageTypeFromExtension(name);
    int loaded = 0;
    switch (type)
    {
    case IMAGE_TYPE_BM: loaded = LoadBitmapFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_TGA: loaded = LoadTgaFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_JPEG: loaded = LoadJpegFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_BMP: loaded = LoadBmpFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_WMF: loaded = LoadMetafileFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_MJP: loaded = LoadMjpFromArchive(flags, archive, name); break;
    case IMAGE_TYPE_MSK: loaded = LoadMaskLayerFromArchive(flags, archive, name); break;
    default: break; // IFF and unknown types have no archive reader
    }
    if (!loaded)
        return FailLoad(*this);
    // Only the MJP reader honours the half-size request; it stays for the next.
    if (type != IMAGE_TYPE_MJP)
        m_HalfSize = 0;
    FinishLoad(*this, flags);
    return 1;
}

int SURFACE::LoadImageFromStream(uint32_t flags, FILEREADER* reader, const char* name)
{
    // The tests run left to right: the name is checked for null before its extension is read, and
    // the stream is touched only once the type is known to be TGA.
    if (!reader || !name || ImageTypeFromExtension(name) != IMAGE_TYPE_TGA || !LoadTgaFromStream(flags, reader, name))
        return FailLoad(*this);
    m_HalfSize = 0;
    FinishLoad(*this, flags);
    return 1;
}

// Answers 1 both after a conversion and when none is needed; 0 means the surface was not valid,
// was locked, or the replacement could not be made or filled.
int SURFACE::MatchDisplayLayout()
{
    if (!IsValid())
    {
        m_LastError = SURFACE_ERROR_NOT_VALID;
        return 0;
    }
    // The conversion swaps the DirectDraw surface, so a caller still holding a lock would be left
    // with pixels of a released one.
    if (IsLocked())
    {
        m_LastError = SURFACE_ERROR_LOCKED;
        return 0;
    }
    RestoreIfLost();

    const uint32_t display = g_GraphicsLibrary.m_State;
    // Only a 16-bit surface on a 16-bit display can differ in layout alone; for other pairs there
    // is nothing to do here.
    if ((display & SURFACE_FORMAT_MASK) != SURFACE_FORMAT_16 || GetFormatCode() != SURFACE_FORMAT_16)
        return 1;
    // The display's own surfaces, and render targets, keep what they have.
    if (this == static_cast<SURFACE*>(&g_GraphicsLibrary) || (m_State & SURFACE_RENDER_TARGET) ||
        (m_Surface && (m_Surface == g_GraphicsLibrary.m_Primary || m_Surface == g_GraphicsLibrary.m_Back)))
        return 1;

    const uint32_t target = display & SURFACE_LAYOUT_MASK;
    const uint32_t layout = GetLayout();
    // Set only when the two layouts are 555 and 565 in either direction; equal layouts leave
    // through the return below.
    uint16_t (*convert)(uint16_t) = nullptr;
    if (layout == SURFACE_LAYOUT_555 && target == SURFACE_LAYOUT_565)
        convert = Convert555To565;
    else if (layout == SURFACE_LAYOUT_565 && target == SURFACE_LAYOUT_555)
        convert = Convert565To555;
    else
        return 1;

    // The replacement is made and filled completely before the old surface is given up, so each
    // failure on the way leaves the picture as it was.
    IDirectDrawSurface7* replacement = nullptr;
    if (!CreateDirectDrawSurface(target == SURFACE_LAYOUT_565 ? FLAGS_16_565 : FLAGS_16_555, m_Width, m_Height,
                                 &replacement))
        return 0;
    DDSURFACEDESC2 to{};
    // DirectDraw requires the structure's size to be filled in before the call; Lock then supplies
    // the address and the pitch.
    to.dwSize = sizeof to;
    if (FAILED(replacement->Lock(nullptr, &to, DDLOCK_WAIT, nullptr)) || !to.lpSurface)
    {
        replacement->Release();
        return 0;
    }
    if (!Lock())
    {
        // The replacement is still locked and owned only by this function, so it is unlocked and
        // then released before leaving.
        replacement->Unlock(nullptr);
        replacement->Release();
        return 0;
    }
    for (int32_t y = 0; y < m_Height; ++y)
    {
        // The two surfaces may have different pitches, and both are in bytes, so each row address
        // is worked out on byte pointers before the cast to 16-bit pixels.
        const auto* source = reinterpret_cast<const uint16_t*>(m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch);
        auto* destination =
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(to.lpSurface) + static_cast<ptrdiff_t>(y) * to.lPitch);
        for (int32_t x = 0; x < m_Width; ++x)
            destination[x] = convert(source[x]);
    }
    Unlock();
    replacement->Unlock(nullptr);

    // Read while the old surface and layout are still in place. The replacement is a new
    // DirectDraw surface without a key, so a keyed picture has it set again after the swap.
    const uint32_t key = GetColourKey();
    if (m_Surface)
        m_Surface->Release();
    // The reference gained on creation passes to m_Surface, which is why the replacement is not
    // released here.
    m_Surface = replacement;
    m_Pitch = to.lPitch;
    // Only the layout bits change; the format, the keyed bit and the rest of the state carry over.
    m_State = (m_State & ~SURFACE_LAYOUT_MASK) | target;
    if (m_State & SURFACE_KEYED)
        SetColourKey(key);
    return 1;
}

// Splits the name into folder and file, points the reader at the folder and opens the file there.
// False means there was no file part, or the folder or file could not be opened.
bool OpenPictureInItsFolder(FILEREADER_FOLDER& reader, const char* name)
{
    if (!name || !*name)
        return false;
    const char* fileName = GetFileName(name);
    if (!*fileName)
        return false;
    // Everything before the file name, separator included: "pics/a.jpg" gives "pics/", which the
    // loop below cuts to "pics".
    std::string folder(name, size_t(fileName - name));
    // A drive ("C:") names its folder as it is; other folders lose their
    // trailing separators.
    if (!(folder.size() == 2 && folder[1] == ':'))
        while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
    // A bare file name has no folder to set, so the reader is used with the source it already has.
    if (folder.empty())
        return reader.OpenFile(fileName) != 0;
    // The loop above keeps the last character, so "/a.jpg" leaves "/" as its folder; such a name
    // is opened whole instead.
    if (folder.size() == 1 && (folder[0] == '/' || folder[0] == '\\'))
        return reader.OpenFile(name) != 0;
    // The source must be set before the file is opened, and a folder that is refused stops the
    // open.
    return reader.SetSource(folder.c_str()) && reader.OpenFile(fileName) != 0;
}

// Placeable metafiles played into a surface: the bounding box of the
// placeable header, fitted to 640 by 480, decides the surface's size; the
// metafile is played over white through the drawing layer. The metafile is
// played from memory, so no temporary file is written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "core/path_utils.h"
#include "image/surface.h"
#include "platform/gdi/metafile.h"

namespace
{
// The readers look at this much of the start: the placeable header and the
// first word after it.
constexpr size_t START_BYTES = 24;

int32_t Short(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
uint32_t Long(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The surface's size from the bounding box; false for a box with no width or
// no height (nothing to divide by).
bool FitPicture(const uint8_t* start, int32_t& width, int32_t& height)
{
    const int32_t x = std::abs(Short(start + 6)) + std::abs(Short(start + 10));
    const int32_t y = std::abs(Short(start + 8)) + std::abs(Short(start + 12));
    if (x == 0 || y == 0)
        return false;
    const float aspect = float(x) / float(y);
    if (float(y) * 0.0020833334f < float(x) * 0.0015625f)
    {
        width = 640;
        height = int32_t(640.0f / aspect);
    }
    else
    {
        height = 480;
        width = int32_t(aspect * 480.0f);
    }
    // A box far wider than tall still gives a picture of one row at least.
    return width > 0 && height > 0;
}

// Plays the metafile bits after the placeable header into a new surface.
int PlayPlaceable(SURFACE& surface, const uint8_t* data, size_t size)
{
    surface.Release();
    int32_t width = 0, height = 0;
    if (!data || size < START_BYTES || Long(data) != META_PLACEABLE_KEY || !FitPicture(data, width, height))
        return 0;
    const uint8_t* bits = data + META_PLACEABLE_SIZE;
    const UINT bitsSize = UINT(size - META_PLACEABLE_SIZE);
    HMETAFILE metafile = SetMetaFileBitsEx(bitsSize, bits);
    if (!metafile)
        return 0;
    int result = 0;
    HDC context = nullptr;
    if (surface.Create(0, width, height) && surface.FillRect(0, 0xFFFFFF, 0, 0, -1, -1) &&
        SUCCEEDED(surface.m_Surface->GetDC(&context)) && context)
    {
        // The bits go out and come back as the picture to fit into the
        // surface's rectangle.
        std::vector<uint8_t> copy(GetMetaFileBitsEx(metafile, 0, nullptr));
        const METAFILEPICT picture = {0, width, height, metafile};
        if (!copy.empty() && GetMetaFileBitsEx(metafile, UINT(copy.size()), copy.data()) == copy.size())
        {
            HENHMETAFILE enhanced = SetWinMetaFileBits(UINT(copy.size()), copy.data(), context, &picture);
            const RECT rectangle = {0, 0, width - 1, height - 1};
            if (enhanced && PlayEnhMetaFile(context, enhanced, &rectangle))
                result = 1;
            if (enhanced)
                DeleteEnhMetaFile(enhanced);
        }
        surface.m_Surface->ReleaseDC(context);
    }
    DeleteMetaFile(metafile);
    if (!result)
        surface.Release();
    return result;
}

} // namespace

int SURFACE::LoadMetafileFile(uint32_t flags, const char* name)
{
    (void)flags; // a metafile always comes in the display's format
    Release();
    FILEREADER_FOLDER reader;
    if (!OpenPictureInItsFolder(reader, name))
        return 0;
    const int64_t size = reader.GetSize();
    const auto* data = reinterpret_cast<const uint8_t*>(reader.GetData());
    if (!data || size <= 0 || size > int64_t(UINT32_MAX))
        return 0;
    return PlayPlaceable(*this, data, size_t(size));
}

int SURFACE::LoadMetafileFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    (void)flags;
    Release();
    if (!archive || !name)
        return 0;
    OPEN_ARCHIVE_ENTRY* entry = archive->OpenEntry(name);
    if (!entry)
        return 0;
    const int result =
        entry->m_Block && entry->m_Size > 0 && entry->m_Size <= int64_t(UINT32_MAX)
            ? PlayPlaceable(*this, reinterpret_cast<const uint8_t*>(entry->m_Block), size_t(entry->m_Size))
            : 0;
    archive->CloseEntry(entry);
    return result;
}

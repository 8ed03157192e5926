// Mask layers (MSK): a layer names its base picture through its own file name
// ("scene_l2.msk" over "scene") and lists the spans of that picture that this
// layer cuts away, painted in the key colour magenta. One picture so serves
// several layers.
#include "image/mask_layer_file.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/file_reader.h"
#include "core/folder_source.h"
#include "core/packed_archive.h"
#include "image/primitives.h"
#include "image/surface.h"

namespace
{
// The extensions of the base picture in the order they are tried.
const char* const BASE_EXTENSIONS[] = {".mjp", ".bm", ".tga", ".bmp", ".jpg"};

size_t FileNameStart(const std::string& name)
{
    const size_t last = name.find_last_of("\\/:");
    return last == std::string::npos ? 0 : last + 1;
}

// "_l" followed by a number, read as a decimal integer is read (blanks and a
// sign allowed); only a number other than 0 marks a layer. The digits are only
// tested for a non-zero one, so no length overflows.
bool IsLayerMarkAt(const std::string& part, size_t at)
{
    if (part.compare(at, 2, "_l") != 0)
        return false;
    size_t i = at + 2;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i])))
        ++i;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        ++i;
    bool nonZero = false;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i)
        nonZero = nonZero || part[i] != '0';
    return nonZero;
}

int32_t ReadInt32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t ReadUInt16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}


// Loads the first base picture that loads, the MJP first; the fallbacks keep
// the layer's folder as the MJP does.
template <typename LOAD>
bool LoadFirstBase(const std::string& folder, const std::string& base, LOAD load)
{
    for (const char* extension : BASE_EXTENSIONS)
        if (load((folder + base + extension).c_str()))
            return true;
    return false;
}

// A layer that fails takes its base picture with it: the caller sees an empty
// surface, never the base without its cuts.
int PaintLayerOrRelease(SURFACE& surface, bool read, MASK_SPAN_LIST& spans)
{
    if (!read || !surface.IsValid() || !surface.Lock())
    {
        surface.Release();
        return 0;
    }
    surface.PaintMaskSpans(spans);
    surface.Unlock();
    return 1;
}
} // namespace

bool SplitMaskLayerName(const char* name, std::string& folder, std::string& base)
{
    folder.clear();
    base.clear();
    if (!name)
        return false;
    const std::string given = name;
    const size_t start = FileNameStart(given);
    std::string part = given.substr(start);
    for (char& c : part)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t lastDot = part.rfind('.');
    if (lastDot == std::string::npos)
        return false;
    for (size_t at = 0; at < lastDot; ++at)
    {
        if (!IsLayerMarkAt(part, at))
            continue;
        // A layer of nothing ("_l2.msk") names no picture to load.
        if (at == 0)
            return false;
        folder = given.substr(0, start);
        base = part.substr(0, at);
        return true;
    }
    return false;
}

bool ReadMaskLayer(const uint8_t* data, size_t size, int32_t width, int32_t height, MASK_SPAN_LIST& spans)
{
    spans.clear();
    if (!data || size < sizeof(MASK_HEADER))
        return false;
    // The tag (4 bytes) is not tested, nor are x and y.
    const int32_t layerWidth = ReadInt32(data + 4);
    const int32_t layerHeight = ReadInt32(data + 8);
    const int32_t count = ReadInt32(data + 12);
    const int32_t spanBytes = ReadInt32(data + 16);
    if (count < 0 || int64_t{spanBytes} != int64_t{count} * int64_t{sizeof(MASK_SPAN)})
        return false;
    if (layerWidth != width || layerHeight != height)
        return false;
    // A layer cut short is refused rather than painted in part.
    if (uint64_t(spanBytes) > size - sizeof(MASK_HEADER))
        return false;
    const uint8_t* record = data + sizeof(MASK_HEADER);
    for (int32_t i = 0; i < count; ++i, record += sizeof(MASK_SPAN))
        spans.push_front(MASK_SPAN{ReadUInt16(record), ReadUInt16(record + 2), ReadUInt16(record + 4)});
    return true;
}

void SURFACE::PaintMaskSpans(MASK_SPAN_LIST& spans)
{
    if (!Lock())
    {
        spans.clear();
        return;
    }
    while (!spans.empty())
    {
        const MASK_SPAN span = spans.front();
        spans.pop_front();
        // Spans come from files: only the part on the picture is painted.
        if (span.m_Y >= m_Height || span.m_X >= m_Width || span.m_Length == 0)
            continue;
        const int32_t end = std::min<int32_t>(int32_t{span.m_X} + span.m_Length, m_Width);
        FillSpanRGB(this, span.m_X, end, span.m_Y, 255, 0, 255);
    }
    Unlock();
}

int SURFACE::LoadMaskLayerFile(uint32_t flags, const char* name)
{
    std::string folder;
    std::string base;
    bool read = SplitMaskLayerName(name, folder, base) &&
                LoadFirstBase(folder, base, [&](const char* baseName) { return LoadImageFile(flags, baseName); });
    MASK_SPAN_LIST spans;
    if (read)
    {
        // The layer is opened under the name as given: only the base name
        // was lower-cased.
        FILEREADER_FOLDER reader;
        read = OpenPictureInItsFolder(reader, name) &&
               ReadMaskLayer(reinterpret_cast<const uint8_t*>(reader.GetData()), size_t(reader.GetSize()), m_Width,
                             m_Height, spans);
    }
    return PaintLayerOrRelease(*this, read, spans);
}

int SURFACE::LoadMaskLayerFromArchive(uint32_t flags, ARCHIVE_FILE* archive, const char* name)
{
    std::string folder;
    std::string base;
    // Every base comes from the same archive as its layer.
    bool read = archive && SplitMaskLayerName(name, folder, base) &&
                LoadFirstBase(folder, base, [&](const char* baseName) {
                    return LoadImageFromArchive(flags, archive, baseName);
                });
    MASK_SPAN_LIST spans;
    if (read)
    {
        OPEN_ARCHIVE_ENTRY* entry = archive->OpenEntry(name);
        read = entry && entry->m_Size >= 0 &&
               ReadMaskLayer(entry->m_Block, size_t(entry->m_Size), m_Width, m_Height, spans);
        if (entry)
            archive->CloseEntry(entry);
    }
    return PaintLayerOrRelease(*this, read, spans);
}

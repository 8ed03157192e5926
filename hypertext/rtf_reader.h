#pragma once
// The rich text reader: RTF as the writer produces it and as other programs
// put it on the clipboard, turned into a new list of hypertext elements.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_element.h"

class HYPERTEXT_VIEW;

// Kinds of picture data a picture group may announce.
enum RTF_PICTURE_KIND : int32_t
{
    RTF_PICTURE_MACPICT = 1,
    RTF_PICTURE_PMMETAFILE = 2,
    RTF_PICTURE_WMETAFILE = 3,
    RTF_PICTURE_BM = 4,
    RTF_PICTURE_DIBITMAP = 5,
    RTF_PICTURE_WBITMAP = 6,
    RTF_PICTURE_EMFBLIP = 7,
    RTF_PICTURE_PNGBLIP = 8,
    RTF_PICTURE_JPEGBLIP = 9,
    RTF_PICTURE_SHPPICT = 10,
    RTF_PICTURE_NONSHPPICT = 11,
};

// Limits on what a text from elsewhere may make the reader allocate.
// Characters of one picture's text; more makes the picture fail.
constexpr size_t RTF_MAX_PICTURE_TEXT = size_t(64) << 20;
// The expanded size a compressed picture may claim.
constexpr int32_t RTF_MAX_EXPANDED_SIZE = 64 << 20;
// Either side of a picture played from a metafile, in pixels.
constexpr int32_t RTF_MAX_PICTURE_SIDE = 4096;
// Groups open at once; deeper groups are read as part of the deepest.
constexpr size_t RTF_MAX_GROUP_DEPTH = 256;

// The picture being read from a picture group.
class RTF_PICTURE_STATE
{
public:
    RTF_PICTURE_STATE() { Reset(); }

    // Keeps one character of the picture's text; false (and the character
    // dropped, the picture spoilt) once the text is at its limit.
    bool AppendCharacter(char character);
    // Every field back to its default; text, data and a picture not handed
    // over are freed.
    void Reset();
    // Makes m_Picture from the text; true when a picture was made. The state
    // is reset when none results.
    bool Decode();

    int32_t m_Kind = RTF_PICTURE_WBITMAP;
    int32_t m_MappingMode = 1; // MM_TEXT
    int32_t m_Width = 0;       // metafiles: hundredths of a millimetre
    int32_t m_Height = 0;
    int32_t m_GoalWidth = 0;
    int32_t m_GoalHeight = 0;
    int32_t m_ScaleX = 100;
    int32_t m_ScaleY = 100;
    uint8_t m_Binary = 0;
    uint8_t m_Compressed = 0;
    int32_t m_ExpandedSize = 0;
    std::vector<uint8_t> m_Data;
    int32_t m_Planes = 1;
    int32_t m_BitsPerPixel = 24;
    int32_t m_BytesPerRow = 0;
    std::string m_Text;
    bool m_TextOverflow = false;
    std::unique_ptr<HYPERTEXT_PICTURE> m_Picture;

private:
    bool MakeData();
    bool DecodeMetafile();
    bool DecodeBm();
};

// A new element list from the NUL-terminated text, measured in the view's
// fonts; pictures only when the view allows them. Null for a null view or
// text.
std::unique_ptr<HYPERTEXT_ELEMENT_LIST> ReadRtf(HYPERTEXT_VIEW* view, const char* text);

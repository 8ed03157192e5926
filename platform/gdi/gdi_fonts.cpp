// The installed fonts as the Windows enumeration gives them: fontconfig's
// list of scalable faces, grouped by family.
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace
{
// A configuration of our own, loaded once and freed at exit, so that the
// library's shared default is left to whoever else uses it.
struct FONT_LIST_CONFIGURATION
{
    // Null when fontconfig cannot load its configuration; the destructor and the enumeration both
    // test for that.
    FcConfig* config = FcInitLoadConfigAndFonts();
    ~FONT_LIST_CONFIGURATION()
    {
        if (config)
            FcConfigDestroy(config);
    }
};

// The function-local static loads the fonts on the first call and hands back the same pointer
// afterwards. Callers borrow it and must not destroy it, since the static's destructor does so at
// exit.
FcConfig* ListConfiguration()
{
    static FONT_LIST_CONFIGURATION configuration;
    return configuration.config;
}

// Holds copies of the strings, so a face stays usable after the fontconfig set it came from is
// destroyed.
struct LISTED_FACE
{
    std::string family, fullName, style, format;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

// Takes the first value of the property. The string fontconfig hands out belongs to the pattern,
// so it is copied; a missing property becomes an empty string.
std::string Text(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    return FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value
               ? std::string(reinterpret_cast<const char*>(value))
               : std::string();
}

int Integer(FcPattern* pattern, const char* object, int fallback)
{
    int value = fallback;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// Four letters, the ends of both alphabets, stand for the whole Latin range. A face without a
// character set counts as not having them.
bool HoldsLatinLetters(FcPattern* pattern)
{
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &characters) != FcResultMatch || !characters)
        return false;
    for (FcChar32 c : {FcChar32('A'), FcChar32('Z'), FcChar32('a'), FcChar32('z')})
        if (!FcCharSetHasChar(characters, c))
            return false;
    return true;
}

void CopyName(char* target, size_t size, const std::string& name)
{
    // Room is kept for the terminator, so a 32-byte field takes at most 31 characters and a longer
    // name is cut. The size must be at least 1.
    std::memset(target, 0, size);
    std::strncpy(target, name.c_str(), size - 1);
}

// How far a face is from the plain one of its family (the one a family is
// shown by).
int DistanceFromRegular(const LISTED_FACE& face)
{
    // Fontconfig puts regular at 80 and bold at 200, so an upright bold face scores 120 and a
    // regular italic 1000. Any upright weight therefore beats a slanted face.
    return std::abs(face.weight - FC_WEIGHT_REGULAR) + (face.slant != FC_SLANT_ROMAN ? 1000 : 0);
}
} // namespace

// With an empty face name the callback gets one face per family; with a name it gets the faces of
// that family. The result is the callback's last answer, or 0 when nothing was listed.
int EnumFontFamiliesExA(HDC context, const LOGFONTA* font, FONTENUMPROCA procedure, LPARAM data, DWORD /*flags*/)
{
    (void)context;
    if (!font || !procedure)
        return 0;
    FcConfig* config = ListConfiguration();
    if (!config)
        return 0;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_FONTFORMAT, FC_WEIGHT, FC_SLANT,
                                            FC_CHARSET, nullptr);
    if (!pattern || !objects)
    {
        if (pattern)
            FcPatternDestroy(pattern);
        if (objects)
            FcObjectSetDestroy(objects);
        return 0;
    }
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // One byte longer than the field, so a name that fills lfFaceName without a terminator still
    // ends here.
    char wantedFamily[LF_FACESIZE + 1] = {};
    std::memcpy(wantedFamily, font->lfFaceName, LF_FACESIZE);
    if (wantedFamily[0])
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wantedFamily));
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!set)
        return 0;

    std::vector<LISTED_FACE> faces;
    for (int i = 0; i < set->nfont; ++i)
    {
        FcPattern* found = set->fonts[i];
        // Leaves symbol fonts and the like out of a request for the ANSI set; other character sets
        // are not filtered.
        if (font->lfCharSet == ANSI_CHARSET && !HoldsLatinLetters(found))
            continue;
        LISTED_FACE face;
        face.family = Text(found, FC_FAMILY);
        if (face.family.empty())
            continue;
        face.style = Text(found, FC_STYLE);
        face.fullName = Text(found, FC_FULLNAME);
        // Builds a name from the parts when the font has none: family "Foo" with style "Bold"
        // gives "Foo Bold".
        if (face.fullName.empty())
            face.fullName = face.style.empty() ? face.family : face.family + " " + face.style;
        face.format = Text(found, FC_FONTFORMAT);
        face.weight = Integer(found, FC_WEIGHT, FC_WEIGHT_REGULAR);
        face.slant = Integer(found, FC_SLANT, FC_SLANT_ROMAN);
        faces.push_back(std::move(face));
    }
    FcFontSetDestroy(set);

    if (!wantedFamily[0])
    {
        // One face per family: its plainest.
        std::map<std::string, LISTED_FACE> families;
        // The comparison is strict, so the first of two equally plain faces stays. The map also
        // puts the families in name order.
        for (LISTED_FACE& face : faces)
        {
            auto known = families.find(face.family);
            if (known == families.end())
                families.emplace(face.family, face);
            else if (DistanceFromRegular(face) < DistanceFromRegular(known->second))
                known->second = face;
        }
        faces.clear();
        for (auto& [family, face] : families)
            faces.push_back(std::move(face));
    }
    else
    {
        std::sort(faces.begin(), faces.end(),
                  [](const LISTED_FACE& a, const LISTED_FACE& b) { return a.fullName < b.fullName; });
    }

    int answer = 0;
    for (const LISTED_FACE& face : faces)
    {
        ENUMLOGFONTEXA record = {};
        // Two weights are reported: anything lighter than bold, semibold included, comes out as
        // 400.
        record.elfLogFont.lfWeight = face.weight >= FC_WEIGHT_BOLD ? 700 : 400;
        record.elfLogFont.lfItalic = face.slant != FC_SLANT_ROMAN ? 1 : 0;
        record.elfLogFont.lfCharSet = font->lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : font->lfCharSet;
        CopyName(record.elfLogFont.lfFaceName, sizeof record.elfLogFont.lfFaceName, face.family);
        CopyName(record.elfFullName, sizeof record.elfFullName, face.fullName);
        CopyName(record.elfStyle, sizeof record.elfStyle, face.style);
        CopyName(record.elfScript, sizeof record.elfScript, "Western");
        TEXTMETRICA metrics = {};
        metrics.tmWeight = record.elfLogFont.lfWeight;
        metrics.tmItalic = record.elfLogFont.lfItalic;
        metrics.tmCharSet = record.elfLogFont.lfCharSet;
        const bool trueType = strcasecmp(face.format.c_str(), "TrueType") == 0 || strcasecmp(face.format.c_str(), "CFF") == 0;
        // The callback receives the first member of the record, from which it can reach the longer
        // names. Both structures live on this stack frame, so it must copy what it wants to keep.
        answer = procedure(&record.elfLogFont, &metrics, trueType ? TRUETYPE_FONTTYPE : 0, data);
        if (answer == 0)
            break;
    }
    return answer;
}

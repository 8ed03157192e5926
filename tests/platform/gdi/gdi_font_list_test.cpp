// The installed fonts listed as the enumeration of font families gives
// them: one call per family with its plain face, the styles of one family
// when it is named, and the procedure's answer ending the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace
{
// One call of the enumeration procedure, copied into strings so that it stays readable after the
// walk has moved on.
struct LISTED
{
    std::string m_Face, m_FullName, m_Style;
    DWORD m_Type = 0;
};

struct LISTING
{
    std::vector<LISTED> m_Fonts;
    // The font that reaches the limit is stored before the walk ends, so a value of 1 leaves one
    // entry.
    int m_StopAfter = -1; // -1: never stop
};

int Collect(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM data)
{
    auto* listing = reinterpret_cast<LISTING*>(data);
    // The procedure's signature names only the leading LOGFONTA. The record behind it is the
    // larger ENUMLOGFONTEXA, and the cast reaches its full name and style.
    const auto* record = reinterpret_cast<const ENUMLOGFONTEXA*>(font);
    // Each strnlen is bounded by its own array, so a name that fills its field without a
    // terminator is not read past the end.
    listing->m_Fonts.push_back({std::string(record->elfLogFont.lfFaceName, strnlen(record->elfLogFont.lfFaceName, LF_FACESIZE)),
                                std::string(record->elfFullName, strnlen(record->elfFullName, LF_FULLFACESIZE)),
                                std::string(record->elfStyle, strnlen(record->elfStyle, LF_FACESIZE)), type});
    // Zero ends the enumeration and 1 asks for the next font. This answer is also what List hands
    // back.
    return listing->m_StopAfter >= 0 && int(listing->m_Fonts.size()) >= listing->m_StopAfter ? 0 : 1;
}

// Runs one enumeration on the screen's context and returns its result: the last answer Collect
// gave, or 0 when no font matched. A null face leaves the name empty, which asks for all families.
int List(const char* face, BYTE characterSet, LISTING& listing)
{
    LOGFONTA wanted = {};
    wanted.lfCharSet = characterSet;
    // The structure starts zeroed and the copy stops one short of its size, so even a cut name
    // stays terminated.
    if (face)
        std::strncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    HDC screen = GetDC(nullptr);
    const int answer = EnumFontFamiliesExA(screen, &wanted, &Collect, reinterpret_cast<LPARAM>(&listing), 0);
    ReleaseDC(nullptr, screen);
    return answer;
}

// The pointer leads into the listing's vector, so it holds only until m_Fonts changes.
const LISTED* Find(const LISTING& listing, const std::string& face)
{
    for (const LISTED& font : listing.m_Fonts)
        if (font.m_Face == face)
            return &font;
    return nullptr;
}
} // namespace

TEST(GDI_FONT_LIST_TEST, EachScalableFamilyOnceByItsPlainFace)
{
    LISTING listing;
    // Collect answers 1 throughout when no limit is set, so a result of 1 shows the walk reached
    // its end.
    EXPECT_EQ(List(nullptr, ANSI_CHARSET, listing), 1);
    const LISTED* mono = Find(listing, "Liberation Mono");
    if (!mono)
        GTEST_SKIP() << "the Liberation faces are not installed";
    EXPECT_EQ(mono->m_FullName, "Liberation Mono");
    EXPECT_EQ(mono->m_Style, "Regular");
    EXPECT_EQ(mono->m_Type, TRUETYPE_FONTTYPE);
    ASSERT_NE(Find(listing, "Liberation Sans"), nullptr);
    EXPECT_EQ(Find(listing, "Liberation Sans")->m_FullName, "Liberation Sans");
    // Every entry counts itself, so a count of exactly 1 means that no other entry has its face.
    for (const LISTED& font : listing.m_Fonts)
        EXPECT_EQ(std::count_if(listing.m_Fonts.begin(), listing.m_Fonts.end(),
                                [&font](const LISTED& other) { return other.m_Face == font.m_Face; }),
                  1)
            << font.m_Face;
}

TEST(GDI_FONT_LIST_TEST, ANamedFamilyGivesEveryStyleOfIt)
{
    LISTING listing;
    List("Liberation Sans", ANSI_CHARSET, listing);
    if (listing.m_Fonts.empty())
        GTEST_SKIP() << "the Liberation faces are not installed";
    std::vector<std::string> names;
    for (const LISTED& font : listing.m_Fonts)
    {
        EXPECT_EQ(font.m_Face, "Liberation Sans");
        names.push_back(font.m_FullName);
    }
    for (const char* name : {"Liberation Sans", "Liberation Sans Bold", "Liberation Sans Italic"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    LISTING none;
    // Nothing matched, so Collect was not called and its usual 1 cannot be the result.
    EXPECT_EQ(List("No Such Family Anywhere", ANSI_CHARSET, none), 0);
    EXPECT_TRUE(none.m_Fonts.empty());
}

TEST(GDI_FONT_LIST_TEST, TheProcedureEndsTheWalkAndBadCallsListNothing)
{
    LISTING stopped;
    stopped.m_StopAfter = 1;
    EXPECT_EQ(List(nullptr, DEFAULT_CHARSET, stopped), 0);
    if (stopped.m_Fonts.empty())
        GTEST_SKIP() << "no scalable fonts are installed";
    EXPECT_EQ(stopped.m_Fonts.size(), 1u);

    LOGFONTA wanted = {};
    LISTING listing;
    // A missing procedure and a missing description are each refused with 0.
    EXPECT_EQ(EnumFontFamiliesExA(nullptr, &wanted, nullptr, 0, 0), 0);
    EXPECT_EQ(EnumFontFamiliesExA(nullptr, nullptr, &Collect, reinterpret_cast<LPARAM>(&listing), 0), 0);
    EXPECT_TRUE(listing.m_Fonts.empty());
}

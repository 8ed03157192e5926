/*
 * Checks the reference-counted base object, the character format built on it, and the fonts a view
 * makes and measures from that format. The first tests need no view: they cover counting, copying,
 * comparing, colours and the translation into a GDI font description. The later ones run on the
 * fixture, whose view takes a device context for a measurement and gives it back, unless the
 * caller already holds one. The drawing scale is state shared by these calls: it changes the size
 * of the fonts made after it is set, but not the measured widths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hypertext/hypertext_object.h"
#include "tests/hypertext/hypertext_fixture.h"
#include "ui/interface_hypertext_box.h"

// ---- the shared base and the character format ----

TEST(HYPERTEXT_OBJECT_TEST, CountsStopAtZeroAndTheLastReleaseDeletes)
{
    // This object lives on the stack, so its count is brought down to 0 with false, which does not
    // delete.
    HYPERTEXT_FONT kept;
    EXPECT_EQ(kept.GetRefCount(), 1);
    kept.AddRef();
    EXPECT_EQ(kept.Release(false), 1);
    EXPECT_EQ(kept.Release(false), 0);
    // A count of 0 stays 0, and nothing is deleted.
    EXPECT_EQ(kept.Release(true), 0);
    EXPECT_EQ(kept.GetRefCount(), 0);

    // Deleted through its virtual destructor (the leak checker sees it otherwise).
    auto* shared = new HYPERTEXT_FONT;
    shared->AddRef();
    EXPECT_EQ(shared->Release(true), 1);
    EXPECT_EQ(shared->Release(true), 0);
}

TEST(HYPERTEXT_FONT_TEST, DefaultsCopiesAndEquality)
{
    HYPERTEXT_FONT font;
    EXPECT_EQ(font.m_FaceName, "Arial");
    EXPECT_EQ(font.m_Size, 0);
    EXPECT_EQ(font.m_Colour, 0u);
    EXPECT_EQ(font.m_PitchAndFamily, 0x20);
    EXPECT_EQ(font.m_CharSet, 1);

    font.m_FaceName = "Courier New";
    font.m_Bold = 1;
    font.m_Colour = RGB(1, 2, 3);
    // Raises the count to 3, so that the 1 found in the copies shows the count is neither copied
    // nor part of the comparison.
    font.AddRef();
    font.AddRef();
    HYPERTEXT_FONT copy(font);
    EXPECT_EQ(copy.GetRefCount(), 1);
    EXPECT_TRUE(copy.IsEqual(font));
    HYPERTEXT_FONT other;
    other.CopyAttributes(font);
    EXPECT_EQ(other.GetRefCount(), 1);
    EXPECT_TRUE(other.IsEqual(font));
    EXPECT_EQ(font.GetRefCount(), 3);

    // Every attribute counts, and face names compare with case.
    struct CASE
    {
        const char* name;
        void (*change)(HYPERTEXT_FONT&);
    };
    // Each new value has to differ from the one font holds, such as bold going from 1 to 0.
    const CASE changes[] = {
        {"face case", [](HYPERTEXT_FONT& f) { f.m_FaceName = "courier new"; }},
        {"size", [](HYPERTEXT_FONT& f) { f.m_Size = 12; }},
        {"colour", [](HYPERTEXT_FONT& f) { f.m_Colour = 0; }},
        {"bold", [](HYPERTEXT_FONT& f) { f.m_Bold = 0; }},
        {"italic", [](HYPERTEXT_FONT& f) { f.m_Italic = 1; }},
        {"underline", [](HYPERTEXT_FONT& f) { f.m_Underline = 1; }},
        {"family", [](HYPERTEXT_FONT& f) { f.m_PitchAndFamily = 0x30; }},
        {"character set", [](HYPERTEXT_FONT& f) { f.m_CharSet = 0; }},
    };
    for (const CASE& c : changes)
    {
        HYPERTEXT_FONT changed(font);
        c.change(changed);
        EXPECT_FALSE(changed.IsEqual(font)) << c.name;
    }
}

TEST(HYPERTEXT_FONT_TEST, ColourTextsAreReadAsHtmlColours)
{
    HYPERTEXT_FONT font;
    // Digits are taken from the right: #12345 reads as 012345, and #1234567 loses its first digit.
    // A character that is no hex digit counts as 0, so #12345g gives 123450.
    const std::pair<const char*, COLORREF> cases[] = {
        {"#FF8000", RGB(255, 128, 0)},      {"#0a0B0c", RGB(10, 11, 12)},    {"#12345", RGB(0x01, 0x23, 0x45)},
        {"#1234567", RGB(0x23, 0x45, 0x67)}, {"#12345g", RGB(0x12, 0x34, 0x50)}, {"navy", RGB(0, 0, 128)},
        {"", 0},
    };
    for (const auto& [text, colour] : cases)
    {
        font.m_Colour = RGB(1, 2, 3);
        font.SetColourByName(text);
        EXPECT_EQ(font.m_Colour, colour) << text;
    }
    font.SetColourByName(nullptr);
    EXPECT_EQ(font.m_Colour, 0u);
}

TEST(HYPERTEXT_FONT_TEST, FaceOfFamilyMatchesExactValuesOnly)
{
    // The value is compared whole: 0x31 differs from 0x30 in its lowest bit alone and gets the
    // fallback Arial.
    const std::pair<int32_t, const char*> cases[] = {
        {0x10, "Times New Roman"}, {0x20, "Arial"}, {0x30, "Courier New"}, {0x31, "Arial"}, {0x12, "Arial"},
        {0x40, "Script"}, {0x50, "Old English"}, {0x00, "Arial"}, {-1, "Arial"},
    };
    for (const auto& [family, face] : cases)
        EXPECT_STREQ(GetFaceForFamily(family), face) << family;
}

TEST(HYPERTEXT_FONT_TEST, CapitaliseWords)
{
    // A word begins after a blank. Its first letter is raised even behind a bracket or a digit,
    // the rest is lowered, and a hyphen begins no new word.
    const std::pair<const char*, const char*> cases[] = {
        {"courier  new", "Courier  New"},
        {"TIMES NEW ROMAN", "Times New Roman"},
        {"  two   blanks", "  Two   Blanks"},
        {"(bracketed) 3d face", "(Bracketed) 3D Face"},
        {"mIxEd-case", "Mixed-case"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CapitaliseWords(text), expected) << text;
}

TEST(HYPERTEXT_FONT_TEST, ColourHelpers)
{
    // The same amount is added to all channels: the largest is 100, so 155 more gives 165, 255 and
    // 210.
    EXPECT_EQ(RgbColourAtFullBrightness(RGB(10, 100, 55)), RGB(165, 255, 210));
    EXPECT_EQ(RgbColourAtFullBrightness(0xFF000000u | RGB(0, 0, 0)), RGB(255, 255, 255));
    EXPECT_FLOAT_EQ(RgbColourBrightness(RGB(10, 51, 0)), 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(RgbColourBrightness(0), 0.0f);
    // Fractions are cut off: 25.5 becomes 25 and 1.5 becomes 1.
    EXPECT_EQ(ScaleRgbColour(RGB(100, 51, 3), 0.5f), RGB(50, 25, 1));
    // Above 1 a channel wraps to its low 8 bits.
    EXPECT_EQ(ScaleRgbColour(RGB(200, 100, 0), 2.0f), RGB(144, 200, 0));
    // 200 * 1e30 fits no integer type, and C++ leaves such a conversion undefined, so the function
    // must give 0 without relying on it.
    EXPECT_EQ(ScaleRgbColour(RGB(200, 100, 0), 1e30f), 0u);
}

TEST(HYPERTEXT_FONT_TEST, FontTableEntriesHoldAReference)
{
    auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    {
        HYPERTEXT_FONT_TABLE table;
        AddFontTableEntry(table, 3, font.Get());
        AddFontTableEntry(table, 4, font.Get());
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[1].first, 4);
        EXPECT_EQ(table[1].second.Get(), font.Get());
        EXPECT_EQ(font->GetRefCount(), 3);
    }
    EXPECT_EQ(font->GetRefCount(), 1);
}

TEST(HYPERTEXT_FONT_TEST, DescriptionOfAGdiFont)
{
    HYPERTEXT_FONT font;
    // Size 0 is made as 10 points: 13 pixels at 96 dpi.
    EXPECT_EQ(DescribeHypertextFont(font, 96).lfHeight, -13);
    font.m_Size = 10;
    // 10 * 96 / 72 is 13.33, which gives 13; 24 points give 32, and a scale of 1.5 makes that 48.
    // The minus sign tells GDI that this is the character height, not the cell height.
    EXPECT_EQ(DescribeHypertextFont(font, 96).lfHeight, -13);
    font.m_Size = 24;
    EXPECT_EQ(DescribeHypertextFont(font, 96).lfHeight, -32);
    SetHypertextDrawingScale(1.5f);
    EXPECT_EQ(DescribeHypertextFont(font, 96).lfHeight, -48);
    SetHypertextDrawingScale(1.0f);

    // The GDI field has 32 characters, one of them for the closing zero, so 31 of the 40 remain.
    const std::string longFace(40, 'F');
    font.m_FaceName = longFace;
    font.m_Bold = 1;
    font.m_Italic = 1;
    // Just the low byte of these two values survives: 0x131 becomes 0x31 and 0x200 becomes 0.
    font.m_PitchAndFamily = 0x131;
    font.m_CharSet = 0x200;
    LOGFONTA description = DescribeHypertextFont(font, 96);
    EXPECT_EQ(std::string(description.lfFaceName), longFace.substr(0, 31));
    EXPECT_EQ(description.lfWeight, 700);
    EXPECT_EQ(description.lfItalic, 1);
    EXPECT_EQ(description.lfUnderline, 0);
    EXPECT_EQ(description.lfPitchAndFamily, 0x31);
    EXPECT_EQ(description.lfCharSet, 0);

    font.m_FaceName.clear();
    font.m_PitchAndFamily = 0x31;
    EXPECT_STREQ(DescribeHypertextFont(font, 96).lfFaceName, "Arial");
    font.m_PitchAndFamily = 0x30;
    EXPECT_STREQ(DescribeHypertextFont(font, 96).lfFaceName, "Courier New");
}

// ---- fonts measured on the view's surface ----

using HYPERTEXT_FONTS_TEST = HYPERTEXT_TEST;

TEST_F(HYPERTEXT_FONTS_TEST, SizeZeroIsMadeAsTenPoints)
{
    HYPERTEXT_FONT font(*m_Font);
    font.m_Size = 0;
    HFONT made = m_View->CreateGdiFont(font);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Style().emHeight, 13);
    DeleteObject(made);
    EXPECT_EQ(m_View->MeasureText("abc", font), 3 * W);
    EXPECT_EQ(m_View->GetFontAscent(font), ASCENT);
    EXPECT_EQ(*m_View->GetDCSlot(), nullptr); // each call gave its context back
}

TEST_F(HYPERTEXT_FONTS_TEST, MeasurementIsUnscaledAndFontsFollowTheScale)
{
    SetHypertextDrawingScale(2.0f);
    // Still 4 * W at twice the scale, and the scale still reads 2 afterwards, while a font made
    // for drawing doubles from 13 to 26.
    EXPECT_EQ(m_View->MeasureText("abcd", *m_Font), 4 * W);
    EXPECT_FLOAT_EQ(GetHypertextDrawingScale(), 2.0f);
    HFONT made = m_View->CreateGdiFont(*m_Font);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Style().emHeight, 26);
    DeleteObject(made);
}

TEST_F(HYPERTEXT_FONTS_TEST, AHeldContextStaysHeldAndTheSelectedFontIsMeasured)
{
    EXPECT_TRUE(m_View->ReleaseDC()); // none held
    EXPECT_EQ(m_View->GetSelectedFontAscent(), 0);
    EXPECT_EQ(m_View->MeasureTextInSelectedFont("ab"), 0);
    ASSERT_TRUE(m_View->AcquireDC());
    HDC held = *m_View->GetDCSlot();
    ASSERT_NE(held, nullptr);
    // A second call keeps the context already held, and the single ReleaseDC further down gives it
    // back.
    EXPECT_TRUE(m_View->AcquireDC());
    EXPECT_EQ(*m_View->GetDCSlot(), held);

    EXPECT_EQ(m_View->MeasureText("ab", *m_Font), 2 * W);
    EXPECT_EQ(*m_View->GetDCSlot(), held);
    // Measuring leaves the context's own state as it found it.
    EXPECT_EQ(GetCurrentObject(held, OBJ_FONT), nullptr);
    EXPECT_EQ(GetTextAlign(held), TA_TOP);

    HFONT made = m_View->CreateGdiFont(*m_Font);
    ASSERT_NE(made, nullptr);
    SelectObject(held, made);
    EXPECT_EQ(m_View->GetSelectedFontAscent(), ASCENT);
    EXPECT_EQ(m_View->GetSelectedFontDescent(), DESCENT);
    EXPECT_EQ(m_View->MeasureTextInSelectedFont("abc"), 3 * W);
    EXPECT_TRUE(m_View->ReleaseDC());
    EXPECT_EQ(*m_View->GetDCSlot(), nullptr);
    // Deleted after the context is given back, as a GDI font must not be deleted while it is
    // selected.
    DeleteObject(made);
}

TEST_F(HYPERTEXT_FONTS_TEST, WithoutAUsableSurfaceNothingIsMade)
{
    TEXTMETRICA metrics{};
    // Run twice, for an invalid surface and for none; sizes come out as 0, and ReleaseDC still
    // succeeds with nothing held.
    auto expectNothing = [&] {
        EXPECT_FALSE(m_View->AcquireDC());
        EXPECT_EQ(m_View->CreateGdiFont(*m_Font), nullptr);
        EXPECT_FALSE(m_View->GetFontMetrics(*m_Font, metrics));
        EXPECT_EQ(m_View->GetFontAscent(*m_Font), 0);
        EXPECT_EQ(m_View->GetFontDescent(*m_Font), 0);
        EXPECT_EQ(m_View->MeasureText("abc", *m_Font), 0);
        EXPECT_TRUE(m_View->ReleaseDC());
    };
    // A surface that is not valid.
    SURFACE empty;
    m_View->SetRenderSurface(&empty, false);
    expectNothing();
    m_View->SetRenderSurface(nullptr, false);
    expectNothing();
    // The run is still made, just with no width and height.
    auto run = m_View->NewTextRun("abc", m_Font.Get());
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->m_Width, 0);
    EXPECT_EQ(run->GetHeight(), 0);
}

TEST_F(HYPERTEXT_FONTS_TEST, OwnerFontIsTheHypertextControlsFormat)
{
    EXPECT_EQ(m_View->GetOwnerFont(), nullptr);
    HYPERTEXTBOX_CONTROL control;
    m_View->m_Owner = &control;
    EXPECT_EQ(m_View->GetOwnerFont(), control.GetInsertionFont());
    // The control is local to this test and the view outlives it, so the pointer has to be cleared
    // first.
    m_View->m_Owner = nullptr;
}

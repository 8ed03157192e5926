/*
 * Checks two functions that work on plain C strings, DetectTextFormat and ParseLinkTarget, without
 * a view, font or surface. The tests are mostly tables of inputs and expected results, walked by
 * one loop that names the failing text. Detection yields a format, while link parsing yields a
 * success flag along with a kind, a name and the rest of the text, each through an optional out
 * pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "hypertext/hypertext_view.h"

// RTF is recognised at the very start and in either case. HTML needs an opening tag whose closing
// tag comes later: "<p>" alone stays plain, and "<p></p>" does not.
TEST(HypertextTextFormat, DetectsTheFormatOfAText)
{
    const struct
    {
        const char* text;
        int32_t format;
    } CASES[] = {
        {nullptr, HT_FORMAT_PLAIN},
        {"", HT_FORMAT_PLAIN},
        {"{\\rtf1\\ansi hello}", HT_FORMAT_RTF},
        {"{\\RTF1 upper case}", HT_FORMAT_RTF},
        {"{\\rt", HT_FORMAT_PLAIN},
        {" {\\rtf1 not at the start}", HT_FORMAT_PLAIN},
        {"one<br>two", HT_FORMAT_HTML},
        {"one<BR>two", HT_FORMAT_PLAIN},
        {"<b>word</b>", HT_FORMAT_HTML},              // no blank after the "<"
        {"<a href=x>link</a> and more", HT_FORMAT_HTML}, // the name ends at the blank
        {"<b>word</B>", HT_FORMAT_PLAIN},             // closing tags compare exactly
        {"</b> before <b>", HT_FORMAT_PLAIN},         // the closing tag must follow
        {"x<abc", HT_FORMAT_PLAIN},                   // neither ">" nor a blank: passed over
        {"x<abc then <i>it</i>", HT_FORMAT_HTML},     // a passed-over "<" does not end the look
        {"a < b and c > d", HT_FORMAT_PLAIN},
        {"<>empty</>", HT_FORMAT_HTML},               // an empty name still counts
        {"<p>", HT_FORMAT_PLAIN},
        {"<p></p>", HT_FORMAT_HTML},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(DetectTextFormat(c.text), c.format) << (c.text ? c.text : "(null)");
}

TEST(HypertextTextFormat, ATextOfManyTagsIsJudgedByItsClosingTag)
{
    // Tens of thousands of tags of one name must not cost a search each.
    std::string text;
    // At 7 characters a tag the text is 280000 long. A search to its end from every tag would read
    // about 140000 characters on average, some 5.6 thousand million in total, so a lost shortcut
    // shows as a very slow test.
    for (int i = 0; i < 40000; ++i)
        text += "<tag>x ";
    EXPECT_EQ(DetectTextFormat(text.c_str()), HT_FORMAT_PLAIN);
    text += "</tag>";
    EXPECT_EQ(DetectTextFormat(text.c_str()), HT_FORMAT_HTML);
}

TEST(HypertextTextFormat, ParsesLinkTargets)
{
    // A marker compared by address, not by content: it says that the rest must come back as null,
    // as opposed to an empty string.
    static const char* NO_REST = "(null)";
    // In the keyword form the rest starts after the semicolon, but a document keeps its "#", so
    // "notes.txt#part2" leaves "#part2". A refused target can still report its kind, as "#" does.
    const struct
    {
        const char* text;
        bool result;
        int32_t kind;
        const char* name;
        const char* rest;
    } CASES[] = {
        {"#chapter", true, HT_LINK_ANCHOR, "chapter", ""},
        {"audio: ring.wav;then more", true, HT_LINK_AUDIO, "ring.wav", "then more"},
        {"notes.txt#part2", true, HT_LINK_DOCUMENT, "notes.txt", "#part2"},
        {"#", false, HT_LINK_ANCHOR, "", ""},
        {"  Change_Screen: main", true, HT_LINK_SCREEN, "main", ""},
        {"^42", true, HT_LINK_CARET, "42", ""},
        {"LOAD_STORYBOARD:intro;x", true, HT_LINK_STORYBOARD, "intro", "x"},
        {"playback:clip", true, HT_LINK_PLAYBACK, "clip", ""},
        {"audio:;x", false, HT_LINK_AUDIO, "", "x"},
        {"   ", false, HT_LINK_DOCUMENT, "", ""},
        {"[HYPER  page.htm ]", true, HT_LINK_DOCUMENT, "page.htm", NO_REST},
        {"[hyper intro]", true, HT_LINK_ANCHOR, "intro", NO_REST},
        {"[HYPER a.RTF]", true, HT_LINK_ANCHOR, "a.RTF", NO_REST}, // extensions compare exactly
        {"[LOADING scene one ]", true, HT_LINK_STORYBOARD, "scene one", NO_REST},
        {"[Audio  bell.wav]", true, HT_LINK_AUDIO, "bell.wav", NO_REST},
        {"[SECTION Start]", true, HT_LINK_SECTION, "Start", NO_REST},
        // A keyword with no blank after it, or only blanks, names nothing.
        {"[AUDIO]", false, HT_LINK_AUDIO, "", NO_REST},
        {"[SECTION   ]", false, HT_LINK_SECTION, "", NO_REST},
        {"[OTHER name]", false, -1, "", NO_REST},
        {"[]", false, -1, "", NO_REST},
    };
    for (const auto& c : CASES)
    {
        int32_t kind = -1;
        std::string name;
        // Neither null nor an expected rest, so a parser that leaves it untouched fails the case.
        const char* rest = "unset";
        EXPECT_EQ(ParseLinkTarget(c.text, &kind, &name, &rest), c.result) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
        if (c.rest == NO_REST)
            EXPECT_EQ(rest, nullptr) << c.text;
        else
        {
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_STREQ(rest, c.rest) << c.text;
        }
    }
}

TEST(HypertextTextFormat, ParseLinkTargetTakesNullsAndRefusesNothing)
{
    const char* rest = "unset";
    // Even without a text the rest is written, so a caller never reads a stale pointer.
    EXPECT_FALSE(ParseLinkTarget(nullptr, nullptr, nullptr, &rest));
    EXPECT_EQ(rest, nullptr);
    EXPECT_FALSE(ParseLinkTarget("", nullptr, nullptr, nullptr));
    // Every out may be left out.
    EXPECT_TRUE(ParseLinkTarget("#a", nullptr, nullptr, nullptr));
    EXPECT_TRUE(ParseLinkTarget("[HYPER x.txt]", nullptr, nullptr, nullptr));
}

// The interface file reader: the sample file, the format's edge cases, the
// malformed files it must refuse with a message, the extension variant, the
// sample lines and the loading of the images from two file sources.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_button.h"
#include "ui/interface_element.h"
#include "ui/interface_file.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

namespace
{

// ---- fixtures written in code ----

std::string Samples(const std::string& indent)
{
    // Pieces of interface text are assembled from these helpers as plain strings. The four sample
    // keys come in the order that the last line test expects from WriteSampleLines, and each line
    // carries the caller's indent, since indentation has a meaning in this format.
    std::string text;
    for (const char* key : {"*SAMPLE_PRESS", "*SAMPLE_RELEASE", "*SAMPLE_MOUSEOVER", "*SAMPLE_MOUSENOTOVER"})
        text += indent + key + " \"NONE\"\n";
    return text;
}

// Just the normal image can be chosen; the pressed and mouse-over names stay "NONE". The sample
// lines are appended here, so a caller gets the whole run of image and sample keys at once and
// must not add Samples itself.
std::string Images(const std::string& indent, const std::string& normal = "NONE")
{
    return indent + "*IMAGE_NORMAL \"" + normal + "\"\n" + indent + "*IMAGE_PRESSED \"NONE\"\n" + indent +
           "*IMAGE_MOUSEOVER \"NONE\"\n" + Samples(indent);
}

// A screen; `flags` stand before its dimensions, `tooltip` after them.
std::string Screen(const std::string& name, int id, const std::string& controls = "", int controlCount = 0,
                   const std::string& screens = "", int screenCount = 0, const std::string& flags = "",
                   const std::string& tooltip = "", const std::string& normal = "NONE",
                   const std::string& dimensions = "0 0 100 100")
{
    // The counts are written as given and are not derived from `controls` or `screens`, which lets
    // a test announce 2 controls and supply 1. `flags` and `tooltip` are pasted in raw, so a
    // caller must pass complete lines with their own tab and line end. The *SCREEN keyword stands
    // in column zero even when the result is nested inside another screen.
    return "*SCREEN \"" + name + "\"\n\t*ID " + std::to_string(id) +
           "\n\t*ACTIVE 1\n\t*COLOURKEYED 0\n\t*MANUALDRAW 0\n" + flags + "\t*DIMENSIONS " + dimensions + "\n" +
           tooltip + Images("\t", normal) + "\t*NUM_CONTROLS " + std::to_string(controlCount) + "\n" + controls +
           "\t*NUM_SCREENS " + std::to_string(screenCount) + "\n" + screens;
}

std::string Button(const std::string& name, int id, const std::string& tooltip = "",
                   const std::string& indent = "\t")
{
    // `indent` moves the *BUTTON keyword alone; the keys below it keep their two tabs. The
    // indentation test relies on this to vary nothing but the keyword's own column.
    return indent + "*BUTTON \"" + name + "\"\n\t\t*ID " + std::to_string(id) +
           "\n\t\t*ACTIVE 1\n\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n\t\t*DIMENSIONS 1 2 11 12\n" + tooltip +
           Images("\t\t");
}

std::string ScrollBar(const std::string& name, int id, int horizontal, const std::string& controls,
                      int controlCount, const std::string& screens, int screenCount)
{
    // Unlike a button, a scroll bar ends with its own control and screen counts, so it can hold
    // buttons directly and a nested screen for the scroll area. The direction key has its place
    // before the dimensions.
    return "\t*SCROLLBAR \"" + name + "\"\n\t\t*ID " + std::to_string(id) +
           "\n\t\t*ACTIVE 1\n\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n\t\t*HORIZONTAL " + std::to_string(horizontal) +
           "\n\t\t*DIMENSIONS 0 0 16 100\n" + Images("\t\t") + "\t\t*NUM_CONTROLS " + std::to_string(controlCount) +
           "\n" + controls + "\t\t*NUM_SCREENS " + std::to_string(screenCount) + "\n" + screens;
}

std::string File(const std::string& screens, int count, const std::string& dimensions = "0 0 800 600")
{
    // `count` is independent of `screens` for the same reason as in Screen. The version 3 written
    // here is the value the extension test later expects to find unchanged.
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 3\n*DIMENSIONS " + dimensions + "\n*NUM_SCREENS " +
           std::to_string(count) + "\n" + screens;
}

std::string ReadSource(const std::string& relative)
{
    // Binary mode hands the reader the line ends as they are stored. A file that can't be opened
    // gives an empty string instead of an error, which is why the caller asserts that the text is
    // not empty before parsing it.
    std::ifstream file(std::string(VARNEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Shared state for the reader tests: one root, replaced at each Parse, and the message of the last
// read that was given m_Message. Ids are looked up through free functions and not through the
// root, so they have to be cleared between tests.
class INTERFACE_FILE : public ::testing::Test
{
protected:
    // Without this, ids entered by an earlier test could still be taken, and an element that asks
    // for a taken id under another name is renumbered. Checks such as the one that INNER keeps id
    // 5 depend on an empty table.
    void SetUp() override
    {
        ResetInterfaceRoles();
        ClearElementIds();
    }

    // Parses into a fresh root; the message of a failure in m_Message.
    bool Parse(const std::string& text, int createChildren = 1)
    {
        // The assignment destroys the previous root, so a pointer fetched with Named before a
        // second Parse must be fetched again afterwards. The ids are not cleared here, only in
        // SetUp.
        m_Root = std::make_unique<INTERFACE_ROOT>(800, 600);
        // The text goes in as pointer and length, so the reader has to stop at the given size and
        // not at a terminator. With `createChildren` 0 it reads the header's version and
        // dimensions and makes no screens.
        return ReadInterfaceText(*m_Root, text.data(), text.size(), createChildren, &m_Message) == 1;
    }

    // Gives null both before the first Parse and for a name that isn't in the tree; tests use the
    // second case to show that an element was not made.
    INTERFACE_ELEMENT* Named(const char* name) { return m_Root ? m_Root->FindByName(name) : nullptr; }

    std::unique_ptr<INTERFACE_ROOT> m_Root;
    // After a failed read this begins with "line " and contains the reason, as the malformed cases
    // check.
    std::string m_Message;
};

} // namespace

TEST_F(INTERFACE_FILE, SampleFileBuildsTheStartPageAndItsControls)
{
    const std::string text = ReadSource("data/interface/default.asc");
    ASSERT_FALSE(text.empty());
    // Streaming m_Message into the assertion shows the reader's own reason when the sample file
    // stops parsing, which is more useful than a bare false.
    ASSERT_TRUE(Parse(text)) << m_Message;
    EXPECT_EQ(m_Root->GetVersion(), 0x100);
    EXPECT_EQ(m_Root->GetWidth(), 1024);
    EXPECT_EQ(m_Root->GetHeight(), 768);
    ASSERT_EQ(m_Root->GetScreenCount(), 5u);

    // The ids the application and its panels find.
    for (int id : {345, 346, 347, 75, 151, 153, 156, 318, 53, 54, 55, 155, 20, 21, 216, 328, 330, 331, 341, 342})
        EXPECT_NE(FindElementById(id), nullptr) << id;
    // The start page is looked up by id and then cast, so the test covers both the id table and
    // the concrete type the reader chose for the keyword. The assertion on the cast also guards
    // the calls through `start` below.
    INTERFACE_ELEMENT* start = FindElementById(151);
    ASSERT_NE(dynamic_cast<SCREEN*>(start), nullptr);
    EXPECT_EQ(start->GetParent(), FindElementById(345));
    EXPECT_EQ(start->GetControlCount(), 6u);
    EXPECT_NE(dynamic_cast<BUTTON_CONTROL*>(FindElementById(55)), nullptr);
    EXPECT_STREQ(FindElementById(55)->GetTooltip(), "Close");
    // A folder before the file name is dropped.
    EXPECT_STREQ(FindElementById(153)->GetStateImageName(ELEMENT_IMAGE_NORMAL), "open_normal.tga");
    EXPECT_TRUE(FindElementById(155)->HasFlags(ELEMENT_TILED));
    EXPECT_TRUE(FindElementById(20)->HasFlags(ELEMENT_PASSTHROUGHMOUSE));
    EXPECT_TRUE(FindElementById(21)->HasFlags(ELEMENT_HYPERTEXTBOX));
    EXPECT_TRUE(FindElementById(21)->CanHaveFocus());
    EXPECT_TRUE(FindElementById(330)->HasFlags(ELEMENT_HYPERTEXTBOX));
    // The about page lies over the start page, hidden until its button shows it.
    EXPECT_EQ(FindElementById(328)->GetParent(), start);
    EXPECT_FALSE(FindElementById(328)->IsVisible());
    EXPECT_EQ(FindElementById(330)->GetParent(), FindElementById(328));
    // The game screen is a hidden root screen drawn by the game page.
    EXPECT_EQ(FindElementById(75)->GetParent(), m_Root.get());
    EXPECT_FALSE(FindElementById(75)->IsVisible());
    EXPECT_TRUE(FindElementById(75)->HasFlags(ELEMENT_MANUALDRAW));
    INTERFACE_ELEMENT* bar = FindElementById(216);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->HasFlags(ELEMENT_VERTICAL));
    EXPECT_FALSE(bar->HasFlags(ELEMENT_HORIZONTAL));
    // The parts are searched for below this bar by the fixed part constants, not through the
    // global lookup, because the reader gives them these ids from their names.
    for (int part : {ID_SCROLLBAR_BUTTON_DECREMENT, ID_SCROLLBAR_BUTTON_INCREMENT, ID_SCROLLBAR_SCREEN_SCROLLAREA,
                     ID_SCROLLBAR_BUTTON_THUMB})
        EXPECT_NE(bar->FindById(part), nullptr) << part;
    // The thumb sits one level deeper than the two arrow buttons: it is the first control of the
    // bar's first screen, the scroll area.
    EXPECT_EQ(bar->GetScreen(0)->GetControl(0)->GetId(), ID_SCROLLBAR_BUTTON_THUMB);
}

TEST_F(INTERFACE_FILE, ControlKeywordsCountOnlyWhenIndented)
{
    struct CASE
    {
        // Text put directly before *BUTTON: nothing, a tab or a single space. One space is enough
        // to make the keyword count.
        const char* m_Indent;
        size_t m_Controls;
    } cases[] = {{"", 0u}, {"\t", 1u}, {" ", 1u}};
    for (const CASE& c : cases)
    {
        // The screen announces one control in all three cases. With the keyword in column zero no
        // button is made, yet the file is still accepted, so this is not an error the reader
        // reports.
        ASSERT_TRUE(Parse(File(Screen("S", 1, Button("B", 2, "", c.m_Indent), 1), 1))) << m_Message;
        EXPECT_EQ(m_Root->GetScreen(0)->GetControlCount(), c.m_Controls) << "indent '" << c.m_Indent << "'";
    }
}

TEST_F(INTERFACE_FILE, OptionalKeysAreTakenOnlyInTheirSlot)
{
    // Tiled before the dimensions counts; after them it does not.
    ASSERT_TRUE(Parse(File(Screen("A", 1, "", 0, "", 0, "\t*TILED 1\n\t*PASSTHROUGHMOUSE 1\n\t*DRAGSTART 1\n") +
                               Screen("B", 2, "", 0, "", 0, "", "\t*TILED 1\n"),
                           2)))
        << m_Message;
    // Masking with all three flags and comparing with the same mask demands that every one of them
    // is set; a plain test for non-zero would pass with one.
    EXPECT_EQ(Named("A")->GetFlags() & (ELEMENT_TILED | ELEMENT_PASSTHROUGHMOUSE | ELEMENT_DRAGSTART),
              ELEMENT_TILED | ELEMENT_PASSTHROUGHMOUSE | ELEMENT_DRAGSTART);
    EXPECT_FALSE(Named("B")->HasFlags(ELEMENT_TILED));

    // Out of their order, the later flag is passed over.
    ASSERT_TRUE(Parse(File(Screen("A", 1, "", 0, "", 0, "\t*DRAGSTART 1\n\t*TILED 1\n"), 1))) << m_Message;
    // The flags have a fixed order of tiled, pass-through mouse, drag start. Here *DRAGSTART is
    // written before *TILED, so the tiled flag is found and the drag start, which now stands ahead
    // of its place, is not.
    EXPECT_TRUE(Named("A")->HasFlags(ELEMENT_TILED));
    EXPECT_FALSE(Named("A")->HasFlags(ELEMENT_DRAGSTART));

    // "NONE" is no tooltip; a missing tooltip is not taken from the next element.
    ASSERT_TRUE(Parse(File(Screen("A", 1, "", 0, "", 0, "", "\t*TOOLTIP \"NONE\"\n") +
                               Screen("B", 2, Button("C", 3, "\t\t*TOOLTIP \"for C\"\n"), 1, "", 0, "",
                                      "") +
                               Screen("D", 4, "", 0, "", 0, "", "\t*TOOLTIP \"for D\"\n"),
                           3)))
        << m_Message;
    EXPECT_EQ(Named("A")->GetTooltip(), nullptr);
    // B has no tooltip of its own, but its button C has one and so does the next screen D. A
    // search that ran past B's definition would show up here as "for C" or "for D".
    EXPECT_EQ(Named("B")->GetTooltip(), nullptr);
    EXPECT_STREQ(Named("C")->GetTooltip(), "for C");
    EXPECT_STREQ(Named("D")->GetTooltip(), "for D");

    // A text box's tooltip and drag start belong to its own definition only.
    const std::string box = "\t*TEXTBOX \"T\"\n\t\t*ID 5\n\t\t*ACTIVE 1\n\t\t*CANHAVEFOCUS 1\n\t\t*COLOURKEYED 0\n"
                            "\t\t*MANUALDRAW 0\n\t\t*READONLY 1\n\t\t*DRAGSTART 1\n\t\t*SINGLELINE 1\n"
                            "\t\t*JUSTIFYSTYLE 2\n\t\t*DIMENSIONS 0 0 50 20\n";
    // The box has no tooltip and is followed by a button that has one, so a borrowed text would
    // appear on T. Its *DRAGSTART is written between *READONLY and *SINGLELINE, and the checks
    // below expect that it sets no flag.
    ASSERT_TRUE(Parse(File(Screen("A", 1, box + Button("C", 3, "\t\t*TOOLTIP \"for C\"\n"), 2), 1))) << m_Message;
    EXPECT_EQ(Named("T")->GetTooltip(), nullptr);
    EXPECT_FALSE(Named("T")->HasFlags(ELEMENT_DRAGSTART));
    EXPECT_STREQ(Named("C")->GetTooltip(), "for C");
}

TEST_F(INTERFACE_FILE, QuotedTextIsTextEvenWhereItSpellsAKeyword)
{
    // A keyword inside a tooltip or a name neither ends the definition nor
    // answers a search for that key.
    const std::string box = "\t*TEXTBOX \"T *NUM_CONTROLS 9\"\n\t\t*ID 5\n\t\t*ACTIVE 1\n\t\t*CANHAVEFOCUS 1\n"
                            "\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n\t\t*READONLY 1\n\t\t*SINGLELINE 1\n"
                            "\t\t*JUSTIFYSTYLE 2\n\t\t*DIMENSIONS 0 0 50 20\n\t\t*TOOLTIP \"*SCREEN or *ID 7\"\n";
    // Keywords are planted in four quoted places: the screen's name, the screen's tooltip, the
    // box's name and the box's tooltip. Read as keys, "*NUM_SCREENS 4" would announce four nested
    // screens and "*SCREEN" would cut the box short; read as text they leave two controls and no
    // nested screens.
    ASSERT_TRUE(Parse(File(Screen("A *BUTTON", 1,
                                  Button("C", 3, "\t\t*TOOLTIP \"Click the *BUTTON marked OK\"\n") + box, 2, "", 0,
                                  "", "\t*TOOLTIP \"*NUM_SCREENS 4 *IMAGE_NORMAL\"\n") +
                               Screen("B", 2),
                           2)))
        << m_Message;
    // Finding the element under its full name, keyword included, shows that the name was kept
    // whole. These lookups are asserted, not merely expected, because the following lines
    // dereference the result.
    ASSERT_NE(Named("A *BUTTON"), nullptr);
    EXPECT_STREQ(Named("A *BUTTON")->GetTooltip(), "*NUM_SCREENS 4 *IMAGE_NORMAL");
    EXPECT_EQ(Named("A *BUTTON")->GetControlCount(), size_t(2));
    ASSERT_NE(Named("C"), nullptr);
    EXPECT_STREQ(Named("C")->GetTooltip(), "Click the *BUTTON marked OK");
    ASSERT_NE(Named("T *NUM_CONTROLS 9"), nullptr);
    // The id comes from the box's own *ID 5 and not from the "*ID 7" inside its tooltip.
    EXPECT_EQ(Named("T *NUM_CONTROLS 9")->GetId(), 5);
    EXPECT_STREQ(Named("T *NUM_CONTROLS 9")->GetTooltip(), "*SCREEN or *ID 7");
    ASSERT_NE(Named("B"), nullptr);
    EXPECT_EQ(Named("B")->GetTooltip(), nullptr);
}

TEST_F(INTERFACE_FILE, ImageNamesKeepTheFileNameOnly)
{
    // Both kinds of slash and a drive colon end a folder part, so "C:\art/more\deep.tga" leaves
    // "deep.tga" and "c:plain.bmp" leaves "plain.bmp". If what remains is empty or "..", there is
    // no image. "NONE" is matched by case, so the lower-case "none" is an ordinary file name.
    struct CASE
    {
        const char* m_Written;
        const char* m_Stored; // null: no image
    } cases[] = {{"NONE", nullptr},
                 {"art\\panel.png", "panel.png"},
                 {"C:\\art/more\\deep.tga", "deep.tga"},
                 {"c:plain.bmp", "plain.bmp"},
                 {"..", nullptr},
                 {"art\\..", nullptr},
                 {"folder\\", nullptr},
                 {"none", "none"}};
    for (const CASE& c : cases)
    {
        // The written name goes into the last optional place that matters here, the normal image;
        // the empty arguments before it leave out controls, screens, flags and tooltip.
        ASSERT_TRUE(Parse(File(Screen("A", 1, "", 0, "", 0, "", "", c.m_Written), 1))) << m_Message;
        const char* stored = Named("A")->GetStateImageName(ELEMENT_IMAGE_NORMAL);
        if (c.m_Stored)
            EXPECT_STREQ(stored, c.m_Stored) << c.m_Written;
        else
            EXPECT_EQ(stored, nullptr) << c.m_Written;
    }
}

TEST_F(INTERFACE_FILE, ScrollBarsTakeTheirDirectionAndPartIds)
{
    // The file gives these parts the ids 7 and 12, and the two arrow buttons 10 and 11. The checks
    // in the loop expect the part constants instead, so for these names the written number is
    // overridden.
    const std::string thumb = Screen("ID_SCROLLBAR_SCREEN_SCROLLAREA", 7,
                                     Button("ID_SCROLLBAR_BUTTON_THUMB", 12), 1);
    // The value 2 is there to show that any non-zero number means horizontal, not just 1.
    for (int horizontal : {0, 1, 2})
    {
        const std::string parts = Button("ID_SCROLLBAR_BUTTON_DECREMENT", 10) +
                                  Button("ID_SCROLLBAR_BUTTON_INCREMENT", 11);
        ASSERT_TRUE(Parse(File(Screen("A", 1, ScrollBar("BAR", 9, horizontal, parts, 2, thumb, 1), 1), 1)))
            << m_Message;
        INTERFACE_ELEMENT* bar = Named("BAR");
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->HasFlags(ELEMENT_SCROLLBAR));
        // Exactly one of the two direction flags must be set: for 0 it is the vertical one, for 1
        // and 2 the horizontal one.
        EXPECT_EQ(bar->HasFlags(ELEMENT_HORIZONTAL), horizontal != 0);
        EXPECT_EQ(bar->HasFlags(ELEMENT_VERTICAL), horizontal == 0);
        EXPECT_EQ(Named("ID_SCROLLBAR_BUTTON_DECREMENT")->GetId(), ID_SCROLLBAR_BUTTON_DECREMENT);
        EXPECT_EQ(Named("ID_SCROLLBAR_BUTTON_INCREMENT")->GetId(), ID_SCROLLBAR_BUTTON_INCREMENT);
        EXPECT_EQ(Named("ID_SCROLLBAR_SCREEN_SCROLLAREA")->GetId(), ID_SCROLLBAR_SCREEN_SCROLLAREA);
        EXPECT_EQ(Named("ID_SCROLLBAR_BUTTON_THUMB")->GetId(), ID_SCROLLBAR_BUTTON_THUMB);
    }
    // Inside a scroll bar only buttons and scroll bars are made; the text box
    // keyword still counts as one of the controls.
    const std::string box = "\t*TEXTBOX \"T\"\n";
    // The text box here has a name and none of its required keys, and the file still parses, so
    // its body is not read inside a scroll bar. The bar announces 1 control and the keyword
    // satisfies that count, though the bar ends up with none.
    ASSERT_TRUE(Parse(File(Screen("A", 1, ScrollBar("BAR", 9, 0, box, 1, "", 0), 1), 1))) << m_Message;
    EXPECT_EQ(Named("T"), nullptr);
    EXPECT_EQ(Named("BAR")->GetControlCount(), 0u);
}

TEST_F(INTERFACE_FILE, HeaderNumbersAreCLiteralsAndTheRestDecimal)
{
    // The same four numbers are written in the header and in the screen. In the header 0x320 and
    // 0x258 are hexadecimal, 800 and 600. In the screen the decimal reading takes the 0 and stops
    // at the x, so right and bottom both become 0.
    ASSERT_TRUE(Parse(File(Screen("A", 1, "", 0, "", 0, "", "", "NONE", "0 0 0x320 0x258"), 1, "0 0 0x320 0x258")))
        << m_Message;
    EXPECT_EQ(m_Root->GetRight(), 800);
    EXPECT_EQ(m_Root->GetBottom(), 600);
    EXPECT_EQ(m_Root->GetDefinedRect().right, 800);
    EXPECT_EQ(Named("A")->GetRight(), 0);
    EXPECT_EQ(Named("A")->GetBottom(), 0);

    // Octal in the header; a sign everywhere.
    ASSERT_TRUE(Parse("*INTERFACE_ASCII\n*INTERFACE_VERSION 010\n*DIMENSIONS -5 +6 0X10 017\n", 0)) << m_Message;
    // The leading zero makes 010 octal, which is 8.
    EXPECT_EQ(m_Root->GetVersion(), 8);
    // Traced from the text: -5 stays -5, +6 is 6, 0X10 is 16 and the octal 017 is 15.
    const RECT expected = {-5, 6, 16, 15};
    EXPECT_EQ(m_Root->GetLeft(), expected.left);
    EXPECT_EQ(m_Root->GetTop(), expected.top);
    EXPECT_EQ(m_Root->GetRight(), expected.right);
    EXPECT_EQ(m_Root->GetBottom(), expected.bottom);
}

TEST_F(INTERFACE_FILE, ChildrenAreEnteredBeforeTheirScreen)
{
    // The button inside keeps id 5; the screen, entered later under the same
    // id with another name, is renumbered.
    ASSERT_TRUE(Parse(File(Screen("OUTER", 5, Button("INNER", 5), 1), 1))) << m_Message;
    // INNER is finished and entered while OUTER is still being read, so INNER finds id 5 free.
    // OUTER comes second and has to give way.
    EXPECT_EQ(FindElementById(5), Named("INNER"));
    EXPECT_NE(Named("OUTER")->GetId(), 5);
    // The renumbered screen must still be reachable through the table under whatever new id it was
    // given; the test doesn't fix that number.
    EXPECT_EQ(FindElementById(Named("OUTER")->GetId()), Named("OUTER"));
}

TEST_F(INTERFACE_FILE, WithoutChildrenItStopsAfterTheDimensions)
{
    // The header announces nine screens and none follow. With children this would be refused for
    // the count; without them the reader doesn't get that far.
    ASSERT_TRUE(Parse("*INTERFACE_ASCII\r\n*INTERFACE_VERSION 1\r\n*DIMENSIONS 0 0 640 480\r\n*NUM_SCREENS 9\r\n", 0))
        << m_Message;
    EXPECT_EQ(m_Root->GetScreenCount(), 0u);
    EXPECT_EQ(m_Root->GetRight(), 640);
    // CR LF line ends read as LF ones.
    ASSERT_TRUE(Parse(File(Screen("A", 1, Button("B", 2, "\t\t*TOOLTIP \"tip\"\n"), 1), 1)));
    std::string crlf;
    // Builds the same file with each line feed turned into a carriage return and a line feed. The
    // tooltip is the thing to check, since a stray carriage return could end up in it or break the
    // search for the next key.
    for (char c : File(Screen("A", 1, Button("B", 2, "\t\t*TOOLTIP \"tip\"\n"), 1), 1))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(Parse(crlf)) << m_Message;
    EXPECT_STREQ(Named("B")->GetTooltip(), "tip");
}

TEST_F(INTERFACE_FILE, TextsUpToTheLimitAreAccepted)
{
    // The longest texts expected to pass, all in one file: 255 characters for the name and the
    // image, INTERFACE_TEXT_LIMIT for the tooltip. The malformed cases cover the other side with a
    // name one character over INTERFACE_TEXT_LIMIT.
    const std::string name(255, 'n');
    const std::string tooltip(INTERFACE_TEXT_LIMIT, 't');
    const std::string image(255, 'i');
    ASSERT_TRUE(Parse(File(Screen(name, 1, "", 0, "", 0, "", "\t*TOOLTIP \"" + tooltip + "\"\n", image), 1)))
        << m_Message;
    // Comparing with the full std::string shows that nothing was cut off at the end.
    EXPECT_EQ(m_Root->GetScreen(0)->GetName(), name);
    EXPECT_EQ(m_Root->GetScreen(0)->GetTooltip(), tooltip);
    EXPECT_EQ(m_Root->GetScreen(0)->GetStateImageName(ELEMENT_IMAGE_NORMAL), image);
}

TEST_F(INTERFACE_FILE, MalformedFilesFailWithTheirReason)
{
    // A valid screen with one button. Several cases below are this text with a single thing
    // changed, so the change alone accounts for the failure.
    const std::string good = Screen("A", 1, Button("B", 2), 1);
    std::string deep = "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 8 8\n*NUM_SCREENS 1\n";
    // Each level announces one more nested screen and the text ends inside the innermost. Going
    // eight levels past the limit makes sure the depth is refused before the reader reaches the
    // end and complains about a missing screen.
    for (int level = 0; level < INTERFACE_DEPTH_LIMIT + 8; ++level)
        deep += "*SCREEN \"S\"\n*ID 1\n*ACTIVE 1\n*COLOURKEYED 0\n*MANUALDRAW 0\n*DIMENSIONS 0 0 1 1\n" +
                Images("") + "*NUM_CONTROLS 0\n*NUM_SCREENS 1\n";
    // The width of 5000 is accepted as a coordinate, unlike the 70000 in another case, but it
    // exceeds the 4096 allowed for a text box. The two limits give different messages.
    const std::string box = "\t*TEXTBOX \"T\"\n\t\t*ID 5\n\t\t*ACTIVE 1\n\t\t*CANHAVEFOCUS 1\n\t\t*COLOURKEYED 0\n"
                            "\t\t*MANUALDRAW 0\n\t\t*READONLY 0\n\t\t*SINGLELINE 0\n\t\t*JUSTIFYSTYLE 0\n"
                            "\t\t*DIMENSIONS 0 0 5000 20\n";
    std::string withoutId = good;
    // Seven characters are the whole line: the tab, "*ID 1" and the line feed. The button's id
    // line is "*ID 2", so the search can't hit it.
    withoutId.erase(withoutId.find("\t*ID 1\n"), 7);
    std::string withoutButtonImage = good;
    // The two tabs pick the button's line, because the screen's image line has one. Its length is
    // 2 tabs, 13 for the key, a space, 6 for the quoted NONE and the line feed, 23 in all; this
    // count must follow any change in Images.
    withoutButtonImage.erase(withoutButtonImage.find("\t\t*IMAGE_NORMAL"), 23);
    const struct CASE
    {
        std::string m_Text;
        // A part of the expected message, not the whole of it, so the line number in front and any
        // further detail are left open.
        const char* m_Reason;
    } cases[] = {
        {"", "*INTERFACE_ASCII missing"},
        {"*INTERFACE_ASCII\n*DIMENSIONS 0 0 1 1\n", "*INTERFACE_VERSION missing"},
        {"*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n", "*DIMENSIONS missing"},
        // Nor is a header key taken from a screen.
        {"*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*NUM_SCREENS 1\n" + good, "*DIMENSIONS missing in the header"},
        {"*INTERFACE_ASCII\n*INTERFACE_VERSION\n*DIMENSIONS 0 0 1 1\n", "no number after *INTERFACE_VERSION"},
        {"*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 1\n", "no number after *DIMENSIONS"},
        {"*INTERFACE_ASCII\n*INTERFACE_VERSION 99999999999\n*DIMENSIONS 0 0 1 1\n", "too large"},
        {File("", 1).substr(0, File("", 1).find("*NUM_SCREENS")), "*NUM_SCREENS missing in the header"},
        // A key missing from one screen is not taken from the next one.
        {File(withoutId + Screen("C", 3), 2), "*ID missing in screen \"A\""},
        {File(withoutButtonImage, 1), "*IMAGE_NORMAL missing in button \"B\""},
        {File(Screen("A\n", 1), 1), "no closing quote after *SCREEN"},
        {File(Screen("A", 1, "", 0, "", 0, "", "\t*TOOLTIP \"open\n"), 1), "no closing quote after *TOOLTIP"},
        {File("*SCREEN A\n", 1), "no opening quote after *SCREEN"},
        {File(good, 2), "the header announces 2 screens and defines 1"},
        {File(good + Screen("C", 3), 1), "beyond those the counts announce"},
        {File(Screen("A", 1, Button("B", 2), 2), 1), "screen \"A\" announces 2 controls and defines 1"},
        {File(Screen("A", 1, Button("B", 2) + Button("C", 3), 1), 1), "*NUM_SCREENS missing in screen \"A\""},
        {File(Screen("A", 1, "", -1), 1), "*NUM_CONTROLS -1 in screen \"A\" is out of range"},
        {File(Screen("A", 1), 40000), "out of range"},
        {deep, "nested deeper"},
        {File(Screen("A", 1, "", 0, "", 0, "", "", "NONE", "0 0 70000 10"), 1), "70000 after *DIMENSIONS lies beyond"},
        {File(Screen("A", 1, box, 1), 1), "text box \"T\" is 5000 x 20, not within 0 to 4096"},
        {File(Screen(std::string(INTERFACE_TEXT_LIMIT + 1, 'x'), 1), 1), "longer than"},
    };
    for (const CASE& c : cases)
    {
        EXPECT_FALSE(Parse(c.m_Text)) << c.m_Reason;
        EXPECT_NE(m_Message.find(c.m_Reason), std::string::npos) << m_Message;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this checks that the message begins with "line ".
        EXPECT_EQ(m_Message.rfind("line ", 0), 0u) << m_Message;
    }
    // Every cut of a good file stops inside the text: short ones fail, and
    // only the whole definition succeeds.
    const std::string whole = File(good, 1);
    // "*NUM_SCREENS 0" is 14 characters long, so this is the position just behind its last digit.
    // The search runs from the end to find the screen's own count. What follows is a single line
    // feed, so exactly one cut in the loop, the last, is expected to succeed.
    const size_t complete = whole.rfind("*NUM_SCREENS 0") + 14;
    for (size_t cut = 0; cut < whole.size(); ++cut)
    {
        const std::string part = whole.substr(0, cut);
        // A vector holds just these characters, with no zero behind them as a std::string would
        // have, so a read past the given size isn't hidden by a terminator. At cut 0 the vector is
        // empty and its data pointer may be null.
        const std::vector<char> exact(part.begin(), part.end()); // no terminator after the text
        // A new root for each cut keeps screens made by an earlier read from mixing with this one.
        m_Root = std::make_unique<INTERFACE_ROOT>(8, 8);
        EXPECT_EQ(ReadInterfaceText(*m_Root, exact.data(), exact.size(), 1, &m_Message), cut >= complete ? 1 : 0)
            << cut;
    }
}

TEST_F(INTERFACE_FILE, TheMemberReaderReportsThroughItsResult)
{
    m_Root = std::make_unique<INTERFACE_ROOT>(8, 8);
    // The member function takes a terminated string and no message, so success or failure is all
    // it can report. A null text counts as a failure, as the last of these checks shows.
    EXPECT_EQ(m_Root->ReadInterface(File(Screen("A", 1), 1).c_str(), 1), 1);
    EXPECT_NE(Named("A"), nullptr);
    m_Root = std::make_unique<INTERFACE_ROOT>(8, 8);
    EXPECT_EQ(m_Root->ReadInterface("*INTERFACE_ASCII\n", 1), 0);
    EXPECT_EQ(m_Root->ReadInterface(nullptr, 1), 0);

    // A screen definition read on its own: null without the quoted name.
    SCREEN screen;
    // The trailing "rest" marks where the definition ends, so the returned pointer can be checked
    // exactly.
    const std::string text = Screen("ALONE", 8) + "rest";
    // The result points into `text`, just behind the 0 of the last *NUM_SCREENS. The line feed is
    // not consumed, which is why "\nrest" remains.
    const char* end = screen.ReadDefinition(text.c_str());
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(end, "\nrest");
    EXPECT_STREQ(screen.GetName(), "ALONE");
    EXPECT_EQ(screen.GetId(), 8);
    EXPECT_EQ(screen.ReadDefinition("*SCREEN ALONE"), nullptr);
}

TEST_F(INTERFACE_FILE, ExtensionScreensGoFirstInTheChosenScreen)
{
    ASSERT_TRUE(Parse(File(Screen("FIRST", 1, "", 0, Screen("OLD", 2), 1) + Screen("SECOND", 3), 2)));
    // An extension has no *DIMENSIONS in its header, although a full interface file is refused
    // without it.
    const std::string extension = "*INTERFACE_ASCII\n*INTERFACE_VERSION 2\n*NUM_SCREENS 2\n" + Screen("NEW1", 40) +
                                  Screen("NEW2", 41);
    // The 0 chooses the root's first screen, FIRST, as the parent of the new screens.
    ASSERT_EQ(ReadInterfaceExtensionText(*m_Root, extension.data(), extension.size(), 0, &m_Message), 1)
        << m_Message;
    INTERFACE_ELEMENT* first = Named("FIRST");
    // Each new screen is put in front of those already there: OLD becomes NEW1, OLD and then NEW2,
    // NEW1, OLD. The order in the file is therefore reversed in the result.
    ASSERT_EQ(first->GetScreenCount(), 3u);
    EXPECT_STREQ(first->GetScreen(0)->GetName(), "NEW2");
    EXPECT_STREQ(first->GetScreen(1)->GetName(), "NEW1");
    EXPECT_STREQ(first->GetScreen(2)->GetName(), "OLD");
    EXPECT_EQ(FindElementById(40), Named("NEW1"));
    EXPECT_EQ(FindElementById(41), Named("NEW2"));
    EXPECT_EQ(m_Root->GetVersion(), 3); // the extension's version is not kept

    // The root has two screens, at 0 and 1, so 2 is the first index that doesn't exist.
    EXPECT_EQ(ReadInterfaceExtensionText(*m_Root, extension.data(), extension.size(), 2, &m_Message), 0);
    EXPECT_NE(m_Message.find("no screen 2"), std::string::npos) << m_Message;
    EXPECT_EQ(m_Root->ReadInterfaceExtension("*INTERFACE_ASCII\n*NUM_SCREENS 1\n", 0), 0);
}

TEST(INTERFACE_FILE_LINES, SampleLinesNameNoSounds)
{
    // A temporary file that is removed when closed, so the test leaves nothing behind.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteSampleLines(file, "\t\t"), 1);
    // Switching from writing to reading on the same stream needs a repositioning call in between,
    // and the text has to be read from its start anyway.
    std::rewind(file);
    char buffer[256] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // The string is built from the number of bytes read, so extra output after the four lines
    // would make the comparison fail.
    EXPECT_EQ(std::string(buffer, n), "\t\t*SAMPLE_PRESS \"NONE\"\n\t\t*SAMPLE_RELEASE \"NONE\"\n"
                                      "\t\t*SAMPLE_MOUSEOVER \"NONE\"\n\t\t*SAMPLE_MOUSENOTOVER \"NONE\"\n");
    EXPECT_EQ(WriteSampleLines(nullptr, ""), 0);
}

namespace
{

// A 2 x 2 uncompressed 32-bit picture of one colour.
std::string Tga(uint8_t red, uint8_t green, uint8_t blue)
{
    // The fixed TGA header is 18 bytes, and the bytes not set below stay zero. Width and height
    // are two-byte values with the low byte first, so setting bytes 12 and 14 is enough for 2 x 2.
    // With four pixels of four bytes the picture is 34 bytes long; the pixels are stored as blue,
    // green, red, alpha.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    bytes[17] = 8;
    for (int i = 0; i < 4; ++i)
        bytes += {char(blue), char(green), char(red), char(0xFF)};
    return bytes;
}

} // namespace

TEST_F(INTERFACE_FILE, ImagesLoadFromTheFirstSourceThenTheSecond)
{
    // Clears away a global renderer that may be left from elsewhere, so that the blank texture
    // counted below belongs to this test's own device.
    DestroyGlobalRenderer();
    RENDERER* renderer = CreateGlobalRenderer();
    if (!renderer->CreateDevice(nullptr, 64, 64, 0x605))
    {
        // GTEST_SKIP returns from the test at once, so the renderer has to be destroyed before it.
        DestroyGlobalRenderer();
        GTEST_SKIP() << "no graphics device";
    }
    {
        // The inner block ends the folders, the readers and the root before the global renderer is
        // destroyed at the bottom.
        TEMP_FOLDER first, second;
        first.WriteFile("back.tga", Tga(255, 0, 0));
        second.WriteFile("push.tga", Tga(0, 255, 0));
        second.WriteFile("over.tga", Tga(0, 0, 255));
        // An image name may only name a file of the sources: its folders are dropped.
        first.WriteFile("sub/hidden.tga", Tga(9, 9, 9));
        FILEREADER_FOLDER one(first.Path().c_str());
        FILEREADER_FOLDER two(second.Path().c_str());

        // The three images cover different outcomes: push.tga, written with a folder, and over.tga
        // exist in the second source alone, and missing.tga exists in neither.
        const std::string button = "\t*BUTTON \"B\"\n\t\t*ID 2\n\t\t*ACTIVE 1\n\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n"
                                   "\t\t*DIMENSIONS 0 0 4 4\n\t\t*IMAGE_NORMAL \"art\\push.tga\"\n"
                                   "\t\t*IMAGE_PRESSED \"missing.tga\"\n\t\t*IMAGE_MOUSEOVER \"over.tga\"\n" +
                                   Samples("\t\t");
        // The path would lead to the file in the sub folder, but it is reduced to "hidden.tga",
        // and no file of that name lies at the top of either source.
        const std::string hiddenScreen = Screen("HIDDEN", 3, "", 0, "", 0, "", "", "sub\\..\\sub/hidden.tga");
        ASSERT_TRUE(Parse(File(Screen("S", 1, button, 1, hiddenScreen, 1, "", "", "back.tga"), 1))) << m_Message;
        TEXTURE* blank = renderer->GetBlankTexture();
        // Takes a reference and gives it straight back to read the count. The number includes that
        // temporary reference, which doesn't matter because two readings are compared. Without a
        // blank texture both readings are 0.
        auto references = [blank] {
            const int n = blank ? blank->AddRef() : 0;
            if (blank)
                blank->ReleaseRef();
            return n;
        };
        const int before = references();
        // The result is 1 although missing.tga and hidden.tga can't be loaded, so an image that
        // isn't found doesn't make the whole call fail.
        ASSERT_EQ(m_Root->LoadImages(&one, &two), 1);
        // The blank texture of each failed load went back.
        EXPECT_EQ(references(), before);

        auto* screen = dynamic_cast<SCREEN*>(Named("S"));
        ASSERT_NE(screen->GetNormalImage(), nullptr);
        // A failed load involves the blank texture, so a non-null image alone would not prove that
        // back.tga was read.
        EXPECT_NE(screen->GetNormalImage(), renderer->GetBlankTexture());
        // After loading, the image in use is the normal one; the same holds for the button below.
        EXPECT_EQ(screen->GetImage(), screen->GetNormalImage());
        auto* pushed = dynamic_cast<BUTTON_CONTROL*>(Named("B"));
        ASSERT_NE(pushed->GetNormalImage(), nullptr);
        EXPECT_EQ(pushed->GetCurrentImage(), pushed->GetNormalImage());
        EXPECT_NE(pushed->GetMouseOverImage(), nullptr);
        // Found in neither source: left as it was.
        EXPECT_EQ(pushed->GetPressedImage(), nullptr);
        // The name survives the failed load, while the image pointer stays null.
        EXPECT_STREQ(pushed->GetStateImageName(ELEMENT_IMAGE_PRESSED), "missing.tga");
        auto* hidden = dynamic_cast<SCREEN*>(Named("HIDDEN"));
        EXPECT_EQ(hidden->GetNormalImage(), nullptr);
        EXPECT_EQ(hidden->GetImage(), nullptr);
        // The root is a member of the fixture and would otherwise live past the end of this block,
        // still holding its textures when the renderer is destroyed.
        m_Root.reset();
    }
    DestroyGlobalRenderer();
}

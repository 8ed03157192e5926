/*
 * Exercises HYPERTEXT_BOX through its public calls and checks the effect on the HYPERTEXT_VIEW
 * behind it, which holds the document, selection, handlers and insertion font. Many tests hand the
 * box the fixture's m_View with SetView, so they can prepare and read the document directly;
 * others use the view that a new box already has. Tests that edit m_Elements by hand call
 * Refresh(true) before they use positions or lines. Positions count elements' characters, with a
 * picture taking one, and a selection's end is exclusive. Reference counts on the font and view
 * show when shared objects are taken and released.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "hypertext/hypertext_box.h"
#include "hypertext_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

// Never called for its result here: the tests use its address, by which handlers are added,
// recognised as duplicates and removed.
bool IgnoringHandler(const char*, INTERFACE_ELEMENT*, int32_t)
{
    return false;
}

std::unique_ptr<SURFACE> LoadNothing(const char*)
{
    return nullptr;
}

std::string NoText(int32_t)
{
    return {};
}

// Names given to LoadFile are taken from the current folder.
class CURRENT_FOLDER
{
public:
    // The old folder is saved in the initialiser list, before the body changes the process-wide
    // current folder. The destructor restores it, so an instance must be declared after the
    // TEMP_FOLDER it enters: it is then destroyed first, and the process has left the folder by
    // the time that object goes.
    explicit CURRENT_FOLDER(const std::filesystem::path& folder) : m_Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CURRENT_FOLDER() { std::filesystem::current_path(m_Old); }

private:
    std::filesystem::path m_Old;
};

class HYPERTEXT_BOX_TEST : public HYPERTEXT_TEST
{
protected:
    // GetPlainText takes an inclusive last position, hence the length minus one. A null view or an
    // empty document gives an empty string instead of a range ending at -1.
    static std::string TextOf(HYPERTEXT_VIEW* view)
    {
        return view && view->GetLength() > 0 ? view->GetPlainText(0, view->GetLength() - 1) : std::string();
    }

    // Writes the selection fields directly and leaves the caret where it was. The end is
    // exclusive: in "one two", Select(4, 7) covers positions 4 to 6, the word "two".
    void Select(int32_t anchor, int32_t end)
    {
        m_View->m_SelectionAnchor = anchor;
        m_View->m_SelectionEnd = end;
        m_View->m_HasSelection = 1;
    }
};

TEST_F(HYPERTEXT_BOX_TEST, LoadFileShowsAFileAndLeavesTheBoxAloneWhenItCannot)
{
    TEMP_FOLDER folder;
    folder.WriteFile("story.txt", "once upon a time");
    // One byte more than 16 MiB (16777217 bytes), which LoadFile must refuse.
    folder.WriteFile("huge.txt", std::string((size_t(16) << 20) + 1, 'a'));
    const CURRENT_FOLDER here(folder.Path());
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    m_View->SetScrollPosition(0);

    ASSERT_TRUE(box.LoadFile("story.txt"));
    EXPECT_EQ(box.GetFileName(), "story.txt");
    const std::string shown = TextOf(m_View.Get());
    // rfind with start 0 is a prefix test, because the plain text also carries the closing
    // paragraph end.
    EXPECT_EQ(shown.rfind("once upon a time", 0), 0u) << shown;

    // A missing file, an oversized one, a path that climbs out of the folder and an empty name
    // must leave both the stored file name and the shown text untouched.
    for (const char* name : {"missing.txt", "huge.txt", "../story.txt", ""})
    {
        EXPECT_FALSE(box.LoadFile(name)) << name;
        EXPECT_EQ(box.GetFileName(), "story.txt") << name;
        EXPECT_EQ(TextOf(m_View.Get()), shown) << name;
    }

    // Null is treated differently from a bad name: the call still answers false, but no text run
    // is left in the document.
    EXPECT_FALSE(box.LoadFile(nullptr));
    for (const auto& element : m_View->m_Elements)
        EXPECT_NE(element->GetType(), HT_TEXT_RUN);
}

TEST_F(HYPERTEXT_BOX_TEST, WithoutAViewEveryOperationAnswersEmpty)
{
    HYPERTEXT_BOX box;
    box.SetView(nullptr);
    // Asking with true does not bring a view back once it was set to null.
    EXPECT_EQ(box.GetView(true), nullptr);

    // These calls return nothing to check; the test is that they get by without a view.
    // SetFileName is among them, and the name still reads empty below.
    box.SetText("text", HT_FORMAT_PLAIN, 1);
    box.OnMouseDown(5, 5);
    box.OnMouseMove(6, 6, 1);
    box.OnMouseUp(6, 6);
    box.OnChar('a');
    box.OnKeyDown(1);
    box.SetBold(true);
    box.SetFileName("a.txt");
    box.ShowCaret(true);
    box.CopyAllToClipboard();
    EXPECT_FALSE(box.LoadFile("a.txt"));
    EXPECT_EQ(box.GetFileName(), "");
    EXPECT_EQ(box.GetLineCount(), 0);
    EXPECT_EQ(box.GetScrollPosition(), 0);
    // The visible line count falls back to 1, not 0, unlike the other counts.
    EXPECT_EQ(box.GetVisibleLineCount(), 1);
    EXPECT_FALSE(box.GoToAnchor("#a"));
    EXPECT_FALSE(box.AddLinkHandler(IgnoringHandler));
    EXPECT_FALSE(box.SetImageLoader(LoadNothing));
    EXPECT_FALSE(box.IsCaretShown());
    EXPECT_EQ(box.GetLinkAt(5, 5), nullptr);
    EXPECT_EQ(box.GetSelectionText(HT_FORMAT_PLAIN), nullptr);
    EXPECT_EQ(box.GetCharacterFormat().Get(), nullptr);
    EXPECT_EQ(box.CloneView().Get(), nullptr);
    EXPECT_EQ(box.GetFontSize(), -1);
    // Bold answers as present and plainly false, while face and colour below answer as not
    // present.
    const HYPERTEXT_FORMAT_STATE<bool> bold = box.GetBold();
    EXPECT_TRUE(bold.present);
    EXPECT_FALSE(bold.mixed);
    EXPECT_FALSE(bold.value);
    EXPECT_FALSE(box.GetFontFace().present);
    EXPECT_FALSE(box.GetTextColour().present);

    // A copy of a box without a view gets a new one.
    const HYPERTEXT_BOX copy(box);
    EXPECT_NE(copy.GetView(false), nullptr);
}

TEST_F(HYPERTEXT_BOX_TEST, CallbacksAreRefusedWhenNull)
{
    HYPERTEXT_BOX box;
    EXPECT_FALSE(box.SetImageLoader(nullptr));
    EXPECT_FALSE(box.SetTextProvider(nullptr));
    EXPECT_FALSE(box.SetClientData(0));
    EXPECT_FALSE(box.AddLinkHandler(nullptr));
    EXPECT_TRUE(box.SetImageLoader(LoadNothing));
    EXPECT_TRUE(box.SetTextProvider(NoText));
    EXPECT_TRUE(box.AddLinkHandler(IgnoringHandler));
    // Adding the same handler again reports success, yet the list keeps a single entry, so one
    // removal is enough and a second one fails.
    EXPECT_TRUE(box.AddLinkHandler(IgnoringHandler));
    EXPECT_EQ(box.GetView(false)->m_LinkHandlers.size(), 1u);
    // A refused null must not clear the loader set earlier.
    EXPECT_FALSE(box.SetImageLoader(nullptr));
    EXPECT_EQ(box.GetView(false)->m_ImageLoader, LoadNothing);
    EXPECT_TRUE(box.RemoveLinkHandler(IgnoringHandler));
    EXPECT_FALSE(box.RemoveLinkHandler(IgnoringHandler));
}

TEST_F(HYPERTEXT_BOX_TEST, BoxesSharingAViewShareItsDocumentAndLifetime)
{
    // Counts are compared with this starting value because the fixture holds references to the
    // font too.
    const int32_t fontCount = m_Font->GetRefCount();
    auto first = std::make_unique<HYPERTEXT_BOX>();
    first->SetInsertionFont(m_Font.Get());
    EXPECT_EQ(m_Font->GetRefCount(), fontCount + 1);
    auto second = std::make_unique<HYPERTEXT_BOX>();
    // The second box gives up its own view for the first one's, so the count is 2, one for each
    // box.
    second->SetView(first->GetView(false));
    ASSERT_EQ(second->GetView(false), first->GetView(false));
    EXPECT_EQ(first->GetView(false)->GetRefCount(), 2);

    first->SetText("shared words", HT_FORMAT_PLAIN, 1);
    EXPECT_EQ(TextOf(second->GetView(false)).rfind("shared words", 0), 0u);
    // Read-only is a state of the view, so setting it through one box shows in the other.
    second->SetReadOnly(true);
    EXPECT_TRUE(first->IsReadOnly());

    first.reset();
    EXPECT_EQ(TextOf(second->GetView(false)).rfind("shared words", 0), 0u);
    EXPECT_EQ(second->GetView(false)->GetRefCount(), 1);
    second.reset();
    // The view went with the last box, and its hold on the font with it.
    EXPECT_EQ(m_Font->GetRefCount(), fontCount);
}

TEST_F(HYPERTEXT_BOX_TEST, CopiesAreIndependentAndClonesShare)
{
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    box.SetText("first words", HT_FORMAT_PLAIN, 1);
    // The handler and the caret are set up here so that the copy can be seen not to take them
    // over.
    box.AddLinkHandler(IgnoringHandler);
    box.ShowCaret(true);

    const HYPERTEXT_BOX copy(box);
    HYPERTEXT_VIEW* copied = copy.GetView(false);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied, m_View.Get());
    EXPECT_EQ(TextOf(copied).rfind("first words", 0), 0u);
    EXPECT_TRUE(copied->m_LinkHandlers.empty());
    EXPECT_FALSE(copy.IsCaretShown());
    EXPECT_NE(copied->GetInsertionFont(), m_Font.Get());
    box.SetText("changed", HT_FORMAT_PLAIN, 1);
    EXPECT_EQ(TextOf(copied).rfind("first words", 0), 0u);

    // A clone shares the format and the caret state, and lets go of both.
    box.ShowCaret(true);
    // Taken before the inner block, whose end destroys the clone; the count must then be back at
    // this value.
    const int32_t fontCount = m_Font->GetRefCount();
    {
        const HYPERTEXT_REF<HYPERTEXT_VIEW> clone = box.CloneView();
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.Get(), m_View.Get());
        EXPECT_EQ(clone->GetInsertionFont(), m_Font.Get());
        EXPECT_TRUE(clone->IsCaretShown());
    }
    EXPECT_EQ(m_Font->GetRefCount(), fontCount);
}

TEST_F(HYPERTEXT_BOX_TEST, SelectionTextComesOnlyAsPlainOrRichText)
{
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    Show("one two");
    EXPECT_EQ(box.GetSelectionText(HT_FORMAT_PLAIN), nullptr);
    Select(4, 7);
    EXPECT_EQ(box.GetSelectionText(HT_FORMAT_HTML), nullptr);
    EXPECT_EQ(box.GetSelectionText(HT_FORMAT_DETECT), nullptr);
    const std::unique_ptr<char[]> text = box.GetSelectionText(HT_FORMAT_PLAIN);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "two");
}

TEST_F(HYPERTEXT_BOX_TEST, FontSizeIsMinusOneWhenMixedOrOnlyPictures)
{
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    Show("one two");
    // Adopting takes over the reference the new font starts with, so it is not counted twice.
    auto larger = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*m_Font));
    larger->m_Size = 14;
    larger->m_Bold = 1;
    // Position 4 is the "t" of "two", so that run alone gets the larger font. This comes before
    // the picture is inserted, which moves the words up by one.
    static_cast<HYPERTEXT_TEXT_RUN&>(*m_View->FindElementAt(4)).SetFont(larger.Get());
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    picture->m_Width = 10;
    picture->m_Height = 10;
    m_View->m_Elements.insert(m_View->m_Elements.begin(), std::move(picture));
    m_View->Refresh(true); // picture(0) one(1-3) blank(4) two(5-7)

    // Covers positions 1 to 3, just "one", so a single font answers.
    Select(1, 4);
    EXPECT_EQ(box.GetFontSize(), 10);
    HYPERTEXT_REF<HYPERTEXT_FONT> format = box.GetCharacterFormat();
    ASSERT_TRUE(format);
    // A count of 1 shows that the caller holds the sole reference to the returned font.
    EXPECT_EQ(format->GetRefCount(), 1);
    EXPECT_EQ(format->m_FaceName, "Courier New");
    EXPECT_EQ(format->m_Size, 10);
    EXPECT_EQ(format->m_Bold, 0);

    // Now both words are covered, with sizes 10 and 14 and differing bold; the face is the same in
    // both and survives below.
    Select(1, 8);
    EXPECT_EQ(box.GetFontSize(), -1);
    EXPECT_TRUE(box.GetBold().mixed);
    // What disagrees is left at a new font's defaults.
    format = box.GetCharacterFormat();
    EXPECT_EQ(format->m_Size, 0);
    EXPECT_EQ(format->m_Bold, 0);
    EXPECT_EQ(format->m_FaceName, "Courier New");

    // Covers just the picture, which has no font to report.
    Select(0, 1);
    EXPECT_EQ(box.GetFontSize(), -1);
    EXPECT_FALSE(box.GetBold().present);

    // Without a selection the insertion format answers.
    m_View->m_HasSelection = 0;
    EXPECT_EQ(box.GetFontSize(), 10);
}

TEST_F(HYPERTEXT_BOX_TEST, SetDocumentFontFormatsEverythingAndBecomesTheInsertionFormat)
{
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    Show("one two");
    HYPERTEXT_FONT font(*m_Font);
    font.m_Bold = 1;
    font.m_Colour = 0x0000FF;
    box.SetDocumentFont(font);

    Select(0, m_View->GetLength());
    EXPECT_TRUE(box.GetBold().value);
    EXPECT_FALSE(box.GetBold().mixed);
    EXPECT_EQ(box.GetTextColour().value, 0x0000FFu);
    ASSERT_NE(m_View->GetInsertionFont(), nullptr);
    // Compared by content, as the font passed in is a local object.
    EXPECT_TRUE(m_View->GetInsertionFont()->IsEqual(font));
}

TEST_F(HYPERTEXT_BOX_TEST, GoToAnchorScrollsToANamedAnchorOnly)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line\n";
    Show(text.c_str());
    // An anchor in front of the 31st line (two elements a line).
    auto anchor = std::make_unique<HYPERTEXT_ALIGNMENT>();
    anchor->m_Text = "Middle";
    m_View->m_Elements.insert(m_View->m_Elements.begin() + 60, std::move(anchor));
    m_View->Refresh(true);
    HYPERTEXT_BOX box;
    box.SetView(m_View.Get());
    // A starting position other than 0 lets a failed search that jumped to the top be noticed.
    box.SetScrollPosition(3);

    for (const char* target : {"#nowhere", "#", ""})
    {
        EXPECT_FALSE(box.GoToAnchor(target)) << target;
        EXPECT_EQ(box.GetScrollPosition(), 3) << target;
    }
    EXPECT_FALSE(box.GoToAnchor(nullptr));

    // The anchor is named "Middle", so finding it in lower case shows that case is ignored.
    const int32_t line = m_View->FindAnchorLine("middle");
    ASSERT_GT(line, 20);
    // The name is accepted with a hash, bare, or inside a bracketed HYPER tag with extra blanks.
    // Scrolling back to 3 first makes each form do its own scrolling.
    for (const char* target : {"#middle", "middle", "[HYPER  middle ]"})
    {
        box.SetScrollPosition(3);
        EXPECT_TRUE(box.GoToAnchor(target)) << target;
        EXPECT_EQ(box.GetScrollPosition(), line) << target;
    }
}

} // namespace

/*
 * Drives a text box with characters, keys, mouse frames, timer ticks and draws, and checks its
 * text, caret, selection, scroll position, focus and clipboard effects. In most tests a fixture
 * builds an in-memory display, a measured font and a root with one screen. Its maker then adds a
 * focused box, and small helpers feed input straight into that box or through the root. Change and
 * focus-loss handlers add to file-level counters that must be zeroed before a test relies on them.
 * Held keys, the clipboard, interface roles and element timers are shared as well, so they are
 * reset around each test. A second fixture draws a box on a rendering device and reads the pixels
 * back.
 */
#include "ui/interface_text_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/choice_lists.h"
#include "game/game.h"
#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/clipboard.h"
#include "platform/window/virtual_keys.h"
#include "tests/game/game_test_support.h"
#include "tests/render/render_test_fixture.h"
#include "tests/support/memory_display.h"
#include "tests/support/text_reading.h"
#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

namespace
{
// Reset in SetUp, so a test sees only the changes made since its own start.
int g_Changes = 0;
void CountChange(int32_t, void*)
{
    ++g_Changes;
}
int g_LostFocus = 0;
void CountLostFocus(int32_t, void*)
{
    ++g_LostFocus;
}
// A nonzero result lets the character through. Only the low byte of the key word is compared, and
// only lower-case x is refused, so a typed X still passes.
uint8_t RefuseXAndEnter(int32_t, uint32_t keyWord, void*)
{
    const uint32_t character = keyWord & 0xFF;
    return character != 'x' && character != 13;
}

// A text box at (10, 10) on a screen under a root, on a fixed-width face
// (Liberation Mono) so that every character is one cell W pixels wide.
class TEXT_BOX_TEST : public ::testing::Test
{
protected:
    static constexpr int LEFT = 10, TOP = 10;

    // The font is measured on a scratch surface's device context, so W and H come from the face
    // actually created and the tests can compute pixel positions from them. The shared interface
    // state is cleared before the root and screen are built.
    void SetUp() override
    {
        ASSERT_TRUE(StartMemoryDisplay());
        SURFACE scratch;
        HDC context = nullptr;
        ASSERT_TRUE(scratch.Create(SURFACE_CONVERT_TO_DISPLAY, 8, 8));
        ASSERT_FALSE(FAILED(scratch.m_Surface->GetDC(&context)));
        ASSERT_TRUE(m_Font.Create("Courier New", 10, false, false, false, false, context));
        m_Font.SetDeviceContext(context);
        W = m_Font.GetCharWidth('a');
        // The font lets go of the context before the surface takes it back; otherwise it would
        // keep a handle that is no longer valid.
        m_Font.SetDeviceContext(nullptr);
        scratch.m_Surface->ReleaseDC(context);
        H = m_Font.GetHeight();
        // The mouse tests aim at cell edges and at half a line's height, which needs cells and
        // lines of more than a couple of pixels.
        ASSERT_GT(W, 2);
        ASSERT_GT(H, 2);

        ResetInterfaceRoles();
        ResetInterfaceEvent();
        ClearElementTimers();
        ResetClipboardForTests();
        g_Changes = 0;
        g_LostFocus = 0;
        m_Root = std::make_unique<INTERFACE_ROOT>(640, 480);
        auto screen = std::make_unique<SCREEN>();
        screen->SetId(10);
        screen->SetName("SCREEN");
        screen->SetRect({0, 0, 640, 480});
        screen->AddFlags(ELEMENT_VISIBLE);
        // The root takes ownership of the screen, and m_Screen is only a borrowed pointer that is
        // good until TearDown resets the root.
        m_Screen = m_Root->AddScreen(std::move(screen));
    }
    void TearDown() override
    {
        // The root goes first, while the display and the shared interface state its elements may
        // use are still there.
        m_Root.reset();
        ReleaseKeysHeldForTests();
        ResetClipboardForTests();
        ResetInterfaceRoles();
        ClearElementTimers();
        StopMemoryDisplay();
    }

    // A box `columns` cells wide and `rows` lines high, with the text, focused.
    TEXTBOX_CONTROL* Make(int columns, int rows, const char* text, bool singleLine = false, int32_t justify = 0)
    {
        // The box belongs to the screen once added, so the returned pointer lives as long as the
        // root. A test that calls this several times stacks boxes with the same id and rectangle.
        auto box = std::make_unique<TEXTBOX_CONTROL>();
        box->SetId(30);
        box->SetName("BOX");
        box->AddFlags(ELEMENT_VISIBLE);
        box->SetSingleLine(singleLine);
        box->SetJustifyStyle(justify);
        // The two extra pixels leave one on each side of the text, which is why CellX starts at
        // LEFT + 1. Ten columns give a width of 10 * W + 2.
        box->SetLayoutRect({LEFT, TOP, LEFT + columns * W + 2, TOP + rows * H});
        box->SetOverrideFont(&m_Font);
        box->SetText(text);
        // Both handlers are attached after SetText, so the initial text cannot add to g_Changes.
        box->SetChangeHandler(CountChange, nullptr);
        box->SetLoseFocusHandler(CountLostFocus, nullptr);
        auto* made = static_cast<TEXTBOX_CONTROL*>(m_Screen->AddControl(std::move(box)));
        // Focusing the new box takes the focus from an earlier one, whose handler may then raise
        // g_LostFocus.
        SetFocusElement(made);
        return made;
    }

    // GetText gives null for an empty box; the marker keeps that distinct from real text and
    // avoids building a string from null.
    static std::string Text(const TEXTBOX_CONTROL& box)
    {
        auto text = box.GetText();
        return text ? std::string(text.get()) : std::string("<null>");
    }
    static void Type(TEXTBOX_CONTROL& box, const std::string& text)
    {
        // Going through unsigned char keeps a character above 127 from being sign-extended into a
        // huge code.
        for (unsigned char c : text)
            box.OnChar(c);
    }
    // Sets both modifiers explicitly and releases them afterwards, so a held Shift or Control
    // cannot leak into the next key.
    static void Key(TEXTBOX_CONTROL& box, int32_t key, bool shift = false, bool control = false)
    {
        SetKeyHeldForTests(VK_SHIFT, shift);
        SetKeyHeldForTests(VK_CONTROL, control);
        box.OnKeyDown(key);
        ReleaseKeysHeldForTests();
    }
    // Takes the control code rather than the letter: 3 is Ctrl+C, 22 is Ctrl+V and 24 is Ctrl+X.
    static void ControlChar(TEXTBOX_CONTROL& box, uint32_t character)
    {
        SetKeyHeldForTests(VK_CONTROL, true);
        box.OnChar(character);
        ReleaseKeysHeldForTests();
    }
    // The anchor may lie above the end, which gives a selection made backwards. The caret goes to
    // the end, where a real drag or Shift move would leave it.
    static void Select(TEXTBOX_CONTROL& box, int32_t anchor, int32_t end)
    {
        box.GetLayout().SetSelectionAnchor(anchor);
        box.GetLayout().SetSelectionEnd(end);
        box.GetLayout().SetCaret(end);
    }
    static void SetClipboard(const std::string& text)
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        // The extra byte holds the terminating zero that CF_TEXT requires. Once SetClipboardData
        // succeeds the system owns the block, so it is not freed here.
        HGLOBAL block = GlobalAlloc(GHND, text.size() + 1);
        std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
        CloseClipboard();
    }
    // The window x of the left edge of character cell k of a left-aligned box.
    int CellX(int k) const { return LEFT + 1 + k * W; }
    // Runs one mouse frame and returns the resulting event code. The left argument is the button's
    // state, not an event: a press or click arises from the difference to the frame before.
    int Frame(int x, int y, int left)
    {
        m_Root->ProcessMouseInput(x, y, left, 0, 0, 0.02f);
        return g_InterfaceEvent.m_Code;
    }

    INTERFACE_FONT m_Font;
    int W = 0;
    int H = 0;
    std::unique_ptr<INTERFACE_ROOT> m_Root;
    INTERFACE_ELEMENT* m_Screen = nullptr;
};
} // namespace

TEST_F(TEXT_BOX_TEST, TypingInsertsAtTheCaretAndRefusesMarkupAndControls)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "");
    EXPECT_EQ(box.GetText(), nullptr);
    // The literal is split because \x1fd would be read as a single hexadecimal escape. Both
    // brackets and both control characters are refused without a change call, so four letters give
    // four changes.
    Type(box, "a[b]c\x01\x1f" "d");
    EXPECT_EQ(Text(box), "abcd");
    EXPECT_EQ(box.GetLayout().GetCaret(), 4);
    EXPECT_EQ(g_Changes, 4);
    // Two steps left take the caret from 4 to 2, so X lands between b and c.
    Key(box, TEXTBOX_KEY_LEFT);
    Key(box, TEXTBOX_KEY_LEFT);
    Type(box, "X");
    EXPECT_EQ(Text(box), "abXcd");

    box.SetKeyFilter(RefuseXAndEnter, nullptr);
    Type(box, "xy");
    EXPECT_EQ(Text(box), "abXycd");
    box.SetReadOnly(1);
    // Read-only stops backspace as well as ordinary characters.
    Type(box, "zz\b");
    EXPECT_EQ(Text(box), "abXycd");

    // Without the focus the box takes no keys.
    box.SetReadOnly(0);
    SetFocusElement(nullptr);
    Type(box, "q");
    EXPECT_EQ(Text(box), "abXycd");
}

// Enter ends a single-line box with its first exit value and drops the focus; Escape gives the
// second value and keeps it. In a multi-line box Enter inserts a line break and Escape does
// nothing.
TEST_F(TEXT_BOX_TEST, EnterAndEscapeInSingleAndMultiLineBoxes)
{
    struct CASE
    {
        bool singleLine, readOnly, refuseEnter;
        uint32_t key;
        int32_t exit, entered;
        bool keepsFocus;
        const char* text;
    };
    const CASE cases[] = {
        {true, false, false, 13, 5, 1, false, "ab"},
        {true, false, true, 13, 0, 0, true, "ab"}, // the filter refuses Enter: nothing
        {true, true, false, 13, 0, 0, true, "ab"},
        {true, false, false, 27, 9, 0, true, "ab"},
        {true, true, false, 27, 0, 0, true, "ab"},
        {false, false, false, 13, 0, 0, true, "a\r\nb"},
        {false, false, false, 27, 0, 0, true, "ab"},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.key) + (c.singleLine ? " single" : " multi"));
        // A fresh box for each case starts with exit value 0 and not entered, so nothing carries
        // over from the case before.
        TEXTBOX_CONTROL& box = *Make(20, 3, "ab", c.singleLine);
        box.SetExitValues(5, 9);
        box.SetReadOnly(c.readOnly);
        if (c.refuseEnter)
            box.SetKeyFilter(RefuseXAndEnter, nullptr);
        // Home and then Right put the caret at 1, between a and b, where the multi-line Enter case
        // expects its break.
        Key(box, TEXTBOX_KEY_HOME);
        Key(box, TEXTBOX_KEY_RIGHT);
        // Creating the box, or clearing the focus at the end of the previous pass, may have
        // counted a loss already.
        g_LostFocus = 0;
        box.OnChar(c.key);
        EXPECT_EQ(box.GetExitValue(), c.exit);
        EXPECT_EQ(box.IsEntered(), c.entered);
        EXPECT_EQ(g_InterfaceRoles.m_Focused == &box, c.keepsFocus);
        EXPECT_EQ(g_LostFocus, c.keepsFocus ? 0 : 1);
        EXPECT_EQ(Text(box), c.text);
        SetFocusElement(nullptr);
    }
}

TEST_F(TEXT_BOX_TEST, DeletingRemovesExactlyTheSelection)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "abcdef");
    // The selection leaves out its higher end: only "bc" goes, whichever way it was made.
    Select(box, 1, 3);
    box.OnChar(8);
    EXPECT_EQ(Text(box), "adef");
    EXPECT_EQ(box.GetLayout().GetCaret(), 1);
    EXPECT_FALSE(box.GetLayout().HasSelection());

    // A backwards selection over "adef" covers positions 1 and 2, so d and e go and "af" is left.
    Select(box, 3, 1);
    EXPECT_TRUE(box.DeleteSelection());
    EXPECT_EQ(Text(box), "af");
    Select(box, 0, 2);
    // Typing over a selection replaces it: both letters of "af" go before Z is inserted.
    Type(box, "Z");
    EXPECT_EQ(Text(box), "Z");

    // Delete takes the character after the caret; at the end nothing.
    box.SetText("xyz");
    // SetText put the caret back at 0, so x is the character that goes.
    Key(box, TEXTBOX_KEY_DELETE);
    EXPECT_EQ(Text(box), "yz");
    Key(box, TEXTBOX_KEY_END);
    Key(box, TEXTBOX_KEY_DELETE);
    EXPECT_EQ(Text(box), "yz");
    box.OnChar(8);
    EXPECT_EQ(Text(box), "y");
}

// SetText leaves the caret at 0, so backspace has nothing before it. The change handler must stay
// silent too, and DeleteSelection reports false when nothing is selected.
TEST_F(TEXT_BOX_TEST, BackspaceAtTheStartChangesNothing)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "abc");
    box.OnChar(8);
    EXPECT_EQ(Text(box), "abc");
    EXPECT_EQ(g_Changes, 0);
    EXPECT_FALSE(box.DeleteSelection());
}

TEST_F(TEXT_BOX_TEST, ShiftDeleteCutsUnlessReadOnly)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "hello world");
    SetClipboard("before");
    box.SetReadOnly(1);
    Select(box, 0, 5);
    // Unlike Ctrl+X, Shift+Delete in a read-only box does not even copy, so the clipboard still
    // holds the earlier text.
    Key(box, TEXTBOX_KEY_DELETE, true);
    EXPECT_EQ(Text(box), "hello world");
    EXPECT_EQ(ReadClipboardText(), "before");

    box.SetReadOnly(0);
    // The refused cut left the selection of 0 to 5 in place, so the same key now cuts "hello"
    // without selecting again.
    Key(box, TEXTBOX_KEY_DELETE, true);
    EXPECT_EQ(Text(box), " world");
    EXPECT_EQ(ReadClipboardText(), "hello");
}

TEST_F(TEXT_BOX_TEST, CopyTakesTheSelectionAndLeavesTheClipboardWithoutOne)
{
    TEXTBOX_CONTROL& box = *Make(20, 3, "one\ntw[x]o");
    SetClipboard("kept");
    // Copying without a selection returns 0 and must not empty the clipboard.
    EXPECT_EQ(box.Copy(), 0);
    ControlChar(box, 3);
    EXPECT_EQ(ReadClipboardText(), "kept");

    // Newlines go out as CR LF and markup stays behind.
    Select(box, 1, box.GetLayout().GetLength());
    ControlChar(box, 3);
    EXPECT_EQ(ReadClipboardText(), "ne\r\ntwo");
    EXPECT_EQ(Text(box), "one\r\ntwo");
    // CopyAll ignores the selection, which still starts at 1, and takes the text from its first
    // character.
    EXPECT_EQ(box.CopyAll(), 1);
    EXPECT_EQ(ReadClipboardText(), "one\r\ntwo");

    // Ctrl+X copies, then deletes; in a read-only box it only copies.
    box.SetText("abc");
    Select(box, 0, 2);
    box.SetReadOnly(1);
    ControlChar(box, 24);
    EXPECT_EQ(ReadClipboardText(), "ab");
    EXPECT_EQ(Text(box), "abc");
    box.SetReadOnly(0);
    Select(box, 1, 3);
    ControlChar(box, 24);
    EXPECT_EQ(ReadClipboardText(), "bc");
    EXPECT_EQ(Text(box), "a");
}

// Pasted brackets are dropped but what they enclose stays, whereas a bracketed tag given to
// SetText vanishes whole from the text read back.
TEST_F(TEXT_BOX_TEST, PasteDropsCarriageReturnsAndBrackets)
{
    TEXTBOX_CONTROL& box = *Make(30, 4, "<>");
    Key(box, TEXTBOX_KEY_RIGHT);
    SetClipboard("one\r\ntwo [x]");
    ControlChar(box, 22);
    EXPECT_EQ(std::string(box.GetLayout().GetTextBuffer()), "<one\ntwo x>");
    // The caret was at 1 and nine characters went in, the line break counting as one, so it ends
    // at 10. The whole paste makes a single change call.
    EXPECT_EQ(box.GetLayout().GetCaret(), 10);
    EXPECT_EQ(g_Changes, 1);

    // Shift+Insert pastes over the selection; read-only refuses both ways.
    Select(box, 0, 1);
    // Only "<" is selected, so the paste replaces it and the earlier pasted text follows directly.
    Key(box, TEXTBOX_KEY_INSERT, true);
    EXPECT_EQ(Text(box), "one\r\ntwo xone\r\ntwo x>");
    box.SetText("ro");
    box.SetReadOnly(1);
    ControlChar(box, 22);
    Key(box, TEXTBOX_KEY_INSERT, true);
    EXPECT_EQ(Text(box), "ro");
    // Ctrl+Insert copies.
    box.SetText("copy me");
    Select(box, 0, 4);
    // The box is still read-only here: SetText works regardless and copying is allowed.
    Key(box, TEXTBOX_KEY_INSERT, false, true);
    EXPECT_EQ(ReadClipboardText(), "copy");
}

TEST_F(TEXT_BOX_TEST, KeysMoveTheCaretAndShiftExtendsTheSelection)
{
    TEXTBOX_CONTROL& box = *Make(30, 2, "hello big world");
    TEXT_LAYOUT& layout = box.GetLayout();
    Key(box, TEXTBOX_KEY_END);
    EXPECT_EQ(layout.GetCaret(), 15);
    Key(box, TEXTBOX_KEY_HOME);
    EXPECT_EQ(layout.GetCaret(), 0);
    Key(box, TEXTBOX_KEY_RIGHT, true);
    Key(box, TEXTBOX_KEY_RIGHT, true);
    int32_t start = 0, end = 0;
    ASSERT_TRUE(layout.GetSelection(start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
    // From 2 the word step skips the rest of "hello" and the space, stopping at 6 where "big"
    // begins. The anchor stays at 0.
    Key(box, TEXTBOX_KEY_RIGHT, true, true); // Ctrl+Shift+Right: to the next word
    ASSERT_TRUE(layout.GetSelection(start, end));
    EXPECT_EQ(end, 6);
    Key(box, TEXTBOX_KEY_RIGHT); // without Shift the selection collapses
    EXPECT_FALSE(layout.HasSelection());
    Key(box, TEXTBOX_KEY_END, false, true);
    EXPECT_EQ(layout.GetCaret(), 15);
    // Going back from 15, the word step stops at 10, the first letter of "world".
    Key(box, TEXTBOX_KEY_LEFT, false, true);
    EXPECT_EQ(layout.GetCaret(), 10);
}

TEST_F(TEXT_BOX_TEST, ControlUpScrollsWithoutTheCaretAndUpScrollsOnlyAsNeeded)
{
    TEXTBOX_CONTROL& box = *Make(10, 3, "L0\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9");
    TEXT_LAYOUT& layout = box.GetLayout();
    ASSERT_EQ(box.GetLineCount(), 10);
    ASSERT_EQ(box.GetVisibleLineCount(), 3);
    Key(box, TEXTBOX_KEY_END, false, true);
    EXPECT_EQ(box.GetScrollPosition(), 7);
    const int32_t caret = layout.GetCaret();
    Key(box, TEXTBOX_KEY_UP, false, true);
    EXPECT_EQ(box.GetScrollPosition(), 6);
    EXPECT_EQ(layout.GetCaret(), caret);
    Key(box, TEXTBOX_KEY_UP);
    EXPECT_EQ(layout.LineOfPosition(layout.GetCaret()), 8);
    EXPECT_EQ(box.GetScrollPosition(), 6);
    for (int i = 0; i < 3; ++i)
        Key(box, TEXTBOX_KEY_UP);
    EXPECT_EQ(layout.LineOfPosition(layout.GetCaret()), 5);
    EXPECT_EQ(box.GetScrollPosition(), 5);
    Key(box, TEXTBOX_KEY_DOWN, false, true);
    Key(box, TEXTBOX_KEY_DOWN, false, true);
    Key(box, TEXTBOX_KEY_DOWN, false, true);
    EXPECT_EQ(box.GetScrollPosition(), 7); // no further than the last page
    Key(box, TEXTBOX_KEY_PAGE_UP);
    EXPECT_EQ(box.GetScrollPosition(), 3);
    EXPECT_EQ(layout.LineOfPosition(layout.GetCaret()), 3);
    Key(box, TEXTBOX_KEY_PAGE_DOWN);
    Key(box, TEXTBOX_KEY_PAGE_DOWN);
    Key(box, TEXTBOX_KEY_PAGE_DOWN);
    EXPECT_EQ(box.GetScrollPosition(), 7);
    EXPECT_EQ(layout.LineOfPosition(layout.GetCaret()), 9);
}

TEST_F(TEXT_BOX_TEST, MouseSelectsByDragAndAPressInsideTheSelectionCollapsesIt)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "abcdefgh");
    SetFocusElement(nullptr);
    const int y = TOP + H / 2;
    // A frame with the button up, away from the box, makes the next frame with it down count as a
    // press.
    Frame(300, 300, 0);
    EXPECT_EQ(Frame(CellX(1), y, 1), MOUSE_LEFT_PRESSED);
    EXPECT_EQ(g_InterfaceRoles.m_Captured, &box);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, &box);
    // Held and moved: the box still gets the mouse outside, while captured.
    Frame(CellX(3), y, 1);
    Frame(CellX(5), y + 200, 1);
    // Far below the text the caret goes to the very end. Moving back to cell 4 shrinks the
    // selection again, because the anchor stays where the press was.
    EXPECT_EQ(box.GetLayout().GetCaret(), box.GetLayout().GetLength());
    Frame(CellX(4), y, 1);
    EXPECT_EQ(Frame(CellX(4), y, 0), MOUSE_LEFT_CLICKED);
    EXPECT_EQ(g_InterfaceRoles.m_Captured, nullptr);
    int32_t start = 0, end = 0;
    ASSERT_TRUE(box.GetLayout().GetSelection(start, end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);

    // A press inside the selection of 1 to 4 neither captures the mouse nor clears anything yet.
    // Only the release, with the click still pending, collapses the selection and sets the caret
    // to 2.
    Frame(CellX(2), y, 1);
    EXPECT_TRUE(box.IsClickPending());
    EXPECT_EQ(g_InterfaceRoles.m_Captured, nullptr);
    Frame(CellX(2), y, 0);
    EXPECT_FALSE(box.IsClickPending());
    EXPECT_FALSE(box.GetLayout().HasSelection());
    EXPECT_EQ(box.GetLayout().GetCaret(), 2);
}

TEST_F(TEXT_BOX_TEST, CaretBlinksOnlyWhileTheBoxHasTheFocus)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "abc");
    TEXT_LAYOUT& layout = box.GetLayout();
    EXPECT_TRUE(layout.IsCaretShown());
    EXPECT_EQ(GetElementTimerCount(), 1u);
    // The caret is still shown after 0.5 seconds and hidden once 0.6 have passed, so the blink
    // interval lies between the two. Another 0.6 brings it back.
    RunElementTimers(0.5f);
    EXPECT_TRUE(layout.IsCaretShown());
    RunElementTimers(0.1f);
    EXPECT_FALSE(layout.IsCaretShown());
    RunElementTimers(0.6f);
    EXPECT_TRUE(layout.IsCaretShown());

    SetFocusElement(nullptr);
    EXPECT_EQ(g_LostFocus, 1);
    EXPECT_FALSE(layout.IsCaretShown());
    EXPECT_EQ(GetElementTimerCount(), 0u);
    // A late tick must not bring the caret back in a box that has lost the focus.
    box.OnTimer();
    EXPECT_FALSE(layout.IsCaretShown());
}

// Scrolling is a side effect of Draw, one line a call: it compares the last mouse position with
// the box while the box holds the capture. Two draws below move down to 2, and one above moves
// back to 1.
TEST_F(TEXT_BOX_TEST, CapturedBoxScrollsWhileTheMouseIsBelowOrAbove)
{
    TEXTBOX_CONTROL& box = *Make(10, 3, "0\n1\n2\n3\n4\n5");
    SetDrawOnlyDirty(false);
    g_InterfaceRoles.m_Captured = &box;
    g_PreviousMouseState.m_Y = TOP + 3 * H + 5;
    box.Draw(nullptr, 0, 0, 0);
    box.Draw(nullptr, 0, 0, 0);
    EXPECT_EQ(box.GetScrollPosition(), 2);
    g_PreviousMouseState.m_Y = TOP - 1;
    box.Draw(nullptr, 0, 0, 0);
    EXPECT_EQ(box.GetScrollPosition(), 1);
    // Not captured: no scrolling.
    g_InterfaceRoles.m_Captured = nullptr;
    box.Draw(nullptr, 0, 0, 0);
    EXPECT_EQ(box.GetScrollPosition(), 1);
    // The setting is global and would otherwise carry over into later tests.
    SetDrawOnlyDirty(true);
}

TEST_F(TEXT_BOX_TEST, SetTextResetsCaretSelectionAndScroll)
{
    TEXTBOX_CONTROL& box = *Make(10, 2, "a\nb\nc\nd");
    // With Control and Shift held, End selects to the end of the text and scrolls there, so caret,
    // selection and scroll all have something to reset.
    Key(box, TEXTBOX_KEY_END, true, true);
    ASSERT_GT(box.GetScrollPosition(), 0);
    box.SetText("x\r\ny");
    // Line breaks are stored as a single newline and widened to CR LF only when the text is read
    // out.
    EXPECT_EQ(std::string(box.GetLayout().GetTextBuffer()), "x\ny");
    EXPECT_EQ(Text(box), "x\r\ny");
    EXPECT_EQ(box.GetLayout().GetCaret(), 0);
    EXPECT_FALSE(box.GetLayout().HasSelection());
    EXPECT_EQ(box.GetScrollPosition(), 0);
    box.SetText(nullptr);
    EXPECT_EQ(box.GetText(), nullptr);
}

TEST_F(TEXT_BOX_TEST, SingleLineStyleFollowsTheJustification)
{
    struct CASE
    {
        bool singleLine;
        int32_t justify, style;
    };
    for (const CASE& c : {CASE{false, 1, 0}, CASE{true, 0, 96}, CASE{true, 1, 288}, CASE{true, 2, 160},
                          CASE{true, 7, 32}})
    {
        TEXTBOX_CONTROL& box = *Make(10, 1, "a", c.singleLine, c.justify);
        // Single line contributes 32, and justifications 0, 1 and 2 add 64, 256 and 128, so 1
        // gives 288. An unknown value such as 7 adds nothing, and a multi-line box has none of
        // these bits.
        EXPECT_EQ(box.GetLayout().GetFlags() & 0x1E0, c.style);
        EXPECT_EQ(box.GetWidth(), 10 * W + 2);
    }
}

TEST_F(TEXT_BOX_TEST, ConfigureTextBoxSetsFlagsAndEmptiesTheText)
{
    TEXTBOX_CONTROL& box = *Make(10, 2, "old");
    // Mode 1 makes the box read-only and unable to take the focus; mode 2 below reverses both.
    ConfigureTextBox(&box, &m_Font, 1, CountChange, nullptr, 0x102030);
    EXPECT_EQ(box.GetText(), nullptr);
    EXPECT_EQ(box.IsReadOnly(), 1);
    EXPECT_EQ(box.CanHaveFocus(), 0);
    EXPECT_EQ(box.GetLayout().GetBackgroundColour(), 0x102030u);
    ConfigureTextBox(&box, nullptr, 2, nullptr, nullptr, 0);
    EXPECT_EQ(box.IsReadOnly(), 0);
    EXPECT_EQ(box.CanHaveFocus(), 1);
    // A null font leaves the earlier one in place instead of clearing it.
    EXPECT_EQ(box.GetLayout().GetOverrideFont(), &m_Font);
}


namespace
{
// The box on a real device: its text is drawn through its own texture.
class TEXT_BOX_DRAW_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        // A skip in the base SetUp returns only from that function, so it must be checked here.
        // Google Test still calls TearDown afterwards.
        if (IsSkipped())
            return;
        ASSERT_TRUE(StartMemoryDisplay());
        SURFACE scratch;
        HDC context = nullptr;
        ASSERT_TRUE(scratch.Create(SURFACE_CONVERT_TO_DISPLAY, 8, 8));
        ASSERT_FALSE(FAILED(scratch.m_Surface->GetDC(&context)));
        ASSERT_TRUE(m_Font.Create("Courier New", 14, true, false, false, false, context));
        scratch.m_Surface->ReleaseDC(context);
        ResetInterfaceRoles();
        ClearElementTimers();
    }
    void TearDown() override
    {
        ResetInterfaceRoles();
        ClearElementTimers();
        StopMemoryDisplay();
        RENDERER_TEST::TearDown();
    }
    INTERFACE_FONT m_Font;
};
} // namespace

TEST_F(TEXT_BOX_DRAW_TEST, TextIsDrawnOverTheBackgroundAtTheBoxRectangle)
{
    TEXTBOX_CONTROL box;
    box.AddFlags(ELEMENT_VISIBLE);
    box.SetLayoutRect({40, 30, 200, 80});
    box.SetOverrideFont(&m_Font);
    box.SetTextOption(0x0000FF);
    box.SetText("MMMM MMMM");
    // Setting the text already gives the box its texture, before any scene has begun.
    ASSERT_NE(box.GetTexture().GetResource(), nullptr);

    m_Renderer->m_ClearColour = 0xFF000000;
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    ASSERT_TRUE(m_Renderer->Clear(0));
    EXPECT_EQ(box.Draw(nullptr, 0, 0, 1), 0);
    m_Renderer->EndScene();
    EXPECT_FALSE(box.IsDirty());
    EXPECT_FALSE(box.IsLayoutDirty());
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(WIDTH) * HEIGHT);
    const int blue = CountNear(pixels, 40, 30, 200, 80, 0x0000FF);
    // Blue must fill more than half the box but not all of it, since the black letters take some
    // pixels.
    EXPECT_GT(blue, Area(40, 30, 200, 80) / 2);
    EXPECT_LT(blue, Area(40, 30, 200, 80));
    // The text's ink (black) lies in the first line, and nothing outside the box.
    EXPECT_GT(CountNear(pixels, 40, 30, 200, 30 + m_Font.GetHeight(), 0x000000, 40), 20);
    // The screen was cleared to black, so blue spilling past the box would lower these counts.
    EXPECT_EQ(CountNear(pixels, 0, 0, WIDTH, 29, 0x000000), Area(0, 0, WIDTH, 29));
    EXPECT_EQ(CountNear(pixels, 201, 0, WIDTH, HEIGHT, 0x000000), Area(201, 0, WIDTH, HEIGHT));
}

TEST_F(TEXT_BOX_TEST, PressMovesFocusFromAnotherBoxAndPlacesTheCaret)
{
    TEXTBOX_CONTROL& box = *Make(20, 2, "abcdefgh");
    auto other = std::make_unique<TEXTBOX_CONTROL>();
    other->AddFlags(ELEMENT_VISIBLE);
    other->SetLayoutRect({300, 300, 400, 340});
    other->SetOverrideFont(&m_Font);
    INTERFACE_ELEMENT* second = m_Screen->AddControl(std::move(other));
    SetFocusElement(second);
    const int y = TOP + H / 2;
    // Hovering with the button up comes first, so the next frame is a fresh press on the unfocused
    // box. It must move the focus and set the caret at once.
    Frame(CellX(5), y, 0);
    Frame(CellX(5), y, 1);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, &box);
    EXPECT_EQ(box.GetLayout().GetCaret(), 5);
    Frame(CellX(5), y, 0);
    EXPECT_EQ(box.GetLayout().GetCaret(), 5);
    EXPECT_FALSE(box.GetLayout().HasSelection());
}

// A name box bound to an object's name: what is typed renames the object
// while another object could not be confused with it, and the box shows in
// its colour whether the name was taken; unbound, it takes nothing.
TEST_F(TEXT_BOX_TEST, ABoundNameBoxRenamesItsObjectOnlyToAFreeName)
{
    // The game is a local and is destroyed before TearDown resets the root, so the box outlives
    // the crate. It has been unbound by then.
    OWNED<GAME> game = MakeGame();
    auto* crate = AddToGame<TEST_ENTITY>(*game, "Crate", int(KIND_PROP));
    AddToGame<TEST_ENTITY>(*game, "Coin", int(KIND_PICKUP));
    const auto name = [crate] { return std::string(crate->GetName()); };
    const auto colour = [](const TEXTBOX_CONTROL& box) { return box.GetLayout().GetBackgroundColour(); };

    // The box being typed in keeps its text when bound.
    TEXTBOX_CONTROL& box = *Make(20, 1, "ab", true);
    BindNameTextBox(&box, crate->GetNameProperty());
    EXPECT_EQ(Text(box), "ab");
    SetFocusElement(nullptr);
    BindNameTextBox(&box, crate->GetNameProperty());
    EXPECT_EQ(Text(box), "Crate");
    EXPECT_TRUE(box.IsEnabled());
    EXPECT_EQ(colour(box), 0xFFFFFFu);

    SetFocusElement(&box);
    // Binding reset the caret to 0, so the letters go in front of "Crate". The object is renamed
    // as they are typed, without waiting for Enter.
    Type(box, "Big ");
    EXPECT_EQ(name(), "Big Crate");
    EXPECT_EQ(colour(box), 0xFFFFFFu);
    EXPECT_EQ(game->FindObject("big crate"), crate);

    // Another object's name in any case, a reserved text and no text are
    // refused: the box turns red and the object keeps the name it had.
    struct REFUSAL
    {
        const char* m_Typed;
        const char* m_Kept;
    };
    for (const REFUSAL& refusal : {REFUSAL{"coin", "coi"}, REFUSAL{"N/A", "N/"}, REFUSAL{"...", ".."}})
    {
        Select(box, 0, int32_t(Text(box).size()));
        // The first letter replaces the selected name and each further one renames the crate until
        // the full text is refused. For "coin" the last free name is "coi", which the crate keeps.
        Type(box, refusal.m_Typed);
        EXPECT_EQ(name(), refusal.m_Kept) << refusal.m_Typed;
        EXPECT_EQ(colour(box), 0xFF0000u) << refusal.m_Typed;
        // One letter fewer is free again.
        box.OnChar(8);
        EXPECT_EQ(name(), std::string(refusal.m_Kept)) << refusal.m_Typed;
        EXPECT_EQ(colour(box), 0xFFFFFFu) << refusal.m_Typed;
    }
    Select(box, 0, int32_t(Text(box).size()));
    box.OnChar(8);
    EXPECT_EQ(box.GetText(), nullptr);
    EXPECT_EQ(colour(box), 0xFF0000u);
    EXPECT_EQ(name(), "..");

    // Let go: grey, and typing reaches neither the box nor the object.
    BindNameTextBox(&box, nullptr);
    EXPECT_FALSE(box.IsEnabled());
    EXPECT_EQ(colour(box), 0x808080u);
    Type(box, "Lid");
    EXPECT_EQ(box.GetText(), nullptr);
    EXPECT_EQ(name(), "..");
}

/*
 * Turns keys, characters, mouse and timer ticks into changes of a text layout, which holds the
 * text, caret, selection and first visible line, and draws that layout through a texture.
 * SetLayoutRect gives both their size and has to come before anything can be drawn. A typed edit
 * removes the selection, changes the text, places the caret, lays out again from the first changed
 * position, scrolls the caret into view and then tells the change handler. Focus, capture and
 * pressed buttons live in the shared g_InterfaceRoles, so the mouse methods depend on what an
 * earlier press recorded there.
 */
#include "ui/interface_text_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/window/clipboard.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "ui/interface_button.h"
#include "ui/interface_input.h"


TEXTBOX_CONTROL::TEXTBOX_CONTROL()
{
    m_Id = ELEMENT_NO_ID;
    m_Flags = ELEMENT_TEXTBOX;
    m_CanHaveFocus = 1;
}

TEXTBOX_CONTROL::~TEXTBOX_CONTROL()
{
    // The blink timer and the roles must not outlive the box.
    RemoveElementTimers(this);
    if (g_InterfaceRoles.m_Captured == this)
        g_InterfaceRoles.m_Captured = nullptr;
    if (g_InterfaceRoles.m_Focused == this)
        g_InterfaceRoles.m_Focused = nullptr;
}

// ---------------------------------------------------------------------------
// Setting up

void TEXTBOX_CONTROL::SetLayoutRect(const RECT& rect)
{
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Justification counts for single-line boxes only; a multi-line box keeps style 0.
    int32_t style = 0;
    if (m_SingleLine)
    {
        switch (m_Justify)
        {
        case 0: style = TEXTBOX_STYLE_LEFT; break;
        case 1: style = TEXTBOX_STYLE_CENTRED; break;
        case 2: style = TEXTBOX_STYLE_RIGHT; break;
        default: style = TEXT_LAYOUT_SINGLE_LINE; break;
        }
    }
    m_Layout.Create(width, height, style);
    // The highest first line that still fills the box. With 20 lines and 8 visible it is 12; if
    // the box grows to show 15, it drops to 5 and a first line of 12 is pulled back to 5.
    const int32_t lastFirst = std::max(0, m_Layout.GetLineCount() - m_Layout.GetVisibleLineCount());
    m_Layout.SetFirstLine(std::clamp(m_Layout.GetFirstLine(), 0, lastFirst));
    MarkLayoutChanged();
    Invalidate();
    SetRect(rect);
    // The texture has the size of the box, so Draw copies it without scaling. An empty rectangle
    // creates none and leaves the former texture in place.
    if (width > 0 && height > 0)
        m_Texture.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 0, UINT(width), UINT(height), 0);
}

void TEXTBOX_CONTROL::SetFont(INTERFACE_FONT* font)
{
    m_Layout.SetFont(font);
    m_LayoutDirty = 1;
    Invalidate();
}

void TEXTBOX_CONTROL::SetOverrideFont(INTERFACE_FONT* font)
{
    m_Layout.SetOverrideFont(font);
    m_LayoutDirty = 1;
    Invalidate();
}

void TEXTBOX_CONTROL::SetTextOption(uint32_t colour)
{
    // The value is used as the layout's background colour.
    m_Layout.SetBackgroundColour(colour);
    MarkLayoutChanged();
    Invalidate();
}

void ConfigureTextBox(TEXTBOX_CONTROL* box, INTERFACE_FONT* overrideFont, uint32_t flags,
                      TEXTBOX_NOTIFY_HANDLER changeHandler, void* data, uint32_t textOption)
{
    if (!box)
        return;
    // A null font leaves the present override font in place.
    if (overrideFont)
        box->SetOverrideFont(overrideFont);
    // Clears the layout directly, so no change handler is told.
    box->GetLayout().Clear();
    box->SetTextOption(textOption);
    // Bit 0 makes the box read-only and bit 1 lets it have the focus: 2 is an editable box, 3 one
    // that can be selected from but not edited.
    box->SetReadOnly(flags & 1);
    box->SetCanHaveFocus((flags >> 1) & 1);
    box->SetChangeHandler(changeHandler, data);
}

void TEXTBOX_CONTROL::SetExitValues(int32_t enterValue, int32_t escapeValue)
{
    m_EnterValue = enterValue;
    m_EscapeValue = escapeValue;
    // Stays 0 until OnChar stores one of the two values, so a caller that must tell them from no
    // answer yet needs values other than 0.
    m_ExitValue = 0;
}

// Each setter replaces the handler and its data as a pair. The data is just handed back in the
// call, and a null handler turns the notice off.
void TEXTBOX_CONTROL::SetLeftDownLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data) { m_LeftDown = {handler, data}; }
void TEXTBOX_CONTROL::SetLeftUpLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data) { m_LeftUp = {handler, data}; }
void TEXTBOX_CONTROL::SetMiddleDownLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data)
{
    m_MiddleDown = {handler, data};
}
void TEXTBOX_CONTROL::SetMiddleUpLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data)
{
    m_MiddleUp = {handler, data};
}
void TEXTBOX_CONTROL::SetKeyFilter(TEXTBOX_KEY_FILTER filter, void* data)
{
    m_KeyFilter = filter;
    m_KeyFilterData = data;
}
void TEXTBOX_CONTROL::SetChangeHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data) { m_Change = {handler, data}; }
void TEXTBOX_CONTROL::SetCaretHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data) { m_Caret = {handler, data}; }
void TEXTBOX_CONTROL::SetLoseFocusHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data)
{
    m_LoseFocus = {handler, data};
}

void TEXTBOX_CONTROL::SetScrollPosition(int32_t line)
{
    // The line is passed on as given; the limits that the keys and SetLayoutRect apply are left to
    // the caller or the layout.
    m_Layout.SetFirstLine(line);
    MarkLayoutChanged();
    Invalidate();
}

// ---------------------------------------------------------------------------
// Text

std::unique_ptr<char[]> TEXTBOX_CONTROL::GetText() const
{
    // Empty text gives null, not an empty string, so callers have to test the pointer.
    if (m_Layout.GetLength() == 0)
        return nullptr;
    return m_Layout.GetText();
}

void TEXTBOX_CONTROL::SetText(const char* text)
{
    // The layout bounds what it keeps, so game text of any length is safe here.
    m_Layout.SetText(text);
    // Positions in the old text mean nothing in the new one, so caret, selection and scrolling all
    // go back to the start. The change handler is not called for text set this way.
    m_Layout.SetCaret(0);
    m_Layout.SetSelectionAnchor(0);
    m_Layout.SetSelectionEnd(0);
    m_Layout.SetFirstLine(0);
    MarkLayoutChanged();
    Invalidate();
}

// ---------------------------------------------------------------------------
// Small helpers

bool TEXTBOX_CONTROL::HasFocus() const
{
    return g_InterfaceRoles.m_Focused == this;
}

bool TEXTBOX_CONTROL::Accepts(uint32_t keyWord) const
{
    // The filter gets the whole key word, not just the character in its low byte. Without a filter
    // every key is accepted.
    return !m_KeyFilter || m_KeyFilter(m_Id, keyWord, m_KeyFilterData) != 0;
}

void TEXTBOX_CONTROL::Notify(const NOTIFY_HANDLER& handler)
{
    if (handler.m_Handler)
        handler.m_Handler(m_Id, handler.m_Data);
}

void TEXTBOX_CONTROL::CallLink(const LINK_HANDLER& handler, const char* markup)
{
    if (handler.m_Handler)
        handler.m_Handler(m_Id, markup, handler.m_Data);
}

void TEXTBOX_CONTROL::PlaceCaret(int32_t index)
{
    // Anchor and end on the same position make the selection empty, so this is also how a
    // selection is dropped.
    m_Layout.SetCaret(index);
    m_Layout.SetSelectionAnchor(index);
    m_Layout.SetSelectionEnd(index);
}

void TEXTBOX_CONTROL::ExtendSelection(int32_t index)
{
    // A selection begun without an anchor starts at the caret.
    if (m_Layout.GetSelectionAnchor() < 0)
        m_Layout.SetSelectionAnchor(m_Layout.GetCaret());
    // The anchor stays put while caret and end move together. With the anchor at 5, moving to 9
    // selects 5 to 9 and moving on to 2 selects 2 to 5.
    m_Layout.SetCaret(index);
    m_Layout.SetSelectionEnd(index);
}

bool TEXTBOX_CONTROL::IsInsideSelection(int32_t index) const
{
    int32_t start = 0, end = 0;
    // The end is not part of the selection: for 3 to 7, positions 3 and 6 are inside and 7 is not.
    return m_Layout.GetSelection(start, end) && index >= start && index < end;
}

void TEXTBOX_CONTROL::MarkLayoutChanged()
{
    // Both marks are needed: one belongs to the layout, the other to this element, and Draw looks
    // at each side. Invalidate is a separate call.
    m_Layout.MarkDirty();
    m_LayoutDirty = 1;
}

void TEXTBOX_CONTROL::FinishEdit(int32_t from)
{
    // The position is the first one whose text changed. Laying out must come before
    // EnsureCaretVisible, which asks for the caret's line, and the handler comes last so that it
    // sees the finished state.
    m_Layout.Relayout(std::max(0, from));
    MarkLayoutChanged();
    EnsureCaretVisible();
    Notify(m_Change);
}

// ---------------------------------------------------------------------------
// Editing

void TEXTBOX_CONTROL::EnsureCaretVisible()
{
    // A box without focus neither scrolls to its caret nor tells the caret handler.
    if (!HasFocus())
        return;
    const int32_t line = m_Layout.LineOfPosition(m_Layout.GetCaret());
    const int32_t visible = m_Layout.GetVisibleLineCount();
    int32_t first = m_Layout.GetFirstLine();
    if (line < first)
        first = line;
    else if (line > first + visible - 1)
        first = line - visible + 1;
    first = std::clamp(first, 0, std::max(0, m_Layout.GetLineCount() - visible));
    m_Layout.SetFirstLine(first);
    // Showing the caret and setting the timer afresh keeps it visible while the user types or
    // moves, instead of letting it blink off at once.
    m_Layout.ShowCaret(true);
    SetElementTimer(this, TEXTBOX_CARET_PERIOD);
    MarkLayoutChanged();
    Invalidate();
    Notify(m_Caret);
}

bool TEXTBOX_CONTROL::DeleteSelection()
{
    int32_t start = 0, end = 0;
    // Read-only is tested here, so callers can ask for a deletion without checking. They also have
    // to call the change handler themselves, since this method does not.
    if (m_ReadOnly || !m_Layout.GetSelection(start, end))
        return false;
    end = std::min(end, m_Layout.GetLength());
    if (start < 0 || start >= end)
        return false;
    // The selection leaves out its higher end; the range takes both ends.
    m_Layout.DeleteRange(start, end - 1);
    // The old caret and selection may point behind the removed text, so they are set before the
    // new layout is made.
    PlaceCaret(start);
    m_Layout.Relayout(start);
    MarkLayoutChanged();
    EnsureCaretVisible();
    Invalidate();
    return true;
}

int32_t TEXTBOX_CONTROL::InsertAtCaret(const char* text, bool dropMarkup)
{
    if (!text || !*text)
        return 0;
    // New text replaces the selection. The caret is read after the deletion because the deletion
    // moves it.
    DeleteSelection();
    const int32_t caret = m_Layout.GetCaret();
    const int32_t inserted = dropMarkup ? m_Layout.InsertPlainText(text, caret) : m_Layout.InsertText(text, caret);
    // The caret advances by the number the layout reports, which is what Paste also uses to tell
    // whether anything went in. Neither read-only nor the change handler is dealt with here; that
    // is up to the callers.
    PlaceCaret(caret + inserted);
    m_Layout.Relayout(caret);
    MarkLayoutChanged();
    EnsureCaretVisible();
    Invalidate();
    return inserted;
}

void TEXTBOX_CONTROL::InsertTextAtCaret(const char* text)
{
    InsertAtCaret(text, false);
}

void TEXTBOX_CONTROL::Backspace()
{
    if (m_ReadOnly)
        return;
    // With a selection, Backspace removes that and nothing more. FinishEdit follows because
    // DeleteSelection does not tell the change handler.
    if (DeleteSelection())
    {
        FinishEdit(m_Layout.GetCaret());
        return;
    }
    const int32_t caret = m_Layout.GetCaret();
    if (caret <= 0 || caret > m_Layout.GetLength())
        return;
    // With the caret at 5, character 4 is removed and the caret ends at 4, which is also where the
    // new layout starts.
    PlaceCaret(caret - 1);
    m_Layout.DeleteChar(caret - 1);
    FinishEdit(caret - 1);
}

void TEXTBOX_CONTROL::TypeCharacter(char character)
{
    const int32_t caret = m_Layout.GetCaret();
    const int32_t before = m_Layout.GetLength();
    m_Layout.InsertChar(character, caret);
    // An unchanged length means the layout did not take the character; the caret must then stay,
    // and there is no change to report.
    if (m_Layout.GetLength() == before)
        return;
    PlaceCaret(caret + 1);
    FinishEdit(caret);
}

// ---------------------------------------------------------------------------
// Clipboard

int TEXTBOX_CONTROL::CopyText(const char* text)
{
    // Nothing to copy leaves the clipboard as it was.
    if (!text || !*text)
        return 0;
    if (!OpenClipboard(nullptr))
        return 0;
    EmptyClipboard();
    // CF_TEXT data ends with a zero byte, so the terminator is copied too.
    const size_t bytes = std::strlen(text) + 1;
    int copied = 0;
    if (HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_ZEROINIT | GMEM_MOVEABLE, bytes))
    {
        if (void* memory = GlobalLock(block))
        {
            std::memcpy(memory, text, bytes);
            GlobalUnlock(block);
            // Once SetClipboardData succeeds the system owns the block, and it must not be freed
            // here. On failure it is still ours, hence the GlobalFree below.
            copied = SetClipboardData(CF_TEXT, block) ? 1 : 0;
        }
        if (!copied)
            GlobalFree(block);
    }
    CloseClipboard();
    return copied;
}

int TEXTBOX_CONTROL::Copy()
{
    const std::unique_ptr<char[]> text = m_Layout.GetSelectedText();
    // Without a selection the text may be null, which CopyText turns away before it opens the
    // clipboard.
    return CopyText(text.get());
}

int TEXTBOX_CONTROL::CopyAll()
{
    const std::unique_ptr<char[]> text = GetText();
    return CopyText(text.get());
}

int TEXTBOX_CONTROL::Paste()
{
    if (!OpenClipboard(nullptr))
        return 0;
    int32_t inserted = 0;
    // The handle belongs to the clipboard: it is locked and read but not freed, and it is used
    // only while the clipboard is open.
    if (HANDLE data = GetClipboardData(CF_TEXT))
    {
        if (const char* memory = static_cast<const char*>(GlobalLock(data)))
        {
            // The block need not hold a terminator: read no further than its size.
            const size_t size = GlobalSize(data);
            // The string supplies the terminator that the block may lack and that InsertAtCaret
            // relies on.
            const std::string text(memory, strnlen(memory, size));
            inserted = InsertAtCaret(text.c_str(), true);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    Invalidate();
    if (inserted > 0)
        Notify(m_Change);
    return inserted > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Keys

void TEXTBOX_CONTROL::OnKeyDown(int32_t key)
{
    if (!HasFocus() || !m_Enabled)
        return;
    const bool shift = IsKeyHeld(VK_SHIFT);
    const bool control = IsKeyHeld(VK_CONTROL);
    const int32_t caret = m_Layout.GetCaret();
    const int32_t visible = m_Layout.GetVisibleLineCount();
    const int32_t lastFirst = std::max(0, m_Layout.GetLineCount() - visible);
    // The movement keys only choose a target here; the shared code after the switch decides
    // between moving the caret and extending the selection.
    bool move = false;
    int32_t target = caret;
    switch (key)
    {
    case TEXTBOX_KEY_LEFT:
        target = control ? m_Layout.WordLeft(caret) : m_Layout.CharLeft(caret);
        move = true;
        break;
    case TEXTBOX_KEY_RIGHT:
        target = control ? m_Layout.WordRight(caret) : m_Layout.CharRight(caret);
        move = true;
        break;
    case TEXTBOX_KEY_UP:
        // Scrolling with Ctrl leaves the caret where it is and does not set move, because
        // EnsureCaretVisible would scroll straight back to the caret.
        if (control)
        {
            m_Layout.SetFirstLine(std::max(0, m_Layout.GetFirstLine() - 1));
            MarkLayoutChanged();
        }
        else
        {
            target = m_Layout.LineUp(caret);
            move = true;
        }
        break;
    case TEXTBOX_KEY_DOWN:
        if (control)
        {
            m_Layout.SetFirstLine(std::min(m_Layout.GetFirstLine() + 1, lastFirst));
            MarkLayoutChanged();
        }
        else
        {
            target = m_Layout.LineDown(caret);
            move = true;
        }
        break;
    case TEXTBOX_KEY_DELETE:
        if (!m_ReadOnly)
        {
            // Shift+Delete cuts, so the copy has to be made while the selection still exists.
            if (shift)
                Copy();
            // Without a selection the character after the caret goes and the caret keeps its
            // place.
            if (!DeleteSelection() && caret < m_Layout.GetLength())
                m_Layout.DeleteChar(caret);
            FinishEdit(m_Layout.GetCaret());
        }
        break;
    case TEXTBOX_KEY_PAGE_UP:
        if (!control)
        {
            m_Layout.SetFirstLine(std::max(0, m_Layout.GetFirstLine() - (visible - 1)));
            target = m_Layout.PageUpCaret(caret);
            move = true;
        }
        break;
    case TEXTBOX_KEY_PAGE_DOWN:
        if (!control)
        {
            m_Layout.SetFirstLine(std::max(0, std::min(m_Layout.GetFirstLine() + (visible - 1), lastFirst)));
            target = m_Layout.PageDownCaret(caret);
            move = true;
        }
        break;
    case TEXTBOX_KEY_HOME:
        // Ctrl+Home stops behind any markup that opens the text, not at position 0.
        target = control ? m_Layout.SkipLeadingMarkup() : m_Layout.LineStart(caret);
        move = true;
        break;
    case TEXTBOX_KEY_END:
        target = control ? m_Layout.GetLength() : m_Layout.LineEnd(caret);
        move = true;
        break;
    case TEXTBOX_KEY_INSERT:
        // Shift+Insert pastes and Ctrl+Insert copies; with both keys held nothing happens.
        // Read-only is tested here because Paste does not test it.
        if (!control && shift && !m_ReadOnly)
            Paste();
        else if (control && !shift)
            Copy();
        break;
    default: break;
    }
    if (move)
    {
        if (shift)
            ExtendSelection(target);
        else
            PlaceCaret(target);
        MarkLayoutChanged();
        EnsureCaretVisible();
    }
    Invalidate();
}

void TEXTBOX_CONTROL::OnChar(uint32_t keyWord)
{
    if (!HasFocus() || !m_Enabled)
        return;
    // m_Entered tells that the last character was an accepted Enter, so every new character clears
    // it.
    m_Entered = 0;
    uint32_t character = keyWord & 0xFF;
    if (IsKeyHeld(VK_CONTROL))
    {
        // With Ctrl held, letters arrive as their place in the alphabet: C is 3, V is 22, X is 24.
        // A handled one is set to 0, which the second switch ignores because it is below 32.
        switch (character)
        {
        case 3: // Ctrl+C
            Copy();
            character = 0;
            break;
        case 22: // Ctrl+V
            if (!m_ReadOnly)
                Paste();
            character = 0;
            break;
        case 24: // Ctrl+X
            Copy();
            // In a read-only box DeleteSelection refuses, so Ctrl+X only copies there.
            if (DeleteSelection())
                FinishEdit(m_Layout.GetCaret());
            character = 0;
            break;
        default: break;
        }
    }
    switch (character)
    {
    case 8:
        Backspace();
        break;
    case 13:
        if (m_ReadOnly || !Accepts(keyWord))
            break;
        if (m_SingleLine)
        {
            // Enter in a single-line box ends the input. The exit value is stored and the focus
            // role cleared before OnLoseFocus runs, so its handler can read the result and finds
            // the box no longer focused.
            m_ExitValue = m_EnterValue;
            m_Entered = 1;
            INTERFACE_ELEMENT* focused = g_InterfaceRoles.m_Focused;
            g_InterfaceRoles.m_Focused = nullptr;
            if (focused)
                focused->OnLoseFocus();
        }
        else
        {
            DeleteSelection();
            TypeCharacter('\n');
        }
        break;
    case 27:
        // Escape only stores its exit value; the focus stays where it is.
        if (m_SingleLine && !m_ReadOnly)
            m_ExitValue = m_EscapeValue;
        break;
    case '[':
    case ']':
        // They delimit the hidden markup runs: never typed.
        break;
    default:
        // Control codes below 32 that no case above handles are dropped before the filter is
        // asked.
        if (character >= 32 && !m_ReadOnly && Accepts(keyWord))
        {
            DeleteSelection();
            TypeCharacter(static_cast<char>(character));
        }
        break;
    }
    Invalidate();
}

// ---------------------------------------------------------------------------
// Focus and timer

int TEXTBOX_CONTROL::OnGainFocus()
{
    m_Layout.ShowCaret(true);
    MarkLayoutChanged();
    SetElementTimer(this, TEXTBOX_CARET_PERIOD);
    Invalidate();
    return 1;
}

int TEXTBOX_CONTROL::OnLoseFocus()
{
    // The caret is hidden before the handler is told, and the handler comes last, after the box
    // has finished its own changes.
    m_Layout.ShowCaret(false);
    MarkLayoutChanged();
    SetElementTimer(this, 0.0f);
    Invalidate();
    Notify(m_LoseFocus);
    return 1;
}

void TEXTBOX_CONTROL::OnTimer()
{
    if (!HasFocus())
        return;
    // Each tick flips the caret. The caret handler is called for this too, so a call to it does
    // not mean that the caret has moved.
    m_Layout.ShowCaret(!m_Layout.IsCaretShown());
    MarkLayoutChanged();
    Invalidate();
    Notify(m_Caret);
}

// ---------------------------------------------------------------------------
// Mouse

std::unique_ptr<char[]> TEXTBOX_CONTROL::MarkupAt(int boxX, int boxY)
{
    return m_Layout.GetMarkupAt(boxX, boxY);
}

int TEXTBOX_CONTROL::PressForSelection(int x, int y, bool left)
{
    // Moving the focus here from another element repeats the frame's press,
    // with the point in other coordinates: the press was taken already.
    INTERFACE_ELEMENT*& pressed = left ? g_InterfaceRoles.m_LeftPressed : g_InterfaceRoles.m_MiddlePressed;
    if (pressed == this)
        return 1;
    const int boxX = x - m_Rect.left, boxY = y - m_Rect.top;
    const LINK_HANDLER& link = left ? m_LeftDown : m_MiddleDown;
    // A press on markup goes to the link handler alone: it takes no pressed role, moves no caret
    // and starts no selection. Without a handler, markup is pressed like plain text.
    if (link.m_Handler)
        if (std::unique_ptr<char[]> markup = MarkupAt(boxX, boxY))
        {
            CallLink(link, markup.get());
            return 1;
        }
    pressed = this;
    SetInterfaceEvent(left ? MOUSE_LEFT_PRESSED : MOUSE_MIDDLE_PRESSED, this);
    m_ClickPending = 0;
    if (m_CanHaveFocus)
    {
        const int32_t position = m_Layout.PositionAtView(boxX, boxY);
        // A press outside the selection starts a new one at that point. The capture lets
        // HandleMouse go on taking the mouse when the pointer leaves the box, and the former
        // holder is told before the role changes hands.
        if (!IsInsideSelection(position))
        {
            PlaceCaret(position);
            INTERFACE_ELEMENT* previous = g_InterfaceRoles.m_Captured;
            if (previous != this)
            {
                if (previous)
                    previous->OnLoseCapture();
                g_InterfaceRoles.m_Captured = this;
                OnGainCapture();
            }
        }
        else
        {
            // A press inside the selection may start dragging it; the release decides.
            m_Layout.SetCaret(position);
            // The selection is left whole, with just the caret moved. The link handler is called
            // with null markup in this case, so handlers must accept null.
            m_ClickPending = 1;
            CallLink(link, nullptr);
        }
    }
    Invalidate();
    MarkLayoutChanged();
    return 1;
}

int TEXTBOX_CONTROL::ReleaseForSelection(int x, int y, bool left)
{
    const int boxX = x - m_Rect.left, boxY = y - m_Rect.top;
    // The capture ends first, so it is given up on every way out of this method.
    if (g_InterfaceRoles.m_Captured == this)
    {
        g_InterfaceRoles.m_Captured = nullptr;
        OnLoseCapture();
    }
    const LINK_HANDLER& link = left ? m_LeftUp : m_MiddleUp;
    if (link.m_Handler)
        if (std::unique_ptr<char[]> markup = MarkupAt(boxX, boxY))
        {
            CallLink(link, markup.get());
            return 1;
        }
    INTERFACE_ELEMENT*& pressed = left ? g_InterfaceRoles.m_LeftPressed : g_InterfaceRoles.m_MiddlePressed;
    // The button went down elsewhere, so this is a plain release and not a click; caret and
    // selection stay as they are.
    if (pressed != this)
    {
        SetInterfaceEvent(left ? MOUSE_LEFT_RELEASED : MOUSE_MIDDLE_RELEASED, this);
        return 1;
    }
    pressed = nullptr;
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(left ? MOUSE_LEFT_CLICKED : MOUSE_MIDDLE_CLICKED, this);
    if (m_CanHaveFocus)
    {
        const int32_t position = m_Layout.PositionAtView(boxX, boxY);
        // The press fell inside the selection and the button came up in this box, so it counts as
        // a click after all: the selection is dropped and the caret set at the point.
        if (m_ClickPending)
        {
            m_ClickPending = 0;
            CallLink(link, nullptr);
            PlaceCaret(position);
        }
        // After an ordinary press at 4, a release at 9 leaves 4 to 9 selected. After a pending
        // click the anchor is already at this position and the selection stays empty.
        ExtendSelection(position);
    }
    Invalidate();
    MarkLayoutChanged();
    return 1;
}

int TEXTBOX_CONTROL::OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS&)
{
    return PressForSelection(x, y, true);
}

int TEXTBOX_CONTROL::OnMiddleButtonDown(int x, int y, const MOUSE_TRANSITIONS&)
{
    return PressForSelection(x, y, false);
}

int TEXTBOX_CONTROL::OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS&)
{
    return ReleaseForSelection(x, y, true);
}

int TEXTBOX_CONTROL::OnMiddleButtonUp(int x, int y, const MOUSE_TRANSITIONS&)
{
    return ReleaseForSelection(x, y, false);
}

int TEXTBOX_CONTROL::OnRightButtonDown(int x, int y, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_RightPressed = this;
    SetInterfaceEvent(MOUSE_RIGHT_PRESSED, this);
    if (m_CanHaveFocus)
    {
        const int32_t position = m_Layout.PositionAtView(x - m_Rect.left, y - m_Rect.top);
        // A right press inside the selection keeps it and moves only the caret; one outside drops
        // it.
        if (IsInsideSelection(position))
            m_Layout.SetCaret(position);
        else
            PlaceCaret(position);
    }
    Invalidate();
    MarkLayoutChanged();
    return 1;
}

int TEXTBOX_CONTROL::OnRightButtonUp(int, int, const MOUSE_TRANSITIONS&)
{
    // A click needs both press and release on this box; otherwise only the release is reported.
    if (g_InterfaceRoles.m_RightPressed != this)
    {
        SetInterfaceEvent(MOUSE_RIGHT_RELEASED, this);
        return 1;
    }
    g_InterfaceRoles.m_RightPressed = nullptr;
    g_InterfaceRoles.m_Hovered = this;
    SetInterfaceEvent(MOUSE_RIGHT_CLICKED, this);
    Invalidate();
    MarkLayoutChanged();
    return 1;
}

int TEXTBOX_CONTROL::OnMouseMove(int x, int y, const MOUSE_TRANSITIONS&)
{
    g_InterfaceRoles.m_Hovered = this;
    const int32_t position = m_Layout.PositionAtView(x - m_Rect.left, y - m_Rect.top);
    bool changed = false;
    if (g_InterfaceRoles.m_LeftPressed == this)
    {
        SetInterfaceEvent(MOUSE_LEFT_DRAGGED, this);
        if (m_CanHaveFocus)
        {
            // While a press inside the selection is pending, the caret alone follows the pointer,
            // so the selected text is not altered by the drag.
            if (m_ClickPending)
                m_Layout.SetCaret(position);
            else
                ExtendSelection(position);
        }
        changed = true;
    }
    else if (auto* other = dynamic_cast<TEXTBOX_CONTROL*>(g_InterfaceRoles.m_LeftPressed);
             other && other->IsClickPending() && m_CanHaveFocus)
    {
        // A selection dragged from another box: the caret shows where it would land.
        PlaceCaret(position);
        changed = true;
    }
    // Plain hovering changes nothing in the text. A drag also brings the focus here, which is
    // needed for the caret to blink, since OnTimer ignores a box without it.
    if (changed)
    {
        if (!HasFocus())
            SetFocusElement(this);
        Invalidate();
        MarkLayoutChanged();
        Notify(m_Caret);
    }
    return 1;
}

INTERFACE_ELEMENT* TEXTBOX_CONTROL::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible())
        return nullptr;
    // A captured box goes on getting the mouse outside its rectangle, so a selection can be
    // dragged past the edges.
    if (!ContainsPoint(x, y) && g_InterfaceRoles.m_Captured != this)
        return nullptr;
    // The drag-start flag is set anew at each call and holds only while the pointer is over an
    // inline picture with a user value other than 0.
    const TEXT_LAYOUT_PICTURE* picture = m_Layout.GetInlinePictureAt(x - m_Rect.left, y - m_Rect.top);
    if (picture && picture->m_UserValue != 0)
        AddFlags(ELEMENT_DRAGSTART);
    else
        RemoveFlags(ELEMENT_DRAGSTART);
    // The handlers run before the held tests, so a press taken in this very call already counts as
    // held by this box.
    CallMouseHandlers(*this, x, y, transitions);
    if (transitions.m_LeftHeld && g_InterfaceRoles.m_LeftPressed == this)
        SetInterfaceEvent(MOUSE_LEFT_HELD, this);
    if (transitions.m_RightHeld && g_InterfaceRoles.m_RightPressed == this)
        SetInterfaceEvent(MOUSE_RIGHT_HELD, this);
    if (transitions.m_MiddleHeld && g_InterfaceRoles.m_MiddlePressed == this)
        SetInterfaceEvent(MOUSE_MIDDLE_HELD, this);
    return this;
}

// ---------------------------------------------------------------------------
// Drawing

int TEXTBOX_CONTROL::Draw(void*, int x, int y, int force)
{
    if (!IsVisible())
        return 0;
    if (IsDrawOnlyDirty() && !m_Dirty && !force)
        return 1;
    // A selection dragged past the top or bottom edge scrolls the text.
    if (g_InterfaceRoles.m_Captured == this && !m_SingleLine)
    {
        // The text moves by one line per Draw call for as long as the pointer stays beyond the
        // edge, and stops at the first line or at the last full view.
        const RECT window = GetScreenRect();
        const int32_t lastFirst = std::max(0, m_Layout.GetLineCount() - m_Layout.GetVisibleLineCount());
        const int32_t first = m_Layout.GetFirstLine();
        if (g_PreviousMouseState.m_Y < window.top && first > 0)
        {
            m_Layout.SetFirstLine(first - 1);
            MarkLayoutChanged();
        }
        else if (g_PreviousMouseState.m_Y >= window.bottom && first < lastFirst)
        {
            m_Layout.SetFirstLine(first + 1);
            MarkLayoutChanged();
        }
    }
    const RECT source = {0, 0, GetWidth(), GetHeight()};
    // A change is drawn in two successive renders of the layout.
    if (m_Dirty || m_LayoutDirty || (m_Layout.GetFlags() & (TEXT_LAYOUT_REDRAW_DUE | TEXT_LAYOUT_DRAWN_ONCE)))
        m_Layout.CopyToTexture(&m_Texture, &source);
    // The texture keeps its last render, so it can be put on screen again when the layout has not
    // changed. It has no resource until SetLayoutRect was given a rectangle that is not empty.
    if (g_Renderer && m_Texture.GetResource())
    {
        const RECT destination = {x + m_Rect.left, y + m_Rect.top, x + m_Rect.right, y + m_Rect.bottom};
        g_Renderer->DrawTextureRect(&m_Texture, &destination, &source, nullptr, false, false);
    }
    // Cleared only after the render above has used them. The layout's own flags are not touched
    // here, and they are what brings about the second render.
    m_LayoutDirty = 0;
    m_Dirty = 0;
    return 0;
}

#pragma once
// The interface's editable plain-text box: single- or multi-line, optionally
// read-only, with a blinking caret while it has the keyboard focus, mouse and
// keyboard selection, scrolling and the clipboard. Text, caret, selection and
// drawing belong to its TEXT_LAYOUT; the box copies the layout's picture into
// a texture of its own size and draws that.

#include <cstdint>
#include <memory>

#include "render/texture.h"
#include "ui/interface_element.h"
#include "ui/text_control_interface.h"
#include "ui/text_layout.h"

class INTERFACE_FONT;

// A press or release over the text: the markup run under it, or null.
using TEXTBOX_LINK_HANDLER = void (*)(int32_t elementId, const char* markup, void* data);
// Asked before a character is typed: 0 refuses it.
using TEXTBOX_KEY_FILTER = uint8_t (*)(int32_t elementId, uint32_t keyWord, void* data);
// The text changed, the caret moved into view or blinked, or the focus left.
using TEXTBOX_NOTIFY_HANDLER = void (*)(int32_t elementId, void* data);

// Layout styles of a single-line box by justification (0 left, 1 centred,
// 2 right, else plain).
constexpr int32_t TEXTBOX_STYLE_LEFT = TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_LEFT_JUSTIFIED;
constexpr int32_t TEXTBOX_STYLE_CENTRED = TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_CENTRED;
constexpr int32_t TEXTBOX_STYLE_RIGHT = TEXT_LAYOUT_SINGLE_LINE | TEXT_LAYOUT_RIGHT_JUSTIFIED;
// How often the caret blinks, in seconds.
constexpr float TEXTBOX_CARET_PERIOD = 0.6f;

// Navigation key numbers of the key word (bits 8 to 15).
enum TEXTBOX_KEY : int32_t
{
    TEXTBOX_KEY_LEFT = 1,
    TEXTBOX_KEY_RIGHT = 2,
    TEXTBOX_KEY_UP = 3,
    TEXTBOX_KEY_DOWN = 4,
    TEXTBOX_KEY_DELETE = 5,
    TEXTBOX_KEY_PAGE_UP = 6,
    TEXTBOX_KEY_PAGE_DOWN = 7,
    TEXTBOX_KEY_HOME = 8,
    TEXTBOX_KEY_END = 9,
    TEXTBOX_KEY_INSERT = 10,
};

class TEXTBOX_CONTROL : public INTERFACE_ELEMENT, public TEXT_CONTROL_INTERFACE
{
public:
    TEXTBOX_CONTROL();
    TEXTBOX_CONTROL(const TEXTBOX_CONTROL&) = delete;
    ~TEXTBOX_CONTROL() override;

    // (Re)creates the layout and the texture for the rectangle, which becomes
    // the box's.
    void SetLayoutRect(const RECT& rect);
    void SetFont(INTERFACE_FONT* font);
    void SetOverrideFont(INTERFACE_FONT* font);
    // The background colour of the text.
    void SetTextOption(uint32_t colour);

    // The whole text with CR LF line ends and no markup; null when empty.
    std::unique_ptr<char[]> GetText() const;
    // Replaces the text; caret, selection and scroll back to the start.
    void SetText(const char* text);

    // Clipboard. Copy and CopyAll leave the clipboard as it was when there is
    // nothing to copy; each answers whether the clipboard got text.
    int Copy();
    int CopyAll();
    // Inserts the clipboard's text at the caret, without carriage returns or
    // square brackets (text from outside brings no hidden markup). Whether
    // text was inserted; read-only is the caller's test.
    int Paste();
    // Editing. DeleteSelection answers whether something was deleted.
    bool DeleteSelection();
    void InsertTextAtCaret(const char* text);
    void Backspace();
    void EnsureCaretVisible();

    // A disabled box shows its text but takes no typing.
    void SetEnabled(bool on) { m_Enabled = on ? 1 : 0; }
    bool IsEnabled() const { return m_Enabled != 0; }

    void SetExitValues(int32_t enterValue, int32_t escapeValue);
    int32_t GetExitValue() const { return m_ExitValue; }
    int32_t IsEntered() const { return m_Entered; }
    int32_t IsClickPending() const { return m_ClickPending; }

    void SetLeftDownLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data);
    void SetLeftUpLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data);
    void SetMiddleDownLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data);
    void SetMiddleUpLinkHandler(TEXTBOX_LINK_HANDLER handler, void* data);
    void SetKeyFilter(TEXTBOX_KEY_FILTER filter, void* data);
    void SetChangeHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data);
    void SetCaretHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data);
    void SetLoseFocusHandler(TEXTBOX_NOTIFY_HANDLER handler, void* data);

    TEXT_LAYOUT& GetLayout() { return m_Layout; }
    const TEXT_LAYOUT& GetLayout() const { return m_Layout; }
    TEXTURE& GetTexture() { return m_Texture; }

    // TEXT_CONTROL_INTERFACE
    void SetScrollPosition(int32_t line) override;
    int32_t GetScrollPosition() const override { return m_Layout.GetFirstLine(); }
    int32_t GetLineCount() const override { return m_Layout.GetLineCount(); }
    int32_t GetVisibleLineCount() const override { return m_Layout.GetVisibleLineCount(); }

    // Hidden, or outside while not captured: null. Otherwise the handlers,
    // then a button held on the box that took it reports "held".
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    // While captured, a mouse above or below a multi-line box scrolls it.
    int Draw(void* context, int x, int y, int force) override;
    int OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnRightButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMiddleButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnMouseMove(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
    int OnGainFocus() override;
    int OnLoseFocus() override;
    void OnChar(uint32_t keyWord) override;
    void OnKeyDown(int32_t key) override;
    void OnTimer() override;

private:
    struct LINK_HANDLER
    {
        TEXTBOX_LINK_HANDLER m_Handler = nullptr;
        void* m_Data = nullptr;
    };
    struct NOTIFY_HANDLER
    {
        TEXTBOX_NOTIFY_HANDLER m_Handler = nullptr;
        void* m_Data = nullptr;
    };

    bool HasFocus() const;
    bool Accepts(uint32_t keyWord) const;
    void Notify(const NOTIFY_HANDLER& handler);
    void CallLink(const LINK_HANDLER& handler, const char* markup);
    // Caret, anchor and end at the index (selection collapsed).
    void PlaceCaret(int32_t index);
    // Caret and end at the index, the anchor kept.
    void ExtendSelection(int32_t index);
    bool IsInsideSelection(int32_t index) const;
    // Layout marked for drawing, box layout-dirty.
    void MarkLayoutChanged();
    // After an edit: laid out from the index, caret shown, change handler.
    void FinishEdit(int32_t from);
    void TypeCharacter(char character);
    int32_t InsertAtCaret(const char* text, bool dropMarkup);
    int CopyText(const char* text);
    // A press of the left or middle button (they share their behaviour).
    int PressForSelection(int x, int y, bool left);
    int ReleaseForSelection(int x, int y, bool left);
    // The markup run under a box point when a link handler wants it.
    std::unique_ptr<char[]> MarkupAt(int boxX, int boxY);

    int32_t m_Entered = 0;
    int32_t m_Enabled = 1;
    TEXT_LAYOUT m_Layout;
    int32_t m_ClickPending = 0;
    LINK_HANDLER m_LeftDown;
    LINK_HANDLER m_LeftUp;
    LINK_HANDLER m_MiddleDown;
    LINK_HANDLER m_MiddleUp;
    TEXTBOX_KEY_FILTER m_KeyFilter = nullptr;
    void* m_KeyFilterData = nullptr;
    NOTIFY_HANDLER m_Change;
    NOTIFY_HANDLER m_Caret;
    NOTIFY_HANDLER m_LoseFocus;
    int32_t m_EnterValue = 0;
    int32_t m_EscapeValue = 0;
    int32_t m_ExitValue = 0;
    TEXTURE m_Texture; // the box's image, of the box's size
};

// Sets up a box for a panel: the override font when given, an empty text,
// the text option, read-only from flag bit 0, can-have-focus from bit 1, and
// the change handler.
void ConfigureTextBox(TEXTBOX_CONTROL* box, INTERFACE_FONT* overrideFont, uint32_t flags,
                      TEXTBOX_NOTIFY_HANDLER changeHandler, void* data, uint32_t textOption);

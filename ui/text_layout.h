#pragma once
// TEXT_LAYOUT: the editable text of a text box. One block of 8-bit text with
// hidden markup runs in square brackets, the starts of its wrapped lines, a
// caret, a selection, a scroll position and a search; it draws its visible
// lines through GDI into a surface of its own, which the owner blits or copies
// into a texture. It knows nothing of keys or elements.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "image/surface.h"
#include "platform/window/window.h" // POINT, RECT

class INTERFACE_FONT;
class TEXTURE;

// Layout flags.
constexpr int32_t TEXT_LAYOUT_SET_UP = 0x1;
constexpr int32_t TEXT_LAYOUT_REDRAW_DUE = 0x8;
constexpr int32_t TEXT_LAYOUT_DRAWN_ONCE = 0x10;
constexpr int32_t TEXT_LAYOUT_SINGLE_LINE = 0x20;
constexpr int32_t TEXT_LAYOUT_LEFT_JUSTIFIED = 0x40; // no effect of its own
constexpr int32_t TEXT_LAYOUT_RIGHT_JUSTIFIED = 0x80;
constexpr int32_t TEXT_LAYOUT_CENTRED = 0x100; // wins over right-justified

// Bytes a fresh buffer holds, and the step the buffer grows by.
constexpr int32_t TEXT_LAYOUT_BLOCK = 1024;
// Longest text a layout keeps: text from the game or the clipboard beyond it
// is cut (SetText) or refused (insertions).
constexpr int32_t TEXT_LAYOUT_MAX_LENGTH = 1 << 24;
// MeasurePrefix's count for "the whole text".
constexpr int32_t TEXT_LAYOUT_WHOLE_TEXT = 100000;

// A picture drawn in place of the markup runs whose text begins with its name.
struct TEXT_LAYOUT_PICTURE
{
    std::string m_Name;
    std::unique_ptr<SURFACE> m_Picture; // a clone, owned
    int32_t m_Shown = 1;
    int32_t m_UserValue = 0; // the text box's drag value
};

class TEXT_LAYOUT
{
public:
    TEXT_LAYOUT();
    // Copies the text, caret, sizes, scroll position and fonts; the copy has
    // no selection, no inline pictures, a surface of its own and no target.
    TEXT_LAYOUT(const TEXT_LAYOUT& source);
    TEXT_LAYOUT& operator=(const TEXT_LAYOUT&) = delete;
    virtual ~TEXT_LAYOUT();

    // The override font new layouts start with (null unless set).
    static void SetDefaultOverrideFont(INTERFACE_FONT* font);
    static INTERFACE_FONT* GetDefaultOverrideFont();

    // Setting up.
    void Create(int32_t width, int32_t height, int32_t flags);
    void CreateForTarget(int32_t flags, int32_t left, int32_t top, int32_t right, int32_t bottom, SURFACE* target,
                         uint32_t backgroundColour);
    void SetFont(INTERFACE_FONT* font);
    void SetOverrideFont(INTERFACE_FONT* font);
    void SetBackgroundColour(uint32_t colour) { m_BackgroundColour = colour; }
    // Every character is measured and drawn as this one (0: none); lays out
    // again.
    void SetMaskCharacter(char character);
    void MarkDirty() { m_Flags |= TEXT_LAYOUT_REDRAW_DUE; }

    // Text. Null text means an empty one. Carriage returns are dropped.
    void SetText(const char* text);
    void Clear();
    // Newlines as CR LF, markup removed; null on failure or without text.
    std::unique_ptr<char[]> GetText() const;
    // The same for the selection; null without a selection.
    std::unique_ptr<char[]> GetSelectedText() const;
    // Bytes in the buffer, markup included.
    int32_t GetLength() const { return m_Text ? m_Length : 0; }
    // The raw buffer (markup kept, no carriage returns); null without text.
    const char* GetTextBuffer() const { return m_Text; }
    int32_t GetCapacity() const { return m_Capacity; }

    // Edits. Indices outside the text are refused. Callers lay out again
    // (Relayout from the edited index) afterwards.
    void InsertChar(char character, int32_t index);
    // Returns the number of characters inserted.
    int32_t InsertText(const char* text, int32_t index);
    // As InsertText, but square brackets are dropped too: text from outside
    // (the clipboard) cannot bring hidden markup with it, as typing cannot.
    int32_t InsertPlainText(const char* text, int32_t index);
    void DeleteChar(int32_t index);
    // Both ends included.
    void DeleteRange(int32_t first, int32_t last);
    // Deletes the selection (half-open: its higher end is kept) and places
    // the caret at its start; false when there is no selection.
    bool DeleteSelection();

    // Caret and selection; these only store.
    void SetCaret(int32_t index) { m_Caret = index; }
    int32_t GetCaret() const { return m_Caret; }
    void ShowCaret(bool show) { m_CaretShown = show ? 1 : 0; }
    bool IsCaretShown() const { return m_CaretShown != 0; }
    void SetSelectionAnchor(int32_t index)
    {
        m_SelectionAnchor = index;
        m_SelectionEnd = -1;
    }
    void SetSelectionEnd(int32_t index) { m_SelectionEnd = index; }
    void ClearSelection() { m_SelectionAnchor = m_SelectionEnd = -1; }
    int32_t GetSelectionAnchor() const { return m_SelectionAnchor; }
    int32_t GetSelectionEnd() const { return m_SelectionEnd; }
    // The selection as [start, end); false when there is none.
    bool GetSelection(int32_t& start, int32_t& end) const;
    bool HasSelection() const
    {
        int32_t start = 0, end = 0;
        return GetSelection(start, end);
    }

    // Movements: a new index from an index; an index outside 0 .. length (or
    // any index without text or font where one is needed) comes back unchanged.
    int32_t CharLeft(int32_t index) const;
    int32_t CharRight(int32_t index) const;
    int32_t WordLeft(int32_t index) const;
    int32_t WordRight(int32_t index) const;
    int32_t LineStart(int32_t index) const;
    int32_t LineEnd(int32_t index) const;
    int32_t LineUp(int32_t index);
    int32_t LineDown(int32_t index);
    int32_t PageUpCaret(int32_t index);
    int32_t PageDownCaret(int32_t index);
    int32_t SkipLeadingMarkup() const;

    // Scrolling; each marks a redraw.
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    // Stops at the last page.
    void PageDown();
    void SetFirstLine(int32_t line);
    int32_t GetFirstLine() const { return m_FirstLine; }
    int32_t GetVisibleLineCount() const { return m_VisibleLines; }
    int32_t GetLineCount() const { return m_LineStarts.GetCount(); }
    float GetVisibleFraction() const;
    float GetScrollFraction() const;
    void SetScrollFraction(float fraction);

    // Geometry and search. Layout coordinates start at the first line; view
    // coordinates at the first visible line.
    int32_t LineOfPosition(int32_t index) const;
    int32_t GetLineStart(int32_t line) const;
    int32_t PositionAt(int32_t x, int32_t y);
    int32_t PositionAtView(int32_t x, int32_t y);
    POINT PointOfPosition(int32_t index);
    int32_t MeasureText(const char* text);
    int32_t MeasurePrefix(const char* text, int32_t n);
    int32_t GetMeasuredCount() const { return m_MeasuredCount; }
    int32_t LineOfText(const char* text) const;
    // -1 when absent.
    int32_t Find(const char* text) const;
    bool FindAndSelect(const char* text);

    // Markup and inline pictures.
    bool SetInlinePicture(const char* name, SURFACE* picture, int32_t userValue);
    void SetInlinePictureShown(const char* name, bool shown);
    int32_t GetInlinePictureCount() const { return static_cast<int32_t>(m_Pictures.size()); }
    // The run starting at the index ("[" through the next "]", or to the end).
    static std::unique_ptr<char[]> ExtractMarkupAt(const char* text, int32_t index);
    std::unique_ptr<char[]> GetMarkupAt(int32_t x, int32_t y);
    const TEXT_LAYOUT_PICTURE* GetInlinePictureAt(int32_t x, int32_t y);
    // Appends every complete run inside the selection; returns the list's count.
    int32_t GetSelectedMarkup(std::vector<std::string>& list) const;
    std::unique_ptr<std::vector<std::string>> GetSelectedMarkup() const;
    // Just after the "[" of the next run at or after the offset / of the
    // previous run before it; with a tag word, only a run that begins with
    // that word and a blank. Null when none.
    const char* FindNextMarkup(int32_t offset, const char* tag) const;
    const char* FindPreviousMarkup(int32_t offset, const char* tag) const;
    static std::unique_ptr<char[]> StripMarkup(const char* text, int32_t length);

    // Layout, drawing and output.
    void Relayout();
    void Relayout(int32_t index);
    void DrawLine(int32_t row);
    void DrawVisibleLines();
    // True when it drew: a change is drawn on the next two calls.
    bool Render();
    void BlitTo(SURFACE* surface, const RECT& rect, uint32_t blitFlags);
    bool CopyToTexture(TEXTURE* texture, const RECT* rect);
    void BlitToTarget();

    int32_t GetFlags() const { return m_Flags; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    SURFACE& GetSurface() { return m_Surface; }
    uint32_t GetBackgroundColour() const { return m_BackgroundColour; }
    INTERFACE_FONT* GetFont() const { return m_Font; }
    INTERFACE_FONT* GetOverrideFont() const { return m_OverrideFont; }

private:
    class DEVICE;

    // The override font, else the font; null when neither has a height.
    INTERFACE_FONT* MeasuringFont() const;
    int32_t LineHeight() const;
    void UpdateVisibleLines();
    void RelayoutWith(DEVICE& device, int32_t index, bool fromIndex);
    void DrawLineWith(DEVICE& device, int32_t row);
    int32_t MeasureTextWith(DEVICE& device, const char* text, int32_t count);
    int32_t LineEndBeforeNewlines(int32_t line) const;
    int32_t SingleLineOffsetX(DEVICE& device, int32_t line);
    int32_t SingleLineOffsetY() const;
    int32_t PositionAtWith(DEVICE& device, int32_t x, int32_t y);
    POINT PointOfPositionWith(DEVICE& device, int32_t index);
    int32_t MoveToLine(int32_t index, int32_t line);
    int32_t PictureWidthAt(int32_t index) const;
    const TEXT_LAYOUT_PICTURE* PictureAtPoint(int32_t x, int32_t y, int32_t* runIndex);
    int32_t SkipRun(int32_t index) const;
    int32_t SkipRuns(int32_t index) const;
    int32_t RunStartBefore(int32_t closeIndex) const;
    std::unique_ptr<char[]> CopyVisible(int32_t start, int32_t end) const;
    bool Reserve(int32_t bytes);
    void ShrinkIfSpare();
    int32_t InsertFiltered(const char* text, int32_t index, bool dropMarkup);
    void NoteEdit(int32_t index, int32_t inserted, int32_t removed);

    int32_t m_Caret = 0;
    int32_t m_SelectionAnchor = -1;
    int32_t m_SelectionEnd = -1;
    int32_t m_Flags = TEXT_LAYOUT_REDRAW_DUE;
    SURFACE* m_Target = nullptr; // not owned
    RECT m_TargetRect{0, 0, 0, 0};
    SURFACE m_Surface;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint32_t m_BackgroundColour = 0xFFFFFF;
    char* m_Text = nullptr; // zero-terminated, through ARRAY_STORAGE
    int32_t m_Length = 0;
    int32_t m_Capacity = 0;
    int32_t m_FirstLine = 0;
    int32_t m_VisibleLines = 1;
    GROWABLE_ARRAY<int32_t> m_LineStarts;
    std::vector<std::unique_ptr<TEXT_LAYOUT_PICTURE>> m_Pictures;
    int32_t m_MeasuredCount = 0;
    int32_t m_CaretShown = 0;
    char m_MaskCharacter = 0;
    INTERFACE_FONT* m_Font = nullptr;         // not owned
    INTERFACE_FONT* m_OverrideFont = nullptr; // not owned

    // Edits since the line starts were last complete: the changed span in
    // today's indices and the change in length. A relayout from the edited
    // line takes the old starts again past the first newline after the span.
    bool m_StartsValid = false;
    int32_t m_EditHigh = -1; // -1: no edit since
    int32_t m_EditDelta = 0;
};

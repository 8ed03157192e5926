#pragma once
// A hypertext document: an ordered list of elements and the lines they are
// laid out in. Two kinds exist: the view (the whole document of a box) and
// the table cell, which answers the view's state from its root view.
//
// After every change the same sequence restores a document: renumber from the
// root view, reassign positions, rebuild the lines, draw, invalidate the owner.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_element.h"
#include "platform/gdi/gdi.h"

class HYPERTEXT_VIEW;
class SURFACE;

// One laid-out line; it points to its elements, the document owns both.
class HYPERTEXT_LINE
{
public:
    virtual ~HYPERTEXT_LINE() = default;

    // Appends and updates width, ascent and descent.
    void AddElement(HYPERTEXT_ELEMENT* element);
    int32_t GetHeight() const { return m_Ascent + m_Descent; }

    std::vector<HYPERTEXT_ELEMENT*> m_Elements;
    int32_t m_Width = 0;
    int32_t m_Ascent = 0;
    int32_t m_Descent = 0;
    int32_t m_Top = 0;       // in the document, 0 for the first line
    int32_t m_Alignment = 0; // 0 left, 1 right, 2 centre; others place like 0
};

using HYPERTEXT_LINE_LIST = std::vector<std::unique_ptr<HYPERTEXT_LINE>>;

// Line alignment codes.
constexpr int32_t HT_LINE_LEFT = 0;
constexpr int32_t HT_LINE_RIGHT = 1;
constexpr int32_t HT_LINE_CENTRE = 2;
constexpr int32_t HT_LINE_DEFAULT = 3;

// Character classes of GetCharacterClass.
enum HYPERTEXT_CHARACTER_CLASS : int32_t
{
    HT_CLASS_NONE = 0,
    HT_CLASS_TEXT = 1,
    HT_CLASS_BLANK = 2,
    HT_CLASS_PARAGRAPH = 3,
    HT_CLASS_PICTURE = 4,
    HT_CLASS_RULE = 5,
};

// Flags of GetFontNear.
constexpr int32_t HT_FONT_FORWARD = 0x01;
constexpr int32_t HT_FONT_BACKWARD = 0x10;

// Drag modes of the view.
enum HYPERTEXT_DRAG_MODE : int32_t
{
    HT_DRAG_NONE = 0,
    HT_DRAG_LINK = 1,
    HT_DRAG_SELECTING = 2,
    HT_DRAG_PICTURE_FOCUSED = 3,
    HT_DRAG_RESIZING = 4,
};

class HYPERTEXT_DOCUMENT
{
public:
    HYPERTEXT_DOCUMENT();
    HYPERTEXT_DOCUMENT(const HYPERTEXT_DOCUMENT&) = delete;
    HYPERTEXT_DOCUMENT& operator=(const HYPERTEXT_DOCUMENT&) = delete;
    // Lines first, then elements.
    virtual ~HYPERTEXT_DOCUMENT();

    // ---- the state of the view: the view answers, a cell asks its root view
    // (and answers 0, false or null without one) ----
    virtual int32_t GetKind() const = 0; // 0 the view, 1 a table cell
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual HYPERTEXT_VIEW* GetOwnerDocument() const = 0;
    virtual HYPERTEXT_VIEW* GetRootView() const = 0;
    virtual int32_t GetCaret() const;
    virtual HYPERTEXT_FONT* GetInsertionFont() const;
    virtual void SetCaret(int32_t position);
    virtual void SetColumnMark(int32_t mark);
    virtual int32_t GetColumnMark() const;
    virtual bool IsCaretShown() const;
    virtual bool HasSelection() const;
    virtual HYPERTEXT_PICTURE* GetPickedPicture() const;
    virtual int32_t GetResizeHandle() const;
    virtual void GetDragOrigin(int32_t& x, int32_t& y) const;
    virtual void SetDragOrigin(int32_t x, int32_t y);
    virtual int32_t GetDragMode() const;
    virtual bool IsWholeLinesOnly() const;
    virtual bool IsReadOnly() const;
    virtual int32_t GetSelectionAnchor() const;
    virtual void SetSelectionAnchor(int32_t position);
    virtual int32_t GetSelectionEnd() const;
    virtual void SetSelectionEnd(int32_t position);
    // The root view's FindElementByIndex.
    virtual HYPERTEXT_ELEMENT* FindElementByOrdinal(int32_t ordinal) const;
    virtual int32_t GetOrdinalCount() const;
    virtual HYPERTEXT_DOCUMENT* GetDocumentAtCaret();
    // The document or cell holding the position (the view: FindDocumentAt).
    virtual HYPERTEXT_DOCUMENT* GetDocumentAt(int32_t position);
    virtual void DeleteAt(int32_t position);
    // The root view deletes the one position.
    virtual void DeleteCharacterAt(int32_t position);
    virtual HYPERTEXT_FONT* GetFontNear(int32_t position, int32_t flags) const;
    // The view numbers its own list from `first`; a cell has the root view
    // number the whole document from 0.
    virtual int32_t AssignPositions(int32_t first);
    virtual std::string GetProvidedText(int32_t number) const;
    // The root view's device-context and surface slots; null without a root.
    virtual HDC* GetDCSlot() const;
    virtual SURFACE** GetSurfaceSlot() const;
    virtual bool NeedsRelayout() const;
    virtual void SetNeedsRelayout(bool on);
    // The line at the top of the page and its top (0 or negative).
    virtual int32_t GetFirstVisibleLine(int32_t& top) const;

    // ---- numbering and lookups ----
    int32_t GetLength() const { return m_Length; }
    int32_t GetElementCount() const { return static_cast<int32_t>(m_Elements.size()); }
    // Returns the next free ordinal.
    int32_t AssignOrdinals(int32_t first);
    // This document's own list from `first` (cells included); the next free
    // position.
    int32_t AssignPositionsFrom(int32_t first);
    int32_t RenumberFromRoot();
    // Binary searches that descend into tables; null when nothing holds the key.
    HYPERTEXT_ELEMENT* FindElementByIndex(int32_t ordinal) const;
    HYPERTEXT_ELEMENT* FindElementAt(int32_t position) const;
    // An element of the own list (a table, not its contents), or null.
    HYPERTEXT_ELEMENT* FindTopElementAt(int32_t position) const;
    // The document's own lookup behind GetDocumentAt.
    HYPERTEXT_DOCUMENT* FindDocumentAt(int32_t position);
    void PositionToElementOffset(int32_t position, int32_t& index, int32_t& offset) const;
    int32_t GetCharacterClass(int32_t position) const;
    // A point in page pixels to a character position; nearest gives the
    // closest caret position, exact only points on an element.
    bool HitTest(int32_t x, int32_t y, int32_t* position, HYPERTEXT_ELEMENT** element, HYPERTEXT_DOCUMENT** document,
                 bool nearest);
    int32_t FindLineOfPosition(int32_t position) const;
    void ComputeExtents();
    int32_t CountScrollLines() const;
    // A scroll position, or -1.
    int32_t FindAnchorLine(const std::string& name) const;
    void ClearLines(bool destroy);
    HYPERTEXT_ALIGNMENT GetDocumentLink() const { return HYPERTEXT_ALIGNMENT(m_DocumentLink); }
    // Moves the list's elements to the end of this document's list.
    void AppendElements(HYPERTEXT_ELEMENT_LIST& elements);
    // 0 for the view, one more for each table cell around this document.
    int32_t GetNestingDepth() const;
    // Appends a paragraph break one space wide in the selected font unless
    // the list is empty or already ends a paragraph or with an alignment.
    void EndParagraph(HYPERTEXT_ELEMENT_LIST& elements, HYPERTEXT_FONT* font, const std::string& link, int32_t ascent,
                      int32_t descent);

    // ---- fonts, measured on the root view's surface ----
    bool AcquireDC();
    bool ReleaseDC();
    HFONT CreateGdiFont(const HYPERTEXT_FONT& font);
    bool GetFontMetrics(const HYPERTEXT_FONT& font, TEXTMETRICA& metrics);
    // `measure` run with the font selected into the measuring context.
    template <typename MEASURE>
    bool MeasureFont(const HYPERTEXT_FONT& font, MEASURE measure);
    int32_t GetFontAscent(const HYPERTEXT_FONT& font);
    int32_t GetFontDescent(const HYPERTEXT_FONT& font);
    int32_t GetSelectedFontAscent();
    int32_t GetSelectedFontDescent();
    int32_t MeasureText(const std::string& text, const HYPERTEXT_FONT& font);
    int32_t MeasureTextInSelectedFont(const std::string& text);
    HYPERTEXT_FONT* GetOwnerFont() const;
    // The background colour from an HTML colour text; returns it.
    COLORREF SetBackgroundColourText(const std::string& text);

    // ---- layout ----
    void LayoutLines();
    // LayoutLines for a document changed only after `paragraphEnd` (one of
    // its own paragraph breaks): the lines through it stay when they still
    // hold exactly the elements up to it, laid out at the same width, scale
    // and alignment; otherwise, or without one, the whole is laid out.
    void LayoutLinesAfter(const HYPERTEXT_ELEMENT* paragraphEnd);
    // The last paragraph break of the own list that lies wholly before
    // `position`, or null.
    const HYPERTEXT_ELEMENT* FindParagraphEndBefore(int32_t position) const;
    // The last paragraph break of the own list before the element at `index`.
    const HYPERTEXT_ELEMENT* FindParagraphEndBeforeIndex(int32_t index) const;
    // The element's index in the own list, or -1.
    int32_t IndexOfOwnElement(const HYPERTEXT_ELEMENT* element) const;
    // How many of the lines hold exactly the own elements up to the
    // paragraph break, ending with it; 0 when they do not.
    size_t CountLinesThrough(const HYPERTEXT_LINE_LIST& lines, const HYPERTEXT_ELEMENT* paragraphEnd) const;
    // Moves the old lines after the one `paragraphEnd` ended (looked for
    // from `from` on) to the own lines, the first at `top`, when they hold
    // exactly the own elements from `next` to the end and the line before
    // them ends at `alignment`; false, leaving them, when not.
    bool TakeOverLines(HYPERTEXT_LINE_LIST& lines, size_t from, const HYPERTEXT_ELEMENT* paragraphEnd, size_t next,
                       int32_t alignment, int32_t top);
    // Splits words wider than the page and merges pieces that fit again.
    void NormaliseRunWidths();
    // Cuts the run at `index` of the own list after `offset` characters.
    bool SplitTextRun(int32_t index, int32_t offset);

    // ---- drawing into the root view's surface, the document's top-left at
    // (left, top) ----
    void RenderHypertextLines(int32_t left, int32_t top);
    void DrawCaret(int32_t x, int32_t y);

private:
    // The top of the anchor's line within this document (cells included).
    bool FindAnchorTop(const std::string& name, int32_t& top) const;

    // The index of the element last found by ordinal: walks in ordinal order
    // ask for it or the next one. Only a hint, checked before use.
    mutable int32_t m_OrdinalHint = 0;
    // What the lines were laid out at: a later layout keeps lines only at
    // the same.
    int32_t m_LaidOutWidth = -1;
    double m_LaidOutScale = 0.0;
    int32_t m_LaidOutAlignment = 0;

public:
    int32_t m_LeftMargin = 0;
    int32_t m_RightMargin = 0;
    int32_t m_ContentWidth = 0;
    int32_t m_TotalHeight = 0;
    COLORREF m_BackgroundColour = 0xFFFFFF;
    uint8_t m_OpaqueBackground = 1;
    int32_t m_DefaultAlignment = HT_LINE_DEFAULT;
    int32_t m_VerticalAlignment = 0;
    HYPERTEXT_ELEMENT_LIST m_Elements;
    HYPERTEXT_LINE_LIST m_Lines;
    int32_t m_Length = 0;
    int32_t m_ScrollLines = 0;
    int32_t m_OrdinalCount = 0;
    // The link of the whole document: a click on no element reports it.
    HYPERTEXT_ALIGNMENT m_DocumentLink;
};

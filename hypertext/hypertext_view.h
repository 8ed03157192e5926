#pragma once
// HYPERTEXT_VIEW: the whole document of a hypertext box with everything that
// makes it interactive: the page it draws into, scrolling, caret, selection,
// insertion format, the mouse, links and the callbacks of the box's users.
// Boxes share a view through its reference count.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_document.h"
#include "hypertext/hypertext_object.h"

class ARCHIVE_FILE;
class INTERFACE_ELEMENT;
class SURFACE;

// A clicked link's target as written, the owner element (may be null) and the
// phase: 0 pressed, 1 released over the same link. True: handled, later
// handlers are not asked.
using HYPERTEXT_LINK_HANDLER = bool (*)(const char* target, INTERFACE_ELEMENT* owner, int32_t phase);
// A picture named by a document as a new surface, or null.
using HYPERTEXT_IMAGE_LOADER = std::unique_ptr<SURFACE> (*)(const char* name);
// The text behind a number.
using HYPERTEXT_TEXT_PROVIDER = std::string (*)(int32_t number);

// Text formats of SetText and the selection and document text.
enum HYPERTEXT_TEXT_FORMAT : int32_t
{
    HT_FORMAT_DETECT = 0,
    HT_FORMAT_HTML = 1,
    HT_FORMAT_RTF = 2,
    HT_FORMAT_RTF_COMPRESSED = 3,
    HT_FORMAT_PLAIN = 4,
};

// Link kinds of ParseLinkTarget.
enum HYPERTEXT_LINK_KIND : int32_t
{
    HT_LINK_AUDIO = 0,
    HT_LINK_STORYBOARD = 1,
    HT_LINK_ANCHOR = 2,
    HT_LINK_DOCUMENT = 3,
    HT_LINK_SECTION = 4,
    HT_LINK_SCREEN = 5,
    HT_LINK_CARET = 6,
    HT_LINK_PLAYBACK = 7,
};

// One character attribute over the selection: present (some run or break
// takes part), mixed (they disagree) and the first value met.
template <class T> struct HYPERTEXT_FORMAT_STATE
{
    bool present = false;
    bool mixed = false;
    T value{};
};

// The attributes a format change sets; the others stay.
struct HYPERTEXT_FORMAT_CHANGE
{
    const char* face = nullptr;
    const bool* bold = nullptr;
    const bool* italic = nullptr;
    const bool* underline = nullptr;
    const COLORREF* colour = nullptr;
    const int32_t* size = nullptr;
    bool IsEmpty() const { return !face && !bold && !italic && !underline && !colour && !size; }
};

// 1 HTML, 2 RTF, 4 plain.
int32_t DetectTextFormat(const char* text);
// Splits a link target into its kind and name; rest (may be null) receives
// what follows a ";", or the text from a "#" on, or the empty end of the text
// (null for the bracketed form and when the split fails).
bool ParseLinkTarget(const char* text, int32_t* kind, std::string* name, const char** rest);

class HYPERTEXT_VIEW : public HYPERTEXT_DOCUMENT, public HYPERTEXT_OBJECT
{
public:
    // Margins 2 and 2, empty, detached, caret hidden; count 1.
    HYPERTEXT_VIEW();
    // Shared: the caret state, owner and insertion format (a reference of its
    // own) come along; independent: caret hidden, no owner, a copied format.
    HYPERTEXT_VIEW(const HYPERTEXT_VIEW& source, bool shared);
    ~HYPERTEXT_VIEW() override;

    // ---- the document's state, answered here ----
    int32_t GetKind() const override { return 0; }
    int32_t GetWidth() const override { return m_PageWidth; }
    int32_t GetHeight() const override { return m_PageHeight; }
    HYPERTEXT_VIEW* GetOwnerDocument() const override { return const_cast<HYPERTEXT_VIEW*>(this); }
    HYPERTEXT_VIEW* GetRootView() const override { return const_cast<HYPERTEXT_VIEW*>(this); }
    int32_t GetCaret() const override { return m_Caret; }
    HYPERTEXT_FONT* GetInsertionFont() const override { return m_InsertionFont.Get(); }
    void SetCaret(int32_t position) override { m_Caret = position; }
    void SetColumnMark(int32_t mark) override { m_ColumnMark = mark; }
    int32_t GetColumnMark() const override { return m_ColumnMark; }
    bool IsCaretShown() const override { return m_CaretShown != 0; }
    bool HasSelection() const override { return m_HasSelection != 0; }
    HYPERTEXT_PICTURE* GetPickedPicture() const override { return m_FocusedPicture; }
    int32_t GetResizeHandle() const override { return m_ResizeHandle; }
    void GetDragOrigin(int32_t& x, int32_t& y) const override
    {
        x = m_DragOriginX;
        y = m_DragOriginY;
    }
    void SetDragOrigin(int32_t x, int32_t y) override
    {
        m_DragOriginX = x;
        m_DragOriginY = y;
    }
    int32_t GetDragMode() const override { return m_DragMode; }
    bool IsWholeLinesOnly() const override { return m_WholeLinesOnly != 0; }
    bool IsReadOnly() const override { return m_ReadOnly != 0; }
    int32_t GetSelectionAnchor() const override { return m_SelectionAnchor; }
    void SetSelectionAnchor(int32_t position) override { m_SelectionAnchor = position; }
    int32_t GetSelectionEnd() const override { return m_SelectionEnd; }
    void SetSelectionEnd(int32_t position) override { m_SelectionEnd = position; }
    HYPERTEXT_ELEMENT* FindElementByOrdinal(int32_t ordinal) const override { return FindElementByIndex(ordinal); }
    int32_t GetOrdinalCount() const override { return m_OrdinalCount; }
    HYPERTEXT_DOCUMENT* GetDocumentAt(int32_t position) override { return FindDocumentAt(position); }
    HYPERTEXT_FONT* GetFontNear(int32_t position, int32_t flags) const override;
    int32_t AssignPositions(int32_t first) override { return AssignPositionsFrom(first); }
    std::string GetProvidedText(int32_t number) const override;
    HDC* GetDCSlot() const override { return const_cast<HDC*>(&m_DeviceContext); }
    SURFACE** GetSurfaceSlot() const override { return const_cast<SURFACE**>(&m_RenderSurface); }
    bool NeedsRelayout() const override { return m_NeedsRelayout != 0; }
    void SetNeedsRelayout(bool on) override { m_NeedsRelayout = on ? 1 : 0; }
    int32_t GetFirstVisibleLine(int32_t& top) const override;

    // ---- text and callbacks ----
    // Format 0 detects; 1 HTML, 2 RTF, others plain in the insertion format.
    void SetText(const char* text, int32_t format, bool notify);
    void ClearDocument();
    void SetInsertionFont(HYPERTEXT_FONT* font) { m_InsertionFont.Share(font); }
    void TakeFormatAtCaret();
    bool SetClientData(int32_t word);
    bool ArePicturesAllowed() const;
    bool AddLinkHandler(HYPERTEXT_LINK_HANDLER handler);
    bool RemoveLinkHandler(HYPERTEXT_LINK_HANDLER handler);
    bool ClearLinkHandlers();
    // A text run holding the text in the font, measured; null for a null font.
    std::unique_ptr<HYPERTEXT_TEXT_RUN> NewTextRun(const std::string& text, HYPERTEXT_FONT* font);
    // Blanks and line feeds become breaks, other control characters go.
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> MakePlainTextElements(const char* text, HYPERTEXT_FONT* font);
    // Moves the list into the document at the position; the positions taken.
    int32_t InsertElements(int32_t position, HYPERTEXT_ELEMENT_LIST* elements);
    int32_t DropText(const char* text, int32_t x, int32_t y, int32_t format);
    // Plain text of positions first..last: runs, blanks as " ", paragraph
    // ends as CR LF.
    std::string GetPlainText(int32_t first, int32_t last);
    // RTF of positions first..last; pictures as metafiles (mode 0) or in the
    // compact six-bit form (mode 1). Empty for an empty or outside range.
    std::string GetRtf(int32_t first, int32_t last, int32_t pictureMode);
    // One RTF picture group, or empty when the data cannot be written.
    std::string WritePictureRtf(const HYPERTEXT_PICTURE& picture, int32_t pictureMode);
    // The opening of a compact picture group and its text (the caller closes
    // the group); the surface is released once saved. Empty on failure.
    std::string WriteCompressedPictureRtf(SURFACE* surface, int32_t width, int32_t height, int32_t goalWidth,
                                          int32_t goalHeight);

    // ---- page and scrolling ----
    void SetRenderSurface(SURFACE* surface, bool apply, const SIZE* size = nullptr);
    virtual int32_t GetScrollPosition() const { return m_ScrollPosition; }
    void SetScrollPosition(int32_t line);
    int32_t GetLinesPerPage() const;
    int32_t GetVisibleLineCount() const;
    void EnsureCaretVisible();
    void MeasureElements(bool all);
    void Refresh(bool notify);
    // The owner element, when there is one, draws again.
    void InvalidateOwner();

    // ---- mouse and links (page pixels) ----
    void OnMouseDown(int32_t x, int32_t y);
    void OnMouseMove(int32_t x, int32_t y, int32_t buttons);
    void OnMouseUp(int32_t x, int32_t y);
    void DragSelection(int32_t x, int32_t y);
    void EndDrag();
    int32_t GetResizeHandleAt(int32_t x, int32_t y);
    // The link of the element under the point, null when none or empty.
    const char* GetLinkAt(int32_t x, int32_t y);
    // Mode 0 the word, 1 the paragraph around the position.
    void SelectAround(int32_t position, int32_t mode);
    void ClearSelection();
    void ResetLinkState();
    HYPERTEXT_DIB* FindPictureByName(const std::string& name, const HYPERTEXT_ELEMENT_LIST& elements) const;
    HYPERTEXT_DIB* FindSharedPicture(const std::string& name,
                                     const std::vector<const HYPERTEXT_ELEMENT_LIST*>* stack) const;

    // ---- format ----
    void GetFormat(HYPERTEXT_FORMAT_STATE<std::string>* face, HYPERTEXT_FORMAT_STATE<bool>* bold,
                   HYPERTEXT_FORMAT_STATE<bool>* italic, HYPERTEXT_FORMAT_STATE<bool>* underline,
                   HYPERTEXT_FORMAT_STATE<COLORREF>* colour, int32_t* size);
    void GetFormatOfRange(int32_t first, int32_t last, HYPERTEXT_FORMAT_STATE<std::string>* face,
                          HYPERTEXT_FORMAT_STATE<bool>* bold, HYPERTEXT_FORMAT_STATE<bool>* italic,
                          HYPERTEXT_FORMAT_STATE<bool>* underline, HYPERTEXT_FORMAT_STATE<COLORREF>* colour,
                          int32_t* size);
    HYPERTEXT_FORMAT_STATE<bool> GetBold();
    HYPERTEXT_FORMAT_STATE<bool> GetItalic();
    HYPERTEXT_FORMAT_STATE<bool> GetUnderline();
    HYPERTEXT_FORMAT_STATE<std::string> GetFontFace();
    HYPERTEXT_FORMAT_STATE<COLORREF> GetTextColour();
    int32_t GetFontSize(); // -1 when mixed or nothing is present
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetFontFace(const char* face);
    void SetTextColour(COLORREF colour);
    void SetFontSize(int32_t size);
    // A new zero-terminated copy of the selection as RTF (2) or plain text
    // (4); null otherwise.
    std::unique_ptr<char[]> GetSelectionText(int32_t format);

    // ---- editing ----
    void OnControlKey(int32_t code);
    void OnKeyDown(int32_t key);
    void TypeCharacter(int32_t code);
    void InsertCharacter(int32_t position, uint8_t character, HYPERTEXT_FONT* font);
    void DeleteRange(int32_t first, int32_t last);
    void DeleteSelection();
    void Backspace();
    void DeleteForward();
    void CaretLeft(int32_t count);
    void CaretRight(int32_t count);
    void CaretUp(int32_t count);
    void CaretDown(int32_t count);
    void CaretHome();
    void CaretEnd();
    void PageUp();
    void PageDown();
    int32_t GetCaretX(int32_t position);
    int32_t GetCharWidthAt(int32_t position);
    int32_t FindPositionInLine(int32_t line, int32_t x);
    void IsolateRange(int32_t first, int32_t last);
    void FormatRange(int32_t first, int32_t last, const HYPERTEXT_FORMAT_CHANGE& change);
    void ApplyCharacterFormat(const HYPERTEXT_FORMAT_CHANGE& change);
    void Paste();
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> CopySelectionElements();
    void InsertElementsAtPoint(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y);
    std::unique_ptr<std::vector<std::string>> GetSelectedPictureLinks();

    // ---- clipboard and search ----
    int32_t CopyRangeToClipboard(int32_t first, int32_t last);
    int32_t CopySelection();
    int32_t CopyPictureToClipboard();
    int32_t PasteClipboard();
    int32_t PasteDib(SURFACE* surface);
    bool FindText(const char* pattern);

    // ---- state (read by the box, the control and the readers) ----
    SURFACE* m_RenderSurface = nullptr; // not owned
    HDC m_DeviceContext = nullptr;      // held only while drawing or measuring
    int32_t m_PageWidth = 0;
    int32_t m_PageHeight = 0;
    int32_t m_ScrollPosition = 0;
    uint8_t m_HasSelection = 0;
    uint8_t m_CaretShown = 0;
    uint8_t m_NeedsRelayout = 0;
    uint8_t m_PicturesAllowed = 0;
    uint8_t m_ClickPending = 0;
    int32_t m_DragMode = HT_DRAG_NONE;
    std::string m_PressedLink;
    uint32_t m_PressTime = 0;
    int32_t m_PressOrigin = 0;
    uint8_t m_WordDrag = 0;
    HYPERTEXT_PICTURE* m_FocusedPicture = nullptr; // not owned
    int32_t m_DragOriginX = -1;
    int32_t m_DragOriginY = -1;
    int32_t m_ResizeHandle = 0;
    int32_t m_PressWidth = 0;
    int32_t m_PressHeight = 0;
    uint8_t m_WholeLinesOnly = 0;
    uint8_t m_ReadOnly = 0;
    int32_t m_SelectionAnchor = 0;
    int32_t m_SelectionEnd = 0;
    int32_t m_Caret = 0;
    int32_t m_ColumnMark = -1;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_InsertionFont;
    std::string m_FileName;
    ARCHIVE_FILE* m_PictureArchive = nullptr; // not owned
    HYPERTEXT_IMAGE_LOADER m_ImageLoader = nullptr;
    HYPERTEXT_TEXT_PROVIDER m_TextProvider = nullptr;
    int32_t m_ClientData = 0;
    INTERFACE_ELEMENT* m_Owner = nullptr; // not owned
    std::vector<HYPERTEXT_LINK_HANDLER> m_LinkHandlers;
};

// Whether pictures are taken by the readers and copies in every view (off).
extern bool g_HypertextPicturesAllowed;

#pragma once
// HYPERTEXT_BOX: the one object through which the interface drives a
// hypertext document. It holds one reference to a view, which several boxes
// may share, and forwards to it; without a view every operation does nothing
// and answers the empty result.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_view.h"

class HYPERTEXT_BOX
{
public:
    // A new empty view.
    HYPERTEXT_BOX();
    // Never shares: the document is deep-copied into an independent view.
    HYPERTEXT_BOX(const HYPERTEXT_BOX& source);
    HYPERTEXT_BOX& operator=(const HYPERTEXT_BOX&) = delete;
    virtual ~HYPERTEXT_BOX();

    // Mouse and keys, in pixels of the box's page.
    virtual void OnMouseUp(int32_t x, int32_t y);
    virtual void OnMouseDown(int32_t x, int32_t y);
    virtual void OnMouseMove(int32_t x, int32_t y, int32_t buttons);
    virtual void OnUnusedSlot4(int32_t) {}
    virtual void OnUnusedSlot5(int32_t) {}
    virtual void OnChar(int32_t code);
    virtual void OnKeyDown(int32_t key);

    // With addReference the caller owns a reference of its own.
    HYPERTEXT_VIEW* GetView(bool addReference) const;
    void SetView(HYPERTEXT_VIEW* view);
    // A new view sharing the document state, held for the caller.
    HYPERTEXT_REF<HYPERTEXT_VIEW> CloneView() const;

    // ---- document and files ----
    void SetText(const char* text, int32_t format, int32_t flag);
    bool LoadFile(const char* name);
    void SetFileName(const char* name);
    std::string GetFileName() const;
    void SetPictureArchive(ARCHIVE_FILE* archive);
    ARCHIVE_FILE* GetPictureArchive() const;
    void SetBackgroundColour(COLORREF colour);
    COLORREF GetBackgroundColour() const;
    void SetReadOnly(bool on);
    bool IsReadOnly() const;
    void SetWholeLinesOnly(bool on);
    bool IsWholeLinesOnly() const;
    int32_t GetLineCount() const;
    void SetRenderSurface(SURFACE* surface);
    void SetScrollPosition(int32_t line);
    int32_t GetScrollPosition() const;
    int32_t GetVisibleLineCount() const;
    void EnsureCaretVisible();
    bool FindText(const char* text);
    bool GoToAnchor(const char* target);

    // ---- mouse, keys and links ----
    void DragSelection(int32_t x, int32_t y);
    void EndDrag();
    void ResetLinkState();
    const char* GetLinkAt(int32_t x, int32_t y) const;
    int32_t GetPictureHandleAt(int32_t x, int32_t y) const;
    int32_t GetResizeHandle() const;
    bool IsClickPending() const;
    bool AddLinkHandler(HYPERTEXT_LINK_HANDLER handler);
    bool RemoveLinkHandler(HYPERTEXT_LINK_HANDLER handler);
    bool ClearLinkHandlers();
    bool SetImageLoader(HYPERTEXT_IMAGE_LOADER loader);
    bool SetTextProvider(HYPERTEXT_TEXT_PROVIDER provider);
    bool SetClientData(int32_t word);
    void SetOwner(INTERFACE_ELEMENT* owner);

    // ---- caret, selection and clipboard ----
    void ShowCaret(bool on);
    bool IsCaretShown() const;
    bool HasSelection() const;
    bool HasFocusedPicture() const;
    void ClearSelection();
    void DeleteSelection();
    std::unique_ptr<char[]> GetSelectionText(int32_t format) const;
    void CopySelection();
    void CopyAllToClipboard();
    void Paste();
    void InsertFormattedText(const char* text, int32_t x, int32_t y, int32_t format);
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> CopySelectionElements();
    void InsertElements(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y);
    std::unique_ptr<std::vector<std::string>> GetSelectedPictureLinks();

    // ---- character format: the selection's, else the insertion format ----
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetFontFace(const char* face);
    void SetFontSize(int32_t size);
    void SetTextColour(COLORREF colour);
    HYPERTEXT_FORMAT_STATE<bool> GetBold() const;
    HYPERTEXT_FORMAT_STATE<bool> GetItalic() const;
    HYPERTEXT_FORMAT_STATE<bool> GetUnderline() const;
    HYPERTEXT_FORMAT_STATE<std::string> GetFontFace() const;
    int32_t GetFontSize() const;
    HYPERTEXT_FORMAT_STATE<COLORREF> GetTextColour() const;
    void SetInsertionFont(HYPERTEXT_FONT* font);
    // A new font for the caller.
    HYPERTEXT_REF<HYPERTEXT_FONT> GetCharacterFormat() const;
    void SetDocumentFont(const HYPERTEXT_FONT& font);

private:
    HYPERTEXT_REF<HYPERTEXT_VIEW> m_View;
};

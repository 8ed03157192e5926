#pragma once
// The interface control that shows a hypertext document: it owns a
// HYPERTEXT_BOX, gives it a surface of the control's size to draw into and
// itself as the box's owner, copies that surface into a texture when the
// document changed, and draws the texture. Mouse, keys, focus and the caret's
// blinking go to the box; the box's operations are offered here as control
// operations that also redraw the control and tell its owner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hypertext/hypertext_box.h"
#include "image/surface.h"
#include "ui/interface_element.h"
#include "ui/text_control_interface.h"

class ARCHIVE_FILE;
class HYPERTEXT_FONT;
class INTERFACE_FONT;
class TEXTURE;

// A press or release over a link: the control's id, the link's target as
// written in the document, and the user word given with the callback.
using HYPERTEXTBOX_LINK_CALLBACK = void (*)(int32_t elementId, const char* target, int32_t userWord);
// The control changed (document, look, caret or focus).
using HYPERTEXTBOX_CHANGE_CALLBACK = void (*)(int32_t elementId, int32_t userWord);

// How often the caret blinks, in seconds.
constexpr float HYPERTEXTBOX_CARET_PERIOD = 0.6f;

class HYPERTEXTBOX_CONTROL : public INTERFACE_ELEMENT, public TEXT_CONTROL_INTERFACE
{
public:
    // Kind flag set, no id, can have the focus; a new box with a new empty
    // view, owned by the control.
    HYPERTEXTBOX_CONTROL();
    // The element, the interface words, the callbacks and the alpha flag; a
    // deep copy of the document; the insertion font shared. No surface or
    // texture until the rectangle is set.
    HYPERTEXTBOX_CONTROL(const HYPERTEXTBOX_CONTROL& other);
    HYPERTEXTBOX_CONTROL& operator=(const HYPERTEXTBOX_CONTROL&) = delete;
    ~HYPERTEXTBOX_CONTROL() override;

    // The format the control gave its box; plain text takes it when the view
    // has none of its own.
    HYPERTEXT_FONT* GetInsertionFont() const { return m_InsertionFont.Get(); }

    // Marks the control for drawing and calls the change callback.
    void NotifyChanged();

    // ---- document ----
    void SetText(const char* text, int32_t format);
    void ClearText();
    // A file from disk folders; the view scrolls back to the top.
    void LoadFile(const char* name);
    void ReloadFile(const char* name);
    void SetView(HYPERTEXT_VIEW* view);
    // Shows a view another control shows; that control is left without one.
    void ShareView(HYPERTEXT_VIEW* view);
    // With / without a reference added for the caller.
    HYPERTEXT_VIEW* GetView() const;
    HYPERTEXT_VIEW* PeekView() const;
    void SetOwner(INTERFACE_ELEMENT* owner);
    void SetRenderSurface(SURFACE* surface);
    HYPERTEXT_BOX* GetBox() const { return m_Box.get(); }
    SURFACE& GetSurface() { return m_Surface; }
    TEXTURE* GetTexture() const { return m_Texture; }

    // ---- character format ----
    void SetInsertionFont(INTERFACE_FONT* font);
    HYPERTEXT_REF<HYPERTEXT_FONT> GetCharacterFormat() const;
    void SetDocumentFont(const HYPERTEXT_FONT& font);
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
    HYPERTEXT_FORMAT_STATE<COLORREF> GetTextColour() const;
    int32_t GetFontSize() const;
    // The text colour's brightness (0 to 1) and hue, each set keeping the other.
    void SetTextBrightness(float factor);
    void SetTextHue(COLORREF colour);
    float GetTextBrightness() const;
    COLORREF GetTextHue() const;

    // ---- clipboard, selection, search ----
    int Paste();
    int CopySelection();
    int CopyAllToClipboard();
    void DeleteSelection();
    void Deselect();
    void ShowCaret(bool on);
    bool IsCaretShown() const;
    bool HasSelection() const;
    bool HasFocusedPicture() const;
    bool IsClickPending() const;
    int32_t GetResizeHandle() const;
    int32_t GetPictureHandleAt(int32_t x, int32_t y) const;
    bool FindText(const char* text);
    bool GoToAnchor(const char* target);
    void DragSelection(int32_t x, int32_t y);
    void EndDrag();
    void InsertFormattedText(const char* text, int32_t x, int32_t y, int32_t format);
    void InsertElements(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y);
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> CopySelectionElements();
    std::unique_ptr<std::vector<std::string>> GetSelectedPictureLinks();
    std::unique_ptr<char[]> GetSelectionText(int32_t format) const;
    // The whole document as RTF (2, 3) or plain text (4); null otherwise, for
    // an empty document or without a view.
    std::unique_ptr<char[]> GetDocumentText(int32_t format) const;

    // ---- the box's callbacks and values ----
    bool SetImageLoader(HYPERTEXT_IMAGE_LOADER loader);
    bool SetTextProvider(HYPERTEXT_TEXT_PROVIDER provider);
    bool SetClientData(int32_t word);
    void SetFileName(const char* name);
    std::string GetFileName() const;
    void SetPictureArchive(ARCHIVE_FILE* archive);
    ARCHIVE_FILE* GetPictureArchive() const;
    void SetBackgroundColour(COLORREF colour);
    COLORREF GetBackgroundColour() const;
    void SetWholeLinesOnly(bool on);
    bool IsWholeLinesOnly() const;
    // The texture in A8R8G8B8 (on) or X8R8G8B8 (off); remade when it changes.
    void SetAlphaTexture(bool on);
    bool IsAlphaTexture() const { return m_AlphaTexture != 0; }

    // ---- TEXT_CONTROL_INTERFACE ----
    // Only the value 1 makes the view read-only; the word is kept as given.
    void SetReadOnly(int32_t value) override;
    int32_t IsReadOnly() const override;
    void SetScrollPosition(int32_t line) override;
    int32_t GetScrollPosition() const override;
    int32_t GetLineCount() const override;
    int32_t GetVisibleLineCount() const override;

    // ---- INTERFACE_ELEMENT ----
    // A new size makes a new surface and texture; the same size keeps them.
    void SetRect(const RECT& rect) override;
    INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions) override;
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
    int OnGainCapture() override { return 1; }
    int OnLoseCapture() override { return 1; }
    void OnChar(uint32_t keyWord) override;
    void OnKeyDown(int32_t key) override;
    void OnTimer() override;

    // Filled in by the control's owner; the control never sets them.
    HYPERTEXTBOX_LINK_CALLBACK m_LinkPressCallback = nullptr;
    int32_t m_LinkPressData = 0;
    HYPERTEXTBOX_LINK_CALLBACK m_LinkReleaseCallback = nullptr;
    int32_t m_LinkReleaseData = 0;
    HYPERTEXTBOX_CHANGE_CALLBACK m_ChangeCallback = nullptr;
    int32_t m_ChangeData = 0;

private:
    // The view, or null.
    HYPERTEXT_VIEW* View() const;
    // The link under a point in the parent's coordinates (a copy: the view
    // may change under the callbacks), empty when none.
    std::string LinkAt(int x, int y) const;
    // Releases the texture and makes one of the surface's size in the format
    // of the alpha flag; none when that fails.
    void RemakeTexture(const char* name);
    void ReleaseTexture();
    bool HasFocus() const;

    std::unique_ptr<HYPERTEXT_BOX> m_Box;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_InsertionFont;
    SURFACE m_Surface;
    TEXTURE* m_Texture = nullptr; // one engine reference
    uint8_t m_AlphaTexture = 0;
};

// Sets up a hypertext box for its user: the font as insertion format when
// given, the callbacks and the client word (null or zero ones keep what was
// there), read-only from flag bit 0 and can-have-focus from bit 1. Returns
// the control (null for null).
HYPERTEXTBOX_CONTROL* ConfigureHypertextBox(HYPERTEXTBOX_CONTROL* control, INTERFACE_FONT* font, uint32_t flags,
                                            HYPERTEXT_LINK_HANDLER linkHandler, HYPERTEXT_IMAGE_LOADER imageLoader,
                                            HYPERTEXT_TEXT_PROVIDER textProvider, int32_t clientWord);

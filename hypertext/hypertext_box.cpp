// The box forwards to its view; with no view every operation does nothing
// and answers the empty result.
#include "hypertext/hypertext_box.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "core/folder_source.h"
#include "platform/files/files.h"

namespace
{

// Files larger than this are refused by LoadFile rather than read whole: no
// hypertext document comes near it.
constexpr int64_t LARGEST_LOADED_FILE = int64_t(16) << 20;

// The non-throwing new yields null when memory runs out, so a box can exist without a view. That
// is why the methods below test m_View before using it.
HYPERTEXT_REF<HYPERTEXT_VIEW> NewEmptyView()
{
    return HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new (std::nothrow) HYPERTEXT_VIEW);
}

} // namespace

HYPERTEXT_BOX::HYPERTEXT_BOX() : m_View(NewEmptyView()) {}

// The new box gets a view of its own, built from the source's view, so the two boxes do not share
// one. Running out of memory does not escape from here: the box falls back to a blank view, and
// that attempt may itself leave m_View null.
HYPERTEXT_BOX::HYPERTEXT_BOX(const HYPERTEXT_BOX& source)
{
    if (source.m_View)
    {
        try
        {
            m_View = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW(*source.m_View, false));
        }
        catch (const std::bad_alloc&)
        {
            m_View.Reset();
        }
    }
    // Reached with no view in two cases: the source had none, or copying it ran out of memory.
    if (!m_View)
        m_View = NewEmptyView();
}

HYPERTEXT_BOX::~HYPERTEXT_BOX() = default;

// ---------------------------------------------------------------- mouse, keys

void HYPERTEXT_BOX::OnMouseUp(int32_t x, int32_t y)
{
    if (m_View)
        m_View->OnMouseUp(x, y);
}

void HYPERTEXT_BOX::OnMouseDown(int32_t x, int32_t y)
{
    if (m_View)
        m_View->OnMouseDown(x, y);
}

void HYPERTEXT_BOX::OnMouseMove(int32_t x, int32_t y, int32_t buttons)
{
    if (m_View)
        m_View->OnMouseMove(x, y, buttons);
}

void HYPERTEXT_BOX::OnChar(int32_t code)
{
    if (m_View)
        m_View->OnControlKey(code);
}

void HYPERTEXT_BOX::OnKeyDown(int32_t key)
{
    if (m_View)
        m_View->OnKeyDown(key);
}

// ---------------------------------------------------------------- the view

HYPERTEXT_VIEW* HYPERTEXT_BOX::GetView(bool addReference) const
{
    // With addReference the caller receives a counted reference and has to release it. Without it
    // the pointer is only borrowed and is good for as long as something else holds the view. A
    // null result carries no reference.
    if (addReference && m_View)
        m_View->AddRef();
    return m_View.Get();
}

void HYPERTEXT_BOX::SetView(HYPERTEXT_VIEW* view)
{
    // The new view has to be in place before the refresh, which must act on it and not on the one
    // it replaces. After a null view the box is empty and its operations fall back to their empty
    // results.
    m_View.Share(view);
    if (m_View)
        m_View->Refresh(true);
}

// Differs from the copy constructor in two ways: the view is copied with true as the second
// argument, and a lack of memory gives an empty reference instead of a blank view. Callers
// therefore have to test the result.
HYPERTEXT_REF<HYPERTEXT_VIEW> HYPERTEXT_BOX::CloneView() const
{
    if (!m_View)
        return {};
    try
    {
        return HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW(*m_View, true));
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// ---------------------------------------------------------------- document and files

void HYPERTEXT_BOX::SetText(const char* text, int32_t format, int32_t flag)
{
    if (m_View)
        m_View->SetText(text, format, flag != 0);
}

// The path is resolved and measured, the file is opened and measured again, and its bytes are read
// into a terminated buffer. Only then is the view touched. Each failure after the null-name case
// returns before that point, so the old document, name and scroll position survive it.
bool HYPERTEXT_BOX::LoadFile(const char* name)
{
    if (!m_View)
        return false;
    if (!name)
    {
        // A null name empties the document and still answers false, so false does not always mean
        // that the old text was kept. The stored file name is not changed here.
        m_View->SetText("", HT_FORMAT_DETECT, true);
        return false;
    }
    FILEREADER_FOLDER reader;
    // Measured before it is opened: the reader takes a file whole at once.
    std::unique_ptr<char, decltype(&std::free)> path(reader.GetFullPath(name), &std::free);
    // Only a missing path or a size above the limit stops the load here. A negative size would
    // pass this test, and OpenFile then decides whether the file can be read.
    if (!path || GetFileSize(path.get()) > LARGEST_LOADED_FILE)
        return false;
    if (!reader.OpenFile(name, FILE_MODE_BINARY))
        return false;
    const int64_t size = reader.GetSize();
    // The size is checked again because the file may have changed since it was measured by path.
    // The check also keeps the conversion to size_t and the extra byte below within range: a file
    // of exactly 16,777,216 bytes is accepted and needs a buffer of 16,777,217.
    if (size < 0 || size > LARGEST_LOADED_FILE)
    {
        reader.Close();
        return false;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size) + 1]);
    // The element size is 1, so the count returned can be compared with the size in bytes. A short
    // read counts as a failure, and a partly read document is never shown. An empty file asks for
    // 0 bytes and loads as empty text.
    if (!text || reader.Read(text.get(), 1, size_t(size)) != size_t(size))
    {
        reader.Close();
        return false;
    }
    reader.Close();
    // SetText is given no length, so this zero marks where the text ends.
    text[size_t(size)] = 0;
    // The name is kept only for a file that was read: a failed load leaves
    // the box as it was.
    m_View->m_FileName = name;
    // Reset before SetText, so the position in the old document is gone by the time the new text
    // is set.
    m_View->m_ScrollPosition = 0;
    m_View->SetText(text.get(), HT_FORMAT_DETECT, true);
    return true;
}

void HYPERTEXT_BOX::SetFileName(const char* name)
{
    // A null name is stored as an empty one, because assigning a null pointer to a std::string is
    // undefined. Nothing is loaded; only LoadFile reads a file.
    if (m_View)
        m_View->m_FileName = name ? name : "";
}

std::string HYPERTEXT_BOX::GetFileName() const
{
    return m_View ? m_View->m_FileName : std::string();
}

void HYPERTEXT_BOX::SetPictureArchive(ARCHIVE_FILE* archive)
{
    if (m_View)
        m_View->m_PictureArchive = archive;
}

ARCHIVE_FILE* HYPERTEXT_BOX::GetPictureArchive() const
{
    return m_View ? m_View->m_PictureArchive : nullptr;
}

void HYPERTEXT_BOX::SetBackgroundColour(COLORREF colour)
{
    // Only the field changes and no drawing is asked for here, unlike ShowCaret, which renders at
    // once. The same holds for the read-only and whole-lines setters below.
    if (m_View)
        m_View->m_BackgroundColour = colour;
}

COLORREF HYPERTEXT_BOX::GetBackgroundColour() const
{
    // Without a view the answer is 0, which is also the value of black, so the result alone cannot
    // tell the two apart.
    return m_View ? m_View->m_BackgroundColour : 0;
}

void HYPERTEXT_BOX::SetReadOnly(bool on)
{
    if (m_View)
        m_View->m_ReadOnly = on ? 1 : 0;
}

bool HYPERTEXT_BOX::IsReadOnly() const
{
    return m_View && m_View->IsReadOnly();
}

void HYPERTEXT_BOX::SetWholeLinesOnly(bool on)
{
    if (m_View)
        m_View->m_WholeLinesOnly = on ? 1 : 0;
}

bool HYPERTEXT_BOX::IsWholeLinesOnly() const
{
    return m_View && m_View->IsWholeLinesOnly();
}

int32_t HYPERTEXT_BOX::GetLineCount() const
{
    return m_View ? static_cast<int32_t>(m_View->m_Lines.size()) : 0;
}

void HYPERTEXT_BOX::SetRenderSurface(SURFACE* surface)
{
    if (m_View)
        m_View->SetRenderSurface(surface, true);
}

void HYPERTEXT_BOX::SetScrollPosition(int32_t line)
{
    if (m_View)
        m_View->SetScrollPosition(line);
}

int32_t HYPERTEXT_BOX::GetScrollPosition() const
{
    return m_View ? m_View->GetScrollPosition() : 0;
}

int32_t HYPERTEXT_BOX::GetVisibleLineCount() const
{
    // The fallback is 1 and not 0, so a caller that divides by the count or pages by it still gets
    // a usable number.
    return m_View ? m_View->GetVisibleLineCount() : 1;
}

void HYPERTEXT_BOX::EnsureCaretVisible()
{
    if (m_View)
        m_View->EnsureCaretVisible();
}

bool HYPERTEXT_BOX::FindText(const char* text)
{
    return m_View && m_View->FindText(text);
}

bool HYPERTEXT_BOX::GoToAnchor(const char* target)
{
    if (!m_View || !target || !*target)
        return false;
    // Given a value up front because the test after a failed parse reads it, even if the parser
    // did not set it.
    int32_t kind = -1;
    std::string name;
    if (!ParseLinkTarget(target, &kind, &name, nullptr))
    {
        // "#" with nothing usable behind it: the text itself may name an
        // anchor.
        if (kind != HT_LINK_ANCHOR)
            return false;
        name = target;
    }
    const int32_t line = m_View->FindAnchorLine(name);
    if (line < 0)
        return false;
    // The order matters: the lines are rendered from the new scroll position, and the owner is
    // invalidated once they are ready.
    m_View->SetScrollPosition(line);
    m_View->RenderHypertextLines(0, 0);
    m_View->InvalidateOwner();
    return true;
}

// ---------------------------------------------------------------- mouse, keys and links

void HYPERTEXT_BOX::DragSelection(int32_t x, int32_t y)
{
    if (m_View)
        m_View->DragSelection(x, y);
}

void HYPERTEXT_BOX::EndDrag()
{
    if (m_View)
        m_View->EndDrag();
}

void HYPERTEXT_BOX::ResetLinkState()
{
    if (m_View)
        m_View->ResetLinkState();
}

const char* HYPERTEXT_BOX::GetLinkAt(int32_t x, int32_t y) const
{
    return m_View ? m_View->GetLinkAt(x, y) : nullptr;
}

int32_t HYPERTEXT_BOX::GetPictureHandleAt(int32_t x, int32_t y) const
{
    return m_View ? m_View->GetResizeHandleAt(x, y) : 0;
}

int32_t HYPERTEXT_BOX::GetResizeHandle() const
{
    return m_View ? m_View->GetResizeHandle() : 0;
}

bool HYPERTEXT_BOX::IsClickPending() const
{
    return m_View && m_View->m_ClickPending != 0;
}

bool HYPERTEXT_BOX::AddLinkHandler(HYPERTEXT_LINK_HANDLER handler)
{
    return m_View && m_View->AddLinkHandler(handler);
}

bool HYPERTEXT_BOX::RemoveLinkHandler(HYPERTEXT_LINK_HANDLER handler)
{
    return m_View && m_View->RemoveLinkHandler(handler);
}

bool HYPERTEXT_BOX::ClearLinkHandlers()
{
    return m_View && m_View->ClearLinkHandlers();
}

bool HYPERTEXT_BOX::SetImageLoader(HYPERTEXT_IMAGE_LOADER loader)
{
    // A null loader is refused and the one already set stays in place, so this call cannot be used
    // to remove a loader. SetTextProvider treats null the same way.
    if (!m_View || !loader)
        return false;
    m_View->m_ImageLoader = loader;
    return true;
}

bool HYPERTEXT_BOX::SetTextProvider(HYPERTEXT_TEXT_PROVIDER provider)
{
    if (!m_View || !provider)
        return false;
    m_View->m_TextProvider = provider;
    return true;
}

bool HYPERTEXT_BOX::SetClientData(int32_t word)
{
    return m_View && m_View->SetClientData(word);
}

void HYPERTEXT_BOX::SetOwner(INTERFACE_ELEMENT* owner)
{
    if (m_View)
        m_View->m_Owner = owner;
}

// ---------------------------------------------------------------- caret, selection and clipboard

void HYPERTEXT_BOX::ShowCaret(bool on)
{
    // Nothing is rendered when the caret is already in the requested state, so repeated calls cost
    // no redraw.
    if (!m_View || m_View->IsCaretShown() == on)
        return;
    m_View->m_CaretShown = on ? 1 : 0;
    m_View->RenderHypertextLines(0, 0);
}

bool HYPERTEXT_BOX::IsCaretShown() const
{
    return m_View && m_View->IsCaretShown();
}

bool HYPERTEXT_BOX::HasSelection() const
{
    return m_View && m_View->HasSelection();
}

bool HYPERTEXT_BOX::HasFocusedPicture() const
{
    return m_View && m_View->m_FocusedPicture != nullptr;
}

void HYPERTEXT_BOX::ClearSelection()
{
    if (m_View)
        m_View->ClearSelection();
}

void HYPERTEXT_BOX::DeleteSelection()
{
    if (m_View)
        m_View->DeleteSelection();
}

std::unique_ptr<char[]> HYPERTEXT_BOX::GetSelectionText(int32_t format) const
{
    return m_View ? m_View->GetSelectionText(format) : nullptr;
}

void HYPERTEXT_BOX::CopySelection()
{
    if (m_View)
        m_View->CopySelection();
}

void HYPERTEXT_BOX::CopyAllToClipboard()
{
    // The range includes both ends: a length of 5 copies positions 0 to 4. An empty document would
    // give an end of -1, hence the length test.
    if (m_View && m_View->GetLength() > 0)
        m_View->CopyRangeToClipboard(0, m_View->GetLength() - 1);
}

void HYPERTEXT_BOX::Paste()
{
    if (m_View)
        m_View->Paste();
}

void HYPERTEXT_BOX::InsertFormattedText(const char* text, int32_t x, int32_t y, int32_t format)
{
    if (m_View)
        m_View->DropText(text, x, y, format);
}

std::unique_ptr<HYPERTEXT_ELEMENT_LIST> HYPERTEXT_BOX::CopySelectionElements()
{
    return m_View ? m_View->CopySelectionElements() : nullptr;
}

void HYPERTEXT_BOX::InsertElements(std::unique_ptr<HYPERTEXT_ELEMENT_LIST>* elements, int32_t x, int32_t y)
{
    // The caller's owning pointer is passed by address, which lets the view take the list out of
    // it. Without a view the list stays with the caller.
    if (m_View)
        m_View->InsertElementsAtPoint(elements, x, y);
}

std::unique_ptr<std::vector<std::string>> HYPERTEXT_BOX::GetSelectedPictureLinks()
{
    return m_View ? m_View->GetSelectedPictureLinks() : nullptr;
}

// ---------------------------------------------------------------- character format

void HYPERTEXT_BOX::SetBold(bool on)
{
    if (m_View)
        m_View->SetBold(on);
}

void HYPERTEXT_BOX::SetItalic(bool on)
{
    if (m_View)
        m_View->SetItalic(on);
}

void HYPERTEXT_BOX::SetUnderline(bool on)
{
    if (m_View)
        m_View->SetUnderline(on);
}

void HYPERTEXT_BOX::SetFontFace(const char* face)
{
    if (m_View)
        m_View->SetFontFace(face);
}

void HYPERTEXT_BOX::SetFontSize(int32_t size)
{
    if (m_View)
        m_View->SetFontSize(size);
}

void HYPERTEXT_BOX::SetTextColour(COLORREF colour)
{
    if (m_View)
        m_View->SetTextColour(colour);
}

// Without a view the flags read as present and off.
HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_BOX::GetBold() const
{
    return m_View ? m_View->GetBold() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_BOX::GetItalic() const
{
    return m_View ? m_View->GetItalic() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<bool> HYPERTEXT_BOX::GetUnderline() const
{
    return m_View ? m_View->GetUnderline() : HYPERTEXT_FORMAT_STATE<bool>{true, false, false};
}

HYPERTEXT_FORMAT_STATE<std::string> HYPERTEXT_BOX::GetFontFace() const
{
    return m_View ? m_View->GetFontFace() : HYPERTEXT_FORMAT_STATE<std::string>{};
}

int32_t HYPERTEXT_BOX::GetFontSize() const
{
    return m_View ? m_View->GetFontSize() : -1;
}

HYPERTEXT_FORMAT_STATE<COLORREF> HYPERTEXT_BOX::GetTextColour() const
{
    return m_View ? m_View->GetTextColour() : HYPERTEXT_FORMAT_STATE<COLORREF>{};
}

void HYPERTEXT_BOX::SetInsertionFont(HYPERTEXT_FONT* font)
{
    if (m_View)
        m_View->SetInsertionFont(font);
}

// Builds a new font from the view's current format. Where the format is mixed, the font keeps its
// default: text that is partly bold but all in one face yields that face with the default bold
// setting. The caller cannot tell such a default from a value that was really found.
HYPERTEXT_REF<HYPERTEXT_FONT> HYPERTEXT_BOX::GetCharacterFormat() const
{
    if (!m_View)
        return {};
    HYPERTEXT_FORMAT_STATE<std::string> face;
    HYPERTEXT_FORMAT_STATE<bool> bold;
    HYPERTEXT_FORMAT_STATE<bool> italic;
    HYPERTEXT_FORMAT_STATE<bool> underline;
    HYPERTEXT_FORMAT_STATE<COLORREF> colour;
    int32_t size = -1;
    m_View->GetFormat(&face, &bold, &italic, &underline, &colour, &size);
    auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    // Only what is known and agreed on replaces the defaults.
    if (face.present && !face.mixed)
        font->m_FaceName = face.value;
    if (bold.present && !bold.mixed)
        font->m_Bold = bold.value ? 1 : 0;
    if (italic.present && !italic.mixed)
        font->m_Italic = italic.value ? 1 : 0;
    if (underline.present && !underline.mixed)
        font->m_Underline = underline.value ? 1 : 0;
    if (colour.present && !colour.mixed)
        font->m_Colour = colour.value;
    // Size has no present or mixed flags, so a value of 0 or less stands for unknown and leaves
    // the default size.
    if (size > 0)
        font->m_Size = size;
    return font;
}

void HYPERTEXT_BOX::SetDocumentFont(const HYPERTEXT_FONT& font)
{
    if (!m_View)
        return;
    // Taken first: the font given may be the view's own insertion format.
    auto copy = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(font));
    // The font keeps these flags as numbers while the change takes pointers to bool, so they need
    // variables of their own. These, like the copy, have to outlive the FormatRange call, because
    // the change only points at them.
    const bool bold = copy->m_Bold != 0;
    const bool italic = copy->m_Italic != 0;
    const bool underline = copy->m_Underline != 0;
    HYPERTEXT_FORMAT_CHANGE change;
    change.face = copy->m_FaceName.c_str();
    change.bold = &bold;
    change.italic = &italic;
    change.underline = &underline;
    change.colour = &copy->m_Colour;
    change.size = &copy->m_Size;
    // The end position is inclusive, so an empty document is skipped to avoid a range ending at
    // -1. The insertion font below is set in either case, which gives an empty document its font
    // too.
    if (m_View->GetLength() > 0)
        m_View->FormatRange(0, m_View->GetLength() - 1, change);
    m_View->SetInsertionFont(copy.Get());
}

// The HTML reader: walks the tokenizer's items once, keeping a current font
// and paragraph alignment that opening tags change and closing tags restore,
// and appends the elements the tags and words make.
#include "hypertext/html_reader.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <deque>
#include <unordered_map>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/path_utils.h"
#include "game/user_data.h"
#include "hypertext/html_colour.h"
#include "hypertext/html_source.h"
#include "hypertext/html_styles.h"
#include "hypertext/hypertext_table.h"
#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_text.h"
#include "image/surface.h"

namespace
{

// strtol stops at the first character that is no digit and gives 0 where no number starts, so an
// absent attribute counts as 0. With limits 0 and 4096, "120px" gives 120 and "99999" gives 4096.
int32_t ClampNumber(const std::string& text, int32_t low, int32_t high)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, low, high));
}

bool IsLastOfType(const HYPERTEXT_ELEMENT_LIST& list, int32_t type)
{
    return !list.empty() && list.back() && list.back()->GetType() == type;
}

bool IsParagraphBreak(const HYPERTEXT_ELEMENT* element)
{
    return element && element->GetType() == HT_BREAK &&
           static_cast<const HYPERTEXT_BREAK*>(element)->GetKind() == HT_BREAK_PARAGRAPH;
}

// Case is lost on the way through the tokenizer, so picture names compare
// without it.
HYPERTEXT_DIB* FindPictureIgnoringCase(const std::string& name, const HYPERTEXT_ELEMENT_LIST& elements)
{
    for (const std::unique_ptr<HYPERTEXT_ELEMENT>& element : elements)
    {
        if (!element || element->GetType() != HT_PICTURE)
            continue;
        HYPERTEXT_DIB* data = static_cast<const HYPERTEXT_PICTURE&>(*element).GetDib();
        // The sizes are compared first because strcasecmp stops at a character 0. Data that holds
        // no picture is passed over.
        if (data && data->GetDib() && data->GetName().size() == name.size() &&
            strcasecmp(data->GetName().c_str(), name.c_str()) == 0)
            return data;
    }
    return nullptr;
}

// Every place where `key` starts (ignoring case) in the text.
std::vector<size_t> FindIgnoringCase(const std::string& text, const char* key)
{
    std::vector<size_t> places;
    const size_t length = std::strlen(key);
    // The bound is a sum because a difference of sizes would wrap around for a text shorter than
    // the key.
    for (size_t at = 0; at + length <= text.size(); ++at)
    {
        // The place kept is the one just behind the key, where its value starts: "background:" has
        // 11 characters, so a match at 0 stores 11.
        if (strncasecmp(text.c_str() + at, key, length) == 0)
            places.push_back(at + length);
    }
    return places;
}

// Holds the state of one pass over a source. Read sends tags to HandleTag, which keeps the font
// and alignment stacks and then lets HandleTagMeaning make elements; words go to AppendText. New
// elements land in the list m_List points to: m_Root outside tables, the open cell's own list
// inside them. ReadHtml has to select a first font before Read, since HandleTag uses m_Font
// without a null test.
class HTML_READER
{
public:
    HTML_READER(HYPERTEXT_VIEW& view, HTML_SOURCE& source, HDC context)
        : m_View(view), m_Source(source), m_Context(context), m_Document(&view)
    {
    }

    void Read();

private:
    // Where filling goes on after a cell is closed: the list that holds the cell's table, and the
    // document around it. Both pointers are borrowed.
    struct SAVED_LIST
    {
        HYPERTEXT_ELEMENT_LIST* m_List;
        HYPERTEXT_DOCUMENT* m_Document;
    };

    void SelectFont(HYPERTEXT_REF<HYPERTEXT_FONT> font);
    void ChangeAlignment(int32_t code);
    void AppendAlignment(int32_t value, const std::string& name);
    void AppendBreak(int32_t kind, bool withWidth);
    void AppendText(const std::string& text);
    void HandleTag(const HTML_TAG& tag);
    // For an opening tag, `adjusted` is the alignment code the tag asks for. It differs from
    // m_Alignment only while skipping, when HandleTag holds the change back.
    void HandleTagMeaning(const HTML_TAG& tag, int32_t adjusted);
    void HandlePicture(const HTML_TAG& tag);
    void OpenTable(const HTML_TAG& tag);
    void OpenRow(const HTML_TAG& tag);
    void OpenCell(const HTML_TAG& tag, int32_t adjusted);
    void CloseCell();
    void ReadStyleSheet();
    HYPERTEXT_ELEMENT_LIST& Current() { return *m_List; }

public:
    HYPERTEXT_ELEMENT_LIST m_Root;

private:
    HYPERTEXT_VIEW& m_View;
    HTML_SOURCE& m_Source;
    HDC m_Context;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    HFONT m_GdiFont = nullptr;
    // What the context had selected before the first SelectFont; m_PreviousSaved keeps later calls
    // from overwriting it.
    HGDIOBJ m_PreviousGdiFont = nullptr;
    bool m_PreviousSaved = false;
    int32_t m_Ascent = 0;
    int32_t m_Descent = 0;
    int32_t m_Alignment = 0;
    // Moves in step with m_AlignmentStack: an opening tag that is not empty pushes on both, a
    // closing tag pops both.
    std::deque<HYPERTEXT_REF<HYPERTEXT_FONT>> m_FontStack;
    std::deque<int32_t> m_AlignmentStack;
    // Borrowed. A cell is held by pointer, so its list stays in place while the lists around it
    // grow.
    HYPERTEXT_ELEMENT_LIST* m_List = &m_Root;
    HYPERTEXT_DOCUMENT* m_Document;
    std::vector<SAVED_LIST> m_ListStack;
    std::unique_ptr<STYLE_SHEET> m_Sheet;
    // From the name in lower case to its data. A null value marks a name that failed, unlike a
    // name not in the map.
    std::unordered_map<std::string, HYPERTEXT_DIB*> m_Pictures;
    std::string m_Link;
    std::string m_Anchor;
    bool m_InHead = false;
    bool m_InScript = false;
    // Set between a table's opening tag and a cell, and again after the cell: Read then passes on
    // table, row and cell tags only.
    bool m_Skipping = false;
    HYPERTEXT_TABLE* m_Table = nullptr;
    // Tables opened past the nesting limit, read as plain text.
    int32_t m_IgnoredTables = 0;

    friend void ::ReadHtml(HYPERTEXT_VIEW* view, HTML_SOURCE* source);
};

// Selects a GDI font made for `font` and refreshes colour, ascent and descent, so that later
// measuring fits the new font. Null changes nothing. When no GDI font can be made, the one
// selected before stays and is the one measured.
void HTML_READER::SelectFont(HYPERTEXT_REF<HYPERTEXT_FONT> font)
{
    if (!font)
        return;
    HFONT made = m_View.CreateGdiFont(*font);
    if (made)
    {
        // The new font is selected before the old one is deleted, because GDI does not delete a
        // font still selected in a context.
        HGDIOBJ previous = SelectObject(m_Context, made);
        if (!m_PreviousSaved)
            m_PreviousGdiFont = previous;
        m_PreviousSaved = true;
        if (m_GdiFont)
            DeleteObject(m_GdiFont);
        m_GdiFont = made;
    }
    m_Font = std::move(font);
    SetTextColor(m_Context, m_Font->m_Colour);
    m_Ascent = m_View.GetSelectedFontAscent();
    m_Descent = m_View.GetSelectedFontDescent();
}

// One element type serves alignments, anchors and headings: `value` tells which, and `name` is
// empty except for anchors.
void HTML_READER::AppendAlignment(int32_t value, const std::string& name)
{
    auto element = std::make_unique<HYPERTEXT_ALIGNMENT>();
    element->m_Value = value;
    element->m_Text = name;
    Current().push_back(std::move(element));
}

// The paragraph is ended before the marker is appended. In the other order EndParagraph would find
// the marker last and add no break.
void HTML_READER::ChangeAlignment(int32_t code)
{
    m_View.EndParagraph(Current(), m_Font.Get(), m_Link, m_Ascent, m_Descent);
    AppendAlignment(HtmlAlignmentToElement(code), std::string());
    m_Alignment = code;
}

void HTML_READER::AppendBreak(int32_t kind, bool withWidth)
{
    auto element = std::make_unique<HYPERTEXT_BREAK>();
    element->SetKind(kind);
    element->SetFont(m_Font.Get());
    element->SetLinkTarget(m_Link);
    element->SetAscent(m_Ascent);
    element->SetDescent(m_Descent);
    if (withWidth)
        element->SetWidth(m_View.MeasureTextInSelectedFont(" "));
    Current().push_back(std::move(element));
}

// Words in the head or a script make no run. The width is measured in the GDI font selected now,
// so a font change has to come before the text.
void HTML_READER::AppendText(const std::string& text)
{
    if (text.empty() || m_InHead || m_InScript)
        return;
    auto run = std::make_unique<HYPERTEXT_TEXT_RUN>();
    run->m_Text = text.substr(0, text.find('\0'));
    if (run->m_Text.empty())
        return;
    run->SetFont(m_Font.Get());
    run->m_Width = m_View.MeasureTextInSelectedFont(run->m_Text);
    run->m_LinkTarget = m_Link;
    run->m_Ascent = m_Ascent;
    run->m_Descent = m_Descent;
    Current().push_back(std::move(run));
}

// An opening tag saves the font and alignment in force before its own style is applied; a closing
// tag restores the latest saved pair without comparing names. The font is restored before
// HandleTagMeaning runs, so the break made by a closing paragraph tag has the outer font.
void HTML_READER::HandleTag(const HTML_TAG& tag)
{
    int32_t adjusted = m_Alignment;
    if (tag.m_Opening)
    {
        if (!IsEmptyHtmlTag(tag))
        {
            // Past the depth the outermost entries go: the innermost tags
            // still restore what they changed.
            if (static_cast<int32_t>(m_FontStack.size()) >= HTML_MAX_STACK_DEPTH)
            {
                m_FontStack.pop_front();
                m_AlignmentStack.pop_front();
            }
            m_FontStack.push_back(m_Font);
            m_AlignmentStack.push_back(m_Alignment);
        }
        HYPERTEXT_REF<HYPERTEXT_FONT> styled = ParseInlineStyle(tag, m_Sheet.get(), &m_View, *m_Font, &adjusted);
        if (styled && !styled->IsEqual(*m_Font))
            SelectFont(HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT(*styled)));
        // While skipping, the current list is the one that holds the table. A marker appended
        // there would follow the table, and IsLastOfType would no longer find it; OpenCell applies
        // the alignment inside the cell instead.
        if (!m_Skipping && adjusted != m_Alignment)
            ChangeAlignment(adjusted);
    }
    else
    {
        // Alignment goes before font, because the paragraph break ChangeAlignment may add belongs
        // to the text inside the tag and takes its font and ascent. With nothing saved, nothing is
        // restored.
        if (!m_AlignmentStack.empty())
        {
            const int32_t code = m_AlignmentStack.back();
            m_AlignmentStack.pop_back();
            if (code != m_Alignment)
                ChangeAlignment(code);
        }
        if (!m_FontStack.empty())
        {
            HYPERTEXT_REF<HYPERTEXT_FONT> popped = std::move(m_FontStack.back());
            m_FontStack.pop_back();
            if (popped)
                SelectFont(std::move(popped));
        }
    }
    HandleTagMeaning(tag, adjusted);
}

void HTML_READER::HandleTagMeaning(const HTML_TAG& tag, int32_t adjusted)
{
    const bool opening = tag.m_Opening != 0;
    switch (tag.m_Id)
    {
    // This runs for the closing tag too: without attributes it leaves both strings empty, which
    // ends the link. A name without a target becomes an anchor marker.
    case HTML_TAG_A:
        m_Link = UrlDecode(tag.GetAttribute(HTML_ATTRIBUTE_HREF));
        m_Anchor = UrlDecode(tag.GetAttribute(HTML_ATTRIBUTE_NAME));
        if (m_Link.empty() && !m_Anchor.empty())
        {
            m_View.EndParagraph(Current(), m_Font.Get(), m_Link, m_Ascent, m_Descent);
            AppendAlignment(HT_ALIGN_ANCHOR, m_Anchor);
        }
        break;
    case HTML_TAG_BODY:
        if (opening)
        {
            const std::string colour = tag.GetAttribute(HTML_ATTRIBUTE_BGCOLOR);
            if (!colour.empty())
                m_View.m_BackgroundColour = ParseHtmlColour(colour);
        }
        break;
    case HTML_TAG_BR:
        if (opening)
            AppendBreak(HT_BREAK_PARAGRAPH, true);
        break;
    case HTML_TAG_P:
        if (!opening)
            AppendBreak(HT_BREAK_PARAGRAPH, true);
        break;
    case HTML_TAG_HR:
        if (opening)
            AppendBreak(HT_BREAK_RULE, false);
        break;
    case HTML_TAG_H1:
    case HTML_TAG_H2:
    case HTML_TAG_H3:
    case HTML_TAG_H4:
    case HTML_TAG_H5:
    case HTML_TAG_H6:
        // Appended for the opening and the closing tag alike, so a heading stands between two
        // markers.
        AppendAlignment(HT_ALIGN_HEADING, std::string());
        break;
    case HTML_TAG_HEAD:
        m_InHead = opening;
        break;
    case HTML_TAG_SCRIPT:
        m_InScript = opening;
        break;
    case HTML_TAG_IMG:
        if (opening)
            HandlePicture(tag);
        break;
    case HTML_TAG_STYLE:
        if (opening)
            ReadStyleSheet();
        break;
    // Closing tags are counted against ignored tables first, as those are the innermost. Otherwise
    // skipping ends, and the text after the table is read again.
    case HTML_TAG_TABLE:
        if (opening)
            OpenTable(tag);
        else if (m_IgnoredTables > 0)
            --m_IgnoredTables;
        else
            m_Skipping = false;
        break;
    case HTML_TAG_TR:
        if (opening && m_IgnoredTables == 0)
            OpenRow(tag);
        break;
    case HTML_TAG_TD:
        if (m_IgnoredTables > 0)
            break;
        // A cell opens only if the current list ends with a table, because OpenCell casts that
        // last element without a test.
        if (opening && IsLastOfType(Current(), HT_TABLE))
            OpenCell(tag, adjusted);
        else
            CloseCell();
        break;
    default:
        // Linked style sheets ("link") are recognised and not loaded.
        break;
    }
}

void HTML_READER::HandlePicture(const HTML_TAG& tag)
{
    const std::string name = UrlDecode(tag.GetAttribute(HTML_ATTRIBUTE_SRC));
    if (name.empty())
        return;
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    // Every picture the reader made stays in one of its lists until the end,
    // so one table of names (without case: it is lost on the way in) finds
    // the data to share; a name that failed is not tried again.
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto known = m_Pictures.find(key);
    // An entry in the map decides even when it is null; the view's own elements are searched only
    // for a name not in the map.
    HYPERTEXT_DIB* shared =
        known != m_Pictures.end() ? known->second : FindPictureIgnoringCase(name, m_View.m_Elements);
    if (shared)
    {
        picture->SetDib(shared);
    }
    else if (known == m_Pictures.end())
    {
        // Names come from documents: a name that could reach outside the
        // data folders is looked for only in the picture archive, by its
        // bare file name.
        const bool safe = USER_DATA::IsSafeGameFileName(name.c_str());
        bool loaded = false;
        if (safe && m_View.m_ImageLoader)
        {
            std::unique_ptr<SURFACE> surface = m_View.m_ImageLoader(name.c_str());
            if (surface)
                loaded = picture->LoadFromSurface(surface.get(), name.c_str());
        }
        if (!loaded && safe)
            loaded = picture->LoadFromFile(name.c_str(), m_View.m_PictureArchive);
        if (!loaded && !safe && m_View.m_PictureArchive)
        {
            SURFACE surface;
            if (surface.LoadImageFromArchive(0, m_View.m_PictureArchive, GetFileName(name.c_str())) == 1)
                loaded = picture->LoadFromSurface(&surface, name.c_str());
        }
        // Done before the early return below, so that a failed name is recorded as well.
        m_Pictures.emplace(key, loaded && picture->GetDib() && picture->GetDib()->GetDib() ? picture->GetDib()
                                                                                          : nullptr);
    }
    if (!picture->GetDib())
        return;

    const int32_t ownWidth = picture->GetDib()->GetWidth();
    const int32_t ownHeight = picture->GetDib()->GetHeight();
    const std::string width = tag.GetAttribute(HTML_ATTRIBUTE_WIDTH);
    const std::string height = tag.GetAttribute(HTML_ATTRIBUTE_HEIGHT);
    // The picture's own size holds until an attribute replaces it. One attribute alone scales the
    // other side: 200 by 100 with width "50" becomes 50 by 25. With both given, each is taken as
    // it stands and the shape may change.
    picture->m_Width = ownWidth;
    picture->m_Height = ownHeight;
    if (!width.empty())
    {
        picture->m_Width = ClampNumber(width, 0, HTML_MAX_PICTURE_SIZE);
        // The scaled side is limited too: a picture of 10 by 4000 at width 4096 would become
        // 1638400 high and is cut to 4096. The test for 0 guards the division.
        if (height.empty() && ownWidth > 0)
            picture->m_Height = std::clamp(
                static_cast<int32_t>(static_cast<double>(ownHeight) * picture->m_Width / ownWidth), 0,
                HTML_MAX_PICTURE_SIZE);
    }
    if (!height.empty())
    {
        picture->m_Height = ClampNumber(height, 0, HTML_MAX_PICTURE_SIZE);
        if (width.empty() && ownHeight > 0)
            picture->m_Width = std::clamp(
                static_cast<int32_t>(static_cast<double>(ownWidth) * picture->m_Height / ownHeight), 0,
                HTML_MAX_PICTURE_SIZE);
    }
    picture->m_LinkTarget = m_Link;
    Current().push_back(std::move(picture));
}

void HTML_READER::OpenTable(const HTML_TAG& tag)
{
    // Past the depth tables are shown at, a table and its rows and cells
    // are not made; their text stays in the enclosing cell.
    if (static_cast<int32_t>(m_ListStack.size()) >= HYPERTEXT_MAX_TABLE_DEPTH || m_IgnoredTables > 0)
    {
        // Counted so that the closing tags of ignored tables are used up before one is taken for a
        // table that was made.
        ++m_IgnoredTables;
        return;
    }
    auto table = std::make_unique<HYPERTEXT_TABLE>();
    table->m_View = &m_View;
    table->m_ParentDocument = m_Document;
    table->m_CellPadding = ClampNumber(tag.GetAttribute(HTML_ATTRIBUTE_CELLPADDING), 0, HTML_MAX_TABLE_MEASURE);
    table->m_CellSpacing = ClampNumber(tag.GetAttribute(HTML_ATTRIBUTE_CELLSPACING), 0, HTML_MAX_TABLE_MEASURE);
    table->m_Border = ClampNumber(tag.GetAttribute(HTML_ATTRIBUTE_BORDER), 0, HTML_MAX_TABLE_MEASURE);
    const std::string borderColour = tag.GetAttribute(HTML_ATTRIBUTE_BORDERCOLOR);
    if (!borderColour.empty())
        table->m_BorderColour = ParseHtmlColour(borderColour);
    const std::string rules = tag.GetAttribute(HTML_ATTRIBUTE_RULES);
    if (strcasecmp(rules.c_str(), "rows") == 0)
        table->m_Rules = 1;
    else if (strcasecmp(rules.c_str(), "cols") == 0)
        table->m_Rules = 2;
    else if (strcasecmp(rules.c_str(), "none") == 0)
        table->m_Rules = 0;
    else
        table->m_Rules = 3;
    // Tested after the border attribute has been read, so that the style wins over it.
    if (!FindIgnoringCase(tag.GetAttribute(HTML_ATTRIBUTE_STYLE), "border:none").empty())
        table->m_Border = 0;
    m_Table = table.get();
    Current().push_back(std::move(table));
    m_Skipping = true;
}

// A row joins the table that ends the current list, and without one the tag is ignored. A row
// without a colour takes the view's background.
void HTML_READER::OpenRow(const HTML_TAG& tag)
{
    if (!IsLastOfType(Current(), HT_TABLE))
        return;
    auto* table = static_cast<HYPERTEXT_TABLE*>(Current().back().get());
    auto row = std::make_unique<HYPERTEXT_TABLE_ROW>();
    const std::string colour = tag.GetAttribute(HTML_ATTRIBUTE_BGCOLOR);
    row->m_BackgroundColour = colour.empty() ? m_View.m_BackgroundColour : ParseHtmlColour(colour);
    table->AddRow(std::move(row));
}

void HTML_READER::OpenCell(const HTML_TAG& tag, int32_t adjusted)
{
    auto* table = static_cast<HYPERTEXT_TABLE*>(Current().back().get());
    m_Skipping = false;
    HYPERTEXT_TABLE_ROW* row = table->GetLastRow();
    if (!row)
        return;
    auto cell = std::make_unique<HYPERTEXT_CELL>();
    cell->m_RootView = &m_View;
    cell->m_ParentDocument = m_Document;
    const std::string width = tag.GetAttribute(HTML_ATTRIBUTE_WIDTH);
    if (!width.empty())
    {
        // "30%" gives 30 percent, "*2" a relative 2 and "120" 120 pixels. The star is cut off
        // first because strtol would read 0 at it.
        cell->m_WidthValue = ClampNumber(width.front() == '*' ? width.substr(1) : width, 0, HTML_MAX_TABLE_MEASURE);
        if (width.back() == '%')
        {
            cell->m_WidthKind = HT_WIDTH_PERCENT;
            cell->m_WidthValue = std::min(cell->m_WidthValue, 100);
        }
        else if (width.front() == '*')
        {
            cell->m_WidthKind = HT_WIDTH_RELATIVE;
        }
        else
        {
            cell->m_WidthKind = HT_WIDTH_PIXELS;
        }
    }
    // The background is set in rising order of precedence, each step overwriting the last: row,
    // attribute, style sheet, inline style.
    cell->m_BackgroundColour = row->m_BackgroundColour;
    const std::string colour = tag.GetAttribute(HTML_ATTRIBUTE_BGCOLOR);
    if (!colour.empty())
        cell->SetBackgroundColourText(colour);
    if (tag.GetAttribute(HTML_ATTRIBUTE_VALIGN) == "top")
        cell->m_VerticalAlignment = HT_VALIGN_TOP;
    const std::string link = UrlDecode(tag.GetAttribute(HTML_ATTRIBUTE_HREF));
    if (!link.empty())
    {
        m_Link = link;
        cell->m_DocumentLink.m_Text = link;
    }
    if (m_Sheet)
    {
        const std::string className = tag.GetAttribute(HTML_ATTRIBUTE_CLASS);
        const STYLE_RULE* classRule = nullptr;
        if (!className.empty())
        {
            // Three spellings are tried and the first rule found is used: for class "x" these are
            // "x", "td.x" and ".x".
            classRule = m_Sheet->FindRule(className);
            if (!classRule)
                classRule = m_Sheet->FindRule("td." + className);
            if (!classRule)
                classRule = m_Sheet->FindRule("." + className);
        }
        const std::string background = GetStyleValue("background", m_Sheet->FindRule("td"), classRule);
        if (!background.empty())
            cell->m_BackgroundColour = ParseHtmlColour(background);
    }
    const std::string style = tag.GetAttribute(HTML_ATTRIBUTE_STYLE);
    // The last match wins if the property is repeated. Small letters are enough here because the
    // source lowers attribute values: "background:#ff0000;" gives "#ff0000".
    for (size_t at : FindIgnoringCase(style, "background:"))
    {
        size_t end = at;
        while (end < style.size() && (style[end] == '#' || (style[end] >= '0' && style[end] <= '9') ||
                                      (style[end] >= 'a' && style[end] <= 'z')))
            ++end;
        cell->m_BackgroundColour = ParseHtmlColour(style.substr(at, end - at));
    }

    HYPERTEXT_CELL* made = cell.get();
    row->AddCell(std::move(cell));
    m_ListStack.push_back({m_List, m_Document});
    // The default is the alignment around the cell, and the tag's own follows as a marker inside
    // it. With 0 outside and 2 asked for, m_Alignment becomes 2; the closing tag finds the saved 0
    // different and restores it.
    made->m_DefaultAlignment = m_Alignment;
    m_List = &made->m_Elements;
    m_Document = made;
    if (adjusted != m_Alignment)
    {
        AppendAlignment(HtmlAlignmentToElement(adjusted), std::string());
        m_Alignment = adjusted;
    }
}

// Removes breaks from the end of the cell, then returns to the list that holds the table.
// Alignment markers are stepped over and kept: a closing tag that restored the alignment has just
// added a break and a marker, and that break has to go too.
void HTML_READER::CloseCell()
{
    HYPERTEXT_ELEMENT_LIST& list = Current();
    for (size_t index = list.size(); index > 0; --index)
    {
        HYPERTEXT_ELEMENT* element = list[index - 1].get();
        if (element && element->GetType() == HT_ALIGNMENT)
            continue;
        if (!element || element->GetType() != HT_BREAK)
            break;
        // Walking from the back keeps the indexes still to be visited valid after an erase.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index - 1));
    }
    m_Skipping = true;
    if (m_ListStack.empty())
    {
        m_List = &m_Root;
        m_Document = &m_View;
    }
    else
    {
        m_List = m_ListStack.back().m_List;
        m_Document = m_ListStack.back().m_Document;
        m_ListStack.pop_back();
    }
}

void HTML_READER::ReadStyleSheet()
{
    std::unique_ptr<STYLE_SHEET> sheet = ParseStyleSheet(m_Source);
    if (!sheet)
        return;
    if (!m_Sheet)
        m_Sheet = std::move(sheet);
    else
        m_Sheet->Merge(sheet.get());
}

void HTML_READER::Read()
{
    m_Source.Rewind();
    while (std::unique_ptr<HTML_ITEM> item = m_Source.NextItem())
    {
        const int32_t type = item->GetType();
        if (m_Skipping)
        {
            // Other tags between cells are dropped before HandleTag, so they neither push nor pop
            // the stacks.
            if (type != HTML_ITEM_TAG)
                continue;
            const int32_t id = static_cast<const HTML_TAG&>(*item).m_Id;
            if (id != HTML_TAG_TABLE && id != HTML_TAG_TD && id != HTML_TAG_TR)
                continue;
        }
        switch (type)
        {
        case HTML_ITEM_TAG:
            HandleTag(static_cast<const HTML_TAG&>(*item));
            break;
        case HTML_ITEM_ENTITY:
            // An unknown entity gives an empty text, which AppendText drops. A no-break space
            // arrives as a word and so escapes the rules for spaces below.
            AppendText(HtmlEntityText(static_cast<const HTML_ENTITY&>(*item).m_Id));
            break;
        case HTML_ITEM_TEXT:
            AppendText(static_cast<const HTML_TEXT&>(*item).m_Text);
            break;
        case HTML_ITEM_SPACE:
        {
            if (m_InHead || m_InScript)
                break;
            const HYPERTEXT_ELEMENT_LIST& list = Current();
            if (list.empty())
                break;
            // A space is dropped after a paragraph break that itself follows a break or a marker,
            // so white space between tags does not pile up. After a word and one paragraph break
            // it still makes a blank.
            if (list.size() > 1 && IsParagraphBreak(list.back().get()))
            {
                const HYPERTEXT_ELEMENT* before = list[list.size() - 2].get();
                if (before && (before->GetType() == HT_BREAK || before->GetType() == HT_ALIGNMENT))
                    break;
            }
            AppendBreak(HT_BREAK_BLANK, true);
            break;
        }
        default:
            break;
        }
    }
}
} // namespace

// Adds a break only where a paragraph is open, so a second call in a row adds nothing. The width
// comes from the font selected now, which callers keep in step with the font and measures they
// pass.
void HYPERTEXT_DOCUMENT::EndParagraph(HYPERTEXT_ELEMENT_LIST& elements, HYPERTEXT_FONT* font, const std::string& link,
                                      int32_t ascent, int32_t descent)
{
    if (elements.empty() || IsLastOfType(elements, HT_ALIGNMENT) || IsParagraphBreak(elements.back().get()))
        return;
    auto element = std::make_unique<HYPERTEXT_BREAK>();
    element->SetKind(HT_BREAK_PARAGRAPH);
    element->SetFont(font);
    element->SetLinkTarget(link);
    element->SetAscent(ascent);
    element->SetDescent(descent);
    element->SetWidth(MeasureTextInSelectedFont(" "));
    elements.push_back(std::move(element));
}

std::string UrlDecode(const std::string& text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at)
    {
        if (text[at] != '%')
        {
            decoded += text[at];
            continue;
        }
        // A digit missing at the end counts as '0': "%4" becomes "@" (0x40), while a lone "%"
        // gives byte 0 and is dropped.
        const char high = at + 1 < text.size() ? text[at + 1] : '0';
        const char low = at + 2 < text.size() ? text[at + 2] : '0';
        // Held at the last character, so that the loop's own step ends exactly at the size after a
        // shortened escape.
        at = std::min(at + 2, text.size() - 1);
        const char byte = static_cast<char>(std::max(0, HexDigit(high)) * 16 + std::max(0, HexDigit(low)));
        if (byte != 0)
            decoded += byte;
    }
    return decoded;
}

std::string UrlEncode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text)
    {
        // Unsigned, because a negative char would give a wrong index into HEX. A double quote,
        // 0x22, becomes "%22"; bytes from 0x80 up are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&')
        {
            encoded += '%';
            encoded += HEX[byte >> 4];
            encoded += HEX[byte & 15];
        }
        else
            encoded += c;
    }
    return encoded;
}

int32_t HtmlAlignmentToElement(int32_t code)
{
    if (code == 1)
        return HT_ALIGN_RIGHT;
    if (code == 2)
        return HT_ALIGN_CENTRE;
    return HT_ALIGN_LEFT;
}

// Empties the view and sets its defaults before the checks that can end the call, so a failed read
// leaves a white, empty document. The context's mode, text alignment, colour and font are changed
// for the pass and put back before the elements are handed over.
void ReadHtml(HYPERTEXT_VIEW* view, HTML_SOURCE* source)
{
    if (!view)
        return;
    view->ClearDocument();
    view->m_BackgroundColour = 0xFFFFFF;
    view->m_DefaultAlignment = 0;
    view->m_VerticalAlignment = 3;
    if (!source || !view->m_RenderSurface)
        return;
    HDC* slot = view->GetDCSlot();
    // Remembers whether the view already had its context; one acquired only for this pass is
    // released at the end.
    const bool held = slot && *slot;
    if (!view->AcquireDC() || !slot || !*slot)
        return;
    HDC context = *slot;

    HTML_READER reader(*view, *source, context);
    {
        const int previousMode = SetBkMode(context, TRANSPARENT);
        const UINT previousAlign = SetTextAlign(context, TA_BASELINE);
        const COLORREF previousColour = SetTextColor(context, 0);
        // The pass starts from a default font. If no GDI font can be made for it, nothing could be
        // measured, and the root list stays empty.
        reader.SelectFont(HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT()));
        if (reader.m_GdiFont)
            reader.Read();
        SetBkMode(context, previousMode);
        SetTextAlign(context, previousAlign);
        SetTextColor(context, previousColour);
        if (reader.m_PreviousSaved)
            SelectObject(context, reader.m_PreviousGdiFont);
        if (reader.m_GdiFont)
            DeleteObject(reader.m_GdiFont);
        reader.m_GdiFont = nullptr;
    }
    if (!held)
        view->ReleaseDC();
    view->AppendElements(reader.m_Root);
}

// A hypertext view under random editing: random text, then a program of
// typed characters, keys, clicks, drags, format changes, scrolling, page
// changes, element moves, and pictures, rules and anchors from elsewhere
// (with links whose handler may replace the document mid-press, and picture
// frames to resize). After every step the document must still hold its
// invariants (numbering, positions, caret, selection, lines, scrolling); any
// breach traps.
//
// Input: byte 0 chooses the set-up (format detection, owner, insertion face,
// page size), bytes 1-2 the length of the text that follows (at most 4 KB),
// and the rest is read as steps of one operation byte and its arguments
// (missing bytes read as 0).
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/support/hypertext_page.h"
#include "hypertext/hypertext_table.h"
#include "image/surface.h"
#include "platform/time/time.h"
#include "platform/window/virtual_keys.h"
#include "ui/interface_element.h"

namespace
{

constexpr size_t MAX_TEXT = 4096;
constexpr int32_t MAX_STEPS = 2000;

// The step being run, named when an invariant breaks.
int32_t g_Step = -1;
int32_t g_Operation = -1;

// The caller's line: std::source_location is missing from the standard
// library that clang 14 builds with.
void Check(bool condition, unsigned line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "hypertext invariant broken at line %u, step %d (operation %d)\n", line, g_Step,
                 g_Operation);
    __builtin_trap();
}

// The view under test, for the link handler.
HYPERTEXT_VIEW* g_View = nullptr;

// The handler of the inserted elements' links: "replace" replaces the whole
// document while the view is still handling the press; others are declined.
bool ReplacingHandler(const char* target, INTERFACE_ELEMENT*, int32_t)
{
    if (!g_View || std::string(target) != "replace")
        return false;
    g_View->SetText("the document\nafter the link", HT_FORMAT_PLAIN, true);
    return true;
}

// The interface element owning the view; it draws nothing.
class OWNER_ELEMENT : public INTERFACE_ELEMENT
{
public:
    int Draw(void*, int, int, int) override { return 1; }
};

class READER
{
public:
    READER(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool AtEnd() const { return m_Offset >= m_Size; }
    uint8_t Byte() { return m_Offset < m_Size ? m_Data[m_Offset++] : 0; }
    uint16_t Word()
    {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    std::string Text(size_t length)
    {
        length = std::min(length, m_Size - std::min(m_Offset, m_Size));
        std::string text(reinterpret_cast<const char*>(m_Data + m_Offset), length);
        m_Offset += length;
        return text;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A coordinate around the page, now and then far outside it.
int32_t Coordinate(uint8_t value, int32_t extent)
{
    switch (value)
    {
    case 255: return INT32_MAX;
    case 254: return INT32_MIN;
    case 253: return 1 << 20;
    case 252: return -(1 << 20);
    case 251: return -1;
    case 250: return extent;
    default: return static_cast<int32_t>(value) * (extent + 40) / 250 - 20;
    }
}

// A position around the document, now and then far outside it.
int32_t Position(uint8_t value, int32_t length)
{
    switch (value)
    {
    case 255: return INT32_MAX;
    case 254: return INT32_MIN;
    case 253: return -1;
    case 252: return length;
    case 251: return length - 1;
    case 250: return length + 1;
    default: return length > 0 ? static_cast<int32_t>(value) * length / 250 : value % 3;
    }
}

const char* const FACES[] = {"Courier New", "Arial", "Times New Roman", "", "NoSuchFace", "courier new"};
const int32_t SIZES[] = {-5, 0, 1, 6, 8, 10, 12, 14, 18, 24, 36, 72};

// Ordinals and positions of one document (cells included), against the
// running counters of the whole document.
void CheckNumbering(const HYPERTEXT_DOCUMENT& document, int32_t& ordinal, int32_t& position, int32_t depth)
{
    Check(depth <= HYPERTEXT_MAX_TABLE_DEPTH + 1);
    const int32_t start = position;
    for (size_t i = 0; i < document.m_Elements.size(); ++i)
    {
        const HYPERTEXT_ELEMENT* element = document.m_Elements[i].get();
        Check(element != nullptr);
        Check(element->m_Index == static_cast<int32_t>(i));
        Check(element->GetPosition() == position);
        Check(element->GetRelativePosition() == position - start);
        if (element->GetType() == HT_TABLE)
        {
            for (const auto& row : static_cast<const HYPERTEXT_TABLE*>(element)->m_Rows)
                for (const auto& cell : row->m_Cells)
                    CheckNumbering(*cell, ordinal, position, depth + 1);
            Check(position - element->GetPosition() == element->GetLength());
        }
        else
        {
            Check(element->m_Ordinal == ordinal);
            Check(element->GetLength() >= 0);
            ++ordinal;
            position += element->GetLength();
        }
    }
    Check(document.GetLength() == position - start);
}

void CheckView(const HYPERTEXT_VIEW& view)
{
    int32_t ordinal = 0;
    int32_t position = 0;
    CheckNumbering(view, ordinal, position, 0);
    Check(view.GetOrdinalCount() == ordinal);

    const int32_t length = view.GetLength();
    Check(view.m_Caret >= 0 && view.m_Caret <= std::max(length - 1, 0));
    Check(view.m_SelectionAnchor >= 0 && view.m_SelectionAnchor <= length);
    Check(view.m_SelectionEnd >= 0 && view.m_SelectionEnd <= length);

    // Laid out, a document with a font ends in a paragraph break (alignment
    // markers may follow it).
    if (!view.m_Lines.empty() && view.GetInsertionFont())
    {
        auto last = view.m_Elements.rbegin();
        while (last != view.m_Elements.rend() && (*last)->GetType() == HT_ALIGNMENT)
            ++last;
        Check(last != view.m_Elements.rend());
        Check((*last)->GetType() == HT_BREAK &&
              static_cast<const HYPERTEXT_BREAK&>(**last).GetKind() == HT_BREAK_PARAGRAPH);
    }

    std::unordered_set<const HYPERTEXT_ELEMENT*> own;
    for (const auto& element : view.m_Elements)
        own.insert(element.get());
    for (const auto& line : view.m_Lines)
    {
        Check(line != nullptr);
        for (const HYPERTEXT_ELEMENT* element : line->m_Elements)
            Check(own.count(element) == 1);
    }

    Check(view.m_ScrollPosition >= 0 && view.m_ScrollPosition <= std::max(view.m_ScrollLines - 1, 0));
}

const char* const LINKS[] = {"", "", "replace", "elsewhere"};

// A few elements that plain text never makes: a picture without pixels and a
// rule (either may link), an anchor, a lone blank without a font.
std::unique_ptr<HYPERTEXT_ELEMENT_LIST> MakeForeignElements(READER& input)
{
    auto list = std::make_unique<HYPERTEXT_ELEMENT_LIST>();
    const int32_t count = 1 + input.Byte() % 3;
    for (int32_t i = 0; i < count; ++i)
    {
        switch (input.Byte() % 4)
        {
        case 0:
        {
            auto picture = std::make_unique<HYPERTEXT_PICTURE>();
            picture->m_Width = input.Byte();
            picture->m_Height = input.Byte();
            picture->m_LinkTarget = LINKS[input.Byte() % std::size(LINKS)];
            list->push_back(std::move(picture));
            break;
        }
        case 1:
        {
            auto rule = std::make_unique<HYPERTEXT_BREAK>();
            rule->SetKind(HT_BREAK_RULE);
            rule->SetLinkTarget(LINKS[input.Byte() % std::size(LINKS)]);
            list->push_back(std::move(rule));
            break;
        }
        case 2:
        {
            auto anchor = std::make_unique<HYPERTEXT_ALIGNMENT>();
            anchor->m_Value = input.Byte() % 8;
            anchor->m_Text = "mark";
            list->push_back(std::move(anchor));
            break;
        }
        default: list->push_back(std::make_unique<HYPERTEXT_BREAK>()); break;
        }
    }
    return list;
}

void RunSteps(READER& input, HYPERTEXT_VIEW& view, std::unique_ptr<SURFACE>& surface, OWNER_ELEMENT* owner)
{
    for (int32_t step = 0; step < MAX_STEPS && !input.AtEnd(); ++step)
    {
        const int32_t width = view.m_PageWidth;
        const int32_t height = view.m_PageHeight;
        const uint8_t operation = input.Byte();
        g_Step = step;
        g_Operation = operation % 20;
        switch (operation % 20)
        {
        case 0:
        case 1: view.TypeCharacter(input.Byte()); break;
        case 2:
        {
            // Control keys: the format toggles, Enter and the blank most often.
            static const int32_t CODES[] = {2, 9, 21, 13, 32, 3, 22, 24, 'a', 'Z', 0, 255};
            const uint8_t pick = input.Byte();
            view.OnControlKey(pick < 240 ? CODES[pick % 12] : pick);
            break;
        }
        case 3:
        case 4:
        {
            const uint8_t flags = input.Byte();
            SetKeyHeldForTests(VK_SHIFT, (flags & 1) != 0);
            SetKeyHeldForTests(VK_CONTROL, (flags & 2) != 0);
            const int32_t key = 1 + (flags >> 2) % 11;
            view.OnKeyDown((flags & 0x80) ? key | 0x100 : key);
            SetKeyHeldForTests(VK_SHIFT, false);
            SetKeyHeldForTests(VK_CONTROL, false);
            break;
        }
        case 5:
        case 6:
        {
            // A click: a press long after the last, or a second one soon
            // after (a double click when it meets the caret).
            const uint8_t flags = input.Byte();
            const int32_t x = Coordinate(input.Byte(), width);
            const int32_t y = Coordinate(input.Byte(), height);
            uint32_t now = GetTickCount();
            if (now == 0)
                now = 1;
            view.m_PressTime = (flags & 1) ? now : 0;
            view.OnMouseDown(x, y);
            if (flags & 2)
                view.OnMouseUp(x, y);
            break;
        }
        case 7:
        {
            // A drag: moves only select while the owner holds the press.
            if (owner)
                g_InterfaceRoles.m_LeftPressed = (input.Byte() & 3) ? owner : nullptr;
            const int32_t moves = 1 + input.Byte() % 4;
            for (int32_t i = 0; i < moves; ++i)
            {
                const int32_t x = Coordinate(input.Byte(), width);
                const int32_t y = Coordinate(input.Byte(), height);
                view.OnMouseMove(x, y, 1);
                CheckView(view);
            }
            break;
        }
        case 8: view.OnMouseUp(Coordinate(input.Byte(), width), Coordinate(input.Byte(), height)); break;
        case 9:
        {
            const uint8_t pick = input.Byte();
            switch (pick % 6)
            {
            case 0: view.SetBold((pick & 8) != 0); break;
            case 1: view.SetItalic((pick & 8) != 0); break;
            case 2: view.SetUnderline((pick & 8) != 0); break;
            case 3: view.SetFontSize(SIZES[input.Byte() % std::size(SIZES)]); break;
            case 4: view.SetFontFace(FACES[input.Byte() % std::size(FACES)]); break;
            default:
            {
                const COLORREF colour = input.Byte() | (input.Byte() << 8) | (input.Byte() << 16);
                view.SetTextColour(colour);
                break;
            }
            }
            break;
        }
        case 10:
        {
            const uint8_t value = input.Byte();
            view.SetScrollPosition(value >= 250 ? Position(value, view.m_ScrollLines) : value);
            break;
        }
        case 11: view.EnsureCaretVisible(); break;
        case 12:
        {
            // A new page: the new surface is attached before the old one goes;
            // size 0 detaches the view for a while.
            const uint8_t w = input.Byte();
            const uint8_t h = input.Byte();
            if (w == 0)
            {
                view.SetRenderSurface(nullptr, false);
                surface.reset();
                break;
            }
            std::unique_ptr<SURFACE> fresh = MakeHypertextPage(1 + (w - 1) * 3, 1 + h * 2);
            if (!fresh)
                break;
            view.SetRenderSurface(fresh.get(), true);
            surface = std::move(fresh);
            break;
        }
        case 13:
        {
            std::unique_ptr<HYPERTEXT_ELEMENT_LIST> copy = view.CopySelectionElements();
            const int32_t x = Coordinate(input.Byte(), width);
            const int32_t y = Coordinate(input.Byte(), height);
            view.InsertElementsAtPoint(&copy, x, y);
            Check(copy == nullptr);
            break;
        }
        case 14: view.DeleteSelection(); break;
        case 15:
        {
            const int32_t position = Position(input.Byte(), view.GetLength());
            view.SelectAround(position, input.Byte() % 3);
            break;
        }
        case 16:
        {
            // Elements from elsewhere, then the restoring sequence.
            std::unique_ptr<HYPERTEXT_ELEMENT_LIST> list = MakeForeignElements(input);
            view.InsertElements(Position(input.Byte(), view.GetLength()), list.get());
            view.Refresh(true);
            break;
        }
        case 17:
        {
            const int32_t x = Coordinate(input.Byte(), width);
            const int32_t y = Coordinate(input.Byte(), height);
            const std::string text = input.Text(input.Byte() % 16);
            view.DropText(text.c_str(), x, y, (input.Byte() & 1) ? HT_FORMAT_PLAIN : HT_FORMAT_DETECT);
            break;
        }
        case 18:
        {
            view.m_ReadOnly = input.Byte() & 1;
            break;
        }
        default:
        {
            // A press on a point of the focused picture's frame (a handle
            // when it is drawn there), a drag by an offset and the release.
            const uint8_t pick = input.Byte();
            int32_t x = Coordinate(input.Byte(), width);
            int32_t y = Coordinate(input.Byte(), height);
            // The focused picture is looked up by address: the view may keep
            // a pointer to one that is gone, and never follows it.
            const auto focused = std::find_if(view.m_Elements.begin(), view.m_Elements.end(),
                                              [&](const auto& element) { return element.get() == view.m_FocusedPicture; });
            if (view.m_FocusedPicture && focused != view.m_Elements.end())
            {
                // Just inside an edge or at the middle, where the handles lie.
                const HYPERTEXT_PICTURE& picture = *view.m_FocusedPicture;
                const int64_t across[3] = {1, picture.m_Width / 2, int64_t(picture.m_Width) - 2};
                const int64_t down[3] = {1, picture.m_Height / 2, int64_t(picture.m_Height) - 2};
                x = Saturate(picture.m_X + across[pick % 3]);
                y = Saturate(picture.m_Y + down[pick / 3 % 3]);
            }
            view.GetResizeHandleAt(x, y);
            view.GetLinkAt(x, y);
            view.m_PressTime = 0;
            view.OnMouseDown(x, y);
            CheckView(view);
            const int32_t toX = Saturate(int64_t(x) + static_cast<int8_t>(input.Byte()) * 4);
            const int32_t toY = Saturate(int64_t(y) + static_cast<int8_t>(input.Byte()) * 4);
            view.OnMouseMove(toX, toY, 1);
            CheckView(view);
            view.OnMouseUp(toX, toY);
            break;
        }
        }
        CheckView(view);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StartHypertextDisplay())
        return 0;
    READER input(data, size);
    const uint8_t setup = input.Byte();
    g_Step = -1;
    g_Operation = -1;
    const std::string text = input.Text(std::min<size_t>(input.Word(), MAX_TEXT));

    static const int32_t PAGES[][2] = {{300, 200}, {800, 600}, {40, 30}, {1, 1}};
    {
        OWNER_ELEMENT owner;
        auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        font->m_FaceName = FACES[(setup >> 4) % 3];
        font->m_Size = 10;
        auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        view->SetInsertionFont(font.Get());
        view->AddLinkHandler(ReplacingHandler);
        g_View = view.Get();
        const int32_t* page = PAGES[(setup >> 2) & 3];
        std::unique_ptr<SURFACE> surface = MakeHypertextPage(page[0], page[1]);
        Check(surface != nullptr);
        view->SetRenderSurface(surface.get(), true);
        if (setup & 2)
        {
            view->m_Owner = &owner;
            g_InterfaceRoles.m_LeftPressed = &owner;
        }

        view->SetText(text.c_str(), (setup & 1) ? HT_FORMAT_DETECT : HT_FORMAT_PLAIN, true);
        CheckView(*view);
        RunSteps(input, *view, surface, (setup & 2) ? &owner : nullptr);

        // The page goes before the view stops pointing at it.
        view->SetRenderSurface(nullptr, false);
        view->m_Owner = nullptr;
        g_View = nullptr;
        view.Reset();
        surface.reset();
        ResetInterfaceRoles();
    }
    ReleaseKeysHeldForTests();
    return 0;
}

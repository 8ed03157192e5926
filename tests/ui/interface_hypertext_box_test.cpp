// The hypertext box control in a real interface read from a file, driven by
// mouse messages as the window would post them: presses with and without the
// focus, link callbacks, sharing a view, moving the control, read-only from
// the file and from code, the caret's timer, and HTML drawn on the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hypertext/hypertext_box.h"
#include "image/graphics_library.h"
#include "platform/ddraw/ddraw.h"
#include "render/texture.h"
#include "tests/support/back_buffer.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/memory_display.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/interface_hypertext_box.h"

namespace
{
constexpr int BOX_WIDTH = 200;
constexpr int BOX_HEIGHT = 60;
// The two boxes' top-left corners (their screen fills the window).
constexpr POINT FIXED_AT = {10, 10};
constexpr POINT FOCUSABLE_AT = {10, 100};

std::string HypertextBox(int id, POINT at, int focus, int readOnly)
{
    return "\t*HYPERTEXTBOX \"H" + std::to_string(id) + "\"\n\t\t*ID " + std::to_string(id) +
           "\n\t\t*ACTIVE 1\n\t\t*CANHAVEFOCUS " + std::to_string(focus) +
           "\n\t\t*COLOURKEYED 0\n\t\t*MANUALDRAW 0\n\t\t*READONLY " + std::to_string(readOnly) +
           "\n\t\t*SINGLELINE 0\n\t\t*JUSTIFYSTYLE 0\n\t\t*DIMENSIONS " + std::to_string(at.x) + " " +
           std::to_string(at.y) + " " + std::to_string(at.x + BOX_WIDTH) + " " + std::to_string(at.y + BOX_HEIGHT) +
           "\n";
}

// Box 40 cannot have the focus and is read-only; box 41 can and has the
// read-only word 2, which leaves it writable.
std::string HypertextInterfaceFile()
{
    const std::string boxes = HypertextBox(40, FIXED_AT, 0, 1) + HypertextBox(41, FOCUSABLE_AT, 1, 2);
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 1\n*DIMENSIONS 0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " +
           std::to_string(INTERFACE_TEST_HEIGHT) + "\n*NUM_SCREENS 3\n" + InterfaceScreen("START", 151, 1, boxes, 2) +
           InterfaceScreen("SECOND", 123, 0, "", 0) + GamePage();
}

// What the boxes' own link handlers saw.
std::vector<std::string> g_Handled;
bool RecordLink(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    g_Handled.push_back(std::to_string(phase) + " " + (target ? target : ""));
    return false;
}
// What the controls' link-press callbacks saw.
std::vector<std::string> g_Pressed;
void RecordPress(int32_t id, const char* target, int32_t word)
{
    g_Pressed.push_back(std::to_string(id) + " " + target + " " + std::to_string(word));
}

class HYPERTEXTBOX_CONTROL_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    HYPERTEXTBOX_CONTROL_TEST() : INTERFACE_2D_FIXTURE(4, 4) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        // The boxes' pages are surfaces of a display on a memory primary.
        ASSERT_TRUE(StartMemoryDisplay());
        ClearElementTimers();
        g_Handled.clear();
        g_Pressed.clear();
        ASSERT_TRUE(Start(HypertextInterfaceFile())) << (m_Boxes.empty() ? "" : m_Boxes.back());
        m_Fixed = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(40));
        m_Focusable = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(41));
        ASSERT_NE(m_Fixed, nullptr);
        ASSERT_NE(m_Focusable, nullptr);
        // A fixed-width face, so that points in the text can be reckoned.
        m_Font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
        m_Font->m_FaceName = "Courier New";
        m_Font->m_Size = 10;
        for (HYPERTEXTBOX_CONTROL* box : {m_Fixed, m_Focusable})
            box->GetBox()->SetInsertionFont(m_Font.Get());
        W = m_Fixed->PeekView()->MeasureText("a", *m_Font);
        H = m_Fixed->PeekView()->GetFontAscent(*m_Font) + m_Fixed->PeekView()->GetFontDescent(*m_Font);
        ASSERT_GT(W, 2);
        ASSERT_GT(H, 2);
    }
    void TearDown() override
    {
        m_Font.Reset();
        INTERFACE_2D_FIXTURE::TearDown();
        ClearElementTimers();
        StopMemoryDisplay();
    }

    // Plain text whose first word links to "target".
    void ShowLinkedText(HYPERTEXTBOX_CONTROL* box)
    {
        box->SetText("alpha beta gamma", HT_FORMAT_PLAIN);
        HYPERTEXT_VIEW* view = box->PeekView();
        ASSERT_NE(view, nullptr);
        ASSERT_FALSE(view->m_Elements.empty());
        auto* run = dynamic_cast<HYPERTEXT_TEXT_RUN*>(view->m_Elements.front().get());
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(run->m_Text, "alpha");
        run->m_LinkTarget = "target";
        box->GetBox()->AddLinkHandler(RecordLink);
    }
    // Inside character `column` of the first line, nearer its left edge (so
    // the nearest caret position is before it), in window pixels.
    POINT Character(HYPERTEXTBOX_CONTROL* box, int column) const
    {
        return {box->GetLeft() + 2 + column * W + W / 4, box->GetTop() + H / 2};
    }

    void Post(UINT message, POINT at)
    {
        m_Interface->GetMouseInfo().HandleWindowMessage(message, 0, MAKELPARAM(at.x, at.y));
    }
    void Frame() { m_Interface->ProcessMouseInput(0.02f); }
    // The pointer moves there in one frame; the press and release come in the next.
    void Click(POINT at)
    {
        Post(WM_MOUSEMOVE, at);
        Frame();
        Post(WM_LBUTTONDOWN, at);
        Post(WM_LBUTTONUP, at);
        Frame();
    }

    HYPERTEXTBOX_CONTROL* m_Fixed = nullptr;
    HYPERTEXTBOX_CONTROL* m_Focusable = nullptr;
    HYPERTEXT_REF<HYPERTEXT_FONT> m_Font;
    int32_t W = 0;
    int32_t H = 0;
};
} // namespace

TEST_F(HYPERTEXTBOX_CONTROL_TEST, WithoutTheFocusOnlyPressesOnLinksReachTheBox)
{
    ShowLinkedText(m_Fixed);
    HYPERTEXT_VIEW* view = m_Fixed->PeekView();
    ASSERT_NE(m_Fixed->GetBox()->GetLinkAt(Character(m_Fixed, 1).x - FIXED_AT.x, H / 2), nullptr);

    // On "gamma": the control reports the press, the box never sees it.
    Post(WM_MOUSEMOVE, Character(m_Fixed, 13));
    Frame();
    Post(WM_LBUTTONDOWN, Character(m_Fixed, 13));
    Frame();
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, m_Fixed);
    EXPECT_EQ(view->m_DragMode, HT_DRAG_NONE);
    EXPECT_EQ(view->GetCaret(), 0);
    EXPECT_EQ(g_InterfaceRoles.m_Focused, nullptr);
    Post(WM_LBUTTONUP, Character(m_Fixed, 13));
    Frame();
    EXPECT_FALSE(m_Fixed->HasSelection());
    EXPECT_TRUE(g_Handled.empty());

    // On the link: both halves of the click reach the box's handlers.
    Click(Character(m_Fixed, 1));
    EXPECT_EQ(g_Handled, (std::vector<std::string>{"0 target", "1 target"}));
    EXPECT_FALSE(m_Fixed->IsCaretShown());
    EXPECT_TRUE(m_Fixed->HasFlags(ELEMENT_DRAGSTART)); // a link lies under the pointer
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, ALinkPressCallbackKeepsThePressFromTheBox)
{
    ShowLinkedText(m_Focusable);
    m_Focusable->m_LinkPressCallback = RecordPress;
    m_Focusable->m_LinkPressData = 7;
    HYPERTEXT_VIEW* view = m_Focusable->PeekView();

    Post(WM_MOUSEMOVE, Character(m_Focusable, 2));
    Frame();
    Post(WM_LBUTTONDOWN, Character(m_Focusable, 2));
    Frame();
    EXPECT_EQ(g_Pressed, (std::vector<std::string>{"41 target 7"}));
    EXPECT_TRUE(g_Handled.empty());
    EXPECT_EQ(view->m_DragMode, HT_DRAG_NONE);
    // Dragging on does not start a selection either.
    Post(WM_MOUSEMOVE, Character(m_Focusable, 12));
    Frame();
    Post(WM_LBUTTONUP, Character(m_Focusable, 12));
    Frame();
    EXPECT_FALSE(m_Focusable->HasSelection());
    EXPECT_TRUE(g_Handled.empty());

    // Off the link the press is the box's as usual.
    Click(Character(m_Focusable, 8));
    EXPECT_EQ(g_Pressed.size(), 1u);
    EXPECT_EQ(view->GetCaret(), 8);
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, ADoubleClickOnAnUnfocusedBoxSelectsTheWord)
{
    // The first press gives the box the focus; the double click still counts.
    m_Focusable->SetText("alpha beta gamma", HT_FORMAT_PLAIN);
    const POINT beta = Character(m_Focusable, 7);
    Post(WM_MOUSEMOVE, beta);
    Frame();
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP})
        Post(message, beta);
    Frame();
    EXPECT_EQ(g_InterfaceRoles.m_Focused, m_Focusable);
    ASSERT_TRUE(m_Focusable->HasSelection());
    std::unique_ptr<char[]> selected = m_Focusable->GetSelectionText(HT_FORMAT_PLAIN);
    ASSERT_NE(selected, nullptr);
    EXPECT_STREQ(selected.get(), "beta");
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, ASharedViewMovesWithItsCaretAndScroll)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "line" + std::to_string(i) + "\n";
    m_Focusable->SetText(text.c_str(), HT_FORMAT_PLAIN);
    HYPERTEXT_VIEW* view = m_Focusable->PeekView();
    ASSERT_GT(m_Focusable->GetLineCount(), m_Focusable->GetVisibleLineCount());
    m_Focusable->SetScrollPosition(3);
    view->SetCaret(20); // in "line3"
    m_Focusable->ShowCaret(true);
    ASSERT_EQ(m_Focusable->GetScrollPosition(), 3);
    // What the first control's page shows now.
    SURFACE& first = m_Focusable->GetSurface();
    ASSERT_EQ(first.Lock(), 1);
    const std::vector<uint8_t> before(first.m_Pixels, first.m_Pixels + size_t(first.m_Pitch) * size_t(first.m_Height));
    first.Unlock();

    m_Fixed->ShareView(view);
    EXPECT_EQ(m_Focusable->PeekView(), nullptr);
    ASSERT_EQ(m_Fixed->PeekView(), view);
    EXPECT_EQ(view->m_Owner, m_Fixed);
    EXPECT_EQ(view->m_RenderSurface, &m_Fixed->GetSurface());
    EXPECT_EQ(m_Fixed->GetScrollPosition(), 3);
    EXPECT_EQ(view->GetCaret(), 20);
    EXPECT_TRUE(m_Fixed->IsCaretShown());
    // The second page shows exactly what the first showed, caret and all.
    SURFACE& second = m_Fixed->GetSurface();
    ASSERT_EQ(second.Lock(), 1);
    const std::vector<uint8_t> after(second.m_Pixels,
                                     second.m_Pixels + size_t(second.m_Pitch) * size_t(second.m_Height));
    second.Unlock();
    EXPECT_TRUE(before == after);

    // On screen the first draws nothing, the second its page (white paper).
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    m_Focusable->Draw(nullptr, 0, 0, 1);
    m_Fixed->Draw(nullptr, 0, 0, 1);
    g_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    ASSERT_EQ(pixels.size(), size_t(INTERFACE_TEST_WIDTH) * size_t(INTERFACE_TEST_HEIGHT));
    auto count = [&](POINT at, uint32_t colour)
    {
        int found = 0;
        for (int y = at.y; y < at.y + BOX_HEIGHT; ++y)
            for (int x = at.x; x < at.x + BOX_WIDTH; ++x)
                found += (pixels[size_t(y) * INTERFACE_TEST_WIDTH + size_t(x)] & 0xFFFFFF) == colour;
        return found;
    };
    EXPECT_EQ(count(FOCUSABLE_AT, 0), BOX_WIDTH * BOX_HEIGHT);
    EXPECT_GT(count(FIXED_AT, 0xFFFFFF), BOX_WIDTH * BOX_HEIGHT / 2);
    EXPECT_GT(count(FIXED_AT, 0), 0); // the text
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, TheSameSizeElsewhereKeepsSurfaceAndTexture)
{
    IDirectDrawSurface7* surface = m_Fixed->GetSurface().m_Surface;
    TEXTURE* texture = m_Fixed->GetTexture();
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), D3DFMT_X8R8G8B8);
    const RECT moved = {50, 150, 50 + BOX_WIDTH, 150 + BOX_HEIGHT};
    m_Fixed->SetRect(moved);
    EXPECT_EQ(m_Fixed->GetSurface().m_Surface, surface);
    EXPECT_EQ(m_Fixed->GetTexture(), texture);
    EXPECT_EQ(m_Fixed->GetLeft(), 50);
    EXPECT_EQ(m_Fixed->GetTop(), 150);

    // Another size makes both anew, and the page follows.
    m_Fixed->SetRect({50, 150, 150, 190});
    ASSERT_NE(m_Fixed->GetTexture(), nullptr);
    EXPECT_EQ(m_Fixed->GetTexture()->GetWidth(), 100u);
    EXPECT_EQ(m_Fixed->GetTexture()->GetHeight(), 40u);
    EXPECT_EQ(m_Fixed->PeekView()->GetWidth(), 100);
    // The alpha format remakes the texture at the same size.
    m_Fixed->SetAlphaTexture(true);
    ASSERT_NE(m_Fixed->GetTexture(), nullptr);
    EXPECT_EQ(m_Fixed->GetTexture()->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(m_Fixed->GetTexture()->GetWidth(), 100u);
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, OnlyTheReadOnlyWordOneProtectsTheDocument)
{
    // From the file: 1 for box 40, 2 for box 41.
    EXPECT_EQ(m_Fixed->IsReadOnly(), 1);
    EXPECT_TRUE(m_Fixed->PeekView()->IsReadOnly());
    EXPECT_EQ(m_Focusable->IsReadOnly(), 0);

    // Typing reaches only the writable one.
    for (HYPERTEXTBOX_CONTROL* box : {m_Fixed, m_Focusable})
    {
        box->SetText("abc", HT_FORMAT_PLAIN);
        SetFocusElement(box);
        m_Interface->HandleKey('x');
    }
    std::unique_ptr<char[]> fixed = m_Fixed->GetDocumentText(HT_FORMAT_PLAIN);
    std::unique_ptr<char[]> focusable = m_Focusable->GetDocumentText(HT_FORMAT_PLAIN);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(focusable, nullptr);
    EXPECT_EQ(std::string(fixed.get()).find('x'), std::string::npos);
    EXPECT_NE(std::string(focusable.get()).find('x'), std::string::npos);

    // From code, too: 2 leaves the view writable, 1 protects it.
    m_Fixed->SetReadOnly(2);
    EXPECT_FALSE(m_Fixed->PeekView()->IsReadOnly());
    m_Focusable->SetReadOnly(1);
    EXPECT_TRUE(m_Focusable->PeekView()->IsReadOnly());
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, TheCaretBlinksOnlyWhileFocused)
{
    m_Focusable->SetText("abc", HT_FORMAT_PLAIN);
    SetFocusElement(m_Focusable);
    EXPECT_TRUE(m_Focusable->IsCaretShown());
    EXPECT_EQ(GetElementTimerCount(), 1u);
    m_Focusable->OnTimer();
    EXPECT_FALSE(m_Focusable->IsCaretShown());
    RunElementTimers(HYPERTEXTBOX_CARET_PERIOD);
    EXPECT_TRUE(m_Focusable->IsCaretShown());

    SetFocusElement(nullptr);
    EXPECT_FALSE(m_Focusable->IsCaretShown());
    EXPECT_EQ(GetElementTimerCount(), 0u);
    m_Focusable->OnTimer();
    EXPECT_FALSE(m_Focusable->IsCaretShown());
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, DocumentTextCopiesAndTheTextColour)
{
    m_Focusable->SetText("one two", HT_FORMAT_PLAIN);
    std::unique_ptr<char[]> plain = m_Focusable->GetDocumentText(HT_FORMAT_PLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain.get()).rfind("one two", 0), 0u);
    EXPECT_EQ(m_Focusable->GetDocumentText(HT_FORMAT_HTML), nullptr);
    EXPECT_EQ(m_Focusable->GetDocumentText(99), nullptr);

    // A copy has its own document and no page until it is placed.
    HYPERTEXTBOX_CONTROL copy(*m_Focusable);
    ASSERT_NE(copy.PeekView(), nullptr);
    EXPECT_NE(copy.PeekView(), m_Focusable->PeekView());
    EXPECT_EQ(copy.PeekView()->m_Owner, &copy);
    EXPECT_EQ(copy.PeekView()->m_RenderSurface, nullptr);
    EXPECT_EQ(copy.GetTexture(), nullptr);
    copy.SetText("changed", HT_FORMAT_PLAIN);
    plain = m_Focusable->GetDocumentText(HT_FORMAT_PLAIN);
    EXPECT_EQ(std::string(plain.get()).rfind("one two", 0), 0u);
    copy.SetRect({0, 0, 40, 20});
    EXPECT_EQ(copy.PeekView()->m_RenderSurface, &copy.GetSurface());

    // Brightness and hue of the insertion format, each kept by the other:
    // (200, 100, 0) at full brightness is (255, 155, 55).
    m_Focusable->SetTextColour(RGB(200, 100, 0));
    m_Focusable->SetTextBrightness(0.5f);
    EXPECT_EQ(m_Focusable->GetTextColour().value, RGB(127, 77, 27));
    m_Focusable->SetTextHue(RGB(0, 0, 255));
    const COLORREF blue = m_Focusable->GetTextColour().value;
    EXPECT_EQ(blue & 0xFFFF, 0u);
    EXPECT_NEAR(double(blue >> 16), 127.0, 1.0);
    // A factor past 1 is full brightness, not channels wrapped round.
    const COLORREF full = m_Focusable->GetTextHue();
    m_Focusable->SetTextBrightness(7.0f);
    EXPECT_EQ(m_Focusable->GetTextColour().value, full);
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, AViewTheControlGivesUpForgetsTheControl)
{
    // A view held elsewhere outlives the control that stopped showing it: it
    // may neither draw into the control's page nor invalidate the control.
    for (const bool share : {false, true})
    {
        auto control = std::make_unique<HYPERTEXTBOX_CONTROL>();
        control->SetRect({0, 0, 40, 20});
        control->GetBox()->SetInsertionFont(m_Font.Get());
        auto old = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(control->GetView());
        ASSERT_EQ(old->m_Owner, control.get());
        ASSERT_EQ(old->m_RenderSurface, &control->GetSurface());
        auto next = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
        if (share)
            control->ShareView(next.Get());
        else
            control->SetView(next.Get());
        EXPECT_EQ(old->m_Owner, nullptr) << share;
        EXPECT_EQ(old->m_RenderSurface, nullptr) << share;
        control.reset();
        old->SetText("still here", HT_FORMAT_PLAIN, true);
        EXPECT_GT(old->GetLength(), 0);
        EXPECT_EQ(next->m_Owner, nullptr);
        EXPECT_EQ(next->m_RenderSurface, nullptr);
    }
}

namespace
{
std::unique_ptr<HYPERTEXTBOX_CONTROL> g_Doomed;
bool DestroyingHandler(const char*, INTERFACE_ELEMENT*, int32_t)
{
    // A link that closes the window it sits in.
    g_Doomed.reset();
    return false;
}
} // namespace

TEST_F(HYPERTEXTBOX_CONTROL_TEST, AHandlerMayDestroyTheControlItsLinkIsIn)
{
    g_Doomed = std::make_unique<HYPERTEXTBOX_CONTROL>();
    g_Doomed->SetRect({0, 0, BOX_WIDTH, BOX_HEIGHT});
    g_Doomed->GetBox()->SetInsertionFont(m_Font.Get());
    g_Doomed->SetText("alpha beta", HT_FORMAT_PLAIN);
    // The view outlives the control here, as a shared one would.
    auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(g_Doomed->GetView());
    auto* run = dynamic_cast<HYPERTEXT_TEXT_RUN*>(view->m_Elements.front().get());
    ASSERT_NE(run, nullptr);
    run->m_LinkTarget = "close";
    ASSERT_TRUE(g_Doomed->GetBox()->AddLinkHandler(DestroyingHandler));
    MOUSE_TRANSITIONS transitions{};
    HYPERTEXTBOX_CONTROL* control = g_Doomed.get();
    EXPECT_EQ(control->OnLeftButtonDown(2 + W / 2, H / 2, transitions), 1);
    EXPECT_EQ(g_Doomed, nullptr);
    EXPECT_EQ(view->m_Owner, nullptr);
    EXPECT_EQ(view->m_RenderSurface, nullptr);
    // The press went on in the view alone: the caret at the point.
    EXPECT_EQ(view->GetCaret(), 0);
    EXPECT_EQ(g_InterfaceRoles.m_LeftPressed, nullptr);
}

TEST_F(HYPERTEXTBOX_CONTROL_TEST, SharingACloneLeavesTheOriginalWhereItIs)
{
    m_Focusable->SetText("original", HT_FORMAT_PLAIN);
    HYPERTEXT_VIEW* original = m_Focusable->PeekView();
    // A shared copy names the same owner, but that control does not show it.
    HYPERTEXT_REF<HYPERTEXT_VIEW> clone = m_Focusable->GetBox()->CloneView();
    ASSERT_EQ(clone->m_Owner, m_Focusable);
    m_Fixed->ShareView(clone.Get());
    EXPECT_EQ(m_Focusable->PeekView(), original);
    EXPECT_EQ(m_Fixed->PeekView(), clone.Get());
    EXPECT_EQ(clone->m_Owner, m_Fixed);
    EXPECT_EQ(original->m_Owner, m_Focusable);
}

namespace
{
// The back buffer's pixels inside a rectangle, as 0x00RRGGBB rows.
struct DRAWN_AREA
{
    int m_Width = 0;
    int m_Height = 0;
    std::vector<uint32_t> m_Pixels;

    uint32_t At(int x, int y) const { return m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)]; }
    // How dark a row is on white paper: the sum of what each pixel lacks of white.
    int64_t Ink(int top, int bottom) const
    {
        int64_t ink = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < m_Width; ++x)
            {
                const uint32_t pixel = At(x, y);
                ink += 765 - int64_t(pixel & 0xFF) - int64_t((pixel >> 8) & 0xFF) - int64_t(pixel >> 16);
            }
        return ink;
    }
};

DRAWN_AREA ReadArea(const RECT& rect)
{
    DRAWN_AREA area;
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    if (pixels.size() != size_t(INTERFACE_TEST_WIDTH) * size_t(INTERFACE_TEST_HEIGHT))
        return area;
    area.m_Width = rect.right - rect.left;
    area.m_Height = rect.bottom - rect.top;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            area.m_Pixels.push_back(pixels[size_t(y) * INTERFACE_TEST_WIDTH + size_t(x)] & 0xFFFFFF);
    return area;
}
} // namespace

TEST_F(HYPERTEXTBOX_CONTROL_TEST, HtmlReachesTheScreenWithBoldTextAndAColouredCell)
{
    // A control of its own, placed away from the window's corner, showing a
    // bold word over the same word plain and a table with a bordered,
    // coloured cell.
    constexpr RECT AT = {12, 20, 300, 150};
    HYPERTEXTBOX_CONTROL control;
    control.AddFlags(ELEMENT_VISIBLE);
    control.SetRect(AT);
    control.SetText("<html><body><p><b>Heavy Heavy</b></p><p>Heavy Heavy</p>"
                    "<table border=2 cellpadding=6 bordercolor=#0000ff><tr>"
                    "<td bgcolor=#00c000>green</td><td>white</td></tr></table></body></html>",
                    HT_FORMAT_HTML);
    ASSERT_NE(control.GetTexture(), nullptr);

    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    control.Draw(nullptr, 0, 0, 1);
    g_Renderer->EndScene();

    // Outside the control the clear colour stays.
    const DRAWN_AREA window = ReadArea({0, 0, INTERFACE_TEST_WIDTH, INTERFACE_TEST_HEIGHT});
    ASSERT_FALSE(window.m_Pixels.empty());
    int outside = 0;
    for (int y = 0; y < INTERFACE_TEST_HEIGHT; ++y)
        for (int x = 0; x < INTERFACE_TEST_WIDTH; ++x)
            if (x < AT.left || x >= AT.right || y < AT.top || y >= AT.bottom)
                outside += window.At(x, y) != 0;
    EXPECT_EQ(outside, 0);

    const DRAWN_AREA box = ReadArea(AT);
    ASSERT_EQ(box.m_Height, AT.bottom - AT.top);
    // The table's top edge: the first row with a long run of the border's blue.
    int tableTop = -1;
    for (int y = 0; y < box.m_Height && tableTop < 0; ++y)
    {
        int run = 0;
        for (int x = 0; x < box.m_Width && run < 100; ++x)
            run = box.At(x, y) == 0x0000FF ? run + 1 : 0;
        if (run >= 100)
            tableTop = y;
    }
    ASSERT_GT(tableTop, 0);
    // Bands of rows with ink above it: the bold line, then the plain one.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < tableTop; ++y)
    {
        const bool inked = box.Ink(y, y + 1) > 0;
        if (inked && (bands.empty() || bands.back().second != y))
            bands.emplace_back(y, y + 1);
        else if (inked)
            bands.back().second = y + 1;
    }
    ASSERT_EQ(bands.size(), 2u) << "two lines of text over the table";
    EXPECT_LT(bands[0].first, bands[1].first);
    const int64_t bold = box.Ink(bands[0].first, bands[0].second);
    const int64_t plain = box.Ink(bands[1].first, bands[1].second);
    EXPECT_GT(plain, 0);
    EXPECT_GT(bold * 10, plain * 12) << "the bold words carry more ink";

    // The cell's colour and the border's, the coloured cell left of the plain one.
    int green = 0, blue = 0, greenRight = -1, blueLeft = box.m_Width, blueRight = -1;
    for (int y = 0; y < box.m_Height; ++y)
        for (int x = 0; x < box.m_Width; ++x)
        {
            const uint32_t pixel = box.At(x, y);
            if (pixel == 0x00C000)
            {
                ++green;
                greenRight = std::max(greenRight, x);
            }
            else if (pixel == 0x0000FF)
            {
                ++blue;
                blueLeft = std::min(blueLeft, x);
                blueRight = std::max(blueRight, x);
            }
        }
    EXPECT_GT(green, 150);
    EXPECT_GT(blue, 60);
    // Two cells of equal share: the green one is the left half of the table.
    EXPECT_LT(blueLeft, greenRight);
    EXPECT_LE(greenRight, (blueLeft + blueRight) / 2 + 2) << "the plain cell lies right of the coloured one";
}

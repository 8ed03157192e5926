#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hypertext_fixture.h"
#include "platform/time/time.h"
#include "tests/support/test_timer.h"
#include "ui/interface_element.h"

namespace
{

// What the link handlers saw, in order: name, phase and target.
std::vector<std::string> g_Calls;
bool g_SecondHandles = false;

bool FirstHandler(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    g_Calls.push_back("first " + std::to_string(phase) + " " + target);
    return false;
}

bool SecondHandler(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    g_Calls.push_back("second " + std::to_string(phase) + " " + target);
    return g_SecondHandles;
}

bool ThirdHandler(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    g_Calls.push_back("third " + std::to_string(phase) + " " + target);
    return false;
}

// An interface element that draws nothing: the view's owner.
class OWNER_ELEMENT : public INTERFACE_ELEMENT
{
public:
    int Draw(void*, int, int, int) override { return 1; }
};

class HYPERTEXT_MOUSE_TEST : public HYPERTEXT_TEST
{
protected:
    void SetUp() override
    {
        HYPERTEXT_TEST::SetUp();
        g_Calls.clear();
        g_SecondHandles = false;
        ResetInterfaceRoles();
    }
    void TearDown() override
    {
        ResetInterfaceRoles();
        m_View->m_Owner = nullptr;
        HYPERTEXT_TEST::TearDown();
    }

    // The left and middle of the character cell of a position on the first
    // line (a fixed-width face: every element one cell per position).
    int32_t Left(int32_t position) const { return m_View->m_LeftMargin + position * W + 1; }
    int32_t Middle(int32_t position) const { return m_View->m_LeftMargin + position * W + W / 2; }
    int32_t Row() const { return H / 2; }

    // The element of the own list that holds the position.
    HYPERTEXT_ELEMENT* ElementAt(int32_t position) { return m_View->FindElementAt(position); }

    void Link(int32_t position, const char* target)
    {
        auto* run = dynamic_cast<HYPERTEXT_TEXT_RUN*>(ElementAt(position));
        ASSERT_NE(run, nullptr);
        run->m_LinkTarget = target;
    }

    // The box's press as the interface holds it: moves drag only then.
    void HoldOwner()
    {
        m_View->m_Owner = &m_Owner;
        g_InterfaceRoles.m_LeftPressed = &m_Owner;
    }

    // A press long after the last one, or within the double-click time.
    void PressLate(int32_t x, int32_t y)
    {
        m_View->m_PressTime = GetTickCount() - GetDoubleClickTime() - 100;
        m_View->OnMouseDown(x, y);
    }
    void PressSoon(int32_t x, int32_t y)
    {
        m_View->m_PressTime = GetTickCount();
        m_View->OnMouseDown(x, y);
    }

    // A picture without pixels, put at an index of the list and laid out.
    HYPERTEXT_PICTURE* InsertPicture(size_t index, int32_t width, int32_t height)
    {
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        picture->m_Width = width;
        picture->m_Height = height;
        HYPERTEXT_PICTURE* raw = picture.get();
        m_View->m_Elements.insert(m_View->m_Elements.begin() + static_cast<ptrdiff_t>(index), std::move(picture));
        m_View->Refresh(true);
        return raw;
    }

    // A 40 x 30 picture before "ab", focused by a press on it, then pressed
    // again (x, y) from its top-left corner with the box's press held.
    HYPERTEXT_PICTURE* PressOnFocusedPicture(int32_t x, int32_t y)
    {
        Show("ab");
        HYPERTEXT_PICTURE* picture = InsertPicture(0, 40, 30);
        HoldOwner();
        const int32_t ox = m_View->m_LeftMargin;
        m_View->OnMouseDown(ox + 20, 15);
        m_View->OnMouseDown(ox + x, y);
        return picture;
    }

    void ExpectSelection(int32_t anchor, int32_t end)
    {
        EXPECT_TRUE(m_View->HasSelection());
        EXPECT_EQ(m_View->m_SelectionAnchor, anchor);
        EXPECT_EQ(m_View->m_SelectionEnd, end);
    }

    OWNER_ELEMENT m_Owner;
    // The clock stands still through a test: a press "soon" after another is
    // within the double-click time however long the machine takes between.
    TEST_TIMER m_Timer{100000};
};

TEST_F(HYPERTEXT_MOUSE_TEST, LinkHandlersRunOnceEachInOrderAndTheFirstThatHandlesStops)
{
    Show("go there now");
    Link(3, "#there");
    ASSERT_TRUE(m_View->AddLinkHandler(FirstHandler));
    ASSERT_TRUE(m_View->AddLinkHandler(FirstHandler));
    ASSERT_TRUE(m_View->AddLinkHandler(SecondHandler));
    ASSERT_TRUE(m_View->AddLinkHandler(ThirdHandler));
    HoldOwner();

    m_View->OnMouseDown(Middle(4), Row());
    m_View->OnMouseUp(Middle(4), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first 0 #there", "second 0 #there", "third 0 #there",
                                                 "first 1 #there", "second 1 #there", "third 1 #there"}));

    // A handler that takes the release leaves the drag state alone.
    g_Calls.clear();
    g_SecondHandles = true;
    m_View->OnMouseDown(Middle(4), Row());
    EXPECT_EQ(m_View->m_PressedLink, "#there");
    m_View->m_DragOriginX = 7;
    m_View->m_DragOriginY = 8;
    m_View->m_ResizeHandle = 3;
    m_View->OnMouseUp(Middle(4), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first 0 #there", "second 0 #there", "first 1 #there",
                                                 "second 1 #there"}));
    EXPECT_EQ(m_View->m_DragOriginX, 7);
    EXPECT_EQ(m_View->m_DragOriginY, 8);
    EXPECT_EQ(m_View->m_ResizeHandle, 3);

    m_View->ResetLinkState();
    EXPECT_EQ(m_View->m_PressedLink, "");
    EXPECT_EQ(m_View->m_DragMode, HT_DRAG_NONE);
    EXPECT_EQ(m_View->m_DragOriginX, -1);
}

TEST_F(HYPERTEXT_MOUSE_TEST, ReleaseCallsTheHandlersOnlyOverThePressedLink)
{
    Show("one two six");
    Link(0, "first");
    Link(4, "second");
    ASSERT_TRUE(m_View->AddLinkHandler(FirstHandler));
    HoldOwner();

    m_View->OnMouseDown(Middle(1), Row());
    m_View->OnMouseUp(Middle(5), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first 0 first"}));

    // Away over another link and plain text, then back before the release.
    g_Calls.clear();
    m_View->OnMouseDown(Middle(1), Row());
    m_View->OnMouseMove(Left(5), Row(), 1);
    m_View->OnMouseMove(Left(9), Row(), 1);
    m_View->OnMouseMove(Left(1), Row(), 1);
    m_View->OnMouseUp(Middle(2), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first 0 first", "first 1 first"}));

    // Releasing on plain text calls nothing.
    g_Calls.clear();
    m_View->OnMouseDown(Middle(1), Row());
    m_View->OnMouseUp(Middle(9), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"first 0 first"}));
}

HYPERTEXT_VIEW* g_ReplacedView = nullptr;

bool ReplacingHandler(const char* target, INTERFACE_ELEMENT*, int32_t phase)
{
    g_Calls.push_back(std::string("replace ") + std::to_string(phase) + " " + target);
    // A conversation answers a click by showing new text in the same box.
    g_ReplacedView->SetText("all new words here", HT_FORMAT_PLAIN, true);
    return false;
}

TEST_F(HYPERTEXT_MOUSE_TEST, AHandlerMayReplaceTheDocumentUnderThePress)
{
    Show("pick this one");
    Link(5, "choice");
    ASSERT_TRUE(m_View->AddLinkHandler(ReplacingHandler));
    g_ReplacedView = m_View.Get();

    m_View->OnMouseDown(Left(6), Row());
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"replace 0 choice"}));
    // The press went on in the new document: the caret at the point.
    EXPECT_EQ(m_View->GetCaret(), 6);
    m_View->OnMouseUp(Left(6), Row());
    EXPECT_EQ(g_Calls.size(), 1u);
}

TEST_F(HYPERTEXT_MOUSE_TEST, PressesAtTheCaretPlaceSelectTheWordThenTheParagraph)
{
    Show("one two\nthree");
    PressLate(Left(1), Row());
    EXPECT_EQ(m_View->GetCaret(), 1);
    EXPECT_FALSE(m_View->HasSelection());

    // After the double-click time the press only places the caret again.
    PressLate(Left(1), Row());
    EXPECT_EQ(m_View->GetCaret(), 1);
    EXPECT_FALSE(m_View->HasSelection());

    PressSoon(Left(1), Row());
    ExpectSelection(0, 3);
    EXPECT_EQ(m_View->GetCaret(), 1);

    PressSoon(Left(1), Row());
    ExpectSelection(0, 7);
    EXPECT_FALSE(m_View->m_ClickPending);

    // Forgotten press time: no double click however soon.
    m_View->ClearSelection();
    m_View->ResetLinkState();
    m_View->OnMouseDown(Left(1), Row());
    EXPECT_FALSE(m_View->HasSelection());
}

TEST_F(HYPERTEXT_MOUSE_TEST, SelectsTheWordOrParagraphAroundAPosition)
{
    // one(0-2) blank(3) two(4-6) para(7) three(8-12) para(13)
    Show("one two\nthree");
    const struct
    {
        int32_t position;
        int32_t mode;
        int32_t anchor;
        int32_t end;
    } CASES[] = {
        {1, 0, 0, 3},  {0, 0, 0, 3},   {3, 0, 0, 3}, // a blank after a word takes the word
        {5, 0, 4, 7},  {7, 0, 4, 7},   {10, 0, 8, 13},
        {5, 1, 0, 7},  {3, 1, 0, 7},   {10, 1, 8, 13}, // without the closing break
    };
    for (const auto& c : CASES)
    {
        m_View->m_HasSelection = 0;
        m_View->m_Caret = 2;
        m_View->SelectAround(c.position, c.mode);
        SCOPED_TRACE(std::to_string(c.position) + " mode " + std::to_string(c.mode));
        ExpectSelection(c.anchor, c.end);
        EXPECT_EQ(m_View->GetCaret(), 2);
    }

    for (int32_t outside : {-1, 14, 1000})
    {
        m_View->m_HasSelection = 0;
        m_View->SelectAround(outside, 0);
        EXPECT_FALSE(m_View->HasSelection()) << outside;
    }
}

TEST_F(HYPERTEXT_MOUSE_TEST, PressingALinkInsideTheSelectionKeepsItUntilTheRelease)
{
    Show("one two three");
    Link(4, "middle");
    m_View->m_SelectionAnchor = 0;
    m_View->m_SelectionEnd = 13;
    m_View->m_HasSelection = 1;

    m_View->OnMouseDown(Middle(5), Row());
    EXPECT_TRUE(m_View->HasSelection());
    EXPECT_TRUE(m_View->m_ClickPending);
    EXPECT_EQ(m_View->GetCaret(), 0);

    m_View->OnMouseUp(Left(5), Row());
    EXPECT_FALSE(m_View->HasSelection());
    EXPECT_FALSE(m_View->m_ClickPending);
    EXPECT_EQ(m_View->GetCaret(), 5);
    EXPECT_TRUE(m_View->IsCaretShown());

    // A press beside the text drops a selection and does nothing else.
    m_View->m_HasSelection = 1;
    m_View->OnMouseDown(PAGE_WIDTH - 5, Row());
    EXPECT_FALSE(m_View->HasSelection());
    EXPECT_EQ(m_View->GetCaret(), 5);
}

TEST_F(HYPERTEXT_MOUSE_TEST, DragSelectsWholeWordsUntilItComesBackToItsFirstWord)
{
    // one(0-2) blank(3) two(4-6) blank(7) three(8-12)
    Show("one two three");
    PressLate(Left(1), Row());

    // Without the box's own press nothing is dragged.
    m_View->OnMouseMove(Left(9), Row(), 1);
    EXPECT_FALSE(m_View->HasSelection());
    m_View->m_Owner = &m_Owner;
    m_View->OnMouseMove(Left(9), Row(), 1);
    EXPECT_FALSE(m_View->HasSelection());

    g_InterfaceRoles.m_LeftPressed = &m_Owner;
    m_View->OnMouseMove(Left(9), Row(), 1); // switches the selection on
    ExpectSelection(1, 1);
    m_View->OnMouseMove(Left(9), Row(), 1);
    m_View->OnMouseMove(Left(10), Row(), 1);
    ExpectSelection(0, 13);
    EXPECT_EQ(m_View->GetCaret(), 10);

    // Back into the first word: characters from the press on, for good.
    m_View->OnMouseMove(Left(2), Row(), 1);
    ExpectSelection(1, 2);
    m_View->OnMouseMove(Left(10), Row(), 1);
    ExpectSelection(1, 10);
    EXPECT_EQ(m_View->GetCaret(), 10);
}

TEST_F(HYPERTEXT_MOUSE_TEST, DragSelectionScrollsOneLineBeyondThePage)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line\n";
    Show(text.c_str());
    HoldOwner();
    ASSERT_GT(m_View->m_ScrollLines, m_View->GetVisibleLineCount() + 10);
    m_View->SetScrollPosition(5);
    PressLate(Left(1), Row());

    m_View->DragSelection(-40, -3);
    EXPECT_EQ(m_View->GetScrollPosition(), 4);
    m_View->DragSelection(5000, PAGE_HEIGHT + 3);
    EXPECT_EQ(m_View->GetScrollPosition(), 5);
    EXPECT_TRUE(m_View->HasSelection());

    m_View->SetScrollPosition(0);
    m_View->DragSelection(10, -3);
    EXPECT_EQ(m_View->GetScrollPosition(), 0);
}

TEST_F(HYPERTEXT_MOUSE_TEST, GetLinkAtAnswersOnlyNonEmptyLinksUnderThePoint)
{
    Show("see here");
    Link(4, "#here");
    EXPECT_STREQ(m_View->GetLinkAt(Middle(5), Row()), "#here");
    EXPECT_EQ(m_View->GetLinkAt(Middle(1), Row()), nullptr);
    EXPECT_EQ(m_View->GetLinkAt(Middle(1), PAGE_HEIGHT - 2), nullptr);

    // Off every element the document's own link answers.
    m_View->m_DocumentLink.m_Text = "whole";
    EXPECT_STREQ(m_View->GetLinkAt(Middle(1), PAGE_HEIGHT - 2), "whole");
    EXPECT_STREQ(m_View->GetLinkAt(Middle(5), Row()), "#here");
}

TEST_F(HYPERTEXT_MOUSE_TEST, PressingAPictureFocusesItUnlessReadOnlyOrSelected)
{
    Show("ab cd");
    HYPERTEXT_PICTURE* picture = InsertPicture(0, 40, 30);
    const int32_t left = m_View->m_LeftMargin;

    m_View->m_ReadOnly = 1;
    m_View->OnMouseDown(left + 20, 15);
    EXPECT_EQ(m_View->GetPickedPicture(), nullptr);

    m_View->m_ReadOnly = 0;
    m_View->m_HasSelection = 1;
    m_View->m_SelectionAnchor = 0;
    m_View->m_SelectionEnd = 3;
    m_View->OnMouseDown(left + 20, 15);
    EXPECT_EQ(m_View->GetPickedPicture(), nullptr);

    m_View->m_HasSelection = 0;
    m_View->OnMouseDown(left + 20, 15);
    EXPECT_EQ(m_View->GetPickedPicture(), picture);
    EXPECT_EQ(m_View->GetDragMode(), HT_DRAG_PICTURE_FOCUSED);
    EXPECT_FALSE(m_View->HasSelection());
    // The drawing put the origin at the picture's corner.
    EXPECT_EQ(m_View->m_DragOriginX, left);
    EXPECT_EQ(m_View->m_DragOriginY, 0);

    m_View->ClearSelection();
    EXPECT_EQ(m_View->GetPickedPicture(), nullptr);
}

TEST_F(HYPERTEXT_MOUSE_TEST, FindsTheResizeHandlesOfTheFocusedPicture)
{
    Show("ab");
    InsertPicture(0, 40, 30);
    const int32_t ox = m_View->m_LeftMargin;
    EXPECT_EQ(m_View->GetResizeHandleAt(ox + 1, 1), 0); // nothing focused yet
    m_View->OnMouseDown(ox + 20, 15);
    ASSERT_NE(m_View->GetPickedPicture(), nullptr);

    const struct
    {
        int32_t x;
        int32_t y;
        int32_t handle;
    } CASES[] = {
        {ox, 0, 1},           {ox + 6, 6, 1},       {ox + 20, 0, 2},  {ox + 39, 0, 3},
        {ox + 39, 15, 4},     {ox + 39, 29, 5},     {ox + 20, 29, 6}, {ox, 29, 7},
        {ox + 3, 15, 8},      {ox + 20, 15, 0},     {ox + 12, 2, 0},  {ox + 40 + W / 2, 15, 0},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(m_View->GetResizeHandleAt(c.x, c.y), c.handle) << c.x << "," << c.y;
}

TEST_F(HYPERTEXT_MOUSE_TEST, FindsTheResizeHandlesOfAPictureInATableCell)
{
    Show("ab");
    auto picture = std::make_unique<HYPERTEXT_PICTURE>();
    picture->m_Width = 40;
    picture->m_Height = 30;
    HYPERTEXT_PICTURE* raw = picture.get();
    auto paragraph = std::make_unique<HYPERTEXT_BREAK>();
    paragraph->SetKind(HT_BREAK_PARAGRAPH);
    HYPERTEXT_ELEMENT_LIST contents;
    contents.push_back(std::move(picture));
    contents.push_back(std::move(paragraph));
    auto cell = std::make_unique<HYPERTEXT_CELL>();
    cell->m_RootView = m_View.Get();
    cell->AppendElements(contents);
    auto table = std::make_unique<HYPERTEXT_TABLE>();
    table->m_View = m_View.Get();
    table->m_ParentDocument = m_View.Get();
    table->m_CellSpacing = 4;
    table->AddRow(std::make_unique<HYPERTEXT_TABLE_ROW>());
    table->GetLastRow()->AddCell(std::move(cell));
    m_View->m_Elements.insert(m_View->m_Elements.end() - 1, std::move(table));
    m_View->Refresh(true);

    const int32_t x = raw->m_X;
    const int32_t y = raw->m_Y;
    ASSERT_GT(y, 0);
    m_View->OnMouseDown(x + 20, y + 15);
    ASSERT_EQ(m_View->GetPickedPicture(), raw);
    EXPECT_EQ(m_View->GetResizeHandleAt(x + 1, y + 1), 1);
    EXPECT_EQ(m_View->GetResizeHandleAt(x + 38, y + 28), 5);
    EXPECT_EQ(m_View->GetResizeHandleAt(x + 20, y + 15), 0);
}

TEST_F(HYPERTEXT_MOUSE_TEST, ResizingPastTheOppositeCornerStopsAtSixPixels)
{
    HYPERTEXT_PICTURE* picture = PressOnFocusedPicture(3, 3);
    const int32_t ox = m_View->m_LeftMargin;
    ASSERT_EQ(m_View->GetResizeHandle(), 1);
    EXPECT_EQ(m_View->GetDragMode(), HT_DRAG_RESIZING);
    EXPECT_EQ(m_View->m_PressWidth, 40);
    EXPECT_EQ(m_View->m_PressHeight, 30);

    m_View->OnMouseMove(200, 150, 1);
    EXPECT_EQ(picture->m_Width, 6);
    EXPECT_EQ(picture->m_Height, 6);
    // The bottom-right corner stayed; the top-left went to it.
    EXPECT_EQ(m_View->m_DragOriginX, ox + 34);
    EXPECT_EQ(m_View->m_DragOriginY, 24);

    // Let go: laid out again, and the drawing puts the origin back at the
    // picture's place in its line.
    m_View->EndDrag();
    EXPECT_EQ(m_View->GetResizeHandle(), 0);
    EXPECT_EQ(m_View->m_DragOriginX, ox);
    EXPECT_EQ(m_View->m_DragOriginY, 0);
    EXPECT_EQ(m_View->GetPickedPicture(), picture);
}

TEST_F(HYPERTEXT_MOUSE_TEST, ResizingKeepsThePictureWithinThePage)
{
    HYPERTEXT_PICTURE* picture = PressOnFocusedPicture(37, 27);
    const int32_t ox = m_View->m_LeftMargin;
    ASSERT_EQ(m_View->GetResizeHandle(), 5);

    m_View->OnMouseMove(100000, 2000000000, 1);
    EXPECT_EQ(picture->m_Width, PAGE_WIDTH - m_View->m_LeftMargin - m_View->m_RightMargin - ox);
    EXPECT_EQ(picture->m_Height, 16384);

    m_View->OnMouseMove(-100000, -2000000000, 1);
    EXPECT_EQ(picture->m_Width, 6);
    EXPECT_EQ(picture->m_Height, 6);

    // The top edge dragged far up grows only to the cap, its corner with it.
    m_View->m_ResizeHandle = 2;
    const int32_t bottom = m_View->m_DragOriginY + picture->m_Height;
    m_View->OnMouseMove(ox, -2000000000, 1);
    EXPECT_EQ(picture->m_Height, 16384);
    EXPECT_EQ(m_View->m_DragOriginY + picture->m_Height, bottom);

    // A picture deleted while its handle is held is let go.
    m_View->m_Elements.erase(m_View->m_Elements.begin());
    m_View->Refresh(true);
    m_View->OnMouseMove(ox + 50, 50, 1);
    EXPECT_EQ(m_View->GetPickedPicture(), nullptr);
    EXPECT_EQ(m_View->GetResizeHandle(), 0);
}

TEST_F(HYPERTEXT_MOUSE_TEST, SharesPicturesByExactFileName)
{
    SURFACE pixels;
    ASSERT_EQ(pixels.Create(SURFACE_CONVERT_TO_DISPLAY, 4, 4), 1);
    auto makePicture = [&](const char* name)
    {
        auto picture = std::make_unique<HYPERTEXT_PICTURE>();
        if (name)
        {
            EXPECT_TRUE(picture->LoadFromSurface(&pixels, name));
        }
        return picture;
    };

    HYPERTEXT_ELEMENT_LIST outer;
    outer.push_back(makePicture("a.bmp"));
    HYPERTEXT_ELEMENT_LIST inner;
    inner.push_back(std::make_unique<HYPERTEXT_BREAK>());
    inner.push_back(makePicture("b.bmp"));
    inner.push_back(makePicture("a.bmp"));
    inner.push_back(makePicture(nullptr)); // no pixels: never shared
    const HYPERTEXT_DIB* outerA = static_cast<HYPERTEXT_PICTURE&>(*outer[0]).GetDib();
    const HYPERTEXT_DIB* innerB = static_cast<HYPERTEXT_PICTURE&>(*inner[1]).GetDib();
    const HYPERTEXT_DIB* innerA = static_cast<HYPERTEXT_PICTURE&>(*inner[2]).GetDib();

    EXPECT_EQ(m_View->FindPictureByName("b.bmp", inner), innerB);
    EXPECT_EQ(m_View->FindPictureByName("B.BMP", inner), nullptr);
    EXPECT_EQ(m_View->FindPictureByName("", inner), nullptr);

    // The most recently pushed list answers first; the view's own list first of all.
    const std::vector<const HYPERTEXT_ELEMENT_LIST*> stack = {&outer, nullptr, &inner};
    EXPECT_EQ(m_View->FindSharedPicture("a.bmp", &stack), innerA);
    EXPECT_EQ(m_View->FindSharedPicture("a.bmp", nullptr), nullptr);
    const std::vector<const HYPERTEXT_ELEMENT_LIST*> outerOnly = {&outer};
    EXPECT_EQ(m_View->FindSharedPicture("a.bmp", &outerOnly), outerA);

    m_View->m_Elements.insert(m_View->m_Elements.begin(), makePicture("a.bmp"));
    const HYPERTEXT_DIB* own = static_cast<HYPERTEXT_PICTURE&>(*m_View->m_Elements[0]).GetDib();
    EXPECT_EQ(m_View->FindSharedPicture("a.bmp", &stack), own);
}

} // namespace

/*
 * Keeps the tree of interface elements and the state shared across it: the current event, the
 * mouse and focus roles, the id table and the element timers. A parent owns its screens and
 * controls, and each rectangle is relative to the parent, so mouse points are made local on the
 * way down and positions are summed on the way up. The roles, id table and timers hold plain
 * pointers, which the destructor removes. Elements enter the id table when they are adopted, and
 * that can change their id. Changes of state mark elements dirty through Invalidate, which passes
 * over hidden ones.
 */
#include "ui/interface_element.h"

#include <cmath>
#include <cstring>
#include <new>

#include "render/renderer.h"
#include "render/texture.h"

INTERFACE_EVENT g_InterfaceEvent;
MOUSE_STATE g_PreviousMouseState;
INTERFACE_ROLES g_InterfaceRoles;

namespace
{
// Both switches apply to the whole interface, not to one tree.
bool g_ReverseHitOrder = false;
bool g_DrawOnlyDirty = true;

// Non-owning entries indexed by id.
std::vector<INTERFACE_ELEMENT*> g_ElementIds;

// One entry per element: SetElementTimer reuses an existing entry instead of adding a second.
struct ELEMENT_TIMER
{
    INTERFACE_ELEMENT* m_Element = nullptr;
    float m_Period = 0.0f;
    float m_Countdown = 0.0f;
};
std::vector<ELEMENT_TIMER> g_ElementTimers;

// Frame times add up in floats: a countdown this close to 0 has reached it.
constexpr float TIMER_SLACK = 1e-5f;

// Two missing names count as equal, while a missing name differs from every present one, even an
// empty one. RegisterElementId relies on this to decide whether two elements may share an id.
bool SameName(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// Keeps null apart from empty text: null becomes no value, "" becomes an empty string.
std::optional<std::string> CopyText(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

// Visits a child list in the order the mouse asks it: from the last child
// (drawn on top) under the reverse-order switch, else from the first. The
// list is indexed afresh each step, as a handler may change the tree.
template <typename VISIT>
INTERFACE_ELEMENT* VisitInHitOrder(const std::vector<std::unique_ptr<INTERFACE_ELEMENT>>& list, VISIT visit)
{
    const size_t count = list.size();
    // The first bound limits the walk to as many steps as there were children at the start; the
    // second keeps the index in range when a handler removes some. With three children the reverse
    // order visits 2, 1, 0.
    for (size_t step = 0; step < count && step < list.size(); ++step)
    {
        const size_t index = g_ReverseHitOrder ? list.size() - 1 - step : step;
        INTERFACE_ELEMENT* child = list[index].get();
        if (!child)
            continue;
        if (INTERFACE_ELEMENT* taken = visit(child))
            return taken;
    }
    return nullptr;
}

// Returns 1 only when the visibility really changed, so 0 covers both a missing element and one
// already in the wanted state.
int ShowFoundElement(INTERFACE_ELEMENT* element, int show)
{
    if (!element)
        return 0;
    const bool wanted = show != 0;
    if (element->IsVisible() == wanted)
        return 0;
    // The flag is set before Invalidate below, which ignores an element that is still hidden.
    if (wanted)
        element->AddFlags(ELEMENT_VISIBLE);
    else
        element->RemoveFlags(ELEMENT_VISIBLE);
    if (!element->HasFlags(ELEMENT_MANUALDRAW))
    {
        if (wanted)
            element->Invalidate();
        else
        {
            // The background is drawn again where the element was.
            INTERFACE_ELEMENT* ancestor = element->GetParent();
            // A hidden element cannot paint over itself, so the nearest ancestor with a normal
            // image is redrawn, together with its visible children. Ancestors without an image
            // would leave the old pixels standing.
            while (ancestor && !ancestor->GetNormalImage())
                ancestor = ancestor->GetParent();
            if (ancestor)
                ancestor->Invalidate();
        }
    }
    // Pressed and hover marks are dropped in the whole subtree, so that an element does not come
    // back still looking pressed.
    element->ClearMouseFlags();
    return 1;
}

// The cast cuts off the fraction, so 10.5 becomes 11 and 10.4 becomes 10.
int32_t RoundHalfUp(float value) { return int32_t(value + 0.5f); }
} // namespace

// ---- shared state ----

void ResetInterfaceEvent()
{
    g_InterfaceEvent.m_Code = INTERFACE_NO_EVENT;
    g_InterfaceEvent.m_ElementId = ELEMENT_NO_ID;
}

// There is a single event slot: a second call before the event is read replaces the first. A null
// element gives ELEMENT_NO_ID.
void SetInterfaceEvent(int32_t code, const INTERFACE_ELEMENT* element)
{
    g_InterfaceEvent.m_Code = code;
    g_InterfaceEvent.m_ElementId = element ? element->GetId() : ELEMENT_NO_ID;
}

// The role is passed by reference, so one routine can serve several mouse buttons and clear the
// right role. Only the element that took the press gets the clicked code; on another element the
// release is reported and the role stays as it was.
void ReleaseMouseButton(INTERFACE_ELEMENT* element, INTERFACE_ELEMENT*& pressed, int32_t clicked, int32_t released)
{
    if (pressed != element)
    {
        SetInterfaceEvent(released, element);
        return;
    }
    element->RemoveFlags(ELEMENT_PRESSED);
    pressed = nullptr;
    element->AddFlags(ELEMENT_HOVER);
    g_InterfaceRoles.m_Hovered = element;
    SetInterfaceEvent(clicked, element);
}

void ResetInterfaceRoles() { g_InterfaceRoles = INTERFACE_ROLES{}; }

void ClearElementRoles(const INTERFACE_ELEMENT* element)
{
    if (!element)
        return;
    // One element can hold several roles at once, for example hovered and pressed, so the loop
    // goes on after a match.
    for (INTERFACE_ELEMENT** role :
         {&g_InterfaceRoles.m_Hovered, &g_InterfaceRoles.m_LeftPressed, &g_InterfaceRoles.m_RightPressed,
          &g_InterfaceRoles.m_MiddlePressed, &g_InterfaceRoles.m_Focused, &g_InterfaceRoles.m_Captured,
          &g_InterfaceRoles.m_LastMouseTarget})
        if (*role == element)
            *role = nullptr;
}

void SetReverseHitOrder(bool on) { g_ReverseHitOrder = on; }
bool IsReverseHitOrder() { return g_ReverseHitOrder; }
void SetDrawOnlyDirty(bool on) { g_DrawOnlyDirty = on; }
bool IsDrawOnlyDirty() { return g_DrawOnlyDirty; }


// ---- construction and destruction ----

INTERFACE_ELEMENT::INTERFACE_ELEMENT() = default;

// The copy takes image names but no textures, and neither the parent nor the children, so its
// images have to be set and it has to be adopted on its own. It keeps the same id; whether it can
// share the table entry is settled when it is registered. Its layout starts out dirty.
INTERFACE_ELEMENT::INTERFACE_ELEMENT(const INTERFACE_ELEMENT& other)
    : m_Id(other.m_Id), m_Flags(other.m_Flags), m_Name(other.m_Name), m_Tooltip(other.m_Tooltip),
      m_Rect(other.m_Rect), m_DefinedRect(other.m_DefinedRect), m_CanHaveFocus(other.m_CanHaveFocus),
      m_LayoutDirty(1), m_DrawCallback(other.m_DrawCallback), m_DataDrawCallback(other.m_DataDrawCallback),
      m_DrawData(other.m_DrawData), m_DrawValue(other.m_DrawValue)
{
    for (int i = 0; i < ELEMENT_IMAGE_COUNT; ++i)
        m_ImageNames[i] = other.m_ImageNames[i];
}

INTERFACE_ELEMENT::~INTERFACE_ELEMENT()
{
    RemoveElementTimers(this);
    ClearElementRoles(this);
    // The id table must not keep an element that is gone.
    if (m_IdTableEntries > 0 && m_Id >= 0 && size_t(m_Id) < g_ElementIds.size() && g_ElementIds[size_t(m_Id)] == this)
    {
        g_ElementIds[size_t(m_Id)] = nullptr;
        --m_IdTableEntries;
    }
    // Reached when the id changed after registration, as SetName can do: the table still points
    // here from the old slot, which only a search finds.
    for (size_t i = 0; m_IdTableEntries > 0 && i < g_ElementIds.size(); ++i)
        if (g_ElementIds[i] == this)
        {
            g_ElementIds[i] = nullptr;
            --m_IdTableEntries;
        }
    // An element deleted on its own leaves its parent's list.
    if (m_Parent)
    {
        // A parent that destroys its children clears m_Parent first, so this runs only for an
        // element deleted directly.
        for (auto* list : {&m_Parent->m_Screens, &m_Parent->m_Controls})
            for (auto it = list->begin(); it != list->end(); ++it)
                if (it->get() == this)
                {
                    // The parent's pointer gives up ownership before it is erased; otherwise
                    // erasing it would delete this element a second time.
                    it->release();
                    list->erase(it);
                    break;
                }
        m_Parent = nullptr;
    }
    // The derived parts are already gone at this point, so this class's own version is named.
    INTERFACE_ELEMENT::DestroyChildren();
    for (TEXTURE*& image : m_Images)
    {
        ReleaseTextureHold(image);
        image = nullptr;
    }
}

// ---- tree ----

int INTERFACE_ELEMENT::DestroyChildren()
{
    // Taken out first, so that the children's destructors find no parent list.
    auto screens = std::move(m_Screens);
    auto controls = std::move(m_Controls);
    // A moved-from vector is only promised to be valid, so both lists are emptied explicitly.
    m_Screens.clear();
    m_Controls.clear();
    for (auto* list : {&screens, &controls})
        for (auto& child : *list)
        {
            if (!child)
                continue;
            // With no parent set, the child's destructor skips the search through the parent's
            // lists. Its own children go while the child is still a complete object.
            child->m_Parent = nullptr;
            child->DestroyChildren();
            child.reset();
        }
    return 1;
}

// Walks the tree depth first. A child that cannot be entered, which happens when the table cannot
// grow, has its subtree skipped, yet the result is still 1.
int INTERFACE_ELEMENT::RegisterChildIds()
{
    for (auto* list : {&m_Screens, &m_Controls})
        for (size_t i = 0; i < list->size(); ++i)
        {
            INTERFACE_ELEMENT* child = (*list)[i].get();
            if (child && RegisterElementId(child))
                child->RegisterChildIds();
        }
    return 1;
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::AdoptChild(std::vector<std::unique_ptr<INTERFACE_ELEMENT>>& list,
                                                 std::unique_ptr<INTERFACE_ELEMENT> child, size_t index)
{
    if (!child)
        return nullptr;
    // The raw pointer is taken before the move, which leaves child empty.
    INTERFACE_ELEMENT* raw = child.get();
    raw->m_Parent = this;
    // An index past the end appends instead of failing.
    if (index > list.size())
        index = list.size();
    list.insert(list.begin() + std::ptrdiff_t(index), std::move(child));
    // Registration can give the child a new id, so callers should read the id from the returned
    // element. Only the child itself is entered here, not the elements below it.
    RegisterElementId(raw);
    return raw;
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::AddScreen(std::unique_ptr<INTERFACE_ELEMENT> screen)
{
    return AdoptChild(m_Screens, std::move(screen), m_Screens.size());
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::AddControl(std::unique_ptr<INTERFACE_ELEMENT> control)
{
    return AdoptChild(m_Controls, std::move(control), m_Controls.size());
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::InsertScreen(std::unique_ptr<INTERFACE_ELEMENT> screen, size_t index)
{
    return AdoptChild(m_Screens, std::move(screen), index);
}

// Hands ownership back to the caller. Only direct children are searched, and a pointer found in
// neither list gives null. The id table entry, roles and timers stay with the element, so it can
// still be found by id while detached.
std::unique_ptr<INTERFACE_ELEMENT> INTERFACE_ELEMENT::DetachChild(INTERFACE_ELEMENT* child)
{
    if (!child)
        return nullptr;
    for (auto* list : {&m_Screens, &m_Controls})
        for (auto it = list->begin(); it != list->end(); ++it)
            if (it->get() == child)
            {
                std::unique_ptr<INTERFACE_ELEMENT> taken = std::move(*it);
                list->erase(it);
                taken->m_Parent = nullptr;
                return taken;
            }
    return nullptr;
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::GetScreen(size_t index) const
{
    return index < m_Screens.size() ? m_Screens[index].get() : nullptr;
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::GetControl(size_t index) const
{
    return index < m_Controls.size() ? m_Controls[index].get() : nullptr;
}

// ---- mouse ----

bool INTERFACE_ELEMENT::ContainsPoint(int x, int y) const
{
    // The point is in the parent's coordinates, and the right and bottom edges lie outside: left
    // 10 and right 20 take x from 10 to 19. Neighbours that share an edge therefore never both
    // claim a point.
    return x >= m_Rect.left && x < m_Rect.right && y >= m_Rect.top && y < m_Rect.bottom;
}

// Makes the point local and offers it to the screens, then to the controls; the first child to
// return an element ends the search. With left at 100, x 130 reaches the children as 30.
INTERFACE_ELEMENT* INTERFACE_ELEMENT::OfferMouseToChildren(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    const int localX = x - m_Rect.left;
    const int localY = y - m_Rect.top;
    if (INTERFACE_ELEMENT* taken = VisitInHitOrder(
            m_Screens, [&](INTERFACE_ELEMENT* child) { return child->HandleMouse(localX, localY, transitions); }))
        return taken;
    return VisitInHitOrder(m_Controls, [&](INTERFACE_ELEMENT* child) -> INTERFACE_ELEMENT* {
        // Controls without one of the control kind flags never see the mouse, though HitTest still
        // finds them.
        if (!child->HasFlags(ELEMENT_CONTROL_KINDS))
            return nullptr;
        return child->HandleMouse(localX, localY, transitions);
    });
}

// A plain element takes nothing itself: when no child answers the result is null, and the mouse
// goes on to whatever lies behind.
INTERFACE_ELEMENT* INTERFACE_ELEMENT::HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions)
{
    if (!IsVisible() || !ContainsPoint(x, y))
        return nullptr;
    return OfferMouseToChildren(x, y, transitions);
}

// Finds the element under a point without calling handlers or changing state. Unlike HandleMouse
// it answers with the element itself when no child is hit, so a visible element that contains the
// point never yields null.
INTERFACE_ELEMENT* INTERFACE_ELEMENT::HitTest(int x, int y)
{
    if (!IsVisible() || !ContainsPoint(x, y))
        return nullptr;
    const int localX = x - m_Rect.left;
    const int localY = y - m_Rect.top;
    auto visit = [&](INTERFACE_ELEMENT* child) { return child->HitTest(localX, localY); };
    if (INTERFACE_ELEMENT* hit = VisitInHitOrder(m_Screens, visit))
        return hit;
    if (INTERFACE_ELEMENT* hit = VisitInHitOrder(m_Controls, visit))
        return hit;
    return this;
}

// The default handlers do nothing, so a derived control overrides just those it needs.
int INTERFACE_ELEMENT::OnLeftButtonUp(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnLeftButtonDown(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnRightButtonUp(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnRightButtonDown(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnMiddleButtonUp(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnMiddleButtonDown(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnMouseMove(int, int, const MOUSE_TRANSITIONS&) { return 1; }
int INTERFACE_ELEMENT::OnGainFocus() { return 1; }
int INTERFACE_ELEMENT::OnLoseFocus() { return 1; }
int INTERFACE_ELEMENT::OnGainCapture() { return 1; }
int INTERFACE_ELEMENT::OnLoseCapture() { return 1; }
void INTERFACE_ELEMENT::OnChar(uint32_t) {}
void INTERFACE_ELEMENT::OnKeyDown(int32_t) {}
void INTERFACE_ELEMENT::OnTimer() {}

// ---- identity ----

void INTERFACE_ELEMENT::SetName(const char* name)
{
    m_Name = CopyText(name);
    if (!name)
        return;
    static const struct
    {
        const char* m_Name;
        int32_t m_Id;
    } parts[] = {
        {"ID_SCROLLBAR_BUTTON_DECREMENT", ID_SCROLLBAR_BUTTON_DECREMENT},
        {"ID_SCROLLBAR_BUTTON_INCREMENT", ID_SCROLLBAR_BUTTON_INCREMENT},
        {"ID_SCROLLBAR_SCREEN_SCROLLAREA", ID_SCROLLBAR_SCREEN_SCROLLAREA},
        {"ID_SCROLLBAR_BUTTON_THUMB", ID_SCROLLBAR_BUTTON_THUMB},
    };
    for (const auto& part : parts)
        if (std::strcmp(name, part.m_Name) == 0)
            m_Id = part.m_Id;
}

void INTERFACE_ELEMENT::SetTooltip(const char* tooltip) { m_Tooltip = CopyText(tooltip); }

// ---- geometry ----

void INTERFACE_ELEMENT::SetRect(const RECT& rect) { m_Rect = rect; }

bool INTERFACE_ELEMENT::HasDefinedRect() const
{
    // Four times -1 stands for no defined rectangle. A single -1 among other values is an ordinary
    // coordinate.
    return !(m_DefinedRect.left == -1 && m_DefinedRect.top == -1 && m_DefinedRect.right == -1 &&
             m_DefinedRect.bottom == -1);
}

// The top left corner stays in place, and the right and bottom edges move.
int INTERFACE_ELEMENT::SetSize(int width, int height)
{
    SetRect(RECT{m_Rect.left, m_Rect.top, m_Rect.left + width, m_Rect.top + height});
    return 1;
}

POINT INTERFACE_ELEMENT::GetScreenPosition() const
{
    POINT position = {m_Rect.left, m_Rect.top};
    // Adds the offsets of all ancestors: an element at 5 inside a parent at 20 inside a root at
    // 100 lies at 125.
    for (const INTERFACE_ELEMENT* ancestor = m_Parent; ancestor; ancestor = ancestor->m_Parent)
    {
        position.x += ancestor->m_Rect.left;
        position.y += ancestor->m_Rect.top;
    }
    return position;
}

RECT INTERFACE_ELEMENT::GetScreenRect() const
{
    const POINT position = GetScreenPosition();
    return RECT{position.x, position.y, position.x + GetWidth(), position.y + GetHeight()};
}

ELEMENT_BOX INTERFACE_ELEMENT::GetScreenBox() const
{
    const POINT position = GetScreenPosition();
    return ELEMENT_BOX{position.x, position.y, GetWidth(), GetHeight()};
}

// Only the ancestors' offsets are subtracted, not the element's own. The result is in the parent's
// coordinates, the same space as m_Rect, and is what ContainsPoint and HandleMouse expect.
POINT INTERFACE_ELEMENT::ScreenToLocal(int x, int y) const
{
    POINT point = {x, y};
    for (const INTERFACE_ELEMENT* ancestor = m_Parent; ancestor; ancestor = ancestor->m_Parent)
    {
        point.x -= ancestor->m_Rect.left;
        point.y -= ancestor->m_Rect.top;
    }
    return point;
}

// Reverses ScreenToLocal, so it too takes a point in the parent's coordinates.
POINT INTERFACE_ELEMENT::LocalToScreen(int x, int y) const
{
    POINT point = {x, y};
    for (const INTERFACE_ELEMENT* ancestor = m_Parent; ancestor; ancestor = ancestor->m_Parent)
    {
        point.x += ancestor->m_Rect.left;
        point.y += ancestor->m_Rect.top;
    }
    return point;
}

int INTERFACE_ELEMENT::ApplyDefinedRect()
{
    if (!HasDefinedRect())
        return 0;
    SetRect(m_DefinedRect);
    return 1;
}

// Elements without a defined rectangle keep their current one, but their children are still
// visited. The result is 1 whether or not anything changed.
int INTERFACE_ELEMENT::RestoreDefinedRect()
{
    ApplyDefinedRect();
    for (auto* list : {&m_Controls, &m_Screens})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                child->RestoreDefinedRect();
    return 1;
}

// Position and size are rounded separately, so elements of equal size stay equal wherever they
// stand. Left 3 and width 5 at scale 1.5 give left 5 and width 8, so the right edge is 13, where
// rounding that edge itself would give 12.
void INTERFACE_ELEMENT::ScaleRect(float scaleX, float scaleY)
{
    const int32_t left = RoundHalfUp(float(m_Rect.left) * scaleX);
    const int32_t top = RoundHalfUp(float(m_Rect.top) * scaleY);
    const int32_t width = RoundHalfUp(float(GetWidth()) * scaleX);
    const int32_t height = RoundHalfUp(float(GetHeight()) * scaleY);
    SetRect(RECT{left, top, left + width, top + height});
}

// Works on the current rectangles, so repeated calls multiply their scales and pile up rounding.
// RestoreDefinedRect first puts elements with a defined rectangle back to their starting size.
void INTERFACE_ELEMENT::ScaleTree(float scaleX, float scaleY)
{
    ScaleRect(scaleX, scaleY);
    for (auto* list : {&m_Controls, &m_Screens})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                child->ScaleTree(scaleX, scaleY);
}

// Returns 1 when the rectangle changed and 0 when it was already there. With keepInside an element
// 50 wide moved to x 180 in a parent 200 wide ends at 150 to 200. Without a parent only the left
// and top edges are limited.
int INTERFACE_ELEMENT::MoveTo(int x, int y, int keepInside)
{
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    RECT moved = {x, y, x + width, y + height};
    if (keepInside)
    {
        if (moved.left < 0)
        {
            moved.left = 0;
            moved.right = width;
        }
        if (moved.top < 0)
        {
            moved.top = 0;
            moved.bottom = height;
        }
        if (m_Parent)
        {
            // A rectangle wider than its parent ends flush right, left negative.
            if (moved.right > m_Parent->GetWidth())
            {
                moved.right = m_Parent->GetWidth();
                moved.left = moved.right - width;
            }
            if (moved.bottom > m_Parent->GetHeight())
            {
                moved.bottom = m_Parent->GetHeight();
                moved.top = moved.bottom - height;
            }
        }
    }
    if (moved.left == m_Rect.left && moved.top == m_Rect.top && moved.right == m_Rect.right &&
        moved.bottom == m_Rect.bottom)
        return 0;
    SetRect(moved);
    // The parent is redrawn rather than just this element, because the old place has to be painted
    // over too.
    if (m_Parent)
        m_Parent->Invalidate();
    return 1;
}

// Keeps the width and sets the height from the aspect, centred on the old middle: 800 by 800 at
// aspect 2 becomes 800 by 400, from 200 to 600. The new height is not held within the old one;
// FitRectToAspect calls this only when the full height would need too much width.
RECT FitRectToWidth(const RECT& rect, float aspect)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    // Written as a negated comparison, the aspect test also turns away a NaN. Such input returns
    // the rectangle unchanged.
    if (width <= 0 || height <= 0 || !(aspect > 0.0f))
        return rect;
    // A rectangle that already has nearly the right shape is left alone, so rounding does not
    // shift it by a pixel.
    if (std::fabs(float(width) / float(height) - aspect) < 0.001f)
        return rect;
    const int32_t half = int32_t(float(width) / (2.0f * aspect));
    const int32_t centre = rect.top + height / 2;
    return RECT{rect.left, centre - half, rect.right, centre + half};
}

// Gives the largest centred rectangle of the aspect that fits inside, trying the full height
// first. A 1000 by 400 rectangle at aspect 1.5 needs width 600 and becomes 200 to 800; at aspect 4
// it would need 1600, so the width is kept and the height shrinks.
RECT FitRectToAspect(const RECT& rect, float aspect)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || !(aspect > 0.0f))
        return rect;
    if (std::fabs(float(width) / float(height) - aspect) < 0.001f)
        return rect;
    // Compared before it becomes an integer (whole pixels, as it is cut to
    // them): a game's very wide aspect would not fit one.
    const float wanted = float(height) * aspect;
    if (wanted < float(width) + 1.0f)
    {
        const int32_t fitted = int32_t(wanted);
        const int32_t centre = rect.left + width / 2;
        // Both halves are cut to whole pixels, so an odd fitted width such as 601 comes out as
        // 600.
        return RECT{centre - fitted / 2, rect.top, centre + fitted / 2, rect.bottom};
    }
    return FitRectToWidth(rect, aspect);
}

// ---- finding and showing ----

INTERFACE_ELEMENT* INTERFACE_ELEMENT::FindById(int32_t id)
{
    if (m_Id == id)
        return this;
    for (auto* list : {&m_Screens, &m_Controls})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                if (INTERFACE_ELEMENT* found = child->FindById(id))
                    return found;
    return nullptr;
}

INTERFACE_ELEMENT* INTERFACE_ELEMENT::FindByName(const char* name)
{
    // An element without a name ends the search on its branch, so named elements below it are not
    // reached.
    if (!name || !m_Name)
        return nullptr;
    if (*m_Name == name)
        return this;
    for (auto* list : {&m_Screens, &m_Controls})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                if (INTERFACE_ELEMENT* found = child->FindByName(name))
                    return found;
    return nullptr;
}

// Counts upwards until the first missing number: with prefix "Slot" and first 1, the elements
// Slot1, Slot2 and Slot4 give 2. The ids are appended to whatever the vector already holds, and a
// null vector just counts.
int INTERFACE_ELEMENT::CollectNumberedIds(const char* prefix, int first, std::vector<int32_t>* ids)
{
    if (!prefix)
        return 0;
    int found = 0;
    // The 64-bit counter can step past INT32_MAX and end the loop, where an int would overflow.
    for (int64_t number = first; number <= INT32_MAX; ++number)
    {
        const std::string name = std::string(prefix) + std::to_string(number);
        INTERFACE_ELEMENT* element = FindByName(name.c_str());
        if (!element)
            break;
        if (ids)
            ids->push_back(element->GetId());
        ++found;
    }
    return found;
}

int INTERFACE_ELEMENT::ShowElementById(int32_t id, int show) { return ShowFoundElement(FindById(id), show); }

int INTERFACE_ELEMENT::ShowElement(int32_t id, int show)
{
    // The table is the quick way and may return an element outside this subtree. The tree search
    // covers elements that the table does not hold.
    INTERFACE_ELEMENT* element = FindElementById(id);
    if (!element)
        element = FindById(id);
    return ShowFoundElement(element, show);
}

int INTERFACE_ELEMENT::Invalidate()
{
    // A hidden element stops the marking for its whole branch, so it has to be invalidated when it
    // is shown again, as ShowFoundElement does.
    if (!IsVisible())
        return 0;
    m_Dirty = 1;
    for (auto* list : {&m_Screens, &m_Controls})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                child->Invalidate();
    return 0;
}

// Unlike Invalidate this also goes through hidden children. The global roles are left as they are.
void INTERFACE_ELEMENT::ClearMouseFlags()
{
    RemoveFlags(ELEMENT_PRESSED | ELEMENT_HOVER);
    for (auto* list : {&m_Screens, &m_Controls})
        for (size_t i = 0; i < list->size(); ++i)
            if (INTERFACE_ELEMENT* child = (*list)[i].get())
                child->ClearMouseFlags();
}

void INTERFACE_ELEMENT::SetLatched(int on)
{
    const bool was = HasFlags(ELEMENT_LATCHED);
    // Setting the same state again costs no redraw.
    if (was == (on != 0))
        return;
    if (on)
        AddFlags(ELEMENT_LATCHED);
    else
        RemoveFlags(ELEMENT_LATCHED);
    Invalidate();
}

// An element can be visible itself while a hidden ancestor keeps it off the screen, so the whole
// chain up to the root is checked.
bool INTERFACE_ELEMENT::IsVisibleInTree() const
{
    for (const INTERFACE_ELEMENT* element = this; element; element = element->m_Parent)
        if (!element->IsVisible())
            return false;
    return true;
}

// ---- images ----

void INTERFACE_ELEMENT::SetStateImage(int which, TEXTURE* texture)
{
    if (which < 0 || which >= ELEMENT_IMAGE_COUNT)
        return;
    // The new texture is held before the old one is released: if both are the same, releasing
    // first could drop its last reference.
    HoldTexture(texture);
    ReleaseTextureHold(m_Images[which]);
    m_Images[which] = texture;
}

TEXTURE* INTERFACE_ELEMENT::GetStateImage(int which) const
{
    return which >= 0 && which < ELEMENT_IMAGE_COUNT ? m_Images[which] : nullptr;
}

void INTERFACE_ELEMENT::SetStateImageName(int which, const char* name)
{
    if (which >= 0 && which < ELEMENT_IMAGE_COUNT)
        m_ImageNames[which] = CopyText(name);
}

const char* INTERFACE_ELEMENT::GetStateImageName(int which) const
{
    if (which < 0 || which >= ELEMENT_IMAGE_COUNT || !m_ImageNames[which])
        return nullptr;
    return m_ImageNames[which]->c_str();
}

// ---- drawing ----

void INTERFACE_ELEMENT::SetDrawCallback(ELEMENT_DRAW_CALLBACK callback)
{
    m_DrawCallback = callback;
    m_DataDrawCallback = nullptr;
    m_DrawData = nullptr;
    m_DrawValue = 0;
}

void INTERFACE_ELEMENT::SetDrawCallbackWithData(ELEMENT_DATA_DRAW_CALLBACK callback, void* data, int32_t value)
{
    m_DataDrawCallback = callback;
    m_DrawData = data;
    m_DrawValue = value;
    m_DrawCallback = nullptr;
}

// Manually drawn elements go to their callback instead of Draw, and without a callback nothing is
// drawn and the result is 1. They may be drawn apart from their parents, so visibility is checked
// through the whole tree.
int DrawElement(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    if (!element)
        return 0;
    if (!element->HasFlags(ELEMENT_MANUALDRAW))
        return element->Draw(context, x, y, force);
    if (!element->IsVisibleInTree())
        return 1;
    if (ELEMENT_DATA_DRAW_CALLBACK callback = element->GetDataDrawCallback())
        return callback(element, context, x, y, force, element->GetDrawData(), element->GetDrawValue());
    if (ELEMENT_DRAW_CALLBACK callback = element->GetDrawCallback())
        return callback(element, context, x, y, force);
    return 1;
}

// ---- the element id table ----

int RegisterElementId(INTERFACE_ELEMENT* element)
{
    if (!element)
        return 0;
    if (element->m_Id < 0 || element->m_Id > ELEMENT_MAX_TABLE_ID)
        return 1;
    if (size_t(element->m_Id) < g_ElementIds.size())
    {
        INTERFACE_ELEMENT* holder = g_ElementIds[size_t(element->m_Id)];
        // The first number past the end of the table is free for certain: when id 53 is taken in a
        // table of 345 slots, the newcomer becomes 345.
        if (holder && holder != element && !SameName(holder->m_Name, element->m_Name))
            element->m_Id = int32_t(g_ElementIds.size());
    }
    const size_t id = size_t(element->m_Id);
    if (id >= g_ElementIds.size())
    {
        try
        {
            // Slots skipped by the growth are filled with null, so lookups must expect gaps.
            g_ElementIds.resize(id + 1, nullptr);
        }
        catch (const std::bad_alloc&)
        {
            return 0;
        }
    }
    INTERFACE_ELEMENT*& entry = g_ElementIds[id];
    if (entry != element)
    {
        // The counts follow the slots exactly, as the destructor uses them to decide whether to
        // search the table. Registering an element again in its own slot leaves its count alone.
        if (entry)
            --entry->m_IdTableEntries;
        entry = element;
        ++element->m_IdTableEntries;
    }
    return 1;
}

INTERFACE_ELEMENT* LookupElementId(int32_t id)
{
    if (id < 0 || size_t(id) >= g_ElementIds.size())
        return nullptr;
    return g_ElementIds[size_t(id)];
}

INTERFACE_ELEMENT* FindElementById(int32_t id) { return LookupElementId(id); }

// The last slot's number, not necessarily one in use, and -1 for an empty table.
int32_t GetHighestElementId() { return int32_t(g_ElementIds.size()) - 1; }

void ClearElementIds()
{
    // The elements outlive the table, so their counts are lowered first; otherwise their
    // destructors would look for entries that are gone.
    for (INTERFACE_ELEMENT* entry : g_ElementIds)
        if (entry)
            --entry->m_IdTableEntries;
    g_ElementIds.clear();
    g_ElementIds.shrink_to_fit();
}

// ---- the element timers ----

void SetElementTimer(INTERFACE_ELEMENT* element, float period)
{
    if (!element)
        return;
    if (period == 0.0f)
    {
        RemoveElementTimers(element);
        return;
    }
    for (ELEMENT_TIMER& timer : g_ElementTimers)
        if (timer.m_Element == element)
        {
            timer.m_Period = period;
            timer.m_Countdown = period;
            return;
        }
    g_ElementTimers.push_back(ELEMENT_TIMER{element, period, period});
}

void RemoveElementTimers(const INTERFACE_ELEMENT* element)
{
    std::erase_if(g_ElementTimers, [&](const ELEMENT_TIMER& timer) { return timer.m_Element == element; });
}

// Counts every timer down by the frame time and calls OnTimer for those that ran out. Each fires
// at most once a frame: a period of 0.1 in a frame of 0.25 gives one call and then starts again
// from 0.1. Timers added by a handler wait for the next frame.
void RunElementTimers(float frameTime)
{
    // A timer's handler may set or remove timers (its own or others'): walk
    // the elements of this frame and find each entry afresh.
    std::vector<INTERFACE_ELEMENT*> elements;
    elements.reserve(g_ElementTimers.size());
    for (const ELEMENT_TIMER& timer : g_ElementTimers)
        elements.push_back(timer.m_Element);
    for (INTERFACE_ELEMENT* element : elements)
        for (ELEMENT_TIMER& timer : g_ElementTimers)
        {
            if (timer.m_Element != element)
                continue;
            timer.m_Countdown -= frameTime;
            if (timer.m_Countdown <= TIMER_SLACK)
            {
                // Restarted before the handler runs, so that a new period set in OnTimer is not
                // overwritten afterwards.
                timer.m_Countdown = timer.m_Period;
                element->OnTimer();
            }
            // The handler may have added or removed entries, which invalidates the reference and
            // the loop's position, so the inner loop must end here.
            break;
        }
}

void ClearElementTimers()
{
    g_ElementTimers.clear();
    g_ElementTimers.shrink_to_fit();
}

size_t GetElementTimerCount() { return g_ElementTimers.size(); }

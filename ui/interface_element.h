#pragma once
// The element of the 2D interface: a rectangle in a tree (root, screens,
// controls) with flags, three state images, a tooltip and draw callbacks.
// Beside it stand the shared state of the interface: the element id table,
// the interaction roles with the pending interface event, the element timers
// and the two switches that loading the interface file turns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window.h"

class TEXTURE;
class FILEREADER;
class INTERFACE_ELEMENT;

// ---- flags ----
constexpr uint32_t ELEMENT_VISIBLE = 0x1;
constexpr uint32_t ELEMENT_COLOURKEYED = 0x2;
constexpr uint32_t ELEMENT_MANUALDRAW = 0x8;
constexpr uint32_t ELEMENT_DRAGSTART = 0x10;
constexpr uint32_t ELEMENT_TILED = 0x20;
constexpr uint32_t ELEMENT_PASSTHROUGHMOUSE = 0x40;
constexpr uint32_t ELEMENT_SCREEN = 0x100;
constexpr uint32_t ELEMENT_BUTTON = 0x200;
constexpr uint32_t ELEMENT_SCROLLBAR = 0x400;
constexpr uint32_t ELEMENT_TEXTBOX = 0x800;
constexpr uint32_t ELEMENT_HYPERTEXTBOX = 0x1000;
constexpr uint32_t ELEMENT_LATCHED = 0x8000;
constexpr uint32_t ELEMENT_PRESSED = 0x10000;
constexpr uint32_t ELEMENT_HOVER = 0x20000;
constexpr uint32_t ELEMENT_HORIZONTAL = 0x40000;
constexpr uint32_t ELEMENT_VERTICAL = 0x80000;
// The kinds that the base mouse dispatch offers a frame to.
constexpr uint32_t ELEMENT_CONTROL_KINDS = ELEMENT_BUTTON | ELEMENT_SCROLLBAR | ELEMENT_TEXTBOX | ELEMENT_HYPERTEXTBOX;

// ---- ids ----
constexpr int32_t ELEMENT_NO_ID = 0xFFFF;       // an element's id until one is given; "no element" in events
constexpr int32_t ELEMENT_MAX_TABLE_ID = 0x8000; // highest id the id table takes
constexpr int32_t ID_SCROLLBAR_BUTTON_DECREMENT = 0xFF00;
constexpr int32_t ID_SCROLLBAR_BUTTON_INCREMENT = 0xFF01;
constexpr int32_t ID_SCROLLBAR_SCREEN_SCROLLAREA = 0xFF02;
constexpr int32_t ID_SCROLLBAR_BUTTON_THUMB = 0xFF03;

// ---- the interface event ----
enum INTERFACE_EVENT_CODE : int32_t
{
    INTERFACE_NO_EVENT = 0,
    MOUSE_LEFT_PRESSED = 1,
    MOUSE_RIGHT_PRESSED = 2,
    MOUSE_MIDDLE_PRESSED = 3,
    MOUSE_LEFT_RELEASED = 4,
    MOUSE_RIGHT_RELEASED = 5,
    MOUSE_MIDDLE_RELEASED = 6,
    MOUSE_LEFT_HELD = 7,
    MOUSE_RIGHT_HELD = 8,
    MOUSE_MIDDLE_HELD = 9,
    MOUSE_LEFT_CLICKED = 10,
    MOUSE_RIGHT_CLICKED = 11,
    MOUSE_MIDDLE_CLICKED = 12,
    MOUSE_LEFT_DRAGGED = 13,
    MOUSE_RIGHT_DRAGGED = 14,
    MOUSE_MIDDLE_DRAGGED = 15,
    SCROLL_STEPPED = 16,
    MOUSE_OVER = 17,
};

// The one pending event of the current frame; the last handler to write it wins.
struct INTERFACE_EVENT
{
    int32_t m_Code = INTERFACE_NO_EVENT;
    int32_t m_ElementId = ELEMENT_NO_ID;
    int32_t m_Value = 0;
};
extern INTERFACE_EVENT g_InterfaceEvent;
// Code 0 and no element (the value is kept), as at the start of every processed frame.
void ResetInterfaceEvent();
// Writes the code and the element's id (no element: ELEMENT_NO_ID).
void SetInterfaceEvent(int32_t code, const INTERFACE_ELEMENT* element);

// ---- one frame's mouse ----
// The button transitions of one frame, rebuilt every processed frame.
struct MOUSE_TRANSITIONS
{
    int32_t m_LeftPressed = 0;   // down now, up last frame
    int32_t m_RightPressed = 0;
    int32_t m_MiddlePressed = 0;
    int32_t m_LeftReleased = 0;  // up now, down last frame
    int32_t m_RightReleased = 0;
    int32_t m_MiddleReleased = 0;
    int32_t m_LeftHeld = 0;      // down now and last frame
    int32_t m_RightHeld = 0;
    int32_t m_MiddleHeld = 0;
    int32_t m_Moved = 0;         // the position differs from last frame's
};

// The previous processed frame's mouse, kept for the whole program; the
// root's constructor resets it to (0, 0) with no button down.
struct MOUSE_STATE
{
    int32_t m_X = 0;
    int32_t m_Y = 0;
    int32_t m_Left = 0;
    int32_t m_Right = 0;
    int32_t m_Middle = 0;
};
extern MOUSE_STATE g_PreviousMouseState;

// ---- interaction roles ----
// One element (or none) in each role for the whole program; non-owning. An
// element being destroyed leaves every role it holds.
struct INTERFACE_ROLES
{
    INTERFACE_ELEMENT* m_Hovered = nullptr;
    INTERFACE_ELEMENT* m_LeftPressed = nullptr;
    INTERFACE_ELEMENT* m_RightPressed = nullptr;
    INTERFACE_ELEMENT* m_MiddlePressed = nullptr;
    // Moved with its handlers by SetFocusElement (input); written raw here.
    INTERFACE_ELEMENT* m_Focused = nullptr;
    INTERFACE_ELEMENT* m_Captured = nullptr;
    // The element that took the last processed frame's mouse.
    INTERFACE_ELEMENT* m_LastMouseTarget = nullptr;
};
extern INTERFACE_ROLES g_InterfaceRoles;
// Every role empty (tests start clean with it).
void ResetInterfaceRoles();
// The element leaves every role it holds.
void ClearElementRoles(const INTERFACE_ELEMENT* element);

// ---- switches turned when the interface file has been loaded ----
// Reverse order: the mouse dispatch and hit tests ask the last child (drawn
// on top) first. Off at program start.
void SetReverseHitOrder(bool on);
bool IsReverseHitOrder();
// Draw only dirty elements. On at program start.
void SetDrawOnlyDirty(bool on);
bool IsDrawOnlyDirty();

// ---- drawing callbacks ----
// The draw context is passed on unchanged; the interface passes none.
using ELEMENT_DRAW_CALLBACK = int32_t (*)(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
using ELEMENT_DATA_DRAW_CALLBACK = int32_t (*)(INTERFACE_ELEMENT* element, void* context, int x, int y, int force,
                                               void* data, int32_t value);

// Which of the three state images.
enum ELEMENT_IMAGE : int
{
    ELEMENT_IMAGE_NORMAL = 0,
    ELEMENT_IMAGE_PRESSED = 1,
    ELEMENT_IMAGE_MOUSEOVER = 2,
    ELEMENT_IMAGE_COUNT = 3,
};

// Position and size in window coordinates.
struct ELEMENT_BOX
{
    int32_t m_X = 0;
    int32_t m_Y = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

class INTERFACE_ELEMENT
{
public:
    INTERFACE_ELEMENT();
    // Takes the id, flags, rectangles, image names, name, tooltip,
    // can-have-focus and both callbacks; no parent, children or images;
    // layout-dirty set.
    INTERFACE_ELEMENT(const INTERFACE_ELEMENT& other);
    INTERFACE_ELEMENT& operator=(const INTERFACE_ELEMENT&) = delete;
    // Removes the element's timers, leaves every role and id-table entry it
    // holds, leaves its parent's list, releases its images and destroys the
    // children still held.
    virtual ~INTERFACE_ELEMENT();

    // ---- tree ----
    // Destroys every child screen, then every child control (each after its
    // own children); the lists are left empty. Returns 1.
    virtual int DestroyChildren();
    // Enters each child screen, then each control, in the id table, with its
    // own children after it when that succeeds. Returns 1.
    virtual int RegisterChildIds();
    // Appends a child, makes this element its parent and enters it in the id
    // table. Returns the child (null for none).
    INTERFACE_ELEMENT* AddScreen(std::unique_ptr<INTERFACE_ELEMENT> screen);
    INTERFACE_ELEMENT* AddControl(std::unique_ptr<INTERFACE_ELEMENT> control);
    // The same, placing the screen at an index of the list (clamped).
    INTERFACE_ELEMENT* InsertScreen(std::unique_ptr<INTERFACE_ELEMENT> screen, size_t index);
    // Takes a child out of the tree without destroying it; null when it is
    // not a child of this element.
    std::unique_ptr<INTERFACE_ELEMENT> DetachChild(INTERFACE_ELEMENT* child);
    INTERFACE_ELEMENT* GetParent() const { return m_Parent; }
    size_t GetScreenCount() const { return m_Screens.size(); }
    size_t GetControlCount() const { return m_Controls.size(); }
    // Null beyond the list.
    INTERFACE_ELEMENT* GetScreen(size_t index) const;
    INTERFACE_ELEMENT* GetControl(size_t index) const;

    // ---- mouse and drawing (the slots every element answers) ----
    // Offers a frame's mouse at a point in the parent's coordinates; the
    // element that took it, or null. The base dispatches to the children.
    virtual INTERFACE_ELEMENT* HandleMouse(int x, int y, const MOUSE_TRANSITIONS& transitions);
    // x, y: window position of the parent's top-left corner.
    virtual int Draw(void* context, int x, int y, int force) = 0;
    int Redraw(void* context, int x, int y) { return Draw(context, x, y, 1); }
    virtual int OnLeftButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnLeftButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnRightButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnRightButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnMiddleButtonUp(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnMiddleButtonDown(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnMouseMove(int x, int y, const MOUSE_TRANSITIONS& transitions);
    virtual int OnGainFocus();
    virtual int OnLoseFocus();
    virtual int OnGainCapture();
    virtual int OnLoseCapture();
    // The whole key word (typed character in the low byte).
    virtual void OnChar(uint32_t keyWord);
    // A navigation key number (1 Left ... 11 Backspace).
    virtual void OnKeyDown(int32_t key);
    virtual void OnTimer();

    // ---- identity ----
    int32_t GetId() const { return m_Id; }
    void SetId(int32_t id) { m_Id = id; }
    // A copy of the text (null clears); the four scroll-bar part names also
    // set the id.
    void SetName(const char* name);
    const char* GetName() const { return m_Name ? m_Name->c_str() : nullptr; }
    void SetTooltip(const char* tooltip);
    const char* GetTooltip() const { return m_Tooltip ? m_Tooltip->c_str() : nullptr; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    void AddFlags(uint32_t bits) { m_Flags |= bits; }
    void RemoveFlags(uint32_t bits) { m_Flags &= ~bits; }
    bool HasFlags(uint32_t bits) const { return (m_Flags & bits) != 0; }
    bool IsVisible() const { return (m_Flags & ELEMENT_VISIBLE) != 0; }
    int32_t CanHaveFocus() const { return m_CanHaveFocus; }
    void SetCanHaveFocus(int32_t on) { m_CanHaveFocus = on ? 1 : 0; }

    // ---- geometry ----
    // Sets the rectangle (relative to the parent; right and bottom exclusive).
    virtual void SetRect(const RECT& rect);
    const RECT& GetRect() const { return m_Rect; }
    int32_t GetLeft() const { return m_Rect.left; }
    int32_t GetTop() const { return m_Rect.top; }
    int32_t GetRight() const { return m_Rect.right; }
    int32_t GetBottom() const { return m_Rect.bottom; }
    int32_t GetWidth() const { return m_Rect.right - m_Rect.left; }
    int32_t GetHeight() const { return m_Rect.bottom - m_Rect.top; }
    // The rectangle as the file defines it; all -1 for none.
    void SetDefinedRect(const RECT& rect) { m_DefinedRect = rect; }
    const RECT& GetDefinedRect() const { return m_DefinedRect; }
    bool HasDefinedRect() const;
    // Keeps left and top. Returns 1.
    int SetSize(int width, int height);
    POINT GetScreenPosition() const;
    RECT GetScreenRect() const;
    ELEMENT_BOX GetScreenBox() const;
    // A window point less the left and top of every ancestor (not of the
    // element itself): the point in the coordinates of its own rectangle.
    POINT ScreenToLocal(int x, int y) const;
    POINT LocalToScreen(int x, int y) const;
    // SetRect with the defined rectangle when there is one (1), else 0.
    int ApplyDefinedRect();
    // ApplyDefinedRect on the element, then every control's, then every
    // screen's subtree. Returns 1.
    int RestoreDefinedRect();
    void ScaleRect(float scaleX, float scaleY);
    // ScaleRect on the element, then the controls' and screens' subtrees.
    void ScaleTree(float scaleX, float scaleY);
    // Moves the top-left to (x, y); keep inside holds it within the parent.
    // 0 when nothing changed; else invalidates the parent and returns 1.
    int MoveTo(int x, int y, int keepInside);

    // ---- finding and showing ----
    // Depth first: the element, the screens' subtrees, the controls'.
    INTERFACE_ELEMENT* FindById(int32_t id);
    // Exact name; an unnamed element hides its subtree from the search.
    INTERFACE_ELEMENT* FindByName(const char* name);
    // Names prefix + first, prefix + first + 1, ... until one is missing;
    // appends their ids (list may be null); returns how many were found.
    int CollectNumberedIds(const char* prefix, int first, std::vector<int32_t>* ids);
    // Finds the id in the subtree and shows or hides it; 0 when not found or
    // already so.
    int ShowElementById(int32_t id, int show);
    int Show(int show) { return ShowElementById(m_Id, show); }
    // The id table first, then the subtree.
    int ShowElement(int32_t id, int show);
    // Marks the element and its visible subtree dirty (nothing when hidden).
    // Returns 0.
    int Invalidate();
    bool IsDirty() const { return m_Dirty != 0; }
    void ClearDirty() { m_Dirty = 0; }
    // Clears pressed and hover on the whole subtree.
    void ClearMouseFlags();
    void SetLatched(int on);
    // The element and every ancestor visible.
    bool IsVisibleInTree() const;
    // The deepest visible element under a point in the parent's coordinates.
    INTERFACE_ELEMENT* HitTest(int x, int y);
    // x in [left, right) and y in [top, bottom).
    bool ContainsPoint(int x, int y) const;

    // ---- images ----
    // Keeps one reference on the new image and releases the old one.
    void SetStateImage(int which, TEXTURE* texture);
    TEXTURE* GetStateImage(int which) const;
    TEXTURE* GetNormalImage() const { return m_Images[ELEMENT_IMAGE_NORMAL]; }
    TEXTURE* GetPressedImage() const { return m_Images[ELEMENT_IMAGE_PRESSED]; }
    TEXTURE* GetMouseOverImage() const { return m_Images[ELEMENT_IMAGE_MOUSEOVER]; }
    // The file name of a state image (null clears).
    void SetStateImageName(int which, const char* name);
    const char* GetStateImageName(int which) const;
    // Loads the images of the whole subtree from two file sources (the
    // interface file reader).
    int LoadImages(FILEREADER* first, FILEREADER* second);

    // ---- drawing callbacks ----
    // Neither sets ELEMENT_MANUALDRAW; the caller does.
    void SetDrawCallback(ELEMENT_DRAW_CALLBACK callback);
    void SetDrawCallbackWithData(ELEMENT_DATA_DRAW_CALLBACK callback, void* data, int32_t value);
    ELEMENT_DRAW_CALLBACK GetDrawCallback() const { return m_DrawCallback; }
    ELEMENT_DATA_DRAW_CALLBACK GetDataDrawCallback() const { return m_DataDrawCallback; }
    void* GetDrawData() const { return m_DrawData; }
    int32_t GetDrawValue() const { return m_DrawValue; }

    bool IsLayoutDirty() const { return m_LayoutDirty != 0; }
    void SetLayoutDirty(bool on) { m_LayoutDirty = on ? 1 : 0; }

protected:
    // The base dispatch: the point made local, offered to the screens, then
    // to the controls of a control kind.
    INTERFACE_ELEMENT* OfferMouseToChildren(int x, int y, const MOUSE_TRANSITIONS& transitions);

    int32_t m_Dirty = 1;
    int32_t m_Id = ELEMENT_NO_ID;
    uint32_t m_Flags = 0;
    std::optional<std::string> m_Name;
    std::optional<std::string> m_Tooltip;
    RECT m_Rect = {0, 0, 0, 0};
    RECT m_DefinedRect = {-1, -1, -1, -1};
    INTERFACE_ELEMENT* m_Parent = nullptr;
    std::vector<std::unique_ptr<INTERFACE_ELEMENT>> m_Screens;
    std::vector<std::unique_ptr<INTERFACE_ELEMENT>> m_Controls;
    TEXTURE* m_Images[ELEMENT_IMAGE_COUNT] = {nullptr, nullptr, nullptr};
    std::optional<std::string> m_ImageNames[ELEMENT_IMAGE_COUNT];
    int32_t m_CanHaveFocus = 0;
    int32_t m_LayoutDirty = 0;
    ELEMENT_DRAW_CALLBACK m_DrawCallback = nullptr;
    ELEMENT_DATA_DRAW_CALLBACK m_DataDrawCallback = nullptr;
    void* m_DrawData = nullptr;
    int32_t m_DrawValue = 0;

private:
    friend int RegisterElementId(INTERFACE_ELEMENT* element);
    friend void ClearElementIds();
    INTERFACE_ELEMENT* AdoptChild(std::vector<std::unique_ptr<INTERFACE_ELEMENT>>& list,
                                  std::unique_ptr<INTERFACE_ELEMENT> child, size_t index);
    // How many id-table entries name this element, so that destruction can
    // clear them without a walk in the usual case.
    int32_t m_IdTableEntries = 0;
};

// ---- free functions of the tree ----
// Without ELEMENT_MANUALDRAW the element's Draw; with it, while the element is
// visible in the tree, the data callback or else the plain one; otherwise 1.
int DrawElement(INTERFACE_ELEMENT* element, void* context, int x, int y, int force);
// A button's release: on the element its press went down on (held in
// `pressed`, a slot of g_InterfaceRoles) a click that ends the press and
// leaves the element hovered; anywhere else a plain release.
void ReleaseMouseButton(INTERFACE_ELEMENT* element, INTERFACE_ELEMENT*& pressed, int32_t clicked, int32_t released);
// The largest rectangle of the aspect centred in the given one.
RECT FitRectToAspect(const RECT& rect, float aspect);
// The same keeping the width.
RECT FitRectToWidth(const RECT& rect, float aspect);

// ---- the element id table ----
// Enters the element under its id (0..32768); an id held by an element of
// another name renumbers this one to the table's length. 0 when the table
// cannot grow.
int RegisterElementId(INTERFACE_ELEMENT* element);
// Null for ids outside the table or empty entries.
INTERFACE_ELEMENT* LookupElementId(int32_t id);
INTERFACE_ELEMENT* FindElementById(int32_t id);
// The table's length minus one.
int32_t GetHighestElementId();
void ClearElementIds();

// ---- the element timers ----
// A non-zero period adds the element's entry or restarts it; 0 removes it.
void SetElementTimer(INTERFACE_ELEMENT* element, float period);
void RemoveElementTimers(const INTERFACE_ELEMENT* element);
// Counts every entry down by the frame time; an entry at or below 0 starts
// again at its period and calls its element's OnTimer.
void RunElementTimers(float frameTime);
void ClearElementTimers();
size_t GetElementTimerCount();

// The game page's inventory: the strip of five slots with its scroll, load
// bar and item buttons; picking pickups up from the view, carrying them along
// the pick ray and dragging items back out of the inventory; and the examine
// window that turns the selected item beside its name and description.
#include "ui/game_playing_interface.h"

#include <algorithm>
#include <cmath>

#include "characters/player.h"
#include "core/property.h"
#include "game/game.h"
#include "game/movable_object.h"
#include "objects/inventory.h"
#include "objects/particle_effect.h"
#include "objects/pickup.h"
#include "objects/ribbon_emitters.h"
#include "objects/weapon_controller.h"
#include "platform/graphics/d3d9.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_2d.h"
#include "ui/interface_root.h"
#include "world/game_world.h"
#include "world/world_entry.h"

namespace
{
// How far along the pick ray a carried item is held.
constexpr float CARRY_DISTANCE = 1.5f;
// The backdrop effect behind the examined item: the rising smoke funnel.
constexpr int EXAMINE_BACKDROP_TYPE = 6;

constexpr uint32_t FORMAT_SINGLE_LINE = 32;        // DT_SINGLELINE
// 1 + 4 + 32. Windows text drawing honours vertical centring only together with the single-line
// flag, so the three belong together.
constexpr uint32_t FORMAT_CENTRED_LINE = 37;       // DT_CENTER | DT_VCENTER | DT_SINGLELINE
constexpr uint32_t FORMAT_WORD_BREAK = 16;         // DT_WORDBREAK
constexpr D3DCOLOR EMPTY_INVENTORY_COLOUR = 0xFFFFFF00;
constexpr D3DCOLOR ITEM_NAME_COLOUR = 0xFF000000;
// Alpha 64 of 255 is about a quarter opaque, so the shadow tints what lies under it.
constexpr D3DCOLOR ITEM_NAME_SHADOW = D3DCOLOR_ARGB(64, 255, 0, 0);
constexpr D3DCOLOR DESCRIPTION_COLOUR = D3DCOLOR_ARGB(240, 255, 240, 0);
constexpr const char* EMPTY_INVENTORY_TEXT = "Your inventory is empty.";

// Null stands for no game, no player or no inventory alike. The callers read it as a count of 0 or
// as nothing to draw, so they need no separate test for a missing player.
INVENTORY* PlayerInventory(const GAME* game)
{
    PLAYER* player = game ? game->GetPlayer() : nullptr;
    return player ? player->GetInventory() : nullptr;
}

// A missing object and a missing property both count as false, so an item needs the property only
// when it switches something on.
bool IsTrue(GAME_OBJECT* object, const char* name)
{
    const PROPERTY* property = object ? object->GetProperties().Find(name) : nullptr;
    return property && property->GetValue().AsBool();
}

// Element edges are relative to the position a drawing routine is given: an element with left 10
// and right 60 drawn at x = 100 spans 110 to 160.
RECT ElementRect(const INTERFACE_ELEMENT* element, int x, int y)
{
    return RECT{x + element->GetLeft(), y + element->GetTop(), x + element->GetRight(), y + element->GetBottom()};
}

// Marks the world entry of a carried item (sweeps pass through it) or
// takes the mark off.
void MarkCarried(GAME_ENTITY* entity, bool carried)
{
    WORLD_ENTRY* entry = entity ? entity->GetWorldEntry() : nullptr;
    if (!entry)
        return;
    // One bit changes and the entry's other flags survive the carry.
    if (carried)
        entry->m_Flags |= WORLD_ENTRY_NO_SWEEPS;
    else
        entry->m_Flags &= ~int32_t(WORLD_ENTRY_NO_SWEEPS);
}

// Lets go of a carried item where it is: no velocity, shown and solid, and
// woken when it stands where it can stay so that it falls and settles.
void LetGo(GAME_ENTITY* entity, bool placed)
{
    // An entity that is not movable has no velocity to clear here and is not woken. With placed
    // false a movable is not set moving either, as when UpdateCarrying puts an item back where its
    // carry began.
    if (MOVABLE_OBJECT* movable = entity->AsMovable())
    {
        movable->ClearVelocity();
        if (placed)
            movable->SetMoving(true);
    }
    // UpdateCarrying may have hidden the item while it was too near the player, so a release has
    // to show it again wherever it ends up.
    entity->SetNodeDisplayValue(1);
    MarkCarried(entity, false);
}

// The item's collision body for moving it through the world.
COLLISION_BODY CarryBody(GAME_ENTITY* entity)
{
    // The box is symmetric about the body's origin: half extents of (0.2, 0.1, 0.3) give the
    // corners (-0.2, -0.1, -0.3) and (0.2, 0.1, 0.3). A movable supplies its radii, other entities
    // their half extents if they have them.
    COLLISION_BODY body;
    body.m_Node = entity->GetModel();
    body.m_Entry = entity->GetWorldEntry();
    VECTOR3 half;
    if (MOVABLE_OBJECT* movable = entity->AsMovable())
        half = movable->GetRadii();
    else if (!entity->GetHalfExtents(half))
        half = VECTOR3();
    body.m_BoxMin = half * -1.0f;
    body.m_BoxMax = half;
    // The size factor goes into m_Scale, not into the box. A missing property counts as 1; a
    // factor that is zero, negative, infinite or not a number is dropped, and m_Scale stays as
    // COLLISION_BODY sets it.
    const PROPERTY* scale = entity->GetProperties().Find("ActualScale");
    const float factor = scale ? scale->GetValue().AsFloat() : 1.0f;
    if (std::isfinite(factor) && factor > 0.0f)
        body.m_Scale = VECTOR3(factor, factor, factor);
    return body;
}

// The member order is fixed by BACKDROP_FVF: position with rhw, then the diffuse colour, then one
// pair of texture coordinates. 16 + 4 + 8 bytes make the 28 asserted below, which is also the
// stride handed to the draw call.
struct BACKDROP_VERTEX
{
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(BACKDROP_VERTEX) == 28);
constexpr DWORD BACKDROP_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The shared smoke texture over the window, added to what is there: faded
// out to the right, full on the left.
void DrawBackdropQuad(TEXTURE* texture, const RECT& rectangle)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device || !texture || !texture->GetTexture())
        return;
    // The corners are screen pixels: XYZRHW vertices skip the transforms, so no view or projection
    // has to be set up.
    const float left = float(rectangle.left), top = float(rectangle.top);
    const float right = float(rectangle.right), bottom = float(rectangle.bottom);
    // Strip order, right edge first. The texture lies on its side, with v running across the
    // window and u down it, and the left edge takes only u 0.125 to 0.75. Diffuse colour and alpha
    // both fall to zero at the right and both scale the result, so halfway across the smoke adds
    // about a quarter of its strength, 0.5 * 0.5.
    const BACKDROP_VERTEX corners[4] = {
        {right, top, 0.0f, 1.0f, 0x00000000u, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, 0x00000000u, 1.0f, 0.0f},
        {left, top, 0.0f, 1.0f, 0xFFFFFFFFu, 0.125f, 1.0f},
        {left, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, 0.75f, 1.0f},
    };
    r->SetZEnable(FALSE);
    r->SetZWriteEnable(FALSE);
    r->SetLighting(FALSE);
    r->SetAlphaTestEnable(FALSE);
    r->SetAlphaBlendEnable(TRUE);
    // The source times its alpha is added to the whole destination, so the smoke can only brighten
    // the window and leaves it untouched where its alpha is 0.
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_ONE);
    r->SetTexture(texture, 0);
    r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    r->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    r->DisableStagesFrom(1);
    r->SetVertexShader(nullptr);
    r->SetPixelShader(nullptr);
    r->SetFVF(BACKDROP_FVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(BACKDROP_VERTEX));
    // The draw goes straight to the device, so the renderer's counter has to be raised by hand.
    ++r->m_DrawCallCount;
    // The texture is unbound and the usual alpha factors are put back, so that what is drawn next
    // does not inherit the additive blend.
    r->SetTexture(nullptr, 0);
    r->SetAlphaBlendEnable(FALSE);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_INVSRCALPHA);
}
} // namespace

// ---- the strip ----

int GAME_PLAYING_INTERFACE::SlotToEntry(int slot) const
{
    // No selection is answered first, so that its value takes no part in the arithmetic below.
    if (slot == GPI_NO_SLOT)
        return -1;
    const INVENTORY* inventory = PlayerInventory(GetGame());
    const int count = inventory ? inventory->GetCount() : 0;
    const int index = slot + m_FirstSlot;
    // An empty inventory has nothing to wrap onto, and a negative index
    // names no slot.
    if (count <= 0 || slot < 0 || index < 0)
        return -1;
    // From five entries up the strip wraps: with 7 entries and a first slot of 5, slot 3 gives 8 %
    // 7, entry 1. With four or fewer it does not, or an entry would appear twice among the five
    // slots: with 3 entries and a first slot of 0, slot 3 gives -1.
    if (index < count || count > 4)
        return index % count;
    return -1;
}

// The selection is a place on the strip, not an item, so it is looked up afresh on each call and
// changes when the strip scrolls: with six entries, slot 2 is entry 2 at a first slot of 0 and
// entry 3 after one step forward. Null means no selection, an empty slot or an object that is not
// a PICKUP.
PICKUP* GAME_PLAYING_INTERFACE::GetSelectedItem() const
{
    const int entry = SlotToEntry(m_SelectedSlot);
    const INVENTORY* inventory = entry >= 0 ? PlayerInventory(GetGame()) : nullptr;
    return inventory ? dynamic_cast<PICKUP*>(inventory->GetItemObject(entry)) : nullptr;
}

// Keeps the strip from running past the last entry when more than five are held: with 7 entries a
// first slot of 4 comes back to 2, showing entries 2 to 6. With exactly five there is no upper
// limit, and the strip turns round through the wrap in SlotToEntry.
void GAME_PLAYING_INTERFACE::ClampInventoryScroll()
{
    const INVENTORY* inventory = PlayerInventory(GetGame());
    const int count = inventory ? inventory->GetCount() : 0;
    if (count > 5 && m_FirstSlot > count - 5)
        m_FirstSlot = count - 5;
    // Fewer than five entries neither scroll nor wrap: a first slot left past
    // them (by a wrapped strip losing an item) would show nothing at all.
    if (count < 5)
        m_FirstSlot = 0;
    if (m_FirstSlot < 0)
        m_FirstSlot = 0;
}

// Hands the item to its controller and, if that accepts, selects the last entry of the inventory.
// An object that is no PICKUP, has no controller or is refused changes nothing here;
// UpdateCarrying learns the outcome from the item's world entry afterwards.
void GAME_PLAYING_INTERFACE::PickUp(GAME_ENTITY* pickup)
{
    auto* item = dynamic_cast<PICKUP*>(pickup);
    PICKUP_CONTROLLER* controller = item ? item->GetPickupController() : nullptr;
    if (!controller || !controller->Pickup())
        return;
    const INVENTORY* inventory = PlayerInventory(GetGame());
    const int count = inventory ? inventory->GetCount() : 0;
    // Scrolls only when the last entry lies beyond the fifth slot. With 8 entries and a first slot
    // of 1 it would be at slot 6, so the first slot becomes 3 and the selection 4. With 3 entries
    // and a first slot of 0 nothing scrolls and slot 2 is selected.
    if (count - m_FirstSlot - 1 > 4)
        m_FirstSlot = count - 5;
    // A pickup used up on the spot adds nothing; with nothing left to point
    // at, the selection is none rather than a slot before the strip.
    const int selected = count - m_FirstSlot - 1;
    m_SelectedSlot = selected >= 0 && selected < GPI_SLOT_COUNT ? selected : GPI_NO_SLOT;

    // A screen that is already open is left alone. The item is still read here after Pickup(), so
    // it must outlive that call even when it is used up.
    if (m_MapScreen && !m_MapScreen->IsVisible() && IsTrue(item, "Enable Map"))
        m_MapScreen->Show(1);
    if (m_CompassScreen && !m_CompassScreen->IsVisible() && IsTrue(item, "Enable Compass"))
        m_CompassScreen->Show(1);
}

// Brings the selection back onto the last entry after the inventory has shrunk by one. Going from
// 6 entries to 5 with a first slot of 1 and slot 4 selected, 5 - 1 matches the selection, the
// first slot drops to 0 and slot 4 shows entry 4. Going from 4 to 3 with slot 3 selected, the
// selection itself moves to slot 2.
void GAME_PLAYING_INTERFACE::UpdateInventoryScroll()
{
    const INVENTORY* inventory = PlayerInventory(GetGame());
    const int count = inventory ? inventory->GetCount() : 0;
    // Only a selection left one past the last entry moves.
    if (m_SelectedSlot != count - m_FirstSlot)
        return;
    // In the other branch the first slot cannot fall below zero: a selected slot of at most 4 with
    // five or more entries means that m_FirstSlot was at least 1.
    if (count < 5)
    {
        m_FirstSlot = 0;
        m_SelectedSlot = count > 0 ? count - 1 : GPI_NO_SLOT;
    }
    else
        --m_FirstSlot;
}

// ---- carrying ----

void GAME_PLAYING_INTERFACE::StartCarrying(GAME_ENTITY* pickup, const VECTOR3& hitPoint)
{
    if (!pickup || !m_Owner)
        return;
    const VECTOR3 position = pickup->GetPosition();
    // The offset runs from the item's origin to the point that was hit. UpdateCarrying takes it
    // off the near point to get where its sweep begins.
    m_Owner->SetGrabOffset(hitPoint - position);
    // The item must not move by itself while the mouse moves it; LetGo sets it moving again if it
    // is released where it can stay.
    if (MOVABLE_OBJECT* movable = pickup->AsMovable())
        movable->SetMoving(false);
    SelectViewCamera();
    // This is where the item goes back to if it is released while it has no valid place.
    m_Owner->SetCarryStart(position);
    // It stands where it stood, so a release without a move keeps it there.
    m_Owner->SetCarryPlaced(true);
    m_Owner->SetDraggingFromInventory(false);
    m_Owner->SetCarryFromInventory(false);
    m_Owner->SetModeTarget(pickup);
    m_Owner->SetInteractionMode(INTERACTION_HOLD_OBJECT);
    pickup->StackOn(nullptr, nullptr);
    pickup->UnstackAll();
    MarkCarried(pickup, true);
}

// One step of a carry. A missing target ends it; a released button drops the item, restores it or
// puts it away; the inventory area takes it in; otherwise it follows the pick ray and is tested
// against the player's body. The result of that test is kept for the step in which the button
// comes up.
void GAME_PLAYING_INTERFACE::UpdateCarrying()
{
    if (!m_Owner)
        return;
    GAME_ENTITY* target = AsEntity(m_Owner->GetModeTarget());
    auto backToPlaying = [this]
    {
        m_Owner->SetCarryFromInventory(false);
        m_Owner->SetInteractionMode(INTERACTION_PLAYING);
        m_Owner->SetModeTarget(nullptr);
    };
    // This also ends a carry that finished over the inventory: the branch for that returns without
    // changing the mode, and the next step finds the item without a world entry.
    if (!target || !target->GetWorldEntry())
    {
        backToPlaying();
        return;
    }
    MOUSE_INFO& mouse = m_Owner->GetMouseInfo();

    if (!mouse.m_Left)
    {
        // There are three outcomes: an item out of the inventory with no valid place goes back in,
        // an item from the world with none returns to its start, and a placed one is let go where
        // it is.
        const bool placed = m_Owner->IsCarryPlaced();
        if (!placed && m_Owner->IsCarryFromInventory())
        {
            PickUp(target);
            // Refused by its controller, it stays in the world, seen and solid.
            if (target->GetWorldEntry())
                LetGo(target, true);
        }
        else
        {
            if (!placed)
                target->GetPlacement().SetPosition(m_Owner->GetCarryStart());
            LetGo(target, placed);
            // The placement may just have been moved back to the start, and the model has to
            // follow it.
            target->UpdateModelTransforms();
        }
        backToPlaying();
        return;
    }

    INTERFACE_ELEMENT* hovered = nullptr;
    if (INTERFACE_ROOT* root = m_Owner->GetRoot())
        hovered = root->HitTest(mouse.m_X, mouse.m_Y);
    if (hovered && IsInventoryAreaId(hovered->GetId()))
    {
        // The mode stays on hold. An item the controller refuses keeps its world entry and is
        // offered again on the next step if the cursor is still over the area.
        PickUp(target);
        return;
    }

    float fx = 0.0f, fy = 0.0f;
    VECTOR3 nearPoint, farPoint;
    GAME_WORLD* world = GetGameWorld();
    // Without a ray, as when the cursor is outside the game view, the item stays where it was, and
    // the last placed result still decides what a release does.
    if (!world || !ToGameViewFraction(POINT{mouse.m_X, mouse.m_Y}, fx, fy) ||
        !GetPickRay(fx, fy, nearPoint, farPoint))
        return;
    VECTOR3 along = farPoint - nearPoint;
    along.Normalise();
    const VECTOR3 wanted = nearPoint + along * CARRY_DISTANCE;
    // The sweep starts at the near point less the grab offset and heads for the point
    // CARRY_DISTANCE along the ray, so that things in between can stop the item short.
    VECTOR3 position = nearPoint - m_Owner->GetGrabOffset();
    world->MoveWithCollision(CarryBody(target), position, nullptr, wanted, false, false, false, false);
    target->GetPlacement().SetPosition(position);
    target->UpdateModelTransforms();

    VECTOR3 direction = target->GetPosition() - nearPoint;
    direction.Normalise();
    m_Owner->SetCarriedDirection(direction);
    VECTOR3 boxSize;
    if (const WORLD_ENTRY* entry = target->GetWorldEntry())
        entry->GetBoxSize(boxSize);
    VECTOR3 playerHalf;
    if (PLAYER* player = GetGame() ? GetGame()->GetPlayer() : nullptr)
        player->GetHalfExtents(playerHalf);
    VECTOR3 itemReach, bodyReach;
    boxSize.MultiplyComponents(itemReach, direction);
    playerHalf.MultiplyComponents(bodyReach, direction);
    // Item and player are compared along the line between them, each size weighted by the
    // direction. Straight along z, with the item 1.5 away, a box size of 0.4 and a player half
    // extent of 0.3, 1.5 - 0.4 - 0.3 leaves 0.8 and the item is placed; at 0.5 away the result is
    // -0.2 and it is not.
    VECTOR3 clearance = (target->GetPosition() - itemReach) - (nearPoint + bodyReach);
    // Normalising keeps the sign of the dot product below, which is all the test uses.
    clearance.Normalise();
    // Pulled back into the player's body, the item disappears until it is
    // moved out again.
    const bool placed = DotProduct(clearance, direction) >= 0.0f;
    m_Owner->SetCarryPlaced(placed);
    target->SetNodeDisplayValue(placed ? 1 : 0);
}

// Waits, after a drag has begun on a slot, for the cursor to leave the inventory. Until then the
// item stays in its entry, so a release cancels with nothing to undo. Once outside, the item is
// returned to the world and the drag becomes a carry, which UpdateCarrying takes over.
void GAME_PLAYING_INTERFACE::UpdateInventoryDrag(bool overInventoryArea)
{
    if (!m_Owner || !m_Owner->IsDraggingFromInventory())
        return;
    if (!m_Owner->GetMouseInfo().m_Left)
    {
        m_Owner->SetDraggingFromInventory(false);
        m_Owner->SetModeTarget(nullptr);
        return;
    }
    if (overInventoryArea)
        return;
    // Cleared before the controller is asked, so that a refusal ends the drag instead of being
    // tried again on the next step.
    m_Owner->SetDraggingFromInventory(false);
    auto* item = dynamic_cast<PICKUP*>(m_Owner->GetModeTarget());
    PICKUP_CONTROLLER* controller = item ? item->GetPickupController() : nullptr;
    if (!controller || !controller->ReturnToWorld())
    {
        m_Owner->SetModeTarget(nullptr);
        return;
    }
    // There is no grabbed point and no earlier place in the world. The start set here is not used
    // for a return, because an unplaced item out of the inventory goes through PickUp on release.
    m_Owner->SetGrabOffset(VECTOR3());
    m_Owner->SetCarryStart(VECTOR3());
    // Not yet anywhere it can stay: let go at once, it goes back in.
    m_Owner->SetCarryPlaced(false);
    m_Owner->SetCarryFromInventory(true);
    MarkCarried(item, true);
    m_Owner->SetInteractionMode(INTERACTION_HOLD_OBJECT);
}

// ---- buttons and events ----

void GAME_PLAYING_INTERFACE::UpdateItemButtons()
{
    const bool selected = SlotToEntry(m_SelectedSlot) >= 0;
    const bool examining = m_ExamineWindow && m_ExamineWindow->IsVisible();
    PICKUP* item = GetSelectedItem();
    // The button also stays while its window is open, so that it can still close the window after
    // the last item has gone.
    if (m_ExamineButton)
        m_ExamineButton->Show(examining || selected ? 1 : 0);
    if (m_ThrowButton)
        m_ThrowButton->Show(selected ? 1 : 0);
    // This one asks the item itself, so an entry that cannot be used still gets the examine and
    // throw buttons.
    if (m_UseButton)
        m_UseButton->Show(item && item->CanBeUsed() ? 1 : 0);
}

// The window and the button's latch change together; hiding the window alone would leave the
// button looking pressed.
void GAME_PLAYING_INTERFACE::HideExamineWindow()
{
    if (m_ExamineWindow)
        m_ExamineWindow->Show(0);
    if (m_ExamineButton)
        m_ExamineButton->SetLatched(0);
}

// Returns -1 for an event it does not take, 1 for one dealt with and 0 for one that is its own but
// led to nothing, such as dragging an empty slot or a throw the controller refuses. Slot ids run
// on from ID_GPI_FIRST_SLOT, so subtracting that gives the slot number.
int GAME_PLAYING_INTERFACE::HandleInventoryEvent(int32_t code, int32_t elementId)
{
    if (elementId == ID_GPI_EXAMINE_WINDOW)
    {
        if (code != MOUSE_LEFT_PRESSED && code != MOUSE_LEFT_CLICKED)
            return -1;
        HideExamineWindow();
        return 1;
    }
    const bool slot = elementId >= ID_GPI_FIRST_SLOT && elementId < ID_GPI_FIRST_SLOT + GPI_SLOT_COUNT;
    if (code == MOUSE_LEFT_DRAGGED && slot)
    {
        const INVENTORY* inventory = PlayerInventory(GetGame());
        const int entry = SlotToEntry(elementId - ID_GPI_FIRST_SLOT);
        GAME_ENTITY* object = inventory && entry >= 0 ? inventory->GetItemObject(entry) : nullptr;
        // An empty slot has nothing to drag out.
        if (!object || !m_Owner)
            return 0;
        // Only the target and the flag are set; the item leaves its entry in UpdateInventoryDrag,
        // once the cursor is off the inventory.
        m_Owner->SetModeTarget(object);
        m_Owner->SetDraggingFromInventory(true);
        return 1;
    }
    if (code != MOUSE_LEFT_CLICKED)
        return -1;

    const INVENTORY* inventory = PlayerInventory(GetGame());
    const int count = inventory ? inventory->GetCount() : 0;
    switch (elementId)
    {
    case ID_GPI_INVENTORY_BACK:
        if (count >= 5 && m_FirstSlot > 0)
            --m_FirstSlot;
        return 1;
    case ID_GPI_INVENTORY_FORWARD:
        // No upper limit is applied here. ClampInventoryScroll pulls the strip back when there are
        // more than five entries; with exactly five it turns round, and a first slot of 1 shows
        // entries 1, 2, 3, 4 and 0.
        if (count >= 5)
            ++m_FirstSlot;
        return 1;
    case ID_GPI_EXAMINE_BUTTON:
    {
        if (!m_ExamineWindow)
            return 1;
        const int show = m_ExamineWindow->IsVisible() ? 0 : 1;
        m_ExamineWindow->Show(show);
        if (m_ExamineButton)
            m_ExamineButton->SetLatched(show);
        return 1;
    }
    case ID_GPI_THROW_BUTTON:
    {
        PICKUP* item = GetSelectedItem();
        PICKUP_CONTROLLER* controller = item ? item->GetPickupController() : nullptr;
        return controller && controller->Throw() ? 1 : 0;
    }
    case ID_GPI_USE_BUTTON:
    {
        PICKUP* item = GetSelectedItem();
        PICKUP_CONTROLLER* controller = item ? item->GetPickupController() : nullptr;
        if (!controller || !m_Owner)
            return 0;
        // Weapons are tested before cameras, and neither reaches the controller's Use(): they
        // change the interaction mode instead. The weapon is made the mode target before the
        // switch, so that it is in place when the new mode begins.
        if (item->GetWeaponController())
        {
            m_Owner->SetModeTarget(item);
            return m_Owner->SetInteractionMode(INTERACTION_WEAPON_DRAWN) ? 1 : 0;
        }
        if (item->IsCamera())
            return m_Owner->SetInteractionMode(INTERACTION_CAMERA) ? 1 : 0;
        return controller->Use() ? 1 : 0;
    }
    default:
        break;
    }
    if (slot)
    {
        const int index = elementId - ID_GPI_FIRST_SLOT;
        // A click on an empty slot keeps the old selection but still counts as handled.
        if (SlotToEntry(index) >= 0)
            m_SelectedSlot = index;
        return 1;
    }
    return -1;
}

// ---- drawing ----

int32_t GAME_PLAYING_INTERFACE::DrawInventorySlot(INTERFACE_ELEMENT* element, void* context, int x, int y, int force,
                                                  void*, int32_t slot)
{
    // The routine is given an element, not a page, so the game page has to be looked up.
    GAME_PLAYING_INTERFACE* self = FindGamePage();
    if (!element || !self)
        return 0;
    const RECT rectangle = ElementRect(element, x, y);
    // The selected slot shows its pressed image in place of the element's own drawing; the icon
    // and number go on top either way.
    if (slot == self->m_SelectedSlot)
    {
        if (TEXTURE* pressed = element->GetPressedImage(); pressed && g_Renderer)
            g_Renderer->DrawTextureRect(pressed, &rectangle, nullptr, nullptr, false, false);
    }
    else
        element->Draw(context, x, y, force);

    const int index = self->SlotToEntry(slot);
    const INVENTORY* inventory = index >= 0 ? PlayerInventory(self->GetGame()) : nullptr;
    const INVENTORY_ENTRY* entry = inventory ? inventory->GetEntry(index) : nullptr;
    if (!entry)
        return 1;
    // Two pixels are left free on each side, so that the slot's edge stays visible around the
    // icon.
    const RECT inner = {rectangle.left + 2, rectangle.top + 2, rectangle.right - 2, rectangle.bottom - 2};
    if (TEXTURE* icon = entry->GetIcon(); icon && g_Renderer)
        g_Renderer->DrawTextureRect(icon, &inner, nullptr, nullptr, false, false);
    if (entry->IsAmmunition())
        self->DrawNumber(entry->GetQuantity(), inner);
    return 1;
}

int32_t GAME_PLAYING_INTERFACE::DrawLoadBar(INTERFACE_ELEMENT* element, void*, int x, int y, int)
{
    GAME_PLAYING_INTERFACE* self = FindGamePage();
    INVENTORY* inventory = self ? PlayerInventory(self->GetGame()) : nullptr;
    TEXTURE* image = element ? element->GetNormalImage() : nullptr;
    if (!inventory || !image || !g_Renderer)
        return 1;
    // A limit lowered below what is carried gives more than 1: the bar
    // stays inside its screen.
    const float load = std::min(inventory->GetLoad(), 1.0f);
    // std::min passes a NaN in its first argument through, and turning that into an int would be
    // undefined. Positive infinity has already become 1 and gives a full bar.
    if (!std::isfinite(load))
        return 1;
    const RECT rectangle = ElementRect(element, x, y);
    // On a screen 200 pixels wide a load of 0.25 gives a bar of 50, tinted 0.25 and 0.75 in the
    // first two components, so the colour shifts as the load grows. The width is cut down to whole
    // pixels: a load under 0.005 draws no bar there.
    const int width = int(load * float(rectangle.right - rectangle.left));
    if (width <= 0)
        return 1;
    const RECT bar = {rectangle.left, rectangle.top, rectangle.left + width, rectangle.bottom};
    const float tint[4] = {load, 1.0f - load, 0.0f, 1.0f};
    g_Renderer->DrawTextureRect(image, &bar, nullptr, tint, true, false);
    return 1;
}

int32_t GAME_PLAYING_INTERFACE::DrawExamineWindow(INTERFACE_ELEMENT* element, void* context, int x, int y, int force)
{
    GAME_PLAYING_INTERFACE* self = FindGamePage();
    if (!element || !self)
        return 0;
    // The window's own drawing comes first; smoke, model and texts are laid over it in that order.
    element->Draw(context, x, y, force);
    const RECT rectangle = ElementRect(element, x, y);
    const int width = rectangle.right - rectangle.left;

    const int index = self->SlotToEntry(self->m_SelectedSlot);
    const INVENTORY* inventory = index >= 0 ? PlayerInventory(self->GetGame()) : nullptr;
    const INVENTORY_ENTRY* entry = inventory ? inventory->GetEntry(index) : nullptr;
    if (!entry)
    {
        self->DrawScaledText(self->m_ItemFont, EMPTY_INVENTORY_TEXT, rectangle, FORMAT_CENTRED_LINE,
                             EMPTY_INVENTORY_COLOUR, false, 0);
        return 1;
    }

    if (SCENE_NODE* model = entry->GetModel())
    {
        // The effect is made the first time an item with a model is shown, then kept by the page.
        // Only its emitter is advanced here, by the frame time; what is drawn is the texture the
        // funnel emitters share.
        if (!self->m_ExamineBackdrop)
            self->m_ExamineBackdrop = std::make_unique<PARTICLE_EFFECT>(EXAMINE_BACKDROP_TYPE);
        if (PARTICLE_EMITTER* emitter = self->m_ExamineBackdrop->GetEmitter())
            emitter->Update(g_Renderer ? g_Renderer->GetFrameTime() : 0.0f);
        if (TEXTURE* smoke = FUNNEL_EMITTER::GetSharedTexture())
            DrawBackdropQuad(smoke, rectangle);
        // In a window 400 wide and 300 high at the origin, the preview takes x 0 to 200, the name
        // 8 to 208 in the top 24 pixels, and the description 216 to 384 by 32 to 284.
        const RECT half = {rectangle.left, rectangle.top, rectangle.right - width / 2, rectangle.bottom};
        self->DrawModelPreview(model, entry->GetRadius(), half);
    }

    const RECT name = {rectangle.left + 8, rectangle.top, rectangle.left + 8 + width / 2, rectangle.top + 24};
    self->DrawScaledText(self->m_ItemFont, entry->GetName(), name, FORMAT_SINGLE_LINE, ITEM_NAME_COLOUR, true,
                         ITEM_NAME_SHADOW);
    const RECT description = {rectangle.left + width / 2 + 16, rectangle.top + 32, rectangle.right - 16,
                              rectangle.bottom - 16};
    // The description is the text GetDisplayName returns; when that is null only the name is
    // shown.
    if (const char* text = entry->GetDisplayName())
        self->DrawScaledText(self->m_DescriptionFont, text, description, FORMAT_WORD_BREAK, DESCRIPTION_COLOUR, false,
                             0);
    return 1;
}

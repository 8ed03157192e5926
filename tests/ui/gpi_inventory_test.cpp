// The game page's inventory strip on a real player's inventory of real
// pickups: which entry each slot shows (wrap and clamp), the scroll and slot
// clicks, picking up and the selection it makes, the scroll after an item
// leaves, carrying a pickup pressed in the view, dragging an item out of the
// inventory, and the load bar and examine window drawn on the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "characters/player.h"
#include "core/folder_source.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/inventory.h"
#include "objects/pickup.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/back_buffer.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/gpi_fixture.h"
#include "tests/ui/interface_2d_fixture.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "ui/interface_root.h"
#include "world/game_world.h"
#include "world/world_entry.h"

namespace
{
// The HUD's own size, so that a HUD unit is a pixel.
constexpr int INVENTORY_SCREEN_WIDTH = 1024;
constexpr int INVENTORY_SCREEN_HEIGHT = 768;

std::string PickupLines(const std::string& onPickup)
{
    return "Object=metrebox.obj\r\nDescription=Something to carry\r\nOn pickup=" + onPickup +
           "\r\nState=In World\r\nOwner=\r\nSpecial FX=None\r\nReappear After=2\r\nReappear Timer=0\r\nWeight=1\r\n";
}

TEST_DATASET_WORLD* MakeInventoryWorld()
{
    return new TEST_DATASET_WORLD("varnel_gpi_inventory", [](const std::filesystem::path& root) {
        const std::filesystem::path folder = root / GetPaletteKindFolder(PALETTE_PICKUP);
        WriteTestText(folder / "ball.pickup", "Name=Ball\r\nAmmunition Type=N/A\r\nQuantity=0\r\n" +
                                                  PickupLines("Add to Inventory"));
        // Eaten where it lies: nothing goes into the inventory.
        WriteTestText(folder / "apple.pickup", "Name=Apple\r\nAmmunition Type=N/A\r\n" + PickupLines("Use"));
        return true;
    });
}

// The game page on a 1024 x 768 device, over a real world and a game whose
// player may carry ten items.
class GPI_INVENTORY_TEST : public INTERFACE_2D_FIXTURE
{
protected:
    GPI_INVENTORY_TEST() : INTERFACE_2D_FIXTURE(4, 4, INVENTORY_SCREEN_WIDTH, INVENTORY_SCREEN_HEIGHT) {}

    void SetUp() override
    {
        INTERFACE_2D_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        m_World.reset(MakeInventoryWorld());
        ASSERT_TRUE(m_World->IsReady());
        ASSERT_TRUE(Start(GamePageInterfaceAsc({}, INVENTORY_SCREEN_WIDTH, INVENTORY_SCREEN_HEIGHT)))
            << (m_Boxes.empty() ? "" : m_Boxes[0]);
        Pane().SetGameWorld(&m_World->GameWorld());
        Pane().Layout(INVENTORY_SCREEN_WIDTH, INVENTORY_SCREEN_HEIGHT, false);
    }
    void TearDown() override
    {
        if (m_Interface)
            Pane().SetGameWorld(nullptr);
        if (m_World)
            UnloadTestGame(m_World->GameWorld(), m_Game);
        m_Interface.reset();
        m_World.reset();
        INTERFACE_2D_FIXTURE::TearDown();
    }

    GAME_PLAYING_INTERFACE& Pane() { return m_Interface->GetGamePlayingPane(); }

    // A game of `count` balls (and the extra blocks) in the world, the player
    // allowed ten items; none carried yet.
    void LoadBalls(int count, const std::string& extra = "")
    {
        std::string blocks = extra;
        for (int i = 0; i < count; ++i)
            blocks += TestPlacedBlock("PICKUP", "ball.pickup", "Ball " + std::to_string(i), -8.0f + float(i), 0.5f,
                                      8.0f);
        m_Game = LoadTestGame(m_World->GameWorld(), TestGameText("Inventory Game", "1.1 Build 0", blocks));
        ASSERT_NE(m_Game, nullptr);
        ASSERT_TRUE(m_Game->AddAllToWorld());
        m_Player = m_Game->GetPlayer();
        ASSERT_NE(m_Player, nullptr);
        m_Inventory = m_Player->GetInventory();
        ASSERT_NE(m_Inventory, nullptr);
        m_Player->GetProperties().Find("Inventory Count Limit")->SetValue(TYPED_VALUE(int32_t(10)));
        Pane().SetFirstSlot(0);
        Pane().SetSelectedSlot(GPI_NO_SLOT);
    }
    PICKUP* Ball(int i) const { return dynamic_cast<PICKUP*>(m_Game->FindObject(("Ball " + std::to_string(i)).c_str())); }
    // The first `count` balls picked up through the page, in order.
    void PickUpBalls(int count)
    {
        for (int i = 0; i < count; ++i)
            Pane().PickUp(Ball(i));
        ASSERT_EQ(m_Inventory->GetCount(), count);
    }
    std::vector<int> Slots()
    {
        std::vector<int> entries;
        for (int slot = 0; slot < GPI_SLOT_COUNT; ++slot)
            entries.push_back(Pane().SlotToEntry(slot));
        return entries;
    }
    void Click(int32_t id) { Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, id); }

    std::unique_ptr<TEST_DATASET_WORLD> m_World;
    GAME* m_Game = nullptr;
    PLAYER* m_Player = nullptr;
    INVENTORY* m_Inventory = nullptr;
};

// ---- the strip ----

TEST_F(GPI_INVENTORY_TEST, SlotsShowTheirEntriesWrapAndClampByItemCount)
{
    struct CASE
    {
        int m_Count;
        int m_First;             // set before the frame's clamp
        int m_FirstAfterClamp;
        std::vector<int> m_Entries;
    };
    const std::vector<CASE> cases = {
        {3, 0, 0, {0, 1, 2, -1, -1}},
        {3, 2, 0, {0, 1, 2, -1, -1}},
        // Exactly five wrap from the last entry to the first, without end.
        {5, 1, 1, {1, 2, 3, 4, 0}},
        {5, 7, 7, {2, 3, 4, 0, 1}},
        {6, 1, 1, {1, 2, 3, 4, 5}},
        {6, 4, 1, {1, 2, 3, 4, 5}},
        // Seven keep the first slot within 0..2, so the strip ends at the last.
        {7, 9, 2, {2, 3, 4, 5, 6}},
        {7, -3, 0, {0, 1, 2, 3, 4}},
    };
    for (const CASE& c : cases)
    {
        LoadBalls(c.m_Count);
        PickUpBalls(c.m_Count);
        Pane().SetFirstSlot(c.m_First);
        Pane().ClampInventoryScroll();
        EXPECT_EQ(Pane().GetFirstSlot(), c.m_FirstAfterClamp) << c.m_Count << " items, first " << c.m_First;
        EXPECT_EQ(Slots(), c.m_Entries) << c.m_Count << " items, first " << c.m_First;
        EXPECT_EQ(Pane().SlotToEntry(GPI_NO_SLOT), -1);
        UnloadTestGame(m_World->GameWorld(), m_Game);
    }
}

TEST_F(GPI_INVENTORY_TEST, TheScrollButtonsMoveOnlyFiveOrMoreAndSlotsSelectOnlyEntries)
{
    LoadBalls(3);
    PickUpBalls(3);
    Click(ID_GPI_INVENTORY_FORWARD);
    Click(ID_GPI_INVENTORY_BACK);
    EXPECT_EQ(Pane().GetFirstSlot(), 0);
    // Slot 4 shows nothing: the selection stays on the new item.
    EXPECT_EQ(Pane().GetSelectedSlot(), 2);
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, ID_GPI_FIRST_SLOT + 4), 1);
    EXPECT_EQ(Pane().GetSelectedSlot(), 2);
    Click(ID_GPI_FIRST_SLOT + 1);
    EXPECT_EQ(Pane().GetSelectedSlot(), 1);
    EXPECT_EQ(Pane().GetSelectedItem(), Ball(1));
    UnloadTestGame(m_World->GameWorld(), m_Game);

    LoadBalls(5);
    PickUpBalls(5);
    for (int i = 0; i < 6; ++i)
        Click(ID_GPI_INVENTORY_FORWARD);
    EXPECT_EQ(Pane().GetFirstSlot(), 6);
    EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 3, 4, 0}));
    Pane().SetFirstSlot(1);
    Click(ID_GPI_INVENTORY_BACK);
    Click(ID_GPI_INVENTORY_BACK);
    EXPECT_EQ(Pane().GetFirstSlot(), 0);
    // Not an inventory row.
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, ID_GPI_MAP), -1);
}

TEST_F(GPI_INVENTORY_TEST, PickingUpSelectsTheNewItemAndScrollsToIt)
{
    LoadBalls(6);
    Pane().PickUp(Ball(0));
    EXPECT_EQ(Pane().GetSelectedSlot(), 0);
    for (int i = 1; i < 5; ++i)
        Pane().PickUp(Ball(i));
    EXPECT_EQ(Pane().GetFirstSlot(), 0);
    EXPECT_EQ(Pane().GetSelectedSlot(), 4);
    // The sixth: slot 4 with the strip moved on by one.
    Pane().PickUp(Ball(5));
    EXPECT_EQ(Pane().GetFirstSlot(), 1);
    EXPECT_EQ(Pane().GetSelectedSlot(), 4);
    EXPECT_EQ(Pane().GetSelectedItem(), Ball(5));
    EXPECT_FALSE(Ball(5)->IsInWorld());
    // Refused (already held): nothing changes.
    Pane().SetSelectedSlot(0);
    Pane().PickUp(Ball(5));
    EXPECT_EQ(Pane().GetSelectedSlot(), 0);
    Pane().PickUp(nullptr);
}

TEST_F(GPI_INVENTORY_TEST, APickupThatEnablesTheMapOrCompassShowsIt)
{
    LoadBalls(3);
    INTERFACE_ELEMENT* map = FindElementById(ID_GPI_MAP);
    INTERFACE_ELEMENT* compass = FindElementById(ID_GPI_COMPASS);
    ASSERT_TRUE(map && compass);
    map->Show(0);
    compass->Show(0);
    Pane().PickUp(Ball(0));
    EXPECT_FALSE(map->IsVisible());
    EXPECT_FALSE(compass->IsVisible());
    Ball(1)->GetProperties().Create("Enable Map", TYPED_VALUE(true));
    Pane().PickUp(Ball(1));
    EXPECT_TRUE(map->IsVisible());
    EXPECT_FALSE(compass->IsVisible());
    Ball(2)->GetProperties().Create("Enable Compass", TYPED_VALUE(true));
    Pane().PickUp(Ball(2));
    EXPECT_TRUE(compass->IsVisible());
}

TEST_F(GPI_INVENTORY_TEST, APickupUsedOnTheSpotWithNothingCarriedSelectsNothing)
{
    LoadBalls(0, TestPlacedBlock("PICKUP", "apple.pickup", "Apple", 0.0f, 0.5f, 4.0f));
    auto* apple = dynamic_cast<PICKUP*>(m_Game->FindObject("Apple"));
    ASSERT_NE(apple, nullptr);
    Pane().PickUp(apple);
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_EQ(Pane().GetSelectedSlot(), GPI_NO_SLOT);
    EXPECT_EQ(Pane().GetSelectedItem(), nullptr);
    for (int slot = -1; slot < GPI_SLOT_COUNT; ++slot)
        EXPECT_EQ(Pane().SlotToEntry(slot), -1) << slot;
}

TEST_F(GPI_INVENTORY_TEST, TheScrollFollowsAnItemLeavingTheInventory)
{
    // The last of five, selected, leaves: the new last is selected.
    LoadBalls(5);
    PickUpBalls(5);
    ASSERT_EQ(Pane().GetSelectedSlot(), 4);
    ASSERT_TRUE(Ball(4)->GetPickupController()->ReturnToWorld());
    Pane().UpdateInventoryScroll();
    EXPECT_EQ(Pane().GetFirstSlot(), 0);
    EXPECT_EQ(Pane().GetSelectedSlot(), 3);
    EXPECT_EQ(Pane().GetSelectedItem(), Ball(3));
    UnloadTestGame(m_World->GameWorld(), m_Game);

    // The only one leaves: nothing is selected.
    LoadBalls(1);
    PickUpBalls(1);
    ASSERT_TRUE(Ball(0)->GetPickupController()->ReturnToWorld());
    Pane().UpdateInventoryScroll();
    EXPECT_EQ(Pane().GetSelectedSlot(), GPI_NO_SLOT);
    UnloadTestGame(m_World->GameWorld(), m_Game);

    // Of six shown from the second, the last leaves: the strip moves back.
    LoadBalls(6);
    PickUpBalls(6);
    ASSERT_EQ(Pane().GetFirstSlot(), 1);
    ASSERT_TRUE(Ball(5)->GetPickupController()->ReturnToWorld());
    Pane().UpdateInventoryScroll();
    EXPECT_EQ(Pane().GetFirstSlot(), 0);
    EXPECT_EQ(Pane().GetSelectedSlot(), 4);
    EXPECT_EQ(Pane().GetSelectedItem(), Ball(4));
    // A selection still on an entry stays.
    Pane().UpdateInventoryScroll();
    EXPECT_EQ(Pane().GetSelectedSlot(), 4);
}

TEST_F(GPI_INVENTORY_TEST, AWrappedStripThatLosesAnItemShowsEveryItemLeft)
{
    LoadBalls(5);
    PickUpBalls(5);
    for (int i = 0; i < 3; ++i)
        Click(ID_GPI_INVENTORY_FORWARD);
    ASSERT_TRUE(Ball(0)->GetPickupController()->ReturnToWorld());
    Pane().UpdateInventoryScroll();
    Pane().ClampInventoryScroll();
    EXPECT_EQ(Slots(), (std::vector<int>{0, 1, 2, 3, -1}));
}

// ---- carrying and dragging ----

class GPI_CARRY_TEST : public GPI_INVENTORY_TEST
{
protected:
    // A ball standing at the origin, the player behind it looking along +z
    // from view 0, the game page playing.
    void SetUpCarry()
    {
        LoadBalls(1);
        m_Ball = Ball(0);
        m_Ball->GetPlacement().SetPosition(VECTOR3(0.0f, 0.0f, 0.0f));
        m_Ball->UpdateModelTransforms();
        m_Player->SetPosition(VECTOR3(0.0f, 1.0f, -5.0f));
        GAME_VIEW& view = m_World->GameWorld().GetView(0);
        view.m_Camera.m_Position = VECTOR3(0.0f, 1.5f, -5.0f);
        view.m_Camera.m_Rotation = MATRIX();
        m_Interface->SetInteractionMode(INTERACTION_PLAYING);
    }
    void Mouse(int x, int y, bool left)
    {
        MOUSE_INFO& mouse = m_Interface->GetMouseInfo();
        mouse.m_X = x;
        mouse.m_Y = y;
        mouse.m_Left = left ? 1 : 0;
    }
    bool Carried() const { return m_Ball->GetWorldEntry() && (m_Ball->GetWorldEntry()->m_Flags & 0x2000) != 0; }

    PICKUP* m_Ball = nullptr;
};

TEST_F(GPI_CARRY_TEST, APickupAtTheOriginCarriedInTheViewStaysInTheWorld)
{
    SetUpCarry();
    // Pressed where it stands.
    Pane().StartCarrying(m_Ball, VECTOR3(0.0f, 0.25f, 0.0f));
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_HOLD_OBJECT);
    EXPECT_EQ(m_Interface->GetModeTarget(), m_Ball);
    EXPECT_TRUE(Carried());
    EXPECT_FALSE(m_Ball->IsMoving());
    EXPECT_EQ(m_Interface->GetCarryStart(), VECTOR3(0.0f, 0.0f, 0.0f));

    // Held in the middle of the view: 1.5 along the pick ray, shown.
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, true);
    Pane().UpdateCarrying();
    const VECTOR3 held = m_Ball->GetPosition();
    EXPECT_NEAR(held.x, 0.0f, 0.3f);
    EXPECT_LT(held.z, -3.0f);
    EXPECT_GT(m_Interface->GetCarriedDirection().z, 0.9f);

    // Let go in the view: still in the world, not carried by anyone.
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, false);
    Pane().UpdateCarrying();
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_PLAYING);
    EXPECT_EQ(m_Interface->GetModeTarget(), nullptr);
    EXPECT_TRUE(m_Ball->IsInWorld());
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_FALSE(Carried());
    EXPECT_EQ(m_Ball->GetNodeDisplayValue(), 1);
}

TEST_F(GPI_CARRY_TEST, APickupAtTheOriginPulledIntoTheBodyGoesBackThereNotIntoTheInventory)
{
    SetUpCarry();
    // A body wide enough that 1.5 along the ray still lies inside it.
    m_Player->SetRadii(VECTOR3(2.0f, 2.0f, 2.0f));
    Pane().StartCarrying(m_Ball, VECTOR3(0.0f, 0.25f, 0.0f));
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, true);
    Pane().UpdateCarrying();
    EXPECT_FALSE(m_Interface->IsCarryPlaced());
    EXPECT_EQ(m_Ball->GetNodeDisplayValue(), 0);
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, false);
    Pane().UpdateCarrying();
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_TRUE(m_Ball->IsInWorld());
    EXPECT_EQ(m_Ball->GetPosition(), VECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_Ball->GetNodeDisplayValue(), 1);
    EXPECT_FALSE(Carried());
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_PLAYING);
}

TEST_F(GPI_CARRY_TEST, AReleaseWithoutAMoveLeavesThePickupWhereItStood)
{
    SetUpCarry();
    Pane().StartCarrying(m_Ball, VECTOR3(0.0f, 0.25f, 0.0f));
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, false);
    Pane().UpdateCarrying();
    EXPECT_TRUE(m_Ball->IsInWorld());
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_EQ(m_Ball->GetPosition(), VECTOR3(0.0f, 0.0f, 0.0f));
    // Without a target the mode ends at once.
    m_Interface->SetModeTarget(nullptr);
    m_Interface->SetInteractionMode(INTERACTION_HOLD_OBJECT);
    Pane().UpdateCarrying();
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_PLAYING);
}

TEST_F(GPI_CARRY_TEST, AnItemDraggedOutAndLetGoAtOnceGoesBackIn)
{
    SetUpCarry();
    Pane().PickUp(m_Ball);
    ASSERT_EQ(m_Inventory->GetCount(), 1);
    Mouse(300, 700, true);
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_DRAGGED, ID_GPI_FIRST_SLOT), 1);
    EXPECT_TRUE(m_Interface->IsDraggingFromInventory());
    EXPECT_EQ(m_Interface->GetModeTarget(), m_Ball);
    // Still over the strip: nothing yet.
    Pane().UpdateInventoryDrag(true);
    EXPECT_EQ(m_Inventory->GetCount(), 1);
    // Out of it: back in the world and carried.
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, true);
    Pane().UpdateInventoryDrag(false);
    EXPECT_FALSE(m_Interface->IsDraggingFromInventory());
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_HOLD_OBJECT);
    EXPECT_TRUE(m_Ball->IsInWorld());
    EXPECT_TRUE(Carried());
    // Let go before it was placed anywhere: into the inventory again.
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, false);
    Pane().UpdateCarrying();
    EXPECT_EQ(m_Inventory->GetCount(), 1);
    EXPECT_FALSE(m_Ball->IsInWorld());
    EXPECT_EQ(m_Interface->GetInteractionMode(), INTERACTION_PLAYING);

    // Dragged out, carried into the view and let go there: it stays out.
    Pane().HandleInventoryEvent(MOUSE_LEFT_DRAGGED, ID_GPI_FIRST_SLOT);
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, true);
    Pane().UpdateInventoryDrag(false);
    Pane().UpdateCarrying();
    Mouse(INVENTORY_SCREEN_WIDTH / 2, INVENTORY_SCREEN_HEIGHT / 2, false);
    Pane().UpdateCarrying();
    EXPECT_EQ(m_Inventory->GetCount(), 0);
    EXPECT_TRUE(m_Ball->IsInWorld());
    EXPECT_FALSE(Carried());
}

TEST_F(GPI_CARRY_TEST, DraggingAnEmptySlotDoesNothingAndSaysNothing)
{
    SetUpCarry();
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_DRAGGED, ID_GPI_FIRST_SLOT + 2), 0);
    EXPECT_FALSE(m_Interface->IsDraggingFromInventory());
    EXPECT_EQ(m_Interface->GetModeTarget(), nullptr);
    EXPECT_TRUE(m_Boxes.empty()) << m_Boxes[0];
    // A drag let go over the strip ends without a move.
    Pane().PickUp(m_Ball);
    Mouse(300, 700, true);
    Pane().HandleInventoryEvent(MOUSE_LEFT_DRAGGED, ID_GPI_FIRST_SLOT);
    Mouse(300, 700, false);
    Pane().UpdateInventoryDrag(true);
    EXPECT_FALSE(m_Interface->IsDraggingFromInventory());
    EXPECT_EQ(m_Interface->GetModeTarget(), nullptr);
    EXPECT_EQ(m_Inventory->GetCount(), 1);
}

// ---- buttons ----

TEST_F(GPI_INVENTORY_TEST, TheItemButtonsFollowTheSelectionAndTheExamineWindow)
{
    LoadBalls(2);
    INTERFACE_ELEMENT* examine = FindElementById(ID_GPI_EXAMINE_BUTTON);
    INTERFACE_ELEMENT* throwButton = FindElementById(ID_GPI_THROW_BUTTON);
    INTERFACE_ELEMENT* use = FindElementById(ID_GPI_USE_BUTTON);
    INTERFACE_ELEMENT* window = FindElementById(ID_GPI_EXAMINE_WINDOW);
    ASSERT_TRUE(examine && throwButton && use && window);
    Pane().UpdateItemButtons();
    EXPECT_FALSE(examine->IsVisible());
    EXPECT_FALSE(throwButton->IsVisible());
    EXPECT_FALSE(use->IsVisible());

    PickUpBalls(2);
    Pane().UpdateItemButtons();
    EXPECT_TRUE(examine->IsVisible());
    EXPECT_TRUE(throwButton->IsVisible());
    // A ball has no use.
    EXPECT_FALSE(use->IsVisible());

    Click(ID_GPI_EXAMINE_BUTTON);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(examine->HasFlags(ELEMENT_LATCHED));
    // A press on the window closes it, in any mode.
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_PRESSED, ID_GPI_EXAMINE_WINDOW), 1);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(examine->HasFlags(ELEMENT_LATCHED));

    // Thrown, the item leaves the inventory; with none left only an open
    // examine window keeps its button.
    Click(ID_GPI_FIRST_SLOT);
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, ID_GPI_THROW_BUTTON), 1);
    EXPECT_EQ(m_Inventory->GetCount(), 1);
    EXPECT_TRUE(Ball(0)->IsInWorld());
    Pane().SetSelectedSlot(GPI_NO_SLOT);
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, ID_GPI_THROW_BUTTON), 0);
    EXPECT_EQ(Pane().HandleInventoryEvent(MOUSE_LEFT_CLICKED, ID_GPI_USE_BUTTON), 0);
    Click(ID_GPI_EXAMINE_BUTTON);
    Pane().UpdateItemButtons();
    EXPECT_TRUE(examine->IsVisible());
    EXPECT_FALSE(throwButton->IsVisible());
}

// ---- drawing ----

TEST_F(GPI_INVENTORY_TEST, TheLoadBarCoversItsShareTintedFromGreenToRed)
{
    LoadBalls(2);
    PickUpBalls(2);
    // Two of four: half full.
    m_Player->GetProperties().Find("Inventory Count Limit")->SetValue(TYPED_VALUE(int32_t(4)));
    ASSERT_FLOAT_EQ(m_Inventory->GetLoad(), 0.5f);
    INTERFACE_ELEMENT* bar = FindElementById(ID_GPI_LOAD_BAR);
    ASSERT_NE(bar, nullptr);
    TEXTURE* white = g_Renderer->CreateNamedTexture("load_bar_test", TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, 0, 16, 4, 1);
    ASSERT_NE(white, nullptr);
    ASSERT_TRUE(white->FillColour(1.0f, 1.0f, 1.0f, 1.0f));
    bar->SetStateImage(ELEMENT_IMAGE_NORMAL, white);
    g_Renderer->ReleaseTexture(white);

    const RECT r = bar->GetScreenRect();
    const POINT parent = bar->GetParent()->GetScreenPosition();
    auto draw = [&]
    {
        std::vector<uint32_t> pixels;
        if (!g_Renderer->BeginScene(0.0f))
            return pixels;
        g_Renderer->Clear(0);
        GAME_PLAYING_INTERFACE::DrawLoadBar(bar, nullptr, parent.x, parent.y, 1);
        g_Renderer->EndScene();
        pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
        return pixels;
    };
    std::vector<uint32_t> pixels = draw();
    ASSERT_EQ(pixels.size(), size_t(INVENTORY_SCREEN_WIDTH * INVENTORY_SCREEN_HEIGHT));
    auto at = [&](int x, int y) { return pixels[size_t(y * INVENTORY_SCREEN_WIDTH + x)] & 0xFFFFFF; };
    const int middleY = (r.top + r.bottom) / 2;
    const int half = r.left + (r.right - r.left) / 2;
    // Red 0.5, green 0.5, blue 0 over the first half; nothing after it.
    for (int x : {int(r.left), half - 1})
    {
        const uint32_t pixel = at(x, middleY);
        EXPECT_NEAR(int(pixel >> 16), 128, 2) << x;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), 128, 2) << x;
        EXPECT_EQ(pixel & 0xFF, 0u) << x;
    }
    EXPECT_EQ(at(half + 1, middleY), 0u);
    EXPECT_EQ(at(int(r.right) - 1, middleY), 0u);
    EXPECT_EQ(at(int(r.left), int(r.top) - 1), 0u);

    // Two items over a limit of one: full and red, and no further than the bar.
    m_Player->GetProperties().Find("Inventory Count Limit")->SetValue(TYPED_VALUE(int32_t(1)));
    pixels = draw();
    ASSERT_EQ(pixels.size(), size_t(INVENTORY_SCREEN_WIDTH * INVENTORY_SCREEN_HEIGHT));
    EXPECT_EQ(at(int(r.right) - 1, middleY), 0xFF0000u);
    EXPECT_EQ(at(int(r.right), middleY), 0u);
    // Nothing carried: nothing drawn.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Ball(i)->GetPickupController()->ReturnToWorld());
    pixels = draw();
    ASSERT_EQ(pixels.size(), size_t(INVENTORY_SCREEN_WIDTH * INVENTORY_SCREEN_HEIGHT));
    EXPECT_EQ(at(int(r.left), middleY), 0u);
}

TEST_F(GPI_INVENTORY_TEST, TheExamineWindowOfAnEmptyInventorySaysSoInYellow)
{
    LoadBalls(0);
    INTERFACE_ELEMENT* window = FindElementById(ID_GPI_EXAMINE_WINDOW);
    ASSERT_NE(window, nullptr);
    window->Show(1);
    const RECT r = window->GetScreenRect();
    const POINT parent = window->GetParent()->GetScreenPosition();
    ASSERT_TRUE(g_Renderer->BeginScene(0.0f));
    g_Renderer->Clear(0);
    GAME_PLAYING_INTERFACE::DrawExamineWindow(window, nullptr, parent.x, parent.y, 1);
    g_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(g_Renderer->GetDevice());
    ASSERT_EQ(pixels.size(), size_t(INVENTORY_SCREEN_WIDTH * INVENTORY_SCREEN_HEIGHT));
    // Yellow text on one line across the window's middle, nowhere else.
    int inside = 0, outside = 0, top = INVENTORY_SCREEN_HEIGHT, bottom = -1;
    for (int y = 0; y < INVENTORY_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < INVENTORY_SCREEN_WIDTH; ++x)
        {
            const uint32_t pixel = pixels[size_t(y * INVENTORY_SCREEN_WIDTH + x)] & 0xFFFFFF;
            const bool yellow = (pixel >> 16) > 0xC0 && ((pixel >> 8) & 0xFF) > 0xC0 && (pixel & 0xFF) < 0x40;
            if (!yellow)
                continue;
            const bool within = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            ++(within ? inside : outside);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    const int middle = (r.top + r.bottom) / 2;
    EXPECT_LE(top, middle);
    EXPECT_GE(bottom, middle);
    EXPECT_LT(bottom - top, 40);
}
TEST_F(GPI_INVENTORY_TEST, TheExamineWindowShowsTheSelectedItemsDescriptionOnItsRight)
{
    LoadBalls(1);
    PickUpBalls(1);
    INTERFACE_ELEMENT* window = FindElementById(ID_GPI_EXAMINE_WINDOW);
    ASSERT_NE(window, nullptr);
    window->Show(1);
    const RECT r = window->GetScreenRect();
    const POINT parent = window->GetParent()->GetScreenPosition();
    IDirect3DDevice9* device = g_Renderer->GetDevice();
    ASSERT_TRUE(g_Renderer->BeginScene(0.016f));
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
    GAME_PLAYING_INTERFACE::DrawExamineWindow(window, nullptr, parent.x, parent.y, 1);
    g_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBufferPixels(device);
    ASSERT_EQ(pixels.size(), size_t(INVENTORY_SCREEN_WIDTH * INVENTORY_SCREEN_HEIGHT));
    // "Something to carry" in yellow, right of the middle and below the name.
    const int middle = (r.left + r.right) / 2;
    int right = 0, elsewhere = 0;
    for (int y = 0; y < INVENTORY_SCREEN_HEIGHT; ++y)
        for (int x = 0; x < INVENTORY_SCREEN_WIDTH; ++x)
        {
            const uint32_t pixel = pixels[size_t(y * INVENTORY_SCREEN_WIDTH + x)] & 0xFFFFFF;
            const bool yellow = (pixel >> 16) > 0xC0 && ((pixel >> 8) & 0xFF) > 0xB0 && (pixel & 0xFF) < 0x50;
            if (!yellow)
                continue;
            if (x > middle && x < r.right - 16 && y >= r.top + 32 && y < r.bottom - 16)
                ++right;
            else
                ++elsewhere;
        }
    EXPECT_GT(right, 30);
    EXPECT_EQ(elsewhere, 0);
    // Outside the window the screen is as cleared.
    EXPECT_EQ(pixels[size_t((r.top - 2) * INVENTORY_SCREEN_WIDTH + r.left)] & 0xFFFFFF, 0x404040u);
}
} // namespace

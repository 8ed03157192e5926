// The marker under an entity on a real world: one entry however often it is
// shown, its platform on the floor and its arrow head at the top of the
// object, no floor leaving it at the object, and how it follows the object
// (or the object it) by the interface's interaction mode.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "game/dataset.h"
#include "scene/sample_objects.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_2d.h"

namespace
{
// A box that shows no marker, as locations do.
class UNMARKED_MOVABLE : public TEST_MOVABLE
{
public:
  using TEST_MOVABLE::TEST_MOVABLE;
  bool HasMarker() const override { return false; }
};

class PlacementTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    const std::filesystem::path props = m_Data.Path() / "Props";
    std::filesystem::create_directories(props);
    ASSERT_TRUE(WritePlatformArrow(props.string().c_str()));
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().string().c_str()));
    SetApplicationDataset(&m_Dataset);
  }
  void TearDown() override { SetApplicationDataset(nullptr); }

  template <class T = TEST_MOVABLE>
  T* Box(const char* name, const VECTOR3& position)
  {
    auto* object = new T(&m_World.Game());
    object->GetProperties().Create("Name", TYPED_VALUE(name));
    if (!object->InitialiseFrom(nullptr) || !object->RegisterWithGame())
    {
      object->Release();
      return nullptr;
    }
    object->SetPosition(position);
    return object;
  }

  int MarkerEntries(const WORLD_PLACEMENT& placement) const
  {
    int count = 0;
    for (WORLD_ENTRY* entry : m_World.World()->m_Entries)
      count += entry && placement.GetMarkerModel() && entry->m_Owner == placement.GetMarkerModel() ? 1 : 0;
    return count;
  }

  static float HeadHeight(const WORLD_PLACEMENT& placement)
  {
    return placement.GetArrowHead()->GetWorldPosition().y;
  }

  TEST_ENTITY_WORLD m_World;
  // The dataset's folders this test does not need are reported missing.
  BOX_RECORDER m_Boxes;
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
};

TEST_F(PlacementTest, MarkerStandsOnTheFloorWithItsHeadAtTheTopOfTheObject)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  const int entries = m_World.World()->m_Entries.GetCount();
  box->ShowMarkers();
  box->ShowMarkers();
  const WORLD_PLACEMENT& placement = box->GetPlacement();
  ASSERT_TRUE(placement.GetMarkerEntry());
  ASSERT_TRUE(placement.GetArrowHead());
  EXPECT_EQ(MarkerEntries(placement), 1);
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries + 1);

  WORLD_ENTRY* entry = placement.GetMarkerEntry();
  EXPECT_EQ(entry->m_Flags & MARKER_ENTRY_FLAGS, MARKER_ENTRY_FLAGS);
  EXPECT_EQ(entry->m_GameObject, static_cast<GAME_OBJECT*>(box));
  EXPECT_EQ(entry->m_Ambient, VECTOR4(1, 1, 1, 1));
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.y, 0.01f, 1e-4f);
  EXPECT_NEAR(HeadHeight(placement), 3.5f, 0.01f);
  EXPECT_NEAR(entry->GetRadius(), 3.495f + placement.GetBaseRadius(), 1e-4f);
  // Nothing is left excluded from later queries.
  EXPECT_EQ(WORLD_ENTRY::GetExcludedCount(), 0);

  box->HideMarkers();
  EXPECT_EQ(placement.GetMarkerEntry(), nullptr);
  EXPECT_EQ(m_World.World()->m_Entries.GetCount(), entries);
  // Leaving the world takes the marker along.
  box->ShowMarkers();
  ASSERT_TRUE(box->RemoveFromWorld());
  EXPECT_EQ(placement.GetMarkerEntry(), nullptr);
  EXPECT_EQ(MarkerEntries(placement), 0);
}

TEST_F(PlacementTest, WithoutAFloorBelowTheBaseStaysAtTheObject)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(50, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  box->ShowMarkers();
  const WORLD_PLACEMENT& placement = box->GetPlacement();
  ASSERT_TRUE(placement.GetMarkerEntry());
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.x, 50.0f, 1e-4f);
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.y, 3.005f, 1e-4f);
  EXPECT_NEAR(HeadHeight(placement), 3.505f, 1e-3f);
}

TEST_F(PlacementTest, TheMarkerFollowsTheObjectInTheDefaultMode)
{
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  box->ShowMarkers();
  WORLD_PLACEMENT& placement = box->GetPlacement();
  box->SetPosition(VECTOR3(2, 5, 1));
  ASSERT_TRUE(placement.UpdateMarker(0.02f));
  const SCENE_NODE* model = placement.GetMarkerModel();
  EXPECT_NEAR(model->m_Position.x, 2.0f, 1e-4f);
  EXPECT_NEAR(model->m_Position.z, 1.0f, 1e-4f);
  // The head keeps its height and stays at the top of the box.
  EXPECT_NEAR(HeadHeight(placement), 5.5f + 0.005f, 1e-3f);
}

TEST_F(PlacementTest, InteractionModesMoveTheMarkerOrTheObject)
{
  APP app;
  SetApplicationDataset(&m_Dataset);
  INTERFACE_2D& interface = app.GetInterface();
  TEST_MOVABLE* box = Box("box", VECTOR3(0, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(m_World.AddAllToWorld());
  WORLD_PLACEMENT& placement = box->GetPlacement();

  // Mode 4: the base at the bottom of the box, the head at its top.
  ASSERT_TRUE(interface.SetInteractionMode(4));
  box->ShowMarkers();
  ASSERT_TRUE(placement.GetMarkerEntry());
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.y, 2.505f, 1e-4f);
  EXPECT_NEAR(placement.GetArrowHead()->m_Position.y, 1.0f, 1e-4f);
  box->SetPosition(VECTOR3(1, 4, 0));
  placement.UpdateMarker(0.02f);
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.y, 3.505f, 1e-4f);
  EXPECT_NEAR(placement.GetMarkerModel()->m_Position.x, 1.0f, 1e-4f);

  // Mode 10: the head rises to the top of the box above the world's zero.
  ASSERT_TRUE(interface.SetInteractionMode(10));
  placement.UpdateMarker(0.02f);
  EXPECT_NEAR(placement.GetArrowHead()->m_Position.y, 4.495f, 1e-4f);

  // Mode 7: the object follows the arrow head, its top at the head.
  ASSERT_TRUE(interface.SetInteractionMode(7));
  placement.GetArrowHead()->SetPosition(VECTOR3(0, 2.0f, 0));
  placement.UpdateMarker(0.02f);
  const float head = HeadHeight(placement);
  EXPECT_NEAR(box->GetPosition().y, head - 0.5f, 1e-3f);
  EXPECT_NEAR(box->GetPosition().x, 1.0f, 1e-3f);
  ASSERT_TRUE(interface.SetInteractionMode(0));
  SetApplicationDataset(nullptr);
}

TEST_F(PlacementTest, NoMarkerWithoutItsModelOrForUnmarkedEntities)
{
  UNMARKED_MOVABLE* plain = Box<UNMARKED_MOVABLE>("plain", VECTOR3(0, 3, 0));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(m_World.AddAllToWorld());
  plain->ShowMarkers();
  EXPECT_EQ(plain->GetPlacement().GetMarkerEntry(), nullptr);
  EXPECT_TRUE(plain->GetPlacement().UpdateMarker(0.02f));

  SetApplicationDataset(nullptr);
  TEST_MOVABLE* box = Box("box", VECTOR3(2, 3, 0));
  ASSERT_TRUE(box);
  ASSERT_TRUE(box->AddToWorld());
  EXPECT_TRUE(box->GetPlacement().ShowMarker());
  EXPECT_EQ(box->GetPlacement().GetMarkerModel(), nullptr);
  EXPECT_EQ(box->GetPlacement().GetMarkerEntry(), nullptr);
}
} // namespace

// The pillar of the sample's modelled hall, imported by the scene compiler,
// stands as a prop of the sample game: on room one's floor, right of the
// corridor, in the start's view.
#include <gtest/gtest.h>

#include "loaded_sample_game.h"
#include "objects/prop.h"
#include "scene/scene_node.h"
#include "tools/sample_hall.h"
#include "world/tile_map.h"

TEST(SampleHall, ThePillarStandsOnRoomOnesFloor)
{
  LOADED_SAMPLE_GAME sample;
  ASSERT_TRUE(sample.Load());
  GAME* game = sample.Game();
  TILE_MAP map;
  ASSERT_TRUE(MakeSampleLocationMap(map, sample.Session().Dataset()) && FitSampleLocations(*game, map) &&
              game->BuildWorld(map));
  game->SetRunning(1);
  ASSERT_TRUE(game->AddAllToWorld());

  auto* pillar = dynamic_cast<PROP*>(game->FindWorldObject(SAMPLE_PILLAR_NAME));
  ASSERT_NE(pillar, nullptr);
  // The compiled node keeps its name from the scene.
  ASSERT_NE(pillar->GetModel(), nullptr);
  EXPECT_NE(FindNodeByName(pillar->GetModel(), SAMPLE_HALL_PILLAR_NODE), nullptr);
  VECTOR3 lo, hi;
  ASSERT_TRUE(pillar->GetBoundingBox(lo, hi));
  EXPECT_NEAR(lo.y, 0.0f, 0.02f);
  EXPECT_NEAR(hi.y, 1.6f, 0.02f);
  // Its bands are 0.6 m across; it stands clear of the doorway (x -8 to -10).
  EXPECT_NEAR(hi.x - lo.x, 0.6f, 0.02f);
  EXPECT_NEAR(0.5f * (lo.x + hi.x), -6.0f, 0.02f);
  EXPECT_NEAR(0.5f * (lo.z + hi.z), 17.2f, 0.02f);
}

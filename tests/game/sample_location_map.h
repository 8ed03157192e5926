#pragma once
// The sample game's locations fitted into a location map as the player fits
// a loaded game's (benchmarks use it too: no test framework here).

#include "game/dataset.h"
#include "game/game.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "world/tile_map.h"

// The interface's location map: 12 x 9 cells of 6 metres, tile sizes from
// the dataset's tile entries.
inline bool MakeSampleLocationMap(TILE_MAP& map, DATASET& dataset)
{
  if (map.Create(12, 9, 0, 6.0f, false, 0, 0) != 1)
    return false;
  map.SetSources(
    [&dataset](int, int index, int& width, int& height) {
      auto* entry = dynamic_cast<TILE_PALETTE_ENTRY*>(dataset.GetEntry(PALETTE_TILE, index));
      if (!entry)
        return false;
      width = entry->GetCellsX();
      height = entry->GetCellsY();
      return true;
    },
    nullptr);
  return true;
}

// Each location's tile on the cell under its position, turned by its
// "Rotation", in the order of the game's list (placement i is location i),
// as the player fits a loaded game's locations into its map.
inline bool FitSampleLocations(GAME& game, TILE_MAP& map)
{
  POINTER_ARRAY<GAME_OBJECT>& locations = *game.GetKindList(KIND_LOCATION);
  for (int i = 0; i < locations.GetCount(); ++i)
  {
    auto* location = static_cast<LOCATION*>(locations.GetAt(i));
    const float x = location->GetProperties().Find("Position X")->GetValue().AsFloat();
    const float z = location->GetProperties().Find("Position Z")->GetValue().AsFloat();
    const int rotation = location->GetProperties().Find("Rotation")->GetValue().AsInt();
    const int cell = map.CellIndexAt(-x / map.GetWidth(), z / map.GetHeight());
    if (!map.PlaceTile(location->GetPaletteIndex(), i, cell, TILE_PLACE_CENTRED, rotation))
      return false;
    location->PlaceOnTileGrid(map);
  }
  return true;
}

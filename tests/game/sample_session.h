#pragma once
// What a test of the written sample game needs around it: temporary files
// in a folder of its own, an application frame, message boxes recorded, and
// the sample's dataset loaded as the application's. Everything is put back
// when the session ends, a failed assertion included.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_frame.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "game_test_support.h"
#include "world/tile_map.h"

class SAMPLE_SESSION
{
public:
  explicit SAMPLE_SESSION(const std::filesystem::path& tempFolder)
  {
    if (const char* old = std::getenv("TMPDIR"))
      m_KeptTemp = old;
    setenv("TMPDIR", tempFolder.c_str(), 1);
  }
  ~SAMPLE_SESSION()
  {
    SetApplicationDataset(nullptr);
    if (m_KeptTemp)
      setenv("TMPDIR", m_KeptTemp->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  SAMPLE_SESSION(const SAMPLE_SESSION&) = delete;
  SAMPLE_SESSION& operator=(const SAMPLE_SESSION&) = delete;

  // The frame's temporary folder and the dataset of `dataFolder`, made the
  // application's; false when either fails.
  bool Open(const std::filesystem::path& dataFolder)
  {
    if (!m_Frame.SetTempFolder(nullptr))
      return false;
    m_Dataset.SetDiskMode(1);
    if (!m_Dataset.Load(dataFolder.c_str()))
      return false;
    SetApplicationDataset(&m_Dataset);
    return true;
  }

  BOX_RECORDER& Boxes() { return m_Boxes; }
  DATASET& Dataset() { return m_Dataset; }

private:
  std::optional<std::string> m_KeptTemp;
  APP_FRAME m_Frame;
  BOX_RECORDER m_Boxes;
  DATASET m_Dataset;
};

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

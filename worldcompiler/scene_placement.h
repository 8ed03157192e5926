#pragma once
// Moving the records of a scene read as a tile to where the tile is placed.

#include <memory>
#include <vector>

#include "core/matrix.h"
#include "worldcompiler/tile_records.h"

// Every brush, portal and lighting set (null entries skipped) is turned and
// moved by the placement. True.
bool PlaceSceneRecords(std::vector<std::unique_ptr<BRUSH>>& brushes, std::vector<std::unique_ptr<PORTAL>>& portals,
                       std::vector<std::unique_ptr<BBLIGHTLIST>>& lightingSets, const MATRIX& placement);

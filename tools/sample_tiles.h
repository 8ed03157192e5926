#pragma once
// The sample's location tiles, built in code and written with the tile
// writer: "sample_room.til" (an 18 x 18 room with a doorway in each wall and
// a ceiling) and "sample_corridor.til" (a 6 x 6 corridor with a doorway at
// each end, roofed with sky polygons), each with flat-coloured TGA textures,
// a lightmap of its own colour and a lighting set, every face turned into
// the room; the plate that closes their doorways that lead nowhere; the
// sky's key texture "sky_key.tga" and its six faces
// "sample_sky_<face>.tga"; and "Sample.wld", two rooms joined by the
// corridor, made by the tile-world build.

#include "worldcompiler/tile_file_writer.h"
#include "world/tile_world_build.h"

// The tiles' plans that the map draws over their cells (Map Icon of each
// tile's palette entry), written beside the tiles.
constexpr const char* SAMPLE_ROOM_PLAN = "sample_room_plan.tga";
constexpr const char* SAMPLE_CORRIDOR_PLAN = "sample_corridor_plan.tga";
constexpr const char* SAMPLE_WING_PLAN = "sample_wing_plan.tga";
// The object of the tiles' blanking plates, beside the tiles.
constexpr const char* SAMPLE_PLATE_OBJECT = "sample_plate.obj";

SCENE_RECORD BuildSampleRoom();
SCENE_RECORD BuildSampleCorridor();

// Writes the tiles, their pictures and the corridor's palette entry into
// the dataset's "Tiles" folder below `dataFolder`, then "Sample.wld" into
// `dataFolder`; false when anything cannot be written or built.
bool WriteSampleTiles(const char* dataFolder);

// The sample's world built from the tiles already written below
// `dataFolder` (the plates it needs are in the result), also written to
// `worldPath` when one is given; false when the build fails.
bool BuildSampleWorld(const char* dataFolder, const char* worldPath, TILE_WORLD_RESULT& result);

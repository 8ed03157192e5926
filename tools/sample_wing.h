#pragma once
// The sample's wing: the modelled hall compiled by the scene compiler into a
// tile with its own baked lightmaps, which the game places as a location
// beside room one, its passage's entrance meeting room one's doorway in the
// -x wall.

// The wing's tile palette entry (in the tiles folder) and its tile file.
constexpr const char* SAMPLE_WING_ENTRY = "sample_wing.tile";
// The compiler names its outputs after the scene in upper case.
constexpr const char* SAMPLE_WING_TILE = "SAMPLEHALL.til";
// The hall's lighting sets, as the location selects them.
constexpr const char* SAMPLE_WING_LIGHTS = "Day";
constexpr const char* SAMPLE_WING_DARK = "Night";

// Compiles the hall (written first when missing) into the data folder's
// tiles folder: the tile, its lightmap pages, the world, text and script
// files beside it, the wall picture the tile's material names, and the
// palette entry. False when anything fails.
bool WriteSampleWing(const char* dataFolder);

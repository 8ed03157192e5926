#pragma once
// The sample's modelled hall: a level as the modelling package exports it,
// written from code. "SampleHall.ASE" holds an 8 x 8 metre room's materials,
// the entrance portal at the end of a passage out of it, two lighting groups
// ("LightsDay" with a lamp, "LightsNight" with a blue spot), a camera, a
// start, a walking path and an embedded pillar; "SampleHall.BSE" holds the
// room's and the passage's brushes. The pillar is imported by the scene compiler's own
// reader into "SampleHall_object_0.obj", which the game shows as a prop.

#include <string>
#include <vector>

#include "tools/ase_scene_writer.h"
#include "tools/bse_writer.h"

class GAME;

constexpr const char* SAMPLE_HALL_NAME = "SampleHall";
constexpr const char* SAMPLE_HALL_SCENE = "SampleHall.ASE";
constexpr const char* SAMPLE_HALL_BRUSHES = "SampleHall.BSE";
// What the scene compiler makes of the embedded pillar.
constexpr const char* SAMPLE_HALL_PILLAR_MODEL = "SampleHall_object_0.obj";
constexpr const char* SAMPLE_HALL_PILLAR_NODE = "Pillar";
constexpr const char* SAMPLE_HALL_ENTRANCE = "Entrance";
// The pillar's two submaterials' pictures, and the walls' picture.
constexpr const char* SAMPLE_PILLAR_STONE_TEXTURE = "sample_pillar_stone.tga";
constexpr const char* SAMPLE_PILLAR_BAND_TEXTURE = "sample_pillar_band.tga";
constexpr const char* SAMPLE_HALL_WALL_TEXTURE = "sample_hall_wall.tga";
// The pillar's palette entry and its name in the game.
constexpr const char* SAMPLE_PILLAR_ENTRY = "samplepillar.prop";
constexpr const char* SAMPLE_PILLAR_NAME = "Pillar";

// The pillar in the package's axes (z up, metres): an octagonal shaft on
// the origin, 1.6 high, with a band at its foot and its head. Faces of the
// shaft use submaterial 0, those of the bands and the ends submaterial 1.
ASE_MESH_RECORD BuildSamplePillarMesh();
// The whole ".ASE" text of the hall.
std::string BuildSampleHallText();
// The hall's brushes, both of cluster 0: the room (inward faces, a doorway
// in its +y wall) and the passage from the doorway to the entrance, open at
// both ends.
std::vector<BSE_BRUSH_RECORD> BuildSampleHallBrushes();

// Writes the hall's scene, brushes and pictures into `dataFolder`'s props
// folder, imports the pillar there with the scene compiler's reader and
// writes the pillar's palette entry; false when anything cannot be written
// or the pillar is not imported.
bool WriteSampleHall(const char* dataFolder);

// Stands the pillar in room one, in view of the start; false when it cannot
// be made.
bool AddSampleHallPillar(GAME& game);

#pragma once
// The sample's things that move or change by themselves: a rover that
// drives through the door into room two, a robot that follows the player, a
// counter of the visits to the sphere zone, a mannequin wearing the guide's
// hair and a face that smiles once the counter has counted. Their entries
// and models go into the dataset; the objects and the rules that drive them
// into the game.

#include "core/vector3.h"

class GAME;

// The palette entries, by file name.
constexpr const char* SAMPLE_ROVER_ENTRY = "rover.aprop";
constexpr const char* SAMPLE_ROBOT_ENTRY = "robot.aprop";
constexpr const char* SAMPLE_COUNTER_ENTRY = "counter.aprop";
constexpr const char* SAMPLE_MANNEQUIN_ENTRY = "mannequin.aprop";
constexpr const char* SAMPLE_FACE_ENTRY = "face.aprop";

// The objects' names in the game.
constexpr const char* SAMPLE_ROVER_NAME = "Rover";
constexpr const char* SAMPLE_ROBOT_NAME = "Robot";
constexpr const char* SAMPLE_COUNTER_NAME = "Counter";
constexpr const char* SAMPLE_MANNEQUIN_NAME = "Mannequin";
constexpr const char* SAMPLE_FACE_NAME = "Face";
// The guide: a character of the palette entry "sample_guide.character",
// standing in room one on his spot; a rule walks him into room two at the
// start, where he waits for the player.
constexpr const char* SAMPLE_GUIDE_NAME = "Guide";
constexpr const char* SAMPLE_GUIDE_ENTRY = "sample_guide.character";
// Where the guide heads for; the rover drives to the zone in room two's far
// corner, out of the doorway. The counter counts visits to the sphere zone.
constexpr const char* SAMPLE_MOVERS_GOAL = "Room Two";
constexpr const char* SAMPLE_ROVER_GOAL = "Cylinder Zone";
// Where the guide waits for the player: inside room two, clear of the doorway.
constexpr const char* SAMPLE_GUIDE_GOAL = "Meeting Zone";
constexpr const char* SAMPLE_COUNTED_ZONE = "Sphere Zone";
// The player's name when the game gives none: the player's own default.
constexpr const char* SAMPLE_PLAYER_NAME = "Player";
// The counter's largest count.
constexpr int SAMPLE_COUNT_MAX = 9;

// The player's start: in room one, on room one's own default start (three
// metres from its middle towards the corridor), at the height of a start the
// world may still settle onto that spot; facing +z, along the corridor.
inline VECTOR3 SamplePlayerStart()
{
  return VECTOR3(-9.0f, 1.0f, 12.0f);
}

// Where the guide stands at the start, on room one's floor behind the
// player's start, facing +z; the rover waits beside him.
constexpr float SAMPLE_GUIDE_HEIGHT = 1.8f; // his "Unscaled Height"
inline VECTOR3 SampleGuideSpot()
{
  return VECTOR3(-12.5f, 0.0f, 9.0f);
}
inline VECTOR3 SampleRoverSpot()
{
  return VECTOR3(-10.5f, 0.0f, 9.0f);
}

// Writes the movers' models and palette entries below `dataFolder` (folders
// made when missing); false when any cannot be written.
bool WriteSampleMovers(const char* dataFolder);

// Adds the movers and their rules to a game being built (its dataset loaded
// as the application's, the rooms, zones and door already in it); false when
// any cannot be made.
bool AddSampleMovers(GAME& game);

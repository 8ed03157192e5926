#pragma once
// The bundled sample game, built in code with the system's own writers.

// The sample is played by clicking where to go (the point-and-click scheme:
// the keys do not walk the player, the view's borders turn it).
constexpr int SAMPLE_CONTROL_SCHEME = 2;

// The rule that gives the player half a minute the first time he walks into
// room two.
constexpr const char* SAMPLE_ROOM_TWO_RULE = "Reach room two";

// Writes "Sample.playvarnel" into the folder (a dataset folder: the kind
// folders are made when missing, the sample's tiles and dataset are written
// first when missing, and the picture the game's user data names goes into
// its "Images" folder). The game starts at once in the player; its two rooms
// and the corridor are locations whose tiles the world is built from when it
// starts, with a sphere and a cylinder trigger and a rule that switches room
// two's lights off ten seconds in, and one that adds half a minute to the
// clock when the player reaches room two. It shows the interface's heads-up display
// with the map and compass from the start and a clock counting down, and is
// played by clicking. Its media (tools/sample_media.h) play music from the
// start, and the guide welcomes the player aloud and answers him in
// conversation. False when anything cannot be written.
bool WriteSampleGame(const char* folder);

// The sample as an exported game: one ZIP archive holding the game (as
// "Test.varnel") and every file of its dataset, so that the player opens it
// with its dataset (the world's textures and lightmaps among them). The
// folder is the one WriteSampleGame wrote. False when it cannot be written.
bool WriteSamplePackage(const char* folder, const char* packagePath);

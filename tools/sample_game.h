#pragma once
// The bundled sample game, built in code with the system's own writers.

// Writes "Sample.playvarnel" into the folder (a dataset folder: the kind
// folders are made when missing, and the picture the game's user data names
// goes into its "Images" folder). The game starts at once in the player and
// carries its world ("Sample.wld", built from the sample's tiles, which are
// written first when missing) and the world's blanking plates. False when
// anything cannot be written.
bool WriteSampleGame(const char* folder);

// The sample as an exported game: one ZIP archive holding the game (as
// "Test.varnel") and every file of its dataset, so that the player opens it
// with its dataset (the world's textures and lightmaps among them). The
// folder is the one WriteSampleGame wrote. False when it cannot be written.
bool WriteSamplePackage(const char* folder, const char* packagePath);

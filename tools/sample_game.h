#pragma once
// The bundled sample game, built in code with the system's own writers.

// Writes "Sample.playvarnel" into the folder (a dataset folder: the kind
// folders are made when missing, and the picture the game's user data names
// goes into its "Images" folder). False when anything cannot be written.
bool WriteSampleGame(const char* folder);

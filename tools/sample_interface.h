#pragma once
// The sample's interface archive "interface.dat": the hand-written interface
// file "default.asc" with the pictures it names (the game page's digit strip,
// bars, slots, compass and needle, panels, item buttons and key indicators
// among them), the seven cursor images and the five crosshairs, drawn in
// code, saved with the graphics layer's savers and packed as ZIP entries with
// the game's archive writer, and the three stock collision objects the player
// loads from the same files. The same run writes the same bytes.

#include <string>
#include <vector>

// The pictures the sample's interface file names, the crosshairs the game
// page loads by name and the cursors (TGA).
std::vector<std::string> GetSampleInterfaceImageNames();

// Writes the archive at `archivePath` from the interface file at `ascPath`;
// needs a graphics device (a hidden one is made). False when the file cannot
// be read, a picture cannot be made or saved, or the archive cannot be written.
bool WriteSampleInterface(const char* archivePath, const char* ascPath);

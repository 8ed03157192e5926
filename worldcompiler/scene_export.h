#pragma once
// The two text companions of a compiled scene: the scene text file (cameras,
// splines, areas, start positions, contact sounds and embedded objects in a
// keyword format) and the scene script template (a script skeleton with one
// placeholder contact-sound line per textured material). Both come from the
// process-wide scene lists (scene_lists.h) and end their lines in CR-LF,
// whatever system writes them.

#include <ctime>
#include <functional>
#include <vector>

struct MATERIAL_DATA;

// False when the file cannot be created or not all of it is written.
bool WriteSceneText(const char* path, const std::vector<MATERIAL_DATA*>& materials);
bool WriteSceneScript(const char* path, const char* sceneName, const std::vector<MATERIAL_DATA*>& materials);

// Where the script's date and time come from (local time); null restores
// the real clock.
void SetSceneScriptClock(std::function<std::time_t()> clock);

#pragma once
// The scene compiler: a modelled scene (".ASE" text with its ".BSE" brushes),
// or a list of compiled tiles, becomes the files the world runtime loads: a
// world file (".wld"), a scene text file (".ini"), a script template
// ("_default.py") and, for a single scene, a tile file (".til"), with the
// polygons lit into lightmap pages. An offline facility: the player never
// runs it. Its state is process-wide, so one compile runs at a time.

#include <functional>

#include "core/pointer_array.h"

class FILEREADER;
class POLY;
struct SCENE_COMPILE_SETTINGS;

// A further check a caller may run over the gathered structural polygons
// (the compile's own, not to be changed) before the lighting; false fails
// the compile.
using SCENE_COMPILE_CHECK = std::function<bool(const POINTER_ARRAY<POLY>& polygons)>;

// Checks the settings a caller may get wrong (texel size above 0, a page
// size that is a power of two the files can place lightmaps on, a splitter
// percentage of 0 to 100), printing what is wrong; true when usable.
bool CheckSceneCompileSettings(const SCENE_COMPILE_SETTINGS& settings);

// Compiles the settings' input scene, or its tile list (tile files open
// through `tileSource`). The scene reads through the two sources (null: the
// working folder). The input name is turned to upper case in place. Outputs
// go only into the settings' folders (the working folder when empty); the
// world file is written under a temporary name and renamed when whole, so a
// failed compile leaves no half-written world. True on success.
bool CompileAseScene(SCENE_COMPILE_SETTINGS& settings, FILEREADER* tileSource, FILEREADER* aseSource,
                     FILEREADER* bseSource, const SCENE_COMPILE_CHECK& check = {});

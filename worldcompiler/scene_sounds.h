#pragma once
// The "[SOUNDS]" section of the scene text export: one contact-sound block
// per textured material, named by its texture file.

#include <cstdio>
#include <string>
#include <vector>

struct MATERIAL_DATA;

// The scene text files were first made on a system whose text files end
// lines in CR-LF; their readers expect it.
constexpr const char* SCENE_LINE_END = "\r\n";

// One line of a scene text file: the text and the line end.
void AppendSceneLine(std::string& text, const std::string& line = "");

// A name as it may stand between the double quotes of the scene files:
// double quotes and control characters are dropped (and backslashes too with
// `forScript`, where they would start escapes).
std::string QuotableSceneText(const std::string& text, bool forScript = false);

// The diffuse bitmap names of the materials that have one, in order (null
// entries skipped): the textures that contact sounds are listed for.
std::vector<std::string> GetTexturedMaterialNames(const std::vector<MATERIAL_DATA*>& materials);

// Appends the section to `text` as it stands in the file: lines end in
// CR-LF. Materials without a diffuse bitmap (and null entries) get no block;
// the sounds of each block are left empty for the level designer. True.
bool WriteSoundsSection(std::string& text, const std::vector<MATERIAL_DATA*>& materials);
// Writes the same bytes to an open file; false when they cannot be written.
bool WriteSoundsSection(std::FILE* file, const std::vector<MATERIAL_DATA*>& materials);

#pragma once
// The "[SOUNDS]" section of the scene text export: one contact-sound block
// per textured material, named by its texture file.

#include <cstdio>
#include <string>
#include <vector>

struct MATERIAL_DATA;

// Appends the section to `text` as it stands in the file: lines end in
// CR-LF. Materials without a diffuse bitmap (and null entries) get no block;
// the sounds of each block are left empty for the level designer. True.
bool WriteSoundsSection(std::string& text, const std::vector<MATERIAL_DATA*>& materials);
// Writes the same bytes to an open file; false when they cannot be written.
bool WriteSoundsSection(std::FILE* file, const std::vector<MATERIAL_DATA*>& materials);

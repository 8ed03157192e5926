#pragma once
// The rule panel's pictures in the sample's interface archive: the two
// activators (If and While), the pictures of the six triggers with the zone's
// enter and exit, and the one shown before a trigger is chosen.

#include <string>
#include <vector>

#include "tools/sample_picture.h"

// Their file names, in the order they are added.
std::vector<std::string> GetSampleRulePictureNames();
// Adds them to the archive's pictures.
void AppendRulePictures(std::vector<SAMPLE_IMAGE>& images);

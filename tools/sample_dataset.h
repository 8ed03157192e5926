#pragma once
// The data folder of the bundled sample game: one palette entry of every kind
// in its kind's folder ("Tiles", "Props", "Audio", "Images", "Characters",
// "Effects", "Video", "Widgets"), and a "default.<ext>" file per kind; the
// stock shapes beside the props, effects and tiles; the marker placed under
// objects ("platformarrow.obj", with the props); and, in the triggers' folder,
// the shapes triggers are made of (the stock sphere and cylinder) and the
// sphere map they show ("sphereenv.tga"); and the particle textures effects
// draw with, in the effects' folder.

#include <utility>
#include <vector>

using GUIDE_ENTRY_SETTINGS = std::vector<std::pair<const char*, const char*>>;

// The guide entry's parts, size, animations and pace, in the order written;
// the characters' tests fill in from them what an entry lacks.
const GUIDE_ENTRY_SETTINGS& GetSampleGuideSettings();

// Writes the dataset folders below `dataFolder` (made when missing) with the
// system's own writers; false when any file cannot be written.
bool WriteSampleDataset(const char* dataFolder);

#pragma once
// The sample's pictures: one of each kind the 2D side reads, written with the
// system's own picture writers into the folder "Pictures" of the data. Each
// shows the same flat-coloured sign (SamplePicturePixel), so that tests can
// check what every reader gives back; the mask layer cuts a band out of the
// MJP scene. The same run writes the same bytes.
#include <cstdint>

constexpr const char* SAMPLE_PICTURES_FOLDER = "Pictures";
constexpr int SAMPLE_PICTURE_WIDTH = 64;
constexpr int SAMPLE_PICTURE_HEIGHT = 48;

// The files, one of each kind; "Scene_l1.msk" is a layer over "Scene.mjp".
extern const char* const SAMPLE_PICTURE_NAMES[8];

// The sign's colour at a pixel, as 0x00RRGGBB.
uint32_t SamplePicturePixel(int x, int y);

// The rows of the scene that the mask layer makes transparent.
constexpr int SAMPLE_MASK_FIRST_ROW = 20;
constexpr int SAMPLE_MASK_LAST_ROW = 27;

// Writes the folder below `dataFolder` (made when missing); false when any
// picture cannot be written. The 2D display is started (and released) here.
bool WriteSamplePictures(const char* dataFolder);

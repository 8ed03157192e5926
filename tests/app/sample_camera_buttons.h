#pragma once
// Where the sample's interface puts the camera's buttons in a 1024 x 768
// window (the heads-up display fills it, one unit a pixel): the middles the
// end-to-end run clicks. The panels stand at (192, 100) of the display; the
// buttons' row is 412-444 down the panel.

constexpr int SAMPLE_CAMERA_PANEL_ID = 197;
constexpr int SAMPLE_CAMERA_NOTES_PANEL_ID = 206;
constexpr int SAMPLE_CAMERA_BUTTON_Y = 100 + 428;
constexpr int SAMPLE_CAMERA_TAKE_X = 192 + 224;      // button 201
constexpr int SAMPLE_CAMERA_WRITE_NOTE_X = 192 + 488; // button 204
constexpr int SAMPLE_CAMERA_KEEP_NOTE_X = 192 + 48;   // button 208, on the notes panel

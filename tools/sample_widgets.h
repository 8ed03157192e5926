#pragma once
// The sample game's own widgets: a lamp on the game page (a custom screen
// with two state pictures) that a rule lights when it is clicked, and the
// subtitles of the guide's line.

class GAME;

constexpr const char* SAMPLE_LAMP_WIDGET_NAME = "Lamp Widget";
constexpr const char* SAMPLE_SUBTITLE_WIDGET_NAME = "Subtitles";
// The lamp's pictures, flat colours (ARGB), in the widgets' folder.
constexpr const char* SAMPLE_LAMP_OFF_PICTURE = "sample_lamp_off.tga";
constexpr const char* SAMPLE_LAMP_ON_PICTURE = "sample_lamp_on.tga";
constexpr unsigned SAMPLE_LAMP_OFF_COLOUR = 0xFF404040u;
constexpr unsigned SAMPLE_LAMP_ON_COLOUR = 0xFFFFD700u;
// The lamp's place and size in HUD units.
constexpr int SAMPLE_LAMP_X = 16;
constexpr int SAMPLE_LAMP_Y = 96;
constexpr int SAMPLE_LAMP_SIZE = 64;

// Writes the lamp's pictures into the data folder's widgets and adds both
// widgets and the lamp's rule to the game, the pictures carried as the
// game's user data; false (said on stderr) when one cannot be made.
bool AddSampleWidgets(GAME& game, const char* dataFolder);

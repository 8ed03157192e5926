#pragma once
// The sample's pickups: a ball to carry and use (it gives health and
// points), a cell of "Energy" ammunition and the ray gun that fires it, and
// a digital camera (its "Function" is "Camera": used, it starts camera
// mode), near the player's start in room one. Their models, icons and palette
// entries go into the dataset; the placed pickups into the game. The gun's
// entry is also the one characters are armed from.

class GAME;

// The palette entries, by file name. The gun's is the name characters'
// weapons are looked up by.
constexpr const char* SAMPLE_BALL_ENTRY = "ball.pickup";
constexpr const char* SAMPLE_ENERGY_ENTRY = "energycell.pickup";
constexpr const char* SAMPLE_GUN_ENTRY = "RayGun.pickup";
constexpr const char* SAMPLE_CAMERA_ENTRY = "camera.pickup";
// Files written beside the pickups.
constexpr const char* SAMPLE_BALL_MODEL = "ball.obj";
constexpr const char* SAMPLE_ENERGY_MODEL = "energycell.obj";
constexpr const char* SAMPLE_GUN_MODEL = "raygun.obj";
constexpr const char* SAMPLE_CAMERA_MODEL = "camera.obj";
constexpr const char* SAMPLE_BALL_ICON = "ball_icon.tga";
constexpr const char* SAMPLE_ENERGY_ICON = "energycell_icon.tga";
constexpr const char* SAMPLE_GUN_ICON = "raygun_icon.tga";
constexpr const char* SAMPLE_CAMERA_ICON = "camera_icon.tga";
// The node of the gun's model that shots and the muzzle flash start from.
constexpr const char* SAMPLE_GUN_EMITTER = "Gun_Emitter";

// The pickups' names in the game (a pickup shows its "Description").
constexpr const char* SAMPLE_BALL_NAME = "Ball";
constexpr const char* SAMPLE_ENERGY_NAME = "Energy Cell";
constexpr const char* SAMPLE_GUN_NAME = "Ray Gun";
constexpr const char* SAMPLE_CAMERA_NAME = "Camera";
// What the ball gives when used, and the cell's ammunition.
constexpr int SAMPLE_BALL_HEALTH = 10;
constexpr int SAMPLE_BALL_POINTS = 5;
constexpr int SAMPLE_ENERGY_QUANTITY = 20;
// Points each pickup scores the first time the player picks it up (a rule
// of its own each).
constexpr int SAMPLE_PICKUP_POINTS = 10;

// Writes the pickups' models, icons and palette entries below `dataFolder`
// (folders made when missing); false when any cannot be written.
bool WriteSamplePickups(const char* dataFolder);

// Adds the pickups to a game being built (its dataset loaded as the
// application's), each with its rule that scores the first pickup. A pickup
// that cannot be made leaves the game without it (said on stderr): the rest
// of the sample stays playable. Returns how many were added.
int AddSamplePickups(GAME& game);

#pragma once
// What the sample's guide does by himself and on the rules' orders: the pose
// lists talking and listening pick gestures from, and the gesture clips they
// (and his idling list) name, his drawing of the gun; the desk lamp in room
// two and its grasp actions; and, on the guide, the small zone he idles in
// and the player he watches.

#include "tools/sample_game_objects.h"

class GAME;

// The weighted pose lists, with the characters (where activities read them).
constexpr const char* SAMPLE_TALKING_POSES_FILE = "TalkingPoses.list";
constexpr const char* SAMPLE_LISTENING_POSES_FILE = "ListeningPoses.list";
// The gestures written as clips (".anim", with the characters and the
// anims): a wave of the right arm, a nod, a shrug, and a hand raised to talk.
constexpr const char* SAMPLE_WAVE_CLIP = "GuideWave";
constexpr const char* SAMPLE_NOD_CLIP = "GuideNod";
constexpr const char* SAMPLE_SHRUG_CLIP = "GuideShrug";
constexpr const char* SAMPLE_EXPLAIN_CLIP = "GuideExplain";
// Drawing the gun: the right hand goes to the hip and comes up.
constexpr const char* SAMPLE_DRAW_GUN_CLIP = "GuideDrawGun";
// Reaching for the lamp's switch, high or low on its post.
constexpr const char* SAMPLE_LAMP_REACH_CLIP = "GuideLampReach";

constexpr const char* SAMPLE_GESTURE_CLIP_NAMES[] = {SAMPLE_WAVE_CLIP,     SAMPLE_NOD_CLIP,      SAMPLE_SHRUG_CLIP,
                                                     SAMPLE_EXPLAIN_CLIP, SAMPLE_DRAW_GUN_CLIP, SAMPLE_LAMP_REACH_CLIP};

// The desk lamp: a prop (characters use props, not active props) with its
// own model, whose grasp actions name it.
constexpr const char* SAMPLE_DESK_LAMP_ENTRY = "desklamp.prop";
constexpr const char* SAMPLE_DESK_LAMP_MODEL = "desklamp.obj";
constexpr const char* SAMPLE_DESK_LAMP_NAME = "Desk Lamp";
// The node of the lamp's model a hand reaches for.
constexpr const char* SAMPLE_DESK_LAMP_SWITCH = "Switch";
constexpr const char* SAMPLE_LAMP_GRASP_FILES[] = {"LampGraspHigh.action", "LampGraspLow.action"};

// Where the desk lamp stands: in room two, just past the guide's meeting
// place as he comes in from the doorway, so that he stands inside the
// meeting place once he is near enough to use it.
constexpr float SAMPLE_DESK_LAMP_SPOT[3] = {-12.3f, 0.8f, 30.6f};
// Where the switch sits in the lamp's model (1.35 m above the floor once
// placed).
constexpr float SAMPLE_DESK_LAMP_SWITCH_AT[3] = {0.35f, 0.55f, -0.7f};

// The gesture clips (".anim") and the talking and listening pose lists into
// the characters folder (where characters read clips and lists), the clips
// also into the anims folder; the desk lamp's grasp actions with the
// characters. False when any cannot be written.
bool WriteSampleGestures(const char* charactersFolder, const char* animsFolder);

// The desk lamp's model and palette entry below `dataFolder` (folders made
// when missing); false when either cannot be written.
bool WriteSampleBehaviours(const char* dataFolder);

// What the guide's own block adds to his placement: he idles in his meeting
// place (a zone of radius 1, small enough that he turns to what he watches)
// and watches the player (`playerName`).
SAMPLE_SETTINGS SampleGuideBehaviourSettings(const char* playerName);

// Adds the desk lamp to a game being built (its dataset the application's);
// false when it cannot be made. The guide's rule that sends him to use it
// comes with the movers.
bool AddSampleBehaviours(GAME& game);

// The rule that settles the guide in his meeting place: a finished use
// leaves him idling anywhere, so once he idles inside it he is sent there
// ("Go To"), which hands him over to idling with it as his zone. Added after
// the guide; false when it cannot be made.
constexpr const char* SAMPLE_GUIDE_SETTLES_RULE = "Guide idles at his meeting place";
bool AddSampleGuideRules(GAME& game);

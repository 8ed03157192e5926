#pragma once
// The guide's animation files for the sample game: his skeleton as an object
// file with a skinned body ("Characters\guide.obj"), his stand, walk and
// recoil clips and the upper-body blend map ("Anims"), a grasp action and a
// pose list (with the characters), and the door's opening and closing ".ase"
// text beside the props.
#include <memory>

class SCENE_NODE;

constexpr const char* SAMPLE_CHARACTERS_FOLDER = "Characters";
constexpr const char* SAMPLE_ANIMS_FOLDER = "Anims";
constexpr const char* SAMPLE_PROPS_FOLDER = "Props";
constexpr const char* SAMPLE_SKELETON_FILE = "guide.obj";
constexpr const char* SAMPLE_GRASP_FILE = "SmallGunGrasp.action";
constexpr const char* SAMPLE_POSES_FILE = "Guide.poses";
constexpr const char* SAMPLE_DOOR_OPENING_FILE = "dooropen.ase";
constexpr const char* SAMPLE_DOOR_CLOSING_FILE = "doorclose.ase";
// The clips, by name (".anim" files in the anims folder).
constexpr const char* SAMPLE_CLIP_NAMES[] = {"GuideStand", "GuideWalk", "GuideRecoil"};

// The guide's figure as written: bones under a group, and the skinned body.
std::unique_ptr<SCENE_NODE> BuildSampleSkeleton();

// Writes them below `dataFolder` (folders made when missing) with the system's
// own writers; false when any file cannot be written.
bool WriteSampleAnimation(const char* dataFolder);

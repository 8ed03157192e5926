#pragma once
// The guide's animation files for the sample game: his skeleton as an object
// file with a skinned body ("Characters\guide.obj"), his stand, walk and
// recoil clips and the upper-body blend map ("Anims"), a grasp action and a
// pose list (with the characters), and the door's opening and closing ".ase"
// text beside the props. The guide is also written as three body-part files
// (head with the whole skeleton, torso, legs) with his turn, mouth-shape and
// blink clips, his head file and an idling pose list. As a character reads
// them from the characters folder, his clips and a blend map laid out over
// his assembled model go there too. His skeleton carries shoulder bones
// (without a box of the body) for hair to rest on.
#include <memory>
#include <vector>

#include "core/quaternion.h"
#include "core/vector3.h"

class ANIM_CLIP;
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

// The guide's body parts ("guide_Head.obj", ... in the characters folder), as
// a character's "Head", "Torso Object" and "Legs Object" name them.
constexpr const char* SAMPLE_PARTS_NAME = "guide";
constexpr const char* SAMPLE_HEAD_FILE = "guide_Head.obj";
constexpr const char* SAMPLE_TORSO_FILE = "guide_Torso.obj";
constexpr const char* SAMPLE_LEGS_FILE = "guide_Legs.obj";
// Face bones of the head file (not skinned): the jaw the mouth shapes move,
// the eyes, and the lids the blink moves.
constexpr const char* SAMPLE_FACE_BONES[] = {"Jaw",        "eyeleft",     "eyert",         "toplidleft",
                                             "toplidright", "bottomlidleft", "bottomlidright"};
// The turn clips in the order of the character's "Turn Animation 1" to
// "Turn Animation 6" (the turn node's sectors): a small (30 degrees), medium
// (90) and large (180) turn from facing +z towards +x, the guide's left (his
// "L" bones lie on +x), then the same towards -x, his right.
constexpr const char* SAMPLE_TURN_CLIP_NAMES[] = {"GuideTurnLeftSmall",  "GuideTurnLeftMedium",
                                                  "GuideTurnLeftLarge",  "GuideTurnRightSmall",
                                                  "GuideTurnRightMedium", "GuideTurnRightLarge"};
// Their root rotation about +y in radians (a positive angle turns the facing
// from +z towards -x) and their length in seconds.
constexpr float SAMPLE_TURN_ANGLES[] = {-0.5235988f, -1.5707964f, -3.1415927f, 0.5235988f, 1.5707964f, 3.1415927f};
constexpr float SAMPLE_TURN_LENGTHS[] = {0.6f, 1.0f, 1.4f, 0.6f, 1.0f, 1.4f};
// The mouth shapes, index = viseme number (0 is the mouth at rest).
constexpr const char* SAMPLE_VISEME_CLIP_NAMES[] = {
    "GuideViseme00", "GuideViseme01", "GuideViseme02", "GuideViseme03", "GuideViseme04", "GuideViseme05",
    "GuideViseme06", "GuideViseme07", "GuideViseme08", "GuideViseme09", "GuideViseme10", "GuideViseme11",
    "GuideViseme12", "GuideViseme13", "GuideViseme14", "GuideViseme15", "GuideViseme16", "GuideViseme17",
    "GuideViseme18", "GuideViseme19", "GuideViseme20", "GuideViseme21"};
constexpr const char* SAMPLE_BLINK_CLIP_NAME = "GuideBlink";

// The guide's head file (with the characters): his head object, blink clip
// and mouth shapes, as a character's "Head" names it. The head object is the
// parts' stem, which forms "guide_Head.obj" as the torso and legs do theirs.
constexpr const char* SAMPLE_GUIDE_HEAD_FILE = "guide.head";
constexpr const char* SAMPLE_GUIDE_HEAD_OBJECT = "guide";
// The guide as a character reads his clips from the characters folder (the
// dataset's character source): every clip above is written there as well,
// the stand clip once more as his idle ("<idle>_Stand.anim"), and the
// "UpperBody" blend map laid out over the model the character assembles.
constexpr const char* SAMPLE_GUIDE_IDLE = "Idle_Guide";
constexpr const char* SAMPLE_GUIDE_IDLE_CLIP = "Idle_Guide_Stand";
constexpr const char* SAMPLE_GUIDE_WALK_STYLE = "Guide"; // "GuideWalk.anim"
constexpr const char* SAMPLE_GUIDE_RECOIL = "GuideRecoil";
constexpr const char* SAMPLE_GUIDE_BLEND_MAP_FILE = "UpperBody.bmap";
// The bones the guide's upper-body map leaves out (weight 0).
constexpr const char* SAMPLE_LOWER_BONES[] = {"GlobalSRT", "LThigh", "LShin", "LFoot", "RThigh", "RShin", "RFoot"};
// A weighted pose list of his clips (with the characters) for idling: the
// stand, and gestures (sample_behaviours.h) that move his arms or head.
constexpr const char* SAMPLE_IDLING_POSES_FILE = "IdlingPoses.list";
struct SAMPLE_WEIGHTED_CLIP
{
  const char* m_Clip;
  float m_Weight;
};
constexpr SAMPLE_WEIGHTED_CLIP SAMPLE_IDLING_POSES[] = {
    {"GuideStand", 1.0f}, {"GuideWave", 1.5f}, {"GuideShrug", 1.0f}, {"GuideNod", 1.0f}};

// The key of `bone` that swings it by `angle` about `axis` given in the
// figure's axes (y up, facing +z), as if every bone stood unturned at rest:
// the arms, whose bones run along their own -x, have it turned into their
// frames. Other bones (and a null or unknown name) get the plain turn.
QUATERNION SampleBoneSwing(const char* bone, const VECTOR3& axis, float angle);

// A clip of the guide's `seconds` long whose key times run 0..1: its rate
// stretches them over its length.
std::unique_ptr<ANIM_CLIP> MakeSampleClip(const char* name, float seconds);
// Adds a track turning `bone` about `axis` (the figure's axes, see
// SampleBoneSwing) through `angles`, spread evenly over 0..1.
void AddSampleSwingTrack(ANIM_CLIP& clip, const char* bone, const VECTOR3& axis, const std::vector<float>& angles);

// How far (radians about x) the jaw of a mouth shape opens; 0 at rest.
float SampleVisemeJawAngle(int viseme);

// The guide's figure as written: bones under a group, and the skinned body.
std::unique_ptr<SCENE_NODE> BuildSampleSkeleton();

// Writes the head file and the idling pose list into `folder` (which must
// exist); false when either cannot be written.
bool WriteSampleGuideHead(const char* folder);

// The guide's model as a character named `name` puts it together from the
// parts in `charactersFolder`: the stitched parts under the entity's root
// node, with the hair object `hairPath` (a system path; none when null or
// unreadable) hung under his head as the hairstyle controller hangs it.
// Null when the parts cannot be read.
std::unique_ptr<SCENE_NODE> BuildSampleGuideModel(const char* charactersFolder, const char* name,
                                                  const char* hairPath);

// Writes them below `dataFolder` (folders made when missing) with the system's
// own writers; false when any file cannot be written.
bool WriteSampleAnimation(const char* dataFolder);

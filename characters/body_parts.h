#pragma once
// A character's model is put together from three object files so that heads,
// torsos and legs can be combined freely: "<head>_Head.obj" holds the whole
// skeleton with placeholder mesh nodes "TorsoMesh" and "LegsMesh", and
// "<torso>_Torso.obj" and "<legs>_Legs.obj" supply the real meshes that take
// the placeholders' places.

#include <cstddef>

class FILEREADER;
class SCENE_NODE;

constexpr const char* BODY_PART_TORSO_MESH = "TorsoMesh";
constexpr const char* BODY_PART_LEGS_MESH = "LegsMesh";
// The longest part file name formed (in characters, without the end).
constexpr size_t BODY_PART_NAME_LIMIT = 771;

// Loads the three parts through a clone of `source` (textures from
// `textureSource`, else from the clone) and splices the torso and legs meshes
// into the head's skeleton. With a previous model, the new one must have as
// many bones, and takes the local position of the previous model's first
// child. The new model belongs to the caller; null on any failure, with
// nothing left behind.
SCENE_NODE* AssembleCharacterModel(FILEREADER* source, const char* headName, const char* torsoName,
                                   const char* legsName, FILEREADER* textureSource, SCENE_NODE* previousModel);

// The file name of a part: `name` as it is when it already contains the
// suffix ("_Head.obj", ...), else `name` without its extension followed by
// the suffix. False when the result would pass BODY_PART_NAME_LIMIT or the
// name is empty.
bool FormBodyPartFileName(const char* name, const char* suffix, char* out, size_t size);

#pragma once
// CLIP_BINDING: the tracks of one clip bound to the bones of one skeleton,
// and the sampling both the clip node and the cycle node do with them: a
// rotation found through one key cursor shared by every track, position and
// scale curves, written into the bone's POSE record with its flags.

#include <memory>
#include <vector>

#include "core/quaternion.h"
#include "core/vector3.h"

class ANIM_CLIP;
class NODE_ANIMATION;
class SCENE_NODE;
struct POSE_BONE;

// One bound track: the clip's track index and the bone's index in the
// skeleton's POSE (pre-order position, 0 for the skeleton root).
struct CLIP_MAPPING
{
  int m_Track = 0;
  int m_Bone = 0;
};

// The pre-order index of the first node named exactly `name` under root (the
// root counts 0); -1 when there is none.
int FindBoneIndex(SCENE_NODE* root, const char* name);

class CLIP_BINDING
{
public:
  // Binds each track to the bone of the same name (exact case) under the
  // skeleton, sorted by bone index, replacing any earlier binding. A track
  // named `setAside` (null: none) is not bound; the index of the last such
  // track is returned, -1 when there is none.
  int Bind(const ANIM_CLIP* clip, SCENE_NODE* skeleton, const char* setAside);
  void Clear();

  // The track's rotation at `time` through the shared cursor (slerped or the
  // next key, as the animation settings say); false when it has no keys.
  bool SampleRotation(const NODE_ANIMATION& track, float time, QUATERNION& out);
  // Samples the track at `time` and writes it into the bone: positions times
  // `positionScale`. Additive adds positions and scales to what the bone
  // holds and multiplies a held rotation by the sample.
  void WriteTrack(const NODE_ANIMATION& track, float time, const VECTOR3& positionScale, bool additive,
                  POSE_BONE& bone);

  bool UsesBone(int boneIndex) const;
  // Takes the first mapping of that bone out of the list; the caller owns it.
  std::unique_ptr<CLIP_MAPPING> RemoveMapping(int boneIndex);
  // Appends at the end of the list without sorting; null adds nothing.
  void AppendMapping(std::unique_ptr<CLIP_MAPPING> mapping);

  int GetCount() const { return static_cast<int>(m_Mappings.size()); }
  const CLIP_MAPPING* Get(int index) const;
  const std::vector<std::unique_ptr<CLIP_MAPPING>>& GetMappings() const { return m_Mappings; }

private:
  std::vector<std::unique_ptr<CLIP_MAPPING>> m_Mappings; // by bone index ascending after Bind
  int m_KeyCursor = 0;                                   // search hint shared by all tracks
};

#pragma once
// CLIP_NODE: plays one ANIM_CLIP once on a skeleton. Each track of the clip is
// bound at construction to the bone of the same name; every frame the bound
// tracks are sampled at the node's time and written into the skeleton's POSE.
// The "GlobalSRT" track moves the whole model relative to where it stood when
// the node started. Past the end of the clip the node finishes, which lets a
// follow-on take over.

#include <memory>
#include <vector>

#include "characters/anim_node.h"
#include "characters/clip_binding.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector3.h"

class ANIM_CLIP;
class BLEND_MAP;
class NODE_ANIMATION;
class POSE;
class SCENE_NODE;

// The name of the track that carries the model's own motion.
constexpr const char* CLIP_ROOT_TRACK_NAME = "GlobalSRT";

class CLIP_NODE : public ANIM_NODE
{
public:
  explicit CLIP_NODE(SCENE_NODE* owner);
  CLIP_NODE(ANIM_CLIP* clip, SCENE_NODE* owner);
  CLIP_NODE(ANIM_CLIP* clip, SCENE_NODE* owner, bool bindRoot);
  CLIP_NODE(ANIM_CLIP* clip, BLEND_MAP* map, SCENE_NODE* owner);
  ~CLIP_NODE() override;

  // Binds each track to the bone of the same name (exact case) under the
  // skeleton; replaces any earlier binding. True.
  bool Bind(ANIM_CLIP* clip, SCENE_NODE* skeleton);
  // Plays from time 0 whatever t is, capturing the owner's transform as the
  // origin of root motion. True.
  bool Start(float t) override;
  // False when the node finished in this call (it may then have been
  // deleted); true otherwise.
  bool Update(float dt, POSE* pose) override;
  // Writes the pose's rotations and positions back into the clip's keys at
  // the node's current time (within 0.01).
  void StorePoseAsKeys(ANIM_CLIP* clip, POSE* pose);

  bool UsesBone(int boneIndex) const { return m_Binding.UsesBone(boneIndex); }
  // Takes the first mapping of that bone out of the list; the caller owns it.
  std::unique_ptr<CLIP_MAPPING> RemoveMapping(int boneIndex) { return m_Binding.RemoveMapping(boneIndex); }
  // Appends at the end of the list without sorting; null adds nothing.
  void AppendMapping(std::unique_ptr<CLIP_MAPPING> mapping) { m_Binding.AppendMapping(std::move(mapping)); }

  ANIM_CLIP* GetClip() const { return m_Clip; }
  SCENE_NODE* GetSkeleton() const { return m_Skeleton; }
  BLEND_MAP* GetBlendMap() const { return m_BlendMap; }
  void SetBlendMap(BLEND_MAP* map) { m_BlendMap = map; }
  // The span the node plays; the length decides when it finishes.
  void SetStartTime(float t) { m_StartTime = t; }
  void SetEndTime(float t) { m_EndTime = t; }
  int GetMappingCount() const { return m_Binding.GetCount(); }
  const CLIP_MAPPING* GetMapping(int index) const { return m_Binding.Get(index); }
  const CLIP_MAPPING* GetRootMapping() const { return m_RootMapping.get(); }
  bool GetApplyRootMotion() const { return m_ApplyRootMotion; }
  void SetApplyRootMotion(bool apply) { m_ApplyRootMotion = apply; }
  bool GetAbsoluteTime() const { return m_AbsoluteTime; }
  void SetAbsoluteTime(bool absolute) { m_AbsoluteTime = absolute; }
  bool GetBindRoot() const { return m_BindRoot; }
  const VECTOR3& GetPositionScale() const { return m_PositionScale; }

private:
  // True when the blend map (if any) gives the bone a weight of exactly 0.
  bool IsMasked(int bone) const;
  NODE_ANIMATION* TrackOf(const CLIP_MAPPING& mapping) const;

  SCENE_NODE* m_Skeleton = nullptr; // not owned
  ANIM_CLIP* m_Clip = nullptr;      // not owned: the creator keeps it alive
  CLIP_BINDING m_Binding;
  std::unique_ptr<CLIP_MAPPING> m_RootMapping;
  VECTOR3 m_PositionScale{1.0f, 1.0f, 1.0f};
  MATRIX m_StartMatrix;
  QUATERNION m_StartRotation{0.0f, 0.0f, 0.0f, 1.0f};
  VECTOR3 m_StartPosition{0.0f, 0.0f, 0.0f};
  BLEND_MAP* m_BlendMap = nullptr; // not owned
  bool m_ApplyRootMotion = true;
  bool m_AbsoluteTime = false;
  bool m_BindRoot = true;
};

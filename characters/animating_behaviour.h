#pragma once
// CHARACTER_BEHAVIOUR_ANIMATING: a rule makes the character perform one clip
// or a timed sequence of poses from a "poses" file. Each pose becomes a clip
// node faded into the character's third root at its time; the behaviour
// ends by itself when every pose has started and every pose node finished.

#include "characters/character_behaviour.h"
#include "characters/grasp_action.h"

class ANIM_CLIP;
class CLIP_NODE;

class CHARACTER_BEHAVIOUR_ANIMATING : public CHARACTER_BEHAVIOUR
{
public:
  // How long a single-pose clip is held, and the fades in and out.
  static constexpr float HELD_POSE_SECONDS = 5.0f;
  static constexpr float SINGLE_POSE_LENGTH = 0.01f;
  static constexpr float FADE_SECONDS = 0.5f;

  explicit CHARACTER_BEHAVIOUR_ANIMATING(CHARACTER* owner);
  // Running pose nodes leave the graph and go; the timeline gives its clips back.
  ~CHARACTER_BEHAVIOUR_ANIMATING() override;

  // Registers "Play Animation" and "Stop Playing"; starts when "%s Active" is set.
  bool Initialise() override;
  int Update(float seconds) override;
  // Sets "%s Active"; drops running nodes; back to the first pose.
  bool Start() override;
  // Fades running nodes out; false when not active.
  bool Stop() override;

  // "Play Animation": one clip, or the poses of a "poses" file.
  int OnPlayAnimation(PROPERTY* name);
  // "Stop Playing".
  int OnStopPlaying() { return Stop() ? 1 : 0; }

  float GetElapsedTime() const { return m_ElapsedTime; }
  int GetNextPose() const { return m_NextPose; }
  int GetRunningCount() const { return m_Running.GetCount(); }
  CLIP_NODE* GetRunningNode(int index) const { return m_Running.GetAt(index); }
  const POSE_TIMELINE& GetTimeline() const { return m_Timeline; }

private:
  // Loads the "TimedPoseList" of a "poses" file from the character source;
  // names that would leave the source (absolute, "..") are refused.
  bool LoadPoseFile(const char* name);
  // Takes a node out of the graph and deletes it.
  static void DeleteNode(CLIP_NODE* node);
  void DeleteRunning();
  // Empties the timeline; its clips wait in the retired list.
  void ClearTimeline();
  static void ReleaseClips(POINTER_ARRAY<ANIM_CLIP>& clips);

  float m_ElapsedTime = 0.0f;
  int m_NextPose = 0;
  POINTER_ARRAY<CLIP_NODE> m_Running; // owned until handed to a fade-out
  POSE_TIMELINE m_Timeline;
  // Clips the nodes play (one cache hold each); those of an earlier sequence
  // are kept until its fade-outs are over.
  POINTER_ARRAY<ANIM_CLIP> m_HeldClips;
  POINTER_ARRAY<ANIM_CLIP> m_RetiredClips;
  float m_RetireTimer = 0.0f;
};

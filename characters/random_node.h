#pragma once
// RANDOM_NODE: variety in a character's animation. Its owner picks one of
// four ways through flags:
//  - repeat (no list): restarts one node (the blink) after random pauses;
//  - pick once (list, pick once): puts a fading instance of one weighted
//    choice in its own place under its parent and finishes;
//  - add (list, not pick once, add): at random intervals adds a fading
//    instance of a weighted choice as its own child;
//  - idle variation (list, neither): keeps an embedded four-input blend
//    flowing through randomly chosen poses with occasional holds.
// Every random number is core's 15-bit Rand.

#include <vector>

#include "characters/anim_mix_nodes.h"
#include "characters/anim_node.h"

class AMIX_NODE;
class ANIM_CLIP;
class BLEND_MAP;
class CLIP_NODE;
class POSE;
class SCENE_NODE;

// One entry of a weighted clip list (as a weighted pose-list file gives).
struct WEIGHTED_CLIP
{
  ANIM_CLIP* m_Clip = nullptr; // not owned
  float m_Weight = 0.0f;
};
using WEIGHTED_CLIP_LIST = std::vector<WEIGHTED_CLIP>;

class RANDOM_NODE : public ANIM_NODE
{
public:
  explicit RANDOM_NODE(SCENE_NODE* owner);
  // Releases the embedded blend and its inputs.
  ~RANDOM_NODE() override;

  bool Start(float t) override;
  // False when the node finished in this call (pick once replaces itself
  // and finishes; it may then be gone).
  bool Update(float dt, POSE* pose) override;

  // A clip node of the clip (with the blend map) under a new auto-delete
  // AMIX that fades it in and out over its duration; the caller places it.
  AMIX_NODE* MakeClipInstance(ANIM_CLIP* clip);
  // An entry index chosen by weight; -1 when none is.
  int PickByWeight() const;

  void SetRepeatNode(ANIM_NODE* node) { m_RepeatNode = node; }
  ANIM_NODE* GetRepeatNode() const { return m_RepeatNode; }
  void SetList(const WEIGHTED_CLIP_LIST* list) { m_List = list; }
  const WEIGHTED_CLIP_LIST* GetList() const { return m_List; }
  void SetTotalWeight(float total) { m_TotalWeight = total; }
  float GetTotalWeight() const { return m_TotalWeight; }
  float GetNextTime() const { return m_NextTime; }
  void SetDelayRange(float seconds) { m_DelayRange = seconds; }
  float GetDelayRange() const { return m_DelayRange; }
  void SetDelayMinimum(float seconds) { m_DelayMinimum = seconds; }
  float GetDelayMinimum() const { return m_DelayMinimum; }
  void SetPickOnce(bool pickOnce) { m_PickOnce = pickOnce; }
  bool GetPickOnce() const { return m_PickOnce; }
  void SetAdd(bool add) { m_Add = add; }
  bool GetAdd() const { return m_Add; }
  void SetFadeTime(float seconds) { m_FadeTime = seconds; }
  float GetFadeTime() const { return m_FadeTime; }
  void SetHoldScale(float scale) { m_HoldScale = scale; }
  float GetHoldScale() const { return m_HoldScale; }
  void SetBlendMap(BLEND_MAP* map) { m_BlendMap = map; }
  BLEND_MAP* GetBlendMap() const { return m_BlendMap; }
  bool IsVarying() const { return m_Varying; }
  bool IsRestartPending() const { return m_RestartPending; }
  SQUATBLEND_NODE& GetBlend() { return m_Blend; }

private:
  // A clip node for a blend input (not auto-delete), playing until `end`;
  // a negative end keeps the clip's own span.
  CLIP_NODE* MakeInput(ANIM_CLIP* clip, float end);
  // The four inputs of a fresh variation, with the first ramp of the blend.
  void BuildInputs();
  // Drops the first input and moves the others down one slot.
  void ShiftInputs(float end);
  // Idle variation settles back into the incoming pose for a while.
  void BeginHold();
  // Idle variation moves on to a newly chosen pose; false without a choice.
  bool TakeVariationStep();
  // Add mode: a fading instance of a chosen clip as a child, then a new pause.
  void AddInstance();
  // Pick once: the instance takes this node's slot and this node finishes
  // (it may then be gone). False.
  bool ReplaceWithInstance();

  ANIM_NODE* m_RepeatNode = nullptr;           // not owned
  const WEIGHTED_CLIP_LIST* m_List = nullptr;  // not owned
  float m_TotalWeight = 1.0f;
  float m_NextTime = 0.0f;
  float m_DelayRange = 10.0f;
  float m_DelayMinimum = 0.0f;
  bool m_PickOnce = true;
  float m_FadeTime = 0.5f;
  float m_HoldScale = 1.0f;
  BLEND_MAP* m_BlendMap = nullptr; // not owned
  bool m_Varying = false;
  bool m_RestartPending = true;
  bool m_Add = true;
  SQUATBLEND_NODE m_Blend; // not auto-delete; owns its four inputs
};

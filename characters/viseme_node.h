#pragma once
// VISEME_NODE: moves a character's mouth in step with its speech. It holds up
// to 22 mouth shapes (visemes; 0 is the mouth at rest), each taken from the
// first frame of a short clip. While the character speaks, the node finds the
// two timed events around its current time and blends the mouth bones from
// the earlier event's shape towards the later one's.
//
// The timed events come from speech data: numbers, kinds and times are all
// checked once, when they are handed over; a shape number without a shape is
// simply not blended.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_node.h"
#include "characters/speech_timing.h"
#include "core/quaternion.h"
#include "core/vector3.h"

class CLIP_NODE;
class POSE;
class SCENE_NODE;

// Which parts of an entry its clip gave.
constexpr uint32_t VISEME_ENTRY_POSITION = 1;
constexpr uint32_t VISEME_ENTRY_SCALE = 2;
constexpr uint32_t VISEME_ENTRY_ROTATION = 4;

struct VISEME_POSE_ENTRY
{
  VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
  VECTOR3 m_Scale{1.0f, 1.0f, 1.0f};
  QUATERNION m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
  int m_BoneIndex = 0; // into the skeleton's POSE
  std::string m_BoneName;
  uint32_t m_Flags = 0; // VISEME_ENTRY_*
};

struct VISEME_POSE
{
  std::vector<VISEME_POSE_ENTRY> m_Entries;
  std::string m_Name; // the owner name of the clip's first track
  float m_Weight = 0.0f;
};

class VISEME_NODE : public ANIM_NODE
{
public:
  explicit VISEME_NODE(SCENE_NODE* head);
  ~VISEME_NODE() override;

  // Builds a mouth shape from the first frame of the clip node's bound tracks
  // and stores it at `index` (0 to 21), replacing any shape held there. False
  // for an index out of range or a null clip node (nothing changes).
  bool AddViseme(int index, CLIP_NODE* clipNode, float weight);
  // The speech's events (not owned; null and 0 clear them). Events that
  // cannot be used (unknown kinds, times out of order or past the end of
  // the line) are passed over.
  void SetSpeechEvents(const SPEECH_TIMING_EVENT* events, unsigned count);

  // Rests the mouth pair at viseme 0 and time 0; a parent AMIX loses its
  // weight curve. The active flag is left as it is. True.
  bool Start(float t) override;
  // Blends the mouth; at the end of the line (or of its events) tells the
  // listener and goes inactive. True.
  bool Update(float dt, POSE* pose) override;
  // The node's time runs from the start of the speech.
  virtual bool IsTimeAbsolute() const { return false; }

  // The shape at `index`; null for an empty slot or an index out of range.
  const VISEME_POSE* GetViseme(int index) const;
  const SPEECH_TIMING_EVENT* GetEvents() const { return m_Events; }
  unsigned GetEventCount() const { return m_EventCount; }
  int GetFromViseme() const { return m_FromViseme; }
  int GetToViseme() const { return m_ToViseme; }
  float GetFromTime() const { return m_FromTime; }
  float GetToTime() const { return m_ToTime; }

private:
  // An event as the node uses it: checked, its time in seconds.
  struct TIMED_EVENT
  {
    uint16_t m_Kind = 0;
    int m_Viseme = 0; // the shape it stands for (word boundaries: 0)
    float m_Time = 0.0f;
  };

  // Writes the present parts of every entry into the pose.
  void ApplyViseme(const VISEME_POSE& viseme, POSE* pose) const;
  // Moves the pose's bones towards the entries by u.
  void BlendViseme(const VISEME_POSE& viseme, float u, POSE* pose) const;
  // Tells the listener (when there is one) with this overshoot.
  void TellListener(float overshoot);

  std::array<std::unique_ptr<VISEME_POSE>, VISEME_COUNT> m_Visemes;
  const SPEECH_TIMING_EVENT* m_Events = nullptr; // not owned
  unsigned m_EventCount = 0;
  std::vector<TIMED_EVENT> m_Timeline; // the usable events, in order
  int m_FromViseme = 0;
  int m_ToViseme = 0;
  float m_FromTime = 0.0f;
  float m_ToTime = 0.0f;
};

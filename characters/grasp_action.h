#pragma once
// Grasp actions (".action": how a character takes hold of a prop) and timed
// pose lists (files with the extension "poses"), both in the object text
// format. Both files are outside input: texts are bounded, non-finite numbers
// refuse the file, and nothing is changed by a read that fails.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"

class ANIM_CACHE;
class ANIM_CLIP;
class FILEREADER;
class OBJECT_WRITER;

constexpr const char* ACTION_FILE_EXTENSION = "action";
constexpr const char* POSE_LIST_FILE_EXTENSION = "poses";
constexpr const char* ACTION_OBJECT_NAME = "ActionData";
constexpr const char* POSE_LIST_OBJECT_NAME = "TimedPoseList";
constexpr const char* POSE_OBJECT_NAME = "TimedPose";
// Longest text kept from an action file; longer ones are cut.
constexpr size_t ACTION_TEXT_LIMIT = 1023;
// A pose's clip name is read into a buffer of this many characters (the
// terminator included); longer names are cut.
constexpr size_t POSE_NAME_BUFFER = 771;
constexpr int ACTION_MATRIX_VALUES = 16;

class ACTION_DATA
{
public:
  ACTION_DATA() = default;
  ACTION_DATA(const ACTION_DATA&) = delete;
  ACTION_DATA& operator=(const ACTION_DATA&) = delete;
  ~ACTION_DATA() = default;

  // Opens the file in the source, parses it and remembers the name. False
  // when the file cannot be opened or does not parse.
  bool LoadFromSource(FILEREADER* source, const char* fileName);
  // The same from a path the user gave.
  bool LoadFromFile(const char* path);
  // Reads the "ActionData" object; missing attributes take their defaults.
  // False, every field unchanged, when there is no such object (so a file
  // that is not an action fails here, not later at its pose) or a matrix
  // value is not finite.
  bool Parse(const char* text);
  // Writes the "ActionData" object; false when a write fails.
  bool Save(OBJECT_WRITER* writer) const;

  std::string m_Name;
  std::string m_Description;
  std::string m_Pose; // the pose clip
  std::string m_Prop; // the prop the action applies to
  bool m_LeftHanded = false;
  std::string m_FileName; // where it was loaded from; not stored
  MATRIX m_Matrix;        // hand to prop
};

class POSE_TIMELINE_ENTRY
{
public:
  // Reads the first "TimedPose" object of the text; missing attributes keep
  // the entry's values. False, the entry unchanged, when a time is not finite.
  bool Load(const char* text);
  bool Save(OBJECT_WRITER* writer) const;

  std::string m_Name; // the clip
  float m_Time = 0.0f; // seconds from the start of the list
  float m_Duration = 0.5f;
  float m_BlendTime = 0.25f; // cross-fade into the pose
  bool m_NextEventPose = false;
  ANIM_CLIP* m_Clip = nullptr; // filled by the list's player; not stored
};

class POSE_TIMELINE
{
public:
  // With a cache, the poses' clips go back to it when the list is destroyed.
  explicit POSE_TIMELINE(ANIM_CACHE* cache = nullptr);
  ~POSE_TIMELINE();
  POSE_TIMELINE(const POSE_TIMELINE&) = delete;
  POSE_TIMELINE& operator=(const POSE_TIMELINE&) = delete;

  // Appends every "TimedPose" of the "TimedPoseList" object (a text without
  // one adds nothing and succeeds). False, nothing added, when a pose has a
  // time that is not finite.
  bool Load(const char* text);
  // The same from a pose-list file of the source; false when it does not
  // open.
  bool LoadFromSource(FILEREADER* source, const char* fileName);
  POSE_TIMELINE_ENTRY* AddPose(float time, bool nextEventPose, float duration, float blendTime, const char* name);
  // Destroys every pose; clips are not released.
  void Clear();
  void SortByTime();
  bool Save(OBJECT_WRITER* writer) const;

  int GetCount() const { return static_cast<int>(m_Poses.size()); }
  POSE_TIMELINE_ENTRY* GetPose(int index) const;

  ANIM_CACHE* m_Cache = nullptr;
  std::vector<std::unique_ptr<POSE_TIMELINE_ENTRY>> m_Poses;
};

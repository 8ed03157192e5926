#pragma once
// Weighted pose lists (".list" files such as "IdlingPoses.list"): one clip
// name and weight a line, "<clip>,<weight>", the last comma separating the
// two. Activities read them into ordered (clip, weight) pairs whose clips come
// from the program's clip cache.

#include <string>
#include <vector>

#include "core/pointer_array.h"

class ANIM_CLIP;
class FILEREADER;

// The longest clip name a line may give; a longer word is refused whole.
constexpr size_t POSE_LIST_NAME_LIMIT = 772;

struct WEIGHTED_POSE
{
  ANIM_CLIP* m_Clip = nullptr; // a hold on a clip of the clip cache
  float m_Weight = 0.0f;
};

// The pairs in file order. The list owns the pairs; the cache owns the clips,
// and the list gives back its holds when cleared or destroyed.
class WEIGHTED_POSE_LIST
{
public:
  WEIGHTED_POSE_LIST() = default;
  ~WEIGHTED_POSE_LIST();
  WEIGHTED_POSE_LIST(const WEIGHTED_POSE_LIST&) = delete;
  WEIGHTED_POSE_LIST& operator=(const WEIGHTED_POSE_LIST&) = delete;

  // Takes over one hold on a cached clip; a null clip is not added.
  void Append(ANIM_CLIP* clip, float weight);
  // Releases every hold and empties the list.
  void Clear();
  int GetCount() const { return static_cast<int>(m_Poses.size()); }
  const WEIGHTED_POSE& GetAt(int index) const { return m_Poses[static_cast<size_t>(index)]; }
  bool IsEmpty() const { return m_Poses.empty(); }

private:
  std::vector<WEIGHTED_POSE> m_Poses;
};

// One line as read: the name (empty when the line gave none) and the weight.
struct POSE_LIST_LINE
{
  std::string m_Name;
  float m_Weight = 0.0f;
};

// The lines of pose-list text that give a name, in order. A missing weight,
// or one that is not a finite number, reads as 0; a line whose name is longer
// than the limit gives nothing.
std::vector<POSE_LIST_LINE> ReadPoseListText(const char* text);

// Appends the (clip, weight) pairs of the file to the list, skipping lines
// whose clip the cache cannot give. False when the file cannot be opened or
// read.
bool LoadPoseList(WEIGHTED_POSE_LIST& list, const char* fileName, FILEREADER* source);
// The same through the character source of the application's dataset.
bool LoadPoseList(WEIGHTED_POSE_LIST& list, const char* fileName);

// Appends each clip name of the file not yet in `names` (case ignored), with
// `source` at the same position of `sources`. Reports nothing.
void CollectPoseListFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* fileName,
                          FILEREADER* source);
// The same with the character source of the application's dataset.
void CollectPoseListFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* fileName);

#pragma once
// BLEND_MAP: one weight per bone of a skeleton. Clip and cycle nodes given a
// map leave alone the bones whose weight is exactly 0, so a clip played with
// the character's map moves only the part of the body the map selects.
//
// Entries belong to bones by position, not by name: entry i is the bone with
// index i in the skeleton's POSE; bones past the last entry weigh 1.0. The
// names only document the order.
//
// The ".bmap" file (little-endian, texts with packed lengths): the magic
// "IBMAP", the map name, an int32 entry count, then each entry's bone name and
// float32 weight. It has no version and nothing follows the last entry.

#include <string>
#include <vector>

class BINARY_FILE;
class FILEREADER;
class POSE;

constexpr const char* BLEND_MAP_MAGIC = "IBMAP";
constexpr const char* BLEND_MAP_EXTENSION = "bmap";
// The name the character gives its map and loads "UpperBody.bmap" by.
constexpr const char* BLEND_MAP_DEFAULT_NAME = "UpperBody";
// Texts in the file (the magic, names) must fit this with their NUL; the file
// name Save builds must fit it too.
constexpr int BLEND_MAP_TEXT_LIMIT = 512;

struct BLEND_MAP_ENTRY
{
  std::string m_BoneName;
  float m_Weight = 1.0f;
};

class BLEND_MAP
{
public:
  BLEND_MAP() = default;
  explicit BLEND_MAP(const char* name) { SetName(name); }

  // Reads a map from the reader's open file, appending its entries to those
  // held and taking its name. False, the map unchanged, on a wrong magic and
  // on a short, lying or malformed file (too long a text, a count beyond the
  // bytes left, a non-finite weight).
  bool Read(FILEREADER* reader);
  // Opens `fileName` through the source and reads it; false when it cannot be
  // opened or Read fails.
  bool Load(FILEREADER* source, const char* fileName);

  // Weight of entry `bone`, 1.0 for an index outside the entries.
  float GetWeight(int bone) const
  {
    return bone >= 0 && bone < GetCount() ? m_Entries[static_cast<size_t>(bone)].m_Weight : 1.0f;
  }

  // Appends one entry per pose bone in the pose's order: the bone node's name
  // (empty for a record without node) and weight 1.0. False for a null pose.
  bool BuildFromPose(const POSE* pose);
  // The first entry named exactly `boneName` takes the weight; false when none.
  bool SetWeight(const char* boneName, float weight);
  // The file layout through the file's typed writes; false when a write fails.
  bool Write(BINARY_FILE* file) const;
  // Writes "<folder>\<name>.bmap" ("<name>.bmap" for an empty or null folder;
  // by default the clips' folder "Anims").
  // False for an empty name, a file name of BLEND_MAP_TEXT_LIMIT characters or
  // more, a file that cannot be created or a failed write.
  bool Save(const char* name, const char* folder = "Anims") const;

  void SetName(const char* name) { m_Name = name ? name : ""; }
  const std::string& GetName() const { return m_Name; }
  int GetCount() const { return static_cast<int>(m_Entries.size()); }
  const BLEND_MAP_ENTRY* GetEntry(int index) const
  {
    return index >= 0 && index < GetCount() ? &m_Entries[static_cast<size_t>(index)] : nullptr;
  }
  void Clear() { m_Entries.clear(); }

private:
  std::vector<BLEND_MAP_ENTRY> m_Entries;
  std::string m_Name;
};

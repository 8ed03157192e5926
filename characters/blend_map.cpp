/*
 * Keeps a list of bone weights and moves it to and from a small binary file. Read and Write walk
 * the same layout in the same order, so a change to one needs the other; Load and Save wrap them
 * in opening and closing a file. A new map is made by building entries from a pose, setting
 * weights by name and saving. Building and reading both append, so the list must be cleared first
 * when the new entries are to start at bone 0.
 */
#include "characters/blend_map.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "characters/anim_curve.h"
#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
// The fewest bytes an entry takes: an empty name's length byte and the weight.
constexpr int64_t MINIMUM_ENTRY_BYTES = 1 + 4;
} // namespace

bool BLEND_MAP::Read(FILEREADER* reader)
{
  if (!reader)
    return false;
  // One buffer serves the magic, the map name and each bone name in turn, so a text must be copied
  // out before the next read.
  char text[BLEND_MAP_TEXT_LIMIT];
  if (!reader->ReadString(text, sizeof text) || std::strcmp(text, BLEND_MAP_MAGIC) != 0)
    return false;
  if (!reader->ReadString(text, sizeof text))
    return false;
  std::string name = text;
  int32_t count = 0;
  if (!ReadCheckedInt(reader, count))
    return false;
  // Everything is read aside first so that a bad file leaves the map as it was.
  std::vector<BLEND_MAP_ENTRY> read;
  if (count > 0)
  {
    // Checked before reserving: a count of 1000 needs at least 5000 bytes left, so a count the
    // file cannot hold never reaches the allocation.
    if (!HasRemaining(reader, count, MINIMUM_ENTRY_BYTES))
      return false;
    read.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
      BLEND_MAP_ENTRY entry;
      if (!reader->ReadString(text, sizeof text) || !ReadCheckedFloat(reader, entry.m_Weight) ||
          !std::isfinite(entry.m_Weight))
        return false;
      entry.m_BoneName = text;
      read.push_back(std::move(entry));
    }
  }
  m_Name = std::move(name);
  m_Entries.insert(m_Entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

bool BLEND_MAP::Load(FILEREADER* source, const char* fileName)
{
  if (!source || !fileName || !*fileName)
    return false;
  if (!source->OpenFile(fileName, FILE_MODE_BINARY, 0))
    return false;
  const bool read = Read(source);
  source->Close();
  return read;
}

bool BLEND_MAP::BuildFromPose(const POSE* pose)
{
  if (!pose)
    return false;
  m_Entries.reserve(m_Entries.size() + static_cast<size_t>(pose->GetCount()));
  for (int i = 0; i < pose->GetCount(); ++i)
  {
    const SCENE_NODE* node = pose->GetBone(i)->m_Node;
    const char* name = node ? node->GetName() : nullptr;
    // A bone without a node still takes an entry; leaving it out would shift every later weight to
    // the wrong bone.
    m_Entries.push_back(BLEND_MAP_ENTRY{name ? name : "", 1.0f});
  }
  return true;
}

bool BLEND_MAP::SetWeight(const char* boneName, float weight)
{
  if (!boneName)
    return false;
  for (BLEND_MAP_ENTRY& entry : m_Entries)
  {
    if (entry.m_BoneName == boneName)
    {
      entry.m_Weight = weight;
      return true;
    }
  }
  return false;
}

bool BLEND_MAP::Write(BINARY_FILE* file) const
{
  if (!file || !file->IsOpen())
    return false;
  // The typed writes answer 1 whatever happens; the last error tells.
  auto written = [] { return GetBinaryFileError() == BINARY_FILE_OK; };
  if (!file->WriteString(BLEND_MAP_MAGIC) || !file->WriteString(m_Name.c_str()))
    return false;
  file->WriteInt(static_cast<int32_t>(m_Entries.size()));
  if (!written())
    return false;
  for (const BLEND_MAP_ENTRY& entry : m_Entries)
  {
    if (!file->WriteString(entry.m_BoneName.c_str()))
      return false;
    file->WriteFloat(entry.m_Weight);
    if (!written())
      return false;
  }
  return true;
}

bool BLEND_MAP::Save(const char* name, const char* folder) const
{
  if (!name || !*name)
    return false;
  char fileName[BLEND_MAP_TEXT_LIMIT];
  // Folder "Anims" and name "UpperBody" give "Anims\UpperBody.bmap", 20 characters. snprintf
  // returns the full length even when it had to cut the text, which the check below relies on.
  const int length = folder && *folder
                         ? std::snprintf(fileName, sizeof fileName, "%s\\%s.%s", folder, name, BLEND_MAP_EXTENSION)
                         : std::snprintf(fileName, sizeof fileName, "%s.%s", name, BLEND_MAP_EXTENSION);
  // A name cut to fit would write some other file.
  if (length < 0 || length >= static_cast<int>(sizeof fileName))
    return false;
  BINARY_FILE file;
  if (!file.Create(fileName))
    return false;
  const bool written = Write(&file);
  file.Close();
  return written;
}

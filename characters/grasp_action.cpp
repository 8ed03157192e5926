// Grasp actions and timed pose lists in the object text format.
#include "characters/grasp_action.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "characters/anim_caches.h"
#include "core/folder_source.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/path_utils.h"

namespace
{
// The cut is made on the string after the read, so a value of 1500 characters ends up as its first
// 1023. An absent attribute yields the default text, not what the field held before.
void ReadBoundedText(const char* body, const char* name, const char* defaultValue, std::string* out)
{
  ReadStringAttribute(body, name, defaultValue, out);
  if (out->size() > ACTION_TEXT_LIMIT)
    out->resize(ACTION_TEXT_LIMIT);
}

// The whole open file as text; the file is closed either way.
bool ReadWholeText(FILEREADER* source, std::string* text)
{
  // The detached buffer belongs to this function from here on and has to be freed below. The text
  // is copied up to its first zero character.
  char* data = source->DetachData();
  source->Close();
  if (!data)
    return false;
  text->assign(data);
  std::free(data);
  return true;
}
} // namespace

bool ACTION_DATA::LoadFromSource(FILEREADER* source, const char* fileName)
{
  if (!source || !fileName || !*fileName)
    return false;
  if (!source->OpenFile(fileName, FILE_MODE_TEXT, 0))
    return false;
  std::string text;
  if (!ReadWholeText(source, &text) || !Parse(text.c_str()))
    return false;
  // The name is set only after a successful parse, so a failed load keeps the earlier name along
  // with the earlier fields.
  m_FileName = fileName;
  return true;
}

bool ACTION_DATA::LoadFromFile(const char* path)
{
  if (!path || !*path)
    return false;
  FILEREADER_FOLDER reader;
  if (!reader.OpenPlainPath(path, FILE_MODE_TEXT, 0))
    return false;
  std::string text;
  if (!ReadWholeText(&reader, &text) || !Parse(text.c_str()))
    return false;
  m_FileName = path;
  return true;
}

bool ACTION_DATA::Parse(const char* text)
{
  if (!text)
    return false;
  const std::string body = ExtractObject(text, ACTION_OBJECT_NAME);
  if (body.empty())
    return false;
  // The matrix is built in a local array that starts from a default MATRIX, not from m_Matrix. A
  // file giving three values replaces the first three elements, and the other thirteen keep the
  // default ones.
  float values[ACTION_MATRIX_VALUES];
  std::memcpy(values, MATRIX().m, sizeof values);
  // Fewer than sixteen values set only the leading elements.
  ReadFloatArrayAttribute(body.c_str(), "Matrix", values, ACTION_MATRIX_VALUES);
  // This check has to stay ahead of the first write to a member: it is the last point that can
  // refuse the text, and a refusal must leave the action as it was.
  for (float value : values)
    if (!std::isfinite(value))
      return false;
  ReadBoundedText(body.c_str(), "Name", "Name", &m_Name);
  ReadBoundedText(body.c_str(), "Description", "Desc", &m_Description);
  ReadBoundedText(body.c_str(), "Pose", "Pose", &m_Pose);
  ReadBoundedText(body.c_str(), "Prop", "Prop", &m_Prop);
  ReadBoolAttribute(body.c_str(), "Lefthanded", false, &m_LeftHanded);
  std::memcpy(m_Matrix.m, values, sizeof values);
  return true;
}

bool ACTION_DATA::Save(OBJECT_WRITER* writer) const
{
  if (!writer)
    return false;
  // Each call stands to the left of the &&, so it still runs after an earlier one has failed.
  // Swapping the operands would skip the remaining writes, EndObject included, after the first
  // failure.
  bool written = writer->BeginObject(ACTION_OBJECT_NAME);
  written = writer->WriteAttribute("Name", m_Name) && written;
  written = writer->WriteAttribute("Description", m_Description) && written;
  written = writer->WriteFloatArray("Matrix", &m_Matrix.m[0][0], ACTION_MATRIX_VALUES) && written;
  written = writer->WriteAttribute("Pose", m_Pose) && written;
  written = writer->WriteAttribute("Prop", m_Prop) && written;
  written = writer->WriteBool("Lefthanded", m_LeftHanded) && written;
  written = writer->EndObject() && written;
  return written;
}

bool POSE_TIMELINE_ENTRY::Load(const char* text)
{
  // No text, or a text without a pose object, counts as success and leaves the entry as it is;
  // only a time that is not finite gives false.
  if (!text)
    return true;
  const std::string body = ExtractObject(text, POSE_OBJECT_NAME);
  if (body.empty())
    return true;
  // The times go into locals first, with the current members as defaults, so that one bad value
  // cannot leave the entry half updated.
  float time, duration, blendTime;
  ReadFloatAttribute(body.c_str(), "Time", m_Time, &time);
  ReadFloatAttribute(body.c_str(), "Duration", m_Duration, &duration);
  ReadFloatAttribute(body.c_str(), "BlendTime", m_BlendTime, &blendTime);
  if (!std::isfinite(time) || !std::isfinite(duration) || !std::isfinite(blendTime))
    return false;
  // The buffer leaves room for 770 characters and the terminator. When the read reports false, the
  // current name stays.
  char name[POSE_NAME_BUFFER] = {};
  if (ReadStringAttributeInto(body.c_str(), "Name", "", name, sizeof name))
    m_Name = name;
  ReadBoolAttribute(body.c_str(), "NextEventPose", m_NextEventPose, &m_NextEventPose);
  m_Time = time;
  m_Duration = duration;
  m_BlendTime = blendTime;
  return true;
}

bool POSE_TIMELINE_ENTRY::Save(OBJECT_WRITER* writer) const
{
  if (!writer)
    return false;
  bool written = writer->BeginObject(POSE_OBJECT_NAME);
  written = writer->WriteAttribute("Name", m_Name) && written;
  written = writer->WriteBool("NextEventPose", m_NextEventPose) && written;
  written = writer->WriteDouble("Time", m_Time) && written;
  written = writer->WriteDouble("Duration", m_Duration) && written;
  written = writer->WriteDouble("BlendTime", m_BlendTime) && written;
  written = writer->EndObject() && written;
  return written;
}

POSE_TIMELINE::POSE_TIMELINE(ANIM_CACHE* cache) : m_Cache(cache) {}

// The clips are given back here while the entries still exist; the entries themselves go
// afterwards with the vector. The cache must therefore outlive the list.
POSE_TIMELINE::~POSE_TIMELINE()
{
  if (m_Cache)
    for (const auto& pose : m_Poses)
      if (pose->m_Clip)
        m_Cache->Release(pose->m_Clip);
}

bool POSE_TIMELINE::LoadFromSource(FILEREADER* source, const char* fileName)
{
  if (!source || !fileName || !*fileName || !source->OpenFile(fileName, FILE_MODE_TEXT, 0))
    return false;
  std::string text;
  return ReadWholeText(source, &text) && Load(text.c_str());
}

bool POSE_TIMELINE::Load(const char* text)
{
  std::vector<OBJECT_BLOCK> blocks;
  if (!text || !FindObjectBlocks(text, POSE_LIST_OBJECT_NAME, &blocks))
    return true;
  // Poses gather here first and join the list only once every block has been read. If the third of
  // five is refused, the first two are dropped with this vector.
  std::vector<std::unique_ptr<POSE_TIMELINE_ENTRY>> read;
  for (const OBJECT_BLOCK& block : blocks)
  {
    // Each pose is read from its own block only, so a block of another kind
    // neither adds a pose nor borrows the next one's values.
    if (!TagHasName(POSE_OBJECT_NAME, block.m_Tag, false))
      continue;
    // A fresh entry supplies the defaults for missing attributes: time 0, duration 0.5 and blend
    // time 0.25.
    auto pose = std::make_unique<POSE_TIMELINE_ENTRY>();
    const std::string blockText(block.m_Tag, block.m_End);
    if (!pose->Load(blockText.c_str()))
      return false;
    read.push_back(std::move(pose));
  }
  for (auto& pose : read)
    m_Poses.push_back(std::move(pose));
  return true;
}

// The pose goes to the end whatever its time; SortByTime puts the list in order. The list owns the
// returned entry, whose address survives later additions and sorting because only the owning
// pointers move.
POSE_TIMELINE_ENTRY* POSE_TIMELINE::AddPose(float time, bool nextEventPose, float duration, float blendTime,
                                            const char* name)
{
  auto pose = std::make_unique<POSE_TIMELINE_ENTRY>();
  pose->m_Time = time;
  pose->m_NextEventPose = nextEventPose;
  pose->m_Duration = duration;
  pose->m_BlendTime = blendTime;
  pose->m_Name = name ? name : "";
  m_Poses.push_back(std::move(pose));
  return m_Poses.back().get();
}

void POSE_TIMELINE::Clear()
{
  // Pointers obtained from AddPose or GetPose dangle after this. The destructor can no longer
  // reach these entries' clips either, so any clip due back to the cache has to be released
  // beforehand.
  m_Poses.clear();
}

void POSE_TIMELINE::SortByTime()
{
  // Poses with equal times keep their relative order: times 2, 1 (A), 1 (B) become A, B, 2. The
  // comparison needs times that are not NaN.
  std::stable_sort(m_Poses.begin(), m_Poses.end(),
                   [](const auto& a, const auto& b) { return a->m_Time < b->m_Time; });
}

bool POSE_TIMELINE::Save(OBJECT_WRITER* writer) const
{
  if (!writer)
    return false;
  bool written = writer->BeginObject(POSE_LIST_OBJECT_NAME);
  // Poses are written in their present list order, nested inside the list object, and a failed one
  // does not stop the rest.
  for (const auto& pose : m_Poses)
    written = pose->Save(writer) && written;
  written = writer->EndObject() && written;
  return written;
}

POSE_TIMELINE_ENTRY* POSE_TIMELINE::GetPose(int index) const
{
  // The sign is tested before the cast, since a negative index would turn into a huge size_t. With
  // three poses, 0 to 2 are valid and anything else gives null.
  return index >= 0 && index < GetCount() ? m_Poses[size_t(index)].get() : nullptr;
}

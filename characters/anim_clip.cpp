/*
 * Reads, writes and reworks animation clips in their binary form. Loading opens the file, checks
 * magic and version, then lets the clip read its body and each track read its own record;
 * everything is gathered in locals and moved into the object only once it has all been read.
 * Saving runs the same layout through a byte sink, so one routine serves both plain files and
 * writers. Version 2 bodies are brought to the version 3 form while being read, and writing
 * produces only version 3. The version must therefore be set on a clip before its body is read.
 */
#include "characters/anim_clip.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "scene/scene_node.h"

// NODE_ANIMATION::Read casts the rotation array to float* and fills four floats per key; padding
// or another member in QUATERNION would shift every key after the first.
static_assert(sizeof(QUATERNION) == 4 * sizeof(float) && std::is_trivially_copyable_v<QUATERNION>,
              "rotation keys are read as packed floats");

namespace
{
// The fewest bytes a track record takes: two empty names, the base rotation,
// the key count and six absent curves.
constexpr int64_t MINIMUM_TRACK_BYTES = 1 + 1 + 16 + 4 + 6;
constexpr size_t MAGIC_LIMIT = 15;

// A packed-length text; at most `keep` characters are kept, the rest skipped.
// False on a malformed length or one beyond the bytes left.
bool ReadName(FILEREADER* source, std::string& text, size_t keep)
{
  // The length comes in groups of seven bits, highest first, and a set top bit means another byte
  // follows. Bytes 0x81 0x05 give 1, then (1 << 7) | 5 = 133.
  uint32_t length = 0;
  for (int group = 0;; ++group)
  {
    uint8_t byte = 0;
    // The group limit is tested before the read, so a run of bytes with the top bit set cannot
    // keep the loop going.
    if (group == PACKED_LENGTH_MAX_GROUPS || !ReadCheckedByte(source, byte))
      return false;
    length = (length << 7) | (byte & 0x7Fu);
    if (!(byte & 0x80))
      break;
  }
  // Checked before the string is allocated, so a false length cannot ask for more memory than the
  // source has bytes.
  if (!HasRemaining(source, length, 1))
    return false;
  std::string read(length, '\0');
  if (length && source->Read(read.data(), 1, length) != length)
    return false;
  // Cut only after the whole text has been read; otherwise the source would stand in the middle of
  // the name and the next field would be misread.
  if (read.size() > keep)
    read.resize(keep);
  text = std::move(read);
  return true;
}

bool AllFinite(const std::vector<float>& values)
{
  for (float value : values)
  {
    if (!std::isfinite(value))
      return false;
  }
  return true;
}
} // namespace

// Tracks.

NODE_ANIMATION::NODE_ANIMATION(const NODE_ANIMATION& other)
    : m_BaseRotation(other.m_BaseRotation), m_RotationKeys(other.m_RotationKeys), m_KeyTimes(other.m_KeyTimes),
      m_NodeName(other.m_NodeName), m_OwnerName(other.m_OwnerName)
{
  // Each track owns its curves through unique_ptr, so a copy clones those present and leaves the
  // other channels null.
  for (int i = 0; i < CHANNEL_COUNT; ++i)
  {
    if (other.Channel(i))
      Channel(i) = other.Channel(i)->Clone();
  }
}

// There is no range check: any index not listed gives the z scale curve, so callers stay within 0
// to CHANNEL_COUNT - 1.
std::unique_ptr<ANIM_CURVE>& NODE_ANIMATION::Channel(int index)
{
  switch (index)
  {
  case CHANNEL_POSITION_X: return m_PositionX;
  case CHANNEL_POSITION_Y: return m_PositionY;
  case CHANNEL_POSITION_Z: return m_PositionZ;
  case CHANNEL_SCALE_X: return m_ScaleX;
  case CHANNEL_SCALE_Y: return m_ScaleY;
  default: return m_ScaleZ;
  }
}

const std::unique_ptr<ANIM_CURVE>& NODE_ANIMATION::Channel(int index) const
{
  // Borrows the switch of the non-const overload; the const reference returned keeps callers from
  // replacing the curve.
  return const_cast<NODE_ANIMATION*>(this)->Channel(index);
}

bool NODE_ANIMATION::Read(FILEREADER* source)
{
  std::string nodeName;
  std::string ownerName;
  float base[4];
  int32_t n = 0;
  if (!ReadName(source, nodeName, ANIM_TRACK_NAME_LIMIT) || !ReadName(source, ownerName, ANIM_TRACK_NAME_LIMIT) ||
      !ReadCheckedFloats(source, base, 4) || !ReadCheckedInt(source, n))
    return false;
  // Each key is a rotation and a time: 20 bytes.
  if (!HasRemaining(source, n, 20))
    return false;
  // All rotations are stored first and then all times, not in pairs, hence two arrays and two
  // reads.
  std::vector<QUATERNION> rotations(static_cast<size_t>(n));
  std::vector<float> times(static_cast<size_t>(n));
  if (!ReadCheckedFloats(source, reinterpret_cast<float*>(rotations.data()), rotations.size() * 4) ||
      !ReadCheckedFloats(source, times.data(), times.size()) || !AllFinite(times))
    return false;
  std::unique_ptr<ANIM_CURVE> curves[CHANNEL_COUNT];
  for (auto& curve : curves)
  {
    uint8_t present = 0;
    if (!ReadCheckedByte(source, present) || present > 1)
      return false;
    // A curve of another kind has no known length, so nothing after it can be read.
    if (present && !(curve = ReadAnimCurve(source)))
      return false;
  }
  // Nothing can be refused from here on, so the track changes only as a whole. Channels absent
  // from the record become null, dropping any curve held before.
  m_NodeName = std::move(nodeName);
  m_OwnerName = std::move(ownerName);
  m_BaseRotation = QUATERNION(base[0], base[1], base[2], base[3]);
  m_RotationKeys = std::move(rotations);
  m_KeyTimes = std::move(times);
  for (int i = 0; i < CHANNEL_COUNT; ++i)
    Channel(i) = std::move(curves[i]);
  return true;
}

bool NODE_ANIMATION::WriteToSink(ANIM_BYTE_SINK& sink) const
{
  // The record stores a single key count for both arrays, so unequal lengths could not be read
  // back.
  if (m_RotationKeys.size() != m_KeyTimes.size())
    return false;
  if (!sink.WriteString(m_NodeName.data(), m_NodeName.size()) ||
      !sink.WriteString(m_OwnerName.data(), m_OwnerName.size()) || !sink.WriteFloat(m_BaseRotation.x) ||
      !sink.WriteFloat(m_BaseRotation.y) || !sink.WriteFloat(m_BaseRotation.z) || !sink.WriteFloat(m_BaseRotation.w) ||
      !sink.WriteInt(static_cast<int32_t>(m_KeyTimes.size())))
    return false;
  for (const QUATERNION& key : m_RotationKeys)
  {
    if (!sink.WriteFloat(key.x) || !sink.WriteFloat(key.y) || !sink.WriteFloat(key.z) || !sink.WriteFloat(key.w))
      return false;
  }
  for (float time : m_KeyTimes)
  {
    if (!sink.WriteFloat(time))
      return false;
  }
  for (int i = 0; i < CHANNEL_COUNT; ++i)
  {
    const auto& curve = Channel(i);
    // The presence byte is written for empty channels too, because the reader expects six of them
    // in fixed order.
    if (!sink.WriteUChar(curve ? 1 : 0) || (curve && !curve->WriteToSink(sink)))
      return false;
  }
  return true;
}

bool NODE_ANIMATION::Write(BINARY_FILE* file) const
{
  ANIM_FILE_SINK sink(file);
  return WriteToSink(sink);
}

bool NODE_ANIMATION::WriteToWriter(FILEWRITER* writer) const
{
  ANIM_WRITER_SINK sink(writer);
  return WriteToSink(sink);
}

// With start 2 and scale 0.25, a key at time 4 moves to (4 - 2) x 0.25 = 0.5. Curves get the same
// mapping as the rotation keys, which keeps the two in step.
void NODE_ANIMATION::RescaleTimes(float start, float scale)
{
  for (int i = 0; i < CHANNEL_COUNT; ++i)
  {
    if (Channel(i))
      Channel(i)->RescaleTimes(&start, &scale);
  }
  for (float& time : m_KeyTimes)
    time = (time - start) * scale;
}

// Clips.

bool ANIM_CLIP::RescaleTrack(NODE_ANIMATION& track, float start, float scale)
{
  // Scaling happens before the checks, so a track that fails has already been changed; the clip
  // reader then gives up its whole local track list.
  track.RescaleTimes(start, scale);
  if (!AllFinite(track.m_KeyTimes))
    return false;
  for (int i = 0; i < NODE_ANIMATION::CHANNEL_COUNT; ++i)
  {
    // The cast gives null for an absent channel and for curves that are not key tables; those have
    // no times tested here.
    const auto* table = dynamic_cast<const KEY_TABLE_CURVE*>(track.Channel(i).get());
    if (table && !AllFinite(table->GetTimes()))
      return false;
  }
  return true;
}

bool ANIM_CLIP::Read(FILEREADER* source)
{
  // The version decides the layout below, so the caller sets it first; a newly made clip has 0 and
  // is refused.
  if (m_FileVersion < ANIM_FILE_OLDEST_VERSION || m_FileVersion > ANIM_FILE_VERSION)
    return false;
  std::string name;
  float start = 0.0f;
  float end = 0.0f;
  std::array<float, ANIM_PARAM_COUNT> params{};
  if (!ReadName(source, name, ANIM_CLIP_NAME_LIMIT) || !ReadCheckedFloat(source, start) ||
      !ReadCheckedFloat(source, end) || !ReadCheckedFloats(source, params.data(), params.size()) ||
      !std::isfinite(start) || !std::isfinite(end))
    return false;
  float timeScale = 1.0f;
  bool hasMarkers = false;
  std::array<float, ANIM_PHASE_MARKER_COUNT> markers{};
  // Version 3 stores the time scale and optional phase markers. Version 2 has four floats in that
  // place, which are read only to get past them, and its scale is derived from the clip's length.
  if (m_FileVersion >= 3)
  {
    uint8_t flag = 0;
    if (!ReadCheckedFloat(source, timeScale) || !std::isfinite(timeScale) || !ReadCheckedByte(source, flag))
      return false;
    hasMarkers = flag != 0;
    if (hasMarkers && !ReadCheckedFloats(source, markers.data(), markers.size()))
      return false;
  }
  else
  {
    float ignored[4];
    if (!ReadCheckedFloats(source, ignored, 4))
      return false;
    // A clip from 2 to 6 gets scale 1 / 4 = 0.25. One no longer than 0.001 either way keeps scale
    // 1, which avoids dividing by almost nothing.
    if (std::fabs(end - start) > 0.001f)
      timeScale = 1.0f / (end - start);
    if (!std::isfinite(timeScale))
      return false;
  }
  int32_t count = 0;
  // Each track needs at least 28 bytes, so a count of 100 is refused unless 2800 bytes remain.
  // This bounds the reserve below.
  if (!ReadCheckedInt(source, count) || !HasRemaining(source, count, MINIMUM_TRACK_BYTES))
    return false;
  std::vector<std::unique_ptr<NODE_ANIMATION>> tracks;
  tracks.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
  {
    auto track = std::make_unique<NODE_ANIMATION>();
    if (!track->Read(source))
      return false;
    // The test follows the full read because a record has no stored size: the only way past a
    // track is to read it.
    if (strcasecmp(track->m_NodeName.c_str(), ANIM_SKIPPED_NODE) == 0)
      continue;
    // Version 2 key times are in the clip's own time. With start 2 and scale 0.25 a key at 6
    // becomes 1, so keys between start and end fall in 0..1.
    if (m_FileVersion == 2 && !RescaleTrack(*track, start, timeScale))
      return false;
    tracks.push_back(std::move(track));
  }
  m_Name = std::move(name);
  m_StartTime = start;
  m_EndTime = end;
  m_Params = params;
  m_TimeScale = timeScale;
  m_HasPhaseMarkers = hasMarkers;
  m_PhaseMarkers = markers;
  // The intervals are not stored in the file. Without markers they are left as they were.
  if (hasMarkers)
    UpdatePhaseIntervals();
  m_Tracks = std::move(tracks);
  return true;
}

// The order of fields must match the version 3 branch of Read. The clip's own m_FileVersion plays
// no part here.
bool ANIM_CLIP::WriteToSink(ANIM_BYTE_SINK& sink, SCENE_NODE* skeleton)
{
  if (!sink.WriteString(m_Name.data(), m_Name.size()) || !sink.WriteFloat(m_StartTime) ||
      !sink.WriteFloat(m_EndTime))
    return false;
  for (float param : m_Params)
  {
    if (!sink.WriteFloat(param))
      return false;
  }
  if (!sink.WriteFloat(m_TimeScale) || !sink.WriteUChar(m_HasPhaseMarkers ? 1 : 0))
    return false;
  if (m_HasPhaseMarkers)
  {
    for (float marker : m_PhaseMarkers)
    {
      if (!sink.WriteFloat(marker))
        return false;
    }
    UpdatePhaseIntervals();
  }
  // The track count comes before the tracks, so those the skeleton has are picked out first and
  // then counted. Without a skeleton every track is written.
  std::vector<const NODE_ANIMATION*> written;
  written.reserve(m_Tracks.size());
  for (const auto& track : m_Tracks)
  {
    if (!skeleton || FindNodeByName(skeleton, track->m_NodeName.c_str()))
      written.push_back(track.get());
  }
  if (!sink.WriteInt(static_cast<int32_t>(written.size())))
    return false;
  for (const NODE_ANIMATION* track : written)
  {
    if (!track->WriteToSink(sink))
      return false;
  }
  return true;
}

namespace
{
// The magic goes out as a length-prefixed string, the form in which LoadAnimClip reads it back
// with ReadName.
bool WriteHeader(ANIM_BYTE_SINK& sink)
{
  return sink.WriteString(ANIM_FILE_MAGIC, std::strlen(ANIM_FILE_MAGIC)) && sink.WriteInt(ANIM_FILE_VERSION);
}
} // namespace

// Only the body is written, so LoadAnimClip cannot open the result by itself; WriteToWriter and
// SaveAnimClip put the header in front.
bool ANIM_CLIP::Write(BINARY_FILE* file, SCENE_NODE* skeleton)
{
  ANIM_FILE_SINK sink(file);
  return WriteToSink(sink, skeleton);
}

bool ANIM_CLIP::WriteToWriter(FILEWRITER* writer, const char* fileName, SCENE_NODE* skeleton)
{
  if (!writer || !fileName)
    return false;
  const char* name = GetFileName(fileName);
  if (!*name)
    return false;
  // Any entry already stored under this name is removed before the new one is opened.
  writer->DeleteFile(name);
  if (!writer->OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  ANIM_WRITER_SINK sink(writer);
  const bool written = WriteHeader(sink) && WriteToSink(sink, skeleton);
  // The writer is closed whether or not the writes succeeded, and the result is kept until after
  // that.
  writer->Close();
  return written;
}

NODE_ANIMATION* ANIM_CLIP::FindTrack(const char* name) const
{
  if (!name)
    return nullptr;
  for (const auto& track : m_Tracks)
  {
    // Case matters here, unlike in the test for the skipped node on loading.
    if (track->m_NodeName == name)
      return track.get();
  }
  return nullptr;
}

NODE_ANIMATION* ANIM_CLIP::GetTrack(int index) const
{
  if (index < 0 || index >= GetTrackCount())
    return nullptr;
  return m_Tracks[static_cast<size_t>(index)].get();
}

void ANIM_CLIP::NormaliseKeyTimes()
{
  // A scale away from 1 means the times were already normalised. A clip 4 long gets scale 0.25
  // here, so a second call returns at once and does not shrink its keys again.
  if (std::fabs(m_TimeScale - 1.0f) > 0.0001f)
    return;
  // A clip of almost no length keeps scale 1, and its keys are only shifted by the start time.
  m_TimeScale = std::fabs(m_EndTime - m_StartTime) <= 0.001f ? 1.0f : 1.0f / (m_EndTime - m_StartTime);
  for (auto& track : m_Tracks)
    track->RescaleTimes(m_StartTime, m_TimeScale);
}

void ANIM_CLIP::UpdatePhaseIntervals()
{
  // The span from a to b going forward round a cycle of length 1.
  auto cyc = [](float a, float b) { return a < b ? b - a : b + (1.0f - a); };
  // Array indices are one below the marker names, so p[0] is P1 and d[0] is D1. The markers are
  // used as they stand, without sorting or a range check.
  const auto& p = m_PhaseMarkers;
  auto& d = m_PhaseIntervals;
  // The first six spans may pass the end of the cycle: from 0.8 to 0.1 gives 0.1 + (1 - 0.8) =
  // 0.3. Equal markers give a full cycle of 1, not 0.
  d[0] = cyc(p[0], p[1]);
  d[1] = cyc(p[2], p[3]);
  d[2] = cyc(p[4], p[5]);
  d[3] = cyc(p[6], p[7]);
  d[4] = cyc(p[4], p[1]);
  d[5] = cyc(p[6], p[3]);
  // What is left of the cycle after P8.
  d[6] = 1.0f - p[7];
  // This span always goes through the cycle's end, from P6 round to P5: with P5 = 0.2 and P6 = 0.9
  // it is 0.2 + 0.1 = 0.3. The next one runs from P6 round to P10 in the same way.
  d[7] = p[4] + (1.0f - p[5]);
  d[8] = (1.0f - p[5]) + p[9];
  // A plain difference without wrapping, so it is negative when P9 lies before P8.
  d[9] = p[8] - p[7];
}

// Files.

std::string AnimClipFileName(const char* name)
{
  char fileName[1024];
  // The folder is dropped before the extension is replaced, so the clip is looked up in the source
  // by bare file name.
  if (!name || !ChangeFileExtension(fileName, sizeof fileName, GetFileName(name), ANIM_FILE_EXTENSION))
    return std::string();
  return fileName;
}

std::unique_ptr<ANIM_CLIP> LoadAnimClip(const char* name, FILEREADER* source)
{
  if (!name || !source)
    return nullptr;
  const std::string fileName = AnimClipFileName(name);
  if (fileName.empty() || !source->OpenFile(fileName.c_str(), FILE_MODE_BINARY, 0))
    return nullptr;
  std::unique_ptr<ANIM_CLIP> clip;
  std::string magic;
  int32_t version = 0;
  if (ReadName(source, magic, PACKED_LENGTH_LIMIT) && magic.size() <= MAGIC_LIMIT && magic == ANIM_FILE_MAGIC &&
      ReadCheckedInt(source, version) && version >= ANIM_FILE_OLDEST_VERSION && version <= ANIM_FILE_VERSION)
  {
    clip = std::make_unique<ANIM_CLIP>();
    // Must come before Read, which picks the body layout by it.
    clip->m_FileVersion = version;
    if (!clip->Read(source))
      clip.reset();
  }
  // Reached on success and failure alike once the file is open, so the source is free for the next
  // file.
  source->Close();
  return clip;
}

bool SaveAnimClip(const char* name, ANIM_CLIP* clip, const char* folder, SCENE_NODE* skeleton)
{
  if (!name || !clip)
    return false;
  std::string stem = GetFileName(name);
  // The extension is cut inside the string's own buffer, which leaves the string's size unchanged.
  // The resize below brings the size back to the shortened text, so no leftover characters enter
  // the path.
  if (!stem.empty())
    RemoveFileExtension(stem.data());
  stem.resize(std::strlen(stem.c_str()));
  if (stem.empty())
    return false;
  // A null or empty folder both select the default one.
  const std::string path = std::string(folder && *folder ? folder : ANIM_DEFAULT_FOLDER) + "\\" + stem + "." +
                           ANIM_FILE_EXTENSION;
  BINARY_FILE file;
  if (!file.Create(path.c_str()))
    return false;
  ANIM_FILE_SINK sink(&file);
  // The body is attempted only after the header went out whole, and the file is closed in either
  // case.
  const bool written = WriteHeader(sink) && clip->WriteToSink(sink, skeleton);
  file.Close();
  return written;
}

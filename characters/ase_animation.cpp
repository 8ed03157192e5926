/*
 * Turns scene text into a clip of node tracks, and sample lists back into such text. Loading
 * copies the file into memory and parses it in one forward scan; each animation block goes to the
 * track reader, which converts ticks and axes and widens the clip's time range as it goes. Blocks
 * are converted with the timing seen so far, so the timing keywords must precede them. Saving
 * checks the whole scene, formats it in the order the parser needs, and only then opens the
 * output.
 */
#include "characters/ase_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "characters/anim_curve.h"
#include "core/ase_text.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "core/quaternion.h"
#include "core/string_utils.h"

namespace
{
struct TIMED_POSITION
{
  float m_Time;
  VECTOR3 m_Position;
};

struct TIMED_ROTATION
{
  float m_Time;
  QUATERNION m_Rotation;
};

// Samples stay in file order except where the file lists them out of time
// order: the tracks are searched by time.
template <typename T>
void SortByTime(std::vector<T>& samples)
{
  // Stable, so two samples at the same tick keep the order the file gave them.
  std::stable_sort(samples.begin(), samples.end(), [](const T& a, const T& b) { return a.m_Time < b.m_Time; });
}

std::unique_ptr<KEY_TABLE_CURVE> MakeAxisCurve(const std::vector<TIMED_POSITION>& samples, float VECTOR3::*axis)
{
  std::vector<float> times;
  std::vector<float> values;
  times.reserve(samples.size());
  values.reserve(samples.size());
  for (const auto& sample : samples)
  {
    times.push_back(sample.m_Time);
    values.push_back(sample.m_Position.*axis);
  }
  auto curve = std::make_unique<KEY_TABLE_CURVE>();
  curve->SetKeys(std::move(times), std::move(values));
  return curve;
}

void AppendFloat(std::string& text, float value)
{
  // Enough for any finite float: the largest has 39 digits before the point, which with sign,
  // point and six decimals makes 47 characters.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(value));
  text += buffer;
}

} // namespace

std::unique_ptr<NODE_ANIMATION> ReadAseNodeTrack(const char* text, float* start, float* end, float frameTime,
                                                 float ticksPerSecond, const char** blockEnd)
{
  if (blockEnd)
    *blockEnd = nullptr;
  if (!text || !start || !end || !(ticksPerSecond > 0.0f) || !std::isfinite(ticksPerSecond) ||
      !std::isfinite(frameTime))
    return nullptr;
  const char* open = std::strchr(text, '{');
  const char* after = FindAseBlockEnd(text);
  if (!after)
    return nullptr;
  if (blockEnd)
    *blockEnd = after;
  // The block on its own, so that the scan cannot run past its close.
  const std::string block(open + 1, after - 1);

  std::string nodeName;
  std::vector<TIMED_ROTATION> rotations;
  std::vector<TIMED_POSITION> positions;
  ASE_KEYWORD_SCAN scan(block.c_str());
  ASE_KEYWORD keyword;
  while (scan.Next(keyword))
  {
    const char* value = keyword.m_Value;
    if (keyword.Is("NODE_NAME"))
      nodeName = ReadAseQuotedName(value);
    else if (keyword.Is("CONTROL_ROT_SAMPLE"))
    {
      const int32_t tick = ParseIntToken(value, nullptr);
      float v[4];
      if (!ReadAseFloats(NextAseWord(value), v, 4))
        continue;
      // Up is z in the file and y here: (x, y, z) becomes (x, z, y).
      const double length2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
      // Measured in double because the squares of large floats overflow a float: a component of
      // 1e30 squares to 1e60.
      const double axisLength = std::sqrt(length2);
      // A zero axis names no rotation at all.
      if (!(axisLength > 1e-12) || !std::isfinite(axisLength))
        continue;
      // For example, a sample "160 0 0 2 0.5" at 4800 ticks per second has length 2 and gives the
      // engine axis (0, 1, 0), the angle -0.5 and the time 0.0333.
      const VECTOR3 axis(float(v[0] / axisLength), float(v[2] / axisLength), float(v[1] / axisLength));
      TIMED_ROTATION sample;
      // Divided in double, since a float holds every whole tick exactly only up to 16777216.
      sample.m_Time = float(double(tick) / ticksPerSecond);
      // The swap of two axes mirrors the sense of rotation.
      sample.m_Rotation.SetFromAxisAngle(axis, -v[3]);
      rotations.push_back(sample);
    }
    else if (keyword.Is("CONTROL_POS_SAMPLE"))
    {
      const int32_t tick = ParseIntToken(value, nullptr);
      float v[3];
      if (!ReadAseFloats(NextAseWord(value), v, 3))
        continue;
      positions.push_back({float(double(tick) / ticksPerSecond), AseToEngine(VECTOR3(v[0], v[1], v[2]))});
    }
    // "CONTROL_ROT_TRACK" and "CONTROL_POS_TRACK" only open the sample lists.
  }
  // The block end is already reported here, so the caller can step over a block without samples
  // and carry on.
  if (rotations.empty() && positions.empty())
    return nullptr;

  // Must come before the keys and curves are built, since both copy the samples in their present
  // order.
  SortByTime(rotations);
  SortByTime(positions);
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = nodeName;
  track->m_RotationKeys.reserve(rotations.size());
  track->m_KeyTimes.reserve(rotations.size());
  // With a range that starts as 0 to 0 and 30 frames per second, a last key at 1.0 moves the end
  // to about 1.033; the start moves only for a negative time.
  auto widen = [&](float time) {
    *start = std::min(*start, time);
    *end = std::max(*end, time + frameTime);
  };
  for (const auto& sample : rotations)
  {
    track->m_RotationKeys.push_back(sample.m_Rotation);
    track->m_KeyTimes.push_back(sample.m_Time);
    widen(sample.m_Time);
  }
  // Position keys carry their own times inside the curves, so they need not match the rotation
  // keys in number or time. A node without positions gets no curves.
  if (!positions.empty())
  {
    track->m_PositionX = MakeAxisCurve(positions, &VECTOR3::x);
    track->m_PositionY = MakeAxisCurve(positions, &VECTOR3::y);
    track->m_PositionZ = MakeAxisCurve(positions, &VECTOR3::z);
    for (const auto& sample : positions)
      widen(sample.m_Time);
  }
  return track;
}

std::unique_ptr<ANIM_CLIP> ParseAseAnimation(const char* text, const char* ownerName)
{
  if (!text)
    return nullptr;
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 0.0f;
  clip->m_TimeScale = 1.0f;

  int32_t framesPerSecond = ASE_DEFAULT_FRAMES_PER_SECOND;
  float frameTime = 1.0f / float(ASE_DEFAULT_FRAMES_PER_SECOND);
  float ticksPerSecond = ASE_DEFAULT_TICKS_PER_SECOND;
  bool ticksRead = false;
  ASE_KEYWORD_SCAN scan(text);
  ASE_KEYWORD keyword;
  while (scan.Next(keyword))
  {
    const char* value = keyword.m_Value;
    // Names inside animation blocks are skipped below, so this sees only names outside them; the
    // last one stays as the clip's name.
    if (keyword.Is("NODE_NAME"))
      clip->m_Name = ReadAseQuotedName(value);
    else if (keyword.Is("SCENE_FRAMESPEED"))
    {
      // Ticks per second already taken from the old speed would go stale, and
      // a speed below 1 makes every time infinite.
      const int32_t speed = ParseIntToken(value, nullptr);
      if (speed <= 0 || ticksRead)
        return nullptr;
      framesPerSecond = speed;
      frameTime = 1.0f / float(speed);
    }
    else if (keyword.Is("SCENE_TICKSPERFRAME"))
    {
      const int32_t ticks = ParseIntToken(value, nullptr);
      if (ticks <= 0)
        return nullptr;
      // 160 ticks per frame at 30 frames per second give 4800. The product is formed in 64 bits
      // because two large 32-bit values would overflow.
      ticksPerSecond = float(int64_t(ticks) * framesPerSecond);
      // From here on a frame speed refuses the file, even one that repeats the same value.
      ticksRead = true;
    }
    else if (keyword.Is("TM_ANIMATION"))
    {
      const char* blockEnd = nullptr;
      auto track = ReadAseNodeTrack(value, &clip->m_StartTime, &clip->m_EndTime, frameTime, ticksPerSecond, &blockEnd);
      if (track)
      {
        track->SetOwnerName(ownerName);
        clip->m_Tracks.push_back(std::move(track));
      }
      // An unclosed block holds the rest of the text.
      if (!blockEnd)
        break;
      // Continues behind the block, so that its contents are not scanned a second time as scene
      // keywords.
      scan.MoveTo(blockEnd);
    }
  }
  // Waits for the last block, because each track can still move the clip's start and end.
  clip->NormaliseKeyTimes();
  return clip;
}

std::unique_ptr<ANIM_CLIP> LoadAseAnimation(const char* name, FILEREADER* source, const char* modelFolder)
{
  if (!name)
    return nullptr;
  const char* fileName = GetFileName(name);
  if (!*fileName)
    return nullptr;
  std::string path;
  if (modelFolder && *modelFolder)
    path = std::string(modelFolder) + "\\";
  path += fileName;
  if (!GetFileExtension(fileName))
    path += std::string(".") + ASE_FILE_EXTENSION;

  FILEREADER_DISK workingFolder(".");
  if (!source)
    source = &workingFolder;
  if (!source->OpenFile(path.c_str(), FILE_MODE_BINARY, 0))
    return nullptr;
  const int64_t size = source->GetSize();
  const char* data = source->GetData();
  std::unique_ptr<ANIM_CLIP> clip;
  if (data && size >= 0)
  {
    // The block may hold NUL bytes; the text ends at the first.
    const std::string text(data, std::strlen(data));
    // The text is a copy by now and no longer depends on the reader's buffer, so the file can
    // close before parsing.
    source->Close();
    clip = ParseAseAnimation(text.c_str(), name);
  }
  else
    source->Close();
  return clip;
}

std::string FormatAseAnimation(const ASE_SCENE_SAMPLES& scene)
{
  std::string text = "*SCENE {\n";
  // Speed goes before ticks per frame, because the parser refuses the reverse order.
  text += "\t*SCENE_FRAMESPEED " + std::to_string(scene.m_FramesPerSecond) + "\n";
  text += "\t*SCENE_TICKSPERFRAME " + std::to_string(scene.m_TicksPerFrame) + "\n";
  text += "}\n";
  for (const auto& node : scene.m_Nodes)
  {
    const std::string quoted = "\"" + node.m_NodeName + "\"";
    text += "*GEOMOBJECT {\n";
    // The name is written twice: here the parser takes it for the clip, so the last node's name
    // ends up there, and inside the block it names the track.
    text += "\t*NODE_NAME " + quoted + "\n";
    text += "\t*TM_ANIMATION {\n";
    text += "\t\t*NODE_NAME " + quoted + "\n";
    if (!node.m_Positions.empty())
    {
      text += "\t\t*CONTROL_POS_TRACK {\n";
      for (const auto& sample : node.m_Positions)
      {
        text += "\t\t\t*CONTROL_POS_SAMPLE " + std::to_string(sample.m_Tick);
        for (float v : {sample.m_Position.x, sample.m_Position.y, sample.m_Position.z})
        {
          text += '\t';
          AppendFloat(text, v);
        }
        text += "\n";
      }
      text += "\t\t}\n";
    }
    if (!node.m_Rotations.empty())
    {
      text += "\t\t*CONTROL_ROT_TRACK {\n";
      for (const auto& sample : node.m_Rotations)
      {
        text += "\t\t\t*CONTROL_ROT_SAMPLE " + std::to_string(sample.m_Tick);
        for (float v : {sample.m_Axis.x, sample.m_Axis.y, sample.m_Axis.z, sample.m_Angle})
        {
          text += '\t';
          AppendFloat(text, v);
        }
        text += "\n";
      }
      text += "\t\t}\n";
    }
    text += "\t}\n";
    text += "}\n";
  }
  return text;
}

bool SaveAseAnimation(FILEWRITER* writer, const char* fileName, const ASE_SCENE_SAMPLES& scene)
{
  if (!writer || !fileName || !*fileName)
    return false;
  // The text has no way to spell a non-finite value, nor a quote or line
  // break inside a quoted name.
  for (const auto& node : scene.m_Nodes)
  {
    if (node.m_NodeName.find_first_of("\"\r\n") != std::string::npos || node.m_NodeName.size() > ASE_NAME_LIMIT)
      return false;
    for (const auto& sample : node.m_Positions)
      if (!IsFinite(sample.m_Position))
        return false;
    for (const auto& sample : node.m_Rotations)
      if (!IsFinite(sample.m_Axis) || !std::isfinite(sample.m_Angle))
        return false;
  }
  const std::string text = FormatAseAnimation(scene);
  // Opened only after every check has passed and the text is complete, so a refused scene never
  // touches the file.
  if (!writer->OpenFile(fileName, FILE_MODE_BINARY, 0))
    return false;
  // With an element size of 1 the returned count is compared in bytes; a short write answers
  // false, and the writer is closed either way.
  const bool written = writer->Write(text.data(), 1, text.size()) == text.size();
  writer->Close();
  return written;
}

#pragma once
// Node animation from ".ase" scene text: animated props (doors, two-state
// animations, robots) take their motion from it. Only the small subset below
// is read: the scene timing, node names and the rotation and position samples
// of each "TM_ANIMATION" block. Files are outside input: a timing that would
// make key times infinite or stale refuses the file, a sample about a zero
// axis or with a non-finite value is skipped.

#include <memory>
#include <string>
#include <vector>

#include "characters/anim_clip.h"
#include "core/ase_text.h"
#include "core/vector3.h"

class FILEREADER;
class FILEWRITER;

constexpr const char* ASE_FILE_EXTENSION = "ase";
constexpr int ASE_DEFAULT_FRAMES_PER_SECOND = 30;
constexpr int ASE_DEFAULT_TICKS_PER_FRAME = 160;
constexpr float ASE_DEFAULT_TICKS_PER_SECOND = 4800.0f;

// Reads "<modelFolder>\<name>" (".ase" added when the name has no extension;
// only the file-name part of `name` is used, and the folder is left out when
// empty or null). Every track gets `name` as its owner name. Null when the file
// cannot be opened or its timing is refused; a file without samples gives a
// clip with no tracks. With no source the files of the working folder are read.
std::unique_ptr<ANIM_CLIP> LoadAseAnimation(const char* name, FILEREADER* source, const char* modelFolder);
// The same over text already in memory; null when the timing is refused.
std::unique_ptr<ANIM_CLIP> ParseAseAnimation(const char* text, const char* ownerName);
// One "TM_ANIMATION" block: the block runs from the first "{" of `text` to its
// matching "}". Positions (x, y, z) become (x, z, y); a rotation by an angle
// about (ax, ay, az) becomes one by minus the angle about (ax, az, ay); times
// are ticks / ticksPerSecond. Widens *start and *end (end by one frame time past
// a key) over the keys. Null when the block has no usable samples or is not
// closed. `blockEnd`, when given, receives the position after the block (null
// when there is no closed block).
std::unique_ptr<NODE_ANIMATION> ReadAseNodeTrack(const char* text, float* start, float* end, float frameTime,
                                                 float ticksPerSecond, const char** blockEnd = nullptr);

// Samples in the file's own axes (z up), for writing ".ase" animation text.
struct ASE_ROTATION_SAMPLE
{
  int m_Tick = 0;
  VECTOR3 m_Axis;
  float m_Angle = 0.0f; // radians
};

struct ASE_POSITION_SAMPLE
{
  int m_Tick = 0;
  VECTOR3 m_Position;
};

struct ASE_NODE_SAMPLES
{
  std::string m_NodeName;
  std::vector<ASE_ROTATION_SAMPLE> m_Rotations;
  std::vector<ASE_POSITION_SAMPLE> m_Positions;
};

struct ASE_SCENE_SAMPLES
{
  std::string m_Name;
  int m_FramesPerSecond = ASE_DEFAULT_FRAMES_PER_SECOND;
  int m_TicksPerFrame = ASE_DEFAULT_TICKS_PER_FRAME;
  std::vector<ASE_NODE_SAMPLES> m_Nodes;
};

// The scene as ".ase" text the reader reads back (decimals without exponent).
std::string FormatAseAnimation(const ASE_SCENE_SAMPLES& scene);
// Writes that text as a file of the writer; false when a value is not finite,
// a node name holds a quote or line break or is longer than the limit, or the
// file cannot be opened or written.
bool SaveAseAnimation(FILEWRITER* writer, const char* fileName, const ASE_SCENE_SAMPLES& scene);

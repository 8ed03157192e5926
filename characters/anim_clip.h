#pragma once
// Animation clips: one recorded motion of a skeleton with one track per
// animated bone, stored one per ".anim" file. The reader takes the file as
// outside input: every count is checked against the bytes left before
// anything is allocated, and a clip is returned whole or not at all.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_curve.h"
#include "core/quaternion.h"

class BINARY_FILE;
class MATRIX;
class FILEREADER;
class FILEWRITER;
class SCENE_NODE;

constexpr int ANIM_FILE_VERSION = 3;
constexpr int ANIM_FILE_OLDEST_VERSION = 2;
constexpr const char* ANIM_FILE_MAGIC = "IANIM";
constexpr const char* ANIM_DEFAULT_FOLDER = "Anims";
constexpr const char* ANIM_FILE_EXTENSION = "anim";
// A track driving this node (in any case) is never loaded.
constexpr const char* ANIM_SKIPPED_NODE = "eyerightcentre";
// Longest names kept on reading; longer stored names are cut.
constexpr size_t ANIM_CLIP_NAME_LIMIT = 510;
constexpr size_t ANIM_TRACK_NAME_LIMIT = 511;
constexpr int ANIM_PHASE_MARKER_COUNT = 10;
constexpr int ANIM_PARAM_COUNT = 4;

// The track of one bone or scene node: rotation keys with their times, and
// optional position and scale curves per axis.
class NODE_ANIMATION
{
public:
  enum CHANNEL : int
  {
    CHANNEL_POSITION_X,
    CHANNEL_POSITION_Y,
    CHANNEL_POSITION_Z,
    CHANNEL_SCALE_X,
    CHANNEL_SCALE_Y,
    CHANNEL_SCALE_Z,
    CHANNEL_COUNT,
  };

  NODE_ANIMATION() = default;
  NODE_ANIMATION(const NODE_ANIMATION& other);
  NODE_ANIMATION& operator=(const NODE_ANIMATION&) = delete;
  ~NODE_ANIMATION() = default;

  // The track record; false, the track unchanged, on short or malformed data.
  bool Read(FILEREADER* source);
  bool Write(BINARY_FILE* file) const;
  bool WriteToWriter(FILEWRITER* writer) const;
  bool WriteToSink(ANIM_BYTE_SINK& sink) const;

  void SetOwnerName(const char* text) { m_OwnerName = text ? text : ""; }
  // Every key time and curve time t becomes (t - start) x scale.
  void RescaleTimes(float start, float scale);

  int GetKeyCount() const { return static_cast<int>(m_KeyTimes.size()); }
  // The six curves in file order: position x, y, z, scale x, y, z.
  std::unique_ptr<ANIM_CURVE>& Channel(int index);
  const std::unique_ptr<ANIM_CURVE>& Channel(int index) const;

  QUATERNION m_BaseRotation;
  std::vector<QUATERNION> m_RotationKeys; // as long as m_KeyTimes
  std::vector<float> m_KeyTimes;          // ascending
  std::unique_ptr<ANIM_CURVE> m_PositionX;
  std::unique_ptr<ANIM_CURVE> m_PositionY;
  std::unique_ptr<ANIM_CURVE> m_PositionZ;
  std::unique_ptr<ANIM_CURVE> m_ScaleX;
  std::unique_ptr<ANIM_CURVE> m_ScaleY;
  std::unique_ptr<ANIM_CURVE> m_ScaleZ;
  std::string m_NodeName;  // the bone or node the track drives
  std::string m_OwnerName; // the clip or file the track came from
};

class ANIM_CLIP
{
public:
  ANIM_CLIP() = default;
  ANIM_CLIP(const ANIM_CLIP&) = delete;
  ANIM_CLIP& operator=(const ANIM_CLIP&) = delete;
  ~ANIM_CLIP() = default;

  // The body after the header (m_FileVersion is set first). False on short,
  // lying or malformed data, the clip then left as it was.
  bool Read(FILEREADER* source);
  // The body, tracks filtered by the skeleton when one is given. False when a
  // write fails.
  bool Write(BINARY_FILE* file, SCENE_NODE* skeleton);
  // Header and body through a writer under the file-name part of `fileName`;
  // false when the writer cannot open it or a write fails.
  bool WriteToWriter(FILEWRITER* writer, const char* fileName, SCENE_NODE* skeleton);
  bool WriteToSink(ANIM_BYTE_SINK& sink, SCENE_NODE* skeleton);

  // The first track whose node name equals `name` exactly; null when none.
  NODE_ANIMATION* FindTrack(const char* name) const;
  // Normalises key times to 0..1 unless the clip already has its own rate.
  void NormaliseKeyTimes();
  void UpdatePhaseIntervals();

  // Editing (characters/clip_editing.cpp); nothing in the player calls these.
  // Drops rotation keys closer than `tolerance` radians to both the last key
  // kept and the next key; the first and last keys always stay.
  void ReduceKeys(float tolerance);
  // "L..." names become "R..." and the reverse; "Lumber..." names stay.
  void SwapLeftRightNames();
  // Exchanges the base rotations of each "L<rest>" and "R<rest>" track pair.
  void SwapLeftRightBaseRotations();
  // The named track's first rotation key becomes the matrix's rotation (a
  // one-key array is made when it has none); false when there is no such track.
  bool SetTrackRotation(const char* name, const MATRIX& matrix);
  // Puts P5 before P4 and then P4 before P9 (one pass, not a sort).
  void OrderPhaseMarkers();

  int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }
  NODE_ANIMATION* GetTrack(int index) const;

  int32_t m_FileVersion = 0; // the version read; not written back
  std::vector<std::unique_ptr<NODE_ANIMATION>> m_Tracks;
  std::string m_Name;
  float m_StartTime = 0.0f;
  float m_EndTime = 0.0f;
  std::array<float, ANIM_PARAM_COUNT> m_Params = {1.0f, 1.0f, 1.0f, 11.6f};
  float m_TimeScale = 1.0f; // clip time advances by frame time times this
  bool m_HasPhaseMarkers = false;
  std::array<float, ANIM_PHASE_MARKER_COUNT> m_PhaseMarkers = {};   // P1..P10, fractions of a cycle
  std::array<float, ANIM_PHASE_MARKER_COUNT> m_PhaseIntervals = {}; // D1..D10, derived

private:
  // Every track time t becomes (t - start) x scale; false when one turns non-finite.
  static bool RescaleTrack(NODE_ANIMATION& track, float start, float scale);
};

// Loads "<name without folder and extension>.anim" from the source; null when
// it is missing, not a clip of version 2 or 3, or malformed.
std::unique_ptr<ANIM_CLIP> LoadAnimClip(const char* name, FILEREADER* source);
// The file a clip name is read from: its file name with the clip extension;
// empty when the name is unusable.
std::string AnimClipFileName(const char* name);
// Writes "<folder>\<name>.anim" (folder "Anims" when none is given); only the
// file-name part of `name`, without its extension, is used. False when the file
// cannot be created or a write fails.
bool SaveAnimClip(const char* name, ANIM_CLIP* clip, const char* folder, SCENE_NODE* skeleton);

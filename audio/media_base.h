#pragma once
// MEDIA_BASE: the common part of a game's media (object kind 8): sounds,
// speeches, pop-up pictures, videos and views. It keeps "Type", "Filename"
// and "State", loads the file when "Filename" changes and plays or stops
// when "State" does; a medium's file is the game's embedded copy when the
// game holds one, else the "Filename" text read through the kind's folder.
// CreateMediaObject makes the class of a medium's type word.
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_reader.h"
#include "game/game_object.h"
#include "game/game_object_factory.h"

// The media types, by index (the "Type" word's place).
enum MEDIA_TYPE : int32_t
{
  MEDIA_TYPE_AUDIO = 0,
  MEDIA_TYPE_IMAGE = 1,
  MEDIA_TYPE_SPEECH = 2,
  MEDIA_TYPE_VIDEO = 3,
  MEDIA_TYPE_VIEW = 4,
  MEDIA_TYPE_UNKNOWN = 6,
};

// The user-data media folders a medium's file is embedded under.
constexpr int MEDIA_FOLDER_VISUAL = 0;
constexpr int MEDIA_FOLDER_SOUND = 1;
constexpr int MEDIA_FOLDER_TIMING = 2;
constexpr int MEDIA_FOLDER_VIDEO = 3;

class MEDIA_BASE : public GAME_OBJECT
{
public:
  explicit MEDIA_BASE(GAME* game);

  // ---- GAME_OBJECT ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  bool Initialise() override;
  int GetKind() const override { return KIND_MEDIA; }
  int GetMediaType() const override { return m_MediaType; }
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  bool RegisterMethods() override;

  // ---- the kinds' own ----
  virtual bool IsVisual() const = 0;
  virtual bool IsAudio() const = 0;
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual bool LoadFile(const char* name) = 0;

  // The file to play or show: the game's local copy of the "Filename" text
  // in the medium's folder, else that text.
  std::string GetResolvedFilename() const;
  bool IsPlaying() const { return m_IsPlaying; }
  const char* GetFilenameText() const;
  // The "%s 1" name of a type word, made unique among the game's names.
  static std::string MakeDefaultName(GAME* game, const char* typeWord);
  // "Audio", "Popup", "Speech", "Video", "View"; null for other indices.
  static const char* GetTypeWord(int type);

  // The palette kind and dataset folder of the medium's type (sounds and
  // speeches in Audio, pictures in Images, videos in Video; a view has
  // none). They stand in for GAME_OBJECT's, which know only the object kind.
  int GetPaletteKind() const;
  FILEREADER* GetKindFolder() const;
  // The user-data folder of the medium's file: sound for audio and speech,
  // visual for the others.
  int GetMediaFolder() const;
  // A reader for a file of the medium (owned by the caller): the kind folder
  // when it holds the name, else the player's temporary folder (copies
  // extracted from the game) when that does, else the kind folder; null
  // without either and for a name that is a path out of the folders.
  std::unique_ptr<FILEREADER> OpenSourceFor(const char* name) const;

protected:
  ~MEDIA_BASE() override = default;
  // Sets "State" without playing or stopping.
  void SetStateInternally(const char* state);
  // Sets "Filename" without loading.
  void SetFilenameInternally(const char* name);
  // "Stopped" stops, anything else plays.
  void ApplyState();
  // Whether the source holds a file of that name that a game may name.
  static bool SourceHolds(FILEREADER* source, const char* name);

  PROPERTY* m_FilenameProperty = nullptr;
  bool m_InternalFilenameChange = false;
  bool m_InternalStateChange = false;
  int32_t m_MediaType = MEDIA_TYPE_UNKNOWN;
  bool m_IsPlaying = false;
};

// A new, uninitialised medium of the type for the game; null for any other
// index.
GAME_OBJECT* CreateMediaObject(GAME* game, int type);
// The media type of a "MEDIA" block's body from its "PROPERTIES" "Type";
// MEDIA_TYPE_UNKNOWN when the block or the property is missing.
int ReadMediaType(const char* body);

#pragma once
// USER_DATA: one file the learner brought into a game (a picture, a sound, a
// speech-timing file, a video, an interface skin) or the game's compiled
// world. It records the name the file had, the name the player finds it
// under and its type ("media/<kind>/<extension>"), and can carry the file's
// bytes inside the game file.
//
// Names read from a game file are outside input: they are only looked up
// through the file sources, which keep to their folders, and names that climb
// out of a folder or are absolute are refused. The object deletes a file only
// when the player itself made it in its temporary folder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_object.h"

class FILEREADER;
class GAME;
class OBJECT_WRITER;

enum USER_DATA_TYPE : int
{
  USER_DATA_IMAGE = 0,
  USER_DATA_AUDIO = 1,
  USER_DATA_TSF = 2,
  USER_DATA_VIDEO = 3,
  USER_DATA_SKIN = 4,
  USER_DATA_WORLD = 5,
  USER_DATA_TYPE_COUNT = 6,
};

class USER_DATA : public GAME_OBJECT
{
public:
  explicit USER_DATA(GAME* game) : GAME_OBJECT(game) {}

  int GetKind() const override { return KIND_USER_DATA; }
  bool Initialise() override;
  bool Load(const char* text) override;
  bool Save(OBJECT_WRITER& writer) override;
  void Destroy() override;

  // Makes the object stand for a file of a type 0..5; false for another type
  // or when the file cannot be found.
  bool InitialiseForFile(const char* fileName, int type);

  // -1 until initialised.
  int GetType() const { return m_Type; }
  const char* GetOriginalFileName() const;
  const char* GetLocalFileName() const;
  // Takes ownership of the file named by "OriginalFileName" (deleted with
  // the object) when it is one the player made in its temporary folder.
  bool AdoptOriginalFile();
  const char* GetOwnedFile() const { return m_OwnedFile.empty() ? nullptr : m_OwnedFile.c_str(); }
  // A clone of the source files of the type are read from; the caller
  // deletes it. Null when there is none.
  FILEREADER* GetFileSource() const;

  int GetIncludeInSave() const { return m_IncludeInSave; }
  void SetIncludeInSave(int include) { m_IncludeInSave = include; }
  // Whether the game writes the object: asked for, or (other than the world)
  // when the game saves its spoken audio files.
  bool IsSavedWithGame() const;

  // The bytes carried in the game file.
  const std::vector<uint8_t>& GetEmbeddedData() const { return m_Data; }
  // Reads the local file into the embedded data, so that a save that embeds
  // files carries it.
  bool EmbedFile();

  // Splits a type text into its kind word; -1 when it is not three words of
  // letters joined by "/" or the kind is unknown. Letter case is ignored.
  static int ParseTypeText(const char* text);
  // "media/<kind>/<extension>" for a file; empty for a type outside 0..5.
  static std::string MakeTypeText(int type, const char* fileName);
  // Whether a name from a game file stays inside the folders it is looked up
  // in (relative, no "..").
  static bool IsSafeGameFileName(const char* name);
  // Whether the player made the file in its temporary folder.
  static bool IsPlayerTemporaryFile(const char* path);

  // Whether saves write the embedded bytes of user data (the writer's
  // "embed files" setting).
  static void SetEmbedFilesOnSave(bool embed);
  static bool IsEmbeddingFilesOnSave();

protected:
  ~USER_DATA() override;

private:
  bool FindFile() const;
  bool ExtractEmbeddedData();
  void ReleaseData();

  int m_Type = -1;
  std::string m_OwnedFile;
  std::vector<uint8_t> m_Data;
  int m_IncludeInSave = 1;
  bool m_FromGameFile = false;
};

// The game's lookups of user data (the GAME operations of the same names).
// Index in the game's user data list of the first object of the type whose
// "OriginalFileName" equals the name (case counts); -1 when none.
int FindUserData(GAME* game, const char* name, int type);
// Its "LocalFileName"; null when there is none.
const char* GetUserDataFileIfPresent(GAME* game, const char* name, int type);
// The "LocalFileName" of the object for the file, made and registered when
// missing; null when the file cannot be found.
const char* GetUserDataFile(GAME* game, const char* name, int type, int includeInSave);
bool IsUserDataFileName(GAME* game, const char* name);
// "ud%06d.<ext>" with the first number no user data has as its original name.
bool GetSafeUserDataSentinelFilename(GAME* game, char* buffer, size_t size, const char* extension);

GAME_OBJECT* CreateUserData(GAME* game);

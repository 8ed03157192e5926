#pragma once
// GAME: the game object of kind 10, root of one game. It owns every other
// object in one list per kind, keeps the object directory, holds the game-wide
// settings as properties, and reads and writes the whole game text.

#include <cstdint>
#include <string>

#include "core/object_directory.h"
#include "core/pointer_array.h"
#include "game/game_object.h"
#include "game/game_object_list.h"

class GAME_WORLD;
class OBJECT_WRITER;

class GAME : public GAME_OBJECT
{
public:
  static constexpr int RECENT_SELECTION_SIZE = 9;

  explicit GAME(GAME_WORLD* world = nullptr);

  // A new game loaded from a game text; null (and nothing left behind) when
  // the load fails, so a caller's current game is replaced only by a whole one.
  static GAME* CreateFromText(GAME_WORLD* world, const char* text);

  int GetKind() const override { return KIND_GAME; }
  bool Initialise() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  void Destroy() override;
  OBJECT_DIRECTORY* GetDirectory() override { return &m_Directory; }
  OBJECT_DIRECTORY& GetObjectDirectory() { return m_Directory; }

  // The whole game text.
  bool Load(const char* text) override;
  bool Save(OBJECT_WRITER& writer) override;
  // A new, loaded, unregistered object from the text at an object tag.
  GAME_OBJECT* CreateObjectFromText(const char* text);
  bool WriteObject(GAME_OBJECT* object, OBJECT_WRITER& writer);

  GAME_OBJECT* FindObject(const char* name);
  GAME_OBJECT* FindWorldObject(const char* name);
  bool CanDelete(const GAME_OBJECT* object) const;
  bool DeleteObject(GAME_OBJECT* object);

  float GetAspectRatio() const;
  float GetFieldOfView() const;
  int GetUseOriginalInterface() const;
  int GetControlScheme() const;
  bool AreWeaponsDisabled() const;
  bool ShouldSaveTtsAudioFiles() const;
  void SetSaveTtsAudioFiles(bool save);
  float GetCurrentCountdown() const;
  int GetIncludeInterfaceInExport() const;

  // The list of a kind (null outside 0..14).
  POINTER_ARRAY<GAME_OBJECT>* GetKindList(int kind);
  const GAME_OBJECT_LIST& GetWorldLists() const { return m_WorldLists; }
  const GAME_OBJECT_LIST& GetActorLists() const { return m_ActorLists; }
  GAME_WORLD* GetWorld() const { return m_World; }

  int IsRunning() const { return m_Running; }
  void SetRunning(int running) { m_Running = running; }
  int IsQuitRaised() const { return m_Quit; }
  void SetQuit(int quit) { m_Quit = quit; }
  int IsPaused() const { return m_Paused; }
  void SetPaused(int paused) { m_Paused = paused; }

  // The player's block as it was read, written back unchanged until the
  // player joins the game model; empty when the game had none.
  const std::string& GetPlayerBlock() const { return m_PlayerBlock; }
  void SetPlayerBlock(const std::string& body) { m_PlayerBlock = body; }
  // The "Name" of the player's block ("" without one).
  std::string GetPlayerName() const;

  // The current spoken line (text, speech data owned here, speaker).
  const std::string& GetSpokenText() const { return m_SpokenText; }
  void SetSpokenLine(const char* text, void* speechData, GAME_OBJECT* speaker);
  void* GetSpeechData() const { return m_SpeechData; }
  GAME_OBJECT* GetSpeaker() const { return m_Speaker; }
  // Most recently selected first, at most nine; kept up to date by the
  // interface's selection.
  POINTER_ARRAY<GAME_OBJECT>& GetRecentSelection() { return m_RecentSelection; }

  // Rule method handlers.
  int OnAddToTime(PROPERTY* amount);
  int OnReduceTimeBy(PROPERTY* amount);
  int OnSucceeded();
  int OnFailed();
  int OnExit();
  int OnLoadGame(PROPERTY* name);
  int OnRestartGame();

  // The name "Load Game" handed over when no application is there to take it.
  const std::string& GetNextGameName() const { return m_NextGameName; }

protected:
  ~GAME() override;

private:
  PROPERTY* DeclareKept(const char* name, const TYPED_VALUE& value, uint32_t flags, bool* ok);
  void Clear();
  void SetAspectPair(float x, float y);
  void NameAspectPair();
  // The world's user data is saved with the game as "Save World" says.
  void ApplySaveWorld();

  // The embedded player joins here with the characters.
  GAME_WORLD* m_World;
  POINTER_ARRAY<GAME_OBJECT> m_Lists[GAME_KIND_COUNT];
  POINTER_ARRAY<POINTER_ARRAY<GAME_OBJECT>> m_AllLists;
  GAME_OBJECT_LIST m_WorldLists;
  GAME_OBJECT_LIST m_ActorLists;
  OBJECT_DIRECTORY m_Directory;
  int32_t m_Running = 0;
  int32_t m_Quit = 0;
  int32_t m_Paused = 0;

  PROPERTY* m_AppVersion = nullptr;
  PROPERTY* m_ElapsedGameTime = nullptr;
  PROPERTY* m_CurrentCountdown = nullptr;
  PROPERTY* m_CountdownRate = nullptr;
  PROPERTY* m_SaveTtsAudioFiles = nullptr;
  PROPERTY* m_ControlScheme = nullptr;
  PROPERTY* m_AspectRatio = nullptr;
  PROPERTY* m_AspectX = nullptr;
  PROPERTY* m_AspectY = nullptr;
  PROPERTY* m_Fov = nullptr;
  PROPERTY* m_WeaponsDisabled = nullptr;
  PROPERTY* m_MaxClickDistance = nullptr;
  PROPERTY* m_StartImmediately = nullptr;
  PROPERTY* m_Maximise = nullptr;
  PROPERTY* m_EscQuits = nullptr;
  PROPERTY* m_FillsWindow = nullptr;
  PROPERTY* m_MaxPickupDistance = nullptr;
  PROPERTY* m_WorldFile = nullptr;
  PROPERTY* m_SaveWorld = nullptr;
  PROPERTY* m_UseOriginalInterface = nullptr;
  PROPERTY* m_IncludeInterfaceInExport = nullptr;
  int32_t m_AspectSync = 1;

  std::string m_SpokenText;
  void* m_SpeechData = nullptr;
  GAME_OBJECT* m_Speaker = nullptr;
  POINTER_ARRAY<GAME_OBJECT> m_RecentSelection;
  std::string m_PlayerBlock;
  std::string m_NextGameName;
};

// Whether a name can be handed over as the next game: a ".playvarnel" file
// name without wild cards.
bool IsGameFileName(const char* name);
// Whether the file starts with a ZIP local-header signature: a packaged game.
bool StartsWithZipSignature(const char* path);
// Whether the path names an existing game that opening accepts: a
// ".playvarnel" file, an ".exe" that carries appended data, or a file that
// starts with a ZIP local-header signature.
bool IsOpenableGameFile(const char* path);

#pragma once
// GAME: the game object of kind 10, root of one game. It owns every other
// object in one list per kind, keeps the object directory, holds the game-wide
// settings as properties, and reads and writes the whole game text.

#include <cstdint>
#include <memory>
#include <string>

#include "core/object_directory.h"
#include "core/pointer_array.h"
#include "game/game_object.h"
#include "game/game_object_list.h"

class FILEREADER_BASE;
class GAME_WORLD;
class INTERFACE_2D;
class OBJECT_WRITER;
class PLAYER;
struct SPEECH_TIMING_EVENT;
class TILE_MAP;
struct TILE_WORLD_INPUT;
class VECTOR3;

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
  // The same from one block of a larger text as NextObjectBlock gives it.
  GAME_OBJECT* CreateObjectFromBlock(const char* tag, const char* end);
  bool WriteObject(GAME_OBJECT* object, OBJECT_WRITER& writer);

  // A new location at the index of the location list: a copy of `source`
  // when given, else one made from the tile palette entry at the palette
  // index. Null, and told, when it cannot be made or inserted.
  GAME_OBJECT* InsertNewLocation(int locationIndex, int tilePaletteIndex, GAME_OBJECT* source = nullptr);
  // A new widget made from the widget palette entry at the palette index,
  // at the index of the widget list. Null, and told, on failure.
  GAME_OBJECT* InsertNewWidget(int gridIndex, int widgetPaletteIndex);
  // The box enclosing every location's box; without locations the minimum
  // is +FLT_MAX and the maximum -FLT_MAX.
  void GetLocationBounds(VECTOR3& minimum, VECTOR3& maximum) const;

  GAME_OBJECT* FindObject(const char* name);
  GAME_OBJECT* FindWorldObject(const char* name);
  bool CanDelete(const GAME_OBJECT* object) const;
  bool DeleteObject(GAME_OBJECT* object);

  float GetAspectRatio() const;
  float GetFieldOfView() const;
  int GetUseOriginalInterface() const;
  // "Game fills window in player": the view takes the player's whole window,
  // without the window's frame.
  bool FillsWindowInPlayer() const;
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

  // The game's one player: made with the game, initialised when the game
  // is made or its "PLAYER" block is read, destroyed with the game. Null
  // only after the game is taken apart (or when it could not be made).
  PLAYER* GetPlayer() const { return m_Player.get(); }
  // The player's "Name" ("" before the player is initialised).
  std::string GetPlayerName() const;
  // "Playing" as the player's "Player Mode" (its "State" stays as it is);
  // false without a player that has one.
  bool SetPlayerPlaying();

  // The current spoken line (text, speech data owned here, speaker).
  const std::string& GetSpokenText() const { return m_SpokenText; }
  void SetSpokenLine(const char* text, void* speechData, GAME_OBJECT* speaker);
  void* GetSpeechData() const { return m_SpeechData; }
  GAME_OBJECT* GetSpeaker() const { return m_Speaker; }
  // Most recently selected first, at most nine; kept up to date by the
  // interface's selection.
  POINTER_ARRAY<GAME_OBJECT>& GetRecentSelection() { return m_RecentSelection; }

  // ---- the running game ----
  // One frame in a fixed order (nothing while paused): timers, the player,
  // props, pickups, active props, special effects, doors, characters,
  // stacking, media, widgets, triggers, locations, rules (while running) and
  // last the events of the frame are cleared. False (nothing done) while the
  // world has no loaded world.
  bool Update(float seconds) override;
  void UpdateTimers(float seconds);
  void UpdatePlayer(float seconds);
  // Whether the player reads the keyboard and mouse this frame: always
  // while playing, never while zooming, not while a text box has the
  // keyboard focus, else when the world is there to be seen.
  bool ShouldPlayerReadKeys() const;
  // View 0's camera at the player's eyes, with the player's rotation.
  void PlaceCameraAtPlayer();
  void UpdateProps(float seconds);
  void UpdateDoors(float seconds);
  void UpdateCharacters(float seconds);
  void UpdateStacking(float seconds);
  void UpdateMedia(float seconds);
  void UpdateWidgets(float seconds);
  void UpdateTriggers(float seconds);
  void UpdateRules(float seconds);
  void ResetEvents() override;

  // Builds the world from the location map into a new temporary file, which
  // the world's user data then owns. Reported and false without locations,
  // when the build fails or when the user data cannot be made (the file is
  // deleted then). "Current Countdown" restarts from "Initial Countdown" in
  // every case.
  bool BuildWorld(const TILE_MAP& map);
  // The same from a build input made by the caller (the dataset's tiles for
  // BuildWorld).
  bool BuildWorldFromTiles(const TILE_WORLD_INPUT& input);
  // Loads the world the game text named, when the world has none loaded:
  // the blanking plates read with the game, then the file its "WorldFile"
  // user data holds, read only from the dataset's tiles or from the copy the
  // user data made of the bytes the game carries. The world is shared by
  // every game, so the application calls this once the game is its current
  // one. False when no world was loaded.
  bool LoadWorld();
  bool AddAllToWorld();
  bool RemoveAllFromWorld();
  void ApplyAllStacking();
  // Hands the value to every trigger (0 keeps their shapes from being
  // drawn); false when one refuses it.
  bool SetTriggerShapesVisible(int value);
  // A new spoken line with its timed events (eventCount 24-byte records,
  // none when 0): the game takes the speech data (freed with the next line
  // or the game) and every widget is handed the new line. An empty text does
  // nothing, takes nothing and fails.
  bool SetSpeech(const char* text, void* speechData, int eventCount, GAME_OBJECT* speaker);
  // The current line's timed events and their count; null and 0 when the
  // line came without a count.
  const SPEECH_TIMING_EVENT* GetSpeechEvents(int& count) const;
  void ClearSpeech();
  // Every game object the world's entries meet in the sphere, but `excluded`;
  // appended to `found` (duplicates kept). Nothing without a loaded world.
  void FindObjectsInSphere(const VECTOR3& centre, float radius, POINTER_ARRAY<GAME_OBJECT>& found,
                           GAME_OBJECT* excluded, bool usePlanes);
  // A new empty file in the temporary folder that neither source, the list
  // nor the interface's files hold; its path into `buffer`. 1 on success.
  int MakeTemporaryFilename(char* buffer, size_t size, const char* extension, FILEREADER_BASE* source,
                            POINTER_ARRAY<FILEREADER_BASE>* sources);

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
  // A new, loaded object of the saved kind from its block's body; null (with
  // the error told) when the body is empty or cannot be read.
  GAME_OBJECT* CreateObjectFromBody(int kind, const std::string& body);
  PROPERTY* DeclareKept(const char* name, const TYPED_VALUE& value, uint32_t flags, bool* ok);
  void Clear();
  void SetAspectPair(float x, float y);
  void NameAspectPair();
  // The world's user data is saved with the game as "Save World" says.
  void ApplySaveWorld();
  // The world's user data takes the built file; false (file deleted) when
  // there is none to take it.
  bool AdoptBuiltWorld(const char* path);
  // Every object of the kind's list, in order.
  void UpdateKind(int kind, float seconds);
  // The world camera's field of view from "FOV".
  void ApplyFieldOfView();
  // The first world object the test accepts, in world-list order.
  template <class TEST>
  GAME_OBJECT* FindWorldObjectBy(TEST test) const;
  // The interface, the maps and the world let go of an object being deleted
  // (its index in its kind's list).
  void ReleaseFromWorld(GAME_OBJECT* object, int index);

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
  // The data the count was given with: another block has no known count.
  const void* m_CountedSpeechData = nullptr;
  int32_t m_SpeechEventCount = 0;
  GAME_OBJECT* m_Speaker = nullptr;
  POINTER_ARRAY<GAME_OBJECT> m_RecentSelection;
  // The player is a counted object: it goes through Release.
  struct PLAYER_RELEASER
  {
    void operator()(PLAYER* player) const;
  };
  std::unique_ptr<PLAYER, PLAYER_RELEASER> m_Player;
  // While the game's own block is read the player waits for its block.
  bool m_ReadingGame = false;
  // The blanking plates of the game text, as an attribute, until the world
  // is loaded.
  std::string m_PlateRecord;
  std::string m_NextGameName;
};

// Whether a name can be handed over as the next game: a ".playvarnel" file
// name without wild cards.
bool IsGameFileName(const char* name);
// Whether the file starts with a ZIP local-header signature: a packaged game.
bool StartsWithZipSignature(const char* path);
// The path a game name stands for: a "file:" name without its scheme and
// local host, any other name as given.
std::string GamePathOfName(const char* name);
// Whether the name (a path or a "file:" name) is an existing game that the
// player opens, both from the user and from a rule's "Load Game": a
// ".playvarnel" file, a game text (".varnel"), a program of any name that
// carries an appended archive, or a file that starts as a ZIP archive.
bool IsOpenableGameFile(const char* name);

// The application's 2D interface; null when no application runs (tests,
// tools).
INTERFACE_2D* GetApplicationInterface();

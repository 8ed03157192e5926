/*
 * Holds a whole game while it is edited or played: its settings as named properties, one list of
 * objects per kind, the player, and the reading and writing of all of them as nested text blocks.
 * CreateFromText makes a game and calls Load, which reads the game's settings, then the player,
 * then each object block, and registers what it made. Save writes the same layout back. The
 * property pointers that Initialise keeps serve the getters and rule methods until Clear deletes
 * the properties and nulls them. The first functions decide by name and leading bytes whether a
 * path can be opened as a game.
 */
#include "game/game.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/app.h"
#include "app/app_frame.h"
#include "audio/media_base.h"
#include "characters/player.h"
#include "core/appended_source.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "game/dataset.h"
#include "game/game_object_factory.h"
#include "game/location.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "platform/files/files.h"
#include "world/game_world.h"

namespace
{
// These labels are both the choices shown and the text compared with strcmp when the setting
// changes, so a reworded label no longer matches the value stored in saved games.
constexpr const char* STANDARD_RATIO = "Standard ( 4 x 3 )";
constexpr const char* WIDE_RATIO = "Widescreen ( 16 x 9 )";
constexpr const char* SUPER_WIDE_RATIO = "Super Widescreen ( 21 x 9 )";
constexpr float DEFAULT_ASPECT_RATIO = 1.3333334f;
constexpr float DEFAULT_FIELD_OF_VIEW = 1.0471976f;
// About 0.0174533, so the default FOV of 60 degrees becomes 1.0471976, the same angle used when
// there is no FOV property.
constexpr float DEGREES_TO_RADIANS = 3.1415927f * 0.0055555557f;
constexpr const char* OLDEST_WITHOUT_MAP = "1.1 Build 6";
constexpr const char* GAME_FILE_EXTENSION = "playvarnel";
// A game's text alone, as a package carries it.
constexpr const char* GAME_TEXT_EXTENSION = "varnel";

// Empty, never null, while there is no application frame; callers test the first character to
// learn whether a version is known.
const char* ApplicationVersion()
{
  return g_AppFrame ? g_AppFrame->GetVersionText().c_str() : "";
}

// The value as an integer, or `missing` when the property does not exist, as before Initialise and
// after Clear.
int OwnText(const PROPERTY* property, int missing)
{
  return property ? property->GetValue().AsInt() : missing;
}

// A ZIP local header's signature (or the kit's own variant of it).
bool IsZipSignature(const uint8_t* bytes)
{
  // The bytes are joined lowest first: 50 4B 03 04 gives 0x04034B50. The top byte is made unsigned
  // before its shift so that a value of 0x80 or more does not land in an int's sign bit.
  const uint32_t signature = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
  return signature == 0x04034B50u || signature == 0x04034B51u;
}
} // namespace

// Judges the name alone and never touches the disk. Names with * or ? are patterns rather than
// files and are refused, as are empty and null ones.
bool IsGameFileName(const char* name)
{
  if (!name || !name[0] || std::strpbrk(name, "*?"))
    return false;
  const char* extension = GetFileExtension(name);
  return extension && strcasecmp(extension, GAME_FILE_EXTENSION) == 0;
}

// A file that cannot be opened or is shorter than four bytes counts as having no signature. The
// stream is closed before the length is judged, so no return leaves it open.
bool StartsWithZipSignature(const char* path)
{
  std::FILE* stream = OpenFileStream(path, "rb");
  if (!stream)
    return false;
  uint8_t header[4] = {};
  const size_t got = std::fread(header, 1, sizeof header, stream);
  std::fclose(stream);
  if (got < sizeof header)
    return false;
  return IsZipSignature(header);
}

std::string GamePathOfName(const char* name)
{
  if (!name)
    return std::string();
  if (!IsUrl(name, true))
    return name;
  // The scheme and an empty or local host go; the path keeps its root.
  const char* rest = name + 5;
  if (std::strncmp(rest, "//", 2) == 0)
  {
    rest += 2;
    if (strncasecmp(rest, "localhost", 9) == 0)
      rest += 9;
  }
  char formatted[GAME_PATH_SIZE];
  // The path goes in as an argument, not as the format, so a percent sign in a file name stays
  // plain text.
  FormatPath(formatted, sizeof formatted, "%s", rest);
  return formatted;
}

namespace
{
// Whether the program carries an archive after its own bytes.
bool CarriesAppendedArchive(const char* path)
{
  // The cheaper trailer test comes first; the file is opened here only when it passes.
  if (!HasAppendedArchive(path))
    return false;
  // The offset before the trailer must lead to an archive's first header
  // inside the file: a trailer alone carries nothing.
  std::FILE* stream = OpenFileStream(path, "rb");
  if (!stream)
    return false;
  uint8_t offset[4] = {};
  uint8_t header[4] = {};
  bool found = false;
  if (std::fseek(stream, 0, SEEK_END) == 0)
  {
    const long size = std::ftell(stream);
    if (size >= 8 && std::fseek(stream, size - 8, SEEK_SET) == 0 && std::fread(offset, 1, 4, stream) == 4)
    {
      // The trailer is the last 8 bytes, and its first four hold the archive's offset, lowest byte
      // first. The four header bytes must end before the trailer: in a file of 1000 bytes the
      // trailer starts at 992, so the largest offset accepted is 988. The sign test covers
      // platforms where long has 32 bits and a large offset turns negative.
      const long start = long(offset[0] | (offset[1] << 8) | (offset[2] << 16) | (uint32_t(offset[3]) << 24));
      found = start >= 0 && start + 4 <= size - 8 && std::fseek(stream, start, SEEK_SET) == 0 &&
              std::fread(header, 1, 4, stream) == 4 && IsZipSignature(header);
    }
  }
  std::fclose(stream);
  return found;
}
} // namespace

// Tests run from cheap to costly: the name, then the file's existence, then its extension, and
// only then its bytes. A file with one of the two game extensions is accepted without reading its
// contents, so a true result does not promise that Load will succeed.
bool IsOpenableGameFile(const char* name)
{
  if (!name || !name[0] || std::strpbrk(name, "*?"))
    return false;
  const std::string path = GamePathOfName(name);
  if (!IsRegularFile(path.c_str()))
    return false;
  const char* extension = GetFileExtension(path.c_str());
  if (IsGameFileName(path.c_str()) || (extension && strcasecmp(extension, GAME_TEXT_EXTENSION) == 0))
    return true;
  // A packaged game: a program carrying its archive (whatever its name) or
  // an archive itself.
  return CarriesAppendedArchive(path.c_str()) || StartsWithZipSignature(path.c_str());
}

// The game is its own owning game, hence GAME_OBJECT(this). The world and actor groups hold the
// addresses of entries in m_Lists, so they follow every later change to those lists without
// upkeep. The player is only allocated here; it has no name property until Load or Initialise sets
// it up, and both use that to tell a fresh player from a finished one.
GAME::GAME(GAME_WORLD* world)
    : GAME_OBJECT(this), m_World(world),
      m_WorldLists({&m_Lists[KIND_LOCATION], &m_Lists[KIND_CHARACTER], &m_Lists[KIND_PROP], &m_Lists[KIND_DOOR],
                    &m_Lists[KIND_ACTIVE_PROP], &m_Lists[KIND_PICKUP], &m_Lists[KIND_TRIGGER], &m_Lists[KIND_PLAYER],
                    &m_Lists[KIND_SPECIAL_EFFECT]}),
      m_ActorLists({&m_Lists[KIND_ACTIVE_PROP], &m_Lists[KIND_PICKUP], &m_Lists[KIND_PLAYER], &m_Lists[KIND_CHARACTER]})
{
  for (POINTER_ARRAY<GAME_OBJECT>& list : m_Lists)
    m_AllLists.Append(&list);
  m_Player.reset(new (std::nothrow) PLAYER(this));
  if (!m_Player)
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
}

// Speech data is released with free, so whatever is handed to SetSpokenLine must come from the
// malloc family.
GAME::~GAME()
{
  std::free(m_SpeechData);
}

// Lets the player's owning pointer give it up through Release, as the game does with its other
// objects, instead of deleting it.
void GAME::PLAYER_RELEASER::operator()(PLAYER* player) const
{
  if (player)
    player->Release();
}

// The caller owns the returned game. Load can fail after part of the game was read, so a failed
// one is released whole and null is returned.
GAME* GAME::CreateFromText(GAME_WORLD* world, const char* text)
{
  GAME* game = new (std::nothrow) GAME(world);
  if (!game)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return nullptr;
  }
  if (!game->Load(text))
  {
    game->Release();
    return nullptr;
  }
  return game;
}

// Null for a kind outside 0..GAME_KIND_COUNT - 1; otherwise the live list itself, so changes made
// through it change the game.
POINTER_ARRAY<GAME_OBJECT>* GAME::GetKindList(int kind)
{
  return kind >= 0 && kind < GAME_KIND_COUNT ? &m_Lists[kind] : nullptr;
}

// Declares a setting whose pointer the game keeps. The first failure is reported and lowers `ok`;
// later ones stay silent but are still attempted, so a long run of declarations needs a single
// test at its end.
PROPERTY* GAME::DeclareKept(const char* name, const TYPED_VALUE& value, uint32_t flags, bool* ok)
{
  PROPERTY* property = GetProperties().AddDefault(name, value, flags);
  if (!property && *ok)
  {
    ReportMissingProperty();
    *ok = false;
  }
  return property;
}

// Declares the settings, their choices and callbacks, and the rule methods. It can run on a game
// that already has them, so the steps that would pile up, such as choices, callbacks and
// registration, each guard against a second round.
bool GAME::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  constexpr uint32_t HIDDEN = PROPERTY::HIDDEN;
  constexpr uint32_t READONLY = PROPERTY::READONLY;
  properties.AddDefault("Name", TYPED_VALUE("My Game"), HIDDEN);
  if (!GAME_OBJECT::Initialise())
    return false;
  HideActiveMembers();

  bool ok = true;
  m_AppVersion = DeclareKept("AppVersion", TYPED_VALUE(ApplicationVersion()), READONLY | HIDDEN, &ok);
  // The version a game was made with is always stored, so that a later load
  // can tell games of older versions.
  if (m_AppVersion && ApplicationVersion()[0])
    m_AppVersion->SetFlags(m_AppVersion->GetFlags() & ~PROPERTY::DEFAULT);
  // Settings read from the file that this game does not declare stay hidden.
  properties.HideAll();

  properties.AddDefault("Initial Timer Setting", TYPED_VALUE(0), 0);
  properties.AddDefault("Compass From Start", TYPED_VALUE(false), 0);
  PROPERTY* state = DeclareKept("State", TYPED_VALUE("Running"), READONLY | HIDDEN, &ok);
  m_SaveTtsAudioFiles = DeclareKept("Save TTS Audio Files", TYPED_VALUE(false), HIDDEN, &ok);
  m_ControlScheme = DeclareKept("Control Scheme", TYPED_VALUE(0), 0, &ok);
  m_AspectRatio = DeclareKept("Aspect Ratio", TYPED_VALUE(STANDARD_RATIO), HIDDEN, &ok);
  m_AspectX = DeclareKept("Aspect X", TYPED_VALUE(4.0f), HIDDEN, &ok);
  m_AspectY = DeclareKept("Aspect Y", TYPED_VALUE(3.0f), HIDDEN, &ok);
  m_Fov = DeclareKept("FOV", TYPED_VALUE(60.0f), HIDDEN, &ok);
  // On a first run the FOV callback is attached only further down, so the value just declared has
  // to be applied by hand.
  ApplyFieldOfView();
  m_WeaponsDisabled = DeclareKept("Weapons Disabled", TYPED_VALUE(false), 0, &ok);
  m_MaxClickDistance = DeclareKept("Max Click Distance", TYPED_VALUE(1000.0f), 0, &ok);
  m_MaxPickupDistance = DeclareKept("Max Pickup Distance", TYPED_VALUE(4.0f), 0, &ok);
  m_StartImmediately = DeclareKept("Start immediately in player", TYPED_VALUE(false), HIDDEN, &ok);
  m_Maximise = DeclareKept("Maximise in player", TYPED_VALUE(false), HIDDEN, &ok);
  m_FillsWindow = DeclareKept("Game fills window in player", TYPED_VALUE(false), HIDDEN, &ok);
  m_EscQuits = DeclareKept("Esc quits player in fullscreen", TYPED_VALUE(false), HIDDEN, &ok);
  PROPERTY* mapFromStart = properties.AddDefault("Map From Start", TYPED_VALUE(false), 0);
  m_UseOriginalInterface = DeclareKept("Use Original Interface", TYPED_VALUE(true), HIDDEN, &ok);
  m_IncludeInterfaceInExport = DeclareKept("Include Interface in Export", TYPED_VALUE(false), HIDDEN, &ok);
  m_ElapsedGameTime = DeclareKept("Elapsed Game Time", TYPED_VALUE(0.0f), READONLY | HIDDEN, &ok);
  properties.AddDefault("Initial Countdown", TYPED_VALUE(300.0f), 0);
  m_CurrentCountdown = DeclareKept("Current Countdown", TYPED_VALUE(0.0f), HIDDEN, &ok);
  m_CountdownRate = DeclareKept("Countdown Rate", TYPED_VALUE(1.0f), 0, &ok);
  PROPERTY* mapAll = properties.AddDefault("Map All or Visited", TYPED_VALUE("Visited"), 0);
  m_WorldFile = DeclareKept("WorldFile", TYPED_VALUE(""), READONLY | HIDDEN, &ok);
  m_SaveWorld = DeclareKept("Save World", TYPED_VALUE(false), 0, &ok);
  // Past this point the kept pointers are used without tests, which holds because `ok` survives
  // only if every DeclareKept call returned a property. mapFromStart and mapAll come from plain
  // AddDefault calls and are tested where they are used.
  if (!ok || !state)
    return false;

  // The choices of State stand for all three lists: they are filled together, so an empty one
  // means none has been filled, and a repeated Initialise adds no duplicates.
  if (state->GetChoiceCount() == 0)
  {
    for (const char* choice : {"Running", "Succeeded", "Failed"})
      state->AddChoice(TYPED_VALUE(choice));
    for (const char* choice : {STANDARD_RATIO, WIDE_RATIO, SUPER_WIDE_RATIO})
      m_AspectRatio->AddChoice(TYPED_VALUE(choice));
    if (mapAll)
      for (const char* choice : {"All", "Visited"})
        mapAll->AddChoice(TYPED_VALUE(choice));
  }
  for (PROPERTY* watched : {state, m_AspectRatio, m_AspectX, m_AspectY, m_Fov, m_SaveWorld})
  {
    // Removing first leaves exactly one registration however often Initialise runs; otherwise a
    // single change could be reported several times.
    watched->RemoveCallback(this);
    watched->AddCallback(this);
  }

  const char* version = m_AppVersion->GetValue().GetText();
  // Games stored with version "1.1 Build 6" or older get the map from the start. Load replaces the
  // stored version only near its end, so a game being read is still judged here by the version in
  // its file.
  if (mapFromStart && CompareVersionStrings(version ? version : "", OLDEST_WITHOUT_MAP) <= 0)
    mapFromStart->SetValue(TYPED_VALUE(true));
  m_ElapsedGameTime->SetFlags(m_ElapsedGameTime->GetFlags() | HIDDEN);
  m_CurrentCountdown->SetFlags(m_CurrentCountdown->GetFlags() | HIDDEN);

  BindStateProperty();
  // The game stands in its own list of kind KIND_GAME; looking first keeps it from being entered
  // twice.
  if (m_Lists[KIND_GAME].IndexOf(this) < 0 && !RegisterWithGame())
    return false;
  // A new game has a new player; a game being read gives its player the
  // player's block instead.
  if (!m_ReadingGame && m_Player && !m_Player->GetNameProperty() && !m_Player->InitialiseFrom(nullptr))
    return false;

  METHOD_TABLE& table = GetMethods();
  // Methods with this mark are registered hidden. Three handlers appear under two names each, such
  // as "Succeeded" with the mark and "Succeed" without it, so a rule using either name reaches the
  // same code.
  const uint32_t MARK = OBJECT_METHOD::HIDDEN_MARK;
  PROPERTY addAmount("AddAmount", TYPED_VALUE(10));
  PROPERTY subtractAmount("SubtractAmount", TYPED_VALUE(10));
  PROPERTY gameName("Game Name", TYPED_VALUE(""), PROPERTY::PATHNAME);
  RegisterMethod(table, "Add To Time", "%s time increased by %s", this, &GAME::OnAddToTime, {&addAmount});
  RegisterMethod(table, "Reduce Time By", "%s time decreased by %s", this, &GAME::OnReduceTimeBy,
                 {&subtractAmount}, MARK);
  RegisterMethod(table, "Succeeded", "%s is completed", this, &GAME::OnSucceeded, {}, MARK);
  RegisterMethod(table, "Failed", "%s is failed", this, &GAME::OnFailed, {}, MARK);
  RegisterMethod(table, "Exit", "%s is quit", this, &GAME::OnExit, {}, MARK);
  RegisterMethod(table, "Succeed", "%s is completed", this, &GAME::OnSucceeded);
  RegisterMethod(table, "Fail", "%s is failed", this, &GAME::OnFailed);
  RegisterMethod(table, "Quit Game", "%s is quit", this, &GAME::OnExit);
  RegisterMethod(table, "Load Game", "%s is quit and %s is run", this, &GAME::OnLoadGame, {&gameName}, MARK);
  RegisterMethod(table, "Restart Game", "%s is restarted", this, &GAME::OnRestartGame);
  return RegisterMethods();
}

// Call only while m_AspectSync is 0. Both values are watched, so changing 4 x 3 to 16 x 9 would
// otherwise report the half-changed pair 16 x 3 and have it named "Custom".
void GAME::SetAspectPair(float x, float y)
{
  m_AspectX->SetValue(TYPED_VALUE(x));
  m_AspectY->SetValue(TYPED_VALUE(y));
}

// Compares the two numbers, not their quotient: 8 x 6 has the shape of 4 x 3 but is named
// "Custom". Exact comparison works because these small whole numbers are exact as floats.
void GAME::NameAspectPair()
{
  float x = m_AspectX->GetValue().AsFloat();
  float y = m_AspectY->GetValue().AsFloat();
  const char* name = "Custom";
  if (x == 4.0f && y == 3.0f)
    name = STANDARD_RATIO;
  else if (x == 16.0f && y == 9.0f)
    name = WIDE_RATIO;
  else if (x == 21.0f && y == 9.0f)
    name = SUPER_WIDE_RATIO;
  m_AspectRatio->SetValue(TYPED_VALUE(name));
}

// Keeps the named ratio and the X and Y pair in step in both directions. m_AspectSync is the
// guard: it is 0 while one side writes the other, so the changes made here do not start the
// opposite update.
int GAME::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_AspectRatio && m_AspectSync && m_AspectX && m_AspectY)
  {
    m_AspectSync = 0;
    const char* text = property->GetValue().GetText();
    text = text ? text : "";
    // A name that matches none of the three, such as "Custom", leaves X and Y as they are.
    if (std::strcmp(text, STANDARD_RATIO) == 0)
      SetAspectPair(4.0f, 3.0f);
    else if (std::strcmp(text, WIDE_RATIO) == 0)
      SetAspectPair(16.0f, 9.0f);
    else if (std::strcmp(text, SUPER_WIDE_RATIO) == 0)
      SetAspectPair(21.0f, 9.0f);
    m_AspectSync = 1;
  }
  else if ((property == m_AspectX || property == m_AspectY) && m_AspectSync && m_AspectRatio)
  {
    m_AspectSync = 0;
    NameAspectPair();
    m_AspectSync = 1;
  }
  else if (property == m_SaveWorld)
    ApplySaveWorld();
  else if (property == m_Fov)
    ApplyFieldOfView();
  return 0;
}

// Succeeds only when the settings, the player's block and every registration went well. It needs a
// game whose player is allocated but not yet set up, as the constructor leaves it; otherwise the
// player's block is not read and the result is false. On false the game may be partly filled, and
// the caller must discard it.
bool GAME::Load(const char* text)
{
  // The directory stays out of live mode for the whole read; both the early return and the normal
  // end must switch it back.
  m_Directory.SetLive(false);
  std::string body = text ? ExtractObject(text, "GAME") : std::string();
  if (body.empty())
  {
    m_Directory.SetLive(true);
    return false;
  }
  // Objects missing from the dataset are told together once the game is read.
  MISSING_OBJECT_FILES missing;
  // Raised only around the base class's load, where it tells Initialise to leave the player alone
  // so that the player's own block can set it up below.
  m_ReadingGame = true;
  bool result = GAME_OBJECT::Load(body.c_str());
  m_ReadingGame = false;
  const char* player = FindNamedTag(body.c_str(), "PLAYER", false);
  bool playerRead = false;
  if (m_Player && !m_Player->GetNameProperty())
  {
    if (player)
    {
      const std::string block = ExtractObject(player, "PLAYER");
      playerRead = m_Player->Load(block.c_str());
    }
    // A game always has a whole player, also when its block was missing or
    // could not be read (the load still fails then).
    if (!m_Player->GetNameProperty())
      m_Player->InitialiseFrom(nullptr);
  }
  result = player && playerRead && result;

  const char* cursor = body.c_str();
  // Each call moves the cursor past the block it returns, so `tag` and `cursor` are the two ends
  // of that block.
  while (const char* tag = NextObjectBlock(&cursor))
  {
    // A quit request ends a long load early; objects already registered stay in the game, and the
    // false result tells the caller it is incomplete.
    if (IsQuitRequested())
    {
      result = false;
      break;
    }
    // The block alone, so that reading it never scans the rest of the game.
    GAME_OBJECT* object = CreateObjectFromBlock(tag, cursor);
    // A block that yields no object is passed over without failing the load, so one unreadable
    // object does not cost the player the rest of the game.
    if (!object)
      continue;
    if (!object->RegisterWithGame())
    {
      // The game could not keep it: the load is not whole.
      object->Release();
      result = false;
    }
    // Movable objects start at rest once they join.
  }
  m_Directory.SetLive(true);
  // The world's user data is itself one of the objects just read, so the setting can only reach it
  // after the loop.
  ApplySaveWorld();
  const char* plates = nullptr;
  size_t plateLength = 0;
  // The attribute is kept as text in its file form, tag and closing tag included; clearing first
  // makes a game without it end with an empty record.
  m_PlateRecord.clear();
  if (FindAttributeValue(body.c_str(), BLANKING_PLATES_ATTRIBUTE, &plates, &plateLength))
    m_PlateRecord = std::string("<ATTR: ") + BLANKING_PLATES_ATTRIBUTE + " >" + std::string(plates, plateLength) +
                    "</ATTR>";
  // In place, so that the settings keep their order in the file.
  if ((m_AppVersion = GetProperties().Find("AppVersion")) != nullptr)
  {
    // A player that knows no version of its own (a headless run) keeps the
    // game's: saving an empty one would shift the props of the next load.
    if (ApplicationVersion()[0])
      m_AppVersion->SetValue(TYPED_VALUE(ApplicationVersion()));
    // Only the DEFAULT flag is carried over; the others are replaced by READONLY.
    m_AppVersion->SetFlags(PROPERTY::READONLY | (m_AppVersion->GetFlags() & PROPERTY::DEFAULT));
  }
  missing.Report();
  return result;
}

namespace
{
// The saved kind whose tag the first object tag of the text carries, or -1.
int SavedKindOfTag(const char* text)
{
  for (int position = 0; position < SAVED_KIND_COUNT; ++position)
    if (TagHasName(GetKindTag(GetSavedKindAt(position)), text, false))
      return GetSavedKindAt(position);
  return -1;
}
} // namespace

// The kind comes from the first object tag in the text. The new object belongs to the caller and
// is not in any list yet.
GAME_OBJECT* GAME::CreateObjectFromText(const char* text)
{
  if (!text)
    return nullptr;
  const int kind = SavedKindOfTag(text);
  if (kind < 0)
    return nullptr;
  return CreateObjectFromBody(kind, ExtractObject(text, GetKindTag(kind)));
}

// Like CreateObjectFromText, but bounded by `end`, which Load takes from its cursor, so the cost
// of each object depends on its own block and not on the length of the game.
GAME_OBJECT* GAME::CreateObjectFromBlock(const char* tag, const char* end)
{
  if (!tag || !end)
    return nullptr;
  // The block's first tag is its own, so the kind is found without looking
  // past it.
  const int kind = SavedKindOfTag(tag);
  if (kind < 0)
    return nullptr;
  return CreateObjectFromBody(kind, ExtractObjectBlock(tag, end, GetKindTag(kind)));
}

// Shared last step of both makers: build an empty object of the kind, then let it load itself from
// the body. An object whose load fails is released, so callers get a complete object or null.
// Registration is left to them, as Load does.
GAME_OBJECT* GAME::CreateObjectFromBody(int kind, const std::string& body)
{
  if (body.empty())
  {
    APP_FRAME::ReportError("Error loading game object; couldn't verify and copy contents");
    return nullptr;
  }
  GAME_OBJECT* object = nullptr;
  if (kind == KIND_MEDIA)
  {
    // The class of a medium comes from its "Type" word.
    object = CreateMediaObject(this, ReadMediaType(body.c_str()));
    if (!object)
    {
      APP_FRAME::ReportError("Unknown media type");
      return nullptr;
    }
  }
  else
    object = CreateGameObject(this, kind);
  if (!object)
    return nullptr;
  if (!object->Load(body.c_str()))
  {
    object->Release();
    return nullptr;
  }
  return object;
}

bool GAME::WriteObject(GAME_OBJECT* object, OBJECT_WRITER& writer)
{
  if (!object)
    return false;
  // Each call stands to the left of `&& ok`, so it runs even after an earlier failure. With the
  // operands swapped, one failed step would skip EndObject and leave the block open.
  bool ok = writer.BeginObject(GetKindTag(object->GetKind()));
  ok = object->Save(writer) && ok;
  ok = writer.EndObject() && ok;
  return ok;
}

// Writes the game's settings, the PLAYER block and then the objects in saved-kind order, all
// nested in one GAME block. As in WriteObject, writing goes on after a failure and only the result
// remembers it.
bool GAME::Save(OBJECT_WRITER& writer)
{
  bool ok = writer.BeginObject("GAME");
  ok = GAME_OBJECT::Save(writer) && ok;
  // The block is written even when there is no player, because Load refuses a game without a
  // PLAYER tag.
  ok = writer.BeginObject("PLAYER") && ok;
  if (m_Player)
    ok = m_Player->Save(writer) && ok;
  ok = writer.EndObject() && ok;
  for (int position = 0; position < SAVED_KIND_COUNT; ++position)
  {
    int kind = GetSavedKindAt(position);
    for (GAME_OBJECT* object : m_Lists[kind])
    {
      // User data decides for itself whether it is stored; leaving an item out is not a failure.
      // The cast relies on this list holding nothing but USER_DATA.
      if (kind == KIND_USER_DATA && !static_cast<USER_DATA*>(object)->IsSavedWithGame())
        continue;
      ok = WriteObject(object, writer) && ok;
    }
  }
  // A game that carries its files carries the plates of its built world.
  if (USER_DATA::IsEmbeddingFilesOnSave() && m_World)
    ok = m_World->SaveBlankingPlates(writer) && ok;
  ok = writer.EndObject() && ok;
  // A value the format cannot hold was refused: the saved game is not whole.
  return ok && !writer.HasFailed();
}

// The cast turns a directory entry that is not a GAME_OBJECT into null.
GAME_OBJECT* GAME::FindObject(const char* name)
{
  if (!name)
    return nullptr;
  return dynamic_cast<GAME_OBJECT*>(m_Directory.Find(name));
}

// When the name belongs to an object outside the world the answer is null; the search does not go
// on to another object.
GAME_OBJECT* GAME::FindWorldObject(const char* name)
{
  GAME_OBJECT* object = FindObject(name);
  return object && object->IsWorldObject() ? object : nullptr;
}

bool GAME::CanDelete(const GAME_OBJECT* object) const
{
  return object && IsKindDeletable(object->GetKind());
}

namespace
{
// A new object of the kind made from the palette entry at the index; null
// (nothing left behind) on failure.
GAME_OBJECT* MakeFromPalette(GAME* game, int kind, int paletteKind, int paletteIndex)
{
  DATASET* dataset = GetApplicationDataset();
  // Without a dataset or an entry at the index, null passes through the next steps and the caller
  // reports the failure.
  PALETTE_ENTRY* entry = dataset ? dataset->GetEntry(paletteKind, paletteIndex) : nullptr;
  GAME_OBJECT* object = entry ? CreateGameObject(game, kind) : nullptr;
  if (object && !object->InitialiseFromEntry(entry))
  {
    object->Release();
    return nullptr;
  }
  return object;
}

// The object at the index of the list, or released when it cannot go there.
GAME_OBJECT* InsertIntoList(POINTER_ARRAY<GAME_OBJECT>* list, int index, GAME_OBJECT* object)
{
  // Takes over the object: on failure it is released here. A null object passes straight through,
  // so callers need one check for both making and inserting.
  if (object && (!list || !list->InsertAt(index, object)))
  {
    object->Release();
    return nullptr;
  }
  return object;
}
} // namespace

// With a source the location is a clone and the palette index serves only the error message;
// without one it is built from the tile palette. A source that is not a location, or belongs to
// another game, gives the same reported failure as a bad index.
GAME_OBJECT* GAME::InsertNewLocation(int locationIndex, int tilePaletteIndex, GAME_OBJECT* source)
{
  GAME_OBJECT* location = nullptr;
  if (!source)
    location = MakeFromPalette(this, KIND_LOCATION, PALETTE_TILE, tilePaletteIndex);
  else if (source->GetKind() == KIND_LOCATION && source->GetGame() == this)
    location = source->Clone();
  location = InsertIntoList(GetKindList(KIND_LOCATION), locationIndex, location);
  if (!location)
    APP_FRAME::ReportError("GAME::InsertNewLocation( location_index = %d. tile_palette_index = %d ) failed",
                           locationIndex, tilePaletteIndex);
  return location;
}

GAME_OBJECT* GAME::InsertNewWidget(int gridIndex, int widgetPaletteIndex)
{
  GAME_OBJECT* widget = InsertIntoList(
    GetKindList(KIND_GPI_WIDGET), gridIndex,
    MakeFromPalette(this, KIND_GPI_WIDGET, PALETTE_WIDGET, widgetPaletteIndex));
  if (!widget)
    APP_FRAME::ReportError("GAME::InsertNewWidget( %d. %d ) failed", gridIndex, widgetPaletteIndex);
  return widget;
}

void GAME::GetLocationBounds(VECTOR3& minimum, VECTOR3& maximum) const
{
  minimum = VECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  maximum = VECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (GAME_OBJECT* object : m_Lists[KIND_LOCATION])
  {
    const auto* location = dynamic_cast<const LOCATION*>(object);
    if (!location)
      continue;
    VECTOR3 low, high;
    location->GetLocationBox(low, high);
    minimum = VECTOR3(std::min(minimum.x, low.x), std::min(minimum.y, low.y), std::min(minimum.z, low.z));
    maximum = VECTOR3(std::max(maximum.x, high.x), std::max(maximum.y, high.y), std::max(maximum.z, high.z));
  }
}

// Refuses, with nothing changed, an object of a kind that cannot be deleted, one of another game,
// or one missing from its kind's list. After success the caller's pointer must not be used.
bool GAME::DeleteObject(GAME_OBJECT* object)
{
  if (!CanDelete(object))
    return false;
  if (object->GetGame() != this)
  {
    APP_FRAME::ReportError("GAME::DeleteObject Error: Game was asked to delete an object belonging to another game!");
    return false;
  }
  POINTER_ARRAY<GAME_OBJECT>& list = m_Lists[object->GetKind()];
  if (list.IndexOf(object) < 0)
  {
    APP_FRAME::ReportError(
        "GAME::DeleteObject Error: Object was created with a reference to this game, but it is not a data member");
    return false;
  }
  // The world is told first because it needs the object's index, which is lost once the list drops
  // it. The selection and speaker pointers go before Release, since that may destroy the object.
  ReleaseFromWorld(object, list.IndexOf(object));
  list.Remove(object);
  m_RecentSelection.Remove(object);
  if (m_Speaker == object)
    m_Speaker = nullptr;
  object->Release();
  return true;
}

// Empties the game but leaves the GAME itself alive. Objects leave the world first, are released
// next, and the properties go last, so nothing is released after the settings have gone.
void GAME::Clear()
{
  m_Directory.SetLive(false);
  RemoveAllFromWorld();
  // These two lists are emptied without releasing: the player is owned by m_Player and released
  // below, and the other list holds this very game, which must not release itself here.
  m_Lists[KIND_PLAYER].Clear();
  m_Lists[KIND_GAME].Clear();
  m_RecentSelection.Clear();
  m_Speaker = nullptr;
  for (POINTER_ARRAY<GAME_OBJECT>& list : m_Lists)
  {
    POINTER_ARRAY<GAME_OBJECT> objects;
    // The objects move to a local list first, so whatever a release does to the game's own list
    // finds it already empty and cannot disturb the loop.
    std::swap(objects, list);
    for (GAME_OBJECT* object : objects)
      if (object)
        object->Release();
  }
  // The player goes with the game, its controllers and its name with it.
  m_Player.reset();
  UnregisterName();
  GetProperties().DeleteAll();
  // DeleteAll destroyed the properties behind these pointers. Nulling them makes the getters fall
  // back to their defaults, so a newly kept property must be added here too.
  m_ActiveProperty = nullptr;
  m_StateProperty = nullptr;
  m_AppVersion = m_ElapsedGameTime = m_CurrentCountdown = m_CountdownRate = nullptr;
  m_SaveTtsAudioFiles = m_ControlScheme = m_AspectRatio = m_AspectX = m_AspectY = m_Fov = nullptr;
  m_WeaponsDisabled = m_MaxClickDistance = m_StartImmediately = m_Maximise = m_EscQuits = nullptr;
  m_FillsWindow = m_MaxPickupDistance = m_WorldFile = m_SaveWorld = nullptr;
  m_UseOriginalInterface = m_IncludeInterfaceInExport = nullptr;
  m_Directory.SetLive(true);
}

void GAME::Destroy()
{
  Clear();
  GAME_OBJECT::Destroy();
}

// Width over height, 16 x 9 giving about 1.78. A zero height is turned into ratio 0 before
// dividing, and the last test then replaces it with the default.
float GAME::GetAspectRatio() const
{
  if (!m_AspectX || !m_AspectY)
    return DEFAULT_ASPECT_RATIO;
  float y = m_AspectY->GetValue().AsFloat();
  float ratio = y != 0.0f ? m_AspectX->GetValue().AsFloat() / y : 0.0f;
  // A zero, negative or unbounded ratio cannot shape a view.
  return std::isfinite(ratio) && ratio > 0.0f ? ratio : DEFAULT_ASPECT_RATIO;
}

float GAME::GetFieldOfView() const
{
  return m_Fov ? m_Fov->GetValue().AsFloat() * DEGREES_TO_RADIANS : DEFAULT_FIELD_OF_VIEW;
}

int GAME::GetUseOriginalInterface() const
{
  return OwnText(m_UseOriginalInterface, 0);
}

bool GAME::FillsWindowInPlayer() const
{
  return m_FillsWindow && m_FillsWindow->GetValue().AsBool();
}

int GAME::GetControlScheme() const
{
  return OwnText(m_ControlScheme, 0);
}

bool GAME::AreWeaponsDisabled() const
{
  return m_WeaponsDisabled && m_WeaponsDisabled->GetValue().AsBool();
}

bool GAME::ShouldSaveTtsAudioFiles() const
{
  return m_SaveTtsAudioFiles && m_SaveTtsAudioFiles->GetValue().AsBool();
}

void GAME::SetSaveTtsAudioFiles(bool save)
{
  if (m_SaveTtsAudioFiles)
    m_SaveTtsAudioFiles->SetValue(TYPED_VALUE(save));
}

// Never negative: a missing property, a value below zero and NaN all read as 0, because the
// comparison fails for each.
float GAME::GetCurrentCountdown() const
{
  float countdown = m_CurrentCountdown ? m_CurrentCountdown->GetValue().AsFloat() : 0.0f;
  return countdown > 0.0f ? countdown : 0.0f;
}

int GAME::GetIncludeInterfaceInExport() const
{
  return OwnText(m_IncludeInterfaceInExport, 0);
}

std::string GAME::GetPlayerName() const
{
  const char* name = m_Player ? m_Player->GetName() : nullptr;
  return name ? name : std::string();
}

// Takes ownership of the speech data and frees the previous block, unless the same pointer is
// passed again, which would otherwise be freed while still in use. The speaker is only borrowed;
// DeleteObject and Clear forget it when it goes.
void GAME::SetSpokenLine(const char* text, void* speechData, GAME_OBJECT* speaker)
{
  m_SpokenText = text ? text : "";
  if (speechData != m_SpeechData)
    std::free(m_SpeechData);
  m_SpeechData = speechData;
  m_Speaker = speaker;
}

// Copies the "Save World" setting to the user data that holds the world file. It runs when the
// setting changes and again at the end of Load, and does nothing while no world file is named.
void GAME::ApplySaveWorld()
{
  const char* worldFile = m_WorldFile ? m_WorldFile->GetValue().GetText() : nullptr;
  if (!worldFile || !worldFile[0] || !m_SaveWorld)
    return;
  int index = FindUserData(this, worldFile, USER_DATA_WORLD);
  if (auto* world = static_cast<USER_DATA*>(m_Lists[KIND_USER_DATA].GetAt(index)))
    world->SetIncludeInSave(m_SaveWorld->GetValue().AsInt());
}

// Rule methods return 1 when they took effect and 0 when not; here that needs the countdown
// property, an amount and a successful Apply.
int GAME::OnAddToTime(PROPERTY* amount)
{
  return m_CurrentCountdown && amount && m_CurrentCountdown->Apply(1, amount->GetValue()) ? 1 : 0;
}

int GAME::OnReduceTimeBy(PROPERTY* amount)
{
  return m_CurrentCountdown && amount && m_CurrentCountdown->Apply(2, amount->GetValue()) ? 1 : 0;
}

int GAME::OnSucceeded()
{
  if (!m_StateProperty)
    return 0;
  m_StateProperty->SetValue(TYPED_VALUE("Succeeded"));
  return 1;
}

int GAME::OnFailed()
{
  if (!m_StateProperty)
    return 0;
  m_StateProperty->SetValue(TYPED_VALUE("Failed"));
  return 1;
}

// Only raises a flag; the game is not taken down while the rule is still running.
int GAME::OnExit()
{
  m_Quit = 1;
  return 1;
}

int GAME::OnLoadGame(PROPERTY* name)
{
  const char* text = name ? name->GetValue().GetText() : nullptr;
  // Only a game that opening would take is handed over; anything else would
  // have the application open whatever a rule's text names.
  if (!IsOpenableGameFile(text))
    return 0;
  // The text is passed on as the rule wrote it, so a file URL is still a URL here; the check above
  // resolved it only for its own use. The name is kept even when there is no application to tell.
  m_NextGameName = text;
  if (g_App)
    g_App->SetNextGame(text);
  return 1;
}

int GAME::OnRestartGame()
{
  if (!g_App)
    return 0;
  g_App->RequestRestart();
  return 1;
}

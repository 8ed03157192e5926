/*
 * Plays one line of speech and gives its words to the game. Initialise sets up the properties and
 * rule methods, then LoadFile settles which timing file and sound file belong to the line, without
 * opening the sound. Play loads the sound afresh through LoadSound, starts it and passes on the
 * text and timed events; Update notices that the sound has ended and calls Stop, which takes the
 * text down again. ReadTsfProperties and GetSpeechTimings share one timing-file player, and each
 * unloads it once it has read what it needs.
 */
#include "audio/media_speech.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/app.h"
#include "app/app_frame.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/sound_stream.h"
#include "audio/speech_event_player.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/user_data.h"

namespace
{
// The longest speech text and timing-file value taken from a timing file.
constexpr int TSF_TEXT_SIZE = 4097;
constexpr int TSF_VALUE_SIZE = 773;

// A sound file a timing file may name: a bare file name, looked up in the
// folders the speech reads from; never a path, absolute or climbing out.
bool IsBareFileName(const char* name)
{
  // The two dot names hold none of the characters searched for below, so they are refused by name.
  if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  // "line1.wav" goes on to the user data check; "snd/line1.wav" and "C:line1.wav" already fail on
  // the slash and the colon.
  return !std::strpbrk(name, "/\\:") && USER_DATA::IsSafeGameFileName(name);
}
} // namespace

MEDIA_SPEECH::MEDIA_SPEECH(GAME* game) : MEDIA_AUDIO(game)
{
  m_MediaType = MEDIA_TYPE_SPEECH;
}

// Defined here because the header only declares SPEECH_EVENT_PLAYER, and its unique_ptr needs the
// whole type to delete it.
MEDIA_SPEECH::~MEDIA_SPEECH() = default;

bool MEDIA_SPEECH::Initialise()
{
  if (!MEDIA_AUDIO::Initialise())
    return false;
  PROPERTY_MANAGER& properties = GetProperties();
  m_SpeechTextProperty = properties.AddDefault("Speech Text", TYPED_VALUE(""), PROPERTY::MULTILINE);
  m_TsfFilenameProperty = properties.AddDefault("TSF Filename", TYPED_VALUE(""), PROPERTY::HIDDEN | PROPERTY::PATHNAME);
  m_TtsSpeechProperty = properties.AddDefault("TTS Speech", TYPED_VALUE(true), 0);
  m_InPlayerListProperty = properties.AddDefault("In Player List", TYPED_VALUE(false), 0);
  m_SpokenProperty = properties.AddDefault("Spoken", TYPED_VALUE(false), PROPERTY::READONLY | PROPERTY::HIDDEN);
  m_SubtitleProperty = properties.AddDefault("Subtitle", TYPED_VALUE(true), PROPERTY::HIDDEN);
  if (!m_SpeechTextProperty || !m_TsfFilenameProperty || !m_TtsSpeechProperty || !m_InPlayerListProperty ||
      !m_SpokenProperty || !m_SubtitleProperty)
  {
    ReportMissingProperty();
    return false;
  }
  // A speech made from an older game keeps its text in "Description".
  if (!PropertyCText(m_SpeechTextProperty)[0])
    if (const PROPERTY* description = properties.Find("Description"))
      m_SpeechTextProperty->SetValue(TYPED_VALUE(PropertyCText(description)));
  // Watched only from here on, so the text copied from "Description" does not come back to this
  // object as a change.
  m_SpeechTextProperty->AddCallback(this);
  m_TtsSpeechProperty->AddCallback(this);

  METHOD_TABLE& table = GetMethods();
  PROPERTY character("Character Name", TYPED_VALUE(PLEASE_CHOOSE));
  RegisterMethod(table, "Play", "%s plays", this, &MEDIA_AUDIO::OnPlay);
  RegisterMethod(table, "Say By", "%s is spoken by %s", this, &MEDIA_SPEECH::OnSayBy, {&character});
  RegisterMethod(table, "Stop", "%s stops", this, &MEDIA_AUDIO::OnStop);
  RegisterMethod(table, "Add to Player List", "%s is added to player list", this, &MEDIA_SPEECH::OnAddToPlayerList);
  RegisterMethod(table, "Remove from List", "%s is removed from player list", this, &MEDIA_SPEECH::OnRemoveFromList);

  // Held in a string of its own, as LoadFile may write the very property this text comes from.
  const std::string tsf = PropertyCText(m_TsfFilenameProperty);
  if (!tsf.empty())
  {
    // Spoken sound made for this run only is not looked for in the game.
    const bool transient = m_TtsSpeechProperty->GetValue().AsBool() && m_Game && !m_Game->ShouldSaveTtsAudioFiles() &&
                           g_App && g_App->GetCurrentGame() == m_Game &&
                           !GetUserDataFileIfPresent(m_Game, tsf.c_str(), USER_DATA_TSF);
    // The result is not looked at: a speech whose timing file cannot be loaded still initialises.
    if (!transient)
      LoadFile(tsf.c_str());
  }
  else
    LoadFile(GetFilenameText());
  // A speech never starts by itself: whatever was saved, nothing plays yet.
  SetStateInternally("Stopped");
  return RegisterMethods();
}

void MEDIA_SPEECH::Destroy()
{
  m_TsfPlayer.reset();
  MEDIA_AUDIO::Destroy();
}

const char* MEDIA_SPEECH::GetName() const
{
  return PropertyCText(m_SpeechTextProperty);
}

const char* MEDIA_SPEECH::GetSpeechText() const
{
  return m_SpeechTextProperty ? PropertyCText(m_SpeechTextProperty) : nullptr;
}

bool MEDIA_SPEECH::HasSubtitle() const
{
  return !m_SubtitleProperty || m_SubtitleProperty->GetValue().AsBool();
}

void MEDIA_SPEECH::SetSpoken()
{
  if (m_SpokenProperty)
    m_SpokenProperty->SetValue(TYPED_VALUE(true));
}

void MEDIA_SPEECH::ResetEvents()
{
  // Written only when the flag is up, so a speech that was not spoken sets no property here.
  if (m_SpokenProperty && m_SpokenProperty->GetValue().AsBool())
    m_SpokenProperty->SetValue(TYPED_VALUE(false));
}

void MEDIA_SPEECH::RemoveFromPlayerList()
{
  if (m_InPlayerListProperty)
    m_InPlayerListProperty->SetValue(TYPED_VALUE(false));
}

bool MEDIA_SPEECH::IsInPlayerList() const
{
  return m_InPlayerListProperty && m_InPlayerListProperty->GetValue().AsBool();
}

int MEDIA_SPEECH::OnAddToPlayerList()
{
  if (!m_InPlayerListProperty)
    return 0;
  m_InPlayerListProperty->SetValue(TYPED_VALUE(true));
  return 1;
}

// Gives 1 even when the speech was not in the list; only a missing property gives 0.
int MEDIA_SPEECH::OnRemoveFromList()
{
  RemoveFromPlayerList();
  return m_InPlayerListProperty ? 1 : 0;
}

// Does not play the speech itself: it finds the character by name, ignoring case, and invokes that
// character's "Say". Returns 0 when no character matches.
int MEDIA_SPEECH::OnSayBy(PROPERTY* characterName)
{
  const std::string name = characterName ? characterName->GetValue().AsText() : std::string();
  POINTER_ARRAY<GAME_OBJECT>* characters = m_Game ? m_Game->GetKindList(KIND_CHARACTER) : nullptr;
  if (name.empty() || !characters)
    return 0;
  for (GAME_OBJECT* character : *characters)
  {
    const char* registered = character ? character->GetRegisteredName() : nullptr;
    if (!registered || strcasecmp(registered, name.c_str()) != 0)
      continue;
    // The first character with the name decides; without a "Say" method the search does not go on
    // to another.
    if (!character->GetMethodTable().Find("Say"))
      return 0;
    // The character is given the registered name, not GetName, which for a speech is the spoken
    // text.
    PROPERTY speech("Speech Media Name", TYPED_VALUE(GetRegisteredName() ? GetRegisteredName() : ""));
    return character->GetMethodTable().Invoke("Say", &speech);
  }
  return 0;
}

std::string MEDIA_SPEECH::GetResolvedTsfFilename() const
{
  const char* text = PropertyCText(m_TsfFilenameProperty);
  if (!text[0])
    return {};
  const char* local = GetUserDataFileIfPresent(m_Game, text, USER_DATA_TSF);
  return local && local[0] ? local : text;
}

bool MEDIA_SPEECH::MakeTsfPlayer()
{
  if (!m_TsfPlayer)
    m_TsfPlayer = std::make_unique<SPEECH_EVENT_PLAYER>(GetAudioManager());
  return m_TsfPlayer != nullptr;
}

// The text and "TTS Speech" are already changed when a sound name is refused, so an empty result
// does not mean that the speech is untouched. It also comes back when the file names no sound.
std::string MEDIA_SPEECH::ReadTsfProperties(const char* tsfName, FILEREADER* reader)
{
  if (!tsfName || !tsfName[0] || !MakeTsfPlayer())
    return {};
  m_TsfPlayer->Unload();
  std::unique_ptr<FILEREADER> own;
  // A reader opened here belongs to "own" and goes on return; one passed in stays with the caller.
  if (!reader)
  {
    own = OpenSourceFor(tsfName);
    reader = own.get();
  }
  if (!reader || !m_TsfPlayer->LoadTsf(tsfName, reader))
    return {};
  char text[TSF_TEXT_SIZE] = {};
  char audioFile[TSF_VALUE_SIZE] = {};
  char audioSource[TSF_VALUE_SIZE] = {};
  m_TsfPlayer->GetTsfProperty("Text", text, int(sizeof text));
  m_TsfPlayer->GetTsfProperty("AudioFile", audioFile, int(sizeof audioFile));
  m_TsfPlayer->GetTsfProperty("AudioSource", audioSource, int(sizeof audioSource));
  m_TsfPlayer->Unload();
  // The old mark is put back rather than cleared, so a nested change leaves an outer one still
  // marked.
  const bool was = m_InternalTextChange;
  m_InternalTextChange = true;
  m_SpeechTextProperty->SetValue(TYPED_VALUE(text));
  m_InternalTextChange = was;
  // Only the exact text "TTS" turns the property on; any other source, or none, turns it off.
  m_TtsSpeechProperty->SetValue(TYPED_VALUE(std::strcmp(audioSource, "TTS") == 0));
  if (audioFile[0] && !IsBareFileName(audioFile))
  {
    // The sound must come from the folders the game's files come from.
    LogMessage("MEDIA_SPEECH: timing file %s names the sound file \"%s\", which is not a plain file name; "
               "ignored\n",
               tsfName, audioFile);
    return {};
  }
  return audioFile;
}

bool MEDIA_SPEECH::LoadFile(const char* name)
{
  // Initialise also passes the plain sound name here when there is no timing file; without ".tsf"
  // in it, nothing is changed.
  if (!name || !std::strstr(name, ".tsf"))
    return false;
  const bool inDataset = SourceHolds(GetKindFolder(), name);
  // Taken before ReadTsfProperties can change "TTS Speech", so the timing file and its sound are
  // asked for with the same value.
  const int keep = m_TtsSpeechProperty && !m_TtsSpeechProperty->GetValue().AsBool() ? 1 : 0;
  std::string tsf = name;
  if (!inDataset)
  {
    const char* local = GetUserDataFile(m_Game, name, USER_DATA_TSF, keep);
    if (!local)
      return false;
    tsf = local;
  }
  // A speech that already names its sound keeps that name and its text; the timing file is then
  // not read here.
  if (!GetFilenameText()[0])
  {
    // The name as given is stored, not the local path: GetResolvedTsfFilename looks up the local
    // copy each time.
    if (m_TsfFilenameProperty)
      m_TsfFilenameProperty->SetValue(TYPED_VALUE(name));
    const std::string audioFile = ReadTsfProperties(tsf.c_str(), nullptr);
    if (audioFile.empty())
      return false;
    SetFilenameInternally(audioFile.c_str());
  }
  if (!inDataset && !GetUserDataFile(m_Game, GetFilenameText(), USER_DATA_AUDIO, keep))
    return false;
  return true;
}

int MEDIA_SPEECH::GetSpeechTimings(SPEECH_TIMING_EVENT** events)
{
  if (events)
    *events = nullptr;
  if (!events || !MakeTsfPlayer())
    return 0;
  const std::string tsf = GetResolvedTsfFilename();
  // A file still loaded in the player is used as it is; otherwise the resolved timing file is read
  // now.
  if (!m_TsfPlayer->IsLoaded() && !tsf.empty())
  {
    m_TsfPlayer->Unload();
    std::unique_ptr<FILEREADER> source = OpenSourceFor(tsf.c_str());
    if (!source || !m_TsfPlayer->LoadTsf(tsf.c_str(), source.get()))
    {
      APP_FRAME::ReportError("Failed to load TSFFile whilst getting speech timings");
      return 0;
    }
  }
  else if (tsf.empty())
    return 0;
  const int count = m_TsfPlayer->GetAllEvents(events);
  m_TsfPlayer->Unload();
  // An array that came with no events is freed here, so the caller has something to free only when
  // the count is above 0.
  if (count <= 0)
  {
    std::free(*events);
    *events = nullptr;
    return 0;
  }
  return count;
}

bool MEDIA_SPEECH::LoadSound()
{
  // The old sound goes first, so a failed load leaves the speech silent and not playing.
  m_Stream.reset();
  m_IsPlaying = false;
  AUDIO_MANAGER* device = GetAudioManager();
  const std::string file = GetResolvedFilename();
  // A machine without sound says nothing: no error box per line.
  if (!device || !device->HasDevice() || file.empty())
  {
    LogMessage("MEDIA_SPEECH: %s has no sound to play\n", GetRegisteredName() ? GetRegisteredName() : "");
    return false;
  }
  auto stream = std::make_unique<SOUND_STREAM>(device, true);
  std::unique_ptr<FILEREADER> folder(GetKindFolder() ? GetKindFolder()->Clone() : nullptr);
  bool loaded = folder && SUCCEEDED(stream->Load(file.c_str(), folder.get(), false));
  if (!loaded)
  {
    // A copy taken out of the game lives in the player's temporary folder.
    FILEREADER* temp = g_AppFrame ? g_AppFrame->GetTempReader() : nullptr;
    std::unique_ptr<FILEREADER> tempReader(temp ? temp->Clone() : nullptr);
    loaded = tempReader && SUCCEEDED(stream->Load(file.c_str(), tempReader.get(), false));
  }
  if (!loaded)
  {
    APP_FRAME::ReportError("Failed to load audio file %s\n", file.c_str());
    return false;
  }
  // Stored only after a successful load: Play relies on a stream being there when this returns
  // true.
  m_Stream = std::move(stream);
  return true;
}

bool MEDIA_SPEECH::Play()
{
  // A play asked for through "State" must not read "Playing" with nothing
  // to hear.
  if (!LoadSound())
  {
    SetStateInternally("Stopped");
    return false;
  }
  // Set before the start, so the sound does not begin at another volume.
  m_Stream->SetVolumeLinear(GetVolume());
  m_Stream->Play(0, 0);
  SetStateInternally("Playing");
  m_IsPlaying = true;
  LogMessage("MEDIA_SPEECH: %s says \"%s\"\n", GetRegisteredName() ? GetRegisteredName() : "", PropertyCText(m_SpeechTextProperty));
  if (HasSubtitle() && m_Game)
  {
    // The game takes over the events when SetSpeech returns true; otherwise they are freed here.
    // With no timings it still gets the text, with a count of 0.
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = GetSpeechTimings(&events);
    if (!m_Game->SetSpeech(PropertyCText(m_SpeechTextProperty), events, count, nullptr))
      std::free(events);
  }
  return true;
}

bool MEDIA_SPEECH::Stop()
{
  m_Stream.reset();
  SetStateInternally("Stopped");
  m_IsPlaying = false;
  const char* text = PropertyCText(m_SpeechTextProperty);
  // Only this speech's own words are taken down: if another line has put up its text meanwhile,
  // that stays.
  if (m_Game && text[0] && m_Game->GetSpokenText() == text)
    m_Game->ClearSpeech();
  return true;
}

bool MEDIA_SPEECH::Update(float seconds)
{
  // The line is over when its sound is.
  if (m_IsPlaying && (!m_Stream || !m_Stream->IsPlaying()))
    Stop();
  // GAME_OBJECT's Update is called by name, passing over any in the classes between.
  return GAME_OBJECT::Update(seconds);
}

// Adds the timing file to what the base class lists, unless that exact name is there already.
void MEDIA_SPEECH::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  MEDIA_BASE::CollectRequiredFiles(names, sources);
  const std::string tsf = GetResolvedTsfFilename();
  if (tsf.empty())
    return;
  for (const char* listed : names)
    if (listed && tsf == listed)
      return;
  AddRequiredFile(names, sources, tsf.c_str(), GetKindFolder());
}

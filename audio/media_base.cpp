/*
 * Ties a medium's properties to its playback. Initialise declares "Type", "Filename" and "State"
 * and listens to the last two; a change to either then reaches the derived class as LoadFile, Play
 * or Stop. Two flags mark writes made by the code itself, so that these do not start loading or
 * playing again. Files are found by resolving the "Filename" text and cloning a reader for the
 * caller. The functions at the end turn a saved type word into an index and an index into a new
 * object.
 */
#include "audio/media_base.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "app/app_frame.h"
#include "audio/media_audio.h"
#include "audio/media_image.h"
#include "audio/media_speech.h"
#include "audio/media_video.h"
#include "audio/media_view.h"
#include "core/file_reader.h"
#include "core/object_directory.h"
#include "core/object_reader.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/choice_lists.h"
#include "game/dataset.h"
#include "game/palette_entry.h"
#include "game/game.h"
#include "game/user_data.h"

namespace
{
// Indexed by MEDIA_TYPE, so the order must follow the enum: 1, MEDIA_TYPE_IMAGE, gives "Popup".
const char* const TYPE_WORDS[] = {"Audio", "Popup", "Speech", "Video", "View"};
} // namespace

MEDIA_BASE::MEDIA_BASE(GAME* game) : GAME_OBJECT(game) {}

const char* MEDIA_BASE::GetTypeWord(int type)
{
  return type >= 0 && type < int(std::size(TYPE_WORDS)) ? TYPE_WORDS[type] : nullptr;
}

std::string MEDIA_BASE::MakeDefaultName(GAME* game, const char* typeWord)
{
  const std::string first = std::string(typeWord ? typeWord : "Media") + " 1";
  // Without a game there is no directory to compare with, so "Audio 1" comes back unchanged.
  return game ? game->GetObjectDirectory().MakeUniqueName(first.c_str()) : first;
}

bool MEDIA_BASE::Initialise()
{
  PROPERTY_MANAGER& properties = GetProperties();
  const char* typeWord = GetTypeWord(m_MediaType);
  // Only a medium that has no name yet gets one made.
  if (!properties.Find("Name"))
    properties.AddDefault("Name", TYPED_VALUE(MakeDefaultName(m_Game, typeWord)), PROPERTY::HIDDEN);
  if (!GAME_OBJECT::Initialise())
    return false;

  PROPERTY* type = properties.AddDefault("Type", TYPED_VALUE(typeWord ? typeWord : ""), PROPERTY::HIDDEN);
  m_FilenameProperty = properties.AddDefault("Filename", TYPED_VALUE(""), PROPERTY::PATHNAME | PROPERTY::RIGHT_JUSTIFY);
  PROPERTY* state = properties.AddDefault("State", TYPED_VALUE("Stopped"), 0);
  if (!type || !m_FilenameProperty || !state)
  {
    ReportMissingProperty();
    return false;
  }
  // The type is what the factory reads back: always written.
  type->SetFlags(type->GetFlags() & ~PROPERTY::DEFAULT);
  // Removing first keeps a repeated Initialise from registering this object twice.
  m_FilenameProperty->RemoveCallback(this);
  m_FilenameProperty->AddCallback(this);
  if (state->GetChoiceCount() == 0)
  {
    state->AddChoice(TYPED_VALUE("Stopped"));
    state->AddChoice(TYPED_VALUE("Playing"));
  }
  m_StateProperty = state;
  // This must come before SetActive(true) below: a medium that is not yet active has a stored
  // "Playing" overwritten here. SetStateInternally needs m_StateProperty, which is why that is set
  // first.
  if (!IsActive())
    SetStateInternally("Stopped");
  state->RemoveCallback(this);
  state->AddCallback(this);

  HideActiveMembers();
  SetActive(true);
  return true;
}

int MEDIA_BASE::OnPropertyChangeCallback(PROPERTY* property)
{
  GAME_OBJECT::OnPropertyChangeCallback(property);
  if (!property)
    return 0;
  // While one of the internal setters runs, its flag is set and the change goes no further than
  // the base class.
  if (property == m_FilenameProperty && !m_InternalFilenameChange)
    LoadFile(PropertyCText(property));
  else if (property == m_StateProperty && !m_InternalStateChange)
    ApplyState();
  return 0;
}

// MEDIA_AUDIO::Stop writes "State" itself, through SetStateInternally, so that write does not lead
// back here.
void MEDIA_BASE::ApplyState()
{
  if (std::strcmp(PropertyCText(m_StateProperty), "Stopped") == 0)
    Stop();
  else
    Play();
}

void MEDIA_BASE::SetStateInternally(const char* state)
{
  if (!m_StateProperty)
    return;
  // Restoring the earlier value instead of false keeps an outer call guarded when calls nest.
  const bool was = m_InternalStateChange;
  m_InternalStateChange = true;
  m_StateProperty->SetValue(TYPED_VALUE(state));
  m_InternalStateChange = was;
}

void MEDIA_BASE::SetFilenameInternally(const char* name)
{
  if (!m_FilenameProperty)
    return;
  const bool was = m_InternalFilenameChange;
  m_InternalFilenameChange = true;
  m_FilenameProperty->SetValue(TYPED_VALUE(name ? name : ""));
  m_InternalFilenameChange = was;
}

const char* MEDIA_BASE::GetFilenameText() const
{
  return PropertyCText(m_FilenameProperty);
}

int MEDIA_BASE::GetMediaFolder() const
{
  return IsVisual() ? MEDIA_FOLDER_VISUAL : MEDIA_FOLDER_SOUND;
}

std::string MEDIA_BASE::GetResolvedFilename() const
{
  const char* text = GetFilenameText();
  // Empty means that no file is named; CollectRequiredFiles and MEDIA_AUDIO::Play both test for
  // it.
  if (!text[0])
    return {};
  const char* local = GetUserDataFileIfPresent(m_Game, text, GetMediaFolder());
  return local && local[0] ? local : text;
}

int MEDIA_BASE::GetPaletteKind() const
{
  switch (m_MediaType)
  {
  case MEDIA_TYPE_AUDIO:
    return PALETTE_SFX;
  case MEDIA_TYPE_IMAGE:
    return PALETTE_IMAGE;
  case MEDIA_TYPE_SPEECH:
    return PALETTE_SPEECH;
  case MEDIA_TYPE_VIDEO:
    return PALETTE_VIDEO;
  // Views and unknown types end here, and GetKindFolder then returns null.
  default:
    return PALETTE_KIND_NONE;
  }
}

FILEREADER* MEDIA_BASE::GetKindFolder() const
{
  DATASET* dataset = GetApplicationDataset();
  const int kind = GetPaletteKind();
  return dataset && kind != PALETTE_KIND_NONE ? dataset->GetKindSource(kind) : nullptr;
}

std::unique_ptr<FILEREADER> MEDIA_BASE::OpenSourceFor(const char* name) const
{
  // A game names its files inside the folders they are read from.
  if (!name || !name[0] || !USER_DATA::IsSafeGameFileName(name))
    return nullptr;
  // Readers are cloned before they are handed out, so the caller's ownership never covers the
  // shared ones.
  FILEREADER* folder = GetKindFolder();
  if (SourceHolds(folder, name))
    return std::unique_ptr<FILEREADER>(folder->Clone());
  // A copy extracted from the game lives in the player's temporary folder.
  FILEREADER* temp = g_AppFrame ? g_AppFrame->GetTempReader() : nullptr;
  if (SourceHolds(temp, name))
    return std::unique_ptr<FILEREADER>(temp->Clone());
  // Neither place holds the file, yet the kind folder is still returned: a non-null reader does
  // not prove that the file exists.
  return std::unique_ptr<FILEREADER>(folder ? folder->Clone() : nullptr);
}

bool MEDIA_BASE::SourceHolds(FILEREADER* source, const char* name)
{
  return source && name && name[0] && USER_DATA::IsSafeGameFileName(name) && source->FileExists(name);
}

void MEDIA_BASE::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  const std::string file = GetResolvedFilename();
  if (file.empty())
    return;
  // A file shared by several media is listed once. The comparison is exact, so "A.wav" and "a.wav"
  // count as two files.
  for (const char* listed : names)
    if (listed && file == listed)
      return;
  AddRequiredFile(names, sources, file.c_str(), GetKindFolder());
}

bool MEDIA_BASE::RegisterMethods()
{
  const bool ok = GAME_OBJECT::RegisterMethods();
  // Initialise has hidden these already, but MEDIA_AUDIO calls this method after it, so hiding is
  // repeated once the methods are registered.
  HideActiveMembers();
  return ok;
}

// With nothrow, null can also mean that memory ran out, so a valid type still needs the check.
GAME_OBJECT* CreateMediaObject(GAME* game, int type)
{
  switch (type)
  {
  case MEDIA_TYPE_AUDIO:
    return new (std::nothrow) MEDIA_AUDIO(game);
  case MEDIA_TYPE_IMAGE:
    return new (std::nothrow) MEDIA_IMAGE(game);
  case MEDIA_TYPE_SPEECH:
    return new (std::nothrow) MEDIA_SPEECH(game);
  case MEDIA_TYPE_VIDEO:
    return new (std::nothrow) MEDIA_VIDEO(game);
  case MEDIA_TYPE_VIEW:
    return new (std::nothrow) MEDIA_VIEW(game);
  default:
    return nullptr;
  }
}

int ReadMediaType(const char* body)
{
  const char* block = body ? FindNamedTag(body, "PROPERTIES", false) : nullptr;
  if (!block)
    return MEDIA_TYPE_UNKNOWN;
  // A temporary manager parses the block, so the type is known before any medium exists. For
  // "Popup" the word's index is 1, which CreateMediaObject turns into a MEDIA_IMAGE.
  PROPERTY_MANAGER properties;
  if (!properties.Read(block))
    return MEDIA_TYPE_UNKNOWN;
  const PROPERTY* type = properties.Find("Type");
  return type ? GetMediaTypeIndex(type->GetValue().GetText()) : MEDIA_TYPE_UNKNOWN;
}

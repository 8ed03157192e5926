#include "audio/media_audio.h"

#include <cstring>

#include "app/app_frame.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/sound_stream.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"

namespace
{
// The ring of a streamed medium: short, so that a sound starts soon after
// its load.
constexpr float AUDIO_RING_SECONDS = 0.3f;

} // namespace

MEDIA_AUDIO::MEDIA_AUDIO(GAME* game) : MEDIA_BASE(game)
{
  m_MediaType = MEDIA_TYPE_AUDIO;
}

MEDIA_AUDIO::~MEDIA_AUDIO() = default;

int MEDIA_AUDIO::OnPropertyChangeCallback(PROPERTY* property)
{
  MEDIA_BASE::OnPropertyChangeCallback(property);
  if (property && property == m_AudioTypeProperty)
    SetType();
  return 0;
}

bool MEDIA_AUDIO::DeclareAudioProperties()
{
  PROPERTY_MANAGER& properties = GetProperties();
  constexpr uint32_t HIDDEN = PROPERTY::HIDDEN;
  const bool recording = properties.AddDefault("Recording Sample Channels", TYPED_VALUE(1), HIDDEN) &&
                         properties.AddDefault("Recording Sample Rate", TYPED_VALUE(44100), HIDDEN) &&
                         properties.AddDefault("Recording Sample Bits", TYPED_VALUE(16), HIDDEN);
  if (!recording)
  {
    ReportMissingProperty();
    return false;
  }
  m_AudioTypeProperty = properties.AddDefault("Audio Type", TYPED_VALUE("Play Once"), HIDDEN);
  if (m_AudioTypeProperty && m_AudioTypeProperty->GetChoiceCount() == 0)
  {
    m_AudioTypeProperty->AddChoice(TYPED_VALUE("Play Once"));
    m_AudioTypeProperty->AddChoice(TYPED_VALUE("Looping"));
  }
  if (m_AudioTypeProperty)
    m_AudioTypeProperty->AddCallback(this);
  m_RandomDelayProperty = properties.AddDefault("Audio Random Delay", TYPED_VALUE(10.0f), HIDDEN);
  m_RandomDelayTimerProperty = properties.AddDefault("Audio Random Delay Timer", TYPED_VALUE(0.0f), HIDDEN);
  if (!m_AudioTypeProperty || !m_RandomDelayProperty || !m_RandomDelayTimerProperty)
  {
    ReportMissingProperty();
    return false;
  }
  SetType();
  m_VolumeProperty = properties.AddDefault("Audio Volume", TYPED_VALUE(1.0f), 0);
  if (!m_VolumeProperty)
  {
    ReportMissingProperty();
    return false;
  }
  return true;
}

bool MEDIA_AUDIO::Initialise()
{
  if (!MEDIA_BASE::Initialise() || !DeclareAudioProperties())
    return false;
  // A speech finishes its own initialisation.
  if (m_MediaType != MEDIA_TYPE_AUDIO)
    return true;
  METHOD_TABLE& table = GetMethods();
  RegisterMethod(table, "Play", "%s plays", this, &MEDIA_AUDIO::OnPlay);
  RegisterMethod(table, "Stop", "%s stops", this, &MEDIA_AUDIO::OnStop);
  LoadFile(GetFilenameText());
  // A medium saved playing starts with the game.
  ApplyState();
  return RegisterMethods();
}

void MEDIA_AUDIO::Destroy()
{
  m_Stream.reset();
  m_IsPlaying = false;
  MEDIA_BASE::Destroy();
}

float MEDIA_AUDIO::GetVolume() const
{
  const float volume = m_VolumeProperty ? m_VolumeProperty->GetValue().AsFloat() : 1.0f;
  // Not a number counts as silence.
  if (!(volume > 0.0f))
    return 0.0f;
  return volume < 1.0f ? volume : 1.0f;
}

void MEDIA_AUDIO::SetType()
{
  const char* type = PropertyCText(m_AudioTypeProperty);
  if (std::strcmp(type, "Play Once") == 0)
    m_Looping = false;
  else if (std::strcmp(type, "Looping") == 0)
    m_Looping = true;
  else
  {
    APP_FRAME::ReportError("ERROR  MEDIA_AUDIO::SetType unknown audio type %s\n", type);
    return;
  }
  if (m_RandomDelayProperty)
    m_RandomDelayProperty->SetFlags(m_RandomDelayProperty->GetFlags() | PROPERTY::HIDDEN);
}

bool MEDIA_AUDIO::Play()
{
  // A fresh stream each time: its load result then speaks of this load only.
  m_Stream.reset();
  m_IsPlaying = false;
  AUDIO_MANAGER* device = GetAudioManager();
  // A machine without sound plays the game silent: no error box per sound.
  if (!device || !device->HasDevice())
  {
    LogMessage("MEDIA_AUDIO: no sound device to play %s\n", GetRegisteredName() ? GetRegisteredName() : "");
    SetStateInternally("Stopped");
    return false;
  }
  m_Stream = std::make_unique<SOUND_STREAM>(device, true);
  m_Stream->SetRingSeconds(AUDIO_RING_SECONDS);
  const std::string file = GetResolvedFilename();
  // Without a file there is nothing to wait for.
  if (file.empty())
  {
    Stop();
    return false;
  }
  std::unique_ptr<FILEREADER> source = OpenSourceFor(file.c_str());
  if (!source || FAILED(m_Stream->LoadInBackground(file.c_str(), source.get())))
  {
    APP_FRAME::ReportError("Failed to load audio file %s\n", file.c_str());
    Stop();
    return false;
  }
  return true;
}

bool MEDIA_AUDIO::Stop()
{
  m_Stream.reset();
  SetStateInternally("Stopped");
  m_IsPlaying = false;
  return true;
}

bool MEDIA_AUDIO::LoadFile(const char* name)
{
  if (!name || !name[0])
    return true;
  // The next Play loads the new file; a sound playing now stops, and says so.
  if (m_Stream || m_IsPlaying)
    Stop();
  return true;
}

bool MEDIA_AUDIO::Update(float seconds)
{
  if (!GAME_OBJECT::Update(seconds) || !m_Stream)
    return false;
  if (m_IsPlaying)
  {
    if (!m_Stream->IsPlaying())
      Stop();
    return true;
  }
  if (m_Stream->IsLoaded())
  {
    // Looping media play with no end; a play length of 0 makes the stream
    // wrap back to the start.
    if (m_Looping)
      m_Stream->SetPlayLength(0);
    m_Stream->SetVolumeLinear(GetVolume());
    m_Stream->Play(0, 0);
    SetStateInternally("Playing");
    m_IsPlaying = true;
    LogMessage("MEDIA_AUDIO: playing %s (%s)\n", GetRegisteredName() ? GetRegisteredName() : "",
               GetResolvedFilename().c_str());
    return false;
  }
  if (FAILED(m_Stream->GetLoadResult()))
  {
    APP_FRAME::ReportError("Failed to load audio file %s\n", GetResolvedFilename().c_str());
    Stop();
  }
  return false;
}

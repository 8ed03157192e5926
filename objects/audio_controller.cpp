// The sound controller of every entity: positional sounds with a reverb
// companion, started together at the update after their request.
#include "objects/audio_controller.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <strings.h>

#include "audio/audio_services.h"
#include "audio/media_audio.h"
#include "audio/sound_stream_3d.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/method_table.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/location.h"

namespace
{
constexpr const char* MEDIA_ARGUMENT = "Audio Media Name";
constexpr const char* CHOOSE_PROMPT = "Please choose...";
constexpr DWORD FULL_CONE = 360;

// Sounds and their settings come from games: a value that is not a number
// must not reach the mixer.
float FiniteOr(float value, float fallback)
{
  return std::isfinite(value) ? value : fallback;
}

DSVECTOR FiniteVector(const VECTOR3& v)
{
  return {FiniteOr(v.x, 0.0f), FiniteOr(v.y, 0.0f), FiniteOr(v.z, 0.0f)};
}

float ClampVolume(float volume)
{
  if (std::isnan(volume))
    return 1.0f;
  return std::clamp(volume, 0.0f, 1.0f);
}
} // namespace

// ---- AUDIO_STREAM_3D ----

HRESULT AUDIO_STREAM_3D::ApplyAllParameters(const DS3DBUFFER& block)
{
  std::unique_lock<std::recursive_mutex> guard(m_Lock, std::try_to_lock);
  if (!guard.owns_lock())
    return E_FAIL; // the worker is loading: next frame
  m_Params = block;
  m_Params.dwSize = sizeof(DS3DBUFFER);
  if (!m_Buffer3D && m_Loaded && m_Buffer && m_Format && m_Format->nChannels == 1)
  {
    void* face = nullptr;
    if (SUCCEEDED(m_Buffer->QueryInterface(IID_IDirectSound3DBuffer, &face)) && face)
      m_Buffer3D = static_cast<IDirectSound3DBuffer*>(face);
  }
  if (!m_Buffer3D)
  {
    m_StoredParams = STORED_POSITION | STORED_VELOCITY | STORED_DISTANCES | STORED_CONE_ANGLES |
                     STORED_CONE_ORIENTATION | STORED_CONE_OUTSIDE_VOLUME;
    return E_FAIL;
  }
  return Apply3DParameters(DS3D_IMMEDIATE);
}

bool AUDIO_STREAM_3D::IsLoading()
{
  if (IsLoaded())
    return false;
  std::lock_guard<std::mutex> guard(m_EventLock);
  return m_LoadRequest;
}

// ---- AUDIO_SOUND_INSTANCE ----

AUDIO_SOUND_INSTANCE::AUDIO_SOUND_INSTANCE() = default;

AUDIO_SOUND_INSTANCE::~AUDIO_SOUND_INSTANCE()
{
  // The companion first: both may still be playing.
  m_ReverbStream.reset();
  m_Stream.reset();
}

bool AUDIO_SOUND_INSTANCE::Open(const char* file, FILEREADER* source, const char* speechName, bool keep,
                                const float* position, bool background, float volume)
{
  m_SpeechName = speechName ? speechName : "";
  m_Keep = keep ? 1 : 0;
  m_Pending = 1;
  m_Position = position;
  m_Volume = volume;
  m_FileName = file ? file : "";
  const bool inBackground = background && !keep;

  // Both streams load the same way; the companion adds effects control.
  auto load = [&](AUDIO_STREAM_3D& stream) -> bool {
    stream.SetRingSeconds(AUDIO_RING_SECONDS);
    stream.SetMaxChannels(1);
    HRESULT result = inBackground ? stream.LoadInBackground(file, source) : stream.Load(file, source, keep);
    return SUCCEEDED(result);
  };

  m_Stream = std::make_unique<AUDIO_STREAM_3D>(GetAudioManager());
  if (!load(*m_Stream))
  {
    m_Stream.reset();
    return false;
  }
  m_Stream->SetVolumeLinear(m_Volume);
  if (!inBackground)
    m_Length = m_Stream->GetLength();

  m_ReverbStream = std::make_unique<AUDIO_STREAM_3D>(GetAudioManager());
  m_ReverbStream->SetFlags(m_ReverbStream->GetFlags() | DSBCAPS_CTRLFX);
  bool companion = load(*m_ReverbStream);
  if (companion && !inBackground)
  {
    // A sound loaded in the background gets its reverb when it starts.
    companion = SUCCEEDED(m_ReverbStream->SetVolumeLinear(m_Volume)) && SUCCEEDED(m_ReverbStream->EnableReverb());
  }
  if (!companion)
    m_ReverbStream.reset();
  return true;
}

bool AUDIO_SOUND_INSTANCE::Start()
{
  m_Pending = 0;
  if (!m_Stream)
    return false;
  m_Sounding = 1;
  m_Length = m_Stream->GetLength();
  if (m_ReverbStream && !m_ReverbStream->HasReverb())
  {
    // Where the effect cannot be had the sound plays dry alone.
    if (FAILED(m_ReverbStream->EnableReverb()) || FAILED(m_ReverbStream->SetVolumeLinear(m_Volume)))
      m_ReverbStream.reset();
    else
      m_Preset = -1;
  }
  // A background load could not set the volume before the buffer existed.
  m_Stream->SetVolumeLinear(m_Volume);
  HRESULT result;
  if (m_Stream->IsPlaying())
  {
    result = m_Stream->SetPosition(0);
    if (m_ReverbStream)
    {
      if (m_ReverbStream->IsPlaying())
        m_ReverbStream->SetPosition(0);
      else
        m_ReverbStream->Play(0, 1);
    }
  }
  else
  {
    result = m_Stream->Play(0, 1);
    if (m_ReverbStream)
      m_ReverbStream->Play(0, 1);
  }
  return SUCCEEDED(result);
}

void AUDIO_SOUND_INSTANCE::Stop()
{
  if (m_Stream)
    m_Stream->Stop();
  if (m_ReverbStream)
    m_ReverbStream->Stop();
}

bool AUDIO_SOUND_INSTANCE::IsPlaying() const
{
  return m_Stream && m_Stream->IsPlaying();
}

bool AUDIO_SOUND_INSTANCE::IsLoading() const
{
  // The companion too: its reverb can only be set once it is loaded.
  return (m_Stream && m_Stream->IsLoading()) || (m_ReverbStream && m_ReverbStream->IsLoading());
}

void AUDIO_SOUND_INSTANCE::ApplyParameters(const DS3DBUFFER& block, uint32_t preset)
{
  DS3DBUFFER own = block;
  if (m_Position)
    own.vPosition = {FiniteOr(m_Position[0], 0.0f), FiniteOr(m_Position[1], 0.0f), FiniteOr(m_Position[2], 0.0f)};
  if (m_Stream)
    m_Stream->ApplyAllParameters(own);
  if (m_ReverbStream)
  {
    m_ReverbStream->ApplyAllParameters(own);
    // The preset is set again only when the location's changed.
    if (m_Preset != int64_t(preset) && SUCCEEDED(m_ReverbStream->SetReverbPreset(preset)))
      m_Preset = preset;
  }
}

// ---- AUDIO_CONTROLLER ----

AUDIO_CONTROLLER::AUDIO_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_AUDIO) {}

AUDIO_CONTROLLER::~AUDIO_CONTROLLER() = default;

bool AUDIO_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  METHOD_TABLE& table = m_Owner->GetMethodTable();
  const PROPERTY argument(MEDIA_ARGUMENT, TYPED_VALUE(CHOOSE_PROMPT));
  RegisterMethod(table, "Emit Sound", "%s emits sound %s", this, &AUDIO_CONTROLLER::OnEmitSound, {&argument});
  RegisterMethod(table, "Play Sound", "%s plays sound %s", this, &AUDIO_CONTROLLER::OnEmitSound, {&argument},
                 OBJECT_METHOD::HIDDEN_MARK);
  return true;
}

AUDIO_SOUND_INSTANCE* AUDIO_CONTROLLER::GetInstance(int index) const
{
  return index >= 0 && index < int(m_Instances.size()) ? m_Instances[size_t(index)].get() : nullptr;
}

void AUDIO_CONTROLLER::MarkSpoken(const std::string& speechName) const
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  GAME_OBJECT* object = game && !speechName.empty() ? game->FindObject(speechName.c_str()) : nullptr;
  if (!object || object->GetMediaType() != MEDIA_TYPE_SPEECH)
    return;
  if (PROPERTY* spoken = object->GetProperties().Find("Spoken"))
    spoken->SetValue(TYPED_VALUE(true));
}

void AUDIO_CONTROLLER::BuildParameters(DS3DBUFFER& block, uint32_t& preset) const
{
  block = {};
  block.dwSize = sizeof(DS3DBUFFER);
  VECTOR3 position;
  m_Owner->GetPlacement().GetPosition(position);
  block.vPosition = FiniteVector(position);
  block.vVelocity = m_Owner->IsMovable() ? FiniteVector(m_Owner->GetVelocity()) : DSVECTOR{0.0f, 0.0f, 0.0f};
  block.dwInsideConeAngle = FULL_CONE;
  block.dwOutsideConeAngle = FULL_CONE;
  block.vConeOrientation = FiniteVector(m_Owner->GetTransform().GetRow(2));
  block.lConeOutsideVolume = 0;
  block.flMinDistance = AUDIO_MINIMUM_DISTANCE;
  block.flMaxDistance = AUDIO_MAXIMUM_DISTANCE;
  block.dwMode = DS3DMODE_NORMAL;
  preset = AUDIO_DEFAULT_REVERB_PRESET;
  if (LOCATION* location = m_Owner->GetLocation())
    preset = uint32_t(location->GetAcousticEnvironment());
}

bool AUDIO_CONTROLLER::Update(float seconds)
{
  (void)seconds;
  if (!m_Enabled || !m_Owner)
    return true;

  // Speeches that never got a sound are over too.
  for (const std::string& name : m_FailedSpeeches)
    MarkSpoken(name);
  m_FailedSpeeches.clear();

  int playing = 0;
  for (size_t i = 0; i < m_Instances.size();)
  {
    AUDIO_SOUND_INSTANCE& instance = *m_Instances[i];
    // A pending sound waits for the start below (its stream may still be
    // loading on its worker: not asked anything yet).
    if (instance.IsPending())
    {
      ++i;
      continue;
    }
    if (instance.IsPlaying())
    {
      ++playing;
    }
    else
    {
      // Told once per play: a kept speech that waits to be replayed is not
      // spoken again every frame.
      if (instance.m_Sounding && !instance.m_SpeechName.empty())
        MarkSpoken(instance.m_SpeechName);
      instance.m_Sounding = 0;
      if (!instance.IsKept())
      {
        m_Instances.erase(m_Instances.begin() + std::ptrdiff_t(i));
        continue;
      }
    }
    ++i;
  }
  if (playing == 0 && m_PendingCount == 0)
    return true;

  DS3DBUFFER block;
  BuildParameters(block, m_ReverbPreset);
  for (const auto& instance : m_Instances)
    instance->ApplyParameters(block, m_ReverbPreset);

  // Every request of the last frame starts now, together. A sound still
  // loading in the background waits for a later update.
  for (size_t i = 0; i < m_Instances.size() && m_PendingCount > 0;)
  {
    AUDIO_SOUND_INSTANCE& instance = *m_Instances[i];
    if (!instance.IsPending() || instance.IsLoading())
    {
      ++i;
      continue;
    }
    --m_PendingCount;
    if (!instance.Start())
    {
      if (!instance.m_SpeechName.empty())
        MarkSpoken(instance.m_SpeechName);
      m_Instances.erase(m_Instances.begin() + std::ptrdiff_t(i));
      continue;
    }
    ++i;
  }
  return true;
}

void AUDIO_CONTROLLER::Reset()
{
  for (const auto& instance : m_Instances)
    instance->Stop();
}

int AUDIO_CONTROLLER::PlaySound(const char* file, const char* speechName, bool keep, const float* position,
                                bool background, float volume, GAME_OBJECT* media)
{
  if (!file || !*file)
    return 0;
  volume = ClampVolume(volume);
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* source = dataset ? dataset->GetKindSource(PALETTE_SFX) : nullptr;

  if (keep)
  {
    for (const auto& instance : m_Instances)
    {
      if (!instance->IsKept() || strcasecmp(instance->GetFileName().c_str(), file) != 0)
        continue;
      if (!instance->IsPending())
      {
        instance->m_Pending = 1;
        ++m_PendingCount;
      }
      return instance->GetLength();
    }
  }

  // A packaged game's lines live in its own folders or only in the copies
  // extracted into the temporary folder: where the medium itself looks.
  auto* medium = dynamic_cast<MEDIA_BASE*>(media);
  std::unique_ptr<FILEREADER> mediaSource = medium ? medium->OpenSourceFor(file) : nullptr;
  if (mediaSource && mediaSource->FileExists(file))
    source = mediaSource.get();
  else if (!source || !source->FileExists(file))
  {
    const auto& second = DATASET::GetHooks().m_InterfaceSource;
    source = second ? second() : nullptr;
    if (!source || !source->FileExists(file))
    {
      if (speechName && *speechName)
        m_FailedSpeeches.emplace_back(speechName);
      return 0;
    }
  }

  auto instance = std::make_unique<AUDIO_SOUND_INSTANCE>();
  if (!instance->Open(file, source, speechName, keep, position, background, volume))
  {
    if (speechName && *speechName)
      m_FailedSpeeches.emplace_back(speechName);
    return 0;
  }
  const int length = instance->GetLength();
  m_Instances.push_back(std::move(instance));
  ++m_PendingCount;
  return background ? 1 : length;
}

int AUDIO_CONTROLLER::PlayMediaSound(GAME_OBJECT* media)
{
  std::string file;
  float volume = 1.0f;
  if (!GetMediaSound(media, file, volume))
    return 0;
  return PlaySound(file.c_str(), nullptr, false, nullptr, false, 1.0f, media);
}

bool AUDIO_CONTROLLER::StopAllSounds()
{
  bool stopped = false;
  for (const auto& instance : m_Instances)
  {
    if (instance->GetSpeechName().empty())
      continue;
    instance->Stop();
    if (instance->IsPending())
    {
      // Never to start now: over at the next update like a stopped one.
      instance->m_Pending = 0;
      instance->m_Sounding = 1;
      --m_PendingCount;
    }
    stopped = true;
  }
  return stopped;
}

int AUDIO_CONTROLLER::OnEmitSound(PROPERTY* argument)
{
  if (!argument || !m_Owner)
    return 0;
  const std::string name = argument->GetValue().AsText();
  if (name.empty())
    return 0;
  GAME* game = m_Owner->GetGame();
  GAME_OBJECT* media = game ? game->FindObject(name.c_str()) : nullptr;
  if (!media)
    return 0;
  const int type = media->GetMediaType();
  if (type != MEDIA_TYPE_AUDIO && type != MEDIA_TYPE_SPEECH)
    return 0;
  std::string file;
  float volume = 1.0f;
  if (!GetMediaSound(media, file, volume))
    return 0;
  return PlaySound(file.c_str(), type == MEDIA_TYPE_SPEECH ? media->GetRegisteredName() : nullptr, false, nullptr, true,
                   volume, media);
}

bool GetMediaSound(GAME_OBJECT* media, std::string& file, float& volume)
{
  if (!media)
    return false;
  const int type = media->GetMediaType();
  if (type != MEDIA_TYPE_AUDIO && type != MEDIA_TYPE_SPEECH)
    return false;
  auto* audio = dynamic_cast<MEDIA_AUDIO*>(media);
  if (!audio)
    return false;
  file = audio->GetResolvedFilename();
  // A speech is a sound medium too, with its own "Audio Volume".
  volume = audio->GetVolume();
  return !file.empty();
}

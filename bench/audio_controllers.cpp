// 64 positional sounds from the sound controllers of 64 entities, mixed
// through the sound device's pull mode, against the same 64 voices (a dry 3D
// stream and its reverb companion each, at the same places) played directly
// on the sound layer, in the same run. Each round is half a second of sound
// in frames of 20 ms: the controllers update every frame (placing every
// stream, starting the requested sounds) and the frame's sound is mixed.
// Goal: within 1.2 times the direct voices.
// The entities stand in the entity tests' room, written with the tests'
// writer, tests/support/world_file_writer.h, through
// tests/game/entity_test_support.h.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/sound_stream_3d.h"
#include "bench/bench_compare.h"
#include "core/folder_source.h"
#include "game/dataset.h"
#include "objects/audio_controller.h"
#include "tests/game/entity_test_support.h"
#include "tests/support/riff_writer.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr int VOICES = 64;
constexpr int RATE = 22050;
constexpr float FRAME_SECONDS = 0.02f;
constexpr int FRAMES_PER_ROUND = 25;
constexpr double GOAL = 1.2;
constexpr const char* SOUND_NAME = "hum.wav";

// Three seconds of a mono tone: the longest sound held whole.
std::vector<uint8_t> HumWav()
{
  return BuildPcmWav(RATE, 1, 16, SamplesToBytes16(MakeTone16(RATE * 3 - 100, RATE, 1, 220.0, 4000.0)));
}

VECTOR3 VoicePlace(int voice)
{
  const double angle = voice * 0.7;
  const double radius = 3.0 + (voice % 8);
  return VECTOR3(float(radius * std::cos(angle)), 1.0f, float(radius * std::sin(angle)));
}

// A dry stream and its reverb companion, as the controller makes them, but
// placed once and played by hand.
struct DIRECT_VOICE
{
  std::unique_ptr<SOUND_STREAM_3D> m_Dry;
  std::unique_ptr<SOUND_STREAM_3D> m_Wet;
};

bool LoadDirect(SOUND_STREAM_3D& stream, FILEREADER* source, const VECTOR3& place)
{
  stream.SetRingSeconds(AUDIO_RING_SECONDS);
  stream.SetMaxChannels(1);
  if (FAILED(stream.Load(SOUND_NAME, source, true)))
    return false;
  stream.SetPosition3D(place.x, place.y, place.z, DS3D_IMMEDIATE);
  stream.SetDistances(AUDIO_MINIMUM_DISTANCE, AUDIO_MAXIMUM_DISTANCE, DS3D_IMMEDIATE);
  return true;
}

void BM_AudioControllers(benchmark::State& state)
{
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char pattern[] = "/tmp/varnel_bench_audio_XXXXXX";
  if (!mkdtemp(pattern))
  {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = pattern;
  {
    const std::vector<uint8_t> wav = HumWav();
    std::FILE* file = std::fopen((folder / SOUND_NAME).string().c_str(), "wb");
    if (file)
    {
      std::fwrite(wav.data(), 1, wav.size(), file);
      std::fclose(file);
    }
  }
  FILEREADER_FOLDER source(folder.string().c_str());
  // No dataset: the sound comes from the second source.
  SetApplicationDataset(nullptr);
  DATASET::GetHooks().m_InterfaceSource = [&source]() -> FILEREADER* { return &source; };

  DirectSoundSetPullMode(true);
  auto manager = std::make_unique<AUDIO_MANAGER>(nullptr);
  SetAudioManager(manager.get());
  manager->SetListenerPosition(0, 1, 0, DS3D_IMMEDIATE);
  manager->SetListenerOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);

  {
    TEST_ENTITY_WORLD world;
    std::vector<AUDIO_CONTROLLER*> controllers;
    std::vector<DIRECT_VOICE> direct(VOICES);
    bool ready = world.IsReady() && manager->HasDevice();
    for (int v = 0; ready && v < VOICES; ++v)
    {
      const VECTOR3 place = VoicePlace(v);
      const std::string name = "Speaker " + std::to_string(v);
      TEST_MOVABLE* owner = world.AddMovable(name.c_str(), place);
      auto* audio = owner ? dynamic_cast<AUDIO_CONTROLLER*>(owner->FindController(CONTROLLER_AUDIO)) : nullptr;
      if (owner && !audio)
      {
        auto made = std::make_unique<AUDIO_CONTROLLER>(owner);
        audio = made.get();
        if (!owner->AttachController(std::move(made)) || !audio->Initialise())
          audio = nullptr;
      }
      ready = audio && audio->PlaySound(SOUND_NAME, nullptr, true, nullptr, false, 0.3f) > 0;
      controllers.push_back(audio);

      DIRECT_VOICE& voice = direct[size_t(v)];
      voice.m_Dry = std::make_unique<SOUND_STREAM_3D>(manager.get());
      voice.m_Wet = std::make_unique<SOUND_STREAM_3D>(manager.get());
      voice.m_Wet->SetFlags(voice.m_Wet->GetFlags() | DSBCAPS_CTRLFX);
      ready = ready && LoadDirect(*voice.m_Dry, &source, place) && LoadDirect(*voice.m_Wet, &source, place) &&
              SUCCEEDED(voice.m_Wet->EnableReverb()) &&
              SUCCEEDED(voice.m_Wet->SetReverbPreset(AUDIO_DEFAULT_REVERB_PRESET));
      for (SOUND_STREAM_3D* stream : {voice.m_Dry.get(), voice.m_Wet.get()})
        stream->SetVolumeLinear(0.3f);
    }
    if (!ready)
    {
      state.SkipWithError("the voices could not be made");
    }
    else
    {
      // 20 ms of the 44.1 kHz mix.
      const size_t frames = size_t(44100 * FRAME_SECONDS);
      std::vector<int16_t> out(frames * 4);
      double oursTime = 0.0;
      double baselineTime = 0.0;
      int oursPlaying = 0;
      int directPlaying = 0;
      for (auto _ : state)
      {
        // Ours: the kept sounds are asked for again and start at the first
        // update; every frame every controller places its streams.
        for (AUDIO_CONTROLLER* audio : controllers)
          audio->PlaySound(SOUND_NAME, nullptr, true, nullptr, false, 0.3f);
        const auto a = BENCH_CLOCK::now();
        for (int frame = 0; frame < FRAMES_PER_ROUND; ++frame)
        {
          for (AUDIO_CONTROLLER* audio : controllers)
            audio->Update(FRAME_SECONDS);
          DirectSoundPullFrames(out.data(), frames);
        }
        const auto b = BENCH_CLOCK::now();
        oursPlaying = 0;
        for (AUDIO_CONTROLLER* audio : controllers)
          for (int i = 0; i < audio->GetInstanceCount(); ++i)
          {
            const AUDIO_SOUND_INSTANCE* instance = audio->GetInstance(i);
            oursPlaying += (instance->GetStream()->IsPlaying() ? 1 : 0) +
                           (instance->GetReverbStream() && instance->GetReverbStream()->IsPlaying() ? 1 : 0);
          }
        for (AUDIO_CONTROLLER* audio : controllers)
          audio->Reset();

        // The same voices played directly.
        for (DIRECT_VOICE& voice : direct)
        {
          voice.m_Dry->Play(0, 1);
          voice.m_Wet->Play(0, 1);
        }
        const auto c = BENCH_CLOCK::now();
        for (int frame = 0; frame < FRAMES_PER_ROUND; ++frame)
          DirectSoundPullFrames(out.data(), frames);
        const auto d = BENCH_CLOCK::now();
        directPlaying = 0;
        for (DIRECT_VOICE& voice : direct)
          directPlaying += voice.m_Dry->IsPlaying() + voice.m_Wet->IsPlaying();
        for (DIRECT_VOICE& voice : direct)
        {
          voice.m_Dry->Stop();
          voice.m_Wet->Stop();
          voice.m_Dry->SetPosition(0);
          voice.m_Wet->SetPosition(0);
        }
        oursTime += BenchSeconds(b - a);
        baselineTime += BenchSeconds(d - c);
        benchmark::DoNotOptimize(out.data());
      }
      const double n = double(state.iterations());
      state.counters["ours_ms"] = 1000.0 * oursTime / n;
      state.counters["baseline_ms"] = 1000.0 * baselineTime / n;
      state.counters["ratio"] = baselineTime > 0 ? oursTime / baselineTime : 0;
      state.counters["goal"] = GOAL;
      // Streams heard at the end of a round, both ways (128 each).
      state.counters["ours_streams"] = oursPlaying;
      state.counters["direct_streams"] = directPlaying;
    }
    for (AUDIO_CONTROLLER* audio : controllers)
      if (audio)
        audio->GetOwner()->ReleaseControllers();
    direct.clear();
    world.Game().RemoveAllFromWorld();
  }
  SetAudioManager(nullptr);
  manager.reset();
  DirectSoundSetPullMode(false);
  DATASET::GetHooks().m_InterfaceSource = nullptr;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_AudioControllers)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

// One frame's update of a game's 500 media: 400 at rest (sounds and
// speeches, as most of a game's media are at any time) and 100 looping
// sounds playing on the sound device (in pull mode, so that the mixer's own
// work is not counted). Each iteration is one frame: every medium's Update,
// then the end-of-frame reset of their events.
// Goal: under 100 microseconds a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/media_audio.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "platform/sound/dsound.h"
#include "tests/support/riff_writer.h"

namespace
{
constexpr int MEDIA_COUNT = 500;
constexpr int PLAYING_COUNT = 100;
constexpr int RATE = 22050;

// Half a second of a mono tone.
std::vector<uint8_t> ToneWav()
{
  return BuildPcmWav(RATE, 1, 16, SamplesToBytes16(MakeTone16(RATE / 2, RATE, 1, 220.0, 3000.0)));
}

std::string MediumBlock(int index)
{
  PROPERTY_MANAGER properties;
  const bool playing = index < PLAYING_COUNT;
  const bool speech = !playing && index % 2 == 1;
  properties.Create("Name", TYPED_VALUE("Medium " + std::to_string(index)));
  properties.Create("Type", TYPED_VALUE(speech ? "Speech" : "Audio"));
  properties.Create("Filename", TYPED_VALUE("tone.wav"));
  if (speech)
    properties.Create("Speech Text", TYPED_VALUE("Line " + std::to_string(index)));
  if (playing)
  {
    properties.Create("Audio Type", TYPED_VALUE("Looping"));
    properties.Create("State", TYPED_VALUE("Playing"));
  }
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject("MEDIA");
  properties.Write(writer);
  writer.EndObject();
  return writer.GetText();
}

struct RELEASE_GAME
{
  void operator()(GAME* game) const
  {
    if (game)
      game->Release();
  }
};

class MEDIA_BENCH
{
public:
  MEDIA_BENCH()
  {
    m_Folder = std::filesystem::temp_directory_path() / ("varnel_media_bench_" + std::to_string(::getpid()));
    for (const char* kind : {"Audio", "Tiles", "Props", "Images", "Characters", "Effects", "Video", "Widgets"})
      std::filesystem::create_directories(m_Folder / kind);
    const std::vector<uint8_t> wav = ToneWav();
    std::ofstream(m_Folder / "Audio" / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    m_Dataset.SetDiskMode(1);
    m_Dataset.Load(m_Folder.string().c_str());
    SetApplicationDataset(&m_Dataset);
    DirectSoundSetPullMode(true);
    m_Sound = std::make_unique<AUDIO_MANAGER>(nullptr);
    SetAudioManager(m_Sound.get());

    std::string text = "<OBJECT: GAME ><OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Name</ATTR><ATTR: "
                       "VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >Media Bench</ATTR></OBJECT></OBJECT><OBJECT: "
                       "PLAYER ></OBJECT>";
    for (int i = 0; i < MEDIA_COUNT; ++i)
      text += MediumBlock(i);
    text += "</OBJECT>";
    m_Game.reset(GAME::CreateFromText(nullptr, text.c_str()));
    // The playing ones finish their background loads and start.
    for (int frame = 0; frame < 200 && m_Game && PlayingCount() < PLAYING_COUNT; ++frame)
    {
      m_Game->UpdateMedia(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~MEDIA_BENCH()
  {
    m_Game.reset();
    SetAudioManager(nullptr);
    m_Sound.reset();
    DirectSoundSetPullMode(false);
    SetApplicationDataset(nullptr);
    std::error_code error;
    std::filesystem::remove_all(m_Folder, error);
  }

  int PlayingCount() const
  {
    int playing = 0;
    if (POINTER_ARRAY<GAME_OBJECT>* media = m_Game ? m_Game->GetKindList(KIND_MEDIA) : nullptr)
      for (GAME_OBJECT* object : *media)
        if (auto* audio = dynamic_cast<MEDIA_AUDIO*>(object); audio && audio->IsPlaying())
          ++playing;
    return playing;
  }
  int MediaCount() const
  {
    POINTER_ARRAY<GAME_OBJECT>* media = m_Game ? m_Game->GetKindList(KIND_MEDIA) : nullptr;
    return media ? media->GetCount() : 0;
  }
  GAME* Game() const { return m_Game.get(); }

private:
  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  std::unique_ptr<AUDIO_MANAGER> m_Sound;
  std::unique_ptr<GAME, RELEASE_GAME> m_Game;
};

void BM_MediaUpdateFrame(benchmark::State& state)
{
  MEDIA_BENCH bench;
  if (bench.MediaCount() != MEDIA_COUNT)
  {
    state.SkipWithError("the media did not load");
    return;
  }
  // Without a sound device the sounds cannot play; the rest is still timed.
  state.counters["playing"] = bench.PlayingCount();
  GAME* game = bench.Game();
  for (auto _ : state)
  {
    game->UpdateMedia(0.02f);
    game->ResetEvents();
  }
  state.counters["media"] = MEDIA_COUNT;
}
BENCHMARK(BM_MediaUpdateFrame)->Unit(benchmark::kMicrosecond);
} // namespace

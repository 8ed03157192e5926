// Audio media on the real (dummy-driver) sound device, heard through the
// mix's capture hook: rules and "State" play them, a sound that ends
// returns "State" to "Stopped", looping sounds loop, the volume is clamped,
// and a new file or an unreadable one stops the medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/media_audio.h"
#include "core/diagnostics.h"
#include "tests/audio/audio_test_support.h"
#include "tests/audio/media_fixture.h"
#include "tests/support/riff_writer.h"
#include "tests/support/wait_until.h"

namespace
{

constexpr double TONE_AMPLITUDE = 12000.0;

// A mono 16-bit tone of that many milliseconds.
std::vector<uint8_t> ToneWav(int milliseconds, double hz = 440.0)
{
  const int frames = TONE_RATE * milliseconds / 1000;
  return BuildPcmWav(TONE_RATE, 1, 16, SamplesToBytes16(MakeTone16(frames, TONE_RATE, 1, hz, TONE_AMPLITUDE)));
}

const char* StateOf(const MEDIA_BASE* medium)
{
  const PROPERTY* state = medium ? medium->GetProperties().Find("State") : nullptr;
  const char* text = state ? state->GetValue().GetText() : nullptr;
  return text ? text : "";
}

class MEDIA_AUDIO_TEST : public MEDIA_FIXTURE
{
protected:
  void SetUp() override
  {
    MEDIA_FIXTURE::SetUp();
    WriteDataFile("Audio/Tone.wav", ToneWav(400));
    WriteDataFile("Audio/Long.wav", ToneWav(300, 660.0));
    ASSERT_TRUE(StartSound());
    SetLogMessageHook([this](const char* text) { m_Log += text ? text : ""; });
  }
  void TearDown() override
  {
    SetLogMessageHook({});
    MEDIA_FIXTURE::TearDown();
  }

  // The game's media updated every 20 ms of mixed sound; a little real time
  // passes too, for the stream's background load and its worker.
  void Run(int milliseconds)
  {
    PullSound(milliseconds, [this] {
      m_Game->UpdateMedia(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
  // Runs until the sound is heard louder than `loudness` and answers the
  // loudest sample: the sound loads in the background, so on a busy machine
  // it is heard some blocks after "State" reads "Playing".
  int RunUntilHeard(int loudness)
  {
    int loudest = 0;
    WaitUntil([&] { return loudest > loudness; },
              [&] {
                Run(20);
                loudest = std::max(loudest, TakeLoudestSample());
              });
    return loudest;
  }
  // Runs until the medium's "State" reads `state`: as many blocks as the
  // stream's background load takes, however slow the machine.
  bool RunUntil(const MEDIA_BASE* medium, const char* state)
  {
    return WaitUntil([&] { return std::string(StateOf(medium)) == state; }, [this] { Run(20); });
  }

  MEDIA_AUDIO* LoadAudio(const MEDIA_PROPS& extra = {})
  {
    MEDIA_PROPS props = {{"Name", "Chime"}, {"Type", "Audio"}, {"Filename", "Tone.wav"}};
    if (!LoadMediaGame(MediaBlock(MergeMediaProps(props, extra))))
      return nullptr;
    return Medium<MEDIA_AUDIO>("Chime");
  }

  std::string m_Log;
};

// The rule method plays the sound through the device; once it has ended
// "State" reads "Stopped" again, and setting "State" plays it once more.
TEST_F(MEDIA_AUDIO_TEST, RuleAndStatePlayTheSoundUntilItEnds)
{
  MEDIA_AUDIO* audio = LoadAudio();
  ASSERT_TRUE(audio);
  EXPECT_STREQ(StateOf(audio), "Stopped");
  Run(100);
  EXPECT_LT(TakeLoudestSample(), 50);

  ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  EXPECT_TRUE(audio->IsPlaying());
  EXPECT_NE(m_Log.find("MEDIA_AUDIO: playing Chime (Tone.wav)"), std::string::npos) << m_Log;
  ASSERT_TRUE(RunUntil(audio, "Stopped"));
  EXPECT_GT(TakeLoudestSample(), int(TONE_AMPLITUDE * 0.8));
  EXPECT_FALSE(audio->IsPlaying());
  Run(200);
  EXPECT_LT(TakeLoudestSample(), 50) << "a sound that ended is heard again";

  audio->GetProperties().Find("State")->SetValue(TYPED_VALUE("Playing"));
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  EXPECT_GT(RunUntilHeard(int(TONE_AMPLITUDE * 0.8)), int(TONE_AMPLITUDE * 0.8));
  EXPECT_EQ(audio->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_STREQ(StateOf(audio), "Stopped");
  Run(100);
  TakeLoudestSample();
  Run(100);
  EXPECT_LT(TakeLoudestSample(), 50);
}

// A medium saved playing starts with the game.
TEST_F(MEDIA_AUDIO_TEST, AMediumSavedPlayingStartsWithTheGame)
{
  MEDIA_AUDIO* audio = LoadAudio({{"State", "Playing"}});
  ASSERT_TRUE(audio);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  EXPECT_GT(RunUntilHeard(int(TONE_AMPLITUDE * 0.8)), int(TONE_AMPLITUDE * 0.8));
}

// A looping sound is still heard long after its end and "State" keeps
// "Playing"; the random delay is kept as data and not applied.
TEST_F(MEDIA_AUDIO_TEST, LoopingMediaPlayUntilStopped)
{
  MEDIA_AUDIO* audio = LoadAudio({{"Audio Type", "Looping"}});
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->IsLooping());
  ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  Run(1200); // three times the sound's length
  TakeLoudestSample();
  Run(200);
  EXPECT_GT(TakeLoudestSample(), int(TONE_AMPLITUDE * 0.8));
  EXPECT_STREQ(StateOf(audio), "Playing");
  audio->GetProperties().Find("State")->SetValue(TYPED_VALUE("Stopped"));
  EXPECT_FALSE(audio->IsPlaying());
  Run(100);
  TakeLoudestSample();
  Run(100);
  EXPECT_LT(TakeLoudestSample(), 50);
}

// "Audio Volume" is clamped to 0..1: above 1 is full, below 0 silent.
TEST_F(MEDIA_AUDIO_TEST, VolumeIsClampedToFullAndSilence)
{
  const struct
  {
    float m_Volume;
    float m_Expected;
    int m_AtLeast;
    int m_AtMost;
  } cases[] = {{1.7f, 1.0f, int(TONE_AMPLITUDE * 0.8), 32767}, {-0.2f, 0.0f, 0, 50}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Volume);
    MEDIA_AUDIO* audio = LoadAudio({{"Audio Volume", TYPED_VALUE(c.m_Volume)}});
    ASSERT_TRUE(audio);
    EXPECT_FLOAT_EQ(audio->GetVolume(), c.m_Expected);
    TakeLoudestSample();
    ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
    ASSERT_TRUE(RunUntil(audio, "Playing"));
    // A sound to be heard is waited for; a silent one is given the time a
    // loaded sound takes to be heard.
    int loudest = 0;
    if (c.m_AtLeast > 0)
      loudest = RunUntilHeard(c.m_AtLeast - 1);
    else
    {
      Run(200);
      loudest = TakeLoudestSample();
    }
    EXPECT_GE(loudest, c.m_AtLeast);
    EXPECT_LE(loudest, c.m_AtMost);
    audio->Stop();
  }
}

// Only "Play Once" and "Looping", exactly, are types; another is reported
// and leaves the medium as it was.
TEST_F(MEDIA_AUDIO_TEST, AnUnknownAudioTypeIsReportedAndChangesNothing)
{
  MEDIA_AUDIO* audio = LoadAudio({{"Audio Type", "Looping"}});
  ASSERT_TRUE(audio);
  EXPECT_TRUE(m_Boxes.m_Texts.empty());
  audio->GetProperties().Find("Audio Type")->SetValue(TYPED_VALUE("looping"));
  EXPECT_TRUE(m_Boxes.Said("ERROR  MEDIA_AUDIO::SetType unknown audio type looping"));
  EXPECT_TRUE(audio->IsLooping());
  audio->GetProperties().Find("Audio Type")->SetValue(TYPED_VALUE("Play Once"));
  EXPECT_FALSE(audio->IsLooping());
  EXPECT_TRUE(audio->GetProperties().Find("Audio Random Delay")->HasFlag(PROPERTY::HIDDEN));
}

// A new file stops the sound at once and says so; the next play plays the
// new file.
TEST_F(MEDIA_AUDIO_TEST, ANewFileStopsThePlayingSound)
{
  MEDIA_AUDIO* audio = LoadAudio({{"Audio Type", "Looping"}});
  ASSERT_TRUE(audio);
  ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  audio->GetProperties().Find("Filename")->SetValue(TYPED_VALUE("Long.wav"));
  EXPECT_STREQ(StateOf(audio), "Stopped");
  EXPECT_FALSE(audio->IsPlaying());
  EXPECT_EQ(audio->GetStream(), nullptr);

  ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  EXPECT_NE(m_Log.find("MEDIA_AUDIO: playing Chime (Long.wav)"), std::string::npos) << m_Log;
}

// A file that cannot be read is reported and the medium stops; so is a
// name that climbs out of the folder.
TEST_F(MEDIA_AUDIO_TEST, AnUnreadableFileIsReportedAndStops)
{
  WriteDataFile("Audio/Broken.wav", std::string("not a sound at all"));
  for (const char* file : {"Missing.wav", "Broken.wav", "../Audio/Tone.wav"})
  {
    SCOPED_TRACE(file);
    m_Boxes.m_Texts.clear();
    MEDIA_AUDIO* audio = LoadAudio({{"Filename", file}});
    ASSERT_TRUE(audio);
    audio->GetMethodTable().Invoke("Play");
    const std::string message = std::string("Failed to load audio file ") + file;
    EXPECT_TRUE(WaitUntil([&] { return m_Boxes.Said(message); }, [this] { Run(20); }));
    EXPECT_EQ(audio->GetStream(), nullptr);
    EXPECT_FALSE(audio->IsPlaying());
    EXPECT_STREQ(StateOf(audio), "Stopped");
  }
}

// A medium whose file the game holds plays the game's copy; the name it
// was brought in under need not exist.
TEST_F(MEDIA_AUDIO_TEST, AFileTheGameHoldsPlaysTheGamesCopy)
{
  WriteDataFile("Audio/ud000001.wav", ToneWav(300));
  ASSERT_TRUE(LoadMediaGame(SoundUserDataBlock("Bell.wav", "ud000001.wav") +
                            MediaBlock({{"Name", "Chime"}, {"Type", "Audio"}, {"Filename", "Bell.wav"}})));
  MEDIA_AUDIO* audio = Medium<MEDIA_AUDIO>("Chime");
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->GetResolvedFilename(), "ud000001.wav");
  ASSERT_EQ(audio->GetMethodTable().Invoke("Play"), 1);
  ASSERT_TRUE(RunUntil(audio, "Playing"));
  EXPECT_GT(RunUntilHeard(int(TONE_AMPLITUDE * 0.8)), int(TONE_AMPLITUDE * 0.8));
  EXPECT_FALSE(m_Boxes.Said("Failed to load audio file"));
}

} // namespace

// A machine without sound plays the game silent: sounds and speeches refuse
// with a line in the trace, never an error box each.
TEST_F(MEDIA_AUDIO_TEST, WithoutASoundDeviceMediaStaySilentWithoutErrorBoxes)
{
  StopSound();
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  const std::string previous = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
  AUDIO_MANAGER silent(nullptr);
  if (saved)
    setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  ASSERT_FALSE(silent.HasDevice());
  SetAudioManager(&silent);
  for (const char* type : {"Audio", "Speech"})
  {
    SCOPED_TRACE(type);
    m_Boxes.m_Texts.clear();
    m_Log.clear();
    ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Name", "Chime"}, {"Type", type}, {"Filename", "Tone.wav"}})));
    MEDIA_BASE* medium = FindMedium("Chime");
    ASSERT_TRUE(medium);
    EXPECT_FALSE(medium->Play());
    m_Game->UpdateMedia(0.02f);
    EXPECT_TRUE(m_Boxes.m_Texts.empty());
    EXPECT_NE(m_Log.find("Chime"), std::string::npos);
    EXPECT_STREQ(StateOf(medium), "Stopped");
  }
  m_Game.reset();
  SetAudioManager(nullptr);
}

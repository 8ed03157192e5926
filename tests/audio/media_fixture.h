#pragma once
// A game with media, made from text: a data folder (Audio, Images, Video)
// loaded as the application's dataset, MEDIA blocks written by OBJECT_WRITER
// from a list of properties, and the game read from them. A test may also
// open the sound device in pull mode and hear what the media play.
//
//   class MY_TEST : public MEDIA_FIXTURE {};
//   TEST_F(MY_TEST, Plays)
//   {
//     WriteDataFile("Audio/Tone.wav", ...);
//     ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Type", "Audio"}, {"Filename", "Tone.wav"}})));
//     MEDIA_AUDIO* audio = Medium<MEDIA_AUDIO>("Audio 1");
//   }
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/media_base.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "platform/sound/dsound.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_folder.h"

// The properties of a MEDIA block, in order, with their typed values.
using MEDIA_PROPS = std::vector<std::pair<std::string, TYPED_VALUE>>;

// The properties with the extras laid over them: an extra replaces the
// property of its name, or comes after the others.
inline MEDIA_PROPS MergeMediaProps(MEDIA_PROPS props, const MEDIA_PROPS& extra)
{
  for (const auto& [name, value] : extra)
  {
    auto same = std::find_if(props.begin(), props.end(), [&](const auto& prop) { return prop.first == name; });
    if (same != props.end())
      same->second = value;
    else
      props.emplace_back(name, value);
  }
  return props;
}

// A MEDIA block as the game writes it: "<OBJECT: MEDIA >" with a
// "PROPERTIES" block of the given properties.
inline std::string MediaBlock(const MEDIA_PROPS& props)
{
  PROPERTY_MANAGER properties;
  for (const auto& [name, value] : props)
    properties.Create(name, value);
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject("MEDIA");
  properties.Write(writer);
  writer.EndObject();
  return writer.GetText();
}

// A USER_DATA block of a sound file the game carries: brought in as
// `original`, found by the player as `local`.
inline std::string SoundUserDataBlock(const char* original, const char* local)
{
  PROPERTY_MANAGER data;
  data.Create("Name", TYPED_VALUE("User Data 1"));
  data.Create("UserDataType", TYPED_VALUE("media/audio/wav"));
  data.Create("OriginalFileName", TYPED_VALUE(original));
  data.Create("LocalFileName", TYPED_VALUE(local));
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject("USER_DATA");
  data.Write(writer);
  writer.EndObject();
  return writer.GetText();
}

// A game text around object blocks: a name and an empty player.
inline std::string MediaGameText(const std::string& blocks)
{
  return "<OBJECT: GAME ><OBJECT: PROPERTIES ><OBJECT: PROPERTY ><ATTR: NAME >Name</ATTR><ATTR: VTYPE >"
         "VTYPE_STRING</ATTR><ATTR: VALUE >Media Game</ATTR></OBJECT></OBJECT><OBJECT: PLAYER ></OBJECT>" +
         blocks + "</OBJECT>";
}

// The device's mix as the capture hook hands it over.
struct MEDIA_CAPTURE
{
  std::mutex m_Lock;
  std::vector<int16_t> m_Samples;
  int m_Channels = 0;
  int m_Rate = 0;

  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int rate)
  {
    MEDIA_CAPTURE* self = static_cast<MEDIA_CAPTURE*>(data);
    std::lock_guard<std::mutex> lock(self->m_Lock);
    self->m_Channels = channels;
    self->m_Rate = rate;
    self->m_Samples.insert(self->m_Samples.end(), samples, samples + frames * size_t(channels));
  }
};

class MEDIA_FIXTURE : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* folder : {"Audio", "Images", "Video", "Props", "Characters", "Tiles", "Effects", "Widgets"})
      std::filesystem::create_directories(m_Data.Path() / folder);
    m_Dataset.SetDiskMode(1);
    ASSERT_TRUE(m_Dataset.Load(m_Data.Path().string().c_str()));
    SetApplicationDataset(&m_Dataset);
  }

  void TearDown() override
  {
    m_Game.reset();
    StopSound();
    SetApplicationDataset(nullptr);
  }

  // A file below the data folder ("Audio/Tone.wav"); its full path.
  std::filesystem::path WriteDataFile(const std::string& relative, const std::string& bytes)
  {
    return m_Data.WriteFile(relative, bytes);
  }
  std::filesystem::path WriteDataFile(const std::string& relative, const std::vector<uint8_t>& bytes)
  {
    return m_Data.WriteFile(relative, std::string(bytes.begin(), bytes.end()));
  }

  // The game read from the blocks (replacing any); null when it does not
  // load. A world may be given for media that need one (speakers).
  GAME* LoadMediaGame(const std::string& blocks, GAME_WORLD* world = nullptr)
  {
    m_Game.reset();
    m_Game.reset(GAME::CreateFromText(world, MediaGameText(blocks).c_str()));
    return m_Game.get();
  }

  // The game's medium of that name; null when there is none.
  MEDIA_BASE* FindMedium(const char* name) const
  {
    return m_Game ? dynamic_cast<MEDIA_BASE*>(m_Game->FindObject(name)) : nullptr;
  }
  template <class T>
  T* Medium(const char* name) const
  {
    return dynamic_cast<T*>(FindMedium(name));
  }
  int MediaCount() const
  {
    POINTER_ARRAY<GAME_OBJECT>* list = m_Game ? m_Game->GetKindList(KIND_MEDIA) : nullptr;
    return list ? list->GetCount() : 0;
  }

  // Opens the sound device in pull mode, made the application's, with the
  // capture hook on; false without a device.
  bool StartSound()
  {
    if (m_Sound)
      return true;
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&MEDIA_CAPTURE::Hook, &m_Capture);
    m_Sound = std::make_unique<AUDIO_MANAGER>(nullptr);
    SetAudioManager(m_Sound.get());
    return m_Sound->HasDevice();
  }
  // Mixes `milliseconds` of the device's output (kept by the capture), in
  // blocks of 20 ms, calling `each` after every block (the game's frames).
  template <class EACH>
  void PullSound(int milliseconds, EACH each)
  {
    int rate = 44100;
    std::vector<int16_t> block;
    for (int done = 0; done < milliseconds; done += 20)
    {
      const size_t frames = size_t(rate) / 50;
      block.resize(frames * 8);
      DirectSoundPullFrames(block.data(), frames);
      {
        std::lock_guard<std::mutex> lock(m_Capture.m_Lock);
        if (m_Capture.m_Rate)
          rate = m_Capture.m_Rate;
      }
      each();
    }
  }
  void PullSound(int milliseconds)
  {
    PullSound(milliseconds, [] {});
  }
  // The largest sample heard since the last call (the capture is emptied).
  int TakeLoudestSample()
  {
    std::lock_guard<std::mutex> lock(m_Capture.m_Lock);
    int loudest = 0;
    for (int16_t sample : m_Capture.m_Samples)
      loudest = std::max(loudest, sample < 0 ? -int(sample) : int(sample));
    m_Capture.m_Samples.clear();
    return loudest;
  }
  // Closes what StartSound opened (the game goes first: its sounds use it).
  void StopSound()
  {
    if (!m_Sound)
      return;
    SetAudioManager(nullptr);
    m_Sound.reset();
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
  }

  BOX_RECORDER m_Boxes;
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  MEDIA_CAPTURE m_Capture;
  std::unique_ptr<AUDIO_MANAGER> m_Sound;
  OWNED<GAME> m_Game;
};

// The sample's media as the player opens them: the package make-sample wrote
// is the dataset, and the game is made from the package's own game text. The
// sounds, timing files and pictures read back through the system's readers
// agree with each other, every medium comes back of its kind with its files
// carried by the game, and the rules tie the player's lines, the guide's
// answers, the map and the film together.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/media_audio.h"
#include "audio/media_base.h"
#include "audio/media_image.h"
#include "audio/media_speech.h"
#include "audio/media_video.h"
#include "audio/sound_buffer.h"
#include "audio/speech_event.h"
#include "audio/speech_event_player.h"
#include "characters/character.h"
#include "characters/speech_timing.h"
#include "core/composite_source.h"
#include "core/file_reader.h"
#include "core/zip_source.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "platform/graphics/image_codec.h"
#include "render/movie_texture.h"
#include "render/texture_cache.h"
#include "render/renderer.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/sample_session.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_media.h"
#include "tools/sample_movers.h"
#include "world/game_world.h"

namespace
{
std::string Stemmed(const SAMPLE_SPEECH_LINE& line, const char* extension)
{
  return std::string(line.m_Stem) + extension;
}

// The sample's package opened as the player opens it, and its game made from
// the package's game text.
class SAMPLE_MEDIA : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const SAMPLE_INTERFACE& sample = GetSampleInterface();
    ASSERT_FALSE(sample.m_Archive.empty()) << sample.m_Problem;
    const std::filesystem::path folder = sample.m_Archive.parent_path();
    m_Package = folder / "SamplePackage.playvarnel";
    ASSERT_TRUE(std::filesystem::exists(m_Package));
    PACKAGE_GAME game;
    ASSERT_TRUE(ReadPackageGame(m_Package, game));
    m_Text = game.m_Text;
    m_Session.emplace(m_Temp.Path());
    ASSERT_TRUE(m_Session->Open(folder / "data"));
    // The package serves every kind, as a packaged game's assets do.
    m_Session->Dataset().SetDiskMode(0);
    ASSERT_TRUE(m_Session->Dataset().Load(m_Package.c_str()));
    ASSERT_GT(m_Session->Dataset().GetSourceCount(), 0);
  }
  void TearDown() override
  {
    CloseTestGame(m_World, m_Game);
    m_Session.reset();
    if (m_Device)
    {
      DestroyGlobalRenderer();
      SetMovieTextureOpener(nullptr);
    }
  }

  // A graphics device for the pictures and the film, made before the game.
  bool MakeDevice()
  {
    DestroyGlobalRenderer();
    m_Device = true;
    // Videos load as movie textures, as in the player.
    InstallMovieTextures();
    return CreateGlobalRenderer()->CreateDevice(nullptr, 64, 64, 0x605);
  }

  ::testing::AssertionResult LoadGame()
  {
    m_Game.reset(GAME::CreateFromText(&m_World, m_Text.c_str()));
    if (!m_Game)
      return ::testing::AssertionFailure() << "the packaged game did not load";
    m_World.SetGame(m_Game.get());
    return ::testing::AssertionSuccess();
  }

  template <class T>
  T* Medium(const char* name)
  {
    return m_Game ? dynamic_cast<T*>(m_Game->FindObject(name)) : nullptr;
  }

  FILEREADER* Source(int kind) { return m_Session->Dataset().GetKindSource(kind); }

  // The whole of a file the package holds for the kind; empty when none.
  std::string ReadPackaged(int kind, const std::string& name)
  {
    FILEREADER* source = Source(kind);
    if (!source || !source->OpenFile(name.c_str(), FILE_MODE_BINARY, 0))
      return {};
    const int64_t size = source->GetSize();
    const char* data = size > 0 ? source->GetData() : nullptr;
    std::string bytes = data ? std::string(data, size_t(size)) : std::string();
    source->Close();
    return bytes;
  }

  std::filesystem::path m_Package;
  std::string m_Text;
  TEMP_FOLDER m_Temp;
  std::optional<SAMPLE_SESSION> m_Session;
  GAME_WORLD m_World;
  OWNED<GAME> m_Game;
  bool m_Device = false;
};
} // namespace

TEST_F(SAMPLE_MEDIA, SoundsLoadThroughTheSoundReadersAtTheirLengths)
{
  AUDIO_MANAGER manager(nullptr);
  struct CASE
  {
    std::string m_File;
    int m_Milliseconds;
  };
  std::vector<CASE> cases = {{SAMPLE_MUSIC_FILE, SAMPLE_MUSIC_MILLISECONDS},
                             {SAMPLE_CHIME_FILE, SAMPLE_CHIME_MILLISECONDS}};
  // A line's sound lasts as long as its timing file's end event says.
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    SPEECH_EVENT_PLAYER timing(&manager);
    ASSERT_TRUE(timing.LoadTsf(Stemmed(line, ".tsf").c_str(), Source(PALETTE_SPEECH))) << line.m_Stem;
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = timing.GetAllEvents(&events);
    ASSERT_GT(count, 0) << line.m_Stem;
    cases.push_back({Stemmed(line, ".wav"), int(events[count - 1].m_TimeMs)});
    std::free(events);
  }
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_File);
    SOUND_BUFFER sound(&manager);
    ASSERT_EQ(sound.Load(c.m_File.c_str(), Source(PALETTE_SFX), true), S_OK);
    EXPECT_NEAR(sound.GetDuration(), c.m_Milliseconds, 30);
  }
}

// The player reads a packaged game through a composite of its sources, and
// streams keep clones of the readers they were given: a WAV opens through
// the composite, and a clone made from a clone reads on after that clone is
// gone.
TEST_F(SAMPLE_MEDIA, SoundsLoadThroughThePlayersKindsOfSource)
{
  AUDIO_MANAGER manager(nullptr);
  FILEREADER_ZIP package;
  ASSERT_TRUE(package.SetSource(m_Package.c_str()));
  FILEREADER_COMPOSITE composite;
  ASSERT_TRUE(composite.AddSource(package.Clone(), true));
  for (const char* file : {SAMPLE_CHIME_FILE, SAMPLE_MUSIC_FILE})
  {
    SCOPED_TRACE(file);
    SOUND_BUFFER sound(&manager);
    EXPECT_EQ(sound.Load(file, &composite, true), S_OK);
    EXPECT_NEAR(sound.GetDuration(), std::string(file) == SAMPLE_CHIME_FILE ? SAMPLE_CHIME_MILLISECONDS
                                                                            : SAMPLE_MUSIC_MILLISECONDS,
                30);
  }
  std::unique_ptr<FILEREADER> first(package.Clone());
  std::unique_ptr<FILEREADER> second(first->Clone());
  first.reset();
  SOUND_BUFFER sound(&manager);
  EXPECT_EQ(sound.Load(SAMPLE_CHIME_FILE, second.get(), true), S_OK);
}

TEST_F(SAMPLE_MEDIA, TimingFilesNameTheirSoundAndFollowTheirText)
{
  AUDIO_MANAGER manager(nullptr);
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    SCOPED_TRACE(line.m_Name);
    SPEECH_EVENT_PLAYER timing(&manager);
    ASSERT_TRUE(timing.LoadTsf(Stemmed(line, ".tsf").c_str(), Source(PALETTE_SPEECH)));
    char text[512] = {};
    ASSERT_GT(timing.GetTsfProperty("Text", text, int(sizeof text)), 0);
    EXPECT_STREQ(text, line.m_Text);
    // A bare name beside the timing file, recorded rather than synthesised.
    ASSERT_GT(timing.GetTsfProperty("AudioFile", text, int(sizeof text)), 0);
    EXPECT_EQ(text, Stemmed(line, ".wav"));
    ASSERT_GT(timing.GetTsfProperty("AudioSource", text, int(sizeof text)), 0);
    EXPECT_STREQ(text, SAMPLE_SPEECH_SOURCE);

    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = timing.GetAllEvents(&events);
    ASSERT_GE(count, 3);
    std::unique_ptr<SPEECH_TIMING_EVENT, decltype(&std::free)> owned(events, &std::free);
    EXPECT_EQ(events[0].m_Kind, 1);
    EXPECT_EQ(events[0].m_TimeMs, 0u);
    EXPECT_EQ(events[count - 1].m_Kind, 2);
    // Every word event picks out a whole word of the text, in order, and its
    // letters' mouth shapes follow it.
    std::string spoken;
    uint32_t after = 0;
    int visemes = 0;
    for (int i = 1; i + 1 < count; ++i)
    {
      EXPECT_LE(events[i - 1].m_TimeMs, events[i].m_TimeMs) << "event " << i;
      if (events[i].m_Kind == 8)
      {
        ++visemes;
        EXPECT_GT(events[i].m_Param1 >> 16, 0u) << "a viseme lasts";
        continue;
      }
      ASSERT_EQ(events[i].m_Kind, 5) << "event " << i;
      const uint32_t start = events[i].m_Param2, length = events[i].m_Param1;
      ASSERT_LE(start + length, std::strlen(line.m_Text));
      EXPECT_GE(start, after);
      const std::string word(line.m_Text + start, length);
      for (char c : word)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '\'') << word;
      EXPECT_TRUE(start + length == std::strlen(line.m_Text) ||
                  !std::isalnum(static_cast<unsigned char>(line.m_Text[start + length])))
        << word;
      spoken += word;
      after = start + length;
    }
    // Every letter of the text is in a word, each with its viseme.
    std::string letters;
    for (const char* c = line.m_Text; *c; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '\'')
        letters += *c;
    EXPECT_EQ(spoken, letters);
    EXPECT_EQ(visemes, int(letters.size()));
  }
}

TEST_F(SAMPLE_MEDIA, PicturesReadBackWithTheirRegions)
{
  IMAGE map, hotspot;
  const std::string mapBytes = ReadPackaged(PALETTE_IMAGE, SAMPLE_MAP_FILE);
  const std::string hotspotBytes = ReadPackaged(PALETTE_IMAGE, SAMPLE_MAP_HOTSPOT_FILE);
  ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(mapBytes.data()), mapBytes.size(), map));
  ASSERT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(hotspotBytes.data()), hotspotBytes.size(), hotspot));
  for (const IMAGE* image : {&map, &hotspot})
  {
    ASSERT_EQ(image->info.width, uint32_t(SAMPLE_MAP_WIDTH));
    ASSERT_EQ(image->info.height, uint32_t(SAMPLE_MAP_HEIGHT));
  }
  struct CASE
  {
    const char* m_Where;
    int m_X, m_Y;
    uint32_t m_Colour;
    uint32_t m_Region;
  };
  const int middle = SAMPLE_MAP_HEIGHT / 2;
  const CASE cases[] = {
      {"room one", 10, middle, SAMPLE_MAP_ROOM_ONE_COLOUR, uint32_t(SAMPLE_MAP_ROOM_ONE_REGION)},
      {"room one's last column", SAMPLE_MAP_ROOM_ONE_END - 1, 5, SAMPLE_MAP_ROOM_ONE_COLOUR,
       uint32_t(SAMPLE_MAP_ROOM_ONE_REGION)},
      {"the corridor", (SAMPLE_MAP_ROOM_ONE_END + SAMPLE_MAP_ROOM_TWO_START) / 2, middle, SAMPLE_MAP_CORRIDOR_COLOUR,
       0},
      {"room two", SAMPLE_MAP_ROOM_TWO_START, middle, SAMPLE_MAP_ROOM_TWO_COLOUR,
       uint32_t(SAMPLE_MAP_ROOM_TWO_REGION)},
      {"the border", 0, 0, SAMPLE_MAP_BORDER_COLOUR, 0},
      {"the far corner", SAMPLE_MAP_WIDTH - 1, SAMPLE_MAP_HEIGHT - 1, SAMPLE_MAP_BORDER_COLOUR, 0},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(c.m_Where);
    const size_t at = size_t(c.m_Y) * SAMPLE_MAP_WIDTH + size_t(c.m_X);
    EXPECT_EQ(map.argb[at] | 0xFF000000u, c.m_Colour);
    // A grey level, the region's number.
    EXPECT_EQ(hotspot.argb[at] & 0xFFFFFFu, c.m_Region * 0x010101u);
  }
}

TEST_F(SAMPLE_MEDIA, TheGameComesBackWithEveryMediumOfItsKind)
{
  ASSERT_TRUE(LoadGame());

  auto* music = Medium<MEDIA_AUDIO>(SAMPLE_MUSIC_MEDIUM);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->GetMediaType(), MEDIA_TYPE_AUDIO);
  EXPECT_STREQ(music->GetProperties().Find("Audio Type")->GetValue().GetText(), "Looping");
  auto* chime = Medium<MEDIA_AUDIO>(SAMPLE_CHIME_MEDIUM);
  ASSERT_NE(chime, nullptr);
  EXPECT_EQ(chime->GetMediaType(), MEDIA_TYPE_AUDIO);

  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    SCOPED_TRACE(line.m_Name);
    auto* speech = Medium<MEDIA_SPEECH>(line.m_Name);
    ASSERT_NE(speech, nullptr);
    // The text and the sound came from the timing file.
    EXPECT_STREQ(speech->GetSpeechText(), line.m_Text);
    EXPECT_EQ(std::string(speech->GetFilenameText()), Stemmed(line, ".wav"));
    EXPECT_FALSE(speech->GetProperties().Find("TTS Speech")->GetValue().AsBool());
    // The start rule offers the player's lines.
    EXPECT_FALSE(speech->IsInPlayerList());
    EXPECT_TRUE(speech->HasSubtitle());
    // Its timings read back whole through the medium.
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = speech->GetSpeechTimings(&events);
    EXPECT_GE(count, 3);
    std::free(events);
  }

  auto* map = Medium<MEDIA_IMAGE>(SAMPLE_MAP_MEDIUM);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetMediaType(), MEDIA_TYPE_IMAGE);
  EXPECT_FALSE(map->IsFullScreen());
  EXPECT_STREQ(map->GetOverlayText(), SAMPLE_MAP_CAPTION);
  EXPECT_STREQ(map->GetProperties().Find("Hotspot Filename")->GetValue().GetText(), SAMPLE_MAP_HOTSPOT_FILE);
  EXPECT_EQ(map->GetProperties().Find("Duration")->GetValue().AsInt(), SAMPLE_MAP_DURATION);
  auto* film = Medium<MEDIA_VIDEO>(SAMPLE_FILM_MEDIUM);
  ASSERT_NE(film, nullptr);
  EXPECT_EQ(film->GetMediaType(), MEDIA_TYPE_VIDEO);
  EXPECT_FALSE(film->GetProperties().Find("Loop video")->GetValue().AsBool());

  // The game carries every file; a medium's file resolves to one its kind's
  // source holds.
  struct CARRIED
  {
    std::string m_File;
    int m_Type;
  };
  std::vector<CARRIED> carried = {{SAMPLE_MUSIC_FILE, USER_DATA_AUDIO},
                                  {SAMPLE_CHIME_FILE, USER_DATA_AUDIO},
                                  {SAMPLE_MAP_FILE, USER_DATA_IMAGE},
                                  {SAMPLE_MAP_HOTSPOT_FILE, USER_DATA_IMAGE},
                                  {SAMPLE_FILM_FILE, USER_DATA_VIDEO}};
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    carried.push_back({Stemmed(line, ".tsf"), USER_DATA_TSF});
    carried.push_back({Stemmed(line, ".wav"), USER_DATA_AUDIO});
  }
  for (const CARRIED& c : carried)
    EXPECT_GE(FindUserData(m_Game.get(), c.m_File.c_str(), c.m_Type), 0) << c.m_File;
  const std::pair<MEDIA_BASE*, int> resolved[] = {{music, PALETTE_SFX},
                                                  {chime, PALETTE_SFX},
                                                  {Medium<MEDIA_SPEECH>(SAMPLE_WELCOME_LINE.m_Name), PALETTE_SFX},
                                                  {map, PALETTE_IMAGE}};
  for (const auto& [medium, kind] : resolved)
  {
    const std::string file = medium->GetResolvedFilename();
    EXPECT_FALSE(ReadPackaged(kind, file).empty()) << medium->GetFilenameText() << " -> " << file;
  }
}

TEST_F(SAMPLE_MEDIA, RulesTieThePlayersLinesToTheGuideAndTheMapToTheFilm)
{
  ASSERT_TRUE(LoadGame());
  auto* guide = dynamic_cast<CHARACTER*>(m_Game->FindWorldObject(SAMPLE_GUIDE_NAME));
  ASSERT_NE(guide, nullptr);
  // No line of the player's applies before the game starts, so that the
  // guide's welcome opens no conversation.
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    auto* speech = Medium<MEDIA_SPEECH>(line.m_Name);
    ASSERT_NE(speech, nullptr) << line.m_Name;
    EXPECT_FALSE(SpeechAppliesTo(speech, guide, 0)) << line.m_Name;
  }

  // Each rule names what it plays, and what it plays is in the game; the
  // game's start rule starts the music and the welcome after its own effect.
  struct CASE
  {
    const char* m_Rule;
    int m_Effect;
    const char* m_Entity;
    const char* m_Method;
    const char* m_Parameter; // null: not looked at
  };
  const CASE cases[] = {
      {SAMPLE_START_RULE, 1, SAMPLE_MUSIC_MEDIUM, "Play", nullptr},
      {SAMPLE_START_RULE, 2, SAMPLE_GUIDE_NAME, "Say", SAMPLE_WELCOME_LINE.m_Name},
      {SAMPLE_START_RULE, 3, SAMPLE_ASK_WAY_LINE.m_Name, "Add to Player List", nullptr},
      {SAMPLE_START_RULE, 4, SAMPLE_HELLO_LINE.m_Name, "Add to Player List", nullptr},
      {SAMPLE_CHIME_RULE, 0, SAMPLE_CHIME_MEDIUM, "Play", nullptr},
      {SAMPLE_ASK_WAY_RULE, 0, SAMPLE_GUIDE_NAME, "Say", SAMPLE_WAY_ANSWER_LINE.m_Name},
      {SAMPLE_HELLO_RULE, 0, SAMPLE_GUIDE_NAME, "Say", SAMPLE_HELLO_ANSWER_LINE.m_Name},
      {SAMPLE_MAP_RULE, 0, SAMPLE_MAP_MEDIUM, "Play", nullptr},
      {SAMPLE_FILM_RULE, 0, SAMPLE_FILM_MEDIUM, "Play", nullptr},
  };
  for (const CASE& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_Rule) + " " + std::to_string(c.m_Effect));
    auto* rule = dynamic_cast<RULE*>(m_Game->FindObject(c.m_Rule));
    ASSERT_NE(rule, nullptr);
    ASSERT_EQ(rule->GetEffectCount(), c.m_Rule == SAMPLE_START_RULE ? 5 : 1);
    RULE_EFFECT* effect = rule->GetEffectAt(c.m_Effect);
    EXPECT_EQ(effect->GetEntity(), m_Game->FindObject(c.m_Entity));
    EXPECT_STREQ(effect->GetMethodName(), c.m_Method);
    EXPECT_TRUE(effect->GetEntity() && effect->GetEntity()->GetMethods().Find(c.m_Method)) << "no such method";
    if (c.m_Parameter)
    {
      EXPECT_STREQ(effect->GetParameter(0)->GetValue().GetText(), c.m_Parameter);
      EXPECT_NE(m_Game->FindObject(c.m_Parameter), nullptr);
    }
  }

  // Once the start rule has added them, only the player's lines, each
  // answered by the guide, are his to say to him.
  auto* start = dynamic_cast<RULE*>(m_Game->FindObject(SAMPLE_START_RULE));
  ASSERT_NE(start, nullptr);
  for (int effect : {3, 4})
    EXPECT_EQ(start->GetEffectAt(effect)->Invoke(), 1);
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
    EXPECT_EQ(SpeechAppliesTo(Medium<MEDIA_SPEECH>(line.m_Name), guide, 0), line.m_PlayerLine) << line.m_Name;
}

// With a graphics device the map loads from the package, the map's regions
// come from its hotspot picture, and a click on room one of the shown map
// plays and shows the film, opening its movie, while one on room two does not.
TEST_F(SAMPLE_MEDIA, TheShownMapsRoomOnePlaysTheFilm)
{
  if (!MakeDevice())
    GTEST_SKIP() << "no graphics device";
  ASSERT_TRUE(LoadGame());
  auto* map = Medium<MEDIA_IMAGE>(SAMPLE_MAP_MEDIUM);
  auto* film = Medium<MEDIA_VIDEO>(SAMPLE_FILM_MEDIUM);
  auto* rule = dynamic_cast<RULE*>(m_Game->FindObject(SAMPLE_FILM_RULE));
  ASSERT_TRUE(map && film && rule);
  EXPECT_NE(map->GetTexture(), nullptr);
  // The film's movie is opened when the film first plays, not with the game.
  EXPECT_EQ(film->GetTexture(), nullptr);

  const auto u = [](float x) { return (x + 0.5f) / float(SAMPLE_MAP_WIDTH); };
  const float middle = 0.5f;
  struct CASE
  {
    const char* m_Where;
    float m_U, m_V;
    int m_Region;
  };
  const CASE cases[] = {
      {"room one", u(10), middle, SAMPLE_MAP_ROOM_ONE_REGION},
      {"the corridor", u((SAMPLE_MAP_ROOM_ONE_END + SAMPLE_MAP_ROOM_TWO_START) / 2), middle, 0},
      {"room two", u(SAMPLE_MAP_ROOM_TWO_START + 4), middle, SAMPLE_MAP_ROOM_TWO_REGION},
      {"the border", u(0), 0.0f, 0},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(map->GetHotspotValue(c.m_U, c.m_V), c.m_Region) << c.m_Where;

  ASSERT_EQ(map->GetMethods().Invoke("Play"), 1);
  EXPECT_TRUE(map->IsShown());
  for (const auto& [where, plays] : {std::pair{cases[2], false}, std::pair{cases[0], true}})
  {
    SCOPED_TRACE(where.m_Where);
    map->SetClickedAt(where.m_U, where.m_V);
    rule->Update(0.02f);
    EXPECT_EQ(film->IsPlaying(), plays);
    EXPECT_EQ(film->IsShown(), plays);
    EXPECT_EQ(film->GetTexture() != nullptr, plays);
    // The map stays up: its clicks do not dismiss it.
    EXPECT_TRUE(map->IsShown());
    map->ResetEvents();
  }
}

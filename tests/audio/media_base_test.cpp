// The common part of media and the factory: type words, default names,
// reading media from a game's text, the state and file-name reactions and
// the files a medium needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/media_audio.h"
#include "audio/media_speech.h"
#include "core/object_reader.h"
#include "tests/audio/media_fixture.h"

namespace
{

// A medium that counts what the base asks of it.
class COUNTING_MEDIUM : public MEDIA_BASE
{
public:
  explicit COUNTING_MEDIUM(GAME* game) : MEDIA_BASE(game) { m_MediaType = MEDIA_TYPE_AUDIO; }
  bool IsVisual() const override { return false; }
  bool IsAudio() const override { return true; }
  bool Play() override
  {
    ++m_Plays;
    return true;
  }
  bool Stop() override
  {
    ++m_Stops;
    return true;
  }
  bool LoadFile(const char* name) override
  {
    m_Loaded.push_back(name ? name : "");
    return true;
  }
  void SetStateQuietly(const char* state) { SetStateInternally(state); }
  void SetFilenameQuietly(const char* name) { SetFilenameInternally(name); }

  int m_Plays = 0;
  int m_Stops = 0;
  std::vector<std::string> m_Loaded;
};

class MEDIA_BASE_TEST : public MEDIA_FIXTURE
{
};

TEST_F(MEDIA_BASE_TEST, ReadsTheTypeWordOfABlock)
{
  const struct
  {
    const char* m_Word;
    int m_Type;
  } cases[] = {{"Audio", MEDIA_TYPE_AUDIO}, {"audio", MEDIA_TYPE_AUDIO},   {"IMAGE", MEDIA_TYPE_IMAGE},
               {"Popup", MEDIA_TYPE_IMAGE}, {"speech", MEDIA_TYPE_SPEECH}, {"Video", MEDIA_TYPE_VIDEO},
               {"VIEW", MEDIA_TYPE_VIEW},   {"Sound", MEDIA_TYPE_UNKNOWN}, {"", MEDIA_TYPE_UNKNOWN}};
  for (const auto& c : cases)
  {
    const std::string body = ExtractObject(MediaBlock({{"Name", "M"}, {"Type", c.m_Word}}).c_str(), "MEDIA");
    EXPECT_EQ(ReadMediaType(body.c_str()), c.m_Type) << c.m_Word;
  }
  EXPECT_EQ(ReadMediaType(ExtractObject(MediaBlock({{"Name", "M"}}).c_str(), "MEDIA").c_str()), MEDIA_TYPE_UNKNOWN);
  EXPECT_EQ(ReadMediaType(""), MEDIA_TYPE_UNKNOWN);
  EXPECT_EQ(ReadMediaType(nullptr), MEDIA_TYPE_UNKNOWN);

  // Each known type gives its class; anything else nothing.
  OWNED<GAME> game = MakeGame();
  ASSERT_TRUE(game);
  for (int type = -1; type <= 7; ++type)
  {
    OWNED<GAME_OBJECT> made(CreateMediaObject(game.get(), type));
    EXPECT_EQ(made != nullptr, type >= 0 && type <= 4) << type;
    if (made)
    {
      EXPECT_EQ(made->GetMediaType(), type);
    }
  }
}

// Unnamed media are named after their type, unique in the game; the type
// word is always written back.
TEST_F(MEDIA_BASE_TEST, UnnamedMediaAreNumberedAndKeepTheirType)
{
  ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Type", "Audio"}}) + MediaBlock({{"Type", "audio"}}) +
                            MediaBlock({{"Type", "Speech"}})));
  EXPECT_EQ(MediaCount(), 3);
  EXPECT_TRUE(Medium<MEDIA_AUDIO>("Audio 1"));
  EXPECT_TRUE(Medium<MEDIA_AUDIO>("Audio 2"));
  MEDIA_SPEECH* speech = Medium<MEDIA_SPEECH>("Speech 1");
  ASSERT_TRUE(speech);
  EXPECT_EQ(speech->GetKind(), KIND_MEDIA);
  EXPECT_EQ(speech->GetPaletteKind(), PALETTE_SPEECH);
  EXPECT_EQ(Medium<MEDIA_AUDIO>("Audio 1")->GetPaletteKind(), PALETTE_SFX);

  const std::string saved = SaveGameText(*m_Game);
  EXPECT_NE(saved.find("Audio 2"), std::string::npos);
  // Read back, the game has the same media.
  ASSERT_TRUE(LoadMediaGame(saved.substr(saved.find("<OBJECT: MEDIA"), saved.rfind("</OBJECT>") -
                                                                          saved.find("<OBJECT: MEDIA"))));
  EXPECT_EQ(MediaCount(), 3);
  EXPECT_TRUE(Medium<MEDIA_AUDIO>("Audio 2"));
}

TEST_F(MEDIA_BASE_TEST, AnUnknownTypeIsReportedAndMakesNothing)
{
  ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Name", "Odd"}, {"Type", "Sound"}}) +
                            MediaBlock({{"Name", "Typeless"}}) + MediaBlock({{"Name", "Fine"}, {"Type", "Audio"}})));
  EXPECT_TRUE(m_Boxes.Said("Unknown media type"));
  EXPECT_EQ(MediaCount(), 1);
  EXPECT_FALSE(FindMedium("Odd"));
  EXPECT_TRUE(Medium<MEDIA_AUDIO>("Fine"));
}

// "Stopped" stops and any other value plays; the medium's own changes of
// "State" and "Filename" neither play nor load.
TEST_F(MEDIA_BASE_TEST, StateAndFilenameChangesReachTheKind)
{
  OWNED<GAME> game = MakeGame();
  ASSERT_TRUE(game);
  COUNTING_MEDIUM* medium = AddToGame<COUNTING_MEDIUM>(*game, "Counter");
  PROPERTY* state = medium->GetProperties().Find("State");
  ASSERT_TRUE(state);
  EXPECT_STREQ(state->GetValue().GetText(), "Stopped");
  const struct
  {
    const char* m_Value;
    int m_Plays;
    int m_Stops;
  } steps[] = {{"Playing", 1, 0}, {"Stopped", 1, 1}, {"Paused", 2, 1}, {"", 3, 1}, {"stopped", 4, 1}};
  for (const auto& step : steps)
  {
    state->SetValue(TYPED_VALUE(step.m_Value));
    EXPECT_EQ(medium->m_Plays, step.m_Plays) << step.m_Value;
    EXPECT_EQ(medium->m_Stops, step.m_Stops) << step.m_Value;
  }
  medium->SetStateQuietly("Playing");
  medium->SetStateQuietly("Stopped");
  EXPECT_EQ(medium->m_Plays, 4);
  EXPECT_EQ(medium->m_Stops, 1);

  medium->GetProperties().Find("Filename")->SetValue(TYPED_VALUE("Bell.wav"));
  medium->SetFilenameQuietly("Other.wav");
  EXPECT_EQ(medium->m_Loaded, std::vector<std::string>{"Bell.wav"});
  EXPECT_STREQ(medium->GetFilenameText(), "Other.wav");
  // Name and type are hidden, the file name is a path.
  EXPECT_TRUE(medium->GetProperties().Find("Type")->HasFlag(PROPERTY::HIDDEN));
  EXPECT_TRUE(medium->GetProperties().Find("Filename")->HasFlag(PROPERTY::PATHNAME));
}

// A medium not embedded in the game names its file by the "Filename" text,
// listed once with the kind's folder; an empty one lists nothing.
TEST_F(MEDIA_BASE_TEST, RequiredFilesNameTheFileOnce)
{
  ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Name", "A"}, {"Type", "Audio"}, {"Filename", "Bell.wav"}}) +
                            MediaBlock({{"Name", "B"}, {"Type", "Audio"}, {"Filename", "Bell.wav"}}) +
                            MediaBlock({{"Name", "C"}, {"Type", "Audio"}})));
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  for (const char* name : {"A", "B", "C"})
    FindMedium(name)->CollectRequiredFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 1);
  EXPECT_STREQ(names.GetAt(0), "Bell.wav");
  EXPECT_EQ(sources.GetAt(0), m_Dataset.GetKindSource(PALETTE_SFX));
  EXPECT_EQ(FindMedium("A")->GetResolvedFilename(), "Bell.wav");
  EXPECT_EQ(FindMedium("C")->GetResolvedFilename(), "");
  for (char* name : names)
    std::free(name);
}

} // namespace

// Speech media: their timing files fill the text and sound, playing hands
// the text and timed events to the game (unless the speech has no
// subtitles), "State" ends "Stopped" with the sound, characters say them
// through "Say By", and timing files are game data whose sound file name
// must stay in the game's folders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/media_speech.h"
#include "characters/player.h"
#include "characters/viseme_node.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "objects/audio_controller.h"
#include "tests/audio/audio_test_support.h"
#include "tests/audio/media_fixture.h"
#include "tests/characters/character_test_support.h"
#include "tests/support/riff_writer.h"

namespace
{

std::vector<uint8_t> SpeechToneWav(int milliseconds)
{
  const int frames = TONE_RATE * milliseconds / 1000;
  return BuildPcmWav(TONE_RATE, 1, 16, SamplesToBytes16(MakeTone16(frames, TONE_RATE, 1, 330.0)));
}

// A timing file: a word (length 5 at 0), a viseme (80 ms, next 3, this 7)
// and the end.
std::string TimingFile(const std::string& audioFile, const std::string& source = "Recorded",
                       const std::string& text = "Hello there")
{
  return "<?xml version=\"1.0\"?><Script><Properties><Text>" + text + "</Text><AudioFile>" + audioFile +
         "</AudioFile><AudioSource>" + source +
         "</AudioSource></Properties><Events>"
         "<Event Id=\"5\" Time=\"0\" Length=\"5\" Start=\"0\"/>"
         "<Event Id=\"8\" Time=\"100\" Duration=\"80\" NextViseme=\"3\" ThisViseme=\"7\"/>"
         "<Event Id=\"2\" Time=\"300\"/></Events></Script>";
}

const char* TextOf(const MEDIA_BASE* medium, const char* name)
{
  const PROPERTY* property = medium ? medium->GetProperties().Find(name) : nullptr;
  const char* text = property ? property->GetValue().GetText() : nullptr;
  return text ? text : "";
}

bool BoolOf(const MEDIA_BASE* medium, const char* name)
{
  const PROPERTY* property = medium ? medium->GetProperties().Find(name) : nullptr;
  return property && property->GetValue().AsBool();
}

// The three events of TimingFile as the game should hold them.
void ExpectTimingEvents(const SPEECH_TIMING_EVENT* events, int count)
{
  ASSERT_EQ(count, 3);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events[0].m_Kind, SPEECH_EVENT_WORD);
  EXPECT_EQ(events[0].m_Param1, 5u);
  EXPECT_EQ(events[0].m_Param2, 0u);
  EXPECT_EQ(events[1].m_Kind, SPEECH_EVENT_VISEME);
  EXPECT_EQ(events[1].m_TimeMs, 100u);
  EXPECT_EQ(events[1].m_Param1, 0x00500003u);
  EXPECT_EQ(events[1].m_Param2, 7u);
  EXPECT_EQ(events[2].m_Kind, SPEECH_EVENT_END);
}

class MEDIA_SPEECH_TEST : public MEDIA_FIXTURE
{
protected:
  void SetUp() override
  {
    MEDIA_FIXTURE::SetUp();
    WriteDataFile("Audio/Hello.wav", SpeechToneWav(300));
    WriteDataFile("Audio/Hello.tsf", TimingFile("Hello.wav"));
    SetLogMessageHook([this](const char* text) { m_Log += text ? text : ""; });
  }
  void TearDown() override
  {
    SetLogMessageHook({});
    MEDIA_FIXTURE::TearDown();
  }

  MEDIA_SPEECH* LoadSpeech(const MEDIA_PROPS& extra = {})
  {
    MEDIA_PROPS props = {{"Name", "Greeting"}, {"Type", "Speech"}, {"TSF Filename", "Hello.tsf"}};
    if (!LoadMediaGame(MediaBlock(MergeMediaProps(props, extra))))
      return nullptr;
    return Medium<MEDIA_SPEECH>("Greeting");
  }

  std::string m_Log;
};

// The timing file gives the speech its text, sound and "TTS Speech"; the
// speech is still found by its name while lists show its text.
TEST_F(MEDIA_SPEECH_TEST, TheTimingFileFillsTheSpeech)
{
  MEDIA_SPEECH* speech = LoadSpeech();
  ASSERT_TRUE(speech);
  EXPECT_STREQ(speech->GetSpeechText(), "Hello there");
  EXPECT_STREQ(speech->GetName(), "Hello there");
  EXPECT_STREQ(speech->GetFilenameText(), "Hello.wav");
  EXPECT_FALSE(BoolOf(speech, "TTS Speech"));
  EXPECT_TRUE(speech->HasSubtitle());
  EXPECT_STREQ(TextOf(speech, "State"), "Stopped");

  // The timings are read again each time they are asked for.
  for (int again = 0; again < 3; ++again)
  {
    SPEECH_TIMING_EVENT* events = nullptr;
    const int count = speech->GetSpeechTimings(&events);
    ExpectTimingEvents(events, count);
    std::free(events);
  }

  // A name without ".tsf" changes nothing.
  EXPECT_FALSE(speech->LoadFile("Other.wav"));
  EXPECT_STREQ(speech->GetFilenameText(), "Hello.wav");
  EXPECT_STREQ(TextOf(speech, "TSF Filename"), "Hello.tsf");

  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  speech->CollectRequiredFiles(names, sources);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_STREQ(names.GetAt(0), "Hello.wav");
  EXPECT_STREQ(names.GetAt(1), "Hello.tsf");
  for (char* name : names)
    std::free(name);
}

// "TTS" marks spoken sound only exactly; a description stands in for a
// missing text.
TEST_F(MEDIA_SPEECH_TEST, TtsSpeechAndDescriptionAreReadExactly)
{
  const struct
  {
    const char* m_Source;
    bool m_Tts;
  } cases[] = {{"TTS", true}, {"TTS ", false}, {"tts", false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_Source);
    WriteDataFile("Audio/Spoken.tsf", TimingFile("Hello.wav", c.m_Source));
    MEDIA_SPEECH* speech = LoadSpeech({{"TSF Filename", "Spoken.tsf"}, {"TTS Speech", TYPED_VALUE(false)}});
    ASSERT_TRUE(speech);
    EXPECT_EQ(BoolOf(speech, "TTS Speech"), c.m_Tts);
  }
  ASSERT_TRUE(LoadMediaGame(MediaBlock({{"Name", "Old"}, {"Type", "Speech"}, {"Description", "From before"}})));
  EXPECT_STREQ(Medium<MEDIA_SPEECH>("Old")->GetSpeechText(), "From before");
}

// Playing a subtitled speech hands its text and events to the game; its
// "State" returns to "Stopped" when the sound ends, which clears the line.
TEST_F(MEDIA_SPEECH_TEST, ASubtitledSpeechHandsTextAndEventsToTheGame)
{
  ASSERT_TRUE(StartSound());
  MEDIA_SPEECH* speech = LoadSpeech();
  ASSERT_TRUE(speech);
  ASSERT_EQ(speech->GetMethodTable().Invoke("Play"), 1);
  EXPECT_STREQ(TextOf(speech, "State"), "Playing");
  EXPECT_EQ(m_Game->GetSpokenText(), "Hello there");
  int count = 0;
  const SPEECH_TIMING_EVENT* events = m_Game->GetSpeechEvents(count);
  ExpectTimingEvents(events, count);
  EXPECT_NE(m_Log.find("MEDIA_SPEECH: Greeting says \"Hello there\""), std::string::npos) << m_Log;

  for (int i = 0; i < 100 && std::string(TextOf(speech, "State")) == "Playing"; ++i)
    PullSound(20, [this] {
      m_Game->UpdateMedia(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  EXPECT_STREQ(TextOf(speech, "State"), "Stopped");
  EXPECT_GT(TakeLoudestSample(), 8000);
  EXPECT_EQ(m_Game->GetSpokenText(), "");
}

int ThreadCount()
{
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Playing a speech again and again leaves no reader or thread behind.
TEST_F(MEDIA_SPEECH_TEST, RepeatedPlaysLeaveNoThreadsBehind)
{
  ASSERT_TRUE(StartSound());
  MEDIA_SPEECH* speech = LoadSpeech();
  ASSERT_TRUE(speech);
  ASSERT_EQ(speech->GetMethodTable().Invoke("Play"), 1);
  speech->Stop();
  const int before = ThreadCount();
  for (int i = 0; i < 20; ++i)
  {
    ASSERT_EQ(speech->GetMethodTable().Invoke("Play"), 1);
    int count = 0;
    EXPECT_NE(m_Game->GetSpeechEvents(count), nullptr);
    EXPECT_EQ(count, 3);
  }
  speech->Stop();
  EXPECT_LE(ThreadCount(), before + 1);
}

TEST_F(MEDIA_SPEECH_TEST, WithoutSubtitlesNothingGoesToTheGame)
{
  ASSERT_TRUE(StartSound());
  MEDIA_SPEECH* speech = LoadSpeech({{"Subtitle", TYPED_VALUE(false)}});
  ASSERT_TRUE(speech);
  EXPECT_FALSE(speech->HasSubtitle());
  ASSERT_EQ(speech->GetMethodTable().Invoke("Play"), 1);
  EXPECT_STREQ(TextOf(speech, "State"), "Playing");
  EXPECT_EQ(m_Game->GetSpokenText(), "");
  int count = 0;
  EXPECT_EQ(m_Game->GetSpeechEvents(count), nullptr);
  // "Stop" ends it.
  EXPECT_EQ(speech->GetMethodTable().Invoke("Stop"), 1);
  EXPECT_STREQ(TextOf(speech, "State"), "Stopped");
}

// A sound that cannot be loaded is reported and nothing plays; a timing
// file may only name a plain file of the game's folders.
TEST_F(MEDIA_SPEECH_TEST, UnreadableAndUnsafeSoundsAreRefused)
{
  ASSERT_TRUE(StartSound());
  MEDIA_SPEECH* speech = LoadSpeech({{"Filename", "Missing.wav"}});
  ASSERT_TRUE(speech);
  EXPECT_EQ(speech->GetMethodTable().Invoke("Play"), 0);
  EXPECT_TRUE(m_Boxes.Said("Failed to load audio file Missing.wav"));
  EXPECT_STREQ(TextOf(speech, "State"), "Stopped");
  EXPECT_EQ(m_Game->GetSpokenText(), "");
  // Asked for through "State", the failed play reads "Stopped" as well.
  speech->GetProperties().Find("State")->SetValue(TYPED_VALUE("Playing"));
  EXPECT_STREQ(TextOf(speech, "State"), "Stopped");
  EXPECT_FALSE(speech->IsPlaying());

  for (const char* unsafe : {"../Hello.wav", "/etc/passwd", "Audio\\Hello.wav", ".."})
  {
    SCOPED_TRACE(unsafe);
    WriteDataFile("Audio/Unsafe.tsf", TimingFile(unsafe));
    MEDIA_SPEECH* refused = LoadSpeech({{"TSF Filename", "Unsafe.tsf"}});
    ASSERT_TRUE(refused);
    EXPECT_STREQ(refused->GetFilenameText(), "");
    EXPECT_EQ(refused->GetMethodTable().Invoke("Play"), 0);
  }
}

// A character that says lines: the rule method "Say" with the speech's name.
class SAYING_CHARACTER : public TEST_ENTITY
{
public:
  explicit SAYING_CHARACTER(GAME* game) : TEST_ENTITY(game, KIND_CHARACTER) {}
  bool Initialise() override
  {
    PROPERTY speech("Speech Media Name", TYPED_VALUE(""));
    RegisterMethod(GetMethods(), "Say", "%s says %s", this, &SAYING_CHARACTER::OnSay, {&speech});
    return TEST_ENTITY::Initialise();
  }
  int OnSay(PROPERTY* name)
  {
    m_Said.push_back(name ? name->GetValue().AsText() : "");
    return 1;
  }
  std::vector<std::string> m_Said;
};

// "Say By" goes through the named character's "Say"; an unknown name, or
// an object without it, says nothing. "Add to Player List" and the
// player's "Clear Speech List" keep the list.
TEST_F(MEDIA_SPEECH_TEST, SayByGoesThroughTheCharacter)
{
  MEDIA_SPEECH* speech = LoadSpeech();
  ASSERT_TRUE(speech);
  SAYING_CHARACTER* guide = AddToGame<SAYING_CHARACTER>(*m_Game, "Guide");
  PROPERTY who("Character Name", TYPED_VALUE("guide"));
  EXPECT_EQ(speech->GetMethodTable().Invoke("Say By", &who), 1);
  EXPECT_EQ(guide->m_Said, std::vector<std::string>{"Greeting"});
  for (const char* name : {"Nobody", "Greeting", ""})
  {
    who.SetValue(TYPED_VALUE(name));
    EXPECT_EQ(speech->GetMethodTable().Invoke("Say By", &who), 0) << name;
  }
  EXPECT_EQ(guide->m_Said.size(), 1u);

  EXPECT_FALSE(speech->IsInPlayerList());
  EXPECT_EQ(speech->GetMethodTable().Invoke("Add to Player List"), 1);
  EXPECT_TRUE(speech->IsInPlayerList());
  ASSERT_TRUE(m_Game->GetPlayer());
  EXPECT_EQ(m_Game->GetPlayer()->GetMethodTable().Invoke("Clear Speech List"), 1);
  EXPECT_FALSE(speech->IsInPlayerList());

  speech->SetSpoken();
  EXPECT_TRUE(BoolOf(speech, "Spoken"));
  m_Game->ResetEvents();
  EXPECT_FALSE(BoolOf(speech, "Spoken"));
}

// A real character says a speech: its text and events reach the game with
// the character as speaker, and its mouth gets the events.
TEST(MEDIA_SPEECH_CHARACTER, ACharacterSaysASpeech)
{
  CHARACTER_TEST_SESSION session([](const std::filesystem::path& data) {
    const std::vector<uint8_t> wav = SpeechToneWav(300);
    WriteTestText(data / "Audio" / "Hello.wav", std::string(wav.begin(), wav.end()));
    WriteTestText(data / "Audio" / "Hello.tsf", TimingFile("Hello.wav"));
    return true;
  });
  ASSERT_TRUE(session.IsReady());
  GAME* game = session.Game();
  OWNED<CHARACTER> guide(MakeTestGuide(game));
  ASSERT_TRUE(guide && guide->GetVisemeNode());
  ASSERT_TRUE(guide->RegisterWithGame());
  OWNED<GAME_OBJECT> speech(CreateMediaObject(game, MEDIA_TYPE_SPEECH));
  const std::string body = ExtractObject(
      MediaBlock({{"Name", "Greeting"}, {"Type", "Speech"}, {"TSF Filename", "Hello.tsf"}}).c_str(), "MEDIA");
  ASSERT_TRUE(speech->Load(body.c_str()));
  ASSERT_TRUE(speech->RegisterWithGame());

  PROPERTY who("Character Name", TYPED_VALUE("Guide"));
  EXPECT_EQ(speech->GetMethodTable().Invoke("Say By", &who), 1);
  EXPECT_EQ(guide->GetSpeechText(), "Hello there");
  EXPECT_EQ(game->GetSpokenText(), "Hello there");
  EXPECT_EQ(game->GetSpeaker(), guide.get());
  int count = 0;
  const SPEECH_TIMING_EVENT* events = game->GetSpeechEvents(count);
  ExpectTimingEvents(events, count);
  EXPECT_EQ(guide->GetVisemeNode()->GetEventCount(), 3u);

  // Anything but a speech is no line: it fails and says nothing.
  PROPERTY other("Speech Media Name", TYPED_VALUE("Guide"));
  EXPECT_FALSE(guide->OnSay(&other));
  EXPECT_EQ(guide->GetSpeechText(), "Hello there");
  EXPECT_TRUE(guide->StopSpeaking());
  EXPECT_EQ(game->GetSpokenText(), "");
  speech->UnregisterFromGame();
  guide->UnregisterFromGame();
}

} // namespace

// A packaged game carries its lines' sounds; the player extracts them into
// its temporary folder, which is the only place that holds them. A line
// said with "Say By", and one the player says in a conversation, sound
// from that copy, as the speech medium's own playing does.
TEST(MEDIA_SPEECH_CHARACTER, ALineCarriedInTheGameSoundsFromItsExtractedCopy)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  const char* temp = std::getenv("TMPDIR");
  ASSERT_NE(temp, nullptr);
  const std::vector<uint8_t> wav = SpeechToneWav(300);
  WriteTestText(std::filesystem::path(temp) / "ud_line.wav", std::string(wav.begin(), wav.end()));
  AUDIO_MANAGER manager(nullptr);
  ASSERT_TRUE(manager.HasDevice());
  SetAudioManager(&manager);

  {
    OWNED<GAME> game(GAME::CreateFromText(
        nullptr, MediaGameText(SoundUserDataBlock("Line.wav", "ud_line.wav") + MediaBlock({{"Name", TYPED_VALUE("Greeting")},
                                                              {"Type", TYPED_VALUE("Speech")},
                                                              {"Filename", TYPED_VALUE("Line.wav")},
                                                              {"Speech Text", TYPED_VALUE("Hello there")}}))
                     .c_str()));
    ASSERT_NE(game, nullptr);
    auto* speech = dynamic_cast<MEDIA_SPEECH*>(game->FindObject("Greeting"));
    ASSERT_NE(speech, nullptr);
    ASSERT_EQ(speech->GetResolvedFilename(), "ud_line.wav");
    OWNED<CHARACTER> guide(MakeTestGuide(game.get()));
    ASSERT_TRUE(guide && guide->RegisterWithGame());
    auto* said = dynamic_cast<AUDIO_CONTROLLER*>(guide->GetController(CONTROLLER_AUDIO));
    auto* heard = dynamic_cast<AUDIO_CONTROLLER*>(game->GetPlayer()->GetController(CONTROLLER_AUDIO));
    ASSERT_TRUE(said && heard);

    PROPERTY who("Character Name", TYPED_VALUE("Guide"));
    EXPECT_EQ(speech->GetMethodTable().Invoke("Say By", &who), 1);
    ASSERT_EQ(said->GetInstanceCount(), 1) << "the guide's line has no sound";
    EXPECT_GE(said->GetInstance(0)->GetLength(), 290);
    EXPECT_GE(heard->PlayMediaSound(speech), 290) << "the player's line has no sound";
    EXPECT_EQ(heard->GetInstanceCount(), 1);
    guide->ReleaseControllers();
    game->GetPlayer()->ReleaseControllers();
    guide->UnregisterFromGame();
  }
  SetAudioManager(nullptr);
}

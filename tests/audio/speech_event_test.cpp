// Conversations between the player and the sample's guide, in a game read
// from text: which speeches the player may say to whom (by the rules on
// "Spoken" and "Heard"), how long a line lasts, what a line's end writes,
// speeches offered and taken away while the talk goes on, and the talk mode
// of the 2D interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_frame.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "audio/media_speech.h"
#include "audio/speech_event.h"
#include "characters/character.h"
#include "characters/conversation_activity.h"
#include "characters/player.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/rule.h"
#include "platform/sound/dsound.h"
#include "tests/characters/character_test_support.h"
#include "tests/support/riff_writer.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"
#include "world/game_world.h"

namespace
{
using PROPS = std::vector<std::pair<std::string, TYPED_VALUE>>;

constexpr const char* PLAYER_NAME = "Hero";
constexpr const char* GUIDE_NAME = "Guide";

// An object block of the game text: the raw attributes, then the properties.
std::string Block(const char* tag, const PROPS& props, const std::string& attributes = {})
{
  PROPERTY_MANAGER properties;
  for (const auto& [name, value] : props)
    properties.Create(name, value);
  OBJECT_MEMORY_WRITER writer;
  writer.BeginObject(tag);
  if (!attributes.empty())
    writer.WriteText(attributes.c_str());
  properties.Write(writer);
  writer.EndObject();
  return writer.GetText();
}

std::string Speech(const char* name, bool inPlayerList, const char* filename = "")
{
  return Block("MEDIA", {{"Name", TYPED_VALUE(name)},
                         {"Type", TYPED_VALUE("Speech")},
                         {"Speech Text", TYPED_VALUE((std::string("Text of ") + name).c_str())},
                         {"Filename", TYPED_VALUE(filename)},
                         {"In Player List", TYPED_VALUE(inPlayerList)}});
}

// A rule on "<cause>'s <property> is <level>" whose one effect calls the
// method on the entity.
std::string Rule(const char* name, const char* cause, const char* property, const char* level, const char* entity,
                 const char* method = "Toggle Property", const char* parameter = "Spoken", bool active = true)
{
  return Block("RULE", {{"Name", TYPED_VALUE(name)},
                        {"Description", TYPED_VALUE(name)},
                        {"Active", TYPED_VALUE(active)},
                        {"Type", TYPED_VALUE("Attribute On Object")},
                        {"Cause Entity", TYPED_VALUE(cause)},
                        {"Cause Property", TYPED_VALUE(property)},
                        {"Property Comparison", TYPED_VALUE("equals")},
                        {"Cause Property Level", TYPED_VALUE(level)},
                        {"Effect Entity", TYPED_VALUE(entity)},
                        {"Effect Method", TYPED_VALUE(method)},
                        {"Effect Method Parameter", TYPED_VALUE(parameter)},
                        {"Effect Method Parameter 2", TYPED_VALUE("N/A")}});
}

// The game around the blocks: its hero and the sample's guide; no weapons.
std::string GameText(const std::string& blocks)
{
  PROPERTY_MANAGER properties;
  properties.Create("Name", TYPED_VALUE("Talk"));
  properties.Create("Weapons Disabled", TYPED_VALUE(true));
  OBJECT_MEMORY_WRITER writer;
  properties.Write(writer);
  return "<OBJECT: GAME >" + writer.GetText() + Block("PLAYER", {{"Name", TYPED_VALUE(PLAYER_NAME)}}) +
         Block("CHARACTER", {{"Name", TYPED_VALUE(GUIDE_NAME)}},
               std::string("<ATTR: DATAFILE >") + TEST_GUIDE_ENTRY + "</ATTR>") +
         blocks + "</OBJECT>";
}

// The sample's dataset is written once for all the conversations.
class SPEECH_EVENT_TEST : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { s_Session = new CHARACTER_TEST_SESSION(); }
  static void TearDownTestSuite()
  {
    delete s_Session;
    s_Session = nullptr;
    CHARACTER_ACTIVITY_CONVERSATION::ReleaseSharedPoses();
  }

  void SetUp() override { ASSERT_TRUE(s_Session && s_Session->IsReady()); }
  void TearDown() override
  {
    m_Conversation.reset();
    m_Game.reset();
    if (m_Sound)
    {
      SetAudioManager(nullptr);
      m_Sound.reset();
      DirectSoundSetPullMode(false);
    }
  }

  // The game of the blocks with its player at the origin and the guide
  // `distance` units along x; false when it did not load.
  bool LoadGame(const std::string& blocks, float distance = 2.0f)
  {
    m_Conversation.reset();
    m_Game.reset(GAME::CreateFromText(nullptr, GameText(blocks).c_str()));
    if (!m_Game || !Guide() || !Player())
      return false;
    Player()->SetPosition(VECTOR3(0.0f, 0.0f, 0.0f));
    Guide()->SetPosition(VECTOR3(distance, 0.0f, 0.0f));
    return true;
  }
  PLAYER* Player() const { return m_Game ? m_Game->GetPlayer() : nullptr; }
  CHARACTER* Guide() const { return m_Game ? dynamic_cast<CHARACTER*>(m_Game->FindObject(GUIDE_NAME)) : nullptr; }
  MEDIA_SPEECH* Find(const char* name) const
  {
    return m_Game ? dynamic_cast<MEDIA_SPEECH*>(m_Game->FindObject(name)) : nullptr;
  }
  SPEECH_EVENT& Talk()
  {
    m_Conversation = std::make_unique<SPEECH_EVENT>(Player(), Guide());
    return *m_Conversation;
  }
  std::string Text(GAME_OBJECT* object, const char* property) const
  {
    const PROPERTY* found = object ? object->GetProperties().Find(property) : nullptr;
    return found ? found->GetValue().AsText() : "<none>";
  }
  bool IsSpoken(const char* speech) const
  {
    const PROPERTY* spoken = Find(speech) ? Find(speech)->GetProperties().Find("Spoken") : nullptr;
    return spoken && spoken->GetValue().AsBool();
  }
  CHARACTER_ACTIVITY_CONVERSATION* GuideTalk() const
  {
    if (!Guide() || Guide()->GetCurrentActivityNumber() != CHARACTER_ACTIVITY_NUMBER_CONVERSATION)
      return nullptr;
    return dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(
        Guide()->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION));
  }
  static std::vector<std::string> Names(const std::vector<MEDIA_SPEECH*>& speeches)
  {
    std::vector<std::string> names;
    for (const MEDIA_SPEECH* speech : speeches)
      names.emplace_back(speech->GetRegisteredName());
    return names;
  }
  // The sound device in pull mode; false without one.
  bool StartSound()
  {
    DirectSoundSetPullMode(true);
    m_Sound = std::make_unique<AUDIO_MANAGER>(nullptr);
    SetAudioManager(m_Sound.get());
    return m_Sound->HasDevice();
  }

  static CHARACTER_TEST_SESSION* s_Session;
  std::unique_ptr<AUDIO_MANAGER> m_Sound;
  OWNED<GAME> m_Game;
  std::unique_ptr<SPEECH_EVENT> m_Conversation;
};
CHARACTER_TEST_SESSION* SPEECH_EVENT_TEST::s_Session = nullptr;

// "Hello": said by the hero, the guide answers (a rule on the hero's
// "Spoken" whose effect is on the guide).
std::string HelloGame(bool inPlayerList = true)
{
  return Speech("Hello", inPlayerList) + Rule("Answer", PLAYER_NAME, "Spoken", "Hello", GUIDE_NAME);
}
} // namespace

TEST_F(SPEECH_EVENT_TEST, SpeechesApplyByTheRulesOnSpokenAndHeard)
{
  const std::string blocks[] = {
      // The hero's "Spoken" of the speech, acting on the guide.
      Speech("Hello", true), Rule("R1", PLAYER_NAME, "Spoken", "Hello", GUIDE_NAME),
      // A level naming another speech.
      Speech("Wrong", true), Rule("R2", PLAYER_NAME, "Spoken", "Other", GUIDE_NAME),
      // The speech's own "Spoken", whatever the level.
      Speech("Self", true), Rule("R3", "Self", "Spoken", "N/A", GUIDE_NAME),
      // The guide's "Heard".
      Speech("Heard", true), Rule("R4", GUIDE_NAME, "Heard", "Heard", GUIDE_NAME),
      // Acting on someone else.
      Speech("Elsewhere", true), Rule("R5", PLAYER_NAME, "Spoken", "Elsewhere", PLAYER_NAME),
      // The guide answering through another speech's "Say By".
      Speech("Reply", false), Speech("Asks", true), Rule("R6", "Asks", "Spoken", "N/A", "Reply", "Say By", GUIDE_NAME),
      // Out of the list, but a rule adds it.
      Speech("Later", false), Rule("R7", PLAYER_NAME, "Spoken", "Later", GUIDE_NAME),
      Rule("R8", "Hello", "Spoken", "N/A", "Later", "Add to Player List", "N/A"),
      // Its rule is not active.
      Speech("Asleep", true),
      Rule("R9", PLAYER_NAME, "Spoken", "Asleep", GUIDE_NAME, "Toggle Property", "Spoken", false),
      // The hero's "Heard" counts for nothing.
      Speech("Heard by hero", true), Rule("R10", PLAYER_NAME, "Heard", "Heard by hero", GUIDE_NAME),
  };
  std::string text;
  for (const std::string& block : blocks)
    text += block;
  ASSERT_TRUE(LoadGame(text));
  struct CASE
  {
    const char* m_Speech;
    bool m_InPlay;
    bool m_AnyRule;
  };
  const CASE cases[] = {
      {"Hello", true, true},          {"Wrong", false, false},  {"Self", true, true},
      {"Heard", true, true},          {"Elsewhere", false, false}, {"Asks", true, true},
      {"Reply", false, false},        {"Later", false, true},   {"Asleep", false, true},
      {"Heard by hero", false, false},
  };
  for (const CASE& c : cases)
  {
    MEDIA_SPEECH* speech = Find(c.m_Speech);
    ASSERT_NE(speech, nullptr) << c.m_Speech;
    EXPECT_EQ(SpeechAppliesTo(speech, Guide(), 0), c.m_InPlay) << c.m_Speech;
    EXPECT_EQ(SpeechAppliesTo(speech, Guide(), 1), c.m_AnyRule) << c.m_Speech;
  }
  EXPECT_TRUE(IsAddedToPlayerListByRule(Find("Later")));
  EXPECT_FALSE(IsAddedToPlayerListByRule(Find("Hello")));
  EXPECT_FALSE(SpeechAppliesTo(Find("Hello"), nullptr, 0));

  // The conversation offers what applies now, in the game's order.
  EXPECT_EQ(Names(Talk().GetAvailable()), (std::vector<std::string>{"Hello", "Self", "Heard", "Asks"}));
}

TEST_F(SPEECH_EVENT_TEST, TheGuideCanBeSpokenWithUpToSixUnitsAway)
{
  struct CASE
  {
    float m_Distance;
    bool m_InPlayerList;
    bool m_CanSpeak;
  };
  const CASE cases[] = {{6.0f, true, true}, {6.01f, true, false}, {0.5f, true, true}, {0.5f, false, false}};
  for (const CASE& c : cases)
  {
    ASSERT_TRUE(LoadGame(HelloGame(c.m_InPlayerList), c.m_Distance));
    EXPECT_EQ(CanSpeakWith(Guide()), c.m_CanSpeak) << c.m_Distance << " " << c.m_InPlayerList;
  }
  // Only characters are spoken with.
  EXPECT_FALSE(CanSpeakWith(Player()));
  EXPECT_FALSE(CanSpeakWith(nullptr));
}

TEST_F(SPEECH_EVENT_TEST, ALineOf2500MsLasts3Point5SecondsThenSpokenAndHeardAreWritten)
{
  ASSERT_TRUE(LoadGame(HelloGame() + Speech("Welcome", false)));
  SPEECH_EVENT& talk = Talk();
  // The guide turns to the hero for the whole conversation.
  ASSERT_NE(GuideTalk(), nullptr);
  EXPECT_EQ(Text(Guide(), "Conversation Target"), PLAYER_NAME);

  // Someone else's line is not the conversation's.
  talk.Start(Player(), Find("Welcome"), 2500);
  EXPECT_EQ(talk.GetCharacterLine(), nullptr);

  talk.Start(Guide(), Find("Welcome"), 2500);
  EXPECT_EQ(talk.GetCharacterLine(), Find("Welcome"));
  EXPECT_FLOAT_EQ(talk.GetRemaining(), 3.5f);
  EXPECT_EQ(GuideTalk()->GetTalkState(), CHARACTER_ACTIVITY_CONVERSATION::TALK_STATE_LISTENING);
  for (int frame = 0; frame < 6; ++frame)
    EXPECT_TRUE(talk.UpdateSubtitles(0.5f));
  EXPECT_EQ(talk.GetCharacterLine(), Find("Welcome"));
  EXPECT_EQ(Text(Guide(), "Spoken"), "");
  EXPECT_TRUE(talk.UpdateSubtitles(0.5f));
  EXPECT_EQ(talk.GetCharacterLine(), nullptr);
  EXPECT_EQ(talk.GetRemaining(), 0.0f);
  // The guide spoke, the hero heard.
  EXPECT_EQ(Text(Guide(), "Spoken"), "Welcome");
  EXPECT_EQ(Text(Player(), "Heard"), "Welcome");
  EXPECT_EQ(Text(Player(), "Spoken"), "");
  EXPECT_TRUE(IsSpoken("Welcome"));
  EXPECT_EQ(GuideTalk()->GetTalkState(), CHARACTER_ACTIVITY_CONVERSATION::TALK_STATE_SILENT);

  // The conversation's end lets the guide go back to what he did.
  CHARACTER_ACTIVITY* activity = Guide()->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION);
  m_Conversation.reset();
  EXPECT_TRUE(activity->IsFinished());
}

TEST_F(SPEECH_EVENT_TEST, SayingASecondSpeechEndsTheFirstAndOtherNamesSayNothing)
{
  ASSERT_TRUE(LoadGame(HelloGame() + Speech("Bye", true) + Rule("Farewell", PLAYER_NAME, "Spoken", "Bye", GUIDE_NAME) +
                       Block("MEDIA", {{"Name", TYPED_VALUE("Music")}, {"Type", TYPED_VALUE("Audio")}})));
  SPEECH_EVENT& talk = Talk();
  EXPECT_EQ(talk.SayLine("Hello"), 0);
  EXPECT_EQ(talk.GetPlayerLine(), Find("Hello"));
  // Without a sound the line still lasts its extra second.
  EXPECT_FLOAT_EQ(talk.GetRemaining(), 1.0f);
  EXPECT_EQ(GuideTalk()->GetTalkState(), CHARACTER_ACTIVITY_CONVERSATION::TALK_STATE_TALKING);

  EXPECT_EQ(talk.SayLine("Bye"), 0);
  EXPECT_EQ(Text(Player(), "Spoken"), "Hello");
  EXPECT_EQ(Text(Guide(), "Heard"), "Hello");
  EXPECT_TRUE(IsSpoken("Hello"));
  EXPECT_EQ(talk.GetPlayerLine(), Find("Bye"));

  // An audio medium is no speech: its kind; an unknown name is told apart
  // from a success. Either way the current line ends first.
  EXPECT_EQ(talk.SayLine("Music"), KIND_MEDIA);
  EXPECT_EQ(Text(Player(), "Spoken"), "Bye");
  EXPECT_EQ(talk.GetPlayerLine(), nullptr);
  EXPECT_EQ(talk.SayLine(GUIDE_NAME), KIND_CHARACTER);
  EXPECT_EQ(talk.SayLine("Nobody"), SAY_LINE_NOT_FOUND);
  EXPECT_EQ(talk.SayLine(nullptr), SAY_LINE_NOT_FOUND);
  EXPECT_NE(SAY_LINE_NOT_FOUND, 0);
  EXPECT_EQ(talk.GetPlayerLine(), nullptr);
}

TEST_F(SPEECH_EVENT_TEST, TheLineLastsTheSoundsLengthAndASecond)
{
  if (!StartSound())
    GTEST_SKIP() << "no sound device";
  const std::vector<int16_t> tone = MakeTone16(22050 * 5 / 2, 22050, 1, 440.0);
  // The sound effects' folder, where the sound controller finds it.
  const std::filesystem::path folder = s_Session->DataFolder() / "Audio";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(WriteBytesToFile((folder / "hello_line.wav").string(), BuildPcmWav(22050, 1, 16, SamplesToBytes16(tone))));
  ASSERT_TRUE(LoadGame(Speech("Hello", true, "hello_line.wav") +
                       Rule("Answer", PLAYER_NAME, "Spoken", "Hello", GUIDE_NAME)));
  SPEECH_EVENT& talk = Talk();
  ASSERT_EQ(talk.SayLine("Hello"), 0);
  EXPECT_NEAR(talk.GetRemaining(), 3.5f, 0.01f);
}

TEST_F(SPEECH_EVENT_TEST, RulesFireOnWhatTheLinesEndWrites)
{
  // The guide's "Heard" of "Hello" makes him say "Welcome"; the hero's
  // "Heard" of "Welcome" adds "Bye" to the hero's list.
  ASSERT_TRUE(LoadGame(Speech("Hello", true) + Speech("Welcome", false) + Speech("Bye", false) +
                       Rule("Answer", GUIDE_NAME, "Heard", "Hello", GUIDE_NAME, "Say", "Welcome") +
                       Rule("Offer", PLAYER_NAME, "Heard", "Welcome", "Bye", "Add to Player List", "N/A") +
                       Rule("Part", PLAYER_NAME, "Spoken", "Bye", GUIDE_NAME)));
  RULE* answer = dynamic_cast<RULE*>(m_Game->FindObject("Answer"));
  RULE* offer = dynamic_cast<RULE*>(m_Game->FindObject("Offer"));
  ASSERT_TRUE(answer && offer);
  SPEECH_EVENT& talk = Talk();
  EXPECT_EQ(Names(talk.GetAvailable()), (std::vector<std::string>{"Hello"}));

  ASSERT_EQ(talk.SayLine("Hello"), 0);
  answer->Update(0.1f);
  EXPECT_FALSE(answer->HasFired());
  EXPECT_TRUE(talk.UpdateSubtitles(1.0f));
  EXPECT_EQ(Text(Guide(), "Heard"), "Hello");
  answer->Update(0.1f);
  EXPECT_TRUE(answer->HasFired());

  // The guide's line as the character tells it.
  talk.Start(Guide(), Find("Welcome"), 0);
  EXPECT_TRUE(talk.UpdateSubtitles(1.0f));
  EXPECT_EQ(Text(Player(), "Heard"), "Welcome");
  offer->Update(0.1f);
  EXPECT_TRUE(offer->HasFired());
  // Offered while the conversation is open: first in the list.
  EXPECT_TRUE(Find("Bye")->IsInPlayerList());
  EXPECT_EQ(Names(talk.GetAvailable()), (std::vector<std::string>{"Bye", "Hello"}));

  // Taken out of the list, it is no longer offered.
  Find("Bye")->RemoveFromPlayerList();
  EXPECT_EQ(Names(talk.GetAvailable()), (std::vector<std::string>{"Hello"}));
}

TEST_F(SPEECH_EVENT_TEST, ASpeechDestroyedDuringTheConversationLeavesItSafe)
{
  ASSERT_TRUE(LoadGame(HelloGame() + Speech("Bye", true) + Rule("Farewell", PLAYER_NAME, "Spoken", "Bye", GUIDE_NAME)));
  MEDIA_SPEECH* hello = Find("Hello");
  ASSERT_NE(hello, nullptr);
  const int listeners = hello->GetInPlayerListProperty()->GetCallbackCount();
  SPEECH_EVENT& talk = Talk();
  EXPECT_EQ(hello->GetInPlayerListProperty()->GetCallbackCount(), listeners + 1);
  ASSERT_EQ(Names(talk.GetAvailable()), (std::vector<std::string>{"Hello", "Bye"}));
  ASSERT_EQ(talk.SayLine("Bye"), 0);

  // The line's speech goes while it is being said.
  ASSERT_TRUE(m_Game->DeleteObject(Find("Bye")));
  EXPECT_EQ(Names(talk.GetAvailable()), (std::vector<std::string>{"Hello"}));
  EXPECT_EQ(talk.GetPlayerLine(), nullptr);
  EXPECT_TRUE(talk.UpdateSubtitles(5.0f));
  talk.EndCurrentLine();
  EXPECT_EQ(Text(Player(), "Spoken"), "");

  // One forgotten by hand is not listened to any more, and may go.
  talk.ForgetSpeech(hello);
  EXPECT_TRUE(talk.GetAvailable().empty());
  EXPECT_EQ(hello->GetInPlayerListProperty()->GetCallbackCount(), listeners);
  hello->RemoveFromPlayerList();
  hello->GetInPlayerListProperty()->SetValue(TYPED_VALUE(true));
  EXPECT_TRUE(talk.GetAvailable().empty());
  EXPECT_FALSE(talk.UpdateSubtitles(0.1f));
  ASSERT_TRUE(m_Game->DeleteObject(hello));
  m_Conversation.reset();
}

TEST_F(SPEECH_EVENT_TEST, FarAwayWithoutSubtitlesTheConversationStops)
{
  ASSERT_TRUE(LoadGame(HelloGame(), 2.0f));
  SPEECH_EVENT& talk = Talk();
  talk.Start(Guide(), Find("Hello"), 2500);
  Guide()->SetPosition(VECTOR3(10.0f, 0.0f, 0.0f));
  ASSERT_NE(g_AppFrame, nullptr);
  PROPERTY_MANAGER* options = g_AppFrame->GetOptions().GetProperties();
  PROPERTY* subtitles = options ? options->Find("Subtitles") : nullptr;
  if (!subtitles)
    subtitles = g_AppFrame->GetOptions().AddOption("Subtitles", TYPED_VALUE(false));
  ASSERT_NE(subtitles, nullptr);
  subtitles->SetValue(TYPED_VALUE(false));
  EXPECT_FALSE(talk.UpdateSubtitles(1.0f));
  EXPECT_FLOAT_EQ(talk.GetRemaining(), 3.5f);

  // With subtitles the line runs on out of earshot.
  subtitles->SetValue(TYPED_VALUE(true));
  EXPECT_TRUE(talk.UpdateSubtitles(1.0f));
  EXPECT_FLOAT_EQ(talk.GetRemaining(), 2.5f);
  subtitles->SetValue(TYPED_VALUE(false));

  // An inactive guide has nothing to say.
  Guide()->SetPosition(VECTOR3(1.0f, 0.0f, 0.0f));
  Guide()->SetActive(false);
  EXPECT_FALSE(talk.UpdateSubtitles(1.0f));
  Guide()->SetActive(true);
  // Nothing left to say and no line: over.
  talk.EndCurrentLine();
  Find("Hello")->RemoveFromPlayerList();
  EXPECT_FALSE(talk.UpdateSubtitles(0.1f));
}

TEST_F(SPEECH_EVENT_TEST, TheTalkModeHoldsAConversationWithTheTarget)
{
  GAME_WORLD world;
  ASSERT_TRUE(LoadGame(HelloGame()));
  world.SetGame(m_Game.get());
  {
    INTERFACE_2D interface(nullptr);
    GAME_PLAYING_INTERFACE& page = interface.GetGamePlayingPane();
    page.SetGameWorld(&world);
    page.SetPage(DISPLAY_PANE_PAGE_GAME_VIEW);

    interface.SetModeTarget(Guide());
    EXPECT_EQ(interface.SetInteractionMode(INTERACTION_SPEAK), 1);
    EXPECT_EQ(interface.GetInteractionMode(), INTERACTION_SPEAK);
    SPEECH_EVENT* conversation = interface.GetConversation();
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->GetCharacter(), Guide());
    EXPECT_EQ(conversation->GetPlayer(), Player());

    // Entering again makes a new conversation, the guide still in it.
    interface.SetInteractionMode(INTERACTION_SPEAK);
    ASSERT_NE(interface.GetConversation(), nullptr);
    EXPECT_NE(GuideTalk(), nullptr);
    ASSERT_TRUE(GuideTalk() && !GuideTalk()->IsFinished());

    // Each frame updates it; with nothing left to say the page plays on.
    page.Update(0.1f);
    EXPECT_EQ(interface.GetInteractionMode(), INTERACTION_SPEAK);
    Find("Hello")->RemoveFromPlayerList();
    page.Update(0.1f);
    EXPECT_EQ(interface.GetInteractionMode(), INTERACTION_PLAYING);
    EXPECT_EQ(interface.GetConversation(), nullptr);

    // Talking to something that is no character holds no conversation, and
    // the next frame ends the mode.
    interface.SetModeTarget(Player());
    interface.SetInteractionMode(INTERACTION_SPEAK);
    EXPECT_EQ(interface.GetConversation(), nullptr);
    page.Update(0.1f);
    EXPECT_EQ(interface.GetInteractionMode(), INTERACTION_PLAYING);
  }
  world.SetGame(nullptr);
}

// The conversation activity on the sample's guide in the walkable hall, driven
// as a speech drives it: started with the speaker's name, told when the guide
// listens or talks, and finished. The guide faces the speaker through his
// Watching behaviour, which is set back afterwards; his talking and listening
// gestures go into the third root by the talk state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_caches.h"
#include "characters/conversation_activity.h"
#include "characters/pose_list.h"
#include "characters/random_node.h"
#include "characters/watching_behaviour.h"
#include "core/random.h"
#include "objects/vehicle_controller.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"

namespace
{
constexpr const char* TALKING_FILE = "TalkingPoses.list";
constexpr const char* LISTENING_FILE = "ListeningPoses.list";
constexpr const char* TALKING_TEXT = "GuideStand,2\r\nGuideRecoil,1\r\nGuideBlink,1\r\nGuideTurnLeftSmall,1\r\n";
constexpr const char* LISTENING_TEXT = "GuideWalk,1\r\nGuideStand,1\r\nGuideBlink,0.5\r\nGuideRecoil,1\r\n";
constexpr const char* TALKING_FAILED = "Unable to load character talking animations\n";
constexpr const char* LISTENING_FAILED = "Unable to load character listening animations\n";

bool WriteText(const std::filesystem::path& path, const char* text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// Both lists written with the guide's clips; `withTalking` false leaves the
// talking list out.
CHARACTER_TEST_SESSION::WRITE_EXTRA PoseLists(bool withTalking)
{
  return [withTalking](const std::filesystem::path& data) {
    const std::filesystem::path folder = data / SAMPLE_CHARACTERS_FOLDER;
    std::error_code error;
    std::filesystem::remove(folder / TALKING_FILE, error);
    return WriteText(folder / LISTENING_FILE, LISTENING_TEXT) &&
           (!withTalking || WriteText(folder / TALKING_FILE, TALKING_TEXT));
  };
}

// An idle that only stands: what the guide goes back to.
class STANDING_IDLE : public CHARACTER_ACTIVITY
{
public:
  explicit STANDING_IDLE(CHARACTER* owner) : CHARACTER_ACTIVITY(owner, CHARACTER_ACTIVITY_NUMBER_IDLE) {}
  bool Initialise() override
  {
    SetTargetProperty(GetOwner()->GetProperties().AddDefault("Idle Target", TYPED_VALUE(""), PROPERTY::HIDDEN, 0));
    return CHARACTER_ACTIVITY::Initialise();
  }
};

// The guide gets the real Watching behaviour and conversation, and the
// standing idle; nothing else.
TEST_FRAMEWORK_MAKERS ConversationMakers()
{
  return TEST_FRAMEWORK_MAKERS(
      [](CHARACTER* owner, int type) -> std::unique_ptr<CHARACTER_BEHAVIOUR> {
        if (type == CHARACTER_BEHAVIOUR_TYPE_WATCHING)
          return std::make_unique<CHARACTER_BEHAVIOUR_WATCHING>(owner);
        return nullptr;
      },
      [](CHARACTER* owner, int number) -> std::unique_ptr<CHARACTER_ACTIVITY> {
        if (number == CHARACTER_ACTIVITY_NUMBER_IDLE)
          return std::make_unique<STANDING_IDLE>(owner);
        if (number == CHARACTER_ACTIVITY_NUMBER_CONVERSATION)
          return std::make_unique<CHARACTER_ACTIVITY_CONVERSATION>(owner);
        return nullptr;
      });
}

// Whether the node hangs below the root, directly or through a fade.
bool IsBelow(const ANIM_NODE* node, const ANIM_NODE* root)
{
  for (const ANIM_NODE* parent = node ? node->GetParent() : nullptr; parent; parent = parent->GetParent())
    if (parent == root)
      return true;
  return false;
}

class CONVERSATION_TEST : public ::testing::Test
{
protected:
  explicit CONVERSATION_TEST(bool withTalking = true) : m_Session(PoseLists(withTalking)) {}

  void SetUp() override
  {
    // Every test loads the shared lists from its own dataset.
    CHARACTER_ACTIVITY_CONVERSATION::ReleaseSharedPoses();
    ASSERT_TRUE(m_Session.IsReady());
    ASSERT_TRUE(m_Session.World().IsReady());
    SeedRand(7);
  }
  void TearDown() override { CHARACTER_ACTIVITY_CONVERSATION::ReleaseSharedPoses(); }

  // The guide at (-5, -5) facing +z, in Idle.
  void MakeGuide()
  {
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&m_Session.World().Game(), {}, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
    m_Watching = dynamic_cast<CHARACTER_BEHAVIOUR_WATCHING*>(m_Guide->GetBehaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING));
    m_Conversation = dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(
        m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION));
    ASSERT_NE(m_Watching, nullptr);
    ASSERT_NE(m_Conversation, nullptr);
    ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  }

  // A box in the hall at `degrees` off the guide's forward, 3 m away.
  TEST_MOVABLE* BoxAt(float degrees, const char* name)
  {
    const float radians = degrees * 3.14159265f / 180.0f;
    TEST_MOVABLE* box =
        m_Session.World().AddMovable(name, -5.0f + 3.0f * std::sin(radians), -5.0f + 3.0f * std::cos(radians));
    EXPECT_TRUE(box && box->AddToWorld());
    return box;
  }

  int Watch(const char* name)
  {
    PROPERTY argument("Entity Name", TYPED_VALUE(name));
    return m_Guide->GetMethodTable().Invoke("Watch", &argument);
  }

  // What the speech does when the speaker addresses the guide.
  bool Address(const char* speaker)
  {
    PROPERTY name("Entity", TYPED_VALUE(speaker));
    return m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION, &name) && m_Conversation->StartListening();
  }

  // The guide's frame as far as these parts go: activity, graph, behaviours.
  void Frames(int count)
  {
    POSE* pose = m_Guide->GetModel()->m_Pose;
    for (int i = 0; i < count; ++i)
    {
      m_Guide->UpdateActivities(CHARACTER_FRAME_SECONDS);
      for (int r = 0; r < CHARACTER_ROOT_COUNT; ++r)
        if (EMPTY_NODE* root = m_Guide->GetRoot(r))
          root->Update(CHARACTER_FRAME_SECONDS, pose);
      m_Guide->UpdateBehaviours(CHARACTER_FRAME_SECONDS);
    }
  }

  std::string Text(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }

  TEST_FRAMEWORK_MAKERS m_Makers = ConversationMakers();
  CHARACTER_TEST_SESSION m_Session;
  OWNED<CHARACTER> m_Guide;
  CHARACTER_BEHAVIOUR_WATCHING* m_Watching = nullptr;
  CHARACTER_ACTIVITY_CONVERSATION* m_Conversation = nullptr;
};

class CONVERSATION_WITHOUT_TALKING_TEST : public CONVERSATION_TEST
{
protected:
  CONVERSATION_WITHOUT_TALKING_TEST() : CONVERSATION_TEST(false) {}
};
} // namespace

// Watching the player (a crate stands in for him) when the speaker addresses
// him from the side, the guide turns to the speaker while the speech runs;
// finished, he goes back to idling and watches the player again.
TEST_F(CONVERSATION_TEST, AWatcherTurnsToTheSpeakerAndWatchesThePlayerAgainAfterwards)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  TEST_MOVABLE* player = BoxAt(0.0f, "Crate");
  TEST_MOVABLE* speaker = BoxAt(60.0f, "Speaker");
  ASSERT_TRUE(player && speaker);
  ASSERT_EQ(Watch("Crate"), 1);
  Frames(1);
  ASSERT_EQ(m_Guide->GetLookTarget(), player);

  ASSERT_TRUE(Address("Speaker"));
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_CONVERSATION);
  EXPECT_EQ(Text("Conversation Target"), "Speaker");
  EXPECT_TRUE(m_Conversation->ReturnsToPrevious());
  EXPECT_TRUE(m_Conversation->AllowsWatching());
  EXPECT_EQ(m_Conversation->GetTalkState(), CHARACTER_ACTIVITY_CONVERSATION::TALK_STATE_LISTENING);
  EXPECT_EQ(m_Conversation->GetWatchingWasActive(), 1);
  EXPECT_EQ(m_Watching->GetTarget(), speaker);
  EXPECT_EQ(Text("Watching Target"), "Speaker");

  Frames(1);
  EXPECT_EQ(m_Guide->GetLookTarget(), speaker);
  EXPECT_TRUE(m_Guide->IsTurning()) << "60 degrees off: the body turns to the speaker";
  Frames(80);
  EXPECT_EQ(m_Conversation->GetTarget(), speaker);

  // The speech is over: back to idling, watching the player.
  m_Conversation->SetFinished(true);
  Frames(1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_FALSE(m_Conversation->IsRunning());
  EXPECT_EQ(m_Conversation->GetTalkState(), CHARACTER_ACTIVITY_CONVERSATION::TALK_STATE_SILENT);
  EXPECT_NE(m_Watching->GetActiveValue(), 0);
  EXPECT_EQ(Text("Watching Target"), "Crate");
  EXPECT_EQ(m_Watching->GetTarget(), player);
  EXPECT_EQ(m_Guide->GetLookTarget(), player);
}

// Not watching anything when addressed, the guide watches the speaker for
// the speech and nothing afterwards; a new partner while it runs is watched
// in turn.
TEST_F(CONVERSATION_TEST, ANonWatcherStopsWatchingAtTheEnd)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  TEST_MOVABLE* speaker = BoxAt(10.0f, "Speaker");
  TEST_MOVABLE* other = BoxAt(-10.0f, "Other");
  ASSERT_TRUE(speaker && other);
  ASSERT_EQ(m_Watching->GetActiveValue(), 0);

  ASSERT_TRUE(Address("Speaker"));
  EXPECT_EQ(m_Conversation->GetWatchingWasActive(), 0);
  EXPECT_NE(m_Watching->GetActiveValue(), 0);
  Frames(2);
  EXPECT_EQ(m_Guide->GetLookTarget(), speaker);

  m_Guide->GetProperties().Find("Conversation Target")->SetValue(TYPED_VALUE("Other"));
  Frames(2);
  EXPECT_EQ(m_Watching->GetTarget(), other);
  EXPECT_EQ(m_Guide->GetLookTarget(), other);

  m_Conversation->SetFinished(true);
  Frames(1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_EQ(m_Watching->GetActiveValue(), 0);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
  Frames(2);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);
}

// The talk state decides which gesture node is in the third root: talking,
// listening or none, each fading in and out; none while the activity is not
// running, whatever the state.
TEST_F(CONVERSATION_TEST, TheTalkStatePlacesTheRightNode)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(BoxAt(0.0f, "Speaker"), nullptr);
  EMPTY_NODE* root = m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS);
  RANDOM_NODE* talking = m_Conversation->GetTalkingNode();
  RANDOM_NODE* listening = m_Conversation->GetListeningNode();
  ASSERT_TRUE(root && talking && listening);
  EXPECT_STREQ(talking->GetName(), "Talking");
  EXPECT_STREQ(listening->GetName(), "Listening");
  for (RANDOM_NODE* node : {talking, listening})
  {
    EXPECT_EQ(node->GetBlendMap(), m_Guide->GetBlendMap());
    EXPECT_NE(node->GetBlendMap(), nullptr);
    EXPECT_FALSE(node->GetPickOnce());
    EXPECT_FALSE(node->GetAdd());
    EXPECT_FALSE(node->IsAutoDelete());
  }
  EXPECT_FLOAT_EQ(talking->GetTotalWeight(), 5.0f);
  EXPECT_FLOAT_EQ(listening->GetTotalWeight(), 3.5f);
  EXPECT_EQ(CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses().GetCount(), 4);

  // Not running: the state is kept, nothing shows.
  EXPECT_TRUE(m_Conversation->StartTalking());
  Frames(2);
  EXPECT_EQ(talking->GetParent(), nullptr);

  PROPERTY name("Entity", TYPED_VALUE("Speaker"));
  ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION, &name));
  struct STEP
  {
    int m_State;
    bool m_Talking;
    bool m_Listening;
  };
  const STEP steps[] = {{1, true, false}, {2, false, true}, {0, false, false}, {2, false, true}, {1, true, false}};
  int index = 0;
  for (const STEP& step : steps)
  {
    SCOPED_TRACE(index++);
    if (step.m_State == 1)
      m_Conversation->StartTalking();
    else if (step.m_State == 2)
      m_Conversation->StartListening();
    else
      m_Conversation->StopTalking();
    EXPECT_EQ(m_Conversation->GetTalkState(), step.m_State);
    // Fading in, the wanted node is under the root at once.
    EXPECT_TRUE(!step.m_Talking || IsBelow(talking, root));
    EXPECT_TRUE(!step.m_Listening || IsBelow(listening, root));
    // Past the longest fade only the wanted node is left, straight under the root.
    Frames(40);
    EXPECT_EQ(talking->GetParent() == root, step.m_Talking);
    EXPECT_EQ(listening->GetParent() == root, step.m_Listening);
    EXPECT_EQ(talking->GetParent() != nullptr, step.m_Talking);
    EXPECT_EQ(listening->GetParent() != nullptr, step.m_Listening);
  }

  // A quick change back turns the fade-out round.
  m_Conversation->StartListening();
  Frames(2);
  m_Conversation->StartTalking();
  Frames(40);
  EXPECT_EQ(talking->GetParent(), root);
  EXPECT_EQ(listening->GetParent(), nullptr);

  // The end of the speech takes the gesture away.
  m_Conversation->SetFinished(true);
  Frames(40);
  EXPECT_EQ(m_Conversation->GetTalkState(), 0);
  EXPECT_EQ(talking->GetParent(), nullptr);
  EXPECT_EQ(listening->GetParent(), nullptr);
}

// Switching the blend map off gives nodes made without it before the graph
// runs again; the guide going away with a node in the graph leaves nothing
// behind (ASan watches).
TEST_F(CONVERSATION_TEST, TheNodesFollowTheBlendMapSwitchAndGoWithTheGuide)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(BoxAt(0.0f, "Speaker"), nullptr);
  ASSERT_TRUE(Address("Speaker"));
  Frames(5);
  ASSERT_TRUE(IsBelow(m_Conversation->GetListeningNode(), m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)));
  m_Guide->GetProperties().Find("Use blendmap")->SetValue(TYPED_VALUE(false));
  Frames(1);
  RANDOM_NODE* listening = m_Conversation->GetListeningNode();
  ASSERT_NE(listening, nullptr);
  EXPECT_EQ(listening->GetBlendMap(), nullptr);
  EXPECT_TRUE(IsBelow(listening, m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS)));
  Frames(40);
  EXPECT_EQ(listening->GetParent(), m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS));
  m_Guide.reset();
}

// The required files: each list, then its clips, from the character source.
TEST_F(CONVERSATION_TEST, CollectsBothListsAndTheirClips)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  m_Conversation->CollectRequiredFiles(names, sources);
  std::vector<std::string> listed;
  for (int i = 0; i < names.GetCount(); ++i)
    listed.emplace_back(names.GetAt(i));
  const std::vector<std::string> expected = {TALKING_FILE, "GuideStand", "GuideRecoil", "GuideBlink",
                                             "GuideTurnLeftSmall", LISTENING_FILE, "GuideWalk"};
  EXPECT_EQ(listed, expected);
  ASSERT_EQ(sources.GetCount(), names.GetCount());
  EXPECT_NE(sources.GetAt(0), nullptr);
  EXPECT_EQ(sources.GetAt(0), m_Session.Dataset().GetKindSource(PALETTE_CHARACTER));
  // Listed already: not again.
  m_Conversation->CollectRequiredFiles(names, sources);
  EXPECT_EQ(names.GetCount(), static_cast<int>(expected.size()));
  names.FreeAll();
}

// Without "TalkingPoses.list" every guide's initialisation says so (the
// listening list, loaded once, says nothing more) and the guide still works;
// once the file is there the next load succeeds and the message stops.
TEST_F(CONVERSATION_WITHOUT_TALKING_TEST, AMissingTalkingListIsReportedUntilALoadSucceeds)
{
  const auto count = [this](const char* text) {
    int found = 0;
    for (const std::string& said : m_Session.Boxes().m_Texts)
      found += said.find(text) != std::string::npos ? 1 : 0;
    return found;
  };
  OWNED<CHARACTER> guides[3];
  for (int i = 0; i < 3; ++i)
  {
    bool initialised = false;
    guides[i].reset(MakeTestGuide(&m_Session.World().Game(), {}, &initialised, TEST_GUIDE_ENTRY,
                                  ("Guide" + std::to_string(i)).c_str()));
    ASSERT_TRUE(guides[i] && initialised);
    EXPECT_EQ(count(TALKING_FAILED), i + 1);
  }
  EXPECT_EQ(count(LISTENING_FAILED), 0);
  EXPECT_TRUE(CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses().IsEmpty());
  EXPECT_EQ(CHARACTER_ACTIVITY_CONVERSATION::GetListeningPoses().GetCount(), 4);

  // Talking with no gestures to show is no fault.
  auto* conversation =
      dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(guides[0]->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION));
  ASSERT_NE(conversation, nullptr);
  PROPERTY name("Entity", TYPED_VALUE(""));
  ASSERT_TRUE(guides[0]->StartActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION, &name));
  EXPECT_TRUE(conversation->StartTalking());
  POSE* pose = guides[0]->GetModel()->m_Pose;
  for (int i = 0; i < 20; ++i)
  {
    guides[0]->UpdateActivities(CHARACTER_FRAME_SECONDS);
    guides[0]->GetRoot(CHARACTER_ROOT_ACTIONS)->Update(CHARACTER_FRAME_SECONDS, pose);
  }
  EXPECT_EQ(conversation->GetTalkingNode()->GetParent(), guides[0]->GetRoot(CHARACTER_ROOT_ACTIONS));

  ASSERT_TRUE(WriteText(m_Session.DataFolder() / SAMPLE_CHARACTERS_FOLDER / TALKING_FILE, TALKING_TEXT));
  for (int i = 0; i < 2; ++i)
  {
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(&m_Session.World().Game(), {}, &initialised, TEST_GUIDE_ENTRY,
                                         ("Later" + std::to_string(i)).c_str()));
    ASSERT_TRUE(guide && initialised);
  }
  EXPECT_EQ(count(TALKING_FAILED), 3);
  EXPECT_EQ(CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses().GetCount(), 4);
}

// The shared lists outlive a cleared clip cache (as between tests): the next
// guide finds their clips gone, loads them again and gestures with live clips.
TEST_F(CONVERSATION_TEST, ListsWhoseClipsTheCacheDroppedAreLoadedAgain)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses().GetCount(), 4);
  m_Guide.reset();
  ClearAnimCaches();

  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  const WEIGHTED_POSE_LIST& talking = CHARACTER_ACTIVITY_CONVERSATION::GetTalkingPoses();
  ASSERT_EQ(talking.GetCount(), 4);
  const ANIM_CACHE_ENTRY* entry = GetAnimCache().FindEntry("GuideStand");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(talking.GetAt(0).m_Clip, entry->m_Clip.get());
  EXPECT_EQ(CHARACTER_ACTIVITY_CONVERSATION::GetListeningPoses().GetCount(), 4);
  ASSERT_NE(BoxAt(0.0f, "Speaker"), nullptr);
  ASSERT_TRUE(Address("Speaker"));
  m_Conversation->StartTalking();
  Frames(100);
  EXPECT_EQ(m_Conversation->GetTalkingNode()->GetParent(), m_Guide->GetRoot(CHARACTER_ROOT_ACTIONS));
}

// The speech pauses the guide's vehicle. One that was on the move (here
// turning, so he could not turn anew) sets off again when it ends; one that
// stood stays stopped.
TEST_F(CONVERSATION_TEST, TheWalkPausedForTheSpeechResumesOnlyWhenItWasUnderWay)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  TEST_MOVABLE* speaker = BoxAt(90.0f, "Speaker");
  ASSERT_NE(speaker, nullptr);
  VEHICLE_CONTROLLER* vehicle = m_Guide->GetVehicleController();
  ASSERT_NE(vehicle, nullptr);
  PROPERTY name("Entity", TYPED_VALUE("Speaker"));
  for (const bool underWay : {true, false})
  {
    SCOPED_TRACE(underWay);
    vehicle->Start();
    if (underWay)
    {
      ASSERT_TRUE(m_Guide->TurnToFace(speaker));
    }
    ASSERT_EQ(m_Guide->CanTurn(), !underWay);
    ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION, &name));
    EXPECT_EQ(m_Conversation->GetCouldTurn(), !underWay);
    EXPECT_TRUE(vehicle->IsBraking());
    m_Conversation->SetFinished(true);
    Frames(1);
    ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    EXPECT_EQ(vehicle->IsBraking(), !underWay);
    // Let the turn end before the next round.
    for (int frame = 0; frame < 200 && m_Guide->IsTurning(); ++frame)
      Frames(1);
    ASSERT_FALSE(m_Guide->IsTurning());
  }
}

// Guides whose game block starts them in a conversation with odd partners
// and odd watching settings: each initialises, follows the speech's calls,
// finishes back in Idle with watching as the block set it, and goes cleanly.
TEST_F(CONVERSATION_TEST, OddPartnersFromTheGameBlockChangeNothingElse)
{
  ASSERT_NE(BoxAt(0.0f, "Speaker"), nullptr);
  const std::string longName(900, 'x');
  const GUIDE_SETTINGS cases[] = {
      {{"Current Activity", "Conversation"}, {"Conversation Target", ""}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", "Guide"}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", "../../etc/passwd"}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", longName}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", "Please choose..."}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", "Speaker"}, {"Watching Active", "yes"},
       {"Watching Target", "Nobody"}},
      {{"Current Activity", "Conversation"}, {"Conversation Target", "Speaker"}, {"Watching Active", "-7"},
       {"Watching Target", ""}},
      {{"Current Activity", "conversation"}, {"Conversation Target", "Speaker"}},
  };
  int index = 0;
  for (const GUIDE_SETTINGS& settings : cases)
  {
    SCOPED_TRACE(index++);
    bool initialised = false;
    m_Guide.reset(MakeTestGuide(&m_Session.World().Game(), settings, &initialised));
    ASSERT_TRUE(m_Guide && initialised);
    m_Guide->SetPosition(VECTOR3(-5.0f, 0.0f, -5.0f));
    m_Conversation = dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(
        m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION));
    ASSERT_NE(m_Conversation, nullptr);
    const bool talking = settings[0].m_Value == std::string("Conversation");
    // An activity name in the wrong case is no activity: the guide stays in Idle.
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(),
              talking ? CHARACTER_ACTIVITY_NUMBER_CONVERSATION : CHARACTER_ACTIVITY_NUMBER_IDLE);
    // What the block set (none: empty), which the conversation changed at once.
    std::string watchingBefore;
    for (const GUIDE_SETTING& setting : settings)
      if (setting.m_Key == "Watching Target")
        watchingBefore = *setting.m_Value;
    m_Conversation->StartListening();
    Frames(3);
    m_Conversation->StartTalking();
    Frames(3);
    m_Conversation->SetFinished(true);
    Frames(20);
    EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    EXPECT_EQ(m_Conversation->GetTalkState(), talking ? 0 : 1);
    EXPECT_EQ(m_Conversation->GetTalkingNode()->GetParent(), nullptr);
    EXPECT_EQ(Text("Watching Target"), watchingBefore);
    m_Guide.reset();
  }
}

// The activities made again while a speech runs (a new body): the remade
// conversation runs on, and its end still gives back the Watching setting
// from before the speech, not the speaker.
TEST_F(CONVERSATION_TEST, ActivitiesMadeAgainDuringASpeechStillRestoreWatching)
{
  MakeGuide();
  ASSERT_FALSE(HasFatalFailure());
  TEST_MOVABLE* player = BoxAt(0.0f, "Crate");
  TEST_MOVABLE* speaker = BoxAt(60.0f, "Speaker");
  ASSERT_TRUE(player && speaker);
  ASSERT_EQ(Watch("Crate"), 1);
  ASSERT_TRUE(Address("Speaker"));
  Frames(2);
  ASSERT_EQ(Text("Watching Target"), "Speaker");

  ASSERT_TRUE(m_Guide->CreateActivities());
  m_Conversation =
      dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(m_Guide->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION));
  ASSERT_NE(m_Conversation, nullptr);
  ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_CONVERSATION);
  EXPECT_TRUE(m_Conversation->IsRunning());
  EXPECT_EQ(Text("Watching Target"), "Speaker");
  Frames(2);

  m_Conversation->SetFinished(true);
  Frames(1);
  EXPECT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_EQ(Text("Watching Target"), "Crate");
  EXPECT_NE(m_Watching->GetActiveValue(), 0);
  EXPECT_EQ(m_Watching->GetTarget(), player);
}

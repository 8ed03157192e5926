// The speech event player: timing files read through a folder reader into
// records and properties, written back, and played through the real sound
// device in pull mode while the player's own thread fires the events.
#include "audio/speech_event_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_manager.h"
#include "core/disk_source.h"
#include "tests/audio/audio_test_support.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{
// Both arguments go into the text as they are, so the caller supplies well-formed, already escaped
// XML: an ampersand in a property has to be passed as its entity. Properties and events end up as
// siblings directly under the Script root, where the loader looks for them.
std::string MakeTsf(const std::string& properties, const std::string& events)
{
  return "<?xml version=\"1.0\"?>\r\n<Script>\r\n  <Properties>" + properties + "</Properties>\r\n  <Events>\r\n" +
         events + "  </Events>\r\n</Script>\r\n";
}

// Counts the threads of the whole process, one directory entry per thread, including those the
// sound device may own. The figure is therefore only useful when compared with an earlier count.
int CountThreads()
{
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// What one callback delivered, with the player's position read inside that same callback, so a
// test can check when an event fired as well as which one.
struct FIRED
{
  int m_Id;
  uint32_t m_First;
  uint32_t m_Second;
  int32_t m_Position;
};

// Holds the device in pull mode, so sound advances only as a test pulls frames. Two paths lead
// back to the test: Hook gathers the samples and the rate, and OnEvent gathers the fired events
// from the player's thread.
class SPEECH_EVENT_PLAYER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    ASSERT_TRUE(m_Manager->HasDevice());
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&SPEECH_EVENT_PLAYER_TEST::Hook, this);
    // One frame is pulled only to make the hook report the device's rate. PullPaced and
    // WriteCounterWav compute with m_Rate, so this has to come before either is used.
    PullFrames(1);
    ASSERT_GT(m_Rate, 0);
    // Drops the probe frame, so that captured samples start with what the test itself pulls.
    m_Left.clear();
    m_Reader = std::make_unique<FILEREADER_DISK>(m_Folder.Path().c_str());
    m_Player = std::make_unique<SPEECH_EVENT_PLAYER>(m_Manager.get());
  }

  void TearDown() override
  {
    // Members are destroyed in reverse order, which would take m_Fired and its lock away before
    // the player. Destroying the player here ends its thread while everything OnEvent writes to
    // still exists.
    m_Player.reset();
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
  }

  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int rate)
  {
    auto* test = static_cast<SPEECH_EVENT_PLAYER_TEST*>(data);
    test->m_Rate = rate;
    // Samples are interleaved and only the first channel of each frame is kept: with two channels,
    // frame 3 is read from samples[6].
    for (size_t i = 0; i < frames; ++i)
      test->m_Left.push_back(samples[i * size_t(channels)]);
  }

  // Runs on the player's thread while the test thread polls the list, hence the lock around the
  // append.
  static void OnEvent(void* user, int id, uint32_t first, uint32_t second)
  {
    auto* test = static_cast<SPEECH_EVENT_PLAYER_TEST*>(user);
    std::lock_guard<std::mutex> guard(test->m_FiredLock);
    test->m_Fired.push_back({id, first, second, test->m_Player->GetPosition()});
  }

  // Returns a copy taken under the lock, so a test can index it freely while the player's thread
  // goes on adding to the original.
  std::vector<FIRED> Fired()
  {
    std::lock_guard<std::mutex> guard(m_FiredLock);
    return m_Fired;
  }

  // The buffer is scratch space with room for eight samples per frame, and its content is dropped.
  // Tests hear the sound through Hook instead.
  void PullFrames(size_t frames)
  {
    std::vector<int16_t> out(frames * 8);
    DirectSoundPullFrames(out.data(), frames);
  }

  // Pulls 10 ms blocks at real-time pace (the event thread keeps its own
  // clock) until `until` says so or the time is up.
  template <typename UNTIL>
  void PullPaced(int milliseconds, UNTIL until)
  {
    auto next = std::chrono::steady_clock::now();
    // The condition is checked before each block, so pulling stops within one block of its coming
    // true. The limit counts blocks rather than measured time: 400 gives at most 40 pulls.
    for (int done = 0; done < milliseconds && !until(); done += 10)
    {
      // A hundredth of the rate is 10 ms of sound, for example 480 frames at 48000 Hz.
      PullFrames(size_t(m_Rate / 100));
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      // After the sleep the clock has reached or passed the deadline, so the next wait counts from
      // the actual wake-up. A late block is not followed by a burst of quick ones, which would
      // push the sound ahead of the event thread's clock.
      next = std::max(next, std::chrono::steady_clock::now());
    }
  }

  // Writes a mono 16-bit file at the device's own rate in which frame i holds CounterSample(i), so
  // captured sound can be matched to the frame it came from. Returns the name it was given.
  std::string WriteCounterWav(const std::string& name, int milliseconds)
  {
    // The product is taken in 64 bits: at 48000 Hz a 32-bit one would overflow beyond about 44
    // seconds. As an example, 200 ms at that rate gives 9600 frames.
    const int frames = int(int64_t(milliseconds) * m_Rate / 1000);
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
      samples[size_t(i)] = CounterSample(i);
    const std::vector<uint8_t> bytes = BuildPcmWav(uint32_t(m_Rate), 1, 16, SamplesToBytes16(samples));
    m_Folder.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return name;
  }

  bool LoadText(const std::string& name, const std::string& text)
  {
    m_Folder.WriteFile(name, text);
    return m_Player->LoadTsf(name.c_str(), m_Reader.get());
  }

  // Checks on the way that the returned length matches the copied text. That holds only for values
  // that fit the buffer, since the player reports the whole length even when it cuts the text. A
  // missing property and an empty one both come back as an empty string.
  std::string Property(const char* name)
  {
    char buffer[TSF_NAME_SIZE];
    const int length = m_Player->GetTsfProperty(name, buffer, sizeof buffer);
    EXPECT_EQ(size_t(length), std::strlen(buffer));
    return buffer;
  }

  TEMP_FOLDER m_Folder;
  std::unique_ptr<AUDIO_MANAGER> m_Manager;
  std::unique_ptr<FILEREADER_DISK> m_Reader;
  std::unique_ptr<SPEECH_EVENT_PLAYER> m_Player;
  std::vector<int16_t> m_Left;
  int m_Rate = 0;
  // Guards m_Fired, which is filled on the player's thread and read on the test's.
  std::mutex m_FiredLock;
  std::vector<FIRED> m_Fired;
};

// ---- records and properties ----

TEST_F(SPEECH_EVENT_PLAYER_TEST, EventsBecomeRecordsByValue)
{
  // One element as written in the file, with the record fields it must turn into.
  struct CASE
  {
    const char* m_Element;
    uint16_t m_Kind;
    uint64_t m_Time;
    uint32_t m_First;
    uint32_t m_Second;
  };
  // For a word, Length becomes the first parameter and Start the second. For a viseme, the first
  // packs Duration into the high 16 bits and NextViseme into the low 16: 80 is 0x50, so 80 and 3
  // give 0x00500003. ThisViseme is the second. Cutting to 16 bits turns id 65541, which is
  // 0x10005, into 5, and Duration 65537 into 1.
  const CASE cases[] = {
      {"<Start Id=\"1\" Time=\"0\"/>", 1, 0, 0, 0},
      {"<Word Id=\"5\" Time=\"120\" Length=\"5\" Start=\"12\"/>", 5, 120, 5, 12},
      {"<Viseme Id=\"8\" Time=\"130\" Duration=\"80\" NextViseme=\"3\" ThisViseme=\"7\"/>", 8, 130, 0x00500003, 7},
      // Missing attributes read 0; other kinds keep no parameters.
      {"<Event/>", 0, 0, 0, 0},
      {"<Word Id=\"5\"/>", 5, 0, 0, 0},
      {"<Bookmark Id=\"3\" Time=\"40\" Length=\"9\" Duration=\"9\"/>", 3, 40, 0, 0},
      // Times are signed and sign-extended; ids keep 16 bits.
      {"<Event Id=\"-1\" Time=\"-5\"/>", 0xFFFF, 0xFFFFFFFFFFFFFFFBull, 0, 0},
      {"<Word Id=\"65541\" Time=\"2147483647\" Length=\"-1\" Start=\"7\"/>", 5, 2147483647, 0xFFFFFFFF, 7},
      // Viseme fields are cut to their 16 bits.
      {"<Viseme Id=\"8\" Duration=\"65537\" NextViseme=\"65539\" ThisViseme=\"65543\"/>", 8, 0, 0x00010003, 7},
      // Decimal only, read up to the first other character; beyond 32 bits, 0.
      {"<Word Id=\" 5\" Time=\"12abc\" Length=\"0x10\" Start=\"abc\"/>", 5, 12, 0, 0},
      {"<Event Id=\"2\" Time=\"2147483648\"/>", 2, 0, 0, 0},
      {"<Event Id=\"2\" Time=\"-2147483648\"/>", 2, 0xFFFFFFFF80000000ull, 0, 0},
      {"<Event Id=\"2\" Time=\"99999999999999999999999\"/>", 2, 0, 0, 0},
      {"<Event Id=\"2\" Time=\"000000000000000000042\"/>", 2, 42, 0, 0},
      // A repeated attribute counts once, the first.
      {"<Word Id=\"5\" Length=\"3\" Length=\"4\" Start=\"1\" Id=\"8\"/>", 5, 0, 3, 1},
  };
  std::string events;
  // The comment placed after each element must not become a record, or the count below would no
  // longer equal the number of cases.
  for (const CASE& item : cases)
    events += std::string("    ") + item.m_Element + "\r\n    <!-- not an event -->\r\n";
  ASSERT_TRUE(LoadText("records.tsf", MakeTsf("", events)));

  SPEECH_TIMING_EVENT* records = nullptr;
  const int count = m_Player->GetAllEvents(&records);
  ASSERT_EQ(count, int(std::size(cases)));
  ASSERT_NE(records, nullptr);
  for (int i = 0; i < count; ++i)
  {
    SCOPED_TRACE(cases[i].m_Element);
    EXPECT_EQ(records[i].m_Kind, cases[i].m_Kind);
    EXPECT_EQ(records[i].m_Reserved, 0);
    EXPECT_EQ(records[i].m_Stream, 0u);
    EXPECT_EQ(records[i].m_TimeMs, cases[i].m_Time);
    EXPECT_EQ(records[i].m_Param1, cases[i].m_First);
    EXPECT_EQ(records[i].m_Param2, cases[i].m_Second);
  }
  // The array belongs to the caller and is released with free, not delete.
  std::free(records);

  // The list is rewound: a second call gives the same.
  ASSERT_EQ(m_Player->GetAllEvents(&records), count);
  EXPECT_EQ(records[1].m_Param2, 12u);
  std::free(records);
  EXPECT_EQ(m_Player->GetAllEvents(nullptr), 0);
  EXPECT_FALSE(SPEECH_EVENT_PLAYER::ParseTsfEvent(XML_ELEMENT(), records));
}

// An Events element that is present but holds no child elements still loads. Comments and loose
// text inside it do not count as events.
TEST_F(SPEECH_EVENT_PLAYER_TEST, EmptyEventsGiveNoArray)
{
  for (const char* events : {"<Events></Events>", "<Events/>", "<Events> <!-- none --> text </Events>"})
  {
    SCOPED_TRACE(events);
    ASSERT_TRUE(LoadText("empty.tsf", std::string("<Script>") + events + "</Script>"));
    // Starts as a non-null address that is never followed, so the check below proves that
    // GetAllEvents itself sets the pointer to null when there is nothing to return.
    SPEECH_TIMING_EVENT* records = reinterpret_cast<SPEECH_TIMING_EVENT*>(this);
    EXPECT_EQ(m_Player->GetAllEvents(&records), 0);
    EXPECT_EQ(records, nullptr);
  }
}

TEST_F(SPEECH_EVENT_PLAYER_TEST, FilesWithoutScriptOrEventsDoNotLoad)
{
  const std::string good = MakeTsf("<Text>Hi</Text>", "<Event Id=\"1\"/>");
  // In turn: a wrong root, no Events at all, Events nested inside Properties instead of directly
  // under Script, an unclosed root, an empty file and plain text.
  const char* const bad[] = {
      "<Speech><Events><Event Id=\"1\"/></Events></Speech>",
      "<Script><Properties><Text>Hi</Text></Properties></Script>",
      "<Script><Properties><Events><Event Id=\"1\"/></Events></Properties></Script>",
      "<Script><Events><Event Id=\"1\"/></Events>",
      "",
      "not xml at all",
  };
  for (const char* text : bad)
  {
    SCOPED_TRACE(text);
    // A good file first: a failed load lets it go.
    ASSERT_TRUE(LoadText("good.tsf", good));
    EXPECT_FALSE(LoadText("bad.tsf", text));
    // The good file had "Hi" here, so an empty answer shows that the failed load left nothing of
    // it behind.
    EXPECT_EQ(Property("Text"), "");
    SPEECH_TIMING_EVENT* records = nullptr;
    EXPECT_EQ(m_Player->GetAllEvents(&records), 0);
    EXPECT_EQ(records, nullptr);
  }
  EXPECT_FALSE(m_Player->LoadTsf("missing.tsf", m_Reader.get()));
  EXPECT_FALSE(m_Player->LoadTsf("good.tsf", nullptr));
  EXPECT_FALSE(m_Player->LoadTsf(std::string(300, 'a').c_str(), m_Reader.get()));
  // A NUL ends the text: what follows is not read.
  EXPECT_TRUE(LoadText("nul.tsf", good + std::string(1, '\0') + "<<<garbage"));
}

TEST_F(SPEECH_EVENT_PLAYER_TEST, PropertiesReadAsTheirText)
{
  ASSERT_TRUE(LoadText("props.tsf", MakeTsf("<Text>Hello &amp; goodbye</Text><AudioFile>line.wav</AudioFile>"
                                            "<AudioSource>TTS </AudioSource><Empty></Empty>",
                                            "<Event Id=\"1\"/>")));
  EXPECT_EQ(Property("Text"), "Hello & goodbye");
  EXPECT_EQ(Property("AudioFile"), "line.wav");
  // The trailing space is part of the value and is not trimmed.
  EXPECT_EQ(Property("AudioSource"), "TTS ");
  EXPECT_EQ(Property("Empty"), "");
  EXPECT_EQ(Property("Missing"), "");
  // Names are matched with their case: "text" does not find "Text".
  EXPECT_EQ(Property("text"), "");

  // A short buffer takes what fits; the answer is the whole length.
  char small[6];
  // The length is that of the decoded text: "Hello & goodbye" has 15 characters, with the entity
  // counted as one. Six bytes hold five characters and the terminating NUL. A null buffer of size
  // 0, as below, asks for the length alone.
  EXPECT_EQ(m_Player->GetTsfProperty("Text", small, sizeof small), 15);
  EXPECT_STREQ(small, "Hello");
  EXPECT_EQ(m_Player->GetTsfProperty("Text", nullptr, 0), 15);
  EXPECT_EQ(m_Player->GetTsfProperty(nullptr, small, sizeof small), 0);

  // Without "Properties" every property is missing.
  ASSERT_TRUE(LoadText("bare.tsf", "<Script><Events/></Script>"));
  EXPECT_EQ(Property("Text"), "");
  EXPECT_FALSE(m_Player->SetTsfProperty("Text", "x"));
}

// Follows an edit through memory, disk and a second player, then checks the cases in which saving
// is refused.
TEST_F(SPEECH_EVENT_PLAYER_TEST, SetPropertySavesAndReadsBack)
{
  ASSERT_TRUE(LoadText("edit.tsf", MakeTsf("<Text>old</Text><AudioSource>TTS</AudioSource>",
                                           "<Word Id=\"5\" Time=\"10\" Length=\"5\" Start=\"12\"/>")));
  EXPECT_STREQ(m_Player->GetTsfFilename(), "edit.tsf");
  // The markup characters have to be escaped on saving and decoded on loading for this value to
  // survive the round trip, and the byte 0xE9 must come back unchanged.
  EXPECT_TRUE(m_Player->SetTsfProperty("Text", "new <text> & caf\xE9"));
  EXPECT_TRUE(m_Player->SetTsfProperty("AudioSource", ""));
  // Setting changes a property that exists, even to an empty value as above, but does not add a
  // new one.
  EXPECT_FALSE(m_Player->SetTsfProperty("Missing", "x"));
  EXPECT_EQ(Property("Text"), "new <text> & caf\xE9");
  ASSERT_TRUE(m_Player->SaveTsf());

  // A separate player has none of the first one's state, so what it reports can only come from the
  // saved file.
  SPEECH_EVENT_PLAYER again(m_Manager.get());
  ASSERT_TRUE(again.LoadTsf("edit.tsf", m_Reader.get()));
  char text[64];
  EXPECT_EQ(again.GetTsfProperty("Text", text, sizeof text), 17);
  EXPECT_STREQ(text, "new <text> & caf\xE9");
  EXPECT_EQ(again.GetTsfProperty("AudioSource", text, sizeof text), 0);
  SPEECH_TIMING_EVENT* records = nullptr;
  ASSERT_EQ(again.GetAllEvents(&records), 1);
  EXPECT_EQ(records[0].m_Param1, 5u);
  EXPECT_EQ(records[0].m_Param2, 12u);
  std::free(records);

  // Read from an archive: its name is no path on disk, and nothing is
  // written wherever the program happens to run.
  const std::string zipped = MakeTsf("<Text>zipped</Text>", "");
  BYTES_READER archive(zipped.data(), zipped.size(), FILEREADER_KIND_ZIP, "zipped_speech.tsf");
  ASSERT_TRUE(m_Player->LoadTsf("zipped_speech.tsf", &archive));
  // The edit in memory succeeds even for a file read from an archive; only the save that follows
  // is refused.
  EXPECT_TRUE(m_Player->SetTsfProperty("Text", "changed"));
  EXPECT_FALSE(m_Player->SaveTsf());
  EXPECT_FALSE(std::filesystem::exists("zipped_speech.tsf"));

  // Nothing loaded, nothing saved.
  m_Player->Unload();
  EXPECT_FALSE(m_Player->SaveTsf());
  EXPECT_FALSE(m_Player->SetTsfProperty("Text", "x"));
}

TEST_F(SPEECH_EVENT_PLAYER_TEST, TooManyEventsAreRefusedBeforeAllocating)
{
  std::string events;
  events.reserve(size_t(TSF_MAX_EVENTS + 1) * 4);
  // The loop includes the limit itself, so it produces TSF_MAX_EVENTS + 1 elements, one too many.
  // The file still loads, and it is GetAllEvents that refuses the list.
  for (int i = 0; i <= TSF_MAX_EVENTS; ++i)
    events += "<e/>";
  ASSERT_TRUE(LoadText("huge.tsf", "<Script><Events>" + events + "</Events></Script>"));
  SPEECH_TIMING_EVENT* records = nullptr;
  EXPECT_EQ(m_Player->GetAllEvents(&records), 0);
  EXPECT_EQ(records, nullptr);
}

// ---- the speech's own sound ----

TEST_F(SPEECH_EVENT_PLAYER_TEST, SoundNameMustBeABareFileName)
{
  WriteCounterWav("line.wav", 200);
  // Real sounds exist both beside and below the reader's folder root, so these names must be
  // refused for their form and not because the file is missing.
  WriteCounterWav("sub/line.wav", 200);
  std::filesystem::create_directories(m_Folder.Path() / "inner");
  // The timing file is read from a folder one level down, while the sound is looked up through
  // m_Reader. Seen from the timing file, "../line.wav" would lead to an existing sound.
  FILEREADER_DISK inner((m_Folder.Path() / "inner").c_str());
  const std::string outside = (m_Folder.Path() / "line.wav").string();
  for (const std::string& name : {std::string("sub\\line.wav"), std::string("sub/line.wav"), std::string("..\\line.wav"),
                                  std::string("../line.wav"), std::string("C:line.wav"), outside, std::string(".."),
                                  std::string(""), std::string(300, 'a') + ".wav"})
  {
    SCOPED_TRACE(name);
    m_Folder.WriteFile("inner/speech.tsf", MakeTsf("<AudioFile>" + name + "</AudioFile>", "<Event Id=\"1\"/>"));
    ASSERT_TRUE(m_Player->LoadTsf("speech.tsf", &inner));
    EXPECT_LT(m_Player->LoadAudioFromTsf(m_Reader.get(), true), 0);
    EXPECT_EQ(m_Player->IsLoaded(), 0);
  }
  ASSERT_TRUE(LoadText("speech.tsf", MakeTsf("<AudioFile>line.wav</AudioFile>", "<Event Id=\"1\"/>")));
  ASSERT_EQ(m_Player->LoadAudioFromTsf(m_Reader.get(), true), 0);
  EXPECT_EQ(m_Player->IsLoaded(), 1);
  EXPECT_EQ(m_Player->GetDuration(), 200);
  // The timing file stays readable; another cannot be read while the sound is loaded.
  EXPECT_EQ(Property("AudioFile"), "line.wav");
  EXPECT_FALSE(m_Player->LoadTsf("speech.tsf", m_Reader.get()));
  EXPECT_EQ(Property("AudioFile"), "line.wav");
}

// Any position other than 0 is refused, before or after the start, and nothing can be restarted
// until a sound is loaded.
TEST_F(SPEECH_EVENT_PLAYER_TEST, RestartTakesOnlyPositionZero)
{
  EXPECT_FALSE(m_Player->RestartSpeech(0)); // nothing loaded
  WriteCounterWav("line.wav", 500);
  ASSERT_TRUE(LoadText("speech.tsf", MakeTsf("<AudioFile>line.wav</AudioFile>", "<Event Id=\"1\"/>")));
  ASSERT_EQ(m_Player->LoadAudioFromTsf(m_Reader.get(), true), 0);
  EXPECT_FALSE(m_Player->RestartSpeech(100));
  EXPECT_FALSE(m_Player->RestartSpeech(-1));
  EXPECT_TRUE(m_Player->RestartSpeech(0));
  // Restarting a sound that was not playing does not start it.
  EXPECT_EQ(m_Player->IsPlaying(), 0);
}

TEST_F(SPEECH_EVENT_PLAYER_TEST, EventsFireAtTheirTimesWhileTheSoundPlays)
{
  WriteCounterWav("line.wav", 1500);
  // The start has no time: it fires at the first pass after the sound starts.
  ASSERT_TRUE(LoadText("speech.tsf", MakeTsf("<AudioFile>line.wav</AudioFile>",
                                             "<Start Id=\"1\"/>\r\n"
                                             "<Word Id=\"5\" Time=\"200\" Length=\"5\" Start=\"12\"/>\r\n"
                                             "<Never Id=\"3\" Time=\"-10\"/>\r\n"
                                             "<Viseme Id=\"8\" Time=\"450\" Duration=\"80\" NextViseme=\"3\" "
                                             "ThisViseme=\"7\"/>\r\n"
                                             "<End Id=\"2\" Time=\"700\"/>\r\n")));
  // Set before the sound is loaded, because loading is what starts the event thread.
  m_Player->SetEventCallback(&SPEECH_EVENT_PLAYER_TEST::OnEvent, this);
  ASSERT_EQ(m_Player->LoadAudioFromTsf(m_Reader.get(), true), 0);
  ASSERT_EQ(m_Player->Play(0, 0), 0);

  // Restarted once the word has fired: the speech and its events begin again.
  PullPaced(3000, [&] { return Fired().size() >= 2; });
  // Exactly the start and the word: the event with time -10 comes next in the list and blocks the
  // viseme and the end behind it.
  ASSERT_EQ(Fired().size(), 2u);
  ASSERT_TRUE(m_Player->RestartSpeech(0));
  EXPECT_EQ(m_Player->IsPlaying(), 1);
  // Reading every event meanwhile leaves the thread's place in the list.
  PullPaced(3000, [&] { return Fired().size() >= 3; });
  SPEECH_TIMING_EVENT* records = nullptr;
  // All five events are returned, including those the thread has not fired, because this reads the
  // list independently of the thread's progress.
  EXPECT_EQ(m_Player->GetAllEvents(&records), 5);
  std::free(records);
  PullPaced(3000, [&] { return Fired().size() >= 4; });

  // The event of negative time never fires and holds up the rest: at most
  // one event a pass, in order.
  PullPaced(400, [] { return false; });
  // The expected order is 1, 5, then 1, 5 again after the restart.
  const std::vector<FIRED> fired = Fired();
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0].m_Id, 1);
  EXPECT_EQ(fired[1].m_Id, 5);
  EXPECT_EQ(fired[1].m_First, 5u);
  EXPECT_EQ(fired[1].m_Second, 12u);
  EXPECT_GE(fired[1].m_Position, 200);
  // The event thread runs on its own clock, so an event may fire late. The upper bound allows 400
  // ms for that, while the lower bound is strict: it must not fire early.
  EXPECT_LT(fired[1].m_Position, 200 + 400);
  EXPECT_EQ(fired[2].m_Id, 1);
  // The second start event was recorded at an earlier position than the word before it, which
  // shows that the sound went back and not only the event list.
  EXPECT_LT(fired[2].m_Position, fired[1].m_Position);
  EXPECT_EQ(fired[3].m_Id, 5);
  EXPECT_GE(fired[3].m_Position, 200);
  // The end event, which would stop the sound, is held up too, and the 1500 ms file has not run
  // out yet, so it is still playing.
  EXPECT_EQ(m_Player->IsPlaying(), 1);
}

// Here no event blocks the list, so the end event is reached at 600 ms and cuts a file that would
// otherwise run to 1500 ms.
TEST_F(SPEECH_EVENT_PLAYER_TEST, EndEventStopsTheSound)
{
  WriteCounterWav("line.wav", 1500);
  ASSERT_TRUE(LoadText("speech.tsf", MakeTsf("<AudioFile>line.wav</AudioFile>",
                                             "<Start Id=\"1\" Time=\"0\"/>\r\n"
                                             "<Viseme Id=\"8\" Time=\"300\" Duration=\"80\" NextViseme=\"3\" "
                                             "ThisViseme=\"7\"/>\r\n"
                                             "<End Id=\"2\" Time=\"600\"/>\r\n")));
  m_Player->SetEventCallback(&SPEECH_EVENT_PLAYER_TEST::OnEvent, this);
  ASSERT_EQ(m_Player->LoadAudioFromTsf(m_Reader.get(), true), 0);
  ASSERT_EQ(m_Player->Play(0, 0), 0);
  PullPaced(3000, [&] { return Fired().size() >= 3; });
  const std::vector<FIRED> fired = Fired();
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[1].m_Id, 8);
  EXPECT_EQ(fired[1].m_First, 0x00500003u);
  EXPECT_EQ(fired[1].m_Second, 7u);
  EXPECT_GE(fired[1].m_Position, 300);
  EXPECT_EQ(fired[2].m_Id, 2);
  EXPECT_GE(fired[2].m_Position, 600);
  EXPECT_LT(fired[2].m_Position, 600 + 400);
  // The third record appears as soon as the callback runs, which may be before the sound has
  // stopped, so the stop is waited for instead of checked once.
  EXPECT_TRUE(WaitUntil([&] { return m_Player->IsPlaying() == 0; }));
  // Nothing more is heard after the end.
  m_Left.clear();
  // Pulls a tenth of a second. The list was cleared first, so the loop sees only samples from
  // after the stop.
  PullFrames(size_t(m_Rate / 10));
  for (int16_t sample : m_Left)
    ASSERT_EQ(sample, 0);
}

TEST_F(SPEECH_EVENT_PLAYER_TEST, StreamedSpeechPlaysOnPastItsLastEvent)
{
  // A speech longer than its ring: the player's thread refills the ring
  // whether or not events are left, and ends the sound at its length.
  const int milliseconds = 3400;
  // Set before the load. With a ring of 1 second, the 3.4 second file has to be refilled several
  // times to play through.
  m_Player->SetRingSeconds(1.0f);
  WriteCounterWav("long.wav", milliseconds);
  ASSERT_TRUE(LoadText("speech.tsf", MakeTsf("<AudioFile>long.wav</AudioFile>", "<Start Id=\"1\" Time=\"0\"/>")));
  // Passing false leads to a streamed sound here, as the next check confirms; the other tests pass
  // true.
  ASSERT_EQ(m_Player->LoadAudioFromTsf(m_Reader.get(), false), 0);
  ASSERT_TRUE(m_Player->IsStreaming());
  ASSERT_EQ(m_Player->Play(0, 0), 0);
  // Allows 600 ms beyond the length, but returns as soon as the player reports that the sound has
  // ended.
  PullPaced(milliseconds + 600, [&] { return m_Player->IsPlaying() == 0; });
  EXPECT_EQ(m_Player->IsPlaying(), 0);

  // Every frame once, in order, then silence.
  const int64_t frames = int64_t(milliseconds) * m_Rate / 1000;
  // The index of the frame expected next. It advances on each non-zero sample, so one lost or
  // repeated frame shifts the comparison and shows up as many breaks. Zero samples are taken as
  // silence and skipped.
  int64_t heard = 0;
  size_t breaks = 0;
  for (int16_t sample : m_Left)
  {
    if (sample == 0)
      continue;
    if (heard >= frames || sample != CounterSample(heard))
      ++breaks;
    ++heard;
  }
  EXPECT_EQ(breaks, 0u);
  // Up to a twentieth of a second may be missing at the end. At 48000 Hz the file has 163200
  // frames, and more than 160800 must be heard.
  EXPECT_GT(heard, frames - m_Rate / 20);
  EXPECT_LE(heard, frames);
}

// ---- the event thread's life ----

TEST_F(SPEECH_EVENT_PLAYER_TEST, EventThreadLivesOnlyWhileASoundIsLoaded)
{
  // The fixture's own player goes first, so the baseline holds none of its threads and each later
  // difference belongs to the players made below.
  m_Player.reset();
  const int baseline = CountThreads();
  WriteCounterWav("line.wav", 300);
  m_Folder.WriteFile("speech.tsf", MakeTsf("<AudioFile>line.wav</AudioFile>", "<Event Id=\"1\"/>"));
  m_Folder.WriteFile("broken.tsf", MakeTsf("<AudioFile>missing.wav</AudioFile>", "<Event Id=\"1\"/>"));
  {
    // Made, used as a reader of timing files, destroyed: never a thread.
    SPEECH_EVENT_PLAYER reader(m_Manager.get());
    EXPECT_EQ(CountThreads(), baseline);
    ASSERT_TRUE(reader.LoadTsf("speech.tsf", m_Reader.get()));
    EXPECT_EQ(CountThreads(), baseline);
    // A sound that does not load starts nothing.
    ASSERT_TRUE(reader.LoadTsf("broken.tsf", m_Reader.get()));
    // The timing file is valid and only its sound is missing, so this tests a failure after a
    // successful LoadTsf.
    EXPECT_LT(reader.LoadAudioFromTsf(m_Reader.get(), true), 0);
    EXPECT_EQ(CountThreads(), baseline);
  }
  EXPECT_EQ(CountThreads(), baseline);
  {
    SPEECH_EVENT_PLAYER player(m_Manager.get());
    ASSERT_TRUE(player.LoadTsf("speech.tsf", m_Reader.get()));
    ASSERT_EQ(player.LoadAudioFromTsf(m_Reader.get(), true), 0);
    // The thread comes with the loaded sound, before Play is called.
    EXPECT_EQ(CountThreads(), baseline + 1);
    player.Unload();
    // Checked at once with no waiting, so Unload must not return until the thread has ended.
    EXPECT_EQ(CountThreads(), baseline);
    EXPECT_EQ(player.IsLoaded(), 0);
    // Loaded again and destroyed while it plays.
    ASSERT_TRUE(player.LoadTsf("speech.tsf", m_Reader.get()));
    ASSERT_EQ(player.LoadAudioFromTsf(m_Reader.get(), true), 0);
    ASSERT_EQ(player.Play(0, 0), 0);
    EXPECT_EQ(CountThreads(), baseline + 1);
  }
  // The destructor has to meet the same condition, here with the sound still playing.
  EXPECT_EQ(CountThreads(), baseline);
}
} // namespace

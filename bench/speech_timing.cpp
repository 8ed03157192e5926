// Reading a speech-timing file of 10,000 events: the speech event player's
// LoadTsf and GetAllEvents against the XML library's own parse of the same
// text and a walk that reads the same attributes into records, in the same
// run. Goal: within 1.5 times the library's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "audio/speech_event_player.h"
#include "bench/bench_compare.h"
#include "tests/support/bytes_reader.h"

namespace
{
constexpr int EVENT_COUNT = 10000;

// Words with the visemes between them, as a speech of a few minutes has.
std::string MakeTimingText()
{
  std::string text = "<?xml version=\"1.0\"?>\r\n<Script>\r\n  <Properties>\r\n"
                     "    <Text>A long speech for the benchmark.</Text>\r\n"
                     "    <AudioFile>long.wav</AudioFile>\r\n    <AudioSource>Recorded</AudioSource>\r\n"
                     "  </Properties>\r\n  <Events>\r\n    <Event Id=\"1\" Time=\"0\"/>\r\n";
  int time = 0;
  for (int i = 1; i < EVENT_COUNT - 1; ++i)
  {
    time += 37 + i % 50;
    if (i % 4 == 1)
      text += "    <Event Id=\"5\" Time=\"" + std::to_string(time) + "\" Length=\"" + std::to_string(3 + i % 9) +
              "\" Start=\"" + std::to_string(i * 5) + "\"/>\r\n";
    else
      text += "    <Event Id=\"8\" Time=\"" + std::to_string(time) + "\" Duration=\"" + std::to_string(40 + i % 80) +
              "\" NextViseme=\"" + std::to_string(i % 22) + "\" ThisViseme=\"" + std::to_string((i + 7) % 22) +
              "\"/>\r\n";
  }
  text += "    <Event Id=\"2\" Time=\"" + std::to_string(time + 100) + "\"/>\r\n  </Events>\r\n</Script>\r\n";
  return text;
}

// The library's own: parse, then read each event's attributes into a new
// array of records, as GetAllEvents hands out.
int ParseWithLibrary(const std::string& text)
{
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size()))
    return 0;
  std::vector<SPEECH_TIMING_EVENT> records;
  records.reserve(EVENT_COUNT);
  for (pugi::xml_node event : document.child("Script").child("Events").children())
  {
    SPEECH_TIMING_EVENT record;
    const int id = event.attribute("Id").as_int();
    record.m_Kind = uint16_t(id);
    record.m_TimeMs = uint64_t(int64_t(event.attribute("Time").as_int()));
    if (id == 5)
    {
      record.m_Param1 = event.attribute("Length").as_uint();
      record.m_Param2 = event.attribute("Start").as_uint();
    }
    else if (id == 8)
    {
      record.m_Param1 = (event.attribute("Duration").as_uint() << 16) | (event.attribute("NextViseme").as_uint() & 0xFFFF);
      record.m_Param2 = event.attribute("ThisViseme").as_uint() & 0xFFFF;
    }
    records.push_back(record);
  }
  benchmark::DoNotOptimize(records.data());
  return int(records.size());
}

void BM_SpeechTimingFile(benchmark::State& state)
{
  const std::string text = MakeTimingText();
  INPUT_FILE_READER reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  SPEECH_EVENT_PLAYER player(nullptr);
  int ours = 0;
  int theirs = 0;
  Compare(
      state, 1.5,
      [&] {
        ours = 0;
        if (player.LoadTsf("long.tsf", &reader))
        {
          SPEECH_TIMING_EVENT* events = nullptr;
          ours = player.GetAllEvents(&events);
          benchmark::DoNotOptimize(events);
          std::free(events);
        }
        player.Unload();
      },
      [&] { theirs = ParseWithLibrary(text); });
  if (ours != EVENT_COUNT || theirs != EVENT_COUNT)
    state.SkipWithError("the timing file did not read whole");
  state.counters["bytes"] = double(text.size());
}
} // namespace

BENCHMARK(BM_SpeechTimingFile)->Unit(benchmark::kMillisecond);

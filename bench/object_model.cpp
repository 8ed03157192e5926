// The object model at game size: texts of 1,000, 10,000 and 100,000 objects
// written and read back (MB/s each way, so growth faster than the input shows),
// the read of 10,000 against a getline loop over the same text in the same run,
// property lookup by name and method invocation by name (ns per call).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_compare.h"

#include "core/name_reference.h"
#include "core/object_directory.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/vask_object.h"

namespace
{

// An object with the kind of property set a game object carries.
class BENCH_OBJECT : public VASK_OBJECT
{
public:
  explicit BENCH_OBJECT(OBJECT_DIRECTORY* directory) : m_Directory(directory), m_Link(this) {}

  bool AddDefaultProperties() override
  {
    // Once only: a populated object declares before Start (see Populate).
    if (m_Declared)
      return true;
    m_Declared = true;
    // As a game object declares: "Name" and "Active" one by one (a class's
    // name, then what every game object has), the class's others declared
    // once and taken by each object.
    PROPERTY_MANAGER& properties = GetProperties();
    properties.AddDefault("Name", TYPED_VALUE("Prop"));
    properties.AddDefault("Active", TYPED_VALUE(true));
    static const PROPERTY_LAYOUT layout = [] {
      PROPERTY_LAYOUT declared;
      declared.AddDefault("Visible", TYPED_VALUE(true));
      declared.AddDefault("Health", TYPED_VALUE(100));
      declared.AddDefault("Strength", TYPED_VALUE(50));
      declared.AddDefault("Speed", TYPED_VALUE(1.5f));
      declared.AddDefault("Turn size (degrees)", TYPED_VALUE(15.0f));
      declared.AddDefault("Description", TYPED_VALUE("A thing in the world"), PROPERTY::MULTILINE);
      declared.AddDefault("Model", TYPED_VALUE("props\\crate.obj"), PROPERTY::PATHNAME);
      declared.AddDefault("Target", TYPED_VALUE("Please choose..."));
      declared.AddDefault("Colour", TYPED_VALUE("White"));
      declared.AddDefault("Score", TYPED_VALUE(0));
      declared.AddDefault("Position X", TYPED_VALUE(0.0f));
      declared.AddDefault("Position Y", TYPED_VALUE(0.0f));
      declared.AddDefault("Position Z", TYPED_VALUE(0.0f));
      return declared;
    }();
    properties.AddDefaults(layout);
    return true;
  }
  OBJECT_DIRECTORY* GetDirectory() override { return m_Directory; }

  bool Start()
  {
    if (!Initialise(nullptr))
      return false;
    // As a game object registers: the methods alike on every object are
    // described once, the last few registered per object (a game object's
    // take its own properties as choices).
    static const char* const names[] = {"Set Active",  "Set Inactive", "Toggle Active", "Show",      "Hide",
                                        "Add Health",  "Set Health",    "Teleport To",   "Open",      "Close",
                                        "Lock",        "Unlock",        "Play Sound",    "Stop Sound", "Explode",
                                        "Add To Score", "Follow",       "Stop",          "Jump",      "Spin"};
    constexpr size_t PER_OBJECT = 6;
    PROPERTY amount("Amount", TYPED_VALUE(1));
    static const METHOD_LAYOUT<BENCH_OBJECT> methods = [&amount] {
      METHOD_LAYOUT<BENCH_OBJECT> layout;
      for (size_t i = 0; i + PER_OBJECT < std::size(names); ++i)
        layout.Register(names[i], "%s does it", &BENCH_OBJECT::OnCall, {&amount});
      return layout;
    }();
    METHOD_TABLE& table = GetMethods();
    table.AddLayout(methods, this);
    for (size_t i = std::size(names) - PER_OBJECT; i < std::size(names); ++i)
      RegisterMethod(table, names[i], "%s does it", this, &BENCH_OBJECT::OnCall, {&amount});
    return m_Link.Attach(GetProperties().Find("Target"));
  }

  int OnCall(PROPERTY* amount) { return amount ? amount->GetValue().AsInt() : 0; }

  bool Write(OBJECT_WRITER& writer) override
  {
    bool ok = writer.BeginObject("PROP");
    ok = GetProperties().Write(writer) && ok;
    return writer.EndObject() && ok;
  }

  bool Read(const char* body) override { return GetProperties().Read(body); }

  OBJECT_DIRECTORY* m_Directory;
  NAME_REFERENCE m_Link;
  bool m_Declared = false;
};

struct WORLD
{
  OBJECT_DIRECTORY m_Directory;
  std::vector<BENCH_OBJECT*> m_Objects;
  ~WORLD()
  {
    // Bulk teardown: leaving names only empty their slots, as in bulk loading.
    m_Directory.SetLive(false);
    for (BENCH_OBJECT* object : m_Objects)
      object->Release();
  }
};

void Populate(WORLD& world, int count)
{
  world.m_Directory.SetLive(false);
  char name[32];
  for (int i = 0; i < count; ++i)
  {
    BENCH_OBJECT* object = new BENCH_OBJECT(&world.m_Directory);
    std::snprintf(name, sizeof name, "Crate %d", i);
    object->GetProperties().Create("Name", TYPED_VALUE(name));
    object->AddDefaultProperties();
    // Values are set before the link is attached: a link told of a change
    // while bulk loading looks its name up by a scan of every object.
    PROPERTY_MANAGER& properties = object->GetProperties();
    std::snprintf(name, sizeof name, "Crate %d", (i * 31 + 7) % count);
    properties.Find("Target")->SetValue(TYPED_VALUE(name));
    properties.Find("Health")->SetValue(TYPED_VALUE(i % 97));
    properties.Find("Position X")->SetValue(TYPED_VALUE(float(i % 100) * 2.5f));
    properties.Find("Position Z")->SetValue(TYPED_VALUE(float(i / 100) * 2.5f));
    properties.Find("Description")->SetValue(TYPED_VALUE("Crate number " + std::to_string(i) + "\r\nSecond line"));
    object->Start();
    world.m_Objects.push_back(object);
  }
  world.m_Directory.SetLive(true);
}

std::string WriteWorld(WORLD& world)
{
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  for (BENCH_OBJECT* object : world.m_Objects)
    object->Write(writer);
  return writer.GetText();
}

const std::string& GameText(int count)
{
  static std::map<int, std::string> texts;
  std::string& text = texts[count];
  if (text.empty())
  {
    WORLD world;
    Populate(world, count);
    text = WriteWorld(world);
  }
  return text;
}

void BM_WriteGameText(benchmark::State& state)
{
  WORLD world;
  Populate(world, int(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state)
  {
    OBJECT_MEMORY_WRITER writer;
    writer.SetIndented(true);
    for (BENCH_OBJECT* object : world.m_Objects)
      object->Write(writer);
    bytes += writer.GetSize();
    benchmark::DoNotOptimize(writer.GetBuffer());
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_WriteGameText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reads every object of the text into a new world, as a game is read.
std::unique_ptr<WORLD> ReadWorld(const std::string& text)
{
  auto world = std::make_unique<WORLD>();
  world->m_Directory.SetLive(false);
  const char* cursor = text.c_str();
  while (const char* tag = NextObjectBlock(&cursor))
  {
    BENCH_OBJECT* object = new BENCH_OBJECT(&world->m_Directory);
    object->Read(ExtractObjectBlock(tag, cursor, "PROP").c_str());
    object->Start();
    world->m_Objects.push_back(object);
  }
  world->m_Directory.SetLive(true);
  return world;
}

void BM_ReadGameText(benchmark::State& state)
{
  const size_t count = size_t(state.range(0));
  const std::string& text = GameText(int(count));
  for (auto _ : state)
  {
    std::unique_ptr<WORLD> world = ReadWorld(text);
    if (world->m_Objects.size() != count)
      state.SkipWithError("objects lost");
    state.PauseTiming(); // releasing the objects is not reading
    world.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadGameText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The text as a stream without a copy of it, so the reference pays for
// nothing but finding and copying its lines.
class TEXT_STREAM_BUFFER : public std::streambuf
{
public:
  explicit TEXT_STREAM_BUFFER(const std::string& text)
  {
    char* start = const_cast<char*>(text.data());
    setg(start, start, start + text.size());
  }
};

// The read of the text against the least a reader of it does: a getline loop
// over the same text, alternating in the same run. Goal: within 3 times it.
void BM_ReadGameTextAgainstGetline(benchmark::State& state)
{
  const size_t count = size_t(state.range(0));
  const std::string& text = GameText(int(count));
  std::unique_ptr<WORLD> world;
  Compare(
      state, 3.0,
      [&] {
        world = ReadWorld(text);
        if (world->m_Objects.size() != count)
          state.SkipWithError("objects lost");
      },
      [&] {
        TEXT_STREAM_BUFFER buffer(text);
        std::istream in(&buffer);
        std::string line;
        size_t characters = 0;
        while (std::getline(in, line))
          characters += line.size();
        benchmark::DoNotOptimize(characters);
      },
      [&] { world.reset(); });
  const double seconds = state.counters["ours_ms"] / 1000.0;
  if (seconds > 0)
    state.counters["ours_MBps"] = double(text.size()) / seconds / 1e6;
}
BENCHMARK(BM_ReadGameTextAgainstGetline)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PropertyFindByName(benchmark::State& state)
{
  WORLD world;
  BENCH_OBJECT* object = new BENCH_OBJECT(&world.m_Directory);
  object->Start();
  world.m_Objects.push_back(object);
  const char* names[] = {"health", "Position Z", "Turn size (degrees)", "ACTIVE", "Target", "Missing"};
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(object->GetProperties().Find(names[i++ % 6]));
}
BENCHMARK(BM_PropertyFindByName);

// Argument 1: the rule passes its own argument (copied into the method);
// 0: the method's stored arguments are used.
void BM_MethodInvokeByName(benchmark::State& state)
{
  WORLD world;
  BENCH_OBJECT* object = new BENCH_OBJECT(&world.m_Directory);
  object->Start();
  world.m_Objects.push_back(object);
  PROPERTY amount("Amount", TYPED_VALUE(5));
  PROPERTY* argument = state.range(0) ? &amount : nullptr;
  const char* names[] = {"add health", "Teleport To", "SPIN", "Set Active"};
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(object->GetMethods().Invoke(names[i++ % 4], argument));
}
BENCHMARK(BM_MethodInvokeByName)->Arg(1)->Arg(0);
} // namespace

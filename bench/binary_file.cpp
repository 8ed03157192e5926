// Typed reads and packed-length texts from a BINARY_FILE over memory, the path
// every binary format of the system takes when it loads from memory.
#include <benchmark/benchmark.h>

#include <string>

#include "core/memory_stream.h"

namespace
{
constexpr int RECORDS = 4096;

// Records shaped like a mesh file's: a tag, counts, floats and a double.
void FillRecords(MEMORY_STREAM& stream)
{
  for (int i = 0; i < RECORDS; ++i)
  {
    stream.WriteInt(i);
    stream.WriteShort(static_cast<int16_t>(i));
    stream.WriteFloat(i * 0.5f);
    stream.WriteFloat(i * 0.25f);
    stream.WriteFloat(i * 0.125f);
    stream.WriteDouble(i * 2.0);
    stream.WriteUChar(static_cast<uint8_t>(i));
  }
}

void BM_TypedReads(benchmark::State& state)
{
  MEMORY_STREAM stream;
  FillRecords(stream);
  for (auto _ : state)
  {
    stream.Seek(0, 0);
    float sum = 0;
    for (int i = 0; i < RECORDS; ++i)
    {
      sum += static_cast<float>(stream.ReadInt());
      sum += stream.ReadShort();
      sum += stream.ReadFloat() + stream.ReadFloat() + stream.ReadFloat();
      sum += static_cast<float>(stream.ReadDouble());
      sum += stream.ReadUChar();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * stream.GetSize());
}
BENCHMARK(BM_TypedReads);

void BM_PackedStrings(benchmark::State& state)
{
  MEMORY_STREAM stream;
  const int length = static_cast<int>(state.range(0));
  std::string text(static_cast<size_t>(length), 'n');
  for (int i = 0; i < RECORDS; ++i)
    stream.WriteString(text.c_str());
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  for (auto _ : state)
  {
    stream.Seek(0, 0);
    for (int i = 0; i < RECORDS; ++i)
      benchmark::DoNotOptimize(stream.ReadString(buffer.data(), length + 1));
  }
  state.SetBytesProcessed(state.iterations() * stream.GetSize());
}
BENCHMARK(BM_PackedStrings)->Arg(12)->Arg(200)->Arg(20000);
} // namespace

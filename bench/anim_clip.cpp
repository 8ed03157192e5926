// Loading a clip of 60 tracks of 500 keys from memory, against BINARY_FILE's
// typed reads of the same bytes in the same run: the loader's checks and
// allocations should cost little over reading the values.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "characters/anim_clip.h"
#include "core/memory_source.h"
#include "core/memory_stream.h"
#include "scene/mesh_copy_stream.h"

namespace
{
constexpr int TRACKS = 60;
constexpr int KEYS = 500;

std::string MakeClipFile()
{
  ANIM_CLIP clip;
  clip.m_Name = "Walk";
  clip.m_EndTime = 1.0f;
  for (int t = 0; t < TRACKS; ++t)
  {
    auto track = std::make_unique<NODE_ANIMATION>();
    track->m_NodeName = "Bone" + std::to_string(t);
    track->m_OwnerName = "Walk.ase";
    for (int k = 0; k < KEYS; ++k)
    {
      // Times run from 0 to 499/500 = 0.998, so the last key falls just short of the clip's end
      // time of 1.
      const float f = float(k) / KEYS;
      track->m_KeyTimes.push_back(f);
      track->m_RotationKeys.push_back(QUATERNION(f, 0.5f * f, 0.0f, 1.0f));
    }
    // Two of the track's curves are set, one a table of 500 keys and one a constant, so a load
    // meets both kinds as well as curves that are absent.
    auto table = std::make_unique<KEY_TABLE_CURVE>();
    table->SetKeys(track->m_KeyTimes, track->m_KeyTimes);
    track->m_PositionX = std::move(table);
    track->m_ScaleX = std::make_unique<CONSTANT_CURVE>(1.0f);
    clip.m_Tracks.push_back(std::move(track));
  }
  FILEWRITER_MEMORY writer("memory");
  clip.WriteToWriter(&writer, "walk.anim", nullptr);
  // The size is passed because the bytes are binary and may hold zeros, at which a plain C string
  // would end.
  return std::string(writer.GetBuffer(), writer.GetBufferSize());
}

const std::string& ClipFile()
{
  // Built on the first call and kept until the program ends, so both benchmarks read identical
  // bytes and pointers into them stay valid.
  static const std::string bytes = MakeClipFile();
  return bytes;
}

void BM_LoadAnimClip(benchmark::State& state)
{
  MESH_COPY_STREAM source("memory");
  source.AddFile("walk.anim", ClipFile().data(), ClipFile().size());
  for (auto _ : state)
  {
    // The clip is freed at the end of each pass, so the time covers releasing the tracks as well
    // as loading them.
    std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip("walk", &source);
    if (!clip)
      state.SkipWithError("the clip did not load");
    benchmark::DoNotOptimize(clip.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(ClipFile().size()));
}
BENCHMARK(BM_LoadAnimClip);

// The same bytes read value by value with the typed reads, no checks or
// allocations beyond the names.
void BM_TypedReadsOfTheSameBytes(benchmark::State& state)
{
  MEMORY_STREAM stream;
  stream.Create("walk");
  stream.Write(ClipFile().data(), int64_t(ClipFile().size()));
  char name[512];
  for (auto _ : state)
  {
    // Each pass starts again from the first byte; the write above, and every pass, leaves the
    // stream further on.
    stream.Seek(0, 0);
    float sum = 0.0f;
    stream.ReadString(name, sizeof name);
    stream.ReadInt();
    stream.ReadString(name, sizeof name);
    for (int i = 0; i < 7; ++i)
      sum += stream.ReadFloat();
    stream.ReadUChar();
    const int tracks = stream.ReadInt();
    for (int t = 0; t < tracks; ++t)
    {
      stream.ReadString(name, sizeof name);
      stream.ReadString(name, sizeof name);
      for (int i = 0; i < 4; ++i)
        sum += stream.ReadFloat();
      const int keys = stream.ReadInt();
      // Five floats a key, one time and four for the rotation: 500 keys give 2,500 reads.
      for (int k = 0; k < keys * 5; ++k)
        sum += stream.ReadFloat();
      for (int c = 0; c < 6; ++c)
      {
        // A zero byte marks a curve that is absent, with nothing stored after it.
        if (!stream.ReadUChar())
          continue;
        const int kind = stream.ReadInt();
        // Kind 0 holds a single value and no count; otherwise a count comes first, then a time and
        // a value per key, so 500 keys give 1,000 floats.
        const int values = kind == 0 ? 1 : 2 * stream.ReadInt();
        for (int v = 0; v < values; ++v)
          sum += stream.ReadFloat();
      }
    }
    // Using the sum keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(ClipFile().size()));
}
BENCHMARK(BM_TypedReadsOfTheSameBytes);
} // namespace

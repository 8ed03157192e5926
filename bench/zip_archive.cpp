// Reads every entry of a large deflated ZIP archive through the ZIP file
// source, streamed from disk (as the player does) and read whole, in MB/s of
// uncompressed data.
//
// The archive is made by the benchmark in a temporary folder. Environment:
//   VARNEL_ZIP_BENCH_MB       uncompressed size in MB (default 256)
//   VARNEL_ZIP_BENCH_ARCHIVE  where to write the archive; it is then kept (the
//                             comparison script times unzip on it)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/zip_source.h"

namespace
{
// Builds a ZIP archive field by field, with zlib supplying the deflated data and checksums, then
// times FILEREADER_ZIP opening it and each of its entries. The archive is made once, on the first
// call to Archive(), and shared by both benchmarks; at exit it is deleted unless the environment
// named its path. A total of 0 marks a failed build and makes the benchmarks skip. Streamed or
// whole reading is a static switch of the reader, so it is set before the timed loop and set to
// whole after it.
constexpr size_t ENTRY_SIZE = 4 << 20;

// Appends the low bytes of the value, lowest first, as ZIP stores numbers: 0x04034B50 in 4 bytes
// becomes 50 4B 03 04, which begins with the letters PK.
void Put(std::string& out, uint32_t value, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    out += char((value >> (8 * i)) & 0xFF);
}

// Text-like data that deflates to about a third, different in every entry.
std::string EntryData(size_t index)
{
  static const char* const words[] = {"tile ", "prop ", "door ", "pickup ", "trigger ", "rule ", "media ",
                                      "character ", "location ", "effect ", "widget ", "group ", "\r\n"};
  std::string data;
  data.reserve(ENTRY_SIZE);
  uint32_t state = uint32_t(index * 2654435761u + 1);
  while (data.size() < ENTRY_SIZE)
  {
    state = state * 214013u + 2531011u;
    // The word comes from the upper bits because the low bits of such a generator repeat after
    // short periods.
    data += words[(state >> 16) % 13];
    if ((state >> 8) % 7 == 0)
      data += std::to_string(state % 100000);
  }
  // The last word may overshoot, so the text is cut to the exact entry size.
  data.resize(ENTRY_SIZE);
  return data;
}

std::string Deflate(const std::string& data)
{
  // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
  // what ZIP entries hold.
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is an upper limit for this stream's settings, so it is asked after the init, and
  // one deflate call with Z_FINISH has enough room.
  std::string out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Writes the archive (local headers, data, central directory); the total
// uncompressed size, or 0 on failure.
int64_t MakeArchive(const std::string& path, size_t megabytes)
{
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out)
    return 0;
  // Rounds up to whole entries: 256 MB gives 64, while 10 MB gives 3 and thus 12 MB of data.
  const size_t count = (megabytes * (1 << 20) + ENTRY_SIZE - 1) / ENTRY_SIZE;
  std::string central;
  uint32_t offset = 0;
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i)
  {
    const std::string data = EntryData(i);
    const std::string packed = Deflate(data);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    char name[32];
    std::snprintf(name, sizeof name, "data/entry%05zu.txt", i);
    std::string header;
    // Both sizes and the checksum are known before the header is written, so the flags stay 0 and
    // no data descriptor follows the data.
    Put(header, 0x04034B50, 4);
    Put(header, 20, 2);
    Put(header, 0, 2);
    Put(header, 8, 2);
    Put(header, 0, 4);
    Put(header, crc, 4);
    Put(header, uint32_t(packed.size()), 4);
    Put(header, uint32_t(data.size()), 4);
    Put(header, uint32_t(std::strlen(name)), 2);
    Put(header, 0, 2);
    header += name;
    std::fwrite(header.data(), 1, header.size(), out);
    std::fwrite(packed.data(), 1, packed.size(), out);

    // Repeats the local header's values and adds its offset. The records are gathered in memory
    // because the directory comes after the last entry's data.
    Put(central, 0x02014B50, 4);
    Put(central, 20, 2);
    Put(central, 20, 2);
    Put(central, 0, 2);
    Put(central, 8, 2);
    Put(central, 0, 4);
    Put(central, crc, 4);
    Put(central, uint32_t(packed.size()), 4);
    Put(central, uint32_t(data.size()), 4);
    Put(central, uint32_t(std::strlen(name)), 2);
    Put(central, 0, 4);
    Put(central, 0, 4);
    Put(central, 0, 4);
    Put(central, offset, 4);
    central += name;
    // Advanced only after the record above has stored this entry's start. The header is 30 bytes
    // plus a 19-character name, so the second entry starts at 49 plus the first packed size. After
    // the loop this is where the directory begins.
    offset += uint32_t(header.size() + packed.size());
    total += int64_t(data.size());
  }
  std::string end;
  Put(end, 0x06054B50, 4);
  Put(end, 0, 4);
  Put(end, uint32_t(count), 2);
  Put(end, uint32_t(count), 2);
  Put(end, uint32_t(central.size()), 4);
  Put(end, offset, 4);
  Put(end, 0, 2);
  std::fwrite(central.data(), 1, central.size(), out);
  std::fwrite(end.data(), 1, end.size(), out);
  // Closing flushes the last buffered bytes, so a failure there also counts as no archive.
  return std::fclose(out) == 0 ? total : 0;
}

struct BENCH_ARCHIVE
{
  std::string m_Folder;
  std::string m_Path;
  int64_t m_Total = 0;
  bool m_Keep = false;

  BENCH_ARCHIVE()
  {
    const char* sizeText = std::getenv("VARNEL_ZIP_BENCH_MB");
    // An unset, non-numeric, zero or negative size falls back to 256.
    const size_t megabytes = sizeText && std::atoi(sizeText) > 0 ? size_t(std::atoi(sizeText)) : 256;
    if (const char* keep = std::getenv("VARNEL_ZIP_BENCH_ARCHIVE"); keep && *keep)
    {
      m_Path = keep;
      m_Keep = true;
    }
    else
    {
      const char* base = std::getenv("TMPDIR");
      m_Folder = std::string(base && *base ? base : "/tmp") + "/varnel_zip_bench_XXXXXX";
      // Fills in the X characters in place. On failure the early return leaves m_Total at 0.
      if (!mkdtemp(m_Folder.data()))
        return;
      m_Path = m_Folder + "/bench.zip";
    }
    m_Total = MakeArchive(m_Path, megabytes);
  }

  ~BENCH_ARCHIVE()
  {
    if (!m_Keep && !m_Folder.empty())
    {
      // The file goes first because rmdir removes only empty folders.
      std::remove(m_Path.c_str());
      rmdir(m_Folder.c_str());
    }
  }
};

BENCH_ARCHIVE& Archive()
{
  static BENCH_ARCHIVE archive;
  return archive;
}

void ReadEveryEntry(benchmark::State& state, bool whole)
{
  BENCH_ARCHIVE& archive = Archive();
  if (archive.m_Total == 0)
  {
    state.SkipWithError("could not make the archive");
    return;
  }
  FILEREADER_ZIP::SetReadArchivesWhole(whole);
  for (auto _ : state)
  {
    // A new reader each time, so opening the archive is timed too.
    FILEREADER_ZIP zip;
    if (!zip.SetSource(archive.m_Path.c_str()))
    {
      state.SkipWithError("could not open the archive");
      break;
    }
    int64_t read = 0;
    for (int i = 0; i < zip.GetEntryCount(); ++i)
    {
      if (!zip.OpenFileByIndex(i))
      {
        state.SkipWithError("an entry did not open");
        break;
      }
      read += zip.GetSize();
      benchmark::DoNotOptimize(zip.GetData());
    }
    benchmark::DoNotOptimize(read);
  }
  FILEREADER_ZIP::SetReadArchivesWhole(true);
  state.SetBytesProcessed(int64_t(state.iterations()) * archive.m_Total);
  state.counters["MB"] = double(archive.m_Total) / (1 << 20);
}

void BM_ZipReadEveryEntryStreamed(benchmark::State& state)
{
  ReadEveryEntry(state, false);
}

void BM_ZipReadEveryEntryWhole(benchmark::State& state)
{
  ReadEveryEntry(state, true);
}
} // namespace

// Wall time is reported because waiting for the disk does not count as CPU time.
BENCHMARK(BM_ZipReadEveryEntryStreamed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipReadEveryEntryWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

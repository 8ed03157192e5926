// The packed archive reader over arbitrary bytes: directory, lookups, entry
// reads and seeks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/memory_stream.h"
#include "core/packed_archive.h"

// Opens the input as an archive and, for at most 256 entries, queries each by index, then by name,
// reading it piecemeal and whole. Results are not compared with anything, so a run fails only by
// crashing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  FASTFILE archive;
  if (!archive.Open(new MEMORY_STREAM(data, int64_t(size)), 4))
    return 0;
  for (int i = 0; i < archive.GetCount() && i < 256; ++i)
  {
    const char* name = archive.GetEntryName(i);
    archive.GetEntrySize(i);
    archive.GetEntryOffset(i);
    if (!archive.Exists(name))
      continue;
    if (OPEN_ARCHIVE_ENTRY* entry = archive.OpenEntry(name))
    {
      char buffer[16];
      archive.SeekEntry(entry, 1, 2);
      archive.ReadEntry(entry, buffer, 1);
      archive.SeekEntry(entry, 0, 0);
      // Asks for the full 16 bytes however short the entry is, so the read also meets the entry's
      // end.
      archive.ReadEntry(entry, buffer, sizeof buffer);
      archive.CloseEntry(entry);
    }
    int length = 0;
    // The loaded block is released with free, which also accepts a null result.
    std::free(archive.LoadEntry(name, &length));
  }
  return 0;
}

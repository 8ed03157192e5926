// Reads arbitrary bytes through every reading helper of BINARY_FILE, the way
// the binary formats of the system do: typed values, texts with packed lengths,
// tags, lines and seeks. Nothing may crash, read out of bounds or loop.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The first byte picks the order of reads, the rest is the file.
  uint8_t plan = size ? data[0] : 0;
  MEMORY_STREAM stream(size > 1 ? data + 1 : nullptr, size > 1 ? int64_t(size - 1) : 0);
  char text[64];
  char line[16];
  for (int step = 0; step < 64 && stream.GetRemaining() > 0; ++step)
  {
    switch ((plan + step) % 9)
    {
    case 0: stream.ReadInt(); break;
    case 1: stream.ReadString(text, sizeof text); break;
    case 2: stream.ReadPackedLength(); break;
    case 3: stream.ReadLine(line, sizeof line); break;
    case 4: stream.ExpectString("IMSH"); break;
    case 5: stream.ReadDouble(); break;
    case 6: stream.ReadShort(); break;
    case 7: stream.Seek(stream.ReadUChar(), 2); break;
    default: stream.Seek(int8_t(stream.ReadChar()), 1); break;
    }
  }
  // Whole-text reads to the end.
  stream.Seek(0, 0);
  while (stream.ReadLine(line, sizeof line))
  {
  }
  stream.Seek(0, 0);
  while (stream.ReadString(text, sizeof text))
  {
  }
  return 0;
}

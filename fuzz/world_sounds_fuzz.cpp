// A world's sound-source text from anywhere: every block read must give a
// record, no record may be made from nothing, and names stay bounded.
#include <cstddef>
#include <cstdint>

#include "core/file_reader_buffered.h"
#include "world/world_sounds.h"
#include "tests/support/bytes_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  BYTES_READER reader(data, size);
  WORLD_SOUND_LIST sounds;
  if (!ReadWorldSounds(sounds, reader, false))
    __builtin_trap();
  // Each record needs a "*SOUND{}" of its own.
  if (size_t(sounds.GetCount()) > size / 8)
    __builtin_trap();
  for (const WORLD_SOUND* sound : sounds)
    if (!sound || sound->m_Name.size() > WORLD_SOUND_NAME_MAXIMUM)
      __builtin_trap();
  return 0;
}

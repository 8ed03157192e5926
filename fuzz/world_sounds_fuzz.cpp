// A world's sound-source text from anywhere: every block read must give a
// record, no record may be made from nothing, and names stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/file_reader_buffered.h"
#include "world/world_sounds.h"

namespace
{
// Serves the input as the reader's open file.
class INPUT_READER : public FILEREADER_BUFFERED
{
public:
  INPUT_READER(const uint8_t* data, size_t size)
  {
    char* block = static_cast<char*>(std::malloc(size + 1));
    if (size)
      std::memcpy(block, data, size);
    block[size] = 0;
    SetBuffer(block, int64_t(size));
  }
  int GetType() const override { return FILEREADER_KIND_FOLDER; }
  intptr_t Open(const char*, int, uint32_t) override { return 0; }
  int BuildFileList() override { return 0; }
  FILEREADER* Clone() override { return nullptr; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  INPUT_READER reader(data, size);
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

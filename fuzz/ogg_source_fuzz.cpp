// An Ogg Vorbis file from anywhere.
#include "fuzz/support/sound_source_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunSoundSourceFuzz(data, size, "input.ogg");
}

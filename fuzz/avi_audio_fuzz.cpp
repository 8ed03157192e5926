// An AVI file from anywhere, for its sound stream.
#include "fuzz/support/sound_source_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunSoundSourceFuzz(data, size, "input.avi");
}

// A WAV file from anywhere, plain or compressed sound.
#include "fuzz/support/sound_source_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunSoundSourceFuzz(data, size, "input.wav");
}

#pragma once
// The body shared by the sound readers' fuzz targets: the input is served as
// a file through a reader over memory (which clones itself, as every source
// opens its own clone), opened by its extension, then read whole, sought,
// looped and read again, once as stored and once mixed down to mono. A failed
// open must leave the source empty; an opened one must deliver PCM and never
// read or loop without end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/pcm_buffer.h"
#include "tests/support/bytes_reader.h"

// Decoded sound read per input, so that a lying length cannot make a run slow.
constexpr uint32_t SOUND_FUZZ_READ_CAP = 4u << 20;

inline void ExerciseSoundSource(INPUT_FILE_READER& reader, const char* name, size_t size, uint32_t maxChannels)
{
  PCM_BUFFER source;
  source.SetMaxChannels(maxChannels);
  if (source.OpenSoundByExtension(name, &reader) != 0)
  {
    if (source.GetFormat() || source.GetSourceFormat() || source.GetFormatTag() || source.GetByteCount())
      __builtin_trap();
    return;
  }
  const WAVEFORMATEX* format = source.GetFormat();
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nBlockAlign == 0 || format->nChannels == 0 ||
      (maxChannels && format->nChannels > maxChannels) || source.GetLength() < 0)
    __builtin_trap();
  // Plain PCM is never longer than the file that holds it.
  if (source.GetFormatTag() == PCM_SOURCE_RIFF && source.GetByteCount() > size)
    __builtin_trap();
  // An odd size, so that reads end inside frames and blocks.
  std::vector<uint8_t> buffer(8192 + 3);
  const uint32_t total = std::min(source.GetByteCount(), SOUND_FUZZ_READ_CAP);
  for (uint32_t done = 0; done < total + 100; done += uint32_t(buffer.size()))
    if (!source.ReadPcm(buffer.data(), uint32_t(buffer.size()), false))
      return;
  if (!source.SeekSource(source.GetLength() / 2))
    return;
  for (int i = 0; i < 4; ++i)
    source.ReadPcm(buffer.data(), uint32_t(buffer.size()), true);
  source.SeekSource(0);
  source.ReadPcm(buffer.data(), uint32_t(buffer.size()), true);
  source.Close();
  source.Close();
}

inline int RunSoundSourceFuzz(const uint8_t* data, size_t size, const char* name)
{
  INPUT_FILE_READER reader(data, size);
  ExerciseSoundSource(reader, name, size, 0);
  ExerciseSoundSource(reader, name, size, 1);
  return 0;
}

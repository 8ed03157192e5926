#pragma once
// Writes RIFF sound files (WAV, and AVI with a sound stream) for tests and the
// sample, with knobs for the broken files the readers must survive: a short
// "fmt " chunk, a "data" size larger than the file, a short stream header.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/wave_format.h"

// A PCM format record (extra size 0).
WAVEFORMATEX MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

// `frames` frames of a sine tone, interleaved; channel c is played at
// hz x (c + 1) so that the channels differ.
std::vector<int16_t> MakeTone16(int frames, int rate, int channels, double hz, double amplitude = 12000.0);
// Little-endian bytes of 16-bit samples; unsigned 8-bit bytes of the same.
std::vector<uint8_t> SamplesToBytes16(const std::vector<int16_t>& samples);
std::vector<uint8_t> SamplesToBytes8(const std::vector<int16_t>& samples);

struct RIFF_WAV_OPTIONS
{
  // Bytes of the format record written into "fmt " (and its size field);
  // -1: 16 for a record without extra bytes, else 18 + the extra bytes.
  // 14 writes an old WAVEFORMAT.
  int m_FmtSize = -1;
  // Written as the "data" chunk's size in place of the real one when not -1.
  int64_t m_DataSize = -1;
  // Written as the RIFF chunk's size in place of the real one when not -1.
  int64_t m_RiffSize = -1;
  // Chunks written between "fmt " and "data" (id of four characters, bytes),
  // e.g. a "fact" or "LIST" the reader must step over.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> m_ChunksBeforeData;
  // Chunks written before "fmt ".
  std::vector<std::pair<std::string, std::vector<uint8_t>>> m_ChunksBeforeFormat;
  // The form type of the RIFF chunk.
  std::string m_FormType = "WAVE";
};

// A WAV file of any format record: `extra` follows the record (its cbSize
// is taken from the record as given when the record is written whole).
std::vector<uint8_t> BuildWav(const WAVEFORMATEX& format, const std::vector<uint8_t>& extra,
                              const std::vector<uint8_t>& data, const RIFF_WAV_OPTIONS& options = {});
std::vector<uint8_t> BuildPcmWav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& data,
                                 const RIFF_WAV_OPTIONS& options = {});

struct RIFF_AVI_AUDIO
{
  // The stream's format record and the bytes after it (cbSize is written as
  // given in m_Format).
  WAVEFORMATEX m_Format = {};
  std::vector<uint8_t> m_Extra;
  // The data of each audio chunk, in file order.
  std::vector<std::vector<uint8_t>> m_Chunks;
  // Stream header fields; 0 derives them: for PCM scale = block alignment,
  // rate = bytes per second, length = all chunk bytes / block alignment; for
  // other formats scale 1, rate = bytes per second, length = all chunk bytes.
  uint32_t m_Scale = 0;
  uint32_t m_Rate = 0;
  uint32_t m_Length = 0;
  uint32_t m_SampleSize = 0;
};

struct RIFF_AVI_OPTIONS
{
  // Video frames ("00dc", small and full of a pattern) interleaved before
  // the audio chunks; the video is stream 0 unless m_AudioFirst.
  int m_VideoFrames = 3;
  uint32_t m_VideoFrameBytes = 48;
  bool m_AudioFirst = false;
  // Bytes of the audio stream's "strh" (56 is the full header).
  uint32_t m_AudioStrhSize = 56;
  // Extra chunks with the audio chunk's id placed outside "movi" (after it),
  // which a reader must not take as audio.
  bool m_AudioChunkAfterMovi = false;
  // Write the "idx1" index after "movi".
  bool m_Index = true;
};

// An AVI file with a video stream and one audio stream.
std::vector<uint8_t> BuildAvi(const RIFF_AVI_AUDIO& audio, const RIFF_AVI_OPTIONS& options = {});

// The audio chunk id of stream `index` ("01wb" for 1).
std::string AviAudioChunkId(int index);

// Writes bytes to a file (replacing it); false on failure.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);

/*
 * Builds WAV and AVI files in memory from nested chunks and makes the sample data to fill them.
 * Inner chunks are finished first and then wrapped as the data of an outer one, so each size field
 * can be taken from a complete buffer. Options replace size fields or change header lengths
 * without touching the rest of the layout. The result is a byte vector, which can be written to
 * disk separately.
 */
#include "tests/support/riff_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An id takes exactly four bytes: a shorter one is padded with spaces and a longer one is cut.
void PutId(std::vector<uint8_t>& out, const std::string& id)
{
  for (size_t i = 0; i < 4; ++i)
    out.push_back(uint8_t(i < id.size() ? id[i] : ' '));
}

void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A chunk: id, size (the real one unless `claimed` is given), data, and the
// pad byte that keeps chunks on even offsets.
void PutChunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& data,
              int64_t claimed = -1)
{
  PutId(out, id);
  Put32(out, claimed >= 0 ? uint32_t(claimed) : uint32_t(data.size()));
  PutBytes(out, data);
  // The pad byte follows the real length, not the claimed one, and is not counted in the size
  // field: 5 data bytes give a size of 5 and take up 6.
  if (data.size() & 1)
    out.push_back(0);
}

// Gives only the list type and its contents; the caller adds the "LIST" id and size through
// PutChunk.
std::vector<uint8_t> List(const std::string& type, const std::vector<uint8_t>& body)
{
  std::vector<uint8_t> out;
  PutId(out, type);
  PutBytes(out, body);
  return out;
}

std::vector<uint8_t> FormatBytes(const WAVEFORMATEX& format, const std::vector<uint8_t>& extra)
{
  std::vector<uint8_t> out(sizeof(WAVEFORMATEX));
  std::memcpy(out.data(), &format, sizeof(WAVEFORMATEX));
  PutBytes(out, extra);
  return out;
}

// Wraps a RIFF body (form type first) into the file.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& body, int64_t claimed = -1)
{
  std::vector<uint8_t> out;
  PutChunk(out, "RIFF", body, claimed);
  return out;
}
} // namespace

WAVEFORMATEX MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits)
{
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  // Bytes in one frame over all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz that
  // makes 176400 bytes per second.
  format.nBlockAlign = uint16_t(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

std::vector<int16_t> MakeTone16(int frames, int rate, int channels, double hz, double amplitude)
{
  std::vector<int16_t> samples;
  if (frames <= 0 || channels <= 0 || rate <= 0)
    return samples;
  samples.resize(size_t(frames) * size_t(channels));
  // The phase advance per frame of a 1 Hz tone. At 8000 Hz, a 1000 Hz tone reaches a quarter turn
  // at frame 2, so channel 0 is at full amplitude there, while channel 1, at twice the pitch, is
  // back at zero.
  const double step = 2.0 * 3.14159265358979323846 / double(rate);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[size_t(i) * channels + c] = int16_t(std::lround(amplitude * std::sin(step * hz * (c + 1) * i)));
  return samples;
}

std::vector<uint8_t> SamplesToBytes16(const std::vector<int16_t>& samples)
{
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples)
    Put16(out, uint16_t(s));
  return out;
}

// Keeps the high byte of each sample and moves it to the unsigned range whose middle is 128:
// -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
std::vector<uint8_t> SamplesToBytes8(const std::vector<int16_t>& samples)
{
  std::vector<uint8_t> out;
  out.reserve(samples.size());
  for (int16_t s : samples)
    out.push_back(uint8_t((s >> 8) + 128));
  return out;
}

std::vector<uint8_t> BuildWav(const WAVEFORMATEX& format, const std::vector<uint8_t>& extra,
                              const std::vector<uint8_t>& data, const RIFF_WAV_OPTIONS& options)
{
  std::vector<uint8_t> record = FormatBytes(format, extra);
  int fmtSize = options.m_FmtSize;
  if (fmtSize < 0)
    fmtSize = extra.empty() && format.cbSize == 0 ? 16 : int(sizeof(WAVEFORMATEX) + extra.size());
  // Cuts the record from its end or fills it up with zeros. 16 bytes drop the extra-size field,
  // and 14 drop the bits per sample as well.
  record.resize(size_t(fmtSize), 0);

  std::vector<uint8_t> body;
  PutId(body, options.m_FormType);
  for (const auto& chunk : options.m_ChunksBeforeFormat)
    PutChunk(body, chunk.first, chunk.second);
  PutChunk(body, "fmt ", record);
  for (const auto& chunk : options.m_ChunksBeforeData)
    PutChunk(body, chunk.first, chunk.second);
  // Only the size field takes the override; the data is written in full either way.
  PutChunk(body, "data", data, options.m_DataSize);
  return Riff(body, options.m_RiffSize);
}

std::vector<uint8_t> BuildPcmWav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& data,
                                 const RIFF_WAV_OPTIONS& options)
{
  return BuildWav(MakePcmFormat(rate, channels, bits), {}, data, options);
}

std::string AviAudioChunkId(int index)
{
  char id[8];
  // The stream number must fill exactly two digits to keep the id at four characters, hence the
  // remainder: 1 gives "01wb" and 101 gives the same.
  std::snprintf(id, sizeof(id), "%.2dwb", index % 100);
  return id;
}

std::vector<uint8_t> BuildAvi(const RIFF_AVI_AUDIO& audio, const RIFF_AVI_OPTIONS& options)
{
  const int audioIndex = options.m_AudioFirst ? 0 : 1;
  const int videoIndex = options.m_AudioFirst ? 1 : 0;
  const uint32_t width = 4;
  // A row is 4 pixels of 3 bytes, 12 in all, which already meets the four-byte row alignment of
  // bitmaps. The default 48 bytes give 4 rows, and a frame smaller than one row still claims a
  // height of 1.
  const uint32_t height = options.m_VideoFrameBytes / (width * 3) ? options.m_VideoFrameBytes / (width * 3) : 1;

  uint32_t audioBytes = 0;
  for (const auto& chunk : audio.m_Chunks)
    audioBytes += uint32_t(chunk.size());
  const bool pcm = audio.m_Format.wFormatTag == WAVE_FORMAT_PCM;
  // A zero block alignment counts as 1, so that the length below can be divided by it.
  const uint32_t align = audio.m_Format.nBlockAlign ? audio.m_Format.nBlockAlign : 1;
  // Rate over scale is the number of units a second. For 16-bit stereo PCM at 44100 Hz the scale
  // is 4 and the rate 176400, so a unit is one frame, and 8000 bytes of chunks give a length of
  // 2000.
  uint32_t scale = audio.m_Scale ? audio.m_Scale : (pcm ? align : 1);
  uint32_t rate = audio.m_Rate ? audio.m_Rate : audio.m_Format.nAvgBytesPerSec;
  uint32_t length = audio.m_Length ? audio.m_Length : (pcm ? audioBytes / align : audioBytes);
  uint32_t sampleSize = audio.m_SampleSize ? audio.m_SampleSize : (pcm ? align : 0);

  // Main header.
  std::vector<uint8_t> avih;
  Put32(avih, 100000);                           // microseconds per frame
  Put32(avih, audio.m_Format.nAvgBytesPerSec);   // max bytes per second
  Put32(avih, 0);                                // padding granularity
  Put32(avih, 0x10);                             // has index
  Put32(avih, uint32_t(options.m_VideoFrames));  // total frames
  Put32(avih, 0);                                // initial frames
  Put32(avih, 2);                                // streams
  Put32(avih, 0);                                // suggested buffer size
  Put32(avih, width);
  Put32(avih, height);
  for (int i = 0; i < 4; ++i)
    Put32(avih, 0);

  // Video stream header and format.
  std::vector<uint8_t> vstrh;
  PutId(vstrh, "vids");
  PutId(vstrh, "DIB ");
  Put32(vstrh, 0); // flags
  Put16(vstrh, 0); // priority
  Put16(vstrh, 0); // language
  Put32(vstrh, 0); // initial frames
  Put32(vstrh, 1); // scale
  // Rate over scale is 10 frames a second, which must agree with the 100000 microseconds per frame
  // in the main header.
  Put32(vstrh, 10); // rate
  Put32(vstrh, 0); // start
  Put32(vstrh, uint32_t(options.m_VideoFrames));
  Put32(vstrh, options.m_VideoFrameBytes);
  Put32(vstrh, 0xFFFFFFFFu); // quality
  Put32(vstrh, 0);          // sample size
  Put16(vstrh, 0);
  Put16(vstrh, 0);
  Put16(vstrh, uint16_t(width));
  Put16(vstrh, uint16_t(height));
  std::vector<uint8_t> vstrf;
  // A bitmap info header, starting with its own size of 40: one plane, 24 bits a pixel,
  // uncompressed.
  Put32(vstrf, 40);
  Put32(vstrf, width);
  Put32(vstrf, height);
  Put16(vstrf, 1);
  Put16(vstrf, 24);
  Put32(vstrf, 0);
  Put32(vstrf, width * height * 3);
  for (int i = 0; i < 4; ++i)
    Put32(vstrf, 0);

  // Audio stream header and format.
  std::vector<uint8_t> astrh;
  PutId(astrh, "auds");
  Put32(astrh, 0); // handler
  Put32(astrh, 0); // flags
  Put16(astrh, 0);
  Put16(astrh, 0);
  Put32(astrh, 0); // initial frames
  Put32(astrh, scale);
  Put32(astrh, rate);
  Put32(astrh, 0); // start
  Put32(astrh, length);
  Put32(astrh, 0); // suggested buffer size
  Put32(astrh, 0xFFFFFFFFu);
  Put32(astrh, sampleSize);
  for (int i = 0; i < 4; ++i)
    Put16(astrh, 0);
  // A shorter size cuts the header from its end: 48 drops the four 16-bit values of the frame
  // rectangle. A larger size adds zeros.
  astrh.resize(options.m_AudioStrhSize, 0);
  std::vector<uint8_t> astrf = FormatBytes(audio.m_Format, audio.m_Extra);

  std::vector<uint8_t> videoList;
  PutChunk(videoList, "strh", vstrh);
  PutChunk(videoList, "strf", vstrf);
  std::vector<uint8_t> audioList;
  PutChunk(audioList, "strh", astrh);
  PutChunk(audioList, "strf", astrf);

  std::vector<uint8_t> hdrl;
  PutId(hdrl, "hdrl");
  PutChunk(hdrl, "avih", avih);
  // A stream's number is its place among these lists, so their order has to match audioIndex and
  // videoIndex, from which the chunk ids are made.
  PutChunk(hdrl, "LIST", List("strl", options.m_AudioFirst ? audioList : videoList));
  PutChunk(hdrl, "LIST", List("strl", options.m_AudioFirst ? videoList : audioList));

  // The data: video frames and audio chunks interleaved, with an index of
  // offsets from the "movi" type.
  char videoId[8];
  std::snprintf(videoId, sizeof(videoId), "%.2ddc", videoIndex);
  const std::string audioId = AviAudioChunkId(audioIndex);
  std::vector<uint8_t> movi;
  // The type is part of the buffer that offsets are measured in, so the first chunk is indexed at
  // 4.
  PutId(movi, "movi");
  std::vector<uint8_t> index;
  // The longer of the two sequences sets the count; once the shorter runs out, the other goes on
  // alone.
  const size_t count = std::max(size_t(options.m_VideoFrames), audio.m_Chunks.size());
  for (size_t i = 0; i < count; ++i)
  {
    if (i < size_t(options.m_VideoFrames))
    {
      std::vector<uint8_t> frame(options.m_VideoFrameBytes);
      // The pattern shifts with the frame number, so neighbouring frames differ: byte 0 of frame i
      // is i, wrapping at 256.
      for (size_t b = 0; b < frame.size(); ++b)
        frame[b] = uint8_t(b * 7 + i);
      PutId(index, videoId);
      Put32(index, 0x10);
      // The offset is read before the chunk is appended, so it points at the chunk's id. After a
      // first frame of 48 bytes and its 8-byte chunk header, the next chunk is at 4 + 56 = 60.
      Put32(index, uint32_t(movi.size()));
      Put32(index, uint32_t(frame.size()));
      PutChunk(movi, videoId, frame);
    }
    if (i < audio.m_Chunks.size())
    {
      PutId(index, audioId);
      Put32(index, 0x10);
      Put32(index, uint32_t(movi.size()));
      Put32(index, uint32_t(audio.m_Chunks[i].size()));
      PutChunk(movi, audioId, audio.m_Chunks[i]);
    }
  }

  std::vector<uint8_t> body;
  PutId(body, "AVI ");
  PutChunk(body, "LIST", hdrl);
  PutChunk(body, "LIST", movi);
  // This chunk gets no index entry and is not counted in the stream length.
  if (options.m_AudioChunkAfterMovi)
    PutChunk(body, audioId, std::vector<uint8_t>(64, 0x55));
  if (options.m_Index)
    PutChunk(body, "idx1", index);
  return Riff(body);
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  // An empty vector skips the write and leaves an empty file, which counts as success.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a failed write. Buffered bytes may reach the disk only now, so a
  // failing close also counts as failure.
  return std::fclose(file) == 0 && written;
}

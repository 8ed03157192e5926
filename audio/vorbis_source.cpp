// Ogg Vorbis sources: vorbisfile decoding through callbacks over a clone of
// the reader the sound was opened from.
#include "audio/pcm_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "core/diagnostics.h"
#include "core/file_reader.h"

namespace
{

uint32_t Le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Whether the file is one link: every page belongs to a logical stream begun
// at its start, and no stream begins after the first data page. Chained
// files are refused before the decoder sees them (its walk over a broken
// second link loses memory). Only page headers are read; bodies are skipped.
bool IsSingleLink(FILEREADER& stream)
{
  const int64_t size = stream.GetSize();
  std::vector<uint32_t> serials;
  bool inData = false;
  int64_t at = 0;
  uint8_t header[27];
  uint8_t lacing[255];
  std::vector<uint8_t> window;
  while (at + int64_t(sizeof(header)) <= size)
  {
    if (stream.Seek(int32_t(uint32_t(at)), int32_t(uint64_t(at) >> 32), 0) != 0 ||
        stream.Read(header, 1, sizeof(header)) != sizeof(header))
      break;
    if (std::memcmp(header, "OggS", 4) != 0)
    {
      // Not on a page: look for the next one, as the decoder does.
      window.resize(4096);
      const size_t got = stream.Read(window.data(), 1, window.size());
      window.resize(got);
      window.insert(window.begin(), header + 1, header + sizeof(header));
      const auto found = std::search(window.begin(), window.end(), "OggS", "OggS" + 4);
      if (found == window.end())
      {
        if (got == 0)
          break;
        at += 1 + int64_t(window.size()) - 3;
        continue;
      }
      at += 1 + (found - window.begin());
      continue;
    }
    const uint8_t segments = header[26];
    if (stream.Read(lacing, 1, segments) != segments)
      break;
    int64_t body = 0;
    for (int i = 0; i < segments; ++i)
      body += lacing[i];
    const uint32_t serial = Le32(header + 14);
    const bool known = std::find(serials.begin(), serials.end(), serial) != serials.end();
    if (header[5] & 0x02)
    {
      if (inData)
        return false;
      if (!known)
        serials.push_back(serial);
    }
    else
    {
      if (!known)
        return false;
      inData = true;
    }
    at += int64_t(sizeof(header)) + segments + body;
  }
  return stream.Seek(0, 0, 0) == 0;
}

constexpr int OGG_LITTLE_ENDIAN = 0;
constexpr int OGG_WORD_BYTES = 2;
constexpr int OGG_SIGNED = 1;
} // namespace

bool PCM_BUFFER::OpenVorbis(const char* name, FILEREADER* reader)
{
  if (!name || !reader)
    return FailToOpen(name, "no file");
  m_Stream = reader->Clone();
  if (!m_Stream || !m_Stream->OpenFile(name, FILE_MODE_BINARY))
    return FailToOpen(name, "the file cannot be opened");

  if (!IsSingleLink(*m_Stream))
    return FailToOpen(name, "a chained Ogg file");

  ov_callbacks callbacks;
  callbacks.read_func = FileReaderOggRead;
  callbacks.seek_func = FileReaderOggSeek;
  callbacks.close_func = FileReaderOggClose;
  callbacks.tell_func = FileReaderOggTell;
  m_Vorbis = new OggVorbis_File;
  if (ov_open_callbacks(m_Stream, m_Vorbis, nullptr, 0, callbacks) < 0)
  {
    // A failed open has cleared the decoder state already.
    delete m_Vorbis;
    m_Vorbis = nullptr;
    return FailToOpen(name, "not an Ogg Vorbis file");
  }
  m_FormatTag = PCM_SOURCE_VORBIS;
  if (ov_streams(m_Vorbis) >= 2)
    return FailToOpen(name, "a chained Ogg file");
  const vorbis_info* info = ov_info(m_Vorbis, -1);
  if (!info || info->channels < 1 || info->rate < 1)
    return FailToOpen(name, "no stream information");

  WAVEFORMATEX stored{};
  stored.nChannels = uint16_t(std::min(info->channels, 255));
  stored.nSamplesPerSec = uint32_t(std::min<long>(info->rate, INT32_MAX));
  stored.wBitsPerSample = 16;
  if (!CompletePcmFormat(stored))
    return FailToOpen(name, "unusable stream format");
  ApplyMixDown(stored);
  if (!m_Format)
    return FailToOpen(name, "out of memory");

  const ogg_int64_t frames = ov_pcm_total(m_Vorbis, -1);
  const double seconds = ov_time_total(m_Vorbis, -1);
  if (frames < 0 || seconds < 0)
    return FailToOpen(name, "no length");
  m_ByteCount = uint32_t(std::min<uint64_t>(uint64_t(frames) * m_Format->nBlockAlign, INT32_MAX));
  m_Duration = int32_t(std::min(seconds * 1000.0, double(INT32_MAX)));
  return true;
}

bool PCM_BUFFER::ReadVorbis(void* destination, uint32_t size, bool loop)
{
  if (!m_Vorbis || !destination || !m_Format)
    return false;
  auto* out = static_cast<uint8_t*>(destination);
  const bool mixing = IsMixingDown();
  const uint32_t outAlign = m_Format->nBlockAlign;
  const uint32_t inAlign = mixing ? m_SourceFormat->nBlockAlign : outAlign;
  // The decoder hands out whole frames only: a part frame at the end of the
  // region stays silent.
  const uint32_t frames = size / outAlign;
  const uint64_t wanted = uint64_t(frames) * inAlign;
  if (wanted > UINT32_MAX || (mixing && !ReserveMixBuffer(uint32_t(wanted))))
    return false;
  uint8_t* target = mixing ? m_MixBuffer : out;

  uint32_t done = 0;
  bool progress = true;
  // Holes are skipped, but a file of nothing else must still end.
  int holes = 0;
  while (done < wanted)
  {
    int bitstream = 0;
    const int ask = int(std::min<uint64_t>(wanted - done, 1u << 30));
    const long read = ov_read(m_Vorbis, reinterpret_cast<char*>(target + done), ask, OGG_LITTLE_ENDIAN,
                              OGG_WORD_BYTES, OGG_SIGNED, &bitstream);
    if (read == OV_HOLE || read == OV_EBADLINK)
    {
      if (++holes > 4096)
        break;
      continue;
    }
    if (read < 0)
    {
      LogMessage("%s: the sound cannot be decoded\n", m_Filename[0] ? m_Filename : "sound");
      return false;
    }
    if (read == 0)
    {
      // The end: start again when looping (unless a whole pass gave
      // nothing), else the rest is silence.
      if (loop && progress)
      {
        if (ov_time_seek(m_Vorbis, 0.0) != 0)
          return false;
        progress = false;
        continue;
      }
      break;
    }
    progress = true;
    holes = 0;
    done += uint32_t(read);
  }
  const uint32_t framesRead = done / inAlign;
  if (mixing)
    MixDown(m_MixBuffer, out, framesRead);
  const size_t used = size_t(framesRead) * outAlign;
  std::memset(out + used, 0, size - used);
  return true;
}

bool PCM_BUFFER::SeekVorbis(int32_t milliseconds)
{
  if (!m_Vorbis)
    return false;
  return ov_time_seek(m_Vorbis, std::max(milliseconds, 0) * 0.001) == 0;
}

// Decoding sound files through PCM_BUFFER::ReadPcm against the decoding
// libraries' own loops over the same file in the same run: Ogg Vorbis against
// vorbisfile's ov_read loop, MP3 against the media backend's frame decoder
// and IMA ADPCM against its block decoder, each fed the whole file; plain PCM
// through ReadRiff against a memcpy of the same bytes. The goal is within
// 1.2x of the library (2x of memcpy for PCM).
//
// The files hold the sample's music loop (44.1 kHz stereo), written by the
// benchmark into a temporary folder with the sample's own writers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "audio/pcm_buffer.h"
#include "core/disk_source.h"
#include "platform/media/audio_writer.h"
#include "platform/media/media_backend.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"
#include "tools/sample_sounds.h"

namespace
{

// The music repeated to about ten seconds, in every format.
class BENCH_FILES
{
public:
  BENCH_FILES()
  {
    m_Folder = std::filesystem::temp_directory_path() / ("varnel_sound_decoding_" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::create_directories(m_Folder, error);
    const std::vector<int16_t> music = MakeSampleSound("Music.ogg");
    std::vector<int16_t> samples;
    for (int i = 0; i < 2; ++i)
      samples.insert(samples.end(), music.begin(), music.end());
    const int frames = int(samples.size() / 2);
    std::vector<uint8_t> bytes;
    m_Good = !error;
    m_Good = Write("Music.ogg", EncodeOggVorbis(samples, RATE, 2)) && m_Good;
    m_Good = EncodeAudioFile(AUDIO_CODEC_MP3, samples.data(), frames, RATE, 2, 128, m_Mp3) &&
             Write("Music.mp3", m_Mp3) && m_Good;
    m_Good = EncodeAudioFile(AUDIO_CODEC_IMA_ADPCM_WAV, samples.data(), frames, RATE, 2, 0, m_Ima) &&
             Write("Music.wav", m_Ima) && m_Good;
    m_Pcm = SamplesToBytes16(samples);
    m_Good = Write("Plain.wav", BuildPcmWav(RATE, 2, 16, m_Pcm)) && m_Good;
  }
  ~BENCH_FILES()
  {
    std::error_code error;
    std::filesystem::remove_all(m_Folder, error);
  }

  static constexpr int RATE = 44100;
  std::filesystem::path m_Folder;
  std::vector<uint8_t> m_Mp3, m_Ima, m_Pcm;
  bool m_Good = false;

private:
  bool Write(const char* name, const std::vector<uint8_t>& bytes)
  {
    return !bytes.empty() && WriteBytesToFile((m_Folder / name).string(), bytes);
  }
};

BENCH_FILES& Files()
{
  static BENCH_FILES files;
  return files;
}

// The system's reader: the whole sound per iteration, from its start.
void ReadPcmWhole(benchmark::State& state, const char* name)
{
  BENCH_FILES& files = Files();
  FILEREADER_DISK reader(files.m_Folder.string().c_str());
  PCM_BUFFER buffer;
  if (!files.m_Good || buffer.OpenSoundByExtension(name, &reader) != 0)
  {
    state.SkipWithError("cannot open the sound");
    return;
  }
  std::vector<uint8_t> pcm(buffer.GetByteCount());
  for (auto _ : state)
  {
    if (!buffer.SeekSource(0) || !buffer.ReadPcm(pcm.data(), uint32_t(pcm.size()), false))
    {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
}

// vorbisfile's own loop over the same file.
void VorbisFileLoop(benchmark::State& state)
{
  BENCH_FILES& files = Files();
  OggVorbis_File vorbis;
  if (!files.m_Good || ov_fopen((files.m_Folder / "Music.ogg").c_str(), &vorbis) != 0)
  {
    state.SkipWithError("cannot open the sound");
    return;
  }
  std::vector<uint8_t> pcm(size_t(ov_pcm_total(&vorbis, -1)) * 4);
  for (auto _ : state)
  {
    ov_pcm_seek(&vorbis, 0);
    size_t filled = 0;
    int section = 0;
    while (filled < pcm.size())
    {
      const long got = ov_read(&vorbis, reinterpret_cast<char*>(pcm.data() + filled), int(pcm.size() - filled), 0,
                               2, 1, &section);
      if (got <= 0)
        break;
      filled += size_t(got);
    }
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
  ov_clear(&vorbis);
}

// The media backend's MP3 frame decoder fed the whole file.
void Mp3DecoderLoop(benchmark::State& state)
{
  BENCH_FILES& files = Files();
  MEDIA_BACKEND* backend = GetMediaBackend();
  std::unique_ptr<MP3_FRAME_DECODER> decoder = backend ? backend->CreateMp3Decoder() : nullptr;
  if (!files.m_Good || !decoder)
  {
    state.SkipWithError("no MP3 decoder");
    return;
  }
  std::vector<int16_t> pcm;
  pcm.reserve(files.m_Pcm.size());
  for (auto _ : state)
  {
    decoder->Reset();
    pcm.clear();
    int rate = 0, channels = 0;
    decoder->Decode(files.m_Mp3.data(), files.m_Mp3.size(), pcm, rate, channels);
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size() * 2));
}

uint32_t Le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The "fmt " record and "data" bytes of a WAV file of our own writing.
bool FindWavParts(const std::vector<uint8_t>& file, AUDIO_CODEC_FORMAT& format, size_t& dataOffset,
                  size_t& dataSize)
{
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= file.size();)
  {
    const uint32_t size = Le32(&file[at + 4]);
    const size_t body = at + 8;
    if (size > file.size() - body)
      return false;
    if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 18)
    {
      WAVEFORMATEX record;
      std::memcpy(&record, &file[body], sizeof(record));
      format.tag = record.wFormatTag;
      format.channels = record.nChannels;
      format.rate = record.nSamplesPerSec;
      format.bytesPerSecond = record.nAvgBytesPerSec;
      format.blockAlign = record.nBlockAlign;
      format.bitsPerSample = record.wBitsPerSample;
      const size_t extra = std::min<size_t>(record.cbSize, size - 18);
      format.extra.assign(file.begin() + long(body + 18), file.begin() + long(body + 18 + extra));
      haveFormat = true;
    }
    else if (std::memcmp(&file[at], "data", 4) == 0)
    {
      dataOffset = body;
      dataSize = size;
      return haveFormat;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// The media backend's IMA ADPCM decoder fed the whole "data" chunk.
void ImaDecoderLoop(benchmark::State& state)
{
  BENCH_FILES& files = Files();
  MEDIA_BACKEND* backend = GetMediaBackend();
  AUDIO_CODEC_FORMAT format;
  size_t offset = 0, size = 0;
  std::unique_ptr<AUDIO_CODEC_DECODER> decoder;
  if (files.m_Good && backend && FindWavParts(files.m_Ima, format, offset, size))
    decoder = backend->CreateAudioDecoder(format);
  if (!decoder || !format.blockAlign)
  {
    state.SkipWithError("no IMA ADPCM decoder");
    return;
  }
  size -= size % format.blockAlign;
  std::vector<int16_t> pcm;
  pcm.reserve(files.m_Pcm.size());
  for (auto _ : state)
  {
    decoder->Reset();
    pcm.clear();
    decoder->Decode(files.m_Ima.data() + offset, size, pcm);
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size() * 2));
}

// Plain PCM: the RIFF reader against copying the same bytes.
void ReadRiffWhole(benchmark::State& state)
{
  BENCH_FILES& files = Files();
  FILEREADER_DISK reader(files.m_Folder.string().c_str());
  PCM_BUFFER buffer;
  if (!files.m_Good || buffer.OpenSoundByExtension("Plain.wav", &reader) != 0)
  {
    state.SkipWithError("cannot open the sound");
    return;
  }
  std::vector<uint8_t> pcm(buffer.GetByteCount());
  for (auto _ : state)
  {
    if (!buffer.SeekRiff(0) || !buffer.ReadRiff(pcm.data(), uint32_t(pcm.size()), false))
    {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
}

void MemcpyWhole(benchmark::State& state)
{
  const std::vector<uint8_t>& source = Files().m_Pcm;
  std::vector<uint8_t> pcm(source.size());
  for (auto _ : state)
  {
    std::memcpy(pcm.data(), source.data(), source.size());
    benchmark::DoNotOptimize(pcm.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
}

} // namespace

BENCHMARK_CAPTURE(ReadPcmWhole, Ogg, "Music.ogg")->Unit(benchmark::kMicrosecond);
BENCHMARK(VorbisFileLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPcmWhole, Mp3, "Music.mp3")->Unit(benchmark::kMicrosecond);
BENCHMARK(Mp3DecoderLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadPcmWhole, ImaAdpcm, "Music.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK(ImaDecoderLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadRiffWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyWhole)->Unit(benchmark::kMicrosecond);

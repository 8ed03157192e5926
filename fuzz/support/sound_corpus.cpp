// Writes the sound readers' fuzz fixtures under the folder named on the
// command line: small real files of every kind the readers take, broken
// variants, and truncated copies of each (a reader must survive a file cut
// anywhere). Nothing here is stored in the source tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/audio_writer.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"

namespace
{
using BYTES = std::vector<uint8_t>;
using NAMED = std::vector<std::pair<std::string, BYTES>>;

// Each file whole, and cut at a few places, so the corpus reaches every
// "file ends here" branch without growing large.
bool WriteWithTruncations(const std::filesystem::path& folder, const NAMED& files)
{
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return false;
  for (const auto& [name, bytes] : files)
  {
    if (bytes.empty())
      continue;
    if (!WriteBytesToFile((folder / name).string(), bytes))
      return false;
    for (size_t cut : {size_t(12), size_t(44), bytes.size() / 2, bytes.size() - 1})
      if (cut > 0 && cut < bytes.size())
        if (!WriteBytesToFile((folder / (name + ".cut" + std::to_string(cut))).string(),
                              BYTES(bytes.begin(), bytes.begin() + long(cut))))
          return false;
  }
  return true;
}

BYTES Encode(AUDIO_WRITER_CODEC codec, const std::vector<int16_t>& tone, int rate, int channels, int kbps = 64)
{
  BYTES file;
  EncodeAudioFile(codec, tone.data(), int(tone.size()) / channels, rate, channels, kbps, file);
  return file;
}

BYTES WithId3v1(BYTES mp3)
{
  BYTES tag(128, 0);
  tag[0] = 'T';
  tag[1] = 'A';
  tag[2] = 'G';
  mp3.insert(mp3.end(), tag.begin(), tag.end());
  return mp3;
}

// An ID3v2 tag ahead of the sound whose text begins with a UTF-16 byte order
// mark and a "T", bytes a frame search could take for a header; its size
// stored in 7-bit groups, or claiming far more than the file holds.
BYTES WithId3v2(const BYTES& mp3, bool lying)
{
  BYTES tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'T', 'P', 'E', '1', 0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, 'T', 0, 'o', 0};
  const size_t body = lying ? 0x0FFFFFFF : tag.size() - 10;
  for (int i = 0; i < 4; ++i)
    tag[6 + size_t(i)] = uint8_t((body >> (21 - 7 * i)) & 0x7F);
  tag.insert(tag.end(), mp3.begin(), mp3.end());
  return tag;
}

// A first frame of no sound whose Xing header counts the frames after it
// (`mp3` of 44.1 kHz stereo Layer III).
BYTES WithXingFrame(const BYTES& mp3, uint32_t frames)
{
  BYTES frame(417, 0);
  const uint8_t head[] = {0xFF, 0xFB, 0x90, 0x40, 'X', 'i', 'n', 'g', 0, 0, 0, 1};
  std::copy(head, head + 4, frame.begin());
  std::copy(head + 4, head + 12, frame.begin() + 36);
  for (int i = 0; i < 4; ++i)
    frame[44 + size_t(i)] = uint8_t(frames >> (24 - 8 * i));
  frame.insert(frame.end(), mp3.begin(), mp3.end());
  return frame;
}

RIFF_AVI_AUDIO AviAudio(const WAVEFORMATEX& format, const BYTES& extra, const BYTES& data, size_t chunks)
{
  RIFF_AVI_AUDIO audio;
  audio.m_Format = format;
  audio.m_Extra = extra;
  const size_t step = (data.size() + chunks - 1) / chunks;
  for (size_t at = 0; at < data.size(); at += step)
    audio.m_Chunks.emplace_back(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + step)));
  return audio;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: fuzz_sound_corpus OUT\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  const int rate = 11025;
  const std::vector<int16_t> mono = MakeTone16(rate / 10, rate, 1, 440.0);
  const std::vector<int16_t> stereo = MakeTone16(rate / 10, rate, 2, 440.0);

  RIFF_WAV_OPTIONS shortFormat;
  shortFormat.m_FmtSize = 14;
  RIFF_WAV_OPTIONS lyingData;
  lyingData.m_DataSize = 0x7FFFFFF0;
  const NAMED wav = {
      {"mono16.wav", BuildPcmWav(rate, 1, 16, SamplesToBytes16(mono))},
      {"stereo8.wav", BuildPcmWav(rate, 2, 8, SamplesToBytes8(stereo))},
      {"short_fmt.wav", BuildPcmWav(rate, 1, 16, SamplesToBytes16(mono), shortFormat)},
      {"lying_data.wav", BuildPcmWav(rate, 2, 16, SamplesToBytes16(stereo), lyingData)},
      {"ima_adpcm.wav", Encode(AUDIO_CODEC_IMA_ADPCM_WAV, stereo, rate, 2)},
      {"ms_adpcm.wav", Encode(AUDIO_CODEC_MS_ADPCM_WAV, mono, rate, 1)},
  };

  const std::vector<int16_t> mp3Tone = MakeTone16(44100 / 5, 44100, 2, 440.0);
  const BYTES mp3 = Encode(AUDIO_CODEC_MP3, mp3Tone, 44100, 2, 128);
  const NAMED mp3Files = {
      {"stereo.mp3", mp3},
      {"tagged.mp3", WithId3v1(mp3)},
      {"mono.mp3", Encode(AUDIO_CODEC_MP3, MakeTone16(22050 / 5, 22050, 1, 300.0), 22050, 1, 32)},
      {"id3v2.mp3", WithId3v2(mp3, false)},
      {"id3v2_lying.mp3", WithId3v2(mp3, true)},
      {"xing.mp3", WithXingFrame(mp3, 8)},
      {"xing_lying.mp3", WithXingFrame(mp3, 0xFFFFFFFF)},
  };

  const NAMED ogg = {
      {"mono.ogg", EncodeOggVorbis(mono, rate, 1)},
      {"stereo.ogg", EncodeOggVorbis(stereo, rate, 2)},
      {"chained.ogg", EncodeChainedOggVorbis(mono, 1, stereo, 2, rate)},
  };

  NAMED avi = {{"pcm.avi", BuildAvi(AviAudio(MakePcmFormat(rate, 2, 16), {}, SamplesToBytes16(stereo), 4))}};
  if (!mp3.empty())
  {
    MPEGLAYER3WAVEFORMAT format = {};
    format.wfx = {WAVE_FORMAT_MPEGLAYER3, 2, 44100, 128000 / 8, 1, 0, MPEGLAYER3_WFX_EXTRA_BYTES};
    format.wID = MPEGLAYER3_ID_MPEG;
    format.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    format.nBlockSize = 417;
    format.nFramesPerBlock = 1;
    const auto* extra = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
    avi.push_back({"mp3.avi", BuildAvi(AviAudio(format.wfx, BYTES(extra, extra + MPEGLAYER3_WFX_EXTRA_BYTES), mp3, 3))});
    // A varying bit rate: no bytes per second, a stream header counting
    // frames of 1152 samples.
    format.wfx.nAvgBytesPerSec = 0;
    format.wfx.nBlockAlign = 1152;
    RIFF_AVI_AUDIO vbr = AviAudio(format.wfx, BYTES(extra, extra + MPEGLAYER3_WFX_EXTRA_BYTES), mp3, 8);
    vbr.m_Scale = 1152;
    vbr.m_Rate = 44100;
    vbr.m_Length = 8;
    avi.push_back({"mp3_vbr.avi", BuildAvi(vbr)});
  }

  const bool written = WriteWithTruncations(out / "wav_source", wav) && WriteWithTruncations(out / "mp3_source", mp3Files)
                       && WriteWithTruncations(out / "ogg_source", ogg) && WriteWithTruncations(out / "avi_audio", avi);
  if (!written)
  {
    std::fprintf(stderr, "fuzz_sound_corpus: cannot write under %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}

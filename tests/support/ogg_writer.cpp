/*
 * Encodes 16-bit samples as Ogg Vorbis in memory. Blocks of samples go into libvorbis, finished
 * packets go into the Ogg stream, and its pages are appended to the output. One object holds the
 * library states, so an early return at any stage frees just what was set up. The three header
 * packets must be flushed before any audio goes in, and the end of input must be signalled before
 * the last flush.
 */
#include "tests/support/ogg_writer.h"

#include <vorbis/vorbisenc.h>

namespace
{
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// The libvorbis states of one encoding, cleared in reverse order of setup.
struct VORBIS_ENCODER
{
  vorbis_info m_Info;
  vorbis_comment m_Comment;
  vorbis_dsp_state m_Dsp;
  vorbis_block m_Block;
  ogg_stream_state m_Stream;
  // Set once both the signal state and the block are initialised, so the destructor clears the two
  // together or leaves both alone.
  bool m_DspReady = false;
  bool m_StreamReady = false;

  VORBIS_ENCODER()
  {
    vorbis_info_init(&m_Info);
    vorbis_comment_init(&m_Comment);
  }
  ~VORBIS_ENCODER()
  {
    if (m_StreamReady)
      ogg_stream_clear(&m_Stream);
    if (m_DspReady)
    {
      vorbis_block_clear(&m_Block);
      vorbis_dsp_clear(&m_Dsp);
    }
    vorbis_comment_clear(&m_Comment);
    vorbis_info_clear(&m_Info);
  }
  // The libvorbis states point at one another and own heap memory, so a copy would point into the
  // old object and free the same memory twice.
  VORBIS_ENCODER(const VORBIS_ENCODER&) = delete;
  VORBIS_ENCODER& operator=(const VORBIS_ENCODER&) = delete;
};

// Takes every finished block out of the encoder and every full page out of
// the stream.
bool Drain(VORBIS_ENCODER& encoder, std::vector<uint8_t>& out)
{
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&encoder.m_Dsp, &encoder.m_Block) == 1)
  {
    // With no packet passed, the analysis result goes through the bitrate manager, which hands the
    // packets out in the loop below.
    if (vorbis_analysis(&encoder.m_Block, nullptr) != 0 || vorbis_bitrate_addblock(&encoder.m_Block) != 0)
      return false;
    while (vorbis_bitrate_flushpacket(&encoder.m_Dsp, &packet) == 1)
    {
      // The stream copies the packet's bytes, so the same packet variable can be filled again on
      // the next turn.
      ogg_stream_packetin(&encoder.m_Stream, &packet);
      while (ogg_stream_pageout(&encoder.m_Stream, &page) != 0)
        AppendPage(out, page);
    }
  }
  return true;
}
} // namespace

std::vector<uint8_t> EncodeOggVorbis(const int16_t* samples, int frames, int rate, int channels, float quality,
                                     int serial)
{
  std::vector<uint8_t> out;
  // Zero frames are accepted even with a null pointer; the result is then a stream with headers
  // and no samples.
  if (channels <= 0 || channels > 8 || rate <= 0 || frames < 0 || (frames > 0 && !samples))
    return {};

  VORBIS_ENCODER encoder;
  if (vorbis_encode_init_vbr(&encoder.m_Info, channels, rate, quality) != 0)
    return {};
  vorbis_comment_add_tag(&encoder.m_Comment, "ENCODER", "varnel tests");
  if (vorbis_analysis_init(&encoder.m_Dsp, &encoder.m_Info) != 0)
    return {};
  vorbis_block_init(&encoder.m_Dsp, &encoder.m_Block);
  encoder.m_DspReady = true;
  if (ogg_stream_init(&encoder.m_Stream, serial) != 0)
    return {};
  encoder.m_StreamReady = true;

  ogg_packet header, comment, code;
  if (vorbis_analysis_headerout(&encoder.m_Dsp, &encoder.m_Comment, &header, &comment, &code) != 0)
    return {};
  // Vorbis fixes this order: identification, comment, then codebooks. A decoder cannot start
  // without all three.
  ogg_stream_packetin(&encoder.m_Stream, &header);
  ogg_stream_packetin(&encoder.m_Stream, &comment);
  ogg_stream_packetin(&encoder.m_Stream, &code);
  ogg_page page;
  // The audio starts on a page of its own.
  while (ogg_stream_flush(&encoder.m_Stream, &page) != 0)
    AppendPage(out, page);

  constexpr int STEP = 1024;
  for (int done = 0; done < frames; done += STEP)
  {
    // The last block may be shorter: 2500 frames go in as 1024, 1024 and 452.
    const int count = frames - done < STEP ? frames - done : STEP;
    float** buffer = vorbis_analysis_buffer(&encoder.m_Dsp, count);
    // The input is interleaved while the encoder's buffer has one array a channel. For stereo,
    // frame 1024 starts at sample 2048.
    const int16_t* in = samples + size_t(done) * size_t(channels);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c)
        buffer[c][i] = float(in[size_t(i) * channels + c]) / 32768.0f;
    if (vorbis_analysis_wrote(&encoder.m_Dsp, count) != 0 || !Drain(encoder, out))
      return {};
  }
  // A count of zero tells the encoder that the input has ended, so it releases the blocks it still
  // holds and marks the last packet as the end of the stream.
  if (vorbis_analysis_wrote(&encoder.m_Dsp, 0) != 0 || !Drain(encoder, out))
    return {};
  // Draining takes out pages only as they fill up; flushing forces out the part-filled one that
  // remains.
  while (ogg_stream_flush(&encoder.m_Stream, &page) != 0)
    AppendPage(out, page);
  return out;
}

// The streams may differ in channels but share the rate and quality. If either fails to encode,
// the result is empty rather than half a chain.
std::vector<uint8_t> EncodeChainedOggVorbis(const std::vector<int16_t>& first, int firstChannels,
                                            const std::vector<int16_t>& second, int secondChannels, int rate,
                                            float quality)
{
  std::vector<uint8_t> a = EncodeOggVorbis(first, rate, firstChannels, quality, 1);
  std::vector<uint8_t> b = EncodeOggVorbis(second, rate, secondChannels, quality, 2);
  if (a.empty() || b.empty())
    return {};
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sound buffers: the sound data, play and write cursors, two-part Lock,
// looping, volume, pan and frequency (resampled to the mix rate), lost
// buffers and the reverb effect. Every state change takes the mixer's lock,
// since the mixer reads it on its own thread.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sound/dsound_internal.h"

namespace dsound_internal
{
namespace
{
constexpr DWORD PRIMARY_FRAMES = 4096;

// One frame as left and right, in 16-bit sample units; more than two
// channels fold the even ones left and the odd ones right.
template <int BITS>
inline float Sample(const uint8_t* at)
{
  // 8-bit sound is unsigned with silence at 128, so 128 becomes 0 and 255 becomes 32512, on the
  // same scale as 16-bit samples.
  if constexpr (BITS == 8)
    return float(int(*at) - 128) * 256.0f;
  else
  {
    int16_t value;
    // Copied instead of read through a cast pointer, because the address need not be aligned for
    // an int16_t.
    std::memcpy(&value, at, 2);
    return float(value);
  }
}

template <int BITS, int CHANNELS>
inline void Frame(const uint8_t* at, float& left, float& right)
{
  if constexpr (CHANNELS == 1)
    left = right = Sample<BITS>(at);
  else
  {
    left = Sample<BITS>(at);
    right = Sample<BITS>(at + BITS / 8);
  }
}

// Averages each side so that more channels do not make the sound louder: with six channels, 0, 2
// and 4 make the left and 1, 3 and 5 the right. It needs at least two channels, or the right side
// would divide by zero.
inline void FrameWide(const uint8_t* at, int bits, int channels, float& left, float& right)
{
  float sums[2] = {0.0f, 0.0f};
  for (int c = 0; c < channels; ++c)
    sums[c & 1] += bits == 8 ? Sample<8>(at + c) : Sample<16>(at + 2 * c);
  const int lefts = (channels + 1) / 2, rights = channels / 2;
  left = sums[0] / float(lefts);
  right = sums[1] / float(rights);
}

// Adds `count` frames read from `position` (frames, 32.32 fixed point)
// stepping by `step`, with linear interpolation, to the stereo `out` scaled by
// the two gains; `read` gives one frame. Answers how many frames were made
// before a one-shot reached its end.
template <typename READ, typename BLEND>
size_t Resample(READ read, BLEND blend, uint64_t frames, bool looping, uint64_t& position, uint64_t step,
                float* out, size_t count, float leftGain, float rightGain)
{
  // The upper 32 bits of a position are the frame and the lower 32 the fraction. `frames` and
  // `step` must not be zero: the first is a divisor through `end`, the second in the run length.
  const uint64_t end = frames << 32;
  // Below `inside` a frame's neighbour is inside the sound too.
  const uint64_t inside = (frames - 1) << 32;
  constexpr float UNIT = 1.0f / 4294967296.0f;
  size_t i = 0;
  while (i < count)
  {
    if (position >= end)
    {
      if (!looping)
        return i;
      // The remainder and not zero, so the part of a step that ran past the end is kept and the
      // loop stays in time.
      position %= end;
    }
    if (position < inside)
    {
      // Rounds up to the number of steps that still start below `inside`. For 10 frames and a step
      // of 1.5 from 0, that is 9 / 1.5 = 6 outputs, at 0 to 7.5; the next position, 9, is the last
      // frame and goes the slow way below.
      const size_t run = size_t(std::min<uint64_t>(count - i, (inside - position + step - 1) / step));
      float* to = out + 2 * i;
      // The fraction has to be zero as well as the step one frame, since a cursor left between two
      // frames would need blending at every output.
      if (step == (uint64_t(1) << 32) && uint32_t(position) == 0)
      {
        // The sound's own rate: no interpolation.
        uint64_t index = position >> 32;
        for (size_t k = 0; k < run; ++k, ++index)
        {
          float left, right;
          read(index, left, right);
          to[2 * k] += left * leftGain;
          to[2 * k + 1] += right * rightGain;
        }
        position += uint64_t(run) << 32;
      }
      else
        blend(position, step, to, run, leftGain, rightGain);
      i += run;
      continue;
    }
    // The last frame: its neighbour is the first when looping.
    const uint64_t index = position >> 32;
    // A one-shot has nothing after its last frame, so it blends that frame with itself and holds
    // its value. A sound of one frame comes this way for each output.
    const uint64_t next = index + 1 < frames ? index + 1 : (looping ? 0 : index);
    const float t = float(uint32_t(position)) * UNIT;
    float left, right, nextLeft, nextRight;
    read(index, left, right);
    read(next, nextLeft, nextRight);
    out[2 * i] += (left + (nextLeft - left) * t) * leftGain;
    out[2 * i + 1] += (right + (nextRight - right) * t) * rightGain;
    position += step;
    ++i;
  }
  return count;
}

// Adds `run` frames blended between each frame and the next (both inside
// the sound) and advances `position`.
template <typename READ>
struct BLEND
{
  // Stored by value, so the reader's own captures travel with the blend and need not outlive the
  // caller's copy.
  READ read;

  void operator()(uint64_t& position, uint64_t step, float* to, size_t run, float leftGain, float rightGain) const
  {
    for (size_t k = 0; k < run; ++k, position += step)
    {
      const uint64_t index = position >> 32;
      const float t = float(uint32_t(position)) * (1.0f / 4294967296.0f);
      float left, right, nextLeft, nextRight;
      read(index, left, right);
      // Reads one frame past the cursor without a check, which is why Resample hands over only
      // runs whose positions all lie below `inside`.
      read(index + 1, nextLeft, nextRight);
      to[2 * k] += (left + (nextLeft - left) * t) * leftGain;
      to[2 * k + 1] += (right + (nextRight - right) * t) * rightGain;
    }
  }
};

#if defined(__SSE2__)
// The blend weights of four cursors whose fractions are `fractions`: each as
// float(uint32_t) rounds it (the exact high and low halves summed once), so
// that four frames at a time make the same sums as one at a time.
inline __m128 Weights(__m128i fractions)
{
  // SSE2 converts only signed integers, and a fraction of one half or more would come out
  // negative. Split into 16-bit halves, both parts are positive and fit a float exactly.
  const __m128 high = _mm_cvtepi32_ps(_mm_srli_epi32(fractions, 16));
  const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(fractions, _mm_set1_epi32(0xFFFF)));
  return _mm_mul_ps(_mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(65536.0f)), low), _mm_set1_ps(1.0f / 4294967296.0f));
}

// The frame indices of the next four cursors and their fractions; `position`
// moves past them.
inline __m128i Cursors4(uint64_t& position, uint64_t step, uint64_t (&index)[4])
{
  uint32_t fractions[4];
  // With a step of 1.5 frames from 0, the indices are 0, 1, 3 and 4 and the fractions zero, half,
  // zero, half.
  for (int f = 0; f < 4; ++f, position += step)
  {
    index[f] = position >> 32;
    fractions[f] = uint32_t(position);
  }
  return _mm_setr_epi32(int(fractions[0]), int(fractions[1]), int(fractions[2]), int(fractions[3]));
}

// Adds `value` (left and right of two frames) scaled by `gains` to `to`.
inline void Accumulate(float* to, __m128 value, __m128 gains)
{
  _mm_storeu_ps(to, _mm_add_ps(_mm_loadu_ps(to), _mm_mul_ps(value, gains)));
}

// The same for 16-bit sound, a frame and its neighbour loaded and converted
// together, four frames at a time where it can (most sound is 16-bit, and
// this is the mixer's inner loop).
template <int CHANNELS>
void Blend16(const uint8_t* data, uint64_t& position, uint64_t step, float* to, size_t run, float leftGain,
             float rightGain)
{
  // The gains are laid out for two output frames at once, matching the left, right, left, right
  // order of `to`.
  const __m128 pairGains = _mm_setr_ps(leftGain, rightGain, leftGain, rightGain);
  size_t k = 0;
  for (; k + 4 <= run; k += 4)
  {
    uint64_t index[4];
    const __m128 t = Weights(Cursors4(position, step, index));
    float* at = to + 2 * k;
    if constexpr (CHANNELS == 2)
    {
      // Two frames, each with its neighbour: left, right, next left, next right.
      auto load = [data, &index](int f) {
        // Loads 8 bytes, which are a 4-byte stereo frame and the one after it, so the frame after
        // the cursor has to lie inside the sound.
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + index[f] * 4));
      };
      const __m128i frames[2] = {_mm_unpacklo_epi64(load(0), load(1)), _mm_unpacklo_epi64(load(2), load(3))};
      // Each weight is doubled because a frame's left and right share one cursor: t0, t0, t1, t1
      // for the first half and t2, t2, t3, t3 for the second.
      const __m128 weights[2] = {_mm_unpacklo_ps(t, t), _mm_unpackhi_ps(t, t)};
      for (int half = 0; half < 2; ++half)
      {
        // Unpacking a sample with itself puts it in the upper half of a 32-bit word, and the
        // arithmetic shift brings it down again with its sign.
        const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(frames[half], frames[half]), 16));
        const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(frames[half], frames[half]), 16));
        // Regroups the two frames: `now` takes the low pairs, left and right of both cursors, and
        // `next` the high pairs, left and right of their neighbours.
        const __m128 now = _mm_movelh_ps(a, b), next = _mm_movehl_ps(b, a);
        const __m128 value = _mm_add_ps(now, _mm_mul_ps(_mm_sub_ps(next, now), weights[half]));
        Accumulate(at + 4 * half, value, pairGains);
      }
    }
    else
    {
      // Each frame's sample in the low half of a word, its neighbour's in the high.
      int32_t words[4];
      for (int f = 0; f < 4; ++f)
        std::memcpy(&words[f], data + index[f] * 2, 4);
      const __m128i both = _mm_setr_epi32(words[0], words[1], words[2], words[3]);
      // The left shift drops the neighbour and brings this sample's sign bit to the top, so that
      // the shift back extends the sign; the neighbour below is in the upper half already.
      const __m128 now = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(both, 16), 16));
      const __m128 next = _mm_cvtepi32_ps(_mm_srai_epi32(both, 16));
      const __m128 value = _mm_add_ps(now, _mm_mul_ps(_mm_sub_ps(next, now), t));
      // A mono value goes to both ears, so each of the four is doubled before the left and right
      // gains are applied.
      Accumulate(at, _mm_unpacklo_ps(value, value), pairGains);
      Accumulate(at + 4, _mm_unpackhi_ps(value, value), pairGains);
    }
  }
  const __m128 gains = _mm_setr_ps(leftGain, rightGain, 0.0f, 0.0f);
  // The up to three frames left over are done one at a time with the same arithmetic, so where a
  // run is split does not change the sound.
  for (; k < run; ++k, position += step)
  {
    const uint64_t index = position >> 32;
    __m128i pair;
    if constexpr (CHANNELS == 2)
      pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + index * 4));
    else
    {
      int32_t bits;
      std::memcpy(&bits, data + index * 2, 4);
      pair = _mm_cvtsi32_si128(bits);
    }
    // Left, right of this frame and of the next (mono: this, next).
    const __m128 f = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16));
    __m128 now, next;
    if constexpr (CHANNELS == 2)
    {
      now = f;
      next = _mm_movehl_ps(f, f);
    }
    else
    {
      now = _mm_shuffle_ps(f, f, 0x00);
      next = _mm_shuffle_ps(f, f, 0x55);
    }
    const __m128 t = _mm_set1_ps(float(uint32_t(position)) * (1.0f / 4294967296.0f));
    const __m128 value = _mm_add_ps(now, _mm_mul_ps(_mm_sub_ps(next, now), t));
    // Loads and stores just two floats, since the last output frame may be the end of the buffer.
    // The upper lanes carry no result, and their gains are zero.
    __m128 mixed = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(to + 2 * k));
    mixed = _mm_add_ps(mixed, _mm_mul_ps(value, gains));
    _mm_storel_pi(reinterpret_cast<__m64*>(to + 2 * k), mixed);
  }
}
#endif

template <int BITS, int CHANNELS>
size_t ResampleFormat(const uint8_t* data, uint64_t frames, bool looping, uint64_t& position, uint64_t step,
                      float* out, size_t count, float leftGain, float rightGain)
{
  constexpr size_t FRAME_BYTES = size_t(BITS / 8) * CHANNELS;
  auto read = [data](uint64_t index, float& left, float& right) {
    Frame<BITS, CHANNELS>(data + index * FRAME_BYTES, left, right);
  };
#if defined(__SSE2__)
  // Only 16-bit sound has a vector blend; 8-bit sound falls through to the general BLEND below, as
  // both do without SSE2.
  if constexpr (BITS == 16)
  {
    auto blend = [data](uint64_t& position, uint64_t step, float* to, size_t run, float left, float right) {
      Blend16<CHANNELS>(data, position, step, to, run, left, right);
    };
    return Resample(read, blend, frames, looping, position, step, out, count, leftGain, rightGain);
  }
#endif
  return Resample(read, BLEND<decltype(read)>{read}, frames, looping, position, step, out, count, leftGain,
                  rightGain);
}
} // namespace

DS_BUFFER::DS_BUFFER(bool primary, DWORD flags, const WAVEFORMATEX* format, std::shared_ptr<SOUND_DATA> data)
  : m_Primary(primary), m_Flags(flags), m_Data(std::move(data))
{
  if (format)
  {
    m_Format = *format;
    // Only the fixed part of the format is copied, so no extra bytes follow it.
    m_Format.cbSize = 0;
  }
  // 3D needs a mono sound, because the position alone decides how it is shared between the ears.
  // QueryInterface and MixInto both go by this flag.
  m_3DAllowed = !primary && (flags & DSBCAPS_CTRL3D) && m_Format.nChannels == 1;
  DefaultBuffer3D(m_3D);
  m_3DDeferred = m_3D;
  MIXER& mixer = Mixer();
  std::lock_guard<std::mutex> guard(mixer.lock);
  // Registered last, once the fields above are set, because the mixer's thread can find the buffer
  // as soon as the lock is released.
  mixer.buffers.push_back(this);
}

// Leaves the mixer's list under the lock before any member goes, so the mixing thread cannot meet
// a half-destroyed buffer. The sound data lives on while a duplicate still shares it.
DS_BUFFER::~DS_BUFFER()
{
  MIXER& mixer = Mixer();
  std::lock_guard<std::mutex> guard(mixer.lock);
  mixer.buffers.erase(std::remove(mixer.buffers.begin(), mixer.buffers.end(), this), mixer.buffers.end());
}

HRESULT DS_BUFFER::QueryInterface(const GUID& iid, void** object)
{
  // The result is cleared before the interface is looked up, so a failed query leaves null behind.
  // Each 3D query makes a new face, which holds its own reference to this buffer.
  if (!object)
    return DSERR_INVALIDPARAM;
  *object = nullptr;
  if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8)
  {
    AddRef();
    *object = static_cast<IDirectSoundBuffer8*>(this);
    return DS_OK;
  }
  if (iid == IID_IDirectSound3DListener && m_Primary && (m_Flags & DSBCAPS_CTRL3D))
  {
    *object = MakeListenerFace(this);
    return DS_OK;
  }
  if (iid == IID_IDirectSound3DBuffer && m_3DAllowed)
  {
    *object = Make3DBufferFace(this);
    return DS_OK;
  }
  return E_NOINTERFACE;
}

DWORD DS_BUFFER::FrameCount() const
{
  // Bytes at the end that do not fill a frame are not counted, and a buffer without a format has
  // no frames.
  return m_Format.nBlockAlign ? BufferBytes() / m_Format.nBlockAlign : 0;
}

// The caller must already hold the mixer's lock, which cannot be taken twice by one thread.
DWORD DS_BUFFER::WriteCursorLocked() const
{
  const DWORD size = BufferBytes();
  if (!size)
    return 0;
  const DWORD play = DWORD(m_Position >> 32) * m_Format.nBlockAlign % size;
  if (!m_Playing)
    return play;
  const DWORD rate = m_Frequency ? m_Frequency : m_Format.nSamplesPerSec;
  // Whole frames are worked out before the block size is applied, so the cursor stays on a frame
  // boundary. At 22050 Hz, a lead of 10 ms would be 220 frames, or 880 bytes of 16-bit stereo.
  const uint64_t ahead = uint64_t(rate) * WRITE_AHEAD_MS / 1000 * m_Format.nBlockAlign;
  return DWORD((play + ahead) % size);
}

HRESULT DS_BUFFER::GetCaps(DWORD* flags, DWORD* bufferBytes)
{
  if (flags)
    *flags = m_Flags;
  if (bufferBytes)
  {
    // The size given for the primary buffer is nominal and follows the mix format: 4096 frames of
    // 16-bit stereo make 16384 bytes. Lock refuses this buffer.
    if (m_Primary)
    {
      std::lock_guard<std::mutex> guard(Mixer().lock);
      *bufferBytes = PRIMARY_FRAMES * Mixer().format.nBlockAlign;
    }
    else
      *bufferBytes = BufferBytes();
  }
  return DS_OK;
}

HRESULT DS_BUFFER::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
  std::lock_guard<std::mutex> guard(Mixer().lock);
  DWORD play = 0, write = 0;
  if (!m_Primary && BufferBytes())
  {
    play = DWORD(m_Position >> 32) * m_Format.nBlockAlign % BufferBytes();
    write = WriteCursorLocked();
  }
  if (playCursor)
    *playCursor = play;
  if (writeCursor)
    *writeCursor = write;
  return DS_OK;
}

HRESULT DS_BUFFER::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written)
{
  WAVEFORMATEX current = m_Format;
  if (m_Primary)
  {
    // The primary buffer's format is the mixer's, which SetFormat may replace at any time, so it
    // is copied under the lock.
    std::lock_guard<std::mutex> guard(Mixer().lock);
    current = Mixer().format;
  }
  return CopyWaveFormat(current, format, size, written);
}

HRESULT CopyWaveFormat(const WAVEFORMATEX& current, WAVEFORMATEX* format, DWORD size, DWORD* written)
{
  // A null `format` asks for the size alone, and then `written` is required.
  if (!format)
  {
    if (!written)
      return DSERR_INVALIDPARAM;
    *written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  // 16 bytes hold every field before cbSize, so callers with the shorter structure are served too;
  // larger sizes are cut to the structure.
  if (size < 16)
    return DSERR_INVALIDPARAM;
  const DWORD copied = std::min<DWORD>(size, sizeof(WAVEFORMATEX));
  std::memcpy(format, &current, copied);
  if (written)
    *written = copied;
  return DS_OK;
}

HRESULT DS_BUFFER::GetVolume(LONG* volume)
{
  if (!volume)
    return DSERR_INVALIDPARAM;
  if (!(m_Flags & DSBCAPS_CTRLVOLUME))
    return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  *volume = m_Volume;
  return DS_OK;
}

HRESULT DS_BUFFER::GetPan(LONG* pan)
{
  if (!pan)
    return DSERR_INVALIDPARAM;
  if (!(m_Flags & DSBCAPS_CTRLPAN))
    return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  *pan = m_Pan;
  return DS_OK;
}

HRESULT DS_BUFFER::GetFrequency(DWORD* frequency)
{
  if (!frequency)
    return DSERR_INVALIDPARAM;
  if (m_Primary || !(m_Flags & DSBCAPS_CTRLFREQUENCY))
    return DSERR_CONTROLUNAVAIL;
  // A stored frequency of 0 stands for the sound's own rate, and the caller gets that rate instead
  // of the 0.
  std::lock_guard<std::mutex> guard(Mixer().lock);
  *frequency = m_Frequency ? m_Frequency : m_Format.nSamplesPerSec;
  return DS_OK;
}

HRESULT DS_BUFFER::GetStatus(DWORD* status)
{
  if (!status)
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  // The primary buffer counts as playing all the time, in line with Play and Stop, which do
  // nothing on it.
  if (m_Primary)
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
  else if (m_Lost)
    *status = DSBSTATUS_BUFFERLOST;
  else
    *status = m_Playing ? DSBSTATUS_PLAYING | (m_Looping ? DSBSTATUS_LOOPING : 0) : 0;
  return DS_OK;
}

HRESULT DS_BUFFER::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                        DWORD flags)
{
  if (!part1 || !bytes1)
    return DSERR_INVALIDPARAM;
  *part1 = nullptr;
  *bytes1 = 0;
  if (part2)
    *part2 = nullptr;
  if (bytes2)
    *bytes2 = 0;
  if (m_Primary)
    return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  if (m_Lost)
    return DSERR_BUFFERLOST;
  const DWORD size = BufferBytes();
  // The write cursor replaces the caller's offset before the range check, so the offset passed
  // with this flag does not matter.
  if (flags & DSBLOCK_FROMWRITECURSOR)
    offset = WriteCursorLocked();
  if (flags & DSBLOCK_ENTIREBUFFER)
    bytes = size;
  if (offset >= size || bytes == 0 || bytes > size)
    return DSERR_INVALIDPARAM;
  // A range past the end goes on at the start: in a buffer of 1000 bytes, 300 bytes from 800 give
  // a first part of 200 and a second of 100. The pointers lead into the data the mixer reads, so
  // writes take effect without waiting for Unlock.
  const DWORD first = std::min(bytes, size - offset);
  *part1 = m_Data->bytes.data() + offset;
  *bytes1 = first;
  // Without room for a second part the caller gets the first only.
  if (part2 && bytes2 && bytes > first)
  {
    *part2 = m_Data->bytes.data();
    *bytes2 = bytes - first;
  }
  return DS_OK;
}

// Copies nothing and only checks that the parts lie within the sound data. A null part passes
// whatever its length, as when Lock gave a single part.
HRESULT DS_BUFFER::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2)
{
  if (m_Primary)
    return DSERR_INVALIDCALL;
  const uint8_t* begin = m_Data->bytes.data();
  const uint8_t* end = begin + m_Data->bytes.size();
  auto inside = [&](void* part, DWORD bytes) {
    const auto* at = static_cast<const uint8_t*>(part);
    return !part || (at >= begin && at <= end && bytes <= size_t(end - at));
  };
  return inside(part1, bytes1) && inside(part2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT DS_BUFFER::Play(DWORD, DWORD, DWORD flags)
{
  if (m_Primary)
    return DS_OK;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  if (m_Lost)
    return DSERR_BUFFERLOST;
  // The cursor is not moved: a stopped sound goes on where it was, and a playing one only takes
  // the new looping flag.
  m_Playing = true;
  m_Looping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT DS_BUFFER::SetCurrentPosition(DWORD position)
{
  if (m_Primary)
    return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  if (position >= BufferBytes())
    return DSERR_INVALIDPARAM;
  // Rounds down to the start of a frame and clears the fraction: byte 7 of a sound with 4-byte
  // frames gives frame 1.
  m_Position = uint64_t(position / m_Format.nBlockAlign) << 32;
  return DS_OK;
}

HRESULT DS_BUFFER::SetFormat(const WAVEFORMATEX* format)
{
  if (!m_Primary)
    return DSERR_INVALIDCALL;
  if (!format || !IsPlayableFormat(*format) || format->nChannels > 2)
    return DSERR_BADFORMAT;
  MIXER& mixer = Mixer();
  // The device lock is held to the end so that two format changes cannot overlap. It is taken
  // before the mixer's lock, and other code taking both must keep this order.
  std::lock_guard<std::mutex> devices(mixer.deviceLock);
  {
    // The format the output already plays changes nothing: reopening would
    // only wait for SDL's thread (tens of milliseconds at every start).
    std::lock_guard<std::mutex> guard(mixer.lock);
    const WAVEFORMATEX& current = mixer.format;
    if (mixer.output && format->wFormatTag == current.wFormatTag && format->nChannels == current.nChannels &&
        format->nSamplesPerSec == current.nSamplesPerSec && format->wBitsPerSample == current.wBitsPerSample &&
        format->nBlockAlign == current.nBlockAlign)
      return DS_OK;
  }
  // The output closes first so that SDL's thread never mixes a stale format.
  if (mixer.output)
  {
    // Done without the mixer's lock, because closing waits for SDL's audio callback, and a
    // callback waiting for that lock would never finish.
    SDL_CloseAudioDevice(mixer.output);
    mixer.output = 0;
  }
  {
    std::lock_guard<std::mutex> guard(mixer.lock);
    mixer.format = *format;
    mixer.format.cbSize = 0;
    // Worked out from the other fields and not taken from the caller: 44100 Hz with 4-byte frames
    // gives 176400 bytes per second.
    mixer.format.nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
    // The reverbs run on sound already resampled to the mix rate, so they have to follow it when
    // it changes.
    for (DS_BUFFER* buffer : mixer.buffers)
      if (buffer->m_Reverb)
        buffer->m_Reverb->SetRate(int(format->nSamplesPerSec));
  }
  if (mixer.devices > 0 && !ReopenOutput(mixer))
    return DSERR_NODRIVER;
  return DS_OK;
}

HRESULT DS_BUFFER::SetVolume(LONG volume)
{
  if (!(m_Flags & DSBCAPS_CTRLVOLUME))
    return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  m_Volume = volume;
  return DS_OK;
}

HRESULT DS_BUFFER::SetPan(LONG pan)
{
  if (!(m_Flags & DSBCAPS_CTRLPAN))
    return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  m_Pan = pan;
  return DS_OK;
}

HRESULT DS_BUFFER::SetFrequency(DWORD frequency)
{
  if (m_Primary || !(m_Flags & DSBCAPS_CTRLFREQUENCY))
    return DSERR_CONTROLUNAVAIL;
  // Zero is let through the range check because it puts the sound back to its own rate.
  if (frequency && (frequency < FREQUENCY_MIN || frequency > FREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  m_Frequency = frequency;
  return DS_OK;
}

HRESULT DS_BUFFER::Stop()
{
  if (m_Primary)
    return DS_OK;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  // The cursor stays where it is, so a later Play resumes from there.
  m_Playing = false;
  return DS_OK;
}

HRESULT DS_BUFFER::Restore()
{
  if (m_Primary)
    return DS_OK;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  if (!m_Lost)
    return DS_OK;
  // Lets a set number of restores fail first: after MarkLost(2), two calls answer DSERR_BUFFERLOST
  // and the third succeeds.
  if (m_FailedRestores > 0)
  {
    --m_FailedRestores;
    return DSERR_BUFFERLOST;
  }
  m_Lost = false;
  // The old sound is replaced by silence, which is 0x80 in unsigned 8-bit samples and 0 in 16-bit
  // ones. The caller has to write its data again.
  std::fill(m_Data->bytes.begin(), m_Data->bytes.end(), uint8_t(m_Format.wBitsPerSample == 8 ? 0x80 : 0));
  return DS_OK;
}

// Takes no lock, so the caller must hold the mixer's. The cursor is kept, and the reverb is
// emptied so that no echo of the lost sound returns later.
void DS_BUFFER::MarkLost(int failedRestores)
{
  m_Lost = true;
  m_Playing = false;
  m_TailLeft = 0;
  m_FailedRestores = failedRestores;
  if (m_Reverb)
    m_Reverb->Clear();
}

HRESULT DS_BUFFER::SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* results)
{
  if (m_Primary || !(m_Flags & DSBCAPS_CTRLFX))
    return DSERR_CONTROLUNAVAIL;
  if (count && !effects)
    return DSERR_INVALIDPARAM;
  MIXER& mixer = Mixer();
  std::lock_guard<std::mutex> guard(mixer.lock);
  // Effects can be changed only while the buffer is stopped.
  if (m_Playing)
    return DSERR_INVALIDCALL;
  bool known = true;
  // The loop goes through all the effects even after an unknown one, so that `results` is filled
  // for each. One unknown effect refuses the whole call and leaves the present reverb in place.
  for (DWORD i = 0; i < count; ++i)
  {
    const bool reverb = effects[i].guidDSFXClass == GUID_DSFX_STANDARD_I3DL2REVERB;
    known = known && reverb;
    if (results)
      results[i] = reverb ? DSFXR_PRESENT : DSFXR_UNKNOWN;
  }
  if (!known)
    return DSERR_INVALIDPARAM;
  m_TailLeft = 0;
  if (count)
    m_Reverb = std::make_unique<REVERB>(int(mixer.format.nSamplesPerSec));
  else
    m_Reverb.reset();
  return DS_OK;
}

HRESULT DS_BUFFER::GetObjectInPath(const GUID& object, DWORD index, const GUID& iid, void** out)
{
  if (!out)
    return DSERR_INVALIDPARAM;
  *out = nullptr;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    // A buffer has at most one effect, so index 0 is the only one that can be found.
    if (!m_Reverb || index != 0 ||
        !(object == GUID_DSFX_STANDARD_I3DL2REVERB || object == GUID_All_Objects))
      return DSERR_OBJECTNOTFOUND;
  }
  if (!(iid == IID_IDirectSoundFXI3DL2Reverb8))
    return E_NOINTERFACE;
  *out = MakeReverbFace(this);
  return DS_OK;
}

DS_BUFFER* DS_BUFFER::MakeDuplicate()
{
  // Made before the lock is taken, since the constructor takes the same lock. The sound data is
  // shared and not copied, so a write through either buffer is heard in both; the cursor and the
  // reverb are not passed on.
  auto* copy = new DS_BUFFER(false, m_Flags, &m_Format, m_Data);
  std::lock_guard<std::mutex> guard(Mixer().lock);
  copy->m_Volume = m_Volume;
  copy->m_Pan = m_Pan;
  copy->m_Frequency = m_Frequency;
  copy->m_3D = m_3D;
  copy->m_3DDeferred = m_3DDeferred;
  return copy;
}

// Adds this buffer's next `frames` stereo frames to `mix` and moves its cursor. It reads the
// listener and its own state without locking, so the mixer must hold the lock around the call.
void DS_BUFFER::MixInto(float* mix, size_t frames, int rate)
{
  MIXER& mixer = Mixer();
  float left = GainFromVolume(m_Volume), right = left;
  // Pan only ever weakens the side it moves away from: -1000 leaves the left alone and lowers the
  // right by 10 dB.
  if (m_Pan < 0)
    right *= GainFromVolume(m_Pan);
  else if (m_Pan > 0)
    left *= GainFromVolume(-m_Pan);
  if (m_3DAllowed && m_3D.dwMode != DS3DMODE_DISABLE)
  {
    float left3D = 1.0f, right3D = 1.0f;
    Compute3DGains(mixer.listener.current, m_3D, (m_Flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0, left3D, right3D);
    left *= left3D;
    right *= right3D;
  }

  // Source frames per output frame in 32.32 fixed point: a 22050 Hz sound mixed at 44100 Hz steps
  // by half a frame, 1 << 31.
  const uint64_t step = (uint64_t(m_Frequency ? m_Frequency : m_Format.nSamplesPerSec) << 32) / uint64_t(rate);
  const uint64_t count = FrameCount();
  // A buffer with a reverb is not skipped, because the reverb has to go on receiving the sound
  // even while the gains are zero.
  if (m_Playing && count && left == 0.0f && right == 0.0f && !m_Reverb)
  {
    // Silent: only the cursor moves.
    const uint64_t end = count << 32;
    const uint64_t advanced = m_Position + step * frames;
    if (advanced < end)
      m_Position = advanced;
    else if (m_Looping)
      m_Position = advanced % end;
    else
    {
      m_Position = 0;
      m_Playing = false;
    }
    return;
  }
  // With the reverb the buffer's own signal goes through it before the gains.
  float* out = mix;
  float leftGain = left, rightGain = right;
  if (m_Reverb)
  {
    // Zeroed for each block because Resample adds to what is there. A stopped buffer thus feeds
    // silence to the reverb, which lets the tail ring out.
    m_Scratch.assign(frames * 2, 0.0f);
    out = m_Scratch.data();
    // The real gains are applied after the reverb, so a change of volume, pan or position also
    // acts on the tail already ringing.
    leftGain = rightGain = 1.0f;
  }
  size_t read = 0;
  if (m_Playing && count)
  {
    const uint8_t* data = m_Data->bytes.data();
    const int bits = m_Format.wBitsPerSample, channels = m_Format.nChannels;
    if (bits == 16 && channels == 2)
      read = ResampleFormat<16, 2>(data, count, m_Looping, m_Position, step, out, frames, leftGain, rightGain);
    else if (bits == 16 && channels == 1)
      read = ResampleFormat<16, 1>(data, count, m_Looping, m_Position, step, out, frames, leftGain, rightGain);
    else if (bits == 8 && channels == 2)
      read = ResampleFormat<8, 2>(data, count, m_Looping, m_Position, step, out, frames, leftGain, rightGain);
    else if (bits == 8 && channels == 1)
      read = ResampleFormat<8, 1>(data, count, m_Looping, m_Position, step, out, frames, leftGain, rightGain);
    else
    {
      const size_t frameBytes = m_Format.nBlockAlign;
      // Formats outside the four above are read with bits and channels known only at run time,
      // folding the channels to two.
      auto wide = [data, frameBytes, bits, channels](uint64_t index, float& l, float& r) {
        FrameWide(data + index * frameBytes, bits, channels, l, r);
      };
      read = Resample(wide, BLEND<decltype(wide)>{wide}, count, m_Looping, m_Position, step, out, frames, leftGain,
                      rightGain);
    }
    // Only a one-shot can come up short, since Resample wraps a looping sound and fills the whole
    // block.
    if (read < frames)
    {
      // A one-shot ends by itself, its cursor back at the start.
      m_Playing = false;
      m_Position = 0;
    }
  }
  if (!m_Reverb)
  {
    m_TailLeft = 0;
    return;
  }
  m_Reverb->Process(m_Scratch.data(), frames);
  // The tail rings on once the dry sound has ended.
  if (read > 0)
    m_TailLeft = m_Reverb->TailFrames();
  else
    m_TailLeft -= std::min(m_TailLeft, frames);
  // Empties the reverb once the tail has run out, so the next sound does not start with remains of
  // this one.
  if (!m_TailLeft && !m_Playing)
    m_Reverb->Clear();
  const float* in = m_Scratch.data();
  for (size_t i = 0; i < frames; ++i)
  {
    mix[2 * i] += in[2 * i] * left;
    mix[2 * i + 1] += in[2 * i + 1] * right;
  }
}
} // namespace dsound_internal

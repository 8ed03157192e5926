// The I3DL2 reverb done in software: a pre-delay line with early reflection
// taps, series all-pass filters that diffuse the late input, then parallel
// damped comb filters, half of them heard left and half right (which makes
// it wide). The wet signal is added
// to the buffer's dry signal; quality chooses how many filters run.
#include <algorithm>
#include <cmath>

#include "platform/sound/dsound_internal.h"

namespace dsound_internal
{
namespace
{
// Our own parameters for the named environments: small dead rooms decay fast
// with little high end, halls and caves ring long, outdoor places have late,
// sparse echoes and little reverb.
// room, roomHF, rolloff, decay, HF ratio, reflections, delay, reverb, delay, diffusion, density, HF reference
const DSFXI3DL2Reverb PRESETS[] = {
  {-1000, -100, 0.0f, 1.5f, 0.8f, -2500, 0.008f, 200, 0.012f, 100.0f, 100.0f, 5000.0f},   // default
  {-1000, -100, 0.0f, 1.5f, 0.8f, -2500, 0.008f, 200, 0.012f, 100.0f, 100.0f, 5000.0f},   // generic
  {-1000, -6000, 0.0f, 0.17f, 0.1f, -1200, 0.001f, 200, 0.002f, 100.0f, 100.0f, 5000.0f}, // padded cell
  {-1000, -450, 0.0f, 0.4f, 0.85f, -1700, 0.002f, -300, 0.003f, 100.0f, 100.0f, 5000.0f}, // room
  {-1000, -1200, 0.0f, 1.5f, 0.55f, -400, 0.007f, 1000, 0.011f, 100.0f, 60.0f, 5000.0f},  // bathroom
  {-1000, -6000, 0.0f, 0.5f, 0.1f, -1400, 0.003f, -1100, 0.004f, 100.0f, 100.0f, 5000.0f}, // living room
  {-1000, -300, 0.0f, 2.3f, 0.65f, -700, 0.012f, 80, 0.017f, 100.0f, 100.0f, 5000.0f},    // stone room
  {-1000, -480, 0.0f, 4.3f, 0.6f, -1150, 0.02f, -300, 0.03f, 100.0f, 100.0f, 5000.0f},    // auditorium
  {-1000, -500, 0.0f, 3.9f, 0.7f, -1250, 0.02f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},     // concert hall
  {-1000, 0, 0.0f, 2.9f, 1.3f, -600, 0.015f, -300, 0.022f, 100.0f, 100.0f, 5000.0f},      // cave
  {-1000, -700, 0.0f, 7.2f, 0.33f, -1200, 0.02f, 20, 0.03f, 100.0f, 100.0f, 5000.0f},     // arena
  {-1000, -1000, 0.0f, 10.0f, 0.23f, -600, 0.02f, 200, 0.03f, 100.0f, 100.0f, 5000.0f},   // hangar
  {-1000, -4000, 0.0f, 0.3f, 0.1f, -1800, 0.002f, -1600, 0.03f, 100.0f, 100.0f, 5000.0f}, // carpeted hallway
  {-1000, -300, 0.0f, 1.5f, 0.6f, -1200, 0.007f, 400, 0.011f, 100.0f, 100.0f, 5000.0f},   // hallway
  {-1000, -240, 0.0f, 2.7f, 0.8f, -1200, 0.013f, 250, 0.02f, 100.0f, 100.0f, 5000.0f},    // stone corridor
  {-1000, -270, 0.0f, 1.5f, 0.85f, -1200, 0.007f, -200, 0.011f, 90.0f, 100.0f, 5000.0f},  // alley
  {-1000, -3300, 0.0f, 1.5f, 0.55f, -2500, 0.16f, -600, 0.088f, 80.0f, 100.0f, 5000.0f},  // forest
  {-1000, -800, 0.0f, 1.5f, 0.65f, -2300, 0.008f, -2300, 0.011f, 50.0f, 100.0f, 5000.0f}, // city
  {-1000, -2500, 0.0f, 1.5f, 0.2f, -2800, 0.3f, -2000, 0.1f, 27.0f, 100.0f, 5000.0f},     // mountains
  {-1000, -1000, 0.0f, 1.5f, 0.85f, -10000, 0.06f, 500, 0.025f, 100.0f, 100.0f, 5000.0f}, // quarry
  {-1000, -2000, 0.0f, 1.5f, 0.2f, -2500, 0.18f, -2500, 0.1f, 21.0f, 100.0f, 5000.0f},    // plain
  {-1000, 0, 0.0f, 1.6f, 1.5f, -1400, 0.008f, -1200, 0.012f, 100.0f, 100.0f, 5000.0f},    // parking lot
  {-1000, -1000, 0.0f, 2.8f, 0.15f, 300, 0.014f, 800, 0.021f, 80.0f, 60.0f, 5000.0f},     // sewer pipe
  {-1000, -4000, 0.0f, 1.5f, 0.1f, -450, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},  // underwater
  {-1000, -600, 0.0f, 1.1f, 0.8f, -400, 0.005f, 500, 0.01f, 100.0f, 100.0f, 5000.0f},     // small room
  {-1000, -600, 0.0f, 1.3f, 0.8f, -1000, 0.01f, -200, 0.02f, 100.0f, 100.0f, 5000.0f},    // medium room
  {-1000, -600, 0.0f, 1.5f, 0.8f, -1600, 0.02f, -1000, 0.04f, 100.0f, 100.0f, 5000.0f},   // large room
  {-1000, -600, 0.0f, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100.0f, 100.0f, 5000.0f},   // medium hall
  {-1000, -600, 0.0f, 1.8f, 0.7f, -2000, 0.03f, -1400, 0.06f, 100.0f, 100.0f, 5000.0f},   // large hall
  {-1000, -200, 0.0f, 1.3f, 0.9f, 0, 0.002f, 0, 0.01f, 100.0f, 75.0f, 5000.0f},           // plate
};
static_assert(std::size(PRESETS) == DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE + 1);

// Comb and all-pass lengths in frames at 44.1 kHz.
constexpr int COMB_FRAMES[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int ALLPASS_FRAMES[] = {556, 441, 341, 225};
constexpr int COMBS_BY_QUALITY[] = {4, 4, 6, 8};
constexpr int ALLPASSES_BY_QUALITY[] = {1, 2, 2, 3};
constexpr size_t BLOCK = 512;

float Decibels(LONG hundredths)
{
  return hundredths <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, double(hundredths) / 2000.0));
}

bool IsValid(const DSFXI3DL2Reverb& p)
{
  auto within = [](float value, float low, float high) { return value >= low && value <= high; };
  return p.lRoom >= -10000 && p.lRoom <= 0 && p.lRoomHF >= -10000 && p.lRoomHF <= 0 &&
         within(p.flRoomRolloffFactor, 0.0f, 10.0f) && within(p.flDecayTime, 0.1f, 20.0f) &&
         within(p.flDecayHFRatio, 0.1f, 2.0f) && p.lReflections >= -10000 && p.lReflections <= 1000 &&
         within(p.flReflectionsDelay, 0.0f, 0.3f) && p.lReverb >= -10000 && p.lReverb <= 2000 &&
         within(p.flReverbDelay, 0.0f, 0.1f) && within(p.flDiffusion, 0.0f, 100.0f) &&
         within(p.flDensity, 0.0f, 100.0f) && within(p.flHFReference, 20.0f, 20000.0f);
}

// A feedback comb with a low-pass in its loop (high frequencies die first).
struct COMB
{
  std::vector<float> line;
  size_t at = 0;
  float feedback = 0.0f;
  float damp = 0.0f;
  float store = 0.0f;
};

struct ALLPASS
{
  std::vector<float> line;
  size_t at = 0;
  float feedback = 0.5f;
};

// Runs K combs side by side over a block, putting the even ones' sum in `left`
// and the odd ones' in `right` (adding them, in order, to what is there when
// ADD): each comb's loop is a chain of dependent steps, so running several at
// once keeps the processor busy, while four at most keep every value in a
// register; the block is cut where a comb's line wraps so that the inner loop
// has no tests.
template <int K, bool ADD>
void RunCombs(COMB* combs, float damp, const float* in, float* left, float* right, size_t frames)
{
  float* line[K];
  size_t at[K], length[K];
  float store[K], feedback[K];
  for (int k = 0; k < K; ++k)
  {
    line[k] = combs[k].line.data();
    at[k] = combs[k].at;
    length[k] = combs[k].line.size();
    store[k] = combs[k].store;
    feedback[k] = combs[k].feedback;
  }
  const float keep = 1.0f - damp;
  for (size_t i = 0; i < frames;)
  {
    size_t run = frames - i;
    float* from[K];
    for (int k = 0; k < K; ++k)
    {
      run = std::min(run, length[k] - at[k]);
      from[k] = line[k] + at[k];
    }
    for (size_t j = 0; j < run; ++j)
    {
      const float x = in[i + j];
      float sums[2] = {ADD ? left[i + j] : 0.0f, ADD ? right[i + j] : 0.0f};
      for (int k = 0; k < K; ++k)
      {
        const float y = from[k][j];
        // The loop's low-pass: only one multiply and one add wait on the last step.
        store[k] = store[k] * damp + y * keep;
        from[k][j] = x + store[k] * feedback[k];
        sums[k & 1] += y;
      }
      left[i + j] = sums[0];
      right[i + j] = sums[1];
    }
    for (int k = 0; k < K; ++k)
      if ((at[k] += run) == length[k])
        at[k] = 0;
    i += run;
  }
  for (int k = 0; k < K; ++k)
  {
    combs[k].at = at[k];
    combs[k].store = store[k];
  }
}

void RunAllpass(ALLPASS& allpass, float* signal, size_t frames)
{
  float* line = allpass.line.data();
  const size_t length = allpass.line.size();
  const float feedback = allpass.feedback;
  size_t at = allpass.at;
  for (size_t i = 0; i < frames;)
  {
    const size_t run = std::min(frames - i, length - at);
    float* from = line + at;
    float* to = signal + i;
    for (size_t j = 0; j < run; ++j)
    {
      const float held = from[j];
      const float x = to[j];
      from[j] = x + held * feedback;
      to[j] = held - x;
    }
    at += run;
    if (at == length)
      at = 0;
    i += run;
  }
  allpass.at = at;
}
} // namespace

struct REVERB::STATE
{
  std::vector<float> delay; // the pre-delay line of the mono input
  size_t at = 0;
  size_t reflectionFrames = 0, lateFrames = 0;
  float reflectionGain = 0.0f, wetGain = 0.0f, inputGain = 0.0f, highCut = 1.0f, lowPassed = 0.0f;
  std::vector<COMB> combs;
  float damp = 0.0f;
  std::vector<ALLPASS> allpasses;
  float early[BLOCK], late[BLOCK], left[BLOCK], right[BLOCK];
};

REVERB::REVERB(int rate) : m_Parameters(PRESETS[0]), m_Rate(std::max(rate, 1))
{
  Rebuild();
}

REVERB::~REVERB() = default;

bool REVERB::SetParameters(const DSFXI3DL2Reverb& parameters)
{
  if (!IsValid(parameters))
    return false;
  m_Parameters = parameters;
  Rebuild();
  return true;
}

bool REVERB::SetPreset(DWORD preset)
{
  if (preset >= std::size(PRESETS))
    return false;
  m_Parameters = PRESETS[preset];
  m_Preset = preset;
  Rebuild();
  return true;
}

bool REVERB::SetQuality(LONG quality)
{
  if (quality < 0 || quality > 3)
    return false;
  m_Quality = quality;
  Rebuild();
  return true;
}

void REVERB::SetRate(int rate)
{
  m_Rate = std::max(rate, 1);
  Rebuild();
}

size_t REVERB::TailFrames() const
{
  const double seconds = m_Parameters.flDecayTime + m_Parameters.flReflectionsDelay + m_Parameters.flReverbDelay;
  return size_t(seconds * m_Rate) + 1;
}

void REVERB::Clear()
{
  STATE& s = *m_State;
  std::fill(s.delay.begin(), s.delay.end(), 0.0f);
  s.lowPassed = 0.0f;
  for (COMB& comb : s.combs)
  {
    std::fill(comb.line.begin(), comb.line.end(), 0.0f);
    comb.store = 0.0f;
  }
  for (ALLPASS& allpass : s.allpasses)
    std::fill(allpass.line.begin(), allpass.line.end(), 0.0f);
}

void REVERB::Rebuild()
{
  m_State = std::make_unique<STATE>();
  STATE& s = *m_State;
  const DSFXI3DL2Reverb& p = m_Parameters;
  const double scale = double(m_Rate) / 44100.0;
  s.reflectionFrames = size_t(p.flReflectionsDelay * m_Rate);
  s.lateFrames = s.reflectionFrames + size_t(p.flReverbDelay * m_Rate);
  s.delay.assign(s.lateFrames + 2, 0.0f);
  s.reflectionGain = Decibels(p.lRoom + p.lReflections);
  s.wetGain = 3.0f * Decibels(p.lRoom + p.lReverb);
  // High frequencies entering the room are cut by the room's HF level.
  s.highCut = std::clamp(Decibels(p.lRoomHF), 0.05f, 1.0f);
  const int combs = COMBS_BY_QUALITY[m_Quality];
  s.inputGain = 0.03f * 8.0f / float(combs);
  // Denser rooms have longer paths between reflections.
  const double size = 0.6 + 0.4 * p.flDensity / 100.0;
  s.damp = std::clamp(1.0f - p.flDecayHFRatio, 0.0f, 0.85f);
  for (int i = 0; i < combs; ++i)
  {
    COMB comb;
    const size_t frames = std::max<size_t>(1, size_t(COMB_FRAMES[i] * scale * size));
    comb.line.assign(frames, 0.0f);
    // Each comb falls by 60 dB over the decay time.
    comb.feedback = float(std::pow(10.0, -3.0 * double(frames) / m_Rate / p.flDecayTime));
    s.combs.push_back(std::move(comb));
  }
  for (int i = 0; i < ALLPASSES_BY_QUALITY[m_Quality]; ++i)
  {
    ALLPASS allpass;
    allpass.line.assign(std::max<size_t>(1, size_t(ALLPASS_FRAMES[i] * scale)), 0.0f);
    allpass.feedback = 0.25f + 0.35f * p.flDiffusion / 100.0f;
    s.allpasses.push_back(std::move(allpass));
  }
}

void REVERB::Process(float* stereo, size_t frames)
{
  STATE& s = *m_State;
  const size_t length = s.delay.size();
  for (size_t done = 0; done < frames;)
  {
    const size_t count = std::min(BLOCK, frames - done);
    float* block = stereo + 2 * done;
    // The pre-delay line, read at the reflection and late taps.
    float* delay = s.delay.data();
    size_t at = s.at;
    size_t early = at >= s.reflectionFrames ? at - s.reflectionFrames : at + length - s.reflectionFrames;
    size_t late = at >= s.lateFrames ? at - s.lateFrames : at + length - s.lateFrames;
    float lowPassed = s.lowPassed;
    const float pass = 1.0f - s.highCut;
    for (size_t i = 0; i < count; ++i)
    {
      const float in = 0.5f * (block[2 * i] + block[2 * i + 1]);
      lowPassed = lowPassed * pass + in * s.highCut;
      delay[at] = lowPassed;
      s.early[i] = delay[early] * s.reflectionGain;
      s.late[i] = delay[late] * s.inputGain;
      if (++at == length)
        at = 0;
      if (++early == length)
        early = 0;
      if (++late == length)
        late = 0;
    }
    s.at = at;
    s.lowPassed = lowPassed;
    // Diffused first, then the combs ring, split between the sides.
    for (ALLPASS& allpass : s.allpasses)
      RunAllpass(allpass, s.late, count);
    // Four, six or eight combs: the first four, then the rest.
    RunCombs<4, false>(s.combs.data(), s.damp, s.late, s.left, s.right, count);
    if (s.combs.size() == 6)
      RunCombs<2, true>(s.combs.data() + 4, s.damp, s.late, s.left, s.right, count);
    else if (s.combs.size() == 8)
      RunCombs<4, true>(s.combs.data() + 4, s.damp, s.late, s.left, s.right, count);
    for (size_t i = 0; i < count; ++i)
    {
      block[2 * i] += s.early[i] + s.left[i] * s.wetGain;
      block[2 * i + 1] += s.early[i] + s.right[i] * s.wetGain;
    }
    done += count;
  }
}

namespace
{
class REVERB_FACE final : public IDirectSoundFXI3DL2Reverb8
{
public:
  explicit REVERB_FACE(DS_BUFFER* buffer) : m_Buffer(buffer) { m_Buffer->AddRef(); }
  ~REVERB_FACE() override { m_Buffer->Release(); }

  HRESULT QueryInterface(const GUID& iid, void** object) override
  {
    if (!object)
      return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (!(iid == IID_IDirectSoundFXI3DL2Reverb8))
      return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSoundFXI3DL2Reverb8*>(this);
    return DS_OK;
  }

  HRESULT SetAllParameters(const DSFXI3DL2Reverb* parameters) override
  {
    if (!parameters)
      return DSERR_INVALIDPARAM;
    return With([&](REVERB& reverb) { return reverb.SetParameters(*parameters) ? DS_OK : DSERR_INVALIDPARAM; });
  }

  HRESULT GetAllParameters(DSFXI3DL2Reverb* parameters) override
  {
    if (!parameters)
      return DSERR_INVALIDPARAM;
    return With([&](REVERB& reverb) {
      *parameters = reverb.GetParameters();
      return DS_OK;
    });
  }

  HRESULT SetPreset(DWORD preset) override
  {
    return With([&](REVERB& reverb) { return reverb.SetPreset(preset) ? DS_OK : DSERR_INVALIDPARAM; });
  }

  HRESULT GetPreset(DWORD* preset) override
  {
    if (!preset)
      return DSERR_INVALIDPARAM;
    return With([&](REVERB& reverb) {
      *preset = reverb.GetPreset();
      return DS_OK;
    });
  }

  HRESULT SetQuality(LONG quality) override
  {
    return With([&](REVERB& reverb) { return reverb.SetQuality(quality) ? DS_OK : DSERR_INVALIDPARAM; });
  }

  HRESULT GetQuality(LONG* quality) override
  {
    if (!quality)
      return DSERR_INVALIDPARAM;
    return With([&](REVERB& reverb) {
      *quality = reverb.GetQuality();
      return DS_OK;
    });
  }

private:
  // The effect may have been removed from the buffer since this face was made.
  template <typename ACTION>
  HRESULT With(ACTION action)
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    if (!m_Buffer->m_Reverb)
      return DSERR_OBJECTNOTFOUND;
    return action(*m_Buffer->m_Reverb);
  }

  DS_BUFFER* m_Buffer;
};
} // namespace

IDirectSoundFXI3DL2Reverb8* MakeReverbFace(DS_BUFFER* buffer)
{
  return new REVERB_FACE(buffer);
}
} // namespace dsound_internal

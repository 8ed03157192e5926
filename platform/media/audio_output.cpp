// The graph's sound renderer over an SDL audio device with a conversion
// stream from the track's rate and channels.
#include "platform/media/audio_output.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

// Open fills this in step by step and may give up halfway, so zero, null and false stand for "not
// acquired yet" and the destructor undoes just the steps that succeeded.
struct AUDIO_OUTPUT::STATE
{
    SDL_AudioDeviceID device = 0;
    SDL_AudioStream* stream = nullptr;
    SDL_AudioSpec obtained = {};
    int channels = 0;
    std::atomic<float> gain{1.0f};
    std::mutex lock; // the streaming thread writes, the main thread flushes
    std::vector<float> scratch;
    bool subsystem = false;

    ~STATE()
    {
        // The device is closed first, which ends playback, and the audio subsystem is left last
        // because the device depends on it.
        if (device)
            SDL_CloseAudioDevice(device);
        if (stream)
            SDL_FreeAudioStream(stream);
        if (subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

std::unique_ptr<AUDIO_OUTPUT> AUDIO_OUTPUT::Open(int rate, int channels)
{
    if (rate <= 0 || channels <= 0 || channels > 8)
        return nullptr;
    std::unique_ptr<AUDIO_OUTPUT> output(new AUDIO_OUTPUT);
    output->m_State = std::make_unique<STATE>();
    STATE& s = *output->m_State;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    s.subsystem = true;
    SDL_AudioSpec wanted = {};
    wanted.freq = 44100;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    // The final 0 allows no format changes, so SDL converts behind the device if the hardware
    // differs. The device opens paused, and sound queued by Write waits until Play(true).
    s.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &s.obtained, 0);
    if (!s.device)
        return nullptr;
    s.stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(channels), rate, s.obtained.format, s.obtained.channels,
                                  s.obtained.freq);
    if (!s.stream)
        return nullptr;
    s.channels = channels;
    return output;
}

AUDIO_OUTPUT::~AUDIO_OUTPUT() = default;

void AUDIO_OUTPUT::Write(const float* samples, int frames)
{
    STATE& s = *m_State;
    if (!samples || frames <= 0)
        return;
    std::lock_guard<std::mutex> guard(s.lock);
    const float gain = s.gain.load();
    // The caller's samples are const, so the gain is applied to a copy. The vector is a member to
    // reuse its capacity between calls.
    s.scratch.assign(samples, samples + size_t(frames) * size_t(s.channels));
    if (gain != 1.0f)
        for (float& sample : s.scratch)
            sample *= gain;
    SDL_AudioStreamPut(s.stream, s.scratch.data(), int(s.scratch.size() * sizeof(float)));
    std::vector<uint8_t> converted(size_t(SDL_AudioStreamAvailable(s.stream)));
    // A resampling stream can hold back input until more arrives, so an empty result is normal
    // here.
    if (converted.empty())
        return;
    const int got = SDL_AudioStreamGet(s.stream, converted.data(), int(converted.size()));
    if (got > 0)
        SDL_QueueAudio(s.device, converted.data(), Uint32(got));
}

void AUDIO_OUTPUT::Play(bool on)
{
    SDL_PauseAudioDevice(m_State->device, on ? 0 : 1);
}

void AUDIO_OUTPUT::Flush()
{
    // Holding the lock over both clears keeps a Write from moving old sound from the stream into
    // the freshly emptied queue.
    std::lock_guard<std::mutex> guard(m_State->lock);
    SDL_AudioStreamClear(m_State->stream);
    SDL_ClearQueuedAudio(m_State->device);
}

void AUDIO_OUTPUT::SetVolume(long millibels)
{
    // Hundredths of a decibel: -2000 is a tenth of the amplitude.
    m_State->gain.store(millibels <= -10000 ? 0.0f : float(std::pow(10.0, double(millibels) / 2000.0)));
}

double AUDIO_OUTPUT::GetQueuedSeconds() const
{
    const STATE& s = *m_State;
    const int frameBytes = int(SDL_AUDIO_BITSIZE(s.obtained.format) / 8) * s.obtained.channels;
    if (frameBytes <= 0 || s.obtained.freq <= 0)
        return 0.0;
    // With 44100 Hz stereo floats a frame is 8 bytes, so 352800 queued bytes give 1.0 second.
    // Sound still held in the conversion stream is not counted.
    return double(SDL_GetQueuedAudioSize(s.device)) / frameBytes / s.obtained.freq;
}

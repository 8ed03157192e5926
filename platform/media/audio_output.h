#pragma once
// The graph's own sound renderer: decoded sound (interleaved floats of the
// track's rate and channels) converted to the sound device's format and
// queued for playing, with a volume in hundredths of a decibel.
#include <cstdint>
#include <memory>

class AUDIO_OUTPUT
{
public:
    // Null when no sound device opens.
    static std::unique_ptr<AUDIO_OUTPUT> Open(int rate, int channels);
    ~AUDIO_OUTPUT();
    AUDIO_OUTPUT(const AUDIO_OUTPUT&) = delete;
    AUDIO_OUTPUT& operator=(const AUDIO_OUTPUT&) = delete;

    // Queues `frames` frames of the track's channels.
    void Write(const float* samples, int frames);
    void Play(bool on);
    // Drops what is queued (stops, seeks).
    void Flush();
    // 0 (full) to -10000 (silence).
    void SetVolume(long millibels);
    // Seconds of sound queued and not yet played.
    double GetQueuedSeconds() const;

private:
    AUDIO_OUTPUT() = default;
    struct STATE;
    std::unique_ptr<STATE> m_State;
};

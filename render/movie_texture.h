#pragma once
// A video file as a texture: a filter graph decodes the file and its
// streaming thread hands every new frame to VIDEO_TEXTURE_RENDERER, which
// resamples it to the texture's power-of-two size, upright, into a pending
// buffer; the main thread uploads that buffer in RENDERER::BeginScene.
// The two threads meet only at the busy flag.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/media_graph.h"
#include "render/texture.h"

class MOVIE_TEXTURE;

// The filter class identifier of the texture renderer.
inline constexpr const char* VIDEO_TEXTURE_RENDERER_CLASS_ID = "{71771540-2017-11CF-AE26-0020AFD79767}";

class VIDEO_TEXTURE_RENDERER : public BASE_VIDEO_RENDERER
{
public:
    explicit VIDEO_TEXTURE_RENDERER(MOVIE_TEXTURE* owner) : m_Owner(owner) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DoRenderSample(MEDIA_SAMPLE* sample) override;
    HRESULT GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    // The base renderer's own decision.
    HRESULT BaseSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end)
    {
        return BASE_VIDEO_RENDERER::GetSampleTimes(sample, start, end);
    }

private:
    MOVIE_TEXTURE* m_Owner;
};

class MOVIE_TEXTURE : public TEXTURE
{
public:
    explicit MOVIE_TEXTURE(bool alpha = false);
    ~MOVIE_TEXTURE() override;

    // Builds the graph for a video file (system path); true on success.
    bool Open(const char* path);
    bool RenderAudioStreams();
    bool Play();
    bool Rewind();
    bool Stop();
    bool Update(float frameTime) override;
    bool ReleaseResource() override;
    bool SetVolume(float factor);
    bool SetVolumeRaw(int32_t millibels);
    bool SetMute(bool on);
    bool IsMuted() const { return m_Muted != 0; }

    // Filter side, on the streaming thread.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type);
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    HRESULT GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);
    HRESULT DoRenderSample(MEDIA_SAMPLE* sample);

    // Written by the video media object.
    void SetLoop(bool on) { m_Loop = on ? 1 : 0; }
    void SetLateFrames(bool refuse) { m_LateFrames = refuse ? 1 : 0; }
    bool IsPlaying() const { return m_Playing != 0; }
    bool IsEndReached() const { return m_EndReached != 0; }
    bool HasAudio() const { return m_AudioPresent != 0; }
    int32_t GetVolume() const { return m_Volume; }
    int GetSourceBits() const { return m_SourceBits; }
    int GetVideoWidth() const { return m_VideoWidth; }
    int GetVideoHeight() const { return m_VideoHeight; }
    int64_t GetDuration() const { return m_Duration; }
    uint32_t GetLastCopiedFrame() const { return m_LastCopiedFrame; }
    bool IsFramePending() const { return m_FramePending != 0; }
    FILTER_GRAPH* GetGraph() const { return m_Graph.get(); }
    // The per-column and per-row byte skips of the sampling.
    const int32_t* GetColumnSkips() const { return static_cast<const int32_t*>(m_MovieTables[0]); }
    const int32_t* GetRowSkips() const { return static_cast<const int32_t*>(m_MovieTables[1]); }

    // Frame copy of a bottom-up bitmap into texels written from the last row
    // up (pitch apart); public for the tests of the copy paths.
    void CopyFrame(const uint8_t* source, uint8_t* destination, long pitch) const;
    bool BuildSamplingTables();

private:
    bool TakeBusy() { return m_Busy.exchange(1, std::memory_order_acquire) == 0; }
    void ReleaseBusy() { m_Busy.store(0, std::memory_order_release); }
    void FreeTables();
    void TearDown();
    long SourceRowBytes() const;

    int m_SourceBits = 0;
    int m_VideoWidth = 0;
    int m_VideoHeight = 0;
    uint8_t m_AlphaOption = 0;
    uint32_t m_LastCopiedFrame = 0;
    uint32_t m_LastSeenFrame = 0;
    std::vector<uint8_t> m_PendingBuffer;
    std::atomic<uint8_t> m_Busy{0};
    uint8_t m_FramePending = 0; // written only under the busy flag
    std::atomic<uint8_t> m_Loop{0};
    std::atomic<uint8_t> m_Playing{0};
    std::atomic<uint8_t> m_EndReached{0};
    std::atomic<uint8_t> m_LateFrames{0};
    uint8_t m_AudioPresent = 0;
    uint8_t m_Muted = 0;
    int32_t m_Volume = 0;
    std::unique_ptr<VIDEO_TEXTURE_RENDERER> m_Renderer;
    std::unique_ptr<FILTER_GRAPH> m_Graph;
    FILTER_GRAPH* m_MediaControl = nullptr;
    FILTER_GRAPH* m_MediaSeeking = nullptr;
    FILTER_GRAPH* m_MediaEvent = nullptr;
    FILTER_GRAPH* m_BasicAudio = nullptr;
    int64_t m_Duration = 0;
};

// The texture cache's opener of movie files (installed by InstallMovieTextures).
TEXTURE* OpenMovieTexture(const char* path, bool alpha);
// Lets the texture cache open movie files; also run with the renderer's
// global construction.
void InstallMovieTextures();

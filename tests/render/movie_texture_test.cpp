#include "render_test_fixture.h"

#include <functional>

#include "platform/files/files.h"
#include "platform/media/video_writer.h"
#include "render/movie_texture.h"
#include "render/texture_cache.h"
#include "tests/support/movie_steps.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{
// Frame i: red 40 * i, green 200, blue 40; the top half white.
void FillFrame(int frame, uint8_t* pixels, int width, int height, int pitch, void*)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = pixels + y * pitch + x * 4;
            const bool top = y < height / 2;
            p[0] = top ? 255 : 40;
            p[1] = top ? 255 : 200;
            p[2] = top ? 255 : uint8_t(40 * frame);
            p[3] = 255;
        }
}

class MOVIE_TEXTURE_TEST : public RENDERER_TEST
{
protected:
    std::string MakeVideo(const char* name, int width, int height, int frames,
                          VIDEO_WRITER_CODEC codec = VIDEO_CODEC_LOSSLESS, bool sound = false)
    {
        const std::string path = ToSystemPath((m_Folder.Path() / name).string());
        EXPECT_TRUE(WriteVideoFile(path.c_str(), width, height, frames, 25, codec, FillFrame, nullptr, sound));
        return path;
    }

    std::unique_ptr<MOVIE_TEXTURE> OpenMovie(const std::string& path, bool alpha = false)
    {
        auto movie = std::make_unique<MOVIE_TEXTURE>(alpha);
        EXPECT_TRUE(movie->Open(path.c_str()));
        return movie;
    }

    // One rendered frame: the movie texture's upload runs in Update.
    void Frame(MOVIE_TEXTURE& movie)
    {
        m_Renderer->BeginScene(0.016f);
        movie.Update(0.016f);
        m_Renderer->EndScene();
    }

    // Level 0 of the texture as ARGB words.
    std::vector<uint32_t> ReadTexture(MOVIE_TEXTURE& movie)
    {
        std::vector<uint32_t> texels(size_t(movie.GetWidth()) * movie.GetHeight());
        D3DLOCKED_RECT locked = {};
        if (FAILED(movie.GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return {};
        for (UINT y = 0; y < movie.GetHeight(); ++y)
            std::memcpy(&texels[size_t(y) * movie.GetWidth()],
                        static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), movie.GetWidth() * 4);
        movie.GetTexture()->UnlockRect(0);
        return texels;
    }

    // Waits until the streaming thread has a frame pending.
    static bool WaitPending(MOVIE_TEXTURE& movie)
    {
        return WaitUntil([&movie] { return movie.IsFramePending(); });
    }

    static uint32_t Red(uint32_t texel) { return (texel >> 16) & 0xFF; }

    // Plays a movie of 25 frames a second on a stepped clock, rendering
    // frames, and returns the red of each new value of one texel until
    // `done` says so.
    std::vector<uint32_t> PlayStepped(MOVIE_TEXTURE& movie, size_t texel,
                                      const std::function<bool(const std::vector<uint32_t>&)>& done)
    {
        FILTER_GRAPH* graph = movie.GetGraph();
        graph->SetSteppedClock(true);
        m_Renderer->BeginScene(0.0f); // a rendered frame before the first sample
        m_Renderer->EndScene();
        uint32_t last = ReadTexture(movie)[texel];
        std::vector<uint32_t> seen;
        const auto frame = [&] {
            Frame(movie);
            const uint32_t value = ReadTexture(movie)[texel];
            if (value != last)
                seen.push_back(Red(value));
            last = value;
        };
        EXPECT_TRUE(movie.Play());
        // The first frame is handed over as the stream starts: a rendered
        // frame's upload meanwhile would hold the texture and drop it.
        EXPECT_TRUE(WaitUntil([graph] { return graph->IsStreamResting(); }));
        EXPECT_TRUE(WaitUntil([&] { return done(seen); }, [&] { StepMovie(*graph, frame); }));
        return seen;
    }


    TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(MOVIE_TEXTURE_TEST, SizesAndFormats)
{
    auto movie = OpenMovie(MakeVideo("wide.avi", 320, 240, 2));
    EXPECT_EQ(movie->GetKind(), TEXTURE_KIND_MOVIE);
    EXPECT_EQ(movie->GetWidth(), 256u);
    EXPECT_EQ(movie->GetHeight(), 128u);
    EXPECT_EQ(movie->GetVideoWidth(), 320);
    EXPECT_EQ(movie->GetVideoHeight(), 240);
    EXPECT_EQ(movie->GetSourceBits(), 32);
    EXPECT_EQ(movie->GetFormat(), D3DFMT_X8R8G8B8);
    EXPECT_NEAR(double(movie->GetDuration()), 800000.0, 400000.0);
    EXPECT_FALSE(movie->IsPlaying());
    // Each row of texels walks exactly one source row.
    long advance = 0;
    for (UINT i = 0; i < movie->GetWidth(); ++i)
        advance += 4 + movie->GetColumnSkips()[i];
    EXPECT_EQ(advance, 320 * 4);

    auto alpha = OpenMovie(MakeVideo("tiny.avi", 1, 3, 1), true);
    EXPECT_EQ(alpha->GetWidth(), 1u);
    EXPECT_EQ(alpha->GetHeight(), 2u);
    EXPECT_EQ(alpha->GetFormat(), D3DFMT_A8R8G8B8);
}

TEST_F(MOVIE_TEXTURE_TEST, PowerOfTwoVideoCopiesRowsUpright)
{
    auto movie = OpenMovie(MakeVideo("square.avi", 64, 32, 3));
    ASSERT_EQ(movie->GetWidth(), 64u);
    // On the stepped clock every frame goes up in turn, however fast the
    // stream runs; a free-running stream could still hand a frame over
    // after the last rendered one.
    const std::vector<uint32_t> reds = PlayStepped(*movie, 31 * 64 + 5, [&](const std::vector<uint32_t>&) {
        return movie->IsEndReached() && !movie->IsFramePending();
    });
    ASSERT_FALSE(reds.empty());
    EXPECT_EQ(reds.back(), 80u);
    const std::vector<uint32_t> texels = ReadTexture(*movie);
    ASSERT_EQ(texels.size(), 64u * 32u);
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0xFFFFFFu);              // top row white
    EXPECT_EQ(texels[31 * 64 + 5] & 0xFFFFFF, 0x50C828u);     // bottom row: the last frame
    EXPECT_FALSE(movie->IsFramePending());
}

TEST_F(MOVIE_TEXTURE_TEST, OneFramePerRenderedFrameAndNoneWhilePending)
{
    auto movie = OpenMovie(MakeVideo("square.avi", 16, 16, 2));
    std::vector<uint8_t> bits(16 * 16 * 4, 0x80);
    MEDIA_SAMPLE sample(bits.data(), long(bits.size()), 0, 10);
    m_Renderer->BeginScene(0.0f);
    m_Renderer->EndScene();
    const uint32_t frame = m_Renderer->GetFrameNumber();
    EXPECT_EQ(movie->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(movie->GetLastCopiedFrame(), frame);
    EXPECT_TRUE(movie->IsFramePending());
    // A second sample in the same rendered frame is dropped; so is one in a
    // later frame while the first waits for its upload.
    bits.assign(bits.size(), 0x10);
    EXPECT_EQ(movie->DoRenderSample(&sample), S_OK);
    m_Renderer->BeginScene(0.0f);
    m_Renderer->EndScene();
    EXPECT_EQ(movie->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(movie->GetLastCopiedFrame(), frame + 1);
    movie->Update(0.0f);
    EXPECT_EQ(ReadTexture(*movie)[0], 0x80808080u);
    // A sample shorter than the frame is refused.
    MEDIA_SAMPLE shortSample(bits.data(), 16, 0, 10);
    m_Renderer->BeginScene(0.0f);
    m_Renderer->EndScene();
    EXPECT_TRUE(FAILED(movie->DoRenderSample(&shortSample)));
    EXPECT_FALSE(movie->IsFramePending());
}

TEST_F(MOVIE_TEXTURE_TEST, SampleTimeChecks)
{
    auto movie = OpenMovie(MakeVideo("square.avi", 16, 16, 25));
    std::vector<uint8_t> bits(16 * 16 * 4);
    REFERENCE_TIME start = 0, end = 0;
    MEDIA_SAMPLE untimed(bits.data(), long(bits.size()));
    EXPECT_EQ(movie->GetSampleTimes(&untimed, &start, &end), S_OK);
    MEDIA_SAMPLE backwards(bits.data(), long(bits.size()), 20, 10);
    EXPECT_EQ(movie->GetSampleTimes(&backwards, &start, &end), VFW_E_START_TIME_AFTER_END);
    // A sample whose end has passed is refused only with the late-frame flag.
    movie->GetGraph()->SetSteppedClock(true);
    ASSERT_TRUE(movie->Play());
    movie->GetGraph()->AdvanceClock(5000);
    MEDIA_SAMPLE late(bits.data(), long(bits.size()), -20, -10);
    EXPECT_EQ(movie->GetSampleTimes(&late, &start, &end), S_OK);
    movie->SetLateFrames(true);
    EXPECT_EQ(movie->GetSampleTimes(&late, &start, &end), S_FALSE);
    EXPECT_TRUE(movie->Stop());
}

TEST_F(MOVIE_TEXTURE_TEST, PlaysIntoTheTextureFrameByFrame)
{
    auto movie = OpenMovie(MakeVideo("clip.avi", 64, 64, 6));
    // Every frame arrives, in order, up to the last one; then the end.
    const std::vector<uint32_t> reds = PlayStepped(*movie, 63 * 64, [&](const std::vector<uint32_t>&) {
        return movie->IsEndReached() && !movie->IsFramePending();
    });
    EXPECT_EQ(reds, (std::vector<uint32_t>{0, 40, 80, 120, 160, 200}));
    EXPECT_TRUE(movie->IsEndReached());
    EXPECT_FALSE(movie->IsPlaying());

    // Drawn on screen, the texture shows the last frame below white.
    m_Renderer->m_ClearColour = 0xFF000000;
    m_Renderer->BeginScene(0.0f);
    m_Renderer->Clear(0);
    const RECT screen = {0, 0, WIDTH, HEIGHT};
    m_Renderer->DrawTextureRect(movie.get(), &screen, nullptr, nullptr, false, false);
    m_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_GE(CountNear(pixels, 10, 10, 310, 110, 0xFFFFFF), Area(10, 10, 310, 110) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 10, 130, 310, 230, 0xC8C828), Area(10, 130, 310, 230) * 95 / 100);

    // Play after the end without the loop flag runs from the end: nothing more comes.
    EXPECT_TRUE(movie->Play());
    EXPECT_TRUE(movie->IsPlaying());
}

TEST_F(MOVIE_TEXTURE_TEST, LoopFlagRewindsAtTheEnd)
{
    auto movie = OpenMovie(MakeVideo("clip.avi", 16, 16, 3));
    movie->SetLoop(true);
    // Three frames, then from the start again, twice over. The rewind comes
    // while the last frame waits for its upload, so a repeat's first frame
    // may be dropped.
    const auto wraps = [](const std::vector<uint32_t>& reds) {
        int count = 0;
        for (size_t i = 1; i < reds.size(); ++i)
            count += reds[i] < reds[i - 1] ? 1 : 0;
        return count;
    };
    const std::vector<uint32_t> reds =
        PlayStepped(*movie, 15 * 16, [&](const std::vector<uint32_t>& seen) { return wraps(seen) >= 2; });
    ASSERT_GE(reds.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(reds.begin(), reds.begin() + 3), (std::vector<uint32_t>{0, 40, 80}));
    for (size_t i = 1; i < reds.size(); ++i)
        if (reds[i] < reds[i - 1])
        {
            EXPECT_EQ(reds[i - 1], 80u);
            EXPECT_LE(reds[i], 40u);
        }
        else
            EXPECT_EQ(reds[i], reds[i - 1] + 40);
    EXPECT_FALSE(movie->IsEndReached());
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_TRUE(movie->Stop());
    EXPECT_FALSE(movie->IsPlaying());
}

TEST_F(MOVIE_TEXTURE_TEST, TeardownWhileFramesStreamIsSafe)
{
    const std::string path = MakeVideo("clip.avi", 128, 128, 20, VIDEO_CODEC_MPEG4);
    for (int round = 0; round < 8; ++round)
    {
        auto movie = OpenMovie(path);
        movie->GetGraph()->SetClock(false);
        ASSERT_TRUE(movie->Play());
        for (int i = 0; i < round; ++i)
            Frame(*movie);
        if (round % 2)
        {
            EXPECT_TRUE(movie->ReleaseResource());
            EXPECT_EQ(movie->GetGraph(), nullptr);
        }
    } // destroyed with its thread possibly mid-copy
}

TEST_F(MOVIE_TEXTURE_TEST, VolumeNeedsASoundTrack)
{
    auto movie = OpenMovie(MakeVideo("clip.avi", 16, 16, 2));
    EXPECT_FALSE(movie->RenderAudioStreams());
    EXPECT_FALSE(movie->HasAudio());
    EXPECT_FALSE(movie->SetVolume(1.0f));
    EXPECT_FALSE(movie->SetVolumeRaw(-500));
    EXPECT_FALSE(movie->SetMute(true));
    EXPECT_FALSE(movie->IsMuted());
    EXPECT_EQ(movie->GetVolume(), 0);
}

TEST_F(MOVIE_TEXTURE_TEST, SoundTrackVolumeAndMute)
{
    auto movie = OpenMovie(MakeVideo("talk.avi", 16, 16, 5, VIDEO_CODEC_LOSSLESS, true));
    ASSERT_TRUE(movie->RenderAudioStreams());
    EXPECT_TRUE(movie->HasAudio());
    EXPECT_TRUE(movie->SetVolume(1.0f));
    EXPECT_EQ(movie->GetVolume(), 0);
    EXPECT_TRUE(movie->SetVolume(0.0f));
    EXPECT_EQ(movie->GetVolume(), -10000);
    EXPECT_TRUE(movie->SetVolume(0.5f));
    EXPECT_EQ(movie->GetVolume(), -693); // 1000 x ln 0.5, truncated
    EXPECT_TRUE(movie->SetMute(true));
    EXPECT_TRUE(movie->IsMuted());
    long level = 0;
    movie->GetGraph()->get_Volume(&level);
    EXPECT_EQ(level, -10000);
    EXPECT_TRUE(movie->SetMute(false));
    movie->GetGraph()->get_Volume(&level);
    EXPECT_EQ(level, -693);
    EXPECT_TRUE(movie->SetVolumeRaw(-200));
    EXPECT_EQ(movie->GetVolume(), -200);
    EXPECT_TRUE(movie->Play());
    EXPECT_TRUE(movie->Stop());
}

TEST_F(MOVIE_TEXTURE_TEST, TextureCacheOpensMoviesThroughTheOpener)
{
    const std::string path = MakeVideo("intro.avi", 32, 32, 2);
    m_Folder.WriteFile("broken.avi", "not a movie at all");
    InstallMovieTextures();
    m_Renderer->SetTextureFolder(ToSystemPath(m_Folder.Path().string()).c_str());
    TEXTURE* texture = m_Renderer->LoadTexture("intro.avi");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetKind(), TEXTURE_KIND_MOVIE);
    EXPECT_EQ(m_Renderer->LoadTexture("INTRO.AVI"), texture);
    TEXTURE* broken = m_Renderer->LoadTexture("broken.avi");
    EXPECT_EQ(broken, m_Renderer->GetBlankTexture());
    m_Renderer->ReleaseTexture(broken);
    m_Renderer->ReleaseTexture(texture);
    EXPECT_TRUE(m_Renderer->ReleaseTexture(texture));
    SetMovieTextureOpener(nullptr);
}

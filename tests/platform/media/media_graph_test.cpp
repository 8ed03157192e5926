/*
 * Writes short videos with known pixels, plays them through a filter graph into a renderer that
 * records what it gets, and checks connection, frame bytes, timing, seeking and sound. Data runs
 * from FillFrame through the written file and the graph's source to the renderer, whose copies the
 * tests compare with the fill formula. Times are in units of 100 ns: at 25 frames a second one
 * frame lasts 400000. Build must succeed before a graph is run, and the choice of clock is made
 * before Run. Samples arrive while the test thread goes on, so tests wait for an end event or a
 * polled condition before they count them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/media/media_graph.h"
#include "platform/media/video_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_timer.h"
#include "tests/support/wait_until.h"

namespace
{
// Frame i is filled with blue i*20, green 100, red 200 - i*20; the top
// quarter of every frame is white so that the row order shows.
void FillFrame(int frame, uint8_t* pixels, int width, int height, int pitch, void*)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Rows are stepped by pitch and not by width * 4, so a writer may hand over a buffer
            // with padded rows.
            uint8_t* p = pixels + y * pitch + x * 4;
            // Integer division: a 24-row picture has 6 white rows, a 10-row one has 2.
            const bool top = y < height / 4;
            // Bytes go blue, green, red, alpha. The colour identifies the frame, for instance 100,
            // 100, 100 for frame 5; beyond frame 10 the red value would go below zero and wrap in
            // the cast.
            p[0] = top ? 255 : uint8_t(frame * 20);
            p[1] = top ? 255 : 100;
            p[2] = top ? 255 : uint8_t(200 - frame * 20);
            // The left half is opaque and the right half has alpha 64, so a test can tell whether
            // alpha came through by looking at both ends of a row.
            p[3] = uint8_t(x < width / 2 ? 255 : 64);
        }
}

struct RECEIVED
{
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    // The renderer's own copy of the sample's bytes, which stays valid after the sample is gone.
    std::vector<uint8_t> m_Bits;
};

// Accepts only the subtypes given to it and keeps a copy of each sample. Tests declare it before
// the graph, so the graph, which is given its address, is destroyed first.
class RECORDING_RENDERER : public BASE_VIDEO_RENDERER
{
public:
    explicit RECORDING_RENDERER(std::vector<MEDIA_TYPE_ID> accepted) : m_Accepted(std::move(accepted)) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override
    {
        // Noted before the check, so refused subtypes are listed too, in the order the source
        // offered them.
        m_Offered.push_back(type->subtype);
        for (MEDIA_TYPE_ID id : m_Accepted)
            if (id == type->subtype)
                return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override
    {
        m_Type = *type;
        return S_OK;
    }
    HRESULT DoRenderSample(MEDIA_SAMPLE* sample) override
    {
        RECEIVED received;
        // EXPECT and not ASSERT, since ASSERT macros return without a value and cannot be used in
        // a function that returns HRESULT.
        EXPECT_EQ(sample->GetTime(&received.m_Start, &received.m_End), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        received.m_Bits.assign(data, data + sample->GetActualDataLength());
        // The bytes are already copied by now; the lock covers just the change to the list, which
        // a test may be reading through Samples().
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Samples.push_back(std::move(received));
        return S_OK;
    }
    std::vector<RECEIVED> Samples()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Returns a copy made under the lock, so the caller can index it while more samples
        // arrive. A single element taken from the result must itself be copied, as the temporary
        // list dies with the statement.
        return m_Samples;
    }

    std::vector<MEDIA_TYPE_ID> m_Accepted;
    std::vector<MEDIA_TYPE_ID> m_Offered;
    AM_MEDIA_TYPE m_Type;
    std::mutex m_Lock;
    std::vector<RECEIVED> m_Samples;
};

// The longest wait for a stream's event: a hang guard, not a time limit.
constexpr long EVENT_GUARD_MS = long(std::chrono::milliseconds(WAIT_HANG_GUARD).count());

// Googletest builds a new fixture for each test, so each has its own folder and file names such as
// clip.avi can be reused.
class MEDIA_GRAPH_TEST : public ::testing::Test
{
protected:
    std::string MakeVideo(const char* name, int width, int height, int frames, VIDEO_WRITER_CODEC codec,
                          bool sound = false)
    {
        const std::string path = SystemPath(name);
        EXPECT_TRUE(WriteVideoFile(path.c_str(), width, height, frames, 25, codec, FillFrame, nullptr, sound));
        return path;
    }

    // Builds source -> renderer; the result of the connection.
    HRESULT Build(FILTER_GRAPH& graph, RECORDING_RENDERER& renderer, const std::string& path)
    {
        // The renderer goes in before the source, which makes the source filter number 1; the
        // sound test fetches it by that index.
        EXPECT_EQ(graph.AddFilter(&renderer, "TEST"), S_OK);
        MEDIA_FILTER* source = nullptr;
        HRESULT result = graph.AddSourceFilter(path.c_str(), "SOURCE", &source);
        // Leaves before the pins are looked up, because a file that cannot be opened gives no
        // source to ask.
        if (FAILED(result))
            return result;
        MEDIA_PIN* output = nullptr;
        MEDIA_PIN* input = nullptr;
        EXPECT_EQ(source->FindPin("Output", &output), S_OK);
        EXPECT_EQ(renderer.FindPin("In", &input), S_OK);
        return graph.Connect(output, input);
    }

    // Runs the graph without its clock until the stream ends.
    static bool PlayToTheEnd(FILTER_GRAPH& graph)
    {
        // Without the clock frames are not held back until their time, so playing takes no longer
        // than the decoding.
        graph.SetClock(false);
        graph.Run();
        long code = 0;
        // Both parts count: a wait that runs out and an event other than EC_COMPLETE are each
        // reported as false. The graph is stopped in either case.
        const bool ended = graph.GetEvent(&code, EVENT_GUARD_MS) == S_OK && code == EC_COMPLETE;
        graph.Stop();
        return ended;
    }

    std::string SystemPath(const char* name) const { return ToSystemPath((m_Folder.Path() / name).string()); }

    TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(MEDIA_GRAPH_TEST, DeliversEveryFrameInOrderAsBottomUpBitmaps)
{
    const std::string path = MakeVideo("clip.avi", 40, 24, 6, VIDEO_CODEC_LOSSLESS);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    EXPECT_EQ(renderer.m_Type.video.bmiHeader.biWidth, 40);
    EXPECT_EQ(renderer.m_Type.video.bmiHeader.biHeight, 24);
    EXPECT_EQ(renderer.m_Type.video.bmiHeader.biBitCount, 32);
    REFERENCE_TIME duration = 0;
    ASSERT_EQ(graph.GetDuration(&duration), S_OK);
    // Six frames make 2400000; one frame either way is tolerated.
    EXPECT_NEAR(double(duration), 6 * 400000.0, 400000.0);

    graph.SetClock(false);
    ASSERT_EQ(graph.Run(), S_OK);
    long code = 0;
    ASSERT_EQ(graph.GetEvent(&code, EVENT_GUARD_MS), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph.Stop(), S_OK);

    const std::vector<RECEIVED> samples = renderer.Samples();
    ASSERT_EQ(samples.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        const RECEIVED& s = samples[size_t(i)];
        // Frames join without gaps: frame 2 runs from 800000 to 1200000, where frame 3 starts.
        EXPECT_EQ(s.m_Start, REFERENCE_TIME(i) * 400000);
        EXPECT_EQ(s.m_End, REFERENCE_TIME(i + 1) * 400000);
        ASSERT_EQ(s.m_Bits.size(), 40u * 24u * 4u);
        // The first bitmap row is the picture's bottom row (the frame colour);
        // the last one is its top row (white). Alpha is opaque without an alpha track.
        EXPECT_EQ(s.m_Bits[0], uint8_t(i * 20));
        EXPECT_EQ(s.m_Bits[1], 100);
        EXPECT_EQ(s.m_Bits[2], uint8_t(200 - i * 20));
        // Byte 159 is the alpha of the last pixel in the bottom row. FillFrame wrote 64 there, so
        // 255 shows that the value was not carried over.
        EXPECT_EQ(s.m_Bits[3 + 39 * 4], 255);
        // A row is 40 * 4 = 160 bytes, so 23 * 160 is the first byte of the last of the 24 rows.
        EXPECT_EQ(s.m_Bits[23 * 160], 255);
    }
}

TEST_F(MEDIA_GRAPH_TEST, OffersAlphaFirstAndPadsTwentyFourBitRows)
{
    const std::string alphaPath = MakeVideo("alpha.avi", 30, 10, 2, VIDEO_CODEC_LOSSLESS_ALPHA);
    {
        RECORDING_RENDERER renderer({MEDIASUBTYPE_ARGB32});
        FILTER_GRAPH graph;
        ASSERT_EQ(Build(graph, renderer, alphaPath), S_OK);
        ASSERT_FALSE(renderer.m_Offered.empty());
        EXPECT_EQ(renderer.m_Offered[0], MEDIASUBTYPE_ARGB32);
        ASSERT_TRUE(PlayToTheEnd(graph));
        ASSERT_FALSE(renderer.Samples().empty());
        const RECEIVED first = renderer.Samples()[0];
        // Pixel 0 lies in the opaque left half, pixel 29 in the half with alpha 64.
        EXPECT_EQ(first.m_Bits[3], 255);
        EXPECT_EQ(first.m_Bits[29 * 4 + 3], 64);
    }
    {
        RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB24});
        FILTER_GRAPH graph;
        ASSERT_EQ(Build(graph, renderer, alphaPath), S_OK);
        // The two 32-bit subtypes are refused by this renderer before the third is taken, so the
        // list shows the source's full order of preference up to RGB24.
        EXPECT_EQ(renderer.m_Offered, (std::vector<MEDIA_TYPE_ID>{MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32,
                                                                   MEDIASUBTYPE_RGB24}));
        ASSERT_TRUE(PlayToTheEnd(graph));
        ASSERT_FALSE(renderer.Samples().empty());
        const RECEIVED first = renderer.Samples()[0];
        ASSERT_EQ(first.m_Bits.size(), 92u * 10u); // 90 bytes padded to 92
        EXPECT_EQ(first.m_Bits[92 * 9 + 0], 255);   // top row white
        // Index 94 also proves the padding: with unpadded rows of 90 bytes it would be the green
        // of the second pixel, 100.
        EXPECT_EQ(first.m_Bits[92 + 2], 200);       // second row from the bottom: red 200
    }
}

TEST_F(MEDIA_GRAPH_TEST, RefusedTypesAndBadFilesDoNotConnect)
{
    const std::string path = MakeVideo("clip.avi", 16, 16, 2, VIDEO_CODEC_LOSSLESS);
    {
        // With an empty list every offer is refused, so the file opens but the pins cannot be
        // joined.
        RECORDING_RENDERER renderer({});
        FILTER_GRAPH graph;
        EXPECT_EQ(Build(graph, renderer, path), VFW_E_CANNOT_CONNECT);
        EXPECT_EQ(graph.Run(), VFW_E_NOT_CONNECTED);
    }
    m_Folder.WriteFile("notes.avi", "RIFF but not really a movie");
    // One file exists with unusable content, the other was never written; both must fail in Build.
    for (const std::string& bad : {SystemPath("notes.avi"), SystemPath("missing.avi")})
    {
        RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
        FILTER_GRAPH graph;
        EXPECT_TRUE(FAILED(Build(graph, renderer, bad))) << bad;
    }
}

TEST_F(MEDIA_GRAPH_TEST, SeekingStartsFromThePositionAndRewindsAfterTheEnd)
{
    const std::string path = MakeVideo("clip.avi", 16, 16, 8, VIDEO_CODEC_LOSSLESS);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    graph.SetClock(false);
    // 200 ms into the clip, the start of frame 5, which leaves frames 5, 6 and 7 to be delivered.
    REFERENCE_TIME position = 5 * 400000;
    ASSERT_EQ(graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    graph.Run();
    long code = 0;
    ASSERT_EQ(graph.GetEvent(&code, EVENT_GUARD_MS), S_OK);
    std::vector<RECEIVED> samples = renderer.Samples();
    ASSERT_EQ(samples.size(), 3u);
    // Sample times count from the seek position, not from the start of the file.
    EXPECT_EQ(samples[0].m_Start, 0);
    EXPECT_EQ(samples[0].m_Bits[0], 100); // frame 5

    // Rewinding the running graph plays it again from the first frame.
    position = 0;
    graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    ASSERT_EQ(graph.GetEvent(&code, EVENT_GUARD_MS), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    graph.Stop();
    samples = renderer.Samples();
    // The 3 samples from before the rewind plus all 8 frames; index 3 is therefore frame 0, whose
    // blue is 0.
    ASSERT_EQ(samples.size(), 11u);
    EXPECT_EQ(samples[3].m_Bits[0], 0);
    // Both ends have been fetched by the two waits above, so a poll with no waiting time finds no
    // further event.
    EXPECT_EQ(graph.GetEvent(&code, 0), E_ABORT);
}

TEST_F(MEDIA_GRAPH_TEST, ClockPacesFramesAndStreamTimeRuns)
{
    const std::string path = MakeVideo("clip.avi", 16, 16, 5, VIDEO_CODEC_MPEG4);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    REFERENCE_TIME now = 0;
    // There is no stream time until the graph runs.
    EXPECT_EQ(renderer.GetStreamTime(&now), E_FAIL);
    graph.Run();
    long code = 0;
    ASSERT_EQ(graph.GetEvent(&code, EVENT_GUARD_MS), S_OK);
    // Read before Stop, while the stream's time is still available.
    ASSERT_EQ(renderer.GetStreamTime(&now), S_OK);
    // Five frames of 40 ms cannot all have been handed over before the last one's time.
    EXPECT_GE(now, 4 * 400000);
    EXPECT_EQ(renderer.Samples().size(), 5u);
    graph.Stop();
}

TEST_F(MEDIA_GRAPH_TEST, SteppedClockHandsOverEachFrameWhenItReachesItsTime)
{
    const std::string path = MakeVideo("clip.avi", 16, 16, 3, VIDEO_CODEC_LOSSLESS);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    graph.SetSteppedClock(true);
    graph.Run();
    // Frame 0 is due at once; frame 1 waits for the clock's 40 ms, however long that takes.
    ASSERT_TRUE(WaitUntil([&] { return graph.IsWaitingForClock(); }));
    EXPECT_EQ(renderer.Samples().size(), 1u);
    REFERENCE_TIME now = -1;
    EXPECT_EQ(renderer.GetStreamTime(&now), S_OK);
    EXPECT_EQ(now, 0);
    // The step is in microseconds: 39999 gives a stream time of 399990, just 10 units short of
    // frame 1, so it must still be held back.
    graph.AdvanceClock(39999);
    EXPECT_EQ(renderer.GetStreamTime(&now), S_OK);
    EXPECT_EQ(now, 399990);
    ASSERT_TRUE(WaitUntil([&] { return graph.IsWaitingForClock(); }));
    EXPECT_EQ(renderer.Samples().size(), 1u);
    graph.AdvanceClock(1);
    // The sample count is tested along with the waiting state, since the graph may still look as
    // if it waits for frame 1 just after the clock moved. Both together mean that frame 1 has come
    // and frame 2 is pending.
    ASSERT_TRUE(WaitUntil([&] { return renderer.Samples().size() == 2 && graph.IsWaitingForClock(); }));
    // A seek starts the stream time afresh on the stepped clock.
    REFERENCE_TIME start = 0;
    EXPECT_EQ(graph.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // The third sample is frame 0 once more, delivered without advancing the clock because it is
    // due at time 0.
    ASSERT_TRUE(WaitUntil([&] { return renderer.Samples().size() == 3 && graph.IsWaitingForClock(); }));
    EXPECT_EQ(renderer.Samples()[2].m_Start, 0);
    // 80 ms is 800000, exactly the start of frame 2. The end is reported without the clock moving
    // on to the end of that frame.
    graph.AdvanceClock(80000);
    long code = 0;
    ASSERT_EQ(graph.GetEvent(&code, EVENT_GUARD_MS), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Frames 1 and 2 again: both due by then.
    EXPECT_EQ(renderer.Samples().size(), 5u);
    EXPECT_FALSE(graph.IsWaitingForClock());
    graph.Stop();
}

// Played on its own clock, a stream keeps the player's timer: where that
// follows the frames and stands still between them, the stream's time stands
// still with it, however long the machine takes, and moves exactly as far as
// the timer does; each frame comes when the timer reaches it.
TEST_F(MEDIA_GRAPH_TEST, TheStreamKeepsThePlayersTimerThroughItsStandstills)
{
    const std::string path = MakeVideo("clip.avi", 16, 16, 3, VIDEO_CODEC_LOSSLESS);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    // Put in place before Run, so that the stream follows it from its first frame; from here time
    // moves only through Advance.
    TEST_TIMER timer(5000);
    graph.Run();
    ASSERT_TRUE(WaitUntil([&] { return renderer.Samples().size() == 1; }));
    // Frame 0 came with time standing still at the start.
    REFERENCE_TIME now = -1;
    ASSERT_EQ(renderer.GetStreamTime(&now), S_OK);
    EXPECT_EQ(now, 0);
    EXPECT_EQ(renderer.Samples().size(), 1u);
    timer.Advance(40);
    // Read straight after the step, without waiting for frame 1: the stream time follows the timer
    // and not the delivery of frames.
    ASSERT_EQ(renderer.GetStreamTime(&now), S_OK);
    EXPECT_EQ(now, 400000);
    ASSERT_TRUE(WaitUntil([&] { return renderer.Samples().size() == 2; }));
    timer.Advance(40);
    ASSERT_TRUE(WaitUntil([&] { return renderer.Samples().size() == 3; }));
    ASSERT_EQ(renderer.GetStreamTime(&now), S_OK);
    EXPECT_EQ(now, 800000);
    graph.Stop();
}

TEST_F(MEDIA_GRAPH_TEST, SoundTracksShowAsAudioPins)
{
    const std::string path = MakeVideo("sound.avi", 16, 16, 5, VIDEO_CODEC_LOSSLESS, true);
    RECORDING_RENDERER renderer({MEDIASUBTYPE_RGB32});
    FILTER_GRAPH graph;
    ASSERT_EQ(Build(graph, renderer, path), S_OK);
    MEDIA_FILTER* source = graph.GetFilter(1);
    ASSERT_NE(source, nullptr);
    MEDIA_PIN* audio = nullptr;
    ASSERT_EQ(source->FindPin("Audio", &audio), S_OK);
    ASSERT_EQ(audio->EnumMediaTypes().size(), 1u);
    EXPECT_EQ(audio->EnumMediaTypes()[0].majortype, MEDIATYPE_Audio);
    EXPECT_EQ(audio->EnumMediaTypes()[0].audio.nSamplesPerSec, 22050u);
    // No volume until the track is rendered on the sound device.
    EXPECT_EQ(graph.put_Volume(0), E_NOTIMPL);
    ASSERT_EQ(graph.Render(audio), S_OK);
    EXPECT_EQ(graph.Render(audio), VFW_E_ALREADY_CONNECTED);
    MEDIA_PIN* video = nullptr;
    ASSERT_EQ(source->FindPin("Output", &video), S_OK);
    // Build has already connected this pin to the renderer, so it cannot be rendered again.
    EXPECT_TRUE(FAILED(graph.Render(video)));
    EXPECT_EQ(graph.put_Volume(-600), S_OK);
    EXPECT_EQ(graph.put_Volume(10), E_INVALIDARG);
    long volume = 0;
    // The refused value of 10 leaves the earlier setting of -600 in force.
    ASSERT_EQ(graph.get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -600);
    // Pictures still arrive with the sound decoded beside them.
    EXPECT_TRUE(PlayToTheEnd(graph));
    EXPECT_EQ(renderer.Samples().size(), 5u);
}

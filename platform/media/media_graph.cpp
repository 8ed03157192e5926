// Filter graphs: building, the streaming thread that hands frames to the
// video renderer on time, control, seeking and events.
#include "platform/media/media_graph.h"

#include <algorithm>
#include <chrono>

#include "platform/files/files.h"
#include "platform/media/audio_output.h"
#include "platform/media/media_source.h"
#include "platform/time/time.h"

namespace
{
// The stream's own clock: the player's timer, so that a run whose clock
// follows its frames plays its films by that clock too.
int64_t NowMicroseconds()
{
    return ReadTimerMicroseconds();
}

// The source filter: its pins describe the file's streams.
class SOURCE_FILTER : public MEDIA_FILTER
{
public:
    // Each pin gets one media type, and its majortype is how Connect and Render tell the picture
    // pin from the sound pin. The source must be open already, since its size, frame time and
    // sound format are copied here once.
    explicit SOURCE_FILTER(const MEDIA_SOURCE& source)
    {
        MEDIA_PIN* output = AddPin("Output", PINDIR_OUTPUT);
        AM_MEDIA_TYPE video;
        video.majortype = MEDIATYPE_Video;
        video.subtype = MEDIASUBTYPE_Compressed;
        video.formattype = FORMAT_VideoInfo;
        video.video.AvgTimePerFrame = source.GetFrameTime();
        video.video.bmiHeader.biWidth = source.GetWidth();
        video.video.bmiHeader.biHeight = source.GetHeight();
        output->AddMediaType(video);
        if (source.HasAudio())
        {
            MEDIA_PIN* audio = AddPin("Audio", PINDIR_OUTPUT);
            AM_MEDIA_TYPE sound;
            sound.majortype = MEDIATYPE_Audio;
            sound.subtype = MEDIASUBTYPE_PCM;
            sound.formattype = FORMAT_WaveFormatEx;
            sound.audio.nSamplesPerSec = DWORD(source.GetAudioRate());
            sound.audio.nChannels = WORD(source.GetAudioChannels());
            audio->AddMediaType(sound);
        }
    }
};
} // namespace

// The sample only borrows its bytes. StreamingThread decodes the next frame into the same buffer,
// so a renderer that needs the pixels after DoRenderSample returns must copy them.
HRESULT MEDIA_SAMPLE::GetPointer(BYTE** data) const
{
    if (!data)
        return E_POINTER;
    *data = m_Data;
    return S_OK;
}

// Either pointer may be null when the caller wants just one of the times; without valid times
// neither is written.
HRESULT MEDIA_SAMPLE::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) const
{
    if (!m_TimeValid)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = m_Start;
    if (end)
        *end = m_End;
    return S_OK;
}

MEDIA_FILTER::~MEDIA_FILTER()
{
    if (m_Graph)
        m_Graph->RemoveFilter(this);
}

// Takes the first exact match. A null name matches no pin, and on failure the caller's pointer has
// been set to null.
HRESULT MEDIA_FILTER::FindPin(const char* name, MEDIA_PIN** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    for (const auto& candidate : m_Pins)
        if (name && candidate->m_Name == name)
        {
            *pin = candidate.get();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

// The pins are held by unique_ptr, so the returned pointer stays valid when later pins make the
// vector grow.
MEDIA_PIN* MEDIA_FILTER::AddPin(const char* name, PIN_DIRECTION direction)
{
    m_Pins.push_back(std::make_unique<MEDIA_PIN>(this, name, direction));
    return m_Pins.back().get();
}

BASE_VIDEO_RENDERER::BASE_VIDEO_RENDERER()
{
    AddPin("In", PINDIR_INPUT);
}

// The base accepts whatever CheckMediaType let through. An override that returns a failure makes
// Connect give up instead of trying the next format.
HRESULT BASE_VIDEO_RENDERER::SetMediaType(const AM_MEDIA_TYPE*)
{
    return S_OK;
}

// A sample without times gives S_OK and leaves start and end as the caller set them. With times
// both pointers are read, so they must not be null; a start equal to the end passes.
HRESULT BASE_VIDEO_RENDERER::GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!sample)
        return E_POINTER;
    if (FAILED(sample->GetTime(start, end)))
        return S_OK;
    if (*start > *end)
        return VFW_E_START_TIME_AFTER_END;
    return S_OK;
}

HRESULT BASE_VIDEO_RENDERER::GetStreamTime(REFERENCE_TIME* time) const
{
    return GetGraph() ? GetGraph()->GetStreamTime(time) : E_FAIL;
}

FILTER_GRAPH::FILTER_GRAPH() = default;

FILTER_GRAPH::~FILTER_GRAPH()
{
    // The thread uses the source and the renderer without holding a lock, so it has to be joined
    // before anything is taken apart.
    StopThread();
    // With the back pointers cleared, a filter destroyed later, the graph's own included, does not
    // call RemoveFilter on a graph that is going away.
    for (MEDIA_FILTER* filter : m_Filters)
        filter->m_Graph = nullptr;
    m_Filters.clear();
}

HRESULT FILTER_GRAPH::AddFilter(MEDIA_FILTER* filter, const char* name)
{
    if (!filter)
        return E_POINTER;
    // A filter has one back pointer, so it must leave its graph before it can join another.
    if (filter->m_Graph)
        return E_FAIL;
    filter->m_Name = name ? name : "";
    filter->m_Graph = this;
    m_Filters.push_back(filter);
    return S_OK;
}

HRESULT FILTER_GRAPH::RemoveFilter(MEDIA_FILTER* filter)
{
    if (!filter || filter->m_Graph != this)
        return E_INVALIDARG;
    // The streaming thread calls through m_VideoRenderer without the lock, so it is joined before
    // the pointer is cleared.
    if (filter == m_VideoRenderer)
    {
        StopThread();
        m_VideoRenderer = nullptr;
    }
    // Both ends of a connection are cleared, so the other filter's pin is left without a dangling
    // pointer and can be connected again.
    for (size_t i = 0; i < filter->GetPinCount(); ++i)
        if (MEDIA_PIN* pin = filter->GetPin(i); pin->m_Connected)
        {
            pin->m_Connected->m_Connected = nullptr;
            pin->m_Connected = nullptr;
        }
    std::erase(m_Filters, filter);
    filter->m_Graph = nullptr;
    return S_OK;
}

HRESULT FILTER_GRAPH::AddSourceFilter(const char* path, const char* name, MEDIA_FILTER** source)
{
    if (!path || !source)
        return E_POINTER;
    *source = nullptr;
    if (m_Source)
        return E_FAIL; // one file per graph
    auto decoder = std::make_unique<MEDIA_SOURCE>();
    if (!IsRegularFile(path) || !decoder->Open(ToHostPath(path)))
        return VFW_E_CANNOT_RENDER;
    auto filter = std::make_unique<SOURCE_FILTER>(*decoder);
    HRESULT result = AddFilter(filter.get(), name);
    if (FAILED(result))
        return result;
    // The graph takes the decoder only after every step has succeeded, so after a failed open
    // m_Source is still null and another file can be tried.
    m_Source = std::move(decoder);
    *source = filter.get();
    m_OwnedFilters.push_back(std::move(filter));
    return S_OK;
}

HRESULT FILTER_GRAPH::Connect(MEDIA_PIN* output, MEDIA_PIN* input)
{
    if (!output || !input)
        return E_POINTER;
    if (output->m_Connected || input->m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (output->QueryDirection() != PINDIR_OUTPUT || input->QueryDirection() != PINDIR_INPUT || !m_Source ||
        output->EnumMediaTypes().empty() || output->EnumMediaTypes()[0].majortype != MEDIATYPE_Video)
        return VFW_E_CANNOT_CONNECT;
    auto* renderer = dynamic_cast<BASE_VIDEO_RENDERER*>(input->GetFilter());
    // The renderer has to be in this graph, because RemoveFilter stops the stream only for a
    // filter whose back pointer leads here.
    if (!renderer || renderer->GetGraph() != this)
        return VFW_E_CANNOT_CONNECT;

    // The decoder's offers, best first.
    std::vector<MEDIA_TYPE_ID> offers;
    if (m_Source->HasAlpha())
        offers.push_back(MEDIASUBTYPE_ARGB32);
    offers.push_back(MEDIASUBTYPE_RGB32);
    offers.push_back(MEDIASUBTYPE_RGB24);
    for (MEDIA_TYPE_ID subtype : offers)
    {
        AM_MEDIA_TYPE type;
        type.majortype = MEDIATYPE_Video;
        type.subtype = subtype;
        type.formattype = FORMAT_VideoInfo;
        type.video.AvgTimePerFrame = m_Source->GetFrameTime();
        type.video.bmiHeader.biWidth = m_Source->GetWidth();
        type.video.bmiHeader.biHeight = m_Source->GetHeight();
        type.video.bmiHeader.biBitCount = subtype == MEDIASUBTYPE_RGB24 ? 24 : 32;
        // Rows are padded before they are multiplied by the height: 101 pixels at 24 bits are 303
        // bytes, padded to 304, so 50 rows take 15200 bytes.
        type.video.bmiHeader.biSizeImage =
            DWORD(BitmapRowBytes(m_Source->GetWidth(), type.video.bmiHeader.biBitCount) * m_Source->GetHeight());
        // Anything but S_OK, other success codes included, counts as a refusal and moves on to the
        // next offer.
        if (renderer->CheckMediaType(&type) != S_OK)
            continue;
        if (FAILED(renderer->SetMediaType(&type)))
            return VFW_E_CANNOT_CONNECT;
        // The decoder's output depth is set to the accepted format before the pins are linked, so
        // the frames match what the renderer was told.
        m_Source->SetOutputBits(type.video.bmiHeader.biBitCount);
        m_VideoType = type;
        m_VideoRenderer = renderer;
        output->m_Connected = input;
        input->m_Connected = output;
        return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FILTER_GRAPH::Render(MEDIA_PIN* output)
{
    if (!output)
        return E_POINTER;
    if (output->QueryDirection() != PINDIR_OUTPUT || output->m_Connected || !m_Source ||
        output->EnumMediaTypes().empty() || output->EnumMediaTypes()[0].majortype != MEDIATYPE_Audio)
        return VFW_E_CANNOT_RENDER;
    if (m_AudioRendered)
        return VFW_E_ALREADY_CONNECTED;
    if (m_Running)
        return E_FAIL; // the streaming thread owns the decoder while it runs
    std::unique_ptr<AUDIO_OUTPUT> audio = AUDIO_OUTPUT::Open(m_Source->GetAudioRate(), m_Source->GetAudioChannels());
    if (!audio || !m_Source->EnableAudio(audio.get()))
        return VFW_E_CANNOT_RENDER;
    audio->SetVolume(m_Volume);
    // Moving the unique_ptr leaves the object where it is, so the pointer given to EnableAudio
    // stays good. m_Audio is declared before m_Source and is therefore destroyed after it.
    m_Audio = std::move(audio);
    m_AudioRendered = true;
    return S_OK;
}

HRESULT FILTER_GRAPH::put_Volume(long volume)
{
    // Render sets m_Audio and m_AudioRendered together and neither is reset afterwards, so past
    // this check m_Audio is not null.
    if (!m_AudioRendered)
        return E_NOTIMPL;
    if (volume > 0 || volume < -10000)
        return E_INVALIDARG;
    m_Volume = volume;
    m_Audio->SetVolume(volume);
    return S_OK;
}

HRESULT FILTER_GRAPH::get_Volume(long* volume) const
{
    if (!volume)
        return E_POINTER;
    if (!m_AudioRendered)
        return E_NOTIMPL;
    *volume = m_Volume;
    return S_OK;
}

// The caller must hold m_Lock; the mutex is not recursive, so it cannot be taken again here.
int64_t FILTER_GRAPH::ClockLocked() const
{
    return m_SteppedClock ? m_SteppedMicroseconds : NowMicroseconds();
}

void FILTER_GRAPH::SetSteppedClock(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The running stream keeps its place when the clock changes kind.
        const int64_t now = NowMicroseconds();
        // Stream time is the clock minus the run start, so the start shifts by the difference
        // between the clocks. With the timer at 5000000, the start at 4000000 and the stepped
        // clock at 200000, the start becomes -800000 and the stream time stays 1000000. Setting
        // the kind already in use shifts nothing.
        if (on && !m_SteppedClock)
            m_RunStartMicroseconds += m_SteppedMicroseconds - now;
        else if (!on && m_SteppedClock)
            m_RunStartMicroseconds += now - m_SteppedMicroseconds;
        m_SteppedClock = on;
    }
    m_Wake.notify_all();
}

void FILTER_GRAPH::AdvanceClock(int64_t microseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // A negative step counts as zero, so the stepped clock does not run backwards.
        m_SteppedMicroseconds += std::max<int64_t>(microseconds, 0);
        // Until the stream has looked at the new time, it is not known to wait.
        m_WaitingForClock = false;
    }
    m_Wake.notify_all();
}

bool FILTER_GRAPH::IsWaitingForClock() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SteppedClock && m_WaitingForClock && !m_StopRequested && !m_SeekRequested;
}

bool FILTER_GRAPH::IsStreamResting() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_SteppedClock && (m_WaitingForClock || m_IdleAtEnd) && !m_StopRequested && !m_SeekRequested;
}

// Needs m_Lock held. The clock counts microseconds and stream time counts 100-nanosecond units,
// hence the factor of ten: 1500 microseconds give 15000.
REFERENCE_TIME FILTER_GRAPH::StreamTimeLocked() const
{
    if (!m_Running)
        return 0;
    return (ClockLocked() - m_RunStartMicroseconds) * 10;
}

HRESULT FILTER_GRAPH::GetStreamTime(REFERENCE_TIME* time) const
{
    if (!time)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Running)
        return E_FAIL;
    *time = StreamTimeLocked();
    return S_OK;
}

HRESULT FILTER_GRAPH::Run()
{
    if (!m_VideoRenderer || !m_Source)
        return VFW_E_NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Running)
        return S_OK;
    m_Running = true;
    m_StopRequested = false;
    // The stream resumes from the last position, and its time starts again at 0 there. After a
    // pause at 30000000 (3 s), the frame at 3 s is due as soon as the graph runs.
    m_StartPosition = m_Position;
    m_RunStartMicroseconds = ClockLocked();
    // m_Running goes false only in StopThread, after the join, so m_Thread holds no live thread to
    // overwrite. The new thread first takes m_Lock and so reads nothing until Run has started the
    // sound and returned.
    m_Thread = std::thread(&FILTER_GRAPH::StreamingThread, this);
    if (m_Audio)
        m_Audio->Play(true);
    return S_OK;
}

HRESULT FILTER_GRAPH::Pause()
{
    StopThread();
    if (m_Audio)
        m_Audio->Play(false);
    return S_OK;
}

// Like Pause, this keeps m_Position: a later Run goes on from the last frame, and a caller who
// wants the beginning must set the position to 0.
HRESULT FILTER_GRAPH::Stop()
{
    StopThread();
    if (m_Audio)
    {
        m_Audio->Play(false);
        m_Audio->Flush();
    }
    return S_OK;
}

// Must not be called from a renderer's callback, since the streaming thread cannot join itself.
// The lock is released before the join because the thread needs it to see the request.
void FILTER_GRAPH::StopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_StopRequested = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Running = false;
    m_StopRequested = false;
    // The decoder may have read past the last frame handed over, so the next Run has to seek back
    // to m_Position.
    m_NeedsSeek = true;
}

HRESULT FILTER_GRAPH::GetDuration(REFERENCE_TIME* duration) const
{
    if (!duration)
        return E_POINTER;
    if (!m_Source)
        return E_FAIL;
    *duration = m_Source->GetDuration();
    return S_OK;
}

HRESULT FILTER_GRAPH::GetCurrentPosition(REFERENCE_TIME* position) const
{
    if (!position)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_Lock);
    *position = m_Position;
    return S_OK;
}

HRESULT FILTER_GRAPH::SetPositions(REFERENCE_TIME* current, DWORD currentFlags, REFERENCE_TIME*, DWORD)
{
    if (!m_Source)
        return E_FAIL;
    if (!current || (currentFlags & AM_SEEKING_AbsolutePositioning) == 0)
        return S_OK; // the stop position is not used
    // Negative positions become 0; there is no upper limit against the duration.
    const REFERENCE_TIME target = std::max<REFERENCE_TIME>(*current, 0);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Position = target;
        // While running, the streaming thread is the one using the decoder, so the seek is only
        // requested here and the call returns before it is done. Stream time restarts at 0 at the
        // target. When stopped, Run picks up m_Position and the thread seeks first.
        if (m_Running)
        {
            m_SeekRequested = true;
            m_StartPosition = target;
            m_RunStartMicroseconds = ClockLocked();
        }
        else
            m_NeedsSeek = true;
    }
    m_Wake.notify_all();
    return S_OK;
}

HRESULT FILTER_GRAPH::GetEvent(long* code, long timeoutMs)
{
    if (!code)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(m_Lock);
    // A time-out of zero or less only looks at the queue. The predicate is needed because m_Wake
    // is also notified for clock, seek and stop changes.
    if (m_Events.empty() && timeoutMs > 0)
        m_Wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_Events.empty(); });
    if (m_Events.empty())
        return E_ABORT;
    *code = m_Events.front();
    m_Events.pop_front();
    return S_OK;
}

void FILTER_GRAPH::PostEvent(long code)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Events.push_back(code);
    }
    // Callers of GetEvent and the streaming thread share m_Wake, so waking just one waiter could
    // wake the wrong one.
    m_Wake.notify_all();
}

// Runs from Run until StopThread. Each pass takes pending requests, decodes a frame, waits until
// it is due, records its position and hands it to the renderer. Shared state is touched under
// m_Lock, while decoding and rendering happen without it so that control calls are not held up.
void FILTER_GRAPH::StreamingThread()
{
    std::vector<uint8_t> bitmap;
    bool seek = false;
    REFERENCE_TIME segmentStart = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        seek = m_NeedsSeek;
        m_NeedsSeek = false;
        segmentStart = m_StartPosition;
    }
    if (seek)
        m_Source->Seek(segmentStart);
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_StopRequested)
                return;
            // The request and its target are taken under one lock, so the flag cannot be cleared
            // for one seek while the position of another is used.
            if (m_SeekRequested)
            {
                m_SeekRequested = false;
                segmentStart = m_StartPosition;
                seek = true;
            }
        }
        if (seek)
        {
            if (m_Audio)
                m_Audio->Flush();
            m_Source->Seek(segmentStart);
            seek = false;
        }
        REFERENCE_TIME start = 0, end = 0;
        const int read = m_Source->ReadFrame(bitmap, start, end);
        // Zero is the end of the file and a negative value an error. Both leave the thread alive
        // and m_Running set, so SetPositions alone can start the stream again; the loop's top then
        // handles the request.
        if (read <= 0)
        {
            PostEvent(read == 0 ? EC_COMPLETE : EC_ERRORABORT);
            // Idle at the end until stopped or moved.
            std::unique_lock<std::mutex> lock(m_Lock);
            m_IdleAtEnd = true;
            m_Wake.wait(lock, [this] { return m_StopRequested || m_SeekRequested; });
            m_IdleAtEnd = false;
            continue;
        }
        start -= segmentStart;
        end -= segmentStart;
        // With a seek to 20000000, a frame from 19600000 to 20000000 becomes -400000 to 0 and is
        // dropped, while one from 19800000 to 20200000 becomes -200000 to 200000 and is kept, as
        // it covers the target.
        if (end <= 0 && start < 0)
            continue; // before the position sought (seeks land on a key frame before it)
        if (m_UseClock)
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            // Converts to microseconds, with a frame that began before the target due at once: a
            // start of 400000 is due 40000 microseconds after the run start.
            const REFERENCE_TIME frameStart = std::max<REFERENCE_TIME>(start, 0) / 10;
            // The start moves with a seek or a change of clock: read it afresh.
            const auto due = [&] { return m_RunStartMicroseconds + frameStart; };
            const auto interrupted = [this] { return m_StopRequested || m_SeekRequested; };
            // A frame that is already late skips the wait and is still handed over; none is
            // dropped for lateness.
            while (!interrupted() && ClockLocked() < due())
            {
                // Set again on each pass because AdvanceClock clears it. For a frame due at 40000
                // and steps of 16000, the thread waits again after 16000 and 32000 and goes on at
                // 48000.
                m_WaitingForClock = true;
                // This wait has no time-out, so whatever can end it, be it a step, a change of
                // clock, a seek or a stop, must notify m_Wake.
                if (m_SteppedClock)
                    m_Wake.wait(lock);
                else
                    // The timer may be one that stands still between frames:
                    // look again after the time still to go, at least a
                    // millisecond later.
                    m_Wake.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(due() - ClockLocked(), 1000)));
            }
            m_WaitingForClock = false;
            // The frame in hand is discarded before m_Position changes, so a stop leaves the
            // position at the last frame handed over.
            if (m_StopRequested || m_SeekRequested)
                continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // Clamped so that a frame overlapping the target reports the target itself and not an
            // earlier time.
            m_Position = segmentStart + std::max<REFERENCE_TIME>(start, 0);
        }
        MEDIA_SAMPLE sample(bitmap.data(), long(bitmap.size()), start, end);
        REFERENCE_TIME sampleStart = 0, sampleEnd = 0;
        // m_Lock is free here, so the renderer may ask for the stream time or position. A refused
        // frame has still moved m_Position, and the result of drawing is ignored.
        if (m_VideoRenderer->GetSampleTimes(&sample, &sampleStart, &sampleEnd) == S_OK)
            m_VideoRenderer->DoRenderSample(&sample);
    }
}

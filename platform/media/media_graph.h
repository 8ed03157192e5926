#pragma once
// Filter graphs for video files: a source filter that reads and decodes a
// file, renderer filters of the program's own that receive its frames on a
// streaming thread, and the graph's control, seeking, event and audio faces.
// Shaped like the platform's media graphs so that the callers read the same;
// behind it stands a demuxer and decoder (see media_source.h).
//
// Frames reach a renderer as device-independent bitmaps: rows bottom-up, each
// row padded to four bytes, blue-green-red(-alpha) byte order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window.h"

typedef int64_t REFERENCE_TIME; // 100-nanosecond units
constexpr REFERENCE_TIME MEDIA_UNITS = 10000000;

// Type identifiers of media types (our own numbers).
typedef uint32_t MEDIA_TYPE_ID;
enum : MEDIA_TYPE_ID
{
    MEDIATYPE_NULL = 0,
    MEDIATYPE_Video = 1,
    MEDIATYPE_Audio = 2,
    MEDIASUBTYPE_RGB24 = 10,
    MEDIASUBTYPE_RGB32 = 11,
    MEDIASUBTYPE_ARGB32 = 12,
    MEDIASUBTYPE_PCM = 13,
    MEDIASUBTYPE_Compressed = 14,
    MEDIASUBTYPE_MP3 = 15, // MPEG audio, format tag 0x55
    FORMAT_None = 20,
    FORMAT_VideoInfo = 21,
    FORMAT_WaveFormatEx = 22,
};

// Results beyond the common ones.
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022Au)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217u)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218u)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216u)
#define VFW_E_SAMPLE_TIME_NOT_SET ((HRESULT)0x80040249u)
#define VFW_E_START_TIME_AFTER_END ((HRESULT)0x80040228u)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209u)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_POINTER ((HRESULT)0x80004003u)

// Event codes of the media-event face.
enum : long
{
    EC_COMPLETE = 0x01,
    EC_ERRORABORT = 0x03,
};

// Seeking flags.
enum : DWORD
{
    AM_SEEKING_NoPositioning = 0,
    AM_SEEKING_AbsolutePositioning = 1,
};

struct MEDIA_BITMAP_HEADER
{
    DWORD biSize = sizeof(MEDIA_BITMAP_HEADER);
    LONG biWidth = 0;
    LONG biHeight = 0; // positive: rows bottom-up
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
};

struct VIDEOINFOHEADER
{
    REFERENCE_TIME AvgTimePerFrame = 0;
    MEDIA_BITMAP_HEADER bmiHeader;
};

struct WAVE_FORMAT_INFO
{
    DWORD nSamplesPerSec = 0;
    WORD nChannels = 0;
};

struct AM_MEDIA_TYPE
{
    MEDIA_TYPE_ID majortype = MEDIATYPE_NULL;
    MEDIA_TYPE_ID subtype = MEDIATYPE_NULL;
    MEDIA_TYPE_ID formattype = FORMAT_None;
    VIDEOINFOHEADER video; // with FORMAT_VideoInfo
    WAVE_FORMAT_INFO audio; // with FORMAT_WaveFormatEx
    // The format block as stored (with FORMAT_WaveFormatEx: a WAVEFORMATEX
    // and its extra bytes); empty when the type carries none.
    std::vector<uint8_t> format;
};

// Bytes of one row of a bitmap of the width and depth (padded to four).
inline long BitmapRowBytes(long width, int bits)
{
    return ((width * bits / 8) + 3) & ~3L;
}

// One frame handed to a renderer.
class MEDIA_SAMPLE
{
public:
    MEDIA_SAMPLE(BYTE* data, long length) : m_Data(data), m_Length(length) {}
    MEDIA_SAMPLE(BYTE* data, long length, REFERENCE_TIME start, REFERENCE_TIME end)
        : m_Data(data), m_Length(length), m_TimeValid(true), m_Start(start), m_End(end)
    {
    }
    HRESULT GetPointer(BYTE** data) const;
    long GetActualDataLength() const { return m_Length; }
    // VFW_E_SAMPLE_TIME_NOT_SET for a sample without times.
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) const;

private:
    BYTE* m_Data;
    long m_Length;
    bool m_TimeValid = false;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
};

enum PIN_DIRECTION
{
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

class MEDIA_FILTER;
class FILTER_GRAPH;

class MEDIA_PIN
{
public:
    MEDIA_PIN(MEDIA_FILTER* filter, const char* name, PIN_DIRECTION direction)
        : m_Filter(filter), m_Name(name), m_Direction(direction)
    {
    }
    const char* GetName() const { return m_Name.c_str(); }
    PIN_DIRECTION QueryDirection() const { return m_Direction; }
    MEDIA_FILTER* GetFilter() const { return m_Filter; }
    // The media types an output pin offers (empty for input pins).
    const std::vector<AM_MEDIA_TYPE>& EnumMediaTypes() const { return m_Types; }
    MEDIA_PIN* ConnectedTo() const { return m_Connected; }
    void AddMediaType(const AM_MEDIA_TYPE& type) { m_Types.push_back(type); }

private:
    friend class FILTER_GRAPH;
    friend class MEDIA_FILTER;
    MEDIA_FILTER* m_Filter;
    std::string m_Name;
    PIN_DIRECTION m_Direction;
    std::vector<AM_MEDIA_TYPE> m_Types;
    MEDIA_PIN* m_Connected = nullptr;
};

class MEDIA_FILTER
{
public:
    virtual ~MEDIA_FILTER();
    MEDIA_FILTER(const MEDIA_FILTER&) = delete;
    MEDIA_FILTER& operator=(const MEDIA_FILTER&) = delete;

    const std::string& GetName() const { return m_Name; }
    // VFW_E_NOT_FOUND when the filter has no pin of that name.
    HRESULT FindPin(const char* name, MEDIA_PIN** pin);
    size_t GetPinCount() const { return m_Pins.size(); }
    MEDIA_PIN* GetPin(size_t index) const { return index < m_Pins.size() ? m_Pins[index].get() : nullptr; }
    FILTER_GRAPH* GetGraph() const { return m_Graph; }

protected:
    MEDIA_FILTER() = default;
    MEDIA_PIN* AddPin(const char* name, PIN_DIRECTION direction);

private:
    friend class FILTER_GRAPH;
    std::string m_Name;
    FILTER_GRAPH* m_Graph = nullptr;
    std::vector<std::unique_ptr<MEDIA_PIN>> m_Pins;
};

// The base of renderer filters that take video frames: one input pin "In".
// The graph calls the virtuals on its streaming thread (and the two type
// checks on the thread that connects).
class BASE_VIDEO_RENDERER : public MEDIA_FILTER
{
public:
    BASE_VIDEO_RENDERER();

    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT DoRenderSample(MEDIA_SAMPLE* sample) = 0;
    // S_OK: draw the sample now. The graph waits for a sample's start time
    // (when it runs on a clock) before asking. A sample without times is
    // drawn at once; a start after the end is refused.
    virtual HRESULT GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);

    // The running graph's stream time; E_FAIL when not running.
    HRESULT GetStreamTime(REFERENCE_TIME* time) const;
};

class MEDIA_SOURCE; // the decoder behind a source filter (media_source.h)
class AUDIO_OUTPUT; // the graph's sound renderer (audio_output.h)

// The graph: it owns the filters it makes (the source); filters added from
// outside stay their adder's, who must destroy them after the graph.
class FILTER_GRAPH
{
public:
    FILTER_GRAPH();
    ~FILTER_GRAPH();
    FILTER_GRAPH(const FILTER_GRAPH&) = delete;
    FILTER_GRAPH& operator=(const FILTER_GRAPH&) = delete;

    // ---- building ----
    HRESULT AddFilter(MEDIA_FILTER* filter, const char* name);
    // Also done by a filter's destructor; stops the stream first when the
    // filter is the video renderer.
    HRESULT RemoveFilter(MEDIA_FILTER* filter);
    // Opens a file (system path) with a source filter whose pins are
    // "Output" (video) and "Audio" (the first sound track, when there is one).
    HRESULT AddSourceFilter(const char* path, const char* name, MEDIA_FILTER** source);
    // Connects a source's output pin to a video renderer's input pin, offering
    // the renderer the frame formats the decoder can give, best first.
    HRESULT Connect(MEDIA_PIN* output, MEDIA_PIN* input);
    // Renders an output pin with the graph's own renderer: a sound track
    // plays on the sound device. Only while stopped.
    HRESULT Render(MEDIA_PIN* output);
    size_t GetFilterCount() const { return m_Filters.size(); }
    MEDIA_FILTER* GetFilter(size_t index) const { return index < m_Filters.size() ? m_Filters[index] : nullptr; }
    // Off: frames are handed over as fast as they decode, without waiting
    // for their times.
    void SetClock(bool on) { m_UseClock = on; }
    // A stepped clock stands still until AdvanceClock moves it, so frames
    // come exactly when the caller says, however busy the machine is.
    void SetSteppedClock(bool on);
    void AdvanceClock(int64_t microseconds);
    // True while the stream waits for the stepped clock to reach its next
    // frame (not while a seek or stop is on its way).
    bool IsWaitingForClock() const;
    // On a stepped clock: true while the stream hands nothing over, waiting
    // for the clock or idle at the end.
    bool IsStreamResting() const;

    // ---- control ----
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    bool IsRunning() const { return m_Running; }

    // ---- seeking ----
    HRESULT GetDuration(REFERENCE_TIME* duration) const;
    HRESULT GetCurrentPosition(REFERENCE_TIME* position) const;
    HRESULT SetPositions(REFERENCE_TIME* current, DWORD currentFlags, REFERENCE_TIME* stop, DWORD stopFlags);

    // ---- events ----
    // E_ABORT when no event came within the time-out (milliseconds).
    HRESULT GetEvent(long* code, long timeoutMs);

    // ---- sound ----
    // Volume in hundredths of a decibel, 0 (full) to -10000 (silence);
    // E_NOTIMPL while no sound track is rendered.
    HRESULT put_Volume(long volume);
    HRESULT get_Volume(long* volume) const;

    // ---- for the renderers ----
    HRESULT GetStreamTime(REFERENCE_TIME* time) const;

private:
    void StreamingThread();
    void StopThread();
    void PostEvent(long code);
    REFERENCE_TIME StreamTimeLocked() const;
    int64_t ClockLocked() const;

    std::vector<MEDIA_FILTER*> m_Filters;
    std::vector<std::unique_ptr<MEDIA_FILTER>> m_OwnedFilters;
    std::unique_ptr<AUDIO_OUTPUT> m_Audio; // before the source, which writes into it
    std::unique_ptr<MEDIA_SOURCE> m_Source;
    BASE_VIDEO_RENDERER* m_VideoRenderer = nullptr;
    AM_MEDIA_TYPE m_VideoType;
    bool m_AudioRendered = false;
    long m_Volume = 0;
    bool m_UseClock = true;

    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    bool m_Running = false;
    bool m_StopRequested = false;
    bool m_SeekRequested = false;
    bool m_NeedsSeek = false;             // the decoder is not where the position says
    REFERENCE_TIME m_StartPosition = 0;   // position at stream time 0
    REFERENCE_TIME m_Position = 0;        // last frame handed over (stopped: where to start)
    int64_t m_RunStartMicroseconds = 0;   // the clock at stream time 0
    bool m_SteppedClock = false;
    int64_t m_SteppedMicroseconds = 0;    // the stepped clock's reading
    bool m_WaitingForClock = false;
    bool m_IdleAtEnd = false;
    std::deque<long> m_Events;
};

#pragma once
// Base classes for streaming filters driven without a graph manager: the
// owner creates the filters, connects their pins, runs them and pushes
// samples in from an output pin; every sample travels synchronously, on the
// caller's thread, through the connected input pins to the last filter.
//
// Shaped like the platform's streaming filters so that the callers read the
// same: reference-counted filters (a pin's count is its filter's), pins that
// negotiate a media type on connection, output pins that fill samples from an
// allocator of their own, and in-process filters made by class id.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h" // the component model's CoCreateInstance, CLSCTX_*
#include "platform/media/media_graph.h"
#include "platform/sound/wave_format.h"
#include "platform/window/window.h"

// ---- results ----
#define VFW_S_NO_MORE_ITEMS ((HRESULT)0x00040103u)
#define VFW_E_INVALID_DIRECTION ((HRESULT)0x80040208u)
#define VFW_E_NO_ALLOCATOR ((HRESULT)0x8004020Au)
#define VFW_E_NOT_COMMITTED ((HRESULT)0x80040211u)
#define VFW_E_SIZENOTSET ((HRESULT)0x80040212u)
#define VFW_E_ALREADY_COMMITTED ((HRESULT)0x80040213u)
#define VFW_E_BUFFERS_OUTSTANDING ((HRESULT)0x8004020Cu)
#define VFW_E_BADALIGN ((HRESULT)0x8004020Eu)
#define VFW_E_BUFFER_OVERFLOW ((HRESULT)0x80040226u)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207u)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227u)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224u)
#define VFW_E_TIMEOUT ((HRESULT)0x8004022Eu)
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#endif
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)

// ---- creation by class id ----
// Class ids of filters have a type of their own, so that CoCreateInstance
// with one of them comes here, while other classes go to the display
// layer's CoCreateInstance.
struct FILTER_CLSID : GUID
{
};

extern const IID IID_IBaseFilter;
// The MPEG Layer-3 decoder filter (mp3_decoder_filter.h).
extern const FILTER_CLSID CLSID_MP3DecoderFilter;
// A wrapper of the sound converters as a filter: known by id, not provided.
extern const FILTER_CLSID CLSID_ACMWrapper;

// Makes an in-process filter of a registered class: `outer` must be null,
// `context` must include CLSCTX_INPROC_SERVER, `iid` is IID_IBaseFilter.
// The filter comes back with one reference, as an IBaseFilter*.
// REGDB_E_CLASSNOTREG for a class that is not registered (all but the MP3
// decoder); E_FAIL when the class cannot work here (the MP3 decoder without
// the media module).
HRESULT CoCreateInstance(const FILTER_CLSID& clsid, void* outer, DWORD context, const IID& iid, void** object);

// ---- media types ----
// The WAVEFORMATEX of a type with FORMAT_WaveFormatEx whose block holds the
// record and all the extra bytes it names; null otherwise.
const WAVEFORMATEX* GetWaveFormat(const AM_MEDIA_TYPE* type);
// An audio type for a format record with its cbSize extra bytes: subtype PCM
// for tag 1, MP3 for 0x55, Compressed otherwise; the block is a copy.
HRESULT CreateAudioMediaType(const WAVEFORMATEX* format, AM_MEDIA_TYPE* type, BOOL setFormat);
// Copies a type with its format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Forgets a type's format block and resets it.
void FreeMediaType(AM_MEDIA_TYPE& type);

// ---- interfaces ----
enum FILTER_STATE
{
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

struct ALLOCATOR_PROPERTIES
{
    long cBuffers = 0;
    long cbBuffer = 0;
    long cbAlign = 0;
    long cbPrefix = 0;
};

class IMediaSample
{
public:
    virtual ULONG AddRef() = 0;
    // At zero the sample goes back to its allocator.
    virtual ULONG Release() = 0;
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual long GetSize() = 0;
    virtual long GetActualDataLength() = 0;
    // VFW_E_BUFFER_OVERFLOW beyond the buffer's size.
    virtual HRESULT SetActualDataLength(long length) = 0;
    // VFW_E_SAMPLE_TIME_NOT_SET when no time was set.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // Null `start` clears the times.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    // S_OK when the sample does not follow on from the one before.
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;

protected:
    ~IMediaSample() = default;
};

class IMemAllocator
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Only while decommitted; `actual` answers what is granted (buffers are
    // rounded up to the alignment).
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    // Allocates the buffers; VFW_E_SIZENOTSET without properties.
    virtual HRESULT Commit() = 0;
    // Frees the buffers (those handed out when they come back).
    virtual HRESULT Decommit() = 0;
    // A free buffer as a sample with one reference. Never waits, as the chain
    // runs on one thread: VFW_E_TIMEOUT when every buffer is out,
    // VFW_E_NOT_COMMITTED before Commit.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;

protected:
    ~IMemAllocator() = default;
};

class IPin
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // On an output pin: connects to the input pin `receiver` with the type,
    // or with a null type with the first of this pin's types that both
    // accept. VFW_E_TYPE_NOT_ACCEPTED, VFW_E_NO_ACCEPTABLE_TYPES,
    // VFW_E_ALREADY_CONNECTED, VFW_E_INVALID_DIRECTION.
    virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
    // On an input pin: the connecting output pin's offer.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // This side only; S_FALSE when not connected, VFW_E_NOT_STOPPED while
    // the pin's filter runs.
    virtual HRESULT Disconnect() = 0;
    // The connected pin with a reference; VFW_E_NOT_CONNECTED.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    // A copy of the connected type; VFW_E_NOT_CONNECTED (the type reset).
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    // S_OK when the pin would accept the type, S_FALSE otherwise.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual const char* GetName() const = 0;

protected:
    ~IPin() = default;
};

// The sample face of an input pin.
class IMemInputPin
{
public:
    // Processes the sample before answering (downstream deliveries included).
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // What the pin wants of the connecting pin's allocator; E_NOTIMPL for
    // nothing in particular.
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;

protected:
    ~IMemInputPin() = default;
};

class IBaseFilter
{
public:
    virtual ULONG AddRef() = 0;
    // At zero the filter deletes itself.
    virtual ULONG Release() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    // The pin of that name with a reference; VFW_E_NOT_FOUND.
    virtual HRESULT FindPin(const char* id, IPin** pin) = 0;

protected:
    ~IBaseFilter() = default;
};

// A filter's critical section.
typedef std::recursive_mutex FILTER_LOCK;
typedef std::lock_guard<std::recursive_mutex> FILTER_AUTO_LOCK;

// ---- allocator and samples ----
class MEMORY_ALLOCATOR;

class MEMORY_SAMPLE final : public IMediaSample
{
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetPointer(BYTE** buffer) override;
    long GetSize() override { return m_Size; }
    long GetActualDataLength() override { return m_Actual; }
    HRESULT SetActualDataLength(long length) override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsDiscontinuity() override { return m_Discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override;

private:
    friend class MEMORY_ALLOCATOR;
    MEMORY_SAMPLE(MEMORY_ALLOCATOR* allocator, BYTE* data, long size);

    MEMORY_ALLOCATOR* m_Allocator;
    BYTE* m_Data;
    long m_Size;
    long m_Actual;
    std::atomic<ULONG> m_RefCount{0};
    bool m_Discontinuity = false;
    bool m_TimeValid = false;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
};

// Buffers in memory, each `cbPrefix` bytes after an `cbAlign`-aligned start.
// The allocator lives while it has references, its samples out included.
class MEMORY_ALLOCATOR final : public IMemAllocator
{
public:
    // With no reference (the creator takes one).
    static MEMORY_ALLOCATOR* Create();

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;

    bool IsCommitted() const { return m_Committed; }
    int GetFreeCount() const;

    // Limits against lying requests.
    static constexpr long MAX_BUFFERS = 64;
    static constexpr long MAX_BUFFER_BYTES = 16 * 1024 * 1024;
    static constexpr long MAX_ALIGN = 4096;
    static constexpr int64_t MAX_TOTAL_BYTES = 64 * 1024 * 1024;

private:
    friend class MEMORY_SAMPLE;
    MEMORY_ALLOCATOR() = default;
    ~MEMORY_ALLOCATOR();
    void ReturnSample(MEMORY_SAMPLE* sample);
    void FreeUnusedLocked();

    mutable std::mutex m_Lock;
    std::atomic<ULONG> m_RefCount{0};
    ALLOCATOR_PROPERTIES m_Properties;
    bool m_PropertiesSet = false;
    bool m_Committed = false;
    // Samples of the current commit (and of earlier commits still out).
    std::vector<std::unique_ptr<MEMORY_SAMPLE>> m_Samples;
    std::vector<std::unique_ptr<uint8_t[]>> m_Memory;
    std::vector<MEMORY_SAMPLE*> m_Free;
    int m_Outstanding = 0;
};

// ---- filters and pins ----
class BASE_FILTER;

// A pin of a BASE_FILTER; its references are its filter's.
class BASE_PIN : public IPin
{
public:
    BASE_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name,
             PIN_DIRECTION direction);
    // Breaks a connection still standing on both sides.
    virtual ~BASE_PIN();
    BASE_PIN(const BASE_PIN&) = delete;
    BASE_PIN& operator=(const BASE_PIN&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    const char* GetName() const override { return m_Name.c_str(); }

    // S_OK for an acceptable type, anything else refuses it.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The types this pin offers, best first: S_OK, or VFW_S_NO_MORE_ITEMS
    // past the last (the default offers none).
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
    // Keeps the connected type.
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receiver);
    virtual HRESULT BreakConnect();
    // Streaming starts (the filter leaves the stopped state) and ends.
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    const AM_MEDIA_TYPE& CurrentMediaType() const { return m_mt; }
    BASE_FILTER* GetFilter() const { return m_Filter; }
    const char* GetClassName() const { return m_ClassName.c_str(); }

protected:
    bool IsStopped() const;
    // Tries one complete type with the receiver.
    HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type);
    // The checks both ends of a connection make (the peer, the type); on
    // success the pin holds the peer.
    HRESULT TakeConnection(IPin* peer, const AM_MEDIA_TYPE* type);
    // Drops the connection without touching the peer's references (the
    // peer's pin is going away).
    void ForgetConnection();

    std::string m_ClassName;
    BASE_FILTER* m_Filter;
    FILTER_LOCK* m_pLock;
    std::string m_Name;
    PIN_DIRECTION m_Direction;
    IPin* m_Connected = nullptr; // with a reference
    AM_MEDIA_TYPE m_mt;
};

// An output pin that fills samples from an allocator of its own, sized by
// DecideBufferSize when the connection completes, and pushes them into the
// connected input pin.
class BASE_OUTPUT_PIN : public BASE_PIN
{
public:
    BASE_OUTPUT_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name);
    ~BASE_OUTPUT_PIN() override;

    // Asks the allocator for buffers (SetProperties, and Commit when the pin
    // commits them itself); `properties` holds the receiver's requirements
    // (zeros for none).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) = 0;
    // VFW_E_NOT_CONNECTED, or the allocator's answer.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags);
    // The receiver processes the sample before this returns.
    virtual HRESULT Deliver(IMediaSample* sample);

    HRESULT CompleteConnect(IPin* receiver) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    IMemAllocator* GetAllocator() const { return m_pAllocator; }

protected:
    virtual HRESULT DecideAllocator(IMemInputPin* receiver, IMemAllocator** allocator);

    IMemInputPin* m_pInputPin = nullptr; // the connected pin's sample face
    IMemAllocator* m_pAllocator = nullptr; // with a reference, while connected
};

// An input pin: Receive refuses samples while unconnected or stopped;
// derived pins call it first, then process the sample.
class BASE_INPUT_PIN : public BASE_PIN, public IMemInputPin
{
public:
    BASE_INPUT_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;

protected:
    // S_OK when samples may be processed now.
    HRESULT CheckStreaming();
};

// A filter: a reference count (Release at zero deletes it), a state and its
// pins by index. The owner of a filter may also delete it outright once the
// references it handed out are back.
class BASE_FILTER : public IBaseFilter
{
public:
    BASE_FILTER(const char* className, FILTER_LOCK* lock, const CLSID& clsid);
    virtual ~BASE_FILTER();
    BASE_FILTER(const BASE_FILTER&) = delete;
    BASE_FILTER& operator=(const BASE_FILTER&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT FindPin(const char* id, IPin** pin) override;

    virtual int GetPinCount() = 0;
    // Null past the last pin.
    virtual BASE_PIN* GetPin(int n) = 0;

    FILTER_STATE GetCurrentState() const { return m_State; }
    REFERENCE_TIME GetStartTime() const { return m_tStart; }
    const CLSID& GetClassId() const { return m_clsid; }
    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* name) { m_Name = name ? name : ""; }
    ULONG GetRefCount() const { return m_RefCount; }

protected:
    FILTER_LOCK* m_pLock;
    FILTER_STATE m_State = State_Stopped;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    std::string m_Name;

private:
    std::atomic<ULONG> m_RefCount{0};
};

// ---- renderer ----
class BASE_RENDERER;

// The renderer's one input pin "In": types and samples go to the filter.
class RENDERER_INPUT_PIN final : public BASE_INPUT_PIN
{
public:
    RENDERER_INPUT_PIN(BASE_RENDERER* renderer, FILTER_LOCK* lock);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT CompleteConnect(IPin* receiver) override;
    HRESULT BreakConnect() override;

private:
    BASE_RENDERER* m_pRenderer;
};

// A filter that takes samples of one input pin "In" and renders them as they
// arrive: ShouldDrawSampleNow answers S_OK to render now, S_FALSE to drop the
// sample, anything else leaves it to the base, which (having no clock)
// renders at once.
class BASE_RENDERER : public BASE_FILTER
{
public:
    BASE_RENDERER(const char* className, const CLSID& clsid);
    ~BASE_RENDERER() override;

    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end);
    virtual HRESULT CompleteConnect(IPin* receiver);
    virtual HRESULT BreakConnect();
    // From the input pin, after its checks.
    virtual HRESULT Receive(IMediaSample* sample);

    int GetPinCount() override { return 1; }
    BASE_PIN* GetPin(int n) override;
    RENDERER_INPUT_PIN* GetInputPin() const { return m_pInputPin.get(); }

protected:
    FILTER_LOCK m_InterfaceLock;
    std::unique_ptr<RENDERER_INPUT_PIN> m_pInputPin;
};

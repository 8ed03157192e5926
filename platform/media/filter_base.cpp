/*
 * Implements the common part of a filter graph: media types, pooled samples, pins, filters and a
 * renderer base. An output pin drives a connection, agreeing on a type with the receiver and then
 * creating the allocator. Pausing a stopped filter commits that allocator through its pins;
 * samples then go from GetDeliveryBuffer through Deliver to the receiving pin's Receive, and
 * return to the pool on their last Release. Pins share their filter's reference count and work
 * under a lock given to them. Connecting and disconnecting require a stopped filter.
 */
#include "platform/media/filter_base.h"

#include <cstring>

#include "platform/media/media_backend.h"
#include "platform/media/mp3_decoder_filter.h"

const IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const FILTER_CLSID CLSID_MP3DecoderFilter = {
    {0x38BE3000, 0xDBF4, 0x11D0, {0x86, 0x0E, 0x00, 0xA0, 0x24, 0xCF, 0xEF, 0x6D}}};
const FILTER_CLSID CLSID_ACMWrapper = {{0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}}};

HRESULT CoCreateInstance(const FILTER_CLSID& clsid, void* outer, DWORD context, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER) || !(clsid == CLSID_MP3DecoderFilter))
        return REGDB_E_CLASSNOTREG;
    if (!(iid == IID_IBaseFilter))
        return E_NOINTERFACE;
    // The decoder filter is only any use with the media module behind it.
    if (!GetMediaBackend())
        return E_FAIL;
    IBaseFilter* filter = new MP3_DECODER_FILTER();
    // This reference belongs to the caller, who gives it up with Release.
    filter->AddRef();
    *object = filter;
    return S_OK;
}

// ---- media types ----

const WAVEFORMATEX* GetWaveFormat(const AM_MEDIA_TYPE* type)
{
    // The size is tested in two steps because cbSize can be read only once a whole WAVEFORMATEX is
    // known to be there. A header announcing 12 extra bytes is then refused unless those 12 bytes
    // follow it.
    if (!type || type->formattype != FORMAT_WaveFormatEx || type->format.size() < sizeof(WAVEFORMATEX))
        return nullptr;
    const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(type->format.data());
    if (sizeof(WAVEFORMATEX) + format->cbSize > type->format.size())
        return nullptr;
    // The result points into the type's own format bytes, so it is valid only until that type is
    // changed, freed or destroyed.
    return format;
}

HRESULT CreateAudioMediaType(const WAVEFORMATEX* format, AM_MEDIA_TYPE* type, BOOL setFormat)
{
    if (!format || !type)
        return E_POINTER;
    // The target is reset before `format` is read, so `format` must not point into the target's
    // own format bytes.
    FreeMediaType(*type);
    type->majortype = MEDIATYPE_Audio;
    if (format->wFormatTag == WAVE_FORMAT_PCM)
        type->subtype = MEDIASUBTYPE_PCM;
    else if (format->wFormatTag == WAVE_FORMAT_MPEGLAYER3)
        type->subtype = MEDIASUBTYPE_MP3;
    else
        type->subtype = MEDIASUBTYPE_Compressed;
    type->formattype = FORMAT_WaveFormatEx;
    type->audio.nSamplesPerSec = format->nSamplesPerSec;
    type->audio.nChannels = format->nChannels;
    // Without setFormat the type carries the rate and channels but no format block, and
    // GetWaveFormat answers null for it.
    if (setFormat)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(format);
        type->format.assign(bytes, bytes + sizeof(WAVEFORMATEX) + format->cbSize);
    }
    return S_OK;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    if (target != source)
        *target = *source;
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    type = AM_MEDIA_TYPE();
}

// ---- samples ----

MEMORY_SAMPLE::MEMORY_SAMPLE(MEMORY_ALLOCATOR* allocator, BYTE* data, long size)
    : m_Allocator(allocator), m_Data(data), m_Size(size), m_Actual(size)
{
}

ULONG MEMORY_SAMPLE::AddRef()
{
    return ++m_RefCount;
}

// The last Release does not delete the sample but hands it back to its allocator. ReturnSample may
// destroy the sample when the allocator is decommitted, so the count is kept in a local and no
// member is touched afterwards.
ULONG MEMORY_SAMPLE::Release()
{
    ULONG count = --m_RefCount;
    if (count == 0)
        m_Allocator->ReturnSample(this);
    return count;
}

HRESULT MEMORY_SAMPLE::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_Data;
    return S_OK;
}

HRESULT MEMORY_SAMPLE::SetActualDataLength(long length)
{
    if (length < 0)
        return E_INVALIDARG;
    // The length may shrink and grow again within the buffer's size; GetBuffer sets it back to the
    // full size for the next user.
    if (length > m_Size)
        return VFW_E_BUFFER_OVERFLOW;
    m_Actual = length;
    return S_OK;
}

HRESULT MEMORY_SAMPLE::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!m_TimeValid)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_Start;
    *end = m_End;
    return S_OK;
}

HRESULT MEMORY_SAMPLE::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // A null start marks the sample as untimed. A start without an end gets the shortest span: a
    // start of 500 is stored as 500 to 501.
    if (!start)
    {
        m_TimeValid = false;
        return S_OK;
    }
    m_TimeValid = true;
    m_Start = *start;
    m_End = end ? *end : *start + 1;
    return S_OK;
}

HRESULT MEMORY_SAMPLE::SetDiscontinuity(BOOL discontinuity)
{
    m_Discontinuity = discontinuity != FALSE;
    return S_OK;
}

// ---- allocator ----

MEMORY_ALLOCATOR* MEMORY_ALLOCATOR::Create()
{
    return new MEMORY_ALLOCATOR();
}

MEMORY_ALLOCATOR::~MEMORY_ALLOCATOR() = default;

ULONG MEMORY_ALLOCATOR::AddRef()
{
    return ++m_RefCount;
}

ULONG MEMORY_ALLOCATOR::Release()
{
    ULONG count = --m_RefCount;
    if (count == 0)
        delete this;
    return count;
}

// Validates and rounds a buffer request without allocating anything; the memory comes in Commit.
// The granted sizes are returned in `actual` and can exceed the request, so callers should read
// them back.
HRESULT MEMORY_ALLOCATOR::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Committed)
        return VFW_E_ALREADY_COMMITTED;
    // Buffers still out from an earlier commit keep their old size.
    if (m_Outstanding > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    long align = request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 12 & 11 is 8
    // and is refused.
    if (align <= 0 || align > MAX_ALIGN || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    if (request->cBuffers > MAX_BUFFERS || request->cbBuffer > MAX_BUFFER_BYTES ||
        request->cbPrefix > MAX_BUFFER_BYTES)
        return E_OUTOFMEMORY;
    // The buffer and its prefix end on the alignment.
    long size = request->cbBuffer + request->cbPrefix;
    // For a buffer of 1000, a prefix of 10 and an alignment of 16, the size 1010 leaves a
    // remainder of 2 and grows by 14 to 1024. The buffer is then granted as 1014 bytes, the
    // padding being given to the data.
    long remainder = size % align;
    if (remainder)
        size += align - remainder;
    // The alignment is added per buffer because Commit allocates that much extra to shift the
    // start. The product is formed in 64 bits.
    if (int64_t(request->cBuffers) * (size + align) > MAX_TOTAL_BYTES)
        return E_OUTOFMEMORY;
    m_Properties.cBuffers = request->cBuffers;
    m_Properties.cbBuffer = size - request->cbPrefix;
    m_Properties.cbAlign = align;
    m_Properties.cbPrefix = request->cbPrefix;
    m_PropertiesSet = true;
    *actual = m_Properties;
    return S_OK;
}

HRESULT MEMORY_ALLOCATOR::GetProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(m_Lock);
    *properties = m_Properties;
    return S_OK;
}

// Builds the whole pool at once from the properties set before. Committing twice is harmless, but
// a first commit needs a successful SetProperties with at least one buffer of at least one byte.
HRESULT MEMORY_ALLOCATOR::Commit()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Committed)
        return S_OK;
    if (!m_PropertiesSet || m_Properties.cBuffers <= 0 || m_Properties.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    // Rebuilding destroys the old samples, so it has to wait until the last one from an earlier
    // commit has come back.
    if (m_Outstanding > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    FreeUnusedLocked();
    const size_t align = size_t(m_Properties.cbAlign);
    const size_t bytes = size_t(m_Properties.cbPrefix) + size_t(m_Properties.cbBuffer) + align;
    for (long i = 0; i < m_Properties.cBuffers; ++i)
    {
        std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[bytes]());
        if (!memory)
        {
            // One failed allocation gives up the buffers already made, so the pool is either
            // complete or empty.
            FreeUnusedLocked();
            return E_OUTOFMEMORY;
        }
        uintptr_t start = reinterpret_cast<uintptr_t>(memory.get());
        // Rounds up to the next multiple: a start of 1003 with an alignment of 16 becomes 1008,
        // five bytes in. The prefix begins there and the data pointer lies just behind it, so with
        // a prefix it is the prefix that is aligned.
        uintptr_t aligned = (start + align - 1) / align * align;
        BYTE* data = memory.get() + (aligned - start) + m_Properties.cbPrefix;
        m_Samples.push_back(std::unique_ptr<MEMORY_SAMPLE>(new MEMORY_SAMPLE(this, data, m_Properties.cbBuffer)));
        m_Memory.push_back(std::move(memory));
        m_Free.push_back(m_Samples.back().get());
    }
    m_Committed = true;
    return S_OK;
}

HRESULT MEMORY_ALLOCATOR::Decommit()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // From here GetBuffer refuses, but samples still out stay usable. Their memory is freed by
    // ReturnSample when the last one comes back.
    m_Committed = false;
    if (m_Outstanding == 0)
        FreeUnusedLocked();
    return S_OK;
}

HRESULT MEMORY_ALLOCATOR::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!m_Committed)
        return VFW_E_NOT_COMMITTED;
    // An empty pool is reported at once; this call does not wait for a sample to be returned.
    if (m_Free.empty())
        return VFW_E_TIMEOUT;
    MEMORY_SAMPLE* taken = m_Free.back();
    m_Free.pop_back();
    // Pooled samples are reused, so the length, discontinuity mark and times of the last use are
    // cleared. The count is set to 1 for the caller, whose Release sends the sample back.
    taken->m_Actual = taken->m_Size;
    taken->m_Discontinuity = false;
    taken->m_TimeValid = false;
    taken->m_RefCount = 1;
    ++m_Outstanding;
    // A sample out keeps its allocator alive.
    ++m_RefCount;
    *sample = taken;
    return S_OK;
}

int MEMORY_ALLOCATOR::GetFreeCount() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return int(m_Free.size());
}

void MEMORY_ALLOCATOR::ReturnSample(MEMORY_SAMPLE* sample)
{
    {
        // The lock is confined to this block because the Release below gives up the reference
        // taken in GetBuffer. That can delete the allocator, and the mutex with it.
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Free.push_back(sample);
        --m_Outstanding;
        if (!m_Committed && m_Outstanding == 0)
            FreeUnusedLocked();
    }
    Release();
}

// Call with m_Lock held and no sample out: m_Samples owns the samples and m_Memory their bytes,
// while m_Free holds plain pointers to them.
void MEMORY_ALLOCATOR::FreeUnusedLocked()
{
    m_Free.clear();
    m_Samples.clear();
    m_Memory.clear();
}

// ---- pins ----

BASE_PIN::BASE_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name,
                   PIN_DIRECTION direction)
    : m_ClassName(className ? className : ""), m_Filter(filter), m_pLock(lock), m_Name(name ? name : ""),
      m_Direction(direction)
{
}

BASE_PIN::~BASE_PIN()
{
    if (!m_Connected)
        return;
    // The peer may not keep a pointer to a pin that is gone. Its reference on
    // this pin is dropped with it: this pin's filter is being destroyed.
    if (BASE_PIN* peer = dynamic_cast<BASE_PIN*>(m_Connected); peer && peer->m_Connected == this)
        peer->ForgetConnection();
    IPin* connected = m_Connected;
    m_Connected = nullptr;
    connected->Release();
}

// A pin has no count of its own. A reference to a pin keeps its whole filter alive, and the pin
// lives as long as the filter keeps it.
ULONG BASE_PIN::AddRef()
{
    return m_Filter->AddRef();
}

ULONG BASE_PIN::Release()
{
    return m_Filter->Release();
}

bool BASE_PIN::IsStopped() const
{
    return m_Filter->GetCurrentState() == State_Stopped;
}

HRESULT BASE_PIN::Connect(IPin* receiver, const AM_MEDIA_TYPE* type)
{
    if (!receiver)
        return E_POINTER;
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (m_Direction != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // A type given by the caller is tried alone, with no fallback to the pin's own list.
    if (type)
        return AttemptConnection(receiver, type);
    // No type given: this pin's types in order, the first both sides accept.
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int position = 0;; ++position)
    {
        AM_MEDIA_TYPE candidate;
        // The end of the list is a success code, so the comparison is with S_OK; SUCCEEDED would
        // never end the loop.
        if (GetMediaType(position, &candidate) != S_OK)
            break;
        HRESULT hr = AttemptConnection(receiver, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        // A refusal other than of the type (a wrong pin) is the answer.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED)
            result = hr;
    }
    return result;
}

// The first half of connecting, shared by both directions and called with the pin's lock held. On
// success the peer is stored with a reference, which the caller must undo if a later step fails.
HRESULT BASE_PIN::TakeConnection(IPin* peer, const AM_MEDIA_TYPE* type)
{
    HRESULT hr = CheckConnect(peer);
    if (FAILED(hr))
    {
        // CheckConnect overrides can already have stored something, as the output pin does with
        // the receiver's sample interface, so a refusal is followed by BreakConnect.
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(type) != S_OK)
    {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = peer;
    m_Connected->AddRef();
    return S_OK;
}

// This pin records the peer and type first, then asks the receiver to do the same in
// ReceiveConnection, and settles the allocator last in CompleteConnect. Any failure leaves this
// pin unconnected, so Connect can try the next type.
HRESULT BASE_PIN::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type)
{
    HRESULT hr = TakeConnection(receiver, type);
    if (FAILED(hr))
        return hr;
    if (SUCCEEDED(hr = SetMediaType(type)))
    {
        hr = receiver->ReceiveConnection(this, type);
        if (SUCCEEDED(hr))
        {
            hr = CompleteConnect(receiver);
            if (SUCCEEDED(hr))
                return S_OK;
            // The receiver already counts itself connected at this point, so it must be told to
            // let go; undoing this side would not reach it.
            receiver->Disconnect();
        }
    }
    // Undo this side.
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT BASE_PIN::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    // The receiver repeats the direction, connection and state checks for itself, since the
    // connector has tested only its own side.
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (m_Direction != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    HRESULT hr = TakeConnection(connector, type);
    if (FAILED(hr))
        return hr;
    if (SUCCEEDED(hr = SetMediaType(type)))
    {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    return hr;
}

// Ends this side only; the peer keeps its pointer and reference until its own Disconnect. A pin
// that is not connected answers S_FALSE.
HRESULT BASE_PIN::Disconnect()
{
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    // The pointer is cleared before Release because that call may destroy the peer's filter. The
    // peer's destructor looks back at this pin and leaves it alone once it no longer points there.
    IPin* connected = m_Connected;
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    connected->Release();
    return S_OK;
}

// Called by a peer under destruction, so unlike Disconnect it does not ask for a stopped filter
// and does not Release the peer.
void BASE_PIN::ForgetConnection()
{
    FILTER_AUTO_LOCK hold(*m_pLock);
    BreakConnect();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
}

HRESULT BASE_PIN::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    FILTER_AUTO_LOCK hold(*m_pLock);
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    // The caller receives a reference of its own and must Release it.
    m_Connected->AddRef();
    return S_OK;
}

HRESULT BASE_PIN::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (!m_Connected)
    {
        FreeMediaType(*type);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT BASE_PIN::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_Direction;
    return S_OK;
}

HRESULT BASE_PIN::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    FILTER_AUTO_LOCK hold(*m_pLock);
    // A refused type is an answer and not an error, hence S_FALSE.
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

HRESULT BASE_PIN::GetMediaType(int, AM_MEDIA_TYPE*)
{
    // The base pin offers no types, so Connect without a type fails unless a derived pin lists
    // some.
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT BASE_PIN::SetMediaType(const AM_MEDIA_TYPE* type)
{
    return CopyMediaType(&m_mt, type);
}

HRESULT BASE_PIN::CheckConnect(IPin* pin)
{
    // Two pins fit only if their directions differ.
    PIN_DIRECTION direction = m_Direction;
    if (!pin || FAILED(pin->QueryDirection(&direction)) || direction == m_Direction)
        return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT BASE_PIN::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT BASE_PIN::BreakConnect()
{
    return S_OK;
}

HRESULT BASE_PIN::Active()
{
    return S_OK;
}

HRESULT BASE_PIN::Inactive()
{
    return S_OK;
}

// ---- output pin ----

BASE_OUTPUT_PIN::BASE_OUTPUT_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name)
    : BASE_PIN(className, filter, lock, name, PINDIR_OUTPUT)
{
}

// The base destructor can no longer reach this class's BreakConnect, so a pin destroyed while
// connected has to drop its allocator here.
BASE_OUTPUT_PIN::~BASE_OUTPUT_PIN()
{
    if (m_pAllocator)
    {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

HRESULT BASE_OUTPUT_PIN::CheckConnect(IPin* pin)
{
    HRESULT hr = BASE_PIN::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // Samples travel through the receiver's sample face.
    m_pInputPin = dynamic_cast<IMemInputPin*>(pin);
    // The sample interface is a plain pointer without a reference; the one held in m_Connected
    // keeps the receiver alive. BreakConnect clears it.
    return m_pInputPin ? S_OK : E_NOINTERFACE;
}

HRESULT BASE_OUTPUT_PIN::CompleteConnect(IPin*)
{
    if (!m_pInputPin)
        return E_NOINTERFACE;
    IMemAllocator* allocator = nullptr;
    HRESULT hr = DecideAllocator(m_pInputPin, &allocator);
    if (FAILED(hr))
        return hr;
    // The reference made in DecideAllocator passes to the pin, which releases it in BreakConnect
    // or the destructor.
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT BASE_OUTPUT_PIN::DecideAllocator(IMemInputPin* receiver, IMemAllocator** allocator)
{
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES properties;
    // The receiver's wishes are optional. BASE_INPUT_PIN answers E_NOTIMPL, and DecideBufferSize
    // then starts from default properties.
    if (receiver->GetAllocatorRequirements(&properties) != S_OK)
        properties = ALLOCATOR_PROPERTIES();
    MEMORY_ALLOCATOR* created = MEMORY_ALLOCATOR::Create();
    created->AddRef();
    HRESULT hr = DecideBufferSize(created, &properties);
    if (FAILED(hr))
    {
        created->Decommit();
        created->Release();
        return hr;
    }
    *allocator = created;
    return S_OK;
}

// May run more than once for one attempt, so it tests the allocator and leaves null behind.
// Samples still out hold the allocator alive beyond this Release.
HRESULT BASE_OUTPUT_PIN::BreakConnect()
{
    if (m_pAllocator)
    {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    m_pInputPin = nullptr;
    return S_OK;
}

HRESULT BASE_OUTPUT_PIN::Active()
{
    // An unconnected pin has nothing to commit and succeeds; a connected one without an allocator
    // could not deliver and fails.
    if (!m_pAllocator)
        return m_Connected ? VFW_E_NO_ALLOCATOR : S_OK;
    return m_pAllocator->Commit();
}

HRESULT BASE_OUTPUT_PIN::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

HRESULT BASE_OUTPUT_PIN::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                           DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // The sample arrives with one reference, which the caller releases after delivering it. While
    // the filter is stopped the allocator is decommitted and this fails.
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

HRESULT BASE_OUTPUT_PIN::Deliver(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    if (!m_Connected || !m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    // The receiver works inside this call, on the calling thread.
    return m_pInputPin->Receive(sample);
}

// ---- input pin ----

BASE_INPUT_PIN::BASE_INPUT_PIN(const char* className, BASE_FILTER* filter, FILTER_LOCK* lock, const char* name)
    : BASE_PIN(className, filter, lock, name, PINDIR_INPUT)
{
}

HRESULT BASE_INPUT_PIN::CheckStreaming()
{
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    return S_OK;
}

HRESULT BASE_INPUT_PIN::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // The base only decides whether a sample may come in now; derived pins call this first and
    // then use the sample.
    return CheckStreaming();
}

HRESULT BASE_INPUT_PIN::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

// ---- filter ----

BASE_FILTER::BASE_FILTER(const char* className, FILTER_LOCK* lock, const CLSID& clsid)
    : m_pLock(lock), m_clsid(clsid), m_Name(className ? className : "")
{
}

BASE_FILTER::~BASE_FILTER() = default;

ULONG BASE_FILTER::AddRef()
{
    return ++m_RefCount;
}

ULONG BASE_FILTER::Release()
{
    ULONG count = --m_RefCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT BASE_FILTER::Pause()
{
    FILTER_AUTO_LOCK hold(*m_pLock);
    // Pins are activated only on leaving the stopped state; from running, just the state changes.
    if (m_State == State_Stopped)
    {
        for (int i = 0; i < GetPinCount(); ++i)
        {
            BASE_PIN* pin = GetPin(i);
            if (!pin || !pin->IsConnected())
                continue;
            HRESULT hr = pin->Active();
            if (FAILED(hr))
            {
                // If pin 2 fails, pins 0 and 1 are made inactive again and the filter stays
                // stopped, with no allocator left committed by this call.
                for (int j = 0; j < i; ++j)
                    if (BASE_PIN* done = GetPin(j); done && done->IsConnected())
                        done->Inactive();
                return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT BASE_FILTER::Run(REFERENCE_TIME start)
{
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (m_State == State_Stopped)
    {
        // Running always passes through Pause, so the pins are active first. Pause takes the same
        // lock again, so the lock must allow its own thread to re-enter.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_tStart = start;
    m_State = State_Running;
    return S_OK;
}

HRESULT BASE_FILTER::Stop()
{
    FILTER_AUTO_LOCK hold(*m_pLock);
    if (m_State == State_Stopped)
        return S_OK;
    HRESULT result = S_OK;
    for (int i = 0; i < GetPinCount(); ++i)
    {
        BASE_PIN* pin = GetPin(i);
        if (!pin || !pin->IsConnected())
            continue;
        HRESULT hr = pin->Inactive();
        // A failing pin does not stop the others from being made inactive. The first error is
        // returned, yet the filter counts as stopped.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_State = State_Stopped;
    return result;
}

HRESULT BASE_FILTER::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT BASE_FILTER::FindPin(const char* id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    *pin = nullptr;
    FILTER_AUTO_LOCK hold(*m_pLock);
    for (int i = 0; i < GetPinCount(); ++i)
    {
        BASE_PIN* candidate = GetPin(i);
        if (candidate && std::strcmp(candidate->GetName(), id) == 0)
        {
            // The reference taken for the caller counts on this filter. Names are matched exactly,
            // including case.
            candidate->AddRef();
            *pin = candidate;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// ---- renderer ----

RENDERER_INPUT_PIN::RENDERER_INPUT_PIN(BASE_RENDERER* renderer, FILTER_LOCK* lock)
    : BASE_INPUT_PIN("RendererInputPin", renderer, lock, "In"), m_pRenderer(renderer)
{
}

HRESULT RENDERER_INPUT_PIN::Receive(IMediaSample* sample)
{
    HRESULT hr = BASE_INPUT_PIN::Receive(sample);
    // Samples for an unconnected pin or a stopped renderer end here and never reach the renderer.
    if (hr != S_OK)
        return hr;
    return m_pRenderer->Receive(sample);
}

HRESULT RENDERER_INPUT_PIN::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    return m_pRenderer->CheckMediaType(type);
}

HRESULT RENDERER_INPUT_PIN::SetMediaType(const AM_MEDIA_TYPE* type)
{
    HRESULT hr = BASE_INPUT_PIN::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->SetMediaType(type);
}

HRESULT RENDERER_INPUT_PIN::CompleteConnect(IPin* receiver)
{
    HRESULT hr = BASE_INPUT_PIN::CompleteConnect(receiver);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->CompleteConnect(receiver);
}

HRESULT RENDERER_INPUT_PIN::BreakConnect()
{
    // The renderer is told while the pin still holds its peer and type, since those are cleared
    // after BreakConnect returns.
    m_pRenderer->BreakConnect();
    return BASE_INPUT_PIN::BreakConnect();
}

// The base class gets the address of a lock that is not constructed yet; it merely stores it, and
// must not lock in its constructor.
BASE_RENDERER::BASE_RENDERER(const char* className, const CLSID& clsid)
    : BASE_FILTER(className, &m_InterfaceLock, clsid)
{
    m_pInputPin = std::make_unique<RENDERER_INPUT_PIN>(this, &m_InterfaceLock);
}

BASE_RENDERER::~BASE_RENDERER() = default;

BASE_PIN* BASE_RENDERER::GetPin(int n)
{
    return n == 0 ? m_pInputPin.get() : nullptr;
}

HRESULT BASE_RENDERER::SetMediaType(const AM_MEDIA_TYPE*)
{
    return S_OK;
}

HRESULT BASE_RENDERER::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)
{
    // A failure here means "no opinion", and Receive then renders the sample at once. Derived
    // renderers return S_FALSE to drop one.
    return E_FAIL;
}

HRESULT BASE_RENDERER::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT BASE_RENDERER::BreakConnect()
{
    return S_OK;
}

HRESULT BASE_RENDERER::Receive(IMediaSample* sample)
{
    // The lock is held through DoRenderSample, so Stop, which takes the same lock, waits for a
    // sample being rendered.
    FILTER_AUTO_LOCK hold(m_InterfaceLock);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    if (sample->GetTime(&start, &end) != S_OK)
        start = end = 0;
    HRESULT hr = ShouldDrawSampleNow(sample, &start, &end);
    // A dropped sample is still reported as S_OK, so the sender does not take it for a failure.
    if (hr == S_FALSE)
        return S_OK; // dropped
    // S_OK, or no opinion: without a clock the sample is rendered now.
    return DoRenderSample(sample);
}

/*
 * Tests the filter graph layer: creation by class id, the memory allocator, pin connection and the
 * MP3 decoder filter. A test source pushes bytes through its output pin, directly or by way of the
 * decoder, into a renderer that collects the PCM, and the result is compared with what the
 * backend's own MP3 decoder makes of the same chunks. Connections are made from the source
 * downwards, since the decoder offers output types only once its input has one. Filters must be
 * running to take samples and stopped before their input pins disconnect. Reference counts are
 * checked throughout, because pins and connections hold references on whole filters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/media/audio_writer.h"
#include "platform/media/filter_base.h"
#include "platform/media/media_backend.h"
#include "platform/media/mp3_decoder_filter.h"

namespace
{
// The two ids differ only in the order of their last eight bytes. Neither is registered, which the
// creation tests rely on.
const FILTER_CLSID CLSID_TestSource = {{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}}};
const CLSID CLSID_TestRenderer = {0x11111111, 0x2222, 0x3333, {8, 7, 6, 5, 4, 3, 2, 1}};

// ---- a source filter and its pin, in the way the sound sources build theirs ----

class TEST_SOURCE;

// The size it asks for and the types it offers are public, so each test can set up its own
// negotiation. m_Offers starts empty, which leaves connecting with an explicit type as the only
// way until a test adds some.
class TEST_OUTPUT_PIN final : public BASE_OUTPUT_PIN
{
public:
    TEST_OUTPUT_PIN(TEST_SOURCE* filter, FILTER_LOCK* lock, long bufferSize);

    // Audio of subtype MP3 or PCM with a wave format block.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override
    {
        // A refusal is S_FALSE, which still counts as success for FAILED(). Callers have to
        // compare with S_OK.
        if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
            return S_FALSE;
        return type->subtype == MEDIASUBTYPE_MP3 || type->subtype == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override
    {
        // The end of the list is also a success code, so whoever walks the offers must look for
        // this value itself. The negative test comes first because the cast would turn -1 into a
        // huge index.
        if (position < 0 || size_t(position) >= m_Offers.size())
            return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(type, &m_Offers[size_t(position)]);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override
    {
        // Zero means that no wish was stated. Those fields get this pin's defaults, while values
        // already filled in are kept.
        if (properties->cBuffers == 0)
            properties->cBuffers = 1;
        if (properties->cbBuffer == 0)
            properties->cbBuffer = m_BufferSize;
        if (properties->cbAlign == 0)
            properties->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = allocator->SetProperties(properties, &actual);
        if (FAILED(hr))
            return hr;
        hr = allocator->Commit();
        if (FAILED(hr))
            return hr;
        // The allocator may grant a larger buffer, since it rounds up to the alignment, but never
        // a smaller one or another alignment.
        if (actual.cbBuffer < properties->cbBuffer || actual.cbAlign != properties->cbAlign)
            return E_FAIL;
        // Keeps the granted size, so a later connection asks for that and not for the size given
        // at construction.
        m_BufferSize = actual.cbBuffer;
        return S_OK;
    }

    long m_BufferSize;
    std::vector<AM_MEDIA_TYPE> m_Offers;
};

class TEST_SOURCE final : public BASE_FILTER
{
public:
    explicit TEST_SOURCE(long bufferSize = 4096) : BASE_FILTER("TestSource", &m_Lock, CLSID_TestSource)
    {
        // The pin is made in the body, when the base and m_Lock both exist, as it is handed this
        // filter and the address of the lock.
        m_Pin = std::make_unique<TEST_OUTPUT_PIN>(this, &m_Lock, bufferSize);
    }
    int GetPinCount() override { return 1; }
    // Returns the pin without adding a reference. A caller that keeps it must call AddRef itself.
    BASE_PIN* GetPin(int n) override { return n == 0 ? m_Pin.get() : nullptr; }
    TEST_OUTPUT_PIN* Pin() { return m_Pin.get(); }

    // Pushes bytes as one sample.
    HRESULT Push(const uint8_t* data, size_t size, bool discontinuity = false)
    {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_Pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        // Bytes beyond the buffer are dropped without an error, so callers keep their chunks
        // within the size the pin was made with. The chain tests use 4000-byte buffers and chunks
        // of at most 4000.
        size = std::min(size, size_t(sample->GetSize()));
        std::memcpy(buffer, data, size);
        // A fresh sample claims its whole buffer as data, so without this a short push would
        // deliver stale bytes behind the real ones.
        sample->SetActualDataLength(long(size));
        sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
        hr = m_Pin->Deliver(sample);
        // Done whatever Deliver returned. The pin asks for a single buffer, so one that is not
        // given back would leave the next push without any.
        sample->Release();
        return hr;
    }

private:
    // Declared before the pin and so destroyed after it, because the pin was given this lock's
    // address.
    FILTER_LOCK m_Lock;
    std::unique_ptr<TEST_OUTPUT_PIN> m_Pin;
};

// Defined down here because turning TEST_SOURCE* into its base class pointer needs the complete
// class.
TEST_OUTPUT_PIN::TEST_OUTPUT_PIN(TEST_SOURCE* filter, FILTER_LOCK* lock, long bufferSize)
    : BASE_OUTPUT_PIN("TestOutputPin", filter, lock, "Output 01"), m_BufferSize(bufferSize)
{
}

// ---- a renderer that collects 16-bit PCM ----

class PCM_COLLECTOR final : public BASE_RENDERER
{
public:
    // A limit of 0 means any number of channels. A limit of 1 makes the decoder fall back from
    // stereo to mono output.
    explicit PCM_COLLECTOR(int maxChannels = 0) : BASE_RENDERER("PcmCollector", CLSID_TestRenderer), m_MaxChannels(maxChannels) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override
    {
        // GetWaveFormat gives null when the block is missing or cut short, so the test for null
        // must come before any field is read.
        const WAVEFORMATEX* format = GetWaveFormat(type);
        if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM || !format)
            return S_FALSE;
        if (m_MaxChannels && format->nChannels > m_MaxChannels)
            return S_FALSE;
        return format->wBitsPerSample == m_Bits ? S_OK : S_FALSE;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override { return CopyMediaType(&m_Type, type); }
    // Lets a test steer the base renderer: S_OK and failures lead to rendering, S_FALSE drops the
    // sample.
    HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return m_Schedule; }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The length is in bytes while m_Pcm holds 16-bit values, hence the halving below. An odd
        // length would mean that a value was split between two samples.
        const long length = sample->GetActualDataLength();
        EXPECT_EQ(length % 2, 0);
        const int16_t* pcm = reinterpret_cast<const int16_t*>(data);
        m_Pcm.insert(m_Pcm.end(), pcm, pcm + length / 2);
        // Both answers of IsDiscontinuity are success codes, so it is compared with S_OK.
        m_Discontinuities.push_back(sample->IsDiscontinuity() == S_OK);
        return S_OK;
    }

    int m_MaxChannels;
    // Changing this makes the renderer refuse every 16-bit offer, as the test of a failed
    // negotiation does with 24.
    WORD m_Bits = 16;
    HRESULT m_Schedule = S_OK;
    AM_MEDIA_TYPE m_Type;
    std::vector<int16_t> m_Pcm;
    // One entry for each rendered sample, so its size also tells how many buffers arrived.
    std::vector<bool> m_Discontinuities;
};

// ---- formats ----

WAVEFORMATEX Pcm16(int rate, int channels)
{
    // Zeroing sets cbSize to 0 too, which matters because the tests compare whole structures with
    // memcmp. For 44100 Hz stereo the block is 4 bytes and the byte rate 176400.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(channels * 2);
    format.nAvgBytesPerSec = DWORD(rate * channels * 2);
    return format;
}

MPEGLAYER3WAVEFORMAT Mp3Format(int rate, int channels, int kbps = 128)
{
    // cbSize announces the extra bytes behind the plain wave format. nBlockSize stays 417 whatever
    // the rate, so it is only a true frame size for 128 kbps at 44100 Hz.
    MPEGLAYER3WAVEFORMAT format = {};
    format.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format.wfx.nChannels = WORD(channels);
    format.wfx.nSamplesPerSec = DWORD(rate);
    format.wfx.nAvgBytesPerSec = DWORD(kbps * 1000 / 8);
    format.wfx.nBlockAlign = 1;
    format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format.wID = MPEGLAYER3_ID_MPEG;
    format.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    format.nBlockSize = 417;
    format.nFramesPerBlock = 1;
    return format;
}

// The type's block takes in the cbSize bytes that follow the plain structure in memory. For MP3
// the argument must therefore be the wfx member inside a whole MPEGLAYER3WAVEFORMAT and not a copy
// of wfx alone.
AM_MEDIA_TYPE AudioType(const WAVEFORMATEX& format)
{
    AM_MEDIA_TYPE type;
    CreateAudioMediaType(&format, &type, TRUE);
    return type;
}

// Two tones, one per channel when stereo.
std::vector<int16_t> Tones(int rate, int channels, int frames)
{
    // The first channel is a 440 Hz tone of amplitude 8000, the second 660 Hz at 4000. Different
    // pitch and level make swapped or mixed channels show up.
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround((c ? 4000.0 : 8000.0) * std::sin(2.0 * M_PI * (c ? 660.0 : 440.0) * i / rate)));
    return pcm;
}

std::vector<uint8_t> EncodeMp3(int rate, int channels, int frames)
{
    // Encoded at 128 kbps whatever the rate and channels, which is about 16000 bytes for a second
    // of sound.
    std::vector<uint8_t> file;
    const std::vector<int16_t> pcm = Tones(rate, channels, frames);
    EXPECT_TRUE(EncodeAudioFile(AUDIO_CODEC_MP3, pcm.data(), frames, rate, channels, 128, file));
    return file;
}

// What the backend's own decoder makes of the same chunks.
std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& file, size_t chunk, size_t resetAt = SIZE_MAX)
{
    // Calls the backend with the same chunk boundaries as the filter gets, so that even the
    // handling of partial frames matches and the PCM can be compared exactly.
    std::unique_ptr<MP3_FRAME_DECODER> decoder = GetMediaBackend()->CreateMp3Decoder();
    std::vector<int16_t> pcm;
    int rate = 0;
    int channels = 0;
    for (size_t at = 0; at < file.size(); at += chunk)
    {
        // The reset comes before the chunk that starts at resetAt, so resetAt must be a multiple
        // of chunk to have any effect. The default SIZE_MAX never matches.
        if (at == resetAt)
            decoder->Reset();
        decoder->Decode(file.data() + at, std::min(chunk, file.size() - at), pcm, rate, channels);
    }
    return pcm;
}

IBaseFilter* CreateDecoder()
{
    // The caller owns the one reference that creation returns and must release it.
    IBaseFilter* decoder = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MP3DecoderFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&decoder)),
              S_OK);
    return decoder;
}

IPin* Find(IBaseFilter* filter, const char* name)
{
    // FindPin adds a reference, which counts on the pin's filter, so each pin found needs its own
    // Release.
    IPin* pin = nullptr;
    EXPECT_EQ(filter->FindPin(name, &pin), S_OK) << name;
    return pin;
}

// source -> MP3 decoder -> collector, owned and released as the sound
// sources own theirs: the program's filters by the test, the decoder and
// pins by references.
class FILTER_CHAIN_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(GetMediaBackend(), nullptr);
        // The buffer holds the largest chunk that any chain test pushes.
        m_Source = std::make_unique<TEST_SOURCE>(4000);
        // The test's own reference. Without it, the release of the last pin or connection would
        // take the count to 0 and delete an object that the unique_ptr also owns.
        m_Source->AddRef();
        m_Decoder = CreateDecoder();
        ASSERT_NE(m_Decoder, nullptr);
        m_DecoderIn = Find(m_Decoder, "In");
        m_DecoderOut = Find(m_Decoder, "Out");
    }
    void TearDown() override
    {
        // Stopping comes first, because a pin refuses to disconnect while its filter runs. The
        // renderer is null in tests that never called Build.
        if (m_Renderer)
            m_Renderer->Stop();
        if (m_Decoder)
            m_Decoder->Stop();
        // Disconnecting one pin leaves its peer connected, so all four ends are undone one by one.
        // An end that is already free just answers S_FALSE.
        m_Source->Pin()->Disconnect();
        for (IPin* pin : {m_DecoderIn, m_DecoderOut})
            if (pin)
            {
                pin->Disconnect();
                pin->Release();
            }
        if (m_Renderer)
            m_Renderer->GetInputPin()->Disconnect();
        if (m_Decoder)
        {
            // A count of 0 shows that no connection or pin kept a reference to the decoder.
            EXPECT_EQ(m_Decoder->Release(), 0u);
        }
        // The two filters the test made are deleted outright.
        m_Renderer.reset();
        m_Source.reset();
    }

    // Connects the chain for an MP3 stream of the rate and channels.
    HRESULT Build(int rate, int channels, int maxChannels = 0)
    {
        // Kept as a whole local structure because AudioType reads the MP3 bytes behind wfx.
        const MPEGLAYER3WAVEFORMAT format = Mp3Format(rate, channels);
        AM_MEDIA_TYPE type = AudioType(format.wfx);
        // The input goes first: the decoder derives its output types from the input's format and
        // offers none before that.
        HRESULT hr = m_Source->Pin()->Connect(m_DecoderIn, &type);
        if (FAILED(hr))
            return hr;
        m_Renderer = std::make_unique<PCM_COLLECTOR>(maxChannels);
        m_Renderer->AddRef();
        // With a null type the pins take the first offer both accept, which is how maxChannels = 1
        // ends in mono.
        hr = m_DecoderOut->Connect(m_Renderer->GetInputPin(), nullptr);
        if (FAILED(hr))
            return hr;
        // A stopped filter refuses samples, so both must run before the first push. The receiving
        // end is started first.
        EXPECT_EQ(m_Renderer->Run(0), S_OK);
        EXPECT_EQ(m_Decoder->Run(0), S_OK);
        return S_OK;
    }

    // The ASSERT only leaves this function and the calling test goes on. discontinuityAt must be a
    // multiple of chunk to hit a push; the default marks none.
    void PushAll(const std::vector<uint8_t>& file, size_t chunk, size_t discontinuityAt = SIZE_MAX)
    {
        for (size_t at = 0; at < file.size(); at += chunk)
            ASSERT_EQ(m_Source->Push(file.data() + at, std::min(chunk, file.size() - at), at == discontinuityAt),
                      S_OK);
    }

    // The source and renderer are deleted through these pointers. The decoder and its pins below
    // are plain pointers, each standing for one reference that TearDown gives back unless the test
    // has already set it to null.
    std::unique_ptr<TEST_SOURCE> m_Source;
    std::unique_ptr<PCM_COLLECTOR> m_Renderer;
    IBaseFilter* m_Decoder = nullptr;
    IPin* m_DecoderIn = nullptr;
    IPin* m_DecoderOut = nullptr;
};

} // namespace

// ---- creation by class id ----

TEST(FilterCreation, OnlyTheDecoderIsRegistered)
{
    // Starts out non-null, so the null checks prove that a failed creation clears the caller's
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_TestSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
              REGDB_E_CLASSNOTREG);
    // The class exists, but the context asked for is not the in-process one.
    EXPECT_EQ(CoCreateInstance(CLSID_MP3DecoderFilter, nullptr, 0x4, IID_IBaseFilter, &object), REGDB_E_CLASSNOTREG);
    // The address of any object will do, since a non-null outer pointer alone asks for
    // aggregation.
    int outer = 0;
    EXPECT_EQ(CoCreateInstance(CLSID_MP3DecoderFilter, &outer, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
              CLASS_E_NOAGGREGATION);
    // A class id stands in for an interface id here: the class is found, but it does not answer to
    // that interface.
    EXPECT_EQ(CoCreateInstance(CLSID_MP3DecoderFilter, nullptr, CLSCTX_INPROC_SERVER, CLSID_ACMWrapper, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(FilterCreation, DecoderPinsAndReferences)
{
    ASSERT_NE(GetMediaBackend(), nullptr);
    IBaseFilter* decoder = CreateDecoder();
    ASSERT_NE(decoder, nullptr);
    // The cast gives access to the reference count and to GetPin by index, which the test does not
    // reach through IBaseFilter.
    BASE_FILTER* base = static_cast<BASE_FILTER*>(decoder);
    EXPECT_EQ(base->GetRefCount(), 1u);

    IPin* in = Find(decoder, "In");
    IPin* out = Find(decoder, "Out");
    // A pin's references are its filter's.
    EXPECT_EQ(base->GetRefCount(), 3u);
    // Set to the opposite of the expected answer before the first query, so a call that wrote
    // nothing would fail the check.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    in->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_INPUT);
    out->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    // Holds a valid pin beforehand to show that a failed search stores null. The name is the test
    // source's pin, which the decoder does not have.
    IPin* none = in;
    EXPECT_EQ(decoder->FindPin("Output 01", &none), VFW_E_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(base->GetPin(2), nullptr);
    EXPECT_EQ(base->GetRefCount(), 3u);

    // Nothing connected: nothing to disconnect, no type, no peer.
    EXPECT_EQ(in->Disconnect(), S_FALSE);
    AM_MEDIA_TYPE type;
    // Filled with leftovers so the checks can tell that ConnectionMediaType clears the type even
    // when it fails.
    type.majortype = MEDIATYPE_Video;
    type.format.assign(4, 1);
    EXPECT_EQ(in->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(type.majortype, MEDIATYPE_NULL);
    EXPECT_TRUE(type.format.empty());
    IPin* peer = in;
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);

    // The count drops 3, 2, 1, 0 as both pins and then the filter are let go. Neither filter nor
    // pins may be touched after the last one.
    EXPECT_EQ(in->Release(), 2u);
    EXPECT_EQ(out->Release(), 1u);
    EXPECT_EQ(decoder->Release(), 0u); // deleted (the leak check sees it)
}

// ---- allocator and samples ----

TEST(MemoryAllocator, PropertiesBuffersAndSamples)
{
    // A new allocator starts with no references, so the AddRef takes the first. The count returned
    // by Release at the end depends on this.
    MEMORY_ALLOCATOR* allocator = MEMORY_ALLOCATOR::Create();
    allocator->AddRef();

    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // Committing is what makes the buffers available, and it needs a count and size set first.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);

    ALLOCATOR_PROPERTIES actual;
    struct
    {
        // The numbers are buffer count, buffer size, alignment and prefix. Alignments 0 and 3 are
        // not powers of two, negative values are invalid, and the last three ask for too many, too
        // large, or in total too much: 64 x 8 MB is 512 MB.
        ALLOCATOR_PROPERTIES request;
        HRESULT result;
    } refused[] = {
        {{1, 100, 0, 0}, VFW_E_BADALIGN},
        {{1, 100, 3, 0}, VFW_E_BADALIGN},
        {{-1, 100, 1, 0}, E_INVALIDARG},
        {{1, -100, 1, 0}, E_INVALIDARG},
        {{1000000, 100, 1, 0}, E_OUTOFMEMORY},
        {{1, 0x7FFFFFFF, 1, 0}, E_OUTOFMEMORY},
        {{64, 8 * 1024 * 1024, 1, 0}, E_OUTOFMEMORY},
    };
    for (auto& c : refused)
        EXPECT_EQ(allocator->SetProperties(&c.request, &actual), c.result) << c.request.cBuffers << " "
                                                                          << c.request.cbBuffer;

    // The buffer with its prefix is rounded up to the alignment.
    ALLOCATOR_PROPERTIES request = {2, 100, 16, 4};
    // 100 bytes and a prefix of 4 make 104, which rounds up to 112 at alignment 16. Less the
    // prefix, 108 bytes are left for data.
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 2);
    EXPECT_EQ(actual.cbBuffer, 108);
    EXPECT_EQ(actual.cbAlign, 16);
    EXPECT_EQ(actual.cbPrefix, 4);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // The properties are fixed while the memory is committed.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    // Every buffer is out: the answer comes at once rather than waiting.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_TIMEOUT);
    EXPECT_EQ(sample, nullptr);

    BYTE* data = nullptr;
    first->GetPointer(&data);
    // The prefix lies just before the data pointer, and it is the start of the prefix that is
    // aligned, not the data.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data - 4) % 16, 0u);
    std::memset(data - 4, 0xAB, 4 + 108); // prefix and buffer are the sample's
    EXPECT_EQ(first->GetSize(), 108);
    // The granted 108 bytes are the limit, not the 100 asked for.
    EXPECT_EQ(first->SetActualDataLength(109), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(first->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(first->SetActualDataLength(50), S_OK);
    EXPECT_EQ(first->GetActualDataLength(), 50);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(first->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    start = 10;
    end = 20;
    first->SetTime(&start, &end);
    first->SetDiscontinuity(TRUE);
    EXPECT_EQ(first->IsDiscontinuity(), S_OK);

    // A returned buffer comes back fresh.
    EXPECT_EQ(first->Release(), 0u);
    // The second buffer is still out, so this must be the one just returned. Its flag, time and
    // length of 50 have to be gone, with the length back at the full 108.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetActualDataLength(), 108);

    // Samples out keep the allocator and their memory after it is let go.
    allocator->Decommit();
    // The remaining 2 are the samples still out, each of which keeps the allocator alive. Writing
    // through one of them below shows that its memory is still there.
    EXPECT_EQ(allocator->Release(), 2u);
    second->GetPointer(&data);
    std::memset(data, 1, 108);
    second->Release();
    sample->Release();
}

// ---- pins and filters without the decoder ----

// Filters the test makes on the stack hold one reference of the test's own,
// so that the last Release never deletes them.
TEST(FilterPins, ConnectDeliverAndRender)
{
    TEST_SOURCE source(64);
    PCM_COLLECTOR renderer;
    source.AddRef();
    renderer.AddRef();
    const WAVEFORMATEX format = Pcm16(22050, 1);
    AM_MEDIA_TYPE type = AudioType(format);

    // The pin's own check refuses before the receiver sees anything.
    AM_MEDIA_TYPE video = type;
    // Only the major type is wrong, which the source pin's CheckMediaType turns down.
    video.majortype = MEDIATYPE_Video;
    EXPECT_EQ(source.Pin()->Connect(renderer.GetInputPin(), &video), VFW_E_TYPE_NOT_ACCEPTED);
    // Input to input, output to output.
    EXPECT_EQ(renderer.GetInputPin()->Connect(source.Pin(), &type), VFW_E_INVALID_DIRECTION);
    // An output pin is no valid receiver, not even for itself.
    EXPECT_EQ(source.Pin()->Connect(source.Pin(), &type), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(source.Pin()->IsConnected());
    EXPECT_FALSE(renderer.GetInputPin()->IsConnected());

    ASSERT_EQ(source.Pin()->Connect(renderer.GetInputPin(), &type), S_OK);
    EXPECT_EQ(source.Pin()->Connect(renderer.GetInputPin(), &type), VFW_E_ALREADY_CONNECTED);
    // A connection holds a reference on each side's filter.
    EXPECT_EQ(source.GetRefCount(), 2u);
    EXPECT_EQ(renderer.GetRefCount(), 2u);

    AM_MEDIA_TYPE connected;
    ASSERT_EQ(renderer.GetInputPin()->ConnectionMediaType(&connected), S_OK);
    const WAVEFORMATEX* copied = GetWaveFormat(&connected);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::memcmp(copied, &format, sizeof(format)), 0);
    // The renderer's own SetMediaType ran as part of connecting and kept a copy.
    EXPECT_EQ(GetWaveFormat(&renderer.m_Type)->nSamplesPerSec, 22050u);
    IPin* peer = nullptr;
    ASSERT_EQ(source.Pin()->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, renderer.GetInputPin());
    // ConnectedTo adds a reference to the pin it returns. Without this release the renderer's
    // count would not be back at 1 at the end.
    peer->Release();

    // The pin asked for one buffer of its size, alignment 1.
    ALLOCATOR_PROPERTIES granted;
    source.Pin()->GetAllocator()->GetProperties(&granted);
    EXPECT_EQ(granted.cBuffers, 1);
    EXPECT_EQ(granted.cbBuffer, 64);
    EXPECT_EQ(granted.cbAlign, 1);

    // Five 16-bit values are the 10 bytes pushed below.
    const std::vector<int16_t> pcm = {1, -2, 3, -4, 5};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    // A stopped renderer takes nothing.
    EXPECT_EQ(source.Push(bytes, 10), VFW_E_WRONG_STATE);
    ASSERT_EQ(renderer.Run(0), S_OK);
    EXPECT_EQ(source.Push(bytes, 10, true), S_OK);
    EXPECT_EQ(renderer.m_Pcm, pcm);
    EXPECT_EQ(renderer.m_Discontinuities, std::vector<bool>{true});

    // S_FALSE from the scheduling check drops the sample; any failure leaves
    // it to the base, which renders at once.
    renderer.m_Schedule = S_FALSE;
    // A dropped sample is not an error for the sender, so the push succeeds and the count stays at
    // 5.
    EXPECT_EQ(source.Push(bytes, 10), S_OK);
    EXPECT_EQ(renderer.m_Pcm.size(), 5u);
    renderer.m_Schedule = E_FAIL;
    // Four bytes are two values, so 5 become 7.
    EXPECT_EQ(source.Push(bytes, 4), S_OK);
    EXPECT_EQ(renderer.m_Pcm.size(), 7u);

    // No disconnecting while running; after Stop, each side on its own.
    EXPECT_EQ(renderer.GetInputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(renderer.Stop(), S_OK);
    EXPECT_EQ(source.Pin()->Disconnect(), S_OK);
    // The allocator belongs to the connection and goes with it.
    EXPECT_EQ(source.Pin()->GetAllocator(), nullptr);
    EXPECT_EQ(source.Push(bytes, 10), VFW_E_NOT_CONNECTED);
    // The renderer's side still had to be disconnected by itself, which is what gives back the
    // reference on the source.
    EXPECT_EQ(renderer.GetInputPin()->Disconnect(), S_OK);
    EXPECT_EQ(source.GetRefCount(), 1u);
    EXPECT_EQ(renderer.GetRefCount(), 1u);

    // And they connect again.
    EXPECT_EQ(source.Pin()->Connect(renderer.GetInputPin(), &type), S_OK);
    // Both sides are undone before the filters leave scope, so neither is destroyed while
    // connected.
    source.Pin()->Disconnect();
    renderer.GetInputPin()->Disconnect();
}

TEST(FilterPins, NullTypeTakesTheFirstTypeBothAccept)
{
    TEST_SOURCE source;
    // Takes one channel at most, which rules out the second offer.
    PCM_COLLECTOR renderer(1);
    source.AddRef();
    renderer.AddRef();
    // Offered in order: MP3 (the renderer refuses), stereo PCM (too many
    // channels), 8-bit mono (wrong depth), 16-bit mono, 16-bit mono at another rate.
    source.Pin()->m_Offers.push_back(AudioType(Mp3Format(44100, 1).wfx));
    source.Pin()->m_Offers.push_back(AudioType(Pcm16(44100, 2)));
    WAVEFORMATEX eight = Pcm16(44100, 1);
    // The other fields keep their 16-bit values; the renderer looks only at the depth here.
    eight.wBitsPerSample = 8;
    source.Pin()->m_Offers.push_back(AudioType(eight));
    source.Pin()->m_Offers.push_back(AudioType(Pcm16(44100, 1)));
    source.Pin()->m_Offers.push_back(AudioType(Pcm16(8000, 1)));

    ASSERT_EQ(source.Pin()->Connect(renderer.GetInputPin(), nullptr), S_OK);
    AM_MEDIA_TYPE connected;
    source.Pin()->ConnectionMediaType(&connected);
    // Index 3 is the 16-bit mono offer at 44100 Hz. The offer after it would be accepted as well,
    // so this shows that the first match wins.
    EXPECT_EQ(std::memcmp(GetWaveFormat(&connected), &source.Pin()->m_Offers[3].format[0], sizeof(WAVEFORMATEX)),
              0);
    source.Pin()->Disconnect();
    renderer.GetInputPin()->Disconnect();

    // No offer has 24 bits, so the whole list is tried and fails. The checks after it show that no
    // half-made connection or reference is left behind.
    renderer.m_Bits = 24;
    EXPECT_EQ(source.Pin()->Connect(renderer.GetInputPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(source.Pin()->IsConnected());
    EXPECT_FALSE(renderer.GetInputPin()->IsConnected());
    EXPECT_EQ(source.GetRefCount(), 1u);
    EXPECT_EQ(renderer.GetRefCount(), 1u);
}

TEST(FilterPins, DeletingAConnectedFilterLeavesNoDanglingPeer)
{
    TEST_SOURCE source;
    source.AddRef();
    auto renderer = std::make_unique<PCM_COLLECTOR>();
    renderer->AddRef();
    AM_MEDIA_TYPE type = AudioType(Pcm16(11025, 2));
    ASSERT_EQ(source.Pin()->Connect(renderer->GetInputPin(), &type), S_OK);
    // The object is deleted outright although the connection still holds a reference to it. Its
    // destruction has to detach the source's pin, or the next push would reach freed memory.
    renderer.reset();
    EXPECT_FALSE(source.Pin()->IsConnected());
    EXPECT_EQ(source.Pin()->GetAllocator(), nullptr);
    const uint8_t bytes[4] = {};
    EXPECT_EQ(source.Push(bytes, 4), VFW_E_NOT_CONNECTED);
    // The reference the renderer's pin held on the source was given back as well.
    EXPECT_EQ(source.GetRefCount(), 1u);
}

// ---- media type helpers ----

TEST(FilterMediaTypes, WaveFormatNeedsTheWholeBlock)
{
    const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(32000, 2);
    AM_MEDIA_TYPE type = AudioType(mp3.wfx);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_MP3);
    // The extra MP3 bytes must be copied with the plain format.
    EXPECT_EQ(type.format.size(), sizeof(MPEGLAYER3WAVEFORMAT));
    EXPECT_EQ(type.audio.nSamplesPerSec, 32000u);
    EXPECT_NE(GetWaveFormat(&type), nullptr);
    // Its extra bytes said but not there.
    type.format.resize(sizeof(MPEGLAYER3WAVEFORMAT) - 1);
    EXPECT_EQ(GetWaveFormat(&type), nullptr);
    // Shorter than the 18 bytes of the plain wave format, so not even cbSize can be read.
    type.format.resize(10);
    EXPECT_EQ(GetWaveFormat(&type), nullptr);
    type = AudioType(mp3.wfx);
    // The block itself is whole again; only its declared kind is wrong.
    type.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(GetWaveFormat(&type), nullptr);

    WAVEFORMATEX adpcm = Pcm16(8000, 1);
    adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    // A tag that is neither PCM nor MP3 gets the general compressed subtype.
    EXPECT_EQ(AudioType(adpcm).subtype, MEDIASUBTYPE_Compressed);
    EXPECT_EQ(AudioType(Pcm16(8000, 1)).subtype, MEDIASUBTYPE_PCM);
}

// ---- the decoder filter in a chain ----

TEST_F(FILTER_CHAIN_TEST, InputRefusesAllButMp3)
{
    // The good format each case starts from. One thing is changed at a time, and the same format
    // is accepted at the end to show that the refusals come from the changes.
    const MPEGLAYER3WAVEFORMAT good = Mp3Format(44100, 2);
    struct CASE
    {
        const char* what;
        AM_MEDIA_TYPE type;
    };
    std::vector<CASE> cases;
    AM_MEDIA_TYPE type = AudioType(good.wfx);
    type.majortype = MEDIATYPE_Video;
    cases.push_back({"video", type});
    type = AudioType(good.wfx);
    type.subtype = MEDIASUBTYPE_PCM;
    cases.push_back({"pcm subtype", type});
    type = AudioType(good.wfx);
    type.format.clear();
    cases.push_back({"no format block", type});
    type = AudioType(good.wfx);
    // 20 bytes hold the 18 of the plain format and 2 of the 12 extra ones that cbSize promises.
    type.format.resize(20);
    cases.push_back({"short extra bytes", type});
    MPEGLAYER3WAVEFORMAT bad = good;
    bad.wfx.wFormatTag = WAVE_FORMAT_PCM;
    type = AudioType(bad.wfx);
    // AudioType picks the subtype from the tag, so it is put back to MP3. That leaves the tag
    // inside the block as the only thing wrong.
    type.subtype = MEDIASUBTYPE_MP3;
    cases.push_back({"tag 1", type});
    bad = good;
    bad.wfx.nChannels = 6;
    cases.push_back({"six channels", AudioType(bad.wfx)});
    bad = good;
    bad.wfx.nSamplesPerSec = 0;
    cases.push_back({"rate 0", AudioType(bad.wfx)});

    for (CASE& c : cases)
    {
        // Asks the decoder's pin directly, so that its own check is tested even for types the
        // source's pin would refuse before asking.
        EXPECT_EQ(m_DecoderIn->QueryAccept(&c.type), S_FALSE) << c.what;
        // Our source's pin takes audio MP3/PCM; the rest it refuses itself.
        EXPECT_EQ(m_Source->Pin()->Connect(m_DecoderIn, &c.type), VFW_E_TYPE_NOT_ACCEPTED) << c.what;
        IPin* peer = nullptr;
        EXPECT_EQ(m_DecoderIn->ConnectedTo(&peer), VFW_E_NOT_CONNECTED) << c.what;
    }
    type = AudioType(good.wfx);
    EXPECT_EQ(m_DecoderIn->QueryAccept(&type), S_OK);
    EXPECT_EQ(m_Source->Pin()->Connect(m_DecoderOut, &type), VFW_E_INVALID_DIRECTION);
}

TEST_F(FILTER_CHAIN_TEST, OutputNeedsItsInputAndOffersPcm)
{
    // Nothing to offer before the input knows its stream.
    PCM_COLLECTOR early;
    // The test's own reference, so that the failed connection cannot delete a filter that lives on
    // the stack.
    early.AddRef();
    EXPECT_EQ(m_DecoderOut->Connect(early.GetInputPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    AM_MEDIA_TYPE pcm = AudioType(Pcm16(44100, 2));
    // Only that it is not accepted matters here; the exact code is left open.
    EXPECT_NE(m_DecoderOut->QueryAccept(&pcm), S_OK);

    const MPEGLAYER3WAVEFORMAT format = Mp3Format(44100, 2);
    AM_MEDIA_TYPE type = AudioType(format.wfx);
    ASSERT_EQ(m_Source->Pin()->Connect(m_DecoderIn, &type), S_OK);
    EXPECT_EQ(m_DecoderIn->QueryAccept(&type), S_OK);

    // The decoder does not resample, so the rate must be the stream's. A stereo stream may go out
    // as stereo or mono.
    struct
    {
        WAVEFORMATEX format;
        HRESULT accepted;
    } offers[] = {
        {Pcm16(44100, 2), S_OK},
        {Pcm16(44100, 1), S_OK},
        {Pcm16(22050, 2), S_FALSE},
        {Pcm16(48000, 2), S_FALSE},
    };
    for (auto& o : offers)
    {
        AM_MEDIA_TYPE offer = AudioType(o.format);
        EXPECT_EQ(m_DecoderOut->QueryAccept(&offer), o.accepted) << o.format.nSamplesPerSec << " "
                                                                 << o.format.nChannels;
    }
    WAVEFORMATEX eight = Pcm16(44100, 2);
    // The block size of 2 and the byte rate of 44100 x 2 = 88200 are adjusted to match, so the
    // depth is the only reason to refuse.
    eight.wBitsPerSample = 8;
    eight.nBlockAlign = 2;
    eight.nAvgBytesPerSec = 88200;
    AM_MEDIA_TYPE offer = AudioType(eight);
    EXPECT_EQ(m_DecoderOut->QueryAccept(&offer), S_FALSE);
    // Only when connected does the source's side hold a type.
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(m_DecoderIn->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.format, type.format);
}

TEST_F(FILTER_CHAIN_TEST, StereoStreamDecodesAsTheBackendDoes)
{
    const std::vector<uint8_t> file = EncodeMp3(44100, 2, 44100);
    ASSERT_GT(file.size(), 10000u);
    ASSERT_EQ(Build(44100, 2), S_OK);

    AM_MEDIA_TYPE connected;
    ASSERT_EQ(m_Renderer->GetInputPin()->ConnectionMediaType(&connected), S_OK);
    const WAVEFORMATEX* pcm = GetWaveFormat(&connected);
    ASSERT_NE(pcm, nullptr);
    // The decoder's first offer keeps the stream's rate and channel count, and the renderer here
    // has no channel limit.
    const WAVEFORMATEX expected = Pcm16(44100, 2);
    EXPECT_EQ(std::memcmp(pcm, &expected, sizeof(expected)), 0);

    PushAll(file, 4000);
    const std::vector<int16_t> reference = ReferenceDecode(file, 4000);
    // Guards against two empty results comparing equal: one second is 44100 frames, or 88200
    // values.
    ASSERT_GT(reference.size(), 40000u * 2);
    EXPECT_EQ(m_Renderer->m_Pcm, reference);
    // A chunk's PCM is more than one delivery buffer: several samples came.
    EXPECT_GT(m_Renderer->m_Discontinuities.size(), file.size() / 4000 + 1);
    // The tones are there: the left channel is the louder.
    double left = 0;
    double right = 0;
    // Adds up absolute values for each channel. The amplitudes are 8000 and 4000, so the ratio is
    // near 2, and the limit of 1.5 leaves room for coding loss.
    for (size_t i = 0; i + 1 < m_Renderer->m_Pcm.size(); i += 2)
    {
        left += std::abs(m_Renderer->m_Pcm[i]);
        right += std::abs(m_Renderer->m_Pcm[i + 1]);
    }
    EXPECT_GT(left, right * 1.5);
}

TEST_F(FILTER_CHAIN_TEST, MonoReceiverGetsTheAverage)
{
    const std::vector<uint8_t> file = EncodeMp3(22050, 2, 22050);
    // The limit of one channel makes the renderer refuse the stereo offer.
    ASSERT_EQ(Build(22050, 2, 1), S_OK);
    AM_MEDIA_TYPE connected;
    m_DecoderOut->ConnectionMediaType(&connected);
    EXPECT_EQ(GetWaveFormat(&connected)->nChannels, 1);
    // 22050 frames of one 16-bit value each, so the byte rate was worked out anew for mono.
    EXPECT_EQ(GetWaveFormat(&connected)->nAvgBytesPerSec, 44100u);

    PushAll(file, 3000);
    const std::vector<int16_t> stereo = ReferenceDecode(file, 3000);
    ASSERT_EQ(m_Renderer->m_Pcm.size() * 2, stereo.size());
    // The sum is taken in int, so two loud values cannot overflow, and the division rounds toward
    // zero: -3 and 0 give -1.
    for (size_t i = 0; i < m_Renderer->m_Pcm.size(); ++i)
        ASSERT_EQ(m_Renderer->m_Pcm[i], int16_t((stereo[2 * i] + stereo[2 * i + 1]) / 2)) << i;
}

TEST_F(FILTER_CHAIN_TEST, MonoStreamStaysMono)
{
    const std::vector<uint8_t> file = EncodeMp3(44100, 1, 20000);
    ASSERT_EQ(Build(44100, 1), S_OK);
    AM_MEDIA_TYPE connected;
    m_DecoderOut->ConnectionMediaType(&connected);
    EXPECT_EQ(GetWaveFormat(&connected)->nChannels, 1);
    PushAll(file, 2500);
    EXPECT_EQ(m_Renderer->m_Pcm, ReferenceDecode(file, 2500));
    // Without this, an empty result on both sides would pass the comparison.
    EXPECT_FALSE(m_Renderer->m_Pcm.empty());
}

TEST_F(FILTER_CHAIN_TEST, DiscontinuityResetsTheDecoder)
{
    const std::vector<uint8_t> file = EncodeMp3(44100, 2, 44100);
    ASSERT_EQ(Build(44100, 2), S_OK);
    // Decoding restarts at 8000 bytes, as after a seek.
    PushAll(file, 4000, 8000);
    EXPECT_EQ(m_Renderer->m_Pcm, ReferenceDecode(file, 4000, 8000));
    // Shows that the reset makes a difference for this stream; otherwise the line above would pass
    // even if the flag were ignored.
    EXPECT_NE(m_Renderer->m_Pcm, ReferenceDecode(file, 4000));
    // The renderer is told too, on the first sample after.
    size_t marked = 0;
    // The marked chunk decodes to several output samples, and only the first of them may carry the
    // flag.
    for (bool d : m_Renderer->m_Discontinuities)
        marked += d;
    EXPECT_EQ(marked, 1u);
}

TEST_F(FILTER_CHAIN_TEST, StoppedDecoderRefusesAndRestartsClean)
{
    const std::vector<uint8_t> file = EncodeMp3(44100, 2, 11025);
    ASSERT_EQ(Build(44100, 2), S_OK);
    // 1000 bytes are two whole frames of about 417 and part of a third, so the decoder is stopped
    // with input still buffered.
    ASSERT_EQ(m_Source->Push(file.data(), 1000), S_OK);

    ASSERT_EQ(m_Decoder->Stop(), S_OK);
    EXPECT_EQ(m_Source->Push(file.data(), 1000), VFW_E_WRONG_STATE);
    EXPECT_EQ(m_Renderer->GetInputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    // Both filters are stopped by now, so the input pins on either side may be disconnected.
    ASSERT_EQ(m_Renderer->Stop(), S_OK);
    EXPECT_EQ(m_DecoderIn->Disconnect(), S_OK);
    EXPECT_EQ(m_Source->Pin()->Disconnect(), S_OK);
    // While the output stands, a new input must keep its rate.
    AM_MEDIA_TYPE other = AudioType(Mp3Format(22050, 2).wfx);
    EXPECT_EQ(m_Source->Pin()->Connect(m_DecoderIn, &other), VFW_E_TYPE_NOT_ACCEPTED);
    // Frees the decoder from the old rate. The renderer's end is undone separately, or the
    // connection attempts below would find it taken.
    EXPECT_EQ(m_DecoderOut->Disconnect(), S_OK);
    EXPECT_EQ(m_Renderer->GetInputPin()->Disconnect(), S_OK);
    // The output's types follow the input: without it there is none to offer.
    EXPECT_EQ(m_DecoderOut->Connect(m_Renderer->GetInputPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);

    // Built again, the whole stream comes out as from a fresh decoder.
    const MPEGLAYER3WAVEFORMAT format = Mp3Format(44100, 2);
    AM_MEDIA_TYPE type = AudioType(format.wfx);
    ASSERT_EQ(m_Source->Pin()->Connect(m_DecoderIn, &type), S_OK);
    ASSERT_EQ(m_DecoderOut->Connect(m_Renderer->GetInputPin(), nullptr), S_OK);
    // Drops what came out before the stop, so only the new run is compared.
    m_Renderer->m_Pcm.clear();
    ASSERT_EQ(m_Renderer->Run(0), S_OK);
    ASSERT_EQ(m_Decoder->Run(0), S_OK);
    PushAll(file, 1000);
    // Matches only if the buffered part of the third frame did not survive the stop.
    EXPECT_EQ(m_Renderer->m_Pcm, ReferenceDecode(file, 1000));
}

TEST_F(FILTER_CHAIN_TEST, GarbageNeverCrashes)
{
    ASSERT_EQ(Build(44100, 2), S_OK);
    std::mt19937 random(25);
    std::vector<uint8_t> noise(4000);
    for (int round = 0; round < 20; ++round)
    {
        for (uint8_t& b : noise)
            b = uint8_t(random());
        // Plenty of false frame starts.
        for (size_t i = 0; i + 1 < noise.size(); i += 97)
        {
            noise[i] = 0xFF;
            noise[i + 1] = uint8_t(0xE0 | (random() & 0x1F));
        }
        // Every third push is also marked as a discontinuity, mixing resets with runs of
        // carried-over input. Undecodable data must not come back as an error.
        EXPECT_TRUE(SUCCEEDED(m_Source->Push(noise.data(), noise.size(), round % 3 == 0)));
    }
    // Then a real stream still decodes (after a reset) in the format agreed.
    const std::vector<uint8_t> file = EncodeMp3(44100, 2, 11025);
    m_Renderer->m_Pcm.clear();
    // Marking the push at offset 0 clears what the noise left behind, so the output can equal that
    // of a fresh decoder.
    PushAll(file, 2000, 0);
    EXPECT_EQ(m_Renderer->m_Pcm, ReferenceDecode(file, 2000));
    EXPECT_EQ(m_Renderer->m_Pcm.size() % 2, 0u);
}

TEST_F(FILTER_CHAIN_TEST, ReferencesAcrossTheChain)
{
    // The sound source's ownership: the decoder by references, pins taken
    // with references, the program's filters deleted once those are back.
    BASE_FILTER* decoder = static_cast<BASE_FILTER*>(m_Decoder);
    // GetPin adds no reference, so one is taken by hand, as FindPin would do.
    IPin* sourcePin = m_Source->GetPin(0);
    sourcePin->AddRef();
    EXPECT_EQ(m_Source->GetRefCount(), 2u);
    ASSERT_EQ(Build(44100, 2), S_OK);
    IPin* rendererIn = m_Renderer->GetInputPin();
    rendererIn->AddRef();
    // Each connection holds a reference on the filter at its other end.
    EXPECT_EQ(decoder->GetRefCount(), 1u + 2u + 2u);
    // The test's own reference, one for the pin and one for the connection make 3 on each side.
    EXPECT_EQ(m_Source->GetRefCount(), 3u);
    EXPECT_EQ(m_Renderer->GetRefCount(), 3u);

    m_Renderer->Stop();
    m_Decoder->Stop();
    for (IPin* pin : {sourcePin, m_DecoderIn, m_DecoderOut, rendererIn})
        EXPECT_EQ(pin->Disconnect(), S_OK);
    // The two connection references are gone; the creation reference and those of the two pins
    // remain.
    EXPECT_EQ(decoder->GetRefCount(), 3u);
    EXPECT_EQ(sourcePin->Release(), 1u);
    EXPECT_EQ(rendererIn->Release(), 1u);
    EXPECT_EQ(m_DecoderIn->Release(), 2u);
    EXPECT_EQ(m_DecoderOut->Release(), 1u);
    // Set to null so that TearDown does not disconnect and release them a second time. The same
    // goes for m_Decoder below.
    m_DecoderIn = m_DecoderOut = nullptr;
    EXPECT_EQ(m_Decoder->Release(), 0u);
    m_Decoder = nullptr;
    EXPECT_EQ(m_Source->GetRefCount(), 1u);
    EXPECT_EQ(m_Renderer->GetRefCount(), 1u);
}

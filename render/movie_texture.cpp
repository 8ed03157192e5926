// MOVIE_TEXTURE: building the graph, the frame hand-over between the
// streaming thread and the main thread, the frame copy paths, playback,
// sound level and teardown.
#include "render/movie_texture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/global_tables.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "render/texture_cache.h"

namespace
{
// Longest path the source filter takes (the platform's path limit).
constexpr size_t MOVIE_PATH_LIMIT = 260;
// Milliseconds that TearDown waits for the busy flag before it goes on without it.
constexpr uint32_t BUSY_WAIT_LIMIT_MS = 9999;

// Doubles from 1 while the next power still fits: 720 gives 512 and 480 gives 256. Values below 2,
// negatives included, give 1, so the cast to UINT sees positive numbers.
UINT LargestPowerOfTwoNotAbove(int value)
{
    if (value < 2)
        return 1;
    UINT result = 1;
    while (result * 2 <= UINT(value))
        result *= 2;
    return result;
}

// Without a renderer the answer is 0, which is also the start value of both frame records, so a
// fresh texture takes no sample and uploads nothing while the number is 0.
uint32_t RendererFrame()
{
    return g_Renderer ? g_Renderer->GetFrameNumber() : 0;
}

const bool g_MovieOpenerHooked = RegisterGlobalObject(GLOBAL_SLOT_RENDERER, InstallMovieTextures, nullptr);
} // namespace

// ---- the renderer filter: every call goes to the owning texture ----

HRESULT VIDEO_TEXTURE_RENDERER::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    return m_Owner->CheckMediaType(type);
}

HRESULT VIDEO_TEXTURE_RENDERER::SetMediaType(const AM_MEDIA_TYPE* type)
{
    return m_Owner->SetMediaType(type);
}

HRESULT VIDEO_TEXTURE_RENDERER::DoRenderSample(MEDIA_SAMPLE* sample)
{
    return m_Owner->DoRenderSample(sample);
}

HRESULT VIDEO_TEXTURE_RENDERER::GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // The owner's version comes back through BaseSampleTimes, which names the base class
    // explicitly; calling the virtual method there instead would recurse without end.
    return m_Owner->GetSampleTimes(sample, start, end);
}

// ---- the texture ----

MOVIE_TEXTURE::MOVIE_TEXTURE(bool alpha) : m_AlphaOption(alpha ? 1 : 0)
{
    m_KindFlags = TEXTURE_KIND_MOVIE;
}

MOVIE_TEXTURE::~MOVIE_TEXTURE()
{
    // The streaming thread calls into this object, so the graph has to be stopped while the
    // members still exist.
    TearDown();
}

long MOVIE_TEXTURE::SourceRowBytes() const
{
    return BitmapRowBytes(m_VideoWidth, m_SourceBits);
}

// Puts the renderer filter and the file source into one graph and connects their pins. The tables
// built at the end need the sizes that SetMediaType stores, so a media type must have been agreed
// by then or Open fails. A failure after the renderer was added leaves the half-built graph for
// TearDown to remove.
bool MOVIE_TEXTURE::Open(const char* path)
{
    if (!path)
        return false;
    if (!m_Graph)
    {
        m_Graph = std::make_unique<FILTER_GRAPH>();
        // TearDown leaves the flag taken. A reopened texture needs it free, or TakeBusy would
        // refuse every sample and upload.
        m_Busy.store(0);
    }
    m_Renderer = std::make_unique<VIDEO_TEXTURE_RENDERER>(this);
    if (FAILED(m_Graph->AddFilter(m_Renderer.get(), "TEXTURERENDERER")))
    {
        m_Renderer.reset();
        return false;
    }
    // The limit counts the terminating zero: 259 characters pass, 260 do not.
    if (std::strlen(path) >= MOVIE_PATH_LIMIT)
        return false;
    MEDIA_FILTER* source = nullptr;
    if (FAILED(m_Graph->AddSourceFilter(path, "SOURCE", &source)))
        return false;
    MEDIA_PIN* input = nullptr;
    MEDIA_PIN* output = nullptr;
    if (FAILED(m_Renderer->FindPin("In", &input)) || FAILED(source->FindPin("Output", &output)))
        return false;
    if (FAILED(m_Graph->Connect(output, input)))
        return false;

    // Four views of the one graph, none of them owning. They are set once the pins are connected,
    // so after a failed first Open they are null and Play, Stop and the volume calls return false.
    m_MediaControl = m_Graph.get();
    m_MediaSeeking = m_Graph.get();
    m_MediaEvent = m_Graph.get();
    m_BasicAudio = m_Graph.get();
    REFERENCE_TIME duration = 0;
    m_MediaSeeking->GetDuration(&duration);
    m_Duration = duration;
    m_Playing = 0;
    return BuildSamplingTables();
}

void MOVIE_TEXTURE::FreeTables()
{
    delete[] static_cast<int32_t*>(m_MovieTables[0]);
    delete[] static_cast<int32_t*>(m_MovieTables[1]);
    m_MovieTables[0] = m_MovieTables[1] = nullptr;
}

// Works out how many bytes CopyFrame skips after a pixel or a row. The whole part of the running
// sum is the next source index. From 720 columns to 512 the step is about 1.404: the sums 1.40,
// 2.81 and 4.21 give the indices 1, 2 and 4, hence skips of 0, 0 and one pixel.
bool MOVIE_TEXTURE::BuildSamplingTables()
{
    FreeTables();
    if (m_Width == 0 || m_Height == 0 || m_VideoWidth <= 0 || m_VideoHeight <= 0)
        return false;
    auto* columns = new (std::nothrow) int32_t[m_Width];
    auto* rows = new (std::nothrow) int32_t[m_Height];
    if (!columns || !rows)
    {
        delete[] columns;
        delete[] rows;
        return false;
    }
    m_MovieTables[0] = columns;
    m_MovieTables[1] = rows;
    const int bytes = m_SourceBits / 8;
    const long rowBytes = SourceRowBytes();
    // For 32-bit video on R5G6B5, CopyFrame advances by the table entry alone, so the entry
    // includes the 4 bytes of the pixel just read. The other table paths add the pixel size
    // themselves.
    const int packedExtra = (m_SourceBits == 32 && m_Format == D3DFMT_R5G6B5) ? 4 : 0;

    const float stepX = float(m_VideoWidth - 1) / float(m_Width);
    float sum = 0.0f;
    int previous = 0;
    int total = 0;
    for (UINT i = 0; i < m_Width; ++i)
    {
        sum += stepX;
        const int d = int(sum);
        // An entry can be negative. With 4 columns on 4 texels the sums are 0.75, 1.5, 2.25 and 3,
        // so the first skip is minus one pixel and the pixels read are 0, 0, 1 and 2.
        columns[i] = (d - previous - 1) * bytes + packedExtra;
        total += d - previous;
        previous = d;
    }
    // The last column moves on to the start of the next source row, over
    // the row's padding too.
    columns[m_Width - 1] += (m_VideoWidth - total) * bytes + int32_t(rowBytes - long(m_VideoWidth) * bytes);

    // The last column already ends at the next source row, so one row is taken off here too. From
    // 480 rows to 256 the sums 1.87 and 3.74 give skips of no row and one row.
    const float stepY = float(m_VideoHeight - 1) / float(m_Height);
    sum = 0.0f;
    previous = 0;
    for (UINT j = 0; j < m_Height; ++j)
    {
        sum += stepY;
        const int d = int(sum);
        rows[j] = int32_t((d - previous - 1) * rowBytes);
        previous = d;
    }
    return true;
}

// Accepting a type also records its bit depth, which SetMediaType does not do, so the type in use
// must be the last one accepted here. A refused type leaves the depth as it was.
HRESULT MOVIE_TEXTURE::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->subtype == MEDIASUBTYPE_ARGB32 || type->subtype == MEDIASUBTYPE_RGB32)
        m_SourceBits = 32;
    else if (type->subtype == MEDIASUBTYPE_RGB24)
        m_SourceBits = 24;
    else
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT MOVIE_TEXTURE::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const MEDIA_BITMAP_HEADER& header = type->video.bmiHeader;
    m_VideoWidth = header.biWidth;
    m_VideoHeight = std::abs(header.biHeight);
    if (m_VideoWidth <= 0 || m_VideoHeight <= 0)
        return E_FAIL;
    const UINT width = LargestPowerOfTwoNotAbove(m_VideoWidth);
    const UINT height = LargestPowerOfTwoNotAbove(m_VideoHeight);
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device)
        return E_FAIL;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // Alpha, whether in the file or asked for by the option, gets the 32-bit format. Otherwise the
    // texture follows the display format, which can have two bytes per texel; CopyFrame's packed
    // paths serve that case.
    if (type->subtype != MEDIASUBTYPE_ARGB32 && !m_AlphaOption)
    {
        D3DDISPLAYMODE display = {};
        device->GetDisplayMode(0, &display);
        format = display.Format;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)) || !texture)
        return E_FAIL;
    D3DSURFACE_DESC description = {};
    if (FAILED(texture->GetLevelDesc(0, &description)) || description.Format != format)
    {
        texture->Release();
        return E_FAIL;
    }
    // The old texture is released after the new one has passed its checks, so a failed change of
    // type leaves the old one in use.
    if (m_Resource)
        m_Resource->Release();
    Adopt(TEXTURE_KIND_MOVIE, texture);
    DescribeFormat(format);
    m_Width = width;
    m_Height = height;
    m_Depth = 0;
    return S_OK;
}

HRESULT MOVIE_TEXTURE::GetSampleTimes(MEDIA_SAMPLE* sample, REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (FAILED(sample->GetTime(start, end)))
        return S_OK;
    if (*start > *end)
        return VFW_E_START_TIME_AFTER_END;
    const HRESULT decision = m_Renderer->BaseSampleTimes(sample, start, end);
    // A set m_LateFrames means that late frames are refused. With an end time of 5,000,000 and a
    // stream time of 6,000,000, in units of 100 ns, the frame is 0.1 s late and is turned down. If
    // the stream time cannot be read, the base decision stands.
    if (decision == S_OK && m_LateFrames)
    {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(m_Renderer->GetStreamTime(&now)) && *end < now)
            return S_FALSE; // too late: not drawn
    }
    return decision;
}

HRESULT MOVIE_TEXTURE::DoRenderSample(MEDIA_SAMPLE* sample)
{
    // The streaming thread does not wait here: when the main thread holds the flag the sample is
    // dropped, and S_OK lets the stream carry on.
    if (!TakeBusy())
        return S_OK;
    const uint32_t frame = RendererFrame();
    if (frame == m_LastCopiedFrame)
    {
        ReleaseBusy();
        return S_OK;
    }
    // Recorded before the checks below, so a rendered frame gets one attempt, even if that fails
    // or finds an older frame still waiting.
    m_LastCopiedFrame = frame;
    // The device's locks belong to the thread that draws, so frames always
    // go through the pending buffer that the main thread uploads.
    if (m_FramePending)
    {
        ReleaseBusy();
        return S_OK;
    }
    BYTE* data = nullptr;
    const long needed = SourceRowBytes() * m_VideoHeight;
    // CopyFrame reads without bounds checks, so the sample must hold a whole bitmap: 720 by 480 at
    // 32 bits needs 2880 * 480 = 1,382,400 bytes.
    if (!GetTexture() || !sample || FAILED(sample->GetPointer(&data)) || !data ||
        sample->GetActualDataLength() < needed || m_BytesPerTexel == 0)
    {
        ReleaseBusy();
        return E_FAIL;
    }
    const long pitch = long(m_Width * m_BytesPerTexel);
    // Allocated with the first frame and reused after it. An exception leaving this method would
    // keep the busy flag taken, hence the catch; the vector stays empty and a later sample tries
    // again.
    if (m_PendingBuffer.empty())
    {
        try
        {
            m_PendingBuffer.resize(size_t(pitch) * m_Height);
        }
        catch (const std::bad_alloc&)
        {
            ReleaseBusy();
            return E_OUTOFMEMORY;
        }
    }
    CopyFrame(data, m_PendingBuffer.data(), pitch);
    // Set while the busy flag is held: the release store in ReleaseBusy and the acquire in
    // TakeBusy make the copied bytes visible to the main thread together with this mark.
    m_FramePending = 1;
    ReleaseBusy();
    return S_OK;
}

// The first path that matches is used. In the table paths the source pointer moves by the skips
// alone, so the tables must have been built for the current sizes, depth and format.
void MOVIE_TEXTURE::CopyFrame(const uint8_t* source, uint8_t* destination, long pitch) const
{
    const UINT width = m_Width, height = m_Height;
    const long rowBytes = SourceRowBytes();
    const int32_t* columns = GetColumnSkips();
    const int32_t* rows = GetRowSkips();
    uint8_t* out = destination + long(height - 1) * pitch;
    const uint8_t* in = source;

    // Equal sizes need no sampling. The tables would read the first pixel and the first row twice,
    // so this test comes before the paths that use them.
    if (m_SourceBits == 32 && m_BytesPerTexel == 4 && int(width) == m_VideoWidth && int(height) == m_VideoHeight)
    {
        for (UINT y = 0; y < height; ++y, in += rowBytes, out -= pitch)
            std::memcpy(out, in, size_t(width) * 4);
        return;
    }
    if (columns && rows && m_SourceBits == 32 && m_BytesPerTexel == 4)
    {
        for (UINT y = 0; y < height; ++y, out -= pitch)
        {
            uint8_t* texel = out;
            for (UINT x = 0; x < width; ++x, texel += 4)
            {
                std::memcpy(texel, in, 4);
                in += 4 + columns[x];
            }
            in += rows[y];
        }
        return;
    }
    if (columns && rows && m_SourceBits == 32 && m_Format == D3DFMT_R5G6B5)
    {
        for (UINT y = 0; y < height; ++y, out -= pitch)
        {
            uint8_t* texel = out;
            for (UINT x = 0; x < width; ++x, texel += 2)
            {
                // Pixel bytes lie in the order blue, green, red, so red is in[2].
                WriteTexelColour(texel, D3DFMT_R5G6B5, in[2], in[1], in[0], 0xFF);
                in += columns[x];
            }
            in += rows[y];
        }
        return;
    }
    if (columns && rows && m_SourceBits == 24 && m_BytesPerTexel == 4)
    {
        for (UINT y = 0; y < height; ++y, out -= pitch)
        {
            uint8_t* texel = out;
            for (UINT x = 0; x < width; ++x, texel += 4)
            {
                texel[0] = in[0];
                texel[1] = in[1];
                texel[2] = in[2];
                texel[3] = 0xFF;
                in += 3 + columns[x];
            }
            in += rows[y];
        }
        return;
    }
    // Any other pairing: nearest source texel by arithmetic.
    const int bytes = m_SourceBits / 8;
    for (UINT y = 0; y < height; ++y, out -= pitch)
    {
        // Rounds where the tables truncate: texel row 3 of 256 from 480 source rows is 3 * 479 /
        // 256 = 5.61, which gives row 6. The minimum keeps the index inside the bitmap.
        const long sourceRow = std::min(long(std::lround(double(y) * (m_VideoHeight - 1) / height)),
                                        long(m_VideoHeight - 1));
        const uint8_t* line = source + sourceRow * rowBytes;
        uint8_t* texel = out;
        for (UINT x = 0; x < width; ++x, texel += m_BytesPerTexel)
        {
            const long sourceColumn = std::min(long(std::lround(double(x) * (m_VideoWidth - 1) / width)),
                                               long(m_VideoWidth - 1));
            uint8_t blue = 0, green = 0, red = 0;
            if (bytes == 3 || bytes == 4)
            {
                const uint8_t* pixel = line + sourceColumn * bytes;
                blue = pixel[0];
                green = pixel[1];
                red = pixel[2];
            }
            if (!WriteTexelColour(texel, m_Format, red, green, blue, 0xFF) && m_BytesPerTexel == 2)
                WriteTexelColour(texel, D3DFMT_X1R5G5B5, red, green, blue, 0xFF);
        }
    }
}

// The main thread's half of the hand-over. A second call in the same rendered frame returns at
// once. The event poll has a timeout of 0, and a flag held by the streaming thread postpones the
// upload to a later frame, so neither makes drawing wait.
bool MOVIE_TEXTURE::Update(float)
{
    const uint32_t frame = RendererFrame();
    if (frame == m_LastSeenFrame)
        return true;
    m_LastSeenFrame = frame;
    long code = 0;
    if (m_MediaEvent && m_MediaEvent->GetEvent(&code, 0) == S_OK && code == EC_COMPLETE)
    {
        if (m_Loop)
            Rewind();
        else
        {
            m_EndReached = 1;
            m_Playing = 0;
            return true;
        }
    }
    if (!TakeBusy())
        return true;
    if (m_FramePending)
    {
        if (m_PendingBuffer.empty())
        {
            ReleaseBusy();
            return false;
        }
        // Cleared before the lock: if LockRect fails this frame is lost, but the streaming thread
        // can deliver another.
        m_FramePending = 0;
        IDirect3DTexture9* texture = GetTexture();
        D3DLOCKED_RECT locked = {};
        if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
        {
            const size_t row = size_t(m_Width) * m_BytesPerTexel;
            // A driver may pad texture rows. 512 texels of 4 bytes make 2048; with a larger pitch
            // a single copy would shear the picture, so the rows go over one by one.
            if (size_t(locked.Pitch) == row)
                std::memcpy(locked.pBits, m_PendingBuffer.data(), row * m_Height);
            else
                for (UINT y = 0; y < m_Height; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                                m_PendingBuffer.data() + row * y, row);
            texture->UnlockRect(0);
        }
    }
    ReleaseBusy();
    return true;
}

// After the end, a looping movie returns to the start before it runs again. A failed Run leaves
// the state as it was; a call while already playing just clears the end mark.
bool MOVIE_TEXTURE::Play()
{
    if (!m_Playing)
    {
        if (m_EndReached && m_Loop)
            Rewind();
        if (!m_MediaControl || FAILED(m_MediaControl->Run()))
            return false;
    }
    m_Playing = 1;
    m_EndReached = 0;
    return true;
}

bool MOVIE_TEXTURE::Rewind()
{
    if (m_MediaSeeking)
    {
        REFERENCE_TIME zero = 0;
        m_MediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    m_EndReached = 0;
    return true;
}

// Position and end mark go back to the start even if the stop itself then fails, while m_Playing
// is cleared on success alone.
bool MOVIE_TEXTURE::Stop()
{
    if (m_MediaSeeking)
    {
        REFERENCE_TIME zero = 0;
        m_MediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        m_EndReached = 0;
    }
    if (!m_MediaControl || FAILED(m_MediaControl->Stop()))
        return false;
    m_Playing = 0;
    return true;
}

// The break renders a pin once, however many audio types it offers. The filter count is read again
// in each round, so filters that join the graph meanwhile are visited too. An earlier success
// keeps the result true.
bool MOVIE_TEXTURE::RenderAudioStreams()
{
    if (!m_Graph)
        return false;
    for (size_t f = 0; f < m_Graph->GetFilterCount(); ++f)
    {
        MEDIA_FILTER* filter = m_Graph->GetFilter(f);
        for (size_t p = 0; p < filter->GetPinCount(); ++p)
        {
            MEDIA_PIN* pin = filter->GetPin(p);
            if (pin->QueryDirection() != PINDIR_OUTPUT)
                continue;
            for (const AM_MEDIA_TYPE& type : pin->EnumMediaTypes())
                if (type.majortype == MEDIATYPE_Audio)
                {
                    if (SUCCEEDED(m_Graph->Render(pin)))
                        m_AudioPresent = 1;
                    break;
                }
        }
    }
    return m_AudioPresent != 0;
}

// A factor of 1 gives 0 and 0.5 gives 1000 * ln 0.5, cut to -693. The lower limit keeps 0 and
// negative factors away from the logarithm, whose result could not be cast.
bool MOVIE_TEXTURE::SetVolume(float factor)
{
    const int32_t millibels = factor <= 0.000001f ? -10000 : int32_t(1000.0 * std::log(double(factor)));
    return SetVolumeRaw(millibels);
}

bool MOVIE_TEXTURE::SetVolumeRaw(int32_t millibels)
{
    if (!m_BasicAudio || FAILED(m_BasicAudio->put_Volume(millibels)))
        return false;
    m_Volume = millibels;
    return true;
}

// Muting leaves m_Volume alone; unmuting sends that last accepted level again.
bool MOVIE_TEXTURE::SetMute(bool on)
{
    if (!m_BasicAudio || FAILED(m_BasicAudio->put_Volume(on ? -10000 : m_Volume)))
        return false;
    m_Muted = on ? 1 : 0;
    return true;
}

// Can run twice, from ReleaseResource and then from the destructor; the second run finds no graph
// and nothing left to free.
void MOVIE_TEXTURE::TearDown()
{
    if (m_Graph)
    {
        Stop();
        // Wait for a copy in progress, then keep the flag so that late
        // samples are dropped.
        const uint32_t started = timeGetTime();
        // The unsigned difference stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        while (m_Busy.load(std::memory_order_acquire) && timeGetTime() - started < BUSY_WAIT_LIMIT_MS)
            std::this_thread::sleep_for(std::chrono::milliseconds(0));
        m_Busy.store(1, std::memory_order_release);

        // The graph's streaming thread ends with the graph, before any buffer
        // it writes is freed, whatever the wait above gave.
        m_Graph->Stop();
        m_MediaSeeking = nullptr;
        m_MediaControl = nullptr;
        m_MediaEvent = nullptr;
        m_Graph.reset();
        m_BasicAudio = nullptr;
    }
    m_PendingBuffer.clear();
    m_PendingBuffer.shrink_to_fit();
    m_FramePending = 0;
    // The graph was given a raw pointer to this filter, so the filter goes after the graph.
    m_Renderer.reset();
    FreeTables();
}

// DoRenderSample asks for the texture on the streaming thread, so the graph has to end before the
// base class releases it.
bool MOVIE_TEXTURE::ReleaseResource()
{
    TearDown();
    return TEXTURE::ReleaseResource();
}

// The caller takes ownership of the result. On failure the movie is destroyed here with whatever
// graph it had built.
TEXTURE* OpenMovieTexture(const char* path, bool alpha)
{
    auto movie = std::make_unique<MOVIE_TEXTURE>(alpha);
    if (!movie->Open(path))
        return nullptr;
    return movie.release();
}

void InstallMovieTextures()
{
    SetMovieTextureOpener(OpenMovieTexture);
}

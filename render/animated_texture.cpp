// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "render/animated_texture.h"

#include <cstdlib>

#include "render/renderer.h"

// Turns a text list of texture names and durations into a texture that plays them in turn. Load
// parses the list, loads each named texture through the renderer and hands it to AddFrame, which
// keeps frames and durations in parallel vectors. Update spends the elapsed time on those
// durations to pick the current frame, then ShowCurrentFrame copies that frame's resource pointer
// and format data into this object, so it can stand in for the frame.
std::vector<ANIMATION_FRAME_LINE> ParseAnimationFrames(const char* text, size_t length)
{
    std::vector<ANIMATION_FRAME_LINE> frames;
    if (!text)
        return frames;
    size_t position = 0;
    auto atEnd = [&](size_t at) {
        return at >= length || text[at] == '\0' || static_cast<unsigned char>(text[at]) == 204;
    };
    float previous = 0.0f;
    while (!atEnd(position))
    {
        // One line, cut to the limit; the rest of a long line is passed over.
        std::string line;
        while (!atEnd(position) && text[position] != '\r' && text[position] != '\n')
        {
            if (line.size() < ANIMATION_LINE_LIMIT)
                line.push_back(text[position]);
            ++position;
        }
        // CR, LF and CR LF each count as one line ending; LF followed by CR would read as an extra
        // empty line and end the list.
        if (!atEnd(position) && text[position] == '\r')
            ++position;
        if (!atEnd(position) && text[position] == '\n')
            ++position;

        size_t start = line.find_first_not_of(" \t");
        if (line.empty() || start == std::string::npos)
            break;
        size_t end = line.find_first_of(" \t", start);
        ANIMATION_FRAME_LINE frame;
        frame.m_Name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        float duration = 1.0f;
        const size_t field = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", end);
        if (field != std::string::npos)
        {
            const char* begin = line.c_str() + field;
            char* after = nullptr;
            const float value = std::strtof(begin, &after);
            // The lines "a 2", "b x", "c" give 2, 2 and 1: unreadable text repeats the previous
            // duration (0 on the first line), while a missing field gives 1.
            if (after == begin)
                duration = previous; // not a number: the previous line's duration
            else
                duration = value < 0.0f ? 1.0f : value;
        }
        frame.m_Duration = duration;
        previous = duration;
        frames.push_back(std::move(frame));
    }
    return frames;
}

ANIMATED_TEXTURE::ANIMATED_TEXTURE()
{
    m_KindFlags = TEXTURE_KIND_ANIMATED;
}

ANIMATED_TEXTURE::~ANIMATED_TEXTURE()
{
    m_Resource = nullptr;
    for (TEXTURE* frame : m_Frames)
        if (g_Renderer)
            g_Renderer->ReleaseTexture(frame);
}

// Drops only the borrowed pointer; the next Update fetches it again from the current frame.
bool ANIMATED_TEXTURE::ReleaseResource()
{
    const bool had = m_Resource != nullptr;
    m_Resource = nullptr;
    return had;
}

void ANIMATED_TEXTURE::AddFrame(TEXTURE* frame, float duration)
{
    if (!frame)
        return;
    m_Frames.push_back(frame);
    m_Durations.push_back(duration);
    if (m_Frames.size() == 1)
        ShowCurrentFrame();
}

// Needs at least one frame, since m_Current is used as an index unchecked.
void ANIMATED_TEXTURE::ShowCurrentFrame()
{
    TEXTURE* frame = m_Frames[size_t(m_Current)];
    m_Resource = frame->GetResource();
    m_Format = frame->GetFormat();
    m_Width = frame->GetWidth();
    m_Height = frame->GetHeight();
    m_BytesPerTexel = frame->GetBytesPerTexel();
}

bool ANIMATED_TEXTURE::Update(float frameTime)
{
    if (m_Frames.empty())
        return true;
    const int count = int(m_Frames.size());
    m_Accumulated += frameTime;
    if (m_Durations[size_t(m_Current)] == 0.0f)
        m_Current = (m_Current + 1) % count;
    else
    {
        // Leftover time carries into the next frame; a frame of no duration
        // reached with time left over is passed over. The bound keeps a
        // pathological frame time from stalling the frame.
        int steps = 0;
        // With durations 0.5 and 0.25 and 1.0 accumulated at frame 0, the loop leaves 0.5 at frame
        // 1, then 0.25 back at frame 0, and stops. Time exactly equal to the duration stays on the
        // frame.
        while (m_Durations[size_t(m_Current)] < m_Accumulated && steps < 1000000)
        {
            m_Accumulated -= m_Durations[size_t(m_Current)];
            m_Current = (m_Current + 1) % count;
            ++steps;
        }
    }
    ShowCurrentFrame();
    return true;
}

bool ANIMATED_TEXTURE::Load(FILEREADER* reader)
{
    if (!reader || !g_Renderer)
        return false;
    char* data = reader->GetData();
    const int64_t size = data ? reader->GetSize() : 0;
    std::vector<ANIMATION_FRAME_LINE> lines = ParseAnimationFrames(data, size > 0 ? size_t(size) : 0);
    // The parsed lines own their strings, so the reader can be closed here and reused for the
    // frame files.
    reader->Close();
    for (const ANIMATION_FRAME_LINE& line : lines)
        AddFrame(g_Renderer->LoadTextureEx(0x13, line.m_Name.c_str(), false, D3DFMT_UNKNOWN, reader), line.m_Duration);
    return !m_Frames.empty();
}

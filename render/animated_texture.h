#pragma once
// A texture that cycles through frame textures listed in an ".ani" file: one
// frame per line, a texture file name and an optional duration in seconds.

#include <string>
#include <vector>

#include "render/texture.h"

class FILEREADER;

// One line of an ".ani" file.
struct ANIMATION_FRAME_LINE
{
    std::string m_Name;
    float m_Duration = 1.0f;
};

// Reads the frame lines of an ".ani" text (the text ends at its length, a
// zero byte or a byte of value 204; lines longer than the line limit are cut
// to it; the first empty line ends the list).
std::vector<ANIMATION_FRAME_LINE> ParseAnimationFrames(const char* text, size_t length);

constexpr size_t ANIMATION_LINE_LIMIT = 255;
// How many animations may nest, each a frame of the one before: a chain of
// distinct files each naming the next would otherwise load as deep as the
// files go.
constexpr int ANIMATION_NESTING_LIMIT = 16;

class ANIMATED_TEXTURE : public TEXTURE
{
public:
    ANIMATED_TEXTURE();
    // Releases each frame texture once through the renderer.
    ~ANIMATED_TEXTURE() override;

    bool Update(float frameTime) override;
    // The device object is the current frame's: only forget it.
    bool ReleaseResource() override;

    // Reads the ".ani" file the reader has open and loads its frames through
    // the same reader; false when no frame could be listed.
    bool Load(FILEREADER* reader);
    // Appends one frame (the texture's reference passes to the animation).
    void AddFrame(TEXTURE* frame, float duration);

    int GetFrameCount() const { return int(m_Frames.size()); }
    int GetCurrentFrame() const { return m_Current; }
    TEXTURE* GetFrame(int index) const { return m_Frames[size_t(index)]; }
    float GetAccumulatedTime() const { return m_Accumulated; }

private:
    void ShowCurrentFrame();

    std::vector<TEXTURE*> m_Frames;
    std::vector<float> m_Durations;
    float m_Accumulated = 0.0f;
    int m_Current = 0;
};

#pragma once
// The pictures the sample's interface archive holds, drawn in code: a small
// ARGB canvas with the few shapes the sample needs, and a named picture.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// A picture being drawn: ARGB texels, rows top to bottom.
struct SAMPLE_PICTURE
{
    SAMPLE_PICTURE(int width, int height, uint32_t colour = 0)
        : m_Width(width), m_Height(height), m_Texels(size_t(width) * size_t(height), colour)
    {
    }

    void Put(int x, int y, uint32_t colour)
    {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height)
            m_Texels[size_t(y) * size_t(m_Width) + size_t(x)] = colour;
    }
    void Fill(int left, int top, int right, int bottom, uint32_t colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                Put(x, y, colour);
    }
    void Frame(int left, int top, int right, int bottom, int thickness, uint32_t colour)
    {
        Fill(left, top, right, top + thickness, colour);
        Fill(left, bottom - thickness, right, bottom, colour);
        Fill(left, top, left + thickness, bottom, colour);
        Fill(right - thickness, top, right, bottom, colour);
    }
    // Texels whose centre lies within the ring from inner to outer radius.
    void Ring(float cx, float cy, float inner, float outer, uint32_t colour)
    {
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x)
            {
                const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
                if (d >= inner && d <= outer)
                    Put(x, y, colour);
            }
    }
    // A thick straight line, stepped texel by texel.
    void Line(int x0, int y0, int x1, int y1, int thickness, uint32_t colour)
    {
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i)
        {
            const int x = steps ? x0 + (x1 - x0) * i / steps : x0;
            const int y = steps ? y0 + (y1 - y0) * i / steps : y0;
            Fill(x - thickness / 2, y - thickness / 2, x - thickness / 2 + thickness, y - thickness / 2 + thickness,
                 colour);
        }
    }
    // Top to bottom from one colour to another (alpha kept from the first).
    void Gradient(uint32_t top, uint32_t bottom)
    {
        for (int y = 0; y < m_Height; ++y)
        {
            const int weight = m_Height > 1 ? y * 255 / (m_Height - 1) : 0;
            uint32_t colour = top & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8)
            {
                const int a = int((top >> shift) & 0xFF), b = int((bottom >> shift) & 0xFF);
                colour |= uint32_t((a * (255 - weight) + b * weight) / 255) << shift;
            }
            Fill(0, y, m_Width, y + 1, colour);
        }
    }

    int m_Width;
    int m_Height;
    std::vector<uint32_t> m_Texels;
};

// A picture of the archive by its file name.
struct SAMPLE_IMAGE
{
    std::string m_Name;
    std::function<SAMPLE_PICTURE()> m_Draw;
};

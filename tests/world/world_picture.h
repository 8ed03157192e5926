#pragma once
// A world file drawn on a headless device: the renderer for the life of the
// picture, the world loaded with rendering (its pictures from a folder), and
// the colour a world point shows to a camera looking at it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/folder_source.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "tests/support/back_buffer.h"
#include "tests/world/world_frame_support.h"
#include "tests/world/world_test_support.h"
#include "world/world.h"

class WORLD_PICTURE
{
public:
    WORLD_PICTURE()
    {
        DestroyGlobalRenderer();
        m_Renderer = CreateGlobalRenderer();
        m_HasDevice = m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605);
    }
    ~WORLD_PICTURE()
    {
        m_World.reset();
        DestroyGlobalRenderer();
    }
    WORLD_PICTURE(const WORLD_PICTURE&) = delete;
    WORLD_PICTURE& operator=(const WORLD_PICTURE&) = delete;

    bool HasDevice() const { return m_HasDevice; }

    // The world file's bytes, its textures and lightmaps read from `pictures`.
    bool Load(const std::vector<uint8_t>& worldFile, const std::filesystem::path& pictures)
    {
        FILEREADER_FOLDER textures(pictures.string().c_str());
        m_World = LoadTestWorld(worldFile, WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS | WORLD_LOAD_ALREADY_OPEN,
                                &textures);
        return m_World != nullptr;
    }

    // One frame from `eye` towards `target` on black; the colour (0xRRGGBB)
    // the target shows, black when nothing was drawn there.
    uint32_t Look(const VECTOR3& eye, const VECTOR3& target)
    {
        CAMERA_NODE camera;
        PlaceCamera(camera, eye, target);
        if (!m_World || !m_Renderer->BeginScene(0.02f))
            return 0;
        m_Renderer->Clear(0);
        m_World->RenderFrame(&camera, 0.02f);
        m_Renderer->EndScene();
        const std::vector<uint32_t> pixels = ReadBackBufferPixels(m_Renderer->GetDevice());
        int x = 0, y = 0;
        if (!ProjectToScreen(target, x, y) || x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT ||
            pixels.size() < size_t(WIDTH) * HEIGHT)
            return 0;
        return pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFFu;
    }

    static int Red(uint32_t colour) { return int((colour >> 16) & 0xFF); }
    static int Green(uint32_t colour) { return int((colour >> 8) & 0xFF); }
    static int Blue(uint32_t colour) { return int(colour & 0xFF); }

    std::unique_ptr<WORLD> m_World;

private:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;
    RENDERER* m_Renderer = nullptr;
    bool m_HasDevice = false;
};

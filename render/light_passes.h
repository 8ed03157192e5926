#pragma once
// The passes of a dynamic light (the DYNAMIC_LIGHT methods are declared in
// render/dynamic_light.h) and the per-light steps of the world's light loop,
// with the node trees the light reaches standing for the world's entries.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/matrix.h"

class DYNAMIC_LIGHT;
class SCENE_NODE;
struct LIGHT_SECTION;

// Projects the eight corners of a box into pixels with the renderer's view
// and projection. Edges that cross behind the camera are cut where they
// leave the view, so a box partly behind the camera still covers all it
// reaches on screen and one wholly behind it gives an empty rectangle. The
// result is clamped to the back buffer. rect: left, top, right, bottom.
void ProjectBoxToScreen(const float minimum[3], const float maximum[3], float rect[4]);

// The bias that takes a spot light's projected coordinates (x and y from -w
// to w) to texture coordinates: x' = 0.5 x + offset w, y' = -0.5 y + offset w,
// z' = w' = w. The world passes use offset 0.5; the mesh passes add half a
// texel of the cone texture.
MATRIX SpotTextureBias(float offset);

// The pixel program slot of a spot light at shader level 2 and above, by
// what BindSpotShadowMap bound (shadow: 0 none, 2, 3, 4 the mask).
int SpotPixelProgram(const DYNAMIC_LIGHT& light, int shadow);

// Draws one object a light reaches: its index in the light's list, the draw
// flags, and whether objects drawn only in the fogged pass are left out (the
// spot and shader passes). False when the object was left out.
using LIT_OBJECT_DRAWER = std::function<bool(int index, uint32_t flags, bool leaveOutFogged)>;

// Draws the lights of one run of the world's light loop, light by light.
class LIGHT_LOOP
{
public:
    LIGHT_LOOP(const LIGHT_SECTION* sections, int sectionCount, SCENE_NODE* camera, bool translucentRun);
    // Scissor, stencil shadows, the world pass and the objects the light
    // reaches (drawn only while the light casts shadows), each through
    // drawObject.
    void DrawLight(DYNAMIC_LIGHT& light, int objectCount, const LIT_OBJECT_DRAWER& drawObject);
    // The same with plain node trees for the objects.
    void DrawLight(DYNAMIC_LIGHT& light, const std::vector<SCENE_NODE*>& litTrees);
    // After the last light: the scissor back to the whole back buffer.
    void Finish();

    // The world's geometry batches drawn with the fixed-function light of a
    // spot light (the world's batch drawing with its light flag).
    std::function<void()> m_DrawWorldBatchesLit;
    // Blur passes of the soft shadows of mode-4 lights (the world's setting).
    int m_BlurPasses = 2;
    // Triangles of world and object shadow volumes drawn, for the frame's
    // statistics.
    int m_WorldVolumeTriangles = 0;
    int m_ObjectVolumeTriangles = 0;
    // Stencil clears made between lights.
    int m_StencilClears = 0;

private:
    const LIGHT_SECTION* m_Sections;
    int m_SectionCount;
    SCENE_NODE* m_Camera;
    bool m_TranslucentRun;
    // A light's volumes are in the stencil buffer since its last clear.
    bool m_StencilUsed = false;
    bool m_AnyDrawn = false;
};

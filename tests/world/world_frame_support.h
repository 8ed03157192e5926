#pragma once
// The sample world loaded for drawing, cameras placed by eye and target,
// world points projected to pixels, and plain coloured boxes as entries.
// Free of the test framework: the frame benchmark uses it too.
#include "core/folder_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/diagnostics.h"
#include "game/dataset.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "tools/sample_tiles.h"
#include "world/world.h"
#include "world/world_entry.h"

// The sample's rooms and corridor as the tile-world build lays them out:
// room A over x -18..0, the corridor over x -24..-18 (z 6..12), room B over
// x -42..-24; the doorways between them are 2 wide around z = 9, 2 high.
constexpr int SAMPLE_ROOM_A = 0;
constexpr int SAMPLE_CORRIDOR = 1;
constexpr int SAMPLE_ROOM_B = 2;

// Writes the sample into `folder` and loads "Sample.wld" from there with
// rendering, its textures from the tiles folder; null with the log kept.
inline std::unique_ptr<WORLD> LoadSampleWorld(const std::filesystem::path& folder, std::string* log = nullptr)
{
    if (!WriteSampleTiles(folder.string().c_str()))
    {
        if (log)
            *log = "WriteSampleTiles failed";
        return nullptr;
    }
    std::string text;
    SetLogMessageHook([&text](const char* line) { text += line; });
    FILEREADER_FOLDER reader(folder.string().c_str());
    FILEREADER_FOLDER textures((folder / GetPaletteKindFolder(PALETTE_TILE)).string().c_str());
    std::unique_ptr<WORLD> world =
        LoadNewWorld("Sample.wld", WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_SOUNDS, &reader, &textures);
    SetLogMessageHook({});
    if (log)
        *log = text;
    return world;
}

// A perspective camera at `eye` looking at `target` (rows right, up, forward).
inline void PlaceCamera(CAMERA_NODE& camera, const VECTOR3& eye, const VECTOR3& target, float fieldOfView = 1.0f)
{
    VECTOR3 forward = target - eye;
    forward.Normalise();
    VECTOR3 up(0, 1, 0);
    if (std::fabs(forward.y) > 0.99f)
        up = VECTOR3(0, 0, 1);
    VECTOR3 right = CrossProduct(up, forward);
    right.Normalise();
    up = CrossProduct(forward, right);
    camera.m_Position = eye;
    camera.m_Rotation = MATRIX();
    camera.m_Rotation.SetRow(0, right);
    camera.m_Rotation.SetRow(1, up);
    camera.m_Rotation.SetRow(2, forward);
    camera.m_FieldOfView = fieldOfView;
    camera.m_Mode = CAMERA_MODE_PERSPECTIVE;
    camera.MarkChanged();
}

// The pixel a world point falls on with the renderer's last camera; false
// behind the camera.
inline bool ProjectToScreen(const VECTOR3& p, int& x, int& y)
{
    const MATRIX& v = g_Renderer->GetViewMatrix();
    const MATRIX& proj = g_Renderer->GetProjectionMatrix();
    float view[4], clip[4];
    for (int j = 0; j < 4; ++j)
        view[j] = p.x * v.m[0][j] + p.y * v.m[1][j] + p.z * v.m[2][j] + v.m[3][j];
    for (int j = 0; j < 4; ++j)
        clip[j] = view[0] * proj.m[0][j] + view[1] * proj.m[1][j] + view[2] * proj.m[2][j] + view[3] * proj.m[3][j];
    if (clip[3] <= 0.0f)
        return false;
    const D3DVIEWPORT9& viewport = g_Renderer->GetViewportRecord();
    x = int((clip[0] / clip[3] + 1.0f) * 0.5f * float(viewport.Width));
    y = int((1.0f - clip[1] / clip[3]) * 0.5f * float(viewport.Height));
    return true;
}

// The mesh shows `colour` (0xRRGGBB) whatever light reaches it.
inline void SetGlowingColour(MESH& mesh, uint32_t colour)
{
    D3DMATERIAL9 material = {};
    material.Emissive = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                         float(colour & 0xFF) / 255.0f, 1.0f};
    material.Diffuse.a = 1.0f;
    mesh.m_OwnMaterial = material;
    mesh.m_Material = &mesh.m_OwnMaterial;
}

// A box mesh over lo..hi that shows `colour` (0xRRGGBB) wherever it is lit
// or not: the colour is the material's own light.
inline MESH* MakeColouredBoxMesh(const VECTOR3& lo, const VECTOR3& hi, uint32_t colour, bool translucent = false)
{
    MESH_GEOMETRY g;
    BuildBoxGeometry(g);
    const VECTOR3 centre = (lo + hi) * 0.5f, size = hi - lo;
    for (VECTOR3& p : g.m_Positions)
        p = centre + VECTOR3(p.x * size.x, p.y * size.y, p.z * size.z);
    MESH* mesh = CreateMeshFromGeometry(g);
    if (!mesh)
        return nullptr;
    SetGlowingColour(*mesh, colour);
    if (translucent)
        mesh->m_Flags |= MESH_DRAW_TRANSLUCENT;
    return mesh;
}

// A one-node tree showing a coloured box around its own origin.
inline std::unique_ptr<SCENE_NODE> MakeColouredBox(const VECTOR3& position, const VECTOR3& half, uint32_t colour,
                                                   bool translucent = false)
{
    auto node = std::make_unique<MESH_NODE>();
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node->AddLevel(MakeColouredBoxMesh(VECTOR3() - half, half, colour, translucent));
    node->m_Position = position;
    node->MarkChanged();
    UpdateTreeWorldTransforms(node.get(), true);
    return node;
}

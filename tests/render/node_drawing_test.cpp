/*
 * Drives the renderer's node and light drawing on a real Direct3D 9 device and judges the result
 * from counters, flags, device state and pixels read back from the back buffer. The fixture puts
 * the camera at z = -5 looking along +z, builds small textured meshes and light worlds, and owns
 * the nodes and textures it makes until the test is torn down. A typical test adds nodes, opens a
 * black frame with BeginBlack, draws, closes it with EndAndRead and compares patches of pixels.
 * Tests of both lighting paths repeat their body for the fixed-function and the shader path and
 * skip a path that cannot be selected. The light tests also gather a light's geometry and compute
 * its bounds before LIGHT_LOOP draws with it.
 */
#include "render_test_fixture.h"

#include <algorithm>
#include <cmath>

#include "render/camera_frustum.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/light_passes.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/mesh_declarations.h"
#include "render/node_drawing.h"
#include "render/renderer_programs.h"
#include "render/shadow_passes.h"
#include "scene/bone_node.h"
#include "scene/light_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/skinning.h"
#include "light_test_world.h"
#include "tests/support/temp_folder.h"

namespace
{
// Lighting path, skinning state and lighting textures are global to the program, so this fixture
// resets or releases them around each test; otherwise a path or shader level chosen by one test
// would carry over into the next.
class NODE_DRAWING_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        // Returning here leaves m_Made and m_Trees empty, so TearDown has no texture to hand to a
        // renderer that was not created.
        if (!m_Created)
            return;
        ResetLightingPathState();
        ResetSkinningState();
        // With the eye at z = -5, an object at z = 0 is 5 units away and anything below z = -5 is
        // behind the camera. The distances quoted in the tests follow from this line.
        ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, -5), MATRIX(), false, 1.0f, 1.0f));
    }
    void TearDown() override
    {
        // The trees go first because their meshes refer to the textures released next. The base
        // class comes last, since the releases before it still need the renderer.
        m_Trees.clear();
        // The renderer's shutdown leaves texture objects to their owners.
        for (TEXTURE* texture : m_Made)
            m_Renderer->ReleaseTexture(texture);
        ReleaseLightingTextures();
        ReleaseMeshLayoutDeclarations();
        ResetLightingPathState();
        RENDERER_TEST::TearDown();
    }

    TEXTURE* Solid(const char* name, float r, float g, float b)
    {
        TEXTURE* texture = m_Renderer->CreateNamedTexture(name, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_MANAGED, 0, 8, 8, 0);
        texture->FillColour(r, g, b, 1);
        // The pointer returned to the test is borrowed: the reference from creation belongs to
        // m_Made and is given back in TearDown, so a test must not release it.
        m_Made.push_back(texture);
        return texture;
    }

    // A mesh node of the geometry with one texture, at a position and scale.
    MESH_NODE* AddMeshNode(const MESH_GEOMETRY& geometry, TEXTURE* texture, const VECTOR3& position, float scale = 1)
    {
        auto node = std::make_unique<MESH_NODE>();
        // The flag is ORed in so that the kind set by the MESH_NODE constructor survives.
        node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        MESH* mesh = CreateMeshFromGeometry(geometry);
        EXPECT_NE(mesh, nullptr);
        // Without a texture the mesh keeps the subset layer it was built with; the level of detail
        // test uses this because it only counts triangles.
        if (texture)
        {
            // The mesh's texture list needs a reference of its own, as the one from creation stays
            // with m_Made.
            texture->AddRef();
            mesh->m_Textures.Append(texture);
            // Index 0 is the texture just appended, which holds as long as the geometry brought no
            // textures of its own.
            mesh->m_Subsets[0]->m_Layers[0].m_TextureIndex = 0;
        }
        node->AddLevel(mesh);
        node->SetPosition(position);
        node->SetScale(VECTOR3(scale, scale, scale));
        // Taken before the move, which leaves node empty. The object itself does not move when
        // m_Trees grows, so the pointer stays valid until TearDown.
        MESH_NODE* raw = node.get();
        m_Trees.push_back(std::move(node));
        return raw;
    }

    // A 2 by 2 square in the plane z = 0 with its normal towards the camera. Seen from there the
    // corners run bottom left, top left, top right, which is clockwise, so D3DCULL_CCW keeps it;
    // turning it by half a turn makes it disappear.
    static MESH_GEOMETRY Quad()
    {
        MESH_GEOMETRY g;
        g.AddVertex({-1, -1, 0}, {0, 0, -1}, 0, 1);
        g.AddVertex({-1, 1, 0}, {0, 0, -1}, 0, 0);
        g.AddVertex({1, 1, 0}, {0, 0, -1}, 1, 0);
        g.AddVertex({1, -1, 0}, {0, 0, -1}, 1, 1);
        g.AddTriangle(0, 1, 2);
        g.AddTriangle(0, 2, 3);
        return g;
    }
    // A sphere of the given radius (positions scaled: a scaled node would
    // scale its normals too, as the fixed-function lighting leaves them).
    static MESH_GEOMETRY Sphere(float radius = 0.5f)
    {
        MESH_GEOMETRY g;
        BuildSphereGeometry(g, 24, 16);
        for (VECTOR3& p : g.m_Positions)
            p *= radius / 0.5f;
        return g;
    }

    // Opens a scene that the caller must close with EndAndRead or EndScene. The ASSERT lines
    // return only from this helper, so after a failure here the calling test still runs on.
    void BeginBlack()
    {
        m_Renderer->m_ClearColour = 0xFF000000;
        ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
        ASSERT_TRUE(m_Renderer->Clear(0));
    }
    std::vector<uint32_t> EndAndRead()
    {
        m_Renderer->EndScene();
        return ReadBackBuffer();
    }
    // The mean of red + green + blue over a rectangle.
    static double Brightness(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom)
    {
        double sum = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
            {
                const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
                sum += double(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
            }
        return sum / double((right - left) * (bottom - top));
    }
    // The depth of a wall across z = 0, as the world's own drawing leaves it.
    void DrawWallDepth()
    {
        struct VERTEX
        {
            float x, y, z;
            D3DCOLOR colour;
        };
        // Wound clockwise as seen from the camera, like Quad. The colour is black, so on a black
        // frame the wall changes the depth buffer but adds nothing to the brightness measured
        // later.
        const VERTEX wall[6] = {{-6, -6, 0, 0xFF000000u}, {-6, 6, 0, 0xFF000000u}, {6, 6, 0, 0xFF000000u},
                                {-6, -6, 0, 0xFF000000u}, {6, 6, 0, 0xFF000000u}, {6, -6, 0, 0xFF000000u}};
        // The vertices carry a colour but no normal, so lighting is off and stage 0 passes the
        // diffuse colour through without a texture.
        m_Renderer->SetLighting(FALSE);
        m_Renderer->SetTexture(nullptr, 0);
        m_Renderer->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
        // The vertex format and the world matrix set below only take effect in fixed-function
        // vertex processing, so a shader left bound by an earlier draw has to go.
        m_Renderer->SetVertexShader(nullptr);
        m_Renderer->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // The wall is given in world space; a matrix left by an earlier node would shift it.
        Device()->SetTransform(D3DTS_WORLD, AsDeviceMatrix(m_Renderer->GetIdentityMatrix()));
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, wall, sizeof(VERTEX));
    }
    // A wall of two triangles across the plane at z, facing the camera, in
    // section 0; the section's textures.
    LIGHT_SECTION AddWall(TEST_LIGHT_WORLD& world, float z)
    {
        // Both triangles are clockwise from the camera, so their front faces the lights, which the
        // tests place on the camera's side. The caller still has to call Finish on the world
        // before gathering light geometry from it.
        world.AddPolygon({{-6, -6, z}, {-6, 6, z}, {6, 6, z}}, 0);
        world.AddPolygon({{-6, -6, z}, {6, 6, z}, {6, -6, z}}, 0);
        LIGHT_SECTION section;
        section.m_Diffuse = Solid("WALL", 1, 1, 1);
        section.m_NormalMap = m_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
        return section;
    }
    // Path 2 is the shader path and 1 the fixed-function one. The result is true only if the
    // choice was accepted and g_LightingPath really holds it, so a caller that gets false must
    // skip the path instead of testing the other one twice.
    static bool UseShaderPath(bool shader) { return SetLightingPath(shader ? 2 : 1) && (g_LightingPath == 2) == shader; }

    // Nodes added inside a loop over both paths stay here until TearDown, although each round
    // draws only its own.
    std::vector<std::unique_ptr<SCENE_NODE>> m_Trees;
    std::vector<TEXTURE*> m_Made;
};
} // namespace

TEST_F(NODE_DRAWING_TEST, TexturedMeshIsDrawnAndCounted)
{
    MESH_NODE* node = AddMeshNode(Quad(), Solid("RED", 1, 0, 0), VECTOR3(0, 0, 0));
    BeginBlack();
    m_Renderer->SetLighting(FALSE);
    EXPECT_TRUE(m_Renderer->DrawNodeTree(node, DRAW_CHILDREN));
    EXPECT_EQ(m_Renderer->m_TriangleCount, 2u);
    const auto pixels = EndAndRead();
    // The patch is 20 by 20, so 400 pixels; up to 10 may miss the colour. The corner patch must be
    // black throughout, which shows that the quad does not fill the screen.
    EXPECT_GE(CountNear(pixels, 150, 110, 170, 130, 0xFF0000), 390);
    EXPECT_EQ(CountNear(pixels, 0, 0, 20, 20, 0x000000), 400);
}

// The expected filters depend on the device: anisotropic where its caps offer it, otherwise
// linear. A texture marked TEXTURE_MARK_P must be drawn with point filtering whatever the caps
// say.
TEST_F(NODE_DRAWING_TEST, FixedFunctionFiltersAndCountsDrawsPerFrame)
{
    const DWORD caps = m_Renderer->GetCaps().TextureFilterCaps;
    const DWORD bestMin = (caps & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    const DWORD bestMag = (caps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    TEXTURE* sharp = Solid("SHARP", 0, 1, 0);
    sharp->SetMarks(TEXTURE_MARK_P);
    struct CASE
    {
        TEXTURE* texture;
        DWORD min, mag;
    } cases[] = {{Solid("SMOOTH", 1, 0, 0), bestMin, bestMag}, {sharp, D3DTEXF_POINT, D3DTEXF_POINT}};
    for (const CASE& c : cases)
    {
        MESH_NODE* node = AddMeshNode(Quad(), c.texture, VECTOR3(0, 0, 0));
        // One frame could not show that the counter restarts: a count that kept running would give
        // 1 in the first frame and 2 in the second.
        for (int frame = 0; frame < 2; ++frame)
        {
            BeginBlack();
            EXPECT_TRUE(m_Renderer->DrawNodeTree(node, DRAW_CHILDREN));
            EXPECT_EQ(m_Renderer->m_DrawCallCount, 1u) << frame; // this frame's draws only
            EndAndRead();
        }
        DWORD min = 0, mag = 0;
        // The sampler states are read after the frame, so they are what the last draw left on
        // stage 0.
        Device()->GetSamplerState(0, D3DSAMP_MINFILTER, &min);
        Device()->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(mag, c.mag);
    }
}

TEST_F(NODE_DRAWING_TEST, CullingAndTheUnculledDraw)
{
    // At z = -20 the quad is 15 units behind the eye. Culling it is not a failure: DrawNodeTree
    // still returns true and only the triangle count of 0 tells that nothing was drawn, while the
    // unculled call submits both triangles of the same node.
    MESH_NODE* node = AddMeshNode(Quad(), Solid("RED", 1, 0, 0), VECTOR3(0, 0, -20)); // behind the camera
    BeginBlack();
    EXPECT_TRUE(m_Renderer->DrawNodeTree(node, DRAW_CHILDREN));
    EXPECT_EQ(m_Renderer->m_TriangleCount, 0u);
    EXPECT_TRUE(m_Renderer->DrawNodeTreeUnculled(node));
    EXPECT_EQ(m_Renderer->m_TriangleCount, 2u);
    m_Renderer->EndScene();
    // A node whose transform cannot be computed ends its drawing with false.
    SCENE_NODE plain;
    // Assigned, not ORed as in AddMeshNode, so the derived transform flag is not set here.
    plain.m_Kind = NODE_KIND_GROUP;
    EXPECT_FALSE(m_Renderer->DrawNodeTree(&plain, DRAW_CHILDREN));
}

TEST_F(NODE_DRAWING_TEST, LevelOfDetailFollowsTheDistance)
{
    // The centre is half a unit in front of the eye, so level 0 is due; at z = 60 the distance is
    // 65 and level 1 takes over.
    MESH_NODE* node = AddMeshNode(Sphere(), nullptr, VECTOR3(0, 0, -4.5f));
    MESH_GEOMETRY coarse;
    BuildSphereGeometry(coarse, 6, 4);
    node->AddLevel(CreateMeshFromGeometry(coarse));
    const uint32_t fine = uint32_t(node->GetLevel(0)->GetFaceCount());
    const uint32_t few = uint32_t(node->GetLevel(1)->GetFaceCount());
    // If both meshes had the same number of faces, the triangle counts below could not tell which
    // level was drawn.
    ASSERT_GT(fine, few);
    BeginBlack();
    m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
    EXPECT_EQ(node->m_CurrentLevel, 0);
    EXPECT_EQ(m_Renderer->m_TriangleCount, fine);
    node->SetPosition(VECTOR3(0, 0, 60));
    m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
    EXPECT_EQ(node->m_CurrentLevel, 1);
    // The count is that of the second draw alone, not fine + few: it starts again with each
    // DrawNodeTree.
    EXPECT_EQ(m_Renderer->m_TriangleCount, few);
    m_Renderer->EndScene();
}

// The same node is drawn three times to get three outcomes: left out, put in the queue, and
// blended. The small green quad at z = 0 stands in front of the larger red one at z = 1, so the
// middle shows the mix and the rim plain red.
TEST_F(NODE_DRAWING_TEST, TranslucentMeshIsSkippedQueuedOrBlendedOverTheOpaqueOne)
{
    MESH_NODE* back = AddMeshNode(Quad(), Solid("RED", 1, 0, 0), VECTOR3(0, 0, 1));
    MESH_NODE* front = AddMeshNode(Quad(), Solid("GREEN", 0, 1, 0), VECTOR3(0, 0, 0), 0.5f);
    front->GetMesh()->m_Flags |= MESH_DRAW_TRANSLUCENT;
    BeginBlack();
    m_Renderer->SetLighting(FALSE);
    m_Renderer->DrawNodeTree(back, DRAW_CHILDREN);
    m_Renderer->DrawNodeTree(front, DRAW_CHILDREN); // skipped without 0x001
    // Zero although the red quad was just drawn, because the count covers only the latest call,
    // the one that skipped the green quad.
    EXPECT_EQ(m_Renderer->m_TriangleCount, 0u);
    // Queuing is switched on for this one call. The flag must be off again before the last draw,
    // which is meant to reach the screen.
    m_Renderer->m_QueueTranslucent = true;
    m_Renderer->DrawNodeTree(front, DRAW_CHILDREN);
    m_Renderer->m_QueueTranslucent = false;
    ASSERT_EQ(m_Renderer->m_TranslucentQueue.size(), 1u);
    EXPECT_EQ(m_Renderer->m_TranslucentQueue[0].m_Node, front);
    // The depth in view space is the node's z minus the eye's: 0 - (-5) = 5.
    EXPECT_NEAR(m_Renderer->m_TranslucentQueue[0].m_ViewPosition[2], 5.0f, 1e-4);
    m_Renderer->DrawNodeTree(front, DRAW_CHILDREN | DRAW_TRANSLUCENT);
    const auto pixels = EndAndRead();
    // Equal parts of green and red give about 127 in both channels, hence 0x808000 with a
    // tolerance of 12. At least 95 of the 10 by 10 pixels must match.
    EXPECT_GE(CountNear(pixels, 155, 115, 165, 125, 0x808000, 12), 95); // half green over red
    EXPECT_GE(CountNear(pixels, 130, 90, 135, 95, 0xFF0000), 25);        // red around it
}

TEST_F(NODE_DRAWING_TEST, TwoSidedSubsetDrawsItsBackAndRestoresCulling)
{
    MESH_NODE* node = AddMeshNode(Quad(), Solid("RED", 1, 0, 0), VECTOR3(0, 0, 0));
    MATRIX turned;
    turned.SetRotationY(3.14159265f);
    node->SetRotation(turned); // its back faces the camera
    BeginBlack();
    m_Renderer->SetLighting(FALSE);
    m_Renderer->SetCullMode(D3DCULL_CCW);
    m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
    // Read while the scene is still open, because the second draw goes into the same frame. The
    // patch has to be free of red here, or the 100 pixels counted afterwards would prove nothing.
    auto pixels = ReadBackBuffer();
    EXPECT_EQ(CountNear(pixels, 155, 115, 165, 125, 0xFF0000), 0);
    node->GetMesh()->m_Subsets[0]->m_Flags |= SUBSET_DRAW_TWO_SIDED;
    m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
    pixels = EndAndRead();
    EXPECT_EQ(CountNear(pixels, 155, 115, 165, 125, 0xFF0000), 100);
    // Drawing the back needs another cull mode for a moment; the mode set before the draw must be
    // in force again afterwards, or later meshes would show their backs too.
    EXPECT_EQ(m_Renderer->m_CullMode, DWORD(D3DCULL_CCW));
}

TEST_F(NODE_DRAWING_TEST, BaseLightPassLightsTheSideFacingTheLightOnBothPaths)
{
    for (bool shader : {false, true})
    {
        if (!UseShaderPath(shader))
            continue;
        MESH_NODE* node = AddMeshNode(Sphere(2), Solid("WHITE", 1, 1, 1), VECTOR3(0, 0, 0));
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Direction = {1, 0, 0}; // shining to the right: the left side is lit
        light.Diffuse = {1, 1, 1, 1};
        // The light is given both as a base light and through slot 0, so that the same body serves
        // both paths.
        m_Renderer->m_BaseLights[0] = light;
        BeginBlack();
        // Ambient light is black, so the side turned away stays dark and the difference between
        // the sides comes from the light alone.
        m_Renderer->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        LIGHT_NODE slot;
        slot.SetDirectional(VECTOR3(1, 0, 0), {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        m_Renderer->SetLightSlot(0, &slot);
        m_Renderer->EnableLightSlot(0, &slot);
        m_Renderer->DrawNodeTree(node, DRAW_CHILDREN | DRAW_BASE_LIGHT | (shader ? DRAW_SHADER_PATH : 0));
        const auto pixels = EndAndRead();
        // The two patches mirror each other about x = 160 (110 to 140 against 180 to 210), so the
        // sphere's shape affects both alike and only the light's direction can make them differ.
        const double left = Brightness(pixels, 110, 110, 140, 130);
        const double right = Brightness(pixels, 180, 110, 210, 130);
        EXPECT_GT(left, right + 150) << (shader ? "shader" : "fixed");
        // The light in the slot is a local of this round, so the slot is emptied before it goes
        // out of scope.
        m_Renderer->EnableLightSlot(0, nullptr);
    }
}

TEST_F(NODE_DRAWING_TEST, DynamicLightAddsItsLightToTheNearSideOnBothPaths)
{
    for (bool shader : {false, true})
    {
        if (!UseShaderPath(shader))
            continue;
        CreateLightingTextures();
        MESH_NODE* node = AddMeshNode(Sphere(2), Solid("WHITE", 1, 1, 1), VECTOR3(0, 0, 0));
        DYNAMIC_LIGHT light;
        // The nearest point of the sphere is about 2.1 units from the light (the square root of
        // 17, less the radius 2). The rightmost point is about 6.1 away, beyond the range of 6,
        // and faces away as well.
        light.SetPoint(VECTOR3(-4, 0, -1), 6, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.m_WorldShadows = light.m_ObjectShadows = false;
        BeginBlack();
        m_Renderer->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        m_Renderer->m_CurrentLight = &light;
        m_Renderer->SetLightSlot(0, &light);
        m_Renderer->EnableLightSlot(0, &light);
        m_Renderer->DrawNodeTree(node, DRAW_CHILDREN | DRAW_LIGHT | (shader ? DRAW_SHADER_PATH : 0));
        // DRAW_LIGHT works with m_CurrentLight, which points to a local here and must not outlive
        // it.
        m_Renderer->m_CurrentLight = nullptr;
        m_Renderer->EnableLightSlot(0, nullptr);
        const auto pixels = EndAndRead();
        EXPECT_GT(Brightness(pixels, 85, 110, 115, 130), Brightness(pixels, 205, 110, 235, 130) + 100)
            << (shader ? "shader" : "fixed");
        ReleaseLightingTextures();
    }
}

// Skinning is put off while a mesh is out of view, unless it casts a shadow for a visible light.
// The root is moved through three places: out of view, out of view with a shadow, and in view. Two
// mesh flags tell whether the skinning was postponed or done.
TEST_F(NODE_DRAWING_TEST, SkinnedMeshOutOfViewWaitsForItsSkinning)
{
    auto root = std::make_unique<GROUP_NODE>();
    root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    auto* bone = new BONE_NODE;
    bone->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    bone->m_BoneFlags = BONE_FLAG_SKIN;
    bone->SetParent(root.get());
    auto* node = new MESH_NODE;
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node->SetParent(root.get());
    MESH_GEOMETRY quad = Quad();
    std::vector<SKIN_ENTRY> entries(quad.m_Positions.size());
    for (SKIN_ENTRY& entry : entries)
    {
        // A single influence with the full weight of 1 makes each vertex follow the bone rigidly.
        entry.m_InfluenceCount = 1;
        entry.m_Weights[0] = 1.0f;
    }
    MESH* mesh = CreateSkinnedMeshFromGeometry(quad, entries);
    ASSERT_NE(mesh, nullptr);
    node->AddLevel(mesh);

    root->SetPosition(VECTOR3(0, 0, -50)); // behind the camera
    EXPECT_TRUE(m_Renderer->UpdateNodeTree(root.get()));
    EXPECT_TRUE(mesh->m_Flags & MESH_DRAW_SKIN_OUT_OF_DATE);
    EXPECT_EQ(g_BonePalette.GetCount(), 1);
    // Cleared before the next update, so that finding the flag set afterwards proves that this
    // update did the skinning. The same is done again before the mesh comes into view.
    mesh->m_Flags &= ~uint32_t(MESH_FLAG_SKIN_CHANGED);

    // Still out of view, but casting a shadow for a visible light: skinned.
    DYNAMIC_LIGHT light;
    light.m_Visible = true;
    auto* casters = new SHADOW_CASTER_LIST;
    casters->m_Nodes.Append(node);
    auto* volume = new POINT_SHADOW_VOLUME;
    volume->m_Node = node;
    casters->m_Volumes.Append(volume);
    light.m_CasterLists.Append(casters);
    const std::vector<DYNAMIC_LIGHT*> lights = {&light};
    m_Renderer->m_WorldLights = &lights;
    EXPECT_TRUE(m_Renderer->NodeCastsShadow(node));
    // Moved one unit on, so the update has a changed transform to work with while the mesh is
    // still behind the camera.
    root->SetPosition(VECTOR3(0, 0, -51));
    EXPECT_TRUE(m_Renderer->UpdateNodeTree(root.get()));
    EXPECT_TRUE(mesh->m_Flags & MESH_FLAG_SKIN_CHANGED);
    // The list, the node and the light stay as they were; disabling the volume alone is enough for
    // the node to stop counting as a caster.
    volume->m_Disabled = true;
    EXPECT_FALSE(m_Renderer->NodeCastsShadow(node));
    // The vector and the light are locals of this test, and the last part must show that being in
    // view is enough without any shadow.
    m_Renderer->m_WorldLights = nullptr;
    mesh->m_Flags &= ~uint32_t(MESH_FLAG_SKIN_CHANGED);

    root->SetPosition(VECTOR3(0, 0, 0));
    EXPECT_TRUE(m_Renderer->UpdateNodeTree(root.get()));
    EXPECT_FALSE(mesh->m_Flags & MESH_DRAW_SKIN_OUT_OF_DATE);
    EXPECT_TRUE(mesh->m_Flags & MESH_FLAG_SKIN_CHANGED);

    // Skinned positions are in world space: drawn with the identity.
    BeginBlack();
    m_Renderer->SetLighting(FALSE);
    m_Renderer->SetCullMode(D3DCULL_NONE);
    m_Renderer->DrawNodeTree(root.get(), DRAW_CHILDREN);
    const auto pixels = EndAndRead();
    EXPECT_EQ(m_Renderer->m_TriangleCount, 2u);
    // Handed over last because the move empties root, which the lines above still use.
    m_Trees.push_back(std::move(root));
}

TEST_F(NODE_DRAWING_TEST, OutlineDrawsTheObjectEnlarged)
{
    // 40 units away the outline is 1.5 times the object's size.
    MESH_NODE* node = AddMeshNode(Quad(), Solid("RED", 1, 0, 0), VECTOR3(0, 0, 35), 4);
    BeginBlack();
    m_Renderer->SetLighting(FALSE);
    m_Renderer->UpdateNodeTree(node);
    m_Renderer->SetCullMode(D3DCULL_NONE);
    // The enlarged blue shape is drawn first and the red object over it, so blue remains only as a
    // border. The tree is updated by hand beforehand, as no DrawNodeTree has run on it yet.
    EXPECT_TRUE(m_Renderer->DrawNodeSolid(node, 0xFF0000FFu));
    m_Renderer->DrawNodeTree(node, DRAW_CHILDREN);
    const auto pixels = EndAndRead();
    int blue = 0, red = 0;
    for (uint32_t p : pixels)
    {
        blue += (p & 0xFFFFFF) == 0x0000FF;
        red += (p & 0xFFFFFF) == 0xFF0000;
    }
    // Keeps the division below from zero and the object large enough that ragged edges hardly
    // affect the ratio.
    ASSERT_GT(red, 100);
    // Blue and red together are the area of the outline, red alone that of the object. A factor of
    // 1.5 in size is 1.5 * 1.5 = 2.25 in area.
    EXPECT_NEAR(double(blue + red) / double(red), 2.25, 0.25);
    EXPECT_EQ(m_Renderer->m_CullMode, DWORD(D3DCULL_NONE));
}

TEST_F(NODE_DRAWING_TEST, ObjectFileTreeDrawsAndPreviewLightsIt)
{
    TEMP_FOLDER folder;
    {
        MESH_GEOMETRY sphere = Sphere(2);
        // The file carries a texture name instead of a texture made by the test, so the loaded
        // tree has to find its texture by that name.
        sphere.m_TextureName = BLANK_TEXTURE_NAME;
        auto tree = std::make_unique<GROUP_NODE>();
        tree->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        auto* child = new MESH_NODE;
        child->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
        child->AddLevel(CreateMeshFromGeometry(sphere));
        child->SetParent(tree.get());
        ASSERT_NE(SaveObjectFileAt(tree.get(), (folder.Path() / "ball.obj").string().c_str()), 0);
    }
    // The tree that was saved is gone by now, so what is drawn below can only come from the file.
    // The bytes are declared before the stream reading them and so outlive it.
    const std::string bytes = folder.ReadFile("ball.obj");
    MESH_COPY_STREAM source("props");
    source.AddFile("ball.obj", bytes.data(), bytes.size());
    std::unique_ptr<SCENE_NODE> loaded(LoadObjectFile("ball.obj", &source, nullptr));
    ASSERT_TRUE(loaded);
    BeginBlack();
    const float position[4] = {-6, 0, -2, 1}, white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    EXPECT_TRUE(m_Renderer->DrawObjectPreview(loaded.get(), position, 20, white, black, black));
    const auto pixels = EndAndRead();
    EXPECT_GT(Brightness(pixels, 110, 110, 140, 130), Brightness(pixels, 180, 110, 210, 130) + 100);
    // The preview sets up its own light and must leave slot 0 empty behind it.
    EXPECT_EQ(m_Renderer->m_LightSlots[0], nullptr);
}

TEST_F(NODE_DRAWING_TEST, LightLoopLightsTheWallOnlyInsideTheLightsRectangle)
{
    for (bool shader : {false, true})
    {
        if (!UseShaderPath(shader))
            continue;
        CreateLightingTextures();
        TEST_LIGHT_WORLD world;
        const LIGHT_SECTION section = AddWall(world, 0);
        world.Finish();
        DYNAMIC_LIGHT light;
        // Half a unit in front of the wall, a range of 1.5 lights a circle of radius about 1.41
        // (the square root of 2.25 - 0.25). It spans x from about -2.91 to -0.09 and so stays left
        // of the middle.
        light.SetPoint(VECTOR3(-1.5f, 0, -0.5f), 1.5f, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        // The bounds are set by hand before gathering. Their right side lies at -1.5 + 1.5 = 0,
        // which projects to the middle of the screen; this is why the rectangle may end only
        // slightly beyond WIDTH / 2.
        light.m_BoundsMin = light.m_Position - VECTOR3(1.5f, 1.5f, 1.5f);
        light.m_BoundsMax = light.m_Position + VECTOR3(1.5f, 1.5f, 1.5f);
        light.m_WorldShadows = light.m_ObjectShadows = false;
        ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
        // The order matters: the merge combines the rectangles that the two calls before it
        // compute.
        light.ComputeScreenRect();
        light.ComputeCornerScreenRect();
        light.MergeScreenRects();
        const int left = int(light.m_ScreenRect[0]), top = int(light.m_ScreenRect[1]);
        const int right = int(light.m_ScreenRect[2]), bottom = int(light.m_ScreenRect[3]);
        ASSERT_LT(left, right);
        ASSERT_LT(right, WIDTH / 2 + 10); // the light is left of the centre

        BeginBlack();
        LIGHT_LOOP loop(&section, 1, nullptr, false);
        loop.DrawLight(light, {});
        loop.Finish();
        const auto pixels = EndAndRead();
        int litInside = 0, litOutside = 0;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
            {
                const bool lit = (pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF) != 0;
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                (inside ? litInside : litOutside) += lit ? 1 : 0;
            }
        EXPECT_GT(litInside, 100) << (shader ? "shader" : "fixed");
        EXPECT_EQ(litOutside, 0) << (shader ? "shader" : "fixed");
        // Starts as TRUE so that a query that fails to write a value cannot pass for a disabled
        // scissor test.
        DWORD scissor = TRUE;
        Device()->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
        EXPECT_EQ(scissor, DWORD(FALSE));
        ReleaseLightingTextures();
    }
}

TEST_F(NODE_DRAWING_TEST, ScreenRectangleOfALightAroundTheCamera)
{
    DYNAMIC_LIGHT light;
    // Reach around the camera: corners lie on both sides of it, and the
    // rectangle must cover the whole screen.
    light.SetPoint(VECTOR3(0, 0, -4), 3, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.ComputeScreenRect();
    EXPECT_FLOAT_EQ(light.m_ScreenRect[0], 0.0f);
    EXPECT_FLOAT_EQ(light.m_ScreenRect[1], 0.0f);
    EXPECT_FLOAT_EQ(light.m_ScreenRect[2], float(WIDTH));
    EXPECT_FLOAT_EQ(light.m_ScreenRect[3], float(HEIGHT));
    // Wholly behind the camera: nothing on screen is lit, the rectangle is empty.
    light.SetPoint(VECTOR3(0, 0, -20), 3, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.ComputeScreenRect();
    EXPECT_GE(light.m_ScreenRect[0], light.m_ScreenRect[2]);
    // Partly behind and off to one side: only the side it reaches.
    light.SetPoint(VECTOR3(6, 0, -5), 4, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.ComputeScreenRect();
    EXPECT_GT(light.m_ScreenRect[0], float(WIDTH) / 2);
    EXPECT_FLOAT_EQ(light.m_ScreenRect[2], float(WIDTH));
}

// Which of the renderer's programs the device holds after each light pass on
// the shader path: the last draw of a level-1 pass is its second, specular one.
TEST_F(NODE_DRAWING_TEST, LightPassesBindTheRenderersPrograms)
{
    if (!UseShaderPath(true))
        GTEST_SKIP() << "no shader path";
    CreateLightingTextures();
    TEST_LIGHT_WORLD world;
    const LIGHT_SECTION section = AddWall(world, 2);
    world.Finish();
    MESH_NODE* ball = AddMeshNode(Sphere(0.6f), Solid("WHITE", 1, 1, 1), VECTOR3(0, 0, 0));
    m_Renderer->UpdateNodeTree(ball);
    struct CASE
    {
        bool spot;
        bool mesh;
        int level;
        int vertex;
        int pixel;
    };
    // A world pass changes to a second vertex program for the specular draw at level 1, while a
    // mesh keeps its vertex program and changes only the pixel program.
    const CASE cases[] = {
        {false, false, 3, VERTEX_PROGRAM_WORLD_POINT, PIXEL_PROGRAM_POINT},
        {false, false, 1, VERTEX_PROGRAM_WORLD_POINT_SECOND, PIXEL_PROGRAM_POINT_SPECULAR},
        {true, false, 3, VERTEX_PROGRAM_WORLD_SPOT, PIXEL_PROGRAM_SPOT},
        {true, false, 1, VERTEX_PROGRAM_WORLD_SPOT_SECOND, PIXEL_PROGRAM_SPOT_SPECULAR},
        {false, true, 3, VERTEX_PROGRAM_MESH_POINT, PIXEL_PROGRAM_POINT},
        {false, true, 1, VERTEX_PROGRAM_MESH_POINT, PIXEL_PROGRAM_POINT_SPECULAR},
        {true, true, 3, VERTEX_PROGRAM_MESH_SPOT, PIXEL_PROGRAM_SPOT},
        {true, true, 1, VERTEX_PROGRAM_MESH_SPOT, PIXEL_PROGRAM_SPOT_SPECULAR},
    };
    for (const CASE& c : cases)
    {
        DYNAMIC_LIGHT light;
        light.SetPoint(VECTOR3(0, 0, -3), 8, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        if (c.spot)
        {
            light.SetType(LIGHT_TYPE_SPOT);
            // In Direct3D, Phi is the full outer angle of the cone and Theta the inner one, which
            // must not exceed it. The bounds are updated only after the type and the angles are in
            // place.
            light.m_Light.Phi = 0.6f;
            light.m_Light.Theta = 0.5f;
        }
        light.m_WorldShadows = light.m_ObjectShadows = false;
        light.m_Mode = 1;
        light.UpdateBounds();
        ASSERT_TRUE(c.spot ? GatherSpotLightGeometry(world, &light, nullptr)
                           : GatherPointLightGeometry(world, &light, nullptr));
        g_ShaderLevel = c.level;
        BeginBlack();
        if (c.mesh)
        {
            m_Renderer->m_CurrentLight = &light;
            m_Renderer->DrawNodeTree(ball, DRAW_CHILDREN | DRAW_LIGHT | DRAW_SHADER_PATH);
            m_Renderer->m_CurrentLight = nullptr;
        }
        else if (c.spot)
            light.DrawShaderSpotPass(&section, 1, nullptr);
        else
            light.DrawShaderPointPass(&section, 1, nullptr);
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
        // Both queries add a reference to the shader they return, which is why they are released
        // at the end of the round. They come before EndScene, straight after the draw in question.
        Device()->GetVertexShader(&vertex);
        Device()->GetPixelShader(&pixel);
        m_Renderer->EndScene();
        const char* what = c.mesh ? (c.spot ? "mesh spot" : "mesh point") : (c.spot ? "world spot" : "world point");
        EXPECT_EQ(vertex, m_Renderer->GetVertexPrograms().m_Programs[c.vertex]) << what << " level " << c.level;
        EXPECT_EQ(pixel, m_Renderer->GetPixelPrograms().m_Slots[c.pixel]) << what << " level " << c.level;
        // If a program had failed to load, the device and the table could both hold null and the
        // comparison above would still succeed.
        EXPECT_NE(pixel, nullptr) << what;
        if (vertex)
            vertex->Release();
        if (pixel)
            pixel->Release();
    }
    ReleaseLightingTextures();
}

// A spot light shining straight at the middle of a flat mesh facing the
// camera: its spot is centred there and falls off alike in every direction.
// (On the fixed-function path only the quad's four corners would be lit.)
TEST_F(NODE_DRAWING_TEST, SpotLightOnAFlatMeshIsCentredWhereItPoints)
{
    if (!UseShaderPath(true))
        GTEST_SKIP() << "no shader path";
    CreateLightingTextures();
    // At scale 3 the quad has only four vertices for an area of 6 by 6, so a round spot in its
    // middle can only come from lighting each pixel.
    MESH_NODE* quad = AddMeshNode(Quad(), Solid("WHITE", 1, 1, 1), VECTOR3(0, 0, 0), 3);
    DYNAMIC_LIGHT light;
    light.SetSpot(VECTOR3(0, 0, -3), VECTOR3(0, 0, 1), 8, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0.3f, 0.6f, 1, 0,
                  0);
    light.m_WorldShadows = light.m_ObjectShadows = false;
    BeginBlack();
    m_Renderer->m_CurrentLight = &light;
    m_Renderer->DrawNodeTree(quad, DRAW_CHILDREN | DRAW_LIGHT | DRAW_SHADER_PATH);
    m_Renderer->m_CurrentLight = nullptr;
    const auto pixels = EndAndRead();
    ReleaseLightingTextures();

    // The brightness-weighted centre of the lit pixels is the screen's centre.
    double sum = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
        {
            const double b = Brightness(pixels, x, y, x + 1, y + 1);
            sum += b, sumX += b * x, sumY += b * y;
        }
    // A black frame would otherwise lead to a division by zero below.
    ASSERT_GT(sum, 0);
    // Pixel indices run from 0 to WIDTH - 1, so a perfectly centred spot averages half a pixel
    // below WIDTH / 2; the tolerance of 2 covers that.
    EXPECT_NEAR(sumX / sum, WIDTH / 2.0, 2.0);
    EXPECT_NEAR(sumY / sum, HEIGHT / 2.0, 2.0);
    // The centre is the brightest; points as far left, right, up and down
    // of it are alike.
    auto around = [&](int x, int y) { return Brightness(pixels, x - 1, y - 1, x + 2, y + 2); };
    const int cx = WIDTH / 2, cy = HEIGHT / 2, d = 12;
    const double centre = around(cx, cy);
    const double left = around(cx - d, cy), right = around(cx + d, cy);
    const double up = around(cx, cy - d), down = around(cx, cy + d);
    EXPECT_GT(centre, 60);
    // The four points 12 pixels out must be visibly darker than the centre. Without this an evenly
    // lit quad would also pass the symmetry checks below.
    EXPECT_GT(centre, std::max({left, right, up, down}) + 5);
    EXPECT_NEAR(left, right, 6);
    EXPECT_NEAR(up, down, 6);
    EXPECT_NEAR(left, up, 6);
}

TEST_F(NODE_DRAWING_TEST, SpotLightLightsTheWallAndTheTreeInItsCone)
{
    for (bool shader : {false, true})
    {
        if (!UseShaderPath(shader))
            continue;
        CreateLightingTextures();
        TEST_LIGHT_WORLD world;
        const LIGHT_SECTION section = AddWall(world, 2);
        world.Finish();
        MESH_NODE* ball = AddMeshNode(Sphere(0.6f), Solid("WHITE", 1, 1, 1), VECTOR3(-1.2f, 0, 0));
        m_Renderer->UpdateNodeTree(ball);

        // Shining from in front of the left part of the scene straight at the wall.
        DYNAMIC_LIGHT light;
        light.SetPoint(VECTOR3(-1.2f, 0, -3), 8, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.SetType(LIGHT_TYPE_SPOT);
        // An outer angle of 0.6 is 0.3 to each side of the axis. On the wall, 5 units from the
        // light, the spot has a radius of about 1.55 (5 * tan 0.3) and ends near x = 0.35, far
        // from the patch that must stay dark.
        light.m_Light.Phi = 0.6f;
        light.m_Light.Theta = 0.5f;
        light.m_WorldShadows = false;
        light.m_ObjectShadows = true; // the ball receives the light
        light.m_Mode = 1;
        light.UpdateBounds();
        ASSERT_TRUE(GatherSpotLightGeometry(world, &light, nullptr));
        light.ComputeScreenRect();

        BeginBlack();
        LIGHT_LOOP loop(&section, 1, nullptr, false);
        int batches = 0;
        // The loop calls this on the fixed-function path only; on the shader path it draws the
        // section itself and the count stays 0. The lambda holds references to the light and the
        // counter, both declared before the loop and so alive as long as it is.
        loop.m_DrawWorldBatchesLit = [&] {
            ++batches;
            light.DrawFixedSpotPass(); // stands in for the world's batches here
        };
        loop.DrawLight(light, {ball});
        loop.Finish();
        const auto pixels = EndAndRead();
        EXPECT_EQ(batches, shader ? 0 : 1);
        // The ball (left of the centre) is lit; the wall right of it is not.
        EXPECT_GT(Brightness(pixels, 125, 112, 135, 128), 60) << (shader ? "shader" : "fixed");
        EXPECT_LT(Brightness(pixels, 250, 110, 300, 130), 5) << (shader ? "shader" : "fixed");
        ReleaseLightingTextures();
    }
}

TEST_F(NODE_DRAWING_TEST, WorldShadowVolumeKeepsTheLightOffTheShadowedWall)
{
    ASSERT_TRUE(UseShaderPath(false));
    CreateLightingTextures();
    TEST_LIGHT_WORLD world;
    AddWall(world, 0);
    // An occluder between the light and the wall, its back to the light.
    world.AddPolygon({{-0.3f, -0.3f, -0.75f}, {0.3f, 0.3f, -0.75f}, {-0.3f, 0.3f, -0.75f}}, -1);
    world.AddPolygon({{-0.3f, -0.3f, -0.75f}, {0.3f, -0.3f, -0.75f}, {0.3f, 0.3f, -0.75f}}, -1);
    world.Finish();
    // The wall's two triangles come first, so plane 2 is the occluder's; a positive c confirms
    // that it faces away from the light.
    ASSERT_GT(world.m_Planes[2].c, 0.0f);
    DYNAMIC_LIGHT light;
    // The occluder at z = -0.75 is halfway between the light and the wall, so its half size of 0.3
    // doubles to a shadow of 0.6 to each side of the centre.
    light.SetPoint(VECTOR3(0, 0, -1.5f), 3, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
    light.m_BoundsMin = light.m_Position - VECTOR3(3, 3, 3);
    light.m_BoundsMax = light.m_Position + VECTOR3(3, 3, 3);
    light.m_ObjectShadows = false;
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    ASSERT_GT(light.m_ShadowIndices.m_Count, 0);
    light.ComputeScreenRect();

    BeginBlack();
    // Shadow volumes are counted in the stencil buffer against the depth already drawn, so the
    // wall's depth has to be there before the loop runs.
    DrawWallDepth();
    LIGHT_LOOP loop(nullptr, 0, nullptr, false);
    loop.DrawLight(light, {});
    loop.Finish();
    EXPECT_GT(loop.m_WorldVolumeTriangles, 0);
    const auto pixels = EndAndRead();
    // The occluder's shadow on the wall (centre) is dark, the light around it is not.
    EXPECT_LT(Brightness(pixels, 155, 115, 165, 125), 10);
    EXPECT_GT(Brightness(pixels, 100, 115, 110, 125), 60);
    // A stencil test left on would cut holes into whatever is drawn after the lights.
    EXPECT_EQ(m_Renderer->m_StencilEnable, DWORD(FALSE));
}

TEST_F(NODE_DRAWING_TEST, ObjectShadowVolumeKeepsTheLightOffTheWallOnBothPaths)
{
    for (bool shader : {false, true})
    {
        if (!UseShaderPath(shader))
            continue;
        CreateLightingTextures();
        TEST_LIGHT_WORLD world;
        const LIGHT_SECTION section = AddWall(world, 0);
        world.Finish();
        MESH_NODE* ball = AddMeshNode(Sphere(0.3f), Solid("WHITE", 1, 1, 1), VECTOR3(0, 0, -0.75f));
        // The node needs its current transform before the caster list below is built from it.
        m_Renderer->UpdateNodeTree(ball);
        DYNAMIC_LIGHT light;
        light.SetPoint(VECTOR3(0, 0, -1.5f), 3, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0, 0);
        light.m_BoundsMin = light.m_Position - VECTOR3(3, 3, 3);
        light.m_BoundsMax = light.m_Position + VECTOR3(3, 3, 3);
        // With world shadows off, a dark centre can only be the work of the ball's volume.
        light.m_WorldShadows = false;
        light.m_Mode = 1;
        auto* casters = new SHADOW_CASTER_LIST;
        // Added after the light has its position and bounds, because the list is built for this
        // particular light.
        casters->AddNodeTree(ball, &light);
        light.m_CasterLists.Append(casters);
        ASSERT_EQ(casters->m_Volumes.GetCount(), 1);
        ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
        light.ComputeScreenRect();

        BeginBlack();
        DrawWallDepth();
        LIGHT_LOOP loop(&section, 1, nullptr, false);
        loop.DrawLight(light, {});
        loop.Finish();
        const auto pixels = EndAndRead();
        // The ball's shadow covers the middle of the wall; around it the wall is lit.
        EXPECT_LT(Brightness(pixels, 157, 117, 163, 123), 10) << (shader ? "shader" : "fixed");
        EXPECT_GT(Brightness(pixels, 100, 115, 110, 125), 60) << (shader ? "shader" : "fixed");
        ReleaseLightingTextures();
    }
}

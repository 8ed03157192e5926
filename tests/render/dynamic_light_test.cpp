/*
 * Checks the dynamic light together with the global lighting path and shader level that decide
 * which shadow modes it may use. It follows a light through construction, mode changes, a lost and
 * reset device, and destruction, when its caster lists must vanish from their holder and the
 * renderer must drop its pointer to it. The lighting settings are globals, so the fixture resets
 * them before and after each test.
 */
#include "render_test_fixture.h"

#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/lighting_path.h"
#include "render/mesh_declarations.h"
#include "render/shadow_passes.h"
#include "light_test_world.h"

namespace
{
// Stands for a world entry that keeps the caster lists made for it.
class ENTRY_HOLDER : public SHADOW_CASTER_HOLDER
{
public:
    // Called while a list is being deleted, so it only drops the pointer and must not delete the
    // list again.
    void ForgetCasterList(SHADOW_CASTER_LIST* list) override { std::erase(m_Lists, list); }
    std::vector<SHADOW_CASTER_LIST*> m_Lists;
};

class DYNAMIC_LIGHT_TEST : public RENDERER_TEST
{
protected:
    void SetUp() override
    {
        RENDERER_TEST::SetUp();
        ResetLightingPathState();
    }
    void TearDown() override
    {
        // The declarations are device objects, so they go before the base class takes the device
        // down.
        ReleaseMeshLayoutDeclarations();
        ResetLightingPathState();
        // Left on, this switch would also deny shaders to devices created by later tests.
        D3D9SetFixedFunctionOnly(false);
        RENDERER_TEST::TearDown();
    }
};
} // namespace

TEST_F(DYNAMIC_LIGHT_TEST, ConstructionTakesTheDefaults)
{
    // The constructor copies the default mode, so it has to be set first.
    g_DefaultShadowMode = 1;
    DYNAMIC_LIGHT light;
    EXPECT_EQ(light.m_Mode, 1);
    EXPECT_TRUE(light.m_WorldShadows && light.m_ObjectShadows && light.m_Enabled);
    EXPECT_EQ(light.m_CachedPosition, VECTOR3(9999, 9999, 9999));
    EXPECT_EQ(light.m_ShadowMapSize, 512);
    EXPECT_FLOAT_EQ(light.m_ShadowDepthBias, -0.007f);
    // The polygon array has its full size from the start, while the lit buffer has no device
    // buffer behind it yet.
    EXPECT_EQ(int(light.m_Polygons.size()), LIGHT_POLYGON_CAPACITY);
    EXPECT_EQ(light.m_LitBuffer.m_Buffer, nullptr);
}

TEST_F(DYNAMIC_LIGHT_TEST, LightingPathFollowsTheDevice)
{
    EXPECT_EQ(SelectLightingPath(), LIGHTING_PATH_SHADER);
    EXPECT_FALSE(g_FixedFunctionLighting);
    EXPECT_EQ(g_ShaderLevel, 3);
    EXPECT_TRUE(SetLightingPath(1));
    EXPECT_EQ(g_LightingPath, 1);
    EXPECT_TRUE(g_FixedFunctionLighting);
    // A path that does not exist still returns true but leaves the current one in place, so
    // callers must read g_LightingPath to learn the outcome.
    EXPECT_TRUE(SetLightingPath(7));
    EXPECT_EQ(g_LightingPath, 1);
    EXPECT_TRUE(SetLightingPath(2));
    EXPECT_EQ(g_LightingPath, 2);

    // A card without programmable shaders keeps the fixed-function path.
    DestroyGlobalRenderer();
    // The switch must be set before the new device is created. The old renderer is gone by then,
    // so m_Renderer has to take the new one for TearDown and the calls below.
    D3D9SetFixedFunctionOnly(true);
    m_Renderer = CreateGlobalRenderer();
    ASSERT_TRUE(m_Renderer->CreateDevice(nullptr, WIDTH, HEIGHT, 0x605));
    EXPECT_EQ(SelectLightingPath(), LIGHTING_PATH_FIXED_FUNCTION);
    EXPECT_TRUE(SetLightingPath(2));
    EXPECT_EQ(g_LightingPath, 1);
    // A request for level 3 is cut down to what the card offers, here none.
    EXPECT_EQ(SelectShaderLevel(3), 0);
}

TEST_F(DYNAMIC_LIGHT_TEST, ShadowFlagsAndModes)
{
    DYNAMIC_LIGHT light;
    SetLightingPath(2);
    // This bit depends on the device's stencil caps, so it is worked out instead of being fixed in
    // the expected values.
    const uint32_t twoSided = (m_Renderer->GetCaps().StencilCaps & D3DSTENCILCAPS_TWOSIDED) ? 0x10u : 0u;
    EXPECT_EQ(light.GetShadowFlags(), 0x63u | twoSided);
    light.m_WorldShadows = false;
    SetLightingPath(1);
    // The two changes together clear the bits 0x41: 0x63 becomes 0x22.
    EXPECT_EQ(light.GetShadowFlags(), 0x22u | twoSided);

    EXPECT_EQ(light.SetShadowMode(0), 0);
    // Numbers outside the known modes give 0, as a request for no shadows does.
    EXPECT_EQ(light.SetShadowMode(5), 0);
    g_ShaderLevel = 3;
    EXPECT_EQ(light.SetShadowMode(3), 3);
    EXPECT_EQ(light.m_Mode, 3);
    g_ShaderLevel = 2;
    // Mode 4 is not granted at shader level 2 and falls back to mode 1, which itself needs a
    // stencil buffer; without one the result is 0.
    EXPECT_EQ(light.SetShadowMode(4), m_Renderer->HasStencil() ? 1 : 0);
    EXPECT_EQ(light.SetShadowMode(1), m_Renderer->HasStencil() ? 1 : 0);
}

TEST_F(DYNAMIC_LIGHT_TEST, DestroyedLightLeavesNoCasterListWithItsHolder)
{
    // Declared outside the block so that it outlives the light, whose destructor calls back into
    // it.
    ENTRY_HOLDER holder;
    {
        DYNAMIC_LIGHT light;
        for (int i = 0; i < 3; ++i)
        {
            auto* list = new SHADOW_CASTER_LIST;
            list->SetHolder(&holder);
            holder.m_Lists.push_back(list);
            // From here the light owns the list; the holder keeps only a plain pointer.
            light.m_CasterLists.Append(list);
        }
        // Deleting one list on its own tells the holder too.
        light.DeleteCasterList(light.m_CasterLists[0]);
        EXPECT_EQ(holder.m_Lists.size(), 2u);
        EXPECT_EQ(light.m_CasterLists.GetCount(), 2);
        // The light's destructor must clear this, or the renderer would be left pointing at a dead
        // object.
        m_Renderer->m_CurrentLight = &light;
    }
    EXPECT_TRUE(holder.m_Lists.empty());
    EXPECT_EQ(m_Renderer->m_CurrentLight, nullptr);
}

TEST_F(DYNAMIC_LIGHT_TEST, LostDeviceDropsTheBuffersAndTheLightRegathers)
{
    TEST_LIGHT_WORLD world;
    world.AddFloor(1, 1, 0, 0);
    world.AddPolygon({{0, 1, 0}, {1, 1, 1}, {0, 1, 1}}, 0); // faces down: a shadow
    world.Finish();
    DYNAMIC_LIGHT light;
    light.SetPoint(VECTOR3(0, 2, 0), 4, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 1, 0, 0);
    // The bounds are the light's position plus and minus 4 on each axis, so y runs from -2 to 6.
    light.m_BoundsMin.Set(-4, -2, -4);
    light.m_BoundsMax.Set(4, 6, 4);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    ASSERT_NE(light.m_ShadowVertices.m_Buffer, nullptr);
    const int capacity = light.m_LitBuffer.m_Capacity;
    light.OnLostDevice();
    light.OnLostDevice(); // twice is harmless
    EXPECT_EQ(light.m_LitBuffer.m_Buffer, nullptr);
    EXPECT_EQ(light.m_ShadowVertices.m_Buffer, nullptr);
    EXPECT_EQ(light.m_ShadowIndices.m_Buffer, nullptr);
    // Counts cannot be negative, so a zero sum means that all three are zero. The capacity,
    // checked next, survives the loss.
    EXPECT_EQ(light.m_LitBuffer.m_Count + light.m_ShadowVertices.m_Count + light.m_ShadowIndices.m_Count, 0);
    EXPECT_EQ(light.m_LitBuffer.m_Capacity, capacity);
    EXPECT_TRUE(light.OnResetDevice());
    // No real light position equals this, so the next gather rebuilds although the light has not
    // moved.
    EXPECT_EQ(light.m_CachedPosition.x, FLT_MAX);
    ASSERT_TRUE(GatherPointLightGeometry(world, &light, nullptr));
    EXPECT_EQ(light.m_LitBuffer.m_Count, 6);
    EXPECT_GT(light.m_ShadowIndices.m_Count, 0);
}

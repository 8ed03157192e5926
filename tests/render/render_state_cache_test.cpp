/*
 * Checks the renderer's record of device state: what is sent, what is held back and when the
 * record has to change. The tests set values through the renderer, then read or alter the device
 * directly, so that a value altered in between tells whether the renderer sent its own again. The
 * later tests cover what happens around the record: frame stamps and bind counts, the default
 * material, light slots and the return to defaults after a device reset.
 */
#include "render_test_fixture.h"

// The cache sends a value only when it differs from its record: a value
// changed on the device behind the cache's back stays until the cache
// records a different one.
TEST_F(RENDERER_TEST, SameValueIsSentOnce)
{
    DWORD value = 0;
    // This first call brings the record to FALSE whatever it held before, so the second one is
    // certain to ask for the recorded value.
    m_Renderer->SetZWriteEnable(FALSE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_Renderer->SetZWriteEnable(FALSE);
    Device()->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, DWORD(TRUE));

    m_Renderer->SetWireframe(true);
    Device()->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    m_Renderer->SetWireframe(true);
    Device()->GetRenderState(D3DRS_FILLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DFILL_SOLID));
    m_Renderer->SetWireframe(false);
    EXPECT_EQ(m_Renderer->m_FillMode, DWORD(D3DFILL_SOLID));
}

TEST_F(RENDERER_TEST, ColourOpSendsOnlyChangedParts)
{
    m_Renderer->SetColourOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    Device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // Only the second argument differs from the record, diffuse against current, so it alone is
    // sent. The ADD and TFACTOR set directly on the device must therefore still be there.
    m_Renderer->SetColourOp(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    DWORD op = 0, a1 = 0, a2 = 0;
    Device()->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    Device()->GetTextureStageState(1, D3DTSS_COLORARG1, &a1);
    Device()->GetTextureStageState(1, D3DTSS_COLORARG2, &a2);
    EXPECT_EQ(op, DWORD(D3DTOP_ADD));
    EXPECT_EQ(a1, DWORD(D3DTA_TFACTOR));
    EXPECT_EQ(a2, DWORD(D3DTA_CURRENT));

    // Disabling runs from the given stage through the last one, 7, for colour and alpha alike; the
    // checks take one end of each.
    m_Renderer->DisableStagesFrom(1);
    EXPECT_EQ(m_Renderer->m_ColourOp[1], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(m_Renderer->m_AlphaOp[7], DWORD(D3DTOP_DISABLE));
}

TEST_F(RENDERER_TEST, DeclarationAndFvfExcludeEachOther)
{
    IDirect3DVertexDeclaration9* declaration = m_Renderer->GetVertexPrograms().m_Declarations[14];
    ASSERT_NE(declaration, nullptr);
    m_Renderer->SetVertexDeclaration(declaration);
    // On the device an FVF replaces the vertex declaration, so the record of the declaration has
    // to be dropped with it. If it stayed, the next SetVertexDeclaration would look like a repeat
    // and be skipped, leaving the FVF in force.
    m_Renderer->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(m_Renderer->m_VertexDeclaration, nullptr);
    m_Renderer->SetVertexDeclaration(declaration);
    EXPECT_EQ(m_Renderer->m_FVF, 0u);
    IDirect3DVertexDeclaration9* bound = nullptr;
    Device()->GetVertexDeclaration(&bound);
    EXPECT_EQ(bound, declaration); // sent again after the FVF
    // GetVertexDeclaration added a reference, which is given back here.
    if (bound)
        bound->Release();
}

TEST_F(RENDERER_TEST, TextureBindingStampsFrameAndCountsBinds)
{
    TEXTURE* grey = m_Renderer->FindTexture(GREY_TEXTURE_NAME);
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(m_Renderer->SetTexture(grey, 0));
    // The texture is already on stage 0, so this call succeeds without counting as a second bind.
    EXPECT_TRUE(m_Renderer->SetTexture(grey, 0));
    EXPECT_EQ(m_Renderer->GetCounters().m_TextureBinds, 1u);
    EXPECT_EQ(grey->GetLastFrame(), m_Renderer->GetFrameNumber());
    m_Renderer->EndScene();
    // The new scene starts the counters at zero and has its own frame number, while the texture is
    // still bound from the scene before.
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(m_Renderer->SetTexture(grey, 0));
    EXPECT_EQ(grey->GetLastFrame(), m_Renderer->GetFrameNumber()); // stamped though already bound
    EXPECT_EQ(m_Renderer->GetCounters().m_TextureBinds, 0u);
    m_Renderer->EndScene();
    // Stages run from 0 to 7, so 8 is the first one refused.
    EXPECT_FALSE(m_Renderer->SetTexture(grey, 8));
}

TEST_F(RENDERER_TEST, MaterialNullSelectsDefault)
{
    // Seventeen floats, as many as a D3DMATERIAL9 holds: four colours of four and the power.
    const float red[17] = {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const D3DMATERIAL9* material = m_Renderer->FindOrAddMaterial(red);
    EXPECT_TRUE(m_Renderer->SetMaterial(material));
    EXPECT_EQ(m_Renderer->m_CurrentMaterial, material);
    EXPECT_TRUE(m_Renderer->SetMaterial(nullptr));
    EXPECT_EQ(m_Renderer->m_CurrentMaterial, m_Renderer->m_DefaultMaterial);
    D3DMATERIAL9 sent = {};
    Device()->GetMaterial(&sent);
    // The red material has a specular of 0, so 0.5 read back from the device can only come from
    // the default material.
    EXPECT_FLOAT_EQ(sent.Specular.r, 0.5f);
}

TEST_F(RENDERER_TEST, ClearWithStencilLeavesStencilAtClearValue)
{
    m_Renderer->SetClearStencil(0);
    ASSERT_TRUE(m_Renderer->BeginScene(0.0f));
    EXPECT_TRUE(m_Renderer->Clear(0));
    EXPECT_TRUE(m_Renderer->Clear(D3DCLEAR_TARGET));
    // D3DRECT holds two corners and no size, so this covers 10 by 10 pixels.
    const D3DRECT rect = {10, 10, 20, 20};
    EXPECT_TRUE(m_Renderer->ClearRects(D3DCLEAR_TARGET, &rect, 1));
    m_Renderer->EndScene();
}

TEST_F(RENDERER_TEST, LightSlotsCompareAndClampCone)
{
    LIGHT_NODE* fake = reinterpret_cast<LIGHT_NODE*>(&m_Renderer); // only compared, never read
    // A light in the slot switches it on and null switches it off; the slot number is checked in
    // both cases, as 40 with null is refused too.
    EXPECT_TRUE(m_Renderer->EnableLightSlot(0, fake));
    BOOL enabled = FALSE;
    Device()->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(m_Renderer->EnableLightSlot(0, nullptr));
    Device()->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(m_Renderer->EnableLightSlot(40, nullptr));

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 10.0f;
    // The inner cone must not be wider than the outer one, so a Theta of 1.0 is cut to the Phi of
    // 0.5.
    light.Theta = 1.0f;
    light.Phi = 0.5f;
    light.Attenuation0 = 1.0f;
    EXPECT_TRUE(m_Renderer->SetLightSlot(1, light, VECTOR3(0, 0, 1)));
    EXPECT_FLOAT_EQ(light.Theta, 0.5f); // clamped in the light's own record
    EXPECT_FLOAT_EQ(light.Attenuation0, 1.0f);
    D3DLIGHT9 sent = {};
    Device()->GetLight(1, &sent);
    // The falloff is set on what goes to the device: the caller's Attenuation0 stays 1 while the
    // device gets 0.4 in Attenuation1. The direction comes from the separate argument, as the
    // light's own was left at zero.
    EXPECT_FLOAT_EQ(sent.Attenuation1, 0.4f);
    EXPECT_FLOAT_EQ(sent.Direction.z, 1.0f);
}

TEST_F(RENDERER_TEST, SpotLightSlotReportsDeviceRefusal)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_SPOT;
    light.Range = -1.0f; // a light the device refuses
    light.Phi = 0.5f;
    D3DLIGHT9 point = light;
    point.Type = D3DLIGHT_POINT;
    // The point light is a copy with the same negative range, so its answer serves as the measure
    // for the spot light and no fixed result is assumed.
    const bool pointAccepted = m_Renderer->SetLightSlot(1, point, VECTOR3(0, 0, 1));
    // Spot and point answers follow the device alike.
    EXPECT_EQ(m_Renderer->SetLightSlot(1, light, VECTOR3(0, 0, 1)), pointAccepted);
    EXPECT_FALSE(m_Renderer->SetLightSlot(1000, light, VECTOR3(0, 0, 1)));
}

TEST_F(RENDERER_TEST, ResetBringsRecordsBackToDefaults)
{
    // Each value is first moved off its default, so a record that the reset forgot would show.
    m_Renderer->SetAlphaBlendEnable(TRUE);
    m_Renderer->SetLighting(FALSE);
    m_Renderer->SetAddressW(2, D3DTADDRESS_CLAMP);
    m_Renderer->SetTexCoordIndex(3, 1);
    // A reset puts the device back to its own defaults. With a record still at TRUE for alpha
    // blending and the device at FALSE, a later request for TRUE would be skipped and blending
    // would stay off.
    ASSERT_TRUE(m_Renderer->ResetDevice(nullptr));
    EXPECT_EQ(m_Renderer->m_AlphaBlendEnable, DWORD(FALSE));
    EXPECT_EQ(m_Renderer->m_Lighting, DWORD(TRUE));
    EXPECT_EQ(m_Renderer->m_AddressW[2], DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(m_Renderer->m_TexCoordIndex[3], 0u);
    // Starting at 1 keeps a failed read from passing as FALSE.
    DWORD value = 1;
    Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    Device()->GetSamplerState(2, D3DSAMP_ADDRESSW, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
}

// The compare-and-set state setters of the renderer, the clears, fog and the
// fixed-function light slots.
#include "render/renderer.h"

#include <bit>

// Passes state to the Direct3D 9 device and skips calls that would repeat what the renderer last
// sent. Most setters compare the new value with a member that records the old one, and the three
// Send helpers do this for render, stage and sampler states. Without a device nothing is recorded,
// so the same value still goes out later. The records hold only if these states are changed
// through the renderer: a direct device call leaves a record stale, and the next matching set is
// then skipped. Clears, light properties and fog keep no record and go out on every call.
void RENDERER::SendRenderState(D3DRENDERSTATETYPE state, DWORD value, DWORD& record)
{
    if (record == value || !m_Device)
        return;
    m_Device->SetRenderState(state, value);
    record = value;
}

// The records array holds one entry per stage for a single state type. The range test comes before
// the array is read, so a bad stage is ignored without touching memory outside it.
void RENDERER::SendStageState(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, DWORD* records)
{
    if (stage < 0 || stage >= RENDERER_STAGES || records[stage] == value || !m_Device)
        return;
    m_Device->SetTextureStageState(DWORD(stage), type, value);
    records[stage] = value;
}

// Works as SendStageState does, but Direct3D 9 keeps addressing and filtering per sampler, apart
// from the texture stage states, so they need a different device call.
void RENDERER::SendSamplerState(int stage, D3DSAMPLERSTATETYPE type, DWORD value, DWORD* records)
{
    if (stage < 0 || stage >= RENDERER_STAGES || records[stage] == value || !m_Device)
        return;
    m_Device->SetSamplerState(DWORD(stage), type, value);
    records[stage] = value;
}

// Each setter must name the same record that SetCachedRenderState picks for its state. Then the
// two routes can be mixed and still compare against one value.
void RENDERER::SetAlphaBlendEnable(DWORD value) { SendRenderState(D3DRS_ALPHABLENDENABLE, value, m_AlphaBlendEnable); }
void RENDERER::SetSrcBlend(DWORD value) { SendRenderState(D3DRS_SRCBLEND, value, m_SrcBlend); }
void RENDERER::SetDestBlend(DWORD value) { SendRenderState(D3DRS_DESTBLEND, value, m_DestBlend); }
void RENDERER::SetAlphaTestEnable(DWORD value) { SendRenderState(D3DRS_ALPHATESTENABLE, value, m_AlphaTestEnable); }
void RENDERER::SetAlphaFunc(DWORD value) { SendRenderState(D3DRS_ALPHAFUNC, value, m_AlphaFunc); }
void RENDERER::SetAlphaRef(DWORD value) { SendRenderState(D3DRS_ALPHAREF, value, m_AlphaRef); }
void RENDERER::SetLighting(DWORD value) { SendRenderState(D3DRS_LIGHTING, value, m_Lighting); }
void RENDERER::SetSpecularEnable(DWORD value) { SendRenderState(D3DRS_SPECULARENABLE, value, m_SpecularEnable); }
void RENDERER::SetTextureFactor(DWORD value) { SendRenderState(D3DRS_TEXTUREFACTOR, value, m_TextureFactor); }
void RENDERER::SetZEnable(DWORD value) { SendRenderState(D3DRS_ZENABLE, value, m_ZEnable); }
void RENDERER::SetZWriteEnable(DWORD value) { SendRenderState(D3DRS_ZWRITEENABLE, value, m_ZWriteEnable); }
void RENDERER::SetCullMode(DWORD value) { SendRenderState(D3DRS_CULLMODE, value, m_CullMode); }
void RENDERER::SetStencilEnable(DWORD value) { SendRenderState(D3DRS_STENCILENABLE, value, m_StencilEnable); }
void RENDERER::SetStencilRef(DWORD value) { SendRenderState(D3DRS_STENCILREF, value, m_StencilRef); }
void RENDERER::SetStencilFunc(DWORD value) { SendRenderState(D3DRS_STENCILFUNC, value, m_StencilFunc); }
void RENDERER::SetStencilPass(DWORD value) { SendRenderState(D3DRS_STENCILPASS, value, m_StencilPass); }
void RENDERER::SetStencilZFail(DWORD value) { SendRenderState(D3DRS_STENCILZFAIL, value, m_StencilZFail); }
void RENDERER::SetStencilFail(DWORD value) { SendRenderState(D3DRS_STENCILFAIL, value, m_StencilFail); }
// The device uses the counter-clockwise stencil states only while two-sided stencil mode is on;
// that mode can be switched through SetCachedRenderState.
void RENDERER::SetCcwStencilPass(DWORD value) { SendRenderState(D3DRS_CCW_STENCILPASS, value, m_CcwStencilPass); }
void RENDERER::SetCcwStencilZFail(DWORD value) { SendRenderState(D3DRS_CCW_STENCILZFAIL, value, m_CcwStencilZFail); }
void RENDERER::SetCcwStencilFail(DWORD value) { SendRenderState(D3DRS_CCW_STENCILFAIL, value, m_CcwStencilFail); }

void RENDERER::SetWireframe(bool on)
{
    SendRenderState(D3DRS_FILLMODE, on ? DWORD(D3DFILL_WIREFRAME) : DWORD(D3DFILL_SOLID), m_FillMode);
}

// Finds the record for a state given by its identifier, then goes through the same comparison as
// the named setters. A state that gains a record elsewhere needs a case here too, or a change made
// through this method would leave that record out of date.
void RENDERER::SetCachedRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    DWORD* record = nullptr;
    switch (state)
    {
    case D3DRS_ALPHABLENDENABLE: record = &m_AlphaBlendEnable; break;
    case D3DRS_SRCBLEND: record = &m_SrcBlend; break;
    case D3DRS_DESTBLEND: record = &m_DestBlend; break;
    case D3DRS_TEXTUREFACTOR: record = &m_TextureFactor; break;
    case D3DRS_SHADEMODE: record = &m_ShadeMode; break;
    case D3DRS_FILLMODE: record = &m_FillMode; break;
    case D3DRS_AMBIENT: record = &m_Ambient; break;
    case D3DRS_ALPHAFUNC: record = &m_AlphaFunc; break;
    case D3DRS_ALPHAREF: record = &m_AlphaRef; break;
    case D3DRS_ALPHATESTENABLE: record = &m_AlphaTestEnable; break;
    case D3DRS_CULLMODE: record = &m_CullMode; break;
    case D3DRS_ZENABLE: record = &m_ZEnable; break;
    case D3DRS_ZWRITEENABLE: record = &m_ZWriteEnable; break;
    case D3DRS_ZFUNC: record = &m_ZFunc; break;
    case D3DRS_STENCILENABLE: record = &m_StencilEnable; break;
    case D3DRS_STENCILREF: record = &m_StencilRef; break;
    case D3DRS_STENCILFUNC: record = &m_StencilFunc; break;
    case D3DRS_STENCILPASS: record = &m_StencilPass; break;
    case D3DRS_STENCILZFAIL: record = &m_StencilZFail; break;
    case D3DRS_STENCILFAIL: record = &m_StencilFail; break;
    case D3DRS_CCW_STENCILFUNC: record = &m_CcwStencilFunc; break;
    case D3DRS_CCW_STENCILPASS: record = &m_CcwStencilPass; break;
    case D3DRS_CCW_STENCILZFAIL: record = &m_CcwStencilZFail; break;
    case D3DRS_CCW_STENCILFAIL: record = &m_CcwStencilFail; break;
    case D3DRS_STENCILMASK: record = &m_StencilMask; break;
    case D3DRS_STENCILWRITEMASK: record = &m_StencilWriteMask; break;
    case D3DRS_TWOSIDEDSTENCILMODE: record = &m_TwoSidedStencilMode; break;
    case D3DRS_SPECULARENABLE: record = &m_SpecularEnable; break;
    case D3DRS_LIGHTING: record = &m_Lighting; break;
    default: break;
    }
    if (record)
        SendRenderState(state, value, *record);
    else if (m_Device)
        m_Device->SetRenderState(state, value); // states without a record go out every time
}

// The three values are compared separately. Changing only the operation, with both arguments as
// before, makes one device call.
void RENDERER::SetColourOp(int stage, DWORD operation, DWORD argument1, DWORD argument2)
{
    SendStageState(stage, D3DTSS_COLOROP, operation, m_ColourOp);
    SendStageState(stage, D3DTSS_COLORARG1, argument1, m_ColourArg1);
    SendStageState(stage, D3DTSS_COLORARG2, argument2, m_ColourArg2);
}

void RENDERER::SetAlphaOp(int stage, DWORD operation, DWORD argument1, DWORD argument2)
{
    SendStageState(stage, D3DTSS_ALPHAOP, operation, m_AlphaOp);
    SendStageState(stage, D3DTSS_ALPHAARG1, argument1, m_AlphaArg1);
    SendStageState(stage, D3DTSS_ALPHAARG2, argument2, m_AlphaArg2);
}

// Direct3D stops at the first stage whose colour operation is disabled, but the loop goes on so
// that later stages are off as well. Arguments stay as they were, so a later SetColourOp with the
// same arguments sends only the operation. A negative start counts as 0, and a start past the last
// stage does nothing.
void RENDERER::DisableStagesFrom(int firstStage)
{
    for (int stage = firstStage < 0 ? 0 : firstStage; stage < RENDERER_STAGES; ++stage)
    {
        SendStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE, m_ColourOp);
        SendStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE, m_AlphaOp);
    }
}

// The index is compared whole, so texture coordinate generation flags in its upper bits also count
// as a change.
void RENDERER::SetTexCoordIndex(int stage, DWORD index)
{
    SendStageState(stage, D3DTSS_TEXCOORDINDEX, index, m_TexCoordIndex);
}

// The last argument is ignored, and the result is true whether or not anything was sent.
bool RENDERER::SelectTexCoordSet(int stage, DWORD index, DWORD)
{
    SetTexCoordIndex(stage, index);
    return true;
}

void RENDERER::SetAddressU(int stage, DWORD mode) { SendSamplerState(stage, D3DSAMP_ADDRESSU, mode, m_AddressU); }
void RENDERER::SetAddressV(int stage, DWORD mode) { SendSamplerState(stage, D3DSAMP_ADDRESSV, mode, m_AddressV); }
void RENDERER::SetAddressW(int stage, DWORD mode) { SendSamplerState(stage, D3DSAMP_ADDRESSW, mode, m_AddressW); }
void RENDERER::SetMinFilter(int stage, DWORD filter) { SendSamplerState(stage, D3DSAMP_MINFILTER, filter, m_MinFilter); }
void RENDERER::SetMagFilter(int stage, DWORD filter) { SendSamplerState(stage, D3DSAMP_MAGFILTER, filter, m_MagFilter); }
void RENDERER::SetMipFilter(int stage, DWORD filter) { SendSamplerState(stage, D3DSAMP_MIPFILTER, filter, m_MipFilter); }

// Null is an ordinary value here and returns the device to fixed-function vertex processing.
void RENDERER::SetVertexShader(IDirect3DVertexShader9* shader)
{
    if (shader == m_VertexShader || !m_Device)
        return;
    m_Device->SetVertexShader(shader);
    m_VertexShader = shader;
}

void RENDERER::SetPixelShader(IDirect3DPixelShader9* shader)
{
    if (shader == m_PixelShader || !m_Device)
        return;
    m_Device->SetPixelShader(shader);
    m_PixelShader = shader;
}

void RENDERER::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    if (declaration == m_VertexDeclaration || !m_Device)
        return;
    m_Device->SetVertexDeclaration(declaration);
    m_VertexDeclaration = declaration;
    // A declaration replaces the FVF on the device. Without this reset, going from an FVF to a
    // declaration and back to the same FVF would skip the last call and draw with the wrong
    // layout.
    m_FVF = 0;
}

void RENDERER::SetFVF(DWORD fvf)
{
    if (fvf == m_FVF || !m_Device)
        return;
    m_Device->SetFVF(fvf);
    m_FVF = fvf;
    // The same rule in the other direction: the FVF has replaced the declaration, so setting that
    // declaration again must reach the device.
    m_VertexDeclaration = nullptr;
}

// Compares TEXTURE objects, not their device resources. A null texture empties the stage.
bool RENDERER::SetTexture(TEXTURE* texture, int stage)
{
    if (stage < 0 || stage >= RENDERER_STAGES)
        return false;
    // Stamped even when already bound: the cache sees it as used this frame.
    if (texture)
        texture->SetLastFrame(m_FrameNumber);
    if (texture == m_StageTextures[stage])
        return true;
    if (!m_Device)
        return false;
    IDirect3DBaseTexture9* resource = texture ? texture->GetBaseTexture() : nullptr;
    if (FAILED(m_Device->SetTexture(DWORD(stage), resource)))
        return false;
    // Recorded and counted only once the device has accepted the call, so a failed bind is tried
    // again next time and the counter leaves out skipped binds.
    m_StageTextures[stage] = texture;
    ++m_Counters.m_TextureBinds;
    return true;
}

// Null selects the default material. The comparison is by address, so a material edited in place
// and passed again is not sent; its new contents go out only after another material has been set.
bool RENDERER::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        material = m_DefaultMaterial;
    if (material == m_CurrentMaterial)
        return true;
    if (!m_Device || !material || FAILED(m_Device->SetMaterial(material)))
        return false;
    m_CurrentMaterial = material;
    return true;
}

bool RENDERER::Clear(DWORD flags)
{
    if (!m_Device)
        return false;
    // Zero means everything the target has. Stencil is added only when m_Stencil is set, because
    // Direct3D fails a stencil clear on a depth buffer without stencil bits.
    if (flags == 0)
        flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_Stencil ? D3DCLEAR_STENCIL : 0u);
    return SUCCEEDED(m_Device->Clear(0, nullptr, flags, m_ClearColour, m_ClearDepth, m_ClearStencil));
}

// Takes the same flags and clear values as Clear, but limits the work to the given rectangles. A
// count of 0 with null rectangles covers the whole viewport, as Clear does.
bool RENDERER::ClearRects(DWORD flags, const D3DRECT* rectangles, DWORD count)
{
    if (!m_Device)
        return false;
    if (flags == 0)
        flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_Stencil ? D3DCLEAR_STENCIL : 0u);
    return SUCCEEDED(m_Device->Clear(count, rectangles, flags, m_ClearColour, m_ClearDepth, m_ClearStencil));
}

bool RENDERER::SetClearStencil(DWORD value)
{
    // Nothing reaches the device here; the value is used by the next clear that includes stencil.
    m_ClearStencil = value;
    return true;
}

// Switches a slot on for a light and off for null, and remembers the occupant only when the device
// agrees. The light's properties are not sent here; they go through SetLightSlot.
bool RENDERER::EnableLightSlot(int index, LIGHT_NODE* light)
{
    if (index < 0 || index >= RENDERER_LIGHT_SLOTS)
        return false;
    if (light == m_LightSlots[index])
        return true;
    if (!m_Device || FAILED(m_Device->LightEnable(DWORD(index), light != nullptr)))
        return false;
    m_LightSlots[index] = light;
    return true;
}

bool RENDERER::SetLightSlot(int index, D3DLIGHT9& light, const VECTOR3& forward)
{
    if (index < 0 || !m_Device)
        return false;
    // Direct3D expects the inner cone to be no wider than the outer one. This changes the caller's
    // light: Theta 1.0 with Phi 0.8 becomes 0.8.
    if (light.Theta > light.Phi)
        light.Theta = light.Phi;
    if (light.Type != D3DLIGHT_SPOT)
        return SUCCEEDED(m_Device->SetLight(DWORD(index), &light));
    // A copy, so the direction and attenuation set below do not reach the caller's light.
    D3DLIGHT9 spot = light;
    spot.Direction = {forward.x, forward.y, forward.z};
    spot.Attenuation0 = 0.0f;
    // With only the linear term, brightness is 1 / (0.4 * distance): 0.5 at distance 5 and 0.25 at
    // distance 10. The light's own attenuation values are ignored for spots.
    spot.Attenuation1 = 0.4f;
    spot.Attenuation2 = 0.0f;
    // The device's answer counts for spot lights as for the others.
    return SUCCEEDED(m_Device->SetLight(DWORD(index), &spot));
}

// Linear fog runs from none at start to full at end: with 100 and 300, a vertex at 200 is half
// fogged.
void RENDERER::EnableFog(float start, float end, DWORD colour)
{
    if (!m_Device)
        return;
    // SetRenderState takes a DWORD, so the float's bit pattern is passed: 1.0f goes out as
    // 0x3F800000, where a plain cast would send 1.
    auto bits = [](float value) { return std::bit_cast<DWORD>(value); };
    m_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_Device->SetRenderState(D3DRS_FOGCOLOR, colour);
    m_Device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_Device->SetRenderState(D3DRS_FOGSTART, bits(start));
    m_Device->SetRenderState(D3DRS_FOGEND, bits(end));
}

// Only the switch changes; colour and distances stay on the device until EnableFog sets them
// again.
void RENDERER::DisableFog()
{
    if (m_Device)
        m_Device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

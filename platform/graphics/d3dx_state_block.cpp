/*
 * Saves the Direct3D 9 device state that 2D drawing disturbs, sets the states 2D drawing needs,
 * and later writes the saved ones back. Capture must run before Apply2D, which changes the device
 * without saving anything itself; Restore then puts the device back from the entry list and the
 * members that Capture filled. The three tables below decide most of what is saved, so a state
 * newly set in Apply2D must also be added to a table or to those members, or it stays changed
 * after Restore.
 */
#include "platform/graphics/d3dx_state_block.h"

#include "platform/graphics/d3dx_object.h"

namespace {

const D3DRENDERSTATETYPE RENDER_STATES[] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,  D3DRS_DESTBLEND, D3DRS_BLENDOP,   D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAFUNC,        D3DRS_ALPHAREF,  D3DRS_ZENABLE,   D3DRS_ZWRITEENABLE, D3DRS_CULLMODE,
    D3DRS_LIGHTING,         D3DRS_FOGENABLE, D3DRS_STENCILENABLE, D3DRS_FILLMODE, D3DRS_COLORWRITEENABLE,
    D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_CLIPPLANEENABLE, D3DRS_SCISSORTESTENABLE,
};
const D3DTEXTURESTAGESTATETYPE STAGE_STATES[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
};
const D3DSAMPLERSTATETYPE SAMPLER_STATES[] = {
    D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
};

} // namespace

// Interfaces read here stay referenced until Restore, so each Capture needs its Restore before the
// next Capture.
void D3DX_STATE_BLOCK::Capture(IDirect3DDevice9* device)
{
    m_Entries.clear();
    for (D3DRENDERSTATETYPE state : RENDER_STATES) {
        DWORD value = 0;
        device->GetRenderState(state, &value);
        m_Entries.push_back({0, DWORD(state), value});
    }
    for (D3DTEXTURESTAGESTATETYPE state : STAGE_STATES) {
        DWORD value = 0;
        device->GetTextureStageState(0, state, &value);
        m_Entries.push_back({1, DWORD(state), value});
    }
    for (D3DSAMPLERSTATETYPE state : SAMPLER_STATES) {
        DWORD value = 0;
        device->GetSamplerState(0, state, &value);
        m_Entries.push_back({2, DWORD(state), value});
    }
    // Entries of kind 1 are written back to stage 0, so the two stage 1 values that Apply2D
    // changes have members of their own.
    device->GetTextureStageState(1, D3DTSS_COLOROP, &m_Stage1ColourOp);
    device->GetTextureStageState(1, D3DTSS_ALPHAOP, &m_Stage1AlphaOp);
    // Direct3D adds a reference to each interface these getters return, which keeps the objects
    // alive even if their owner lets go of them during 2D drawing.
    device->GetTexture(0, &m_Texture);
    device->GetVertexShader(&m_VertexShader);
    device->GetPixelShader(&m_PixelShader);
    device->GetVertexDeclaration(&m_Declaration);
    device->GetFVF(&m_Fvf);
    m_Captured = true;
}

void D3DX_STATE_BLOCK::Apply2D(IDirect3DDevice9* device, bool alphaBlend, bool textured)
{
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
    if (alphaBlend) {
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    }
    // Fully transparent texels leave the depth and stencil buffers alone.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaBlend ? TRUE : FALSE);
    // With reference 0, an alpha of 0 fails the test and an alpha of 1 out of 255 passes.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // Untextured drawing takes argument 2, the vertex colour, alone; textured drawing multiplies
    // it with the texture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Disabling stage 1 ends the texture cascade, so later stages that the caller set up have no
    // effect.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    if (!textured)
        device->SetTexture(0, nullptr);
    // Null shaders select the fixed-function pipeline, which the stage states above depend on.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DX_SCREEN_VERTEX_FVF);
}

void D3DX_STATE_BLOCK::Restore(IDirect3DDevice9* device)
{
    // Makes a second Restore, or one with no Capture before it, do nothing.
    if (!m_Captured)
        return;
    for (const ENTRY& entry : m_Entries) {
        if (entry.kind == 0)
            device->SetRenderState(D3DRENDERSTATETYPE(entry.state), entry.value);
        else if (entry.kind == 1)
            device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(entry.state), entry.value);
        else
            device->SetSamplerState(0, D3DSAMPLERSTATETYPE(entry.state), entry.value);
    }
    device->SetTextureStageState(1, D3DTSS_COLOROP, m_Stage1ColourOp);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, m_Stage1AlphaOp);
    device->SetTexture(0, m_Texture);
    device->SetVertexShader(m_VertexShader);
    device->SetPixelShader(m_PixelShader);
    // A declaration and an FVF code replace each other on the device, so only one of them is set;
    // the FVF serves when no declaration was read.
    if (m_Declaration)
        device->SetVertexDeclaration(m_Declaration);
    else
        device->SetFVF(m_Fvf);
    // Comes after the setters because the device takes its own reference as it binds an object;
    // released earlier, an object could be destroyed before it is bound again.
    D3DXReleaseAndClear(m_Texture);
    D3DXReleaseAndClear(m_VertexShader);
    D3DXReleaseAndClear(m_PixelShader);
    D3DXReleaseAndClear(m_Declaration);
    m_Captured = false;
}

// The post-process effects: ports, effect loading, the blurs, the combine
// pass and the shared full-screen quad.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "platform/graphics/d3dx_object.h"
#include "render/post_process.h"

#include <cmath>
#include <strings.h>

#include "platform/graphics/d3dx_core.h"
#include "render/renderer.h"

namespace
{
// The field order and offsets must agree with the vertex declaration in CreateFullScreenQuad:
// position at 0, texture coordinates at 12, colour at 20, 24 bytes in all.
struct QUAD_VERTEX
{
    float x, y, z;
    float u, v;
    D3DCOLOR colour;
};
static_assert(sizeof(QUAD_VERTEX) == 24);

constexpr UINT QUAD_VERTEX_BYTES = 1048576;
constexpr UINT QUAD_INDEX_BYTES = 262144;

IDirect3DVertexBuffer9* g_QuadVertices = nullptr;
IDirect3DIndexBuffer9* g_QuadIndices = nullptr;
IDirect3DVertexDeclaration9* g_QuadDeclaration = nullptr;

// Looked up afresh on each call, so nothing here holds on to a device. A non-null result also
// means that g_Renderer is set.
IDirect3DDevice9* Device()
{
    return g_Renderer ? g_Renderer->GetDevice() : nullptr;
}

// The ports of each class, made on first use and kept to the end.
const std::vector<const EFFECT_PORT*>& Ports(std::initializer_list<EFFECT_PORT> ports, std::vector<EFFECT_PORT>& store,
                                             std::vector<const EFFECT_PORT*>& list)
{
    if (list.empty())
    {
        // The store is filled completely before any address is taken, because a vector that grows
        // moves its elements and would leave the list dangling.
        store.assign(ports);
        for (const EFFECT_PORT& port : store)
            list.push_back(&port);
    }
    return list;
}

// Each expansion has its own two statics, so every port list is separate. POST_EFFECT keeps
// pointers to the returned lists, which is why they must have static lifetime.
#define EFFECT_PORT_LIST(function, ...)                                                                               \
    const std::vector<const EFFECT_PORT*>& function()                                                                 \
    {                                                                                                                  \
        static std::vector<EFFECT_PORT> store;                                                                         \
        static std::vector<const EFFECT_PORT*> list;                                                                   \
        return Ports({__VA_ARGS__}, store, list);                                                                      \
    }

EFFECT_PORT_LIST(GaussianInputs, {EFFECT_VALUE_TEXTURE, "texture"}, {EFFECT_VALUE_BOOL, "horizontal"},
                 {EFFECT_VALUE_FLOAT, "dispersion"})
EFFECT_PORT_LIST(BoxInputs, {EFFECT_VALUE_TEXTURE, "texture"}, {EFFECT_VALUE_FLOAT, "boxsize"})
EFFECT_PORT_LIST(CombineInputs, {EFFECT_VALUE_TEXTURE, "basetexture"}, {EFFECT_VALUE_TEXTURE, "blurtexture"},
                 {EFFECT_VALUE_TEXTURE, "depthtexture"})
EFFECT_PORT_LIST(TargetOutputs, {EFFECT_VALUE_SURFACE, "rendertarget"})

// Runs pass `pass` of a technique over the quad.
void DrawTechniquePass(ID3DXEffect* effect, const char* technique, UINT pass)
{
    effect->SetTechnique(technique);
    // Begin with flags 0 lets D3DX save the device state and put it back in End. Once Begin
    // succeeds, End must run even if the pass index is out of range and nothing is drawn.
    UINT passes = 0;
    if (FAILED(effect->Begin(&passes, 0)))
        return;
    if (pass < passes && SUCCEEDED(effect->BeginPass(pass)))
    {
        DrawFullScreenQuad();
        effect->EndPass();
    }
    effect->End();
}
} // namespace

// ---- the base ----

POST_EFFECT::POST_EFFECT(const std::vector<const EFFECT_PORT*>& inputs, const std::vector<const EFFECT_PORT*>& outputs)
    : m_InputPorts(&inputs), m_OutputPorts(&outputs), m_Inputs(inputs.size(), nullptr),
      m_Outputs(outputs.size(), nullptr)
{
}

// Keeps the pointer, not a copy, so the value must outlive its use by the effect and later changes
// to it are seen by the next draw. A wrong index, a null or a type that differs from the port is
// refused and the earlier binding stays.
bool POST_EFFECT::SetInput(size_t index, EFFECT_VALUE* value)
{
    if (index >= m_InputPorts->size() || !value || value->m_Type != (*m_InputPorts)[index]->m_Type)
        return false;
    m_Inputs[index] = value;
    return true;
}

bool POST_EFFECT::SetOutput(size_t index, EFFECT_VALUE* value)
{
    if (index >= m_OutputPorts->size() || !value || value->m_Type != (*m_OutputPorts)[index]->m_Type)
        return false;
    m_Outputs[index] = value;
    return true;
}

void POST_EFFECT::ReleaseEffect()
{
    D3DXReleaseAndClear(m_Effect);
}

// Compiles the effect and finds a handle for each wanted texture name, all or nothing. The old
// effect goes first, so after a failed load m_Effect is null and the Apply methods draw nothing.
// The handles array is remembered for ReleaseTextureParameters and must live as long as the
// effect.
bool POST_EFFECT::LoadEffect(const char* path, const char* const* textureNames, const char** handles, size_t count)
{
    ReleaseEffect();
    IDirect3DDevice9* device = Device();
    if (!device)
        return false;
    ID3DXBuffer* messages = nullptr;
    ID3DXEffect* effect = nullptr;
    const HRESULT result = D3DXCreateEffectFromFileA(device, path, nullptr, nullptr, 0, nullptr, &effect, &messages);
    // Any compiler message counts as failure, so a mere warning rejects an effect that was
    // otherwise built.
    const bool complained = messages && messages->GetBufferSize() > 0;
    D3DXReleaseAndClear(messages);
    if (FAILED(result) || !effect || complained)
    {
        D3DXReleaseAndClear(effect);
        return false;
    }
    D3DXEFFECT_DESC description = {};
    effect->GetDesc(&description);
    for (size_t wanted = 0; wanted < count; ++wanted)
    {
        handles[wanted] = nullptr;
        // Searches the top-level parameters without regard to case and stops at the first match.
        for (UINT i = 0; i < description.Parameters && !handles[wanted]; ++i)
        {
            D3DXHANDLE handle = effect->GetParameter(nullptr, i);
            D3DXPARAMETER_DESC parameter = {};
            if (handle && SUCCEEDED(effect->GetParameterDesc(handle, &parameter)) && parameter.Name &&
                strcasecmp(parameter.Name, textureNames[wanted]) == 0)
                handles[wanted] = handle;
        }
        if (!handles[wanted])
        {
            D3DXReleaseAndClear(effect);
            return false;
        }
    }
    m_Effect = effect;
    m_TextureParameters = handles;
    m_TextureParameterCount = count;
    return true;
}

// An effect holds a reference on each texture set in it. Setting null drops those references, so
// the textures can really be freed while the effect stays loaded.
void POST_EFFECT::ReleaseTextureParameters()
{
    if (!m_Effect || !m_TextureParameters)
        return;
    for (size_t i = 0; i < m_TextureParameterCount; ++i)
        if (m_TextureParameters[i])
            m_Effect->SetTexture(m_TextureParameters[i], nullptr);
}

// Makes output 0 the render target. All failures return before the depth surface is set aside, so
// only a successful call needs a matching RestoreDepth.
bool POST_EFFECT::BindOutput()
{
    IDirect3DDevice9* device = Device();
    EFFECT_VALUE* target = GetOutput(0);
    if (!device || !target || !target->m_Surface || FAILED(device->SetRenderTarget(0, target->m_Surface)))
        return false;
    // A depth surface smaller than the target (a back buffer below the
    // chain's 909 x 512) would clip the pass to its size; the passes test no
    // depth, so it is set aside while they draw.
    IDirect3DSurface9* depth = nullptr;
    if (SUCCEEDED(device->GetDepthStencilSurface(&depth)) && depth)
    {
        D3DSURFACE_DESC depthDescription = {}, targetDescription = {};
        depth->GetDesc(&depthDescription);
        target->m_Surface->GetDesc(&targetDescription);
        // For a 909 x 512 target, an 800 x 600 depth surface is set aside because 800 is below
        // 909, while a 1280 x 720 one stays bound.
        if (depthDescription.Width < targetDescription.Width || depthDescription.Height < targetDescription.Height)
        {
            device->SetDepthStencilSurface(nullptr);
            // The reference from GetDepthStencilSurface is kept here and given back in
            // RestoreDepth; on the other path it is released at once.
            m_SetAsideDepth = depth;
            return true;
        }
        depth->Release();
    }
    return true;
}

// Direct3D refuses a whole Clear that asks for depth or stencil with no depth surface bound, so
// those bits are dropped and the colour is still cleared.
DWORD POST_EFFECT::ClearFlags(DWORD flags) const
{
    return m_SetAsideDepth ? (flags & ~DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) : flags;
}

bool POST_EFFECT::BindAndClear(DWORD clearFlags, D3DCOLOR colour, const D3DVIEWPORT9* viewport)
{
    IDirect3DDevice9* device = Device();
    if (!device || !BindOutput())
        return false;
    if (viewport && g_Renderer)
    {
        // Binding a target resets the device's viewport behind the renderer's
        // record, so the viewport goes to the device itself before the record.
        device->SetViewport(viewport);
        g_Renderer->SetViewportRecord(*viewport);
    }
    // The clear follows the viewport because it reaches no further than that rectangle. If
    // ClearFlags leaves nothing, as for the box blur with its depth set aside, no call is made.
    if (DWORD flags = ClearFlags(clearFlags))
        device->Clear(0, nullptr, flags, colour, 1.0f, 0);
    return true;
}

// Closes what BindAndClear began. Only the depth surface is put back; the output stays bound as
// the render target.
void POST_EFFECT::DrawAndRestore(const char* technique, UINT pass)
{
    DrawTechniquePass(m_Effect, technique, pass);
    RestoreDepth();
}

void POST_EFFECT::RestoreDepth()
{
    if (!m_SetAsideDepth)
        return;
    // The device takes its own reference when the surface is bound, so the one held here is
    // dropped afterwards, and also when there is no device any more.
    if (IDirect3DDevice9* device = Device())
        device->SetDepthStencilSurface(m_SetAsideDepth);
    D3DXReleaseAndClear(m_SetAsideDepth);
}

// ---- the blurs ----

GAUSSIAN_BLUR_EFFECT::GAUSSIAN_BLUR_EFFECT() : POST_EFFECT(GaussianInputs(), TargetOutputs()) {}

bool GAUSSIAN_BLUR_EFFECT::Initialise()
{
    const char* const names[] = {"TexOriginalScene"};
    return LoadEffect(GBLUR_EFFECT_FILE, names, &m_TextureHandle, 1);
}

void GAUSSIAN_BLUR_EFFECT::Apply()
{
    IDirect3DDevice9* device = Device();
    EFFECT_VALUE* texture = GetInput(0);
    EFFECT_VALUE* horizontal = GetInput(1);
    EFFECT_VALUE* dispersion = GetInput(2);
    if (!m_Effect || !device || !texture || !horizontal || !dispersion)
        return;
    // Effect values are set before DrawAndRestore, because a change made after BeginPass would not
    // reach the draw without CommitChanges.
    m_Effect->SetTexture(m_TextureHandle, texture->m_Texture);
    if (!BindAndClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000))
        return;
    float weights[8];
    // The dispersion is squared to serve as a variance: 2 gives a spread of 4.
    ComputeGaussianWeights(dispersion->m_Float * dispersion->m_Float, weights, 8);
    m_Effect->SetFloatArray("weight", weights, 8);
    // Pass 0 blurs horizontally and pass 1 vertically, so a full blur takes two calls to Apply
    // with different outputs.
    DrawAndRestore("GaussianBlur", horizontal->m_Bool ? 0 : 1);
}

BOX_BLUR_EFFECT::BOX_BLUR_EFFECT() : POST_EFFECT(BoxInputs(), TargetOutputs()) {}

bool BOX_BLUR_EFFECT::Initialise()
{
    const char* const names[] = {"TexOriginalScene"};
    // Loads the same file as the Gaussian blur, but into an effect of its own; only the technique
    // chosen in Apply differs.
    return LoadEffect(GBLUR_EFFECT_FILE, names, &m_TextureHandle, 1);
}

void BOX_BLUR_EFFECT::Apply()
{
    IDirect3DDevice9* device = Device();
    EFFECT_VALUE* texture = GetInput(0);
    EFFECT_VALUE* size = GetInput(1);
    if (!m_Effect || !device || !texture || !size)
        return;
    m_Effect->SetTexture(m_TextureHandle, texture->m_Texture);
    // The target's old colour is not cleared here, so the colour argument of 0 is unused.
    if (!BindAndClear(D3DCLEAR_ZBUFFER, 0))
        return;
    m_Effect->SetFloat("boxsize", size->m_Float);
    DrawAndRestore("BoxBlur", 0);
}

// ---- the combine pass ----

DOF_COMBINE_EFFECT::DOF_COMBINE_EFFECT() : POST_EFFECT(CombineInputs(), TargetOutputs()) {}

bool DOF_COMBINE_EFFECT::Initialise()
{
    // The order must match CombineInputs, since ApplyToViewport pairs input i with handle i.
    const char* const names[] = {"TexBase", "TexBlur", "TexDepth"};
    return LoadEffect(DOF_EFFECT_FILE, names, m_TextureHandles, 3);
}

void DOF_COMBINE_EFFECT::ApplyToViewport(const D3DVIEWPORT9* viewport)
{
    IDirect3DDevice9* device = Device();
    if (!m_Effect || !device)
        return;
    for (size_t i = 0; i < 3; ++i)
    {
        EFFECT_VALUE* input = GetInput(i);
        // A missing input ends the call before anything is bound on the device, so there is no
        // depth surface to restore.
        if (!input)
            return;
        m_Effect->SetTexture(m_TextureHandles[i], input->m_Texture);
    }
    if (!BindAndClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000100, viewport))
        return;
    DrawAndRestore("DOFCombine", 0);
}

// ---- shared helpers ----

void ComputeGaussianWeights(float spread, float* weights, int count)
{
    if (!weights || count <= 0)
        return;
    // A negative spread would turn the exponent positive and make the weights grow with distance.
    spread = std::fabs(spread);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // The samples lie at odd distances 1, 3, 5 and so on, up to 15 for eight weights.
        const float distance = float(2 * i + 1);
        weights[i] = std::exp(-0.5f * distance * distance / spread);
        sum += weights[i];
    }
    // Scales the weights to a sum of 0.5, so that using each one twice gives 1. With a spread of 4
    // the first two, 0.8825 and 0.3247, become about 0.352 and 0.130. When all have underflowed to
    // zero the division is skipped, which avoids 0 / 0.
    if (sum > 0.0f)
        for (int i = 0; i < count; ++i)
            weights[i] /= 2.0f * sum;
}

bool HasFullScreenQuad()
{
    return g_QuadVertices && g_QuadIndices && g_QuadDeclaration;
}

bool CreateFullScreenQuad()
{
    IDirect3DDevice9* device = Device();
    if (!device)
        return false;
    // Makes a repeated call replace the old objects instead of leaking them.
    ReleaseFullScreenQuad();
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END(),
    };
    // D3DLOCK_DISCARD below is valid only on dynamic buffers. These are in the default pool, so
    // they must be released before a device reset and then created again.
    const DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (FAILED(device->CreateVertexBuffer(QUAD_VERTEX_BYTES, usage, 0, D3DPOOL_DEFAULT, &g_QuadVertices, nullptr)) ||
        FAILED(device->CreateIndexBuffer(QUAD_INDEX_BYTES, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &g_QuadIndices,
                                         nullptr)) ||
        FAILED(device->CreateVertexDeclaration(elements, &g_QuadDeclaration)))
    {
        ReleaseFullScreenQuad();
        return false;
    }
    // The corners span -1 to 1, and v runs against y: the top left corner (-1, 1) takes texture
    // coordinate (0, 0).
    static const QUAD_VERTEX vertices[4] = {
        {1, -1, 1, 1, 1, 0xFFFF0000},
        {-1, 1, 1, 0, 0, 0xFF00FF00},
        {1, 1, 1, 1, 0, 0xFF0000FF},
        {-1, -1, 1, 0, 1, 0xFF00FF00},
    };
    // Both triangles run clockwise and share the diagonal from bottom right to top left.
    static const uint16_t indices[6] = {0, 1, 2, 0, 3, 1};
    void* data = nullptr;
    if (FAILED(g_QuadVertices->Lock(0, sizeof vertices, &data, D3DLOCK_DISCARD)) || !data)
    {
        ReleaseFullScreenQuad();
        return false;
    }
    std::memcpy(data, vertices, sizeof vertices);
    g_QuadVertices->Unlock();
    if (FAILED(g_QuadIndices->Lock(0, sizeof indices, &data, D3DLOCK_DISCARD)) || !data)
    {
        ReleaseFullScreenQuad();
        return false;
    }
    std::memcpy(data, indices, sizeof indices);
    g_QuadIndices->Unlock();
    return true;
}

void ReleaseFullScreenQuad()
{
    // The renderer's record would otherwise go on pointing at a declaration that is about to be
    // released.
    if (g_Renderer && g_QuadDeclaration && g_Renderer->m_VertexDeclaration == g_QuadDeclaration)
        g_Renderer->SetVertexDeclaration(nullptr);
    D3DXReleaseAndClear(g_QuadVertices);
    D3DXReleaseAndClear(g_QuadIndices);
    D3DXReleaseAndClear(g_QuadDeclaration);
}

void DrawFullScreenQuad()
{
    IDirect3DDevice9* device = Device();
    if (!device || !HasFullScreenQuad())
        return;
    device->SetIndices(g_QuadIndices);
    device->SetStreamSource(0, g_QuadVertices, 0, sizeof(QUAD_VERTEX));
    // The declaration goes through the renderer so that its record stays right, and
    // ReleaseFullScreenQuad relies on that record. The buffers are set on the device directly.
    g_Renderer->SetVertexDeclaration(g_QuadDeclaration);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
}

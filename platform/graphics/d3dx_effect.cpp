/*
 * Turns the text of an effect file into an object that sets up the graphics device for each
 * drawing pass. CreateEffect has the text parsed, then Build gives every parameter its stored
 * value and compiles the programs each pass names, with parameter names mapped to constant
 * registers by GLSL defines. The setters change only stored values; a drawing loop carries them to
 * the device by calling Begin, then BeginPass and EndPass for each pass, then End. A value changed
 * inside a pass needs CommitChanges before the draw. Parameters declared shared keep their value
 * in a pool, so several effects can read and write the same one.
 */
#include "platform/graphics/d3dx_effect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/files/files.h"
#include "platform/graphics/d3dx_object.h"
#include "platform/graphics/d3dx_surface_io.h"
#include "platform/graphics/effect_parser.h"

namespace {

// ---- names of render states and values in effect files -----------------------------

#define STATE(name) {#name, D3DRS_##name}
// The STATE macro builds both halves of an entry from one word: STATE(ZFUNC) gives the text
// "ZFUNC" and the constant D3DRS_ZFUNC. Effect files therefore write state names without the
// prefix.
const struct {
    const char* name;
    D3DRENDERSTATETYPE state;
} STATE_NAMES[] = {
    STATE(ZENABLE), STATE(ZWRITEENABLE), STATE(ZFUNC), STATE(CULLMODE), STATE(FILLMODE), STATE(SHADEMODE),
    STATE(ALPHABLENDENABLE), STATE(SRCBLEND), STATE(DESTBLEND), STATE(BLENDOP), STATE(ALPHATESTENABLE),
    STATE(ALPHAREF), STATE(ALPHAFUNC), STATE(STENCILENABLE), STATE(STENCILFUNC), STATE(STENCILREF),
    STATE(STENCILPASS), STATE(STENCILFAIL), STATE(STENCILZFAIL), STATE(COLORWRITEENABLE), STATE(LIGHTING),
    STATE(FOGENABLE), STATE(SPECULARENABLE), STATE(DEPTHBIAS), STATE(SCISSORTESTENABLE),
};
#undef STATE

// One flat list serves all states. The lookup is not told which state a word is assigned to, so a
// word has the same number everywhere, and a second entry with the same word would never be
// reached.
const struct {
    const char* name;
    uint32_t value;
} VALUE_NAMES[] = {
    {"TRUE", 1},
    {"FALSE", 0},
    {"NONE", D3DCULL_NONE},
    {"CW", D3DCULL_CW},
    {"CCW", D3DCULL_CCW},
    {"POINT", D3DFILL_POINT},
    {"WIREFRAME", D3DFILL_WIREFRAME},
    {"SOLID", D3DFILL_SOLID},
    {"FLAT", D3DSHADE_FLAT},
    {"GOURAUD", D3DSHADE_GOURAUD},
    {"ZERO", D3DBLEND_ZERO},
    {"ONE", D3DBLEND_ONE},
    {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {"SRCALPHA", D3DBLEND_SRCALPHA},
    {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA},
    {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {"ADD", D3DBLENDOP_ADD},
    {"SUBTRACT", D3DBLENDOP_SUBTRACT},
    {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {"MIN", D3DBLENDOP_MIN},
    {"MAX", D3DBLENDOP_MAX},
    {"NEVER", D3DCMP_NEVER},
    {"LESS", D3DCMP_LESS},
    {"EQUAL", D3DCMP_EQUAL},
    {"LESSEQUAL", D3DCMP_LESSEQUAL},
    {"GREATER", D3DCMP_GREATER},
    {"NOTEQUAL", D3DCMP_NOTEQUAL},
    {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {"ALWAYS", D3DCMP_ALWAYS},
    {"KEEP", D3DSTENCILOP_KEEP},
    {"REPLACE", D3DSTENCILOP_REPLACE},
    {"INCRSAT", D3DSTENCILOP_INCRSAT},
    {"DECRSAT", D3DSTENCILOP_DECRSAT},
    {"INVERT", D3DSTENCILOP_INVERT},
    {"INCR", D3DSTENCILOP_INCR},
    {"DECR", D3DSTENCILOP_DECR},
    {"WRAP", D3DTADDRESS_WRAP},
    {"MIRROR", D3DTADDRESS_MIRROR},
    {"CLAMP", D3DTADDRESS_CLAMP},
};

// Exact, case-sensitive search from the top. On an unknown name `number` is left as it was, so
// callers set it beforehand. CreateEffect passes this function and ValueNumber to the parser, so
// their signatures have to fit EFFECT_NAME_TABLES.
bool StateNumber(const std::string& name, uint32_t& number)
{
    for (const auto& entry : STATE_NAMES)
        if (name == entry.name) {
            number = entry.state;
            return true;
        }
    return false;
}

bool ValueNumber(const std::string& name, uint32_t& number)
{
    for (const auto& entry : VALUE_NAMES)
        if (name == entry.name) {
            number = entry.value;
            return true;
        }
    return false;
}

// ---- values and the pool -------------------------------------------------------------

struct PARAMETER_VALUE {
    // Every non-texture type is held as floats, bools and ints included. Elements lie packed one
    // after another here; Upload spreads them out to whole registers.
    std::vector<float> floats;
    // Holds a reference of its own, taken in SetTexture and given back by the destructor. A plain
    // copy of this struct would release the texture twice, which is why values are made in place
    // and passed around by shared_ptr.
    IDirect3DBaseTexture9* texture = nullptr;
    ~PARAMETER_VALUE()
    {
        if (texture)
            texture->Release();
    }
};

// Keeps shared values by parameter name. The map holds a shared_ptr to each value, so a value
// outlives the effect that first declared it, for as long as the pool exists.
class EFFECT_POOL final : public D3DX_OBJECT<ID3DXEffectPool> {
public:
    // The one value of a shared parameter; made by the first effect that declares it.
    std::shared_ptr<PARAMETER_VALUE> Value(const std::string& name, size_t floats)
    {
        // Indexing the map adds an empty pointer for a new name, and the test below then fills it
        // in. The match is by name alone; the type is not compared.
        std::shared_ptr<PARAMETER_VALUE>& value = m_Values[name];
        if (!value) {
            value = std::make_shared<PARAMETER_VALUE>();
            value->floats.assign(floats, 0.0f);
        }
        // Effects may declare the same shared array with different lengths. The store grows to the
        // longest and never shrinks: declared with 4 floats and then with 8, it keeps the first 4
        // and adds 4 zeros.
        if (value->floats.size() < floats)
            value->floats.resize(floats, 0.0f);
        return value;
    }

private:
    std::map<std::string, std::shared_ptr<PARAMETER_VALUE>> m_Values;
};

// ---- the effect --------------------------------------------------------------------

struct PARAMETER {
    // The name string in here doubles as the parameter's public handle, so it must not be changed
    // or moved once handles have been given out.
    EFFECT_PARAMETER_DECLARATION declaration;
    std::shared_ptr<PARAMETER_VALUE> value;
    // Number of four-float registers the parameter takes in a shader. A non-array has `elements` 0
    // and counts as one, so a FLOAT takes 1 register, a FLOAT3 array of 5 takes 5, and a FLOAT4X4
    // array of 3 takes 4 * 3 = 12.
    uint32_t Registers() const
    {
        uint32_t perElement = declaration.type == EFFECT_TYPE::FLOAT4X4 ? 4 : 1;
        return perElement * std::max(1u, declaration.elements);
    }
};

struct CONSTANT_SLOT {
    // An index into the effect's m_Parameters, not a pointer, so the order of that vector must
    // stay fixed after Build.
    size_t parameter;
    uint32_t firstRegister;
};

struct PROGRAM_STAGE {
    std::vector<CONSTANT_SLOT> constants;
};

// What one pass needs at run time. It owns a reference to each shader but has no destructor,
// because passes are moved into vectors as plain values; the effect's destructor does the
// releasing.
struct PASS {
    EFFECT_PASS_DECLARATION declaration;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    PROGRAM_STAGE vertex, pixel;
};

struct TECHNIQUE {
    std::string name;
    std::vector<PASS> passes;
};

// Looks for `name` as a whole identifier. "Color" is found in "Color.x" but not in "BaseColor" or
// "Color2", because the characters on both sides must not be letters, digits or underscores.
// Comments in the text count as well, which at worst spends a register on an unused parameter.
bool Mentions(const std::string& text, const std::string& name)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char can
        // hold for bytes above 127.
        bool before = at == 0 || !(std::isalnum(uint8_t(text[at - 1])) || text[at - 1] == '_');
        size_t end = at + name.size();
        bool after = end >= text.size() || !(std::isalnum(uint8_t(text[end])) || text[end] == '_');
        if (before && after)
            return true;
    }
    return false;
}

// GLSL that reads a parameter from constant registers.
std::string ParameterDefine(const EFFECT_PARAMETER_DECLARATION& p, const char* bank, uint32_t first)
{
    // Builds one register access. With bank "vc", first 8 and index " + (i)" it gives "vc[8 +
    // (i)]"; with an empty index it gives "vc[8]".
    auto reg = [&](const std::string& index) { return std::string(bank) + "[" + std::to_string(first) + index + "]"; };
    // Arrays become macros with an argument, so shader text reads element 2 as Name(2), not
    // Name[2]. The brackets around i keep an argument such as a ? b : c in one piece.
    std::string element = p.elements ? " + (i)" : "";
    std::string body;
    switch (p.type) {
    case EFFECT_TYPE::BOOL:
        // Registers hold floats only, so a bool is read back as "not zero" and an int, below, by
        // conversion.
        body = "(" + reg(element) + ".x != 0.0)";
        break;
    case EFFECT_TYPE::INT:
        body = "int(" + reg(element) + ".x)";
        break;
    case EFFECT_TYPE::FLOAT:
        body = "(" + reg(element) + ".x)";
        break;
    case EFFECT_TYPE::FLOAT2:
        body = "(" + reg(element) + ".xy)";
        break;
    case EFFECT_TYPE::FLOAT3:
        body = "(" + reg(element) + ".xyz)";
        break;
    case EFFECT_TYPE::FLOAT4:
        body = "(" + reg(element) + ")";
        break;
    case EFFECT_TYPE::FLOAT4X4: {
        // Four registers per matrix. Element 2 of an array starting at register 8 begins at 8 + 4
        // * 2 = 16 and ends at 19. GLSL's mat4 takes columns, so each stored row becomes a column,
        // and M * v in the shader equals the row-vector product v * M on the program's side.
        std::string base = p.elements ? " + 4 * (i)" : "";
        body = "mat4(" + reg(base) + ", " + reg(base + " + 1") + ", " + reg(base + " + 2") + ", " + reg(base + " + 3") + ")";
        break;
    }
    default:
        return std::string();
    }
    return "#define " + p.name + (p.elements ? "(i) " : " ") + body + "\n";
}

// The effect object. Handles are pointers to the name strings inside m_Parameters and
// m_Techniques, so both vectors are filled once in Build and must not grow or be reordered later,
// as that could move the strings and leave callers with dead handles.
class D3DX_EFFECT final : public D3DX_OBJECT<ID3DXEffect> {
public:
    D3DX_EFFECT(IDirect3DDevice9* device, ID3DXEffectPool* pool) : m_Device(device), m_Pool(pool)
    {
        m_Device->AddRef();
        if (m_Pool)
            m_Pool->AddRef();
    }

    // Builds parameters and compiles every pass; messages go to `errors`.
    bool Build(const EFFECT_DECLARATION& effect, const std::string& defines, const std::string& file, std::string& errors)
    {
        // All parameters come first, since Compile searches the finished list for the names a
        // program mentions.
        for (const EFFECT_PARAMETER_DECLARATION& declaration : effect.parameters) {
            PARAMETER parameter;
            parameter.declaration = declaration;
            size_t floats = size_t(EffectTypeFloats(declaration.type)) * std::max(1u, declaration.elements);
            if (declaration.shared && m_Pool) {
                // The cast is unchecked, so the pool must be one made by D3DXCreateEffectPool.
                // Without a pool, a parameter declared shared simply gets a private value.
                parameter.value = static_cast<EFFECT_POOL*>(m_Pool)->Value(declaration.name, floats);
            } else {
                parameter.value = std::make_shared<PARAMETER_VALUE>();
                parameter.value->floats.assign(floats, 0.0f);
            }
            // Values without an initialiser stay zero. For a pooled parameter this writes to the
            // common store, so an effect created later with initial values replaces what the
            // others had set.
            std::copy(declaration.initial.begin(), declaration.initial.end(), parameter.value->floats.begin());
            m_Parameters.push_back(std::move(parameter));
        }
        bool ok = true;
        for (const EFFECT_TECHNIQUE_DECLARATION& declared : effect.techniques) {
            TECHNIQUE technique;
            technique.name = declared.name;
            for (const EFFECT_PASS_DECLARATION& passDeclaration : declared.passes) {
                PASS pass;
                pass.declaration = passDeclaration;
                for (const EFFECT_PROGRAM_DECLARATION& program : effect.programs) {
                    // Vertex and pixel programs are matched separately, so one of each kind may
                    // carry the same name. A program used by two passes is compiled for each,
                    // because its samplers depend on the pass.
                    bool wanted = program.pixel ? program.name == passDeclaration.pixelProgram
                                                : program.name == passDeclaration.vertexProgram;
                    // A failure does not stop the loops, so one attempt collects the messages of
                    // every failing program. CreateEffect then discards the whole effect.
                    if (wanted && !Compile(effect, program, pass, defines, file, errors))
                        ok = false;
                }
                technique.passes.push_back(std::move(pass));
            }
            m_Techniques.push_back(std::move(technique));
        }
        // The first technique is current from the start, so Begin works without SetTechnique. With
        // no techniques m_Current stays -1 and Begin fails.
        if (!m_Techniques.empty())
            m_Current = 0;
        return ok;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return D3DXHandOut(m_Device, device); }

    HRESULT GetPool(ID3DXEffectPool** pool) override { return D3DXHandOut(m_Pool, pool); }

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = "varnel effect reader";
        desc->Parameters = UINT(m_Parameters.size());
        desc->Techniques = UINT(m_Techniques.size());
        desc->Functions = 0;
        return D3D_OK;
    }

    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !desc)
            return D3DERR_INVALIDCALL;
        const EFFECT_PARAMETER_DECLARATION& d = p->declaration;
        *desc = D3DXPARAMETER_DESC{};
        // Name and semantic point into the effect's own strings and are valid only while the
        // effect lives.
        desc->Name = d.name.c_str();
        desc->Semantic = d.semantic.empty() ? nullptr : d.semantic.c_str();
        desc->Elements = d.elements;
        uint32_t floats = EffectTypeFloats(d.type);
        switch (d.type) {
        case EFFECT_TYPE::TEXTURE:
        case EFFECT_TYPE::TEXTURE_CUBE:
        case EFFECT_TYPE::TEXTURE_3D:
            desc->Class = D3DXPC_OBJECT;
            desc->Type = d.type == EFFECT_TYPE::TEXTURE ? D3DXPT_TEXTURE
                         : d.type == EFFECT_TYPE::TEXTURE_CUBE ? D3DXPT_TEXTURECUBE
                                                               : D3DXPT_TEXTURE3D;
            desc->Rows = desc->Columns = 1;
            desc->Bytes = sizeof(void*);
            return D3D_OK;
        case EFFECT_TYPE::FLOAT4X4:
            desc->Class = D3DXPC_MATRIX_ROWS;
            desc->Rows = desc->Columns = 4;
            break;
        default:
            desc->Class = floats == 1 ? D3DXPC_SCALAR : D3DXPC_VECTOR;
            desc->Rows = 1;
            desc->Columns = floats;
            break;
        }
        desc->Type = d.type == EFFECT_TYPE::BOOL ? D3DXPT_BOOL : d.type == EFFECT_TYPE::INT ? D3DXPT_INT : D3DXPT_FLOAT;
        // The packed size, not the register size: a FLOAT3 array of 2 reports 3 * 4 * 2 = 24
        // bytes, though it fills two registers of 16 bytes each.
        desc->Bytes = UINT(floats * 4 * std::max(1u, d.elements));
        return D3D_OK;
    }

    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override
    {
        int index = FindTechnique(handle);
        if (index < 0 || !desc)
            return D3DERR_INVALIDCALL;
        desc->Name = m_Techniques[size_t(index)].name.c_str();
        desc->Passes = UINT(m_Techniques[size_t(index)].passes.size());
        desc->Annotations = 0;
        return D3D_OK;
    }

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // Parameters have no children here, so a non-null parent finds nothing. The two lookups
        // below follow the same rule.
        if (parent || index >= m_Parameters.size())
            return nullptr;
        return m_Parameters[index].declaration.name.c_str();
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override
    {
        if (parent || !name)
            return nullptr;
        for (PARAMETER& p : m_Parameters)
            if (p.declaration.name == name)
                return p.declaration.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) override
    {
        if (parent || !semantic)
            return nullptr;
        // Semantics are compared without regard to case, unlike names. The first match in
        // declaration order wins, and parameters without a semantic are passed over, so an empty
        // string finds nothing.
        for (PARAMETER& p : m_Parameters)
            if (!p.declaration.semantic.empty() && strcasecmp(p.declaration.semantic.c_str(), semantic) == 0)
                return p.declaration.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < m_Techniques.size() ? m_Techniques[index].name.c_str() : nullptr;
    }

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        int index = FindTechnique(name);
        return index < 0 ? nullptr : m_Techniques[size_t(index)].name.c_str();
    }

    HRESULT SetValue(D3DXHANDLE handle, const void* data, UINT bytes) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !data)
            return D3DERR_INVALIDCALL;
        // For a texture, `data` points to a texture pointer, not to the texture itself. For other
        // types, bytes that do not fill a whole float are dropped: 10 bytes set two floats.
        if (EffectTypeIsTexture(p->declaration.type))
            return bytes >= sizeof(void*) ? SetTexture(handle, *static_cast<IDirect3DBaseTexture9* const*>(data))
                                          : D3DERR_INVALIDCALL;
        return SetFloatArray(handle, static_cast<const float*>(data), bytes / 4);
    }

    HRESULT SetBool(D3DXHANDLE handle, BOOL value) override { return SetFloat(handle, value ? 1.0f : 0.0f); }
    // Ints are stored as floats, which hold whole numbers exactly only up to 16777216.
    HRESULT SetInt(D3DXHANDLE handle, INT value) override { return SetFloat(handle, float(value)); }
    HRESULT SetFloat(D3DXHANDLE handle, float value) override { return SetFloatArray(handle, &value, 1); }

    HRESULT GetFloat(D3DXHANDLE handle, float* value) override { return GetFloatArray(handle, value, 1); }

    HRESULT SetFloatArray(D3DXHANDLE handle, const float* values, UINT count) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !values || EffectTypeIsTexture(p->declaration.type))
            return D3DERR_INVALIDCALL;
        std::vector<float>& floats = p->value->floats;
        // The count is cut to the parameter's size, so extra values are ignored and the call still
        // succeeds. A shorter count changes only the leading floats and keeps the rest.
        std::copy(values, values + std::min<size_t>(count, floats.size()), floats.begin());
        return D3D_OK;
    }

    HRESULT GetFloatArray(D3DXHANDLE handle, float* values, UINT count) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !values || EffectTypeIsTexture(p->declaration.type))
            return D3DERR_INVALIDCALL;
        const std::vector<float>& floats = p->value->floats;
        // Only as many floats as the parameter has are written; anything beyond them in the
        // caller's array is left as it was.
        std::copy(floats.begin(), floats.begin() + std::min<size_t>(count, floats.size()), values);
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override
    {
        if (!vector)
            return D3DERR_INVALIDCALL;
        PARAMETER* p = Find(handle);
        const float values[4] = {vector->x, vector->y, vector->z, vector->w};
        // Takes only as many components as one element has. Passing 4 for a FLOAT3 array would let
        // w spill into x of the second element. An unknown handle goes on with 4 and is refused by
        // SetFloatArray.
        return SetFloatArray(handle, values, p ? std::min(4u, EffectTypeFloats(p->declaration.type)) : 4);
    }

    HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override
    {
        if (!matrix)
            return D3DERR_INVALIDCALL;
        // Relies on the 16 floats of the matrix lying row after row. For an array of matrices only
        // the first element is set; the others need SetFloatArray.
        return SetFloatArray(handle, &matrix->m[0][0], 16);
    }

    HRESULT GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) override
    {
        if (!matrix)
            return D3DERR_INVALIDCALL;
        return GetFloatArray(handle, &matrix->m[0][0], 16);
    }

    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !EffectTypeIsTexture(p->declaration.type))
            return D3DERR_INVALIDCALL;
        // The new reference is taken before the old one is given back. If both are the same
        // texture and this is its last reference, the other order would destroy it before it is
        // stored again.
        if (texture)
            texture->AddRef();
        if (p->value->texture)
            p->value->texture->Release();
        p->value->texture = texture;
        return D3D_OK;
    }

    HRESULT GetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9** texture) override
    {
        PARAMETER* p = Find(handle);
        if (!p || !EffectTypeIsTexture(p->declaration.type))
            return D3DERR_INVALIDCALL;
        return D3DXHandOut(p->value->texture, texture);
    }

    HRESULT SetTechnique(D3DXHANDLE handle) override
    {
        int index = FindTechnique(handle);
        if (index < 0)
            return D3DERR_INVALIDCALL;
        m_Current = index;
        return D3D_OK;
    }

    D3DXHANDLE GetCurrentTechnique() override
    {
        return m_Current < 0 ? nullptr : m_Techniques[size_t(m_Current)].name.c_str();
    }

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        // A second Begin without End is refused; it would record the effect's own states over the
        // saved ones.
        if (m_Current < 0 || m_Begun)
            return D3DERR_INVALIDCALL;
        const TECHNIQUE& technique = m_Techniques[size_t(m_Current)];
        if (passes)
            *passes = UINT(technique.passes.size());
        // Remembered for End and the destructor, which must only restore what this Begin has
        // captured.
        m_SaveState = !(flags & D3DXFX_DONOTSAVESTATE);
        if (m_SaveState)
            Capture(technique);
        m_Begun = true;
        m_ActivePass = -1;
        return D3D_OK;
    }

    HRESULT BeginPass(UINT index) override
    {
        // Passes do not nest: EndPass has to come before the next BeginPass.
        if (!m_Begun || m_ActivePass >= 0 || index >= m_Techniques[size_t(m_Current)].passes.size())
            return D3DERR_INVALIDCALL;
        const PASS& pass = m_Techniques[size_t(m_Current)].passes[index];
        for (const EFFECT_STATE_ASSIGNMENT& assignment : pass.declaration.states) {
            uint32_t number = 0;
            // The declaration keeps the state as a name but the value as a number, so only the
            // state is looked up here.
            StateNumber(assignment.state, number);
            m_Device->SetRenderState(D3DRENDERSTATETYPE(number), assignment.value);
        }
        // A pass that names no vertex or pixel program has a null shader, and setting it clears
        // whatever the previous pass left bound.
        m_Device->SetVertexShader(pass.vertexShader);
        m_Device->SetPixelShader(pass.pixelShader);
        // Has to be set before CommitChanges, which refuses to run without an active pass.
        m_ActivePass = int(index);
        return CommitChanges();
    }

    HRESULT CommitChanges() override
    {
        if (!m_Begun || m_ActivePass < 0)
            return D3DERR_INVALIDCALL;
        const PASS& pass = m_Techniques[size_t(m_Current)].passes[size_t(m_ActivePass)];
        // All constants and samplers of the pass are sent each time; nothing tracks which ones
        // changed. Callers gain by setting several parameters before one call.
        Upload(pass.vertex, false);
        Upload(pass.pixel, true);
        for (const EFFECT_SAMPLER_BINDING& binding : pass.declaration.samplers) {
            PARAMETER* p = Find(binding.parameter.c_str());
            m_Device->SetTexture(binding.sampler, p ? p->value->texture : nullptr);
            D3DTEXTUREFILTERTYPE filter = binding.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            m_Device->SetSamplerState(binding.sampler, D3DSAMP_MINFILTER, filter);
            m_Device->SetSamplerState(binding.sampler, D3DSAMP_MAGFILTER, filter);
            // Address 0 means the effect gives none, and the device keeps the mode it has.
            // Otherwise one mode serves both U and V.
            if (binding.address) {
                m_Device->SetSamplerState(binding.sampler, D3DSAMP_ADDRESSU, binding.address);
                m_Device->SetSamplerState(binding.sampler, D3DSAMP_ADDRESSV, binding.address);
            }
        }
        return D3D_OK;
    }

    HRESULT EndPass() override
    {
        if (m_ActivePass < 0)
            return D3DERR_INVALIDCALL;
        // Leaves the device as the pass set it. States return to their saved values in End, not
        // between passes, so a state set by pass 0 still holds in pass 1 unless that pass sets it
        // too.
        m_ActivePass = -1;
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!m_Begun)
            return D3DERR_INVALIDCALL;
        // End also works while a pass is still active and closes it. If Begin was told not to
        // save, the device keeps the last pass's states, textures and shaders.
        if (m_SaveState)
            Restore();
        m_Begun = false;
        m_ActivePass = -1;
        return D3D_OK;
    }

    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    ~D3DX_EFFECT() override
    {
        // An effect dropped between Begin and End still puts the device back and gives up the
        // references Capture took.
        if (m_Begun && m_SaveState)
            Restore();
        for (TECHNIQUE& technique : m_Techniques)
            for (PASS& pass : technique.passes) {
                D3DXReleaseAndClear(pass.vertexShader);
                D3DXReleaseAndClear(pass.pixelShader);
            }
        // Dropping the parameters releases their textures, or just this effect's share of pooled
        // values. The device goes last because the steps above may still use it.
        m_Parameters.clear();
        D3DXReleaseAndClear(m_Pool);
        m_Device->Release();
    }

    PARAMETER* Find(D3DXHANDLE handle)
    {
        if (!handle)
            return nullptr;
        // A handle from this effect is found by comparing pointers alone. Only if that fails are
        // the texts compared, so callers may also pass a plain name wherever a handle is expected.
        for (PARAMETER& p : m_Parameters)
            if (handle == p.declaration.name.c_str())
                return &p;
        for (PARAMETER& p : m_Parameters)
            if (p.declaration.name == handle)
                return &p;
        return nullptr;
    }

    int FindTechnique(D3DXHANDLE handle)
    {
        if (!handle)
            return -1;
        for (size_t i = 0; i < m_Techniques.size(); ++i)
            if (handle == m_Techniques[i].name.c_str() || m_Techniques[i].name == handle)
                return int(i);
        return -1;
    }

    // Builds the GLSL for one program as caller's macros, sampler declarations, parameter defines,
    // then the effect's common text and the program itself. The register layout chosen here is
    // recorded in the stage, and Upload must follow exactly the same one.
    bool Compile(const EFFECT_DECLARATION& effect, const EFFECT_PROGRAM_DECLARATION& program, PASS& pass,
                 const std::string& defines, const std::string& file, std::string& errors)
    {
        const char* bank = program.pixel ? "pc" : "vc";
        uint32_t limit = program.pixel ? D3D_MAX_PIXEL_CONSTANTS : D3D_MAX_VERTEX_CONSTANTS;
        PROGRAM_STAGE& stage = program.pixel ? pass.pixel : pass.vertex;
        std::string body = effect.common + program.text;
        std::string prologue = defines;
        for (const EFFECT_SAMPLER_BINDING& binding : pass.declaration.samplers) {
            if (!Mentions(body, binding.parameter))
                continue;
            EFFECT_TYPE type = Find(binding.parameter.c_str())->declaration.type;
            const char* sampler = type == EFFECT_TYPE::TEXTURE_CUBE ? "samplerCube"
                                  : type == EFFECT_TYPE::TEXTURE_3D ? "sampler3D"
                                                                    : "sampler2D";
            std::string name = "s" + std::to_string(binding.sampler);
            // Sampler 0 bound to a 2D texture parameter Diffuse gives "uniform sampler2D s0;" and
            // "#define Diffuse s0", so the shader uses the parameter's name while the uniform's
            // name tells the sampler number.
            prologue += std::string("uniform ") + sampler + " " + name + ";\n#define " + binding.parameter + " " + name + "\n";
        }
        // Registers are given out in declaration order, only to parameters the text mentions, and
        // each stage counts from 0. If a FLOAT4X4 and then a FLOAT3 are used, the matrix gets 0 to
        // 3 and the vector gets 4.
        uint32_t next = 0;
        for (size_t i = 0; i < m_Parameters.size(); ++i) {
            const PARAMETER& p = m_Parameters[i];
            if (EffectTypeIsTexture(p.declaration.type) || !Mentions(body, p.declaration.name))
                continue;
            if (next + p.Registers() > limit) {
                errors += file + "(" + std::to_string(program.line) + "): too many parameters in program \"" +
                          program.name + "\"\n";
                return false;
            }
            stage.constants.push_back({i, next});
            prologue += ParameterDefine(p.declaration, bank, next);
            next += p.Registers();
        }
        std::string text = prologue + "#line " + std::to_string(program.line) + "\n" + body;
        // The create calls take DWORDs, so the text is copied into zeroed words with at least one
        // zero byte after it. A text of 5 bytes gets (5 + 4) / 4 + 1 = 3 words: 12 bytes, 7 of
        // them zero.
        std::vector<DWORD> words((text.size() + 4) / 4 + 1, 0);
        std::memcpy(words.data(), text.data(), text.size());
        HRESULT result = program.pixel ? m_Device->CreatePixelShader(words.data(), &pass.pixelShader)
                                       : m_Device->CreateVertexShader(words.data(), &pass.vertexShader);
        if (FAILED(result)) {
            errors += file + "(" + std::to_string(program.line) + "): program \"" + program.name +
                      "\" does not compile\n";
            return false;
        }
        return true;
    }

    // Sends the stored values of a stage's parameters to the registers that Compile assigned.
    void Upload(const PROGRAM_STAGE& stage, bool pixel)
    {
        for (const CONSTANT_SLOT& slot : stage.constants) {
            const PARAMETER& p = m_Parameters[slot.parameter];
            uint32_t floats = EffectTypeFloats(p.declaration.type);
            uint32_t perRegister = p.declaration.type == EFFECT_TYPE::FLOAT4X4 ? 4 : floats;
            // Starts out as zeros so that unused components are defined. A FLOAT3 array of 2 holds
            // 6 packed floats: floats 0 to 2 go to register 0, floats 3 to 5 to register 1, and
            // both w components stay 0.
            std::vector<float> registers(size_t(p.Registers()) * 4, 0.0f);
            const std::vector<float>& values = p.value->floats;
            // Each element (each matrix row) starts a register of its own.
            for (size_t at = 0, reg = 0; at < values.size(); at += perRegister, ++reg)
                for (uint32_t k = 0; k < perRegister && at + k < values.size(); ++k)
                    registers[reg * 4 + k] = values[at + k];
            if (pixel)
                m_Device->SetPixelShaderConstantF(slot.firstRegister, registers.data(), p.Registers());
            else
                m_Device->SetVertexShaderConstantF(slot.firstRegister, registers.data(), p.Registers());
        }
    }

    // Records what the passes of the technique are going to change, before any of them runs.
    // Shader constants are not recorded, so after End they keep the values last uploaded.
    void Capture(const TECHNIQUE& technique)
    {
        m_SavedStates.clear();
        m_SavedSamplers.clear();
        for (const PASS& pass : technique.passes) {
            for (const EFFECT_STATE_ASSIGNMENT& assignment : pass.declaration.states) {
                uint32_t number = 0;
                StateNumber(assignment.state, number);
                DWORD value = 0;
                m_Device->GetRenderState(D3DRENDERSTATETYPE(number), &value);
                // A state set by several passes is recorded once for each. That does no harm, as
                // all these reads happen before the first pass changes anything.
                m_SavedStates.emplace_back(number, value);
            }
            for (const EFFECT_SAMPLER_BINDING& binding : pass.declaration.samplers) {
                SAVED_SAMPLER saved;
                saved.sampler = binding.sampler;
                // The returned texture comes with a reference, kept until Restore so that the
                // texture cannot vanish while the effect is running. Each recorded entry holds one
                // and gives back one.
                m_Device->GetTexture(binding.sampler, &saved.texture);
                for (int i = 0; i < 4; ++i)
                    m_Device->GetSamplerState(binding.sampler, SAMPLER_STATES[i], &saved.states[i]);
                m_SavedSamplers.push_back(saved);
            }
        }
        m_Device->GetVertexShader(&m_SavedVertexShader);
        m_Device->GetPixelShader(&m_SavedPixelShader);
    }

    void Restore()
    {
        // Backwards, so that the first recorded value of a state wins.
        for (auto it = m_SavedStates.rbegin(); it != m_SavedStates.rend(); ++it)
            m_Device->SetRenderState(D3DRENDERSTATETYPE(it->first), it->second);
        for (auto it = m_SavedSamplers.rbegin(); it != m_SavedSamplers.rend(); ++it) {
            m_Device->SetTexture(it->sampler, it->texture);
            for (int i = 0; i < 4; ++i)
                m_Device->SetSamplerState(it->sampler, SAMPLER_STATES[i], it->states[i]);
            // Given back only after the device has the texture bound again.
            D3DXReleaseAndClear(it->texture);
        }
        m_Device->SetVertexShader(m_SavedVertexShader);
        m_Device->SetPixelShader(m_SavedPixelShader);
        D3DXReleaseAndClear(m_SavedVertexShader);
        D3DXReleaseAndClear(m_SavedPixelShader);
        // Emptied so that no released pointer remains for the next Begin or the destructor.
        m_SavedStates.clear();
        m_SavedSamplers.clear();
    }

    // Must cover every sampler state CommitChanges sets, or End would leave that state changed.
    // Adding one means growing SAVED_SAMPLER::states and the two loops over 4 as well.
    static constexpr D3DSAMPLERSTATETYPE SAMPLER_STATES[4] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_ADDRESSU,
                                                              D3DSAMP_ADDRESSV};
    struct SAVED_SAMPLER {
        DWORD sampler = 0;
        IDirect3DBaseTexture9* texture = nullptr;
        DWORD states[4] = {};
    };

    IDirect3DDevice9* m_Device;
    ID3DXEffectPool* m_Pool;
    std::vector<PARAMETER> m_Parameters;
    std::vector<TECHNIQUE> m_Techniques;
    // Index into m_Techniques, or -1 if the effect has none.
    int m_Current = -1;
    // Index of the pass between BeginPass and EndPass, otherwise -1.
    int m_ActivePass = -1;
    bool m_Begun = false;
    bool m_SaveState = true;
    // Pairs of render state number and the value it had at Begin.
    std::vector<std::pair<uint32_t, DWORD>> m_SavedStates;
    std::vector<SAVED_SAMPLER> m_SavedSamplers;
    IDirect3DVertexShader9* m_SavedVertexShader = nullptr;
    IDirect3DPixelShader9* m_SavedPixelShader = nullptr;
};

} // namespace

// The caller owns the new pool and gives it up with Release; each effect created with it holds a
// further reference.
HRESULT D3DXCreateEffectPool(ID3DXEffectPool** pool)
{
    if (!pool)
        return D3DERR_INVALIDCALL;
    *pool = new EFFECT_POOL();
    return D3D_OK;
}

namespace {

// Shared by both public entry points. `file` is used only as a label in messages.
HRESULT CreateEffect(IDirect3DDevice9* device, const std::string& text, const std::string& file,
                     const D3DXMACRO* defines, ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    // The outputs are cleared before the other checks, so a failed call hands back null and not a
    // stale pointer.
    if (effect)
        *effect = nullptr;
    if (errors)
        *errors = nullptr;
    if (!device || !effect)
        return D3DERR_INVALIDCALL;
    EFFECT_NAME_TABLES names{StateNumber, ValueNumber};
    EFFECT_DECLARATION declaration;
    std::string messages;
    HRESULT result = D3D_OK;
    if (!ParseEffect(text, names, declaration, messages)) {
        // The reader's messages start with the line number.
        std::string located;
        size_t start = 0;
        while (start < messages.size()) {
            size_t end = messages.find('\n', start);
            std::string line = messages.substr(start, end - start);
            size_t colon = line.find(':');
            // Puts the message into the usual file(line) form. With file "water.fx", the line "12:
            // unknown state" is cut at the colon and becomes "water.fx(12): unknown state".
            located += file + "(" + line.substr(0, colon) + ")" + line.substr(colon) + "\n";
            // The last message may lack a newline. `end` is then npos, the substr above has taken
            // the rest, and this ends the loop.
            start = end == std::string::npos ? messages.size() : end + 1;
        }
        messages = located;
        result = D3DXERR_INVALIDDATA;
    } else {
        std::string macros;
        // The list ends at an entry with a null Name, and a null list means no macros. {"BONES",
        // "4"} becomes "#define BONES 4"; a null Definition defines an empty macro. The macros
        // reach only the shader text, not the effect parser.
        for (const D3DXMACRO* macro = defines; macro && macro->Name; ++macro)
            macros += std::string("#define ") + macro->Name + " " + (macro->Definition ? macro->Definition : "") + "\n";
        auto* made = new D3DX_EFFECT(device, pool);
        if (made->Build(declaration, macros, file, messages)) {
            *effect = made;
        } else {
            // Releasing the half-built effect also frees the shaders that did compile.
            made->Release();
            result = D3DXERR_INVALIDDATA;
        }
    }
    // A buffer is made only if there is something to say, so callers must expect null here even on
    // failure. They release it themselves.
    if (errors && !messages.empty())
        *errors = D3DXMakeBuffer(messages.data(), messages.size());
    return result;
}

} // namespace

// Effect text from memory. `length` is a byte count, so no terminating zero is needed, and
// messages name the source as "memory". The unnamed include and flags arguments are ignored.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines, void*,
                         DWORD, ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    return CreateEffect(device, std::string(static_cast<const char*>(data), length), "memory", defines, pool, effect,
                        errors);
}

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* path, const D3DXMACRO* defines, void*, DWORD,
                                  ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    std::vector<uint8_t> bytes;
    // Repeated here because the returns below happen before CreateEffect gets to clear the
    // outputs.
    if (effect)
        *effect = nullptr;
    if (errors)
        *errors = nullptr;
    if (!path)
        return D3DERR_NOTFOUND;
    // Effects named under "data" are the program's own and sit beside the executable.
    const std::string resolved = ResolveProgramDataPath(path);
    if (!D3DXReadWholeFile(resolved.c_str(), bytes))
        return D3DERR_NOTFOUND;
    std::string name = path;
    // Only the bare file name goes into messages. Both kinds of slash are accepted:
    // "data\fx/water.fx" becomes "water.fx".
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return CreateEffect(device, std::string(bytes.begin(), bytes.end()), name, defines, pool, effect, errors);
}

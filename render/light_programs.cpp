// The GLSL programs of the shader lighting path.
#include "render/light_programs.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_object.h"
#include "render/renderer.h"

namespace
{
// Shared by the light programs: the tangent frame of the vertex and the
// light and half vectors in it.
const char* const FRAME_TEXT =
    "vec4 Project(vec4 p, int first) {\n"
    "    return vec4(dot(p, vc[first]), dot(p, vc[first + 1]), dot(p, vc[first + 2]), dot(p, vc[first + 3]));\n"
    "}\n"
    "void WriteFrame(vec3 p, vec3 toLight, vec3 toCamera) {\n"
    "    vec3 n = normalize(a_Normal.xyz);\n"
    "    vec3 t = a_Tangent.xyz - n * dot(n, a_Tangent.xyz);\n"
    "    if (dot(t, t) < 1e-8) t = cross(n, abs(n.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));\n"
    "    t = normalize(t);\n"
    "    vec3 b = cross(n, t);\n"
    "    vec3 h = normalize(toLight) + normalize(toCamera);\n"
    "    v_TexCoord[4] = vec4(dot(toLight, t), dot(toLight, b), dot(toLight, n), 0.0);\n"
    "    v_TexCoord[5] = vec4(dot(h, t), dot(h, b), dot(h, n), 0.0);\n"
    "}\n"
    "void Clear() {\n"
    "    for (int i = 0; i < 8; ++i) v_TexCoord[i] = vec4(0.0);\n"
    "    v_Diffuse = vec4(1.0); v_Specular = vec4(0.0);\n"
    "}\n";

// Adds up to four directional lights to the ambient colour in vc[12]. The directions in vc[4] to
// vc[7] point towards the light, and their colours sit four registers higher. A zero direction
// marks an unused slot and is skipped, because normalizing it would be undefined.
const char* const BASE_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    vec3 n = normalize(a_Normal.xyz);\n"
    "    vec3 lit = vc[12].rgb;\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        vec3 l = vc[4 + i].xyz;\n"
    "        if (dot(l, l) > 0.0) lit += max(dot(n, normalize(l)), 0.0) * vc[8 + i].rgb;\n"
    "    }\n"
    "    v_Diffuse = vec4(clamp(lit, 0.0, 1.0), 1.0);\n"
    "    v_TexCoord[0] = a_TexCoord0;\n"
    "}\n";

// v_TexCoord[6]: the offset from the light in units of the range.
const char* const POINT_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    vec3 toLight = vc[4].xyz - p.xyz;\n"
    "    WriteFrame(p.xyz, toLight, vc[5].xyz - p.xyz);\n"
    "    v_TexCoord[0] = a_TexCoord0;\n"
    "    v_TexCoord[6] = vec4(-toLight * 2.0 * vc[4].w, 1.0);\n"
    "}\n";

// v_TexCoord[6]: the position in the light's view in units of the range;
// v_TexCoord[7]: the projected cone coordinates.
const char* const SPOT_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    vec3 toLight = vc[12].xyz - p.xyz;\n"
    "    WriteFrame(p.xyz, toLight, vc[13].xyz - p.xyz);\n"
    "    v_TexCoord[0] = a_TexCoord0;\n"
    "    vec4 view = Project(p, 8);\n"
    "    v_TexCoord[6] = vec4(view.xyz * vc[12].w, vc[12].w);\n"
    "    v_TexCoord[7] = Project(view, 4);\n"
    "}\n";

// The shadow-map tests of spot lights: the light's projected depth (as the
// shadow map stores it, near plane 0.1, far plane the range) against the map.
const char* const SHADOW_TEXT =
    "uniform sampler2D s6;\n"
    "float LightDepth() {\n"
    "    float range = 1.0 / max(v_TexCoord[6].w, 1e-6);\n"
    "    float z = max(v_TexCoord[6].z * range, 1e-4);\n"
    "    return range / (range - 0.1) * (1.0 - 0.1 / z);\n"
    "}\n"
    "float Compare(vec2 uv, float depth) { return texture(s6, uv).r < depth + pc[18].w ? 0.0 : 1.0; }\n"
    "float Filtered(vec2 uv, float depth) {\n"
    "    float lit = 0.0;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        lit += Compare(uv + pc[10 + i].xy, depth) + Compare(uv + pc[10 + i].wz, depth);\n"
    "    }\n"
    "    return lit * pc[18].z;\n"
    "}\n";

// Assembles the GLSL from pieces chosen by the arguments. The finished text is also the cache key
// in PixelProgramOfText, so equal arguments must always give identical text. The two samplers must
// differ from each other, and from 6 when a spot light has shadow 2 or more, since s6 is then
// declared for the shadow map.
std::string PixelText(bool spot, int normalSampler, int baseSampler, LIGHT_PIXEL_PART part, int shadow)
{
    // The fixed text takes 75 characters, so even four numbers of 11 characters and the terminator
    // need only 120 bytes.
    char header[160];
    std::snprintf(header, sizeof header, "uniform sampler2D s%d;\nuniform sampler2D s%d;\n#define NORMALS s%d\n"
                  "#define BASE s%d\n", normalSampler, baseSampler, normalSampler, baseSampler);
    std::string text = header;
    // For a point light the shadow argument changes nothing, so all its values share one program.
    if (spot && shadow >= 2)
        text += SHADOW_TEXT;
    // A normal that decodes to almost no length is replaced by the unperturbed surface normal, as
    // normalizing it would be undefined. The light and half vectors are normalized again because
    // interpolation between vertices shortens them.
    text += "void main() {\n"
            "    vec2 uv = v_TexCoord[0].xy;\n"
            "    vec3 n = texture(NORMALS, uv).xyz * 2.0 - 1.0;\n"
            "    if (dot(n, n) < 1e-6) n = vec3(0.0, 0.0, 1.0);\n"
            "    n = normalize(n);\n"
            "    vec3 l = normalize(v_TexCoord[4].xyz);\n"
            "    vec3 h = normalize(v_TexCoord[5].xyz);\n"
            "    vec4 base = texture(BASE, uv);\n";
    // The cone fades linearly from its centre at (0.5, 0.5) to zero at a radius of 0.5, and the
    // light also fades linearly with depth. At q.xy / q.w = (0.75, 0.5) the cone gives 0.5, and
    // with along = 0.5 the attenuation is 0.25. Points behind the light get zero. A point light
    // falls off with the squared distance instead: half the range leaves 0.75.
    if (spot)
        text += "    vec4 q = v_TexCoord[7];\n"
                "    float cone = 0.0;\n"
                "    if (q.w > 0.0) cone = clamp(1.0 - 2.0 * length(q.xy / q.w - vec2(0.5)), 0.0, 1.0);\n"
                "    float along = v_TexCoord[6].z;\n"
                "    float attenuation = along > 0.0 ? cone * clamp(1.0 - along, 0.0, 1.0) : 0.0;\n";
    else
        text += "    vec3 d = v_TexCoord[6].xyz;\n"
                "    float attenuation = clamp(1.0 - dot(d, d), 0.0, 1.0);\n";
    text += "    float diffuse = clamp(dot(n, l), 0.0, 1.0);\n"
            "    float specular = pow(clamp(dot(n, h), 0.0, 1.0), 16.0) * pc[1].w;\n";
    // The diffuse and specular parts add up to the full one, so two additive passes can replace a
    // single pass as long as nothing clamps. The alpha of the base texture scales the highlight
    // only.
    switch (part)
    {
    case LIGHT_PART_FULL:
        text += "    vec3 c = diffuse * pc[0].rgb * base.rgb + specular * pc[1].rgb * base.a;\n";
        break;
    case LIGHT_PART_DIFFUSE: text += "    vec3 c = diffuse * pc[0].rgb * base.rgb;\n"; break;
    case LIGHT_PART_SPECULAR: text += "    vec3 c = specular * pc[1].rgb * base.a;\n"; break;
    }
    // Where q.w is not positive the division is avoided with a dummy coordinate; the attenuation
    // is already zero there.
    if (spot && shadow >= 2)
    {
        text += "    vec2 shadowUv = q.w > 0.0 ? q.xy / q.w : vec2(0.0);\n"
                "    float depth = LightDepth();\n";
        // The mask variant writes no light colour: red is the single shadow test, green the
        // filtered one and blue the depth from the light in units of the range. The blur and apply
        // programs rely on this layout. The text closes main itself, hence the early return.
        if (shadow == 4)
        {
            text += "    ps_Colour = vec4(Compare(shadowUv, depth), Filtered(shadowUv, depth),\n"
                    "                     clamp(v_TexCoord[6].z, 0.0, 1.0), 1.0);\n}\n";
            return text;
        }
        // Filtered sums sixteen tests, so a fully lit pixel reaches 16 before pc[18].z scales it.
        text += shadow == 3 ? "    attenuation *= Filtered(shadowUv, depth);\n"
                            : "    attenuation *= Compare(shadowUv, depth);\n";
    }
    text += "    ps_Colour = vec4(c * attenuation, 1.0);\n}\n";
    return text;
}

// Blurs only green, the filtered shadow, and passes red and blue through. Neighbours whose depth
// in s2 differs by pc[4].x or more are left out, so shadows do not bleed across depth edges. The
// centre weighs 4 and the eight neighbours add at most 12. A lit centre among eight accepted dark
// neighbours gives 4 / 16 = 0.25, and with none accepted it stays 1. The weight never falls below
// 4, so the division is defined.
const char* const BLUR_TEXT =
    "uniform sampler2D s0; uniform sampler2D s2;\n"
    "void main() {\n"
    "    vec2 uv = v_TexCoord[0].xy;\n"
    "    vec4 centre = texture(s0, uv);\n"
    "    float depth = texture(s2, uv).r;\n"
    "    float sum = 4.0 * centre.g, weight = 4.0;\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        for (int side = -1; side <= 1; side += 2) {\n"
    "            vec2 at = uv + float(side) * pc[i].xy;\n"
    "            float w = (i < 2 ? 1.0 : 2.0);\n"
    "            if (abs(texture(s2, at).r - depth) < pc[4].x) { sum += w * texture(s0, at).g; weight += w; }\n"
    "        }\n"
    "    }\n"
    "    ps_Colour = vec4(centre.r, sum / weight, centre.b, 1.0);\n"
    "}\n";

// Moves from the hard shadow to the blurred one with distance from the light. The share is four
// times blue squared: 0.25 at a quarter of the range, and fully blurred from half the range on.
// The result goes to alpha, where 1 means lit, for the blend state to use.
const char* const APPLY_TEXT =
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() {\n"
    "    vec2 uv = v_TexCoord[0].xy;\n"
    "    vec4 mask = texture(s1, uv);\n"
    "    float alpha = mix(mask.r, mask.g, clamp(4.0 * mask.b * mask.b, 0.0, 1.0));\n"
    "    ps_Colour = vec4(texture(s0, uv).rgb, alpha);\n"
    "}\n";

// Everything cached here belongs to m_Device. Code must call Device() before reading a cache,
// since that call may empty it.
struct LIGHT_PROGRAM_STORE
{
    IDirect3DDevice9* m_Device = nullptr;
    IDirect3DVertexShader9* m_Vertex[LIGHT_VERTEX_PROGRAM_COUNT] = {};
    // Keyed by the whole program text. A null entry records a program that failed to compile.
    std::map<std::string, IDirect3DPixelShader9*> m_Pixel;
    std::map<int, IDirect3DVertexDeclaration9*> m_Declarations;
    IDirect3DVertexDeclaration9* m_World = nullptr;

    void Release()
    {
        for (IDirect3DVertexShader9*& program : m_Vertex)
            D3DXReleaseAndClear(program);
        for (auto& [key, program] : m_Pixel)
            D3DXReleaseAndClear(program);
        m_Pixel.clear();
        for (auto& [key, declaration] : m_Declarations)
            D3DXReleaseAndClear(declaration);
        m_Declarations.clear();
        D3DXReleaseAndClear(m_World);
        // Forgetting the device makes the next Device() call with a live one register it afresh.
        m_Device = nullptr;
    }

    // The device to make programs on; programs of an earlier device go.
    IDirect3DDevice9* Device()
    {
        IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
        // A missing renderer counts as a change to a null device, so the cached objects are
        // released then too.
        if (device != m_Device)
        {
            Release();
            m_Device = device;
        }
        return device;
    }
};

LIGHT_PROGRAM_STORE& Store()
{
    // Built on first use. The store has no destructor that releases its objects, so they go only
    // through Release().
    static LIGHT_PROGRAM_STORE store;
    return store;
}

// The shared functions come first because GLSL needs them declared before main calls them. Any
// value other than the first two yields the spot text, so callers check the range beforehand.
std::string VertexText(LIGHT_VERTEX_PROGRAM program)
{
    const char* body = program == LIGHT_VERTEX_MESH_BASE ? BASE_TEXT : program == LIGHT_VERTEX_POINT ? POINT_TEXT
                                                                                                    : SPOT_TEXT;
    return std::string(FRAME_TEXT) + body;
}

D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage)
{
    return {stream, offset, BYTE(type), BYTE(D3DDECLMETHOD_DEFAULT), BYTE(usage), 0};
}

// Takes the elements by value so that it can append the end marker, which tells Direct3D where the
// array stops.
IDirect3DVertexDeclaration9* MakeDeclaration(IDirect3DDevice9* device, std::vector<D3DVERTEXELEMENT9> elements)
{
    elements.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements.data(), &declaration)))
        return nullptr;
    return declaration;
}
} // namespace

// Needs no device. The strings are static, so the returned pointer stays valid after
// ReleaseLightPrograms. Out of range gives null.
const char* GetLightVertexProgramText(LIGHT_VERTEX_PROGRAM program)
{
    static std::string texts[LIGHT_VERTEX_PROGRAM_COUNT];
    if (program < 0 || program >= LIGHT_VERTEX_PROGRAM_COUNT)
        return nullptr;
    if (texts[program].empty())
        texts[program] = VertexText(program);
    return texts[program].c_str();
}

IDirect3DVertexShader9* GetLightVertexProgram(LIGHT_VERTEX_PROGRAM program)
{
    if (program < 0 || program >= LIGHT_VERTEX_PROGRAM_COUNT)
        return nullptr;
    LIGHT_PROGRAM_STORE& store = Store();
    IDirect3DDevice9* device = store.Device();
    if (!device)
        return nullptr;
    if (!store.m_Vertex[program])
    {
        const char* text = GetLightVertexProgramText(program);
        // The GLSL source travels through the parameter meant for byte code, with no length beside
        // it. A failure leaves the slot null, so the next call tries again.
        if (FAILED(device->CreateVertexShader(reinterpret_cast<const DWORD*>(text), &store.m_Vertex[program])))
            store.m_Vertex[program] = nullptr;
    }
    return store.m_Vertex[program];
}


namespace
{
// Requests with equal text share one program, whichever getter they come from.
IDirect3DPixelShader9* PixelProgramOfText(const std::string& text)
{
    LIGHT_PROGRAM_STORE& store = Store();
    IDirect3DDevice9* device = store.Device();
    if (!device)
        return nullptr;
    auto found = store.m_Pixel.find(text);
    if (found != store.m_Pixel.end())
        return found->second;
    IDirect3DPixelShader9* program = nullptr;
    if (FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(text.c_str()), &program)))
        program = nullptr;
    // Failures are stored as well, so a text that does not compile is not retried until the store
    // is released.
    store.m_Pixel[text] = program;
    return program;
}
} // namespace

// The text is rebuilt on each call, even when the program is already cached.
IDirect3DPixelShader9* GetLightPixelProgram(bool spot, int normalSampler, int baseSampler, LIGHT_PIXEL_PART part,
                                            int shadow)
{
    return PixelProgramOfText(PixelText(spot, normalSampler, baseSampler, part, shadow));
}

IDirect3DPixelShader9* GetShadowBlurProgram()
{
    return PixelProgramOfText(BLUR_TEXT);
}

IDirect3DPixelShader9* GetShadowApplyProgram()
{
    return PixelProgramOfText(APPLY_TEXT);
}

IDirect3DVertexDeclaration9* GetMeshLightDeclaration(int texCoordOffset, bool tangentStream)
{
    LIGHT_PROGRAM_STORE& store = Store();
    IDirect3DDevice9* device = store.Device();
    if (!device)
        return nullptr;
    // The low bit holds the tangent flag, so layouts cannot collide: offset 24 gives 48 without
    // tangents and 49 with them.
    const int key = texCoordOffset * 2 + (tangentStream ? 1 : 0);
    auto found = store.m_Declarations.find(key);
    if (found != store.m_Declarations.end())
        return found->second;
    std::vector<D3DVERTEXELEMENT9> elements = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION)};
    // The position fills bytes 0 to 11. An offset above 12 is taken to mean a normal in bytes 12
    // to 23, so such vertices must really hold one there.
    if (texCoordOffset > 12)
        elements.push_back(Element(0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL));
    elements.push_back(Element(0, WORD(texCoordOffset), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD));
    // Tangents come from a second vertex buffer, which the caller has to bind to stream 1.
    if (tangentStream)
        elements.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT));
    IDirect3DVertexDeclaration9* declaration = MakeDeclaration(device, elements);
    store.m_Declarations[key] = declaration;
    return declaration;
}

// World vertices carry everything in stream 0: position, texture coordinates, normal and tangent,
// 44 bytes up to the end of the tangent. Unlike the mesh declarations, a failed creation is tried
// again on the next call.
IDirect3DVertexDeclaration9* GetWorldLightDeclaration()
{
    LIGHT_PROGRAM_STORE& store = Store();
    IDirect3DDevice9* device = store.Device();
    if (!device)
        return nullptr;
    if (!store.m_World)
        store.m_World = MakeDeclaration(device, {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION),
                                                 Element(0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD),
                                                 Element(0, 20, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL),
                                                 Element(0, 32, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT)});
    return store.m_World;
}

// Pointers handed out earlier must not be used after this. The getters create their objects again
// on demand.
void ReleaseLightPrograms()
{
    Store().Release();
}

// The renderer's built-in vertex and pixel programs, their vertex
// declarations, and the depth effect.
#include <array>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/diagnostics.h"
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_effect.h"
#include "platform/graphics/d3dx_object.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"

namespace
{

// ---- vertex declarations ----

D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, D3DDECLTYPE type, D3DDECLMETHOD method, D3DDECLUSAGE usage,
                          BYTE usageIndex)
{
    return {stream, offset, BYTE(type), BYTE(method), BYTE(usage), usageIndex};
}

enum LAYOUT
{
    LAYOUT_TANGENT,      // position, coordinates, normal, tangent
    LAYOUT_WORLD,        // position, colour, two coordinate sets
    LAYOUT_WORLD_TEX2,   // as LAYOUT_WORLD, stream 1: a third set
    LAYOUT_WORLD_FRAME,  // as LAYOUT_WORLD, stream 1: normal, tangent, binormal
    LAYOUT_POSITION,     // position only
    LAYOUT_MESH,         // position, normal, coordinates
    LAYOUT_MESH_T,       // as LAYOUT_MESH, stream 1: tangent
    LAYOUT_MESH_TB,      // as LAYOUT_MESH, stream 1: tangent and binormal
};

std::vector<D3DVERTEXELEMENT9> LayoutElements(LAYOUT layout)
{
    const auto M = D3DDECLMETHOD_DEFAULT;
    std::vector<D3DVERTEXELEMENT9> e;
    switch (layout)
    {
    case LAYOUT_TANGENT:
        e = {Element(0, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_POSITION, 0),
             Element(0, 12, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 0),
             Element(0, 20, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_NORMAL, 0),
             Element(0, 32, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TANGENT, 0)};
        break;
    case LAYOUT_WORLD:
    case LAYOUT_WORLD_TEX2:
    case LAYOUT_WORLD_FRAME:
        e = {Element(0, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_POSITION, 0),
             Element(0, 12, D3DDECLTYPE_D3DCOLOR, M, D3DDECLUSAGE_COLOR, 0),
             Element(0, 16, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 0),
             Element(0, 24, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 1)};
        if (layout == LAYOUT_WORLD_TEX2)
            e.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TEXCOORD, 2));
        if (layout == LAYOUT_WORLD_FRAME)
        {
            e.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_NORMAL, 0));
            e.push_back(Element(1, 12, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TANGENT, 0));
            e.push_back(Element(1, 24, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_BINORMAL, 0));
        }
        break;
    case LAYOUT_POSITION: e = {Element(0, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_POSITION, 0)}; break;
    case LAYOUT_MESH:
    case LAYOUT_MESH_T:
    case LAYOUT_MESH_TB:
        e = {Element(0, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_POSITION, 0),
             Element(0, 12, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_NORMAL, 0),
             Element(0, 24, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 0)};
        if (layout != LAYOUT_MESH)
            e.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TANGENT, 0));
        if (layout == LAYOUT_MESH_TB)
            e.push_back(Element(1, 12, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_BINORMAL, 0));
        break;
    }
    e.push_back(D3DDECL_END());
    return e;
}

LAYOUT LayoutOfProgram(int index)
{
    if (index <= 7)
        return LAYOUT_TANGENT;
    if (index <= 11)
        return LAYOUT_WORLD;
    if (index == 12)
        return LAYOUT_WORLD_TEX2;
    if (index == 13)
        return LAYOUT_WORLD_FRAME;
    if (index == 14 || index == 15 || index == 36)
        return LAYOUT_POSITION;
    if (index == 21 || (index >= 30 && index <= 33))
        return LAYOUT_MESH;
    if (index % 2 == 1) // 17, 19, ..., 29, 35
        return LAYOUT_MESH_T;
    return LAYOUT_MESH_TB;
}

// ---- vertex program text ----

const char* const TRANSFORM_TEXT =
    "vec4 WorldViewProject(vec4 p) { return vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])); }\n"
    "void PassCoordinates() {\n"
    "    v_TexCoord[0] = a_TexCoord0; v_TexCoord[1] = a_TexCoord1;\n"
    "    v_TexCoord[2] = a_TexCoord2; v_TexCoord[3] = a_TexCoord3;\n"
    "    v_TexCoord[4] = vec4(0.0); v_TexCoord[5] = vec4(0.0); v_TexCoord[6] = vec4(0.0); v_TexCoord[7] = vec4(0.0);\n"
    "    v_Specular = vec4(0.0);\n"
    "}\n";

// Per-pixel light: tangent-space light and half vectors, attenuation and
// projected coordinates.
const char* const LIGHT_TEXT =
    "void main() {\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = WorldViewProject(p);\n"
    "    PassCoordinates();\n"
    "    vec3 n = normalize(a_Normal.xyz);\n"
    "    vec3 t = a_Tangent.xyz;\n"
    "    vec3 b = BINORMAL;\n"
    "    vec3 l = vc[8].xyz - p.xyz;\n"
    "    vec3 h = normalize(normalize(l) + normalize(vc[9].xyz - p.xyz));\n"
    "    v_TexCoord[4] = vec4(dot(l, t), dot(l, b), dot(l, n), 0.0);\n"
    "    v_TexCoord[5] = vec4(dot(h, t), dot(h, b), dot(h, n), 0.0);\n"
    "    v_TexCoord[6] = vec4(-l * vc[8].w * 0.5 + 0.5, 1.0);\n"
    "    v_TexCoord[7] = vec4(dot(p, vc[10]), dot(p, vc[11]), dot(p, vc[12]), dot(p, vc[13]));\n"
    "    v_Diffuse = vec4(1.0);\n"
    "}\n";

// Textured geometry with vertex colours (the world batches).
const char* const TEXTURED_TEXT =
    "void main() {\n"
    "    gl_Position = WorldViewProject(vec4(a_Position.xyz, 1.0));\n"
    "    PassCoordinates();\n"
    "    v_Diffuse = COLOUR;\n"
    "}\n";

// Position only (shadow volumes).
const char* const POSITION_TEXT =
    "void main() {\n"
    "    gl_Position = WorldViewProject(vec4(a_Position.xyz, 1.0));\n"
    "    PassCoordinates();\n"
    "    v_Diffuse = vec4(1.0);\n"
    "}\n";

// Depth from the light (shadow maps): z and w of the projected position.
const char* const DEPTH_TEXT =
    "void main() {\n"
    "    vec4 clip = WorldViewProject(vec4(a_Position.xyz, 1.0));\n"
    "    gl_Position = clip;\n"
    "    PassCoordinates();\n"
    "    v_TexCoord[0] = vec4(clip.z, clip.w, 0.0, 1.0);\n"
    "    v_Diffuse = vec4(1.0);\n"
    "}\n";

std::string BuildVertexProgramText(int index)
{
    const LAYOUT layout = LayoutOfProgram(index);
    std::string body;
    if (layout == LAYOUT_POSITION)
        body = POSITION_TEXT;
    else if (index == 7 || index == 8 || index == 30)
        body = DEPTH_TEXT;
    else if (layout == LAYOUT_WORLD || layout == LAYOUT_WORLD_TEX2 || layout == LAYOUT_MESH)
        body = TEXTURED_TEXT;
    else
        body = LIGHT_TEXT;
    auto replace = [&body](const std::string& word, const std::string& with) {
        for (size_t at = body.find(word); at != std::string::npos; at = body.find(word, at + with.size()))
            body.replace(at, word.size(), with);
    };
    const bool hasBinormal = layout == LAYOUT_WORLD_FRAME || layout == LAYOUT_MESH_TB;
    replace("BINORMAL", hasBinormal ? "a_Binormal.xyz" : "cross(n, t)");
    const bool hasColour = layout == LAYOUT_WORLD || layout == LAYOUT_WORLD_TEX2 || layout == LAYOUT_WORLD_FRAME;
    replace("COLOUR", hasColour ? "a_Colour0" : "vec4(1.0)");
    return std::string(TRANSFORM_TEXT) + body;
}

const std::array<std::string, VERTEX_PROGRAM_COUNT>& VertexProgramTexts()
{
    static const std::array<std::string, VERTEX_PROGRAM_COUNT> texts = [] {
        std::array<std::string, VERTEX_PROGRAM_COUNT> built;
        for (int i = 0; i < VERTEX_PROGRAM_COUNT; ++i)
            built[size_t(i)] = BuildVertexProgramText(i);
        return built;
    }();
    return texts;
}

// ---- pixel program text ----

#define NORMAL_AND_LIGHT                                                                                    \
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"                              \
    "    vec3 l = normalize(v_TexCoord[4].xyz);\n"                                                         \
    "    vec3 h = normalize(v_TexCoord[5].xyz);\n"

const char* const PIXEL_TEXTS[PIXEL_PROGRAM_SLOTS] = {
    // 0: normal map against the light vector, times vertex colour and a texture.
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    ps_Colour = clamp(dot(n, l), 0.0, 1.0) * v_Diffuse * texture(s1, v_TexCoord[1].xy);\n"
    "}\n",
    // 1: diffuse lighting with a constant colour.
    "uniform sampler2D s0;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    ps_Colour = clamp(dot(n, l), 0.0, 1.0) * pc[0];\n"
    "}\n",
    // 2: squared specular with a constant colour.
    "uniform sampler2D s0;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    float s = clamp(dot(n, h), 0.0, 1.0);\n"
    "    ps_Colour = s * s * pc[1];\n"
    "}\n",
    // 3: two phases: the dot products look up a lighting ramp.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    vec2 ramp = vec2(clamp(dot(n, l), 0.0, 1.0), clamp(dot(n, h), 0.0, 1.0));\n"
    "    vec4 light = texture(s2, ramp);\n"
    "    ps_Colour = light * texture(s1, v_TexCoord[1].xy) * pc[0] + light.a * pc[1];\n"
    "}\n",
    // 4: diffuse lighting times attenuation and a texture, scaled by 4.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    float d = clamp(dot(n, l), 0.0, 1.0);\n"
    "    ps_Colour = 4.0 * d * pc[0] * texture(s1, v_TexCoord[1].xy) * texture(s2, v_TexCoord[6].xy);\n"
    "}\n",
    // 5: as 4 with a specular term.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    float d = clamp(dot(n, l), 0.0, 1.0);\n"
    "    float s = clamp(dot(n, h), 0.0, 1.0);\n"
    "    vec4 lit = d * pc[0] * texture(s1, v_TexCoord[1].xy) + s * s * pc[1];\n"
    "    ps_Colour = 4.0 * lit * texture(s2, v_TexCoord[6].xy);\n"
    "}\n",
    // 6: two phases with a projected lookup (spot lights).
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n" NORMAL_AND_LIGHT
    "    vec4 spot = textureProj(s2, v_TexCoord[7]);\n"
    "    float d = clamp(dot(n, l), 0.0, 1.0);\n"
    "    ps_Colour = d * spot * pc[0] * texture(s1, v_TexCoord[1].xy);\n"
    "}\n",
    // 7: per-pixel diffuse with a normalisation cube map.
    "uniform sampler2D s0; uniform sampler2D s1; uniform samplerCube s3; uniform sampler3D s4;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = texture(s3, v_TexCoord[4].xyz).xyz * 2.0 - 1.0;\n"
    "    float a = texture(s4, v_TexCoord[6].xyz).r;\n"
    "    ps_Colour = clamp(dot(n, l), 0.0, 1.0) * a * pc[0] * texture(s1, v_TexCoord[1].xy);\n"
    "}\n",
    // 8: as 7 with specular from a power lookup.
    "uniform sampler2D s0; uniform sampler2D s1; uniform samplerCube s3; uniform sampler3D s4; uniform sampler2D s5;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = texture(s3, v_TexCoord[4].xyz).xyz * 2.0 - 1.0;\n"
    "    vec3 h = texture(s3, v_TexCoord[5].xyz).xyz * 2.0 - 1.0;\n"
    "    float a = texture(s4, v_TexCoord[6].xyz).r;\n"
    "    float s = texture(s5, vec2(clamp(dot(n, h), 0.0, 1.0), 0.5)).r;\n"
    "    vec4 base = texture(s1, v_TexCoord[1].xy);\n"
    "    ps_Colour = a * (clamp(dot(n, l), 0.0, 1.0) * pc[0] * base + s * pc[1] * base.a);\n"
    "}\n",
    // 9: as 8 for spot lights: projected cone, falloff and up to seven samplers.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2; uniform samplerCube s3;\n"
    "uniform sampler2D s5; uniform sampler2D s6;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = texture(s3, v_TexCoord[4].xyz).xyz * 2.0 - 1.0;\n"
    "    vec3 h = texture(s3, v_TexCoord[5].xyz).xyz * 2.0 - 1.0;\n"
    "    vec4 cone = textureProj(s2, v_TexCoord[7]);\n"
    "    float fall = texture(s6, vec2(clamp(length(v_TexCoord[6].xyz * 2.0 - 1.0), 0.0, 1.0), 0.5)).r;\n"
    "    float s = texture(s5, vec2(clamp(dot(n, h), 0.0, 1.0), 0.5)).r;\n"
    "    vec4 base = texture(s1, v_TexCoord[1].xy);\n"
    "    ps_Colour = cone * fall * (clamp(dot(n, l), 0.0, 1.0) * pc[0] * base + s * pc[1] * base.a);\n"
    "}\n",
    nullptr, // 10
    nullptr, // 11
    // 12: shadow-map test averaged over projected offset taps (pc[2..5]).
    "uniform sampler2D s0; uniform sampler2D s7;\n"
    "void main() {\n"
    "    vec4 p = v_TexCoord[7];\n"
    "    float depth = p.z / p.w - pc[6].x;\n"
    "    float lit = 0.0;\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        vec2 a = (p.xy + pc[2 + i].xy * p.w) / p.w;\n"
    "        vec2 b = (p.xy + pc[2 + i].zw * p.w) / p.w;\n"
    "        lit += texture(s7, a).r < depth ? 0.0 : 1.0;\n"
    "        lit += texture(s7, b).r < depth ? 0.0 : 1.0;\n"
    "    }\n"
    "    ps_Colour = vec4(lit / 8.0) * pc[0];\n"
    "}\n",
    // 13: one texture times the vertex colour.
    "uniform sampler2D s0;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy) * v_Diffuse; }\n",
    // 14: one texture passed through.
    "uniform sampler2D s0;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy); }\n",
    // 15: texture times vertex colour times a second texture.
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy) * v_Diffuse * texture(s1, v_TexCoord[1].xy); }\n",
    // 16: as 15 with the second texture scaled by 2.
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy) * v_Diffuse * 2.0 * texture(s1, v_TexCoord[1].xy); }\n",
    // 17: as 15 with a constant scale (pc[0]) and bias (pc[1]).
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() {\n"
    "    vec4 c = texture(s0, v_TexCoord[0].xy) * v_Diffuse * texture(s1, v_TexCoord[1].xy);\n"
    "    ps_Colour = c * pc[0] + pc[1];\n"
    "}\n",
    // 18: four textures with a squared dot product.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2; uniform sampler2D s3;\n"
    "void main() {\n"
    "    vec3 n = texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0;\n"
    "    vec3 v = texture(s1, v_TexCoord[1].xy).xyz * 2.0 - 1.0;\n"
    "    float d = clamp(dot(n, v), 0.0, 1.0);\n"
    "    ps_Colour = d * d * texture(s2, v_TexCoord[2].xy) * texture(s3, v_TexCoord[3].xy);\n"
    "}\n",
    // 19: two phases with vectors taken from texture coordinates.
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = normalize(v_TexCoord[2].xyz);\n"
    "    vec3 h = normalize(v_TexCoord[3].xyz);\n"
    "    vec4 light = texture(s2, vec2(clamp(dot(n, l), 0.0, 1.0), clamp(dot(n, h), 0.0, 1.0)));\n"
    "    ps_Colour = light * texture(s1, v_TexCoord[1].xy) * pc[0];\n"
    "}\n",
    // 20: weighted sum of four taps (weights in pc[0]).
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2; uniform sampler2D s3;\n"
    "void main() {\n"
    "    ps_Colour = texture(s0, v_TexCoord[0].xy) * pc[0].x + texture(s1, v_TexCoord[1].xy) * pc[0].y +\n"
    "                texture(s2, v_TexCoord[2].xy) * pc[0].z + texture(s3, v_TexCoord[3].xy) * pc[0].w;\n"
    "}\n",
    // 21: squared length of a texture value times a constant.
    "uniform sampler2D s0;\n"
    "void main() {\n"
    "    vec3 v = texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0;\n"
    "    ps_Colour = dot(v, v) * pc[0];\n"
    "}\n",
    // 22: the first coordinate set as colour (depth output).
    "void main() { ps_Colour = vec4(v_TexCoord[0].x / max(v_TexCoord[0].y, 1e-6)); }\n",
    // 23: a texture's red channel everywhere.
    "uniform sampler2D s0;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy).rrrr; }\n",
    // 24: two channels blended by a third into alpha.
    "uniform sampler2D s0;\n"
    "void main() {\n"
    "    vec4 t = texture(s0, v_TexCoord[0].xy);\n"
    "    ps_Colour = vec4(t.rgb, mix(t.r, t.g, t.b));\n"
    "}\n",
    // 25: a multi-tap filter over three samplers (offsets pc[0..3], weights pc[4]).
    "uniform sampler2D s0; uniform sampler2D s1; uniform sampler2D s2;\n"
    "void main() {\n"
    "    vec2 uv = v_TexCoord[0].xy;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        sum += texture(s0, uv + pc[i].xy) * pc[4].x;\n"
    "        sum += texture(s1, uv + pc[i].zw) * pc[4].y;\n"
    "    }\n"
    "    float focus = texture(s2, uv).r;\n"
    "    ps_Colour = mix(texture(s0, uv), sum, clamp(focus, 0.0, 1.0));\n"
    "}\n",
};

bool FolderExists(const char* path)
{
    struct stat status = {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}
} // namespace

const char* GetVertexProgramText(int index)
{
    if (index < 0 || index >= VERTEX_PROGRAM_COUNT)
        return nullptr;
    return VertexProgramTexts()[size_t(index)].c_str();
}

const char* GetPixelProgramText(int slot)
{
    if (slot < 0 || slot >= PIXEL_PROGRAM_SLOTS)
        return nullptr;
    return PIXEL_TEXTS[slot];
}

bool RENDERER::CreateVertexPrograms()
{
    if (!m_Device)
        return false;
    bool all = true;
    for (int i = 0; i < VERTEX_PROGRAM_COUNT; ++i)
    {
        D3DXReleaseAndClear(m_VertexPrograms.m_Programs[i]);
        D3DXReleaseAndClear(m_VertexPrograms.m_Declarations[i]);
        const std::vector<D3DVERTEXELEMENT9> elements = LayoutElements(LayoutOfProgram(i));
        if (FAILED(m_Device->CreateVertexDeclaration(elements.data(), &m_VertexPrograms.m_Declarations[i])))
        {
            m_VertexPrograms.m_Declarations[i] = nullptr;
            all = false;
            continue;
        }
        const char* text = GetVertexProgramText(i);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors)) &&
            code &&
            SUCCEEDED(m_Device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                   &m_VertexPrograms.m_Programs[i])))
        {
        }
        else
        {
            m_VertexPrograms.m_Programs[i] = nullptr;
            all = false;
        }
        D3DXReleaseAndClear(code);
        D3DXReleaseAndClear(errors);
    }

    // The depth effect of post-processing, when the shaders folder is there.
    if (FolderExists("data/shaders"))
    {
        const std::vector<D3DVERTEXELEMENT9> position = LayoutElements(LAYOUT_POSITION);
        if (FAILED(m_Device->CreateVertexDeclaration(position.data(), &m_VertexPrograms.m_PositionDeclaration)))
            m_VertexPrograms.m_PositionDeclaration = nullptr;
        D3DXReleaseAndClear(m_VertexPrograms.m_DepthEffect);
        D3DXReleaseAndClear(m_VertexPrograms.m_EffectPool);
        if (SUCCEEDED(D3DXCreateEffectPool(&m_VertexPrograms.m_EffectPool)))
        {
            ID3DXBuffer* messages = nullptr;
            const HRESULT result =
                D3DXCreateEffectFromFileA(m_Device, "data\\shaders\\dofdepth.fx", nullptr, nullptr, 0,
                                          m_VertexPrograms.m_EffectPool, &m_VertexPrograms.m_DepthEffect, &messages);
            // Any compiler message counts as a failure.
            if (FAILED(result) || messages)
                D3DXReleaseAndClear(m_VertexPrograms.m_DepthEffect);
            D3DXReleaseAndClear(messages);
            if (m_VertexPrograms.m_DepthEffect)
            {
                m_VertexPrograms.m_WorldViewHandle =
                    m_VertexPrograms.m_DepthEffect->GetParameterBySemantic(nullptr, "WorldView");
                m_VertexPrograms.m_WorldViewProjectionHandle =
                    m_VertexPrograms.m_DepthEffect->GetParameterBySemantic(nullptr, "WorldViewProjection");
            }
        }
        else
            m_VertexPrograms.m_EffectPool = nullptr;
    }
    return all;
}

bool RENDERER::AssembleShaders()
{
    if (!m_Device || m_PixelShaderMajor == 0)
        return false;
    bool all = true;
    for (int slot = 0; slot < PIXEL_PROGRAM_SLOTS; ++slot)
    {
        const char* text = PIXEL_TEXTS[slot];
        if (!text || m_PixelPrograms.m_Slots[slot])
            continue;
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        IDirect3DPixelShader9* program = nullptr;
        if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors)) &&
            code && SUCCEEDED(m_Device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                          &program)))
        {
            m_PixelPrograms.m_Slots[slot] = program;
            m_PixelPrograms.m_All.push_back(program);
        }
        else
        {
            if (errors)
                LogMessage("Pixel program %d: %s", slot, static_cast<const char*>(errors->GetBufferPointer()));
            all = false;
        }
        D3DXReleaseAndClear(code);
        D3DXReleaseAndClear(errors);
    }
    return all;
}

void RENDERER::ReleasePrograms()
{
    for (int i = 0; i < VERTEX_PROGRAM_COUNT; ++i)
    {
        D3DXReleaseAndClear(m_VertexPrograms.m_Programs[i]);
        D3DXReleaseAndClear(m_VertexPrograms.m_Declarations[i]);
    }
    D3DXReleaseAndClear(m_VertexPrograms.m_PositionDeclaration);
    D3DXReleaseAndClear(m_VertexPrograms.m_DepthEffect);
    D3DXReleaseAndClear(m_VertexPrograms.m_EffectPool);
    m_VertexPrograms.m_WorldViewHandle = nullptr;
    m_VertexPrograms.m_WorldViewProjectionHandle = nullptr;
    for (IDirect3DPixelShader9* program : m_PixelPrograms.m_All)
        program->Release();
    m_PixelPrograms.m_All.clear();
    for (IDirect3DPixelShader9*& slot : m_PixelPrograms.m_Slots)
        slot = nullptr;
}

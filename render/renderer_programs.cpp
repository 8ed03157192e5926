// The renderer's built-in vertex and pixel programs, their vertex
// declarations, and the depth effect.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "platform/files/files.h"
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
    LAYOUT_WORLD_BUMP,   // as LAYOUT_WORLD_FRAME, stream 2: a third set (light vector)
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
    case LAYOUT_WORLD_BUMP:
        e = {Element(0, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_POSITION, 0),
             Element(0, 12, D3DDECLTYPE_D3DCOLOR, M, D3DDECLUSAGE_COLOR, 0),
             Element(0, 16, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 0),
             Element(0, 24, D3DDECLTYPE_FLOAT2, M, D3DDECLUSAGE_TEXCOORD, 1)};
        if (layout == LAYOUT_WORLD_TEX2)
            e.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TEXCOORD, 2));
        if (layout == LAYOUT_WORLD_FRAME || layout == LAYOUT_WORLD_BUMP)
        {
            e.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_NORMAL, 0));
            e.push_back(Element(1, 12, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TANGENT, 0));
            e.push_back(Element(1, 24, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_BINORMAL, 0));
        }
        if (layout == LAYOUT_WORLD_BUMP)
            e.push_back(Element(2, 0, D3DDECLTYPE_FLOAT3, M, D3DDECLUSAGE_TEXCOORD, 2));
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
    if (index == VERTEX_PROGRAM_WORLD_BUMP)
        return LAYOUT_WORLD_BUMP;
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
    "vec4 Project(vec4 p, int first) {\n"
    "    return vec4(dot(p, vc[first]), dot(p, vc[first + 1]), dot(p, vc[first + 2]), dot(p, vc[first + 3]));\n"
    "}\n"
    "void Clear() {\n"
    "    for (int i = 0; i < 8; ++i) v_TexCoord[i] = vec4(0.0);\n"
    "    v_Diffuse = vec4(1.0); v_Specular = vec4(0.0);\n"
    "}\n";

// The tangent frame of the vertex (a missing or degenerate tangent is made
// up from the normal) and the light and half vectors in it.
const char* const FRAME_TEXT =
    "void WriteFrame(vec3 toLight, vec3 toCamera) {\n"
    "    vec3 n = normalize(a_Normal.xyz);\n"
    "    vec3 t = a_Tangent.xyz - n * dot(n, a_Tangent.xyz);\n"
    "    if (dot(t, t) < 1e-8) t = cross(n, abs(n.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));\n"
    "    t = normalize(t);\n"
    "    vec3 b = cross(n, t);\n"
    "    vec3 h = normalize(toLight) + normalize(toCamera);\n"
    "    v_TexCoord[4] = vec4(dot(toLight, t), dot(toLight, b), dot(toLight, n), 0.0);\n"
    "    v_TexCoord[5] = vec4(dot(h, t), dot(h, b), dot(h, n), 0.0);\n"
    "}\n";

// Point light: v_TexCoord[6] is the offset from the light in units of the range.
const char* const POINT_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    vec3 toLight = vc[4].xyz - p.xyz;\n"
    "    WriteFrame(toLight, vc[5].xyz - p.xyz);\n"
    "    v_TexCoord[0] = a_TexCoord0;\n"
    "    v_TexCoord[6] = vec4(-toLight * 2.0 * vc[4].w, 1.0);\n"
    "}\n";

// Spot light: v_TexCoord[6] is the position in the light's view in units of
// the range, v_TexCoord[7] the projected cone coordinates.
const char* const SPOT_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    vec3 toLight = vc[12].xyz - p.xyz;\n"
    "    WriteFrame(toLight, vc[13].xyz - p.xyz);\n"
    "    v_TexCoord[0] = a_TexCoord0;\n"
    "    vec4 view = Project(p, 8);\n"
    "    v_TexCoord[6] = vec4(view.xyz * vc[12].w, vc[12].w);\n"
    "    v_TexCoord[7] = Project(view, 4);\n"
    "}\n";

// Mesh base pass: four directional lights and the ambient colour per vertex.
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

// Textured geometry with vertex colours (the world batches).
const char* const TEXTURED_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    gl_Position = Project(vec4(a_Position.xyz, 1.0), 0);\n"
    "    v_TexCoord[0] = a_TexCoord0; v_TexCoord[1] = a_TexCoord1;\n"
    "    v_TexCoord[2] = a_TexCoord2; v_TexCoord[3] = a_TexCoord3;\n"
    "    v_Diffuse = COLOUR;\n"
    "}\n";

// Position only (shadow volumes).
const char* const POSITION_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    gl_Position = Project(vec4(a_Position.xyz, 1.0), 0);\n"
    "}\n";

// Depth: the distance along the view axis (c8..c11) times c12.x, the
// fraction of the light's range or of the far distance that the shadow tests
// and their bias are measured in.
const char* const DEPTH_TEXT =
    "void main() {\n"
    "    Clear();\n"
    "    vec4 p = vec4(a_Position.xyz, 1.0);\n"
    "    gl_Position = Project(p, 0);\n"
    "    v_TexCoord[0] = vec4(Project(p, 8).z * vc[12].x, 0.0, 0.0, 1.0);\n"
    "}\n";

const char* VertexProgramBody(int index, LAYOUT layout)
{
    switch (index)
    {
    case VERTEX_PROGRAM_WORLD_POINT_LOW:
    case VERTEX_PROGRAM_WORLD_POINT_SECOND:
    case VERTEX_PROGRAM_WORLD_POINT:
    case VERTEX_PROGRAM_MESH_POINT:
    case VERTEX_PROGRAM_SKINNED_POINT: return POINT_TEXT;
    case VERTEX_PROGRAM_WORLD_SPOT_LOW:
    case VERTEX_PROGRAM_WORLD_SPOT_SECOND:
    case VERTEX_PROGRAM_WORLD_SPOT:
    case VERTEX_PROGRAM_WORLD_SPOT_SHADOWED:
    case VERTEX_PROGRAM_MESH_SPOT:
    case VERTEX_PROGRAM_SKINNED_SPOT: return SPOT_TEXT;
    case VERTEX_PROGRAM_LIGHT_DEPTH:
    case VERTEX_PROGRAM_WORLD_DEPTH:
    case VERTEX_PROGRAM_NODE_DEPTH:
    case VERTEX_PROGRAM_MESH_DEPTH: return DEPTH_TEXT;
    case VERTEX_PROGRAM_MESH_BASE: return BASE_TEXT;
    default: break;
    }
    // The programs no pass binds take the form their layout suits.
    switch (layout)
    {
    case LAYOUT_POSITION: return POSITION_TEXT;
    case LAYOUT_TANGENT:
    case LAYOUT_MESH_T:
    case LAYOUT_MESH_TB: return POINT_TEXT;
    default: return TEXTURED_TEXT;
    }
}

std::string BuildVertexProgramText(int index)
{
    const LAYOUT layout = LayoutOfProgram(index);
    std::string body = VertexProgramBody(index, layout);
    const bool hasColour = layout == LAYOUT_WORLD || layout == LAYOUT_WORLD_TEX2 || layout == LAYOUT_WORLD_FRAME ||
                           layout == LAYOUT_WORLD_BUMP;
    const std::string colour = hasColour ? "a_Colour0" : "vec4(1.0)";
    for (size_t at = body.find("COLOUR"); at != std::string::npos; at = body.find("COLOUR", at + colour.size()))
        body.replace(at, 6, colour);
    std::string text = TRANSFORM_TEXT;
    if (body.find("WriteFrame") != std::string::npos)
        text += FRAME_TEXT;
    return text + body;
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

// Which terms a light program adds: both, or at shader level 1 the diffuse
// and the specular term in two draws.
enum LIGHT_TERMS
{
    TERMS_BOTH,
    TERMS_DIFFUSE,
    TERMS_SPECULAR
};

// The spot light's shadow-map tests: the pixel's depth in the light's view
// as a fraction of its range (the unit the map holds and the bias is in)
// against the map.
const char* const SHADOW_TEXT =
    "uniform sampler2D s6;\n"
    "float LightDepth() { return v_TexCoord[6].z; }\n"
    "float Compare(vec2 uv, float depth) { return texture(s6, uv).r < depth + pc[18].w ? 0.0 : 1.0; }\n"
    "float Filtered(vec2 uv, float depth) {\n"
    "    float lit = 0.0;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        lit += Compare(uv + pc[10 + i].xy, depth) + Compare(uv + pc[10 + i].wz, depth);\n"
    "    }\n"
    "    return lit * pc[18].z;\n"
    "}\n";

// A light's program. The world passes bind the normal map on sampler
// `normal` and the base texture on `base`; c3.x = 1 swaps the two.
// shadow: 0 none, 2 one comparison, 3 sixteen comparisons averaged, 4 the
// shadow mask (red one comparison, green the sixteen, blue the depth term).
std::string LightPixelText(bool spot, int normal, int base, LIGHT_TERMS terms, int shadow)
{
    char header[320];
    std::snprintf(header, sizeof header,
                  "uniform sampler2D s%d;\nuniform sampler2D s%d;\n"
                  "vec4 NormalTexel(vec2 uv) { return pc[3].x > 0.5 ? texture(s%d, uv) : texture(s%d, uv); }\n"
                  "vec4 BaseTexel(vec2 uv) { return pc[3].x > 0.5 ? texture(s%d, uv) : texture(s%d, uv); }\n",
                  normal, base, base, normal, normal, base);
    std::string text = header;
    if (spot && shadow >= 2)
        text += SHADOW_TEXT;
    text += "void main() {\n"
            "    vec2 uv = v_TexCoord[0].xy;\n"
            "    vec3 n = NormalTexel(uv).xyz * 2.0 - 1.0;\n"
            "    if (dot(n, n) < 1e-6) n = vec3(0.0, 0.0, 1.0);\n"
            "    n = normalize(n);\n"
            "    vec3 l = normalize(v_TexCoord[4].xyz);\n"
            "    vec3 h = normalize(v_TexCoord[5].xyz);\n"
            "    vec4 base = BaseTexel(uv);\n";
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
    switch (terms)
    {
    case TERMS_BOTH: text += "    vec3 c = diffuse * pc[0].rgb * base.rgb + specular * pc[1].rgb * base.a;\n"; break;
    case TERMS_DIFFUSE: text += "    vec3 c = diffuse * pc[0].rgb * base.rgb;\n"; break;
    case TERMS_SPECULAR: text += "    vec3 c = specular * pc[1].rgb * base.a;\n"; break;
    }
    if (spot && shadow >= 2)
    {
        text += "    vec2 shadowUv = q.w > 0.0 ? q.xy / q.w : vec2(0.0);\n"
                "    float depth = LightDepth();\n";
        if (shadow == 4)
            return text + "    ps_Colour = vec4(Compare(shadowUv, depth), Filtered(shadowUv, depth),\n"
                          "                     clamp(v_TexCoord[6].z, 0.0, 1.0), 1.0);\n}\n";
        text += shadow == 3 ? "    attenuation *= Filtered(shadowUv, depth);\n"
                            : "    attenuation *= Compare(shadowUv, depth);\n";
    }
    return text + "    ps_Colour = vec4(c * attenuation, 1.0);\n}\n";
}

// The samplers of the world passes: point lights bind the base texture on 1
// and the normal map on 3; spot lights below level 2 the normal map on 0 and
// the base texture on 1, from level 2 the normal map on 2.
constexpr int POINT_NORMAL = 3, POINT_BASE = 1;
constexpr int SPOT_LOW_NORMAL = 0, SPOT_LOW_BASE = 1;
constexpr int SPOT_NORMAL = 2, SPOT_BASE = 1;

const char* const FIXED_PIXEL_TEXTS[PIXEL_PROGRAM_SLOTS] = {
    // 0: normal map against the light vector, times vertex colour and a texture.
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s0, v_TexCoord[0].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = normalize(v_TexCoord[4].xyz);\n"
    "    ps_Colour = clamp(dot(n, l), 0.0, 1.0) * v_Diffuse * texture(s1, v_TexCoord[1].xy);\n"
    "}\n",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 1-9: the lights
    // 10: the world's normal-mapped lightmapping. The world's bump
    // configuration reads five textures (normalisation cube, bump map,
    // lightmap, the page's normal map, diffuse texture), which none of the
    // other programs of the set does; this otherwise empty slot holds the
    // program it needs: the bump map (s1) against the page's normal map
    // (s3; the vertex light vector where that is flat), over a floor of
    // c0.w, times lightmap (s2), vertex colour, texture (s4) and the
    // brightness c0.rgb.
    "uniform sampler2D s1; uniform sampler2D s2; uniform sampler2D s3; uniform sampler2D s4;\n"
    "void main() {\n"
    "    vec3 n = normalize(texture(s1, v_TexCoord[1].xy).xyz * 2.0 - 1.0);\n"
    "    vec3 l = texture(s3, v_TexCoord[0].xy).xyz * 2.0 - 1.0;\n"
    "    if (dot(l, l) < 0.01) l = v_TexCoord[2].xyz;\n"
    "    float bump = clamp(dot(n, normalize(l)) + pc[0].w, 0.0, 1.0);\n"
    "    vec4 c = texture(s2, v_TexCoord[0].xy) * v_Diffuse * texture(s4, v_TexCoord[1].xy);\n"
    "    ps_Colour = vec4(c.rgb * pc[0].rgb * bump, c.a);\n"
    "}\n",
    nullptr, // 11
    nullptr, // 12: the shadow mask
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
    // 22: the first coordinate as colour (depth output).
    "void main() { ps_Colour = vec4(v_TexCoord[0].x); }\n",
    // 23: a texture's red channel everywhere.
    "uniform sampler2D s0;\n"
    "void main() { ps_Colour = texture(s0, v_TexCoord[0].xy).rrrr; }\n",
    // 24: the light target (s0) through the latest shadow mask (s1) as
    // alpha: the single comparison blended towards the blurred average by
    // the depth term, hard close to the occluder and soft farther away.
    "uniform sampler2D s0; uniform sampler2D s1;\n"
    "void main() {\n"
    "    vec2 uv = v_TexCoord[0].xy;\n"
    "    vec4 mask = texture(s1, uv);\n"
    "    float alpha = mix(mask.r, mask.g, clamp(4.0 * mask.b * mask.b, 0.0, 1.0));\n"
    "    ps_Colour = vec4(texture(s0, uv).rgb, alpha);\n"
    "}\n",
    // 25: the depth-aware blur of the mask's green channel (mask on s0, depth
    // on s2): taps at +-c0 and +-c1 weigh 1, at +-c2 and +-c3 weigh 2, the
    // centre 4; a tap counts only within c4.x of the centre's depth.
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
    "}\n",
};

std::string BuildPixelProgramText(int slot)
{
    switch (slot)
    {
    case PIXEL_PROGRAM_SPOT_DIFFUSE: return LightPixelText(true, SPOT_LOW_NORMAL, SPOT_LOW_BASE, TERMS_DIFFUSE, 0);
    case PIXEL_PROGRAM_SPOT_SPECULAR: return LightPixelText(true, SPOT_LOW_NORMAL, SPOT_LOW_BASE, TERMS_SPECULAR, 0);
    case PIXEL_PROGRAM_POINT: return LightPixelText(false, POINT_NORMAL, POINT_BASE, TERMS_BOTH, 0);
    case PIXEL_PROGRAM_POINT_DIFFUSE: return LightPixelText(false, POINT_NORMAL, POINT_BASE, TERMS_DIFFUSE, 0);
    case PIXEL_PROGRAM_POINT_SPECULAR: return LightPixelText(false, POINT_NORMAL, POINT_BASE, TERMS_SPECULAR, 0);
    case PIXEL_PROGRAM_SPOT:
    case PIXEL_PROGRAM_SPOT_UNSHADOWED: return LightPixelText(true, SPOT_NORMAL, SPOT_BASE, TERMS_BOTH, 0);
    case PIXEL_PROGRAM_SPOT_ONE_TAP: return LightPixelText(true, SPOT_NORMAL, SPOT_BASE, TERMS_BOTH, 2);
    case PIXEL_PROGRAM_SPOT_FILTERED: return LightPixelText(true, SPOT_NORMAL, SPOT_BASE, TERMS_BOTH, 3);
    case PIXEL_PROGRAM_SHADOW_MASK: return LightPixelText(true, SPOT_NORMAL, SPOT_BASE, TERMS_BOTH, 4);
    default: return FIXED_PIXEL_TEXTS[slot] ? FIXED_PIXEL_TEXTS[slot] : "";
    }
}

// Empty text for the empty slots.
const std::array<std::string, PIXEL_PROGRAM_SLOTS>& PixelProgramTexts()
{
    static const std::array<std::string, PIXEL_PROGRAM_SLOTS> texts = [] {
        std::array<std::string, PIXEL_PROGRAM_SLOTS> built;
        for (int i = 0; i < PIXEL_PROGRAM_SLOTS; ++i)
            built[size_t(i)] = BuildPixelProgramText(i);
        return built;
    }();
    return texts;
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
    if (slot < 0 || slot >= PIXEL_PROGRAM_SLOTS || PixelProgramTexts()[size_t(slot)].empty())
        return nullptr;
    return PixelProgramTexts()[size_t(slot)].c_str();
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
    return all;
}

void RENDERER::MakeProgramsOnce()
{
    if (!m_ProgramsPending || !m_Device)
        return;
    m_ProgramsPending = false;
    CreateVertexPrograms();
    AssembleShaders();
}

void RENDERER::CreateDepthEffect()
{
    // When the shaders folder is there (beside the executable, else in the
    // folder current when the device is made).
    if (m_Device && IsFolder(ResolveProgramDataPath("data\\shaders").c_str()))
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
}

bool RENDERER::AssembleShaders()
{
    if (!m_Device || m_PixelShaderMajor == 0)
        return false;
    bool all = true;
    for (int slot = 0; slot < PIXEL_PROGRAM_SLOTS; ++slot)
    {
        const char* text = GetPixelProgramText(slot);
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
    m_ProgramsPending = false;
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

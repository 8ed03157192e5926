/*
 * Writes GLSL 3.30 source that reproduces the Direct3D 9 fixed-function pipeline, as plain strings
 * and without calling OpenGL. LayoutOfElements sums up a vertex declaration, and BuildVertexKey
 * and BuildPixelKey fold that and the device states into small keys. The two generators read
 * nothing but their key, so equal keys give equal text. Programs supplied as GLSL go through the
 * Wrap functions instead, which put the same prologues and epilogues around them. In both cases
 * the body is a function d3d_main, and the epilogue's main calls it before it adjusts the results.
 * Vertex and pixel text meet in the v_ variables of the two prologues.
 */
#include "platform/graphics/gl_ff_shader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/graphics/device_translate.h"

namespace d3d9gl {

namespace {

void Append(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so a single call adds at most 511 characters. Text of unbounded
// length is better added to the string directly, as the stage combiner does with its expressions.
void Append(std::string& s, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, which can exceed the buffer; the
  // minimum keeps append from reading past it. A negative result is a formatting error and adds
  // nothing.
  if (n > 0) s.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// The locations take up the 16 attributes that OpenGL 3.3 guarantees, so the point size shares
// location 15 with the blend indices and a vertex can't supply both. The outputs must agree in
// name, type and flat qualifier with the inputs of kPixelPrologue, or the program won't link.
const char* kVertexPrologue =
    "#version 330 core\n"
    "layout(location = 0) in vec4 a_Position;\n"
    "layout(location = 1) in vec4 a_Normal;\n"
    "layout(location = 2) in vec4 a_Colour0;\n"
    "layout(location = 3) in vec4 a_Colour1;\n"
    "layout(location = 4) in vec4 a_TexCoord0;\n"
    "layout(location = 5) in vec4 a_TexCoord1;\n"
    "layout(location = 6) in vec4 a_TexCoord2;\n"
    "layout(location = 7) in vec4 a_TexCoord3;\n"
    "layout(location = 8) in vec4 a_TexCoord4;\n"
    "layout(location = 9) in vec4 a_TexCoord5;\n"
    "layout(location = 10) in vec4 a_TexCoord6;\n"
    "layout(location = 11) in vec4 a_TexCoord7;\n"
    "layout(location = 12) in vec4 a_Tangent;\n"
    "layout(location = 13) in vec4 a_Binormal;\n"
    "layout(location = 14) in vec4 a_BlendWeight;\n"
    "layout(location = 15) in vec4 a_BlendIndices;\n"
    "#define a_PointSize a_BlendIndices\n"
    "out vec4 v_Diffuse;\n"
    "out vec4 v_Specular;\n"
    "flat out vec4 v_DiffuseFlat;\n"
    "flat out vec4 v_SpecularFlat;\n"
    "out vec4 v_TexCoord[8];\n"
    "out float v_Fog;\n"
    "out float v_EyeDepth;\n"
    "out float gl_ClipDistance[6];\n"
    "uniform vec4 u_PixelAdjust;\n"
    "uniform vec4 u_Viewport;\n"
    "uniform vec4 u_ClipPlane[6];\n"
    "uniform vec4 u_PointParams;\n";

const char* kPixelPrologue =
    "#version 330 core\n"
    "in vec4 v_Diffuse;\n"
    "in vec4 v_Specular;\n"
    "flat in vec4 v_DiffuseFlat;\n"
    "flat in vec4 v_SpecularFlat;\n"
    "in vec4 v_TexCoord[8];\n"
    "in float v_Fog;\n"
    "in float v_EyeDepth;\n"
    "layout(location = 0) out vec4 ps_Colour;\n"
    "uniform vec4 u_AlphaTest;\n";

// Converts this device's clip space to OpenGL's: targets are stored top row
// first (so y flips), pixel centres sit on integer coordinates (half a pixel),
// and depth runs 0..w rather than -w..w.
void AppendVertexEpilogue(std::string& s, bool clipInClipSpace, bool writePointSize) {
  // The body runs first, because everything after it reworks the gl_Position and colours that the
  // body wrote. Interpolation is fixed per variable in GLSL, so flat shading needs its own copies
  // of the two colours.
  s += "void main() {\n  d3d_main();\n";
  s += "  v_DiffuseFlat = v_Diffuse;\n  v_SpecularFlat = v_Specular;\n";
  // The distances are taken before the flip and depth change below, while gl_Position is still in
  // the space the planes are given in.
  if (clipInClipSpace) s += "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(gl_Position, u_ClipPlane[i]);\n";
  if (writePointSize) s += "  gl_PointSize = u_PointParams.x;\n";
  s += "  gl_Position.y = -gl_Position.y;\n";
  // Multiplying by w cancels the later perspective division, so the shift is the same on screen at
  // any depth. It follows the flip, so u_PixelAdjust is in the flipped orientation.
  s += "  gl_Position.xy += u_PixelAdjust.xy * gl_Position.w;\n";
  // With w = 2, depths 0, 1 and 2 become -2, 0 and 2.
  s += "  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
  s += "}\n";
}

// The alpha test on the 8-bit alpha against the reference 0..255. Programs
// given as text read the function from a uniform; generated ones have it
// built in (alphaFunc, 0 for none).
void AppendPixelEpilogue(std::string& s, bool uniformFunction, int alphaFunc) {
  s += "void main() {\n  d3d_main();\n";
  if (uniformFunction) {
    s += "  int f = int(u_AlphaTest.x);\n";
  } else if (alphaFunc > 0) {
    Append(s, "  const int f = %d;\n", alphaFunc);
  } else {
    // Without a test main ends here, and the shader contains no discard.
    s += "}\n";
    return;
  }
  s += "  if (f != 0) {\n";
  // Rounding to a whole number makes the equality tests meaningful: an alpha of 0.5 becomes
  // floor(127.5 + 0.5) = 128 and equals a reference of 128.
  s += "    float a = floor(clamp(ps_Colour.a, 0.0, 1.0) * 255.0 + 0.5);\n";
  s += "    float r = u_AlphaTest.y;\n";
  // The numbers are those of D3DCMPFUNC. 1 (never) matches no branch and ends at f == 8, which is
  // false, so the pixel is discarded; 8 (always) passes.
  s += "    bool pass = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n";
  s += "                f == 6 ? a != r : f == 7 ? a >= r : f == 8;\n";
  s += "    if (!pass) discard;\n";
  s += "  }\n}\n";
}

// The prologue already opens with a #version line, and GLSL allows that directive only at the
// start of the source. The text up to the end of the program's own directive is dropped; a text
// that consists of that line alone becomes empty.
std::string StripVersion(const std::string& text) {
  size_t p = text.find_first_not_of(" \t\r\n");
  if (p != std::string::npos && text.compare(p, 8, "#version") == 0) {
    size_t end = text.find('\n', p);
    return end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  return text;
}

// Names the local variable of the generated vertex shader that holds the vertex colour. Null means
// the material, and the caller then uses its uniform.
const char* SourceExpression(uint8_t source) {
  switch (source) {
    case D3DMCS_COLOR1: return "vDiffuse";
    case D3DMCS_COLOR2: return "vSpecular";
    default: return nullptr;
  }
}

// The vec4 a texture coordinate set is read as: the coordinate after the
// given ones is 1, the rest 0, so 2D sets meet a texture matrix's third row.
std::string TexCoordInput(int set, int size) {
  char buffer[96];
  switch (size) {
    case 1: std::snprintf(buffer, sizeof buffer, "vec4(a_TexCoord%d.x, 1.0, 0.0, 0.0)", set); break;
    case 2: std::snprintf(buffer, sizeof buffer, "vec4(a_TexCoord%d.xy, 1.0, 0.0)", set); break;
    case 3: std::snprintf(buffer, sizeof buffer, "vec4(a_TexCoord%d.xyz, 1.0)", set); break;
    case 4: std::snprintf(buffer, sizeof buffer, "a_TexCoord%d", set); break;
    // A set the vertex doesn't have has size 0 and reads like a 2D coordinate at the origin.
    default: return "vec4(0.0, 0.0, 1.0, 0.0)";
  }
  return buffer;
}

}  // namespace

// Walks the declaration up to its end marker, stream 0xFF. A null pointer gives the layout of a
// vertex with no elements.
INPUT_LAYOUT LayoutOfElements(const D3DVERTEXELEMENT9* elements) {
  INPUT_LAYOUT layout;
  for (const D3DVERTEXELEMENT9* e = elements; e && e->Stream != 0xFF; ++e) {
    GL_ATTRIBUTE a;
    // An element whose type has no OpenGL counterpart is passed over, so the shader treats it as
    // absent.
    if (!TranslateDeclType(e->Type, &a)) continue;
    // For packed colours OpenGL takes the constant GL_BGRA in place of a component count; they
    // have four components.
    int components = a.Size == GL_BGRA ? 4 : a.Size;
    switch (e->Usage) {
      case D3DDECLUSAGE_POSITION:
        // PositionKind 1 is an object-space position whose w is taken as 1, 3 is one that brings
        // its own w, and 2 below is a position already in screen space.
        if (e->UsageIndex == 0) layout.PositionKind = components == 4 ? 3 : 1;
        break;
      case D3DDECLUSAGE_POSITIONT:
        if (e->UsageIndex == 0) layout.PositionKind = 2;
        break;
      case D3DDECLUSAGE_NORMAL: layout.HasNormal = e->UsageIndex == 0; break;
      case D3DDECLUSAGE_PSIZE: layout.HasPointSize = 1; break;
      case D3DDECLUSAGE_COLOR:
        if (e->UsageIndex == 0) layout.HasDiffuse = 1;
        if (e->UsageIndex == 1) layout.HasSpecular = 1;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e->UsageIndex < 8) layout.TexCoordSize[e->UsageIndex] = static_cast<uint8_t>(components);
        break;
      default: break;
    }
  }
  return layout;
}

// Stages end at the first disabled one, whatever follows: MODULATE, DISABLE, ADD counts as 1. The
// bound is tested before the state is read, so a full set of stages doesn't run past the array.
int ActiveStageCount(const DWORD (*stageStates)[D3DTSS_COUNT]) {
  int count = 0;
  while (count < D3D_MAX_TEXTURE_STAGES && stageStates[count][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++count;
  return count;
}

// Reduces the state to what the vertex shader text depends on. State that has no effect keeps the
// key's initial value, so that it doesn't lead to a separate shader. Screen-space vertices (rhw)
// bypass lighting, vertex fog, coordinate generation, texture matrices, point scaling and clip
// planes.
FF_VS_KEY BuildVertexKey(const INPUT_LAYOUT& input, const DWORD* rs, const DWORD (*ss)[D3DTSS_COUNT],
                         const uint8_t* lightTypes, int activeStages, bool userPixelShader) {
  FF_VS_KEY key;
  key.Input = input;
  bool rhw = input.PositionKind == 2;
  if (rs[D3DRS_LIGHTING] && !rhw) {
    key.Lighting = 1;
    key.SpecularEnable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    key.LocalViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    key.NormaliseNormals = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    // A vertex colour is chosen only if vertex colours are enabled and the vertex has that one.
    // D3DMCS_COLOR1 without a diffuse colour therefore falls back to the material instead of the
    // shader's default white.
    auto source = [&](DWORD value) -> uint8_t {
      if (!rs[D3DRS_COLORVERTEX]) return D3DMCS_MATERIAL;
      if (value == D3DMCS_COLOR1 && input.HasDiffuse) return D3DMCS_COLOR1;
      if (value == D3DMCS_COLOR2 && input.HasSpecular) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    key.DiffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    key.AmbientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    key.SpecularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
    key.EmissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    for (int i = 0; i < D3D_MAX_LIGHTS; ++i) key.LightType[i] = lightTypes ? lightTypes[i] : 0;
  }
  // Table fog takes precedence over vertex fog. The upper bound rejects values outside the
  // enumeration, because the generator treats any unlisted mode as squared exponential.
  if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && !rhw && rs[D3DRS_FOGVERTEXMODE] <= D3DFOG_LINEAR) {
    key.FogVertexMode = static_cast<uint8_t>(rs[D3DRS_FOGVERTEXMODE]);
    key.RangeFog = key.FogVertexMode && rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
  }
  // The stage states don't tell which coordinates a user's pixel shader reads, so in that case the
  // outputs of all stages are filled.
  int outputs = userPixelShader ? D3D_MAX_TEXTURE_STAGES : activeStages;
  key.OutputCount = static_cast<uint8_t>(outputs);
  for (int i = 0; i < outputs; ++i) {
    // The low bits select the coordinate set and the upper half the generation mode: 0x00020001
    // gives set 1 and mode 2, the eye-space position. The set number is masked to 0..7, as it
    // later indexes TexCoordSize.
    DWORD tci = ss[i][D3DTSS_TEXCOORDINDEX];
    key.TexCoordIndex[i] = static_cast<uint8_t>(tci & 7u);
    DWORD gen = (tci >> 16) & 0xFu;
    key.TexGen[i] = static_cast<uint8_t>(!rhw && gen <= 4 ? gen : 0);
    // The mask removes the projection flag, which lies above the low byte: 0x103 gives 3. The
    // vertex generator only asks whether the count is zero; the division itself is done in the
    // pixel shader.
    DWORD count = ss[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFFu;
    key.TransformCount[i] = static_cast<uint8_t>(!rhw && count <= 4 ? count : 0);
  }
  key.PointScale = rs[D3DRS_POINTSCALEENABLE] && !rhw ? 1 : 0;
  key.TableFog = rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? 1 : 0;
  // The generator's clip code uses objPos, which it declares only for untransformed vertices. The
  // zero for rhw is what keeps that text compilable.
  key.ClipPlanes = static_cast<uint8_t>(rhw ? 0 : rs[D3DRS_CLIPPLANEENABLE] & 0x3Fu);
  return key;
}

// The pixel counterpart of BuildVertexKey. Stages past the active count are left at their initial
// values, so leftover state there can't change the key.
FF_PS_KEY BuildPixelKey(const DWORD* rs, const DWORD (*ss)[D3DTSS_COUNT], const uint8_t* textureKinds,
                        bool pretransformed) {
  FF_PS_KEY key;
  int count = ActiveStageCount(ss);
  key.StageCount = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    FF_STAGE_KEY& k = key.Stage[i];
    k.ColourOp = static_cast<uint8_t>(ss[i][D3DTSS_COLOROP]);
    k.AlphaOp = static_cast<uint8_t>(ss[i][D3DTSS_ALPHAOP]);
    // Six bits hold the source selector together with the complement and alpha-replicate modifiers
    // that ArgExpression applies.
    k.ColourArg[1] = static_cast<uint8_t>(ss[i][D3DTSS_COLORARG1] & 0x3Fu);
    k.ColourArg[2] = static_cast<uint8_t>(ss[i][D3DTSS_COLORARG2] & 0x3Fu);
    k.AlphaArg[1] = static_cast<uint8_t>(ss[i][D3DTSS_ALPHAARG1] & 0x3Fu);
    k.AlphaArg[2] = static_cast<uint8_t>(ss[i][D3DTSS_ALPHAARG2] & 0x3Fu);
    // Argument 0 is read by multiply-add and lerp alone. For other operations it is set to 0,
    // which stands for diffuse, so a stale value neither splits the key nor makes UsesTexture ask
    // for a sample.
    bool colourNeedsArg0 = k.ColourOp == D3DTOP_MULTIPLYADD || k.ColourOp == D3DTOP_LERP;
    bool alphaNeedsArg0 = k.AlphaOp == D3DTOP_MULTIPLYADD || k.AlphaOp == D3DTOP_LERP;
    k.ColourArg[0] = colourNeedsArg0 ? static_cast<uint8_t>(ss[i][D3DTSS_COLORARG0] & 0x3Fu) : 0;
    k.AlphaArg[0] = alphaNeedsArg0 ? static_cast<uint8_t>(ss[i][D3DTSS_ALPHAARG0] & 0x3Fu) : 0;
    k.ResultTemp = (ss[i][D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? 1 : 0;
    k.TextureKind = textureKinds ? textureKinds[i] : 0;
    DWORD flags = ss[i][D3DTSS_TEXTURETRANSFORMFLAGS];
    if (flags & D3DTTFF_PROJECTED) {
      // The divisor is the last coordinate the texture transform puts out: a count of 3 divides by
      // z. Any count outside 2..4 divides by the fourth, w.
      DWORD n = flags & 0xFFu;
      k.ProjectedBy = static_cast<uint8_t>(n >= 2 && n <= 4 ? n : 4);
    }
  }
  key.SpecularEnable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
  if (rs[D3DRS_FOGENABLE]) {
    DWORD table = rs[D3DRS_FOGTABLEMODE];
    // FogMode 0 is no fog, 1 takes the factor from the vertex shader, and 2, 3 and 4 are
    // exponential, squared exponential and linear fog computed per pixel. Screen-space vertices
    // use 1 even without a vertex mode, since their factor comes in the specular alpha.
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR)
      key.FogMode = static_cast<uint8_t>(1 + table);
    else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE || pretransformed)
      key.FogMode = 1;
  }
  key.FlatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  key.PointSprite = rs[D3DRS_POINTSPRITEENABLE] ? 1 : 0;
  // A function outside the enumeration leaves AlphaFunc unset, as if the test were off.
  if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && rs[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS)
    key.AlphaFunc = static_cast<uint8_t>(rs[D3DRS_ALPHAFUNC]);
  return key;
}

// Builds d3d_main in the order the values depend on each other: position and eye-space data,
// lighting, fog, texture coordinates, point size, clip distances. The uniform names are a contract
// with whoever sets them.
std::string GenerateFixedVertexShader(const FF_VS_KEY& key) {
  const INPUT_LAYOUT& in = key.Input;
  bool rhw = in.PositionKind == 2;
  std::string s = kVertexPrologue;
  s += "uniform mat4 u_WorldViewProj;\nuniform mat4 u_WorldView;\nuniform mat4 u_World;\nuniform mat4 u_NormalMatrix;\n";
  s += "uniform mat4 u_TexMatrix[8];\n";
  s += "uniform vec4 u_MatDiffuse;\nuniform vec4 u_MatAmbient;\nuniform vec4 u_MatSpecular;\nuniform vec4 u_MatEmissive;\n";
  s += "uniform float u_MatPower;\nuniform vec4 u_GlobalAmbient;\n";
  s += "uniform vec4 u_LightDiffuse[8];\nuniform vec4 u_LightSpecular[8];\nuniform vec4 u_LightAmbient[8];\n";
  s += "uniform vec4 u_LightPosition[8];\nuniform vec4 u_LightDirection[8];\nuniform vec4 u_LightAtten[8];\n";
  s += "uniform vec4 u_LightSpot[8];\nuniform vec4 u_FogParams;\nuniform vec4 u_PointScale;\n";
  s += "void d3d_main() {\n";
  s += in.HasDiffuse ? "  vec4 vDiffuse = a_Colour0;\n" : "  vec4 vDiffuse = vec4(1.0);\n";
  s += in.HasSpecular ? "  vec4 vSpecular = a_Colour1;\n" : "  vec4 vSpecular = vec4(0.0);\n";
  s += "  vec3 eyePos = vec3(0.0);\n  vec3 eyeNormal = vec3(0.0);\n";
  if (rhw) {
    // Screen-space vertices carry the reciprocal of w. Undoing it and multiplying by w keeps
    // interpolation perspective-correct, while the division brings back the given place. In a 640
    // by 480 viewport at the origin, pixel (320, 120) becomes (0, 0.5). The y axis points up here
    // because the epilogue flips it.
    s += "  float w = a_Position.w == 0.0 ? 1.0 : 1.0 / a_Position.w;\n";
    s += "  vec2 ndc = vec2((a_Position.x - u_Viewport.x) / u_Viewport.z * 2.0 - 1.0,\n";
    s += "                  1.0 - (a_Position.y - u_Viewport.y) / u_Viewport.w * 2.0);\n";
    s += "  gl_Position = vec4(ndc * w, a_Position.z * w, w);\n";
    s += "  v_EyeDepth = w;\n";
  } else {
    s += in.PositionKind == 3 ? "  vec4 objPos = a_Position;\n" : "  vec4 objPos = vec4(a_Position.xyz, 1.0);\n";
    s += "  gl_Position = u_WorldViewProj * objPos;\n";
    // The eye-space position is computed only when something reads it; otherwise eyePos stays
    // zero. A new user of eyePos must be added to this condition.
    bool needEye = key.Lighting || key.FogVertexMode || key.PointScale || key.TableFog;
    for (int i = 0; i < key.OutputCount; ++i)
      if (key.TexGen[i] >= 2) needEye = true;
    if (needEye) s += "  eyePos = (u_WorldView * objPos).xyz;\n";
    s += needEye ? "  v_EyeDepth = eyePos.z;\n" : "  v_EyeDepth = gl_Position.w;\n";
    if (in.HasNormal) {
      s += "  eyeNormal = mat3(u_NormalMatrix) * a_Normal.xyz;\n";
      // normalize divides by the length, so a zero normal is left as it is.
      if (key.NormaliseNormals) s += "  if (dot(eyeNormal, eyeNormal) > 0.0) eyeNormal = normalize(eyeNormal);\n";
    }
  }
  if (key.Lighting) {
    auto material = [&](uint8_t source, const char* uniform) {
      const char* e = SourceExpression(source);
      return std::string(e ? e : uniform);
    };
    s += "  vec4 mDiffuse = " + material(key.DiffuseSource, "u_MatDiffuse") + ";\n";
    s += "  vec4 mAmbient = " + material(key.AmbientSource, "u_MatAmbient") + ";\n";
    s += "  vec4 mSpecular = " + material(key.SpecularSource, "u_MatSpecular") + ";\n";
    s += "  vec4 mEmissive = " + material(key.EmissiveSource, "u_MatEmissive") + ";\n";
    s += "  vec3 ambient = u_GlobalAmbient.rgb;\n  vec3 diffuse = vec3(0.0);\n  vec3 specular = vec3(0.0);\n";
    s += "  vec3 N = eyeNormal;\n";
    // Eye space looks along +z, so a viewer taken as infinitely far away lies in direction -z for
    // all vertices.
    s += key.LocalViewer ? "  vec3 toViewer = normalize(-eyePos);\n" : "  vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
    for (int i = 0; i < D3D_MAX_LIGHTS; ++i) {
      uint8_t type = key.LightType[i];
      if (!type) continue;
      // The braces give each light its own scope, so the same local names can be declared again
      // for the next one.
      Append(s, "  {\n    vec3 L;\n    float atten = 1.0;\n");
      if (type == D3DLIGHT_DIRECTIONAL) {
        Append(s, "    L = -u_LightDirection[%d].xyz;\n", i);
      } else {
        Append(s, "    vec3 d = u_LightPosition[%d].xyz - eyePos;\n", i);
        Append(s, "    float dist = length(d);\n    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n");
        Append(s, "    float den = u_LightAtten[%d].x + u_LightAtten[%d].y * dist + u_LightAtten[%d].z * dist * dist;\n", i, i, i);
        // Beyond the range in w the light contributes nothing. With factors 1, 0 and 0.25 at
        // distance 2 the denominator is 2 and the attenuation 0.5; a denominator that isn't
        // positive counts as no attenuation.
        Append(s, "    atten = dist > u_LightAtten[%d].w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n", i);
        if (type == D3DLIGHT_SPOT) {
          // rho is the cosine of the angle off the spot's axis, which requires a unit-length
          // u_LightDirection. It is full inside sp.x, zero outside sp.y and falls off with
          // exponent sp.z between: for 0.9, 0.5 and 1, a rho of 0.7 gives 0.5. The 1e-6 prevents a
          // division by zero when both cones coincide.
          Append(s, "    float rho = dot(-L, u_LightDirection[%d].xyz);\n", i);
          Append(s, "    vec4 sp = u_LightSpot[%d];\n", i);
          Append(s, "    float spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 :\n");
          Append(s, "        pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-6), 0.0, 1.0), sp.z));\n");
          Append(s, "    atten *= spot;\n");
        }
      }
      Append(s, "    float NdotL = max(dot(N, L), 0.0);\n");
      // Ambient light is attenuated but doesn't depend on the normal, so faces turned away still
      // receive it.
      Append(s, "    ambient += u_LightAmbient[%d].rgb * atten;\n", i);
      Append(s, "    diffuse += u_LightDiffuse[%d].rgb * (NdotL * atten);\n", i);
      if (key.SpecularEnable) {
        // Highlights use the half vector between light and viewer, and are left out where the
        // surface faces away from the light.
        Append(s, "    if (NdotL > 0.0) {\n      vec3 H = normalize(L + toViewer);\n");
        Append(s, "      float NdotH = max(dot(N, H), 0.0);\n");
        Append(s, "      float power = u_MatPower > 0.0 ? pow(max(NdotH, 1e-12), u_MatPower) : 1.0;\n");
        Append(s, "      specular += u_LightSpecular[%d].rgb * (power * atten);\n    }\n", i);
      }
      Append(s, "  }\n");
    }
    // Alpha comes from the diffuse source alone and isn't affected by the lights.
    s += "  v_Diffuse = clamp(vec4(mEmissive.rgb + mAmbient.rgb * ambient + mDiffuse.rgb * diffuse, mDiffuse.a), 0.0, 1.0);\n";
    // The specular alpha is passed through unlit because it may carry a fog factor.
    s += "  v_Specular = vec4(clamp(mSpecular.rgb * specular, 0.0, 1.0), vSpecular.a);\n";
  } else {
    s += "  v_Diffuse = vDiffuse;\n  v_Specular = vSpecular;\n";
  }
  // Fog factor: computed by distance, else carried in the specular alpha.
  if (key.FogVertexMode) {
    s += key.RangeFog ? "  float fogDistance = length(eyePos);\n" : "  float fogDistance = abs(eyePos.z);\n";
    switch (key.FogVertexMode) {
      case D3DFOG_LINEAR:
        // A factor of 1 is unfogged. Start 10, end 50 and distance 20 give (50 - 20) / 40 = 0.75;
        // a start equal to the end gives 1 instead of a division by zero.
        s += "  float fogRange = u_FogParams.y - u_FogParams.x;\n";
        s += "  v_Fog = clamp(fogRange != 0.0 ? (u_FogParams.y - fogDistance) / fogRange : 1.0, 0.0, 1.0);\n";
        break;
      case D3DFOG_EXP: s += "  v_Fog = clamp(exp(-fogDistance * u_FogParams.z), 0.0, 1.0);\n"; break;
      default:
        s += "  float fogAmount = fogDistance * u_FogParams.z;\n";
        s += "  v_Fog = clamp(exp(-fogAmount * fogAmount), 0.0, 1.0);\n";
        break;
    }
  } else if (in.HasSpecular) {
    // Fog computed by the caller travels in the specular alpha; without a
    // specular colour nothing is fogged.
    s += "  v_Fog = vSpecular.a;\n";
  } else {
    s += "  v_Fog = 1.0;\n";
  }
  // Texture coordinates, one output per stage.
  bool needReflection = false;
  for (int i = 0; i < key.OutputCount; ++i)
    if (key.TexGen[i] == 3 || key.TexGen[i] == 4) needReflection = true;
  // Computed once and shared by the stages that need it. Modes 3 and 4 also set needEye above, so
  // eyePos is filled by now.
  if (needReflection) s += "  vec3 reflected = reflect(normalize(eyePos), normalize(eyeNormal));\n";
  for (int i = 0; i < key.OutputCount; ++i) {
    std::string tc;
    switch (key.TexGen[i]) {
      case 1: tc = "vec4(eyeNormal, 1.0)"; break;
      case 2: tc = "vec4(eyePos, 1.0)"; break;
      case 3: tc = "vec4(reflected, 1.0)"; break;
      case 4:
        // A reflection of (0, 0, -1) gives 2 * sqrt(4) = 4 and thus the map's centre (0.5, 0.5).
        // For (0, 0, 1) the divisor would be zero and is replaced by 1. The stage number in the
        // name keeps several sphere-mapped stages from declaring the same variable.
        Append(s, "  float sphere%d = 2.0 * sqrt(reflected.x * reflected.x + reflected.y * reflected.y +\n", i);
        Append(s, "      (reflected.z - 1.0) * (reflected.z - 1.0));\n");
        Append(s, "  if (sphere%d == 0.0) sphere%d = 1.0;\n", i, i);
        tc = "vec4(reflected.x / sphere" + std::to_string(i) + " + 0.5, -reflected.y / sphere" + std::to_string(i) +
             " + 0.5, 1.0, 0.0)";
        break;
      default: {
        int set = key.TexCoordIndex[i];
        tc = TexCoordInput(set, in.TexCoordSize[set]);
        break;
      }
    }
    if (key.TransformCount[i])
      Append(s, "  v_TexCoord[%d] = u_TexMatrix[%d] * %s;\n", i, i, tc.c_str());
    else
      Append(s, "  v_TexCoord[%d] = %s;\n", i, tc.c_str());
  }
  // Point size in pixels.
  s += in.HasPointSize ? "  float pointSize = a_PointSize.x;\n" : "  float pointSize = u_PointParams.x;\n";
  // The size shrinks with the root of the distance polynomial: factors 0, 0 and 0.25 at distance 4
  // give 4, hence half of u_PointScale.w times the size. A polynomial that isn't positive leaves
  // the size unscaled.
  if (key.PointScale) {
    s += "  float pd = length(eyePos);\n";
    s += "  float pden = u_PointScale.x + u_PointScale.y * pd + u_PointScale.z * pd * pd;\n";
    s += "  pointSize = pden > 0.0 ? u_PointScale.w * pointSize * sqrt(1.0 / pden) : pointSize;\n";
  }
  s += "  gl_PointSize = clamp(pointSize, u_PointParams.y, u_PointParams.z);\n";
  if (key.ClipPlanes) {
    // The planes are in world space here, unlike in the epilogue's version. Distances of planes
    // outside the mask are not written, so their values are undefined.
    s += "  vec4 worldPos = u_World * objPos;\n";
    for (int i = 0; i < D3DMAXUSERCLIPPLANES; ++i)
      if (key.ClipPlanes & (1u << i)) Append(s, "  gl_ClipDistance[%d] = dot(worldPos, u_ClipPlane[%d]);\n", i, i);
  }
  s += "}\n";
  // Both flags are false because the body has already written the clip distances and the point
  // size, which the epilogue would otherwise overwrite.
  AppendVertexEpilogue(s, false, false);
  return s;
}

namespace {

// Gives a vec4 expression for one stage argument. At stage 0 there is no previous result, so
// current means diffuse; a texture argument without a texture reads as white.
std::string ArgExpression(uint8_t arg, int stage, const FF_PS_KEY& key) {
  std::string e;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: e = "diffuse"; break;
    case D3DTA_CURRENT: e = stage == 0 ? "diffuse" : "current"; break;
    case D3DTA_TEXTURE: e = key.Stage[stage].TextureKind ? "tex" + std::to_string(stage) : "vec4(1.0)"; break;
    case D3DTA_TFACTOR: e = "u_TFactor"; break;
    case D3DTA_SPECULAR: e = "specular"; break;
    case D3DTA_TEMP: e = "temp"; break;
    case D3DTA_CONSTANT: e = "u_StageConstant[" + std::to_string(stage) + "]"; break;
    default: e = "vec4(1.0)"; break;
  }
  // Replication comes before the complement: a texture argument with both at stage 0 becomes
  // (vec4(1.0) - (tex0).aaaa).
  if (arg & D3DTA_ALPHAREPLICATE) e = "(" + e + ").aaaa";
  if (arg & D3DTA_COMPLEMENT) e = "(vec4(1.0) - " + e + ")";
  return e;
}

// Tells whether the stage has to sample its texture. Some operations read the texture without
// naming it as an argument, so the operations are checked too.
bool UsesTexture(const FF_STAGE_KEY& k) {
  auto isTexture = [](uint8_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  for (int a = 0; a < 3; ++a)
    if (isTexture(k.ColourArg[a]) || isTexture(k.AlphaArg[a])) return true;
  return k.ColourOp == D3DTOP_BLENDTEXTUREALPHA || k.ColourOp == D3DTOP_BLENDTEXTUREALPHAPM ||
         k.AlphaOp == D3DTOP_BLENDTEXTUREALPHA || k.AlphaOp == D3DTOP_BLENDTEXTUREALPHAPM ||
         k.ColourOp == D3DTOP_BUMPENVMAP || k.ColourOp == D3DTOP_BUMPENVMAPLUMINANCE;
}

// One operation on arguments a0, a1, a2 of type T (vec3 for colour, float for alpha).
std::string OperationExpression(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2,
                                const std::string& one, const char* texAlpha, const char* diffuseAlpha,
                                const char* currentAlpha, const std::string& a1Alpha) {
  // The result has no outer parentheses, so the caller must put it where precedence can't matter,
  // as in a constructor's argument list. The arguments arrive already wrapped.
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    // Equals a1 + a2 * (1 - a1), which stays within 0..1: 0.5 and 0.5 give 0.75.
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // In the mix forms the second argument comes first, so a factor of 1 yields the first argument
    // in full.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", " + diffuseAlpha + ")";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texAlpha + ")";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_TFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + texAlpha + ")";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", " + currentAlpha + ")";
    case D3DTOP_PREMODULATE: return a1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1Alpha + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1Alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1Alpha + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(" + one + " - " + a1 + ") * " + a2 + " + " + a1Alpha;
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;
  }
}

}  // namespace

// Each active stage turns into a few statements that update current or temp. Specular, fog and the
// alpha test follow in that order.
std::string GenerateFixedPixelShader(const FF_PS_KEY& key) {
  std::string s = kPixelPrologue;
  s += "uniform vec4 u_TFactor;\nuniform vec4 u_StageConstant[8];\nuniform vec4 u_BumpEnv[8];\n";
  s += "uniform vec4 u_FogColour;\nuniform vec4 u_FogParams;\n";
  for (int i = 0; i < key.StageCount; ++i) {
    // The sampler type must match the kind of the bound texture, which is why the kind is part of
    // the key. A stage without a texture declares none.
    switch (key.Stage[i].TextureKind) {
      case TEXKIND_2D: Append(s, "uniform sampler2D s%d;\n", i); break;
      case TEXKIND_CUBE: Append(s, "uniform samplerCube s%d;\n", i); break;
      case TEXKIND_VOLUME: Append(s, "uniform sampler3D s%d;\n", i); break;
      default: break;
    }
  }
  s += "void d3d_main() {\n";
  s += key.FlatShade ? "  vec4 diffuse = v_DiffuseFlat;\n  vec4 specular = v_SpecularFlat;\n"
                     : "  vec4 diffuse = v_Diffuse;\n  vec4 specular = v_Specular;\n";
  s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n";
  for (int i = 0; i < key.StageCount; ++i) {
    const FF_STAGE_KEY& k = key.Stage[i];
    if (k.TextureKind && UsesTexture(k)) {
      if (key.PointSprite)
        Append(s, "  vec4 tc%d = vec4(gl_PointCoord, 0.0, 1.0);\n", i);
      else
        Append(s, "  vec4 tc%d = v_TexCoord[%d];\n", i, i);
      if (k.ProjectedBy) {
        static const char* comp = "xyzw";
        // A zero divisor leaves the coordinate undivided. ProjectedBy counts from 1, so 3 picks z.
        Append(s, "  if (tc%d.%c != 0.0) tc%d /= tc%d.%c;\n", i, comp[k.ProjectedBy - 1], i, i, comp[k.ProjectedBy - 1]);
      }
      // The offset left by a bump stage is applied to 2D textures only.
      if (k.TextureKind == TEXKIND_2D)
        Append(s, "  vec4 tex%d = texture(s%d, tc%d.xy + bump);\n", i, i, i);
      else
        Append(s, "  vec4 tex%d = texture(s%d, tc%d.xyz);\n", i, i, i);
    } else if (k.TextureKind) {
      Append(s, "  vec4 tex%d = vec4(1.0);\n", i);
    }
    std::string target = k.ResultTemp ? "temp" : "current";
    std::string texAlpha = k.TextureKind ? "tex" + std::to_string(i) + ".a" : "1.0";
    const char* currentAlpha = i == 0 ? "diffuse.a" : "current.a";
    // Cleared after this stage has sampled, so an offset reaches the next stage and no further. A
    // bump stage sets it again from a 2x2 matrix stored by rows: a texel (0.5, 0.25) with matrix
    // (0.1, 0, 0, 0.1) moves the coordinates by (0.05, 0.025).
    s += "  bump = vec2(0.0);\n";
    if (k.ColourOp == D3DTOP_BUMPENVMAP || k.ColourOp == D3DTOP_BUMPENVMAPLUMINANCE) {
      // The bump map's offsets move the next stage's coordinates; the colour carries on.
      if (k.TextureKind)
        Append(s, "  bump = vec2(dot(tex%d.xy, u_BumpEnv[%d].xz), dot(tex%d.xy, u_BumpEnv[%d].yw));\n", i, i, i, i);
      continue;
    }
    std::string c0 = "(" + ArgExpression(k.ColourArg[0], i, key) + ").rgb";
    std::string c1 = "(" + ArgExpression(k.ColourArg[1], i, key) + ").rgb";
    std::string c2 = "(" + ArgExpression(k.ColourArg[2], i, key) + ").rgb";
    std::string c1a = "(" + ArgExpression(k.ColourArg[1], i, key) + ").a";
    if (k.ColourOp == D3DTOP_DOTPRODUCT3) {
      // Subtracting 0.5 and scaling by 4 treats both colours as vectors packed into 0..1: (0.5,
      // 0.5, 1.0) with itself gives 4 * 0.25 = 1. The result fills alpha as well, so the alpha
      // operation is not consulted.
      Append(s, "  float dp%d = clamp(4.0 * dot(%s - vec3(0.5), %s - vec3(0.5)), 0.0, 1.0);\n", i, c1.c_str(),
             c2.c_str());
      Append(s, "  %s = vec4(dp%d);\n", target.c_str(), i);
      continue;
    }
    std::string colour = OperationExpression(k.ColourOp, c0, c1, c2, "vec3(1.0)", texAlpha.c_str(), "diffuse.a",
                                             currentAlpha, c1a);
    std::string alpha;
    if (k.AlphaOp == D3DTOP_DISABLE) {
      // With alpha disabled the current alpha is carried on, even when the stage writes to temp.
      alpha = currentAlpha;
    } else {
      std::string a0 = "(" + ArgExpression(k.AlphaArg[0], i, key) + ").a";
      std::string a1 = "(" + ArgExpression(k.AlphaArg[1], i, key) + ").a";
      std::string a2 = "(" + ArgExpression(k.AlphaArg[2], i, key) + ").a";
      uint8_t op = k.AlphaOp;
      // These operations have no alpha form here, so the first alpha argument is taken.
      if (op == D3DTOP_DOTPRODUCT3 || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
        op = D3DTOP_SELECTARG1;
      alpha = OperationExpression(op, a0, a1, a2, "1.0", texAlpha.c_str(), "diffuse.a", currentAlpha, a1);
    }
    // Colour and alpha are assigned together, so both read the values from before this stage; in
    // two statements the second could see the first one's result. The clamp bounds what the next
    // stage receives: 4.0 * 0.5 * 1.0 ends as 1.
    Append(s, "  %s = clamp(vec4(", target.c_str());
    s += colour + ", " + alpha + "), 0.0, 1.0);\n";
  }
  // The result is current; a value left in temp by the last stage is dropped.
  s += "  vec4 colour = current;\n";
  // Added before fog, so that highlights fade with distance too. Alpha stays as the stages left
  // it, and the alpha test sees that value.
  if (key.SpecularEnable) s += "  colour.rgb = clamp(colour.rgb + specular.rgb, 0.0, 1.0);\n";
  if (key.FogMode) {
    if (key.FogMode == 1) {
      s += "  float fog = v_Fog;\n";
    } else {
      s += "  float fogDistance = abs(v_EyeDepth);\n";
      if (key.FogMode == 1 + D3DFOG_LINEAR) {
        s += "  float fogRange = u_FogParams.y - u_FogParams.x;\n";
        s += "  float fog = fogRange != 0.0 ? (u_FogParams.y - fogDistance) / fogRange : 1.0;\n";
      } else if (key.FogMode == 1 + D3DFOG_EXP) {
        s += "  float fog = exp(-fogDistance * u_FogParams.z);\n";
      } else {
        s += "  float fogAmount = fogDistance * u_FogParams.z;\n  float fog = exp(-fogAmount * fogAmount);\n";
      }
    }
    // The factor is the share of the surface colour: 1 keeps it and 0 leaves pure fog colour.
    s += "  colour.rgb = mix(u_FogColour.rgb, colour.rgb, clamp(fog, 0.0, 1.0));\n";
  }
  s += "  ps_Colour = colour;\n}\n";
  AppendPixelEpilogue(s, false, key.AlphaFunc);
  return s;
}

// Makes a complete shader from a program given as text. A blank text fails, leaves out untouched
// and sets the message if error isn't null. Success says nothing about whether the text compiles.
bool WrapVertexShaderText(const std::string& text, std::string* out, std::string* error) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (error) *error = "empty vertex program";
    return false;
  }
  std::string body = StripVersion(text);
  std::string s = kVertexPrologue;
  // The macro renames the program's main to d3d_main, which the epilogue calls. It has to be
  // undefined again before the epilogue, or that main would be renamed as well. The #line makes
  // compiler messages count from the start of the program's text, not of the prologue.
  s += "uniform vec4 vc[256];\n#define main d3d_main\n#line 1\n";
  s += body;
  s += "\n#undef main\n";
  // A program that mentions gl_PointSize is taken to set it, and the epilogue then leaves it
  // alone. Its clip planes are in clip space, as the world position isn't known here.
  AppendVertexEpilogue(s, true, body.find("gl_PointSize") == std::string::npos);
  *out = std::move(s);
  return true;
}

// The pixel counterpart of WrapVertexShaderText, with the same treatment of blank text, main and
// line numbers.
bool WrapPixelShaderText(const std::string& text, std::string* out, std::string* error) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (error) *error = "empty pixel program";
    return false;
  }
  std::string s = kPixelPrologue;
  s += "uniform vec4 pc[32];\n#define main d3d_main\n#line 1\n";
  s += StripVersion(text);
  s += "\n#undef main\n";
  // With the uniform form the last argument is ignored; a function of 0 in u_AlphaTest.x turns the
  // test off at run time.
  AppendPixelEpilogue(s, true, 0);
  *out = std::move(s);
  return true;
}

}  // namespace d3d9gl

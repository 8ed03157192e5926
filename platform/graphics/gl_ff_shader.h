#pragma once
// The fixed-function pipeline as GLSL: keys of the states each stage of the
// pipeline depends on, built from the device's raw state arrays, and the
// program text generated from a key. Also the shared prologue and epilogue
// around programs given as text, so both kinds meet the same inputs and
// outputs. Pure functions: no OpenGL calls here.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/graphics/d3d9.h"

namespace d3d9gl {

// What the vertex input offers (from a declaration or an FVF code).
struct INPUT_LAYOUT {
  uint8_t PositionKind = 0;  // 0 none, 1 xyz, 2 pretransformed xyzrhw, 3 xyzw
  uint8_t HasNormal = 0;
  uint8_t HasDiffuse = 0;
  uint8_t HasSpecular = 0;
  uint8_t HasPointSize = 0;
  uint8_t TexCoordSize[8] = {};  // components of each set, 0 when absent
};

enum TEXTURE_KIND : uint8_t { TEXKIND_NONE = 0, TEXKIND_2D = 1, TEXKIND_CUBE = 2, TEXKIND_VOLUME = 3 };

// Every member is a byte so that the key has no padding: it is hashed and
// compared as raw bytes.
struct FF_VS_KEY {
  INPUT_LAYOUT Input;
  uint8_t Lighting = 0;
  uint8_t SpecularEnable = 0;
  uint8_t LocalViewer = 0;
  uint8_t NormaliseNormals = 0;
  uint8_t DiffuseSource = 0;  // D3DMCS_* after COLORVERTEX and the input are taken into account
  uint8_t AmbientSource = 0;
  uint8_t SpecularSource = 0;
  uint8_t EmissiveSource = 0;
  uint8_t LightType[D3D_MAX_LIGHTS] = {};  // 0: slot unused
  uint8_t FogVertexMode = 0;               // D3DFOG_* computed per vertex, 0 none
  uint8_t RangeFog = 0;
  uint8_t OutputCount = 0;  // texture coordinate outputs
  uint8_t TexCoordIndex[D3D_MAX_TEXTURE_STAGES] = {};
  uint8_t TexGen[D3D_MAX_TEXTURE_STAGES] = {};  // TCI mode >> 16
  uint8_t TransformCount[D3D_MAX_TEXTURE_STAGES] = {};  // 0 no texture transform
  uint8_t PointScale = 0;
  uint8_t ClipPlanes = 0;  // enable mask
  uint8_t TableFog = 0;    // the pixel stage needs the eye depth
};

struct FF_STAGE_KEY {
  uint8_t ColourOp = 0;
  uint8_t ColourArg[3] = {};  // arg0, arg1, arg2
  uint8_t AlphaOp = 0;
  uint8_t AlphaArg[3] = {};
  uint8_t ResultTemp = 0;
  uint8_t TextureKind = 0;
  uint8_t ProjectedBy = 0;  // 0, or the 1-based component that divides
  uint8_t Pad = 0;
};

struct FF_PS_KEY {
  FF_STAGE_KEY Stage[D3D_MAX_TEXTURE_STAGES];
  uint8_t StageCount = 0;
  uint8_t SpecularEnable = 0;
  uint8_t FogMode = 0;  // 0 none, 1 vertex factor, 2 + D3DFOG_* - 1 for table fog (2 exp, 3 exp2, 4 linear)
  uint8_t FlatShade = 0;
  uint8_t PointSprite = 0;
  uint8_t AlphaFunc = 0;  // D3DCMP_* of the alpha test, 0 when off
  uint8_t Pad[2] = {};
};

template <class KEY>
inline bool KeysEqual(const KEY& a, const KEY& b) {
  return std::memcmp(&a, &b, sizeof(KEY)) == 0;
}
template <class KEY>
inline size_t HashKey(const KEY& key) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof(KEY); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return static_cast<size_t>(h);
}
struct KEY_HASH {
  template <class KEY>
  size_t operator()(const KEY& k) const { return HashKey(k); }
};
struct KEY_EQUAL {
  template <class KEY>
  bool operator()(const KEY& a, const KEY& b) const { return KeysEqual(a, b); }
};

// The input layout of a declaration; false when it has no position.
INPUT_LAYOUT LayoutOfElements(const D3DVERTEXELEMENT9* elements);

// Keys from raw state. lightTypes: the types of the enabled lights in slot
// order (0 for none). userPixelShader: texture outputs are then made for every
// input set rather than for the active stages.
FF_VS_KEY BuildVertexKey(const INPUT_LAYOUT& input, const DWORD* renderStates,
                         const DWORD (*stageStates)[D3DTSS_COUNT], const uint8_t* lightTypes,
                         int activeStages, bool userPixelShader);
FF_PS_KEY BuildPixelKey(const DWORD* renderStates, const DWORD (*stageStates)[D3DTSS_COUNT],
                        const uint8_t* textureKinds, bool pretransformed);
// Stages that take part: those before the first with COLOROP DISABLE.
int ActiveStageCount(const DWORD (*stageStates)[D3DTSS_COUNT]);

// Program texts (complete, with #version).
std::string GenerateFixedVertexShader(const FF_VS_KEY& key);
std::string GenerateFixedPixelShader(const FF_PS_KEY& key);
// Wraps a vertex or pixel program given as text; false (with a message) when
// the text breaks the rules in d3d9.h.
bool WrapVertexShaderText(const std::string& text, std::string* out, std::string* error);
bool WrapPixelShaderText(const std::string& text, std::string* out, std::string* error);

// Uniform names shared by the generator and the device.
namespace uniform {
constexpr const char* WorldViewProj = "u_WorldViewProj";
constexpr const char* WorldView = "u_WorldView";
constexpr const char* World = "u_World";
constexpr const char* NormalMatrix = "u_NormalMatrix";
constexpr const char* TexMatrix = "u_TexMatrix";
constexpr const char* MaterialDiffuse = "u_MatDiffuse";
constexpr const char* MaterialAmbient = "u_MatAmbient";
constexpr const char* MaterialSpecular = "u_MatSpecular";
constexpr const char* MaterialEmissive = "u_MatEmissive";
constexpr const char* MaterialPower = "u_MatPower";
constexpr const char* GlobalAmbient = "u_GlobalAmbient";
constexpr const char* LightDiffuse = "u_LightDiffuse";
constexpr const char* LightSpecular = "u_LightSpecular";
constexpr const char* LightAmbient = "u_LightAmbient";
constexpr const char* LightPosition = "u_LightPosition";
constexpr const char* LightDirection = "u_LightDirection";
constexpr const char* LightAttenuation = "u_LightAtten";
constexpr const char* LightSpot = "u_LightSpot";
constexpr const char* FogColour = "u_FogColour";
constexpr const char* FogParams = "u_FogParams";
constexpr const char* TextureFactor = "u_TFactor";
constexpr const char* AlphaTest = "u_AlphaTest";
constexpr const char* StageConstant = "u_StageConstant";
constexpr const char* BumpEnv = "u_BumpEnv";
constexpr const char* PixelAdjust = "u_PixelAdjust";
constexpr const char* Viewport = "u_Viewport";
constexpr const char* PointParams = "u_PointParams";
constexpr const char* PointScale = "u_PointScale";
constexpr const char* ClipPlane = "u_ClipPlane";
constexpr const char* VertexConstants = "vc";
constexpr const char* PixelConstants = "pc";
}  // namespace uniform

}  // namespace d3d9gl

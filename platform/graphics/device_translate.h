#pragma once
// Small pure translations from the device's states to OpenGL values. They
// hold no state, so each is tested on its own.

#include <cstdint>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/graphics/gl_api.h"

namespace d3d9gl {

GLenum BlendFactor(DWORD blend, bool forAlpha);
GLenum BlendEquation(DWORD op);
GLenum CompareFunction(DWORD func);
GLenum StencilOperation(DWORD op);
GLenum AddressMode(DWORD mode);
// Minification filter from the min and mip filters; hasMips false ignores the mip filter.
GLenum MinFilter(DWORD minFilter, DWORD mipFilter, bool hasMips);
GLenum MagFilter(DWORD magFilter);
// The colour (ARGB word) as four floats red, green, blue, alpha.
void ColourToFloats(D3DCOLOR colour, float out[4]);
float DwordAsFloat(DWORD value);
DWORD FloatAsDword(float value);

// How a primitive count becomes a vertex (or index) count; 0 for an unknown type.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);
GLenum PrimitiveMode(D3DPRIMITIVETYPE type);

// Culling: the face OpenGL must cull (0: none). Rendering is flipped vertically
// so that targets are stored top row first, which makes Direct3D's clockwise
// OpenGL's counter-clockwise.
GLenum CullFace(DWORD cullMode);

// Pixel formats.
struct GL_FORMAT {
  GLenum InternalFormat = 0;
  GLenum Format = 0;  // upload/read-back format (0: compressed)
  GLenum Type = 0;
  GLint Swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool Compressed = false;
  bool Depth = false;
  bool Stencil = false;
};
// False for formats the device does not make.
bool TranslateFormat(D3DFORMAT format, GL_FORMAT* out);
bool IsDepthFormat(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);
bool HasAlpha(D3DFORMAT format);

// Vertex input. Locations of the generic inputs by usage.
enum INPUT_LOCATION : int {
  INPUT_POSITION = 0,
  INPUT_NORMAL = 1,
  INPUT_COLOUR0 = 2,
  INPUT_COLOUR1 = 3,
  INPUT_TEXCOORD0 = 4,  // to 11
  INPUT_TANGENT = 12,
  INPUT_BINORMAL = 13,
  INPUT_BLENDWEIGHT = 14,
  INPUT_BLENDINDICES = 15,  // also the point size
  INPUT_COUNT = 16
};
// -1 when the usage has no input.
int InputLocation(BYTE usage, BYTE usageIndex);
struct GL_ATTRIBUTE {
  GLint Size = 0;  // components, or GL_BGRA
  GLenum Type = 0;
  GLboolean Normalised = GL_FALSE;
  UINT Bytes = 0;
};
bool TranslateDeclType(BYTE type, GL_ATTRIBUTE* out);
// The elements (with the end marker) that an FVF code stands for; false for an invalid code.
bool FvfToElements(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements);
UINT FvfVertexSize(DWORD fvf);

// Multiplication of row-major matrices (a then b) and helpers.
D3DMATRIX MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX MatrixIdentity();
// Inverse of the upper 3x3, transposed, in a 4x4 (for normals); identity when singular.
D3DMATRIX NormalMatrix(const D3DMATRIX& m);
// Transforms a point (w = 1) or a direction (w = 0) as a row vector.
D3DVECTOR TransformPoint(const D3DVECTOR& v, const D3DMATRIX& m);
D3DVECTOR TransformDirection(const D3DVECTOR& v, const D3DMATRIX& m);
bool MatrixInverse(const D3DMATRIX& m, D3DMATRIX* out);

}  // namespace d3d9gl

/*
 * Translates Direct3D 9 state values, pixel formats and vertex layouts into their OpenGL
 * counterparts, with a few matrix helpers beside them. The functions keep no state between calls,
 * so order matters only inside each one. The state lookups map an unlisted value to a default,
 * while the format, declaration and FVF translators return false and leave the output untouched.
 * An FVF code is first turned into vertex elements, and its vertex size is read back from the last
 * of them. The matrix code treats vectors as rows, with translation in the fourth row.
 */
#include "platform/graphics/device_translate.h"

#include <cmath>
#include <cstring>

namespace d3d9gl {

// With forAlpha set the result is meant for the alpha channel, so each colour-based factor is
// swapped for its alpha twin: D3DBLEND_DESTCOLOR gives GL_DST_COLOR for colour and GL_DST_ALPHA
// for alpha. Factors already based on alpha ignore the flag. An unknown value becomes GL_ONE.
GLenum BlendFactor(DWORD blend, bool forAlpha) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return forAlpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return forAlpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return forAlpha ? GL_DST_ALPHA : GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return forAlpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The two "both" factors set source and destination at once: the caller
    // replaces the destination factor; the source factor is this one.
    case D3DBLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_BLENDFACTOR: return forAlpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return forAlpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

// D3DBLENDOP_ADD has no case of its own; it takes the default together with unknown values.
GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// D3DCMP_ALWAYS falls to the default, so an unrecognised function lets every fragment pass instead
// of rejecting it.
GLenum CompareFunction(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum StencilOperation(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    // The names cross over between the two APIs. Plain GL_INCR and GL_DECR clamp at the ends of
    // the range, so they match the SAT operations, while Direct3D's plain INCR and DECR wrap round
    // and need the _WRAP forms below.
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Wrapping is both the D3DTADDRESS_WRAP result and the fallback for unknown modes.
GLenum AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// OpenGL packs the minification and mip filters into one enum, so the two Direct3D settings are
// combined here. For example, a linear min filter with a point mip filter on a texture with mips
// gives GL_LINEAR_MIPMAP_NEAREST.
GLenum MinFilter(DWORD minFilter, DWORD mipFilter, bool hasMips) {
  bool linear = minFilter == D3DTEXF_LINEAR || minFilter == D3DTEXF_ANISOTROPIC ||
                minFilter == D3DTEXF_PYRAMIDALQUAD || minFilter == D3DTEXF_GAUSSIANQUAD;
  // A texture without a mip chain must not get a mipmap filter: OpenGL would treat it as
  // incomplete and not sample it properly. This test therefore comes before the mip filter is
  // looked at.
  if (!hasMips || mipFilter == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
  // Anything other than point counts as linear here, since NONE has already returned above.
  bool mipLinear = mipFilter != D3DTEXF_POINT;
  if (linear) return mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  return mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Anisotropic and the other filters count as linear; the degree of anisotropy is not expressed in
// this enum.
GLenum MagFilter(DWORD magFilter) { return magFilter == D3DTEXF_POINT || magFilter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR; }

// D3DCOLOR holds alpha in the top byte, then red, green and blue, whereas out is written in RGBA
// order. 0x80FF0000 becomes {1, 0, 0, 0.502}, the last from 128 / 255.
void ColourToFloats(D3DCOLOR colour, float out[4]) {
  out[0] = ((colour >> 16) & 0xFF) / 255.0f;
  out[1] = ((colour >> 8) & 0xFF) / 255.0f;
  out[2] = (colour & 0xFF) / 255.0f;
  out[3] = ((colour >> 24) & 0xFF) / 255.0f;
}

// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0f. Direct3D passes
// float render states inside a DWORD this way. The memcpy avoids the undefined behaviour of
// reading through a cast pointer.
float DwordAsFloat(DWORD value) {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

// Inverse of DwordAsFloat, so a value sent through both comes back with the same bits.
DWORD FloatAsDword(float value) {
  DWORD d;
  std::memcpy(&d, &value, sizeof d);
  return d;
}

// Lists use fresh vertices for each primitive, while strips and fans share them: 10 triangles need
// 30 vertices as a list but 12 as a strip or fan. A primitiveCount of zero still yields 1 for a
// line strip and 2 for a triangle strip or fan. An unknown type yields 0.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount) {
  switch (type) {
    case D3DPT_POINTLIST: return primitiveCount;
    case D3DPT_LINELIST: return primitiveCount * 2;
    case D3DPT_LINESTRIP: return primitiveCount + 1;
    case D3DPT_TRIANGLELIST: return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitiveCount + 2;
    default: return 0;
  }
}

// The default serves D3DPT_TRIANGLELIST and also unknown types, for which VertexCountOf reports no
// vertices.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Returns the face to be culled. 0 stands for no culling and is not a valid glCullFace argument,
// so a caller has to test for it and disable GL_CULL_FACE instead.
GLenum CullFace(DWORD cullMode) {
  // Front faces are OpenGL's counter-clockwise ones, which are Direct3D's clockwise ones.
  switch (cullMode) {
    case D3DCULL_CW: return GL_FRONT;
    case D3DCULL_CCW: return GL_BACK;
    default: return 0;
  }
}

// Fills a local description and copies it out only on success, so an unsupported format leaves
// *out as it was. A null out is allowed and turns the call into a plain support test.
bool TranslateFormat(D3DFORMAT format, GL_FORMAT* out) {
  GL_FORMAT f;
  // Must be called after f is assigned in a case, because that assignment replaces the whole
  // structure, swizzle included. The Depth, Stencil and Compressed flags are set after it for the
  // same reason.
  auto swizzle = [&f](GLint r, GLint g, GLint b, GLint a) {
    f.Swizzle[0] = r;
    f.Swizzle[1] = g;
    f.Swizzle[2] = b;
    f.Swizzle[3] = a;
  };
  switch (format) {
    case D3DFMT_A8R8G8B8: f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    // The X byte has no defined meaning, yet it is uploaded into the alpha channel. Forcing alpha
    // to GL_ONE makes the texture sample as opaque whatever that byte holds. The other X formats
    // do the same.
    case D3DFMT_X8R8G8B8:
      f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_A8B8G8R8: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_X8B8G8R8:
      f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_R8G8B8: f = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_R5G6B5: f = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
    // The _REV types place the first component in the lowest bits. With GL_BGRA that puts blue in
    // bits 0 to 4, green in 5 to 9, red in 10 to 14 and alpha in bit 15, which is the Direct3D
    // layout; 0x7C00 is therefore pure red with zero alpha.
    case D3DFMT_A1R5G5B5: f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case D3DFMT_X1R5G5B5:
      f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    case D3DFMT_A4R4G4B4: f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case D3DFMT_X4R4G4B4:
      f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      break;
    // Luminance is kept in a single red channel and repeated into green and blue by the swizzle,
    // with alpha fixed at one.
    case D3DFMT_L8:
      f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
      swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
      break;
    case D3DFMT_L16:
      f = {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
      swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
      break;
    // Alpha-only data is also stored as red. The swizzle moves it to alpha and makes the colour
    // read as black.
    case D3DFMT_A8:
      f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
      swizzle(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
      break;
    case D3DFMT_A8L8:
      f = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
      swizzle(GL_RED, GL_RED, GL_RED, GL_GREEN);
      break;
    // Channels that a format lacks read as one in Direct3D 9, whereas OpenGL would give zero for
    // green and blue. The swizzles on the one- and two-channel signed, 16-bit and float formats
    // make up that difference.
    case D3DFMT_V8U8:
      f = {GL_RG8_SNORM, GL_RG, GL_BYTE};
      swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_Q8W8V8U8: f = {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE}; break;
    case D3DFMT_G16R16:
      f = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
      swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_R16F:
      f = {GL_R16F, GL_RED, GL_HALF_FLOAT};
      swizzle(GL_RED, GL_ONE, GL_ONE, GL_ONE);
      break;
    case D3DFMT_G16R16F:
      f = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
      swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_A16B16G16R16F: f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    case D3DFMT_R32F:
      f = {GL_R32F, GL_RED, GL_FLOAT};
      swizzle(GL_RED, GL_ONE, GL_ONE, GL_ONE);
      break;
    case D3DFMT_G32R32F:
      f = {GL_RG32F, GL_RG, GL_FLOAT};
      swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
      break;
    case D3DFMT_A32B32G32R32F: f = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    // Compressed uploads take no pixel format or type, hence the two zeros; the Compressed flag
    // tells the caller which upload path applies.
    case D3DFMT_DXT1: f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0}; f.Compressed = true; break;
    // DXT2 and DXT3 share one block layout, as do DXT4 and DXT5. They differ in whether colour is
    // premultiplied by alpha, and that distinction is not carried in the result.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0}; f.Compressed = true; break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0}; f.Compressed = true; break;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      f = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
      f.Depth = true;
      break;
    case D3DFMT_D24X8:
      f = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
      f.Depth = true;
      break;
    case D3DFMT_D32:
      f = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
      f.Depth = true;
      break;
    case D3DFMT_D32F_LOCKABLE:
      f = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
      f.Depth = true;
      break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D15S1:
      f = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
      f.Depth = true;
      f.Stencil = true;
      break;
    default: return false;
  }
  if (out) *out = f;
  return true;
}

// f is read only when the translation succeeded, so the order of the two operands matters. An
// unsupported format counts as not being a depth format.
bool IsDepthFormat(D3DFORMAT format) {
  GL_FORMAT f;
  return TranslateFormat(format, &f) && f.Depth;
}

bool HasStencil(D3DFORMAT format) {
  GL_FORMAT f;
  return TranslateFormat(format, &f) && f.Stencil;
}

// Keeps its own list instead of asking TranslateFormat, because the OpenGL storage cannot answer
// the question: X8R8G8B8 is held as GL_RGBA8 but has no alpha of its own. A new format with alpha
// has to be added here as well. DXT1 is included since its blocks can encode transparent texels.
bool HasAlpha(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
  }
}

// Maps a Direct3D vertex semantic to a fixed attribute location; -1 means there is none for that
// usage and index. Transformed and untransformed positions share a location, and so do blend
// indices and point size. Two colours and eight texture coordinate sets, 0 to 7, are accepted.
int InputLocation(BYTE usage, BYTE usageIndex) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return usageIndex == 0 ? INPUT_POSITION : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? INPUT_NORMAL : -1;
    case D3DDECLUSAGE_COLOR: return usageIndex == 0 ? INPUT_COLOUR0 : usageIndex == 1 ? INPUT_COLOUR1 : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? INPUT_TEXCOORD0 + usageIndex : -1;
    case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? INPUT_TANGENT : -1;
    case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? INPUT_BINORMAL : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? INPUT_BLENDWEIGHT : -1;
    case D3DDECLUSAGE_BLENDINDICES:
    case D3DDECLUSAGE_PSIZE: return usageIndex == 0 ? INPUT_BLENDINDICES : -1;
    default: return -1;
  }
}

// The four values are component count, component type, the normalise flag and the size in bytes.
// Normalised types are scaled into 0 to 1 or -1 to 1 when fetched; the others keep their numeric
// value, so a UBYTE4 byte of 3 arrives as 3.0.
bool TranslateDeclType(BYTE type, GL_ATTRIBUTE* out) {
  GL_ATTRIBUTE a;
  switch (type) {
    case D3DDECLTYPE_FLOAT1: a = {1, GL_FLOAT, GL_FALSE, 4}; break;
    case D3DDECLTYPE_FLOAT2: a = {2, GL_FLOAT, GL_FALSE, 8}; break;
    case D3DDECLTYPE_FLOAT3: a = {3, GL_FLOAT, GL_FALSE, 12}; break;
    case D3DDECLTYPE_FLOAT4: a = {4, GL_FLOAT, GL_FALSE, 16}; break;
    // GL_BGRA takes the place of a component count and makes OpenGL swap red and blue on fetch,
    // matching the byte order of D3DCOLOR. OpenGL accepts it only with normalisation on. It also
    // means the byte size cannot be worked out from the count, so it is stored separately.
    case D3DDECLTYPE_D3DCOLOR: a = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; break;
    case D3DDECLTYPE_UBYTE4: a = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; break;
    case D3DDECLTYPE_UBYTE4N: a = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; break;
    case D3DDECLTYPE_SHORT2: a = {2, GL_SHORT, GL_FALSE, 4}; break;
    case D3DDECLTYPE_SHORT4: a = {4, GL_SHORT, GL_FALSE, 8}; break;
    case D3DDECLTYPE_SHORT2N: a = {2, GL_SHORT, GL_TRUE, 4}; break;
    case D3DDECLTYPE_SHORT4N: a = {4, GL_SHORT, GL_TRUE, 8}; break;
    case D3DDECLTYPE_USHORT2N: a = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; break;
    case D3DDECLTYPE_USHORT4N: a = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; break;
    case D3DDECLTYPE_FLOAT16_2: a = {2, GL_HALF_FLOAT, GL_FALSE, 4}; break;
    case D3DDECLTYPE_FLOAT16_4: a = {4, GL_HALF_FLOAT, GL_FALSE, 8}; break;
    default: return false;
  }
  if (out) *out = a;
  return true;
}

// Expands an FVF code into the equivalent vertex declaration. FVF vertices have a fixed field
// order and no padding, so the order of the add calls below defines the offsets and must not
// change. Position, diffuse and one default texture set give offsets 0, 12 and 16, for a vertex of
// 24 bytes. The list is built locally and replaces *elements only on success.
bool FvfToElements(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements) {
  std::vector<D3DVERTEXELEMENT9> list;
  WORD offset = 0;
  // Every element starts where the previous one ended, so bytes must equal the size of the given
  // type or all later offsets shift.
  auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
    list.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = static_cast<WORD>(offset + bytes);
  };
  switch (fvf & D3DFVF_POSITION_MASK) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16); break;
    default: return false;  // blended positions are not made by this device
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
  // The count field is four bits wide and can hold up to 15, but Direct3D 9 defines eight sets at
  // most. The limit also keeps the shift in the loop at 30 or below.
  UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (count > 8) return false;
  for (UINT i = 0; i < count; ++i) {
    // Each set has two bits, starting at bit 16, that give its component count; set 2 uses bits 20
    // and 21. The codes are not the counts themselves: zero means two floats, which is why that is
    // the default case.
    DWORD size = (fvf >> (16 + i * 2)) & 3u;
    switch (size) {
      case D3DFVF_TEXTUREFORMAT1: add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_TEXCOORD, (BYTE)i, 4); break;
      case D3DFVF_TEXTUREFORMAT3: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TEXCOORD, (BYTE)i, 12); break;
      case D3DFVF_TEXTUREFORMAT4: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, (BYTE)i, 16); break;
      default: add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (BYTE)i, 8); break;
    }
  }
  // The end marker is added even when there are no fields, and FvfVertexSize relies on it being
  // last.
  list.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
  if (elements) *elements = std::move(list);
  return true;
}

// Returns 0 both for an FVF that cannot be expanded and for one without any fields, whose list
// holds just the end marker.
UINT FvfVertexSize(DWORD fvf) {
  std::vector<D3DVERTEXELEMENT9> list;
  if (!FvfToElements(fvf, &list) || list.size() < 2) return 0;
  // The entry before the end marker has the highest offset, so its end is the vertex size. For
  // position, normal and one two-float texture set that is 24 + 8 = 32.
  const D3DVERTEXELEMENT9& last = list[list.size() - 2];
  GL_ATTRIBUTE a;
  // The result needs no check because FvfToElements emits only FLOAT1 to FLOAT4 and D3DCOLOR, all
  // of which are translated.
  TranslateDeclType(last.Type, &a);
  return last.Offset + a.Bytes;
}

D3DMATRIX MatrixIdentity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// With row vectors the product applies a first and then b, so world * view * projection is written
// from left to right. The result is built in a separate matrix, so an operand may be overwritten
// with it by the caller.
D3DMATRIX MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Normals need the inverse transpose to stay perpendicular to surfaces under uneven scaling. A
// scale of (2, 1, 1) has determinant 2 and cofactors 1, 2, 2 on the diagonal, giving (0.5, 1, 1).
// The translation of m is ignored, and the result is not scaled to keep normals at unit length.
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
  // inverse(M3)^T = cofactor(M3) / det
  float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
  float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
  float det = a * A + b * B + c * C;
  D3DMATRIX r = MatrixIdentity();
  // A nearly singular matrix has no usable inverse, so normals are passed through unchanged
  // instead of becoming infinite or NaN. The test is absolute, so a very small uniform scale is
  // caught too: 1e-7 gives a determinant of 1e-21.
  if (std::fabs(det) < 1e-20f) return r;
  float s = 1.0f / det;
  r._11 = A * s; r._12 = B * s; r._13 = C * s;
  r._21 = D * s; r._22 = E * s; r._23 = F * s;
  r._31 = G * s; r._32 = H * s; r._33 = I * s;
  return r;
}

// Takes v as a row with w equal to 1, so the fourth row adds the translation. The resulting w is
// neither computed nor divided by, which makes this suitable for affine matrices but not for a
// perspective projection.
D3DVECTOR TransformPoint(const D3DVECTOR& v, const D3DMATRIX& m) {
  return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
          v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

// Same as TransformPoint with w equal to 0, so translation has no effect. The length changes with
// any scale in m.
D3DVECTOR TransformDirection(const D3DVECTOR& v, const D3DMATRIX& m) {
  return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
          v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// General 4x4 inverse by cofactors, also valid for projection matrices. It returns false and
// leaves *out alone when the determinant is almost zero; out must not be null.
bool MatrixInverse(const D3DMATRIX& m, D3DMATRIX* out) {
  const float* s = &m.m[0][0];
  float inv[16];
  // Both arrays are indexed as row * 4 + column. The sixteen terms form the adjugate, the
  // transposed cofactor matrix, which becomes the inverse once divided by the determinant.
  inv[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] + s[9] * s[7] * s[14] + s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
  inv[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] - s[8] * s[7] * s[14] - s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
  inv[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] + s[8] * s[7] * s[13] + s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
  inv[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] - s[8] * s[6] * s[13] - s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
  inv[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] - s[9] * s[3] * s[14] - s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
  inv[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] + s[8] * s[3] * s[14] + s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
  inv[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] - s[8] * s[3] * s[13] - s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
  inv[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] + s[8] * s[2] * s[13] + s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
  inv[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] + s[13] * s[2] * s[7] - s[13] * s[3] * s[6];
  inv[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] - s[4] * s[3] * s[14] - s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
  inv[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] + s[4] * s[3] * s[13] + s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
  inv[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] - s[4] * s[2] * s[13] - s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
  inv[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] - s[5] * s[3] * s[10] - s[9] * s[2] * s[7] + s[9] * s[3] * s[6];
  inv[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] + s[8] * s[2] * s[7] - s[8] * s[3] * s[6];
  inv[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] - s[8] * s[1] * s[7] + s[8] * s[3] * s[5];
  inv[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] + s[8] * s[1] * s[6] - s[8] * s[2] * s[5];
  // Expands along the first row of m, reusing the first column of the adjugate, so those four
  // cofactors are not computed twice.
  float det = s[0] * inv[0] + s[1] * inv[4] + s[2] * inv[8] + s[3] * inv[12];
  if (std::fabs(det) < 1e-30f) return false;
  det = 1.0f / det;
  // Writing starts only after every read of m is done, so out may point to m itself for an
  // inversion in place.
  for (int i = 0; i < 16; ++i) (&out->m[0][0])[i] = inv[i] * det;
  return true;
}

}  // namespace d3d9gl

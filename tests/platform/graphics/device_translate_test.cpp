// The pure translations from device states to OpenGL values, and the keys
// that pick generated fixed-function programs.
#include <gtest/gtest.h>

#include "platform/graphics/device_translate.h"
#include "platform/graphics/gl_ff_shader.h"

using namespace d3d9gl;

TEST(DEVICE_TRANSLATE, StateEnumerationsMapOneToOne) {
  EXPECT_EQ(BlendFactor(D3DBLEND_SRCALPHA, false), static_cast<GLenum>(GL_SRC_ALPHA));
  EXPECT_EQ(BlendFactor(D3DBLEND_INVSRCALPHA, false), static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(BlendFactor(D3DBLEND_DESTCOLOR, false), static_cast<GLenum>(GL_DST_COLOR));
  // The second argument is true when the factor applies to the alpha channel, where a colour
  // factor has to become its alpha counterpart.
  EXPECT_EQ(BlendFactor(D3DBLEND_DESTCOLOR, true), static_cast<GLenum>(GL_DST_ALPHA)) << "colour factors on alpha";
  EXPECT_EQ(BlendFactor(D3DBLEND_ZERO, false), static_cast<GLenum>(GL_ZERO));
  EXPECT_EQ(CompareFunction(D3DCMP_LESSEQUAL), static_cast<GLenum>(GL_LEQUAL));
  EXPECT_EQ(CompareFunction(D3DCMP_NEVER), static_cast<GLenum>(GL_NEVER));
  EXPECT_EQ(CompareFunction(D3DCMP_GREATEREQUAL), static_cast<GLenum>(GL_GEQUAL));
  // The names cross over between the two APIs: Direct3D's plain INCR and DECR wrap around, while
  // GL_INCR and GL_DECR clamp. Mapping by name would make a counter stick at its limit instead of
  // wrapping.
  EXPECT_EQ(StencilOperation(D3DSTENCILOP_INCR), static_cast<GLenum>(GL_INCR_WRAP)) << "INCR wraps";
  EXPECT_EQ(StencilOperation(D3DSTENCILOP_INCRSAT), static_cast<GLenum>(GL_INCR)) << "INCRSAT clamps";
  EXPECT_EQ(StencilOperation(D3DSTENCILOP_DECR), static_cast<GLenum>(GL_DECR_WRAP));
  EXPECT_EQ(AddressMode(D3DTADDRESS_CLAMP), static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(AddressMode(D3DTADDRESS_BORDER), static_cast<GLenum>(GL_CLAMP_TO_BORDER));
  EXPECT_EQ(BlendEquation(D3DBLENDOP_REVSUBTRACT), static_cast<GLenum>(GL_FUNC_REVERSE_SUBTRACT));
}

// OpenGL folds Direct3D's separate min and mip filters into one minification value. In its names
// the first word is the filter within a level and the last word the one between levels.
TEST(DEVICE_TRANSLATE, FiltersCombineMinAndMip) {
  EXPECT_EQ(MinFilter(D3DTEXF_LINEAR, D3DTEXF_LINEAR, true), static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
  EXPECT_EQ(MinFilter(D3DTEXF_POINT, D3DTEXF_POINT, true), static_cast<GLenum>(GL_NEAREST_MIPMAP_NEAREST));
  // OpenGL has no anisotropic value among its minification filters, so the nearest match within a
  // level is linear.
  EXPECT_EQ(MinFilter(D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, true), static_cast<GLenum>(GL_LINEAR_MIPMAP_NEAREST));
  // Without a mip filter only the base level is sampled, so the result must be one of the values
  // without MIPMAP. A texture with one level ends up the same way, whatever mip filter is asked
  // for.
  EXPECT_EQ(MinFilter(D3DTEXF_LINEAR, D3DTEXF_NONE, true), static_cast<GLenum>(GL_LINEAR));
  EXPECT_EQ(MinFilter(D3DTEXF_LINEAR, D3DTEXF_LINEAR, false), static_cast<GLenum>(GL_LINEAR)) << "one level";
  EXPECT_EQ(MagFilter(D3DTEXF_POINT), static_cast<GLenum>(GL_NEAREST));
}

// With OpenGL's default front face, counterclockwise triangles are front faces, so CCW would map
// to GL_FRONT if the winding were kept. A vertical flip mirrors each triangle and swaps the two.
// The value 0 stands for no culling.
TEST(DEVICE_TRANSLATE, CullingFollowsTheFlippedWinding) {
  EXPECT_EQ(CullFace(D3DCULL_NONE), 0u);
  EXPECT_EQ(CullFace(D3DCULL_CCW), static_cast<GLenum>(GL_BACK));
  EXPECT_EQ(CullFace(D3DCULL_CW), static_cast<GLenum>(GL_FRONT));
}

// Lists need 3 or 2 vertices for each primitive. Strips and fans share vertices, so n triangles
// need n + 2 and n joined lines n + 1: a fan of 3 triangles has 5 vertices.
TEST(DEVICE_TRANSLATE, PrimitiveCounts) {
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLELIST, 2), 6u);
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLESTRIP, 2), 4u);
  EXPECT_EQ(VertexCountOf(D3DPT_TRIANGLEFAN, 3), 5u);
  EXPECT_EQ(VertexCountOf(D3DPT_LINELIST, 3), 6u);
  EXPECT_EQ(VertexCountOf(D3DPT_LINESTRIP, 3), 4u);
  EXPECT_EQ(VertexCountOf(D3DPT_POINTLIST, 7), 7u);
  // An unknown primitive type yields 0 vertices, whatever the count.
  EXPECT_EQ(VertexCountOf(static_cast<D3DPRIMITIVETYPE>(99), 7), 0u);
}

TEST(DEVICE_TRANSLATE, ColoursAndFormats) {
  float c[4];
  // The input is packed as ARGB but the floats come out as red, green, blue, alpha: 0xFF, 0x00,
  // 0x40, 0x80. Mixing up the two orders would put alpha into c[0].
  ColourToFloats(0x80FF0040u, c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
  EXPECT_NEAR(c[2], 64.0f / 255.0f, 1e-6);
  EXPECT_NEAR(c[3], 128.0f / 255.0f, 1e-6);

  GL_FORMAT f;
  ASSERT_TRUE(TranslateFormat(D3DFMT_X8R8G8B8, &f));
  EXPECT_EQ(f.Format, static_cast<GLenum>(GL_BGRA));
  EXPECT_EQ(f.Swizzle[3], GL_ONE) << "the unused byte reads as opaque";
  ASSERT_TRUE(TranslateFormat(D3DFMT_L8, &f));
  // Luminance is held in the red channel, so green has to read from red for the texel to come out
  // grey.
  EXPECT_EQ(f.Swizzle[1], GL_RED);
  ASSERT_TRUE(TranslateFormat(D3DFMT_D24S8, &f));
  EXPECT_TRUE(f.Depth && f.Stencil);
  ASSERT_TRUE(TranslateFormat(D3DFMT_DXT5, &f));
  EXPECT_TRUE(f.Compressed);
  EXPECT_FALSE(TranslateFormat(D3DFMT_UNKNOWN, &f));
  // An index format is a valid D3DFORMAT but describes no texture, so it is refused like the
  // unknown one.
  EXPECT_FALSE(TranslateFormat(D3DFMT_INDEX16, &f));
  EXPECT_TRUE(HasAlpha(D3DFMT_A4R4G4B4));
  EXPECT_FALSE(HasAlpha(D3DFMT_X1R5G5B5));

  EXPECT_EQ(D3D9BytesPerPixel(D3DFMT_R8G8B8), 3u);
  EXPECT_EQ(D3D9BytesPerPixel(D3DFMT_A8L8), 2u);
  // Compressed formats store blocks of 4 x 4 texels, so sizes round up to whole blocks. A width of
  // 10 takes 3 blocks, a width of 2 still takes one block of 16 bytes in DXT5, and a height of 5
  // takes 2 rows of blocks.
  EXPECT_EQ(D3D9RowPitch(D3DFMT_DXT1, 10), 24u) << "three blocks of 8 bytes";
  EXPECT_EQ(D3D9RowPitch(D3DFMT_DXT5, 2), 16u);
  EXPECT_EQ(D3D9RowCount(D3DFMT_DXT3, 5), 2u);
}

TEST(DEVICE_TRANSLATE, FvfCodesBecomeElements) {
  std::vector<D3DVERTEXELEMENT9> elements;
  ASSERT_TRUE(FvfToElements(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, &elements));
  // Four elements and the end marker, which is recognised by stream 0xFF. Offsets add up the sizes
  // before them: 16 bytes of position put diffuse at 16, specular at 20 and the texture
  // coordinates at 24. Specular is the colour with usage index 1.
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITIONT);
  EXPECT_EQ(elements[1].Offset, 16u);
  EXPECT_EQ(elements[2].UsageIndex, 1u);
  EXPECT_EQ(elements[3].Offset, 24u);
  EXPECT_EQ(elements[4].Stream, 0xFFu);
  EXPECT_EQ(FvfVertexSize(0x1C4), 32u);
  EXPECT_EQ(FvfVertexSize(0x142), 24u);
  EXPECT_EQ(FvfVertexSize(0x242), 32u);
  EXPECT_EQ(FvfVertexSize(0x112), 32u);
  EXPECT_EQ(FvfVertexSize(0x102), 20u);
  // A texture coordinate set has two floats unless its size bits say otherwise. Here that is 12 +
  // 3 * 4 = 24 bytes; on the next line set 0 keeps two floats and set 1 has one, 12 + 8 + 4 = 24.
  EXPECT_EQ(FvfVertexSize(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), 24u);
  EXPECT_EQ(FvfVertexSize(D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1)), 24u);
  EXPECT_EQ(FvfVertexSize(D3DFVF_XYZ | D3DFVF_PSIZE), 16u);
  // Size 0 is the refusal value for a code that cannot be translated.
  EXPECT_EQ(FvfVertexSize(0x006), 0u) << "blended positions are refused";
  EXPECT_EQ(FvfVertexSize(D3DFVF_XYZ | 0x900), 0u) << "more than eight sets";
}

TEST(DEVICE_TRANSLATE, MatricesAreRowMajorRowVectors) {
  D3DMATRIX translate = MatrixIdentity();
  // Vectors are rows multiplied from the left, so translation sits in the fourth row and the left
  // matrix of a product applies first. Scale then translate takes 1 to 2 to 7; the other order
  // takes 1 to 6 to 12.
  translate._41 = 5.0f;
  D3DMATRIX scale = MatrixIdentity();
  scale._11 = 2.0f;
  D3DVECTOR p = TransformPoint({1.0f, 0.0f, 0.0f}, MatrixMultiply(scale, translate));
  EXPECT_FLOAT_EQ(p.x, 7.0f) << "scale first, then translate";
  p = TransformPoint({1.0f, 0.0f, 0.0f}, MatrixMultiply(translate, scale));
  EXPECT_FLOAT_EQ(p.x, 12.0f);
  D3DVECTOR d = TransformDirection({1.0f, 0.0f, 0.0f}, translate);
  EXPECT_FLOAT_EQ(d.x, 1.0f) << "directions ignore translation";
  D3DMATRIX inverse;
  ASSERT_TRUE(MatrixInverse(MatrixMultiply(scale, translate), &inverse));
  // Undoes the combined transform in reverse order: (7 - 5) / 2 = 1.
  p = TransformPoint({7.0f, 0.0f, 0.0f}, inverse);
  EXPECT_NEAR(p.x, 1.0f, 1e-5);
  // Normals go through the inverse transpose, which keeps them perpendicular to a stretched
  // surface; a scale of 2 becomes 0.5.
  D3DMATRIX normal = NormalMatrix(scale);
  EXPECT_FLOAT_EQ(normal._11, 0.5f) << "normals scale inversely";
  // An all-zero matrix has no inverse, which MatrixInverse reports by returning false.
  D3DMATRIX singular{};
  EXPECT_FALSE(MatrixInverse(singular, &inverse));
}

namespace {
// Render and stage states as plain arrays, so that the key builders can run without a device.
// States not set in the constructor are 0, which is not the Direct3D default for all of them:
// COLORVERTEX, for one, has to be switched on by the test that needs it.
struct RAW_STATE {
  DWORD Render[D3DRS_COUNT] = {};
  DWORD Stage[D3D_MAX_TEXTURE_STAGES][D3DTSS_COUNT] = {};
  RAW_STATE() {
    Render[D3DRS_LIGHTING] = TRUE;
    for (int i = 0; i < D3D_MAX_TEXTURE_STAGES; ++i) {
      // Stage 0 multiplies texture and current colour, and the rest are disabled, as on a new
      // Direct3D device. Stage 1 therefore ends the chain until a test enables it.
      Stage[i][D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      Stage[i][D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      Stage[i][D3DTSS_COLORARG1] = Stage[i][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      Stage[i][D3DTSS_COLORARG2] = Stage[i][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      Stage[i][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
    }
  }
};
}  // namespace

TEST(FIXED_FUNCTION_KEYS, KeysIgnoreStatesThatDoNotMatter) {
  RAW_STATE s;
  std::vector<D3DVERTEXELEMENT9> elements;
  FvfToElements(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, &elements);
  INPUT_LAYOUT layout = LayoutOfElements(elements.data());
  EXPECT_EQ(layout.PositionKind, 2);
  EXPECT_EQ(layout.TexCoordSize[0], 2);
  uint8_t lights[8] = {D3DLIGHT_POINT};
  FF_VS_KEY a = BuildVertexKey(layout, s.Render, s.Stage, lights, 1, false);
  // RAW_STATE turns lighting on, so the 0 can only come from the pretransformed position in the
  // layout.
  EXPECT_EQ(a.Lighting, 0) << "pretransformed vertices are never lit";
  s.Render[D3DRS_LOCALVIEWER] = TRUE;  // only matters when lit
  // This key is built without a lights array and with another viewer setting; neither may show in
  // an unlit key.
  FF_VS_KEY b = BuildVertexKey(layout, s.Render, s.Stage, nullptr, 1, false);
  EXPECT_TRUE(KeysEqual(a, b));
  // Equal keys must hash alike, or a hashed lookup would miss a program that already exists.
  EXPECT_EQ(HashKey(a), HashKey(b));

  // Stages after the first disabled one do not change the pixel key.
  uint8_t kinds[16] = {TEXKIND_2D, TEXKIND_2D};
  FF_PS_KEY p1 = BuildPixelKey(s.Render, s.Stage, kinds, false);
  // Stage 2 lies behind stage 1, which is disabled, so this argument cannot affect the pixel. Were
  // it part of the key, identical programs would be generated twice.
  s.Stage[2][D3DTSS_COLORARG1] = D3DTA_TFACTOR;
  FF_PS_KEY p2 = BuildPixelKey(s.Render, s.Stage, kinds, false);
  EXPECT_TRUE(KeysEqual(p1, p2));
  EXPECT_EQ(p1.StageCount, 1);
  s.Stage[0][D3DTSS_COLOROP] = D3DTOP_ADD;
  FF_PS_KEY p3 = BuildPixelKey(s.Render, s.Stage, kinds, false);
  EXPECT_FALSE(KeysEqual(p1, p3));
}

TEST(FIXED_FUNCTION_KEYS, LightingKeyFollowsMaterialSourcesAndLights) {
  RAW_STATE s;
  std::vector<D3DVERTEXELEMENT9> elements;
  FvfToElements(D3DFVF_XYZ | D3DFVF_NORMAL, &elements);
  INPUT_LAYOUT layout = LayoutOfElements(elements.data());
  uint8_t lights[8] = {D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL};
  s.Render[D3DRS_COLORVERTEX] = TRUE;
  s.Render[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  FF_VS_KEY key = BuildVertexKey(layout, s.Render, s.Stage, lights, 1, false);
  EXPECT_EQ(key.Lighting, 1);
  // The state asks for the vertex colour, but the layout has only position and normal, so the key
  // falls back to the material.
  EXPECT_EQ(key.DiffuseSource, D3DMCS_MATERIAL) << "no vertex colour to take it from";
  EXPECT_EQ(key.LightType[0], D3DLIGHT_SPOT);
  EXPECT_EQ(key.LightType[1], D3DLIGHT_DIRECTIONAL);
  std::string text = GenerateFixedVertexShader(key);
  EXPECT_NE(text.find("u_LightSpot[0]"), std::string::npos);
  EXPECT_EQ(text.find("u_LightSpot[1]"), std::string::npos) << "directional lights have no cone";

  s.Render[D3DRS_FOGENABLE] = TRUE;
  s.Render[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
  s.Render[D3DRS_FOGTABLEMODE] = D3DFOG_EXP;
  key = BuildVertexKey(layout, s.Render, s.Stage, lights, 1, false);
  // Both fog modes are set, and applying both would fog the pixel twice. The vertex key drops its
  // mode, and the pixel key carries the table mode, stored as 1 plus the Direct3D value.
  EXPECT_EQ(key.FogVertexMode, 0) << "table fog wins over vertex fog";
  FF_PS_KEY pixel = BuildPixelKey(s.Render, s.Stage, nullptr, false);
  EXPECT_EQ(pixel.FogMode, 1 + D3DFOG_EXP);
}

TEST(FIXED_FUNCTION_KEYS, WrappedProgramsKeepTheirText) {
  std::string out, error;
  // Text of nothing but white space is refused, and the reason is put into error.
  EXPECT_FALSE(WrapVertexShaderText("  \n", &out, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(WrapPixelShaderText("#version 330 core\nvoid main() { ps_Colour = vec4(1.0); }\n", &out, &error));
  // The search starts at offset 10 to skip the version line that opens the wrapped text; a later
  // match would be a second one, which GLSL does not allow.
  EXPECT_EQ(out.find("#version", 10), std::string::npos) << "the text's own version line is dropped";
  EXPECT_NE(out.find("ps_Colour = vec4(1.0)"), std::string::npos);
}

// The fixed-function texture stages: every operation and argument the
// renderer uses, checked against values worked out by hand.
#include "tests/platform/graphics/graphics_test_device.h"

namespace {
// Texture (A 0x80, R 0xC0, G 0x40, B 0x20), diffuse (A 0x40, R 0x40, G 0x80, B 0xC0), factor (all 0x80).
constexpr D3DCOLOR TEXEL = 0x80C04020u;
constexpr D3DCOLOR DIFFUSE = 0x404080C0u;
constexpr D3DCOLOR FACTOR = 0x80808080u;

// A row fully describes stage 0's colour path. Expected is RGB only, as the test masks alpha off.
// Arg0 matters only to MULTIPLYADD and LERP; the other rows pass D3DTA_CURRENT, its default, so
// the value from an earlier row does not linger.
struct STAGE_CASE {
  const char* Name;
  DWORD Op, Arg1, Arg2, Arg0;
  D3DCOLOR Expected;
};

// Channels act as fractions of 255 and results clamp to 0..255. On red, MODULATE gives 192 * 64 /
// 255 = 48 (0x30), and ADDSMOOTH takes that product off the sum: 0xC0 + 0x40 - 0x30 = 0xD0.
// ADDSIGNED is 0xC0 + 0x40 - 0x80 = 0x80. SUBTRACT on green is 0x40 - 0x80, which clamps to 0.
// BLENDDIFFUSEALPHA weighs Arg1 by 64/255 and Arg2 by the rest: 48 + 48 = 0x60. MULTIPLYADD is
// Arg0 + Arg1 * Arg2, 0x80 + 0x30 = 0xB0. DOTPRODUCT3 of the texel with itself is about 1.07 and
// clamps to white.
const STAGE_CASE kColourCases[] = {
    {"SELECTARG1 texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0xC04020},
    {"SELECTARG2 diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x4080C0},
    {"MODULATE", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x302018},
    {"MODULATE2X", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x604030},
    {"MODULATE4X", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0xC18060},
    {"ADD", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0xFFC0E0},
    {"ADDSIGNED", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x804060},
    {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0xFF81C1},
    {"SUBTRACT", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x800000},
    {"ADDSMOOTH", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0xD0A0C8},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x607098},
    {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x806070},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x806070},
    {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x607098},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFF},
    {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xB0A098},
    {"LERP", D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0x806070},
    {"TFACTOR", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x808080},
    {"CURRENT on stage 0 is diffuse", D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT, 0x4080C0},
    {"COMPLEMENT", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x3FBFDF},
    {"ALPHAREPLICATE", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, D3DTA_CURRENT,
     0x808080},
    {"both modifiers", D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, D3DTA_TEXTURE,
     D3DTA_CURRENT, 0xBFBFBF},
};

struct ALPHA_CASE {
  DWORD Op, Arg1, Arg2;
  BYTE Expected;
};
// The same arithmetic on one channel, with texture 0x80 and diffuse 0x40: MODULATE is 128 * 64 /
// 255 = 32 (0x20), and MODULATE4X is four times the unrounded 32.13, or 128.5, hence 0x81.
const ALPHA_CASE kAlphaCases[] = {
    {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80}, {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x40},
    {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x20},   {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0},
    {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x81}, {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x80},
    {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0x7F},
};
}  // namespace

// Draws into a 64 x 64 texture of its own instead of the back buffer. Its A8R8G8B8 format keeps an
// alpha channel, so the results of the alpha operations can be read back as well as the colours.
class STAGE_TEST : public GRAPHICS_DEVICE_TEST {
 protected:
  void SetUp() override {
    GRAPHICS_DEVICE_TEST::SetUp();
    ASSERT_EQ(m_Device->CreateTexture(SIZE, SIZE, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_Target,
                                      nullptr),
              D3D_OK);
    m_Target->GetSurfaceLevel(0, &m_TargetSurface);
    m_Device->SetRenderTarget(0, m_TargetSurface);
    // Both checker colours are the same, so the texture is uniform and the result depends on
    // neither texture coordinates nor filtering.
    m_Texture = MakeTexture(TEXEL, TEXEL);
    m_Device->SetTexture(0, m_Texture);
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Device->SetRenderState(D3DRS_TEXTUREFACTOR, FACTOR);
  }
  void TearDown() override {
    // The texture and the target are unbound before the test drops its own references, because the
    // base TearDown expects the device's final Release to return 0.
    m_Device->SetTexture(0, nullptr);
    IDirect3DSurface9* back = nullptr;
    m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    m_Device->SetRenderTarget(0, back);
    // GetBackBuffer handed out a reference of its own, which has to be given back once the buffer
    // is bound again.
    back->Release();
    m_TargetSurface->Release();
    m_Target->Release();
    m_Texture->Release();
    GRAPHICS_DEVICE_TEST::TearDown();
  }
  D3DCOLOR DrawAndRead() {
    ClearAll(0xFF000000u);
    // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 63.5 cover exactly
    // pixels 0 to 63 in each direction.
    DrawRect(-0.5f, -0.5f, SIZE - 0.5f, SIZE - 0.5f, DIFFUSE);
    std::vector<D3DCOLOR> pixels = ReadTarget(m_TargetSurface);
    // Samples the pixel at (32, 32), alpha included. A failed read yields 0xDEADBEEF, which
    // matches none of the values expected here and so fails the check.
    return pixels.empty() ? 0xDEADBEEFu : pixels[32 * SIZE + 32];
  }

  IDirect3DTexture9* m_Target = nullptr;
  IDirect3DSurface9* m_TargetSurface = nullptr;
  IDirect3DTexture9* m_Texture = nullptr;
};

TEST_F(STAGE_TEST, ColourOperationsAndArguments) {
  m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  // Stage states persist from draw to draw, so each row sets the operation and all three arguments
  // before it draws.
  for (const STAGE_CASE& c : kColourCases) {
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, c.Op);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, c.Arg1);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, c.Arg2);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG0, c.Arg0);
    // The tolerance of 2 absorbs rounding: green in MODULATE4X, for example, is 128.5 before it
    // becomes a byte.
    EXPECT_COLOUR_NEAR(DrawAndRead() & 0xFFFFFFu, c.Expected, 2) << c.Name;
  }
}

TEST_F(STAGE_TEST, AlphaOperations) {
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (const ALPHA_CASE& c : kAlphaCases) {
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.Op);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.Arg1);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.Arg2);
    EXPECT_NEAR(static_cast<int>(DrawAndRead() >> 24), c.Expected, 2) << "alpha op " << c.Op << " arg " << c.Arg1;
  }
  // DOTPRODUCT3 puts its result into alpha too.
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  // On its own this would select the diffuse alpha 0x40, as the last row left ALPHAARG2 on
  // diffuse. Reading 0xFF therefore shows that the dot product replaced it.
  m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  EXPECT_NEAR(static_cast<int>(DrawAndRead() >> 24), 0xFF, 2);
}

TEST_F(STAGE_TEST, StagesChainThroughCurrentAndTemp) {
  m_Device->SetTexture(1, m_Texture);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // In stage 1, CURRENT is the output of stage 0, here the plain texel, so the product equals the
  // single-stage MODULATE row.
  m_Device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  m_Device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  m_Device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0x302018u, 2);

  // Stage 0 writes the factor to the temporary register; stage 1 modulates it with diffuse.
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  m_Device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  m_Device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
  // The factor 0x80 is about one half, so the diffuse channels 0x40, 0x80 and 0xC0 become 0x20,
  // 0x40 and 0x60.
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0x204060u, 2);

  // A disabled stage ends the chain: stage 1's texture no longer counts.
  m_Device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Stage 0 has to write to CURRENT again by now, since the final colour is taken from that
  // register and not from the temporary one.
  m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0xC04020u, 2);
  // TearDown unbinds stage 0 only, so the test clears the stage it added.
  m_Device->SetTexture(1, nullptr);
}

TEST_F(STAGE_TEST, SpecularArgumentAndSpecularAdd) {
  // The members follow the order Direct3D fixes for this FVF: position with rhw, diffuse,
  // specular, texture coordinates. The stride is 16 + 4 + 4 + 8 = 32 bytes.
  struct SPECULAR_VERTEX {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
  };
  const D3DCOLOR specular = 0xFF102030u;
  SPECULAR_VERTEX v[4] = {{-0.5f, -0.5f, 0.5f, 1, DIFFUSE, specular, 0, 0},
                          {63.5f, -0.5f, 0.5f, 1, DIFFUSE, specular, 1, 0},
                          {-0.5f, 63.5f, 0.5f, 1, DIFFUSE, specular, 0, 1},
                          {63.5f, 63.5f, 0.5f, 1, DIFFUSE, specular, 1, 1}};
  m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
  ClearAll();
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  EXPECT_COLOUR_NEAR(ReadTarget(m_TargetSurface)[32 * SIZE + 32], 0x102030u, 2);

  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  m_Device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // There is no clear in between: the same rectangle at the same depth passes the default
  // LESSEQUAL test and overwrites the first result.
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  // Specular is added after the stages have run: 0x40 + 0x10, 0x80 + 0x20 and 0xC0 + 0x30.
  EXPECT_COLOUR_NEAR(ReadTarget(m_TargetSurface)[32 * SIZE + 32], 0x50A0F0u, 2);
}

// Texture contents are uploaded through a unit of their own between draws;
// each stage's texture must still be bound to that stage's unit afterwards.
TEST_F(STAGE_TEST, StageBindingsSurviveUploadsBetweenDraws) {
  IDirect3DTexture9* red = MakeTexture(0xFFFF0000u, 0xFFFF0000u);
  IDirect3DTexture9* green = MakeTexture(0xFF00FF00u, 0xFF00FF00u);
  ASSERT_TRUE(red && green);
  // A first draw binds every stage; after it only the changed stages are bound again.
  DrawAndRead();
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  m_Device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_Device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  m_Device->SetTexture(0, red);
  m_Device->SetTexture(1, green);
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0xFFFF00u, 2);

  // The red texture turns blue; only stage 1, the last one bound, changes.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(red->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // The bounds match MakeTexture's default size of 4. Rows are stepped by Pitch, which may be
  // larger than the 16 bytes of pixels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF0000FFu;
  red->UnlockRect(0);
  m_Device->SetTexture(1, red);
  // Both stages now sample the texture still called red, which holds blue, and blue plus blue
  // clamps to 0x0000FF. Old contents would bring red into the sum, and an old binding in stage 1
  // would bring green.
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0x0000FFu, 2);

  // Only stage 0 changes: stage 1 keeps its texture.
  m_Device->SetTexture(0, green);
  // Green from stage 0 plus blue from stage 1.
  EXPECT_COLOUR_NEAR(DrawAndRead(), 0x00FFFFu, 2);

  m_Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Stage 0 still has the green texture bound after this; TearDown clears that binding before the
  // device goes.
  m_Device->SetTexture(1, nullptr);
  red->Release();
  green->Release();
}

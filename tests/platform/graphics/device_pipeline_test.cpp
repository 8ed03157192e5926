// The rest of the fixed-function pipeline: lights and materials, fog,
// blending and alpha testing, depth and stencil, texture coordinates and
// their transforms, point sprites, shading, clipping and masks.
#include <cmath>
#include <vector>

#include "tests/platform/graphics/graphics_test_device.h"

namespace {
// Fields not set here stay zero, so there is no specular or emissive part unless a test adds one.
// Ambient is white, so the D3DRS_AMBIENT colour passes through unchanged; tests that need pure
// diffuse light zero it again.
D3DMATERIAL9 Material(float r, float g, float b) {
  D3DMATERIAL9 m{};
  m.Diffuse = {r, g, b, 1.0f};
  m.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  return m;
}

// The zeroed ambient and specular leave diffuse as the light's only contribution. Attenuation0 = 1
// gives a constant divisor of 1, so brightness does not fall with distance until a test changes
// the factors, and a range of 100 reaches well past the quads drawn here.
D3DLIGHT9 Light(D3DLIGHTTYPE type) {
  D3DLIGHT9 l{};
  l.Type = type;
  l.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  l.Range = 100.0f;
  l.Attenuation0 = 1.0f;
  return l;
}
}  // namespace

// Stage 0 starts out passing the diffuse colour and alpha straight through, so an untextured draw
// shows exactly what lighting or the vertex colour produced. Tests that sample a texture switch
// the colour argument themselves.
class PIPELINE_TEST : public GRAPHICS_DEVICE_TEST {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the calls below already use m_Device.
    GRAPHICS_DEVICE_TEST::SetUp();
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ClearAll();
  }
};

// Walks one directional light through diffuse plus ambient, then specular, then a light from
// behind, then no light. State carries over from step to step, so the order of the draws matters.
TEST_F(PIPELINE_TEST, DirectionalLightWithAmbientAndSpecular) {
  D3DMATERIAL9 material = Material(1.0f, 0.5f, 0.25f);
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Power = 1.0f;
  m_Device->SetMaterial(&material);
  D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  light.Direction = {0.0f, 0.0f, 1.0f};
  light.Specular = {0.0f, 0.25f, 0.0f, 1.0f};
  m_Device->SetLight(0, &light);
  m_Device->LightEnable(0, TRUE);
  // With COLORVERTEX off the material supplies the diffuse colour. Otherwise the black vertex
  // colour passed to DrawWorldQuad would be taken as the diffuse source.
  m_Device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  m_Device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(0x20, 0x20, 0x20));
  DrawWorldQuad(0xFF000000u);
  // The light meets the quad head on, so N.L = 1. Red is 1.0 + 0.125 clamped to 0xFF, green 0x80 +
  // 0x20 = 0xA0 and blue 0x40 + 0x20 = 0x60.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xFFA060u, 2);

  m_Device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  // Without a local viewer the view direction is the same for each vertex, so the half vector
  // equals the normal and N.H = 1. The full 0.25 of green is added: 0xA0 + 0x40 = 0xE0.
  m_Device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xFFE060u, 2) << "specular adds a quarter of green";
  // A local viewer sees the corners at an angle: lighting is per vertex, so
  // the half vector at a corner (1, 1, 0.5) gives N.H = 0.816.
  m_Device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
  DrawWorldQuad(0xFF000000u);
  // 0.25 x 0.816 = 0.204, or 0x34, on top of 0xA0 gives 0xD4. The four corners are symmetric about
  // the axis, so interpolation keeps that value at the centre.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xFFD460u, 3);

  // A light facing away gives ambient alone; a disabled light gives nothing.
  light.Direction = {0.0f, 0.0f, -1.0f};
  // The device sees a changed light only after another SetLight. N.L is now -1 and clamps to zero,
  // which leaves the 0x20 ambient times the white material ambient.
  m_Device->SetLight(0, &light);
  m_Device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x202020u, 2);
  // Ambient is zeroed as well, so the last draw has no source of light left and must be black.
  m_Device->SetRenderState(D3DRS_AMBIENT, 0);
  m_Device->LightEnable(0, FALSE);
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x000000u, 2);
}

TEST_F(PIPELINE_TEST, MaterialFromVertexColourWhenColourVertexIsOn) {
  // The material's diffuse is black, so the expected colour can only come from the vertex. With
  // N.L = 1 and a white light, 0x408020 must come through unscaled.
  D3DMATERIAL9 material = Material(0.0f, 0.0f, 0.0f);
  m_Device->SetMaterial(&material);
  D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
  light.Direction = {0.0f, 0.0f, 1.0f};
  m_Device->SetLight(0, &light);
  m_Device->LightEnable(0, TRUE);
  m_Device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  m_Device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  DrawWorldQuad(0xFF408020u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x408020u, 2);
}

TEST_F(PIPELINE_TEST, PointAndSpotLightsAttenuateAndCut) {
  D3DMATERIAL9 material = Material(1.0f, 1.0f, 1.0f);
  // Ambient is removed so that the pixel measures the light's own contribution and nothing else.
  material.Ambient = {0, 0, 0, 0};
  m_Device->SetMaterial(&material);
  m_Device->SetRenderState(D3DRS_COLORVERTEX, FALSE);

  D3DLIGHT9 point = Light(D3DLIGHT_POINT);
  point.Position = {0.0f, 0.0f, -1.5f};  // 2 units in front of the quad at z 0.5
  point.Attenuation0 = 0.0f;
  point.Attenuation1 = 1.0f;  // 1 / distance
  // Light indices need not start at 0 or be contiguous; this test uses 3 and then 1.
  m_Device->SetLight(3, &point);
  m_Device->LightEnable(3, TRUE);
  DrawWorldQuad(0xFF000000u);
  // Lit per vertex: each corner is sqrt(6) away and sees the light at cos 0.816.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x555555u, 3);
  // Range is compared with the distance from each vertex, sqrt(6) = 2.45, not with the 2 units to
  // the quad's centre. At 1.5 no corner is reached, so the whole quad goes black.
  point.Range = 1.5f;  // the quad is out of reach
  m_Device->SetLight(3, &point);
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x000000u, 2);
  m_Device->LightEnable(3, FALSE);

  D3DLIGHT9 spot = Light(D3DLIGHT_SPOT);
  spot.Position = {0.0f, 0.0f, -1.5f};
  spot.Direction = {0.0f, 0.0f, 1.0f};
  spot.Position = {0.0f, 0.0f, -1.5f};  // corners 0.615 radians off the axis
  // Theta and Phi are full cone angles, so half of each is compared with the 0.615 radians. Here
  // 0.75 exceeds 0.615, which puts the corners inside the inner cone.
  spot.Theta = 1.5f;
  spot.Phi = 1.8f;
  spot.Falloff = 1.0f;
  m_Device->SetLight(1, &spot);
  m_Device->LightEnable(1, TRUE);
  DrawWorldQuad(0xFF000000u);
  // Attenuation is constant 1 for this light, so only the cosine remains: 0.816 x 255 = 208, or
  // 0xD0.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xD0D0D0u, 3) << "inside the inner cone: N.L alone";
  spot.Theta = 1.0f;  // between the cones: (0.816 - cos 0.8) / (cos 0.5 - cos 0.8) = 0.657
  spot.Phi = 1.6f;
  m_Device->SetLight(1, &spot);
  DrawWorldQuad(0xFF000000u);
  // A falloff of 1 uses the cone factor as it is, and N.L still applies: 0.657 x 0.816 = 0.536, or
  // 0x89.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x898989u, 4);
  spot.Theta = 0.2f;
  // Half of Phi is 0.2 radians, less than 0.615, so each corner is dark. Because lighting is per
  // vertex, the centre is dark too, although it lies on the axis.
  spot.Phi = 0.4f;
  m_Device->SetLight(1, &spot);
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x000000u, 3) << "outside the outer cone";
}

// The limit is on lights enabled together, not on their indices: 10 to 17 are accepted and one
// more is refused.
TEST_F(PIPELINE_TEST, EightLightsAtOnceAndNoNinth) {
  D3DMATERIAL9 material = Material(1.0f, 1.0f, 1.0f);
  material.Ambient = {0, 0, 0, 0};
  m_Device->SetMaterial(&material);
  m_Device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  for (DWORD i = 0; i < 8; ++i) {
    D3DLIGHT9 light = Light(D3DLIGHT_DIRECTIONAL);
    // A tenth each keeps the sum below the clamp, so a missing light would show: eight give 0.8,
    // or 0xCC, while seven would give 0xB3.
    light.Diffuse = {0.1f, 0.1f, 0.1f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    m_Device->SetLight(10 + i, &light);
    EXPECT_EQ(m_Device->LightEnable(10 + i, TRUE), D3D_OK);
  }
  EXPECT_EQ(m_Device->LightEnable(30, TRUE), D3DERR_INVALIDCALL);
  // Drawing after the refused call checks that the eight lights still add up as before and that
  // the ninth had no effect on the result.
  DrawWorldQuad(0xFF000000u);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xCCCCCCu, 3);
}

TEST_F(PIPELINE_TEST, VertexAndTableFog) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 255));
  float start = 0.0f, end = 2.0f, density = 1.0f;
  // SetRenderState takes a DWORD, and float states expect the float's bit pattern. An ordinary
  // conversion would pass the integer 2 for 2.0f, which reads back as a tiny number close to zero.
  m_Device->SetRenderState(D3DRS_FOGSTART, *reinterpret_cast<DWORD*>(&start));
  m_Device->SetRenderState(D3DRS_FOGEND, *reinterpret_cast<DWORD*>(&end));
  m_Device->SetRenderState(D3DRS_FOGDENSITY, *reinterpret_cast<DWORD*>(&density));
  m_Device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  DrawWorldQuad(0xFFFFFFFFu, 0.5f);  // distance 0.5: three quarters of the colour stays
  // Linear fog keeps (2 - 0.5) / 2 = 0.75 of the white, so red and green are 0xBF. Blue stays 0xFF
  // because the fog colour supplies the remaining quarter.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xBFBFFFu, 3);

  m_Device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
  DrawWorldQuad(0xFFFFFFFFu, 0.5f);  // exp(-0.5) = 0.607
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x9B9BFFu, 3);

  // Vertex fog is switched off before the table mode goes on, so the next result can only come
  // from per-pixel fog. EXP2 squares density times distance, hence 0.25 in the exponent.
  m_Device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  m_Device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
  DrawWorldQuad(0xFFFFFFFFu, 0.5f);  // exp(-0.25) = 0.779
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xC6C6FFu, 3);

  m_Device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  DrawWorldQuad(0xFFFFFFFFu, 0.5f);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0xFFFFFFu, 1);
}

TEST_F(PIPELINE_TEST, AlphaBlendingAndAlphaTest) {
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
  // Depth testing is off so that blending and the alpha test alone decide what the stacked quads
  // leave behind.
  m_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 63.5 cover columns
  // and rows 0 to 63 exactly.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0x80FF0000u);
  // Alpha 0x80 is 0.502: red gets 0.502 x 255 = 0x80 and the blue background keeps 0.498 of
  // itself, 0x7F.
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0x80007Fu, 2);

  m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);  // additive
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0x80FF0000u);
  // Each draw builds on the last pixel. Red is 0x80 + 0x80, which clamps to 0xFF, and blue is kept
  // whole at 0x7F.
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFF007Fu, 2);

  // With blending off, a fragment that passes the alpha test replaces the pixel outright, so its
  // colour shows plainly whether it passed.
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  m_Device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  m_Device->SetRenderState(D3DRS_ALPHAREF, 0x80);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0x8000FF00u);  // alpha equal to the reference: rejected
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFF007Fu, 2);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0x8100FF00u);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0x00FF00u, 2);
  m_Device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
  // The same alpha that GREATER rejected must pass here, since LESSEQUAL includes equality.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0x80FFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFFFFFFu, 2);
}

// Each step relies on the depth of 0.2 left by the first quad. Depth writes go off before the
// second visible draw and stay off to the end.
TEST_F(PIPELINE_TEST, DepthTestWriteAndBias) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFF0000u, 0.2f);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF00FF00u, 0.8f);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0xFF0000u, 1) << "the far quad is hidden";
  m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  m_Device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF00FF00u, 0.8f);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x00FF00u, 1);
  m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // If the green quad had written its 0.8, this one at 0.5 would pass and turn the pixel blue.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF0000FFu, 0.5f);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x00FF00u, 1) << "depth stayed at 0.2";
  // A depth bias pushes a coplanar quad in front.
  m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  // Equal depth fails a strict LESS, which sets the baseline for the bias below.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF0000FFu, 0.2f);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x00FF00u, 1);
  // A negative bias moves the quad towards the viewer: 0.2 - 0.01 = 0.19 is less than 0.2, so the
  // same draw now passes.
  float bias = -0.01f;
  m_Device->SetRenderState(D3DRS_DEPTHBIAS, *reinterpret_cast<DWORD*>(&bias));
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF0000FFu, 0.2f);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x0000FFu, 1);
}

// First marks the left half in the stencil without touching colour, then draws over the full
// target through that mark.
TEST_F(PIPELINE_TEST, StencilMaskAndColourWriteMask) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  m_Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  m_Device->SetRenderState(D3DRS_STENCILREF, 1);
  m_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  // The marking quad must not leave depth behind, so that the later draws are decided by the
  // stencil alone.
  m_Device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // The right edge at 31.5 marks columns 0 to 31 with 1; column 40 keeps its cleared value.
  DrawRect(-0.5f, -0.5f, 31.5f, 63.5f, 0xFFFF0000u);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x000000u, 0) << "colour writes were off";

  m_Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  m_Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  // KEEP leaves the mask unchanged while it is being used. White through the green and blue write
  // mask gives 0x00FFFF where the stencil equals 1.
  m_Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(5, 5), 0x00FFFFu, 0);
  EXPECT_COLOUR_NEAR(Pixel(40, 5), 0x000000u, 0);

  // Clearing the stencil alone leaves colour and depth.
  m_Device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 1);
  // The clear set the stencil to 1 over the whole target, so column 40 now passes the same EQUAL
  // test that rejected it before.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(40, 5), 0x00FFFFu, 0);
}

TEST_F(PIPELINE_TEST, TwoSidedStencilCountsFrontAndBackFaces) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Culling must be off, or one of the two windings would never reach the stencil.
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_Device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  m_Device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  m_Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  m_Device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  m_Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  // With two-sided mode on, clockwise faces use the plain stencil states and counter-clockwise
  // faces the CCW ones. DECR wraps, so 0 becomes 255; the saturating variant would stay at 0.
  m_Device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
  m_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  // Left: clockwise on screen. Right: counter-clockwise.
  SCREEN_VERTEX cw[3] = {{0, 0, 0.5f, 1, 0, 0, 0}, {31, 0, 0.5f, 1, 0, 0, 0}, {0, 63, 0.5f, 1, 0, 0, 0}};
  SCREEN_VERTEX ccw[3] = {{40, 0, 0.5f, 1, 0, 0, 0}, {40, 63, 0.5f, 1, 0, 0, 0}, {63, 0, 0.5f, 1, 0, 0, 0}};
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(SCREEN_VERTEX));
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(SCREEN_VERTEX));

  // The counts are read back as colour: two-sided mode off, KEEP so that reading changes nothing,
  // then red where the stencil is 1 and green where it is 255. Column 35 lies between the
  // triangles, still holds 0 and matches neither.
  m_Device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  m_Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  m_Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  m_Device->SetRenderState(D3DRS_STENCILREF, 1);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFF0000u);
  m_Device->SetRenderState(D3DRS_STENCILREF, 255);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF00FF00u);
  EXPECT_COLOUR_NEAR(Pixel(4, 4), 0xFF0000u, 0) << "clockwise face incremented";
  EXPECT_COLOUR_NEAR(Pixel(60, 4), 0x00FF00u, 0) << "counter-clockwise face decremented with wrap";
  EXPECT_COLOUR_NEAR(Pixel(35, 4), 0x000000u, 0);
}

TEST_F(PIPELINE_TEST, CullModesFollowScreenWinding) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  SCREEN_VERTEX cw[3] = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0}, {63, 0, 0.5f, 1, 0xFFFF0000u, 0, 0},
                         {0, 63, 0.5f, 1, 0xFFFF0000u, 0, 0}};
  m_Device->SetFVF(SCREEN_FVF);
  // The mode names the winding that is thrown away, so CW removes this clockwise triangle and CCW
  // lets it through. Screen y points down, which makes (0,0), (63,0), (0,63) clockwise.
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(SCREEN_VERTEX));
  EXPECT_COLOUR_NEAR(Pixel(4, 4), 0x000000u, 0);
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(SCREEN_VERTEX));
  EXPECT_COLOUR_NEAR(Pixel(4, 4), 0xFF0000u, 0);
}

TEST_F(PIPELINE_TEST, FlatShadingTakesTheFirstVertex) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  SCREEN_VERTEX v[3] = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0}, {63, 0, 0.5f, 1, 0xFF00FF00u, 0, 0},
                        {0, 63, 0.5f, 1, 0xFF0000FFu, 0, 0}};
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SCREEN_VERTEX));
  // The two samples lie towards the green and the blue corner, so either would show a blend or
  // another vertex's colour if the first vertex did not decide.
  EXPECT_COLOUR_NEAR(Pixel(40, 5), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(5, 40), 0xFF0000u, 0);
  m_Device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SCREEN_VERTEX));
  // The green corner's weight at x = 55 is 55 / 63 = 0.87, or about 0xDE. The mask keeps green in
  // bits 8 to 15, so the limit is written as 0xC000.
  EXPECT_GT(Pixel(55, 2) & 0x00FF00u, 0xC000u) << "near the green corner";
}

TEST_F(PIPELINE_TEST, TextureTransformsAndProjection) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  IDirect3DTexture9* texture = MakeSplitTexture(0xFFFF0000u, 0xFF00FF00u, 8);
  m_Device->SetTexture(0, texture);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0xFF0000u, 0);
  // This untransformed draw is the baseline: red on the left, green on the right.
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0x00FF00u, 0);

  // u scaled by a half: the whole quad samples the left half.
  D3DMATRIX m{};
  m._11 = 0.5f;
  m._22 = m._33 = m._44 = 1.0f;
  m_Device->SetTransform(D3DTS_TEXTURE0, &m);
  // The matrix has no effect until the transform flags enable it; COUNT2 passes two transformed
  // components on to the sampler.
  m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0xFF0000u, 0);
  // Two-component sets meet the matrix's third row as a translation.
  m._31 = 0.5f;
  m_Device->SetTransform(D3DTS_TEXTURE0, &m);
  DrawWorldQuad(0xFFFFFFFFu);
  // u is now u / 2 + 0.5, so column 10, at u about 0.16, reads 0.58 and lands in the green half.
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0x00FF00u, 0);

  // Projected: (u, 0, 2) reads u / 2.
  m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  m_Device->SetTransform(D3DTS_TEXTURE0, &identity);
  struct PROJECTED_VERTEX {
    float x, y, z;
    float u, v, w;
  } v[4] = {{-1, 1, 0.5f, 0, 0, 2}, {1, 1, 0.5f, 2, 0, 2}, {-1, -1, 0.5f, 0, 2, 2}, {1, -1, 0.5f, 2, 2, 2}};
  // TEXCOORDSIZE3 declares three floats for set 0. The format must match the struct's six floats,
  // because the stride passed below is the size of that struct.
  m_Device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0x00FF00u, 0);
  // The device holds its own reference to a bound texture, so it is unbound before the test gives
  // up its reference.
  m_Device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(PIPELINE_TEST, CameraSpacePositionGeneratesCoordinates) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  IDirect3DTexture9* texture = MakeSplitTexture(0xFFFF0000u, 0xFF00FF00u, 8);
  m_Device->SetTexture(0, texture);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The vertex's own coordinates are ignored; the view-space position feeds the texture matrix
  // instead.
  m_Device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  // u = x / 2 + 0.5 maps the view's x from -1..1 onto the texture.
  D3DMATRIX m{};
  m._11 = 0.5f;
  // Generated positions enter as (x, y, z, 1), so the translation sits in the fourth row, not the
  // third as with two-component sets. Row two is zero, which holds v at 0.5 across the quad.
  m._41 = 0.5f;
  m._42 = 0.5f;
  m._44 = 1.0f;
  m_Device->SetTransform(D3DTS_TEXTURE0, &m);
  m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0x00FF00u, 0);
  m_Device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(PIPELINE_TEST, PointSpritesWithDistanceScaling) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
  IDirect3DTexture9* texture = MakeSplitTexture(0xFFFF0000u, 0xFF00FF00u, 8);
  m_Device->SetTexture(0, texture);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Sprites spread the whole texture over each point. Without this the single vertex coordinate
  // (0, 0) would apply to the entire square.
  m_Device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  float size = 16.0f;
  m_Device->SetRenderState(D3DRS_POINTSIZE, *reinterpret_cast<DWORD*>(&size));
  SCREEN_VERTEX point = {31.5f, 31.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0};
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point);
  // A size of 16 centred on 31.5 spans 23.5 to 39.5, that is columns 24 to 39, with the red and
  // green halves meeting at the centre.
  EXPECT_COLOUR_NEAR(Pixel(26, 28), 0xFF0000u, 0) << "left half of the sprite";
  EXPECT_COLOUR_NEAR(Pixel(37, 36), 0x00FF00u, 0) << "right half of the sprite";
  EXPECT_COLOUR_NEAR(Pixel(20, 31), 0x000000u, 0) << "outside the 16-pixel sprite";

  // Scaled: size x viewport height x sqrt(1 / A) = 0.25 x 64 x 1 = 16 pixels.
  ClearAll();
  // The clear above matters because the new sprite covers the same pixels as the old one.
  // Unscaled, a size of 0.25 would not reach the sampled pixel at all.
  m_Device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  float quarter = 0.25f, one = 1.0f, zero = 0.0f, largest = 64.0f;
  m_Device->SetRenderState(D3DRS_POINTSIZE, *reinterpret_cast<DWORD*>(&quarter));
  m_Device->SetRenderState(D3DRS_POINTSCALE_A, *reinterpret_cast<DWORD*>(&one));
  // With B and C at zero the eye distance drops out of the formula and only A counts. The maximum
  // of 64 stays above the result of 16, so it does not clamp.
  m_Device->SetRenderState(D3DRS_POINTSCALE_B, *reinterpret_cast<DWORD*>(&zero));
  m_Device->SetRenderState(D3DRS_POINTSCALE_C, *reinterpret_cast<DWORD*>(&zero));
  m_Device->SetRenderState(D3DRS_POINTSIZE_MAX, *reinterpret_cast<DWORD*>(&largest));
  // Scaling applies to points that go through the transform, so this one is a world vertex and not
  // a screen vertex as before.
  WORLD_VERTEX centre = {0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
  m_Device->SetFVF(WORLD_FVF);
  m_Device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &centre, sizeof centre);
  EXPECT_COLOUR_NEAR(Pixel(26, 28), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(20, 31), 0x000000u, 0);
  m_Device->SetTexture(0, nullptr);
  texture->Release();
}

// A particle frame: many sprite batches, each rewritten into one dynamic
// buffer with discard and drawn at once, adding up. Tens of thousands of
// points in one scene reach the device's mid-scene hand-overs: every batch
// must land once, from its own contents, with its states.
TEST_F(PIPELINE_TEST, ManySpriteBatchesInOneSceneEachLandOnce) {
  // 512 points fill 8 rows of 64 pixels, and 64 batches over 4 blocks put 16 on each block, 32768
  // points in all.
  constexpr int BATCHES = 64, POINTS = 512, BLOCKS = 4;
  IDirect3DTexture9* white = MakeTexture(0xFFFFFFFFu, 0xFFFFFFFFu);
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(POINTS * sizeof(SCREEN_VERTEX),
                                         D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS, SCREEN_FVF,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
            D3D_OK);
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
  m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // ONE plus ONE turns each pixel into a counter: every batch adds 0x010203, and 16 of them make
  // 0x102030 without any channel reaching its limit. One batch lost or drawn twice changes the
  // sum.
  m_Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  m_Device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  m_Device->SetTexture(0, white);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  m_Device->SetFVF(SCREEN_FVF);
  ASSERT_EQ(m_Device->BeginScene(), D3D_OK);
  for (int batch = 0; batch < BATCHES; ++batch) {
    // Batch k covers the k-th block of 8 rows (of 4, in turn): one point a pixel.
    void* data = nullptr;
    // DISCARD hands back memory with undefined contents, so all 512 points are written again each
    // time. Earlier draws must keep the data they were issued with.
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    auto* v = static_cast<SCREEN_VERTEX*>(data);
    // Batch 5, for example, gives 5 % 4 = 1 and starts at row 8. Neighbouring batches differ in
    // position, so a draw that read another batch's contents would land in the wrong rows.
    const int top = 8 * (batch % BLOCKS);
    for (int i = 0; i < POINTS; ++i)
      v[i] = {float(i % 64), float(top + i / 64), 0.5f, 1.0f, 0xFF010203u, 0.0f, 0.0f};
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    m_Device->SetStreamSource(0, buffer, 0, sizeof(SCREEN_VERTEX));
    ASSERT_EQ(m_Device->DrawPrimitive(D3DPT_POINTLIST, 0, POINTS), D3D_OK);
  }
  ASSERT_EQ(m_Device->EndScene(), D3D_OK);
  std::vector<D3DCOLOR> pixels = ReadTarget();
  // The size is asserted first because the loops below index the vector directly.
  ASSERT_EQ(pixels.size(), size_t(SIZE) * SIZE);
  // 16 batches on every pixel of rows 0..31, none below.
  int wrong = 0;
  // Mismatches are counted and checked once, so a failure reports one number and not a message for
  // each pixel. Alpha is masked out of the comparison.
  for (int y = 0; y < int(SIZE); ++y)
    for (int x = 0; x < int(SIZE); ++x)
      wrong += (pixels[size_t(y) * SIZE + x] & 0xFFFFFFu) != (y < 8 * BLOCKS ? 0x102030u : 0u) ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  // Checks one pixel by value, so a failure also shows a colour from which the number of batches
  // that landed can be worked out.
  EXPECT_COLOUR_NEAR(pixels[5 * SIZE + 7] & 0xFFFFFFu, 0x102030u, 0);
  // The stream and the texture are unbound before release, since the device keeps references to
  // both.
  m_Device->SetStreamSource(0, nullptr, 0, 0);
  m_Device->SetTexture(0, nullptr);
  buffer->Release();
  white->Release();
}

TEST_F(PIPELINE_TEST, ScissorAndClipPlane) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  RECT scissor{8, 8, 16, 16};
  m_Device->SetScissorRect(&scissor);
  m_Device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFF0000u);
  EXPECT_COLOUR_NEAR(Pixel(8, 8), 0xFF0000u, 0);
  // The right and bottom edges of the rectangle are exclusive: columns 8 to 15 are drawn and 16 is
  // not.
  EXPECT_COLOUR_NEAR(Pixel(16, 8), 0x000000u, 0);
  // Scissoring goes off before the clear and the next quad, so the clip plane alone decides what
  // is visible.
  m_Device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

  // Keep x >= 0 in world space: the left half is clipped away.
  float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  // A point is kept when its dot product with the plane, x * 1 + 0, is not negative. Column 10 is
  // at x of about -0.69 and is cut; column 54 is at about 0.69 and stays.
  m_Device->SetClipPlane(0, plane);
  m_Device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  ClearAll();
  DrawWorldQuad(0xFF00FF00u);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0x000000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0x00FF00u, 0);
}

TEST_F(PIPELINE_TEST, WorldViewProjectionTransformRowVectors) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // World moves the quad right by 1 (half the view); view and projection stay identity.
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 1.0f;
  // Row vectors put the translation in the fourth row. The quad then spans x from 0 to 2, so the
  // left half of the view is empty.
  world._41 = 1.0f;
  m_Device->SetTransform(D3DTS_WORLD, &world);
  DrawWorldQuad(0xFF00FF00u);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0x000000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(54, 32), 0x00FF00u, 0);

  // A left-handed perspective projection: depth 0 at the near plane, 1 at the far one.
  float zn = 1.0f, zf = 11.0f;
  D3DMATRIX projection{};
  projection._11 = projection._22 = 1.0f;
  projection._33 = zf / (zf - zn);
  // Copies view-space z into w, which makes the later divide shrink things with distance. With
  // these numbers z = 1 gives (1.1 - 1.1) / 1 = 0 and z = 11 gives (12.1 - 1.1) / 11 = 1.
  projection._34 = 1.0f;
  projection._43 = -zn * zf / (zf - zn);
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 1.0f;
  view._43 = 2.0f;  // the quad at z 0.5 sits 2.5 units ahead
  world._41 = 0.0f;
  m_Device->SetTransform(D3DTS_WORLD, &world);
  m_Device->SetTransform(D3DTS_VIEW, &view);
  m_Device->SetTransform(D3DTS_PROJECTION, &projection);
  ClearAll();
  // The clear before this draw is needed: the first quad left depth 0.5, nearer than this one's
  // (2.75 - 1.1) / 2.5 = 0.66, and would hide it. It also left green at (32, 5).
  DrawWorldQuad(0xFF0000FFu);
  // The quad of half-width 1 at distance 2.5 covers the middle 40% of the view.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x0000FFu, 0);
  // 1 / 2.5 = 0.4 of the half view is 12.8 pixels, so the quad runs from about 19 to 45 and both
  // samples at 5 fall outside.
  EXPECT_COLOUR_NEAR(Pixel(5, 32), 0x000000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(32, 5), 0x000000u, 0);
}

TEST_F(PIPELINE_TEST, CameraSpaceNormalGeneratesCoordinates) {
  m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
  IDirect3DTexture9* texture = MakeSplitTexture(0xFFFF0000u, 0xFF00FF00u, 8);
  m_Device->SetTexture(0, texture);
  m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_Device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  // u = -z / 4 + 0.5: the normal (0, 0, -1) facing the viewer reads the right half.
  D3DMATRIX m{};
  // The generated input is (nx, ny, nz, 1), so the third row scales the normal's z and the fourth
  // adds the offset: -1 x -0.25 + 0.5 = 0.75. The normal is the same over the whole quad, so one
  // sample is enough.
  m._31 = -0.25f;
  m._41 = 0.5f;
  m._42 = 0.5f;
  m._44 = 1.0f;
  m_Device->SetTransform(D3DTS_TEXTURE0, &m);
  m_Device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0x00FF00u, 0);
  // Now -1 x 0.25 + 0.5 = 0.25, which is in the red half. The opposite result at the same pixel
  // shows that the sign of the normal reaches the matrix.
  m._31 = 0.25f;  // and the left half the other way round
  m_Device->SetTransform(D3DTS_TEXTURE0, &m);
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(10, 32), 0xFF0000u, 0);
  m_Device->SetTexture(0, nullptr);
  texture->Release();
}

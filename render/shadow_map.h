#pragma once
// Shadow maps of spot lights (shadow modes 2 to 4): the depth image of the
// light's gathered world triangles and of the node trees it reaches, seen
// from the light; and the screen-sized targets of the soft-shadow mode,
// which go with the device and are made again after a reset.

#include <vector>

class DYNAMIC_LIGHT;
class MATRIX;
class SCENE_NODE;
class TEXTURE;

// Renders the light's shadow map (making it when missing); false when it
// cannot be made, true without drawing for a light that is not a spot light.
bool RenderSpotShadowMap(DYNAMIC_LIGHT* light, const std::vector<SCENE_NODE*>& trees);
// Draws a node tree into the shadow map being rendered; lightView and
// lightViewProjection place world space in the light's view.
void RenderNodeDepth(SCENE_NODE* node, const MATRIX& lightView, const MATRIX& lightViewProjection);

// Binds a spot light's shadow map for its per-pixel pass (shader level 2
// and above, modes 3 and 4, or 2 at level 3): sampler 6 and the pixel
// constants of the comparisons; the offsets are scaled by the map's size,
// and by the light's filter scale when asked. What the pixel program is to
// do with it: 2 one comparison, 3 sixteen comparisons averaged, 4 the shadow
// mask (see SpotPixelProgram); 0 for none.
int BindSpotShadowMap(DYNAMIC_LIGHT& light, bool withFilterScale);

// The screen shadow targets: light, two masks, depth.
enum SCREEN_SHADOW_TARGET
{
    SCREEN_SHADOW_LIGHT,
    SCREEN_SHADOW_MASK_0,
    SCREEN_SHADOW_MASK_1,
    SCREEN_SHADOW_DEPTH,
    SCREEN_SHADOW_TARGET_COUNT
};
// Makes the targets when missing or of another size than the back buffer;
// false when one cannot be made (then none is kept).
bool EnsureScreenShadowTargets();
TEXTURE* GetScreenShadowTarget(SCREEN_SHADOW_TARGET target);
// Which mask target holds the latest mask (0 or 1).
int GetCurrentShadowMask();
void FlipCurrentShadowMask();
// One blur pass from the current mask target into the other one (the
// caller binds that one as render target 0); `step` in pixels.
void BlurShadowMask(DYNAMIC_LIGHT& light, float step);
// Adds the light target to the bound render target through the latest mask.
void ApplyShadowMask(DYNAMIC_LIGHT& light);
// Render target 0 = a screen target (null: the back buffer).
void SetScreenShadowRenderTarget(TEXTURE* target);

// Deletes the targets (with the last world, and around a device reset).
void ReleaseScreenShadowTargets();

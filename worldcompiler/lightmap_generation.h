#pragma once
// Lightmap generation: every lightmapped polygon gets a small 32-bit image
// laid over it in its own plane, one texel per texel size of the settings
// with a border of two texels, holding the light of a lighting set's lights
// (light_sampling.h) plus the ambient and self-illuminated light of its
// material. Each lit set's lightmaps are then packed into pages and saved
// (lightmap_pages.h). Process-wide state, main thread only, like the rest of
// the compiler.

#include <vector>

#include "core/pointer_array.h"
#include "worldcompiler/light_sampling.h"

class BSP_NODE;
class POLY;
class TEXTURE;
struct BBLIGHTLIST;
struct MATERIAL_DATA;
struct SCENE_COMPILE_SETTINGS;

// Texels of border on every side of a lightmap.
constexpr int LIGHTMAP_BORDER = 2;
// The 5 x 5 blur weights, rows top to bottom.
extern const float LIGHTMAP_BLUR_KERNEL[25];

// Lights every set whose name does not contain "_Simplified", in list order,
// into the polygons' lightmaps (made for the first lit set; later sets light
// into the same images; a polygon that none of a set's lights reaches takes
// the ambient and self-illuminated light alone), then packs and saves each
// set's pages as "<scene>_<set>_lmap<i>.tga" in the lightmap folder (null or
// empty: the working folder). The polygons are those the compiled octree was built over.
// False when the settings' texel size is not above 0 (nothing is lit) or a
// page could not be saved.
bool GenerateLightmaps(const char* sceneName, const char* lightmapFolder, BSP_NODE* tree,
                       POINTER_ARRAY<POLY>& polygons, const std::vector<BBLIGHTLIST*>& sets,
                       const std::vector<MATERIAL_DATA*>& materials, const SCENE_COMPILE_SETTINGS& settings);

// Gives the polygon a new lightmap record: its corners projected onto its
// plane in texels, at least 5 x 5 texels and at most the settings' maximum
// on each side (larger ones are reported and cut), and an image filled with
// the material's self-illumination grey (alpha 0), or white (alpha 255) when
// `allWhite`. False (no record) for a texel size not above 0 or fewer than
// three corners; false with a record but no image when the image cannot be
// made.
bool SetupPolygonLightmap(POLY& polygon, bool allWhite, const MATERIAL_DATA& material,
                          const SCENE_COMPILE_SETTINGS& settings);

// The lights of the set that may reach the polygon: omni lights with some
// corner in front of them, directional and spot lights that also pass when
// they shine the way some corner faces, each within its range of the outline.
// True when there is any.
bool CollectPolygonLights(const BBLIGHTLIST& set, const POLY& polygon, LIGHT_LIST& out);

// Writes every texel of the polygon's lightmap: ambient times the material's
// ambient, plus the lights, plus the self-illumination, clamped (alpha 255).
// Sets the polygon as the one being lit and the soft-shadow taps. False (image
// unchanged) without a lightmap image, for a texel size not above 0 or when
// the image cannot be locked.
bool LightPolygon(const LIGHT_LIST& lights, POLY& polygon, const MATERIAL_DATA& material,
                  const SCENE_COMPILE_SETTINGS& settings);

// Blurs the polygon's lightmap (and normal map) with LIGHTMAP_BLUR_KERNEL.
bool BlurLightmap(POLY& polygon);

// Normal maps beside the lightmaps: a second image per polygon holding the
// plane normal, then the mean direction of the light arriving, each encoded
// as n * 0.5 + 0.5. Off unless switched on.
void SetLightmapNormalMaps(bool on);
bool GetLightmapNormalMaps();

// Images made here while no renderer owns textures are freed once no
// lightmap holds them any more (GenerateLightmaps does this when it ends).
void ReleaseUnheldLightmapImages();

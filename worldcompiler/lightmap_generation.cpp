/*
 * Computes a lightmap image for each polygon under each written lighting set, then packs and saves
 * the images set by set. GenerateLightmaps drives it: the first such set makes the images through
 * SetupPolygonLightmap, and every set then picks its lights with CollectPolygonLights, writes the
 * texels in LightPolygon and may blur them. Later sets paint over the same images, so a set's
 * pages must be saved before the next set starts. The polygons, tree and shadow switch reach the
 * sampling code through process-wide state, set at the start and reset at the end.
 */
#include "worldcompiler/lightmap_generation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/matrix.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/lightmap_pages.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/poly_outline.h"
#include "worldcompiler/tile_records.h"

// clang-format off
const float LIGHTMAP_BLUR_KERNEL[25] = {
    0, 1, 2, 1, 0,
    1, 2, 4, 2, 1,
    2, 4, 8, 4, 2,
    1, 2, 4, 2, 1,
    0, 1, 2, 1, 0,
};
// clang-format on

namespace
{
// Read when a polygon's images are made, so a change affects only lightmaps set up afterwards.
bool s_NormalMaps = false;
// Lightmap images made while there is no renderer to destroy them when
// their last holder lets go.
std::vector<std::unique_ptr<TEXTURE>> s_UnownedImages;

// Plane normals shorter than this are reported.
constexpr float SHORTEST_NORMAL = 0.9f;
// Vertex normals further than this from the plane normal (in any component)
// make the lightmap non-uniform.
constexpr float UNIFORM_NORMAL_TOLERANCE = 0.0001f;
// Lightmap coordinates beyond this many texels are not representable.
constexpr float LARGEST_TEXEL_COORDINATE = 1.0e9f;

// GenerateLightmaps uses this both to count the sets and to skip in its loop; the two must agree,
// or the last set would not be recognised.
bool IsLitSet(const BBLIGHTLIST* set)
{
    return set && IsWrittenLightingSet(*set);
}

VECTOR3 UnitNormal(const POLY& polygon)
{
    VECTOR3 normal = GetPolygonNormal(polygon);
    normal.Normalise();
    return normal;
}

// The rotation that lays the plane flat, its normal onto (0, 0, -1). Planes
// already along that axis keep the identity.
MATRIX LightmapProjection(const VECTOR3& unitNormal)
{
    MATRIX projection;
    if (!projection.FromVectorToVector(unitNormal, VECTOR3(0.0f, 0.0f, -1.0f)))
        projection.SetIdentity();
    return projection;
}

// Rounded, so that a unit axis encodes as 255 and zero as 128.
uint8_t NormalByte(float component)
{
    // Clamped first, since converting a float beyond the byte's range is undefined. A component of
    // -1 gives 0, and 0.5 gives 0.75 * 255 + 0.5, cut to 191.
    return uint8_t(std::clamp(component * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A new 32-bit image held in the slot of the record. With a renderer the
// renderer destroys it when the last holder lets go; without one it is kept
// in the list above until nothing holds it.
TEXTURE* AttachImage(POLY_LIGHTMAP& lightmap, int slot, int width, int height)
{
    if (g_Renderer)
    {
        TEXTURE* texture = g_Renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_SYSTEMMEM, 0, UINT(width), UINT(height), 1);
        if (!texture)
            return nullptr;
        if (!texture->GetResource())
        {
            g_Renderer->ReleaseTexture(texture);
            return nullptr;
        }
        // The record must take its hold before the creator's is released, or the image would have
        // no holder in between. The pointer returned is borrowed from the record.
        lightmap.SetTexture(slot, texture);
        // The record is now the only holder.
        g_Renderer->ReleaseTexture(texture);
        return texture;
    }
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, UINT(width), UINT(height), 1))
        return nullptr;
    // Taken before the move below, which leaves the unique_ptr empty.
    TEXTURE* made = texture.get();
    s_UnownedImages.push_back(std::move(texture));
    lightmap.SetTexture(slot, made);
    return made;
}

// Every texel (blue, green, red, alpha), as bytes.
bool FillImage(TEXTURE* texture, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    D3DLOCKED_RECT locked = {};
    if (!texture || !texture->Lock(0, 0, nullptr, &locked) || !locked.pBits)
        return false;
    for (UINT row = 0; row < texture->GetHeight(); ++row)
    {
        // Rows are stepped by the locked pitch, which may be larger than width * 4.
        uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
        for (UINT column = 0; column < texture->GetWidth(); ++column, texel += 4)
        {
            texel[0] = blue;
            texel[1] = green;
            texel[2] = red;
            texel[3] = alpha;
        }
    }
    texture->Unlock(0, 0);
    return true;
}

uint8_t SelfIlluminationByte(const MATERIAL_DATA& material)
{
    return ColourChannelByte(material.m_SelfIllumination);
}

// The images as SetupPolygonLightmap leaves them: the self-illumination grey
// (or white) and, for the normal map, the plane normal.
void FillBaseImages(POLY& polygon, const MATERIAL_DATA& material, bool allWhite)
{
    // Without allWhite the alpha is 0 until LightPolygon writes 255 into the texels it computes.
    const uint8_t grey = allWhite ? 255 : SelfIlluminationByte(material);
    FillImage(polygon.m_Lightmap->GetTexture(0), grey, grey, grey, allWhite ? 255 : 0);
    if (TEXTURE* normalMap = polygon.m_Lightmap->GetTexture(1))
    {
        const VECTOR3 normal = UnitNormal(polygon);
        // FillImage stores blue first, so x lands in byte 2, y in byte 1 and z in byte 0, the same
        // places LightPolygon uses for light directions.
        FillImage(normalMap, NormalByte(normal.x), NormalByte(normal.y), NormalByte(normal.z), 255);
    }
}

} // namespace

void SetLightmapNormalMaps(bool on)
{
    s_NormalMaps = on;
}

bool GetLightmapNormalMaps()
{
    return s_NormalMaps;
}

void ReleaseUnheldLightmapImages()
{
    // Images a polygon still holds stay in the list, so this has to run again after those polygons
    // let go of them.
    std::erase_if(s_UnownedImages,
                  [](const std::unique_ptr<TEXTURE>& image) { return image->GetReferenceCount() <= 0; });
}

bool SetupPolygonLightmap(POLY& polygon, bool allWhite, const MATERIAL_DATA& material,
                          const SCENE_COMPILE_SETTINGS& settings)
{
    const float texel = settings.m_TexelSize;
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(texel > 0.0f))
    {
        PrintCompilerMessage("ERROR - lightmap texel size %f is not above 0.\n", double(texel));
        return false;
    }
    const int count = polygon.GetCount();
    if (count < 3)
        return false;
    const MATRIX projection = LightmapProjection(UnitNormal(polygon));

    auto lightmap = std::make_unique<POLY_LIGHTMAP>();
    if (!lightmap->m_Coordinates.Allocate(count))
        return false;
    float minU = 0.0f, maxU = 0.0f, minV = 0.0f, maxV = 0.0f, depth = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        VECTOR3 flat;
        TransformNormal(flat, polygon[i], projection);
        const float u = flat.x / texel, v = flat.y / texel;
        // Also turns away NaN and infinity, and keeps the conversions to int64_t below within
        // range.
        if (!(std::fabs(u) < LARGEST_TEXEL_COORDINATE && std::fabs(v) < LARGEST_TEXEL_COORDINATE))
            return false;
        lightmap->m_Coordinates[i] = TEXTURE_COORDINATE{u, v};
        minU = i == 0 ? u : std::min(minU, u);
        maxU = i == 0 ? u : std::max(maxU, u);
        minV = i == 0 ? v : std::min(minV, v);
        maxV = i == 0 ? v : std::max(maxV, v);
        // The projection lays the polygon flat, so its corners share one depth up to rounding and
        // the last one stands for all. LightPolygon needs it to get back to the world.
        depth = flat.z;
    }
    // Truncation goes towards zero. A span of 2.3 to 6.8 gives 1 and 7, hence 7 texels plus the
    // borders, while a minimum of -3.2 gives -3 and not -4.
    const int64_t lowU = int64_t(std::trunc(minU - 0.5f)), lowV = int64_t(std::trunc(minV - 0.5f));
    const int64_t highU = int64_t(std::trunc(maxU + 0.5f)), highV = int64_t(std::trunc(maxV + 0.5f));
    int64_t width = highU - lowU + 2 * LIGHTMAP_BORDER + 1;
    int64_t height = highV - lowV + 2 * LIGHTMAP_BORDER + 1;
    const int64_t maximum = settings.m_MaxLightmapSize;
    // Too large a lightmap is cut, not scaled: the origin and coordinates stay as they are, so the
    // far end of the polygon lies beyond the image.
    if (width > maximum)
    {
        PrintCompilerMessage("ERROR - lightmap width larger than %i.\n", int(maximum));
        width = maximum;
    }
    if (height > maximum)
    {
        PrintCompilerMessage("ERROR - lightmap height larger than %i.\n", int(maximum));
        height = maximum;
    }
    // The record keeps its size in 16 bits. This also catches a configured maximum below 1.
    if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX)
        return false;

    lightmap->m_Count = count;
    lightmap->m_Page = -1;
    // The texel coordinate of column 0: column j stands for j + m_OriginU, which is how
    // LightPolygon finds its way back.
    lightmap->m_OriginU = float(lowU - LIGHTMAP_BORDER);
    lightmap->m_OriginV = float(lowV - LIGHTMAP_BORDER);
    lightmap->m_Depth = depth;
    // Assumed uniform until LightPolygon finds differing vertex normals or a shadow test that came
    // out fully lit or fully blocked; nothing here sets it back to 1 later.
    lightmap->m_Uniform = 1;
    lightmap->m_Width = int16_t(width);
    lightmap->m_Height = int16_t(height);
    lightmap->m_Scale = 1;
    const bool made = AttachImage(*lightmap, 0, int(width), int(height)) &&
                      (!s_NormalMaps || AttachImage(*lightmap, 1, int(width), int(height)));
    // Handed over before the fill, which reaches the images through the polygon. From here on the
    // polygon has a record even if false is returned, whereas the earlier returns leave its former
    // lightmap in place.
    polygon.m_Lightmap = std::move(lightmap);
    // Whatever image was made starts filled, also when its twin could not be.
    FillBaseImages(polygon, material, allWhite);
    return made;
}

// A coarse choice for the whole polygon that spares LightPolygon hopeless lights; SampleLights
// still judges range, angle and shadow at each texel. The pointers put in the list belong to the
// set, which must outlive it.
bool CollectPolygonLights(const BBLIGHTLIST& set, const POLY& polygon, LIGHT_LIST& out)
{
    out.clear();
    const int count = polygon.GetCount();
    const VECTOR3 planeNormal = UnitNormal(polygon);
    const bool hasNormals = polygon.m_Normals.GetCount() == count;
    // The sphere test of each light: its centre within its range of the
    // outline's plane and of the inside of every edge.
    OUTLINE_POINT_LIST outline;
    for (const VECTOR3& point : polygon.GetPoints())
        outline.Append(point);
    for (const auto& light : set.m_Lights)
    {
        if (!light)
            continue;
        const int type = light->m_Type;
        if (type != LIGHT_TYPE_OMNI && type != LIGHT_TYPE_DIRECTIONAL && type != LIGHT_TYPE_SPOT)
            continue;
        bool faces = false;
        // One corner that passes is enough, since with vertex normals a light may face only part
        // of the polygon.
        for (int i = 0; i < count && !faces; ++i)
        {
            const VECTOR3& normal = hasNormals ? polygon.m_Normals[i] : planeNormal;
            faces = DotProduct(light->m_Position - polygon[i], normal) >= 0.0f ||
                    (type != LIGHT_TYPE_OMNI && DotProduct(light->m_Direction, normal) >= 0.0f);
        }
        if (faces && outline.ContainsPoint(light->m_Position, light->m_Range))
            out.push_back(light.get());
    }
    return !out.empty();
}

bool LightPolygon(const LIGHT_LIST& lights, POLY& polygon, const MATERIAL_DATA& material,
                  const SCENE_COMPILE_SETTINGS& settings)
{
    POLY_LIGHTMAP* lightmap = polygon.m_Lightmap.get();
    TEXTURE* image = lightmap ? lightmap->GetTexture(0) : nullptr;
    const float texel = settings.m_TexelSize;
    const int count = polygon.GetCount();
    // Two corners are the least that give the first edge, from which the shadow taps are built.
    if (!image || !(texel > 0.0f) || count < 2)
        return false;
    D3DLOCKED_RECT locked = {};
    if (!image->Lock(0, 0, nullptr, &locked) || !locked.pBits)
        return false;
    TEXTURE* normalMap = lightmap->GetTexture(1);
    D3DLOCKED_RECT normalLocked = {};
    // A normal map that cannot be locked is left out and the colours are still computed; the null
    // pointer also keeps the unlock at the end from touching it.
    if (normalMap && (!normalMap->Lock(0, 0, nullptr, &normalLocked) || !normalLocked.pBits))
        normalMap = nullptr;

    // SampleLights flags this polygon as lit when a light reaches it.
    SetLightingPolygon(&polygon);
    const VECTOR3 planeNormal = UnitNormal(polygon);
    // Must be the same rotation SetupPolygonLightmap used, as the stored origin and depth only
    // have meaning in that frame; both derive it from the polygon's normal.
    const MATRIX projection = LightmapProjection(planeNormal);
    MATRIX unprojection = projection;
    unprojection.InvertAffine();

    if (polygon.m_Normals.GetCount() == count)
        for (int i = 0; i < count; ++i)
        {
            const VECTOR3 d = polygon.m_Normals[i] - planeNormal;
            if (std::fabs(d.x) > UNIFORM_NORMAL_TOLERANCE || std::fabs(d.y) > UNIFORM_NORMAL_TOLERANCE ||
                std::fabs(d.z) > UNIFORM_NORMAL_TOLERANCE)
                lightmap->m_Uniform = 0;
        }

    VECTOR3 tangent = polygon[1] - polygon[0];
    tangent.Normalise();
    VECTOR3 bitangent;
    CrossProduct(bitangent, tangent, planeNormal);
    bitangent.Normalise();
    // Half a texel each way, so the four outer shadow taps stay within one texel's width around
    // the sampled point.
    SetShadowTaps(tangent * (texel * 0.5f), bitangent * (texel * 0.5f));

    // What a texel receives with no light at all: scene ambient 0.2 on material ambient 0.5 with a
    // glow of 0.1 gives 0.2.
    float base[3];
    for (int c = 0; c < 3; ++c)
        base[c] = settings.m_Ambient[c] * material.m_Ambient[c] + material.m_SelfIllumination;

    // The smaller of record and image, so that no write runs past the locked memory should the two
    // differ.
    const int width = std::min<int>(lightmap->m_Width, int(image->GetWidth()));
    const int height = std::min<int>(lightmap->m_Height, int(image->GetHeight()));
    // A normal map smaller than the area to be lit is not written at all.
    const bool normalsFit = normalMap && int(normalMap->GetWidth()) >= width && int(normalMap->GetHeight()) >= height;
    for (int k = 0; k < height; ++k)
    {
        uint8_t* texel4 = static_cast<uint8_t*>(locked.pBits) + size_t(k) * size_t(locked.Pitch);
        uint8_t* normal4 =
            normalsFit ? static_cast<uint8_t*>(normalLocked.pBits) + size_t(k) * size_t(normalLocked.Pitch) : nullptr;
        for (int j = 0; j < width; ++j, texel4 += 4)
        {
            // The texel's corner, taken back from the plane into the world.
            const VECTOR3 flat((float(j) + lightmap->m_OriginU) * texel, (float(k) + lightmap->m_OriginV) * texel,
                               lightmap->m_Depth);
            VECTOR3 point;
            // With a texel size of 0.25 and an origin of -3, column 5 lies at (5 - 3) * 0.25 = 0.5
            // on the flattened plane before it is turned back.
            TransformNormal(point, flat, unprojection);
            const VECTOR3 normal = InterpolateVertexNormal(polygon, point);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            VECTOR3 direction(0.0f, 0.0f, 0.0f);
            // The direction is gathered only when there is a normal map to write it to.
            if (SampleLights(sum, point, normal, material, lights, normal4 ? &direction : nullptr))
                lightmap->m_Uniform = 0;
            texel4[0] = ColourChannelByte(base[2] + sum[2]);
            texel4[1] = ColourChannelByte(base[1] + sum[1]);
            texel4[2] = ColourChannelByte(base[0] + sum[0]);
            texel4[3] = 255;
            if (normal4)
            {
                // A texel no light reaches has a zero sum and keeps the bytes already there, which
                // are the plane normal after a fresh fill.
                if (direction.Normalise() > 0.0f)
                {
                    normal4[0] = NormalByte(direction.z);
                    normal4[1] = NormalByte(direction.y);
                    normal4[2] = NormalByte(direction.x);
                }
                normal4 += 4;
            }
        }
    }
    if (normalMap)
        normalMap->Unlock(0, 0);
    image->Unlock(0, 0);
    return true;
}

bool BlurLightmap(POLY& polygon)
{
    if (!polygon.m_Lightmap)
        return false;
    // True when at least one image was blurred. The call stands before the || below, so a success
    // in slot 0 does not skip slot 1.
    bool blurred = false;
    for (int slot = 0; slot < 2; ++slot)
        if (TEXTURE* image = polygon.m_Lightmap->GetTexture(slot))
            blurred = image->Convolve(LIGHTMAP_BLUR_KERNEL, 5) || blurred;
    return blurred;
}

bool GenerateLightmaps(const char* sceneName, const char* lightmapFolder, BSP_NODE* tree,
                       POINTER_ARRAY<POLY>& polygons, const std::vector<BBLIGHTLIST*>& sets,
                       const std::vector<MATERIAL_DATA*>& materials, const SCENE_COMPILE_SETTINGS& settings)
{
    if (!(settings.m_TexelSize > 0.0f))
    {
        PrintCompilerMessage("ERROR - lightmap texel size %f is not above 0.\n", double(settings.m_TexelSize));
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    // Drops the last shadow blocker of an earlier run, which may point to a polygon that no longer
    // exists.
    ResetLightingState();
    SetLightingScene(&polygons, tree);
    SetCastShadows(settings.m_CastShadows != 0);
    const int litSets = int(std::count_if(sets.begin(), sets.end(), IsLitSet));
    const char* folder = lightmapFolder && *lightmapFolder ? lightmapFolder : nullptr;
    const std::string scene = sceneName ? sceneName : "";

    bool saved = true;
    int litIndex = 0;
    LIGHT_LIST lights;
    for (BBLIGHTLIST* set : sets)
    {
        if (!IsLitSet(set))
            continue;
        const bool first = litIndex == 0;
        const bool last = litIndex == litSets - 1;
        ++litIndex;
        PrintCompilerMessage("> Generating Lightmaps for lighting set %s\n", set->m_Name.c_str());
        // The set's name keeps the files apart: scene "town" with set "day" gives "town_day".
        const std::string prefix = scene + "_" + set->m_Name;
        const int polygonCount = polygons.GetCount();
        for (int i = 0; i < polygonCount; ++i)
        {
            if (IsCompilerProgressStep(i, polygonCount))
                PrintCompilerMessage("[%i of %i] \r", i, polygonCount);
            POLY* polygon = polygons[i];
            if (!polygon)
                continue;
            SetLightingPolygon(polygon);
            // Measured on the normal as listed, because UnitNormal would hide its length. The
            // polygon is reported but still lit.
            if (GetPolygonNormal(*polygon).Length() < SHORTEST_NORMAL)
                PrintCompilerMessage("ERROR - bad poly normal!\n");
            const int materialIndex = polygon->GetMaterialIndex();
            if (materialIndex < 0 || (polygon->m_Flags & POLY_FLAG_NOT_LIGHTMAPPED))
                continue;
            const MATERIAL_DATA* material = size_t(materialIndex) < materials.size() ? materials[size_t(materialIndex)]
                                                                                      : nullptr;
            if (!material)
                continue;
            // Images are made once and reused by later sets. A failure is not reported here; the
            // check below skips polygons left without an image.
            if (first)
                SetupPolygonLightmap(*polygon, false, *material, settings);
            if (!polygon->m_Lightmap || !polygon->m_Lightmap->GetTexture(0))
                continue;
            // Empties the shared list first, so no light of the previous polygon is carried over.
            const bool reached = CollectPolygonLights(*set, *polygon, lights);
            // A later set that does not reach the polygon must not show the
            // light directions an earlier set left in its normal map.
            if (!reached && !first)
                FillBaseImages(*polygon, *material, false);
            // Lit by no light, the polygon still takes the ambient light and
            // its own glow, as a texel in every light's shadow does: left as
            // made, it would show black where the scene is merely unlit.
            LightPolygon(lights, *polygon, *material, settings);
            if (reached && settings.m_BlurLightmaps)
                BlurLightmap(*polygon);
        }
        // With several lit sets, unlit lightmaps are kept whatever the setting says.
        const bool keepUnlit = litSets > 1 || settings.m_KeepUnlitLightmaps != 0;
        const bool final = litSets > 1 ? last : true;
        PackLightmaps(polygons, keepUnlit, final);
        // The 31 blanks cover the rest of the progress line, which ended in a carriage return and
        // so is still on the same row.
        PrintCompilerMessage("> Saving lightmaps%31s\n", "");
        // A failed save is remembered for the result, but the remaining sets are still generated.
        if (!SaveLightmapImages(prefix.c_str(), folder, *set))
            saved = false;
        // The pages hold this set's light only, and the next set packs its own from the repainted
        // images.
        DeleteLightmapPages();
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    PrintCompilerMessage("Lighting took %f secs\n", elapsed * 0.001);
    // Nothing of this generation may be reached through the state once the
    // polygons are gone.
    ResetLightingState();
    ReleaseUnheldLightmapImages();
    // Without any set to write the loop does nothing and the result is true.
    return saved;
}

/*
 * Computes the lookup textures of the lighting passes texel by texel and keeps them in
 * process-wide references. CreateLightingTextures builds the set for the current lighting path, so
 * the path must be chosen first; the normalisation cube map has its own entry point. Each builder
 * holds its texture in a unique_ptr and gives it up only once it is filled, so a failure frees it
 * and leaves the reference null. Values go through the texel writers, which convert them to the
 * format the texture really received.
 */
#include "render/lighting_textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/graphics/d3dx_texture.h"
#include "render/lighting_path.h"
#include "render/renderer.h"
#include "render/texture.h"

// These references own their textures. Null means either not built yet or failed to build, and a
// later creation call tries again in both cases.
TEXTURE* g_RadialAttenuationTexture = nullptr;
TEXTURE* g_QuadraticRadialTexture = nullptr;
TEXTURE* g_AttenuationVolume = nullptr;
TEXTURE* g_FalloffTexture = nullptr;
TEXTURE* g_NormalisationCubeMap = nullptr;
POINTER_ARRAY<SPECULAR_LOOKUP> g_SpecularLookups;

namespace
{
// Managed, full chain, the back buffer's format.
constexpr uint32_t LIGHTING_TEXTURE_FLAGS = 0x15;

// D3DFMT_UNKNOWN leaves the format open, which is why the fill code asks the finished texture for
// its format and texel size.
std::unique_ptr<TEXTURE> MakeTexture(uint32_t kind, UINT width, UINT height, UINT depth)
{
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(kind, LIGHTING_TEXTURE_FLAGS, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, width, height, depth))
        return nullptr;
    return texture;
}

uint8_t* TexelAt(const D3DLOCKED_RECT& locked, UINT x, UINT y, UINT bytesPerTexel)
{
    return static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch) + size_t(x) * bytesPerTexel;
}

// Fills every level (of one face) through a function of (level size, x, y).
template <class GREY>
bool FillLevels(TEXTURE& texture, UINT face, UINT edgeWidth, UINT edgeHeight, GREY grey)
{
    IDirect3DBaseTexture9* base = texture.GetBaseTexture();
    const UINT levels = base ? base->GetLevelCount() : 0;
    for (UINT level = 0; level < levels; ++level)
    {
        // Each level halves the edges but never goes below one texel: a 256 x 4 texture has 32 x 1
        // texels at level 3, where 4 >> 3 would give 0.
        const UINT width = std::max(edgeWidth >> level, 1u);
        const UINT height = std::max(edgeHeight >> level, 1u);
        D3DLOCKED_RECT locked = {};
        // Levels filled before a failed lock are already unlocked, so the caller can simply
        // destroy the texture.
        if (!texture.Lock(level, face, nullptr, &locked, 0))
            return false;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                WriteGreyTexel(TexelAt(locked, x, y, texture.GetBytesPerTexel()), texture.GetFormat(),
                               grey(width, height, x, y));
        texture.Unlock(level, face);
    }
    return true;
}

// The disc of a radial texture: 0 on the border, else a ramp of the distance
// from the centre over (half size - 1).
float RadialValue(UINT n, UINT x, UINT y, bool quadratic)
{
    // Besides darkening the border, this return catches every texel of the 2 x 2 and 1 x 1 levels,
    // where the radius below would be 0 or -1.
    if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
        return 0.0f;
    const float h = float(n / 2);
    // For n = 256 the centre is 128 and the radius 127: texel (128, 128) gives 1 and texel (1,
    // 128) gives 0. Towards the corners the distance exceeds 1 and the result turns negative,
    // which WriteGreyTexel clamps to 0.
    const float r = h - 1.0f;
    const float dx = float(x) - h, dy = float(y) - h;
    const float d = std::sqrt(dx * dx + dy * dy) / r;
    return quadratic ? 1.0f - d * d : 1.0f - d;
}

TEXTURE* CreateRadialTexture(bool quadratic)
{
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_TEXTURE, 256, 256, 0);
    if (!texture || !FillLevels(*texture, 0, 256, 256, [quadratic](UINT n, UINT, UINT x, UINT y) {
            return RadialValue(n, x, y, quadratic);
        }))
        return nullptr;
    return texture.release();
}

// Builds only when the reference is empty, so repeated calls keep existing textures and do not
// leak them.
template <class BUILD>
bool Ensure(TEXTURE*& reference, BUILD build)
{
    if (!reference)
        reference = build();
    return reference != nullptr;
}
} // namespace

bool WriteGreyTexel(uint8_t* texel, D3DFORMAT format, float value)
{
    // Clamping comes first because converting an out-of-range float to an unsigned integer is
    // undefined. The conversion truncates, so 0.5 becomes 127.
    const uint32_t e = uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
    switch (format)
    {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    {
        // The multiplication copies the byte into all four channels, alpha included: 0x7F becomes
        // 0x7F7F7F7F.
        const uint32_t word = e * 0x01010101u;
        std::memcpy(texel, &word, 4);
        return true;
    }
    case D3DFMT_R5G6B5:
    {
        // Each channel keeps its top bits, green one more than the others. An intensity of 127
        // gives 15, 31 and 15, packed as 0x7BEF.
        const uint16_t word = uint16_t((e >> 3) << 11 | (e >> 2) << 5 | (e >> 3));
        std::memcpy(texel, &word, 2);
        return true;
    }
    case D3DFMT_X1R5G5B5:
    {
        const uint16_t word = uint16_t((e >> 3) << 10 | (e >> 3) << 5 | (e >> 3));
        std::memcpy(texel, &word, 2);
        return true;
    }
    default: return false;
    }
}

uint32_t PackNormalX8R8G8B8(float x, float y, float z)
{
    // Maps -1..1 to 0..255, so 0 becomes 127 and 1 becomes 255. Only the upper end is clamped; the
    // input is expected to be a component of a unit vector and so not below -1.
    auto channel = [](float c) { return std::min(uint32_t((c + 1.0f) * 127.5f), 255u); };
    return channel(x) << 16 | channel(y) << 8 | channel(z);
}

uint16_t PackNormalR5G6B5(float x, float y, float z)
{
    const uint32_t r = std::min(uint32_t((x + 1.0f) * 15.5f), 31u);
    // Green has six bits and therefore twice the scale and limit of red and blue; a zero component
    // gives 31 here and 15 in the other two.
    const uint32_t g = std::min(uint32_t((y + 1.0f) * 31.5f), 63u);
    const uint32_t b = std::min(uint32_t((z + 1.0f) * 15.5f), 31u);
    return uint16_t(r << 11 | g << 5 | b);
}

bool WriteDirectionTexel(uint8_t* texel, D3DFORMAT format, UINT bytesPerTexel, float x, float y, float z)
{
    // Four-byte texels are recognised by size alone. The format matters only for telling the two
    // 16-bit layouts apart.
    if (bytesPerTexel == 4)
    {
        const uint32_t word = PackNormalX8R8G8B8(x, y, z);
        std::memcpy(texel, &word, 4);
        return true;
    }
    if (bytesPerTexel == 2 && format == D3DFMT_R5G6B5)
    {
        const uint16_t word = PackNormalR5G6B5(x, y, z);
        std::memcpy(texel, &word, 2);
        return true;
    }
    if (bytesPerTexel == 2 && format == D3DFMT_X1R5G5B5)
    {
        auto channel = [](float c) { return std::min(uint32_t((c + 1.0f) * 15.5f), 31u); };
        const uint16_t word = uint16_t(channel(x) << 10 | channel(y) << 5 | channel(z));
        std::memcpy(texel, &word, 2);
        return true;
    }
    return false;
}

void FillSpecularPower(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2*, void* data)
{
    // Without a data pointer the exponent falls back to 16. The curve is steep: a coordinate of
    // 0.9 gives about 0.185, and 0.5 gives practically 0.
    const float exponent = data ? *static_cast<const float*>(data) : 16.0f;
    const float value = std::pow(texCoord->x, exponent);
    *out = D3DXVECTOR4(value, value, value, value);
}

TEXTURE* CreateRadialAttenuationTexture()
{
    return CreateRadialTexture(false);
}

TEXTURE* CreateQuadraticRadialTexture()
{
    return CreateRadialTexture(true);
}

TEXTURE* CreateAttenuationVolume()
{
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_VOLUME, 32, 32, 32);
    IDirect3DVolumeTexture9* volume = texture ? texture->GetVolumeTexture() : nullptr;
    if (!volume)
        return nullptr;
    const UINT levels = volume->GetLevelCount();
    for (UINT level = 0; level < levels; ++level)
    {
        const UINT n = std::max(32u >> level, 1u);
        // At the top level the centre is 16 and the radius 15, so texel (16, 16, 16) gives 1 and
        // texel (1, 16, 16) gives 0.
        const float h = float(n / 2), r = h - 1.0f;
        D3DLOCKED_BOX locked = {};
        if (FAILED(volume->LockBox(level, &locked, nullptr, 0)))
            return nullptr;
        for (UINT z = 0; z < n; ++z)
            for (UINT y = 0; y < n; ++y)
                for (UINT x = 0; x < n; ++x)
                {
                    float value = 0.0f;
                    // The outer shell of the box stays 0. This also keeps the two smallest levels,
                    // which consist of shell only, away from the division by a radius of 0 or -1.
                    if (x != 0 && y != 0 && z != 0 && x != n - 1 && y != n - 1 && z != n - 1)
                    {
                        const float dx = float(x) - h, dy = float(y) - h, dz = float(z) - h;
                        const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / r;
                        value = 1.0f - d * d;
                    }
                    // Slices and rows are stepped by the pitches the lock returned, since these
                    // may be larger than the texels they hold.
                    uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + size_t(z) * size_t(locked.SlicePitch) +
                                     size_t(y) * size_t(locked.RowPitch) + size_t(x) * texture->GetBytesPerTexel();
                    WriteGreyTexel(texel, texture->GetFormat(), value);
                }
        volume->UnlockBox(level);
    }
    // Mark every level dirty so that the managed texture is uploaded whole.
    for (UINT level = 0; level < levels; ++level)
    {
        D3DLOCKED_BOX locked = {};
        // A failed lock is passed over here, because the texels have already been written by the
        // loop above.
        if (SUCCEEDED(volume->LockBox(level, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE)))
        {
            volume->AddDirtyBox(nullptr);
            volume->UnlockBox(level);
        }
    }
    return texture.release();
}

TEXTURE* CreateFalloffTexture()
{
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_TEXTURE, 256, 4, 0);
    if (!texture || !FillLevels(*texture, 0, 256, 4, [](UINT n, UINT, UINT x, UINT) {
            // The first column is forced to 0; the others follow 1 - u * u, so column 128 of 256
            // gives 0.75. Every row is the same, and n is the width of the level, so each level
            // spans the same ramp.
            if (x == 0)
                return 0.0f;
            const float u = float(x) / float(n);
            return 1.0f - u * u;
        }))
        return nullptr;
    return texture.release();
}

TEXTURE* CreateSpecularLookupTexture()
{
    // The lookup is as wide as the device allows, which gives the steep power curve the finest
    // steps along u.
    const UINT width = g_Renderer ? UINT(std::max(g_Renderer->m_MaxTextureWidth, 1)) : 256u;
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_TEXTURE, width, 4, 0);
    // Passing the address of a local is enough, because D3DXFillTexture calls the filler before it
    // returns. The value must match the exponent CreateLightingTextures stores in the lookup
    // record.
    float exponent = 16.0f;
    if (!texture || FAILED(D3DXFillTexture(texture->GetTexture(), FillSpecularPower, &exponent)))
        return nullptr;
    return texture.release();
}

TEXTURE* CreateRadialCubeTexture()
{
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_CUBE, 256, 256, 256);
    if (!texture)
        return nullptr;
    for (UINT face = 0; face < 6; ++face)
    {
        // Only the +Z face carries the disc. The other five are still written, as zeros, so that
        // no face keeps undefined texels.
        const bool disc = face == D3DCUBEMAP_FACE_POSITIVE_Z;
        if (!FillLevels(*texture, face, 256, 256, [disc](UINT n, UINT, UINT x, UINT y) {
                return disc ? RadialValue(n, x, y, false) : 0.0f;
            }))
            return nullptr;
    }
    return texture.release();
}

TEXTURE* CreateFalloffCubeTexture(float exponent)
{
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_CUBE, 64, 64, 64);
    if (!texture)
        return nullptr;
    for (UINT face = 0; face < 6; ++face)
    {
        const bool ramp = face == D3DCUBEMAP_FACE_POSITIVE_Z;
        if (!FillLevels(*texture, face, 64, 64, [ramp, exponent](UINT n, UINT, UINT column, UINT row) {
                if (!ramp)
                    return 0.0f;
                // With an exponent of 2, column 32 of row 0 at the 64-texel level gives 1 - 0.5 *
                // 0.5 = 0.75. Negative results are clamped by the texel writer.
                const float u = float(column) / float(n), v = float(row) / float(n);
                return 1.0f - std::pow(std::sqrt(u * u + v * v), exponent);
            }))
            return nullptr;
    }
    return texture.release();
}

// The result says only whether the shader path is active: true is also returned when the texture
// could not be made or locked. Callers that need the cube must test the reference, which is set
// only after every face of every level is filled.
bool CreateNormalisationCubeMap()
{
    if (g_LightingPath != LIGHTING_PATH_SHADER)
        return false;
    if (g_NormalisationCubeMap)
        return true;
    std::unique_ptr<TEXTURE> texture = MakeTexture(TEXTURE_KIND_CUBE, 256, 256, 256);
    IDirect3DBaseTexture9* base = texture ? texture->GetBaseTexture() : nullptr;
    if (!base)
        return true; // the reference stays empty; the passes bind nothing there
    const UINT levels = base->GetLevelCount();
    for (UINT level = 0; level < levels; ++level)
    {
        const UINT s = std::max(256u >> level, 1u);
        for (UINT face = 0; face < 6; ++face)
        {
            D3DLOCKED_RECT locked = {};
            if (!texture->Lock(level, face, nullptr, &locked, 0))
                return true;
            for (UINT r = 0; r < s; ++r)
                for (UINT c = 0; c < s; ++c)
                {
                    float a = 0.0f, b = 0.0f;
                    // The 1 x 1 level holds the face's own axis.
                    if (s > 1)
                    {
                        // Dividing by s - 1 puts the first and last texels exactly at -1 and 1, so
                        // neighbouring faces hold the same directions along their shared edge. It
                        // would divide by zero at s = 1.
                        a = float(c) / float(s - 1) * 2.0f - 1.0f;
                        b = float(r) / float(s - 1) * 2.0f - 1.0f;
                    }
                    VECTOR3 direction;
                    // Faces follow Direct3D's order +X, -X, +Y, -Y, +Z, -Z. The signs of a and b
                    // follow its cube-map orientation, so that looking up a vector finds the texel
                    // storing that same direction.
                    switch (face)
                    {
                    case 0: direction = {1.0f, -b, -a}; break;
                    case 1: direction = {-1.0f, -b, a}; break;
                    case 2: direction = {a, 1.0f, b}; break;
                    case 3: direction = {a, -1.0f, -b}; break;
                    case 4: direction = {a, -b, 1.0f}; break;
                    default: direction = {-a, -b, -1.0f}; break;
                    }
                    // Before this step the length runs from 1 at the face centre to about 1.73 at
                    // a corner. The corner (1, 1, 1) becomes about 0.577 in each component, stored
                    // as 201 in an 8-bit channel.
                    direction.Normalise();
                    WriteDirectionTexel(TexelAt(locked, c, r, texture->GetBytesPerTexel()), texture->GetFormat(),
                                        texture->GetBytesPerTexel(), direction.x, direction.y, direction.z);
                }
            texture->Unlock(level, face);
        }
    }
    g_NormalisationCubeMap = texture.release();
    return true;
}

bool CreateLightingTextures()
{
    if (g_LightingPath == LIGHTING_PATH_FIXED_FUNCTION)
    {
        // The results of Ensure are ignored on both paths: a texture that fails leaves its
        // reference empty and does not stop the others.
        Ensure(g_RadialAttenuationTexture, CreateRadialAttenuationTexture);
        Ensure(g_FalloffTexture, CreateFalloffTexture);
        return true;
    }
    if (g_LightingPath == LIGHTING_PATH_SHADER)
    {
        Ensure(g_QuadraticRadialTexture, CreateQuadraticRadialTexture);
        Ensure(g_AttenuationVolume, CreateAttenuationVolume);
        Ensure(g_FalloffTexture, CreateFalloffTexture);
        if (g_SpecularLookups.IsEmpty())
        {
            TEXTURE* lookup = CreateSpecularLookupTexture();
            if (lookup)
            {
                auto* record = new SPECULAR_LOOKUP{16.0f, lookup};
                const int before = g_SpecularLookups.GetCount();
                // A result equal to the old count is treated as a failed append. The list then
                // does not own the record, so the texture and the record are both deleted here.
                if (g_SpecularLookups.Append(record) == before)
                {
                    delete lookup;
                    delete record;
                }
            }
        }
        return true;
    }
    return false;
}

void ReleaseLightingTextures()
{
    // All references are released whatever the current path, since the path may have changed after
    // they were made. Clearing them lets a later creation call build them again.
    for (TEXTURE** reference : {&g_RadialAttenuationTexture, &g_QuadraticRadialTexture, &g_AttenuationVolume,
                                &g_FalloffTexture, &g_NormalisationCubeMap})
    {
        delete *reference;
        *reference = nullptr;
    }
    for (int i = 0; i < g_SpecularLookups.GetCount(); ++i)
    {
        SPECULAR_LOOKUP* record = g_SpecularLookups.GetAt(i);
        // The texture goes first, because the record holds the pointer to it.
        delete record->m_Texture;
        delete record;
    }
    g_SpecularLookups.Clear();
}

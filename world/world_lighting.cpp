/*
 * Reads a world's lighting from its file and keeps the lists the renderer draws from in step with
 * it. A group's sets are alternatives, and the library gathers lightmaps, normal maps and lights
 * from the current set of each group into flat lists of borrowed pointers. Whatever changes a
 * current set or its contents must therefore be followed by Gather, while brightness changes need
 * none because they edit the light nodes in place. Each set keeps its base colours apart from the
 * scaled ones, so scaling can be repeated or undone.
 */
#include "core/file_reader.h"

#include "world/world_lighting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "render/renderer.h"
#include "render/texture.h"
#include "scene/light_node.h"
#include "world/world_file_input.h"
#include "world/world_materials.h"

namespace
{
// LoadWorldLightmaps reads this once per list, so a change affects later loads and not the sets
// already in memory.
bool g_NormalMapping = false;

// Bytes of the smallest light record and lightmap name, to check counts.
constexpr int64_t LIGHT_RECORD_BYTES = 4 + 12 * 3 + 4 * 4 + 4 + 4 + 4;
constexpr int64_t NAME_BYTES = 1;

// Clears the caller's pointer as well, so calling it again on the same slot, or on an empty one,
// does nothing.
void GiveBack(TEXTURE*& texture)
{
    if (texture && g_Renderer)
        g_Renderer->ReleaseTexture(texture);
    texture = nullptr;
}

// Adds a reference to the shared default, so the result can go through GiveBack like any loaded
// texture.
TEXTURE* TakeDefault(int index)
{
    TEXTURE* texture = g_Renderer ? g_Renderer->GetDefaultTexture(index) : nullptr;
    if (texture)
        texture->AddRef();
    return texture;
}

// An owned 8 x 8 texture of one colour; null without a device.
std::unique_ptr<TEXTURE> MakeFilledTexture(float red, float green, float blue)
{
    if (!g_Renderer || !g_Renderer->GetDevice())
        return nullptr;
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, 8,
                         8, 1))
        return nullptr;
    texture->FillColour(red, green, blue, 1.0f);
    texture->AddRef();
    return texture;
}

// The second factor is 1/180, so 90 degrees becomes about 1.5708.
constexpr float DEGREES_TO_RADIANS = 3.1415927f * 0.0055555557f;
} // namespace

// The order must match SKY_FACE, because SetSkyboxTextures uses one index for both the name and
// the face slot.
const char* const SKY_FACE_NAMES[SKY_FACE_COUNT] = {"Up", "Down", "Left", "Right", "Front", "Back"};
// This is also the search order: a jpg is taken before a dds of the same name.
const char* const SKY_EXTENSIONS[4] = {"jpg", "tga", "png", "dds"};

void SetWorldNormalMapping(bool on)
{
    g_NormalMapping = on;
}

bool IsWorldNormalMapping()
{
    return g_NormalMapping;
}

// ---- LIGHTING_SET ----

LIGHTING_SET::~LIGHTING_SET()
{
    GiveBack(m_AmbientTexture);
    // The leaders are owned here; the rest hold cache references.
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
        if (m_Lightmaps[i] != m_WhiteTexture.get())
            GiveBack(m_Lightmaps[i]);
    for (size_t i = 0; i < m_NormalMaps.size(); ++i)
        if (m_NormalMaps[i] != m_GreyTexture.get())
            GiveBack(m_NormalMaps[i]);
    for (TEXTURE*& face : m_SkyFaces)
        GiveBack(face);
}

bool LIGHTING_SET::Read(FILEREADER& reader, FILEREADER* textureSource)
{
    float ambient[3];
    // The chained calls follow the order of the file, and the first failure stops the rest,
    // leaving the set partly filled.
    if (!ReadWorldString(reader, m_Name) || !LoadWorldLights(reader, *this) ||
        !LoadWorldLightmaps(reader, textureSource, *this) || !ReadWorldFloats(reader, ambient, 3))
        return false;
    m_Ambient = m_AmbientBase = {ambient[0], ambient[1], ambient[2], 1.0f};
    // The result is ignored on purpose of loading: a set without a device still reads
    // successfully, only without its ambient texture.
    CreateAmbientTexture();
    Apply();
    return true;
}

// Returns the set to the colours it was read with. The closing SetBrightness call also writes the
// specular colours and clamps, so a base channel of 1.5 ends up as 1.
void LIGHTING_SET::Apply()
{
    m_Tint = {0.5f, 0.5f, 0.5f, 1.0f};
    m_Ambient = m_AmbientBase;
    m_Brightness = 1.0f;
    for (int i = 0; i < m_Lights.GetCount(); ++i)
        m_Lights[i]->m_Light.Diffuse = GetColourAt(m_LightColours, i);
    SetBrightness(1.0f, nullptr);
}

// A colour takes the place of the level as the scale, yet the level is still what m_Brightness
// records. Without a colour, m_Tint keeps its earlier value.
void LIGHTING_SET::SetBrightness(float level, const D3DCOLORVALUE* colour)
{
    // The negated comparison also catches NaN, which becomes 1. A level of 1.5 gives 1, and -0.2
    // gives 0.
    if (!(level < 1.0f))
        level = 1.0f;
    if (!(level > 0.0f))
        level = 0.0f;
    if (colour)
    {
        ScaleLights(colour->r, colour->g, colour->b);
        m_Tint = *colour;
    }
    else
        ScaleLights(level, level, level);
    m_Brightness = level;
}

// Scales from the stored base colours, not the current ones, so calls do not compound: a base of
// 0.8 scaled by 0.5 gives 0.4 however often it is repeated. Relies on m_LightColours[i] belonging
// to m_Lights[i].
void LIGHTING_SET::ScaleLights(float red, float green, float blue)
{
    for (int i = 0; i < m_Lights.GetCount(); ++i)
    {
        const D3DCOLORVALUE base = GetColourAt(m_LightColours, i);
        const D3DCOLORVALUE scaled = {std::clamp(base.r * red, 0.0f, 1.0f), std::clamp(base.g * green, 0.0f, 1.0f),
                                      std::clamp(base.b * blue, 0.0f, 1.0f), base.a};
        m_Lights[i]->m_Light.Diffuse = scaled;
        m_Lights[i]->m_Light.Specular = scaled;
    }
    // Alpha is left alone, and the ambient texture keeps its old fill until CreateAmbientTexture
    // runs again.
    m_Ambient.r = std::clamp(m_AmbientBase.r * red, 0.0f, 1.0f);
    m_Ambient.g = std::clamp(m_AmbientBase.g * green, 0.0f, 1.0f);
    m_Ambient.b = std::clamp(m_AmbientBase.b * blue, 0.0f, 1.0f);
}

bool LIGHTING_SET::CreateAmbientTexture()
{
    // The old texture goes first, so repeated calls do not pile up references, and a failure below
    // leaves the pointer null.
    GiveBack(m_AmbientTexture);
    if (!g_Renderer || !g_Renderer->GetDevice())
        return false;
    m_AmbientTexture =
        g_Renderer->CreateNamedTexture("Ambient Lightmap", TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT,
                                       D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, 8, 8, 1);
    // A texture object can come back without a device resource behind it; that counts as failure
    // too.
    if (!m_AmbientTexture || !m_AmbientTexture->GetResource())
    {
        GiveBack(m_AmbientTexture);
        return false;
    }
    // Uses the current ambient colour, so a texture recreated after dimming carries the dimmed
    // colour.
    m_AmbientTexture->FillColour(m_Ambient.r, m_Ambient.g, m_Ambient.b, 1.0f);
    const float values[17] = {1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1, 0};
    m_MaterialRecord = g_Renderer->FindOrAddMaterial(values);
    return true;
}

// ---- reading ----

bool LoadWorldLights(FILEREADER& reader, LIGHTING_SET& set)
{
    int32_t count = 0;
    if (!ReadWorldCount(reader, count, LIGHT_RECORD_BYTES))
        return false;
    for (int i = 0; i < count; ++i)
    {
        // The decay value is read only to keep the reader in step with the record; nothing below
        // uses it.
        int32_t type = 0, decay = 0;
        float colour[3], position[3], direction[3], range, falloff, hotspot, falloffAngle, start, multiplier;
        if (!ReadWorldInt(reader, type) || !ReadWorldFloats(reader, colour, 3) ||
            !ReadWorldFloats(reader, position, 3) || !ReadWorldFloats(reader, direction, 3) ||
            !ReadWorldFloat(reader, range) || !ReadWorldFloat(reader, falloff) || !ReadWorldFloat(reader, hotspot) ||
            !ReadWorldFloat(reader, falloffAngle) || !ReadWorldInt(reader, decay) || !ReadWorldFloat(reader, start) ||
            !ReadWorldFloat(reader, multiplier))
            return false;
        auto light = std::make_unique<LIGHT_NODE>();
        light->m_AttenuationStart = start;
        light->m_Multiplier = multiplier;
        const D3DCOLORVALUE c = {colour[0], colour[1], colour[2], 1.0f};
        const D3DCOLORVALUE black = {0.0f, 0.0f, 0.0f, 1.0f};
        const VECTOR3 P(position[0], position[1], position[2]);
        const VECTOR3 D(direction[0], direction[1], direction[2]);
        // The file holds both cone angles in degrees: 45 becomes about 0.785.
        hotspot *= DEGREES_TO_RADIANS;
        falloffAngle *= DEGREES_TO_RADIANS;
        // The file has its own numbering: 2 is directional and 3 is spot, the reverse of
        // D3DLIGHTTYPE. A light of another type is still added, unconfigured, so that lights and
        // colours stay paired.
        if (type == 1)
            light->SetPoint(P, range, c, c, black, 1.0f, 0.25f, 0.0f);
        else if (type == 2)
            light->SetDirectional(D, c, c, black, 0.2f, 0.1f, 0.0f);
        else if (type == 3)
            light->SetSpot(P, D, range, c, c, black, falloff, hotspot, falloffAngle, 0.2f, 0.1f, 0.0f);
        // Light i must land at index i of the colour list, so the set has to start without lights;
        // colours already there make the load fail. The light is still held by its unique_ptr here
        // and is freed on that return.
        if (set.m_LightColours.Append(c) != i + 1)
            return false;
        set.m_Lights.Append(light.release());
    }
    return true;
}

// Appends one slot per listed name, then puts the white texture in front, so after a first load
// the lightmap of m_LightmapNames[i] is m_Lightmaps[i + 1].
bool LoadWorldLightmaps(FILEREADER& reader, FILEREADER* textureSource, LIGHTING_SET& set)
{
    int32_t count = 0;
    if (!ReadWorldCount(reader, count, NAME_BYTES))
        return false;
    const bool normalMapping = g_NormalMapping;
    // Drop the leaders while names are appended; they go back in front below.
    if (!set.m_Lightmaps.empty() && set.m_Lightmaps.front() == set.m_WhiteTexture.get())
        set.m_Lightmaps.erase(set.m_Lightmaps.begin());
    // An old leader must be out of the list before its unique_ptr is assigned again below, since
    // that deletes the texture the entry points to.
    if (!set.m_NormalMaps.empty() && set.m_NormalMaps.front() == set.m_GreyTexture.get())
        set.m_NormalMaps.erase(set.m_NormalMaps.begin());
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
    {
        std::string name;
        if (!ReadWorldString(reader, name))
        {
            ok = false;
            break;
        }
        // One slot per listed name, so that page p keeps lightmap p: a name
        // listed again shares the cache's texture, counted once more.
        TEXTURE* texture = g_Renderer ? g_Renderer->LoadTextureWithOptions(name.c_str(), true, true, false, false,
                                                                           false, false, D3DFMT_UNKNOWN, textureSource)
                                      : nullptr;
        // A texture that is null still takes its slot; skipping it would shift every later page to
        // the wrong lightmap.
        set.m_LightmapNames.push_back(name);
        set.m_Lightmaps.push_back(texture);
        if (!normalMapping)
            continue;
        TEXTURE* normalMap = nullptr;
        // The normal map's name differs in one letter, at the first "lmap": "lmap_03.tga" looks
        // for "nmap_03.tga".
        const size_t at = name.find("lmap");
        if (at != std::string::npos && g_Renderer)
        {
            std::string normalName = name;
            normalName[at] = 'n';
            normalMap = g_Renderer->LoadTextureWithOptions(normalName.c_str(), true, true, false, false, false, false,
                                                           D3DFMT_UNKNOWN, textureSource);
            // The blank texture stands for a failed load. Giving it back also nulls the pointer,
            // which leads to the default just below.
            if (normalMap && normalMap == g_Renderer->GetBlankTexture())
                GiveBack(normalMap);
        }
        if (!normalMap)
            normalMap = TakeDefault(3);
        set.m_NormalMaps.push_back(normalMap);
    }
    // Runs after a failed name as well, so the list still gets its leader. Without a device the
    // leader is a null entry, which keeps the numbering the same.
    set.m_WhiteTexture = MakeFilledTexture(1.0f, 1.0f, 1.0f);
    set.m_Lightmaps.insert(set.m_Lightmaps.begin(), set.m_WhiteTexture.get());
    if (normalMapping)
    {
        set.m_GreyTexture = MakeFilledTexture(0.5f, 0.5f, 0.5f);
        set.m_NormalMaps.insert(set.m_NormalMaps.begin(), set.m_GreyTexture.get());
    }
    return ok;
}

// ---- LIGHTING_LIBRARY ----

bool LIGHTING_LIBRARY::Read(FILEREADER& reader, FILEREADER* textureSource)
{
    // Set before the first possible failure, because groups read before an error stay in the
    // library.
    m_Changed = true;
    int32_t groups = 0;
    // A group takes at least its set count and one set record.
    if (!ReadWorldCount(reader, groups, 4))
        return false;
    for (int g = 0; g < groups; ++g)
    {
        int32_t sets = 0;
        // An empty group is refused because its first set becomes the current one below.
        if (!ReadWorldCount(reader, sets, 1) || sets == 0)
            return false;
        auto group = std::make_unique<LIGHTING_GROUP>();
        for (int s = 0; s < sets; ++s)
        {
            auto set = std::make_unique<LIGHTING_SET>(m_Owner);
            const bool read = set->Read(reader, textureSource);
            // Appended before the result is checked, so the group owns even a partly read set. On
            // failure the group is kept with a null m_Current, and lookups treat it as having no
            // current set.
            group->m_Sets.Append(set.release());
            if (!read)
            {
                m_Groups.Append(group.release());
                return false;
            }
        }
        group->m_Current = group->m_Sets[0];
        group->m_CurrentIndex = 0;
        m_Groups.Append(group.release());
    }
    Gather();
    return true;
}

// Does not gather: in older files the lights come later, and SetDefaultAmbient, which must follow
// this call, gathers once they are in.
bool LIGHTING_LIBRARY::AddDefaultGroup(FILEREADER& reader, FILEREADER* textureSource)
{
    auto group = std::make_unique<LIGHTING_GROUP>();
    group->m_Name = "Default";
    auto set = std::make_unique<LIGHTING_SET>(m_Owner);
    set->m_Name = "Default";
    const bool read = LoadWorldLightmaps(reader, textureSource, *set);
    group->m_Current = set.get();
    group->m_Sets.Append(set.release());
    m_Groups.Append(group.release());
    m_Changed = true;
    return read;
}

bool LIGHTING_LIBRARY::SetDefaultAmbient(FILEREADER& reader, FILEREADER* textureSource, const D3DCOLORVALUE& colour)
{
    (void)textureSource;
    // Only the first set of group 0 is filled, the one AddDefaultGroup makes in an empty library.
    LIGHTING_GROUP* group = m_Groups.GetAt(0);
    if (!group || group->m_Sets.GetCount() == 0)
        return false;
    LIGHTING_SET* set = group->m_Sets[0];
    set->m_AmbientBase = set->m_Ambient = colour;
    if (!LoadWorldLights(reader, *set))
        return false;
    set->CreateAmbientTexture();
    set->Apply();
    Gather();
    return true;
}

// Rebuilds the three lists from nothing. With two groups of 3 and 2 lightmaps the result is one
// white texture, then 3, then 2, so page p of the second group is found at 1 + 3 + p.
void LIGHTING_LIBRARY::Gather()
{
    m_Lightmaps.clear();
    m_NormalMaps.clear();
    m_Lights.clear();
    bool first = true;
    for (const LIGHTING_GROUP* group : m_Groups)
    {
        const LIGHTING_SET* set = group ? group->m_Current : nullptr;
        if (!set)
            continue;
        // Only one white texture leads the list: later groups skip theirs.
        const size_t from = first || set->m_Lightmaps.empty() ? 0 : 1;
        m_Lightmaps.insert(m_Lightmaps.end(),
                           set->m_Lightmaps.begin() + std::ptrdiff_t(std::min(from, set->m_Lightmaps.size())),
                           set->m_Lightmaps.end());
        // Skips the later grey leaders in the same way, which keeps normal maps level with
        // lightmaps when each gathered set was loaded with normal mapping on.
        const size_t fromNormal = first || set->m_NormalMaps.empty() ? 0 : 1;
        m_NormalMaps.insert(m_NormalMaps.end(),
                            set->m_NormalMaps.begin() + std::ptrdiff_t(std::min(fromNormal, set->m_NormalMaps.size())),
                            set->m_NormalMaps.end());
        for (LIGHT_NODE* light : set->m_Lights)
            m_Lights.push_back(light);
        first = false;
    }
}

// Steps to the next set and wraps round: with 3 sets, index 2 goes to 0. The chosen set keeps
// whatever brightness it had last.
bool LIGHTING_LIBRARY::SelectNext(int group)
{
    LIGHTING_GROUP* g = m_Groups.GetAt(group);
    if (!g || g->m_Sets.GetCount() == 0)
        return false;
    g->m_CurrentIndex = (g->m_CurrentIndex + 1) % g->m_Sets.GetCount();
    g->m_Current = g->m_Sets[g->m_CurrentIndex];
    Gather();
    m_Changed = true;
    return true;
}

// The match is exact and case-sensitive, and the first of several equal names wins. Without a
// match the selection and m_Changed stay as they were.
bool LIGHTING_LIBRARY::SelectByName(int group, const char* name)
{
    LIGHTING_GROUP* g = m_Groups.GetAt(group);
    if (!g || g->m_Sets.GetCount() == 0 || !name)
        return false;
    for (int i = 0; i < g->m_Sets.GetCount(); ++i)
        if (g->m_Sets[i]->m_Name == name)
        {
            g->m_CurrentIndex = i;
            g->m_Current = g->m_Sets[i];
            Gather();
            m_Changed = true;
            return true;
        }
    return false;
}

bool LIGHTING_LIBRARY::SetGroupBrightness(int group, float level, const D3DCOLORVALUE* colour)
{
    LIGHTING_SET* set = GetCurrentSet(group);
    if (!set)
        return false;
    m_Changed = true;
    set->SetBrightness(level, colour);
    return true;
}

// Unlike SetGroupBrightness, this leaves m_Brightness and m_Tint alone, so GetBrightness still
// reports the earlier level.
bool LIGHTING_LIBRARY::ScaleGroup(int group, float red, float green, float blue)
{
    LIGHTING_SET* set = GetCurrentSet(group);
    if (!set)
        return false;
    m_Changed = true;
    set->ScaleLights(red, green, blue);
    return true;
}

// Resets current sets only; an alternative that was dimmed earlier stays dimmed when it is
// selected again.
void LIGHTING_LIBRARY::ApplyAll()
{
    for (LIGHTING_GROUP* group : m_Groups)
        if (group && group->m_Current)
            group->m_Current->Apply();
    m_Changed = true;
}

// Covers the sets that are not current too, since selecting one later does not create its texture.
void LIGHTING_LIBRARY::RecreateAmbientTextures()
{
    for (LIGHTING_GROUP* group : m_Groups)
        for (LIGHTING_SET* set : group->m_Sets)
            set->CreateAmbientTexture();
    Gather();
    m_Changed = true;
}

LIGHTING_SET* LIGHTING_LIBRARY::GetCurrentSet(int group) const
{
    const LIGHTING_GROUP* g = m_Groups.GetAt(group);
    return g ? g->m_Current : nullptr;
}

// A group without a current set gives black with zero alpha.
D3DCOLORVALUE LIGHTING_LIBRARY::GetAmbient(int group) const
{
    const LIGHTING_SET* set = GetCurrentSet(group);
    return set ? set->m_Ambient : D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f};
}

float LIGHTING_LIBRARY::GetBrightness(int group) const
{
    const LIGHTING_SET* set = GetCurrentSet(group);
    return set ? set->m_Brightness : 0.0f;
}

const D3DMATERIAL9* LIGHTING_LIBRARY::GetAmbientRecord(int group) const
{
    const LIGHTING_SET* set = GetCurrentSet(group);
    return set ? set->m_MaterialRecord : nullptr;
}

// Returns the key stored by SetSkyboxTextures, not one of the six face textures.
TEXTURE* LIGHTING_LIBRARY::GetSkybox(int group) const
{
    const LIGHTING_SET* set = GetCurrentSet(group);
    return set ? set->m_SkyKey : nullptr;
}

// Names already in the list on entry count as duplicates and keep the value they came with.
void LIGHTING_LIBRARY::CollectLightmapNames(std::vector<std::string>& names, std::vector<int>& values, int value) const
{
    for (const LIGHTING_GROUP* group : m_Groups)
        for (const LIGHTING_SET* set : group->m_Sets)
            for (const std::string& name : set->m_LightmapNames)
                if (std::find(names.begin(), names.end(), name) == names.end())
                {
                    names.push_back(name);
                    values.push_back(value);
                }
}

// ---- skyboxes ----

bool SetSkyboxTextures(LIGHTING_SET& set, FILEREADER* textureSource, TEXTURE* skyKey, const char* baseName)
{
    if (!baseName || !g_Renderer)
        return false;
    for (int face = 0; face < SKY_FACE_COUNT; ++face)
    {
        TEXTURE* found = nullptr;
        for (const char* extension : SKY_EXTENSIONS)
        {
            char name[WORLD_NAME_BUFFER * 2];
            // For the base "dawn" the first face tries "dawn_Up.jpg", then "dawn_Up.tga", and so
            // on. AddSkyboxTextureNames must build names in the same way.
            std::snprintf(name, sizeof name, "%s_%s.%s", baseName, SKY_FACE_NAMES[face], extension);
            TEXTURE* texture = g_Renderer->LoadTexture(name, textureSource);
            // The blank texture counts as a miss, and its reference is given back before the next
            // extension is tried.
            if (texture && texture != g_Renderer->GetBlankTexture())
            {
                found = texture;
                break;
            }
            GiveBack(texture);
        }
        if (!found)
            return false;
        // The old face is released only once its replacement is loaded, and the new reference
        // passes to the set.
        GiveBack(set.m_SkyFaces[face]);
        set.m_SkyFaces[face] = found;
    }
    // Stored only after all six faces are found, so a failure keeps the previous key. The set
    // takes no reference to the key and its destructor does not release it.
    set.m_SkyKey = skyKey;
    return true;
}

// Lists all 6 x 4 = 24 combinations, because which extension exists is not known until loading.
void AddSkyboxTextureNames(std::vector<std::string>& names, std::vector<int>& values, int value, const char* baseName)
{
    if (!baseName)
        return;
    for (const char* face : SKY_FACE_NAMES)
        for (const char* extension : SKY_EXTENSIONS)
        {
            char name[WORLD_NAME_BUFFER * 2];
            std::snprintf(name, sizeof name, "%s_%s.%s", baseName, face, extension);
            if (std::find(names.begin(), names.end(), name) == names.end())
            {
                names.push_back(name);
                values.push_back(value);
            }
        }
}

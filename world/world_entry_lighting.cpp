// Per-object dynamic lighting of the world entries: which dynamic lights
// reach an entry, the caster lists built for them, and the four directional
// records and ambient colour the renderer draws the object with.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/diagnostics.h"
#include "render/dynamic_light.h"
#include "render/renderer.h"
#include "render/shadow_passes.h"
#include "render/shadow_volume.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// Keeps the dynamic lights, shadow caster lists and drawing colours of a world entry up to date.
// UpdateEntryLighting drives it: it refreshes the owner's transforms, compares the lights already
// held with those IsCandidate accepts, updates or creates shadow volumes, and recalculates the
// ambient colour and light records when something changed. Entry and light refer to each other
// through parallel arrays, m_Lights beside m_CasterLists on the entry and m_LitEntries beside
// m_CasterLists on the light, so both sides must be edited together. Both sides point at the same
// caster list, which must be deleted once. UpdateGlobalShadowCasters keeps its list outside these
// arrays.
constexpr int STENCIL_SHADOWS = 1;
constexpr int GATHER_LIMIT = 16;

VECTOR3 LightPosition(const DYNAMIC_LIGHT& light)
{
    return {light.m_Light.Position.x, light.m_Light.Position.y, light.m_Light.Position.z};
}

// Expects unit vectors and returns radians. Rounding can push the dot product of two unit vectors
// slightly past 1, where acos gives NaN and the comparisons made with the result would fail; the
// clamp prevents that.
float AngleBetween(const VECTOR3& a, const VECTOR3& b)
{
    return std::acos(std::clamp(DotProduct(a, b), -1.0f, 1.0f));
}

// Decides whether a light reaches the entry, from cheap tests to dearer ones: switches, distance,
// then the shape of the light. Directional lights fall to the default case and are refused, so
// they take no part in the per-entry lists and reach an entry through GatherNearestLights instead.
bool IsCandidate(const WORLD_ENTRY& e, DYNAMIC_LIGHT& light, const VECTOR3& ownerPosition)
{
    if (!light.m_Enabled || !light.m_Visible)
        return false;
    const VECTOR3 at = LightPosition(light);
    const float distance = PointDistance(at, ownerPosition);
    if ((e.m_Flags & WORLD_ENTRY_NO_NEAR_LIGHTS) && distance < e.GetRadius())
        return false;
    const float range = light.m_Light.Range;
    switch (light.GetType())
    {
    case D3DLIGHT_POINT:
        // The light's range is extended by the entry's sphere: with a sphere radius of 2 and a
        // range of 10, a point light counts up to a distance just under 12.
        return distance < e.m_SphereRadius + range;
    case D3DLIGHT_SPOT: {
        const VECTOR3 forward = light.GetForward();
        // Distance along the beam from the light to the sphere's centre. With a radius of 2 and a
        // range of 10 it must lie between -2 and 12, so a sphere that is centred behind the light
        // but overlaps it can still pass.
        const float s = DotProduct(e.m_SphereCentre - at, forward);
        if (!(s > -e.m_SphereRadius && s < e.m_SphereRadius + range && std::fabs(s) > 0.25f))
            return false;
        // Phi is the full outer cone angle in radians, so 0.65 of it is a little wider than the
        // true half angle. A Phi of 1.0 gives 0.65; a Phi of 0.3 gives 0.195, which is raised to
        // 0.25 so that narrow beams keep a usable margin.
        const float half = std::max(0.65f * light.m_Light.Phi, 0.25f);
        // The cone is tested from a point behind the light, which widens it at the light itself,
        // so an entry whose centre is just outside the beam can still pass. With a radius of 1 and
        // a half angle of 0.65 the apex moves back 2 / 0.796, about 2.5 units.
        const VECTOR3 apex = at - forward * (2.0f * e.m_SphereRadius / std::cos(half));
        VECTOR3 towards = ownerPosition - apex;
        towards.Normalise();
        return AngleBetween(forward, towards) <= half;
    }
    default:
        return false;
    }
}

// Removes the entry from the light's parallel arrays; the list that was at
// its place (the entry's own) is handed back.
SHADOW_CASTER_LIST* RemoveFromLight(DYNAMIC_LIGHT& light, WORLD_ENTRY* entry)
{
    const int index = light.m_LitEntries.IndexOf(entry);
    if (index < 0)
        return nullptr;
    SHADOW_CASTER_LIST* list = light.m_CasterLists.GetAt(index);
    light.m_LitEntries.RemoveAt(index);
    // An entry is appended to m_LitEntries before its list is appended to m_CasterLists, so the
    // second array is checked for length before the same index is removed from it.
    if (index < light.m_CasterLists.GetCount())
        light.m_CasterLists.RemoveAt(index);
    return list;
}

void DeleteList(SHADOW_CASTER_LIST* list)
{
    if (list)
    {
        // The holder is cleared first so that the list has no entry left to notify while it is
        // destroyed; callers edit the entry's arrays themselves, some of them in the middle of a
        // loop over those arrays.
        list->SetHolder(nullptr);
        delete list;
    }
}
} // namespace

// Cuts the links from both sides, and must run while the entry is still alive. The inner while
// loop removes the entry from a light even if it was listed there more than once, and the entry's
// own arrays are emptied at the end.
void WORLD::DetachEntryFromLights(WORLD_ENTRY* entry)
{
    if (!entry)
        return;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
        if (light)
            while (light->m_LitEntries.IndexOf(entry) >= 0)
            {
                SHADOW_CASTER_LIST* list = RemoveFromLight(*light, entry);
                // The entry's slot holds the same list; it is deleted once.
                for (SHADOW_CASTER_LIST*& slot : entry->m_CasterLists)
                    if (slot == list)
                        slot = nullptr;
                DeleteList(list);
            }
    entry->m_Lights.Clear();
    entry->m_CasterLists.clear();
}

// Fills `out` with the lights nearest to `point` and returns how many were written, limited by
// `maximum` and GATHER_LIMIT; a negative `maximum` gives 0. `out` must have room for the smaller
// of the two limits.
int WORLD::GatherNearestLights(const VECTOR3& point, float reach, DYNAMIC_LIGHT** out, int maximum)
{
    std::vector<std::pair<float, DYNAMIC_LIGHT*>> kept;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
    {
        if (!light)
            continue;
        const int type = light->GetType();
        if (type <= 0 || type > 3)
            continue;
        if (type == D3DLIGHT_DIRECTIONAL)
        {
            kept.insert(kept.begin(), {0.0f, light});
            continue;
        }
        // The key is the distance from the point to the edge of the light's range, negative inside
        // it. A light 30 away with a range of 20 has key 10, so it is kept for a reach of 12 and
        // dropped for a reach of 5. The negated comparison also drops a NaN key.
        const float key = PointDistance(LightPosition(*light), point) - light->m_Light.Range;
        if (!(key <= reach))
            continue;
        auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first > key; });
        kept.insert(at, {key, light});
    }
    const int count = std::min({int(kept.size()), maximum, GATHER_LIMIT});
    for (int i = 0; i < count; ++i)
        out[i] = kept[size_t(i)].second;
    return std::max(count, 0);
}

// Returns false just for a missing entry or owner; true does not mean that anything changed, which
// is what m_ChangedThisFrame records. The steps depend on their order: transforms before
// HasChanged, vanished lights before the remaining ones are dereferenced, and dropped lights
// before new ones are added.
bool WORLD::UpdateEntryLighting(WORLD_ENTRY* entry)
{
    if (!entry || !entry->m_Owner)
        return false;
    SCENE_NODE* owner = entry->m_Owner;
    // The renderer's update pass also skins the meshes the entry shows or
    // casts a shadow with, to this frame's pose and place: the drawing passes
    // only draw them.
    if (g_Renderer)
        g_Renderer->UpdateNodeTree(owner);
    else
        UpdateTreeWorldTransforms(owner, false);
    bool changed = entry->HasChanged();
    // A pending refresh counts as a change once and is then cleared, so setting it forces one
    // recalculation of an entry that has not moved.
    if (entry->m_LightingRefreshPending)
    {
        changed = true;
        entry->m_LightingRefreshPending = 0;
    }
    entry->m_ChangedThisFrame = changed ? 1 : 0;

    // Lights that left the world are forgotten without being touched.
    for (int i = entry->m_Lights.GetCount() - 1; i >= 0; --i)
        if (m_DynamicLights.IndexOf(entry->m_Lights[i]) < 0)
        {
            entry->m_Lights.RemoveAt(i);
            entry->m_CasterLists.erase(entry->m_CasterLists.begin() + i);
        }

    const VECTOR3 ownerPosition = owner->m_Position;
    std::vector<DYNAMIC_LIGHT*> candidates;
    for (DYNAMIC_LIGHT* light : m_DynamicLights)
        if (light && IsCandidate(*entry, *light, ownerPosition))
        {
            if (int(candidates.size()) == WORLD_ENTRY_CANDIDATE_LIGHTS)
                break; // the first ones are kept
            candidates.push_back(light);
        }

    // Lights already held are struck off the candidates, so what is left afterwards is exactly the
    // set of new lights to add. The loop runs backwards because removing index i shifts the
    // elements after it.
    for (int i = entry->m_Lights.GetCount() - 1; i >= 0; --i)
    {
        DYNAMIC_LIGHT* light = entry->m_Lights[i];
        auto found = std::find(candidates.begin(), candidates.end(), light);
        if (found != candidates.end())
        {
            candidates.erase(found);
            continue;
        }
        if (light->m_Mode != STENCIL_SHADOWS)
            continue;
        SHADOW_CASTER_LIST* mine = entry->m_CasterLists[size_t(i)];
        // The light's arrays are cleared of the entry before the list is deleted, so the light is
        // not left with a pointer to freed memory. The two pointers normally match; the comparison
        // prevents a double delete, and null lists are accepted.
        SHADOW_CASTER_LIST* theirs = RemoveFromLight(*light, entry);
        DeleteList(mine);
        if (theirs != mine)
            DeleteList(theirs);
        entry->m_Lights.RemoveAt(i);
        entry->m_CasterLists.erase(entry->m_CasterLists.begin() + i);
    }

    // Volumes follow a moved caster or a light that has not settled; an
    // entry that stopped casting keeps its volumes, switched off.
    if (m_DynamicShadows)
        for (int i = 0; i < entry->m_Lights.GetCount(); ++i)
        {
            DYNAMIC_LIGHT* light = entry->m_Lights[i];
            SHADOW_CASTER_LIST* list = entry->m_CasterLists[size_t(i)];
            if (!list || !light->m_Enabled || !light->CastsShadows() || light->m_Mode != STENCIL_SHADOWS ||
                (!changed && light->m_Static))
                continue;
            for (SHADOW_VOLUME* volume : list->m_Volumes)
                if (volume)
                {
                    if (entry->m_CastsShadows)
                        volume->Update(volume->m_Node, light, false);
                    else
                        volume->m_Disabled = true;
                }
        }

    for (DYNAMIC_LIGHT* light : candidates)
    {
        SHADOW_CASTER_LIST* list = nullptr;
        // A light that casts no stencil shadow on behalf of this entry still gets a slot, holding
        // null. That keeps m_CasterLists in step with m_Lights and m_LitEntries.
        if (light->m_Mode == STENCIL_SHADOWS && light->CastsShadows() && entry->m_CastsShadows)
        {
            list = new SHADOW_CASTER_LIST();
            list->SetHolder(entry);
            list->AddNodeTree(owner, light);
        }
        // Append returns the new element count, so 0 means failure. If the first append worked and
        // the second did not, m_Lights is one longer than m_CasterLists, for example 4 against 3,
        // and its last element is taken off again. If the first failed there is nothing to undo.
        if (entry->m_Lights.Append(light) == 0 || light->m_LitEntries.Append(entry) == 0)
        {
            DeleteList(list);
            if (entry->m_Lights.GetCount() > int(entry->m_CasterLists.size()))
                entry->m_Lights.RemoveAt(entry->m_Lights.GetCount() - 1);
            continue;
        }
        entry->m_CasterLists.push_back(list);
        light->m_CasterLists.Append(list);
    }

    // Light links and shadow volumes are handled on each call, but the colours below are
    // recalculated only after a change to the entry or to the world's lighting. Otherwise the
    // previous ambient colour and records stay in use.
    if (!changed && !m_Lighting.m_Changed)
        return true;

    // A section's ambient colour is that of the current set of the lighting
    // group its index selects; black without a section or a set.
    VECTOR4& ambient = entry->m_Ambient;
    ambient = entry->m_AmbientOffset;
    if (const WORLD_SECTION* section = m_Sections.GetAt(entry->m_NearestSection))
    {
        const D3DCOLORVALUE base = m_Lighting.GetAmbient(section->m_Index);
        ambient.x += base.r;
        ambient.y += base.g;
        ambient.z += base.b;
        ambient.w += base.a;
    }

    DYNAMIC_LIGHT* chosen[4] = {};
    VECTOR3 at = owner->GetWorldPosition();
    // A light is accepted when its range touches the entry's sphere, yet brightness is measured at
    // the owner's position. With range 10, sphere radius 3 and distance 12 the light takes up a
    // record but contributes black.
    entry->m_LightRecordCount = GatherNearestLights(at, entry->m_SphereRadius, chosen, 4);
    for (int i = 0; i < entry->m_LightRecordCount; ++i)
    {
        const D3DLIGHT9& source = chosen[i]->m_Light;
        D3DLIGHT9& record = entry->m_LightRecords[i];
        // Each chosen light is turned into a directional record, so distance and cone have to be
        // worked into its colours here; the record itself carries no falloff.
        record.Type = D3DLIGHT_DIRECTIONAL;
        record.Range = 0.0f;
        float t = 1.0f;
        if (source.Type == D3DLIGHT_DIRECTIONAL)
        {
            record.Diffuse = source.Diffuse;
            record.Specular = source.Specular;
            record.Ambient = source.Ambient;
            record.Direction = source.Direction;
        }
        else
        {
            VECTOR3 d = at - LightPosition(*chosen[i]);
            const float distance = d.Length();
            // With the light exactly at the owner's position there is no direction to normalise,
            // and this test avoids dividing by zero.
            if (distance != 0.0f)
                d *= 1.0f / distance;
            record.Direction = {d.x, d.y, d.z};
            // Linear falloff from 1 at the light to 0 at its range: distance 5 with range 20 gives
            // 0.75. A range of 0 gives 0 rather than a division by zero.
            t = source.Range > 0.0f ? 1.0f - std::clamp(distance / source.Range, 0.0f, 1.0f) : 0.0f;
            float f = 1.0f;
            // On the axis the angle is 0: fully lit.
            if (source.Type == D3DLIGHT_SPOT && AngleBetween(chosen[i]->GetForward(), d) > source.Phi)
                f = 0.0f;
            const float k = f * t;
            auto scale = [k](D3DCOLORVALUE& out, const D3DCOLORVALUE& in) {
                out.r = in.r * k;
                out.g = in.g * k;
                out.b = in.b * k;
            };
            scale(record.Diffuse, source.Diffuse);
            scale(record.Specular, source.Specular);
            scale(record.Ambient, source.Ambient);
        }
        // A tenth of the light also goes into the ambient colour. For a point light the diffuse
        // colour is already scaled by t, so with t = 0.5 and a source red of 1 the record holds
        // 0.5 and ambient red gains 0.1 * 0.5 * 0.5 = 0.025.
        ambient.x += 0.1f * t * record.Diffuse.r;
        ambient.y += 0.1f * t * record.Diffuse.g;
        ambient.z += 0.1f * t * record.Diffuse.b;
    }
    // Slots beyond the count get a black diffuse colour, so a light from an earlier update does
    // not linger there.
    for (int i = std::max(entry->m_LightRecordCount, 0); i < 4; ++i)
        entry->m_LightRecords[i].Diffuse.r = entry->m_LightRecords[i].Diffuse.g =
            entry->m_LightRecords[i].Diffuse.b = 0.0f;
    ambient.x = std::min(ambient.x, 1.0f);
    ambient.y = std::min(ambient.y, 1.0f);
    ambient.z = std::min(ambient.z, 1.0f);
    return true;
}

namespace
{
// Every mesh node of the tree gets a downward volume, built or not.
void AddGlobalShadowCasters(SCENE_NODE* node, const float* length, SHADOW_CASTER_LIST& list)
{
    if (!node)
        return;
    if (node->GetMesh())
    {
        auto volume = std::make_unique<DIRECTIONAL_SHADOW_VOLUME>();
        volume->Update(node, length, false);
        // Node and volume are appended together, so equal indices belong together;
        // UpdateGlobalShadowCasters relies on this when it updates each volume from its node.
        list.m_Nodes.Append(node);
        list.m_Volumes.Append(volume.release());
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        AddGlobalShadowCasters(node->GetChild(i), length, list);
}
} // namespace

// The node tree is walked on the first call alone; later calls update the volumes for the nodes
// recorded then. Returns false when there is nothing to do because shadows are off or another
// global shadow mode is set.
bool WORLD::UpdateGlobalShadowCasters(WORLD_ENTRY* entry)
{
    if (!entry || !entry->m_Owner || !m_DynamicShadows || m_GlobalShadowMode != 2)
        return false;
    const float* length = &m_GlobalShadowLength;
    if (!entry->m_GlobalCasterList)
    {
        entry->m_GlobalCasterList = std::make_unique<SHADOW_CASTER_LIST>();
        AddGlobalShadowCasters(entry->m_Owner, length, *entry->m_GlobalCasterList);
        return true;
    }
    // Nodes and volumes were recorded in pairs.
    SHADOW_CASTER_LIST& list = *entry->m_GlobalCasterList;
    for (int i = 0; i < list.m_Volumes.GetCount() && i < list.m_Nodes.GetCount(); ++i)
        if (SHADOW_VOLUME* volume = list.m_Volumes.GetAt(i))
            static_cast<DIRECTIONAL_SHADOW_VOLUME*>(volume)->Update(list.m_Nodes.GetAt(i), length, false);
    return true;
}

// Counts the volumes whose Render reports success. Null lists, null volumes and volumes switched
// off by UpdateEntryLighting are passed over, and the global shadow's list is not drawn here.
int WORLD_ENTRY::RenderShadowVolumes() const
{
    int drawn = 0;
    for (const SHADOW_CASTER_LIST* list : m_CasterLists)
        if (list)
            for (SHADOW_VOLUME* volume : list->m_Volumes)
                if (volume && !volume->m_Disabled && volume->Render())
                    ++drawn;
    return drawn;
}

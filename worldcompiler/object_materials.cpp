/*
 * Merges the materials an object's faces use into one material whose submaterials replace them.
 * The entry point checks every reference, then walks the faces part by part, looks for a gathered
 * submaterial that draws like the face's own and appends a deep copy when there is none. Each face
 * id is rewritten in place along the way, so the caller's id lists and the returned material
 * belong together. Texture records and the top-level diffuse mapping are filled last, because they
 * are read from the finished submaterial list.
 */
#include "worldcompiler/object_materials.h"

#include <algorithm>
#include <string>

namespace
{

// What the merged material takes of the object's first material.
void CopyMaterialLook(const MATERIAL_DATA& source, MATERIAL_DATA& copy)
{
    std::copy(source.m_Ambient, source.m_Ambient + 3, copy.m_Ambient);
    std::copy(source.m_Diffuse, source.m_Diffuse + 3, copy.m_Diffuse);
    std::copy(source.m_Specular, source.m_Specular + 3, copy.m_Specular);
    copy.m_Shine = source.m_Shine;
    copy.m_ShineStrength = source.m_ShineStrength;
    copy.m_Transparency = source.m_Transparency;
    copy.m_SelfIllumination = source.m_SelfIllumination;
    copy.m_Opacity = source.m_Opacity;
}

// A deep copy: the lighting block and the submaterials are owned through unique pointers, so they
// are cloned, recursively for submaterials. The result therefore stays valid without the source
// list.
std::unique_ptr<MATERIAL_DATA> CopyMaterial(const MATERIAL_DATA& source)
{
    auto copy = std::make_unique<MATERIAL_DATA>();
    CopyMaterialLook(source, *copy);
    copy->m_NullTexture = source.m_NullTexture;
    copy->m_Used = source.m_Used;
    copy->m_Blend = source.m_Blend;
    copy->m_SubmaterialRecords = source.m_SubmaterialRecords;
    std::copy(source.m_Slots, source.m_Slots + MATERIAL_SLOT_COUNT, copy->m_Slots);
    if (source.m_Lighting)
        copy->m_Lighting = std::make_unique<LIGHTING_MATERIAL>(*source.m_Lighting);
    for (const auto& submaterial : source.m_Submaterials)
        if (submaterial)
            copy->m_Submaterials.push_back(CopyMaterial(*submaterial));
    copy->m_LayerCount = source.m_LayerCount;
    // The whole arrays are copied, whatever the layer count says.
    std::copy(source.m_LayerFlags, source.m_LayerFlags + MATERIAL_LAYER_MAX, copy->m_LayerFlags);
    std::copy(source.m_LayerKinds, source.m_LayerKinds + MATERIAL_LAYER_MAX, copy->m_LayerKinds);
    return copy;
}

const std::string& BitmapName(const MATERIAL_DATA& material, MATERIAL_SLOT slot)
{
    return material.m_Slots[slot].m_BitmapName;
}

// Faces that look the same share a submaterial: the same transparency and
// diffuse bitmap, and no clash where both have a bump or reflect bitmap.
bool DrawsAlike(const MATERIAL_DATA& a, const MATERIAL_DATA& b)
{
    if (a.m_Transparency != b.m_Transparency)
        return false;
    // This comparison is exact, case included: "Wall.bmp" and "wall.bmp" stay two submaterials.
    if (BitmapName(a, MATERIAL_SLOT_DIFFUSE) != BitmapName(b, MATERIAL_SLOT_DIFFUSE))
        return false;
    for (MATERIAL_SLOT slot : {MATERIAL_SLOT_BUMP, MATERIAL_SLOT_REFLECT})
    {
        const std::string& first = BitmapName(a, slot);
        const std::string& second = BitmapName(b, slot);
        // An empty name matches anything, so the relation is not transitive: bumps "x" and "y"
        // each match an empty one but not each other. Which submaterial a face gets can thus
        // depend on the order of gathering.
        if (!first.empty() && !second.empty() && first != second)
            return false;
    }
    return true;
}

// Takes only tiling and offset; the target's bitmap name stays as it was.
void CopyDiffuseMapping(const MATERIAL_DATA& from, MATERIAL_DATA& to)
{
    const MATERIAL_MAP_SLOT& source = from.m_Slots[MATERIAL_SLOT_DIFFUSE];
    MATERIAL_MAP_SLOT& target = to.m_Slots[MATERIAL_SLOT_DIFFUSE];
    target.m_TileU = source.m_TileU;
    target.m_TileV = source.m_TileV;
    target.m_OffsetU = source.m_OffsetU;
    target.m_OffsetV = source.m_OffsetV;
}

} // namespace

std::unique_ptr<MATERIAL_DATA> MergeObjectMaterials(const std::vector<int32_t>& references,
                                                    std::vector<std::vector<int32_t>>& materialIds,
                                                    const std::vector<std::unique_ptr<MATERIAL_DATA>>& materials)
{
    if (references.empty() || references.size() != materialIds.size())
        return nullptr;
    // All references are checked before the first id is rewritten, so a null result leaves the
    // caller's ids untouched.
    for (int32_t reference : references)
        if (reference < 0 || size_t(reference) >= materials.size() || !materials[size_t(reference)])
            return nullptr;

    const MATERIAL_DATA& first = *materials[size_t(references.front())];
    auto result = std::make_unique<MATERIAL_DATA>();
    CopyMaterialLook(first, *result);
    BuildMaterialLayers(*result);

    for (size_t part = 0; part < references.size(); ++part)
    {
        const MATERIAL_DATA& material = *materials[size_t(references[part])];
        // Taken by reference, since the new index overwrites the old id. A second call with the
        // same lists would read merged indices as original ids.
        for (int32_t& id : materialIds[part])
        {
            const MATERIAL_DATA* named = &material;
            if (!material.m_Submaterials.empty())
            {
                // With three submaterials, id 7 becomes 2 and id -1 becomes 0. If the chosen entry
                // is null, the parent material itself stands in.
                const int32_t last = int32_t(material.m_Submaterials.size()) - 1;
                const MATERIAL_DATA* submaterial = material.m_Submaterials[size_t(std::clamp(id, 0, last))].get();
                if (submaterial)
                    named = submaterial;
            }
            auto& gathered = result->m_Submaterials;
            // The first match wins, so faces with diffuse bitmaps A, B, A and otherwise equal
            // materials get ids 0, 1, 0.
            auto found = std::find_if(gathered.begin(), gathered.end(),
                                      [named](const auto& candidate) { return DrawsAlike(*candidate, *named); });
            if (found == gathered.end())
            {
                gathered.push_back(CopyMaterial(*named));
                // The append may reallocate the vector and invalidate iterators, so the position
                // is taken afresh.
                found = gathered.end() - 1;
            }
            id = int32_t(found - gathered.begin());
        }
    }

    // Texture names only: the mesh import loads them.
    result->m_SubmaterialRecords.resize(std::max<size_t>(1, result->m_Submaterials.size()));
    // Record i describes submaterial i, so a rewritten face id indexes both lists.
    for (size_t i = 0; i < result->m_Submaterials.size(); ++i)
    {
        const MATERIAL_DATA& submaterial = *result->m_Submaterials[i];
        MATERIAL_TEXTURE_RECORD& record = result->m_SubmaterialRecords[i];
        record.m_Diffuse = BitmapName(submaterial, MATERIAL_SLOT_DIFFUSE);
        record.m_Bump = BitmapName(submaterial, MATERIAL_SLOT_BUMP);
        record.m_Reflect = BitmapName(submaterial, MATERIAL_SLOT_REFLECT);
        record.m_Opacity = submaterial.m_Opacity;
    }
    // A plain first material also lends its bitmap names and mapping to the top level. Otherwise
    // the mapping comes from the submaterial gathered last.
    if (first.m_Submaterials.empty())
    {
        for (MATERIAL_SLOT slot : {MATERIAL_SLOT_DIFFUSE, MATERIAL_SLOT_BUMP, MATERIAL_SLOT_REFLECT})
            result->m_Slots[slot].m_BitmapName = BitmapName(first, slot);
        CopyDiffuseMapping(first, *result);
        // No part had any faces, so the single record kept by the resize is filled from the first
        // material instead.
        if (result->m_Submaterials.empty())
        {
            MATERIAL_TEXTURE_RECORD& record = result->m_SubmaterialRecords.front();
            record.m_Diffuse = BitmapName(first, MATERIAL_SLOT_DIFFUSE);
            record.m_Bump = BitmapName(first, MATERIAL_SLOT_BUMP);
            record.m_Reflect = BitmapName(first, MATERIAL_SLOT_REFLECT);
            record.m_Opacity = first.m_Opacity;
        }
    }
    else if (!result->m_Submaterials.empty())
        CopyDiffuseMapping(*result->m_Submaterials.back(), *result);
    return result;
}

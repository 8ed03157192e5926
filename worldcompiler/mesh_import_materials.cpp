/*
 * Decides when two materials count as the same and finds the earliest equal one in a list, so that
 * duplicates can share one index. The comparison works down from FindEqualMaterial through
 * MaterialsEqual to the name tests, where case is ignored and numbers must match exactly. Two
 * separate helpers fold a float into 0 to 1 and append to a list of lists that grows on demand. No
 * state is kept between calls.
 */
#include "worldcompiler/mesh_import_materials.h"

#include <cmath>
#include <strings.h>

bool NamesEqual(const char* a, const char* b)
{
    const bool hasA = a && *a;
    const bool hasB = b && *b;
    // Null and empty both count as no name and equal each other; this also keeps null away from
    // strcasecmp.
    if (!hasA || !hasB)
        return hasA == hasB;
    return strcasecmp(a, b) == 0;
}

bool NamesEqual(const std::string& a, const std::string& b)
{
    return NamesEqual(a.c_str(), b.c_str());
}

namespace
{

bool ColoursEqual(const float (&a)[3], const float (&b)[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool SlotNamesEqual(const MATERIAL_DATA& a, const MATERIAL_DATA& b, MATERIAL_SLOT slot)
{
    return NamesEqual(a.m_Slots[slot].m_MapName, b.m_Slots[slot].m_MapName) &&
           NamesEqual(a.m_Slots[slot].m_BitmapName, b.m_Slots[slot].m_BitmapName);
}

bool RecordsEqual(const MATERIAL_TEXTURE_RECORD& a, const MATERIAL_TEXTURE_RECORD& b)
{
    return NamesEqual(a.m_Diffuse, b.m_Diffuse) && NamesEqual(a.m_Bump, b.m_Bump) &&
           NamesEqual(a.m_Reflect, b.m_Reflect) && a.m_Opacity == b.m_Opacity;
}

} // namespace

bool MaterialsEqual(const MATERIAL_DATA& a, const MATERIAL_DATA& b)
{
    if (!ColoursEqual(a.m_Ambient, b.m_Ambient) || !ColoursEqual(a.m_Diffuse, b.m_Diffuse) ||
        !ColoursEqual(a.m_Specular, b.m_Specular))
        return false;
    if (a.m_Shine != b.m_Shine || a.m_ShineStrength != b.m_ShineStrength || a.m_Transparency != b.m_Transparency ||
        a.m_SelfIllumination != b.m_SelfIllumination)
        return false;
    if (a.m_LayerCount != b.m_LayerCount || a.m_NullTexture != b.m_NullTexture || a.m_Blend != b.m_Blend)
        return false;
    // Equal sizes must be settled first, because the loop indexes both lists by position; the same
    // records in another order compare unequal.
    if (a.m_SubmaterialRecords.size() != b.m_SubmaterialRecords.size())
        return false;
    for (size_t i = 0; i < a.m_SubmaterialRecords.size(); ++i)
        if (!RecordsEqual(a.m_SubmaterialRecords[i], b.m_SubmaterialRecords[i]))
            return false;
    return SlotNamesEqual(a, b, MATERIAL_SLOT_DIFFUSE) && SlotNamesEqual(a, b, MATERIAL_SLOT_BUMP) &&
           SlotNamesEqual(a, b, MATERIAL_SLOT_GENERIC);
}

int FindEqualMaterial(const std::vector<std::unique_ptr<MATERIAL_DATA>>& materials, int index)
{
    if (index < 0 || size_t(index) >= materials.size())
        return -1;
    const MATERIAL_DATA* wanted = materials[size_t(index)].get();
    for (int i = 0; i < index; ++i)
    {
        const MATERIAL_DATA* candidate = materials[size_t(i)].get();
        // A null entry matches only another null, so MaterialsEqual never dereferences one.
        if (!wanted || !candidate ? wanted == candidate : MaterialsEqual(*candidate, *wanted))
            return i;
    }
    // With no earlier match the material stands for itself, so a valid index never yields -1.
    return index;
}

float WrapUnit(float value)
{
    // Whole steps of 1 stop changing a float from 2^24 on: answer what the
    // steps would tend to rather than stepping for ever.
    constexpr float WHOLE = 16777216.0f;
    if (std::isnan(value))
        return 0.0f;
    if (value > 1.0f)
        return value >= WHOLE ? 1.0f : value - (std::ceil(value) - 1.0f);
    // Whole numbers above 1 end at 1 but negative ones at 0: 2.25 gives 0.25, 2 gives 1, -0.25
    // gives 0.75, -2 gives 0.
    if (value < 0.0f)
        return value <= -WHOLE ? 0.0f : value - std::floor(value);
    return value;
}

bool AppendToIndexList(std::vector<std::vector<uint16_t>>& lists, int index, uint16_t value)
{
    if (index < 0)
        return false;
    // Skipped positions become empty lists: index 3 on an empty outer list makes four.
    if (size_t(index) >= lists.size())
        lists.resize(size_t(index) + 1);
    lists[size_t(index)].push_back(value);
    return true;
}

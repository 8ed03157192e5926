/*
 * Tidies the lists a scene compile has gathered, through pointers it does not own, so erasing an
 * entry deletes no object. Portals are joined by comparing box centres, materials are pruned with
 * the polygons' indices renumbered at each removal, and recorded neighbours are tested by
 * comparing edge corners. The functions share no state, but material indices must already count
 * across the whole list when pruning starts.
 */
#include "worldcompiler/scene_compile_lists.h"

#include <cmath>

#include "worldcompiler/poly.h"

namespace
{

// A texture name that is missing on either side is no difference.
bool NamesAgree(const std::string& a, const std::string& b)
{
    // Agreement does not carry over: an empty name agrees with both "A" and "B", which do not
    // agree with each other, so the order of the list decides what is merged.
    return a.empty() || b.empty() || a == b;
}

const std::string& SlotName(const MATERIAL_DATA& material, MATERIAL_SLOT slot)
{
    return material.m_Slots[slot].m_BitmapName;
}

bool NamesAnyMap(const MATERIAL_DATA& material)
{
    // Without a name a material would agree with every other of its transparency, so
    // PruneMaterials looks for no duplicates of such a material.
    return !SlotName(material, MATERIAL_SLOT_DIFFUSE).empty() || !SlotName(material, MATERIAL_SLOT_BUMP).empty() ||
           !SlotName(material, MATERIAL_SLOT_REFLECT).empty();
}

bool IsDuplicate(const MATERIAL_DATA& earlier, const MATERIAL_DATA& later)
{
    return later.m_Transparency == earlier.m_Transparency &&
           NamesAgree(SlotName(earlier, MATERIAL_SLOT_DIFFUSE), SlotName(later, MATERIAL_SLOT_DIFFUSE)) &&
           NamesAgree(SlotName(earlier, MATERIAL_SLOT_BUMP), SlotName(later, MATERIAL_SLOT_BUMP)) &&
           NamesAgree(SlotName(earlier, MATERIAL_SLOT_REFLECT), SlotName(later, MATERIAL_SLOT_REFLECT));
}

// Material `removed` leaves the list: its users move to `replacement` (-1:
// it had none), and every index above it goes down by one.
void RenumberMaterials(const std::vector<POLY*>& polygons, int32_t removed, int32_t replacement)
{
    for (POLY* polygon : polygons)
    {
        if (!polygon)
            continue;
        // With removed 4 and replacement 1, users of 4 become 1, index 6 becomes 5 and index 3
        // stays. The replacement lies below the removed index, so the second test leaves it alone.
        if (polygon->m_Material == removed && replacement >= 0)
            polygon->m_Material = replacement;
        if (polygon->m_Material > removed)
            --polygon->m_Material;
    }
}

bool CornersMatch(const VECTOR3& a, const VECTOR3& b)
{
    return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f && std::fabs(a.z - b.z) <= 0.001f;
}

bool HasEdge(const POLY& polygon, const VECTOR3& a, const VECTOR3& b)
{
    const int n = polygon.GetCount();
    for (int k = 0; k < n; ++k)
    {
        // k = 0 stands for the closing edge, from the last corner to the first.
        const VECTOR3& p = polygon[k == 0 ? n - 1 : k - 1];
        const VECTOR3& q = polygon[k];
        if ((CornersMatch(p, a) && CornersMatch(q, b)) || (CornersMatch(p, b) && CornersMatch(q, a)))
            return true;
    }
    return false;
}

} // namespace

bool PortalCentresMeet(const PORTAL& a, const PORTAL& b)
{
    const VECTOR3 ca = GetBoxCentre(a.m_Box), cb = GetBoxCentre(b.m_Box);
    return std::fabs(ca.x - cb.x) <= PORTAL_JOIN_TOLERANCE && std::fabs(ca.y - cb.y) <= PORTAL_JOIN_TOLERANCE &&
           std::fabs(ca.z - cb.z) <= PORTAL_JOIN_TOLERANCE;
}

void MergeCoincidentPortals(std::vector<PORTAL*>& portals, std::vector<int32_t>& sources)
{
    for (size_t i = 0; i < portals.size(); ++i)
        for (size_t j = i + 1; j < portals.size(); ++j)
            if (PortalCentresMeet(*portals[i], *portals[j]))
            {
                portals[i]->m_FarSection = portals[j]->m_HomeSection;
                portals.erase(portals.begin() + std::ptrdiff_t(j));
                if (j < sources.size())
                    sources.erase(sources.begin() + std::ptrdiff_t(j));
                // Of three portals at the same place the first absorbs the second, and the third
                // stays as an entry of its own.
                break;
            }
}

bool PruneMaterials(const std::vector<POLY*>& polygons, std::vector<MATERIAL_DATA*>& materials)
{
    size_t i = 0;
    while (i < materials.size())
    {
        MATERIAL_DATA* material = materials[i];
        if (!material || !material->m_Used)
        {
            materials.erase(materials.begin() + std::ptrdiff_t(i));
            RenumberMaterials(polygons, int32_t(i), -1);
            // The material that moved into this place is looked at next.
            continue;
        }
        if (NamesAnyMap(*material))
        {
            size_t j = i + 1;
            while (j < materials.size())
            {
                // A null entry is passed over here and removed once i reaches it. After a removal
                // j stays put, because the next material has moved into its place.
                if (materials[j] && IsDuplicate(*material, *materials[j]))
                {
                    materials.erase(materials.begin() + std::ptrdiff_t(j));
                    RenumberMaterials(polygons, int32_t(j), int32_t(i));
                }
                else
                    ++j;
            }
        }
        ++i;
    }
    return true;
}

bool CheckPolygonNeighbours(const std::vector<POLY*>& polygons)
{
    bool allFound = true;
    const int64_t count = int64_t(polygons.size());
    for (const POLY* polygon : polygons)
    {
        if (!polygon)
            continue;
        const int n = polygon->GetCount();
        // Neighbour k belongs to the edge from corner k - 1 to corner k, so a list of another
        // length cannot be matched to the edges.
        if (polygon->m_Neighbours.GetCount() != n)
            continue;
        for (int k = 0; k < n; ++k)
        {
            const int32_t neighbour = polygon->m_Neighbours[k];
            if (neighbour < 0 || neighbour >= count || !polygons[size_t(neighbour)])
                continue;
            if (!HasEdge(*polygons[size_t(neighbour)], (*polygon)[k == 0 ? n - 1 : k - 1], (*polygon)[k]))
                allFound = false;
        }
    }
    return allFound;
}

/*
 * Lays a compiled scene out as one sequential world file, and prepares the clusters and portal
 * planes that go into it. BuildMaterialSections gathers polygons, portals, brushes and terrain
 * marks into clusters and turns each portal's planes; it has to run before SaveWorldFile, which
 * only writes what it finds there. Records refer to each other by position, so list order matters:
 * a polygon names its material, plane and cluster by number. Optional data that is absent goes out
 * as zeros or -1, which keeps the size of a polygon dependent on its corner count alone. Section
 * count, format words and terrain come from the shared compile parameters.
 */
#include "worldcompiler/world_file_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/binary_file.h"
#include "core/diagnostics.h"
#include "world/world_octree.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly.h"

namespace
{

// Answers null for a negative index or one past the end, so a portal with an unset section (-1)
// can be looked up without a check by the caller.
const CLUSTER* FindCluster(const std::vector<std::unique_ptr<CLUSTER>>& clusters, int32_t index)
{
    return index >= 0 && size_t(index) < clusters.size() ? clusters[size_t(index)].get() : nullptr;
}

// Lightmap coordinates outside 0..1 would wrap when stored as shorts; a
// value that is no number at all (which clamping keeps) is stored as 0.
int16_t LightmapShort(float v)
{
    if (!(v > 0.0f))
        return 0;
    // The product is cut, not rounded: 1.0 gives 32767, 0.5 gives 16383. The upper clamp keeps the
    // result inside a short.
    return int16_t(std::min(v, 1.0f) * 32767.0f);
}

// A component of a unit normal; anything beyond -1..1 (or no number) would
// make a byte-sized conversion undefined.
int8_t SignedNormalByte(float v)
{
    // std::clamp hands a NaN back unchanged, so it has to be caught before the conversion.
    if (std::isnan(v))
        return 0;
    // Cutting towards zero keeps the range symmetric: 1 gives 127, -1 gives -127 and 0.5 gives 63,
    // so -128 does not occur.
    return int8_t(std::trunc(std::clamp(v, -1.0f, 1.0f) * 127.5f));
}

// Writes 31 bytes per corner (position 12, normal 3, neighbour 4, texture coordinates 8, lightmap
// coordinates 4) and 16 per polygon. SaveWorldFile announces the total from these two numbers, so
// a field added or resized here must be changed there as well.
void WritePolygon(BINARY_FILE& file, const POLY& p)
{
    const int n = p.GetCount();
    // The file has its own flag bits: 1 for no shadows, 2 for not lightmapped. The other bits of
    // m_Flags are not stored.
    uint8_t flags = 0;
    if (p.m_Flags & POLY_FLAG_NO_SHADOWS)
        flags |= 1;
    if (p.m_Flags & POLY_FLAG_NOT_LIGHTMAPPED)
        flags |= 2;
    file.WriteUChar(flags);
    file.WriteShort(p.GetMaterialIndex());
    // The count is stored in one byte; DescribeUnwritablePolygon has to have passed the polygon
    // beforehand.
    file.WriteUChar(uint8_t(n));
    for (int k = 0; k < n; ++k)
    {
        file.WriteFloat(p[k].x);
        file.WriteFloat(p[k].y);
        file.WriteFloat(p[k].z);
    }
    for (int k = 0; k < n; ++k)
    {
        // A normal list that does not match the corner count is ignored as a whole and zeros are
        // written. Normals are scaled to length 1 first, because the byte form only covers -1..1;
        // a zero normal skips the division and stays zero.
        VECTOR3 v = p.m_Normals.GetCount() == n ? p.m_Normals[k] : VECTOR3(0, 0, 0);
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length > 0.0f)
            v = VECTOR3(v.x / length, v.y / length, v.z / length);
        file.WriteChar(char(SignedNormalByte(v.x)));
        file.WriteChar(char(SignedNormalByte(v.y)));
        file.WriteChar(char(SignedNormalByte(v.z)));
    }
    // -1 stands for no neighbour, and is written for every corner when the neighbour list does not
    // match the corner count.
    for (int k = 0; k < n; ++k)
        file.WriteInt(p.m_Neighbours.GetCount() == n ? p.m_Neighbours[k] : -1);
    for (int k = 0; k < n; ++k)
    {
        const bool present = p.m_TextureCoordinates.GetCount() == n;
        file.WriteFloat(present ? p.m_TextureCoordinates[k].u : 0.0f);
        file.WriteFloat(present ? p.m_TextureCoordinates[k].v : 0.0f);
    }
    const POLY_LIGHTMAP* lightmap = p.m_Lightmap.get();
    // Page -1 marks a polygon without a lightmap. Its page position and coordinates still follow,
    // as zeros, so the record keeps its length.
    file.WriteShort(lightmap ? lightmap->m_Page : int16_t(-1));
    file.WriteUChar(lightmap ? uint8_t(lightmap->m_PageX) : 0);
    file.WriteUChar(lightmap ? uint8_t(lightmap->m_PageY) : 0);
    const bool coordinates = lightmap && lightmap->m_Coordinates.GetCount() == n;
    for (int k = 0; k < n; ++k)
    {
        file.WriteShort(coordinates ? LightmapShort(lightmap->m_Coordinates[k].u) : int16_t(0));
        file.WriteShort(coordinates ? LightmapShort(lightmap->m_Coordinates[k].v) : int16_t(0));
    }
    file.WriteInt(p.m_PlaneIndex);
    file.WriteInt(p.m_Cluster);
}

// The loader needs a branch at the root: without a compiled tree, one of
// eight empty leaves.
void WriteEmptyOctree(BINARY_FILE& file)
{
    // The branch and each leaf carry a box of six floats, here all zero; each leaf ends with a
    // zero int.
    file.WriteInt(0);
    file.WriteInt(8);
    file.WriteInt(0);
    file.WriteUChar(uint8_t(OCTREE_BRANCH));
    for (int i = 0; i < 6; ++i)
        file.WriteFloat(0.0f);
    for (int c = 0; c < 8; ++c)
    {
        file.WriteUChar(uint8_t(OCTREE_LEAF));
        for (int i = 0; i < 6; ++i)
            file.WriteFloat(0.0f);
        file.WriteInt(0);
    }
}

} // namespace

CLUSTER::CLUSTER()
{
    // The box starts inside out, so the first point sets both minimum and maximum. A cluster that
    // gets no points keeps this box, and its centre comes out as 0, 0, 0 because the two extremes
    // cancel.
    m_Box[0] = m_Box[1] = m_Box[2] = FLT_MAX;
    m_Box[3] = m_Box[4] = m_Box[5] = -FLT_MAX;
}

// Appends one cluster per section, then sets the planes of the portals. The list must be empty on
// entry, since FindCluster takes a section number as a position in it. Clusters keep plain
// pointers to the portals and brushes, which must outlive them. Null polygons, brushes and portals
// are skipped.
bool BuildMaterialSections(std::vector<std::unique_ptr<CLUSTER>>& clusters, const std::vector<POLY*>& polygons,
                           const std::vector<BRUSH*>& brushes, const std::vector<PORTAL*>& portals)
{
    const int sections = GetCompileParameters().m_SectionCount;
    for (int i = 0; i < sections; ++i)
    {
        auto cluster = std::make_unique<CLUSTER>();
        for (const POLY* p : polygons)
            if (p && p->m_Cluster == i)
                for (const VECTOR3& v : p->GetPoints())
                {
                    cluster->m_Box[0] = std::min(cluster->m_Box[0], v.x);
                    cluster->m_Box[1] = std::min(cluster->m_Box[1], v.y);
                    cluster->m_Box[2] = std::min(cluster->m_Box[2], v.z);
                    cluster->m_Box[3] = std::max(cluster->m_Box[3], v.x);
                    cluster->m_Box[4] = std::max(cluster->m_Box[4], v.y);
                    cluster->m_Box[5] = std::max(cluster->m_Box[5], v.z);
                }
        const VECTOR3 centre = GetBoxCentre(cluster->m_Box);
        // A second pass over the points, because the radius is measured from the centre of the
        // finished box: it is the distance to the farthest point.
        for (const POLY* p : polygons)
            if (p && p->m_Cluster == i)
                for (const VECTOR3& v : p->GetPoints())
                {
                    const float dx = v.x - centre.x, dy = v.y - centre.y, dz = v.z - centre.z;
                    cluster->m_Radius = std::max(cluster->m_Radius, std::sqrt(dx * dx + dy * dy + dz * dz));
                }
        // A portal is listed in both clusters it joins, and once only if both numbers are the
        // same.
        for (const PORTAL* portal : portals)
            if (portal && (portal->m_FarSection == i || portal->m_HomeSectionCopy == i))
                cluster->m_Portals.push_back(portal);
        // Only brushes of kind 2 are kept with a cluster.
        for (const BRUSH* brush : brushes)
            if (brush && brush->m_Kind == 2 && brush->m_Cluster == i)
                cluster->m_Brushes.push_back(brush);
        for (const TERRAIN_ENTRY& terrain : GetCompileParameters().m_Terrain)
            if (terrain.m_Section == i)
                cluster->m_HeightField = true;
        clusters.push_back(std::move(cluster));
    }

    // Runs after the cluster loop because it needs every box and height-field mark. The aim is
    // that m_PlaneA has the far section's centre on its positive side and m_PlaneB the home
    // section's; SaveWorldFile picks between them on that basis.
    for (PORTAL* portal : portals)
    {
        if (!portal)
            continue;
        portal->m_PlaneA = PLANE();
        portal->m_PlaneB = PLANE();
        // Three points are needed to span a plane; a portal with fewer keeps the default planes.
        if (portal->m_Points.size() < 3)
            continue;
        PLANE p;
        p.FromPoints(portal->m_Points[0], portal->m_Points[1], portal->m_Points[2]);
        const PLANE minus(-p.a, -p.b, -p.c, -p.d);
        const CLUSTER* far = FindCluster(clusters, portal->m_FarSection);
        const CLUSTER* home = FindCluster(clusters, portal->m_HomeSectionCopy);
        // With one side unknown there is no centre to compare, so the plane is taken as the points
        // wind it.
        if (!far || !home)
        {
            portal->m_PlaneA = p;
            portal->m_PlaneB = minus;
            continue;
        }
        const float dFar = p.DistanceTo(GetBoxCentre(far->m_Box));
        const float dHome = p.DistanceTo(GetBoxCentre(home->m_Box));
        // Beside a height field the side is judged by the other section's centre alone. If both
        // are height fields, the home case below decides, as it runs later.
        if (far->m_HeightField)
        {
            portal->m_PlaneA = dHome > 0 ? minus : p;
            portal->m_PlaneB = dHome > 0 ? p : minus;
        }
        if (home->m_HeightField)
        {
            portal->m_PlaneA = dFar > 0 ? p : minus;
            portal->m_PlaneB = dFar > 0 ? minus : p;
        }
        // Centres on opposite sides settle it. With dFar = 4 and dHome = -3, p goes to m_PlaneA
        // and its reverse to m_PlaneB, where home measures +3.
        if (dFar > 0 && dHome < 0)
        {
            portal->m_PlaneA = p;
            portal->m_PlaneB = minus;
        }
        else if (dHome > 0 && dFar < 0)
        {
            portal->m_PlaneA = minus;
            portal->m_PlaneB = p;
        }
    }
    return true;
}

bool WriteSurfaceMaterials(BINARY_FILE& file, const std::vector<const MATERIAL_DATA*>& materials)
{
    // A null material is written as a default one instead of being left out, so the material
    // indices in the polygons still point at the right entry.
    static const MATERIAL_DATA empty;
    file.WriteInt(int32_t(materials.size()));
    for (const MATERIAL_DATA* material : materials)
        WriteTileMaterial(file, material ? *material : empty);
    return true;
}

// Returns an empty text when every polygon fits, otherwise a message about the first that does
// not. Null entries are not counted, so the number given is the polygon's position among those
// written.
std::string DescribeUnwritablePolygon(const std::vector<POLY*>& polygons)
{
    int index = 0;
    for (const POLY* p : polygons)
    {
        if (!p)
            continue;
        const int n = p->GetCount();
        if (n < WORLD_POLYGON_FEWEST_POINTS || n > WORLD_POLYGON_MOST_POINTS)
            return "polygon " + std::to_string(index) + " has " + std::to_string(n) +
                   " points; a world file holds polygons of " + std::to_string(WORLD_POLYGON_FEWEST_POINTS) + " to " +
                   std::to_string(WORLD_POLYGON_MOST_POINTS) + " points";
        ++index;
    }
    return {};
}

bool SaveWorldFile(BINARY_FILE& file, const WORLD_FILE_CONTENT& content, const SCENE_COMPILE_SETTINGS& settings)
{
    // Checked before the first byte goes out, so a refused scene writes nothing to the file.
    const std::string unwritable = DescribeUnwritablePolygon(content.m_Polygons);
    if (!unwritable.empty())
    {
        PrintCompilerMessage("ERROR - the world file cannot be written: %s.\n", unwritable.c_str());
        return false;
    }
    const COMPILE_PARAMETERS& parameters = GetCompileParameters();
    file.WriteString(WORLD_FILE_MAGIC);
    file.WriteInt(parameters.m_FormatWords[0]);
    file.WriteInt(parameters.m_FormatWords[1]);
    WriteSurfaceMaterials(file, content.m_Materials);
    file.WriteFloat(settings.m_TexelSize);
    file.WriteInt(parameters.m_LightmapBorder);

    // The plane table goes out whole and in order, because polygons store a position in it.
    const int planes = GetCompilerPlaneCount();
    file.WriteInt(planes);
    for (int i = 0; i < planes; ++i)
        WritePlaneFloats(file, *GetCompilerPlane(i));

    // Null polygons are left out of the totals just as they are left out of the writing below; the
    // two conditions must stay alike.
    int32_t vertices = 0, polygons = 0;
    for (const POLY* p : content.m_Polygons)
        if (p)
        {
            vertices += p->GetCount();
            ++polygons;
        }
    file.WriteInt(vertices);
    file.WriteInt(polygons);
    // Size in bytes of the polygon records that follow: a single triangle gives 31 * 3 + 16 = 109.
    file.WriteInt(31 * vertices + 16 * polygons);
    for (const POLY* p : content.m_Polygons)
        if (p)
            WritePolygon(file, *p);

    file.WriteInt(0); // object names

    file.WriteInt(int32_t(content.m_LightingGroups.size()));
    for (const auto& group : content.m_LightingGroups)
    {
        // The count has to come from the merged list, which can be shorter than the group.
        const auto sets = MergeSetsForWriting(group);
        file.WriteInt(int32_t(sets.size()));
        for (const auto& set : sets)
        {
            if (content.m_PrintProgress)
                PrintCompilerMessage("> Saving lighting set %s\n", set->m_Name.c_str());
            else
                LogMessage("> Saving lighting set %s\n", set->m_Name.c_str());
            WriteTileLightingSet(file, *set);
        }
    }

    static const std::vector<std::unique_ptr<CLUSTER>> none;
    const auto& clusters = content.m_Clusters ? *content.m_Clusters : none;
    file.WriteInt(int32_t(clusters.size()));
    for (size_t i = 0; i < clusters.size(); ++i)
    {
        const CLUSTER& cluster = *clusters[i];
        const int32_t index = int32_t(i);
        const VECTOR3 centre = GetBoxCentre(cluster.m_Box);
        file.WriteInt(index);
        file.WriteFloat(centre.x);
        file.WriteFloat(centre.y);
        file.WriteFloat(centre.z);
        file.WriteFloat(cluster.m_Radius);
        for (float f : cluster.m_Box)
            file.WriteFloat(f);
        file.WriteInt(int32_t(cluster.m_Portals.size()));
        for (const PORTAL* portal : cluster.m_Portals)
        {
            // Each cluster gets the plane turned towards itself: m_PlaneA when it is the portal's
            // far section, otherwise m_PlaneB. The section on the other side follows after the
            // points.
            const bool far = portal->m_FarSection == index;
            WritePlaneFloats(file, far ? portal->m_PlaneA : portal->m_PlaneB);
            file.WriteInt(int32_t(portal->m_Points.size()));
            for (const VECTOR3& v : portal->m_Points)
            {
                file.WriteFloat(v.x);
                file.WriteFloat(v.y);
                file.WriteFloat(v.z);
            }
            // A portal towards a cluster the world lacks (a modelled
            // entrance to whatever the scene is later placed beside) leads
            // nowhere, as an open doorway of a tile does.
            const int32_t beyond = far ? portal->m_HomeSectionCopy : portal->m_FarSection;
            file.WriteInt(beyond >= 0 && size_t(beyond) < clusters.size() ? beyond : -1);
        }
        file.WriteInt(0); // spare list
        file.WriteInt(int32_t(cluster.m_Brushes.size()));
        for (const BRUSH* brush : cluster.m_Brushes)
        {
            for (float f : brush->m_Box)
                file.WriteFloat(f);
            file.WriteInt(int32_t(brush->m_Faces.size()));
            // Each face takes nine floats, its first three corners. A null face or missing corner
            // is filled with zeros, so the face count written above stays true.
            for (const auto& face : brush->m_Faces)
                for (int k = 0; k < 3; ++k)
                {
                    const VECTOR3 v = face && k < face->GetCount() ? (*face)[k] : VECTOR3(0, 0, 0);
                    file.WriteFloat(v.x);
                    file.WriteFloat(v.y);
                    file.WriteFloat(v.z);
                }
        }
    }

    // The fallback also covers a false answer from SaveOctree, and counts on nothing having been
    // written in that case.
    if (!content.m_Octree || !SaveOctree(file, content.m_Octree))
        WriteEmptyOctree(file);

    file.WriteInt(int32_t(parameters.m_Terrain.size()));
    for (const TERRAIN_ENTRY& terrain : parameters.m_Terrain)
    {
        file.WriteInt(terrain.m_Section);
        for (float f : terrain.m_Box)
            file.WriteFloat(f);
        file.WriteString(terrain.m_MapImage.c_str());
        file.WriteString(terrain.m_FirstTexture.c_str());
        file.WriteString(terrain.m_SecondTexture.c_str());
        for (float f : terrain.m_TextureScales)
            file.WriteFloat(f);
    }

    // Two vectors per corner, list 1 before list 0, in the same polygon order as the records
    // above. They have no count of their own and are not part of the announced size: a triangle
    // adds 72 bytes here.
    for (const POLY* p : content.m_Polygons)
        if (p)
            for (int k = 0; k < p->GetCount(); ++k)
                for (const CORNER_ARRAY<VECTOR3>* list : {&p->m_CornerVectors[1], &p->m_CornerVectors[0]})
                {
                    const VECTOR3 v = list->GetCount() == p->GetCount() ? (*list)[k] : VECTOR3(0, 0, 0);
                    file.WriteFloat(v.x);
                    file.WriteFloat(v.y);
                    file.WriteFloat(v.z);
                }
    return true;
}

bool SaveWorldFileByName(const char* name, const WORLD_FILE_CONTENT& content, const SCENE_COMPILE_SETTINGS& settings)
{
    BINARY_FILE file;
    if (!name || !file.Create(name))
        return false;
    // Cleared so that an error left from earlier work does not fail this save. The individual
    // writes are not checked; a failed one shows up in this shared error value, read after closing
    // so that an error set by Close counts too.
    SetBinaryFileError(0);
    const bool saved = SaveWorldFile(file, content, settings);
    file.Close();
    return saved && GetBinaryFileError() != BINARY_FILE_ERROR_WRITE;
}

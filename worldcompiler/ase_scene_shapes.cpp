// The "TERRAIN", "SHAPEOBJECT" and "PORTAL" blocks of an ".ASE" scene.
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

#include "core/ase_text.h"
#include "core/matrix.h"
#include "core/plane.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compiler_messages.h"

namespace
{

// The shortest text a "BEZIER_POINT" line can take: no count of points may
// promise more of them than the rest of the block can hold.
constexpr size_t SHORTEST_BEZIER_POINT = sizeof("*BEZIER_POINT 0 0 0 0") - 1;

// The pointer refers to the characters of `name` itself, so it holds only while that string lives
// unchanged; the callers use it at once, within one message.
const char* NameOrUnnamed(const std::string& name)
{
    return name.empty() ? "(unnamed)" : name.c_str();
}

void CopyPair(float* out, float a, float b)
{
    out[0] = a;
    out[1] = b;
}

// The first set of a terrain patch from a diffuse slot, or the second.
void SetTerrainLayer(TERRAIN_PATCH& patch, const MATERIAL_MAP_SLOT& diffuse, bool second)
{
    (second ? patch.m_SecondDiffuse : patch.m_FirstDiffuse) = diffuse.m_BitmapName;
    // Tiling and offset come from the same slot as the bitmap name, so each layer keeps its own
    // placement of its texture.
    CopyPair(second ? patch.m_SecondTiling : patch.m_FirstTiling, diffuse.m_TileU, diffuse.m_TileV);
    CopyPair(second ? patch.m_SecondOffset : patch.m_FirstOffset, diffuse.m_OffsetU, diffuse.m_OffsetV);
}

// The height map and textures of a patch from its material; false when the
// material lacks a map the patch needs.
bool TakeTerrainMaps(TERRAIN_PATCH& patch, const MATERIAL_DATA& material)
{
    // A false return can leave the patch partly filled, so the caller must not store it then.
    if (material.m_Blend)
    {
        // A blend of two terrain materials, mixed by the generic map.
        if (material.m_Submaterials.size() != 2 || !material.m_Submaterials[0] || !material.m_Submaterials[1] ||
            material.m_Slots[MATERIAL_SLOT_GENERIC].m_BitmapName.empty())
            return false;
        const MATERIAL_DATA& first = *material.m_Submaterials[0];
        const MATERIAL_DATA& second = *material.m_Submaterials[1];
        // One height map serves the whole patch: the first submaterial's, or the second's when the
        // first names none. With neither, the patch is refused.
        patch.m_HeightMap = first.m_Slots[MATERIAL_SLOT_DISPLACEMENT].m_BitmapName;
        if (patch.m_HeightMap.empty())
            patch.m_HeightMap = second.m_Slots[MATERIAL_SLOT_DISPLACEMENT].m_BitmapName;
        if (patch.m_HeightMap.empty())
            return false;
        SetTerrainLayer(patch, first.m_Slots[MATERIAL_SLOT_DIFFUSE], false);
        SetTerrainLayer(patch, second.m_Slots[MATERIAL_SLOT_DIFFUSE], true);
        return true;
    }
    patch.m_HeightMap = material.m_Slots[MATERIAL_SLOT_DISPLACEMENT].m_BitmapName;
    if (patch.m_HeightMap.empty())
        return false;
    SetTerrainLayer(patch, material.m_Slots[MATERIAL_SLOT_DIFFUSE], false);
    // A plain material fills only the first layer. The empty second name marks the patch as having
    // one texture; its second tiling and offset stay as they were.
    patch.m_SecondDiffuse.clear();
    return true;
}

// The word after the one at `p` when it is on the same line; null otherwise.
const char* NextWordOnLine(const char* p)
{
    while (*p && !IsAseBlank(*p))
        ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A word that is the last of its line leaves `p` on the line end or the closing NUL, and both
    // give null. A short line thus cannot borrow words from the line below.
    return *p && *p != '\n' && *p != '\r' ? p : nullptr;
}

// The corners of a "MESH_FACE" line: the words after the face number, "A:"
// a "B:" b "C:" c (a label and its number may also be one word).
bool ReadFaceCorners(const char* value, int corners[3])
{
    // In "0: A: 3 B: 1 C: 2" the step past "0:" lands on "A:". Nothing follows that colon, so the
    // number is the next word, 3, and the word after it is "B:". In "A:3" the number starts two
    // characters into the label's own word.
    const char* word = NextWordOnLine(value); // past the face number
    const char labels[3] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i)
    {
        // The order of the tests matters: the second character is read only once the first is
        // known to be the label, so a read past the closing NUL cannot happen.
        if (!word || word[0] != labels[i] || word[1] != ':')
            return false;
        const char* number = word + 2;
        if (!*number || IsAseBlank(*number))
            number = NextWordOnLine(word);
        // Only the first character is tested, which turns away a label standing where a number
        // belongs, as in "A: B: 1". A negative number passes here and is refused by the caller's
        // range check.
        if (!number || !(*number == '-' || (*number >= '0' && *number <= '9')))
            return false;
        corners[i] = ReadAseInt(number);
        word = NextWordOnLine(number);
    }
    return true;
}

// The box holds the three lowest values, then the three highest: points (1, 2, 3) and (4, 0, 3)
// give 1, 0, 3, 4, 2, 3. An empty list would leave it inside out, with FLT_MAX below and -FLT_MAX
// above.
void SetBoxOfPoints(float* box, const std::vector<VECTOR3>& points)
{
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
    for (const VECTOR3& p : points)
    {
        const float v[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            box[axis] = std::min(box[axis], v[axis]);
            box[axis + 3] = std::max(box[axis + 3], v[axis]);
        }
    }
}

} // namespace

// Collects the block into a local patch and appends it only after the whole block has been read,
// is closed, raised no problem and its material gave the maps. Unlike the shape and portal
// readers, it reads on after a problem, so a name further down still reaches the message and a
// later problem replaces an earlier one.
const char* ReadAseTerrain(const char* text, const MATERIAL_LIST& materials, float sceneScale, const char* fileName)
{
    if (!text)
        return nullptr;
    const float scale = GetUsableSceneScale(sceneScale);
    const ASE_BLOCK block = FindAseBlock(text);
    SCENE_LISTS& lists = GetSceneLists();
    TERRAIN_PATCH patch;
    std::string name;
    std::string problem;
    int32_t materialRef = 0;

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (block.NextKeyword(next, keyword))
    {
        const char* value = keyword.m_Value;
        if (keyword.Is("NODE_NAME"))
        {
            // The first name that is not empty stays; names of nodes further inside the block are
            // passed over.
            if (name.empty())
                name = ReadAseQuotedName(value);
        }
        else if (keyword.Is("BBOX_MIN") || keyword.Is("BBOX_MAX"))
        {
            float v[3];
            if (!ReadAseFloats(value, v, 3))
            {
                problem = "its box has a bad number";
                continue;
            }
            // Each corner is turned to engine axes and then divided by the scale: with a scale of
            // 2, a coordinate of 10 becomes 5.
            VECTOR3 corner = AseToEngine(VECTOR3(v[0], v[1], v[2]));
            corner.DivideByScalar(scale);
            float* out = keyword.Is("BBOX_MIN") ? patch.m_BoxMin : patch.m_BoxMax;
            out[0] = corner.x;
            out[1] = corner.y;
            out[2] = corner.z;
        }
        else if (keyword.Is("MATERIAL_REF"))
            materialRef = ReadAseInt(value);
        else if (keyword.Is("BSP_CLUSTER"))
        {
            const int32_t cluster = ReadAseInt(value);
            if (cluster < 0)
            {
                problem = "its cluster is negative";
                continue;
            }
            patch.m_Cluster = cluster;
            // The scene's count can only grow here: cluster 5 raises a count of 3 to 5, while
            // cluster 2 leaves it at 3.
            lists.m_ClusterCount = std::max(lists.m_ClusterCount, cluster);
        }
    }

    // An unclosed block overrides any problem found earlier. The test for an empty list must come
    // before the lookup below, whose fallback to entry 0 needs at least one material.
    if (!block.m_Closed)
        problem = "the text ends inside its block";
    else if (problem.empty() && materials.empty())
        problem = "the scene has no materials";
    if (!problem.empty())
    {
        PrintCompilerMessage("WARNING - %s: terrain \"%s\" dropped: %s.\n", fileName, NameOrUnnamed(name),
                             problem.c_str());
        // After a closed block the scene scan goes on behind the dropped terrain; null tells it
        // that the text ran out.
        return block.m_Closed ? block.m_End : nullptr;
    }
    // A reference outside the list, at either end, takes the first material.
    if (materialRef < 0 || size_t(materialRef) >= materials.size())
        materialRef = 0;
    const MATERIAL_DATA* material = materials[size_t(materialRef)].get();
    // A null material, or one without the needed maps, leaves the patch out with no message, and
    // the block still counts as read.
    if (material && TakeTerrainMaps(patch, *material))
        lists.m_Terrain.push_back(std::move(patch));
    return block.m_End;
}

// Works on local values and writes to `shape` only at the end, so a null return leaves the
// caller's shape untouched. Order matters inside the block: the first three matrix rows must
// precede "TM_ROW3", which inverts them, and the point count must precede the points.
const char* ReadAseShape(const char* text, SPLINE_SHAPE& shape, const char* fileName)
{
    if (!text)
        return nullptr;
    const ASE_BLOCK block = FindAseBlock(text);
    MATRIX matrix;
    std::vector<VECTOR3> points;
    std::string name;
    std::string problem;

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (problem.empty() && block.NextKeyword(next, keyword))
    {
        const char* value = keyword.m_Value;
        if (keyword.Is("NODE_NAME"))
            name = ReadAseQuotedName(value);
        else if (keyword.Is("TM_ROW0") || keyword.Is("TM_ROW1") ||
                 keyword.Is("TM_ROW2"))
        {
            float v[3];
            if (!ReadAseFloats(value, v, 3))
            {
                problem = "its transform has a bad number";
                break;
            }
            // The row number is the digit after "TM_ROW", so "TM_ROW2" gives '2' - '0' = 2.
            const int row = keyword.m_Word[6] - '0';
            matrix.SetRow(row, VECTOR3(v[0], v[1], v[2]));
            // The fourth column has to be 0 in these rows for the affine inverse taken at
            // "TM_ROW3".
            matrix.m[row][3] = 0.0f;
        }
        else if (keyword.Is("TM_ROW3"))
        {
            // The translation is not part of the shape's matrix: its
            // fourth row stays (0, 0, 0, 1).
            matrix.InvertAffine();
        }
        else if (keyword.Is("BEZIER_POINTS"))
        {
            const int32_t count = ReadAseInt(value);
            // Bounds the allocation by the text that is left: the shortest point line has 21
            // characters, so 210 remaining bytes allow 10 points and a count of 11 is refused.
            const size_t room = size_t(block.m_End - value) / SHORTEST_BEZIER_POINT;
            if (count < 0 || size_t(count) > room)
            {
                problem = "its point count " + std::to_string(count) + " does not fit the text";
                break;
            }
            // Points that no later line sets stay at the origin, and a second count starts the
            // list afresh.
            points.assign(size_t(count), VECTOR3(0, 0, 0));
        }
        else if (keyword.Is("BEZIER_POINT"))
        {
            const int32_t index = ReadAseInt(value);
            // Before any count has been read the list is empty, so every index fails here.
            if (index < 0 || size_t(index) >= points.size())
            {
                problem = "point index " + std::to_string(index) + " is outside its " + std::to_string(points.size()) +
                          " points";
                break;
            }
            float v[3];
            if (!ReadAseFloats(NextAseWord(value), v, 3))
            {
                problem = "point " + std::to_string(index) + " has a bad number";
                break;
            }
            points[size_t(index)] = AseToEngine(VECTOR3(v[0], v[1], v[2]));
        }
    }

    if (problem.empty() && !block.m_Closed)
        problem = "the text ends inside its block";
    if (!problem.empty())
    {
        PrintCompilerMessage("WARNING - %s: shape \"%s\" dropped: %s.\n", fileName, NameOrUnnamed(name),
                             problem.c_str());
        // Null is returned even when the block is closed, since it is the caller's sign to drop
        // the shape; the scene scan then looks up the block's end itself.
        return nullptr;
    }
    shape.m_Matrix = matrix;
    shape.m_Points = std::move(points);
    shape.m_Name = name;
    return block.m_End;
}

// Vertices give the extent and a face gives the plane; from these the portal is rebuilt as a
// four-cornered rectangle. Faces are checked against the vertices read so far, so the vertex lines
// must come first. The first problem ends the scan and is the one reported.
const char* ReadAsePortal(const char* text, PORTAL_LIST& portals, const char* fileName)
{
    if (!text)
        return nullptr;
    const ASE_BLOCK block = FindAseBlock(text);
    std::vector<VECTOR3> points;
    PLANE plane;
    bool hasPlane = false;
    // -1 stands for a cluster that the block does not give.
    int32_t clusters[2] = {-1, -1};
    std::string name;
    std::string problem;

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (problem.empty() && block.NextKeyword(next, keyword))
    {
        const char* value = keyword.m_Value;
        if (keyword.Is("NODE_NAME"))
        {
            if (name.empty())
                name = ReadAseQuotedName(value);
        }
        else if (keyword.Is("MESH_VERTEX"))
        {
            float v[3];
            // The vertex number on the line is skipped: vertices are stored in the order they
            // come, and face corners count in that order.
            if (!ReadAseFloats(NextAseWord(value), v, 3))
            {
                problem = "a vertex has a bad number";
                break;
            }
            points.push_back(AseToEngine(VECTOR3(v[0], v[1], v[2])));
        }
        else if (keyword.Is("MESH_FACE"))
        {
            int corners[3];
            if (!ReadFaceCorners(value, corners))
            {
                problem = "a face is not \"A: a B: b C: c\"";
                break;
            }
            for (int corner : corners)
                if (corner < 0 || size_t(corner) >= points.size())
                    problem = "face corner " + std::to_string(corner) + " is outside its " +
                              std::to_string(points.size()) + " vertices";
            // The loop above can only record a bad corner; this leaves the scan before the corners
            // are used as indices.
            if (!problem.empty())
                break;
            PLANE face;
            face.FromPoints(points[size_t(corners[0])], points[size_t(corners[1])], points[size_t(corners[2])]);
            // A face without area has no plane to give.
            if (face.GetNormal().LengthSquared() != 0.0f)
            {
                // Each face with an area replaces the plane of the one before, so the last such
                // face decides.
                plane = face;
                hasPlane = true;
            }
        }
        else if (keyword.Is("BSPPORTAL_CLUSTER1") || keyword.Is("BSPPORTAL_CLUSTER2"))
        {
            const int32_t cluster = ReadAseInt(value);
            // -1 passes, as it equals the value for no cluster; -2 and below are refused.
            if (cluster < -1)
            {
                problem = "cluster " + std::to_string(cluster) + " is negative";
                break;
            }
            clusters[keyword.Is("BSPPORTAL_CLUSTER1") ? 0 : 1] = cluster;
        }
    }

    if (problem.empty() && !block.m_Closed)
        problem = "the text ends inside its block";
    if (problem.empty() && !hasPlane)
        problem = "it has no face with an area";

    std::vector<VECTOR3> rectangle;
    if (problem.empty())
    {
        // Lay the points flat (the plane's normal onto -z), take their box
        // there, and stand its rectangle back up in the plane.
        MATRIX flatten;
        // With a normal already at (0, 0, -1) nothing turns: vertices (0, 0, 5), (4, 0, 5) and (4,
        // 2, 5) give a low of (0, 0, 5) and a high of (4, 2, 5), and the triangle becomes a
        // rectangle of 4 by 2 at z 5.
        flatten.FromVectorToVector(plane.GetNormal(), VECTOR3(0, 0, -1));
        VECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX);
        VECTOR3 high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const VECTOR3& point : points)
        {
            VECTOR3 flat;
            TransformNormal(flat, point, flatten);
            low = VECTOR3(std::min(low.x, flat.x), std::min(low.y, flat.y), std::min(low.z, flat.z));
            high = VECTOR3(std::max(high.x, flat.x), std::max(high.y, flat.y), std::max(high.z, flat.z));
        }
        // The matrix is a pure rotation, so its transpose is its inverse and undoes the
        // flattening.
        MATRIX standUp = flatten;
        standUp.Transpose();
        // The corners run round the rectangle, not across it, and all take the lowest z, so they
        // lie in one plane even when the vertices do not quite.
        const VECTOR3 corners[4] = {{low.x, low.y, low.z}, {high.x, low.y, low.z}, {high.x, high.y, low.z},
                                    {low.x, high.y, low.z}};
        for (const VECTOR3& corner : corners)
        {
            VECTOR3 back;
            TransformNormal(back, corner, standUp);
            rectangle.push_back(back);
        }
        // Corner 0 carries the low x and y, corner 2 the high ones. Vertices that are finite on
        // their own can still overflow while being turned.
        if (!IsFinite(rectangle[0]) || !IsFinite(rectangle[2]))
            problem = "its points are too far apart";
    }
    if (!problem.empty())
    {
        PrintCompilerMessage("WARNING - %s: portal \"%s\" dropped: %s.\n", fileName, NameOrUnnamed(name),
                             problem.c_str());
        return block.m_Closed ? block.m_End : nullptr;
    }

    auto portal = std::make_unique<PORTAL>();
    portal->m_Points = std::move(rectangle);
    portal->m_HasPoints = true;
    // The cluster build and the writer find a portal's home by the second copy.
    portal->m_HomeSection = portal->m_HomeSectionCopy = clusters[0];
    portal->m_FarSection = clusters[1];
    // The same three corners in opposite order give two planes that face opposite ways, one for
    // each side of the portal.
    portal->m_PlaneA.FromPoints(portal->m_Points[0], portal->m_Points[1], portal->m_Points[2]);
    portal->m_PlaneB.FromPoints(portal->m_Points[2], portal->m_Points[1], portal->m_Points[0]);
    // The box is taken from the portal's own points, as `rectangle` was moved from above; it
    // bounds the rebuilt rectangle, not the vertices read.
    SetBoxOfPoints(portal->m_Box, portal->m_Points);
    portals.push_back(std::move(portal));
    return block.m_End;
}

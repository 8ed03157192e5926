/*
 * Builds a drawable mesh from an imported description of vertices, faces, corner normals, texture
 * faces and material ids. The description is checked first, so the building steps can index it
 * without testing again. Material ids then become subsets with textures, and vertices whose
 * corners disagree on normal or mapping are split. The split passes share three things: the
 * growing vertex array, the 32-bit corner indices and a list telling which original vertex each
 * copy came from. Buffers, skin weights and bounds are made once the vertex count is final. If
 * building fails midway, the half-filled mesh is emptied again.
 */
#include "worldcompiler/mesh_import.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_map>

#include "core/matrix.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/mesh_services.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/imported_mesh_checks.h"
#include "worldcompiler/mesh_import_materials.h"
#include "worldcompiler/skin_weights.h"

namespace
{

// Greatest difference, on each axis separately, at which two texture coordinates count as the
// same: 0.500 and 0.508 share a vertex, 0.500 and 0.520 do not.
constexpr float TEXTURE_MATCH = 0.01f;
// How far back the texture-coordinate split looks for a vertex to share.
constexpr int TEXTURE_REUSE_WINDOW = 8;

// Texture-layer flag words.
constexpr int32_t LAYER_DIFFUSE = 0x500;
// Second layer of a subset that has both textures; a subset with a reflection texture alone uses
// the word below instead.
constexpr int32_t LAYER_REFLECT_OVER_DIFFUSE = 0x10200;
constexpr int32_t LAYER_REFLECT_ONLY = 0x10500;

// ---- the index of vertices by position and texture coordinates ----

// The exact bits of position and coordinates, with -0 taken as 0 so that
// the key agrees with ==. A value that is NaN equals nothing, so such a
// vertex has no key.
struct POINT_KEY
{
    // Position x, y, z, then u, v, in the order MakePointKey writes them. Equality compares these
    // words, not floats.
    uint32_t m_Bits[5];
    bool operator==(const POINT_KEY&) const = default;
};

// Xor and multiply, one 32-bit word at a time. A multiplication carries upwards only, and simple
// floats such as 1.0 or 2.0 have all their low bits zero, so the last step folds the high bits
// down. Without it such keys would collide in a table that picks its bucket from the low bits.
struct POINT_KEY_HASH
{
    size_t operator()(const POINT_KEY& key) const
    {
        uint64_t hash = 1469598103934665603ull;
        for (uint32_t bits : key.m_Bits)
            hash = (hash ^ bits) * 1099511628211ull;
        return size_t(hash ^ (hash >> 29));
    }
};

// On false the key is only partly filled and must not be used.
bool MakePointKey(const IMPORT_VERTEX& vertex, POINT_KEY& key)
{
    const float values[5] = {vertex.m_Position.x, vertex.m_Position.y, vertex.m_Position.z, vertex.m_U, vertex.m_V};
    for (int i = 0; i < 5; ++i)
    {
        if (std::isnan(values[i]))
            return false;
        // The comparison is true for -0.0f as well, so both zeros store 0; any other value keeps
        // its own bits, 1.0f for example 0x3F800000.
        key.m_Bits[i] = values[i] == 0.0f ? 0u : std::bit_cast<uint32_t>(values[i]);
    }
    return true;
}

// The vertices that share a position and texture coordinates, each group
// chained in index order (vertices are only ever added at the end).
class SAME_POINT_GROUPS
{
public:
    // Must be called once for each vertex, with indices 0, 1, 2 and so on, because the call's
    // place in m_Next is taken to be the vertex index. The slot is therefore added before the key
    // is tried: a vertex with a NaN also needs one, or later indices would be off by one.
    void Add(int32_t index, const IMPORT_VERTEX& vertex)
    {
        m_Next.push_back(-1);
        POINT_KEY key;
        if (!MakePointKey(vertex, key))
            return;
        // A new group has this vertex as both first and last. Otherwise the old last vertex is
        // linked to it: with 2, 5 and 9 at one point, First gives 2, Next(2) gives 5, Next(5)
        // gives 9 and Next(9) gives -1.
        auto [entry, added] = m_Groups.try_emplace(key, index, index);
        if (!added)
        {
            m_Next[size_t(entry->second.second)] = index;
            entry->second.second = index;
        }
    }
    // Answers -1 when no vertex with these exact values was added, or when one of them is NaN.
    int32_t First(const IMPORT_VERTEX& vertex) const
    {
        POINT_KEY key;
        if (!MakePointKey(vertex, key))
            return -1;
        const auto entry = m_Groups.find(key);
        return entry == m_Groups.end() ? -1 : entry->second.first;
    }
    int32_t Next(int32_t index) const { return m_Next[size_t(index)]; }
    void Reserve(size_t count)
    {
        m_Groups.reserve(count);
        m_Next.reserve(count);
    }

private:
    // First and last vertex of each group.
    std::unordered_map<POINT_KEY, std::pair<int32_t, int32_t>, POINT_KEY_HASH> m_Groups;
    // For each added vertex the next one in its group, -1 at the end of the chain.
    std::vector<int32_t> m_Next;
};

// (n + m) / 2 at unit length, or as it is when that is zero.
VECTOR3 BlendNormals(const VECTOR3& n, const VECTOR3& m)
{
    VECTOR3 blend = (n + m) * 0.5f;
    blend.Normalise();
    return blend;
}

// A NaN on either side compares false, so such coordinates match nothing, not even themselves.
bool CloseCoordinates(float a, float b)
{
    return std::fabs(a - b) <= TEXTURE_MATCH;
}

// ---- checks of the description ----

bool CheckDescription(const MESH_IMPORT& import)
{
    // Everything BuildCheckedMesh relies on is tested here, before the mesh is touched. The first
    // failure is reported and ends the check.
    const char* name = import.m_ObjectName.c_str();
    if (!import.m_Mesh)
    {
        PrintCompilerMessage("ERROR - object '%s' has no mesh to fill!\n", name);
        return false;
    }
    if (import.m_Vertices.empty())
    {
        PrintCompilerMessage("ERROR - object '%s' has no vertices!\n", name);
        return false;
    }
    if (import.m_Faces.empty())
    {
        PrintCompilerMessage("ERROR - object '%s' has no faces!\n", name);
        return false;
    }
    // The list may be shorter than the face list; AssignSubsets pads it. Only an empty one is
    // refused.
    if (import.m_MaterialIds.empty())
    {
        PrintCompilerMessage("ERROR - object '%s' has no t-faces (materials) !\n", name);
        return false;
    }
    if (!import.m_Material)
    {
        PrintCompilerMessage("ERROR - object '%s' has no material!\n", name);
        return false;
    }
    const size_t vertices = import.m_Vertices.size();
    if (vertices > size_t(IMPORT_VERTEX_LIMIT))
    {
        PrintCompilerMessage("ERROR - object '%s' has too many vertices (%i)!\n", name, int(vertices));
        return false;
    }
    const size_t faces = import.m_Faces.size();
    if (faces > size_t(IMPORT_FACE_LIMIT))
    {
        PrintCompilerMessage("ERROR - object '%s' has too many faces (%i)!\n", name, int(faces));
        return false;
    }
    // The splitting and the skinning index the vertex array with these numbers, so one index past
    // the end has to stop the import here. The message counts faces from 1 but vertices from 0.
    for (size_t f = 0; f < faces; ++f)
        for (uint16_t v : import.m_Faces[f].m_Vertices)
            if (v >= vertices)
            {
                PrintCompilerMessage("ERROR - object '%s' face %i uses vertex %i, which does not exist!\n", name,
                                     int(f) + 1, int(v));
                return false;
            }
    // Faces beyond the end of the texture face list are allowed and simply get no mapping from it.
    // The texture split uses the same smaller count, and it reads no texture indices when there
    // are no texture vertices, so neither case needs checking.
    if (!import.m_TextureVertices.empty())
    {
        const size_t textured = std::min(faces, import.m_TextureFaces.size());
        for (size_t f = 0; f < textured; ++f)
            for (int32_t t : import.m_TextureFaces[f].m_Corners)
                if (t < 0 || size_t(t) >= import.m_TextureVertices.size())
                {
                    PrintCompilerMessage("ERROR - object '%s' face %i uses texture vertex %i, which does not exist!\n",
                                         name, int(f) + 1, int(t));
                    return false;
                }
    }
    // Normals that are to be recomputed need not be supplied; otherwise each face must bring its
    // three.
    if (!import.m_RecomputeNormals && import.m_CornerNormals.size() < faces)
    {
        PrintCompilerMessage("ERROR - object '%s' has vertex normals for %i of its %i faces!\n", name,
                             int(import.m_CornerNormals.size()), int(faces));
        return false;
    }
    // The format number is used later as the count of texture coordinate sets, so it also bounds
    // how many floats FillVertexBuffer writes per vertex.
    if (import.m_VertexFormat < 0 || import.m_VertexFormat >= IMPORT_VERTEX_FORMAT_COUNT)
    {
        PrintCompilerMessage("ERROR - object '%s' has an unknown vertex format (%i)!\n", name, import.m_VertexFormat);
        return false;
    }
    // Influences are given per original vertex or not at all. Copies made by the splits find
    // theirs through the list of sources.
    if (!import.m_Influences.empty() && import.m_Influences.size() != vertices)
    {
        PrintCompilerMessage("ERROR - object '%s' has bone influences for %i of its %i vertices!\n", name,
                             int(import.m_Influences.size()), int(vertices));
        return false;
    }
    return true;
}

// ---- materials, subsets and textures ----

// Each face's material id made good (bad ids become 0, equal submaterials
// one id); the distinct ids in order of first appearance become the subsets.
// Answers each face's subset.
std::vector<int32_t> AssignSubsets(MESH_IMPORT& import, std::vector<int32_t>& subsetIds)
{
    const MATERIAL_DATA& material = *import.m_Material;
    // Signed and 64-bit, so a negative id compares correctly. With no records at all each id is
    // bad and becomes 0.
    const int64_t records = int64_t(material.m_SubmaterialRecords.size());
    const size_t faces = import.m_Faces.size();
    import.m_MaterialIds.resize(faces, -1); // a face without an id has a bad one
    // `merged` remembers FindEqualMaterial's answer, so the search runs once per id. Suppose the
    // faces have ids 3, 1, 3, 7 and material 7 is found equal to 1: the subset ids become {3, 1}
    // and the faces get subsets 0, 1, 0, 1.
    std::unordered_map<int32_t, int32_t> merged, subsetOf;
    std::vector<int32_t> faceSubsets(faces);
    bool bad = false;
    for (size_t f = 0; f < faces; ++f)
    {
        int32_t& id = import.m_MaterialIds[f];
        if (id < 0 || id >= records)
        {
            id = 0;
            bad = true;
        }
        else if (!material.m_Submaterials.empty() && size_t(id) < material.m_Submaterials.size())
        {
            auto [entry, added] = merged.try_emplace(id, id);
            if (added)
                entry->second = FindEqualMaterial(material.m_Submaterials, id);
            id = entry->second;
        }
        // The size is read before the push below, so a new id gets the position it is about to
        // take in subsetIds.
        auto [entry, added] = subsetOf.try_emplace(id, int32_t(subsetIds.size()));
        if (added)
            subsetIds.push_back(id);
        faceSubsets[f] = entry->second;
    }
    if (bad)
        PrintCompilerMessage("WARNING - object '%s' has bad material ids assigned to its faces.\n",
                             import.m_ObjectName.c_str());
    return faceSubsets;
}

// Appends a texture the list then holds; a texture the list could not take
// is given back.
bool AppendTexture(POINTER_ARRAY<TEXTURE>& list, TEXTURE* texture)
{
    // An append that leaves the count as it was has failed. A null texture is appended like any
    // other, which keeps the list's positions in step with the names.
    const int before = list.GetCount();
    if (list.Append(texture) != before)
        return true;
    if (texture)
        ReleaseMeshTexture(texture);
    return false;
}

// One entry of the mesh's texture list with its bump map (the renderer's
// blank one without a bump name). The names are kept even where no texture
// could be loaded (no renderer), so the mesh writes back whole.
bool AddTextureEntry(MESH& mesh, const std::string& name, const std::string& bump, FILEREADER* source)
{
    // Each successful call adds one item to each of the four lists, so one index fits textures,
    // names, bump maps and bump names. A failure may leave them uneven; the whole import is then
    // discarded.
    if (!AppendTexture(mesh.m_Textures, g_Renderer ? g_Renderer->LoadTexture(name.c_str(), source) : nullptr))
        return false;
    mesh.m_TextureNames.push_back(name);
    TEXTURE* bumpMap = bump.empty() ? GetBlankBumpMap()
                                    : g_Renderer ? g_Renderer->LoadBumpMap(bump.c_str(), source) : nullptr;
    if (!AppendTexture(mesh.m_BumpMaps, bumpMap))
        return false;
    mesh.m_BumpMapNames.push_back(bump.empty() ? std::string(BLANK_BUMPMAP_NAME) : bump);
    return true;
}

// Subsets with their textures and layers, one per subset id; false when
// memory ran out. `layered` tells whether any subset has a layer.
bool BuildSubsets(MESH& mesh, const MATERIAL_DATA& material, const std::vector<int32_t>& subsetIds,
                  FILEREADER* source, bool& layered)
{
    layered = false;
    for (int32_t id : subsetIds)
    {
        // The unique_ptr owns the subset until the list has taken it, so a failed append frees it.
        // Ownership is released only afterwards.
        std::unique_ptr<MESH_SUBSET> owned(new (std::nothrow) MESH_SUBSET());
        const int before = mesh.m_Subsets.GetCount();
        if (!owned || mesh.m_Subsets.Append(owned.get()) == before)
            return false;
        MESH_SUBSET* subset = owned.release();
        // The empty subset stays in the list, because the faces refer to subsets by position.
        if (size_t(id) >= material.m_SubmaterialRecords.size())
            continue; // a material without records: nothing to draw with
        const MATERIAL_TEXTURE_RECORD& record = material.m_SubmaterialRecords[size_t(id)];
        // Position of the first texture this subset is about to add. With three textures already
        // in the list, the diffuse one lands at 3 and a reflection one after it at 4, which is
        // what `first + 1` below counts on.
        const int32_t first = mesh.m_Textures.GetCount();
        const bool diffuse = !record.m_Diffuse.empty();
        const bool reflect = !record.m_Reflect.empty();
        if ((diffuse && !AddTextureEntry(mesh, record.m_Diffuse, record.m_Bump, source)) ||
            (reflect && !AddTextureEntry(mesh, record.m_Reflect, record.m_Bump, source)))
            return false;
        if (diffuse && reflect)
            subset->m_Layers = {{LAYER_DIFFUSE, first, 0}, {LAYER_REFLECT_OVER_DIFFUSE, first + 1, 0}};
        else if (diffuse)
            subset->m_Layers = {{LAYER_DIFFUSE, first, 0}};
        else if (reflect)
            subset->m_Layers = {{LAYER_REFLECT_ONLY, first, 0}};
        layered = layered || diffuse || reflect;
        if (record.m_Opacity)
        {
            subset->m_Flags |= SUBSET_FLAG_ALPHA_TESTED;
            mesh.m_Flags |= MESH_FLAG_ALPHA_TESTED;
        }
    }
    return true;
}

// ---- buffers ----

bool FillIndexBuffers(MESH& mesh, const std::vector<IMPORT_CORNERS>& corners, const std::vector<int32_t>& faceSubsets,
                      int vertexCount)
{
    // Collects the face numbers of each subset, then writes one 16-bit index buffer per subset
    // from them. Faces and vertices are both narrowed to 16 bits here, so neither import limit may
    // be raised above 65536.
    std::vector<std::vector<uint16_t>> faceLists;
    for (size_t f = 0; f < faceSubsets.size(); ++f)
        AppendToIndexList(faceLists, faceSubsets[f], uint16_t(f));
    // Gives exactly one list per subset, so the lookup by subset number below stays in range.
    faceLists.resize(size_t(mesh.m_Subsets.GetCount()));
    for (int s = 0; s < mesh.m_Subsets.GetCount(); ++s)
    {
        MESH_SUBSET* subset = mesh.m_Subsets[s];
        std::vector<uint16_t>& faces = faceLists[size_t(s)];
        // Three indices per face: 10 faces make a count of 30 and 10 triangles.
        const int count = int(faces.size()) * 3;
        if (!subset->CreateIndexBuffer(count))
            return false;
        void* data = nullptr;
        if (subset->m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
            return false;
        auto* out = static_cast<uint16_t*>(data);
        for (uint16_t f : faces)
            for (int32_t v : corners[f])
                *out++ = uint16_t(v);
        subset->m_IndexBuffer->Unlock();
        subset->m_IndexCount = count;
        subset->m_TriangleCount = count / 3;
        // The subsets share a single vertex buffer, so each records 0 and the full vertex count
        // instead of a range of its own.
        subset->m_Values[0] = 0;
        subset->m_Values[1] = vertexCount;
        subset->m_FaceNumbers = std::move(faces);
    }
    return true;
}

bool FillVertexBuffer(MESH& mesh, const std::vector<IMPORT_VERTEX>& vertices)
{
    // A skinned mesh gets a dynamic buffer in the default pool, since Direct3D 9 does not allow
    // dynamic usage in the managed pool. The usage here and the pool below have to change
    // together. The skinned flag must be set before this call.
    const bool skinned = mesh.IsSkinned();
    DWORD usage = skinned ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : 0;
    if (!HasHardwareVertexProcessing())
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    // An FVF of 0 makes a buffer without a fixed-function format, used when the renderer works
    // with shader vertex buffers.
    const DWORD fvf = g_Renderer && g_Renderer->m_ShaderVertexBuffers ? 0 : mesh.GetBufferFormat();
    const UINT length = UINT(vertices.size()) * UINT(mesh.m_VertexStride);
    if (CreateMeshVertexBuffer(length, usage, fvf, skinned ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                               &mesh.m_VertexBuffer) != D3D_OK ||
        !mesh.m_VertexBuffer)
        return false;
    uint8_t* data = mesh.LockVertices();
    if (!data)
        return false;
    const bool colour = mesh.HasColourSlot();
    const int sets = mesh.m_TexCoordSetCount;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const IMPORT_VERTEX& v = vertices[i];
        // Floats of one vertex in buffer order: position, normal, an optional colour slot, then
        // the coordinate sets. Four sets with colour need 6 + 1 + 8 = 15 of the 19 places.
        float values[19] = {v.m_Position.x, v.m_Position.y, v.m_Position.z, v.m_Normal.x, v.m_Normal.y, v.m_Normal.z};
        int n = 6;
        if (colour)
            values[n++] = 0.0f;
        // Room for four sets. The loop below reads two floats per set, so a set count above 4
        // would run past the end.
        const float coordinates[8] = {v.m_U, v.m_V, v.m_Extra[0], v.m_Extra[1],
                                      v.m_Extra[2], v.m_Extra[3], v.m_Extra[4], v.m_Extra[5]};
        for (int k = 0; k < 2 * sets; ++k)
            values[n++] = coordinates[k];
        // Copies just the floats filled in, which must fit the stride: one set without colour is 8
        // floats, 32 bytes. Any remaining bytes of the stride are left unwritten.
        std::memcpy(data + i * size_t(mesh.m_VertexStride), values, size_t(n) * sizeof(float));
    }
    mesh.UnlockVertices();
    return true;
}

// A failed import leaves nothing half-built behind.
void DiscardMeshContents(MESH& mesh, uint32_t flags)
{
    // Undoes what BuildCheckedMesh may have set before its last failure return; a field newly set
    // before that point must be reset here too. Bounds and sphere are missing because they are
    // computed after it. The flags return to the values passed in, while the other fields become
    // empty rather than regaining earlier contents.
    mesh.m_Subsets.DeleteAll();
    mesh.ReleaseAllBuffers();
    mesh.ReleaseTextures();
    mesh.m_TextureNames.clear();
    mesh.m_BumpMapNames.clear();
    mesh.SetFaceCount(0);
    mesh.m_PositionCache.clear();
    mesh.m_HasPositionCache = false;
    mesh.m_Tangents.clear();
    mesh.m_Binormals.clear();
    mesh.m_SkinnedTexCoords.clear();
    mesh.m_VertexRestNormals.clear();
    delete mesh.m_Skin;
    mesh.m_Skin = nullptr;
    mesh.m_VertexCount = 0;
    mesh.m_ActiveVertexCount = 0;
    mesh.m_VertexStride = 0;
    mesh.m_VertexFormat = 0;
    mesh.m_TexCoordSetCount = 0;
    mesh.m_HeaderValue = 0.0f;
    mesh.m_Flags = flags;
}

// Everything after the description has been checked; 0 leaves the mesh
// part-built for the caller to discard.
int BuildCheckedMesh(MESH_IMPORT& import, FILEREADER* source)
{
    MESH& mesh = *import.m_Mesh;
    const char* name = import.m_ObjectName.c_str();
    const MATERIAL_DATA& material = *import.m_Material;
    const size_t faceCount = import.m_Faces.size();

    // Neighbours are found from the faces alone, so this must run while adjoining faces still name
    // the same vertices. After the splits the two sides of a hard edge or mapping seam can have
    // different numbers.
    if (import.m_RecomputeNormals)
        ComputeImportedVertexNormals(import.m_Vertices, import.m_CornerNormals, import.m_Faces);
    BuildImportedFaceNeighbours(import.m_Faces);

    std::vector<int32_t> subsetIds;
    const std::vector<int32_t> faceSubsets = AssignSubsets(import, subsetIds);
    // The mesh chunk's header value carries the material's transparency.
    mesh.m_HeaderValue = material.m_Transparency;
    if (material.m_Transparency > 0.0f)
        mesh.m_Flags |= MESH_FLAG_DEFERRED;
    bool layered = false;
    if (!BuildSubsets(mesh, material, subsetIds, source, layered))
        return 0;

    // 32-bit copies of the 16-bit face indices. Splitting can push the vertex count past what 16
    // bits hold, and the excess has to be noticed before the indices are narrowed again.
    std::vector<IMPORT_CORNERS> corners(faceCount);
    for (size_t f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            corners[f][size_t(c)] = import.m_Faces[f].m_Vertices[c];
    // At first each vertex is its own source; the splits append an entry per copy.
    std::vector<int32_t> sources(import.m_Vertices.size());
    std::iota(sources.begin(), sources.end(), 0);
    // Normals go first, so that a copy made at a mapping seam takes over a finished normal. In the
    // other order each side of the seam would blend only its own corners, and the seam would show
    // in the shading.
    const int normalSplits = SplitImportedNormals(import.m_Vertices, sources, corners, import.m_CornerNormals);
    const int mappingSplits = SplitImportedTextureCoordinates(import.m_Vertices, sources, corners,
                                                              import.m_TextureFaces, import.m_TextureVertices);
    const int vertexCount = int(import.m_Vertices.size());
    // The earlier check counted the vertices before splitting, so the limit is tested again here,
    // ahead of the narrowing below.
    if (vertexCount > IMPORT_VERTEX_LIMIT)
    {
        PrintCompilerMessage("ERROR - object '%s' has too many vertices (%i) after splitting!\n", name, vertexCount);
        return 0;
    }
    for (size_t f = 0; f < faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            import.m_Faces[f].m_Vertices[c] = uint16_t(corners[f][size_t(c)]);

    const int gradientSplits = ComputeImportedTangents(mesh, import.m_Vertices, import.m_Faces);
    PrintCompilerMessage("ATTENTION : %i vertices were duplicated due to mapping coordinate conflicts !!\n",
                         mappingSplits);
    PrintCompilerMessage("ATTENTION : %i vertices were duplicated due to vertex normal conflicts !!\n", normalSplits);
    PrintCompilerMessage("ATTENTION : %i vertices were duplicated due to texture gradient conflicts !!\n",
                         gradientSplits);

    if (!import.m_Influences.empty())
    {
        // Every copy of a vertex carries the influences of the vertex it came from.
        std::vector<SKIN_ENTRY> influences(static_cast<size_t>(vertexCount));
        for (size_t i = 0; i < influences.size(); ++i)
            influences[i] = import.m_Influences[size_t(sources[i])];
        // The mesh takes ownership of the skin; DiscardMeshContents deletes it if a later step
        // fails.
        mesh.m_Skin = BuildSkinWeights(influences, import.m_Vertices, MATRIX()).release();
        if (!mesh.m_Skin)
            return 0;
        mesh.m_Flags |= MESH_FLAG_SKINNED;
    }

    // The layout: position and normal, then the format's coordinate sets (at
    // least one when a subset is textured, so its layers have coordinates).
    int sets = import.m_VertexFormat;
    if (layered)
        sets = std::max(sets, 1);
    mesh.m_TexCoordSetCount = sets;
    // The set count goes into the format's texture count bits: two sets give 0x002 | 0x010 | 0x200
    // = 0x212. The stride is asked for last, as it is worked out from the mesh's own fields.
    mesh.m_VertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | (DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT);
    mesh.m_VertexStride = mesh.GetLayoutStride();

    mesh.m_PositionCache.resize(size_t(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
        mesh.m_PositionCache[size_t(i)] = import.m_Vertices[size_t(i)].m_Position;
    mesh.m_HasPositionCache = true;
    // Coordinates are packed without gaps, 2 * sets floats per vertex, so vertex i starts at i * 2
    // * sets: with one set, vertex 3 has floats 6 and 7.
    if (mesh.IsSkinned())
    {
        mesh.m_VertexRestNormals.resize(size_t(vertexCount));
        mesh.m_SkinnedTexCoords.clear();
        for (int i = 0; i < vertexCount; ++i)
        {
            const IMPORT_VERTEX& v = import.m_Vertices[size_t(i)];
            mesh.m_VertexRestNormals[size_t(i)] = v.m_Normal;
            const float coordinates[8] = {v.m_U, v.m_V, v.m_Extra[0], v.m_Extra[1],
                                          v.m_Extra[2], v.m_Extra[3], v.m_Extra[4], v.m_Extra[5]};
            mesh.m_SkinnedTexCoords.insert(mesh.m_SkinnedTexCoords.end(), coordinates, coordinates + 2 * sets);
        }
    }

    if (!FillIndexBuffers(mesh, corners, faceSubsets, vertexCount))
        return 0;
    mesh.m_VertexCount = vertexCount;
    mesh.m_ActiveVertexCount = vertexCount;
    if (!FillVertexBuffer(mesh, import.m_Vertices))
        return 0;

    // No step from here on makes the import fail.
    mesh.SetFaceCount(int(faceCount));
    for (size_t f = 0; f < faceCount; ++f)
    {
        std::memcpy(mesh.m_Faces[f].m_Vertices, import.m_Faces[f].m_Vertices, sizeof(mesh.m_Faces[f].m_Vertices));
        std::memcpy(mesh.m_Faces[f].m_Neighbours, import.m_Faces[f].m_Neighbours,
                    sizeof(mesh.m_Faces[f].m_Neighbours));
    }
    mesh.ComputeFacePlanes();

    mesh.ComputeBounds();
    // The sphere is centred on the middle of the box and reaches the farthest vertex, so
    // ComputeBounds must come first. It encloses all vertices but need not be the smallest such
    // sphere.
    const VECTOR3 centre = (mesh.m_BoxMin + mesh.m_BoxMax) * 0.5f;
    float radius = 0.0f;
    for (const VECTOR3& p : mesh.m_PositionCache)
        radius = std::max(radius, (p - centre).Length());
    mesh.m_SphereCentre = centre;
    mesh.m_SphereRadius = radius;

    mesh.BuildLevels();
    mesh.CreateTangentVertexBuffer();
    mesh.BuildSubmeshIndexBuffers();

    // Taking the two kinds of copies away gives back the imported count: 120 vertices with 15
    // mapping and 5 normal splits are reported as 100 original.
    PrintCompilerMessage("'%s' - %i vertices (%i original), %i faces, %i textures\n", name, vertexCount,
                         vertexCount - mappingSplits - normalSplits, int(faceCount), mesh.m_Textures.GetCount());
    return 1;
}

} // namespace

// Goes through the corners in face order. The first corner to reach a vertex sets its normal, and
// later ones that point the same way are blended in. A corner that turns away moves to another
// vertex at the same point, or to a new copy when none suits. Returns the number of copies made.
int SplitImportedNormals(std::vector<IMPORT_VERTEX>& vertices, std::vector<int32_t>& sources,
                         std::vector<IMPORT_CORNERS>& corners, const std::vector<IMPORT_CORNER_NORMALS>& normals)
{
    sources.resize(vertices.size(), 0);
    std::vector<uint8_t> hasNormal(vertices.size(), 0);
    // The groups stay valid through the whole pass because it changes normals only, not positions
    // or coordinates.
    SAME_POINT_GROUPS groups;
    groups.Reserve(vertices.size() * 2);
    for (size_t i = 0; i < vertices.size(); ++i)
        groups.Add(int32_t(i), vertices[i]);
    int duplicated = 0;
    const size_t faces = std::min(corners.size(), normals.size());
    for (size_t f = 0; f < faces; ++f)
        for (int c = 0; c < 3; ++c)
        {
            int32_t& corner = corners[f][size_t(c)];
            if (corner < 0 || size_t(corner) >= vertices.size())
                continue;
            const VECTOR3 n = normals[f].m_Normals[c];
            IMPORT_VERTEX& vertex = vertices[size_t(corner)];
            if (!hasNormal[size_t(corner)])
            {
                vertex.m_Normal = n;
                hasNormal[size_t(corner)] = 1;
                continue;
            }
            // Strictly above 0, whereas the search below accepts 0 as well. A right angle
            // therefore goes through the search, which may settle on this very vertex. On a cube
            // corner the normals (1,0,0), (0,1,0) and (0,0,1) blend to (0.71,0.71,0) and then
            // (0.5,0.5,0.71), and no copy is made.
            if (DotProduct(n, vertex.m_Normal) > 0.0f)
            {
                // A running blend, not an even average: the newest corner weighs as much as all
                // the earlier ones together, so the result depends on face order.
                vertex.m_Normal = BlendNormals(n, vertex.m_Normal);
                continue;
            }
            // The first vertex at this point (this one included) the corner
            // does not turn away from.
            // A NaN product turns away too.
            int32_t match = groups.First(vertex);
            // A vertex that has no normal yet also ends the walk; it is free to take this corner's
            // normal as it is.
            while (match != -1 && hasNormal[size_t(match)] &&
                   !(DotProduct(vertices[size_t(match)].m_Normal, n) >= 0.0f))
                match = groups.Next(match);
            if (match != -1)
            {
                IMPORT_VERTEX& shared = vertices[size_t(match)];
                shared.m_Normal = hasNormal[size_t(match)] ? BlendNormals(n, shared.m_Normal) : n;
                hasNormal[size_t(match)] = 1;
                corner = match;
                continue;
            }
            // The copy is completed before the push_back, which may move the array and leave
            // `vertex` dangling.
            IMPORT_VERTEX copy;
            copy.m_Position = vertex.m_Position;
            copy.m_U = vertex.m_U;
            copy.m_V = vertex.m_V;
            copy.m_Normal = n;
            // Read before the corner is redirected. A copy of a copy thus names the original: if
            // vertex 10 was copied from 4, a copy of 10 also has source 4.
            const int32_t source = sources[size_t(corner)];
            corner = int32_t(vertices.size());
            vertices.push_back(copy);
            sources.push_back(source);
            hasNormal.push_back(1);
            // The corner now holds the index of the vertex just appended, which keeps the order
            // Add needs.
            groups.Add(corner, copy);
            ++duplicated;
        }
    return duplicated;
}

// Works like the normal split, with closeness of coordinates as the test: the first corner sets
// its vertex's coordinates, replacing those it came with, and a corner that differs moves to a
// matching recent vertex or to a new copy. Returns the number of copies made.
int SplitImportedTextureCoordinates(std::vector<IMPORT_VERTEX>& vertices, std::vector<int32_t>& sources,
                                    std::vector<IMPORT_CORNERS>& corners,
                                    const std::vector<IMPORT_TEXTURE_FACE>& textureFaces,
                                    const std::vector<TEXTURE_COORDINATE>& textureVertices)
{
    sources.resize(vertices.size(), 0);
    std::vector<uint8_t> hasCoordinates(vertices.size(), 0);
    int duplicated = 0;
    const size_t faces = std::min(corners.size(), textureFaces.size());
    for (size_t f = 0; f < faces; ++f)
        for (int c = 0; c < 3; ++c)
        {
            int32_t& corner = corners[f][size_t(c)];
            if (corner < 0 || size_t(corner) >= vertices.size())
                continue;
            TEXTURE_COORDINATE uv;
            if (!textureVertices.empty())
            {
                const int32_t t = textureFaces[f].m_Corners[c];
                if (t < 0 || size_t(t) >= textureVertices.size())
                    continue;
                uv = textureVertices[size_t(t)];
            }
            IMPORT_VERTEX& vertex = vertices[size_t(corner)];
            if (!hasCoordinates[size_t(corner)])
            {
                vertex.m_U = uv.u;
                vertex.m_V = uv.v;
                hasCoordinates[size_t(corner)] = 1;
                continue;
            }
            if (CloseCoordinates(uv.u, vertex.m_U) && CloseCoordinates(uv.v, vertex.m_V))
                continue;
            const int32_t count = int32_t(vertices.size());
            // The vertices at the face's other two corners, for c = 2 those at 0 and 1. They may
            // not be shared, since a face naming one vertex twice would collapse to a line.
            const int32_t other1 = corners[f][size_t((c + 1) % 3)];
            const int32_t other2 = corners[f][size_t((c + 2) % 3)];
            int32_t match = -1;
            // Oldest first among the last eight: with 20 vertices, 12 to 19 are tried. A suitable
            // vertex further back is missed, which costs an extra copy but leaves the mapping
            // correct.
            for (int32_t w = std::max(0, count - TEXTURE_REUSE_WINDOW); w < count && match == -1; ++w)
            {
                const IMPORT_VERTEX& candidate = vertices[size_t(w)];
                // Vertices without assigned coordinates are passed over, because the values they
                // hold may still be replaced by the first corner that reaches them.
                if (hasCoordinates[size_t(w)] && candidate.m_Position == vertex.m_Position &&
                    CloseCoordinates(candidate.m_U, uv.u) && CloseCoordinates(candidate.m_V, uv.v) && w != other1 &&
                    w != other2)
                    match = w;
            }
            if (match != -1)
            {
                corner = match;
                continue;
            }
            IMPORT_VERTEX copy;
            copy.m_Position = vertex.m_Position;
            // The normal pass has already run, so this is the blended normal and both sides of the
            // seam shade alike.
            copy.m_Normal = vertex.m_Normal;
            copy.m_U = uv.u;
            copy.m_V = uv.v;
            const int32_t source = sources[size_t(corner)];
            corner = count;
            vertices.push_back(copy);
            sources.push_back(source);
            hasCoordinates.push_back(1);
            ++duplicated;
        }
    return duplicated;
}

// Returns 1 when the mesh is filled and 0 otherwise. The description is used as working storage:
// its vertices, face indices and material ids are changed along the way, so it should not be
// imported a second time as if untouched.
int BuildImportedMesh(MESH_IMPORT& import, FILEREADER* source)
{
    if (!CheckDescription(import))
        return 0;
    // This further check runs only when a renderer exists and asks for it. Like the first one it
    // comes before any change, so a refusal here leaves the mesh as it was.
    if (g_Renderer && g_Renderer->m_CheckImportedMeshes && !CheckImportedMesh(import.m_Vertices, import.m_Faces))
    {
        PrintCompilerMessage("BIG ERROR DETECTED - Mesh had too many errors to import - please fix the above errors, "
                             "and re-export it!\n");
        return 0;
    }
    MESH& mesh = *import.m_Mesh;
    // Saved now because building adds flags for transparency, alpha testing and skinning, which
    // must not outlive a failure.
    const uint32_t flags = mesh.m_Flags;
    if (BuildCheckedMesh(import, source))
        return 1;
    DiscardMeshContents(mesh, flags);
    return 0;
}

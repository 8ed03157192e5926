// The "IMSH" chunk of a mesh: MESH::ReadMeshChunk and MESH::WriteMeshChunk.

#include <cfloat>
#include <cstring>
#include <memory>
#include <new>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "core/path_utils.h"
#include "scene/chunk_input.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/mesh_modifier.h"
#include "scene/mesh_services.h"

namespace
{

// Ceilings on counts read from the chunk, applied before arrays are sized or loops run from them.
constexpr int32_t MAX_TEXTURE_SLOTS = 4096;
constexpr int32_t MAX_SUBSETS = 65536;
constexpr int32_t MAX_VERTICES = 65536; // faces name vertices with 16 bits
constexpr int TEXTURE_NAME_BUFFER = 1024;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

// These two names stand for the built-in blank bump map and are not looked up as files.
bool IsBlankBumpName(const char* name)
{
    return std::strcmp(name, "RENDERER_BLANK_TEXTURE") == 0 || std::strcmp(name, "RENDERER_BLANK_BUMPMAP") == 0;
}

} // namespace

// Fills a newly made mesh: textures, subsets and rest normals are appended, not replaced. A result
// of 0 can leave the mesh partly filled, so the caller should discard it.
int MESH::ReadMeshChunk(SCENE_NODE* owner, FILEREADER& in, FILEREADER* textureSource)
{
    CHUNK_INPUT input(in);
    char tag[16];
    uint32_t version = 0;
    if (!input.String(tag, int(sizeof(tag))) || std::strcmp(tag, "IMSH") != 0)
        return 0;
    // Older versions are accepted, and the number later decides which sections are expected: those
    // of ReadLaterSections from 7 on, the vertex groups from 9 on.
    if (!input.UInt(version) || version > IMSH_VERSION)
        return 0;
    return ReadChunkBody(owner, input, version, textureSource);
}

bool MESH::ReadTextures(CHUNK_INPUT& in, FILEREADER& source, FILEREADER* textureSource)
{
    FILEREADER* textures = textureSource ? textureSource : GetMeshTextureSource(source);
    // Opening a texture through the chunk's own reader would close the chunk.
    std::unique_ptr<FILEREADER> clone;
    if (textures == &source)
    {
        clone.reset(source.Clone());
        textures = clone.get();
    }
    char name[TEXTURE_NAME_BUFFER];
    // Two lists of the same form follow each other, textures first and then bump maps, each a
    // count and that many names.
    for (int list = 0; list < 2; ++list)
    {
        const bool bump = list == 1;
        int32_t count = 0;
        if (!in.Count(count, MAX_TEXTURE_SLOTS, 1))
            return false;
        for (int i = 0; i < count; ++i)
        {
            if (!in.String(name, int(sizeof(name))))
                return false;
            // The name NULL still takes its place, as a null pointer and an empty name, so that
            // the indices the subset layers use do not shift. The writer turns the empty name back
            // into NULL.
            const bool empty = std::strcmp(name, "NULL") == 0;
            TEXTURE* texture = nullptr;
            if (!empty)
            {
                if (bump && IsBlankBumpName(name))
                    texture = GetBlankBumpMap();
                else if (bump)
                    texture = LoadMeshBumpMap(GetFileName(name), textures);
                else
                    texture = LoadMeshTexture(GetFileName(name), textures);
            }
            (bump ? m_BumpMaps : m_Textures).Append(texture);
            (bump ? m_BumpMapNames : m_TextureNames).push_back(empty ? std::string() : std::string(name));
        }
    }
    return true;
}

// Each vertex is read as position, packed normal and k coordinate pairs and laid out by the mesh's
// offsets. With two sets and no colour the coordinates start at byte 24 of a 40-byte vertex; with
// colour at 28 of 44.
bool MESH::ReadVertices(CHUNK_INPUT& in)
{
    const int k = m_TexCoordSetCount;
    if (!CreateVertexBuffer())
        return in.Fail();
    uint8_t* vertices = LockVertices();
    if (!vertices && m_VertexCount > 0)
        return in.Fail();
    const bool colour = HasColourSlot();
    bool good = true;
    m_PositionCache.resize(size_t(m_VertexCount));
    // The first failed read ends the loop rather than the method, so that the buffer is unlocked
    // before the failure is returned.
    for (int i = 0; good && i < m_VertexCount; ++i)
    {
        uint8_t* vertex = vertices + size_t(i) * size_t(m_VertexStride);
        VECTOR3 position, normal;
        // Eight floats hold four sets of two, the most ReadChunkBody lets through.
        float uv[8] = {};
        good = in.Vector(position) && ReadQuantisedNormal(in, normal) && in.Floats(uv, 2 * k);
        const float pn[6] = {position.x, position.y, position.z, normal.x, normal.y, normal.z};
        std::memcpy(vertex, pn, 24);
        // The chunk carries no colours: the colour layout starts white.
        if (colour)
            std::memcpy(vertex + GetColourOffset(), &WHITE, 4);
        std::memcpy(vertex + GetTexCoordOffset(), uv, size_t(8 * k));
        m_PositionCache[size_t(i)] = position;
        // Skinning overwrites the dynamic buffer, so the rest normals and coordinates are kept
        // aside, in vertex order, for rewriting it and for the chunk writer.
        if (IsSkinned())
        {
            m_VertexRestNormals.push_back(normal);
            m_SkinnedTexCoords.insert(m_SkinnedTexCoords.end(), uv, uv + 2 * k);
        }
    }
    if (vertices)
        UnlockVertices();
    return good;
}

int MESH::ReadChunkBody(SCENE_NODE* owner, CHUNK_INPUT& in, uint32_t version, FILEREADER* textureSource)
{
    // Must come before any offset or stride is asked for: it makes HasNormals true, so the layout
    // has a normal even when the format word lacks the normal bit.
    m_ReadFromChunk = true;
    float material[17];
    if (!in.UInt(m_Flags) || !in.UInt(m_VertexFormat) || !in.Vector(m_SphereCentre) || !in.Float(m_SphereRadius) ||
        !in.Int(m_TexCoordSetCount) || !in.Float(m_HeaderValue) || !in.Floats(material, 17))
        return 0;
    // Everything sized by the set count relies on this range, the vertex stride and the small
    // coordinate buffer in ReadVertices among them.
    if (m_TexCoordSetCount < 0 || m_TexCoordSetCount > 4)
        return 0;
    std::memcpy(&m_OwnMaterial, material, sizeof(material));
    const D3DMATERIAL9* shared = FindOrAddMeshMaterial(material);
    // The mesh's own copy serves when no shared record is given, so m_Material is not null after
    // this point.
    m_Material = shared ? shared : &m_OwnMaterial;

    if (!ReadTextures(in, in.GetReader(), textureSource))
        return 0;

    int32_t subsets = 0;
    if (!in.Count(subsets, MAX_SUBSETS, 36))
        return 0;
    for (int i = 0; i < subsets; ++i)
    {
        auto* subset = new (std::nothrow) MESH_SUBSET();
        if (!subset)
            return 0;
        // Appended before it is read, so that the mesh owns the subset even when its read fails.
        // The same is done for the weighted sets.
        m_Subsets.Append(subset);
        if (!subset->Read(in))
            return 0;
        // The mesh flag is also raised from the subsets, so one alpha-tested subset is enough
        // whatever the flag word in the chunk says.
        if (subset->m_Flags & SUBSET_FLAG_ALPHA_TESTED)
            m_Flags |= MESH_FLAG_ALPHA_TESTED;
    }

    int32_t faces = 0;
    // A face takes 12 bytes: three vertex numbers and three neighbours, each of 16 bits.
    if (!in.Count(faces, INT32_MAX / 16, 12))
        return 0;
    m_Faces.assign(size_t(faces), MESH_FACE{});
    for (MESH_FACE& face : m_Faces)
    {
        int16_t v[6];
        if (!in.Bytes(v, 12))
            return 0;
        for (int c = 0; c < 3; ++c)
        {
            // The same 16 bits are read in two ways: 0xFFFF is vertex 65535 in the first three
            // values but -1 among the neighbours, which stay signed.
            face.m_Vertices[c] = uint16_t(v[c]);
            face.m_Neighbours[c] = v[3 + c];
        }
    }

    // A vertex takes 12 bytes of position, 8 for each coordinate set and the rest for the packed
    // normal, so 23 with one set.
    if (!in.Int(m_VertexStride) || !in.Count(m_VertexCount, MAX_VERTICES, 15 + 8 * m_TexCoordSetCount))
        return 0;
    // The stride must be the layout's: the readers and the skinning address
    // the vertices by the layout.
    if (m_VertexStride != GetLayoutStride())
        return 0;
    m_ActiveVertexCount = m_VertexCount;
    m_MinimumIndex = 0;
    // The faces came before the vertex count, so they can only be checked now. It has to happen
    // before the planes are made, which index the position cache by these numbers.
    for (const MESH_FACE& face : m_Faces)
        for (uint16_t v : face.m_Vertices)
            if (v >= m_VertexCount)
                return 0;
    for (MESH_SUBSET* subset : m_Subsets)
        if (!subset->CheckBounds(faces, m_VertexCount))
            return 0;

    if (!ReadVertices(in))
        return 0;
    // Set only once every position is in, as GetPositions gives out the cache as soon as this is
    // true.
    m_HasPositionCache = true;

    m_FacePlanes.resize(m_Faces.size());
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        const MESH_FACE& face = m_Faces[f];
        m_FacePlanes[f].FromPoints(m_PositionCache[face.m_Vertices[0]], m_PositionCache[face.m_Vertices[1]],
                                   m_PositionCache[face.m_Vertices[2]]);
    }

    // Tangents, and the binormals from them and the normals.
    m_Tangents.resize(size_t(m_VertexCount));
    m_Binormals.resize(size_t(m_VertexCount));
    // The normals are taken back from the vertex buffer, as an unskinned mesh has no other copy of
    // them. Binormals are not stored in the chunk but derived here.
    if (const uint8_t* vertices = m_VertexCount > 0 ? LockVerticesReadOnly() : nullptr)
    {
        bool good = true;
        for (int i = 0; good && i < m_VertexCount; ++i)
        {
            good = in.Vector(m_Tangents[size_t(i)]);
            m_Binormals[size_t(i)] = CrossProduct(m_Tangents[size_t(i)], GetVertexNormal(vertices, i));
        }
        UnlockVertices();
        // Tested after the unlock, so that a short chunk does not leave the buffer locked.
        if (!good)
            return 0;
    }
    // Needs the position cache, and the tangent buffer after it needs the tangents just read.
    ComputeBounds();
    CreateTangentVertexBuffer();

    if (m_Flags & MESH_FLAG_SKINNED)
    {
        m_Skin = new (std::nothrow) MESH_SKIN();
        if (!m_Skin || !m_Skin->Read(in, m_VertexCount))
            return 0;
    }
    if (m_Flags & MESH_FLAG_TAGS)
    {
        m_VertexTags.resize(size_t(m_VertexCount));
        if (!in.Bytes(m_VertexTags.data(), int64_t(m_VertexCount) * 2))
            return 0;
    }
    if (m_Modifiers.IsEmpty())
        BuildSubmeshIndexBuffers();

    if (version >= 7 && !ReadLaterSections(in, version))
        return 0;

    // The modifiers are known only after ReadLaterSections, so this test and the next cannot move
    // above it. A plain mesh keeps no owner.
    if (IsSkinned() || !m_Modifiers.IsEmpty())
        m_OwnerNode = owner;
    // With modifiers present a second copy of the rest positions is kept beside the working one.
    if (IsSkinned() && m_Skin && !m_Modifiers.IsEmpty())
        m_Skin->m_SavedRestPositions = m_Skin->m_RestPositions;

    if (version >= 9)
    {
        int8_t built = 0;
        if (!in.Byte(built))
            return 0;
        // Any value other than 1 means that no groups follow.
        if (built == 1)
        {
            int64_t total = 0;
            for (int g = 0; g < 4; ++g)
            {
                if (!m_Groups[g].Read(in, m_VertexCount))
                    return 0;
                // Group k holds the vertices with k influences.
                if (m_Groups[g].m_Count > 0 && m_Groups[g].m_Influences != uint32_t(g + 1))
                    return 0;
                total += m_Groups[g].m_Count;
            }
            // The groups together cannot hold more than the mesh has: for 100 vertices, counts of
            // 40, 30, 20 and 10 just pass. The sum is 64 bits wide, so four large counts cannot
            // wrap.
            if (total > m_VertexCount)
                return 0;
            m_GroupOrderPositions.resize(size_t(m_VertexCount));
            for (VECTOR3& p : m_GroupOrderPositions)
                if (!in.Vector(p))
                    return 0;
            // Raised last, so the flag is not set while the groups or their positions are
            // incomplete.
            m_GroupsBuilt = 1;
        }
    }
    return 1;
}

// Reads split lists, weighted sets and modifiers, in that order. The modifiers must come last
// because CreateMeshModifier is given the finished weighted sets.
bool MESH::ReadLaterSections(CHUNK_INPUT& in, uint32_t version)
{
    int32_t lists = 0;
    if (!in.Count(lists, m_VertexCount, 4))
        return false;
    if (lists > 0)
    {
        m_HasSplitLists = true;
        // One entry per vertex; a shorter list leaves the rest empty.
        m_SplitLists.assign(size_t(m_VertexCount), SPLIT_VERTEX_LIST{});
        // With 3 lists for 10 vertices, entries 0 to 2 are filled and the other seven stay empty.
        for (int i = 0; i < lists; ++i)
        {
            int32_t n = 0;
            // The whole count is kept: truncating it to a byte would read the
            // rest of the list as the next entries.
            if (!in.Count(n, 65535, 4))
                return false;
            std::vector<uint16_t>& vertices = m_SplitLists[size_t(i)].m_Vertices;
            vertices.resize(size_t(n));
            for (uint16_t& v : vertices)
            {
                int32_t index = 0;
                if (!in.Int(index))
                    return false;
                // Indices are stored in 32 bits but kept in 16, so the range is tested before
                // narrowing; otherwise 65536 would pass as vertex 0.
                if (index < 0 || index >= m_VertexCount)
                    return in.Fail();
                v = uint16_t(index);
            }
        }
    }
    int32_t sets = 0;
    if (!in.Count(sets, 65536, 5))
        return false;
    for (int i = 0; i < sets; ++i)
    {
        auto* set = new (std::nothrow) WEIGHTED_VERTEX_SET();
        if (!set)
            return false;
        m_WeightedSets.Append(set);
        if (!set->Read(in, version, m_VertexCount))
            return false;
    }
    int32_t modifiers = 0;
    if (!in.Count(modifiers, 65536, 4))
        return false;
    for (int i = 0; i < modifiers; ++i)
    {
        MESH_MODIFIER* modifier = CreateMeshModifier(in, m_WeightedSets, this);
        if (!modifier)
            return false;
        m_Modifiers.Append(modifier);
    }
    return true;
}

// Writes what ReadVertices reads: position, packed normal and k coordinate pairs for each vertex.
// Colours are left out, so a mesh read back starts white.
bool MESH::WriteVertices(BINARY_FILE& out)
{
    const int k = m_TexCoordSetCount;
    if (IsSkinned())
    {
        // The vertex buffer of a skinned mesh holds the deformed pose: the
        // chunk keeps the rest pose, in the current numbering.
        for (int i = 0; i < m_VertexCount; ++i)
        {
            VECTOR3 position;
            // The group order comes first because it is the current numbering once the groups are
            // built. The skin's rest positions serve otherwise, and the position cache is the last
            // resort.
            if (m_GroupsBuilt && size_t(i) < m_GroupOrderPositions.size())
                position = m_GroupOrderPositions[size_t(i)];
            else if (m_Skin && size_t(i) < m_Skin->m_RestPositions.size())
                position = m_Skin->m_RestPositions[size_t(i)];
            else if (m_HasPositionCache)
                position = m_PositionCache[size_t(i)];
            WriteVectorFloats(out, position);
            WriteQuantisedNormal(out, size_t(i) < m_VertexRestNormals.size() ? m_VertexRestNormals[size_t(i)]
                                                                             : VECTOR3());
            for (int c = 0; c < 2 * k; ++c)
            {
                // Slots run by vertex, then by float: with two sets, vertex 3 starts at 12 and its
                // second float is slot 13. A missing slot is written as 0 so that every vertex
                // keeps its full length.
                const size_t slot = size_t(i) * size_t(2 * k) + size_t(c);
                out.WriteFloat(slot < m_SkinnedTexCoords.size() ? m_SkinnedTexCoords[slot] : 0.0f);
            }
        }
        return true;
    }
    const uint8_t* vertices = m_VertexCount > 0 ? LockVerticesReadOnly() : nullptr;
    if (!vertices && m_VertexCount > 0)
        return false;
    for (int i = 0; i < m_VertexCount; ++i)
    {
        WriteVectorFloats(out, GetVertexPosition(vertices, i));
        WriteQuantisedNormal(out, GetVertexNormal(vertices, i));
        for (int set = 0; set < k; ++set)
        {
            float u, v;
            GetVertexTexCoord(vertices, i, set, u, v);
            out.WriteFloat(u);
            out.WriteFloat(v);
        }
    }
    if (vertices)
        UnlockVertices();
    return true;
}

// Writes the sections in exactly the order ReadChunkBody takes them, so a change to one needs the
// same change in the other. The current version is always written, hence the later sections and
// the group byte are written even when empty. The result is 0 when a subset or the vertices
// failed.
int MESH::WriteMeshChunk(BINARY_FILE& out)
{
    out.WriteString("IMSH");
    out.WriteInt(int32_t(IMSH_VERSION));
    // The renderer's skinning marks belong to the run, not to the file.
    out.WriteUInt(m_Flags & ~uint32_t(MESH_FLAG_SKIN_PENDING | MESH_FLAG_SKIN_CHANGED));
    out.WriteUInt(m_VertexFormat);
    WriteVectorFloats(out, m_SphereCentre);
    out.WriteFloat(m_SphereRadius);
    out.WriteInt(m_TexCoordSetCount);
    out.WriteFloat(m_HeaderValue);
    float material[17];
    std::memcpy(material, m_Material ? m_Material : &m_OwnMaterial, sizeof(material));
    for (float value : material)
        out.WriteFloat(value);

    // The longer of the two lists counts, so that names survive without loaded textures and a
    // texture without a name still keeps its slot, as NULL.
    const int textures = std::max<int>(m_Textures.GetCount(), int(m_TextureNames.size()));
    out.WriteInt(textures);
    for (int i = 0; i < textures; ++i)
    {
        const char* name = GetTextureName(i);
        out.WriteString(name && *name ? name : "NULL");
    }
    const int bumps = std::max<int>(m_BumpMaps.GetCount(), int(m_BumpMapNames.size()));
    out.WriteInt(bumps);
    for (int i = 0; i < bumps; ++i)
    {
        const char* name = GetBumpMapName(i);
        out.WriteString(name && *name ? name : "NULL");
    }

    bool good = true;
    out.WriteInt(m_Subsets.GetCount());
    // The write stands before the test of good, so the remaining subsets are still written after
    // one has failed.
    for (const MESH_SUBSET* subset : m_Subsets)
        good = subset->Write(out) && good;

    out.WriteInt(int32_t(m_Faces.size()));
    for (const MESH_FACE& face : m_Faces)
    {
        for (uint16_t v : face.m_Vertices)
            out.WriteShort(int16_t(v));
        for (int16_t n : face.m_Neighbours)
            out.WriteShort(n);
    }
    out.WriteInt(m_VertexStride);
    out.WriteInt(m_VertexCount);
    good = WriteVertices(out) && good;
    // The reader expects one tangent for each vertex, so missing ones are filled with the default
    // vector.
    for (int i = 0; i < m_VertexCount; ++i)
        WriteVectorFloats(out, size_t(i) < m_Tangents.size() ? m_Tangents[size_t(i)] : VECTOR3());
    // The flag word already promises a skin, so without one a blank skin of full length is written
    // in its place; leaving it out would shift everything after it.
    if (m_Flags & MESH_FLAG_SKINNED)
    {
        if (m_Skin)
            m_Skin->Write(out);
        else
        {
            MESH_SKIN empty;
            empty.m_VertexCount = m_VertexCount;
            empty.m_Entries.resize(size_t(m_VertexCount));
            empty.m_RestPositions.resize(size_t(m_VertexCount));
            empty.m_RestNormals.resize(size_t(m_VertexCount));
            empty.Write(out);
        }
    }
    if (m_Flags & MESH_FLAG_TAGS)
        for (int i = 0; i < m_VertexCount; ++i)
            out.WriteShort(int16_t(size_t(i) < m_VertexTags.size() ? m_VertexTags[size_t(i)] : 0));

    // A count of 0 reads back as a mesh without split lists. Otherwise every entry is written,
    // empty ones included, because its place in the list is its vertex number.
    out.WriteInt(m_HasSplitLists ? int32_t(m_SplitLists.size()) : 0);
    if (m_HasSplitLists)
        for (const SPLIT_VERTEX_LIST& list : m_SplitLists)
        {
            out.WriteInt(int32_t(list.m_Vertices.size()));
            for (uint16_t v : list.m_Vertices)
                out.WriteInt(v);
        }
    out.WriteInt(m_WeightedSets.GetCount());
    for (const WEIGHTED_VERTEX_SET* set : m_WeightedSets)
        set->Write(out);
    out.WriteInt(m_Modifiers.GetCount());
    for (const MESH_MODIFIER* modifier : m_Modifiers)
        modifier->Write(out);

    out.WriteChar(char(m_GroupsBuilt ? 1 : 0));
    if (m_GroupsBuilt)
    {
        for (const WEIGHTED_VERTEX_GROUP& group : m_Groups)
            group.Write(out);
        // The reader takes one position per vertex here, so any beyond the stored group order are
        // filled from the position cache, or with the default vector when there is no cache.
        for (int i = 0; i < m_VertexCount; ++i)
        {
            if (size_t(i) < m_GroupOrderPositions.size())
                WriteVectorFloats(out, m_GroupOrderPositions[size_t(i)]);
            else
                WriteVectorFloats(out, m_HasPositionCache ? m_PositionCache[size_t(i)] : VECTOR3());
        }
    }
    return good ? 1 : 0;
}

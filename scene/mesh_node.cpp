/*
 * Loads, saves and picks meshes for two kinds of scene node. Loading runs transform, base node
 * data, mesh records and then children, and saving writes the same order, so the two must change
 * together. A mesh record is a flag word that chooses the class, followed by the mesh's own chunk.
 * One kind owns its meshes outright and picks by distance. The other holds counted references,
 * picks by a value between keys, and first looks in the shared cache, where a hit counts only if
 * the bytes ahead in the file hash to the cached value.
 */
#include "scene/mesh_node.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/chunk_input.h"
#include "scene/mesh.h"
#include "scene/mesh_cache.h"
#include "scene/progressive_mesh.h"

namespace
{

// Caps the mesh count in both loaders, so a corrupt count is refused before the loop starts.
constexpr int32_t MAX_LEVELS = 4096;
// The least bytes of one mesh record: its flag word and an empty chunk.
constexpr int64_t MIN_MESH_RECORD = 4 + 5 + 4;

// Xors in a byte and then multiplies, so the order of the bytes matters as well as their values.
// An empty range returns the starting constant.
uint64_t HashBytes(const uint8_t* data, int64_t size)
{
    // Unsigned 64-bit arithmetic wraps on overflow, which the multiplication below relies on.
    uint64_t hash = 1469598103934665603ull;
    for (int64_t i = 0; i < size; ++i)
    {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The hash of the next `size` bytes of the reader's current file; false
// when they are not all there.
bool HashAhead(FILEREADER& in, int64_t size, uint64_t& hash)
{
    // Works on the reader's in-memory data at the current position and reads nothing through the
    // reader, so the caller can still parse the same bytes after a mismatch.
    const char* data = in.GetData();
    const int64_t position = in.Tell();
    if (!data || size < 0 || position < 0 || in.GetRemaining() < size)
        return false;
    hash = HashBytes(reinterpret_cast<const uint8_t*>(data) + position, size);
    return true;
}

// The identity of the file for the cache key: the source and the name the
// file was opened under.
std::string FileIdentity(FILEREADER& in)
{
    // A null name counts as empty, because building a std::string from a null pointer is
    // undefined.
    std::string identity = in.GetName() ? in.GetName() : "";
    identity += "\\";
    identity += in.GetCurrentFileName() ? in.GetCurrentFileName() : "";
    return identity;
}

// Matches the whole name without regard to case: "EyeLeft" matches, "eyeleft2" does not.
bool IsNoShadowName(const char* name)
{
    static const char* const names[] = {"eyeleft", "eyert", "teethupper", "teethlower"};
    if (!name)
        return false;
    for (const char* candidate : names)
        if (strcasecmp(name, candidate) == 0)
            return true;
    return false;
}

} // namespace

// The flag word only selects the class here and is not stored in the new mesh. Allocation does not
// throw, so callers must check for null.
MESH* CreateMeshOfKind(uint32_t meshFlags)
{
    if (meshFlags & MESH_FLAG_PROGRESSIVE)
        return new (std::nothrow) PROGRESSIVE_MESH();
    return new (std::nothrow) MESH();
}

// Masks the two skin state bits out of the written word only; the mesh in memory keeps them. The
// flag word must come first, because the loaders need it to choose a class before they can read
// the chunk.
void WriteMeshRecord(BINARY_FILE& out, MESH& mesh)
{
    out.WriteUInt(mesh.m_Flags & ~uint32_t(MESH_FLAG_SKIN_PENDING | MESH_FLAG_SKIN_CHANGED));
    mesh.WriteMeshChunk(out);
}

// ---- MESH_NODE ----

MESH_NODE::MESH_NODE()
{
    m_Kind = NODE_KIND_MESH;
}

MESH_NODE::~MESH_NODE()
{
    m_Levels.DeleteAll();
}

// Clamps the public level field on reading, so a stale or out-of-range value still gives a mesh:
// with 3 levels, 7 gives level 2 and -1 gives level 0.
MESH* MESH_NODE::GetMesh()
{
    if (m_Levels.IsEmpty())
        return nullptr;
    const int level = m_CurrentLevel < 0 ? 0 : (m_CurrentLevel >= m_Levels.GetCount() ? m_Levels.GetCount() - 1
                                                                                       : m_CurrentLevel);
    return m_Levels[level];
}

void MESH_NODE::AddLevel(MESH* mesh)
{
    if (mesh)
        m_Levels.Append(mesh);
}

// Turns distance and field of view into a fraction c of the levels, falling linearly from 1 at s =
// 2 to 0 at s = 17. With 4 levels and s = 8, c is about 0.6, r is 2 and level 2 is chosen.
void MESH_NODE::SelectLevel(float distance, float fieldOfView)
{
    const int n = m_Levels.GetCount();
    if (n == 0)
        return;
    const float s = 2.0f * fieldOfView * 1.2732395f * distance;
    float c;
    if (s < 2.0f)
        c = 1.0f;
    else if (s - 2.0f >= 15.0f)
        c = 0.0f;
    else
        c = std::min(1.0f, 1.0f - (s - 2.0f) * 0.06666667f);
    const int r = int(float(n) * c);
    // r = n gives level 0. r = 0 would give n, one past the end, so it is mapped to the last
    // level.
    m_CurrentLevel = r > 0 ? n - r : n - 1;
}

int MESH_NODE::Save(BINARY_FILE& out)
{
    SaveTransform(out);
    SCENE_NODE::Save(out);
    out.WriteInt(m_Levels.GetCount());
    for (MESH* mesh : m_Levels)
        WriteMeshRecord(out, *mesh);
    return SaveChildren(out);
}

// Returns 0 at the first failure and leaves the levels read so far in the node, whose destructor
// deletes them.
int MESH_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    CHUNK_INPUT input(in);
    int32_t levels = 0;
    if (!input.Count(levels, MAX_LEVELS, MIN_MESH_RECORD))
        return 0;
    for (int i = 0; i < levels; ++i)
    {
        uint32_t flags = 0;
        if (!input.UInt(flags))
            return 0;
        MESH* mesh = CreateMeshOfKind(flags);
        if (!mesh)
            return 0;
        // Appended before its chunk is read, so the node already owns the mesh if reading fails.
        m_Levels.Append(mesh);
        if (!mesh->ReadMeshChunk(this, in, &textureSource))
            return 0;
    }
    return LoadChildren(in, textureSource, true);
}

// ---- KEYED_MESH_NODE ----

KEYED_MESH_NODE::KEYED_MESH_NODE()
{
    m_Kind = NODE_KIND_KEYED_MESH;
}

KEYED_MESH_NODE::~KEYED_MESH_NODE()
{
    ReleaseMeshes();
}

// Gives back the node's references without deleting directly, since the cache or other nodes may
// hold the same mesh. The keys are left as they are.
void KEYED_MESH_NODE::ReleaseMeshes()
{
    for (MESH* mesh : m_Meshes)
        if (mesh)
            mesh->ReleaseReference();
    m_Meshes.Clear();
}

// A null mesh is dropped together with its key, so mesh i and key i stay paired.
void KEYED_MESH_NODE::AddMesh(MESH* mesh, float key)
{
    if (!mesh)
        return;
    m_Meshes.Append(mesh);
    m_Keys.push_back(key);
}

// Both ends of an interval are inclusive and the first match wins. With keys 0, 10, 20 and three
// meshes, 12 gives mesh 1, 10 gives mesh 0, and both 25 and -5 fall through to mesh 2.
MESH* KEYED_MESH_NODE::GetMesh()
{
    const int n = m_Meshes.GetCount();
    if (n == 0)
        return nullptr;
    // Only intervals whose two keys the file gave are searched.
    const int intervals = std::min<int>(n - 1, int(m_Keys.size()) - 1);
    for (int i = 0; i < intervals; ++i)
        if (m_Keys[size_t(i)] <= m_Value && m_Value <= m_Keys[size_t(i) + 1])
            return m_Meshes[i];
    return m_Meshes[n - 1];
}

int KEYED_MESH_NODE::MakeMeshUnique()
{
    if (m_Meshes.IsEmpty() || !m_Meshes[0])
        return 0;
    // Only slot 0 is replaced, and it keeps its old mesh when the copy fails.
    MESH* unique = m_Meshes[0]->MakeUnique();
    if (!unique)
        return 0;
    m_Meshes[0] = unique;
    return 1;
}

int KEYED_MESH_NODE::Save(BINARY_FILE& out)
{
    SaveTransform(out);
    SCENE_NODE::Save(out);
    out.WriteFloat(m_Value);
    out.WriteInt(int32_t(m_Keys.size()));
    for (float key : m_Keys)
        out.WriteFloat(key);
    out.WriteInt(m_Meshes.GetCount());
    for (MESH* mesh : m_Meshes)
        WriteMeshRecord(out, *mesh);
    return SaveChildren(out);
}

// Reads one mesh record, either by sharing a cached mesh or by parsing the chunk. The cache key
// holds file and node name but no mesh index, so the meshes of one node compete for a single entry
// and the byte hash tells them apart.
bool KEYED_MESH_NODE::LoadMesh(FILEREADER& in, FILEREADER& textureSource)
{
    CHUNK_INPUT input(in);
    uint32_t flags = 0;
    if (!input.UInt(flags))
        return false;
    char key[2048];
    // snprintf cuts an overlong key to fit the buffer. Two keys that become equal this way are
    // still separated by the hash check.
    std::snprintf(key, sizeof(key), "%s:%s", FileIdentity(in).c_str(), m_Name ? m_Name : "");
    // Skinned meshes skip the lookup, and the test further down also keeps them out of the cache.
    if (!(flags & MESH_FLAG_SKINNED))
    {
        MESH* cached = FindSharedMesh(key);
        uint64_t hash = 0;
        // Reused only when the chunk's bytes are the very ones cached.
        if (cached && HashAhead(in, cached->m_ChunkSize, hash) && hash == cached->m_ChunkHash &&
            input.Skip(cached->m_ChunkSize))
        {
            // The node's list needs its own reference, which ReleaseMeshes later drops. Skip has
            // already moved the reader past the chunk, as parsing would have done.
            cached->AddReference();
            m_Meshes.Append(cached);
            return true;
        }
    }
    MESH* mesh = CreateMeshOfKind(flags);
    if (!mesh)
        return false;
    // Listed before reading, so that after a failure the caller's ReleaseMeshes also covers this
    // half-read mesh.
    m_Meshes.Append(mesh);
    const int64_t before = in.Tell();
    if (!mesh->ReadMeshChunk(this, in, &textureSource))
        return false;
    // Only a mesh without modifiers or skin is offered for sharing, and only while the key is
    // free, so the first one loaded keeps the entry.
    if (mesh->m_Modifiers.IsEmpty() && !mesh->IsSkinned() && !FindSharedMesh(key))
    {
        const int64_t size = in.Tell() - before;
        const char* data = in.GetData();
        // The size must fit the 32-bit field that a later load uses to know how many bytes to
        // hash.
        if (data && size >= 0 && size <= INT32_MAX)
        {
            // Key, size and hash are filled in before the mesh enters the cache, because lookups
            // depend on them.
            mesh->m_CacheKey = key;
            mesh->m_ChunkSize = int32_t(size);
            mesh->m_ChunkHash = HashBytes(reinterpret_cast<const uint8_t*>(data) + before, size);
            AddSharedMesh(mesh);
            // A second reference besides the one held by the node's list, so releasing the node's
            // meshes does not drop the count to zero.
            mesh->AddReference();
        }
    }
    return true;
}

int KEYED_MESH_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    CHUNK_INPUT input(in);
    int32_t keys = 0, meshes = 0;
    if (!input.Float(m_Value) || !input.Count(keys, 1 << 20, 4))
        return 0;
    // Sized first because Floats writes straight into the vector's storage.
    m_Keys.resize(size_t(keys));
    if (!input.Floats(m_Keys.data(), keys) || !input.Count(meshes, MAX_LEVELS, MIN_MESH_RECORD))
        return 0;
    for (int i = 0; i < meshes; ++i)
        if (!LoadMesh(in, textureSource))
        {
            ReleaseMeshes();
            return 0;
        }
    if (!LoadChildren(in, textureSource, true))
        return 0;
    // Marks the mesh that the loaded value selects, so this has to follow the reading of value,
    // keys and meshes. If that mesh is shared, its other holders see the flag too.
    if (IsNoShadowName(m_Name))
        if (MESH* mesh = GetMesh())
            mesh->m_Flags |= MESH_FLAG_NO_SHADOW;
    return 1;
}

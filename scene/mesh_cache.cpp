/*
 * Keeps a list of meshes it does not own and searches it in order, reading each mesh's key afresh,
 * so a mesh must be removed before it is deleted.
 */
#include "scene/mesh_cache.h"

#include <strings.h>

#include "core/pointer_array.h"
#include "scene/mesh.h"

namespace
{

POINTER_ARRAY<MESH>& Cache()
{
    static POINTER_ARRAY<MESH> cache;
    return cache;
}

} // namespace

MESH* FindSharedMesh(const char* key)
{
    if (!key)
        return nullptr;
    for (MESH* mesh : Cache())
        if (strcasecmp(mesh->m_CacheKey.c_str(), key) == 0)
            return mesh;
    return nullptr;
}

// Adding twice lists it once.
void AddSharedMesh(MESH* mesh)
{
    if (mesh && !Cache().Contains(mesh))
        Cache().Append(mesh);
}

bool RemoveSharedMesh(MESH* mesh)
{
    return Cache().Remove(mesh);
}

int GetSharedMeshCount()
{
    return Cache().GetCount();
}

void ResetSharedMeshCache()
{
    Cache().Clear();
}

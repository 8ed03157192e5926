#pragma once
// The shared-mesh cache: unskinned keyed meshes without modifiers, found by
// their "file:node" key without regard to case. Meshes stay listed until
// their last reference is released or MESH::MakeUnique takes it.

class MESH;

// The first cached mesh whose key matches; null when none.
MESH* FindSharedMesh(const char* key);
void AddSharedMesh(MESH* mesh);
// Removes the mesh from the cache (its key is kept); false when absent.
bool RemoveSharedMesh(MESH* mesh);
int GetSharedMeshCount();
// For tests: forgets every entry (the meshes themselves are not deleted).
void ResetSharedMeshCache();

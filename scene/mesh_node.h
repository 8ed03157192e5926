#pragma once
// Mesh-bearing nodes. MESH_NODE holds levels of detail (finest first) that
// are never shared; KEYED_MESH_NODE holds meshes chosen by a value within
// key intervals, shared between every load of the same file and node
// through the shared-mesh cache.

#include <vector>

#include "scene/scene_node.h"

class MESH_NODE : public SCENE_NODE
{
public:
    MESH_NODE();
    // Deletes its level meshes.
    ~MESH_NODE() override;

    // The mesh of the current level; null when there are no levels.
    MESH* GetMesh() override;
    int Save(BINARY_FILE& out) override;
    int Load(FILEREADER& in, FILEREADER& textureSource) override;

    // Chooses the current level from the camera distance and field of view:
    // near nodes take level 0, far ones the last.
    void SelectLevel(float distance, float fieldOfView);
    // Takes ownership of a mesh as the next (coarser) level.
    void AddLevel(MESH* mesh);
    int GetLevelCount() const { return m_Levels.GetCount(); }
    MESH* GetLevel(int index) const { return m_Levels.GetAt(index); }

    int32_t m_CurrentLevel = 0;
    POINTER_ARRAY<MESH> m_Levels; // owned
};

class KEYED_MESH_NODE : public SCENE_NODE
{
public:
    KEYED_MESH_NODE();
    // Drops one reference on each of its meshes.
    ~KEYED_MESH_NODE() override;

    // The mesh of the first key interval holding the value; the last mesh
    // when none does.
    MESH* GetMesh() override;
    // Replaces the first mesh by a private copy; 0 without a mesh or when the
    // copy fails.
    int MakeMeshUnique() override;
    int Save(BINARY_FILE& out) override;
    int Load(FILEREADER& in, FILEREADER& textureSource) override;

    // Takes one reference on the mesh (added by the caller) as the next mesh.
    void AddMesh(MESH* mesh, float key);

    float m_Value = 0.0f;
    std::vector<float> m_Keys;
    POINTER_ARRAY<MESH> m_Meshes; // one reference each

private:
    bool LoadMesh(FILEREADER& in, FILEREADER& textureSource);
    void ReleaseMeshes();
};

// Creates the mesh class a flag word names (PROGRESSIVE_MESH for bit 0x02).
MESH* CreateMeshOfKind(uint32_t meshFlags);
// Writes a mesh as its flag word and its chunk.
void WriteMeshRecord(BINARY_FILE& out, MESH& mesh);

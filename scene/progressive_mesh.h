#pragma once
// A MESH whose detail is lowered and raised by edge collapses: each collapse
// removes two faces and moves one vertex onto another, and undoing it brings
// them back. The collapse sequence follows the mesh's chunk in the file.

#include <cstdint>
#include <vector>

#include "scene/bit_array.h"
#include "scene/mesh.h"

// One collapse: u and v become w (w is u or v).
struct COLLAPSE_RECORD
{
    uint16_t m_Face1 = 0xFFFF;
    uint16_t m_Face2 = 0xFFFF;
    uint16_t m_U = 0xFFFF;
    uint16_t m_V = 0xFFFF;
    uint16_t m_W = 0xFFFF;
    std::vector<uint16_t> m_List1; // faces that use u
    std::vector<uint16_t> m_List2; // faces that use v
};

class PROGRESSIVE_MESH : public MESH
{
public:
    PROGRESSIVE_MESH();
    ~PROGRESSIVE_MESH() override;

    bool IsFaceActive(int face) const override;
    // Computes the collapse sequence of the mesh; 0 without split-vertex lists.
    bool BuildLevels() override;
    int Build() { return BuildLevels() ? 1 : 0; }
    int Refine(int steps) override;
    int Coarsen(int steps) override;
    float GetDetail() const override;
    int SetDetail(float detail) override;
    void SetMinimumDetail() override;
    void SetMaximumDetail() override;
    // The chunk at full detail, then the collapse records.
    int WriteMeshChunk(BINARY_FILE& out) override;
    // The chunk and the records; leaves the mesh at full detail.
    int ReadMeshChunk(SCENE_NODE* owner, FILEREADER& in, FILEREADER* textureSource) override;

    int GetRecordCount() const { return int(m_Records.size()); }
    int GetRefinedCount() const { return m_RefinedCount; }
    int GetActiveFaceCount() const { return m_ActiveFaceCount; }

    BIT_ARRAY m_FaceSet;
    int m_ActiveFaceCount = 0;
    std::vector<COLLAPSE_RECORD> m_Records; // coarsest collapse first
    int m_RefinedCount = 0;

private:
    void ApplyCollapse(const COLLAPSE_RECORD& record);
    void UndoCollapse(const COLLAPSE_RECORD& record);
    void RebuildIndexBuffers();
    void ResetFaceSet();
};

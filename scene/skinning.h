#pragma once
// Software skinning: each vertex of a skinned mesh blends its rest position,
// normal and tangent by up to four weighted bone matrices of the bone
// palette, and the result goes into the mesh's dynamic vertex buffer (in the
// mesh's own vertex layout), the tangent stream and the position cache, in
// world space.
//
// The renderer fills g_BonePalette while it walks a tree (one entry per skin
// bone in pre-order: bone offset matrix x bone world matrix) and sets the
// switches of g_SkinningSettings; RENDERER::SkinMesh forwards to SkinMesh.

#include <cstdint>

#include "core/matrix.h"

class MESH;

enum SKINNING_MODE : int32_t
{
    SKINNING_ORIGINAL = 0,
    SKINNING_SIMPLE = 1,
    SKINNING_WEIGHTSORTED = 2,
    SKINNING_WEIGHTSORTED_SSE = 3,
};

extern int32_t g_SkinningMode;

constexpr int BONE_PALETTE_CAPACITY = 256;

// The bone matrices of the tree being drawn, with a fixed capacity that is
// checked on every append.
class BONE_PALETTE
{
public:
    void Reset() { m_Count = 0; }
    // Appends a matrix; false (nothing stored) when the palette is full.
    bool Append(const MATRIX& matrix);
    int GetCount() const { return m_Count; }
    const MATRIX& operator[](int index) const { return m_Matrices[index]; }
    const MATRIX* GetMatrices() const { return m_Matrices; }

private:
    MATRIX m_Matrices[BONE_PALETTE_CAPACITY];
    int m_Count = 0;
};

extern BONE_PALETTE g_BonePalette;

// The renderer's switches read by the skinning.
struct SKINNING_SETTINGS
{
    // While false a mesh is deformed on its first skinning only.
    bool m_Reskin = true;
    // The per-pixel lighting path wants the tangent stream written.
    bool m_WriteTangents = true;
    // Skinning marks the mesh's face planes stale (for the shadow volumes).
    bool m_MarkFacePlanes = true;
    // Frame number stamped on skinned meshes while no renderer exists.
    uint32_t m_FrameNumber = 0;
};

extern SKINNING_SETTINGS g_SkinningSettings;

// Tests start clean: mode 2, empty palette, default switches.
void ResetSkinningState();

// Sets the mode by name (without regard to case): 0 when the name is one of
// the four, nonzero otherwise (the mode then stays). The SSE mode falls back
// to mode 2 on a processor without SSE.
int SelectSkinningMode(const char* name);

// Deforms one mesh with the current palette in the mode in force. False for
// a mesh without skin, when the skin names a bone the palette does not hold,
// or when its buffers cannot be locked.
bool SkinMesh(MESH* mesh);

// The passes, one per mode.
bool SkinSoftwareOriginal(MESH* mesh);
bool SkinSoftwareSimple(MESH* mesh);
bool SkinSoftwareWeightSorted(MESH* mesh);
bool SkinSoftwareWeightSortedSSE(MESH* mesh);

// out = out + w m and out = w m, all sixteen elements.
void AccumulateWeightedMatrix(MATRIX& out, const MATRIX& m, float w);
void StoreWeightedMatrix(MATRIX& out, const MATRIX& m, float w);

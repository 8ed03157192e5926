#pragma once
// A joint of a skeleton. Bones marked as skin bones (flags 2) give the
// renderer's bone palette one matrix each while it walks the tree: bone
// offset matrix (inverse bind) x the bone's world matrix.

#include "scene/scene_node.h"

constexpr int32_t BONE_FLAG_MARKER_A = 1; // debug-view styles
constexpr int32_t BONE_FLAG_SKIN = 2;     // deforms skin
constexpr int32_t BONE_FLAG_MARKER_B = 4;

class BONE_NODE : public SCENE_NODE
{
public:
    BONE_NODE();

    int Save(BINARY_FILE& out) override;
    // Reads the bone fields; the bind matrix becomes the inverse of the bone
    // offset matrix and the rest position the loaded local position.
    int Load(FILEREADER& in, FILEREADER& textureSource) override;

    // Keeps the offset; the bone offset matrix becomes the inverse of the
    // bind matrix with the offset added to its translation.
    void SetBindOffset(const VECTOR3& offset);
    // Clamps the three rotation angles of the local rotation to the limits.
    void ClampAngles();
    bool IsSkinBone() const { return m_BoneFlags == BONE_FLAG_SKIN; }
    // The palette entry of this bone: bone offset matrix x world matrix.
    void GetPaletteMatrix(MATRIX& out) const;

    int32_t m_BoneFlags = 0;
    float m_Length = 1.0f;
    VECTOR3 m_MinimumAngles{-180.0f, -180.0f, -180.0f};
    VECTOR3 m_MaximumAngles{180.0f, 180.0f, 180.0f};
    uint8_t m_StoredFlag = 0;
    float m_StoredValue = 0.0f;
    MATRIX m_BoneOffset;
    VECTOR3 m_OffsetVector;
    MATRIX m_BindMatrix;
    VECTOR3 m_RestPosition;
};

// A node's bone length when it is a bone with a finite, positive one; 0
// otherwise (no node, not a bone, or a broken length).
float UsableBoneLength(const SCENE_NODE* node);

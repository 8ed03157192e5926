#pragma once
// POSE: the flat snapshot of a node tree's local transforms through which
// animation reaches the nodes: one POSE_BONE per node in the tree's pre-order,
// record i belonging to the node whose bone index is i. Animation writes
// rotations, positions and scales into the records with validity flags,
// blends poses, and writes the result back once per frame.

#include <cstdint>

#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector3.h"

class SCENE_NODE;

// Validity flags of a record.
constexpr uint32_t POSE_CAPTURED = 1;
constexpr uint32_t POSE_POSITION = 2;
constexpr uint32_t POSE_SCALE = 4;
constexpr uint32_t POSE_ROTATION = 8;

struct POSE_BONE
{
    SCENE_NODE* m_Node = nullptr; // not owned
    QUATERNION m_Rotation{0.0f, 0.0f, 0.0f, 0.0f};
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Scale{0.0f, 0.0f, 0.0f};
    uint32_t m_Flags = 0;
};

class POSE
{
public:
    POSE() = default;
    ~POSE();
    POSE(const POSE&) = delete;
    POSE& operator=(const POSE&) = delete;

    // A pose of n default records (n = 0: no records); null when memory runs out.
    static POSE* Construct(int n);
    // A copy of `other` (empty when null) by CopyFrom.
    static POSE* ConstructCopy(const POSE* other, int mode);

    // Copies every record whole; mode 1 then clears every flag word, mode 2
    // sets every one to position and rotation valid. 0 when memory runs out.
    int CopyFrom(const POSE& other, int mode);
    // Takes the other's valid parts (and node where its own is null); 0 when
    // the counts differ.
    int MergeFrom(const POSE& other);
    // Moves this pose toward the target by weight (the target's valid parts only).
    void Interpolate(const POSE& target, float weight);
    void BlendTowards(const POSE& target, float weight) { Interpolate(target, weight); }
    // Smallest rotation dot product over the other's valid rotations (1.0 when none).
    float MinimumRotationDot(const POSE& other, SCENE_NODE** nodeOut) const;
    // Writes the valid parts of every record into its node and clears them;
    // marks the root when anything changed.
    void ApplyToNodes();
    static void ApplyToNodes(POSE* pose)
    {
        if (pose)
            pose->ApplyToNodes();
    }

    int GetCount() const { return m_Count; }
    POSE_BONE* GetBones() { return m_Bones; }
    const POSE_BONE* GetBones() const { return m_Bones; }
    // Record i, or null when out of range.
    POSE_BONE* GetBone(int index) { return index >= 0 && index < m_Count ? m_Bones + index : nullptr; }
    const POSE_BONE* GetBone(int index) const { return index >= 0 && index < m_Count ? m_Bones + index : nullptr; }

    POSE_BONE* m_Bones = nullptr; // owned, null when empty
    int32_t m_Count = 0;

private:
    bool Resize(int count);
};

// Captures a new pose from a tree, stored in (and numbering) every node of it.
// Null when memory runs out.
POSE* CreatePoseFromHierarchy(SCENE_NODE* root);
// The node's matrix relative to the ancestor under the pose; false (out
// unchanged) when the ancestor is not above the node.
bool ComputePosedNodeMatrix(SCENE_NODE* ancestor, SCENE_NODE* node, const POSE& pose, MATRIX& out);
// Variants that store each partial product as the chain's world matrices.
bool ComputeChainWorldMatrices(SCENE_NODE* ancestor, SCENE_NODE* node);
bool ComputePosedChainWorldMatrices(SCENE_NODE* ancestor, SCENE_NODE* node, const POSE& pose);
void UpdateTreeWorldFromPose(SCENE_NODE* node, POSE& pose, const MATRIX& parentMatrix, const VECTOR3& parentScale);
void ApplyPoseToNode(SCENE_NODE* node, POSE* pose);

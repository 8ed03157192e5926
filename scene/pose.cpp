/*
 * Holds the storage of pose records, blends poses, and moves transforms between records and scene
 * nodes. CreatePoseFromHierarchy numbers a tree's nodes and fills one record for each; CopyFrom,
 * MergeFrom and Interpolate then change records and their flags, and ApplyToNodes hands the
 * flagged parts to the nodes and clears those flags. Records of two poses are matched by index
 * alone, so a blend makes sense only between poses numbered from the same tree shape.
 * ComputePosedNodeMatrix and the chain variants read a pose without applying it, using the node's
 * own rotation or position where a record has no valid one.
 */
#include "scene/pose.h"

#include <algorithm>
#include <new>
#include <vector>

#include "scene/scene_node.h"

POSE::~POSE()
{
    delete[] m_Bones;
}

bool POSE::Resize(int count)
{
    // An equal count keeps the present records with their contents; only a changed count gives
    // default ones.
    if (count == m_Count)
        return true;
    POSE_BONE* bones = nullptr;
    if (count > 0)
    {
        bones = new (std::nothrow) POSE_BONE[size_t(count)];
        if (!bones)
            return false;
    }
    // The old records go only once the new array exists, so a failed allocation leaves the pose as
    // it was.
    delete[] m_Bones;
    m_Bones = bones;
    m_Count = count > 0 ? count : 0;
    return true;
}

POSE* POSE::Construct(int n)
{
    auto* pose = new (std::nothrow) POSE();
    if (pose && !pose->Resize(n))
    {
        delete pose;
        return nullptr;
    }
    return pose;
}

POSE* POSE::ConstructCopy(const POSE* other, int mode)
{
    auto* pose = new (std::nothrow) POSE();
    // A null source skips the copy and yields a pose without records. After a failed copy the new
    // pose is deleted, so the caller gets a complete pose or null.
    if (pose && other && !pose->CopyFrom(*other, mode))
    {
        delete pose;
        return nullptr;
    }
    return pose;
}

int POSE::CopyFrom(const POSE& other, int mode)
{
    // Copying a pose onto itself stops here, before the mode is looked at, so its flags stay as
    // they are.
    if (this == &other)
        return 1;
    if (!Resize(other.m_Count))
        return 0;
    std::copy(other.m_Bones, other.m_Bones + other.m_Count, m_Bones);
    // Mode 2 writes 2 | 8 = 10 into each flag word, which drops the source's scale and captured
    // bits. Modes other than 1 and 2 keep the source's flags.
    if (mode == 1 || mode == 2)
        for (int i = 0; i < m_Count; ++i)
            m_Bones[i].m_Flags = mode == 1 ? 0 : (POSE_POSITION | POSE_ROTATION);
    return 1;
}

int POSE::MergeFrom(const POSE& other)
{
    if (other.m_Count != m_Count)
        return 0;
    for (int i = 0; i < m_Count; ++i)
    {
        POSE_BONE& mine = m_Bones[i];
        const POSE_BONE& theirs = other.m_Bones[i];
        if (!mine.m_Node)
            mine.m_Node = theirs.m_Node;
        if (theirs.m_Flags & POSE_POSITION)
            mine.m_Position = theirs.m_Position;
        if (theirs.m_Flags & POSE_SCALE)
            mine.m_Scale = theirs.m_Scale;
        if (theirs.m_Flags & POSE_ROTATION)
            mine.m_Rotation = theirs.m_Rotation;
        // The flags are joined: a part valid in either pose is valid afterwards, and where both
        // have it the other's value has won.
        mine.m_Flags |= theirs.m_Flags;
    }
    return 1;
}

void POSE::Interpolate(const POSE& target, float weight)
{
    // A shorter target blends only the records it has.
    const int count = std::min(m_Count, target.m_Count);
    for (int i = 0; i < count; ++i)
    {
        POSE_BONE& r = m_Bones[i];
        const POSE_BONE& t = target.m_Bones[i];
        if (t.m_Flags & POSE_POSITION)
        {
            // A part this pose lacks is taken whole whatever the weight, as there is no valid
            // value to blend from. Otherwise a weight of 0.25 moves a coordinate from 2 towards 6
            // as 2 + (6 - 2) * 0.25 = 3.
            r.m_Position = (r.m_Flags & POSE_POSITION) ? r.m_Position + (t.m_Position - r.m_Position) * weight
                                                       : t.m_Position;
            r.m_Flags |= POSE_POSITION;
        }
        if (t.m_Flags & POSE_SCALE)
        {
            r.m_Scale = (r.m_Flags & POSE_SCALE) ? r.m_Scale + (t.m_Scale - r.m_Scale) * weight : t.m_Scale;
            r.m_Flags |= POSE_SCALE;
        }
        if (t.m_Flags & POSE_ROTATION)
        {
            if (r.m_Flags & POSE_ROTATION)
            {
                QUATERNION blended;
                blended.Slerp(r.m_Rotation, t.m_Rotation, weight);
                r.m_Rotation = blended;
            }
            else
                r.m_Rotation = t.m_Rotation;
            r.m_Flags |= POSE_ROTATION;
        }
    }
}

float POSE::MinimumRotationDot(const POSE& other, SCENE_NODE** nodeOut) const
{
    float result = 1.0f;
    const int count = std::min(m_Count, other.m_Count);
    for (int i = 0; i < count; ++i)
    {
        // Only the other's flag decides whether a record counts; this pose's rotation enters the
        // product whatever its own flag says. When no product is below 1.0, nodeOut is left
        // untouched.
        if (!(other.m_Bones[i].m_Flags & POSE_ROTATION))
            continue;
        const float d = QuaternionDot(m_Bones[i].m_Rotation, other.m_Bones[i].m_Rotation);
        if (d < result)
        {
            result = d;
            if (nodeOut)
                *nodeOut = m_Bones[i].m_Node;
        }
    }
    return result;
}

void POSE::ApplyToNodes()
{
    bool changed = false, scaled = false;
    for (int i = 0; i < m_Count; ++i)
    {
        POSE_BONE& bone = m_Bones[i];
        const uint32_t f = bone.m_Flags;
        if (f & (POSE_POSITION | POSE_SCALE | POSE_ROTATION))
            changed = true;
        SCENE_NODE* node = bone.m_Node;
        // A record without a node loses its part flags too, but it has already counted as a change
        // for the mark on the root.
        if (!node)
        {
            bone.m_Flags &= ~(POSE_POSITION | POSE_SCALE | POSE_ROTATION);
            continue;
        }
        if (f & POSE_POSITION)
        {
            node->m_Position = bone.m_Position;
            node->m_TransformFlags |= TRANSFORM_CHANGED;
        }
        if (f & POSE_SCALE)
        {
            node->m_Scale = bone.m_Scale;
            node->m_TransformFlags |= TRANSFORM_CHANGED;
            scaled = true;
        }
        if (f & POSE_ROTATION)
        {
            bone.m_Rotation.ToMatrix(node->m_Rotation);
            node->m_TransformFlags |= TRANSFORM_OUT_OF_DATE;
        }
        // Only the three part bits go and the captured bit stays, so the next call writes nothing
        // for this record until a part is flagged again.
        bone.m_Flags &= ~(POSE_POSITION | POSE_SCALE | POSE_ROTATION);
    }
    // Record 0 belongs to the root by the pre-order numbering, so the marks for the whole tree go
    // on its node.
    if (m_Count > 0 && m_Bones[0].m_Node)
    {
        if (changed)
            m_Bones[0].m_Node->m_Kind |= NODE_KIND_POSE_WRITTEN;
        if (scaled)
            m_Bones[0].m_Node->m_TransformFlags |= TRANSFORM_OUT_OF_DATE;
    }
}

namespace
{

int CountNodes(SCENE_NODE* node)
{
    int count = 1;
    for (SCENE_NODE* child : node->GetChildren())
        count += CountNodes(child);
    return count;
}

// The counter is shared by the whole recursion and holds the last index given out. A root with
// children A and C, where A has a child B, is numbered root 0, A 1, B 2, C 3. The pose must
// already have a record for each node, since the index is not checked.
void CapturePoseBones(SCENE_NODE* node, POSE* pose, int& counter)
{
    POSE_BONE& bone = pose->m_Bones[counter];
    node->StorePoseBone(bone);
    node->m_BoneIndex = counter;
    node->m_Pose = pose;
    for (SCENE_NODE* child : node->GetChildren())
    {
        ++counter;
        CapturePoseBones(child, pose, counter);
    }
}

// L(X) = Scaling(local scale) x (rotation with its translation row the position).
void PosedLocalMatrix(const SCENE_NODE& node, const POSE* pose, MATRIX& out)
{
    // GetBone gives null for an index outside the pose; the node's own rotation and position are
    // then used.
    const POSE_BONE* bone = pose ? pose->GetBone(node.m_BoneIndex) : nullptr;
    MATRIX rotation = node.m_Rotation;
    if (bone && (bone->m_Flags & POSE_ROTATION))
        bone->m_Rotation.ToMatrix(rotation);
    // The translation goes in after the rotation, so it stands whatever ToMatrix wrote to that
    // row. The scale below comes from the node even when the record has a valid one.
    rotation.SetTranslation(bone && (bone->m_Flags & POSE_POSITION) ? bone->m_Position : node.m_Position);
    MATRIX scaling;
    scaling.SetScaling(node.m_Scale);
    MatrixMultiply(out, scaling, rotation);
}

bool IsProperAncestor(SCENE_NODE* ancestor, SCENE_NODE* node)
{
    return IsDescendantNode(ancestor, node);
}

// The ancestor's local matrix serves as its world matrix, so transforms above the ancestor are
// left out of the whole chain.
bool ChainWorldMatrices(SCENE_NODE* ancestor, SCENE_NODE* node, const POSE* pose)
{
    if (!ancestor || !node || !IsProperAncestor(ancestor, node))
        return false;
    // Parent links lead upwards, but each product needs the parent's finished matrix, so the path
    // is gathered first and then walked in reverse.
    std::vector<SCENE_NODE*> chain;
    for (SCENE_NODE* up = node; up != ancestor; up = up->m_Parent)
        chain.push_back(up);
    PosedLocalMatrix(*ancestor, pose, ancestor->m_WorldMatrix);
    SCENE_NODE* parent = ancestor;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        MATRIX local;
        PosedLocalMatrix(**it, pose, local);
        MatrixMultiply((*it)->m_WorldMatrix, local, parent->m_WorldMatrix);
        parent = *it;
    }
    return true;
}

} // namespace

POSE* CreatePoseFromHierarchy(SCENE_NODE* root)
{
    if (!root)
        return nullptr;
    // The tree is counted first: a fixed scratch array would be overrun by
    // a larger model.
    POSE* pose = POSE::Construct(CountNodes(root));
    if (!pose)
        return nullptr;
    // Read before the capture, which overwrites m_Pose in the root and every node below it.
    POSE* old = root->m_Pose;
    int counter = 0;
    CapturePoseBones(root, pose, counter);
    // The root owned its former pose; nobody else frees it.
    if (old && old != pose && !root->m_Parent && (old->m_Count == 0 || old->m_Bones[0].m_Node == root))
        delete old;
    return pose;
}

bool ComputePosedNodeMatrix(SCENE_NODE* ancestor, SCENE_NODE* node, const POSE& pose, MATRIX& out)
{
    if (!ancestor || !node || !IsProperAncestor(ancestor, node))
        return false;
    MATRIX result;
    PosedLocalMatrix(*node, &pose, result);
    // Builds L(node) x L(parent) x ... x L(ancestor), the ancestor's own matrix included. The loop
    // has no null test: it relies on the check above that the ancestor lies on the parent chain.
    for (SCENE_NODE* up = node->m_Parent;; up = up->m_Parent)
    {
        MATRIX local;
        PosedLocalMatrix(*up, &pose, local);
        MatrixMultiply(result, result, local);
        if (up == ancestor)
            break;
    }
    out = result;
    return true;
}

bool ComputeChainWorldMatrices(SCENE_NODE* ancestor, SCENE_NODE* node)
{
    return ChainWorldMatrices(ancestor, node, nullptr);
}

bool ComputePosedChainWorldMatrices(SCENE_NODE* ancestor, SCENE_NODE* node, const POSE& pose)
{
    return ChainWorldMatrices(ancestor, node, &pose);
}

void UpdateTreeWorldFromPose(SCENE_NODE* node, POSE& pose, const MATRIX& parentMatrix, const VECTOR3& parentScale)
{
    if (!node)
        return;
    // A node whose index is outside the pose keeps its present world matrix, and its children
    // build on that.
    if (POSE_BONE* bone = pose.GetBone(node->m_BoneIndex))
        node->UpdateWorldFromPose(*bone, parentMatrix, parentScale);
    VECTOR3 scale;
    // Scale travels down as a running product beside the matrix: a parent scale of 2 and a node
    // scale of 3 hand 6 to the children.
    node->m_Scale.MultiplyComponents(scale, parentScale);
    for (SCENE_NODE* child : node->GetChildren())
        UpdateTreeWorldFromPose(child, pose, node->m_WorldMatrix, scale);
}

void ApplyPoseToNode(SCENE_NODE* node, POSE* pose)
{
    if (node)
        node->ApplyPose(pose);
}

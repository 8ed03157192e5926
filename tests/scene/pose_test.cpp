/*
 * Checks how a POSE is captured from a node tree, changed, blended and written back. Capture gives
 * each node an index into the pose's bones and a pointer to the pose, which the root owns. The
 * flags of a bone say which of its parts are valid: applying or blending a pose uses only those,
 * and a fresh capture marks neither position nor rotation as valid. Poses made by Construct or
 * ConstructCopy belong to the caller instead, so the tests hold them in unique_ptr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

SCENE_NODE* Child(SCENE_NODE* parent, const char* name)
{
    // The parent takes over the new node, so callers keep only a plain pointer.
    auto* node = new GROUP_NODE();
    node->SetName(name);
    node->SetParent(parent);
    return node;
}

} // namespace

TEST(POSE, CaptureNumbersInPreOrder)
{
    GROUP_NODE root;
    SCENE_NODE* first = Child(&root, "first");
    SCENE_NODE* grandchild = Child(first, "grandchild");
    SCENE_NODE* second = Child(&root, "second");
    first->SetPosition(VECTOR3(1, 2, 3));
    POSE* pose = CreatePoseFromHierarchy(&root);
    ASSERT_TRUE(pose);
    ASSERT_EQ(pose->GetCount(), 4);
    EXPECT_EQ(root.m_BoneIndex, 0);
    EXPECT_EQ(first->m_BoneIndex, 1);
    // The grandchild is numbered before its parent's sibling, as each subtree is finished first.
    EXPECT_EQ(grandchild->m_BoneIndex, 2);
    EXPECT_EQ(second->m_BoneIndex, 3);
    EXPECT_EQ(second->m_Pose, pose);
    EXPECT_EQ(pose->m_Bones[1].m_Position, VECTOR3(1, 2, 3));
    // The position is filled in, yet POSE_POSITION is not set, so applying the pose now would not
    // write it.
    EXPECT_EQ(pose->m_Bones[1].m_Flags, POSE_CAPTURED);
    EXPECT_EQ(pose->m_Bones[1].m_Rotation, QUATERNION(0, 0, 0, 1));
    // The root owns the pose: it goes with the tree.
}

TEST(POSE, LargeTreesAreCapturedWhole)
{
    GROUP_NODE root;
    SCENE_NODE* parent = &root;
    // Every third node starts again at the root and the next two hang below it, which gives 200
    // chains of three. With the root that makes 601 nodes.
    for (int i = 0; i < 600; ++i)
        parent = Child(i % 3 ? parent : &root, "n");
    POSE* pose = CreatePoseFromHierarchy(&root);
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->GetCount(), 601);
    EXPECT_EQ(parent->m_Pose, pose);
    EXPECT_EQ(pose->m_Bones[parent->m_BoneIndex].m_Node, parent);
    // Capturing again replaces the pose and frees the old one.
    POSE* again = CreatePoseFromHierarchy(&root);
    EXPECT_EQ(root.m_Pose, again);
}

TEST(POSE, ApplyWritesOnlyValidParts)
{
    GROUP_NODE root;
    SCENE_NODE* child = Child(&root, "child");
    POSE* pose = CreatePoseFromHierarchy(&root);
    // Cleared so that any change flag seen later comes from ApplyToNodes.
    root.m_TransformFlags = 0;
    child->m_TransformFlags = 0;
    pose->ApplyToNodes();
    EXPECT_FALSE(root.HasKind(NODE_KIND_POSE_WRITTEN));
    EXPECT_EQ(child->m_TransformFlags, 0u);

    POSE_BONE& bone = pose->m_Bones[1];
    bone.m_Position = VECTOR3(0, 5, 0);
    bone.m_Rotation.SetFromAxisAngle(VECTOR3(0, 1, 0), 3.14159265f / 2);
    // Added with OR to keep POSE_CAPTURED, which is expected to be the only flag left after
    // applying.
    bone.m_Flags |= POSE_POSITION | POSE_ROTATION;
    pose->ApplyToNodes();
    EXPECT_TRUE(root.HasKind(NODE_KIND_POSE_WRITTEN));
    EXPECT_EQ(child->m_Position, VECTOR3(0, 5, 0));
    // A quarter turn about y puts a sine of one in this element. The absolute value leaves the
    // direction of the turn open.
    EXPECT_NEAR(std::fabs(child->m_Rotation.m[0][2]), 1.0f, 1e-6f);
    // Applying uses up the position and rotation flags, so a second call would write nothing until
    // they are set again.
    EXPECT_EQ(bone.m_Flags, POSE_CAPTURED);
    EXPECT_EQ(child->m_TransformFlags, TRANSFORM_CHANGED);
}

TEST(POSE, CopyBlendAndCompare)
{
    GROUP_NODE root;
    Child(&root, "a");
    POSE* pose = CreatePoseFromHierarchy(&root);
    std::unique_ptr<POSE> copy(POSE::ConstructCopy(pose, 2));
    ASSERT_EQ(copy->GetCount(), 2);
    EXPECT_EQ(copy->m_Bones[0].m_Flags, 10u);
    EXPECT_NEAR(copy->MinimumRotationDot(*copy, nullptr), 1.0f, 1e-6f);

    std::unique_ptr<POSE> target(POSE::ConstructCopy(pose, 1));
    target->m_Bones[1].m_Position = VECTOR3(10, 0, 0);
    target->m_Bones[1].m_Flags = POSE_POSITION;
    copy->m_Bones[1].m_Position = VECTOR3(0, 0, 0);
    copy->Interpolate(*target, 0.25f);
    // A quarter of the way from 0 to 10.
    EXPECT_EQ(copy->m_Bones[1].m_Position, VECTOR3(2.5f, 0, 0));
    // A part the record lacked is taken whole.
    std::unique_ptr<POSE> empty(POSE::ConstructCopy(pose, 1));
    // Even at weight 0 the position arrives in full, because there was no valid one to blend from.
    empty->BlendTowards(*target, 0.0f);
    EXPECT_EQ(empty->m_Bones[1].m_Position, VECTOR3(10, 0, 0));
    EXPECT_EQ(empty->m_Bones[1].m_Flags, POSE_POSITION);

    SCENE_NODE* worst = nullptr;
    target->m_Bones[1].m_Rotation = QUATERNION(1, 0, 0, 0);
    target->m_Bones[1].m_Flags = POSE_ROTATION;
    // The identity (0, 0, 0, 1) and (1, 0, 0, 0) have a dot product of 0, the lowest of the bones
    // compared, so the child is reported as the worst.
    EXPECT_NEAR(copy->MinimumRotationDot(*target, &worst), 0.0f, 1e-6f);
    EXPECT_EQ(worst, root.GetChild(0));
    std::unique_ptr<POSE> other(POSE::Construct(3));
    // Two bones against three: poses of different size are not merged.
    EXPECT_EQ(copy->MergeFrom(*other), 0);
}

TEST(POSE, PosedNodeMatrix)
{
    GROUP_NODE root;
    SCENE_NODE* parent = Child(&root, "parent");
    SCENE_NODE* node = Child(parent, "node");
    parent->SetPosition(VECTOR3(1, 0, 0));
    node->SetPosition(VECTOR3(0, 1, 0));
    POSE* pose = CreatePoseFromHierarchy(&root);
    pose->m_Bones[node->m_BoneIndex].m_Position = VECTOR3(0, 2, 0);
    pose->m_Bones[node->m_BoneIndex].m_Flags |= POSE_POSITION;
    MATRIX out;
    ASSERT_TRUE(ComputePosedNodeMatrix(parent, node, *pose, out));
    // The pose's y of 2 replaces the node's own 1. The parent has no valid position in the pose,
    // so its own x of 1 is used.
    EXPECT_EQ(out.GetTranslation(), VECTOR3(1, 2, 0));
    EXPECT_FALSE(ComputePosedNodeMatrix(node, node, *pose, out));
    EXPECT_TRUE(ComputeChainWorldMatrices(&root, node));
    // Without the pose the chain uses the nodes' own positions, so y is 1 here and 2 in the posed
    // version below.
    EXPECT_EQ(node->m_WorldMatrix.GetTranslation(), VECTOR3(1, 1, 0));
    EXPECT_TRUE(ComputePosedChainWorldMatrices(&root, node, *pose));
    EXPECT_EQ(node->m_WorldMatrix.GetTranslation(), VECTOR3(1, 2, 0));
}

TEST(POSE, DetachedSubtreeLeavesThePoseToTheRoot)
{
    auto root = std::make_unique<GROUP_NODE>();
    SCENE_NODE* limb = Child(root.get(), "limb");
    Child(limb, "hand");
    POSE* pose = CreatePoseFromHierarchy(root.get());
    // The limb and its hand were captured too, but the pose belongs to the root, so deleting them
    // must leave it alone.
    limb->SetParent(nullptr);
    delete limb; // must not free the tree's pose
    EXPECT_EQ(root->m_Pose, pose);
    // The pose keeps its three bones after two of their nodes are gone.
    EXPECT_EQ(pose->GetCount(), 3);
    root.reset(); // frees it once
}

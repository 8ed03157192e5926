/*
 * Checks how world matrices are worked out over a scene tree, and which nodes count as in view of
 * the camera. The tests build small trees, let the renderer walk them and compare entries of the
 * stored matrices, where row 3 holds the translation and the diagonal shows the scale.
 * TRANSFORM_OUT_OF_DATE carries the state between a move and the next walk, so several tests turn
 * on who sets it and who clears it.
 */
#include "render_test_fixture.h"

#include "characters/body_adjust_nodes.h"

#include "render/node_drawing.h"
#include "scene/camera_node.h"
#include "scene/scene_node.h"

namespace
{
// A null parent leaves the node as the root of a new tree; otherwise the position counts from the
// parent. The default kind is one the transform walk can compute, and passing 0 gives a node that
// it refuses.
SCENE_NODE* Node(SCENE_NODE* parent, const VECTOR3& position, uint32_t kind = NODE_KIND_DERIVED_TRANSFORM)
{
    auto* node = new SCENE_NODE;
    node->m_Kind = kind;
    node->SetPosition(position);
    if (parent)
        node->SetParent(parent);
    return node;
}
} // namespace

TEST_F(RENDERER_TEST, ParentScaleReachesRecomputedDescendants)
{
    SCENE_NODE* root = Node(nullptr, VECTOR3(1, 0, 0));
    // The scale is on x alone, so m[0][0] shows whether it came down while m[1][1] must stay 1.
    root->SetScale(VECTOR3(2, 1, 1));
    SCENE_NODE* child = Node(root, VECTOR3(0, 1, 0));
    SCENE_NODE* grandchild = Node(child, VECTOR3(0, 0, 1));
    ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(root, false));
    // The scale belongs to the root only, so two levels down it is still 2; 4 would mean it had
    // been applied again on the way.
    EXPECT_FLOAT_EQ(grandchild->m_WorldMatrix.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(grandchild->m_WorldMatrix.m[1][1], 1.0f);
    // Positions go through the parent's stored (scaled) matrix.
    EXPECT_FLOAT_EQ(child->m_WorldMatrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(grandchild->m_WorldMatrix.m[3][2], 1.0f);
    EXPECT_EQ(grandchild->m_TransformFlags & TRANSFORM_OUT_OF_DATE, 0u);
    delete root;
}

TEST_F(RENDERER_TEST, KeptParentHandsItsScaleDownOnceOnBothPaths)
{
    // The root keeps its stored (scaled) matrix; only the child moved.
    for (const bool drawPath : {false, true})
    {
        const uint32_t kind = NODE_KIND_GROUP | NODE_KIND_DERIVED_TRANSFORM;
        SCENE_NODE* root = Node(nullptr, VECTOR3(1, 0, 0), kind);
        root->SetScale(VECTOR3(2, 1, 1));
        SCENE_NODE* child = Node(root, VECTOR3(0, 1, 0), kind);
        SCENE_NODE* grandchild = Node(child, VECTOR3(0, 0, 1), kind);
        ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(root, true));
        child->SetPosition(VECTOR3(0, 2, 0));
        // Moving a child must leave the root unmarked. The walk below then has to pass through a
        // clean node to reach the moved one, which is the case under test.
        ASSERT_EQ(root->m_TransformFlags & TRANSFORM_OUT_OF_DATE, 0u);
        // The draw walk refreshes transforms on its way down too, so both paths must end with the
        // same matrices.
        if (drawPath)
            ASSERT_TRUE(m_Renderer->DrawNodeTree(root, DRAW_CHILDREN | DRAW_UPDATE_ONLY));
        else
            ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(root, false));
        for (SCENE_NODE* node : {child, grandchild})
        {
            // The root's kept matrix already contains the scale of 2. Multiplying it in once more
            // for the child would give 4 here.
            EXPECT_FLOAT_EQ(node->m_WorldMatrix.m[0][0], 2.0f) << drawPath;
            EXPECT_FLOAT_EQ(node->m_WorldMatrix.m[1][1], 1.0f) << drawPath;
        }
        // The child went from y 1 to y 2 and the root does not scale y, so 2 shows that the move
        // was picked up.
        EXPECT_FLOAT_EQ(child->m_WorldMatrix.m[3][1], 2.0f) << drawPath;
        delete root;
    }
}

TEST_F(RENDERER_TEST, FromRootRecomputesTheWholeChain)
{
    SCENE_NODE* nodes[5];
    nodes[0] = Node(nullptr, VECTOR3(1, 0, 0));
    // Each node sits 1 along x from its parent, so node i ends at i + 1: the root at 1, the last
    // one at 5.
    for (int i = 1; i < 5; ++i)
        nodes[i] = Node(nodes[i - 1], VECTOR3(1, 0, 0));
    ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(nodes[0], true));
    for (SCENE_NODE* node : nodes)
    {
        node->m_WorldMatrix.SetTranslation(99, 99, 99); // stale, not marked dirty
        // With the mark cleared the wrong matrices look current, so a refresh that trusted the
        // marks would leave 99 in place.
        node->m_TransformFlags &= ~TRANSFORM_OUT_OF_DATE;
    }
    EXPECT_TRUE(m_Renderer->UpdateNodeTransformFromRoot(nodes[4]));
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(nodes[i]->m_WorldMatrix.m[3][0], float(i + 1)) << i;
    delete nodes[0];
}

TEST_F(RENDERER_TEST, ABranchWalkAfterAMoveLeavesTheOtherBranchesToTheTreeWalk)
{
    // A figure: a hand on an arm and a mesh beside the arm. The figure moves,
    // then something places itself at the hand (a gun, a foot on the ground)
    // before the tree is walked: the mesh follows all the same.
    const VECTOR3 moved(5, 0, 0);
    for (const bool throughRenderer : {true, false})
    {
        SCENE_NODE* root = Node(nullptr, VECTOR3(0, 0, 0));
        SCENE_NODE* arm = Node(root, VECTOR3(0, 1, 0));
        SCENE_NODE* hand = Node(arm, VECTOR3(1, 0, 0));
        SCENE_NODE* mesh = Node(root, VECTOR3(0, 0, 1));
        ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(root, true));
        root->SetPosition(moved);
        if (throughRenderer)
            ASSERT_TRUE(m_Renderer->UpdateNodeTransformFromRoot(hand));
        else
            ASSERT_TRUE(RefreshWorldTransformFromRoot(hand, nullptr));
        // Root at 5, arm at 0 and hand at 1 along x add up to 6.
        EXPECT_FLOAT_EQ(hand->m_WorldMatrix.m[3][0], 6.0f) << throughRenderer;
        // The refresh of the hand has already recomputed the root. If it had also cleared the
        // root's mark with no trace for the other branch, this walk would pass the mesh by and
        // leave it at x 0 instead of 5.
        ASSERT_TRUE(m_Renderer->UpdateTreeTransforms(root, false));
        EXPECT_FLOAT_EQ(mesh->m_WorldMatrix.m[3][0], 5.0f) << throughRenderer;
        EXPECT_FLOAT_EQ(mesh->m_WorldMatrix.m[3][2], 1.0f) << throughRenderer;
        EXPECT_EQ(root->m_TransformFlags & TRANSFORM_OUT_OF_DATE, 0u) << throughRenderer;
        delete root;
    }
}

TEST_F(RENDERER_TEST, NodesWithoutTransformKindStopTheWalk)
{
    SCENE_NODE* root = Node(nullptr, VECTOR3(0, 0, 0));
    SCENE_NODE* odd = Node(root, VECTOR3(0, 0, 0), 0);
    Node(odd, VECTOR3(0, 0, 0));
    // The walk meets the node of kind 0 below the root and reports failure for the whole tree.
    EXPECT_FALSE(m_Renderer->UpdateTreeTransforms(root, true));
    SCENE_NODE* world = Node(nullptr, VECTOR3(5, 5, 5), NODE_KIND_WORLD_SPACE);
    MATRIX matrix;
    EXPECT_TRUE(m_Renderer->UpdateNodeWorldTransform(world, matrix, VECTOR3(1, 1, 1)));
    EXPECT_TRUE(m_Renderer->SetWorldTransformFromNode(world));
    EXPECT_FALSE(m_Renderer->SetWorldTransformFromNode(odd));
    delete world;
    delete root;
}

TEST_F(RENDERER_TEST, CameraNodeAndNodeCulling)
{
    CAMERA_NODE camera;
    camera.m_Kind = NODE_KIND_CAMERA | NODE_KIND_DERIVED_TRANSFORM;
    camera.m_FieldOfView = 1.309f;
    // Without a rotation the camera looks along +z, so the origin lies 10 in front of it and z -20
    // lies 10 behind.
    camera.SetPosition(VECTOR3(0, 0, -10));
    ASSERT_TRUE(m_Renderer->SetCamera(&camera));
    EXPECT_TRUE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, 0), 1.0f));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, -20), 1.0f));

    SCENE_NODE* plain = Node(nullptr, VECTOR3(0, 0, 0));
    // The node stands in plain view at the origin; it is turned down for lacking
    // NODE_KIND_OWN_DRAW, not for its place.
    EXPECT_FALSE(m_Renderer->NodeInFrustum(plain, MATRIX(), VECTOR3(1, 1, 1)));
    SCENE_NODE* own = Node(nullptr, VECTOR3(0, 0, 0), NODE_KIND_OWN_DRAW | NODE_KIND_DERIVED_TRANSFORM);
    m_Renderer->m_NodeRadius = [](SCENE_NODE*) { return 2.0f; };
    MATRIX behind;
    behind.SetTranslation(0, 0, -13);
    // At z -13 the node is 3 behind the camera. A radius of 2 does not reach the view, but with
    // the scale of 2 on y it becomes 4 and does.
    EXPECT_FALSE(m_Renderer->NodeInFrustum(own, behind, VECTOR3(1, 1, 1)));
    EXPECT_TRUE(m_Renderer->NodeInFrustum(own, behind, VECTOR3(1, 2, 1))); // radius scaled by the largest
    EXPECT_EQ(m_Renderer->m_LastNodeVisible, 1);
    m_Renderer->m_NodeRadius = nullptr;
    delete own;
    delete plain;
}

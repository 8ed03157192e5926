/*
 * Checks scene nodes on small trees built in memory: parent links, world transforms, choice of
 * mesh, ray and sphere tests, bounds, and the light and camera nodes. The expected numbers follow
 * from the positions and scales set in each test. Where a test reads world space results, the
 * local transforms are set first and a tree pass then carries them from parent to child.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "scene/camera_node.h"
#include "scene/light_node.h"
#include "scene/mesh_node.h"
#include "scene_test_support.h"

using namespace scene_test;

namespace
{

// SetParent does the linking, which puts the child at the end of the parent's list; the tests rely
// on that order when they ask for children by index.
SCENE_NODE* AddChild(SCENE_NODE* parent, const char* name)
{
    auto* child = new GROUP_NODE();
    child->SetName(name);
    child->SetParent(parent);
    return child;
}

} // namespace

TEST(SCENE_NODE, TreeLinksAndSearch)
{
    GROUP_NODE root;
    root.SetName("Root");
    SCENE_NODE* body = AddChild(&root, "Body");
    SCENE_NODE* head = AddChild(body, "Head");
    SCENE_NODE* arm = AddChild(&root, "Arm");
    // The search ignores case, so "head" finds the node named "Head".
    EXPECT_EQ(FindNodeByName(&root, "head"), head);
    EXPECT_EQ(FindNodeByName(&root, "nothing"), nullptr);
    EXPECT_TRUE(IsDescendantNode(&root, head));
    // A node does not count as its own descendant.
    EXPECT_FALSE(IsDescendantNode(head, head));
    EXPECT_FALSE(IsDescendantNode(arm, head));

    // Moving a node keeps the order of the others.
    head->SetParent(&root);
    ASSERT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(root.GetChild(2), head);
    EXPECT_EQ(body->GetChildCount(), 0);

    // A copy keeps the parent pointer but not the children nor the list entry.
    GROUP_NODE copy;
    copy.CopyFrom(*body);
    EXPECT_EQ(copy.GetParent(), &root);
    EXPECT_STREQ(copy.GetName(), "Body");
    EXPECT_EQ(root.GetChildCount(), 3);
    // The copy points at root without being in its child list. The pointer is cleared before the
    // copy is destroyed, so that its destructor has no parent to unlink from.
    copy.m_Parent = nullptr;

    delete arm; // leaves its parent's list
    EXPECT_EQ(root.GetChildCount(), 2);
}

TEST(SCENE_NODE, WorldTransformOfDerivedNodes)
{
    GROUP_NODE root;
    root.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    root.SetPosition(VECTOR3(10, 0, 0));
    root.SetScale(VECTOR3(2, 2, 2));
    auto* child = new GROUP_NODE();
    child->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    child->SetParent(&root);
    child->SetPosition(VECTOR3(1, 0, 0));
    // The child lands at 10 + 2 * 1 = 12, and its own matrix carries the parent's scale of 2
    // although its local scale was not set.
    EXPECT_TRUE(UpdateTreeWorldTransforms(&root, false));
    // The child's position goes through the parent's stored (scaled) matrix.
    EXPECT_EQ(child->GetWorldPosition(), VECTOR3(12, 0, 0));
    EXPECT_FLOAT_EQ(child->m_WorldMatrix.m[0][0], 2.0f);
    EXPECT_EQ(child->m_TransformFlags & TRANSFORM_OUT_OF_DATE, 0u);
    // A node of neither kind is not placed.
    GROUP_NODE plain;
    MATRIX matrix;
    EXPECT_FALSE(plain.UpdateWorldTransform(matrix, VECTOR3(1, 1, 1)));
}

TEST(SCENE_NODE, SelectLevelTable)
{
    MESH_NODE node;
    for (int i = 0; i < 3; ++i)
        node.AddLevel(new MESH());
    // This is about 0.3927, so s = 17 stands for a distance of about 6.68. A larger distance gives
    // a larger s and a higher level index, up to 2 with three levels.
    const float unit = 1.0f / (2.0f * 1.2732395f); // distance giving s = 1 with field of view 1
    const struct
    {
        float s;
        int level;
    } cases[] = {{1.0f, 0}, {17.0f, 2}, {30.0f, 2}, {9.5f, 2}, {3.5f, 1}};
    // One node runs through the cases in turn, so each selection starts from the level the
    // previous one left.
    for (const auto& c : cases)
    {
        node.SelectLevel(c.s * unit, 1.0f);
        EXPECT_EQ(node.m_CurrentLevel, c.level) << "s = " << c.s;
    }
}

TEST(KEYED_MESH_NODE, MeshByKeyInterval)
{
    KEYED_MESH_NODE node;
    MESH* meshes[3] = {new MESH(), new MESH(), new MESH()};
    node.AddMesh(meshes[0], 0.0f);
    node.AddMesh(meshes[1], 1.0f);
    node.AddMesh(meshes[2], 2.0f);
    // An interval includes its upper key: 1.0 still gives mesh 0, and 1.5 gives mesh 1. Values
    // outside the keys, below or above, give the last mesh.
    const struct
    {
        float value;
        int mesh;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.5f, 1}, {-1.0f, 2}, {5.0f, 2}};
    for (const auto& c : cases)
    {
        node.m_Value = c.value;
        EXPECT_EQ(node.GetMesh(), meshes[c.mesh]) << c.value;
    }
    // Fewer keys than meshes: only intervals the keys define are searched.
    node.m_Keys.resize(1);
    node.m_Value = 0.0f;
    EXPECT_EQ(node.GetMesh(), meshes[2]);
}

TEST(SCENE_NODE, RayTestSidesAndNearestHit)
{
    auto node = std::make_unique<KEYED_MESH_NODE>();
    node->AddMesh(MakeMesh(TriangleGeometry).release(), 0.0f);
    node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    node->SetPosition(VECTOR3(0, 0, 5));
    // The ray test works in world space, so the triangle has to be placed at z = 5 before the
    // first ray.
    UpdateTreeWorldTransforms(node.get(), true);

    // The triangle faces -z: a segment from -z meets its front.
    const VECTOR3 front(0.2f, 0.2f, 0.0f), back(0.2f, 0.2f, 10.0f);
    // The far end is both input and output: a hit moves it to the hit point, here from z = 10 to z
    // = 5.
    VECTOR3 end = back, normal;
    float distance = FLT_MAX;
    SCENE_NODE* hitNode = nullptr;
    ASSERT_TRUE(node->IntersectRay(front, end, distance, RAY_FRONT_FACES, &normal, &hitNode));
    EXPECT_NEAR(end.z, 5.0f, 1e-5f);
    EXPECT_NEAR(distance, 5.0f, 1e-5f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-5f);
    EXPECT_EQ(hitNode, node.get());

    // From behind: refused with flags 1, accepted with 3.
    end = front;
    distance = FLT_MAX;
    EXPECT_FALSE(node->IntersectRay(back, end, distance, RAY_FRONT_FACES, nullptr, nullptr));
    EXPECT_TRUE(node->IntersectRay(back, end, distance, RAY_BOTH_SIDES, nullptr, nullptr));
    // Wholly on one side of the plane: no hit.
    end = VECTOR3(0.2f, 0.2f, 4.0f);
    distance = FLT_MAX;
    EXPECT_FALSE(node->IntersectRay(front, end, distance, RAY_BOTH_SIDES, nullptr, nullptr));
}

TEST(SCENE_NODE, InsertRootNodeRecentres)
{
    MESH_GEOMETRY geometry;
    BuildBoxGeometry(geometry);
    // The box spans -0.5 to 0.5, so the ends become -0.5 * 2 + 1 = 0 and 0.5 * 2 + 1 = 2, with the
    // middle at y = 1.
    for (VECTOR3& p : geometry.m_Positions)
        p.y = p.y * 2.0f + 1.0f; // y from 0 to 2
    auto* model = new KEYED_MESH_NODE();
    model->AddMesh(CreateMeshFromGeometry(geometry), 0.0f);
    model->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    model->SetPosition(VECTOR3(3, 4, 5));
    model->m_WorldScale = VECTOR3(2, 2, 2);
    // The new root takes over the model's position and world scale. The model becomes its child,
    // moved by -1 in y to bring the middle of the box to the root's origin; the offset is in
    // unscaled units, so it is not -2.
    std::unique_ptr<SCENE_NODE> root(model->InsertRootNode(true, "Prop"));
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "Prop Root");
    EXPECT_TRUE(root->HasKind(NODE_KIND_DERIVED_TRANSFORM | NODE_KIND_GROUP));
    EXPECT_EQ(root->m_Position, VECTOR3(3, 4, 5));
    EXPECT_EQ(root->m_Scale, VECTOR3(2, 2, 2));
    EXPECT_EQ(model->m_Position, VECTOR3(0, -1, 0));
    EXPECT_EQ(model->GetParent(), root.get());
}

TEST(SCENE_NODE, AimAtSnapsWithoutTurnTime)
{
    GROUP_NODE node;
    node.AimAt(VECTOR3(10, 0, 0), VECTOR3(0, 1, 0), 0.1f);
    // Row 2 of the rotation is the aim direction, now +x. With y up, row 0 becomes up cross
    // forward, which is -z.
    EXPECT_NEAR(node.m_Rotation.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(node.m_Rotation.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(node.m_Rotation.m[0][2], -1.0f, 1e-6f);
    // A gradual turn moves only part of the way.
    GROUP_NODE turning;
    turning.m_TurnTime = 2.0f;
    turning.AimAt(VECTOR3(10, 0, 0), VECTOR3(0, 1, 0), 0.5f);
    // The aim direction is (0.5, 0, 0.866), which is 30 degrees out of the 90 degree turn from +z
    // to +x.
    EXPECT_NEAR(turning.m_Rotation.m[2][0], 0.5f, 1e-5f);
    EXPECT_NEAR(turning.m_Rotation.m[2][2], std::sqrt(0.75f), 1e-5f);
}

TEST(SCENE_NODE, BoxFacePlanesThroughCornerTriples)
{
    // The first four corners lie at z = 0 and the last four at z = 1, in the same order around the
    // square.
    const VECTOR3 corners[8] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
    const PLANE* planes = ComputeBoxFacePlanes(corners);
    // The planes face outward, so the middle of the unit cube is 0.5 behind each of them and the
    // distance is negative.
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(planes[i].DistanceTo(VECTOR3(0.5f, 0.5f, 0.5f)), -0.5f) << i;
}

TEST(SCENE_NODE, SphereTestUsesScaledShape)
{
    SCENE_STATE_RESET reset;
    KEYED_MESH_NODE node;
    node.AddMesh(MakeMesh(BuildBoxGeometry).release(), 0.0f);
    // The sphere reaches down to z = 0.65 while the box ends at 0.5, so a hit with flags 0 shows a
    // test coarser than the box itself.
    EXPECT_TRUE(node.IntersectsSphere(VECTOR3(0, 0, 0.9f), 0.25f, 0));
    node.ScaleCollisionShape(VECTOR3(0.25f, 0.9f, 0.25f));
    // With flags 1 the narrowed shape counts: a sphere reaching down to 0.65 misses it, one
    // reaching down to 0.05 does not.
    EXPECT_FALSE(node.IntersectsSphere(VECTOR3(0, 0, 0.9f), 0.25f, 1));
    EXPECT_TRUE(node.IntersectsSphere(VECTOR3(0, 0, 0.3f), 0.25f, 1));
}

TEST(LIGHT_NODE, SettersKeepLightAndNodeTogether)
{
    LIGHT_NODE light;
    light.SetType(2);
    // D3DLIGHT_SPOT has the value 2, and 4 is none of the Direct3D light types, so the light stays
    // a spot light.
    light.SetType(4);
    EXPECT_EQ(light.m_Light.Type, D3DLIGHT_SPOT);
    light.SetDirection(VECTOR3(0, 0, 2));
    // The light keeps the vector's length of 2, while the node's rotation is built from the unit
    // direction.
    EXPECT_FLOAT_EQ(light.m_Light.Direction.z, 2.0f);
    EXPECT_NEAR(light.m_Rotation.m[2][2], 1.0f, 1e-6f);
    light.SetPoint(VECTOR3(1, 2, 3), 5.0f, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, 0);
    EXPECT_EQ(light.m_Light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light.m_Position, VECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(light.m_Light.Position.y, 2.0f);
}

TEST(CAMERA_NODE, SetAndViewMatrix)
{
    CAMERA_NODE camera;
    EXPECT_FLOAT_EQ(camera.GetFocusDistance(), 10.0f);
    camera.Set(VECTOR3(0, 0, -5), QUATERNION(0, 0, 0, 1), 1.0f, "View", CAMERA_MODE_ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.0f); // orthographic keeps the old field of view
    camera.Set(VECTOR3(0, 0, -5), QUATERNION(0, 0, 0, 1), 1.0f, "View", CAMERA_MODE_PERSPECTIVE);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 1.0f);
    MATRIX view;
    // The camera stands at z = -5 without rotation, so the world origin lies 5 in front of it.
    camera.BuildViewMatrix(view);
    VECTOR3 p;
    TransformPoint(p, VECTOR3(0, 0, 0), view);
    EXPECT_EQ(p, VECTOR3(0, 0, 5));
    MATRIX projection;
    EXPECT_TRUE(camera.BuildProjection(projection, 640, 480, 0.1f, 100.0f));
    CAMERA_NODE copy;
    // Set to 3 because the source camera has the default of 10: a copied focus distance would
    // show.
    copy.SetFocusDistance(3.0f);
    copy.CopyCamera(camera);
    EXPECT_EQ(copy.GetMode(), CAMERA_MODE_PERSPECTIVE);
    EXPECT_FLOAT_EQ(copy.GetFocusDistance(), 3.0f);
}

TEST(SCENE_NODE, BoundsOfATree)
{
    SCENE_STATE_RESET reset;
    GROUP_NODE root;
    root.m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    root.SetPosition(VECTOR3(10, 0, 0));
    auto* box = new KEYED_MESH_NODE();
    box->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    box->AddMesh(MakeMesh(BuildBoxGeometry).release(), 0.0f);
    box->SetScale(VECTOR3(2, 2, 2));
    box->SetParent(&root);
    const uint32_t flags = box->m_TransformFlags;
    // The range starts inverted, so that the first point added sets both ends.
    VECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The box reaches 0.5 * 2 = 1 to each side of the root's position, giving x from 9 to 11.
    EXPECT_EQ(root.AccumulateBounds(MATRIX(), VECTOR3(1, 1, 1), min, max, 0), 1);
    EXPECT_EQ(min, VECTOR3(9, -1, -1));
    EXPECT_EQ(max, VECTOR3(11, 1, 1));
    // The pass leaves the out-of-date mark for the renderer.
    EXPECT_EQ(box->m_TransformFlags, flags);

    // The stored matrices, as they are.
    VECTOR3 hmin(FLT_MAX, FLT_MAX, FLT_MAX), hmax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // No UpdateTreeWorldTransforms call comes before this, so equal bounds show that the stored
    // matrices already hold the right placement.
    ComputeHierarchyBounds(&root, hmin, hmax);
    EXPECT_EQ(hmin, min);
    EXPECT_EQ(hmax, max);
}

#include "world_entry_fixture.h"

#include <cmath>

#include "app/app.h"
#include "app/stock_objects.h"
#include "core/disk_source.h"
#include "scene/bone_node.h"
#include "scene/skinning.h"

namespace
{
class WORLD_STOCK_SHAPE_TEST : public WORLD_QUERY_TEST
{
protected:
    void TearDown() override
    {
        ResetSkinningState();
        ReleaseStockObjects();
        WORLD_QUERY_TEST::TearDown();
    }
};
} // namespace

TEST_F(WORLD_STOCK_SHAPE_TEST, MissingStockObjectIsReportedOthersLoad)
{
    FILEREADER_DISK empty(VARNEL_TEST_DATA "/no such folder");
    LOG_CAPTURE log;
    EXPECT_EQ(APP::LoadStockObjects(&empty), 0);
    EXPECT_NE(log.m_Text.find("ERROR: Couldn't find stock object metresphere.obj"), std::string::npos);
    for (int i = 0; i < STOCK_OBJECT_COUNT; ++i)
        EXPECT_EQ(GetStockMesh(i), nullptr);
    EXPECT_EQ(GetStockMesh(-1), nullptr);
    EXPECT_EQ(GetStockMesh(3), nullptr);
}

TEST_F(WORLD_STOCK_SHAPE_TEST, SweepsStopAtStockShapesScaledToTheLocalBox)
{
    FILEREADER_DISK stock(VARNEL_SOURCE_DIR "/fuzz/corpus/iobj");
    ASSERT_EQ(APP::LoadStockObjects(&stock), 1);
    for (int i = 0; i < STOCK_OBJECT_COUNT; ++i)
    {
        ASSERT_TRUE(GetStockMesh(i)) << GetStockObjectName(i);
        ASSERT_TRUE(GetStockMesh(i)->GetPositions()) << GetStockObjectName(i);
    }
    // An object whose own mesh is a 2-unit box standing on its root.
    auto root = MakeGroupNode({5, 1.5f, 0});
    MakeMeshNode(MakeBoxMesh({-1, 0, -1}, {1, 2, 1}), {}, root.get());
    WORLD_ENTRY* e = m_World->AddObject(root.get(), 0, false);
    ASSERT_TRUE(e);
    UpdateTreeWorldTransforms(root.get(), true);
    const VECTOR3 radii(0.4f, 0.9f, 0.4f);
    for (int shape = 0; shape < STOCK_OBJECT_COUNT; ++shape)
    {
        MESH* mesh = GetStockMesh(shape);
        e->m_CollisionShape = mesh;
        // The shape's own extent, stretched by the local box size, placed by
        // the owner: the body stops on the near side of that extent.
        const float nearX = 5.0f + mesh->m_BoxMin.x * 2.0f;
        const float y = 1.5f + (mesh->m_BoxMin.y + mesh->m_BoxMax.y); // the middle, doubled
        VECTOR3 p(1, y, 0);
        EXPECT_TRUE(m_World->SweepEllipsoid(11, p, {6, 0, 0}, nullptr, radii, nullptr, nullptr))
            << GetStockObjectName(shape);
        EXPECT_NEAR(p.x, nearX - 0.404f, 0.05f) << GetStockObjectName(shape);
    }
    e->m_CollisionShape = nullptr;
}

namespace
{
// The bone palette the renderer would fill while drawing the tree: one
// matrix per skin bone in pre-order.
void FillBonePalette(SCENE_NODE* node)
{
    if (auto* bone = dynamic_cast<BONE_NODE*>(node); bone && bone->IsSkinBone())
    {
        MATRIX m;
        bone->GetPaletteMatrix(m);
        g_BonePalette.Append(m);
    }
    for (SCENE_NODE* child : node->GetChildren())
        FillBonePalette(child);
}

// Poses the figure as a drawn frame would: transforms, palette, skinning.
void PoseFigure(SCENE_NODE* root, MESH* skin)
{
    UpdateTreeWorldTransforms(root, true);
    g_BonePalette.Reset();
    FillBonePalette(root);
    ASSERT_TRUE(SkinMesh(skin));
}

// A skinned figure 1 x 2 x 1 standing on its root: the lower half follows
// the hip bone, the upper half the spine bone one unit above it.
std::unique_ptr<SCENE_NODE> LoadSkinnedFigure()
{
    auto root = MakeGroupNode();
    auto* hip = new BONE_NODE();
    hip->SetName("Hip");
    hip->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    hip->m_BoneFlags = BONE_FLAG_SKIN;
    hip->SetParent(root.get());
    auto* spine = new BONE_NODE();
    spine->SetName("Spine");
    spine->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    spine->m_BoneFlags = BONE_FLAG_SKIN;
    spine->SetPosition({0, 1, 0});
    spine->m_BoneOffset.SetTranslation(0, -1, 0);
    spine->SetParent(hip);
    MESH_GEOMETRY g;
    BuildBoxGeometry(g);
    std::vector<SKIN_ENTRY> entries;
    for (VECTOR3& p : g.m_Positions)
    {
        p = VECTOR3(p.x, p.y * 2.0f + 1.0f, p.z);
        SKIN_ENTRY entry;
        entry.m_InfluenceCount = 1;
        entry.m_Bones[0] = int16_t(p.y > 1.0f ? 1 : 0);
        entry.m_Weights[0] = 1.0f;
        entries.push_back(entry);
    }
    auto* body = new MESH_NODE();
    body->SetName("Body");
    body->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    MESH* skin = CreateSkinnedMeshFromGeometry(g, entries);
    if (!skin)
        return nullptr;
    // The bounding sphere of the rest pose, as an exported figure carries
    // it; the entry's radius and the ray stage's first rejection use it.
    skin->m_SphereCentre = VECTOR3(0, 1, 0);
    skin->m_SphereRadius = std::sqrt(1.5f);
    body->AddLevel(skin);
    body->SetParent(root.get());
    return RoundTripObjectFile(*root, "figure.obj");
}
} // namespace

TEST_F(WORLD_STOCK_SHAPE_TEST, SkinnedFigureCollidesAsTheStockCylinder)
{
    FILEREADER_DISK stock(VARNEL_SOURCE_DIR "/fuzz/corpus/iobj");
    ASSERT_EQ(APP::LoadStockObjects(&stock), 1);
    MESH* cylinder = GetStockMesh(STOCK_CYLINDER);
    ASSERT_TRUE(cylinder && cylinder->GetPositions());

    ResetSkinningState();
    auto figure = LoadSkinnedFigure();
    ASSERT_TRUE(figure);
    auto* body = dynamic_cast<MESH_NODE*>(FindNodeByName(figure.get(), "Body"));
    ASSERT_TRUE(body && body->GetMesh() && body->GetMesh()->IsSkinned());
    MESH* skin = body->GetMesh();
    PoseFigure(figure.get(), skin);

    WORLD_ENTRY* e = m_World->AddObject(figure.get(), 0, false);
    ASSERT_TRUE(e);
    e->m_CollisionShape = cylinder;
    EXPECT_NEAR(e->m_LocalCorners[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(e->m_LocalCorners[6].y, 2.0f, 1e-4f);

    // Moved and drawn again: the bounds follow the owner.
    figure->SetPosition({5, 1.5f, 0});
    PoseFigure(figure.get(), skin);
    EXPECT_TRUE(e->HasChanged());
    e->UpdateBounds(0.0f);
    EXPECT_NEAR(e->m_BoxMin.x, 4.5f, 1e-4f);
    EXPECT_NEAR(e->m_BoxMax.y, 3.5f, 1e-4f);

    // Sweeps meet the cylinder stretched over the 1 x 2 x 1 local box and
    // placed by the owner, not the skinned mesh.
    const VECTOR3 radii(0.4f, 0.9f, 0.4f);
    const float nearX = 5.0f + cylinder->m_BoxMin.x;
    const float y = 1.5f + (cylinder->m_BoxMin.y + cylinder->m_BoxMax.y);
    VECTOR3 p(1, y, 0);
    ASSERT_TRUE(m_World->SweepEllipsoid(11, p, {6, 0, 0}, nullptr, radii, nullptr, nullptr));
    EXPECT_NEAR(p.x, nearX - 0.404f, 0.05f);
    // Passing above the shape's own height but not its stretched height, the
    // body is lifted over the stretched rim.
    const float top = 1.5f + 2.0f * cylinder->m_BoxMax.y, unstretchedTop = 1.5f + cylinder->m_BoxMax.y;
    ASSERT_GT(top - 0.25f, unstretchedTop);
    const float high = top - 0.25f + radii.y;
    p = VECTOR3(1, high, 0);
    m_World->SweepEllipsoid(11, p, {6, 0, 0}, nullptr, radii, nullptr, nullptr);
    EXPECT_GT(p.y, high + 0.1f);
    // Without the shape the skinned mesh is left out of sweeps.
    e->m_CollisionShape = nullptr;
    p = VECTOR3(1, y, 0);
    EXPECT_FALSE(m_World->SweepEllipsoid(11, p, {6, 0, 0}, nullptr, radii, nullptr, nullptr));

    // Rays ask the owner, which traces the skinned surface where it was drawn.
    VECTOR3 end(9, 2.5f, 0), normal;
    float distance = -1.0f;
    WORLD_ENTRY* hit = nullptr;
    ASSERT_TRUE(m_World->RayTest({1, 2.5f, 0}, end, distance, 1, &normal, &hit, nullptr));
    EXPECT_EQ(hit, e);
    EXPECT_NEAR(end.x, 4.5f, 1e-4f);
}

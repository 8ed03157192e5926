#include "world_entry_fixture.h"

#include "app/app.h"
#include "app/stock_objects.h"
#include "core/disk_source.h"

namespace
{
class WORLD_STOCK_SHAPE_TEST : public WORLD_QUERY_TEST
{
protected:
    void TearDown() override
    {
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

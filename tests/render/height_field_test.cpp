/*
 * Builds small terrain grids from images made in memory and checks the indices, heights, normals,
 * vertex colours and drawn pixels that come out. A test gets a field from Field, which paints the
 * image through a pixel function, may give it textures from Solid, then calls Build and reads the
 * getters or draws. In each image pixel the low 24 bits are the height value and the top 8 bits
 * the alpha that ends up in the vertex colour. The drawing tests need a begun scene and the camera
 * of LookDown before Render, and they read the back buffer after EndScene.
 */
#include "render_test_fixture.h"

#include <string>

#include "core/folder_source.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/device_resource.h"
#include "render/height_field.h"
#include "tests/support/temp_folder.h"

namespace
{
using PIXEL_FUNCTION = uint32_t (*)(int column, int row, int width, int height);

class HEIGHT_FIELD_TEST : public RENDERER_TEST
{
protected:
    // An image as the world's set-up loads it for reading: 32-bit ARGB.
    static TEXTURE* MakeImage(int width, int height, PIXEL_FUNCTION pixel)
    {
        // The unique_ptr frees the texture on the early returns; only the release at the end
        // passes ownership to the caller.
        auto image = std::make_unique<TEXTURE>();
        if (!image->Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, UINT(width), UINT(height),
                           0))
            return nullptr;
        D3DLOCKED_RECT locked = {};
        if (!image->Lock(0, 0, nullptr, &locked))
            return nullptr;
        // Pitch counts bytes and may be more than width * 4, so the row is found on a byte pointer
        // before the cast to 32-bit words.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch)[column] =
                    pixel(column, row, width, height);
        image->Unlock(0, 0);
        return image.release();
    }

    TEXTURE* Solid(const char* name, float r, float g, float b)
    {
        // The reference that comes with the new texture passes to the field it is assigned to.
        // Nothing else here gives it back, so the name is gone once the field is destroyed.
        TEXTURE* texture = m_Renderer->CreateNamedTexture(name, TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8,
                                                          D3DPOOL_MANAGED, 0, 8, 8, 0);
        texture->FillColour(r, g, b, 1.0f);
        return texture;
    }

    // The pixel function is a plain function pointer, so a lambda passed here can't capture. The
    // default box is 20 x 20 units around the origin and 4 high. If MakeImage fails the field gets
    // a null image, and the test stops at its ASSERT on Build.
    std::unique_ptr<HEIGHT_FIELD> Field(int width, int height, PIXEL_FUNCTION pixel, VECTOR3 minimum = {-10, 0, -10},
                                        VECTOR3 maximum = {10, 4, 10})
    {
        auto field = std::make_unique<HEIGHT_FIELD>();
        field->m_BoxMin = minimum;
        field->m_BoxMax = maximum;
        field->m_Image = MakeImage(width, height, pixel);
        return field;
    }

    // Looking straight down from 10 units above the origin.
    void LookDown()
    {
        MATRIX rotation;
        // The rows are the camera's right, up and forward axes. Forward is -y, and with +z as up
        // the low x side of the terrain, the low image columns, lands on the left of the screen.
        const float rows[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation.m[i][j] = rows[i][j];
        // An ASSERT returns only from this helper, so a failed camera is reported but the calling
        // test runs on.
        ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 10, 0), rotation, false, 1.309f, 1.0f));
    }

    // The light callback of Build: it supplies only red, green and blue, and the alpha of the
    // vertex comes from the image.
    static uint32_t White(const VECTOR3&, const VECTOR3&) { return 0xFFFFFF; }

    TEMP_FOLDER m_Folder;
};

// Equal height values everywhere, 0x123456, with alpha 0x80. The value range is therefore zero,
// and Build must still give finite heights: y is 0 at each vertex.
uint32_t Flat(int, int, int, int)
{
    return 0x80123456;
}
} // namespace

TEST_F(HEIGHT_FIELD_TEST, StripIndicesAndFlatGrid)
{
    auto field = Field(2, 2, Flat);
    ASSERT_TRUE(field->Build(nullptr, White));
    // One strip zigzags between the two grid rows (0, 2, 1, 3). The last two indices repeat the
    // end vertex 3 and name 2, the first vertex of the next row, so that strips join through
    // triangles without area.
    EXPECT_EQ(field->GetIndices(), (std::vector<uint32_t>{0, 2, 1, 3, 3, 2}));
    EXPECT_EQ(field->GetTriangleCount(), 4u);
    for (const HEIGHT_FIELD_VERTEX& v : field->GetVertices())
    {
        EXPECT_FLOAT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.colour, 0x80FFFFFFu);
    }
    EXPECT_FALSE(field->HasWideIndices());
    EXPECT_NE(field->GetVertexBuffer(), nullptr);
    EXPECT_NE(field->GetIndexBuffer(), nullptr);

    auto three = Field(3, 3, Flat);
    ASSERT_TRUE(three->Build(nullptr, nullptr));
    // Each of the 2 strips has 2 * 3 + 2 = 8 indices, 16 in all. A strip of 16 indices counts as
    // 14 triangles, the joining ones included.
    EXPECT_EQ(three->GetIndices().size(), 16u);
    EXPECT_EQ(three->GetTriangleCount(), 14u);
    // The box is 20 wide and 3 columns leave 2 steps between them, so a step is 10.
    EXPECT_FLOAT_EQ(three->GetStepX(), 10.0f);
    // The expected scale is one more than the box's height of 4.
    EXPECT_FLOAT_EQ(three->GetHeightScale(), 5.0f);
    // The box planes face out.
    EXPECT_LT(three->GetFacePlanes()[0].DistanceTo(VECTOR3(0, 1, 0)), 0.0f);
    // x = 11 is one unit past the box's maximum of 10, so plane 3 is the one on the +x side.
    EXPECT_GT(three->GetFacePlanes()[3].DistanceTo(VECTOR3(11, 1, 0)), 0.0f);
}

TEST_F(HEIGHT_FIELD_TEST, HeightsComeFromTheImageBottomRowFirst)
{
    // Value = 100 * column + 1000 * (image row): the bottom-left pixel is row 2.
    auto field = Field(3, 3, [](int column, int row, int, int) { return uint32_t(0xFF000000u | (100 * column + 1000 * row)); });
    ASSERT_TRUE(field->Build(nullptr, nullptr));
    EXPECT_EQ(field->GetLowestValue(), 0u);
    // Values run from 0 at image pixel (0, 0) to 100 * 2 + 1000 * 2 = 2200 at (2, 2).
    EXPECT_FLOAT_EQ(field->GetValueRange(), 2200.0f);
    const auto& vertices = field->GetVertices();
    // Column 0, row 0 takes image pixel (0, 2): value 2000.
    EXPECT_FLOAT_EQ(vertices[0].x, -10.0f);
    EXPECT_FLOAT_EQ(vertices[0].z, -10.0f);
    // 2000 / 2200 of the scale of 5 gives about 4.55. Without the vertical flip this vertex would
    // take pixel (0, 0) and have height 0.
    EXPECT_NEAR(vertices[0].y, 2000.0f / 2200.0f * 5.0f, 1e-4f);
    // Column 2 of the top grid row takes image pixel (2, 0): value 200.
    EXPECT_NEAR(vertices[8].y, 200.0f / 2200.0f * 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vertices[8].z, 10.0f);
    // Texture coordinates step by scale / size.
    EXPECT_FLOAT_EQ(vertices[1].u0, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(vertices[3].v0, 1.0f / 3.0f);
}

TEST_F(HEIGHT_FIELD_TEST, NormalsFeedTheLighting)
{
    // Static, so that the lambdas below can name it without capturing. It outlives the test body,
    // hence the clear before each use.
    static std::vector<VECTOR3> normals;
    normals.clear();
    auto flat = Field(4, 4, Flat);
    ASSERT_TRUE(flat->Build(nullptr, [](const VECTOR3&, const VECTOR3& normal) {
        normals.push_back(normal);
        return uint32_t(0x336699);
    }));
    // The callback must run once for each of the 4 x 4 vertices.
    ASSERT_EQ(normals.size(), 16u);
    for (const VECTOR3& n : normals)
    {
        EXPECT_NEAR(n.x, 0.0f, 1e-5f);
        EXPECT_NEAR(n.y, 1.0f, 1e-5f);
        EXPECT_NEAR(n.z, 0.0f, 1e-5f);
    }
    EXPECT_EQ(flat->GetVertices()[5].colour, 0x80336699u);

    // A slope rising towards +x leans its normals towards -x.
    normals.clear();
    auto slope = Field(4, 4, [](int column, int, int, int) { return uint32_t(0xFF000000u | column); },
                       VECTOR3(0, 0, 0), VECTOR3(3, 2, 3));
    ASSERT_TRUE(slope->Build(nullptr, [](const VECTOR3&, const VECTOR3& normal) {
        normals.push_back(normal);
        return uint32_t(0);
    }));
    // Vertex 5 is column 1 of row 1, an inner vertex with neighbours on all sides. For a rise of s
    // per unit the unit normal is (-s, 1, 0) / sqrt(1 + s * s), so the two limits accept an s from
    // about 0.58 to 3.2.
    EXPECT_LT(normals[5].x, -0.5f);
    EXPECT_GT(normals[5].y, 0.3f);
}

TEST_F(HEIGHT_FIELD_TEST, ThinImagesBuildNothing)
{
    // A grid needs two columns and two rows to have a single cell. With less, Build refuses, no
    // index buffer is made, and Render still returns true because having nothing to draw is no
    // failure.
    for (auto [w, h] : {std::pair{1, 8}, std::pair{8, 1}, std::pair{1, 1}})
    {
        auto field = Field(w, h, Flat);
        EXPECT_FALSE(field->Build(nullptr, nullptr)) << w << "x" << h;
        EXPECT_EQ(field->GetIndexBuffer(), nullptr);
        EXPECT_TRUE(field->Render(nullptr));
    }
    HEIGHT_FIELD empty;
    EXPECT_FALSE(empty.Build(nullptr, nullptr));

    // A missing map loads as the blank texture, which stays the renderer's.
    TEXTURE* blank = m_Renderer->GetBlankTexture();
    ASSERT_NE(blank, nullptr);
    // The count is taken before the load and compared after the inner scope ends, so the field's
    // destructor must give back just what the load took.
    const int references = blank->GetReferenceCount();
    {
        HEIGHT_FIELD missing;
        missing.m_Image = m_Renderer->LoadTextureForReading("nowhere.tga", D3DFMT_A8R8G8B8);
        EXPECT_EQ(missing.m_Image, blank);
        EXPECT_FALSE(missing.Build(nullptr, nullptr));
    }
    EXPECT_EQ(m_Renderer->GetBlankTexture(), blank);
    EXPECT_EQ(blank->GetReferenceCount(), references);
}

TEST_F(HEIGHT_FIELD_TEST, LargeGridsKeepEveryIndex)
{
    auto field = Field(300, 260, [](int column, int row, int, int) { return uint32_t(0xFF000000u | ((column * 7 + row) & 0xFF)); });
    ASSERT_TRUE(field->Build(nullptr, nullptr));
    EXPECT_TRUE(field->HasWideIndices());
    const auto& indices = field->GetIndices();
    // 260 rows make 259 strips of 602 indices each. The largest index is 77999, which does not fit
    // in 16 bits.
    EXPECT_EQ(indices.size(), size_t(259) * (2 * 300 + 2));
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 300u * 260u - 1u);
    // The buffer holds them unclipped.
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(field->GetIndexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY)));
    // By the strip pattern the third index from the end is the last vertex, 77999. Had the buffer
    // been filled with 16-bit values, this comparison would fail.
    EXPECT_EQ(static_cast<const uint32_t*>(data)[indices.size() - 3], indices[indices.size() - 3]);
    field->GetIndexBuffer()->Unlock();
}

TEST_F(HEIGHT_FIELD_TEST, DrawsBothTexturesByAlphaAndSurvivesAReset)
{
    // Left half of the image alpha 0 (base texture), right half alpha 255 (second).
    auto field = Field(16, 16, [](int column, int, int width, int) { return column < width / 2 ? 0x00000000u : 0xFF000000u; });
    field->m_BaseTexture = Solid("HF_RED", 1, 0, 0);
    field->m_SecondTexture = Solid("HF_BLUE", 0, 0, 1);
    ASSERT_TRUE(field->Build(nullptr, White));
    EXPECT_EQ(field->GetCloudMap(), nullptr);

    auto draw = [&] {
        m_Renderer->m_ClearColour = 0xFF000000;
        m_Renderer->BeginScene(0.0f);
        m_Renderer->Clear(0);
        LookDown();
        const uint32_t before = m_Renderer->m_DrawCallCount;
        EXPECT_TRUE(field->Render(nullptr));
        // Both textures have to go out in a single draw call, mixed by the vertex alpha.
        EXPECT_EQ(m_Renderer->m_DrawCallCount, before + 1);
        m_Renderer->EndScene();
        return ReadBackBuffer();
    };
    std::vector<uint32_t> pixels = draw();
    // The areas stop at x = 140 and start again at 180. The gap leaves out the strip between image
    // columns 7 and 8, where the alpha runs from 0 to 255 and the two colours mix.
    EXPECT_GE(CountNear(pixels, 20, 20, 140, 220, 0xFF0000), Area(20, 20, 140, 220) * 95 / 100);
    EXPECT_GE(CountNear(pixels, 180, 20, 300, 220, 0x0000FF), Area(180, 20, 300, 220) * 95 / 100);

    // Its buffers go with the device and come back.
    ReleaseAllDeviceResources();
    EXPECT_EQ(field->GetVertexBuffer(), nullptr);
    EXPECT_EQ(field->GetIndexBuffer(), nullptr);
    // Build is not called again, so the restore itself has to refill the buffers; the second draw
    // checks their contents and not just that they exist.
    EXPECT_TRUE(RestoreAllDeviceResources());
    pixels = draw();
    EXPECT_GE(CountNear(pixels, 20, 20, 140, 220, 0xFF0000), Area(20, 20, 140, 220) * 95 / 100);
    field.reset(); // gives its texture references back
    EXPECT_EQ(m_Renderer->FindTexture("HF_RED"), nullptr);
}

TEST_F(HEIGHT_FIELD_TEST, CloudMapShadesTheTerrain)
{
    // A half-transparent black cloud map beside the world.
    TEXTURE cloud;
    ASSERT_TRUE(cloud.Create(TEXTURE_KIND_TEXTURE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8, 8, 0));
    cloud.FillColour(0.25f, 0.5f, 0.75f, 0.5f);
    // The file must be in the folder before Build, which looks for it through the reader. With a
    // null reader, as in the test above, there is no cloud map.
    const std::string path = (m_Folder.Path() / CLOUD_MAP_NAME).string();
    ASSERT_TRUE(SUCCEEDED(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_TGA, cloud.GetBaseTexture(), nullptr)));
    FILEREADER_FOLDER reader;
    reader.SetSource(m_Folder.Path().string().c_str());

    auto field = Field(8, 8, Flat);
    field->m_BaseTexture = Solid("HF_WHITE", 1, 1, 1);
    ASSERT_TRUE(field->Build(&reader, White));
    ASSERT_NE(field->GetCloudMap(), nullptr);
    m_Renderer->m_ClearColour = 0xFF000000;
    m_Renderer->BeginScene(0.0f);
    m_Renderer->Clear(0);
    LookDown();
    const uint32_t before = m_Renderer->m_DrawCallCount;
    field->Render(nullptr);
    EXPECT_EQ(m_Renderer->m_DrawCallCount, before + 1);
    m_Renderer->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // Over white terrain: the cloud colour, blended by its alpha when the
    // cloud map was loaded with one.
    const uint32_t expected = field->GetCloudMap()->GetFormat() == D3DFMT_A8R8G8B8 ? 0xA0C0E0 : 0x4080C0;
    EXPECT_GE(CountNear(pixels, 40, 40, 280, 200, expected, 12), Area(40, 40, 280, 200) * 95 / 100);
    // Starts at 1 so that a failed query can't pass for the expected 0. The device's state and the
    // renderer's own record of it must both be back at 0 after the draw.
    DWORD index = 1;
    Device()->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(m_Renderer->m_TexCoordIndex[0], 0u);
}

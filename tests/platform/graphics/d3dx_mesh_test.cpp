/*
 * Checks the D3DX helpers for matrices, vertex declarations, bounding volumes, face ordering and
 * mesh normals against results worked out by hand. The first four tests call free functions on
 * plain arrays and need no device. The normals test does need one, because a mesh is created on
 * the fixture's m_Device and its buffers are filled through locks. There the order matters: write
 * and unlock both buffers, compute, then lock again to read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/graphics/d3dx_mesh.h"
#include "tests/platform/graphics/d3dx_test_device.h"

TEST(D3DXMaths, MatricesInvertMultiplyAndProject)
{
    D3DXMATRIX rotation, translation, product, inverse, check;
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXMatrixTranslation(&translation, 3, -2, 5);
    // Vectors are rows here, so the left factor acts first: the product rotates and then moves.
    D3DXMatrixMultiply(&product, &rotation, &translation);
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &product), nullptr);
    // A rotation has determinant 1 and a translation leaves it alone, so the product must give 1
    // as well.
    EXPECT_NEAR(determinant, 1.0f, 1e-5f);
    D3DXMatrixMultiply(&check, &product, &inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(check(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
    D3DXMATRIX singular;
    // The determinant output is optional and left out here. A null return is the sign that a
    // matrix has no inverse.
    EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &singular), nullptr);

    // Orthographic: diagonal 2/W, 2/H, 1/(F - n), 1 and n/(n - F) in the fourth row.
    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 800, 600, 1, 101);
    EXPECT_FLOAT_EQ(ortho._11, 2.0f / 800);
    EXPECT_FLOAT_EQ(ortho._22, 2.0f / 600);
    EXPECT_FLOAT_EQ(ortho._33, 1.0f / 100);
    // With n = 1 and F = 101 this is 1 / (1 - 101). Depth 1 then maps to 0.01 - 0.01 = 0, and
    // depth 101 to 1.01 - 0.01 = 1.
    EXPECT_FLOAT_EQ(ortho._43, -1.0f / 100);
    EXPECT_FLOAT_EQ(ortho._44, 1.0f);
    D3DXMATRIX offCentre;
    // Left 10, right 30, bottom 50, top 40: the top is the smaller number, as in screen
    // coordinates that grow downwards. For the corner (10, 40), x becomes 10 * 2/20 - 2 = -1 and y
    // becomes 40 * -2/10 + 9 = 1, the upper left of clip space.
    D3DXMatrixOrthoOffCenterLH(&offCentre, 10, 30, 50, 40, 0, 1);
    D3DXVECTOR3 corner(10, 40, 0), projected;
    D3DXVec3TransformCoord(&projected, &corner, &offCentre);
    EXPECT_NEAR(projected.x, -1.0f, 1e-6f);
    EXPECT_NEAR(projected.y, 1.0f, 1e-6f);
    D3DXCOLOR colour(0x80FF4000);
    // The channels are held as floats, so this trip from packed word to floats and back has to
    // land on the same bytes.
    EXPECT_EQ(D3DCOLOR(colour), 0x80FF4000u);
}

TEST(D3DXMesh, DeclarationsFromVertexFormats)
{
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    // Offsets add up as position 0, normal 12, colour 24, first texture set 28, second set 36, end
    // 48. The first set has no size flag and so takes two floats, while the flag for set 1 asks
    // for three.
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1);
    ASSERT_EQ(D3DXDeclaratorFromFVF(fvf, declaration), D3D_OK);
    EXPECT_EQ(declaration[1].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(declaration[1].Offset, 12);
    EXPECT_EQ(declaration[2].Type, D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(declaration[3].Offset, 28);
    EXPECT_EQ(declaration[4].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(declaration[4].UsageIndex, 1);
    // The element after the last real one is the end marker, recognised by stream 0xFF.
    EXPECT_EQ(declaration[5].Stream, 0xFF);
    EXPECT_EQ(D3DXGetDeclVertexSize(declaration, 0), 48u);
    EXPECT_EQ(D3DXGetFVFVertexSize(fvf), 48u);
    // The bits 0xF00 fill the texture count field with 15, more than the eight sets a vertex
    // format may have.
    EXPECT_NE(D3DXDeclaratorFromFVF(D3DFVF_XYZ | 0xF00, declaration), D3D_OK);
}

TEST(D3DXMesh, ProbesAndBounds)
{
    D3DXVECTOR3 low(-1, -1, -1), high(1, 1, 1);
    const struct {
        D3DXVECTOR3 start, direction;
        BOOL hit;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, TRUE},    // straight through
        {{-5, 0, 0}, {-1, 0, 0}, FALSE},  // pointing away
        {{0, 0, 0}, {0, 1, 0}, TRUE},     // starting inside
        {{-5, 3, 0}, {1, 0, 0}, FALSE},   // passing above
        {{-5, -5, 0}, {1, 1, 0}, TRUE},   // diagonal
        {{-5, 0, 0}, {0.001f, 0, 0}, TRUE}, // length does not matter
    };
    for (const auto& c : cases)
        EXPECT_EQ(D3DXBoxBoundProbe(&low, &high, &c.start, &c.direction), c.hit)
            << c.start.x << "," << c.start.y << " dir " << c.direction.x << "," << c.direction.y;
    D3DXVECTOR3 point(0, 0, 0), start(-5, 0, 0), along(1, 0, 0);
    // A box without extent counts as missed, even though this ray runs straight through its single
    // point.
    EXPECT_FALSE(D3DXBoxBoundProbe(&point, &point, &start, &along));
    D3DXVECTOR3 centre(0, 0, 0);
    EXPECT_TRUE(D3DXSphereBoundProbe(&centre, 1.0f, &start, &along));
    D3DXVECTOR3 away(-1, 0, 0), above(-5, 2, 0);
    EXPECT_FALSE(D3DXSphereBoundProbe(&centre, 1.0f, &start, &away));
    // The ray runs along y = 2 and so passes the unit sphere at a distance of 2.
    EXPECT_FALSE(D3DXSphereBoundProbe(&centre, 1.0f, &above, &along));

    // Positions every 16 bytes (a position and a colour word).
    float vertices[3][4] = {{1, 2, 3, 0}, {-4, 5, 0, 0}, {2, -1, 7, 0}};
    D3DXVECTOR3 minimum, maximum;
    // The stride of 16 steps over the fourth float. Each limit is taken per axis, so the minimum
    // mixes vertices: x and z from the second, y from the third.
    ASSERT_EQ(D3DXComputeBoundingBox(reinterpret_cast<const D3DXVECTOR3*>(vertices), 3, 16, &minimum, &maximum), D3D_OK);
    EXPECT_EQ(minimum, D3DXVECTOR3(-4, -1, 0));
    EXPECT_EQ(maximum, D3DXVECTOR3(2, 5, 7));
    float radius = 0;
    ASSERT_EQ(D3DXComputeBoundingSphere(reinterpret_cast<const D3DXVECTOR3*>(vertices), 3, 16, &centre, &radius), D3D_OK);
    for (auto& v : vertices) {
        D3DXVECTOR3 d = D3DXVECTOR3(v[0], v[1], v[2]) - centre;
        // Only containment is checked, with a little room for rounding; how tight the sphere is
        // stays open.
        EXPECT_LE(D3DXVec3Length(&d), radius + 1e-4f);
    }
}

TEST(D3DXMesh, OptimisedFaceOrderIsAPermutation)
{
    // A 6 x 6 grid of quads.
    std::vector<uint16_t> indices;
    for (uint16_t y = 0; y < 6; ++y)
        for (uint16_t x = 0; x < 6; ++x) {
            // Seven vertices make a row, so c lies directly below a. The first quad has corners 0,
            // 1, 7, 8 and gives the triangles 0, 1, 7 and 1, 8, 7.
            uint16_t a = uint16_t(y * 7 + x), b = uint16_t(a + 1), c = uint16_t(a + 7), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    UINT faces = UINT(indices.size() / 3);
    std::vector<DWORD> remap(faces);
    // The 36 quads give 72 faces over 7 * 7 = 49 vertices, which makes 0 to 48 the valid indices.
    // FALSE says that the indices are 16 bits wide.
    ASSERT_EQ(D3DXOptimizeFaces(indices.data(), faces, 49, FALSE, remap.data()), D3D_OK);
    // Once sorted, the remap must read 0 to 71. A face dropped or listed twice would break the
    // run; the quality of the order is not judged.
    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    for (DWORD i = 0; i < faces; ++i)
        EXPECT_EQ(sorted[i], i);
    indices[5] = 49; // out of range
    EXPECT_NE(D3DXOptimizeFaces(indices.data(), faces, 49, FALSE, remap.data()), D3D_OK);
}

// Adds nothing to the device fixture but gives these tests a suite name of their own.
class D3DX_MESH_TEST : public D3DX_DEVICE_TEST {};

TEST_F(D3DX_MESH_TEST, NormalsOfASystemMemoryMesh)
{
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, declaration), D3D_OK);
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMesh(2, 4, 0x990, declaration, m_Device, &mesh), D3D_OK);
    // Position 12, normal 12 and one texture pair 8 bytes make 32, the eight floats per vertex
    // that the loops below step by.
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    // A square in the x-y plane, wound clockwise seen from -z.
    float* vertices = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices)), D3D_OK);
    const float corners[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    for (int v = 0; v < 4; ++v) {
        // The whole vertex is cleared first, so the normal starts as zero and a -1 found later
        // must come from the computation.
        std::fill(vertices + v * 8, vertices + v * 8 + 8, 0.0f);
        std::copy(corners[v], corners[v] + 3, vertices + v * 8);
    }
    mesh->UnlockVertexBuffer();
    uint16_t* indices = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices)), D3D_OK);
    // For the first face the edges (0, 1, 0) and (1, 0, 0) have the cross product (0, 0, -1). The
    // second face gives the same direction, so the two shared vertices average to it too.
    const uint16_t faces[6] = {0, 1, 2, 2, 1, 3};
    std::copy(faces, faces + 6, indices);
    mesh->UnlockIndexBuffer();
    ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), D3D_OK);
    // The earlier pointer ended with its unlock, so the buffer is locked anew. The normal starts
    // at float 3 of each vertex, which puts its z at float 5.
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)), D3D_OK);
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(vertices[v * 8 + 3], 0.0f, 1e-6f);
        EXPECT_NEAR(vertices[v * 8 + 5], -1.0f, 1e-6f) << v;
    }
    mesh->UnlockVertexBuffer();
    mesh->Release();

    // A declaration without normals cannot take them.
    ASSERT_EQ(D3DXDeclaratorFromFVF(D3DFVF_XYZ, declaration), D3D_OK);
    ASSERT_EQ(D3DXCreateMesh(1, 3, D3DXMESH_SYSTEMMEM, declaration, m_Device, &mesh), D3D_OK);
    EXPECT_NE(D3DXComputeNormals(mesh, nullptr), D3D_OK);
    mesh->Release();
}

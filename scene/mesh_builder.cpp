/*
 * Turns plain arrays of positions, normals, coordinates and indices into finished meshes, and
 * makes stock shapes as such arrays. The shape builders only append to a MESH_GEOMETRY, numbering
 * corners from the vertices already there, so several shapes can share one geometry. The plain
 * builder then fills a mesh directly: layout, faces, vertex buffer, cached positions, bounds,
 * tangents and one subset, in an order where later steps read earlier results. The skinned builder
 * instead fills a temporary mesh, writes it as a chunk into memory and reads a second mesh back
 * from it. Every failure returns null, and the unfinished mesh is freed on the way out.
 */
#include "scene/mesh_builder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/memory_stream.h"
#include "scene/mesh.h"
#include "scene/mesh_copy_stream.h"
#include "scene/mesh_services.h"

namespace
{
constexpr float PI = 3.14159265358979f;

// The bounding sphere about a centre (the box's), reaching every position.
void SetBoundingSphere(MESH& mesh, const std::vector<VECTOR3>& positions, const VECTOR3& centre)
{
    float radius = 0.0f;
    // The farthest position decides the radius: eight cube corners at 0.5 on each axis about the
    // origin give sqrt(0.75), about 0.866. No positions leave a zero sphere at the default centre.
    for (const VECTOR3& p : positions)
        radius = std::max(radius, PointDistance(p, centre));
    mesh.m_SphereCentre = positions.empty() ? VECTOR3() : centre;
    mesh.m_SphereRadius = radius;
}

// The geometry's colour as the mesh's material, shared with equal ones.
void SetMaterialFromGeometry(MESH& mesh, const MESH_GEOMETRY& geometry)
{
    D3DMATERIAL9& material = mesh.m_OwnMaterial;
    material.Diffuse = {geometry.m_Diffuse[0], geometry.m_Diffuse[1], geometry.m_Diffuse[2], geometry.m_Diffuse[3]};
    material.Ambient = material.Diffuse;
    // D3DMATERIAL9 is 17 floats, four colours of four and the power, so it can be passed as one
    // flat array. Specular, emissive and power keep the zeros of m_OwnMaterial.
    float values[17];
    std::memcpy(values, &material, sizeof(values));
    // When no shared record comes back, m_Material stays as it was and the colour is still found
    // in m_OwnMaterial, which the chunk writer falls back on.
    if (const D3DMATERIAL9* shared = FindOrAddMeshMaterial(values))
        mesh.m_Material = shared;
}
} // namespace

// The three arrays grow together, two floats in m_TexCoords for each position, since the mesh
// builders check their sizes against each other. The result is the index to hand to AddTriangle.
int MESH_GEOMETRY::AddVertex(const VECTOR3& position, const VECTOR3& normal, float u, float v)
{
    m_Positions.push_back(position);
    m_Normals.push_back(normal);
    m_TexCoords.push_back(u);
    m_TexCoords.push_back(v);
    return int(m_Positions.size()) - 1;
}

// Corners are kept in 16 bits, so the vertex numbers passed in must lie between 0 and 65535. Order
// matters too: it sets the winding, and with it the side the face is seen from.
void MESH_GEOMETRY::AddTriangle(int a, int b, int c)
{
    m_Indices.push_back(uint16_t(a));
    m_Indices.push_back(uint16_t(b));
    m_Indices.push_back(uint16_t(c));
}

MESH* CreateMeshFromGeometry(const MESH_GEOMETRY& geometry)
{
    const int vertexCount = int(geometry.m_Positions.size());
    // Coordinates count only when there are exactly two per vertex; any other amount builds the
    // mesh without a coordinate set instead of failing.
    const bool texCoords = geometry.m_TexCoords.size() == size_t(vertexCount) * 2 && vertexCount > 0;
    if (vertexCount > 65536 || geometry.m_Normals.size() != size_t(vertexCount) || geometry.m_Indices.size() % 3 != 0 ||
        geometry.m_Indices.size() / 3 > (1u << 24))
        return nullptr;
    // Checked before anything is allocated, because the faces and the index buffer below take
    // these numbers unchecked.
    for (uint16_t index : geometry.m_Indices)
        if (index >= vertexCount)
            return nullptr;

    std::unique_ptr<MESH> mesh(new (std::nothrow) MESH());
    if (!mesh)
        return nullptr;
    // The set count and format must be in place before GetLayoutStride, which works from them:
    // position 12 and normal 12 bytes, plus 8 for one coordinate set, give 32, or 24 without
    // coordinates.
    mesh->m_TexCoordSetCount = texCoords ? 1 : 0;
    mesh->m_VertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | (texCoords ? D3DFVF_TEX1 : 0);
    mesh->m_VertexStride = mesh->GetLayoutStride();
    mesh->m_VertexCount = vertexCount;
    mesh->m_ActiveVertexCount = vertexCount;
    SetMaterialFromGeometry(*mesh, geometry);
    if (!geometry.m_TextureName.empty())
    {
        // Texture and name are added side by side, so that both sit at index 0, the index the
        // subset's layer uses below.
        mesh->m_Textures.Append(LoadMeshTexture(geometry.m_TextureName.c_str(), nullptr));
        mesh->m_TextureNames.push_back(geometry.m_TextureName);
    }

    const int faces = int(geometry.m_Indices.size() / 3);
    mesh->m_Faces.resize(size_t(faces));
    for (int f = 0; f < faces; ++f)
        for (int c = 0; c < 3; ++c)
            mesh->m_Faces[size_t(f)].m_Vertices[c] = geometry.m_Indices[size_t(3 * f + c)];

    // Vertex buffer in the layout: position, normal, coordinates.
    if (CreateMeshVertexBuffer(UINT(vertexCount * mesh->m_VertexStride), D3DUSAGE_WRITEONLY, mesh->GetBufferFormat(),
                               D3DPOOL_MANAGED, &mesh->m_VertexBuffer) != D3D_OK)
        return nullptr;
    uint8_t* vertices = mesh->LockVertices();
    // A null lock is an error only when there are vertices to write; an empty geometry passes on
    // with nothing to fill or unlock.
    if (!vertices && vertexCount > 0)
        return nullptr;
    for (int i = 0; i < vertexCount; ++i)
    {
        uint8_t* vertex = vertices + size_t(i) * size_t(mesh->m_VertexStride);
        const VECTOR3& p = geometry.m_Positions[size_t(i)];
        const VECTOR3& n = geometry.m_Normals[size_t(i)];
        const float values6[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        std::memcpy(vertex, values6, 24);
        if (texCoords)
            std::memcpy(vertex + mesh->GetTexCoordOffset(), &geometry.m_TexCoords[size_t(2 * i)], 8);
    }
    if (vertices)
        mesh->UnlockVertices();
    // The order is fixed: ComputeBounds takes its box from the cached positions, and the sphere
    // further down is centred on that box.
    mesh->CachePositions();
    mesh->ComputeBounds();
    // The geometry has no tangents, so every vertex gets the x axis, and its binormal is the cross
    // product of that with its normal, the same formula the chunk reader uses.
    mesh->m_Tangents.assign(size_t(vertexCount), VECTOR3(1.0f, 0.0f, 0.0f));
    mesh->m_Binormals.resize(size_t(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
        mesh->m_Binormals[size_t(i)] = CrossProduct(mesh->m_Tangents[size_t(i)], geometry.m_Normals[size_t(i)]);

    SetBoundingSphere(*mesh, geometry.m_Positions, (mesh->m_BoxMin + mesh->m_BoxMax) * 0.5f);

    // One subset drawing every face.
    auto* subset = new (std::nothrow) MESH_SUBSET();
    if (!subset)
        return nullptr;
    // The mesh owns the subset from here on, so the early returns below need not delete it.
    mesh->m_Subsets.Append(subset);
    subset->SetLayerCount(1);
    subset->m_Layers[0].m_TextureIndex = geometry.m_TextureName.empty() ? -1 : 0;
    subset->m_TriangleCount = faces;
    // Face numbers are 16 bits: a larger mesh draws from its indices alone.
    if (faces <= 65536)
    {
        subset->m_FaceNumbers.resize(size_t(faces));
        for (int f = 0; f < faces; ++f)
            subset->m_FaceNumbers[size_t(f)] = uint16_t(f);
    }
    if (!subset->CreateIndexBuffer(faces * 3))
        return nullptr;
    void* indices = nullptr;
    // Without faces there is nothing to copy, and the lock is left out so that an empty mesh does
    // not fail on it.
    if (faces > 0)
    {
        if (subset->m_IndexBuffer->Lock(0, 0, &indices, 0) != D3D_OK || !indices)
            return nullptr;
        std::memcpy(indices, geometry.m_Indices.data(), geometry.m_Indices.size() * 2);
        subset->m_IndexBuffer->Unlock();
    }
    subset->m_IndexCount = faces * 3;
    mesh->ComputeFacePlanes();
    return mesh.release();
}

// Needs one skin entry and one normal per position. The geometry's texture name is not used here:
// the subset's layer is left without a texture.
MESH* CreateSkinnedMeshFromGeometry(const MESH_GEOMETRY& geometry, const std::vector<SKIN_ENTRY>& entries)
{
    const size_t count = geometry.m_Positions.size();
    if (entries.size() != count || geometry.m_Normals.size() != count || count > 65536 ||
        geometry.m_Indices.size() % 3 != 0)
        return nullptr;
    const bool texCoords = geometry.m_TexCoords.size() == count * 2 && count > 0;
    // The mesh is described in memory, written as a chunk and read back, so
    // that it is built exactly as a loaded skinned mesh is.
    MESH description;
    description.m_TexCoordSetCount = texCoords ? 1 : 0;
    description.m_VertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | (texCoords ? D3DFVF_TEX1 : 0);
    // The stride is written into the chunk and the reader refuses any other than its own layout's,
    // so this must stay equal to GetLayoutStride of the mesh being read: 32 with coordinates, 24
    // without.
    description.m_VertexStride = ComputeVertexStride(true, false, description.m_TexCoordSetCount);
    description.m_VertexCount = int32_t(count);
    description.m_Flags = MESH_FLAG_SKINNED;
    // The colour travels in the chunk: without it the mesh is lit as black.
    SetMaterialFromGeometry(description, geometry);
    for (size_t t = 0; t + 2 < geometry.m_Indices.size(); t += 3)
    {
        MESH_FACE face;
        for (int c = 0; c < 3; ++c)
        {
            // An index out of range ends the build here, before the index buffer is filled from
            // the same array.
            if (geometry.m_Indices[t + size_t(c)] >= count)
                return nullptr;
            face.m_Vertices[c] = geometry.m_Indices[t + size_t(c)];
        }
        description.m_Faces.push_back(face);
    }
    // One untextured subset drawing every face, as the plain builder makes:
    // without it the mesh is counted but nothing of it reaches the screen.
    const int faceCount = int(description.m_Faces.size());
    auto* subset = new (std::nothrow) MESH_SUBSET();
    if (!subset)
        return nullptr;
    description.m_Subsets.Append(subset);
    subset->SetLayerCount(1);
    subset->m_Layers[0].m_TextureIndex = -1;
    subset->m_TriangleCount = faceCount;
    if (faceCount <= 65536)
    {
        subset->m_FaceNumbers.resize(size_t(faceCount));
        for (int f = 0; f < faceCount; ++f)
            subset->m_FaceNumbers[size_t(f)] = uint16_t(f);
    }
    if (!subset->CreateIndexBuffer(faceCount * 3))
        return nullptr;
    if (faceCount > 0)
    {
        void* indices = nullptr;
        if (subset->m_IndexBuffer->Lock(0, 0, &indices, 0) != D3D_OK || !indices)
            return nullptr;
        std::memcpy(indices, geometry.m_Indices.data(), size_t(faceCount) * 3 * sizeof(uint16_t));
        subset->m_IndexBuffer->Unlock();
    }
    subset->m_IndexCount = faceCount * 3;
    // No vertex buffer is made for the description: for a skinned mesh the writer takes positions
    // from m_RestPositions, normals from m_VertexRestNormals and coordinates from
    // m_SkinnedTexCoords, so all of these must be filled before WriteMeshChunk.
    description.m_Skin = new (std::nothrow) MESH_SKIN();
    if (!description.m_Skin)
        return nullptr;
    description.m_Skin->m_VertexCount = int32_t(count);
    description.m_Skin->m_Entries = entries;
    description.m_Skin->m_RestPositions = geometry.m_Positions;
    description.m_Skin->m_RestNormals = geometry.m_Normals;
    description.m_VertexRestNormals = geometry.m_Normals;
    if (texCoords)
        description.m_SkinnedTexCoords = geometry.m_TexCoords;
    // Only tangents travel in the chunk; the reader makes the binormals again from them and the
    // normals.
    description.m_Tangents.assign(count, VECTOR3(1.0f, 0.0f, 0.0f));
    // A loaded skinned mesh carries the sphere of its rest pose, which the
    // first stage of ray and collision queries tests against.
    VECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The box starts inside out, so the first position sets both ends. With no positions it stays
    // so, but SetBoundingSphere then ignores the centre.
    for (const VECTOR3& p : geometry.m_Positions)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    SetBoundingSphere(description, geometry.m_Positions, (low + high) * 0.5f);
    MEMORY_STREAM stream;
    if (!description.WriteMeshChunk(stream))
        return nullptr;
    MESH_COPY_STREAM source("skinned mesh");
    source.AddFile("mesh", stream.GetBuffer(), size_t(stream.GetSize()));
    std::unique_ptr<MESH> mesh(new (std::nothrow) MESH());
    // The stream serves as both chunk reader and texture source; ReadTextures sees that they are
    // the same and works on a clone. With a null owner the new mesh has no owner node.
    if (!mesh || !source.OpenFile("mesh") || !mesh->ReadMeshChunk(nullptr, source, &source))
        return nullptr;
    return mesh.release();
}

// Lays out stacks + 1 rows of slices + 1 vertices. The last column repeats the first in position
// but has u = 1 instead of 0, so the texture closes at the seam. For 8 slices and 4 stacks that is
// 45 vertices and 48 triangles.
void BuildSphereGeometry(MESH_GEOMETRY& out, int slices, int stacks)
{
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    const float radius = 0.5f;
    const int first = int(out.m_Positions.size());
    for (int i = 0; i <= stacks; ++i)
    {
        const float theta = PI * float(i) / float(stacks);
        for (int j = 0; j <= slices; ++j)
        {
            const float phi = 2.0f * PI * float(j) / float(slices);
            const VECTOR3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            out.AddVertex(n * radius, n, float(j) / float(slices), float(i) / float(stacks));
        }
    }
    const int row = slices + 1;
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
        {
            // With 8 slices a row is 9 long, so in an empty geometry stack 1, slice 2 gives a =
            // 11, b = 12, c = 20, d = 21. At the first stack a and b meet in the pole, and at the
            // last c and d do, so the triangle that would have no area is left out.
            const int a = first + i * row + j, b = a + 1, c = a + row, d = c + 1;
            // Clockwise seen from outside (left-handed, front faces clockwise).
            if (i != 0)
                out.AddTriangle(a, b, c);
            if (i != stacks - 1)
                out.AddTriangle(b, d, c);
        }
}

// Side and caps have their own vertices because their normals differ along the rim. The side takes
// 2 * (slices + 1) and each cap slices + 2, so 8 slices make 38 vertices and 32 triangles.
void BuildCylinderGeometry(MESH_GEOMETRY& out, int slices)
{
    slices = std::max(slices, 3);
    const float radius = 0.5f, half = 0.5f;
    const int side = int(out.m_Positions.size());
    for (int j = 0; j <= slices; ++j)
    {
        const float phi = 2.0f * PI * float(j) / float(slices);
        const VECTOR3 n(std::cos(phi), 0.0f, std::sin(phi));
        out.AddVertex(VECTOR3(n.x * radius, half, n.z * radius), n, float(j) / float(slices), 0.0f);
        out.AddVertex(VECTOR3(n.x * radius, -half, n.z * radius), n, float(j) / float(slices), 1.0f);
    }
    for (int j = 0; j < slices; ++j)
    {
        // Side vertices come in pairs, top then bottom, so the next pair around starts two further
        // on; the repeated last pair spares a wrap back to the start.
        const int top = side + 2 * j, bottom = top + 1, nextTop = top + 2, nextBottom = top + 3;
        out.AddTriangle(top, nextTop, bottom);
        out.AddTriangle(nextTop, nextBottom, bottom);
    }
    for (int cap = 0; cap < 2; ++cap)
    {
        const float y = cap == 0 ? half : -half;
        const VECTOR3 n(0.0f, cap == 0 ? 1.0f : -1.0f, 0.0f);
        const int centre = out.AddVertex(VECTOR3(0.0f, y, 0.0f), n, 0.5f, 0.5f);
        const int rim = int(out.m_Positions.size());
        for (int j = 0; j <= slices; ++j)
        {
            const float phi = 2.0f * PI * float(j) / float(slices);
            out.AddVertex(VECTOR3(std::cos(phi) * radius, y, std::sin(phi) * radius), n, 0.5f + 0.5f * std::cos(phi),
                          0.5f + 0.5f * std::sin(phi));
        }
        for (int j = 0; j < slices; ++j)
        {
            // The rim runs the same way round on both caps, so the bottom one swaps two corners to
            // face downwards.
            if (cap == 0)
                out.AddTriangle(centre, rim + j + 1, rim + j);
            else
                out.AddTriangle(centre, rim + j, rim + j + 1);
        }
    }
}

// Each face has its own four corners, 24 in all, so that its normal stays flat and its texture
// runs over the whole face.
void BuildBoxGeometry(MESH_GEOMETRY& out)
{
    static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& f : faces)
    {
        const VECTOR3 n(f[0], f[1], f[2]);
        // Two axes spanning the face, chosen so that (u x v) points along n.
        VECTOR3 u = std::fabs(n.y) > 0.5f ? VECTOR3(1, 0, 0) : VECTOR3(0, 1, 0);
        // For n = (0, 1, 0) and u = (1, 0, 0) this gives v = (0, 0, -1), and u comes out
        // unchanged. The corners a, b, c, d then run round the face in the winding of the other
        // shapes.
        VECTOR3 v = CrossProduct(n, u);
        u = CrossProduct(v, n);
        const VECTOR3 centre = n * 0.5f;
        const int a = out.AddVertex(centre - u * 0.5f - v * 0.5f, n, 0.0f, 1.0f);
        const int b = out.AddVertex(centre + u * 0.5f - v * 0.5f, n, 1.0f, 1.0f);
        const int c = out.AddVertex(centre + u * 0.5f + v * 0.5f, n, 1.0f, 0.0f);
        const int d = out.AddVertex(centre - u * 0.5f + v * 0.5f, n, 0.0f, 0.0f);
        out.AddTriangle(a, b, c);
        out.AddTriangle(a, c, d);
    }
}

void BuildGridGeometry(MESH_GEOMETRY& out, int cells, float size)
{
    // 255 cells give 256 x 256 = 65536 vertices, the most that 16-bit indices reach, which holds
    // only when the geometry was empty before.
    cells = std::clamp(cells, 1, 255);
    const int first = int(out.m_Positions.size());
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
        {
            const float x = size * (float(j) / float(cells) - 0.5f);
            const float z = size * (float(i) / float(cells) - 0.5f);
            // The height stays within 5% of the size: with size 10 the crest at x = 10/6, z = 0 is
            // 0.5. The size must not be zero, since it divides here.
            const float y = 0.05f * size * std::sin(x * 3.0f / size * PI) * std::cos(z * 2.0f / size * PI);
            out.AddVertex(VECTOR3(x, y, z), VECTOR3(0.0f, 1.0f, 0.0f), float(j) / float(cells), float(i) / float(cells));
        }
    const int row = cells + 1;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
        {
            // Both triangles share the diagonal from a + 1 to a + row and wind so that they face
            // up. With 2 cells a row is 3 long, and the first square uses vertices 0, 3, 1 and 1,
            // 3, 4.
            const int a = first + i * row + j;
            out.AddTriangle(a, a + row, a + 1);
            out.AddTriangle(a + 1, a + row, a + row + 1);
        }
}

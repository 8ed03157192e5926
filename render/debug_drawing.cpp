// Debug drawing: the vertex-normal and tangent-frame views of meshes and the
// immediate debug shapes.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "render/debug_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/renderer.h"
#include "scene/mesh.h"

namespace
{
// The line lengths multiply the vectors they are drawn along, so they are exact lengths only for
// unit vectors.
constexpr float NORMAL_LINE_LENGTH = 0.2125f;
constexpr float TANGENT_LINE_LENGTH = 0.125f;
constexpr float AXIS_LENGTH = 0.2f;
constexpr int TANGENT_FRAME_STRIDE = 24;        // tangent and binormal
constexpr int SKINNED_TANGENT_STRIDE = 12;      // tangent only
constexpr int TANGENT_MESH_VERTEX_STRIDE = 32;  // position, normal, one coordinate pair

VECTOR3 ReadVector(const uint8_t* at)
{
    // Copied byte by byte because a vertex buffer is raw memory with a stride known only at run
    // time; this needs no aligned float pointer.
    float values[3];
    std::memcpy(values, at, sizeof values);
    return VECTOR3(values[0], values[1], values[2]);
}

DEBUG_VERTEX LineEnd(const VECTOR3& point, D3DCOLOR colour)
{
    return DEBUG_VERTEX{point.x, point.y, point.z, colour, colour, 0.0f, 0.0f};
}

// How many whole vertices of `stride` bytes a buffer holds (no limit when
// its size cannot be read).
int VerticesInBuffer(IDirect3DVertexBuffer9* buffer, int stride, int wanted)
{
    D3DVERTEXBUFFER_DESC description = {};
    if (!buffer || stride <= 0 || FAILED(buffer->GetDesc(&description)))
        return wanted;
    // Rounds down to whole vertices: 1000 bytes at a stride of 32 hold 31, and the last 8 bytes
    // are ignored.
    return std::min(wanted, int(description.Size / UINT(stride)));
}

// The states every immediate shape shares.
void SetImmediateStates(RENDERER& r)
{
    // With no texture, lighting or shaders, and stage 0 passing the diffuse colour through, a
    // shape shows its vertex colours unchanged. Blending is left to the caller, and culling is off
    // so that winding does not matter.
    r.SetTexture(nullptr, 0);
    r.SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    r.SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    r.DisableStagesFrom(1);
    r.SetZEnable(TRUE);
    r.SetCullMode(D3DCULL_NONE);
    r.SetLighting(FALSE);
    r.SetSpecularEnable(FALSE);
    r.SetVertexShader(nullptr);
    r.SetPixelShader(nullptr);
    r.SetFVF(DEBUG_VERTEX_FVF);
}

// A render state straight to the device and into its record.
void WriteState(RENDERER& r, D3DRENDERSTATETYPE state, DWORD value, DWORD& record)
{
    // Bypasses the renderer's setters, so the record has to be written here too or it would no
    // longer describe the device.
    r.GetDevice()->SetRenderState(state, value);
    record = value;
}
} // namespace

// ---- the mesh views ----

bool RENDERER::DrawMeshNormals(MESH* mesh, const MATRIX& matrix)
{
    if (!mesh || !m_Device)
        return false;
    // Position, normal, an optional colour, then the coordinate sets; the
    // buffer's own stride wins when it is known, so no read passes its end.
    int stride = 24 + ((mesh->m_Flags & 0x01) ? 4 : 0) + 8 * std::clamp(mesh->m_TexCoordSetCount, 0, 4);
    // Position and normal take 24 bytes, so a smaller recorded stride cannot be used and the
    // computed one stands. A colour and two coordinate sets, for example, compute to 24 + 4 + 16 =
    // 44.
    if (mesh->m_VertexStride >= 24)
        stride = mesh->m_VertexStride;
    const int count = VerticesInBuffer(mesh->m_VertexBuffer, stride, mesh->GetVertexCount());
    if (count <= 0)
        return false;
    const uint8_t* vertices = mesh->LockVerticesReadOnly();
    if (!vertices)
        return false;
    std::vector<DEBUG_VERTEX> lines(size_t(count) * 2);
    for (int i = 0; i < count; ++i)
    {
        // The offset is computed in size_t so that a large mesh cannot overflow an int product.
        const uint8_t* vertex = vertices + size_t(i) * size_t(stride);
        VECTOR3 start, direction;
        TransformPoint(start, ReadVector(vertex), matrix);
        TransformNormal(direction, ReadVector(vertex + 12), matrix);
        lines[size_t(i) * 2] = LineEnd(start, 0xFFFFFFFF);
        lines[size_t(i) * 2 + 1] = LineEnd(start + direction * NORMAL_LINE_LENGTH, 0xFFFF00FF);
    }
    // The lines now hold their own copies, so the buffer is released before anything is drawn.
    mesh->UnlockVertices();

    // Every line in the texture factor's red.
    SetTextureFactor(0xFFFF0000);
    SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    // ONE and ZERO replace the target's colour, so the lines come out opaque even if blending is
    // enabled.
    SetSrcBlend(D3DBLEND_ONE);
    SetDestBlend(D3DBLEND_ZERO);
    SetTexture(nullptr, 0);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetFVF(DEBUG_VERTEX_FVF);
    // The count is in lines, two vertices each. Direct3D clears stream 0 after a DrawPrimitiveUP
    // call, so a later draw from a buffer has to bind its stream again.
    m_Device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(count), lines.data(), sizeof(DEBUG_VERTEX));
    // Lighting and specular end up on whatever they were before, unlike DrawMeshTangentFrames,
    // which puts back the lighting it found.
    SetLighting(TRUE);
    SetSpecularEnable(TRUE);
    return true;
}

// Takes no matrix: the lines are in the mesh's own space and are placed by the world transform set
// on the device. False means a missing mesh, tangent buffer or device; having nothing to draw, or
// failing to lock, still answers true.
bool RENDERER::DrawMeshTangentFrames(MESH* mesh)
{
    if (!mesh || !mesh->m_TangentBuffer || !m_Device)
        return false;
    // A skinned mesh's buffer holds the tangent alone; its binormal is made
    // from the normal and the tangent rather than read past the buffer.
    const bool skinned = (mesh->m_Flags & MESH_FLAG_SKINNED) != 0;
    const int frameStride = skinned ? SKINNED_TANGENT_STRIDE : TANGENT_FRAME_STRIDE;
    const int vertexStride = mesh->m_VertexStride >= 24 ? mesh->m_VertexStride : TANGENT_MESH_VERTEX_STRIDE;
    int count = VerticesInBuffer(mesh->m_VertexBuffer, vertexStride, mesh->GetVertexCount());
    // The first limit is passed in as the wanted count, so the smaller buffer decides. With 100
    // vertices and 1200 bytes of 24-byte frames, 50 are drawn.
    count = VerticesInBuffer(mesh->m_TangentBuffer, frameStride, count);
    if (count <= 0)
        return true;
    const uint8_t* vertices = mesh->LockVerticesReadOnly();
    if (!vertices)
        return true;
    void* frameData = nullptr;
    if (FAILED(mesh->m_TangentBuffer->Lock(0, 0, &frameData, D3DLOCK_READONLY)) || !frameData)
    {
        // The vertex buffer is already locked here, so this exit has to unlock it.
        mesh->UnlockVertices();
        return true;
    }
    const auto* frames = static_cast<const uint8_t*>(frameData);
    std::vector<DEBUG_VERTEX> lines;
    // Three axes of two ends each for every vertex.
    lines.reserve(size_t(count) * 6);
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* vertex = vertices + size_t(i) * size_t(vertexStride);
        const VECTOR3 p = ReadVector(vertex), n = ReadVector(vertex + 12);
        const uint8_t* frame = frames + size_t(i) * size_t(frameStride);
        const VECTOR3 t = ReadVector(frame);
        // The order of the cross product sets the binormal's direction: a normal of (0, 0, 1) and
        // a tangent of (1, 0, 0) give (0, 1, 0).
        const VECTOR3 b = skinned ? CrossProduct(n, t) : ReadVector(frame + 12);
        // Tangent red, binormal green, normal blue.
        for (auto [axis, colour] : {std::pair{t, 0xFFFF0000u}, std::pair{b, 0xFF00FF00u}, std::pair{n, 0xFF0000FFu}})
        {
            lines.push_back(LineEnd(p, colour));
            lines.push_back(LineEnd(p + axis * TANGENT_LINE_LENGTH, colour));
        }
    }
    mesh->m_TangentBuffer->Unlock();
    mesh->UnlockVertices();

    // Saved before the states below change it. Of those states, only lighting is put back.
    const DWORD lighting = m_Lighting;
    SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    SetSrcBlend(D3DBLEND_ONE);
    SetDestBlend(D3DBLEND_ZERO);
    SetAlphaBlendEnable(FALSE);
    SetLighting(FALSE);
    SetTexture(nullptr, 0);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetFVF(DEBUG_VERTEX_FVF);
    m_Device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(count) * 3, lines.data(), sizeof(DEBUG_VERTEX));
    SetLighting(lighting);
    return true;
}

// ---- immediate shapes ----

DEBUG_TRIANGLE::DEBUG_TRIANGLE()
{
    // An alpha of 0x40 is about a quarter opaque. SetPoints writes positions only, so this colour
    // survives it.
    for (DEBUG_VERTEX& vertex : m_Vertices)
        vertex.diffuse = 0x40FFFFFF;
}

void DEBUG_TRIANGLE::SetPoints(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c)
{
    const VECTOR3* points[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
    {
        m_Vertices[i].x = points[i]->x;
        m_Vertices[i].y = points[i]->y;
        m_Vertices[i].z = points[i]->z;
    }
}

void DEBUG_TRIANGLE::GetPoints(VECTOR3& a, VECTOR3& b, VECTOR3& c) const
{
    VECTOR3* points[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        *points[i] = VECTOR3(m_Vertices[i].x, m_Vertices[i].y, m_Vertices[i].z);
}

void MakeDebugVertex(const VECTOR3& point, DEBUG_VERTEX& vertex)
{
    vertex.x = point.x;
    vertex.y = point.y;
    vertex.z = point.z;
    const float length = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    // Scales the longest possible component to 255; the origin has no direction and comes out
    // black. The point (3, 0, 4) has length 5 and scale 51, giving red 153, green 0 and blue 204.
    const float scale = length != 0.0f ? 255.0f / length : 255.0f;
    // Goes through a signed integer because converting a negative float straight to unsigned is
    // undefined. Negative components wrap: -153 becomes 103.
    auto channel = [scale](float value) { return uint32_t(int32_t(value * scale)) & 0xFF; };
    vertex.diffuse = 0x19000000u | channel(point.x) << 16 | channel(point.y) << 8 | channel(point.z);
}

void DrawDebugLine(const VECTOR3& a, const VECTOR3& b, D3DCOLOR colour)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    DEBUG_VERTEX line[2] = {};
    MakeDebugVertex(a, line[0]);
    MakeDebugVertex(b, line[1]);
    // Replaces the direction colours from MakeDebugVertex. The far end keeps only the red and
    // green of the given colour, so a white line fades to yellow and a blue one to black.
    line[0].diffuse = colour;
    line[1].diffuse = colour & 0x00FFFF00u;
    SetImmediateStates(*r);
    // Blending must be off, since callers such as DrawDebugAxes pass colours with zero alpha.
    r->SetAlphaBlendEnable(FALSE);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_INVDESTALPHA);
    r->SetTextureFactor(0xFFFFFFFF);
    r->GetDevice()->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(DEBUG_VERTEX));
    // Undoes the D3DCULL_NONE of SetImmediateStates. Lighting, specular and the shaders stay off.
    r->SetCullMode(D3DCULL_CCW);
}

void DrawDebugQuad(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c, const VECTOR3& d)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    DEBUG_VERTEX vertices[6] = {};
    // Two triangles sharing the diagonal from a to c, so the corners must be given in order around
    // the edge.
    const VECTOR3* order[6] = {&a, &b, &c, &a, &c, &d};
    for (int i = 0; i < 6; ++i)
        MakeDebugVertex(*order[i], vertices[i]);
    SetImmediateStates(*r);
    r->SetAlphaBlendEnable(TRUE);
    r->SetSrcBlend(D3DBLEND_SRCALPHA);
    r->SetDestBlend(D3DBLEND_INVSRCALPHA);
    r->SetTextureFactor(0x80808080);
    // The quad is tested against depth but writes none, so it does not hide what is drawn behind
    // it later. Writes are then switched on whatever they were before.
    r->SetZWriteEnable(FALSE);
    r->GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(DEBUG_VERTEX));
    r->SetZWriteEnable(TRUE);
    r->SetCullMode(D3DCULL_CCW);
}

void DrawDebugAxes(const MATRIX& matrix)
{
    // Row 3 is the position and rows 0 to 2 are the axes, drawn in blue, green and red. A row
    // longer than one unit lengthens its line in proportion.
    const VECTOR3 origin = matrix.GetRow(3);
    DrawDebugLine(origin, origin + matrix.GetRow(0) * AXIS_LENGTH, 0x000000FF);
    DrawDebugLine(origin, origin + matrix.GetRow(1) * AXIS_LENGTH, 0x0000FF00);
    DrawDebugLine(origin, origin + matrix.GetRow(2) * AXIS_LENGTH, 0x00FF0000);
}

void DrawDebugAxesAt(const VECTOR3& point)
{
    MATRIX matrix;
    // Only the position is written; the axis directions are those of a default-constructed matrix.
    matrix.m[3][0] = point.x;
    matrix.m[3][1] = point.y;
    matrix.m[3][2] = point.z;
    DrawDebugAxes(matrix);
}

void DrawDebugSphere(const VECTOR3& centre, float radius)
{
    DrawDebugEllipsoid(centre, radius, radius, radius);
}

void DrawDebugEllipsoid(const VECTOR3& centre, float rx, float ry, float rz)
{
    RENDERER* r = g_Renderer;
    if (!r || !r->GetDevice())
        return;
    // The unit octahedron's faces, each split in four at its normalised edge midpoints.
    const VECTOR3 px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    const VECTOR3 faces[8][3] = {{py, pz, px}, {py, px, nz}, {py, nz, nx}, {py, nx, pz},
                                 {ny, px, pz}, {ny, nz, px}, {ny, nx, nz}, {ny, pz, nx}};
    auto middle = [](const VECTOR3& a, const VECTOR3& b) {
        // Normalising pushes the midpoint out to the unit sphere: (1, 0, 0) and (0, 1, 0) average
        // to (0.5, 0.5, 0) and become about (0.707, 0.707, 0).
        VECTOR3 m = (a + b) * 0.5f;
        m.Normalise();
        return m;
    };
    // Eight faces, four triangles each, three corners: 96 vertices, which the loop below fills
    // exactly. A finer split must change this size and the triangle count of the draw together.
    DEBUG_VERTEX vertices[32 * 3] = {};
    int used = 0;
    auto put = [&](const VECTOR3& unit) {
        DEBUG_VERTEX& vertex = vertices[used++];
        // The radii are applied after the normalising, so the subdivision always works on a unit
        // sphere and only here becomes an ellipsoid.
        vertex.x = centre.x + unit.x * rx;
        vertex.y = centre.y + unit.y * ry;
        vertex.z = centre.z + unit.z * rz;
        vertex.diffuse = 0x40FFFFFF;
    };
    for (const auto& face : faces)
    {
        const VECTOR3 ab = middle(face[0], face[1]), bc = middle(face[1], face[2]), ca = middle(face[2], face[0]);
        // Three triangles at the face's corners and one in the middle. The pointers refer to this
        // iteration's midpoints, so they must be used before it ends.
        const VECTOR3* split[4][3] = {{&face[0], &ab, &ca}, {&ab, &face[1], &bc}, {&ca, &bc, &face[2]}, {&ab, &bc, &ca}};
        for (const auto& triangle : split)
            for (const VECTOR3* corner : triangle)
                put(*corner);
    }
    SetImmediateStates(*r);
    WriteState(*r, D3DRS_TEXTUREFACTOR, 0x0A0A0A0A, r->m_TextureFactor);
    WriteState(*r, D3DRS_ALPHABLENDENABLE, TRUE, r->m_AlphaBlendEnable);
    WriteState(*r, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, r->m_SrcBlend);
    WriteState(*r, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, r->m_DestBlend);
    WriteState(*r, D3DRS_ZWRITEENABLE, FALSE, r->m_ZWriteEnable);
    r->GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 32, vertices, sizeof(DEBUG_VERTEX));
    WriteState(*r, D3DRS_ZWRITEENABLE, TRUE, r->m_ZWriteEnable);
    WriteState(*r, D3DRS_CULLMODE, D3DCULL_CCW, r->m_CullMode);
}

// ---- point lists ----

DEBUG_LINE_LIST::~DEBUG_LINE_LIST()
{
    // Every entry is deleted, so anything put into the public m_Points directly must come from new
    // and have no other owner.
    for (VECTOR3* point : m_Points)
        delete point;
}

void DEBUG_LINE_LIST::AddPoint(const VECTOR3& point)
{
    auto owned = std::make_unique<VECTOR3>(point);
    // A negative index means the append failed. The unique_ptr then still owns the copy and frees
    // it; otherwise ownership passes to the list.
    if (m_Points.Append(owned.get()) >= 0)
        owned.release();
}

int DEBUG_LINE_LIST::DrawDebugLineList(const POINTER_ARRAY<VECTOR3>* list)
{
    if (!list)
        list = &m_Points;
    const int count = list->GetCount();
    // Five entries draw 0-1 and 2-3 and still return 5. Entries are dereferenced unchecked, so
    // none may be null.
    for (int i = 0; i + 1 < count; i += 2)
        DrawDebugLine(*(*list)[i], *(*list)[i + 1], 0x00FFFFFF);
    return count;
}

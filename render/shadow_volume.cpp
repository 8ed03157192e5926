// Building shadow volumes from a mesh's faces facing a light.
#include "core/file_reader.h"

#include "render/shadow_volume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/graphics/d3dx_object.h"
#include "render/dynamic_light.h"
#include "render/light_geometry.h"
#include "render/node_drawing.h"
#include "render/renderer.h"
#include "scene/mesh.h"
#include "scene/camera_node.h"
#include "scene/mesh_node.h"
#include "scene/scene_node.h"

// Turns the mesh faces selected for a light into closed volumes, kept in dynamic vertex and index
// buffers. An update first compares mesh, placement and light with the values of the last build,
// and only on a change prepares, sizes the buffers and builds. Building runs over the faces twice:
// the first run tags the selected faces with this stamp, the second writes two caps per face and a
// side wherever the neighbour lacks the tag. Raising the stamp for each build makes older tags
// invalid without clearing them. The tags live in the mesh, so builds on one mesh must not
// overlap.
int32_t g_ShadowBuildStamp = 0;

namespace
{
// 16-bit indices name at most this many vertices.
constexpr int INDEX16_VERTEX_LIMIT = 65536;

// Compares axis by axis, not by distance: a shift of 0.009 on all three axes stays within a
// tolerance of 0.01 although it is about 0.016 long.
bool DifferBy(const VECTOR3& a, const VECTOR3& b, float tolerance)
{
    return std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance || std::fabs(a.z - b.z) > tolerance;
}

// Both the recording and the later comparison of the position go through here; the exact
// comparison in NeedsRebuild works only while they use the same source.
VECTOR3 ObjectPositionOf(SCENE_NODE* node, MESH* mesh)
{
    return (mesh && mesh->m_ReferenceNode) ? mesh->m_ReferenceNode->m_WorldMatrix.GetTranslation()
                                           : node->m_WorldMatrix.GetTranslation();
}

// Appends indices in the buffer's size.
class INDEX_WRITER
{
public:
    // The start counts indices, not bytes, so two writers can fill separate ranges of one locked
    // buffer.
    INDEX_WRITER(uint8_t* data, bool wide, int start) : m_Data(data), m_Wide(wide), m_Next(start) {}
    void Triangle(int a, int b, int c)
    {
        Put(a);
        Put(b);
        Put(c);
    }
    // Counted from the start of the buffer, not from this writer's own start.
    int GetNext() const { return m_Next; }

private:
    void Put(int value)
    {
        if (m_Wide)
            reinterpret_cast<uint32_t*>(m_Data)[m_Next++] = uint32_t(value);
        else
            reinterpret_cast<uint16_t*>(m_Data)[m_Next++] = uint16_t(value);
    }
    uint8_t* m_Data;
    bool m_Wide;
    int m_Next;
};

// An edge is open, and needs a side, when there is no neighbour or the neighbour was not selected
// in this build. All selected faces must therefore be tagged before the first side is written.
bool NeighbourOpen(const MESH& mesh, int neighbour)
{
    return neighbour < 0 || neighbour >= int(mesh.m_Faces.size()) ||
           mesh.m_Faces[size_t(neighbour)].m_Tag != g_ShadowBuildStamp;
}

// The side quads of a face's open edges, in the order v2-v0, v0-v1, v1-v2.
void WriteSides(INDEX_WRITER& out, const MESH& mesh, const MESH_FACE& face, int D)
{
    // Corners D to D+2 are the near ones and D+3 to D+5 the same corners pushed away. Each quad
    // runs along its edge against the direction of the caps, which keeps the winding consistent
    // around the volume. With D = 6, edge v0-v1 gives (7, 6, 9) and (7, 9, 10).
    if (NeighbourOpen(mesh, face.m_Neighbours[2]))
    {
        out.Triangle(D, D + 2, D + 5);
        out.Triangle(D, D + 5, D + 3);
    }
    if (NeighbourOpen(mesh, face.m_Neighbours[0]))
    {
        out.Triangle(D + 1, D, D + 3);
        out.Triangle(D + 1, D + 3, D + 4);
    }
    if (NeighbourOpen(mesh, face.m_Neighbours[1]))
    {
        out.Triangle(D + 2, D + 1, D + 4);
        out.Triangle(D + 2, D + 4, D + 5);
    }
}

// Whether a face's three indices name cached positions.
bool FaceIsUsable(const MESH& mesh, const MESH_FACE& face)
{
    const size_t count = mesh.m_PositionCache.size();
    return face.m_Vertices[0] < count && face.m_Vertices[1] < count && face.m_Vertices[2] < count;
}

// Stamps the faces the test selects (only active ones when asked) whose
// corners name cached positions; their number.
template <typename SELECT>
int StampFaces(MESH& mesh, bool activeOnly, SELECT select)
{
    // The number bounds what the writing loop can produce and sets how much of the buffers is
    // locked.
    int n = 0;
    for (int f = 0; f < mesh.GetFaceCount(); ++f)
    {
        MESH_FACE& face = mesh.m_Faces[size_t(f)];
        if ((activeOnly && !mesh.IsFaceActive(f)) || !FaceIsUsable(mesh, face) || !select(f))
            continue;
        face.m_Tag = g_ShadowBuildStamp;
        ++n;
    }
    return n;
}
} // namespace

SHADOW_VOLUME::SHADOW_VOLUME()
{
    ResetBounds();
}

SHADOW_VOLUME::~SHADOW_VOLUME()
{
    ReleaseBuffers();
}

// Buffers that are not owned are only forgotten, not released. The index counts stay, so a caller
// must clear them too, or a draw would run without buffers.
void SHADOW_VOLUME::ReleaseBuffers()
{
    // Released handles are left null: a later build makes them again.
    if (m_OwnsVertexBuffer)
        D3DXReleaseAndClear(m_VertexBuffer);
    else
        m_VertexBuffer = nullptr;
    if (m_OwnsIndexBuffer)
        D3DXReleaseAndClear(m_IndexBuffer);
    else
        m_IndexBuffer = nullptr;
    m_BufferFaces = 0;
    m_IndexBufferFaces = 0;
}

// Buffers in the default pool must be gone before the device can be reset. With the counts at 0
// the draw calls return early until the next build.
void SHADOW_VOLUME::OnLostDevice()
{
    ReleaseBuffers();
    m_VertexCount = 0;
    m_IndexCount = 0;
    m_CapIndexCount = 0;
    m_SideIndexCount = 0;
}

// Forgetting the mesh makes the next update see a change and rebuild; nothing is created here.
bool SHADOW_VOLUME::OnResetDevice()
{
    m_Mesh = nullptr;
    return true;
}

// Without a test of its own a volume counts as containing the camera, the answer that asks for the
// more careful drawing.
bool SHADOW_VOLUME::IsCameraInside(const SCENE_NODE*) const
{
    return true;
}

bool SHADOW_VOLUME::IsCameraInsideCurrent() const
{
    return IsCameraInside(g_Renderer ? static_cast<const SCENE_NODE*>(g_Renderer->m_Camera) : nullptr);
}

// The mesh must not be null; the updates check that before calling.
bool SHADOW_VOLUME::NeedsRebuild(SCENE_NODE* node, MESH* mesh) const
{
    if (mesh != m_Mesh || (mesh->m_Flags & MESH_CHANGED_FOR_SHADOWS))
        return true;
    const VECTOR3 position = ObjectPositionOf(node, mesh);
    // Position is compared exactly, while the matrix rows below, which hold rotation and scale,
    // may drift by 0.01 per component.
    if (position.x != m_ObjectPosition.x || position.y != m_ObjectPosition.y || position.z != m_ObjectPosition.z)
        return true;
    for (int row = 0; row < 3; ++row)
        if (DifferBy(node->m_WorldMatrix.GetRow(row), m_Orientation.GetRow(row), 0.01f))
            return true;
    return (node->m_Kind & NODE_KIND_MESH) && node->GetMesh() != m_NodeMesh;
}

// Records what NeedsRebuild compares against. The translation is removed from the matrix because
// the position is kept separately.
void SHADOW_VOLUME::SetSource(SCENE_NODE* node, MESH* mesh)
{
    m_Mesh = mesh;
    m_Node = node;
    m_NodeMesh = (node->m_Kind & NODE_KIND_MESH) ? node->GetMesh() : nullptr;
    m_ObjectPosition = ObjectPositionOf(node, mesh);
    m_Orientation = node->m_WorldMatrix;
    m_Orientation.SetTranslation(0, 0, 0);
}

// The box starts inside out, so the first point added becomes both corners, and a box without
// points contains nothing.
void SHADOW_VOLUME::ResetBounds()
{
    m_Box[0].Set(FLT_MAX, FLT_MAX, FLT_MAX);
    m_Box[1].Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    m_Radius = FLT_MAX;
    m_Centre.Set(0, 0, 0);
}

void SHADOW_VOLUME::GrowBounds(const VECTOR3& p)
{
    m_Box[0].Set(std::min(m_Box[0].x, p.x), std::min(m_Box[0].y, p.y), std::min(m_Box[0].z, p.z));
    m_Box[1].Set(std::max(m_Box[1].x, p.x), std::max(m_Box[1].y, p.y), std::max(m_Box[1].z, p.z));
}

// Corners (0, 0, 0) and (2, 4, 4) give the centre (1, 2, 2) and the radius 3, the distance to a
// corner.
void SHADOW_VOLUME::FinishBounds()
{
    m_Centre = (m_Box[0] + m_Box[1]) * 0.5f;
    m_Radius = PointDistance(m_Centre, m_Box[1]);
}

// Sized for every face of the mesh, not only the selected ones, so a moving light does not force a
// new buffer. A larger buffer is kept for a smaller mesh.
bool SHADOW_VOLUME::CreateVertexBuffer(MESH* mesh, DWORD fvf)
{
    const int faces = mesh->GetFaceCount();
    if (m_VertexBuffer && faces <= m_BufferFaces)
        return true;
    // Too small for this mesh: made again at its size.
    if (m_OwnsVertexBuffer)
        D3DXReleaseAndClear(m_VertexBuffer);
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || faces <= 0)
        return false;
    // Dynamic usage is what permits the discarding lock in LockBuffers.
    DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    if (!g_Renderer->m_HardwareTransformLighting)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    // 72 bytes per face are six vertices of 12 bytes: three near corners and three far ones.
    if (FAILED(device->CreateVertexBuffer(UINT(faces) * 72u, usage, fvf, D3DPOOL_DEFAULT, &m_VertexBuffer, nullptr)))
    {
        m_VertexBuffer = nullptr;
        return false;
    }
    m_OwnsVertexBuffer = true;
    m_BufferFaces = faces;
    return true;
}

bool SHADOW_VOLUME::CreateIndexBuffer(MESH* mesh)
{
    const int faces = mesh->GetFaceCount();
    // Six vertices per face: 10922 faces need 65532 and fit 16-bit indices, 10923 need 65538 and
    // do not. The product is taken in 64 bits so that it cannot overflow.
    const bool wide = int64_t(faces) * 6 > INDEX16_VERTEX_LIMIT;
    // The width must match as well as the size, because the writers choose their element size by
    // m_Index32.
    if (m_IndexBuffer && faces <= m_IndexBufferFaces && wide == m_Index32)
        return true;
    if (m_OwnsIndexBuffer)
        D3DXReleaseAndClear(m_IndexBuffer);
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || faces <= 0)
        return false;
    // A face needs at most 24 indices: 6 for its two caps and 18 for three sides.
    const UINT bytes = UINT(faces) * 24u * (wide ? 4u : 2u);
    if (FAILED(device->CreateIndexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT, &m_IndexBuffer,
                                         nullptr)))
    {
        m_IndexBuffer = nullptr;
        return false;
    }
    m_OwnsIndexBuffer = true;
    m_Index32 = wide;
    m_IndexBufferFaces = faces;
    return true;
}

// False means the mesh makes no volume; source, bounds and counts are reset even then, so nothing
// old is drawn.
bool SHADOW_VOLUME::PrepareBuild(SCENE_NODE* node, MESH* mesh)
{
    ++g_ShadowBuildStamp;
    // Must come before SetSource, which overwrites the remembered mesh.
    if ((node->m_Kind & NODE_KIND_MESH) && node->GetMesh() != m_NodeMesh)
        ReleaseBuffers();
    SetSource(node, mesh);
    ResetBounds();
    m_VertexCount = m_IndexCount = m_CapIndexCount = m_SideIndexCount = 0;
    m_VertexCapacity = m_IndexCapacity = 0;
    if (mesh->m_Flags & MESH_MAKES_NO_VOLUME)
        return false;
    mesh->CachePositions();
    return true;
}

// Takes the number of selected faces and locks both buffers or neither. The discarding lock drops
// the old contents, so every index and vertex to be drawn must be written again.
bool SHADOW_VOLUME::LockBuffers(int faces, uint8_t*& vertices, uint8_t*& indices)
{
    vertices = nullptr;
    indices = nullptr;
    m_VertexCapacity = 6 * faces;
    m_IndexCapacity = 24 * faces;
    if (!m_VertexBuffer || !m_IndexBuffer || faces > m_BufferFaces || faces > m_IndexBufferFaces)
        return false;
    void* data = nullptr;
    if (FAILED(m_VertexBuffer->Lock(0, UINT(faces) * 72u, &data, D3DLOCK_DISCARD)) || !data)
        return false;
    vertices = static_cast<uint8_t*>(data);
    data = nullptr;
    if (FAILED(m_IndexBuffer->Lock(0, UINT(faces) * 24u * (m_Index32 ? 4u : 2u), &data, D3DLOCK_DISCARD)) || !data)
    {
        // The vertex buffer is already locked here and would stay so if the caller just gave up.
        m_VertexBuffer->Unlock();
        vertices = nullptr;
        return false;
    }
    indices = static_cast<uint8_t*>(data);
    return true;
}

// Only for use after LockBuffers succeeded; the handles are not checked.
void SHADOW_VOLUME::UnlockBuffers()
{
    m_VertexBuffer->Unlock();
    m_IndexBuffer->Unlock();
}

// ---- point volumes ----

bool POINT_SHADOW_VOLUME::NeedsRebuild(SCENE_NODE* node, MESH* mesh, const DYNAMIC_LIGHT* light) const
{
    if (SHADOW_VOLUME::NeedsRebuild(node, mesh))
        return true;
    // The stored light values change only with a build, so slow movement adds up: four steps of
    // 0.003 make 0.012 and trigger one.
    if (DifferBy(light->m_Position, m_LightPosition, 0.01f) ||
        DifferBy(light->m_Rotation.GetRow(2), m_LightForward, 0.01f))
        return true;
    return light->GetType() == LIGHT_TYPE_SPOT && std::fabs(light->m_Light.Phi - m_LightConeAngle) > 0.01f;
}

// True means the volume is current, either unchanged or just built; false that there is none to
// use. The light's reach is refreshed for point lights on every call, even when no rebuild
// follows.
bool POINT_SHADOW_VOLUME::Update(SCENE_NODE* node, DYNAMIC_LIGHT* light, bool force)
{
    if (!node || !light || light->GetType() == 3)
        return false;
    m_Light = light;
    if (light->GetType() == LIGHT_TYPE_POINT)
        light->m_Reach = light->m_Light.Range;
    MESH* mesh = node->GetMesh();
    if (!mesh)
        return false;
    if (!force && !NeedsRebuild(node, mesh, light))
        return true;
    // The result is held back so that the light's state and the far point are recorded even for a
    // mesh without a volume. It has to run first, because it sets the object position used below.
    const bool buildable = PrepareBuild(node, mesh);
    m_LightPosition = light->m_Position;
    m_LightForward = light->m_Rotation.GetRow(2);
    m_LightConeAngle = light->m_Light.Phi;
    // Pushes the object's position away from the light to the end of its reach. At distance 4 and
    // reach 10, s is 0.25 and t is 6, so the point moves 6 units. An object beyond the reach, or
    // exactly at the light, is not moved.
    const VECTOR3 d = m_ObjectPosition - m_LightPosition;
    const float lengthSquared = d.LengthSquared();
    const float s = lengthSquared > 0.0f ? InverseSqrtFast(lengthSquared) : 0.0f;
    const float t = s > 0.0f ? std::max(light->m_Reach - 1.0f / s, 0.0f) : 0.0f;
    m_FarPoint = m_ObjectPosition + d * (s * t);
    if (!buildable)
        return false;
    const DWORD fvf = (mesh->m_Flags & MESH_DRAW_FIXED_ONLY) ? D3DFVF_XYZ : 0;
    if (!CreateVertexBuffer(mesh, fvf) || !CreateIndexBuffer(mesh))
        return false;
    // The light is taken into the mesh's own space, where the cached positions are. Skinned
    // positions are in world space, so there the light stays as it is.
    VECTOR3 local = m_LightPosition;
    if (!(mesh->m_Flags & MESH_DRAW_SKINNED))
    {
        MATRIX inverse = node->m_WorldMatrix;
        inverse.InvertAffine();
        TransformPoint(local, m_LightPosition, inverse);
    }
    return Build(local, mesh, light);
}

bool POINT_SHADOW_VOLUME::Build(const VECTOR3& L, MESH* mesh, DYNAMIC_LIGHT* light)
{
    // The selection below reads one plane per face by the same index, so both arrays must have
    // equal length.
    if (mesh->m_FacePlanesStale || mesh->m_FacePlanes.size() != mesh->m_Faces.size())
        mesh->ComputeFacePlanes();
    const int faceCount = mesh->GetFaceCount();
    // Every face with the light on or in front of it, active or not.
    const int n = StampFaces(*mesh, false, [&](int f) { return mesh->m_FacePlanes[size_t(f)].DistanceTo(L) >= 0.0f; });
    uint8_t* vertexData = nullptr;
    uint8_t* indexData = nullptr;
    // No selected face is a valid, empty volume as long as the buffers exist: the counts are 0 and
    // nothing is drawn. A failed lock returns false.
    if (n == 0 || !LockBuffers(n, vertexData, indexData))
    {
        FinishBounds();
        return n == 0 && m_VertexBuffer && m_IndexBuffer;
    }
    VECTOR3* out = reinterpret_cast<VECTOR3*>(vertexData);
    INDEX_WRITER caps(indexData, m_Index32, 0);
    // The sides start behind the room for all caps, 6 indices per selected face, so both can be
    // written in one run over the faces.
    INDEX_WRITER sides(indexData, m_Index32, 6 * n);
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    const float reach = light->m_Reach;
    int D = 0;
    for (int f = 0; f < faceCount; ++f)
    {
        const MESH_FACE& face = mesh->m_Faces[size_t(f)];
        if (face.m_Tag != g_ShadowBuildStamp || !mesh->IsFaceActive(f))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            const VECTOR3 v = mesh->m_PositionCache[face.m_Vertices[k]];
            // The far corner lies on the ray from the light through the near one, at the light's
            // reach; a corner already beyond it gets a far corner in the same place.
            const VECTOR3 u = v - L;
            const float lengthSquared = u.LengthSquared();
            const float s = lengthSquared > 0.0f ? InverseSqrtFast(lengthSquared) : 0.0f;
            const float t = s > 0.0f ? std::max(reach - 1.0f / s, 0.0f) : 0.0f;
            out[D + k] = v;
            out[D + 3 + k] = v + u * (s * t);
        }
        // The bounds are kept in world space for the camera test.
        for (int k = 0; k < 6; ++k)
        {
            VECTOR3 world = out[D + k];
            if (!skinned && m_Node)
                TransformPoint(world, out[D + k], m_Node->m_WorldMatrix);
            GrowBounds(world);
        }
        caps.Triangle(D, D + 1, D + 2);
        // The far cap is wound the other way round so that it faces out of the volume.
        caps.Triangle(D + 5, D + 4, D + 3);
        WriteSides(sides, *mesh, face, D);
        D += 6;
    }
    m_VertexCount = D;
    m_CapIndexCount = caps.GetNext();
    m_SideIndexCount = sides.GetNext() - 6 * n;
    // The sides follow the caps directly when inactive faces left a gap.
    if (m_CapIndexCount < 6 * n && m_SideIndexCount > 0)
    {
        // With 10 selected faces, 2 of them inactive, the caps end at 48 while the sides begin at
        // 60 and move down to 48. The ranges can overlap, which memmove allows.
        const size_t size = m_Index32 ? 4 : 2;
        std::memmove(indexData + size_t(m_CapIndexCount) * size, indexData + size_t(6 * n) * size,
                     size_t(m_SideIndexCount) * size);
    }
    m_IndexCount = m_CapIndexCount + m_SideIndexCount;
    UnlockBuffers();
    FinishBounds();
    return true;
}

bool POINT_SHADOW_VOLUME::IsCameraInside(const SCENE_NODE* camera) const
{
    // An unknown camera counts as inside. Outside the box the answer is true only if the camera
    // looks against the light's direction, stands on the object's far side from the light, and is
    // further from the light than the far point.
    if (!camera)
        return true;
    const VECTOR3 position = camera->m_Position;
    if (position.x >= m_Box[0].x && position.y >= m_Box[0].y && position.z >= m_Box[0].z &&
        position.x <= m_Box[1].x && position.y <= m_Box[1].y && position.z <= m_Box[1].z)
        return true;
    const VECTOR3 forward = camera->m_Rotation.GetRow(2);
    if (DotProduct(forward, m_LightForward) >= 0.0f)
        return false;
    if (DotProduct(position - m_ObjectPosition, m_LightPosition - m_ObjectPosition) >= 0.0f)
        return false;
    return m_FarPoint.DistanceSquared(m_LightPosition) < position.DistanceSquared(m_LightPosition);
}

// ---- directional volumes ----

bool DIRECTIONAL_SHADOW_VOLUME::Update(SCENE_NODE*, DYNAMIC_LIGHT*, bool)
{
    // The light-based form builds nothing; this type is built by the overload that takes a length.
    return false;
}

bool DIRECTIONAL_SHADOW_VOLUME::NeedsRebuild(SCENE_NODE* node, MESH* mesh, float length) const
{
    return SHADOW_VOLUME::NeedsRebuild(node, mesh) || std::fabs(length - m_Length) > 0.01f;
}

// Keeps the same meaning of the result as the point volume, but depends on a length instead of a
// light: the volume always extends straight down in world space.
bool DIRECTIONAL_SHADOW_VOLUME::Update(SCENE_NODE* node, const float* length, bool force)
{
    if (!node || !length)
        return false;
    MESH* mesh = node->GetMesh();
    if (!mesh)
        return false;
    if (!force && !NeedsRebuild(node, mesh, *length))
        return true;
    const bool buildable = PrepareBuild(node, mesh);
    m_Length = *length;
    if (!buildable)
        return false;
    if (!CreateVertexBuffer(mesh, D3DFVF_XYZ) || !CreateIndexBuffer(mesh))
        return false;
    VECTOR3 direction(0, -1, 0);
    if (!(mesh->m_Flags & MESH_DRAW_SKINNED))
    {
        // Brings the downward direction into the mesh's space, matching the cached positions.
        MATRIX inverse = node->m_WorldMatrix;
        inverse.InvertAffine();
        TransformNormal(direction, VECTOR3(0, -1, 0), inverse);
    }
    return Build(direction, mesh, m_Length);
}

bool DIRECTIONAL_SHADOW_VOLUME::Build(const VECTOR3& direction, MESH* mesh, float length)
{
    if (mesh->m_FacePlanesStale || mesh->m_FacePlanes.size() != mesh->m_Faces.size())
        mesh->ComputeFacePlanes();
    const bool skinned = (mesh->m_Flags & MESH_DRAW_SKINNED) != 0;
    const int faceCount = mesh->GetFaceCount();
    // Only active faces are tagged, so an edge next to an inactive face counts as open and gets a
    // side.
    const int n = StampFaces(*mesh, true, [&](int f) {
        const VECTOR3 normal = mesh->m_FacePlanes[size_t(f)].GetNormal();
        return skinned ? normal.y >= 0.0f : DotProduct(normal, direction) >= 0.0f;
    });
    uint8_t* vertexData = nullptr;
    uint8_t* indexData = nullptr;
    if (n == 0 || !LockBuffers(n, vertexData, indexData))
        return false;
    VECTOR3* out = reinterpret_cast<VECTOR3*>(vertexData);
    // One writer puts caps and sides of each face one after the other. There is no separate side
    // range, so only the total index count is set.
    INDEX_WRITER indices(indexData, m_Index32, 0);
    // All corners move by the same vector, so the far cap has the size and shape of the near one.
    const VECTOR3 e = direction * length;
    int D = 0;
    for (int f = 0; f < faceCount; ++f)
    {
        const MESH_FACE& face = mesh->m_Faces[size_t(f)];
        if (face.m_Tag != g_ShadowBuildStamp || !mesh->IsFaceActive(f))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            out[D + k] = mesh->m_PositionCache[face.m_Vertices[k]];
            out[D + 3 + k] = out[D + k] + e;
        }
        for (int k = 0; k < 6; ++k)
            GrowBounds(out[D + k]);
        indices.Triangle(D, D + 1, D + 2);
        indices.Triangle(D + 5, D + 4, D + 3);
        WriteSides(indices, *mesh, face, D);
        D += 6;
    }
    m_VertexCount = D;
    m_IndexCount = indices.GetNext();
    UnlockBuffers();
    FinishBounds();
    return true;
}

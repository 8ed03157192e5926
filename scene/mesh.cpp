/*
 * Owns a mesh's vertex, index and tangent buffers, its faces and textures, and answers geometric
 * queries on it. Vertices are interleaved in one buffer whose stride and format code must agree;
 * the accessors work on a locked pointer and leave the unlocking to the caller. CachePositions
 * copies the positions to system memory, and the bounds, face planes, scaled positions and ray
 * test read that copy, so it has to be made first. Skinned meshes keep their buffers in the
 * default pool and must drop and remake them around a device reset. A reference count governs
 * sharing, and MakeUnique splits a private copy off a shared mesh.
 */
#include "scene/mesh.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/matrix.h"
#include "core/memory_stream.h"
#include "scene/geometry.h"
#include "scene/mesh_cache.h"
#include "scene/mesh_copy_stream.h"
#include "scene/mesh_modifier.h"
#include "scene/mesh_services.h"
#include "platform/graphics/d3dx_mesh.h"

// Bytes per vertex: position 12, normal 12, colour 4 and 8 for each texture coordinate set. With
// normal, colour and two sets that is 12 + 12 + 4 + 16 = 44. GetBufferFormat has to describe the
// same layout.
int ComputeVertexStride(bool normal, bool colour, int sets)
{
    return 12 + (normal ? 12 : 0) + (colour ? 4 : 0) + 8 * sets;
}

// Halving and subtracting the float's bits gives a first guess, which one Newton step refines to
// within about 0.2 percent. For 4 the guess is 0.4831 and the result 0.4992 instead of 0.5. For 0
// the result is huge but finite, so a zero vector scaled by it stays zero instead of turning into
// NaN.
float FastInverseSquareRoot(float value)
{
    const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(value) >> 1);
    const float y = std::bit_cast<float>(bits);
    return y * (1.5f - 0.5f * value * y * y);
}

MESH::MESH()
{
    // The pointer leads into this very object, so the material it names lives exactly as long as
    // the mesh.
    m_Material = &m_OwnMaterial;
    m_BoxMin.Set(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoxMax.Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

MESH::~MESH()
{
    // A mesh must never outlive its cache entry.
    RemoveSharedMesh(this);
    // ReleaseBuffers would not do here, as it leaves the buffers of an unskinned mesh alone.
    ReleaseAllBuffers();
    ReleaseTextures();
    m_Modifiers.DeleteAll();
    m_WeightedSets.DeleteAll();
    m_Subsets.DeleteAll();
    delete m_Skin;
    m_Skin = nullptr;
}

void MESH::ReleaseAllBuffers()
{
    if (m_VertexBuffer)
        m_VertexBuffer->Release();
    if (m_TangentBuffer)
        m_TangentBuffer->Release();
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_VertexBuffer = nullptr;
    m_TangentBuffer = nullptr;
    m_IndexBuffer = nullptr;
}

// Gives back one reference for each filled slot, so a texture held in two slots must have been
// acquired twice. The stored names are left as they are.
void MESH::ReleaseTextures()
{
    for (TEXTURE* texture : m_Textures)
        if (texture)
            ReleaseMeshTexture(texture);
    for (TEXTURE* texture : m_BumpMaps)
        if (texture)
            ReleaseMeshTexture(texture);
    m_Textures.Clear();
    m_BumpMaps.Clear();
}

// Direct3D refuses to reset a device while default pool resources exist. Only the skinned buffers
// are made in that pool; the managed ones are restored by the runtime.
void MESH::OnLostDevice()
{
    ReleaseBuffers();
}

bool MESH::OnResetDevice()
{
    return RestoreBuffers();
}

// IntersectRay asks this for each face and skips those answered false; here the whole mesh takes
// part.
bool MESH::IsFaceActive(int) const
{
    return true;
}

bool MESH::RestoreBuffers()
{
    // An unskinned mesh has its buffers in the managed pool, so there is nothing to remake.
    if (!IsSkinned())
        return true;
    // Clearing the tangent pointer matters as much as the release: CreateTangentVertexBuffer
    // answers false while a buffer is still there.
    ReleaseBuffers();
    if (!CreateVertexBuffer())
        return false;
    // The tangent stream comes back as it was first made, with the rest
    // tangents, so that it has the stride the draws bind and content before
    // the next skinning writes it.
    return CreateTangentVertexBuffer() || !CanHaveTangentBuffer();
}

bool MESH::ReleaseBuffers()
{
    if (!IsSkinned())
        return true;
    if (m_VertexBuffer)
        m_VertexBuffer->Release();
    if (m_TangentBuffer)
        m_TangentBuffer->Release();
    // With the pointers cleared, a second call or the destructor does not release the same buffer
    // twice.
    m_VertexBuffer = nullptr;
    m_TangentBuffer = nullptr;
    return true;
}

// From here to SetMaximumDetail the mesh has a single level of detail: detail reads as 1.0, and
// requests to change it do nothing and answer 0.
bool MESH::BuildLevels()
{
    return true;
}

int MESH::Refine(int)
{
    return 0;
}

int MESH::Coarsen(int)
{
    return 0;
}

float MESH::GetDetail() const
{
    return 1.0f;
}

int MESH::SetDetail(float)
{
    return 0;
}

void MESH::SetMinimumDetail() {}

void MESH::SetMaximumDetail() {}

int MESH::ReleaseReference()
{
    const int count = --m_ReferenceCount;
    // A count of 0 stands for a mesh with one user that was not shared, so both 0 (now -1) and 1
    // (now 0) end in deletion, while 2 drops to 1 and the mesh lives on. The count is kept in a
    // local because the member is gone after the delete.
    if (count == -1 || count == 0)
    {
        delete this;
        return count;
    }
    return count;
}

DWORD MESH::GetBufferFormat() const
{
    DWORD fvf = D3DFVF_XYZ;
    if (HasNormals())
        fvf |= D3DFVF_NORMAL;
    if (HasColourSlot())
        fvf |= D3DFVF_DIFFUSE;
    // The number of coordinate sets goes into its own bit field of the format code. Position,
    // normal, diffuse and two sets give 0x002 + 0x010 + 0x040 + 0x200 = 0x252. A set defaults to
    // two floats, which matches the 8 bytes counted by ComputeVertexStride.
    return fvf | (DWORD(m_TexCoordSetCount) << D3DFVF_TEXCOUNT_SHIFT);
}

bool MESH::CreateVertexBuffer()
{
    if (m_VertexBuffer)
        m_VertexBuffer->Release();
    m_VertexBuffer = nullptr;
    DWORD usage = HasHardwareVertexProcessing() ? 0 : D3DUSAGE_SOFTWAREPROCESSING;
    D3DPOOL pool = D3DPOOL_MANAGED;
    if (IsSkinned())
    {
        // Skinned vertices are rewritten often, hence a dynamic buffer; Direct3D does not allow
        // dynamic usage in the managed pool, so the pool has to change with it.
        usage |= D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        pool = D3DPOOL_DEFAULT;
    }
    // The product is formed in 64 bits so that a large mesh is refused below instead of wrapping
    // round to a small buffer.
    const uint64_t length = uint64_t(m_VertexCount) * uint64_t(m_VertexStride);
    if (length > 0x7FFFFFFFu)
        return false;
    return CreateMeshVertexBuffer(UINT(length), usage, GetBufferFormat(), pool, &m_VertexBuffer) == D3D_OK &&
           m_VertexBuffer;
}

// Locks the whole buffer (offset and size 0). Null means no lock is held; any other answer must be
// matched by UnlockVertices.
uint8_t* MESH::LockVerticesUnchecked()
{
    if (!m_VertexBuffer)
        return nullptr;
    void* data = nullptr;
    if (m_VertexBuffer->Lock(0, 0, &data, 0) != D3D_OK)
        return nullptr;
    return static_cast<uint8_t*>(data);
}

uint8_t* MESH::LockVertices()
{
    return LockVerticesUnchecked();
}

uint8_t* MESH::LockVerticesReadOnly()
{
    if (!m_VertexBuffer)
        return nullptr;
    // The read-only flag is a promise to the driver, so nothing may be written through the
    // returned pointer.
    void* data = nullptr;
    if (m_VertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK)
        return nullptr;
    return static_cast<uint8_t*>(data);
}

bool MESH::UnlockVertices()
{
    return m_VertexBuffer && m_VertexBuffer->Unlock() == D3D_OK;
}

VECTOR3 MESH::GetVertexPosition(const uint8_t* vertices, int index) const
{
    float v[3];
    // Copying the bytes avoids reading floats through a pointer of another type. The index is not
    // checked; it must be below the vertex count, and the pointer must come from a lock still
    // held.
    std::memcpy(v, vertices + size_t(index) * size_t(m_VertexStride), 12);
    return {v[0], v[1], v[2]};
}

VECTOR3 MESH::GetVertexNormal(const uint8_t* vertices, int index) const
{
    if (!HasNormals())
        return {};
    float v[3];
    std::memcpy(v, vertices + size_t(index) * size_t(m_VertexStride) + GetNormalOffset(), 12);
    return {v[0], v[1], v[2]};
}

void MESH::GetVertexTexCoord(const uint8_t* vertices, int index, int set, float& u, float& v) const
{
    // Both outputs are zeroed first, so a set the mesh does not have yields (0, 0) and reads no
    // memory.
    u = v = 0.0f;
    if (set < 0 || set >= m_TexCoordSetCount)
        return;
    float uv[2];
    // The sets lie one after another at the end of the vertex: set 1 starts 8 bytes after set 0.
    std::memcpy(uv, vertices + size_t(index) * size_t(m_VertexStride) + GetTexCoordOffset() + 8 * set, 8);
    u = uv[0];
    v = uv[1];
}

void MESH::SetVertexPosition(uint8_t* vertices, int index, const VECTOR3& position) const
{
    const float v[3] = {position.x, position.y, position.z};
    std::memcpy(vertices + size_t(index) * size_t(m_VertexStride), v, 12);
}

namespace
{

// The name as read (kept even when the renderer substituted its blank
// texture), else the renderer's name of the texture.
const char* SlotName(const std::vector<std::string>& names, const POINTER_ARRAY<TEXTURE>& textures, int index)
{
    // An empty name counts as missing and falls through to the renderer's. The pointer leads into
    // the stored string, so it may dangle once AppendTexture grows or trims the list.
    if (index >= 0 && index < int(names.size()) && !names[size_t(index)].empty())
        return names[size_t(index)].c_str();
    if (index >= 0 && index < textures.GetCount() && textures[index])
        return GetMeshTextureName(textures[index]);
    return nullptr;
}

} // namespace

const char* MESH::GetTextureName(int index) const
{
    return SlotName(m_TextureNames, m_Textures, index);
}

const char* MESH::GetBumpMapName(int index) const
{
    return SlotName(m_BumpMapNames, m_BumpMaps, index);
}

void MESH::CachePositions()
{
    // The copy is taken once; vertices changed in the buffer later do not reach it through this
    // method.
    if (m_HasPositionCache)
        return;
    const uint8_t* vertices = LockVerticesReadOnly();
    // Without vertices a missing buffer is no failure: the cache becomes an empty but valid list.
    if (!vertices && m_VertexCount > 0)
        return;
    m_PositionCache.resize(size_t(m_VertexCount));
    for (int i = 0; i < m_VertexCount; ++i)
        m_PositionCache[size_t(i)] = GetVertexPosition(vertices, i);
    if (vertices)
        UnlockVertices();
    m_HasPositionCache = true;
}

// Null until one of the two builders below has run. For a skinned mesh the position cache itself
// is the answer.
const VECTOR3* MESH::GetScaledPositions() const
{
    if (IsSkinned())
        return GetPositions();
    return m_HasScaledPositions ? m_ScaledPositions.data() : nullptr;
}

void MESH::BuildScaledPositions(const VECTOR3& scale)
{
    // A skinned mesh's scaled positions are its position cache itself, where
    // the skinning writes the deformed positions in world space (so already
    // scaled): it is made when missing and never scaled in place, which
    // would shrink the skin on every call.
    if (IsSkinned())
    {
        CachePositions();
        m_HasScaledPositions = m_HasPositionCache;
        return;
    }
    if (!m_HasPositionCache)
        return;
    m_ScaledPositions.resize(m_PositionCache.size());
    // The result goes to a separate array and the cache keeps its unscaled values, so calling
    // again with another scale does not compound the two.
    for (size_t i = 0; i < m_PositionCache.size(); ++i)
        m_PositionCache[i].MultiplyComponents(m_ScaledPositions[i], scale);
    m_HasScaledPositions = true;
}

// Fills the same array as BuildScaledPositions, so whichever ran last decides what
// GetScaledPositions returns. Skinned meshes are left out because their cache is already in world
// space.
void MESH::BuildTransformedPositions(const MATRIX& matrix)
{
    if (IsSkinned() || !m_HasPositionCache)
        return;
    m_ScaledPositions.resize(m_PositionCache.size());
    for (size_t i = 0; i < m_PositionCache.size(); ++i)
        TransformPoint(m_ScaledPositions[i], m_PositionCache[i], matrix);
    m_HasScaledPositions = true;
}

// Works from the position cache; when that is empty the box stays inside out, with its minimum
// above its maximum, and the corners follow suit.
void MESH::ComputeBounds()
{
    m_BoxMin.Set(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoxMax.Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const VECTOR3& p : m_PositionCache)
        WidenBounds(m_BoxMin, m_BoxMax, p);
    const VECTOR3& X = m_BoxMax;
    const VECTOR3& x = m_BoxMin;
    // Corners 0 to 3 lie on the high z side and 4 to 7 on the low one in the same x and y order,
    // so corner i + 4 is opposite corner i. For a box from 0 to 1, corner 1 is (1, 0, 1) and
    // corner 5 is (1, 0, 0).
    m_BoxCorners[0].Set(X.x, X.y, X.z);
    m_BoxCorners[1].Set(X.x, x.y, X.z);
    m_BoxCorners[2].Set(x.x, x.y, X.z);
    m_BoxCorners[3].Set(x.x, X.y, X.z);
    m_BoxCorners[4].Set(X.x, X.y, x.z);
    m_BoxCorners[5].Set(X.x, x.y, x.z);
    m_BoxCorners[6].Set(x.x, x.y, x.z);
    m_BoxCorners[7].Set(x.x, X.y, x.z);
}

bool MESH::BuildIndexBuffer()
{
    if (m_Faces.empty())
        return false;
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_IndexBuffer = nullptr;
    // Three 16-bit indices make 6 bytes a face, so 10 faces take 60 bytes.
    if (CreateMeshIndexBuffer(UINT(m_Faces.size()) * 6u, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                              &m_IndexBuffer) != D3D_OK ||
        !m_IndexBuffer)
        return false;
    void* data = nullptr;
    if (m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
        return false;
    auto* out = static_cast<uint16_t*>(data);
    for (const MESH_FACE& face : m_Faces)
        for (uint16_t v : face.m_Vertices)
            *out++ = v;
    m_IndexBuffer->Unlock();
    // Every vertex of the mesh counts as in range, from index 0 up, whether or not a face uses it.
    m_IndexBufferVertexCount = m_VertexCount;
    m_IndexBufferMinimumIndex = 0;
    return true;
}

// Gives each subset its own index buffer with triangles reordered for the vertex cache. This is an
// optimisation only: a subset that fails at some step is passed over, and the answer is true
// regardless.
bool MESH::BuildSubmeshIndexBuffers()
{
    if (!HasHardwareVertexProcessing() || GetVertexCacheSize() <= 0)
        return true;
    std::vector<uint16_t> indices;
    std::vector<DWORD> order;
    for (MESH_SUBSET* subset : m_Subsets)
    {
        // The smaller of the stated count and the list's length, so that the loop cannot read past
        // the face numbers.
        const int triangles = std::min<int>(subset->m_TriangleCount, int(subset->m_FaceNumbers.size()));
        indices.clear();
        uint32_t vertexRange = 0;
        for (int t = 0; t < triangles; ++t)
        {
            const uint16_t face = subset->m_FaceNumbers[size_t(t)];
            // A face number beyond the mesh is dropped, so the final count can be lower than the
            // subset's own.
            if (face >= m_Faces.size())
                continue;
            for (uint16_t v : m_Faces[face].m_Vertices)
            {
                indices.push_back(v);
                // One above the highest index seen: a single face with indices 3, 7 and 9 gives
                // 10.
                vertexRange = std::max<uint32_t>(vertexRange, uint32_t(v) + 1);
            }
        }
        const int count = int(indices.size() / 3);
        if (count == 0)
            continue;
        // The optimiser needs every index below its vertex count: the range
        // of the indices, not the number of distinct ones.
        order.assign(size_t(count), 0);
        // FALSE declares the indices to be 16 bits wide, as the vector holds them.
        if (D3DXOptimizeFaces(indices.data(), UINT(count), vertexRange, FALSE, order.data()) != D3D_OK)
            continue;
        if (!subset->CreateIndexBuffer(count * 3))
            continue;
        void* data = nullptr;
        if (subset->m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
            continue;
        for (int t = 0; t < count; ++t)
            for (int c = 0; c < 3; ++c)
            {
                // order[t] names the old triangle that takes place t: with {2, 0, 1} the third
                // triangle is written first. Its three corners stay in their order, which keeps
                // the winding.
                const uint16_t v = indices[size_t(order[size_t(t)]) * 3 + size_t(c)];
                // The subset chooses its index width when the buffer is created, so the 16-bit
                // value is widened where needed; writing the wrong width would scramble the whole
                // list.
                if (subset->Is32Bit())
                    static_cast<uint32_t*>(data)[3 * t + c] = v;
                else
                    static_cast<uint16_t*>(data)[3 * t + c] = v;
            }
        subset->m_IndexBuffer->Unlock();
        subset->m_IndexCount = count * 3;
        // Set only after the buffer is filled, so the count matches what was written, without the
        // dropped faces.
        subset->m_TriangleCount = count;
    }
    return true;
}

int MESH::AppendTexture(TEXTURE* texture, const char* name)
{
    // The names run parallel to the textures.
    const int index = m_Textures.GetCount();
    // Pads or trims the names to the texture count before both lists grow by one. With 3 textures
    // and 1 name, two empty names are added and the new entry gets index 3 in both. A null texture
    // takes a slot too.
    m_TextureNames.resize(size_t(index));
    m_Textures.Append(texture);
    m_TextureNames.emplace_back(name ? name : "");
    return index;
}

// Tangents travel in a second vertex stream beside the main buffer, so the device needs vertex
// shaders and at least two streams, and the mesh needs both tangents and binormals.
bool MESH::CanHaveTangentBuffer() const
{
    return HasHardwareVertexProcessing() && GetVertexShaderMajorVersion() > 0 && GetMaxVertexStreams() >= 2 &&
           !m_Tangents.empty() && !m_Binormals.empty();
}

bool MESH::CreateTangentVertexBuffer()
{
    // False covers an existing buffer, a mesh that cannot have one and a real failure alike;
    // RestoreBuffers tells the last apart by asking CanHaveTangentBuffer.
    if (m_TangentBuffer || !CanHaveTangentBuffer())
        return false;
    const bool skinned = IsSkinned();
    // A skinned mesh stores the tangent alone (12 bytes), others the tangent and binormal (24).
    // The fill loop has to write the same amount for each vertex.
    const UINT stride = skinned ? 12u : 24u;
    const DWORD usage = skinned ? (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY) : D3DUSAGE_WRITEONLY;
    if (CreateMeshVertexBuffer(UINT(m_VertexCount) * stride, usage, 0, skinned ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                               &m_TangentBuffer) != D3D_OK ||
        !m_TangentBuffer)
        return false;
    void* data = nullptr;
    if (m_TangentBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
        return false;
    auto* out = static_cast<float*>(data);
    for (int i = 0; i < m_VertexCount; ++i)
    {
        // Both arrays are indexed by vertex, so they need at least as many entries as the mesh has
        // vertices.
        const VECTOR3& t = m_Tangents[size_t(i)];
        *out++ = t.x;
        *out++ = t.y;
        *out++ = t.z;
        if (!skinned)
        {
            const VECTOR3& b = m_Binormals[size_t(i)];
            *out++ = b.x;
            *out++ = b.y;
            *out++ = b.z;
        }
    }
    m_TangentBuffer->Unlock();
    return true;
}

namespace
{
// The layer's mesh face over a mesh's own vertex data and faces, for meshes
// made without a device (their buffers are in system memory already): the
// layer computes their normals in place.
class MESH_IN_PLACE final : public ID3DXMesh
{
public:
    // Copies nothing: the declaration, the locked vertices and the index list must all outlive
    // this object.
    MESH_IN_PLACE(const D3DVERTEXELEMENT9* declaration, uint8_t* vertices, DWORD vertexCount, DWORD stride,
                  const std::vector<uint16_t>& indices)
        : m_Declaration(declaration), m_Vertices(vertices), m_VertexCount(vertexCount), m_Stride(stride),
          m_Indices(indices)
    {
    }
    // The object lives on the stack of RecomputeNormals, so references are not counted and Release
    // must not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (device)
            *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    DWORD GetNumFaces() override { return DWORD(m_Indices.size() / 3); }
    DWORD GetNumVertices() override { return m_VertexCount; }
    DWORD GetFVF() override { return 0; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override
    {
        // Copies the full maximum length, so the caller's declaration has to be an array of that
        // size, as the one in RecomputeNormals is.
        std::memcpy(declaration, m_Declaration, sizeof(D3DVERTEXELEMENT9) * MAX_FVF_DECL_SIZE);
        return D3D_OK;
    }
    DWORD GetNumBytesPerVertex() override { return m_Stride; }
    // Without the 32-bit option these flags also tell the layer that the indices are 16 bits wide.
    DWORD GetOptions() override { return D3DXMESH_SYSTEMMEM; }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9**) override { return D3DERR_INVALIDCALL; }
    // Hands out the mesh's own memory, so normals written by the layer land directly in the
    // vertices.
    HRESULT LockVertexBuffer(DWORD, void** data) override { return (*data = m_Vertices) ? D3D_OK : E_FAIL; }
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD, void** data) override
    {
        *data = const_cast<uint16_t*>(m_Indices.data());
        return D3D_OK;
    }
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }

private:
    const D3DVERTEXELEMENT9* m_Declaration;
    uint8_t* m_Vertices;
    DWORD m_VertexCount, m_Stride;
    const std::vector<uint16_t>& m_Indices;
};
} // namespace

// Has two routes: without a device the normals are computed in the locked vertices themselves;
// with one, the data goes through a temporary system memory mesh and back.
int MESH::RecomputeNormals()
{
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(GetBufferFormat(), declaration)))
        return 1;
    // The layer weighs each face by its angle at the corner.
    IDirect3DDevice9* device = GetMeshDevice();
    if (!device)
    {
        uint8_t* vertices = LockVertices();
        if (!vertices)
            return 0;
        std::vector<uint16_t> indices;
        for (const MESH_FACE& face : m_Faces)
            indices.insert(indices.end(), std::begin(face.m_Vertices), std::end(face.m_Vertices));
        MESH_IN_PLACE view(declaration, vertices, DWORD(m_VertexCount), DWORD(m_VertexStride), indices);
        // The stride is compared first, because the layer would write normals at wrong offsets if
        // the declaration and the mesh disagreed.
        const bool done = D3DXGetDeclVertexSize(declaration, 0) == UINT(m_VertexStride) &&
                          SUCCEEDED(D3DXComputeNormals(&view, nullptr));
        UnlockVertices();
        return done ? 1 : 0;
    }
    const DWORD faces = DWORD(GetFaceCount());
    ID3DXMesh* made = nullptr;
    if (FAILED(D3DXCreateMesh(faces, DWORD(m_VertexCount), D3DXMESH_SYSTEMMEM | D3DXMESH_DYNAMIC, declaration, device,
                              &made)) || !made)
        return 0;
    const auto release = [](ID3DXMesh* mesh) { mesh->Release(); };
    // From here on each return path releases the temporary mesh.
    const std::unique_ptr<ID3DXMesh, decltype(release)> work(made, release);
    // The copies below move whole blocks of bytes, which is valid only with equal strides. The
    // index buffer is built on demand because it is the source of the second copy.
    if (work->GetNumBytesPerVertex() != DWORD(m_VertexStride) || (!m_IndexBuffer && !BuildIndexBuffer()))
        return 0;
    const size_t vertexBytes = size_t(m_VertexCount) * size_t(m_VertexStride);
    // Copies between the mesh's buffers and the layer's mesh; false when a
    // lock fails.
    auto copy = [](auto lockFrom, auto unlockFrom, auto lockTo, auto unlockTo, size_t bytes) {
        void* from = nullptr;
        void* to = nullptr;
        if (FAILED(lockFrom(&from)) || !from)
            return false;
        const bool locked = SUCCEEDED(lockTo(&to)) && to;
        if (locked)
        {
            std::memcpy(to, from, bytes);
            unlockTo();
        }
        // The source is unlocked even when the target could not be locked, so a failed copy leaves
        // no lock behind.
        unlockFrom();
        return locked;
    };
    auto lockMesh = [this](void** data) { return (*data = LockVertices()) ? D3D_OK : E_FAIL; };
    auto unlockMesh = [this] { UnlockVertices(); };
    auto lockWork = [&](void** data) { return work->LockVertexBuffer(0, data); };
    auto unlockWork = [&] { work->UnlockVertexBuffer(); };
    // Vertices in, indices in, normals computed, vertices out. The chain stops at the first
    // failure, and since only the last step writes to the mesh, its vertices stay unchanged until
    // the normals are ready.
    const bool done =
        copy(lockMesh, unlockMesh, lockWork, unlockWork, vertexBytes) &&
        copy([&](void** data) { return m_IndexBuffer->Lock(0, 0, data, D3DLOCK_READONLY); },
             [&] { m_IndexBuffer->Unlock(); }, [&](void** data) { return work->LockIndexBuffer(0, data); },
             [&] { work->UnlockIndexBuffer(); }, size_t(faces) * 6) &&
        SUCCEEDED(D3DXComputeNormals(work.get(), nullptr)) &&
        copy(lockWork, unlockWork, lockMesh, unlockMesh, vertexBytes);
    return done ? 1 : 0;
}

// Finds the hit nearest to start by testing each face in turn. Both ends must be in the space of
// the position cache, not the scaled one; hit is left untouched when the answer is 0.
int MESH::IntersectRay(const VECTOR3& start, const VECTOR3& end, VECTOR3& hit) const
{
    if (!m_HasPositionCache)
        return 0;
    float best = FLT_MAX;
    int result = 0;
    for (int f = 0; f < GetFaceCount(); ++f)
    {
        if (!IsFaceActive(f))
            continue;
        const MESH_FACE& face = m_Faces[size_t(f)];
        const VECTOR3& a = m_PositionCache[face.m_Vertices[0]];
        const VECTOR3& b = m_PositionCache[face.m_Vertices[1]];
        const VECTOR3& c = m_PositionCache[face.m_Vertices[2]];
        PLANE plane;
        plane.FromPoints(a, b, c);
        VECTOR3 crossing;
        if (!PLANE::IntersectSegment(plane, crossing, start, end))
            continue;
        // The plane test comes first because it supplies the crossing point, which is in the
        // triangle's plane as this test needs.
        if (!PointInTriangleInclusive(crossing, a, b, c))
            continue;
        const float distance = PointDistance(crossing, start);
        // The comparison is strict, so of two faces hit at equal distance, as on a shared edge,
        // the earlier one wins.
        if (distance < best)
        {
            best = distance;
            hit = crossing;
            result = 1;
        }
    }
    return result;
}

void MESH::SetFaceCount(int n)
{
    const size_t count = size_t(std::max(n, 0));
    // Old faces are discarded, not kept, and a negative count gives none. The planes are marked
    // stale, as they have to be computed again once the faces are filled in.
    m_Faces.assign(count, MESH_FACE{});
    m_FacePlanes.assign(count, PLANE{});
    m_FacePlanesStale = 1;
}

void MESH::ComputeFacePlanes()
{
    m_FacePlanes.resize(m_Faces.size());
    if (m_HasPositionCache)
        for (size_t f = 0; f < m_Faces.size(); ++f)
        {
            const MESH_FACE& face = m_Faces[f];
            const VECTOR3& p0 = m_PositionCache[face.m_Vertices[0]];
            const VECTOR3& p1 = m_PositionCache[face.m_Vertices[1]];
            const VECTOR3& p2 = m_PositionCache[face.m_Vertices[2]];
            VECTOR3 n = CrossProduct(p1 - p0, p2 - p0);
            // The normal comes out very slightly off unit length, because the root is approximate.
            // A triangle without area gets a zero normal.
            n *= FastInverseSquareRoot(n.LengthSquared());
            // The distance uses the same scaled normal, so the plane still passes through p0. For
            // (0, 0, 2), (1, 0, 2), (0, 1, 2) the plane is about (0, 0, 1, -2).
            m_FacePlanes[f] = PLANE(n.x, n.y, n.z, -DotProduct(n, p0));
        }
    m_FacePlanesStale = 0;
}

// Gives the caller a mesh it may change alone: this one when nobody else uses it, else a copy made
// by writing the mesh to memory and reading it back. The caller must use the returned pointer from
// then on, unless it is null.
MESH* MESH::MakeUnique()
{
    if (m_ReferenceCount == 0)
        return this;
    if (--m_ReferenceCount == 0)
    {
        // The last user keeps the object but takes it out of the cache, so that a later lookup
        // cannot share a mesh about to be changed.
        RemoveSharedMesh(this);
        return this;
    }
    MEMORY_STREAM stream;
    if (!WriteMeshChunk(stream))
    {
        // Takes back the reference dropped above: a count of 3 went to 2 and returns to 3, as the
        // caller still holds the shared mesh.
        ++m_ReferenceCount;
        return nullptr;
    }
    MESH_COPY_STREAM source("mesh copy");
    source.AddFile("mesh", stream.GetBuffer(), size_t(stream.GetSize()));
    auto* copy = new (std::nothrow) MESH();
    // The tests run left to right, so a failed allocation is caught before the copy is used;
    // deleting a null pointer below does nothing.
    if (!copy || !source.OpenFile("mesh") || !copy->ReadMeshChunk(m_OwnerNode, source, nullptr))
    {
        delete copy;
        // The caller keeps using the shared mesh.
        ++m_ReferenceCount;
        return nullptr;
    }
    return copy;
}

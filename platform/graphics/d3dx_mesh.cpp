/*
 * Builds meshes with Direct3D 9 vertex and index buffers and does geometry work for them on the
 * CPU. Mesh creation takes a vertex declaration, or an FVF code first turned into one, copies it,
 * derives the stride and a matching FVF code, and hands the object out once both buffers exist.
 * Normal calculation then works through the mesh's own declaration and lock calls. Face ordering,
 * bounding volumes and ray probes are plain functions over caller memory that keep no state
 * between calls. Declarations are walked up to an end marker whose stream is 0xFF, so they must
 * carry one.
 */
#include "platform/graphics/d3dx_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/d3dx_object.h"

namespace {

// Size in bytes of one vertex element. Both the stride calculation and the offsets of FVF
// declarations come from this table, so the two agree as long as they share it.
UINT DeclTypeSize(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

// First element of stream 0 with this usage and usage index 0, or null. The result points into the
// caller's array and lives only as long as that array does.
const D3DVERTEXELEMENT9* FindElement(const D3DVERTEXELEMENT9* declaration, BYTE usage)
{
    for (const D3DVERTEXELEMENT9* e = declaration; e->Stream != 0xFF; ++e)
        if (e->Stream == 0 && e->Usage == usage && e->UsageIndex == 0)
            return e;
    return nullptr;
}

// Owns one reference to the device and one to each buffer. The object starts with a reference
// count of 1, which passes to whoever created it.
class D3DX_MESH final : public D3DX_OBJECT<ID3DXMesh> {
public:
    D3DX_MESH(IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options, DWORD fvf,
              const std::vector<D3DVERTEXELEMENT9>& declaration)
        : m_Device(device), m_Faces(faces), m_Vertices(vertices), m_Options(options), m_Fvf(fvf),
          m_Declaration(declaration)
    {
        m_Device->AddRef();
        // The stride covers stream 0 only, the one stream the mesh has a buffer for. CreateBuffers
        // multiplies by it, so it has to be set first.
        m_Stride = D3DXGetDeclVertexSize(declaration.data(), 0);
    }

    // Must succeed before the lock calls are used, since they go through the buffer pointers
    // unchecked. When it fails halfway, a vertex buffer already made stays in its member and the
    // destructor releases it.
    bool CreateBuffers()
    {
        // These options have two bits each, one per buffer, so the whole pattern is compared and a
        // single bit does not count. Options 0x990 hold both 0x110 and 0x880, giving system memory
        // with dynamic usage.
        D3DPOOL pool = (m_Options & D3DXMESH_SYSTEMMEM) == D3DXMESH_SYSTEMMEM ? D3DPOOL_SYSTEMMEM
                       : (m_Options & D3DXMESH_MANAGED) == D3DXMESH_MANAGED   ? D3DPOOL_MANAGED
                                                                              : D3DPOOL_DEFAULT;
        DWORD usage = (m_Options & D3DXMESH_DYNAMIC) == D3DXMESH_DYNAMIC ? D3DUSAGE_DYNAMIC : 0;
        UINT indexSize = (m_Options & D3DXMESH_32BIT) ? 4 : 2;
        // The products are taken in 64 bits because they can wrap in 32: 0x40000000 faces with
        // 4-byte indices need 0x300000000 bytes, which would wrap to 0. The limit below then makes
        // the casts to UINT lossless.
        uint64_t vertexBytes = uint64_t(m_Vertices) * m_Stride, indexBytes = uint64_t(m_Faces) * 3 * indexSize;
        if (vertexBytes == 0 || indexBytes == 0 || vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF)
            return false;
        return SUCCEEDED(m_Device->CreateVertexBuffer(UINT(vertexBytes), usage, m_Fvf, pool, &m_VertexBuffer, nullptr)) &&
               SUCCEEDED(m_Device->CreateIndexBuffer(UINT(indexBytes), usage,
                                                     indexSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool,
                                                     &m_IndexBuffer, nullptr));
    }

    // Like the buffer getters below, this adds a reference that the caller has to release.
    HRESULT GetDevice(IDirect3DDevice9** device) override { return D3DXHandOut(m_Device, device); }
    DWORD GetNumFaces() override { return m_Faces; }
    DWORD GetNumVertices() override { return m_Vertices; }
    DWORD GetFVF() override { return m_Fvf; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override
    {
        if (!declaration)
            return D3DERR_INVALIDCALL;
        // The stored copy includes the end marker. D3DXCreateMesh admits at most 18 entries with
        // the marker counted, so the copy fits the caller's MAX_FVF_DECL_SIZE array.
        std::copy(m_Declaration.begin(), m_Declaration.end(), declaration);
        return D3D_OK;
    }
    DWORD GetNumBytesPerVertex() override { return m_Stride; }
    DWORD GetOptions() override { return m_Options; }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override { return D3DXHandOut(m_VertexBuffer, buffer); }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override { return D3DXHandOut(m_IndexBuffer, buffer); }
    // Offset 0 and size 0 lock the whole buffer.
    HRESULT LockVertexBuffer(DWORD flags, void** data) override { return m_VertexBuffer->Lock(0, 0, data, flags); }
    HRESULT UnlockVertexBuffer() override { return m_VertexBuffer->Unlock(); }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override { return m_IndexBuffer->Lock(0, 0, data, flags); }
    HRESULT UnlockIndexBuffer() override { return m_IndexBuffer->Unlock(); }

private:
    // Private, so the object ends through Release, whose delete arrives here by the virtual
    // destructor. Null buffers are skipped, which lets a mesh with failed buffers be torn down the
    // same way. The device goes last.
    ~D3DX_MESH() override
    {
        D3DXReleaseAndClear(m_VertexBuffer);
        D3DXReleaseAndClear(m_IndexBuffer);
        m_Device->Release();
    }

    IDirect3DDevice9* m_Device;
    DWORD m_Faces, m_Vertices, m_Options, m_Fvf;
    // Includes the end marker, so its data can be walked like the caller's original array.
    std::vector<D3DVERTEXELEMENT9> m_Declaration;
    DWORD m_Stride = 0;
    IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
};

// The FVF code a declaration stands for, 0 when it has none.
DWORD FvfOfDeclaration(const D3DVERTEXELEMENT9* declaration)
{
    // Works by guess and check: usages and types are gathered into a candidate code, which is
    // expanded again and compared with the input. Float3 position at 0, float3 normal at 12 and
    // float2 texture coordinate at 24 give XYZ, NORMAL and one texture, and the expansion matches.
    // With the normal placed first, the same code comes out but its expansion differs, so the
    // answer is 0.
    DWORD fvf = 0;
    int textures = 0;
    DWORD sizes = 0;
    for (const D3DVERTEXELEMENT9* e = declaration; e->Stream != 0xFF; ++e) {
        // An FVF code describes a single stream, so an element elsewhere rules it out.
        if (e->Stream != 0)
            return 0;
        switch (e->Usage) {
        case D3DDECLUSAGE_POSITION:
            fvf |= e->Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_XYZW : D3DFVF_XYZ;
            break;
        case D3DDECLUSAGE_POSITIONT:
            fvf |= D3DFVF_XYZRHW;
            break;
        case D3DDECLUSAGE_NORMAL:
            fvf |= D3DFVF_NORMAL;
            break;
        case D3DDECLUSAGE_PSIZE:
            fvf |= D3DFVF_PSIZE;
            break;
        case D3DDECLUSAGE_COLOR:
            fvf |= e->UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
            break;
        case D3DDECLUSAGE_TEXCOORD: {
            // Other types fall to the two-float format here; the comparison at the end rejects
            // them unless the element really is FLOAT2.
            DWORD format = e->Type == D3DDECLTYPE_FLOAT1   ? D3DFVF_TEXTUREFORMAT1
                           : e->Type == D3DDECLTYPE_FLOAT3 ? D3DFVF_TEXTUREFORMAT3
                           : e->Type == D3DDECLTYPE_FLOAT4 ? D3DFVF_TEXTUREFORMAT4
                                                           : D3DFVF_TEXTUREFORMAT2;
            // Each coordinate set has a two-bit format field starting at bit 16, so set 1 uses
            // bits 18 and 19.
            sizes |= format << (e->UsageIndex * 2 + 16);
            // The count is the highest index plus one. A declaration with set 1 but no set 0
            // therefore expands to two sets and fails the comparison.
            textures = std::max(textures, int(e->UsageIndex) + 1);
            break;
        }
        default:
            return 0;
        }
    }
    fvf |= DWORD(textures) << D3DFVF_TEXCOUNT_SHIFT;
    fvf |= sizes;
    // Only a code whose own declaration matches stands for this one.
    D3DVERTEXELEMENT9 check[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(fvf, check)))
        return 0;
    // Comparing raw bytes checks offsets, order, method and type together. The end markers are
    // compared too, so a declaration that is shorter or longer differs at the first marker and the
    // loop does not run past either array.
    for (int i = 0;; ++i) {
        if (std::memcmp(&check[i], &declaration[i], sizeof(D3DVERTEXELEMENT9)) != 0)
            return 0;
        if (check[i].Stream == 0xFF)
            return fvf;
    }
}

} // namespace

UINT D3DXGetFVFVertexSize(DWORD fvf) { return D3D9FvfVertexSize(fvf); }

// Takes the furthest end of an element in the stream, not the sum of sizes, so gaps count and
// element order does not matter. A float3 at 0 and a float2 at 16 give 24. A null declaration or
// an unused stream gives 0.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream)
{
    UINT size = 0;
    for (const D3DVERTEXELEMENT9* e = declaration; e && e->Stream != 0xFF; ++e)
        if (e->Stream == stream)
            size = std::max(size, UINT(e->Offset) + DeclTypeSize(e->Type));
    return size;
}

// Lays the elements out tightly in the fixed order position, normal, point size, diffuse,
// specular, texture coordinates. The fullest code makes 5 + 8 elements plus the end marker, 14
// entries, within the array's 18. On failure the array may be partly written and has no end
// marker.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE])
{
    if (!declaration)
        return D3DERR_INVALIDCALL;
    int count = 0;
    WORD offset = 0;
    // Appends at the running offset and then advances it, so the order of the calls below is the
    // memory order of the vertex.
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        declaration[count++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = WORD(offset + DeclTypeSize(type));
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case 0:
        break;
    default:
        return D3DERR_INVALIDCALL; // blended positions are not supported here
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    DWORD textures = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field has four bits and can hold up to 15, while Direct3D 9 has eight coordinate
    // sets.
    if (textures > 8)
        return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < textures; ++i) {
        DWORD format = (fvf >> (i * 2 + 16)) & 3;
        BYTE type = format == D3DFVF_TEXTUREFORMAT1   ? D3DDECLTYPE_FLOAT1
                    : format == D3DFVF_TEXTUREFORMAT3 ? D3DDECLTYPE_FLOAT3
                    : format == D3DFVF_TEXTUREFORMAT4 ? D3DDECLTYPE_FLOAT4
                                                      : D3DDECLTYPE_FLOAT2;
        add(type, D3DDECLUSAGE_TEXCOORD, BYTE(i));
    }
    declaration[count] = D3DDECL_END();
    return D3D_OK;
}

// On success the caller owns the single reference. Once the output pointer is cleared it stays
// null on every failing path, so a caller can test either the result or the pointer.
HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh)
{
    if (mesh)
        *mesh = nullptr;
    if (!declaration || !device || !mesh || numFaces == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    // 16-bit indices reach vertex 65535, so exactly 0x10000 vertices still fit.
    if (!(options & D3DXMESH_32BIT) && numVertices > 0x10000)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> copy;
    for (const D3DVERTEXELEMENT9* e = declaration;; ++e) {
        copy.push_back(*e);
        if (e->Stream == 0xFF)
            break;
        // Bounds the walk over a declaration without an end marker: 17 elements and a marker pass,
        // while an 18th entry that is not the marker fails. FvfOfDeclaration walks the same array
        // afterwards and relies on the marker found here.
        if (copy.size() >= MAX_FVF_DECL_SIZE)
            return D3DERR_INVALIDCALL;
    }
    auto* made = new D3DX_MESH(device, numFaces, numVertices, options, FvfOfDeclaration(declaration), copy);
    // A declaration with nothing measurable in stream 0 has stride 0 and is turned away before any
    // buffer is made. Release drops the only reference, which deletes the mesh and whatever buffer
    // it got.
    if (made->GetNumBytesPerVertex() == 0 || !made->CreateBuffers()) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    *mesh = made;
    return D3D_OK;
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh)
{
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    if (FAILED(D3DXDeclaratorFromFVF(fvf, declaration)))
        return D3DERR_INVALIDCALL;
    return D3DXCreateMesh(numFaces, numVertices, options, declaration, device, mesh);
}

// Adds up weighted face normals per vertex in one pass and writes them in a second, since a
// vertex's sum is complete only after the last face. Vertices are shared by index alone: two
// vertices at the same position get separate normals.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD*)
{
    if (!mesh)
        return D3DERR_INVALIDCALL;
    D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(declaration);
    const D3DVERTEXELEMENT9* position = FindElement(declaration, D3DDECLUSAGE_POSITION);
    const D3DVERTEXELEMENT9* normal = FindElement(declaration, D3DDECLUSAGE_NORMAL);
    // Transformed positions have another usage and are not found. For a float4 position the first
    // three floats are used and w is ignored.
    if (!position || !normal || normal->Type != D3DDECLTYPE_FLOAT3 ||
        (position->Type != D3DDECLTYPE_FLOAT3 && position->Type != D3DDECLTYPE_FLOAT4))
        return D3DERR_INVALIDCALL;
    DWORD stride = mesh->GetNumBytesPerVertex(), vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    uint8_t* vertexData = nullptr;
    void* indexData = nullptr;
    // Locked without the read-only flag because positions are read and normals written through the
    // same pointer.
    if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertexData))))
        return D3DERR_INVALIDCALL;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData))) {
        mesh->UnlockVertexBuffer();
        return D3DERR_INVALIDCALL;
    }
    auto positionOf = [&](DWORD v) {
        D3DXVECTOR3 p;
        // Copied bytewise, so the vertex layout need not align the floats.
        std::memcpy(&p, vertexData + size_t(v) * stride + position->Offset, sizeof(float) * 3);
        return p;
    };
    std::vector<D3DXVECTOR3> sums(vertices);
    HRESULT result = D3D_OK;
    for (DWORD f = 0; f < faces; ++f) {
        DWORD corner[3];
        for (int k = 0; k < 3; ++k)
            corner[k] = wide ? static_cast<const uint32_t*>(indexData)[3 * f + k]
                             : static_cast<const uint16_t*>(indexData)[3 * f + k];
        // Checked before the positions are read, as a bad index would reach outside the vertex
        // data. Leaving the loop this way skips the write pass, so the old normals stay, and still
        // runs both unlocks.
        if (corner[0] >= vertices || corner[1] >= vertices || corner[2] >= vertices) {
            result = D3DXERR_INVALIDMESH;
            break;
        }
        D3DXVECTOR3 p[3] = {positionOf(corner[0]), positionOf(corner[1]), positionOf(corner[2])};
        D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0], n;
        D3DXVec3Cross(&n, &e1, &e2);
        // A face with no area has no direction to add and may have edges of zero length, which
        // cannot be normalised for the angle below.
        if (D3DXVec3Length(&n) <= 0)
            continue;
        D3DXVec3Normalize(&n, &n);
        for (int k = 0; k < 3; ++k) {
            // The modulo picks the other two corners: for k = 2 they are 0 and 1.
            D3DXVECTOR3 a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
            D3DXVec3Normalize(&a, &a);
            D3DXVec3Normalize(&b, &b);
            // Weighting by angle keeps the result independent of how a flat face is cut. A
            // square's corner counts 90 degrees whether one triangle covers it or two with 45
            // each. Rounding can push the dot product just past 1, where acos gives NaN, hence the
            // clamp.
            float angle = std::acos(std::clamp(D3DXVec3Dot(&a, &b), -1.0f, 1.0f));
            sums[corner[k]] += n * angle;
        }
    }
    if (SUCCEEDED(result))
        for (DWORD v = 0; v < vertices; ++v) {
            D3DXVECTOR3 n;
            D3DXVec3Normalize(&n, &sums[v]);
            std::memcpy(vertexData + size_t(v) * stride + normal->Offset, &n, sizeof(float) * 3);
        }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return result;
}

HRESULT D3DXOptimizeFaces(const void* indices, UINT numFaces, UINT numVertices, BOOL indices32Bit, DWORD* faceRemap)
{
    if (!indices || !faceRemap)
        return D3DERR_INVALIDCALL;
    // Greedy ordering by vertex scores over a simulated cache (recently used
    // vertices and vertices with few faces left score high).
    constexpr int CACHE = 32;
    auto indexAt = [&](size_t i) -> uint32_t {
        return indices32Bit ? static_cast<const uint32_t*>(indices)[i] : static_cast<const uint16_t*>(indices)[i];
    };
    // All indices are checked up front because they subscript the tables below; on failure
    // faceRemap has not been touched.
    for (size_t i = 0; i < size_t(numFaces) * 3; ++i)
        if (indexAt(i) >= numVertices)
            return D3DERR_INVALIDCALL;
    // Faces by vertex. A face that names a vertex twice is listed twice, which matches the
    // countdown of remaining once per corner.
    std::vector<std::vector<uint32_t>> facesOf(numVertices);
    for (uint32_t f = 0; f < numFaces; ++f)
        for (int k = 0; k < 3; ++k)
            facesOf[indexAt(size_t(f) * 3 + k)].push_back(f);
    std::vector<int> remaining(numVertices), cachePosition(numVertices, -1);
    for (uint32_t v = 0; v < numVertices; ++v)
        remaining[v] = int(facesOf[v].size());
    // The three vertices of the latest face get a flat 0.75, position 3 gets 1, and the score
    // falls to about 0.006 at position 31. The second term favours nearly finished vertices: 2
    // with one face left, 1 with four. Returning early for none left avoids dividing by zero.
    auto vertexScore = [&](uint32_t v) {
        if (remaining[v] == 0)
            return -1.0f;
        float score = 0;
        int position = cachePosition[v];
        if (position >= 0)
            score = position < 3 ? 0.75f : std::pow(1.0f - float(position - 3) / (CACHE - 3), 1.5f);
        return score + 2.0f / std::sqrt(float(remaining[v]));
    };
    std::vector<char> done(numFaces, 0);
    auto faceScore = [&](uint32_t f) {
        float s = 0;
        for (int k = 0; k < 3; ++k)
            s += vertexScore(indexAt(size_t(f) * 3 + k));
        return s;
    };
    std::vector<uint32_t> cache;
    uint32_t scan = 0;
    for (UINT out = 0; out < numFaces; ++out) {
        // Best face among those touching the cache; otherwise the next unused one.
        int64_t best = -1;
        // Each corner of an undrawn face still has a face left and scores above 0, so the first
        // candidate beats this start value. Ties keep the face found first.
        float bestScore = -1;
        for (uint32_t v : cache)
            for (uint32_t f : facesOf[v])
                if (!done[f]) {
                    float s = faceScore(f);
                    if (s > bestScore) {
                        bestScore = s;
                        best = f;
                    }
                }
        if (best < 0) {
            // Faces are not undone, so scan need not go back and the search is linear over the
            // whole run. One face is marked per round, so an unmarked one exists here.
            while (done[scan])
                ++scan;
            best = scan;
        }
        uint32_t face = uint32_t(best);
        done[face] = 1;
        faceRemap[out] = face;
        // Going backwards leaves corner 0 in front: face (5, 6, 7) makes the cache start 5, 6, 7.
        // A vertex already present is removed first, so it moves to the front without a duplicate.
        for (int k = 2; k >= 0; --k) {
            uint32_t v = indexAt(size_t(face) * 3 + k);
            --remaining[v];
            auto it = std::find(cache.begin(), cache.end(), v);
            if (it != cache.end())
                cache.erase(it);
            cache.insert(cache.begin(), v);
        }
        // Up to three new vertices may overfill the cache. Evicted ones must get -1, or
        // vertexScore would go on treating them as cached.
        while (cache.size() > CACHE) {
            cachePosition[cache.back()] = -1;
            cache.pop_back();
        }
        for (size_t i = 0; i < cache.size(); ++i)
            cachePosition[cache[i]] = int(i);
    }
    return D3D_OK;
}

// The stride is in bytes, so positions can sit inside larger vertices; firstPosition points at the
// first position, not at the start of the vertex.
HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride, D3DXVECTOR3* minimum,
                               D3DXVECTOR3* maximum)
{
    if (!firstPosition || !minimum || !maximum || numVertices == 0)
        return D3DERR_INVALIDCALL;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(firstPosition);
    // Starting inside out makes the first point set both corners. The upper one needs -FLT_MAX
    // because FLT_MIN is a tiny positive number.
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (DWORD i = 0; i < numVertices; ++i) {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes + size_t(i) * stride, sizeof(float) * 3);
        low = D3DXVECTOR3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = D3DXVECTOR3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    *minimum = low;
    *maximum = high;
    return D3D_OK;
}

// Centres the sphere on the average of the points and reaches to the farthest, so it encloses them
// up to rounding but need not be the smallest. Points at x = 0, 0, 0 and 4 give centre 1 and
// radius 3, where 2 around x = 2 would do.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* centre, float* radius)
{
    if (!firstPosition || !centre || !radius || numVertices == 0)
        return D3DERR_INVALIDCALL;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(firstPosition);
    auto at = [&](DWORD i) {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes + size_t(i) * stride, sizeof(float) * 3);
        return p;
    };
    D3DXVECTOR3 sum;
    for (DWORD i = 0; i < numVertices; ++i)
        sum += at(i);
    D3DXVECTOR3 middle = sum * (1.0f / float(numVertices));
    float largest = 0;
    for (DWORD i = 0; i < numVertices; ++i) {
        D3DXVECTOR3 d = at(i) - middle;
        largest = std::max(largest, D3DXVec3Length(&d));
    }
    *centre = middle;
    *radius = largest;
    return D3D_OK;
}

BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* minimum, const D3DXVECTOR3* maximum, const D3DXVECTOR3* position,
                       const D3DXVECTOR3* direction)
{
    if (!minimum || !maximum || !position || !direction || *minimum == *maximum)
        return FALSE;
    // Slabs: the ray's parameter range inside each pair of planes, from 0 on.
    float low = 0, high = FLT_MAX;
    const float lo[3] = {minimum->x, minimum->y, minimum->z}, hi[3] = {maximum->x, maximum->y, maximum->z};
    const float p[3] = {position->x, position->y, position->z}, d[3] = {direction->x, direction->y, direction->z};
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these planes stays in the slab or outside it for its whole length.
        // Dividing would give 0/0 for a start on a plane. With a zero direction the test becomes
        // whether the point is in the box.
        if (d[axis] == 0) {
            if (p[axis] < lo[axis] || p[axis] > hi[axis])
                return FALSE;
            continue;
        }
        // From x = -1 with direction 2, a slab from 0 to 1 is entered at 0.5 and left at 1. A
        // negative direction meets the upper plane first, hence the swap.
        float t1 = (lo[axis] - p[axis]) / d[axis], t2 = (hi[axis] - p[axis]) / d[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        // The box is hit when the three ranges overlap. As low starts at 0, a box wholly behind
        // the start leaves high negative and fails.
        low = std::max(low, t1);
        high = std::min(high, t2);
        if (low > high)
            return FALSE;
    }
    return TRUE;
}

BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* centre, float radius, const D3DXVECTOR3* position,
                          const D3DXVECTOR3* direction)
{
    if (!centre || !position || !direction)
        return FALSE;
    D3DXVECTOR3 toCentre = *centre - *position;
    float distanceSquared = D3DXVec3Dot(&toCentre, &toCentre);
    // A start inside or on the sphere is a hit whatever the direction, even a zero one.
    if (distanceSquared <= radius * radius)
        return TRUE;
    float lengthSquared = D3DXVec3Dot(direction, direction);
    if (lengthSquared <= 0)
        return FALSE;
    float along = D3DXVec3Dot(&toCentre, direction);
    // The start is outside here, so with the centre behind it the ray only moves away.
    if (along < 0)
        return FALSE;
    // Squared distance from the centre to the ray's nearest point.
    float nearest = distanceSquared - along * along / lengthSquared;
    return nearest <= radius * radius ? TRUE : FALSE;
}

#pragma once
// Mesh helpers: a mesh object holding vertex and index buffers, normals from
// faces, a face order for the vertex cache, vertex declarations from FVF
// codes, bounding volumes and ray probes.
#include "platform/graphics/d3dx_core.h"
#include "platform/graphics/d3dx_math.h"

#define MAX_FVF_DECL_SIZE 18

// Mesh options; SYSTEMMEM | DYNAMIC is 0x990.
#define D3DXMESH_32BIT 0x001u
#define D3DXMESH_DONOTCLIP 0x002u
#define D3DXMESH_POINTS 0x004u
#define D3DXMESH_WRITEONLY 0x008u
#define D3DXMESH_SYSTEMMEM 0x110u
#define D3DXMESH_MANAGED 0x220u
#define D3DXMESH_DYNAMIC 0x880u

class ID3DXMesh : public IDirect3DUnknown9 {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
};
typedef ID3DXMesh ID3DXBaseMesh;
typedef ID3DXMesh* LPD3DXMESH;

// Three 16-bit indices per face (32-bit with D3DXMESH_32BIT).
HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh);
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh);

// Unit normals from the faces around each vertex (each face weighted by its
// corner angle), written to the mesh's float3 normal; adjacency is not used.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);

// A face order that reuses the vertex cache well: faceRemap[i] is the
// original number of the face drawn i-th.
HRESULT D3DXOptimizeFaces(const void* indices, UINT numFaces, UINT numVertices, BOOL indices32Bit, DWORD* faceRemap);

HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]);
UINT D3DXGetFVFVertexSize(DWORD fvf);
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream);

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride, D3DXVECTOR3* minimum,
                               D3DXVECTOR3* maximum);
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* centre, float* radius);
// Whether the ray from `position` along `direction` (any length) meets the
// box; a box whose minimum equals its maximum is never met.
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* minimum, const D3DXVECTOR3* maximum, const D3DXVECTOR3* position,
                       const D3DXVECTOR3* direction);
BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* centre, float radius, const D3DXVECTOR3* position,
                          const D3DXVECTOR3* direction);

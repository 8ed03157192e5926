// Vertex declarations for mesh layouts beyond the built-in programs' own.
#include "render/mesh_declarations.h"

#include <map>
#include <vector>

#include "platform/graphics/d3dx_object.h"
#include "render/renderer.h"

namespace
{
// Caches declarations for one device at a time, keyed by layout. The store owns them, and callers
// receive plain pointers that become invalid on Release or when the renderer's device changes.
struct DECLARATION_STORE
{
    IDirect3DDevice9* m_Device = nullptr;
    std::map<int, IDirect3DVertexDeclaration9*> m_Declarations;

    void Release()
    {
        for (auto& [key, declaration] : m_Declarations)
            D3DXReleaseAndClear(declaration);
        m_Declarations.clear();
        m_Device = nullptr;
    }
};

DECLARATION_STORE& Store()
{
    static DECLARATION_STORE store;
    return store;
}

D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, D3DDECLTYPE type, D3DDECLUSAGE usage)
{
    return {stream, offset, BYTE(type), BYTE(D3DDECLMETHOD_DEFAULT), BYTE(usage), 0};
}
} // namespace

IDirect3DVertexDeclaration9* GetMeshLayoutDeclaration(int texCoordOffset, bool tangentStream)
{
    DECLARATION_STORE& store = Store();
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    // Declarations of an earlier device go with it.
    if (device != store.m_Device)
    {
        store.Release();
        store.m_Device = device;
    }
    if (!device)
        return nullptr;
    // The lowest bit holds the tangent flag, so the two variants of an offset never collide:
    // offset 24 gives 48 without tangents and 49 with them.
    const int key = texCoordOffset * 2 + (tangentStream ? 1 : 0);
    auto found = store.m_Declarations.find(key);
    if (found != store.m_Declarations.end())
        return found->second;
    std::vector<D3DVERTEXELEMENT9> elements = {Element(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION)};
    // The position fills bytes 0 to 11. Coordinates starting at 12 follow it directly and leave no
    // room for a normal, so the element is left out.
    if (texCoordOffset > 12)
        elements.push_back(Element(0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL));
    elements.push_back(Element(0, WORD(texCoordOffset), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD));
    if (tangentStream)
        elements.push_back(Element(1, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT));
    elements.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements.data(), &declaration)))
        declaration = nullptr;
    // A failure is stored as null too, so that layout keeps returning null without another attempt
    // until the store is released.
    store.m_Declarations[key] = declaration;
    return declaration;
}

void ReleaseMeshLayoutDeclarations()
{
    Store().Release();
}

/*
 * Gives meshes their buffers, textures, materials and device facts, and keeps working when there
 * is no renderer or no device. Buffer creation asks GetMeshDevice at the moment of the call: with
 * a device the request goes to it, without one a MEMORY_BUFFER over zeroed heap memory answers
 * through the same interface. The texture and material calls forward to g_Renderer and return null
 * or do nothing without it. The state kept here is the object folder and the count of lock
 * failures still to be dealt out, which only memory buffers use up.
 */
#include "scene/mesh_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/file_reader.h"
#include "render/renderer.h"

namespace
{

std::atomic<int> s_FailLocks{0};
std::string s_ObjectFolder;

// Takes one failure from the count, if any is left. The exchange loop keeps the count from
// dropping below zero when several threads lock at once: a failed exchange reloads pending, and
// the loop ends if another thread took the last one.
bool TakeLockFailure()
{
    int pending = s_FailLocks.load();
    while (pending > 0)
    {
        if (s_FailLocks.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

// A buffer in ordinary memory with the device buffers' face, for meshes made
// while no device exists (tools, tests, the headless player).
template <typename INTERFACE, typename DESCRIPTION, D3DRESOURCETYPE KIND>
class MEMORY_BUFFER final : public INTERFACE
{
public:
    // Takes over the data block, which must come from the malloc family because the destructor
    // frees it. The object starts with one reference, the creator's.
    MEMORY_BUFFER(uint8_t* data, UINT size, DWORD usage, D3DFORMAT format, DWORD fvf, D3DPOOL pool)
        : m_Data(data), m_Size(size), m_Usage(usage), m_Format(format), m_Fvf(fvf), m_Pool(pool)
    {
    }

    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (device)
            *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    D3DRESOURCETYPE GetType() override { return KIND; }
    D3DPOOL GetPool() override { return m_Pool; }
    DWORD SetPriority(DWORD priority) override
    {
        const DWORD old = m_Priority;
        m_Priority = priority;
        return old;
    }
    DWORD GetPriority() override { return m_Priority; }
    void PreLoad() override {}

    // The lock flags are ignored. The out pointer is cleared before the checks, so a refused lock
    // leaves null behind, and a second lock is refused until Unlock.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        // Subtracting the offset from the size cannot wrap, as the offset was checked first; with
        // 100 bytes, offset 90 and size 20 fail because 20 > 10. A size of 0 passes at any valid
        // offset. TakeLockFailure stands last so that a lock refused for another reason does not
        // use up a requested failure.
        if (m_Locked || offset > m_Size || (size != 0 && size > m_Size - offset) || TakeLockFailure())
            return D3DERR_INVALIDCALL;
        m_Locked = true;
        *data = m_Data + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        if (!m_Locked)
            return D3DERR_INVALIDCALL;
        m_Locked = false;
        return D3D_OK;
    }
    HRESULT GetDesc(DESCRIPTION* description) override
    {
        if (!description)
            return D3DERR_INVALIDCALL;
        // Fields that are not set below read as zero.
        std::memset(description, 0, sizeof(*description));
        description->Format = m_Format;
        description->Type = KIND;
        description->Usage = m_Usage;
        description->Pool = m_Pool;
        description->Size = m_Size;
        // Vertex descriptions have an FVF field and index descriptions do not; for the latter this
        // branch is dropped at compile time.
        if constexpr (requires { description->FVF; })
            description->FVF = m_Fvf;
        return D3D_OK;
    }

private:
    // Private, so that a buffer can only end through Release and cannot be deleted directly or
    // placed on the stack.
    ~MEMORY_BUFFER() override { std::free(m_Data); }

    uint8_t* m_Data;
    UINT m_Size;
    DWORD m_Usage;
    D3DFORMAT m_Format;
    DWORD m_Fvf;
    D3DPOOL m_Pool;
    ULONG m_References = 1;
    DWORD m_Priority = 0;
    bool m_Locked = false;
};

using MEMORY_VERTEX_BUFFER = MEMORY_BUFFER<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC, D3DRTYPE_VERTEXBUFFER>;
using MEMORY_INDEX_BUFFER = MEMORY_BUFFER<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC, D3DRTYPE_INDEXBUFFER>;

uint8_t* AllocateBlock(UINT length)
{
    // One spare byte so that an empty buffer still has storage.
    return static_cast<uint8_t*>(std::calloc(size_t(length) + 1, 1));
}

} // namespace

IDirect3DDevice9* GetMeshDevice()
{
    return g_Renderer ? g_Renderer->GetDevice() : nullptr;
}

void FailNextMeshBufferLocks(int count)
{
    s_FailLocks.store(count);
}

namespace
{

// A device buffer when there is a device, else one in memory.
template <typename MEMORY, typename INTERFACE, typename CREATE>
HRESULT CreateBuffer(UINT length, DWORD usage, D3DFORMAT format, DWORD fvf, D3DPOOL pool, INTERFACE** out,
                     CREATE create)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The result of the device call is passed on as it is; a failing device does not fall back to
    // memory.
    if (IDirect3DDevice9* device = GetMeshDevice())
        return create(device);
    uint8_t* data = AllocateBlock(length);
    if (!data)
        return D3DERR_OUTOFVIDEOMEMORY;
    *out = new (std::nothrow) MEMORY(data, length, usage, format, fvf, pool);
    if (!*out)
    {
        // The block has no owner until the buffer object exists, so it is freed here when that
        // allocation fails.
        std::free(data);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

} // namespace

HRESULT CreateMeshVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out)
{
    // The lambda captures by reference, which holds because CreateBuffer runs it before returning.
    // It writes to out itself.
    return CreateBuffer<MEMORY_VERTEX_BUFFER>(length, usage, D3DFMT_VERTEXDATA, fvf, pool, out,
                                              [&](IDirect3DDevice9* device) {
                                                  return device->CreateVertexBuffer(length, usage, fvf, pool, out,
                                                                                    nullptr);
                                              });
}

HRESULT CreateMeshIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out)
{
    return CreateBuffer<MEMORY_INDEX_BUFFER>(length, usage, format, 0, pool, out, [&](IDirect3DDevice9* device) {
        return device->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
    });
}

bool CanGenerateSphereMapCoordinates()
{
    // A device can only come from a renderer, so testing the device first also guards the use of
    // g_Renderer. The capability functions below rely on the same order.
    return GetMeshDevice() && (g_Renderer->GetCaps().VertexProcessingCaps & D3DVTXPCAPS_TEXGEN_SPHEREMAP) != 0;
}

bool HasHardwareVertexProcessing()
{
    return GetMeshDevice() && g_Renderer->m_HardwareTransformLighting;
}

int GetVertexCacheSize()
{
    return GetMeshDevice() ? g_Renderer->m_VertexCacheSize : 0;
}

int GetVertexShaderMajorVersion()
{
    return GetMeshDevice() ? g_Renderer->m_VertexShaderMajor : 0;
}

int GetMaxVertexStreams()
{
    return GetMeshDevice() ? int(g_Renderer->GetCaps().MaxStreams) : 0;
}

const char* GetObjectSourceFolder()
{
    // The pointer refers to the stored string and lasts only until the next SetObjectSourceFolder.
    return s_ObjectFolder.c_str();
}

void SetObjectSourceFolder(const char* folder)
{
    // A null folder becomes the empty string, since a std::string must not be assigned from null.
    s_ObjectFolder = folder ? folder : "";
}

TEXTURE* LoadMeshTexture(const char* name, FILEREADER* source)
{
    if (!g_Renderer || !name)
        return nullptr;
    return g_Renderer->m_Dxt1Compression ? g_Renderer->LoadCompressedTexture(name, source)
                                         : g_Renderer->LoadTexture(name, source);
}

TEXTURE* LoadMeshBumpMap(const char* name, FILEREADER* source)
{
    if (!g_Renderer || !name)
        return nullptr;
    return g_Renderer->LoadTextureEx(TEXTURE_LOAD_MIPS | TEXTURE_LOAD_ALPHA | TEXTURE_LOAD_MANAGED, name, false,
                                     D3DFMT_UNKNOWN, source);
}

TEXTURE* GetBlankBumpMap()
{
    if (!g_Renderer)
        return nullptr;
    TEXTURE* blank = g_Renderer->FindTexture(BLANK_BUMPMAP_NAME);
    // The added reference lets the caller give the blank map back through ReleaseMeshTexture like
    // a loaded one.
    if (blank)
        blank->AddRef();
    return blank;
}

void ReleaseMeshTexture(TEXTURE* texture)
{
    if (g_Renderer && texture)
        g_Renderer->ReleaseTexture(texture);
}

const char* GetMeshTextureName(const TEXTURE* texture)
{
    return g_Renderer && texture ? g_Renderer->GetTextureName(texture) : nullptr;
}

FILEREADER* GetMeshTextureSource(FILEREADER& like)
{
    FILEREADER* source = g_Renderer ? g_Renderer->GetFileReader(0) : nullptr;
    // When the mesh is being read through this very reader it is returned untouched, because the
    // Detach below would cut it off from its source.
    if (!source || source == &like)
        return source;
    const char* name = like.GetName();
    source->Detach();
    // A reader without a name leaves the result detached, not bound to its earlier source.
    if (name && *name)
        source->SetSource(name);
    return source;
}

const D3DMATERIAL9* FindOrAddMeshMaterial(const float values[17])
{
    return g_Renderer ? g_Renderer->FindOrAddMaterial(values) : nullptr;
}

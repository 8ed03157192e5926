#pragma once
// The OpenGL-backed objects behind the device interfaces. Private to the
// graphics layer (and its tests).

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/d3d9.h"
#include "platform/graphics/device_translate.h"
#include "platform/graphics/gl_api.h"
#include "platform/graphics/gl_ff_shader.h"

namespace d3d9gl {

class DEVICE;
class DIRECT3D;

// Reference counting shared by every object.
template <class INTERFACE>
class REFCOUNTED : public INTERFACE {
 public:
  ULONG AddRef() override { return ++m_References; }
  ULONG Release() override {
    if (m_References == 0) return 0;
    ULONG count = --m_References;
    if (count == 0) OnFinalRelease();
    return count;
  }
  ULONG GetReferenceCount() const { return m_References; }
  // An object the device owns (its back buffer, its depth surface) lives
  // until the device lets it go, whatever callers release.
  void SetDeviceOwned() { m_DeviceOwned = true; }
  bool IsDeviceOwned() const { return m_DeviceOwned; }

 protected:
  virtual void OnFinalRelease() {
    if (!m_DeviceOwned) delete this;
  }
  std::atomic<ULONG> m_References{1};
  bool m_DeviceOwned = false;
};

// A device-owned object counts towards the device's live objects; default-pool
// ones are what a Reset waits for.
class DEVICE_CHILD {
 public:
  DEVICE_CHILD(DEVICE* device, D3DPOOL pool, bool internal);
  virtual ~DEVICE_CHILD();
  DEVICE* GetOwner() const { return m_Device; }
  bool IsInternal() const { return m_Internal; }

 protected:
  DEVICE* m_Device;
  D3DPOOL m_PoolOfChild;
  bool m_Internal;
};

// ---- textures ----

// The texels of one texture (2D, cube or volume) or one stand-alone surface:
// the OpenGL object, and a copy in memory of each level in this device's
// layout (row 0 at the top) for locking.
class TEXTURE_STORAGE {
 public:
  TEXTURE_STORAGE(DEVICE* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
                  DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~TEXTURE_STORAGE();
  bool Initialise();  // false when the format or size cannot be made

  D3DRESOURCETYPE Type() const { return m_Type; }
  D3DFORMAT Format() const { return m_Format; }
  const GL_FORMAT& GlFormat() const { return m_GlFormat; }
  DWORD Usage() const { return m_Usage; }
  D3DPOOL Pool() const { return m_Pool; }
  UINT Levels() const { return m_Levels; }
  UINT Faces() const { return m_Faces; }
  UINT Width(UINT level) const;
  UINT Height(UINT level) const;
  UINT Depth(UINT level) const;
  GLuint Name() const { return m_Name; }
  GLenum Target() const { return m_Target; }
  bool HasGl() const { return m_Name != 0; }
  UINT Pitch(UINT level) const { return D3D9RowPitch(m_Format, Width(level)); }
  size_t LevelBytes(UINT level) const;

  HRESULT Lock(UINT face, UINT level, const RECT* rect, const D3DBOX* box, DWORD flags, void** bits, INT* pitch,
               INT* slicePitch);
  HRESULT Unlock(UINT face, UINT level);
  bool IsLocked(UINT face, UINT level) const;
  // The level's texels in memory, read back from OpenGL first when drawing changed them.
  uint8_t* Memory(UINT face, UINT level);
  // Uploads a region (whole level when null) of the memory copy.
  void Upload(UINT face, UINT level, const RECT* rect);
  // Drawing into the level makes the OpenGL copy the newer one.
  void MarkDrawn(UINT face, UINT level);
  // See D3D9IsTextureOpaque.
  bool IsOpaque() const;
  void GenerateMips();
  void DescribeSurface(UINT level, D3DSURFACE_DESC* desc) const;
  // Levels unlocked on another thread (a movie's streaming thread) wait for
  // the device's own thread to upload them.
  void FlushPendingUploads();

 private:
  struct LEVEL {
    std::vector<uint8_t> Memory;
    bool GlNewer = false;
    bool Locked = false;
    bool LockReadOnly = false;
    RECT LockRect{};
    bool WholeLock = true;
    bool PendingUpload = false;
  };
  LEVEL& At(UINT face, UINT level) { return m_Level[face * m_Levels + level]; }
  const LEVEL& At(UINT face, UINT level) const { return m_Level[face * m_Levels + level]; }
  GLenum FaceTarget(UINT face) const;
  void ReadBack(UINT face, UINT level);
  // Compressed blocks of a level into the decoded texture (see
  // DEVICE::KeepsCompressedDecoded).
  void UploadDecoded(UINT face, UINT level, const uint8_t* blocks);
  // Whether a level of DXT1 or DXT3 blocks has no texel below full alpha.
  bool BlocksAreOpaque(UINT level, const uint8_t* blocks) const;

  DEVICE* m_Device;
  D3DRESOURCETYPE m_Type;
  UINT m_Width, m_Height, m_Depth, m_Levels, m_Faces;
  DWORD m_Usage;
  D3DFORMAT m_Format;
  D3DPOOL m_Pool;
  GL_FORMAT m_GlFormat;
  bool m_Decoded = false;  // compressed, held in OpenGL as 8-bit RGBA
  // By face and level: the blocks OpenGL holds have no texel below full
  // alpha (compressed formats only).
  std::vector<bool> m_OpaqueBlocks;
  GLuint m_Name = 0;
  GLenum m_Target = 0;
  std::vector<LEVEL> m_Level;
  std::mutex m_Lock;
  // Written under m_Lock; read without it first, so that binding a texture with
  // nothing to upload costs no lock.
  std::atomic<bool> m_AnyPending{false};
};

class BASE_TEXTURE_ACCESS {
 public:
  virtual ~BASE_TEXTURE_ACCESS() = default;
  virtual TEXTURE_STORAGE* Storage() = 0;
};

// A surface: one level (and face) of a texture, or a stand-alone one that
// owns its storage. A texture's surface shares the texture's reference count.
class SURFACE final : public REFCOUNTED<IDirect3DSurface9> {
 public:
  SURFACE(DEVICE* device, TEXTURE_STORAGE* storage, UINT face, UINT level, IDirect3DBaseTexture9* container);
  SURFACE(DEVICE* device, std::unique_ptr<TEXTURE_STORAGE> owned, bool internal);
  ~SURFACE() override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  D3DPOOL GetPool() override { return m_Storage->Pool(); }
  DWORD SetPriority(DWORD p) override { DWORD old = m_Priority; m_Priority = p; return old; }
  DWORD GetPriority() override { return m_Priority; }
  void PreLoad() override {}
  HRESULT GetContainer(IDirect3DBaseTexture9** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  TEXTURE_STORAGE* Storage() const { return m_Storage; }
  UINT Face() const { return m_Face; }
  UINT Level() const { return m_Level; }
  UINT Width() const { return m_Storage->Width(m_Level); }
  UINT Height() const { return m_Storage->Height(m_Level); }
  bool IsStandAlone() const { return m_Owned != nullptr; }

 private:
  DEVICE* m_Device;
  std::unique_ptr<DEVICE_CHILD> m_Child;  // declared first: outlives the storage
  std::unique_ptr<TEXTURE_STORAGE> m_Owned;
  TEXTURE_STORAGE* m_Storage;
  UINT m_Face;
  UINT m_Level;
  IDirect3DBaseTexture9* m_Container;
  DWORD m_Priority = 0;
};

// Shared by the three texture kinds.
template <class INTERFACE>
class TEXTURE_BASE : public REFCOUNTED<INTERFACE>, public BASE_TEXTURE_ACCESS, public DEVICE_CHILD {
 public:
  TEXTURE_BASE(DEVICE* device, std::unique_ptr<TEXTURE_STORAGE> storage)
      : DEVICE_CHILD(device, storage->Pool(), false), m_Storage(std::move(storage)) {}
  TEXTURE_STORAGE* Storage() override { return m_Storage.get(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return m_Storage->Type(); }
  D3DPOOL GetPool() override { return m_Storage->Pool(); }
  DWORD SetPriority(DWORD p) override { DWORD old = m_Priority; m_Priority = p; return old; }
  DWORD GetPriority() override { return m_Priority; }
  void PreLoad() override {}
  DWORD GetLevelCount() override { return m_Storage->Levels(); }
  DWORD SetLOD(DWORD lod) override { DWORD old = m_Lod; m_Lod = lod; return old; }
  DWORD GetLOD() override { return m_Lod; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE f) override { m_AutoGen = f; return D3D_OK; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return m_AutoGen; }
  void GenerateMipSubLevels() override { m_Storage->GenerateMips(); }

 protected:
  // Surfaces handed out for levels (and faces), made on first request.
  SURFACE* SurfaceOf(UINT face, UINT level, IDirect3DBaseTexture9* self);
  std::unique_ptr<TEXTURE_STORAGE> m_Storage;
  std::vector<std::unique_ptr<SURFACE>> m_Surfaces;
  DWORD m_Priority = 0;
  DWORD m_Lod = 0;
  D3DTEXTUREFILTERTYPE m_AutoGen = D3DTEXF_LINEAR;
};

class TEXTURE_2D final : public TEXTURE_BASE<IDirect3DTexture9> {
 public:
  using TEXTURE_BASE::TEXTURE_BASE;
  ~TEXTURE_2D() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
};

class CUBE_TEXTURE final : public TEXTURE_BASE<IDirect3DCubeTexture9> {
 public:
  using TEXTURE_BASE::TEXTURE_BASE;
  ~CUBE_TEXTURE() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
};

class VOLUME;
class VOLUME_TEXTURE final : public TEXTURE_BASE<IDirect3DVolumeTexture9> {
 public:
  using TEXTURE_BASE::TEXTURE_BASE;
  ~VOLUME_TEXTURE() override;
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }

 private:
  std::vector<std::unique_ptr<VOLUME>> m_Volumes;
};

class VOLUME final : public IDirect3DVolume9 {
 public:
  VOLUME(VOLUME_TEXTURE* container, TEXTURE_STORAGE* storage, UINT level)
      : m_Container(container), m_Storage(storage), m_LevelIndex(level) {}
  ~VOLUME() override = default;
  ULONG AddRef() override { return m_Container->AddRef(); }
  ULONG Release() override { return m_Container->Release(); }
  HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
  HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox() override;

 private:
  VOLUME_TEXTURE* m_Container;
  TEXTURE_STORAGE* m_Storage;
  UINT m_LevelIndex;
};

// The storage behind a base texture pointer of this device, or null.
TEXTURE_STORAGE* StorageOf(IDirect3DBaseTexture9* texture);

// ---- buffers ----

class BUFFER_STORAGE {
 public:
  BUFFER_STORAGE(DEVICE* device, GLenum target, UINT length, DWORD usage, D3DPOOL pool);
  ~BUFFER_STORAGE();
  bool Initialise();
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();
  GLuint Name() const { return m_Name; }
  UINT Length() const { return static_cast<UINT>(m_Memory.size()); }
  DWORD Usage() const { return m_Usage; }
  D3DPOOL Pool() const { return m_Pool; }
  const uint8_t* Memory() const { return m_Memory.data(); }

 private:
  DEVICE* m_Device;
  GLenum m_Target;
  DWORD m_Usage;
  D3DPOOL m_Pool;
  GLuint m_Name = 0;
  std::vector<uint8_t> m_Memory;
  int m_LockCount = 0;
  bool m_Discard = false;
  bool m_WriteLock = false;
  UINT m_DirtyBegin = 0;
  UINT m_DirtyEnd = 0;
  // A whole-buffer discard lock of a dynamic write-only vertex buffer is
  // served by mapping the OpenGL buffer itself (no copy through m_Memory);
  // m_Memory is then stale until a later lock reads the buffer back.
  uint8_t* m_Mapped = nullptr;
  bool m_MemoryStale = false;
};

// What vertex and index buffers share: storage, locking and resource calls.
template <class INTERFACE>
class BUFFER_BASE : public REFCOUNTED<INTERFACE>, public DEVICE_CHILD {
 public:
  BUFFER_BASE(DEVICE* device, GLenum target, UINT length, DWORD usage, D3DPOOL pool)
      : DEVICE_CHILD(device, pool, false), m_Storage(device, target, length, usage, pool) {}
  bool Initialise() { return m_Storage.Initialise(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DPOOL GetPool() override { return m_Storage.Pool(); }
  DWORD SetPriority(DWORD p) override { DWORD old = m_Priority; m_Priority = p; return old; }
  DWORD GetPriority() override { return m_Priority; }
  void PreLoad() override {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return m_Storage.Lock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return m_Storage.Unlock(); }
  BUFFER_STORAGE& Storage() { return m_Storage; }

 protected:
  BUFFER_STORAGE m_Storage;
  DWORD m_Priority = 0;
};

class VERTEX_BUFFER final : public BUFFER_BASE<IDirect3DVertexBuffer9> {
 public:
  VERTEX_BUFFER(DEVICE* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : BUFFER_BASE(device, GL_ARRAY_BUFFER, length, usage, pool), m_Fvf(fvf) {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

 private:
  DWORD m_Fvf;
};

class INDEX_BUFFER final : public BUFFER_BASE<IDirect3DIndexBuffer9> {
 public:
  INDEX_BUFFER(DEVICE* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : BUFFER_BASE(device, GL_ELEMENT_ARRAY_BUFFER, length, usage, pool), m_Format(format) {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  D3DFORMAT Format() const { return m_Format; }

 private:
  D3DFORMAT m_Format;
};

// ---- vertex input and programs ----

struct INPUT_ELEMENT {
  int Location;
  UINT Stream;
  UINT Offset;
  GL_ATTRIBUTE Attribute;
};

class VERTEX_DECLARATION final : public REFCOUNTED<IDirect3DVertexDeclaration9>, public DEVICE_CHILD {
 public:
  VERTEX_DECLARATION(DEVICE* device, const D3DVERTEXELEMENT9* elements, bool internal);
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  const std::vector<INPUT_ELEMENT>& Inputs() const { return m_Inputs; }
  const INPUT_LAYOUT& Layout() const { return m_Layout; }
  DWORD FvfSource() const { return m_Fvf; }
  void SetFvfSource(DWORD fvf) { m_Fvf = fvf; }

 private:
  std::vector<D3DVERTEXELEMENT9> m_Elements;
  std::vector<INPUT_ELEMENT> m_Inputs;
  INPUT_LAYOUT m_Layout;
  DWORD m_Fvf = 0;
};

// A compiled stage of a program: given as text or generated.
class SHADER_STAGE {
 public:
  SHADER_STAGE(GLenum type, uint64_t id) : m_Type(type), m_Id(id) {}
  ~SHADER_STAGE();
  bool Compile(const std::string& source, std::string* log);
  GLuint Name() const { return m_Name; }
  uint64_t Id() const { return m_Id; }

 private:
  GLenum m_Type;
  uint64_t m_Id;
  GLuint m_Name = 0;
};

// A program stage given as text: the vertex and the pixel kind.
template <class INTERFACE, GLenum STAGE>
class SHADER_OBJECT final : public REFCOUNTED<INTERFACE>, public DEVICE_CHILD {
 public:
  SHADER_OBJECT(DEVICE* device, std::string text, uint64_t id)
      : DEVICE_CHILD(device, D3DPOOL_MANAGED, false), m_Text(std::move(text)), m_Stage(STAGE, id) {}
  ~SHADER_OBJECT() override;
  bool Initialise(std::string* log);
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetFunction(void* data, UINT* size) override;
  SHADER_STAGE& Stage() { return m_Stage; }

 private:
  std::string m_Text;
  SHADER_STAGE m_Stage;
};
using VERTEX_SHADER = SHADER_OBJECT<IDirect3DVertexShader9, GL_VERTEX_SHADER>;
using PIXEL_SHADER = SHADER_OBJECT<IDirect3DPixelShader9, GL_FRAGMENT_SHADER>;

// Groups of uniforms, each uploaded to a program when its serial moved on.
enum UNIFORM_GROUP : int {
  GROUP_TRANSFORM,
  GROUP_TEXTURE_MATRICES,
  GROUP_LIGHTS,
  GROUP_MATERIAL,
  GROUP_FOG,
  GROUP_PIXEL,
  GROUP_VIEWPORT,
  GROUP_POINT,
  GROUP_CLIP,
  GROUP_VERTEX_CONSTANTS,
  GROUP_PIXEL_CONSTANTS,
  GROUP_COUNT
};

struct PROGRAM {
  GLuint Name = 0;
  uint64_t Serial[GROUP_COUNT] = {};
  struct {
    GLint WorldViewProj, WorldView, World, NormalMatrix, TexMatrix;
    GLint MatDiffuse, MatAmbient, MatSpecular, MatEmissive, MatPower, GlobalAmbient;
    GLint LightDiffuse, LightSpecular, LightAmbient, LightPosition, LightDirection, LightAtten, LightSpot;
    GLint FogColour, FogParams, TFactor, AlphaTest, StageConstant, BumpEnv;
    GLint PixelAdjust, Viewport, PointParams, PointScale, ClipPlane, VertexConstants, PixelConstants;
  } Location{};
};

class QUERY final : public REFCOUNTED<IDirect3DQuery9>, public DEVICE_CHILD {
 public:
  QUERY(DEVICE* device, D3DQUERYTYPE type);
  ~QUERY() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DQUERYTYPE GetType() override { return m_Type; }
  DWORD GetDataSize() override;
  HRESULT Issue(DWORD flags) override;
  HRESULT GetData(void* data, DWORD size, DWORD flags) override;

 private:
  HRESULT GetEventData(void* data, DWORD size, DWORD flags);

  D3DQUERYTYPE m_Type;
  GLuint m_Name = 0;
  // An event's fence: signalled once the commands before its issue are done.
  GLsync m_Fence = nullptr;
  bool m_Issued = false;
};

}  // namespace d3d9gl

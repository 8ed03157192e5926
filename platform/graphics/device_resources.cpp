// Buffers, vertex declarations, programs and queries.
#include <algorithm>
#include <cstring>

#include "platform/graphics/device.h"

namespace d3d9gl {

namespace {
// Backs vertex and index buffers, vertex declarations, shader stages and queries with OpenGL
// objects. A buffer keeps a copy in memory that callers lock and write, and the outermost unlock
// sends the written range to OpenGL; a whole discard of a dynamic write-only vertex buffer may map
// the OpenGL buffer instead and leave the copy stale. A declaration is turned into attribute
// inputs and a layout once, at construction, while shader text is wrapped first and then compiled.
// A query other than the vertex cache one must be issued with the end flag before its data can be
// read.
template <class T>
HRESULT HandOutDevice(DEVICE* device, IDirect3DDevice9** result) {
  if (!result) return D3DERR_INVALIDCALL;
  // The caller receives its own reference and has to release it.
  device->AddRef();
  *result = device;
  return D3D_OK;
}
}  // namespace

// ---- buffers ----

BUFFER_STORAGE::BUFFER_STORAGE(DEVICE* device, GLenum target, UINT length, DWORD usage, D3DPOOL pool)
    : m_Device(device), m_Target(target), m_Usage(usage), m_Pool(pool), m_Memory(length) {}

BUFFER_STORAGE::~BUFFER_STORAGE() {
  if (m_Name) {
    m_Device->MakeCurrent();
    glDeleteBuffers(1, &m_Name);
  }
}

bool BUFFER_STORAGE::Initialise() {
  // A zero-length buffer fails here, before any OpenGL object exists.
  if (m_Memory.empty()) return false;
  // Buffers of every pool can be drawn from, system memory ones included.
  m_Device->MakeCurrent();
  glGenBuffers(1, &m_Name);
  // Uploads go through the copy target so that the vertex array's bindings stay.
  glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
  // The memory copy starts as zeros, so the OpenGL buffer does too and the two agree from the
  // start.
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(m_Memory.size()), m_Memory.data(),
               (m_Usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  // glBufferData returns nothing, so running out of memory shows only in the error flag.
  return glGetError() == GL_NO_ERROR;
}

HRESULT BUFFER_STORAGE::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  UINT length = Length();
  // Comparing size with length - offset avoids the overflow that offset + size could have. With
  // length 100 and offset 90, a size of 20 is refused because only 10 bytes remain. An offset
  // equal to the length passes with size 0 and gives an empty range.
  if (offset > length || (size && size > length - offset)) return D3DERR_INVALIDCALL;
  if (size == 0) size = length - offset;
  if (m_Mapped) {
    // A lock inside a mapped one writes the same mapping.
    *data = m_Mapped + offset;
    // Counted like any other lock, so that only the outermost Unlock unmaps.
    ++m_LockCount;
    return D3D_OK;
  }
  const bool writeOnly = (m_Usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)) == (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  // Mapping with invalidation throws away the old contents, so it is limited to an outermost
  // discard lock over the entire buffer; a partial one would lose the bytes outside its range.
  // Index buffers and buffers that may be read go through the memory copy.
  if (m_LockCount == 0 && m_Name && m_Target == GL_ARRAY_BUFFER && writeOnly && (flags & D3DLOCK_DISCARD) &&
      !(flags & D3DLOCK_READONLY) && offset == 0 && size == length) {
    m_Device->MakeCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
    // Invalidating gives fresh storage, so drawing still in flight keeps the old one.
    void* mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(length),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    // If OpenGL refuses the mapping, the lock is served from the memory copy below.
    if (mapped) {
      m_Mapped = static_cast<uint8_t*>(mapped);
      m_MemoryStale = true;
      *data = m_Mapped;
      ++m_LockCount;
      return D3D_OK;
    }
  }
  // Only the outermost lock has to check, since the flag is clear by the time an inner one gets
  // here. The whole buffer is read back because a later discard upload sends all of m_Memory, not
  // just the locked range.
  if (m_MemoryStale && m_LockCount == 0) {
    // The last discard went straight to OpenGL: read it back before m_Memory is handed out.
    m_Device->MakeCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
    glGetBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(length), m_Memory.data());
    m_MemoryStale = false;
  }
  *data = m_Memory.data() + offset;
  // Nested write locks widen one dirty range to cover them all: bytes 0 to 16 and then 64 to 80
  // give 0 to 80. Read-only locks leave the range alone.
  if (!(flags & D3DLOCK_READONLY)) {
    if (!m_WriteLock) {
      m_DirtyBegin = offset;
      m_DirtyEnd = offset + size;
    } else {
      m_DirtyBegin = std::min(m_DirtyBegin, offset);
      m_DirtyEnd = std::max(m_DirtyEnd, offset + size);
    }
    m_WriteLock = true;
    // One discard among nested locks is enough to make the final upload replace the whole storage.
    if (flags & D3DLOCK_DISCARD) m_Discard = true;
  }
  ++m_LockCount;
  return D3D_OK;
}

HRESULT BUFFER_STORAGE::Unlock() {
  if (m_LockCount == 0) return D3DERR_INVALIDCALL;
  // Inner unlocks only count down; the upload or unmap waits for the last one, when no caller
  // still holds a pointer.
  if (--m_LockCount > 0) return D3D_OK;
  // The data is already in OpenGL's own storage, so nothing is uploaded. m_MemoryStale stays set
  // for the next lock that needs the copy.
  if (m_Mapped) {
    m_Device->MakeCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
    m_Mapped = nullptr;
    return D3D_OK;
  }
  // Read-only locks and empty ranges upload nothing.
  if (m_WriteLock && m_Name && m_DirtyEnd > m_DirtyBegin) {
    m_Device->MakeCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_Name);
    if (m_Discard) {
      // A discarded buffer gets fresh storage, filled in the same call, so
      // drawing still in flight keeps the old one.
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(m_Memory.size()), m_Memory.data(), GL_DYNAMIC_DRAW);
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, m_DirtyBegin, m_DirtyEnd - m_DirtyBegin, m_Memory.data() + m_DirtyBegin);
    }
  }
  // Cleared even when nothing was uploaded, so that the next write lock starts a new range instead
  // of widening this one.
  m_WriteLock = false;
  m_Discard = false;
  return D3D_OK;
}

template <class INTERFACE>
HRESULT BUFFER_BASE<INTERFACE>::GetDevice(IDirect3DDevice9** device) {
  return HandOutDevice<INTERFACE>(m_Device, device);
}
// The member templates are defined in this source file, so they are instantiated here for other
// files to link against.
template class BUFFER_BASE<IDirect3DVertexBuffer9>;
template class BUFFER_BASE<IDirect3DIndexBuffer9>;

HRESULT VERTEX_BUFFER::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_Storage.Usage(), m_Storage.Pool(), m_Storage.Length(), m_Fvf};
  return D3D_OK;
}

HRESULT INDEX_BUFFER::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {m_Format, D3DRTYPE_INDEXBUFFER, m_Storage.Usage(), m_Storage.Pool(), m_Storage.Length()};
  return D3D_OK;
}

// ---- declarations ----

VERTEX_DECLARATION::VERTEX_DECLARATION(DEVICE* device, const D3DVERTEXELEMENT9* elements, bool internal)
    : DEVICE_CHILD(device, D3DPOOL_MANAGED, internal) {
  // The caller's array must end with the stream 0xFF marker, as nothing else stops the loop.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
    // Each element is kept for GetDeclaration, including those skipped below as inputs.
    m_Elements.push_back(*e);
    INPUT_ELEMENT input{};
    input.Location = InputLocation(e->Usage, e->UsageIndex);
    if (input.Location < 0 || e->Stream >= D3D_MAX_STREAMS || !TranslateDeclType(e->Type, &input.Attribute))
      continue;
    input.Stream = e->Stream;
    input.Offset = e->Offset;
    // The first element for a location wins.
    bool taken = std::any_of(m_Inputs.begin(), m_Inputs.end(),
                             [&](const INPUT_ELEMENT& i) { return i.Location == input.Location; });
    if (!taken) m_Inputs.push_back(input);
  }
  // The loop stops before copying the end marker. It is added back because LayoutOfElements gets
  // only a pointer, and GetDeclaration returns the marker too.
  m_Elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
  m_Layout = LayoutOfElements(m_Elements.data());
}

HRESULT VERTEX_DECLARATION::GetDevice(IDirect3DDevice9** device) {
  return HandOutDevice<IDirect3DVertexDeclaration9>(m_Device, device);
}

HRESULT VERTEX_DECLARATION::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // The incoming count is not read: the array must have room for every element plus the end
  // marker. Passing null elements first yields that number.
  if (elements) std::copy(m_Elements.begin(), m_Elements.end(), elements);
  *count = static_cast<UINT>(m_Elements.size());
  return D3D_OK;
}

// ---- programs ----

SHADER_STAGE::~SHADER_STAGE() {
  if (m_Name) glDeleteShader(m_Name);
}

// The context must already be current. The log is written only on failure.
bool SHADER_STAGE::Compile(const std::string& source, std::string* log) {
  m_Name = glCreateShader(m_Type);
  const char* text = source.c_str();
  glShaderSource(m_Name, 1, &text, nullptr);
  glCompileShader(m_Name);
  GLint ok = GL_FALSE;
  glGetShaderiv(m_Name, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    if (log) {
      GLint length = 0;
      glGetShaderiv(m_Name, GL_INFO_LOG_LENGTH, &length);
      // The reported length includes the terminating null; at least one character is kept so that
      // an empty log still has a buffer.
      log->assign(static_cast<size_t>(std::max(length, 1)), '\0');
      glGetShaderInfoLog(m_Name, length, nullptr, log->data());
    }
    glDeleteShader(m_Name);
    // Zero keeps the destructor from deleting the shader a second time.
    m_Name = 0;
    return false;
  }
  return true;
}

template <class INTERFACE, GLenum STAGE>
SHADER_OBJECT<INTERFACE, STAGE>::~SHADER_OBJECT() {
  // This runs before m_Stage is destroyed, so the shader's name still exists while the device
  // drops what it holds under this id.
  m_Device->ForgetStage(m_Stage.Id());
}

template <class INTERFACE, GLenum STAGE>
bool SHADER_OBJECT<INTERFACE, STAGE>::Initialise(std::string* log) {
  std::string wrapped;
  bool ok = STAGE == GL_VERTEX_SHADER ? WrapVertexShaderText(m_Text, &wrapped, log)
                                      : WrapPixelShaderText(m_Text, &wrapped, log);
  if (!ok) return false;
  m_Device->MakeCurrent();
  return m_Stage.Compile(wrapped, log);
}

template <class INTERFACE, GLenum STAGE>
HRESULT SHADER_OBJECT<INTERFACE, STAGE>::GetDevice(IDirect3DDevice9** device) {
  return HandOutDevice<INTERFACE>(m_Device, device);
}

template <class INTERFACE, GLenum STAGE>
HRESULT SHADER_OBJECT<INTERFACE, STAGE>::GetFunction(void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  // One extra byte for the terminating null: a three-character text needs 4. With null data only
  // this size is reported.
  UINT needed = static_cast<UINT>(m_Text.size() + 1);
  if (data) {
    if (*size < needed) return D3DERR_INVALIDCALL;
    std::memcpy(data, m_Text.c_str(), needed);
  }
  *size = needed;
  return D3D_OK;
}

template class SHADER_OBJECT<IDirect3DVertexShader9, GL_VERTEX_SHADER>;
template class SHADER_OBJECT<IDirect3DPixelShader9, GL_FRAGMENT_SHADER>;

// ---- queries ----

QUERY::QUERY(DEVICE* device, D3DQUERYTYPE type) : DEVICE_CHILD(device, D3DPOOL_MANAGED, false), m_Type(type) {
  // Only occlusion queries need an OpenGL query object; an event gets its fence when it is issued.
  if (type == D3DQUERYTYPE_OCCLUSION) {
    device->MakeCurrent();
    glGenQueries(1, &m_Name);
  }
}

QUERY::~QUERY() {
  if (m_Name || m_Fence) m_Device->MakeCurrent();
  if (m_Name) glDeleteQueries(1, &m_Name);
  if (m_Fence) glDeleteSync(m_Fence);
}

HRESULT QUERY::GetDevice(IDirect3DDevice9** device) { return HandOutDevice<IDirect3DQuery9>(m_Device, device); }

DWORD QUERY::GetDataSize() {
  switch (m_Type) {
    case D3DQUERYTYPE_VCACHE: return sizeof(D3DDEVINFO_VCACHE);
    case D3DQUERYTYPE_EVENT: return sizeof(BOOL);
    default: return sizeof(DWORD);
  }
}

HRESULT QUERY::Issue(DWORD flags) {
  if (m_Type == D3DQUERYTYPE_OCCLUSION) {
    m_Device->MakeCurrent();
    if (flags & D3DISSUE_BEGIN) glBeginQuery(GL_SAMPLES_PASSED, m_Name);
    if (flags & D3DISSUE_END) glEndQuery(GL_SAMPLES_PASSED);
  }
  if (m_Type == D3DQUERYTYPE_EVENT && (flags & D3DISSUE_END)) {
    // The event marks everything asked of the device so far, held-back drawing included.
    m_Device->DrawPending();
    m_Device->MakeCurrent();
    // Issuing again replaces the fence, so the event stands for the latest issue only.
    if (m_Fence) glDeleteSync(m_Fence);
    m_Fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }
  if (flags & D3DISSUE_END) m_Issued = true;
  return D3D_OK;
}

// S_FALSE while the commands before the event are still being drawn. With
// D3DGETDATA_FLUSH they are handed to the rasteriser first, so that polling
// ends, and a caller that only flushes lets the rasteriser start on them
// while it goes on issuing more.
HRESULT QUERY::GetEventData(void* data, DWORD size, DWORD flags) {
  // With data, the buffer must hold a BOOL; without it, size must be zero, which only polls or
  // flushes.
  if (data ? size < GetDataSize() : size != 0) return D3DERR_INVALIDCALL;
  bool done = true;
  // Without a fence there is nothing to wait for, so the event counts as done.
  if (m_Fence) {
    m_Device->MakeCurrent();
    // The timeout of zero makes this a poll that returns at once.
    GLenum status = glClientWaitSync(m_Fence, (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    // A failed wait would never end: it counts as done.
    done = status != GL_TIMEOUT_EXPIRED;
  }
  if (data) {
    BOOL value = done ? TRUE : FALSE;
    std::memcpy(data, &value, sizeof value);
  }
  return done ? S_OK : S_FALSE;
}

HRESULT QUERY::GetData(void* data, DWORD size, DWORD flags) {
  // The vertex cache answer is fixed, so it needs no issue first.
  if (!m_Issued && m_Type != D3DQUERYTYPE_VCACHE) return D3DERR_INVALIDCALL;
  if (m_Type == D3DQUERYTYPE_EVENT) return GetEventData(data, size, flags);
  if (!data || size < GetDataSize()) return size == 0 ? S_OK : D3DERR_INVALIDCALL;
  switch (m_Type) {
    case D3DQUERYTYPE_VCACHE: {
      // The vertex cache of a software rasteriser is not a thing to tune for:
      // report a plain cache of the common size.
      D3DDEVINFO_VCACHE info{0x48434143u, 1, 24, 20};
      std::memcpy(data, &info, sizeof info);
      return S_OK;
    }
    default: {
      m_Device->MakeCurrent();
      GLuint samples = 0;
      // Asking for the result blocks until the GPU has it, so unlike an event this branch never
      // returns S_FALSE.
      glGetQueryObjectuiv(m_Name, GL_QUERY_RESULT, &samples);
      DWORD value = samples;
      std::memcpy(data, &value, sizeof value);
      return S_OK;
    }
  }
}

}  // namespace d3d9gl

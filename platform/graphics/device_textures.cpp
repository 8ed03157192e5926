// Textures, surfaces and their storage.
#include <algorithm>
#include <cstring>

#include "platform/graphics/device.h"
#include "platform/graphics/image_format.h"

// Implements textures and surfaces as a memory copy of each level paired with a GL texture, and
// the size arithmetic both depend on. Lock hands out a pointer into the memory copy, and Unlock
// sends the change to GL, or only notes it when called off the owner thread, to be sent later by
// FlushPendingUploads. GlNewer marks a level whose GL contents are ahead, which makes Memory read
// them back first. Surfaces, volumes and the texture classes are thin handles that forward to one
// shared TEXTURE_STORAGE. Initialise must succeed before a storage is used.
UINT D3D9BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_V8U8:
    case D3DFMT_R16F:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1: return 2;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_G16R16:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32:
    case D3DFMT_D32F_LOCKABLE: return 4;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 0;
  }
}

// Relies on the enum order: DXT2, DXT3 and DXT4 lie between the two ends and are counted as well.
bool D3D9IsCompressedFormat(D3DFORMAT format) { return format >= D3DFMT_DXT1 && format <= D3DFMT_DXT5; }

UINT D3D9RowPitch(D3DFORMAT format, UINT width) {
  // Compressed rows are rows of 4 by 4 blocks, of 8 bytes in DXT1 and 16 in the others. A width of
  // 5 rounds up to 2 blocks, so 16 bytes in DXT1 and 32 in DXT5.
  if (D3D9IsCompressedFormat(format)) return std::max(1u, (width + 3) / 4) * (format == D3DFMT_DXT1 ? 8u : 16u);
  // Rows are packed without padding, so three R8G8B8 pixels take 9 bytes. This is why the
  // transfers below set the GL alignment to 1. Formats unknown to the table give a pitch of 0.
  return width * D3D9BytesPerPixel(format);
}

UINT D3D9RowCount(D3DFORMAT format, UINT height) {
  // Counts rows of memory and not of pixels: a compressed level 8 high has 2 block rows, and one 2
  // high still has 1.
  return D3D9IsCompressedFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

UINT D3D9FvfVertexSize(DWORD fvf) { return d3d9gl::FvfVertexSize(fvf); }

namespace d3d9gl {

namespace {
IMAGE_PIXEL_FORMAT BlockFormat(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return IMAGE_PIXEL_FORMAT::DXT1;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return IMAGE_PIXEL_FORMAT::DXT3;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return IMAGE_PIXEL_FORMAT::DXT5;
    default: return IMAGE_PIXEL_FORMAT::UNKNOWN;
  }
}
}  // namespace

DEVICE_CHILD::DEVICE_CHILD(DEVICE* device, D3DPOOL pool, bool internal)
    : m_Device(device), m_PoolOfChild(pool), m_Internal(internal) {
  m_Device->ChildCreated(pool, internal);
  // An internal child belongs to the device, so a reference back would form a cycle that keeps the
  // device alive for good.
  if (!internal) m_Device->AddRef();
}

DEVICE_CHILD::~DEVICE_CHILD() {
  // The device is released last, because that may destroy it and ChildDestroyed still needs it.
  DEVICE* device = m_Device;
  device->ChildDestroyed(m_PoolOfChild, m_Internal);
  if (!m_Internal) device->Release();
}

// ---- storage ----

TEXTURE_STORAGE::TEXTURE_STORAGE(DEVICE* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
                                 UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : m_Device(device), m_Type(type), m_Width(width), m_Height(height), m_Depth(depth), m_Levels(levels),
      m_Faces(type == D3DRTYPE_CUBETEXTURE ? 6 : 1), m_Usage(usage), m_Format(format), m_Pool(pool) {}

TEXTURE_STORAGE::~TEXTURE_STORAGE() {
  // The device is told first, so that it can drop its pointers to this storage before the object
  // is gone.
  m_Device->ForgetStorage(this);
  if (m_Name) {
    m_Device->MakeCurrent();
    glDeleteTextures(1, &m_Name);
  }
}

bool TEXTURE_STORAGE::Initialise() {
  if (m_Width == 0 || m_Height == 0 || m_Depth == 0) return false;
  if (!TranslateFormat(m_Format, &m_GlFormat)) return false;
  if (m_GlFormat.Compressed && !m_Device->HasS3tc()) return false;
  // Depth counts only for volumes. The longest side decides how many levels there can be.
  UINT largest = std::max({m_Width, m_Height, m_Type == D3DRTYPE_VOLUMETEXTURE ? m_Depth : 1u});
  // Counts the halvings down to 1: a longest side of 256 gives 9 levels, and 5 gives 3 (5, 2, 1).
  UINT full = 1;
  while ((largest >> full) > 0) ++full;
  // Zero asks for the full chain, and a request for more levels than exist is cut to it.
  if (m_Levels == 0 || m_Levels > full) m_Levels = full;
  if (m_Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
    if (m_Pool != D3DPOOL_DEFAULT) return false;
  }
  m_Level.resize(static_cast<size_t>(m_Faces) * m_Levels);
  // These pools live in memory only. m_Name stays zero, and the other methods take that as having
  // no GL texture.
  if (m_Pool == D3DPOOL_SYSTEMMEM || m_Pool == D3DPOOL_SCRATCH) return true;

  m_Device->MakeCurrent();
  switch (m_Type) {
    case D3DRTYPE_CUBETEXTURE: m_Target = GL_TEXTURE_CUBE_MAP; break;
    case D3DRTYPE_VOLUMETEXTURE: m_Target = GL_TEXTURE_3D; break;
    default: m_Target = GL_TEXTURE_2D; break;
  }
  glGenTextures(1, &m_Name);
  m_Device->BindScratchTexture(m_Target, m_Name);
  glTexParameteri(m_Target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL expects a far longer chain by default and would treat a texture with fewer levels as
  // incomplete, so the last level is stated.
  glTexParameteri(m_Target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_Levels - 1));
  glTexParameteriv(m_Target, GL_TEXTURE_SWIZZLE_RGBA, m_GlFormat.Swizzle);
  // Drains errors left by earlier calls, so that the check at the end sees only those raised by
  // this texture's own allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  m_Decoded = m_GlFormat.Compressed && m_Device->KeepsCompressedDecoded();
  // Blocks of zeros: DXT1's are opaque black, the others' transparent.
  const bool zeroBlocksOpaque = m_Format == D3DFMT_DXT1;
  // One flag for each level of each face, in the same order as m_Level. Upload refreshes a flag
  // when it sends that level's blocks.
  m_OpaqueBlocks.assign(m_Level.size(), zeroBlocksOpaque);
  std::vector<uint8_t> zeros;
  for (UINT face = 0; face < m_Faces; ++face) {
    for (UINT level = 0; level < m_Levels; ++level) {
      GLsizei w = static_cast<GLsizei>(Width(level)), h = static_cast<GLsizei>(Height(level));
      GLenum target = FaceTarget(face);
      if (m_Decoded) {
        // Blocks of zeros to start with, as compressed storage starts: they
        // decode to one colour.
        const std::vector<uint32_t> texels(static_cast<size_t>(w) * h, zeroBlocksOpaque ? 0xFF000000u : 0u);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(target, level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
      } else if (m_GlFormat.Compressed) {
        size_t bytes = LevelBytes(level);
        // Level 0 is the largest, so the buffer reaches its full size on the first pass and the
        // smaller levels reuse it. Sending real zeros gives the blocks the contents that
        // m_OpaqueBlocks already describes.
        if (zeros.size() < bytes) zeros.resize(bytes);
        glCompressedTexImage2D(target, level, m_GlFormat.InternalFormat, w, h, 0, static_cast<GLsizei>(bytes),
                               zeros.data());
      } else if (m_Type == D3DRTYPE_VOLUMETEXTURE) {
        glTexImage3D(target, level, m_GlFormat.InternalFormat, w, h, static_cast<GLsizei>(Depth(level)), 0,
                     m_GlFormat.Format, m_GlFormat.Type, nullptr);
      } else {
        glTexImage2D(target, level, m_GlFormat.InternalFormat, w, h, 0, m_GlFormat.Format, m_GlFormat.Type,
                     nullptr);
      }
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    // The name is cleared after deletion so that the destructor does not delete it a second time.
    glDeleteTextures(1, &m_Name);
    m_Name = 0;
    return false;
  }
  return true;
}

// Each level halves the size but never goes below 1: a 256 by 64 texture is 2 by 1 at level 7.
UINT TEXTURE_STORAGE::Width(UINT level) const { return std::max(1u, m_Width >> level); }
UINT TEXTURE_STORAGE::Height(UINT level) const { return std::max(1u, m_Height >> level); }
UINT TEXTURE_STORAGE::Depth(UINT level) const {
  // Only volumes shrink in depth. Everything else counts as one slice, which lets LevelBytes use
  // one formula.
  return m_Type == D3DRTYPE_VOLUMETEXTURE ? std::max(1u, m_Depth >> level) : 1u;
}

size_t TEXTURE_STORAGE::LevelBytes(UINT level) const {
  // Pitch times memory rows times slices. An 8 by 8 DXT1 level has a pitch of 16 and 2 block rows,
  // so 32 bytes.
  return static_cast<size_t>(Pitch(level)) * D3D9RowCount(m_Format, Height(level)) * Depth(level);
}

GLenum TEXTURE_STORAGE::FaceTarget(UINT face) const {
  // GL numbers the six faces in a row, +X, -X, +Y, -Y, +Z, -Z, the same order as D3D, so face 2 is
  // +Y.
  return m_Target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_Target;
}

void TEXTURE_STORAGE::ReadBack(UINT face, UINT level) {
  LEVEL& l = At(face, level);
  l.Memory.resize(LevelBytes(level));
  if (!m_Name) return;
  m_Device->MakeCurrent();
  m_Device->BindScratchTexture(m_Target, m_Name);
  // Nothing draws into compressed textures: the blocks kept are the texture.
  if (m_Decoded) {
    l.GlNewer = false;
    return;
  }
  // Matches the unpadded rows that Lock promises. With GL's default alignment of 4, rows of an odd
  // byte length would be written too far apart and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (m_GlFormat.Compressed)
    glGetCompressedTexImage(FaceTarget(face), level, l.Memory.data());
  else
    glGetTexImage(FaceTarget(face), level, m_GlFormat.Format, m_GlFormat.Type, l.Memory.data());
  l.GlNewer = false;
}

uint8_t* TEXTURE_STORAGE::Memory(UINT face, UINT level) {
  if (face >= m_Faces || level >= m_Levels) return nullptr;
  LEVEL& l = At(face, level);
  // Only the owner thread reads back from GL. The resizes use the same LevelBytes(level) each
  // time, so a pointer already handed out by Lock is not moved by a later call.
  if (l.GlNewer && m_Device->IsOwnerThread())
    ReadBack(face, level);
  else if (l.Memory.empty())
    l.Memory.resize(LevelBytes(level));
  return l.Memory.data();
}

bool TEXTURE_STORAGE::BlocksAreOpaque(UINT level, const uint8_t* blocks) const {
  const size_t count = LevelBytes(level) / (m_Format == D3DFMT_DXT1 ? 8 : 16);
  for (size_t i = 0; i < count; ++i) {
    if (m_Format == D3DFMT_DXT1) {
      // Colour 0 not above colour 1: three colours, and index 3 transparent.
      const uint8_t* b = blocks + i * 8;
      // Colour 0 above colour 1 selects four opaque colours, so the indices need no look. For
      // example, 0xF800 against 0x0000 passes at once.
      if ((b[0] | (b[1] << 8)) > (b[2] | (b[3] << 8))) continue;
      for (int row = 4; row < 8; ++row)
        for (int texel = 0; texel < 4; ++texel)
          if (((b[row] >> (2 * texel)) & 3) == 3) return false;
    } else if (m_Format == D3DFMT_DXT3) {
      // The first 8 bytes of a DXT3 block hold 16 alphas of 4 bits each, so the block is opaque
      // only when they are all 0xFF.
      for (int k = 0; k < 8; ++k)
        if (blocks[i * 16 + k] != 0xFF) return false;
    } else {
      // Blocks of other formats are not examined. A false result therefore means not known to be
      // opaque, and a caller may not conclude that there is transparency.
      return false;
    }
  }
  return true;
}

bool TEXTURE_STORAGE::IsOpaque() const {
  // While an upload is pending the flags describe older contents, so the answer stays false until
  // it has been flushed.
  if (!m_Name || m_AnyPending.load(std::memory_order_acquire)) return false;
  // An alpha swizzle of GL_ONE makes every sample read alpha 1, whatever the memory holds.
  if (!m_GlFormat.Compressed) return !m_GlFormat.Depth && m_GlFormat.Swizzle[3] == GL_ONE;
  // One level with transparency is enough to say no, since any level or face may be sampled.
  return std::all_of(m_OpaqueBlocks.begin(), m_OpaqueBlocks.end(), [](bool opaque) { return opaque; });
}

void TEXTURE_STORAGE::MarkDrawn(UINT face, UINT level) {
  // Only a flag is set here. The costly read back waits until Memory is next asked for this level.
  if (face < m_Faces && level < m_Levels && m_Name) At(face, level).GlNewer = true;
}

bool TEXTURE_STORAGE::IsLocked(UINT face, UINT level) const {
  return face < m_Faces && level < m_Levels && At(face, level).Locked;
}

HRESULT TEXTURE_STORAGE::Lock(UINT face, UINT level, const RECT* rect, const D3DBOX* box, DWORD flags, void** bits,
                              INT* pitch, INT* slicePitch) {
  if (face >= m_Faces || level >= m_Levels || !bits) return D3DERR_INVALIDCALL;
  // Pictures held back may show this texture as it is now.
  if (m_Device && m_Device->IsOwnerThread()) m_Device->DrawPending();
  // Taken after DrawPending on purpose: the mutex is not recursive, and a draw that reached
  // FlushPendingUploads on this texture would wait for it forever.
  std::lock_guard<std::mutex> guard(m_Lock);
  LEVEL& l = At(face, level);
  // A level holds one lock at a time, because Unlock has just one stored rectangle and one set of
  // flags to go by.
  if (l.Locked) return D3DERR_INVALIDCALL;
  UINT w = Width(level), h = Height(level), d = Depth(level);
  RECT r{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  UINT front = 0;
  if (rect) r = *rect;
  // A box replaces the rectangle. Its front and back are checked here, and its sides by the test
  // shared with rectangles below.
  if (box) {
    r = {static_cast<LONG>(box->Left), static_cast<LONG>(box->Top), static_cast<LONG>(box->Right),
         static_cast<LONG>(box->Bottom)};
    front = box->Front;
    if (box->Front >= box->Back || box->Back > d) return D3DERR_INVALIDCALL;
  }
  if (r.left < 0 || r.top < 0 || r.right > static_cast<LONG>(w) || r.bottom > static_cast<LONG>(h) ||
      r.left >= r.right || r.top >= r.bottom)
    return D3DERR_INVALIDCALL;
  // Blocks cannot be split, so left and top must be multiples of 4. Left 4 with top 8 passes, and
  // left 2 is refused.
  if (m_GlFormat.Compressed && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
  // The caller gives up the old contents, so clearing GlNewer spares the read back that Memory
  // would otherwise do. The bytes handed out are whatever memory held before.
  if ((flags & D3DLOCK_DISCARD) && l.GlNewer) {
    l.GlNewer = false;
    l.Memory.resize(LevelBytes(level));
  }
  uint8_t* memory = Memory(face, level);
  UINT rowPitch = Pitch(level);
  UINT slice = rowPitch * D3D9RowCount(m_Format, h);
  size_t offset = static_cast<size_t>(front) * slice;
  // In DXT1 at width 64 the pitch is 128, so left 8 and top 4 give 128 + 2 * 8 = 144. In a 32-bit
  // format at that width the pitch is 256, and left 2 and top 3 give 768 + 8 = 776.
  if (m_GlFormat.Compressed)
    offset += static_cast<size_t>(r.top / 4) * rowPitch + static_cast<size_t>(r.left / 4) * (m_Format == D3DFMT_DXT1 ? 8 : 16);
  else
    offset += static_cast<size_t>(r.top) * rowPitch + static_cast<size_t>(r.left) * D3D9BytesPerPixel(m_Format);
  *bits = memory + offset;
  if (pitch) *pitch = static_cast<INT>(rowPitch);
  if (slicePitch) *slicePitch = static_cast<INT>(slice);
  // From here on the level is reserved, and the fields below tell Unlock whether to upload and how
  // much.
  l.Locked = true;
  l.LockReadOnly = (flags & D3DLOCK_READONLY) != 0;
  l.WholeLock = !rect && !box;
  l.LockRect = r;
  return D3D_OK;
}

HRESULT TEXTURE_STORAGE::Unlock(UINT face, UINT level) {
  if (face >= m_Faces || level >= m_Levels) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(m_Lock);
  LEVEL& l = At(face, level);
  if (!l.Locked) return D3DERR_INVALIDCALL;
  l.Locked = false;
  // Off the owner thread no GL call is made. The level is marked first, then the texture, then the
  // device is told, so whoever acts on the notice finds the marks in place. A read-only lock
  // uploads nothing on either path.
  if (!l.LockReadOnly && m_Name && !m_Device->IsOwnerThread()) {
    l.PendingUpload = true;
    m_AnyPending = true;
    m_Device->NotePendingUpload();
  } else if (!l.LockReadOnly && m_Name) {
    // LockRect has no front or back, so a volume is sent whole. This runs with m_Lock held, so
    // neither Upload nor GenerateMips may take that mutex.
    Upload(face, level, l.WholeLock || m_Type == D3DRTYPE_VOLUMETEXTURE ? nullptr : &l.LockRect);
    if ((m_Usage & D3DUSAGE_AUTOGENMIPMAP) && level == 0) GenerateMips();
  }
  return D3D_OK;
}

void TEXTURE_STORAGE::Upload(UINT face, UINT level, const RECT* rect) {
  if (!m_Name || face >= m_Faces || level >= m_Levels) return;
  LEVEL& l = At(face, level);
  // Nothing has asked for this level's memory yet, so there is nothing to send.
  if (l.Memory.empty()) return;
  m_Device->MakeCurrent();
  m_Device->BindScratchTexture(m_Target, m_Name);
  GLenum target = FaceTarget(face);
  UINT w = Width(level), h = Height(level);
  // The whole level is judged again even after a partial lock, since the flag speaks for all of
  // its blocks.
  if (m_GlFormat.Compressed)
    m_OpaqueBlocks[static_cast<size_t>(face) * m_Levels + level] = BlocksAreOpaque(level, l.Memory.data());
  if (m_Decoded) {
    UploadDecoded(face, level, l.Memory.data());
    l.GlNewer = false;
    return;
  }
  // The rectangle is ignored for compressed formats, and the whole level is sent instead.
  if (m_GlFormat.Compressed) {
    glCompressedTexSubImage2D(target, level, 0, 0, w, h, m_GlFormat.InternalFormat,
                              static_cast<GLsizei>(LevelBytes(level)), l.Memory.data());
    l.GlNewer = false;
    return;
  }
  UINT bpp = D3D9BytesPerPixel(m_Format);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Lets a partial upload step over the rest of each row: for columns 10 to 19 of a level 64 wide,
  // GL reads 10 pixels and moves on by 64.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(w));
  if (m_Type == D3DRTYPE_VOLUMETEXTURE) {
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(h));
    glTexSubImage3D(target, level, 0, 0, 0, w, h, Depth(level), m_GlFormat.Format, m_GlFormat.Type, l.Memory.data());
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  } else {
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    // Points at the first pixel of the rectangle within the full level, using the same arithmetic
    // as Lock.
    const uint8_t* start = l.Memory.data() + static_cast<size_t>(r.top) * Pitch(level) + static_cast<size_t>(r.left) * bpp;
    glTexSubImage2D(target, level, r.left, r.top, r.right - r.left, r.bottom - r.top, m_GlFormat.Format,
                    m_GlFormat.Type, start);
  }
  // Pixel store settings belong to the context and not to the texture, so a row length left here
  // would skew later uploads that do not set their own.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  l.GlNewer = false;
}

// Decoded here rather than by the driver: a software driver decodes by
// building a sampling program for the format, tens of milliseconds at the
// first compressed texture of every run.
void TEXTURE_STORAGE::UploadDecoded(UINT face, UINT level, const uint8_t* blocks) {
  UINT w = Width(level), h = Height(level);
  std::vector<uint32_t> texels(static_cast<size_t>(w) * h);
  // When the blocks cannot be converted, the level in GL keeps what it had.
  if (!ConvertToArgb(BlockFormat(m_GlFormat.InternalFormat), blocks, Pitch(level), w, h, texels.data())) return;
  m_Device->BindScratchTexture(m_Target, m_Name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Each texel is a 32-bit word with alpha in its top byte. This pair of format and type reads it
  // as a word, so the byte order of the machine does not matter.
  glTexSubImage2D(FaceTarget(face), level, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
}

void TEXTURE_STORAGE::FlushPendingUploads() {
  // An upload noted just after this check is flushed by the next draw: the device is told of it too.
  if (!m_AnyPending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(m_Lock);
  // Checked again under the mutex, because another thread may have finished the work while this
  // one waited.
  if (!m_AnyPending) return;
  // Cleared before the scan, because the loop sets it again for a level that is still locked.
  // Clearing it afterwards would lose that level.
  m_AnyPending = false;
  for (UINT face = 0; face < m_Faces; ++face) {
    for (UINT level = 0; level < m_Levels; ++level) {
      LEVEL& l = At(face, level);
      if (!l.PendingUpload) continue;
      if (l.Locked) {
        m_AnyPending = true;  // still being written: next time
        continue;
      }
      l.PendingUpload = false;
      // Sends the whole level: several locks may have come and gone since the last flush, and only
      // the last rectangle is remembered.
      Upload(face, level, nullptr);
      if ((m_Usage & D3DUSAGE_AUTOGENMIPMAP) && level == 0) GenerateMips();
    }
  }
}

void TEXTURE_STORAGE::GenerateMips() {
  // A single level has nothing to generate, and compressed and depth formats are left with the
  // levels they were given.
  if (!m_Name || m_Levels < 2 || m_GlFormat.Compressed || m_GlFormat.Depth) return;
  m_Device->MakeCurrent();
  m_Device->BindScratchTexture(m_Target, m_Name);
  glGenerateMipmap(m_Target);
  // GL has just written these levels, so their memory copies are behind until they are read back.
  for (UINT face = 0; face < m_Faces; ++face)
    for (UINT level = 1; level < m_Levels; ++level) At(face, level).GlNewer = true;
}

void TEXTURE_STORAGE::DescribeSurface(UINT level, D3DSURFACE_DESC* desc) const {
  desc->Format = m_Format;
  desc->Type = m_Type == D3DRTYPE_SURFACE ? D3DRTYPE_SURFACE : D3DRTYPE_SURFACE;
  desc->Usage = m_Usage;
  desc->Pool = m_Pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = Width(level);
  desc->Height = Height(level);
}

// ---- surfaces ----

SURFACE::SURFACE(DEVICE* device, TEXTURE_STORAGE* storage, UINT face, UINT level, IDirect3DBaseTexture9* container)
    : m_Device(device), m_Storage(storage), m_Face(face), m_Level(level), m_Container(container) {}

SURFACE::SURFACE(DEVICE* device, std::unique_ptr<TEXTURE_STORAGE> owned, bool internal)
    : m_Device(device), m_Child(std::make_unique<DEVICE_CHILD>(device, owned->Pool(), internal)),
      m_Owned(std::move(owned)), m_Storage(m_Owned.get()), m_Face(0), m_Level(0), m_Container(nullptr) {}

SURFACE::~SURFACE() {
  // The storage goes first because its destructor still calls the device, and destroying m_Child
  // may release the last reference to it.
  m_Owned.reset();
  m_Child.reset();
}

// A surface inside a texture has no life of its own: its references count on the texture, so
// holding one level keeps the whole texture alive.
ULONG SURFACE::AddRef() { return m_Container ? m_Container->AddRef() : REFCOUNTED::AddRef(); }
ULONG SURFACE::Release() { return m_Container ? m_Container->Release() : REFCOUNTED::Release(); }

HRESULT SURFACE::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  m_Device->AddRef();
  *device = m_Device;
  return D3D_OK;
}

HRESULT SURFACE::GetContainer(IDirect3DBaseTexture9** container) {
  if (!container) return D3DERR_INVALIDCALL;
  // A surface that stands alone has no container, so the caller gets null along with the failure.
  if (!m_Container) {
    *container = nullptr;
    return E_FAIL;
  }
  m_Container->AddRef();
  *container = m_Container;
  return D3D_OK;
}

HRESULT SURFACE::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  m_Storage->DescribeSurface(m_Level, desc);
  return D3D_OK;
}

HRESULT SURFACE::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return m_Storage->Lock(m_Face, m_Level, rect, nullptr, flags, &locked->pBits, &locked->Pitch, nullptr);
}

HRESULT SURFACE::UnlockRect() { return m_Storage->Unlock(m_Face, m_Level); }

// ---- textures ----

template <class INTERFACE>
HRESULT TEXTURE_BASE<INTERFACE>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  m_Device->AddRef();
  *device = m_Device;
  return D3D_OK;
}

template <class INTERFACE>
SURFACE* TEXTURE_BASE<INTERFACE>::SurfaceOf(UINT face, UINT level, IDirect3DBaseTexture9* self) {
  if (face >= m_Storage->Faces() || level >= m_Storage->Levels()) return nullptr;
  size_t index = static_cast<size_t>(face) * m_Storage->Levels() + level;
  // Sized once for all faces and levels, with the same index order as the storage. The objects
  // themselves are made on first request.
  if (m_Surfaces.size() <= index) m_Surfaces.resize(static_cast<size_t>(m_Storage->Faces()) * m_Storage->Levels());
  // Later requests return the same surface, so its pointer identifies a level. The texture owns it
  // and the surface keeps only plain pointers back, which avoids a reference cycle.
  if (!m_Surfaces[index]) m_Surfaces[index] = std::make_unique<SURFACE>(m_Device, m_Storage.get(), face, level, self);
  return m_Surfaces[index].get();
}

// The template's methods are defined in this source file, so they are instantiated here for the
// three interfaces that other sources link against.
template class TEXTURE_BASE<IDirect3DTexture9>;
template class TEXTURE_BASE<IDirect3DCubeTexture9>;
template class TEXTURE_BASE<IDirect3DVolumeTexture9>;

TEXTURE_2D::~TEXTURE_2D() = default;

HRESULT TEXTURE_2D::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= m_Storage->Levels()) return D3DERR_INVALIDCALL;
  m_Storage->DescribeSurface(level, desc);
  return D3D_OK;
}

HRESULT TEXTURE_2D::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  SURFACE* s = SurfaceOf(0, level, this);
  if (!s) return D3DERR_INVALIDCALL;
  // The reference lands on the texture through SURFACE::AddRef, so the caller's Release on the
  // surface gives back a texture reference.
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT TEXTURE_2D::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return m_Storage->Lock(0, level, rect, nullptr, flags, &locked->pBits, &locked->Pitch, nullptr);
}

HRESULT TEXTURE_2D::UnlockRect(UINT level) { return m_Storage->Unlock(0, level); }

CUBE_TEXTURE::~CUBE_TEXTURE() = default;

HRESULT CUBE_TEXTURE::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= m_Storage->Levels()) return D3DERR_INVALIDCALL;
  m_Storage->DescribeSurface(level, desc);
  return D3D_OK;
}

HRESULT CUBE_TEXTURE::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  // SurfaceOf checks both face and level, so a face beyond the sixth comes back as null and is
  // refused below.
  SURFACE* s = SurfaceOf(face, level, this);
  if (!s) return D3DERR_INVALIDCALL;
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT CUBE_TEXTURE::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return m_Storage->Lock(face, level, rect, nullptr, flags, &locked->pBits, &locked->Pitch, nullptr);
}

HRESULT CUBE_TEXTURE::UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return m_Storage->Unlock(face, level); }

VOLUME_TEXTURE::~VOLUME_TEXTURE() = default;

HRESULT VOLUME_TEXTURE::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (!desc || level >= m_Storage->Levels()) return D3DERR_INVALIDCALL;
  desc->Format = m_Storage->Format();
  desc->Type = D3DRTYPE_VOLUME;
  desc->Usage = m_Storage->Usage();
  desc->Pool = m_Storage->Pool();
  desc->Width = m_Storage->Width(level);
  desc->Height = m_Storage->Height(level);
  desc->Depth = m_Storage->Depth(level);
  return D3D_OK;
}

HRESULT VOLUME_TEXTURE::GetVolumeLevel(UINT level, IDirect3DVolume9** volume) {
  if (!volume || level >= m_Storage->Levels()) return D3DERR_INVALIDCALL;
  // The list is sized for every level before the first one is made, so the index below is valid
  // for any level that passed the check.
  if (m_Volumes.size() < m_Storage->Levels()) m_Volumes.resize(m_Storage->Levels());
  if (!m_Volumes[level]) m_Volumes[level] = std::make_unique<VOLUME>(this, m_Storage.get(), level);
  m_Volumes[level]->AddRef();
  *volume = m_Volumes[level].get();
  return D3D_OK;
}

HRESULT VOLUME_TEXTURE::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  // With a null rectangle and a null box the whole level is locked. The slice pitch is needed here
  // to step from one depth layer to the next.
  return m_Storage->Lock(0, level, nullptr, box, flags, &locked->pBits, &locked->RowPitch, &locked->SlicePitch);
}

HRESULT VOLUME_TEXTURE::UnlockBox(UINT level) { return m_Storage->Unlock(0, level); }

HRESULT VOLUME::GetDesc(D3DVOLUME_DESC* desc) { return m_Container->GetLevelDesc(m_LevelIndex, desc); }

HRESULT VOLUME::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  return m_Storage->Lock(0, m_LevelIndex, nullptr, box, flags, &locked->pBits, &locked->RowPitch,
                         &locked->SlicePitch);
}

HRESULT VOLUME::UnlockBox() { return m_Storage->Unlock(0, m_LevelIndex); }

// Every texture interface this layer hands out is one of its three texture
// classes, told apart by the resource type: a static cast by type costs a
// virtual call where a cross-cast searched the class hierarchy on every draw.
TEXTURE_STORAGE* StorageOf(IDirect3DBaseTexture9* texture) {
  if (!texture) return nullptr;
  // Each cast first goes down to the interface and then to the class, and is valid only if GetType
  // matches the real class. A new texture class needs a case here, or SetTexture will refuse it.
  switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE:
      return static_cast<TEXTURE_2D*>(static_cast<IDirect3DTexture9*>(texture))->Storage();
    case D3DRTYPE_CUBETEXTURE:
      return static_cast<CUBE_TEXTURE*>(static_cast<IDirect3DCubeTexture9*>(texture))->Storage();
    case D3DRTYPE_VOLUMETEXTURE:
      return static_cast<VOLUME_TEXTURE*>(static_cast<IDirect3DVolumeTexture9*>(texture))->Storage();
    default:
      return nullptr;
  }
}

}  // namespace d3d9gl

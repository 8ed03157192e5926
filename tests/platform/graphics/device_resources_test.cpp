// Buffers, declarations, textures of every format the renderer uses, render
// targets and the copies between surfaces, and programs given as text.
#include <cstring>
#include <thread>

#include "tests/platform/graphics/graphics_test_device.h"

// Tests Direct3D 9 device resources by drawing with them into a small target and comparing the
// pixels read back, along with the result codes of calls that must be refused. The fixture sets up
// an unlit, uncullled pipeline whose first texture stage passes one argument straight through, so
// a pixel shows exactly the texture or vertex colour under test. Tests then choose texture,
// diffuse or replicated alpha by changing that argument alone. A typical test creates a resource,
// writes it through a lock, unlocks it, binds it, draws and reads back, then unbinds and releases
// what it made.
class RESOURCE_TEST : public GRAPHICS_DEVICE_TEST {
 protected:
  void SetUp() override {
    GRAPHICS_DEVICE_TEST::SetUp();
    // Vertex colours must arrive unchanged, and lighting would replace them with computed ones for
    // untransformed vertices.
    m_Device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without culling, the winding of a quad's triangles cannot make it vanish.
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // SELECTARG1 hands argument 1 on without blending it with anything, so expected colours can be
    // written down exactly. Tests that want the vertex colour change COLORARG1 to D3DTA_DIFFUSE
    // and leave this operation alone.
    m_Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ClearAll();
  }

  // The vertices of a buffer, read back through a lock.
  std::vector<uint8_t> CopyVertices(IDirect3DVertexBuffer9* buffer) {
    // The size comes from the buffer itself, so the result covers the whole buffer. If the lock
    // fails, the bytes stay zero but the length is still right.
    D3DVERTEXBUFFER_DESC desc;
    buffer->GetDesc(&desc);
    std::vector<uint8_t> bytes(desc.Size);
    void* data = nullptr;
    if (SUCCEEDED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY))) {
      std::memcpy(bytes.data(), data, bytes.size());
      buffer->Unlock();
    }
    return bytes;
  }

  // Draws a whole-target quad with the texture and returns the colour at (x, y).
  D3DCOLOR DrawTextured(IDirect3DBaseTexture9* texture, int x = 32, int y = 32) {
    m_Device->SetTexture(0, texture);
    // Direct3D 9 puts pixel centres on whole coordinates, so edges at -0.5 and 63.5 cover pixels 0
    // to 63 exactly and keep texels aligned with pixels. The white vertex colour does not show
    // while the stage selects the texture.
    DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
    // Unbinding here lets the caller release or rewrite the texture at once. The picture stays in
    // the target, so a caller may ignore the returned colour and read the whole target instead.
    m_Device->SetTexture(0, nullptr);
    return Pixel(x, y);
  }
};

TEST_F(RESOURCE_TEST, VertexBufferLocksWithDiscardAndNoOverwrite) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  // Eight vertices make room for two strips of four, the second written after the first has been
  // drawn.
  ASSERT_EQ(m_Device->CreateVertexBuffer(8 * sizeof(SCREEN_VERTEX), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, SCREEN_FVF,
                                         D3DPOOL_DEFAULT, &buffer, nullptr),
            D3D_OK);
  // The corners go top left, top right, bottom left, bottom right, the order in which a strip of
  // two triangles forms a rectangle.
  auto fill = [](SCREEN_VERTEX* v, float left, float right, D3DCOLOR colour) {
    v[0] = {left, -0.5f, 0.5f, 1, colour, 0, 0};
    v[1] = {right, -0.5f, 0.5f, 1, colour, 0, 0};
    v[2] = {left, 63.5f, 0.5f, 1, colour, 0, 0};
    v[3] = {right, 63.5f, 0.5f, 1, colour, 0, 0};
  };
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->SetStreamSource(0, buffer, 0, sizeof(SCREEN_VERTEX));
  void* data = nullptr;
  // DISCARD gives up the old contents of the whole buffer, which is fine here because nothing has
  // been drawn from it yet.
  ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  fill(static_cast<SCREEN_VERTEX*>(data), -0.5f, 31.5f, 0xFFFF0000u);
  buffer->Unlock();
  m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  // Append behind the drawn vertices without disturbing them.
  ASSERT_EQ(buffer->Lock(4 * sizeof(SCREEN_VERTEX), 4 * sizeof(SCREEN_VERTEX), &data, D3DLOCK_NOOVERWRITE), D3D_OK);
  // The lock began four vertices in, so data already points at vertex 4 and fill can count from
  // v[0] again.
  fill(static_cast<SCREEN_VERTEX*>(data), 31.5f, 63.5f, 0xFF00FF00u);
  buffer->Unlock();
  m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
  // The first quad is checked after the second lock and draw, so an append that damaged vertices 0
  // to 3 would show here as a wrong colour on the left.
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 10), 0x00FF00u, 0);

  // The offset equals the size of the buffer, so even a lock of four bytes starts one past the
  // last valid byte.
  EXPECT_EQ(buffer->Lock(8 * sizeof(SCREEN_VERTEX), 4, &data, 0), D3DERR_INVALIDCALL) << "beyond the end";
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL) << "not locked";
  D3DVERTEXBUFFER_DESC desc;
  buffer->GetDesc(&desc);
  EXPECT_EQ(desc.FVF, SCREEN_FVF);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  // The stream is cleared before the release so that the device no longer refers to the buffer.
  m_Device->SetStreamSource(0, nullptr, 0, 0);
  buffer->Release();
}

TEST_F(RESOURCE_TEST, IndexedDrawsWithBaseVertexAndBothIndexSizes) {
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(8 * sizeof(SCREEN_VERTEX), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices,
                                         nullptr),
            D3D_OK);
  SCREEN_VERTEX* v = nullptr;
  vertices->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
  for (int quad = 0; quad < 2; ++quad) {
    // Quad 0 covers pixel columns 0 to 31 in yellow, quad 1 columns 32 to 63 in blue, so one pixel
    // on each side tells which vertices a draw used.
    float left = quad ? 31.5f : -0.5f, right = quad ? 63.5f : 31.5f;
    D3DCOLOR colour = quad ? 0xFF0000FFu : 0xFFFFFF00u;
    v[quad * 4 + 0] = {left, -0.5f, 0.5f, 1, colour, 0, 0};
    v[quad * 4 + 1] = {right, -0.5f, 0.5f, 1, colour, 0, 0};
    v[quad * 4 + 2] = {left, 63.5f, 0.5f, 1, colour, 0, 0};
    v[quad * 4 + 3] = {right, 63.5f, 0.5f, 1, colour, 0, 0};
  }
  vertices->Unlock();
  IDirect3DIndexBuffer9* indices16 = nullptr;
  IDirect3DIndexBuffer9* indices32 = nullptr;
  // Both buffers hold six indices: 12 bytes at two bytes each, and 24 bytes at four bytes each.
  ASSERT_EQ(m_Device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices16, nullptr), D3D_OK);
  ASSERT_EQ(m_Device->CreateIndexBuffer(24, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices32, nullptr), D3D_OK);
  // Two triangles share the edge from corner 1 to corner 2, and together they fill one quad of
  // four vertices.
  const uint16_t list16[6] = {0, 1, 2, 2, 1, 3};
  const uint32_t list32[6] = {0, 1, 2, 2, 1, 3};
  void* data = nullptr;
  indices16->Lock(0, 0, &data, 0);
  std::memcpy(data, list16, sizeof list16);
  indices16->Unlock();
  indices32->Lock(0, 0, &data, D3DLOCK_DISCARD);
  std::memcpy(data, list32, sizeof list32);
  indices32->Unlock();

  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->SetStreamSource(0, vertices, 0, sizeof(SCREEN_VERTEX));
  m_Device->SetIndices(indices16);
  ASSERT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  m_Device->SetIndices(indices32);
  // The base vertex 4 is added to each index, so the same list 0 to 3 now reads vertices 4 to 7
  // and draws the blue quad.
  ASSERT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFFFF00u, 0);
  EXPECT_COLOUR_NEAR(Pixel(50, 10), 0x0000FFu, 0);
  // Two triangles from index 3 need indices 3 to 8, but the buffer ends at index 5.
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL)
      << "indices beyond the buffer";

  // The user-pointer form checks its indices against the vertices given.
  ClearAll();
  // The temporary vector returned by CopyVertices lives until the end of the full statement, so
  // its data pointer stays valid for the whole draw call. Keeping that pointer for a later
  // statement would leave it dangling.
  ASSERT_EQ(m_Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, list16, D3DFMT_INDEX16, CopyVertices(vertices).data(),
                                             sizeof(SCREEN_VERTEX)),
            D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFFFF00u, 0);
  // Four vertices are announced to the draw, so indices 0 to 3 are valid and 9 has to be refused.
  const uint16_t bad[3] = {0, 1, 9};
  EXPECT_EQ(m_Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, CopyVertices(vertices).data(),
                                             sizeof(SCREEN_VERTEX)),
            D3DERR_INVALIDCALL);
  IDirect3DIndexBuffer9* bound = nullptr;
  m_Device->GetIndices(&bound);
  EXPECT_EQ(bound, nullptr) << "the user-pointer draw leaves no index buffer set";
  vertices->Release();
  indices16->Release();
  indices32->Release();
}

TEST_F(RESOURCE_TEST, DeclarationWithTwoStreams) {
  struct POSITION {
    float x, y, z, rhw;
  } positions[4] = {{-0.5f, -0.5f, 0.5f, 1}, {63.5f, -0.5f, 0.5f, 1}, {-0.5f, 63.5f, 0.5f, 1}, {63.5f, 63.5f, 0.5f, 1}};
  // All four corners are the same opaque cyan, so the colour is uniform and any pixel can be
  // checked.
  D3DCOLOR colours[4] = {0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu};
  IDirect3DVertexBuffer9* first = nullptr;
  IDirect3DVertexBuffer9* second = nullptr;
  m_Device->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, &first, nullptr);
  m_Device->CreateVertexBuffer(sizeof colours, 0, 0, D3DPOOL_MANAGED, &second, nullptr);
  void* data = nullptr;
  first->Lock(0, 0, &data, 0);
  std::memcpy(data, positions, sizeof positions);
  first->Unlock();
  second->Lock(0, 0, &data, 0);
  std::memcpy(data, colours, sizeof colours);
  second->Unlock();
  // Each stream starts its own element at offset 0. POSITIONT marks the position as already in
  // screen space, so no transform is applied, and the end marker closes the list.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
      {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(m_Device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  UINT count = 0;
  // With a null array the call reports the element count alone. The count is three because the end
  // marker is included with the two real elements.
  declaration->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);
  m_Device->SetVertexDeclaration(declaration);
  // Starting from 1 proves that the zero checked below was written by GetFVF: a declaration with
  // no matching vertex format code reports 0.
  DWORD fvf = 1;
  m_Device->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0u);
  // Each stride is the size of one element of its stream, 16 bytes for the position and 4 for the
  // colour, since the two are not interleaved.
  m_Device->SetStreamSource(0, first, 0, sizeof(POSITION));
  m_Device->SetStreamSource(1, second, 0, sizeof(D3DCOLOR));
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x00FFFFu, 0);
  m_Device->SetStreamSource(0, nullptr, 0, 0);
  m_Device->SetStreamSource(1, nullptr, 0, 0);
  m_Device->SetVertexDeclaration(nullptr);
  declaration->Release();
  first->Release();
  second->Release();
}

TEST_F(RESOURCE_TEST, TextureFormatsSampleAsTheirColours) {
  // Packed channels are mostly at zero or full strength, where widening to eight bits is exact and
  // a tolerance of 0 holds. For example, 0xFF0F in A4R4G4B4 is alpha F, red F, green 0, blue F,
  // which gives magenta 0xFF00FF. The X8 case has a zero top byte, which must not affect the
  // colour.
  struct FORMAT_CASE {
    D3DFORMAT Format;
    uint32_t Texel;  // the bytes of one texel, little-endian
    D3DCOLOR Expected;
    int Tolerance;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0xFF336699u, 0x336699u, 0},
      {D3DFMT_X8R8G8B8, 0x00336699u, 0x336699u, 0},
      {D3DFMT_R8G8B8, 0x336699u, 0x336699u, 0},
      {D3DFMT_R5G6B5, 0xF800u, 0xFF0000u, 0},
      {D3DFMT_R5G6B5, 0x07E0u, 0x00FF00u, 0},
      {D3DFMT_X1R5G5B5, 0x001Fu, 0x0000FFu, 0},
      {D3DFMT_A1R5G5B5, 0xFC00u, 0xFF0000u, 0},
      {D3DFMT_A4R4G4B4, 0xF0F0u, 0x00FF00u, 0},
      {D3DFMT_A4R4G4B4, 0xFF0Fu, 0xFF00FFu, 0},
      {D3DFMT_L8, 0x80u, 0x808080u, 0},
      {D3DFMT_A8L8, 0xFF40u, 0x404040u, 0},
  };
  for (const FORMAT_CASE& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, c.Format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK) << c.Format;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The copy below takes this many low bytes of Texel, which works because the word is stored
    // little-endian: one byte for L8, three for R8G8B8, four for A8R8G8B8.
    UINT bytes = D3D9BytesPerPixel(c.Format);
    // Rows are stepped by Pitch, since a locked row may be longer than its four texels.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytes, &c.Texel, bytes);
    texture->UnlockRect(0);
    EXPECT_COLOUR_NEAR(DrawTextured(texture), c.Expected, c.Tolerance) << "format " << c.Format;
    texture->Release();
  }
  // A8 samples as black with alpha.
  IDirect3DTexture9* alpha = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &alpha, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  alpha->LockRect(0, &locked, nullptr, 0);
  // A8 takes one byte a texel, so four bytes fill a row; the rest of the pitch is left alone.
  for (int y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0x80, 4);
  alpha->UnlockRect(0);
  // The colour of an A8 texture is black and would tell nothing, so the stage spreads the alpha
  // over red, green and blue. An alpha of 0x80 should then appear as the grey 0x808080.
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
  EXPECT_COLOUR_NEAR(DrawTextured(alpha), 0x808080u, 1);
  alpha->Release();
}

TEST_F(RESOURCE_TEST, CompressedTextureDecodesBlocks) {
  IDirect3DTexture9* texture = nullptr;
  // DXT1 stores each 4x4 group of texels in 8 bytes, so an 8x8 level is two rows of two blocks.
  ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 16) << "two 8-byte blocks per row of blocks";
  // Every block: colour 0 pure red (0xF800), colour 1 black, all texels index 0.
  for (int row = 0; row < 2; ++row)
    for (int block = 0; block < 2; ++block) {
      uint8_t* b = static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch + block * 8;
      // Colours are stored low byte first, so 0x00, 0xF8 reads as 0xF800. The last four bytes hold
      // two index bits a texel, and zeros choose colour 0 throughout.
      const uint8_t data[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
      std::memcpy(b, data, 8);
    }
  texture->UnlockRect(0);
  EXPECT_COLOUR_NEAR(DrawTextured(texture), 0xFF0000u, 1);
  texture->Release();
}

namespace {
// The texels of an 8x8 level of S3TC blocks as ARGB words, decoded as the
// formats define them: colours widened by repeating their top bits, the
// in-between colours and alphas rounded down (a decoder may round them
// otherwise, by one).
std::vector<D3DCOLOR> DecodeS3tc(D3DFORMAT format, const uint8_t* blocks) {
  // The result is row by row, eight texels a row, whatever the order of the blocks in memory.
  std::vector<D3DCOLOR> texels(64);
  // In DXT3 and DXT5 a block has 8 bytes of alpha followed by an 8-byte colour part laid out like
  // a DXT1 block, which is why colours starts at b + 8 for them.
  const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  for (int block = 0; block < 4; ++block) {
    const uint8_t* b = blocks + block * blockBytes;
    const uint8_t* colours = format == D3DFMT_DXT1 ? b : b + 8;
    const uint32_t c0 = colours[0] | (colours[1] << 8), c1 = colours[2] | (colours[3] << 8);
    // Takes one channel of a 5-6-5 colour, 0 for red, 1 for green, 2 for blue, to eight bits. For
    // 0xF800 the red is 0xF8 from the shifted bits, joined with 0x7 from their top three, giving
    // 0xFF; plain shifting would stop at 0xF8.
    auto widen = [](uint32_t c, int channel) {
      if (channel == 0) return ((c >> 8) & 0xF8) | ((c >> 13) & 0x7);
      if (channel == 1) return ((c >> 3) & 0xFC) | ((c >> 9) & 0x3);
      return ((c << 3) & 0xF8) | ((c >> 2) & 0x7);
    };
    // In DXT1 the order of the two colours selects the mode, and equal colours count as
    // three-colour. DXT3 and DXT5 use four colours in either order.
    const bool fourColours = format != D3DFMT_DXT1 || c0 > c1;
    for (int texel = 0; texel < 16; ++texel) {
      // One byte serves each row of four texels, with the leftmost in the lowest bits. The byte
      // 0xE4 is 11 10 01 00 in binary, so it gives indices 0, 1, 2, 3 from left to right.
      const int index = (colours[4 + texel / 4] >> (2 * (texel % 4))) & 3;
      uint32_t argb = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const uint32_t a = widen(c0, channel), z = widen(c1, channel);
        // With pure red over pure blue, index 2 gives red (2 * 255 + 0) / 3 = 170 and blue (0 +
        // 255) / 3 = 85, that is 0xAA0055. In a three-colour block index 2 is the halfway mix and
        // index 3 is black.
        const uint32_t value = index == 0 ? a : index == 1 ? z : fourColours ? (index == 2 ? (2 * a + z) / 3 : (a + 2 * z) / 3)
                               : index == 2 ? (a + z) / 2 : 0;
        argb |= value << (16 - 8 * channel);
      }
      uint32_t alpha = 255;
      if (format == D3DFMT_DXT1 && !fourColours && index == 3) alpha = 0;
      // Each texel has four alpha bits, the even one in the low half of its byte. Multiplying by
      // 17 repeats the digit, so 0x8 becomes 0x88 and 0xF becomes 0xFF.
      if (format == D3DFMT_DXT3) alpha = ((b[texel / 2] >> (4 * (texel % 2))) & 0xF) * 17;
      if (format == D3DFMT_DXT5) {
        const uint32_t a0 = b[0], a1 = b[1];
        uint64_t bits = 0;
        // The six bytes after the two end alphas form one 48-bit little-endian number, three bits
        // for each of the 16 texels. Codes cross byte borders, so they cannot be read a byte at a
        // time.
        for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
        const uint32_t code = static_cast<uint32_t>(bits >> (3 * texel)) & 7;
        // The order of the end alphas selects the mode. With 240 over 32, code 2 gives (6 * 240 +
        // 32) / 7 = 210, one of eight alphas. With 48 below 208, code 2 gives (4 * 48 + 208) / 5 =
        // 80, and codes 6 and 7 stand for 0 and 255.
        alpha = code == 0 ? a0 : code == 1 ? a1 : a0 > a1 ? ((8 - code) * a0 + (code - 1) * a1) / 7
                : code == 6 ? 0 : code == 7 ? 255 : ((6 - code) * a0 + (code - 1) * a1) / 5;
      }
      // Blocks run left to right, then down. Texel 6 of block 3 lands at x = 4 + 2 = 6 and y = 4 +
      // 1 = 5.
      const int x = (block % 2) * 4 + texel % 4, y = (block / 2) * 4 + texel / 4;
      texels[static_cast<size_t>(y) * 8 + x] = (alpha << 24) | argb;
    }
  }
  return texels;
}
}  // namespace

// Compressed textures sample as their blocks decode, and filter exactly as
// a plain texture holding the texels they sampled: in DXT1 both the
// four-colour and the three-colour blocks with their transparent texels, in
// DXT3 and DXT5 their alphas.
TEST_F(RESOURCE_TEST, CompressedTexturesSampleAsTheirDecodedTexels) {
  // Four blocks a format: for DXT1 two of each kind (colour 0 above colour 1
  // or not), with every index in every row.
  const uint8_t dxt1[32] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1,   // red over blue
                            0xE0, 0x07, 0xFF, 0xFF, 0xE4, 0x39, 0x93, 0x6C,   // green, white: three colours
                            0x10, 0x84, 0x08, 0x42, 0x1B, 0xE4, 0xB1, 0x4E,   // greys
                            0x2A, 0x31, 0x5D, 0xC6, 0x6C, 0x93, 0x39, 0xE4};  // three colours
  uint8_t dxt3[64], dxt5[64];
  for (int block = 0; block < 4; ++block) {
    // The alpha bytes differ by position and by block, and the cast keeps the low eight bits. For
    // block 3 and i = 7 the sum is 0xF8 + 0x9F = 0x197, stored as 0x97.
    for (int i = 0; i < 8; ++i) dxt3[block * 16 + i] = static_cast<uint8_t>(0x1F * (i + 1) + 0x35 * block);
    const uint8_t alphas[2][8] = {{0xF0, 0x20, 0x88, 0xC6, 0xFA, 0x05, 0x53, 0xAF},   // eight alphas
                                  {0x30, 0xD0, 0xB1, 0x6D, 0xDB, 0x24, 0x92, 0x49}};  // six, and 0 and 255
    std::memcpy(dxt5 + block * 16, alphas[block % 2], 8);
    // Reusing the DXT1 colour parts shifted by one block here, and by two below, also puts blocks
    // with colour 0 not above colour 1 into DXT3 and DXT5. There they must still decode as four
    // colours, so a decoder that applies the DXT1 rule to them is caught.
    std::memcpy(dxt3 + block * 16 + 8, dxt1 + ((block + 1) % 4) * 8, 8);
    std::memcpy(dxt5 + block * 16 + 8, dxt1 + ((block + 2) % 4) * 8, 8);
  }
  const struct {
    D3DFORMAT Format;
    const uint8_t* Blocks;
  } cases[] = {{D3DFMT_DXT1, dxt1}, {D3DFMT_DXT3, dxt3}, {D3DFMT_DXT5, dxt5}};
  for (const auto& c : cases) {
    IDirect3DTexture9* compressed = nullptr;
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, c.Format, D3DPOOL_MANAGED, &compressed, nullptr), D3D_OK);
    ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    // Before anything is written, the texture holds blocks of zeros.
    const uint8_t zeros[64] = {};
    // Zero blocks have equal colours and index 0 throughout, so they decode to black. Their alpha
    // is 255 in DXT1 but 0 in DXT3 and DXT5, so the alpha pass expects white for the first and
    // black for the others.
    const std::vector<D3DCOLOR> fresh = DecodeS3tc(c.Format, zeros);
    // Set anew for each format, because the last passes of the previous format leave linear
    // filtering on, and that would mix neighbouring texels.
    m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    for (DWORD argument : {DWORD(D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE), DWORD(D3DTA_TEXTURE)}) {
      m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
      DrawTextured(compressed);
      const std::vector<D3DCOLOR> drawn = ReadTarget();
      ASSERT_EQ(drawn.size(), size_t(SIZE) * SIZE);
      // A fresh texture decodes to 64 equal texels, so the first stands for the one under the
      // middle pixel. Multiplying an alpha by 0x010101 copies it into all three channels.
      const D3DCOLOR expected = argument == D3DTA_TEXTURE ? fresh[0] & 0xFFFFFFu : (fresh[0] >> 24) * 0x010101u;
      EXPECT_EQ(drawn[static_cast<size_t>(SIZE / 2) * SIZE + SIZE / 2] & 0xFFFFFFu, expected)
          << "format " << c.Format << " before any write";
    }
    const std::vector<D3DCOLOR> texels = DecodeS3tc(c.Format, c.Blocks);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(compressed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A row of blocks is two blocks wide, of 8 or 16 bytes each. The source rows are packed
    // without gaps, while the locked rows are Pitch bytes apart.
    const size_t rowBytes = c.Format == D3DFMT_DXT1 ? 16 : 32;
    for (int row = 0; row < 2; ++row)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, c.Blocks + row * rowBytes, rowBytes);
    compressed->UnlockRect(0);
    // Colours, then alphas as grey; each texel covers 8x8 pixels.
    std::vector<D3DCOLOR> sampled(64, 0);
    // The alpha pass has to come first: it assigns the whole word in sampled, and the colour pass
    // then adds its bits to it. In the other order the alpha pass would wipe out the colours.
    for (DWORD argument : {DWORD(D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE), DWORD(D3DTA_TEXTURE)}) {
      m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
      m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      DrawTextured(compressed);
      const std::vector<D3DCOLOR> drawn = ReadTarget();
      ASSERT_EQ(drawn.size(), size_t(SIZE) * SIZE);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const size_t at = static_cast<size_t>(y) * 8 + x;
          const D3DCOLOR t = texels[at];
          // Reads the middle of the 8x8 pixel patch of a texel, away from its borders. Texel (3,
          // 1), for instance, is read at pixel (28, 12).
          const D3DCOLOR colour = drawn[static_cast<size_t>(y * 8 + 4) * SIZE + x * 8 + 4] & 0xFFFFFFu;
          const bool alpha = argument != D3DTA_TEXTURE;
          EXPECT_PRED3([](D3DCOLOR a, D3DCOLOR b, int t) { return ColourNear(a, b, t); }, colour,
                       alpha ? (t >> 24) * 0x010101u : t & 0xFFFFFFu, 1)
              << "format " << c.Format << " texel " << x << "," << y << (alpha ? " alpha" : " colour");
          // What the device sampled is kept, not what DecodeS3tc computed. The decoder may differ
          // by one from rounding, and that difference would break the exact comparison of the
          // filtered pictures below.
          sampled[at] = alpha ? (colour & 0xFFu) << 24 : sampled[at] | colour;
        }
      // Only after this second pass does sampled hold both alpha and colour, so the plain texture
      // is filled here.
      if (argument == D3DTA_TEXTURE) {
        ASSERT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Eight four-byte texels make the 32 bytes of a row.
        for (int y = 0; y < 8; ++y)
          std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &sampled[static_cast<size_t>(y) * 8], 32);
        plain->UnlockRect(0);
      }
    }
    // Both textures now hold the same texels, so linear filtering must give the same picture to
    // the last bit. A difference means that filtering works on something other than the sampled
    // texels, for instance in its treatment of transparent ones.
    for (DWORD argument : {DWORD(D3DTA_TEXTURE), DWORD(D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE)}) {
      m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
      m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      m_Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      DrawTextured(compressed);
      // The picture is copied out before the plain texture is drawn over it in the same target.
      const std::vector<D3DCOLOR> filtered = ReadTarget();
      DrawTextured(plain);
      EXPECT_EQ(filtered, ReadTarget()) << "format " << c.Format << " argument " << argument;
    }
    m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    compressed->Release();
    plain->Release();
  }
}

// Opaque as far as the device can tell: formats without alpha always, DXT1
// and DXT3 by their blocks, level by level, as they were last written;
// formats with alpha otherwise never.
TEST_F(RESOURCE_TEST, TexturesTellWhetherTheyAreOpaque) {
  auto make = [&](D3DFORMAT format, UINT levels) {
    IDirect3DTexture9* texture = nullptr;
    // A lambda that returns a value cannot use ASSERT, which returns void. After a failure the
    // pointer given back is the null it started with unless the call set it.
    EXPECT_EQ(m_Device->CreateTexture(8, 8, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK) << format;
    return texture;
  };
  // Every block of a level the same.
  auto fill = [](IDirect3DTexture9* texture, UINT level, const uint8_t* block, size_t bytes) {
    D3DLOCKED_RECT locked;
    // ASSERT leaves just this lambda, so after a failed lock the test itself carries on and the
    // checks below report the consequence.
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    // Rounding up counts a partly used block as a whole one: heights of 8, 4 and 2 give 2, 1 and 1
    // rows of blocks.
    for (UINT row = 0; row < (desc.Height + 3) / 4; ++row)
      for (UINT column = 0; column < (desc.Width + 3) / 4; ++column)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch + column * bytes, block, bytes);
    texture->UnlockRect(level);
  };
  EXPECT_FALSE(D3D9IsTextureOpaque(nullptr));
  IDirect3DTexture9* plain = make(D3DFMT_X8R8G8B8, 1);
  IDirect3DTexture9* withAlpha = make(D3DFMT_A8R8G8B8, 1);
  EXPECT_TRUE(D3D9IsTextureOpaque(plain));
  EXPECT_FALSE(D3D9IsTextureOpaque(withAlpha));

  // DXT1: blocks of zeros are opaque black; a three-colour block is opaque
  // until a texel takes index 3.
  IDirect3DTexture9* dxt1 = make(D3DFMT_DXT1, 2);
  EXPECT_TRUE(D3D9IsTextureOpaque(dxt1));
  // Colour 0 is 0xF800, above 0x001F, so this is a four-colour block. Its texels all take index 3,
  // which is an opaque mix here, so a test that looks for index 3 without looking at the mode
  // would answer wrongly.
  const uint8_t fourColours[8] = {0x00, 0xF8, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // The same two colours the other way round make a three-colour block. 0xAA is index 2 four
  // times, the opaque halfway mix.
  const uint8_t threeColours[8] = {0x1F, 0x00, 0x00, 0xF8, 0xAA, 0xAA, 0xAA, 0xAA};
  uint8_t transparent[8];
  std::memcpy(transparent, threeColours, 8);
  transparent[7] = 0xEA;  // the last texel: index 3
  fill(dxt1, 0, fourColours, 8);
  fill(dxt1, 1, threeColours, 8);
  EXPECT_TRUE(D3D9IsTextureOpaque(dxt1));
  fill(dxt1, 1, transparent, 8);
  EXPECT_FALSE(D3D9IsTextureOpaque(dxt1)) << "a transparent texel in the smaller level";
  // Overwriting the transparent block must turn the answer back to opaque, so the result has to
  // follow the latest write and not merely remember that transparency was once seen.
  fill(dxt1, 1, fourColours, 8);
  EXPECT_TRUE(D3D9IsTextureOpaque(dxt1));

  // DXT3: full alpha everywhere or not; DXT5 is never told.
  IDirect3DTexture9* dxt3 = make(D3DFMT_DXT3, 1);
  EXPECT_FALSE(D3D9IsTextureOpaque(dxt3)) << "blocks of zeros are transparent";
  uint8_t explicitAlpha[16];
  std::memset(explicitAlpha, 0xFF, 8);
  std::memcpy(explicitAlpha + 8, fourColours, 8);
  fill(dxt3, 0, explicitAlpha, 16);
  EXPECT_TRUE(D3D9IsTextureOpaque(dxt3));
  // Byte 5 holds texels 10 and 11. Lowering its high half from F to E gives texel 11 an alpha of
  // 14 out of 15, and that single step is enough to make the texture not opaque.
  explicitAlpha[5] = 0xEF;
  fill(dxt3, 0, explicitAlpha, 16);
  EXPECT_FALSE(D3D9IsTextureOpaque(dxt3));
  IDirect3DTexture9* dxt5 = make(D3DFMT_DXT5, 1);
  // Both end alphas are 0xFF and the codes are zero, so the texels really all have full alpha. The
  // answer is still expected to be false, because DXT5 blocks are not examined.
  uint8_t interpolated[16] = {0xFF, 0xFF};
  std::memcpy(interpolated + 8, fourColours, 8);
  fill(dxt5, 0, interpolated, 16);
  EXPECT_FALSE(D3D9IsTextureOpaque(dxt5));

  for (IDirect3DTexture9* texture : {plain, withAlpha, dxt1, dxt3, dxt5}) texture->Release();
}

TEST_F(RESOURCE_TEST, LockedRectanglesMipLevelsAndCubeFaces) {
  IDirect3DTexture9* texture = nullptr;
  // A level count of 0 asks for the full chain, which for 8x8 is 8, 4, 2 and 1 texels wide: four
  // levels.
  ASSERT_EQ(m_Device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(2, &desc);
  EXPECT_EQ(desc.Width, 2u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF0000FFu;
  texture->UnlockRect(0);
  // The right and bottom edges are exclusive, so this is columns 4 to 7 over the full height.
  RECT right{4, 0, 8, 8};
  ASSERT_EQ(texture->LockRect(0, &locked, &right, 0), D3D_OK);
  // The refused call is given the same locked as the first, and the loop below writes through it.
  // The test therefore depends on a failed lock leaving the pointer and pitch as they were.
  EXPECT_EQ(texture->LockRect(0, &locked, &right, 0), D3DERR_INVALIDCALL) << "already locked";
  // pBits points at the corner of the locked rectangle, not of the level, so x from 0 to 3 reaches
  // columns 4 to 7.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFFFFFF00u;
  texture->UnlockRect(0);
  // A right edge of 9 is one column beyond the level's width of 8.
  RECT outside{4, 0, 9, 8};
  EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  // Point sampling keeps the border between the halves sharp. Each texel covers eight pixels, so
  // pixel 10 shows column 1 and pixel 54 shows column 6.
  m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  EXPECT_COLOUR_NEAR(DrawTextured(texture, 10, 32), 0x0000FFu, 0);
  EXPECT_COLOUR_NEAR(DrawTextured(texture, 54, 32), 0xFFFF00u, 0);
  // Reading a level back gives what was written.
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(locked.pBits)[7], 0xFFFFFF00u);
  texture->UnlockRect(0);
  texture->Release();

  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(m_Device->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  // One face is green and the other five red, so sampling the wrong face shows as red.
  for (DWORD face = 0; face < 6; ++face) {
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
            face == D3DCUBEMAP_FACE_POSITIVE_Z ? 0xFF00FF00u : 0xFFFF0000u;
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  // Coordinates (0, 0, 1) from a three-component set look at the +z face.
  struct CUBE_VERTEX {
    float x, y, z, rhw;
    float s, t, r;
  } v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 1}, {63.5f, -0.5f, 0.5f, 1, 0, 0, 1},
            {-0.5f, 63.5f, 0.5f, 1, 0, 0, 1}, {63.5f, 63.5f, 0.5f, 1, 0, 0, 1}};
  m_Device->SetTexture(0, cube);
  // Without the TEXCOORDSIZE3 flag a texture coordinate set has two components, and the third one,
  // which selects the face here, would not be read.
  m_Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  m_Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
  m_Device->SetTexture(0, nullptr);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x00FF00u, 0);
  cube->Release();
}

TEST_F(RESOURCE_TEST, RenderTargetTextureThenSampled) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                    nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  IDirect3DSurface9* back = nullptr;
  // The back buffer is fetched before the target changes so that it can be put back later. The
  // call adds a reference, released at the end.
  m_Device->GetRenderTarget(0, &back);
  IDirect3DSurface9* depth = nullptr;
  // The depth surface matches the 32x32 target that it is used with.
  ASSERT_EQ(m_Device->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(m_Device->SetRenderTarget(0, surface), D3D_OK);
  ASSERT_EQ(m_Device->SetDepthStencilSurface(depth), D3D_OK);
  D3DVIEWPORT9 viewport;
  m_Device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 32u) << "a new target resets the viewport";
  m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0);
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Ending at 15.5 covers columns 0 to 15 of the 32, and the rest keeps the red of the clear.
  DrawRect(-0.5f, -0.5f, 15.5f, 31.5f, 0xFF0000FFu);  // top-left quarter... the left half
  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The texture must stop being the render target before it is sampled. Depth testing is switched
  // off below because no depth surface remains set.
  m_Device->SetRenderTarget(0, back);
  m_Device->SetDepthStencilSurface(nullptr);
  m_Device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // The target's top-left texel lands at the screen's top-left.
  EXPECT_COLOUR_NEAR(DrawTextured(target, 10, 32), 0x0000FFu, 0);
  // The 32 texels stretch over 64 pixels, two each, so pixel 54 shows column 27 in the red half.
  EXPECT_COLOUR_NEAR(DrawTextured(target, 54, 32), 0xFF0000u, 0);
  EXPECT_COLOUR_NEAR(DrawTextured(target, 10, 2), 0x0000FFu, 0);

  // Reading the target back: rows are top first.
  std::vector<D3DCOLOR> pixels = ReadTarget(surface);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  EXPECT_COLOUR_NEAR(pixels[0], 0x0000FFu, 0);
  // Index 31 is the last pixel of the first row, which ties the reading to rows of 32.
  EXPECT_COLOUR_NEAR(pixels[31], 0xFF0000u, 0);
  // Locking a render target's level also reads it back.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(target->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(locked.pBits)[0] & 0xFFFFFFu, 0x0000FFu);
  target->UnlockRect(0);
  surface->Release();
  back->Release();
  depth->Release();
  target->Release();
}

TEST_F(RESOURCE_TEST, StretchRectColorFillUpdateSurfaceAndUpdateTexture) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(m_Device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  RECT top{0, 0, 16, 8};
  ASSERT_EQ(m_Device->ColorFill(rt, nullptr, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);
  // The second fill covers rows 0 to 7, leaving blue in the lower half, so a flipped or misplaced
  // copy would be noticed.
  ASSERT_EQ(m_Device->ColorFill(rt, &top, D3DCOLOR_XRGB(255, 255, 0)), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  m_Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  RECT dest{0, 0, 64, 64};
  // Each source pixel becomes 4x4 pixels. Row 10 then comes from source row 2, yellow, and row 50
  // from source row 12, blue.
  ASSERT_EQ(m_Device->StretchRect(rt, nullptr, back, &dest, D3DTEXF_POINT), D3D_OK);
  EXPECT_COLOUR_NEAR(Pixel(10, 10), 0xFFFF00u, 0);
  EXPECT_COLOUR_NEAR(Pixel(10, 50), 0x0000FFu, 0);

  // System memory to a default-pool texture, a part of a surface at an offset.
  IDirect3DSurface9* system = nullptr;
  ASSERT_EQ(m_Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  system->LockRect(&locked, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFFFF00FFu;
  system->UnlockRect();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  texture->GetSurfaceLevel(0, &level);
  // The 4x4 source lands on columns 4 to 7 and rows 0 to 3. Pixel (54, 10) shows texel (6, 1)
  // inside it, and pixel (54, 50) shows texel (6, 6), which was not written and must be black.
  POINT at{4, 0};
  ASSERT_EQ(m_Device->UpdateSurface(system, nullptr, level, &at), D3D_OK);
  m_Device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  EXPECT_COLOUR_NEAR(DrawTextured(texture, 54, 10), 0xFF00FFu, 0);
  EXPECT_COLOUR_NEAR(DrawTextured(texture, 54, 50), 0x000000u, 0);
  EXPECT_EQ(m_Device->UpdateSurface(level, nullptr, system, nullptr), D3DERR_INVALIDCALL) << "wrong direction";

  IDirect3DTexture9* source = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
  source->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF00FF00u;
  source->UnlockRect(0);
  EXPECT_EQ(m_Device->SetTexture(0, source), D3DERR_INVALIDCALL) << "system memory is not sampled";
  ASSERT_EQ(m_Device->UpdateTexture(source, texture), D3D_OK);
  // This pixel shows texel (1, 6), which the earlier partial copy did not reach, so the green can
  // come only from UpdateTexture.
  EXPECT_COLOUR_NEAR(DrawTextured(texture, 10, 50), 0x00FF00u, 0);

  level->Release();
  texture->Release();
  source->Release();
  system->Release();
  back->Release();
  rt->Release();
}

TEST_F(RESOURCE_TEST, ProgramsGivenAsTextWithConstants) {
  // The program uses a_Position, vc and v_Diffuse without declaring them, so the device has to
  // supply those declarations when it compiles the text. In the pixel program below, the sampler
  // s0 is declared by the text itself.
  const char* vertexText =
      "void main() {\n"
      "  gl_Position = vec4(a_Position.xyz, 1.0) * 1.0;\n"
      "  gl_Position.x = dot(vec4(a_Position.xyz, 1.0), vc[0]);\n"
      "  v_TexCoord[0] = a_TexCoord0;\n"
      "  v_Diffuse = vc[1];\n"
      "}\n";
  const char* pixelText =
      "uniform sampler2D s0;\n"
      "void main() { ps_Colour = v_Diffuse * pc[0] + texture(s0, v_TexCoord[0].xy) * pc[1]; }\n";
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  // The usual parameter type is a pointer to DWORD tokens, but here it carries zero-terminated
  // text, hence the cast.
  ASSERT_EQ(m_Device->CreateVertexShader(reinterpret_cast<const DWORD*>(vertexText), &vertex), D3D_OK);
  ASSERT_EQ(m_Device->CreatePixelShader(reinterpret_cast<const DWORD*>(pixelText), &pixel), D3D_OK);
  // The name nothing is not declared, so compiling must fail and leave the output pointer null.
  const char* broken = "void main() { ps_Colour = nothing; }\n";
  IDirect3DPixelShader9* bad = nullptr;
  EXPECT_EQ(m_Device->CreatePixelShader(reinterpret_cast<const DWORD*>(broken), &bad), D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);

  UINT size = 0;
  vertex->GetFunction(nullptr, &size);
  // The reported size includes the terminating zero of the text.
  EXPECT_EQ(size, std::strlen(vertexText) + 1);

  IDirect3DTexture9* texture = MakeTexture(0xFF0000FFu, 0xFF0000FFu);
  m_Device->SetTexture(0, texture);
  m_Device->SetVertexShader(vertex);
  m_Device->SetPixelShader(pixel);
  // The dot product with this row gives 0.5 * x, which halves the quad's width about the centre
  // and leaves the outer quarters of the target bare.
  const float xRow[4] = {0.5f, 0.0f, 0.0f, 0.0f};  // squeeze x into the middle half
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float weights[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  m_Device->SetVertexShaderConstantF(0, xRow, 1);
  m_Device->SetVertexShaderConstantF(1, green, 1);
  // Counts are in registers of four floats, so the eight weights fill pc[0] and pc[1].
  m_Device->SetPixelShaderConstantF(0, weights, 2);
  DrawWorldQuad(0xFFFFFFFFu);
  // Green from vc[1] plus blue from the texture, both weighted by one, makes cyan.
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x00FFFFu, 1);
  EXPECT_COLOUR_NEAR(Pixel(5, 32), 0x000000u, 0);
  // A fixed-function vertex stage feeds a program's pixel stage.
  m_Device->SetVertexShader(nullptr);
  ClearAll();
  // Without the vertex program x is no longer halved, so the quad reaches pixel 5. White plus blue
  // goes past full strength and is clamped to white.
  DrawWorldQuad(0xFFFFFFFFu);
  EXPECT_COLOUR_NEAR(Pixel(5, 32), 0xFFFFFFu, 1) << "diffuse white plus blue";
  // Two registers from 255 would need register 256, one more than the 256 available.
  EXPECT_EQ(m_Device->SetVertexShaderConstantF(255, xRow, 2), D3DERR_INVALIDCALL);
  m_Device->SetPixelShader(nullptr);
  m_Device->SetTexture(0, nullptr);
  texture->Release();
  vertex->Release();
  pixel->Release();
}

TEST_F(RESOURCE_TEST, TextureWrittenOnAnotherThreadIsUploadedBeforeDrawing) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(m_Device->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  // Drawing before any write must give black, and it makes the device use the texture once, so the
  // later write has to replace contents already drawn.
  EXPECT_COLOUR_NEAR(DrawTextured(texture), 0x000000u, 0);
  // A movie's streaming thread copies a frame in; the device's thread draws.
  std::thread writer([texture] {
    D3DLOCKED_RECT locked;
    // A failed lock just ends the thread. The colour check after the join then fails, because the
    // new frame never arrived.
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD))) return;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF10E030u;
    texture->UnlockRect(0);
  });
  // The join finishes the lock, copy and unlock before the draw starts, so the two threads do not
  // touch the texture at the same time.
  writer.join();
  EXPECT_COLOUR_NEAR(DrawTextured(texture), 0x10E030u, 0);

  // Written while unbound, and a draw without it comes first: binding it later still uploads it.
  std::thread second([texture] {
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD))) return;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF204060u;
    texture->UnlockRect(0);
  });
  second.join();
  // DrawTextured left no texture bound, so this draw does not involve the rewritten one. It must
  // not lose the note that an upload is still due.
  DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF808080u);
  EXPECT_COLOUR_NEAR(DrawTextured(texture), 0x204060u, 0);
  texture->Release();
}

TEST_F(RESOURCE_TEST, DrawsThatWouldReadPastABufferAreRefused) {
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(m_Device->CreateVertexBuffer(4 * sizeof(SCREEN_VERTEX), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(m_Device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
  const uint16_t list[6] = {0, 1, 2, 2, 1, 40};  // one index beyond the four vertices
  void* data = nullptr;
  indices->Lock(0, 0, &data, 0);
  std::memcpy(data, list, sizeof list);
  indices->Unlock();
  m_Device->SetFVF(SCREEN_FVF);
  m_Device->SetStreamSource(0, vertices, 0, sizeof(SCREEN_VERTEX));
  m_Device->SetIndices(indices);
  // A strip of two triangles reads vertices 0 to 3, exactly what the buffer holds. Starting at
  // vertex 1 in the next call would need vertex 4.
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  // A million triangles ask for three million vertices, far beyond the four there are.
  EXPECT_EQ(m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1000000), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
  // The second triangle contains index 40. The range of four vertices passed in does not mention
  // it, so the device has to look at the indices themselves.
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 1), D3DERR_INVALIDCALL)
      << "the base vertex moves index 2 past the end";
  // Index 0 with a base of -1 would read before the first vertex.
  EXPECT_EQ(m_Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 1), D3DERR_INVALIDCALL);
  m_Device->SetStreamSource(0, nullptr, 0, 0);
  m_Device->SetIndices(nullptr);
  vertices->Release();
  indices->Release();
}

TEST_F(RESOURCE_TEST, EventQueryIsMetOnceTheDrawingBeforeItIsDone) {
  IDirect3DQuery9* event = nullptr;
  ASSERT_EQ(m_Device->CreateQuery(D3DQUERYTYPE_EVENT, &event), D3D_OK);
  BOOL done = FALSE;
  // A query that was never issued has no answer to wait for, so this is an error and not S_FALSE.
  EXPECT_EQ(event->GetData(&done, sizeof done, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL) << "not issued yet";

  m_Device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Many full-target draws give the device real work ahead of the event. The last one has i = 199,
  // odd, so the final picture is 0x2040C0.
  for (int i = 0; i < 200; ++i) DrawRect(-0.5f, -0.5f, 63.5f, 63.5f, i % 2 ? 0xFF2040C0u : 0xFFC04020u);
  // Drawing held back by a helper reaches the device before the event.
  static bool pendingDrawn = false;
  // The callback is a lambda without captures, so it reports through a static variable. That keeps
  // its value if the test runs again in the same process, hence the reset.
  pendingDrawn = false;
  D3D9SetPendingDrawing(m_Device, [](void*) { pendingDrawn = true; }, nullptr);
  // Issuing the event must first run the pending callback, otherwise the event could be met while
  // earlier drawing was still held back.
  ASSERT_EQ(event->Issue(D3DISSUE_END), D3D_OK);
  EXPECT_TRUE(pendingDrawn);

  // The answer is a BOOL of four bytes, so one byte of room is refused. A null pointer with a size
  // other than zero is refused as well.
  EXPECT_EQ(event->GetData(&done, 1, D3DGETDATA_FLUSH), D3DERR_INVALIDCALL) << "too small for the answer";
  EXPECT_EQ(event->GetData(nullptr, 4, 0), D3DERR_INVALIDCALL);
  // Only handed over: the answer may be either.
  const HRESULT flushed = event->GetData(nullptr, 0, D3DGETDATA_FLUSH);
  EXPECT_TRUE(flushed == S_OK || flushed == S_FALSE);
  // Polled with a flush, it is met; a met event stays met.
  HRESULT answer = S_FALSE;
  // The limit ends the test if the event is never met. The loop also stops on an error code, which
  // the check below then reports.
  for (int polls = 0; polls < 100000000 && answer == S_FALSE; ++polls)
    answer = event->GetData(&done, sizeof done, D3DGETDATA_FLUSH);
  EXPECT_EQ(answer, S_OK);
  EXPECT_TRUE(done);
  // Asked again without a flush, the query must still answer at once.
  EXPECT_EQ(event->GetData(&done, sizeof done, 0), S_OK);
  EXPECT_COLOUR_NEAR(Pixel(32, 32), 0x2040C0u, 0);
  // A count of 0 shows that this was the last reference, so the device keeps none of its own to
  // the query.
  EXPECT_EQ(event->Release(), 0u);
}

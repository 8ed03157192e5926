// HEIGHT_FIELD: building the grid from the height map, its lighting and
// strip indices, and drawing it with its cloud overlay.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include "platform/graphics/d3dx_object.h"
#include "render/height_field.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "render/renderer.h"

namespace
{
// Vertices a 16-bit index reaches.
constexpr uint32_t SHORT_INDEX_LIMIT = 65536;

// The eight neighbours in the walking order, the first repeated at the end.
constexpr int NEIGHBOURS[9][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

} // namespace

// The box starts inside out, with its minimum at the largest float and its maximum at the lowest,
// so that an unfilled box is not mistaken for one at the origin. Build takes the grid's spacing
// and origin from it, so it must hold real corners before then.
HEIGHT_FIELD::HEIGHT_FIELD()
    : m_BoxMin(FLT_MAX, FLT_MAX, FLT_MAX), m_BoxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX)
{
}

HEIGHT_FIELD::~HEIGHT_FIELD()
{
    // The index selection goes with the buffers here, since it points at one of them without
    // holding a reference.
    ReleaseBuffers();
    // The image is read once and not shared, unless the loader handed out a
    // listed texture (the blank one) in its place.
    if (m_Image && g_Renderer && g_Renderer->GetTextureName(m_Image))
        g_Renderer->ReleaseTexture(m_Image);
    else
        delete m_Image;
    m_Image = nullptr;
    // These textures are shared through the renderer and are given back to it. With the renderer
    // already gone there is nobody to take them, and only the pointers are cleared.
    if (g_Renderer)
    {
        for (TEXTURE* texture : {m_BaseTexture, m_SecondTexture, m_CloudMap})
            if (texture)
                g_Renderer->ReleaseTexture(texture);
    }
    m_BaseTexture = m_SecondTexture = m_CloudMap = nullptr;
}

// Derives the eight corners and six faces from the box as it stands at the time of the call. Build
// calls it first, so both describe the loader's box and not the one widened by the vertices later.
void HEIGHT_FIELD::ComputeBoxShape()
{
    // Bit 0 of i picks the x end, bit 1 the y end and bit 2 the z end: corner 5, binary 101, has
    // the maximum x, the minimum y and the maximum z.
    for (int i = 0; i < 8; ++i)
        m_Corners[i] = VECTOR3((i & 1) ? m_BoxMax.x : m_BoxMin.x, (i & 2) ? m_BoxMax.y : m_BoxMin.y,
                               (i & 4) ? m_BoxMax.z : m_BoxMin.z);
    // Each face normal points out of the box. Three faces pass through the minimum corner and
    // three through the maximum, which is enough because each corner lies on three faces.
    m_FacePlanes[0].FromPointAndNormal(m_BoxMin, VECTOR3(-1, 0, 0));
    m_FacePlanes[1].FromPointAndNormal(m_BoxMin, VECTOR3(0, -1, 0));
    m_FacePlanes[2].FromPointAndNormal(m_BoxMin, VECTOR3(0, 0, -1));
    m_FacePlanes[3].FromPointAndNormal(m_BoxMax, VECTOR3(1, 0, 0));
    m_FacePlanes[4].FromPointAndNormal(m_BoxMax, VECTOR3(0, 1, 0));
    m_FacePlanes[5].FromPointAndNormal(m_BoxMax, VECTOR3(0, 0, 1));
}

// Turns the locked image into vertices, lights them from their neighbours, links them into one
// strip and copies both arrays to the device. The order matters: heights need the range of the
// whole image, and normals need the positions of all neighbours. A false return can still leave a
// grid in memory, when only the device buffers failed.
bool HEIGHT_FIELD::Build(FILEREADER* source, const HEIGHT_FIELD_LIGHTING& vertexColour)
{
    ComputeBoxShape();
    if (!m_Image || !m_Image->GetTexture())
        return false;
    D3DSURFACE_DESC description = {};
    if (FAILED(m_Image->GetTexture()->GetLevelDesc(0, &description)))
        return false;
    const int width = int(description.Width);
    const int height = int(description.Height);
    m_ImageWidth = width;
    m_ImageHeight = height;
    // A grid needs two rows and two columns: a map one texel wide or high
    // has no cells (and would divide by zero below).
    if (width < 2 || height < 2 || description.Format != D3DFMT_A8R8G8B8)
        return false;
    D3DLOCKED_RECT locked = {};
    if (!m_Image->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY))
        return false;
    // Rows are found by the pitch, because a locked surface may pad its rows beyond four bytes per
    // texel. The result reads as 0xAARRGGBB. The lambda is valid only until the image is unlocked.
    auto pixel = [&](int column, int row) {
        uint32_t value = 0;
        std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch) +
                                size_t(column) * 4,
                    4);
        return value;
    };

    // Spacing of the grid and the range of the image's values.
    m_StepX = (m_BoxMax.x - m_BoxMin.x) / float(width - 1);
    // A grid of n rows has n - 1 gaps, so the last row lands on the far edge: 5 rows over a depth
    // of 100 lie 25 apart.
    m_StepZ = (m_BoxMax.z - m_BoxMin.z) / float(height - 1);
    m_HeightScale = m_BoxMax.y - m_BoxMin.y + 1.0f;
    // The low 24 bits together form one height number, with red the most significant part. The two
    // ends start reversed so that the first texel sets both.
    uint32_t lowest = 0xFFFFFFu, highest = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const uint32_t value = pixel(column, row) & 0xFFFFFFu;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    m_LowestValue = lowest;
    m_ValueRange = float(highest - lowest);

    // Positions, colours and texture coordinates; the image's top row
    // lies on the maximum z edge.
    const VECTOR3 origin = m_BoxMin;
    m_VertexCount = uint32_t(width) * uint32_t(height);
    m_Vertices.assign(m_VertexCount, HEIGHT_FIELD_VERTEX{});
    // The steps divide by the number of texels and not of gaps, so the last column stops one step
    // short of the full scale: 4 columns at scale 1 get 0, 0.25, 0.5 and 0.75.
    const float uStep0 = m_UScale0 / float(width), vStep0 = m_VScale0 / float(height);
    const float uStep1 = m_UScale1 / float(width), vStep1 = m_VScale1 / float(height);
    float v0 = 0.0f, v1 = 0.0f;
    for (int row = 0; row < height; ++row, v0 += vStep0, v1 += vStep1)
    {
        float u0 = 0.0f, u1 = 0.0f;
        for (int column = 0; column < width; ++column, u0 += uStep0, u1 += uStep1)
        {
            const uint32_t texel = pixel(column, height - 1 - row);
            const uint32_t value = texel & 0xFFFFFFu;
            // A flat image has a range of zero and puts all vertices at the bottom instead of
            // dividing by it. Otherwise, values from 0x100 to 0x300 give a texel of 0x200 the
            // fraction 256 / 512 = 0.5.
            const float fraction = m_ValueRange != 0.0f ? float(value - lowest) / m_ValueRange : 0.0f;
            HEIGHT_FIELD_VERTEX& vertex = m_Vertices[size_t(row) * size_t(width) + size_t(column)];
            vertex.x = origin.x + float(column) * m_StepX;
            vertex.z = origin.z + float(row) * m_StepZ;
            vertex.y = origin.y + fraction * m_HeightScale;
            // The image's alpha is kept as the blend weight between the two textures. White is the
            // colour that remains when no lighting function is given.
            vertex.colour = (texel & 0xFF000000u) | 0x00FFFFFFu;
            vertex.u0 = u0;
            vertex.v0 = v0;
            vertex.u1 = u1;
            vertex.v1 = v1;
            m_BoxMin = VECTOR3(std::min(m_BoxMin.x, vertex.x), std::min(m_BoxMin.y, vertex.y),
                               std::min(m_BoxMin.z, vertex.z));
            m_BoxMax = VECTOR3(std::max(m_BoxMax.x, vertex.x), std::max(m_BoxMax.y, vertex.y),
                               std::max(m_BoxMax.z, vertex.z));
        }
    }
    // Nothing between the lock and this line returns early, so the image is not left locked.
    m_Image->Unlock(0, 0);

    // Normals from the planes to each pair of neighbours, then the light.
    auto position = [&](int column, int row) {
        const HEIGHT_FIELD_VERTEX& v = m_Vertices[size_t(row) * size_t(width) + size_t(column)];
        return VECTOR3(v.x, v.y, v.z);
    };
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const VECTOR3 centre = position(column, row);
            VECTOR3 sum(0, 0, 0);
            int contributions = 0;
            for (int i = 0; i < 8; ++i)
            {
                // Each pass takes two successive neighbours, which form a triangle with the
                // centre. An inner vertex has eight such triangles, one on an edge four and one in
                // a corner two.
                const int ec = column + NEIGHBOURS[i][0], er = row + NEIGHBOURS[i][1];
                const int lc = column + NEIGHBOURS[i + 1][0], lr = row + NEIGHBOURS[i + 1][1];
                if (ec < 0 || er < 0 || ec >= width || er >= height || lc < 0 || lr < 0 || lc >= width ||
                    lr >= height)
                    continue;
                PLANE plane;
                // The later neighbour goes before the earlier one. This order decides which side
                // the normal points to, so all triangles must keep it or their normals would
                // cancel in the sum.
                plane.FromPoints(centre, position(lc, lr), position(ec, er));
                sum = sum + plane.GetNormal();
                ++contributions;
            }
            VECTOR3 normal = contributions ? sum * (1.0f / float(contributions)) : VECTOR3(0, 1, 0);
            normal.Normalise();
            if (vertexColour)
            {
                HEIGHT_FIELD_VERTEX& vertex = m_Vertices[size_t(row) * size_t(width) + size_t(column)];
                // Only the colour is replaced; the alpha still holds the texture blend. Positions
                // are not touched, so vertices lit later in the loop still see the right
                // neighbours.
                vertex.colour = (vertex.colour & 0xFF000000u) | (vertexColour(centre, normal) & 0x00FFFFFFu);
            }
        }

    // One strip over all row pairs, joined by degenerate triangles.
    m_Indices.clear();
    m_Indices.reserve(size_t(height - 1) * size_t(2 * width + 2));
    for (int row = 0; row + 1 < height; ++row)
    {
        // Each row pair adds 2 * width + 2 indices. For a grid of 3 by 3 the first pair gives 0 3
        // 1 4 2 5 and the joint 5 3, and the second starts 3 6 4. The triangles across the joint
        // repeat an index and cover no area. The even length per pair keeps the same winding in
        // each pair.
        for (int column = 0; column < width; ++column)
        {
            m_Indices.push_back(uint32_t(row * width + column));
            m_Indices.push_back(uint32_t((row + 1) * width + column));
        }
        m_Indices.push_back(uint32_t((row + 1) * width + width - 1));
        m_Indices.push_back(uint32_t((row + 1) * width));
    }
    // A strip of n indices holds n - 2 triangles, the degenerate ones included: the 3 by 3 grid
    // has 16 indices and 14 triangles.
    m_TriangleCount = uint32_t(m_Indices.size()) - 2;
    // Past 65,536 vertices a 16-bit index would wrap onto the wrong vertex.
    m_WideIndices = m_VertexCount > SHORT_INDEX_LIMIT;

    const bool made = CreateBuffers();

    // The cloud overlay.
    if (g_Renderer && !m_CloudMap)
    {
        m_CloudMap = g_Renderer->LoadTexture(CLOUD_MAP_NAME, source);
        // The blank texture stands for a cloud map that did not load. Its reference is given back
        // and the pointer cleared, which makes Render leave out the overlay.
        if (m_CloudMap && m_CloudMap == g_Renderer->GetBlankTexture())
        {
            g_Renderer->ReleaseTexture(m_CloudMap);
            m_CloudMap = nullptr;
        }
    }
    return made;
}

// Fills new device buffers from the grid kept in memory, both for Build and after a device reset.
// The old ones are released first, so a call that fails does not leave a stale buffer behind.
bool HEIGHT_FIELD::CreateBuffers()
{
    ReleaseBuffers();
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || m_Vertices.empty() || m_Indices.empty())
        return false;
    const UINT vertexBytes = UINT(m_Vertices.size() * sizeof(HEIGHT_FIELD_VERTEX));
    if (FAILED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, HEIGHT_FIELD_FVF, D3DPOOL_DEFAULT,
                                          &m_VertexBuffer, nullptr)) ||
        !m_VertexBuffer)
    {
        m_VertexBuffer = nullptr;
        return false;
    }
    void* data = nullptr;
    if (FAILED(m_VertexBuffer->Lock(0, 0, &data, 0)) || !data)
    {
        ReleaseBuffers();
        return false;
    }
    std::memcpy(data, m_Vertices.data(), vertexBytes);
    m_VertexBuffer->Unlock();

    const UINT indexSize = m_WideIndices ? 4 : 2;
    const UINT indexBytes = UINT(m_Indices.size()) * indexSize;
    if (FAILED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, m_WideIndices ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                         D3DPOOL_DEFAULT, &m_IndexBuffer, nullptr)) ||
        !m_IndexBuffer)
    {
        // Render needs both buffers, so without indices it draws nothing, though the vertex buffer
        // remains.
        m_IndexBuffer = nullptr;
        return false; // the vertex buffer stays, as built so far
    }
    if (FAILED(m_IndexBuffer->Lock(0, 0, &data, 0)) || !data)
    {
        D3DXReleaseAndClear(m_IndexBuffer);
        return false;
    }
    if (m_WideIndices)
        std::memcpy(data, m_Indices.data(), indexBytes);
    else
    {
        // The indices are held as 32 bits in memory and narrowed here one by one. The cast loses
        // nothing, because m_WideIndices is false only when the last vertex number is at most
        // 65,535.
        auto* out = static_cast<uint16_t*>(data);
        for (size_t i = 0; i < m_Indices.size(); ++i)
            out[i] = uint16_t(m_Indices[i]);
    }
    m_IndexBuffer->Unlock();
    return true;
}

void HEIGHT_FIELD::ReleaseBuffers()
{
    D3DXReleaseAndClear(m_VertexBuffer);
    D3DXReleaseAndClear(m_IndexBuffer);
    // The selection would otherwise point at a released buffer. Render then falls back to the
    // grid's own strip until a new selection is made.
    m_SelectedIndexBuffer = nullptr;
}

IDirect3DIndexBuffer9* HEIGHT_FIELD::ResetIndexSelection()
{
    m_SelectedIndexBuffer = m_IndexBuffer;
    return m_SelectedIndexBuffer;
}

void HEIGHT_FIELD::OnLostDevice()
{
    // Direct3D 9 refuses to reset a device while default-pool resources exist, so both buffers
    // must be gone before the reset.
    ReleaseBuffers();
}

bool HEIGHT_FIELD::OnResetDevice()
{
    // Nothing built yet is nothing to restore.
    return m_Vertices.empty() || CreateBuffers();
}

bool HEIGHT_FIELD::Render(CAMERA_NODE*)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    // Without a selection the grid's own strip is drawn.
    IDirect3DIndexBuffer9* indices = m_SelectedIndexBuffer ? m_SelectedIndexBuffer : m_IndexBuffer;
    // Having nothing to draw counts as success, for example between the loss of the device and its
    // reset.
    if (!indices || !m_VertexBuffer || !device)
        return true;
    device->SetStreamSource(0, m_VertexBuffer, 0, sizeof(HEIGHT_FIELD_VERTEX));
    r->SetVertexShader(nullptr);
    r->SetFVF(HEIGHT_FIELD_FVF);
    device->SetIndices(indices);

    // The vertex colours carry the light.
    r->SetLighting(FALSE);
    r->SetSpecularEnable(FALSE);
    r->SetTexture(m_BaseTexture, 0);
    r->SetTexCoordIndex(0, 0);
    r->SetTexCoordIndex(1, 1);
    if (m_SecondTexture)
    {
        // Stage 0 passes on the plain base texture. The light comes in only at stage 2, after the
        // blend, so that it darkens both textures alike.
        r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        // The vertex alpha chooses between the two textures.
        r->SetTexture(m_SecondTexture, 1);
        // The result is second * a + base * (1 - a), with a the vertex alpha: 255 shows only the
        // second texture, 0 only the base and 128 about half of each.
        r->SetColourOp(1, D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
        r->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        r->SetTexture(nullptr, 2);
        r->SetColourOp(2, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
        r->SetAlphaOp(2, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
        r->DisableStagesFrom(3);
    }
    else
    {
        // With a single texture there is nothing to blend, so the light is multiplied in at stage
        // 0.
        r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE);
        r->DisableStagesFrom(1);
    }
    r->SetAlphaBlendEnable(FALSE);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, m_VertexCount, 0, m_TriangleCount);
    ++r->m_DrawCallCount;

    if (m_CloudMap)
    {
        r->SetTexture(m_CloudMap, 0);
        r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->DisableStagesFrom(1);
        r->SetSrcBlend(D3DBLEND_SRCALPHA);
        r->SetDestBlend(D3DBLEND_INVSRCALPHA);
        r->SetAlphaBlendEnable(TRUE);
        // The coordinates come from the camera-space position and not from the vertices, so the
        // cloud matrix alone decides where the clouds fall. It is used with three components,
        // hence the count below.
        r->SetTexCoordIndex(0, D3DTSS_TCI_CAMERASPACEPOSITION);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        const MATRIX& cloud = m_CloudMatrix ? *m_CloudMatrix : r->GetIdentityMatrix();
        device->SetTransform(D3DTS_TEXTURE0, reinterpret_cast<const D3DMATRIX*>(&cloud));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, m_VertexCount, 0, m_TriangleCount);
        r->SetTexCoordIndex(0, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        // The transform flags were set on the device directly, so the renderer's own record is
        // brought into line by hand. Otherwise the two would disagree on stage 0.
        r->m_TextureTransformFlags[0] = D3DTTFF_DISABLE;
    }
    return true;
}

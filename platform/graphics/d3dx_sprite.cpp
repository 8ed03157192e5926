/*
 * Queues textured rectangles as screen-space quads and draws them in batches through Direct3D 9.
 * Begin saves and sets device state as its flags ask, Draw computes the corners at once and queues
 * them, Flush sorts and draws the queue, and End flushes and puts the state back. Draw, Flush and
 * End fail outside a Begin/End pair, while the transform can be set at any time and affects later
 * draws only. Each queued quad holds a texture reference until the queue is cleared.
 */
#include "platform/graphics/d3dx_sprite.h"

#include <algorithm>
#include <vector>

#include "platform/graphics/d3dx_object.h"
#include "platform/graphics/d3dx_state_block.h"

namespace {

class D3DX_SPRITE final : public D3DX_OBJECT<ID3DXSprite> {
public:
    explicit D3DX_SPRITE(IDirect3DDevice9* device) : m_Device(device)
    {
        m_Device->AddRef();
        D3DXMatrixIdentity(&m_Transform);
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return D3DXHandOut(m_Device, device); }

    HRESULT GetTransform(D3DXMATRIX* transform) override
    {
        if (!transform)
            return D3DERR_INVALIDCALL;
        *transform = m_Transform;
        return D3D_OK;
    }

    HRESULT SetTransform(const D3DXMATRIX* transform) override
    {
        if (!transform)
            return D3DERR_INVALIDCALL;
        m_Transform = *transform;
        return D3D_OK;
    }

    HRESULT Begin(DWORD flags) override
    {
        if (m_Begun)
            return D3DERR_INVALIDCALL;
        m_Flags = flags;
        // Capture has to come before Apply2D, or the sprite's own settings would be saved as the
        // caller's.
        if (!(flags & D3DXSPRITE_DONOTSAVESTATE))
            m_Saved.Capture(m_Device);
        if (!(flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE))
            m_Saved.Apply2D(m_Device, (flags & D3DXSPRITE_ALPHABLEND) != 0, true);
        m_Begun = true;
        return D3D_OK;
    }

    // The texture is referenced here, so the caller may release it before the flush. Later changes
    // to the transform do not move a quad already queued.
    HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DXVECTOR3* centre,
                 const D3DXVECTOR3* position, D3DCOLOR colour) override
    {
        if (!m_Begun || !texture)
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc{};
        // The level 0 size divides the texture coordinates below, so a zero size is refused.
        if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0)
            return D3DERR_INVALIDCALL;
        RECT source = sourceRect ? *sourceRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
        D3DXVECTOR3 c = centre ? *centre : D3DXVECTOR3();
        D3DXVECTOR3 p = position ? *position : D3DXVECTOR3();
        float width = float(source.right - source.left), height = float(source.bottom - source.top);
        QUAD quad;
        quad.texture = texture;
        // Depth sorting uses the z of the position as passed in, before centre and transform.
        quad.depth = p.z;
        quad.order = m_Queue.size();
        texture->AddRef();
        const float corners[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
        for (int i = 0; i < 4; ++i) {
            // The centre is subtracted before the transform, so a scale or rotation acts on the
            // position as well. A 16 by 16 sprite at (100, 50) with centre (8, 8) and the identity
            // spans x 92 to 108, stored as 91.5 to 107.5.
            D3DXVECTOR3 local(p.x - c.x + corners[i][0], p.y - c.y + corners[i][1], p.z - c.z), screen;
            D3DXVec3TransformCoord(&screen, &local, &m_Transform);
            D3DX_SCREEN_VERTEX& v = quad.corners[i];
            // Pixel centres sit on whole coordinates: shift by half a pixel so
            // that texels land one-to-one on pixels.
            v.x = screen.x - 0.5f;
            v.y = screen.y - 0.5f;
            v.z = std::clamp(screen.z, 0.0f, 1.0f);
            v.rhw = 1.0f;
            v.colour = colour;
            // Source pixels 64 to 128 of a texture 256 wide give u from 0.25 to 0.5.
            v.u = (source.left + corners[i][0]) / float(desc.Width);
            v.v = (source.top + corners[i][1]) / float(desc.Height);
        }
        m_Queue.push_back(quad);
        return D3D_OK;
    }

    HRESULT Flush() override
    {
        if (!m_Begun)
            return D3DERR_INVALIDCALL;
        // With several sort flags set, texture wins over back to front, and that over front to
        // back. The sorts are stable, so quads that compare equal keep their call order and
        // overlap as drawn.
        if (m_Flags & D3DXSPRITE_SORT_TEXTURE)
            std::stable_sort(m_Queue.begin(), m_Queue.end(),
                             [](const QUAD& a, const QUAD& b) { return a.texture < b.texture; });
        else if (m_Flags & D3DXSPRITE_SORT_DEPTH_BACKTOFRONT)
            std::stable_sort(m_Queue.begin(), m_Queue.end(), [](const QUAD& a, const QUAD& b) { return a.depth > b.depth; });
        else if (m_Flags & D3DXSPRITE_SORT_DEPTH_FRONTTOBACK)
            std::stable_sort(m_Queue.begin(), m_Queue.end(), [](const QUAD& a, const QUAD& b) { return a.depth < b.depth; });
        HRESULT result = D3D_OK;
        m_Device->SetFVF(D3DX_SCREEN_VERTEX_FVF);
        std::vector<D3DX_SCREEN_VERTEX> vertices;
        for (size_t start = 0; start < m_Queue.size();) {
            size_t end = start;
            vertices.clear();
            // Gathers a run of neighbours with one texture into a single draw call. Textures A, A,
            // B, A take three calls unsorted and two when sorted by texture. The run holds at
            // least its first quad, so the outer loop moves on.
            while (end < m_Queue.size() && m_Queue[end].texture == m_Queue[start].texture) {
                const D3DX_SCREEN_VERTEX* q = m_Queue[end].corners;
                // Two triangles sharing the diagonal from corner 0 to corner 2, six vertices per
                // quad.
                for (int index : {0, 1, 2, 0, 2, 3})
                    vertices.push_back(q[index]);
                ++end;
            }
            m_Device->SetTexture(0, m_Queue[start].texture);
            HRESULT drawn = m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(),
                                                      sizeof(D3DX_SCREEN_VERTEX));
            // A failed batch does not stop the others; the last failure is returned.
            if (FAILED(drawn))
                result = drawn;
            start = end;
        }
        // Runs after failures too, so the queue is empty and its texture references are dropped
        // either way.
        ClearQueue();
        return result;
    }

    HRESULT End() override
    {
        if (!m_Begun)
            return D3DERR_INVALIDCALL;
        // Flush refuses to run once m_Begun is false, and it needs the sprite's state still set,
        // so both the restore and the flag come after it.
        HRESULT result = Flush();
        m_Saved.Restore(m_Device);
        m_Begun = false;
        return result;
    }

    HRESULT OnLostDevice() override
    {
        // Closing an open pair releases the queued textures and lets Begin succeed again
        // afterwards.
        if (m_Begun)
            End();
        return D3D_OK;
    }

    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    struct QUAD {
        IDirect3DTexture9* texture;
        float depth;
        size_t order;
        D3DX_SCREEN_VERTEX corners[4];
    };

    ~D3DX_SPRITE() override
    {
        // Quads still queued are dropped without being drawn. The device is released last because
        // Restore uses it.
        ClearQueue();
        if (m_Begun)
            m_Saved.Restore(m_Device);
        m_Device->Release();
    }

    // Gives back the reference Draw took for each quad. Sorting only rearranges the raw pointers,
    // so the counts stay even.
    void ClearQueue()
    {
        for (QUAD& quad : m_Queue)
            quad.texture->Release();
        m_Queue.clear();
    }

    IDirect3DDevice9* m_Device;
    D3DXMATRIX m_Transform;
    D3DX_STATE_BLOCK m_Saved;
    std::vector<QUAD> m_Queue;
    DWORD m_Flags = 0;
    bool m_Begun = false;
};

} // namespace

// The new sprite's single reference belongs to the caller.
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
    if (!device || !sprite)
        return D3DERR_INVALIDCALL;
    *sprite = new D3DX_SPRITE(device);
    return D3D_OK;
}

/*
 * Draws strips of screen-space segments as filled quads, two triangles each, sent to the device in
 * one call. Begin saves the device state and switches to 2D drawing, Draw builds and sends the
 * vertices, and End puts the state back. `m_Begun` ties them together: it tells Draw whether to
 * open and close the state itself, and the destructor whether a restore is still due.
 */
#include "platform/graphics/d3dx_line.h"

#include <cmath>
#include <vector>

#include "platform/graphics/d3dx_object.h"
#include "platform/graphics/d3dx_state_block.h"

namespace {

class D3DX_LINE final : public D3DX_OBJECT<ID3DXLine> {
public:
    explicit D3DX_LINE(IDirect3DDevice9* device) : m_Device(device) { m_Device->AddRef(); }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return D3DXHandOut(m_Device, device); }

    HRESULT Begin() override
    {
        // A second Begin would capture the 2D state over the caller's saved one, so it is refused.
        if (m_Begun)
            return D3DERR_INVALIDCALL;
        m_Saved.Capture(m_Device);
        m_Saved.Apply2D(m_Device, true, false);
        m_Begun = true;
        return D3D_OK;
    }

    HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) override
    {
        if (!points || count < 2)
            return D3DERR_INVALIDCALL;
        bool alone = !m_Begun;
        if (alone && FAILED(Begin()))
            return D3DERR_INVALIDCALL;
        std::vector<D3DX_SCREEN_VERTEX> vertices;
        float half = m_Width / 2.0f;
        for (DWORD i = 0; i + 1 < count; ++i) {
            float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
            float length = std::sqrt(dx * dx + dy * dy);
            // Repeated points have no direction and would divide by zero. If all the points
            // coincide, nothing is sent and the call still succeeds.
            if (length <= 0)
                continue;
            // The quad reaches half the width to each side of the segment.
            float nx = -dy / length * half, ny = dx / length * half;
            const float corners[4][2] = {{points[i].x + nx, points[i].y + ny},
                                         {points[i + 1].x + nx, points[i + 1].y + ny},
                                         {points[i + 1].x - nx, points[i + 1].y - ny},
                                         {points[i].x - nx, points[i].y - ny}};
            for (int index : {0, 1, 2, 0, 2, 3})
                vertices.push_back({corners[index][0] - 0.5f, corners[index][1] - 0.5f, 0.0f, 1.0f, colour, 0, 0});
        }
        HRESULT result = D3D_OK;
        if (!vertices.empty())
            result = m_Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(),
                                               sizeof(D3DX_SCREEN_VERTEX));
        if (alone)
            End();
        return result;
    }

    HRESULT End() override
    {
        if (!m_Begun)
            return D3DERR_INVALIDCALL;
        m_Saved.Restore(m_Device);
        m_Begun = false;
        return D3D_OK;
    }

    HRESULT SetWidth(float width) override
    {
        // Zero is accepted and gives quads without area.
        if (width < 0)
            return D3DERR_INVALIDCALL;
        m_Width = width;
        return D3D_OK;
    }
    float GetWidth() override { return m_Width; }
    HRESULT SetAntialias(BOOL antialias) override
    {
        m_Antialias = antialias;
        return D3D_OK;
    }
    BOOL GetAntialias() override { return m_Antialias; }

    HRESULT OnLostDevice() override
    {
        // Closes an open Begin, so a new Begin is needed before the next group of lines.
        if (m_Begun)
            End();
        return D3D_OK;
    }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    ~D3DX_LINE() override
    {
        if (m_Begun)
            m_Saved.Restore(m_Device);
        m_Device->Release();
    }

    IDirect3DDevice9* m_Device;
    D3DX_STATE_BLOCK m_Saved;
    float m_Width = 1.0f;
    BOOL m_Antialias = FALSE;
    bool m_Begun = false;
};

} // namespace

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line)
{
    if (!device || !line)
        return D3DERR_INVALIDCALL;
    *line = new D3DX_LINE(device);
    return D3D_OK;
}

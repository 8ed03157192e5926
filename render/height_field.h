#pragma once
// A terrain patch of a world: a regular grid of vertices whose heights come
// from the colour values of a height-map image, drawn as one triangle strip
// with a base texture, an optional second texture blended by the image's
// alpha, and a moving cloud-shadow overlay.
//
// The world loader fills the box, names, scales and section; the world's
// rendering set-up loads the image and textures and calls Build.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"
#include "render/device_resource.h"

class FILEREADER;
class TEXTURE;
class CAMERA_NODE;

// The world's vertex lighting: an RGB colour (0x00RRGGBB) for a point with a
// unit surface normal.
using HEIGHT_FIELD_LIGHTING = std::function<uint32_t(const VECTOR3& position, const VECTOR3& normal)>;

struct HEIGHT_FIELD_VERTEX
{
    float x, y, z;
    D3DCOLOR colour;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(HEIGHT_FIELD_VERTEX) == 32);

constexpr DWORD HEIGHT_FIELD_FVF = 0x242; // position, diffuse, two coordinate pairs
inline constexpr const char* CLOUD_MAP_NAME = "cloudmap.tga";

class HEIGHT_FIELD : public DEVICE_RESOURCE
{
public:
    HEIGHT_FIELD();
    ~HEIGHT_FIELD() override;

    bool Build(FILEREADER* source, const HEIGHT_FIELD_LIGHTING& vertexColour);
    bool Render(CAMERA_NODE* camera);
    // Chooses the index buffer the next Render draws: the grid's one strip,
    // the only buffer there is. Null before a successful build.
    IDirect3DIndexBuffer9* ResetIndexSelection();
    IDirect3DIndexBuffer9* GetSelectedIndexBuffer() const { return m_SelectedIndexBuffer; }
    // Triangles of the selected buffer (0 with none).
    uint32_t GetSelectedTriangleCount() const { return m_SelectedIndexBuffer ? m_TriangleCount : 0; }

    // Default-pool buffers go with the device; the grid is kept to refill them.
    void OnLostDevice() override;
    bool OnResetDevice() override;

    // ---- filled by the world loader ----
    VECTOR3 m_BoxMin;
    VECTOR3 m_BoxMax;
    int32_t m_Section = -1;
    std::string m_ImageName;
    std::string m_BaseTextureName;
    std::string m_SecondTextureName;
    float m_UScale0 = 1.0f;
    float m_VScale0 = 1.0f;
    float m_UScale1 = 1.0f;
    float m_VScale1 = 1.0f;
    // Filled by the world's rendering set-up: the image (32-bit ARGB, read
    // here) and the textures; the height field owns these references.
    TEXTURE* m_Image = nullptr;
    TEXTURE* m_BaseTexture = nullptr;
    TEXTURE* m_SecondTexture = nullptr;
    // The world's animated cloud texture matrix (identity when not given).
    const MATRIX* m_CloudMatrix = nullptr;

    // ---- built ----
    float GetStepX() const { return m_StepX; }
    float GetStepZ() const { return m_StepZ; }
    uint32_t GetLowestValue() const { return m_LowestValue; }
    float GetHeightScale() const { return m_HeightScale; }
    float GetValueRange() const { return m_ValueRange; }
    const VECTOR3* GetCorners() const { return m_Corners; }
    const PLANE* GetFacePlanes() const { return m_FacePlanes; }
    int GetImageWidth() const { return m_ImageWidth; }
    int GetImageHeight() const { return m_ImageHeight; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint32_t GetTriangleCount() const { return m_TriangleCount; }
    const std::vector<HEIGHT_FIELD_VERTEX>& GetVertices() const { return m_Vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_Indices; }
    bool HasWideIndices() const { return m_WideIndices; }
    IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_VertexBuffer; }
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_IndexBuffer; }
    TEXTURE* GetCloudMap() const { return m_CloudMap; }

private:
    void ComputeBoxShape();
    bool CreateBuffers();
    void ReleaseBuffers();

    float m_StepX = 0.0f;
    float m_StepZ = 0.0f;
    uint32_t m_LowestValue = 0;
    float m_HeightScale = 0.0f;
    float m_ValueRange = 0.0f;
    VECTOR3 m_Corners[8];
    PLANE m_FacePlanes[6];
    int m_ImageWidth = 0;
    int m_ImageHeight = 0;
    IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
    uint32_t m_VertexCount = 0;
    IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_SelectedIndexBuffer = nullptr; // not held: one of the above
    uint32_t m_TriangleCount = 0;
    TEXTURE* m_CloudMap = nullptr;
    // The grid as built, to fill the buffers again after a reset.
    std::vector<HEIGHT_FIELD_VERTEX> m_Vertices;
    std::vector<uint32_t> m_Indices;
    bool m_WideIndices = false; // more vertices than 16-bit indices reach
};

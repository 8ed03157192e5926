#pragma once
// Shadow volumes: the closed mesh a mesh node sweeps away from a light (or
// along a fixed downward direction), drawn into the stencil buffer with the
// depth-fail method (render/shadow_passes.h has the drawing presets).

#include <cstdint>

#include "core/matrix.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"
#include "render/device_resource.h"

class DYNAMIC_LIGHT;
class MESH;
class SCENE_NODE;

// The top bit of the mesh flags: the mesh has changed since it was built.
constexpr uint32_t MESH_CHANGED_FOR_SHADOWS = 0x80000000u;
// Mesh flag: the mesh makes no shadow volume.
constexpr uint32_t MESH_MAKES_NO_VOLUME = 0x04;

class SHADOW_VOLUME : public DEVICE_RESOURCE
{
public:
    SHADOW_VOLUME();
    ~SHADOW_VOLUME() override;
    SHADOW_VOLUME(const SHADOW_VOLUME&) = delete;
    SHADOW_VOLUME& operator=(const SHADOW_VOLUME&) = delete;

    void OnLostDevice() override;
    bool OnResetDevice() override;
    // Brings the volume up to date for the node and light; false when there
    // is no volume for them.
    virtual bool Update(SCENE_NODE* node, DYNAMIC_LIGHT* light, bool force) = 0;
    virtual bool IsCameraInside(const SCENE_NODE* camera) const;
    bool IsCameraInsideCurrent() const;
    virtual bool NeedsRebuild(SCENE_NODE* node, MESH* mesh) const;

    void SetSource(SCENE_NODE* node, MESH* mesh);
    void ResetBounds();
    void GrowBounds(const VECTOR3& point);
    void FinishBounds();
    // Buffers for every face of the mesh (6 vertices and 24 indices a face);
    // made again when the mesh has more faces than they were made for, and
    // with 32-bit indices when 16 bits cannot name every vertex.
    bool CreateVertexBuffer(MESH* mesh, DWORD fvf);
    bool CreateIndexBuffer(MESH* mesh);
    void ReleaseBuffers();

    // Drawing (shadow_passes.cpp).
    bool BindBuffers(bool shaderPath);
    void DrawAll();
    void DrawSides();
    bool Render();

    VECTOR3 m_ObjectPosition;
    MATRIX m_Orientation;
    IDirect3DVertexBuffer9* m_VertexBuffer = nullptr; // 12-byte positions
    int m_VertexCount = 0;
    int m_VertexCapacity = 0;
    bool m_OwnsVertexBuffer = true;
    IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
    int m_IndexCount = 0;
    int m_IndexCapacity = 0;
    int m_CapIndexCount = 0;
    int m_SideIndexCount = 0;
    bool m_OwnsIndexBuffer = true;
    SCENE_NODE* m_Node = nullptr;
    MESH* m_Mesh = nullptr;
    MESH* m_NodeMesh = nullptr;
    bool m_Disabled = false;
    VECTOR3 m_Box[2];
    float m_Radius = 0.0f;
    VECTOR3 m_Centre;
    // Faces the buffers were made for, and their index size.
    int m_BufferFaces = 0;
    int m_IndexBufferFaces = 0;
    bool m_Index32 = false;

protected:
    // The start of every build: a new stamp, the source, empty bounds and
    // counts, the cached positions; false when the mesh makes no volume.
    bool PrepareBuild(SCENE_NODE* node, MESH* mesh);
    // Locks room for `faces` faces; false when a lock yields no memory.
    bool LockBuffers(int faces, uint8_t*& vertices, uint8_t*& indices);
    void UnlockBuffers();
};

// Extruded away from the position of a point or spot light.
class POINT_SHADOW_VOLUME : public SHADOW_VOLUME
{
public:
    bool Update(SCENE_NODE* node, DYNAMIC_LIGHT* light, bool force) override;
    using SHADOW_VOLUME::NeedsRebuild;
    bool NeedsRebuild(SCENE_NODE* node, MESH* mesh, const DYNAMIC_LIGHT* light) const;
    bool IsCameraInside(const SCENE_NODE* camera) const override;
    bool Build(const VECTOR3& lightPosition, MESH* mesh, DYNAMIC_LIGHT* light);

    VECTOR3 m_FarPoint;
    DYNAMIC_LIGHT* m_Light = nullptr;
    VECTOR3 m_LightPosition{0.0f, 0.0f, 0.0f};
    VECTOR3 m_LightForward{0.0f, 0.0f, 0.0f};
    float m_LightConeAngle = 0.0f;
};

// Extruded along (0, -1, 0) by a given length.
class DIRECTIONAL_SHADOW_VOLUME : public SHADOW_VOLUME
{
public:
    // A directional volume has no light: false.
    bool Update(SCENE_NODE* node, DYNAMIC_LIGHT* light, bool force) override;
    bool Update(SCENE_NODE* node, const float* length, bool force);
    using SHADOW_VOLUME::NeedsRebuild;
    bool NeedsRebuild(SCENE_NODE* node, MESH* mesh, float length) const;
    bool Build(const VECTOR3& direction, MESH* mesh, float length);

    float m_Length = 0.0f;
};

// Raised by one before every build; faces carry it when selected.
extern int32_t g_ShadowBuildStamp;

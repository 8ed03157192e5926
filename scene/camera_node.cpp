#include "core/file_reader.h" // before the device headers: see mesh_records.h
#include "scene/camera_node.h"

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "render/renderer.h"

void CAMERA_NODE::CopyCamera(const CAMERA_NODE& other)
{
    CopyFrom(other);
    m_Mode = other.m_Mode;
    m_FieldOfView = other.m_FieldOfView;
    m_OrthographicScale = other.m_OrthographicScale;
}

int CAMERA_NODE::Save(BINARY_FILE& out)
{
    SaveTransform(out);
    SCENE_NODE::Save(out);
    return SaveChildren(out);
}

int CAMERA_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    // A child whose own load fails is kept going past; a child record of no
    // known kind (or a broken child list) fails this node.
    return LoadChildren(in, textureSource, false) ? 1 : 0;
}

void CAMERA_NODE::Set(const VECTOR3& position, const QUATERNION& rotation, float fieldOfView, const char* name,
                      int mode)
{
    SetName(name);
    SetPosition(position);
    m_Mode = mode;
    rotation.ToMatrix(m_Rotation);
    if (mode == CAMERA_MODE_PERSPECTIVE)
        m_FieldOfView = fieldOfView;
}

void CAMERA_NODE::BuildViewMatrix(MATRIX& out) const
{
    MATRIX translation;
    translation.SetTranslation(-m_Position.x, -m_Position.y, -m_Position.z);
    MATRIX inverse = m_Rotation;
    inverse.InvertAffine();
    MatrixMultiply(out, translation, inverse);
}

bool CAMERA_NODE::BuildProjection(MATRIX& out, int width, int height, float nearPlane, float farPlane) const
{
    return out.SetPerspectiveFov(float(width), float(height), nearPlane, farPlane, m_FieldOfView);
}

bool CAMERA_NODE::BuildProjection(MATRIX& out, int width, int height) const
{
    const float nearPlane = g_Renderer ? g_Renderer->GetNearDistance() : 0.01f;
    const float farPlane = g_Renderer ? g_Renderer->GetFarDistance() : 2500.0f;
    return BuildProjection(out, width, height, nearPlane, farPlane);
}

#pragma once
// A scene node that describes a view: projection mode, field of view,
// orthographic scale and the two depth-of-field values of post-processing.
// Its kind bit (NODE_KIND_CAMERA) comes from the stored kind word; the
// constructor does not set it.

#include "scene/scene_node.h"

enum CAMERA_MODE : int32_t
{
    CAMERA_MODE_PERSPECTIVE = 0,
    CAMERA_MODE_ORTHOGRAPHIC = 1,
};

class CAMERA_NODE : public SCENE_NODE
{
public:
    CAMERA_NODE() = default;

    // SCENE_NODE::CopyFrom plus mode, field of view and orthographic scale
    // (not the focus values).
    virtual void CopyCamera(const CAMERA_NODE& other);

    // Transform, header and children only: the camera values are not stored.
    int Save(BINARY_FILE& out) override;
    int Load(FILEREADER& in, FILEREADER& textureSource) override;

    // Name (copied), local position, mode, rotation from the quaternion, and
    // in perspective mode only the field of view (radians, vertical).
    void Set(const VECTOR3& position, const QUATERNION& rotation, float fieldOfView, const char* name, int mode);

    void SetFocusDistance(float distance) { m_FocusDistance = distance; }
    float GetFocusDistance() const { return m_FocusDistance; }
    void SetFocusRange(float range) { m_FocusRange = range; }
    float GetFocusRange() const { return m_FocusRange; }
    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float fieldOfView) { m_FieldOfView = fieldOfView; }
    float GetOrthographicScale() const { return m_OrthographicScale; }
    void SetOrthographicScale(float scale) { m_OrthographicScale = scale; }

    // out = T x R^-1: T the translation by minus the local position, R^-1 the
    // inverse of the local rotation. Uses the local transform, so view
    // cameras are kept as roots.
    void BuildViewMatrix(MATRIX& out) const;
    // Perspective projection from the field of view with the renderer's near
    // and far clip distances; false (out unchanged) when degenerate.
    bool BuildProjection(MATRIX& out, int width, int height) const;
    // The same with explicit clip distances.
    bool BuildProjection(MATRIX& out, int width, int height, float nearPlane, float farPlane) const;

    int32_t m_Mode = CAMERA_MODE_PERSPECTIVE;
    float m_FieldOfView = 0.0f;
    float m_OrthographicScale = 0.0f;
    float m_FocusDistance = 10.0f;
    float m_FocusRange = 10.0f;
};

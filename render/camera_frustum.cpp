// The renderer's view: projection, viewport, camera, the frustum planes and
// the tests against them, and the world transforms of scene nodes.
#include "render/camera_frustum.h"

#include <algorithm>
#include <cmath>

#include "render/renderer.h"

namespace
{
// Degrees divided by this give radians, so 90 becomes about 1.5708. Multiplying goes the other
// way, as ResetProjection does.
constexpr float DEGREES_PER_RADIAN = 57.29577951308232f;
} // namespace

bool PointInBox(const VECTOR3& point, const VECTOR3& min, const VECTOR3& max)
{
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y && point.z >= min.z &&
           point.z <= max.z;
}

float HorizontalHalfAngle(float fieldOfView, float aspect)
{
    // The aspect scales the tangent, not the angle. With a 90 degree vertical field and an aspect
    // of 2, tan(45) * 2 = 2, which gives about 63.4 degrees, where scaling the angle itself would
    // give 90.
    return std::atan(std::tan(fieldOfView * 0.5f) * aspect);
}

// ---- projection ----

bool RENDERER::SetPerspective(int width, int height, float nearDistance, float farDistance,
                              float fieldOfViewDegrees)
{
    const float fieldOfView = fieldOfViewDegrees / DEGREES_PER_RADIAN;
    // A degenerate volume leaves the previous matrix in the record.
    m_Projection.SetPerspectiveFov(float(width), float(height), nearDistance, farDistance, fieldOfView);
    m_FieldOfView = fieldOfView;
    m_NearDistance = nearDistance;
    m_FarDistance = farDistance;
    m_ProjectionMode = 0;
    return m_Device && SUCCEEDED(m_Device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(m_Projection)));
}

// Takes radians, unlike SetPerspective, and keeps the near and far distances already recorded. The
// aspect comes from the viewport, so the viewport must be set first.
bool RENDERER::SetPerspectiveFromCamera(float fieldOfView)
{
    m_FieldOfView = fieldOfView;
    m_ProjectionMode = 0;
    m_Projection.SetPerspectiveFov(float(m_Viewport.Width), float(m_Viewport.Height), m_NearDistance, m_FarDistance,
                                   fieldOfView);
    return m_Device && SUCCEEDED(m_Device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(m_Projection)));
}

bool RENDERER::SetOrthographic(float scale)
{
    const float width = float(m_Viewport.Width) * scale;
    const float height = float(m_Viewport.Height) * scale;
    const float n = m_NearDistance, f = m_FarDistance;
    // A zero extent or depth range would divide by zero below. The previous matrix then stays,
    // though the mode and scale are still recorded.
    if (width != 0.0f && height != 0.0f && f != n)
    {
        // Depth runs from 0 at the near distance to 1 at the far one: with n = 1 and f = 101 the z
        // terms are 0.01 and -0.01, so z = 1 gives 0 and z = 101 gives 1. The scale is world units
        // per viewport pixel.
        MATRIX projection(2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1.0f / (f - n), 0, 0, 0, n / (n - f),
                          1);
        m_Projection = projection;
    }
    m_ProjectionMode = 1;
    m_OrthographicScale = scale;
    return m_Device && SUCCEEDED(m_Device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(m_Projection)));
}

bool RENDERER::SetProjectionMatrix(const MATRIX& matrix)
{
    // Only the matrix changes. The mode, field of view and distances keep their old values, and
    // UpdateFrustum builds its planes from those, not from this matrix.
    m_Projection = matrix;
    return m_Device && SUCCEEDED(m_Device->SetTransform(D3DTS_PROJECTION, AsDeviceMatrix(m_Projection)));
}

bool RENDERER::ResetProjection()
{
    // The record holds radians and SetPerspective expects degrees, hence the conversion. The mode
    // returns to perspective even after an orthographic view.
    return SetPerspective(int(m_Viewport.Width), int(m_Viewport.Height), m_NearDistance, m_FarDistance,
                          m_FieldOfView * DEGREES_PER_RADIAN);
}

// ---- viewport ----

void RENDERER::GetViewport(DWORD* x, DWORD* y, DWORD* width, DWORD* height, float* minZ, float* maxZ) const
{
    if (x)
        *x = m_Viewport.X;
    if (y)
        *y = m_Viewport.Y;
    if (width)
        *width = m_Viewport.Width;
    if (height)
        *height = m_Viewport.Height;
    if (minZ)
        *minZ = m_Viewport.MinZ;
    if (maxZ)
        *maxZ = m_Viewport.MaxZ;
}

bool RENDERER::SetViewportRecord(const D3DVIEWPORT9& viewport)
{
    // An unchanged viewport succeeds without touching the device, so this relies on the record
    // matching what the device holds.
    if (viewport.X == m_Viewport.X && viewport.Y == m_Viewport.Y && viewport.Width == m_Viewport.Width &&
        viewport.Height == m_Viewport.Height && viewport.MinZ == m_Viewport.MinZ && viewport.MaxZ == m_Viewport.MaxZ)
        return true;
    if (!m_Device || FAILED(m_Device->SetViewport(&viewport)))
        return false;
    // Recorded only once the device has accepted it, so a failed call can be repeated and is not
    // mistaken for an unchanged viewport.
    m_Viewport = viewport;
    return true;
}

bool RENDERER::SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, float minZ, float maxZ)
{
    return SetViewportRecord({x, y, width, height, minZ, maxZ});
}

bool RENDERER::ResetViewport()
{
    return SetViewportRecord({0, 0, DWORD(m_BackBufferWidth), DWORD(m_BackBufferHeight), 0.0f, 1.0f});
}

// ---- camera ----

bool RENDERER::SetCameraView(const VECTOR3& position, const MATRIX& rotation, bool orthographic, float fieldOfView,
                             float orthographicScale)
{
    m_HasCamera = true;
    m_CameraPosition = position;
    m_CameraRotation = rotation;
    // The translation by minus the position, then the inverse rotation.
    MATRIX inverse;
    inverse.CopyRotation(rotation);
    inverse.InvertAffine();
    MATRIX translation;
    translation.SetTranslation(-position.x, -position.y, -position.z);
    MatrixMultiply(m_View, translation, inverse);
    // On this exit the camera and view records are already new, while the projection and frustum
    // planes are still those of the earlier view.
    if (!m_Device || FAILED(m_Device->SetTransform(D3DTS_VIEW, AsDeviceMatrix(m_View))))
        return false;
    if (orthographic)
        SetOrthographic(orthographicScale);
    else
        SetPerspectiveFromCamera(fieldOfView);
    // Must follow the projection call, because the planes are built from the mode, field of view
    // and orthographic scale it records.
    UpdateFrustum();
    return true;
}

bool RENDERER::UpdateFrustum()
{
    if (!m_HasCamera)
        return false;
    const VECTOR3 c = m_CameraPosition;
    // The rows of the camera rotation serve as its right, up and forward axes. Every plane below
    // gets a normal pointing into the view volume, so a negative distance means outside; the
    // frustum tests depend on that sign.
    const VECTOR3 r = m_CameraRotation.GetRow(0);
    const VECTOR3 u = m_CameraRotation.GetRow(1);
    const VECTOR3 f = m_CameraRotation.GetRow(2);
    m_Frustum[FRUSTUM_NEAR].FromPointAndNormal(c + f * m_NearDistance, f);
    m_Frustum[FRUSTUM_FAR].FromPointAndNormal(c + f * m_FarDistance, -f);
    if (m_ProjectionMode == 0)
    {
        const float w = float(m_Viewport.Width), h = float(m_Viewport.Height);
        // A viewport of no height counts as square, which avoids the division by zero.
        const float aspect = h != 0.0f ? w / h : 1.0f;
        // The exact horizontal angle of the projection: scaling the vertical
        // half-angle by the aspect turns the side planes past 90 degrees in
        // wide windows.
        const float a = HorizontalHalfAngle(m_FieldOfView, aspect);
        const float b = m_FieldOfView * 0.5f;
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The four side planes pass through the camera position, each normal turned inwards by its
        // half-angle. With a = 45 degrees the left normal is about 0.707r + 0.707f: a point
        // straight ahead has a positive distance, and one along the left edge, -0.707r + 0.707f,
        // lies exactly on the plane.
        m_Frustum[FRUSTUM_LEFT].FromPointAndNormal(c, r * ca + f * sa);
        m_Frustum[FRUSTUM_RIGHT].FromPointAndNormal(c, r * -ca + f * sa);
        m_Frustum[FRUSTUM_TOP].FromPointAndNormal(c, u * -cb + f * sb);
        m_Frustum[FRUSTUM_BOTTOM].FromPointAndNormal(c, u * cb + f * sb);
    }
    else
    {
        const float halfWidth = float(m_BackBufferWidth) * 0.5f * m_OrthographicScale;
        const float halfHeight = float(m_BackBufferHeight) * 0.5f * m_OrthographicScale;
        m_Frustum[FRUSTUM_LEFT].FromPointAndNormal(c - r * halfWidth, r);
        m_Frustum[FRUSTUM_RIGHT].FromPointAndNormal(c + r * halfWidth, -r);
        m_Frustum[FRUSTUM_TOP].FromPointAndNormal(c + u * halfHeight, -u);
        m_Frustum[FRUSTUM_BOTTOM].FromPointAndNormal(c - u * halfHeight, u);
    }
    return true;
}

// ---- frustum tests ----

bool RENDERER::SphereInFrustum(const VECTOR3& centre, float radius) const
{
    // A sphere is rejected only when it lies wholly behind one plane. One near a corner of the
    // volume can pass while still outside, so true means possibly visible. A radius of 0 makes
    // this a point test that includes the planes themselves.
    for (const PLANE& plane : m_Frustum)
        if (plane.DistanceTo(centre) < -radius)
            return false;
    return true;
}

bool RENDERER::SegmentInFrustum(const VECTOR3& a, const VECTOR3& b) const
{
    if (SphereInFrustum(a, 0.0f) || SphereInFrustum(b, 0.0f))
        return true;
    // With both ends outside, only a plane that has both behind it proves a miss. A segment
    // crossing the volume must be kept, so one that merely passes a corner is kept as well.
    for (const PLANE& plane : m_Frustum)
        if (plane.DistanceTo(a) < 0.0f && plane.DistanceTo(b) < 0.0f)
            return false;
    return true;
}

bool RENDERER::ConeInFrustum(const VECTOR3& apex, const VECTOR3& direction, float angle, float length) const
{
    if (!SphereInFrustum(apex, length))
        return false;
    // The direction must have unit length for the end to lie at the given length from the apex.
    const VECTOR3 end = apex + direction * length;
    if (SegmentInFrustum(apex, end))
        return true;
    // The angle is measured from the axis to the side, so a length of 10 at 45 degrees gives an
    // end radius of 10.
    const float radius = length * std::tan(angle);
    // The end disc can reach towards a plane by at most its radius, so the cone is dropped only if
    // the apex is behind the plane and the end is behind it by more than that.
    for (const PLANE& plane : m_Frustum)
        if (plane.DistanceTo(apex) < 0.0f && plane.DistanceTo(end) < -radius)
            return false;
    return true;
}

bool RENDERER::PointsInFrustum(const VECTOR3 points[8]) const
{
    for (const PLANE& plane : m_Frustum)
    {
        // The count restarts for each plane, since all eight points must be behind the same one. A
        // box that surrounds the whole volume has no corner inside it and still passes.
        int behind = 0;
        for (int i = 0; i < 8; ++i)
            if (plane.DistanceTo(points[i]) < 0.0f)
                ++behind;
        if (behind == 8)
            return false;
    }
    return true;
}

bool RENDERER::BoxInFrustum(const float box[6]) const
{
    VECTOR3 corners[8];
    // The box holds three minimums and then three maximums. Bits 0, 1 and 2 of the index choose
    // the maximum for x, y and z: corner 5 takes elements 3, 1 and 5.
    for (int i = 0; i < 8; ++i)
        corners[i] = {box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
    return PointsInFrustum(corners);
}

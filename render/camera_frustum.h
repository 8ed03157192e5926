#pragma once
// Free helpers of the renderer's view: box and frustum tests that do not need
// the renderer itself.

#include "core/matrix.h"
#include "core/plane.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9types.h"

// Frustum plane order.
enum FRUSTUM_PLANE : int
{
    FRUSTUM_NEAR = 0,
    FRUSTUM_LEFT = 1,
    FRUSTUM_RIGHT = 2,
    FRUSTUM_TOP = 3,
    FRUSTUM_BOTTOM = 4,
    FRUSTUM_FAR = 5,
};

// True when min <= point <= max in x, y and z (both bounds included).
bool PointInBox(const VECTOR3& point, const VECTOR3& min, const VECTOR3& max);

// The horizontal half-angle of a perspective view: the exact angle of the
// projection for a vertical field of view and an aspect ratio.
float HorizontalHalfAngle(float fieldOfView, float aspect);

// The engine's matrix as the device takes it (the same row-major layout).
inline const D3DMATRIX* AsDeviceMatrix(const MATRIX& matrix)
{
    static_assert(sizeof(MATRIX) == sizeof(D3DMATRIX));
    return reinterpret_cast<const D3DMATRIX*>(&matrix.m[0][0]);
}

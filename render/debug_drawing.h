#pragma once
// Debug drawing: lines, a quad, axes and ellipsoids drawn at once through
// the renderer, with one vertex layout. The mesh views (vertex normals and
// tangent frames) are RENDERER::DrawMeshNormals and
// RENDERER::DrawMeshTangentFrames.
#include <cstdint>

#include "core/matrix.h"
#include "core/pointer_array.h"
#include "core/vector3.h"
#include "platform/graphics/d3d9.h"

struct DEBUG_VERTEX
{
    float x, y, z;
    D3DCOLOR diffuse;
    D3DCOLOR specular;
    float u, v;
};
static_assert(sizeof(DEBUG_VERTEX) == 28);

constexpr DWORD DEBUG_VERTEX_FVF = 0x1C2; // XYZ | DIFFUSE | SPECULAR | TEX1

// Three debug vertices in a row, translucent white.
struct DEBUG_TRIANGLE
{
    DEBUG_VERTEX m_Vertices[3];

    DEBUG_TRIANGLE();
    void SetPoints(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c);
    void GetPoints(VECTOR3& a, VECTOR3& b, VECTOR3& c) const;
};

// Fills one vertex from a point: the position, and a faint diffuse colour
// showing the point's direction from the origin.
void MakeDebugVertex(const VECTOR3& point, DEBUG_VERTEX& vertex);
void DrawDebugLine(const VECTOR3& a, const VECTOR3& b, D3DCOLOR colour);
void DrawDebugQuad(const VECTOR3& a, const VECTOR3& b, const VECTOR3& c, const VECTOR3& d);
void DrawDebugAxes(const MATRIX& matrix);
void DrawDebugAxesAt(const VECTOR3& point);
void DrawDebugSphere(const VECTOR3& centre, float radius);
void DrawDebugEllipsoid(const VECTOR3& centre, float rx, float ry, float rz);

// A list of points drawn as line pairs.
class DEBUG_LINE_LIST
{
public:
    DEBUG_LINE_LIST() = default;
    ~DEBUG_LINE_LIST();
    DEBUG_LINE_LIST(const DEBUG_LINE_LIST&) = delete;
    DEBUG_LINE_LIST& operator=(const DEBUG_LINE_LIST&) = delete;

    // Lines between entries 0 and 1, 2 and 3 ... of the list (this object's
    // own points without one); an unpaired last entry is ignored. The
    // list's count.
    int DrawDebugLineList(const POINTER_ARRAY<VECTOR3>* list = nullptr);
    void AddPoint(const VECTOR3& point);

    POINTER_ARRAY<VECTOR3> m_Points; // owned
};

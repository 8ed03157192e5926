// Which sections a light or an entry touches, which sections the camera sees
// through the portals, and the ray test that answers a polygon.
#include "world/world_visibility.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "render/dynamic_light.h"
#include "render/renderer.h"
#include "scene/camera_node.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// Closed boxes: touching on a face or an edge counts as overlapping.
bool BoxesOverlap(const VECTOR3& aMin, const VECTOR3& aMax, const VECTOR3& bMin, const VECTOR3& bMax)
{
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z &&
           aMax.z >= bMin.z;
}

// One section on the walk's stack: what the recursive form keeps in its
// frame, so a long chain of sections costs heap, not call stack.
struct WALK_FRAME
{
    int m_Section = 0;
    int m_NextPortal = 0;
    float m_Min[2] = {0.0f, 0.0f};
    float m_Max[2] = {0.0f, 0.0f};
};

// Scratch values of the walk; kept between frames so their storage is only grown.
struct WALK_STATE
{
    VECTOR3 m_Camera;
    VECTOR3 m_CameraMin;
    VECTOR3 m_CameraMax;
    float m_HalfWidth = 0.0f;
    float m_HalfHeight = 0.0f;
    float m_ScreenWidth = 0.0f;
    float m_ScreenHeight = 0.0f;
    MATRIX m_ViewProjection;
    PLANE m_Planes[6];
    std::vector<VECTOR3> m_Scratch;
    std::vector<WALK_FRAME> m_Stack;
};
WALK_STATE g_Walk;

// Keeps the part of the polygon in front of the plane (positive distance),
// inserting the crossing point of every edge whose ends lie on different sides.
void ClipToPlane(const std::vector<VECTOR3>& in, std::vector<VECTOR3>& out, const PLANE& plane)
{
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i)
    {
        const VECTOR3& a = in[i];
        const VECTOR3& b = in[(i + 1) % n];
        const float da = plane.DistanceTo(a), db = plane.DistanceTo(b);
        if (da > 0.0f)
            out.push_back(a);
        if ((da > 0.0f) != (db > 0.0f))
            out.push_back(a + (b - a) * (da / (da - db)));
    }
}

// Whether the walk passes the portal, and the rectangle it passes with.
bool PassPortal(WORLD_PORTAL& portal, const WALK_FRAME& from, uint32_t stamp, float outMin[2], float outMax[2])
{
    // Passed once in this walk: the first passage decides.
    if (portal.m_VisitStamp == stamp || portal.m_Points.size() < 3)
        return false;
    if (BoxesOverlap(g_Walk.m_CameraMin, g_Walk.m_CameraMax, portal.m_BoxMin, portal.m_BoxMax))
    {
        // The camera stands in the portal: its projection means nothing, so
        // it passes with the whole screen whichever side the camera is on.
        outMin[0] = outMin[1] = 0.0f;
        outMax[0] = g_Walk.m_ScreenWidth;
        outMax[1] = g_Walk.m_ScreenHeight;
        return true;
    }
    if (portal.m_Plane.DistanceTo(g_Walk.m_Camera) < 0.0f)
        return false;
    // Six planes alternate between the two buffers and end in the portal's own.
    std::vector<VECTOR3>& own = portal.m_ClipPoints;
    std::vector<VECTOR3>& scratch = g_Walk.m_Scratch;
    ClipToPlane(portal.m_Points, scratch, g_Walk.m_Planes[0]);
    for (int p = 1; p < 6; ++p)
    {
        if (p % 2 == 1)
            ClipToPlane(scratch, own, g_Walk.m_Planes[p]);
        else
            ClipToPlane(own, scratch, g_Walk.m_Planes[p]);
    }
    if (own.size() < 3)
        return false;
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    const MATRIX& m = g_Walk.m_ViewProjection;
    for (const VECTOR3& v : own)
    {
        const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
        const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
        const float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
        if (!(std::fabs(w) > 1e-12f))
            return false;
        const float sx = g_Walk.m_HalfWidth + g_Walk.m_HalfWidth * (x / w);
        const float sy = g_Walk.m_HalfHeight - g_Walk.m_HalfHeight * (y / w);
        lo[0] = std::min(lo[0], sx);
        lo[1] = std::min(lo[1], sy);
        hi[0] = std::max(hi[0], sx);
        hi[1] = std::max(hi[1], sy);
    }
    for (int k = 0; k < 2; ++k)
    {
        // Written so that a NaN rectangle fails too.
        if (!(hi[k] >= from.m_Min[k] && lo[k] <= from.m_Max[k]))
            return false;
        outMin[k] = std::max(lo[k], from.m_Min[k]);
        outMax[k] = std::min(hi[k], from.m_Max[k]);
    }
    return true;
}
} // namespace

bool WORLD::MarkSectionsInPointLight(DYNAMIC_LIGHT* light, BIT_ARRAY& bits)
{
    const int count = m_Sections.GetCount();
    bits.SetSize(count);
    if (!light)
    {
        bits.ClearAll();
        return true;
    }
    const float range = light->m_Light.Range;
    const VECTOR3 reach(range, range, range);
    const VECTOR3 lo = light->m_Position - reach, hi = light->m_Position + reach;
    const bool moving = !light->m_Static;
    for (int i = 0; i < count; ++i)
    {
        WORLD_SECTION* section = m_Sections[i];
        if (section && BoxesOverlap(lo, hi, section->m_BoxMin, section->m_BoxMax))
        {
            bits.SetBit(i);
            if (moving)
                section->m_NeedsRegathering = 1;
        }
        else
            bits.ClearBit(i);
    }
    return true;
}

bool WORLD::MarkSectionsInSpotLight(DYNAMIC_LIGHT* light, BIT_ARRAY& bits)
{
    const int count = m_Sections.GetCount();
    bits.SetSize(count);
    if (!light)
    {
        bits.ClearAll();
        return true;
    }
    const VECTOR3 apex = light->m_Position;
    const VECTOR3 forward = light->m_Rotation.GetRow(2);
    const bool moving = !light->m_Static;
    for (int i = 0; i < count; ++i)
    {
        WORLD_SECTION* section = m_Sections[i];
        if (!section)
        {
            bits.ClearBit(i);
            continue;
        }
        // Only sections wholly behind the light are left out: the cone's
        // angle and reach are the gathering's business.
        VECTOR3 toCentre = section->m_Centre - apex;
        const float distance = toCentre.Length();
        bool behind = false;
        if (distance > section->m_Radius)
        {
            toCentre = toCentre * (1.0f / distance);
            behind = DotProduct(toCentre, forward) < 0.0f;
        }
        if (behind)
            bits.ClearBit(i);
        else
        {
            bits.SetBit(i);
            if (moving)
                section->m_NeedsRegathering = 1;
        }
    }
    return true;
}

bool WORLD::MarkSectionsInSphere(WORLD_ENTRY* entry, BIT_ARRAY& bits)
{
    const int count = m_Sections.GetCount();
    bits.SetSize(count);
    if (!entry || !entry->m_Owner)
    {
        bits.ClearAll();
        return true;
    }
    SCENE_NODE* owner = entry->m_Owner;
    const VECTOR3 centre = owner->GetParent() ? owner->GetWorldPosition() : owner->m_Position;
    const float radius = entry->GetRadius();
    const VECTOR3 extent(radius, radius, radius);
    const VECTOR3 lo = centre - extent, hi = centre + extent;
    float nearest = FLT_MAX;
    for (int i = 0; i < count; ++i)
    {
        const WORLD_SECTION* section = m_Sections[i];
        if (!section || !BoxesOverlap(lo, hi, section->m_BoxMin, section->m_BoxMax))
        {
            bits.ClearBit(i);
            continue;
        }
        bits.SetBit(i);
        const float d = centre.DistanceSquared(section->m_Centre);
        if (d < nearest)
        {
            nearest = d;
            entry->m_NearestSection = i;
        }
    }
    return true;
}

void WORLD::FindVisibleSections(CAMERA_NODE* camera, int startSection)
{
    m_VisitCount = 0;
    const int count = m_Sections.GetCount();
    if (startSection < 0 || startSection >= count || !m_Sections[startSection])
        return;
    m_SectionBits.SetSize(count);
    m_SectionBits.SetBit(startSection);
    RENDERER* r = g_Renderer;
    if (!camera || !r)
        return;
    // A new stamp per walk; 0 is what untouched portals hold.
    if (++m_VisitStamp == 0)
        m_VisitStamp = 1;
    const uint32_t stamp = m_VisitStamp;

    const VECTOR3 eye = camera->GetParent() ? camera->GetWorldPosition() : camera->m_Position;
    g_Walk.m_Camera = eye;
    g_Walk.m_CameraMin = eye - VECTOR3(0.1f, 1.0f, 0.1f);
    g_Walk.m_CameraMax = eye + VECTOR3(0.1f, 1.0f, 0.1f);
    g_Walk.m_ScreenWidth = float(r->GetBackBufferWidth());
    g_Walk.m_ScreenHeight = float(r->GetBackBufferHeight());
    g_Walk.m_HalfWidth = float(r->GetBackBufferWidth() / 2);
    g_Walk.m_HalfHeight = float(r->GetBackBufferHeight() / 2);
    MatrixMultiply(g_Walk.m_ViewProjection, r->GetViewMatrix(), r->GetProjectionMatrix());
    for (int p = 0; p < 6; ++p)
        g_Walk.m_Planes[p] = r->GetFrustumPlane(p);

    std::vector<WALK_FRAME>& stack = g_Walk.m_Stack;
    stack.clear();
    WALK_FRAME first;
    first.m_Section = startSection;
    first.m_Max[0] = g_Walk.m_ScreenWidth;
    first.m_Max[1] = g_Walk.m_ScreenHeight;
    stack.push_back(first);
    ++m_VisitCount;
    // Depth first, portals in order: a section entered is walked to its end
    // before the next portal of the section it was entered from.
    while (!stack.empty())
    {
        WALK_FRAME& top = stack.back();
        WORLD_SECTION* section = m_Sections[top.m_Section];
        const int portals = section->m_Portals.GetCount();
        bool entered = false;
        while (!entered && top.m_NextPortal < portals)
        {
            WORLD_PORTAL* portal = section->m_Portals[top.m_NextPortal++];
            WALK_FRAME next;
            if (!portal || !PassPortal(*portal, top, stamp, next.m_Min, next.m_Max))
                continue;
            portal->m_VisitStamp = stamp;
            portal->m_VisitStampCopy = stamp;
            const int beyond = portal->m_Beyond;
            if (beyond < 0 || beyond >= count || !m_Sections[beyond] || m_SectionBits.TestBit(beyond))
                continue;
            m_SectionBits.SetBit(beyond);
            next.m_Section = beyond;
            ++m_VisitCount;
            entered = true;
            stack.push_back(next); // `top` is not used after this
        }
        if (!entered)
            stack.pop_back();
    }
}

int WORLD::RayTestTriangle(const VECTOR3& start, const VECTOR3& end)
{
    if (!RayTestGeometry(start, end, RAY_FRONT_FACES))
        return -1;
    return m_RayPolygon;
}

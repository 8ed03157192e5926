// The world's render batches: building each section's buffers once, queuing
// the visible sections' runs each frame, and drawing them with the states of
// the lighting path in use; the static vertex lighting of corners without a
// lightmap and of the height fields.
#include "world/world_batches.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "platform/graphics/d3dx_effect.h"
#include "render/lighting_path.h"
#include "render/lighting_textures.h"
#include "render/renderer.h"
#include "render/renderer_programs.h"
#include "scene/light_node.h"
#include "world/world.h"
#include "world/world_lighting.h"
#include "world/world_materials.h"

namespace
{

// Holds either D3DTOP_MODULATE or D3DTOP_MODULATE2X, because SetLightmapCombine maps everything
// else to plain modulate. The two-stage fixed-function draw passes it straight to texture stage 1,
// and the shader path uses it to pick a pixel program.
DWORD g_LightmapCombine = D3DTOP_MODULATE;
// Kept finite and within 0 to 1 by SetLightmapBoost. DrawSectionBatches uploads it as the second
// pixel constant of the plain lightmap programs; the bump and fixed-function draws do not read it.
float g_LightmapBoost = 0.0f;
// Countdown of buffer requests still to be turned down. CreateBatchBuffer lowers it by one for
// each refusal, so the failure paths can be exercised without a failing device.
int g_RefusedBuffers = 0;

// Lighting shared by the free functions below. The vector holds plain pointers that it does not
// own, so the nodes must stay alive for as long as colours are computed from them.
struct STATIC_LIGHTING
{
    std::vector<LIGHT_NODE*> m_Lights;
    // Only red, green and blue are read. ComputeTriangleCornerColour takes its ambient from here
    // too, although it takes its lights from the world.
    D3DCOLORVALUE m_Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
};
STATIC_LIGHTING g_StaticLighting;

constexpr float BOOST_STEP = 0.05f;
// Alpha-tested texels: the cut-outs of the diffuse textures.
constexpr DWORD ALPHA_CUT = 128;

// One triangle of a section: its polygon and the polygon corners it takes
// (larger polygons are fanned from their first corner).
struct BATCH_TRIANGLE
{
    // Indexes both m_Polygons and m_RenderInfo, which run in parallel.
    int32_t m_Polygon = 0;
    // Offsets from the polygon's m_FirstVertex, not indices into the world's vertex arrays.
    int32_t m_Corners[3] = {0, 1, 2};
};

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Clamps each channel and rounds it to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, or 0x80, and
// 1.7 gives 0xFF. The top byte stays zero, so callers that need an opaque colour must set the
// alpha themselves.
uint32_t PackColour(float red, float green, float blue)
{
    auto byte = [](float c) { return uint32_t(Clamp01(c) * 255.0f + 0.5f); };
    return (byte(red) << 16) | (byte(green) << 8) | byte(blue);
}

// Adds up the diffuse light reaching one point, then the ambient, and clamps only when packing, so
// several weak lights can add up to full white. The optional direction output receives the sum of
// unit vectors towards the contributing lights; it is neither normalised nor weighted by
// intensity. Null scales count as white.
uint32_t ComputeVertexColour(const std::vector<LIGHT_NODE*>& lights, const D3DCOLORVALUE& ambient,
                             const VECTOR3& point, const VECTOR3& normal, const PLANE& plane, VECTOR3* lightDirection,
                             const D3DCOLORVALUE* colourScale, const D3DCOLORVALUE* ambientScale,
                             bool includeDirectional)
{
    float colour[3] = {0.0f, 0.0f, 0.0f};
    VECTOR3 sum(0.0f, 0.0f, 0.0f);
    // The weight carries the angle and distance terms; the light's own multiplier and the material
    // scale are applied here, so both light branches treat them alike.
    auto add = [&](const LIGHT_NODE& light, float weight) {
        const D3DCOLORVALUE& d = light.m_Light.Diffuse;
        const float scale = weight * light.m_Multiplier;
        colour[0] += scale * d.r * (colourScale ? colourScale->r : 1.0f);
        colour[1] += scale * d.g * (colourScale ? colourScale->g : 1.0f);
        colour[2] += scale * d.b * (colourScale ? colourScale->b : 1.0f);
    };
    for (const LIGHT_NODE* light : lights)
    {
        if (!light)
            continue;
        const D3DLIGHT9& l = light->m_Light;
        const VECTOR3 position(l.Position.x, l.Position.y, l.Position.z);
        const float range = l.Range;
        if (l.Type == D3DLIGHT_POINT || l.Type == D3DLIGHT_SPOT)
        {
            // Written as a negated comparison so that a NaN range is rejected along with zero and
            // negative ones, which also keeps the division by the range below well defined.
            if (!(range > 0.0f))
                continue;
            // Normalise hands back the length the vector had, so one call yields both the unit
            // direction and the distance.
            VECTOR3 towards = position - point;
            const float d = towards.Normalise();
            if (d > range)
                continue;
            // Cosine of the angle between the normal and the light. Lights behind the corner are
            // dropped before they can touch the colour or the direction sum.
            const float k = DotProduct(towards, normal);
            if (k < 0.0f)
                continue;
            // Falls off with the square of the relative distance: full at the light, 0.75 at half
            // the range, and zero at the range itself, so there is no visible edge where the range
            // test cuts in.
            const float ratio = d / range;
            float attenuation = 1.0f - ratio * ratio;
            if (l.Type == D3DLIGHT_POINT)
            {
                // Smoothed corner normals can face a light that lies behind the flat polygon.
                // Testing the plane as well keeps point lights from shining through from the back;
                // spot lights are limited by their cone instead.
                if (plane.DistanceTo(position) < 0.0f)
                    continue;
            }
            else
            {
                VECTOR3 axis(l.Direction.x, l.Direction.y, l.Direction.z);
                if (axis.Normalise() <= 0.0f)
                    continue;
                // Rounding can push the dot product of two unit vectors slightly past 1, for which
                // acos returns NaN, hence the clamp. The axis points away from the light and the
                // other vector towards it, hence the sign.
                const float cosine = std::clamp(-DotProduct(axis, towards), -1.0f, 1.0f);
                // At distance zero there is no direction to measure, so the point counts as lying
                // on the axis.
                const float angle = d > 0.0f ? std::acos(cosine) : 0.0f;
                if (angle > l.Phi)
                    continue;
                // Fades linearly between the two angles. With Theta 0.2, Phi 0.6 and an angle of
                // 0.4, the factor is 1 - 0.2 / 0.4 = 0.5.
                if (angle > l.Theta && l.Phi > l.Theta)
                    attenuation *= std::max(0.0f, 1.0f - (angle - l.Theta) / (l.Phi - l.Theta));
            }
            add(*light, k * attenuation);
            sum += towards;
        }
        else if (l.Type == D3DLIGHT_DIRECTIONAL && includeDirectional)
        {
            // Directional lights have no position, so neither range nor plane applies. A zero
            // direction is skipped because it cannot be normalised.
            VECTOR3 direction(l.Direction.x, l.Direction.y, l.Direction.z);
            if (direction.Normalise() <= 0.0f)
                continue;
            const float k = -DotProduct(normal, direction);
            if (k < 0.0f)
                continue;
            add(*light, k);
            // The light travels along its direction, so the vector towards it is the opposite one
            // and is subtracted.
            sum -= direction;
        }
    }
    // Added once, after the loop, so the number of lights does not change the ambient share.
    colour[0] += ambient.r * (ambientScale ? ambientScale->r : 1.0f);
    colour[1] += ambient.g * (ambientScale ? ambientScale->g : 1.0f);
    colour[2] += ambient.b * (ambientScale ? ambientScale->b : 1.0f);
    if (lightDirection)
        *lightDirection = sum;
    return PackColour(colour[0], colour[1], colour[2]);
}

bool ArraysCover(const WORLD& w, const POLYGON_RECORD& p)
{
    // Summed in 64 bits, since a large first vertex plus a count could overflow 32 bits and slip
    // past the limits. The minimum of three corners also lets callers read the first three
    // vertices without checking. Tangent frames are not covered here; BuildRenderBatches checks
    // them separately.
    const int64_t end = int64_t(p.m_FirstVertex) + p.m_VertexCount;
    return p.m_VertexCount >= 3 && p.m_FirstVertex >= 0 && end <= w.m_Positions.GetCount() &&
           end <= w.m_TextureCoordinates.GetCount() && end <= w.m_LightmapCoordinates.GetCount() &&
           end <= w.m_Normals.GetCount();
}

// A managed buffer of `bytes`, null when refused (or when a test asks).
VERTEX_BUFFER_OWNER CreateBatchBuffer(UINT bytes, DWORD fvf)
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    // A section without triangles asks for zero bytes and ends up here with a null buffer, which
    // later steps treat just like a refused one.
    if (!device || bytes == 0)
        return nullptr;
    // Only requests that would otherwise have reached the device use up the countdown.
    if (g_RefusedBuffers > 0)
    {
        --g_RefusedBuffers;
        return nullptr;
    }
    // The managed pool keeps a system-memory copy, so the contents survive a device reset without
    // a refill. The returned owner releases the buffer.
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &buffer, nullptr)))
        return nullptr;
    return VERTEX_BUFFER_OWNER(buffer);
}

// Copies the whole vector to the start of the buffer, which must have been created at least that
// large. An empty vector counts as failure, so a caller that drops the buffer on false never keeps
// one with undefined contents.
template <typename T> bool FillBuffer(IDirect3DVertexBuffer9* buffer, const std::vector<T>& items)
{
    if (!buffer || items.empty())
        return false;
    void* data = nullptr;
    const UINT bytes = UINT(items.size() * sizeof(T));
    if (FAILED(buffer->Lock(0, bytes, &data, 0)) || !data)
        return false;
    std::memcpy(data, items.data(), bytes);
    buffer->Unlock();
    return true;
}

// The page a triangle draws with in the lists: negative pages are vertex-lit.
int PageOf(const WORLD& w, int polygon)
{
    // Folds every negative page into one value, so that pages -1 and -7 share a run. The sorts
    // compare the raw pages, which puts all negative ones first and therefore side by side. The
    // polygon index is not checked here.
    const int page = w.m_RenderInfo[polygon].m_LightmapPage;
    return page < 0 ? WORLD_PAGE_VERTEX_LIT : page;
}

// Pages at or past this can be valid under no lighting set: every set's
// lightmap list counted, its white leader included.
int PageLimit(const WORLD& w)
{
    // Counts entries over all sets of all groups, a generous upper bound rather than the size of
    // the largest set. The caller keeps a page only if page + 1 is below the result: with five
    // entries counted, page 3 stays and page 4 is left out.
    size_t names = 0;
    for (const LIGHTING_GROUP* group : w.m_Lighting.m_Groups)
        if (group)
            for (const LIGHTING_SET* set : group->m_Sets)
                names += set ? set->m_Lightmaps.size() : 0;
    // The cap is applied before narrowing to int. At the cap of 32768 the highest page kept is
    // 32766.
    return int(std::min<size_t>(names, size_t(INT16_MAX) + 1));
}

// Stores a run under its index, growing the list as needed; skipped indices stay
// value-initialised, and CollectVisibleBatches ignores runs without vertices. A second call for an
// index replaces the first, and the index must not be negative.
void AppendRun(std::vector<WORLD_RUN>& runs, int index, int first, int count)
{
    if (int(runs.size()) <= index)
        runs.resize(size_t(index) + 1);
    runs[size_t(index)] = {first, count};
}

// Fills four registers from the given one. Points are row vectors here, as the view times
// projection order shows, so after transposing each register holds one matrix column and a shader
// can transform with four dot products. Working on a copy leaves the caller's matrix alone.
void SetTransposedConstants(IDirect3DDevice9* device, UINT first, const MATRIX& matrix)
{
    MATRIX transposed = matrix;
    transposed.Transpose();
    device->SetVertexShaderConstantF(first, &transposed.m[0][0], 4);
}

// Never leaves a stage on the texture of the previous draw: a missing material or texture gives
// the renderer's blank one. The renderer must exist.
TEXTURE* DiffuseTextureOf(const SURFACE_MATERIAL* material)
{
    if (material && material->m_DiffuseTexture)
        return material->m_DiffuseTexture;
    return g_Renderer->GetBlankTexture();
}

} // namespace

// ---- switches ----

DWORD GetLightmapCombine()
{
    return g_LightmapCombine;
}

void SetLightmapCombine(DWORD operation)
{
    // Anything other than the doubling operation falls back to plain modulate, which is why
    // ToggleLightmapCombine only has two cases to handle.
    g_LightmapCombine = operation == D3DTOP_MODULATE2X ? D3DTOP_MODULATE2X : D3DTOP_MODULATE;
}

void ToggleLightmapCombine()
{
    SetLightmapCombine(g_LightmapCombine == D3DTOP_MODULATE ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
}

float GetLightmapBoost()
{
    return g_LightmapBoost;
}

void SetLightmapBoost(float boost)
{
    // Infinities and NaN become zero before clamping, since clamping a NaN would let it through to
    // the shader constants.
    g_LightmapBoost = std::isfinite(boost) ? Clamp01(boost) : 0.0f;
}

// For example, a boost of 0.15 with one step up rounds to 3, becomes 4 and is stored as 0.2.
// Stepping past either end is caught by the clamp in SetLightmapBoost, so 1.0 plus one step stays
// 1.0.
void StepLightmapBoost(int steps)
{
    // Whole steps, so repeated presses land on the same values both ways.
    const float step = std::round(g_LightmapBoost / BOOST_STEP) + float(steps);
    SetLightmapBoost(step * BOOST_STEP);
}

// Cycles through three states: normal, lightmaps only, flat colour, and back to normal. At most
// one flag is raised at a time this way. The flags live in the batches object, so
// BuildSectionBatches, which replaces that object, drops the chosen mode.
void ToggleBatchDebug(WORLD& world)
{
    if (!world.m_Batches)
        world.m_Batches = std::make_unique<WORLD_BATCHES>();
    WORLD_BATCHES& b = *world.m_Batches;
    if (!b.m_DebugLightmapsOnly && !b.m_DebugFlatColour)
        b.m_DebugLightmapsOnly = 1;
    else if (b.m_DebugLightmapsOnly)
    {
        b.m_DebugLightmapsOnly = 0;
        b.m_DebugFlatColour = 1;
    }
    else
        b.m_DebugFlatColour = 0;
}

void RefuseNextBatchBuffers(int count)
{
    // Replaces the remaining countdown instead of adding to it; zero or a negative count switches
    // refusing off.
    g_RefusedBuffers = std::max(count, 0);
}

// ---- static vertex lighting ----

void SetStaticVertexLighting(const std::vector<LIGHT_NODE*>& lights, const D3DCOLORVALUE& ambient)
{
    // Copies the list of pointers, not the nodes. Lights added to the source list later go
    // unnoticed until the next call, while changes to a listed node show up in the next colour
    // computed.
    g_StaticLighting.m_Lights = lights;
    g_StaticLighting.m_Ambient = ambient;
}

uint32_t ComputeStaticVertexColour(const VECTOR3& point, const VECTOR3& normal, const PLANE& plane,
                                   VECTOR3* lightDirection, const D3DCOLORVALUE* colourScale,
                                   const D3DCOLORVALUE* ambientScale, bool includeDirectional)
{
    // Reads the shared lighting at the time of the call, so the result depends on the latest
    // SetStaticVertexLighting.
    return ComputeVertexColour(g_StaticLighting.m_Lights, g_StaticLighting.m_Ambient, point, normal, plane,
                               lightDirection, colourScale, ambientScale, includeDirectional);
}

HEIGHT_FIELD_LIGHTING MakeHeightFieldLighting(const WORLD& world)
{
    // Replaces the shared lighting for everybody, and with black ambient, which also affects
    // corner colours computed afterwards by ComputeTriangleCornerColour.
    SetStaticVertexLighting(world.m_Lighting.m_Lights, {0.0f, 0.0f, 0.0f, 1.0f});
    // The returned function captures nothing and looks up the shared lighting on each call, so
    // another SetStaticVertexLighting in between changes what it returns.
    return [](const VECTOR3& position, const VECTOR3& normal) {
        PLANE plane;
        // A height field corner has no polygon plane, so one is laid through the point at right
        // angles to the normal. The point light's plane test then agrees with the facing test.
        plane.FromPointAndNormal(position, normal);
        return ComputeStaticVertexColour(position, normal, plane, nullptr, nullptr, nullptr, true);
    };
}

uint32_t WORLD::ComputeTriangleCornerColour(int polygon, VECTOR3* lightDirection, int corner) const
{
    // Invalid polygons or corners give colour 0 and leave the direction output untouched, so
    // callers should initialise it first.
    if (polygon < 0 || polygon >= m_Polygons.GetCount())
        return 0;
    const POLYGON_RECORD& p = m_Polygons[polygon];
    if (!ArraysCover(*this, p) || corner < 0 || corner >= p.m_VertexCount)
        return 0;
    const VECTOR3& position = m_Positions[p.m_FirstVertex + corner];
    VECTOR3 normal = m_Normals[p.m_FirstVertex + corner];
    // Prefers the stored plane; an index out of range falls back to the first three corners, which
    // ArraysCover has just guaranteed to exist.
    PLANE plane;
    if (p.m_Plane >= 0 && p.m_Plane < m_Planes.GetCount())
        plane = m_Planes[p.m_Plane];
    else
        plane.FromPoints(m_Positions[p.m_FirstVertex], m_Positions[p.m_FirstVertex + 1],
                         m_Positions[p.m_FirstVertex + 2]);
    const SURFACE_MATERIAL* material = m_Materials.GetAt(p.m_Material);
    // Uses the world's own lights but the shared ambient, so SetStaticVertexLighting should come
    // before a build that needs a particular ambient. Directional lights are left out, unlike in
    // the height field lighting.
    const uint32_t colour =
        ComputeVertexColour(m_Lighting.m_Lights, g_StaticLighting.m_Ambient, position, normal, plane, lightDirection,
                            material ? &material->m_Diffuse : nullptr, material ? &material->m_Ambient : nullptr,
                            false);
    if (lightDirection)
    {
        *lightDirection += normal * 0.1f;
        lightDirection->Normalise();
    }
    return colour;
}

// ---- comparators ----

int CompareTriangleMaterial(const POLYGON_RECORD& a, const POLYGON_RECORD& b)
{
    // Compares instead of subtracting, so that widely separated values cannot overflow and flip
    // the order.
    return a.m_Material < b.m_Material ? -1 : (a.m_Material > b.m_Material ? 1 : 0);
}

int CompareTriangleLightmapPage(const POLYGON_RENDER_INFO& a, const POLYGON_RENDER_INFO& b)
{
    // Orders by the raw page, which places the negative, vertex-lit pages before all lightmapped
    // ones; the run building relies on that.
    return a.m_LightmapPage < b.m_LightmapPage ? -1 : (a.m_LightmapPage > b.m_LightmapPage ? 1 : 0);
}

int CompareRecordKey(const int32_t* a, const int32_t* b)
{
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// ---- building ----

bool WORLD::BuildSectionBatches()
{
    // Starts from an empty object. The queued entries hold unowned pointers to section buffers,
    // and since they live in the same object they disappear together with those buffers.
    m_Batches = std::make_unique<WORLD_BATCHES>();
    m_Batches->m_Sections.resize(size_t(std::max(m_Sections.GetCount(), 0)));
    const int polygons = m_Polygons.GetCount();
    if (m_Sections.GetCount() > 0 && m_RenderInfo.GetCount() >= polygons)
    {
        // Cuts the polygon list wherever the section changes: sections 0, 0, -1, 1, 1 give the
        // ranges 0 to 3 for section 0 and 3 to 5 for section 1. A section's polygons must be
        // contiguous, because a second range for the same section would replace the first one's
        // batches.
        int current = 0, first = 0;
        for (int i = 0; i < polygons; ++i)
        {
            const int32_t s = m_RenderInfo[i].m_Section;
            // Records naming no section (or none there is) stay in the run.
            if (s == current || s < 0 || s >= m_Sections.GetCount())
                continue;
            BuildRenderBatches(current, first, i);
            current = s;
            first = i;
        }
        // The last run has no section change after it to close it, so it is built here.
        BuildRenderBatches(current, first, polygons);
    }
    WORLD_BATCHES& b = *m_Batches;
    // Uploaded only now because each section built above appends to the world-wide vertices.
    b.m_WorldBuffer = CreateBatchBuffer(UINT(b.m_WorldVertices.size() * sizeof(WORLD_LIGHT_VERTEX)), WORLD_LIGHT_FVF);
    // A failed upload records zero vertices. DrawRenderBatches sees that this differs from the
    // vertex list and tries again at the next light or depth pass.
    b.m_WorldBufferVertices = FillBuffer(b.m_WorldBuffer.get(), b.m_WorldVertices) ? int(b.m_WorldVertices.size()) : 0;
    return true;
}

// Builds one section from a polygon range with an exclusive end. Collects its triangles, sorts
// them in two orders, writes the buffers and then derives the runs from the same sorted lists, so
// that a run's offsets match the buffer. The section's own entry is started afresh, whereas the
// world-wide arrays are only appended to.
bool WORLD::BuildRenderBatches(int section, int firstPolygon, int endPolygon)
{
    if (section < 0 || section >= m_Sections.GetCount())
        return false;
    if (!m_Batches)
        m_Batches = std::make_unique<WORLD_BATCHES>();
    WORLD_BATCHES& batches = *m_Batches;
    // Must happen before the reference below is taken, since growing the vector can move the
    // sections.
    if (int(batches.m_Sections.size()) < m_Sections.GetCount())
        batches.m_Sections.resize(size_t(m_Sections.GetCount()));
    WORLD_SECTION_BATCHES& out = batches.m_Sections[size_t(section)];
    out = WORLD_SECTION_BATCHES();
    out.m_LightingGroup = section;

    firstPolygon = std::max(firstPolygon, 0);
    // Bounded by both arrays, as each polygon is looked up in m_Polygons and in m_RenderInfo.
    endPolygon = std::min({endPolygon, m_Polygons.GetCount(), m_RenderInfo.GetCount()});
    const int materials = m_Materials.GetCount();
    const int pageLimit = PageLimit(*this);

    // Every drawable triangle; polygons of more than three corners fan.
    // Pages no lighting set can show are left out, so a file's page numbers
    // cannot make the page lists huge.
    std::vector<BATCH_TRIANGLE> a;
    for (int i = firstPolygon; i < endPolygon; ++i)
    {
        const POLYGON_RECORD& p = m_Polygons[i];
        // Everything indexed later without a check is validated here: the material, the vertex
        // range and the page.
        if (p.m_Material < 0 || p.m_Material >= materials || !ArraysCover(*this, p) ||
            PageOf(*this, i) + 1 >= pageLimit)
            continue;
        // A polygon of five corners gives the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4), which
        // keeps its winding and assumes it is convex.
        for (int k = 1; k + 1 < p.m_VertexCount; ++k)
            a.push_back({i, {0, k, k + 1}});
    }

    // Two orders of the same triangles: by material then lightmap page (the
    // material buffer), and by page alone (the page buffer).
    std::vector<BATCH_TRIANGLE> b = a;
    // Sorting by page within a material makes each material and page pair one contiguous run,
    // drawable with a single call. Stability keeps triangles of the same pair in polygon order.
    std::stable_sort(a.begin(), a.end(), [this](const BATCH_TRIANGLE& x, const BATCH_TRIANGLE& y) {
        const int byMaterial = CompareTriangleMaterial(m_Polygons[x.m_Polygon], m_Polygons[y.m_Polygon]);
        if (byMaterial != 0)
            return byMaterial < 0;
        return CompareTriangleLightmapPage(m_RenderInfo[x.m_Polygon], m_RenderInfo[y.m_Polygon]) < 0;
    });
    std::stable_sort(b.begin(), b.end(), [this](const BATCH_TRIANGLE& x, const BATCH_TRIANGLE& y) {
        return CompareTriangleLightmapPage(m_RenderInfo[x.m_Polygon], m_RenderInfo[y.m_Polygon]) < 0;
    });

    // The buffers; the bump buffers only on the shader path with normal mapping.
    const int vertices = int(a.size()) * 3;
    // The shader path binds vertex declarations, so its buffers are created without an FVF code.
    // The path in use at build time thus decides how the buffers are made.
    const DWORD fvf = g_LightingPath == LIGHTING_PATH_FIXED_FUNCTION ? WORLD_BATCH_FVF : 0;
    // Frames are indexed by vertex like the positions, so there must be at least as many of them;
    // ArraysCover does not look at them.
    const bool bump = g_LightingPath == LIGHTING_PATH_SHADER && IsWorldNormalMapping() &&
                      m_TangentFrames.GetCount() >= m_Positions.GetCount();
    out.m_MaterialBuffer = CreateBatchBuffer(UINT(vertices) * sizeof(WORLD_BATCH_VERTEX), fvf);
    if (bump && out.m_MaterialBuffer)
    {
        out.m_LightVectorBuffer = CreateBatchBuffer(UINT(vertices) * WORLD_LIGHT_VECTOR_STRIDE, 0);
        out.m_TangentBuffer = CreateBatchBuffer(UINT(vertices) * WORLD_TANGENT_STRIDE, 0);
    }
    // The two bump buffers are useful only as a pair. If one was refused, the section is filled as
    // an ordinary one.
    const bool bumpBuffers = out.m_LightVectorBuffer && out.m_TangentBuffer;

    // The world-wide light-and-depth data, a run per material change.
    int lastMaterial = -1;
    // The list is sorted by material, so a section adds one run per material it uses. The run
    // lengths times three add up to the vertex count, which lets the draw loops find each run by
    // summing. This data is gathered even when the section's own buffer was refused.
    for (const BATCH_TRIANGLE& t : a)
    {
        const POLYGON_RECORD& p = m_Polygons[t.m_Polygon];
        if (p.m_Material != lastMaterial)
        {
            batches.m_RunMaterials.push_back(p.m_Material);
            batches.m_RunTriangles.push_back(0);
            lastMaterial = p.m_Material;
        }
        ++batches.m_RunTriangles.back();
        for (int corner : t.m_Corners)
        {
            const int v = p.m_FirstVertex + corner;
            const VECTOR3& P = m_Positions[v];
            const VECTOR3& N = m_Normals[v];
            const TEXTURE_PAIR& uv = m_TextureCoordinates[v];
            batches.m_WorldVertices.push_back({P.x, P.y, P.z, N.x, N.y, N.z, uv.u, uv.v});
        }
    }

    // The material buffer's vertices.
    out.m_VertexLit.assign(size_t(vertices), false);
    std::vector<WORLD_BATCH_VERTEX> filled;
    std::vector<float> lightVectors, tangents;
    // Writes the vertices of a triangle list in its order, so that triangle n occupies vertices 3n
    // to 3n + 2. With recordLit set it also gathers the lit colours and bump vectors, which belong
    // to the material order only.
    auto fill = [&](const std::vector<BATCH_TRIANGLE>& list, bool recordLit) {
        filled.clear();
        filled.reserve(list.size() * 3);
        for (const BATCH_TRIANGLE& t : list)
        {
            const POLYGON_RECORD& p = m_Polygons[t.m_Polygon];
            const bool lit = PageOf(*this, t.m_Polygon) == WORLD_PAGE_VERTEX_LIT;
            for (int corner : t.m_Corners)
            {
                const int v = p.m_FirstVertex + corner;
                WORLD_BATCH_VERTEX vertex;
                vertex.x = m_Positions[v].x;
                vertex.y = m_Positions[v].y;
                vertex.z = m_Positions[v].z;
                vertex.m_LightmapU = m_LightmapCoordinates[v].u;
                vertex.m_LightmapV = m_LightmapCoordinates[v].v;
                vertex.m_U = m_TextureCoordinates[v].u;
                vertex.m_V = m_TextureCoordinates[v].v;
                VECTOR3 direction(0.0f, 0.0f, 0.0f);
                const bool wantDirection = recordLit && bumpBuffers;
                if (lit)
                {
                    // Opaque, so the texture's alpha alone decides the cut-outs.
                    vertex.m_Colour =
                        0xFF000000u | ComputeTriangleCornerColour(t.m_Polygon, wantDirection ? &direction : nullptr,
                                                                  corner);
                    // m_VertexLit has one flag per vertex, indexed by the vertex about to be
                    // pushed, while m_VertexColours is packed and holds the lit vertices only. The
                    // n-th raised flag therefore belongs to the n-th colour.
                    if (recordLit && !bumpBuffers)
                    {
                        out.m_VertexColours.push_back(vertex.m_Colour);
                        out.m_VertexLit[filled.size()] = true;
                    }
                }
                else if (wantDirection)
                    ComputeTriangleCornerColour(t.m_Polygon, &direction, corner);
                // Projects the light direction onto the corner's tangent frame. Three floats of
                // light vector and nine of frame are added per vertex, in step with the material
                // buffer, so one start vertex serves all three streams.
                if (wantDirection)
                {
                    const TANGENT_FRAME& f = m_TangentFrames[v];
                    lightVectors.insert(lightVectors.end(),
                                        {DotProduct(direction, f.m_Tangent), DotProduct(direction, f.m_Binormal),
                                         DotProduct(direction, f.m_Normal)});
                    // In the declaration's order: normal, tangent, binormal.
                    tangents.insert(tangents.end(),
                                    {f.m_Normal.x, f.m_Normal.y, f.m_Normal.z, f.m_Tangent.x, f.m_Tangent.y,
                                     f.m_Tangent.z, f.m_Binormal.x, f.m_Binormal.y, f.m_Binormal.z});
                }
                filled.push_back(vertex);
            }
        }
    };
    // A refused buffer leaves the section undrawn: nothing is locked.
    if (out.m_MaterialBuffer)
    {
        fill(a, true);
        // Dropping the buffer after a failed fill makes CollectVisibleBatches pass over the
        // section, and the page buffer below is then not created either.
        if (!FillBuffer(out.m_MaterialBuffer.get(), filled))
            out.m_MaterialBuffer.reset();
        // If either fill fails, both go, and DrawSectionBatches falls back to the plain lightmap
        // program for this section.
        if (bumpBuffers && (!FillBuffer(out.m_LightVectorBuffer.get(), lightVectors) ||
                            !FillBuffer(out.m_TangentBuffer.get(), tangents)))
        {
            out.m_LightVectorBuffer.reset();
            out.m_TangentBuffer.reset();
        }
    }

    // Ranges by material; runs by material and page.
    out.m_VertexCount = vertices;
    // Starts and counts are in vertices: a material covering triangles 10 to 14 gets first 30 and
    // count 15.
    for (size_t i = 0; i < a.size();)
    {
        const int material = m_Polygons[a[i].m_Polygon].m_Material;
        size_t end = i;
        while (end < a.size() && m_Polygons[a[end].m_Polygon].m_Material == material)
            ++end;
        AppendRun(out.m_MaterialRanges, material, int(i) * 3, int(end - i) * 3);
        // Both lists grow together because CollectVisibleBatches takes the size of the first and
        // indexes the second with it.
        if (int(out.m_MaterialPageRuns.size()) <= material)
        {
            out.m_MaterialPageRuns.resize(size_t(material) + 1);
            out.m_MaterialVertexLitRuns.resize(size_t(material) + 1);
        }
        // Splits the material's range further by page. Vertex-lit triangles get a list of their
        // own, since their page cannot serve as a vector index.
        for (size_t j = i; j < end;)
        {
            const int page = PageOf(*this, a[j].m_Polygon);
            size_t pageEnd = j;
            while (pageEnd < end && PageOf(*this, a[pageEnd].m_Polygon) == page)
                ++pageEnd;
            const WORLD_RUN run = {int(j) * 3, int(pageEnd - j) * 3};
            if (page == WORLD_PAGE_VERTEX_LIT)
                out.m_MaterialVertexLitRuns[size_t(material)] = run;
            else
                AppendRun(out.m_MaterialPageRuns[size_t(material)], page, run.m_First, run.m_Count);
            j = pageEnd;
        }
        i = end;
    }

    // The page buffer and its ranges.
    for (size_t i = 0; i < b.size();)
    {
        // Same walk over the page order, so these ranges are valid only for the page buffer, not
        // for the material buffer.
        const int page = PageOf(*this, b[i].m_Polygon);
        size_t end = i;
        while (end < b.size() && PageOf(*this, b[end].m_Polygon) == page)
            ++end;
        if (page == WORLD_PAGE_VERTEX_LIT)
            out.m_VertexLitPageRange = {int(i) * 3, int(end - i) * 3};
        else
            AppendRun(out.m_PageRanges, page, int(i) * 3, int(end - i) * 3);
        i = end;
    }
    if (out.m_MaterialBuffer)
    {
        out.m_PageBuffer = CreateBatchBuffer(UINT(vertices) * sizeof(WORLD_BATCH_VERTEX), fvf);
        if (out.m_PageBuffer)
        {
            // Passing false keeps the lit colours and bump vectors from being gathered a second
            // time in the wrong order.
            fill(b, false);
            if (!FillBuffer(out.m_PageBuffer.get(), filled))
                out.m_PageBuffer.reset();
        }
    }
    return true;
}

// ---- queuing ----

void WORLD::CollectVisibleBatches(const BIT_ARRAY& visible)
{
    if (!m_Batches)
        return;
    WORLD_BATCHES& batches = *m_Batches;
    // Queued entries are not cleared between frames. Each carries the stamp of the frame that
    // queued it, entries with an older stamp are reused, and the draw loop skips those left over,
    // so a steady view needs few allocations.
    const int stamp = m_FrameStamp;
    const int sections = int(batches.m_Sections.size());
    for (int s = 0; s < sections; ++s)
    {
        if (!visible.TestBit(s))
            continue;
        const WORLD_SECTION_BATCHES& section = batches.m_Sections[size_t(s)];
        if (!section.m_MaterialBuffer)
            continue;
        const LIGHTING_SET* set = m_Lighting.GetCurrentSet(section.m_LightingGroup);
        const TEXTURE* skyKey = set ? set->m_SkyKey : nullptr;
        const int materials = int(section.m_MaterialPageRuns.size());
        for (int m = 0; m < materials; ++m)
        {
            const SURFACE_MATERIAL* material = m_Materials.GetAt(m);
            // Materials whose texture is the current set's sky key are queued as sky runs and do
            // not reach the material batches.
            const bool sky = skyKey && material && material->m_DiffuseTexture == skyKey;
            auto queue = [&](int page, const WORLD_RUN& run) {
                if (run.m_Count <= 0)
                    return;
                if (sky)
                {
                    // Sky runs stay sorted by the address of their key. The walk stops at a stale
                    // run of the same key, which is overwritten, or at the first larger key, where
                    // a new slot is inserted. With runs A (this frame), A (stale), B, another A
                    // lands in the second slot. Stale runs are read through their lighting set
                    // too, so the sets must outlive them.
                    const uintptr_t key = reinterpret_cast<uintptr_t>(skyKey);
                    size_t at = 0;
                    for (; at < batches.m_SkyRuns.size(); ++at)
                    {
                        WORLD_SKY_RUN& r = batches.m_SkyRuns[at];
                        const uintptr_t k =
                            reinterpret_cast<uintptr_t>(r.m_LightingSet ? r.m_LightingSet->m_SkyKey : nullptr);
                        if (k == key && r.m_Stamp != stamp)
                            break;
                        if (key < k)
                        {
                            batches.m_SkyRuns.insert(batches.m_SkyRuns.begin() + std::ptrdiff_t(at), WORLD_SKY_RUN());
                            break;
                        }
                    }
                    // Reached without a match when the key is the largest and all its runs are in
                    // use.
                    if (at == batches.m_SkyRuns.size())
                        batches.m_SkyRuns.emplace_back();
                    batches.m_SkyRuns[at] = {stamp, section.m_MaterialBuffer.get(), run.m_First, run.m_Count, set};
                    return;
                }
                // Material batches stay sorted by material number, so a binary search finds either
                // the batch or the place to insert it. Insertion can move the others, which is why
                // the reference is taken afterwards.
                auto found = std::lower_bound(
                    batches.m_MaterialBatches.begin(), batches.m_MaterialBatches.end(), m,
                    [](const WORLD_MATERIAL_BATCH& batch, int material) { return batch.m_Material < material; });
                if (found == batches.m_MaterialBatches.end() || found->m_Material != m)
                {
                    WORLD_MATERIAL_BATCH created;
                    created.m_Material = m;
                    found = batches.m_MaterialBatches.insert(found, std::move(created));
                }
                WORLD_MATERIAL_BATCH& batch = *found;
                // Marks the whole material as used this frame, so the draw loop can skip a stale
                // one without looking at its sub-batches.
                batch.m_Stamp = stamp;
                batch.m_LightingGroup = section.m_LightingGroup;
                const WORLD_SUB_BATCH entry = {page,
                                               stamp,
                                               section.m_MaterialBuffer.get(),
                                               section.m_LightVectorBuffer.get(),
                                               section.m_TangentBuffer.get(),
                                               run.m_First,
                                               run.m_Count,
                                               section.m_LightingGroup};
                // The walk of the sorted insertion, shortened: this frame's
                // sub-batches of the page lead its run, so the first stale
                // one (or the insertion point) follows them.
                std::vector<WORLD_SUB_BATCH>& subs = batch.m_SubBatches;
                // Shifts the page so that the vertex-lit one takes slot 0 and the slots can index
                // a vector.
                const size_t fill = size_t(page - WORLD_PAGE_VERTEX_LIT);
                if (batch.m_PageFill.size() <= fill)
                    batch.m_PageFill.resize(fill + 1, {-1, 0});
                std::pair<int, int>& filled = batch.m_PageFill[fill];
                // The first use in a new frame restarts the count, which turns all older
                // sub-batches of this page into free slots.
                if (filled.first != stamp)
                    filled = {stamp, 0};
                // Start of the page's run plus the number already queued this frame. If page 3
                // holds one current and two stale entries, the count is 1 and the first stale one
                // is overwritten. Each call fills one entry of the page, so the offset cannot run
                // past the page's end; there the iterator meets another page or the end, and a new
                // entry is inserted.
                auto at = std::lower_bound(subs.begin(), subs.end(), page,
                                           [](const WORLD_SUB_BATCH& sub, int key) { return sub.m_Page < key; }) +
                          filled.second;
                ++filled.second;
                if (at != subs.end() && at->m_Page == page)
                {
                    *at = entry;
                    return;
                }
                subs.insert(at, entry);
            };
            queue(WORLD_PAGE_VERTEX_LIT, section.m_MaterialVertexLitRuns[size_t(m)]);
            const std::vector<WORLD_RUN>& pages = section.m_MaterialPageRuns[size_t(m)];
            for (int p = 0; p < int(pages.size()); ++p)
                queue(p, pages[size_t(p)]);
        }
    }
}

// ---- drawing ----

namespace
{

struct DRAW_CONTEXT
{
    RENDERER* r = nullptr;
    IDirect3DDevice9* device = nullptr;
    WORLD* world = nullptr;
    CAMERA_NODE* camera = nullptr;
};

// Takes a start and a count in vertices, as the runs store them. A statistic outside the known
// range, such as -1, leaves the triangle counts alone, but the draw call is still counted.
void DrawTriangles(const DRAW_CONTEXT& c, int first, int vertexCount, int statistic)
{
    const int triangles = vertexCount / 3;
    if (triangles <= 0)
        return;
    c.device->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(first), UINT(triangles));
    ++c.r->m_DrawCallCount;
    if (statistic >= 0 && statistic < WORLD_STATISTIC_COUNT)
        c.world->m_Statistics[statistic] += triangles;
}

// Both programs must be cleared, since a vertex or pixel shader left bound would take precedence
// over the fixed pipeline.
void UseFixedFunction(RENDERER& r, DWORD fvf)
{
    r.SetVertexShader(nullptr);
    r.SetPixelShader(nullptr);
    r.SetFVF(fvf);
}

// The comparison is strict: an alpha of 128 is rejected and 129 passes.
void SetAlphaTest(RENDERER& r)
{
    r.SetAlphaTestEnable(TRUE);
    r.SetAlphaFunc(D3DCMP_GREATER);
    r.SetAlphaRef(ALPHA_CUT);
}

} // namespace

// Chooses the pass by type: additive light geometry, one of the two depth passes, or the sections
// themselves. Every path reports true, including the early exit without device or batches, and the
// passes end with depth writes on and blending off.
bool WORLD::DrawRenderBatches(CAMERA_NODE* camera, float frameTime, int type)
{
    (void)frameTime;
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r ? r->GetDevice() : nullptr;
    if (!device || !m_Batches)
        return true;
    WORLD_BATCHES& batches = *m_Batches;
    const DRAW_CONTEXT c{r, device, this, camera};
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER;

    // The world-wide buffer follows sections built after the last upload.
    if ((type == WORLD_BATCHES_LIGHT_GEOMETRY || type == WORLD_BATCHES_DEPTH || type == WORLD_BATCHES_CAMERA_DEPTH) &&
        batches.m_WorldBufferVertices != int(batches.m_WorldVertices.size()))
    {
        // The comparison is by vertex count, so it catches both sections added since the upload
        // and an upload that failed.
        batches.m_WorldBuffer =
            CreateBatchBuffer(UINT(batches.m_WorldVertices.size() * sizeof(WORLD_LIGHT_VERTEX)), WORLD_LIGHT_FVF);
        batches.m_WorldBufferVertices =
            FillBuffer(batches.m_WorldBuffer.get(), batches.m_WorldVertices) ? int(batches.m_WorldVertices.size()) : 0;
    }

    if (type == WORLD_BATCHES_LIGHT_GEOMETRY)
    {
        r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        r->SetZWriteEnable(FALSE);
        r->SetAlphaBlendEnable(TRUE);
        // One plus one adds each pass to what the target already holds, so lights can be
        // accumulated one call at a time.
        r->SetSrcBlend(D3DBLEND_ONE);
        r->SetDestBlend(D3DBLEND_ONE);
        UseFixedFunction(*r, WORLD_LIGHT_FVF);
        r->SetAlphaTestEnable(FALSE);
        r->SetTextureFactor(0xFFFFFFFFu);
        // Texture times vertex light times four, saturated: 0.5 and 0.25 give 0.5, and 0.5 and 0.5
        // already reach full brightness.
        r->SetColourOp(0, D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        r->DisableStagesFrom(1);
        r->SetTexCoordIndex(0, 0);
        r->SetAddressU(0, D3DTADDRESS_WRAP);
        r->SetAddressV(0, D3DTADDRESS_WRAP);
        // Slot 0 is deliberately left as it is: the light to be accumulated has to be set there
        // before the call.
        for (int slot = 1; slot < 4; ++slot)
            r->EnableLightSlot(slot, nullptr);
        r->SetLighting(TRUE);
        if (batches.m_WorldBufferVertices > 0)
        {
            device->SetStreamSource(0, batches.m_WorldBuffer.get(), 0, sizeof(WORLD_LIGHT_VERTEX));
            int offset = 0;
            for (size_t i = 0; i < batches.m_RunMaterials.size(); ++i)
            {
                const int vertices = batches.m_RunTriangles[i] * 3;
                // Guards against drawing past the uploaded vertices. Since the runs are laid out
                // in order, nothing after the first one that does not fit can fit either.
                if (offset + vertices > batches.m_WorldBufferVertices)
                    break;
                r->SetTexture(DiffuseTextureOf(m_Materials.GetAt(batches.m_RunMaterials[i])), 0);
                DrawTriangles(c, offset, vertices, WORLD_STATISTIC_LIGHT_GEOMETRY);
                offset += vertices;
            }
        }
    }
    else if (type == WORLD_BATCHES_DEPTH || type == WORLD_BATCHES_CAMERA_DEPTH)
    {
        const bool cameraDepth = type == WORLD_BATCHES_CAMERA_DEPTH;
        r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u);
        // The camera depth keeps the nearest surface: it writes depth.
        r->SetZWriteEnable(cameraDepth ? TRUE : FALSE);
        r->SetAlphaBlendEnable(FALSE);
        r->SetAlphaTestEnable(FALSE);
        r->DisableStagesFrom(0);
        r->SetLighting(FALSE);
        const VERTEX_PROGRAM_SET& programs = r->GetVertexPrograms();
        const MATRIX& view = r->GetViewMatrix();
        // Row-vector order: the view is applied first, then the projection.
        const MATRIX viewProjection = view * r->GetProjectionMatrix();
        // The depth-of-field pass goes through the depth effect; the camera
        // depth of the soft shadows through the depth programs, in fractions
        // of the far distance.
        ID3DXEffect* effect = cameraDepth ? nullptr : programs.m_DepthEffect;
        const bool ready = cameraDepth ? programs.m_Programs[VERTEX_PROGRAM_WORLD_DEPTH] != nullptr : effect != nullptr;
        UINT passes = 0;
        // Begin is evaluated last and only for the effect, so it is not opened without anything to
        // draw, and End below always pairs with a successful Begin.
        if (ready && batches.m_WorldBufferVertices > 0 && (cameraDepth || SUCCEEDED(effect->Begin(&passes, 0))))
        {
            if (cameraDepth)
            {
                // Registers 0 to 3 take the view projection, 8 to 11 the view alone and 12 the
                // depth scale. With a far distance of 1000 the scale is 0.001, which brings a view
                // depth of 250 to 0.25.
                SetTransposedConstants(device, 0, viewProjection);
                SetTransposedConstants(device, 8, view);
                const float depthScale[4] = {1.0f / r->GetFarDistance(), 0, 0, 0};
                device->SetVertexShaderConstantF(12, depthScale, 1);
                r->SetVertexShader(programs.m_Programs[VERTEX_PROGRAM_WORLD_DEPTH]);
                r->SetVertexDeclaration(programs.m_Declarations[VERTEX_PROGRAM_WORLD_DEPTH]);
                r->SetPixelShader(r->GetPixelPrograms().m_Slots[PIXEL_PROGRAM_DEPTH]);
            }
            else
            {
                // The matrices are set before BeginPass, which applies them; setting them inside
                // the pass would require CommitChanges.
                effect->SetMatrix(programs.m_WorldViewHandle, reinterpret_cast<const D3DXMATRIX*>(&view));
                effect->SetMatrix(programs.m_WorldViewProjectionHandle,
                                  reinterpret_cast<const D3DXMATRIX*>(&viewProjection));
                r->SetVertexDeclaration(programs.m_PositionDeclaration);
                effect->BeginPass(0);
            }
            device->SetStreamSource(0, batches.m_WorldBuffer.get(), 0, sizeof(WORLD_LIGHT_VERTEX));
            int offset = 0;
            for (size_t i = 0; i < batches.m_RunTriangles.size(); ++i)
            {
                const int vertices = batches.m_RunTriangles[i] * 3;
                if (offset + vertices > batches.m_WorldBufferVertices)
                    break;
                // The depth passes redraw the sections: not counted again.
                DrawTriangles(c, offset, vertices, -1);
                offset += vertices;
            }
            if (cameraDepth)
            {
                r->SetVertexShader(nullptr);
                r->SetPixelShader(nullptr);
            }
            else
            {
                // The pass must be closed before the effect, and Begin and End must balance.
                effect->EndPass();
                effect->End();
            }
        }
    }
    else
    {
        // The common states of the other types.
        if (shaderPath)
        {
            // DrawSectionBatches relies on these four registers for its vertex programs and does
            // not set them itself.
            SetTransposedConstants(device, 0, r->GetViewMatrix() * r->GetProjectionMatrix());
            for (int stage = 0; stage < RENDERER_STAGES; ++stage)
                r->SetTexCoordIndex(stage, DWORD(stage));
        }
        else
        {
            r->SetLighting(FALSE);
            r->SetSpecularEnable(FALSE);
        }
        // With lighting on and all four slots empty, the lit colour comes from the ambient state
        // and the material record. DrawSectionBatches uses this to apply a group's brightness.
        r->SetLighting(TRUE);
        for (int slot = 0; slot < 4; ++slot)
            r->EnableLightSlot(slot, nullptr);
        if (type == WORLD_BATCHES_SECTIONS)
            DrawSectionBatches(camera);
        r->SetAlphaTestEnable(FALSE);
        DrawStencilMaskedScreenTextures(camera);
    }
    r->SetZWriteEnable(TRUE);
    r->SetAlphaBlendEnable(FALSE);
    return true;
}

// Draws the sub-batches stamped with the current frame, ordered by material and then page. Each
// takes one of four routes: debug view, fixed function, bump mapping or plain lightmap programs.
// Called from DrawRenderBatches, which has already checked the renderer, the device and the
// batches.
void WORLD::DrawSectionBatches(CAMERA_NODE* camera)
{
    RENDERER* r = g_Renderer;
    IDirect3DDevice9* device = r->GetDevice();
    WORLD_BATCHES& batches = *m_Batches;
    const DRAW_CONTEXT c{r, device, this, camera};
    const bool shaderPath = g_LightingPath == LIGHTING_PATH_SHADER;
    const bool debug = batches.m_DebugLightmapsOnly || batches.m_DebugFlatColour;
    const int stamp = m_FrameStamp;
    const int lightmaps = int(m_Lighting.m_Lightmaps.size());
    const VERTEX_PROGRAM_SET& vertexPrograms = r->GetVertexPrograms();
    const PIXEL_PROGRAM_SET& pixelPrograms = r->GetPixelPrograms();
    if (!shaderPath)
    {
        // Coordinate set 0 belongs to the lightmap and set 1 to the diffuse texture, matching the
        // stages they are bound to.
        r->SetTexCoordIndex(0, 0);
        r->SetTexCoordIndex(1, 1);
    }
    const VECTOR3 eye = r->m_CameraPosition;
    const float eyeConstant[4] = {eye.x, eye.y, eye.z, 0.0f};

    for (const WORLD_MATERIAL_BATCH& batch : batches.m_MaterialBatches)
    {
        if (batch.m_Stamp != stamp)
            continue;
        const SURFACE_MATERIAL* material = m_Materials.GetAt(batch.m_Material);
        TEXTURE* diffuse = DiffuseTextureOf(material);
        for (const WORLD_SUB_BATCH& sub : batch.m_SubBatches)
        {
            // Page p draws with gathered lightmap p + 1: the white texture
            // leads the list and also lights the vertex-lit run.
            const int lightmapIndex = sub.m_Page == WORLD_PAGE_VERTEX_LIT ? 0 : sub.m_Page + 1;
            // Skips leftovers of earlier frames and pages beyond the lightmaps currently gathered;
            // the build could only filter against a limit over all sets.
            if (sub.m_Stamp != stamp || !sub.m_Buffer || sub.m_Page < WORLD_PAGE_VERTEX_LIT ||
                lightmapIndex >= lightmaps)
                continue;
            TEXTURE* lightmap = m_Lighting.m_Lightmaps[size_t(lightmapIndex)];
            if (!lightmap)
                lightmap = r->GetBlankTexture();
            const bool vertexLit = sub.m_Page == WORLD_PAGE_VERTEX_LIT;
            const float brightness = m_Lighting.GetBrightness(sub.m_LightingGroup);
            const D3DMATERIAL9* ambientRecord = m_Lighting.GetAmbientRecord(sub.m_LightingGroup);
            if (ambientRecord)
                r->SetMaterial(ambientRecord);
            // Turns the brightness into a grey ambient: 0.5 becomes 128 and the state 0xFF808080.
            // Values outside 0 to 1 are clamped, so brightness cannot exceed the lightmap's own
            // level.
            const DWORD grey = DWORD(Clamp01(brightness) * 255.0f + 0.5f);
            r->SetCachedRenderState(D3DRS_AMBIENT, 0xFF000000u | (grey << 16) | (grey << 8) | grey);
            // Lighting would replace the vertex colours of vertex-lit corners
            // by the ambient grey; they carry their own light.
            r->SetLighting(vertexLit ? FALSE : TRUE);
            device->SetStreamSource(0, sub.m_Buffer, 0, sizeof(WORLD_BATCH_VERTEX));

            if (debug)
            {
                // The debug view uses the fixed pipeline on every lighting path, so it does not
                // depend on the shader programs.
                UseFixedFunction(*r, WORLD_BATCH_FVF);
                r->SetAlphaBlendEnable(FALSE);
                r->SetAlphaTestEnable(FALSE);
                r->SetTexCoordIndex(0, 0);
                if (batches.m_DebugLightmapsOnly)
                {
                    r->SetTexture(lightmap, 0);
                    r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                }
                else
                {
                    const D3DCOLORVALUE flat = material ? material->m_Diffuse : D3DCOLORVALUE{1, 1, 1, 1};
                    r->SetTextureFactor(0xFF000000u | PackColour(flat.r, flat.g, flat.b));
                    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
                }
                r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
                r->DisableStagesFrom(1);
                DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
                continue;
            }

            if (!shaderPath)
            {
                UseFixedFunction(*r, WORLD_BATCH_FVF);
                r->SetTexture(lightmap, 0);
                r->SetAddressU(0, D3DTADDRESS_CLAMP);
                r->SetAddressV(0, D3DTADDRESS_CLAMP);
                r->SetColourOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                r->SetSrcBlend(D3DBLEND_ONE);
                r->SetDestBlend(D3DBLEND_ZERO);
                // With a single texture stage the product is formed in the frame buffer instead.
                // The second draw multiplies its texture by the stored colour, so a lightmap of
                // 0.5 and a texel of 0.4 give 0.2. Both draws add to the section statistic, and
                // g_LightmapCombine has no effect here.
                if (r->m_MaxSimultaneousTextures < 2)
                {
                    // Lightmapped first, then the texture multiplied in.
                    r->SetTexCoordIndex(0, 0);
                    r->DisableStagesFrom(1);
                    r->SetAlphaBlendEnable(FALSE);
                    r->SetAlphaTestEnable(FALSE);
                    DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
                    r->SetTexture(diffuse, 0);
                    r->SetTexCoordIndex(0, 1);
                    r->SetAddressU(0, D3DTADDRESS_WRAP);
                    r->SetAddressV(0, D3DTADDRESS_WRAP);
                    r->SetColourOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    r->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
                    SetAlphaTest(*r);
                    r->SetAlphaBlendEnable(TRUE);
                    r->SetSrcBlend(D3DBLEND_DESTCOLOR);
                    r->SetDestBlend(D3DBLEND_ZERO);
                    DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
                    r->SetTexCoordIndex(0, 0);
                    continue;
                }
                r->SetTexture(diffuse, 1);
                r->SetAddressU(1, D3DTADDRESS_WRAP);
                r->SetAddressV(1, D3DTADDRESS_WRAP);
                // CURRENT is the lightmap already multiplied by the vertex or ambient light in
                // stage 0; the diffuse texture joins it here, doubled if so chosen.
                r->SetColourOp(1, g_LightmapCombine, D3DTA_CURRENT, D3DTA_TEXTURE);
                r->SetAlphaOp(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
                r->DisableStagesFrom(2);
                // The alpha is the texture's: an opaque one passes the test
                // everywhere, and without it a software rasteriser can drop
                // hidden pixels before shading them.
                if (diffuse && D3D9IsTextureOpaque(diffuse->GetBaseTexture()))
                    r->SetAlphaTestEnable(FALSE);
                else
                    SetAlphaTest(*r);
                r->SetAlphaBlendEnable(FALSE);
                DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
                continue;
            }

            const float b = Clamp01(brightness);
            r->SetSrcBlend(D3DBLEND_ONE);
            r->SetDestBlend(D3DBLEND_ZERO);
            r->SetAlphaBlendEnable(FALSE);
            // The list of normal maps may be shorter than that of the lightmaps, so its size is
            // checked separately.
            TEXTURE* normalMap = size_t(lightmapIndex) < m_Lighting.m_NormalMaps.size()
                                     ? m_Lighting.m_NormalMaps[size_t(lightmapIndex)]
                                     : nullptr;
            IDirect3DPixelShader9* bumpProgram = pixelPrograms.m_Slots[PIXEL_PROGRAM_LIGHTMAP_BUMP];
            // Every resource of the bump route must be present; if one is missing, the sub-batch
            // drops through to the plain lightmap programs. Sections built without bump buffers
            // end up there as well.
            if (IsWorldNormalMapping() && normalMap && sub.m_TangentBuffer && sub.m_LightVectorBuffer &&
                bumpProgram && vertexPrograms.m_Programs[VERTEX_PROGRAM_WORLD_BUMP])
            {
                // The stages carry, in order, the normalisation cube map, the bump texture, the
                // lightmap, its normal map and the diffuse texture. Lightmap data is clamped so
                // that page edges do not bleed into each other, while surface textures wrap.
                r->SetTexture(g_NormalisationCubeMap, 0);
                r->SetAddressU(0, D3DTADDRESS_CLAMP);
                r->SetAddressV(0, D3DTADDRESS_CLAMP);
                r->SetAddressW(0, D3DTADDRESS_CLAMP);
                r->SetTexture(material && material->m_BumpTexture ? material->m_BumpTexture
                                                                  : r->GetDefaultTexture(3),
                              1);
                r->SetAddressU(1, D3DTADDRESS_WRAP);
                r->SetAddressV(1, D3DTADDRESS_WRAP);
                r->SetTexture(lightmap, 2);
                r->SetAddressU(2, D3DTADDRESS_CLAMP);
                r->SetAddressV(2, D3DTADDRESS_CLAMP);
                r->SetTexture(normalMap, 3);
                r->SetAddressU(3, D3DTADDRESS_CLAMP);
                r->SetAddressV(3, D3DTADDRESS_CLAMP);
                r->SetTexture(diffuse, 4);
                r->SetAddressU(4, D3DTADDRESS_WRAP);
                r->SetAddressV(4, D3DTADDRESS_WRAP);
                r->SetAlphaTestEnable(FALSE);
                device->SetVertexShaderConstantF(4, eyeConstant, 1);
                const float constant[4] = {b, b, b, 0.5f};
                device->SetPixelShaderConstantF(0, constant, 1);
                r->SetVertexShader(vertexPrograms.m_Programs[VERTEX_PROGRAM_WORLD_BUMP]);
                r->SetVertexDeclaration(vertexPrograms.m_Declarations[VERTEX_PROGRAM_WORLD_BUMP]);
                r->SetPixelShader(bumpProgram);
                // The extra streams run in step with stream 0, so the same start vertex is right
                // for all three.
                device->SetStreamSource(1, sub.m_TangentBuffer, 0, WORLD_TANGENT_STRIDE);
                device->SetStreamSource(2, sub.m_LightVectorBuffer, 0, WORLD_LIGHT_VECTOR_STRIDE);
                DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
                // Unbound straight away, so that later draws do not read these streams and the
                // device does not keep a reference to the section's buffers.
                device->SetStreamSource(1, nullptr, 0, 0);
                device->SetStreamSource(2, nullptr, 0, 0);
                continue;
            }
            r->SetTexture(lightmap, 0);
            r->SetAddressU(0, D3DTADDRESS_CLAMP);
            r->SetAddressV(0, D3DTADDRESS_CLAMP);
            r->SetTexture(diffuse, 1);
            r->SetAddressU(1, D3DTADDRESS_WRAP);
            r->SetAddressV(1, D3DTADDRESS_WRAP);
            SetAlphaTest(*r);
            device->SetStreamSource(1, nullptr, 0, 0);
            const float g = g_LightmapBoost;
            // Two registers: the first holds the brightness, the second the boost.
            const float scale[8] = {b, b, b, b, g, g, g, g};
            device->SetPixelShaderConstantF(0, scale, 2);
            // The doubling program wins over the others whenever that combine is selected.
            // Otherwise brightness 1 with boost 0 needs no scaling and takes the simplest program,
            // while brightness 0.8 or any boost selects the scaled one.
            const int program = g_LightmapCombine == D3DTOP_MODULATE2X ? PIXEL_PROGRAM_LIGHTMAP_DOUBLE
                                : (b != 1.0f || g != 0.0f)             ? PIXEL_PROGRAM_LIGHTMAP_SCALED
                                                                       : PIXEL_PROGRAM_LIGHTMAP;
            r->SetVertexShader(vertexPrograms.m_Programs[VERTEX_PROGRAM_WORLD_TEXTURED]);
            r->SetVertexDeclaration(vertexPrograms.m_Declarations[VERTEX_PROGRAM_WORLD_TEXTURED]);
            r->SetPixelShader(pixelPrograms.m_Slots[program]);
            DrawTriangles(c, sub.m_First, sub.m_Count, WORLD_STATISTIC_SECTIONS);
        }
    }
    // Leaves no program bound, so that fixed-function drawing that follows is not overridden.
    if (shaderPath)
    {
        r->SetVertexShader(nullptr);
        r->SetPixelShader(nullptr);
    }
}

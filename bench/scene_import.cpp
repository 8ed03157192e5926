// Scene import of the offline compiler. Mesh import: building an engine mesh
// from a generated 20,000-face embedded object, as the scene import hands
// it over (goal: well under a second in an optimised build), and the
// optional mesh check over the same object. Scene reading: a generated
// 20 MB ".ASE" scene read whole against a plain keyword scan of its text
// (goal: within 3x), and a generated 1,000,000-face ".BSE" read against a
// plain pass over its bytes (goal: within 2x), each pair in the same run.
#include <benchmark/benchmark.h>

#include "bench/bench_compare.h"
#include "bench/bench_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ase_text.h"
#include "core/diagnostics.h"
#include "scene/mesh.h"
#include "scene/mesh_copy_stream.h"
#include "tools/ase_scene_writer.h"
#include "tools/bse_writer.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/bse_reader.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/imported_mesh_checks.h"
#include "worldcompiler/mesh_import.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

namespace
{

// ---- mesh import ----

// A closed torus of `rings` x `sides` quads (two faces each) with its own
// texture vertices along the seams, so that splitting has work to do, and
// four submaterials in bands.
struct TORUS_OBJECT
{
    // m_Import.m_Material points at the m_Material of the same object, so a TORUS_OBJECT must not
    // be moved or copied once it is filled; it is filled on the heap and stays there.
    MATERIAL_DATA m_Material;
    MESH_IMPORT m_Import;
};

// 100 x 100 quads of two faces make the 20,000 faces, over 10,000 positions and 101 x 101 = 10,201
// texture vertices. Rings times sides must not pass 65,536, because face corners are 16-bit
// indices.
constexpr int TORUS_RINGS = 100;
constexpr int TORUS_SIDES = 100;

// Built on the first call and kept to the end of the program; both mesh benchmarks share it, so
// one that wants to change the lists has to copy them.
const TORUS_OBJECT& Torus()
{
    static const std::unique_ptr<TORUS_OBJECT> torus = [] {
        const int rings = TORUS_RINGS, sides = TORUS_SIDES;
        auto made = std::make_unique<TORUS_OBJECT>();
        MATERIAL_DATA& material = made->m_Material;
        for (int m = 0; m < 4; ++m)
        {
            material.m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
            material.m_Submaterials.back()->m_Shine = float(m);
            const std::string name = "band" + std::to_string(m);
            material.m_SubmaterialRecords.push_back({name + ".tga", name + "_bump.tga", "", 0});
        }
        MESH_IMPORT& import = made->m_Import;
        import.m_ObjectName = "Torus";
        import.m_Material = &material;
        const float pi = 3.14159265f;
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < sides; ++j)
            {
                // The tube of radius 0.5 runs round a circle of radius 2 in the x-z plane: i = 0,
                // j = 0 is (2.5, 0, 0), and j = 50, half way round the tube, is about (1.5, 0, 0).
                const float a = 2.0f * pi * float(i) / float(rings), b = 2.0f * pi * float(j) / float(sides);
                IMPORT_VERTEX vertex;
                vertex.m_Position = VECTOR3((2.0f + 0.5f * std::cos(b)) * std::cos(a), 0.5f * std::sin(b),
                                            (2.0f + 0.5f * std::cos(b)) * std::sin(a));
                import.m_Vertices.push_back(vertex);
            }
        // One texture vertex more along each seam: u and v run 0 to 1 once.
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j <= sides; ++j)
                import.m_TextureVertices.push_back({float(i) / float(rings), float(j) / float(sides)});
        // Positions wrap round and texture vertices do not: for i = 100, j = 0 the position is 0
        // again, while the texture vertex is 100 * 101 = 10,100, with u = 1 where texture vertex 0
        // has u = 0. A wrapped texture index would run the whole texture backwards across the last
        // quad.
        auto vertex = [&](int i, int j) { return uint16_t((i % rings) * sides + j % sides); };
        auto texture = [&](int i, int j) { return int32_t(i * (sides + 1) + j); };
        // The three lists grow together, so one index means the same face in each. The material id
        // 4 * i / rings is cut to a whole number: rings 0 to 24 get 0, 25 to 49 get 1, and ring 99
        // gets 396 / 100 = 3.
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < sides; ++j)
            {
                // Both triangles share the diagonal from (i, j) to (i + 1, j + 1): the first quad
                // gives vertices 0, 100, 101 and 0, 101, 1.
                const int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}},
                                              {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
                for (const auto& triangle : corners)
                {
                    MESH_FACE face;
                    IMPORT_TEXTURE_FACE textureFace;
                    for (int c = 0; c < 3; ++c)
                    {
                        face.m_Vertices[c] = vertex(triangle[c][0], triangle[c][1]);
                        textureFace.m_Corners[c] = texture(triangle[c][0], triangle[c][1]);
                    }
                    import.m_Faces.push_back(face);
                    import.m_TextureFaces.push_back(textureFace);
                    import.m_MaterialIds.push_back(4 * i / rings);
                }
            }
        return made;
    }();
    return *torus;
}

void BM_BuildImportedMesh(benchmark::State& state)
{
    const TORUS_OBJECT& torus = Torus();
    int vertices = 0;
    for (auto _ : state)
    {
        // The import works on its lists in place: each run gets a fresh copy.
        state.PauseTiming();
        // The copy takes the lists but only the pointer to the material, so every round works with
        // the one in the torus.
        MESH_IMPORT import = torus.m_Import;
        auto mesh = std::make_unique<MESH>();
        import.m_Mesh = mesh.get();
        state.ResumeTiming();
        if (!BuildImportedMesh(import, nullptr))
        {
            state.SkipWithError("the import failed");
            return;
        }
        vertices = mesh->GetVertexCount();
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(torus.m_Import.m_Faces.size());
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_BuildImportedMesh)->Unit(benchmark::kMillisecond);

void BM_CheckImportedMesh(benchmark::State& state)
{
    const TORUS_OBJECT& torus = Torus();
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckImportedMesh(torus.m_Import.m_Vertices, torus.m_Import.m_Faces));
    state.counters["faces"] = double(torus.m_Import.m_Faces.size());
}
BENCHMARK(BM_CheckImportedMesh)->Unit(benchmark::kMillisecond);

// ---- scene reading ----

constexpr size_t ASE_SCENE_BYTES = size_t(20) << 20;
// Materials come first: multi-materials of four mapped submaterials, and
// every eighth a blend of two terrain layers.
constexpr int ASE_MATERIALS = 320;
constexpr int ASE_SUBMATERIALS = 4;
constexpr int ASE_PORTALS_PER_ROOM = 4;
constexpr int ASE_SHAPES_PER_ROOM = 2;
constexpr int ASE_SHAPE_POINTS = 24;
constexpr int ASE_LIGHTS_PER_ROOM = 6;
constexpr int ASE_ROOMS_PER_ROW = 40;
constexpr float ASE_ROOM_SPACING = 20.0f;

// The generated scene and what reading it must give.
struct ASE_SCENE
{
    std::string m_Text;
    size_t m_Materials = 0;
    size_t m_Portals = 0;
    size_t m_Shapes = 0;
    size_t m_Lights = 0;
    size_t m_LightingSets = 0;
    size_t m_Terrain = 0;
    size_t m_Cameras = 0;
};

// A little spread in the numbers, so that every line is not the same.
float Jitter(int n)
{
    // 7919 shares no factor with 1000, so the values go through all 1000 steps from 0 to 0.999
    // before repeating: n = 1 gives 0.919 and n = 2 gives 0.838. n has to stay below about
    // 271,000, where the product leaves the range of int.
    return float((n * 7919) % 1000) / 1000.0f;
}

// Writes a whole block, from Open to Close, inside whichever material block is open. The tiling
// goes to both u and v, and the name serves as both map name and file name.
void WriteBenchMap(ASE_SCENE_WRITER& w, const char* keyword, const std::string& name, int subNumber, float tiling)
{
    w.Open(keyword);
    w.Quoted("MAP_NAME", name);
    w.Quoted("MAP_CLASS", "Bitmap");
    w.Integer("MAP_SUBNO", subNumber);
    w.Floats("MAP_AMOUNT", {1.0f});
    w.Quoted("BITMAP", "C:\\Levels\\Textures\\" + name + ".tga");
    w.Line("MAP_TYPE", "Screen");
    w.Floats("UVW_U_OFFSET", {0.0f});
    w.Floats("UVW_V_OFFSET", {0.0f});
    w.Floats("UVW_U_TILING", {tiling});
    w.Floats("UVW_V_TILING", {tiling});
    w.Floats("UVW_ANGLE", {0.0f});
    w.Floats("UVW_BLUR", {1.0f});
    w.Floats("UVW_BLUR_OFFSET", {0.0f});
    w.Floats("UVW_NOUSE_AMT", {1.0f});
    w.Floats("UVW_NOISE_SIZE", {1.0f});
    w.Integer("UVW_NOISE_LEVEL", 1);
    w.Floats("UVW_NOISE_PHASE", {0.0f});
    w.Line("BITMAP_FILTER", "Pyramidal");
    w.Close();
}

void WriteBenchColours(ASE_SCENE_WRITER& w, const std::string& name, const char* kind, int n)
{
    w.Quoted("MATERIAL_NAME", name);
    w.Quoted("MATERIAL_CLASS", kind);
    w.Floats("MATERIAL_AMBIENT", {0.1f + 0.1f * Jitter(n), 0.1f, 0.1f});
    w.Floats("MATERIAL_DIFFUSE", {0.5f, 0.4f + 0.2f * Jitter(n + 1), 0.3f});
    w.Floats("MATERIAL_SPECULAR", {0.9f, 0.9f, 0.9f});
    w.Floats("MATERIAL_SHINE", {0.25f});
    w.Floats("MATERIAL_SHINESTRENGTH", {0.05f});
    w.Floats("MATERIAL_TRANSPARENCY", {0.0f});
    w.Floats("MATERIAL_WIRESIZE", {1.0f});
    w.Line("MATERIAL_SHADING", "Blinn");
    w.Floats("MATERIAL_XP_FALLOFF", {0.0f});
    w.Floats("MATERIAL_SELFILLUM", {0.0f});
    w.Line("MATERIAL_FALLOFF", "In");
    w.Line("MATERIAL_XP_TYPE", "Filter");
}

void WriteBenchMaterial(ASE_SCENE_WRITER& w, int index)
{
    const std::string name = "Level" + std::to_string(index);
    w.Open("MATERIAL", std::to_string(index));
    // With 320 materials, indices 0, 8 and so on to 312 make 40 blends and leave 280
    // multi-materials. WriteBenchTerrain counts on this spacing.
    if (index % 8 == 0)
    {
        // A terrain blend: a mask, and two layers with height maps.
        WriteBenchColours(w, name, "Blend", index);
        WriteBenchMap(w, "MAP_GENERIC", name + "_mask", 1, 1.0f);
        w.Integer("NUMSUBMTLS", 2);
        for (int s = 0; s < 2; ++s)
        {
            const std::string layer = name + "_layer" + std::to_string(s);
            w.Open("SUBMATERIAL", std::to_string(s));
            WriteBenchColours(w, layer, "Standard", index + s);
            WriteBenchMap(w, "MAP_DIFFUSE", layer + "_grass", 1, 8.0f);
            WriteBenchMap(w, "MAP_DISPLACEMENT", layer + "_height", 11, 1.0f);
            w.Close();
        }
    }
    else
    {
        WriteBenchColours(w, name, "Multi/Sub-Object", index);
        w.Integer("NUMSUBMTLS", ASE_SUBMATERIALS);
        for (int s = 0; s < ASE_SUBMATERIALS; ++s)
        {
            const std::string sub = name + "_" + std::to_string(s);
            w.Open("SUBMATERIAL", std::to_string(s));
            // Index times four plus s gives each submaterial a number of its own for its colours:
            // material 3, submaterial 2 uses 14.
            WriteBenchColours(w, sub, "Standard", index * ASE_SUBMATERIALS + s);
            WriteBenchMap(w, "MAP_DIFFUSE", sub + "_wall", 1, 2.0f);
            WriteBenchMap(w, "MAP_BUMP", sub + "_wall_bump", 8, 2.0f);
            if (s == 0)
                WriteBenchMap(w, "MAP_REFLECT", sub + "_chrome", 9, 1.0f);
            w.Close();
        }
    }
    w.Close();
}

// A door-sized rectangle standing in the x-z plane at `at`.
void WriteBenchPortal(ASE_SCENE_WRITER& w, int number, const VECTOR3& at, int room)
{
    const std::string name = "Portal" + std::to_string(number);
    w.Open("PORTAL");
    w.Quoted("NODE_NAME", name);
    WriteAseNodeTransform(w, name, at);
    // The corners are written with the position already added, although the node transform carries
    // it too: the mesh is in world coordinates.
    ASE_MESH_RECORD mesh;
    mesh.m_Vertices = {at + VECTOR3(-1, 0, 0), at + VECTOR3(1, 0, 0), at + VECTOR3(1, 0, 2.5f),
                       at + VECTOR3(-1, 0, 2.5f)};
    mesh.m_TextureVertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The two triangles split the rectangle along corners 0 and 2. Their order agrees with the
    // normal given: edges (2, 0, 0) and (0, 0, 2.5) have the cross product (0, -5, 0), which
    // points along -y.
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& c : corners)
    {
        ASE_MESH_FACE face;
        for (int k = 0; k < 3; ++k)
        {
            face.m_Vertices[k] = c[k];
            face.m_TextureVertices[k] = c[k];
            face.m_CornerNormals[k] = VECTOR3(0, -1, 0);
        }
        face.m_Normal = VECTOR3(0, -1, 0);
        mesh.m_Faces.push_back(face);
    }
    WriteAseMesh(w, mesh);
    w.Integer("PROP_MOTIONBLUR", 0);
    w.Integer("PROP_CASTSHADOW", 1);
    w.Integer("PROP_RECVSHADOW", 1);
    // All four portals of a room name the same pair, this room and the next: those of room 7 join
    // 7 and 8.
    w.Integer("BSPPORTAL_CLUSTER1", room);
    w.Integer("BSPPORTAL_CLUSTER2", room + 1);
    w.Close();
}

void WriteBenchShape(ASE_SCENE_WRITER& w, int number, const VECTOR3& at)
{
    const std::string name = "Path" + std::to_string(number);
    w.Open("SHAPEOBJECT");
    w.Quoted("NODE_NAME", name);
    WriteAseNodeTransform(w, name, at);
    w.Integer("BEZIER_POINTS", ASE_SHAPE_POINTS);
    for (int i = 0; i < ASE_SHAPE_POINTS; ++i)
    {
        // The points lie on a circle of 4 m, 15 degrees apart: point 6 is at 90 degrees, 4 m along
        // y from the middle. The last, 23, is at 345 degrees, so the first point is not repeated
        // to close the ring.
        const float a = 6.2831853f * float(i) / float(ASE_SHAPE_POINTS);
        w.Line("BEZIER_POINT", std::to_string(i) + "\t" + FormatAseFloat(at.x + 4.0f * std::cos(a)) + "\t" +
                                   FormatAseFloat(at.y + 4.0f * std::sin(a)) + "\t" +
                                   FormatAseFloat(at.z + Jitter(number + i)));
    }
    w.Close();
}

void WriteBenchLight(ASE_SCENE_WRITER& w, int number, const VECTOR3& at)
{
    const char* const types[3] = {"Omni", "Spot", "Directional"};
    const int type = number % 3;
    const std::string name = std::string(types[type]) + std::to_string(number);
    w.Open("LIGHTOBJECT");
    w.Quoted("NODE_NAME", name);
    w.Line("LIGHT_TYPE", types[type]);
    WriteAseNodeTransform(w, name, at);
    // An omni light shines every way and has no target; the other two kinds get a second
    // transform, 3 m lower, as the point they aim at.
    if (type != 0)
        WriteAseNodeTransform(w, name + ".Target", at + VECTOR3(1.0f, 0.5f, -3.0f));
    w.Line("LIGHT_SHADOWS", "Raytraced");
    w.Integer("LIGHT_USELIGHT", 1);
    w.Line("LIGHT_SPOTSHAPE", "Circle");
    w.Integer("LIGHT_USEGLOBAL", 0);
    w.Integer("LIGHT_ABSMAPBIAS", 0);
    w.Integer("LIGHT_OVERSHOOT", 0);
    w.Open("LIGHT_SETTINGS");
    w.Integer("TIMEVALUE", 0);
    w.Floats("LIGHT_COLOR", {1.0f, 0.9f - 0.2f * Jitter(number), 0.8f});
    w.Floats("LIGHT_INTENS", {1.0f});
    w.Floats("LIGHT_ASPECT", {1.0f});
    w.Floats("LIGHT_HOTSPOT", {30.0f});
    w.Floats("LIGHT_FALLOFF", {45.0f});
    w.Floats("LIGHT_TDIST", {240.0f});
    w.Floats("LIGHT_MAPBIAS", {1.0f});
    w.Floats("LIGHT_MAPRANGE", {4.0f});
    w.Integer("LIGHT_MAPSIZE", 512);
    w.Floats("LIGHT_RAYBIAS", {0.0f});
    w.Floats("LIGHT_ATTNSTART", {2.0f});
    w.Floats("LIGHT_ATTNEND", {12.0f + 4.0f * Jitter(number)});
    w.Floats("MULTIPLIER", {1.0f});
    w.Integer("DECAY", 0);
    w.Close();
    w.Close();
}

void WriteBenchTerrain(ASE_SCENE_WRITER& w, int number, const VECTOR3& at, int room)
{
    w.Open("TERRAIN");
    w.Quoted("NODE_NAME", "Ground" + std::to_string(number));
    // Steps of eight reach only the blend materials of WriteBenchMaterial, and the remainder keeps
    // the index in the list: patch 41 gives 328 % 320 = 8. This holds as long as ASE_MATERIALS is
    // a multiple of eight.
    w.Integer("MATERIAL_REF", (number * 8) % ASE_MATERIALS);
    w.Point("BBOX_MIN", at + VECTOR3(-8, -8, -1));
    w.Point("BBOX_MAX", at + VECTOR3(8, 8, 1));
    w.Integer("BSP_CLUSTER", room);
    w.Close();
}

void WriteBenchCamera(ASE_SCENE_WRITER& w, int number, const VECTOR3& at)
{
    const std::string name = "Camera" + std::to_string(number);
    w.Open("CAMERAOBJECT");
    w.Quoted("NODE_NAME", name);
    w.Line("CAMERA_TYPE", "Target");
    WriteAseNodeTransform(w, name, at);
    WriteAseNodeTransform(w, name + ".Target", at + VECTOR3(5, 5, 0));
    w.Open("CAMERA_SETTINGS");
    w.Integer("TIMEVALUE", 0);
    w.Floats("CAMERA_NEAR", {0.0f});
    w.Floats("CAMERA_FAR", {1000.0f});
    w.Floats("CAMERA_FOV", {0.7854f});
    // The distance fits the target set above: (5, 5, 0) is the square root of 50, about 7.0711 m,
    // away. The field of view, 0.7854, is 45 degrees in radians.
    w.Floats("CAMERA_TDIST", {7.0711f});
    w.Close();
    w.Close();
}

// A level as the exporter writes it: the scene block and the material list,
// then room after room (a cluster group of portals and paths, a lights
// group, now and then a terrain patch or a camera) until the text reaches
// ASE_SCENE_BYTES. No embedded objects: mesh import has its own case above.
const ASE_SCENE& BenchAseScene()
{
    static const std::unique_ptr<ASE_SCENE> scene = [] {
        auto made = std::make_unique<ASE_SCENE>();
        ASE_SCENE_WRITER w;
        w.Line("3DSMAX_ASCIIEXPORT", "200");
        w.Quoted("COMMENT", "AsciiExport Version  2.00 - Generated level");
        w.Open("SCENE");
        w.Quoted("SCENE_FILENAME", "Level.max");
        w.Integer("SCENE_FIRSTFRAME", 0);
        w.Integer("SCENE_LASTFRAME", 100);
        w.Integer("SCENE_FRAMESPEED", 30);
        w.Integer("SCENE_TICKSPERFRAME", 160);
        w.Floats("SCENE_BACKGROUND_STATIC", {0.0f, 0.0f, 0.0f});
        w.Floats("SCENE_AMBIENT_STATIC", {0.2f, 0.2f, 0.25f});
        w.Close();
        w.Open("MATERIAL_LIST");
        w.Integer("MATERIAL_COUNT", ASE_MATERIALS);
        for (int m = 0; m < ASE_MATERIALS; ++m)
            WriteBenchMaterial(w, m);
        w.Close();
        made->m_Materials = ASE_MATERIALS;

        int portal = 0, shape = 0, light = 0;
        // The size is tested only between rooms, so the last room is written whole and the text
        // ends a little past the goal.
        for (int room = 0; w.GetText().size() < ASE_SCENE_BYTES; ++room)
        {
            // Rooms fill rows along x, then rows along y, then a new level 10 m up after 40 * 40 =
            // 1,600 rooms. Room 0 lies at (-400, -400, 0), room 41 is column 1 of row 1 at (-380,
            // -380, 0), and room 1,600 is back over room 0 at z = 10.
            const VECTOR3 centre(float(room % ASE_ROOMS_PER_ROW - ASE_ROOMS_PER_ROW / 2) * ASE_ROOM_SPACING,
                                 float(room / ASE_ROOMS_PER_ROW % ASE_ROOMS_PER_ROW - ASE_ROOMS_PER_ROW / 2) *
                                     ASE_ROOM_SPACING,
                                 float(room / (ASE_ROOMS_PER_ROW * ASE_ROOMS_PER_ROW)) * 10.0f);
            w.Open("GROUP", QuoteAseName("Room" + std::to_string(room) + " <cluster>"));
            // The portal number runs on from room to room while i starts again, so names stay
            // unique; the four stand at x offsets -6, -2, 2 and 6.
            for (int i = 0; i < ASE_PORTALS_PER_ROOM; ++i, ++portal)
                WriteBenchPortal(w, portal, centre + VECTOR3(float(i) * 4.0f - 6.0f, 9.0f, 0.0f), room);
            for (int i = 0; i < ASE_SHAPES_PER_ROOM; ++i, ++shape)
                WriteBenchShape(w, shape, centre + VECTOR3(0.0f, 0.0f, 1.0f + float(i)));
            w.Close();
            w.Open("GROUP", QuoteAseName("LightsRoom" + std::to_string(room)));
            for (int i = 0; i < ASE_LIGHTS_PER_ROOM; ++i, ++light)
                WriteBenchLight(w, light, centre + VECTOR3(float(i) - 3.0f, Jitter(light), 4.0f));
            w.Close();
            ++made->m_LightingSets;
            if (room % 8 == 0)
            {
                WriteBenchTerrain(w, room / 8, centre, room);
                ++made->m_Terrain;
            }
            if (room % 50 == 0)
            {
                WriteBenchCamera(w, room / 50, centre + VECTOR3(0, -8, 2));
                ++made->m_Cameras;
            }
        }
        made->m_Portals = size_t(portal);
        made->m_Shapes = size_t(shape);
        made->m_Lights = size_t(light);
        made->m_Text = w.GetText();
        return made;
    }();
    return *scene;
}

// The keywords the reader's first pass looks for.
constexpr std::string_view FIRST_PASS_KEYWORDS[] = {"GROUP",          "SCENE_AMBIENT_STATIC", "MATERIAL_LIST",
                                                    "EMBEDDEDOBJECT", "PORTAL",               "SHAPEOBJECT"};

// The baseline: every "*" of the text, its keyword compared with the list.
size_t ScanAseKeywords(const std::string& text)
{
    size_t found = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    // After the last star the search runs to the end and gives null, which ends the loop; with p
    // already at the end the length is 0 and the result null too.
    while ((p = static_cast<const char*>(std::memchr(p, '*', size_t(end - p)))) != nullptr)
    {
        const char* word = ++p;
        while (p < end && !IsAseBlank(*p))
            ++p;
        // The whole word is compared, so BSPPORTAL_CLUSTER1 does not count as PORTAL.
        const std::string_view keyword(word, size_t(p - word));
        for (std::string_view listed : FIRST_PASS_KEYWORDS)
            if (keyword == listed)
            {
                ++found;
                break;
            }
    }
    return found;
}

// What one read of the scene gives.
struct ASE_READ : ASE_SCENE_RECORDS
{
    size_t CountLights() const
    {
        size_t lights = 0;
        for (const auto& set : m_LightingSets)
            lights += set->m_Lights.size();
        return lights;
    }
};

void BM_ReadAseScene(benchmark::State& state)
{
    const ASE_SCENE& scene = BenchAseScene();
    const SCENE_COMPILE_SETTINGS settings;
    ApplyCompileSettings(settings);
    ClearSceneLists();
    MESH_COPY_STREAM source("bench");
    source.AddFile("Level.ase", scene.m_Text.data(), scene.m_Text.size());
    MESSAGE_COUNT messages;
    auto read = std::make_unique<ASE_READ>();
    // Once false this stays false, so one bad round fails the whole benchmark, and the reads after
    // it are skipped by the &&.
    bool readWhole = true;
    size_t keywords = 0;
    Compare(
        state, 3.0,
        [&] {
            readWhole = readWhole && BuildWorldFromAse("Level", "Level.ase", *read, settings, &source);
        },
        [&] { benchmark::DoNotOptimize(keywords = ScanAseKeywords(scene.m_Text)); },
        [&] {
            // The reader puts its results in two places, the records passed to it and the global
            // scene lists. Both are checked and then emptied in a step apart from the two compared
            // ones, so that the next read's counts start from zero.
            const SCENE_LISTS& lists = GetSceneLists();
            readWhole = readWhole && read->m_Materials.size() == scene.m_Materials &&
                        read->m_Portals.size() == scene.m_Portals && lists.m_Shapes.size() == scene.m_Shapes &&
                        read->m_LightingSets.size() == scene.m_LightingSets && read->CountLights() == scene.m_Lights &&
                        lists.m_Terrain.size() == scene.m_Terrain && lists.m_Cameras.size() == scene.m_Cameras;
            read = std::make_unique<ASE_READ>();
            ClearSceneLists();
        });
    // A read that returns true can still have left messages, so these are checked as well.
    if (!readWhole || messages.m_Count != 0)
        state.SkipWithError("the scene was not read whole");
    state.counters["MB"] = double(scene.m_Text.size()) / double(1 << 20);
    state.counters["keywords"] = double(keywords);
    state.counters["portals"] = double(scene.m_Portals);
    state.counters["lights"] = double(scene.m_Lights);
}
BENCHMARK(BM_ReadAseScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- brush file ----

constexpr int BSE_FACES_PER_BOX = 12;
constexpr float BSE_GRID_SPACING = 6.0f;
constexpr float BSE_BOX_SIDE = 4.0f;
// Boxes of one cluster: a square of this many on a side.
constexpr int BSE_CLUSTER_SIDE = 16;
constexpr int BSE_MATERIALS = 6;
constexpr int BSE_SUBMATERIALS = 3;

// A box of the grid: eight corners, four texture coordinates and four
// lightmap coordinates a side, two triangles a side wound outwards.
BSE_BRUSH_RECORD MakeGridBox(int column, int row, int columns)
{
    BSE_BRUSH_RECORD box;
    const float x = float(column - columns / 2) * BSE_GRID_SPACING;
    const float y = float(row - columns / 2) * BSE_GRID_SPACING;
    // Heights run from 2 to 6 m in whole metres: column 1 of row 0 gives 2 + 7 % 5 = 4.
    const float height = 2.0f + float((column * 7 + row * 3) % 5);
    // The bits of the corner number choose the place: bit 0 the far x, bit 1 the far y, bit 2 the
    // top. Corner 5, binary 101, is far in x, near in y and on top. The table of sides relies on
    // this.
    for (int corner = 0; corner < 8; ++corner)
        box.m_Vertices.push_back(VECTOR3(x + ((corner & 1) ? BSE_BOX_SIDE : 0.0f),
                                         y + ((corner & 2) ? BSE_BOX_SIDE : 0.0f), (corner & 4) ? height : 0.0f));
    // Each side counter-clockwise seen from outside (z up): -z, +z, -y, +y, -x, +x.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const BSE_COORDINATE quad[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    BSE_LIGHTMAP_SET_RECORD lightmap;
    lightmap.m_Number = 1;
    for (int side = 0; side < 6; ++side)
    {
        for (int k = 0; k < 4; ++k)
        {
            // The texture runs to 2 and so repeats twice across each side, whereas the lightmap
            // coordinates stay within 0 to 1: side 2 takes u from 2/6 to 3/6 and all of v.
            box.m_TextureCoordinates.push_back({quad[k].u * 2.0f, quad[k].v * 2.0f});
            // The sides side by side in a strip of the lightmap page.
            lightmap.m_Coordinates.push_back({(float(side) + quad[k].u) / 6.0f, quad[k].v});
        }
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& triangle : triangles)
        {
            BSE_FACE_RECORD face;
            BSE_LIGHTMAP_SET_RECORD::FACE lightmapFace;
            for (int k = 0; k < 3; ++k)
            {
                face.m_Vertices[k] = sides[side][triangle[k]];
                // Texture and lightmap coordinates are pushed four to a side in the same order, so
                // one formula serves both: side 3, second triangle, gives 12, 14 and 15 of the 24.
                // Positions are shared between sides and go through the table instead.
                face.m_Textures[k] = side * 4 + triangle[k];
                lightmapFace.m_Corners[k] = side * 4 + triangle[k];
            }
            face.m_MaterialId = int16_t(side % BSE_SUBMATERIALS);
            box.m_Faces.push_back(face);
            lightmap.m_Faces.push_back(lightmapFace);
        }
    }
    box.m_LightmapSets.push_back(std::move(lightmap));
    // Both indices must stay within the list BM_ReadBseFile builds: materials 0 to 5, and
    // submaterials 0 to 2 for the faces.
    box.m_Material = (column + row) % BSE_MATERIALS;
    // Clusters are numbered row by row, with the clusters in a row rounded up: 33 columns make (33
    // + 15) / 16 = 3, so column 20 of row 17 falls in cluster 1 * 3 + 1 = 4.
    box.m_Cluster = (row / BSE_CLUSTER_SIDE) * ((columns + BSE_CLUSTER_SIDE - 1) / BSE_CLUSTER_SIDE) +
                    column / BSE_CLUSTER_SIDE;
    // Now and then a detail brush.
    box.m_Kind = (column + row) % 10 == 0 ? 2 : 1;
    return box;
}

// The brush file of `faces` faces in boxes on a square grid, made once for
// each size asked.
const std::vector<uint8_t>& BenchBseFile(int faces)
{
    // References into a std::map stay good when more entries are added, so the file of one size
    // can still be used after another is made.
    static std::map<int, std::vector<uint8_t>> files;
    auto found = files.find(faces);
    if (found != files.end())
        return found->second;
    // Rounded up to whole boxes: 12,000 faces make 1,000 boxes, but 1,000,000 make 83,334 boxes
    // with 1,000,008 faces.
    const int boxes = (faces + BSE_FACES_PER_BOX - 1) / BSE_FACES_PER_BOX;
    // The smallest square that holds them all: 1,000 boxes need 32 columns, since 31 * 31 is 961.
    // The last row may be left part filled.
    int columns = 1;
    while (columns * columns < boxes)
        ++columns;
    std::vector<uint8_t> bytes;
    for (int b = 0; b < boxes; ++b)
        AppendBseBrush(bytes, MakeGridBox(b % columns, b / columns, columns));
    return files.emplace(faces, std::move(bytes)).first->second;
}

// The baseline: the file taken from the same source as one block, as the
// reader takes it, and its 32-bit words summed.
uint32_t SumBseWords(FILEREADER& source)
{
    if (!source.OpenFile("Level.bse", FILE_MODE_BINARY, 0))
        return 0;
    const int64_t size = source.GetSize();
    const char* data = source.GetData();
    uint32_t sum = 0;
    // The bound leaves out a tail of one to three bytes, and a missing or empty block sums to 0.
    if (data && size > 0)
        for (int64_t at = 0; at + 4 <= size; at += 4)
        {
            uint32_t word = 0;
            // memcpy reads the word without asking that the address be a multiple of four.
            std::memcpy(&word, data + at, sizeof word);
            sum += word;
        }
    // The same source is opened again by the reader and by the next baseline round, and the data
    // pointer is not used after this.
    source.Close();
    return sum;
}

void BM_ReadBseFile(benchmark::State& state)
{
    const int faces = int(state.range(0));
    const std::vector<uint8_t>& file = BenchBseFile(faces);
    SCENE_COMPILE_SETTINGS settings;
    ApplyCompileSettings(settings);
    ClearSceneLists();
    ClearCompilerPlanes();
    MATERIAL_LIST materials;
    for (int m = 0; m < BSE_MATERIALS; ++m)
    {
        materials.push_back(std::make_unique<MATERIAL_DATA>());
        for (int s = 0; s < BSE_SUBMATERIALS; ++s)
            materials.back()->m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
    }
    MESH_COPY_STREAM source("bench");
    source.AddFile("Level.bse", file.data(), file.size());
    MESSAGE_COUNT messages;
    auto world = std::make_unique<SCENE_GROUP>();
    bool readWhole = true;
    size_t brushes = 0, readFaces = 0;
    Compare(
        state, 2.0, [&] { readWhole = readWhole && ReadBseFile("Level.bse", *world, materials, settings, &source); },
        [&] { benchmark::DoNotOptimize(SumBseWords(source)); },
        [&] {
            brushes = world->m_Brushes.size();
            readFaces = 0;
            for (const auto& brush : world->m_Brushes)
                readFaces += brush->m_Faces.size();
            world = std::make_unique<SCENE_GROUP>();
            ClearCompilerPlanes();
            ClearSceneLists();
        });
    // Fewer than asked is the test, not unequal, because BenchBseFile rounds up to whole boxes.
    if (!readWhole || messages.m_Count != 0 || readFaces < size_t(faces))
        state.SkipWithError("the brush file was not read whole");
    state.counters["MB"] = double(file.size()) / double(1 << 20);
    state.counters["brushes"] = double(brushes);
    state.counters["faces"] = double(readFaces);
}
// The smaller file checks the case quickly; the large one is the measure.
BENCHMARK(BM_ReadBseFile)->Arg(12000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

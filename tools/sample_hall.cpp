#include "tools/sample_hall.h"

#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "game/game_object_factory.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_models.h"
#include "tools/sample_picture.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// The room: 8 x 8 metres, 3 high, on the origin; the doorway in its +y wall
// leads into a passage 2 wide and 5 long, whose open end (the entrance) lies
// on the edge of a room tile's 18 x 18 metres and has a room doorway's size,
// so that the compiled hall meets a room's doorway there.
constexpr float HALL_HALF = 4.0f;
constexpr float HALL_HEIGHT = 3.0f;
constexpr float DOOR_HALF = 1.0f;
constexpr float HALL_DOOR_HEIGHT = 2.0f;
constexpr float PASSAGE_DEPTH = 5.0f;
constexpr float ENTRANCE = HALL_HALF + PASSAGE_DEPTH;

// The pillar: rings from the foot up, each (radius, height); the sections
// between them alternate band, shaft and the ledges between.
constexpr int PILLAR_SIDES = 8;
constexpr float PILLAR_RADIUS = 0.25f;
constexpr float BAND_RADIUS = 0.3f;
constexpr float BAND_HEIGHT = 0.25f;
constexpr float PILLAR_HEIGHT = 1.6f;

VECTOR3 Cross(const VECTOR3& a, const VECTOR3& b)
{
    return VECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A triangle of the pillar; corner normals are the face's own unless the
// section is smooth round the shaft.
void AddPillarFace(ASE_MESH_RECORD& mesh, int a, int b, int c, int ta, int tb, int tc, int material, bool smooth)
{
    ASE_MESH_FACE face;
    const int corners[3] = {a, b, c};
    const int textures[3] = {ta, tb, tc};
    const VECTOR3& p0 = mesh.m_Vertices[size_t(a)];
    face.m_Normal = Normalised(Cross(mesh.m_Vertices[size_t(b)] - p0, mesh.m_Vertices[size_t(c)] - p0));
    for (int k = 0; k < 3; ++k)
    {
        face.m_Vertices[k] = corners[k];
        face.m_TextureVertices[k] = textures[k];
        const VECTOR3& p = mesh.m_Vertices[size_t(corners[k])];
        face.m_CornerNormals[k] = smooth ? Normalised(VECTOR3(p.x, p.y, 0.0f)) : face.m_Normal;
    }
    face.m_MaterialId = material;
    mesh.m_Faces.push_back(face);
}

constexpr int32_t QUAD_TRIANGLES[2][3] = {{0, 1, 2}, {0, 2, 3}};

// The room's and alcove's faces: a quad from `origin` along `u` and `v`,
// seen from the side u x v points to, as two triangles with planar texture
// coordinates of one repeat per two metres.
void AddBrushQuad(BSE_BRUSH_RECORD& brush, const VECTOR3& origin, const VECTOR3& u, const VECTOR3& v)
{
    const int32_t first = int32_t(brush.m_Vertices.size());
    const int32_t firstTexture = int32_t(brush.m_TextureCoordinates.size());
    brush.m_Vertices.insert(brush.m_Vertices.end(), {origin, origin + u, origin + u + v, origin + v});
    const float su = u.Length() / 2.0f, sv = v.Length() / 2.0f;
    brush.m_TextureCoordinates.insert(brush.m_TextureCoordinates.end(), {{0, 0}, {su, 0}, {su, sv}, {0, sv}});
    for (const auto& triangle : QUAD_TRIANGLES)
    {
        BSE_FACE_RECORD face;
        for (int k = 0; k < 3; ++k)
        {
            face.m_Vertices[k] = first + triangle[k];
            face.m_Textures[k] = firstTexture + triangle[k];
        }
        brush.m_Faces.push_back(face);
    }
}

// The faces of an axis-aligned box, by bit: 0 -x, 1 +x, 2 -y, 3 +y, 4 floor,
// 5 ceiling.
constexpr unsigned BOX_MINUS_Y = 1u << 2;
constexpr unsigned BOX_PLUS_Y = 1u << 3;

// An axis-aligned box's inside, without the faces in `open`.
void AddInwardBox(BSE_BRUSH_RECORD& brush, const VECTOR3& low, const VECTOR3& high, unsigned open)
{
    const VECTOR3 size = high - low;
    const VECTOR3 x(size.x, 0, 0), y(0, size.y, 0), z(0, 0, size.z);
    if (!(open & 1u))
        AddBrushQuad(brush, low, y, z);
    if (!(open & 2u))
        AddBrushQuad(brush, low + x + y, VECTOR3(0, -size.y, 0), z);
    if (!(open & BOX_MINUS_Y))
        AddBrushQuad(brush, low + x, VECTOR3(-size.x, 0, 0), z);
    if (!(open & BOX_PLUS_Y))
        AddBrushQuad(brush, low + y, x, z);
    if (!(open & 16u))
        AddBrushQuad(brush, low, x, y);
    if (!(open & 32u))
        AddBrushQuad(brush, low + z, y, x);
}

// The scene's materials: the walls, and the pillar's two submaterials.
std::vector<ASE_MATERIAL_RECORD> HallMaterials()
{
    ASE_MATERIAL_RECORD walls;
    walls.m_Name = "HallWalls";
    walls.m_Diffuse = VECTOR3(0.73f, 0.68f, 0.6f);
    walls.m_DiffuseBitmap = SAMPLE_HALL_WALL_TEXTURE;
    ASE_MATERIAL_RECORD stone;
    stone.m_Name = "PillarStone";
    stone.m_Diffuse = VECTOR3(0.55f, 0.54f, 0.52f);
    stone.m_DiffuseBitmap = SAMPLE_PILLAR_STONE_TEXTURE;
    ASE_MATERIAL_RECORD band;
    band.m_Name = "PillarBand";
    band.m_Diffuse = VECTOR3(0.69f, 0.54f, 0.18f);
    band.m_Shine = 0.4f;
    band.m_ShineStrength = 0.5f;
    band.m_DiffuseBitmap = SAMPLE_PILLAR_BAND_TEXTURE;
    // The object's own colours light both pictures: full white, so that a
    // prop lit mostly by ambient light shows them as drawn.
    ASE_MATERIAL_RECORD pillar;
    pillar.m_Name = "Pillar";
    pillar.m_Ambient = VECTOR3(1.0f, 1.0f, 1.0f);
    pillar.m_Diffuse = VECTOR3(1.0f, 1.0f, 1.0f);
    pillar.m_Submaterials = {stone, band};
    return {walls, pillar};
}

void WriteLight(ASE_SCENE_WRITER& writer, const char* name, const char* type, const VECTOR3& position,
                const VECTOR3* target, const VECTOR3& colour, float attenuationEnd)
{
    writer.Open("LIGHTOBJECT");
    writer.Quoted("NODE_NAME", name);
    writer.Line("LIGHT_TYPE", type);
    WriteAseNodeTransform(writer, name, position);
    if (target)
        WriteAseNodeTransform(writer, std::string(name) + ".Target", *target);
    writer.Line("LIGHT_SHADOWS", "Off");
    writer.Integer("LIGHT_USELIGHT", 1);
    writer.Open("LIGHT_SETTINGS");
    writer.Integer("TIMEVALUE", 0);
    writer.Point("LIGHT_COLOR", colour);
    writer.Floats("LIGHT_INTENS", {1.0f});
    writer.Floats("LIGHT_HOTSPOT", {35.0f});
    writer.Floats("LIGHT_FALLOFF", {50.0f});
    writer.Floats("LIGHT_ATTNSTART", {0.5f});
    writer.Floats("LIGHT_ATTNEND", {attenuationEnd});
    writer.Close();
    writer.Floats("MULTIPLIER", {1.0f});
    writer.Integer("DECAY", 1);
    writer.Close();
}

// A target camera: the package's cameras look down their own -z with +y up.
void WriteCamera(ASE_SCENE_WRITER& writer, const char* name, const VECTOR3& position, const VECTOR3& target)
{
    const VECTOR3 back = Normalised(position - target);
    const VECTOR3 side = Normalised(Cross(VECTOR3(0, 0, 1), back));
    const VECTOR3 axes[3] = {side, Cross(back, side), back};
    writer.Open("CAMERAOBJECT");
    writer.Quoted("NODE_NAME", name);
    writer.Line("CAMERA_TYPE", "Target");
    WriteAseNodeTransform(writer, name, axes, position);
    WriteAseNodeTransform(writer, std::string(name) + ".Target", target);
    writer.Open("CAMERA_SETTINGS");
    writer.Integer("TIMEVALUE", 0);
    writer.Floats("CAMERA_NEAR", {0.1f});
    writer.Floats("CAMERA_FAR", {100.0f});
    writer.Floats("CAMERA_FOV", {0.7854f});
    writer.Floats("CAMERA_TDIST", {(position - target).Length()});
    writer.Close();
    writer.Close();
}

// The entrance: two triangles across the passage's open end, from the
// hall's cluster to whatever the hall is placed beside.
void WritePortal(ASE_SCENE_WRITER& writer)
{
    const VECTOR3 corners[4] = {VECTOR3(-DOOR_HALF, ENTRANCE, 0), VECTOR3(DOOR_HALF, ENTRANCE, 0),
                                VECTOR3(DOOR_HALF, ENTRANCE, HALL_DOOR_HEIGHT), VECTOR3(-DOOR_HALF, ENTRANCE, HALL_DOOR_HEIGHT)};
    writer.Open("PORTAL");
    writer.Quoted("NODE_NAME", SAMPLE_HALL_ENTRANCE);
    WriteAseNodeTransform(writer, SAMPLE_HALL_ENTRANCE, VECTOR3(0, ENTRANCE, HALL_DOOR_HEIGHT / 2.0f));
    writer.Open("MESH");
    writer.Integer("MESH_NUMVERTEX", 4);
    writer.Integer("MESH_NUMFACES", 2);
    writer.Open("MESH_VERTEX_LIST");
    for (int i = 0; i < 4; ++i)
        writer.Line("MESH_VERTEX", std::to_string(i) + "\t" + FormatAseFloat(corners[i].x) + "\t" +
                                       FormatAseFloat(corners[i].y) + "\t" + FormatAseFloat(corners[i].z));
    writer.Close();
    writer.Open("MESH_FACE_LIST");
    writer.Line("MESH_FACE", "0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0\t*MESH_SMOOTHING 0\t*MESH_MTLID 0");
    writer.Line("MESH_FACE", "1:\tA: 0 B: 2 C: 3 AB: 0 BC: 1 CA: 1\t*MESH_SMOOTHING 0\t*MESH_MTLID 0");
    writer.Close();
    writer.Close();
    writer.Integer("BSPPORTAL_CLUSTER1", 0);
    writer.Integer("BSPPORTAL_CLUSTER2", 1);
    writer.Close();
}

// A closed path round the pillar, a metre and a half out.
void WriteShape(ASE_SCENE_WRITER& writer)
{
    const VECTOR3 points[4] = {VECTOR3(1.5f, 0, 0), VECTOR3(0, 1.5f, 0), VECTOR3(-1.5f, 0, 0), VECTOR3(0, -1.5f, 0)};
    writer.Open("SHAPEOBJECT");
    writer.Quoted("NODE_NAME", "WalkRound");
    WriteAseNodeTransform(writer, "WalkRound", VECTOR3());
    writer.Integer("SHAPE_LINECOUNT", 1);
    writer.Open("SHAPE_LINE", "0");
    writer.Line("SHAPE_CLOSED");
    writer.Integer("BEZIER_POINTS", 4);
    for (int i = 0; i < 4; ++i)
        writer.Line("BEZIER_POINT", std::to_string(i) + "\t" + FormatAseFloat(points[i].x) + "\t" +
                                        FormatAseFloat(points[i].y) + "\t" + FormatAseFloat(points[i].z));
    writer.Close();
    writer.Close();
}

void WriteStart(ASE_SCENE_WRITER& writer, const VECTOR3& position)
{
    writer.Open("START");
    writer.Quoted("NODE_NAME", "HallStart");
    WriteAseNodeTransform(writer, "HallStart", position);
    writer.Close();
}

void WritePillar(ASE_SCENE_WRITER& writer)
{
    writer.Open("EMBEDDEDOBJECT");
    writer.Quoted("NODE_NAME", SAMPLE_HALL_PILLAR_NODE);
    WriteAseNodeTransform(writer, SAMPLE_HALL_PILLAR_NODE, VECTOR3());
    WriteAseMesh(writer, BuildSamplePillarMesh());
    writer.Integer("BSP_LIGHTMAPPED", 0);
    writer.Integer("BSP_CASTSHADOWS", 1);
    writer.Integer("MATERIAL_REF", 1);
    writer.Close();
}

// The pictures: 16 x 16, flat colours with a few lines, so a view shows
// which one drew a face.
SAMPLE_PICTURE StonePicture()
{
    SAMPLE_PICTURE picture(16, 16, 0xFF8C8A84);
    // Courses of blocks, the joints staggered.
    picture.Fill(0, 7, 16, 8, 0xFF5E5B55);
    picture.Fill(0, 15, 16, 16, 0xFF5E5B55);
    picture.Fill(3, 0, 4, 7, 0xFF5E5B55);
    picture.Fill(11, 8, 12, 15, 0xFF5E5B55);
    return picture;
}

SAMPLE_PICTURE BandPicture()
{
    SAMPLE_PICTURE picture(16, 16, 0xFFC09A3A);
    picture.Fill(0, 6, 16, 10, 0xFF8A2E1E);
    picture.Fill(0, 0, 16, 1, 0xFF6E5418);
    picture.Fill(0, 15, 16, 16, 0xFF6E5418);
    return picture;
}

SAMPLE_PICTURE WallPicture()
{
    SAMPLE_PICTURE picture(16, 16, 0xFFBAAE98);
    picture.Frame(0, 0, 16, 16, 1, 0xFF9E937E);
    return picture;
}

bool WritePicture(const std::filesystem::path& folder, const char* name, const SAMPLE_PICTURE& picture)
{
    return WriteSampleTga((folder / name).string(), picture.m_Texels, uint32_t(picture.m_Width),
                          uint32_t(picture.m_Height));
}

// The scene compiler's reader makes the pillar's object file in the folder
// of the scene; its process-wide lists and parameters are left as found.
bool ImportPillar(const std::filesystem::path& folder)
{
    const COMPILE_PARAMETERS saved = GetCompileParameters();
    SCENE_COMPILE_SETTINGS settings;
    settings.m_InputScene = SAMPLE_HALL_SCENE;
    settings.m_OutputFolder = folder.string();
    ApplyCompileSettings(settings);
    ClearSceneLists();
    ASE_SCENE_RECORDS records;
    FILEREADER_FOLDER source(folder.string().c_str());
    std::error_code error;
    std::filesystem::remove(folder / SAMPLE_HALL_PILLAR_MODEL, error);
    const bool read = BuildWorldFromAse(SAMPLE_HALL_NAME, SAMPLE_HALL_SCENE, records, settings, &source);
    const std::vector<std::string>& names = GetSceneLists().m_ObjectNames;
    const bool imported = read && names.size() == 1 && names[0] + ".obj" == SAMPLE_HALL_PILLAR_MODEL &&
                          std::filesystem::exists(folder / SAMPLE_HALL_PILLAR_MODEL);
    ClearSceneLists();
    GetCompileParameters() = saved;
    return imported;
}

} // namespace

ASE_MESH_RECORD BuildSamplePillarMesh()
{
    struct RING
    {
        float m_Radius;
        float m_Height;
    };
    const RING rings[] = {{BAND_RADIUS, 0.0f},
                          {BAND_RADIUS, BAND_HEIGHT},
                          {PILLAR_RADIUS, BAND_HEIGHT},
                          {PILLAR_RADIUS, PILLAR_HEIGHT - BAND_HEIGHT},
                          {BAND_RADIUS, PILLAR_HEIGHT - BAND_HEIGHT},
                          {BAND_RADIUS, PILLAR_HEIGHT}};
    constexpr int RING_COUNT = int(std::size(rings));
    ASE_MESH_RECORD mesh;
    for (const RING& ring : rings)
        for (int i = 0; i < PILLAR_SIDES; ++i)
        {
            const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(PILLAR_SIDES);
            mesh.m_Vertices.push_back(VECTOR3(ring.m_Radius * std::cos(angle), ring.m_Radius * std::sin(angle),
                                              ring.m_Height));
        }
    const int foot = int(mesh.m_Vertices.size());
    mesh.m_Vertices.push_back(VECTOR3(0, 0, 0));
    const int head = int(mesh.m_Vertices.size());
    mesh.m_Vertices.push_back(VECTOR3(0, 0, PILLAR_HEIGHT));
    auto vertex = [](int ring, int i) { return ring * PILLAR_SIDES + i % PILLAR_SIDES; };

    // Each section between two rings has its own texture vertices, a column
    // more than it has sides so that the seam gets both ends of the picture.
    for (int section = 0; section + 1 < RING_COUNT; ++section)
    {
        const RING& low = rings[section];
        const RING& high = rings[section + 1];
        const bool shaft = low.m_Radius == PILLAR_RADIUS && high.m_Radius == PILLAR_RADIUS;
        const bool smooth = low.m_Radius == high.m_Radius;
        // The shaft's stone repeats twice round and once per 0.6 m up; the
        // bands show the whole picture on each side.
        const float across = shaft ? 2.0f : float(PILLAR_SIDES);
        const float up = shaft ? (high.m_Height - low.m_Height) / 0.6f : 1.0f;
        const int first = int(mesh.m_TextureVertices.size());
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i <= PILLAR_SIDES; ++i)
                mesh.m_TextureVertices.push_back({across * float(i) / float(PILLAR_SIDES), up * float(row)});
        auto texture = [first](int row, int i) { return first + row * (PILLAR_SIDES + 1) + i; };
        const int material = shaft ? 0 : 1;
        for (int i = 0; i < PILLAR_SIDES; ++i)
        {
            // Counter-clockwise seen from outside (or from above for a ledge
            // whose outer ring is the lower one).
            AddPillarFace(mesh, vertex(section, i), vertex(section, i + 1), vertex(section + 1, i + 1),
                          texture(0, i), texture(0, i + 1), texture(1, i + 1), material, smooth);
            AddPillarFace(mesh, vertex(section, i), vertex(section + 1, i + 1), vertex(section + 1, i),
                          texture(0, i), texture(1, i + 1), texture(1, i), material, smooth);
        }
    }
    // The two ends share one disc of texture vertices: the rim, then the middle.
    const int disc = int(mesh.m_TextureVertices.size());
    for (int i = 0; i < PILLAR_SIDES; ++i)
    {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(i) / float(PILLAR_SIDES);
        mesh.m_TextureVertices.push_back({0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)});
    }
    mesh.m_TextureVertices.push_back({0.5f, 0.5f});
    const int middle = disc + PILLAR_SIDES;
    for (int i = 0; i < PILLAR_SIDES; ++i)
    {
        const int next = (i + 1) % PILLAR_SIDES;
        AddPillarFace(mesh, foot, vertex(0, next), vertex(0, i), middle, disc + next, disc + i, 1, false);
        AddPillarFace(mesh, head, vertex(RING_COUNT - 1, i), vertex(RING_COUNT - 1, next), middle, disc + i,
                      disc + next, 1, false);
    }
    return mesh;
}

std::string BuildSampleHallText()
{
    ASE_SCENE_WRITER writer;
    writer.Integer("3DSMAX_ASCIIEXPORT", 200);
    writer.Quoted("COMMENT", "The sample's modelled hall, written by make-sample");
    writer.Open("SCENE");
    writer.Quoted("SCENE_FILENAME", "SampleHall.max");
    writer.Integer("SCENE_FIRSTFRAME", 0);
    writer.Integer("SCENE_LASTFRAME", 100);
    writer.Integer("SCENE_FRAMESPEED", 30);
    writer.Integer("SCENE_TICKSPERFRAME", 160);
    writer.Floats("SCENE_BACKGROUND_STATIC", {0.0f, 0.0f, 0.0f});
    writer.Floats("SCENE_AMBIENT_STATIC", {0.25f, 0.25f, 0.3f});
    writer.Close();
    WriteAseMaterialList(writer, HallMaterials());

    // Day: a warm lamp under the ceiling, and a small one half way up the
    // passage, whose ceiling is lower than the hall's lamp and so unlit by
    // it (hung far enough below that ceiling to light it along its length,
    // not only at a graze); night: a blue spot from a corner onto the pillar.
    writer.Open("GROUP", QuoteAseName("LightsDay"));
    WriteLight(writer, "DayLamp", "Omni", VECTOR3(0, 0, HALL_HEIGHT - 0.2f), nullptr, VECTOR3(1.0f, 0.94f, 0.8f),
               12.0f);
    WriteLight(writer, "PassageLamp", "Omni", VECTOR3(0, HALL_HALF + PASSAGE_DEPTH / 2.0f, HALL_DOOR_HEIGHT / 2.0f),
               nullptr, VECTOR3(0.8f, 0.75f, 0.64f), 5.0f);
    writer.Close();
    writer.Open("GROUP", QuoteAseName("LightsNight"));
    const VECTOR3 spotTarget(0, 0, 0);
    WriteLight(writer, "NightSpot", "Spot", VECTOR3(3.0f, -3.0f, HALL_HEIGHT - 0.2f), &spotTarget,
               VECTOR3(0.3f, 0.4f, 0.85f), 10.0f);
    writer.Close();

    WritePortal(writer);
    WriteCamera(writer, "HallCamera", VECTOR3(0, -3.5f, 1.7f), VECTOR3(0, 0, 0.8f));
    WriteStart(writer, VECTOR3(0, -3.0f, 0));
    WriteShape(writer);
    WritePillar(writer);
    return writer.GetText();
}

std::vector<BSE_BRUSH_RECORD> BuildSampleHallBrushes()
{
    BSE_BRUSH_RECORD room;
    room.m_Cluster = 0;
    room.m_Material = 0;
    AddInwardBox(room, VECTOR3(-HALL_HALF, -HALL_HALF, 0), VECTOR3(HALL_HALF, HALL_HALF, HALL_HEIGHT), BOX_PLUS_Y);
    // The +y wall round the doorway: beside it on both sides, and above it.
    const VECTOR3 along(HALL_HALF - DOOR_HALF, 0, 0), up(0, 0, HALL_HEIGHT);
    AddBrushQuad(room, VECTOR3(-HALL_HALF, HALL_HALF, 0), along, up);
    AddBrushQuad(room, VECTOR3(DOOR_HALF, HALL_HALF, 0), along, up);
    AddBrushQuad(room, VECTOR3(-DOOR_HALF, HALL_HALF, HALL_DOOR_HEIGHT), VECTOR3(2.0f * DOOR_HALF, 0, 0),
                 VECTOR3(0, 0, HALL_HEIGHT - HALL_DOOR_HEIGHT));

    BSE_BRUSH_RECORD passage;
    passage.m_Cluster = 0;
    passage.m_Material = 0;
    AddInwardBox(passage, VECTOR3(-DOOR_HALF, HALL_HALF, 0), VECTOR3(DOOR_HALF, ENTRANCE, HALL_DOOR_HEIGHT),
                 BOX_MINUS_Y | BOX_PLUS_Y);
    return {room, passage};
}

bool WriteSampleHall(const char* dataFolder)
{
    if (!dataFolder || !*dataFolder)
        return false;
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / GetPaletteKindFolder(PALETTE_PROP);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    bool ok = WritePicture(folder, SAMPLE_PILLAR_STONE_TEXTURE, StonePicture());
    ok = WritePicture(folder, SAMPLE_PILLAR_BAND_TEXTURE, BandPicture()) && ok;
    ok = WritePicture(folder, SAMPLE_HALL_WALL_TEXTURE, WallPicture()) && ok;
    {
        const std::string text = BuildSampleHallText();
        std::ofstream scene(folder / SAMPLE_HALL_SCENE, std::ios::binary | std::ios::trunc);
        scene.write(text.data(), std::streamsize(text.size()));
        ok = bool(scene) && ok;
    }
    ok = WriteBseFile((folder / SAMPLE_HALL_BRUSHES).string().c_str(), BuildSampleHallBrushes()) && ok;
    if (!ok || !ImportPillar(folder))
    {
        std::fprintf(stderr, "WriteSampleHall: cannot write the hall or import its pillar into %s\n",
                     folder.string().c_str());
        return false;
    }
    return WriteSamplePaletteEntry(folder.string(), SAMPLE_PILLAR_ENTRY,
                                   {{"Name", "Pillar"},
                                    {"Description", "A banded stone pillar from the modelled hall"},
                                    {"Object", SAMPLE_HALL_PILLAR_MODEL}});
}

bool AddSampleHallPillar(GAME& game)
{
    // Objects stand by their middle: the pillar's is 0.8 m up. It stands
    // against room one's far wall right of the corridor, at the right of the
    // start's view, clear of the doorway and of the far wall left of it.
    return AddSamplePlacedObject(game, KIND_PROP, SAMPLE_PILLAR_ENTRY, SAMPLE_PILLAR_NAME,
                                 SampleSettingsAt(-6.0f, PILLAR_HEIGHT / 2.0f, 17.2f)) != nullptr;
}

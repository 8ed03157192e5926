#include "tools/sample_tiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "scene/mesh_builder.h"
#include "scene/scene_node.h"
#include "tools/sample_models.h"
#include "tools/sample_wing.h"
#include "world/tile_world_build.h"
#include "world/world.h"

namespace
{

constexpr float WALL_HEIGHT = 3.0f;
constexpr float DOOR_HALF_WIDTH = 1.0f;
constexpr float TILE_DOOR_HEIGHT = 2.0f;

// The texture that marks sky polygons, and the sky's faces beside it.
constexpr const char* SKY_KEY_NAME = "sky_key.tga";
constexpr const char* SKY_BASE_NAME = "sample_sky";

// An uncompressed 24-bit TGA whose rows run from `top` (first row) to
// `bottom` (last row); one colour when both are equal.
bool WriteGradientTga(const std::filesystem::path& path, int size, const uint8_t (&top)[3], const uint8_t (&bottom)[3])
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = uint8_t(size);
    bytes[13] = uint8_t(size >> 8);
    bytes[14] = uint8_t(size);
    bytes[15] = uint8_t(size >> 8);
    bytes[16] = 24;
    // Rows are stored bottom first.
    for (int stored = 0; stored < size; ++stored)
    {
        const int row = size - 1 - stored;
        const int weight = size > 1 ? row * 255 / (size - 1) : 0;
        uint8_t colour[3];
        for (int c = 0; c < 3; ++c)
            colour[c] = uint8_t((top[c] * (255 - weight) + bottom[c] * weight) / 255);
        for (int column = 0; column < size; ++column)
        {
            bytes.push_back(colour[2]);
            bytes.push_back(colour[1]);
            bytes.push_back(colour[0]);
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

bool WriteFlatTga(const std::filesystem::path& path, int size, uint8_t red, uint8_t green, uint8_t blue)
{
    const uint8_t colour[3] = {red, green, blue};
    return WriteGradientTga(path, size, colour, colour);
}

// A tile's plan, the picture the map draws over its cells: the floor, a wall
// along each side in `walls` and a gap in the middle of each wall in
// `doorways` (sides as AddWall's: 0 +x, 1 -x, 2 +z, 3 -z). The map's
// columns run along -x and its rows along +z, so +x is the picture's left
// edge and -z its top.
bool WritePlanTga(const std::filesystem::path& path, const uint8_t (&floor)[3], const uint8_t (&wall)[3],
                  unsigned walls, unsigned doorways)
{
    constexpr int SIZE = 32;
    constexpr int WALL = 3;
    constexpr int DOOR_HALF = 5;
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = bytes[14] = uint8_t(SIZE);
    bytes[16] = 24;
    bytes[17] = 0x20; // rows stored top first
    for (int row = 0; row < SIZE; ++row)
        for (int column = 0; column < SIZE; ++column)
        {
            // The distance in from each side's edge, and how far along it.
            const int in[4] = {column, SIZE - 1 - column, SIZE - 1 - row, row};
            const int along[4] = {row, row, column, column};
            bool walled = false;
            for (int side = 0; side < 4; ++side)
            {
                const bool doorway = (doorways >> side) & 1u && std::abs(2 * along[side] + 1 - SIZE) < 2 * DOOR_HALF;
                walled = walled || ((walls >> side) & 1u && in[side] < WALL && !doorway);
            }
            const uint8_t(&colour)[3] = walled ? wall : floor;
            bytes.insert(bytes.end(), {colour[2], colour[1], colour[0]});
        }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

// A face with its corners in order, one normal for all, texture coordinates
// from two of the axes and lightmap coordinates across `extent`. The world
// draws and collides with a face only from the side its corners turn
// anticlockwise about, so they are put in the order that shows it on the
// side of `normal`.
void AddFace(BRUSH& brush, std::vector<VECTOR3> corners, const VECTOR3& normal, int material, float extent)
{
    if (corners.size() >= 3 &&
        DotProduct(CrossProduct(corners[1] - corners[0], corners[2] - corners[0]), normal) < 0.0f)
        std::reverse(corners.begin(), corners.end());
    auto face = std::make_unique<POLY>();
    face->SetPoints(corners);
    const int n = int(corners.size());
    face->m_Material = material;
    face->m_Cluster = 0;
    face->m_OutputIndex = 0;
    face->m_TextureCoordinates.Allocate(n);
    face->m_Neighbours.Allocate(n);
    face->m_Normals.Allocate(n);
    face->m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    face->m_Lightmap->m_Page = 0;
    face->m_Lightmap->m_Coordinates.Allocate(n);
    const bool floor = normal.y != 0.0f;
    for (int k = 0; k < n; ++k)
    {
        const VECTOR3& p = corners[size_t(k)];
        const float u = floor ? p.x : (normal.x != 0.0f ? p.z : p.x);
        const float v = floor ? p.z : p.y;
        face->m_TextureCoordinates[k] = {u / 3.0f, v / 3.0f};
        face->m_Neighbours[k] = -1;
        face->m_Normals[k] = normal;
        face->m_Lightmap->m_Coordinates[k] = {u / extent + 0.5f, v / extent + 0.5f};
    }
    brush.m_Faces.push_back(std::move(face));
}

// One wall at distance `half` on the side `side` (0 +x, 1 -x, 2 +z, 3 -z),
// facing inwards, with a doorway in its middle when asked.
void AddWall(BRUSH& brush, int side, float half, float along, bool doorway, int material)
{
    const float sign = (side == 0 || side == 2) ? 1.0f : -1.0f;
    const bool x = side < 2;
    auto at = [&](float a, float y) { return x ? VECTOR3(sign * half, y, a) : VECTOR3(a, y, sign * half); };
    const VECTOR3 inward = x ? VECTOR3(-sign, 0, 0) : VECTOR3(0, 0, -sign);
    const float extent = 2.0f * along;
    if (!doorway)
    {
        AddFace(brush, {at(-along, 0), at(-along, WALL_HEIGHT), at(along, WALL_HEIGHT), at(along, 0)}, inward,
                material, extent);
        return;
    }
    const float d = DOOR_HALF_WIDTH;
    AddFace(brush, {at(-along, 0), at(-along, WALL_HEIGHT), at(-d, WALL_HEIGHT), at(-d, 0)}, inward, material, extent);
    AddFace(brush, {at(d, 0), at(d, WALL_HEIGHT), at(along, WALL_HEIGHT), at(along, 0)}, inward, material, extent);
    AddFace(brush, {at(-d, TILE_DOOR_HEIGHT), at(-d, WALL_HEIGHT), at(d, WALL_HEIGHT), at(d, TILE_DOOR_HEIGHT)}, inward, material,
            extent);
}

// The plate that closes a doorway leading nowhere: a slab of the room's
// wall, a little larger than the doorway so that no crack is left round
// it, standing on the floor across the wall's plane. The build places it
// with its x along the wall, y up and z out of the room.
bool WriteDoorwayPlate(const std::filesystem::path& tiles)
{
    constexpr float OVERLAP = 0.2f, THICKNESS = 0.2f;
    MESH_GEOMETRY geometry;
    BuildBoxGeometry(geometry);
    geometry.m_TextureName = "sample_room_wall.tga";
    const float height = TILE_DOOR_HEIGHT + OVERLAP;
    std::unique_ptr<SCENE_NODE> plate(MakeSampleNode(
        MakeSampleMesh(geometry, VECTOR3(2.0f * (DOOR_HALF_WIDTH + OVERLAP), height, THICKNESS),
                       VECTOR3(0.0f, height / 2.0f, 0.0f)),
        "SamplePlate", nullptr, VECTOR3()));
    return SaveSampleModel(plate.get(), (tiles / SAMPLE_PLATE_OBJECT).string());
}

std::unique_ptr<PORTAL> MakeDoorway(int side, float half)
{
    auto portal = std::make_unique<PORTAL>();
    const float sign = (side == 0 || side == 2) ? 1.0f : -1.0f;
    const bool x = side < 2;
    auto at = [&](float a, float y) { return x ? VECTOR3(sign * half, y, a) : VECTOR3(a, y, sign * half); };
    const float d = DOOR_HALF_WIDTH;
    portal->m_Points = {at(-d, 0), at(-d, TILE_DOOR_HEIGHT), at(d, TILE_DOOR_HEIGHT), at(d, 0)};
    portal->m_HasPoints = true;
    const VECTOR3 lo = at(-d, 0), hi = at(d, TILE_DOOR_HEIGHT);
    const float box[6] = {std::min(lo.x, hi.x), 0.0f, std::min(lo.z, hi.z), std::max(lo.x, hi.x), TILE_DOOR_HEIGHT,
                          std::max(lo.z, hi.z)};
    std::copy(box, box + 6, portal->m_Box);
    portal->m_PlaneA = x ? PLANE(sign, 0, 0, -half) : PLANE(0, 0, sign, -half);
    portal->m_PlaneB = PLANE(-portal->m_PlaneA.a, 0, -portal->m_PlaneA.c, half);
    return portal;
}

// What closes a tile from above.
enum class ROOF
{
    CEILING, // a ceiling of its own picture
    SKY,     // sky polygons, through which the sky shows
};

// A floor of `halfX` by `halfZ` with walls on the sides in `walls` (bit per
// side), doorways in those on the sides in `doorways`, and a roof.
SCENE_RECORD BuildTile(const std::string& stem, float halfX, float halfZ, unsigned walls, unsigned doorways,
                       const float (&light)[3], ROOF roof)
{
    SCENE_RECORD tile;
    std::vector<std::string> pictures = {stem + "_floor.tga", stem + "_wall.tga",
                                         roof == ROOF::SKY ? std::string(SKY_KEY_NAME) : stem + "_ceiling.tga"};
    for (const std::string& picture : pictures)
    {
        auto material = std::make_unique<MATERIAL_DATA>();
        material->m_Used = 1;
        material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = picture;
        for (int i = 0; i < 3; ++i)
        {
            material->m_Diffuse[i] = 0.8f;
            material->m_Ambient[i] = 0.2f;
        }
        tile.m_Materials.push_back(std::move(material));
    }
    auto brush = std::make_unique<BRUSH>();
    const float extent = 2.0f * std::max(halfX, halfZ);
    AddFace(*brush, {{-halfX, 0, -halfZ}, {-halfX, 0, halfZ}, {halfX, 0, halfZ}, {halfX, 0, -halfZ}}, {0, 1, 0}, 0,
            extent);
    for (int side = 0; side < 4; ++side)
        if (walls & (1u << side))
            AddWall(*brush, side, side < 2 ? halfX : halfZ, side < 2 ? halfZ : halfX, (doorways >> side) & 1u, 1);
    // The roof faces down: a ceiling, or sky polygons through which the
    // sky shows.
    AddFace(*brush,
            {{halfX, WALL_HEIGHT, -halfZ}, {halfX, WALL_HEIGHT, halfZ}, {-halfX, WALL_HEIGHT, halfZ},
             {-halfX, WALL_HEIGHT, -halfZ}},
            {0, -1, 0}, 2, extent);
    const float box[6] = {-halfX, 0, -halfZ, halfX, WALL_HEIGHT, halfZ};
    std::copy(box, box + 6, brush->m_Box);
    brush->m_Material = 0;
    for (size_t i = 0; i < brush->m_Faces.size(); ++i)
        brush->m_Faces[i]->m_OutputIndex = int32_t(i);
    tile.m_Brushes.push_back(std::move(brush));
    for (int side = 0; side < 4; ++side)
        if (doorways & (1u << side))
            tile.m_Portals.push_back(MakeDoorway(side, side < 2 ? halfX : halfZ));

    auto set = std::make_unique<BBLIGHTLIST>();
    set->m_Name = stem;
    auto lamp = std::make_unique<SCENE_LIGHT>();
    lamp->m_Type = 1;
    lamp->m_Position = VECTOR3(0, WALL_HEIGHT - 0.5f, 0);
    lamp->m_Direction = VECTOR3(0, -1, 0);
    lamp->m_Range = 2.0f * extent;
    for (int i = 0; i < 3; ++i)
        lamp->m_Colour[i] = light[i];
    set->m_Lights.push_back(std::move(lamp));
    set->m_Lightmaps.push_back(stem + "_lm0.tga");
    tile.m_LightingSets.push_back(std::move(set));
    return tile;
}

} // namespace

SCENE_RECORD BuildSampleRoom()
{
    static const float warm[3] = {1.0f, 0.9f, 0.7f};
    return BuildTile("sample_room", 9.0f, 9.0f, 0xF, 0xF, warm, ROOF::CEILING);
}

SCENE_RECORD BuildSampleCorridor()
{
    static const float cool[3] = {0.7f, 0.8f, 1.0f};
    // Walled all round, with a room's doorway at each end along x, so that
    // from inside it the rooms' walls it meets are never seen from behind;
    // open to the sky.
    return BuildTile("sample_corridor", 3.0f, 3.0f, 0xF, 0x3, cool, ROOF::SKY);
}

bool WriteSampleTiles(const char* dataFolder)
{
    if (!dataFolder || !*dataFolder)
        return false;
    const std::filesystem::path data(dataFolder);
    const std::filesystem::path tiles = data / GetPaletteKindFolder(PALETTE_TILE);
    std::error_code error;
    std::filesystem::create_directories(tiles, error);
    if (error)
        return false;

    struct PICTURE
    {
        const char* m_Name;
        uint8_t m_Colour[3];
    };
    // Flat colours, each distinct, so pictures show which file drew them.
    const PICTURE pictures[] = {
        {"sample_room_floor.tga", {150, 120, 90}},    {"sample_room_wall.tga", {200, 190, 170}},
        {"sample_room_ceiling.tga", {225, 225, 215}}, {"sample_room_lm0.tga", {255, 220, 160}},
        {"sample_corridor_floor.tga", {90, 110, 130}},
        {"sample_corridor_wall.tga", {160, 170, 190}}, {"sample_corridor_lm0.tga", {150, 180, 255}},
    };
    bool ok = true;
    for (const PICTURE& p : pictures)
        ok = WriteFlatTga(tiles / p.m_Name, 8, p.m_Colour[0], p.m_Colour[1], p.m_Colour[2]) && ok;
    // The sky key (any colour: its polygons are masks) and the six faces of
    // the sky, each its own gradient so a view shows which face it sees:
    // Up, Down, Left, Right, Front, Back.
    ok = WriteFlatTga(tiles / SKY_KEY_NAME, 8, 255, 0, 255) && ok;
    struct SKY_FACE_PICTURE
    {
        const char* m_Face;
        uint8_t m_Top[3];
        uint8_t m_Bottom[3];
    };
    const SKY_FACE_PICTURE faces[] = {
        {"Up", {40, 90, 200}, {60, 120, 220}},     {"Down", {70, 80, 60}, {50, 60, 40}},
        {"Left", {80, 140, 230}, {200, 220, 240}}, {"Right", {90, 150, 235}, {210, 225, 245}},
        {"Front", {70, 130, 225}, {190, 215, 238}}, {"Back", {100, 160, 240}, {220, 230, 250}},
    };
    for (const SKY_FACE_PICTURE& f : faces)
        ok = WriteGradientTga(tiles / (std::string(SKY_BASE_NAME) + "_" + f.m_Face + ".tga"), 8, f.m_Top,
                              f.m_Bottom) &&
             ok;

    // The plans the map draws: the floors' colours inside darker walls.
    const uint8_t roomFloor[3] = {150, 120, 90}, roomWall[3] = {70, 50, 35};
    const uint8_t corridorFloor[3] = {90, 110, 130}, corridorWall[3] = {35, 45, 60};
    ok = WritePlanTga(tiles / SAMPLE_ROOM_PLAN, roomFloor, roomWall, 0xF, 0xF) && ok;
    ok = WritePlanTga(tiles / SAMPLE_CORRIDOR_PLAN, corridorFloor, corridorWall, 0xC, 0x0) && ok;
    ok = WritePlanTga(tiles / SAMPLE_WING_PLAN, roomFloor, roomWall, 0xF, 0x0) && ok;

    const SCENE_RECORD room = BuildSampleRoom();
    const SCENE_RECORD corridor = BuildSampleCorridor();
    ok = room.WriteTileFile((tiles / "sample_room.til").string().c_str()) && ok;
    ok = corridor.WriteTileFile((tiles / "sample_corridor.til").string().c_str()) && ok;
    ok = WriteDoorwayPlate(tiles) && ok;

    // The corridor's palette entry, beside the room's. Entries are listed by
    // name, and the map places locations in that order: the walkway comes
    // after the room, so the rooms are the first locations.
    {
        std::ofstream entry(tiles / (std::string("sample_corridor.") + GetPaletteKindExtension(PALETTE_TILE)),
                            std::ios::binary);
        entry << "Name=Sample Walkway\r\nDescription=A short corridor open to the sky, with a doorway at each end\r\n"
                 "Size X=6\r\nSize Y=6\r\n"
                 "Filename=sample_corridor.til\r\nBlanking Plate Filename="
              << SAMPLE_PLATE_OBJECT << "\r\nMap Icon=" << SAMPLE_CORRIDOR_PLAN << "\r\n";
        ok = bool(entry) && ok;
    }
    // The modelled hall, compiled into a tile of its own.
    ok = WriteSampleWing(dataFolder) && ok;
    if (!ok)
        return false;

    const std::filesystem::path world = data / "Sample.wld";
    TILE_WORLD_RESULT result;
    return BuildSampleWorld(dataFolder, world.string().c_str(), result) && std::filesystem::exists(world);
}

bool BuildSampleWorld(const char* dataFolder, const char* worldPath, TILE_WORLD_RESULT& result)
{
    if (!dataFolder || !*dataFolder)
        return false;
    const std::filesystem::path tiles = std::filesystem::path(dataFolder) / GetPaletteKindFolder(PALETTE_TILE);
    // Two rooms of 3 x 3 cells joined by the corridor's one cell between
    // them; the rooms' other doorways are closed by the sample's plates.
    FILEREADER_FOLDER reader(tiles.string().c_str());
    TILE_WORLD_INPUT input;
    input.m_Reader = &reader;
    input.m_Palette = {{"sample_room.til", SAMPLE_PLATE_OBJECT}, {"sample_corridor.til", SAMPLE_PLATE_OBJECT}};
    input.m_Placements = {{0, 0, 0, 3, 3, 2}, {1, 3, 1, 4, 2, 2}, {0, 4, 0, 7, 3, 2}};
    // The build never writes over a file: the old one goes first.
    std::error_code error;
    if (worldPath)
        std::filesystem::remove(worldPath, error);
    return CompileWorldFromTiles(input, worldPath, result);
}

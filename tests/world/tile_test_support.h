/*
 * Builds complete tile records in memory and turns them into tile-file bytes. MakeTestTile reads
 * the options and assembles materials, an optional floor brush, doorways and lighting sets, taking
 * the pieces from MakeTestFace and MakeTestDoorway. WriteTestTile then serialises the record, so a
 * caller can alter or spoil any value between the two calls.
 */
#pragma once
// Tiles built in code for the tile tests, fuzz fixtures and benchmarks: a
// square floor of two triangles, one cell of 6 x 6 centred on the origin,
// with doorways (portals) on the chosen sides.
#include <memory>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "worldcompiler/tile_file_writer.h"
#include "worldcompiler/tile_records.h"

// Each side is its own bit, so sides combine with | and are tested with &.
enum TEST_TILE_SIDE : unsigned
{
    TEST_TILE_PLUS_X = 1,
    TEST_TILE_MINUS_X = 2,
    TEST_TILE_PLUS_Z = 4,
    TEST_TILE_MINUS_Z = 8,
};

struct TEST_TILE_OPTIONS
{
    unsigned m_Doorways = TEST_TILE_PLUS_X | TEST_TILE_MINUS_X;
    int m_Lightmaps = 1;    // names in the first lighting set
    // Not a world page: in a tile that follows one with two lightmaps, page 1 becomes world page
    // 3.
    int16_t m_FacePage = 0; // lightmap page of every face, within the tile
    int m_Materials = 1;
    int m_Sets = 1;
    bool m_Brush = true;
    float m_Half = 3.0f; // half the floor's side
};

// A doorway 2 wide and 2 high on one side of the floor, plane A facing out.
inline std::unique_ptr<PORTAL> MakeTestDoorway(unsigned side, float half)
{
    auto portal = std::make_unique<PORTAL>();
    const bool alongX = side == TEST_TILE_PLUS_X || side == TEST_TILE_MINUS_X;
    const float sign = (side == TEST_TILE_PLUS_X || side == TEST_TILE_PLUS_Z) ? 1.0f : -1.0f;
    const float at = sign * half;
    // The corners go round the opening in order; for +x and a half of 3 they are (3,0,-1),
    // (3,2,-1), (3,2,1), (3,0,1).
    for (const auto& [a, y] : {std::pair{-1.0f, 0.0f}, {-1.0f, 2.0f}, {1.0f, 2.0f}, {1.0f, 0.0f}})
        portal->m_Points.push_back(alongX ? VECTOR3(at, y, a) : VECTOR3(a, y, at));
    portal->m_HasPoints = true;
    // Minimum corner first, then maximum; the box is flat along the axis the doorway faces.
    const float box[6] = {alongX ? at : -1.0f, 0.0f, alongX ? -1.0f : at, alongX ? at : 1.0f, 2.0f, alongX ? 1.0f : at};
    std::copy(box, box + 6, portal->m_Box);
    // The distance is -half for either sign: on the -x side, x = -3 gives -1 * -3 - 3 = 0.
    portal->m_PlaneA = alongX ? PLANE(sign, 0, 0, -half) : PLANE(0, 0, sign, -half);
    portal->m_PlaneB = PLANE(-portal->m_PlaneA.a, 0, -portal->m_PlaneA.c, half);
    return portal;
}

inline std::unique_ptr<POLY> MakeTestFace(const VECTOR3 (&corners)[3], int index, int neighbour, int16_t page)
{
    auto face = std::make_unique<POLY>();
    face->SetPoints(corners);
    face->m_Material = 0;
    face->m_Cluster = 0;
    face->m_OutputIndex = index;
    face->m_TextureCoordinates.Allocate(3);
    face->m_Neighbours.Allocate(3);
    face->m_Normals.Allocate(3);
    for (int k = 0; k < 3; ++k)
    {
        face->m_TextureCoordinates[k] = {corners[k].x / 6.0f, corners[k].z / 6.0f};
        face->m_Neighbours[k] = k == 1 ? neighbour : -1;
        face->m_Normals[k] = VECTOR3(0, 1, 0);
    }
    face->m_Lightmap = std::make_unique<POLY_LIGHTMAP>();
    face->m_Lightmap->m_Page = page;
    face->m_Lightmap->m_Coordinates.Allocate(3);
    // The half added moves the default floor's -3..3 onto 0..1; the divisor stays 6 for other
    // floor sizes.
    for (int k = 0; k < 3; ++k)
        face->m_Lightmap->m_Coordinates[k] = {corners[k].x / 6.0f + 0.5f, corners[k].z / 6.0f + 0.5f};
    face->m_Lightmap->m_Height = 64;
    face->m_Lightmap->m_Width = 16;
    return face;
}

inline SCENE_RECORD MakeTestTile(const TEST_TILE_OPTIONS& options = {})
{
    SCENE_RECORD tile;
    // Faces and brush name material 0 whatever the count, so a count of 0 makes a tile that the
    // world build refuses for missing data.
    for (int m = 0; m < options.m_Materials; ++m)
    {
        auto material = std::make_unique<MATERIAL_DATA>();
        material->m_Used = 1;
        material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "floor" + std::to_string(m) + ".tga";
        material->m_Diffuse[0] = material->m_Diffuse[1] = material->m_Diffuse[2] = 0.8f;
        tile.m_Materials.push_back(std::move(material));
    }
    const float h = options.m_Half;
    if (options.m_Brush)
    {
        auto brush = std::make_unique<BRUSH>();
        // Both triangles share the diagonal from (-h, -h) to (h, h) and wind the same way, in
        // keeping with their +y normals.
        const VECTOR3 first[3] = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}};
        const VECTOR3 second[3] = {{-h, 0, -h}, {h, 0, h}, {h, 0, -h}};
        brush->m_Faces.push_back(MakeTestFace(first, 0, 1, options.m_FacePage));
        brush->m_Faces.push_back(MakeTestFace(second, 1, 0, options.m_FacePage));
        const float box[6] = {-h, 0, -h, h, 0, h};
        std::copy(box, box + 6, brush->m_Box);
        brush->m_Material = 0;
        tile.m_Brushes.push_back(std::move(brush));
    }
    // Portals are added in this fixed order, which tests rely on when they index a section's
    // neighbours: with the default doorways, 0 is +x and 1 is -x.
    for (unsigned side : {TEST_TILE_PLUS_X, TEST_TILE_MINUS_X, TEST_TILE_PLUS_Z, TEST_TILE_MINUS_Z})
        if (options.m_Doorways & side)
            tile.m_Portals.push_back(MakeTestDoorway(side, h));
    for (int s = 0; s < options.m_Sets; ++s)
    {
        auto set = std::make_unique<BBLIGHTLIST>();
        set->m_Name = "Set" + std::to_string(s);
        auto light = std::make_unique<SCENE_LIGHT>();
        light->m_Position = VECTOR3(1, 2, 0);
        light->m_Direction = VECTOR3(1, 0, 0);
        set->m_Lights.push_back(std::move(light));
        // Every set gets the same names, starting at lm0.tga.
        for (int k = 0; k < options.m_Lightmaps; ++k)
            set->m_Lightmaps.push_back("lm" + std::to_string(k) + ".tga");
        tile.m_LightingSets.push_back(std::move(set));
    }
    return tile;
}

inline std::vector<uint8_t> WriteTestTile(const SCENE_RECORD& tile)
{
    MEMORY_STREAM stream;
    tile.WriteTileFile(stream);
    // The two pointers select the vector's range constructor, which copies the bytes out before
    // the local stream is destroyed.
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}

/*
 * Checks the binary form of a tile and the steps that place tiles in a world. Records are written
 * to memory, read back and compared, while files that are cut short, claim huge counts or start
 * with the wrong string must be refused. Further tests turn and move brushes, portals and lights,
 * merge lighting sets with their simplified partners, and parse the text list of tiles. The last
 * one applies compile settings, which also resets process-wide state such as the page map.
 */
#include "worldcompiler/tile_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/diagnostics.h"
#include "core/memory_stream.h"
#include "tests/support/temp_folder.h"
#include "tests/world/tile_test_support.h"
#include "tests/world/world_test_support.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/tile_file_writer.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{

// Runs the given writer on a fresh stream and copies the result out, because the buffer belongs to
// the stream and goes away with it.
template <typename WRITE>
std::vector<uint8_t> Bytes(WRITE write)
{
    MEMORY_STREAM stream;
    write(stream);
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}

} // namespace

TEST(TILE_RECORDS, TileFileRoundTripKeepsEveryRecord)
{
    SCENE_RECORD tile = MakeTestTile();
    tile.m_FormatWords[0] = 1;
    tile.m_FormatWords[1] = 7;
    tile.m_Materials[0]->m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName = "shine.tga";
    tile.m_Portals.push_back(std::make_unique<PORTAL>()); // no points: written as -1
    tile.m_Brushes[0]->m_Name = "floor";
    tile.m_Brushes[0]->m_Kind = 2;
    tile.m_Brushes[0]->m_Vertices = {{1, 2, 3}};
    // An empty name does not survive the trip: the set reads back as NoName.
    tile.m_LightingSets[0]->m_Name = "";
    SCENE_CAMERA_RECORD plain;
    plain.m_Position = VECTOR3(1, 2, 3);
    SCENE_CAMERA_RECORD aimed;
    aimed.m_HasTarget = true;
    aimed.m_Target = VECTOR3(4, 5, 6);
    aimed.m_HasName = true;
    aimed.m_Name = "Cam";
    tile.m_Cameras = {plain, aimed};

    const std::vector<uint8_t> bytes = WriteTestTile(tile);
    BYTES_READER reader(bytes);
    SCENE_RECORD back;
    ASSERT_TRUE(back.ReadTileFile(reader));
    // Nothing may be left over. This catches a field that is written but not read, even if no
    // check below looks at it.
    EXPECT_EQ(reader.GetRemaining(), 0);
    EXPECT_EQ(back.m_FormatWords[1], 7);

    ASSERT_EQ(back.m_Materials.size(), 1u);
    const MATERIAL_DATA& m = *back.m_Materials[0];
    EXPECT_EQ(m.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, "floor0.tga");
    EXPECT_EQ(m.m_Slots[MATERIAL_SLOT_REFLECT].m_BitmapName, "shine.tga");
    // Layers are made when a material is read: diffuse, then reflect.
    EXPECT_EQ(m.m_LayerCount, 2);
    EXPECT_EQ(m.m_LayerKinds[0], MATERIAL_LAYER_DIFFUSE);
    EXPECT_EQ(m.m_LayerFlags[1], MATERIAL_LAYER_REFLECT_FLAGS);
    ASSERT_NE(m.m_Lighting, nullptr);
    EXPECT_FLOAT_EQ(m.m_Lighting->m_Diffuse[0], 0.8f);

    ASSERT_EQ(back.m_Brushes.size(), 1u);
    const BRUSH& b = *back.m_Brushes[0];
    EXPECT_EQ(b.m_Name, "floor");
    EXPECT_EQ(b.m_Kind, 2);
    ASSERT_EQ(b.m_Faces.size(), 2u);
    const POLY& f = *b.m_Faces[1];
    ASSERT_EQ(f.GetCount(), 3);
    ExpectNear(f[2], 3, 0, -3);
    // Edge 1 of the second triangle borders face 0; -1 marks an edge without a neighbour.
    EXPECT_EQ(f.m_Neighbours[1], 0);
    EXPECT_EQ(f.m_Neighbours[0], -1);
    ASSERT_NE(f.m_Lightmap, nullptr);
    // The two sizes travel as their quotient, read into the first.
    EXPECT_EQ(f.m_Lightmap->m_Height, 4);
    EXPECT_FLOAT_EQ(f.m_Lightmap->m_Coordinates[2].u, 1.0f);
    ExpectNear(b.m_Vertices[0], 1, 2, 3);

    // The test tile brings two portals of its own. The third, added above without points, must
    // read back as a portal with none instead of making the read fail.
    ASSERT_EQ(back.m_Portals.size(), 3u);
    EXPECT_EQ(back.m_Portals[0]->m_Points.size(), 4u);
    EXPECT_FALSE(back.m_Portals[2]->m_HasPoints);
    EXPECT_FLOAT_EQ(back.m_Portals[0]->m_PlaneA.a, 1.0f);

    ASSERT_EQ(back.m_LightingSets.size(), 1u);
    EXPECT_EQ(back.m_LightingSets[0]->m_Name, "NoName");
    EXPECT_EQ(back.m_LightingSets[0]->m_Lightmaps, std::vector<std::string>{"lm0.tga"});
    EXPECT_FLOAT_EQ(back.m_LightingSets[0]->m_Ambient[0], 0.5f);
    ASSERT_EQ(back.m_LightingSets[0]->m_Lights.size(), 1u);
    ExpectNear(back.m_LightingSets[0]->m_Lights[0]->m_Position, 1, 2, 0);

    ASSERT_EQ(back.m_Cameras.size(), 2u);
    EXPECT_FALSE(back.m_Cameras[0].m_HasTarget);
    ExpectNear(back.m_Cameras[0].m_Position, 1, 2, 3);
    EXPECT_TRUE(back.m_Cameras[1].m_HasTarget);
    ExpectNear(back.m_Cameras[1].m_Target, 4, 5, 6);
    EXPECT_EQ(back.m_Cameras[1].m_Name, "Cam");
}

TEST(TILE_RECORDS, CameraWithoutTargetWritesFlagAndFloatsAtOnce)
{
    SCENE_CAMERA_RECORD camera;
    camera.m_Far = 77.0f;
    const auto bytes = Bytes([&](MEMORY_STREAM& s) { WriteTileCamera(s, camera); });
    // The flag follows 12 + 36 bytes and so lies at 48. The far distance is the first of the four
    // floats after it, at 52.
    ASSERT_EQ(bytes.size(), size_t(12 + 36 + 4 + 16 + 4));
    int32_t flag = 0;
    float far = 0;
    std::memcpy(&flag, &bytes[48], 4);
    std::memcpy(&far, &bytes[52], 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(far, 77.0f);
}

TEST(TILE_RECORDS, EveryCutShortTileFileIsRefused)
{
    SCENE_RECORD tile = MakeTestTile();
    // With a camera in the tile, some of the cuts below fall inside a camera record too.
    tile.m_Cameras.emplace_back();
    const std::vector<uint8_t> bytes = WriteTestTile(tile);
    // Cuts the file at each length from 0 to one byte short of the whole. The reader must notice
    // the missing data wherever it runs out, including inside a count or a string.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        BYTES_READER reader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        SCENE_RECORD back;
        EXPECT_FALSE(back.ReadTileFile(reader)) << n;
    }
}

TEST(TILE_RECORDS, HugeCountsAreRefusedBeforeAllocating)
{
    // A brush claiming 2^30 faces, a portal claiming 2^30 points.
    std::vector<uint8_t> brush(24, 0);
    // 2^30 is still a positive int32_t, so a test for negative counts would let it through. The
    // count comes after 24 bytes of a brush or 56 of a portal, with no data behind it, so it has
    // to be refused for what the reader has left.
    const int32_t huge = 1 << 30;
    brush.insert(brush.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
    BYTES_READER brushReader(brush);
    BRUSH b;
    EXPECT_FALSE(ReadTileBrush(brushReader, b, {}));

    std::vector<uint8_t> portal(56, 0);
    portal.insert(portal.end(), reinterpret_cast<const uint8_t*>(&huge), reinterpret_cast<const uint8_t*>(&huge) + 4);
    BYTES_READER portalReader(portal);
    PORTAL p;
    EXPECT_FALSE(ReadTilePortal(portalReader, p));
}

TEST(TILE_RECORDS, OffsetsMoveIndicesAndPagesGoThroughThePageMap)
{
    SCENE_RECORD tile = MakeTestTile();
    POLY& face = *tile.m_Brushes[0]->m_Faces[0];
    face.m_Neighbours[0] = 5;
    face.m_Material = 1;
    face.m_Lightmap->m_Page = 1;
    const auto bytes = Bytes([&](MEMORY_STREAM& s) { WriteTileFace(s, face); });

    const std::vector<int32_t> pageMap = {0, 1, 2, 3, 4};
    // Indices inside a tile start at 0, so reading adds what earlier tiles have used: neighbour 5
    // + 100 = 105, material 1 + 10 = 11. An index of -1 means none and must stay -1; adding to it
    // would point at a real polygon, here 99.
    TILE_READ_OFFSETS offsets;
    offsets.m_Material = 10;
    offsets.m_Section = 3;
    offsets.m_Polygon = 100;
    offsets.m_Page = 2; // the second tile of a map of 2 then 3 pages
    // The offsets hold only a pointer, so the map has to outlive each read that uses them.
    offsets.m_PageMap = &pageMap;
    POLY back;
    BYTES_READER reader(bytes);
    ASSERT_TRUE(ReadTileFace(reader, back, offsets));
    EXPECT_EQ(back.m_Neighbours[0], 105);
    EXPECT_EQ(back.m_Neighbours[2], -1);
    EXPECT_EQ(back.m_Material, 11);
    EXPECT_EQ(back.m_Cluster, 3);
    EXPECT_EQ(back.m_OutputIndex, 100);
    // Page 1 of the tile plus the offset of 2 picks entry 3 of the map, which holds 3.
    EXPECT_EQ(back.m_Lightmap->m_Page, 3);

    // A page beyond the map takes the map's first entry.
    offsets.m_Page = 9;
    // The lookup is now 1 + 9 = 10, past the five entries. Falling back to the first entry keeps
    // the read from failing or running off the map.
    BYTES_READER again(bytes);
    ASSERT_TRUE(ReadTileFace(again, back, offsets));
    EXPECT_EQ(back.m_Lightmap->m_Page, 0);
    // A face without a texture keeps none, as does a brush without one.
    face.m_Material = -1;
    const auto untextured = Bytes([&](MEMORY_STREAM& s) { WriteTileFace(s, face); });
    BYTES_READER third(untextured);
    ASSERT_TRUE(ReadTileFace(third, back, offsets));
    EXPECT_EQ(back.m_Material, -1);
    tile.m_Brushes[0]->m_Material = -1;
    const auto brush = Bytes([&](MEMORY_STREAM& s) { WriteTileBrush(s, *tile.m_Brushes[0]); });
    BYTES_READER fourth(brush);
    BRUSH brushBack;
    ASSERT_TRUE(ReadTileBrush(fourth, brushBack, offsets));
    EXPECT_EQ(brushBack.m_Material, -1);
}

TEST(TILE_RECORDS, LightmapSizeQuotientWithZeroDivisorWritesZero)
{
    SCENE_RECORD tile = MakeTestTile();
    POLY& face = *tile.m_Brushes[0]->m_Faces[0];
    // The width is the divisor of the quotient stored in the file. With 0 there is no quotient, so
    // 0 is written, and it comes back in the height.
    face.m_Lightmap->m_Width = 0;
    const auto bytes = Bytes([&](MEMORY_STREAM& s) { WriteTileFace(s, face); });
    POLY back;
    BYTES_READER reader(bytes);
    ASSERT_TRUE(ReadTileFace(reader, back, {}));
    EXPECT_EQ(back.m_Lightmap->m_Height, 0);
}

TEST(TILE_RECORDS, PlacementTurnsMovesAndKeepsBoxesOrdered)
{
    // Index 0 is a half turn: (1, 0, 0) becomes (-1, 0, 0) before translation.
    const MATRIX half = GetTileRotationMatrix(0, 0, 0);
    ExpectNear(TurnTileDirection(half, {1, 0, 0}), -1, 0, 0);
    // For the point (1, 5, 2) below, the cosine is 0 and the sine 1, so x' = -2 + 10 = 8 and z' =
    // 1 + 20 = 21. The height passes through unchanged.
    const MATRIX quarter = GetTileRotationMatrix(1, 10, 20);
    // x' = x cos - z sin + tx, z' = x sin + z cos + tz with a sine of 1.
    ExpectNear(PlaceTilePoint(quarter, {1, 5, 2}), 8, 5, 21);
    ExpectNear(PlaceTilePoint(GetTileRotationMatrix(2, -12, 15), {0, 0, 0}), -12, 0, 15);

    SCENE_RECORD tile = MakeTestTile();
    BRUSH& brush = *tile.m_Brushes[0];
    // A plane index found before the turn no longer fits the face, so PlaceBrush has to set it
    // back to -1.
    brush.m_Faces[0]->m_PlaneIndex = 4;
    brush.m_Box[0] = 1; // box (1, 0, -3) .. (3, 0, 3)
    PlaceBrush(brush, half);
    // The half turn sends x from 1..3 to -1..-3. Turning the two corners alone would leave the
    // minimum above the maximum, so they are put back in order as -3..-1.
    EXPECT_FLOAT_EQ(brush.m_Box[0], -3);
    EXPECT_FLOAT_EQ(brush.m_Box[3], -1);
    EXPECT_FLOAT_EQ(brush.m_Box[2], -3);
    EXPECT_FLOAT_EQ(brush.m_Box[5], 3);
    EXPECT_EQ(brush.m_Faces[0]->m_PlaneIndex, -1);
    ExpectNear((*brush.m_Faces[0])[0], 3, 0, 3);

    PORTAL& portal = *tile.m_Portals[0]; // the +x doorway
    // A half turn about the origin without a move flips the normal from +x to -x but keeps the
    // plane's distance.
    const float d = portal.m_PlaneA.d;
    PlacePortal(portal, half);
    EXPECT_FLOAT_EQ(portal.m_PlaneA.a, -1);
    EXPECT_FLOAT_EQ(portal.m_PlaneA.d, d);
    EXPECT_LE(portal.m_Box[2], portal.m_Box[5]);
    ExpectNear(portal.m_Points[0], -3, 0, 1);

    BBLIGHTLIST& set = *tile.m_LightingSets[0];
    PlaceLightingSet(set, quarter);
    // The light at (1, 2, 0) turns to (0, 2, 1) and then moves by (10, 0, 20). Its direction is
    // turned only; adding the move to it would spoil it.
    ExpectNear(set.m_Lights[0]->m_Position, 10, 2, 21);
    ExpectNear(set.m_Lights[0]->m_Direction, 0, 0, 1);
}

TEST(TILE_RECORDS, MergingTakesTheSimplifiedSetsLights)
{
    BBLIGHTLIST set, simplified;
    set.m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
    simplified.m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
    // The null entry is dropped in the merge, so two entries give one light. That light replaces
    // the one the set had instead of joining it.
    simplified.m_Lights.push_back(nullptr);
    simplified.m_Lights[0]->m_Range = 7.0f;
    EXPECT_FALSE(MergeLightingSet(set, nullptr));
    ASSERT_TRUE(MergeLightingSet(set, &simplified));
    ASSERT_EQ(set.m_Lights.size(), 1u);
    EXPECT_EQ(set.m_Lights[0]->m_Range, 7.0f);
    // The lights are moved, not copied, so the simplified set is left empty. MergeSetsForWriting
    // must not do this to its input, as the next test checks.
    EXPECT_TRUE(simplified.m_Lights.empty());
}

TEST(TILE_RECORDS, SetsForWritingPairExactNamesAndLeaveTheGroupAlone)
{
    auto make = [](const char* name, int lights) {
        auto set = std::make_unique<BBLIGHTLIST>();
        set->m_Name = name;
        for (int i = 0; i < lights; ++i)
            set->m_Lights.push_back(std::make_unique<SCENE_LIGHT>());
        return set;
    };
    auto s = make("S", 1), partner = make("S_Simplified", 3), t = make("T", 2), u = make("U", 1),
         wrongCase = make("U_simplified", 4);
    const auto sets = MergeSetsForWriting({s.get(), partner.get(), t.get(), u.get(), wrongCase.get()});
    // S takes the three lights of S_Simplified, and the partner is not listed on its own, so five
    // sets become four. The suffix must match in case: U_simplified is no partner of U and stays a
    // separate set.
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0]->m_Name, "S");
    EXPECT_EQ(sets[0]->m_Lights.size(), 3u);
    EXPECT_EQ(sets[1]->m_Lights.size(), 2u);
    EXPECT_EQ(sets[2]->m_Name, "U");
    EXPECT_EQ(sets[2]->m_Lights.size(), 1u);
    EXPECT_EQ(sets[3]->m_Name, "U_simplified");
    // The record keeps its own lights, so a tile then a world written from
    // it carry the same sets.
    EXPECT_EQ(s->m_Lights.size(), 1u);
    EXPECT_EQ(partner->m_Lights.size(), 3u);

    SCENE_RECORD tile;
    // The tile takes both sets over, so s and partner are null from here on.
    tile.m_LightingSets.push_back(std::move(s));
    tile.m_LightingSets.push_back(std::move(partner));
    const auto first = WriteTestTile(tile);
    // If writing moved the partner's lights into S, the second file would differ from the first.
    EXPECT_EQ(WriteTestTile(tile), first);
    BYTES_READER reader(first);
    SCENE_RECORD back;
    ASSERT_TRUE(back.ReadTileFile(reader));
    ASSERT_EQ(back.m_LightingSets.size(), 1u);
    EXPECT_EQ(back.m_LightingSets[0]->m_Lights.size(), 3u);
}

TEST(TILE_RECORDS, SubmaterialsStayOutOfTheTileFileForm)
{
    MATERIAL_DATA plain;
    plain.m_Diffuse[1] = 0.5f;
    plain.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "wall.tga";
    const auto expected = Bytes([&](MEMORY_STREAM& f) { WriteTileMaterial(f, plain); });

    MATERIAL_DATA multi;
    EXPECT_TRUE(multi.m_SubmaterialRecords.empty());
    EXPECT_TRUE(multi.m_Submaterials.empty());
    multi.m_Diffuse[1] = 0.5f;
    multi.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "wall.tga";
    multi.m_SubmaterialRecords.resize(2);
    multi.m_SubmaterialRecords[1].m_Diffuse = "stone.tga";
    multi.m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
    // Submaterials can have submaterials of their own; these must not reach the bytes either.
    multi.m_Submaterials[0]->m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
    const auto bytes = Bytes([&](MEMORY_STREAM& f) { WriteTileMaterial(f, multi); });
    // Equal bytes mean that the file has no trace of the submaterials, so a material read from a
    // tile file comes back without them.
    EXPECT_EQ(bytes, expected);

    BYTES_READER reader(bytes);
    MATERIAL_DATA back;
    ASSERT_TRUE(ReadTileMaterial(reader, back));
    EXPECT_EQ(reader.GetRemaining(), 0);
    EXPECT_TRUE(back.m_SubmaterialRecords.empty());
    EXPECT_TRUE(back.m_Submaterials.empty());
    EXPECT_EQ(back.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName, "wall.tga");
}

TEST(TILE_RECORDS, BrushCopyOwnsItsOwnFaces)
{
    SCENE_RECORD tile = MakeTestTile();
    tile.m_Brushes[0]->m_Name = "wall";
    // The brush holds its faces through owning pointers, so copying has to clone each face. If the
    // two shared one, moving a corner in the copy would move it in the tile as well.
    BRUSH copy(*tile.m_Brushes[0]);
    ASSERT_EQ(copy.m_Faces.size(), 2u);
    EXPECT_NE(copy.m_Faces[0].get(), tile.m_Brushes[0]->m_Faces[0].get());
    (*copy.m_Faces[0])[0] = VECTOR3(9, 9, 9);
    ExpectNear((*tile.m_Brushes[0]->m_Faces[0])[0], -3, 0, -3);
    EXPECT_EQ(copy.m_Name, "wall");
}

TEST(TILE_RECORDS, WriteTileFileAnswersFalseWhenTheFileCannotBeMade)
{
    TEMP_FOLDER folder;
    const SCENE_RECORD tile = MakeTestTile();
    EXPECT_FALSE(tile.WriteTileFile((folder.Path() / "missing" / "a.til").string().c_str()));
    EXPECT_FALSE(tile.WriteTileFile(nullptr));
    const std::string path = (folder.Path() / "a.til").string();
    ASSERT_TRUE(tile.WriteTileFile(path.c_str()));
    // Ties the file to the form in memory: the size could differ if the file were opened in a text
    // mode that expands line feeds.
    EXPECT_EQ(std::filesystem::file_size(path), WriteTestTile(tile).size());
}

TEST(TILE_RECORDS, WrongMagicIsRefused)
{
    MEMORY_STREAM stream;
    stream.WriteString("HALVTIL_1_1");
    stream.WriteInt(1);
    BYTES_READER reader(stream.GetBuffer(), size_t(stream.GetSize()));
    SCENE_RECORD back;
    EXPECT_FALSE(back.ReadTileFile(reader));
}

TEST(TILE_LIST, LinesBecomePlacedItems)
{
    std::string log;
    SetLogMessageHook([&](const char* text) { log += text; });
    const std::string longName(2000, 'n');
    std::vector<int32_t> malformed;
    const auto items = ReadTileListText("a.til 3 -4 2\n\nbad line\n" + longName + " 1 1 1\nb.til 0 0 1 extra\nc.til 1 2 0\n",
                                        "list.txt", &malformed);
    // The hook refers to the local log, so it has to be removed before the test ends.
    SetLogMessageHook({});
    ASSERT_EQ(items.size(), 2u);
    // Each item knows its line; the malformed lines are counted out.
    EXPECT_EQ(items[0].m_Line, 1);
    EXPECT_EQ(items[1].m_Line, 6);
    EXPECT_EQ(malformed, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(items[0].m_FileName, "a.til");
    EXPECT_FLOAT_EQ(items[0].m_Placement.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(items[0].m_Placement.m[3][2], -4.0f);
    // In a list, a last number of 2 is the half turn and 0 is no turn. That differs from
    // GetTileRotationMatrix, where index 0 is the half turn, so the two numbers cannot be
    // exchanged.
    EXPECT_NEAR(items[0].m_Placement.m[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(items[0].m_Placement.m[2][2], -1.0f, 1e-6f);
    EXPECT_EQ(items[1].m_FileName, "c.til");
    EXPECT_EQ(items[1].m_Placement, MATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1));
    // The malformed lines are named with the file.
    EXPECT_NE(log.find("\"list.txt\": line 3"), std::string::npos);
    EXPECT_NE(log.find("line 4"), std::string::npos);
    EXPECT_NE(log.find("line 5"), std::string::npos);
}

TEST(TILE_LIST, EmptyMissingAndNullFiles)
{
    TEMP_FOLDER folder;
    const auto empty = folder.WriteFile("empty.txt", "");
    // An empty file is a valid list without tiles, while a null name or a missing file gives no
    // list. Callers have to check has_value first to tell them apart.
    const auto list = ReadTileList(empty.string().c_str());
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    EXPECT_FALSE(ReadTileList(nullptr).has_value());
    EXPECT_FALSE(ReadTileList((folder.Path() / "none.txt").string().c_str()).has_value());
}

TEST(COMPILE_SETTINGS, ApplyingCopiesTakesHundredAsNinetyNineAndEmptiesThePageMap)
{
    GetTilePageMap() = {1, 2, 3};
    // A previous compile's height fields must not reach the next world.
    GetCompileParameters().m_Terrain.resize(2);
    for (const auto& [given, used] : {std::pair{100, 99}, {50, 50}, {99, 99}, {0, 0}})
    {
        SCENE_COMPILE_SETTINGS settings;
        settings.m_SplitterPercentage = given;
        ASSERT_TRUE(ApplyCompileSettings(settings));
        EXPECT_EQ(GetCompileParameters().m_Settings.m_SplitterPercentage, used);
    }
    EXPECT_TRUE(GetTilePageMap().empty());
    EXPECT_TRUE(GetCompileParameters().m_Terrain.empty());
    // The lower bound starts at the largest float, so that the first point compared with it
    // replaces it.
    EXPECT_EQ(GetCompileParameters().m_SceneMin[0], FLT_MAX);

    // The tile-world build's record: no lighting and its texel size, the
    // rest as constructed.
    SCENE_COMPILE_SETTINGS tileBuild;
    tileBuild.m_NoLighting = 1;
    tileBuild.m_TexelSize = 0.2f;
    ApplyCompileSettings(tileBuild);
    const SCENE_COMPILE_SETTINGS& applied = GetCompileParameters().m_Settings;
    EXPECT_EQ(applied.m_TexelSize, 0.2f);
    EXPECT_EQ(applied.m_MaxLightmapSize, 256);
    EXPECT_EQ(applied.m_SceneScale, 1.0f);
    EXPECT_EQ(applied.m_Ambient[1], 0.5f);
    EXPECT_EQ(applied.m_Verbose, 1);
    EXPECT_EQ(applied.m_LightGridSamples, 4);
    EXPECT_EQ(applied.m_LightGridCell, 10);
    // The last round of the loop left 0 here. Reading 50 shows that applying settings replaces the
    // whole record, not just the fields that were set.
    EXPECT_EQ(applied.m_SplitterPercentage, 50);
}

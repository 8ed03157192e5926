/*
 * Saves a whole scene record as a tile file, reads it back, and turns the text list of placed
 * tiles into items with a placement matrix. Writer and reader walk the same order: header,
 * lighting sets, ambient colour, materials, brushes, portals, cameras. The sections carry no tags,
 * so a change to one side needs the same change on the other. Cameras are handled here; the other
 * records go through the functions of the tile records.
 */
#include "worldcompiler/tile_file_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/binary_file.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "worldcompiler/compiler_messages.h"

namespace
{

// The whole length is checked first, so a short file leaves `v` untouched. The count is widened to
// 64 bits before it is multiplied by 12, the size of three floats.
bool ReadVectors(FILEREADER& reader, VECTOR3* v, int count)
{
    if (reader.GetRemaining() < int64_t(count) * 12)
        return false;
    for (int i = 0; i < count; ++i)
    {
        v[i].x = reader.ReadFloat();
        v[i].y = reader.ReadFloat();
        v[i].z = reader.ReadFloat();
    }
    return true;
}

} // namespace

bool ReadTileCamera(FILEREADER& reader, SCENE_CAMERA_RECORD& camera)
{
    int32_t flag = 0;
    if (!ReadVectors(reader, &camera.m_Position, 1) || !ReadVectors(reader, camera.m_Rows, 3) || !ReadCheckedInt(reader, flag))
        return false;
    camera.m_HasTarget = flag != 0;
    if (camera.m_HasTarget && !ReadVectors(reader, &camera.m_Target, 1))
        return false;
    // One test covers the four floats that follow, 4 bytes each.
    if (reader.GetRemaining() < 16)
        return false;
    camera.m_Far = reader.ReadFloat();
    camera.m_FieldOfView = reader.ReadFloat();
    camera.m_Near = reader.ReadFloat();
    camera.m_TargetDistance = reader.ReadFloat();
    if (!ReadCheckedInt(reader, flag))
        return false;
    camera.m_HasName = flag != 0;
    camera.m_Name.clear();
    if (camera.m_HasName)
    {
        // One char more than the longest name, for the terminator; WriteTileCamera cuts names to
        // the same limit.
        char buffer[TILE_BRUSH_TEXT_MAX + 1];
        if (!reader.ReadString(buffer, sizeof(buffer)))
            return false;
        camera.m_Name = buffer;
    }
    return true;
}

void WriteTileCamera(BINARY_FILE& file, const SCENE_CAMERA_RECORD& camera)
{
    WriteVectorFloats(file, camera.m_Position);
    for (const VECTOR3& row : camera.m_Rows)
        WriteVectorFloats(file, row);
    file.WriteInt(camera.m_HasTarget ? 1 : 0);
    if (camera.m_HasTarget)
        WriteVectorFloats(file, camera.m_Target);
    file.WriteFloat(camera.m_Far);
    file.WriteFloat(camera.m_FieldOfView);
    file.WriteFloat(camera.m_Near);
    file.WriteFloat(camera.m_TargetDistance);
    // The flag comes from m_HasName and not from the text, so a name that is present but empty is
    // still present after reading.
    file.WriteInt(camera.m_HasName ? 1 : 0);
    if (camera.m_HasName)
        file.WriteString(camera.m_Name.substr(0, TILE_BRUSH_TEXT_MAX).c_str());
}

bool SCENE_RECORD::WriteTileFile(const char* name) const
{
    BINARY_FILE file;
    if (!name || !file.Create(name))
        return false;
    // The error state is shared by all binary files, so an earlier failure is cleared before this
    // file is written.
    SetBinaryFileError(0);
    const bool written = WriteTileFile(file);
    // Closing comes before the error test, so that an error recorded while closing counts as well.
    file.Close();
    return written && GetBinaryFileError() != BINARY_FILE_ERROR_WRITE;
}

// Returns true in every case: a caller with its own open file has to look at the binary file
// error, as the overload taking a name does. Materials, brushes and portals are dereferenced
// without a test, so those lists must hold no nulls.
bool SCENE_RECORD::WriteTileFile(BINARY_FILE& file) const
{
    file.WriteString(TILE_FILE_MAGIC);
    file.WriteInt(m_FormatWords[0]);
    file.WriteInt(m_FormatWords[1]);

    std::vector<const BBLIGHTLIST*> group;
    for (const auto& set : m_LightingSets)
        group.push_back(set.get());
    // The count below is taken after the merge, because "_Simplified" sets are left out and
    // m_LightingSets.size() could be too high.
    const auto sets = MergeSetsForWriting(group);
    file.WriteInt(int32_t(sets.size()));
    for (const auto& set : sets)
    {
        PrintCompilerMessage("> Saving lighting set %s\n", set->m_Name.c_str());
        WriteTileLightingSet(file, *set);
    }
    for (float f : m_Ambient)
        file.WriteFloat(f);

    file.WriteInt(int32_t(m_Materials.size()));
    for (const auto& material : m_Materials)
        WriteTileMaterial(file, *material);
    file.WriteInt(int32_t(m_Brushes.size()));
    for (const auto& brush : m_Brushes)
        WriteTileBrush(file, *brush);
    file.WriteInt(int32_t(m_Portals.size()));
    for (const auto& portal : m_Portals)
        WriteTilePortal(file, *portal);
    file.WriteInt(int32_t(m_Cameras.size()));
    for (const SCENE_CAMERA_RECORD& camera : m_Cameras)
        WriteTileCamera(file, camera);
    return true;
}

bool SCENE_RECORD::ReadTileFile(FILEREADER& reader, std::string* reason)
{
    // What failed, for the compile to name with the tile.
    auto fail = [reason](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    auto damaged = [&fail](const char* record, int index) {
        return fail(std::string(record) + " " + std::to_string(index) + " is damaged or cut short");
    };
    char magic[56];
    if (!reader.ReadString(magic, sizeof(magic)) || std::strcmp(magic, TILE_FILE_MAGIC) != 0)
        return fail(std::string("its header is not \"") + TILE_FILE_MAGIC + "\"");
    if (!ReadCheckedInt(reader, m_FormatWords[0]) || !ReadCheckedInt(reader, m_FormatWords[1]))
        return fail("it ends inside its header");

    int32_t count = 0;
    // The smallest set has 21 bytes: 1 for an empty name, 8 for two counts and 12 for three
    // ambient floats.
    if (!ReadCheckedCount(reader, count, 21))
        return damaged("lighting set", 0);
    for (int i = 0; i < count; ++i)
    {
        auto set = std::make_unique<BBLIGHTLIST>();
        if (!ReadTileLightingSet(reader, *set))
            return damaged("lighting set", i);
        m_LightingSets.push_back(std::move(set));
    }
    if (reader.GetRemaining() < 12)
        return fail("it ends before its ambient colour");
    for (float& f : m_Ambient)
        f = reader.ReadFloat();
    // The scene's ambient colour replaces the one each set brought from its own record.
    for (const auto& set : m_LightingSets)
    {
        for (int i = 0; i < 3; ++i)
            set->m_Ambient[i] = m_Ambient[i];
        set->m_Ambient[3] = 1.0f;
    }
    // Good materials are appended before a bad one stops the read, so the list size is the index
    // of the bad one, provided the list was empty at the start.
    if (!ReadTileMaterials(reader, m_Materials))
        return damaged("material", int(m_Materials.size()));

    const TILE_READ_OFFSETS none;
    // 88 bytes is a brush with empty lists: box 24, five list counts 20, one for faces included
    // 24, reference point and value 16, four words 16, name flag and cluster 8.
    if (!ReadCheckedCount(reader, count, 88))
        return damaged("brush", 0);
    for (int i = 0; i < count; ++i)
    {
        auto brush = std::make_unique<BRUSH>();
        if (!ReadTileBrush(reader, *brush, none))
            return damaged("brush", i);
        m_Brushes.push_back(std::move(brush));
    }
    // 68 bytes is a portal without points: box 24, two planes 32, point count 4, two section
    // numbers 8.
    if (!ReadCheckedCount(reader, count, 68))
        return damaged("portal", 0);
    for (int i = 0; i < count; ++i)
    {
        auto portal = std::make_unique<PORTAL>();
        if (!ReadTilePortal(reader, *portal))
            return damaged("portal", i);
        m_Portals.push_back(std::move(portal));
    }
    // 72 bytes is a camera without target or name: position 12, rows 36, two flags 8, four floats
    // 16.
    if (!ReadCheckedCount(reader, count, 72))
        return damaged("camera", 0);
    for (int i = 0; i < count; ++i)
    {
        SCENE_CAMERA_RECORD camera;
        if (!ReadTileCamera(reader, camera))
            return damaged("camera", i);
        m_Cameras.push_back(std::move(camera));
    }
    return true;
}

std::vector<TILE_LIST_ITEM> ReadTileListText(const std::string& text, const char* name, std::vector<int32_t>* malformed)
{
    std::vector<TILE_LIST_ITEM> items;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank lines are counted too, so the number matches the line in the text.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // The name is one word of at most 1023 characters.
        char word[1024];
        int x = 0, z = 0, turns = 0;
        char rest = 0;
        // Exactly four fields must match. The fifth catches anything left after the third integer:
        // "a 1 2 3 x" and "a 1 2 3.5" both give 5 and are skipped, while a trailing CR is taken as
        // white space.
        if (std::sscanf(line.c_str(), "%1023s %d %d %d %c", word, &x, &z, &turns, &rest) != 4)
        {
            PrintCompilerMessage("Tile list \"%s\": line %d skipped; expected a name and three integers\n",
                                 name ? name : "", number);
            if (malformed)
                malformed->push_back(number);
            continue;
        }
        TILE_LIST_ITEM item;
        item.m_FileName = word;
        item.m_Line = number;
        item.m_Placement.m[3][0] = float(x);
        item.m_Placement.m[3][2] = float(z);
        // Quarter turns become radians. One turn gives a cosine of about 0 and a sine of 1, so a
        // point at x = 1 goes to z = 1 before the move by x and z.
        const float angle = float(turns) * 1.5707964f;
        const float c = std::cos(angle), s = std::sin(angle);
        item.m_Placement.m[0][0] = item.m_Placement.m[2][2] = c;
        item.m_Placement.m[0][2] = s;
        item.m_Placement.m[2][0] = -s;
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<std::vector<TILE_LIST_ITEM>> ReadTileList(const char* name, std::vector<int32_t>* malformed)
{
    if (!name)
        return std::nullopt;
    std::ifstream file(name);
    if (!file)
        return std::nullopt;
    // An empty file that opens gives an empty list, which a caller can tell from the nullopt of a
    // file that does not open.
    std::stringstream text;
    text << file.rdbuf();
    return ReadTileListText(text.str(), name, malformed);
}

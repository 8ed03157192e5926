// Writes the world-file fuzz fixtures when VARNEL_WRITE_WORLD_CORPUS names a
// folder (run by hand after the writer changes); otherwise does nothing.
#include "world_test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/world_file_octree.h"

namespace
{
void Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next one is written. Binary mode keeps the bytes free of newline translation.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

TEST(WORLD_CORPUS, WritesFixturesWhenAsked)
{
    const char* folder = std::getenv("VARNEL_WRITE_WORLD_CORPUS");
    if (!folder)
        GTEST_SKIP() << "VARNEL_WRITE_WORLD_CORPUS not set";
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);
    TEST_WORLD_FILE rooms = MakeTwoRoomTestWorld();
    BuildTestWorldOctree(rooms);
    std::vector<std::pair<std::string, TEST_WORLD_FILE>> files = {{"rooms_2_3", rooms}};
    for (int version : {1, 2})
    {
        // Copied after the octree was built, so the older versions carry the same tree and differ
        // only in the fields set here.
        TEST_WORLD_FILE older = rooms;
        older.m_Version = version;
        older.m_DefaultLightmaps = {"old_lmap0.tga"};
        older.m_DefaultSet.m_Lights.resize(1);
        older.m_FormatFlags = 1;
        files.emplace_back("rooms_2_" + std::to_string(version), older);
    }
    TEST_WORLD_FILE big = MakeLargeTestWorld(200, 4);
    BuildTestWorldOctree(big);
    files.emplace_back("large", big);
    TEST_WORLD_FILE corrupt = rooms;
    corrupt.m_Polygons[0].m_CountByte = -1;
    files.emplace_back("corrupt_count", corrupt);
    for (const auto& [name, file] : files)
    {
        const std::vector<uint8_t> bytes = WriteTestWorldFile(file);
        Save(out / (name + ".wld"), bytes);
        // The corrupt file must be refused and the others accepted. A mismatch ends the test after
        // the whole file is saved but before its cuts are.
        ASSERT_EQ(bool(LoadTestWorld(bytes)), name != "corrupt_count") << name;
        // A 900-byte file is cut to 300, 450 and 899 bytes. The length is part of the file name,
        // so a changed size gives new names.
        for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
            Save(out / (name + "_cut" + std::to_string(cut) + ".wld"),
                 std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
    }
}

// The compiler program itself, run as a process on the sample's hall: it
// makes its output folders, writes what the compile writes, and answers a
// failed compile and an unusable command line with their exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/temp_folder.h"
#include "tools/bse_writer.h"
#include "tools/sample_hall.h"
#include "tools/sample_tiles.h"

namespace
{

namespace fs = std::filesystem;

const std::string COMPILER_PROGRAM = std::string(VARNEL_BINARY_DIR) + "/bin/compile-scene";

// The program's exit status, run in `folder` with its output thrown away.
int RunCompiler(const fs::path& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.string() + "' && '" + COMPILER_PROGRAM + "' " + arguments +
                                " > compile.log 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(COMPILE_SCENE_PROGRAM, CompilesTheHallAndFailsWithItsStatus)
{
    if (!fs::exists(COMPILER_PROGRAM))
        GTEST_SKIP() << "the compiler program is not built";
    TEMP_FOLDER folder;
    std::ofstream(folder.Path() / SAMPLE_HALL_SCENE, std::ios::binary) << BuildSampleHallText();
    ASSERT_TRUE(WriteBseFile((folder.Path() / SAMPLE_HALL_BRUSHES).string().c_str(), BuildSampleHallBrushes()));

    EXPECT_EQ(RunCompiler(folder.Path(), "--out built --lightmaps built/pages --texel 0.5 --leak-test SampleHall.ASE"), 0)
        << folder.ReadFile("compile.log");
    for (const char* name : {"built/SAMPLEHALL.wld", "built/SAMPLEHALL.til", "built/SAMPLEHALL.ini",
                             "built/SAMPLEHALL_default.py", "built/pages/SAMPLEHALL_Day_lmap0.tga"})
        EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
    // Its lines show the files it writes as the user names them.
    const std::string log = folder.ReadFile("compile.log");
    EXPECT_NE(log.find("> Saving scene \"built/SAMPLEHALL.wld\""), std::string::npos) << log;
    EXPECT_EQ(log.find('\\'), std::string::npos) << log;

    // A scene that is not there compiles nothing; a page size the files
    // cannot hold and a command line without a scene are refused.
    EXPECT_EQ(RunCompiler(folder.Path(), "--out missing Missing.ASE"), 1);
    EXPECT_FALSE(fs::exists(folder.Path() / "missing" / "MISSING.wld"));
    EXPECT_EQ(RunCompiler(folder.Path(), "--page 512 SampleHall.ASE"), 1);
    EXPECT_EQ(RunCompiler(folder.Path(), "--texel"), 2);
    EXPECT_EQ(RunCompiler(folder.Path(), "--out built"), 2);
}

TEST(COMPILE_SCENE_PROGRAM, ATileListIsFoundHoweverItIsNamedAndItsFaultsAreNamed)
{
    if (!fs::exists(COMPILER_PROGRAM))
        GTEST_SKIP() << "the compiler program is not built";
    TEMP_FOLDER folder;
    ASSERT_TRUE(BuildSampleRoom().WriteTileFile((folder.Path() / "room.til").string().c_str()));
    folder.WriteFile("bad.til", "not a tile");
    folder.WriteFile("list.txt", "room.til 0 0 2\nroom.til 18 0 2\n");
    folder.WriteFile("typo.txt", "room.til 0 0 2\nroom.til 18 zero 2\n");
    folder.WriteFile("bad.txt", "room.til 0 0 2\n\nbad.til 18 0 2\n");

    for (const char* list : {"list.txt", "./list.txt"})
    {
        EXPECT_EQ(RunCompiler(folder.Path(), std::string("--no-lighting --out built --tiles ") + list + " Rooms.ASE"), 0)
            << list << "\n" << folder.ReadFile("compile.log");
        const std::string log = folder.ReadFile("compile.log");
        // The compiler's own lines, and paths in the form they were given.
        EXPECT_NE(log.find("> Saving lighting set sample_room\n"), std::string::npos) << log;
        EXPECT_NE(log.find("> Saving scene \"built/ROOMS.wld\""), std::string::npos) << log;
        EXPECT_EQ(log.find('\\'), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(folder.Path() / "built" / "ROOMS.wld"));
        fs::remove_all(folder.Path() / "built");
    }

    EXPECT_EQ(RunCompiler(folder.Path(), "--no-lighting --out built --tiles typo.txt Rooms.ASE"), 1);
    std::string log = folder.ReadFile("compile.log");
    EXPECT_NE(log.find("line 2 of the tile list \"typo.txt\""), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder.Path() / "built" / "ROOMS.wld"));

    EXPECT_EQ(RunCompiler(folder.Path(), "--no-lighting --out built --tiles bad.txt Rooms.ASE"), 1);
    log = folder.ReadFile("compile.log");
    EXPECT_NE(log.find("tile \"bad.til\" (line 3 of the tile list) could not be read: its header is not"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(folder.Path() / "built" / "ROOMS.wld"));
}

} // namespace

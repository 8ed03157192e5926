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

} // namespace

/*
 * Checks the file layer that takes backslash paths in any letter case and finds the real file on a
 * host that tells cases apart. Most tests build a small tree in a TEMP_FOLDER, turn its path into
 * system form with System, then ask for the same files under other spellings. Path resolution is
 * checked directly through ToHostPath, and again through the calls that create, list, delete and
 * open. The host file system must be case-sensitive, since some tests put two names side by side
 * that differ only in case.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/platform/files/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace
{
// Gives the temporary folder in the form the calls take, so a test can append further parts with
// backslashes.
std::string System(const std::filesystem::path& host)
{
  return ToSystemPath(host.string());
}

} // namespace

TEST(Files, SystemPathsResolveWithoutRegardToCase)
{
  TEMP_FOLDER temp;
  temp.WriteFile("Data/Tiles/Floor.TIL", "tile");
  std::string base = System(temp.Path());

  // Each part of the path is matched on its own, and the result carries the spelling found on
  // disk.
  EXPECT_EQ(ToHostPath((base + "\\data\\TILES\\floor.til").c_str()), (temp.Path() / "Data/Tiles/Floor.TIL").string());
  EXPECT_EQ(GetFileSize((base + "\\DATA\\tiles\\FLOOR.til").c_str()), 4);
  EXPECT_TRUE(IsRegularFile((base + "\\data\\tiles\\floor.til").c_str()));
  EXPECT_TRUE(IsFolder((base + "\\data\\tiles").c_str()));
  // A missing leaf keeps its spelling under the resolved folders, so it can be created.
  EXPECT_EQ(ToHostPath((base + "\\data\\tiles\\New.til").c_str()), (temp.Path() / "Data/Tiles/New.til").string());
  EXPECT_FALSE(PathExists((base + "\\data\\missing\\x").c_str()));
}

TEST(Files, ExactSpellingWinsOverOtherCases)
{
  TEMP_FOLDER temp;
  // The two files differ in length, so the size tells which one was reached.
  temp.WriteFile("a.txt", "1");
  temp.WriteFile("A.txt", "22");
  std::string base = System(temp.Path());
  EXPECT_EQ(GetFileSize((base + "\\A.txt").c_str()), 2);
  EXPECT_EQ(GetFileSize((base + "\\a.txt").c_str()), 1);
}

// Each spelling resolves the same way whether or not a listing scope answers
// the folder look-ups, however the folder of the last name is reached.
TEST(Files, SpellingsResolveAlikeWithAndWithoutListingScope)
{
  TEMP_FOLDER temp;
  temp.WriteFile("Data/Tiles/Floor.TIL", "tile");
  std::filesystem::create_directories(temp.Path() / "Data/Empty");
  // A link to nowhere: its name appears in the folder's listing, but it cannot be entered as a
  // folder.
  std::filesystem::create_symlink(temp.Path() / "nowhere", temp.Path() / "Data/Broken");
  const std::string base = System(temp.Path());
  const std::string host = temp.Path().string();
  // Each resolved text follows the host path of the temporary folder. Dot parts and a trailing
  // separator stay, and a doubled separator becomes one. From the first missing part on, the given
  // spelling stands: "\data\missing\x.til" becomes "/Data/missing/x.til".
  const struct
  {
    const char* spelling;
    const char* resolved;
  } cases[] = {
      {"\\data\\tiles\\floor.til", "/Data/Tiles/Floor.TIL"},
      {"\\Data\\Tiles\\floor.til", "/Data/Tiles/Floor.TIL"},
      {"\\Data\\Tiles\\new.til", "/Data/Tiles/new.til"},
      {"\\data\\missing\\x.til", "/Data/missing/x.til"},
      {"\\DATA\\tiles\\..\\Tiles\\FLOOR.til", "/Data/Tiles/../Tiles/Floor.TIL"},
      {"\\Data\\Tiles\\.\\floor.til", "/Data/Tiles/./Floor.TIL"},
      {"\\Data\\\\Tiles\\floor.til", "/Data/Tiles/Floor.TIL"},
      {"\\data\\tiles\\", "/Data/Tiles/"},
      {"\\Data\\Tiles\\floor.til\\more", "/Data/Tiles/Floor.TIL/more"},
      {"\\Data\\Broken\\x", "/Data/Broken/x"},
      {"\\Data\\empty\\x", "/Data/Empty/x"},
  };
  for (const auto& c : cases)
  {
    const std::string spelling = base + c.spelling;
    const std::string expected = host + c.resolved;
    EXPECT_EQ(ToHostPath(spelling.c_str()), expected) << c.spelling;
    // Opened after the first check and gone at the end of each round, so one case is resolved
    // without a scope, then with a fresh one.
    FOLDER_LISTING_SCOPE listings;
    EXPECT_EQ(ToHostPath(spelling.c_str()), expected) << c.spelling << " in a listing scope";
  }
}

TEST(Files, ListingScopeReadsEachFolderOnce)
{
  TEMP_FOLDER temp;
  // In byte order "Button.TGA" comes before "button.tga", as capitals sort first; the check below
  // relies on that.
  temp.WriteFile("Pics/Button.TGA", "b");
  temp.WriteFile("Pics/button.tga", "c");
  const std::string base = System(temp.Path());
  {
    FOLDER_LISTING_SCOPE listings;
    for (const char* name : {"a.tga", "BUTTON.tga", "b.tga", "Button.tga", "c.tga"})
      ToHostPath((base + "\\pics\\" + name).c_str());
    // The first name reads the top folder for "pics", then "Pics" once for all five.
    EXPECT_EQ(listings.GetFoldersRead(), 2);
    // Of two names differing in case only, the smaller is the answer, as without a scope.
    EXPECT_EQ(ToHostPath((base + "\\Pics\\BUTTON.TGA").c_str()), (temp.Path() / "Pics/Button.TGA").string());
    // A folder that cannot be read answers nothing, also when asked again.
    EXPECT_EQ(ToHostPath((base + "\\Pics\\Button.TGA\\x").c_str()), (temp.Path() / "Pics/Button.TGA/x").string());
    // Button.TGA is a file, so listing it fails. The first try raises the count from 2 to 3, and
    // this second one is answered from the remembered failure.
    EXPECT_EQ(ToHostPath((base + "\\Pics\\Button.TGA\\y").c_str()), (temp.Path() / "Pics/Button.TGA/y").string());
    EXPECT_EQ(listings.GetFoldersRead(), 3);
    {
      // An inner scope leaves the outer one's listings in charge.
      FOLDER_LISTING_SCOPE inner;
      EXPECT_EQ(ToHostPath((base + "\\pics\\d.tga").c_str()), (temp.Path() / "Pics/d.tga").string());
      // The inner scope did no reading of its own, and the outer count stays at 3 because "Pics"
      // was already listed.
      EXPECT_EQ(inner.GetFoldersRead(), 0);
    }
    EXPECT_EQ(listings.GetFoldersRead(), 3);
  }
  // Once the scope is gone, each look-up reads the folder as it is now.
  temp.WriteFile("Pics/Later.TGA", "l");
  EXPECT_EQ(ToHostPath((base + "\\pics\\later.tga").c_str()), (temp.Path() / "Pics/Later.TGA").string());
}

TEST(Files, PathFormsConvert)
{
  // The drive letter is dropped, as the host has a single root.
  EXPECT_EQ(ToHostPath("C:\\games\\x.bin"), "/games/x.bin");
  EXPECT_EQ(ToSystemPath("/tmp/a/b"), "\\tmp\\a\\b");
  // "a\.." cancels out and "." vanishes, though the test creates none of these folders.
  EXPECT_EQ(GetFullPath("\\tmp\\a\\..\\b\\.\\c"), "\\tmp\\b\\c");
  EXPECT_EQ(GetFullPath("x\\y"), GetCurrentFolder() + "\\x\\y");
  EXPECT_EQ(GetFullPath(""), "");
  std::string exe = GetExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(IsRegularFile(exe.c_str()));
  EXPECT_NE(exe.find("\\"), std::string::npos);
}

TEST(Files, TemporaryFolderComesFromTmpdir)
{
  {
    // The variable already ends in a separator; the result must end in exactly one, not two. The
    // second block shows that one is added when the default is used.
    SCOPED_ENV env("TMPDIR", "/var/tmp/");
    EXPECT_EQ(GetTempFolder(), "\\var\\tmp\\");
  }
  {
    SCOPED_ENV env("TMPDIR", nullptr);
    EXPECT_EQ(GetTempFolder(), "\\tmp\\");
  }
}

TEST(Files, NewFilesAreCreatedExclusively)
{
  TEMP_FOLDER temp;
  temp.WriteFile("kept.bin", "precious");
  std::string base = System(temp.Path());
  // Spelled in another case on purpose: an exclusive create on the raw name would succeed on this
  // host and leave a second file beside kept.bin.
  EXPECT_EQ(CreateNewFile((base + "\\KEPT.bin").c_str()), FILE_ALREADY_EXISTS);
  EXPECT_EQ(temp.ReadFile("kept.bin"), "precious");
  EXPECT_EQ(CreateNewFile((base + "\\fresh.bin").c_str()), FILE_OK);
  EXPECT_EQ(GetFileSize((base + "\\fresh.bin").c_str()), 0);
  // Missing folders on the way are not created; the call reports not found instead.
  EXPECT_EQ(CreateNewFile((base + "\\no\\such\\fresh.bin").c_str()), FILE_NOT_FOUND);

  // fresh.bin exists but is empty, and that is enough for the copy to refuse.
  EXPECT_EQ(CopyFileNoOverwrite((base + "\\kept.bin").c_str(), (base + "\\fresh.bin").c_str()), FILE_ALREADY_EXISTS);
  EXPECT_EQ(CopyFileNoOverwrite((base + "\\kept.bin").c_str(), (base + "\\copy.bin").c_str()), FILE_OK);
  EXPECT_EQ(temp.ReadFile("copy.bin"), "precious");
}

TEST(Files, FoldersAreCreatedListedAndDeleted)
{
  TEMP_FOLDER temp;
  std::string base = System(temp.Path());
  EXPECT_EQ(CreateFolder((base + "\\Sub").c_str()), FILE_OK);
  // Differs from the existing "Sub" only in case, so it counts as the same folder.
  EXPECT_EQ(CreateFolder((base + "\\sub").c_str()), FILE_ALREADY_EXISTS);
  EXPECT_EQ(CreateFolder((base + "\\x\\y").c_str()), FILE_NOT_FOUND);
  temp.WriteFile("Sub/b.txt", "bb");
  temp.WriteFile("Sub/a.dat", "a");

  std::vector<FOLDER_ENTRY> entries;
  ASSERT_TRUE(ListFolderEntries((base + "\\SUB").c_str(), entries));
  ASSERT_EQ(entries.size(), 2u);
  // b.txt was written first, yet a.dat is listed first: entries come in name order. The count of 2
  // also shows that "." and ".." are left out.
  EXPECT_EQ(entries[0].m_Name, "a.dat");
  EXPECT_TRUE(entries[1].m_IsFile);
  EXPECT_EQ(entries[1].m_Size, 2);

  // A folder that still holds files is not deleted, so the files go first and the folder is tried
  // again after them.
  EXPECT_EQ(DeleteFolder((base + "\\sub").c_str()), FILE_FAILED); // not empty
  EXPECT_EQ(DeleteFileAt((base + "\\sub\\A.DAT").c_str()), FILE_OK);
  EXPECT_EQ(DeleteFileAt((base + "\\sub\\b.txt").c_str()), FILE_OK);
  EXPECT_EQ(DeleteFileAt((base + "\\sub\\b.txt").c_str()), FILE_NOT_FOUND);
  EXPECT_EQ(DeleteFolder((base + "\\sub").c_str()), FILE_OK);
  EXPECT_FALSE(PathExists((base + "\\Sub").c_str()));
}

TEST(Files, WildcardsMatchWithoutRegardToCase)
{
  // The ".*" at the end of a pattern also matches a name without a dot: "*.*" takes "noext" and
  // "halv_*.*" takes "halv_x". Otherwise the whole name must be used up, so "*.til" does not take
  // "floor.tile".
  struct CASE
  {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
    {"*.*", "noext", true},     {"*.TIL", "floor.til", true}, {"f?oor.til", "FLOOR.TIL", true},
    {"*.til", "floor.tile", false}, {"halv_*.*", "halv_00ab12.wld", true}, {"halv_*.*", "halv_x", true},
    {"halv_*.*", "other", false}, {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;

  TEMP_FOLDER temp;
  temp.WriteFile("One.wld", "");
  temp.WriteFile("two.WLD", "");
  temp.WriteFile("three.txt", "");
  std::vector<FOLDER_ENTRY> found;
  // Folder and pattern arrive as one path; the last part is the pattern.
  EXPECT_TRUE(FindEntries((System(temp.Path()) + "\\*.wld").c_str(), found));
  EXPECT_EQ(found.size(), 2u);
  // Emptied so that the next count covers the second search alone.
  found.clear();
  // A name without wildcards works as a pattern too, and the entry carries the spelling on disk.
  EXPECT_TRUE(FindEntries((System(temp.Path()) + "\\THREE.TXT").c_str(), found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].m_Name, "three.txt");
}

TEST(Files, HandlesReadWriteAndSeek)
{
  TEMP_FOLDER temp;
  std::string name = System(temp.Path()) + "\\Data.bin";
  int handle = OpenFileHandle(name.c_str(), OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(WriteFileHandle(handle, "abcdef", 6), 6);
  // Origin 2 is the end of the file: 6 bytes less 2 gives position 4, with "ef" still to read.
  EXPECT_EQ(SeekFileHandle(handle, -2, 2), 4);
  // One byte more than is read, so the text stays zero-terminated for the comparison.
  char two[3] = {};
  EXPECT_EQ(ReadFileHandle(handle, two, 2), 2);
  EXPECT_STREQ(two, "ef");
  // At the end of the file a read gives 0, not an error.
  EXPECT_EQ(ReadFileHandle(handle, two, 2), 0);
  EXPECT_EQ(CloseFileHandle(handle), 0);
  // The file exists by now, so the very flags that created it above must fail.
  EXPECT_EQ(OpenFileHandle(name.c_str(), OPEN_READ_WRITE | OPEN_CREATE | OPEN_EXCLUSIVE), -1);
  EXPECT_EQ(OpenFileHandle(System(temp.Path()).c_str(), OPEN_READ_ONLY), -1); // a folder is not a file

  std::FILE* stream = OpenFileStream((System(temp.Path()) + "\\DATA.BIN").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
}

TEST(Files, ProgramDataIsFoundBesideTheProgram)
{
  TEMP_FOLDER program;
  program.WriteFile("Data/Shaders/dof.fx", "technique t {}");
  std::string folder = System(program.Path());
  std::string beside = folder + "\\data\\shaders";
  // When the file is there, the result is the program folder plus the name as asked for, with
  // slashes turned into backslashes but letter case kept. When it is not, the name comes back
  // unchanged.
  struct CASE
  {
    const char* m_Name;
    std::string m_Expected;
  } cases[] = {
    {"data\\shaders", beside},                        // the folder itself
    {"data\\shaders\\dof.fx", beside + "\\dof.fx"},   // a file in it
    {"DATA/Shaders/DOF.fx", folder + "\\DATA\\Shaders\\DOF.fx"}, // any case, either separator
    {"data\\shaders\\gblur.fx", "data\\shaders\\gblur.fx"}, // not there: from the current folder
    {"database\\shaders", "database\\shaders"},       // only a first component "data" names program data
    {"levels\\dof.fx", "levels\\dof.fx"},
    {"\\data\\shaders", "\\data\\shaders"},          // absolute paths stand
  };
  for (const CASE& c : cases)
  {
    std::string resolved = ResolveProgramDataPath(c.m_Name, folder);
    EXPECT_EQ(resolved, c.m_Expected) << c.m_Name;
  }
  // The resolved name says "DATA" where the disk has "Data", so opening it relies on the
  // case-blind look-up.
  EXPECT_TRUE(IsRegularFile(ResolveProgramDataPath("DATA/Shaders/DOF.fx", folder).c_str()));
  EXPECT_EQ(ResolveProgramDataPath("data\\shaders", ""), "data\\shaders");
  // A null name gives an empty string.
  EXPECT_EQ(ResolveProgramDataPath(nullptr, folder), "");
}

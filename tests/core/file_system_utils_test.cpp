/*
 * Runs the file system helpers against real files in a TEMP_FOLDER that each test makes for
 * itself. Paths go in with backslashes and often in another case than on disk, so the mapping to
 * host names is exercised along with the helper. Results are then checked from a second side,
 * through PathExists, ReadFile or std::filesystem. Tests that depend on the user's settings folder
 * or temp folder redirect it with SCOPED_ENV before the first call that uses it. The temporary
 * name tests reseed the generator to get the same names again, so the order of their steps
 * matters.
 */
#include "core/file_system_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "platform/files/files.h"
#include "tests/platform/files/scoped_env.h"
#include "tests/core/core_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{
// Copies the strings out, so a whole list can be compared with a vector, order included, and
// printed on failure.
std::vector<std::string> Names(const NAME_LIST& list)
{
  std::vector<std::string> names;
  for (const char* name : list)
    names.emplace_back(name);
  return names;
}

} // namespace

TEST(FileSystemUtils, ExistenceTests)
{
  TEMP_FOLDER temp;
  temp.WriteFile("Tiles/floor.til", "x");
  std::string base = SystemPath(temp.Path());
  EXPECT_TRUE(FileExists((base + "\\TILES\\FLOOR.TIL").c_str()));
  // A wildcard in the last part asks whether at least one entry matches. The folder itself exists
  // in both wildcard checks, so the *.wld one fails for want of a match.
  EXPECT_TRUE(FileExists((base + "\\tiles\\*.til").c_str()));
  EXPECT_TRUE(FileExists((base + "\\tiles").c_str()));
  EXPECT_FALSE(FileExists((base + "\\tiles\\*.wld").c_str()));
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_TRUE(FileExistsByStat((base + "\\tiles\\floor.til").c_str()));
  EXPECT_TRUE(FileExistsByAttributes((base + "\\tiles").c_str()));
  EXPECT_EQ(FileAccess((base + "\\tiles\\floor.til").c_str()), 0);
  EXPECT_EQ(FileAccess((base + "\\none").c_str()), -1);
  // The empty string counts as dots only, since it holds no other character; ".a" fails because of
  // a single one.
  for (const char* dots : {"", ".", "..", "..."})
    EXPECT_TRUE(IsDotsOnly(dots)) << dots;
  EXPECT_FALSE(IsDotsOnly(".a"));
}

TEST(FileSystemUtils, LoadTextFileFoldsLineEndsAndTerminates)
{
  TEMP_FOLDER temp;
  temp.WriteFile("opts.ini", "a=1\r\nb=2\r\n");
  temp.WriteFile("empty.ini", "");
  char* text = LoadTextFile((SystemPath(temp.Path()) + "\\OPTS.INI").c_str());
  ASSERT_NE(text, nullptr);
  // The ten bytes on disk become eight, as each CR LF pair turns into one LF. The comparison also
  // relies on the terminator that LoadTextFile adds after the text.
  EXPECT_STREQ(text, "a=1\nb=2\n");
  std::free(text);
  // An empty file gives null just like a missing one, so a caller can't tell the two apart by the
  // result.
  EXPECT_EQ(LoadTextFile((SystemPath(temp.Path()) + "\\empty.ini").c_str()), nullptr);
  EXPECT_EQ(LoadTextFile((SystemPath(temp.Path()) + "\\none.ini").c_str()), nullptr);
}

TEST(FileSystemUtils, CreateUniqueFileNeverReusesAName)
{
  TEMP_FOLDER temp;
  std::string base = SystemPath(temp.Path());
  char out[260];
  // A number other than zero is used as given: 0x2A is returned and written as eight lower case
  // hex digits. The "sub\.." part drops out of the resulting path although no folder "sub" was
  // made.
  EXPECT_EQ(CreateUniqueFile((base + "\\sub\\..").c_str(), "shot", "jpg", 0x2A, out, sizeof out), 0x2Au);
  EXPECT_STREQ(out, (base + "\\shot0000002a.jpg").c_str());
  EXPECT_FALSE(PathExists(out)); // a given number only names the file

  // Zero asks the function to pick a number itself. This time the empty file is created too, which
  // keeps the next call from getting the same name.
  uint32_t first = CreateUniqueFile(base.c_str(), "shot", "jpg", 0, out, sizeof out);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(GetFileSize(out), 0);
  // The second call writes into the same buffer, so the first name has to be copied before it.
  std::string firstName = out;
  uint32_t second = CreateUniqueFile(base.c_str(), "shot", "jpg", 0, out, sizeof out);
  ASSERT_NE(second, 0u);
  EXPECT_NE(firstName, out);

  // Zero is the failure result, which is why a picked number must differ from zero. The folder
  // must already exist; it is not created here.
  EXPECT_EQ(CreateUniqueFile((base + "\\missing").c_str(), "p", "x", 0, out, sizeof out), 0u);
  EXPECT_EQ(CreateUniqueFile(nullptr, "p", "x", 0, out, sizeof out), 0u);
  char small[8];
  // Eight bytes can't hold the folder path plus a name with an eight-digit number, and the call
  // fails instead of cutting the path short.
  EXPECT_EQ(CreateUniqueFile(base.c_str(), "p", "x", 0, small, sizeof small), 0u);
}

TEST(FileSystemUtils, CreateFoldersForPathMakesParentsFirst)
{
  TEMP_FOLDER temp;
  std::string base = SystemPath(temp.Path());
  // What follows the last separator is taken as a file name: "a" and "a\b" are made, file.txt is
  // not.
  EXPECT_TRUE(CreateFoldersForPath((base + "\\a\\b\\file.txt").c_str()));
  EXPECT_TRUE(IsFolder((base + "\\a\\b").c_str()));
  EXPECT_FALSE(PathExists((base + "\\a\\b\\file.txt").c_str()));
  // With a separator at the end there is no file name, so "d" is made as a folder as well.
  EXPECT_TRUE(CreateFoldersForPath((base + "\\c\\d\\").c_str()));
  EXPECT_TRUE(IsFolder((base + "\\c\\d").c_str()));
  EXPECT_TRUE(CreateFoldersForPath((base + "\\A\\B\\other.txt").c_str())); // exists, in another case
  // Neither path has a folder part, so there is nothing to create and the result is false.
  EXPECT_FALSE(CreateFoldersForPath(""));
  EXPECT_FALSE(CreateFoldersForPath("file.txt"));
}

TEST(FileSystemUtils, CopyNeverOverwritesAndLeavesTheCopyWritable)
{
  TEMP_FOLDER temp;
  std::string base = SystemPath(temp.Path());
  temp.WriteFile("from.bin", "data");
  temp.WriteFile("kept.bin", "keep");
  // The source is made read-only so that the copy has something to clear; a plain copy of the
  // permissions would fail the last check.
  std::filesystem::permissions(temp.Path() / "from.bin", std::filesystem::perms::owner_read);
  EXPECT_FALSE(CopyFileClearAttributes((base + "\\from.bin").c_str(), (base + "\\kept.bin").c_str()));
  EXPECT_EQ(temp.ReadFile("kept.bin"), "keep");
  EXPECT_TRUE(CopyFileClearAttributes((base + "\\from.bin").c_str(), (base + "\\to.bin").c_str()));
  EXPECT_EQ(temp.ReadFile("to.bin"), "data");
  auto perms = std::filesystem::status(temp.Path() / "to.bin").permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST(FileSystemUtils, ListFolderSelectsByFlags)
{
  TEMP_FOLDER temp;
  // Props is the one folder here with a folder inside it. Empty and Tiles hold just a file, and
  // readme.txt is the one file at the top, so each flag has a different answer.
  temp.WriteFile("Props/Chair/chair.prop", "");
  temp.WriteFile("Props/Table.prop", "");
  temp.WriteFile("Tiles/x.til", "");
  temp.WriteFile("Empty/.keep", "");
  temp.WriteFile("readme.txt", "");
  std::string base = SystemPath(temp.Path());

  NAME_LIST list;
  ListFolder(base.c_str(), &list, LIST_FILES);
  EXPECT_EQ(Names(list), std::vector<std::string>{"readme.txt"});
  // ListFolder adds to what the list already holds, so the list is emptied between the calls.
  list.FreeAll();
  ListFolder(base.c_str(), &list, LIST_ALL_FOLDERS);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Empty", "Props", "Tiles"}));
  list.FreeAll();
  // With true, only folders that have subfolders of their own are listed.
  // LIST_FOLDERS_WITHOUT_SUBFOLDERS below gives the rest, and the two answers together make up
  // LIST_ALL_FOLDERS.
  ListSubfolders(base.c_str(), &list, true);
  EXPECT_EQ(Names(list), std::vector<std::string>{"Props"});
  list.FreeAll();
  ListFolder(base.c_str(), &list, LIST_FOLDERS_WITHOUT_SUBFOLDERS);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Empty", "Tiles"}));
  list.FreeAll();

  // Names already in the list are left out, ignoring case; nothing is added twice.
  list.Append(strdup("PROPS"));
  // The entry already there keeps its place and spelling, "PROPS", and the folder Props is
  // skipped. New folders come before new files.
  ListFolder(base.c_str(), &list, LIST_ALL_FOLDERS | LIST_FILES);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"PROPS", "Empty", "Tiles", "readme.txt"}));
  list.FreeAll();
  ListFolder(base.c_str(), &list, 0);
  EXPECT_EQ(list.GetCount(), 0);
  // Has no result to check: the test passes if a null list is tolerated.
  ListFolder(base.c_str(), nullptr, LIST_FILES);
}

TEST(FileSystemUtils, FindFileInTreeGoesDepthFirst)
{
  TEMP_FOLDER temp;
  temp.WriteFile("a/b/target.dat", "");
  temp.WriteFile("z/target.dat", "");
  std::string base = SystemPath(temp.Path());
  // z\target.dat lies one level higher, so a search level by level would return it. Going to the
  // bottom of "a" first finds a\b\target.dat.
  char* found = FindFileInTree("TARGET.DAT", base.c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_STRCASEEQ(found, (base + "\\a\\b\\target.dat").c_str()); // the name as asked, which opens
  // The path found belongs to the caller, who releases it with free.
  std::free(found);
  EXPECT_EQ(FindFileInTree("none.dat", base.c_str()), nullptr);
  EXPECT_EQ(FindFileInTree(nullptr, base.c_str()), nullptr);
}

TEST(FileSystemUtils, DeleteFolderTreeRemovesLinksWithoutFollowingThem)
{
  TEMP_FOLDER temp;
  temp.WriteFile("tree/a/b/file.txt", "x");
  temp.WriteFile("tree/top.txt", "y");
  temp.WriteFile("outside/keep.txt", "keep");
  // The link sits inside the tree but points at a folder beside it. Deleting through it would take
  // keep.txt along, while removing just the link lets "tree/a" become empty and go.
  std::filesystem::create_directory_symlink(temp.Path() / "outside", temp.Path() / "tree/a/link");
  std::string base = SystemPath(temp.Path());
  EXPECT_TRUE(DeleteFolderTree((base + "\\tree").c_str()));
  EXPECT_FALSE(PathExists((base + "\\tree").c_str()));
  EXPECT_EQ(temp.ReadFile("outside/keep.txt"), "keep");
  EXPECT_TRUE(DeleteFolderTree((base + "\\tree").c_str())); // nothing left to delete
}

TEST(FileSystemUtils, DeleteRegistryKeyTree)
{
  TEMP_FOLDER temp;
  // XDG_CONFIG_HOME names the base folder of a user's settings, so it is redirected before the
  // first registry call.
  SCOPED_ENV config("XDG_CONFIG_HOME", temp.Path().c_str());
  HKEY key = nullptr;
  // Two branches below the key to be deleted, one of them nested, and a neighbour that must
  // survive.
  for (const char* path : {"Software\\Halvern\\Varnel Player\\A\\B", "Software\\Halvern\\Varnel Player\\C", "Software\\Halvern\\Kept"})
  {
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A null root stands for HKEY_LOCAL_MACHINE here: the keys were created under that root and are
  // gone afterwards.
  EXPECT_TRUE(DeleteRegistryKeyTree("Software\\Halvern\\Varnel Player", nullptr));
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Varnel Player", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Deleting a key that is no longer there fails, unlike DeleteFolderTree, which reports success
  // for a missing folder.
  EXPECT_FALSE(DeleteRegistryKeyTree("Software\\Halvern\\Varnel Player", HKEY_LOCAL_MACHINE));
}

TEST(FileSystemUtils, TemporaryFiles)
{
  TEMP_FOLDER temp;
  SCOPED_ENV tmpdir("TMPDIR", temp.Path().c_str());
  // The folder comes back with its separator at the end, so names are appended to it directly.
  std::string folder = GetTempFolder();
  EXPECT_TRUE(IsInTempFolder((folder + "halv_varnel_player_00ab12.wld").c_str()));
  // Only files directly in the temp folder count, not those in a folder below it.
  EXPECT_FALSE(IsInTempFolder((folder + "sub\\x.wld").c_str()));
  EXPECT_FALSE(IsInTempFolder(""));

  // A fixed seed makes the sequence of names repeatable, which the later steps use to run into
  // names already taken.
  SeedTemporaryNames(1);
  char out[772];
  ASSERT_EQ(GetSafeTemporaryFilename(out, sizeof out, TEMP_FILE_PREFIX, "wld", nullptr, nullptr), 1);
  std::string name = GetFileName(out);
  // The name is the prefix of 19 characters, six hex digits and the four of ".wld". The first
  // character from 19 on that is no hex digit is therefore the dot at 19 + 6 = 25.
  ASSERT_EQ(name.size(), std::strlen("halv_varnel_player_") + 6 + 4);
  EXPECT_EQ(name.rfind("halv_varnel_player_", 0), 0u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 19), 25u);
  EXPECT_EQ(GetFileSize(out), 0); // claimed on disk at once

  // The same random sequence again: the name on disk is taken, so the next one
  // is used, even when only a source is asked.
  TEMP_FOLDER other;
  FILEREADER_FOLDER source(SystemPath(other.Path()).c_str());
  // A file without the prefix, which must still be there after the clean-up at the end.
  temp.WriteFile("marker", "");
  SeedTemporaryNames(1);
  char second[772];
  ASSERT_EQ(GetSafeTemporaryFilename(second, sizeof second, TEMP_FILE_PREFIX, "wld", &source, nullptr), 1);
  EXPECT_STRNE(second, out);
  EXPECT_EQ(GetFileSize(out), 0);

  // A name one of the sources holds is not used either.
  other.WriteFile(GetFileName(second), "held");
  // Taken off the disk so that only the copy in the other folder can rule this name out. With the
  // same seed, the first name is refused because it is on disk and the second because the holder
  // has it, which leaves a later one.
  ASSERT_EQ(DeleteFileAt(second), FILE_OK);
  FILEREADER_FOLDER holder(SystemPath(other.Path()).c_str());
  SeedTemporaryNames(1);
  char third[772];
  POINTER_ARRAY<FILEREADER_BASE> sources;
  sources.Append(&holder);
  ASSERT_EQ(GetSafeTemporaryFilename(third, sizeof third, TEMP_FILE_PREFIX, "wld", nullptr, &sources), 1);
  EXPECT_STRNE(third, second);

  std::string seen;
  // The hook refers to the local string, so it has to be removed again before the test returns.
  SetLogMessageHook([&](const char* text) { seen = text; });
  char tiny[8];
  EXPECT_EQ(GetSafeTemporaryFilename(tiny, sizeof tiny, TEMP_FILE_PREFIX, "wld", nullptr, nullptr), 0);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(seen, "Failed to get temp directory");
  SetLogMessageHook(nullptr);

  temp.WriteFile("halv_varnel_player_other.tmp", "");
  temp.WriteFile("halv_varnel_player_dir/inside.txt", "");
  // Goes by the prefix and not by the extension, so both the .wld and the .tmp file are deleted. A
  // folder with the prefix stays, and so does the marker.
  DeleteTempFilesWithPrefix(TEMP_FILE_PREFIX);
  EXPECT_FALSE(PathExists(out));
  EXPECT_FALSE(PathExists((folder + "halv_varnel_player_other.tmp").c_str()));
  EXPECT_TRUE(IsFolder((folder + "halv_varnel_player_dir").c_str()));
  EXPECT_TRUE(PathExists((folder + "marker").c_str()));
}

TEST(FileSystemUtils, ASafeTemporaryFileIsWrittenThroughItsOwnHandle)
{
  TEMP_FOLDER temp;
  SCOPED_ENV tmpdir("TMPDIR", temp.Path().c_str());
  const std::filesystem::path victim = temp.WriteFile("victim.txt", "untouched");

  // A link planted at the next name is neither reused nor followed.
  SeedTemporaryNames(7);
  char first[772];
  // This call serves to learn which name seed 7 gives first. The file is then deleted and a link
  // put in its place before the same seed is used again.
  ASSERT_EQ(GetSafeTemporaryFilename(first, sizeof first, TEMP_FILE_PREFIX, "dat", nullptr, nullptr), 1);
  ASSERT_EQ(DeleteFileAt(first), FILE_OK);
  // The link's target does not exist. A check that follows links would take the name for free, and
  // creating the file through it would make nowhere.txt.
  std::filesystem::create_symlink(temp.Path() / "nowhere.txt", ToHostPath(first));
  SeedTemporaryNames(7);
  char path[772];
  const int handle = CreateSafeTemporaryFile(path, sizeof path, TEMP_FILE_PREFIX, "dat", nullptr, nullptr);
  ASSERT_GE(handle, 0);
  EXPECT_STRNE(path, first);
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "nowhere.txt"));

  // Even when the name is made a link after the file was made, the bytes
  // go into the file made, not where the link points.
  FILEWRITER_DISK writer(SystemPath(temp.Path()).c_str());
  // From here the writer works on the open handle and uses the path no more for writing. Removing
  // the name below doesn't affect the open file.
  ASSERT_TRUE(writer.AdoptHandle(handle, GetFileName(path)));
  const std::string host = ToHostPath(path);
  std::filesystem::remove(host);
  std::filesystem::create_symlink(victim, host);
  EXPECT_EQ(writer.Write("planted", 1, 7), 7u);
  EXPECT_TRUE(writer.Flush());
  writer.Close();
  EXPECT_EQ(temp.ReadFile("victim.txt"), "untouched");
  // A buffer that is too small gives -1 instead of a handle, and AdoptHandle refuses -1, so a
  // failed creation can't turn into an open writer.
  EXPECT_EQ(CreateSafeTemporaryFile(path, 4, TEMP_FILE_PREFIX, "dat", nullptr, nullptr), -1);
  EXPECT_FALSE(writer.AdoptHandle(-1, "x.dat"));
}

TEST(FileSystemUtils, ZipArchivesAreToldByTheirFirstWord)
{
  TEMP_FOLDER temp;
  temp.WriteFile("game.zip", std::string("PK\x03\x04", 4) + std::string(26, '\0'));
  // This second accepted signature is the whole file, so four bytes are enough for the check. The
  // two bytes of short.bin are not, and count as no archive.
  temp.WriteFile("scrambled.dat", std::string("QK\x03\x04", 4));
  temp.WriteFile("text.playvarnel", "<OBJECT: GAME >");
  temp.WriteFile("short.bin", "PK");
  FILEREADER_FOLDER folder(SystemPath(temp.Path()).c_str());
  EXPECT_TRUE(IsZipArchiveFile(&folder, "game.zip"));
  EXPECT_TRUE(IsZipArchiveFile(&folder, "scrambled.dat"));
  EXPECT_FALSE(IsZipArchiveFile(&folder, "text.playvarnel"));
  EXPECT_FALSE(IsZipArchiveFile(&folder, "short.bin"));
  EXPECT_FALSE(IsZipArchiveFile(&folder, "missing.zip"));
  EXPECT_FALSE(IsZipArchiveFile(nullptr, "game.zip"));
}

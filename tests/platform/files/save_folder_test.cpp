// The player's own save folder: under $XDG_DATA_HOME (else ~/.local/share),
// made on demand, and none when the place is taken by a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/files/files.h"
#include "tests/support/temp_folder.h"

namespace
{
// The tests change the environment of the whole process, so both variables are recorded before
// each test and put back after it.
class SAVE_FOLDER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* name : {"XDG_DATA_HOME", "HOME"})
    {
      const char* value = std::getenv(name);
      // An unset variable is kept apart from one set to an empty text, so that TearDown can unset
      // it again. The value is copied because a later setenv may invalidate what getenv returned.
      m_Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override
  {
    for (const auto& [name, value] : m_Saved)
    {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  // The names point to string literals, so the bare pointers stay valid until TearDown.
  std::vector<std::pair<const char*, std::optional<std::string>>> m_Saved;
  TEMP_FOLDER m_Folder;
};
} // namespace

TEST_F(SAVE_FOLDER_TEST, MadeUnderTheDataHomeOrTheHomeFolder)
{
  const std::filesystem::path data = m_Folder.Path() / "data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string folder = GetPlayerSaveFolder();
  const std::filesystem::path expected = data / "halvern" / "storyboards";
  EXPECT_EQ(folder, ToSystemPath(expected.string()) + "\\");
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  struct stat info{};
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  // Only the owner may read, write or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Asking again finds it.
  EXPECT_EQ(GetPlayerSaveFolder(), folder);

  // A relative data home does not count: the home folder's is used.
  setenv("XDG_DATA_HOME", "relative/place", 1);
  // Points at the temporary folder so that the fallback does not create anything in the real home.
  setenv("HOME", m_Folder.Path().c_str(), 1);
  EXPECT_EQ(GetPlayerSaveFolder(),
            ToSystemPath((m_Folder.Path() / ".local" / "share" / "halvern" / "storyboards").string()) + "\\");
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(SAVE_FOLDER_TEST, NoneWhenAFileStandsInTheWayOrThereIsNoHome)
{
  // A plain file with the name of the folder that is needed, so the folder cannot be made.
  std::ofstream(m_Folder.Path() / "halvern") << "x";
  setenv("XDG_DATA_HOME", m_Folder.Path().c_str(), 1);
  EXPECT_EQ(GetPlayerSaveFolder(), "");
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(GetPlayerSaveFolder(), "");
}

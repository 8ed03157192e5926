#pragma once
// Folders of the player's own for one test: the current folder "start"
// (where the options file and interface.dat are looked for), the registry
// store, the lock and "temp" as the temporary folder, all below one
// temporary folder; the old current folder and environment come back when
// it goes.
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_folder.h"

class PLAYER_FOLDERS
{
public:
  PLAYER_FOLDERS() : m_OldFolder(std::filesystem::current_path())
  {
    std::filesystem::create_directories(m_Folder.Path() / "start");
    std::filesystem::create_directories(m_Folder.Path() / "temp");
    std::filesystem::current_path(m_Folder.Path() / "start");
    setenv("XDG_CONFIG_HOME", (m_Folder.Path() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_Folder.Path().c_str(), 1);
    setenv("TMPDIR", (m_Folder.Path() / "temp").c_str(), 1);
  }
  ~PLAYER_FOLDERS()
  {
    std::filesystem::current_path(m_OldFolder);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
  }
  PLAYER_FOLDERS(const PLAYER_FOLDERS&) = delete;
  PLAYER_FOLDERS& operator=(const PLAYER_FOLDERS&) = delete;

  TEMP_FOLDER& Folder() { return m_Folder; }
  std::filesystem::path Path() const { return m_Folder.Path(); }

private:
  std::filesystem::path m_OldFolder;
  TEMP_FOLDER m_Folder;
};

#pragma once
#include <filesystem>
#include <string>

// A fresh folder for one test, removed with everything in it when the test ends.
class TEMP_FOLDER
{
public:
  TEMP_FOLDER();
  ~TEMP_FOLDER();
  TEMP_FOLDER(const TEMP_FOLDER&) = delete;
  TEMP_FOLDER& operator=(const TEMP_FOLDER&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }
  // Writes a file below the folder (creating sub-folders) and returns its full path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;

private:
  std::filesystem::path m_Path;
};

/*
 * Gives a test a fresh folder that lasts as long as the object, with helpers to write and read
 * files by relative path. Missing parent folders are made on writing.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

TEMP_FOLDER::TEMP_FOLDER()
{
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/varnel_test_XXXXXX";
  // mkdtemp replaces the six X characters in place with a unique ending, so it needs the string's
  // writable buffer.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a temporary folder");
  m_Path = pattern;
}

TEMP_FOLDER::~TEMP_FOLDER()
{
  // Taking an error code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_Path, ignored);
}

std::filesystem::path TEMP_FOLDER::WriteFile(const std::string& relative, const std::string& bytes) const
{
  std::filesystem::path path = m_Path / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string TEMP_FOLDER::ReadFile(const std::string& relative) const
{
  std::ifstream in(m_Path / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

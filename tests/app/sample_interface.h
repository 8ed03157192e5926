#pragma once
// The sample's interface archive, made once per test process by running the
// real make-sample into a folder of its own. Empty when it cannot be made
// (the message says why).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/disk_source.h"
#include "core/packed_archive.h"
#include "game/game_packaging.h"

extern char** environ;

struct SAMPLE_INTERFACE
{
  std::filesystem::path m_Archive;
  std::string m_Problem;
};

inline const SAMPLE_INTERFACE& GetSampleInterface()
{
  static const SAMPLE_INTERFACE sample = [] {
    SAMPLE_INTERFACE made;
    const std::string program = std::string(VARNEL_BINARY_DIR) + "/bin/make-sample";
    if (!std::filesystem::exists(program))
    {
      made.m_Problem = "make-sample is not built";
      return made;
    }
    // In the build tree, one folder per process (test shards run side by
    // side), removed at exit; the tests' own temporary folders come and go.
    static const std::filesystem::path folder =
      std::filesystem::path(VARNEL_BINARY_DIR) / "tests" / ("sample_interface_" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    std::vector<std::string> texts = {program, folder.string()};
    std::vector<char*> argv = {texts[0].data(), texts[1].data(), nullptr};
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child)
    {
      made.m_Problem = "make-sample could not be run";
      return made;
    }
    const std::filesystem::path archive = folder / "interface.dat";
    if (!std::filesystem::exists(archive))
      made.m_Problem = "make-sample wrote no interface.dat (exit status " + std::to_string(status) + ")";
    else
      made.m_Archive = archive;
    return made;
  }();
  return sample;
}

// Copies the sample archive to `destination`; false (with the reason in
// `problem`) when there is none.
inline bool CopySampleInterface(const std::filesystem::path& destination, std::string* problem = nullptr)
{
  const SAMPLE_INTERFACE& sample = GetSampleInterface();
  std::error_code error;
  if (sample.m_Archive.empty() ||
      !std::filesystem::copy_file(sample.m_Archive, destination, std::filesystem::copy_options::overwrite_existing,
                                  error))
  {
    if (problem)
      *problem = sample.m_Archive.empty() ? sample.m_Problem : error.message();
    return false;
  }
  return true;
}

// The packaged sample make-sample wrote beside the archive, with the archive
// copied into `folder` as "interface.dat", as the player finds it; empty
// (with the reason in `problem`) when either is missing.
inline std::filesystem::path PrepareSamplePackage(const std::filesystem::path& folder, std::string& problem)
{
  if (!CopySampleInterface(folder / "interface.dat", &problem))
    return {};
  const std::filesystem::path game = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
  if (!std::filesystem::exists(game))
  {
    problem = "make-sample wrote no SamplePackage.playvarnel";
    return {};
  }
  return game;
}

// Writes an interface archive again with the entry `name` holding `bytes`
// (added when it has none), every other entry as it was. False when the
// archive cannot be read or written.
inline bool ReplaceArchiveEntry(const std::filesystem::path& archivePath, const char* name, const std::string& bytes)
{
  std::vector<std::pair<std::string, std::string>> entries;
  {
    ARCHIVE_FILE archive;
    if (!archive.Open(archivePath.string().c_str()) || !archive.GetArchive())
      return false;
    for (int i = 0; i < archive.GetArchive()->GetCount(); ++i)
    {
      const char* entry = archive.GetEntryName(i);
      if (!entry || std::string(entry) == name)
        continue;
      int size = 0;
      std::unique_ptr<char, decltype(&std::free)> data(archive.LoadEntry(entry, &size), &std::free);
      entries.emplace_back(entry, data && size > 0 ? std::string(data.get(), size_t(size - 1)) : std::string());
    }
  }
  entries.emplace_back(name, bytes);
  FILEWRITER_DISK writer(archivePath.parent_path().string().c_str());
  bool ok = writer.OpenFile(archivePath.filename().string().c_str(), FILE_MODE_BINARY, 0) != 0;
  for (const auto& [entry, data] : entries)
    ok = ok && WriteArchiveEntry(&writer, entry.c_str(), data.data(), data.size(), false);
  writer.Close();
  return ok;
}

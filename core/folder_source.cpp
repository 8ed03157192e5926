/*
 * Serves the files of one folder, loading each opened file whole into the base class's buffer.
 * SetSource settles the folder; Open then finds and measures the file, loads it and closes the
 * stream, so later reads touch only memory. Multimedia opens go by path and skip that load.
 */
#include "core/folder_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/file_reader_names.h"
#include "core/file_system_utils.h"
#include "core/path_utils.h"
#include "platform/files/files.h"

FILEREADER_FOLDER::~FILEREADER_FOLDER()
{
  FILEREADER_FOLDER::Close();
}

int FILEREADER_FOLDER::SetSource(const char* folder)
{
  if (!folder || !*folder)
    return 0;
  // The folder cannot be changed once set: a second call only tells whether it names the same one,
  // ignoring case.
  if (!m_SourceName.empty())
    return strcasecmp(m_SourceName.c_str(), folder) == 0;
  const size_t length = std::strlen(folder);
  const bool drive = length == 2 && folder[1] == ':';
  // A name with a trailing separator is not found as a folder.
  const char last = folder[length - 1];
  if (!drive && (last == '\\' || last == '/' || !::FileExists(folder)))
    return 0;
  m_SourceName = folder;
  return 1;
}

intptr_t FILEREADER_FOLDER::Open(const char* name, int mode, uint32_t flags)
{
  if (mode == FILE_MODE_MMIO)
  {
    std::string path;
    return ResolveName(name, path) ? OpenMmioPath(path, flags) : 0;
  }
  int64_t length = 0;
  std::FILE* stream = OpenMeasuredStream(name, length);
  if (!stream)
    return 0;
  const bool loaded = LoadFromStream(stream, 0, length);
  std::fclose(stream);
  if (!loaded)
    return 0;
  if (mode == FILE_MODE_TEXT)
    FoldLineEnds(false);
  return 1;
}

int FILEREADER_FOLDER::FileExists(const char* name)
{
  if (!name || !*name)
    return 0;
  if (FILEREADER_BASE::FileExists(name))
    return 1;
  std::string path;
  return ResolveName(name, path) && PathExists(path.c_str());
}

char* FILEREADER_FOLDER::GetFullPath(const char* name)
{
  if (!name || !*name)
    return nullptr;
  if (char* path = CopyExistingPath(name))
    return path;
  // A name with folders in it that is not found gets a second try by its last part alone, directly
  // in the source folder.
  return GetName() ? CopyExistingPath(GetFileName(name)) : nullptr;
}

int FILEREADER_FOLDER::BuildFileList()
{
  return BuildFolderFileList();
}

int FILEREADER_FOLDER::CanOpen(const char* name)
{
  return !name || FileExists(name);
}

FILEREADER* FILEREADER_FOLDER::Clone()
{
  auto* clone = new FILEREADER_FOLDER;
  // Copied directly, not through SetSource, so the clone keeps the name even if the folder has
  // since gone.
  if (GetName())
    clone->m_SourceName = m_SourceName;
  CopySettingsTo(*clone);
  return clone;
}

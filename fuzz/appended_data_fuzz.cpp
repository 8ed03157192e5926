// Executables with appended data: the input is written as an ".exe" in a
// private temporary folder, then read by the appended-data source, the
// trailer test and a ZIP source over it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/appended_source.h"
#include "core/zip_source.h"

namespace
{
// A private folder, made once and removed at exit (plain storage, so it
// outlives every static destructor).
char s_Folder[256];
char s_Input[300];

const char* Folder()
{
  if (!s_Folder[0])
  {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(s_Folder, sizeof s_Folder, "%s/varnel_appended_XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(s_Folder))
      std::abort();
    std::snprintf(s_Input, sizeof s_Input, "%s/input.exe", s_Folder);
    std::atexit([] {
      std::remove(s_Input);
      rmdir(s_Folder);
    });
  }
  return s_Folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Folder();
  const std::string path = s_Input;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out)
    return 0;
  if (size)
    std::fwrite(data, 1, size, out);
  std::fclose(out);

  HasAppendedArchive(path.c_str());
  FILEREADER_APPENDED reader(Folder());
  if (reader.OpenFile("input.exe"))
  {
    char line[64];
    while (reader.ReadLine(line, sizeof line))
    {
    }
  }
  FILEREADER_ZIP zip;
  if (zip.SetSource(path.c_str()))
    for (int i = 0; i < zip.GetEntryCount() && i < 16; ++i)
      zip.OpenFileByIndex(i, FILE_MODE_BINARY);
  return 0;
}

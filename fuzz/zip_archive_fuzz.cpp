// The ZIP readers over arbitrary bytes: the file source (directory walk,
// descrambling, every entry in every mode, a clone) and the packed-archive
// family's ZIP reader.
#include <cstddef>
#include <cstdint>

#include "core/memory_stream.h"
#include "core/zip_archive.h"
#include "core/zip_source.h"
#include "tests/support/bytes_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  for (int kind : {FILEREADER_KIND_FOLDER, FILEREADER_KIND_DISK})
  {
    FILEREADER_ZIP zip;
    if (zip.ReadDirectory("input.zip", new BYTES_READER(data, size, kind, "input.zip")))
    {
      // Taken before any entry is opened and deleted while `zip` still exists, as the two may
      // share the archive.
      FILEREADER* clone = zip.Clone();
      for (int i = 0; i < zip.GetEntryCount() && i < 64; ++i)
      {
        for (int mode : {FILE_MODE_BINARY, FILE_MODE_TEXT, FILE_MODE_MMIO})
        {
          // The previous pass may have left an entry open, so it is closed before the next mode is
          // tried.
          zip.Close();
          if (zip.OpenFileByIndex(i, mode) && mode != FILE_MODE_MMIO)
          {
            char line[64];
            while (zip.ReadLine(line, sizeof line))
            {
            }
          }
        }
        // The clone opens by name what `zip` opened by index, which exercises the name lookup and
        // a second reader side by side.
        if (clone && zip.GetEntry(i))
          clone->OpenFile(zip.GetEntry(i)->m_Name.c_str());
      }
      zip.GetFileList();
      delete clone;
    }
  }
  {
    ZIP_ARCHIVE archive;
    if (archive.Open(new MEMORY_STREAM(data, int64_t(size)), 4))
    {
      for (int i = 0; i < archive.GetCount() && i < 64; ++i)
      {
        int length = 0;
        // The loaded block belongs to the caller. A failed load may give null, which std::free
        // accepts.
        std::free(archive.LoadEntry(archive.GetEntryName(i), &length));
      }
    }
  }
  return 0;
}

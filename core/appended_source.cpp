/*
 * Reads the data that follows an executable's own bytes. Open finds it through the offset stored 8
 * bytes before the end of the file and hands the range to LoadFromStream. The two free functions
 * look just for the trailer, so a caller can tell such a file by its content and then lift the
 * rule on names.
 */
#include "core/appended_source.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/files/files.h"

intptr_t FILEREADER_APPENDED::Open(const char* name, int mode, uint32_t flags)
{
  (void)flags;
  if (!name || mode == FILE_MODE_MMIO)
    return 0;
  const char* dot = std::strrchr(name, '.');
  const char* slash = std::strrchr(name, '\\');
  const char* other = std::strrchr(name, '/');
  if (other > slash)
    slash = other;
  // A dot before the last separator belongs to a folder: "a.exe/tool" has no extension and is
  // refused.
  if (!m_AnyName && (!dot || (slash && dot < slash) || strcasecmp(dot + 1, "exe") != 0))
    return 0;
  int64_t fileSize = 0;
  std::FILE* stream = OpenMeasuredStream(name, fileSize);
  if (!stream)
    return 0;
  bool loaded = false;
  uint8_t field[4];
  if (fileSize >= 8 && std::fseek(stream, long(fileSize - 8), SEEK_SET) == 0 && std::fread(field, 1, 4, stream) == 4)
  {
    // In a file of 1000 bytes an offset of 600 leaves 1000 - 600 - 8 = 392 bytes of data.
    const int64_t offset = int32_t(uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16) |
                                   (uint32_t(field[3]) << 24));
    // The offset must point into the file, before its last 8 bytes.
    if (offset >= 0 && offset <= fileSize - 8)
      loaded = LoadFromStream(stream, offset, fileSize - offset - 8);
  }
  std::fclose(stream);
  return loaded ? 1 : 0;
}

FILEREADER* FILEREADER_APPENDED::Clone()
{
  auto* clone = new FILEREADER_APPENDED;
  // Without this a clone would refuse names its original accepts.
  clone->m_AnyName = m_AnyName;
  if (GetName())
    clone->SetSource(GetName());
  CopySettingsTo(*clone);
  return clone;
}

bool HasAppendedTrailer(std::FILE* stream)
{
  if (!stream)
    return false;
  const long position = std::ftell(stream);
  char trailer[4];
  int got = 0;
  // Fails on a file shorter than 4 bytes; got then stays 0 and the answer is false.
  if (std::fseek(stream, -4, SEEK_END) == 0)
  {
    for (; got < 4; ++got)
    {
      const int c = std::fgetc(stream);
      if (c == EOF)
        break;
      trailer[got] = char(c);
    }
  }
  std::fseek(stream, position, SEEK_SET);
  return got == 4 && std::memcmp(trailer, "XTND", 4) == 0;
}

bool HasAppendedArchive(const char* path)
{
  if (!path || !*path)
    return false;
  std::FILE* stream = OpenFileStream(path, "rb");
  if (!stream)
    return false;
  const bool result = HasAppendedTrailer(stream);
  std::fclose(stream);
  return result;
}

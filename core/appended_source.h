#pragma once
// The data appended to an executable: the executable, then the data, then a
// signed 32-bit little-endian offset of the data from the start of the file,
// then the trailer "XTND". In practice the data is a ZIP archive.

#include "core/folder_source.h"

class FILEREADER_APPENDED : public FILEREADER_FOLDER
{
public:
  FILEREADER_APPENDED() = default;
  explicit FILEREADER_APPENDED(const char* folder) { SetSource(folder); }

  int GetType() const override { return FILEREADER_KIND_APPENDED; }
  // Only names with the extension "exe" (any name once SetAnyName); never
  // in mode 2.
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  FILEREADER* Clone() override;
  // Opens files of any name: for a file already known by its trailer.
  void SetAnyName(bool any) { m_AnyName = any; }

private:
  bool m_AnyName = false;
};

// Whether the file at the path ends with the trailer "XTND".
bool HasAppendedArchive(const char* path);
// The trailer test on an open stream; the stream's position is kept.
bool HasAppendedTrailer(std::FILE* stream);

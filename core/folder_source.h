#pragma once
// A folder on disk whose files are read whole into memory.
//
// Names are taken from the folder and may not reach outside it (through ".."
// or an absolute path elsewhere): names come from game data. A path that the
// user gave (a command-line argument) is opened with OpenPlainPath (see
// FILEREADER_BASE).

#include "core/file_reader_buffered.h"

class FILEREADER_FOLDER : public FILEREADER_BUFFERED
{
public:
  FILEREADER_FOLDER() = default;
  explicit FILEREADER_FOLDER(const char* folder) { SetSource(folder); }
  ~FILEREADER_FOLDER() override;

  int GetType() const override { return FILEREADER_KIND_FOLDER; }
  // A drive ("C:") or an existing folder named without a trailing separator.
  int SetSource(const char* folder) override;
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  int FileExists(const char* name) override;
  char* GetFullPath(const char* name) override;
  int BuildFileList() override;
  int CanOpen(const char* name) override;
  FILEREADER* Clone() override;
};

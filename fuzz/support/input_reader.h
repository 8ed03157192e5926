#pragma once
// Serves a fuzz input as one file held in memory, posing as a folder reader
// (read in place) or, given FILEREADER_KIND_DISK, as a disk stream (read
// piece by piece). Shared by the targets whose readers take a FILEREADER.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/file_reader_buffered.h"

class FUZZ_INPUT_READER : public FILEREADER_BUFFERED
{
public:
  FUZZ_INPUT_READER(const uint8_t* data, size_t size, int kind = FILEREADER_KIND_FOLDER,
                    const char* name = nullptr)
      : m_Kind(kind)
  {
    char* block = static_cast<char*>(std::malloc(size + 1));
    if (size)
      std::memcpy(block, data, size);
    block[size] = 0;
    SetBuffer(block, int64_t(size));
    if (name)
    {
      SetSource("input");
      m_HasCurrentName = true;
      m_CurrentName = name;
    }
  }
  int GetType() const override { return m_Kind; }
  intptr_t Open(const char*, int, uint32_t) override { return 0; }
  int BuildFileList() override { return 0; }
  FILEREADER* Clone() override { return nullptr; }

private:
  int m_Kind;
};

#pragma once
// Serves bytes held in memory as a reader's open file, posing as a folder
// reader (read in place) or, given FILEREADER_KIND_DISK, as a disk stream
// (read piece by piece). Header-only, so the fuzz targets and benchmarks,
// which do not link the test helpers, use it too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"

class BYTES_READER : public FILEREADER_BUFFERED
{
public:
  BYTES_READER() = default;
  BYTES_READER(const void* data, size_t size, int kind = FILEREADER_KIND_FOLDER, const char* name = nullptr)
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
  explicit BYTES_READER(const std::vector<uint8_t>& bytes) : BYTES_READER(bytes.data(), bytes.size()) {}
  explicit BYTES_READER(const std::string& text) : BYTES_READER(text.data(), text.size()) {}

  int GetType() const override { return m_Kind; }
  intptr_t Open(const char*, int, uint32_t) override { return 0; }
  int BuildFileList() override { return 0; }
  FILEREADER* Clone() override { return nullptr; }

private:
  int m_Kind = FILEREADER_KIND_FOLDER;
};

// Serves the same bytes whatever file is opened by name, in any mode (the
// multimedia mode included), and clones itself, as readers that open their
// own copy of a source need: the fuzz targets' one-file source.
class INPUT_FILE_READER : public FILEREADER_BUFFERED
{
public:
  INPUT_FILE_READER(const uint8_t* data, size_t size) : m_Bytes(data, data + size) { SetSource("input"); }

  int GetType() const override { return FILEREADER_KIND_FOLDER; }
  intptr_t Open(const char*, int mode, uint32_t) override
  {
    char* block = static_cast<char*>(std::malloc(m_Bytes.size() + 1));
    if (!block)
      return 0;
    if (!m_Bytes.empty())
      std::memcpy(block, m_Bytes.data(), m_Bytes.size());
    block[m_Bytes.size()] = 0;
    SetBuffer(block, int64_t(m_Bytes.size()));
    return mode == FILE_MODE_MMIO ? OpenMmioOverData() : 1;
  }
  int BuildFileList() override { return 0; }
  FILEREADER* Clone() override { return new INPUT_FILE_READER(m_Bytes.data(), m_Bytes.size()); }

private:
  std::vector<uint8_t> m_Bytes;
};

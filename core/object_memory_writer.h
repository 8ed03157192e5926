#pragma once
// An object writer into memory: objects are copied by writing them to one and
// creating the copy from the text.

#include <cstddef>
#include <string>

#include "core/object_writer.h"

class FILEWRITER_MEMORY;

class OBJECT_MEMORY_WRITER : public OBJECT_WRITER
{
public:
  OBJECT_MEMORY_WRITER();
  ~OBJECT_MEMORY_WRITER() override;

  // Nothing to open: succeeds.
  bool Open(const char*, FILEWRITER*, const char* = nullptr, int32_t = -1, int32_t = 0, int32_t = 0,
            bool = true) override
  {
    return true;
  }

  // What was written so far (not terminated) and its size.
  const char* GetBuffer() const;
  size_t GetSize() const;
  // A terminated copy, ready for the readers.
  std::string GetText() const;

private:
  FILEWRITER_MEMORY* m_Memory; // owned through the base's file
};

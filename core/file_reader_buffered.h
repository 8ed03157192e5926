#pragma once
// The in-memory readers' common base: the current file is held whole in one
// block (its bytes and a NUL) from Open to Close. Folder, appended-data, ZIP
// and web readers derive from it.

#include "core/file_reader.h"

class FILEREADER_BUFFERED : public FILEREADER
{
public:
  ~FILEREADER_BUFFERED() override;

  int IsValid() const { return 1; }
  char* GetData() override;
  int64_t GetSize() override;
  int64_t GetRemaining() override;
  char* DetachData() override;
  void Close() override;
  int ReadByte() override;
  int UngetByte(int c) override;
  int16_t ReadShort() override;
  int32_t ReadInt() override;
  float ReadFloat() override;
  double ReadDouble() override;
  size_t Read(void* dst, size_t size, size_t count) override;
  // Copies the n bytes and the byte after them (the destination holds n + 1).
  int64_t ReadText(char* dst, int64_t n) override;
  // Origin 0: from the start; 1: from the current position; 2: back from the
  // end (a negative offset fails). 0 on success, 1 on failure.
  int Seek(int32_t low, int32_t high, int origin) override;
  int64_t Tell() override;

protected:
  // Takes a std::malloc'd block of size + 1 bytes (the last one NUL) as the
  // current file, at position 0.
  void SetBuffer(char* data, int64_t size);
  // Text mode: every CR directly followed by LF is removed; with
  // `loneCrToLf` the CRs left over become LF too.
  void FoldLineEnds(bool loneCrToLf);
  // A multimedia memory file over the current data, kept as the current
  // file's handle; the handle (as the open's result) or 0.
  intptr_t OpenMmioOverData();
  // Reads `size` bytes from an open stream into a new block; false (nothing
  // kept) on a short read or when memory runs out.
  bool LoadFromStream(std::FILE* stream, int64_t offset, int64_t size);

  char* m_Data = nullptr;
  int64_t m_Position = -1;
  int64_t m_Size = -1;

private:
  template <typename T>
  T ReadValue();
};

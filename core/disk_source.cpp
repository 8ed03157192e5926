/*
 * Streams files between a folder on disk and the program through C stdio. Both classes resolve a
 * name to a path, then keep either m_Stream or, in mmio mode, a handle held by the base class; the
 * stream calls see no file in that mode. OpenFile of the base class closes the previous file
 * before it calls Open. The reader's sizes and positions count bytes on disk, also in text mode.
 */
#include "core/disk_source.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/file_reader_names.h"
#include "platform/files/files.h"
#include "platform/sound/mmio.h"

// ---------------------------------------------------------------- reader

FILEREADER_DISK::~FILEREADER_DISK()
{
  FILEREADER_DISK::Close();
}

intptr_t FILEREADER_DISK::Open(const char* name, int mode, uint32_t flags)
{
  if (mode == FILE_MODE_MMIO)
  {
    std::string path;
    return ResolveName(name, path) ? OpenMmioPath(path, flags) : 0;
  }
  std::FILE* stream = OpenMeasuredStream(name, m_FileSize);
  if (!stream)
    return 0;
  // Overwrites m_Stream without closing it, so a direct caller must call Close first, as OpenFile
  // does.
  m_Stream = stream;
  m_Text = mode == FILE_MODE_TEXT;
  return reinterpret_cast<intptr_t>(stream);
}

int64_t FILEREADER_DISK::GetSize()
{
  return m_Stream ? m_FileSize : 0;
}

int FILEREADER_DISK::ReadByte()
{
  if (!m_Stream)
    return EOF;
  int c = std::fgetc(m_Stream);
  if (m_Text && c == '\r')
  {
    // Text mode reads CR-LF as LF.
    const int next = std::fgetc(m_Stream);
    if (next == '\n')
      return next;
    // A CR alone is kept, and the byte after it is put back for the next read.
    if (next != EOF)
      std::ungetc(next, m_Stream);
  }
  return c;
}

int FILEREADER_DISK::UngetByte(int c)
{
  return m_Stream ? std::ungetc(c, m_Stream) : EOF;
}

size_t FILEREADER_DISK::Read(void* dst, size_t size, size_t count)
{
  if (!m_Stream || !dst || size == 0)
    return 0;
  if (!m_Text)
    return std::fread(dst, size, count, m_Stream);
  if (count > SIZE_MAX / size)
    count = SIZE_MAX / size;
  char* out = static_cast<char*>(dst);
  const size_t wanted = size * count;
  size_t got = 0;
  while (got < wanted)
  {
    const int c = ReadByte();
    if (c == EOF)
      break;
    out[got++] = char(c);
  }
  // Only whole elements count, as with fread: 10 bytes in elements of 4 give 2.
  return got / size;
}

int FILEREADER_DISK::Seek(int32_t low, int32_t high, int origin)
{
  if (!m_Stream)
    return -1;
  // The two halves make one 64-bit offset, so archives past 2 GB still seek.
  const int64_t offset = int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
  // For a negative offset high must be -1 too: low -4 with high 0 means 4294967292.
  return fseeko(m_Stream, off_t(offset), origin);
}

int64_t FILEREADER_DISK::Tell()
{
  return m_Stream ? int64_t(ftello(m_Stream)) : 0;
}

void FILEREADER_DISK::Close()
{
  if (m_Stream)
  {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
  m_FileSize = 0;
  m_Text = false;
  FILEREADER::Close();
}

char* FILEREADER_DISK::GetFullPath(const char* name)
{
  return CopyExistingPath(name);
}

int FILEREADER_DISK::BuildFileList()
{
  return BuildFolderFileList();
}

int FILEREADER_DISK::CanOpen(const char* name)
{
  return !name || FILEREADER_BASE::FileExists(name);
}

FILEREADER* FILEREADER_DISK::Clone()
{
  auto* clone = new FILEREADER_DISK;
  if (GetName())
    clone->SetSource(GetName());
  CopySettingsTo(*clone);
  return clone;
}

// ---------------------------------------------------------------- writer

FILEWRITER_DISK::~FILEWRITER_DISK()
{
  FILEWRITER_DISK::Close();
}

int FILEWRITER_DISK::SetSource(const char* folder)
{
  if (!folder || !*folder)
    return 0;
  // A bound writer skips the test, because the base class then only compares the name with the
  // bound one.
  if (m_SourceName.empty() && !PathExists(folder))
    return 0;
  return FILEWRITER::SetSource(folder);
}

intptr_t FILEWRITER_DISK::Open(const char* name, int mode, uint32_t flags)
{
  // Also clears the current name, which OpenFile sets after Open returns.
  Close();
  std::string path;
  if (!ResolveName(name, path))
    return 0;
  if (!(flags & FILE_WRITE_APPEND))
    DeleteFile(path.c_str());
  if (mode == FILE_MODE_MMIO)
    return OpenMmioPath(path, flags | MMIO_WRITE);
  // Writing always appends: a new file comes from the deletion above.
  m_Stream = OpenFileStream(path.c_str(), "ab");
  return reinterpret_cast<intptr_t>(m_Stream);
}

int FILEWRITER_DISK::AdoptHandle(int handle, const char* name)
{
  Close();
  if (handle < 0)
    return 0;
  m_Stream = OpenStreamOnHandle(handle, "wb");
  if (!m_Stream || !name || !*name)
  {
    // A stream owns the handle, so fclose releases both; without one the handle itself must be
    // closed.
    if (m_Stream)
      std::fclose(m_Stream);
    else
      CloseFileHandle(handle);
    m_Stream = nullptr;
    return 0;
  }
  // Set here because OpenFile, which otherwise records the name, was not used; StreamWrite and
  // CopyTo refuse a writer without one.
  m_CurrentName = name;
  m_HasCurrentName = true;
  return 1;
}

int FILEWRITER_DISK::DeleteFile(const char* path)
{
  // The path is used as given, not resolved against the folder; Open passes a resolved one.
  return path && DeleteFileAt(path) == FILE_OK;
}

size_t FILEWRITER_DISK::Write(const void* src, size_t size, size_t count)
{
  if (!m_Stream || !src)
    return 0;
  return std::fwrite(src, size, count, m_Stream);
}

int FILEWRITER_DISK::VPrintf(const char* format, va_list args)
{
  if (!m_Stream || !format)
    return 0;
  return std::vfprintf(m_Stream, format, args);
}

int FILEWRITER_DISK::Flush()
{
  if (!m_Stream)
    return 0;
  std::fflush(m_Stream);
  return 1;
}

void FILEWRITER_DISK::Close()
{
  if (m_Stream)
  {
    std::fclose(m_Stream);
    m_Stream = nullptr;
  }
  FILEWRITER::Close();
}

int FILEWRITER_DISK::BuildFileList()
{
  return BuildFolderFileList();
}

FILEWRITER* FILEWRITER_DISK::Clone()
{
  auto* clone = new FILEWRITER_DISK;
  // The clone starts unbound, so SetSource tests the folder again: if it is gone, the clone has no
  // name.
  if (GetName())
    clone->SetSource(GetName());
  CopySettingsTo(*clone);
  return clone;
}

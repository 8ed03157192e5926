/*
 * Holds the shared part of the file readers and writers and the helpers that resolve names.
 * OpenFile and OpenFileByIndex close the previous file, call the kind's Open and record what is
 * open; Close undoes that but keeps the source name and the name list. FILEREADER builds numbers,
 * lines, whole-file blocks and copies from the kind's ReadByte, Read, Seek, Tell and GetSize, and
 * FILEWRITER builds its output on Write. The IStream methods pass through the Stream methods, and
 * the Ogg functions serve a decoder from an open reader.
 */
#include "core/file_reader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/file_reader_names.h"
#include "core/path_utils.h"
#include "platform/files/files.h"
#include "platform/sound/mmio.h"

// ---------------------------------------------------------------- base

FILEREADER_BASE::FILEREADER_BASE() = default;

FILEREADER_BASE::~FILEREADER_BASE()
{
  // Close is virtual: the kinds have already released their own state in
  // their destructors, so only the family's part is left here.
  FILEREADER_BASE::Close();
  // Close keeps the name list, so it is released here; a borrowed one is only let go.
  FreeFileList();
}

IStream::HRESULT FILEREADER_BASE::QueryInterface(const IID& riid, void** ppv)
{
  if (!ppv)
    return E_FAIL;
  *ppv = nullptr;
  if (riid == IID_IStream)
  {
    *ppv = static_cast<IStream*>(this);
    return S_OK;
  }
  return E_FAIL;
}

uint32_t FILEREADER_BASE::AddRef()
{
  return ++m_ReferenceCount;
}

uint32_t FILEREADER_BASE::Release()
{
  // The count is only kept: reaching zero deletes nothing, so the object's owner must still delete
  // it.
  return --m_ReferenceCount;
}

IStream::HRESULT FILEREADER_BASE::Read(void* pv, uint32_t cb, uint32_t* pcbRead)
{
  // The reader and writer classes have their own Read, Write and Seek with other parameters, so
  // the IStream ones go on to Stream methods that those classes override.
  return StreamRead(pv, cb, pcbRead);
}

IStream::HRESULT FILEREADER_BASE::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten)
{
  return StreamWrite(pv, cb, pcbWritten);
}

IStream::HRESULT FILEREADER_BASE::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
  return StreamSeek(move, origin, newPosition);
}

IStream::HRESULT FILEREADER_BASE::SetSize(uint64_t newSize)
{
  return StreamSetSize(newSize);
}

IStream::HRESULT FILEREADER_BASE::CopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten)
{
  return StreamCopyTo(target, cb, pcbRead, pcbWritten);
}

IStream::HRESULT FILEREADER_BASE::Commit(uint32_t flags)
{
  return StreamCommit(flags);
}

IStream::HRESULT FILEREADER_BASE::Revert()
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::LockRegion(uint64_t, uint64_t, uint32_t)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::UnlockRegion(uint64_t, uint64_t, uint32_t)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::Stat(STATSTG*, uint32_t)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::Clone(IStream** ppstm)
{
  return StreamClone(ppstm);
}

IStream::HRESULT FILEREADER_BASE::StreamRead(void*, uint32_t, uint32_t*)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamWrite(const void*, uint32_t, uint32_t*)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamSeek(int64_t, uint32_t, uint64_t*)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamSetSize(uint64_t)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamCopyTo(IStream*, uint64_t, uint64_t*, uint64_t*)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamCommit(uint32_t)
{
  return E_NOTIMPL;
}

IStream::HRESULT FILEREADER_BASE::StreamClone(IStream**)
{
  return E_NOTIMPL;
}

int FILEREADER_BASE::SetSource(const char* name)
{
  if (!name || !*name)
    return 0;
  // A source is bound once. Later calls change nothing and only tell whether the name is the same,
  // ignoring case; Detach frees the object for another name.
  if (!m_SourceName.empty())
    return strcasecmp(m_SourceName.c_str(), name) == 0;
  m_SourceName = name;
  return 1;
}

int FILEREADER_BASE::Detach()
{
  Close();
  m_SourceName.clear();
  return 1;
}

int FILEREADER_BASE::IsRemote() const
{
  return 0;
}

int FILEREADER_BASE::IsSameSource(FILEREADER_BASE* other)
{
  if (!other)
    return 0;
  if (other->GetType() == FILEREADER_KIND_COMPOSITE)
    return other->IsSameSource(this);
  return other->GetType() == GetType() && !m_SourceName.empty() && other->HasName(m_SourceName.c_str());
}

int FILEREADER_BASE::HasName(const char* text) const
{
  return text && !m_SourceName.empty() && strcasecmp(m_SourceName.c_str(), text) == 0;
}

const char* FILEREADER_BASE::GetName() const
{
  return m_SourceName.empty() ? nullptr : m_SourceName.c_str();
}

void FILEREADER_BASE::SetProgressCallback(intptr_t userWord, FILE_PROGRESS_CALLBACK callback, int64_t expectedSize)
{
  m_ProgressUser = userWord;
  m_ProgressCallback = callback;
  m_ExpectedSize = expectedSize;
}

void FILEREADER_BASE::Close()
{
  if (m_Mmio)
  {
    mmioClose(m_Mmio, 0);
    m_Mmio = nullptr;
  }
  m_CurrentIndex = -1;
  m_CurrentMode = FILE_MODE_NONE;
  m_CurrentName.clear();
  m_HasCurrentName = false;
}

FILE_LIST* FILEREADER_BASE::GetFileList()
{
  // Built on first use and then reused until FreeFileList drops it.
  if (!m_FileList)
    BuildFileList();
  return m_FileList;
}

int FILEREADER_BASE::FileExists(const char* name)
{
  if (!name || m_SourceName.empty())
    return 0;
  FILE_LIST* list = GetFileList();
  // Only the file part is compared, so a name with folders in front matches the entry for its last
  // part.
  return list && list->ContainsString(GetFileName(name));
}

char* FILEREADER_BASE::GetFullPath(const char* name)
{
  return name ? strdup(name) : nullptr;
}

intptr_t FILEREADER_BASE::OpenByIndex(int index, int mode, uint32_t flags)
{
  FILE_LIST* list = GetFileList();
  if (!list || list->GetCount() == 0 || index < 0 || index >= list->GetCount())
    return 0;
  return Open(list->GetAt(index), mode, flags);
}

int FILEREADER_BASE::ReportProgress(float value)
{
  if (!m_ProgressCallback || !m_ProgressUser)
    return 0;
  return m_ProgressCallback(m_ProgressUser, value);
}

intptr_t FILEREADER_BASE::OpenFile(const char* name, int mode, uint32_t flags)
{
  if (!name || !*name)
    return 0;
  // The same name again, in any case, starts over and keeps the file as it is: the new mode and
  // flags are not used, and the answer is 1 rather than a stream or handle.
  if (m_HasCurrentName && strcasecmp(m_CurrentName.c_str(), name) == 0)
  {
    Rewind();
    return 1;
  }
  Close();
  // Open may look at the list or at other names: keep our own copy.
  const std::string copy = name;
  const intptr_t result = Open(copy.c_str(), mode, flags);
  if (result)
  {
    // Recorded only after Open, because a kind's Open may call Close, which clears the name, as
    // FILEWRITER_DISK does.
    m_CurrentName = copy;
    m_HasCurrentName = true;
  }
  return result;
}

intptr_t FILEREADER_BASE::OpenFileByIndex(int index, int mode, uint32_t flags)
{
  if (m_CurrentIndex == index && index != -1)
  {
    Rewind();
    return 1;
  }
  Close();
  // Only the index is recorded: OpenByIndex goes to Open and not to OpenFile, so
  // GetCurrentFileName stays null for such a file. On failure Close resets the index.
  m_CurrentIndex = index;
  m_CurrentMode = mode;
  const intptr_t result = OpenByIndex(index, mode, flags);
  if (!result)
    Close();
  return result;
}

const char* FILEREADER_BASE::GetCurrentFileName() const
{
  return m_HasCurrentName ? m_CurrentName.c_str() : nullptr;
}

void FILEREADER_BASE::SetMmioHandle(MMIO_FILE* handle)
{
  // The object owns the handle. Setting the one already held must not close it, hence the
  // comparison.
  if (m_Mmio && m_Mmio != handle)
    mmioClose(m_Mmio, 0);
  m_Mmio = handle;
}

void FILEREADER_BASE::CopySettingsTo(FILEREADER_BASE& clone) const
{
  // The source name, the name list and the open file are left out: Clone binds the name itself.
  clone.m_ProgressUser = m_ProgressUser;
  clone.m_ProgressCallback = m_ProgressCallback;
  clone.m_ExpectedSize = m_ExpectedSize;
  clone.m_StopFlag = m_StopFlag;
}

intptr_t FILEREADER_BASE::OpenPlainPath(const char* path, int mode, uint32_t flags)
{
  // The permission holds for this one call: OpenFile reaches ResolveName through Open, and later
  // names are kept inside the folder again.
  m_AllowOutside = true;
  const intptr_t result = OpenFile(path, mode, flags);
  m_AllowOutside = false;
  return result;
}

bool FILEREADER_BASE::ResolveName(const char* name, std::string& path) const
{
  return ResolveSourcePath(GetName(), name, m_AllowOutside, path);
}

char* FILEREADER_BASE::CopyExistingPath(const char* name) const
{
  std::string path;
  if (ResolveName(name, path) && PathExists(path.c_str()))
    return strdup(path.c_str());
  return nullptr;
}

std::FILE* FILEREADER_BASE::OpenMeasuredStream(const char* name, int64_t& size) const
{
  std::string path;
  if (!ResolveName(name, path) || !IsRegularFile(path.c_str()))
    return nullptr;
  std::FILE* stream = OpenFileStream(path.c_str(), "rb");
  if (!stream)
    return nullptr;
  // Stands for a failure of either call, since ftello gives -1 too; a stream that cannot be
  // measured is closed again and not returned.
  size = -1;
  if (fseeko(stream, 0, SEEK_END) == 0)
    size = int64_t(ftello(stream));
  if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0)
  {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

intptr_t FILEREADER_BASE::OpenMmioPath(const std::string& path, uint32_t flags)
{
  HMMIO handle = mmioOpenA(path.c_str(), nullptr, flags);
  SetMmioHandle(handle);
  return reinterpret_cast<intptr_t>(handle);
}

int FILEREADER_BASE::BuildFolderFileList()
{
  if (!m_FileList)
  {
    m_FileList = new FILE_LIST;
    ListFilesOfFolder(GetName(), *m_FileList);
  }
  return m_FileList->GetCount();
}

void FILEREADER_BASE::AppendToFileList(const char* name)
{
  if (!name)
    return;
  if (!m_FileList)
    m_FileList = new FILE_LIST;
  AppendNameCopy(*m_FileList, name);
}

namespace
{
std::atomic<uint64_t> g_NameCopies{0};
} // namespace

uint64_t FILEREADER_BASE::GetNameCopyCount()
{
  return g_NameCopies.load(std::memory_order_relaxed);
}

void FILEREADER_BASE::AppendNameCopy(FILE_LIST& list, const char* name)
{
  g_NameCopies.fetch_add(1, std::memory_order_relaxed);
  char* copy = name ? strdup(name) : nullptr;
  if (!copy)
    return;
  const int before = list.GetCount();
  // An unchanged count means that the list did not take the copy, which then still belongs to us.
  if (list.Append(copy) == before)
    std::free(copy);
}

void FILEREADER_BASE::BorrowFileList(FILE_LIST* list)
{
  // Without this test, handing over the list already in use would free it and then store the dead
  // pointer.
  if (m_FileList == list)
    return;
  FreeFileList();
  m_FileList = list;
  // The lender keeps ownership and must keep the list alive while it is used here.
  m_FileListBorrowed = list != nullptr;
}

void FILEREADER_BASE::FreeFileList()
{
  if (m_FileListBorrowed)
  {
    m_FileList = nullptr;
    m_FileListBorrowed = false;
    return;
  }
  if (m_FileList)
  {
    m_FileList->FreeAll();
    delete m_FileList;
    m_FileList = nullptr;
  }
}

// ---------------------------------------------------------------- reader

FILEREADER::~FILEREADER()
{
  std::free(m_Block);
  m_Block = nullptr;
}

void FILEREADER::Close()
{
  // The block from GetData lasts only as long as the file is open; the pointer is nulled so that
  // the destructor does not free it again.
  std::free(m_Block);
  m_Block = nullptr;
  FILEREADER_BASE::Close();
}

int FILEREADER::Rewind()
{
  return Seek(0, 0, 0);
}

int FILEREADER::CanOpen(const char*)
{
  return 0;
}

char* FILEREADER::GetData()
{
  if (!GetCurrentFileName() && m_CurrentIndex == -1)
    return nullptr;
  if (m_Block)
    return m_Block;
  const int64_t size = GetSize();
  // The second test keeps size + 1, with room for the closing zero, from wrapping.
  if (size < 0 || uint64_t(size) >= SIZE_MAX)
    return nullptr;
  char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
  if (!block)
  {
    ReportOutOfMemory("FILEREADER_BASE", __LINE__);
    return nullptr;
  }
  const int64_t position = Tell();
  Seek(0, 0, 0);
  // A text-mode stream may give fewer bytes than its size, never more.
  const int64_t got = size > 0 ? ReadText(block, size) : 0;
  // Puts the caller back where it was, so GetData does not disturb reading in progress. Position
  // 4294967301 splits into low 5 and high 1.
  Seek(int32_t(uint64_t(position) & 0xFFFFFFFFu), int32_t(uint64_t(position) >> 32), 0);
  // A short read is accepted: in text mode 10 bytes holding two CR-LF pairs give 8, and the zero
  // goes to index 8. Nothing at all from a file that is not empty is a failure.
  if (got < 0 || (size > 0 && got == 0))
  {
    std::free(block);
    return nullptr;
  }
  block[got] = 0;
  m_Block = block;
  return m_Block;
}

int64_t FILEREADER::GetRemaining()
{
  return GetSize() - Tell();
}

char* FILEREADER::DetachData()
{
  char* data = GetData();
  // Letting go of the block before Close hands it to the caller, who frees it. If a kind's GetData
  // returned other memory, Close still frees m_Block.
  if (data == m_Block)
    m_Block = nullptr;
  Close();
  return data;
}

namespace
{
template <typename T>
T ReadLittleEndian(FILEREADER& reader)
{
  uint64_t value = 0;
  // The first byte is the lowest: 34 12 in the file becomes 0x1234. A disk reader's -1 at the end
  // turns into 0xFF, so ReadInt past the end looks like a stored -1; a caller who must tell them
  // apart checks GetRemaining first.
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= uint64_t(uint8_t(reader.ReadByte())) << (8 * i);
  T result;
  if constexpr (sizeof(T) == 2)
  {
    const uint16_t bits = uint16_t(value);
    std::memcpy(&result, &bits, 2);
  }
  else if constexpr (sizeof(T) == 4)
  {
    const uint32_t bits = uint32_t(value);
    std::memcpy(&result, &bits, 4);
  }
  else
  {
    std::memcpy(&result, &value, 8);
  }
  return result;
}
} // namespace

int16_t FILEREADER::ReadShort()
{
  return ReadLittleEndian<int16_t>(*this);
}

int32_t FILEREADER::ReadInt()
{
  return ReadLittleEndian<int32_t>(*this);
}

float FILEREADER::ReadFloat()
{
  return ReadLittleEndian<float>(*this);
}

double FILEREADER::ReadDouble()
{
  return ReadLittleEndian<double>(*this);
}

int64_t FILEREADER::ReadText(char* dst, int64_t n)
{
  if (!dst || n < 1)
    return -1;
  const int64_t remaining = GetRemaining();
  if (remaining < n)
    n = remaining;
  if (n <= 0)
    return 0;
  return int64_t(Read(dst, 1, size_t(n)));
}

int FILEREADER::ReadString(char* buffer, int size)
{
  if (!buffer || size < 1 || GetRemaining() <= 0)
    return 0;
  uint64_t length = 0;
  for (;;)
  {
    if (GetRemaining() <= 0)
      return 0;
    const int byte = ReadByte();
    // Seven bits per byte, highest group first, with bit 7 set while more follow: 0x81 0x02 is 1 *
    // 128 + 2 = 130.
    length = length * 128 + uint64_t(byte & 127);
    // Anything this long cannot fit any buffer: stop before it overflows.
    if (length >= uint64_t(size))
    {
      if (!(byte & 128))
        return 0;
      continue;
    }
    if (!(byte & 128))
      break;
  }
  if (length >= uint64_t(size))
    return 0;
  // Read as one element, so a string cut off by the end of the file gives 0 and fails.
  if (length > 0 && Read(buffer, size_t(length), 1) != 1)
    return 0;
  buffer[length] = 0;
  return 1;
}

int FILEREADER::ReadLine(char* buffer, int size)
{
  if (!buffer || size < 1)
    return 0;
  const int endValue = GetType() == FILEREADER_KIND_DISK ? -1 : FILE_END_BYTE;
  int stored = 0;
  bool ended = false;
  // One place is kept for the zero; the rest of a longer line is left for the next call.
  while (stored < size - 1)
  {
    const int c = ReadByte();
    if (c == endValue || c == EOF)
    {
      ended = true;
      break;
    }
    if (c == 10 || c == 26)
      break;
    if (c == 13)
    {
      // Takes the LF of a CR-LF along, so that the next line does not start with it. A zero after
      // the CR is skipped together with it and the line goes on.
      const int next = ReadByte();
      if (next == 0)
        continue;
      break;
    }
    buffer[stored++] = char(c);
  }
  buffer[stored] = 0;
  // An empty line answers 1; the end of the file with nothing read answers 0.
  if (ended && stored == 0)
    return 0;
  return 1;
}

int FILEREADER::CopyFileTo(FILEWRITER* writer, const char* name)
{
  const char* current = GetCurrentFileName();
  if (!writer || !current)
    return 0;
  const std::string target = name ? std::string(name) : std::string(GetFileName(current));
  // Flag value 2 has FILE_WRITE_APPEND (bit 0) clear, so the disk writer replaces an existing
  // file.
  if (!writer->OpenFile(target.c_str(), FILE_MODE_BINARY, 2))
    return 0;
  CopyTo(writer);
  writer->Close();
  return 1;
}

int FILEREADER::CopyTo(FILEWRITER* writer)
{
  if (!writer || !GetCurrentFileName() || !writer->GetCurrentFileName())
    return 0;
  char buffer[2048];
  for (;;)
  {
    // Starts at the reader's current position, not at its beginning; the reader is rewound
    // afterwards and the writer stays open.
    const size_t n = Read(buffer, 1, sizeof buffer);
    if (n == 0)
      break;
    writer->Write(buffer, 1, n);
  }
  Rewind();
  return 1;
}

IStream::HRESULT FILEREADER::StreamRead(void* pv, uint32_t cb, uint32_t* pcbRead)
{
  if (!pv && cb > 0)
    return E_INVALIDARG;
  const size_t got = cb > 0 ? Read(pv, 1, cb) : 0;
  if (pcbRead)
    *pcbRead = uint32_t(got);
  // A short read is E_PENDING, but the bytes did arrive and pcbRead has their number.
  return got == cb ? S_OK : E_PENDING;
}

IStream::HRESULT FILEREADER::StreamSeek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
  const uint64_t bits = uint64_t(move);
  if (Seek(int32_t(uint32_t(bits & 0xFFFFFFFFu)), int32_t(uint32_t(bits >> 32)), int(origin)) != 0)
    return E_FAIL;
  if (newPosition)
    *newPosition = uint64_t(uint32_t(Tell()));
  return S_OK;
}

IStream::HRESULT FILEREADER::StreamCopyTo(IStream* target, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten)
{
  if (!target || cb >= (uint64_t(1) << 32))
    return E_INVALIDARG;
  std::vector<char> block;
  try
  {
    block.resize(size_t(cb));
  }
  catch (...)
  {
    return E_OUTOFMEMORY;
  }
  uint32_t got = 0;
  const HRESULT readResult = StreamRead(block.data(), uint32_t(cb), &got);
  // A short read still goes on: the bytes that came are written, and the answer is the target's.
  if (readResult == E_INVALIDARG)
    return readResult;
  uint32_t written = 0;
  const HRESULT writeResult = target->Write(block.data(), got, &written);
  if (pcbRead)
    *pcbRead = got;
  if (pcbWritten)
    *pcbWritten = written;
  return writeResult;
}

IStream::HRESULT FILEREADER::StreamClone(IStream** ppstm)
{
  if (!ppstm)
    return E_INVALIDARG;
  FILEREADER* clone = Clone();
  *ppstm = clone;
  return clone ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- writer

int FILEWRITER::Rewind()
{
  // This writer does not go back, so OpenFile on the name already open goes on writing after what
  // is there.
  return -1;
}

int FILEWRITER::WriteChar(char c)
{
  Write(&c, 1, 1);
  return 1;
}

int FILEWRITER::WriteUChar(uint8_t c)
{
  Write(&c, 1, 1);
  return 1;
}

namespace
{
template <typename T>
void WriteLittleEndian(FILEWRITER& writer, T value)
{
  // The host is little-endian, as the formats are.
  writer.Write(&value, sizeof(T), 1);
}
} // namespace

int FILEWRITER::WriteShort(int16_t v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteWord(uint16_t v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteInt(int32_t v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteUInt(uint32_t v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteFloat(float v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteDouble(double v)
{
  WriteLittleEndian(*this, v);
  return 1;
}

int FILEWRITER::WriteString(const char* text)
{
  const uint32_t n = text ? uint32_t(std::strlen(text)) : 0;
  uint8_t length[4];
  const int count = EncodePackedLength(n, length);
  // The length goes first and the closing zero is left out; a null text is written like an empty
  // one.
  Write(length, 1, size_t(count));
  if (n > 0 && Write(text, n, 1) != 1)
    return 0;
  return 1;
}

int FILEWRITER::WriteBlock(const void* src, size_t n)
{
  return int(Write(src, n, 1));
}

int FILEWRITER::Printf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  const int result = VPrintf(format, args);
  va_end(args);
  return result;
}

int FILEWRITER::VPrintf(const char* format, va_list args)
{
  if (!format)
    return 0;
  va_list measure;
  // A va_list can be walked only once, so measuring uses a copy and args stays fresh for the real
  // pass.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0)
    return 0;
  std::vector<char> text(size_t(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  if (!Reserve(size_t(n)))
    return 0;
  if (n > 0)
    Write(text.data(), size_t(n), 1);
  return n;
}

int FILEWRITER::Flush()
{
  return 0;
}

int FILEWRITER::Reserve(size_t)
{
  return 1;
}

IStream::HRESULT FILEWRITER::StreamWrite(const void* pv, uint32_t cb, uint32_t* pcbWritten)
{
  if (!pv || !GetCurrentFileName())
    return E_INVALIDARG;
  const size_t written = cb > 0 ? Write(pv, 1, cb) : 0;
  if (pcbWritten)
    *pcbWritten = uint32_t(written);
  if (written == cb)
    return S_OK;
  // Some bytes written is E_PENDING, none is E_FAIL; a request for 0 bytes has already answered
  // S_OK.
  return written > 0 ? E_PENDING : E_FAIL;
}

IStream::HRESULT FILEWRITER::StreamSetSize(uint64_t newSize)
{
  if (newSize >> 32)
    return STG_E_INVALIDFUNCTION;
  return Reserve(size_t(newSize)) ? S_OK : STG_E_MEDIUMFULL;
}

IStream::HRESULT FILEWRITER::StreamCommit(uint32_t)
{
  Flush();
  return S_OK;
}

IStream::HRESULT FILEWRITER::StreamClone(IStream** ppstm)
{
  if (!ppstm)
    return E_INVALIDARG;
  FILEWRITER* clone = Clone();
  *ppstm = clone;
  return clone ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- helpers

bool IsUrl(const char* text, bool withFile)
{
  if (!text)
    return false;
  // Only the start of the text is tested, ignoring case; "file:" counts only when asked for.
  return strncasecmp(text, "www.", 4) == 0 || strncasecmp(text, "http:", 5) == 0 ||
         (withFile && strncasecmp(text, "file:", 5) == 0);
}

bool ResolveSourcePath(const char* folder, const char* name, bool allowOutside, std::string& path)
{
  path.clear();
  if (!name || !*name)
    return false;
  const bool hasFolder = folder && *folder;
  const std::string asGiven = ::GetFullPath(name);
  if (asGiven.empty())
    return false;
  // A relative name (or one not in canonical form) is taken from the folder.
  std::string spelled = name;
  for (char& c : spelled)
    if (c == '/')
      c = '\\';
  // A name that GetFullPath returns unchanged, apart from case and slashes, is absolute.
  // "maps\a.x" comes back longer, so it is relative and is joined to the folder; "C:\game\a.x"
  // stays as it is.
  const bool relative = strcasecmp(asGiven.c_str(), spelled.c_str()) != 0;
  std::string candidate;
  if (relative && hasFolder)
    candidate = ::GetFullPath(JoinSourcePath(folder, name).c_str());
  else
    candidate = asGiven;
  if (candidate.empty())
    return false;
  if (!allowOutside)
  {
    // The full path is tested and not the spelling of the name; without a folder the current one
    // is the limit.
    const std::string base = hasFolder ? ::GetFullPath(folder) : GetCurrentFolder();
    if (!IsInsideFolder(candidate, base))
      return false;
  }
  path = candidate;
  return true;
}

// ---------------------------------------------------------------- Ogg Vorbis

size_t FileReaderOggRead(void* buffer, size_t size, size_t nmemb, void* source)
{
  // The decoder's void pointer must have been made from a FILEREADER pointer, as the cast back
  // adjusts nothing.
  return source ? static_cast<FILEREADER*>(source)->Read(buffer, size, nmemb) : 0;
}

int FileReaderOggSeek(void* source, int64_t offset, int whence)
{
  if (!source)
    return -1;
  const uint64_t bits = uint64_t(offset);
  return static_cast<FILEREADER*>(source)->Seek(int32_t(uint32_t(bits & 0xFFFFFFFFu)), int32_t(uint32_t(bits >> 32)), whence);
}

int FileReaderOggSeek32(void* source, int32_t offset, int whence)
{
  return FileReaderOggSeek(source, int64_t(offset), whence);
}

int FileReaderOggClose(void* source)
{
  if (source)
    static_cast<FILEREADER*>(source)->Close();
  // The file is closed but the reader is not deleted; it stays with its owner.
  return 0;
}

long FileReaderOggTell(void* source)
{
  return source ? long(static_cast<FILEREADER*>(source)->Tell()) : -1;
}

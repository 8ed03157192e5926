/*
 * Turns files and pictures into ZIP entries or plain files of a writer. Both reading helpers load
 * the whole file into memory and end in AddFileToArchive, which picks between an entry in the file
 * the writer has open and a file of its own. Pictures are first converted through the renderer's
 * device, and the original bytes go in when a step of the conversion fails. Entries consist of
 * local headers and data; no central directory is written here. Temporary names draw on one
 * counter shared by all calls.
 */
#include "game/game_packaging.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "app/app_frame.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "core/zip_format.h"
#include "platform/files/files.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/renderer.h"

namespace
{
// The next number to try, 0 to 99999. It lives on between calls, so a new name does not start the
// search from 0.
int g_NamedTemporaryCounter = 0;

// The largest side of a packaged picture.
constexpr UINT PACKAGED_IMAGE_LIMIT = 1024;

// The whole file through the source (a folder reader of the current folder
// when none is given), else through the temporary folder.
bool ReadWholeFile(FILEREADER* source, const char* fileName, std::string& bytes)
{
  if (!fileName)
    return false;
  // Declared outside the block below so that the default reader lives until the function ends;
  // source only borrows it.
  std::unique_ptr<FILEREADER> ownSource;
  if (!source)
  {
    ownSource = std::make_unique<FILEREADER_FOLDER>();
    source = ownSource.get();
  }
  if (!source->OpenFile(fileName, FILE_MODE_BINARY, 0))
  {
    // Pointing source at the temporary reader lets the reading and the Close below act on
    // whichever reader opened the file.
    source = g_AppFrame ? g_AppFrame->GetTempReader() : nullptr;
    if (!source || !source->OpenFile(fileName, FILE_MODE_BINARY, 0))
      return false;
  }
  const int64_t size = source->GetSize();
  const char* data = source->GetData();
  // Without a data pointer the read fails, even when the size is 0.
  const bool ok = data && size >= 0;
  if (ok)
    bytes.assign(data, size_t(size));
  source->Close();
  return ok;
}

// Deleter for unique_ptr: COM objects are given back with Release, not delete, and this way each
// return path does it.
struct RELEASE_COM
{
  void operator()(IDirect3DUnknown9* object) const
  {
    if (object)
      object->Release();
  }
};

// The texture saved in a file format into memory; empty on failure.
std::string SaveTexture(IDirect3DTexture9* texture, D3DXIMAGE_FILEFORMAT format)
{
  ID3DXBuffer* buffer = nullptr;
  if (FAILED(D3DXSaveTextureToFileInMemory(&buffer, format, texture, nullptr)) || !buffer)
    return std::string();
  // The string copies by size, since image bytes may hold zeros; the buffer is released after the
  // copy.
  std::unique_ptr<ID3DXBuffer, RELEASE_COM> owned(buffer);
  return std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
}

// Every texel of a 32-bit texture becomes its alpha as an opaque grey.
bool ReplaceColourByAlpha(IDirect3DTexture9* texture, UINT width, UINT height)
{
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
    return false;
  for (UINT y = 0; y < height; ++y)
  {
    // Pitch is the distance between rows in bytes and may exceed width * 4, so the step is taken
    // on a byte pointer.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
    for (UINT x = 0; x < width; ++x)
    {
      // Alpha is the top byte: 0x80FF0000 gives 0x80 and becomes 0xFF808080.
      const uint32_t alpha = row[x] >> 24;
      row[x] = 0xFF000000u | (alpha << 16) | (alpha << 8) | alpha;
    }
  }
  texture->UnlockRect(0);
  return true;
}

// Empty when the name cannot be changed, which AddImageToArchive takes as a reason to keep the
// original file.
std::string WithExtension(const char* name, const char* extension)
{
  char buffer[1024];
  return ChangeFileExtension(buffer, sizeof buffer, name, extension) ? std::string(buffer) : std::string();
}

// The zlib stream's header and check sum around the deflated bytes.
constexpr size_t ZLIB_HEADER_SIZE = 2;
constexpr size_t ZLIB_TRAILER_SIZE = 4;
} // namespace

bool WriteArchiveEntry(FILEWRITER* writer, const char* entryName, const void* data, size_t size, bool method69)
{
  if (!writer || !entryName || (!data && size))
    return false;
  const size_t nameLength = std::strlen(entryName);
  // The header holds the name length in 16 bits and both sizes in 32.
  if (nameLength > 0xFFFF || size > std::numeric_limits<uint32_t>::max())
    return false;
  // The compressor makes nothing of no bytes: a file of none is the one
  // final block that holds nothing, which readers inflate to no bytes.
  static constexpr uint8_t EMPTY_DEFLATE[] = {0x03, 0x00};
  size_t packedSize = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> packed(size ? CompressBuffer(data, size, &packedSize) : nullptr,
                                                        &std::free);
  // A result shorter than the 6 wrapper bytes would make the subtraction below wrap round to a
  // huge size.
  if (size && (!packed || packedSize < ZLIB_HEADER_SIZE + ZLIB_TRAILER_SIZE))
    return false;
  // ZIP stores the bare deflate stream, so the zlib wrapper is cut off: of 100 packed bytes, 94
  // are written, starting at the third.
  const uint8_t* deflated = size ? packed.get() + ZLIB_HEADER_SIZE : EMPTY_DEFLATE;
  const size_t deflatedSize = size ? packedSize - ZLIB_HEADER_SIZE - ZLIB_TRAILER_SIZE : sizeof EMPTY_DEFLATE;
  // The skip length of method 69 is a signed 32-bit number; the limit is applied to both methods.
  if (deflatedSize > uint32_t(std::numeric_limits<int32_t>::max()))
    return false;
  // The check value is that of the stored file, which readers verify after
  // inflating.
  const uint32_t crc = ZipCrc32(data, size);
  // The flags word of 0 says that check value and sizes stand in this header, not after the data,
  // so compression must be finished before the first write. The field order is fixed by the ZIP
  // format, and the last word declares no extra field.
  bool ok = writer->WriteUInt(0x04034B50) && writer->WriteWord(20) && writer->WriteWord(0) &&
            writer->WriteWord(method69 ? 69 : 8) && writer->WriteWord(0x6D4B) && writer->WriteWord(0x3370) &&
            writer->WriteUInt(crc) && writer->WriteUInt(uint32_t(deflatedSize)) && writer->WriteUInt(uint32_t(size)) &&
            writer->WriteWord(uint16_t(nameLength)) && writer->WriteWord(0);
  ok = ok && writer->Write(entryName, 1, nameLength) == nameLength;
  // These four bytes are not counted in the packed size written above.
  if (method69)
    ok = ok && writer->WriteInt(int32_t(deflatedSize));
  ok = ok && writer->Write(deflated, 1, deflatedSize) == deflatedSize;
  return ok;
}

bool AddFileToArchive(FILEWRITER* writer, const void* data, size_t size, const char* entryName, uint32_t flags)
{
  if (!writer || !entryName)
    return true;
  if (flags & ARCHIVE_COMPRESS)
  {
    WriteArchiveEntry(writer, GetFileName(entryName), data, size, (flags & ARCHIVE_METHOD_69) != 0);
    return true;
  }
  if (writer->OpenFile(entryName, FILE_MODE_BINARY, 0))
  {
    writer->Write(data, 1, size);
    writer->Close();
  }
  return true;
}

bool AddFileFromSource(FILEWRITER* writer, FILEREADER* source, const char* fileName, const char* entryName,
                       uint32_t flags)
{
  std::string bytes;
  return ReadWholeFile(source, fileName, bytes) && AddFileToArchive(writer, bytes.data(), bytes.size(), entryName, flags);
}

bool AddImageToArchive(FILEWRITER* writer, FILEREADER* source, const char* fileName, const char* entryName,
                       uint32_t flags)
{
  std::string bytes;
  if (!entryName || !ReadWholeFile(source, fileName, bytes))
    return false;
  D3DXIMAGE_INFO info = {};
  IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
  // D3DX takes the length as a UINT. Anything it does not recognise as a picture is added
  // unchanged.
  if (!device || bytes.size() > std::numeric_limits<UINT>::max() ||
      FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info)))
    return AddFileToArchive(writer, bytes.data(), bytes.size(), entryName, flags);

  D3DXIMAGE_FILEFORMAT target = D3DXIFF_DDS;
  bool withAlpha = false;
  switch (info.Format)
  {
  case D3DFMT_R8G8B8:
  case D3DFMT_X8R8G8B8:
  case D3DFMT_R5G6B5:
  case D3DFMT_X1R5G5B5:
  case D3DFMT_X4R4G4B4:
  case D3DFMT_X8B8G8R8:
    target = D3DXIFF_JPG;
    break;
  // JPEG has no alpha channel, so the alpha goes into a second picture further down.
  case D3DFMT_A8R8G8B8:
    target = D3DXIFF_JPG;
    withAlpha = true;
    break;
  default:
    break;
  }
  const bool fits = info.Width <= PACKAGED_IMAGE_LIMIT && info.Height <= PACKAGED_IMAGE_LIMIT;
  // A picture with alpha does not take this way out, because it still has to be split.
  if (!withAlpha && fits && info.ImageFileFormat == target)
    return AddFileToArchive(writer, bytes.data(), bytes.size(), entryName, flags);

  // Each side is limited on its own: 2048 by 512 becomes 1024 by 512.
  const UINT width = std::min<UINT>(info.Width, PACKAGED_IMAGE_LIMIT);
  const UINT height = std::min<UINT>(info.Height, PACKAGED_IMAGE_LIMIT);
  IDirect3DTexture9* loaded = nullptr;
  // One mip level is enough for a saved picture, and a scratch texture can be locked and need not
  // be in a format the device supports. With alpha the format is forced to 32 bits, which
  // ReplaceColourByAlpha relies on.
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(bytes.size()), width, height, 1, 0,
                                                 withAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN, D3DPOOL_SCRATCH,
                                                 D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
                                                 &loaded)) ||
      !loaded)
    return AddFileToArchive(writer, bytes.data(), bytes.size(), entryName, flags);
  std::unique_ptr<IDirect3DTexture9, RELEASE_COM> texture(loaded);

  // The colour must be saved before ReplaceColourByAlpha overwrites the same texture.
  const std::string converted = SaveTexture(texture.get(), target);
  const std::string convertedName = WithExtension(entryName, target == D3DXIFF_JPG ? "jpg" : "dds");
  // Here the original still carries its alpha, so no separate alpha picture is added. A conversion
  // of equal size is accepted.
  if (converted.empty() || convertedName.empty() || converted.size() > bytes.size())
    return AddFileToArchive(writer, bytes.data(), bytes.size(), entryName, flags);
  AddFileToArchive(writer, converted.data(), converted.size(), convertedName.c_str(), flags);
  if (withAlpha && ReplaceColourByAlpha(texture.get(), width, height))
  {
    std::string alphaName = entryName;
    const char* extension = GetFileExtension(alphaName.c_str());
    // The extra 1 removes the dot: "wall.tga" is cut to "wall" and becomes "wall_alpha.png".
    if (extension && *extension)
      alphaName.resize(size_t(extension - alphaName.c_str()) - 1);
    alphaName += "_alpha.png";
    // PNG is lossless, so the alpha values survive exactly.
    const std::string alpha = SaveTexture(texture.get(), D3DXIFF_PNG);
    if (!alpha.empty())
      AddFileToArchive(writer, alpha.data(), alpha.size(), alphaName.c_str(), flags);
  }
  return true;
}

void ResetNamedTemporaryCounter()
{
  g_NamedTemporaryCounter = 0;
}

// Only the folders are made, not the file, so the name is not reserved on disk; the counter has
// moved on, and the next call tries another number.
char* MakeNamedTemporaryFilename(const char* title, const char* folder, const char* extension)
{
  std::string base;
  if (folder)
    base = folder;
  else
  {
    base = GetTempFolder();
    if (base.empty())
      return nullptr;
  }
  // The format below adds its own separator.
  while (!base.empty() && (base.back() == '\\' || base.back() == '/'))
    base.pop_back();
  std::string cleanTitle;
  // The limit counts kept characters, not those read: "My: Game!" gives "My Game". The cast is
  // needed because isalnum is undefined for negative values.
  for (const char* p = title ? title : ""; *p && cleanTitle.size() < 15; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)) || std::strchr(" _-~", *p))
      cleanTitle += *p;
  if (cleanTitle.empty())
    cleanTitle = "VarnelGame";
  // One full round of the counter, wherever it starts; 99999 is followed by 0, which keeps the
  // number at five digits.
  for (int attempt = 0; attempt < 100000; ++attempt)
  {
    char name[1024];
    std::snprintf(name, sizeof name, "%s\\%s_%05d.%s", base.c_str(), cleanTitle.c_str(), g_NamedTemporaryCounter,
                  extension ? extension : "");
    g_NamedTemporaryCounter = (g_NamedTemporaryCounter + 1) % 100000;
    if (FileExistsByStat(name))
      continue;
    CreateFoldersForPath(name);
    return DuplicateString(name);
  }
  // Reached when a file exists under each number tried.
  return nullptr;
}

#pragma once
// Writing a game's files as entries of a ZIP archive (the format the archive
// source reads), or as plain files of a folder writer, and naming the
// temporary files made on the way.

#include <cstddef>
#include <cstdint>

class FILEREADER;
class FILEWRITER;

// Flags of the adding helpers.
enum : uint32_t
{
  ARCHIVE_COMPRESS = 1,  // a ZIP entry in the writer's current file; else a file of the writer
  ARCHIVE_METHOD_69 = 2, // the entry carries a skip length before its data
};

// A ZIP local header, the name and the deflated data (method 8, or 69 with
// the skip length that readers of that method expect); no data makes an
// entry of no bytes. False when the data cannot be compressed or does not
// fit the header's fields.
bool WriteArchiveEntry(FILEWRITER* writer, const char* entryName, const void* data, size_t size, bool method69);
// With ARCHIVE_COMPRESS an entry named by the entry name's file part;
// otherwise the data becomes the file of that name in the writer.
bool AddFileToArchive(FILEWRITER* writer, const void* data, size_t size, const char* entryName, uint32_t flags);
// The whole file read through the source (a folder reader of the current
// folder when none is given, then the temporary folder), then added.
bool AddFileFromSource(FILEWRITER* writer, FILEREADER* source, const char* fileName, const char* entryName,
                       uint32_t flags);
// A picture made fit for a package: pictures without alpha as JPEG, 32-bit
// pictures with alpha as JPEG plus "<entry>_alpha.png" holding the alpha,
// others as DDS, at most 1024 pixels each way. A converted picture is taken
// only when it is not larger than the file; without a device, or when the
// picture is already fit, the file is added as it is.
bool AddImageToArchive(FILEWRITER* writer, FILEREADER* source, const char* fileName, const char* entryName,
                       uint32_t flags);
// "folder\title_00000.ext": the title cut to 15 of its letters, digits and
// " _-~", the first counter value no file has; its folders are made. A new
// text (std::free); null when no folder is given and the temporary folder
// cannot be found.
char* MakeNamedTemporaryFilename(const char* title, const char* folder, const char* extension);
// Starts the counter of MakeNamedTemporaryFilename again (tests).
void ResetNamedTemporaryCounter();

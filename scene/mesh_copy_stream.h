#pragma once
// A file source over files held in memory. Meshes copy themselves through it
// (a chunk written into a MEMORY_STREAM is read back as a file), and tools,
// tests and fuzzers serve object files from it without touching the disk.

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"

class MESH_COPY_STREAM : public FILEREADER_BUFFERED
{
public:
    explicit MESH_COPY_STREAM(const char* sourceName = "memory");
    ~MESH_COPY_STREAM() override;

    // Adds (or replaces) a file of the source.
    void AddFile(const char* name, const void* data, size_t size);
    void RemoveAllFiles();

    int GetType() const override { return FILEWRITER_KIND_MEMORY; }
    intptr_t Open(const char* name, int mode, uint32_t flags) override;
    int FileExists(const char* name) override;
    int BuildFileList() override;
    FILEREADER* Clone() override;

private:
    struct FILE_ENTRY
    {
        std::string m_Name;
        std::vector<uint8_t> m_Bytes;
    };
    const FILE_ENTRY* Find(const char* name) const;

    std::vector<FILE_ENTRY> m_Files;
};

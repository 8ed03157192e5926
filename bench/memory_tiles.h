#pragma once
// Tiles written into memory and served by name, so the tile benchmarks build
// worlds without touching the disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/file_reader_buffered.h"
#include "core/memory_stream.h"
#include "worldcompiler/tile_file_writer.h"

inline std::vector<uint8_t> TileBytes(const SCENE_RECORD& tile)
{
    MEMORY_STREAM stream;
    tile.WriteTileFile(stream);
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}

// Named files held in memory; opening one makes it the current file.
class MEMORY_FILES : public FILEREADER_BUFFERED
{
public:
    std::map<std::string, std::vector<uint8_t>> m_Files;
    int GetType() const override { return FILEREADER_KIND_FOLDER; }
    intptr_t Open(const char* name, int, uint32_t) override
    {
        const auto found = m_Files.find(name ? name : "");
        if (found == m_Files.end())
            return 0;
        char* block = static_cast<char*>(std::malloc(found->second.size() + 1));
        std::memcpy(block, found->second.data(), found->second.size());
        block[found->second.size()] = 0;
        SetBuffer(block, int64_t(found->second.size()));
        return 1;
    }
    int BuildFileList() override { return 0; }
    FILEREADER* Clone() override { return nullptr; }
};

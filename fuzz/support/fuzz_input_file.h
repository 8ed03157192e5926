#pragma once
// For targets whose reader opens a file by name: one private folder per run
// (made on first use in $TMPDIR, else /tmp, removed at exit) holding the
// input under the name given. The paths are plain character blocks, so the
// clean-up at exit never meets a destroyed string.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz_input_file
{
inline char g_Folder[4096];
inline char g_Path[4096 + 64];

inline void Remove()
{
    std::remove(g_Path);
    rmdir(g_Folder);
}
} // namespace fuzz_input_file

// The input written to `fileName` in the run's folder; its path, or null when
// it cannot be written. `prefix` names the folder.
inline const char* WriteFuzzInputFile(const uint8_t* data, size_t size, const char* prefix, const char* fileName)
{
    using namespace fuzz_input_file;
    static const bool made = [prefix] {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(g_Folder, sizeof g_Folder, "%s/%s_XXXXXX", base && *base ? base : "/tmp", prefix);
        if (!mkdtemp(g_Folder))
            return false;
        std::atexit(Remove);
        return true;
    }();
    if (!made)
        return nullptr;
    std::snprintf(g_Path, sizeof g_Path, "%s/%s", g_Folder, fileName);
    std::FILE* file = std::fopen(g_Path, "wb");
    if (!file)
        return nullptr;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written ? g_Path : nullptr;
}

/*
 * Keeps named byte blocks in memory and serves them through the buffered reader interface. Files
 * go in through AddFile, lookups for reading pass through Find, which ignores case, and Open hands
 * the base class a separate copy of the bytes, so reading works apart from the stored entry.
 */
#include "scene/mesh_copy_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

MESH_COPY_STREAM::MESH_COPY_STREAM(const char* sourceName)
{
    SetSource(sourceName && *sourceName ? sourceName : "memory");
}

MESH_COPY_STREAM::~MESH_COPY_STREAM() = default;

void MESH_COPY_STREAM::AddFile(const char* name, const void* data, size_t size)
{
    if (!name)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (FILE_ENTRY& entry : m_Files)
        if (strcasecmp(entry.m_Name.c_str(), name) == 0)
        {
            // The entry keeps its first name, so the list of names is unaffected and is not freed
            // here. Null data stores an empty file.
            entry.m_Bytes.assign(bytes, bytes + (data ? size : 0));
            return;
        }
    m_Files.push_back(FILE_ENTRY{name, std::vector<uint8_t>(bytes, bytes + (data ? size : 0))});
    FreeFileList();
}

void MESH_COPY_STREAM::RemoveAllFiles()
{
    Close();
    m_Files.clear();
    FreeFileList();
}

const MESH_COPY_STREAM::FILE_ENTRY* MESH_COPY_STREAM::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (const FILE_ENTRY& entry : m_Files)
        if (strcasecmp(entry.m_Name.c_str(), name) == 0)
            return &entry;
    return nullptr;
}

intptr_t MESH_COPY_STREAM::Open(const char* name, int mode, uint32_t)
{
    const FILE_ENTRY* entry = Find(name);
    if (!entry || mode == FILE_MODE_MMIO)
        return 0;
    // One byte more than the file holds, for the zero put at the end; SetBuffer gets the size
    // without it.
    char* block = static_cast<char*>(std::malloc(entry->m_Bytes.size() + 1));
    if (!block)
        return 0;
    if (!entry->m_Bytes.empty())
        std::memcpy(block, entry->m_Bytes.data(), entry->m_Bytes.size());
    block[entry->m_Bytes.size()] = 0;
    SetBuffer(block, int64_t(entry->m_Bytes.size()));
    m_CurrentMode = mode;
    return 1;
}

int MESH_COPY_STREAM::FileExists(const char* name)
{
    return Find(name) ? 1 : 0;
}

int MESH_COPY_STREAM::BuildFileList()
{
    for (const FILE_ENTRY& entry : m_Files)
        AppendToFileList(entry.m_Name.c_str());
    return 1;
}

FILEREADER* MESH_COPY_STREAM::Clone()
{
    auto* clone = new (std::nothrow) MESH_COPY_STREAM(GetName());
    if (!clone)
        return nullptr;
    // Copies the bytes too, so later AddFile calls on either stream don't show in the other.
    clone->m_Files = m_Files;
    CopySettingsTo(*clone);
    return clone;
}

#pragma once
// Small name helpers shared by the file sources.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_reader.h"

// "%s\%s" of a folder and a name, with separators made "\" and doubled ones
// folded (the form every source builds its paths in).
std::string JoinSourcePath(const char* folder, const char* name);
// Whether a full system path lies in a folder (or is the folder), ignoring case.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// Writes a length in 7-bit groups, most significant first; the byte count (1 to 4).
int EncodePackedLength(uint32_t n, uint8_t out[4]);
// The diagnostic trace's allocation-failure report.
void ReportOutOfMemory(const char* where, int line);
// The names of the files (not folders) of a folder (the current one when
// null or empty) appended to the list, skipping names it holds already.
void ListFilesOfFolder(const char* folder, FILE_LIST& list);

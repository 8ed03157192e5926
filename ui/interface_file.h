#pragma once
// The interface file: a keyword text ("default.asc") that describes the whole
// element tree, read by searching forward for each key in a fixed order. The
// members INTERFACE_ROOT::ReadInterface, SCREEN::ReadDefinition and
// INTERFACE_ELEMENT::LoadImages are defined with the reader, beside these.
//
// The text is outside input: every count, nesting level and text is bounded,
// and a malformed file fails the parse with a message that names the line,
// never reads past the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class INTERFACE_ROOT;
class INTERFACE_ELEMENT;

// The longest name, tooltip or file name taken from the file.
constexpr size_t INTERFACE_TEXT_LIMIT = 1024;
// The deepest nesting of screens and scroll bars below the root.
constexpr int INTERFACE_DEPTH_LIMIT = 32;
// The largest count a "*NUM_SCREENS" or "*NUM_CONTROLS" may announce.
constexpr int32_t INTERFACE_COUNT_LIMIT = 32768;
// Rectangle coordinates lie within -limit to limit.
constexpr int32_t INTERFACE_COORDINATE_LIMIT = 65536;
// The widest and tallest text or hypertext box (its text is drawn into a
// picture of its size).
constexpr int32_t INTERFACE_BOX_LIMIT = 4096;

// Parses the text (size bytes, no terminator needed) into the root: the
// header, and with createChildren the screens below it. 1 on success; 0 with
// the reason in *message (when given) otherwise. What was built before a
// failure stays in the root, which the caller then destroys.
int ReadInterfaceText(INTERFACE_ROOT& root, const char* text, size_t size, int createChildren, std::string* message);

// The variant for an extension file without "*DIMENSIONS": its screens are
// put first among the screens of the root's screen with the index.
int ReadInterfaceExtensionText(INTERFACE_ROOT& root, const char* text, size_t size, int screenIndex,
                               std::string* message);

// The file-name part of a name from the file: what follows the last "\", "/"
// or ":"; empty for "NONE", an empty part, "." and "..".
std::string GetInterfaceFileName(const char* name, size_t length);

// Writes the four sample keys, each "<prefix><key> \"NONE\"" on a line, as a
// definition's samples are written. Returns 1 (0 without a file).
int WriteSampleLines(std::FILE* file, const char* prefix);

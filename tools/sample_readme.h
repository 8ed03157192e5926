#pragma once
#include <string>

// The sample's readme: a few paragraphs that the start page's hypertext box
// shows, written beside the interface archive as a Rich Text page (a bold
// title, then the paragraphs).

// The name the player looks for beside its interface archive.
constexpr const char* SAMPLE_README_NAME = "readme.rtf";

// The paragraphs as plain text (LF line ends, blank lines between them).
const char* GetSampleReadmeText();

// The page as Rich Text: the first paragraph bold, each paragraph ended by
// an empty line.
std::string GetSampleReadmeRtf();

// Writes the page as `folder`/readme.rtf with the disk writer. False when
// the folder does not exist or the file cannot be written whole.
bool WriteSampleReadme(const char* folder);

#pragma once
// The sample's "readme.txt": a few paragraphs of plain text that the start
// page's hypertext box shows, written beside the interface archive.

// The name the player looks for beside its interface archive.
constexpr const char* SAMPLE_README_NAME = "readme.txt";

// The text as written (LF line ends).
const char* GetSampleReadmeText();

// Writes the text as `folder`/readme.txt with the disk writer. False when the
// folder does not exist or the file cannot be written whole.
bool WriteSampleReadme(const char* folder);

#pragma once
// Messages of the scene compiler: printed on the renderer's text console
// when one is attached, on the standard output in the compiler program, and
// always written to the diagnostic trace, so that a compile without a
// console never fails silently. A world built inside the player keeps its
// standard output clean: the trace shows them there.

#include <string>

// printf-style; the text is cut at 4095 characters.
void PrintCompilerMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the messages also go to the standard output (off until set; the
// compiler program sets it).
void SetCompilerMessagesOnStandardOutput(bool shown);

// Whether a loop over `count` items shows its "\r" progress line at `index`:
// the first item, every hundredth part of the count and the last. Progress
// lines go to the log too, so a large scene's loops must not print per item.
inline bool IsCompilerProgressStep(int index, int count)
{
    const int step = count > 100 ? count / 100 : 1;
    return index % step == 0 || index + 1 == count;
}

// A file in an output folder (none: the working folder), joined with the
// separator the folder's own name uses, so that the paths the compile makes
// and prints are in the user's form.
std::string JoinOutputPath(const std::string& folder, const std::string& file);

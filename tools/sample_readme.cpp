/*
 * Turns one built-in plain text into a small Rich Text page and saves it to disk. The page is
 * rebuilt from the text at each write, so wording is changed in the text and markup in the
 * conversion. Line ends are the only structure carried over.
 */
#include "tools/sample_readme.h"

#include <cstring>
#include <string>

#include "core/disk_source.h"

const char* GetSampleReadmeText()
{
    // Blank lines part the paragraphs. The first word is the one the
    // end-to-end check double-clicks.
    return "Welcome to the player.\n"
           "\n"
           "Open a game with the first button below, or play the last one again "
           "with the second; the third tells about the player and its keys. The "
           "notes box beside this text keeps whatever you type while the player "
           "runs.\n"
           "\n"
           "This box is read-only: click into it and use the arrow keys, Page Up "
           "and Page Down to scroll, drag over text to select it, or double-click "
           "a word to select that word. Ctrl+C copies the selection, and Ctrl+V "
           "pastes it into the notes.\n"
           "\n"
           "Games are made with the kit's editor and exported as one file, which "
           "carries everything the game needs. The sample game shows a few rooms, "
           "some props and pickups, and characters that walk between them.\n"
           "\n"
           "A digital camera lies by the ball near the start. Press F6 or the camera "
           "button to take pictures of the world, step through them, delete them "
           "or write a note for each; when the game ends or you close the player, "
           "you are offered to save them as a storyboard.\n";
}

std::string GetSampleReadmeRtf()
{
    // Font sizes count half points, so fs20 is 10 point. The bold group opened here is closed by
    // the text's first line end, so the text must hold at least one for the braces to balance.
    std::string page = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 {\\b ";
    bool first = true;
    for (const char* c = GetSampleReadmeText(); *c; ++c)
    {
        if (*c == '\n')
        {
            // A paragraph ends at its line end; the blank line after it is
            // the empty line between paragraphs.
            if (first)
                page += "}";
            first = false;
            page += "\\par\n";
            continue;
        }
        // Backslash and braces are Rich Text's own marks and need a backslash before them; other
        // characters go through unchanged, so the text should stay plain ASCII.
        if (*c == '\\' || *c == '{' || *c == '}')
            page += '\\';
        page += *c;
    }
    return page + "}\n";
}

bool WriteSampleReadme(const char* folder)
{
    FILEWRITER_DISK writer;
    if (!folder || !writer.SetSource(folder) || !writer.OpenFile(SAMPLE_README_NAME, FILE_MODE_BINARY))
        return false;
    const std::string page = GetSampleReadmeRtf();
    // Items of one byte make the returned count comparable with the page's length; a short write
    // gives false once the file is closed.
    const bool written = writer.Write(page.data(), 1, page.size()) == page.size();
    writer.Close();
    return written;
}

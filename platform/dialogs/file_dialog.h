#pragma once
// The common open and save dialogs.
//
// A dialog is the "zenity" program run as a child process with a fixed list of
// arguments (never through a shell), its answer read from its output. Without
// that program the user is told that the file can be named on the command line
// instead, and the dialog answers Cancel. Tests install a hook that answers
// every dialog in place of the program.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"

// Dialog flags.
enum : DWORD
{
  OFN_READONLY = 0x00000001,
  OFN_OVERWRITEPROMPT = 0x00000002,
  OFN_HIDEREADONLY = 0x00000004,
  OFN_NOCHANGEDIR = 0x00000008,
  OFN_PATHMUSTEXIST = 0x00000800,
  OFN_FILEMUSTEXIST = 0x00001000,
};

struct OPENFILENAMEA
{
  DWORD lStructSize = sizeof(OPENFILENAMEA);
  HWND hwndOwner = nullptr;
  // Pairs of texts, each ending in a zero, the list ending in a second zero:
  // a description, then its patterns separated by ";".
  const char* lpstrFilter = nullptr;
  // In: the proposed file name (may be empty). Out: the chosen path.
  char* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  // Added (after a ".") to a chosen name that has no extension.
  const char* lpstrDefExt = nullptr;
  // In: the filter shown first (1-based; 0 or out of range: the first). Out:
  // the filter the user chose, 0 when the dialog program cannot tell.
  DWORD nFilterIndex = 0;
};

// True when a file was chosen and fits the caller's buffer (then in lpstrFile).
BOOL GetOpenFileNameA(OPENFILENAMEA* request);
BOOL GetSaveFileNameA(OPENFILENAMEA* request);

// Why the last dialog answered false: 0 when the user cancelled (or the
// answer was refused, e.g. a file that must exist does not); otherwise the
// dialog did not work, so the caller cannot take the false for a Cancel.
enum : DWORD
{
  CDERR_INITIALIZATION = 0x0002, // the dialog program could not be run
  CDERR_DIALOGFAILURE = 0xFFFF,  // it ran but failed
  FNERR_BUFFERTOOSMALL = 0x3003, // the chosen path does not fit lpstrFile
};
DWORD CommDlgExtendedError();

// A test hook answers every dialog: true with the chosen path in `chosen`, or
// false for Cancel. It may set the request's nFilterIndex to the filter it
// chose (it holds the filter shown first when the hook is called). An empty
// function removes it.
using FILE_DIALOG_HOOK = std::function<bool(OPENFILENAMEA& request, bool save, std::string& chosen)>;
void SetFileDialogHook(FILE_DIALOG_HOOK hook);

// The program run for a dialog ("zenity", looked up on PATH, by default); an
// empty name restores the default. A path containing "/" is run as it is.
void SetFileDialogProgram(const std::string& program);

// The arguments the dialog program is given for a request (without the
// program's own name).
std::vector<std::string> BuildFileDialogArguments(const OPENFILENAMEA& request, bool save);

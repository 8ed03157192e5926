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
};

// True when a file was chosen and fits the caller's buffer (then in lpstrFile).
BOOL GetOpenFileNameA(OPENFILENAMEA* request);
BOOL GetSaveFileNameA(OPENFILENAMEA* request);

// A test hook answers every dialog: true with the chosen path in `chosen`, or
// false for Cancel. An empty function removes it.
using FILE_DIALOG_HOOK = std::function<bool(const OPENFILENAMEA& request, bool save, std::string& chosen)>;
void SetFileDialogHook(FILE_DIALOG_HOOK hook);

// The program run for a dialog ("zenity", looked up on PATH, by default); an
// empty name restores the default. A path containing "/" is run as it is.
void SetFileDialogProgram(const std::string& program);

// The arguments the dialog program is given for a request (without the
// program's own name).
std::vector<std::string> BuildFileDialogArguments(const OPENFILENAMEA& request, bool save);

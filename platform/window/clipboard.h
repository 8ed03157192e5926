#pragma once
// Movable global memory blocks and the clipboard, in the shape of the Windows
// calls (our own declarations). Text (CF_TEXT, CF_OEMTEXT: Windows-1252 with
// CR LF line ends) goes through SDL's clipboard as UTF-8 with LF line ends, so
// other programs see it; every other format (registered ones, CF_DIB) lives in
// a store inside the process. When SDL's clipboard cannot be used (no video),
// the store keeps the text too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/window/window.h"

// A block of global memory; null is no block. Handles are checked: one that
// is no live block is refused, never followed.
#ifndef VARNEL_HANDLE_DEFINED
#define VARNEL_HANDLE_DEFINED
typedef void* HANDLE;
#endif
typedef void* HGLOBAL;

// Allocation flags. Blocks are always movable and zero-filled here.
enum : UINT
{
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_DDESHARE = 0x2000,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
};
// Blocks larger than this are refused.
inline constexpr size_t GLOBAL_MEMORY_MAX_BYTES = size_t{1} << 28;

// Null when the size is 0 or above the cap.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's bytes (null for a handle that is no live block); counts a lock.
void* GlobalLock(HGLOBAL block);
// Nonzero while the block stays locked after this call.
BOOL GlobalUnlock(HGLOBAL block);
// Null on success; the handle back when it is no live block.
HGLOBAL GlobalFree(HGLOBAL block);
// Bytes of the block, 0 for a handle that is no live block.
size_t GlobalSize(HGLOBAL block);

// Standard formats.
enum : UINT
{
  CF_TEXT = 1,
  CF_BITMAP = 2,
  CF_OEMTEXT = 7,
  CF_DIB = 8,
  CF_UNICODETEXT = 13,
};

// One opener at a time; the owner may be null.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open: drops every format (frees their blocks) and
// clears SDL's text.
BOOL EmptyClipboard();
// Needs the clipboard open. On success the clipboard owns the block (the
// caller must not free it) and the handle is returned; on failure null, and
// the block stays the caller's. Text is read up to its terminator or the end of
// the block. A CF_DIB must hold a whole uncompressed bitmap (header, colour
// table and rows) or it is refused.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Needs the clipboard open. The block belongs to the clipboard: valid until
// the clipboard is emptied or the same format is asked for again. Text comes
// back as Windows-1252 with CR LF line ends (characters it lacks become '?').
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The same number for the same name (case ignored), 0xC000-0xFFFF; 0 for an
// empty name.
UINT RegisterClipboardFormatA(const char* name);

// For tests: empties the store and closes the clipboard.
void ResetClipboardForTests();
// Whether text reaches SDL's clipboard (false: the store keeps it).
bool ClipboardUsesSystemText();

// Windows-1252 <-> UTF-8, for the clipboard and its tests. Bytes the code page
// leaves undefined map to the C1 controls of the same number; characters
// outside it and invalid UTF-8 become '?'.
std::string Utf8FromWindows1252(const std::string& text);
std::string Windows1252FromUtf8(const std::string& text);

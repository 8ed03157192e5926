#pragma once
// Windows-style paths and URLs inside the system. A separator is "\", "/" or
// ":"; the separator these functions write is "\". Functions that write into a
// caller's buffer take its size and never write past it.

#include <cstddef>

// The position after the last separator; the path itself when it has none.
const char* GetFileName(const char* path);
inline char* GetFileName(char* path) { return const_cast<char*>(GetFileName(static_cast<const char*>(path))); }
// In place: cuts the path just after its last separator (which stays); a
// separator in the first position does not count.
char* GetFolderPart(char* path);
// The position after the last "." when it follows the last separator and is
// not the first character; null otherwise; an empty path itself.
const char* GetFileExtension(const char* path);
inline char* GetFileExtension(char* path) { return const_cast<char*>(GetFileExtension(static_cast<const char*>(path))); }
// In place: cuts the "." and the extension.
char* RemoveFileExtension(char* path);
// dst (of `size` bytes) receives the path with its extension replaced by `ext`
// (none when ext is null). dst may be the path itself. When dst is another
// buffer and the extension already equals ext ignoring case, the path's own
// spelling stays. Null when the result does not fit (dst then holds an empty text).
char* ChangeFileExtension(char* dst, size_t size, const char* path, const char* ext);
// Whether the character ends a folder or drive name: "\", "/" or ":".
bool IsPathSeparator(char c);
// In place: removes every trailing "\" and "/".
char* StripTrailingSeparators(char* path);
// In place: appends "\" unless the path ends with "\", "/" or ":"; false when
// the buffer of `size` bytes has no room for it.
bool AddTrailingSeparator(char* path, size_t size);
// In place: removes a first character that is a separator.
char* RemoveLeadingSeparator(char* path);
// In place: every separator after an optional drive ("C:") becomes "\", pairs
// of backslashes become one, and "%20" becomes a blank.
char* NormalisePathSeparators(char* path);
// Formats into the buffer (cut at its size), then NormalisePathSeparators.
char* FormatPath(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// URLs.
// After the first "://" and any "/" that follow; the text itself without "://".
const char* SkipUrlScheme(const char* text);
// In place: only the host name remains.
char* GetUrlHost(char* url);
// The folder and file part after the host; null when there is none.
const char* GetUrlPath(const char* url);
inline char* GetUrlPath(char* url) { return const_cast<char*>(GetUrlPath(static_cast<const char*>(url))); }

/*
 * Cuts, joins and rewrites paths and URLs held as NUL-terminated text, mostly in the caller's own
 * buffer. Two private helpers carry the shared work: one finds the last separator, the other steps
 * past an http scheme. The extension functions build on the lookup in GetFileExtension, and
 * FormatPath ends by normalising what it printed. The read-only lookups return pointers into the
 * text they were given, so a result lives only as long as that text.
 */
#include "core/path_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/string_utils.h"

bool IsPathSeparator(char c)
{
  return c == '\\' || c == '/' || c == ':';
}

namespace
{
const char* LastSeparator(const char* path)
{
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (IsPathSeparator(*p))
      last = p;
  return last;
}

// The position after "http://" or else "http:\\" (ignoring case); the start of
// the url when it holds neither.
const char* AfterHttpScheme(const char* url)
{
  // Both spellings of the scheme are seven characters long, hence the same step for either.
  if (const char* found = FindTextNoCase(url, "http://"))
    return found + 7;
  if (const char* found = FindTextNoCase(url, "http:\\\\"))
    return found + 7;
  return url;
}
} // namespace

const char* GetFileName(const char* path)
{
  if (!path)
    return nullptr;
  const char* last = LastSeparator(path);
  return last ? last + 1 : path;
}

char* GetFolderPart(char* path)
{
  if (!path || !*path)
    return path;
  // Searching from the second character leaves a leading separator uncounted: "\a" becomes empty,
  // while "C:\a\b.txt" becomes "C:\a\".
  const char* last = LastSeparator(path + 1);
  if (!last)
    path[0] = 0;
  else
    path[last - path + 1] = 0;
  return path;
}

const char* GetFileExtension(const char* path)
{
  if (!path)
    return nullptr;
  if (!*path)
    return path;
  const char* dot = std::strrchr(path, '.');
  if (!dot || dot == path)
    return nullptr;
  const char* last = LastSeparator(path);
  // A dot before the last separator belongs to a folder, so "a.b\c" has no extension.
  if (last && last > dot)
    return nullptr;
  return dot + 1;
}

char* RemoveFileExtension(char* path)
{
  if (!path || !*path)
    return path;
  // The path is not empty here, so a non-null result lies just after a dot and ext[-1] is that
  // dot.
  if (char* ext = GetFileExtension(path))
    ext[-1] = 0;
  return path;
}

char* ChangeFileExtension(char* dst, size_t size, const char* path, const char* ext)
{
  if (!dst || size == 0)
    return nullptr;
  if (!path)
  {
    dst[0] = 0;
    return nullptr;
  }
  size_t length = std::strlen(path);
  if (dst != path)
  {
    const char* own = GetFileExtension(path);
    if (own && *path && ext && strcasecmp(own, ext) == 0)
    {
      if (length >= size)
      {
        dst[0] = 0;
        return nullptr;
      }
      std::memmove(dst, path, length + 1);
      return dst;
    }
  }
  const char* own = GetFileExtension(path);
  // The stem ends before the dot: for "a.txt" own is at 2 and stem is 1. The *path test matters
  // because an empty path returns itself as its extension, which would give -1.
  size_t stem = (own && *path) ? static_cast<size_t>(own - 1 - path) : length;
  size_t extra = ext ? 1 + std::strlen(ext) : 0;
  // Equality fails too, since the NUL needs a byte: "a.txt" to "bmp" gives 1 + 4 = 5 and needs a
  // size of 6.
  if (stem + extra >= size)
  {
    if (dst != path)
      dst[0] = 0;
    return nullptr;
  }
  if (dst != path)
    std::memmove(dst, path, stem);
  dst[stem] = 0;
  if (ext)
  {
    dst[stem] = '.';
    std::memcpy(dst + stem + 1, ext, extra - 1);
    dst[stem + extra] = 0;
  }
  return dst;
}

char* StripTrailingSeparators(char* path)
{
  if (!path)
    return path;
  size_t n = std::strlen(path);
  while (n > 0 && (path[n - 1] == '\\' || path[n - 1] == '/'))
    path[--n] = 0;
  return path;
}

bool AddTrailingSeparator(char* path, size_t size)
{
  if (!path)
    return false;
  size_t n = strnlen(path, size);
  if (n > 0 && IsPathSeparator(path[n - 1]))
    return true;
  if (n + 2 > size)
    return false;
  path[n] = '\\';
  path[n + 1] = 0;
  return true;
}

char* RemoveLeadingSeparator(char* path)
{
  if (path && IsPathSeparator(path[0]))
    std::memmove(path, path + 1, std::strlen(path));
  return path;
}

char* NormalisePathSeparators(char* path)
{
  if (!path)
    return path;
  size_t start = 0;
  if (((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':')
    start = 2;
  for (char* p = path + start; *p; ++p)
    if (IsPathSeparator(*p))
      *p = '\\';
  // Pairs of backslashes become one, left to right without overlap.
  char* out = path + start;
  // Reading and writing share the buffer, as out never overtakes in. Three backslashes in a row
  // leave two, because a pair is consumed whole.
  for (const char* in = path + start; *in;)
  {
    if (in[0] == '\\' && in[1] == '\\')
    {
      *out++ = '\\';
      in += 2;
    }
    else
      *out++ = *in++;
  }
  *out = 0;
  out = path;
  for (const char* in = path; *in;)
  {
    if (in[0] == '%' && in[1] == '2' && in[2] == '0')
    {
      *out++ = ' ';
      in += 3;
    }
    else
      *out++ = *in++;
  }
  *out = 0;
  return path;
}

char* FormatPath(char* buffer, size_t size, const char* format, ...)
{
  if (!buffer || size == 0)
    return buffer;
  // Emptied before printing, so the buffer cannot also serve as one of the format's text
  // arguments.
  buffer[0] = 0;
  if (!format)
    return buffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return NormalisePathSeparators(buffer);
}

const char* SkipUrlScheme(const char* text)
{
  if (!text || !*text)
    return text;
  const char* found = std::strstr(text, "://");
  if (!found)
    return text;
  found += 3;
  while (*found == '/')
    ++found;
  return found;
}

char* GetUrlHost(char* url)
{
  if (!url)
    return url;
  const char* host = AfterHttpScheme(url);
  size_t n = 0;
  while (host[n] && host[n] != ':' && host[n] != '\\' && host[n] != '/')
    ++n;
  std::memmove(url, host, n);
  url[n] = 0;
  return url;
}

const char* GetUrlPath(const char* url)
{
  if (!url || !*url)
    return url;
  const char* p = AfterHttpScheme(url);
  while (*p && !IsPathSeparator(*p))
    ++p;
  if (!*p)
    return nullptr;
  while (IsPathSeparator(*p))
    ++p;
  return *p ? p : nullptr;
}

/*
 * Serves the files of a web folder through WinINet, holding each one whole in memory. SetSource
 * splits the address and opens the connection that Download needs; Open and BuildFileList both
 * fetch through Download, the first passing the block to the buffered reader and the second
 * cutting it into names. The user name and referrer are shared by every reader in the process. The
 * name is read when SetSource connects, so it has to be set before that, while the referrer is
 * read afresh for each request.
 */
#include "core/http_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/file_reader_names.h"
#include "core/read_limits.h"
#include "platform/net/wininet.h"

namespace
{
std::string s_UserName = "HalvernApplication";
std::string s_Referrer = "http://www.halvern.com/";

// The null entry ends the list, since HttpOpenRequestA is given no count.
const char* const ACCEPT_TYPES[] = {"application\\x-varnelplayer", "Application\\*", "App\\*", "Image\\*", "Text\\*",
                                    "Audio\\*", "Video\\*", "*", nullptr};

constexpr int DOWNLOAD_ATTEMPTS = 6;

// Splits a web address into host, port and folder path ("http://host:port/a/b").
void SplitUrl(const char* url, std::string& host, int& port, std::string& path, bool& hasPath)
{
  // After "http://" (else "http:\\") found anywhere, else from the start.
  auto after = [url](const char* scheme) -> const char* {
    const size_t length = std::strlen(scheme);
    for (const char* p = url; *p; ++p)
      if (strncasecmp(p, scheme, length) == 0)
        return p + length;
    return nullptr;
  };
  const char* start = after("http://");
  if (!start)
    start = after("http:\\\\");
  if (!start)
    start = url;
  const char* end = start;
  // From here "host:8080\a\b/" gives host "host", port 8080 and path "a/b".
  while (*end && *end != ':' && *end != '\\' && *end != '/')
    ++end;
  host.assign(start, end);
  port = INTERNET_DEFAULT_HTTP_PORT;
  if (*end == ':')
  {
    const char* digits = end + 1;
    long value = 0;
    const char* p = digits;
    // The limit is tested before each digit is added, so the value cannot overflow: "99999999"
    // stops at 99999, fails the range test below and leaves the default port.
    while (*p >= '0' && *p <= '9' && value <= 65535)
      value = value * 10 + (*p++ - '0');
    if (p > digits && value > 0 && value <= 65535)
      port = int(value);
    end = p;
    // Whatever follows the digits up to the next separator is dropped, so "8080abc/x" still gives
    // port 8080 and path "x".
    while (*end && *end != '\\' && *end != '/')
      ++end;
  }
  while (*end == '\\' || *end == '/')
    ++end;
  path = end;
  for (char& c : path)
    if (c == '\\')
      c = '/';
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  hasPath = !path.empty();
}

bool IsUrlCharacter(unsigned char c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  // strchr also finds the terminating NUL, so a zero byte needs its own test. "%" is in the set so
  // that a name already holding "%20" is not escaped twice.
  return std::strchr("-._~!$&'()*+,;=:@/%", c) != nullptr && c != 0;
}
} // namespace

std::string BuildHttpRequestPath(const std::string& folderPath, const char* name)
{
  std::string joined = folderPath.empty() ? std::string(name ? name : "") : folderPath + "/" + (name ? name : "");
  // Starting with "/" means path.back() below has a character to look at, and a separator at the
  // front is not doubled. Folder "a" with name "\b c" becomes "/a/b%20c".
  std::string path = "/";
  for (char c : joined)
  {
    if (c == '\\')
      c = '/';
    if (c == '/' && path.back() == '/')
      continue;
    // Unsigned, so that a byte such as 0xE9 prints as two hex digits; a negative char would widen
    // to eight and not fit the escape buffer.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (IsUrlCharacter(byte))
    {
      path += c;
    }
    else
    {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      path += escape;
    }
  }
  return path;
}

void FILEREADER_HTTP::SetUserName(const char* name)
{
  s_UserName = name ? name : "";
}

const char* FILEREADER_HTTP::GetUserName()
{
  return s_UserName.c_str();
}

void FILEREADER_HTTP::SetReferrer(const char* url)
{
  s_Referrer = url ? url : "";
}

const char* FILEREADER_HTTP::GetReferrer()
{
  return s_Referrer.c_str();
}

FILEREADER_HTTP::FILEREADER_HTTP()
{
  m_Internet = InternetOpenA("Halvern Application", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

FILEREADER_HTTP::~FILEREADER_HTTP()
{
  FILEREADER_BUFFERED::Close();
  // The connection was opened from the session handle, so it is closed first.
  if (m_Connection)
    InternetCloseHandle(m_Connection);
  if (m_Internet)
    InternetCloseHandle(m_Internet);
}

int FILEREADER_HTTP::SetSource(const char* url)
{
  if (!url || !*url)
    return 0;
  // A reader keeps its first address until Detach: the same one again, in any case, reports 1 and
  // a different one 0.
  if (!m_SourceName.empty())
    return strcasecmp(m_SourceName.c_str(), url) == 0;
  m_SourceName = url;
  SplitUrl(url, m_Host, m_Port, m_FolderPath, m_HasFolderPath);
  if (m_Internet)
    m_Connection = InternetConnectA(m_Internet, m_Host.c_str(), uint16_t(m_Port), s_UserName.c_str(), "",
                                    INTERNET_SERVICE_HTTP, 0, 0);
  // Reports 1 even when no connection was made; the null handle then makes Download and Open fail.
  return 1;
}

int FILEREADER_HTTP::Detach()
{
  m_Host.clear();
  m_FolderPath.clear();
  m_HasFolderPath = false;
  m_Port = INTERNET_DEFAULT_HTTP_PORT;
  if (m_Connection)
  {
    InternetCloseHandle(m_Connection);
    m_Connection = nullptr;
  }
  Close();
  m_SourceName.clear();
  return 1;
}

char* FILEREADER_HTTP::Download(const char* name, int64_t* outLength)
{
  if (!m_Connection || !name)
    return nullptr;
  const std::string path = BuildHttpRequestPath(m_FolderPath, name);
  HINTERNET request = nullptr;
  bool answered = false;
  // The first attempt may be answered from the cache, while later ones force a reload from the
  // server. That is why a 404 is final only from the second attempt on; other failures use up the
  // remaining attempts.
  for (int attempt = 1; attempt <= DOWNLOAD_ATTEMPTS && !answered; ++attempt)
  {
    if (m_StopFlag)
      break;
    if (request)
      InternetCloseHandle(request);
    const uint32_t flags = attempt == 1 ? INTERNET_FLAG_NO_UI : (INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI);
    request = HttpOpenRequestA(m_Connection, "GET", path.c_str(), nullptr, s_Referrer.c_str(), ACCEPT_TYPES, flags, 0);
    if (!request)
      return nullptr;
    if (outLength)
      *outLength = 0;
    if (!HttpSendRequestA(request, nullptr, 0, nullptr, 0))
      continue;
    char status[5] = {0};
    uint32_t statusLength = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &statusLength, nullptr))
      continue;
    const int code = std::atoi(status);
    if (code == 200)
      answered = true;
    else if (code == 404 && attempt >= 2)
      break;
  }
  if (!answered)
  {
    if (request)
      InternetCloseHandle(request);
    return nullptr;
  }

  std::vector<char> body;
  // The first read asks for about a hundredth of the expected size, 501 bytes for 50000, and later
  // ones for 2048. The added 1 matters when the size is unknown: a read of zero bytes would look
  // like the end of the body.
  std::vector<char> chunk(size_t(m_ExpectedSize > 0 ? m_ExpectedSize / 100 : 0) + 1);
  bool failed = false;
  for (;;)
  {
    uint32_t got = 0;
    if (!InternetReadFile(request, chunk.data(), uint32_t(chunk.size()), &got))
    {
      // A body cut short is no file.
      failed = true;
      break;
    }
    if (got == 0)
      break;
    // A server decides how much it sends: past the ceiling the file is refused
    // rather than held.
    if (!IsWithinWholeReadLimit(uint64_t(body.size()) + got, name))
    {
      failed = true;
      break;
    }
    body.insert(body.end(), chunk.data(), chunk.data() + got);
    if (m_ExpectedSize > 0)
      ReportProgress(float(double(body.size()) / double(m_ExpectedSize)));
    if (m_StopFlag)
    {
      failed = true;
      break;
    }
    chunk.resize(2048);
  }
  InternetCloseHandle(request);
  // The flag is read again because the loop leaves at the end of the body without testing it.
  if (failed || m_StopFlag)
    return nullptr;
  // The extra byte holds the NUL and is not counted in outLength. It also gives an empty file a
  // block of its own, so that null can only mean failure.
  char* block = static_cast<char*>(std::malloc(body.size() + 1));
  if (!block)
  {
    ReportOutOfMemory("FILEREADER_HTTP", __LINE__);
    return nullptr;
  }
  if (!body.empty())
    std::memcpy(block, body.data(), body.size());
  block[body.size()] = 0;
  if (outLength)
    *outLength = int64_t(body.size());
  return block;
}

intptr_t FILEREADER_HTTP::Open(const char* name, int mode, uint32_t)
{
  if (!m_Connection)
    return 0;
  int64_t size = 0;
  char* data = Download(name, &size);
  if (!data)
    return 0;
  SetBuffer(data, size);
  if (mode == FILE_MODE_TEXT)
    FoldLineEnds(true);
  if (mode == FILE_MODE_MMIO)
    return OpenMmioOverData();
  return 1;
}

int FILEREADER_HTTP::BuildFileList()
{
  int64_t size = 0;
  char* text = Download("filelist.txt", &size);
  if (!text)
    return 0;
  // The old list goes only once the new text has arrived, so a failed download leaves it in place.
  FreeFileList();
  m_FileList = new FILE_LIST;
  int64_t start = 0;
  // Runs one step past the last byte so that a final name without a line end is added too. With
  // "a\r\nb", "a" is added at 1, the empty run at 2 is skipped, and "b" is added at 4.
  for (int64_t i = 0; i <= size; ++i)
  {
    if (i == size || text[i] == '\r' || text[i] == '\n')
    {
      if (i > start)
      {
        const std::string name(text + start, size_t(i - start));
        AppendToFileList(name.c_str());
      }
      start = i + 1;
    }
  }
  std::free(text);
  return m_FileList->GetCount();
}

FILEREADER* FILEREADER_HTTP::Clone()
{
  auto* clone = new FILEREADER_HTTP;
  // SetSource gives the copy its own connection, made with the user name as it stands now rather
  // than as it was when this reader connected.
  if (GetName())
    clone->SetSource(GetName());
  CopySettingsTo(*clone);
  return clone;
}

int64_t GetUrlContentLength(const char* url)
{
  if (!url || !*url)
    return 0;
  HINTERNET internet = InternetOpenA("VarnelPlayer", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!internet)
    return 0;
  int64_t length = 0;
  if (HINTERNET request = InternetOpenUrlA(internet, url, nullptr, 0, INTERNET_FLAG_RESYNCHRONIZE, 0))
  {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    // The number flag asks for a 32-bit value instead of text. An answer without a Content-Length
    // header fails the query and leaves the length at 0.
    if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr))
      length = value;
    InternetCloseHandle(request);
  }
  InternetCloseHandle(internet);
  return length;
}

/*
 * Offers session, connection and request handles over a blocking HTTP backend. A child handle
 * starts as a copy of its parent, so agent and login travel down to the request by value. Sending
 * goes through Perform, which fetches the whole answer into the request; status, headers and body
 * are then served from that memory without more traffic. Queries and reads therefore need a
 * request that has been answered. Failures leave their reason in a per-thread error code.
 */
#include "platform/net/wininet.h"

#include "platform/net/http_backend.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// One struct serves the three kinds, with m_Kind telling which fields count. It holds no link to
// its parent, so closing a parent leaves its children usable.
struct INTERNET_HANDLE
{
  enum KIND
  {
    SESSION,
    CONNECTION,
    REQUEST,
  };

  KIND m_Kind = SESSION;
  std::string m_Agent;
  // Connection.
  std::string m_Host;
  uint16_t m_Port = INTERNET_DEFAULT_HTTP_PORT;
  std::string m_User;
  std::string m_Password;
  // Request.
  std::string m_Url;
  std::string m_Referrer;
  std::string m_Accept;
  uint32_t m_Flags = 0;
  // Set when an answer with a nonzero status came, even an error such as 404 or a cut body;
  // queries and reads are refused without it.
  bool m_Sent = false;
  bool m_Complete = false; // the whole body came
  long m_Status = 0;
  std::string m_Headers; // of the last answer (after redirects)
  std::vector<char> m_Body;
  // Bytes of m_Body already handed out; stays between 0 and m_Body.size(), which InternetReadFile
  // relies on when it subtracts.
  size_t m_ReadPosition = 0;
};

namespace
{
thread_local uint32_t t_LastError = ERROR_INTERNET_SUCCESS;

// Returns false so that a bool call can record its error and leave in one statement; calls that
// return a handle add their own nullptr.
bool Fail(uint32_t error)
{
  t_LastError = error;
  return false;
}

// The value of a header of the answer, without surrounding blanks.
bool FindHeader(const std::string& headers, const char* name, std::string& value)
{
  const size_t nameLength = std::strlen(name);
  size_t start = 0;
  while (start < headers.size())
  {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos)
      end = headers.size();
    const std::string line = headers.substr(start, end - start);
    // The length test makes line[nameLength] readable, and the colon keeps a longer name with the
    // same beginning from matching. Header names compare without regard to case.
    if (line.size() > nameLength && strncasecmp(line.c_str(), name, nameLength) == 0 && line[nameLength] == ':')
    {
      size_t from = nameLength + 1;
      size_t to = line.size();
      while (from < to && (line[from] == ' ' || line[from] == '\t'))
        ++from;
      // Lines are split at '\n', so the '\r' of the line ending is still here. "Content-Length:
      // 1234\r" gives "1234".
      while (to > from && (line[to - 1] == '\r' || line[to - 1] == ' ' || line[to - 1] == '\t'))
        --to;
      value = line.substr(from, to - from);
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Sends the request and stores the answer in it. `connection` supplies the login and may be the
// request itself; null means no login. The reset touches answer fields alone, so such sharing does
// no harm.
bool Perform(INTERNET_HANDLE* request, const std::string& agent, const INTERNET_HANDLE* connection)
{
  // The old answer goes first, so a resend that fails cannot leave an earlier body to be read.
  request->m_Body.clear();
  request->m_Headers.clear();
  request->m_ReadPosition = 0;
  request->m_Status = 0;
  request->m_Complete = false;
  request->m_Sent = false;
  HTTP_BACKEND* backend = GetHttpBackend();
  if (!backend)
    return Fail(ERROR_INTERNET_INTERNAL_ERROR);

  HTTP_TRANSFER transfer;
  transfer.m_Url = request->m_Url;
  transfer.m_Agent = agent;
  transfer.m_Referrer = request->m_Referrer;
  transfer.m_Accept = request->m_Accept;
  transfer.m_NoCache = (request->m_Flags & INTERNET_FLAG_RELOAD) != 0;
  if (connection)
  {
    transfer.m_User = connection->m_User;
    transfer.m_Password = connection->m_Password;
  }
  backend->Perform(transfer);

  // Any status counts as answered, even with a cut body: this call then succeeds, and
  // InternetReadFile reports the cut after the last byte that came.
  request->m_Sent = transfer.m_Status != 0;
  request->m_Status = transfer.m_Status;
  request->m_Complete = transfer.m_Complete;
  request->m_Headers = std::move(transfer.m_Headers);
  request->m_Body = std::move(transfer.m_Body);
  if (transfer.m_Status == 0)
    return Fail(transfer.m_CouldNotConnect ? ERROR_INTERNET_CANNOT_CONNECT : ERROR_INTERNET_CONNECTION_RESET);
  t_LastError = ERROR_INTERNET_SUCCESS;
  return true;
}

// A new handle of a kind that carries on what its parent knows.
INTERNET_HANDLE* NewHandle(INTERNET_HANDLE::KIND kind, const INTERNET_HANDLE* parent)
{
  // The copy is what carries agent, host, port and login from parent to child.
  auto* handle = new INTERNET_HANDLE(*parent);
  handle->m_Kind = kind;
  return handle;
}

bool IsKind(HINTERNET handle, INTERNET_HANDLE::KIND kind)
{
  return handle && handle->m_Kind == kind;
}

// The brackets keep the address's own colons apart from the one before the port: "::1" becomes
// "[::1]", while a bracketed address or a plain name is unchanged.
std::string HostForUrl(const std::string& host)
{
  // A literal IPv6 address goes in brackets.
  if (host.find(':') != std::string::npos && (host.empty() || host[0] != '['))
    return "[" + host + "]";
  return host;
}
} // namespace

uint32_t InternetGetLastError()
{
  return t_LastError;
}

HINTERNET InternetOpenA(const char* agent, uint32_t, const char*, const char*, uint32_t)
{
  // No traffic yet: the HTTP library is loaded by the first request, since
  // programs open a session at start whether or not they read over the network.
  auto* session = new INTERNET_HANDLE;
  session->m_Kind = INTERNET_HANDLE::SESSION;
  session->m_Agent = agent ? agent : "";
  return session;
}

HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, uint16_t port, const char* userName,
                           const char* password, uint32_t service, uint32_t, uintptr_t)
{
  if (!IsKind(internet, INTERNET_HANDLE::SESSION) || !serverName || !*serverName || service != INTERNET_SERVICE_HTTP)
  {
    Fail(ERROR_INTERNET_INVALID_HANDLE);
    return nullptr;
  }
  INTERNET_HANDLE* connection = NewHandle(INTERNET_HANDLE::CONNECTION, internet);
  connection->m_Host = serverName;
  // Port 0 stands for the default, 80.
  connection->m_Port = port ? port : INTERNET_DEFAULT_HTTP_PORT;
  connection->m_User = userName ? userName : "";
  connection->m_Password = password ? password : "";
  return connection;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* path, const char*,
                           const char* referrer, const char* const* acceptTypes, uint32_t flags, uintptr_t)
{
  // A null verb counts as GET, in any letter case; other verbs are refused because the backend can
  // carry out nothing else.
  if (!IsKind(connection, INTERNET_HANDLE::CONNECTION) || (verb && strcasecmp(verb, "GET") != 0))
  {
    Fail(ERROR_INTERNET_INVALID_HANDLE);
    return nullptr;
  }
  INTERNET_HANDLE* request = NewHandle(INTERNET_HANDLE::REQUEST, connection);
  std::string target = path && *path ? path : "/";
  if (target[0] != '/')
    target.insert(target.begin(), '/');
  char port[16];
  std::snprintf(port, sizeof port, ":%u", unsigned(request->m_Port));
  request->m_Url = "http://" + HostForUrl(request->m_Host) + port + target;
  request->m_Referrer = referrer ? referrer : "";
  for (const char* const* type = acceptTypes; type && *type; ++type)
  {
    if (!request->m_Accept.empty())
      request->m_Accept += ", ";
    request->m_Accept += *type;
  }
  request->m_Flags = flags;
  return request;
}

bool HttpSendRequestA(HINTERNET request, const char*, uint32_t, const void*, uint32_t)
{
  if (!IsKind(request, INTERNET_HANDLE::REQUEST))
    return Fail(ERROR_INTERNET_INVALID_HANDLE);
  // The request passes itself as the connection, since it holds its own copy of the login.
  return Perform(request, request->m_Agent, request);
}

bool HttpQueryInfoA(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength, uint32_t*)
{
  if (!IsKind(request, INTERNET_HANDLE::REQUEST) || !request->m_Sent || !bufferLength)
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  std::string text;
  // The number flag is masked off to find the item asked for: 0x20000013 leaves 19, the status
  // code.
  switch (infoLevel & ~HTTP_QUERY_FLAG_NUMBER)
  {
  case HTTP_QUERY_STATUS_CODE:
    text = std::to_string(request->m_Status);
    break;
  case HTTP_QUERY_CONTENT_LENGTH:
    if (!FindHeader(request->m_Headers, "Content-Length", text))
      return Fail(ERROR_INTERNET_HEADER_NOT_FOUND);
    break;
  default:
    return Fail(ERROR_INTERNET_HEADER_NOT_FOUND);
  }
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER)
  {
    if (*bufferLength < sizeof(uint32_t) || !buffer)
    {
      *bufferLength = sizeof(uint32_t);
      return Fail(ERROR_INTERNET_INSUFFICIENT_BUFFER);
    }
    const uint32_t number = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    // Copied as bytes because a void pointer promises no alignment for a uint32_t.
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof number;
    return true;
  }
  // The room must include the NUL, but the length reported on success does not: status "200" needs
  // 4 and then reports 3.
  if (!buffer || *bufferLength < text.size() + 1)
  {
    *bufferLength = uint32_t(text.size() + 1);
    return Fail(ERROR_INTERNET_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = uint32_t(text.size());
  return true;
}

bool InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read)
{
  // Cleared before the checks, so a failed call also reports no bytes.
  if (read)
    *read = 0;
  if (!IsKind(request, INTERNET_HANDLE::REQUEST) || !request->m_Sent || !read || (!buffer && toRead > 0))
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const size_t left = request->m_Body.size() - request->m_ReadPosition;
  if (left == 0)
  {
    if (!request->m_Complete)
      return Fail(ERROR_INTERNET_CONNECTION_RESET);
    return true;
  }
  // With 10 bytes held and 4 asked for at a time, the calls give 4, 4 and 2; the next finds
  // nothing left and ends or fails by m_Complete.
  const size_t n = toRead < left ? toRead : left;
  std::memcpy(buffer, request->m_Body.data() + request->m_ReadPosition, n);
  request->m_ReadPosition += n;
  *read = uint32_t(n);
  return true;
}

HINTERNET InternetOpenUrlA(HINTERNET internet, const char* url, const char*, uint32_t, uint32_t flags, uintptr_t)
{
  if (!IsKind(internet, INTERNET_HANDLE::SESSION) || !url || !*url)
  {
    Fail(ERROR_INTERNET_INVALID_HANDLE);
    return nullptr;
  }
  INTERNET_HANDLE* request = NewHandle(INTERNET_HANDLE::REQUEST, internet);
  request->m_Url = url;
  if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0)
    request->m_Url = "http://" + request->m_Url;
  request->m_Flags = flags;
  if (!Perform(request, request->m_Agent, nullptr))
  {
    // No caller has seen this handle yet, so it is freed here; the reason set by Perform stays
    // available from InternetGetLastError.
    delete request;
    return nullptr;
  }
  return request;
}

bool InternetCloseHandle(HINTERNET handle)
{
  if (!handle)
    return Fail(ERROR_INTERNET_INVALID_HANDLE);
  delete handle;
  return true;
}

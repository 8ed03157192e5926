// The internet module: HTTP GET through libcurl.
#include <curl/curl.h>

#include <cstring>

#include "platform/net/http_backend.h"

namespace
{
// libcurl delivers the body in pieces, so they are appended in turn. Returning a count other than
// n would make libcurl abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
  auto* transfer = static_cast<HTTP_TRANSFER*>(user);
  const size_t n = size * count;
  transfer->m_Body.insert(transfer->m_Body.end(), data, data + n);
  return n;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user)
{
  auto* transfer = static_cast<HTTP_TRANSFER*>(user);
  const size_t n = size * count;
  // A new status line starts the headers of another answer (a redirect's).
  if (n >= 5 && std::strncmp(data, "HTTP/", 5) == 0)
    transfer->m_Headers.clear();
  transfer->m_Headers.append(data, n);
  return n;
}

class CURL_BACKEND final : public HTTP_BACKEND
{
public:
  // libcurl's global setup has to run before the first handle is made; the static instance in
  // VarnelNetBackend sees to that.
  CURL_BACKEND() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  void Perform(HTTP_TRANSFER& transfer) override
  {
    // The collectors append, so a transfer used a second time must start with its old answer
    // cleared.
    transfer.m_Body.clear();
    transfer.m_Headers.clear();
    transfer.m_Status = 0;
    transfer.m_Complete = false;
    transfer.m_CouldNotConnect = false;
    CURL* curl = curl_easy_init();
    if (!curl)
    {
      // Nothing was sent and m_Status stays 0; the flag makes the caller report a failed
      // connection rather than a broken one.
      transfer.m_CouldNotConnect = true;
      return;
    }

    curl_slist* headers = nullptr;
    if (!transfer.m_Accept.empty())
      headers = curl_slist_append(headers, ("Accept: " + transfer.m_Accept).c_str());
    if (transfer.m_NoCache)
    {
      headers = curl_slist_append(headers, "Cache-Control: no-cache");
      headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    curl_easy_setopt(curl, CURLOPT_URL, transfer.m_Url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect ends the transfer with an error: its 3xx status is still recorded, but
    // m_Complete is false.
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the transfer instead of blocking forever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!transfer.m_Agent.empty())
      curl_easy_setopt(curl, CURLOPT_USERAGENT, transfer.m_Agent.c_str());
    if (!transfer.m_Referrer.empty())
      curl_easy_setopt(curl, CURLOPT_REFERER, transfer.m_Referrer.c_str());
    if (!transfer.m_User.empty())
    {
      curl_easy_setopt(curl, CURLOPT_USERNAME, transfer.m_User.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, transfer.m_Password.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    if (headers)
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl does not copy the header list, so it is freed only after the transfer; the status
    // had to be read while the handle still existed.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    transfer.m_Status = status;
    // A body cut off after a 200 answer gives m_Status 200 with m_Complete false, so the caller
    // can still use the part that came.
    transfer.m_Complete = result == CURLE_OK;
    transfer.m_CouldNotConnect = status == 0 && result == CURLE_COULDNT_CONNECT;
  }
};
} // namespace

extern "C" __attribute__((visibility("default"))) HTTP_BACKEND* VarnelNetBackend()
{
  // Made once, on the first call, which the layer makes from one place only.
  static CURL_BACKEND backend;
  // The module keeps ownership; callers must not delete the backend.
  return &backend;
}

#pragma once
// A small HTTP server on the loopback address for tests: it binds port 0 (the
// system picks a free one), answers GET requests from a table of canned
// responses on its own thread, and records every request it saw. Unknown
// paths answer 404.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HTTP_TEST_RESPONSE
{
  int m_Status = 200;
  std::string m_Body;
  // When not -1, only this many bytes of the body are sent (after a
  // Content-Length of the whole body) before the connection is closed.
  int64_t m_CutAfter = -1;
};

struct HTTP_TEST_REQUEST
{
  std::string m_Path;    // the request target as sent
  std::string m_Headers; // the header lines as sent
};

class HTTP_TEST_SERVER
{
public:
  HTTP_TEST_SERVER();
  ~HTTP_TEST_SERVER();
  HTTP_TEST_SERVER(const HTTP_TEST_SERVER&) = delete;
  HTTP_TEST_SERVER& operator=(const HTTP_TEST_SERVER&) = delete;

  int GetPort() const { return m_Port; }
  // "http://127.0.0.1:<port>" followed by the path given.
  std::string GetUrl(const std::string& path = "") const;
  // The answer to a GET of exactly this target ("/folder/file").
  void SetResponse(const std::string& target, const HTTP_TEST_RESPONSE& response);
  void SetFile(const std::string& target, const std::string& body) { SetResponse(target, {200, body, -1}); }
  std::vector<HTTP_TEST_REQUEST> GetRequests() const;
  int CountRequests(const std::string& target) const;

private:
  void Serve();
  void Answer(int connection);

  int m_Listener = -1;
  int m_Port = 0;
  std::atomic<bool> m_Stop{false};
  mutable std::mutex m_Lock;
  std::map<std::string, HTTP_TEST_RESPONSE> m_Responses;
  std::vector<HTTP_TEST_REQUEST> m_Requests;
  std::thread m_Thread;
};

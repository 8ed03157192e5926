/*
 * The constructor opens the listening socket and starts a thread in Serve, which accepts one
 * connection at a time and passes it to Answer. The test's thread sets responses and reads the
 * request log meanwhile, so m_Lock guards both tables.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a client
// that hung up into an error return instead of a SIGPIPE that would end the test process.
void SendAll(int connection, const char* data, size_t n)
{
  while (n > 0)
  {
    const ssize_t sent = ::send(connection, data, n, MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    data += sent;
    n -= size_t(sent);
  }
}

const char* Reason(int status)
{
  switch (status)
  {
  case 200: return "OK";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  default: return "Status";
  }
}
} // namespace

HTTP_TEST_SERVER::HTTP_TEST_SERVER()
{
  m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_Listener < 0)
    throw std::runtime_error("socket");
  const int yes = 1;
  ::setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_Listener, 16) != 0)
    throw std::runtime_error("bind");
  // The bound address is read back to learn which port the system picked. This comes before the
  // thread starts, so m_Port does not change once Serve runs.
  socklen_t length = sizeof address;
  ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_Port = ntohs(address.sin_port);
  m_Thread = std::thread([this] { Serve(); });
}

HTTP_TEST_SERVER::~HTTP_TEST_SERVER()
{
  // The thread must be joined before the listener is closed, since Serve still polls it. An idle
  // server notices m_Stop within about 50 ms.
  m_Stop = true;
  if (m_Thread.joinable())
    m_Thread.join();
  ::close(m_Listener);
}

std::string HTTP_TEST_SERVER::GetUrl(const std::string& path) const
{
  return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

void HTTP_TEST_SERVER::SetResponse(const std::string& target, const HTTP_TEST_RESPONSE& response)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Responses[target] = response;
}

std::vector<HTTP_TEST_REQUEST> HTTP_TEST_SERVER::GetRequests() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Requests;
}

int HTTP_TEST_SERVER::CountRequests(const std::string& target) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  int count = 0;
  for (const HTTP_TEST_REQUEST& request : m_Requests)
    count += request.m_Path == target;
  return count;
}

void HTTP_TEST_SERVER::Serve()
{
  while (!m_Stop)
  {
    pollfd waiting{m_Listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0)
      continue;
    const int connection = ::accept(m_Listener, nullptr, nullptr);
    if (connection < 0)
      continue;
    Answer(connection);
    ::close(connection);
  }
}

void HTTP_TEST_SERVER::Answer(int connection)
{
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
  {
    pollfd waiting{connection, POLLIN, 0};
    // A client that stays silent for two seconds is dropped, neither answered nor recorded.
    if (::poll(&waiting, 1, 2000) <= 0)
      return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0)
      return;
    request.append(buffer, size_t(got));
  }
  const size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const size_t first = line.find(' ');
  const size_t second = line.find(' ', first + 1);
  HTTP_TEST_REQUEST seen;
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a". The method is not looked
  // at.
  seen.m_Path = first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
  seen.m_Headers = request.substr(lineEnd + 2);
  HTTP_TEST_RESPONSE response{404, "not here", -1};
  {
    // The request is recorded before the answer goes out, so a client that has its answer can
    // already count it. The response is copied, so sending needs no lock.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Requests.push_back(seen);
    const auto found = m_Responses.find(seen.m_Path);
    if (found != m_Responses.end())
      response = found->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.m_Status) + " " + Reason(response.m_Status) +
                     "\r\nContent-Length: " + std::to_string(response.m_Body.size()) + "\r\nConnection: close\r\n\r\n";
  SendAll(connection, head.data(), head.size());
  size_t n = response.m_Body.size();
  // A cut of 0 sends the head alone; one at or beyond the body's size changes nothing.
  if (response.m_CutAfter >= 0 && size_t(response.m_CutAfter) < n)
    n = size_t(response.m_CutAfter);
  SendAll(connection, response.m_Body.data(), n);
}

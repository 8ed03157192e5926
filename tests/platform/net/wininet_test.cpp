// The HTTP layer on its own: status, headers, body in chunks, cut bodies,
// refused connections.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/net/wininet.h"
#include "tests/support/http_test_server.h"

namespace
{
// The server is a member, so it is built before SetUp runs and its port is known when the
// connection is opened. A request handle from Get belongs to the test, which closes it before
// TearDown closes the two handles above it.
struct WININET : ::testing::Test
{
  HTTP_TEST_SERVER m_Server;
  HINTERNET m_Internet = nullptr;
  HINTERNET m_Connection = nullptr;

  void SetUp() override
  {
    m_Internet = InternetOpenA("tests", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(m_Internet, nullptr);
    m_Connection = InternetConnectA(m_Internet, "127.0.0.1", uint16_t(m_Server.GetPort()), "", "",
                                    INTERNET_SERVICE_HTTP, 0, 0);
    ASSERT_NE(m_Connection, nullptr);
  }

  void TearDown() override
  {
    // Handles are closed from the inside out: the connection hangs on the session, so the session
    // goes last.
    InternetCloseHandle(m_Connection);
    InternetCloseHandle(m_Internet);
  }

  // The checks in here are EXPECT and not ASSERT, because a fatal gtest assertion can only be used
  // in a function that returns void.
  HINTERNET Get(const char* path, uint32_t flags = 0)
  {
    // The null entry ends the list. The entries before it reach the server as one header, joined
    // with a comma and a space.
    const char* accept[] = {"Text\\*", "*", nullptr};
    HINTERNET request = HttpOpenRequestA(m_Connection, "GET", path, nullptr, "http://referrer/", accept, flags, 0);
    EXPECT_NE(request, nullptr);
    EXPECT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    return request;
  }

  std::string Status(HINTERNET request)
  {
    // Three digits and the terminator need four bytes. Zeroing the array keeps the result a valid
    // string even when the query fails.
    char status[5] = {};
    uint32_t length = sizeof status;
    EXPECT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr));
    return status;
  }
};
} // namespace

TEST_F(WININET, AnswersStatusLengthAndBodyInChunks)
{
  m_Server.SetFile("/a/file.txt", "0123456789");
  HINTERNET request = Get("/a/file.txt");
  EXPECT_EQ(Status(request), "200");
  // With the number flag the answer is a binary 32-bit value, so the buffer is an integer and its
  // size is passed in bytes.
  uint32_t length = 0;
  uint32_t size = sizeof length;
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr));
  EXPECT_EQ(length, 10u);
  // Four bytes are too few for the ten of the body, so at least three reads must bring data, for
  // example 4, 4 and 2. A successful read of zero bytes then marks the end.
  char buffer[4];
  std::string body;
  uint32_t got = 0;
  while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0)
    body.append(buffer, got);
  EXPECT_EQ(body, "0123456789");
  EXPECT_EQ(got, 0u);
  InternetCloseHandle(request);
  const std::vector<HTTP_TEST_REQUEST> seen = m_Server.GetRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].m_Headers.find("User-Agent: tests"), std::string::npos);
  EXPECT_NE(seen[0].m_Headers.find("Accept: Text\\*, *"), std::string::npos);
}

TEST_F(WININET, StatusTextNeedsRoomForItsTerminator)
{
  m_Server.SetResponse("/e", {500, "", -1});
  HINTERNET request = Get("/e", INTERNET_FLAG_RELOAD);
  // "500" fits in three bytes but its terminator does not. The failed query reports the 4 bytes
  // needed and leaves the request usable, so Status can ask again.
  char small[3];
  uint32_t length = sizeof small;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, small, &length, nullptr));
  EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Status(request), "500");
  InternetCloseHandle(request);
  // An HTTP error is still an answer: Get expects the send to succeed, and only the status tells
  // of the 404.
  HINTERNET unknown = Get("/unknown");
  EXPECT_EQ(Status(unknown), "404");
  InternetCloseHandle(unknown);
}

TEST_F(WININET, ACutBodyFailsAfterWhatCame)
{
  m_Server.SetResponse("/cut", {200, std::string(4000, 'x'), 1000});
  HINTERNET request = Get("/cut");
  EXPECT_EQ(Status(request), "200");
  std::string body;
  char buffer[512];
  uint32_t got = 0;
  // The result is kept outside the loop because both endings leave it: true with zero bytes is a
  // complete body, false is a broken one.
  bool ok = true;
  while ((ok = InternetReadFile(request, buffer, sizeof buffer, &got)) && got > 0)
    body.append(buffer, got);
  EXPECT_FALSE(ok);
  EXPECT_EQ(body.size(), 1000u);
  InternetCloseHandle(request);
}

TEST(WININET_CONNECTION, ARefusedConnectionFailsTheSend)
{
  int port = 0;
  {
    // The inner scope destroys the server before its port is used, which leaves a port number
    // where nothing of this test listens.
    HTTP_TEST_SERVER closed;
    port = closed.GetPort();
  }
  HINTERNET internet = InternetOpenA("tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(internet, "127.0.0.1", uint16_t(port), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/x", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  char status[5];
  uint32_t length = sizeof status;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr));
  // A session handle is not accepted where a connection handle is required.
  EXPECT_EQ(HttpOpenRequestA(internet, "GET", "/x", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(InternetConnectA(internet, "", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(internet);
}

TEST(WININET_CONNECTION, OpenUrlSendsAtOnce)
{
  HTTP_TEST_SERVER server;
  server.SetFile("/whole", "abc");
  HINTERNET internet = InternetOpenA("tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  // The handle comes back with the request already sent, so the body is read without a call to
  // HttpSendRequestA.
  HINTERNET request = InternetOpenUrlA(internet, server.GetUrl("/whole").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  char body[8] = {};
  uint32_t got = 0;
  EXPECT_TRUE(InternetReadFile(request, body, sizeof body, &got));
  EXPECT_EQ(std::string(body, got), "abc");
  InternetCloseHandle(request);
  InternetCloseHandle(internet);
}

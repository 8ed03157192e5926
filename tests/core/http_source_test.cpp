// The web folder source against a small server on the loopback address.
#include <gtest/gtest.h>
#include <string>

#include "core/composite_source.h"
#include "core/folder_source.h"
#include "core/http_source.h"
#include "core/read_limits.h"
#include "core/zip_source.h"
#include "platform/sound/mmio.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Each test gets its own server and a reader pointed at the folder /games/one; the server is
// declared first, so it outlives the reader.
struct HTTP_SOURCE : ::testing::Test
{
  HTTP_TEST_SERVER m_Server;
  FILEREADER_HTTP m_Web;

  void SetUp() override { ASSERT_TRUE(m_Web.SetSource(m_Server.GetUrl("/games/one").c_str())); }

  // Returns a marker on failure, so a failed open cannot pass for an empty file, and takes the
  // length from GetSize, so zero bytes in the content are kept.
  std::string Read(const char* name, int mode = FILE_MODE_BINARY)
  {
    if (!m_Web.OpenFile(name, mode))
      return "<failed>";
    return std::string(m_Web.GetData(), size_t(m_Web.GetSize()));
  }
};
} // namespace

TEST_F(HTTP_SOURCE, DownloadsAFileOfTheFolderOnItsPort)
{
  m_Server.SetFile("/games/one/Test.varnel", "game text");
  EXPECT_EQ(m_Web.GetPort(), m_Server.GetPort());
  EXPECT_EQ(m_Web.GetHost(), "127.0.0.1");
  // The folder is held without its leading slash; the request path puts it back.
  EXPECT_EQ(m_Web.GetFolderPath(), "games/one");
  EXPECT_EQ(Read("Test.varnel"), "game text");
  EXPECT_EQ(m_Server.CountRequests("/games/one/Test.varnel"), 1);
  EXPECT_TRUE(m_Web.IsRemote());
  EXPECT_EQ(m_Web.GetType(), FILEREADER_KIND_HTTP);
}

TEST_F(HTTP_SOURCE, RequestPathsUseSlashesAndKeepEscapes)
{
  m_Server.SetFile("/games/one/media/my%20file.txt", "escaped");
  m_Server.SetFile("/games/one/sub/two%20words.txt", "blank");
  // The %20 already in the name must be sent as it stands, not escaped again to %2520, while the
  // plain blank in the next name becomes %20. Backslashes turn into slashes in both.
  EXPECT_EQ(Read("media\\my%20file.txt"), "escaped");
  EXPECT_EQ(Read("sub\\two words.txt"), "blank");
  const std::vector<HTTP_TEST_REQUEST> requests = m_Server.GetRequests();
  ASSERT_FALSE(requests.empty());
  // The doubled backslash is one character in the string, so the header must hold a backslash here
  // and not a slash.
  EXPECT_NE(requests[0].m_Headers.find("application\\x-varnelplayer"), std::string::npos);
  EXPECT_NE(requests[0].m_Headers.find("Referer: " + std::string(FILEREADER_HTTP::GetReferrer())), std::string::npos);
}

TEST_F(HTTP_SOURCE, NotFoundIsAskedOnceMoreThenGivenUp)
{
  EXPECT_EQ(m_Web.OpenFile("missing.txt"), 0);
  EXPECT_EQ(m_Server.CountRequests("/games/one/missing.txt"), 2);
  // The second request asks caches to fetch again.
  const std::vector<HTTP_TEST_REQUEST> requests = m_Server.GetRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].m_Headers.find("no-cache"), std::string::npos);
  EXPECT_NE(requests[1].m_Headers.find("no-cache"), std::string::npos);
}

TEST_F(HTTP_SOURCE, ServerErrorsAreAskedSixTimes)
{
  m_Server.SetResponse("/games/one/broken.txt", {500, "oops", -1});
  EXPECT_EQ(m_Web.OpenFile("broken.txt"), 0);
  // A 500 may pass, so it is asked for more often than a missing file, which is given up after two
  // requests.
  EXPECT_EQ(m_Server.CountRequests("/games/one/broken.txt"), 6);
}

TEST_F(HTTP_SOURCE, ABodyPastTheCeilingIsRefused)
{
  m_Server.SetFile("/games/one/big.bin", std::string(6000, 'b'));
  m_Server.SetFile("/games/one/small.bin", std::string(4000, 's'));
  // With a ceiling of 5000 the 6000-byte body is refused and the 4000-byte one still loads.
  SetWholeReadLimit(5000);
  EXPECT_EQ(m_Web.OpenFile("big.bin"), 0);
  EXPECT_EQ(Read("small.bin"), std::string(4000, 's'));
  // The limit is not tied to one reader, so it is put back before the test ends; the 6000 bytes
  // then load.
  SetWholeReadLimit(0);
  EXPECT_EQ(Read("big.bin"), std::string(6000, 'b'));
}

TEST_F(HTTP_SOURCE, ABodyCutShortIsNoFile)
{
  m_Server.SetResponse("/games/one/cut.bin", {200, std::string(5000, 'c'), 3000});
  // A body that did not arrive whole is not handed out in part: the open fails and no data pointer
  // is left.
  EXPECT_EQ(m_Web.OpenFile("cut.bin"), 0);
  EXPECT_EQ(m_Web.GetData(), nullptr);
}

TEST_F(HTTP_SOURCE, FileListComesFromFilelistTxt)
{
  // Mixed line ends, blank lines and a last line without an end must still give exactly three
  // names.
  m_Server.SetFile("/games/one/filelist.txt", "a.txt\r\n\r\nB.TXT\n\nlast.txt");
  FILE_LIST* list = m_Web.GetFileList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_STREQ(list->GetAt(0), "a.txt");
  EXPECT_STREQ(list->GetAt(1), "B.TXT");
  EXPECT_STREQ(list->GetAt(2), "last.txt");
  // Only the bare name counts and case does not: folder\b.txt matches the listed B.TXT.
  EXPECT_TRUE(m_Web.FileExists("folder\\b.txt"));
  EXPECT_FALSE(m_Web.FileExists("c.txt"));
}

TEST_F(HTTP_SOURCE, WithoutAFileListNothingIsListed)
{
  EXPECT_EQ(m_Web.GetFileList(), nullptr);
  EXPECT_FALSE(m_Web.FileExists("a.txt"));
}

TEST_F(HTTP_SOURCE, TextModeFoldsEveryLineEndAndModeTwoGivesAMemoryFile)
{
  m_Server.SetFile("/games/one/t.txt", "a\r\nb\rc\n");
  // The pair \r\n and the lone \r each become one \n, so seven bytes shrink to six.
  EXPECT_EQ(Read("t.txt", FILE_MODE_TEXT), "a\nb\nc\n");
  m_Web.Close();
  // In this mode the result is itself the handle to read from, and the bytes keep their line ends.
  const intptr_t handle = m_Web.OpenFile("t.txt", FILE_MODE_MMIO);
  ASSERT_NE(handle, 0);
  char bytes[8] = {};
  // Asking for eight bytes yields the seven there are; the zeroed buffer supplies the terminator
  // that the string comparison needs.
  EXPECT_EQ(mmioRead(reinterpret_cast<HMMIO>(handle), bytes, 8), 7);
  EXPECT_STREQ(bytes, "a\r\nb\rc\n");
}

TEST_F(HTTP_SOURCE, ProgressIsReportedAgainstTheExpectedSize)
{
  // Static, so that the callback can write to it without a capture.
  static float last = 0.0f;
  m_Server.SetFile("/games/one/big.bin", std::string(10000, 'b'));
  m_Web.SetProgressCallback(1, [](intptr_t, float value) { last = value; return 1; }, 10000);
  EXPECT_EQ(Read("big.bin").size(), 10000u);
  EXPECT_FLOAT_EQ(last, 1.0f);
}

TEST_F(HTTP_SOURCE, TheStopFlagAbandonsTheDownload)
{
  m_Server.SetFile("/games/one/a.txt", "a");
  // Set before the open, so not even one request reaches the server.
  m_Web.SetStopFlag(1);
  EXPECT_EQ(m_Web.OpenFile("a.txt"), 0);
  EXPECT_EQ(m_Server.CountRequests("/games/one/a.txt"), 0);
}

TEST(HTTP_SOURCE_ADDRESS, AnAddressWithoutAFolderRequestsTheNameAlone)
{
  HTTP_TEST_SERVER server;
  server.SetFile("/x.txt", "root file");
  FILEREADER_HTTP web;
  ASSERT_TRUE(web.SetSource(server.GetUrl().c_str()));
  ASSERT_TRUE(web.OpenFile("x.txt"));
  EXPECT_STREQ(web.GetData(), "root file");
  // A refused address leaves the earlier one in force: the clone made next still opens x.txt from
  // the test server.
  EXPECT_FALSE(web.SetSource("http://elsewhere"));
  FILEREADER* clone = web.Clone();
  ASSERT_TRUE(clone->OpenFile("x.txt"));
  EXPECT_STREQ(clone->GetData(), "root file");
  // The clone belongs to the caller, who must delete it.
  delete clone;
  EXPECT_TRUE(web.Detach());
  EXPECT_EQ(web.OpenFile("y.txt"), 0);
  EXPECT_EQ(GetUrlContentLength(server.GetUrl("/x.txt").c_str()), 9);
}

TEST(HTTP_SOURCE_ADDRESS, RequestPathsAreBuiltFromTheFolder)
{
  // An empty folder must not produce a double slash at the start.
  EXPECT_EQ(BuildHttpRequestPath("", "a.txt"), "/a.txt");
  EXPECT_EQ(BuildHttpRequestPath("games/one", "sub\\a b.txt"), "/games/one/sub/a%20b.txt");
  // The escape is kept, but the question mark must become %3F, or it would begin the query part of
  // the address.
  EXPECT_EQ(BuildHttpRequestPath("g", "a%20b?.txt"), "/g/a%20b%3F.txt");
  EXPECT_EQ(BuildHttpRequestPath("g", "\\\\a.txt"), "/g/a.txt");
}

TEST(HTTP_SOURCE_ADDRESS, TheLoginNameIsASetting)
{
  EXPECT_STREQ(FILEREADER_HTTP::GetUserName(), "HalvernApplication");
  FILEREADER_HTTP::SetUserName("Someone");
  EXPECT_STREQ(FILEREADER_HTTP::GetUserName(), "Someone");
  // The name is shared by all readers, so the default is put back for the tests that follow.
  FILEREADER_HTTP::SetUserName("HalvernApplication");
}

TEST(HTTP_SOURCE_ADDRESS, AZipArchiveOnTheWeb)
{
  HTTP_TEST_SERVER server;
  ZIP_WRITER writer;
  writer.Add("Data/Test.varnel", "packaged game", 8);
  server.SetFile("/pack/game.zip", writer.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(server.GetUrl("/pack/game.zip").c_str()));
  EXPECT_EQ(zip.GetUnderlyingReader()->GetType(), FILEREADER_KIND_HTTP);
  // The entry is stored as Data/Test.varnel, yet the bare name in another case finds it.
  ASSERT_TRUE(zip.OpenFile("test.varnel"));
  EXPECT_STREQ(zip.GetData(), "packaged game");
  FILEREADER_ZIP missing;
  EXPECT_FALSE(missing.SetSource(server.GetUrl("/pack/none.zip").c_str()));
}

TEST(HTTP_SOURCE_ADDRESS, ACompositeTriesAnUnlistedNameInMemberOrder)
{
  HTTP_TEST_SERVER server;
  server.SetFile("/web/only-on-web.txt", "from the web");
  TEMP_FOLDER folder;
  folder.WriteFile("local.txt", "local");
  FILEREADER_COMPOSITE composite;
  auto* local = new FILEREADER_FOLDER(folder.Path().c_str());
  auto* web = new FILEREADER_HTTP;
  ASSERT_TRUE(web->SetSource(server.GetUrl("/web").c_str()));
  ASSERT_TRUE(composite.AddSource(local, true));
  ASSERT_TRUE(composite.AddSource(web, true));
  // Existence is answered from file lists, and this web folder serves no filelist.txt. Opening
  // does not rely on the lists: the local folder is tried first, then the web one delivers.
  EXPECT_FALSE(composite.FileExists("only-on-web.txt"));
  ASSERT_TRUE(composite.OpenFile("only-on-web.txt"));
  EXPECT_EQ(composite.GetCurrentMember(), web);
  EXPECT_STREQ(composite.GetData(), "from the web");
}

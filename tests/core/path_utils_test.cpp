/*
 * Checks the path helpers on literal text: splitting names, changing extensions, tidying
 * separators and taking URLs apart. Helpers that take a writable pointer are handed a local copy,
 * since a string literal must not be written to. The expected values also fix the rules at the
 * edges, above all when a helper answers null and when an empty string.
 */
#include "core/path_utils.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathUtils, FileNameAndFolderPart)
{
  // Backslash, slash and colon each end a folder part.
  EXPECT_STREQ(GetFileName("C:\\a/b:c.txt"), "c.txt");
  EXPECT_STREQ(GetFileName("plain"), "plain");
  EXPECT_STREQ(GetFileName(""), "");

  // The folder keeps its last separator, but one at the very start does not count: "\file" gives
  // "".
  struct CASE
  {
    const char* path;
    const char* folder;
  } cases[] = {
    {"file.txt", ""}, {"C:", "C:"}, {"\\file", ""}, {"x", ""}, {"C:\\a\\b.txt", "C:\\a\\"}, {"a/b/", "a/b/"},
  };
  for (const CASE& c : cases)
  {
    std::string text = c.path;
    EXPECT_STREQ(GetFolderPart(text.data()), c.folder) << c.path;
  }
}

TEST(PathUtils, Extensions)
{
  // A dot at the start of the name begins no extension, and neither does one before a separator.
  EXPECT_EQ(GetFileExtension(".hidden"), nullptr);
  EXPECT_EQ(GetFileExtension("a.b\\c"), nullptr);
  EXPECT_STREQ(GetFileExtension("a.tar.gz"), "gz");
  EXPECT_STREQ(GetFileExtension(""), "");
  std::string path = "dir.x\\file.wld";
  EXPECT_STREQ(RemoveFileExtension(path.data()), "dir.x\\file");
  // Repeating the call changes nothing, because the remaining dot belongs to the folder.
  EXPECT_STREQ(RemoveFileExtension(path.data()), "dir.x\\file");

  char other[32];
  // An extension that differs only in case is left as it is when copying to another buffer, but
  // rewritten when source and target are the same.
  EXPECT_STREQ(ChangeFileExtension(other, sizeof other, "A.PNG", "png"), "A.PNG");
  char same[32] = "A.PNG";
  EXPECT_STREQ(ChangeFileExtension(same, sizeof same, same, "png"), "A.png");
  EXPECT_STREQ(ChangeFileExtension(other, sizeof other, "game.playvarnel", "jpg"), "game.jpg");
  EXPECT_STREQ(ChangeFileExtension(other, sizeof other, "noext", "til"), "noext.til");
  EXPECT_STREQ(ChangeFileExtension(other, sizeof other, "a.b", nullptr), "a");
  char tiny[8];
  // "abc.longer" needs 11 bytes with its terminator and 8 are there: the result is null and the
  // buffer is emptied, not cut short.
  EXPECT_EQ(ChangeFileExtension(tiny, sizeof tiny, "abc.d", "longer"), nullptr);
  EXPECT_STREQ(tiny, "");
}

TEST(PathUtils, Separators)
{
  std::string path = "a\\b//";
  EXPECT_STREQ(StripTrailingSeparators(path.data()), "a\\b");
  EXPECT_EQ(StripTrailingSeparators(nullptr), nullptr);

  char buffer[6] = "abc";
  EXPECT_TRUE(AddTrailingSeparator(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc\\");
  EXPECT_TRUE(AddTrailingSeparator(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc\\");
  char full[4] = "abc";
  // Three letters and the terminator fill the four bytes, so the text stays as it was.
  EXPECT_FALSE(AddTrailingSeparator(full, sizeof full));
  EXPECT_STREQ(full, "abc");

  std::string lead = ":x";
  EXPECT_STREQ(RemoveLeadingSeparator(lead.data()), "x");

  // Pairs of separators shrink to one in a single pass, so three backslashes and four both leave
  // two. The colon stays after a letter, as in a drive, but becomes a backslash after the digit in
  // "1:2/3".
  struct CASE
  {
    const char* in;
    const char* out;
  } cases[] = {
    {"C:/a//b%20c", "C:\\a\\b c"}, {"x:y", "x:y"}, {"a\\\\\\b", "a\\\\b"}, {"a\\\\\\\\b", "a\\\\b"},
    {"1:2/3", "1\\2\\3"},          {"%2", "%2"},
  };
  for (const CASE& c : cases)
  {
    std::string text = c.in;
    EXPECT_STREQ(NormalisePathSeparators(text.data()), c.out) << c.in;
  }
}

TEST(PathUtils, FormatPathIsBoundedByTheBuffer)
{
  char buffer[16];
  // The separator that ends the folder and the one in the format merge into one.
  EXPECT_STREQ(FormatPath(buffer, sizeof buffer, "%s\\%s", "C:\\data\\", "x.til"), "C:\\data\\x.til");
  std::string longName(100, 'n');
  FormatPath(buffer, sizeof buffer, "%s\\%s", "C:", longName.c_str());
  EXPECT_EQ(std::string(buffer).size(), sizeof buffer - 1);
}

TEST(PathUtils, Urls)
{
  EXPECT_STREQ(SkipUrlScheme("http:///host/x"), "host/x");
  EXPECT_STREQ(SkipUrlScheme("host/x"), "host/x");
  std::string url = "HTTP://www.example.org/games/cave.playvarnel";
  // The path is read before GetUrlHost gets the writable buffer; keep this order.
  EXPECT_STREQ(GetUrlPath(url.c_str()), "games/cave.playvarnel");
  EXPECT_STREQ(GetUrlHost(url.data()), "www.example.org");
  std::string back = "see http:\\\\host\\\\dir\\f";
  EXPECT_STREQ(GetUrlPath(back.c_str()), "dir\\f");
  EXPECT_STREQ(GetUrlHost(back.data()), "host");
  std::string port = "http://host:8080/x";
  // A colon ends the host as a slash does, so the port opens the path.
  EXPECT_STREQ(GetUrlPath(port.c_str()), "8080/x");
  EXPECT_STREQ(GetUrlHost(port.data()), "host");
  // Null means nothing follows the host, with or without a slash; an empty URL gives "".
  EXPECT_EQ(GetUrlPath("http://host"), nullptr);
  EXPECT_EQ(GetUrlPath("http://host/"), nullptr);
  EXPECT_STREQ(GetUrlPath(""), "");
}

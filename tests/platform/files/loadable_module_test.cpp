#include "platform/files/loadable_module.h"

#include <gtest/gtest.h>

#include "platform/net/wininet.h"

#include <fstream>
#include <sstream>
#include <string>

namespace
{
bool IsMapped(const char* library)
{
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}
} // namespace

// The video and HTTP libraries are loaded only with their modules: a program
// that links every layer starts without them, and opening an internet session
// (which the player does at start) does not load them either.
TEST(LoadableModule, BackingLibrariesLoadOnlyWithTheirModule)
{
  EXPECT_FALSE(IsMapped("libavcodec"));
  EXPECT_FALSE(IsMapped("libavformat"));
  EXPECT_FALSE(IsMapped("libcurl"));
  HINTERNET session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  EXPECT_NE(session, nullptr);
  InternetCloseHandle(session);
  EXPECT_FALSE(IsMapped("libcurl"));

  // This test program is not beside the modules: they are found where the build put them.
  EXPECT_NE(FindModuleEntry("libvarnel_net.so", "VarnelNetBackend", "internet"), nullptr);
  EXPECT_TRUE(IsMapped("libcurl"));
  EXPECT_NE(FindModuleEntry("libvarnel_media.so", "VarnelMediaBackend", "media"), nullptr);
  EXPECT_TRUE(IsMapped("libavcodec"));
}

TEST(LoadableModule, FailureIsNullAndSaysWhy)
{
  struct CASE
  {
    const char* file;
    const char* entry;
    const char* reason; // part of the loader's own text
  };
  const CASE cases[] = {
    {"libvarnel_missing.so", "Entry", "libvarnel_missing.so: cannot open shared object file"},
    {"libvarnel_net.so", "NoSuchEntry", "undefined symbol: NoSuchEntry"},
  };
  for (const CASE& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindModuleEntry(c.file, c.entry, "layer"), nullptr) << c.file;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("layer: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.file), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
  }
  EXPECT_EQ(FindModuleEntry(nullptr, "Entry", "layer"), nullptr);
}

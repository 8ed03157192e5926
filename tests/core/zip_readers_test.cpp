// Both ZIP readers (the file source and the packed-archive family's) on the
// archives other tools make with ZIP64 records, on entries beyond the ceiling
// on whole reads, and on names given twice.
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "core/binary_file.h"
#include "core/disk_source.h"
#include "core/memory_stream.h"
#include "core/read_limits.h"
#include "core/zip_archive.h"
#include "core/zip_source.h"
#include "tests/core/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// The macro is a string literal, which the compiler joins with the path after it.
const std::string CORPUS = VARNEL_SOURCE_DIR "/fuzz/corpus/zip_archive/";

// Lowers the ceiling on whole reads for one test.
struct SCOPED_READ_LIMIT
{
  // The limit is global. The destructor also runs when a failed ASSERT leaves the test early, so
  // the lowered ceiling does not reach the tests that follow.
  explicit SCOPED_READ_LIMIT(uint64_t bytes) { SetWholeReadLimit(bytes); }
  ~SCOPED_READ_LIMIT() { SetWholeReadLimit(0); }
};

std::string ReadWhole(const std::string& path)
{
  BINARY_FILE file;
  if (!file.Open(path.c_str()))
    return {};
  // Seeking to the end gives the length; the second seek is needed because reading would otherwise
  // start there.
  const int64_t size = file.Seek(0, 2);
  file.Seek(0, 0);
  std::string bytes(size_t(size), '\0');
  file.Read(bytes.data(), size);
  return bytes;
}

// Returns an entry's content through the file source. A failure gives "<failed>" rather than an
// empty string, so it cannot pass for an empty entry. The data is copied out by size at once,
// before the same reader opens another entry.
std::string OpenInSource(FILEREADER_ZIP& zip, const char* name)
{
  if (!zip.OpenFile(name, FILE_MODE_BINARY))
    return "<failed>";
  return std::string(zip.GetData(), size_t(zip.GetSize()));
}

std::string LoadFromArchive(ZIP_ARCHIVE& archive, const char* name)
{
  int size = 0;
  char* data = archive.LoadEntry(name, &size);
  if (!data)
    return "<failed>";
  // The reported size is one more than the entry's content, so "small" comes back with a size of
  // 6. The buffer belongs to the caller and is released with free.
  std::string text(data, size_t(size - 1));
  std::free(data);
  return text;
}

// Looks for a part of a line, so that a message can be checked without its temporary path or exact
// wording.
bool Logged(const LOG_CAPTURE& log, const std::string& part)
{
  for (const std::string& line : log.m_Lines)
    if (line.find(part) != std::string::npos)
      return true;
  return false;
}

// One archive and the content expected under each name. The map also gives the expected entry
// count, so an extra or a missing entry is noticed.
struct ZIP64_CASE
{
  const char* m_File;
  std::map<std::string, std::string> m_Entries;
};

// Archives written by python3's zipfile (force_zip64=True; to a seekable
// file, and streamed to an unseekable one, which gives data descriptors of 24
// bytes) and by Info-ZIP (-fz, a member piped from standard input, output
// streamed to a pipe).
const ZIP64_CASE ZIP64_CASES[] = {
  {"zip64_python.zip", {{"one.txt", "one one one\n"}, {"two.txt", "two\n"}, {"three.txt", "three\n"}}},
  {"zip64_python_stream.zip", {{"one.txt", "one one one\n"}, {"two.txt", "two\n"}, {"three.txt", "three\n"}}},
  {"zip64_python_stream_stored.zip", {{"one.txt", "one one one\n"}, {"two.txt", "two\n"}, {"three.txt", "three\n"}}},
  {"zip64_infozip.zip", {{"a.txt", "hello\n"}, {"b.txt", "second file\r\n"}}},
  {"zip64_infozip_stream.zip", {{"a.txt", "hello\n"}, {"b.txt", "second file\r\n"}}},
  {"zip64_infozip_piped.zip", {{"-", "hi\n"}, {"a.txt", "hello\n"}}},
  {"zip64_infozip_piped_stream.zip", {{"-", "hi\n"}, {"a.txt", "hello\n"}}},
};
} // namespace

TEST(ZIP_READERS, Zip64ArchivesFromOtherToolsOpenWithEveryEntry)
{
  for (const bool whole : {true, false})
  {
    // A static setting that holds for every reader opened afterwards, so it is put back to true
    // after the loop.
    FILEREADER_ZIP::SetReadArchivesWhole(whole);
    for (const ZIP64_CASE& c : ZIP64_CASES)
    {
      SCOPED_TRACE(std::string(c.m_File) + (whole ? " whole" : " streamed"));
      LOG_CAPTURE log;
      FILEREADER_ZIP zip;
      ASSERT_TRUE(zip.SetSource((CORPUS + c.m_File).c_str()));
      EXPECT_EQ(zip.GetEntryCount(), int(c.m_Entries.size()));
      for (const auto& [name, text] : c.m_Entries)
        EXPECT_EQ(OpenInSource(zip, name.c_str()), text) << name;
      // Entries left unread are reported in the log, so an empty log shows that the walk reached
      // everything the directory lists.
      EXPECT_TRUE(log.m_Lines.empty());
    }
  }
  FILEREADER_ZIP::SetReadArchivesWhole(true);
  for (const ZIP64_CASE& c : ZIP64_CASES)
  {
    SCOPED_TRACE(c.m_File);
    const std::string bytes = ReadWhole(CORPUS + c.m_File);
    ZIP_ARCHIVE archive;
    ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
    EXPECT_EQ(archive.GetCount(), int(c.m_Entries.size()));
    for (const auto& [name, text] : c.m_Entries)
      EXPECT_EQ(LoadFromArchive(archive, name.c_str()), text) << name;
  }
}

TEST(ZIP_READERS, Zip64BlocksEndRecordAndDescriptorsOfEveryKindAreRead)
{
  // Sizes and offsets only in ZIP64 blocks, the directory found through the
  // ZIP64 end record, descriptors of 64-bit sizes with and without their
  // signature, among plain entries.
  ZIP_WRITER writer;
  // The flags are set through the returned reference before the next Add, so nothing depends on it
  // staying valid after that. Method 8 is deflate and 0 is stored.
  writer.Add("first.txt", "zip64, deflated", 8).m_Zip64 = true;
  // The hardest entry to pass over: stored data has no end mark of its own, as deflate has, and
  // its descriptor has no signature to look for. The plain entry after it is found only if the end
  // was worked out correctly.
  ZIP_TEST_ENTRY& described = writer.Add("second.txt", "zip64, described, stored", 0);
  described.m_Zip64 = true;
  described.m_Descriptor = true;
  described.m_DescriptorSignature = false;
  writer.Add("plain.txt", "plain", 8);
  ZIP_TEST_ENTRY& signed64 = writer.Add("third.txt", "zip64, described, deflated", 8);
  signed64.m_Zip64 = true;
  signed64.m_Descriptor = true;
  writer.Add("last.txt", "last", 0);
  const std::string bytes = writer.Build();
  const std::map<std::string, std::string> expected = {{"first.txt", "zip64, deflated"},
                                                       {"second.txt", "zip64, described, stored"},
                                                       {"plain.txt", "plain"},
                                                       {"third.txt", "zip64, described, deflated"},
                                                       {"last.txt", "last"}};
  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("zip64.zip", bytes).string();
  LOG_CAPTURE log;
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetEntryCount(), 5);
  ZIP_ARCHIVE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
  EXPECT_EQ(archive.GetCount(), 5);
  for (const auto& [name, text] : expected)
  {
    EXPECT_EQ(OpenInSource(zip, name.c_str()), text) << name;
    EXPECT_EQ(LoadFromArchive(archive, name.c_str()), text) << name;
  }
  EXPECT_TRUE(log.m_Lines.empty());
}

TEST(ZIP_READERS, EntriesTheWalkCannotReachAreReported)
{
  // Sizes beyond the archive in a ZIP64 block, and a skip that goes astray,
  // end the walk; the central directory shows what was left behind.
  ZIP_WRITER writer;
  writer.Add("before.txt", "before", 8);
  // The skip of 100000 leads far past the end of this small archive, so the walk cannot reach the
  // entry after it.
  writer.Add("astray.txt", "data", 69).m_Skip = 100000;
  writer.Add("after.txt", "after", 8);
  const std::string astray = writer.Build();
  const std::string huge = ReadWhole(CORPUS + "zip64_claims_huge.zip");
  for (const std::string* bytes : {&astray, &huge})
  {
    LOG_CAPTURE log;
    ZIP_ARCHIVE archive;
    // The result is not checked, since only the report in the log matters here.
    archive.Open(new MEMORY_STREAM(bytes->data(), int64_t(bytes->size())), 4);
    EXPECT_TRUE(Logged(log, "entries its directory lists could not be read"));
  }
  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("astray.zip", astray).string();
  LOG_CAPTURE log;
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // Only before.txt is usable; astray.txt and after.txt are the 2 of 3 in the message. The archive
  // still opens, so a damaged entry does not cost the ones before it.
  EXPECT_EQ(zip.GetEntryCount(), 1);
  EXPECT_TRUE(Logged(log, "astray.zip: 2 of the 3 entries its directory lists could not be read"));
}

TEST(ZIP_READERS, EntriesBeyondTheCeilingOnWholeReadsAreRefusedBeforeInflating)
{
  // Within deflate's own ratio, so only the ceiling stops it.
  const std::string big(64 * 1024, 'z');
  ZIP_WRITER writer;
  writer.Add("bomb.bin", big, 8);
  writer.Add("stored.bin", std::string(5000, 's'), 0);
  writer.Add("small.txt", "small", 8);
  const std::string bytes = writer.Build();
  // The ceiling lies between the 5 bytes of small.txt and the 5000 of stored.bin, so both methods
  // have an entry that must be refused. The archive is itself over 4096 bytes because of the
  // stored entry, yet it has to open.
  SCOPED_READ_LIMIT limit(4096);

  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("bombs.zip", bytes).string();
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  {
    LOG_CAPTURE log;
    EXPECT_EQ(zip.OpenFile("bomb.bin"), 0);
    // The size in the message is the unpacked one, 64 * 1024, although the entry takes up far less
    // in the archive.
    EXPECT_TRUE(Logged(log, "bomb.bin is 65536 bytes, more than the 4096 bytes read whole"));
    EXPECT_EQ(zip.OpenFile("stored.bin"), 0);
    EXPECT_TRUE(Logged(log, "stored.bin is 5000 bytes"));
  }
  // A refusal must leave the reader usable for the next entry.
  EXPECT_EQ(OpenInSource(zip, "small.txt"), "small");

  ZIP_ARCHIVE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
  LOG_CAPTURE log;
  EXPECT_EQ(archive.OpenEntry("bomb.bin"), nullptr);
  EXPECT_TRUE(Logged(log, "bomb.bin is 65536 bytes"));
  int size = 0;
  EXPECT_EQ(archive.LoadEntry("stored.bin", &size), nullptr);
  // The folder is made first, so that the missing file below comes from the refusal and not from a
  // path that could not be written.
  std::filesystem::create_directories(folder.Path() / "out");
  EXPECT_EQ(archive.ExtractEntry("bomb.bin", (folder.Path() / "out").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "out" / "bomb.bin"));
  EXPECT_EQ(LoadFromArchive(archive, "small.txt"), "small");
}

TEST(ZIP_READERS, ArchivesBeyondTheCeilingAreStreamedOrRefused)
{
  ZIP_WRITER writer;
  writer.Add("one.txt", "one", 8);
  writer.Add("two.txt", "second entry", 0);
  const std::string plain = writer.Build();
  std::string scrambled = plain;
  // The scrambled copy is made with the descrambling call itself, run over the plain bytes in
  // place, and so keeps their length.
  DescrambleArchiveBuffer(scrambled.data(), scrambled.size(), uint32_t(scrambled.size()));
  TEMP_FOLDER folder;
  const std::string plainPath = folder.WriteFile("plain.zip", plain).string();
  const std::string scrambledPath = folder.WriteFile("scrambled.zip", scrambled).string();
  // One byte below the size of both archives, so each is only just too large, while the entries
  // inside stay well under the ceiling.
  SCOPED_READ_LIMIT limit(plain.size() - 1);
  // Whole reading is asked for explicitly, so that reading from disk below can only come from the
  // ceiling.
  FILEREADER_ZIP::SetReadArchivesWhole(true);

  // Too large to hold whole: read from disk piece by piece instead.
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(plainPath.c_str()));
  // The content alone would be the same either way; the kind of the underlying reader shows that
  // the archive was not held in memory.
  EXPECT_EQ(zip.GetUnderlyingReader()->GetType(), FILEREADER_KIND_DISK);
  EXPECT_EQ(OpenInSource(zip, "one.txt"), "one");
  EXPECT_EQ(OpenInSource(zip, "two.txt"), "second entry");

  // A scrambled archive can only be descrambled whole.
  LOG_CAPTURE log;
  FILEREADER_ZIP refused;
  EXPECT_FALSE(refused.SetSource(scrambledPath.c_str()));
  EXPECT_TRUE(Logged(log, "scrambled.zip is"));
}

TEST(ZIP_READERS, OfTwoEntriesWithOneNameBothReadersTakeTheLater)
{
  ZIP_WRITER writer;
  // The three x entries differ in folder and case but count as one name, since lookups ignore
  // both. They are spread among other entries, and stored and deflated ones are mixed, so neither
  // position nor method decides which one wins.
  writer.Add("a/x.txt", "first x", 0);
  writer.Add("middle.txt", "middle", 8);
  writer.Add("b/X.TXT", "second x", 8);
  writer.Add("c/x.txt", "third x", 8);
  writer.Add("y.txt", "first y", 8);
  writer.Add("Y.txt", "second y", 0);
  const std::string bytes = writer.Build();
  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("twice.zip", bytes).string();
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  ZIP_ARCHIVE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
  // "other/X.txt" names a folder that the archive does not have and still finds the last x entry.
  // Both readers must agree on each name, or the same archive would give different content
  // depending on which one opened it.
  for (const auto& [name, text] : std::map<std::string, std::string>{
         {"x.txt", "third x"}, {"other/X.txt", "third x"}, {"y.txt", "second y"}, {"middle.txt", "middle"}})
  {
    EXPECT_EQ(OpenInSource(zip, name.c_str()), text) << name;
    EXPECT_EQ(LoadFromArchive(archive, name.c_str()), text) << name;
  }
}

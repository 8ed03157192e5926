// Packed archives: the writer, the packed and ZIP readers, the holder.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core/memory_stream.h"
#include "core/diagnostics.h"
#include "core/packed_archive.h"
#include "core/read_limits.h"
#include "core/zip_archive.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Copies the four bytes out, since a record field need not be aligned for a uint32_t. The value is
// in the byte order of the machine. Nothing checks the range: at + 4 must not pass the end, so a
// test asserts the size of the bytes first.
uint32_t Word(const std::string& bytes, size_t at)
{
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The inverse of Word: the four bytes as they lie in memory, which is low byte first only on a
// little-endian machine.
std::string Little32(uint32_t v)
{
  return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A packed archive built by hand: count, records, data.
std::string PackedArchive(uint32_t count, const std::vector<std::pair<std::string, std::string>>& files,
                          int64_t badOffset = -1)
{
  // The count is written as given and never compared with files.size(), so a test can claim more
  // records than follow.
  std::string out = Little32(count);
  // Data starts after the count and the 40-byte records: one file gives 4 + 40 = 44, three give
  // 124.
  uint32_t offset = uint32_t(4 + 40 * files.size());
  for (const auto& [name, data] : files)
  {
    // A badOffset of 0 or more replaces the offset in each record, while the data is still laid
    // out as usual. The default of -1 keeps the true offsets.
    out += Little32(badOffset >= 0 ? uint32_t(badOffset) : offset) + Little32(uint32_t(data.size()));
    std::string field = name;
    // The name field is exactly 32 bytes, padded with zeros. A name of 32 characters or more would
    // fill it and leave no terminator.
    field.resize(32, '\0');
    out += field;
    offset += uint32_t(data.size());
  }
  for (const auto& file : files)
    out += file.second;
  return out;
}
} // namespace

TEST(PACKED_ARCHIVE, WriterSortsByNameAndPacksTheDataBackToBack)
{
  TEMP_FOLDER folder;
  const std::string b = folder.WriteFile("src/B.TXT", "bee").string();
  const std::string a = folder.WriteFile("src/a.txt", "a").string();
  const std::string c = folder.WriteFile("other/c.txt", "seeing").string();
  const std::string out = (folder.Path() / "pack.ff").string();
  // Given in the order b, a, c, so the sorted order expected below cannot come from the order of
  // the arguments.
  const char* paths[] = {b.c_str(), a.c_str(), c.c_str()};
  ASSERT_EQ(WriteFastFile(out.c_str(), 3, paths, nullptr, false), 1);

  const std::string bytes = folder.ReadFile("pack.ff");
  // Three records end at 4 + 3 * 40 = 124. This has to be an ASSERT, because the reads below index
  // into the bytes unchecked.
  ASSERT_EQ(bytes.size(), 124u + 1 + 3 + 6);
  EXPECT_EQ(Word(bytes, 0), 3u);
  // A record holds offset, size, then name, so the first name is at 4 + 8 = 12 and the next ones
  // follow 40 bytes apart. B.TXT is stored in lower case and without its folder.
  EXPECT_EQ(std::string(bytes.data() + 12), "a.txt");
  EXPECT_EQ(std::string(bytes.data() + 52), "b.txt");
  EXPECT_EQ(std::string(bytes.data() + 92), "c.txt");
  // Offsets count from the start of the file: 124, then 124 + 1 = 125 after "a", then 125 + 3 =
  // 128 after "bee".
  EXPECT_EQ(Word(bytes, 4), 124u);
  EXPECT_EQ(Word(bytes, 44), 125u);
  EXPECT_EQ(Word(bytes, 84), 128u);
  EXPECT_EQ(bytes.substr(124), "abeeseeing");

  ARCHIVE_FILE holder;
  ASSERT_EQ(holder.Open(out.c_str()), 1);
  // A lookup drops the folder part and ignores case, so a path the archive never held still finds
  // b.txt.
  EXPECT_TRUE(holder.Exists("FOLDER\\B.txt"));
  int size = 0;
  char* data = holder.LoadEntry("c.txt", &size);
  ASSERT_NE(data, nullptr);
  // LoadEntry counts the zero byte it puts after the data, so six bytes give 7, while GetEntrySize
  // below gives the bare 6. The buffer belongs to the caller and is released with free.
  EXPECT_EQ(size, 7);
  EXPECT_STREQ(data, "seeing");
  std::free(data);
  EXPECT_STREQ(holder.GetEntryName(1), "b.txt");
  EXPECT_EQ(holder.GetEntrySize(2), 6);
  EXPECT_EQ(holder.GetEntryOffset(0), 124);
}

TEST(PACKED_ARCHIVE, LongNamesAreCutToThirtyOneCharacters)
{
  TEMP_FOLDER folder;
  // 36 + 4 = 40 characters, nine more than the 31 that fit in the name field beside its
  // terminator.
  const std::string longName = std::string(36, 'n') + ".txt";
  ASSERT_EQ(longName.size(), 40u);
  const std::string path = folder.WriteFile(longName, "long").string();
  const char* paths[] = {path.c_str()};
  const std::string out = (folder.Path() / "long.ff").string();
  ASSERT_TRUE(WriteFastFile(out.c_str(), 1, paths, nullptr, false));
  ARCHIVE_FILE holder;
  ASSERT_TRUE(holder.Open(out.c_str()));
  EXPECT_TRUE(holder.Exists(longName.c_str()));
  // The name asked for is cut in the same way as the stored one, so only its first 31 characters
  // count and the rest may differ. A shorter name, as on the next line, is no match: a prefix is
  // not enough.
  EXPECT_TRUE(holder.Exists((std::string(31, 'N') + "whatever").c_str()));
  EXPECT_FALSE(holder.Exists(std::string(30, 'n').c_str()));
}

TEST(PACKED_ARCHIVE, EntriesSeekReadAndLoad)
{
  FASTFILE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(PackedArchive(1, {{"ten.bin", "0123456789"}}).data(), 4 + 40 + 10), 2));
  OPEN_ARCHIVE_ENTRY* entry = archive.OpenEntry("ten.bin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(archive.GetEntryLength(entry), 10);
  // A seek must land on a byte of the entry: position 10 of ten bytes is refused, whether counted
  // from the start or, as on the next line, as 0 from the end.
  EXPECT_EQ(archive.SeekEntry(entry, 10, 0), 0);
  EXPECT_EQ(archive.SeekEntry(entry, 0, 2), 0);
  // From the end (origin 2) the distance is subtracted: 10 - 1 = 9, the last byte.
  EXPECT_EQ(archive.SeekEntry(entry, 1, 2), 1);
  EXPECT_EQ(archive.TellEntry(entry), 9);
  char byte = 0;
  EXPECT_EQ(archive.ReadEntry(entry, &byte, 1), 1);
  EXPECT_EQ(byte, '9');
  // Reading the last byte moved the position to 10, a place no seek may reach. A read there gives
  // 0 bytes and is not an error.
  EXPECT_EQ(archive.ReadEntry(entry, &byte, 1), 0);
  // Origin 1 counts from the current position and takes a sign: 10 - 5 = 5.
  EXPECT_EQ(archive.SeekEntry(entry, -5, 1), 1);
  EXPECT_EQ(archive.TellEntry(entry), 5);
  // A table of two slots holds two open entries.
  OPEN_ARCHIVE_ENTRY* second = archive.OpenEntry("TEN.BIN");
  ASSERT_NE(second, nullptr);
  // Both slots are taken, so a third open fails even though the entry exists. Each OpenEntry needs
  // its CloseEntry or the table stays full.
  EXPECT_EQ(archive.OpenEntry("ten.bin"), nullptr);
  EXPECT_EQ(archive.CloseEntry(second), 1);
  EXPECT_EQ(archive.CloseEntry(entry), 1);
  EXPECT_EQ(archive.CloseEntry(nullptr), 0);
  EXPECT_EQ(archive.TellEntry(nullptr), -1);

  int size = 0;
  char* data = archive.LoadEntry("ten.bin", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(data[10], 0);
  std::free(data);
}

TEST(PACKED_ARCHIVE, DamagedDirectoriesAreRefused)
{
  FASTFILE archive;
  const std::string empty = PackedArchive(0, {});
  // A directory of zero entries counts as a failed open, not as an empty archive.
  EXPECT_FALSE(archive.Open(new MEMORY_STREAM(empty.data(), int64_t(empty.size())), 4));
  // A count far beyond what the file holds fails before anything is read.
  const std::string huge = PackedArchive(0x00FFFFFF, {{"a", "x"}});
  // 0x00FFFFFF records of 40 bytes would need about 671 million bytes, and these bytes number 4 +
  // 40 + 1 = 45.
  EXPECT_FALSE(archive.Open(new MEMORY_STREAM(huge.data(), int64_t(huge.size())), 4));
  // Only the low 24 bits of the count are used.
  const std::string high = PackedArchive(0x7F000001, {{"a", "x"}});
  // 0x7F000001 keeps 0x000001, one entry. The same FASTFILE has just failed twice, so a refused
  // open must leave it fit for another.
  EXPECT_TRUE(archive.Open(new MEMORY_STREAM(high.data(), int64_t(high.size())), 4));
  EXPECT_EQ(archive.GetCount(), 1);
  // An entry that lies beyond the end of the file cannot be opened.
  const std::string beyond = PackedArchive(1, {{"a", "x"}}, 100000);
  // The offset 100000 lies far outside the 45 bytes, yet the directory itself is whole. The open
  // therefore succeeds and Exists finds the name; the range is checked when the entry is opened.
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(beyond.data(), int64_t(beyond.size())), 4));
  EXPECT_TRUE(archive.Exists("a"));
  EXPECT_EQ(archive.OpenEntry("a"), nullptr);
}

TEST(PACKED_ARCHIVE, AnEmptyHolderGivesEmptyAnswers)
{
  ARCHIVE_FILE holder;
  EXPECT_FALSE(holder.Exists("a"));
  // With no archive open, -1 stands for no length or position, since 0 would be a valid answer for
  // both.
  EXPECT_EQ(holder.GetEntryLength(nullptr), -1);
  EXPECT_EQ(holder.TellEntry(nullptr), -1);
  EXPECT_EQ(holder.OpenEntry("a"), nullptr);
  EXPECT_EQ(holder.LoadEntry("a", nullptr), nullptr);
  EXPECT_EQ(holder.GetEntryName(0), nullptr);
  EXPECT_EQ(holder.Open("/nonexistent/archive.ff"), 0);
  // These two holders are shared by the whole process, so this holds only while no earlier test in
  // the same run leaves an archive open in them.
  EXPECT_FALSE(GetImageArchiveFile().Exists("a"));
  EXPECT_FALSE(GetInterfaceArchiveFile().Exists("a"));
}

TEST(PACKED_ARCHIVE, ExtractingWritesIntoTheFolderOnly)
{
  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("in/data.bin", "payload").string();
  const char* paths[] = {path.c_str()};
  const std::string out = (folder.Path() / "x.ff").string();
  ASSERT_TRUE(WriteFastFile(out.c_str(), 1, paths, nullptr, false));
  ARCHIVE_FILE holder;
  ASSERT_TRUE(holder.Open(out.c_str()));
  std::filesystem::create_directories(folder.Path() / "out");
  // The folder is passed with a trailing backslash, which has to work as a separator on systems
  // that use a slash as well.
  const std::string target = (folder.Path() / "out").string() + "\\";
  // Only the last part of the name is used, both to find the entry and to name the output file.
  EXPECT_EQ(holder.ExtractEntry("..\\..\\data.bin", target.c_str()), 1);
  EXPECT_EQ(folder.ReadFile("out/data.bin"), "payload");
  // Followed literally, the two ".." would lead from out to the temporary folder and then to its
  // parent, so that is where a stray file would appear.
  EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "data.bin"));
}

TEST(PACKED_ARCHIVE, ExtractingNeverWritesThroughALink)
{
  TEMP_FOLDER folder;
  const std::string path = folder.WriteFile("in/data.bin", "payload").string();
  const char* paths[] = {path.c_str()};
  const std::string out = (folder.Path() / "x.ff").string();
  ASSERT_TRUE(WriteFastFile(out.c_str(), 1, paths, nullptr, false));
  ARCHIVE_FILE holder;
  ASSERT_TRUE(holder.Open(out.c_str()));
  const std::filesystem::path target = folder.Path() / "out";
  std::filesystem::create_directories(target);
  const std::filesystem::path victim = folder.WriteFile("victim.bin", "untouched");

  // A link at the name, to a file or to nowhere: refused, left as it was.
  std::filesystem::create_symlink(victim, target / "data.bin");
  // Opening the name for writing would follow the link and overwrite victim.bin, so the link
  // itself has to be noticed before anything is written.
  EXPECT_EQ(holder.ExtractEntry("data.bin", target.c_str()), 0);
  EXPECT_EQ(folder.ReadFile("victim.bin"), "untouched");
  EXPECT_TRUE(std::filesystem::is_symlink(target / "data.bin"));
  std::filesystem::remove(target / "data.bin");
  // A link to nowhere needs its own case: exists() follows links and reports false here, yet
  // creating the file would make made.bin at the far end.
  std::filesystem::create_symlink(folder.Path() / "made.bin", target / "data.bin");
  EXPECT_EQ(holder.ExtractEntry("data.bin", target.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "made.bin"));

  // A plain file there is replaced, as before.
  std::filesystem::remove(target / "data.bin");
  // The old content has 21 characters and the payload 7, so a write that did not cut the old file
  // would leave a tail and fail the comparison.
  folder.WriteFile("out/data.bin", "an older, longer file");
  EXPECT_EQ(holder.ExtractEntry("data.bin", target.c_str()), 1);
  EXPECT_EQ(folder.ReadFile("out/data.bin"), "payload");
}

TEST(PACKED_ARCHIVE, EntriesBeyondTheCeilingOnWholeReadsAreRefused)
{
  const std::string bytes = PackedArchive(2, {{"big.bin", std::string(3000, 'b')}, {"small.bin", "small"}});
  FASTFILE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
  // The limit applies to the whole process, and the archive is opened before it is lowered. Only
  // EXPECT is used until it is set again, because a failed ASSERT would return and leave the low
  // limit to later tests.
  SetWholeReadLimit(2048);
  std::string seen;
  // The hook holds a reference to seen, so it must be taken off before seen goes out of scope.
  // Each message replaces the one before.
  SetLogMessageHook([&](const char* text) { seen = text; });
  EXPECT_EQ(archive.OpenEntry("big.bin"), nullptr);
  int size = 0;
  EXPECT_EQ(archive.LoadEntry("big.bin", &size), nullptr);
  SetLogMessageHook(nullptr);
  EXPECT_EQ(seen, "big.bin is 3000 bytes, more than the 2048 bytes read whole");
  char* small = archive.LoadEntry("small.bin", &size);
  EXPECT_STREQ(small, "small");
  std::free(small);
  // A directory beyond the ceiling is not read.
  SetWholeReadLimit(60);
  FASTFILE refused;
  EXPECT_FALSE(refused.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 4));
  // Keeps the limit of 60 bytes from reaching the tests that follow.
  SetWholeReadLimit(0);
}

TEST(PACKED_ARCHIVE, WriterTakesMissingFilesFromTheSourceHolder)
{
  TEMP_FOLDER folder;
  ZIP_WRITER zip;
  zip.Add("deep/Held.TXT", "from the zip", 8);
  const std::string source = folder.WriteFile("source.zip", zip.Build()).string();
  ARCHIVE_FILE holder;
  ASSERT_TRUE(holder.Open(source.c_str()));
  const std::string present = folder.WriteFile("present.txt", "here").string();
  // Never written to disk. The holder has it as deep/Held.TXT, which matches because only the last
  // name part counts, whatever its case.
  const std::string missing = (folder.Path() / "held.txt").string();
  const std::string nowhere = (folder.Path() / "nowhere.txt").string();
  const char* paths[] = {present.c_str(), missing.c_str(), nowhere.c_str()};
  const std::string out = (folder.Path() / "mixed.ff").string();
  // The writer still returns 1 though nowhere.txt is neither on disk nor in the holder. Such a
  // file becomes an empty entry, so success does not mean that each path was found.
  ASSERT_EQ(WriteFastFile(out.c_str(), 3, paths, &holder, false), 1);
  ARCHIVE_FILE packed;
  ASSERT_TRUE(packed.Open(out.c_str()));
  int size = 0;
  char* held = packed.LoadEntry("held.txt", &size);
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held, "from the zip");
  std::free(held);
  EXPECT_TRUE(packed.Exists("nowhere.txt"));
  // Sorted by name the entries are held.txt, nowhere.txt and present.txt, so index 1 is the one
  // without data.
  EXPECT_EQ(packed.GetEntrySize(1), 0);
}

TEST(ZIP_ARCHIVE, FindsEntriesByTheirLastNamePart)
{
  ZIP_WRITER writer;
  writer.Add("Data/Sub/File.BMP", "bitmap", 8);
  writer.Add("dir/", "", 0);
  writer.Add("stored.txt", "stored", 0);
  writer.Add("described.txt", "described", 8).m_Descriptor = true;
  writer.Add("broken.txt", "broken", 8).m_BreakCrc = true;
  writer.Add("skipped.txt", "skipped", 69);
  const std::string bytes = writer.Build();
  ZIP_ARCHIVE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 8));
  // Six entries were added and dir/ drops out. The broken and the skipped entry still count,
  // because listing does not look at the data; they fail when opened.
  EXPECT_EQ(archive.GetCount(), 5); // the folder entry has no name
  EXPECT_TRUE(archive.Exists("file.bmp"));
  EXPECT_TRUE(archive.Exists("other/FILE.bmp"));
  int size = 0;
  char* data = archive.LoadEntry("file.bmp", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "bitmap");
  std::free(data);
  data = archive.LoadEntry("described.txt", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "described");
  std::free(data);
  EXPECT_EQ(archive.OpenEntry("broken.txt"), nullptr);
  EXPECT_EQ(archive.OpenEntry("skipped.txt"), nullptr); // this reader knows methods 0 and 8 only
  OPEN_ARCHIVE_ENTRY* entry = archive.OpenEntry("stored.txt");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(archive.GetEntryLength(entry), 6);
  archive.CloseEntry(entry);
  // Entries are sorted by name, not kept in the order added: broken.txt was added fourth and comes
  // first.
  EXPECT_STREQ(archive.GetEntryName(0), "broken.txt");
}

TEST(ZIP_ARCHIVE, CrcOverTheCompressedBytesIsAccepted)
{
  ZIP_WRITER writer;
  // Stores the CRC of the deflated bytes, where the ZIP format calls for that of the plain data.
  // The reader accepts either.
  writer.Add("game.txt", "packaged by the kit", 8).m_CrcOverPacked = true;
  ZIP_TEST_ENTRY& broken = writer.Add("broken.txt", "broken", 8);
  broken.m_CrcOverPacked = true;
  broken.m_BreakCrc = true;
  const std::string bytes = writer.Build();
  ZIP_ARCHIVE archive;
  ASSERT_TRUE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 8));
  int size = 0;
  char* data = archive.LoadEntry("game.txt", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "packaged by the kit");
  std::free(data);
  // Accepting a second kind of CRC does not switch the check off: a value that fits neither form
  // is still refused.
  EXPECT_EQ(archive.OpenEntry("broken.txt"), nullptr);
}

TEST(ZIP_ARCHIVE, NoEntriesNoArchive)
{
  // Starts with the signature of a local file header but has no central directory, so a right
  // first word alone must not be enough.
  const std::string bytes = "PK\x03\x04 and then nothing of use";
  ZIP_ARCHIVE archive;
  EXPECT_FALSE(archive.Open(new MEMORY_STREAM(bytes.data(), int64_t(bytes.size())), 8));
  EXPECT_EQ(archive.GetCount(), 0);
}

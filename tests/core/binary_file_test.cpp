/*
 * Checks the binary stream classes on memory, on disk files and on files reached through a folder
 * source. Most tests write values, then read them back in the same order, since nothing in the
 * data tells one type from another. Strings are stored as a packed length followed by their
 * characters. Failures show twice: in the return value (0, -1, false or null) and in one error
 * value read through GetBinaryFileError, which is not tied to a stream object and so must be read
 * before another call can change it.
 */
#include "core/binary_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/folder_source.h"
#include "core/memory_stream.h"
#include "tests/core/core_test_support.h"
#include "tests/support/temp_folder.h"

namespace
{
// The size is passed explicitly, so zero bytes inside the data survive. It looks at the buffer
// directly and leaves the read position alone, so a test can call it between writing and reading.
std::string Contents(const MEMORY_STREAM& stream)
{
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<size_t>(stream.GetSize()));
}

// Reads every line of a text through ReadLine.
std::vector<std::string> Lines(const std::string& text, int size = 64)
{
  // No seek is needed between the write and the first ReadLine: writing appends and leaves the
  // read position at 0.
  MEMORY_STREAM stream;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<size_t>(size));
  while (stream.ReadLine(buffer.data(), size))
    lines.emplace_back(buffer.data());
  return lines;
}
} // namespace

TEST(BinaryFile, TypedValuesRoundTripLittleEndian)
{
  // The values have their top bit set or are negative where that matters, so a wrong sign
  // extension or width would show. 1.5 and -0.25 are exact in binary, which allows comparing them
  // with plain equality.
  MEMORY_STREAM stream;
  stream.WriteUChar(0xFE);
  stream.WriteChar('q');
  stream.WriteShort(-2);
  stream.WriteWord(0xBEEF);
  stream.WriteInt(-123456789);
  stream.WriteUInt(0xCAFEBABE);
  stream.WriteFloat(1.5f);
  stream.WriteDouble(-0.25);
  EXPECT_EQ(stream.GetSize(), 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8);
  // Byte order on disk is little-endian whatever the host.
  EXPECT_EQ(Contents(stream).substr(4, 2), std::string("\xEF\xBE", 2));

  EXPECT_EQ(stream.ReadByte(), 0xFE);
  EXPECT_EQ(stream.ReadChar(), 'q');
  EXPECT_EQ(stream.ReadShort(), -2);
  EXPECT_EQ(stream.ReadWord(), 0xBEEF);
  EXPECT_EQ(stream.ReadLong(), -123456789);
  EXPECT_EQ(stream.ReadUInt(), 0xCAFEBABEu);
  EXPECT_EQ(stream.ReadFloat(), 1.5f);
  EXPECT_EQ(stream.ReadDouble(), -0.25);
  EXPECT_EQ(GetBinaryFileError(), 0u);
  // At the end a read answers 0 and leaves the read failure in the last error.
  EXPECT_EQ(stream.ReadInt(), 0);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_READ));
}

TEST(BinaryFile, ShortReadKeepsTheBytesThatArrived)
{
  std::string streamBytes = std::string("\x34\x12", 2);
  // Two of the four bytes exist. They land in the low half, and the missing high bytes count as
  // zero, giving 0x1234, so only the error tells this from a full read.
  MEMORY_STREAM stream(streamBytes.data(), int64_t(streamBytes.size()));
  EXPECT_EQ(stream.ReadInt(), 0x1234);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_READ));
}

TEST(BinaryFile, PackedLengthsUseSevenBitGroupsMostSignificantFirst)
{
  // Each byte carries seven bits, and its top bit says that another byte follows. 300 is 2 * 128 +
  // 44, so it becomes 0x82 (2 with the top bit set) and 0x2C (44). The lengths 127 and 128 sit on
  // either side of the step from one byte to two. Headers containing a zero byte need the explicit
  // size, or the literal would end there.
  struct CASE
  {
    size_t length;
    std::string header;
  } cases[] = {
    {0, std::string(1, '\0')},
    {127, "\x7F"},
    {128, std::string("\x81\x00", 2)},
    {300, "\x82\x2C"},
    {16384, std::string("\x81\x80\x00", 3)},
    {2097152, std::string("\x81\x80\x80\x00", 4)},
  };
  for (const CASE& c : cases)
  {
    MEMORY_STREAM stream;
    std::string text(c.length, 'x');
    ASSERT_TRUE(stream.WriteString(text.c_str()));
    EXPECT_EQ(Contents(stream).substr(0, c.header.size()), c.header) << c.length;
    EXPECT_EQ(stream.GetSize(), int64_t(c.header.size() + c.length));
    EXPECT_EQ(stream.ReadPackedLength(), int32_t(c.length));
  }
  // A null pointer is written as an empty string, a single zero length byte.
  MEMORY_STREAM empty;
  EXPECT_TRUE(empty.WriteString(nullptr));
  EXPECT_EQ(Contents(empty), std::string(1, '\0'));
}

TEST(BinaryFile, ReadStringChecksTheBufferAndWhatIsLeft)
{
  MEMORY_STREAM stream;
  stream.WriteString("123456789");
  char buffer[10];
  // Nine characters and the terminator fill the ten bytes exactly; the ten characters below would
  // need eleven.
  ASSERT_TRUE(stream.ReadString(buffer, 10));
  EXPECT_STREQ(buffer, "123456789");

  MEMORY_STREAM tooLong;
  tooLong.WriteString("0123456789");
  EXPECT_FALSE(tooLong.ReadString(buffer, 10));

  // A length that claims more than the data holds is refused before reading.
  std::string claimedBytes = "\x05" "abc";
  MEMORY_STREAM claimed(claimedBytes.data(), int64_t(claimedBytes.size()));
  // The header claims five characters and three follow. The buffer could hold five, so the refusal
  // comes from the data that is left.
  EXPECT_FALSE(claimed.ReadString(buffer, 10));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_READ));

  // Five groups are never written: the length is corrupt, not huge.
  std::string groupsBytes = "\x80\x80\x80\x80\x80\x01";
  MEMORY_STREAM groups(groupsBytes.data(), int64_t(groupsBytes.size()));
  EXPECT_EQ(groups.ReadPackedLength(), -1);
  std::string cutBytes = "\x81";
  MEMORY_STREAM cut(cutBytes.data(), int64_t(cutBytes.size()));
  // The only byte announces another one that never comes, so the length is reported as corrupt.
  EXPECT_EQ(cut.ReadPackedLength(), -1);
}

TEST(BinaryFile, ExpectStringIgnoresCase)
{
  MEMORY_STREAM stream;
  stream.WriteString("header");
  stream.WriteString("other");
  EXPECT_TRUE(stream.ExpectString("HEADER"));
  // This call reads the second string, "other", because the matching call before it has already
  // consumed the first.
  EXPECT_FALSE(stream.ExpectString("HEADER"));
}

TEST(BinaryFile, ReadLineEndsAtEveryLineEnd)
{
  using LINES = std::vector<std::string>;
  // CR LF counts as one line end, otherwise an empty line would appear between the two.
  EXPECT_EQ(Lines("one\r\ntwo\r\n"), (LINES{"one", "two"}));
  EXPECT_EQ(Lines("one\ntwo\nthree"), (LINES{"one", "two", "three"}));
  EXPECT_EQ(Lines("old\rmac\rlines"), (LINES{"old", "mac", "lines"}));
  EXPECT_EQ(Lines(std::string("a\r\0b\r\nc", 7)), (LINES{"ab", "c"})); // NUL after CR: the line goes on
  EXPECT_EQ(Lines("x\x1Ay"), (LINES{"x", "y"}));
  // 0xCC is a character of 8-bit text, not the end of it.
  EXPECT_EQ(Lines("caf\xCC\x81\nnext"), (LINES{"caf\xCC\x81", "next"}));
  // A full buffer ends the line; the rest comes next.
  EXPECT_EQ(Lines("abcdefg", 4), (LINES{"abc", "def", "g"}));
  EXPECT_EQ(Lines(""), LINES{});
}

TEST(MemoryStream, GrowsByDoublingAndAppendsWhateverTheReadPosition)
{
  MEMORY_STREAM stream;
  EXPECT_EQ(stream.GetCapacity(), 1024);
  std::string bytes(3000, 'a');
  EXPECT_EQ(stream.Write(bytes.data(), 3000), 3000);
  // 3000 bytes do not fit in 1024 or 2048, so doubling stops at 4096.
  EXPECT_EQ(stream.GetCapacity(), 4096);
  EXPECT_EQ(stream.Seek(0, 2), 3000);
  // With origin 2 the offset counts backwards from the end: 3000 - 10 = 2990. An offset of 3001
  // would fall before the start and is refused.
  EXPECT_EQ(stream.Seek(10, 2), 2990);
  EXPECT_EQ(stream.Seek(3001, 2), -1);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_SEEK));
  EXPECT_EQ(stream.Seek(0, 7), -1);

  std::string smallBytes = "0123456789";
  MEMORY_STREAM small(smallBytes.data(), int64_t(smallBytes.size()));
  char four[5] = {};
  EXPECT_EQ(small.Read(four, 4), 4);
  EXPECT_STREQ(four, "0123");
  small.Write("XY", 2);
  EXPECT_EQ(Contents(small), "0123456789XY");
  // The first read left the position at 4. The write went to the end without moving it, so reading
  // resumes with "4567".
  EXPECT_EQ(small.Read(four, 4), 4);
  EXPECT_STREQ(four, "4567");
  small.Seek(-100, 1);
  EXPECT_EQ(small.Read(four, 4), 0); // before the start reads nothing
  small.Open(nullptr);
  // Opening a memory stream again only rewinds it; the twelve bytes stay.
  EXPECT_EQ(small.GetPosition(), 0);
  EXPECT_EQ(small.GetSize(), 12);
}

TEST(MemoryStream, SeekToTheEndOfAnEmptyStream)
{
  MEMORY_STREAM stream;
  EXPECT_EQ(stream.Seek(0, 2), 0);
  EXPECT_EQ(GetBinaryFileError(), 0u);
  // Start and end are both position 0 here, so even one byte back is out of range.
  EXPECT_EQ(stream.Seek(1, 2), -1);
}

TEST(MemoryStream, ReplaceContentsAndSaveToFile)
{
  TEMP_FOLDER temp;
  std::string streamBytes = "old contents";
  MEMORY_STREAM stream(streamBytes.data(), int64_t(streamBytes.size()));
  ASSERT_TRUE(stream.ReplaceContents("new", 3));
  // The shorter text also shrinks the size, so no tail of the old contents remains.
  EXPECT_EQ(Contents(stream), "new");
  EXPECT_TRUE(stream.SaveToFile((SystemPath(temp.Path()) + "\\out.bin").c_str()));
  EXPECT_EQ(temp.ReadFile("out.bin"), "new");
  EXPECT_FALSE(stream.SaveToFile(nullptr));
  EXPECT_FALSE(stream.SaveToFile((SystemPath(temp.Path()) + "\\missing\\out.bin").c_str()));
}

TEST(BinaryFile, DiskFileOpensOnceAndReportsFailures)
{
  TEMP_FOLDER temp;
  std::string name = SystemPath(temp.Path()) + "\\Mesh.bin";
  {
    // The inner scope ends the writer's life before the same file is opened for reading.
    BINARY_FILE file;
    ASSERT_TRUE(file.Create(name.c_str(), 2, 0, 0));
    file.WriteInt(42);
    file.WriteString("IMSH");
    // Four bytes for the integer, one length byte and four characters make 9.
    EXPECT_EQ(file.Seek(0, 2), 9);
  }
  BINARY_FILE file;
  ASSERT_TRUE(file.Open((SystemPath(temp.Path()) + "\\MESH.BIN").c_str()));
  EXPECT_FALSE(file.Open(name.c_str()));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_ALREADY_OPEN));
  EXPECT_TRUE(file.IsOpen());
  // The refused second Open left the first file open and its position at the start.
  EXPECT_EQ(file.ReadInt(), 42);
  EXPECT_TRUE(file.ExpectString("imsh"));
  EXPECT_EQ(file.ReadInt(), 0);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_READ));
  file.Close();
  EXPECT_EQ(file.Seek(0, 0), -1);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_SEEK));
  EXPECT_EQ(file.Write("x", 1), 0);
  EXPECT_FALSE(file.Open((SystemPath(temp.Path()) + "\\none.bin").c_str()));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_OPEN));
  EXPECT_FALSE(file.Create((SystemPath(temp.Path()) + "\\no\\dir.bin").c_str()));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_CREATE));
}

TEST(BinaryFile, WholeFileOperations)
{
  TEMP_FOLDER temp;
  std::string name = SystemPath(temp.Path()) + "\\whole.txt";
  BINARY_FILE file;
  ASSERT_TRUE(file.SaveWholeFile(name.c_str(), "hello", 5));
  EXPECT_EQ(GetBinaryFileError(), 0u);
  // The caller owns the block and must release it with free, not delete. It holds a terminator
  // beyond the five saved bytes, which the string comparison relies on.
  std::unique_ptr<char, decltype(&std::free)> block(file.LoadWholeFile(name.c_str()), &std::free);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block.get(), "hello");
  EXPECT_FALSE(file.IsOpen());

  char room[6];
  // The room must also hold the terminator: six bytes suffice for "hello", five do not.
  EXPECT_TRUE(file.LoadWholeFileInto(name.c_str(), room, sizeof room));
  EXPECT_STREQ(room, "hello");
  char tight[5];
  EXPECT_FALSE(file.LoadWholeFileInto(name.c_str(), tight, sizeof tight));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_WHOLE_FILE));

  EXPECT_EQ(file.LoadWholeFile((SystemPath(temp.Path()) + "\\none").c_str()), nullptr);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_OPEN));
  ASSERT_TRUE(file.Open(name.c_str()));
  // Whole-file calls open and close the file themselves, so an object that already has a file open
  // refuses them, even for that same file.
  EXPECT_EQ(file.LoadWholeFile(name.c_str()), nullptr);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_WHOLE_OPEN));
  EXPECT_FALSE(file.SaveWholeFile(name.c_str(), "x", 1));
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_WHOLE_OPEN));
}

TEST(BinaryFile, ReadsTheFilesOfAFileSource)
{
  TEMP_FOLDER temp;
  {
    MEMORY_STREAM data;
    data.WriteInt(7);
    data.WriteString("Node");
    data.WriteFloat(2.5f);
    ASSERT_TRUE(data.SaveToFile((SystemPath(temp.Path()) + "\\scene.bin").c_str()));
  }
  // Declared before the file that receives its address, so it is destroyed after it.
  FILEREADER_FOLDER folder(SystemPath(temp.Path()).c_str());
  SOURCE_BINARY_FILE file(&folder);
  ASSERT_TRUE(file.Open("SCENE.BIN"));
  EXPECT_EQ(file.GetRemaining(), 4 + 5 + 4);
  EXPECT_EQ(file.ReadInt(), 7);
  char name[16];
  EXPECT_TRUE(file.ReadString(name, sizeof name));
  EXPECT_STREQ(name, "Node");
  EXPECT_EQ(file.ReadFloat(), 2.5f);
  EXPECT_EQ(file.ReadInt(), 0);
  EXPECT_EQ(GetBinaryFileError(), uint32_t(BINARY_FILE_ERROR_READ));
  // Position 4 skips the integer and lands on the length byte of the string.
  EXPECT_EQ(file.Seek(4, 0), 4);
  EXPECT_TRUE(file.ExpectString("node"));
  // Files from a source are read-only: writing answers -1, where a closed disk file answers 0, and
  // Create fails.
  EXPECT_EQ(file.Write("x", 1), -1);
  EXPECT_FALSE(file.Create("new.bin"));
  EXPECT_FALSE(file.Open("missing.bin"));
}

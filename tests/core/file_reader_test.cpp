// The family's own behaviour, seen through the folder reader and the memory
// writer: opening by name, reads, texts, lines, the COM stream face.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core/composite_source.h"
#include "core/folder_source.h"
#include "core/memory_source.h"
#include "tests/support/temp_folder.h"

namespace
{
// Checks positions, contents and return values against small files whose bytes are known. The
// fixture binds a folder reader to a temporary folder; a test opens a file by name or index, then
// seeks and reads. The digits in ten.bin equal their own offsets, so a byte read tells where the
// reader stood. The reader's own Seek, the IStream calls and the Ogg callbacks all act on the one
// open file, but they take offsets in different forms. Memory writers serve as copy targets and
// show the stored form of strings.
std::string HostPathText(const std::filesystem::path& path)
{
  return path.string();
}

struct FOLDER_FIXTURE : ::testing::Test
{
  // Declared before the reader, so the reader is destroyed first, while its folder still exists.
  TEMP_FOLDER m_Folder;
  FILEREADER_FOLDER m_Reader;

  void SetUp() override
  {
    m_Folder.WriteFile("ten.bin", "0123456789");
    m_Folder.WriteFile("lines.txt", "first\r\nsecond\nthird");
    ASSERT_TRUE(m_Reader.SetSource(HostPathText(m_Folder.Path()).c_str()));
  }
};
} // namespace

TEST_F(FOLDER_FIXTURE, OpeningTheOpenFileAgainOnlyRewinds)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  EXPECT_EQ(m_Reader.ReadByte(), '0');
  // Names match in any case, and asking for another mode does not reopen the file: the position
  // returns to 0 and the name keeps its first spelling.
  EXPECT_EQ(m_Reader.OpenFile("TEN.BIN", FILE_MODE_TEXT), 1);
  EXPECT_EQ(m_Reader.Tell(), 0);
  EXPECT_STREQ(m_Reader.GetCurrentFileName(), "ten.bin");
}

TEST_F(FOLDER_FIXTURE, EmptyNameFailsAndKeepsTheCurrentFile)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  // An empty or null name is refused before the open file is touched, unlike a bad index, which
  // closes it.
  EXPECT_EQ(m_Reader.OpenFile(""), 0);
  EXPECT_EQ(m_Reader.OpenFile(nullptr), 0);
  EXPECT_STREQ(m_Reader.GetCurrentFileName(), "ten.bin");
}

TEST_F(FOLDER_FIXTURE, BoundSourceRefusesAnotherName)
{
  // The root folder exists, so the refusal comes from the reader being bound already, not from a
  // missing path.
  EXPECT_FALSE(m_Reader.SetSource("/"));
  EXPECT_STREQ(m_Reader.GetName(), HostPathText(m_Folder.Path()).c_str());
  EXPECT_TRUE(m_Reader.HasName(HostPathText(m_Folder.Path()).c_str()));
}

TEST_F(FOLDER_FIXTURE, BufferedSeekFollowsItsOwnRule)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  // The offset comes as a low and a high half, followed by the origin: 0 for the start, 1 for the
  // current position, 2 for the end.
  EXPECT_EQ(m_Reader.Seek(0, 0, 2), 0);
  EXPECT_EQ(m_Reader.Tell(), 10);
  // From the end the offset counts backwards: 10 - 4 = 6.
  EXPECT_EQ(m_Reader.Seek(4, 0, 2), 0);
  EXPECT_EQ(m_Reader.Tell(), 6);
  // The halves -4 and -1 form the offset -4, which from the end would mean 10 + 4 = 14. That is
  // past the end, so the seek fails and the position stays at 6.
  EXPECT_NE(m_Reader.Seek(-4, -1, 2), 0);
  EXPECT_EQ(m_Reader.Tell(), 6);
  ASSERT_EQ(m_Reader.Seek(10, 0, 0), 0);
  // From the current position the offset is added with its sign: 10 - 2 = 8.
  EXPECT_EQ(m_Reader.Seek(-2, -1, 1), 0);
  EXPECT_EQ(m_Reader.Tell(), 8);
  EXPECT_NE(m_Reader.Seek(11, 0, 0), 0);
  EXPECT_NE(m_Reader.Seek(0, 0, 3), 0);
}

TEST_F(FOLDER_FIXTURE, ReadsWholeItemsAndStopsAtTheEnd)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  char buffer[16] = {};
  // 12 bytes are asked for and 10 are there, so two whole items of 4 are read and the last 2 bytes
  // stay unread.
  EXPECT_EQ(m_Reader.Read(buffer, 4, 3), 2u);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(m_Reader.ReadInt(), 0); // 2 bytes left: nothing read
  EXPECT_EQ(m_Reader.Tell(), 8);
  EXPECT_EQ(m_Reader.ReadShort(), int16_t('8' | ('9' << 8)));
  EXPECT_EQ(m_Reader.ReadByte(), FILE_END_BYTE);
  ASSERT_EQ(m_Reader.Seek(0, 0, 0), 0);
  // At position 0 there is no byte to give back.
  EXPECT_EQ(m_Reader.UngetByte('0'), FILE_END_BYTE);
  EXPECT_EQ(m_Reader.ReadByte(), '0');
  // Only the byte just read can be given back; 'x' differs from '0', so the position stays at 1
  // until the right byte is offered.
  EXPECT_EQ(m_Reader.UngetByte('x'), FILE_END_BYTE);
  EXPECT_EQ(m_Reader.UngetByte('0'), '0');
  EXPECT_EQ(m_Reader.Tell(), 0);
}

TEST_F(FOLDER_FIXTURE, ReadLineHandlesEveryLineEnd)
{
  ASSERT_TRUE(m_Reader.OpenFile("lines.txt"));
  char line[32];
  ASSERT_EQ(m_Reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "first");
  ASSERT_EQ(m_Reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "second");
  ASSERT_EQ(m_Reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "third");
  EXPECT_EQ(m_Reader.ReadLine(line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  // A short buffer leaves the rest of the line for the next call.
  m_Reader.Rewind();
  // The size includes the terminating null, so 4 leaves room for three characters.
  ASSERT_EQ(m_Reader.ReadLine(line, 4), 1);
  EXPECT_STREQ(line, "fir");
  ASSERT_EQ(m_Reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "st");
}

TEST(FILE_READER, ReadStringChecksTheBufferSize)
{
  TEMP_FOLDER folder;
  // The first byte is the length. Nine characters and a null just fill the buffer of 10; ten
  // characters would need 11.
  std::string nine = std::string(1, char(9)) + "abcdefghi";
  std::string ten = std::string(1, char(10)) + "abcdefghij";
  folder.WriteFile("nine", nine);
  folder.WriteFile("ten", ten);
  // The high bit says another length byte follows, but the file ends here.
  folder.WriteFile("cut", std::string(1, char(0x81)));
  FILEREADER_FOLDER reader(folder.Path().c_str());
  char buffer[10];
  ASSERT_TRUE(reader.OpenFile("nine"));
  EXPECT_EQ(reader.ReadString(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abcdefghi");
  ASSERT_TRUE(reader.OpenFile("ten"));
  EXPECT_EQ(reader.ReadString(buffer, sizeof buffer), 0);
  ASSERT_TRUE(reader.OpenFile("cut"));
  EXPECT_EQ(reader.ReadString(buffer, sizeof buffer), 0);
}

TEST(FILE_READER, WriteStringUsesSevenBitGroups)
{
  FILEWRITER_MEMORY writer("memory");
  ASSERT_TRUE(writer.OpenFile("a"));
  // 127 is the largest length that fits in one seven-bit group: 1 + 127 = 128 bytes.
  writer.WriteString(std::string(127, 'x').c_str());
  ASSERT_EQ(writer.GetBufferSize(), 128u);
  EXPECT_EQ(uint8_t(writer.GetBuffer()[0]), 127);
  // Deleting empties the buffer, so the next size counts only the next string.
  ASSERT_TRUE(writer.DeleteFile("a"));
  writer.WriteString(std::string(128, 'x').c_str());
  // 128 needs two groups, the higher first: 128 = 1 * 128 + 0 gives 0x81, whose high bit marks
  // that more follows, then 0x00. With the text that makes 130 bytes.
  ASSERT_EQ(writer.GetBufferSize(), 130u);
  EXPECT_EQ(uint8_t(writer.GetBuffer()[0]), 0x81);
  EXPECT_EQ(uint8_t(writer.GetBuffer()[1]), 0x00);
  writer.DeleteFile("a");
  // A null text is stored like an empty one, as a single zero length byte.
  writer.WriteString(nullptr);
  ASSERT_EQ(writer.GetBufferSize(), 1u);
  EXPECT_EQ(writer.GetBuffer()[0], 0);
}

TEST_F(FOLDER_FIXTURE, StreamFaceAnswersAsComDoes)
{
  // Starts non-null so that the failing query can be seen to clear it.
  void* face = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_Reader.QueryInterface(IStream::IID_IUnknown, &face), E_FAIL);
  EXPECT_EQ(face, nullptr);
  ASSERT_EQ(m_Reader.QueryInterface(IStream::IID_IStream, &face), S_OK);
  EXPECT_EQ(face, static_cast<IStream*>(&m_Reader));
  // The query adds no reference, and releasing down to 0 does not delete the reader, which is a
  // member of the fixture and is used again below.
  EXPECT_EQ(m_Reader.GetReferenceCount(), 0u);
  EXPECT_EQ(m_Reader.AddRef(), 1u);
  EXPECT_EQ(m_Reader.Release(), 0u);

  IStream* stream = &m_Reader;
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  uint64_t position = 0;
  ASSERT_EQ(stream->Seek(6, IStream::STREAM_SEEK_SET, &position), S_OK);
  EXPECT_EQ(position, 6u);
  char buffer[10];
  uint32_t got = 0;
  // Only 4 bytes remain after position 6. A short read gives them and their count, but answers
  // E_PENDING instead of S_OK.
  EXPECT_EQ(stream->Read(buffer, 10, &got), E_PENDING);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream->Read(nullptr, 1, &got), E_INVALIDARG);
  EXPECT_EQ(stream->Seek(-1, IStream::STREAM_SEEK_SET, nullptr), E_FAIL);
  EXPECT_EQ(stream->Write("x", 1, nullptr), E_NOTIMPL);

  IStream* copy = nullptr;
  ASSERT_EQ(stream->Clone(&copy), S_OK);
  ASSERT_NE(copy, nullptr);
  // The caller owns the clone and deletes it as a FILEREADER, so the stream pointer is cast back
  // down first.
  delete static_cast<FILEREADER*>(static_cast<FILEREADER_BASE*>(copy));
}

TEST_F(FOLDER_FIXTURE, StreamCopyToWritesIntoAWriter)
{
  FILEWRITER_MEMORY writer("memory");
  ASSERT_TRUE(writer.OpenFile("out"));
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  uint64_t read = 0;
  uint64_t written = 0;
  EXPECT_EQ(static_cast<IStream&>(m_Reader).CopyTo(&writer, 4, &read, &written), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(std::string(writer.GetBuffer(), writer.GetBufferSize()), "0123");
  EXPECT_EQ(static_cast<IStream&>(m_Reader).CopyTo(nullptr, 4, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FOLDER_FIXTURE, GetDataAndDetachDataHandOverTheWholeFile)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  EXPECT_STREQ(m_Reader.GetData(), "0123456789");
  // The block passes to the caller, who frees it with std::free; the reader closes its file.
  char* data = m_Reader.DetachData();
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "0123456789");
  std::free(data);
  EXPECT_EQ(m_Reader.GetCurrentFileName(), nullptr);
  EXPECT_EQ(m_Reader.GetData(), nullptr);
}

TEST_F(FOLDER_FIXTURE, CopyFileToReplacesTheTarget)
{
  FILEWRITER_MEMORY writer("memory");
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  ASSERT_EQ(m_Reader.CopyFileTo(&writer, nullptr), 1);
  EXPECT_EQ(std::string(writer.GetBuffer(), writer.GetBufferSize()), "0123456789");
  EXPECT_EQ(m_Reader.Tell(), 0); // rewound after the copy
  m_Reader.Close();
  EXPECT_EQ(m_Reader.CopyFileTo(&writer, nullptr), 0);
}

TEST_F(FOLDER_FIXTURE, OpenByIndexFollowsTheFileList)
{
  FILE_LIST* list = m_Reader.GetFileList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2);
  const int index = list->FindString("ten.bin");
  ASSERT_GE(index, 0);
  ASSERT_TRUE(m_Reader.OpenFileByIndex(index));
  EXPECT_EQ(m_Reader.GetCurrentIndex(), index);
  EXPECT_EQ(m_Reader.GetSize(), 10);
  EXPECT_EQ(m_Reader.OpenFileByIndex(index), 1);
  // With two files listed, 7 is out of range. The failure also closes ten.bin, so index and mode
  // fall back to their empty values.
  EXPECT_EQ(m_Reader.OpenFileByIndex(7), 0);
  EXPECT_EQ(m_Reader.GetCurrentIndex(), -1);
  EXPECT_EQ(m_Reader.GetCurrentMode(), FILE_MODE_NONE);
}

TEST(FILE_READER, UrlsAreToldByTheirStart)
{
  EXPECT_TRUE(IsUrl("WWW.example.org/x.zip", false));
  EXPECT_TRUE(IsUrl("http://example.org", false));
  // The second argument decides whether a file: address counts as a URL.
  EXPECT_FALSE(IsUrl("file:///x", false));
  EXPECT_TRUE(IsUrl("FILE:///x", true));
  EXPECT_FALSE(IsUrl("C:\\www.zip", true));
  EXPECT_FALSE(IsUrl(nullptr, true));
}

TEST_F(FOLDER_FIXTURE, ProgressReachesTheCallbackOnlyWithAUserWord)
{
  // Static, so that the lambda can set it without a capture; -1 shows that no call has come yet.
  static float seen = -1.0f;
  auto callback = [](intptr_t, float value) {
    seen = value;
    return 7;
  };
  m_Reader.SetProgressCallback(0, callback, 100);
  EXPECT_EQ(m_Reader.ReportProgress(0.5f), 0);
  EXPECT_EQ(seen, -1.0f);
  m_Reader.SetProgressCallback(1, callback, 100);
  EXPECT_EQ(m_Reader.ReportProgress(0.5f), 7);
  EXPECT_EQ(seen, 0.5f);
}

TEST_F(FOLDER_FIXTURE, OggCallbacksServeTheReader)
{
  ASSERT_TRUE(m_Reader.OpenFile("ten.bin"));
  char buffer[4] = {};
  EXPECT_EQ(FileReaderOggRead(buffer, 1, 3, &m_Reader), 3u);
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_EQ(FileReaderOggSeek(&m_Reader, 2, 2), 0); // the buffered rule: back from the end
  EXPECT_EQ(FileReaderOggTell(&m_Reader), 8);
  // From the current position a negative offset goes back: 8 - 1 = 7.
  EXPECT_EQ(FileReaderOggSeek32(&m_Reader, -1, 1), 0);
  EXPECT_EQ(FileReaderOggTell(&m_Reader), 7);
  EXPECT_EQ(FileReaderOggClose(&m_Reader), 0);
  EXPECT_EQ(m_Reader.GetCurrentFileName(), nullptr);
}

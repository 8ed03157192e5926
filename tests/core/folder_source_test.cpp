// Local sources: folders read whole, streamed disk files, appended data, the
// disk and memory writers, and names that try to leave their folder.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core/appended_source.h"
#include "core/disk_source.h"
#include "core/folder_source.h"
#include "core/memory_source.h"
#include "platform/sound/mmio.h"
#include "tests/support/temp_folder.h"

namespace
{
// Copies the number as it lies in memory, so the low byte comes first on a little-endian host:
// 1000 becomes e8 03 00 00.
std::string Little32(int32_t v)
{
  std::string out(4, '\0');
  std::memcpy(out.data(), &v, 4);
  return out;
}

// An "executable" of `size` bytes whose data starts at `offset`.
std::string MakeExecutable(size_t size, int32_t offset, const std::string& trailer = "XTND")
{
  // The last eight bytes are kept for the offset and the four-character trailer. The size must be
  // at least 8, since the subtraction is unsigned and would wrap.
  std::string bytes(size - 8, '\0');
  // The running alphabet makes a piece taken from a wrong offset differ from the expected one,
  // unless the shift is a multiple of 26.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char('a' + i % 26);
  return bytes + Little32(offset) + trailer;
}
} // namespace

TEST(FOLDER_SOURCE, EmptyFileOpensWithSizeZero)
{
  TEMP_FOLDER folder;
  folder.WriteFile("empty.txt", "");
  FILEREADER_FOLDER reader(folder.Path().c_str());
  ASSERT_TRUE(reader.OpenFile("empty.txt"));
  EXPECT_EQ(reader.GetSize(), 0);
  // Reading at the end gives FILE_END_BYTE here, while the disk source gives -1.
  EXPECT_EQ(reader.ReadByte(), FILE_END_BYTE);
  // Even with no content the data is an empty terminated string and not null, so callers may use
  // it as text.
  ASSERT_NE(reader.GetData(), nullptr);
  EXPECT_STREQ(reader.GetData(), "");
}

TEST(FOLDER_SOURCE, TextModeFoldsCrLf)
{
  TEMP_FOLDER folder;
  folder.WriteFile("a.txt", "one\r\ntwo\r\nlone\rcr");
  FILEREADER_FOLDER reader(folder.Path().c_str());
  ASSERT_TRUE(reader.OpenFile("a.txt", FILE_MODE_TEXT));
  // Of the 17 bytes, two go with the two CR LF pairs. The CR in the last line has no LF after it
  // and stays.
  EXPECT_EQ(reader.GetSize(), 15);
  EXPECT_STREQ(reader.GetData(), "one\ntwo\nlone\rcr");
}

TEST(FOLDER_SOURCE, NamesAreFoundWhateverTheirCaseAndSeparators)
{
  TEMP_FOLDER folder;
  folder.WriteFile("Tiles/Floor.TIL", "tile");
  FILEREADER_FOLDER reader(folder.Path().c_str());
  ASSERT_TRUE(reader.OpenFile("tiles\\floor.til"));
  EXPECT_STREQ(reader.GetData(), "tile");
  // The second open comes without a Close in between; the reader simply moves on to the new file.
  ASSERT_TRUE(reader.OpenFile("TILES/FLOOR.til"));
  EXPECT_TRUE(reader.FileExists("tiles\\FLOOR.TIL"));
  EXPECT_FALSE(reader.FileExists("tiles\\missing.til"));
  char* full = reader.GetFullPath("Tiles\\Floor.TIL");
  ASSERT_NE(full, nullptr);
  // The full path is handed over to the caller, who frees it.
  std::free(full);
}

TEST(FOLDER_SOURCE, BindingRules)
{
  TEMP_FOLDER folder;
  FILEREADER_FOLDER drive;
  // A bare drive is accepted as a source, without a separator after it.
  EXPECT_TRUE(drive.SetSource("C:"));
  FILEREADER_FOLDER trailing;
  // The folder exists, so it is the separator at the end that gets the path refused, in either
  // style.
  EXPECT_FALSE(trailing.SetSource((folder.Path().string() + "\\").c_str()));
  EXPECT_FALSE(trailing.SetSource((folder.Path().string() + "/").c_str()));
  FILEREADER_FOLDER missing;
  EXPECT_FALSE(missing.SetSource((folder.Path() / "nothing").c_str()));
  EXPECT_FALSE(missing.SetSource(""));
  FILEREADER_FOLDER good;
  EXPECT_TRUE(good.SetSource(folder.Path().c_str()));
  // With a source bound, a null name counts as openable.
  EXPECT_TRUE(good.CanOpen(nullptr));
}

TEST(FOLDER_SOURCE, NamesFromDataCannotLeaveTheFolder)
{
  TEMP_FOLDER outside;
  outside.WriteFile("secret.txt", "secret");
  outside.WriteFile("game/inside.txt", "inside");
  // The readers are bound one level below the secret file, so a single ".." would reach it.
  const std::string gameFolder = (outside.Path() / "game").string();
  const std::string secret = (outside.Path() / "secret.txt").string();

  FILEREADER_FOLDER folder(gameFolder.c_str());
  FILEREADER_DISK disk(gameFolder.c_str());
  // The folder and the disk source must keep the same rules, so both go through the same checks,
  // and the trace tells which one failed.
  for (FILEREADER* reader : {static_cast<FILEREADER*>(&folder), static_cast<FILEREADER*>(&disk)})
  {
    SCOPED_TRACE(reader->GetType());
    EXPECT_TRUE(reader->OpenFile("inside.txt"));
    // No folder "sub" exists, so the ".." is resolved in the text of the name before the disk is
    // asked.
    EXPECT_TRUE(reader->OpenFile("sub\\..\\inside.txt"));
    EXPECT_FALSE(reader->OpenFile("..\\secret.txt"));
    EXPECT_FALSE(reader->OpenFile("../secret.txt"));
    EXPECT_FALSE(reader->OpenFile(secret.c_str()));
    // Passing through the source's own folder on the way does not help: what counts is where the
    // whole path ends up.
    EXPECT_FALSE(reader->OpenFile("..\\game\\..\\secret.txt"));
    EXPECT_FALSE(reader->FileExists("..\\secret.txt"));
    // A full path inside the folder is still fine.
    EXPECT_TRUE(reader->OpenFile((gameFolder + "/inside.txt").c_str()));
  }
  // The user's own path is opened on purpose.
  EXPECT_TRUE(folder.OpenPlainPath(secret.c_str()));
  // OpenPlainPath skips the check for that one call only; the OpenFile after it is refused again.
  EXPECT_STREQ(folder.GetData(), "secret");
  EXPECT_TRUE(disk.OpenPlainPath(secret.c_str()));
  EXPECT_FALSE(folder.OpenFile("..\\secret.txt"));

  FILEWRITER_DISK writer(gameFolder.c_str());
  // The writer keeps the same rule, and a refused open must not leave a new file behind either.
  EXPECT_FALSE(writer.OpenFile("..\\written.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside.Path() / "written.txt"));
  EXPECT_TRUE(writer.OpenFile("written.txt"));
  writer.Close();
  EXPECT_TRUE(std::filesystem::exists(outside.Path() / "game" / "written.txt"));
}

TEST(FOLDER_SOURCE, FileListHoldsFilesOnly)
{
  TEMP_FOLDER folder;
  folder.WriteFile("a.txt", "a");
  folder.WriteFile("B.txt", "b");
  folder.WriteFile("sub/c.txt", "c");
  FILEREADER_FOLDER reader(folder.Path().c_str());
  FILE_LIST* list = reader.GetFileList();
  ASSERT_NE(list, nullptr);
  // The folder "sub" is not listed and the file inside it isn't counted, so two names remain.
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->ContainsString("b.TXT"));
  EXPECT_FALSE(list->ContainsString("sub"));
  // The clone is bound to the same folder, has no current file, and is deleted by whoever asked
  // for it.
  FILEREADER* clone = reader.Clone();
  EXPECT_EQ(clone->GetType(), FILEREADER_KIND_FOLDER);
  EXPECT_TRUE(clone->HasName(folder.Path().c_str()));
  EXPECT_EQ(clone->GetCurrentFileName(), nullptr);
  delete clone;
}

TEST(FOLDER_SOURCE, ModeTwoGivesAMultimediaHandle)
{
  TEMP_FOLDER folder;
  // The length is given because the zero bytes in the size field would end a plain C string early.
  // The size 8 covers "WAVE" and "data".
  folder.WriteFile("s.wav", std::string("RIFF\x08\0\0\0WAVEdata", 16));
  FILEREADER_FOLDER reader(folder.Path().c_str());
  // In this mode the result is the handle itself, passed as an integer. It stays with the reader,
  // so it must not be used after Close.
  const intptr_t result = reader.OpenFile("s.wav", FILE_MODE_MMIO, MMIO_ALLOCBUF);
  ASSERT_NE(result, 0);
  HMMIO handle = reinterpret_cast<HMMIO>(result);
  EXPECT_EQ(handle, reader.GetMmioHandle());
  MMCKINFO riff;
  // MMIO_FINDRIFF looks for a RIFF chunk of this form type, so the field has to be set before the
  // call.
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  EXPECT_EQ(mmioDescend(handle, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  reader.Close();
  EXPECT_EQ(reader.GetMmioHandle(), nullptr);
}

TEST(DISK_SOURCE, StreamsWithTheRuntimesEndValue)
{
  TEMP_FOLDER folder;
  folder.WriteFile("a.txt", "ab\r\ncd");
  FILEREADER_DISK reader(folder.Path().c_str());
  ASSERT_NE(reader.OpenFile("A.TXT"), 0);
  EXPECT_EQ(reader.GetSize(), 6);
  char buffer[8] = {};
  // Eight bytes are asked for and six are there, so the count tells how much of the buffer is
  // valid.
  EXPECT_EQ(reader.Read(buffer, 1, 8), 6u);
  EXPECT_EQ(reader.ReadByte(), -1);
  // Two back from the end of six bytes is position 4, the 'c'. Reading it moves to 5, and that is
  // the position GetData has to restore after fetching the whole file.
  EXPECT_EQ(reader.Seek(-2, -1, 2), 0); // fseek's rule
  EXPECT_EQ(reader.ReadByte(), 'c');
  EXPECT_STREQ(reader.GetData(), "ab\r\ncd");
  EXPECT_EQ(reader.Tell(), 5); // GetData keeps the position

  reader.Close();
  ASSERT_NE(reader.OpenFile("a.txt", FILE_MODE_TEXT), 0);
  char line[8];
  // ReadLine drops the line end. The last line has none and is still returned with 1; only the
  // call after it gives 0.
  ASSERT_EQ(reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "ab");
  ASSERT_EQ(reader.ReadLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(reader.ReadLine(line, sizeof line), 0);
  EXPECT_EQ(reader.GetType(), FILEREADER_KIND_DISK);
  EXPECT_TRUE(reader.CanOpen("a.txt"));
  EXPECT_FALSE(reader.CanOpen("b.txt"));
  reader.Close();
  // After Close the reader stays usable as an object, but reading and seeking both answer -1.
  EXPECT_EQ(reader.ReadByte(), -1);
  EXPECT_EQ(reader.Seek(0, 0, 0), -1);
}

TEST(DISK_WRITER, WritesReplacesAndAppends)
{
  TEMP_FOLDER folder;
  FILEWRITER_DISK unbound;
  EXPECT_FALSE(unbound.SetSource((folder.Path() / "missing").c_str()));
  FILEWRITER_DISK writer(folder.Path().c_str());
  ASSERT_NE(writer.OpenFile("out.bin"), 0);
  writer.WriteInt(0x04030201);
  writer.WriteString("hi");
  EXPECT_EQ(writer.Printf("%d-%s", 7, "x"), 3);
  writer.Close();
  // The integer takes four bytes, low byte first. WriteString puts the length 2 in front of "hi",
  // and Printf adds three characters without a length: 4 + 1 + 2 + 3 = 10.
  EXPECT_EQ(folder.ReadFile("out.bin"), std::string("\x01\x02\x03\x04\x02hi7-x", 10));
  // Append keeps the ten bytes and adds one. The plain open further down starts the file afresh,
  // which leaves just "?".
  ASSERT_NE(writer.OpenFile("out.bin", FILE_MODE_BINARY, FILE_WRITE_APPEND), 0);
  writer.WriteUChar('!');
  writer.Close();
  EXPECT_EQ(folder.ReadFile("out.bin").size(), 11u);
  ASSERT_NE(writer.OpenFile("out.bin"), 0);
  writer.WriteUChar('?');
  writer.Close();
  EXPECT_EQ(folder.ReadFile("out.bin"), "?");
  // The writer has no file open at this point, so Rewind fails.
  EXPECT_EQ(writer.Rewind(), -1);
  FILEWRITER* clone = writer.Clone();
  EXPECT_EQ(clone->GetType(), FILEWRITER_KIND_DISK);
  delete clone;
}

TEST(MEMORY_WRITER, GrowsByDoublingAndKeepsWhatWasWritten)
{
  FILEWRITER_MEMORY writer("memory");
  ASSERT_EQ(writer.OpenFile("a"), 1);
  EXPECT_EQ(writer.OpenFile("b", FILE_MODE_MMIO), 0);
  // The multimedia mode was refused just before, so a file is opened again for the writes that
  // follow.
  ASSERT_EQ(writer.OpenFile("a"), 1);
  writer.WriteInt(1);
  EXPECT_EQ(writer.GetCapacity(), 1024u);
  const std::string more(1500, 'x');
  EXPECT_EQ(writer.Write(more.data(), 1, more.size()), more.size());
  // 4 + 1500 bytes no longer fit into 1024, and the capacity goes up to 4096 in powers of two. The
  // buffer size counts just the 1504 bytes written.
  EXPECT_EQ(writer.GetCapacity(), 4096u);
  EXPECT_EQ(writer.GetBufferSize(), 1504u);

  // A second open does not clear: both contents in one buffer.
  writer.Close();
  ASSERT_EQ(writer.OpenFile("c"), 1);
  writer.WriteBlock("zz", 2);
  // The two new bytes follow the 1504 old ones, and the four characters from Printf bring the
  // total to 1510. A caller that wants an empty buffer has to delete first.
  EXPECT_EQ(writer.GetBufferSize(), 1506u);
  EXPECT_EQ(writer.Printf("%s=%d", "n", 42), 4);
  EXPECT_EQ(std::string(writer.GetBuffer() + 1504, 6), "zzn=42");
  EXPECT_EQ(writer.GetBufferSize(), 1510u);
  // Only the name of the file now open, in any case, is accepted. A match empties the buffer and
  // gives up its capacity, yet the name stays in the file list.
  EXPECT_EQ(writer.DeleteFile("other"), 0);
  EXPECT_EQ(writer.GetBufferSize(), 1510u);
  EXPECT_EQ(writer.DeleteFile("C"), 1);
  EXPECT_EQ(writer.GetBufferSize(), 0u);
  EXPECT_EQ(writer.GetCapacity(), 0u);
  FILE_LIST* list = writer.GetFileList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ContainsString("c"));
}

TEST(MEMORY_WRITER, StreamFaceWritesAndReserves)
{
  FILEWRITER_MEMORY writer("memory");
  // The same object seen as a stream: what is written here lands in the writer's own buffer.
  IStream& stream = writer;
  EXPECT_EQ(stream.Write("abc", 3, nullptr), E_INVALIDARG); // no file open
  ASSERT_TRUE(writer.OpenFile("a"));
  uint32_t written = 0;
  EXPECT_EQ(stream.Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  // A size of 2 to the power of 32 no longer fits into 32 bits and is refused.
  EXPECT_EQ(stream.SetSize(uint64_t(1) << 32), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream.SetSize(5000), S_OK);
  // SetSize reserves room beyond the three bytes already written, hence 5003. The capacity may be
  // larger, since it grows in steps.
  EXPECT_GE(writer.GetCapacity(), 5003u);
  EXPECT_EQ(stream.Commit(0), S_OK);
}

TEST(APPENDED_SOURCE, ReadsTheDataBeforeTheTrailer)
{
  TEMP_FOLDER folder;
  const std::string exe = MakeExecutable(5000, 1000);
  folder.WriteFile("game.exe", exe);
  FILEREADER_APPENDED reader(folder.Path().c_str());
  ASSERT_TRUE(reader.OpenFile("GAME.EXE"));
  // The data runs from the offset to the eight bytes at the end: 5000 - 1000 - 8 = 3992.
  EXPECT_EQ(reader.GetSize(), 3992);
  EXPECT_EQ(std::string(reader.GetData(), 3992), exe.substr(1000, 3992));
  EXPECT_TRUE(HasAppendedArchive((folder.Path() / "game.exe").c_str()));
  EXPECT_EQ(reader.GetType(), FILEREADER_KIND_APPENDED);
}

TEST(APPENDED_SOURCE, RefusesOtherNamesModesAndBadOffsets)
{
  TEMP_FOLDER folder;
  // Has the same content as game.exe, so the refusal below can only come from the name.
  folder.WriteFile("game.zip", MakeExecutable(100, 10));
  folder.WriteFile("game.exe", MakeExecutable(100, 10));
  folder.WriteFile("negative.exe", MakeExecutable(100, -5));
  // In a file of 100 bytes the offset field starts at 92. An offset of 92 leaves no data but is
  // still valid; 93 would point into the field and give a size of -1.
  folder.WriteFile("beyond.exe", MakeExecutable(100, 93));
  folder.WriteFile("last.exe", MakeExecutable(100, 92));
  // Four bytes hold the trailer but leave no room for the offset before it.
  folder.WriteFile("tiny.exe", "XTND");
  folder.WriteFile("plain.exe", MakeExecutable(100, 10, "ABCD"));
  FILEREADER_APPENDED reader(folder.Path().c_str());
  EXPECT_FALSE(reader.OpenFile("game.zip"));
  EXPECT_FALSE(reader.OpenFile("game"));
  EXPECT_FALSE(reader.OpenFile("game.exe", FILE_MODE_MMIO));
  EXPECT_FALSE(reader.OpenFile("negative.exe"));
  EXPECT_FALSE(reader.OpenFile("beyond.exe"));
  EXPECT_FALSE(reader.OpenFile("tiny.exe"));
  ASSERT_TRUE(reader.OpenFile("last.exe"));
  EXPECT_EQ(reader.GetSize(), 0);
  // The offset in this file is fine, so it is the other trailer that makes the answer false. A
  // missing file and an empty path give false as well.
  EXPECT_FALSE(HasAppendedArchive((folder.Path() / "plain.exe").c_str()));
  EXPECT_FALSE(HasAppendedArchive((folder.Path() / "missing.exe").c_str()));
  EXPECT_FALSE(HasAppendedArchive(""));
}

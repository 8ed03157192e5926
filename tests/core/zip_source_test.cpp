// The ZIP archive source: names, methods, clones, scrambled archives, and the
// damaged archives it must refuse.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/appended_source.h"
#include "core/folder_source.h"
#include "core/zip_source.h"
#include "platform/sound/mmio.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// These tests build small archives in memory, write them to a temporary folder and open them
// through FILEREADER_ZIP. ZIP_WRITER takes the entries and flags that distort them, Build turns
// them into bytes, Write puts those on disk, and SetSource must accept the file before any entry
// can be opened. Open then gives an entry's content back as a string to compare. The tests in the
// fixture run twice, under a static read setting made before the reader attaches. Scrambling uses
// the descrambling routine itself, seeded with the buffer's length, because applying it twice
// restores the bytes.
std::string Scramble(std::string bytes)
{
  DescrambleArchiveBuffer(bytes.data(), bytes.size(), uint32_t(bytes.size()));
  return bytes;
}

// Runs each test with archives read whole and streamed from disk.
struct ZIP_SOURCE : ::testing::TestWithParam<bool>
{
  TEMP_FOLDER m_Folder;

  // The setting is static, so it reaches readers a test creates later. It has to be in place
  // before SetSource, and TearDown puts true back so the tests outside this fixture don't inherit
  // a streamed run.
  void SetUp() override { FILEREADER_ZIP::SetReadArchivesWhole(GetParam()); }
  void TearDown() override { FILEREADER_ZIP::SetReadArchivesWhole(true); }

  std::string Write(const std::string& name, const std::string& bytes)
  {
    return m_Folder.WriteFile(name, bytes).string();
  }

  // Gives the content as a value, so a failed open shows up in a comparison as "<failed>" instead
  // of ending the test. The length comes from GetSize, which keeps zero bytes inside an entry. An
  // entry left open under the same name is only rewound, so the mode counts just when the entry is
  // really opened.
  std::string Open(FILEREADER_ZIP& zip, const char* name, int mode = FILE_MODE_BINARY)
  {
    if (!zip.OpenFile(name, mode))
      return "<failed>";
    return std::string(zip.GetData(), size_t(zip.GetSize()));
  }
};

// The shared archive of six entries. Tests depend on their number and order: entry 0 is the floor
// tile, and the two named x.txt differ only in folder and content. Methods 0 and 8 are stored and
// deflated data.
ZIP_WRITER SampleArchive()
{
  ZIP_WRITER writer;
  writer.Add("Data/Tiles/Floor.TIL", "floor tile", 8);
  writer.Add("a/x.txt", "first x", 0);
  writer.Add("b/x.txt", "second x", 8);
  writer.Add("text.txt", "one\r\ntwo\r\n", 0);
  writer.Add("deflated.txt", "one\r\ntwo\r\n", 8);
  // Method 12 is one the reader can't unpack. The entry is still listed, and only opening it
  // fails.
  writer.Add("odd.bin", "shrunk", 12);
  return writer;
}
} // namespace

// Bool() yields false and true, so each TEST_P below runs once streamed and once with the archive
// held whole.
INSTANTIATE_TEST_SUITE_P(WholeAndStreamed, ZIP_SOURCE, ::testing::Bool());

TEST_P(ZIP_SOURCE, FindsEntriesByFileNameWhateverTheFolderAndCase)
{
  const std::string path = Write("game.zip", SampleArchive().Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetType(), FILEREADER_KIND_ZIP);
  EXPECT_TRUE(zip.FileExists("floor.til"));
  EXPECT_TRUE(zip.FileExists("FLOOR.TIL"));
  // The folder in a request is ignored: the entry lies in Data/Tiles, yet "other\floor.til" finds
  // it. The extension does count, so "floor" alone finds nothing.
  EXPECT_TRUE(zip.FileExists("other\\floor.til"));
  EXPECT_FALSE(zip.FileExists("floor"));
  EXPECT_FALSE(zip.FileExists(""));
  EXPECT_EQ(Open(zip, "Tiles/FLOOR.til"), "floor tile");
  // The entry keeps its full path in one normal form, lower case with backslashes, although the
  // archive spells it "Data/Tiles/Floor.TIL".
  EXPECT_EQ(zip.GetEntry(0)->m_Name, "data\\tiles\\floor.til");
  // The later of two entries with one file name wins.
  EXPECT_EQ(Open(zip, "x.txt"), "second x");
  EXPECT_TRUE(zip.HasName(path.c_str()));
  // Naming the attached archive again succeeds. To move to a different one, Detach comes first, as
  // DetachForgetsTheArchive does.
  EXPECT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_FALSE(zip.SetSource("other.zip"));
}

TEST_P(ZIP_SOURCE, LineEndsAndUnknownMethods)
{
  const std::string path = Write("game.zip", SampleArchive().Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // Text mode turns each CR LF pair into LF, for stored and deflated data alike: the 10 bytes of
  // the entry come back as 8.
  EXPECT_EQ(Open(zip, "text.txt", FILE_MODE_TEXT), "one\ntwo\n");
  EXPECT_EQ(Open(zip, "deflated.txt", FILE_MODE_TEXT), "one\ntwo\n");
  // The same name again only rewinds: close it to open it in another mode.
  EXPECT_EQ(Open(zip, "DEFLATED.TXT"), "one\ntwo\n");
  zip.Close();
  EXPECT_EQ(Open(zip, "deflated.txt"), "one\r\ntwo\r\n");
  FILE_LIST* list = zip.GetFileList();
  ASSERT_NE(list, nullptr);
  // Six names, so both x.txt entries and the unreadable odd.bin are counted. The list holds bare
  // file names in lower case, without their folders.
  ASSERT_EQ(list->GetCount(), 6);
  EXPECT_STREQ(list->GetAt(0), "floor.til");
  EXPECT_TRUE(list->ContainsString("odd.bin"));
  EXPECT_EQ(zip.OpenFile("odd.bin"), 0);
  // deflated.txt was open until now. A failed open leaves no current file, rather than the
  // previous one.
  EXPECT_EQ(zip.GetCurrentFileName(), nullptr);
  EXPECT_EQ(zip.OpenFile("missing.bin"), 0);
}

TEST_P(ZIP_SOURCE, ClonesReadTheirOwnEntries)
{
  const std::string path = Write("game.zip", SampleArchive().Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // The caller owns the clone and deletes it; the parent's count goes up with Clone and down again
  // with the delete.
  FILEREADER* clone = zip.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetType(), FILEREADER_KIND_ZIP_CLONE);
  EXPECT_EQ(zip.GetCloneCount(), 1);
  EXPECT_TRUE(zip.IsSameSource(clone));
  EXPECT_TRUE(clone->IsSameSource(&zip));
  // Both readers have an entry open before either is read, so a shared buffer or position would
  // show as the wrong text.
  ASSERT_TRUE(clone->OpenFile("floor.til"));
  ASSERT_TRUE(zip.OpenFile("text.txt"));
  // No length is passed here, so this also relies on a zero byte following the data.
  EXPECT_EQ(std::string(clone->GetData()), "floor tile");
  EXPECT_EQ(std::string(zip.GetData()), "one\r\ntwo\r\n");
  // GetData doesn't move the read position, so the first ReadByte still gives the first character
  // of each entry.
  EXPECT_EQ(clone->ReadByte(), 'f');
  EXPECT_EQ(zip.ReadByte(), 'o');
  delete clone;
  EXPECT_EQ(zip.GetCloneCount(), 0);
}

// A package may carry any number of entries, empty ones too. The player
// reads one through many clones (a kind of file each, and each stream); the
// list of its names is made once and shared, not copied into every clone.
TEST_P(ZIP_SOURCE, ClonesShareOneListOfNames)
{
  ZIP_WRITER archive = SampleArchive();
  constexpr int EMPTY_ENTRIES = 20000;
  for (int i = 0; i < EMPTY_ENTRIES; ++i)
    archive.Add("empty" + std::to_string(i), "", 0);
  const std::string path = Write("many.zip", archive.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // This pointer is the yardstick: the clones must return the same address, not just an equal
  // list.
  FILE_LIST* names = zip.GetFileList();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->GetCount(), EMPTY_ENTRIES + 6);
  std::vector<FILEREADER*> clones;
  for (int i = 0; i < 8; ++i)
    clones.push_back(zip.Clone());
  // A clone of a clone too, as a stream keeps one.
  clones.push_back(clones.back()->Clone());
  // Nine clones in all: eight from the parent, and one made from the last of them.
  for (FILEREADER* clone : clones)
  {
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetFileList(), names);
    EXPECT_TRUE(clone->FileExists("empty19999"));
    ASSERT_TRUE(clone->OpenFile("floor.til"));
    EXPECT_EQ(std::string(clone->GetData()), "floor tile");
  }
  // The list outlives the clones, and the parent, once detached, has none.
  for (FILEREADER* clone : clones)
    delete clone;
  EXPECT_EQ(zip.GetFileList(), names);
  // The sample's six entries take indexes 0 to 5, so the last empty one, number 19999, sits at
  // 20005.
  EXPECT_STREQ(names->GetAt(EMPTY_ENTRIES + 5), "empty19999");
  zip.Detach();
  // After Detach the reader still returns a list object, now empty, so callers needn't test for
  // null.
  EXPECT_EQ(zip.GetFileList()->GetCount(), 0);
}

TEST_P(ZIP_SOURCE, EntriesWithADataDescriptorTakeTheirSizesFromTheCentralDirectory)
{
  ZIP_WRITER writer;
  // With a descriptor, the sizes stand after the data, so the local header alone can't say where
  // the next entry begins.
  writer.Add("first.txt", "described, deflated", 8).m_Descriptor = true;
  ZIP_TEST_ENTRY& stored = writer.Add("second.txt", "described, stored", 0);
  stored.m_Descriptor = true;
  // The signature before a descriptor is optional in the ZIP format, so one entry has it and the
  // other doesn't.
  stored.m_DescriptorSignature = false;
  writer.Add("third.txt", "plain after them", 8);
  const std::string path = Write("described.zip", writer.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetEntryCount(), 3);
  EXPECT_EQ(Open(zip, "first.txt"), "described, deflated");
  EXPECT_EQ(Open(zip, "second.txt"), "described, stored");
  // Found only if the walk stepped correctly over both descriptors before it.
  EXPECT_EQ(Open(zip, "third.txt"), "plain after them");
}

TEST_P(ZIP_SOURCE, ADescribedEntryWithoutACentralDirectoryEndsTheWalk)
{
  ZIP_WRITER writer;
  writer.Add("plain.txt", "plain", 8);
  writer.Add("described.txt", "described", 8).m_Descriptor = true;
  // Build(false) leaves out the central directory. Nothing then gives the size of the described
  // entry, so the walk stops there and keeps what it found before; the archive still opens.
  const std::string path = Write("cut.zip", writer.Build(false));
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetEntryCount(), 1);
  EXPECT_EQ(Open(zip, "plain.txt"), "plain");
}

TEST_P(ZIP_SOURCE, CrcMismatchFailsTheOpen)
{
  ZIP_WRITER writer;
  writer.Add("stored.txt", "stored", 0).m_BreakCrc = true;
  writer.Add("deflated.txt", "deflated", 8).m_BreakCrc = true;
  writer.Add("good.txt", "good", 8);
  const std::string path = Write("crc.zip", writer.Build());
  FILEREADER_ZIP zip;
  // A wrong checksum doesn't stop the archive from attaching. It is noticed when the entry is
  // opened, and the other entries stay usable.
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.OpenFile("stored.txt"), 0);
  EXPECT_EQ(zip.OpenFile("deflated.txt"), 0);
  EXPECT_EQ(Open(zip, "good.txt"), "good");
}

TEST_P(ZIP_SOURCE, CrcOverTheDataOrOverTheCompressedBytesIsAccepted)
{
  // The standard archive sums the data; the kit's own packager sums the
  // compressed bytes of each entry.
  for (const bool overPacked : {false, true})
  {
    ZIP_WRITER writer;
    // For a stored entry the packed bytes are the data, so both sums agree; the compressed entries
    // are what tell the two rules apart.
    writer.Add("stored.txt", "stored text", 0).m_CrcOverPacked = overPacked;
    writer.Add("Test.varnel", "<OBJECT: GAME ></OBJECT>", 8).m_CrcOverPacked = overPacked;
    writer.Add("skipped.txt", "skipped text", 69).m_CrcOverPacked = overPacked;
    // The broken sum must be refused in both passes, which shows that accepting either sum isn't
    // the same as skipping the check.
    ZIP_TEST_ENTRY& broken = writer.Add("broken.txt", "broken text", 8);
    broken.m_CrcOverPacked = overPacked;
    broken.m_BreakCrc = true;
    const std::string path = Write(overPacked ? "kit.zip" : "standard.zip", writer.Build(false));
    FILEREADER_ZIP zip;
    ASSERT_TRUE(zip.SetSource(path.c_str()));
    EXPECT_EQ(Open(zip, "stored.txt"), "stored text") << overPacked;
    EXPECT_EQ(Open(zip, "test.varnel"), "<OBJECT: GAME ></OBJECT>") << overPacked;
    EXPECT_EQ(Open(zip, "skipped.txt"), "skipped text") << overPacked;
    EXPECT_EQ(zip.OpenFile("broken.txt"), 0) << overPacked;
  }
  // An archive laid out as the kit packages games: local headers only.
  FILEREADER_ZIP kit;
  ASSERT_TRUE(kit.SetSource(VARNEL_SOURCE_DIR "/fuzz/corpus/zip_archive/kit_crc_over_compressed.zip"));
  EXPECT_EQ(Open(kit, "test.varnel"), "<OBJECT: GAME >\r\n<OBJECT: PLAYER >\r\n</OBJECT>\r\n</OBJECT>\r\n");
  EXPECT_EQ(Open(kit, "crate.prop"), "Name=Crate\r\nObject=crate.obj\r\n");
  EXPECT_EQ(Open(kit, "spark.effect"), "Name=Spark\r\n");
}

TEST_P(ZIP_SOURCE, ScrambledArchivesAreDescrambled)
{
  const std::string plain = SampleArchive().Build();
  const std::string scrambled = Scramble(plain);
  // Makes sure the signature really changed; otherwise the test would pass on a plain archive.
  ASSERT_NE(scrambled.substr(0, 4), plain.substr(0, 4));
  const std::string path = Write("scrambled.zip", scrambled);
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(Open(zip, "floor.til"), "floor tile");
  EXPECT_EQ(Open(zip, "x.txt"), "second x");
  // The archive now lives in memory, so a clone shares it.
  FILEREADER* clone = zip.Clone();
  ASSERT_TRUE(clone->OpenFile("text.txt"));
  EXPECT_STREQ(clone->GetData(), "one\r\ntwo\r\n");
  delete clone;
}

TEST_P(ZIP_SOURCE, RefusesWhatIsNoArchive)
{
  const std::string path = Write("noise.zip", std::string(200, 'q'));
  FILEREADER_ZIP zip;
  EXPECT_FALSE(zip.SetSource(path.c_str()));
  // A refused source leaves no name behind, so the same reader can be tried again with the next
  // path.
  EXPECT_EQ(zip.GetName(), nullptr);
  EXPECT_FALSE(zip.SetSource((m_Folder.Path() / "missing.zip").c_str()));
  EXPECT_FALSE(zip.SetSource(""));
  // Two bytes are fewer than the four of a header signature, so the length has to be checked
  // before reading one.
  const std::string tiny = Write("tiny.zip", "PK");
  EXPECT_FALSE(zip.SetSource(tiny.c_str()));
  EXPECT_EQ(zip.FindEntry("anything"), -1);
}

TEST_P(ZIP_SOURCE, TruncatedArchivesKeepTheirWholeEntriesOnly)
{
  ZIP_WRITER writer;
  writer.Add("one.txt", "the first entry", 0);
  writer.Add("two.txt", std::string(300, 'z'), 0);
  std::string bytes = writer.Build(false);
  // Without a central directory the file ends in the data of two.txt, so cutting 100 bytes leaves
  // 200 of its 300.
  bytes.resize(bytes.size() - 100);
  const std::string path = Write("truncated.zip", bytes);
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetEntryCount(), 1);
  EXPECT_EQ(Open(zip, "one.txt"), "the first entry");
  EXPECT_EQ(zip.OpenFile("two.txt"), 0);
}

TEST_P(ZIP_SOURCE, SizesAreCheckedBeforeAnythingIsAllocated)
{
  ZIP_WRITER writer;
  // The claim is 15 below the largest signed 32-bit value, while the real data is four bytes. Each
  // bad entry fails by itself at OpenFile, and the archive still attaches.
  writer.Add("huge.bin", "tiny", 8).m_ClaimedSize = 0x7FFFFFF0;
  writer.Add("stored.bin", "stored", 0).m_ClaimedSize = 0x7FFFFFF0;
  writer.Add("fine.bin", "fine", 8);
  const std::string path = Write("sizes.zip", writer.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.OpenFile("huge.bin"), 0);
  EXPECT_EQ(zip.OpenFile("stored.bin"), 0);
  EXPECT_EQ(Open(zip, "fine.bin"), "fine");
}

TEST_P(ZIP_SOURCE, MethodSixtyNineSkipsToTheNextHeader)
{
  ZIP_WRITER writer;
  // The data of a method 69 entry starts with a skip length that leads to the next header. Reading
  // after.txt as well proves that the skip landed there.
  writer.Add("skipped.txt", "inflated after a skip length", 69);
  writer.Add("after.txt", "next", 8);
  const std::string path = Write("skip.zip", writer.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(Open(zip, "skipped.txt"), "inflated after a skip length");
  EXPECT_EQ(Open(zip, "after.txt"), "next");
}

TEST_P(ZIP_SOURCE, MethodSixtyNineSkipsThatGoAstrayEndTheWalk)
{
  // One skip leads backwards, where a walk could meet the same headers again, and the other far
  // beyond the end of the file. Either ends the walk, and the entry with the bad skip is dropped
  // too.
  for (const int64_t skip : {int64_t(-40), int64_t(100000)})
  {
    SCOPED_TRACE(skip);
    ZIP_WRITER writer;
    writer.Add("before.txt", "before", 8);
    writer.Add("astray.txt", "data", 69).m_Skip = skip;
    writer.Add("after.txt", "after", 8);
    const std::string path = Write("astray" + std::to_string(skip) + ".zip", writer.Build());
    FILEREADER_ZIP zip;
    ASSERT_TRUE(zip.SetSource(path.c_str()));
    EXPECT_EQ(zip.GetEntryCount(), 1);
    EXPECT_FALSE(zip.FileExists("astray.txt"));
    EXPECT_FALSE(zip.FileExists("after.txt"));
  }
}

TEST_P(ZIP_SOURCE, ModeTwoGivesAMemoryFileOverTheEntry)
{
  ZIP_WRITER writer;
  // The length is given because the text holds zero bytes, and a plain literal would be cut after
  // the fifth character: 4 + 4 + 4 = 12.
  writer.Add("sound.wav", std::string("RIFF\x04\0\0\0WAVE", 12), 8);
  const std::string path = Write("sound.zip", writer.Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // In this mode the result is a memory file handle, not a yes or no, so it must be kept at
  // pointer width. The test ends its use with the reader's Close.
  const intptr_t result = zip.OpenFile("sound.wav", FILE_MODE_MMIO, MMIO_ALLOCBUF);
  ASSERT_NE(result, 0);
  HMMIO handle = reinterpret_cast<HMMIO>(result);
  char bytes[12];
  EXPECT_EQ(mmioRead(handle, bytes, 12), 12);
  EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0);
  EXPECT_EQ(mmioSeek(handle, 8, 0), 8);
  zip.Close();
}

TEST_P(ZIP_SOURCE, ArchivesAppendedToAnExecutable)
{
  // One run appends a plain archive, the other a scrambled one. The scramble is seeded with the
  // archive's length alone, so the reader has to leave the stub and trailer out of it.
  const std::string archive = GetParam() ? SampleArchive().Build() : Scramble(SampleArchive().Build());
  const std::string stub(777, 'M');
  std::string exe = stub + archive;
  // The file ends in eight bytes: the archive's start as a 32-bit number, here 777, then the mark
  // "XTND".
  const int32_t offset = int32_t(stub.size());
  exe.append(reinterpret_cast<const char*>(&offset), 4);
  exe += "XTND";
  const std::string path = Write("Player.EXE", exe);
  ASSERT_TRUE(HasAppendedArchive(path.c_str()));
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  EXPECT_EQ(zip.GetUnderlyingReader()->GetType(), FILEREADER_KIND_APPENDED);
  EXPECT_EQ(Open(zip, "floor.til"), "floor tile");
}

TEST_P(ZIP_SOURCE, DetachForgetsTheArchive)
{
  const std::string path = Write("game.zip", SampleArchive().Build());
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource(path.c_str()));
  // An entry is left open on purpose, so Detach has to let go of it along with the archive.
  ASSERT_TRUE(zip.OpenFile("floor.til"));
  EXPECT_TRUE(zip.Detach());
  EXPECT_EQ(zip.GetName(), nullptr);
  EXPECT_EQ(zip.GetEntryCount(), 0);
  EXPECT_FALSE(zip.FileExists("floor.til"));
  const std::string other = Write("other.zip", SampleArchive().Build());
  EXPECT_TRUE(zip.SetSource(other.c_str()));
  EXPECT_EQ(Open(zip, "floor.til"), "floor tile");
}

TEST(ZIP_SCRAMBLE, ScramblingTwiceGivesTheBytesBack)
{
  std::string bytes = "0123456789abc"; // three whole words and one byte
  const std::string original = bytes;
  // The seed must be the same both times for the second pass to undo the first.
  ASSERT_TRUE(DescrambleArchiveBuffer(bytes.data(), bytes.size(), 4357));
  EXPECT_NE(bytes, original);
  ASSERT_TRUE(DescrambleArchiveBuffer(bytes.data(), bytes.size(), 4357));
  EXPECT_EQ(bytes, original);
  EXPECT_FALSE(DescrambleArchiveBuffer(nullptr, 4, 1));
  EXPECT_FALSE(DescrambleArchiveBuffer(bytes.data(), 0, 1));
}

TEST(ZIP_SCRAMBLE, AnArchiveScrambledElsewhereOpens)
{
  // Made by an independent implementation of the same generator.
  const std::string folder = std::string(VARNEL_TEST_DATA);
  // A folder reader shows the file's raw bytes, which proves that the archive on disk is scrambled
  // before the ZIP reader takes it.
  FILEREADER_FOLDER check(folder.c_str());
  ASSERT_TRUE(check.OpenFile("scrambled_archive.zip"));
  ASSERT_NE(std::string(check.GetData(), 4), "PK\x03\x04");
  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource((folder + "/scrambled_archive.zip").c_str()));
  ASSERT_TRUE(zip.OpenFile("stored.txt"));
  EXPECT_STREQ(zip.GetData(), "stored text");
  // A different name is opened afresh, so text mode takes effect without a Close.
  ASSERT_TRUE(zip.OpenFile("test.varnel", FILE_MODE_TEXT));
  EXPECT_STREQ(zip.GetData(), "<OBJECT: GAME >\n</OBJECT>\n");
}

// The composite source: which member opens a file, membership and clones.
#include <gtest/gtest.h>
#include <string>

#include "core/composite_source.h"
#include "core/folder_source.h"
#include "core/zip_source.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Checks how several file sources answer as one. Each test starts from two folders that share the
// name x.png, handed to a composite in the order a, b. Opening a name goes to the latest added
// member that lists it, and that member then serves the reads. The second argument of AddSource
// chooses whether the composite owns the member, so the tests mix owned readers with lent ones,
// which must outlive their membership.
struct COMPOSITE : ::testing::Test
{
  // Declared before the composite and so destroyed after it: the readers the composite owns go
  // while their folder still exists.
  TEMP_FOLDER m_Root;
  FILEREADER_FOLDER* m_A = nullptr;
  FILEREADER_FOLDER* m_B = nullptr;
  FILEREADER_COMPOSITE m_Composite;

  void SetUp() override
  {
    m_Root.WriteFile("a/x.png", "from a");
    m_Root.WriteFile("a/y.txt", "y from a");
    m_Root.WriteFile("a/only.txt", "only in a");
    m_Root.WriteFile("b/x.png", "from b");
    m_A = new FILEREADER_FOLDER((m_Root.Path() / "a").c_str());
    m_B = new FILEREADER_FOLDER((m_Root.Path() / "b").c_str());
    ASSERT_TRUE(m_Composite.AddSource(m_A, true));
    ASSERT_TRUE(m_Composite.AddSource(m_B, true));
  }

  std::string Read(const char* name)
  {
    if (!m_Composite.OpenFile(name))
      return "<failed>";
    return std::string(m_Composite.GetData(), size_t(m_Composite.GetSize()));
  }
};
} // namespace

TEST_F(COMPOSITE, TheLastMemberThatListsAFileOpensIt)
{
  EXPECT_EQ(Read("x.png"), "from b");
  EXPECT_EQ(m_Composite.GetCurrentMember(), m_B);
  EXPECT_EQ(m_Composite.FindMember("X.PNG"), m_B);
  EXPECT_EQ(Read("only.txt"), "only in a");
  EXPECT_EQ(m_Composite.GetType(), FILEREADER_KIND_COMPOSITE);
  // Read left only.txt open, so this takes its first byte. The seek with origin 2 then moves to
  // the end, where 0 bytes remain.
  EXPECT_EQ(m_Composite.ReadByte(), 'o');
  EXPECT_EQ(m_Composite.Tell(), 1);
  EXPECT_EQ(m_Composite.Seek(0, 0, 2), 0);
  EXPECT_EQ(m_Composite.GetRemaining(), 0);
}

TEST_F(COMPOSITE, AMemberThatListsAFileButCannotOpenItDecides)
{
  // b lists y.txt (its folder holds it) but it is unreadable as a file there.
  std::filesystem::create_directories(m_Root.Path() / "b" / "y.txt");
  EXPECT_EQ(m_Composite.FindMember("y.txt"), m_B);
  // There is no falling back: a still holds a readable y.txt, but b was added later and its
  // failure is final.
  EXPECT_EQ(m_Composite.OpenFile("y.txt"), 0);
}

TEST_F(COMPOSITE, ArchivesAndFoldersServeSideBySide)
{
  FILEREADER_COMPOSITE composite;
  TEMP_FOLDER other;
  ZIP_WRITER writer;
  writer.Add("data/z.txt", "z from the archive", 8);
  const std::string archive = other.WriteFile("pack.zip", writer.Build()).string();
  auto* zip = new FILEREADER_ZIP;
  ASSERT_TRUE(zip->SetSource(archive.c_str()));
  ASSERT_TRUE(composite.AddSource(zip, true));
  // Lent, since the fixture's composite already owns this reader; owning it here too would delete
  // it twice.
  ASSERT_TRUE(composite.AddSource(m_A, false));
  EXPECT_TRUE(composite.OpenFile("only.txt"));
  EXPECT_EQ(composite.GetCurrentMember(), m_A);
  EXPECT_TRUE(composite.OpenFile("Z.TXT"));
  EXPECT_EQ(composite.GetCurrentMember(), zip);
  EXPECT_STREQ(composite.GetData(), "z from the archive");
  EXPECT_FALSE(composite.OpenFile("nowhere.txt"));
  // A failed open also clears the member that served Z.TXT just before.
  EXPECT_EQ(composite.GetCurrentMember(), nullptr);
  composite.RemoveSource(m_A);
}

TEST_F(COMPOSITE, MembershipRules)
{
  EXPECT_TRUE(m_Composite.AddSource(m_A, true)); // already owned: no change
  EXPECT_EQ(m_Composite.GetMemberCount(), 2);
  FILEREADER_FOLDER unbound;
  EXPECT_FALSE(m_Composite.AddSource(&unbound, false));
  EXPECT_FALSE(m_Composite.AddSource(nullptr, false));
  FILE_LIST* list = m_Composite.GetFileList();
  ASSERT_NE(list, nullptr);
  // Duplicates count: three files from a and one from b make 4, with x.png listed twice.
  EXPECT_EQ(list->GetCount(), 4);

  FILEREADER_FOLDER lent((m_Root.Path() / "b").c_str());
  EXPECT_TRUE(m_Composite.AddSource(&lent, false));
  EXPECT_TRUE(m_Composite.HasName((m_Root.Path() / "b").c_str()));
  EXPECT_TRUE(m_Composite.IsSameSource(&lent));
  EXPECT_TRUE(lent.IsSameSource(&m_Composite));
  // The lent reader is a local, destroyed before the fixture's composite, so it has to leave
  // first.
  EXPECT_TRUE(m_Composite.RemoveSource(&lent));
  EXPECT_FALSE(m_Composite.RemoveSource(&lent));
  EXPECT_EQ(m_Composite.GetFileList()->GetCount(), 4);

  EXPECT_TRUE(m_Composite.RemoveSource(m_B)); // owned: deleted
  EXPECT_EQ(m_Composite.GetFileList()->GetCount(), 3);
  EXPECT_EQ(Read("x.png"), "from a");
}

TEST_F(COMPOSITE, ClonesOwnClonesOfTheMembers)
{
  FILEREADER* clone = m_Composite.Clone();
  ASSERT_NE(clone, nullptr);
  auto* composite = static_cast<FILEREADER_COMPOSITE*>(clone);
  EXPECT_EQ(composite->GetMemberCount(), 2);
  EXPECT_NE(composite->GetMember(0), m_A);
  ASSERT_TRUE(clone->OpenFile("x.png"));
  EXPECT_STREQ(clone->GetData(), "from b");
  // This must leave m_A and m_B alone, as the fixture's composite still owns them.
  delete clone;
}

TEST_F(COMPOSITE, DetachEmptiesIt)
{
  ASSERT_TRUE(m_Composite.OpenFile("x.png"));
  EXPECT_TRUE(m_Composite.Detach());
  EXPECT_EQ(m_Composite.GetMemberCount(), 0);
  EXPECT_FALSE(m_Composite.FileExists("x.png"));
  EXPECT_EQ(m_Composite.ReadByte(), 0);
  EXPECT_EQ(m_Composite.ReadText(nullptr, 1), -1);
  EXPECT_EQ(m_Composite.UngetByte('q'), 'q');
}

/*
 * Checks the elements of a hypertext document: how a text run gets its size, what a copied element
 * keeps, and how picture data is loaded, shared and freed. Copies are made from elements whose
 * numbers were first set to non-zero values, so a number carried over would show. Ownership is
 * followed through reference counts read during and after the life of a holder. The picture tests
 * write a real bitmap to a temporary folder, load it as a loose file, then pack its bytes into an
 * archive and load it from there by its bare name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/packed_archive.h"
#include "tests/hypertext/hypertext_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace
{
// Gives the six fields the values 4 to 9, none of them zero and no two alike, and has to run
// before the copy is made.
void SetBaseFields(HYPERTEXT_ELEMENT& element)
{
    element.m_Index = 4;
    element.m_Ordinal = 5;
    element.SetPosition(6);
    element.SetRelativePosition(7);
    element.m_X = 8;
    element.m_Y = 9;
}

void ExpectBaseFieldsZero(const HYPERTEXT_ELEMENT& element)
{
    EXPECT_EQ(element.m_Index, 0);
    EXPECT_EQ(element.m_Ordinal, 0);
    EXPECT_EQ(element.GetPosition(), 0);
    EXPECT_EQ(element.GetRelativePosition(), 0);
    EXPECT_EQ(element.m_X, 0);
    EXPECT_EQ(element.m_Y, 0);
}
} // namespace

using HYPERTEXT_ELEMENTS_TEST = HYPERTEXT_TEST;

TEST_F(HYPERTEXT_ELEMENTS_TEST, NewTextRunsAreMeasuredInTheirFont)
{
    // The starting count is read, not assumed, so the checks hold however many references the
    // fixture keeps.
    const int32_t fontCount = m_Font->GetRefCount();
    auto run = m_View->NewTextRun("word", m_Font.Get());
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->GetType(), HT_TEXT_RUN);
    EXPECT_EQ(run->GetLength(), 4);
    EXPECT_EQ(run->GetWidth(), 4 * W);
    EXPECT_EQ(run->GetAscent(), ASCENT);
    EXPECT_EQ(run->GetDescent(), DESCENT);
    EXPECT_EQ(run->GetHeight(), H);
    EXPECT_EQ(run->GetFont(), m_Font.Get());
    EXPECT_EQ(m_Font->GetRefCount(), fontCount + 1);
    EXPECT_EQ(m_View->NewTextRun("word", nullptr), nullptr);
    run.reset();
    EXPECT_EQ(m_Font->GetRefCount(), fontCount);
}

TEST_F(HYPERTEXT_ELEMENTS_TEST, CopiesShareFontAndDataButNotTheDocumentsNumbers)
{
    auto run = m_View->NewTextRun("link", m_Font.Get());
    ASSERT_NE(run, nullptr);
    run->m_LinkTarget = "next.htm";
    SetBaseFields(*run);
    // Read after the run was made, so it includes the run's own reference; the copy adds one and
    // gives it back at the end of its block.
    const int32_t fontCount = m_Font->GetRefCount();
    {
        HYPERTEXT_TEXT_RUN copy(*run);
        ExpectBaseFieldsZero(copy);
        EXPECT_EQ(copy.m_Text, "link");
        EXPECT_EQ(copy.GetLinkTarget(), "next.htm");
        EXPECT_EQ(copy.GetFont(), m_Font.Get());
        EXPECT_EQ(copy.GetWidth(), 4 * W);
        EXPECT_EQ(copy.GetHeight(), H);
        EXPECT_EQ(m_Font->GetRefCount(), fontCount + 1);
    }
    EXPECT_EQ(m_Font->GetRefCount(), fontCount);

    HYPERTEXT_BREAK blank;
    blank.SetKind(HT_BREAK_PARAGRAPH);
    blank.SetFont(m_Font.Get());
    blank.SetWidth(W);
    blank.SetAscent(ASCENT);
    blank.SetDescent(DESCENT);
    blank.SetLinkTarget("x");
    SetBaseFields(blank);
    {
        HYPERTEXT_BREAK copy(blank);
        ExpectBaseFieldsZero(copy);
        EXPECT_EQ(copy.GetKind(), HT_BREAK_PARAGRAPH);
        EXPECT_EQ(copy.GetWidth(), W);
        EXPECT_EQ(copy.GetHeight(), H);
        EXPECT_EQ(copy.GetLinkTarget(), "x");
        EXPECT_EQ(copy.GetLength(), 1);
        // Both the break and its copy hold the font here, on top of the run already counted in
        // fontCount.
        EXPECT_EQ(m_Font->GetRefCount(), fontCount + 2);
    }

    HYPERTEXT_ALIGNMENT anchor;
    anchor.m_Value = HT_ALIGN_ANCHOR;
    anchor.m_Text = "top";
    SetBaseFields(anchor);
    HYPERTEXT_ALIGNMENT anchorCopy(anchor);
    ExpectBaseFieldsZero(anchorCopy);
    EXPECT_EQ(anchorCopy.GetLinkTarget(), "top");
    // An anchor has a length of 1 like the other non-text elements here, but takes up no width.
    EXPECT_EQ(anchorCopy.GetLength(), 1);
    EXPECT_EQ(anchorCopy.GetWidth(), 0);

    // Adopting takes over the count of 1 that a new object starts with. The picture and its copy
    // then add one each, which makes the 3 expected below.
    auto data = HYPERTEXT_REF<HYPERTEXT_DIB>::Adopting(new HYPERTEXT_DIB);
    HYPERTEXT_PICTURE picture;
    picture.SetDib(data.Get());
    picture.m_Width = 12;
    picture.m_Height = 7;
    SetBaseFields(picture);
    HYPERTEXT_PICTURE pictureCopy(picture);
    ExpectBaseFieldsZero(pictureCopy);
    EXPECT_EQ(pictureCopy.GetDib(), data.Get());
    EXPECT_EQ(data->GetRefCount(), 3);
    EXPECT_EQ(pictureCopy.GetAscent(), 7);
    EXPECT_EQ(pictureCopy.GetDescent(), 0);
    EXPECT_EQ(pictureCopy.GetLength(), 1);

    // Elements without a link of their own share one empty text.
    HYPERTEXT_TEXT_RUN plain;
    EXPECT_TRUE(plain.GetLinkTarget().empty());
    // Compares addresses, not texts: both calls must hand out the same object.
    EXPECT_EQ(&HypertextEmptyText(), &HypertextEmptyText());
    EXPECT_TRUE(HypertextEmptyText().empty());
}

// ---- picture data ----

class HYPERTEXT_PICTURE_DATA_TEST : public HYPERTEXT_TEST
{
protected:
    // A 5 x 3 BM picture written by the system's own writer; its path.
    std::string WritePicture(const std::string& relative)
    {
        SURFACE source;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper returns a
        // path.
        EXPECT_EQ(source.Create(SURFACE_CONVERT_TO_DISPLAY, 5, 3), 1);
        source.FillRectRGB(0, 255, 0, 0, 0, 0, -1, -1);
        const std::filesystem::path path = m_Folder.Path() / relative;
        // The name may contain folders, as in art/red.bm, and they must exist before the file is
        // written.
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(source.SaveBitmapFile(0, path.string().c_str()), 1);
        return path.string();
    }
    // An archive holding the picture under the entry name.
    void OpenArchive(const std::string& picture, const std::string& entry)
    {
        ZIP_WRITER zip;
        std::string bytes;
        {
            std::FILE* file = std::fopen(picture.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
                bytes.append(buffer, n);
            std::fclose(file);
        }
        zip.Add(entry, bytes);
        const auto path = m_Folder.WriteFile("pictures.zip", zip.Build());
        ASSERT_EQ(m_Archive.Open(path.string().c_str()), 1);
    }

    // Members are destroyed in reverse order, so the archive goes before the folder that holds its
    // file.
    TEMP_FOLDER m_Folder;
    ARCHIVE_FILE m_Archive;
};

TEST_F(HYPERTEXT_PICTURE_DATA_TEST, LoadsFromFilesThenFromTheArchiveByBareName)
{
    const std::string path = WritePicture("art/red.bm");
    HYPERTEXT_DIB data;
    ASSERT_TRUE(data.LoadFromFile(path.c_str(), nullptr));
    EXPECT_EQ(data.GetWidth(), 5);
    EXPECT_EQ(data.GetHeight(), 3);
    EXPECT_EQ(data.GetName(), path);
    // Five pixels of 3 bytes make 15, and rows are padded to a multiple of 4, hence the 16 in the
    // size below. In all that is 40 + 48 = 88 bytes.
    ASSERT_NE(data.GetDib(), nullptr);
    // A packed 24-bit DIB: header then 3 rows of 16 bytes.
    EXPECT_EQ(GlobalSize(data.GetDib()), 40u + 3u * 16u);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data.GetDib()));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, 5);
    EXPECT_EQ(header->biBitCount, 24);
    const uint8_t* pixel = reinterpret_cast<const uint8_t*>(header + 1);
    EXPECT_EQ(pixel[2], 255); // red, stored blue, green, red
    EXPECT_EQ(pixel[0], 0);
    GlobalUnlock(data.GetDib());

    // A folder that is not there: the archive's entry of the bare name, the
    // name kept whole.
    OpenArchive(path, "red.bm");
    const std::string missing = (m_Folder.Path() / "gone" / "red.bm").string();
    // The load fails without an archive, and also clears the data, name and size left by the load
    // above.
    EXPECT_FALSE(data.LoadFromFile(missing.c_str(), nullptr));
    EXPECT_EQ(data.GetDib(), nullptr);
    EXPECT_TRUE(data.GetName().empty());
    EXPECT_EQ(data.GetWidth(), 0);
    ASSERT_TRUE(data.LoadFromFile(missing.c_str(), &m_Archive));
    EXPECT_EQ(data.GetName(), missing);
    EXPECT_EQ(data.GetWidth(), 5);
    // A backslash and a drive colon end the folder part just as a slash does, so both names come
    // down to red.bm.
    EXPECT_TRUE(data.LoadFromFile("gone\\red.bm", &m_Archive));
    EXPECT_TRUE(data.LoadFromFile("c:red.bm", &m_Archive));

    // Failures leave the data empty.
    for (const char* name : {"", "gone/blue.bm", "gone/"})
    {
        // The three names are an empty one, one the archive has no entry for, and one whose part
        // after the last slash is empty.
        EXPECT_FALSE(data.LoadFromFile(name, &m_Archive)) << name;
        EXPECT_EQ(data.GetDib(), nullptr);
        EXPECT_EQ(data.GetHeight(), 0);
    }
    EXPECT_FALSE(data.LoadFromFile(nullptr, &m_Archive));
}

TEST_F(HYPERTEXT_PICTURE_DATA_TEST, PicturesTakeTheSizeOfTheirDataAndTheLastOneFreesIt)
{
    HYPERTEXT_PICTURE picture;
    EXPECT_FALSE(picture.LoadFromSurface(nullptr, "none"));
    EXPECT_EQ(picture.GetDib(), nullptr);
    ASSERT_TRUE(picture.LoadFromSurface(m_Surface.get(), "page"));
    EXPECT_EQ(picture.m_Width, PAGE_WIDTH);
    EXPECT_EQ(picture.m_Height, PAGE_HEIGHT);
    ASSERT_NE(picture.GetDib(), nullptr);
    EXPECT_EQ(picture.GetDib()->GetName(), "page");
    EXPECT_EQ(picture.GetDib()->GetRefCount(), 1);

    // A failed load leaves the picture without data and size.
    EXPECT_FALSE(picture.LoadFromFile("gone/missing.bm", nullptr));
    EXPECT_EQ(picture.GetDib(), nullptr);
    EXPECT_EQ(picture.m_Width, 0);

    const std::string path = WritePicture("red.bm");
    ASSERT_TRUE(picture.LoadFromFile(path.c_str(), nullptr));
    EXPECT_EQ(picture.m_Width, 5);
    EXPECT_EQ(picture.m_Height, 3);

    // Shared data lives while a picture holds it; freed with the last one
    // (the leak checker would report the memory otherwise).
    HYPERTEXT_DIB* data = picture.GetDib();
    auto second = std::make_unique<HYPERTEXT_PICTURE>();
    // The second picture must take its reference before the first lets go; otherwise the count
    // would fall to 0 and the plain pointer would refer to deleted data.
    second->SetDib(data);
    EXPECT_EQ(second->m_Width, 5);
    EXPECT_EQ(data->GetRefCount(), 2);
    picture.SetDib(nullptr);
    EXPECT_EQ(picture.m_Width, 5); // no data keeps the size
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_NE(second->GetDib()->GetDib(), nullptr);
    // Drops the count from 1 to 0, so data must not be used from here on.
    second.reset();
}

// Saving the camera's pictures as a storyboard, on the real device with real
// files: the RTF document (its text around the picture groups, escaped notes,
// line breaks, the metafile played back into the picture's colours, and the
// notes as the RTF reader reads them), the
// SV file (header, compact tree read back with the object reader, JPEG data,
// identifiers, captions), a failed export reported by name, and the save
// dialog's loop with scripted answers: extension fix-up by filter, the
// overwrite question, cancel, and the save folder used when no dialog
// program can run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/object_reader.h"
#include "hypertext/rtf_text.h"
#include "hypertext/hypertext_element.h"
#include "hypertext/hypertext_view.h"
#include "hypertext/rtf_reader.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/gdi/metafile.h"
#include "platform/graphics/d3dx_math.h"
#include "platform/graphics/image_codec.h"
#include "platform/window/message_box.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "tests/platform/gdi/gdi_canvas.h"
#include "tests/support/memory_display.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/gpi_fixture.h"
#include "ui/game_playing_interface.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* RTF_HEADER =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang4108{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\viewkind4\\uc1\\pard\\f0"
    "\\fs20 ";
constexpr const char* PICTURE_OPEN = "{\\pict\\wmetafile8\\picwgoal9615\\pichgoal7215 ";
constexpr const char* FILTER_TEXT = "Rich Text Format (RTF)\0*.rtf\0Storivo Storyboard (SV)\0*.sv\0";
constexpr size_t FILTER_SIZE = sizeof "Rich Text Format (RTF)\0*.rtf\0Storivo Storyboard (SV)\0*.sv\0";

// Quadrants of a picture as 0x00RRGGBB: top left, top right, bottom left,
// bottom right.
constexpr uint32_t QUADRANTS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

void FillQuadrants(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2*, void*)
{
    const int quadrant = (texCoord->x < 0.5f ? 0 : 1) + (texCoord->y < 0.5f ? 0 : 2);
    const uint32_t colour = QUADRANTS[quadrant];
    *out = D3DXVECTOR4(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                       float(colour & 0xFF) / 255.0f, 1.0f);
}

std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}


// The names of every object and attribute opened in the object text, in order.
std::vector<std::string> TagNames(const std::string& text)
{
    std::vector<std::string> names;
    for (size_t at = 0; (at = text.find('<', at)) != std::string::npos; ++at)
    {
        for (const char* open : {"<OBJECT: ", "<ATTR: "})
        {
            if (text.compare(at, std::strlen(open), open) == 0)
            {
                const size_t start = at + std::strlen(open);
                names.push_back(text.substr(start, text.find(" >", start) - start));
            }
        }
    }
    return names;
}

// Every value of the named attribute anywhere in the text.
std::vector<std::string> AttributeValues(const std::string& text, const std::string& name)
{
    std::vector<std::string> values;
    const std::string open = "<ATTR: " + name + " >";
    for (size_t at = 0; (at = text.find(open, at)) != std::string::npos; at += open.size())
    {
        const size_t start = at + open.size();
        values.push_back(text.substr(start, text.find("</ATTR>", start) - start));
    }
    return values;
}

class STORYBOARD_TEST : public GPI_FIXTURE
{
protected:
    void SetUp() override
    {
        GPI_FIXTURE::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(StartGamePage()) << (m_Boxes.empty() ? "" : m_Boxes.back());
        // The 2D surfaces pictures are converted through, as the player has them.
        ASSERT_TRUE(StartMemoryDisplay());
        const char* data = std::getenv("XDG_DATA_HOME");
        m_SavedDataHome = data ? std::optional<std::string>(data) : std::nullopt;
    }
    void TearDown() override
    {
        SetFileDialogHook({});
        SetFileDialogProgram("");
        if (m_SavedDataHome)
            setenv("XDG_DATA_HOME", m_SavedDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (m_Interface)
            Pane().DeleteAllPictures();
        StopMemoryDisplay();
        GPI_FIXTURE::TearDown();
    }

    // A 640 x 480 render texture of the four quadrant colours, added with
    // its note.
    void AddQuadrantPicture(const char* note)
    {
        TEXTURE* picture = g_Renderer->CreateRenderTexture(640, 480, FillQuadrants);
        ASSERT_NE(picture, nullptr);
        HoldTexture(picture);
        ASSERT_TRUE(Pane().AddStoryboardPicture(picture, note));
    }
    // A picture with no device object: neither a metafile nor a JPEG can be
    // made of it.
    void AddBrokenPicture(const char* note)
    {
        auto* picture = new TEXTURE();
        HoldTexture(picture);
        ASSERT_TRUE(Pane().AddStoryboardPicture(picture, note));
    }
    void SetGameName(const char* name)
    {
        if (PROPERTY* property = m_Game->GetProperties().Find("Name"))
            property->SetValue(TYPED_VALUE(name));
        else
            m_Game->GetProperties().Create("Name", TYPED_VALUE(name));
        ASSERT_STREQ(m_Game->GetName(), name);
    }
    // Message boxes answered from a script (IDOK when it runs out), each
    // text kept in m_Boxes.
    void AnswerBoxes(std::vector<int> answers)
    {
        m_Answers.assign(answers.begin(), answers.end());
        SetMessageBoxHook(
            [this](const char* text, const char*, uint32_t) -> int
            {
                m_Boxes.emplace_back(text ? text : "");
                if (m_Answers.empty())
                    return IDOK;
                const int answer = m_Answers.front();
                m_Answers.pop_front();
                return answer;
            });
    }
    // The dialog answers each path in turn with its filter (an empty path
    // cancels); the requests it saw are kept.
    void AnswerDialogs(std::vector<std::pair<std::string, DWORD>> answers)
    {
        m_DialogAnswers.assign(answers.begin(), answers.end());
        SetFileDialogHook(
            [this](OPENFILENAMEA& request, bool save, std::string& chosen)
            {
                m_Requests.push_back(request);
                m_Proposed.emplace_back(request.lpstrFile);
                m_Folders.emplace_back(request.lpstrInitialDir ? request.lpstrInitialDir : "");
                m_SawSave = m_SawSave && save;
                if (m_DialogAnswers.empty() || m_DialogAnswers.front().first.empty())
                    return false;
                chosen = m_DialogAnswers.front().first;
                request.nFilterIndex = m_DialogAnswers.front().second;
                m_DialogAnswers.pop_front();
                return true;
            });
    }
    std::string Out(const std::string& name) const { return (m_Out.Path() / name).string(); }

    TEMP_FOLDER m_Out;
    std::optional<std::string> m_SavedDataHome;
    std::deque<int> m_Answers;
    std::deque<std::pair<std::string, DWORD>> m_DialogAnswers;
    std::vector<OPENFILENAMEA> m_Requests;
    std::vector<std::string> m_Proposed;
    std::vector<std::string> m_Folders;
    bool m_SawSave = true;
};

// The picture group's digits at `at` (just after its opening), played back
// through the metafile player onto a 640 x 480 canvas.
void ExpectMetafileShowsQuadrants(const std::string& digits)
{
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << "lower-case digits only";
    std::unique_ptr<uint8_t[]> bytes = HexDecode(digits.c_str(), digits.size());
    ASSERT_NE(bytes, nullptr);
    // Played as a document plays it: its window fitted onto the picture's
    // rectangle.
    const METAFILEPICT picture = {MM_ANISOTROPIC, 640, 480, nullptr};
    HENHMETAFILE metafile = SetWinMetaFileBits(UINT(digits.size() / 2), bytes.get(), nullptr, &picture);
    ASSERT_NE(metafile, nullptr);
    GDI_CANVAS canvas(640, 480, 0x123456);
    const RECT rectangle = {0, 0, 639, 479};
    EXPECT_TRUE(PlayEnhMetaFile(canvas.context, metafile, &rectangle));
    DeleteEnhMetaFile(metafile);
    const int points[4][2] = {{160, 120}, {480, 120}, {160, 360}, {480, 360}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(Near(canvas.At(points[q][0], points[q][1]), QUADRANTS[q], 8))
            << "quadrant " << q << ": " << std::hex << canvas.At(points[q][0], points[q][1]);
    // The whole window is covered, corners included.
    EXPECT_TRUE(Near(canvas.At(0, 0), QUADRANTS[0], 8));
    EXPECT_TRUE(Near(canvas.At(639, 479), QUADRANTS[3], 8));

    // Played as it stands, as a program that reads the records does: its
    // viewport extent puts the window on 640 x 480 pixels.
    HMETAFILE plain = SetMetaFileBitsEx(UINT(digits.size() / 2), bytes.get());
    ASSERT_NE(plain, nullptr);
    GDI_CANVAS unfitted(640, 480, 0x123456);
    EXPECT_TRUE(PlayMetaFile(unfitted.context, plain));
    DeleteMetaFile(plain);
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(Near(unfitted.At(points[q][0], points[q][1]), QUADRANTS[q], 8))
            << "unfitted quadrant " << q << ": " << std::hex << unfitted.At(points[q][0], points[q][1]);
    EXPECT_TRUE(Near(unfitted.At(639, 479), QUADRANTS[3], 8));
}
} // namespace

TEST_F(STORYBOARD_TEST, RtfHoldsEachPictureAsAMetafileAndItsEscapedNote)
{
    AddQuadrantPicture("a{b}c \\ end\nsecond line");
    AddQuadrantPicture(nullptr);
    const std::string path = Out("board.rtf");
    ASSERT_EQ(Pane().ExportStoryboard(path.c_str()), 1);
    EXPECT_TRUE(m_Boxes.empty());
    const std::string text = ReadWholeFile(path);

    // The two picture groups' digits, then the whole text around them.
    std::vector<std::string> digits;
    for (size_t at = 0; (at = text.find(PICTURE_OPEN, at)) != std::string::npos;)
    {
        at += std::strlen(PICTURE_OPEN);
        digits.push_back(text.substr(at, text.find('}', at) - at));
    }
    ASSERT_EQ(digits.size(), 2u);
    const std::string expected = std::string(RTF_HEADER) + PICTURE_OPEN + digits[0] + "}\\par\\par " +
                                 "a\\{b\\}c \\\\ end\\par \nsecond line" + "\\par\\par\\par " + PICTURE_OPEN +
                                 digits[1] + "}\\par\\par " + "\\par\\par\\par " + "}";
    EXPECT_EQ(text, expected);
    for (const std::string& picture : digits)
        ExpectMetafileShowsQuadrants(picture);
}

TEST_F(STORYBOARD_TEST, RtfNotesReadBackWithTheRtfReader)
{
    AddQuadrantPicture("a{b}c\\d\nnext");
    AddQuadrantPicture("last");
    const std::string path = Out("read.rtf");
    ASSERT_EQ(Pane().ExportStoryboard(path.c_str()), 1);
    const std::string text = ReadWholeFile(path);

    auto font = HYPERTEXT_REF<HYPERTEXT_FONT>::Adopting(new HYPERTEXT_FONT);
    font->m_FaceName = "Arial";
    font->m_Size = 10;
    auto view = HYPERTEXT_REF<HYPERTEXT_VIEW>::Adopting(new HYPERTEXT_VIEW);
    view->SetInsertionFont(font.Get());
    SURFACE page;
    ASSERT_EQ(page.Create(SURFACE_CONVERT_TO_DISPLAY, 300, 200), 1);
    view->SetRenderSurface(&page, true);
    std::unique_ptr<HYPERTEXT_ELEMENT_LIST> elements = ReadRtf(view.Get(), text.c_str());
    ASSERT_NE(elements, nullptr);
    // The escapes come back as the characters; the note's line break is a
    // paragraph end.
    std::string words;
    for (const auto& element : *elements)
    {
        if (element->GetType() == HT_TEXT_RUN)
            words += static_cast<const HYPERTEXT_TEXT_RUN&>(*element).m_Text;
        else if (element->GetType() == HT_BREAK)
            words += static_cast<const HYPERTEXT_BREAK&>(*element).GetKind() == HT_BREAK_BLANK ? " " : "|";
    }
    EXPECT_NE(words.find("a{b}c\\d|next"), std::string::npos) << words;
    EXPECT_NE(words.find("last"), std::string::npos) << words;
    elements.reset();
    view.Reset();
}

TEST_F(STORYBOARD_TEST, RtfPictureThatCannotBeConvertedKeepsItsNote)
{
    AddBrokenPicture("only the note");
    AddQuadrantPicture("x");
    const std::string path = Out("notes.rtf");
    ASSERT_EQ(Pane().ExportStoryboard(path.c_str()), 1);
    const std::string text = ReadWholeFile(path);
    ASSERT_EQ(text.find(std::string(RTF_HEADER) + "only the note\\par\\par\\par " + PICTURE_OPEN), 0u);
    EXPECT_TRUE(text.ends_with("}\\par\\par x\\par\\par\\par }"));
}

TEST_F(STORYBOARD_TEST, SvFileHasItsHeaderTreeJpegDataAndUniqueIdentifiers)
{
    AddQuadrantPicture("Scene one");
    AddQuadrantPicture(nullptr);
    const std::string path = Out("story.sv");
    ASSERT_EQ(Pane().ExportStoryboard(path.c_str()), 1);
    EXPECT_TRUE(m_Boxes.empty());
    const std::string bytes = ReadWholeFile(path);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x07Storivo\x05\x00\x00\x00", 12));
    const std::string text = bytes.substr(12);

    // The compact layout, from the top.
    EXPECT_EQ(text.find("\n<OBJECT: STORYBOARD >\n<ATTR: Modules >\n<OBJECT: MODULE_DESCRIPTOR >\n<ATTR: Name "
                        ">default</ATTR>\n</OBJECT>\n</ATTR>\n<ATTR: MainModule >0</ATTR>\n<ATTR: Characters "
                        ">\n<OBJECT: PALETTE >\n</OBJECT>\n</ATTR>"),
              0u);
    EXPECT_EQ(text.substr(text.size() - 11), "\n</OBJECT>\n");

    // The whole tree in order.
    const std::vector<std::string> custom = {"CUSTOM", "Name", "ExpandedSize", "Data"};
    std::vector<std::string> tree = {"STORYBOARD", "Modules", "MODULE_DESCRIPTOR", "Name", "MainModule",
                                     "Characters", "PALETTE", "Backgrounds", "PALETTE", "Custom"};
    tree.insert(tree.end(), custom.begin(), custom.end());
    tree.insert(tree.end(), custom.begin(), custom.end());
    tree.insert(tree.end(), {"Props", "PALETTE", "Sequence", "SEQUENCE", "SequenceEntries"});
    tree.insert(tree.end(), {"SEQUENCE_ENTRY", "Board", "BOARD", "Caption", "Background", "BACKGROUND", "Module",
                             "Entry", "Transition", "TRANSITION", "UniqueID", "UniqueID"});
    tree.insert(tree.end(), {"SEQUENCE_ENTRY", "Board", "BOARD", "Background", "BACKGROUND", "Module", "Entry",
                             "Transition", "TRANSITION", "UniqueID", "UniqueID"});
    tree.push_back("Channels");
    for (int i = 0; i < 4; ++i)
        tree.insert(tree.end(), {"CHANNEL", "MediaEntries"});
    EXPECT_EQ(TagNames(text), tree);

    // Read back with the object reader: each picture's data is a JPEG of it.
    const char* body = nullptr;
    size_t length = 0;
    ASSERT_TRUE(FindObjectBody(text.c_str(), "STORYBOARD", &body, &length));
    const std::string storyboard(body, length);
    const char* value = nullptr;
    ASSERT_TRUE(FindAttributeValue(storyboard.c_str(), "Backgrounds", &value, &length));
    const std::string backgrounds(value, length);
    std::vector<OBJECT_BLOCK> customs;
    ASSERT_TRUE(FindObjectBlocks(backgrounds.c_str(), "PALETTE", &customs));
    ASSERT_EQ(customs.size(), 2u);
    std::vector<std::string> names;
    for (const OBJECT_BLOCK& block : customs)
    {
        const std::string object(block.m_Tag, block.m_End);
        std::string name;
        ASSERT_TRUE(ReadStringAttribute(object.c_str(), "Name", "", &name));
        names.push_back(name);
        std::vector<uint8_t> jpeg;
        ASSERT_TRUE(ReadCompressedText(object.c_str(), "Data", &jpeg));
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        IMAGE image;
        ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), image));
        EXPECT_EQ(image.info.file, IMAGE_FILE_KIND::JPG);
        ASSERT_EQ(image.info.width, 640u);
        ASSERT_EQ(image.info.height, 480u);
        EXPECT_TRUE(Near(image.argb[120 * 640 + 160], QUADRANTS[0], 24));
        EXPECT_TRUE(Near(image.argb[360 * 640 + 480], QUADRANTS[3], 24));
    }
    // Names from one draw, numbered; each entry's background names its picture.
    ASSERT_EQ(names[0].rfind("Z:\\vlsnap_", 0), 0u);
    EXPECT_EQ(names[0].substr(names[0].size() - 6), "_0.jpg");
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 6) + "_1.jpg");
    EXPECT_EQ(AttributeValues(text, "Entry"), names);
    EXPECT_EQ(AttributeValues(text, "Module"), (std::vector<std::string>{"-1", "-1"}));

    // Only the picture with a note has a caption.
    EXPECT_EQ(AttributeValues(text, "Caption"), std::vector<std::string>{"Scene one"});

    // Identifiers: transition then entry for each, none repeated, the first
    // entry's as ever.
    const std::vector<std::string> ids = AttributeValues(text, "UniqueID");
    EXPECT_EQ(ids, (std::vector<std::string>{"0000000005d7ff23", "0000000005d7ff22", "0000000005d7ff25",
                                             "0000000005d7ff24"}));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    // The next export draws new names but keeps the identifiers.
    ASSERT_EQ(Pane().ExportStoryboard(path.c_str()), 1);
    const std::string again = ReadWholeFile(path).substr(12);
    EXPECT_NE(AttributeValues(again, "Entry"), names);
    EXPECT_EQ(AttributeValues(again, "UniqueID"), ids);
}

TEST_F(STORYBOARD_TEST, SvPictureWithoutJpegLeavesAnEmptyObjectAndTheExportFails)
{
    AddBrokenPicture("lost");
    AddQuadrantPicture(nullptr);
    const std::string path = Out("half.sv");
    EXPECT_EQ(Pane().ExportStoryboard(path.c_str()), 0);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find(path), std::string::npos);
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("<ATTR: Custom >\n<OBJECT: CUSTOM >\n</OBJECT>\n\n<OBJECT: CUSTOM >\n<ATTR: Name >"),
              std::string::npos);
    // Both entries stay in the sequence.
    EXPECT_EQ(AttributeValues(text, "Entry").size(), 2u);
    EXPECT_EQ(AttributeValues(text, "Caption"), std::vector<std::string>{"lost"});
}

TEST_F(STORYBOARD_TEST, NothingIsWrittenWithoutPicturesAndAnUnwritablePathIsReported)
{
    EXPECT_EQ(Pane().ExportStoryboard(Out("none.rtf").c_str()), 0);
    EXPECT_FALSE(fs::exists(Out("none.rtf")));
    EXPECT_TRUE(m_Boxes.empty());

    AddQuadrantPicture("n");
    for (const char* name : {"missing/board.rtf", "missing/board.sv"})
    {
        m_Boxes.clear();
        const std::string path = Out(name);
        EXPECT_EQ(Pane().ExportStoryboard(path.c_str()), 0) << name;
        ASSERT_EQ(m_Boxes.size(), 1u) << name;
        EXPECT_NE(m_Boxes[0].find(path), std::string::npos) << m_Boxes[0];
    }
    EXPECT_FALSE(fs::exists(Out("missing")));
}

TEST_F(STORYBOARD_TEST, DialogFixesTheExtensionByFilterAndChoosesTheFormat)
{
    SetGameName("Castle.PlayVarnel");
    AddQuadrantPicture("n");
    struct CASE
    {
        const char* answer;
        DWORD filter;
        const char* written;
        bool sv;
    };
    const CASE cases[] = {
        {"story", 2, "story.sv", true},         {"story.RTF", 2, "story.RTF", false},
        {"tale.txt", 1, "tale.rtf", false},     {"plain", 0, "plain.rtf", false},
        {"odd.Sv", 1, "odd.Sv", true},          {"dots.", 2, "dots.sv", true},
    };
    for (const CASE& c : cases)
    {
        m_Requests.clear();
        m_Proposed.clear();
        AnswerDialogs({{Out(c.answer), c.filter}});
        EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_SAVED) << c.answer;
        const std::string bytes = ReadWholeFile(Out(c.written));
        if (c.sv)
            EXPECT_EQ(bytes.rfind("\x07Storivo", 0), 0u) << c.written;
        else
            EXPECT_EQ(bytes.rfind(RTF_HEADER, 0), 0u) << c.written;
        ASSERT_EQ(m_Requests.size(), 1u);
        const OPENFILENAMEA& request = m_Requests[0];
        EXPECT_EQ(m_Proposed[0], "Castle");
        EXPECT_EQ(request.nMaxFile, 772u);
        EXPECT_EQ(request.Flags, DWORD(OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR));
        EXPECT_EQ(std::string(request.lpstrFilter, FILTER_SIZE), std::string(FILTER_TEXT, FILTER_SIZE));
        EXPECT_EQ(request.nFilterIndex, 1u);
        EXPECT_EQ(request.lpstrDefExt, nullptr);
    }
    EXPECT_TRUE(m_SawSave);
    EXPECT_FALSE(fs::exists(Out("story")));
    EXPECT_FALSE(fs::exists(Out("tale.txt")));
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(STORYBOARD_TEST, DialogAsksBeforeOverwritingAndNoAsksAgain)
{
    AddQuadrantPicture("n");
    const std::string path = Out("story.rtf");
    std::ofstream(path) << "keep me";
    // No, then Yes to the same name.
    AnswerBoxes({IDNO, IDYES});
    AnswerDialogs({{path, 1}, {path, 1}});
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_SAVED);
    EXPECT_EQ(m_Requests.size(), 2u);
    ASSERT_EQ(m_Boxes.size(), 2u);
    EXPECT_EQ(m_Boxes[0], "story.rtf already exists. Do you want to overwrite it?");
    EXPECT_EQ(ReadWholeFile(path).rfind(RTF_HEADER, 0), 0u);

    // No, then Cancel: the file stays as it was.
    std::ofstream(path) << "keep me";
    m_Boxes.clear();
    m_Requests.clear();
    AnswerBoxes({IDNO});
    AnswerDialogs({{path, 2}, {"", 0}});
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_CANCELLED);
    EXPECT_EQ(m_Requests.size(), 2u);
    EXPECT_EQ(m_Boxes.size(), 1u);
    EXPECT_EQ(ReadWholeFile(path), "keep me");
}

TEST_F(STORYBOARD_TEST, CancelWritesNothingAndAFailedExportIsReported)
{
    AddQuadrantPicture("n");
    AnswerDialogs({{"", 0}});
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_CANCELLED);
    EXPECT_TRUE(m_Boxes.empty());
    EXPECT_TRUE(fs::is_empty(m_Out.Path()));

    const std::string path = Out("gone/story.sv");
    AnswerDialogs({{path, 2}});
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_FAILED);
    ASSERT_EQ(m_Boxes.size(), 1u);
    EXPECT_NE(m_Boxes[0].find(path), std::string::npos);
}

TEST_F(STORYBOARD_TEST, WithoutADialogProgramPicturesGoToANewFileInTheSaveFolder)
{
    setenv("XDG_DATA_HOME", m_Out.Path().c_str(), 1);
    SetFileDialogProgram((m_Out.Path() / "no-such-dialog").string());
    SetGameName("..\\..\\secret/My Game.playvarnel");
    AddQuadrantPicture("saved anyway");
    const fs::path folder = m_Out.Path() / "halvern" / "storyboards";

    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_SAVED);
    const fs::path first = folder / "My Game.rtf";
    ASSERT_TRUE(fs::exists(first));
    const std::string text = ReadWholeFile(first);
    EXPECT_EQ(text.rfind(RTF_HEADER, 0), 0u);
    EXPECT_NE(text.find("saved anyway"), std::string::npos);
    ASSERT_FALSE(m_Boxes.empty());
    EXPECT_NE(m_Boxes.back().find(first.string()), std::string::npos) << m_Boxes.back();

    // Never over an existing file: the next one is numbered.
    std::ofstream(folder / "My Game (2).rtf") << "someone else's";
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_SAVED);
    const fs::path third = folder / "My Game (3).rtf";
    EXPECT_TRUE(fs::exists(third));
    EXPECT_NE(m_Boxes.back().find(third.string()), std::string::npos) << m_Boxes.back();
    EXPECT_EQ(ReadWholeFile(first), text);
    EXPECT_EQ(ReadWholeFile(folder / "My Game (2).rtf"), "someone else's");
    // Nothing anywhere else.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_Out.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
}

TEST_F(STORYBOARD_TEST, WithoutADialogAndWithoutASaveFolderTheFailureIsReported)
{
    const fs::path blocker = m_Out.Path() / "file";
    std::ofstream(blocker) << "x";
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    SetFileDialogProgram((m_Out.Path() / "no-such-dialog").string());
    AddQuadrantPicture(nullptr);
    EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_FAILED);
    ASSERT_FALSE(m_Boxes.empty());
    EXPECT_NE(m_Boxes.back().find("Couldn't save"), std::string::npos) << m_Boxes.back();
}

// The game sets its own name: one made of folders, relative, absolute or
// with backslashes, proposes its base name in the player's own folder and
// no other place; one too long for a file name is cut as the save without
// a dialog cuts it.
TEST_F(STORYBOARD_TEST, DialogProposesTheGamesBaseNameInThePlayersFolder)
{
    setenv("XDG_DATA_HOME", m_Out.Path().c_str(), 1);
    // The folder as the player names paths, with backslashes.
    std::string folder = (m_Out.Path() / "halvern" / "storyboards").string() + "/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    AddQuadrantPicture(nullptr);
    const struct
    {
        std::string m_Name;
        std::string m_Proposed;
    } cases[] = {
        {"../../../outside/storyboard_escape", "storyboard_escape"},
        {"/tmp/outside/storyboard_escape.playvarnel", "storyboard_escape"},
        {"..\\..\\outside\\storyboard_escape.PlayVarnel", "storyboard_escape"},
        {"..", "Untitled"},
        {std::string(2000, 'n') + ".playvarnel", std::string(200, 'n')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name.substr(0, 60));
        SetGameName(c.m_Name.c_str());
        m_Proposed.clear();
        m_Folders.clear();
        AnswerDialogs({{"", 0}});
        EXPECT_EQ(Pane().ShowExportDialog(), STORYBOARD_CANCELLED);
        ASSERT_EQ(m_Proposed.size(), 1u);
        EXPECT_EQ(m_Proposed[0], c.m_Proposed);
        EXPECT_EQ(m_Folders[0], folder);
    }
}

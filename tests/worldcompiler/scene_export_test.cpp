/*
 * Checks the scene text and the script template that are written from the scene lists and a list
 * of materials, comparing whole files where the output is fixed. The fixture applies default
 * settings, empties the process-wide scene lists before and after each test, and drops any clock a
 * test has set for the script. A test fills the lists, writes into a temporary folder and reads
 * the file back. The last test needs none of this: it builds the sounds section in a string.
 */
#include "worldcompiler/scene_export.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/scene_sounds.h"
#include "worldcompiler/tile_records.h"

namespace
{
// Texts of the tests are written with "\n"; the files have CR-LF.
std::string CrLf(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // The carriage return goes in front of each line feed, so "a\nb" becomes "a\r\nb". A text
        // that already had "\r\n" would end up with two carriage returns.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class SCENE_EXPORT : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
        ClearSceneLists();
        m_Brick.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "Textures\\Brick.TGA";
        // The quote and the line break would cut a quoted output line in two. The expected texts
        // show what is left: oddname.tga in the scene text, OddName.tga in the script.
        m_Odd.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "Odd\"Name\r\n.tga";
        // m_Plain is given no bitmap name and the third entry is null. Both are passed over, so
        // four entries give two sound blocks.
        m_Materials = {&m_Brick, &m_Plain, nullptr, &m_Odd};
    }
    void TearDown() override
    {
        ClearSceneLists();
        // Null takes back the clock of ScriptTemplate; otherwise the test of the default clock
        // would see a fixed time if it ran later.
        SetSceneScriptClock(nullptr);
    }

    std::string Path(const char* name) const { return (m_Folder.Path() / name).string(); }

    static SCENE_CAMERA& AddCamera(const char* name, bool target)
    {
        auto camera = std::make_unique<SCENE_CAMERA>();
        camera->m_CameraName = name;
        camera->m_HasTarget = target ? 1 : 0;
        camera->m_Position = VECTOR3(1, 2.5f, -3);
        camera->m_Near = 0.5f;
        camera->m_Far = 1000;
        camera->m_FieldOfView = 0.7854f;
        camera->m_TargetPosition = VECTOR3(4, 5, 6);
        camera->m_TargetDistance = 8.25f;
        GetSceneLists().m_Cameras.push_back(std::move(camera));
        // The reference is to the camera on the heap, not to the list's slot, so it stays good
        // when later cameras make the list grow.
        return *GetSceneLists().m_Cameras.back();
    }

    TEMP_FOLDER m_Folder;
    MATERIAL_DATA m_Brick, m_Plain, m_Odd;
    std::vector<MATERIAL_DATA*> m_Materials;
};
} // namespace

TEST_F(SCENE_EXPORT, SceneTextLists)
{
    SCENE_LISTS& lists = GetSceneLists();
    // The float lies just above a quarter turn, so its cosine is a tiny negative number. That is
    // why the expected rows hold -0.00.
    AddCamera("Cam\"01", true).m_Rotation.SetRotationZ(1.5707964f);
    AddCamera("Free", false);
    auto spline = std::make_unique<SPLINE_SHAPE>();
    spline->m_Name = "Path";
    spline->m_Points = {{1, 2, 3}, {-0.5f, 0.25f, 10}};
    lists.m_Shapes.push_back(std::move(spline));
    lists.m_Starts = {{1, 0, 2}};
    auto node = std::make_unique<SCENE_NODE>();
    node->m_Position = VECTOR3(7, 8, 9);
    node->m_Rotation.SetRotationX(0.5f);
    lists.m_ImportedNodes.push_back(std::move(node));
    lists.m_ImportedNodes.push_back(std::make_unique<SCENE_NODE>());
    // Names and nodes pair up by index. The second name is empty, so its node is written as
    // NULL.obj.
    lists.m_ObjectNames = {"SCENE_object_0", ""};

    ASSERT_TRUE(WriteSceneText(Path("SCENE.ini").c_str(), m_Materials));
    EXPECT_EQ(m_Folder.ReadFile("SCENE.ini"), CrLf(R"(
[CAMERAS]

*CAMERA {
  *NAME "Cam01"
  *POS 1.00 2.50 -3.00
  *TM0 -0.00 1.00 0.00
  *TM1 -1.00 -0.00 0.00
  *TM2 0.00 0.00 1.00
  *NEAR 0.50
  *FAR 1000.00
  *FOV 0.79
  *TARGETPOS 4.00 5.00 6.00
  *TARGETDIST 8.25
}

*CAMERA {
  *NAME "Free"
  *POS 1.00 2.50 -3.00
  *TM0 1.00 0.00 0.00
  *TM1 0.00 1.00 0.00
  *TM2 0.00 0.00 1.00
  *NEAR 0.50
  *FAR 1000.00
  *FOV 0.79
}

[SPLINES]

*SPLINE {
  *NAME "Path"
  *NUMPTS "2"
  *POINT 1.0000, 2.0000, 3.0000
  *POINT -0.5000, 0.2500, 10.0000
}

[AREAS]

[STARTS]

*STARTS {
  *POS 1.0000, 0.0000, 2.0000
}

[SOUNDS]

*CONTACTSOUND {
  *TEXTURE "brick.tga"
  *SCRAPESOUND ""
  *IMPACTSOUND ""
}
*CONTACTSOUND {
  *TEXTURE "oddname.tga"
  *SCRAPESOUND ""
  *IMPACTSOUND ""
}

[OBJECTS]

*OBJECT {
  *NAME "SCENE_object_0"
  *POSITION 7.00 8.00 9.00
  *ORIENTATION -0.50 0.00 -0.00
}
*OBJECT {
  *NAME "NULL.obj"
  *POSITION 0.00 0.00 0.00
  *ORIENTATION -0.00 0.00 -0.00
}

)"));
}

TEST_F(SCENE_EXPORT, EmptySceneKeepsTheHeadersButNoStarts)
{
    // Five headers stay even when their lists are empty; [STARTS] is written only when there is a
    // start.
    ASSERT_TRUE(WriteSceneText(Path("EMPTY.ini").c_str(), {}));
    EXPECT_EQ(m_Folder.ReadFile("EMPTY.ini"),
              CrLf("\n[CAMERAS]\n\n[SPLINES]\n\n\n[AREAS]\n\n[SOUNDS]\n\n\n[OBJECTS]\n\n\n"));
}

TEST_F(SCENE_EXPORT, ScriptTemplate)
{
    std::tm when = {};
    // std::tm counts years from 1900 and months from 0, so month 2 is March and the date prints as
    // 03/05/24.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    // With -1, mktime works out daylight saving itself, so the local time converts back to
    // 07:08:09.
    when.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&when);
    SetSceneScriptClock([stamp] { return stamp; });

    ASSERT_TRUE(WriteSceneScript(Path("SCENE_default.py").c_str(), "SCENE", m_Materials));
    const std::string rule = "#########################################################\n";
    const std::string sounds = "\tworld.SetMaterialContactSounds(m, \"(scrape_sound)\", \"(contact_sound1)\", "
                               "\"(contact_sound2)\", 0)\n\n";
    // Unlike the scene text, the script keeps the case and the folder of a texture name.
    EXPECT_EQ(m_Folder.ReadFile("SCENE_default.py"),
              CrLf(rule + "# SCENE scene python-script.\n# created on 03/05/24 at 07:08:09.\n" + rule + "\n\n" +
                   rule + "# SceneInit()\n# Initialises data associated with the scene\n" + rule +
                   "\ndef SceneInit():\n\t\n\tprint \"PythonScript : SceneInit() for scene 'SCENE'\"\n\treturn\n\n\n" +
                   rule + "# SceneRun()\n# Runs the scene for given time in seconds\n" + rule +
                   "\ndef SceneRun():\n\t\n\treturn\n\n\n" + rule +
                   "# SceneContactSounds()\n# Adds the scene's contact sounds to the WORLD\n" + rule +
                   "\ndef SceneContactSounds(world):\n\t\n"
                   "\tprint \"PythonScript : SceneContactSounds() for scene 'SCENE'\"\n\t\n"
                   "\t# texture : Textures\\Brick.TGA\n" +
                   sounds + "\t# texture : OddName.tga\n" + sounds + "\t\n\treturn\n\n\n"));

    // A scene name cannot end the script's strings or start escapes in them.
    ASSERT_TRUE(WriteSceneScript(Path("odd.py").c_str(), "a\"b\\x\nc", {}));
    // The quote, the backslash and the line feed are dropped, which leaves abxc.
    const std::string odd = m_Folder.ReadFile("odd.py");
    EXPECT_NE(odd.find("# abxc scene python-script.\r\n"), std::string::npos);
    EXPECT_NE(odd.find("for scene 'abxc'\"\r\n"), std::string::npos);
}

TEST_F(SCENE_EXPORT, ScriptClockFollowsTheRealOneByDefault)
{
    ASSERT_TRUE(WriteSceneScript(Path("now.py").c_str(), "SCENE", {}));
    const std::string text = m_Folder.ReadFile("now.py");
    // The marker is 13 characters long and the stamp after it 21, hence the two numbers below.
    const size_t at = text.find("# created on ");
    ASSERT_NE(at, std::string::npos);
    // "mm/dd/yy at hh:mm:ss."
    const std::string stamp = text.substr(at + 13, 21);
    // The digits depend on when the test runs, so only the separators are compared: slashes at 2
    // and 5, " at " from 8, colons at 14 and 17.
    EXPECT_EQ(stamp.substr(2, 1) + stamp.substr(5, 1) + stamp.substr(8, 4) + stamp.substr(14, 1) +
                  stamp.substr(17, 1),
              "// at ::");
}

TEST_F(SCENE_EXPORT, UnwritableFilesReportFailure)
{
    // Nothing makes this folder, and the writers do not create it either, so the files cannot be
    // opened.
    const std::string missing = (m_Folder.Path() / "missing" / "SCENE").string();
    EXPECT_FALSE(WriteSceneText((missing + ".ini").c_str(), m_Materials));
    EXPECT_FALSE(WriteSceneScript((missing + "_default.py").c_str(), "SCENE", m_Materials));
    EXPECT_FALSE(WriteSceneText(nullptr, m_Materials));
}

TEST(SCENE_SOUNDS, TextureNamesLoseQuotesAndControlCharacters)
{
    MATERIAL_DATA odd;
    // The folder, both quotes, the tab and the 0x7f character go, and the rest turns to lower
    // case: q.tga.
    odd.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "maps/\"Q\"\t\x7f.TGA";
    std::string text;
    ASSERT_TRUE(WriteSoundsSection(text, {&odd}));
    EXPECT_NE(text.find("  *TEXTURE \"q.tga\"\r\n"), std::string::npos) << text;
}

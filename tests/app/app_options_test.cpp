/*
 * Checks the application's options and the registry settings. The fixture fills a set with
 * defaults, which the tests extend, load from a file or destroy, then read back by index or by
 * name; the command line cases use sets of their own. A lookup that finds nothing gives one shared
 * empty value. The registry test needs no options and keeps its keys in a temporary folder.
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/registry_settings.h"
#include "platform/files/files.h"
#include "tests/support/temp_folder.h"

namespace
{
class APP_OPTIONS_TEST : public ::testing::Test
{
protected:
  // SetDefaults returns 1 only on a set not yet filled, so a test that needs fresh values again
  // takes a new APP_OPTIONS.
  void SetUp() override { ASSERT_EQ(m_Options.SetDefaults(), 1); }
  APP_OPTIONS m_Options;
};
} // namespace

TEST_F(APP_OPTIONS_TEST, DefaultsStandInIndexOrder)
{
  PROPERTY_MANAGER* set = m_Options.GetProperties();
  ASSERT_EQ(set->GetCount(), APP_OPTIONS::ENGINE_OPTION_COUNT);
  EXPECT_STREQ(set->GetAt(0)->GetName(), "windowed");
  EXPECT_STREQ(set->GetAt(16)->GetName(), "nosurround");
  // The tag of a default option equals its place in the set, 0 to 16; an option added later has
  // the tag -1.
  for (int i = 0; i < APP_OPTIONS::ENGINE_OPTION_COUNT; ++i)
  {
    EXPECT_EQ(set->GetAt(i)->GetTag(), i);
    EXPECT_EQ(set->GetAt(i)->GetFlags(), 0u);
  }
  EXPECT_FALSE(m_Options.GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool());
  EXPECT_TRUE(m_Options.GetOption(APP_OPTIONS::OPTION_STRETCH).AsBool());
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 1024);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_HEIGHT).AsInt(), 768);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_MAXFRAMEDELTA).AsInt(), 200);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_AUTOSAVE).AsInt(), 60);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_ARCHIVE).AsText(), "Data\\default.dat");
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_ASCFILE).AsText(), "default.asc");
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_LOADSAVEPATH).AsText(), "");
  // A second set of defaults is not seventeen options any more.
  EXPECT_EQ(m_Options.SetDefaults(), 0);
}

TEST_F(APP_OPTIONS_TEST, UnknownNamesFindTheSharedEmptyValue)
{
  const TYPED_VALUE& missing = m_Options.FindOption("nosuchoption");
  // Compared by address, which tells a failed search from a real option that happens to hold false
  // or 0.
  EXPECT_EQ(&missing, &APP_OPTIONS::GetEmptyValue());
  EXPECT_FALSE(missing.AsBool());
  EXPECT_EQ(missing.AsInt(), 0);
  EXPECT_EQ(m_Options.FindOption("WIDTH").AsInt(), 1024);
  m_Options.AddOption("TrapCheck", TYPED_VALUE(0.1f));
  EXPECT_EQ(m_Options.GetProperties()->Find("TrapCheck")->GetTag(), -1);
  EXPECT_FLOAT_EQ(m_Options.FindOption("trapcheck").AsFloat(), 0.1f);
  // Destroy empties the set, so even index 0 and a default's name fall back to the shared value.
  m_Options.Destroy();
  EXPECT_EQ(&m_Options.GetOption(0), &APP_OPTIONS::GetEmptyValue());
  EXPECT_EQ(&m_Options.FindOption("width"), &APP_OPTIONS::GetEmptyValue());
}

TEST_F(APP_OPTIONS_TEST, TheFileSetsOptionsByKeyWithoutRegardToCase)
{
  TEMP_FOLDER folder;
  // The file sets only options that already exist: FlashRed is added first so that its line
  // counts, while the line for "unknown" adds nothing.
  m_Options.AddOption("FlashRed", TYPED_VALUE(true));
  auto path = folder.WriteFile("VarnelPlayer.ini",
                               "Width=800\r\nflashred = False\r\nunknown=1\r\ndevmode=True\r\nheight=tall\r\n");
  ASSERT_EQ(m_Options.ReadOptionsFile(ToSystemPath(path.string()).c_str()), 1);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 800);
  // The text "800" is converted to the kind the option already has, so the width stays an integer.
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_WIDTH).GetKind(), VTYPE_INT);
  EXPECT_FALSE(m_Options.FindOption("FlashRed").AsBool());
  EXPECT_TRUE(m_Options.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool());
  EXPECT_EQ(m_Options.GetProperties()->Find("unknown"), nullptr);
  EXPECT_EQ(m_Options.ReadOptionsFile(ToSystemPath((folder.Path() / "missing.ini").string()).c_str()), 0);
  EXPECT_EQ(m_Options.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 800);
}

TEST_F(APP_OPTIONS_TEST, CommandLineSwitchesAreWholeArgumentsAndEveryOneCounts)
{
  struct CASE
  {
    const char* m_Text;
    bool m_Windowed;
    bool m_DevMode;
  };
  // In the fifth case the quoted path contains -windowed and is passed over; the search goes on,
  // and the separate -windowed after it turns the option on.
  const CASE cases[] = {
    {"-devmode", false, true},
    {"game.playvarnel -DevMode", false, true},
    {"devmode", false, false},                 // no dash
    {"-devmodely -windowedx", false, false},   // longer words are not the switch
    {"\"C:\\games\\-windowed\\a.playvarnel\" -windowed", true, false}, // a path first, the switch later
    {"C:\\my-windowed-games\\a.playvarnel -windowed", true, false},
    {"\"-devmode\"", false, false},            // quoted: an argument, not a switch
    {"-width -height", false, false},          // not bools
    {"x", false, false},
  };
  for (const CASE& test : cases)
  {
    // A new set for each case, since a switch turned on by one would still be on in the next.
    APP_OPTIONS options;
    ASSERT_EQ(options.SetDefaults(), 1);
    options.ApplyCommandLine(test.m_Text);
    EXPECT_EQ(options.GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool(), test.m_Windowed) << test.m_Text;
    EXPECT_EQ(options.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool(), test.m_DevMode) << test.m_Text;
    EXPECT_EQ(options.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt(), 1024) << test.m_Text;
  }
}

TEST(REGISTRY_SETTINGS, KeysGoUnderTheCompanyUnlessTheyNameSoftware)
{
  TEMP_FOLDER folder;
  // Set before the first read or write, so that the keys go to the temporary folder and not to the
  // user's own configuration.
  setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
  char name[100];
  BuildRegistryKeyName("Varnel Player", name, sizeof name);
  EXPECT_STREQ(name, "Software\\Halvern\\Varnel Player");
  BuildRegistryKeyName("SOFTWARE\\Other", name, sizeof name);
  EXPECT_STREQ(name, "SOFTWARE\\Other");

  char buffer[772];
  EXPECT_EQ(ReadRegistryString("Varnel Player", "PathOptions", buffer, sizeof buffer), 0);
  ASSERT_EQ(WriteRegistryString("Varnel Player", "PathOptions", "C:\\Options"), 1);
  // Written under the short name and read under the full one: both lead to the same key.
  ASSERT_EQ(ReadRegistryString("Software\\Halvern\\Varnel Player", "PathOptions", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "C:\\Options");
  EXPECT_EQ(ReadRegistryString("Varnel Player", "PathOptions", buffer, 0), 0);
  EXPECT_EQ(ReadRegistryString(nullptr, "PathOptions", buffer, sizeof buffer), 0);

  uint32_t number = 0;
  ASSERT_EQ(WriteRegistryDword("Varnel Player\\Sub", "Count", 42), 1);
  ASSERT_EQ(ReadRegistryDword("Varnel Player\\Sub", "Count", &number), 1);
  EXPECT_EQ(number, 42u);
  EXPECT_EQ(ReadRegistryDword("Varnel Player", "PathOptions", &number), 0); // not four bytes

  // Writing Count made the subkey Sub. PathOptions is a value of the parent, not a key, so it is
  // not listed.
  POINTER_ARRAY<char> keys;
  ListRegistrySubkeys("Varnel Player", &keys);
  ASSERT_EQ(keys.GetCount(), 1);
  EXPECT_STREQ(keys.GetAt(0), "Sub");
  keys.FreeAll();
  unsetenv("XDG_CONFIG_HOME");
}

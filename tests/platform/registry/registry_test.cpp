/*
 * Checks that registry keys and values survive being closed and reopened, are found in any letter
 * case, and are listed and deleted by the rules callers rely on. Each test points XDG_CONFIG_HOME
 * at a temporary folder before its first registry call, so no test sees the keys of another. Keys
 * are created or opened under a root, used through the returned handle and closed again. Sizes are
 * passed by address as capacity and come back as length, so they are set anew before a buffer is
 * reused.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/platform/files/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace
{
// Every test gets an empty store of its own.
class RegistryTest : public testing::Test
{
protected:
  // The length passed includes the terminator. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  static void SetText(HKEY key, const char* name, const char* text)
  {
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text) + 1)),
              ERROR_SUCCESS);
  }

  // The folder must be declared before the variable that takes its path. Destruction runs in
  // reverse, so the environment scope ends while the folder still exists.
  TEMP_FOLDER m_Temp;
  SCOPED_ENV m_Config{"XDG_CONFIG_HOME", m_Temp.Path().c_str()};
};
} // namespace

TEST_F(RegistryTest, ValuesAreWrittenAndReadBackWithoutRegardToCase)
{
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Varnel Player", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Varnel Player", 0, KEY_ALL_ACCESS, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, uint32_t(REG_CREATED_NEW_KEY));
  // Backslashes, quotes and a line break must all come back unchanged.
  SetText(key, "PathOptions", "C:\\Games\\Varnel \"x\"\n");
  uint32_t number = 0x12345678;
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<uint8_t*>(&number), 4), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\HALVERN\\varnel player", 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[64] = {};
  // The text is 20 characters, so 21 bytes are needed. Offering 4 makes the call fail and write 21
  // into size.
  uint32_t size = 4, type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "pathoptions", nullptr, &type, reinterpret_cast<uint8_t*>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, std::strlen("C:\\Games\\Varnel \"x\"\n") + 1);
  size = sizeof text;
  EXPECT_EQ(RegQueryValueEx(key, "PathOptions", nullptr, &type, reinterpret_cast<uint8_t*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, uint32_t(REG_SZ));
  EXPECT_STREQ(text, "C:\\Games\\Varnel \"x\"\n");
  uint32_t back = 0;
  size = 4;
  EXPECT_EQ(RegQueryValueEx(key, "COUNT", nullptr, &type, reinterpret_cast<uint8_t*>(&back), &size), ERROR_SUCCESS);
  EXPECT_EQ(back, 0x12345678u);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "count"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "Count", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // The roots are kept apart.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Halvern", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, KeysAreEnumeratedAndDeletedLeavesFirst)
{
  HKEY key = nullptr;
  // Creating "a\deep" also creates "a" on the way. "B" is made first, so the order found below is
  // not the order of creation.
  for (const char* path : {"Software\\Halvern\\B", "Software\\Halvern\\a\\deep", "Software\\Other"})
  {
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Halvern", 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[8];
  uint32_t size = sizeof name;
  // "a" comes before "B" although its character code is higher, so letter case does not count in
  // the order. Only direct subkeys are listed: "deep" never appears, and index 2 is already past
  // the end.
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "a");
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 1, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "B");
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 2, name, &size), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Halvern\\A"), ERROR_ACCESS_DENIED); // has a subkey
  // Once the leaf is gone its parent has no subkeys and can be deleted too. A second deletion of
  // the parent finds nothing.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Halvern\\A\\Deep"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Halvern\\A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Halvern\\A"), ERROR_FILE_NOT_FOUND);
  // A sibling outside the deleted branch is untouched.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

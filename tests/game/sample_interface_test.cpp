// The sample's interface archive: the same run writes the same bytes, the
// archive source reads it, its interface file parses, and every picture the
// file names, the seven cursors and the five crosshairs are in it as pictures
// the device reads.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "core/zip_source.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_texture.h"
#include "scene/sample_objects.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_interface.h"
#include "tools/sample_rule_pictures.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_element.h"
#include "ui/interface_file.h"
#include "ui/interface_root.h"

namespace
{

// Gives the entry's bytes, or an empty string both when the entry can't be opened and when it has
// no data, so callers take empty as failure.
std::string ReadEntry(FILEREADER_ZIP& zip, const std::string& name)
{
  if (!zip.OpenFile(name.c_str(), FILE_MODE_BINARY, 0) || !zip.GetData())
    return {};
  // The explicit length keeps zero bytes inside a picture; built from the pointer alone, the
  // string would end at the first one.
  return std::string(zip.GetData(), size_t(zip.GetSize()));
}

} // namespace

TEST(SampleInterface, ArchiveIsRepeatableAndHoldsEveryPictureItsFileNames)
{
  // Made only to learn whether Direct3D 9 is there, and released at once; without it the test is
  // skipped, not failed.
  IDirect3D9* probe = Direct3DCreate9(D3D_SDK_VERSION);
  if (!probe)
    GTEST_SKIP() << "no graphics device";
  probe->Release();

  // Two separate folders, so the second run can't overwrite or reuse the first one's archive
  // before the bytes are compared.
  TEMP_FOLDER first, second;
  const std::string asc = std::string(VARNEL_SOURCE_DIR) + "/data/interface/default.asc";
  ASSERT_TRUE(WriteSampleInterface((first.Path() / "interface.dat").c_str(), asc.c_str()));
  ASSERT_TRUE(WriteSampleInterface((second.Path() / "interface.dat").c_str(), asc.c_str()));
  const std::string bytes = first.ReadFile("interface.dat");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, second.ReadFile("interface.dat"));
  EXPECT_LT(bytes.size(), 64u * 1024u);

  FILEREADER_ZIP zip;
  ASSERT_TRUE(zip.SetSource((first.Path() / "interface.dat").c_str()));
  const std::string text = ReadEntry(zip, "default.asc");
  // Binary mode keeps the line ends as they are on disk; text mode on Windows would turn CR LF
  // into LF and the comparison could fail.
  std::ifstream source(asc, std::ios::binary);
  ASSERT_EQ(text, std::string(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()));
  INTERFACE_ROOT root(1024, 768);
  std::string message;
  ASSERT_EQ(ReadInterfaceText(root, text.data(), text.size(), 1, &message), 1) << message;

  std::set<std::string> named;
  // A std::function, because the lambda calls itself by name, which an auto variable can't do in
  // its own initialiser. It goes down through screens and controls alike, and skips image states
  // without a name.
  std::function<void(INTERFACE_ELEMENT*)> collect = [&](INTERFACE_ELEMENT* element) {
    for (int i = 0; i < ELEMENT_IMAGE_COUNT; ++i)
      if (const char* name = element->GetStateImageName(i))
        named.insert(name);
    for (size_t i = 0; i < element->GetScreenCount(); ++i)
      collect(element->GetScreen(i));
    for (size_t i = 0; i < element->GetControlCount(); ++i)
      collect(element->GetControl(i));
  };
  collect(&root);
  const std::vector<std::string> written = GetSampleInterfaceImageNames();
  for (const char* cursor : {"cursor_openhand.tga", "cursor_zoom.tga", "cursor_cangrab.tga", "cursor_closedhand.tga",
                             "cursor_mouth.tga", "cursor_too_heavy.tga", "cursor_question_mark.tga"})
    named.insert(cursor);
  // The game page loads its crosshairs by name too.
  for (const char* crosshair : GPI_CROSSHAIR_FILES)
    named.insert(crosshair);
  // So does the rule panel its pictures.
  for (const std::string& picture : GetSampleRulePictureNames())
    named.insert(picture);
  // Equality checks both ways: a picture named but not written fails, and so does one written that
  // nothing names. As sets, neither order nor a picture named twice matters.
  EXPECT_EQ(named, std::set<std::string>(written.begin(), written.end()));

  // The stock objects the player loads from the interface's files.
  for (const char* stock : STOCK_OBJECT_NAMES)
    EXPECT_FALSE(ReadEntry(zip, stock).empty()) << stock;

  for (const std::string& name : named)
  {
    const std::string picture = ReadEntry(zip, name);
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(picture.data(), UINT(picture.size()), &info), D3D_OK) << name;
    EXPECT_GT(info.Width, 0u) << name;
    // Searching back from position 0 can match only at the start, so this is a prefix test:
    // "cursor_zoom.tga" passes, a name with "cursor_" further in doesn't.
    if (name.rfind("cursor_", 0) == 0)
    {
      EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA) << name;
      EXPECT_EQ(info.Width, 32u) << name;
      EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8) << name;
    }
  }
}

// Writes the packaged-game target's fixtures under the build tree before
// that target's fixture run: small packaged games, each one room of the
// sample's tiles with a crate in it (their files written by the sample's own
// writers), packed with the game's own archive writer; one carries a picture
// and an empty file besides. Small, so that each run of the target stays
// cheap.
//   fuzz_package_corpus <output folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/disk_source.h"
#include "game/dataset.h"
#include "game/game_packaging.h"
#include "tools/sample_dataset.h"
#include "tools/sample_tiles.h"

namespace
{
std::string Property(const char* name, const char* type, const char* value)
{
  return std::string("<OBJECT: PROPERTY ><ATTR: NAME >") + name + "</ATTR><ATTR: VTYPE >" + type +
         "</ATTR><ATTR: VALUE >" + value + "</ATTR></OBJECT>\n";
}

std::string Placed(const char* x, const char* y, const char* z)
{
  return Property("Position X", "VTYPE_FLOAT", x) + Property("Position Y", "VTYPE_FLOAT", y) +
         Property("Position Z", "VTYPE_FLOAT", z);
}

// One room, the player in it and a crate beside the player; `carried`
// adds the game's own files (a picture and an empty note).
std::string GameText(bool carried)
{
  std::string text = "<OBJECT: GAME >\n<OBJECT: PROPERTIES >\n" + Property("Name", "VTYPE_STRING", "Small Room") +
                     Property("Start immediately in player", "VTYPE_BOOL", "True") +
                     Property("Initial Countdown", "VTYPE_FLOAT", "30.0") + "</OBJECT>\n";
  text += "<OBJECT: PLAYER >\n<OBJECT: PROPERTIES >\n" + Property("Name", "VTYPE_STRING", "Player") +
          Placed("-9.0", "1.0", "9.0") +
          "</OBJECT>\n<ATTR: ORIENTATION >1.0, 0.0, 0.0, 0.0</ATTR>\n"
          "<ATTR: START_POSITION >-9.0, 1.0, 9.0</ATTR>\n"
          "<ATTR: START_ORIENTATION >1.0, 0.0, 0.0, 0.0</ATTR>\n</OBJECT>\n";
  text += "<OBJECT: LOCATION >\n<ATTR: DATAFILE >sample_room.tile</ATTR>\n<OBJECT: PROPERTIES >\n" +
          Property("Name", "VTYPE_STRING", "Room") + Property("Rotation", "VTYPE_INT", "0") +
          Placed("-9.0", "0.0", "9.0") + Property("PF_MaxSector", "VTYPE_INT", "24") +
          "</OBJECT>\n<ATTR: ORIENTATION >1.0, 0.0, 0.0, 0.0</ATTR>\n"
          "<ATTR: BBOX_MIN >-18.0, 0.0, 0.0</ATTR>\n<ATTR: BBOX_MAX >0.0, 3.0, 18.0</ATTR>\n</OBJECT>\n";
  text += "<OBJECT: PROP >\n<ATTR: DATAFILE >sample_crate.prop</ATTR>\n<OBJECT: PROPERTIES >\n" +
          Property("Name", "VTYPE_STRING", "Crate") + Placed("-7.0", "0.5", "10.0") +
          Property("Size", "VTYPE_FLOAT", "1.0") +
          "</OBJECT>\n<ATTR: ORIENTATION >1.0, 0.0, 0.0, 0.0</ATTR>\n</OBJECT>\n";
  if (carried)
    for (const char* file : {"sample_room_wall.tga", "notes.txt"})
      text += "<OBJECT: USER_DATA >\n<OBJECT: PROPERTIES >\n" + Property("OriginalFileName", "VTYPE_STRING", file) +
              Property("LocalFileName", "VTYPE_STRING", file) +
              Property("UserDataType", "VTYPE_STRING", "media/image/tga") + "</OBJECT>\n</OBJECT>\n";
  return text + "</OBJECT>\n";
}

std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The room's tile with its pictures, plan and plate, the crate with its box,
// and the defaults of both kinds, from the sample's data folder.
bool IsPackaged(const std::filesystem::path& file)
{
  const std::string name = file.filename().string();
  return name.rfind("sample_room", 0) == 0 || name == SAMPLE_PLATE_OBJECT || name == "sample_crate.prop" ||
         name == "metrebox.obj" || name == "default.tile" || name == "default.prop";
}

bool WritePackage(const std::filesystem::path& path, const std::filesystem::path& data, bool carried)
{
  FILEWRITER_DISK writer(path.parent_path().string().c_str());
  if (!writer.OpenFile(path.filename().string().c_str(), FILE_MODE_BINARY, 0))
    return false;
  const std::string text = GameText(carried);
  bool ok = WriteArchiveEntry(&writer, "Test.varnel", text.data(), text.size(), false);
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (int kind : {PALETTE_TILE, PALETTE_PROP})
    for (const auto& entry : std::filesystem::directory_iterator(data / GetPaletteKindFolder(kind), error))
      if (IsPackaged(entry.path()))
        files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files)
  {
    const std::string bytes = ReadFile(file);
    ok = WriteArchiveEntry(&writer, file.filename().string().c_str(), bytes.data(), bytes.size(), false) && ok;
  }
  if (carried)
    ok = WriteArchiveEntry(&writer, "notes.txt", "", 0, false) && ok;
  writer.Close();
  return ok && !error;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: fuzz_package_corpus OUTPUT-FOLDER\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  const std::filesystem::path data = root / "packaged_game_data";
  const std::filesystem::path out = root / "packaged_game";
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (error || !WriteSampleDataset(data.string().c_str()) || !WriteSampleTiles(data.string().c_str()))
  {
    std::fprintf(stderr, "fuzz_package_corpus: cannot write the sample's data into %s\n", data.c_str());
    return 1;
  }
  const bool ok = WritePackage(out / "small_room.playvarnel", data, false) &&
                  WritePackage(out / "small_room_carrying.playvarnel", data, true);
  std::filesystem::remove_all(data, error);
  if (!ok)
  {
    std::fprintf(stderr, "fuzz_package_corpus: cannot write the packages into %s\n", out.c_str());
    return 1;
  }
  return 0;
}

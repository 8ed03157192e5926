// The packaged sample made hostile and played by the real player in the
// test's own process: values a game may carry that would make loading or
// playing take work out of all proportion to the game. Each test measures
// the work by what the code under test counts, never by the clock.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/player_app.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "core/game_memory.h"
#include "game/game_packaging.h"
#include "platform/graphics/image_codec.h"
#include "platform/window/message_box.h"
#include "tests/app/player_folders.h"
#include "tests/app/player_window.h"
#include "tests/app/sample_interface.h"
#include "tests/app/sample_package_test.h"
#include "tests/support/one_bit_png.h"
#include "tests/support/zip_writer.h"
#include "ui/game_playing_interface.h"
#include "world/game_world.h"
#include "characters/player.h"
#include "game/game.h"
#include "world/pathfinder.h"

namespace
{
class HOSTILE_GAME : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetMessageBoxHook([this](const char* text, const char*, uint32_t) {
      m_Boxes += text ? text : "";
      m_Boxes += "\n";
      return IDOK;
    });
    std::string problem;
    ASSERT_TRUE(CopySampleInterface(m_Folders.Path() / "start" / "interface.dat", &problem)) << problem;
    const std::filesystem::path sample = GetSampleInterface().m_Archive.parent_path() / "SamplePackage.playvarnel";
    ASSERT_TRUE(ReadPackageGame(sample, m_Sample)) << sample;
    PrepareInProcessPlayer();
  }
  void TearDown() override
  {
    SetMessageBoxHook(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // The sample with its game text replaced, written into the test's folder.
  std::filesystem::path WriteGame(const char* name, const std::string& text)
  {
    if (!WritePackageGame(m_Folders.Path(), name, m_Sample, text))
      return {};
    return m_Folders.Path() / name;
  }

  PLAYER_FOLDERS m_Folders;
  PACKAGE_GAME m_Sample;
  std::string m_Boxes;
};
} // namespace

// A sector side of one cell (below 1 counts as 1) splits a floor into
// hundreds of sectors. Loading measures the way from each sector to each
// exit of its location; the point each of those searches heads for is the
// same for every sector, and finding its nearest walkable area must not
// weigh every sector again for every sector and exit.
TEST_F(HOSTILE_GAME, OneCellSectorsKeepTheNearestWalkableSearchesLinear)
{
  const std::filesystem::path game =
    WriteGame("OneCell.playvarnel", WithLocationProperty(m_Sample.m_Text, "Corridor", "PF_MaxSector", "-1"));
  ASSERT_FALSE(game.empty());
  PLAYER_APP app;
  ASSERT_TRUE(StartGameInPlayer(app, game.string(), "-devmode")) << m_Boxes;
  const PATHFINDER& pathfinder = app.GetGameWorld().GetPathfinder();
  ASSERT_EQ(pathfinder.GetLocationCount(), 4);
  const PATH_LOCATION* corridor = pathfinder.GetLocation(2);
  // The corridor's open floor, 6 x 6 m, in quarter-metre cells.
  EXPECT_GT(corridor->m_Sectors.size(), 300u);
  for (const auto& sector : corridor->m_Sectors)
  {
    EXPECT_FLOAT_EQ(sector->GetWidth(), 0.25f);
    EXPECT_FLOAT_EQ(sector->GetDepth(), 0.25f);
  }
  EXPECT_EQ(corridor->m_Exits.size(), 2u);
  uint64_t sectors = 0;
  for (int i = 0; i < pathfinder.GetLocationCount(); ++i)
    sectors += pathfinder.GetLocation(i)->m_Sectors.size();
  // Each exit's point is looked up once over its location's sectors, and
  // each object the game places once more: a few passes over the sectors,
  // where a pass per sector and exit of the corridor would be hundreds.
  EXPECT_LT(pathfinder.GetNearestSearchSteps(), 20 * sectors);
}

// A package may carry any number of entries, empty ones too. The player
// reads one through many copies of its sources (one for each kind of file,
// each object that reads files, each stream); the names of the entries are
// copied into lists a few times in all, not once more for every copy.
TEST_F(HOSTILE_GAME, AHundredThousandEmptyEntriesAreListedAFewTimesInAll)
{
  constexpr int EMPTY_ENTRIES = 100000;
  const std::filesystem::path game = m_Folders.Path() / "Crowded.playvarnel";
  {
    FILEWRITER_DISK writer(m_Folders.Path().string().c_str());
    ASSERT_TRUE(writer.OpenFile("Crowded.playvarnel", FILE_MODE_BINARY, 0));
    ASSERT_TRUE(WriteArchiveEntry(&writer, "Test.varnel", m_Sample.m_Text.data(), m_Sample.m_Text.size(), false));
    ASSERT_EQ(writer.Write(m_Sample.m_Rest.data(), 1, m_Sample.m_Rest.size()), m_Sample.m_Rest.size());
    // Stored entries of no bytes, after the sample's own; like the sample's,
    // with no central directory.
    ZIP_WRITER empties;
    for (int i = 0; i < EMPTY_ENTRIES; ++i)
      empties.Add("empty" + std::to_string(i), "", 0);
    const std::string bytes = empties.Build(false);
    ASSERT_EQ(writer.Write(bytes.data(), 1, bytes.size()), bytes.size());
    writer.Close();
  }
  const uint64_t before = FILEREADER_BASE::GetNameCopyCount();
  PLAYER_APP app;
  ASSERT_TRUE(StartGameInPlayer(app, game.string(), "-devmode")) << m_Boxes;
  EXPECT_EQ(app.GetGameWorld().GetPathfinder().GetLocationCount(), 4);
  EXPECT_LT(FILEREADER_BASE::GetNameCopyCount() - before, uint64_t(4) * EMPTY_ENTRIES);
}

// Every whole number of the game -1, among them each location's sector side,
// which then makes every sector one cell: thousands in each room. Each
// sector's way to each exit of its room is measured at load; that must not
// search the room once for every sector and exit, which would grow with the
// square of the sectors.
TEST_F(HOSTILE_GAME, EveryIntegerMinusOneKeepsTheExitMeasuresLinear)
{
  const std::string text = WithEveryValueOfType(m_Sample.m_Text, "VTYPE_INT", "-1");
  ASSERT_NE(text.find("<ATTR: VALUE >-1</ATTR>"), std::string::npos);
  const std::filesystem::path game = WriteGame("EveryIntegerMinusOne.playvarnel", text);
  ASSERT_FALSE(game.empty());
  PLAYER_APP app;
  ASSERT_TRUE(StartGameInPlayer(app, game.string(), "-devmode")) << m_Boxes;
  const PATHFINDER& pathfinder = app.GetGameWorld().GetPathfinder();
  ASSERT_EQ(pathfinder.GetLocationCount(), 4);
  uint64_t sectors = 0, measures = 0;
  for (int i = 0; i < pathfinder.GetLocationCount(); ++i)
  {
    const PATH_LOCATION* location = pathfinder.GetLocation(i);
    sectors += location->m_Sectors.size();
    measures += location->m_Sectors.size() * std::max<size_t>(location->m_Exits.size(), 1);
  }
  EXPECT_GT(sectors, 10000u);
  // One pass over a location's sectors for each of its exits, and a few
  // searches of the first frames; a search per sector and exit would take
  // hundreds of times as many.
  EXPECT_LT(pathfinder.GetSearchSteps(), 10 * measures);
}

// Every float of the game made absurd: the game still loads, builds its
// world and plays, and its player stays at a finite place.
TEST_F(HOSTILE_GAME, EveryFloatAbsurdStillPlays)
{
  for (const char* value : {"1e39", "NaN", "-inf"})
  {
    SCOPED_TRACE(value);
    const std::string text = WithEveryValueOfType(m_Sample.m_Text, "VTYPE_FLOAT", value);
    const std::filesystem::path game = WriteGame("EveryFloat.playvarnel", text);
    ASSERT_FALSE(game.empty());
    PLAYER_APP app;
    ASSERT_TRUE(StartGameInPlayer(app, game.string(), "-devmode")) << m_Boxes;
    for (int frame = 0; frame < 5; ++frame)
      RunPlayerFrame(app);
    GAME* played = app.GetCurrentGame();
    ASSERT_NE(played, nullptr);
    ASSERT_NE(played->GetPlayer(), nullptr);
    VECTOR3 position;
    played->GetPlayer()->GetPosition(position);
    EXPECT_TRUE(IsFinite(position));
  }
}

// Every picture the sample carries (its thirty-odd TGA files) replaced by a few
// kilobytes of PNG that claim 8192 x 8192 texels: a quarter of a gigabyte
// each once decoded. Through forty frames of play each picture is either
// decoded once, while the bound has room for it, or refused once from its
// header and then shown blank without being read again; the player is told
// once.
TEST_F(HOSTILE_GAME, PicturesClaimingHugeSizesAreRefusedOnceFromTheirHeaders)
{
  const std::string bomb = OneBitPng(8192);
  ASSERT_LT(bomb.size(), 16u * 1024);
  std::vector<std::string> pictures;
  const std::filesystem::path game = m_Folders.Path() / "Bombs.playvarnel";
  {
    FILEWRITER_DISK writer(m_Folders.Path().string().c_str());
    ASSERT_TRUE(writer.OpenFile("Bombs.playvarnel", FILE_MODE_BINARY, 0));
    ASSERT_TRUE(WriteArchiveEntry(&writer, "Test.varnel", m_Sample.m_Text.data(), m_Sample.m_Text.size(), false));
    const std::string& rest = m_Sample.m_Rest;
    for (size_t at = 0; at + 30 <= rest.size();)
    {
      ASSERT_EQ(ReadLittleEndian(rest, at, 4), 0x04034B50u) << at;
      const size_t nameLength = ReadLittleEndian(rest, at + 26, 2);
      const size_t end = at + 30 + nameLength + ReadLittleEndian(rest, at + 28, 2) + ReadLittleEndian(rest, at + 18, 4);
      const std::string name = rest.substr(at + 30, nameLength);
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0)
      {
        pictures.push_back(name);
        ASSERT_TRUE(WriteArchiveEntry(&writer, name.c_str(), bomb.data(), bomb.size(), false));
      }
      else
        ASSERT_EQ(writer.Write(rest.data() + at, 1, end - at), end - at);
      at = end;
    }
    writer.Close();
  }
  ASSERT_GE(pictures.size(), 30u);

  // Each refusal names its picture: the first in the message, the others in
  // the trace.
  std::map<std::string, int> refusals;
  // A bound with room for a bomb or two beside the sample, so that the rest
  // are refused without the test decoding gigabytes first.
  {
    std::ofstream options(m_Folders.Path() / "start" / "VarnelPlayer.ini");
    options << "GameMemory=600\n";
  }
  auto count = [&](const std::string& text) {
    if (text.find("does not fit") == std::string::npos && text.find("GameMemory") == std::string::npos)
      return;
    for (const std::string& picture : pictures)
      if (text.find(picture + "\"") != std::string::npos || text.find(picture + " (") != std::string::npos)
        ++refusals[picture];
  };
  SetLogMessageHook([&](const char* text) { count(text ? text : ""); });
  const uint64_t decodedBefore = GetDecodedImageTexels();
  {
    PLAYER_APP app;
    const bool started = StartGameInPlayer(app, game.string(), "-devmode");
    for (int frame = 0; started && frame < 40; ++frame)
      RunPlayerFrame(app);
    SetLogMessageHook({});
    ASSERT_TRUE(started) << m_Boxes;
    EXPECT_EQ(app.GetGameWorld().GetPathfinder().GetLocationCount(), 4);
  }
  SetGameMemoryLimit(0); // the default again for the tests that follow
  count(m_Boxes);
  // The pictures the bound admits (while little is held) are decoded once
  // each; the others are refused from their headers and never decoded (and
  // a few the game never shows are not read at all). The sample's own
  // pictures together hold far fewer texels than one bomb.
  const uint64_t bombTexels = uint64_t(8192) * 8192;
  const uint64_t decoded = (GetDecodedImageTexels() - decodedBefore) / bombTexels;
  EXPECT_GT(decoded, 0u);
  EXPECT_LE(decoded + refusals.size(), pictures.size()) << decoded << " decoded";
  size_t boxes = 0;
  for (size_t at = m_Boxes.find("GameMemory"); at != std::string::npos; at = m_Boxes.find("GameMemory", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u) << m_Boxes;
  for (const auto& [picture, times] : refusals)
    EXPECT_EQ(times, 1) << picture;
  EXPECT_FALSE(refusals.empty());
}

// A game played, then another opened whose world cannot be built (it names
// no location): the first game and its player are gone, and the game page
// the player still shows must not read the first player's statistics.
TEST_F(HOSTILE_GAME, AGameThatCannotStartAfterAnotherShowsNoneOfTheFirstGamesBars)
{
  const std::filesystem::path first = WriteGame("First.playvarnel", m_Sample.m_Text);
  const std::filesystem::path second = WriteGame("Nowhere.playvarnel", WithoutObjects(m_Sample.m_Text, {"LOCATION"}));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  PLAYER_APP app;
  ASSERT_TRUE(StartGameInPlayer(app, first.string(), "-devmode")) << m_Boxes;
  RunPlayerFrame(app);
  const GAME_PLAYING_INTERFACE& page = app.GetInterface().GetGamePlayingPane();
  ASSERT_GT(page.GetBarFraction(0), 0.0f);

  m_Boxes.clear();
  app.OpenGame(second.string().c_str(), nullptr);
  EXPECT_NE(m_Boxes.find("build world"), std::string::npos) << m_Boxes;
  for (int frame = 0; frame < 3; ++frame)
    RunPlayerFrame(app);
  for (int bar = 0; bar < GPI_BAR_COUNT; ++bar)
    EXPECT_EQ(page.GetBarFraction(bar), 0.0f) << bar;
}

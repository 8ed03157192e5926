// A game text from anywhere read into a game: its objects, rules and groups
// are made, the rules run a few frames, and whatever saves without a refusal
// must load again, and once reloaded save the same text every time.
//
// A small dataset is loaded as the application's, so that blocks naming its
// entries are made whole: the sample's entries (its guide, with his
// behaviours and activities), pickups (a ball to use, ammunition, a ray gun),
// special effects, and active props that explode or spark. Their models are
// the stock shapes; the particle-node maker is installed as the player does.
// A bare game screen stands in for the interface the game's widgets join.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/object_memory_writer.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/particle_effect.h"
#include "platform/window/message_box.h"
#include "scene/sample_objects.h"
#include "tools/sample_dataset.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_screen.h"

namespace
{
std::string Save(GAME& game, bool* ok)
{
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  *ok = game.Save(writer);
  return writer.GetText();
}

// The entries a game text may name, by kind, as "key=value" lines.
struct FUZZ_ENTRY
{
  int m_Kind;
  const char* m_File;
  const char* m_Lines;
};

constexpr const char* PICKUP_LINES = "On pickup=Add to Inventory\r\nSpecial FX=None\r\nState=In World\r\nOwner=\r\n"
                                     "Reappear After=2\r\nReappear Timer=0\r\n";

const FUZZ_ENTRY FUZZ_ENTRIES[] = {
    {PALETTE_PICKUP, "ball.pickup",
     "Name=Ball\r\nDescription=Ball\r\nObject=metresphere.obj\r\nUses=1\r\nHealth Value=10\r\nPoints=5\r\n"
     "Weight=1\r\nAmmunition Type=N/A\r\nQuantity=0\r\nWeapon Type=N/A\r\n"},
    {PALETTE_PICKUP, "energycell.pickup",
     "Name=Energy Cell\r\nDescription=Energy Cell\r\nObject=metrecylinder.obj\r\nAmmunition Type=Energy\r\n"
     "Quantity=20\r\nWeapon Type=N/A\r\n"},
    {PALETTE_PICKUP, "RayGun.pickup",
     "Name=Ray Gun\r\nDescription=Ray Gun\r\nObject=metrebox.obj\r\nWeapon Type=Ray Gun\r\nWeapon Rate=100\r\n"
     "Weapon Range=100\r\nWeapon Power=10\r\nAmmunition Type=N/A\r\n"},
    {PALETTE_PICKUP, "wand.pickup",
     "Name=Wand\r\nDescription=Wand\r\nObject=metrecylinder.obj\r\nWeapon Type=Magic Wand\r\n"},
    {PALETTE_EFFECT, "teleporter.effect", "Name=Teleporter\r\nObject=metresphere.obj\r\nState=Teleporter\r\n"},
    {PALETTE_EFFECT, "fountain.effect", "Name=Fountain\r\nObject=metresphere.obj\r\nState=Fountain\r\n"},
    // Without an object file: its blocks lose their entry when saved.
    {PALETTE_EFFECT, "explosion.effect", "Name=Explosion\r\nObject=\r\nState=Explosion\r\n"},
    {PALETTE_APROP, "explodingcrate.aprop",
     "Name=Exploding Crate\r\nObject=metrebox.obj\r\nFunction=Explode, Audio\r\nResistance=10\r\n"},
    {PALETTE_APROP, "arcposts.aprop",
     "Name=Arc Posts\r\nObject=metrebox.obj\r\nFunction=Electricity\r\nElectricity State=True\r\nOrigin=\r\n"
     "Target=\r\nState=Sparking\r\nRunning Label=Sparking\r\nStopped Label=Quiet\r\n"},
};

class FUZZ_DATASET
{
public:
  FUZZ_DATASET()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel_game_text_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      return;
    m_Folder = pattern;
    std::error_code error;
    for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
      std::filesystem::create_directories(m_Folder / GetPaletteKindFolder(kind), error);
    // The sample's entries give the texts characters to load (with their
    // skeletons, clips and pose lists), so their behaviours and activities
    // meet the odd values too; the entries below then take their places.
    bool written = !error && WriteSampleDataset(m_Folder.string().c_str());
    for (int kind : {PALETTE_PICKUP, PALETTE_APROP, PALETTE_EFFECT})
      written = WriteStockObjects((m_Folder / GetPaletteKindFolder(kind)).string().c_str()) && written;
    for (const FUZZ_ENTRY& entry : FUZZ_ENTRIES)
    {
      std::ofstream file(m_Folder / GetPaletteKindFolder(entry.m_Kind) / entry.m_File, std::ios::binary);
      file << entry.m_Lines;
      if (entry.m_Kind == PALETTE_PICKUP)
        file << PICKUP_LINES;
      written = bool(file) && written;
    }
    m_Dataset.SetDiskMode(1);
    m_Ready = written && m_Dataset.Load(m_Folder.string().c_str());
    if (m_Ready)
      SetApplicationDataset(&m_Dataset);
  }
  ~FUZZ_DATASET()
  {
    SetApplicationDataset(nullptr);
    std::error_code error;
    if (!m_Folder.empty())
      std::filesystem::remove_all(m_Folder, error);
  }
  FUZZ_DATASET(const FUZZ_DATASET&) = delete;
  FUZZ_DATASET& operator=(const FUZZ_DATASET&) = delete;

  bool IsReady() const { return m_Ready; }

private:
  std::filesystem::path m_Folder;
  DATASET m_Dataset;
  bool m_Ready = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool quiet = [] {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    InstallParticleEffects(nullptr);
    return true;
  }();
  (void)quiet;
  static FUZZ_DATASET dataset;
  // A bare game screen with one named screen under it, so that the game's
  // widgets are made and bound as on the game page.
  static SCREEN* gameScreen = [] {
    auto* screen = new SCREEN();
    screen->SetName("ID_SCREEN_GAME");
    screen->SetId(GAME_PLAYING_SCREEN_ID);
    RegisterElementId(screen);
    auto widgetScreen = std::make_unique<SCREEN>();
    widgetScreen->SetName("ID_SCREEN_WIDGET");
    screen->AddScreen(std::move(widgetScreen));
    return screen;
  }();
  (void)gameScreen;
  if (!dataset.IsReady())
    __builtin_trap();
  std::string text(reinterpret_cast<const char*>(data), size);
  GAME* game = GAME::CreateFromText(nullptr, text.c_str());
  if (!game)
    return 0;
  POINTER_ARRAY<GAME_OBJECT>& rules = *game->GetKindList(KIND_RULE);
  for (int frame = 0; frame < 3; ++frame)
    for (int i = 0; i < rules.GetCount(); ++i)
      rules.GetAt(i)->Update(0.25f);
  bool saved = false;
  std::string first = Save(*game, &saved);
  game->Release();
  if (!saved)
    return 0;
  // A load may settle values the running game changed (the player's
  // statistics restart from their start values), so the text is compared
  // from the first reload on: that one must then load and save unchanged.
  std::string second;
  for (int pass = 0; pass < 2; ++pass)
  {
    const std::string& input = pass == 0 ? first : second;
    GAME* again = GAME::CreateFromText(nullptr, input.c_str());
    if (!again)
      __builtin_trap();
    bool savedAgain = false;
    std::string next = Save(*again, &savedAgain);
    again->Release();
    if (!savedAgain || (pass == 1 && next != second))
      __builtin_trap();
    second = std::move(next);
  }
  return 0;
}

// The dataset: data folders and packaged archives scanned into palette
// entries by kind, defaults files, sorting, lookups; palette entries and
// categories; the sample data folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/dataset.h"
#include "game/palette_category.h"
#include "game/palette_entry.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "game_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"
#include "tools/sample_dataset.h"

namespace
{
// These tests check how a DATASET turns definition files into palette entries, and what those
// entries and their categories then offer. The fixture writes files below a temporary folder, sets
// the disk mode, loads, and reads the entries back by kind, while a recorder keeps the texts of
// messages reported on the way. Tests of single entries skip the disk and pass text straight to
// CreateEntry or ReadProperties. Later tests check that links between entries and categories are
// cut from whichever side goes first, and that the sample data folder loads without a message.
struct COUNTING_LISTENER : DATASET_LISTENER
{
  void OnDatasetProgress(DATASET*) override { ++m_Calls; }
  int m_Calls = 0;
};

class DatasetTest : public ::testing::Test
{
protected:
  // Writes "<folder>\<name>" below the temporary data folder.
  void Write(const std::string& relative, const std::string& text) { m_Data.WriteFile(relative, text); }

  // Disk mode 1 reads a tree of folders and mode 0 a packaged archive; it is set before Load,
  // which depends on it.
  bool LoadFolders()
  {
    m_Dataset.SetDiskMode(1);
    return m_Dataset.Load(m_Data.Path().c_str());
  }

  // Keeps the dataset's own order, so comparing the result checks the sorting as well as the
  // content.
  std::vector<std::string> Names(int kind) const
  {
    std::vector<std::string> names;
    for (int i = 0; i < m_Dataset.GetEntryCount(kind); ++i)
      names.emplace_back(m_Dataset.GetEntry(kind, i)->GetEntryName());
    return names;
  }

  // Members are destroyed in reverse order, so the dataset goes before the folder that its sources
  // read from.
  TEMP_FOLDER m_Data;
  DATASET m_Dataset;
  BOX_RECORDER m_Boxes;
};

TEST_F(DatasetTest, ScansFoldersIntoEntriesByKindAndTakesDefaults)
{
  Write("Props/crate.prop", "Name=Crate\r\nObject=crate.obj\r\nDescription=Wooden\r\n");
  // The odd capitals are deliberate: a defaults file is recognised whatever its case.
  Write("Props/Default.PROP", "Mass=10\nColour=Red\n");
  Write("Props/coin.pickup", "Name=Coin\nObject=coin.obj\n");
  Write("Props/notes.txt", "Name=Not an entry\n");
  // Both sizes make 3 cells below, since the 2 left over in 20 don't add another.
  Write("Tiles/room.tile", "Name=Room\nSize X=18\nSize Y=20\nFilename=room.til\nBlanking Plate Filename=plate.obj\n");
  Write("Audio/chime.sfx", "Name=Chime\nObject=chime.wav\n");
  Write("Audio/hello.speech", "Name=Hello\nObject=hello.wav\n");
  COUNTING_LISTENER listener;
  m_Dataset.AddListener(&listener);
  // The second call must change nothing: with seven files, a listener held twice would count 14.
  m_Dataset.AddListener(&listener);
  ASSERT_TRUE(LoadFolders());

  EXPECT_EQ(Names(PALETTE_PROP), std::vector<std::string>{"Crate"});
  EXPECT_EQ(Names(PALETTE_PICKUP), std::vector<std::string>{"Coin"});
  EXPECT_EQ(Names(PALETTE_SFX), std::vector<std::string>{"Chime"});
  EXPECT_EQ(Names(PALETTE_SPEECH), std::vector<std::string>{"Hello"});
  // The defaults file fills its kind's set and makes no entry.
  PROPERTY* mass = m_Dataset.GetDefaultProperties(PALETTE_PROP)->Find("Mass");
  ASSERT_NE(mass, nullptr);
  EXPECT_STREQ(mass->GetValue().GetText(), "10");
  EXPECT_EQ(mass->GetTag(), 0);
  // Props and pickups share a folder but not their defaults; the extension of the defaults file
  // decides whose set it fills.
  EXPECT_EQ(m_Dataset.GetDefaultProperties(PALETTE_PICKUP)->GetCount(), 0);

  auto* tile = dynamic_cast<TILE_PALETTE_ENTRY*>(m_Dataset.GetEntry(PALETTE_TILE, 0));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->GetCellsX(), 3);
  EXPECT_EQ(tile->GetCellsY(), 3);
  EXPECT_STREQ(tile->GetObjectFile(), "room.til");
  EXPECT_STREQ(tile->GetBlankingPlateFile(), "plate.obj");

  // Every file visited counts, the text file too; one listener is told once.
  EXPECT_EQ(listener.m_Calls, 7);
  // Kinds sharing "Props" (and "Audio") share one source; missing folders
  // were reported and fall back to the first source.
  EXPECT_EQ(m_Dataset.GetKindSource(PALETTE_PROP), m_Dataset.GetKindSource(PALETTE_TRIGGER));
  EXPECT_EQ(m_Dataset.GetKindSource(PALETTE_SFX), m_Dataset.GetKindSource(PALETTE_SPEECH));
  // One source for each folder that exists: Props, Tiles and Audio.
  EXPECT_EQ(m_Dataset.GetSourceCount(), 3);
  EXPECT_EQ(m_Dataset.GetKindSource(PALETTE_VIDEO), m_Dataset.GetSource(0));
  int missing = 0;
  for (const std::string& text : m_Boxes.m_Texts)
    missing += text.rfind("Missing file or folder ", 0) == 0;
  EXPECT_EQ(missing, 5); // Images, Characters, Effects, Video, Widgets

  int index = -1;
  // The lookup takes a file name, ignores case and picks the kind by extension. So "crate.pickup"
  // finds nothing although a crate exists as a prop. The index is optional, as the next call
  // shows.
  EXPECT_EQ(m_Dataset.FindPaletteEntry("CRATE.Prop", &index), m_Dataset.GetEntry(PALETTE_PROP, 0));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(m_Dataset.FindPaletteEntry("crate.pickup"), nullptr);
  EXPECT_EQ(m_Dataset.FindPaletteEntry("crate.txt"), nullptr);
  // Only the file name of the object counts, without folder or case, and only within the kind
  // asked for.
  EXPECT_TRUE(m_Dataset.HasObjectFile("models\\CRATE.OBJ", PALETTE_PROP));
  EXPECT_FALSE(m_Dataset.HasObjectFile("crate.obj", PALETTE_PICKUP));
  // 14 is beyond the last kind and must give a plain no, as 13 gives null below.
  EXPECT_FALSE(m_Dataset.HasObjectFile("crate.obj", 14));
  EXPECT_NE(m_Dataset.GetKindFileData(PALETTE_PROP, "crate.prop"), nullptr);
  EXPECT_EQ(m_Dataset.GetKindFileData(13, "crate.prop"), nullptr);

  m_Dataset.Clear();
  EXPECT_EQ(m_Dataset.GetEntryCount(PALETTE_PROP), 0);
  EXPECT_EQ(m_Dataset.GetSourceCount(), 0);
  // Clear also resets the source of each kind, so no pointer to a deleted source is left behind.
  EXPECT_EQ(m_Dataset.GetKindSource(PALETTE_PROP), nullptr);
}

TEST_F(DatasetTest, ScansAPackagedArchiveForEveryKind)
{
  ZIP_WRITER zip;
  // The kind comes from the extension, so the extra "data/" level in the archive doesn't matter.
  zip.Add("data/Props/barrel.prop", "Name=Barrel\r\nObject=barrel.obj\r\n");
  zip.Add("data/Props/default.prop", "Mass=3\r\n", 0);
  zip.Add("data/Characters/guide.character", "Name=Guide\r\n");
  zip.Add("Test.varnel", "<OBJECT: GAME ></OBJECT>");
  const std::string archive = m_Data.WriteFile("game.zip", zip.Build()).string();
  m_Dataset.SetDiskMode(0);
  ASSERT_TRUE(m_Dataset.Load(archive.c_str()));
  EXPECT_EQ(Names(PALETTE_PROP), std::vector<std::string>{"Barrel"});
  EXPECT_EQ(Names(PALETTE_CHARACTER), std::vector<std::string>{"Guide"});
  // A character needs no "Object" line, so code that uses the object file has to allow for null.
  EXPECT_EQ(m_Dataset.GetEntry(PALETTE_CHARACTER, 0)->GetObjectFile(), nullptr);
  EXPECT_NE(m_Dataset.GetDefaultProperties(PALETTE_PROP)->Find("Mass"), nullptr);
  // An archive is a single source shared by all kinds, unlike folders, which have one each.
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
    EXPECT_EQ(m_Dataset.GetKindSource(kind), m_Dataset.GetSource(0));

  DATASET other;
  other.SetDiskMode(0);
  EXPECT_FALSE(other.Load((m_Data.Path() / "absent.zip").c_str()));
  // A failed Load leaves no half-made source behind.
  EXPECT_EQ(other.GetSourceCount(), 0);
}

TEST_F(DatasetTest, ReportsBadFilesAndGoesOn)
{
  Write("Props/broken.prop", "Object=broken.obj\n"); // no "Name"
  // The two property lines add 19 bytes to a filler that already has the maximum size, so the file
  // is over the limit whatever that limit is.
  Write("Props/huge.prop", "Name=Huge\nObject=x\n" + std::string(size_t(DATASET::MAX_ENTRY_FILE_SIZE), 'x'));
  Write("Props/ok.prop", "Name=Fine\nObject=fine.obj\n");
  // None of these lines gives a usable name: two are empty, one has no key, and "Name" has no
  // equals sign.
  Write("Props/nameless.prop", "\n\n= value without key\nName\n");
  Write("Tiles/negative.tile", "Name=Odd\nSize X=-6\nSize Y=6\nFilename=a\nBlanking Plate Filename=b\n");
  ASSERT_TRUE(LoadFolders());
  EXPECT_EQ(Names(PALETTE_PROP), std::vector<std::string>{"Fine"});
  EXPECT_EQ(m_Dataset.GetEntryCount(PALETTE_TILE), 0);
  int parse = 0, buffer = 0;
  for (const std::string& text : m_Boxes.m_Texts)
  {
    parse += text.find("DATASET::Scan() error: Opened \"") == 0 && text.find("failed to parse") != std::string::npos;
    buffer += text.find("failed to get decompressed file buffer") != std::string::npos;
  }
  // The three are broken.prop, nameless.prop and negative.tile. The oversized file is counted
  // apart because it fails before its text is parsed.
  EXPECT_EQ(parse, 3);
  EXPECT_EQ(buffer, 1);
}

TEST_F(DatasetTest, SortsDeprecatedLastAndBillboardsAfterOtherActiveProps)
{
  Write("Props/b.prop", "Name=banana\nObject=b\n");
  Write("Props/a.prop", "Name=Apple\nObject=a\nDeprecated=1\n");
  Write("Props/c.prop", "Name=Cherry\nObject=c\n");
  Write("Props/z.aprop", "Name=Aardvark\nObject=z\nFunction=Billboard\n");
  Write("Props/y.aprop", "Name=Zebra\nObject=y\nFunction=Door\n");
  // "yes" marks an entry as deprecated just as "1" does.
  Write("Props/x.aprop", "Name=Old\nObject=x\nDeprecated=yes\n");
  ASSERT_TRUE(LoadFolders());
  // "banana" stands before "Cherry", where a plain byte comparison of the names would put the
  // capital first. "Apple" comes last only because it is deprecated.
  EXPECT_EQ(Names(PALETTE_PROP), (std::vector<std::string>{"banana", "Cherry", "Apple"}));
  // The current count leaves out the deprecated entries: 3 - 1 = 2. As they're sorted last,
  // indexes below this count are the current ones.
  EXPECT_EQ(m_Dataset.GetCurrentCount(PALETTE_PROP), 2);
  // The billboard follows the door although its name comes first in the alphabet, but it still
  // stands before the deprecated entry.
  EXPECT_EQ(Names(PALETTE_APROP), (std::vector<std::string>{"Zebra", "Aardvark", "Old"}));
  EXPECT_EQ(m_Dataset.GetCurrentCount(PALETTE_APROP), 2);
  EXPECT_EQ(m_Dataset.GetCurrentCount(PALETTE_DOOR), 0);
}

// A 4x4 picture of 32-bit texels with alpha, as an uncompressed TGA file.
std::string TgaPicture()
{
  // The header takes 18 bytes. Width and height are 16-bit numbers with the low byte first, so
  // setting one byte of each is enough here.
  std::string bytes(18, '\0');
  bytes[2] = 2; // true colour
  bytes[12] = 4; // width
  bytes[14] = 4; // height
  bytes[16] = 32;
  bytes[17] = 8; // alpha bits
  for (int i = 0; i < 16; ++i)
    bytes += std::string("\x20\x40\x60\x80", 4);
  return bytes;
}

TEST_F(DatasetTest, ParticleAndEffectTexturesLoadManagedWithAlpha)
{
  // Clears a renderer that an earlier test may have left, so this one starts from a fresh device.
  DestroyGlobalRenderer();
  RENDERER* renderer = CreateGlobalRenderer();
  if (!renderer->CreateDevice(nullptr, 64, 64, 0x605))
  {
    // GTEST_SKIP returns from the test at once, so the renderer has to go first.
    DestroyGlobalRenderer();
    GTEST_SKIP() << "no graphics device";
  }
  Write("Effects/pointsprite.tga", TgaPicture());
  Write("Effects/spark.tga", TgaPicture());
  {
    // Its particle textures go back to the renderer before the renderer goes.
    DATASET dataset;
    dataset.SetDiskMode(1);
    ASSERT_TRUE(dataset.Load(m_Data.Path().c_str()));
    // LoadEffectTexture takes no dataset, so this one is made the application's for the two loads.
    // The previous one is put back before the assertions, because a failed ASSERT returns at once
    // and would leave the global pointing at a dead local.
    DATASET* previous = GetApplicationDataset();
    SetApplicationDataset(&dataset);
    TEXTURE* particle = dataset.GetParticleTexture(0);
    TEXTURE* effect = LoadEffectTexture("spark.tga");
    SetApplicationDataset(previous);

    EXPECT_EQ(dataset.GetParticleTexture(0), particle); // kept
    for (TEXTURE* texture : {particle, effect})
    {
      ASSERT_NE(texture, nullptr);
      // The blank texture would pass the null check without the picture having been loaded.
      ASSERT_NE(texture, renderer->GetBlankTexture());
      ASSERT_NE(texture->GetTexture(), nullptr);
      D3DSURFACE_DESC desc = {};
      ASSERT_TRUE(SUCCEEDED(texture->GetTexture()->GetLevelDesc(0, &desc)));
      EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
      EXPECT_GT(texture->GetTexture()->GetLevelCount(), 1u); // mip-mapped
    }
    // The effect texture is the test's own to release; the particle texture is left to the
    // dataset.
    renderer->ReleaseTexture(effect);
  }
  DestroyGlobalRenderer();
}

TEST(PaletteKinds, ExtensionsFoldersAndHelpers)
{
  EXPECT_EQ(PaletteKindFromExtension("APROP"), PALETTE_APROP);
  EXPECT_EQ(PaletteKindFromExtension("speech"), PALETTE_SPEECH);
  EXPECT_EQ(PaletteKindFromExtension("txt"), PALETTE_NO_KIND);
  EXPECT_EQ(PaletteKindFromExtension(""), PALETTE_NO_KIND);
  EXPECT_EQ(PaletteKindFromExtension(nullptr), PALETTE_NO_KIND);
  EXPECT_STREQ(GetPaletteKindFolder(PALETTE_SPEECH), "Audio");
  EXPECT_EQ(GetPaletteKindFolder(13), nullptr);
  EXPECT_TRUE(PaletteKindHasIcon(PALETTE_CHARACTER));
  EXPECT_FALSE(PaletteKindHasIcon(PALETTE_DOOR));
  // Runs past the last kind on purpose: numbers without a kind must give null, not an entry.
  for (int kind = 0; kind < 15; ++kind)
  {
    std::unique_ptr<PALETTE_ENTRY> entry(CreatePaletteEntry(nullptr, kind));
    if (kind < PALETTE_KIND_COUNT)
      ASSERT_TRUE(entry && entry->GetPaletteKind() == kind) << kind;
    else
      EXPECT_EQ(entry, nullptr);
  }

  const char* text = "Name = Lamp\r\nObject=\t lamp.obj\r\n";
  // The result points into the text and runs to its end, not just to the end of the line. The key
  // matches whatever its case, and blanks around the equals sign are skipped.
  EXPECT_STREQ(FindKeyValue(text, "object"), "lamp.obj\r\n");
  EXPECT_EQ(FindKeyValue(text, "Icon"), nullptr);
  // GetLineLength cuts such a value at its line end: "Lamp" gives 4, with the CR left out.
  EXPECT_EQ(GetLineLength(FindKeyValue(text, "Name")), 4);
  EXPECT_EQ(GetLineLength("no line end"), 11);
}

TEST(PaletteEntries, RequiredPropertiesPerKind)
{
  // Each row holds one text and whether its kind accepts it; most rejected rows lack just one
  // required line. The tile, for example, has all but its blanking plate.
  struct CASE
  {
    int m_Kind;
    const char* m_Text;
    bool m_Accepted;
  };
  const CASE cases[] = {
      {PALETTE_PROP, "Name=P\nObject=p.obj", true},
      {PALETTE_PROP, "Name=P", false},
      {PALETTE_PROP, "Object=p.obj", false},
      {PALETTE_CHARACTER, "Name=C", true},
      {PALETTE_TRIGGER, "Name=T", false},
      {PALETTE_VIDEO, "Name=V\nObject=v.avi", true},
      {PALETTE_TILE, "Name=T\nSize X=6\nSize Y=6\nFilename=t.til", false},
      {PALETTE_WIDGET, "Name=W\nSize X=64", false},
      {PALETTE_WIDGET, "Name=W\nSize X=64\nSize Y=40", true},
      {PALETTE_APROP, "Name=A\nObject=a", true},
  };
  for (const CASE& c : cases)
  {
    std::unique_ptr<PALETTE_ENTRY> entry(CreatePaletteEntry(nullptr, c.m_Kind));
    EXPECT_EQ(entry->ReadProperties(c.m_Text, 1), c.m_Accepted) << c.m_Text;
  }
  std::unique_ptr<PALETTE_ENTRY> widget(CreatePaletteEntry(nullptr, PALETTE_WIDGET));
  ASSERT_TRUE(widget->ReadProperties("Name=W\nSize X=64\nSize Y=40\nIcon=w.tga\nMap Icon=m.tga", 1));
  // 64 makes 4 cells of 16, and 40 makes 2, with the remaining 8 dropped.
  EXPECT_EQ(static_cast<GPI_WIDGET_PALETTE_ENTRY*>(widget.get())->GetCellsX(), 4);
  EXPECT_EQ(static_cast<GPI_WIDGET_PALETTE_ENTRY*>(widget.get())->GetCellsY(), 2);
  EXPECT_STREQ(widget->GetIconProperty()->GetValue().GetText(), "w.tga");
  EXPECT_STREQ(widget->GetMapIconProperty()->GetValue().GetText(), "m.tga");
}

TEST(PaletteEntries, ActivePropFunctionsChooseTheDefaults)
{
  DATASET dataset;
  // CreateEntry succeeds for a defaults file too, though that only fills the default set and adds
  // no entry.
  ASSERT_TRUE(dataset.CreateEntry("Props\\default.aprop", "Glow=Warm\nSpeed=2\n", PALETTE_APROP));
  // Functions are matched word by word, whatever their case, with blanks or commas between them.
  // Only the "Function" line counts, not the name of the prop.
  ASSERT_TRUE(dataset.CreateEntry("Props\\robolamp.aprop", "Name=RoboLamp\nObject=r\nFunction=robot light\n",
                                  PALETTE_APROP));
  ASSERT_TRUE(dataset.CreateEntry("Props\\chest.aprop", "Name=Chest\nObject=c\nFunction=Pickup, Door\nSpeed=5\n",
                                  PALETTE_APROP));
  ASSERT_TRUE(dataset.CreateEntry("Props\\statue.aprop", "Name=Statue\nObject=s\n", PALETTE_APROP));
  auto* robolamp = static_cast<ACTIVE_PROP_PALETTE_ENTRY*>(dataset.FindPaletteEntry("robolamp.aprop"));
  auto* chest = static_cast<ACTIVE_PROP_PALETTE_ENTRY*>(dataset.FindPaletteEntry("chest.aprop"));
  auto* statue = static_cast<ACTIVE_PROP_PALETTE_ENTRY*>(dataset.FindPaletteEntry("statue.aprop"));
  ASSERT_TRUE(robolamp && chest && statue);
  for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
  {
    const std::string name = GetActivePropFunctionName(i);
    EXPECT_EQ(robolamp->HasFunction(i), name == "Robot" || name == "Light") << name;
    EXPECT_EQ(chest->HasFunction(i), name == "Pickup" || name == "Door") << name;
    EXPECT_FALSE(statue->HasFunction(i));
  }

  // Defaults carry tag 0: only an entry with the "Pickup" function gets them.
  PROPERTY_MANAGER chestProperties, lampProperties;
  chest->FillProperties(chestProperties);
  robolamp->FillProperties(lampProperties);
  ASSERT_NE(chestProperties.Find("Glow"), nullptr);
  // The defaults say 2 and the chest says 5: an entry's own value wins.
  EXPECT_STREQ(chestProperties.Find("Speed")->GetValue().GetText(), "5");
  EXPECT_EQ(lampProperties.Find("Glow"), nullptr);
  EXPECT_NE(lampProperties.Find("Function"), nullptr);

  // Other kinds merge every default under their own properties.
  ASSERT_TRUE(dataset.CreateEntry("Props\\default.prop", "Mass=1\nColour=Red\n", PALETTE_PROP));
  ASSERT_TRUE(dataset.CreateEntry("Props\\box.prop", "Name=Box\nObject=b\nColour=Blue\n", PALETTE_PROP));
  PALETTE_ENTRY* box = dataset.FindPaletteEntry("BOX.PROP");
  PROPERTY_MANAGER boxProperties;
  box->FillProperties(boxProperties);
  EXPECT_STREQ(boxProperties.Find("Mass")->GetValue().GetText(), "1");
  // Colour is in both sets and the box's own Blue wins over Red, while Mass comes from the
  // defaults alone.
  EXPECT_STREQ(boxProperties.Find("Colour")->GetValue().GetText(), "Blue");
  EXPECT_EQ(box->GetBaseProperties(), dataset.GetDefaultProperties(PALETTE_PROP));
  // The prototype leads back to the entry it belongs to, and a null prototype gives null.
  EXPECT_EQ(GetPaletteEntryOfPrototype(box->GetPrototype()), box);
  EXPECT_EQ(GetPaletteEntryOfPrototype(nullptr), nullptr);
}

TEST(PaletteCategories, LinksRunBothWaysAndLetGo)
{
  DATASET dataset;
  ASSERT_TRUE(dataset.CreateEntry("a.prop", "Name=A\nObject=a", PALETTE_PROP));
  ASSERT_TRUE(dataset.CreateEntry("b.prop", "Name=B\nObject=b", PALETTE_PROP));
  PALETTE_ENTRY* a = dataset.FindPaletteEntry("a.prop");
  PALETTE_ENTRY* b = dataset.FindPaletteEntry("b.prop");
  {
    PALETTE_CATEGORY_REGISTRY registry("Everything");
    EXPECT_EQ(registry.GetAll().GetName(), "All");
    EXPECT_EQ(registry.GetAll().GetText(), "Everything");
    PALETTE_CATEGORY* boxes = registry.AddToCategory("Boxes", a, false);
    // Names of categories match whatever their case, so this finds "Boxes" and makes no second
    // one.
    EXPECT_EQ(registry.AddToCategory("BOXES", b, true), boxes);
    EXPECT_EQ(registry.AddToCategory("Boxes", b, true), boxes);
    registry.AddToCategory("Round", b, false);
    // All, Boxes and Round. The first belongs to the registry from the start and takes in each
    // entry that is filed anywhere.
    EXPECT_EQ(registry.GetCount(), 3);
    // Filing b in Boxes a second time adds no second link, and All lists it once although it was
    // filed three times.
    EXPECT_EQ(boxes->GetEntryCount(), 2);
    EXPECT_EQ(registry.GetAll().GetEntryCount(), 2);
    // b was added with true, which puts it in front of a, added earlier with false.
    EXPECT_EQ(registry.GetAll().GetEntry(0), b);
    EXPECT_EQ(b->GetCategories().GetCount(), 3);
    EXPECT_TRUE(boxes->GetText().empty());
  }
  // The registry went first: the entries hold no stale links.
  EXPECT_EQ(a->GetCategories().GetCount(), 0);
  EXPECT_EQ(b->GetCategories().GetCount(), 0);

  // The opposite order from above: here the category outlives the entry.
  PALETTE_CATEGORY node("Loose");
  ASSERT_TRUE(node.Link(a, false));
  dataset.Clear(); // the entry goes first and unlinks itself
  EXPECT_EQ(node.GetEntryCount(), 0);

  POINTER_ARRAY<PALETTE_CATEGORY> nodes;
  nodes.Append(new PALETTE_CATEGORY("One"));
  nodes.Append(new PALETTE_CATEGORY("Two"));
  // The array holds bare pointers to nodes made with new, so this call both deletes them and
  // empties the array.
  DeleteCategoryNodes(nodes);
  EXPECT_EQ(nodes.GetCount(), 0);
}

TEST(SampleDataset, WritesAnEntryOfEveryKindThatScansBack)
{
  TEMP_FOLDER folder;
  // In place before the folder is written and loaded, so a message from either step is caught.
  BOX_RECORDER boxes;
  ASSERT_TRUE(WriteSampleDataset(folder.Path().c_str()));
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  // The text after << is evaluated only on failure, so front() isn't called on an empty list.
  EXPECT_TRUE(boxes.m_Texts.empty()) << boxes.m_Texts.front();
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    EXPECT_GE(dataset.GetEntryCount(kind), 1) << kind;
    EXPECT_GT(dataset.GetDefaultProperties(kind)->GetCount(), 0) << kind;
  }
  // Eight folders serve all the kinds, as several share one. This matches the first test, where
  // three folders exist and five are reported missing.
  EXPECT_EQ(dataset.GetSourceCount(), 8);
  EXPECT_TRUE(dataset.HasObjectFile("metrebox.obj", PALETTE_PROP));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Props" / "metrebox.obj"));
}
} // namespace

#pragma once
// What a test of characters needs around it: the sample dataset written into a
// folder of its own by the sample's writers and loaded as the application's,
// an application frame with its temporary folder, message boxes recorded, a
// plain game, a walkable world with a pathfinder when a test asks for one,
// and guides made from the sample's guide entry the way a game file makes
// them, with properties overridden or dropped.
//
// The guide's entry is made from parts ("Head", "Torso Object" and "Legs
// Object"); a second entry, TEST_GUIDE_WHOLE_ENTRY, is the same guide built
// from the sample's ready object file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "characters/anim_basic_nodes.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/head_control_node.h"
#include "core/object_reader.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "tests/game/game_test_support.h"
#include "tests/game/sample_session.h"
#include "tests/objects/steering_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"
#include "tools/sample_dataset.h"

// The step a test updates a character by, in seconds.
inline constexpr float CHARACTER_FRAME_SECONDS = 0.05f;

// The index of the character's root the node hangs under (the roots run in
// index order, so a later root overrides an earlier one); -1 for none.
inline int CharacterRootOf(const CHARACTER& character, const ANIM_NODE* node)
{
  while (node && node->GetParent())
    node = node->GetParent();
  for (int i = 0; node && i < CHARACTER_ROOT_COUNT; ++i)
    if (static_cast<const ANIM_NODE*>(character.GetRoot(i)) == node)
      return i;
  return -1;
}

// The sample's guide entry (from parts) and the test's copy of it that names
// the ready object file.
constexpr const char* TEST_GUIDE_ENTRY = "sample_guide.character";
constexpr const char* TEST_GUIDE_WHOLE_ENTRY = "test_guide_whole.character";

// One property of a made guide: a value overrides the entry's; no value drops
// the property from the entry and the kind's defaults for the session.
struct GUIDE_SETTING
{
  std::string m_Key;
  std::optional<std::string> m_Value;
};
using GUIDE_SETTINGS = std::vector<GUIDE_SETTING>;

// The text of one property of an object block.
inline std::string GuidePropertyText(const std::string& name, const std::string& value)
{
  return "<OBJECT: PROPERTY ><ATTR: NAME >" + name + "</ATTR><ATTR: VTYPE >VTYPE_STRING</ATTR><ATTR: VALUE >" +
         value + "</ATTR></OBJECT>";
}

// The guide's entry file as the sample wrote it (key=value lines); the whole
// entry is the same with the ready object file as its "Object". An older
// entry that named the head file as its object is made one from parts.
inline bool WriteTestGuideEntries(const std::filesystem::path& dataFolder)
{
  const std::filesystem::path folder = dataFolder / SAMPLE_CHARACTERS_FOLDER;
  std::ifstream in(folder / TEST_GUIDE_ENTRY, std::ios::binary);
  if (!in)
    return false;
  std::vector<std::pair<std::string, std::string>> lines;
  std::string line;
  while (std::getline(in, line))
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  in.close();
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& [key, value] : lines)
    if (key != "Object" || value.empty() || value.size() < 5 || value.compare(value.size() - 5, 5, ".head") != 0)
      parts.emplace_back(key, value);
  // The sample entry's settings stand in for any the entry lacks.
  for (const auto& [key, value] : GetSampleGuideSettings())
  {
    bool found = false;
    for (const auto& kept : parts)
      found = found || kept.first == key;
    if (!found)
      parts.emplace_back(key, value);
  }
  const auto write = [&folder](const char* name, const std::vector<std::pair<std::string, std::string>>& values) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    for (const auto& [key, value] : values)
      out << key << "=" << value << "\r\n";
    return bool(out);
  };
  std::vector<std::pair<std::string, std::string>> whole;
  for (const auto& entry : parts)
    if (entry.first != "Object")
      whole.push_back(entry);
  whole.emplace_back("Object", SAMPLE_SKELETON_FILE);
  return write(TEST_GUIDE_ENTRY, parts) && write(TEST_GUIDE_WHOLE_ENTRY, whole);
}

// Writes a palette entry file of the characters' kind (key=value lines).
inline bool WriteTestCharacterEntry(const std::filesystem::path& dataFolder, const char* fileName,
                                    const std::vector<std::pair<std::string, std::string>>& values)
{
  std::ofstream out(dataFolder / SAMPLE_CHARACTERS_FOLDER / fileName, std::ios::binary | std::ios::trunc);
  for (const auto& [key, value] : values)
    out << key << "=" << value << "\r\n";
  return bool(out);
}

// Puts makers of behaviours and activities in place for its lifetime and
// restores the ones before it.
class TEST_FRAMEWORK_MAKERS
{
public:
  TEST_FRAMEWORK_MAKERS(CHARACTER_BEHAVIOUR_MAKER behaviours, CHARACTER_ACTIVITY_MAKER activities)
      : m_Behaviours(SetCharacterBehaviourMaker(std::move(behaviours))),
        m_Activities(SetCharacterActivityMaker(std::move(activities)))
  {
  }
  ~TEST_FRAMEWORK_MAKERS()
  {
    SetCharacterBehaviourMaker(std::move(m_Behaviours));
    SetCharacterActivityMaker(std::move(m_Activities));
  }
  TEST_FRAMEWORK_MAKERS(const TEST_FRAMEWORK_MAKERS&) = delete;
  TEST_FRAMEWORK_MAKERS& operator=(const TEST_FRAMEWORK_MAKERS&) = delete;

private:
  CHARACTER_BEHAVIOUR_MAKER m_Behaviours;
  CHARACTER_ACTIVITY_MAKER m_Activities;
};

// A guide of the game made from the entry as a game file's character block
// makes one (a block naming the entry's file, the settings as its
// properties), not registered with the game. The caller holds the one
// reference (OWNED<CHARACTER>). The guide is returned even when its
// initialisation failed (half built); `initialised` tells which. Null only
// when the entry is not in the application's dataset.
inline CHARACTER* MakeTestGuide(GAME* game, const GUIDE_SETTINGS& settings = {}, bool* initialised = nullptr,
                                const char* entryFile = TEST_GUIDE_ENTRY, const char* name = "Guide")
{
  if (initialised)
    *initialised = false;
  DATASET* dataset = GetApplicationDataset();
  PALETTE_ENTRY* entry = dataset ? dataset->FindPaletteEntry(entryFile) : nullptr;
  if (!entry)
    return nullptr;
  std::string properties = GuidePropertyText("Name", name);
  for (const GUIDE_SETTING& setting : settings)
  {
    if (setting.m_Value)
    {
      properties += GuidePropertyText(setting.m_Key, *setting.m_Value);
      continue;
    }
    // The entry's object-file link must stay valid: the whole entry is the
    // way to change it.
    if (setting.m_Key == "Object")
      continue;
    entry->GetProperties().DeleteByName(setting.m_Key.c_str());
    if (PROPERTY_MANAGER* defaults = dataset->GetDefaultProperties(PALETTE_CHARACTER))
      defaults->DeleteByName(setting.m_Key.c_str());
  }
  const std::string body =
      std::string("<ATTR: DATAFILE >") + entryFile + "</ATTR><OBJECT: PROPERTIES >" + properties + "</OBJECT>";
  auto* guide = new CHARACTER(game);
  const bool ok = guide->Load(body.c_str());
  if (initialised)
    *initialised = ok;
  return guide;
}

// A guide put in the world: it leaves the world before it is released.
struct LEAVE_WORLD
{
  void operator()(CHARACTER* guide) const
  {
    if (guide && guide->IsInWorld())
      guide->RemoveFromWorld();
    GAME_RELEASER()(guide);
  }
};
using GUIDE_IN_WORLD = std::unique_ptr<CHARACTER, LEAVE_WORLD>;

// Everything around a character test (see the top of this file). Members end
// in reverse order: world, game, session (the dataset), folders.
class CHARACTER_TEST_SESSION
{
public:
  // Called with the data folder after the sample is written, before it loads.
  using WRITE_EXTRA = std::function<bool(const std::filesystem::path& dataFolder)>;

  explicit CHARACTER_TEST_SESSION(const WRITE_EXTRA& writeExtra = {})
  {
    m_Written = WriteSampleDataset(m_Data.Path().string().c_str()) && WriteTestGuideEntries(m_Data.Path()) &&
                (!writeExtra || writeExtra(m_Data.Path()));
    m_Session = std::make_unique<SAMPLE_SESSION>(m_Temp.Path());
    m_Opened = m_Written && m_Session->Open(m_Data.Path());
  }
  ~CHARACTER_TEST_SESSION()
  {
    m_World.reset();
    m_Game.reset();
    m_Session.reset();
  }
  CHARACTER_TEST_SESSION(const CHARACTER_TEST_SESSION&) = delete;
  CHARACTER_TEST_SESSION& operator=(const CHARACTER_TEST_SESSION&) = delete;

  // The sample written and its dataset the application's.
  bool IsReady() const { return m_Written && m_Opened; }
  BOX_RECORDER& Boxes() { return m_Session->Boxes(); }
  DATASET& Dataset() { return m_Session->Dataset(); }
  const std::filesystem::path& DataFolder() const { return m_Data.Path(); }

  // A game without a world, made on first use ("Weapons Disabled" as the
  // sample sets it unless told otherwise on that first use).
  GAME* Game(bool weaponsDisabled = true)
  {
    if (!m_Game)
    {
      m_Game.reset(new GAME());
      if (!m_Game->InitialiseFrom(nullptr))
        m_Game.reset();
      else
        SetWeaponsDisabled(m_Game.get(), weaponsDisabled);
    }
    return m_Game.get();
  }
  // The walkable hall with its pathfinder (see steering_test_support.h),
  // made on first use.
  STEERING_TEST_WORLD& World(bool weaponsDisabled = true)
  {
    if (!m_World)
    {
      m_World = std::make_unique<STEERING_TEST_WORLD>();
      SetWeaponsDisabled(&m_World->Game(), weaponsDisabled);
    }
    return *m_World;
  }

  static void SetWeaponsDisabled(GAME* game, bool disabled)
  {
    PROPERTY* property = game->GetProperties().Find("Weapons Disabled");
    if (property)
      property->SetValue(TYPED_VALUE(disabled));
    else
      game->GetProperties().Create("Weapons Disabled", TYPED_VALUE(disabled));
  }

private:
  TEMP_FOLDER m_Data;
  TEMP_FOLDER m_Temp;
  bool m_Written = false;
  bool m_Opened = false;
  std::unique_ptr<SAMPLE_SESSION> m_Session;
  OWNED<GAME> m_Game;
  std::unique_ptr<STEERING_TEST_WORLD> m_World;
};

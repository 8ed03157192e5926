/*
 * Checks that a blend map, an ordered list of bone names with a weight each, keeps its content
 * through its binary file form and rejects malformed files whole. SKELETON supplies a posed bone
 * tree to build maps from. Text, Int and Float spell out files independently of the writer,
 * ReadBytes loads such bytes from a source in memory, and Written returns what the writer itself
 * produces. Entry order matters throughout, because weights are read back by position while
 * SetWeight searches by name.
 */
#include "characters/blend_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "core/memory_stream.h"
#include "scene/bone_node.h"
#include "scene/mesh_copy_stream.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"

namespace
{
// Hand-built file fields, little-endian, texts with a one-byte length.
std::string Text(const std::string& text)
{
  // Right only up to 127 characters: in the file's length bytes the top bit means that another one
  // follows.
  return std::string(1, static_cast<char>(text.size())) + text;
}

// Copies the value in the machine's own byte order, which equals the file's order only on a
// little-endian machine; Float does the same.
std::string Int(int32_t value)
{
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::string Float(float value)
{
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// Takes the size from the stream, since the bytes contain zeros that would end a plain C string.
std::string Written(const BLEND_MAP& map)
{
  MEMORY_STREAM stream;
  EXPECT_TRUE(stream.Create("map"));
  EXPECT_TRUE(map.Write(&stream));
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<size_t>(stream.GetSize()));
}

// The map is not cleared first, so whatever it already holds stays. The tests for appending and
// for failed reads depend on that.
bool ReadBytes(BLEND_MAP& map, const std::string& bytes)
{
  MESH_COPY_STREAM source;
  source.AddFile("UpperBody.bmap", bytes.data(), bytes.size());
  return map.Load(&source, "UpperBody.bmap");
}

// A branching skeleton: Figure > Pelvis > (Spine > (Head, Right Arm), Left Leg).
class SKELETON
{
public:
  SKELETON()
  {
    m_Root = std::make_unique<GROUP_NODE>();
    m_Root->SetName("Figure");
    SCENE_NODE* pelvis = AddBone("Pelvis", m_Root.get());
    SCENE_NODE* spine = AddBone("Spine", pelvis);
    AddBone("Head", spine);
    AddBone("Right Arm", spine);
    AddBone("Left Leg", pelvis);
    // Comes last because the pose is captured from the tree as it stands. The group node at the
    // root gets a record too, making six with the five bones.
    m_Pose = CreatePoseFromHierarchy(m_Root.get());
  }

  std::vector<std::string> BoneNames() const
  {
    std::vector<std::string> names;
    for (int i = 0; i < m_Pose->GetCount(); ++i)
      names.push_back(m_Pose->GetBone(i)->m_Node->GetName());
    return names;
  }

  std::unique_ptr<SCENE_NODE> m_Root;
  POSE* m_Pose = nullptr; // owned by the root

private:
  static SCENE_NODE* AddBone(const char* name, SCENE_NODE* parent)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(name);
    bone->SetParent(parent); // the parent owns it
    return bone;
  }
};

std::vector<std::string> EntryNames(const BLEND_MAP& map)
{
  std::vector<std::string> names;
  for (int i = 0; i < map.GetCount(); ++i)
    names.push_back(map.GetEntry(i)->m_BoneName);
  return names;
}
} // namespace

TEST(BlendMapTest, BuiltFromPoseSavedAndLoadedBack)
{
  SKELETON skeleton;
  ASSERT_TRUE(skeleton.m_Pose);
  const std::vector<std::string> order = {"Figure", "Pelvis", "Spine", "Head", "Right Arm", "Left Leg"};
  ASSERT_EQ(skeleton.BoneNames(), order);

  BLEND_MAP map(BLEND_MAP_DEFAULT_NAME);
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  EXPECT_EQ(EntryNames(map), order);
  for (int i = 0; i < map.GetCount(); ++i)
    EXPECT_EQ(map.GetWeight(i), 1.0f);
  ASSERT_TRUE(map.SetWeight("Pelvis", 0.0f));
  ASSERT_TRUE(map.SetWeight("Left Leg", -0.25f));

  TEMP_FOLDER folder;
  ASSERT_TRUE(map.Save("UpperBody", folder.Path().c_str()));
  // Save must add nothing of its own: the file is byte for byte what Write gives.
  EXPECT_EQ(folder.ReadFile("UpperBody.bmap"), Written(map));

  FILEREADER_FOLDER source(folder.Path().c_str());
  BLEND_MAP read;
  ASSERT_TRUE(read.Load(&source, "UpperBody.bmap"));
  EXPECT_EQ(read.GetName(), "UpperBody");
  EXPECT_EQ(EntryNames(read), order);
  // Exact comparison works because weights are stored as raw float bytes, without passing through
  // text.
  const std::vector<float> weights = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, -0.25f};
  for (int i = 0; i < read.GetCount(); ++i)
    EXPECT_EQ(read.GetWeight(i), weights[size_t(i)]) << i;
  // Entries belong to bones by position; past the entries every bone weighs 1.
  EXPECT_EQ(read.GetWeight(6), 1.0f);
  EXPECT_EQ(read.GetWeight(-1), 1.0f);
}

TEST(BlendMapTest, WritesTheDocumentedLayout)
{
  BLEND_MAP map("Arms");
  SKELETON skeleton;
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  ASSERT_TRUE(map.SetWeight("Head", 0.5f));
  // The magic, the map's name and the entry count come first, then a name and a weight for each
  // entry.
  std::string expected = Text("IBMAP") + Text("Arms") + Int(6);
  for (const char* name : {"Figure", "Pelvis", "Spine", "Head", "Right Arm", "Left Leg"})
    expected += Text(name) + Float(std::strcmp(name, "Head") == 0 ? 0.5f : 1.0f);
  EXPECT_EQ(Written(map), expected);

  // A 200-character name takes a two-byte length, most significant group first.
  BLEND_MAP longName(std::string(200, 'n').c_str());
  const std::string bytes = Written(longName);
  ASSERT_GT(bytes.size(), 8u);
  // The magic takes bytes 0 to 5, so the name's length starts at 6. Each byte carries seven bits:
  // 0x81 is 1 with the continue bit set and 0x48 is 72, giving 1 * 128 + 72 = 200.
  EXPECT_EQ(uint8_t(bytes[6]), 0x81);
  EXPECT_EQ(uint8_t(bytes[7]), 0x48);
  BLEND_MAP read;
  ASSERT_TRUE(ReadBytes(read, bytes));
  EXPECT_EQ(read.GetName(), std::string(200, 'n'));
  EXPECT_EQ(read.GetCount(), 0);
}

TEST(BlendMapTest, SetWeightFindsTheFirstExactName)
{
  BLEND_MAP empty;
  EXPECT_FALSE(empty.SetWeight("Spine", 0.0f));

  BLEND_MAP map;
  // The doubled name is spelled out by hand. Only the first Spine may change, so entry 1 keeps its
  // weight of 1; another case, a prefix and null match nothing.
  ASSERT_TRUE(ReadBytes(map, Text("IBMAP") + Text("M") + Int(3) + Text("Spine") + Float(1.0f) + Text("Spine") +
                                 Float(1.0f) + Text("Head") + Float(1.0f)));
  EXPECT_FALSE(map.SetWeight("spine", 0.0f));
  EXPECT_FALSE(map.SetWeight("Spin", 0.0f));
  EXPECT_FALSE(map.SetWeight(nullptr, 0.0f));
  EXPECT_TRUE(map.SetWeight("Spine", 0.0f));
  EXPECT_EQ(map.GetWeight(0), 0.0f);
  EXPECT_EQ(map.GetWeight(1), 1.0f);
  EXPECT_EQ(map.GetWeight(2), 1.0f);
}

TEST(BlendMapTest, ReadAppendsAndTakesTheFileName)
{
  const std::string head = Text("IBMAP") + Text("Upper");
  BLEND_MAP map("UpperBody");
  ASSERT_TRUE(ReadBytes(map, head + Int(0)));
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetName(), "Upper");
  // A negative count reads as no entries.
  ASSERT_TRUE(ReadBytes(map, Text("IBMAP") + Text("Neg") + Int(-4)));
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetName(), "Neg");

  ASSERT_TRUE(ReadBytes(map, head + Int(1) + Text("Pelvis") + Float(0.0f)));
  // This second load goes into the same map, so its two entries follow Pelvis. An empty bone name
  // is accepted and still takes a position.
  ASSERT_TRUE(ReadBytes(map, head + Int(2) + Text("Spine") + Float(0.5f) + Text("") + Float(0.0f)));
  EXPECT_EQ(EntryNames(map), (std::vector<std::string>{"Pelvis", "Spine", ""}));
  EXPECT_EQ(map.GetWeight(0), 0.0f);
  EXPECT_EQ(map.GetWeight(1), 0.5f);
  EXPECT_EQ(map.GetWeight(2), 0.0f);
}

TEST(BlendMapTest, BadFilesFailAndLeaveTheMapAlone)
{
  const std::string good = Text("IBMAP") + Text("Upper") + Int(2) + Text("Pelvis") + Float(0.0f) + Text("Spine") +
                           Float(1.0f);
  struct CASE
  {
    const char* what;
    std::string bytes;
  };
  std::vector<CASE> cases = {
      {"empty file", ""},
      {"other magic", Text("IANIM") + Text("Upper") + Int(0)},
      {"magic in another case", Text("ibmap") + Text("Upper") + Int(0)},
      {"magic that only begins right", Text("IBMAPX") + Text("Upper") + Int(0)},
      {"magic cut short", Text("IBMA")},
      {"name longer than a text may be", Text("IBMAP") + "\x84\x00" + std::string(512, 'n') + Int(0)},
      {"count beyond the bytes left", Text("IBMAP") + Text("Upper") + Int(0x7fffffff) + Text("Pelvis") + Float(0.0f)},
      {"count one more than the entries", Text("IBMAP") + Text("Upper") + Int(3) + Text("Pelvis") + Float(0.0f) +
                                              Text("Spine") + Float(1.0f)},
      {"bone name claiming more than is left", Text("IBMAP") + Text("Upper") + Int(1) + "\x7f" + Float(0.0f)},
      {"not-a-number weight",
       Text("IBMAP") + Text("Upper") + Int(1) + Text("Pelvis") + Float(std::numeric_limits<float>::quiet_NaN())},
      {"infinite weight",
       Text("IBMAP") + Text("Upper") + Int(1) + Text("Pelvis") + Float(std::numeric_limits<float>::infinity())},
  };
  // Every truncation of a good file fails too.
  for (size_t length = 0; length < good.size(); ++length)
    cases.push_back({"truncated", good.substr(0, length)});

  // The good file is 37 bytes long, so besides the named cases there are 37 cuts, from 0 to 36
  // bytes. Some break off after complete entries, which must not reach the map either.
  for (const CASE& bad : cases)
  {
    BLEND_MAP map("Kept");
    // The kept weight is 0 rather than 1 because a position without an entry reads as 1, so a lost
    // entry would otherwise go unnoticed.
    ASSERT_TRUE(ReadBytes(map, Text("IBMAP") + Text("Kept") + Int(1) + Text("Root") + Float(0.0f)));
    EXPECT_FALSE(ReadBytes(map, bad.bytes)) << bad.what << " (" << bad.bytes.size() << " bytes)";
    EXPECT_EQ(map.GetName(), "Kept") << bad.what;
    EXPECT_EQ(EntryNames(map), std::vector<std::string>{"Root"}) << bad.what;
    EXPECT_EQ(map.GetWeight(0), 0.0f) << bad.what;
  }
  // Shows that the uncut file does load, so the cuts fail for their missing bytes alone.
  BLEND_MAP map;
  EXPECT_TRUE(ReadBytes(map, good));
}

TEST(BlendMapTest, LoadFailsWithoutAFile)
{
  TEMP_FOLDER folder;
  FILEREADER_FOLDER source(folder.Path().c_str());
  BLEND_MAP map;
  EXPECT_FALSE(map.Load(&source, "UpperBody.bmap"));
  EXPECT_FALSE(map.Load(nullptr, "UpperBody.bmap"));
  EXPECT_FALSE(map.Load(&source, nullptr));
  EXPECT_FALSE(map.Read(nullptr));
  EXPECT_FALSE(map.BuildFromPose(nullptr));
}

TEST(BlendMapTest, SaveNamesAndRefusals)
{
  TEMP_FOLDER folder;
  BLEND_MAP map("Upper");
  // Without folder text the name alone (here a full path) makes the file name.
  const std::string bare = (folder.Path() / "Bare").string();
  ASSERT_TRUE(map.Save(bare.c_str(), ""));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Bare.bmap"));
  // Null folder text acts like empty text, and saving over the file just written succeeds.
  ASSERT_TRUE(map.Save(bare.c_str(), nullptr));

  // A missing folder is an error; Save does not create it.
  EXPECT_FALSE(map.Save("Upper", (folder.Path() / "missing").c_str()));
  EXPECT_FALSE(map.Save("", folder.Path().c_str()));
  EXPECT_FALSE(map.Save(nullptr, folder.Path().c_str()));

  // A file name that does not fit is refused, not cut to some other name. The
  // folder is made deep so that the longest fitting name is a valid file name.
  std::filesystem::path deep = folder.Path();
  while (deep.string().size() < 320)
    deep /= std::string(100, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::string folderText = deep.string();
  // The full path must fit the limit together with its terminating zero: folder, one separator,
  // the name and the five characters of ".bmap". One character more, as in tooLong, has to be
  // refused.
  const size_t fits = size_t(BLEND_MAP_TEXT_LIMIT) - 1 - folderText.size() - 1 - 5;
  const std::string longest(fits, 'a');
  const std::string tooLong(fits + 1, 'b');
  EXPECT_FALSE(map.Save(tooLong.c_str(), folderText.c_str()));
  EXPECT_FALSE(map.Save(std::string(4000, 'c').c_str(), folderText.c_str()));
  // Has to be checked before the successful save below, which puts a file in this folder.
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  // Keeps the name with its extension at 254 characters or fewer, within the usual limit of 255
  // for one file name, so the save cannot fail for that reason.
  ASSERT_LT(fits, 250u);
  EXPECT_TRUE(map.Save(longest.c_str(), folderText.c_str()));
  EXPECT_TRUE(std::filesystem::exists(deep / (longest + ".bmap")));
}

// Writes the fuzz corpus from the writer above; run by hand when the format changes.
TEST(BlendMapTest, DISABLED_WriteFuzzCorpus)
{
  const std::filesystem::path folder = std::filesystem::path(VARNEL_SOURCE_DIR) / "fuzz" / "corpus" / "blend_map";
  std::filesystem::create_directories(folder);
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  };
  SKELETON skeleton;
  BLEND_MAP map(BLEND_MAP_DEFAULT_NAME);
  ASSERT_TRUE(map.BuildFromPose(skeleton.m_Pose));
  map.SetWeight("Pelvis", 0.0f);
  map.SetWeight("Left Leg", 0.0f);
  const std::string bytes = Written(map);
  save("upper_body.bmap", bytes);
  // Nine bytes hold the six of the magic and only three after it, so the cut falls before any
  // entry. The last cut leaves three of the final weight's four bytes.
  save("upper_body_cut_header.bmap", bytes.substr(0, 9));
  save("upper_body_cut_middle.bmap", bytes.substr(0, bytes.size() / 2));
  save("upper_body_cut_last.bmap", bytes.substr(0, bytes.size() - 1));
  save("empty_map.bmap", Written(BLEND_MAP("Nothing")));
}

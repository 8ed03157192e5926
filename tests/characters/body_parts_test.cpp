// A character's model put together from head, torso and legs files written
// by the object-file writer: the splice, the names, the failures (with
// nothing left behind) and a reassembly that keeps the model where it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/body_parts.h"
#include "core/disk_source.h"
#include "scene/bone_node.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/support/temp_folder.h"

namespace
{
// What the sources of one test opened, and how many of them are alive.
struct SOURCE_LOG
{
  std::vector<std::string> m_Opened;
  int m_Live = 0;
};

class LOGGING_SOURCE : public FILEREADER_DISK
{
public:
  LOGGING_SOURCE(const char* folder, std::shared_ptr<SOURCE_LOG> log) : FILEREADER_DISK(folder), m_Log(log)
  {
    ++m_Log->m_Live;
  }
  ~LOGGING_SOURCE() override { --m_Log->m_Live; }
  intptr_t Open(const char* name, int mode, uint32_t flags) override
  {
    m_Log->m_Opened.push_back(name ? name : "");
    return FILEREADER_DISK::Open(name, mode, flags);
  }
  FILEREADER* Clone() override { return new LOGGING_SOURCE(GetName(), m_Log); }

private:
  std::shared_ptr<SOURCE_LOG> m_Log;
};

SCENE_NODE* AddMesh(SCENE_NODE* parent, const char* name, const VECTOR3& position)
{
  auto* node = new MESH_NODE();
  node->SetName(name);
  node->SetPosition(position);
  MESH_GEOMETRY box;
  BuildBoxGeometry(box);
  node->AddLevel(CreateMeshFromGeometry(box));
  node->SetParent(parent);
  return node;
}

SCENE_NODE* AddBone(SCENE_NODE* parent, const char* name)
{
  auto* bone = new BONE_NODE();
  bone->SetName(name);
  bone->SetPosition(VECTOR3(0.0f, 0.3f, 0.0f));
  bone->SetParent(parent);
  return bone;
}

// A head: Pelvis > Spine > Head bones, then the two placeholders (each
// optional), and `extraBones` more bones on the head.
std::unique_ptr<SCENE_NODE> BuildHead(bool torso, bool legs, int extraBones = 0)
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Guy");
  SCENE_NODE* head = AddBone(AddBone(AddBone(root.get(), "Pelvis"), "Spine"), "Head");
  for (int i = 0; i < extraBones; ++i)
    AddBone(head, ("Extra" + std::to_string(i)).c_str());
  if (torso)
    AddMesh(root.get(), BODY_PART_TORSO_MESH, VECTOR3(0.0f, 0.0f, 0.0f));
  if (legs)
    AddMesh(root.get(), BODY_PART_LEGS_MESH, VECTOR3(0.0f, 0.0f, 0.0f));
  AddMesh(root.get(), "Hat", VECTOR3(0.0f, 2.0f, 0.0f));
  return root;
}

// A part file: its mesh (when given a name) among other nodes that go.
std::unique_ptr<SCENE_NODE> BuildPart(const char* root, const char* mesh, float height)
{
  auto part = std::make_unique<GROUP_NODE>();
  part->SetName(root);
  AddBone(part.get(), "Pelvis");
  if (mesh)
    AddMesh(part.get(), mesh, VECTOR3(0.0f, height, 0.0f));
  AddMesh(part.get(), "Scrap", VECTOR3(0.0f, 0.0f, 0.0f));
  return part;
}

int CountNamed(SCENE_NODE* node, const char* name)
{
  int count = FindNodeByName(node, name) == node ? 1 : 0;
  for (int i = 0; i < node->GetChildCount(); ++i)
    count += CountNamed(node->GetChild(i), name);
  return count;
}

class BODY_PARTS_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Write(BuildHead(true, true).get(), "guy_Head.obj");
    Write(BuildHead(true, false).get(), "nolegs_Head.obj");
    Write(BuildHead(true, true, 2).get(), "tall_Head.obj");
    Write(BuildPart("TorsoPart", BODY_PART_TORSO_MESH, 1.2f).get(), "guy_Torso.obj");
    Write(BuildPart("LegsPart", BODY_PART_LEGS_MESH, 0.5f).get(), "guy_Legs.obj");
    Write(BuildPart("TorsoPart", nullptr, 0.0f).get(), "empty_Torso.obj");
    m_Log = std::make_shared<SOURCE_LOG>();
    m_Source = std::make_unique<LOGGING_SOURCE>(m_Folder.Path().string().c_str(), m_Log);
  }
  void Write(SCENE_NODE* node, const char* name)
  {
    ASSERT_TRUE(SaveObjectFileAt(node, (m_Folder.Path() / name).string().c_str())) << name;
  }
  std::unique_ptr<SCENE_NODE> Assemble(const char* head, const char* torso = "guy", const char* legs = "guy",
                                       SCENE_NODE* previous = nullptr)
  {
    m_Log->m_Opened.clear();
    std::unique_ptr<SCENE_NODE> model(AssembleCharacterModel(m_Source.get(), head, torso, legs, nullptr, previous));
    // The clone made for the loads is gone whatever happened.
    EXPECT_EQ(m_Log->m_Live, 1) << head;
    return model;
  }
  bool Opened(const char* name) const
  {
    for (const std::string& opened : m_Log->m_Opened)
      if (opened == name)
        return true;
    return false;
  }

  TEMP_FOLDER m_Folder;
  std::shared_ptr<SOURCE_LOG> m_Log;
  std::unique_ptr<LOGGING_SOURCE> m_Source;
};
} // namespace

TEST_F(BODY_PARTS_TEST, PartMeshesTakeThePlaceholdersPlaces)
{
  std::unique_ptr<SCENE_NODE> model = Assemble("guy");
  ASSERT_TRUE(model);
  EXPECT_STREQ(model->GetName(), "Guy");
  ASSERT_EQ(model->GetChildCount(), 4);
  // Same parent, same index: Pelvis, TorsoMesh, LegsMesh, Hat.
  SCENE_NODE* torso = model->GetChild(1);
  SCENE_NODE* legs = model->GetChild(2);
  EXPECT_STREQ(torso->GetName(), BODY_PART_TORSO_MESH);
  EXPECT_STREQ(legs->GetName(), BODY_PART_LEGS_MESH);
  EXPECT_EQ(torso->GetParent(), model.get());
  EXPECT_EQ(legs->GetParent(), model.get());
  // They are the parts' meshes, not the placeholders.
  EXPECT_FLOAT_EQ(torso->m_Position.y, 1.2f);
  EXPECT_FLOAT_EQ(legs->m_Position.y, 0.5f);
  ASSERT_NE(torso->GetMesh(), nullptr);
  EXPECT_STREQ(model->GetChild(3)->GetName(), "Hat");
  // Nothing else of the part files came along.
  EXPECT_EQ(CountNamed(model.get(), BODY_PART_TORSO_MESH), 1);
  EXPECT_EQ(CountNamed(model.get(), "Scrap"), 0);
  EXPECT_EQ(CountNamed(model.get(), "Pelvis"), 1);
  EXPECT_TRUE(Opened("guy_Head.obj") && Opened("guy_Torso.obj") && Opened("guy_Legs.obj"));
}

TEST_F(BODY_PARTS_TEST, BareExtendedAndSuffixedNamesLoadTheSameFiles)
{
  const char* const names[] = {"guy", "guy.head", "guy.obj", "guy_Head.obj"};
  for (const char* head : names)
  {
    std::unique_ptr<SCENE_NODE> model = Assemble(head, "guy.anything", "guy_Legs.obj");
    ASSERT_TRUE(model) << head;
    EXPECT_STREQ(model->GetName(), "Guy") << head;
    EXPECT_TRUE(Opened("guy_Head.obj")) << head;
    EXPECT_TRUE(Opened("guy_Torso.obj")) << head;
    EXPECT_TRUE(Opened("guy_Legs.obj")) << head;
  }
  char name[BODY_PART_NAME_LIMIT + 1];
  ASSERT_TRUE(FormBodyPartFileName("Characters\\guy.obj", "_Head.obj", name, sizeof(name)));
  EXPECT_STREQ(name, "Characters\\guy_Head.obj");
}

TEST_F(BODY_PARTS_TEST, NamesBeyondTheLimitAreRefused)
{
  char name[BODY_PART_NAME_LIMIT + 1];
  const std::string suffix = "_Torso.obj";
  // A suffixed name of exactly the limit is kept; one character more is not.
  const std::string fits = std::string(BODY_PART_NAME_LIMIT - suffix.size(), 'a') + suffix;
  EXPECT_TRUE(FormBodyPartFileName(fits.c_str(), suffix.c_str(), name, sizeof(name)));
  EXPECT_EQ(name, fits);
  EXPECT_FALSE(FormBodyPartFileName(("a" + fits).c_str(), suffix.c_str(), name, sizeof(name)));
  // A bare name whose formed name would pass the limit.
  const std::string stem(BODY_PART_NAME_LIMIT - suffix.size() + 1, 'b');
  EXPECT_FALSE(FormBodyPartFileName(stem.c_str(), suffix.c_str(), name, sizeof(name)));
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(FormBodyPartFileName(stem.substr(1).c_str(), suffix.c_str(), name, sizeof(name)));
  EXPECT_FALSE(FormBodyPartFileName("", suffix.c_str(), name, sizeof(name)));
  EXPECT_FALSE(FormBodyPartFileName(nullptr, suffix.c_str(), name, sizeof(name)));

  const std::string huge(5000, 'g');
  for (int part = 0; part < 3; ++part)
  {
    EXPECT_FALSE(Assemble(part == 0 ? huge.c_str() : "guy", part == 1 ? huge.c_str() : "guy",
                          part == 2 ? huge.c_str() : "guy"))
        << part;
    EXPECT_TRUE(m_Log->m_Opened.empty()) << part;
  }
}

TEST_F(BODY_PARTS_TEST, AHeadWithoutLegsFailsAfterReadingTheParts)
{
  EXPECT_FALSE(Assemble("nolegs"));
  EXPECT_TRUE(Opened("nolegs_Head.obj"));
  EXPECT_TRUE(Opened("guy_Torso.obj"));
  EXPECT_TRUE(Opened("guy_Legs.obj"));
}

TEST_F(BODY_PARTS_TEST, EveryMissingFileOrMeshFailsWithNothingLeftBehind)
{
  struct CASE
  {
    const char* m_Head;
    const char* m_Torso;
    const char* m_Legs;
  };
  const CASE cases[] = {
      {"nobody", "guy", "guy"},  // no head file
      {"guy", "nobody", "guy"},  // no torso file
      {"guy", "guy", "nobody"},  // no legs file
      {"guy", "empty", "guy"},   // a torso file without its mesh
      {"guy", "guy", "empty"},   // a legs file without its mesh
  };
  for (const CASE& c : cases)
    EXPECT_FALSE(Assemble(c.m_Head, c.m_Torso, c.m_Legs)) << c.m_Head << " " << c.m_Torso << " " << c.m_Legs;
  EXPECT_FALSE(AssembleCharacterModel(nullptr, "guy", "guy", "guy", nullptr, nullptr));
  // A missing head stops before the parts are read.
  EXPECT_FALSE(Assemble("nobody"));
  EXPECT_FALSE(Opened("guy_Torso.obj"));
}

TEST_F(BODY_PARTS_TEST, ReassemblyNeedsTheSameSkeletonAndKeepsThePosition)
{
  // The character's model holds its body as its only child, posed.
  GROUP_NODE character;
  character.SetName("Character");
  std::unique_ptr<SCENE_NODE> body = Assemble("guy");
  ASSERT_TRUE(body);
  body->SetPosition(VECTOR3(3.0f, 0.25f, -4.0f));
  body.release()->SetParent(&character);
  CreatePoseFromHierarchy(&character);

  std::unique_ptr<SCENE_NODE> again = Assemble("guy", "guy", "guy", &character);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->m_Position.x, 3.0f);
  EXPECT_EQ(again->m_Position.y, 0.25f);
  EXPECT_EQ(again->m_Position.z, -4.0f);

  // Two bones more: another skeleton.
  EXPECT_FALSE(Assemble("tall", "guy", "guy", &character));
  EXPECT_TRUE(Opened("guy_Legs.obj"));

  // Without a pose the previous model's hierarchy is counted.
  GROUP_NODE bare;
  std::unique_ptr<SCENE_NODE> plain = Assemble("guy");
  ASSERT_TRUE(plain);
  plain->SetPosition(VECTOR3(1.0f, 0.0f, 0.0f));
  plain.release()->SetParent(&bare);
  std::unique_ptr<SCENE_NODE> third = Assemble("guy", "guy", "guy", &bare);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->m_Position.x, 1.0f);
  EXPECT_FALSE(Assemble("tall", "guy", "guy", &bare));
}

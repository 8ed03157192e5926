// Hair on mannequins of a real game: hair and mannequin written by the
// object-file writer and loaded back, the hair moving when the head turns,
// pinned hair staying put, edges linked once, "Hair Style" replacing the
// hair, and reloads that fail halfway leaving nothing simulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "objects/hairstyle_controller.h"
#include "objects/prop.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "tools/sample_hair.h"

namespace
{
constexpr const char* PINNED_HAIR = "pinned_hair.obj";
constexpr const char* EDGE_HAIR = "edge_hair.obj";
constexpr const char* BARE_HAIR = "bare_hair.obj";

// A one-node hair object of the given vertices and triangles.
bool WriteHair(const std::filesystem::path& path, const std::vector<VECTOR3>& points,
               const std::vector<int>& triangles)
{
  MESH_GEOMETRY geometry;
  for (const VECTOR3& p : points)
    geometry.AddVertex(p, VECTOR3(0, 1, 0), 0.0f, 0.0f);
  for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    geometry.AddTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
  MESH* mesh = CreateMeshFromGeometry(geometry);
  if (!mesh)
    return false;
  auto node = std::make_unique<KEYED_MESH_NODE>();
  node->SetName("Hair");
  node->AddMesh(mesh, 0.0f);
  return SaveObjectFileAt(node.get(), path.string().c_str()) != 0;
}

TEST_DATASET_WORLD* MakeHairFixture()
{
  return new TEST_DATASET_WORLD("varnel_hair", [](const std::filesystem::path& root) {
    const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
    const std::filesystem::path aprops = root / GetPaletteKindFolder(PALETTE_APROP);
    WriteTestText(aprops / "mannequin.aprop", "Name=Mannequin\r\nObject=mannequin.obj\r\nFunction=Decoration\r\n");
    WriteTestText(aprops / "face.aprop", "Name=Face\r\nObject=sampleface.obj\r\nFunction=Decoration\r\n");
    // A small cap: every vertex within the pinning distance of the origin.
    const std::vector<VECTOR3> cap = {{0, 1, 0}, {0.5f, 0.9f, 0}, {0, 0.9f, 0.5f}, {-0.5f, 0.9f, 0}};
    // A triangle with a repeated corner, then two triangles sharing a side.
    const std::vector<VECTOR3> edge = {{0, 1, 0}, {0, 2, 0}, {1, 1.8f, 0}, {0.5f, 3, 0}};
    // No mesh at all.
    auto bare = std::make_unique<GROUP_NODE>();
    bare->SetName("Bare");
    return WriteSampleMannequinObject((aprops / SAMPLE_MANNEQUIN_MODEL).string().c_str()) &&
           WriteSampleFaceObject((aprops / SAMPLE_FACE_MODEL).string().c_str()) &&
           WriteSampleHairObject((props / SAMPLE_HAIR_MODEL).string().c_str()) &&
           WriteHair(props / PINNED_HAIR, cap, {0, 1, 2, 0, 2, 3}) &&
           WriteHair(props / EDGE_HAIR, edge, {0, 0, 1, 0, 1, 2, 2, 1, 3}) &&
           SaveObjectFileAt(bare.get(), (props / BARE_HAIR).string().c_str()) != 0;
  });
}

// Every particle's position, previous position and force, to the bit.
uint64_t HashParticles(const HAIRSTYLE_CONTROLLER& hair)
{
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](const VECTOR3& v) {
    const float values[3] = {v.x, v.y, v.z};
    unsigned char bytes[sizeof(values)];
    std::memcpy(bytes, values, sizeof(values));
    for (unsigned char byte : bytes)
      hash = (hash ^ byte) * 1099511628211ull;
  };
  for (const HAIR_PARTICLE& particle : hair.GetParticles())
  {
    add(particle.m_Position);
    add(particle.m_PreviousPosition);
    add(particle.m_Force);
  }
  return hash;
}

int CountHairNodes(SCENE_NODE* head)
{
  int count = 0;
  for (SCENE_NODE* child : head->GetChildren())
    if (child->GetName() && std::string(child->GetName()) == HAIR_NODE_NAME)
      ++count;
  return count;
}

class HairstyleControllerTest : public OBJECT_GAME_TEST<MakeHairFixture>
{
protected:
  // Mannequins named "Wearer 0".., each with the given "Hair Style" (none
  // when empty).
  bool LoadWearers(int count, const char* hairStyle, const char* entry = "mannequin.aprop")
  {
    std::string objects;
    for (int i = 0; i < count; ++i)
    {
      TEST_PROPS props = {{"Position X", std::to_string(3.0f * float(i))}, {"Position Y", "1"}, {"Position Z", "0"}};
      if (hairStyle && *hairStyle)
        props.push_back({HAIR_STYLE_PROPERTY, hairStyle});
      objects += TestObjectBlock("ACTIVE_PROP", entry, MergeTestProps({{"Name", Name(i)}}, props));
    }
    return LoadGame(TestGameText("Hair Game", "1.1 Build 0", objects)) != nullptr;
  }
  static std::string Name(int i) { return "Wearer " + std::to_string(i); }
  PROP* Wearer(int i) const { return m_Game ? dynamic_cast<PROP*>(m_Game->FindObject(Name(i).c_str())) : nullptr; }
  HAIRSTYLE_CONTROLLER* Hair(int i) { return AttachTestController<HAIRSTYLE_CONTROLLER>(Wearer(i)); }
  // One wearer of `hairStyle`, in the world: its hair, or null when the
  // game, the hair's mesh or the world fails.
  HAIRSTYLE_CONTROLLER* WearInTheWorld(const char* hairStyle)
  {
    if (!LoadWearers(1, hairStyle))
      return nullptr;
    HAIRSTYLE_CONTROLLER* hair = Hair(0);
    return hair && hair->GetHairMesh() && m_Game->AddAllToWorld() ? hair : nullptr;
  }
  // Turns the head under the first wearer's hair to `turn` and moves the
  // model's bones with it.
  void TurnHead(HAIRSTYLE_CONTROLLER* hair, const MATRIX& turn)
  {
    hair->GetHeadBone()->SetRotation(turn);
    UpdateTreeWorldTransforms(Wearer(0)->GetModel(), false);
  }
  void SetStyle(int i, const char* style)
  {
    Wearer(i)->GetProperties().Find(HAIR_STYLE_PROPERTY)->SetValue(TYPED_VALUE(style));
  }
  bool Run(int frames)
  {
    bool ok = true;
    for (int i = 0; i < frames; ++i)
      ok = m_Game->Update(0.05f) && ok;
    return ok;
  }
};

TEST_F(HairstyleControllerTest, HairHangsUnderTheHeadWithItsOwnMeshAndParticles)
{
  ASSERT_TRUE(LoadWearers(2, SAMPLE_HAIR_MODEL));
  HAIRSTYLE_CONTROLLER* hair = Hair(0);
  HAIRSTYLE_CONTROLLER* other = Hair(1);
  ASSERT_TRUE(hair && other);
  SCENE_NODE* node = hair->GetHairNode();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->GetParent(), hair->GetHeadBone());
  EXPECT_STREQ(node->GetName(), HAIR_NODE_NAME);
  EXPECT_EQ(CountHairNodes(hair->GetHeadBone()), 1); // the placeholder went
  EXPECT_NEAR(node->m_Position.x, -0.099f, 1e-6f);
  EXPECT_NEAR(node->m_Position.y, 0.0225f, 1e-6f);
  EXPECT_EQ(node->m_Scale, VECTOR3(0.09f, 0.09f, 0.09f));
  // Each wearer simulates a mesh of its own.
  MESH* mesh = hair->GetHairMesh();
  ASSERT_TRUE(mesh);
  EXPECT_NE(mesh, other->GetHairMesh());
  EXPECT_EQ(mesh->m_Flags & 0x1004u, 0x1004u);
  EXPECT_EQ(mesh->m_Subsets[0]->m_Flags, 0x14);
  EXPECT_TRUE(mesh->m_IndexBuffer);

  const std::vector<VECTOR3> rest = ReadVertices(mesh);
  ASSERT_EQ(hair->GetParticles().size(), rest.size());
  int pinned = 0;
  for (size_t i = 0; i < rest.size(); ++i)
  {
    const HAIR_PARTICLE& particle = hair->GetParticles()[i];
    EXPECT_EQ(particle.m_RestPosition, rest[i]);
    const float distance = rest[i].Length();
    EXPECT_FLOAT_EQ(particle.m_Weight, distance < HAIR_PIN_DISTANCE ? 0.0f : distance) << i;
    pinned += particle.m_Weight == 0.0f;
  }
  EXPECT_GT(pinned, 0);
  EXPECT_LT(pinned, int(rest.size()));
  // 13 strips of 6 rows: 6 across, 10 along and 5 diagonals each.
  EXPECT_EQ(hair->GetLinks().size(), 13u * 21u);
  EXPECT_EQ(Wearer(0)->GetProperties().Find(HAIR_STYLE_PROPERTY)->GetFlags(), PROPERTY::HIDDEN);
}

TEST_F(HairstyleControllerTest, HairSwingsWhenTheHeadTurnsAndPinnedVerticesStay)
{
  ASSERT_TRUE(LoadWearers(2, SAMPLE_HAIR_MODEL));
  HAIRSTYLE_CONTROLLER* still = Hair(0);
  HAIRSTYLE_CONTROLLER* turning = Hair(1);
  ASSERT_TRUE(still && turning);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  ASSERT_TRUE(Run(3));
  SCENE_NODE* head = turning->GetHeadBone();
  MATRIX turn;
  turn.SetRotationY(0.6f);
  head->SetRotation(turn);
  UpdateTreeWorldTransforms(Wearer(1)->GetModel(), false);
  ASSERT_TRUE(Run(1));

  // Read back from the meshes: the turned head's free hair lags behind.
  const std::vector<VECTOR3> a = ReadVertices(still->GetHairMesh());
  const std::vector<VECTOR3> b = ReadVertices(turning->GetHairMesh());
  ASSERT_EQ(a.size(), b.size());
  float largest = 0.0f;
  for (size_t i = 0; i < a.size(); ++i)
  {
    const HAIR_PARTICLE& particle = turning->GetParticles()[i];
    if (particle.m_Weight == 0.0f)
    {
      EXPECT_EQ(a[i], particle.m_RestPosition) << i;
      EXPECT_EQ(b[i], particle.m_RestPosition) << i;
    }
    else
      largest = std::max(largest, (a[i] - b[i]).Length());
    EXPECT_TRUE(std::isfinite(b[i].x) && std::isfinite(b[i].y) && std::isfinite(b[i].z)) << i;
  }
  EXPECT_GT(largest, 0.05f);
}

// The head's spheres, and the neck and shoulders close enough to push the
// sample's hair out in every pass.
void PlaceShapesNear(HAIR_SPHERE spheres[2], HAIR_CAPSULE capsules[3])
{
  HAIRSTYLE_CONTROLLER::SetHeadSpheres(spheres);
  const VECTOR3 ends[4] = {{2.0f, -3.0f, 0.0f}, {0.0f, -2.5f, 0.0f}, {-2.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  const int pairs[3][2] = {{0, 1}, {1, 2}, {1, 3}};
  for (int c = 0; c < 3; ++c)
  {
    capsules[c].m_EndA = ends[pairs[c][0]];
    capsules[c].m_EndB = ends[pairs[c][1]];
    capsules[c].m_Radius = c == 2 ? 0.75f : 1.3f;
    capsules[c].m_RadiusSquared = capsules[c].m_Radius * capsules[c].m_Radius;
  }
}

// The sample's hair, swung by a turned head, stepped on with its links in
// the controller's regrouped order and in mesh order: every particle ends
// bit for bit where the mesh order puts it, with the shapes close enough to
// push hair out in every pass, whether its links go four at a time or one
// by one.
TEST_F(HairstyleControllerTest, RegroupedLinksStepTheSampleHairExactlyAsMeshOrder)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  MATRIX turn;
  turn.SetRotationY(0.6f);
  TurnHead(hair, turn);
  ASSERT_TRUE(Run(2));

  const std::vector<HAIR_LINK> scheduled = HAIRSTYLE_CONTROLLER::ScheduleLinks(hair->GetLinks(), hair->GetParticles().size());
  ASSERT_EQ(scheduled.size(), hair->GetLinks().size());
  // The regrouped links go four at a time nearly everywhere; the mesh order
  // mostly one by one.
  size_t fours = 0;
  for (const HAIR_LINK_BLOCK& block : HAIRSTYLE_CONTROLLER::BlockLinks(scheduled))
    fours += block.m_Count == 4 ? 1 : 0;
  EXPECT_GT(fours * 4, scheduled.size() * 3 / 4);
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesNear(spheres, capsules);
  std::vector<HAIR_PARTICLE> meshOrder = hair->GetParticles();
  std::vector<HAIR_PARTICLE> regrouped = meshOrder;
  for (int step = 0; step < 10; ++step)
  {
    MATRIX motion;
    motion.SetRotationY(step % 2 ? -0.2f : 0.3f);
    HAIRSTYLE_CONTROLLER::StepParticles(meshOrder, hair->GetLinks(), motion, VECTOR3(0, -1, 0), spheres, capsules);
    HAIRSTYLE_CONTROLLER::StepParticles(regrouped, scheduled, motion, VECTOR3(0, -1, 0), spheres, capsules);
  }
  float moved = 0.0f;
  for (size_t i = 0; i < meshOrder.size(); ++i)
  {
    EXPECT_EQ(std::memcmp(&meshOrder[i], &regrouped[i], sizeof(HAIR_PARTICLE)), 0) << i;
    moved = std::max(moved, (meshOrder[i].m_Position - hair->GetParticles()[i].m_Position).Length());
  }
  EXPECT_GT(moved, 0.1f);
}

// The first free place of the sample hair's last strip, alone in its
// register, beside a pinned one: thrown past the largest float, it sends a
// step back to every link.
constexpr size_t SAMPLE_HAIR_THROWN = 12 * 12 + 6;

// The head's motion at a step of the strip tests: turning to and fro as it
// drifts.
MATRIX SampleHairSwing(int step)
{
  MATRIX motion;
  motion.SetRotationY(step % 4 < 2 ? 0.3f : -0.25f);
  motion.SetTranslation(VECTOR3(0.01f * float(step), -0.02f, 0.03f));
  return motion;
}

// One way of stepping the sample hair in the strip tests.
using SAMPLE_HAIR_STEP = std::function<void(std::vector<HAIR_PARTICLE>&, const MATRIX& motion,
                                            const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                                            HAIR_WORKSPACE& workspace)>;

SAMPLE_HAIR_STEP ByStrips(const HAIR_STRIPS& strips)
{
  return [&strips](std::vector<HAIR_PARTICLE>& particles, const MATRIX& motion, const HAIR_SPHERE spheres[2],
                   const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace) {
    HAIRSTYLE_CONTROLLER::StepParticles(particles, strips, motion, VECTOR3(0, -1, 0), spheres, capsules, workspace);
  };
}

// Copies of `particles`, the thrown one moved `x` along, each stepped its
// own way on the swinging head with the shapes close enough to push hair
// out in every pass: after every step each copy is bit for bit the first.
// Returns how many of the first's particles ended at no finite place.
size_t ExpectStepsAlike(const std::vector<HAIR_PARTICLE>& particles, float x,
                        const std::vector<SAMPLE_HAIR_STEP>& ways)
{
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesNear(spheres, capsules);
  std::vector<std::vector<HAIR_PARTICLE>> copies(ways.size(), particles);
  std::vector<HAIR_WORKSPACE> workspaces(ways.size());
  for (std::vector<HAIR_PARTICLE>& copy : copies)
    copy[SAMPLE_HAIR_THROWN].m_Position.x += x;
  for (int step = 0; step < 8; ++step)
    for (size_t way = 0; way < ways.size(); ++way)
    {
      ways[way](copies[way], SampleHairSwing(step), spheres, capsules, workspaces[way]);
      size_t unlike = 0;
      for (size_t i = 0; i < particles.size(); ++i)
        unlike += std::memcmp(&copies[way][i], &copies[0][i], sizeof(HAIR_PARTICLE)) != 0 ? 1 : 0;
      EXPECT_EQ(unlike, 0u) << "thrown " << x << ", step " << step << ", way " << way;
    }
  size_t lost = 0;
  for (const HAIR_PARTICLE& particle : copies[0])
    lost += std::isfinite(particle.m_Position.x) ? 0 : 1;
  return lost;
}

// The sample's hair is strips alike and steps by them: on a head turning
// to and fro, with the shapes pushing it out, it ends bit for bit where the
// step with blocks puts it, also when a particle thrown past the largest
// float sends the step back to every link. Hair of another shape keeps the
// blocks.
TEST_F(HairstyleControllerTest, TheSampleHairStepsByStripsExactlyAsByBlocks)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  EXPECT_TRUE(hair->StepsByStrips());
  const std::vector<HAIR_PARTICLE>& particles = hair->GetParticles();
  const std::vector<HAIR_LINK>& links = hair->GetLinks();
  HAIR_STRIPS strips;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, strips));
  EXPECT_EQ(strips.m_StripCount, 13u);
  EXPECT_EQ(strips.m_Length, 12u);
  EXPECT_TRUE(strips.m_HasFreeLinks);
  const std::vector<HAIR_LINK> scheduled = HAIRSTYLE_CONTROLLER::ScheduleLinks(links, particles.size());
  const std::vector<HAIR_LINK_BLOCK> blocks = HAIRSTYLE_CONTROLLER::BlockLinks(scheduled);
  std::vector<HAIR_LINK_BLOCK> freeBlocks;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BlockFreeLinks(scheduled, particles, freeBlocks));
  ASSERT_NE(particles[SAMPLE_HAIR_THROWN].m_Weight, 0.0f);
  const SAMPLE_HAIR_STEP byBlocks = [&](std::vector<HAIR_PARTICLE>& stepped, const MATRIX& motion,
                                        const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                                        HAIR_WORKSPACE& workspace) {
    HAIRSTYLE_CONTROLLER::StepParticles(stepped, blocks, motion, VECTOR3(0, -1, 0), spheres, capsules, workspace,
                                        &freeBlocks);
  };
  for (const float x : {0.0f, 3.0e38f})
    EXPECT_EQ(ExpectStepsAlike(particles, x, {byBlocks, ByStrips(strips)}) > 0, x != 0.0f) << x;

  // Links or pins that differ between strips, a link across two, or fewer
  // than four strips: no strips (nor for the one-piece hair of
  // EachSideOfTheFacesIsLinkedOnce).
  const auto across = [](std::vector<HAIR_LINK>& l, std::vector<HAIR_PARTICLE>&) { l.back().m_Second = 0; };
  const auto reordered = [](std::vector<HAIR_LINK>& l, std::vector<HAIR_PARTICLE>&) {
    std::swap(l[3 * 21 + 4], l[3 * 21 + 5]);
  };
  const auto pinnedApart = [](std::vector<HAIR_LINK>&, std::vector<HAIR_PARTICLE>& p) { p[2 * 12 + 7].m_Weight = 0.0f; };
  const auto three = [](std::vector<HAIR_LINK>& l, std::vector<HAIR_PARTICLE>& p) {
    p.resize(3 * 12);
    l.resize(3 * 21);
  };
  for (void (*change)(std::vector<HAIR_LINK>&, std::vector<HAIR_PARTICLE>&) :
       {+across, +reordered, +pinnedApart, +three})
  {
    std::vector<HAIR_LINK> changedLinks = links;
    std::vector<HAIR_PARTICLE> changedParticles = particles;
    change(changedLinks, changedParticles);
    EXPECT_FALSE(HAIRSTYLE_CONTROLLER::BuildStrips(changedLinks, changedParticles, strips));
    EXPECT_TRUE(strips.m_Links.empty());
  }
}

// The sample's hair by strips and by blocks from starts the strips take
// other ways: a pinned particle off its rest (one the free links reach, and
// one they do not), and a free particle resting, and held still by a first
// step without motion or gravity, where the pinned end of its first link
// rests. After every step each particle is bit for bit alike both ways, at
// a finite place, and the pinned ones are back at rest.
TEST_F(HairstyleControllerTest, TheSampleHairStepsByStripsAsByBlocksFromUnusualStarts)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  // Strip 5's places: 0 to 5 pinned, the free links reaching 4 and 5.
  constexpr size_t STRIP = 5 * 12;
  ASSERT_EQ(hair->GetParticles()[STRIP + 5].m_Weight, 0.0f);
  ASSERT_NE(hair->GetParticles()[STRIP + 6].m_Weight, 0.0f);
  const struct
  {
    const char* name;
    void (*change)(std::vector<HAIR_PARTICLE>&);
    bool calm;
  } starts[] = {
      {"reached pinned off rest", [](std::vector<HAIR_PARTICLE>& p) { p[STRIP + 4].m_Position.x += 0.25f; }, false},
      {"unreached pinned off rest", [](std::vector<HAIR_PARTICLE>& p) { p[STRIP + 0].m_Position.y -= 0.5f; }, false},
      {"ends that meet",
       [](std::vector<HAIR_PARTICLE>& p) {
         HAIR_PARTICLE& free = p[STRIP + 6];
         free.m_Position = free.m_PreviousPosition = free.m_RestPosition = p[STRIP + 5].m_RestPosition;
       },
       true},
  };
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesNear(spheres, capsules);
  for (const auto& start : starts)
  {
    std::vector<HAIR_PARTICLE> particles = hair->GetParticles();
    start.change(particles);
    const std::vector<HAIR_LINK>& links = hair->GetLinks();
    HAIR_STRIPS strips;
    ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, strips)) << start.name;
    const std::vector<HAIR_LINK> scheduled = HAIRSTYLE_CONTROLLER::ScheduleLinks(links, particles.size());
    const std::vector<HAIR_LINK_BLOCK> blocks = HAIRSTYLE_CONTROLLER::BlockLinks(scheduled);
    std::vector<HAIR_LINK_BLOCK> freeBlocks;
    ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BlockFreeLinks(scheduled, particles, freeBlocks)) << start.name;
    std::vector<HAIR_PARTICLE> byBlocks = particles;
    std::vector<HAIR_PARTICLE> byStrips = particles;
    HAIR_WORKSPACE blocksWorkspace, stripsWorkspace;
    for (int step = 0; step < 4; ++step)
    {
      const bool calm = start.calm && step == 0;
      const MATRIX motion = calm ? MATRIX() : SampleHairSwing(step);
      const VECTOR3 gravity = calm ? VECTOR3() : VECTOR3(0, -1, 0);
      HAIRSTYLE_CONTROLLER::StepParticles(byBlocks, blocks, motion, gravity, spheres, capsules, blocksWorkspace,
                                          &freeBlocks);
      HAIRSTYLE_CONTROLLER::StepParticles(byStrips, strips, motion, gravity, spheres, capsules, stripsWorkspace);
      for (size_t i = 0; i < particles.size(); ++i)
      {
        EXPECT_EQ(std::memcmp(&byBlocks[i], &byStrips[i], sizeof(HAIR_PARTICLE)), 0)
            << start.name << ", step " << step << ", particle " << i;
        EXPECT_TRUE(IsFinite(byStrips[i].m_Position)) << start.name << ", step " << step << ", particle " << i;
        if (particles[i].m_Weight == 0.0f)
          EXPECT_EQ(std::memcmp(&byStrips[i].m_Position, &particles[i].m_RestPosition, sizeof(VECTOR3)), 0)
              << start.name << ", step " << step << ", particle " << i;
      }
    }
  }
}

// The sample's hair stepped four strips to a register and eight, each
// width forced: on a head turning to and fro, with the shapes pushing it
// out, every particle ends bit for bit alike after every step, also once a
// particle thrown past the largest float sends both steps back to every
// link.
TEST_F(HairstyleControllerTest, TheSampleHairStepsAlikeFourAndEightStripsWide)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  const std::vector<HAIR_PARTICLE>& particles = hair->GetParticles();
  const std::vector<HAIR_LINK>& links = hair->GetLinks();
  HAIR_STRIPS four, eight;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, four, 4));
  EXPECT_EQ(four.m_GroupCount, 4u);
  if (HAIRSTYLE_CONTROLLER::GetWidestLanes() < 8)
  {
    EXPECT_FALSE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, eight, 8));
    GTEST_SKIP() << "this processor has no AVX: the eight-wide step is not checked";
  }
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, eight, 8));
  EXPECT_EQ(eight.m_Width, 8u);
  EXPECT_EQ(eight.m_GroupCount, 2u);
  for (const float x : {0.0f, 3.0e38f})
    EXPECT_EQ(ExpectStepsAlike(particles, x, {ByStrips(four), ByStrips(eight)}) > 0, x != 0.0f) << x;
}

// Strips whose links between pinned places cannot be left out (one would
// pull its pinned ends off their rest): every pass takes every link, and
// the step still ends bit for bit as the blocks' with every link.
TEST_F(HairstyleControllerTest, StripsThatKeepEveryLinkStepAsTheBlocks)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  const std::vector<HAIR_PARTICLE>& particles = hair->GetParticles();
  std::vector<HAIR_LINK> links = hair->GetLinks();
  const auto betweenPinned = std::find_if(links.begin(), links.end(), [&particles](const HAIR_LINK& link) {
    return particles[size_t(link.m_First)].m_Weight == 0.0f && particles[size_t(link.m_Second)].m_Weight == 0.0f;
  });
  ASSERT_NE(betweenPinned, links.end());
  betweenPinned->m_RestLength *= 1.5f;
  HAIR_STRIPS strips;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, strips));
  EXPECT_FALSE(strips.m_HasFreeLinks);
  const std::vector<HAIR_LINK_BLOCK> blocks =
      HAIRSTYLE_CONTROLLER::BlockLinks(HAIRSTYLE_CONTROLLER::ScheduleLinks(links, particles.size()));
  const SAMPLE_HAIR_STEP byBlocks = [&](std::vector<HAIR_PARTICLE>& stepped, const MATRIX& motion,
                                        const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                                        HAIR_WORKSPACE& workspace) {
    HAIRSTYLE_CONTROLLER::StepParticles(stepped, blocks, motion, VECTOR3(0, -1, 0), spheres, capsules, workspace);
  };
  EXPECT_EQ(ExpectStepsAlike(particles, 0.0f, {byBlocks, ByStrips(strips)}), 0u);
}

// The sample's hair sixteen strips to a register (AVX-512), all thirteen
// in one, steps bit for bit as four to a register, also once a thrown
// particle sends both back to every link; left to choose, the strips take
// the narrowest width the processor has that holds them all, else its
// widest.
TEST_F(HairstyleControllerTest, TheSampleHairStepsAlikeSixteenAndFourStripsWide)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  const std::vector<HAIR_PARTICLE>& particles = hair->GetParticles();
  const std::vector<HAIR_LINK>& links = hair->GetLinks();
  const size_t widest = HAIRSTYLE_CONTROLLER::GetWidestLanes();
  HAIR_STRIPS chosen, four, sixteen;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, chosen));
  EXPECT_EQ(chosen.m_Width, widest);
  // Five strips fit eight lanes: no wider.
  std::vector<HAIR_LINK> fiveLinks(links.begin(), links.begin() + 5 * 21);
  std::vector<HAIR_PARTICLE> fiveParticles(particles.begin(), particles.begin() + 5 * 12);
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(fiveLinks, fiveParticles, chosen));
  EXPECT_EQ(chosen.m_Width, std::min<size_t>(widest, 8));
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, four, 4));
  EXPECT_EQ(HAIRSTYLE_CONTROLLER::BuildStrips(links, particles, sixteen, 16), widest == 16);
  if (widest < 16)
    GTEST_SKIP() << "this processor has no AVX-512: the sixteen-wide step is not checked";
  EXPECT_EQ(sixteen.m_GroupCount, 1u);
  for (const float x : {0.0f, 3.0e38f})
    EXPECT_EQ(ExpectStepsAlike(particles, x, {ByStrips(four), ByStrips(sixteen)}) > 0, x != 0.0f) << x;
}

// The sample's hair on a head turning to and fro through the game's own
// frames ends where it always has: every particle's position, previous
// position and force, hashed bit for bit, as first recorded.
TEST_F(HairstyleControllerTest, TheSampleHairOnATurningHeadEndsWhereItAlwaysHas)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  for (int frame = 0; frame < 24; ++frame)
  {
    MATRIX turn;
    turn.SetRotationY(frame % 8 < 4 ? 0.7f : -0.7f);
    TurnHead(hair, turn);
    ASSERT_TRUE(Run(1));
  }
  EXPECT_EQ(HashParticles(*hair), 16193829226914273268ull);
}

// The head turns while the hair is out of the world: put back, the hair
// starts from where the head is then, and takes no swing from before.
TEST_F(HairstyleControllerTest, HairPutBackAfterTheHeadTurnedStartsFromThere)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  for (int round = 0; round < 3; ++round)
  {
    ASSERT_TRUE(Run(4));
    MATRIX turn;
    turn.SetRotationY(round % 2 == 0 ? 1.2f : -0.9f);
    TurnHead(hair, turn);
    ASSERT_TRUE(hair->AddToWorld());
  }
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(HashParticles(*hair), 11102591516111404521ull);
}

TEST_F(HairstyleControllerTest, FullyPinnedHairNeverMoves)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(PINNED_HAIR);
  ASSERT_TRUE(hair);
  const std::vector<VECTOR3> rest = ReadVertices(hair->GetHairMesh());
  for (float angle : {0.3f, -0.5f, 1.2f})
  {
    MATRIX turn;
    turn.SetRotationZ(angle);
    TurnHead(hair, turn);
    ASSERT_TRUE(Run(2));
    EXPECT_EQ(ReadVertices(hair->GetHairMesh()), rest);
  }
  for (const HAIR_LINK& link : hair->GetLinks())
  {
    EXPECT_EQ(link.m_FirstShare, 0.5f);
    EXPECT_EQ(link.m_SecondShare, 0.5f);
  }
}

TEST_F(HairstyleControllerTest, EachSideOfTheFacesIsLinkedOnce)
{
  ASSERT_TRUE(LoadWearers(1, EDGE_HAIR));
  HAIRSTYLE_CONTROLLER* hair = Hair(0);
  ASSERT_TRUE(hair);
  // (0, 0, 1) gives one link; (0, 1, 2) and (2, 1, 3) share the side 1-2.
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
  ASSERT_EQ(hair->GetLinks().size(), expected.size());
  for (size_t l = 0; l < expected.size(); ++l)
  {
    const HAIR_LINK& link = hair->GetLinks()[l];
    EXPECT_EQ(link.m_First, expected[l].first) << l;
    EXPECT_EQ(link.m_Second, expected[l].second) << l;
    const HAIR_PARTICLE& first = hair->GetParticles()[size_t(link.m_First)];
    const HAIR_PARTICLE& second = hair->GetParticles()[size_t(link.m_Second)];
    EXPECT_FLOAT_EQ(link.m_RestLength, (second.m_RestPosition - first.m_RestPosition).Length());
    EXPECT_FLOAT_EQ(link.m_FirstShare + link.m_SecondShare, 1.0f);
  }
  // Vertex 0 is pinned: its links leave the whole correction to the other end.
  EXPECT_EQ(hair->GetLinks()[0].m_FirstShare, 0.0f);
  EXPECT_EQ(hair->GetLinks()[0].m_SecondShare, 1.0f);
  // One piece, not strips: it steps by blocks.
  EXPECT_FALSE(hair->StepsByStrips());
}

TEST_F(HairstyleControllerTest, ChangingHairStyleReplacesTheHair)
{
  ASSERT_TRUE(LoadWearers(1, ""));
  HAIRSTYLE_CONTROLLER* hair = Hair(0);
  ASSERT_TRUE(hair);
  // Without a style the placeholder stands under the head; nothing runs.
  SCENE_NODE* head = hair->GetHeadBone();
  SCENE_NODE* placeholder = FindNodeByName(head, HAIR_NODE_NAME);
  ASSERT_TRUE(placeholder && placeholder->HasKind(NODE_KIND_GROUP));
  EXPECT_EQ(placeholder->GetParent(), head);
  EXPECT_EQ(hair->GetHairNode(), nullptr);
  EXPECT_FALSE(hair->AddToWorld());
  EXPECT_TRUE(Run(2));

  SetStyle(0, SAMPLE_HAIR_MODEL);
  SCENE_NODE* first = hair->GetHairNode();
  ASSERT_TRUE(first && hair->GetHairMesh());
  EXPECT_EQ(CountHairNodes(head), 1);
  ASSERT_TRUE(m_Game->AddAllToWorld());
  ASSERT_TRUE(Run(2));

  SetStyle(0, EDGE_HAIR);
  ASSERT_TRUE(hair->GetHairNode() && hair->GetHairNode() != first);
  EXPECT_EQ(CountHairNodes(head), 1);
  EXPECT_EQ(FindNodeByName(head, HAIR_NODE_NAME), hair->GetHairNode());
  EXPECT_EQ(hair->GetParticles().size(), 4u);
  EXPECT_EQ(hair->GetHairMesh()->GetVertexCount(), 4);
  ASSERT_TRUE(Run(2));

  // An empty text changes nothing.
  SCENE_NODE* current = hair->GetHairNode();
  SetStyle(0, "");
  EXPECT_EQ(hair->GetHairNode(), current);
  EXPECT_EQ(hair->GetParticles().size(), 4u);
}

// Each reload fails after the old hair is gone or unusable: nothing of it
// may stay simulated, or the update would write the old particles into
// whatever mesh is left (the sanitizer catches that).
TEST_F(HairstyleControllerTest, FailedReloadLeavesNothingSimulated)
{
  HAIRSTYLE_CONTROLLER* hair = WearInTheWorld(SAMPLE_HAIR_MODEL);
  ASSERT_TRUE(hair);
  ASSERT_TRUE(Run(2));
  SCENE_NODE* head = hair->GetHeadBone();

  // A missing file: the old hair stays in the tree, unmoving.
  SCENE_NODE* old = hair->GetHairNode();
  const std::vector<VECTOR3> before = ReadVertices(hair->GetHairMesh());
  MESH* oldMesh = hair->GetHairMesh();
  SetStyle(0, "nothere.obj");
  EXPECT_FALSE(hair->LoadHairStyle());
  EXPECT_EQ(hair->GetHairNode(), nullptr);
  EXPECT_EQ(hair->GetHairMesh(), nullptr);
  EXPECT_TRUE(hair->GetParticles().empty());
  EXPECT_TRUE(hair->GetLinks().empty());
  EXPECT_EQ(FindNodeByName(head, HAIR_NODE_NAME), old);
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(ReadVertices(oldMesh), before);

  // A file without a mesh: the old hair is destroyed, the new node stays.
  SetStyle(0, BARE_HAIR);
  EXPECT_FALSE(hair->LoadHairStyle());
  ASSERT_TRUE(hair->GetHairNode());
  EXPECT_EQ(hair->GetHairNode()->GetParent(), head);
  EXPECT_EQ(CountHairNodes(head), 1);
  EXPECT_EQ(hair->GetHairMesh(), nullptr);
  EXPECT_TRUE(hair->GetParticles().empty());
  EXPECT_TRUE(hair->GetLinks().empty());
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(hair->AddToWorld());

  // And a good hair after both.
  SetStyle(0, PINNED_HAIR);
  ASSERT_TRUE(hair->GetHairMesh());
  EXPECT_EQ(CountHairNodes(head), 1);
  EXPECT_EQ(hair->GetParticles().size(), 4u);
  ASSERT_TRUE(Run(2));
}

TEST_F(HairstyleControllerTest, ModelWithoutTheBonesIsRefused)
{
  ASSERT_TRUE(LoadWearers(1, SAMPLE_HAIR_MODEL, "face.aprop"));
  ASSERT_TRUE(Wearer(0));
  EXPECT_EQ(Hair(0), nullptr);
  EXPECT_EQ(Wearer(0)->FindController(CONTROLLER_HAIRSTYLE), nullptr);
  EXPECT_EQ(FindNodeByName(Wearer(0)->GetModel(), HAIR_NODE_NAME), nullptr);
}

// The head's shapes far from every particle.
void PlaceShapesAway(HAIR_SPHERE spheres[2], HAIR_CAPSULE capsules[3])
{
  for (int s = 0; s < 2; ++s)
    spheres[s].m_Centre = VECTOR3(100, 100, 100);
  for (int c = 0; c < 3; ++c)
    capsules[c].m_EndA = capsules[c].m_EndB = VECTOR3(-100, -100, -100);
}

// The step's numbers on particles alone, away from every shape.
TEST(HairStepTest, FreeParticlesFallPinnedOnesReturnAndCentresPushOut)
{
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesAway(spheres, capsules);
  std::vector<HAIR_PARTICLE> particles(3);
  const VECTOR3 places[3] = {{2, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}};
  for (int i = 0; i < 3; ++i)
  {
    particles[size_t(i)].m_Position = particles[size_t(i)].m_PreviousPosition =
        particles[size_t(i)].m_RestPosition = places[i];
    particles[size_t(i)].m_Weight = i == 0 ? 2.0f : 0.0f;
  }
  // A pinned pair pulled apart: both go back to rest in every pass.
  particles[1].m_Position = VECTOR3(0, 5, 0);
  HAIR_LINK link;
  link.m_First = 1;
  link.m_Second = 2;
  link.m_RestLength = 0.1f;
  const VECTOR3 gravity(0, -1, 0);
  HAIRSTYLE_CONTROLLER::StepParticles(particles, {link}, MATRIX(), gravity, spheres, capsules);
  // At rest with a still head: 0.75 x 0.1 x 0.8 x w x g.
  EXPECT_NEAR(particles[0].m_Position.y, -0.06f * 2.0f, 1e-6f);
  EXPECT_EQ(particles[0].m_PreviousPosition, places[0]);
  EXPECT_EQ(particles[1].m_Position, places[1]);
  EXPECT_EQ(particles[2].m_Position, places[2]);

  VECTOR3 atCentre(1, 2, 3);
  HAIRSTYLE_CONTROLLER::PushOut(atCentre, VECTOR3(1, 2, 3), 0.75f, 0.75f * 0.75f);
  EXPECT_EQ(atCentre, VECTOR3(1.75f, 2, 3));
  VECTOR3 inside(0, 0.5f, 0);
  HAIRSTYLE_CONTROLLER::PushOut(inside, VECTOR3(), 2.0f, 4.0f);
  EXPECT_EQ(inside, VECTOR3(0, 2, 0));
  VECTOR3 outside(0, 3, 0);
  HAIRSTYLE_CONTROLLER::PushOut(outside, VECTOR3(), 2.0f, 4.0f);
  EXPECT_EQ(outside, VECTOR3(0, 3, 0));
}

// A step without links, away from the shapes, is the integration alone:
// each free particle ends bit for bit where the sums in their written order
// put it, under a head that turns and moves; pinned ones are put at rest.
TEST(HairStepTest, FreeParticlesMoveBitForBitAsTheirPlainSums)
{
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesAway(spheres, capsules);
  // Turned about all three axes, so that no term of a sum is 0.
  MATRIX pitch, yaw, roll, turn, motion;
  pitch.SetRotationX(0.29f);
  yaw.SetRotationY(0.37f);
  roll.SetRotationZ(-0.41f);
  MatrixMultiply(turn, pitch, yaw);
  MatrixMultiply(motion, turn, roll);
  motion.SetTranslation(VECTOR3(0.013f, -0.21f, 0.7f));
  const VECTOR3 gravity(0.1f, -0.97f, 0.2f);
  std::vector<HAIR_PARTICLE> particles(7);
  for (size_t i = 0; i < particles.size(); ++i)
  {
    const float f = float(i) + 0.3f;
    HAIR_PARTICLE& particle = particles[i];
    particle.m_Position = VECTOR3(0.7f * f, -1.1f / f, 0.3f - f);
    particle.m_PreviousPosition = VECTOR3(0.69f * f, -1.3f / f, 0.35f - f);
    particle.m_RestPosition = VECTOR3(0.6f * f, -0.9f / f, 0.1f * f);
    particle.m_Weight = i % 3 == 1 ? 0.0f : 1.2f + 0.37f * f;
  }
  std::vector<HAIR_PARTICLE> expected = particles;
  for (HAIR_PARTICLE& particle : expected)
  {
    const float w = particle.m_Weight;
    if (w == 0.0f)
    {
      particle.m_Position = particle.m_RestPosition;
      continue;
    }
    particle.m_Force = (particle.m_RestPosition - particle.m_Position) * (HAIR_SPRING_FACTOR / w) +
                       gravity * (HAIR_GRAVITY_FACTOR * w);
    VECTOR3 q;
    TransformPoint(q, particle.m_PreviousPosition, motion);
    const VECTOR3 reference = q + (particle.m_Position - q) * HAIR_INERTIA_SHARE;
    particle.m_PreviousPosition = particle.m_Position;
    particle.m_Position += ((particle.m_Position - reference) + particle.m_Force * HAIR_FORCE_FACTOR) * HAIR_STEP_FACTOR;
  }
  HAIRSTYLE_CONTROLLER::StepParticles(particles, std::vector<HAIR_LINK>(), motion, gravity, spheres, capsules);
  for (size_t i = 0; i < particles.size(); ++i)
    EXPECT_EQ(std::memcmp(&particles[i], &expected[i], sizeof(HAIR_PARTICLE)), 0) << i;
}

// Free particles that the step leaves in place, about a capsule: beside it,
// past its ends and about its middle, from well inside to just outside
// and on beyond, including the band its quick test for far points must
// not skip. The step pushes each out bit for bit as the plain sums do.
TEST(HairStepTest, PointsAboutACapsuleArePushedOutAsByThePlainSums)
{
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesAway(spheres, capsules);
  capsules[1].m_EndA = VECTOR3(0.1f, -0.7f, 0.3f);
  capsules[1].m_EndB = VECTOR3(0.1f, 1.3f, 0.3f);
  capsules[1].m_Radius = 0.5f;
  capsules[1].m_RadiusSquared = 0.25f;
  std::vector<HAIR_PARTICLE> particles;
  // Side by side in the step's fours: points at one place, at neighbouring
  // distances.
  const float factors[] = {0.5f, 0.999f, 0.99999f, 1.0f, 1.00001f, 1.001f, 1.009f, 1.011f, 1.05f, 1.5f};
  for (int place = 0; place < 4; ++place)
    for (const float f : factors)
      for (const float angle : {0.4f, 2.9f})
      {
        const bool pastAnEnd = place == 0 || place == 3;
        const float along = place == 0 ? -0.7f - 0.5f * f : place == 3 ? 1.3f + 0.5f * f : place == 1 ? -0.3f : 0.3f;
        const float across = pastAnEnd ? 0.0f : 0.5f * f;
        HAIR_PARTICLE& particle = particles.emplace_back();
        particle.m_Position = VECTOR3(0.1f + across * std::cos(angle), along, 0.3f + across * std::sin(angle));
        particle.m_PreviousPosition = particle.m_RestPosition = particle.m_Position;
        particle.m_Weight = 2.0f;
      }
  std::vector<VECTOR3> expected;
  for (const HAIR_PARTICLE& particle : particles)
  {
    VECTOR3 p = particle.m_Position;
    for (int pass = 0; pass < HAIR_PASSES; ++pass)
    {
      for (const HAIR_SPHERE& sphere : spheres)
        HAIRSTYLE_CONTROLLER::PushOut(p, sphere.m_Centre, sphere.m_Radius, sphere.m_RadiusSquared);
      for (const HAIR_CAPSULE& capsule : capsules)
      {
        VECTOR3 nearest;
        ClosestPointOnSegment(nearest, capsule.m_EndA, capsule.m_EndB, p, false);
        HAIRSTYLE_CONTROLLER::PushOut(p, nearest, capsule.m_Radius, capsule.m_RadiusSquared);
      }
    }
    expected.push_back(p);
  }
  // Without gravity, a head's motion or a pull to rest the integration
  // leaves every particle where it is.
  HAIRSTYLE_CONTROLLER::StepParticles(particles, std::vector<HAIR_LINK>(), MATRIX(), VECTOR3(), spheres, capsules);
  size_t moved = 0;
  for (size_t i = 0; i < particles.size(); ++i)
  {
    EXPECT_EQ(std::memcmp(&particles[i].m_Position, &expected[i], sizeof(VECTOR3)), 0) << i;
    moved += particles[i].m_Position == particles[i].m_RestPosition ? 0 : 1;
  }
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, particles.size());
}

// Leaving out the links between pinned particles: a free particle thrown
// past the largest float turns its pinned neighbour not-a-number, which
// the pinned pair's link then carries on to the far free particle. The
// step finds the pinned particle off its rest, starts again with every
// link and ends bit for bit where a step with every link does. Links that
// would move pinned particles at rest, or a pinned particle resting at no
// finite point, leave nothing out.
TEST(HairStepTest, LeavingOutPinnedLinksEndsAsEveryLinkDoes)
{
  HAIR_SPHERE spheres[2];
  HAIR_CAPSULE capsules[3];
  PlaceShapesAway(spheres, capsules);
  // Free, pinned, pinned, free, in a chain.
  std::vector<HAIR_PARTICLE> particles(4);
  const VECTOR3 places[4] = {{3, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 3}};
  const float weights[4] = {2.0f, 0.0f, 0.0f, 3.0f};
  for (size_t i = 0; i < 4; ++i)
  {
    particles[i].m_Position = particles[i].m_PreviousPosition = particles[i].m_RestPosition = places[i];
    particles[i].m_Weight = weights[i];
  }
  std::vector<HAIR_LINK> links(3);
  for (int32_t l = 0; l < 3; ++l)
  {
    links[size_t(l)].m_First = l;
    links[size_t(l)].m_Second = l + 1;
    links[size_t(l)].m_RestLength = (places[l + 1] - places[l]).Length();
    const float sum = weights[l] + weights[l + 1];
    links[size_t(l)].m_FirstShare = sum == 0.0f ? 0.5f : weights[l] / sum;
    links[size_t(l)].m_SecondShare = sum == 0.0f ? 0.5f : weights[l + 1] / sum;
  }
  const std::vector<HAIR_LINK_BLOCK> blocks = HAIRSTYLE_CONTROLLER::BlockLinks(links);
  std::vector<HAIR_LINK_BLOCK> freeBlocks;
  ASSERT_TRUE(HAIRSTYLE_CONTROLLER::BlockFreeLinks(links, particles, freeBlocks));
  EXPECT_EQ(freeBlocks.size(), 2u);

  const VECTOR3 gravity(0, -1, 0);
  for (const float x : {3.0f, 3.0e38f})
  {
    std::vector<HAIR_PARTICLE> everyLink = particles;
    everyLink[0].m_Position.x = x;
    std::vector<HAIR_PARTICLE> leftOut = everyLink;
    HAIR_WORKSPACE workspace;
    for (int step = 0; step < 3; ++step)
    {
      HAIRSTYLE_CONTROLLER::StepParticles(everyLink, blocks, MATRIX(), gravity, spheres, capsules, workspace);
      HAIRSTYLE_CONTROLLER::StepParticles(leftOut, blocks, MATRIX(), gravity, spheres, capsules, workspace,
                                          &freeBlocks);
    }
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(std::memcmp(&everyLink[i], &leftOut[i], sizeof(HAIR_PARTICLE)), 0) << x << " " << i;
    EXPECT_EQ(std::isfinite(leftOut[3].m_Position.y), x == 3.0f) << x;
    EXPECT_EQ(leftOut[2].m_Position, places[2]);
  }

  std::vector<HAIR_LINK> stretched = links;
  stretched[1].m_RestLength = 0.5f;
  EXPECT_FALSE(HAIRSTYLE_CONTROLLER::BlockFreeLinks(stretched, particles, freeBlocks));
  EXPECT_TRUE(freeBlocks.empty());
  std::vector<HAIR_PARTICLE> lost = particles;
  lost[1].m_RestPosition.y = NAN;
  EXPECT_FALSE(HAIRSTYLE_CONTROLLER::BlockFreeLinks(links, lost, freeBlocks));
}
} // namespace

namespace
{
std::string ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample is compared byte for byte between two runs.
TEST(SampleHairWritersTest, WriteTheSameBytesEveryTime)
{
  char pattern[] = "/tmp/varnel_hair_bytes_XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::filesystem::path folder = pattern;
  for (bool (*write)(const char*) : {&WriteSampleHairObject, &WriteSampleMannequinObject, &WriteSampleFaceObject})
  {
    const std::filesystem::path first = folder / "first.obj", second = folder / "second.obj";
    ASSERT_TRUE(write(first.string().c_str()));
    ASSERT_TRUE(write(second.string().c_str()));
    const std::string bytes = ReadBytes(first);
    EXPECT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes, ReadBytes(second));
  }
  EXPECT_FALSE(WriteSampleHairObject((folder / "missing" / "hair.obj").string().c_str()));
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}
} // namespace

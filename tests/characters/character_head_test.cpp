// The character's head: reading the head file, stitching the parts under the
// model (a ready one included), the viseme node and the random blinking, and
// what a change of "Head" does to the nodes made for the old head.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/body_parts.h"
#include "characters/clip_node.h"
#include "characters/head_file.h"
#include "characters/random_node.h"
#include "characters/viseme_node.h"
#include "core/disk_source.h"
#include "core/random.h"
#include "objects/hairstyle_controller.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"
#include "tests/characters/character_test_support.h"

namespace
{
// A head file beside the sample's: the guide's head object and mouth shapes,
// with `blink` as its blink clip and viseme `broken` (when 0 to 21) naming a
// clip that does not exist.
bool WriteHeadFile(const CHARACTER_TEST_SESSION& session, const char* name, const char* object, const char* blink,
                   int broken = -1)
{
  std::ofstream out(session.DataFolder() / SAMPLE_CHARACTERS_FOLDER / name, std::ios::binary | std::ios::trunc);
  out << "Object = " << object << "\r\n";
  if (blink)
    out << "Blink = " << blink << "\r\n";
  for (int i = 0; i < VISEME_COUNT; ++i)
    out << "Viseme " << i << " = " << (i == broken ? "NoSuchMouthShape" : SAMPLE_VISEME_CLIP_NAMES[i]) << "\r\n";
  return bool(out);
}

int CountNodes(const SCENE_NODE* node)
{
  int count = 1;
  for (const SCENE_NODE* child : node->GetChildren())
    count += CountNodes(child);
  return count;
}

// The model's pose is its own and numbers every node of its tree.
void ExpectPoseOfModel(SCENE_NODE* model)
{
  ASSERT_NE(model->m_Pose, nullptr);
  EXPECT_EQ(model->m_Pose->GetCount(), CountNodes(model));
  EXPECT_EQ(model->m_Pose->m_Bones[0].m_Node, model);
}

float ClipLength(const char* name)
{
  ANIM_CLIP* clip = CHARACTER::AcquireAnimClip(name);
  if (!clip)
    return -1.0f;
  const float length = clip->m_EndTime - clip->m_StartTime;
  CHARACTER::ReleaseAnimClip(clip);
  return length;
}

void SetText(CHARACTER& guide, const char* property, const char* value)
{
  PROPERTY* found = guide.GetProperties().Find(property);
  ASSERT_NE(found, nullptr) << property;
  found->SetValue(TYPED_VALUE(value));
}
} // namespace

TEST(CharacterHead, TheGuideGetsEveryMouthShapeAndABlinkOnRootFive)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised));
  ASSERT_TRUE(guide && initialised) << (session.Boxes().m_Texts.empty() ? "" : session.Boxes().m_Texts[0]);

  EXPECT_EQ(guide->GetHeadObjectName(), SAMPLE_GUIDE_HEAD_OBJECT);
  EXPECT_EQ(guide->GetBlinkName(), SAMPLE_BLINK_CLIP_NAME);
  VISEME_NODE* visemes = guide->GetVisemeNode();
  ASSERT_NE(visemes, nullptr);
  for (int i = 0; i < VISEME_COUNT; ++i)
  {
    EXPECT_EQ(guide->GetVisemeName(i), SAMPLE_VISEME_CLIP_NAMES[i]);
    const VISEME_POSE* shape = visemes->GetViseme(i);
    ASSERT_NE(shape, nullptr) << i;
    EXPECT_FLOAT_EQ(shape->m_Weight, VISEME_WEIGHTS[i]) << i;
    EXPECT_FALSE(shape->m_Entries.empty()) << i;
  }

  // The chooser restarts its own blink clip node after 2 s at most beyond
  // the clip's length plus 3 s; both are the character's, never the graph's.
  RANDOM_NODE* chooser = guide->GetBlinkChooser();
  ASSERT_NE(chooser, nullptr);
  auto* blink = dynamic_cast<CLIP_NODE*>(chooser->GetRepeatNode());
  ASSERT_NE(blink, nullptr);
  const float length = ClipLength(SAMPLE_BLINK_CLIP_NAME);
  ASSERT_GT(length, 0.0f);
  EXPECT_FLOAT_EQ(blink->GetLength(), length);
  EXPECT_FLOAT_EQ(chooser->GetDelayRange(), 2.0f);
  EXPECT_FLOAT_EQ(chooser->GetDelayMinimum(), length + 3.0f);
  EXPECT_FALSE(chooser->IsAutoDelete());
  EXPECT_FALSE(blink->IsAutoDelete());
  EXPECT_EQ(chooser->GetList(), nullptr);

  EMPTY_NODE* face = guide->GetRoot(CHARACTER_ROOT_FACE);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->GetChildCount(), 2);
  EXPECT_EQ(face->GetChild(0), visemes);
  EXPECT_EQ(face->GetChild(1), chooser);
  EXPECT_TRUE(visemes->IsAutoDelete()); // the root owns it
}

TEST(CharacterHead, TheFirstBlinkComesBetweenLengthPlusThreeAndTwoSecondsLater)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide && guide->GetBlinkChooser());
  RANDOM_NODE* chooser = guide->GetBlinkChooser();
  ANIM_NODE* blink = chooser->GetRepeatNode();
  const float length = ClipLength(SAMPLE_BLINK_CLIP_NAME);
  POSE* pose = guide->GetModel()->m_Pose;
  ASSERT_NE(pose, nullptr);

  for (uint32_t seed : {1u, 7u, 12345u})
  {
    SeedRand(seed);
    chooser->Start(0.0f);
    const float step = 0.01f;
    float blinkedAt = -1.0f;
    for (float t = step; t < length + 6.0f && blinkedAt < 0.0f; t += step)
    {
      chooser->Update(step, pose);
      if (blink->GetParent() == chooser)
        blinkedAt = t;
    }
    EXPECT_GE(blinkedAt, length + 3.0f - 2 * step) << seed;
    EXPECT_LE(blinkedAt, length + 5.0f + 2 * step) << seed;
    // Let the blink run out so the next seed starts from rest.
    for (int i = 0; i < int((length + 1.0f) / step) && blink->GetParent(); ++i)
      blink->Update(step, pose);
    blink->DetachFromParent();
  }
}

TEST(CharacterHead, AMissingMouthShapeLeavesNoVisemeNodeAndNoBlink)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(WriteHeadFile(session, "mute.head", SAMPLE_GUIDE_HEAD_OBJECT, SAMPLE_BLINK_CLIP_NAME, 7));

  // At initialisation: no error, the unfinished node freed (the leak check
  // of the sanitised run sees it), no lip-sync and no blinking.
  bool initialised = false;
  OWNED<CHARACTER> mute(MakeTestGuide(session.Game(), {{"Head", "mute"}}, &initialised, TEST_GUIDE_ENTRY, "Mute"));
  ASSERT_TRUE(mute && initialised);
  EXPECT_EQ(mute->GetVisemeNode(), nullptr);
  EXPECT_EQ(mute->GetBlinkChooser(), nullptr);
  EXPECT_EQ(mute->GetRoot(CHARACTER_ROOT_FACE)->GetChildCount(), 0);
  EXPECT_TRUE(mute->CreateVisemes());
  EXPECT_EQ(mute->GetVisemeNode(), nullptr);

  // On a change of head: the nodes made for the old head go as well.
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide && guide->GetVisemeNode() && guide->GetBlinkChooser());
  SetText(*guide, "Head", "mute");
  EXPECT_EQ(guide->GetVisemeName(7), "NoSuchMouthShape");
  EXPECT_EQ(guide->GetVisemeNode(), nullptr);
  EXPECT_EQ(guide->GetBlinkChooser(), nullptr);
  EXPECT_EQ(guide->GetRoot(CHARACTER_ROOT_FACE)->GetChildCount(), 0);
  EXPECT_FALSE(session.Boxes().Said("viseme"));
}

TEST(CharacterHead, AHeadChangeRestitchesUnderTheSameModelAndReplacesTheFaceNodes)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(WriteHeadFile(session, "winker.head", SAMPLE_GUIDE_HEAD_OBJECT, SAMPLE_VISEME_CLIP_NAMES[3]));
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide && guide->GetVisemeNode() && guide->GetBlinkChooser());
  SCENE_NODE* model = guide->GetModel();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetChildCount(), 1);
  const int nodes = CountNodes(model);

  SetText(*guide, "Head", "winker");

  EXPECT_EQ(guide->GetModel(), model);
  ASSERT_EQ(model->GetChildCount(), 1);
  EXPECT_EQ(CountNodes(model), nodes);
  ExpectPoseOfModel(model);
  SCENE_NODE* head = guide->GetHeadBone();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(FindNodeByName(model, "Head"), head);
  EXPECT_EQ(guide->GetBlinkName(), SAMPLE_VISEME_CLIP_NAMES[3]);

  // One viseme node and one chooser, the new blink's.
  EMPTY_NODE* face = guide->GetRoot(CHARACTER_ROOT_FACE);
  ASSERT_EQ(face->GetChildCount(), 2);
  EXPECT_EQ(face->GetChild(0), guide->GetVisemeNode());
  EXPECT_EQ(face->GetChild(1), guide->GetBlinkChooser());
  EXPECT_FLOAT_EQ(guide->GetBlinkChooser()->GetDelayMinimum(), ClipLength(SAMPLE_VISEME_CLIP_NAMES[3]) + 3.0f);

  // What held bones of the old body holds the new ones.
  if (auto* hair = dynamic_cast<HAIRSTYLE_CONTROLLER*>(guide->FindController(CONTROLLER_HAIRSTYLE)))
  {
    EXPECT_EQ(hair->GetHeadBone(), head);
  }
  for (int i = 0; i < 20; ++i)
    guide->Update(0.05f);
}

TEST(CharacterHead, AReadyModelTakesTheStitchedBodyAsItsOnlyChild)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // The sample's ready model has no face bones: the parts cannot replace
  // its body, and it stays as it was.
  {
    bool initialised = false;
    OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised, TEST_GUIDE_WHOLE_ENTRY));
    ASSERT_TRUE(guide && initialised) << (session.Boxes().m_Texts.empty() ? "" : session.Boxes().m_Texts[0]);
    SCENE_NODE* model = guide->GetModel();
    ASSERT_TRUE(model && model->GetChildCount() == 1);
    SCENE_NODE* body = model->GetChild(0);
    EXPECT_FALSE(guide->LoadHead());
    EXPECT_TRUE(session.Boxes().Said("Failed to stitch character back together from parts"));
    ASSERT_EQ(model->GetChildCount(), 1);
    EXPECT_EQ(model->GetChild(0), body);
  }

  // A ready model with the parts' skeleton takes them.
  const std::filesystem::path characters = session.DataFolder() / SAMPLE_CHARACTERS_FOLDER;
  {
    FILEREADER_DISK source(characters.c_str());
    std::unique_ptr<SCENE_NODE> stitched(AssembleCharacterModel(&source, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME,
                                                                SAMPLE_PARTS_NAME, nullptr, nullptr));
    ASSERT_TRUE(stitched);
    ASSERT_NE(SaveObjectFileAt(stitched.get(), (characters / SAMPLE_SKELETON_FILE).c_str()), 0);
  }
  bool initialised = false;
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game(), {}, &initialised, TEST_GUIDE_WHOLE_ENTRY, "Ready"));
  ASSERT_TRUE(guide && initialised) << (session.Boxes().m_Texts.empty() ? "" : session.Boxes().m_Texts[0]);
  SCENE_NODE* model = guide->GetModel();
  ASSERT_NE(model, nullptr);

  ASSERT_TRUE(guide->LoadHead()) << (session.Boxes().m_Texts.empty() ? "" : session.Boxes().m_Texts.back());
  EXPECT_EQ(guide->GetModel(), model);
  ASSERT_EQ(model->GetChildCount(), 1);
  EXPECT_NE(FindNodeByName(model->GetChild(0), BODY_PART_TORSO_MESH), nullptr);
  EXPECT_EQ(FindNodeByName(model, "Head"), guide->GetHeadBone());
  ExpectPoseOfModel(model);
  ASSERT_TRUE(guide->CreateVisemes());
  EXPECT_NE(guide->GetVisemeNode(), nullptr);
}

TEST(CharacterHead, EachFailureOfTheHeadHasItsMessage)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  ASSERT_TRUE(WriteHeadFile(session, "ghost.head", "ghost", SAMPLE_BLINK_CLIP_NAME));
  const std::string tooLong(CHARACTER_NAME_LIMIT + 1, 'a');
  struct CASE
  {
    std::string m_Head;
    const char* m_Message;
  };
  const CASE cases[] = {
      {"nosuch", "Unable to load character head file nosuch"},
      {tooLong, "Unable to load character head file aaaa"},
      {"ghost", "Failed to stitch character back together from parts"},
  };
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide && guide->GetHeadBone());
  for (const CASE& c : cases)
  {
    // The property's own rebuild fails the same way; the call is checked here.
    SetText(*guide, "Head", c.m_Head.c_str());
    session.Boxes().m_Texts.clear();
    EXPECT_FALSE(guide->LoadHead()) << c.m_Head.substr(0, 10);
    EXPECT_TRUE(session.Boxes().Said(c.m_Message)) << c.m_Message;
    // The model the character had is still whole.
    ASSERT_NE(guide->GetModel(), nullptr);
    EXPECT_EQ(guide->GetModel()->GetChildCount(), 1);
  }
  // A character with such a head from the start is half built, and cleanly so.
  for (const CASE& c : cases)
  {
    session.Boxes().m_Texts.clear();
    bool initialised = true;
    OWNED<CHARACTER> broken(MakeTestGuide(session.Game(), {{"Head", c.m_Head}}, &initialised));
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(session.Boxes().Said(c.m_Message)) << c.m_Message;
    broken->Update(0.05f);
  }
}

TEST(CharacterHead, AHeadWhoseBodyHasNoHeadBoneLeavesTheBodyTheCharacterHad)
{
  CHARACTER_TEST_SESSION session;
  ASSERT_TRUE(session.IsReady());
  // The guide's skeleton with its "Head" bone under another name.
  const std::filesystem::path characters = session.DataFolder() / SAMPLE_CHARACTERS_FOLDER;
  {
    FILEREADER_DISK source(characters.c_str());
    std::unique_ptr<SCENE_NODE> skeleton(
        LoadObjectFile((std::string(SAMPLE_GUIDE_HEAD_OBJECT) + "_Head.obj").c_str(), &source, nullptr));
    ASSERT_TRUE(skeleton);
    SCENE_NODE* bone = FindNodeByName(skeleton.get(), "Head");
    ASSERT_NE(bone, nullptr);
    bone->SetName("Noggin");
    ASSERT_NE(SaveObjectFileAt(skeleton.get(), (characters / "bald_Head.obj").c_str()), 0);
  }
  ASSERT_TRUE(WriteHeadFile(session, "bald.head", "bald", SAMPLE_BLINK_CLIP_NAME));
  OWNED<CHARACTER> guide(MakeTestGuide(session.Game()));
  ASSERT_TRUE(guide && guide->GetHeadBone() && guide->GetHeadControl());
  SCENE_NODE* model = guide->GetModel();
  ASSERT_EQ(model->GetChildCount(), 1);
  SCENE_NODE* body = model->GetChild(0);
  SCENE_NODE* head = guide->GetHeadBone();

  SetText(*guide, "Head", "bald");
  EXPECT_TRUE(session.Boxes().Said("Failed to initialise character's head controller"));
  ASSERT_EQ(model->GetChildCount(), 1);
  EXPECT_EQ(model->GetChild(0), body);
  EXPECT_EQ(guide->GetHeadBone(), head);
  // The head control still turns the head the body has.
  ASSERT_NE(guide->GetHeadControl(), nullptr);
  for (int i = 0; i < 20; ++i)
    guide->Update(0.05f);
}

// The sample guide's behaviours in the written sample game: the files
// make-sample gives his activities (pose lists, gesture clips, the lamp's
// grasp actions), and his rule methods invoked by name in the real game
// update, on the world built from the sample's tiles with the real
// pathfinder, Rand seeded.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "characters/anim_caches.h"
#include "characters/anim_clip.h"
#include "characters/body_parts.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/character_behaviour.h"
#include "characters/grasp_action.h"
#include "characters/player.h"
#include "characters/pose_list.h"
#include "characters/reach_composite_nodes.h"
#include "characters/using_activity.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "game/rule.h"
#include "objects/prop.h"
#include "objects/vehicle_controller.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/game/entity_test_support.h"
#include "tests/game/loaded_sample_game.h"
#include "tests/support/temp_folder.h"
#include "tools/sample_animation.h"
#include "tools/sample_behaviours.h"
#include "tools/sample_dataset.h"
#include "tools/sample_game.h"
#include "tools/sample_movers.h"
#include "tools/sample_props.h"

namespace
{
constexpr float COS_FACING = 0.9f; // about 25.8 degrees

// The clip loads and every track of it drives a node of the model.
void ExpectBinds(ANIM_CLIP* clip, SCENE_NODE* model, const std::string& what)
{
  ASSERT_NE(clip, nullptr) << what;
  EXPECT_GT(clip->GetTrackCount(), 0) << what;
  for (int i = 0; i < clip->GetTrackCount(); ++i)
    EXPECT_NE(FindNodeByName(model, clip->GetTrack(i)->m_NodeName.c_str()), nullptr)
        << what << " drives " << clip->GetTrack(i)->m_NodeName;
}

// Whether the clip turns the bone at all over its keys.
bool Turns(const ANIM_CLIP* clip, const char* bone)
{
  const NODE_ANIMATION* track = clip ? clip->FindTrack(bone) : nullptr;
  if (!track || track->m_RotationKeys.size() < 2)
    return false;
  const QUATERNION& first = track->m_RotationKeys.front();
  for (const QUATERNION& key : track->m_RotationKeys)
    if (std::fabs(key.x - first.x) + std::fabs(key.y - first.y) + std::fabs(key.z - first.z) > 0.05f)
      return true;
  return false;
}
} // namespace

// Every list names clips the guide's model can play, read through the
// character source as the activities read them; the lamp's two actions name
// its model and clips; the entry's draw clip and the gun's grip are there.
TEST(SampleBehaviourFiles, ListsClipsAndActionsReadThroughTheCharacterSource)
{
  TEMP_FOLDER folder;
  ASSERT_TRUE(WriteSampleDataset(folder.Path().c_str()));
  DATASET dataset;
  dataset.SetDiskMode(1);
  ASSERT_TRUE(dataset.Load(folder.Path().c_str()));
  FILEREADER* source = dataset.GetKindSource(PALETTE_CHARACTER);
  ASSERT_NE(source, nullptr);
  std::unique_ptr<SCENE_NODE> model(
      AssembleCharacterModel(source, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, SAMPLE_PARTS_NAME, nullptr, nullptr));
  ASSERT_NE(model, nullptr);
  ClearAnimCaches();
  struct LIST
  {
    const char* m_File;
    int m_Count;
  };
  for (const LIST& list : {LIST{SAMPLE_IDLING_POSES_FILE, int(std::size(SAMPLE_IDLING_POSES))},
                           LIST{SAMPLE_TALKING_POSES_FILE, 3}, LIST{SAMPLE_LISTENING_POSES_FILE, 2}})
  {
    WEIGHTED_POSE_LIST poses;
    ASSERT_TRUE(LoadPoseList(poses, list.m_File, source)) << list.m_File;
    ASSERT_EQ(poses.GetCount(), list.m_Count) << list.m_File;
    for (int i = 0; i < poses.GetCount(); ++i)
    {
      EXPECT_GT(poses.GetAt(i).m_Weight, 0.0f) << list.m_File;
      ExpectBinds(poses.GetAt(i).m_Clip, model.get(), std::string(list.m_File) + " entry " + std::to_string(i));
    }
  }
  // The gestures move what they are for.
  ANIM_CACHE& cache = GetAnimCache();
  EXPECT_TRUE(Turns(cache.Acquire(SAMPLE_WAVE_CLIP, source), "RBicep"));
  EXPECT_TRUE(Turns(cache.Acquire(SAMPLE_SHRUG_CLIP, source), "LBicep"));
  EXPECT_TRUE(Turns(cache.Acquire(SAMPLE_NOD_CLIP, source), "Head"));
  EXPECT_TRUE(Turns(cache.Acquire(SAMPLE_EXPLAIN_CLIP, source), "RBicep"));

  // The guide's entry names his draw clip; the gun's grip is with him.
  auto* entry = dynamic_cast<CHARACTER_PALETTE_ENTRY*>(dataset.FindPaletteEntry(SAMPLE_GUIDE_ENTRY));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->GetText("Draw Gun Animation"), nullptr);
  ExpectBinds(cache.Acquire(entry->GetText("Draw Gun Animation"), source), model.get(), "the draw clip");
  ACTION_DATA gun;
  ASSERT_TRUE(gun.LoadFromSource(source, SAMPLE_GRASP_FILE));
  ExpectBinds(cache.Acquire(gun.m_Pose.c_str(), source), model.get(), "the gun's grip");
  // The reaching chains are whole.
  for (const char* bone : {"RBicep", "RForearm", "RHand", "LBicep", "LForearm", "LHand"})
    EXPECT_NE(FindNodeByName(model.get(), bone), nullptr) << bone;

  // The lamp is a prop whose model's root (its first node once placed) is
  // its switch; the dataset
  // finds its two actions by the model's name.
  PALETTE_ENTRY* lamp = dataset.FindPaletteEntry(SAMPLE_DESK_LAMP_ENTRY);
  ASSERT_NE(lamp, nullptr);
  EXPECT_STREQ(lamp->GetText("Object"), SAMPLE_DESK_LAMP_MODEL);
  EXPECT_STREQ(lamp->GetText("Grasp"), SAMPLE_LAMP_GRASP_FILES[0]);
  std::unique_ptr<SCENE_NODE> lampModel(
      LoadObjectFile(SAMPLE_DESK_LAMP_MODEL, dataset.GetKindSource(PALETTE_PROP), nullptr));
  ASSERT_NE(lampModel, nullptr);
  EXPECT_STREQ(lampModel->GetName(), SAMPLE_DESK_LAMP_SWITCH);
  int withHand = 0;
  for (const char* file : SAMPLE_LAMP_GRASP_FILES)
  {
    ACTION_DATA action;
    ASSERT_TRUE(action.LoadFromSource(source, file)) << file;
    EXPECT_EQ(action.m_Prop, SAMPLE_DESK_LAMP_MODEL) << file;
    EXPECT_FALSE(action.m_LeftHanded) << file;
    ANIM_CLIP* pose = cache.Acquire(action.m_Pose.c_str(), source);
    ExpectBinds(pose, model.get(), file);
    withHand += pose && pose->FindTrack("RHand") ? 1 : 0;
  }
  EXPECT_GT(withHand, 0) << "a reach that replaces the hand's own track";
  ClearAnimCaches();
}

namespace
{
// The written sample game with every behaviour and activity the factories
// make; the rover and the robot sit it out.
class SAMPLE_BEHAVIOURS : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SeedRand(1);
    ClearAnimCaches();
    ClearQueryExclusions();
    // As the player does: the dataset's grasp actions are read as it loads.
    InstallDatasetActionHook();
    ASSERT_TRUE(m_Sample.LoadWorld());
    m_Game = m_Sample.Game();
    m_Sample.SitOutMovers();
    m_Guide = m_Sample.Guide();
    ASSERT_NE(m_Guide, nullptr);
    m_Player = m_Game->GetPlayer();
    ASSERT_NE(m_Player, nullptr);
    ASSERT_TRUE(m_Sample.Start());
  }
  void TearDown() override
  {
    m_Sample.Close();
    RemoveDatasetActionHook();
    ClearAnimCaches();
  }

  GAME_ENTITY* Entity(const char* name) { return m_Sample.Entity(name); }
  void Frame()
  {
    m_Sample.Frame(SAMPLE_FRAME_SECONDS);
  }
  void Frames(int count)
  {
    for (int i = 0; i < count; ++i)
      Frame();
  }
  int Invoke(const char* method, const char* argumentName, const char* argument)
  {
    PROPERTY value(argumentName, TYPED_VALUE(argument));
    return m_Guide->GetMethods().Invoke(method, argument ? &value : nullptr);
  }
  std::string Text(const char* property)
  {
    const PROPERTY* found = m_Guide->GetProperties().Find(property);
    return found ? found->GetValue().AsText() : std::string("<none>");
  }
  CHARACTER_BEHAVIOUR* Behaviour(int type) { return m_Guide->GetBehaviour(type); }
  CHARACTER_ACTIVITY* Current() { return m_Guide->GetActivity(m_Guide->GetCurrentActivityNumber()); }
  VECTOR3 Bone(const char* name)
  {
    SCENE_NODE* bone = FindNodeByName(m_Guide->GetModel(), name);
    if (!bone)
      return VECTOR3(NAN, NAN, NAN);
    SCENE_NODE* root = bone;
    while (root->GetParent())
      root = root->GetParent();
    UpdateTreeWorldTransforms(root, true);
    return bone->m_WorldMatrix.GetTranslation();
  }
  // Back to idling in his meeting place from wherever he is, standing
  // (after the first frame, in which the start rule sends him to the lamp).
  void StandIdling()
  {
    Frame();
    PROPERTY zone("Entity Name", TYPED_VALUE(SAMPLE_GUIDE_GOAL));
    ASSERT_TRUE(m_Guide->StartActivity(CHARACTER_ACTIVITY_NUMBER_IDLE, &zone));
    Frames(50);
    ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
    ASSERT_FALSE(m_Guide->IsWalking());
  }
  // The player `metres` from the guide, `degrees` off his facing (positive
  // to his left, towards +x when he faces +z), at his height.
  void PlacePlayer(float degrees, float metres)
  {
    const VECTOR3 forward = FlatDirection(m_Guide->GetForwardAxis());
    const float a = degrees * 3.14159265f / 180.0f;
    // A turn about y from +z towards +x.
    const VECTOR3 direction(forward.x * std::cos(a) + forward.z * std::sin(a), 0.0f,
                            forward.z * std::cos(a) - forward.x * std::sin(a));
    const VECTOR3 at = m_Guide->GetPosition();
    m_Player->SetPosition(VECTOR3(at.x + direction.x * metres, at.y + 0.1f, at.z + direction.z * metres));
  }
  float FacingCosine(GAME_ENTITY* target)
  {
    return DotProduct(FlatDirection(m_Guide->GetForwardAxis()), FlatDirection(target->GetPosition() - m_Guide->GetPosition()));
  }

  LOADED_SAMPLE_GAME m_Sample;
  GAME* m_Game = nullptr;
  CHARACTER* m_Guide = nullptr;
  GAME_ENTITY* m_Player = nullptr;
};
} // namespace

// A packaged game carries every file its rules name: each parameter that is
// a file, the clips of a timed pose list, the pose clip of a grasp action,
// the grasp file of a grasped object with its pose clip, and the cursor
// picture of the entity a "Set Cursor" acts on.
TEST(SampleRuleFiles, ARuleListsEveryFileItsEffectsNameWithTheSourceEachIsReadFrom)
{
  LOADED_SAMPLE_GAME sample;
  const std::string crateEntry = std::string(GetPaletteKindFolder(PALETTE_PROP)) + "/" + SAMPLE_CRATE_ENTRY;
  ASSERT_TRUE(sample.Load([&](const std::filesystem::path& data) {
    std::ofstream entry(data / crateEntry, std::ios::app | std::ios::binary);
    entry << "\r\nCursor=crate_cursor.png\r\n";
    return bool(entry);
  }));
  GAME* game = sample.Game();
  DATASET& dataset = sample.Session().Dataset();
  FILEREADER* characters = dataset.GetKindSource(PALETTE_CHARACTER);
  GAME_OBJECT* crate = game->FindWorldObject(SAMPLE_CRATE_NAMES[0]);
  ASSERT_TRUE(characters && crate);

  const char* effects[][3] = {
    {SAMPLE_GUIDE_NAME, "Say", SAMPLE_POSES_FILE},
    {SAMPLE_GUIDE_NAME, "Say", SAMPLE_GRASP_FILE},
    {SAMPLE_GUIDE_NAME, "Grasp", SAMPLE_DESK_LAMP_NAME},
    {SAMPLE_CRATE_NAMES[0], "Set Cursor", "N/A"},
  };
  auto* rule = static_cast<RULE*>(CreateGameObject(game, KIND_RULE));
  ASSERT_NE(rule, nullptr);
  PROPERTY_MANAGER& properties = rule->GetProperties();
  for (int i = 0; i < int(std::size(effects)); ++i)
  {
    properties.Create(IndexedPropertyName("Effect Entity", i), TYPED_VALUE(effects[i][0]));
    properties.Create(IndexedPropertyName("Effect Method", i), TYPED_VALUE(effects[i][1]));
    properties.Create(IndexedPropertyName("Effect Method Parameter", i), TYPED_VALUE(effects[i][2]));
    properties.Create(IndexedPropertyName("Effect Method Parameter 2", i), TYPED_VALUE("N/A"));
  }
  ASSERT_TRUE(rule->InitialiseFrom(nullptr));
  OWNED<RULE> owned(rule);

  struct NAMES : POINTER_ARRAY<char>
  {
    ~NAMES() { FreeAll(); }
  } names;
  POINTER_ARRAY<FILEREADER> sources;
  rule->CollectRequiredFiles(names, sources);
  const std::string reach = std::string(SAMPLE_LAMP_REACH_CLIP) + ".anim";
  const std::pair<std::string, FILEREADER*> expected[] = {
    {SAMPLE_POSES_FILE, characters},          {"GuideStand.anim", characters},
    {"GuideRecoil.anim", characters},         {SAMPLE_GRASP_FILE, characters},
    {SAMPLE_LAMP_GRASP_FILES[0], characters}, {reach, characters},
    {"crate_cursor.png", crate->GetKindFolder()},
  };
  ASSERT_EQ(names.GetCount(), int(std::size(expected)));
  ASSERT_EQ(sources.GetCount(), names.GetCount());
  for (int i = 0; i < names.GetCount(); ++i)
  {
    EXPECT_EQ(names.GetAt(i), expected[i].first) << i;
    EXPECT_EQ(sources.GetAt(i), expected[i].second) << names.GetAt(i);
    // Every listed file is there to be packed.
    ASSERT_NE(sources.GetAt(i), nullptr) << names.GetAt(i);
    if (expected[i].first != "crate_cursor.png")
    {
      EXPECT_TRUE(sources.GetAt(i)->OpenFile(names.GetAt(i), FILE_MODE_BINARY, 0)) << names.GetAt(i);
      sources.GetAt(i)->Close();
    }
  }
}

// As written, his idle zone is his meeting place and he watches the player;
// the start rule sends him through the door into room two to the desk lamp
// beside it: he walks,
// stops near it, turns to face it within 4 degrees and reaches for its
// switch with his right hand; then he idles in his small zone, where he
// may turn to what he watches.
TEST_F(SAMPLE_BEHAVIOURS, TheStartRuleSendsHimToUseTheDeskLampThenHeIdlesInHisZone)
{
  EXPECT_EQ(Text("Current Activity"), "Idle");
  EXPECT_EQ(Text("Idle Target"), SAMPLE_GUIDE_GOAL);
  CHARACTER_BEHAVIOUR* watching = Behaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING);
  ASSERT_NE(watching, nullptr);
  EXPECT_NE(watching->GetActiveValue(), 0);
  EXPECT_EQ(watching->GetTarget(), m_Player);

  auto* lamp = dynamic_cast<PROP*>(Entity(SAMPLE_DESK_LAMP_NAME));
  ASSERT_NE(lamp, nullptr);
  GAME_ENTITY* zone = Entity(SAMPLE_GUIDE_GOAL);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(lamp->GetGraspActions().GetCount(), 2);

  Frame();
  ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_USING) << "the rule's \"Use\"";
  EXPECT_EQ(Text("Using Target"), SAMPLE_DESK_LAMP_NAME);
  auto* use = dynamic_cast<CHARACTER_ACTIVITY_USING*>(Current());
  ASSERT_NE(use, nullptr);

  // Walking to it, then reaching.
  bool walked = false;
  int frame = 0;
  for (; frame < 3000 && !use->GetReachNode() && use->IsRunning(); ++frame)
  {
    Frame();
    walked = walked || m_Guide->IsWalking();
  }
  EXPECT_TRUE(walked);
  ASSERT_NE(use->GetReachNode(), nullptr)
      << "no reach after " << frame << " frames, at " << m_Guide->GetPosition().x << ", " << m_Guide->GetPosition().z;
  EXPECT_TRUE(m_Guide->IsNear(lamp));
  EXPECT_TRUE(m_Guide->IsFacing(lamp));
  EXPECT_GT(m_Guide->GetPosition().z, 25.0f) << "in room two";
  SCENE_NODE* grip = lamp->GetModel()->GetChild(0);
  ASSERT_NE(grip, nullptr);
  const auto gripPoint = [&] {
    SCENE_NODE* root = grip;
    while (root->GetParent())
      root = root->GetParent();
    UpdateTreeWorldTransforms(root, true);
    VECTOR3 point;
    const VECTOR3 offset = use->GetAction() ? use->GetAction()->m_Matrix.GetTranslation() : VECTOR3();
    TransformPoint(point, offset, grip->m_WorldMatrix);
    return point;
  };
  // Aimed at the lamp's first node, with the action's grip: he came on
  // until it was within his arm's reach, so the hand arrives there.
  REACH_CLIP_NODE* reach = use->GetReachNode();
  EXPECT_EQ(reach->GetTargetNode(), grip);
  const float before = (Bone("RHand") - gripPoint()).Length();
  EXPECT_GT(before, 0.2f);
  float nearest = before;
  for (int i = 0; i < 300 && !reach->IsClipMixPrimed() && use->GetReachNode() == reach; ++i)
  {
    Frame();
    nearest = std::fmin(nearest, (Bone("RHand") - gripPoint()).Length());
  }
  EXPECT_TRUE(reach->IsClipMixPrimed()) << "the reach arrived";
  EXPECT_LT(nearest, 0.04f) << "the hand came from " << before;

  // Done, he idles where he stands, inside his meeting place.
  for (int i = 0; i < 500 && m_Guide->GetCurrentActivityNumber() != CHARACTER_ACTIVITY_NUMBER_IDLE; ++i)
    Frame();
  ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  // His rule settles him in his meeting place.
  for (int i = 0; i < 50 && Text("Idle Target") != SAMPLE_GUIDE_GOAL; ++i)
    Frame();
  Frames(5);
  ASSERT_EQ(m_Guide->GetCurrentActivityNumber(), CHARACTER_ACTIVITY_NUMBER_IDLE);
  EXPECT_TRUE(m_Guide->IsNear(zone)) << m_Guide->GetPosition().x << ", " << m_Guide->GetPosition().z;
  EXPECT_TRUE(Current()->AllowsWatching());
  EXPECT_EQ(Current()->GetTarget(), zone);
}

// "Watch" the player by name: in his small zone the head follows the player
// and, 30 degrees off, he turns to face him; behind him the head lets go and
// he stays as he is. "Stop Watching" ends it.
TEST_F(SAMPLE_BEHAVIOURS, WatchTurnsHimToThePlayerInHisSmallZoneAndLetsGoBehindHim)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Current()->AllowsWatching());
  m_Guide->GetProperties().Find("No idling gestures")->SetValue(TYPED_VALUE(true));
  EXPECT_EQ(Invoke("Stop Watching", "Entity Name", nullptr), 1);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr);

  PlacePlayer(30.0f, 3.0f);
  const float before = FacingCosine(m_Player);
  ASSERT_LT(before, COS_FACING);
  const std::string player = m_Player->GetName() ? m_Player->GetName() : SAMPLE_PLAYER_NAME;
  EXPECT_EQ(Invoke("Watch", "Entity Name", player.c_str()), 1);
  Frame();
  EXPECT_EQ(m_Guide->GetLookTarget(), m_Player) << "the head follows";
  int frame = 0;
  for (; frame < 250 && FacingCosine(m_Player) < 0.99f; ++frame)
    Frame();
  EXPECT_GT(FacingCosine(m_Player), COS_FACING) << "turned towards the player";
  Frames(60);
  EXPECT_EQ(m_Guide->GetLookTarget(), m_Player);

  // Behind him.
  PlacePlayer(180.0f, 3.0f);
  const VECTOR3 facing = FlatDirection(m_Guide->GetForwardAxis());
  Frames(3);
  EXPECT_EQ(m_Guide->GetLookTarget(), nullptr) << "the head lets go";
  Frames(100);
  EXPECT_GT(DotProduct(facing, FlatDirection(m_Guide->GetForwardAxis())), 0.999f) << "he does not turn";

  EXPECT_EQ(Invoke("Stop Watching", "Entity Name", nullptr), 1);
  EXPECT_EQ(Behaviour(CHARACTER_BEHAVIOUR_TYPE_WATCHING)->GetActiveValue(), 0);
}

// "Play Animation" with one clip and with a "poses" file: each raises the
// right hand while it plays and ends by itself.
TEST_F(SAMPLE_BEHAVIOURS, PlayAnimationWithAClipAndWithAPosesFileRaisesTheHandAndEnds)
{
  StandIdling();
  if (HasFatalFailure())
    return;
  m_Guide->GetProperties().Find("No idling gestures")->SetValue(TYPED_VALUE(true));
  Invoke("Stop Watching", "Entity Name", nullptr);
  Frames(40);
  CHARACTER_BEHAVIOUR* animating = Behaviour(CHARACTER_BEHAVIOUR_TYPE_ANIMATING);
  ASSERT_NE(animating, nullptr);
  const auto handHeight = [&] { return Bone("RHand").y - m_Guide->GetPosition().y; };
  const float rest = handHeight();
  ASSERT_TRUE(std::isfinite(rest));

  struct CASE
  {
    const char* m_Name;
    float m_Rise; // at least, metres
  };
  for (const CASE& play : {CASE{SAMPLE_WAVE_CLIP, 0.6f}, CASE{SAMPLE_POSES_FILE, 0.3f}})
  {
    SCOPED_TRACE(play.m_Name);
    Invoke("Play Animation", "Animation Name", play.m_Name);
    EXPECT_NE(animating->GetActiveValue(), 0);
    float highest = rest;
    int frame = 0;
    for (; frame < 750 && animating->GetActiveValue() != 0; ++frame)
    {
      Frame();
      highest = std::fmax(highest, handHeight());
    }
    EXPECT_GT(highest - rest, play.m_Rise);
    EXPECT_EQ(animating->GetActiveValue(), 0) << "still playing after " << frame << " frames";
    // Faded out, the hand hangs again.
    Frames(50);
    EXPECT_NEAR(handHeight(), rest, 0.05f);
  }
}

// The explode controller on active props of a real game: a crate blown up by
// lowering its "Resistance" (debris, neighbours damaged within a metre, the
// sound heard through the sound device, the fade and deactivation), the
// vertices its debris is sampled from, an owner without meshes, and the
// files it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "characters/player.h"
#include "core/matrix.h"
#include "core/random.h"
#include "game/dataset.h"
#include "game/game.h"
#include "objects/audio_controller.h"
#include "objects/explode_controller.h"
#include "objects/particle_effect.h"
#include "objects/prop.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_game_test.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/riff_writer.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{

// Vertex i of a test cloud: distinct points within a metre of the origin,
// the mesh number setting them apart between meshes.
VECTOR3 CloudVertex(int mesh, int i)
{
  // The index counts like a three-digit number: x steps fastest, y moves on every 25 vertices and
  // z every 625. Vertex 630 of mesh 1 gives x = 5 * 0.04 - 0.5 = -0.3, y = -0.5 and z = 0.1 - 0.4
  // + 0.01 = -0.29. The 0.01 mesh offset is smaller than the 0.1 between layers, so the two meshes
  // of a cloud never share a point.
  return VECTOR3(float(i % 25) * 0.04f - 0.5f, float((i / 25) % 25) * 0.04f - 0.5f,
                 float(i / 625) * 0.1f - 0.4f + float(mesh) * 0.01f);
}

// A group of mesh nodes "Chunk0", "Chunk1"... with the given vertex counts.
bool WriteCloud(const std::filesystem::path& path, const std::vector<int>& counts)
{
  std::unique_ptr<SCENE_NODE> root(new GROUP_NODE());
  root->SetName("Cloud");
  for (size_t m = 0; m < counts.size(); ++m)
  {
    MESH_GEOMETRY geometry;
    for (int i = 0; i < counts[m]; ++i)
      geometry.AddVertex(CloudVertex(int(m), i), VECTOR3(0, 1, 0), 0.0f, 0.0f);
    // Neighbouring triples form a strip, so n vertices give n - 2 triangles, and a count below
    // three gives none.
    for (int i = 0; i + 2 < counts[m]; ++i)
      geometry.AddTriangle(i, i + 1, i + 2);
    MESH* mesh = CreateMeshFromGeometry(geometry);
    if (!mesh)
      return false;
    auto* node = new KEYED_MESH_NODE();
    node->AddMesh(mesh, 0.0f);
    node->SetName(("Chunk" + std::to_string(m)).c_str());
    node->SetParent(root.get());
  }
  return SaveObjectFileAt(root.get(), path.string().c_str()) != 0;
}

// Passed to OBJECT_GAME_TEST as the maker of the dataset. The callback writes the files under the
// root it is given and returns false as soon as one object file can't be built or saved.
TEST_DATASET_WORLD* MakeExplodeFixture()
{
  return new TEST_DATASET_WORLD("varnel_explode", [](const std::filesystem::path& root) {
    const std::filesystem::path props = root / GetPaletteKindFolder(PALETTE_PROP);
    const std::filesystem::path aprops = root / GetPaletteKindFolder(PALETTE_APROP);
    const std::filesystem::path sounds = root / GetPaletteKindFolder(PALETTE_SFX);
    WriteTestText(aprops / "crate.aprop", "Name=Crate\r\nObject=metrebox.obj\r\nFunction=Explode\r\n");
    WriteTestText(aprops / "cloud300.aprop", "Name=Cloud300\r\nObject=cloud300.obj\r\nFunction=Explode\r\n");
    WriteTestText(aprops / "cloud5000.aprop", "Name=Cloud5000\r\nObject=cloud5000.obj\r\nFunction=Explode\r\n");
    WriteTestText(aprops / "hollow.aprop", "Name=Hollow\r\nObject=hollow.obj\r\nFunction=Explode\r\n");
    WriteTestText(props / "block.prop", "Name=Block\r\nObject=metrebox.obj\r\n");
    // The three tones take 400, 500 and 600 as their second argument. Their names have to stay as
    // they are, because the tests compare them literally with the sound that was started and with
    // the list of required files.
    for (int n = 1; n <= 3; ++n)
      WriteTestText(sounds / ("Explosion " + std::to_string(n) + ".wav"), ToneWav(1.0, 300.0 + 100.0 * n));
    // A lone group node with no mesh below it, for the owner that has no vertices to throw out as
    // debris.
    std::unique_ptr<SCENE_NODE> hollow(new GROUP_NODE());
    hollow->SetName("Hollow");
    return WriteCloud(aprops / "cloud300.obj", {120, 180}) && WriteCloud(aprops / "cloud5000.obj", {2000, 3000}) &&
           SaveObjectFileAt(hollow.get(), (aprops / "hollow.obj").string().c_str()) != 0;
  });
}

// An object block with its position and an integer "Resistance".
std::string Block(const char* tag, const char* file, const char* name, const VECTOR3& at, int resistance)
{
  // std::to_string writes a float with six decimals, so 0.9f is stored as 0.900000. The type names
  // matter: positions are floats while the resistance is an int, which Resistance() reads back
  // with AsInt.
  std::string block = std::string("<OBJECT: ") + tag + " ><ATTR: DATAFILE >" + file + "</ATTR><OBJECT: PROPERTIES >" +
                      TestPropertyText("Name", name) +
                      TestPropertyText("Position X", std::to_string(at.x), "VTYPE_FLOAT") +
                      TestPropertyText("Position Y", std::to_string(at.y), "VTYPE_FLOAT") +
                      TestPropertyText("Position Z", std::to_string(at.z), "VTYPE_FLOAT") +
                      TestPropertyText("Resistance", std::to_string(resistance), "VTYPE_INT");
  return block + "</OBJECT></OBJECT>";
}

// Each test plays its own small game in the world of the shared fixture, with a real audio manager
// whose output is pulled by hand. The usual order is Play, then an explosion set off by a shot, by
// SetResistance or by Explode, then Run for game time and PullSeconds for sound. The two clocks
// are separate: Run produces no samples for Hook, and PullSeconds does not advance the game.
class ExplodeTest : public OBJECT_GAME_TEST<MakeExplodeFixture>
{
protected:
  void SetUp() override
  {
    OBJECT_GAME_TEST::SetUp();
    m_Manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    // A failed assertion leaves SetUp here, before the global manager and the hook are set.
    // GoogleTest still calls TearDown, so that has to cope with a half-finished setup.
    ASSERT_TRUE(m_Manager->HasDevice());
    SetAudioManager(m_Manager.get());
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&ExplodeTest::Hook, this);
  }
  void TearDown() override
  {
    // The hook holds a pointer to this test, so it is cleared before anything else is taken down.
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
    // Sounds go before the device they play on.
    UnloadGame();
    // The global pointer is cleared before the manager is destroyed, so nobody can reach a dead
    // manager through it.
    SetAudioManager(nullptr);
    m_Manager.reset();
  }

  // Static because the hook is a plain function; the test object comes back through the data
  // pointer given in SetUp.
  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int)
  {
    // Squares are summed so that positive and negative samples can't cancel out. Pure silence
    // leaves the total at exactly 0.0, which lets a test compare it without a tolerance.
    auto* test = static_cast<ExplodeTest*>(data);
    for (size_t i = 0; i < frames * size_t(channels); ++i)
      test->m_Heard += double(samples[i]) * samples[i];
  }
  void PullSeconds(double seconds)
  {
    // Two samples per frame, plus one spare frame so that the buffer is never empty, even for a
    // time that rounds down to no frames.
    std::vector<int16_t> out(size_t(seconds * TONE_RATE) * 2 + 2);
    DirectSoundPullFrames(out.data(), out.size() / 2);
  }

  // The game of the blocks, in the world and running.
  bool Play(const std::string& blocks)
  {
    // The game is set running only after it has loaded and all its objects are in the world; a
    // failure of either step returns false and leaves it not running.
    if (!LoadGame(TestGameText("Explode Game", "1.1 Build 0", blocks)) || !m_Game->AddAllToWorld())
      return false;
    m_Game->SetRunning(1);
    return true;
  }
  // Null for a plain PROP as well as for an unknown name, since the cast accepts active props
  // only. Use Entity for the neighbours made from PROP blocks.
  ACTIVE_PROP* Find(const char* name) const { return dynamic_cast<ACTIVE_PROP*>(m_Game->FindObject(name)); }
  GAME_ENTITY* Entity(const char* name) const { return AsEntity(m_Game->FindObject(name)); }
  static EXPLODE_CONTROLLER* Explosive(GAME_ENTITY* owner)
  {
    return owner ? dynamic_cast<EXPLODE_CONTROLLER*>(owner->FindController(CONTROLLER_EXPLODE)) : nullptr;
  }
  // Expects the entity to declare "Resistance", as everything made by Block does; the result of
  // Find is not checked.
  static int Resistance(GAME_ENTITY* entity) { return entity->GetProperties().Find("Resistance")->GetValue().AsInt(); }
  static void SetResistance(GAME_ENTITY* entity, int value)
  {
    // Setting the property is enough to set off the explosion: the controller reacts inside this
    // call, so tests check IsExploding right after it without running a frame.
    entity->GetProperties().Find("Resistance")->SetValue(TYPED_VALUE(value));
  }
  // The world belongs to the fixture and not to the game, so it is still there after UnloadGame.
  WORLD* World() const { return s_Fixture->GameWorld().GetWorld(); }
  bool Run(int frames, float seconds = 0.05f)
  {
    bool ok = true;
    // Update stands before the && so that it is called on every frame, even after an earlier one
    // has failed. The result is true only if all frames succeeded.
    for (int i = 0; i < frames; ++i)
      ok = m_Game->Update(seconds) && ok;
    return ok;
  }

  std::unique_ptr<AUDIO_MANAGER> m_Manager;
  // Sum of squared samples since a test last set it to 0.
  double m_Heard = 0.0;
};
} // namespace

TEST_F(ExplodeTest, CrateBlowsUpDamagesWithinAMetreIsHeardAndGoesAfterFiveSeconds)
{
  // Near stands 0.9 m from the crate and Far 1.1 m, one on each side of the one metre limit.
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10) +
                   Block("PROP", "block.prop", "Near", VECTOR3(0.9f, 0.5f, 3), 30) +
                   Block("PROP", "block.prop", "Far", VECTOR3(0, 0.5f, 4.1f), 30)));
  ACTIVE_PROP* crate = Find("Crate");
  GAME_ENTITY* near = Entity("Near");
  GAME_ENTITY* far = Entity("Far");
  ASSERT_TRUE(crate && near && far);
  EXPLODE_CONTROLLER* explode = Explosive(crate);
  ASSERT_NE(explode, nullptr);
  ASSERT_NE(crate->FindController(CONTROLLER_AUDIO), nullptr);
  ASSERT_TRUE(crate->IsInWorld());
  // One frame and a short pull flush whatever was already sounding, so that what is counted from
  // here on comes from the explosion.
  Run(1);
  PullSeconds(0.1);
  m_Heard = 0.0;

  // Damage short of 0 does nothing; the shot that takes it to 0 sets it off.
  EXPECT_EQ(crate->OnShot(4, 0, 0, 0), DAMAGE_SURVIVED);
  EXPECT_FALSE(explode->IsExploding());
  // The first shot left 10 - 4 = 6, so this one lands exactly on 0, which already counts as
  // destroyed.
  EXPECT_EQ(crate->OnShot(6, 0, 0, 0), DAMAGE_DESTROYED);
  ASSERT_TRUE(explode->IsExploding());
  EXPECT_FLOAT_EQ(explode->GetCountdown(), EXPLODE_CONTROLLER::EXPLOSION_DURATION);
  // While it explodes the crate stays active, because its controller still has to count down, but
  // it no longer blocks anything.
  EXPECT_TRUE(crate->IsActive());
  EXPECT_EQ(crate->GetWorldEntry()->m_Solid, 0);

  POINT_SPRITE_EMITTER* debris = explode->GetDebris().GetSpriteEmitter();
  ASSERT_NE(debris, nullptr);
  EXPECT_EQ(debris->GetLiveCount(), PARTICLE_RING_SIZE);
  EXPECT_EQ(debris->m_SpawnInterval, 0.0f);
  EXPECT_EQ(debris->m_Gravity, -10.0f);
  // Speed is checked over the whole ring, sampled vertices and filled-in particles alike. The
  // position check after it compares squared distances: half an edge is 0.5, so the limit is 3 *
  // 0.25 = 0.75.
  for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
    ASSERT_NEAR(debris->GetParticleVelocity(i).Length(), 5.0f, 1e-4f) << i;
  // The box's vertices lie within its half diagonal of the centre.
  for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
    ASSERT_LE(debris->GetParticlePosition(i).DistanceSquared(VECTOR3(0, 0.5f, 3)), 0.75f + 1e-4f) << i;

  // The blast takes 10 off whatever it reaches: 30 becomes 20 for Near, while Far keeps its 30.
  EXPECT_EQ(Resistance(near), 20);
  EXPECT_EQ(Resistance(far), 30);
  EXPECT_LE(Resistance(crate), 0);

  // The effects and the light are in the world.
  ASSERT_NE(World()->FindEntryByOwner(&explode->GetDebris()), nullptr);
  ASSERT_NE(World()->FindEntryByOwner(&explode->GetSmoke()), nullptr);
  EXPECT_GE(World()->m_DynamicLights.IndexOf(&explode->GetLight()), 0);
  EXPECT_FALSE(explode->GetLight().CastsShadows());

  // A second fall to 0 while exploding changes nothing.
  SetResistance(crate, -3);
  EXPECT_FLOAT_EQ(explode->GetCountdown(), EXPLODE_CONTROLLER::EXPLOSION_DURATION);
  EXPECT_TRUE(crate->IsActive());

  // The sound starts with the next update.
  auto* audio = dynamic_cast<AUDIO_CONTROLLER*>(crate->FindController(CONTROLLER_AUDIO));
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(Run(1));
  ASSERT_EQ(audio->GetInstanceCount(), 1);
  // Any of the three sounds may be picked, so the test accepts each of them.
  const std::string file = audio->GetInstance(0)->GetFileName();
  EXPECT_TRUE(file == "Explosion 1.wav" || file == "Explosion 2.wav" || file == "Explosion 3.wav") << file;
  PullSeconds(0.2);
  EXPECT_GT(m_Heard, 0.0);

  // The fade: the light grows dim and the debris fades with it.
  ASSERT_TRUE(Run(48)); // 2.45 s in all
  // After 49 frames of 0.05 s the fraction left is (5 - 2.45) / 5 = 0.51. The light's range falls
  // with its square, 5 * 0.2601 = 1.3, the colour component falls linearly to 0.255, and the
  // smoke's point size grows from 2 towards 6, here 0.49 * 4 + 2 = 3.96.
  const float a = explode->GetCountdown() / EXPLODE_CONTROLLER::EXPLOSION_DURATION;
  EXPECT_NEAR(a, 0.51f, 1e-3f);
  EXPECT_NEAR(explode->GetLight().m_Light.Range, 5.0f * a * a, 1e-4f);
  EXPECT_NEAR(debris->m_BirthColour[1], a / 2.0f, 1e-5f);
  EXPECT_NEAR(explode->GetSmoke().GetSpriteEmitter()->m_PointSize, (1.0f - a) * 4.0f + 2.0f, 1e-4f);

  // Just short of five seconds it is still there; then it goes, and the
  // controller is idle again.
  ASSERT_TRUE(Run(48)); // 4.85 s
  EXPECT_TRUE(crate->IsActive());
  EXPECT_TRUE(explode->IsExploding());
  // 101 frames make 5.05 s. The extra frame past 5.0 keeps rounding in the summed steps from
  // deciding the result.
  Run(4);
  EXPECT_FALSE(crate->IsActive());
  EXPECT_FALSE(crate->IsInWorld());
  EXPECT_FALSE(explode->IsExploding());
  // The effects and the light live on in the controller and can still be asked for; only their
  // places in the world are gone.
  EXPECT_EQ(World()->FindEntryByOwner(&explode->GetDebris()), nullptr);
  EXPECT_EQ(World()->FindEntryByOwner(&explode->GetSmoke()), nullptr);
  EXPECT_LT(World()->m_DynamicLights.IndexOf(&explode->GetLight()), 0);
}

TEST_F(ExplodeTest, APlayerBesideTheBlastIsHurtAndThrownAwayFromIt)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  PLAYER* player = m_Game->GetPlayer();
  ASSERT_NE(player, nullptr);
  player->SetMovementMode(PLAYER_MODE_FREEVIEW);
  player->SetPosition(VECTOR3(0.7f, 0.5f, 3));
  // Cleared so that the velocity read below is the push of the blast and nothing else.
  player->ClearVelocity();
  PROPERTY* health = player->GetProperties().Find("Health Current");
  ASSERT_NE(health, nullptr);
  health->SetValue(TYPED_VALUE(50.0f));

  SetResistance(Find("Crate"), 0);
  ASSERT_TRUE(Explosive(Find("Crate"))->IsExploding());
  // The same 10 points that a prop loses, here taken from health: 50 - 10 = 40. No frame has run,
  // so both damage and push are applied within the call that set the resistance.
  EXPECT_FLOAT_EQ(health->GetValue().AsFloat(), 40.0f);
  // The push goes from the crate's centre out to the player: along +x.
  const VECTOR3 push = player->GetMoveVelocity();
  EXPECT_GT(push.x, 0.0f);
  EXPECT_NEAR(push.y, 0.0f, 1e-5f);
  EXPECT_NEAR(push.z, 0.0f, 1e-5f);
}

TEST_F(ExplodeTest, ANeighbourThatCanExplodeGoesOffInTurn)
{
  // First and Second are 0.9 m apart. The blast takes Second from 10 to exactly 0, so it goes off
  // within the same SetResistance call.
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "First", VECTOR3(0, 0.5f, 3), 10) +
                   Block("ACTIVE_PROP", "crate.aprop", "Second", VECTOR3(0, 0.5f, 3.9f), 10) +
                   Block("ACTIVE_PROP", "crate.aprop", "Third", VECTOR3(0, 0.5f, 5.2f), 10)));
  SetResistance(Find("First"), 0);
  EXPECT_TRUE(Explosive(Find("First"))->IsExploding());
  EXPECT_TRUE(Explosive(Find("Second"))->IsExploding());
  // 1.3 m from the second, 2.2 m from the first.
  EXPECT_FALSE(Explosive(Find("Third"))->IsExploding());
  EXPECT_EQ(Resistance(Find("Third")), 10);
}

TEST_F(ExplodeTest, WithoutAnAudioControllerTheExplosionIsSilent)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  ACTIVE_PROP* crate = Find("Crate");
  ASSERT_TRUE(crate);
  // This drops the explode controller along with the audio one, so a new one is attached alone and
  // its pointer taken afresh.
  crate->ReleaseControllers();
  EXPLODE_CONTROLLER* explode = AttachTestController<EXPLODE_CONTROLLER>(crate);
  ASSERT_NE(explode, nullptr);
  ASSERT_EQ(crate->FindController(CONTROLLER_AUDIO), nullptr);
  Run(1);
  PullSeconds(0.1);
  m_Heard = 0.0;

  SetResistance(crate, 0);
  ASSERT_TRUE(explode->IsExploding());
  Run(2);
  PullSeconds(0.3);
  EXPECT_EQ(m_Heard, 0.0);
}

TEST_F(ExplodeTest, OutsideARunningGameTheCrateIsHiddenAndTheControllerReset)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  // Play leaves the game running, so it is switched off here. Update is still called by Run, and
  // the countdown goes on.
  m_Game->SetRunning(0);
  ACTIVE_PROP* crate = Find("Crate");
  EXPLODE_CONTROLLER* explode = Explosive(crate);
  ASSERT_TRUE(explode);
  ASSERT_TRUE(explode->Explode());
  EXPECT_FALSE(explode->Explode()); // once at a time
  Run(101);
  EXPECT_FALSE(crate->IsActive());
  EXPECT_FALSE(explode->IsExploding());
  EXPECT_EQ(World()->FindEntryByOwner(&explode->GetDebris()), nullptr);
  EXPECT_LT(World()->m_DynamicLights.IndexOf(&explode->GetLight()), 0);
  // The crate comes back whole.
  SetResistance(crate, 10);
  EXPECT_TRUE(crate->IsActive());
  ASSERT_NE(crate->GetWorldEntry(), nullptr);
  EXPECT_EQ(crate->GetWorldEntry()->m_Solid, 1);
}

// The smoke of a second explosion starts as a fresh cloud: the drawn
// particles are only those born since it went off, never the slots the
// first explosion's smoke left behind.
TEST_F(ExplodeTest, ASecondExplosionDrawsOnlyItsOwnSmoke)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  ACTIVE_PROP* crate = Find("Crate");
  EXPLODE_CONTROLLER* explode = Explosive(crate);
  ASSERT_TRUE(explode);
  ASSERT_NE(GetRandomDirectionTable(), nullptr);
  // The controller keeps one smoke emitter for all its explosions, so this pointer stays good for
  // the second one and shows what was left over from the first.
  POINT_SPRITE_EMITTER* smoke = explode->GetSmoke().GetSpriteEmitter();
  ASSERT_NE(smoke, nullptr);
  // Each frame the game updates, then the world's drawing moves the smoke.
  auto frame = [&] {
    Run(1);
    // The same 0.05 s that Run takes by default, so the smoke and the countdown advance together.
    UpdateParticleNode(&explode->GetSmoke(), 0.05f);
  };

  ASSERT_TRUE(explode->Explode());
  for (int i = 0; i < 20 && explode->IsExploding(); ++i)
    frame();
  // Proves that the first explosion used some slots; otherwise the checks on the second one would
  // pass without testing anything.
  ASSERT_GT(smoke->GetNextSlot(), 0);
  // The limit of 200 frames, 10 s, only stops the loop if the explosion should never end.
  for (int i = 0; i < 200 && explode->IsExploding(); ++i)
    frame();
  ASSERT_FALSE(explode->IsExploding());
  SetResistance(crate, 10);
  ASSERT_TRUE(crate->IsActive());

  ASSERT_TRUE(explode->Explode());
  // Both counts must be back at 0 straight after Explode, before any frame has run.
  EXPECT_EQ(smoke->GetLiveCount(), 0);
  EXPECT_EQ(smoke->GetNextSlot(), 0);
  frame();
  EXPECT_GT(smoke->GetLiveCount(), 0);
  // New particles fill the slots from 0 upwards, so with three born both numbers are 3. A larger
  // live count would mean old slots are being drawn.
  EXPECT_EQ(smoke->GetLiveCount(), smoke->GetNextSlot()) << "slots of the first explosion are drawn again";
}

TEST_F(ExplodeTest, DebrisTakesEveryStepthVertexFromTheFirstThroughTheMeshesInOrder)
{
  struct CASE
  {
    const char* m_File;
    int m_Total;
    int m_Step;
    int m_Sampled;
  };
  // The step is the total divided by 512, rounded down, and at least 1: 5000 / 512 gives 9, and
  // the last sample is 511 * 9 = 4599. Rounding up to 10 would yield only 500 samples. With 300
  // vertices each one is taken.
  for (const CASE& c : {CASE{"cloud300.aprop", 300, 1, 300}, CASE{"cloud5000.aprop", 5000, 9, 512}})
  {
    SCOPED_TRACE(c.m_File);
    // A fixed seed keeps the random part of the debris the same from run to run.
    SeedRand(7);
    ASSERT_TRUE(Play(Block("ACTIVE_PROP", c.m_File, "Cloud", VECTOR3(-3, 1, 2), 10)));
    ACTIVE_PROP* cloud = Find("Cloud");
    EXPLODE_CONTROLLER* explode = Explosive(cloud);
    ASSERT_TRUE(explode);
    ASSERT_TRUE(explode->Explode());

    const std::vector<int>& sampled = explode->GetSampledVertices();
    ASSERT_EQ(int(sampled.size()), c.m_Sampled);
    for (int k = 0; k < c.m_Sampled; ++k)
      ASSERT_EQ(sampled[size_t(k)], k * c.m_Step) << k;
    EXPECT_LT(sampled.back(), c.m_Total);

    // Each sampled particle sits on its vertex as the model places it; the
    // first mesh holds 120 or 2000 of them.
    POINT_SPRITE_EMITTER* debris = explode->GetDebris().GetSpriteEmitter();
    const int first = c.m_Total == 300 ? 120 : 2000;
    SCENE_NODE* chunks[2] = {FindNodeByName(cloud->GetModel(), "Chunk0"), FindNodeByName(cloud->GetModel(), "Chunk1")};
    ASSERT_TRUE(chunks[0] && chunks[1]);
    // The picks cover the start, the change of mesh and the end. With 300 vertices, samples 120
    // and 121 are the first two of the second mesh; with 5000, sample 222 is vertex 1998 of the
    // first mesh and 223 is vertex 2007, number 7 of the second.
    for (int k : {0, 1, first / c.m_Step, first / c.m_Step + 1, c.m_Sampled - 1})
    {
      const int index = sampled[size_t(k)];
      const int mesh = index < first ? 0 : 1;
      VECTOR3 expected;
      // No frame has run since Explode, so the particles have not moved and can be compared with
      // the vertices directly.
      TransformPoint(expected, CloudVertex(mesh, index - mesh * first), chunks[mesh]->m_WorldMatrix);
      EXPECT_NEAR((debris->GetParticlePosition(k) - expected).Length(), 0.0f, 1e-4f) << k;
    }
    // The rest of the ring: midpoints of sampled particles, all at speed 5.
    for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
      ASSERT_NEAR(debris->GetParticleVelocity(i).Length(), 5.0f, 1e-4f) << i;
    if (c.m_Sampled < PARTICLE_RING_SIZE)
    {
      // The last slot is certain to be a filled-in one when there are fewer samples than slots.
      // Which pair it came from is random, so all pairs are tried until one midpoint matches.
      const VECTOR3 p = debris->GetParticlePosition(PARTICLE_RING_SIZE - 1);
      bool between = false;
      for (int i = 0; i < c.m_Sampled && !between; ++i)
        for (int j = 0; j < c.m_Sampled && !between; ++j)
          between = ((debris->GetParticlePosition(i) + debris->GetParticlePosition(j)) * 0.5f - p).Length() < 1e-5f;
      EXPECT_TRUE(between);
    }
    UnloadGame();
  }
}

TEST_F(ExplodeTest, DebrisFromFarOffVerticesStillFliesAtSpeedFive)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "cloud300.aprop", "Cloud", VECTOR3(0, 1, 2), 10)));
  ACTIVE_PROP* cloud = Find("Cloud");
  EXPLODE_CONTROLLER* explode = Explosive(cloud);
  ASSERT_TRUE(explode);
  // A scaled copy whose points lie so far out that a plain length of their
  // velocities overflows.
  MESH* mesh = FindNodeByName(cloud->GetModel(), "Chunk0")->GetMesh();
  ASSERT_NE(mesh, nullptr);
  // One entry per vertex, so that each index stays valid. The value is near the float limit of
  // about 3.4e38; in vertex 0, 3e19 squared is 9e38 and already beyond it.
  mesh->m_ScaledPositions.assign(size_t(mesh->GetVertexCount()), VECTOR3(-3e38f, 0.0f, 0.0f));
  mesh->m_ScaledPositions[0] = VECTOR3(3e19f, -2e19f, 1e19f);
  mesh->m_HasScaledPositions = true;
  ASSERT_TRUE(explode->Explode());
  POINT_SPRITE_EMITTER* debris = explode->GetDebris().GetSpriteEmitter();
  for (int i = 0; i < PARTICLE_RING_SIZE; ++i)
  {
    ASSERT_NEAR(debris->GetParticleVelocity(i).Length(), 5.0f, 1e-4f) << i;
    // Catches midpoints that add before halving: -3e38 plus -3e38 overflows to infinity, although
    // the midpoint itself fits in a float.
    ASSERT_TRUE(IsFinite(debris->GetParticlePosition(i))) << i;
  }
  // Still pointing from the owner out to its vertex.
  const VECTOR3 first = debris->GetParticleVelocity(0);
  // With 300 vertices the step is 1, so particles 0 and 1 belong to vertices 0 and 1 and must keep
  // the signs of their coordinates.
  EXPECT_GT(first.x, 0.0f);
  EXPECT_LT(first.y, 0.0f);
  EXPECT_LT(debris->GetParticleVelocity(1).x, 0.0f);
}

TEST_F(ExplodeTest, AnOwnerWithoutMeshesDoesNotExplodeAndStays)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "hollow.aprop", "Hollow", VECTOR3(2, 0.5f, 2), 10) +
                   Block("PROP", "block.prop", "Near", VECTOR3(2.5f, 0.5f, 2), 30)));
  ACTIVE_PROP* hollow = Find("Hollow");
  ASSERT_TRUE(hollow);
  EXPLODE_CONTROLLER* explode = Explosive(hollow);
  ASSERT_TRUE(explode);
  ASSERT_TRUE(hollow->IsInWorld());

  EXPECT_FALSE(explode->Explode());
  EXPECT_FALSE(explode->IsExploding());
  // A refused explosion must leave no half-done work: the owner stays solid, no debris enters the
  // world, and Near, only 0.5 m away, keeps its resistance.
  EXPECT_EQ(hollow->GetWorldEntry()->m_Solid, 1);
  EXPECT_EQ(World()->FindEntryByOwner(&explode->GetDebris()), nullptr);
  EXPECT_EQ(Resistance(Entity("Near")), 30);
  // 5.5 s, longer than an explosion lasts, so a countdown started by mistake would have removed
  // the owner by now.
  Run(110);
  EXPECT_TRUE(hollow->IsActive());
  EXPECT_TRUE(hollow->IsInWorld());

  // Out of the world nothing starts either.
  hollow->SetActive(false);
  EXPECT_FALSE(Explosive(Find("Hollow"))->Explode());
}

TEST_F(ExplodeTest, TheEffectTexturesAndTheThreeSoundsAreRequiredOnce)
{
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  EXPLODE_CONTROLLER* explode = Explosive(Find("Crate"));
  ASSERT_TRUE(explode);
  POINTER_ARRAY<char> names;
  POINTER_ARRAY<FILEREADER> sources;
  explode->CollectRequiredFiles(names, sources);
  // Collecting again into the same arrays must add nothing, as happens when several owners need
  // the same files.
  explode->CollectRequiredFiles(names, sources);
  DATASET* dataset = GetApplicationDataset();
  const std::vector<std::pair<std::string, int>> expected = {{"pointsprite.tga", PALETTE_EFFECT},
                                                             {"pointsprite_clouds2.tga", PALETTE_EFFECT},
                                                             {"Explosion 1.wav", PALETTE_SFX},
                                                             {"Explosion 2.wav", PALETTE_SFX},
                                                             {"Explosion 3.wav", PALETTE_SFX}};
  ASSERT_EQ(names.GetCount(), int(expected.size()));
  ASSERT_EQ(sources.GetCount(), int(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(std::string(names.GetAt(int(i))), expected[i].first);
    EXPECT_EQ(sources.GetAt(int(i)), dataset->GetKindSource(expected[i].second)) << i;
  }
  // The names are heap copies that belong to the caller, so they are released here with free.
  for (int i = 0; i < names.GetCount(); ++i)
    std::free(names.GetAt(i));
}

TEST_F(ExplodeTest, AGameDeletedMidExplosionLeavesNoLightOrEffectInTheWorld)
{
  // Counted before the game is loaded, because the world is shared and the explosion's light has
  // to be told apart from what was already there.
  const int lights = World()->m_DynamicLights.GetCount();
  ASSERT_TRUE(Play(Block("ACTIVE_PROP", "crate.aprop", "Crate", VECTOR3(0, 0.5f, 3), 10)));
  EXPLODE_CONTROLLER* explode = Explosive(Find("Crate"));
  ASSERT_TRUE(explode && explode->Explode());
  Run(2);
  ASSERT_EQ(World()->m_DynamicLights.GetCount(), lights + 1);
  // The world outlives the game: it must keep nothing of the explosion.
  ExpectGameLeavesNoTrace(lights);
}

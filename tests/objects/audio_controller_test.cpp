// The sound controller of entities on a real game world, heard through the
// sound device in pull mode: the side a sound comes from, requests of one
// frame starting together, kept sounds replaying, the reverb of the owner's
// location, the second file source, "Spoken" of speeches (also when their
// sound never plays), and the rule methods.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/media_base.h"
#include "audio/audio_services.h"
#include "audio/sound_stream_3d.h"
#include "characters/player.h"
#include "core/folder_source.h"
#include "core/method_table.h"
#include "game/dataset.h"
#include "game/location.h"
#include "objects/audio_controller.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_checks.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{

// A speech medium as the controller sees one: media type 2 with "Spoken".
class TEST_SPEECH : public GAME_OBJECT
{
public:
  explicit TEST_SPEECH(GAME* game) : GAME_OBJECT(game) {}
  int GetKind() const override { return KIND_MEDIA; }
  int GetMediaType() const override { return 2; }
  bool Initialise() override
  {
    GetProperties().AddDefault("Spoken", TYPED_VALUE(false));
    return GAME_OBJECT::Initialise();
  }
  bool IsSpoken() { return GetProperties().Find("Spoken")->GetValue().AsBool(); }
};

class AUDIO_CONTROLLER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_World.IsReady());
    ASSERT_TRUE(WriteEntityDatasetFolder(m_Data.Path()));
    const std::filesystem::path audio = m_Data.Path() / GetPaletteKindFolder(PALETTE_SFX);
    WriteSound(audio / "tone.wav", ToneWav(1.0, 440.0));
    WriteSound(audio / "blip.wav", ToneWav(0.1, 880.0));
    WriteSound(m_Second.Path() / "second.wav", ToneWav(0.5, 330.0));
    ASSERT_TRUE(LoadTestDataset(m_Dataset, m_Data.Path()));
    m_SecondSource = std::make_unique<FILEREADER_FOLDER>(m_Second.Path().string().c_str());
    m_SavedSecond = DATASET::GetHooks().m_InterfaceSource;
    DATASET::GetHooks().m_InterfaceSource = [this]() -> FILEREADER* { return m_SecondSource.get(); };

    m_Manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    ASSERT_TRUE(m_Manager->HasDevice());
    SetAudioManager(m_Manager.get());
    DirectSoundSetPullMode(true);
    DirectSoundSetCaptureHook(&AUDIO_CONTROLLER_TEST::Hook, this);
    // The listener at the origin looking along +z: +x is its right. The
    // running game sets it from its player every frame, so the player stands
    // there, held in place (no gravity, no collision, no motion).
    PLAYER* player = m_World.Game().GetPlayer();
    ASSERT_NE(player, nullptr);
    player->SetMovementMode(PLAYER_MODE_FREEVIEW);
    player->SetPosition(VECTOR3());
    player->SetOrientation(MATRIX());
    m_Manager->SetListenerPosition(0, 0, 0, DS3D_IMMEDIATE);
    m_Manager->SetListenerOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);
    Pull(1);
    ASSERT_GT(m_Rate, 0);
    Clear();
  }

  void TearDown() override
  {
    DirectSoundSetCaptureHook(nullptr, nullptr);
    DirectSoundSetPullMode(false);
    // Sounds go before the device they play on.
    m_World.Game().RemoveAllFromWorld();
    for (GAME_ENTITY* owner : m_Owners)
      owner->ReleaseControllers();
    SetAudioManager(nullptr);
    m_Manager.reset();
    DATASET::GetHooks().m_InterfaceSource = m_SavedSecond;
    SetApplicationDataset(nullptr);
  }

  static void WriteSound(const std::filesystem::path& path, const std::string& bytes)
  {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  static void Hook(void* data, const int16_t* samples, size_t frames, int channels, int rate)
  {
    auto* test = static_cast<AUDIO_CONTROLLER_TEST*>(data);
    test->m_Rate = rate;
    for (size_t i = 0; i < frames; ++i)
    {
      test->m_Left.push_back(samples[i * size_t(channels)]);
      test->m_Right.push_back(samples[i * size_t(channels) + size_t(channels - 1)]);
    }
  }

  void Pull(size_t frames)
  {
    std::vector<int16_t> out(frames * 2);
    DirectSoundPullFrames(out.data(), frames);
  }
  void PullSeconds(double seconds) { Pull(size_t(seconds * m_Rate)); }
  void Clear()
  {
    m_Left.clear();
    m_Right.clear();
  }
  static double Rms(const std::vector<int16_t>& samples)
  {
    double sum = 0.0;
    for (int16_t s : samples)
      sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
  }
  double Loudness() const { return Rms(m_Left) + Rms(m_Right); }

  // An entity at the point with its sound controller: the one its
  // initialisation made, or one attached as the entity would.
  AUDIO_CONTROLLER* AddOwner(const char* name, const VECTOR3& position)
  {
    TEST_MOVABLE* owner = m_World.AddMovable(name, position);
    if (!owner)
      return nullptr;
    m_Owners.push_back(owner);
    if (auto* made = dynamic_cast<AUDIO_CONTROLLER*>(owner->FindController(CONTROLLER_AUDIO)))
      return made;
    auto controller = std::make_unique<AUDIO_CONTROLLER>(owner);
    AUDIO_CONTROLLER* audio = controller.get();
    if (!owner->AttachController(std::move(controller)) || !audio->Initialise())
      return nullptr;
    return audio;
  }

  TEST_ENTITY_WORLD m_World;
  TEMP_FOLDER m_Data;
  TEMP_FOLDER m_Second;
  DATASET m_Dataset;
  std::unique_ptr<FILEREADER_FOLDER> m_SecondSource;
  std::function<FILEREADER*()> m_SavedSecond;
  std::unique_ptr<AUDIO_MANAGER> m_Manager;
  std::vector<GAME_ENTITY*> m_Owners;
  std::vector<int16_t> m_Left;
  std::vector<int16_t> m_Right;
  int m_Rate = 0;
};
} // namespace

TEST_F(AUDIO_CONTROLLER_TEST, RegistersEmitSoundAndAHiddenPlaySound)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 1, 5));
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->GetType(), CONTROLLER_AUDIO);
  METHOD_TABLE& table = audio->GetOwner()->GetMethodTable();
  struct CASE
  {
    const char* m_Name;
    const char* m_Sentence;
    bool m_Hidden;
  };
  for (const CASE& c : {CASE{"Emit Sound", "%s emits sound %s", false}, CASE{"Play Sound", "%s plays sound %s", true}})
  {
    OBJECT_METHOD* method = table.Find(c.m_Name);
    ASSERT_NE(method, nullptr) << c.m_Name;
    EXPECT_STREQ(method->GetSentence(), c.m_Sentence);
    EXPECT_EQ(method->IsHidden(), c.m_Hidden) << c.m_Name;
    ASSERT_EQ(method->GetArgumentCount(), 1);
    EXPECT_STREQ(method->GetArgument(1)->GetName(), "Audio Media Name");
    EXPECT_EQ(method->GetArgument(1)->GetValue().AsText(), "Please choose...");
  }

  // Nothing to play: no name, no such object, an object that is no medium,
  // and (until media play) a speech medium.
  m_World.Add<TEST_SPEECH>("Greeting");
  for (const char* name : {"", "Please choose...", "Nobody", "Crate", "greeting"})
  {
    PROPERTY argument("Audio Media Name", TYPED_VALUE(name));
    EXPECT_EQ(table.Invoke("Emit Sound", &argument), 0) << name;
    EXPECT_EQ(table.Invoke("Play Sound", &argument), 0) << name;
  }
  EXPECT_EQ(audio->GetInstanceCount(), 0);
  EXPECT_EQ(audio->PlayMediaSound(nullptr), 0);
}

TEST_F(AUDIO_CONTROLLER_TEST, ASoundOnTheListenersRightIsLouderRight)
{
  AUDIO_CONTROLLER* right = AddOwner("Right", VECTOR3(8, 0, 0));
  AUDIO_CONTROLLER* left = AddOwner("Left", VECTOR3(-8, 0, 0));
  ASSERT_TRUE(right && left);
  EXPECT_GT(right->PlaySound("tone.wav", nullptr, false, nullptr, false, 1.0f), 900);
  // Nothing sounds before the update that starts it.
  PullSeconds(0.05);
  EXPECT_EQ(Loudness(), 0.0);
  ASSERT_TRUE(m_World.Run(1));
  // The frame's listener is the player's.
  EXPECT_NEAR(m_Manager->m_Listener.vPosition.x, 0.0f, 1e-4f);
  EXPECT_NEAR(m_Manager->m_Listener.vPosition.z, 0.0f, 1e-4f);
  EXPECT_NEAR(m_Manager->m_Listener.vOrientFront.z, 1.0f, 1e-4f);
  ASSERT_EQ(right->GetInstanceCount(), 1);
  EXPECT_TRUE(right->GetInstance(0)->IsPlaying());
  EXPECT_NE(right->GetInstance(0)->GetStream()->Get3DBuffer(), nullptr);
  Clear();
  PullSeconds(0.2);
  EXPECT_GT(Rms(m_Right), 1.5 * Rms(m_Left));
  right->Reset();
  Clear();

  // The same from the left; and a position of the sound's own overrides
  // the owner's.
  const float rightSide[3] = {8, 0, 0};
  left->PlaySound("tone.wav", nullptr, false, nullptr, false, 1.0f);
  left->PlaySound("blip.wav", nullptr, false, rightSide, false, 1.0f);
  ASSERT_TRUE(m_World.Run(1));
  PullSeconds(0.08);
  ASSERT_EQ(left->GetInstanceCount(), 2);
  EXPECT_FLOAT_EQ(left->GetInstance(0)->GetStream()->GetParameters().vPosition.x, -8.0f);
  EXPECT_FLOAT_EQ(left->GetInstance(1)->GetStream()->GetParameters().vPosition.x, 8.0f);
  EXPECT_FLOAT_EQ(left->GetInstance(0)->GetStream()->GetParameters().flMinDistance, 6.0f);
  Clear();
  PullSeconds(0.3); // the blip is over
  EXPECT_GT(Rms(m_Left), 1.5 * Rms(m_Right));
}

TEST_F(AUDIO_CONTROLLER_TEST, TwoRequestsInAFrameStartTogether)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 0, 8));
  ASSERT_NE(audio, nullptr);
  audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 0.5f);
  ASSERT_TRUE(m_World.Run(1));
  PullSeconds(0.2);
  const double one = Loudness();
  audio->Reset();
  ASSERT_TRUE(m_World.Run(1)); // the stopped sound is dropped
  EXPECT_EQ(audio->GetInstanceCount(), 0);

  audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 0.5f);
  audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 0.5f);
  EXPECT_EQ(audio->GetPendingCount(), 2);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_EQ(audio->GetPendingCount(), 0);
  ASSERT_EQ(audio->GetInstanceCount(), 2);
  Clear();
  PullSeconds(0.2);
  // In step, two equal sounds add up to twice one; out of step they would not.
  EXPECT_NEAR(Loudness() / one, 2.0, 0.1);
}

TEST_F(AUDIO_CONTROLLER_TEST, AKeptInstanceReplaysAndRestarts)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 0, 8));
  ASSERT_NE(audio, nullptr);
  const int length = audio->PlaySound("blip.wav", nullptr, true, nullptr, false, 1.0f);
  EXPECT_NEAR(length, 100, 2);
  ASSERT_TRUE(m_World.Run(1));
  AUDIO_SOUND_INSTANCE* kept = audio->GetInstance(0);
  ASSERT_NE(kept, nullptr);
  PullSeconds(0.3);
  ASSERT_TRUE(m_World.Run(1));
  // Ended, and still there.
  ASSERT_EQ(audio->GetInstanceCount(), 1);
  EXPECT_FALSE(kept->IsPlaying());

  // Asked for again (any case): the same instance, heard again.
  EXPECT_EQ(audio->PlaySound("BLIP.WAV", nullptr, true, nullptr, false, 1.0f), length);
  EXPECT_EQ(audio->GetInstance(0), kept);
  EXPECT_EQ(audio->GetInstanceCount(), 1);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(kept->IsPlaying());
  Clear();
  PullSeconds(0.05);
  EXPECT_GT(Loudness(), 100.0);

  // Asked for while it plays: it starts again from its beginning; asking
  // twice in one frame starts it once.
  PullSeconds(0.03);
  EXPECT_GE(kept->GetStream()->GetPosition(), 70);
  audio->PlaySound("blip.wav", nullptr, true, nullptr, false, 1.0f);
  audio->PlaySound("blip.wav", nullptr, true, nullptr, false, 1.0f);
  EXPECT_EQ(audio->GetPendingCount(), 1);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_LT(kept->GetStream()->GetPosition(), 10);
  EXPECT_TRUE(kept->IsPlaying());
}

TEST_F(AUDIO_CONTROLLER_TEST, TheReverbFollowsTheLocation)
{
  TEST_ROOM* cave = new TEST_ROOM(&m_World.Game());
  PROPERTY_MANAGER& properties = cave->GetProperties();
  properties.Create("Name", TYPED_VALUE("Cave Room"));
  properties.Create("Lighting Level", TYPED_VALUE(1.0f));
  properties.Create("Light Label", TYPED_VALUE("Set0"));
  properties.Create("Dark Label", TYPED_VALUE("Set1"));
  properties.Create("State", TYPED_VALUE("Lights On"));
  ASSERT_TRUE(cave->InitialiseFrom(nullptr));
  ASSERT_TRUE(cave->RegisterWithGame());
  cave->GetProperties().Find("Acoustics")->SetValue(TYPED_VALUE("Cave"));
  cave->SetBox(VECTOR3(0, 0, 0), VECTOR3(10, 0, 10));
  ASSERT_EQ(cave->GetAcousticEnvironment(), int(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE));

  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(-5, 0, -5));
  ASSERT_NE(audio, nullptr);
  audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 1.0f);
  ASSERT_TRUE(m_World.Run(1));
  AUDIO_SOUND_INSTANCE* instance = audio->GetInstance(0);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->GetReverbStream(), nullptr);
  EXPECT_EQ(instance->GetReverbStream()->GetFlags() & DSBCAPS_CTRLFX, DSBCAPS_CTRLFX);
  EXPECT_EQ(audio->GetReverbPreset(), 1u);
  EXPECT_EQ(instance->m_Preset, 1);

  auto* owner = static_cast<TEST_MOVABLE*>(audio->GetOwner());
  owner->SetPosition(VECTOR3(5, 0, 5));
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_EQ(audio->GetReverbPreset(), DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE);
  EXPECT_EQ(instance->m_Preset, int64_t(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE));
  EXPECT_FLOAT_EQ(instance->GetReverbStream()->GetParameters().vPosition.x, 5.0f);

  owner->SetPosition(VECTOR3(-5, 0, 5));
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_EQ(instance->m_Preset, 1);
}

TEST_F(AUDIO_CONTROLLER_TEST, TheSecondSourceServesWhatTheAudioFolderLacks)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 0, 8));
  ASSERT_NE(audio, nullptr);
  EXPECT_NEAR(audio->PlaySound("second.wav", nullptr, false, nullptr, false, 1.0f), 500, 2);
  ASSERT_TRUE(m_World.Run(1));
  PullSeconds(0.1);
  EXPECT_GT(Loudness(), 100.0);

  // In neither source, or no name at all: nothing.
  for (const char* name : {"missing.wav", "", "../second.wav", "..\\..\\tone.wav"})
    EXPECT_EQ(audio->PlaySound(name, nullptr, false, nullptr, false, 1.0f), 0) << name;
  EXPECT_EQ(audio->PlaySound(nullptr, nullptr, false, nullptr, false, 1.0f), 0);
  DATASET::GetHooks().m_InterfaceSource = nullptr;
  EXPECT_EQ(audio->PlaySound("second.wav", nullptr, false, nullptr, false, 1.0f), 0);
  EXPECT_EQ(audio->GetInstanceCount(), 1);
}

TEST_F(AUDIO_CONTROLLER_TEST, ASpeechIsSpokenWhenItsSoundEndsOrCannotPlay)
{
  AUDIO_CONTROLLER* audio = AddOwner("Guide", VECTOR3(0, 0, 8));
  TEST_SPEECH* line = m_World.Add<TEST_SPEECH>("Line One");
  TEST_SPEECH* lost = m_World.Add<TEST_SPEECH>("Lost Line");
  TEST_SPEECH* cut = m_World.Add<TEST_SPEECH>("Cut Line");
  ASSERT_TRUE(audio && line && lost && cut);

  EXPECT_GT(audio->PlaySound("blip.wav", "Line One", false, nullptr, false, 1.0f), 0);
  // A speech whose file is not there is over at once.
  EXPECT_EQ(audio->PlaySound("absent.wav", "Lost Line", false, nullptr, false, 1.0f), 0);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(lost->IsSpoken());
  EXPECT_FALSE(line->IsSpoken());
  PullSeconds(0.3);
  EXPECT_FALSE(line->IsSpoken());
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(line->IsSpoken());
  EXPECT_EQ(audio->GetInstanceCount(), 0);

  // Stopping the speeches (a character about to speak) leaves other sounds.
  audio->PlaySound("tone.wav", "Cut Line", false, nullptr, false, 1.0f);
  audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 1.0f);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(audio->StopAllSounds());
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(cut->IsSpoken());
  ASSERT_EQ(audio->GetInstanceCount(), 1);
  EXPECT_TRUE(audio->GetInstance(0)->IsPlaying());
  EXPECT_FALSE(audio->StopAllSounds());

  // A speech stopped before its start never starts, and is over.
  TEST_SPEECH* early = m_World.Add<TEST_SPEECH>("Early");
  ASSERT_NE(early, nullptr);
  audio->PlaySound("blip.wav", "Early", false, nullptr, false, 1.0f);
  EXPECT_TRUE(audio->StopAllSounds());
  EXPECT_EQ(audio->GetPendingCount(), 0);
  ASSERT_TRUE(m_World.Run(1));
  EXPECT_TRUE(early->IsSpoken());
  EXPECT_EQ(audio->GetInstanceCount(), 1);

  // A kept speech is spoken each time it ends, not again every frame while
  // it waits to be replayed.
  TEST_SPEECH* again = m_World.Add<TEST_SPEECH>("Again");
  ASSERT_NE(again, nullptr);
  for (int round = 0; round < 2; ++round)
  {
    audio->PlaySound("blip.wav", "Again", true, nullptr, false, 1.0f);
    ASSERT_TRUE(m_World.Run(1));
    PullSeconds(0.3);
    ASSERT_TRUE(m_World.Run(1));
    EXPECT_TRUE(again->IsSpoken()) << round;
    again->GetProperties().Find("Spoken")->SetValue(TYPED_VALUE(false));
    ASSERT_TRUE(m_World.Run(2));
    EXPECT_FALSE(again->IsSpoken()) << round;
  }
}

TEST_F(AUDIO_CONTROLLER_TEST, ABackgroundLoadStartsOnceLoaded)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(8, 0, 0));
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->PlaySound("tone.wav", nullptr, false, nullptr, true, 1.0f), 1);
  // Frames run while the stream's worker loads, until the sound is no
  // longer pending.
  bool ran = true;
  ASSERT_TRUE(WaitUntil([&] { return !ran || audio->GetPendingCount() == 0; },
                        [&] {
                          ran = m_World.Run(1);
                          std::this_thread::yield();
                        }));
  ASSERT_TRUE(ran);
  ASSERT_EQ(audio->GetInstanceCount(), 1);
  AUDIO_SOUND_INSTANCE* instance = audio->GetInstance(0);
  EXPECT_TRUE(instance->IsPlaying());
  EXPECT_NEAR(instance->GetLength(), 1000, 2);
  ASSERT_TRUE(m_World.Run(1));
  // Loaded on the stream's worker, it is still placed in the world.
  EXPECT_NE(instance->GetStream()->Get3DBuffer(), nullptr);
  Clear();
  PullSeconds(0.1);
  EXPECT_GT(Rms(m_Right), 1.5 * Rms(m_Left));
}

// "Emit Sound" plays a medium at the medium's own "Audio Volume", a speech
// medium as well as a plain sound.
TEST_F(AUDIO_CONTROLLER_TEST, EmitSoundPlaysAMediumAtItsOwnVolume)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 0, 8));
  ASSERT_NE(audio, nullptr);
  struct CASE
  {
    const char* m_Name;
    int m_Type;
    float m_Volume;
  };
  const CASE cases[] = {{"Chime", MEDIA_TYPE_AUDIO, 0.4f}, {"Quiet Line", MEDIA_TYPE_SPEECH, 0.3f}};
  for (const CASE& c : cases)
  {
    GAME_OBJECT* medium = CreateMediaObject(&m_World.Game(), c.m_Type);
    ASSERT_NE(medium, nullptr) << c.m_Name;
    medium->GetProperties().Create("Filename", TYPED_VALUE("blip.wav"));
    medium->GetProperties().Create("Audio Volume", TYPED_VALUE(c.m_Volume));
    ASSERT_NE(RegisterTestObject(medium, c.m_Name), nullptr) << c.m_Name;
    PROPERTY argument("Audio Media Name", TYPED_VALUE(c.m_Name));
    EXPECT_EQ(audio->GetOwner()->GetMethodTable().Invoke("Emit Sound", &argument), 1) << c.m_Name;
    ASSERT_GT(audio->GetInstanceCount(), 0) << c.m_Name;
    EXPECT_FLOAT_EQ(audio->GetInstance(audio->GetInstanceCount() - 1)->GetVolume(), c.m_Volume) << c.m_Name;
  }
}

TEST_F(AUDIO_CONTROLLER_TEST, BadNumbersAndStatesNeverReachTheMixer)
{
  AUDIO_CONTROLLER* audio = AddOwner("Crate", VECTOR3(0, 0, 8));
  ASSERT_NE(audio, nullptr);
  struct CASE
  {
    float m_Given;
    float m_Kept;
  };
  for (const CASE& c : {CASE{NAN, 1.0f}, CASE{1e30f, 1.0f}, CASE{-3.0f, 0.0f}, CASE{INFINITY, 1.0f}, CASE{0.25f, 0.25f}})
  {
    audio->PlaySound("blip.wav", nullptr, false, nullptr, false, c.m_Given);
    EXPECT_EQ(audio->GetInstance(audio->GetInstanceCount() - 1)->GetVolume(), c.m_Kept) << c.m_Given;
  }
  // A position that is no number (of the owner, or of the sound's own).
  const float nowhere[3] = {NAN, INFINITY, 1.0f};
  audio->PlaySound("tone.wav", nullptr, false, nowhere, false, 1.0f);
  auto* owner = static_cast<TEST_MOVABLE*>(audio->GetOwner());
  owner->SetPosition(VECTOR3(NAN, 0, 0));
  audio->Update(0.02f);
  for (int i = 0; i < audio->GetInstanceCount(); ++i)
  {
    const DS3DBUFFER& p = audio->GetInstance(i)->GetStream()->GetParameters();
    EXPECT_TRUE(std::isfinite(p.vPosition.x) && std::isfinite(p.vPosition.y) && std::isfinite(p.vPosition.z));
  }
  PullSeconds(0.05);

  // A disabled controller starts nothing; enabled again it does.
  audio->Reset();
  audio->Update(0.02f);
  EXPECT_EQ(audio->GetInstanceCount(), 0);
  audio->SetEnabled(false);
  audio->PlaySound("blip.wav", nullptr, false, nullptr, false, 1.0f);
  audio->Update(0.02f);
  EXPECT_EQ(audio->GetPendingCount(), 1);
  EXPECT_FALSE(audio->GetInstance(0)->IsPlaying());
  audio->SetEnabled(true);
  audio->Update(0.02f);
  EXPECT_TRUE(audio->GetInstance(0)->IsPlaying());

  // A name longer than any file name, and no sound device at all.
  EXPECT_EQ(audio->PlaySound(std::string(5000, 'a').c_str(), nullptr, false, nullptr, false, 1.0f), 0);
  SetAudioManager(nullptr);
  EXPECT_EQ(audio->PlaySound("tone.wav", nullptr, false, nullptr, false, 1.0f), 0);
  SetAudioManager(m_Manager.get());
}

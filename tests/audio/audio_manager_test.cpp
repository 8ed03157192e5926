// The player's sound device: the manager with the headless device and
// without any, its listener and buffer operations, its mixers' control
// searches and values over test mixer tables, and the capabilities file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/mixer_records.h"
#include "platform/sound/dsound.h"
#include "platform/sound/winmm_mixer.h"
#include "tests/audio/listener_probe.h"
#include "tests/support/temp_folder.h"

namespace
{
// Sets an environment variable for one scope.
class SCOPED_VARIABLE
{
public:
  // Only the pointer to the name is kept, so the name must outlive the object; the callers here
  // pass string literals.
  SCOPED_VARIABLE(const char* name, const std::string& value) : m_Name(name)
  {
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may stop being valid once the environment changes.
    if (const char* old = std::getenv(name))
      m_Old = old;
    setenv(name, value.c_str(), 1);
  }
  ~SCOPED_VARIABLE()
  {
    // A variable that was unset before is removed again rather than set to an empty text, since
    // the two can mean different things to its readers.
    if (m_Old)
      setenv(m_Name, m_Old->c_str(), 1);
    else
      unsetenv(m_Name);
  }

private:
  const char* m_Name;
  // Holds no value when the variable did not exist before; a variable that existed but was empty
  // is held as an empty string.
  std::optional<std::string> m_Old;
};

// Builds one control of a test table. The flags decide how its values are laid out: UNIFORM gives
// one value for the whole line, MULTIPLE a row of list items, which the caller fills in afterwards
// through `items`.
MIXER_TABLE_CONTROL Control(DWORD type, const char* name, DWORD flags = 0, LONG initial = 0)
{
  MIXER_TABLE_CONTROL control;
  control.type = type;
  control.name = name;
  control.flags = flags;
  // The units part of the type picks the range: MUTE and MUX count in booleans and get 1, while
  // VOLUME, or the custom type 0, gets 65535.
  control.maximum = (type & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_BOOLEAN ? 1 : 65535;
  control.initial = initial;
  return control;
}

// The order of `controls` matters to the tests, because a search by index counts them from 0 in
// this order.
MIXER_TABLE_LINE Line(DWORD type, const char* name, DWORD channels, std::vector<MIXER_TABLE_CONTROL> controls)
{
  MIXER_TABLE_LINE line;
  line.componentType = type;
  line.name = name;
  line.channels = channels;
  line.controls = std::move(controls);
  return line;
}

// The destination's own line is record 0 in a search by index and the sources follow from 1, so
// the first source here is record 1.
MIXER_TABLE_DESTINATION Destination(MIXER_TABLE_LINE line, std::vector<MIXER_TABLE_LINE> sources = {})
{
  MIXER_TABLE_DESTINATION destination;
  destination.line = std::move(line);
  destination.sources = std::move(sources);
  return destination;
}

// Wraps the destinations in a single mixer device. `waveIn` says whether a recording device is
// there, which decides whether the manager's microphone mixer can open.
MIXER_TABLE Table(std::vector<MIXER_TABLE_DESTINATION> destinations, MIXER_WAVE_IN waveIn)
{
  MIXER_TABLE table;
  MIXER_TABLE_DEVICE device;
  device.name = "Test Mixer";
  device.destinations = std::move(destinations);
  table.devices.push_back(std::move(device));
  table.waveIn = waveIn;
  return table;
}

constexpr DWORD SPEAKERS = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr DWORD WAVE_IN = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
constexpr DWORD WAVE_OUT = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
constexpr DWORD VOLUME = MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr DWORD MUTE = MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr DWORD MUX = MIXERCONTROL_CONTROLTYPE_MUX;
constexpr DWORD UNIFORM = MIXERCONTROL_CONTROLF_UNIFORM;
constexpr DWORD MULTIPLE = MIXERCONTROL_CONTROLF_MULTIPLE;

// The master volume, the mute, the capture gain and the installed mixer table live outside the
// manager and outlast it, so the fixture saves the first three before each test and puts them back
// afterwards, removing the table too.
class AUDIO_MANAGER_TEST : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Volume = DirectSoundGetMasterVolume();
    m_Mute = DirectSoundGetMasterMute();
    m_Gain = DirectSoundGetCaptureGain();
  }
  void TearDown() override
  {
    // The tables are locals of the test bodies and are already destroyed when this runs, so the
    // installed one is withdrawn before anything else can open a mixer.
    MixerInstallTable(nullptr);
    DirectSoundSetMasterVolume(m_Volume);
    DirectSoundSetMasterMute(m_Mute);
    DirectSoundSetCaptureGain(m_Gain);
  }

  // A manager over a table of our own (installed before it opens its mixers).
  std::unique_ptr<AUDIO_MANAGER> Manager(const MIXER_TABLE& table)
  {
    MixerInstallTable(&table);
    auto manager = std::make_unique<AUDIO_MANAGER>(nullptr);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one. A caller gets the manager even when this
    // check fails.
    EXPECT_TRUE(manager->HasDevice()) << "the headless sound device did not open";
    return manager;
  }

  // Turns a search into a text that can be compared: the name of the control found, or "(none)"
  // for a null request. The meaning of a, b and c depends on the mode.
  std::string NameOf(AUDIO_MANAGER& manager, DWORD a, DWORD b, DWORD c, int mode)
  {
    MIXER_CONTROL_REQUEST* request = manager.GetMixerControl(a, b, c, mode);
    if (!request)
      return "(none)";
    // The name is copied out before the request that holds it is freed.
    std::string name = request->control.szName;
    manager.FreeMixerControl(request);
    return name;
  }

  // Fetches a control's id by its position, since the test tables give no ids themselves. A failed
  // search is recorded as a test failure and answers 0.
  DWORD IdOf(AUDIO_MANAGER& manager, DWORD destination, DWORD record, DWORD control)
  {
    MIXER_CONTROL_REQUEST* request = manager.GetMixerControl(destination, record, control, MIXER_SEARCH_BY_INDEX);
    EXPECT_NE(request, nullptr);
    const DWORD id = request ? request->control.dwControlID : 0;
    manager.FreeMixerControl(request);
    return id;
  }

  float m_Volume = 1.0f;
  bool m_Mute = false;
  float m_Gain = 1.0f;
};

WAVEFORMATEX MonoFormat()
{
  // The derived fields must agree with the rest: one channel of 16 bits makes 2 bytes a frame, and
  // 22050 frames a second times 2 makes 44100 bytes a second.
  return {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
}
} // namespace

TEST_F(AUDIO_MANAGER_TEST, WithTheDeviceBuffersAndTheListenerGoThroughIt)
{
  AUDIO_MANAGER manager(nullptr);
  ASSERT_TRUE(manager.HasDevice());
  EXPECT_NE(manager.GetSpeakerConfig(), 0u);
  EXPECT_TRUE(manager.GetOutputMixer().IsOpen());
  // The listener as the device starts it.
  EXPECT_EQ(manager.m_Listener.dwSize, 64u);
  // These defaults are checked before the setters below run, since those overwrite the same
  // record.
  EXPECT_EQ(manager.m_Listener.flDistanceFactor, DS3D_DEFAULTDISTANCEFACTOR);
  EXPECT_EQ(manager.m_Listener.flRolloffFactor, DS3D_DEFAULTROLLOFFFACTOR);

  WAVEFORMATEX format = MonoFormat();
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_CTRLVOLUME;
  // 4410 bytes are 2205 frames of 2 bytes, a tenth of a second at 22050 Hz.
  desc.dwBufferBytes = 4410;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer8* buffer = nullptr;
  ASSERT_EQ(manager.CreateSoundBuffer8(&buffer, &desc), DS_OK);
  ASSERT_NE(buffer, nullptr);
  DWORD bytes = 0;
  EXPECT_EQ(buffer->GetCaps(nullptr, &bytes), DS_OK);
  EXPECT_EQ(bytes, 4410u);
  IDirectSoundBuffer* copy = nullptr;
  EXPECT_EQ(manager.DuplicateBuffer(buffer, &copy), DS_OK);
  ASSERT_NE(copy, nullptr);
  // The copy and the original are separate references, so each is released on its own.
  copy->Release();
  buffer->Release();

  // The device's refusal comes back as it is, with no buffer.
  desc.lpwfxFormat = nullptr;
  // The pointer starts as a non-null value that is never dereferenced, so finding it null
  // afterwards proves that the failing call cleared it.
  buffer = reinterpret_cast<IDirectSoundBuffer8*>(&desc);
  EXPECT_EQ(manager.CreateSoundBuffer8(&buffer, &desc), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer, nullptr);

  EXPECT_EQ(manager.PlayPrimary(), DS_OK);
  EXPECT_EQ(manager.StopPrimary(), DS_OK);

  // Each listener setting is stored and reaches the device's listener, which
  // a second device object shares.
  LISTENER_PROBE listener;
  ASSERT_EQ(listener.Open(), DS_OK);

  // Position and velocity use six different numbers, so a swapped axis or a mix-up of the two
  // vectors would show in the values read back.
  EXPECT_EQ(manager.SetListenerPosition(1, 2, 3, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(manager.SetListenerVelocity(4, 5, 6, DS3D_IMMEDIATE), DS_OK);
  // The front vector points along -z, the opposite of DirectSound's default of +z, so reading -1
  // back cannot be mistaken for an untouched listener.
  EXPECT_EQ(manager.SetListenerOrientation(0, 0, -1, 0, 1, 0, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(manager.SetDistanceFactor(2.0f, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(manager.SetRolloffFactor(0.5f, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(manager.SetDopplerFactor(3.0f, DS3D_IMMEDIATE), DS_OK);
  DS3DLISTENER seen = {};
  ASSERT_EQ(listener.Read(seen), DS_OK);
  EXPECT_EQ(seen.vPosition.x, 1.0f);
  EXPECT_EQ(seen.vPosition.z, 3.0f);
  EXPECT_EQ(seen.vVelocity.y, 5.0f);
  EXPECT_EQ(seen.vOrientFront.z, -1.0f);
  EXPECT_EQ(seen.vOrientTop.y, 1.0f);
  EXPECT_EQ(seen.flDistanceFactor, 2.0f);
  EXPECT_EQ(seen.flRolloffFactor, 0.5f);
  EXPECT_EQ(seen.flDopplerFactor, 3.0f);
  // The manager's own record must match the device, because ApplyListener later sends that whole
  // record and would otherwise undo the single settings.
  EXPECT_EQ(manager.m_Listener.vPosition.y, 2.0f);
  EXPECT_EQ(manager.m_Listener.flDopplerFactor, 3.0f);

  // The player's per-frame way: write the record, apply it deferred, commit.
  manager.m_Listener.vPosition = {7, 8, 9};
  // Deferred settings take effect only at the commit, so the probe reads the listener after both
  // calls have been made.
  EXPECT_EQ(manager.ApplyListener(DS3D_DEFERRED), DS_OK);
  EXPECT_EQ(manager.CommitListenerSettings(), DS_OK);
  ASSERT_EQ(listener.Read(seen), DS_OK);
  EXPECT_EQ(seen.vPosition.x, 7.0f);
  EXPECT_EQ(seen.vPosition.z, 9.0f);
}

TEST_F(AUDIO_MANAGER_TEST, WithoutASoundDeviceItStillConstructsAndRefusesEverything)
{
  TEMP_FOLDER folder;
  // DumpCaps is to find its temporary folder here, which makes the emptiness check near the end
  // meaningful. Being declared after the folder, the variable is restored before the folder object
  // is destroyed.
  SCOPED_VARIABLE tmp("TMPDIR", folder.Path().string());
  std::unique_ptr<AUDIO_MANAGER> manager;
  {
    // The unknown driver name is needed only while the manager is constructed. Closing the scope
    // restores the variable, so that the manager made at the end can open its device.
    SCOPED_VARIABLE driver("SDL_AUDIODRIVER", "no_such_audio_driver");
    manager = std::make_unique<AUDIO_MANAGER>(nullptr);
  }
  ASSERT_FALSE(manager->HasDevice());

  WAVEFORMATEX format = MonoFormat();
  DSBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwBufferBytes = 4410;
  desc.lpwfxFormat = &format;
  // A non-null start value again, so that the null check shows the output pointer is cleared on
  // this early refusal too.
  IDirectSoundBuffer8* buffer = reinterpret_cast<IDirectSoundBuffer8*>(&desc);
  EXPECT_EQ(manager->CreateSoundBuffer8(&buffer, &desc), E_FAIL);
  EXPECT_EQ(buffer, nullptr);
  DSCBUFFERDESC captureDesc = {};
  captureDesc.dwSize = sizeof(captureDesc);
  captureDesc.dwBufferBytes = 4410;
  captureDesc.lpwfxFormat = &format;
  IDirectSoundCaptureBuffer8* capture = reinterpret_cast<IDirectSoundCaptureBuffer8*>(&desc);
  EXPECT_EQ(manager->CreateCaptureBuffer8(&capture, &captureDesc), E_FAIL);
  EXPECT_EQ(capture, nullptr);
  IDirectSoundBuffer* copy = nullptr;
  EXPECT_EQ(manager->DuplicateBuffer(nullptr, &copy), E_FAIL);

  // The operations run in this order and a failure reports its index from 0, so "operation 4" is
  // ApplyListenerVelocity. New entries go at the end if the numbers are to stay the same.
  const std::vector<std::function<HRESULT()>> operations = {
    [&] { return manager->ApplyListener(DS3D_IMMEDIATE); },
    [&] { return manager->SetListenerPosition(1, 2, 3, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyListenerPosition(DS3D_IMMEDIATE); },
    [&] { return manager->SetListenerVelocity(1, 2, 3, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyListenerVelocity(DS3D_IMMEDIATE); },
    [&] { return manager->SetListenerOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyListenerOrientation(DS3D_IMMEDIATE); },
    [&] { return manager->SetDistanceFactor(2, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyDistanceFactor(DS3D_IMMEDIATE); },
    [&] { return manager->SetRolloffFactor(2, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyRolloffFactor(DS3D_IMMEDIATE); },
    [&] { return manager->SetDopplerFactor(2, DS3D_IMMEDIATE); },
    [&] { return manager->ApplyDopplerFactor(DS3D_IMMEDIATE); },
    [&] { return manager->CommitListenerSettings(); },
    [&] { return manager->PlayPrimary(); },
    [&] { return manager->StopPrimary(); },
    [&] { return manager->SetSpeakerConfiguration(DSSPEAKER_STEREO); },
  };
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_EQ(operations[i](), E_FAIL) << "operation " << i;
  // The settings are kept all the same, for a listener there is not.
  EXPECT_EQ(manager->m_Listener.vPosition.z, 3.0f);
  // 2 is what SetDopplerFactor was given in the list above: the setter stores its value before the
  // missing device makes it answer E_FAIL.
  EXPECT_EQ(manager->m_Listener.flDopplerFactor, 2.0f);

  EXPECT_FALSE(manager->GetOutputMixer().IsOpen());
  EXPECT_FALSE(manager->GetMicrophoneMixer().IsOpen());
  EXPECT_EQ(manager->GetMixerControl(SPEAKERS, 0, MUTE, MIXER_SEARCH_BY_TYPE), nullptr);
  // With no mute control to be found, muting answers 0, the same as for speakers that were not
  // muted before.
  EXPECT_EQ(manager->MuteSpeakers(), 0);
  manager->UnmuteSpeakers();
  manager->DumpCaps();
  // Without a device DumpCaps leaves no file at all, not even an empty one.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

  // The device comes back for the next manager.
  manager.reset();
  // Made after the first manager is gone and with the driver variable restored, this shows that
  // the failed opening leaves nothing behind that blocks a later one.
  AUDIO_MANAGER again(nullptr);
  EXPECT_TRUE(again.HasDevice());
}

TEST_F(AUDIO_MANAGER_TEST, TheMicrophoneMixerOpensOnlyWithAWaveInDevice)
{
  MIXER_TABLE table = MixerDefaultTable();
  table.waveIn = MIXER_WAVE_IN::NONE;
  {
    // The inner scope destroys this manager before the table it was opened on is changed for the
    // next case.
    auto manager = Manager(table);
    EXPECT_TRUE(manager->GetOutputMixer().IsOpen());
    EXPECT_FALSE(manager->GetMicrophoneMixer().IsOpen());
    // An unopened microphone mixer can still be asked for its level and answers 0.
    EXPECT_EQ(manager->GetMicrophoneMixer().GetMicrophoneLevel(), 0.0f);
  }

  table.waveIn = MIXER_WAVE_IN::PRESENT;
  auto manager = Manager(table);
  MICROPHONE_MIXER& microphone = manager->GetMicrophoneMixer();
  ASSERT_TRUE(microphone.IsOpen());
  microphone.SetMicrophoneLevel(0.5f);
  EXPECT_NEAR(DirectSoundGetCaptureGain(), 0.5f, 0.001f);
  EXPECT_NEAR(microphone.GetMicrophoneLevel(), 0.5f, 0.001f);
  // The gain is changed behind the mixer's back, so reading 0.25 shows that the level comes from
  // the device and not from the last value set.
  DirectSoundSetCaptureGain(0.25f);
  EXPECT_NEAR(microphone.GetMicrophoneLevel(), 0.25f, 0.001f);
  // A level above the range is limited to full: 3.0 arrives as a gain of 1.0.
  microphone.SetMicrophoneLevel(3.0f);
  EXPECT_NEAR(DirectSoundGetCaptureGain(), 1.0f, 0.001f);

  // A wave-in mixer without a microphone volume leaves it unopened.
  table = Table({Destination(Line(WAVE_IN, "Wave In", 2, {Control(VOLUME, "Recording Volume")}))},
                MIXER_WAVE_IN::PRESENT);
  // The new manager is built before the assignment destroys the old one. From here on the
  // `microphone` reference points into the destroyed manager and must not be used.
  manager = Manager(table);
  EXPECT_TRUE(manager->GetOutputMixer().IsOpen());
  EXPECT_FALSE(manager->GetMicrophoneMixer().IsOpen());
}

// Two speaker destinations surround a wave-in one, so a search by type has candidates on several
// lines and the expected name shows which one wins.
TEST_F(AUDIO_MANAGER_TEST, SearchesFindTheLastMatchInDestinationLineAndControlOrder)
{
  const MIXER_TABLE table = Table(
    {
      Destination(Line(SPEAKERS, "Speakers A", 2, {Control(VOLUME, "Volume A"), Control(MUTE, "Mute A", UNIFORM)}),
                  {Line(WAVE_OUT, "Wave A", 2, {Control(MUTE, "Mute W", UNIFORM)})}),
      Destination(Line(WAVE_IN, "Wave In", 2, {Control(MUTE, "Mute X", UNIFORM)})),
      Destination(
        Line(SPEAKERS, "Speakers B", 2, {Control(MUTE, "Mute B1", UNIFORM), Control(MUTE, "Mute B2", UNIFORM)}),
        {Line(WAVE_OUT, "Wave B", 2, {Control(VOLUME, "Volume WB")})}),
    },
    MIXER_WAVE_IN::NONE);
  auto manager = Manager(table);
  ASSERT_TRUE(manager->GetOutputMixer().IsOpen());
  EXPECT_EQ(manager->GetOutputMixer().GetDestinationCount(), 3);
  // The ids are looked up by position: destination 0, its own line, control 1 is "Mute A";
  // destination 2, its first source, control 0 is "Volume WB".
  const DWORD muteA = IdOf(*manager, 0, 0, 1);
  const DWORD volumeWB = IdOf(*manager, 2, 1, 0);

  struct CASE
  {
    DWORD a, b, c;
    int mode;
    const char* found;
  };
  // By type, a is the destination's type, b the source's type or 0 for the destination's own line,
  // and c the control's type or id. By id only c counts, and the unknown mode 7 behaves the same
  // way. By index all three are positions, and the last three rows each go one past the end:
  // destinations run 0 to 2, the lines of destination 0 run 0 to 1, and so do its controls.
  const CASE cases[] = {
    {SPEAKERS, 0, MUTE, MIXER_SEARCH_BY_TYPE, "Mute B2"},
    {SPEAKERS, WAVE_OUT, MUTE, MIXER_SEARCH_BY_TYPE, "Mute W"},
    {SPEAKERS, WAVE_OUT, VOLUME, MIXER_SEARCH_BY_TYPE, "Volume WB"},
    {WAVE_IN, 0, MUTE, MIXER_SEARCH_BY_TYPE, "Mute X"},
    {SPEAKERS, 0, muteA, MIXER_SEARCH_BY_TYPE, "Mute A"}, // an id matches too
    {MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 0, MUTE, MIXER_SEARCH_BY_TYPE, "(none)"},
    {0, 0, volumeWB, MIXER_SEARCH_BY_ID, "Volume WB"},
    {0, 0, muteA, 7, "Mute A"},
    {0, 0, 9999, MIXER_SEARCH_BY_ID, "(none)"},
    {2, 0, 1, MIXER_SEARCH_BY_INDEX, "Mute B2"},
    {3, 0, 0, MIXER_SEARCH_BY_INDEX, "(none)"},
    {0, 2, 0, MIXER_SEARCH_BY_INDEX, "(none)"},
    {0, 0, 2, MIXER_SEARCH_BY_INDEX, "(none)"},
  };
  for (const CASE& test : cases)
    EXPECT_EQ(NameOf(*manager, test.a, test.b, test.c, test.mode), test.found)
      << test.a << " " << test.b << " " << test.c << " mode " << test.mode;

  // The request's details: one value for a uniform control, one per channel
  // otherwise.
  MIXER_CONTROL_REQUEST* request = manager->GetMixerControl(SPEAKERS, 0, MUTE, MIXER_SEARCH_BY_TYPE);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->details.cChannels, 1u);
  EXPECT_EQ(request->details.cMultipleItems, 0u);
  // 4 bytes is the size of one value, not of the whole block; the count of channels is kept
  // separately.
  EXPECT_EQ(request->details.cbDetails, 4u);
  manager->FreeMixerControl(request);
  request = manager->GetMixerControl(0, 0, volumeWB, MIXER_SEARCH_BY_ID);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->details.cChannels, 2u);
  manager->FreeMixerControl(request);

  // Muting takes the speakers' last mute control.
  EXPECT_EQ(manager->MuteSpeakers(), 0);
  EXPECT_EQ(manager->MuteSpeakers(), 1);
  request = manager->GetMixerControl(2, 0, 1, MIXER_SEARCH_BY_INDEX);
  // Starting from -1, which a mute never holds, a read that left the value untouched would be
  // noticed.
  LONG value = -1;
  ASSERT_TRUE(manager->GetMixerControlValue(request, &value, 0));
  EXPECT_EQ(value, 1);
  manager->UnmuteSpeakers();
  // The same request is read again after unmuting and shows 0, so a read fetches the current value
  // instead of repeating the one it got before.
  ASSERT_TRUE(manager->GetMixerControlValue(request, &value, 0));
  EXPECT_EQ(value, 0);
  manager->FreeMixerControl(request);
}

// The one line carries three layouts: control 0 has a value for each of two channels, control 1 a
// single row of four items, and control 2 a row of three items for each channel.
TEST_F(AUDIO_MANAGER_TEST, ValuesGoToOneChannelAllChannelsOrOneListItem)
{
  MIXER_TABLE_CONTROL uniformList = Control(MUX, "Source", UNIFORM | MULTIPLE);
  uniformList.items = {"Microphone", "Line In", "CD", "Aux"};
  MIXER_TABLE_CONTROL channelList = Control(MIXERCONTROL_CONTROLTYPE_MIXER, "Mix", MULTIPLE);
  channelList.items = {"A", "B", "C"};
  const MIXER_TABLE table =
    Table({Destination(Line(WAVE_IN, "Wave In", 2, {Control(VOLUME, "Level", 0, 500), uniformList, channelList}))},
          MIXER_WAVE_IN::NONE);
  auto manager = Manager(table);
  AUDIO_MIXER& mixer = manager->GetOutputMixer();

  MIXER_CONTROL_REQUEST* list = mixer.GetMixerControl(0, 0, 1, MIXER_SEARCH_BY_INDEX);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->details.cMultipleItems, 4u);
  // For a list the value is the item's index: 2 picks "CD", which turns the row into 0, 0, 1, 0
  // and clears the others.
  ASSERT_TRUE(mixer.SetMixerControlValue(list, 2, 0));
  EXPECT_EQ(list->values, (std::vector<LONG>{0, 0, 1, 0}));
  // A second request starts without the first one's values, so finding item 2 through it proves
  // that the choice reached the mixer and not just the first request's buffer.
  MIXER_CONTROL_REQUEST* fresh = mixer.GetMixerControl(0, 0, 1, MIXER_SEARCH_BY_INDEX);
  LONG value = -1;
  ASSERT_TRUE(mixer.GetMixerControlValue(fresh, &value, 0));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(fresh->values, (std::vector<LONG>{0, 0, 1, 0}));
  mixer.FreeMixerControl(fresh);
  mixer.FreeMixerControl(list);

  // A list on each channel selects the item on both.
  list = mixer.GetMixerControl(0, 0, 2, MIXER_SEARCH_BY_INDEX);
  ASSERT_NE(list, nullptr);
  // Three items on two channels make six values, one channel's row after the other. Item 1 is
  // therefore set at positions 1 and 4.
  ASSERT_TRUE(mixer.SetMixerControlValue(list, 1, 0));
  ASSERT_TRUE(mixer.GetMixerControlValue(list, &value, 2));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(list->values, (std::vector<LONG>{0, 1, 0, 0, 1, 0}));
  mixer.FreeMixerControl(list);

  // One channel changes alone; channel 0 (or one out of range) means all.
  MIXER_CONTROL_REQUEST* level = mixer.GetMixerControl(0, 0, 0, MIXER_SEARCH_BY_INDEX);
  ASSERT_NE(level, nullptr);
  // Only channel 2 changes, which leaves the pair at 500 and 1000.
  ASSERT_TRUE(mixer.SetMixerControlValue(level, 1000, 2));
  struct READ
  {
    int channel;
    LONG value;
  };
  // Channels 1 and 2 read their own values, while 0 and the out-of-range 3 both read 1000. With
  // these numbers that fits the larger value as well as the last channel's.
  for (const READ& read : {READ{1, 500}, READ{2, 1000}, READ{0, 1000}, READ{3, 1000}})
  {
    ASSERT_TRUE(mixer.GetMixerControlValue(level, &value, read.channel));
    EXPECT_EQ(value, read.value) << "channel " << read.channel;
  }
  ASSERT_TRUE(mixer.SetMixerControlValue(level, 300, 0));
  for (int channel : {1, 2})
  {
    ASSERT_TRUE(mixer.GetMixerControlValue(level, &value, channel));
    EXPECT_EQ(value, 300);
  }
  // The line has two channels, so 5 is out of range and the write goes to both; channel 1 reading
  // 700 shows it.
  ASSERT_TRUE(mixer.SetMixerControlValue(level, 700, 5));
  ASSERT_TRUE(mixer.GetMixerControlValue(level, &value, 1));
  EXPECT_EQ(value, 700);
  mixer.FreeMixerControl(level);

  // A null request, which is what a failed search gives, is refused with false, so a caller may
  // pass a search result straight on.
  EXPECT_FALSE(mixer.SetMixerControlValue(nullptr, 1, 0));
  EXPECT_FALSE(mixer.GetMixerControlValue(nullptr, &value, 0));
}

TEST_F(AUDIO_MANAGER_TEST, SpeakerConfigurationZeroAppliesTheStoredOne)
{
  AUDIO_MANAGER manager(nullptr);
  ASSERT_TRUE(manager.HasDevice());
  IDirectSound8* device = nullptr;
  // A second device object sees the same speaker setting as the manager's, so it serves both to
  // check what the manager wrote and to change it from outside.
  ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
  // Kept for the end of the test, because the fixture does not save the speaker configuration.
  const DWORD original = manager.GetSpeakerConfig();

  EXPECT_EQ(manager.SetSpeakerConfiguration(DSSPEAKER_MONO), DS_OK);
  EXPECT_EQ(manager.GetSpeakerConfig(), DSSPEAKER_MONO);
  DWORD seen = 0;
  ASSERT_EQ(device->GetSpeakerConfig(&seen), DS_OK);
  EXPECT_EQ(seen, DSSPEAKER_MONO);

  // Someone else changes the device; zero puts the manager's choice back.
  ASSERT_EQ(device->SetSpeakerConfig(DSSPEAKER_HEADPHONE), DS_OK);
  EXPECT_EQ(manager.SetSpeakerConfiguration(0), DS_OK);
  EXPECT_EQ(manager.GetSpeakerConfig(), DSSPEAKER_MONO);
  ASSERT_EQ(device->GetSpeakerConfig(&seen), DS_OK);
  EXPECT_EQ(seen, DSSPEAKER_MONO);

  // Put back through the second device, so that later tests start from the configuration this one
  // found.
  device->SetSpeakerConfig(original);
  device->Release();
}

TEST_F(AUDIO_MANAGER_TEST, DumpCapsWritesANewFileInTheTemporaryFolder)
{
  TEMP_FOLDER folder;
  SCOPED_VARIABLE tmp("TMPDIR", folder.Path().string());
  // The controls cover the different wordings of the dump: a disabled one, one of a custom type
  // without units, and a list with several items flagged.
  MIXER_TABLE_CONTROL disabled = Control(MIXERCONTROL_CONTROLTYPE_PEAKMETER, "Peak", MIXERCONTROL_CONTROLF_DISABLED);
  MIXER_TABLE_CONTROL custom = Control(0, "Custom", UNIFORM);
  MIXER_TABLE_CONTROL list = Control(MUX, "Source", UNIFORM | MULTIPLE);
  list.items = {"Microphone"};
  const MIXER_TABLE table =
    Table({Destination(Line(SPEAKERS, "Speakers", 2, {Control(VOLUME, "Volume"), disabled}),
                       {Line(WAVE_OUT, "Wave", 1, {custom})}),
           Destination(Line(WAVE_IN, "Wave In", 2, {list}))},
          MIXER_WAVE_IN::NONE);
  auto manager = Manager(table);

  // Someone's link where the file would go is neither followed nor replaced.
  const std::filesystem::path target = folder.WriteFile("elsewhere/target.txt", "keep");
  std::filesystem::create_symlink(target, folder.Path() / "caps.txt");
  // The link already takes the name caps.txt, so the first dump moves on to caps_1.txt and the
  // second, finding that taken as well, to caps_2.txt.
  manager->DumpCaps();
  manager->DumpCaps();
  EXPECT_EQ(folder.ReadFile("elsewhere/target.txt"), "keep");
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / "caps_1.txt"));
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / "caps_2.txt"));
  const std::string text = folder.ReadFile("caps_1.txt");
  EXPECT_EQ(folder.ReadFile("caps_2.txt"), text);

  IDirectSound8* device = nullptr;
  // The capabilities depend on the sound device in use, so the expected numbers are read from a
  // second device object instead of being written into the test.
  ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
  DSCAPS caps = {};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(device->GetCaps(&caps), DS_OK);
  device->Release();
  const std::string start = "\n************ SoundCard Capabilities ************\n";
  EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
  // Checked in both directions: the warning must be there when the driver is emulated and must be
  // absent when it is not.
  EXPECT_EQ(text.find("!!Device does NOT have DirectSound driver installed!!\n") != std::string::npos,
            (caps.dwFlags & DSCAPS_EMULDRIVER) != 0);
  const std::string yes16 = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? "Yes" : "No";
  const std::string yes8 = (caps.dwFlags & DSCAPS_PRIMARY8BIT) ? "Yes" : "No";
  EXPECT_NE(text.find("Primary 16bit : " + yes16 + "   Primary 8bit   : " + yes8 + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Minimum/maximum secondary buffer sample rates : " +
                      std::to_string(caps.dwMinSecondarySampleRate) + "Hz - " +
                      std::to_string(caps.dwMaxSecondarySampleRate) + "Hz\n"),
            std::string::npos)
    << text;
  // The used memory is not a field of its own; it is the total less the free bytes.
  EXPECT_NE(text.find("Total/used h/w memory : " + std::to_string(caps.dwTotalHwMemBytes) + "/" +
                      std::to_string(caps.dwTotalHwMemBytes - caps.dwFreeHwMemBytes) + "\n"),
            std::string::npos)
    << text;
  EXPECT_NE(text.find("S/w buffer CPU mixing overhead : " + std::to_string(caps.dwPlayCpuOverheadSwBuffers) + "%\n"),
            std::string::npos)
    << text;

  // The expected end of the file, which depends on the test table alone. "disabled" stands where
  // the other controls say uniform or non uniform, and the custom control has nothing between its
  // slashes because its type names no units.
  const std::string mixers = "************************************************\n\n"
                             "\n************ Mixer Details ************\n"
                             "Speakers  - 2 channels\n"
                             "\tLine 'Speakers' - 2 channels\n"
                             "\t\tControl 'Volume' - fader/unsigned/non uniform\n"
                             "\t\tControl 'Peak' - meter/signed/disabled\n"
                             "\tLine 'Wave' - 1 channels\n"
                             "\t\tControl 'Custom' - custom//uniform\n"
                             "Wave In  - 2 channels\n"
                             "\tLine 'Wave In' - 2 channels\n"
                             "\t\tControl 'Source' - list/boolean/uniform/multiple\n"
                             "************************************************\n\n"
                             // The microphone mixer, unopened without wave-in.
                             "\n************ Mixer Details ************\n"
                             "************************************************\n\n";
  // A fatal check, because for a shorter text the unsigned subtraction below would wrap round and
  // substr would throw instead of giving a readable failure.
  ASSERT_GE(text.size(), mixers.size());
  EXPECT_EQ(text.substr(text.size() - mixers.size()), mixers);
}

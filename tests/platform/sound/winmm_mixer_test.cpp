// The wave mixer calls over our mixer table: lines and controls as the
// snapshot reads them, values that reach the sound device's master gain,
// mute and capture gain, wave-in availability and the calls' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/dsound.h"
#include "platform/sound/winmm_mixer.h"
#include "platform/window/message_queue.h"
#include "platform/window/window_class.h"

namespace
{
HMIXEROBJ Object(HMIXER mixer)
{
  return static_cast<HMIXEROBJ>(mixer);
}

// The object argument can be a device number or a handle; this flag says it is a handle.
constexpr DWORD BY_HANDLE = MIXER_OBJECTF_HMIXER;

// The sound device's levels outlive a test, so the fixture saves them before and puts them back
// after. Each test starts with the default table and an open handle on mixer 0.
class WINMM_MIXER : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Volume = DirectSoundGetMasterVolume();
    m_Mute = DirectSoundGetMasterMute();
    m_Gain = DirectSoundGetCaptureGain();
    // This comes before the open because installing a table makes handles opened earlier invalid.
    MixerInstallTable(nullptr);
    ASSERT_EQ(mixerOpen(&m_Mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }
  void TearDown() override
  {
    if (m_Mixer)
      mixerClose(m_Mixer);
    MixerInstallTable(nullptr);
    DirectSoundSetMasterVolume(m_Volume);
    DirectSoundSetMasterMute(m_Mute);
    DirectSoundSetCaptureGain(m_Gain);
  }

  // A negative source asks for the destination line itself; zero or more asks for that source
  // under the destination.
  MIXERLINE Line(DWORD destination, int source = -1)
  {
    MIXERLINE line = {};
    line.cbStruct = sizeof(line);
    line.dwDestination = destination;
    line.dwSource = source < 0 ? 0 : static_cast<DWORD>(source);
    const DWORD query = source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE;
    // EXPECT is used because gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns one.
    EXPECT_EQ(mixerGetLineInfoA(Object(m_Mixer), &line, BY_HANDLE | query), MMSYSERR_NOERROR);
    return line;
  }

  std::vector<MIXERCONTROL> Controls(const MIXERLINE& line)
  {
    std::vector<MIXERCONTROL> controls(line.cControls);
    MIXERLINECONTROLS list = {};
    list.cbStruct = sizeof(list);
    list.dwLineID = line.dwLineID;
    // The count must equal the line's own number of controls: a query for all of them with one too
    // many is refused, as RefusesWhatItCannotAnswer checks.
    list.cControls = line.cControls;
    list.cbmxctrl = sizeof(MIXERCONTROL);
    list.pamxctrl = controls.data();
    EXPECT_EQ(mixerGetLineControlsA(Object(m_Mixer), &list, BY_HANDLE | MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_NOERROR);
    return controls;
  }

  // The control of a given type on a line.
  MIXERCONTROL ControlOf(const MIXERLINE& line, DWORD type)
  {
    for (const MIXERCONTROL& control : Controls(line))
      if (control.dwControlType == type)
        return control;
    ADD_FAILURE() << "no control of type " << std::hex << type << " on " << line.szName;
    // The failure is already recorded, so the test goes on with a zeroed control.
    return {};
  }

  MMRESULT Values(DWORD control, DWORD channels, DWORD items, std::vector<LONG>& values, bool set)
  {
    // There is one LONG per channel and item, with an item count of 0 for controls that are not
    // lists: 2 channels and 0 items need 2 values, 1 channel and 3 items need 3. Resizing keeps
    // the values already given, so a set sends them and fills any extra slots with zero.
    values.resize(static_cast<size_t>(channels) * std::max<DWORD>(items, 1));
    MIXERCONTROLDETAILS details = {};
    details.cbStruct = sizeof(details);
    details.dwControlID = control;
    details.cChannels = channels;
    details.cMultipleItems = items;
    details.cbDetails = sizeof(LONG);
    details.paDetails = values.data();
    return set ? mixerSetControlDetails(Object(m_Mixer), &details, BY_HANDLE | MIXER_SETCONTROLDETAILSF_VALUE)
               : mixerGetControlDetailsA(Object(m_Mixer), &details, BY_HANDLE | MIXER_GETCONTROLDETAILSF_VALUE);
  }

  HMIXER m_Mixer = nullptr;
  float m_Volume = 1.0f;
  bool m_Mute = false;
  float m_Gain = 1.0f;
};
} // namespace

TEST_F(WINMM_MIXER, TheMachinesMixerHasSpeakersAndWaveInWithAMicrophone)
{
  EXPECT_EQ(mixerGetNumDevs(), 1u);
  MIXERCAPS caps = {};
  ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Varnel Mixer");
  EXPECT_EQ(caps.cDestinations, 2u);
  MIXERCAPS byHandle = {};
  // The device argument also takes an open handle cast to an integer. Both structures start
  // zeroed, so memcmp can compare them whole, with the bytes after the name included.
  ASSERT_EQ(mixerGetDevCapsA(reinterpret_cast<uintptr_t>(m_Mixer), &byHandle, sizeof(byHandle)), MMSYSERR_NOERROR);
  EXPECT_EQ(std::memcmp(&caps, &byHandle, sizeof(caps)), 0);

  const MIXERLINE speakers = Line(0);
  EXPECT_EQ(speakers.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(speakers.cChannels, 2u);
  EXPECT_EQ(speakers.fdwLine & MIXERLINE_LINEF_SOURCE, 0u);
  const MIXERCONTROL volume = ControlOf(speakers, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(volume.Bounds.lMinimum, 0);
  EXPECT_EQ(volume.Bounds.lMaximum, 65535);
  const MIXERCONTROL mute = ControlOf(speakers, MIXERCONTROL_CONTROLTYPE_MUTE);
  // A uniform control has one value for all channels, which is why the mute is read and set with a
  // channel count of 1 elsewhere.
  EXPECT_EQ(mute.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM, MIXERCONTROL_CONTROLF_UNIFORM);

  const MIXERLINE waveIn = Line(1);
  EXPECT_EQ(waveIn.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  bool microphone = false;
  for (DWORD source = 0; source < waveIn.cConnections; ++source)
  {
    const MIXERLINE line = Line(1, static_cast<int>(source));
    EXPECT_EQ(line.fdwLine & MIXERLINE_LINEF_SOURCE, MIXERLINE_LINEF_SOURCE);
    EXPECT_EQ(line.dwDestination, 1u);
    if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)
    {
      microphone = true;
      // The result is not needed: ControlOf reports a failure itself when the microphone has no
      // volume.
      ControlOf(line, MIXERCONTROL_CONTROLTYPE_VOLUME);
    }
    // A line found by its id, or by its type, is the same line.
    MIXERLINE again = {};
    again.cbStruct = sizeof(again);
    // Only the size and the line id are filled in, so every other field that matches must have
    // come from the call.
    again.dwLineID = line.dwLineID;
    ASSERT_EQ(mixerGetLineInfoA(Object(m_Mixer), &again, BY_HANDLE | MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
    EXPECT_EQ(std::memcmp(&again, &line, sizeof(line)), 0);
  }
  EXPECT_TRUE(microphone);
}

TEST_F(WINMM_MIXER, SpeakerAndMicrophoneControlsActOnTheSoundDevice)
{
  const MIXERCONTROL volume = ControlOf(Line(0), MIXERCONTROL_CONTROLTYPE_VOLUME);
  const MIXERCONTROL mute = ControlOf(Line(0), MIXERCONTROL_CONTROLTYPE_MUTE);
  MIXERLINE microphoneLine = {};
  microphoneLine.cbStruct = sizeof(microphoneLine);
  microphoneLine.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  ASSERT_EQ(mixerGetLineInfoA(Object(m_Mixer), &microphoneLine, BY_HANDLE | MIXER_GETLINEINFOF_COMPONENTTYPE),
            MMSYSERR_NOERROR);
  const MIXERCONTROL microphone = ControlOf(microphoneLine, MIXERCONTROL_CONTROLTYPE_VOLUME);

  // The louder channel is 32767 of 65535, about 0.5; the quieter one, 16383, would give 0.25.
  std::vector<LONG> values = {65535 / 4, 65535 / 2};
  ASSERT_EQ(Values(volume.dwControlID, 2, 0, values, true), MMSYSERR_NOERROR);
  // One gain for both channels: the louder one.
  EXPECT_NEAR(DirectSoundGetMasterVolume(), 0.5f, 0.001f);
  // Changing the gain behind the mixer's back shows that a read asks the device and does not
  // return the last value set. 0.25 of 65535 is 16383.75, so a tolerance of 1 allows either
  // rounding.
  DirectSoundSetMasterVolume(0.25f);
  ASSERT_EQ(Values(volume.dwControlID, 2, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_NEAR(values[0], 65535 / 4, 1);
  EXPECT_EQ(values[0], values[1]);

  values = {1};
  ASSERT_EQ(Values(mute.dwControlID, 1, 0, values, true), MMSYSERR_NOERROR);
  EXPECT_TRUE(DirectSoundGetMasterMute());
  DirectSoundSetMasterMute(false);
  ASSERT_EQ(Values(mute.dwControlID, 1, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values[0], 0);

  values = {65535};
  ASSERT_EQ(Values(microphone.dwControlID, 1, 0, values, true), MMSYSERR_NOERROR);
  EXPECT_NEAR(DirectSoundGetCaptureGain(), 1.0f, 0.001f);
  // 0.1 of 65535 is 6553.5, again within 1 whichever way it is rounded.
  DirectSoundSetCaptureGain(0.1f);
  ASSERT_EQ(Values(microphone.dwControlID, 1, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_NEAR(values[0], 6554, 1);

  // Out-of-range volumes are held to the control's bounds.
  values = {-5, 70000};
  ASSERT_EQ(Values(volume.dwControlID, 2, 0, values, true), MMSYSERR_NOERROR);
  EXPECT_NEAR(DirectSoundGetMasterVolume(), 1.0f, 0.001f);
}

TEST_F(WINMM_MIXER, StoredValuesKeepTheirChannelsAndListItems)
{
  MIXER_TABLE table;
  // A fixed answer in the table keeps the result from depending on whether this machine can
  // record.
  table.waveIn = MIXER_WAVE_IN::PRESENT;
  MIXER_TABLE_DEVICE device;
  device.name = "Test Mixer";
  MIXER_TABLE_DESTINATION destination;
  destination.line.componentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  destination.line.name = "Wave In";
  destination.line.channels = 2;
  MIXER_TABLE_CONTROL volume;
  volume.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  volume.name = "Balance";
  volume.maximum = 100;
  volume.initial = 40;
  MIXER_TABLE_CONTROL list;
  list.type = MIXERCONTROL_CONTROLTYPE_MUX;
  list.flags = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
  list.name = "Source";
  list.maximum = 1;
  list.items = {"One", "Two", "Three"};
  // For the list, the initial value is the index of the selected item, so 1 reads back as {0, 1,
  // 0}. For the volume above it is the level that both channels start with.
  list.initial = 1;
  destination.line.controls = {volume, list};
  device.destinations.push_back(destination);
  table.devices.push_back(device);
  MixerInstallTable(&table);
  // The table changed under the handle: it no longer names a mixer.
  std::vector<LONG> values;
  EXPECT_EQ(Values(1, 2, 0, values, false), MMSYSERR_INVALHANDLE);
  mixerClose(m_Mixer);
  // The new handle replaces the stale one in the fixture, so TearDown closes the one that is open.
  ASSERT_EQ(mixerOpen(&m_Mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

  const std::vector<MIXERCONTROL> controls = Controls(Line(0));
  ASSERT_EQ(controls.size(), 2u);
  ASSERT_EQ(Values(controls[0].dwControlID, 2, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values, (std::vector<LONG>{40, 40}));
  values = {10, 90};
  ASSERT_EQ(Values(controls[0].dwControlID, 2, 0, values, true), MMSYSERR_NOERROR);
  // Clearing the vector makes sure the values compared come from the mixer and not from the set
  // before.
  values = {};
  ASSERT_EQ(Values(controls[0].dwControlID, 2, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values, (std::vector<LONG>{10, 90}));
  // One channel given for both sets both alike.
  values = {55};
  // The read that follows grows the vector to {55, 0}, so the second 55 can only come from the
  // stored value.
  ASSERT_EQ(Values(controls[0].dwControlID, 1, 0, values, true), MMSYSERR_NOERROR);
  ASSERT_EQ(Values(controls[0].dwControlID, 2, 0, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values, (std::vector<LONG>{55, 55}));

  EXPECT_EQ(controls[1].cMultipleItems, 3u);
  ASSERT_EQ(Values(controls[1].dwControlID, 1, 3, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values, (std::vector<LONG>{0, 1, 0}));
  // The 7 is above the list's maximum of 1 and reads back as 1. Selecting the third item also
  // clears the second, which was selected at first.
  values = {0, 0, 7};
  ASSERT_EQ(Values(controls[1].dwControlID, 1, 3, values, true), MMSYSERR_NOERROR);
  ASSERT_EQ(Values(controls[1].dwControlID, 1, 3, values, false), MMSYSERR_NOERROR);
  EXPECT_EQ(values, (std::vector<LONG>{0, 0, 1}));

  std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(3);
  MIXERCONTROLDETAILS details = {};
  details.cbStruct = sizeof(details);
  details.dwControlID = controls[1].dwControlID;
  details.cChannels = 1;
  details.cMultipleItems = 3;
  // A text query fills one text structure per item, so the element size is that of the structure
  // and not of a LONG.
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXT);
  details.paDetails = texts.data();
  ASSERT_EQ(mixerGetControlDetailsA(Object(m_Mixer), &details, BY_HANDLE | MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MMSYSERR_NOERROR);
  EXPECT_STREQ(texts[0].szName, "One");
  EXPECT_STREQ(texts[2].szName, "Three");
}

TEST_F(WINMM_MIXER, RefusesWhatItCannotAnswer)
{
  HMIXER none = nullptr;
  EXPECT_EQ(mixerOpen(&none, 1, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(none, nullptr);
  MIXERCAPS caps = {};
  EXPECT_EQ(mixerGetDevCapsA(7, &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);

  MIXERLINE line = {};
  // Each refusal below spoils one thing and the size is put right afterwards, so the error has a
  // single cause. With no query flag the call looks up a destination.
  line.cbStruct = sizeof(line) - 1;
  EXPECT_EQ(mixerGetLineInfoA(Object(m_Mixer), &line, BY_HANDLE), MMSYSERR_INVALPARAM);
  line.cbStruct = sizeof(line);
  // The destinations are 0 and 1, so 2 is the first number out of range.
  line.dwDestination = 2;
  EXPECT_EQ(mixerGetLineInfoA(Object(m_Mixer), &line, BY_HANDLE), MMSYSERR_INVALPARAM);
  line.dwDestination = 0;
  line.dwSource = 5;
  EXPECT_EQ(mixerGetLineInfoA(Object(m_Mixer), &line, BY_HANDLE | MIXER_GETLINEINFOF_SOURCE), MMSYSERR_INVALPARAM);
  line.dwLineID = 0x12345678;
  EXPECT_EQ(mixerGetLineInfoA(Object(m_Mixer), &line, BY_HANDLE | MIXER_GETLINEINFOF_LINEID), MIXERR_INVALLINE);
  // By id instead of by handle.
  line.dwDestination = 1;
  // With this flag the null object is read as device number 0. The source and line id left over
  // from the refused queries play no part in a destination lookup.
  EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
  EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);

  const MIXERLINE speakers = Line(0);
  std::vector<MIXERCONTROL> controls(speakers.cControls + 1);
  MIXERLINECONTROLS list = {};
  list.cbStruct = sizeof(list);
  list.dwLineID = speakers.dwLineID;
  // The vector really has room for the extra entry, so it is the count that is refused and not a
  // short buffer.
  list.cControls = speakers.cControls + 1;
  list.cbmxctrl = sizeof(MIXERCONTROL);
  list.pamxctrl = controls.data();
  EXPECT_EQ(mixerGetLineControlsA(Object(m_Mixer), &list, BY_HANDLE), MMSYSERR_INVALPARAM);
  list.cControls = 1;
  list.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
  EXPECT_EQ(mixerGetLineControlsA(Object(m_Mixer), &list, BY_HANDLE | MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MIXERR_INVALCONTROL);
  list.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
  ASSERT_EQ(mixerGetLineControlsA(Object(m_Mixer), &list, BY_HANDLE | MIXER_GETLINECONTROLSF_ONEBYTYPE),
            MMSYSERR_NOERROR);
  const DWORD muteId = controls[0].dwControlID;
  // A lookup by control id needs no line id. It is an output here, cleared first so that the check
  // below sees what the call wrote.
  list.dwLineID = 0;
  list.dwControlID = muteId;
  ASSERT_EQ(mixerGetLineControlsA(Object(m_Mixer), &list, BY_HANDLE | MIXER_GETLINECONTROLSF_ONEBYID),
            MMSYSERR_NOERROR);
  EXPECT_EQ(list.dwLineID, speakers.dwLineID);

  const MIXERCONTROL volume = ControlOf(speakers, MIXERCONTROL_CONTROLTYPE_VOLUME);
  std::vector<LONG> values;
  EXPECT_EQ(Values(9999, 1, 0, values, false), MIXERR_INVALCONTROL);
  EXPECT_EQ(Values(volume.dwControlID, 3, 0, values, false), MMSYSERR_INVALPARAM); // more channels than the line
  EXPECT_EQ(Values(volume.dwControlID, 0, 0, values, true), MMSYSERR_INVALPARAM);
  const MIXERCONTROL mux = ControlOf(Line(1), MIXERCONTROL_CONTROLTYPE_MUX);
  // One item more than the list holds is refused, as one channel too many is on the volume.
  EXPECT_EQ(Values(mux.dwControlID, 1, mux.cMultipleItems + 1, values, false), MMSYSERR_INVALPARAM);

  // A closed handle is no handle.
  HMIXER closed = nullptr;
  ASSERT_EQ(mixerOpen(&closed, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(mixerClose(closed), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerClose(closed), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mixerGetLineInfoA(Object(closed), &line, BY_HANDLE), MMSYSERR_INVALHANDLE);
}

TEST_F(WINMM_MIXER, AWaveInHandleNamesItsMixerAndOpensOnlyWithACaptureDevice)
{
  // The fields agree with each other: 2 channels of 16 bits make 4-byte frames, and 44100 frames a
  // second make 176400 bytes.
  const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  MIXER_TABLE table = MixerDefaultTable();
  table.waveIn = MIXER_WAVE_IN::PRESENT;
  MixerInstallTable(&table);
  HWAVEIN waveIn = nullptr;
  ASSERT_EQ(waveInOpen(&waveIn, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // 99 is no valid answer, so the 0 checked below must have been written by the call.
  UINT id = 99;
  EXPECT_EQ(mixerGetID(static_cast<HMIXEROBJ>(waveIn), &id, MIXER_OBJECTF_HWAVEIN), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  EXPECT_EQ(waveInClose(waveIn), MMSYSERR_NOERROR);
  EXPECT_EQ(mixerGetID(static_cast<HMIXEROBJ>(waveIn), &id, MIXER_OBJECTF_HWAVEIN), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(waveIn), MMSYSERR_INVALHANDLE);

  WAVEFORMATEX odd = format;
  // Two 16-bit channels need 4 bytes a frame, so 3 contradicts the rest of the format.
  odd.nBlockAlign = 3;
  EXPECT_EQ(waveInOpen(&waveIn, WAVE_MAPPER, &odd, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(waveInOpen(&waveIn, 4, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);

  table.waveIn = MIXER_WAVE_IN::NONE;
  MixerInstallTable(&table);
  EXPECT_EQ(waveInOpen(&waveIn, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  // The variable held the closed handle from the first open; a failed open leaves null in it.
  EXPECT_EQ(waveIn, nullptr);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  // The null object stands for wave-in device 0, which does not exist while the table reports
  // none.
  EXPECT_EQ(mixerGetID(nullptr, &id, MIXER_OBJECTF_WAVEIN), MMSYSERR_BADDEVICEID);

  // Asked of the sound device: wave-in opens exactly when a capture buffer
  // can be made.
  MixerInstallTable(nullptr);
  IDirectSoundCapture8* capture = nullptr;
  bool canCapture = false;
  if (SUCCEEDED(DirectSoundCaptureCreate8(nullptr, &capture, nullptr)) && capture)
  {
    WAVEFORMATEX wanted = format;
    DSCBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwBufferBytes = 4096;
    desc.lpwfxFormat = &wanted;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    // Creating the capture object is not proof enough; whether a buffer can be made in this format
    // decides the expected result.
    canCapture = SUCCEEDED(capture->CreateCaptureBuffer(&desc, &buffer, nullptr));
    if (buffer)
      buffer->Release();
    // The probe lets go of the buffer and then the capture object before wave-in is opened, so it
    // does not hold the device during the real check.
    capture->Release();
  }
  const MMRESULT opened = waveInOpen(&waveIn, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  // Either outcome passes as long as both sides agree, so the test also runs on machines that
  // cannot record.
  EXPECT_EQ(opened == MMSYSERR_NOERROR, canCapture);
  if (opened == MMSYSERR_NOERROR)
    waveInClose(waveIn);
}

TEST_F(WINMM_MIXER, ACallbackWindowHearsOfEveryChange)
{
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &DefWindowProcA;
  windowClass.lpszClassName = "MixerTestClass";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "MixerTestClass", "Mixer", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                nullptr);
  if (!window)
  {
    // GTEST_SKIP returns from the test at once, so the class has to be unregistered first.
    UnregisterClassA("MixerTestClass", nullptr);
    GTEST_SKIP() << "no window can be made here";
  }
  // Creating the window may have queued messages; the checks below start from an empty queue.
  DropQueuedMessages(nullptr);
  HMIXER watched = nullptr;
  ASSERT_EQ(mixerOpen(&watched, 0, reinterpret_cast<uintptr_t>(window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);

  // Set through the fixture's handle, which has no window: the watcher hears.
  const MIXERCONTROL mute = ControlOf(Line(0), MIXERCONTROL_CONTROLTYPE_MUTE);
  std::vector<LONG> values = {1};
  ASSERT_EQ(Values(mute.dwControlID, 1, 0, values, true), MMSYSERR_NOERROR);
  MSG message = {};
  // Both ends of the filter are the same message, so nothing else can match. PM_REMOVE takes it
  // off the queue, which lets the second peek prove that one change posts one message.
  ASSERT_TRUE(PeekMessageA(&message, window, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE));
  // The message carries the handle that watches, not the one the change was made through, and the
  // id of the changed control.
  EXPECT_EQ(message.wParam, reinterpret_cast<WPARAM>(watched));
  EXPECT_EQ(message.lParam, static_cast<LPARAM>(mute.dwControlID));
  EXPECT_FALSE(PeekMessageA(&message, window, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE));

  // A refused change tells no one.
  EXPECT_EQ(Values(mute.dwControlID, 3, 0, values, true), MMSYSERR_INVALPARAM);
  EXPECT_FALSE(PeekMessageA(&message, window, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE));

  // The watching handle is closed while its window still exists, so no later change is reported to
  // a destroyed window. The last drop keeps leftovers away from other tests.
  mixerClose(watched);
  DestroyWindow(window);
  UnregisterClassA("MixerTestClass", nullptr);
  DropQueuedMessages(nullptr);
}

/*
 * Answers the Windows mixer and wave-in calls from records kept in memory. A table of devices,
 * lines and controls is built into live records, and one process-wide state, made on first use,
 * holds them with the open handles under a single mutex. A query resolves its object argument to a
 * mixer index, finds a line or control there and copies it into the caller's record. Setting a
 * control stores the values, passes them on to the sound device if the control is bound to it, and
 * posts window messages once the lock is dropped. Installing another table rebuilds the records
 * and makes mixer handles opened earlier stale.
 */
#include "platform/sound/winmm_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/sound/dsound.h"
#include "platform/window/message_queue.h"

// What an HMIXER points to. Calls look the pointer up in MIXER_SYSTEM::handles before they read
// any field, so a closed or made-up handle is refused without being dereferenced.
struct MIXER_DEVICE
{
  UINT id;
  // The table generation at the time of opening; ResolveMixer refuses the handle once a newer
  // table is installed.
  uint64_t generation;
  // The window told of control changes, or null when the handle was opened without
  // CALLBACK_WINDOW.
  HWND window;
};

struct WAVE_IN_DEVICE
{
  // Index of the owning mixer, copied from the table at opening. It is checked against the present
  // mixer count at each use, not here.
  UINT mixer;
};

namespace
{

// One control as callers see it, together with its present values. The values lie channel by
// channel: item i of channel c is at values[c * max(items, 1) + i].
struct LIVE_CONTROL
{
  MIXERCONTROL control;
  MIXER_BINDING binding;
  // This can be less than the channel count of the line. The details calls map a caller's channels
  // onto the stored ones.
  DWORD channels; // stored channels: 1 for a uniform control
  DWORD items;    // 0 for a plain control
  std::vector<std::string> itemNames;
  std::vector<LONG> values; // channels x max(items, 1)
};

struct LIVE_LINE
{
  MIXERLINE line;
  // Indices are used rather than pointers because the control vector grows while the mixer is
  // being built, which would leave pointers dangling.
  std::vector<size_t> controls; // indices into LIVE_MIXER::controls
};

struct LIVE_MIXER
{
  MIXERCAPS caps;
  // Per destination: the destination line, then its sources.
  std::vector<std::vector<LIVE_LINE>> destinations;
  std::vector<LIVE_CONTROL> controls;
};

// The whole state of the layer. The lock guards the members below it, and functions that take a
// MIXER_SYSTEM& expect the caller to hold it already.
struct MIXER_SYSTEM
{
  std::mutex lock;
  // The installed table is kept after the mixers are built because the wave-in settings are still
  // read from it.
  MIXER_TABLE table;
  std::vector<LIVE_MIXER> mixers;
  // Raised by each install, so it is 1 once the first table is in place.
  uint64_t generation = 0;
  // Handles given out and not yet closed. Membership is the test of whether a pointer may be
  // dereferenced.
  std::set<const MIXER_DEVICE*> handles;
  std::set<const WAVE_IN_DEVICE*> waveIns;
};

// Fills the high half of a destination's line id, where a source line has its source number, so
// the two kinds of id stay apart.
constexpr DWORD DESTINATION_LINE_ID = 0xFFFF0000;

// Cuts the name to size - 1 bytes and zeroes the rest, so the result is terminated and holds no
// stale bytes. "Recording Source" has 16 letters and becomes "Recording Sourc" in a 16-byte short
// name. The size must be at least 1, or size - 1 wraps around.
void CopyName(char* out, size_t size, const std::string& name)
{
  std::memset(out, 0, size);
  std::memcpy(out, name.data(), std::min(name.size(), size - 1));
}

// Packs a line's place into an id that is unique within its mixer; record 0 is the destination
// itself, record n its source n - 1. For destination 1 the line itself is 0xFFFF0001, its first
// source 0x00000001 and its second 0x00010001. The first source of destination 0 gets id 0, so 0
// is a valid line id and cannot stand for "no line".
DWORD LineId(size_t destination, size_t record)
{
  if (record == 0)
    return DESTINATION_LINE_ID | static_cast<DWORD>(destination);
  return static_cast<DWORD>(((record - 1) << 16) | destination);
}

// Fills the public line record once at build time; mixerGetLineInfoA later copies it out as it
// stands.
MIXERLINE MakeLine(const MIXER_TABLE_LINE& source, const std::string& mixerName, UINT mixerId, size_t destination,
                   size_t record, DWORD connections)
{
  MIXERLINE line = {};
  line.cbStruct = sizeof(MIXERLINE);
  line.dwDestination = static_cast<DWORD>(destination);
  line.dwSource = record == 0 ? 0 : static_cast<DWORD>(record - 1);
  line.dwLineID = LineId(destination, record);
  line.fdwLine = MIXERLINE_LINEF_ACTIVE | (record == 0 ? 0 : MIXERLINE_LINEF_SOURCE);
  line.dwComponentType = source.componentType;
  // A table line with 0 channels counts as mono. CheckDetails needs at least 1 here, since it
  // refuses requests for 0 channels and for more than the line has.
  line.cChannels = std::max<DWORD>(source.channels, 1);
  line.cConnections = connections;
  line.cControls = static_cast<DWORD>(source.controls.size());
  CopyName(line.szShortName, sizeof(line.szShortName), source.name);
  CopyName(line.szName, sizeof(line.szName), source.name);
  line.Target.dwType = source.targetType;
  line.Target.dwDeviceID = source.targetType == MIXERLINE_TARGETTYPE_UNDEFINED ? 0 : mixerId;
  line.Target.vDriverVersion = 0x0100;
  CopyName(line.Target.szPname, sizeof(line.Target.szPname), mixerName);
  return line;
}

// Turns one table device into live records. Lines and controls keep the table's order, which
// decides the ids and which match is found first in the searches by type.
LIVE_MIXER BuildMixer(const MIXER_TABLE_DEVICE& device, UINT mixerId)
{
  LIVE_MIXER mixer;
  mixer.caps = {};
  mixer.caps.vDriverVersion = 0x0100;
  CopyName(mixer.caps.szPname, sizeof(mixer.caps.szPname), device.name);
  mixer.caps.cDestinations = static_cast<DWORD>(device.destinations.size());

  // Control ids run on across all lines of the mixer, starting at 1. In the default table the
  // speakers have 1 and 2, the wave source 3 and 4, the recording list 5, the microphone 6 and
  // line in 7.
  DWORD nextControlId = 1;
  for (size_t d = 0; d < device.destinations.size(); ++d)
  {
    const MIXER_TABLE_DESTINATION& destination = device.destinations[d];
    std::vector<LIVE_LINE> records;
    // Runs one step past the source count because record 0 is the destination line. Each
    // destination therefore has at least one record, and mixerGetLineInfoA relies on that when it
    // takes element 0 and size() - 1.
    for (size_t r = 0; r <= destination.sources.size(); ++r)
    {
      const MIXER_TABLE_LINE& source = r == 0 ? destination.line : destination.sources[r - 1];
      LIVE_LINE live;
      live.line = MakeLine(source, device.name, mixerId, d, r,
                           r == 0 ? static_cast<DWORD>(destination.sources.size()) : 0);
      for (const MIXER_TABLE_CONTROL& control : source.controls)
      {
        LIVE_CONTROL c;
        c.control = {};
        c.control.cbStruct = sizeof(MIXERCONTROL);
        c.control.dwControlID = nextControlId++;
        c.control.dwControlType = control.type;
        c.control.fdwControl = control.flags;
        // Item names count only with the MULTIPLE flag. A list without any names ends up with 0
        // items and is handled as a plain control from here on.
        c.items = (control.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? static_cast<DWORD>(control.items.size()) : 0;
        c.control.cMultipleItems = c.items;
        CopyName(c.control.szShortName, sizeof(c.control.szShortName), control.name);
        CopyName(c.control.szName, sizeof(c.control.szName), control.name);
        c.control.Bounds.lMinimum = control.minimum;
        c.control.Bounds.lMaximum = control.maximum;
        c.control.Metrics.cSteps = control.steps;
        c.binding = control.binding;
        c.channels = (control.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : live.line.cChannels;
        c.itemNames = control.items;
        // A plain control still needs one slot per channel, hence the floor of 1. A stereo volume
        // gets 2 x 1 = 2 values, and a uniform list of two items gets 1 x 2 = 2.
        c.values.assign(static_cast<size_t>(c.channels) * std::max<DWORD>(c.items, 1), 0);
        if (c.items > 0)
        {
          // For a list, the initial value is the index of the selected item: initial 0 with two
          // items gives {1, 0} for each channel. An index out of range leaves no item selected.
          for (DWORD channel = 0; channel < c.channels; ++channel)
            if (control.initial >= 0 && static_cast<DWORD>(control.initial) < c.items)
              c.values[channel * c.items + static_cast<DWORD>(control.initial)] = 1;
        }
        else
        {
          std::fill(c.values.begin(), c.values.end(), control.initial);
        }
        // The index must be taken before the push below, while size() is still the slot the
        // control is about to fill.
        live.controls.push_back(mixer.controls.size());
        mixer.controls.push_back(std::move(c));
      }
      records.push_back(std::move(live));
    }
    mixer.destinations.push_back(std::move(records));
  }
  return mixer;
}

// Shorthand for writing tables. The item names stay empty, so a list control must have them set
// afterwards, as MixerDefaultTable does for the recording list.
MIXER_TABLE_CONTROL Control(DWORD type, DWORD flags, const char* name, LONG minimum, LONG maximum, DWORD steps,
                            MIXER_BINDING binding, LONG initial = 0)
{
  MIXER_TABLE_CONTROL control;
  control.type = type;
  control.flags = flags;
  control.name = name;
  control.minimum = minimum;
  control.maximum = maximum;
  control.steps = steps;
  control.binding = binding;
  control.initial = initial;
  return control;
}

// Takes the controls by value and moves them into the line.
MIXER_TABLE_LINE Line(DWORD type, const char* name, DWORD channels, DWORD target,
                      std::vector<MIXER_TABLE_CONTROL> controls)
{
  MIXER_TABLE_LINE line;
  line.componentType = type;
  line.name = name;
  line.channels = channels;
  line.targetType = target;
  line.controls = std::move(controls);
  return line;
}

// Replaces the table and rebuilds the mixers, which resets stored values to their initial ones.
// Pointers from FindLine or FindControl do not survive this, so the caller must hold the lock.
void InstallLocked(MIXER_SYSTEM& system, const MIXER_TABLE& table)
{
  system.table = table;
  system.mixers.clear();
  for (size_t i = 0; i < table.devices.size(); ++i)
    system.mixers.push_back(BuildMixer(table.devices[i], static_cast<UINT>(i)));
  // Makes the mixer handles opened so far stale. They stay in the handle set, so they can still be
  // closed.
  ++system.generation;
}

// The shared state, built with the default table on the first call. Initialisation of a function
// static is thread-safe, so two first callers get the same object.
MIXER_SYSTEM& System()
{
  static MIXER_SYSTEM* system = [] {
    // Never destroyed: handles may be closed from other objects' destructors
    // at exit.
    auto* made = new MIXER_SYSTEM;
    // No lock is needed here, since no other thread can reach the object before the initialiser
    // returns.
    InstallLocked(*made, MixerDefaultTable());
    return made;
  }();
  return *system;
}

// Forgets and deletes a handle the layer gave out; unknown handles are refused.
template <typename HANDLE>
MMRESULT CloseHandle(std::set<const HANDLE*>& open, HANDLE* handle)
{
  // The caller passes the set by reference without holding the lock; its contents are first
  // touched below this line.
  std::lock_guard<std::mutex> guard(System().lock);
  auto found = open.find(handle);
  if (found == open.end())
    return MMSYSERR_INVALHANDLE;
  // Erased before the delete, so that the set never holds a pointer to freed memory. Closing the
  // same handle again then normally fails the lookup above.
  open.erase(found);
  delete handle;
  return MMSYSERR_NOERROR;
}

// The mixer an object names, or an error.
MMRESULT ResolveMixer(MIXER_SYSTEM& system, HMIXEROBJ object, DWORD flags, UINT* id)
{
  // The same argument carries either a small id or a pointer; the type bits in flags decide how it
  // is read.
  const uintptr_t raw = reinterpret_cast<uintptr_t>(object);
  switch (flags & MIXER_OBJECTF_TYPEMASK)
  {
  case MIXER_OBJECTF_MIXER:
    if (raw >= system.mixers.size())
      return MMSYSERR_BADDEVICEID;
    *id = static_cast<UINT>(raw);
    return MMSYSERR_NOERROR;
  case MIXER_OBJECTF_HMIXER:
  {
    // The set lookup has to come first: the short-circuit keeps the generation and id from being
    // read through an unknown pointer.
    const auto* handle = static_cast<const MIXER_DEVICE*>(object);
    if (!system.handles.count(handle) || handle->generation != system.generation ||
        handle->id >= system.mixers.size())
      return MMSYSERR_INVALHANDLE;
    *id = handle->id;
    return MMSYSERR_NOERROR;
  }
  case MIXER_OBJECTF_HWAVEIN:
  {
    const auto* waveIn = static_cast<const WAVE_IN_DEVICE*>(object);
    if (!system.waveIns.count(waveIn))
      return MMSYSERR_INVALHANDLE;
    // Unlike mixer handles, wave-in handles carry no generation. One opened before a table change
    // goes on working as long as the new table has a mixer at its index.
    if (waveIn->mixer >= system.mixers.size())
      return MMSYSERR_NODRIVER;
    *id = waveIn->mixer;
    return MMSYSERR_NOERROR;
  }
  case MIXER_OBJECTF_WAVEIN:
    // There is a single wave-in device, so device 0 and the mapper both mean that one.
    if (raw != 0 && raw != WAVE_MAPPER)
      return MMSYSERR_BADDEVICEID;
    // Only a table that rules wave-in out is refused. With ASK_DEVICE the sound device is not
    // asked here, so a mixer may be named even on a machine that cannot capture.
    if (system.table.waveIn == MIXER_WAVE_IN::NONE)
      return MMSYSERR_BADDEVICEID;
    if (system.table.waveInMixer >= system.mixers.size())
      return MMSYSERR_NODRIVER;
    *id = system.table.waveInMixer;
    return MMSYSERR_NOERROR;
  case MIXER_OBJECTF_WAVEOUT:
    if (raw != 0 && raw != WAVE_MAPPER)
      return MMSYSERR_BADDEVICEID;
    // Wave-out belongs to the first mixer, whatever the table says about wave-in.
    if (system.mixers.empty())
      return MMSYSERR_NODRIVER;
    *id = 0;
    return MMSYSERR_NOERROR;
  case MIXER_OBJECTF_HWAVEOUT:
    // No wave-out handles are ever made here.
    return MMSYSERR_INVALHANDLE;
  default:
    return MMSYSERR_INVALFLAG;
  }
}

// Searches destinations in order, each followed by its sources. The pointer is good only while the
// lock is held.
const LIVE_LINE* FindLine(const LIVE_MIXER& mixer, DWORD lineId)
{
  for (const auto& destination : mixer.destinations)
    for (const LIVE_LINE& line : destination)
      if (line.line.dwLineID == lineId)
        return &line;
  return nullptr;
}

// Goes through the lines rather than the flat control list, because callers also need the line
// that owns the control. The owner is left untouched when nothing is found.
LIVE_CONTROL* FindControl(LIVE_MIXER& mixer, DWORD controlId, const LIVE_LINE** owner)
{
  for (const auto& destination : mixer.destinations)
    for (const LIVE_LINE& line : destination)
      for (size_t index : line.controls)
        if (mixer.controls[index].control.dwControlID == controlId)
        {
          if (owner)
            *owner = &line;
          return &mixer.controls[index];
        }
  return nullptr;
}

// Maps a gain of 0..1 onto the control's range, rounding to the nearest step: 0.5 on 0..65535 is
// 32767.5 and becomes 32768. Gains outside 0..1 are clamped first.
LONG GainToValue(const LIVE_CONTROL& control, float gain)
{
  const double low = control.control.Bounds.lMinimum;
  const double high = control.control.Bounds.lMaximum;
  return static_cast<LONG>(std::lround(low + std::clamp(gain, 0.0f, 1.0f) * (high - low)));
}

// The reverse of GainToValue: 32768 on 0..65535 gives about 0.50001.
float ValueToGain(const LIVE_CONTROL& control, LONG value)
{
  const double low = control.control.Bounds.lMinimum;
  const double high = control.control.Bounds.lMaximum;
  // An empty range would divide by zero, so it acts as a switch: values above the minimum give
  // full gain, others silence.
  if (high <= low)
    return value > low ? 1.0f : 0.0f;
  return static_cast<float>(std::clamp((value - low) / (high - low), 0.0, 1.0));
}

// Brings a bound control's stored values up to the device's present state.
void ReadBinding(LIVE_CONTROL& control)
{
  LONG value = 0;
  switch (control.binding)
  {
  case MIXER_BINDING::NONE:
    return;
  case MIXER_BINDING::MASTER_VOLUME:
    value = GainToValue(control, DirectSoundGetMasterVolume());
    break;
  case MIXER_BINDING::MASTER_MUTE:
    value = DirectSoundGetMasterMute() ? 1 : 0;
    break;
  case MIXER_BINDING::CAPTURE_GAIN:
    value = GainToValue(control, DirectSoundGetCaptureGain());
    break;
  }
  // The device has one value, so all stored channels take it, and a left/right difference set
  // earlier on a bound control is lost at the next read. Lists are skipped because their slots are
  // selection marks, not levels.
  if (control.items == 0)
    std::fill(control.values.begin(), control.values.end(), value);
}

// Passes the stored values of a bound control on to the sound device; lists and unbound controls
// do nothing. Setting a stereo master volume to {20000, 40000} sends 40000 / 65535, about 0.61.
void WriteBinding(const LIVE_CONTROL& control)
{
  // The test for empty values also protects the dereference of max_element below.
  if (control.binding == MIXER_BINDING::NONE || control.items != 0 || control.values.empty())
    return;
  // The device has one gain for all channels: the loudest channel sets it.
  const LONG value = *std::max_element(control.values.begin(), control.values.end());
  switch (control.binding)
  {
  case MIXER_BINDING::NONE:
    break;
  case MIXER_BINDING::MASTER_VOLUME:
    DirectSoundSetMasterVolume(ValueToGain(control, value));
    break;
  case MIXER_BINDING::MASTER_MUTE:
    DirectSoundSetMasterMute(value != 0);
    break;
  case MIXER_BINDING::CAPTURE_GAIN:
    DirectSoundSetCaptureGain(ValueToGain(control, value));
    break;
  }
}

// Checks a details record against its control and line: at least one and at
// most the line's channels, the control's item count for a list, somewhere
// to put the values.
MMRESULT CheckDetails(const MIXERCONTROLDETAILS* details, const LIVE_CONTROL& control, const LIVE_LINE& line)
{
  // The limit is the line's channel count, not the control's, so a uniform control on a stereo
  // line accepts two channels. Refusing 0 matters to SetDetailsLocked, which computes cChannels -
  // 1 on an unsigned value.
  if (details->cChannels == 0 || details->cChannels > line.line.cChannels)
    return MMSYSERR_INVALPARAM;
  // Plain controls skip this test: the field shares its storage with hwndOwner, so it may hold
  // part of a window handle.
  if (control.items != 0 && details->cMultipleItems != control.items)
    return MMSYSERR_INVALPARAM;
  if (!details->paDetails)
    return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

// Finds out by trying: it creates a capture buffer in the given format and releases it again.
// False therefore means either that there is no device or that the device refuses this format.
bool HaveCaptureDevice(const WAVEFORMATEX* format)
{
  IDirectSoundCapture8* capture = nullptr;
  if (FAILED(DirectSoundCaptureCreate8(nullptr, &capture, nullptr)) || !capture)
    return false;
  WAVEFORMATEX wanted = *format;
  DSCBUFFERDESC desc = {};
  desc.dwSize = sizeof(desc);
  // Asks for 1024 sample blocks, which is 4096 bytes for 16-bit stereo. The floor of 1 keeps the
  // size above zero if the block size is 0.
  desc.dwBufferBytes = std::max<DWORD>(wanted.nBlockAlign, 1) * 1024;
  desc.lpwfxFormat = &wanted;
  IDirectSoundCaptureBuffer* buffer = nullptr;
  const HRESULT result = capture->CreateCaptureBuffer(&desc, &buffer, nullptr);
  if (buffer)
    buffer->Release();
  capture->Release();
  return SUCCEEDED(result);
}

// Accepts mono or stereo PCM of 8 or 16 bits at 1000 to 192000 Hz whose derived fields agree with
// each other. For 16-bit stereo at 44100 Hz the block must be 2 * 16 / 8 = 4 bytes and the byte
// rate 44100 * 4 = 176400.
bool ValidPcm(const WAVEFORMATEX* format)
{
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM)
    return false;
  if (format->nChannels < 1 || format->nChannels > 2)
    return false;
  if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16)
    return false;
  if (format->nSamplesPerSec < 1000 || format->nSamplesPerSec > 192000)
    return false;
  return format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8 &&
         format->nAvgBytesPerSec == format->nSamplesPerSec * format->nBlockAlign;
}

} // namespace

MIXER_TABLE MixerDefaultTable()
{
  MIXER_TABLE table;
  MIXER_TABLE_DEVICE device;
  device.name = "Varnel Mixer";

  MIXER_TABLE_DESTINATION speakers;
  // The two master controls need no initial value: they are bound, so ReadBinding replaces what is
  // stored before a caller sees it.
  speakers.line = Line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, MIXERLINE_TARGETTYPE_WAVEOUT,
                       {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Master Volume", 0, 65535, 65535,
                                MIXER_BINDING::MASTER_VOLUME),
                        Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, "Master Mute", 0, 1, 0,
                                MIXER_BINDING::MASTER_MUTE)});
  // These controls have no binding. They remember what is set, starting at full volume and not
  // muted, but setting them does not touch the sound device.
  speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", 2, MIXERLINE_TARGETTYPE_WAVEOUT,
                                  {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Wave Volume", 0, 65535, 65535,
                                           MIXER_BINDING::NONE, 65535),
                                   Control(MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, "Wave Mute",
                                           0, 1, 0, MIXER_BINDING::NONE)}));
  device.destinations.push_back(std::move(speakers));

  MIXER_TABLE_DESTINATION waveIn;
  MIXER_TABLE_CONTROL mux = Control(MIXERCONTROL_CONTROLTYPE_MUX,
                                    MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE, "Recording Source",
                                    0, 1, 0, MIXER_BINDING::NONE, 0);
  // Keep these names in the same order as the sources added below: the LISTTEXT query pairs item n
  // with source n by position alone.
  mux.items = {"Microphone", "Line In"};
  waveIn.line = Line(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Wave In", 2, MIXERLINE_TARGETTYPE_WAVEIN, {mux});
  waveIn.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 1, MIXERLINE_TARGETTYPE_WAVEIN,
                                {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLF_UNIFORM,
                                         "Microphone Volume", 0, 65535, 65535, MIXER_BINDING::CAPTURE_GAIN)}));
  waveIn.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", 2, MIXERLINE_TARGETTYPE_WAVEIN,
                                {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Line In Volume", 0, 65535, 65535,
                                         MIXER_BINDING::NONE, 65535)}));
  device.destinations.push_back(std::move(waveIn));

  table.devices.push_back(std::move(device));
  table.waveIn = MIXER_WAVE_IN::ASK_DEVICE;
  table.waveInMixer = 0;
  return table;
}

// The default table is built afresh when null is passed. Mixer handles opened earlier must be
// closed and opened again to be usable.
void MixerInstallTable(const MIXER_TABLE* table)
{
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  InstallLocked(system, table ? *table : MixerDefaultTable());
}

UINT mixerGetNumDevs()
{
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  return static_cast<UINT>(system.mixers.size());
}

MMRESULT mixerOpen(HMIXER* mixer, UINT id, uintptr_t callback, uintptr_t, DWORD flags)
{
  if (!mixer)
    return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  // Only ids fit in `id`: handles cannot be opened through it.
  const DWORD object = flags & MIXER_OBJECTF_TYPEMASK;
  // Flags other than the window callback and the object type are refused, and so are the handle
  // types, since a pointer may not fit in a UINT.
  if ((flags & ~(CALLBACK_WINDOW | MIXER_OBJECTF_TYPEMASK)) != 0 || (object & MIXER_OBJECTF_HANDLE) != 0)
    return MMSYSERR_INVALFLAG;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  UINT resolved = 0;
  const MMRESULT result =
    ResolveMixer(system, reinterpret_cast<HMIXEROBJ>(static_cast<uintptr_t>(id)), object, &resolved);
  if (result != MMSYSERR_NOERROR)
    return result;
  // Owned by the unique_ptr until the set has taken the pointer, so a failed insert does not leak
  // it.
  auto handle = std::make_unique<MIXER_DEVICE>();
  handle->id = resolved;
  handle->generation = system.generation;
  handle->window = (flags & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(callback) : nullptr;
  system.handles.insert(handle.get());
  *mixer = handle.release();
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
  return CloseHandle(System().handles, mixer);
}

// Takes an id or a handle without a flag to say which, so a value found among the open handles is
// read as a handle and anything else as an id.
MMRESULT mixerGetDevCapsA(uintptr_t id, MIXERCAPS* caps, UINT size)
{
  if (!caps || size == 0)
    return MMSYSERR_INVALPARAM;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  UINT resolved = 0;
  const auto* handle = reinterpret_cast<const MIXER_DEVICE*>(id);
  const DWORD flags = system.handles.count(handle) ? MIXER_OBJECTF_HMIXER : MIXER_OBJECTF_MIXER;
  const MMRESULT result = ResolveMixer(system, reinterpret_cast<HMIXEROBJ>(id), flags, &resolved);
  if (result != MMSYSERR_NOERROR)
    return result;
  // A smaller size gets the leading part of the record and still succeeds.
  std::memcpy(caps, &system.mixers[resolved].caps, std::min<size_t>(size, sizeof(MIXERCAPS)));
  return MMSYSERR_NOERROR;
}

// Finds a line by position, id or component type, using the matching fields of the caller's record
// as input, then overwrites that record with the result.
MMRESULT mixerGetLineInfoA(HMIXEROBJ object, MIXERLINE* line, DWORD flags)
{
  if (!line || line->cbStruct < sizeof(MIXERLINE))
    return MMSYSERR_INVALPARAM;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  UINT id = 0;
  const MMRESULT result = ResolveMixer(system, object, flags & MIXER_OBJECTF_TYPEMASK, &id);
  if (result != MMSYSERR_NOERROR)
    return result;
  const LIVE_MIXER& mixer = system.mixers[id];
  const LIVE_LINE* found = nullptr;
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK)
  {
  case MIXER_GETLINEINFOF_DESTINATION:
    if (line->dwDestination >= mixer.destinations.size())
      return MMSYSERR_INVALPARAM;
    found = &mixer.destinations[line->dwDestination][0];
    break;
  case MIXER_GETLINEINFOF_SOURCE:
    if (line->dwDestination >= mixer.destinations.size())
      return MMSYSERR_INVALPARAM;
    // size() - 1 is the number of sources, as record 0 is the destination. With one source,
    // dwSource 0 is accepted and 1 is refused.
    if (line->dwSource >= mixer.destinations[line->dwDestination].size() - 1)
      return MMSYSERR_INVALPARAM;
    found = &mixer.destinations[line->dwDestination][line->dwSource + 1];
    break;
  case MIXER_GETLINEINFOF_LINEID:
    found = FindLine(mixer, line->dwLineID);
    if (!found)
      return MIXERR_INVALLINE;
    break;
  // The first match in table order wins; once found is set, the remaining steps of the loop change
  // nothing.
  case MIXER_GETLINEINFOF_COMPONENTTYPE:
    for (const auto& destination : mixer.destinations)
      for (const LIVE_LINE& candidate : destination)
        if (!found && candidate.line.dwComponentType == line->dwComponentType)
          found = &candidate;
    if (!found)
      return MIXERR_INVALLINE;
    break;
  default:
    return MMSYSERR_INVALFLAG;
  }
  // The copy below replaces the whole record, so the caller's own size, which may be larger than
  // ours, is saved and put back.
  const DWORD size = line->cbStruct;
  *line = found->line;
  line->cbStruct = size;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ object, MIXERLINECONTROLS* controls, DWORD flags)
{
  if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLS))
    return MMSYSERR_INVALPARAM;
  // These hold for single-control queries too. A caller asking for ALL on a line without controls
  // is also refused here, because its count would be 0.
  if (controls->cControls == 0 || controls->cbmxctrl < sizeof(MIXERCONTROL) || !controls->pamxctrl)
    return MMSYSERR_INVALPARAM;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  UINT id = 0;
  const MMRESULT result = ResolveMixer(system, object, flags & MIXER_OBJECTF_TYPEMASK, &id);
  if (result != MMSYSERR_NOERROR)
    return result;
  LIVE_MIXER& mixer = system.mixers[id];
  auto* out = reinterpret_cast<uint8_t*>(controls->pamxctrl);
  // Slots are spaced by the caller's cbmxctrl, which may be larger than a MIXERCONTROL; the extra
  // bytes of each slot are left as they were.
  const auto put = [&](size_t slot, const LIVE_CONTROL& control) {
    std::memcpy(out + slot * controls->cbmxctrl, &control.control, sizeof(MIXERCONTROL));
  };
  switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK)
  {
  case MIXER_GETLINECONTROLSF_ALL:
  {
    const LIVE_LINE* line = FindLine(mixer, controls->dwLineID);
    if (!line)
      return MIXERR_INVALLINE;
    // The count must match exactly, so callers first read cControls from mixerGetLineInfoA. A
    // larger array is refused as well as a smaller one.
    if (controls->cControls != line->controls.size())
      return MMSYSERR_INVALPARAM;
    for (size_t i = 0; i < line->controls.size(); ++i)
      put(i, mixer.controls[line->controls[i]]);
    return MMSYSERR_NOERROR;
  }
  case MIXER_GETLINECONTROLSF_ONEBYID:
  {
    const LIVE_LINE* line = nullptr;
    const LIVE_CONTROL* control = FindControl(mixer, controls->dwControlID, &line);
    if (!control)
      return MIXERR_INVALCONTROL;
    put(0, *control);
    // The caller need not know the line for a search by id, so it is filled in here.
    controls->dwLineID = line->line.dwLineID;
    return MMSYSERR_NOERROR;
  }
  case MIXER_GETLINECONTROLSF_ONEBYTYPE:
  {
    const LIVE_LINE* line = FindLine(mixer, controls->dwLineID);
    if (!line)
      return MIXERR_INVALLINE;
    for (size_t index : line->controls)
      if (mixer.controls[index].control.dwControlType == controls->dwControlType)
      {
        put(0, mixer.controls[index]);
        return MMSYSERR_NOERROR;
      }
    return MIXERR_INVALCONTROL;
  }
  default:
    return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags)
{
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
    return MMSYSERR_INVALPARAM;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  UINT id = 0;
  const MMRESULT resolved = ResolveMixer(system, object, flags & MIXER_OBJECTF_TYPEMASK, &id);
  if (resolved != MMSYSERR_NOERROR)
    return resolved;
  const LIVE_LINE* line = nullptr;
  LIVE_CONTROL* control = FindControl(system.mixers[id], details->dwControlID, &line);
  if (!control)
    return MIXERR_INVALCONTROL;
  const MMRESULT checked = CheckDetails(details, *control, *line);
  if (checked != MMSYSERR_NOERROR)
    return checked;
  // With the floor of 1, plain controls and lists share the same slot arithmetic: channel * items
  // + item.
  const DWORD items = std::max<DWORD>(control->items, 1);
  auto* out = static_cast<uint8_t*>(details->paDetails);
  switch (flags & MIXER_GETCONTROLDETAILSF_QUERYMASK)
  {
  case MIXER_GETCONTROLDETAILSF_VALUE:
  {
    if (details->cbDetails < sizeof(LONG))
      return MMSYSERR_INVALPARAM;
    // Bound controls are refreshed before the copy, so changes made to the device outside the
    // mixer show up here.
    ReadBinding(*control);
    for (DWORD channel = 0; channel < details->cChannels; ++channel)
    {
      // A uniform control, or a one-channel request, reads the first channel.
      const DWORD stored = std::min(channel, control->channels - 1);
      for (DWORD item = 0; item < items; ++item)
      {
        const LONG value = control->values[stored * items + item];
        // Each value goes into a slot of cbDetails bytes. For a list of two items with 4-byte
        // slots, channel 1 item 0 is slot 2, at byte 8. The caller's buffer must hold cChannels *
        // items slots; the record has no total size to check that against. The byte copy works for
        // slots of any alignment.
        std::memcpy(out + (static_cast<size_t>(channel) * items + item) * details->cbDetails, &value, sizeof(value));
      }
    }
    return MMSYSERR_NOERROR;
  }
  case MIXER_GETCONTROLDETAILSF_LISTTEXT:
  {
    if (control->items == 0)
      return MMSYSERR_INVALPARAM;
    if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXT))
      return MMSYSERR_INVALPARAM;
    for (DWORD channel = 0; channel < details->cChannels; ++channel)
      for (DWORD item = 0; item < items; ++item)
      {
        MIXERCONTROLDETAILS_LISTTEXT text = {};
        // Each item names the source line it selects, when there is one.
        const auto& records = system.mixers[id].destinations[line->line.dwDestination];
        // In the default table "Microphone" gets line id 0x00000001 and "Line In" 0x00010001. An
        // item beyond the last source gets the id of the destination line instead.
        text.dwParam1 = item + 1 < records.size() ? records[item + 1].line.dwLineID : line->line.dwLineID;
        text.dwParam2 = 0;
        CopyName(text.szName, sizeof(text.szName), control->itemNames[item]);
        std::memcpy(out + (static_cast<size_t>(channel) * items + item) * details->cbDetails, &text, sizeof(text));
      }
    return MMSYSERR_NOERROR;
  }
  default:
    return MMSYSERR_INVALFLAG;
  }
}

namespace
{
// A message to be posted, copied out under the lock so that the handle set need not be read after
// it is released.
struct CHANGE_NOTICE
{
  HWND window;
  HMIXER mixer;
};

// The part of mixerSetControlDetails that needs the lock. Notices are added only at the very end,
// so a failed call leaves the list empty and no window is told.
MMRESULT SetDetailsLocked(MIXER_SYSTEM& system, HMIXEROBJ object, const MIXERCONTROLDETAILS* details, DWORD flags,
                          std::vector<CHANGE_NOTICE>& notices)
{
  UINT id = 0;
  const MMRESULT resolved = ResolveMixer(system, object, flags & MIXER_OBJECTF_TYPEMASK, &id);
  if (resolved != MMSYSERR_NOERROR)
    return resolved;
  const LIVE_LINE* line = nullptr;
  LIVE_CONTROL* control = FindControl(system.mixers[id], details->dwControlID, &line);
  if (!control)
    return MIXERR_INVALCONTROL;
  const MMRESULT checked = CheckDetails(details, *control, *line);
  if (checked != MMSYSERR_NOERROR)
    return checked;
  if (details->cbDetails < sizeof(LONG))
    return MMSYSERR_INVALPARAM;
  const DWORD items = std::max<DWORD>(control->items, 1);
  const auto* in = static_cast<const uint8_t*>(details->paDetails);
  const LONG low = control->control.Bounds.lMinimum;
  // std::clamp is undefined when its upper bound is below the lower one, so a reversed range is
  // narrowed to its minimum.
  const LONG high = std::max(control->control.Bounds.lMaximum, low);
  // Works on a copy that replaces the stored values in one step after the loop.
  std::vector<LONG> values = control->values;
  // Loops over the stored channels, so for a uniform control only the first channel given counts.
  for (DWORD stored = 0; stored < control->channels; ++stored)
  {
    // One channel given for a control of several sets them all alike.
    const DWORD channel = std::min(stored, details->cChannels - 1);
    for (DWORD item = 0; item < items; ++item)
    {
      LONG value = 0;
      std::memcpy(&value, in + (static_cast<size_t>(channel) * items + item) * details->cbDetails, sizeof(value));
      // List items and on/off controls store 1 for any nonzero input; others are clamped to their
      // range, so 70000 on 0..65535 is stored as 65535 without an error.
      if (control->items != 0 || (control->control.dwControlType & MIXERCONTROL_CT_UNITS_MASK) ==
                                   MIXERCONTROL_CT_UNITS_BOOLEAN)
        value = value != 0 ? 1 : 0;
      else
        value = std::clamp(value, low, high);
      values[stored * items + item] = value;
    }
  }
  control->values = std::move(values);
  WriteBinding(*control);
  // The handle that made the change is told too if it has a window, and so it is when the new
  // value equals the old one. Stale handles are passed over, as their id refers to an earlier
  // table.
  for (const MIXER_DEVICE* handle : system.handles)
    if (handle->window && handle->id == id && handle->generation == system.generation)
      notices.push_back({handle->window, const_cast<MIXER_DEVICE*>(handle)});
  return MMSYSERR_NOERROR;
}
} // namespace

MMRESULT mixerSetControlDetails(HMIXEROBJ object, const MIXERCONTROLDETAILS* details, DWORD flags)
{
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
    return MMSYSERR_INVALPARAM;
  // Checked before the lock is taken, as it needs nothing from the shared state.
  if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE)
    return MMSYSERR_INVALFLAG;
  MIXER_SYSTEM& system = System();
  std::vector<CHANGE_NOTICE> notices;
  MMRESULT result;
  {
    std::lock_guard<std::mutex> guard(system.lock);
    result = SetDetailsLocked(system, object, details, flags, notices);
  }
  // Every window that opened this mixer hears of the change, as the mixer's
  // callback windows do; posted without the lock, as the queue has its own.
  for (const CHANGE_NOTICE& notice : notices)
    PostMessageA(notice.window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(notice.mixer),
                 static_cast<LPARAM>(details->dwControlID));
  return result;
}

// A failed call leaves 0xFFFFFFFF in *id, since ResolveMixer writes it only on success. Flags
// outside the object type are refused here, while the line and control queries ignore the bits
// they do not know.
MMRESULT mixerGetID(HMIXEROBJ object, UINT* id, DWORD flags)
{
  if (!id)
    return MMSYSERR_INVALPARAM;
  *id = 0xFFFFFFFFu;
  MIXER_SYSTEM& system = System();
  std::lock_guard<std::mutex> guard(system.lock);
  if ((flags & ~MIXER_OBJECTF_TYPEMASK) != 0)
    return MMSYSERR_INVALFLAG;
  return ResolveMixer(system, object, flags, id);
}

// Checks the arguments first, then whether capture is available, and gives out a handle that
// records nothing but its mixer. The callback, instance and flags are ignored.
MMRESULT waveInOpen(HWAVEIN* waveIn, UINT deviceId, const WAVEFORMATEX* format, uintptr_t, uintptr_t, DWORD)
{
  // Cleared before the other checks, so a failed call leaves null in the caller's variable.
  if (waveIn)
    *waveIn = nullptr;
  if (!waveIn || !format)
    return MMSYSERR_INVALPARAM;
  if (deviceId != 0 && deviceId != WAVE_MAPPER)
    return MMSYSERR_BADDEVICEID;
  if (!ValidPcm(format))
    return WAVERR_BADFORMAT;
  MIXER_SYSTEM& system = System();
  MIXER_WAVE_IN availability;
  {
    std::lock_guard<std::mutex> guard(system.lock);
    availability = system.table.waveIn;
  }
  // The device is asked without the mixer lock held: opening capture may
  // take a while.
  const bool present =
    availability == MIXER_WAVE_IN::PRESENT || (availability == MIXER_WAVE_IN::ASK_DEVICE && HaveCaptureDevice(format));
  // The error depends on the request: the mapper finds no driver, while device 0 is reported as a
  // bad id.
  if (!present)
    return deviceId == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
  // The lock is taken afresh, so if a table was installed while the device was being asked, the
  // handle gets the mixer index of the new one.
  std::lock_guard<std::mutex> guard(system.lock);
  auto handle = std::make_unique<WAVE_IN_DEVICE>();
  handle->mixer = system.table.waveInMixer;
  system.waveIns.insert(handle.get());
  *waveIn = handle.release();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN waveIn)
{
  return CloseHandle(System().waveIns, waveIn);
}

// Reports 0 or 1. With ASK_DEVICE each call tries to open capture, so the answer can change
// between calls and may take time; the other settings answer from the table alone.
UINT waveInGetNumDevs()
{
  MIXER_SYSTEM& system = System();
  MIXER_WAVE_IN availability;
  {
    std::lock_guard<std::mutex> guard(system.lock);
    availability = system.table.waveIn;
  }
  if (availability == MIXER_WAVE_IN::ASK_DEVICE)
  {
    // The format tried is 16-bit stereo at 44100 Hz. waveInOpen tries the caller's format instead,
    // so it can still fail after a count of 1.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    return HaveCaptureDevice(&format) ? 1 : 0;
  }
  return availability == MIXER_WAVE_IN::PRESENT ? 1 : 0;
}

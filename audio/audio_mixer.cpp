/*
 * Takes a snapshot of a Windows mixer's lines and controls when it is opened, and later looks
 * controls up in that snapshot. Each destination has one block of records: the destination itself
 * first, then its source lines. GetMixerControl copies a found control into a request with its own
 * value store, and the get and set calls pass that request to the live mixer. The microphone
 * variant holds one such request for its volume and maps it to a fraction from 0 to 1. Requests
 * are owned by whoever asked for them and need the mixer open to be used.
 */
#include "audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/mixer_records.h"

namespace
{
// The mixer functions take a general object handle; the MIXER_OBJECTF_HMIXER flag passed with it
// tells them that it is an open mixer.
HMIXEROBJ AsObject(HMIXER mixer)
{
  return static_cast<HMIXEROBJ>(mixer);
}

// Reads one line's controls into its record; a line without controls reads
// nothing (the mixer refuses a request for none).
bool ReadControls(HMIXER mixer, AUDIO_MIXER_LINE& record)
{
  record.controls = {};
  record.controls.cbStruct = sizeof(MIXERLINECONTROLS);
  record.controls.dwLineID = record.line.dwLineID;
  record.controls.cControls = record.line.cControls;
  record.controls.cbmxctrl = sizeof(MIXERCONTROL);
  // The store is sized before its address is taken, because the mixer writes cControls entries
  // through pamxctrl. Resizing it later would leave that pointer dangling.
  record.controlStore.assign(record.line.cControls, MIXERCONTROL{});
  record.controls.pamxctrl = record.controlStore.data();
  if (record.line.cControls == 0)
    return true;
  return mixerGetLineControlsA(AsObject(mixer), &record.controls,
                               MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR;
}

const char* ControlClass(DWORD type)
{
  static const char* const CLASSES[] = {"custom/", "meter/", "switch/", "number/",
                                        "slider/", "fader/", "time/",   "list/"};
  // The class sits in the top four bits, so the index can reach 15 and needs the check against the
  // eight names. A volume control, 0x50030001, gives 5, "fader/".
  const DWORD index = (type & MIXERCONTROL_CT_CLASS_MASK) >> 28;
  return index < 8 ? CLASSES[index] : "";
}

const char* ControlUnits(DWORD type)
{
  // The units are in bits 16 to 23: the same volume control, 0x50030001, gives 3, "unsigned".
  switch ((type & MIXERCONTROL_CT_UNITS_MASK) >> 16)
  {
  case 1: return "boolean";
  case 2: return "signed";
  case 3: return "unsigned";
  case 4: return "decibels";
  case 5: return "percent";
  default: return "";
  }
}
} // namespace

AUDIO_MIXER::AUDIO_MIXER() = default;

AUDIO_MIXER::~AUDIO_MIXER()
{
  CleanUp();
}

// Replaces whatever was open before, so a failed call leaves the mixer closed and not on its old
// device. The second parameter is unused.
bool AUDIO_MIXER::Open(HWND callbackWindow, uintptr_t, UINT mixerId)
{
  CleanUp();
  HMIXER mixer = nullptr;
  if (mixerOpen(&mixer, mixerId, reinterpret_cast<uintptr_t>(callbackWindow), 0, CALLBACK_WINDOW) !=
      MMSYSERR_NOERROR)
    return false;
  // Stored before anything else can fail, so that CleanUp closes the handle on each error path
  // below.
  m_Mixer = mixer;

  MIXERCAPS caps = {};
  if (mixerGetDevCapsA(reinterpret_cast<uintptr_t>(mixer), &caps, sizeof(caps)) != MMSYSERR_NOERROR)
  {
    CleanUp();
    return false;
  }
  const int32_t count = static_cast<int32_t>(std::min<DWORD>(caps.cDestinations, 0x7FFFFFFF));
  // The trailing parentheses set every entry to null. CleanUp can then delete a table that was
  // only partly filled, since delete[] accepts null.
  m_Destinations = new AUDIO_MIXER_LINE*[static_cast<size_t>(count)]();
  m_DestinationCount = count;

  // A snapshot that cannot be read whole is of no use: the open fails.
  for (int32_t d = 0; d < count; ++d)
  {
    MIXERLINE destination = {};
    destination.cbStruct = sizeof(MIXERLINE);
    destination.dwDestination = static_cast<DWORD>(d);
    if (mixerGetLineInfoA(AsObject(mixer), &destination, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) !=
        MMSYSERR_NOERROR)
    {
      CleanUp();
      return false;
    }
    // One record more than the connections: with 3 sources the block has 4 records, index 0 for
    // the destination and index 3 for source 2.
    const size_t records = static_cast<size_t>(destination.cConnections) + 1;
    m_Destinations[d] = new AUDIO_MIXER_LINE[records];
    AUDIO_MIXER_LINE* block = m_Destinations[d];
    block[0].line = destination;
    for (size_t i = 0; i < records; ++i)
    {
      if (i > 0)
      {
        block[i].line.cbStruct = sizeof(MIXERLINE);
        block[i].line.dwDestination = static_cast<DWORD>(d);
        block[i].line.dwSource = static_cast<DWORD>(i - 1);
        if (mixerGetLineInfoA(AsObject(mixer), &block[i].line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) !=
            MMSYSERR_NOERROR)
        {
          CleanUp();
          return false;
        }
      }
      if (!ReadControls(mixer, block[i]))
      {
        CleanUp();
        return false;
      }
    }
  }
  m_Open = 1;
  return true;
}

// By index, a is the destination, b the record in its block (0 for the destination itself) and c
// the control's position. By type, a is the destination's component type, b the source's (0 for
// the destination's own line) and c a control type or ID. Any other mode searches all lines for
// control ID c. Returns null when nothing fits; otherwise the caller must free the request.
MIXER_CONTROL_REQUEST* AUDIO_MIXER::GetMixerControl(DWORD a, DWORD b, DWORD c, int mode)
{
  if (!m_Mixer || !m_Destinations)
    return nullptr;
  const AUDIO_MIXER_LINE* foundLine = nullptr;
  const MIXERCONTROL* foundControl = nullptr;

  if (mode == MIXER_SEARCH_BY_INDEX)
  {
    if (a >= static_cast<DWORD>(m_DestinationCount))
      return nullptr;
    const AUDIO_MIXER_LINE* block = m_Destinations[a];
    if (b >= block[0].line.cConnections + 1u)
      return nullptr;
    if (c >= block[b].controls.cControls)
      return nullptr;
    foundLine = &block[b];
    foundControl = &block[b].controlStore[c];
  }
  else
  {
    for (int32_t d = 0; d < m_DestinationCount; ++d)
    {
      const AUDIO_MIXER_LINE* block = m_Destinations[d];
      if (mode == MIXER_SEARCH_BY_TYPE && block[0].line.dwComponentType != a)
        continue;
      for (DWORD r = 0; r <= block[0].line.cConnections; ++r)
      {
        const AUDIO_MIXER_LINE& record = block[r];
        if (mode == MIXER_SEARCH_BY_TYPE && record.line.dwComponentType != (b == 0 ? a : b))
          continue;
        for (const MIXERCONTROL& control : record.controlStore)
        {
          const bool match = mode == MIXER_SEARCH_BY_TYPE
                               ? (control.dwControlType == c || control.dwControlID == c)
                               : control.dwControlID == c;
          // The last match wins.
          if (match)
          {
            foundLine = &record;
            foundControl = &control;
          }
        }
      }
    }
  }
  if (!foundControl)
    return nullptr;

  // The control is copied, so the request does not point into the snapshot and outlives its
  // deletion. The unique_ptr frees the request if sizing the values throws.
  auto request = std::make_unique<MIXER_CONTROL_REQUEST>();
  request->control = *foundControl;
  // A uniform control has one value for all channels. Others get one for each channel, and at
  // least one even if the line reports none.
  const DWORD channels =
    (foundControl->fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(foundLine->line.cChannels, 1);
  const DWORD items =
    (foundControl->fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? foundControl->cMultipleItems : 0;
  // Values lie channel by channel with the items inside: 2 channels of 4 items take 8 entries, a
  // plain stereo control takes 2. The vector must keep this size, as paDetails points into it.
  request->values.assign(static_cast<size_t>(channels) * std::max<DWORD>(items, 1), 0);
  MIXERCONTROLDETAILS& details = request->details;
  details.cbStruct = sizeof(MIXERCONTROLDETAILS);
  details.dwControlID = foundControl->dwControlID;
  details.cChannels = channels;
  details.cMultipleItems = items;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = request->values.data();
  return request.release();
}

void AUDIO_MIXER::FreeMixerControl(MIXER_CONTROL_REQUEST* request)
{
  delete request;
}

// A list control takes value as the item to select and ignores channel. Otherwise a channel from 1
// to cChannels changes that channel alone, and any other number, such as 0, sets them all.
bool AUDIO_MIXER::SetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG value, int channel)
{
  if (!request || !m_Mixer)
    return false;
  MIXERCONTROLDETAILS& details = request->details;
  std::vector<LONG>& values = request->values;
  const DWORD items = details.cMultipleItems;
  if (items > 0)
  {
    // The remainder gives the item within its channel: with 4 items on 2 channels, value 1 sets
    // entries 1 and 5 and clears the rest. A value outside the items clears every entry.
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<LONG>(i % items) == value ? 1 : 0;
  }
  else if (channel >= 1 && static_cast<DWORD>(channel) <= details.cChannels)
  {
    // The other channels keep what they have: read them before writing all.
    if (mixerGetControlDetailsA(AsObject(m_Mixer), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
      return false;
    values[static_cast<size_t>(channel) - 1] = value;
  }
  else
  {
    std::fill(values.begin(), values.end(), value);
  }
  return mixerSetControlDetails(AsObject(m_Mixer), &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

// Refreshes the request's values from the mixer, then reduces them to one number. *value is
// written only when the call succeeds.
bool AUDIO_MIXER::GetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG* value, int channel)
{
  if (!request || !value || !m_Mixer)
    return false;
  MIXERCONTROLDETAILS& details = request->details;
  if (mixerGetControlDetailsA(AsObject(m_Mixer), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR)
    return false;
  const std::vector<LONG>& values = request->values;
  const DWORD items = details.cMultipleItems;
  if (items > 0)
  {
    // The last selected item; -1 when none is.
    LONG selected = -1;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] != 0)
        selected = static_cast<LONG>(i % items);
    *value = selected;
  }
  else if (channel >= 1 && static_cast<DWORD>(channel) <= details.cChannels)
  {
    *value = values[static_cast<size_t>(channel) - 1];
  }
  else
  {
    // With no single channel chosen, the loudest one stands for the control: channels at 300 and
    // 500 answer 500.
    LONG largest = 0;
    for (LONG v : values)
      largest = std::max(largest, v);
    *value = largest;
  }
  return true;
}

// Prints from the snapshot taken by Open and does not ask the mixer again. For a closed mixer only
// the heading and the closing line are written.
void AUDIO_MIXER::WriteDetails(std::FILE* file) const
{
  if (!file)
    return;
  std::fprintf(file, "\n************ Mixer Details ************\n");
  for (int32_t d = 0; m_Destinations && d < m_DestinationCount; ++d)
  {
    const AUDIO_MIXER_LINE* block = m_Destinations[d];
    std::fprintf(file, "%s  - %d channels\n", block[0].line.szName, static_cast<int>(block[0].line.cChannels));
    // The bound is inclusive because the block holds cConnections + 1 records, the destination's
    // own line among them.
    for (DWORD r = 0; r <= block[0].line.cConnections; ++r)
    {
      const AUDIO_MIXER_LINE& record = block[r];
      std::fprintf(file, "\tLine '%s' - %d channels\n", record.line.szName, static_cast<int>(record.line.cChannels));
      for (const MIXERCONTROL& control : record.controlStore)
      {
        std::fprintf(file, "\t\tControl '%s' - ", control.szName);
        std::fprintf(file, "%s%s", ControlClass(control.dwControlType), ControlUnits(control.dwControlType));
        if (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM)
          std::fprintf(file, "/uniform");
        if (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE)
          std::fprintf(file, "/multiple");
        if (control.fdwControl & MIXERCONTROL_CONTROLF_DISABLED)
          std::fprintf(file, "/disabled");
        if (control.fdwControl == 0)
          std::fprintf(file, "/non uniform");
        std::fprintf(file, "\n");
      }
    }
  }
  std::fprintf(file, "************************************************\n\n");
}

// Returns the object to its unopened state from any point of Open, and can be called repeatedly.
// The blocks are deleted before their table, which holds the only pointers to them.
void AUDIO_MIXER::CleanUp()
{
  if (m_Destinations)
  {
    for (int32_t d = 0; d < m_DestinationCount; ++d)
      delete[] m_Destinations[d];
    delete[] m_Destinations;
    m_Destinations = nullptr;
  }
  if (m_Mixer)
  {
    mixerClose(m_Mixer);
    m_Mixer = nullptr;
  }
  m_DestinationCount = -1;
  m_Open = 0;
}

// Frees the request here because the base class does not know of it; the base destructor then
// closes the mixer.
MICROPHONE_MIXER::~MICROPHONE_MIXER()
{
  FreeMixerControl(m_Control);
  m_Control = nullptr;
}

bool MICROPHONE_MIXER::Open(HWND callbackWindow, uintptr_t ignored, UINT mixerId)
{
  // The old control belongs to the mixer about to be closed, so it goes first. The -1 values mark
  // an unknown range until a control is found.
  FreeMixerControl(m_Control);
  m_Control = nullptr;
  m_Steps = m_Minimum = m_Maximum = -1;
  if (!AUDIO_MIXER::Open(callbackWindow, ignored, mixerId))
    return false;
  if (m_DestinationCount >= 1)
    m_Control = GetMixerControl(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                                MIXERCONTROL_CONTROLTYPE_VOLUME, MIXER_SEARCH_BY_TYPE);
  if (!m_Control)
  {
    // Without the microphone's volume this mixer serves no purpose: it stays
    // unopened rather than half open.
    CleanUp();
    return false;
  }
  // The range comes from the control itself, and the level methods below scale between these two
  // bounds.
  m_Minimum = m_Control->control.Bounds.lMinimum;
  m_Maximum = m_Control->control.Bounds.lMaximum;
  m_Steps = static_cast<int32_t>(m_Control->control.Metrics.cSteps);
  return true;
}

float MICROPHONE_MIXER::GetMicrophoneLevel()
{
  // No control, or an empty range, has no level to speak of.
  if (!m_Control || m_Maximum <= m_Minimum)
    return 0.0f;
  LONG value = -1;
  if (!GetMixerControlValue(m_Control, &value, 0))
    return 0.0f;
  // The share of the range above the minimum: with bounds 0 and 65535, a value of 32768 gives
  // about 0.5.
  return static_cast<float>(static_cast<double>(value - m_Minimum) / (m_Maximum - m_Minimum));
}

void MICROPHONE_MIXER::SetMicrophoneLevel(float fraction)
{
  if (!m_Control)
    return;
  // NaN is caught first because clamp would let it through, and converting it to an integer is
  // undefined.
  const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(static_cast<double>(fraction), 0.0, 1.0);
  // The cast drops the fraction: 0.25 on a range of 0 to 65535 is 16383.75 and writes 16383.
  // Channel 0 gives all channels the same value.
  SetMixerControlValue(m_Control, static_cast<LONG>(m_Minimum + clamped * (m_Maximum - m_Minimum)), 0);
}

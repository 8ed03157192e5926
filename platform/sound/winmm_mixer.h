#pragma once
// The wave mixer and wave-in calls in the shape the sound code uses: mixer
// devices with destination lines, their source lines and each line's
// controls, read and written through control details. Our machine has one
// mixer whose speaker volume and mute act on the sound device's master gain
// and mute, and whose microphone volume is the capture gain. A test may
// install a mixer table of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/acm.h"
#include "platform/sound/mmio.h"
#include "platform/sound/wave_format.h"
#include "platform/window/window.h"

struct MIXER_DEVICE;
typedef MIXER_DEVICE* HMIXER;
// A mixer handle or a mixer id, as the object flags of each call say.
typedef void* HMIXEROBJ;
struct WAVE_IN_DEVICE;
typedef WAVE_IN_DEVICE* HWAVEIN;

// ---- results (the common ones come with the converter and file calls) ----
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// ---- opening ----
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// ---- object flags: what an HMIXEROBJ stands for ----
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
constexpr DWORD MIXER_OBJECTF_HMIXER = 0x80000000;
constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000;
constexpr DWORD MIXER_OBJECTF_HWAVEOUT = 0x90000000;
constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000;
constexpr DWORD MIXER_OBJECTF_HWAVEIN = 0xA0000000;
constexpr DWORD MIXER_OBJECTF_TYPEMASK = 0xF0000000;

// ---- query flags ----
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 1;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;
constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;
constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0xF;

// ---- lines ----
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 1;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 2;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 3;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 5;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 6;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 8;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;

// ---- controls ----
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;
constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_CUSTOM = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_METER = 0x10000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_TIME = 0x60000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
constexpr DWORD MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
constexpr DWORD MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;
constexpr DWORD MIXERCONTROL_CT_UNITS_DECIBELS = 0x00040000;
constexpr DWORD MIXERCONTROL_CT_UNITS_PERCENT = 0x00050000;

constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

constexpr size_t MIXER_SHORT_NAME_CHARS = 16;
constexpr size_t MIXER_LONG_NAME_CHARS = 64;
constexpr size_t MAXPNAMELEN = 32;

// ---- records ----
struct MIXERCAPS
{
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};
typedef MIXERCAPS MIXERCAPSA;

struct MIXERLINE
{
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  uintptr_t dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  struct
  {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
  } Target;
};
typedef MIXERLINE MIXERLINEA;

struct MIXERCONTROL
{
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[MIXER_SHORT_NAME_CHARS];
  char szName[MIXER_LONG_NAME_CHARS];
  union
  {
    struct
    {
      LONG lMinimum;
      LONG lMaximum;
    };
    struct
    {
      DWORD dwMinimum;
      DWORD dwMaximum;
    };
    DWORD dwReserved[6];
  } Bounds;
  union
  {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};
typedef MIXERCONTROL MIXERCONTROLA;
static_assert(sizeof(MIXERCONTROL) == 148);

struct MIXERLINECONTROLS
{
  DWORD cbStruct;
  DWORD dwLineID;
  union
  {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROL* pamxctrl;
};
typedef MIXERLINECONTROLS MIXERLINECONTROLSA;

struct MIXERCONTROLDETAILS
{
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union
  {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED
{
  DWORD dwValue;
};
struct MIXERCONTROLDETAILS_SIGNED
{
  LONG lValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN
{
  LONG fValue;
};
struct MIXERCONTROLDETAILS_LISTTEXT
{
  DWORD dwParam1;
  DWORD dwParam2;
  char szName[MIXER_LONG_NAME_CHARS];
};
typedef MIXERCONTROLDETAILS_LISTTEXT MIXERCONTROLDETAILS_LISTTEXTA;

// ---- calls ----
UINT mixerGetNumDevs();
// `callback` is a window (CALLBACK_WINDOW) posted MM_MIXM_CONTROL_CHANGE
// (wParam the handle, lParam the control id) whenever a control of the mixer
// is set, or nothing (CALLBACK_NULL).
MMRESULT mixerOpen(HMIXER* mixer, UINT id, uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
// `id` is a mixer id, or an HMIXER cast to an integer.
MMRESULT mixerGetDevCapsA(uintptr_t id, MIXERCAPS* caps, UINT size);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, const MIXERCONTROLDETAILS* details, DWORD flags);
// The mixer id of a mixer, a wave-in device or handle, as `flags` says.
MMRESULT mixerGetID(HMIXEROBJ object, UINT* id, DWORD flags);

// Wave-in opens only when the machine has a capture device; nothing is
// recorded through it here, the handle only names its mixer.
MMRESULT waveInOpen(HWAVEIN* waveIn, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                    uintptr_t instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN waveIn);
UINT waveInGetNumDevs();

// ---- the mixer table ----

// What a control's value acts on.
enum class MIXER_BINDING
{
  NONE,          // a stored value
  MASTER_VOLUME, // the device's master gain, 0..1 over the control's range
  MASTER_MUTE,   // the device's master mute
  CAPTURE_GAIN,  // the gain of captured sound, 0..1 over the control's range
};

struct MIXER_TABLE_CONTROL
{
  DWORD type = 0;
  DWORD flags = 0;
  std::string name;
  LONG minimum = 0;
  LONG maximum = 0;
  DWORD steps = 0;
  // List controls (MULTIPLE flag): one name per item.
  std::vector<std::string> items;
  MIXER_BINDING binding = MIXER_BINDING::NONE;
  LONG initial = 0;
};

struct MIXER_TABLE_LINE
{
  DWORD componentType = 0;
  std::string name;
  DWORD channels = 1;
  DWORD targetType = MIXERLINE_TARGETTYPE_UNDEFINED;
  std::vector<MIXER_TABLE_CONTROL> controls;
};

struct MIXER_TABLE_DESTINATION
{
  MIXER_TABLE_LINE line;
  std::vector<MIXER_TABLE_LINE> sources;
};

struct MIXER_TABLE_DEVICE
{
  std::string name;
  std::vector<MIXER_TABLE_DESTINATION> destinations;
};

// Whether wave-in devices exist.
enum class MIXER_WAVE_IN
{
  ASK_DEVICE, // when the sound device can capture
  NONE,
  PRESENT,
};

struct MIXER_TABLE
{
  std::vector<MIXER_TABLE_DEVICE> devices;
  MIXER_WAVE_IN waveIn = MIXER_WAVE_IN::ASK_DEVICE;
  // The mixer a wave-in device belongs to.
  UINT waveInMixer = 0;
};

// The machine's own table: one mixer with speakers and wave-in destinations.
MIXER_TABLE MixerDefaultTable();
// Replaces the mixer table (and every stored value); null restores the
// machine's own. Handles opened before stay valid only while their mixer
// still exists.
void MixerInstallTable(const MIXER_TABLE* table);

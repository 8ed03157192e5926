#pragma once
// The records an AUDIO_MIXER keeps and hands out, laid out as the mixer
// calls fill them.
#include <vector>

#include "platform/sound/winmm_mixer.h"

// One line of a mixer snapshot: the line and the list of its controls
// (`controls.pamxctrl` points into `controlStore`).
struct AUDIO_MIXER_LINE
{
  MIXERLINE line = {};
  MIXERLINECONTROLS controls = {};
  std::vector<MIXERCONTROL> controlStore;
};

// A control and the details record that reads and writes its values:
// channels x max(items, 1) 32-bit values (`details.paDetails` points into
// `values`). Owned by the caller of GetMixerControl until FreeMixerControl.
struct MIXER_CONTROL_REQUEST
{
  MIXERCONTROL control = {};
  MIXERCONTROLDETAILS details = {};
  std::vector<LONG> values;
};

#pragma once
// One opened wave mixer with a snapshot of all its lines and controls, and
// the microphone mixer that finds the microphone's volume on the wave-in
// mixer. The mixer calls themselves are platform/sound/winmm_mixer.h.
#include <cstdint>
#include <cstdio>

#include "platform/window/window.h"

struct MIXER_DEVICE;
typedef MIXER_DEVICE* HMIXER;
// A line record: the line's MIXERLINE followed by its MIXERLINECONTROLS
// (with its array of MIXERCONTROL).
struct AUDIO_MIXER_LINE;
// What GetMixerControl hands out, owned by the caller until FreeMixerControl:
// a copy of the MIXERCONTROL followed by a MIXERCONTROLDETAILS and its values.
struct MIXER_CONTROL_REQUEST;

// GetMixerControl's modes.
constexpr int MIXER_SEARCH_BY_INDEX = 0;
constexpr int MIXER_SEARCH_BY_TYPE = 1;
constexpr int MIXER_SEARCH_BY_ID = 2;

class AUDIO_MIXER
{
public:
  AUDIO_MIXER();
  virtual ~AUDIO_MIXER();
  AUDIO_MIXER(const AUDIO_MIXER&) = delete;
  AUDIO_MIXER& operator=(const AUDIO_MIXER&) = delete;

  virtual bool Open(HWND callbackWindow, uintptr_t ignored, UINT mixerId);
  virtual MIXER_CONTROL_REQUEST* GetMixerControl(DWORD a, DWORD b, DWORD c, int mode);
  virtual void FreeMixerControl(MIXER_CONTROL_REQUEST* request);
  virtual bool SetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG value, int channel);
  virtual bool GetMixerControlValue(MIXER_CONTROL_REQUEST* request, LONG* value, int channel);

  bool IsOpen() const { return m_Open != 0; }
  int32_t GetDestinationCount() const { return m_DestinationCount; }
  // Writes the mixer's lines and controls (the capabilities file's block).
  void WriteDetails(std::FILE* file) const;

protected:
  void CleanUp();

  HMIXER m_Mixer = nullptr;
  int32_t m_DestinationCount = -1;
  AUDIO_MIXER_LINE** m_Destinations = nullptr;
  int32_t m_Open = 0;
};

class MICROPHONE_MIXER : public AUDIO_MIXER
{
public:
  ~MICROPHONE_MIXER() override;
  bool Open(HWND callbackWindow, uintptr_t ignored, UINT mixerId) override;
  // The level as a fraction 0..1 of the control's range.
  float GetMicrophoneLevel();
  void SetMicrophoneLevel(float fraction);

private:
  MIXER_CONTROL_REQUEST* m_Control = nullptr;
  int32_t m_Steps = -1;
  int32_t m_Minimum = -1;
  int32_t m_Maximum = -1;
};

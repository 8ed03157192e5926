#pragma once
// MEDIA_AUDIO: a sound of the game that rules play and stop. It plays
// through a stream loaded in the background; "Looping" sounds play until
// stopped, and a sound that ends by itself returns "State" to "Stopped".
// The base of the speech media.
#include <memory>

#include "audio/media_base.h"

class SOUND_STREAM;

class MEDIA_AUDIO : public MEDIA_BASE
{
public:
  explicit MEDIA_AUDIO(GAME* game);

  int OnPropertyChangeCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  TEXTURE* GetIconTexture() override { return nullptr; }
  bool Update(float seconds) override;
  bool IsVisual() const override { return false; }
  bool IsAudio() const override { return true; }
  bool Play() override;
  bool Stop() override;
  bool LoadFile(const char* name) override;

  // "Audio Volume" clamped to 0..1.
  float GetVolume() const;
  // "Play Once" or "Looping" (exactly); anything else is reported and
  // changes nothing.
  void SetType();
  bool IsLooping() const { return m_Looping; }
  SOUND_STREAM* GetStream() const { return m_Stream.get(); }

  // Rule methods.
  int OnPlay() { return Play() ? 1 : 0; }
  int OnStop() { return Stop() ? 1 : 0; }

protected:
  ~MEDIA_AUDIO() override;
  // Declares the audio properties (shared with speech); false when one is
  // missing (reported).
  bool DeclareAudioProperties();

  std::unique_ptr<SOUND_STREAM> m_Stream;
  PROPERTY* m_AudioTypeProperty = nullptr;
  PROPERTY* m_RandomDelayTimerProperty = nullptr;
  PROPERTY* m_RandomDelayProperty = nullptr;
  PROPERTY* m_VolumeProperty = nullptr;
  bool m_Looping = false;
};

#pragma once
// MEDIA_SPEECH: one line of speech: its text, its sound and its timing
// file. Playing it hands the text and timed events to the game (subtitles,
// lip-sync); characters say it ("Say By"), and the player says those in the
// player's list in conversations. "Spoken" is an event of one frame.
#include <memory>
#include <string>

#include "audio/media_audio.h"

class SPEECH_EVENT_PLAYER;
struct SPEECH_TIMING_EVENT;

class MEDIA_SPEECH : public MEDIA_AUDIO
{
public:
  explicit MEDIA_SPEECH(GAME* game);

  bool Initialise() override;
  void Destroy() override;
  // The "Speech Text" (what lists show), empty without one.
  const char* GetName() const override;
  bool Update(float seconds) override;
  void ResetEvents() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  bool Play() override;
  bool Stop() override;
  bool LoadFile(const char* name) override;

  // "Speech Text"; null without the property.
  const char* GetSpeechText() const;
  // "Subtitle"; true without the property.
  bool HasSubtitle() const;
  // The timing events (the caller frees them with std::free); 0 and null
  // when the timing file cannot be read.
  int GetSpeechTimings(SPEECH_TIMING_EVENT** events);
  void SetSpoken();
  void RemoveFromPlayerList();
  PROPERTY* GetInPlayerListProperty() const { return m_InPlayerListProperty; }
  bool IsInPlayerList() const;
  // The game's local copy of "TSF Filename" when it holds one, else the text.
  std::string GetResolvedTsfFilename() const;
  // Reads "Text", "AudioFile" and "AudioSource" of a timing file into the
  // speech; the "AudioFile" (empty when the file could not be read).
  std::string ReadTsfProperties(const char* tsfName, FILEREADER* reader);

  // Rule methods.
  int OnSayBy(PROPERTY* characterName);
  int OnAddToPlayerList();
  int OnRemoveFromList();

protected:
  ~MEDIA_SPEECH() override;
  // The timing-file reader, made once and kept until the speech goes (its
  // thread ends with it).
  bool MakeTsfPlayer();
  // A new stream with the speech's sound loaded whole, from the kind folder
  // or the player's temporary folder; false (reported) when neither has it.
  bool LoadSound();

  PROPERTY* m_TsfFilenameProperty = nullptr;
  PROPERTY* m_SpeechTextProperty = nullptr;
  PROPERTY* m_TtsSpeechProperty = nullptr;
  PROPERTY* m_InPlayerListProperty = nullptr;
  PROPERTY* m_SpokenProperty = nullptr;
  PROPERTY* m_SubtitleProperty = nullptr;
  bool m_InternalTextChange = false;
  std::unique_ptr<SPEECH_EVENT_PLAYER> m_TsfPlayer;
};

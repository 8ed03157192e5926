#pragma once
// SPEECH_EVENT: one conversation between the player and a character, made
// when the player starts talking to the character and deleted when the talk
// ends. It keeps what the player may say now (the speeches in the player's
// list that some rule ties to this character), plays the chosen line, and
// when a line ends writes who spoke and who heard it into "Spoken" and
// "Heard", which is what rules react to.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/property.h"

class CHARACTER;
class CHARACTER_ACTIVITY_CONVERSATION;
class GAME;
class GAME_ENTITY;
class GAME_OBJECT;
class MEDIA_SPEECH;
class PLAYER;

// Characters farther than this from the player cannot be spoken with.
constexpr float CONVERSATION_DISTANCE = 6.0f;
// A line lasts its sound's length and this many seconds more.
constexpr float CONVERSATION_LINE_EXTRA = 1.0f;

// What SayLine answers besides 0 (said) and an object's kind (not a speech).
constexpr int SAY_LINE_NOT_FOUND = -1;

class SPEECH_EVENT : public PROPERTY_CALLBACK
{
public:
  SPEECH_EVENT(PLAYER* player, CHARACTER* character);
  ~SPEECH_EVENT() override;
  SPEECH_EVENT(const SPEECH_EVENT&) = delete;
  SPEECH_EVENT& operator=(const SPEECH_EVENT&) = delete;

  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // The player says the speech of that name: 0 when said; the object's
  // kind when it is no speech; SAY_LINE_NOT_FOUND when no object has it.
  int SayLine(const char* speechName);
  // The character starts saying a speech (length in milliseconds); ignored
  // for any other speaker.
  void Start(GAME_OBJECT* speaker, MEDIA_SPEECH* speech, int lengthMs);
  // Once a frame: whether the conversation has anything to show.
  bool UpdateSubtitles(float seconds);
  void EndCurrentLine();
  // A speech of the game is going away: it leaves both lists.
  void ForgetSpeech(MEDIA_SPEECH* speech);

  PLAYER* GetPlayer() const { return m_Player; }
  CHARACTER* GetCharacter() const { return m_Character; }
  const std::vector<MEDIA_SPEECH*>& GetAvailable() const { return m_Available; }
  MEDIA_SPEECH* GetPlayerLine() const { return m_PlayerLine; }
  MEDIA_SPEECH* GetCharacterLine() const { return m_CharacterLine; }
  float GetRemaining() const { return m_Remaining; }
  // Tells conversations apart: a later one may be made at the address of
  // one that has gone. Never 0.
  uint64_t GetSerial() const { return m_Serial; }

private:
  // Writes "Spoken" and "Heard" of the two parties for the current line.
  void WriteSpokenAndHeard();
  // The character's conversation activity with the player's name as its
  // partner.
  void StartConversationActivity();
  // The character's current activity when it is the conversation; null
  // otherwise.
  CHARACTER_ACTIVITY_CONVERSATION* GetConversationActivity() const;
  void AppendToTranscript(GAME_OBJECT* speaker, MEDIA_SPEECH* speech);
  // Takes the speech at that place of m_AllSpeeches out of every list and
  // off the current line; the caller has stopped listening to it.
  void DropSpeech(size_t index);

  PLAYER* m_Player;
  CHARACTER* m_Character;
  std::vector<MEDIA_SPEECH*> m_Available;
  std::vector<MEDIA_SPEECH*> m_AllSpeeches;
  // The "In Player List" listened to, beside its speech in m_AllSpeeches:
  // a speech being destroyed can no longer be asked for it.
  std::vector<PROPERTY*> m_Listened;
  MEDIA_SPEECH* m_PlayerLine = nullptr;
  MEDIA_SPEECH* m_CharacterLine = nullptr;
  float m_Remaining = 0.0f;
  inline static uint64_t s_LastSerial = 0;
  uint64_t m_Serial = ++s_LastSerial;
};

// Whether the character is within the conversation distance of the player
// and some speech of the game may be said to it.
bool CanSpeakWith(GAME_ENTITY* character);
// Whether the player may say the speech to the character (mode 0: in play;
// mode 1: also speeches a rule would add and rules not active now).
bool SpeechAppliesTo(MEDIA_SPEECH* speech, CHARACTER* character, int mode);
// Whether a rule of the game adds the speech to the player's list.
bool IsAddedToPlayerListByRule(MEDIA_SPEECH* speech);
// Sets the object's "Spoken" (or "Heard") to the speech's name when it has
// the property.
void SetSpokenProperty(GAME_OBJECT* object, MEDIA_SPEECH* speech);
void SetHeardProperty(GAME_OBJECT* object, MEDIA_SPEECH* speech);
// The speech panel's link handler: unless the flag is set, the player says
// the chosen speech in the interface's conversation; true.
int OnSpeechChosen(const char* text, void* unused, int flag);

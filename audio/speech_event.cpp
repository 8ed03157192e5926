/*
 * Follows the current line of a conversation and works out which speeches the player can offer a
 * character. The constructor walks the game's speeches, listens to their player-list properties
 * and keeps those SpeechAppliesTo accepts; the property callbacks then add and drop entries.
 * SayLine or Start sets the line and its countdown, UpdateSubtitles runs it down, and a line that
 * times out or is cut short goes through WriteSpokenAndHeard. SpeechAppliesTo looks for those same
 * properties in the causes of rules. m_AllSpeeches and m_Listened are parallel and must change
 * together.
 */
#include "audio/speech_event.h"

#include <algorithm>
#include <cstring>

#include "app/app_frame.h"
#include "audio/media_base.h"
#include "audio/media_speech.h"
#include "characters/character.h"
#include "characters/character_activity.h"
#include "characters/conversation_activity.h"
#include "characters/player.h"
#include "core/property.h"
#include "game/game.h"
#include "game/rule.h"
#include "objects/audio_controller.h"
#include "objects/controller.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_2d.h"

namespace
{
constexpr const char* SPOKEN_PROPERTY = "Spoken";
constexpr const char* HEARD_PROPERTY = "Heard";
constexpr const char* ENTITY_ARGUMENT = "Entity";
constexpr const char* ADD_TO_PLAYER_LIST = "Add to Player List";
// Subtitles let the conversation go on out of earshot.
constexpr const char* SUBTITLES_OPTION = "Subtitles";

const char* SpeechName(const MEDIA_SPEECH* speech)
{
  // GetName shows the speech's text; rules and the player's choices know
  // the speech by the name it is registered under.
  const char* name = speech ? speech->GetRegisteredName() : nullptr;
  return name ? name : "";
}

// An object that lacks the property is passed over silently.
void SetNamedProperty(GAME_OBJECT* object, const char* property, MEDIA_SPEECH* speech)
{
  if (!object || !speech)
    return;
  if (PROPERTY* found = object->GetProperties().Find(property))
    found->SetValue(TYPED_VALUE(SpeechName(speech)));
}

bool AreSubtitlesOn()
{
  return g_AppFrame && g_AppFrame->GetOptions().FindOption(SUBTITLES_OPTION).AsBool();
}

// Calls visit for the game's speeches in list order until it answers false. A null game, or one
// without a media list, gives no visits.
template <class VISIT>
void ForEachSpeech(GAME* game, VISIT visit)
{
  POINTER_ARRAY<GAME_OBJECT>* media = game ? game->GetKindList(KIND_MEDIA) : nullptr;
  if (!media)
    return;
  for (GAME_OBJECT* object : *media)
    if (object && object->GetMediaType() == MEDIA_TYPE_SPEECH)
      if (auto* speech = dynamic_cast<MEDIA_SPEECH*>(object))
        if (!visit(speech))
          return;
}

// Whether an effect of the rule is on the character or makes it speak.
bool RuleInvolves(const RULE* rule, CHARACTER* character)
{
  for (int i = 0; i < rule->GetEffectCount(); ++i)
  {
    const RULE_EFFECT* effect = rule->GetEffectAt(i);
    if (effect && (effect->GetEntity() == character || effect->GetSpeaker(character)))
      return true;
  }
  return false;
}

void Remove(std::vector<MEDIA_SPEECH*>& list, MEDIA_SPEECH* speech)
{
  // Takes out every occurrence; a speech that is not in the list leaves it unchanged.
  list.erase(std::remove(list.begin(), list.end(), speech), list.end());
}
} // namespace

// ---- the conversation ----

SPEECH_EVENT::SPEECH_EVENT(PLAYER* player, CHARACTER* character) : m_Player(player), m_Character(character)
{
  GAME* game = character ? character->GetGame() : nullptr;
  ForEachSpeech(game, [this](MEDIA_SPEECH* speech) {
    m_AllSpeeches.push_back(speech);
    PROPERTY* inList = speech->GetInPlayerListProperty();
    // A null is stored too: entry i of both vectors must belong to the same speech.
    m_Listened.push_back(inList);
    if (SpeechAppliesTo(speech, m_Character, 0))
      m_Available.push_back(speech);
    if (inList)
      inList->AddCallback(this);
    return true;
  });
  StartConversationActivity();
}

SPEECH_EVENT::~SPEECH_EVENT()
{
  // A line still running when the talk ends counts as spoken and heard.
  EndCurrentLine();
  // The properties outlive this object, so a callback left registered would point at freed memory.
  for (PROPERTY* inList : m_Listened)
    if (inList)
      inList->RemoveCallback(this);
  // Finishes the conversation only while it is the current activity; one that has replaced it goes
  // on undisturbed.
  if (m_Character && m_Character->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_CONVERSATION)
    if (CHARACTER_ACTIVITY* activity = m_Character->GetActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION))
      activity->SetFinished(true);
}

int SPEECH_EVENT::OnPropertyChangeCallback(PROPERTY* property)
{
  const auto found = std::find(m_Listened.begin(), m_Listened.end(), property);
  // The null test matters because m_Listened may hold nulls, which a null property would match.
  if (!property || found == m_Listened.end())
    return 0;
  MEDIA_SPEECH* speech = m_AllSpeeches[size_t(found - m_Listened.begin())];
  // Removed before any insertion, so a property set to true twice gives no duplicate. With [A, B]
  // offered, B's property set again gives [B, A]; set to false, it leaves [A].
  Remove(m_Available, speech);
  // Newly offered speeches come first.
  if (property->GetValue().AsBool() && SpeechAppliesTo(speech, m_Character, 0))
    m_Available.insert(m_Available.begin(), speech);
  return 1;
}

int SPEECH_EVENT::OnPropertyDestroyCallback(PROPERTY* property)
{
  // The speech is being destroyed: nothing may point at it afterwards.
  const auto found = std::find(m_Listened.begin(), m_Listened.end(), property);
  // No RemoveCallback here, unlike in ForgetSpeech: the property itself is on its way out.
  if (property && found != m_Listened.end())
    DropSpeech(size_t(found - m_Listened.begin()));
  return 0;
}

void SPEECH_EVENT::ForgetSpeech(MEDIA_SPEECH* speech)
{
  const auto found = std::find(m_AllSpeeches.begin(), m_AllSpeeches.end(), speech);
  if (!speech || found == m_AllSpeeches.end())
    return;
  const size_t index = size_t(found - m_AllSpeeches.begin());
  if (m_Listened[index])
    m_Listened[index]->RemoveCallback(this);
  DropSpeech(index);
}

void SPEECH_EVENT::DropSpeech(size_t index)
{
  // The pointer is copied before the erase and from then on only compared, not followed, because
  // the speech may already be partly destroyed.
  MEDIA_SPEECH* speech = m_AllSpeeches[index];
  m_AllSpeeches.erase(m_AllSpeeches.begin() + std::ptrdiff_t(index));
  m_Listened.erase(m_Listened.begin() + std::ptrdiff_t(index));
  Remove(m_Available, speech);
  if (m_PlayerLine != speech && m_CharacterLine != speech)
    return;
  // A line whose speech has gone cannot be told as spoken or heard.
  m_PlayerLine = nullptr;
  m_CharacterLine = nullptr;
  m_Remaining = 0.0f;
  if (CHARACTER_ACTIVITY_CONVERSATION* activity = GetConversationActivity())
    activity->StopTalking();
}

int SPEECH_EVENT::SayLine(const char* speechName)
{
  // Runs before the lookup, so the current line ends even when the new name turns out to be
  // unknown or no speech.
  EndCurrentLine();
  GAME* game = m_Character ? m_Character->GetGame() : nullptr;
  GAME_OBJECT* object = game && speechName ? game->FindObject(speechName) : nullptr;
  if (!object)
    return SAY_LINE_NOT_FOUND;
  if (object->GetKind() != KIND_MEDIA || object->GetMediaType() != MEDIA_TYPE_SPEECH)
    return object->GetKind();
  auto* speech = dynamic_cast<MEDIA_SPEECH*>(object);
  if (!speech)
    return object->GetKind();
  int lengthMs = 0;
  if (m_Player)
    if (auto* sound = dynamic_cast<AUDIO_CONTROLLER*>(m_Player->FindController(CONTROLLER_AUDIO)))
      lengthMs = sound->PlayMediaSound(speech);
  m_PlayerLine = speech;
  // A sound of 2500 ms gives 3.5 seconds. Without a player, an audio controller or a length, the
  // line still lasts the extra second.
  m_Remaining = float(lengthMs) / 1000.0f + CONVERSATION_LINE_EXTRA;
  if (CHARACTER_ACTIVITY_CONVERSATION* activity = GetConversationActivity())
    activity->StartTalking();
  AppendToTranscript(m_Player, speech);
  return 0;
}

void SPEECH_EVENT::Start(GAME_OBJECT* speaker, MEDIA_SPEECH* speech, int lengthMs)
{
  // The null test on the speaker keeps a null speaker from matching a conversation without a
  // character.
  if (!speaker || speaker != m_Character || !speech)
    return;
  m_CharacterLine = speech;
  m_Remaining = float(lengthMs) / 1000.0f + CONVERSATION_LINE_EXTRA;
  // Restarted only from idle, so any other activity the character has taken up is not interrupted.
  if (m_Character->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_IDLE)
    StartConversationActivity();
  if (CHARACTER_ACTIVITY_CONVERSATION* activity = GetConversationActivity())
    activity->StartListening();
  AppendToTranscript(m_Character, speech);
}

bool SPEECH_EVENT::UpdateSubtitles(float seconds)
{
  if (!m_Character || !m_Character->IsActive())
    return false;
  // Returning here also holds the countdown: a running line keeps its remaining time until the
  // character is near again or subtitles are on. Exactly 6.0 still counts as near.
  if (m_Character->GetDistanceToPlayer() > CONVERSATION_DISTANCE && !AreSubtitlesOn())
    return false;
  // Rules may have gone inactive since the last frame. This only removes; speeches are added by
  // OnPropertyChangeCallback.
  std::erase_if(m_Available, [this](MEDIA_SPEECH* speech) { return !SpeechAppliesTo(speech, m_Character, 0); });
  // With nobody speaking, there is something to show only while the player has a speech to choose.
  if (!m_PlayerLine && !m_CharacterLine)
    return !m_Available.empty();
  if (m_Remaining > 0.0f)
    m_Remaining -= seconds;
  if (m_Remaining <= 0.0f)
  {
    // Must come before the pointers are cleared, since it reads the line from them. Clearing them
    // afterwards keeps the line from being written again next frame.
    WriteSpokenAndHeard();
    m_PlayerLine = nullptr;
    m_CharacterLine = nullptr;
    m_Remaining = 0.0f;
    if (m_Character->GetCurrentActivityNumber() == CHARACTER_ACTIVITY_NUMBER_IDLE)
      StartConversationActivity();
    if (CHARACTER_ACTIVITY_CONVERSATION* activity = GetConversationActivity())
      activity->StopTalking();
  }
  return true;
}

// Harmless without a current line, as nothing is written then. Unlike a line that times out, it
// does not restart the conversation activity.
void SPEECH_EVENT::EndCurrentLine()
{
  WriteSpokenAndHeard();
  m_PlayerLine = nullptr;
  m_CharacterLine = nullptr;
  m_Remaining = 0.0f;
  if (CHARACTER_ACTIVITY_CONVERSATION* activity = GetConversationActivity())
    activity->StopTalking();
}

void SPEECH_EVENT::WriteSpokenAndHeard()
{
  MEDIA_SPEECH* speech = nullptr;
  // For a player's line "Hello", the player's "Spoken" and the character's "Heard" both become
  // "Hello"; for a character's line the roles swap.
  if (m_PlayerLine)
  {
    speech = m_PlayerLine;
    SetSpokenProperty(m_Player, speech);
    SetHeardProperty(m_Character, speech);
  }
  else if (m_CharacterLine)
  {
    speech = m_CharacterLine;
    SetSpokenProperty(m_Character, speech);
    SetHeardProperty(m_Player, speech);
  }
  // The speech is told as well, because a rule may name the speech itself as its cause.
  if (speech)
    speech->SetSpoken();
}

void SPEECH_EVENT::StartConversationActivity()
{
  if (!m_Character)
    return;
  PROPERTY partner(ENTITY_ARGUMENT, TYPED_VALUE(m_Player ? m_Player->GetRegisteredName() : ""));
  m_Character->StartActivity(CHARACTER_ACTIVITY_NUMBER_CONVERSATION, &partner);
}

// Null while the character does anything else, so callers must test the result; this keeps talking
// and listening changes away from unrelated activities.
CHARACTER_ACTIVITY_CONVERSATION* SPEECH_EVENT::GetConversationActivity() const
{
  if (!m_Character)
    return nullptr;
  CHARACTER_ACTIVITY* current = m_Character->GetActivity(m_Character->GetCurrentActivityNumber());
  return dynamic_cast<CHARACTER_ACTIVITY_CONVERSATION*>(current);
}

void SPEECH_EVENT::AppendToTranscript(GAME_OBJECT* speaker, MEDIA_SPEECH* speech)
{
  if (INTERFACE_2D* interface = GetApplicationInterface())
    interface->GetGamePlayingPane().AppendConversationLine(speaker, speech);
}

// ---- who may say what ----

bool CanSpeakWith(GAME_ENTITY* entity)
{
  auto* character = dynamic_cast<CHARACTER*>(entity);
  if (!character || character->GetDistanceToPlayer() > CONVERSATION_DISTANCE)
    return false;
  bool applies = false;
  ForEachSpeech(character->GetGame(), [&](MEDIA_SPEECH* speech) {
    applies = SpeechAppliesTo(speech, character, 0);
    // Answering false at the first match ends the walk, as one speech is enough.
    return !applies;
  });
  return applies;
}

// Two things must hold: the speech is in the player's list (or, in mode 1, some rule adds it), and
// a rule caused by saying it has an effect that involves the character. Without any rules the
// answer is false.
bool SpeechAppliesTo(MEDIA_SPEECH* speech, CHARACTER* character, int mode)
{
  if (!speech || !character)
    return false;
  const bool anyRule = mode == 1;
  if (!speech->IsInPlayerList() && (!anyRule || !IsAddedToPlayerListByRule(speech)))
    return false;
  GAME* game = character->GetGame();
  POINTER_ARRAY<GAME_OBJECT>* rules = game ? game->GetKindList(KIND_RULE) : nullptr;
  if (!rules)
    return false;
  GAME_OBJECT* player = game->GetPlayer();
  const char* name = SpeechName(speech);
  for (GAME_OBJECT* object : *rules)
  {
    auto* rule = dynamic_cast<RULE*>(object);
    if (!rule || (!anyRule && !rule->IsActive()))
      continue;
    const PROPERTY* causeProperty = rule->GetProperties().Find("Cause Property");
    const PROPERTY* causeLevel = rule->GetProperties().Find("Cause Property Level");
    if (!causeProperty || !causeLevel)
      continue;
    GAME_OBJECT* cause = rule->GetCauseObject();
    const char* property = PropertyCText(causeProperty);
    bool counts = false;
    // Three kinds of cause count: the player speaking this speech, the character hearing it, or
    // the speech itself being spoken. The first two identify the speech by the name in the cause
    // level; the third needs no name, since the cause object already is the speech.
    if ((cause == player && std::strcmp(property, SPOKEN_PROPERTY) == 0) ||
        (cause == character && std::strcmp(property, HEARD_PROPERTY) == 0))
      counts = std::strcmp(PropertyCText(causeLevel), name) == 0;
    else if (cause == speech && std::strcmp(property, SPOKEN_PROPERTY) == 0)
      counts = true;
    // A matching cause is not enough: a rule on "Hello" that affects only another character does
    // not offer "Hello" to this one, and the search goes on.
    if (counts && RuleInvolves(rule, character))
      return true;
  }
  return false;
}

bool IsAddedToPlayerListByRule(MEDIA_SPEECH* speech)
{
  GAME* game = speech ? speech->GetGame() : nullptr;
  POINTER_ARRAY<GAME_OBJECT>* rules = game ? game->GetKindList(KIND_RULE) : nullptr;
  if (!rules)
    return false;
  for (GAME_OBJECT* object : *rules)
  {
    auto* rule = dynamic_cast<RULE*>(object);
    // The test of rule in the loop condition skips entries that are not rules. Whether a rule is
    // active is not asked, which is why only mode 1 relies on this.
    for (int i = 0; rule && i < rule->GetEffectCount(); ++i)
    {
      const RULE_EFFECT* effect = rule->GetEffectAt(i);
      if (effect && effect->GetEntity() == speech && std::strcmp(effect->GetMethodName(), ADD_TO_PLAYER_LIST) == 0)
        return true;
    }
  }
  return false;
}

void SetSpokenProperty(GAME_OBJECT* object, MEDIA_SPEECH* speech)
{
  SetNamedProperty(object, SPOKEN_PROPERTY, speech);
}

void SetHeardProperty(GAME_OBJECT* object, MEDIA_SPEECH* speech)
{
  SetNamedProperty(object, HEARD_PROPERTY, speech);
}

int OnSpeechChosen(const char* text, void*, int flag)
{
  if (flag)
    return 1;
  // The text must be the registered name SayLine looks up. Its answer is dropped, so the result is
  // 1 even when nothing could be said.
  if (INTERFACE_2D* interface = GetApplicationInterface())
    if (SPEECH_EVENT* conversation = interface->GetConversation())
      conversation->SayLine(text);
  return 1;
}

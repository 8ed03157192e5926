#pragma once
// SPEECH_TIMING_EVENT: one timed event of a spoken line, as the speech media
// hands them out (a word starts, a mouth shape, the end of the line). The
// records come from a speech's timing data, so readers check every field
// before they use it.

#include <cstdint>

// Mouth shapes a character has (0 is the mouth at rest); speech events,
// head files and the viseme node all count them the same.
constexpr int VISEME_COUNT = 22;

// Kinds a character's mouth reacts to; every other kind is passed over.
constexpr uint16_t SPEECH_EVENT_END = 2;     // the line is over
constexpr uint16_t SPEECH_EVENT_WORD = 5;    // a word starts: the mouth closes
constexpr uint16_t SPEECH_EVENT_VISEME = 8;  // a mouth shape; low 16 bits of m_Param1

struct SPEECH_TIMING_EVENT
{
  uint16_t m_Kind = 0;
  uint16_t m_Reserved = 0;
  uint32_t m_Stream = 0;
  uint64_t m_TimeMs = 0; // from the start of the line
  uint32_t m_Param1 = 0;
  uint32_t m_Param2 = 0;
};
static_assert(sizeof(SPEECH_TIMING_EVENT) == 24, "speech timing records are 24 bytes");

// The mouth shape of a viseme event: the low 16 bits of its first parameter.
inline int GetSpeechEventViseme(const SPEECH_TIMING_EVENT& event)
{
  return int(event.m_Param1 & 0xFFFFu);
}

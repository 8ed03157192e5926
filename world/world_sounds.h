#pragma once
// The positioned sound emitters of a world, read from the ".snds" text that
// may sit beside a world file: every "*SOUND" block becomes one WORLD_SOUND.
//
//   *SOUND {
//       *NAME = fountain
//       *POS = 1 2 3
//       *MAXDIST = 40
//   }
//
// The text comes from outside: a setting whose "*" has no "=" before the next
// "*" or the end of its block is skipped, names are cut to 255 characters,
// and an unterminated block ends the reading.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pointer_array.h"
#include "core/vector3.h"

class FILEREADER;

// The longest name kept; longer ones are cut.
constexpr size_t WORLD_SOUND_NAME_MAXIMUM = 255;

struct WORLD_SOUND
{
    uint32_t m_Flags = 1;
    int32_t m_Handle = -1;
    std::string m_Name; // empty when none
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    VECTOR3 m_Direction{0.0f, 0.0f, 1.0f};
    float m_InnerCone = 360.0f; // degrees
    float m_OuterCone = 360.0f; // degrees
    float m_MinimumDistance = 1.0f;
    float m_MaximumDistance = 1000.0f;
    float m_RandomPercent = 0.0f;
    float m_RandomInterval = 0.0f;
};

using WORLD_SOUND_LIST = OWNING_POINTER_ARRAY<WORLD_SOUND>;

// Appends one record per complete block of the text, in order; the number
// appended. Reading ends at the text's first zero byte.
int ReadWorldSoundsText(std::string_view text, WORLD_SOUND_LIST& sounds);

// Reads the reader's open file as sound-source text into the list. False
// when the reader has no data. Unless `keepText`, the file is closed
// afterwards (its text freed).
bool ReadWorldSounds(WORLD_SOUND_LIST& sounds, FILEREADER& reader, bool keepText);

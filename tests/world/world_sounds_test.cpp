/*
 * Checks how blocks of sound settings in text become entries of a sound list. Most cases pass a
 * literal through a small helper to the text parser, then compare the entries with expected
 * values; the last test goes through a reader instead, to cover its return value and what happens
 * to its data. Each parse starts from a fresh list except in that last test, where two reads share
 * one list to show that entries accumulate.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file_reader_buffered.h"
#include "world/world_sounds.h"
#include "tests/support/bytes_reader.h"

namespace
{
// Takes a std::string so the length travels with the text: a zero byte inside it reaches the
// parser instead of ending the input here.
WORLD_SOUND_LIST Read(const std::string& text)
{
    WORLD_SOUND_LIST sounds;
    ReadWorldSoundsText(text, sounds);
    return sounds;
}
} // namespace

TEST(WORLD_SOUNDS, BlockWithOnlyANameKeepsTheDefaults)
{
    WORLD_SOUND_LIST sounds = Read("*SOUND {\n  *NAME = fountain\n}\n");
    // The fatal check stops the test before the index below could reach into an empty list.
    ASSERT_EQ(sounds.GetCount(), 1);
    const WORLD_SOUND& s = *sounds[0];
    EXPECT_EQ(s.m_Name, "fountain");
    EXPECT_EQ(s.m_Flags, 1u);
    EXPECT_EQ(s.m_Handle, -1);
    EXPECT_EQ(s.m_Position, VECTOR3(0, 0, 0));
    EXPECT_EQ(s.m_Direction, VECTOR3(0, 0, 1));
    EXPECT_EQ(s.m_InnerCone, 360.0f);
    EXPECT_EQ(s.m_OuterCone, 360.0f);
    EXPECT_EQ(s.m_MinimumDistance, 1.0f);
    EXPECT_EQ(s.m_MaximumDistance, 1000.0f);
    EXPECT_EQ(s.m_RandomPercent, 0.0f);
    EXPECT_EQ(s.m_RandomInterval, 0.0f);
}

TEST(WORLD_SOUNDS, EverySettingInAnyLetterCase)
{
    // The layout varies on purpose: the brace on its own line, "=" without spaces, an exponent
    // (3e1 gives 30) and a closing brace as the very last character.
    WORLD_SOUND_LIST sounds = Read("*SOUND\n{\n"
                                   "\t*name = bell\n"
                                   "\t*POS = 1.5 -2 3e1\n"
                                   "\t*Dir = 0 1 0\n"
                                   "\t*FLAGS = 6\n"
                                   "\t*INNERCONE = 45\n"
                                   "\t*OuterCone = 90.5\n"
                                   "\t*MINDIST=2\n"
                                   "\t*maxdist = 250\n"
                                   "\t*RANDOMPERCENT = 12.5\n"
                                   "\t*RANDOMINTERVAL = 4\n"
                                   "}");
    ASSERT_EQ(sounds.GetCount(), 1);
    const WORLD_SOUND& s = *sounds[0];
    EXPECT_EQ(s.m_Name, "bell");
    EXPECT_EQ(s.m_Position, VECTOR3(1.5f, -2, 30));
    EXPECT_EQ(s.m_Direction, VECTOR3(0, 1, 0));
    // The value replaces the default of 1 and is not combined with it, which would give 7.
    EXPECT_EQ(s.m_Flags, 6u);
    EXPECT_EQ(s.m_InnerCone, 45.0f);
    // 90.5 has an exact float form, so plain equality works; a value such as 0.1 would need care
    // with its type.
    EXPECT_EQ(s.m_OuterCone, 90.5f);
    EXPECT_EQ(s.m_MinimumDistance, 2.0f);
    EXPECT_EQ(s.m_MaximumDistance, 250.0f);
    EXPECT_EQ(s.m_RandomPercent, 12.5f);
    EXPECT_EQ(s.m_RandomInterval, 4.0f);
}

TEST(WORLD_SOUNDS, BlocksInFileOrderAndNestedBraces)
{
    // The inner braces must be counted: if the first "}" closed block a, its *MAXDIST = 5 would be
    // lost and the distance would stay at 1000.
    WORLD_SOUND_LIST sounds = Read("header *SOUND { *NAME = a { inner } *MAXDIST = 5 }\n"
                                   "noise between\n"
                                   "*SOUND { *NAME = b *FUTURE = { 1 2 } }\n");
    ASSERT_EQ(sounds.GetCount(), 2);
    EXPECT_EQ(sounds[0]->m_Name, "a");
    EXPECT_EQ(sounds[0]->m_MaximumDistance, 5.0f);
    EXPECT_EQ(sounds[1]->m_Name, "b");
}

TEST(WORLD_SOUNDS, OddSettings)
{
    struct CASE
    {
        const char* name;
        const char* text;
        const char* soundName;
        float maximum;
        VECTOR3 position;
    };
    // A bad setting costs only itself, never the block. In the second row the "= 9" lies past the
    // closing brace, so the distance stays 1000, and the trailing *SOUND without a body adds no
    // entry. With "4 5" the numbers present are kept and z is 0.
    const CASE cases[] = {
        {"a star without '=' is skipped", "*SOUND { *NAME *MAXDIST = 5 }", "", 5, {0, 0, 0}},
        {"no '=' before the block ends", "*SOUND { *MAXDIST 7 } = 9 *SOUND", "", 1000, {0, 0, 0}},
        {"unknown keyword", "*SOUND { *VOLUME = 3 *MAXDIST = 8 }", "", 8, {0, 0, 0}},
        {"no number keeps the default", "*SOUND { *MAXDIST = far }", "", 1000, {0, 0, 0}},
        {"fewer than three numbers", "*SOUND { *POS = 4 5 }", "", 1000, {4, 5, 0}},
        {"number cut by the brace", "*SOUND { *MAXDIST = 6}", "", 6, {0, 0, 0}},
        {"name with a star", "*SOUND { *NAME = a*b *MAXDIST = 3 }", "a*b", 3, {0, 0, 0}},
        {"empty body", "*SOUND {}", "", 1000, {0, 0, 0}},
        {"empty name", "*SOUND { *NAME = }", "", 1000, {0, 0, 0}},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.name);
        WORLD_SOUND_LIST sounds = Read(c.text);
        // A failure here leaves the whole test, so later rows do not run.
        ASSERT_EQ(sounds.GetCount(), 1);
        EXPECT_EQ(sounds[0]->m_Name, c.soundName);
        EXPECT_EQ(sounds[0]->m_MaximumDistance, c.maximum);
        EXPECT_EQ(sounds[0]->m_Position, c.position);
    }

    // Flags are unsigned words.
    EXPECT_EQ(Read("*SOUND { *FLAGS = 4294967295 }")[0]->m_Flags, 0xFFFFFFFFu);

    // Nothing after a zero byte is read.
    const std::string withZero("*SOUND { *NAME = x }\0*SOUND { }", 31);
    // The explicit length of 31 is 20 characters, the zero and 10 more; without it the string
    // would end at the zero and the second block would never be offered.
    EXPECT_EQ(Read(withZero).GetCount(), 1);
}

TEST(WORLD_SOUNDS, LongNamesAreCut)
{
    const std::string longName(10000, 'n');
    // *MAXDIST after the name shows that the surplus characters are consumed and parsing resumes
    // in step.
    WORLD_SOUND_LIST sounds = Read("*SOUND { *NAME = " + longName + " *MAXDIST = 2 }");
    ASSERT_EQ(sounds.GetCount(), 1);
    EXPECT_EQ(sounds[0]->m_Name, std::string(WORLD_SOUND_NAME_MAXIMUM, 'n'));
    EXPECT_EQ(sounds[0]->m_MaximumDistance, 2.0f);

    const std::string longKeyword(5000, 'K');
    sounds = Read("*SOUND { *" + longKeyword + " = 1 *MINDIST = 3 }");
    ASSERT_EQ(sounds.GetCount(), 1);
    EXPECT_EQ(sounds[0]->m_MinimumDistance, 3.0f);
}

TEST(WORLD_SOUNDS, UnterminatedBlockEndsReading)
{
    // The second block's inner "{" takes the third block's "}": the second
    // never closes, and the third is not read.
    WORLD_SOUND_LIST sounds = Read("*SOUND { *NAME = first }\n"
                                   "*SOUND { *NAME = open { }\n"
                                   "*SOUND { *NAME = never }\n");
    ASSERT_EQ(sounds.GetCount(), 1);
    EXPECT_EQ(sounds[0]->m_Name, "first");

    // No opening brace here and no closing one in the next: neither leaves a partial entry.
    EXPECT_EQ(Read("*SOUND *NAME = x").GetCount(), 0);
    EXPECT_EQ(Read("*SOUND { *NAME = x").GetCount(), 0);
    EXPECT_EQ(Read("").GetCount(), 0);
}

TEST(WORLD_SOUNDS, ReaderWithAndWithoutData)
{
    // Shared by the three reads below; the final count of 2 also shows that the failed read added
    // nothing.
    WORLD_SOUND_LIST sounds;
    BYTES_READER none;
    EXPECT_FALSE(ReadWorldSounds(sounds, none, true));

    BYTES_READER kept("*SOUND { *NAME = one }");
    ASSERT_TRUE(ReadWorldSounds(sounds, kept, true));
    EXPECT_NE(kept.GetData(), nullptr);
    BYTES_READER freed("*SOUND { *NAME = two }");
    // The last argument decides whether the reader keeps its data: true above leaves it in place,
    // false here releases it once parsed, so the entries cannot depend on that buffer.
    ASSERT_TRUE(ReadWorldSounds(sounds, freed, false));
    EXPECT_EQ(freed.GetData(), nullptr);
    ASSERT_EQ(sounds.GetCount(), 2);
    EXPECT_EQ(sounds[1]->m_Name, "two");
}

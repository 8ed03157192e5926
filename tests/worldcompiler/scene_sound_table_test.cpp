/*
 * Checks that opening a sound table gives each entry one stream for its name and each alternative
 * that can be opened, and that releasing a sound clears both the name and the stream pointer
 * passed in.
 */
#include "worldcompiler/scene_sound_table.h"

#include <gtest/gtest.h>

#include "audio/audio_manager.h"
#include "audio/sound_stream_3d.h"
#include "core/disk_source.h"
#include "tests/support/riff_writer.h"
#include "tests/support/temp_folder.h"

namespace
{

TEST(SCENE_SOUND_TABLE, EveryNameThatOpensGetsItsOwnStream)
{
    AUDIO_MANAGER manager(nullptr);
    ASSERT_TRUE(manager.HasDevice());
    TEMP_FOLDER folder;
    const std::vector<uint8_t> wav = BuildPcmWav(22050, 1, 16, SamplesToBytes16(std::vector<int16_t>(2205, 1000)));
    for (const char* name : {"step.wav", "step2.wav", "door.wav"})
        folder.WriteFile(name, std::string(wav.begin(), wav.end()));
    FILEREADER_DISK reader(folder.Path().c_str());

    SCENE_SOUND_TABLE table;
    EXPECT_EQ(table.m_Values[0], 0);
    EXPECT_EQ(table.m_Values[1], 0);
    table.m_Entries.resize(2);
    table.m_Entries[0].m_Name = "step.wav";
    // missing.wav is not in the folder, so it adds no stream and does not stop the names after it:
    // two streams here and one for door.wav make 3.
    table.m_Entries[0].m_AlternativeNames = {"missing.wav", "step2.wav"};
    table.m_Entries[1].m_Name = "door.wav";
    EXPECT_EQ(OpenSceneSoundStreams(table, &manager, &reader), 3);
    EXPECT_EQ(table.m_Entries[0].m_Streams.size(), 2u);
    EXPECT_EQ(table.m_Entries[1].m_Streams.size(), 1u);

    std::string name = table.m_Entries[1].m_Name;
    ReleaseSceneSound(name, table.m_Entries[1].m_Streams[0]);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(table.m_Entries[1].m_Streams[0], nullptr);
}

} // namespace

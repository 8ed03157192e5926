#pragma once
// A table of the scene's sounds: each entry a sound name with alternative
// names, each opened as a 3D sound stream placed in the world. Nothing in
// the compile fills the table yet: which text names its entries is still to
// be settled, so only the table and its opening are here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AUDIO_MANAGER;
class FILEREADER;
class SOUND_STREAM_3D;

struct SCENE_SOUND_ENTRY
{
    SCENE_SOUND_ENTRY();
    SCENE_SOUND_ENTRY(SCENE_SOUND_ENTRY&&) noexcept;
    SCENE_SOUND_ENTRY& operator=(SCENE_SOUND_ENTRY&&) noexcept;
    ~SCENE_SOUND_ENTRY();

    std::string m_Name;
    std::vector<std::string> m_AlternativeNames;
    // The opened streams: the name's first, then its alternatives', in order.
    std::vector<std::unique_ptr<SOUND_STREAM_3D>> m_Streams;
};

struct SCENE_SOUND_TABLE
{
    int32_t m_Values[2] = {0, 0};
    std::vector<SCENE_SOUND_ENTRY> m_Entries;
};

// Releases a name and the stream held with it.
void ReleaseSceneSound(std::string& name, std::unique_ptr<SOUND_STREAM_3D>& stream);

// Opens one 3D stream per name and alternative name of every entry, each
// from `folder` with the manager's device; a name that does not open gets no
// stream. The number of streams opened.
int OpenSceneSoundStreams(SCENE_SOUND_TABLE& table, AUDIO_MANAGER* manager, FILEREADER* folder);

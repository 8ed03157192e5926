/*
 * Opens a 3D stream for each usable name in a sound table and leaves the streams owned by their
 * entries.
 */
#include "worldcompiler/scene_sound_table.h"

#include "audio/sound_stream_3d.h"

// Defaulted here, where SOUND_STREAM_3D is complete; the header only declares it, and unique_ptr
// needs the full type to delete a stream.
SCENE_SOUND_ENTRY::SCENE_SOUND_ENTRY() = default;
SCENE_SOUND_ENTRY::SCENE_SOUND_ENTRY(SCENE_SOUND_ENTRY&&) noexcept = default;
SCENE_SOUND_ENTRY& SCENE_SOUND_ENTRY::operator=(SCENE_SOUND_ENTRY&&) noexcept = default;
SCENE_SOUND_ENTRY::~SCENE_SOUND_ENTRY() = default;

void ReleaseSceneSound(std::string& name, std::unique_ptr<SOUND_STREAM_3D>& stream)
{
    name.clear();
    name.shrink_to_fit();
    stream.reset();
}

namespace
{

bool OpenStream(SCENE_SOUND_ENTRY& entry, const std::string& name, AUDIO_MANAGER* manager, FILEREADER* folder)
{
    if (name.empty())
        return false;
    auto stream = std::make_unique<SOUND_STREAM_3D>(manager);
    if (stream->Load(name.c_str(), folder, false) < 0)
        return false;
    entry.m_Streams.push_back(std::move(stream));
    return true;
}

} // namespace

// Streams are appended, so a second call adds to those already held. Failed names leave no gap: if
// m_Name fails, m_Streams[0] belongs to the first alternative that opened.
int OpenSceneSoundStreams(SCENE_SOUND_TABLE& table, AUDIO_MANAGER* manager, FILEREADER* folder)
{
    int opened = 0;
    for (SCENE_SOUND_ENTRY& entry : table.m_Entries)
    {
        opened += OpenStream(entry, entry.m_Name, manager, folder) ? 1 : 0;
        for (const std::string& name : entry.m_AlternativeNames)
            opened += OpenStream(entry, name, manager, folder) ? 1 : 0;
    }
    return opened;
}

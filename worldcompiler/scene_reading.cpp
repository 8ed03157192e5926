// Reading a modelled scene into a scene record: the ".ASE" text, then the
// ".BSE" brushes into its "worldspawn" group, whose brushes the record takes.

#include <string>

#include "platform/time/time.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/bse_reader.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/tile_file_writer.h"

namespace
{

// The record keeps the materials the polygons' indices count: every
// material without submaterials, and the submaterials of the others, in
// order (the readers number faces so).
void TakeFlattenedMaterials(MATERIAL_LIST& read, std::vector<std::unique_ptr<MATERIAL_DATA>>& out)
{
    VisitFlattenedMaterials(read,
                            [&out](std::unique_ptr<MATERIAL_DATA>& material) { out.push_back(std::move(material)); });
    read.clear();
}

} // namespace

bool SCENE_RECORD::ReadScene(const char* sceneName, SCENE_COMPILE_SETTINGS& settings, FILEREADER* aseSource,
                             FILEREADER* bseSource)
{
    const std::string input = settings.m_InputScene;
    ASE_SCENE_RECORDS read;

    PrintCompilerMessage("> Reading ASE file\n");
    uint32_t start = timeGetTime();
    BuildWorldFromAse(sceneName, input.c_str(), read, settings, aseSource);
    PrintCompilerMessage("> read in %f secs\n", double(timeGetTime() - start) * 0.001);

    PrintCompilerMessage("> Reading BSE file\n");
    start = timeGetTime();
    std::string companion = input;
    if (companion.size() >= 3)
        companion[companion.size() - 3] = 'B';
    if (!read.m_Groups.empty() && read.m_Groups[0])
        ReadBseFile(companion.c_str(), *read.m_Groups[0], read.m_Materials, settings, bseSource);
    PrintCompilerMessage("> read in %f secs\n", double(timeGetTime() - start) * 0.001);

    TakeFlattenedMaterials(read.m_Materials, m_Materials);
    for (auto& portal : read.m_Portals)
        m_Portals.push_back(std::move(portal));
    // A set's name list holds its pages only, page i at position i, as the
    // world draws page i with the set's i-th lightmap; the page writer fills it.
    for (auto& set : read.m_LightingSets)
        if (set)
            m_LightingSets.push_back(std::move(set));

    for (auto& group : read.m_Groups)
        if (group && (group->m_Flags & SCENE_GROUP_WORLDSPAWN) && group->m_Name == "worldspawn")
        {
            for (auto& brush : group->m_Brushes)
                m_Brushes.push_back(std::move(brush));
            group->m_Brushes.clear();
            return true;
        }
    return false;
}

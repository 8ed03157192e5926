#include "worldcompiler/ase_scene_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ase_text.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "worldcompiler/ase_camera.h"
#include "worldcompiler/ase_scene_text.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"

ASE_BLOCK FindAseBlock(const char* text)
{
    ASE_BLOCK block;
    block.m_Start = text;
    // Inside the scene being read the index has every block's end.
    const ASE_SCENE_INDEX* index = FindAseSceneIndex(text);
    block.m_End = index ? index->FindBlockEnd(text) : FindAseBlockEnd(text);
    block.m_Closed = block.m_End != nullptr;
    if (!block.m_Closed)
        block.m_End = index ? index->GetTextEnd() : text + std::strlen(text);
    return block;
}

bool ASE_BLOCK::NextKeyword(const char*& position, ASE_KEYWORD& keyword) const
{
    const char* star = FindAseStar(position, m_End);
    if (!star)
        return false;
    // The block's bytes are all there up to its end.
    keyword = ReadAseKeyword(star, ASE_KEYWORD_ENDS_AT_WHITE_SPACE, m_End);
    position = keyword.m_Value;
    return true;
}

float GetUsableSceneScale(float sceneScale)
{
    // A negative scale would turn every box inside out.
    return std::isfinite(sceneScale) && sceneScale > 0.0f ? sceneScale : 1.0f;
}

namespace
{

constexpr const char* LIGHTS_GROUP_PREFIX = "Lights";
constexpr const char* UNGROUPED_LIGHTS = "NoGroup";

// The scene text, ending at its first NUL byte.
struct SCENE_TEXT
{
    std::unique_ptr<char, decltype(&std::free)> m_Block{nullptr, &std::free};
    size_t m_Length = 0;
};

// Removes every carriage return that a line feed follows, in place, up to
// the text's first NUL, and gives the new length. One pass finds both the
// returns and the end; the runs between them move whole.
size_t FoldLineEnds(char* text)
{
    char* out = text;
    const char* kept = text; // the start of the run not yet moved
    const char* at = text;
    for (;;)
    {
        at = strchrnul(at, '\r');
        if (!*at)
            break;
        ++at;
        if (*at == '\n')
        {
            const size_t run = size_t(at - 1 - kept);
            if (out != kept)
                std::memmove(out, kept, run);
            out += run;
            kept = at;
        }
    }
    const size_t run = size_t(at - kept);
    if (out != kept)
        std::memmove(out, kept, run);
    out += run;
    *out = 0;
    return size_t(out - text);
}

// The whole file as text: carriage-return and line-feed pairs folded, and
// ending at its first NUL byte. The file's block is taken over from the
// source rather than copied.
bool ReadSceneText(const char* fileName, FILEREADER* source, SCENE_TEXT& text)
{
    if (!fileName || !*fileName)
        return false;
    FILEREADER_DISK workingFolder(".");
    intptr_t opened = 0;
    if (source)
        opened = source->OpenFile(fileName, FILE_MODE_TEXT, 0);
    else
    {
        // Without a source the name is the one the compile was given, a
        // path as the user typed it.
        source = &workingFolder;
        opened = source->OpenPlainPath(fileName, FILE_MODE_TEXT, 0);
    }
    if (!opened)
        return false;
    const int64_t size = source->GetSize();
    const char* data = source->GetData();
    if (!data || size < 0)
    {
        source->Close();
        return false;
    }
    text.m_Block.reset(source->DetachData());
    if (!text.m_Block)
        return false;
    text.m_Length = FoldLineEnds(text.m_Block.get());
    return true;
}

BBLIGHTLIST* FindLightingSet(std::vector<std::unique_ptr<BBLIGHTLIST>>& sets, const char* name)
{
    for (const auto& set : sets)
        if (set && set->m_Name == name)
            return set.get();
    return nullptr;
}

// The keywords each pass reads; "GROUP" is read in both.
const ASE_SCENE_INDEX::KEYWORD_LIST FIRST_PASS_KEYWORDS = {"GROUP",          "SCENE_AMBIENT_STATIC", "MATERIAL_LIST",
                                                           "EMBEDDEDOBJECT", "PORTAL",               "SHAPEOBJECT"};
const ASE_SCENE_INDEX::KEYWORD_LIST SECOND_PASS_KEYWORDS = {"GROUP", "TERRAIN", "START", "LIGHTOBJECT",
                                                            "CAMERAOBJECT"};

// Whether the "*" at `star` is part of a word that an earlier "*" at or
// after `from` starts.
bool IsInsideKeyword(const char* star, const char* from)
{
    for (const char* p = star; p > from && !IsAseBlank(p[-1]);)
        if (*--p == '*')
            return true;
    return false;
}

// One read of a scene: two passes over the same text.
class ASE_SCENE_SCAN
{
public:
    ASE_SCENE_SCAN(const char* sceneName, const char* fileName, const SCENE_TEXT& text, const ASE_SCENE_INDEX& index,
                   SCENE_GROUP* worldspawn, MATERIAL_LIST& materials,
                   std::vector<std::unique_ptr<BBLIGHTLIST>>& lightingSets, PORTAL_LIST& portals,
                   const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
        : m_SceneName(sceneName ? sceneName : ""), m_FileName(fileName), m_Text(text.m_Block.get()),
          m_TextEnd(text.m_Block.get() + text.m_Length), m_Index(index), m_Worldspawn(worldspawn),
          m_Materials(materials), m_LightingSets(lightingSets), m_Portals(portals), m_Settings(settings),
          m_Source(source), m_Scale(GetUsableSceneScale(settings.m_SceneScale)),
          m_LightingOnly(AseReadsLightingOnly(settings))
    {
    }

    void RunPass(int pass);

private:
    const char* ReadFirstPassKeyword(const ASE_KEYWORD& keyword);
    const char* ReadSecondPassKeyword(const ASE_KEYWORD& keyword);
    void OpenGroup(const ASE_KEYWORD& keyword);
    void CloseGroup(const char* at);
    void StartLightingSet(const std::string& groupName);
    void AddLightingSet(std::unique_ptr<BBLIGHTLIST> set);
    // Where the scan goes on after a reader: past the block the reader
    // refused (a dropped record), or nowhere when the text ends inside it.
    const char* Resume(const char* readerEnd, const char* value) const;

    const char* m_SceneName;
    const char* m_FileName;
    const char* m_Text;
    const char* m_TextEnd;
    const ASE_SCENE_INDEX& m_Index;
    SCENE_GROUP* m_Worldspawn;
    MATERIAL_LIST& m_Materials;
    std::vector<std::unique_ptr<BBLIGHTLIST>>& m_LightingSets;
    PORTAL_LIST& m_Portals;
    const SCENE_COMPILE_SETTINGS& m_Settings;
    FILEREADER* m_Source;
    const float m_Scale;
    const bool m_LightingOnly;

    int m_Pass = 1;
    // Groups do not nest here: a group keyword inside an open group is
    // ignored, so at most one is open.
    int m_GroupDepth = 0;
    const char* m_GroupEnd = nullptr;
    bool m_ClusterGroup = false;
    bool m_GroupStartedSet = false;
    BBLIGHTLIST* m_CurrentSet = nullptr;
    // The first set named as the ungrouped lights' set, the one a closing
    // lights group hands back to; kept as sets are added rather than looked
    // for at every group's end.
    BBLIGHTLIST* m_FirstUngroupedSet = nullptr;
};

const char* ASE_SCENE_SCAN::Resume(const char* readerEnd, const char* value) const
{
    if (readerEnd && readerEnd > value && readerEnd <= m_TextEnd)
        return readerEnd;
    return m_Index.FindBlockEnd(value);
}

void ASE_SCENE_SCAN::RunPass(int pass)
{
    m_Pass = pass;
    m_GroupDepth = 0;
    m_GroupEnd = nullptr;
    m_ClusterGroup = false;
    m_GroupStartedSet = false;
    m_CurrentSet = nullptr;
    m_FirstUngroupedSet = FindLightingSet(m_LightingSets, UNGROUPED_LIGHTS);

    // The scan reads the keyword of the first "*" at or after `position`
    // and goes on after that keyword, or after the block a reader read. A
    // keyword this pass does not read does nothing but move the scan on, so
    // the scan goes from one keyword it reads to the next, as the index
    // lists them. Such a keyword is one of the scan's unless an earlier "*"
    // of its word (from `position` on) starts the keyword it belongs to.
    const std::vector<const char*>& stars = m_Index.GetKeywordStars(pass == 1 ? 0 : 1);
    const char* position = m_Text;
    for (auto listed = stars.begin(); listed != stars.end();)
    {
        const char* star = *listed++;
        if (IsInsideKeyword(star, position))
            continue;
        if (m_GroupDepth > 0 && star >= m_GroupEnd)
            CloseGroup(star);
        const ASE_KEYWORD keyword = ReadAseKeyword(star);
        const char* next = keyword.m_Value;
        if (keyword.Is("GROUP"))
        {
            if (m_GroupDepth == 0)
                OpenGroup(keyword);
        }
        else
            next = pass == 1 ? ReadFirstPassKeyword(keyword) : ReadSecondPassKeyword(keyword);
        if (!next)
            break; // the text ended inside a block
        position = next > star ? next : star + 1;
        listed = std::lower_bound(listed, stars.end(), position);
    }
    if (m_GroupDepth > 0)
        CloseGroup(m_TextEnd);
}

const char* ASE_SCENE_SCAN::ReadFirstPassKeyword(const ASE_KEYWORD& keyword)
{
    const char* value = keyword.m_Value;
    if (keyword.Is("SCENE_AMBIENT_STATIC"))
    {
        float colour[3];
        if (ReadAseFloats(value, colour, 3))
            std::copy(colour, colour + 3, GetSceneLists().m_StaticAmbient);
        else
            PrintCompilerMessage(
                "WARNING - %s: *SCENE_AMBIENT_STATIC has a bad number; the ambient colour stays as it was.\n",
                m_FileName);
        return value;
    }
    if (keyword.Is("MATERIAL_LIST"))
        return m_LightingOnly ? value : ReadAseMaterials(value, m_Materials, m_FileName);
    if (keyword.Is("EMBEDDEDOBJECT"))
    {
        if (m_LightingOnly)
            return value;
        // Under the setting for no embedded objects the object reader refuses
        // every object: its block is skipped and the scan goes on.
        const char* end = ReadAseWorldObject(m_SceneName, m_Materials, value, m_Worldspawn, m_Portals, 0, false, false,
                                             ASE_OBJECT_EMBEDDED, m_Settings, m_Source);
        return Resume(end, value);
    }
    if (keyword.Is("PORTAL"))
        return m_LightingOnly ? value : Resume(ReadAsePortal(value, m_Portals, m_FileName), value);
    if (keyword.Is("SHAPEOBJECT"))
    {
        auto shape = std::make_unique<SPLINE_SHAPE>();
        const char* end = ReadAseShape(value, *shape, m_FileName);
        if (end)
            GetSceneLists().m_Shapes.push_back(std::move(shape));
        return Resume(end, value);
    }
    return value;
}

const char* ASE_SCENE_SCAN::ReadSecondPassKeyword(const ASE_KEYWORD& keyword)
{
    const char* value = keyword.m_Value;
    if (keyword.Is("TERRAIN"))
        return Resume(ReadAseTerrain(value, m_Materials, m_Scale, m_FileName), value);
    if (keyword.Is("START"))
        return Resume(ReadAseWorldObject(m_SceneName, m_Materials, value, m_Worldspawn, m_Portals, 1, false, false,
                                         ASE_OBJECT_START, m_Settings, m_Source),
                      value);
    if (keyword.Is("LIGHTOBJECT"))
    {
        if (!m_CurrentSet)
        {
            auto set = std::make_unique<BBLIGHTLIST>();
            set->m_Name = UNGROUPED_LIGHTS;
            set->m_Ambient[3] = 1.0f;
            m_CurrentSet = set.get();
            AddLightingSet(std::move(set));
        }
        return Resume(ReadAseLight(value, *m_CurrentSet, m_Scale, m_FileName), value);
    }
    if (keyword.Is("CAMERAOBJECT"))
        return Resume(ReadAseCamera(value, m_FileName), value);
    return value;
}

void ASE_SCENE_SCAN::OpenGroup(const ASE_KEYWORD& keyword)
{
    const char* end = m_Index.FindBlockEnd(keyword.m_Value);
    m_GroupEnd = end ? end : m_TextEnd;
    m_GroupDepth = 1;
    if (m_Pass != 2)
        return;
    const std::string name = ReadAseQuotedName(keyword.m_Value);
    SCENE_LISTS& lists = GetSceneLists();
    if (name.find("<cluster>") != std::string::npos)
    {
        if (lists.m_ClusterCount < INT32_MAX)
            ++lists.m_ClusterCount;
        m_ClusterGroup = true;
    }
    if (name.compare(0, std::strlen(LIGHTS_GROUP_PREFIX), LIGHTS_GROUP_PREFIX) == 0)
        StartLightingSet(name);
}

void ASE_SCENE_SCAN::StartLightingSet(const std::string& groupName)
{
    // Every lights group has its own set, even when another set (the one of
    // ungrouped lights) is current as it starts.
    auto set = std::make_unique<BBLIGHTLIST>();
    const std::string rest = groupName.substr(std::strlen(LIGHTS_GROUP_PREFIX));
    set->m_Name = rest.empty() ? "NoName" : rest;
    const float* ambient = GetSceneLists().m_StaticAmbient;
    std::copy(ambient, ambient + 3, set->m_Ambient);
    set->m_Ambient[3] = 1.0f;
    m_CurrentSet = set.get();
    AddLightingSet(std::move(set));
    m_GroupStartedSet = true;
}

void ASE_SCENE_SCAN::AddLightingSet(std::unique_ptr<BBLIGHTLIST> set)
{
    if (!m_FirstUngroupedSet && set->m_Name == UNGROUPED_LIGHTS)
        m_FirstUngroupedSet = set.get();
    m_LightingSets.push_back(std::move(set));
}

void ASE_SCENE_SCAN::CloseGroup(const char* at)
{
    --m_GroupDepth;
    if (m_Pass == 1)
    {
        if (!m_LightingOnly)
            ReadAseWorldObject(m_SceneName, m_Materials, at, m_Worldspawn, m_Portals, 0, false, true,
                               ASE_OBJECT_EMBEDDED, m_Settings, m_Source);
        return;
    }
    m_ClusterGroup = false;
    if (m_GroupStartedSet && m_GroupDepth == 0)
    {
        m_GroupStartedSet = false;
        m_CurrentSet = m_FirstUngroupedSet;
    }
}

} // namespace

bool BuildWorldFromAse(const char* sceneName, const char* fileName, std::vector<std::unique_ptr<SCENE_GROUP>>& groups,
                       MATERIAL_LIST& materials, std::vector<MATERIAL_DATA*>& flattened,
                       std::vector<std::unique_ptr<BBLIGHTLIST>>& lightingSets, PORTAL_LIST& portals,
                       const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
{
    auto worldspawn = std::make_unique<SCENE_GROUP>();
    worldspawn->m_Flags = SCENE_GROUP_WORLDSPAWN;
    worldspawn->m_Name = "worldspawn";
    SCENE_GROUP* group = worldspawn.get();
    groups.push_back(std::move(worldspawn));

    SCENE_TEXT text;
    if (!ReadSceneText(fileName, source, text))
        return false;

    {
        const ASE_SCENE_INDEX index(text.m_Block.get(), text.m_Length, FIRST_PASS_KEYWORDS, SECOND_PASS_KEYWORDS);
        const ASE_SCENE_INDEX_IN_USE inUse(index);
        ASE_SCENE_SCAN scan(sceneName, fileName, text, index, group, materials, lightingSets, portals, settings,
                            source);
        scan.RunPass(1);
        scan.RunPass(2);
    }
    text.m_Block.reset();

    if (!AseReadsLightingOnly(settings))
        VisitFlattenedMaterials(materials, [&flattened](std::unique_ptr<MATERIAL_DATA>& material) {
            flattened.push_back(material.get());
        });
    return true;
}

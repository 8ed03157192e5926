// The "MATERIAL_LIST" block of an ".ASE" scene.
#include <strings.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/ase_text.h"
#include "core/path_utils.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/ase_scene_text.h"
#include "worldcompiler/compiler_messages.h"

namespace
{

// Textures named NULL.TGA (in any folder, any case) mark faces that are
// not drawn.
bool IsNullTexture(const std::string& bitmap)
{
    return strcasecmp(GetFileName(bitmap.c_str()), "NULL.TGA") == 0;
}

void FinishMaterial(MATERIAL_DATA& material)
{
    BuildMaterialLayers(material);
    if (IsNullTexture(material.m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName))
        material.m_NullTexture = 1;
}

struct MATERIAL_SCAN
{
    const char* m_FileName = "";
    MATERIAL_DATA* m_Current = nullptr;
    // The material whose submaterials are being read; deeper submaterials
    // join it too.
    MATERIAL_DATA* m_Parent = nullptr;
    // The open map block and the slot it fills (none for a generic map of a
    // material that is not a blend).
    bool m_MapOpen = false;
    const char* m_MapEnd = nullptr;
    MATERIAL_MAP_SLOT* m_Slot = nullptr;

    // A bad number leaves the value at its default: dropping the material
    // would renumber every material after it.
    bool ReadNumbers(const ASE_KEYWORD& keyword, float* out, int count) const
    {
        float values[3];
        if (!ReadAseFloats(keyword.m_Value, values, count))
        {
            PrintCompilerMessage("WARNING - %s: *%.*s has a bad number; the material keeps its default.\n",
                                 m_FileName, int(keyword.m_Length), keyword.m_Word);
            return false;
        }
        std::copy(values, values + count, out);
        return true;
    }

    // The end of every brace pair of the list, by the position of its
    // opening brace (null end: not closed): map blocks are found in it, so
    // that maps nested in maps do not scan their blocks again and again.
    // Inside a scene being read, FindAseBlock has them all already.
    bool m_SceneIndexed = false;
    std::vector<std::pair<const char*, const char*>> m_Braces;

    void FindBraces(const ASE_BLOCK& block)
    {
        m_SceneIndexed = FindAseSceneIndex(block.m_Start) != nullptr;
        if (m_SceneIndexed)
            return;
        std::vector<size_t> open;
        for (const char* p = block.m_Start; p < block.m_End; ++p)
            if (*p == '{')
            {
                open.push_back(m_Braces.size());
                m_Braces.emplace_back(p, nullptr);
            }
            else if (*p == '}' && !open.empty())
            {
                m_Braces[open.back()].second = p + 1;
                open.pop_back();
            }
    }

    void OpenMap(const char* value, const char* blockEnd, MATERIAL_MAP_SLOT* slot)
    {
        const char* end = nullptr;
        if (m_SceneIndexed)
        {
            const ASE_BLOCK map = FindAseBlock(value);
            end = map.m_Closed ? map.m_End : nullptr;
        }
        else
        {
            const auto brace = std::lower_bound(m_Braces.begin(), m_Braces.end(), value,
                                                [](const auto& pair, const char* at) { return pair.first < at; });
            end = brace != m_Braces.end() ? brace->second : nullptr;
        }
        m_MapOpen = true;
        m_MapEnd = end && end <= blockEnd ? end : blockEnd;
        m_Slot = slot;
    }
};

} // namespace

const char* ReadAseMaterials(const char* text, MATERIAL_LIST& materials, const char* fileName)
{
    if (!text)
        return nullptr;
    const size_t first = materials.size();
    const ASE_BLOCK block = FindAseBlock(text);
    MATERIAL_SCAN scan;
    scan.m_FileName = fileName;
    scan.FindBraces(block);

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (block.NextKeyword(next, keyword))
    {
        const char* star = keyword.m_Word - 1;
        if (scan.m_MapOpen && star >= scan.m_MapEnd)
        {
            scan.m_MapOpen = false;
            scan.m_Slot = nullptr;
        }
        const char* value = keyword.m_Value;
        if (keyword.Is("MATERIAL"))
        {
            materials.push_back(std::make_unique<MATERIAL_DATA>());
            scan.m_Current = materials.back().get();
            scan.m_Parent = nullptr;
            continue;
        }
        if (keyword.Is("SUBMATERIAL"))
        {
            if (!scan.m_Parent)
                scan.m_Parent = scan.m_Current;
            if (scan.m_Parent)
            {
                scan.m_Parent->m_Submaterials.push_back(std::make_unique<MATERIAL_DATA>());
                scan.m_Current = scan.m_Parent->m_Submaterials.back().get();
            }
            continue;
        }
        MATERIAL_DATA* material = scan.m_Current;
        if (!material)
            continue; // nothing to fill before the first material
        if (keyword.Is("MATERIAL_CLASS"))
        {
            if (ReadAseQuotedName(value) == "Blend")
                material->m_Blend = 1;
        }
        else if (keyword.Is("MATERIAL_AMBIENT"))
            scan.ReadNumbers(keyword, material->m_Ambient, 3);
        else if (keyword.Is("MATERIAL_DIFFUSE"))
            scan.ReadNumbers(keyword, material->m_Diffuse, 3);
        else if (keyword.Is("MATERIAL_SPECULAR"))
            scan.ReadNumbers(keyword, material->m_Specular, 3);
        else if (keyword.Is("MATERIAL_SHINE"))
            scan.ReadNumbers(keyword, &material->m_Shine, 1);
        else if (keyword.Is("MATERIAL_SHINESTRENGTH"))
            scan.ReadNumbers(keyword, &material->m_ShineStrength, 1);
        else if (keyword.Is("MATERIAL_TRANSPARENCY"))
            scan.ReadNumbers(keyword, &material->m_Transparency, 1);
        else if (keyword.Is("MATERIAL_SELFILLUM"))
            scan.ReadNumbers(keyword, &material->m_SelfIllumination, 1);
        else if (keyword.Is("MAP_OPACITY"))
            material->m_Opacity = 1;
        else if (keyword.Is("MAP_DIFFUSE"))
            scan.OpenMap(value, block.m_End, &material->m_Slots[MATERIAL_SLOT_DIFFUSE]);
        else if (keyword.Is("MAP_BUMP"))
            scan.OpenMap(value, block.m_End, &material->m_Slots[MATERIAL_SLOT_BUMP]);
        else if (keyword.Is("MAP_REFLECT"))
            scan.OpenMap(value, block.m_End, &material->m_Slots[MATERIAL_SLOT_REFLECT]);
        else if (keyword.Is("MAP_DISPLACEMENT"))
            scan.OpenMap(value, block.m_End, &material->m_Slots[MATERIAL_SLOT_DISPLACEMENT]);
        else if (keyword.Is("MAP_GENERIC"))
            scan.OpenMap(value, block.m_End, material->m_Blend ? &material->m_Slots[MATERIAL_SLOT_GENERIC] : nullptr);
        else if (scan.m_MapOpen && scan.m_Slot)
        {
            MATERIAL_MAP_SLOT& slot = *scan.m_Slot;
            if (keyword.Is("BITMAP"))
                slot.m_BitmapName = ReadAseQuotedName(value);
            else if (keyword.Is("UVW_U_TILING"))
                scan.ReadNumbers(keyword, &slot.m_TileU, 1);
            else if (keyword.Is("UVW_V_TILING"))
                scan.ReadNumbers(keyword, &slot.m_TileV, 1);
            else if (keyword.Is("UVW_U_OFFSET"))
                scan.ReadNumbers(keyword, &slot.m_OffsetU, 1);
            else if (keyword.Is("UVW_V_OFFSET"))
                scan.ReadNumbers(keyword, &slot.m_OffsetV, 1);
        }
    }

    if (!block.m_Closed)
        PrintCompilerMessage("WARNING - %s: the text ends inside *MATERIAL_LIST; the materials read so far are kept.\n",
                             fileName);
    if (materials.empty())
    {
        auto none = std::make_unique<MATERIAL_DATA>();
        none->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName = "(none)";
        materials.push_back(std::move(none));
    }
    // Only the materials of this block: a second list must not add layers to
    // the first one's again.
    for (size_t i = first; i < materials.size(); ++i)
    {
        MATERIAL_DATA& material = *materials[i];
        material.m_SubmaterialRecords.assign(std::max<size_t>(material.m_Submaterials.size(), 1),
                                             MATERIAL_TEXTURE_RECORD());
        FinishMaterial(material);
        for (const auto& submaterial : material.m_Submaterials)
            FinishMaterial(*submaterial);
    }
    return block.m_Closed ? block.m_End : nullptr;
}

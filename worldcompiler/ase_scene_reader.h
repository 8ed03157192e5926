#pragma once
// The ".ASE" text scene of the scene compiler: the top-level scan that turns
// a level exported from the modelling package into the compiler's records
// (materials, lighting sets, portals, terrain patches, spline shapes, start
// positions, cameras and embedded objects), and the readers of its blocks.
// Brushes come from the companion ".BSE" file, read after this.
//
// The text is outside input. Every block reader stops at its block's end or
// at the end of the text, and a record that cannot be trusted (bad number,
// index or count) is dropped with a message naming the file and the record.

#include <memory>
#include <string>
#include <vector>

#include "core/ase_text.h"
#include "worldcompiler/embedded_objects.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

class FILEREADER;
struct SCENE_COMPILE_SETTINGS;

// Appends the "worldspawn" group to `groups`, then reads the scene file
// `fileName` through `source` (null: the working folder) in two passes.
// `flattened` receives every material without submaterials and the
// submaterials of the others, in order. False only when the file cannot be
// opened or read; nothing is printed then.
bool BuildWorldFromAse(const char* sceneName, const char* fileName, std::vector<std::unique_ptr<SCENE_GROUP>>& groups,
                       MATERIAL_LIST& materials, std::vector<MATERIAL_DATA*>& flattened,
                       std::vector<std::unique_ptr<BBLIGHTLIST>>& lightingSets, PORTAL_LIST& portals,
                       const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source);

// Calls `visit` with every material without submaterials and every
// submaterial of the others, in order: the flattened list that the faces'
// material indices count.
template <typename VISIT>
void VisitFlattenedMaterials(MATERIAL_LIST& materials, VISIT visit)
{
    for (auto& material : materials)
    {
        if (!material)
            continue;
        if (material->m_Submaterials.empty())
            visit(material);
        else
            for (auto& submaterial : material->m_Submaterials)
                visit(submaterial);
    }
}

// Everything one read fills, for callers that keep it together.
struct ASE_SCENE_RECORDS
{
    std::vector<std::unique_ptr<SCENE_GROUP>> m_Groups;
    MATERIAL_LIST m_Materials;
    std::vector<MATERIAL_DATA*> m_Flattened;
    std::vector<std::unique_ptr<BBLIGHTLIST>> m_LightingSets;
    PORTAL_LIST m_Portals;
};
inline bool BuildWorldFromAse(const char* sceneName, const char* fileName, ASE_SCENE_RECORDS& records,
                              const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
{
    return BuildWorldFromAse(sceneName, fileName, records.m_Groups, records.m_Materials, records.m_Flattened,
                             records.m_LightingSets, records.m_Portals, settings, source);
}

// The block readers: each takes the text just after its keyword and returns
// the position just after the block that follows (null when the text ends
// inside it). `fileName` only names the file in messages.

// Appends the materials of a "MATERIAL_LIST" block; an empty block gives one
// material whose diffuse bitmap is "(none)".
const char* ReadAseMaterials(const char* text, MATERIAL_LIST& materials, const char* fileName = "");
// Appends the light of a "LIGHTOBJECT" block to the set; a light of an
// unknown type is left out silently.
const char* ReadAseLight(const char* text, BBLIGHTLIST& set, float sceneScale, const char* fileName = "");
// Appends the patch of a "TERRAIN" block to the scene lists' terrain when its
// material has the maps it needs.
const char* ReadAseTerrain(const char* text, const MATERIAL_LIST& materials, float sceneScale,
                           const char* fileName = "");
// Fills the shape from a "SHAPEOBJECT" block; null also when the shape is
// bad (a point index or count out of range), and the caller drops it.
const char* ReadAseShape(const char* text, SPLINE_SHAPE& shape, const char* fileName = "");
// Appends the portal of a "PORTAL" block: the rectangle that bounds its
// points in the plane of its faces.
const char* ReadAsePortal(const char* text, PORTAL_LIST& portals, const char* fileName = "");

// ---- shared by the block readers ----

// The block after a keyword: the scan runs from `m_Start` to `m_End`, the
// position after its closing brace, or the end of the text when the block
// is not closed (`m_Closed` false).
struct ASE_BLOCK
{
    const char* m_Start = nullptr;
    const char* m_End = nullptr;
    bool m_Closed = false;

    // The block's next keyword at or after `position`, which moves on to the
    // keyword's value; false at the block's end.
    bool NextKeyword(const char*& position, ASE_KEYWORD& keyword) const;
};
ASE_BLOCK FindAseBlock(const char* text);

// Positions, distances and boxes are divided by the scene scale; a scale of
// 0 or one that is not finite counts as 1.
float GetUsableSceneScale(float sceneScale);

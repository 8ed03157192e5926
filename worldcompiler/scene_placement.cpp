/*
 * Applies one placement matrix in place to a tile's brushes, then its portals, then its lighting
 * sets; the result is true even when the lists are empty.
 */
#include "worldcompiler/scene_placement.h"

bool PlaceSceneRecords(std::vector<std::unique_ptr<BRUSH>>& brushes, std::vector<std::unique_ptr<PORTAL>>& portals,
                       std::vector<std::unique_ptr<BBLIGHTLIST>>& lightingSets, const MATRIX& placement)
{
    for (const auto& brush : brushes)
        if (brush)
            PlaceBrush(*brush, placement);
    for (const auto& portal : portals)
        if (portal)
            PlacePortal(*portal, placement);
    for (const auto& set : lightingSets)
        if (set)
            PlaceLightingSet(*set, placement);
    return true;
}

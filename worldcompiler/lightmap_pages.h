#pragma once
// Packing the lightmaps of one lighting set into pages, cluster by cluster,
// and writing the pages as TGA images named after the scene and the set.
// The page list and the packing cursor are process-wide, like the rest of
// the compiler's state: one compile runs at a time.

#include <vector>

#include "core/pointer_array.h"
#include "worldcompiler/poly.h"

class TEXTURE;
struct BBLIGHTLIST;

// One group per cluster (the scene lists' cluster count); every cluster
// starts a page of its own. Polygons of cluster -1 are not packed. Only a
// final packing writes page coordinates and releases the lightmap images.
bool PackLightmaps(const POINTER_ARRAY<POLY>& polygons, bool keepUnlit, bool final);
bool PackClusterLightmaps(const std::vector<POLY*>& polygons, bool keepUnlit, bool final);

// Writes every page as "<folder>\<prefix>_lmap<i>.tga" (no folder: the
// working folder) and makes the page names the set's list; with the normal-map
// output on, each page's twin goes beside it as "<prefix>_nmap<i>.tga". The
// prefix loses path separators and "..". False when a page could not be
// written.
bool SaveLightmapImages(const char* prefix, const char* folder, BBLIGHTLIST& set);

int GetLightmapPageCount();
TEXTURE* GetLightmapPage(int index);
// The page's twin holding the normal maps; null while the normal-map output
// is off.
TEXTURE* GetNormalMapPage(int index);
// Deletes the pages and resets the cursor.
void DeleteLightmapPages();

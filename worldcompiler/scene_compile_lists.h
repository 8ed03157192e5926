#pragma once
// What the scene compile does to the lists it gathers from its scene records:
// joining the portals where two tiles meet, dropping unused and duplicate
// materials, and checking that recorded edge neighbours really share edges.

#include <memory>
#include <vector>

#include "worldcompiler/tile_records.h"

class POLY;

// Portals whose box centres lie this close on every axis are one doorway.
constexpr float PORTAL_JOIN_TOLERANCE = 0.1f;

bool PortalCentresMeet(const PORTAL& a, const PORTAL& b);

// Joins coincident portals: each portal absorbs the first later one that
// meets it (at most one), which leaves both lists; the survivor takes the
// absorbed portal's home cluster as its far cluster. `sources` runs beside
// `portals`.
void MergeCoincidentPortals(std::vector<PORTAL*>& portals, std::vector<int32_t>& sources);

// Removes unused materials and duplicates of earlier ones (equal
// transparency, no texture name that differs where both have one) and
// renumbers the polygons' material indices to match. True.
bool PruneMaterials(const std::vector<POLY*>& polygons, std::vector<MATERIAL_DATA*>& materials);

// True when every recorded edge neighbour (not -1 and inside the list) has an
// edge with the same two ends within 0.001, in either order.
bool CheckPolygonNeighbours(const std::vector<POLY*>& polygons);

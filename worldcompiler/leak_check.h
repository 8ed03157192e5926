#pragma once
// The compile's optional leak check: a BSP tree over copies of the scene's
// structural polygons, checked, its empty leaves joined by portals and
// flooded from the scene's first start. The scene compile itself never
// builds the tree; the compiler program runs this on request.

#include "core/pointer_array.h"

class POLY;

// True when the tree was built and the flood from the first start stayed
// inside the world; false on a leak (printed by the flood), when the tree
// cannot be built, or when the scene has no start to flood from. The
// polygons are not changed.
bool CheckSceneForLeaks(const POINTER_ARRAY<POLY>& polygons);

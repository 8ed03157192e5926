#pragma once
// The stock collision objects the player loads at start-up, built from code:
// a sphere, a cylinder and a box one metre across, centred on the origin.

class MESH;
class SCENE_NODE;

// A keyed mesh node named `name` showing `mesh`, which it takes (and
// releases on failure); null on failure, a null mesh included.
SCENE_NODE* MakeKeyedMeshNode(MESH* mesh, const char* name);

// Names of the three stock object files, in the stock table's order.
extern const char* const STOCK_OBJECT_NAMES[3];

// A new one-node tree (a keyed mesh node named after the shape) for stock
// shape 0 (sphere), 1 (cylinder) or 2 (box); null on failure.
SCENE_NODE* BuildStockObject(int index);
// Writes the three object files into a folder (a system path); false when
// any cannot be written.
bool WriteStockObjects(const char* folder);

// The marker placed under objects in the world: "platformarrow.obj".
extern const char* const MARKER_OBJECT_NAME;

// A new marker tree: a flat platform one metre across and 2 cm thick, its
// top at y = 0, with a child node "ArrowHead" (a small pyramid pointing up,
// its tip at the child's origin) that the placement raises to the object.
// Null on failure.
SCENE_NODE* BuildPlatformArrow();
// Writes "platformarrow.obj" into a folder (a system path); false on failure.
bool WritePlatformArrow(const char* folder);

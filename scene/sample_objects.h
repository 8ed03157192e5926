#pragma once
// The stock collision objects the player loads at start-up, built from code:
// a sphere, a cylinder and a box one metre across, centred on the origin.

class SCENE_NODE;

// Names of the three stock object files, in the stock table's order.
extern const char* const STOCK_OBJECT_NAMES[3];

// A new one-node tree (a keyed mesh node named after the shape) for stock
// shape 0 (sphere), 1 (cylinder) or 2 (box); null on failure.
SCENE_NODE* BuildStockObject(int index);
// Writes the three object files into a folder (a system path); false when
// any cannot be written.
bool WriteStockObjects(const char* folder);

#pragma once
// The stock objects: a sphere, a cylinder and a box loaded at start-up from
// the interface's files. Their meshes stand for in-world objects in
// ellipsoid sweeps (scaled to each object's box).

class FILEREADER;
class MESH;
class SCENE_NODE;

constexpr int STOCK_OBJECT_COUNT = 3;
enum STOCK_SHAPE : int
{
    STOCK_SPHERE = 0,
    STOCK_CYLINDER = 1,
    STOCK_BOX = 2,
};

// The file name of stock object `index`, or null.
const char* GetStockObjectName(int index);
// Loads the three from `source` (replacing any loaded before); a missing one
// is reported, left empty and makes the result 0 while the others load.
int LoadStockObjectFiles(FILEREADER* source);
// The mesh or node of a stock object; null when it did not load.
MESH* GetStockMesh(int index);
SCENE_NODE* GetStockObject(int index);
void ReleaseStockObjects();

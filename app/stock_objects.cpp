/*
 * Keeps the loaded nodes, which it owns, beside a parallel array of their mesh pointers, both
 * indexed by STOCK_SHAPE. Loading starts by releasing the old set, and the application then gives
 * the sphere's mesh to the player's collision. The getters answer null for an index out of range.
 */
#include "app/stock_objects.h"

#include <memory>

#include "app/app.h"
#include "core/diagnostics.h"
#include "scene/object_file.h"
#include "scene/scene_node.h"
#include "world/world_collision.h"

namespace
{
// The order must match STOCK_SHAPE, whose values index this array.
const char* const g_StockNames[STOCK_OBJECT_COUNT] = {"metresphere.obj", "metrecylinder.obj", "metrebox.obj"};
std::unique_ptr<SCENE_NODE> g_StockObjects[STOCK_OBJECT_COUNT];
MESH* g_StockMeshes[STOCK_OBJECT_COUNT] = {};
} // namespace

const char* GetStockObjectName(int index)
{
    return index >= 0 && index < STOCK_OBJECT_COUNT ? g_StockNames[index] : nullptr;
}

int LoadStockObjectFiles(FILEREADER* source)
{
    ReleaseStockObjects();
    int result = 1;
    for (int i = 0; i < STOCK_OBJECT_COUNT; ++i)
    {
        // A null source leaves all three empty, with a message for each and a result of 0.
        g_StockObjects[i].reset(source ? LoadObjectFile(g_StockNames[i], source, source) : nullptr);
        g_StockMeshes[i] = g_StockObjects[i] ? g_StockObjects[i]->GetMesh() : nullptr;
        if (!g_StockObjects[i])
        {
            LogMessage("ERROR: Couldn't find stock object %s\n", g_StockNames[i]);
            result = 0;
        }
    }
    return result;
}

MESH* GetStockMesh(int index)
{
    return index >= 0 && index < STOCK_OBJECT_COUNT ? g_StockMeshes[index] : nullptr;
}

SCENE_NODE* GetStockObject(int index)
{
    return index >= 0 && index < STOCK_OBJECT_COUNT ? g_StockObjects[index].get() : nullptr;
}

void ReleaseStockObjects()
{
    // The collision shape may be a mesh of these nodes, so it is dropped before they are
    // destroyed.
    SetPlayerCollisionShape(nullptr);
    for (int i = 0; i < STOCK_OBJECT_COUNT; ++i)
    {
        g_StockMeshes[i] = nullptr;
        g_StockObjects[i].reset();
    }
}

int APP::LoadStockObjects(FILEREADER* interfaceSource)
{
    const int result = LoadStockObjectFiles(interfaceSource);
    SetPlayerCollisionShape(GetStockMesh(STOCK_SPHERE));
    return result;
}

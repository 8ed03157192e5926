#pragma once
// The octree section of a test world file built with the engine's own
// octree build and save, over the world's polygons.
#include <memory>

#include "core/memory_stream.h"
#include "core/pointer_array.h"
#include "tests/support/world_file_writer.h"
#include "world/world_octree.h"
#include "worldcompiler/poly.h"

inline void BuildTestWorldOctree(TEST_WORLD_FILE& world, float minimumVolume = 1.0f)
{
    OWNING_POINTER_ARRAY<POLY> polygons;
    for (const TEST_WORLD_POLYGON& p : world.m_Polygons)
    {
        auto poly = std::make_unique<POLY>();
        std::vector<VECTOR3> points;
        for (const TEST_POINT& v : p.m_Positions)
            points.emplace_back(v[0], v[1], v[2]);
        poly->SetPoints(points);
        polygons.Append(poly.release());
    }
    const float before = GetOctreeMinimumVolume();
    SetOctreeMinimumVolume(minimumVolume);
    POLYGON_OCTREE_NODE* root = BuildOctree(polygons);
    SetOctreeMinimumVolume(before);
    MEMORY_STREAM stream;
    if (root && SaveOctree(stream, root))
        world.m_Octree.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
    ClearCompiledOctree();
}

// A world file from anywhere, read from memory as the tile-world build reads
// its own: every load either fails cleanly or gives a world whose indices
// all stay inside its arrays.
#include <cstddef>
#include <cstdint>

#include "core/file_reader_buffered.h"
#include "world/world.h"
#include "tests/support/bytes_reader.h"

namespace
{
void Check(bool condition)
{
  if (!condition)
    __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  BYTES_READER reader(data, size);
  WORLD world;
  if (!world.LoadWorldFile(nullptr, 15, &reader, nullptr))
    return 0;
  const int vertices = world.m_Positions.GetCount();
  const int polygons = world.m_Polygons.GetCount();
  for (int i = 0; i < polygons; ++i)
  {
    const POLYGON_RECORD& p = world.m_Polygons[i];
    Check(p.m_VertexCount >= 3 && p.m_FirstVertex >= 0 && p.m_FirstVertex + p.m_VertexCount <= vertices);
    Check(p.m_Plane >= -1 && p.m_Plane < world.m_Planes.GetCount());
    Check(p.m_Material >= -1 && p.m_Material < world.m_Materials.GetCount());
    Check(world.m_RenderInfo[i].m_Section >= -1 && world.m_RenderInfo[i].m_Section < world.m_SectionCount);
  }
  for (int i = 0; i < vertices; ++i)
    Check(world.m_EdgeNeighbours[i] >= -1 && world.m_EdgeNeighbours[i] < polygons);
  for (int32_t index : world.GetOctreeIndices())
    Check(index >= 0 && index < polygons);
  // The light gathering's view of the same world.
  std::vector<int32_t> list(256);
  world.QueryPolygonsInBox(VECTOR3(0, 0, 0), 1000.0f, list.data(), int(list.size()));
  return 0;
}

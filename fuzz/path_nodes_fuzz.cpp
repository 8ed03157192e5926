// A ".nod" path-node file from anywhere, read into a fixed world: a file
// is kept whole or not at all, every kept node is finite with links that
// name nodes, blocked nodes keep no links, and a search over the result
// ends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/file_reader_buffered.h"
#include "tests/support/bytes_reader.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/world.h"

namespace
{
WORLD& GetWorld()
{
  static std::unique_ptr<WORLD> world = [] {
    BYTES_READER reader(WriteTestWorldFile(MakeQueryTestWorld()));
    auto w = LoadNewWorld(nullptr,
                          WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                              WORLD_LOAD_ALREADY_OPEN,
                          &reader, nullptr);
    if (!w)
      __builtin_trap();
    return w;
  }();
  return *world;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  WORLD& world = GetWorld();
  BYTES_READER reader(data, size);
  const bool kept = world.LoadPathNodes(reader, "fuzz.nod");
  const PATH_NODE_STORE& s = world.m_PathNodes;
  if (!kept && !s.m_Nodes.empty())
    __builtin_trap();
  const int64_t count = int64_t(s.m_Nodes.size());
  // Each node needs at least 18 bytes of the file.
  if (count * 18 > int64_t(size))
    __builtin_trap();
  for (const PATH_NODE& n : s.m_Nodes)
  {
    if (!std::isfinite(n.m_Position.x) || !std::isfinite(n.m_Position.y) || !std::isfinite(n.m_Position.z))
      __builtin_trap();
    if ((n.m_Flags & PATH_NODE_BLOCKED) && !n.m_Links.empty())
      __builtin_trap();
    if (n.m_Polygon < 0 || n.m_Polygon >= world.m_Polygons.GetCount())
      __builtin_trap();
    for (int32_t l : n.m_Links)
      if (l < -1 || l >= count)
        __builtin_trap();
  }
  if (count >= 2)
  {
    const VECTOR3 a = s.m_Nodes.front().m_Position, b = s.m_Nodes.back().m_Position;
    for (int mask : {0, 3, 7})
      world.FindNodePath(a, b, 0, mask);
    if (s.m_Result.size() > size_t(count) + 1)
      __builtin_trap();
  }
  return 0;
}

// The pathfinder's sector stream from anywhere: a refused stream leaves the
// pathfinder empty, an accepted one holds no more than its bytes can, it
// exports again, and that export reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory_stream.h"
#include "platform/window/message_box.h"
#include "world/pathfinder.h"

namespace
{
// A location record without sectors, a sector without distances or links, a
// link without its exit word.
constexpr size_t SMALLEST_LOCATION = 5 * 4;
constexpr size_t SMALLEST_SECTOR = 10 * 4;
constexpr size_t SMALLEST_LINK = 7 * 4;

std::vector<uint8_t> Export(const PATHFINDER& pathfinder, bool& ok)
{
  MEMORY_STREAM stream;
  ok = pathfinder.ExportSectors(stream);
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
  PATHFINDER pathfinder;
  MEMORY_STREAM stream(data, int64_t(size));
  const bool read = pathfinder.ImportSectors(stream);
  if (!read)
  {
    if (pathfinder.GetLocationCount() != 0 || !pathfinder.GetExitLinks().empty() || pathfinder.GetRouteCount() != 0 ||
        pathfinder.GetSkipFlag())
      __builtin_trap();
    SetMessageBoxHook({});
    return 0;
  }
  if (!pathfinder.GetSkipFlag() || size_t(pathfinder.GetLocationCount()) > size / SMALLEST_LOCATION)
    __builtin_trap();
  size_t sectors = 0;
  size_t links = 0;
  for (int l = 0; l < pathfinder.GetLocationCount(); ++l)
    for (const auto& sector : pathfinder.GetLocation(l)->m_Sectors)
    {
      ++sectors;
      for (const auto& link : sector->m_Links)
      {
        ++links;
        if (!link->m_Twin || link->m_Twin->m_Twin != link.get() || link->m_Other != link->m_Twin->m_Owner ||
            link->m_Owner != sector.get())
          __builtin_trap();
      }
    }
  if (sectors * SMALLEST_SECTOR + links * SMALLEST_LINK > size)
    __builtin_trap();

  // Runtime bits (door blocks) may differ from the input; from then on the
  // bytes stay the same.
  bool exported = false;
  const std::vector<uint8_t> first = Export(pathfinder, exported);
  if (!exported || first.size() > size)
    __builtin_trap();
  PATHFINDER again;
  MEMORY_STREAM back(first.data(), int64_t(first.size()));
  if (!again.ImportSectors(back))
    __builtin_trap();
  const std::vector<uint8_t> second = Export(again, exported);
  if (!exported || second != first)
    __builtin_trap();
  SetMessageBoxHook({});
  return 0;
}

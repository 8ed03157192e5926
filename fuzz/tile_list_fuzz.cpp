// A tile list from anywhere: every line either becomes an item with a name
// and a quarter-turn matrix or is skipped.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "worldcompiler/tile_file_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const TILE_LIST_ITEM& item : ReadTileListText(text, "fuzz.txt"))
  {
    if (item.m_FileName.empty() || item.m_FileName.size() > 1023 || !std::isfinite(item.m_Placement.m[0][0]))
      __builtin_trap();
  }
  return 0;
}

// Feeds arbitrary bytes to the blend-map loader; a map that loads is written
// back, loaded again and checked to be the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "characters/blend_map.h"
#include "core/memory_stream.h"
#include "scene/mesh_copy_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("input.bmap", data, size);
  BLEND_MAP map("UpperBody");
  if (!map.Load(&source, "input.bmap"))
  {
    // A refused file leaves the map as it was.
    if (map.GetCount() != 0 || map.GetName() != "UpperBody")
      std::abort();
    return 0;
  }
  (void)map.GetWeight(-1);
  (void)map.GetWeight(map.GetCount());
  if (map.GetCount() > 0)
    map.SetWeight(map.GetEntry(0)->m_BoneName.c_str(), 0.0f);

  MEMORY_STREAM written;
  if (!written.Create("again") || !map.Write(&written))
    std::abort();
  MESH_COPY_STREAM again("fuzz");
  again.AddFile("again.bmap", written.GetBuffer(), static_cast<size_t>(written.GetSize()));
  BLEND_MAP reread;
  if (!reread.Load(&again, "again.bmap") || reread.GetCount() != map.GetCount() || reread.GetName() != map.GetName())
    std::abort();
  for (int i = 0; i < map.GetCount(); ++i)
  {
    if (reread.GetEntry(i)->m_BoneName != map.GetEntry(i)->m_BoneName || reread.GetWeight(i) != map.GetWeight(i))
      std::abort();
  }
  return 0;
}

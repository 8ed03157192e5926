// A tile file from anywhere, built into a world as the only placement of a
// one-tile map: every build either fails with a message or gives a world
// whose sections and polygons agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/window/message_box.h"
#include "world/tile_world_build.h"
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
  SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
  INPUT_FILE_READER reader(data, size);
  TILE_WORLD_INPUT input;
  input.m_Reader = &reader;
  input.m_Palette.push_back({"fuzz.til", "plate.obj"});
  input.m_Placements.push_back({0, 0, 0, 1, 1, 1});
  TILE_WORLD_RESULT result;
  const bool built = CompileWorldFromTiles(input, nullptr, result);
  SetMessageBoxHook({});
  Check(built == (result.m_World != nullptr));
  if (!built)
    return 0;
  const WORLD& world = *result.m_World;
  Check(world.m_Sections.GetCount() == 1);
  for (int i = 0; i < world.m_Polygons.GetCount(); ++i)
    Check(world.m_RenderInfo[i].m_Section == 0);
  for (const BLANKING_PLATE& plate : result.m_Plates)
    Check(plate.m_Section == 0 && plate.m_Name == "plate.obj");
  return 0;
}

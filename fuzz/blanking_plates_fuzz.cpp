// The blanking-plate record of a game text from anywhere: a refused record
// keeps no plate, an accepted one holds no more plates than its bytes can,
// names stay within the record's limit, the game-text attribute reads the
// same as the bytes, and what is written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/memory_stream.h"
#include "world/game_world.h"

namespace
{
// An empty name's length byte, five floats and a short.
constexpr size_t SMALLEST_PLATE = 1 + 5 * 4 + 2;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  GAME_WORLD world;
  MEMORY_STREAM stream(data, int64_t(size));
  const bool read = world.ReadBlankingPlates(stream);
  const int count = world.GetBlankingPlateCount();
  if (!read && count != 0)
    __builtin_trap();
  if (size_t(count) > size / SMALLEST_PLATE)
    __builtin_trap();
  for (int i = 0; i < count; ++i)
    if (world.GetBlankingPlate(i).m_Name.size() > size_t(BLANKING_PLATE_NAME_MAX) || world.GetBlankingPlate(i).m_Node)
      __builtin_trap();

  // The same bytes as the game text's attribute.
  if (size > 0)
  {
    const std::string text =
        "<OBJECT: Game ><ATTR: BLANKINGPLATES >" + EncodeBase64(data, size) + "</ATTR></OBJECT>";
    GAME_WORLD fromText;
    if (fromText.LoadBlankingPlates(text.c_str()) != read || fromText.GetBlankingPlateCount() != count)
      __builtin_trap();
  }

  if (read)
  {
    const std::vector<uint8_t> written = world.WriteBlankingPlates();
    GAME_WORLD again;
    MEMORY_STREAM back(written.data(), int64_t(written.size()));
    if (!again.ReadBlankingPlates(back) || again.GetBlankingPlateCount() != count ||
        again.WriteBlankingPlates() != written)
      __builtin_trap();
  }
  return 0;
}

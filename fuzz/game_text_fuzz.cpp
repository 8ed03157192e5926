// A game text from anywhere read into a game: its objects, rules and groups
// are made, the rules run a few frames, and whatever saves without a refusal
// must load again, and once reloaded save the same text every time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/object_memory_writer.h"
#include "game/game.h"
#include "platform/window/message_box.h"

namespace
{
std::string Save(GAME& game, bool* ok)
{
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  *ok = game.Save(writer);
  return writer.GetText();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool quiet = [] {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    return true;
  }();
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  GAME* game = GAME::CreateFromText(nullptr, text.c_str());
  if (!game)
    return 0;
  POINTER_ARRAY<GAME_OBJECT>& rules = *game->GetKindList(KIND_RULE);
  for (int frame = 0; frame < 3; ++frame)
    for (int i = 0; i < rules.GetCount(); ++i)
      rules.GetAt(i)->Update(0.25f);
  bool saved = false;
  std::string first = Save(*game, &saved);
  game->Release();
  if (!saved)
    return 0;
  // A load may settle values the running game changed (the player's
  // statistics restart from their start values), so the text is compared
  // from the first reload on: that one must then load and save unchanged.
  std::string second;
  for (int pass = 0; pass < 2; ++pass)
  {
    const std::string& text = pass == 0 ? first : second;
    GAME* again = GAME::CreateFromText(nullptr, text.c_str());
    if (!again)
      __builtin_trap();
    bool savedAgain = false;
    std::string next = Save(*again, &savedAgain);
    again->Release();
    if (!savedAgain || (pass == 1 && next != second))
      __builtin_trap();
    second = std::move(next);
  }
  return 0;
}

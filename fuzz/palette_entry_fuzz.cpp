// An entry file from anywhere (a data folder or a packaged game) read as each
// kind's entry or defaults, then sorted, looked up and used as a prototype;
// the same bytes as a user data type text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/dataset.h"
#include "game/user_data.h"
#include "platform/window/message_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool quiet = [] {
    SetMessageBoxHook([](const char*, const char*, uint32_t) { return 1; });
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  USER_DATA::ParseTypeText(text.c_str());
  DATASET dataset;
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    const std::string extension = GetPaletteKindExtension(kind);
    dataset.CreateEntry(("Data\\default." + extension).c_str(), text.c_str(), kind);
    dataset.CreateEntry(("Data\\entry." + extension).c_str(), text.c_str(), kind);
    dataset.CreateEntry(("Data\\copy." + extension).c_str(), text.c_str(), kind);
  }
  dataset.Load(nullptr); // sorts and counts what was read
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
    for (int i = 0; i < dataset.GetEntryCount(kind); ++i)
    {
      PALETTE_ENTRY* entry = dataset.GetEntry(kind, i);
      PROPERTY_MANAGER properties;
      entry->FillProperties(properties);
      dataset.HasObjectFile(entry->GetObjectFile(), kind);
      dataset.FindPaletteEntry(entry->GetFileName());
    }
  return 0;
}

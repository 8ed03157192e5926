// Feeds arbitrary text to the head-file reader; every name kept must be one
// word within the limit, and reading the same file twice gives the same head.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "characters/head_file.h"
#include "scene/mesh_copy_stream.h"

namespace
{
void CheckName(const std::string& name)
{
  if (name.size() > HEAD_FILE_NAME_LIMIT)
    std::abort();
  for (char c : name)
    if (c == '\0' || std::isspace(static_cast<unsigned char>(c)))
      std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("input.head", data, size);
  CHARACTER_HEAD head;
  const bool loaded = LoadCharacterHead(head, "input", &source);
  if (loaded != head.HasAllVisemes())
    std::abort();
  CheckName(head.m_HeadObject);
  CheckName(head.m_Blink);
  for (const std::string& viseme : head.m_Visemes)
    CheckName(viseme);

  CHARACTER_HEAD again;
  if (LoadCharacterHead(again, "input.obj", &source) != loaded || again.m_HeadObject != head.m_HeadObject ||
      again.m_Blink != head.m_Blink)
    std::abort();
  for (int i = 0; i < VISEME_COUNT; ++i)
    if (again.m_Visemes[i] != head.m_Visemes[i])
      std::abort();
  return 0;
}

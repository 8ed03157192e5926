// Runs a fuzz target over fixture files, so the ordinary test build exercises
// every reader of outside input with the sanitizers on. Every target is linked
// into this one program, which takes the target's name first:
//   fuzz_fixtures <target> <file or folder>...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using FUZZ_ENTRY = int (*)(const uint8_t* data, size_t size);

// Each target's entry point is renamed VarnelFuzz_<name> when it is built for
// this program (fuzz/CMakeLists.txt), so that they can live side by side.
#define VARNEL_FUZZ_TARGET(name) extern "C" int VarnelFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VARNEL_FUZZ_TARGET

namespace
{
struct FUZZ_TARGET
{
  const char* m_Name;
  FUZZ_ENTRY m_Entry;
};

constexpr FUZZ_TARGET TARGETS[] = {
#define VARNEL_FUZZ_TARGET(name) {#name, &VarnelFuzz_##name},
#include "fuzz_targets.inc"
#undef VARNEL_FUZZ_TARGET
};

int RunFile(FUZZ_ENTRY entry, const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 1;
}
} // namespace

int main(int argc, char** argv)
{
  FUZZ_ENTRY entry = nullptr;
  for (const FUZZ_TARGET& target : TARGETS)
    if (argc > 1 && std::strcmp(argv[1], target.m_Name) == 0)
      entry = target.m_Entry;
  if (!entry)
  {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
    for (const FUZZ_TARGET& target : TARGETS)
      std::fprintf(stderr, " %s", target.m_Name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  int count = 0;
  // The empty input always runs: it is the first edge case of every reader.
  entry(nullptr, 0);
  for (int i = 2; i < argc; ++i)
  {
    std::filesystem::path root(argv[i]);
    std::error_code error;
    if (std::filesystem::is_regular_file(root, error))
      count += RunFile(entry, root);
    else if (std::filesystem::is_directory(root, error))
      for (const auto& file : std::filesystem::recursive_directory_iterator(root, error))
        if (file.is_regular_file())
          count += RunFile(entry, file.path());
  }
  std::printf("ran %d fixture files through %s\n", count, argv[1]);
  return 0;
}

#include "platform/files/loadable_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
// The folder of the running executable, with its final "/"; empty if unknown.
std::string ExecutableFolder()
{
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return std::string();
  std::string path(buffer, size_t(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
} // namespace

void* FindModuleEntry(const char* fileName, const char* entryName, const char* layer)
{
  if (!fileName || !entryName)
    return nullptr;
  std::string folders[2] = {ExecutableFolder(), std::string()};
#ifdef VARNEL_MODULE_FOLDER
  // Test, fuzz and benchmark programs live in other folders of the build.
  folders[1] = std::string(VARNEL_MODULE_FOLDER) + "/";
#endif
  std::string reason;
  for (const std::string& folder : folders)
  {
    if (folder.empty())
      continue;
    const std::string path = folder + fileName;
    // Modules are never closed: what they hand out lives as long as the process.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
    {
      const char* error = ::dlerror();
      if (reason.empty() || ::access(path.c_str(), F_OK) == 0)
        reason = error ? error : path + ": cannot be loaded";
      // A module that is there but does not load is the answer; a missing one
      // may be found in the next folder.
      if (::access(path.c_str(), F_OK) == 0)
        break;
      continue;
    }
    ::dlerror();
    void* entry = ::dlsym(module, entryName);
    if (entry)
      return entry;
    const char* error = ::dlerror();
    reason = error ? error : path + ": no " + entryName;
    break;
  }
  std::fprintf(stderr, "%s: %s is not available (%s)\n", layer ? layer : "platform", fileName, reason.c_str());
  return nullptr;
}

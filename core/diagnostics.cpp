#include "core/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace
{
std::mutex g_HookLock;
LOG_MESSAGE_HOOK g_Hook;
} // namespace

int LogMessage(const char* format, ...)
{
  LOG_MESSAGE_HOOK hook;
  {
    std::lock_guard<std::mutex> lock(g_HookLock);
    hook = g_Hook;
  }
  if (!hook || !format)
    return 0;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  hook(text);
  return 0;
}

void SetLogMessageHook(LOG_MESSAGE_HOOK hook)
{
  std::lock_guard<std::mutex> lock(g_HookLock);
  g_Hook = std::move(hook);
}

void LogMissingOnce(bool& said, const char* owner, const char* what)
{
  if (said)
    return;
  said = true;
  LogMessage("%s: %s is not part of this player yet\n", owner, what);
}

#include "core/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace
{
std::mutex g_HookLock;
LOG_MESSAGE_HOOK g_Hook;

// The text to the hook, when one is set, and to standard error when asked;
// nothing is formatted when neither takes it.
void WriteTrace(bool standardError, const char* format, va_list args)
{
  LOG_MESSAGE_HOOK hook;
  {
    std::lock_guard<std::mutex> lock(g_HookLock);
    hook = g_Hook;
  }
  if (!format || (!hook && !standardError))
    return;
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  if (standardError)
  {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
  if (hook)
    hook(text);
}
} // namespace

int LogMessage(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteTrace(false, format, args);
  va_end(args);
  return 0;
}

int LogNotice(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteTrace(true, format, args);
  va_end(args);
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

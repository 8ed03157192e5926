#include "core/diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/files/files.h"

namespace
{
std::mutex g_HookLock;
LOG_MESSAGE_HOOK g_Hook;
std::atomic<bool> g_Shown{false};

// One text on standard error as a person reads it: paths in the user's
// form, without the line ends the text brings.
void PrintTraceLine(const char* text)
{
  std::string line = ToUserText(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.find_first_not_of(" \t\r\n") == std::string::npos)
    return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The text to the hook, when one is set, and to standard error when asked
// or when the trace is shown; nothing is formatted when neither takes it.
void WriteTrace(bool standardError, const char* format, va_list args)
{
  LOG_MESSAGE_HOOK hook;
  {
    std::lock_guard<std::mutex> lock(g_HookLock);
    hook = g_Hook;
  }
  standardError = standardError || g_Shown;
  if (!format || (!hook && !standardError))
    return;
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  if (standardError)
    PrintTraceLine(text);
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

void ShowTraceOnStandardError(bool shown)
{
  g_Shown = shown;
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

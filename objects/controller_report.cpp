/*
 * Formats a printf-style message into a buffer sized to fit, then sends the same text to the log
 * and to the application's error report.
 */
#include "objects/controller_report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/app_frame.h"
#include "core/diagnostics.h"

void ReportControllerProblem(const char* format, ...)
{
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  va_list sizing;
  // Measuring uses up a va_list, so it works on a copy and leaves args for the real formatting.
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::vector<char> text(size_t(length > 0 ? length : 0) + 1, '\0');
  if (length > 0)
    std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  LogMessage("%s", text.data());
  APP_FRAME::ReportError("%s", text.data());
}

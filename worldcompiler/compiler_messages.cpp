/*
 * Formats each compile message once and passes it to up to three places: the console and the
 * standard output get the user's form of it, the log the raw text. The path helper keeps a
 * folder's own separator style.
 */
#include "worldcompiler/compiler_messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/diagnostics.h"
#include "platform/files/files.h"
#include "render/renderer.h"
#include "render/text_console.h"

namespace
{
std::atomic<bool> s_OnStandardOutput{false};
} // namespace

void SetCompilerMessagesOnStandardOutput(bool shown)
{
    s_OnStandardOutput = shown;
}

void PrintCompilerMessage(const char* format, ...)
{
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // What a person reads names paths as they type them; the trace keeps the
    // system's own text.
    const std::string shown = ToUserText(text);
    if (g_Renderer && g_Renderer->m_Console)
        g_Renderer->m_Console->Print(shown.c_str());
    if (s_OnStandardOutput)
        std::fputs(shown.c_str(), stdout);
    // Passed as an argument, not as the format, so a percent sign left in the text is not expanded
    // a second time.
    LogMessage("%s", text);
}

std::string JoinOutputPath(const std::string& folder, const std::string& file)
{
    if (folder.empty())
        return file;
    const char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + file;
    // "a\b" is joined with a backslash; "a/b", "a\b/c" and "out" get a slash.
    const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (backslashes ? '\\' : '/') + file;
}

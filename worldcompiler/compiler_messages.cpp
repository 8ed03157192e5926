#include "worldcompiler/compiler_messages.h"

#include <cstdarg>
#include <cstdio>

#include "core/diagnostics.h"
#include "render/renderer.h"
#include "render/text_console.h"

void PrintCompilerMessage(const char* format, ...)
{
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (g_Renderer && g_Renderer->m_Console)
        g_Renderer->m_Console->Print(text);
    std::fputs(text, stdout);
    LogMessage("%s", text);
}

std::string JoinOutputPath(const std::string& folder, const std::string& file)
{
    if (folder.empty())
        return file;
    const char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + file;
    const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (backslashes ? '\\' : '/') + file;
}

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

#pragma once
// Messages of the scene compiler: printed on the renderer's text console
// when one is attached, on the standard output, and always written to the
// diagnostic log, so that a compile without a console never fails silently.

// printf-style; the text is cut at 4095 characters.
void PrintCompilerMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

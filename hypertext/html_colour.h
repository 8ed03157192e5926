#pragma once
// Colour texts of HTML and style sheets as COLORREF values (0x00BBGGRR).
#include <string>

#include "platform/gdi/gdi.h" // COLORREF

// One of the sixteen standard colour names (any letter case) or '#' followed
// by hexadecimal digits (either case); the low 24 bits of the number are
// 0xRRGGBB. Any other text, and null, gives 0 (black).
COLORREF HtmlColourToColorref(const char* text);
// The same reading for a colour attribute or property value.
COLORREF ParseHtmlColour(const std::string& text);

#pragma once
// Reading HTML into a hypertext view: words, breaks, alignment markers and
// anchors, pictures and tables, in the fonts the tags and style sheets give.
#include <cstdint>
#include <string>
#include <string_view>

class HTML_SOURCE;
class HYPERTEXT_VIEW;

// The largest picture size "width" and "height" may ask for, in pixels.
constexpr int32_t HTML_MAX_PICTURE_SIZE = 4096;
// The largest cell width, table border, padding and spacing a document may ask for.
constexpr int32_t HTML_MAX_TABLE_MEASURE = 4096;
// The font and alignment saved for at most this many open tags; a document of
// nothing but opening tags cannot grow the stacks without end.
constexpr int32_t HTML_MAX_STACK_DEPTH = 1024;

// Replaces the whole content of the view with the elements read from the
// source. Without a source or a render surface the view stays empty.
void ReadHtml(HYPERTEXT_VIEW* view, HTML_SOURCE* source);

// Every '%' and the two characters after it become the byte of those two
// hexadecimal digits (a character that is not one counts as 0); a byte 0 is
// dropped so that a name never ends early.
std::string UrlDecode(const std::string& text);
// What UrlDecode reads back as the text, for a quoted attribute value (read
// as written up to the closing quote, entities not read there): control
// bytes, '%', quotes, '<', '>' and '&' are written as %XX. A byte 0 cannot
// come back.
std::string UrlEncode(std::string_view text);

// Alignment codes (0 left, 1 right, 2 centre) as alignment element values.
int32_t HtmlAlignmentToElement(int32_t code);

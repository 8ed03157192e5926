// Any bytes cut into HTML items to the end, twice: once by items alone, and
// once with direct reads of the stream between them as the style-sheet
// reader makes (the body after every "style" tag, and a character put back
// and taken again after every word). Every item must take at least one
// character, stay within the text, hold no character 0, keep only known
// attributes its tag allows, in lower case; the reading must end at the end
// of the text. Any breach traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hypertext/html_source.h"

namespace
{

void Check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "html source: %s\n", what);
    __builtin_trap();
}

bool HoldsCapitalOrZero(const std::string& text)
{
    for (char c : text)
        if (c == '\0' || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

void CheckItem(const HTML_ITEM& item, size_t length)
{
    switch (item.GetType())
    {
    case HTML_ITEM_TAG:
    {
        const auto& tag = static_cast<const HTML_TAG&>(item);
        Check(tag.m_Id >= -1 && tag.m_Id < HTML_TAG_COUNT, "tag id out of range");
        Check(tag.m_Id < 0 || HtmlTagName(tag.m_Id) != nullptr, "tag id without a name");
        Check(tag.m_Opening <= 1, "opening flag not 0 or 1");
        Check(tag.m_Attributes.size() <= length, "more attributes than characters");
        for (const HTML_ATTRIBUTE& attribute : tag.m_Attributes)
        {
            Check(IsHtmlAttributeAllowed(tag.m_Id, attribute.m_Id), "attribute the tag does not keep");
            Check(!attribute.m_Value.empty() && attribute.m_Value.size() <= length, "attribute value size");
            Check(!HoldsCapitalOrZero(attribute.m_Value), "attribute value not lower case");
        }
        break;
    }
    case HTML_ITEM_ENTITY:
    {
        const auto& entity = static_cast<const HTML_ENTITY&>(item);
        Check(entity.m_Id >= -1 && entity.m_Id < HTML_ENTITY_COUNT, "entity id out of range");
        Check(entity.m_Id < 0 || FindHtmlEntity(entity.m_Name) == entity.m_Id, "entity id not its name's");
        Check(HtmlEntityText(entity.m_Id).size() <= 1, "entity text longer than one character");
        break;
    }
    case HTML_ITEM_TEXT:
    {
        const std::string& text = static_cast<const HTML_TEXT&>(item).m_Text;
        Check(text.size() <= length, "text longer than the input");
        Check(text.find('\0') == std::string::npos, "text holds a character 0");
        break;
    }
    case HTML_ITEM_SPACE: break;
    default: Check(false, "unknown item type");
    }
}

void Read(const std::string& text, bool directReads)
{
    HTML_SOURCE source(text.c_str());
    source.Rewind();
    HTML_STREAM* stream = source.GetStream();
    Check(stream != nullptr, "no stream for a text");
    const size_t length = stream->GetLength();
    Check(length == text.find('\0') || (length == text.size() && text.find('\0') == std::string::npos),
          "stream length is not the text's up to its first NUL");
    size_t items = 0;
    size_t position = stream->GetPosition();
    while (std::unique_ptr<HTML_ITEM> item = source.NextItem())
    {
        CheckItem(*item, length);
        Check(stream->GetPosition() > position, "an item took no character");
        Check(stream->GetPosition() <= length, "read past the text");
        Check(++items <= length, "more items than characters");
        if (directReads)
        {
            if (item->GetType() == HTML_ITEM_TAG && static_cast<HTML_TAG&>(*item).m_Id == HTML_TAG_STYLE &&
                static_cast<HTML_TAG&>(*item).m_Opening)
            {
                while (stream->PeekCharacter() != '<' && stream->TakeCharacter() >= 0)
                {
                }
            }
            else if (item->GetType() == HTML_ITEM_TEXT)
            {
                stream->PutBackCharacter();
                Check(stream->TakeCharacter() >= 0, "a character put back is gone");
            }
            Check(stream->GetPosition() <= length, "direct reads past the text");
        }
        position = stream->GetPosition();
    }
    Check(stream->IsAtEnd() && stream->PeekCharacter() == -1, "reading ended before the end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Read(text, false);
    Read(text, true);
    HTML_SOURCE none(nullptr);
    Check(!none.NextItem(), "an item without a text");
    return 0;
}

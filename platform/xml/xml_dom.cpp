#include "platform/xml/xml_dom.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pugixml.hpp>

#include "platform/files/files.h"

namespace
{
// No DOCTYPE node, no processing instructions, no comments: a DTD is skipped
// unread, so none of its entities or external references are ever followed.
// A text of blanks alone is kept when it is an element's only content ("TTS "
// and " " are values), not between elements.
constexpr unsigned int PARSE_OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata_single;
constexpr char SAVED_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

pugi::xml_node ToNode(XML_NODE_DATA* node)
{
  return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(node));
}

XML_NODE_DATA* ToData(pugi::xml_node node)
{
  return reinterpret_cast<XML_NODE_DATA*>(node.internal_object());
}

bool IsAscii(const char* text, size_t length)
{
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80)
      return false;
  return true;
}

// The tree holds UTF-8 (the parser turns each byte of the file into the
// character of that code); the system's text has one byte per character.
void AppendAsBytes(std::string& out, const char* text)
{
  const size_t length = std::strlen(text);
  if (IsAscii(text, length))
  {
    out.append(text, length);
    return;
  }
  for (size_t i = 0; i < length;)
  {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || length - i <= size_t(extra))
    {
      out.push_back('?');
      ++i;
      continue;
    }
    uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k)
    {
      const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
      if ((next & 0xC0) != 0x80)
      {
        valid = false;
        break;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!valid)
    {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(code <= 0xFF ? char(code) : '?');
    i += size_t(extra) + 1;
  }
}

std::string ToUtf8(const char* text)
{
  const size_t length = std::strlen(text);
  if (IsAscii(text, length))
    return std::string(text, length);
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
    {
      out.push_back(char(c));
    }
    else
    {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

pugi::xml_node FirstElement(pugi::xml_node node)
{
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element)
      return child;
  return pugi::xml_node();
}

pugi::xml_node NextElement(pugi::xml_node node)
{
  for (pugi::xml_node next = node.next_sibling(); next; next = next.next_sibling())
    if (next.type() == pugi::node_element)
      return next;
  return pugi::xml_node();
}

pugi::xml_node FindChildElement(pugi::xml_node parent, const char* name)
{
  if (!parent || !name)
    return pugi::xml_node();
  const std::string wanted = ToUtf8(name);
  for (pugi::xml_node child = FirstElement(parent); child; child = NextElement(child))
    if (std::strcmp(child.name(), wanted.c_str()) == 0)
      return child;
  return pugi::xml_node();
}

class STRING_WRITER : public pugi::xml_writer
{
public:
  explicit STRING_WRITER(std::string& text) : m_Text(text) {}
  void write(const void* data, size_t size) override { m_Text.append(static_cast<const char*>(data), size); }

private:
  std::string& m_Text;
};
} // namespace

// ---- elements ----

XML_ELEMENT XML_ELEMENT::SelectSingleNode(const char* name) const
{
  return XML_ELEMENT(ToData(FindChildElement(ToNode(m_Node), name)));
}

std::string XML_ELEMENT::GetText() const
{
  std::string text;
  const pugi::xml_node root = ToNode(m_Node);
  if (!root)
    return text;
  // Walked without recursion: a file may nest elements as deep as it likes.
  pugi::xml_node node = root.first_child();
  while (node && node != root)
  {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata)
      AppendAsBytes(text, node.value());
    if (node.first_child())
    {
      node = node.first_child();
      continue;
    }
    while (node != root && !node.next_sibling())
      node = node.parent();
    if (node == root)
      break;
    node = node.next_sibling();
  }
  return text;
}

bool XML_ELEMENT::SetText(const char* text)
{
  pugi::xml_node element = ToNode(m_Node);
  if (!element || element.type() != pugi::node_element || !text)
    return false;
  // Children are taken away leaves first: the parser's own removal recurses
  // into each child, and a hostile file may nest very deep.
  pugi::xml_node node = element.first_child();
  while (node)
  {
    if (node.first_child())
    {
      node = node.first_child();
      continue;
    }
    pugi::xml_node parent = node.parent();
    parent.remove_child(node);
    node = parent == element ? element.first_child() : parent;
  }
  if (!*text)
    return true;
  pugi::xml_node value = element.append_child(pugi::node_pcdata);
  return value && value.set_value(ToUtf8(text).c_str());
}

bool XML_ELEMENT::GetAttribute(const char* name, std::string& value) const
{
  const pugi::xml_node element = ToNode(m_Node);
  if (!element || !name)
    return false;
  // Names are nearly always plain ASCII, the same in both forms.
  const pugi::xml_attribute attribute =
      IsAscii(name, std::strlen(name)) ? element.attribute(name) : element.attribute(ToUtf8(name).c_str());
  if (!attribute)
    return false;
  value.clear();
  AppendAsBytes(value, attribute.value());
  return true;
}

void XML_ELEMENT::VisitAttributes(ATTRIBUTE_VISITOR visit, void* user) const
{
  const pugi::xml_node element = ToNode(m_Node);
  if (!element || !visit)
    return;
  std::string name;
  std::string value;
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
  {
    const char* rawName = attribute.name();
    const char* rawValue = attribute.value();
    // Plain ASCII, the usual case, is the same in both forms.
    if (!IsAscii(rawName, std::strlen(rawName)))
    {
      name.clear();
      AppendAsBytes(name, rawName);
      rawName = name.c_str();
    }
    if (!IsAscii(rawValue, std::strlen(rawValue)))
    {
      value.clear();
      AppendAsBytes(value, rawValue);
      rawValue = value.c_str();
    }
    if (!visit(user, rawName, rawValue))
      return;
  }
}

XML_NODE_LIST XML_ELEMENT::GetChildNodes() const
{
  return XML_NODE_LIST(m_Node);
}

std::string XML_ELEMENT::GetName() const
{
  std::string name;
  if (const pugi::xml_node element = ToNode(m_Node))
    AppendAsBytes(name, element.name());
  return name;
}

// ---- child lists ----

int XML_NODE_LIST::GetLength() const
{
  int count = 0;
  for (pugi::xml_node child = FirstElement(ToNode(m_Parent)); child; child = NextElement(child))
    ++count;
  return count;
}

XML_ELEMENT XML_NODE_LIST::NextNode()
{
  if (!m_Parent)
    return XML_ELEMENT();
  pugi::xml_node node = m_Started ? ToNode(m_Next) : FirstElement(ToNode(m_Parent));
  m_Started = true;
  m_Next = node ? ToData(NextElement(node)) : nullptr;
  return XML_ELEMENT(ToData(node));
}

void XML_NODE_LIST::Reset()
{
  m_Started = false;
  m_Next = nullptr;
}

// ---- documents ----

struct XML_DOCUMENT::IMPL
{
  struct FREE_BLOCK
  {
    void operator()(char* block) const { std::free(block); }
  };
  // Declared first, so that it outlives the tree that points into it.
  std::unique_ptr<char, FREE_BLOCK> m_Text;
  pugi::xml_document m_Document;
};

XML_DOCUMENT::XML_DOCUMENT() : m_Impl(std::make_unique<IMPL>()) {}

XML_DOCUMENT::~XML_DOCUMENT() = default;

bool XML_DOCUMENT::LoadXml(const char* text, size_t length)
{
  m_Impl->m_Document.reset();
  m_Impl->m_Text.reset();
  if (!text)
    return false;
  // Every byte is the character of its code, whatever the declaration says:
  // the file's bytes come back unchanged from GetText and Save.
  const pugi::xml_parse_result result = m_Impl->m_Document.load_buffer(text, length, PARSE_OPTIONS, pugi::encoding_latin1);
  if (result.status != pugi::status_ok || !FirstElement(m_Impl->m_Document))
  {
    m_Impl->m_Document.reset();
    return false;
  }
  return true;
}

bool XML_DOCUMENT::LoadXmlOwned(char* text, size_t length)
{
  // Parsed in place: the tree's texts point into the block, which is kept
  // until the document lets go of the tree.
  m_Impl->m_Document.reset();
  m_Impl->m_Text.reset(text);
  if (!text)
    return false;
  const pugi::xml_parse_result result =
      m_Impl->m_Document.load_buffer_inplace(text, length, PARSE_OPTIONS, pugi::encoding_latin1);
  if (result.status != pugi::status_ok || !FirstElement(m_Impl->m_Document))
  {
    m_Impl->m_Document.reset();
    m_Impl->m_Text.reset();
    return false;
  }
  return true;
}

XML_ELEMENT XML_DOCUMENT::SelectSingleNode(const char* name) const
{
  return XML_ELEMENT(ToData(FindChildElement(m_Impl->m_Document, name)));
}

bool XML_DOCUMENT::SaveToText(std::string& text) const
{
  text.assign(SAVED_DECLARATION);
  STRING_WRITER writer(text);
  // Unindented: indentation grows with the square of the depth, and a file
  // may nest as deep as it likes.
  m_Impl->m_Document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_latin1);
  return true;
}

bool XML_DOCUMENT::Save(const char* path) const
{
  if (!path || !*path)
    return false;
  std::string text;
  if (!SaveToText(text))
    return false;
  std::FILE* file = OpenFileStream(path, "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

std::unique_ptr<XML_DOCUMENT> CreateXmlDocument()
{
  return std::unique_ptr<XML_DOCUMENT>(new (std::nothrow) XML_DOCUMENT());
}

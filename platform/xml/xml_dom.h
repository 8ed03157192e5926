#pragma once
// The DOM calls the speech-timing reader makes, shaped like the platform's
// XML document object: parse a text (loadXML), select a child element by
// name (selectSingleNode), read and set an element's text and attributes,
// walk an element's child list with a cursor (nextNode, reset), save.
//
// Text in and out is the system's 8-bit text: every byte of a parsed file is
// taken as the character of that code (so any bytes read back as they were
// written), and a saved file says so in its declaration. DTDs are skipped
// unread: no entity beyond the five predefined ones and character references
// is expanded ("&foo;" stays as written), and nothing is ever fetched.
#include <cstddef>
#include <memory>
#include <string>

// A node of the parser's tree; only this layer looks inside.
struct XML_NODE_DATA;

class XML_NODE_LIST;

// An element of a document: a small handle, valid while its document lives
// and the element is in it. A default-made handle is null.
class XML_ELEMENT
{
public:
  XML_ELEMENT() = default;
  explicit XML_ELEMENT(XML_NODE_DATA* node) : m_Node(node) {}

  explicit operator bool() const { return m_Node != nullptr; }
  bool operator==(const XML_ELEMENT& other) const { return m_Node == other.m_Node; }

  // The first child element of that name (names compare with case); null
  // when none.
  XML_ELEMENT SelectSingleNode(const char* name) const;
  // The text of the element and everything in it, in document order.
  std::string GetText() const;
  // Replaces everything in the element with the text; false for a null
  // element or when the text cannot be stored.
  bool SetText(const char* text);
  // False when the element has no attribute of that name.
  bool GetAttribute(const char* name, std::string& value) const;
  // Each attribute in document order, name and value, until `visit` answers
  // false: one pass where a reader wants several attributes.
  using ATTRIBUTE_VISITOR = bool (*)(void* user, const char* name, const char* value);
  void VisitAttributes(ATTRIBUTE_VISITOR visit, void* user) const;
  // The element's child elements (other children are passed over).
  XML_NODE_LIST GetChildNodes() const;
  std::string GetName() const;

private:
  XML_NODE_DATA* m_Node = nullptr;
};

// The child elements of one element with a cursor. It reads the tree live:
// elements added or removed show at once.
class XML_NODE_LIST
{
public:
  XML_NODE_LIST() = default;
  explicit XML_NODE_LIST(XML_NODE_DATA* parent) : m_Parent(parent) {}

  explicit operator bool() const { return m_Parent != nullptr; }

  // The number of child elements; 0 for a null list.
  int GetLength() const;
  // The element under the cursor, then the cursor moves on; null at the end.
  XML_ELEMENT NextNode();
  // Back to the first child element.
  void Reset();

private:
  XML_NODE_DATA* m_Parent = nullptr;
  XML_NODE_DATA* m_Next = nullptr;
  bool m_Started = false;
};

class XML_DOCUMENT
{
public:
  XML_DOCUMENT();
  ~XML_DOCUMENT();
  XML_DOCUMENT(const XML_DOCUMENT&) = delete;
  XML_DOCUMENT& operator=(const XML_DOCUMENT&) = delete;

  // Parses the text (loadXML), replacing what the document held; false when
  // it does not parse or has no document element, and the document is then
  // empty.
  bool LoadXml(const char* text, size_t length);
  // The same over a block of the C allocator that the document takes over
  // (and frees with std::free, parsed or not): the text is not copied.
  bool LoadXmlOwned(char* text, size_t length);
  // The document element when it has that name; null otherwise.
  XML_ELEMENT SelectSingleNode(const char* name) const;
  // The document as text, with its declaration.
  bool SaveToText(std::string& text) const;
  // Writes the document to a file by the system's path; false when it
  // cannot be written whole.
  bool Save(const char* path) const;

private:
  struct IMPL;
  std::unique_ptr<IMPL> m_Impl;
};

// A new, empty document; null when it cannot be made.
std::unique_ptr<XML_DOCUMENT> CreateXmlDocument();

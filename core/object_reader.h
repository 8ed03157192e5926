#pragma once
// Reading the object text format: finding named object blocks and attributes
// in a text and converting their values.
//
//   <OBJECT: name >  body  </OBJECT>      <ATTR: name >value</ATTR>
//
// Names compare with regard to case and must be followed by exactly " >".
// An empty value or body reads as absent. Every extracted text is a copy; an
// empty result means absent, unclosed or empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char* const OBJECT_OPEN_TAG;  // "<OBJECT: "
extern const char* const OBJECT_CLOSE_TAG; // "</OBJECT>"
extern const char* const ATTR_OPEN_TAG;    // "<ATTR: "
extern const char* const ATTR_CLOSE_TAG;   // "</ATTR>"

// First "<ATTR: " (attribute) or "<OBJECT: " in the text, or null.
const char* FindTag(const char* text, bool attribute);
// Just after the end tag closing the level that the position is inside (the
// position is just after an opening tag), or null. Only tags of the same kind
// count.
const char* FindMatchingEndTag(const char* position, bool attribute);
// Whether the first tag of that kind in the text carries exactly the name.
bool TagHasName(const char* name, const char* text, bool attribute);
// The first tag of that kind and name at the top level of the text, or null.
const char* FindNamedTag(const char* text, const char* name, bool attribute);

// Walks the object blocks at the top level of a text: the next "<OBJECT: "
// tag from *cursor, with *cursor moved past the block's end; null when no
// block is left or the next one is not closed.
const char* NextObjectBlock(const char** cursor);

// One object block inside a text: from its "<OBJECT: " tag to just after the
// "</OBJECT>" that closes it.
struct OBJECT_BLOCK
{
  const char* m_Tag;
  const char* m_End;
};
// The top-level blocks inside the body of the named object block, found in
// the same pass that finds the body's end: what NextObjectBlock gives walking
// that body on its own. False (no blocks) when the named block is absent,
// unclosed or empty.
bool FindObjectBlocks(const char* text, const char* name, std::vector<OBJECT_BLOCK>* blocks);

// Where one attribute stands in a text: just after its "<ATTR: " and just
// after the "</ATTR>" that closes it.
struct ATTRIBUTE_PLACE
{
  const char* m_Name;
  const char* m_End;
};
// One block of the inner name found by FindIndexedBlocks: its body (from just
// after "name >" to its end tag) and the run of the attribute list that holds
// the top-level attributes of that body.
struct INDEXED_BLOCK
{
  const char* m_Body;
  const char* m_Stop;
  size_t m_FirstAttribute;
  size_t m_AttributeCount;
};
// FindObjectBlocks for the blocks of the inner name alone, each with its
// attributes (what an ATTRIBUTE_INDEX over its body finds), in one pass over
// the text: a set of many small blocks is read without scanning each again.
// False, with nothing found, where FindObjectBlocks fails.
bool FindIndexedBlocks(const char* text, const char* name, const char* innerName, std::vector<INDEXED_BLOCK>* blocks,
                       std::vector<ATTRIBUTE_PLACE>* attributes);

// The body of a named object block, or of a named attribute, without copying:
// true with the range when present and not empty.
bool FindObjectBody(const char* text, const char* name, const char** body, size_t* length);
bool FindAttributeValue(const char* text, const char* name, const char** value, size_t* length);

// Names looked up together in an ATTRIBUTE_INDEX (at most 32), each with the
// first bytes of its tag text kept ready to compare: a reader that asks for
// the same names in every body prepares them once. The texts must outlive it.
class ATTRIBUTE_NAMES
{
public:
  // Names of nameLengths[i] characters; a null name is never found.
  ATTRIBUTE_NAMES(const char* const* names, const size_t* nameLengths, size_t count);
  // False for more than 32 names or none given: such a set finds nothing.
  bool IsValid() const { return m_Valid; }

private:
  friend class ATTRIBUTE_INDEX;
  bool m_Valid;
  uint32_t m_Present = 0; // the names that are not null
  uint32_t m_Whole = 0;   // the names whose tag text fits in the head
  // No name holds " >" and none comes twice: an attribute matches at most one.
  bool m_Exclusive = true;
  // Set only for the names present: a set made for one lookup writes no more.
  const char* m_Names[32];
  size_t m_Lengths[32];
  uint64_t m_Heads[32];
  uint64_t m_Masks[32];
};

// The attributes of one block body, found in a single pass over it: a reader
// that looks up several attributes of the same body scans it once. Lookups
// answer as FindAttributeValue on the same body does (the first top-level
// attribute of the name; empty reads as absent). The body text must outlive
// the index.
class ATTRIBUTE_INDEX
{
public:
  // A body of `length` characters.
  ATTRIBUTE_INDEX(const char* body, size_t length);
  // A text that runs to its terminating zero (null: no attributes).
  explicit ATTRIBUTE_INDEX(const char* text);
  // The attributes of a body already found (FindIndexedBlocks), which ends
  // at `bodyEnd`: read where they stand, so the list must outlive the index.
  ATTRIBUTE_INDEX(const ATTRIBUTE_PLACE* places, size_t count, const char* bodyEnd);

  bool Find(const char* name, const char** value, size_t* length) const;
  // Several names (at most 32, each of nameLengths[i] characters) in one walk
  // over the attributes: values[i] and lengths[i] as Find gives them for
  // names[i], set where bit i of the result is.
  uint32_t FindEach(const char* const* names, const size_t* nameLengths, size_t count, const char** values,
                    size_t* lengths) const;
  // The same for names prepared once.
  uint32_t FindEach(const ATTRIBUTE_NAMES& names, const char** values, size_t* lengths) const;
  // As ReadStringAttribute: the value, or the default when absent.
  bool ReadString(const char* name, const char* defaultValue, std::string* out) const;

private:
  void Scan(const char* text, const char* end);

  using ENTRY = ATTRIBUTE_PLACE;
  void Append(const ENTRY& entry);
  // FindEach over one run of entries: the names still open in `open` are
  // looked for, and those found are set in `found`.
  void Match(const ATTRIBUTE_NAMES& names, const ENTRY* entries, size_t count, uint32_t& open, uint32_t& found,
             const char** values, size_t* lengths) const;
  // Bodies hold a handful of attributes: those stay in place, more spill over.
  static constexpr size_t INLINE_ENTRIES = 8;
  ENTRY m_Inline[INLINE_ENTRIES];
  size_t m_Count = 0;                // of m_Inline, or of m_Given
  const ENTRY* m_Given = nullptr;    // entries found already, in place of the own
  std::vector<ENTRY> m_More;
  const char* m_BodyEnd = nullptr;
};

std::string ExtractObject(const char* text, const char* name);
// The body of one block as NextObjectBlock gives it (from its tag to `end`,
// just after the end tag that closes it), copied when the block carries the
// name; empty otherwise. What ExtractObject gives over a copy of the block,
// without scanning the block again for its end.
std::string ExtractObjectBlock(const char* tag, const char* end, const char* name);
std::string ExtractAttribute(const char* name, const char* text);

// Typed readers: the outs take the defaults first; a null text leaves them so;
// a present value that converts replaces them. The result tells whether the
// attribute was present and converted.
bool ReadBoolAttribute(const char* text, const char* name, bool defaultValue, bool* out);
bool ReadIntAttribute(const char* text, const char* name, int32_t defaultValue, int32_t* out);
bool ReadUnsignedAttribute(const char* text, const char* name, uint32_t defaultValue, uint32_t* out);
bool ReadShortAttribute(const char* text, const char* name, int16_t defaultValue, int16_t* out);
bool ReadLongAttribute(const char* text, const char* name, int32_t defaultValue, int32_t* out);
bool ReadFloatAttribute(const char* text, const char* name, float defaultValue, float* out);
bool ReadDoubleAttribute(const char* text, const char* name, double defaultValue, double* out);
// A null text leaves the out untouched.
bool ReadStringAttribute(const char* text, const char* name, const char* defaultValue, std::string* out);
// Copies at most size - 1 characters and terminates; a null text leaves the buffer.
bool ReadStringAttributeInto(const char* text, const char* name, const char* defaultValue, char* buffer, size_t size);
bool ReadIntPairAttribute(const char* text, const char* name, const int32_t defaults[2], int32_t out[2]);
bool ReadIntTripleAttribute(const char* text, const char* name, const int32_t defaults[3], int32_t out[3]);
bool ReadIntQuadAttribute(const char* text, const char* name, const int32_t defaults[4], int32_t out[4]);
bool ReadVector3Attribute(const char* text, const char* name, const float defaults[3], float out[3]);
bool ReadVector4Attribute(const char* text, const char* name, const float defaults[4], float out[4]);
// True only when the attribute is present and holds an integer.
bool ReadIntAttributeChecked(const char* name, const char* text, int32_t* out);
// True when the attribute is absent (out untouched), n <= 0, or n values were
// read; false when fewer were there (those read are stored).
bool ReadFloatArrayAttribute(const char* text, const char* name, float* out, int n);

// Bytes stored by OBJECT_WRITER::WriteCompressedBase64 (or ...Text): the
// "ExpandedSize" attribute and the named data attribute. Fails on any size,
// encoding or zlib error, when the inflated size differs from the one stated,
// or when the stated size is above the whole-read ceiling (core/read_limits.h),
// which is checked before anything is decoded or inflated.
bool ReadCompressedBase64(const char* text, const char* name, std::vector<uint8_t>* data);
bool ReadCompressedText(const char* text, const char* name, std::vector<uint8_t>* data);

// Writes the file of the first "FileCompresssedBase64" block of the text into
// the folder, under the file-name part of its stored name, unless a file is
// already there. Stored names that are absolute or climb with ".." are refused.
// The stored name is handed back.
bool ExtractEmbeddedFile(const char* text, const char* folder, std::string* storedName);

#pragma once
// Writing the object text format (see core/object_reader.h for its shape).
//
// Values are written verbatim. A name or value that holds one of the tag texts
// ("<OBJECT: ", "</OBJECT>", "<ATTR: ", "</ATTR>") would read back as a
// different structure, so such an attribute is refused: the call answers false,
// nothing is written, and HasFailed() stays true for the rest of the save.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pointer_array.h"

class FILEWRITER;

class OBJECT_WRITER
{
public:
  OBJECT_WRITER();
  // Writes into a file writer that is already open (owned from now on).
  explicit OBJECT_WRITER(std::unique_ptr<FILEWRITER> file);
  virtual ~OBJECT_WRITER();
  OBJECT_WRITER(const OBJECT_WRITER&) = delete;
  OBJECT_WRITER& operator=(const OBJECT_WRITER&) = delete;

  // Clones the given writer and opens the named file in binary mode, replacing
  // an existing one; then the optional header text (length-prefixed) and
  // header number (when not -1). The two unnamed values are ignored.
  virtual bool Open(const char* fileName, FILEWRITER* writerToClone, const char* headerText = nullptr,
                    int32_t headerNumber = -1, int32_t = 0, int32_t = 0, bool indented = true);
  virtual FILEWRITER* GetFile() { return m_File.get(); }

  void SetIndented(bool indented) { m_Indented = indented; }
  bool IsIndented() const { return m_Indented; }
  int GetDepth() const { return m_Depth; }
  // True once any write failed or was refused.
  bool HasFailed() const { return m_Failed; }

  bool BeginObject(const char* name);
  bool EndObject();
  bool BeginAttribute(const char* name);
  bool EndAttribute();

  // The whole attribute; a null text is written as an empty value.
  bool WriteAttribute(const char* name, const char* text);
  bool WriteAttribute(const char* name, const std::string& text) { return WriteAttribute(name, text.c_str()); }
  // Nothing is written (and true answered) when the text equals the default
  // without regard to case.
  bool WriteAttribute(const char* name, const char* text, const char* defaultText);

  bool WriteInt(const char* name, int32_t value);
  bool WriteInt(const char* name, int32_t value, int32_t defaultValue);
  bool WriteUnsigned(const char* name, uint32_t value);
  bool WriteUnsigned(const char* name, uint32_t value, uint32_t defaultValue);
  bool WriteSize(const char* name, uint64_t value);
  bool WriteLong(const char* name, int32_t value);
  bool WriteLong(const char* name, int32_t value, int32_t defaultValue);
  bool WriteFloat(const char* name, float value, float defaultValue);
  bool WriteDouble(const char* name, double value);
  bool WriteDouble(const char* name, double value, double defaultValue);
  bool WriteBool(const char* name, bool value);
  bool WriteIntPair(const char* name, const int32_t value[2]);
  bool WriteIntPair(const char* name, const int32_t value[2], const int32_t defaultValue[2]);
  bool WriteIntTriple(const char* name, const int32_t value[3]);
  bool WriteIntQuad(const char* name, const int32_t value[4]);
  bool WriteIntQuad(const char* name, const int32_t value[4], const int32_t defaultValue[4]);
  bool WriteVector3(const char* name, const float value[3]);
  bool WriteVector4(const char* name, const float value[4]);
  bool WriteFloatArray(const char* name, const float* values, int n);

  // zlib at level 9, then base64 without padding or line breaks, after an
  // "ExpandedSize" attribute with the uncompressed size.
  bool WriteCompressedBase64(const char* name, const void* data, size_t size);
  // The same with the 6-bit text encoding.
  bool WriteCompressedText(const char* name, const void* data, size_t size);
  // A "FileCompresssedBase64" block with the file's stored name and bytes.
  bool WriteEmbeddedFile(bool enabled, const char* path);

  // Attribute values to replace on output (name and value compared without
  // regard to case; the last registration wins).
  bool AddSubstitution(const char* name, const char* value, const char* replacement);

  // Output collected in memory instead of the file.
  void SetTextBuffer(bool on);
  const std::string& GetTextBuffer() const { return m_TextBuffer; }
  // Scrambled output: each byte XORed with a key that walks up and down.
  void SetScrambling(bool on, uint8_t key);

  // A key text for scrambled output made from a key the caller keeps and a
  // text of the caller's: one character of the key alphabet per key character.
  static std::string DeriveScrambleKey(const char* storedKey, const char* text);
  // Attribute "Meta": the texts joined, without "-", upper-cased, reversed and
  // substituted between two alphabets of 36 characters, each choice drawn
  // from a generator seeded by the text's length.
  bool WriteMetaAttribute(const char* const* texts, int count);

  // The primitive under everything above.
  bool WriteText(const char* text);
  bool WriteText(const char* text, size_t length);

protected:
  std::unique_ptr<FILEWRITER> m_File;

private:
  void AppendNewline(std::string& out) const;
  bool Refuse(const char* name);
  bool StartTag(const char* openTag, const char* name);
  const char* Substitute(const char* name, const char* value) const;

  POINTER_ARRAY<char> m_SubstitutionNames;
  POINTER_ARRAY<char> m_SubstitutionValues;
  POINTER_ARRAY<char> m_SubstitutionReplacements;
  bool m_UseTextBuffer = false;
  std::string m_TextBuffer;
  bool m_Scrambling = false;
  uint8_t m_Key = 0;
  bool m_KeyRising = true;
  bool m_Indented = false;
  int32_t m_Depth = 0;
  bool m_Failed = false;
  std::string m_Scratch;
};

// Whether a name or value can be stored verbatim and read back the same.
bool IsStorableText(const char* text);
// Float list text: each "%.10f" joined by ", ", optionally trimmed to one zero
// after the last non-zero digit of each fraction.
std::string FormatFloatList(const float* values, int n, bool trim);

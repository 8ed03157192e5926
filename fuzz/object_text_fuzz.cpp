// The object text reader over outside input: object blocks become engine
// objects with their properties, compressed data and name references, and
// embedded files are extracted into a scratch folder. Whatever reads and then
// writes without a refusal must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/name_reference.h"
#include "core/object_directory.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/vask_object.h"
#include "platform/files/files.h"

namespace
{
class FUZZ_OBJECT : public VASK_OBJECT
{
public:
  explicit FUZZ_OBJECT(OBJECT_DIRECTORY* directory) : m_Directory(directory), m_Link(this) {}
  OBJECT_DIRECTORY* GetDirectory() override { return m_Directory; }
  bool AddDefaultProperties() override
  {
    GetProperties().AddDefault("Name", TYPED_VALUE("Object"));
    GetProperties().AddDefault("Link", TYPED_VALUE("Please choose..."));
    return true;
  }

  OBJECT_DIRECTORY* m_Directory;
  NAME_REFERENCE m_Link;
  std::vector<uint8_t> m_Data;
};

// A scratch folder of this process, removed at exit.
struct SCRATCH
{
  SCRATCH()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "object_text_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()))
      m_Path = pattern;
  }
  ~SCRATCH()
  {
    std::error_code error;
    if (!m_Path.empty())
      std::filesystem::remove_all(m_Path, error);
  }
  std::filesystem::path m_Path;
};

std::filesystem::path ScratchFolder()
{
  static SCRATCH scratch;
  return scratch.m_Path;
}

std::string TagName(const char* tag)
{
  // Walked by hand: the sanitizers' strstr measures the whole rest of the text.
  const char* start = tag + std::strlen(OBJECT_OPEN_TAG);
  const char* end = start;
  while (*end && !(end[0] == ' ' && end[1] == '>'))
    ++end;
  return *end ? std::string(start, size_t(end - start)) : std::string();
}

// Properties that are saved, by name and text, in declaration order.
std::vector<std::string> SavedProperties(PROPERTY_MANAGER& properties)
{
  std::vector<std::string> saved;
  for (int i = 0; i < properties.GetCount(); ++i)
  {
    PROPERTY* property = properties.GetAt(i);
    if (!property->HasFlag(PROPERTY::DEFAULT))
      saved.push_back(std::string(property->GetName()) + "=" + std::to_string(property->GetValueKind()) + ":" +
                      property->GetValue().AsText() + "/" + std::to_string(property->GetFlags()));
  }
  return saved;
}

void CheckRoundTrip(FUZZ_OBJECT* object)
{
  OBJECT_MEMORY_WRITER writer;
  bool written = object->GetProperties().Write(writer);
  if (!object->m_Data.empty())
    written = writer.WriteCompressedBase64("DATA", object->m_Data.data(), object->m_Data.size()) && written;
  if (!written || writer.HasFailed())
    return; // refused: nothing wrong was saved
  std::string text = writer.GetText();
  PROPERTY_MANAGER back;
  back.Read(text.c_str());
  std::vector<uint8_t> data;
  ReadCompressedBase64(text.c_str(), "DATA", &data);
  if (SavedProperties(back) != SavedProperties(object->GetProperties()) || data != object->m_Data)
    std::abort();
}
// The property blocks and their attributes found in one pass are those that
// the walk of the blocks and an index of each body find.
void CheckIndexedBlocks(const char* text)
{
  std::vector<OBJECT_BLOCK> walked;
  std::vector<INDEXED_BLOCK> blocks;
  std::vector<ATTRIBUTE_PLACE> places;
  if (FindObjectBlocks(text, "PROPERTIES", &walked) !=
      FindIndexedBlocks(text, "PROPERTIES", "PROPERTY", &blocks, &places))
    std::abort();
  static const char tag[] = "<OBJECT: PROPERTY >";
  size_t next = 0;
  for (const OBJECT_BLOCK& block : walked)
  {
    if (std::strncmp(block.m_Tag, tag, sizeof tag - 1) != 0)
      continue;
    const char* body = block.m_Tag + sizeof tag - 1;
    const char* stop = block.m_End - std::strlen(OBJECT_CLOSE_TAG);
    if (next >= blocks.size() || blocks[next].m_Body != body || blocks[next].m_Stop != stop)
      std::abort();
    const INDEXED_BLOCK& indexed = blocks[next++];
    const ATTRIBUTE_INDEX scanned(body, size_t(stop - body));
    const ATTRIBUTE_INDEX given(places.data() + indexed.m_FirstAttribute, indexed.m_AttributeCount, stop);
    static const char* const names[] = {"NAME", "VTYPE", "VALUE", "TAG", "FLAGS"};
    static const size_t nameLengths[] = {4, 5, 5, 3, 5};
    static const ATTRIBUTE_NAMES prepared(names, nameLengths, 5);
    const char* values[5] = {};
    size_t lengths[5] = {};
    const uint32_t found = given.FindEach(prepared, values, lengths);
    // The lookup of all names at once answers as a search of a copy of the body.
    const std::string copy(body, stop);
    for (size_t i = 0; i < 5; ++i)
    {
      std::string expected, value;
      if (given.ReadString(names[i], "", &value) != scanned.ReadString(names[i], "", &expected) || value != expected)
        std::abort();
      if (ExtractAttribute(names[i], copy.c_str()) != expected ||
          (((found >> i) & 1) ? std::string(values[i], lengths[i]) : std::string()) != expected)
        std::abort();
    }
  }
  if (next != blocks.size())
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string text(reinterpret_cast<const char*>(data), size);
  std::filesystem::path scratch = ScratchFolder();
  std::string folder = ToSystemPath((scratch / "extracted").string());

  OBJECT_DIRECTORY directory;
  directory.SetLive(false);
  std::vector<FUZZ_OBJECT*> objects;
  const char* cursor = text.c_str();
  while (const char* tag = NextObjectBlock(&cursor))
  {
    std::string name = TagName(tag);
    if (name == "FileCompresssedBase64")
    {
      std::string stored;
      ExtractEmbeddedFile(tag, folder.c_str(), &stored);
      continue;
    }
    std::string body = ExtractObject(tag, name.c_str());
    // The block by its known end reads as a copy of it does.
    if (ExtractObjectBlock(tag, cursor, name.c_str()) != ExtractObject(std::string(tag, cursor).c_str(), name.c_str()))
      std::abort();
    CheckIndexedBlocks(body.c_str());
    FUZZ_OBJECT* object = new FUZZ_OBJECT(&directory);
    object->GetProperties().Read(body.c_str());
    ReadCompressedBase64(body.c_str(), "DATA", &object->m_Data);
    std::vector<uint8_t> packed;
    ReadCompressedText(body.c_str(), "TEXT", &packed);
    if (object->Initialise(nullptr))
      object->m_Link.Attach(object->GetProperties().Find("Link"));
    objects.push_back(object);
  }
  directory.SetLive(true);

  int32_t number;
  float vector[4] = {0, 0, 0, 0};
  const float defaults[4] = {1, 2, 3, 4};
  bool flag;
  ReadIntAttribute(text.c_str(), "Count", 0, &number);
  ReadBoolAttribute(text.c_str(), "Active", false, &flag);
  ReadVector4Attribute(text.c_str(), "Position", defaults, vector);
  ReadFloatArrayAttribute(text.c_str(), "Weights", vector, 4);

  for (FUZZ_OBJECT* object : objects)
    CheckRoundTrip(object);
  if (!objects.empty())
    objects.front()->GetProperties().Find("Name")->SetValue(TYPED_VALUE("Renamed"));
  for (FUZZ_OBJECT* object : objects)
    object->Release();

  std::error_code error;
  std::filesystem::remove_all(scratch / "extracted", error);
  // Nothing may land beside the folder it was extracted to.
  if (!scratch.empty() && !std::filesystem::is_empty(scratch, error))
    std::abort();
  return 0;
}

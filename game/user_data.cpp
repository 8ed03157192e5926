/*
 * Ties a file a game uses to the name it is found under, and moves its bytes into and out of the
 * game file. Loading decodes any carried bytes first; Initialise then works out the type from the
 * "UserDataType" text, looks for the file, and writes the bytes to a temporary file when the
 * search fails. The bytes are held just long enough for that, so an embedding save reads them in
 * again. The type has to be known before any search, because it selects the file source. The
 * functions at the end search the game's user data list and add an object when a file has none
 * yet.
 */
#include "game/user_data.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/folder_source.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/path_utils.h"
#include "core/read_limits.h"
#include "game/dataset.h"
#include "game/game.h"
#include "platform/files/files.h"

namespace
{
struct TYPE_ROW
{
  const char* m_Word;
  int m_PaletteKind; // the dataset source of the type; -1: the interface's
};

// Indexed directly by USER_DATA_TYPE, so the rows must stay in the order of that enum. The -1 of
// the skin row does not reach the dataset: GetFileSource takes the interface's source for skins
// before it looks here.
const TYPE_ROW TYPE_TABLE[USER_DATA_TYPE_COUNT] = {
    {"image", PALETTE_IMAGE}, {"audio", PALETTE_SFX}, {"tsf", PALETTE_SPEECH},
    {"video", PALETTE_VIDEO}, {"skin", -1},           {"world", PALETTE_TILE},
};

// The longest word of a type text that is read.
constexpr size_t TYPE_WORD_LIMIT = 31;

// One setting for the whole program, read by Save of every user data object.
bool g_EmbedFilesOnSave = false;

// One run of letters (folded to lower case), at most TYPE_WORD_LIMIT; the
// position after it, or null for an empty run.
const char* ReadTypeWord(const char* text, std::string& word)
{
  word.clear();
  while (std::isalpha(static_cast<unsigned char>(*text)))
  {
    // A 32nd letter makes the whole word invalid instead of cutting it.
    if (word.size() >= TYPE_WORD_LIMIT)
      return nullptr;
    word += char(std::tolower(static_cast<unsigned char>(*text)));
    ++text;
  }
  return word.empty() ? nullptr : text;
}

// Null when the property does not exist, so callers test the result before using it.
const char* PropertyText(const PROPERTY_MANAGER& properties, const char* name)
{
  PROPERTY* property = properties.Find(name);
  return property ? property->GetValue().GetText() : nullptr;
}

std::unique_ptr<FILEREADER> CloneTempReader()
{
  if (!g_AppFrame || !g_AppFrame->GetTempReader())
    return nullptr;
  return std::unique_ptr<FILEREADER>(g_AppFrame->GetTempReader()->Clone());
}

bool SourceHas(FILEREADER* source, const char* name)
{
  return source && name && *name && source->FileExists(name);
}
} // namespace

void USER_DATA::SetEmbedFilesOnSave(bool embed)
{
  g_EmbedFilesOnSave = embed;
}

bool USER_DATA::IsEmbeddingFilesOnSave()
{
  return g_EmbedFilesOnSave;
}

USER_DATA::~USER_DATA()
{
  ReleaseData();
}

// Walks the text word by word: "Media/Image/JPG" gives "media", then "image", which matches row 0.
// The first word may be any run of letters; the second alone picks the type.
int USER_DATA::ParseTypeText(const char* text)
{
  if (!text)
    return -1;
  std::string media, kind;
  const char* p = ReadTypeWord(text, media);
  if (!p || *p != '/')
    return -1;
  p = ReadTypeWord(p + 1, kind);
  if (!p || *p != '/')
    return -1;
  // The extension needs only to begin with a letter ("mp3" reads as "mp");
  // a run longer than a word is cut, not refused.
  if (!std::isalpha(static_cast<unsigned char>(p[1])))
    return -1;
  for (int type = 0; type < USER_DATA_TYPE_COUNT; ++type)
    if (kind == TYPE_TABLE[type].m_Word)
      return type;
  return -1;
}

// "Photo.JPG" with type 0 gives "media/image/jpg". A name without a dot gives "media/image/",
// which ParseTypeText refuses because no letter follows the last slash.
std::string USER_DATA::MakeTypeText(int type, const char* fileName)
{
  if (type < 0 || type >= USER_DATA_TYPE_COUNT)
    return std::string();
  const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
  std::string extension = dot ? dot + 1 : "";
  // Extensions are written in lower case so that "X.JPG" is as usable as "x.jpg".
  for (char& c : extension)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return std::string("media/") + TYPE_TABLE[type].m_Word + "/" + extension;
}

bool USER_DATA::IsSafeGameFileName(const char* name)
{
  if (!name || !*name)
    return false;
  if (name[0] == '\\' || name[0] == '/' || std::strchr(name, ':'))
    return false;
  const char* part = name;
  for (;;)
  {
    // Checks one path part at a time, with either slash as separator. "pics/../x.png" has parts of
    // length 4 and 2, and the second is refused; "a..b.png" is a single longer part and passes.
    const size_t length = std::strcspn(part, "\\/");
    if (length == 2 && part[0] == '.' && part[1] == '.')
      return false;
    if (!part[length])
      return true;
    part += length + 1;
  }
}

bool USER_DATA::IsPlayerTemporaryFile(const char* path)
{
  if (!path || !*path)
    return false;
  // Compared in the system's own form, whichever separators the name used.
  std::string system(path);
  for (char& c : system)
    if (c == '/')
      c = '\\';
  // Both tests must hold: the folder alone would also match files other programs put there. The
  // prefix is compared without regard to letter case.
  return IsInTempFolder(system.c_str()) &&
         strncasecmp(GetFileName(system.c_str()), TEMP_FILE_PREFIX, std::strlen(TEMP_FILE_PREFIX)) == 0;
}

const char* USER_DATA::GetOriginalFileName() const
{
  return PropertyText(GetProperties(), "OriginalFileName");
}

const char* USER_DATA::GetLocalFileName() const
{
  return PropertyText(GetProperties(), "LocalFileName");
}

bool USER_DATA::InitialiseForFile(const char* fileName, int type)
{
  if (!fileName || type < 0 || type >= USER_DATA_TYPE_COUNT)
    return false;
  OBJECT_DIRECTORY* directory = GetDirectory();
  const std::string name = directory ? directory->MakeUniqueName("User Data") : std::string("User Data");
  // The properties are filled in before the initialise call because Initialise reads the type and
  // the local name back from them. A bad type has already been turned away, so nothing is changed
  // in that case.
  GetProperties().Set("Name", TYPED_VALUE(name), PROPERTY::READONLY);
  GetProperties().Set("OriginalFileName", TYPED_VALUE(fileName));
  GetProperties().Set("LocalFileName", TYPED_VALUE(fileName));
  GetProperties().Set("UserDataType", TYPED_VALUE(MakeTypeText(type, fileName)));
  return VASK_OBJECT::Initialise(nullptr);
}

bool USER_DATA::Initialise()
{
  if (!GetProperties().AddDefault("Name", TYPED_VALUE("User Data"), PROPERTY::READONLY))
    return false;
  if (!GAME_OBJECT::Initialise())
    return false;
  const int type = ParseTypeText(PropertyText(GetProperties(), "UserDataType"));
  if (type < 0)
  {
    BindStateProperty();
    return false;
  }
  // Set before the first GetFileSource call, which chooses the source by m_Type.
  m_Type = type;

  // A name from a game file is looked up by its file-name part only when it
  // would climb out of the folders it is looked up in.
  const char* local = GetLocalFileName();
  if (m_FromGameFile && local && !IsSafeGameFileName(local))
  {
    // Copied into its own string before the property that holds the longer name is overwritten.
    // "../../x.png" is then looked up as "x.png".
    const std::string confined = GetFileName(local);
    GetProperties().Set("LocalFileName", TYPED_VALUE(confined));
  }

  // Without a source of its kind only the bytes the game file carries can
  // stand for the file.
  std::unique_ptr<FILEREADER> source(GetFileSource());
  if (!source && m_Data.empty())
  {
    APP_FRAME::ReportError("Failed to get safe duplicate filereader for user data initialise");
    ReleaseData();
    BindStateProperty();
    return false;
  }
  // This clone only showed that a source exists; FindFile makes its own.
  source.reset();
  bool found = FindFile();
  // Bytes carried in the game file stand in for a file that is nowhere else.
  if (!found && !m_Data.empty())
    found = ExtractEmbeddedData();
  // The bytes are dropped whether or not the file was found; EmbedFile can read them back from the
  // local file.
  ReleaseData();
  BindStateProperty();
  return found;
}

// Looks in the source for the type first, then in the temporary folder, where extracted files are
// put.
bool USER_DATA::FindFile() const
{
  const char* local = GetLocalFileName();
  std::unique_ptr<FILEREADER> source(GetFileSource());
  if (SourceHas(source.get(), local))
    return true;
  if (SourceHas(CloneTempReader().get(), local))
    return true;
  // A video has one more chance under its original name. LocalFileName is left as it was even when
  // this succeeds.
  if (m_Type == USER_DATA_VIDEO)
  {
    std::unique_ptr<FILEREADER> fresh(GetFileSource());
    return SourceHas(fresh.get(), GetOriginalFileName());
  }
  return false;
}

bool USER_DATA::ExtractEmbeddedData()
{
  if (!g_AppFrame || !g_AppFrame->GetTempWriter())
    return false;
  std::string extension = MakeTypeText(m_Type, GetLocalFileName());
  extension = extension.substr(extension.rfind('/') + 1);
  // Only letters and digits reach the name of the new file.
  std::string safe;
  // At most eight characters are kept, and "dat" is used when none remain.
  for (char c : extension)
    if (std::isalnum(static_cast<unsigned char>(c)) && safe.size() < 8)
      safe += c;
  char path[1024];
  const int handle =
    CreateSafeTemporaryFile(path, sizeof path, TEMP_FILE_PREFIX, safe.empty() ? "dat" : safe.c_str(), nullptr, nullptr);
  if (handle < 0)
    return false;
  // Recorded before the write, so that Destroy also removes a file whose writing failed halfway.
  m_OwnedFile = path;
  // The bytes go through the handle of the file just made exclusively:
  // opening its name again could follow a link planted there meanwhile.
  FILEWRITER_DISK* writer = g_AppFrame->GetTempWriter();
  const char* fileName = GetFileName(path);
  // A short write counts as failure. The writer is shared, so it is closed in both cases.
  bool written = writer->AdoptHandle(handle, fileName) &&
                 writer->Write(m_Data.data(), 1, m_Data.size()) == m_Data.size();
  writer->Close();
  if (!written)
    return false;
  // The bare name is stored, as later lookups go through a clone of the temporary folder's reader.
  GetProperties().Set("LocalFileName", TYPED_VALUE(fileName));
  return true;
}

void USER_DATA::ReleaseData()
{
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_Data);
}

bool USER_DATA::EmbedFile()
{
  const char* local = GetLocalFileName();
  if (!local || !*local)
    return false;
  // The same order as in FindFile, so the bytes come from the place where the file was found
  // first. A reader that cannot open or deliver the file passes the turn to the next.
  std::unique_ptr<FILEREADER> readers[2] = {std::unique_ptr<FILEREADER>(GetFileSource()), CloneTempReader()};
  for (auto& reader : readers)
  {
    if (!reader || !reader->OpenFile(local, FILE_MODE_BINARY, 0))
      continue;
    // The size is checked before the file is read whole.
    const int64_t size = reader->GetSize();
    const char* data = size >= 0 && IsWithinWholeReadLimit(uint64_t(size), local) ? reader->GetData() : nullptr;
    if (data)
    {
      // Copied before the reader is closed, since the data pointer belongs to the reader.
      m_Data.assign(data, data + size);
      reader->Close();
      return true;
    }
    reader->Close();
  }
  return false;
}

bool USER_DATA::AdoptOriginalFile()
{
  const char* original = GetOriginalFileName();
  // An object that already owns a file takes no second one, or the first would no longer be
  // deleted.
  if (!m_OwnedFile.empty() || !original || !FileExistsByStat(original))
    return false;
  // Only a file the player made itself may be deleted with the object: the
  // name comes from a game file, which could name any file at all.
  if (!IsPlayerTemporaryFile(original))
    return false;
  m_OwnedFile = original;
  return true;
}

FILEREADER* USER_DATA::GetFileSource() const
{
  FILEREADER* source = nullptr;
  if (m_Type == USER_DATA_SKIN)
  {
    auto& hook = DATASET::GetHooks().m_InterfaceSource;
    source = hook ? hook() : nullptr;
  }
  else
  {
    // An unknown type is reported and then served from the props.
    int kind = PALETTE_PROP;
    if (m_Type >= 0 && m_Type < USER_DATA_TYPE_COUNT)
      kind = TYPE_TABLE[m_Type].m_PaletteKind;
    else
      APP_FRAME::ReportError("No known filereader for this user data type\n");
    DATASET* dataset = GetApplicationDataset();
    source = dataset ? dataset->GetKindSource(kind) : nullptr;
  }
  return source ? source->Clone() : nullptr;
}

bool USER_DATA::IsSavedWithGame() const
{
  // m_IncludeInSave starts at 1, so the second rule matters only after it was set to 0.
  if (m_IncludeInSave)
    return true;
  return m_Type != USER_DATA_WORLD && m_Game && m_Game->ShouldSaveTtsAudioFiles();
}

bool USER_DATA::Load(const char* text)
{
  // Makes Initialise confine the local name, which it does not do for names given through
  // InitialiseForFile.
  m_FromGameFile = true;
  ReleaseData();
  // A failed decode leaves no partial bytes behind, and does not itself make the load fail.
  if (text && !ReadCompressedBase64(text, "DATA", &m_Data))
    ReleaseData();
  return GAME_OBJECT::Load(text);
}

bool USER_DATA::Save(OBJECT_WRITER& writer)
{
  const bool saved = GAME_OBJECT::Save(writer);
  if (!IsEmbeddingFilesOnSave())
    return saved;
  // The bytes were let go once the file was found: read them again.
  if (m_Data.empty())
    EmbedFile();
  // Reported as a failed save although the base part has been written by now; a file of zero bytes
  // ends here too.
  if (m_Data.empty())
    return false;
  const bool written = writer.WriteCompressedBase64("DATA", m_Data.data(), m_Data.size());
  ReleaseData();
  return written && saved;
}

void USER_DATA::Destroy()
{
  ReleaseData();
  if (!m_OwnedFile.empty())
  {
    // The path is tested again right before deletion. Clearing it afterwards makes a repeated call
    // harmless to a new file of that name. The destructor frees the bytes but leaves the file
    // alone.
    if (IsPlayerTemporaryFile(m_OwnedFile.c_str()))
      DeleteFileAt(m_OwnedFile.c_str());
    m_OwnedFile.clear();
  }
  GAME_OBJECT::Destroy();
}

int FindUserData(GAME* game, const char* name, int type)
{
  POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(KIND_USER_DATA) : nullptr;
  if (!list || !name)
    return -1;
  for (int i = 0; i < list->GetCount(); ++i)
  {
    auto* data = dynamic_cast<USER_DATA*>(list->GetAt(i));
    const char* original = data ? data->GetOriginalFileName() : nullptr;
    // The type counts as well as the name, so an image and a sound with the same original name are
    // separate entries.
    if (data && data->GetType() == type && original && std::strcmp(original, name) == 0)
      return i;
  }
  return -1;
}

namespace
{
USER_DATA* UserDataAt(GAME* game, int index)
{
  POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(KIND_USER_DATA) : nullptr;
  return list ? dynamic_cast<USER_DATA*>(list->GetAt(index)) : nullptr;
}
} // namespace

const char* GetUserDataFileIfPresent(GAME* game, const char* name, int type)
{
  USER_DATA* data = UserDataAt(game, FindUserData(game, name, type));
  return data ? data->GetLocalFileName() : nullptr;
}

const char* GetUserDataFile(GAME* game, const char* name, int type, int includeInSave)
{
  if (!game || !name)
    return nullptr;
  // An object that already exists keeps its own save setting; includeInSave applies to a new one.
  if (USER_DATA* data = UserDataAt(game, FindUserData(game, name, type)))
    return data->GetLocalFileName();
  auto* data = new (std::nothrow) USER_DATA(game);
  if (!data)
    return nullptr;
  data->SetIncludeInSave(includeInSave);
  // Registered last, so an object whose file was not found does not enter the game's list.
  if (data->InitialiseForFile(name, type) && data->GetLocalFileName() && data->RegisterWithGame())
    return data->GetLocalFileName();
  data->Release();
  return nullptr;
}

// Unlike FindUserData this ignores the type, so a name is taken as soon as any kind of user data
// has it.
bool IsUserDataFileName(GAME* game, const char* name)
{
  POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(KIND_USER_DATA) : nullptr;
  if (!list || !name)
    return false;
  for (int i = 0; i < list->GetCount(); ++i)
  {
    auto* data = dynamic_cast<USER_DATA*>(list->GetAt(i));
    const char* original = data ? data->GetOriginalFileName() : nullptr;
    if (original && std::strcmp(original, name) == 0)
      return true;
  }
  return false;
}

bool GetSafeUserDataSentinelFilename(GAME* game, char* buffer, size_t size, const char* extension)
{
  if (!buffer || size == 0)
    return false;
  for (int number = 0; number <= 999998; ++number)
  {
    // With "png" the first try is "ud000000.png", which needs a buffer of 13 with the ending zero.
    // A name that does not fit ends the search, as higher numbers are no shorter. Nothing is
    // reserved: the same name comes back until an object uses it.
    const int written = std::snprintf(buffer, size, "ud%06d.%s", number, extension ? extension : "");
    if (written < 0 || size_t(written) >= size)
      break;
    if (!IsUserDataFileName(game, buffer))
      return true;
  }
  LogMessage("GetSafeUserDataSentinelFilename failed to find unique name!");
  buffer[0] = 0;
  return false;
}

GAME_OBJECT* CreateUserData(GAME* game)
{
  // The new object has type -1 and no file until it is initialised; null when memory runs out.
  return new (std::nothrow) USER_DATA(game);
}

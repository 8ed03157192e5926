// The shared clip cache and action list.
#include "characters/anim_caches.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "characters/anim_clip.h"
#include "characters/grasp_action.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "game/dataset.h"
#include "game/palette_entry.h"

namespace
{
// The extension is compared without its dot and in any case; a name that has none matches nothing.
bool HasExtension(const char* name, const char* extension)
{
  const char* own = GetFileExtension(name);
  return own && strcasecmp(own, extension) == 0;
}

bool EqualNoCase(const std::string& a, const char* b)
{
  return strcasecmp(a.c_str(), b) == 0;
}

// A copy of the source's file names: loading opens files of the same source.
std::vector<std::string> CopyFileList(FILEREADER* source)
{
  std::vector<std::string> names;
  FILE_LIST* list = source ? source->GetFileList() : nullptr;
  if (!list)
    return names;
  // Null list entries are skipped, so the names returned can be fewer than the list's count.
  for (int i = 0; i < list->GetCount(); ++i)
    if (const char* name = list->GetAt(i))
      names.emplace_back(name);
  return names;
}

struct CACHES
{
  // Members go in reverse order: clips before actions.
  ACTION_CACHE m_Actions;
  ANIM_CACHE m_Clips;
};

// The pair is built on the first call, so code running before main can use it without depending on
// the order in which files are initialised.
CACHES& GetCaches()
{
  static CACHES caches;
  return caches;
}
} // namespace

// Constructor and destructor are defined here because the header only forward-declares ANIM_CLIP,
// and destroying an entry's unique_ptr needs the complete type.
ANIM_CACHE::ANIM_CACHE() = default;
ANIM_CACHE::~ANIM_CACHE() = default;

// Only the extension goes: "walk.anim" and "walk" share a key, while "run/walk" has another,
// although LoadAnimClip drops the folder and opens the same file for both.
std::string ANIM_CACHE::MakeKey(const char* name)
{
  if (!name || !*name)
    return std::string();
  char key[1024];
  if (!ChangeFileExtension(key, sizeof key, name, nullptr))
    return std::string();
  return key;
}

// A linear search ignoring case. The empty key that MakeKey gives for an unusable name finds
// nothing, so callers can pass its result straight in.
ANIM_CACHE_ENTRY* ANIM_CACHE::FindKey(const std::string& key) const
{
  if (key.empty())
    return nullptr;
  for (const auto& entry : m_Entries)
    if (EqualNoCase(entry->m_Key, key.c_str()))
      return entry.get();
  return nullptr;
}

const ANIM_CACHE_ENTRY* ANIM_CACHE::FindEntry(const char* name) const
{
  return FindKey(MakeKey(name));
}

ANIM_CLIP* ANIM_CACHE::Acquire(const char* name, FILEREADER* source)
{
  const std::string key = MakeKey(name);
  if (key.empty())
    return nullptr;
  ANIM_CACHE_ENTRY* entry = FindKey(key);
  if (entry)
  {
    // The holder is counted before the clip is looked at, so a retry counts too: a failed first
    // call leaves 1, and a second call makes it 2 whether or not it loads.
    ++entry->m_RefCount;
    if (entry->m_Clip)
      return entry->m_Clip.get();
  }
  std::unique_ptr<ANIM_CLIP> clip = LoadAnimClip(name, source);
  // The raw pointer is taken now because both paths below move the unique_ptr away, which leaves
  // it null.
  ANIM_CLIP* loaded = clip.get();
  if (entry)
  {
    // An earlier load failed: this one is the retry.
    entry->m_Clip = std::move(clip);
    return loaded;
  }
  // The entry stays even when loading failed, so the next Acquire retries.
  auto added = std::make_unique<ANIM_CACHE_ENTRY>();
  added->m_Key = key;
  added->m_Clip = std::move(clip);
  m_Entries.push_back(std::move(added));
  return loaded;
}

// The entry is found by clip pointer. Null is turned away first because an entry whose load failed
// also holds null and would match. Reaching zero frees nothing.
int32_t ANIM_CACHE::Release(const ANIM_CLIP* clip)
{
  if (!clip)
    return -1;
  for (const auto& entry : m_Entries)
    if (entry->m_Clip.get() == clip)
      return --entry->m_RefCount;
  return -1;
}

ANIM_CLIP* ANIM_CACHE::AcquireByName(const char* name)
{
  ANIM_CACHE_ENTRY* entry = FindKey(MakeKey(name));
  if (!entry)
    return nullptr;
  // An entry whose load failed gains a holder as well, though the caller gets null.
  ++entry->m_RefCount;
  return entry->m_Clip.get();
}

int32_t ANIM_CACHE::ReleaseByName(const char* name)
{
  if (!name || !*name)
    return 0;
  ANIM_CACHE_ENTRY* entry = FindKey(MakeKey(name));
  return entry ? --entry->m_RefCount : -1;
}

// The clip is moved from only once the key is known to be new, which is why a refusal leaves it
// with the caller.
bool ANIM_CACHE::Add(const char* name, std::unique_ptr<ANIM_CLIP>&& clip)
{
  const std::string key = MakeKey(name);
  if (key.empty() || FindKey(key))
    return false;
  auto entry = std::make_unique<ANIM_CACHE_ENTRY>();
  entry->m_Key = key;
  entry->m_Clip = std::move(clip);
  m_Entries.push_back(std::move(entry));
  return true;
}

int ANIM_CACHE::PreloadFolder(FILEREADER* source)
{
  int loaded = 0;
  for (const std::string& name : CopyFileList(source))
  {
    if (!HasExtension(name.c_str(), ANIM_FILE_EXTENSION))
      continue;
    const ANIM_CACHE_ENTRY* entry = FindKey(MakeKey(name.c_str()));
    if (entry && entry->m_Clip)
      continue;
    // The count Acquire adds is not given back, so the preload itself stays a holder of each clip
    // it loads.
    if (Acquire(name.c_str(), source))
      ++loaded;
  }
  return loaded;
}

// Holder counts are not consulted: every clip pointer handed out earlier dangles after this.
void ANIM_CACHE::Clear()
{
  m_Entries.clear();
}

ACTION_CACHE::ACTION_CACHE() = default;
ACTION_CACHE::~ACTION_CACHE() = default;

int ACTION_CACHE::PreloadFolder(FILEREADER* source)
{
  if (!source || !source->GetFileList())
    return 0;
  int loaded = 0;
  for (const std::string& name : CopyFileList(source))
  {
    // Find compares file names without folders, so of two files with the same name in different
    // folders only the first that loads is kept.
    if (!HasExtension(name.c_str(), ACTION_FILE_EXTENSION) || Find(name.c_str()))
      continue;
    // The non-throwing new and the catch below turn both kinds of allocation failure into -2;
    // actions added before that stay in the list.
    std::unique_ptr<ACTION_DATA> action(new (std::nothrow) ACTION_DATA);
    if (!action)
      return -2;
    if (!action->LoadFromSource(source, name.c_str()))
      continue;
    try
    {
      m_Actions.push_back(std::move(action));
    }
    catch (const std::bad_alloc&)
    {
      return -2;
    }
    ++loaded;
  }
  return loaded;
}

ACTION_DATA* ACTION_CACHE::Find(const char* name) const
{
  if (!name)
    return nullptr;
  const char* fileName = GetFileName(name);
  for (const auto& action : m_Actions)
    if (strcasecmp(GetFileName(action->m_FileName.c_str()), fileName) == 0)
      return action.get();
  return nullptr;
}

ACTION_DATA* ACTION_CACHE::FindByName(const char* name) const
{
  if (!name)
    return nullptr;
  for (const auto& action : m_Actions)
    if (EqualNoCase(action->m_Name, name))
      return action.get();
  return nullptr;
}

int ACTION_CACHE::FindForProp(const char* propName, POINTER_ARRAY<ACTION_DATA>* result) const
{
  // Cleared before the name is checked, so the caller's array is empty even when -1 is returned.
  if (result)
    result->Clear();
  if (!propName)
    return -1;
  int found = 0;
  for (const auto& action : m_Actions)
    if (EqualNoCase(action->m_Prop, propName))
    {
      if (result)
        result->Append(action.get());
      ++found;
    }
  return result ? result->GetCount() : found;
}

ACTION_DATA* ACTION_CACHE::GetAt(int index) const
{
  // The negative test comes before the cast to size_t, which would turn -1 into a huge index.
  return index >= 0 && index < GetCount() ? m_Actions[size_t(index)].get() : nullptr;
}

void ACTION_CACHE::Clear()
{
  m_Actions.clear();
}

ANIM_CACHE& GetAnimCache()
{
  return GetCaches().m_Clips;
}

ACTION_CACHE& GetActionCache()
{
  return GetCaches().m_Actions;
}

void ClearAnimCaches()
{
  GetCaches().m_Clips.Clear();
  GetCaches().m_Actions.Clear();
}

void InstallDatasetActionHook()
{
  // The lambda drops the loaded count and looks the cache up when the hook runs, not when it is
  // installed.
  DATASET::GetHooks().m_PreloadActions = [](FILEREADER* source) { GetActionCache().PreloadFolder(source); };
}

void RemoveDatasetActionHook()
{
  DATASET::GetHooks().m_PreloadActions = nullptr;
}

FILEREADER* GetCharacterSource()
{
  DATASET* dataset = GetApplicationDataset();
  return dataset ? dataset->GetKindSource(PALETTE_CHARACTER) : nullptr;
}

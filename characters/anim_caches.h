#pragma once
// The process-wide caches characters share: animation clips handed out by
// file name with a count of holders, and every grasp action of the dataset.
// Clips stay loaded while the program runs, whatever their count; a clip that
// failed to load keeps its entry (with no clip) and is tried again on the next
// Acquire.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pointer_array.h"

class ACTION_DATA;
class ANIM_CLIP;
class FILEREADER;

struct ANIM_CACHE_ENTRY
{
  std::string m_Key; // the asked-for name without its extension; folder kept
  std::unique_ptr<ANIM_CLIP> m_Clip; // null when loading failed
  int32_t m_RefCount = 1;
};

class ANIM_CACHE
{
public:
  ANIM_CACHE();
  ~ANIM_CACHE();
  ANIM_CACHE(const ANIM_CACHE&) = delete;
  ANIM_CACHE& operator=(const ANIM_CACHE&) = delete;

  // The clip of a file name (with or without folder and extension), loaded
  // from the source when not cached; one more holder either way. Null when it
  // cannot be loaded.
  ANIM_CLIP* Acquire(const char* name, FILEREADER* source);
  // One holder fewer: the new count, -1 for a null or uncached clip.
  int32_t Release(const ANIM_CLIP* clip);
  // One more holder of a cached name, without loading; null when not cached.
  ANIM_CLIP* AcquireByName(const char* name);
  // One holder fewer: the new count, 0 for an empty name, -1 when not cached.
  int32_t ReleaseByName(const char* name);
  // An entry with count 1 taking the clip. False (the clip left with the
  // caller) for an empty name or a key already present.
  bool Add(const char* name, std::unique_ptr<ANIM_CLIP>&& clip);
  // Loads every ".anim" file of the source not already cached with a clip;
  // the number loaded.
  int PreloadFolder(FILEREADER* source);

  // The key of a name: the name without its extension; empty when unusable.
  static std::string MakeKey(const char* name);
  const ANIM_CACHE_ENTRY* FindEntry(const char* name) const;
  int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
  // Destroys every entry and clip.
  void Clear();

private:
  ANIM_CACHE_ENTRY* FindKey(const std::string& key) const;

  std::vector<std::unique_ptr<ANIM_CACHE_ENTRY>> m_Entries;
};

class ACTION_CACHE
{
public:
  ACTION_CACHE();
  ~ACTION_CACHE();
  ACTION_CACHE(const ACTION_CACHE&) = delete;
  ACTION_CACHE& operator=(const ACTION_CACHE&) = delete;

  // Loads every ".action" file of the source whose file name is not yet
  // known: the number loaded, 0 when the source has no file list, -2 when an
  // action cannot be allocated. Files that fail to load are skipped.
  int PreloadFolder(FILEREADER* source);
  // The action loaded from a file of that file name (folders ignored, case
  // ignored); null when none.
  ACTION_DATA* Find(const char* name) const;
  // The action whose "Name" equals name, case ignored.
  ACTION_DATA* FindByName(const char* name) const;
  // Empties result, then appends every action for the prop (case ignored) in
  // list order: their number, or -1 for a null prop name.
  int FindForProp(const char* propName, POINTER_ARRAY<ACTION_DATA>* result) const;

  int GetCount() const { return static_cast<int>(m_Actions.size()); }
  ACTION_DATA* GetAt(int index) const;
  void Clear();

private:
  std::vector<std::unique_ptr<ACTION_DATA>> m_Actions;
};

// The one clip cache and the one action list of the program.
ANIM_CACHE& GetAnimCache();
ACTION_CACHE& GetActionCache();
// Tests start clean: clips first, then actions.
void ClearAnimCaches();
// The application dataset's source of character files; null without a dataset.
FILEREADER* GetCharacterSource();

// Makes the dataset loader fill the action list from its character source.
void InstallDatasetActionHook();
void RemoveDatasetActionHook();

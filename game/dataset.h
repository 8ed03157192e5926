#pragma once
// DATASET: the catalogue of the assets game objects are made from. Given a
// data folder (or a packaged game's archive) it opens a file source per
// palette kind, reads every small key=value file whose extension names a kind
// into a palette entry of that kind's list, and takes "default.<ext>" files as
// the defaults of their kind. It owns the sources that media and models are
// read from, and a few particle textures.
//
//   DATASET dataset;
//   dataset.Load("C:\\Varnel\\data");          // folders Tiles, Props, Audio ...
//   PALETTE_ENTRY* barrel = dataset.FindPaletteEntry("barrel.prop");

#include <cstdint>
#include <functional>
#include <string>

#include "core/pointer_array.h"
#include "core/property_manager.h"
#include "game/palette_entry.h"

class DATASET;
class FILEREADER;
class TEXTURE;

// Told after every file a scan visits (the loading progress).
class DATASET_LISTENER
{
public:
  virtual ~DATASET_LISTENER() = default;
  virtual void OnDatasetProgress(DATASET* dataset) = 0;
};

// The kind of an entry file's extension (case ignored); PALETTE_NO_KIND for
// none or no extension.
int PaletteKindFromExtension(const char* extension);
// The extension word and the data folder of a kind; null outside 0..12.
const char* GetPaletteKindExtension(int kind);
const char* GetPaletteKindFolder(int kind);
// Whether the scan loads the icon texture of entries of the kind.
bool PaletteKindHasIcon(int kind);

class DATASET
{
public:
  static constexpr int PARTICLE_TEXTURE_COUNT = 5;
  // Entry files larger than this are refused (they are a few lines of text).
  static constexpr int64_t MAX_ENTRY_FILE_SIZE = 1 << 20;

  DATASET();
  ~DATASET();
  DATASET(const DATASET&) = delete;
  DATASET& operator=(const DATASET&) = delete;

  // Opens the sources for the path and scans them; false only when a
  // packaged source cannot be opened. Without a path nothing is opened.
  bool Load(const char* path);
  // Deletes every entry and every source.
  void Clear();
  void Scan();
  // One entry file's text: the defaults of the kind ("default.<ext>") or a
  // new entry.
  bool CreateEntry(const char* path, const char* buffer, int kind);
  // Appends to the list of the entry's kind; the new size, 0 for none.
  int AddEntry(PALETTE_ENTRY* entry);

  void AddListener(DATASET_LISTENER* listener);
  void RemoveListener(DATASET_LISTENER* listener);

  // The entry of the kind of the name's extension whose file name equals the
  // name (case ignored); its index through `index`.
  PALETTE_ENTRY* FindPaletteEntry(const char* fileName, int* index = nullptr) const;
  // Whether an entry of the kind has the name (or its file part) as its
  // object file, case ignored.
  bool HasObjectFile(const char* name, int kind) const;
  // "pointsprite.tga" ... by index 0..4, loaded on first use; null without a
  // renderer or outside 0..4.
  TEXTURE* GetParticleTexture(int index);
  // The whole file from the kind's source (owned by the source); null when it
  // cannot be opened or the kind is outside 0..12.
  char* GetKindFileData(int kind, const char* fileName);

  const char* GetName() const { return m_Name.empty() ? nullptr : m_Name.c_str(); }
  // The defaults of a kind (0..12).
  PROPERTY_MANAGER* GetDefaultProperties(int kind);
  int GetEntryCount(int kind) const;
  PALETTE_ENTRY* GetEntry(int kind, int index) const;
  // Entries before the first deprecated one.
  int GetCurrentCount(int kind) const;
  // The source files of the kind are read from (not owned by the caller).
  FILEREADER* GetKindSource(int kind) const;
  int GetSourceCount() const { return m_Sources.GetCount(); }
  FILEREADER* GetSource(int index) const { return m_Sources.GetAt(index); }

  // Whether a folder holds a dataset to read in disk mode: the folder of at
  // least one kind.
  static bool IsDataFolder(const char* path);

  // Disk mode reads one folder per kind; otherwise the path is an archive
  // serving every kind. -1 (the default) follows the option "diskmode".
  void SetDiskMode(int mode) { m_DiskMode = mode; }
  bool IsDiskMode() const;

  // Where the application joins in. Each may be empty.
  struct HOOKS
  {
    // Stops the loading-screen thread before a scan.
    std::function<void()> m_StopLoadingScreen;
    // The interface's file source (a packaged game's archive may be open there).
    std::function<FILEREADER*()> m_InterfaceSource;
    // Preloads the grasp actions of the character folder.
    std::function<void(FILEREADER*)> m_PreloadActions;
  };
  static HOOKS& GetHooks();

private:
  void SortAndCount();
  bool OpenFolderSources(const char* path);
  bool OpenPackagedSource(const char* path);
  void TellListeners();
  void LoadEntryTextures(PALETTE_ENTRY* entry, int kind);

  std::string m_Name;
  PROPERTY_MANAGER m_Defaults[PALETTE_KIND_COUNT];
  POINTER_ARRAY<PALETTE_ENTRY> m_Lists[PALETTE_KIND_COUNT];
  int m_CurrentCounts[PALETTE_KIND_COUNT] = {};
  POINTER_ARRAY<DATASET_LISTENER> m_Listeners;
  FILEREADER* m_KindSources[PALETTE_KIND_COUNT] = {};
  TEXTURE* m_ParticleTextures[PARTICLE_TEXTURE_COUNT] = {};
  POINTER_ARRAY<FILEREADER> m_Sources; // owned
  int m_DiskMode = -1;
};

// The application's dataset (null while there is none); the application sets
// it when it makes its dataset.
DATASET* GetApplicationDataset();
void SetApplicationDataset(DATASET* dataset);

// A texture from the effect kind's source of the application's dataset; the
// caller owns the reference. Null without one.
TEXTURE* LoadEffectTexture(const char* name);
// The value of a key in key=value text: the first occurrence of the key (case
// ignored), past the spaces, "=" and tabs after it. Null when absent.
const char* FindKeyValue(const char* text, const char* key);
// Characters before the first CR or LF.
int GetLineLength(const char* text);

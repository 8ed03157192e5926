/*
 * Loads palette entries from a data folder or a packaged archive and keeps them in one sorted list
 * per kind. Load opens the sources, Scan walks their files, and the extension decides the kind;
 * CreateEntry then turns the text into default properties or a new entry with its textures.
 * SortAndCount runs last and moves deprecated entries to the end, so indices below the current
 * count reach only current ones. The dataset owns its sources and entries, while the per-kind
 * sources are borrowed pointers that several kinds may share.
 */
#include "game/dataset.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "core/zip_source.h"
#include "game/game_object.h"
#include "game/palette_category.h"
#include "platform/files/files.h"
#include "render/renderer.h"

namespace
{
struct KIND_ROW
{
  const char* m_Extension;
  const char* m_Folder;
  bool m_Icon;
};

// The row position is the kind number, so the rows must stay in the order of the palette kinds.
// Several kinds may name the same folder, as "prop" and "door" do.
const KIND_ROW PALETTE_KIND_TABLE[PALETTE_KIND_COUNT] = {
    {"tile", "Tiles", true},          {"prop", "Props", true},     {"pickup", "Props", true},
    {"door", "Props", false},         {"aprop", "Props", true},    {"trigger", "Props", false},
    {"sfx", "Audio", false},          {"image", "Images", false},  {"character", "Characters", true},
    {"effect", "Effects", false},     {"video", "Video", false},   {"widget", "Widgets", false},
    {"speech", "Audio", false},
};

// GetParticleTexture picks names by position, so reordering them changes which texture an index
// gives.
const char* const PARTICLE_TEXTURE_NAMES[DATASET::PARTICLE_TEXTURE_COUNT] = {
    "pointsprite.tga", "pointsprite2.tga", "pointsprite_clouds.tga", "pointsprite_clouds2.tga",
    "pointsprite_star.tga"};

const char* const SCAN_ERROR = "DATASET::Scan() error: ";

// Not owned. The destructor clears it when the dataset it points to goes away.
DATASET* g_ApplicationDataset = nullptr;

bool IsKind(int kind)
{
  return kind >= 0 && kind < PALETTE_KIND_COUNT;
}

// The particle and effect textures: mip-mapped, uncompressed, in the managed
// pool with an alpha channel, so that they can be drawn blended.
TEXTURE* LoadParticleStyleTexture(const char* name, FILEREADER* source)
{
  if (!g_Renderer || !g_Renderer->GetDevice() || !name)
    return nullptr;
  return g_Renderer->LoadTextureWithOptions(name, /*mips*/ true, /*managed*/ true, /*dxt1*/ false, /*bypass*/ false,
                                            /*alpha*/ true, /*scratch*/ false, D3DFORMAT(0), source);
}

bool IsDeprecated(const PALETTE_ENTRY* entry)
{
  return entry->GetProperties().Find("Deprecated") != nullptr;
}

int CompareEntryNames(const PALETTE_ENTRY* a, const PALETTE_ENTRY* b)
{
  const char* nameA = a->GetEntryName();
  const char* nameB = b->GetEntryName();
  // Entries without a name sort before named ones, and two without a name count as equal.
  if (!nameA || !nameB)
    return (nameA ? 1 : 0) - (nameB ? 1 : 0);
  return strcasecmp(nameA, nameB);
}

int CompareEntries(const void* left, const void* right)
{
  // qsort passes the addresses of array slots, and each slot holds an entry pointer, hence the
  // double indirection.
  const auto* a = *static_cast<PALETTE_ENTRY* const*>(left);
  const auto* b = *static_cast<PALETTE_ENTRY* const*>(right);
  // A current entry against a deprecated one gives 0 - 1 = -1 and comes first. Names matter only
  // when both are alike.
  const int deprecated = int(IsDeprecated(a)) - int(IsDeprecated(b));
  return deprecated ? deprecated : CompareEntryNames(a, b);
}

bool IsBillboard(const PALETTE_ENTRY* entry)
{
  const auto* active = dynamic_cast<const ACTIVE_PROP_PALETTE_ENTRY*>(entry);
  return active && active->HasFunction(ACTIVE_PROP_FUNCTION_BILLBOARD);
}

int CompareActiveProps(const void* left, const void* right)
{
  const auto* a = *static_cast<PALETTE_ENTRY* const*>(left);
  const auto* b = *static_cast<PALETTE_ENTRY* const*>(right);
  // Billboards follow the other active props within each group, so the order is current props,
  // current billboards, deprecated props, deprecated billboards.
  int order = int(IsDeprecated(a)) - int(IsDeprecated(b));
  if (!order)
    order = int(IsBillboard(a)) - int(IsBillboard(b));
  return order ? order : CompareEntryNames(a, b);
}

// Whether the file-name part of the path, up to and including its last dot,
// is "default.".
bool IsDefaultsFile(const char* path)
{
  const char* name = GetFileName(path);
  const char* dot = std::strrchr(name, '.');
  // "default" has 7 letters, so the last dot must be at offset 7. "Default.prop" passes, but
  // "default.old.prop" has its last dot at 11 and is read as an ordinary entry.
  return dot && dot - name == 7 && strncasecmp(name, "default.", 8) == 0;
}
} // namespace

int PaletteKindFromExtension(const char* extension)
{
  if (!extension || !*extension)
    return PALETTE_NO_KIND;
  // The table holds extensions without a dot, so "tile" matches and ".tile" does not. Case is
  // ignored.
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
    if (strcasecmp(extension, PALETTE_KIND_TABLE[kind].m_Extension) == 0)
      return kind;
  return PALETTE_NO_KIND;
}

const char* GetPaletteKindExtension(int kind)
{
  return IsKind(kind) ? PALETTE_KIND_TABLE[kind].m_Extension : nullptr;
}

const char* GetPaletteKindFolder(int kind)
{
  return IsKind(kind) ? PALETTE_KIND_TABLE[kind].m_Folder : nullptr;
}

bool PaletteKindHasIcon(int kind)
{
  return IsKind(kind) && PALETTE_KIND_TABLE[kind].m_Icon;
}

DATASET::DATASET() = default;

DATASET::~DATASET()
{
  // Clear leaves the particle textures alone, so they are released separately below.
  Clear();
  for (TEXTURE*& texture : m_ParticleTextures)
  {
    if (texture && g_Renderer)
      g_Renderer->ReleaseTexture(texture);
    texture = nullptr;
  }
  if (g_ApplicationDataset == this)
    g_ApplicationDataset = nullptr;
}

DATASET::HOOKS& DATASET::GetHooks()
{
  // One set of hooks serves all datasets. Each hook may be left unset and is tested before it is
  // called.
  static HOOKS hooks;
  return hooks;
}

bool DATASET::IsDiskMode() const
{
  // A value of zero or more overrides the application's option; a negative one follows it. Without
  // an application frame the answer is false, which selects the packaged source.
  if (m_DiskMode >= 0)
    return m_DiskMode != 0;
  return g_AppFrame && g_AppFrame->GetOptions().GetOption(APP_OPTIONS::OPTION_DISKMODE).AsBool();
}

bool DATASET::Load(const char* path)
{
  // An empty path opens nothing but still sorts and counts what the lists hold, and succeeds. Only
  // a packaged source that cannot be opened makes this fail.
  if (path && *path)
  {
    m_Name = path;
    if (IsDiskMode())
      OpenFolderSources(path);
    else if (!OpenPackagedSource(path))
      return false;
    if (GetHooks().m_StopLoadingScreen)
      GetHooks().m_StopLoadingScreen();
    Scan();
    // Runs after the scan, and only when the character kind has a source to read from.
    if (GetHooks().m_PreloadActions && m_KindSources[PALETTE_CHARACTER])
      GetHooks().m_PreloadActions(m_KindSources[PALETTE_CHARACTER]);
  }
  SortAndCount();
  return true;
}

bool DATASET::IsDataFolder(const char* path)
{
  if (!path || !*path)
    return false;
  // One existing kind folder is enough, so a partly filled data folder is accepted.
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    char folder[1024];
    FormatPath(folder, sizeof folder, "%s\\%s", path, PALETTE_KIND_TABLE[kind].m_Folder);
    if (IsFolder(folder))
      return true;
  }
  return false;
}

bool DATASET::OpenFolderSources(const char* path)
{
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    char folder[1024];
    FormatPath(folder, sizeof folder, "%s\\%s", path, PALETTE_KIND_TABLE[kind].m_Folder);
    FILEREADER* source = nullptr;
    // Kinds with the same folder share one source: the thirteen rows name only eight folders. Scan
    // walks the sources, so without this the files in "Props" would be read once for each kind
    // that uses it.
    for (int i = 0; i < m_Sources.GetCount() && !source; ++i)
    {
      FILEREADER* known = m_Sources.GetAt(i);
      if (known->GetName() && strcasecmp(known->GetName(), folder) == 0)
        source = known;
    }
    if (!source)
    {
      auto* opened = new FILEREADER_FOLDER();
      if (opened->SetSource(folder) && AppendChecked(m_Sources, static_cast<FILEREADER*>(opened)))
        source = opened;
      else
      {
        APP_FRAME::ReportError("Missing file or folder %s\n", folder);
        delete opened;
        // A missing folder is reported but does not stop loading; the kind falls back to the first
        // source in the list.
        source = m_Sources.GetAt(0);
      }
    }
    m_KindSources[kind] = source;
  }
  return true;
}

bool DATASET::OpenPackagedSource(const char* path)
{
  FILEREADER* copy = nullptr;
  FILEREADER* interfaceSource = GetHooks().m_InterfaceSource ? GetHooks().m_InterfaceSource() : nullptr;
  // When the interface already has this archive open, a clone is used instead of opening it again.
  // Either way the dataset owns the result.
  if (interfaceSource && interfaceSource->HasName(path))
    copy = interfaceSource->Clone();
  else
  {
    // No interface holds the archive: the dataset opens and owns it itself.
    auto* archive = new FILEREADER_ZIP();
    if (archive->SetSource(path))
      copy = archive;
    else
      delete archive;
  }
  if (!copy)
  {
    LogMessage("Failed to initialise filereader with path %s", path);
    return false;
  }
  if (!AppendChecked(m_Sources, copy))
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    delete copy;
    return false;
  }
  // The archive holds the files of all kinds, so each kind points at the same source.
  for (FILEREADER*& source : m_KindSources)
    source = copy;
  return true;
}

void DATASET::Clear()
{
  m_Name.clear();
  for (auto& list : m_Lists)
    list.DeleteAll();
  for (int& count : m_CurrentCounts)
    count = 0;
  // These point into `m_Sources`, so they are reset before the sources are deleted.
  for (FILEREADER*& source : m_KindSources)
    source = nullptr;
  // Clones of an archive go before the archive they share.
  for (int i = m_Sources.GetCount() - 1; i >= 0; --i)
    delete m_Sources.GetAt(i);
  m_Sources.Clear();
}

void DATASET::TellListeners()
{
  for (int i = 0; i < m_Listeners.GetCount(); ++i)
    m_Listeners.GetAt(i)->OnDatasetProgress(this);
}

void DATASET::Scan()
{
  for (int s = 0; s < m_Sources.GetCount(); ++s)
  {
    // Asked here and again before each file, so a quit request ends a long scan early. Entries
    // read so far stay, and Load still sorts them.
    if (IsQuitRequested())
      return;
    FILEREADER* source = m_Sources.GetAt(s);
    FILE_LIST* files = source->GetFileList();
    const int count = files ? files->GetCount() : 0;
    for (int i = 0; i < count; ++i)
    {
      if (IsQuitRequested())
        return;
      // The list may be rebuilt by the source: copy the name first.
      const std::string path = files->GetAt(i) ? files->GetAt(i) : "";
      const int kind = PaletteKindFromExtension(GetFileExtension(path.c_str()));
      if (IsKind(kind))
      {
        // The index is the position in the source's file list, so it must be the one the path was
        // copied from.
        if (!source->OpenFileByIndex(i, FILE_MODE_BINARY, 0))
          APP_FRAME::ReportError("%sCouldn't open \"%s\"", SCAN_ERROR, path.c_str());
        else
        {
          const int64_t size = source->GetSize();
          // The size is checked before the data is fetched, so a file over the limit is reported
          // without being loaded.
          char* buffer = (size >= 0 && size <= MAX_ENTRY_FILE_SIZE) ? source->GetData() : nullptr;
          if (!buffer)
            APP_FRAME::ReportError("%sOpened \"%s\" but failed to get decompressed file buffer", SCAN_ERROR,
                                   path.c_str());
          else if (!CreateEntry(path.c_str(), buffer, kind))
            APP_FRAME::ReportError("%sOpened \"%s\" but failed to parse decompressed file buffer", SCAN_ERROR,
                                   path.c_str());
          // Closed only after CreateEntry has finished with the buffer, which came from the open
          // file.
          source->Close();
        }
      }
      // Sent for each file, palette entry or not, so listeners can count progress against the
      // whole list.
      TellListeners();
    }
  }
}

bool DATASET::CreateEntry(const char* path, const char* buffer, int kind)
{
  if (!path || !buffer || !IsKind(kind))
    return false;
  // A file such as "default.prop" fills the default properties of its kind and adds no entry to
  // the list.
  if (IsDefaultsFile(path))
  {
    m_Defaults[kind].ParseKeyValueText(buffer);
    return true;
  }
  PALETTE_ENTRY* entry = CreatePaletteEntry(this, kind);
  if (!entry)
  {
    APP_FRAME::ReportError("%sFailed to create new palette entry for \"%s\"", SCAN_ERROR, path);
    return false;
  }
  entry->SetFileName(GetFileName(path));
  // The entry is in no list yet, so it has to be deleted here when its text cannot be read.
  if (!entry->ReadProperties(buffer, 1))
  {
    delete entry;
    return false;
  }
  LoadEntryTextures(entry, kind);
  // AddEntry returns the new list length, so 0 can only mean failure. The dataset has not taken
  // the entry then, and it is deleted here.
  if (AddEntry(entry) == 0)
  {
    delete entry;
    APP_FRAME::ReportError(
        "%sCreated new palette entry for \"%s\" but couldn't add it, possibly due to memory reallocation failure",
        SCAN_ERROR, path);
    return false;
  }
  return true;
}

void DATASET::LoadEntryTextures(PALETTE_ENTRY* entry, int kind)
{
  // Icons need a device; without one (tools, tests) entries simply have none.
  if (!g_Renderer || !g_Renderer->GetDevice() || !m_KindSources[kind])
    return;
  // The kind's source may be the one Scan still has a file open in. Loading through a clone leaves
  // that file undisturbed.
  FILEREADER* source = m_KindSources[kind]->Clone();
  if (PaletteKindHasIcon(kind))
  {
    const char* icon = entry->GetIconProperty() ? entry->GetIconProperty()->GetValue().GetText() : nullptr;
    if (icon && *icon)
      entry->SetIconTexture(g_Renderer->LoadTextureEx(0x1C, icon, false, D3DFORMAT(0), source));
  }
  const char* mapIcon = entry->GetMapIconProperty() ? entry->GetMapIconProperty()->GetValue().GetText() : nullptr;
  if (mapIcon && *mapIcon)
    entry->SetMapIconTexture(g_Renderer->LoadTexture(mapIcon, source));
  else if (TEXTURE* iconTexture = entry->GetIconTexture())
  {
    // The same texture now fills both the icon and the map icon, so it needs a second reference.
    iconTexture->AddRef();
    entry->SetMapIconTexture(iconTexture);
  }
  // Loaded as the interface loads its own cursors.
  if (const char* cursor = entry->GetCursorFile())
    entry->SetCursorTexture(g_Renderer->LoadTextureEx(0x1C, cursor, false, D3DFORMAT(0), source));
  delete source;
}

int DATASET::AddEntry(PALETTE_ENTRY* entry)
{
  // The list is chosen by the entry's own kind, not by one the caller names.
  if (!entry || !IsKind(entry->GetPaletteKind()))
    return 0;
  POINTER_ARRAY<PALETTE_ENTRY>& list = m_Lists[entry->GetPaletteKind()];
  return AppendChecked(list, entry) ? list.GetCount() : 0;
}

void DATASET::SortAndCount()
{
  for (int kind = 0; kind < PALETTE_KIND_COUNT; ++kind)
  {
    POINTER_ARRAY<PALETTE_ENTRY>& list = m_Lists[kind];
    // A list of none or one is already in order. Active props have their own comparison because of
    // their billboards.
    if (list.GetCount() > 1)
      std::qsort(list.GetItems(), size_t(list.GetCount()), sizeof(PALETTE_ENTRY*),
                 kind == PALETTE_APROP ? CompareActiveProps : CompareEntries);
    // With no deprecated entry the count is the whole list. With five entries, the last two
    // deprecated, the loop stops at index 3 and the count is 3. This relies on the sort just
    // above.
    int current = list.GetCount();
    for (int i = 0; i < list.GetCount(); ++i)
      if (IsDeprecated(list.GetAt(i)))
      {
        current = i;
        break;
      }
    m_CurrentCounts[kind] = current;
  }
}

void DATASET::AddListener(DATASET_LISTENER* listener)
{
  // A listener added twice is kept once, so it hears each step once. The dataset does not own
  // listeners; one that goes away must be removed first.
  if (listener && !m_Listeners.Contains(listener))
    m_Listeners.Append(listener);
}

void DATASET::RemoveListener(DATASET_LISTENER* listener)
{
  m_Listeners.Remove(listener);
}

PALETTE_ENTRY* DATASET::FindPaletteEntry(const char* fileName, int* index) const
{
  if (!fileName)
    return nullptr;
  const int kind = PaletteKindFromExtension(GetFileExtension(fileName));
  if (!IsKind(kind))
    return nullptr;
  const POINTER_ARRAY<PALETTE_ENTRY>& list = m_Lists[kind];
  // CreateEntry stores file names without their folder, so a name with a folder in front is not
  // found. `index` is written only on success.
  for (int i = 0; i < list.GetCount(); ++i)
    if (strcasecmp(list.GetAt(i)->GetFileName(), fileName) == 0)
    {
      if (index)
        *index = i;
      return list.GetAt(i);
    }
  return nullptr;
}

bool DATASET::HasObjectFile(const char* name, int kind) const
{
  if (!name || !IsKind(kind))
    return false;
  // An entry may store its object file with or without a folder. Both the name as given and its
  // last part are tried, so a path also finds an entry that stores the bare name.
  const char* filePart = GetFileName(name);
  const POINTER_ARRAY<PALETTE_ENTRY>& list = m_Lists[kind];
  for (int i = 0; i < list.GetCount(); ++i)
  {
    const char* objectFile = list.GetAt(i)->GetObjectFile();
    if (objectFile && (strcasecmp(objectFile, name) == 0 || strcasecmp(objectFile, filePart) == 0))
      return true;
  }
  return false;
}

TEXTURE* DATASET::GetParticleTexture(int index)
{
  if (index < 0 || index >= PARTICLE_TEXTURE_COUNT)
    return nullptr;
  // Loaded on first use and kept until the dataset is destroyed. A failed load leaves null, so the
  // next call tries again.
  if (!m_ParticleTextures[index])
    m_ParticleTextures[index] = LoadParticleStyleTexture(PARTICLE_TEXTURE_NAMES[index], m_KindSources[PALETTE_EFFECT]);
  return m_ParticleTextures[index];
}

char* DATASET::GetKindFileData(int kind, const char* fileName)
{
  FILEREADER* source = GetKindSource(kind);
  // On success the file is left open in the kind's source.
  if (!source || !fileName || !source->OpenFile(fileName, FILE_MODE_BINARY, 0))
    return nullptr;
  return source->GetData();
}

PROPERTY_MANAGER* DATASET::GetDefaultProperties(int kind)
{
  // Points into the dataset, so it must not be deleted or used after the dataset is gone.
  return IsKind(kind) ? &m_Defaults[kind] : nullptr;
}

int DATASET::GetEntryCount(int kind) const
{
  return IsKind(kind) ? m_Lists[kind].GetCount() : 0;
}

PALETTE_ENTRY* DATASET::GetEntry(int kind, int index) const
{
  return IsKind(kind) ? m_Lists[kind].GetAt(index) : nullptr;
}

int DATASET::GetCurrentCount(int kind) const
{
  return IsKind(kind) ? m_CurrentCounts[kind] : 0;
}

FILEREADER* DATASET::GetKindSource(int kind) const
{
  // Borrowed from the dataset and invalid after Clear.
  return IsKind(kind) ? m_KindSources[kind] : nullptr;
}

DATASET* GetApplicationDataset()
{
  return g_ApplicationDataset;
}

void SetApplicationDataset(DATASET* dataset)
{
  g_ApplicationDataset = dataset;
}

TEXTURE* LoadEffectTexture(const char* name)
{
  DATASET* dataset = GetApplicationDataset();
  if (!dataset)
    return nullptr;
  // Nothing is cached here, unlike the particle textures: each call asks the renderer again.
  return LoadParticleStyleTexture(name, dataset->GetKindSource(PALETTE_EFFECT));
}

const char* FindKeyValue(const char* text, const char* key)
{
  // The key is sought anywhere in the text, case ignored, and the first hit counts.
  const char* found = FindTextNoCase(text, key);
  if (!found)
    return nullptr;
  const char* value = found + std::strlen(key);
  // For "Size = 12" the result points at "12". It is not cut off there but runs on to the end of
  // the text; GetLineLength gives the part on this line.
  while (*value == ' ' || *value == '=' || *value == '\t')
    ++value;
  return value;
}

int GetLineLength(const char* text)
{
  if (!text)
    return 0;
  // "12\r\nNext" gives 2, and text without a line break gives its full length.
  return int(std::strcspn(text, "\r\n"));
}

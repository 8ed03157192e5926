#pragma once
// Palette entries: one per asset of the dataset (a prop, a tile, a sound ...),
// read from the asset's small key=value file. An entry names the asset, holds
// its icons and the file the object is built from, and is the prototype of
// every game object made from it: the kind's defaults and then the entry's own
// properties fill a new object's property set.

#include <cstdint>
#include <string>

#include "core/pointer_array.h"
#include "core/property_manager.h"
#include "core/prototype_source.h"
#include "core/vask_object.h"

class DATASET;
class PALETTE_CATEGORY;
class PALETTE_ENTRY;
class TEXTURE;

// The lists of the dataset, one per kind of entry file.
enum PALETTE_KIND : int
{
  PALETTE_TILE = 0,
  PALETTE_PROP = 1,
  PALETTE_PICKUP = 2,
  PALETTE_DOOR = 3,
  PALETTE_APROP = 4,
  PALETTE_TRIGGER = 5,
  PALETTE_SFX = 6,
  PALETTE_IMAGE = 7,
  PALETTE_CHARACTER = 8,
  PALETTE_EFFECT = 9,
  PALETTE_VIDEO = 10,
  PALETTE_WIDGET = 11,
  PALETTE_SPEECH = 12,
  PALETTE_KIND_COUNT = 13,
  PALETTE_NO_KIND = 14,
};

// The base of every entry: file name, owning dataset, property set and the
// categories it belongs to.
class DATASET_ENTRY
{
public:
  explicit DATASET_ENTRY(DATASET* dataset) : m_Dataset(dataset) {}
  DATASET_ENTRY(const DATASET_ENTRY&) = delete;
  DATASET_ENTRY& operator=(const DATASET_ENTRY&) = delete;
  // Unlinks the entry from every category.
  virtual ~DATASET_ENTRY();

  virtual int GetPaletteKind() const = 0;
  // Reads the entry from its file's text; false when something it needs is
  // missing.
  virtual bool ReadProperties(const char* text, int flag) = 0;

  POINTER_ARRAY<PALETTE_CATEGORY>& GetCategories() { return m_Categories; }
  const char* GetFileName() const { return m_FileName.c_str(); }
  void SetFileName(const char* name) { m_FileName = name ? name : ""; }
  DATASET* GetDataset() const { return m_Dataset; }
  PROPERTY_MANAGER& GetProperties() { return m_Properties; }
  const PROPERTY_MANAGER& GetProperties() const { return m_Properties; }
  PROPERTY* GetNameProperty() const { return m_NameProperty; }
  PROPERTY* GetDescriptionProperty() const { return m_DescriptionProperty; }
  PROPERTY* GetObjectFileProperty() const { return m_ObjectFileProperty; }
  // The text of "Name"; null without it.
  const char* GetEntryName() const;
  // The text of a property of the entry's file; null when absent.
  const char* GetText(const char* key) const;

protected:
  POINTER_ARRAY<PALETTE_CATEGORY> m_Categories;
  std::string m_FileName;
  DATASET* m_Dataset;
  PROPERTY* m_NameProperty = nullptr;
  PROPERTY* m_DescriptionProperty = nullptr;
  PROPERTY* m_ObjectFileProperty = nullptr;
  PROPERTY_MANAGER m_Properties;
};

// The engine-object face of a palette entry: what objects made from the entry
// record as their prototype.
class PALETTE_PROTOTYPE : public VASK_OBJECT
{
public:
  explicit PALETTE_PROTOTYPE(PALETTE_ENTRY* entry) : m_Entry(entry) {}
  PALETTE_ENTRY* GetEntry() const { return m_Entry; }
  // Entries belong to no game: their face has no directory.
  OBJECT_DIRECTORY* GetDirectory() override { return nullptr; }

protected:
  ~PALETTE_PROTOTYPE() override = default;

private:
  PALETTE_ENTRY* m_Entry;
};

class PALETTE_ENTRY : public DATASET_ENTRY, public PROTOTYPE_SOURCE
{
public:
  explicit PALETTE_ENTRY(DATASET* dataset);
  // Releases both textures (the map icon may share the icon's texture with a
  // reference of its own).
  ~PALETTE_ENTRY() override;

  // Key=value lines into the property set; false without "Name".
  bool ReadProperties(const char* text, int flag) override;

  // The text of the object-file property; null without it.
  const char* GetObjectFile() const;
  PROPERTY* GetIconProperty() const { return m_IconProperty; }
  PROPERTY* GetMapIconProperty() const { return m_MapIconProperty; }
  TEXTURE* GetIconTexture() const { return m_IconTexture; }
  TEXTURE* GetMapIconTexture() const { return m_MapIconTexture; }
  // The entry takes over the references.
  void SetIconTexture(TEXTURE* texture) { m_IconTexture = texture; }
  void SetMapIconTexture(TEXTURE* texture) { m_MapIconTexture = texture; }
  // The picture the interface shows as the cursor over objects of this entry
  // after a rule's "Set Cursor" (null: none), read from the file that the
  // entry's "Cursor" names; the entry takes over the reference.
  const char* GetCursorFile() const;
  TEXTURE* GetCursorTexture() const { return m_CursorTexture; }
  void SetCursorTexture(TEXTURE* texture) { m_CursorTexture = texture; }

  // PROTOTYPE_SOURCE
  VASK_OBJECT* GetPrototype() override;
  PROPERTY_MANAGER* GetBaseProperties() override;
  PROPERTY_MANAGER* GetExtraProperties() override { return &m_Properties; }

protected:
  // A required text property; null when absent.
  PROPERTY* Require(const char* key) const { return m_Properties.Find(key); }

  PROPERTY* m_IconProperty = nullptr;
  TEXTURE* m_IconTexture = nullptr;
  PROPERTY* m_MapIconProperty = nullptr;
  TEXTURE* m_MapIconTexture = nullptr;
  PROPERTY* m_CursorProperty = nullptr;
  TEXTURE* m_CursorTexture = nullptr;

private:
  PALETTE_PROTOTYPE* m_Prototype = nullptr; // made on first request, released with the entry
};

// The entry a game object was made from, through its recorded prototype; null
// when the prototype is no palette entry.
PALETTE_ENTRY* GetPaletteEntryOfPrototype(VASK_OBJECT* prototype);

class TILE_PALETTE_ENTRY : public PALETTE_ENTRY
{
public:
  using PALETTE_ENTRY::PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_TILE; }
  // "Size X", "Size Y", "Filename" (the object file) and "Blanking Plate
  // Filename" are required.
  bool ReadProperties(const char* text, int flag) override;
  // The tile's extent in grid cells (the sizes divided by 6).
  int GetCellsX() const { return m_CellsX; }
  int GetCellsY() const { return m_CellsY; }
  const char* GetBlankingPlateFile() const;

private:
  int m_CellsX = 0;
  int m_CellsY = 0;
  PROPERTY* m_BlankingPlate = nullptr;
};

// Kinds whose entry needs only an "Object".
class OBJECT_PALETTE_ENTRY : public PALETTE_ENTRY
{
public:
  using PALETTE_ENTRY::PALETTE_ENTRY;
  bool ReadProperties(const char* text, int flag) override;
};

class PROP_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_PROP; }
};

class PICKUP_PALETTE_ENTRY : public PROP_PALETTE_ENTRY
{
public:
  using PROP_PALETTE_ENTRY::PROP_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_PICKUP; }
};

class DOOR_PALETTE_ENTRY : public PROP_PALETTE_ENTRY
{
public:
  using PROP_PALETTE_ENTRY::PROP_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_DOOR; }
};

// The controller functions of active props, in the order of the controller
// names.
constexpr int ACTIVE_PROP_FUNCTION_COUNT = 21;
constexpr int ACTIVE_PROP_FUNCTION_BILLBOARD = 17;
const char* GetActivePropFunctionName(int index);

class ACTIVE_PROP_PALETTE_ENTRY : public PROP_PALETTE_ENTRY
{
public:
  using PROP_PALETTE_ENTRY::PROP_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_APROP; }
  // As a prop, then a flag per function named anywhere in "Function".
  bool ReadProperties(const char* text, int flag) override;
  bool HasFunction(int index) const;
  // Only the kind's defaults of the functions it has (and the untagged ones).
  void FillProperties(PROPERTY_MANAGER& target) override;

private:
  bool m_Functions[ACTIVE_PROP_FUNCTION_COUNT] = {};
};

class TRIGGER_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_TRIGGER; }
};

class SFX_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_SFX; }
};

class IMAGE_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_IMAGE; }
};

class CHARACTER_PALETTE_ENTRY : public PALETTE_ENTRY
{
public:
  using PALETTE_ENTRY::PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_CHARACTER; }
  // "Object" is kept when present, not required.
  bool ReadProperties(const char* text, int flag) override;
};

class EFFECT_PALETTE_ENTRY : public PROP_PALETTE_ENTRY
{
public:
  using PROP_PALETTE_ENTRY::PROP_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_EFFECT; }
};

class VIDEO_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_VIDEO; }
};

class GPI_WIDGET_PALETTE_ENTRY : public PALETTE_ENTRY
{
public:
  using PALETTE_ENTRY::PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_WIDGET; }
  // "Size X" and "Size Y" are required; kept divided by 16 (grid cells).
  bool ReadProperties(const char* text, int flag) override;
  int GetCellsX() const { return m_CellsX; }
  int GetCellsY() const { return m_CellsY; }
  // The normal image of the interface element named by the entry's
  // "Screen", else the entry's own icon; null without either.
  TEXTURE* GetIcon() const;

private:
  int m_CellsX = 0;
  int m_CellsY = 0;
};

class SPEECH_PALETTE_ENTRY : public OBJECT_PALETTE_ENTRY
{
public:
  using OBJECT_PALETTE_ENTRY::OBJECT_PALETTE_ENTRY;
  int GetPaletteKind() const override { return PALETTE_SPEECH; }
};

// The palette factory: the entry class of a kind 0..12, null otherwise.
PALETTE_ENTRY* CreatePaletteEntry(DATASET* dataset, int kind);

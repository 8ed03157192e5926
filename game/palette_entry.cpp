/*
 * Turns an asset's key=value text into a palette entry and answers what is asked about it later:
 * names, files, icon, prototype and starting properties. CreatePaletteEntry picks the class for a
 * kind, and ReadProperties then has to succeed before the entry is complete. The overrides here
 * run the base reading first and then add what their kind needs. The property pointers an entry
 * keeps are found in its own m_Properties, so they depend on that set and are not owned
 * separately.
 */
#include "game/palette_entry.h"

#include <cstring>

#include "core/string_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_category.h"
#include "render/renderer.h"
#include "ui/interface_2d.h"
#include "ui/interface_element.h"
#include "ui/interface_root.h"

DATASET_ENTRY::~DATASET_ENTRY()
{
  // The count is read again on each pass because unlinking shortens this list. A null slot has no
  // node to do that, so it is taken out here; otherwise the loop would not end.
  while (m_Categories.GetCount() > 0)
  {
    PALETTE_CATEGORY* node = m_Categories.GetAt(0);
    if (node)
      node->Unlink(this); // removes the node from our list as well
    else
      m_Categories.RemoveAt(0);
  }
}

const char* DATASET_ENTRY::GetEntryName() const
{
  return m_NameProperty ? m_NameProperty->GetValue().GetText() : nullptr;
}

const char* DATASET_ENTRY::GetText(const char* key) const
{
  PROPERTY* property = m_Properties.Find(key);
  return property ? property->GetValue().GetText() : nullptr;
}

PALETTE_ENTRY::PALETTE_ENTRY(DATASET* dataset) : DATASET_ENTRY(dataset)
{
}

PALETTE_ENTRY::~PALETTE_ENTRY()
{
  if (g_Renderer)
  {
    g_Renderer->ReleaseTexture(m_IconTexture);
    g_Renderer->ReleaseTexture(m_MapIconTexture);
    g_Renderer->ReleaseTexture(m_CursorTexture);
  }
  // The prototype has a protected destructor, so the entry gives up its reference instead of
  // deleting it. The prototype's pointer back to the entry is a bare one that does not keep the
  // entry alive.
  if (m_Prototype)
    m_Prototype->Release();
}

bool PALETTE_ENTRY::ReadProperties(const char* text, int /*flag*/)
{
  m_Properties.ParseKeyValueText(text);
  m_NameProperty = m_Properties.Find("Name");
  // "Name" is the one key the base insists on. When it is missing the parsed properties stay in
  // the set, but the lookups below are not made.
  if (!m_NameProperty)
    return false;
  m_IconProperty = m_Properties.Find("Icon");
  m_DescriptionProperty = m_Properties.Find("Description");
  m_MapIconProperty = m_Properties.Find("Map Icon");
  m_CursorProperty = m_Properties.Find("Cursor");
  return true;
}

const char* PALETTE_ENTRY::GetCursorFile() const
{
  const char* file = m_CursorProperty ? m_CursorProperty->GetValue().GetText() : nullptr;
  // An empty text counts as no cursor, so callers need to test for null alone.
  return file && *file ? file : nullptr;
}

const char* PALETTE_ENTRY::GetObjectFile() const
{
  return m_ObjectFileProperty ? m_ObjectFileProperty->GetValue().GetText() : nullptr;
}

VASK_OBJECT* PALETTE_ENTRY::GetPrototype()
{
  if (!m_Prototype)
    m_Prototype = new PALETTE_PROTOTYPE(this);
  return m_Prototype;
}

PROPERTY_MANAGER* PALETTE_ENTRY::GetBaseProperties()
{
  // The kind comes from the virtual call, so a door entry gets the defaults of PALETTE_DOOR even
  // though it reads its file as a prop.
  return m_Dataset ? m_Dataset->GetDefaultProperties(GetPaletteKind()) : nullptr;
}

PALETTE_ENTRY* GetPaletteEntryOfPrototype(VASK_OBJECT* prototype)
{
  // The cast gives null both for a null prototype and for one of another class, so callers can
  // pass whatever an object recorded.
  auto* face = dynamic_cast<PALETTE_PROTOTYPE*>(prototype);
  return face ? face->GetEntry() : nullptr;
}

namespace
{
// A required size: present and not negative (entry files come from anywhere).
bool ReadCells(const PROPERTY_MANAGER& properties, const char* key, int divisor, int& cells)
{
  PROPERTY* property = properties.Find(key);
  if (!property)
    return false;
  const int32_t size = property->GetValue().AsInt();
  if (size < 0)
    return false;
  // The integer division drops the remainder: with divisor 6 a size of 15 gives 2 cells and a size
  // of 5 gives 0. On failure the caller's value is left as it was.
  cells = size / divisor;
  return true;
}
} // namespace

bool TILE_PALETTE_ENTRY::ReadProperties(const char* text, int flag)
{
  if (!PALETTE_ENTRY::ReadProperties(text, flag))
    return false;
  if (!ReadCells(m_Properties, "Size X", 6, m_CellsX) || !ReadCells(m_Properties, "Size Y", 6, m_CellsY))
    return false;
  m_ObjectFileProperty = Require("Filename");
  m_BlankingPlate = Require("Blanking Plate Filename");
  return m_ObjectFileProperty && m_BlankingPlate;
}

const char* TILE_PALETTE_ENTRY::GetBlankingPlateFile() const
{
  return m_BlankingPlate ? m_BlankingPlate->GetValue().GetText() : nullptr;
}

bool OBJECT_PALETTE_ENTRY::ReadProperties(const char* text, int flag)
{
  if (!PALETTE_ENTRY::ReadProperties(text, flag))
    return false;
  // The test is for presence, not content: an "Object" property with empty text still satisfies
  // it.
  m_ObjectFileProperty = Require("Object");
  return m_ObjectFileProperty != nullptr;
}

bool CHARACTER_PALETTE_ENTRY::ReadProperties(const char* text, int flag)
{
  if (!PALETTE_ENTRY::ReadProperties(text, flag))
    return false;
  // Without the presence test, a character can be read successfully and still answer null from
  // GetObjectFile.
  m_ObjectFileProperty = m_Properties.Find("Object");
  return true;
}

bool GPI_WIDGET_PALETTE_ENTRY::ReadProperties(const char* text, int flag)
{
  if (!PALETTE_ENTRY::ReadProperties(text, flag))
    return false;
  return ReadCells(m_Properties, "Size X", 16, m_CellsX) && ReadCells(m_Properties, "Size Y", 16, m_CellsY);
}

TEXTURE* GPI_WIDGET_PALETTE_ENTRY::GetIcon() const
{
  const char* screen = GetText("Screen");
  INTERFACE_ELEMENT* root = nullptr;
  // The loop below climbs from the game screen through its parents, and the last element it meets
  // before null becomes the root.
  if (INTERFACE_2D* interface = GetApplicationInterface())
    root = interface->GetRoot();
  // Without the application the tree is reached through its game screen.
  if (!root)
    for (INTERFACE_ELEMENT* element = FindElementById(ID_GAME_SCREEN); element; element = element->GetParent())
      root = element;
  // A missing or empty "Screen" skips the search, which leads to the entry's own icon below.
  INTERFACE_ELEMENT* element = root && screen && screen[0] ? root->FindByName(screen) : nullptr;
  if (TEXTURE* normal = element ? element->GetNormalImage() : nullptr)
    return normal;
  return GetIconTexture();
}

namespace
{
// The position is the function's index, used by m_Functions and by the tags of the default
// properties, so reordering names changes their meaning. "Billboard" must stay at 17 to agree with
// ACTIVE_PROP_FUNCTION_BILLBOARD.
const char* const FUNCTION_NAMES[ACTIVE_PROP_FUNCTION_COUNT] = {
    "Pickup",   "Two State Anim", "Door",      "Platform",  "Elevator",       "Conveyor", "Rotator",
    "Robot",    "Explode",        "Electricity", "Fade",    "Jitter",         "Smoke",    "Weapon",
    "Audio",    "Vehicle",        "Light",     "Billboard", "Hairstyle",      "Vertexdeformer", "Counter"};
} // namespace

const char* GetActivePropFunctionName(int index)
{
  return (index >= 0 && index < ACTIVE_PROP_FUNCTION_COUNT) ? FUNCTION_NAMES[index] : nullptr;
}

bool ACTIVE_PROP_PALETTE_ENTRY::ReadProperties(const char* text, int flag)
{
  if (!PROP_PALETTE_ENTRY::ReadProperties(text, flag))
    return false;
  // Flags from an earlier reading are cleared, since the loop below does not run when "Function"
  // is absent. A text such as "Door, Light" sets flags 2 and 16.
  std::memset(m_Functions, 0, sizeof m_Functions);
  if (const char* functions = GetText("Function"))
    for (int i = 0; i < ACTIVE_PROP_FUNCTION_COUNT; ++i)
      m_Functions[i] = FindTextNoCase(functions, FUNCTION_NAMES[i]) != nullptr;
  return true;
}

bool ACTIVE_PROP_PALETTE_ENTRY::HasFunction(int index) const
{
  // The range test lets FillProperties pass a tag straight in; a tag past the last function simply
  // answers false.
  return index >= 0 && index < ACTIVE_PROP_FUNCTION_COUNT && m_Functions[index];
}

// Builds the set in a temporary: first the kind's defaults that apply, then the entry's own
// properties over them, and the result is merged into the target.
void ACTIVE_PROP_PALETTE_ENTRY::FillProperties(PROPERTY_MANAGER& target)
{
  PROPERTY_MANAGER merged;
  if (PROPERTY_MANAGER* defaults = GetBaseProperties())
  {
    for (int i = 0; i < defaults->GetCount(); ++i)
    {
      PROPERTY* property = defaults->GetAt(i);
      const int32_t tag = property->GetTag();
      // A negative tag marks a default that suits every active prop. One tagged 2 is taken only
      // when "Function" names "Door". The copy gets tag -1, as the selection is already done.
      if (tag < 0 || HasFunction(tag))
        merged.AddDefault(property->GetName(), property->GetValue(), property->GetFlags(), -1);
    }
  }
  merged.Assign(m_Properties);
  target.Merge(merged, true);
}

// The caller owns the new entry, which has read nothing yet. PALETTE_KIND_COUNT and
// PALETTE_NO_KIND fall to the default and give null.
PALETTE_ENTRY* CreatePaletteEntry(DATASET* dataset, int kind)
{
  switch (kind)
  {
  case PALETTE_TILE: return new TILE_PALETTE_ENTRY(dataset);
  case PALETTE_PROP: return new PROP_PALETTE_ENTRY(dataset);
  case PALETTE_PICKUP: return new PICKUP_PALETTE_ENTRY(dataset);
  case PALETTE_DOOR: return new DOOR_PALETTE_ENTRY(dataset);
  case PALETTE_APROP: return new ACTIVE_PROP_PALETTE_ENTRY(dataset);
  case PALETTE_TRIGGER: return new TRIGGER_PALETTE_ENTRY(dataset);
  case PALETTE_SFX: return new SFX_PALETTE_ENTRY(dataset);
  case PALETTE_IMAGE: return new IMAGE_PALETTE_ENTRY(dataset);
  case PALETTE_CHARACTER: return new CHARACTER_PALETTE_ENTRY(dataset);
  case PALETTE_EFFECT: return new EFFECT_PALETTE_ENTRY(dataset);
  case PALETTE_VIDEO: return new VIDEO_PALETTE_ENTRY(dataset);
  case PALETTE_WIDGET: return new GPI_WIDGET_PALETTE_ENTRY(dataset);
  case PALETTE_SPEECH: return new SPEECH_PALETTE_ENTRY(dataset);
  default: return nullptr;
  }
}

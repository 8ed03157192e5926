/*
 * Keeps a two-way link between dataset entries and the categories that list them: each side holds
 * plain pointers to the other, and Link and Unlink change both together. The registry holds a
 * built-in category at index 0 and creates named ones on demand in AddToCategory, which also links
 * the entry into the built-in one.
 */
#include "game/palette_category.h"

#include <strings.h>

#include "game/palette_entry.h"

PALETTE_CATEGORY::PALETTE_CATEGORY(const char* name, const char* text)
{
  SetName(name);
  SetText(text);
}

PALETTE_CATEGORY::~PALETTE_CATEGORY()
{
  UnlinkAll();
}

bool PALETTE_CATEGORY::Link(DATASET_ENTRY* entry, bool atFront)
{
  if (!entry)
    return false;
  // An entry already listed keeps its place, even when atFront is set.
  if (!m_Entries.Contains(entry))
  {
    if (atFront ? !m_Entries.InsertAt(0, entry) : !AppendChecked(m_Entries, entry))
      return false;
  }
  POINTER_ARRAY<PALETTE_CATEGORY>& categories = entry->GetCategories();
  // If the back link cannot be stored, the forward one is undone.
  if (!categories.Contains(this) && !AppendChecked(categories, this))
  {
    m_Entries.Remove(entry);
    return false;
  }
  return true;
}

void PALETTE_CATEGORY::Unlink(DATASET_ENTRY* entry)
{
  if (!entry)
    return;
  m_Entries.Remove(entry);
  entry->GetCategories().Remove(this);
}

void PALETTE_CATEGORY::UnlinkAll()
{
  // Each Unlink shortens the list, so index 0 is the next entry until none remain.
  while (m_Entries.GetCount() > 0)
    Unlink(m_Entries.GetAt(0));
}

PALETTE_CATEGORY_REGISTRY::PALETTE_CATEGORY_REGISTRY(const char* text) : m_All("All", text)
{
  m_Nodes.Append(&m_All);
}

PALETTE_CATEGORY_REGISTRY::~PALETTE_CATEGORY_REGISTRY()
{
  // m_All is a member, not a heap node, so it must leave the list before DeleteAll.
  m_Nodes.Remove(&m_All);
  m_Nodes.DeleteAll();
  m_All.UnlinkAll();
}

PALETTE_CATEGORY* PALETTE_CATEGORY_REGISTRY::Find(const char* name) const
{
  if (!name)
    return nullptr;
  // The first node holds everything; only the others are named groups.
  for (int i = 1; i < m_Nodes.GetCount(); ++i)
  {
    PALETTE_CATEGORY* node = m_Nodes.GetAt(i);
    if (node && strcasecmp(node->GetName().c_str(), name) == 0)
      return node;
  }
  return nullptr;
}

PALETTE_CATEGORY* PALETTE_CATEGORY_REGISTRY::AddToCategory(const char* name, DATASET_ENTRY* entry, bool atFront)
{
  if (!name || !entry)
    return nullptr;
  PALETTE_CATEGORY* node = Find(name);
  if (!node)
  {
    node = new PALETTE_CATEGORY(name);
    if (!AppendChecked(m_Nodes, node))
    {
      delete node;
      return nullptr;
    }
  }
  // atFront affects only m_All; the named category appends.
  if (!node->Link(entry, false))
    return nullptr;
  m_All.Link(entry, atFront);
  return node;
}

void DeleteCategoryNodes(POINTER_ARRAY<PALETTE_CATEGORY>& nodes)
{
  while (nodes.GetCount() > 0)
  {
    PALETTE_CATEGORY* node = nodes.GetAt(0);
    nodes.RemoveAt(0);
    delete node;
  }
}

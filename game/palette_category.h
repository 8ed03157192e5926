#pragma once
// Named groups of palette entries. A node lists its entries and each entry
// lists its nodes, so either side can let go of the other. The registry's
// first node, "All", holds every entry linked to any node.

#include <string>

#include "core/pointer_array.h"

class DATASET_ENTRY;

// Appends and tells whether the array grew.
template <typename T>
bool AppendChecked(POINTER_ARRAY<T>& array, T* item)
{
  const int before = array.GetCount();
  return array.Append(item) != before;
}

class PALETTE_CATEGORY
{
public:
  PALETTE_CATEGORY() = default;
  explicit PALETTE_CATEGORY(const char* name, const char* text = nullptr);
  PALETTE_CATEGORY(const PALETTE_CATEGORY&) = delete;
  PALETTE_CATEGORY& operator=(const PALETTE_CATEGORY&) = delete;
  // Unlinks the node from every entry.
  ~PALETTE_CATEGORY();

  const std::string& GetName() const { return m_Name; }
  const std::string& GetText() const { return m_Text; }
  void SetName(const char* name) { m_Name = name ? name : ""; }
  void SetText(const char* text) { m_Text = text ? text : ""; }
  int GetEntryCount() const { return m_Entries.GetCount(); }
  DATASET_ENTRY* GetEntry(int index) const { return m_Entries.GetAt(index); }
  bool Contains(const DATASET_ENTRY* entry) const { return m_Entries.Contains(entry); }

  // Links both ways unless already linked; false when the lists cannot grow.
  bool Link(DATASET_ENTRY* entry, bool atFront);
  // Removes the links both ways.
  void Unlink(DATASET_ENTRY* entry);
  void UnlinkAll();

private:
  std::string m_Name;
  std::string m_Text;
  POINTER_ARRAY<DATASET_ENTRY> m_Entries;
};

class PALETTE_CATEGORY_REGISTRY
{
public:
  // The first node is "All" with `text` as its second text.
  explicit PALETTE_CATEGORY_REGISTRY(const char* text);
  PALETTE_CATEGORY_REGISTRY(const PALETTE_CATEGORY_REGISTRY&) = delete;
  PALETTE_CATEGORY_REGISTRY& operator=(const PALETTE_CATEGORY_REGISTRY&) = delete;
  ~PALETTE_CATEGORY_REGISTRY();

  // The node of that name (case ignored; made when missing) gets the entry,
  // and so does the first node, at its front when asked. The node, or null.
  PALETTE_CATEGORY* AddToCategory(const char* name, DATASET_ENTRY* entry, bool atFront);
  PALETTE_CATEGORY* Find(const char* name) const;
  int GetCount() const { return m_Nodes.GetCount(); }
  PALETTE_CATEGORY* GetAt(int index) const { return m_Nodes.GetAt(index); }
  PALETTE_CATEGORY& GetAll() { return m_All; }

private:
  PALETTE_CATEGORY m_All;
  POINTER_ARRAY<PALETTE_CATEGORY> m_Nodes; // the first is m_All
};

// Takes the nodes out of the list from the front, destroying each.
void DeleteCategoryNodes(POINTER_ARRAY<PALETTE_CATEGORY>& nodes);

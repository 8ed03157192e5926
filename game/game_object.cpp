/*
 * Implements the base behaviour of game objects: loading from and saving to text, the "Active"
 * state, membership of the game's lists, and the rule methods that change a property chosen by
 * name. Load matches the text's data file to a palette entry, then reads the properties, then
 * initialises from that entry; Save writes the same two parts back, and Clone goes through text as
 * well. RegisterMethods offers the object's own properties as choices, taking the lists from a
 * small per-thread cache. Entries that can't be found during a load are gathered by the outermost
 * MISSING_OBJECT_FILES, if there is one, so that one message can cover them together.
 */
#include "game/game_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/name_property.h"
#include "core/object_directory.h"
#include "core/object_memory_writer.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "core/path_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"

namespace
{
// -1: not read yet this run.
int s_DevMode = -1;

// Null without a dataset as well as for an unknown name, so Load treats both as a missing file.
PALETTE_ENTRY* FindPaletteEntryByFile(const char* name)
{
  DATASET* dataset = GetApplicationDataset();
  return dataset ? dataset->FindPaletteEntry(name) : nullptr;
}

constexpr const char* MISSING_OBJECT_TEXT =
  "Couldn't load object derived from file \"%s\" because it is not in the dataset";
// How many of the missing files a summary box names.
constexpr size_t MISSING_OBJECTS_NAMED = 5;

// Games are read on the main thread; the gatherer of the read under way.
thread_local MISSING_OBJECT_FILES* t_MissingObjectFiles = nullptr;

// What a property gives the lists: its name, and which lists beside the
// whole one take it.
enum LIST_PLACE : int
{
  // Neither a number nor a boolean: the property can be set, but not calculated with or toggled.
  IN_SET_ONLY,
  IN_NUMBER_LISTS,
  IN_TOGGLE_LIST,
};

// Goes by the kind of the value the property holds, so integers and floats share the number lists.
LIST_PLACE ListPlaceOf(const PROPERTY& property)
{
  const VTYPE kind = property.GetValueKind();
  if (kind == VTYPE_INT || kind == VTYPE_FLOAT)
    return IN_NUMBER_LISTS;
  return kind == VTYPE_BOOL ? IN_TOGGLE_LIST : IN_SET_ONLY;
}

// Read-only properties are left out of the choices and also out of the layout, so they play no
// part in comparing two sets.
bool IsListed(const PROPERTY* property)
{
  return property && !property->HasFlag(PROPERTY::READONLY);
}

// The choices of the rule methods that name one of an object's properties:
// every property that is not read-only, the numeric ones, the boolean ones.
struct PROPERTY_CHOICE_LISTS
{
  // Offered by "Set Property"; takes every listed property.
  PROPERTY m_Set{"Property", TYPED_VALUE("")};
  // Shared by "Add To Property" and "Reduce Property by".
  PROPERTY m_Add{"Property", TYPED_VALUE("")};
  // Shared by "Multiply Property" and "Divide Property"; filled with the same names as m_Add.
  PROPERTY m_Multiply{"Property", TYPED_VALUE("")};
  // Offered by "Toggle Property"; booleans only.
  PROPERTY m_Toggle{"Property", TYPED_VALUE("")};
  // The names and places the lists were made of.
  std::vector<std::pair<std::string, LIST_PLACE>> m_Layout;
  // Tells an unused slot from one made of no listed properties, since m_Layout is empty in both.
  bool m_Made = false;

  // Whether the lists were made of exactly these properties.
  bool IsMadeOf(const PROPERTY_MANAGER& properties) const;
  void MakeOf(const PROPERTY_MANAGER& properties);
  static const PROPERTY_CHOICE_LISTS& For(const PROPERTY_MANAGER& properties);
};

// Walks the listed properties beside m_Layout, so names, places and order must all agree. The same
// properties in another order count as a different set.
bool PROPERTY_CHOICE_LISTS::IsMadeOf(const PROPERTY_MANAGER& properties) const
{
  if (!m_Made)
    return false;
  size_t listed = 0;
  for (int i = 0; i < properties.GetCount(); ++i)
  {
    const PROPERTY* property = properties.GetAt(i);
    if (!IsListed(property))
      continue;
    // The size test comes first because it guards the two reads of m_Layout that follow it.
    if (listed >= m_Layout.size() || m_Layout[listed].second != ListPlaceOf(*property) ||
        m_Layout[listed].first != property->GetNameText())
      return false;
    ++listed;
  }
  // Catches a set that is a mere beginning of the layout: with three entries kept and two
  // properties listed, both match but 2 is not 3.
  return listed == m_Layout.size();
}

void PROPERTY_CHOICE_LISTS::MakeOf(const PROPERTY_MANAGER& properties)
{
  m_Layout.clear();
  // A slot is reused for another set, so the old choices have to go before new ones are added.
  for (PROPERTY* list : {&m_Set, &m_Add, &m_Multiply, &m_Toggle})
    list->ClearChoices();
  for (int i = 0; i < properties.GetCount(); ++i)
  {
    const PROPERTY* property = properties.GetAt(i);
    if (!IsListed(property))
      continue;
    const LIST_PLACE place = ListPlaceOf(*property);
    m_Layout.emplace_back(property->GetNameText(), place);
    TYPED_VALUE name(property->GetName());
    m_Set.AddChoice(name);
    if (place == IN_NUMBER_LISTS)
    {
      m_Add.AddChoice(name);
      m_Multiply.AddChoice(name);
    }
    else if (place == IN_TOGGLE_LIST)
      m_Toggle.AddChoice(name);
  }
  m_Made = true;
}

// Finds lists already made for this set of properties, or makes them in the next slot. The
// reference is good only until later calls on the same thread refill that slot, so it should be
// used at once and not kept.
const PROPERTY_CHOICE_LISTS& PROPERTY_CHOICE_LISTS::For(const PROPERTY_MANAGER& properties)
{
  // The objects of a game mostly fall into a few sets of the same properties
  // (a class, and what its saved objects changed): the lists of the last few
  // sets serve again, and each method's copy shares their choices.
  constexpr size_t KEPT = 8;
  // One cache per thread, so no lock is needed.
  thread_local PROPERTY_CHOICE_LISTS recent[KEPT];
  thread_local size_t next = 0;
  for (const PROPERTY_CHOICE_LISTS& lists : recent)
    if (lists.IsMadeOf(properties))
      return lists;
  PROPERTY_CHOICE_LISTS& lists = recent[next];
  // Slots are refilled in turn, whichever was used last: after slots 0 to 7 the ninth new set goes
  // into slot 0 again.
  next = (next + 1) % KEPT;
  lists.MakeOf(properties);
  return lists;
}
} // namespace

// Only the outermost gatherer on a thread becomes the current one. One made inside it just
// remembers the outer, so nested reads add to a single list.
MISSING_OBJECT_FILES::MISSING_OBJECT_FILES()
{
  if (t_MissingObjectFiles)
    m_Outer = t_MissingObjectFiles;
  else
    t_MissingObjectFiles = this;
}

// Only the current gatherer clears the pointer; a nested one leaves the outer in charge. Names not
// yet reported are dropped here, so Report has to be called before.
MISSING_OBJECT_FILES::~MISSING_OBJECT_FILES()
{
  if (t_MissingObjectFiles == this)
    t_MissingObjectFiles = nullptr;
}

// False means that no gatherer is active and the caller must report the file itself, as Load does.
bool MISSING_OBJECT_FILES::Gather(const char* fileName)
{
  if (!t_MissingObjectFiles)
    return false;
  t_MissingObjectFiles->m_Files.emplace_back(fileName ? fileName : "");
  return true;
}

// Does nothing in a nested gatherer, whose files went to the outer one. The list is emptied after
// a report, so a second call does not repeat it.
void MISSING_OBJECT_FILES::Report()
{
  if (m_Outer || m_Files.empty())
    return;
  if (m_Files.size() == 1)
  {
    APP_FRAME::ReportError(MISSING_OBJECT_TEXT, m_Files.front().c_str());
    m_Files.clear();
    return;
  }
  // The box names each file once, in the order first met.
  std::vector<std::string> files;
  for (const std::string& file : m_Files)
    if (std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  std::string named;
  const size_t shown = std::min(files.size(), MISSING_OBJECTS_NAMED);
  for (size_t i = 0; i < shown; ++i)
  {
    // " and " is used only before the last name when all are shown: three files give "A", "B" and
    // "C". With seven, five names are joined by commas and " and 2 more" follows.
    if (i > 0)
      named += i + 1 == shown && shown == files.size() ? " and " : ", ";
    named += "\"" + files[i] + "\"";
  }
  if (shown < files.size())
    named += " and " + std::to_string(files.size() - shown) + " more";
  // The log gets a line for every object, repeats included, while the box names each file once.
  for (const std::string& file : m_Files)
    LogNotice(MISSING_OBJECT_TEXT, file.c_str());
  // The count is of objects, not of different files: four objects from two files report 4 and name
  // 2.
  APP_FRAME::ReportError("%zu objects couldn't be loaded because their files are not in the dataset: %s.\n\n"
                         "Each object is listed in the log.",
                         m_Files.size(), named.c_str());
  m_Files.clear();
}

// Adds a name and its source at the same index of the two lists. Empty names and names already
// listed are skipped, so the source given first for a name stays. The names list receives a strdup
// copy, which whoever empties the list has to release with free.
void AddRequiredFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const char* name,
                     FILEREADER* source)
{
  if (!name || !name[0] || names.FindString(name) >= 0)
    return;
  char* copy = strdup(name);
  int before = names.GetCount();
  // An append that returns the old count has added nothing, so the copy still belongs to this
  // function.
  if (!copy || names.Append(copy) == before)
  {
    std::free(copy);
    return;
  }
  if (sources.Append(source) == before)
  {
    // The lists run in parallel: never one without the other.
    names.RemoveAt(before);
    std::free(copy);
  }
}

bool IsQuitRequested()
{
  return g_App && g_App->IsQuitRequested();
}

void ReportMissingProperty()
{
  APP_FRAME::ReportError("%s", MISSING_PROPERTY_MESSAGE);
}

GAME_OBJECT::GAME_OBJECT(GAME* game) : m_Game(game) {}

// Reads the option once and keeps the answer in s_DevMode. An answer given while there is no
// application frame is kept as off too, until ResetDevModeCache.
bool GAME_OBJECT::IsDevMode()
{
  if (s_DevMode < 0)
    s_DevMode = g_AppFrame && g_AppFrame->GetOptions().GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool() ? 1 : 0;
  return s_DevMode != 0;
}

void GAME_OBJECT::ResetDevModeCache()
{
  s_DevMode = -1;
}

OBJECT_DIRECTORY* GAME_OBJECT::GetDirectory()
{
  return m_Game ? &m_Game->GetObjectDirectory() : nullptr;
}

// Turns a change of "Active" into OnActivated or OnDeactivated, for world objects only. Changes to
// other properties pass through without effect.
int GAME_OBJECT::OnPropertyChangeCallback(PROPERTY* property)
{
  if (property && property == m_ActiveProperty && IsWorldObject())
  {
    if (property->GetValue().AsBool())
      OnActivated();
    else
      OnDeactivated();
  }
  return 0;
}

// Gives the object an "Active" property that starts as true, and listens to it so that later
// changes reach OnPropertyChangeCallback.
bool GAME_OBJECT::Initialise()
{
  m_ActiveProperty = GetProperties().AddDefault("Active", TYPED_VALUE(true), 0);
  if (!m_ActiveProperty)
    return false;
  m_ActiveProperty->AddCallback(this);
  return true;
}

bool GAME_OBJECT::Update(float)
{
  return IsActive();
}

// Goes through the property instead of calling the activation hooks, so a change made here takes
// the same path as one made by a rule or an editor of properties.
void GAME_OBJECT::SetActive(bool active)
{
  if (m_ActiveProperty)
    m_ActiveProperty->SetValue(TYPED_VALUE(active));
}

// An object without the property counts as inactive.
bool GAME_OBJECT::IsActive() const
{
  return m_ActiveProperty && m_ActiveProperty->GetValue().AsBool();
}

// Lists the default file with the same extension ahead of the object's own file, both from the
// folder of its kind. Objects without an entry, or whose entry names no object file, need nothing.
void GAME_OBJECT::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  const char* file = m_PaletteEntry ? m_PaletteEntry->GetObjectFile() : nullptr;
  if (!file || !file[0])
    return;
  FILEREADER* folder = GetKindFolder();
  const char* extension = GetFileExtension(file);
  std::string defaults = std::string("Default.") + (extension ? extension : "");
  AddRequiredFile(names, sources, defaults.c_str(), folder);
  AddRequiredFile(names, sources, file, folder);
}

// Searches the entries of the object's kind by address, not by name; -1 without an entry or a
// dataset, or when the entry is not among them.
int GAME_OBJECT::GetPaletteIndex() const
{
  DATASET* dataset = GetApplicationDataset();
  if (!m_PaletteEntry || !dataset)
    return -1;
  int kind = GetPaletteKind();
  for (int i = 0; i < dataset->GetEntryCount(kind); ++i)
    if (dataset->GetEntry(kind, i) == m_PaletteEntry)
      return i;
  return -1;
}

TEXTURE* GAME_OBJECT::GetIconTexture()
{
  return m_PaletteEntry ? m_PaletteEntry->GetIconTexture() : nullptr;
}

TEXTURE* GAME_OBJECT::GetMapIconTexture()
{
  return m_PaletteEntry ? m_PaletteEntry->GetMapIconTexture() : nullptr;
}

FILEREADER* GAME_OBJECT::GetKindFolder() const
{
  DATASET* dataset = GetApplicationDataset();
  int kind = GetPaletteKind();
  return dataset && kind != PALETTE_KIND_NONE ? dataset->GetKindSource(kind) : nullptr;
}

bool GAME_OBJECT::RegisterMethods()
{
  METHOD_TABLE& table = GetMethods();
  // The methods of every object alike are described once; those whose
  // choices are the object's own properties, and whose hidden mark follows
  // the mode, are registered per object.
  static const METHOD_LAYOUT<GAME_OBJECT> methods = [] {
    METHOD_LAYOUT<GAME_OBJECT> layout;
    layout.Register("Set Active", "%s is activated", &GAME_OBJECT::OnSetActive);
    layout.Register("Set Inactive", "%s is deactivated", &GAME_OBJECT::OnSetInactive);
    layout.Register("Toggle Active", "%s is toggled active/inactive", &GAME_OBJECT::OnToggleActive);
    return layout;
  }();
  table.AddLayout(methods, this);

  // Decided when the methods are registered: a later change of mode does not touch the marks
  // already given.
  const uint32_t hidden = IsDevMode() ? 0 : OBJECT_METHOD::HIDDEN_MARK;
  const PROPERTY_CHOICE_LISTS& lists = PROPERTY_CHOICE_LISTS::For(GetProperties());
  const PROPERTY& setList = lists.m_Set;
  const PROPERTY& addList = lists.m_Add;
  const PROPERTY& multiplyList = lists.m_Multiply;
  const PROPERTY& toggleList = lists.m_Toggle;
  PROPERTY value("Value", TYPED_VALUE(""));
  RegisterMethod(table, "Toggle Property", "%s toggles property %s", this, &GAME_OBJECT::OnToggleProperty,
                 {&toggleList}, hidden);
  // The parameters in braces stand in the order the handler takes them, the property's name first
  // and the value second.
  RegisterMethod(table, "Set Property", "%s sets property %s to %s", this, &GAME_OBJECT::OnSetProperty,
                 {&setList, &value}, hidden);
  RegisterMethod(table, "Add To Property", "%s increases property %s by %s", this, &GAME_OBJECT::OnAddToProperty,
                 {&addList, &value}, hidden);
  RegisterMethod(table, "Reduce Property by", "%s decreases property %s by %s", this,
                 &GAME_OBJECT::OnReducePropertyBy, {&addList, &value}, hidden);
  RegisterMethod(table, "Multiply Property", "%s multiplies property %s by %s", this,
                 &GAME_OBJECT::OnMultiplyProperty, {&multiplyList, &value}, hidden);
  RegisterMethod(table, "Divide Property", "%s divides property %s by %s", this, &GAME_OBJECT::OnDivideProperty,
                 {&multiplyList, &value}, hidden);
  // "Teleport To" and "Telefrag" are registered by the entities that move.
  return true;
}

namespace
{
// The parameter holds the name of a property as text; the result is the object's property of that
// name, or null. The handlers below return 0 on null and change nothing.
PROPERTY* NamedProperty(VASK_OBJECT* object, PROPERTY* name)
{
  if (!name)
    return nullptr;
  const char* text = name->GetValue().GetText();
  return text ? object->GetProperties().Find(text) : nullptr;
}
} // namespace

int GAME_OBJECT::OnToggleProperty(PROPERTY* name)
{
  PROPERTY* property = NamedProperty(this, name);
  // Checked again here, as the name comes from a rule and need not be one of the toggle list's
  // choices.
  if (!property || property->GetValueKind() != VTYPE_BOOL)
    return 0;
  property->SetValue(TYPED_VALUE(!property->GetValue().AsBool()));
  return 1;
}

int GAME_OBJECT::OnSetProperty(PROPERTY* name, PROPERTY* value)
{
  PROPERTY* property = NamedProperty(this, name);
  if (!property || !value)
    return 0;
  // Starts as a copy of the property's present value, so that Assign works on a value of the
  // property's own kind. The property itself is written once, by SetValue.
  TYPED_VALUE converted(property->GetValue());
  converted.Assign(value->GetValue());
  property->SetValue(converted);
  return 1;
}

// Works out the result on a copy and stores it with a single SetValue. With 10 in the property and
// 4 as the value, adding stores 14 and subtracting stores 6.
int GAME_OBJECT::ApplyToProperty(int operation, PROPERTY* name, PROPERTY* value)
{
  PROPERTY* property = NamedProperty(this, name);
  if (!property || !value)
    return 0;
  TYPED_VALUE result(property->GetValue());
  switch (operation)
  {
  case OPERATION_ADD: result.Add(value->GetValue()); break;
  case OPERATION_SUBTRACT: result.Subtract(value->GetValue()); break;
  case OPERATION_MULTIPLY: result.Multiply(value->GetValue()); break;
  // Division is the default, so a new operation needs its own case above or it would divide.
  default: result.Divide(value->GetValue()); break;
  }
  property->SetValue(result);
  return 1;
}

int GAME_OBJECT::OnAddToProperty(PROPERTY* name, PROPERTY* value)
{
  return ApplyToProperty(OPERATION_ADD, name, value);
}

int GAME_OBJECT::OnReducePropertyBy(PROPERTY* name, PROPERTY* value)
{
  return ApplyToProperty(OPERATION_SUBTRACT, name, value);
}

int GAME_OBJECT::OnMultiplyProperty(PROPERTY* name, PROPERTY* value)
{
  return ApplyToProperty(OPERATION_MULTIPLY, name, value);
}

int GAME_OBJECT::OnDivideProperty(PROPERTY* name, PROPERTY* value)
{
  return ApplyToProperty(OPERATION_DIVIDE, name, value);
}

// Fails without text, once quitting has been requested, without a PROPERTIES tag, or when the
// named data file has no entry. The entry is looked up before the properties are read, so an
// object with a missing file stops with its properties untouched.
bool GAME_OBJECT::Load(const char* text)
{
  if (IsQuitRequested() || !text)
    return false;
  const char* properties = FindNamedTag(text, "PROPERTIES", false);
  if (!properties)
  {
    APP_FRAME::ReportError("GAME_OBJECT::Load() ERROR: Object has no properties. Corrupt file?");
    return false;
  }
  // Only a data file named before the properties counts, so only that part
  // of a long body (the whole game's) is searched.
  const std::string head(text, size_t(properties - text));
  // Stays empty when no data file is named; the object then loads with a null entry, which is
  // allowed.
  char fileName[4097] = "";
  PALETTE_ENTRY* entry = nullptr;
  if (FindNamedTag(head.c_str(), "DATAFILE", true))
  {
    ReadStringAttributeInto(head.c_str(), "DATAFILE", "", fileName, sizeof fileName);
    if (fileName[0])
    {
      entry = FindPaletteEntryByFile(fileName);
      if (!entry)
      {
        // Reported on the spot only when no gatherer has taken the name; otherwise its Report does
        // it later.
        if (!MISSING_OBJECT_FILES::Gather(fileName))
          APP_FRAME::ReportError(MISSING_OBJECT_TEXT, fileName);
        return false;
      }
    }
  }
  if (!GetProperties().Read(text))
  {
    APP_FRAME::ReportError("Failed to load properties for object derived from file \"%s\"", fileName);
    return false;
  }
  // Points at the property found under that name after the read. While it is null, IsActive
  // answers false and SetActive does nothing.
  m_ActiveProperty = GetProperties().Find("Active");
  if (!InitialiseFromEntry(entry))
  {
    APP_FRAME::ReportError("Failed to initialise object");
    return false;
  }
  return true;
}

bool GAME_OBJECT::InitialiseFromEntry(PALETTE_ENTRY* entry)
{
  // Stored before the base class initialises, so that anything run from there already finds the
  // entry.
  m_PaletteEntry = entry;
  return VASK_OBJECT::Initialise(entry);
}

bool GAME_OBJECT::Save(OBJECT_WRITER& writer)
{
  // The entry's own file name is what a load looks the entry up by. It is
  // written for every entry, also one naming no object file (an effect), so
  // that the object finds its entry again.
  const char* entryFile = m_PaletteEntry ? m_PaletteEntry->GetFileName() : nullptr;
  // The attribute must come before the properties, because Load searches only the text ahead of
  // them for it.
  if (entryFile && entryFile[0] && !writer.WriteAttribute("DATAFILE", entryFile))
    return false;
  return GetProperties().Write(writer);
}

// Adds the object to the game's list for its kind; false without a game or without such a list.
// The kind must be the same when UnregisterFromGame runs, as it picks the list again by kind.
bool GAME_OBJECT::RegisterWithGame()
{
  if (!m_Game)
    return false;
  POINTER_ARRAY<GAME_OBJECT>* list = m_Game->GetKindList(GetKind());
  if (!list)
    return false;
  int before = list->GetCount();
  // A list that cannot grow must not lose the object silently.
  if (list->Append(this) == before)
  {
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
    return false;
  }
  return true;
}

// Having no game or no list is not a failure: the object is then in no list, which is what the
// caller wants.
bool GAME_OBJECT::UnregisterFromGame()
{
  if (!m_Game)
    return true;
  if (POINTER_ARRAY<GAME_OBJECT>* list = m_Game->GetKindList(GetKind()))
    list->Remove(this);
  return true;
}

// Listens to "State" when the object has one; false tells the caller that it has none.
bool GAME_OBJECT::BindStateProperty()
{
  m_StateProperty = GetProperties().Find("State");
  if (m_StateProperty)
    m_StateProperty->AddCallback(this);
  return m_StateProperty != nullptr;
}

// Only marks the members as hidden and keeps their other flags; they stay in place and still work.
// Call it after "Active" and the methods have been set up, since whatever is not there yet is
// skipped.
void GAME_OBJECT::HideActiveMembers()
{
  if (m_ActiveProperty)
    m_ActiveProperty->SetFlags(m_ActiveProperty->GetFlags() | PROPERTY::HIDDEN);
  for (const char* name : {"Set Active", "Set Inactive", "Toggle Active"})
    if (OBJECT_METHOD* method = GetMethods().Find(name))
      method->SetFlags(method->GetFlags() | OBJECT_METHOD::HIDDEN_MARK);
}

void GAME_OBJECT::UnregisterName()
{
  NAME_PROPERTY* name = GetNameProperty();
  if (!name)
    return;
  // The directory has to let go of the name property before the next step deletes it, or it would
  // be left with a pointer to a deleted property.
  if (OBJECT_DIRECTORY* directory = GetDirectory())
    directory->Unregister(name);
  GetProperties().Delete(name);
}

// Copies by writing the object to memory as text and having the game create a new one from it, so
// only what is saved carries over. Null without a game or when writing fails.
GAME_OBJECT* GAME_OBJECT::Clone()
{
  if (!m_Game)
    return nullptr;
  OBJECT_MEMORY_WRITER writer;
  if (!m_Game->WriteObject(this, writer))
    return nullptr;
  std::string text = writer.GetText();
  return m_Game->CreateObjectFromText(text.c_str());
}

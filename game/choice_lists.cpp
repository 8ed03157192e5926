/*
 * Fills a property's choices with the registered names of game objects, and holds the name,
 * pattern and text helpers used around them. The fillers begin with StartChoices and pass each
 * candidate through AddObject, which decides whether it has a name to offer. Those that are not
 * handed a list read the game set by SetChoicesGame, and without one they leave just the fixed
 * choices. For typed names, BindNameTextBox installs CheckTypedName, which asks
 * IsAcceptableObjectName before it changes the property.
 */
#include "game/choice_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "core/file_reader.h"
#include "core/name_property.h"
#include "core/object_directory.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "game/game.h"
#include "game/game_object_list.h"
#include "game/palette_entry.h"
#include "scene/mesh.h"
#include "scene/scene_node.h"
#include "ui/interface_element.h"
#include "ui/interface_text_box.h"

const char* const PLEASE_CHOOSE = "Please choose...";

namespace
{
// Borrowed, never deleted here. It stays null until SetChoicesGame is called.
GAME* g_ChoicesGame = nullptr;

// Longest choice made from a file name.
constexpr size_t CHOICE_NAME_LIMIT = 771;

// Empties the choices and adds the first one.
bool StartChoices(PROPERTY* property)
{
  // False tells the caller to stop, since there is nothing to fill. Clearing first means a refill
  // does not pile up old names.
  if (!property)
    return false;
  property->ClearChoices();
  property->AddChoice(TYPED_VALUE(PLEASE_CHOOSE));
  return true;
}

// Null objects, the left-out one and objects without a registered name are passed over silently. A
// null `leaveOut` leaves nothing out.
void AddObject(PROPERTY* property, GAME_OBJECT* object, const GAME_OBJECT* leaveOut)
{
  // A chosen value is bound by name through the directory: offer the
  // registered name.
  if (object && object != leaveOut && object->GetRegisteredName())
    property->AddChoice(TYPED_VALUE(object->GetRegisteredName()));
}

void AddKind(PROPERTY* property, GAME* game, int kind, const GAME_OBJECT* leaveOut)
{
  // A kind without a list adds nothing.
  if (POINTER_ARRAY<GAME_OBJECT>* list = game->GetKindList(kind))
    for (GAME_OBJECT* object : *list)
      AddObject(property, object, leaveOut);
}

// The test is called only with objects that are not null, so it may use them without a check of
// its own.
template <typename TEST>
void AddWorldObjects(PROPERTY* property, GAME* game, const GAME_OBJECT* leaveOut, TEST test)
{
  const GAME_OBJECT_LIST& world = game->GetWorldLists();
  for (int i = 0; i < world.GetCount(); ++i)
  {
    GAME_OBJECT* object = world.GetAt(i);
    if (object && test(object))
      AddObject(property, object, leaveOut);
  }
}

bool Always(GAME_OBJECT*)
{
  return true;
}

template <typename TEST>
void FillMedia(PROPERTY* property, TEST test)
{
  GAME* game = g_ChoicesGame;
  if (!StartChoices(property) || !game)
    return;
  if (POINTER_ARRAY<GAME_OBJECT>* media = game->GetKindList(KIND_MEDIA))
    for (GAME_OBJECT* object : *media)
    {
      // A media object without a "Type" property gets null text and so index 6, which none of the
      // tests in use accepts. A null object gets 6 as well, and AddObject would refuse it anyway.
      PROPERTY* type = object ? object->GetProperties().Find("Type") : nullptr;
      if (test(GetMediaTypeIndex(type ? type->GetValue().GetText() : nullptr)))
        AddObject(property, object, nullptr);
    }
}

// The first choice, a second fixed one, then every world object.
void FillWorldObjectsAfter(PROPERTY* property, const char* second, const GAME_OBJECT* leaveOut)
{
  if (!StartChoices(property))
    return;
  // Added before the game is looked at, so the second choice is offered even when no game is set.
  property->AddChoice(TYPED_VALUE(second));
  if (g_ChoicesGame)
    AddWorldObjects(property, g_ChoicesGame, leaveOut, Always);
}

bool IsVisualMediaType(int type)
{
  return type == 1 || type == 3 || type == 4;
}
} // namespace

GAME* GetChoicesGame()
{
  return g_ChoicesGame;
}

void SetChoicesGame(GAME* game)
{
  g_ChoicesGame = game;
}

void FillEntityChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  GAME* game = g_ChoicesGame;
  if (!StartChoices(property) || !game)
    return;
  // Players come first, and null is passed for them, so a player is listed even when it is
  // `leaveOut`. The other kinds respect it.
  AddKind(property, game, KIND_PLAYER, nullptr);
  for (int kind : {KIND_CHARACTER, KIND_PROP, KIND_PICKUP, KIND_ACTIVE_PROP})
    AddKind(property, game, kind, leaveOut);
}

void FillWorldObjectChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  if (StartChoices(property) && g_ChoicesGame)
    AddWorldObjects(property, g_ChoicesGame, leaveOut, Always);
}

void FillDestinationChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  FillWorldObjectsAfter(property, "Anywhere", leaveOut);
}

void FillActorChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  if (!StartChoices(property) || !g_ChoicesGame)
    return;
  const GAME_OBJECT_LIST& actors = g_ChoicesGame->GetActorLists();
  for (int i = 0; i < actors.GetCount(); ++i)
    AddObject(property, actors.GetAt(i), leaveOut);
}

void FillAllObjectChoices(PROPERTY* property)
{
  if (!StartChoices(property) || !g_ChoicesGame)
    return;
  // Runs through the kinds in number order, so the choices are grouped by kind.
  for (int kind = 0; kind < GAME_KIND_COUNT; ++kind)
    AddKind(property, g_ChoicesGame, kind, nullptr);
}

void FillVisualMediaChoices(PROPERTY* property)
{
  FillMedia(property, IsVisualMediaType);
}

void FillSoundMediaChoices(PROPERTY* property)
{
  // Speech (2) counts as sound too, so those objects appear both here and in the speech list.
  FillMedia(property, [](int type) { return type == 0 || type == 2; });
}

void FillSpeechMediaChoices(PROPERTY* property)
{
  FillMedia(property, [](int type) { return type == 2; });
}

void FillBillboardChoices(PROPERTY* property)
{
  if (!StartChoices(property) || !g_ChoicesGame)
    return;
  // An active prop has a billboard controller when its entry names the function.
  if (POINTER_ARRAY<GAME_OBJECT>* props = g_ChoicesGame->GetKindList(KIND_ACTIVE_PROP))
    for (GAME_OBJECT* object : *props)
    {
      // The cast gives null for a missing entry or one of another class, and such props are
      // skipped.
      auto* entry = object ? dynamic_cast<ACTIVE_PROP_PALETTE_ENTRY*>(object->GetPaletteEntry()) : nullptr;
      if (entry && entry->HasFunction(ACTIVE_PROP_FUNCTION_BILLBOARD))
        AddObject(property, object, nullptr);
    }
}

void FillGraspableChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  // Having a "Grasp" property is enough; its value is not looked at.
  if (StartChoices(property) && g_ChoicesGame)
    AddWorldObjects(property, g_ChoicesGame, leaveOut,
                    [](GAME_OBJECT* object) { return object->GetProperties().Find("Grasp") != nullptr; });
}

void FillStartPositionChoices(PROPERTY* property, GAME_OBJECT* leaveOut)
{
  FillWorldObjectsAfter(property, "Start Position", leaveOut);
}

void FillObjectListChoices(PROPERTY* property, const POINTER_ARRAY<GAME_OBJECT>& list)
{
  // The caller brings the list, so this works without a current game.
  if (!StartChoices(property))
    return;
  for (GAME_OBJECT* object : list)
    AddObject(property, object, nullptr);
}

void FillGameObjectListChoices(PROPERTY* property, const GAME_OBJECT_LIST& list)
{
  if (!StartChoices(property))
    return;
  for (int i = 0; i < list.GetCount(); ++i)
    AddObject(property, list.GetAt(i), nullptr);
}

int GetMediaTypeIndex(const char* typeText)
{
  static const struct
  {
    const char* m_Text;
    int m_Type;
  } TYPES[] = {{"Audio", 0}, {"Popup", 1}, {"Image", 1}, {"Speech", 2}, {"Video", 3}, {"View", 4}};
  if (typeText)
    for (const auto& row : TYPES)
      if (strcasecmp(typeText, row.m_Text) == 0)
        return row.m_Type;
  return 6;
}

bool MatchFilePattern(const char* name, const char* pattern)
{
  if (!name || !pattern)
    return false;
  const char* star = std::strchr(pattern, '*');
  if (!star)
    return strcasecmp(name, pattern) == 0;
  // A second star is refused outright, so "a*b*" matches no name.
  if (std::strchr(star + 1, '*'))
    return false;
  // The comparison fails on a name shorter than the prefix, so the step past the prefix stays
  // inside the name. The ending is then sought only in the rest: "ab*bc" does not match "abc",
  // because just "c" is left.
  const size_t prefix = size_t(star - pattern);
  if (strncasecmp(name, pattern, prefix) != 0)
    return false;
  const char* rest = name + prefix;
  const char* suffix = star + 1;
  if (!*suffix)
    return true;
  // The first place the ending occurs must be the end of the name.
  const char* found = FindTextNoCase(rest, suffix);
  return found && strcasecmp(found, suffix) == 0;
}

void AddMatchingFileChoices(FILEREADER* source, PROPERTY* property, const char* pattern, int cut)
{
  // The list stays with the source and is not freed here.
  FILE_LIST* files = source ? source->GetFileList() : nullptr;
  if (!files || !property || !pattern || cut < 0)
    return;
  for (int i = 0; i < files->GetCount(); ++i)
  {
    const char* path = files->GetAt(i);
    if (!path)
      continue;
    const char* name = GetFileName(path);
    if (!MatchFilePattern(name, pattern))
      continue;
    const size_t length = std::strlen(name);
    // The cut is checked first because the unsigned subtraction would wrap if it were longer than
    // the name. "hero.prop" with a cut of 5 gives "hero". Names still too long after the cut are
    // skipped, not shortened.
    if (size_t(cut) > length || length - size_t(cut) >= CHOICE_NAME_LIMIT)
      continue;
    property->AddChoice(TYPED_VALUE(std::string(name, length - size_t(cut))));
  }
}

char* SplitNextLine(char* text)
{
  if (!text || !*text)
    return nullptr;
  // Works in place, so the text must be writable. "a\r\nb" becomes "a" and the result points at
  // "b". For "a\n" the result is an empty string, and the next call on it returns null.
  char* end = text + std::strcspn(text, "\r\n");
  if (!*end)
    return nullptr;
  *end = 0;
  // Only a second LF joins the break. Two CRs count as two breaks with an empty line between them.
  if (end[1] == '\n')
  {
    end[1] = 0;
    return end + 2;
  }
  return end + 1;
}

bool FileExistsInSource(FILEREADER* source, const char* fileName)
{
  // Opening the file is the test, and it is closed at once so that the source is not left holding
  // it.
  if (!source || !fileName || !source->OpenFile(fileName, FILE_MODE_BINARY, 0))
    return false;
  source->Close();
  return true;
}

void CollectNodeTextureFiles(SCENE_NODE* node, POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources,
                             FILEREADER* source)
{
  if (!node)
    return;
  if (MESH* mesh = node->GetMesh())
  {
    // The texture and name arrays can differ in length, so the longer one sets the range. Slots
    // without a name are skipped below.
    const int count = std::max(mesh->m_Textures.GetCount(), int(mesh->m_TextureNames.size()));
    for (int i = 0; i < count; ++i)
    {
      const char* name = mesh->GetTextureName(i);
      if (!name || !*name || names.ContainsString(name))
        continue;
      // `names` takes over this copy, which comes from the C heap and is released with std::free.
      char* copy = DuplicateString(name);
      const int before = names.GetCount();
      // An unchanged count means the append failed. The copy is then freed and no source is added,
      // which keeps both arrays in step.
      if (!copy || names.Append(copy) == before)
      {
        std::free(copy);
        continue;
      }
      sources.Append(source);
    }
  }
  // The same arrays go down the tree, so a texture met again in a child is not added twice.
  for (int i = 0; i < node->GetChildCount(); ++i)
    CollectNodeTextureFiles(node->GetChild(i), names, sources, source);
}

bool IsAcceptableObjectName(GAME* game, const GAME_OBJECT* owner, const char* text)
{
  if (!text || !*text)
    return false;
  // These texts stand for "no object" or a fixed choice, so an object with such a name could not
  // be told apart from them. The comparison is exact, case included.
  for (const char* reserved : {"N/A", "Anywhere", "...", PLEASE_CHOOSE})
    if (std::strcmp(text, reserved) == 0)
      return false;
  // The owner may keep the name it already has. Without a game there is no directory to ask, and
  // any text that is not reserved passes.
  VASK_OBJECT* holder = game ? game->GetObjectDirectory().Find(text) : nullptr;
  return !holder || holder == owner;
}

namespace
{
constexpr uint32_t NAME_BOX_ACCEPTED = 0xFFFFFF;
constexpr uint32_t NAME_BOX_UNBOUND = 0x808080;
constexpr uint32_t NAME_BOX_REFUSED = 0xFF0000;

// The change handler of a bound name box; `data` is the name property.
void CheckTypedName(int32_t elementId, void* data)
{
  // Typing changes the focused box; any other is found by its id.
  auto* box = dynamic_cast<TEXTBOX_CONTROL*>(g_InterfaceRoles.m_Focused);
  if (!box || box->GetId() != elementId)
    box = dynamic_cast<TEXTBOX_CONTROL*>(LookupElementId(elementId));
  auto* property = static_cast<PROPERTY*>(data);
  if (!box || !property)
    return;
  const std::unique_ptr<char[]> text = box->GetText();
  // A property that is not a name property, or has no game object as owner, leaves `owner` null.
  // Then only empty and reserved texts are refused.
  auto* name = dynamic_cast<NAME_PROPERTY*>(property);
  auto* owner = name ? dynamic_cast<GAME_OBJECT*>(name->GetOwner()) : nullptr;
  if (!IsAcceptableObjectName(owner ? owner->GetGame() : nullptr, owner, text.get()))
  {
    // Returning here keeps the last accepted name in the property while the box still shows the
    // refused text.
    box->SetTextOption(NAME_BOX_REFUSED);
    return;
  }
  box->SetTextOption(NAME_BOX_ACCEPTED);
  property->SetValue(TYPED_VALUE(text.get()));
}
} // namespace

void BindNameTextBox(TEXTBOX_CONTROL* box, PROPERTY* property)
{
  if (!box)
    return;
  if (!property)
  {
    // The handler goes first, so later typing cannot reach the property bound before.
    box->SetChangeHandler(nullptr, nullptr);
    box->SetTextOption(NAME_BOX_UNBOUND);
    box->SetEnabled(false);
    return;
  }
  box->SetEnabled(true);
  // A box being typed in keeps what is typed.
  if (g_InterfaceRoles.m_Focused != box)
    box->SetText(property->GetValue().AsText().c_str());
  box->SetTextOption(NAME_BOX_ACCEPTED);
  // The box keeps the bare property pointer as handler data. The property must therefore outlive
  // the binding, or the box must be bound to null before it goes.
  box->SetChangeHandler(CheckTypedName, property);
}

char* JoinFolderAndName(const char* folder, const char* name)
{
  if (!name)
    return nullptr;
  if (!folder)
    return DuplicateString(name);
  // A longer path is cut to 771 characters plus the terminator.
  char buffer[772];
  std::snprintf(buffer, sizeof buffer, "%s\\%s", folder, name);
  return DuplicateString(buffer);
}

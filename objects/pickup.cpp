// PICKUP and PICKUP_CONTROLLER: the carried prop, its two states ("In World"
// and "Owned By " a holder), the moves between the world and the holder's
// inventory, and what using, throwing and dropping it does.
#include "objects/pickup.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "app/app.h"
#include "app/app_frame.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "objects/inventory.h"
#include "objects/weapon_controller.h"
#include "platform/time/time.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "world/game_world.h"

namespace
{
constexpr const char* IN_WORLD = "In World";
constexpr const char* OWNED_BY = "Owned By";
constexpr const char* OWNED_BY_SPACE = "Owned By ";
// Older games' words for the two states.
constexpr const char* LEGACY_GATHERING_DUST = "Gathering Dust";
constexpr const char* LEGACY_HELD = "Held";
constexpr const char* LEGACY_IN_INVENTORY = "In Inventory";
constexpr const char* LEGACY_OWNED_BY_PLAYER = "Owned By Player";

constexpr const char* ADD_TO_INVENTORY = "Add to Inventory";
constexpr const char* USE = "Use";
constexpr const char* DISAPPEAR = "Disappear";
constexpr const char* DISAPPEAR_AND_REPLACE = "Disappear and replace later";

constexpr const char* NOT_REMOVED_MESSAGE = "Could not remove item from the world";
constexpr const char* NOT_RETURNED_MESSAGE =
    "Successfully removed item from inventory, but failed to return it to the world";
constexpr float STATUS_SECONDS = 2.5f;
constexpr float THROW_SPEED = 10.0f;

bool StartsWith(const std::string& text, const char* prefix)
{
  return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

void AddChoiceOnce(PROPERTY* property, const char* choice)
{
  for (int i = 0; i < property->GetChoiceCount(); ++i)
    if (const TYPED_VALUE* held = property->GetChoice(i); held && held->AsText() == choice)
      return;
  property->AddChoice(TYPED_VALUE(choice));
}

// A number a property gives; 0 without it or when it is not a number.
float NumberOf(const PROPERTY* property)
{
  const float value = property ? property->GetValue().AsFloat() : 0.0f;
  return std::isfinite(value) ? value : 0.0f;
}

// Adds to a property. Values read from a dataset's entry files are texts,
// which arithmetic leaves as they are: those are rewritten as numbers.
void AddToProperty(PROPERTY* property, float amount, bool asInt)
{
  const VTYPE kind = property->GetValueKind();
  if (kind == VTYPE_INT || kind == VTYPE_FLOAT)
  {
    property->Apply(1, asInt ? TYPED_VALUE(int32_t(amount)) : TYPED_VALUE(amount));
    return;
  }
  if (asInt)
  {
    // Wraps as the arithmetic on int values does, rather than overflowing.
    const int64_t sum = int64_t(property->GetValue().AsInt()) + int64_t(amount);
    property->SetValue(TYPED_VALUE(int32_t(uint32_t(uint64_t(sum)))));
  }
  else
    property->SetValue(TYPED_VALUE(NumberOf(property) + amount));
}

// Holds a reference on an object for as long as it lives.
class HOLD
{
public:
  explicit HOLD(GAME_ENTITY* object) : m_Object(object)
  {
    if (m_Object)
      m_Object->AddRef();
  }
  ~HOLD()
  {
    if (m_Object)
      m_Object->Release();
  }
  HOLD(const HOLD&) = delete;
  HOLD& operator=(const HOLD&) = delete;

private:
  GAME_ENTITY* m_Object;
};

// Sets a flag for as long as it lives, then puts back what was there.
class BUSY
{
public:
  explicit BUSY(int& flag) : m_Flag(flag), m_Saved(flag) { m_Flag = 1; }
  ~BUSY() { m_Flag = m_Saved; }
  BUSY(const BUSY&) = delete;
  BUSY& operator=(const BUSY&) = delete;

private:
  int& m_Flag;
  int m_Saved;
};

const char* RegisteredNameOf(const GAME_OBJECT* object)
{
  const char* name = object ? object->GetRegisteredName() : nullptr;
  return name ? name : "";
}

bool IsWorldLoaded(const GAME* game)
{
  return game && game->GetWorld() && game->GetWorld()->HasWorld();
}

// Still one of its game's objects. One deleted from the game while carried
// lives on only through the inventory's reference: putting it in the world
// would leave an object there that the game does not know, and taking it out
// of the inventory from its own rule method would free it during the call.
bool IsKeptByGame(GAME_ENTITY* object)
{
  GAME* game = object ? object->GetGame() : nullptr;
  POINTER_ARRAY<GAME_OBJECT>* list = game ? game->GetKindList(object->GetKind()) : nullptr;
  return list && list->Contains(object);
}
} // namespace

GAME_ENTITY* GetReferencedObject(const NAME_REFERENCE& reference)
{
  auto* object = dynamic_cast<GAME_OBJECT*>(reference.GetObject());
  if (!object || !object->IsWorldObject())
    return nullptr;
  return AsEntity(object);
}

// ---- PICKUP ----

PICKUP::PICKUP(GAME* game) : PROP(game) {}

bool PICKUP::Initialise()
{
  if (!PROP::Initialise())
    return false;
  if (!m_PaletteEntry)
  {
    APP_FRAME::ReportError("Object's palette entry could not be found");
    return false;
  }
  GetController(CONTROLLER_EXPLODE);
  if (!GetController(CONTROLLER_PICKUP))
  {
    const char* object = m_PaletteEntry->GetText("Object");
    APP_FRAME::ReportError("Failed to create pickup controller \"%s\"", object ? object : "");
    return false;
  }
  // Only weapons keep one.
  GetController(CONTROLLER_WEAPON);

  // "Quantity" is offered only where it means something: on ammunition.
  if (PROPERTY* quantity = GetProperties().Find("Quantity"))
  {
    const PROPERTY* type = GetProperties().Find("Ammunition Type");
    const bool ammunition = type && PropertyText(type) != "N/A";
    const uint32_t flags = quantity->GetFlags();
    quantity->SetFlags(ammunition ? flags & ~PROPERTY::HIDDEN : flags | PROPERTY::HIDDEN);
  }
  return GetProperties().AddDefault("Description", TYPED_VALUE(""), PROPERTY::MULTILINE, 0) != nullptr;
}

const char* PICKUP::GetDisplayName() const
{
  const PROPERTY* description = GetProperties().Find("Description");
  const char* text = description ? description->GetValue().GetText() : nullptr;
  return text && text[0] ? text : GetName();
}

bool PICKUP::AddToWorld()
{
  PICKUP_CONTROLLER* controller = GetPickupController();
  if (controller && controller->IsOwned())
  {
    if (controller->IsHeld())
      return true;
    // "Owned By" a name that holds nothing (no such holder, or one without
    // an inventory): left so, the pickup would be neither carried nor seen.
    controller->ForgetHolder();
  }
  return PROP::AddToWorld();
}

bool PICKUP::OnDeactivated()
{
  if (PICKUP_CONTROLLER* controller = GetPickupController())
    controller->ReturnToWorld();
  return PROP::OnDeactivated();
}

void PICKUP::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  PROP::CollectRequiredFiles(names, sources);
  if (const PROPERTY* icon = m_PaletteEntry ? m_PaletteEntry->GetIconProperty() : nullptr)
    AddRequiredFile(names, sources, icon->GetValue().GetText(), GetKindFolder());
  INTERFACE_2D* interface = GetApplicationInterface();
  FILEREADER* folder = interface ? &interface->GetFileSources() : nullptr;
  for (int cursor : {MOUSE_CURSOR_CAN_GRAB, MOUSE_CURSOR_CLOSED_HAND, MOUSE_CURSOR_TOO_HEAVY})
    AddRequiredFile(names, sources, MOUSE_CURSOR_FILES[size_t(cursor)], folder);
}

PICKUP_CONTROLLER* PICKUP::GetPickupController() const
{
  return dynamic_cast<PICKUP_CONTROLLER*>(FindController(CONTROLLER_PICKUP));
}

WEAPON_CONTROLLER* PICKUP::GetWeaponController() const
{
  return dynamic_cast<WEAPON_CONTROLLER*>(FindController(CONTROLLER_WEAPON));
}

int PICKUP::GetQuantity() const
{
  const PROPERTY* quantity = GetProperties().Find("Quantity");
  return quantity ? quantity->GetValue().AsInt() : 0;
}

void PICKUP::SetQuantity(int quantity)
{
  if (PROPERTY* property = GetProperties().Find("Quantity"))
    property->SetValue(TYPED_VALUE(int32_t(quantity)));
}

int PICKUP::GetWeaponType() const
{
  const WEAPON_CONTROLLER* weapon = GetWeaponController();
  return weapon ? weapon->GetWeaponType() : WEAPON_NONE;
}

int PICKUP::GetAmmunitionType() const
{
  return GetObjectAmmunitionType(this);
}

bool PICKUP::IsCamera() const
{
  const PROPERTY* function = GetProperties().Find("Function");
  return function && strcasecmp(PropertyText(function).c_str(), "Camera") == 0;
}

bool PICKUP::CanBeUsed() const
{
  if (GetWeaponController())
    return true;
  const PICKUP_CONTROLLER* controller = GetPickupController();
  return controller && controller->HasUse();
}

// ---- PICKUP_CONTROLLER ----

PICKUP_CONTROLLER::PICKUP_CONTROLLER(GAME_ENTITY* owner)
    : CONTROLLER(owner, CONTROLLER_PICKUP), m_OwnerReference(this)
{
}

PICKUP_CONTROLLER::~PICKUP_CONTROLLER()
{
  if (m_State)
    m_State->RemoveCallback(this);
  if (m_OnPickup && m_OnPickup != m_State)
    m_OnPickup->RemoveCallback(this);
}

int PICKUP_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  for (PROPERTY** held : {&m_OnPickup, &m_SpecialFx, &m_ReappearTimer, &m_ReappearAfter, &m_State, &m_OwnerName})
    if (*held == property)
      *held = nullptr;
  return 0;
}

PICKUP* PICKUP_CONTROLLER::GetPickup() const
{
  return dynamic_cast<PICKUP*>(m_Owner);
}

bool PICKUP_CONTROLLER::Initialise()
{
  if (!m_Owner || !m_Owner->GetModel())
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  // Everything is found before anything is changed, so that a refusal
  // leaves the pickup as it was.
  m_OnPickup = properties.Find("On pickup");
  m_State = properties.Find("State");
  m_OwnerName = properties.Find("Owner");
  m_ReappearAfter = properties.Find("Reappear After");
  m_ReappearTimer = properties.Find("Reappear Timer");
  if (!m_OnPickup || !m_State || !m_OwnerName || !m_ReappearAfter || !m_ReappearTimer)
  {
    ReportMissingProperty();
    m_OnPickup = m_State = m_OwnerName = m_ReappearAfter = m_ReappearTimer = nullptr;
    return false;
  }

  AddChoiceOnce(m_OnPickup, ADD_TO_INVENTORY);
  AddChoiceOnce(m_OnPickup, USE);
  m_OnPickup->AddCallback(this);
  m_State->AddCallback(this);
  FillStateChoices();

  {
    BUSY busy(m_Busy);
    m_OwnerReference.Attach(m_OwnerName);
    if (GAME_ENTITY* holder = GetOwner())
      m_State->SetValue(TYPED_VALUE(std::string(OWNED_BY_SPACE) + RegisteredNameOf(holder)));

    const std::string state = PropertyText(m_State);
    if (state == LEGACY_IN_INVENTORY)
    {
      const std::string player = m_Owner->GetGame() ? m_Owner->GetGame()->GetPlayerName() : std::string();
      m_State->SetValue(TYPED_VALUE(OWNED_BY_SPACE + player));
      m_OwnerName->SetValue(TYPED_VALUE(player));
    }
    else if (state == LEGACY_GATHERING_DUST || state == LEGACY_HELD)
      m_State->SetValue(TYPED_VALUE(IN_WORLD));
  }
  if (IsOwned())
    AddToOwnerInventory();

  m_SpecialFx = properties.Find("Special FX");
  if (m_SpecialFx)
    for (const char* choice : {"None", "Disolve", "Disappear", "Explode"})
      AddChoiceOnce(m_SpecialFx, choice);
  m_Owner->GetPlacement().GetPosition(m_StartPosition);

  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  const uint32_t mark = OBJECT_METHOD::HIDDEN_MARK;
  RegisterMethod(methods, "Pickup", "%s is picked up", this, &PICKUP_CONTROLLER::Pickup, {}, mark);
  RegisterMethod(methods, "Throw", "%s is thrown", this, &PICKUP_CONTROLLER::Throw, {}, mark);
  RegisterMethod(methods, "Drop", "%s is dropped", this, &PICKUP_CONTROLLER::Drop, {}, mark);
  RegisterMethod(methods, "Use", "%s is used", this, &PICKUP_CONTROLLER::Use, {}, mark);
  return true;
}

void PICKUP_CONTROLLER::FillStateChoices()
{
  if (!m_State)
    return;
  m_State->ClearChoices();
  m_State->AddChoice(TYPED_VALUE(IN_WORLD));
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  if (!game)
    return;
  m_State->AddChoice(TYPED_VALUE(OWNED_BY_SPACE + game->GetPlayerName()));
  if (POINTER_ARRAY<GAME_OBJECT>* characters = game->GetKindList(KIND_CHARACTER))
    for (GAME_OBJECT* character : *characters)
      if (character)
        m_State->AddChoice(TYPED_VALUE(std::string(OWNED_BY_SPACE) + RegisteredNameOf(character)));
}

bool PICKUP_CONTROLLER::IsOwned() const
{
  return m_State && StartsWith(PropertyText(m_State), OWNED_BY);
}

GAME_ENTITY* PICKUP_CONTROLLER::GetOwner() const
{
  return GetReferencedObject(m_OwnerReference);
}

bool PICKUP_CONTROLLER::HasUse() const
{
  if (!m_Owner)
    return false;
  const PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  for (const char* name : {"Health Value", "Nutritional Value", "Points", "Time Bonus"})
    if (const PROPERTY* value = properties.Find(name); value && value->GetValue().AsFloat() != 0.0f)
      return true;
  const PICKUP* pickup = GetPickup();
  return pickup && pickup->IsCamera();
}

void PICKUP_CONTROLLER::WriteState(const std::string& state, const char* owner)
{
  BUSY busy(m_Busy);
  if (m_State)
    m_State->SetValue(TYPED_VALUE(state));
  if (owner && m_OwnerName)
    m_OwnerName->SetValue(TYPED_VALUE(owner));
}

bool PICKUP_CONTROLLER::IsHeld() const
{
  return FindHoldingInventory() != nullptr;
}

void PICKUP_CONTROLLER::ForgetHolder()
{
  LogMessage("%s: \"%s\" names no holder that carries it; it is put in the world\n", RegisteredNameOf(m_Owner),
             PropertyText(m_State).c_str());
  WriteState(IN_WORLD, "");
}

INVENTORY* PICKUP_CONTROLLER::FindHoldingInventory() const
{
  GAME_ENTITY* holder = GetOwner();
  INVENTORY* inventory = holder ? holder->GetInventory() : nullptr;
  if (inventory && inventory->FindEntry(m_Owner))
    return inventory;
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  PLAYER* player = game ? game->GetPlayer() : nullptr;
  inventory = player ? player->GetInventory() : nullptr;
  return inventory && inventory->FindEntry(m_Owner) ? inventory : nullptr;
}

bool PICKUP_CONTROLLER::AddToOwnerInventory()
{
  if (!m_Owner || !m_OwnerName || !m_State)
    return false;
  GAME* game = m_Owner->GetGame();
  bool named = false;
  if (PropertyText(m_OwnerName).empty() && game)
  {
    // Busy: the binding this brings about leaves the adding to this call.
    BUSY busy(m_Busy);
    m_OwnerName->SetValue(TYPED_VALUE(game->GetPlayerName()));
    named = true;
  }
  // A refusal leaves no holder named: a name left behind would bind at the
  // next load and carry the pickup off after all.
  auto refuse = [this, named]() {
    if (named)
      WriteState(PropertyText(m_State), "");
    return false;
  };

  GAME_ENTITY* holder = GetOwner();
  if (!holder)
    return refuse();
  INVENTORY* inventory = holder->GetInventory();
  if (!inventory)
  {
    APP_FRAME::ReportError("Trying to add %s to owner %s that doesn't have an inventory",
                           GetPickup() ? GetPickup()->GetDisplayName() : RegisteredNameOf(m_Owner),
                           RegisteredNameOf(holder));
    return refuse();
  }
  HOLD hold(m_Owner);
  INVENTORY_ENTRY* entry = inventory->Add(m_Owner);
  if (!entry)
  {
    if (g_App)
      g_App->SetStatusMessage("Could not add item to the inventory", STATUS_SECONDS);
    return refuse();
  }
  if (m_Owner->IsInWorld() && !m_Owner->RemoveFromWorld())
  {
    APP_FRAME::ReportError("%s", NOT_REMOVED_MESSAGE);
    // Not carried and lying in the world at once.
    if (entry->GetObject() == m_Owner)
      inventory->Remove(m_Owner);
    return refuse();
  }
  if (entry->GetObject() != m_Owner)
  {
    // Its units joined the ammunition already carried: this pickup is spent.
    // Left "Owned By" it would be added once more at every load.
    if (PICKUP* pickup = GetPickup())
      pickup->SetQuantity(0);
    WriteState(IN_WORLD, "");
    m_Owner->SetActive(false);
    return true;
  }
  WriteState(OWNED_BY_SPACE + std::string(RegisteredNameOf(holder)));
  return true;
}

bool PICKUP_CONTROLLER::ReturnToWorld()
{
  if (!m_Owner || !m_State)
    return false;
  // A pickup no one else holds any more must outlive its removal here.
  HOLD hold(m_Owner);
  // Where it is decides, not only what "State" says: a change of "State"
  // arrives here with the new text already written.
  INVENTORY* inventory = FindHoldingInventory();
  if (inventory)
    inventory->Remove(m_Owner);
  else if (IsOwned())
    return false;

  WriteState(IN_WORLD, "");
  if (IsWorldLoaded(m_Owner->GetGame()) && IsKeptByGame(m_Owner) && !m_Owner->IsInWorld() && !m_Owner->AddToWorld())
  {
    APP_FRAME::ReportError("%s", NOT_RETURNED_MESSAGE);
    return false;
  }
  // An item that left the inventory may leave the strip's selection past
  // its end.
  if (INTERFACE_2D* interface = GetApplicationInterface())
    if (GAME_PLAYING_INTERFACE* page = interface->GetGamePlayingInterface())
      page->UpdateInventoryScroll();
  return true;
}

int PICKUP_CONTROLLER::Drop()
{
  if (!IsKeptByGame(m_Owner))
    return 0;
  return ReturnToWorld() ? 1 : 0;
}

int PICKUP_CONTROLLER::Use()
{
  if (!IsKeptByGame(m_Owner))
    return 0;
  GAME* game = m_Owner->GetGame();
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  PROPERTY* uses = properties.Find("Uses");
  if (!uses)
  {
    ReturnToWorld();
    m_Owner->SetActive(false);
    return 1;
  }
  // The values go to the player, whoever holds the pickup.
  if (PLAYER* player = game ? game->GetPlayer() : nullptr)
  {
    if (const PROPERTY* health = properties.Find("Health Value"))
      player->AddToHealth(NumberOf(health));
    if (const PROPERTY* nutrition = properties.Find("Nutritional Value"))
      player->AddToHunger(-NumberOf(nutrition));
    if (const PROPERTY* points = properties.Find("Points"))
      player->AddToScore(NumberOf(points));
  }
  PROPERTY* countdown = game ? game->GetProperties().Find("Current Countdown") : nullptr;
  if (const PROPERTY* bonus = properties.Find("Time Bonus"); countdown && bonus)
    AddToProperty(countdown, NumberOf(bonus), false);

  AddToProperty(uses, -1.0f, true);
  // Below 0 it never reaches 0 again: unlimited uses.
  if (uses->GetValue().AsInt() == 0)
  {
    ReturnToWorld();
    m_Owner->SetActive(false);
  }
  return 1;
}

int PICKUP_CONTROLLER::Pickup()
{
  if (!m_OnPickup || !IsKeptByGame(m_Owner))
    return 0;
  const std::string action = PropertyText(m_OnPickup);
  if (action == ADD_TO_INVENTORY)
    return !IsOwned() && AddToOwnerInventory() ? 1 : 0;
  if (action == DISAPPEAR || action == USE)
  {
    Use();
    m_Owner->SetActive(false);
    return 1;
  }
  if (action == DISAPPEAR_AND_REPLACE)
  {
    // One use gives its values once, as every other way of using does.
    Use();
    // Used up: it does not come back.
    if (!m_Owner->IsActive())
      return 1;
    if (m_Owner->IsInWorld() && !m_Owner->RemoveFromWorld())
    {
      APP_FRAME::ReportError("%s", NOT_REMOVED_MESSAGE);
      return 0;
    }
    if (m_ReappearTimer)
      m_ReappearTimer->SetValue(TYPED_VALUE(0.0f));
    m_Waiting = 1;
    return 1;
  }
  return 1;
}

int PICKUP_CONTROLLER::Throw()
{
  if (!IsKeptByGame(m_Owner))
    return 0;
  if (!ReturnToWorld())
    return 1;
  // The player's trap check holds its push back for a while after a throw,
  // as the thrown item may box the player in.
  if (INTERFACE_2D* interface = GetApplicationInterface())
    interface->RecordThrowTime(timeGetTime());
  GAME* game = m_Owner->GetGame();
  PLAYER* player = game ? game->GetPlayer() : nullptr;
  if (!player)
    return 1;
  m_Owner->GetPlacement().SetPosition(player->GetEyePosition());
  VECTOR3 facing = player->GetForwardAxis();
  const float length = facing.Length();
  if (!(length > 1.0e-6f) || !std::isfinite(length))
    return 1;
  facing = facing * (1.0f / length);
  // Level gives 10, straight up 20, straight down nothing.
  if (MOVABLE_OBJECT* movable = m_Owner->AsMovable())
    movable->AddVelocity(facing * ((facing.y + 1.0f) * THROW_SPEED));
  return 1;
}

bool PICKUP_CONTROLLER::Update(float seconds)
{
  if (!IsEnabled() || !m_Owner)
    return true;
  if (IsOwned())
  {
    if (GAME_ENTITY* holder = GetOwner())
    {
      VECTOR3 at;
      holder->GetPlacement().GetPosition(at);
      m_Owner->GetPlacement().SetPosition(at);
      return true;
    }
  }
  if (!m_Waiting || !m_ReappearTimer || !m_ReappearAfter)
    return true;
  if (std::isfinite(seconds))
    m_ReappearTimer->SetValue(TYPED_VALUE(NumberOf(m_ReappearTimer) + seconds));
  if (m_ReappearTimer->GetValue().IsGreaterThan(m_ReappearAfter->GetValue()))
  {
    m_Waiting = 0;
    m_Owner->GetPlacement().SetPosition(m_StartPosition);
    if (!m_Owner->IsInWorld() && !m_Owner->AddToWorld())
      APP_FRAME::ReportError("%s", NOT_RETURNED_MESSAGE);
  }
  return true;
}

void PICKUP_CONTROLLER::Reset()
{
  if (MOVABLE_OBJECT* movable = m_Owner ? m_Owner->AsMovable() : nullptr)
    movable->ClearVelocity();
  // A pickup away until it reappears is back at once.
  m_Waiting = 0;
  if (!m_State)
    return;
  // Not busy: the change returns the pickup to the world. Already "In
  // World" there is no change to act on, so it is returned here.
  if (PropertyText(m_State) == IN_WORLD)
    ReturnToWorld();
  else
    m_State->SetValue(TYPED_VALUE(IN_WORLD));
}

int PICKUP_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!IsEnabled() || !property)
    return 0;
  if (property == m_OnPickup)
  {
    for (PROPERTY* timer : {m_ReappearAfter, m_ReappearTimer})
      if (timer)
        timer->SetFlags(timer->GetFlags() | PROPERTY::HIDDEN);
    return 0;
  }
  if (property != m_State || m_Busy)
    return 0;

  const std::string state = PropertyText(m_State);
  if (state == LEGACY_IN_INVENTORY || state == LEGACY_OWNED_BY_PLAYER)
  {
    ReturnToWorld();
    GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
    {
      BUSY busy(m_Busy);
      if (m_OwnerName)
        m_OwnerName->SetValue(TYPED_VALUE(game ? game->GetPlayerName() : std::string()));
    }
    AddToOwnerInventory();
  }
  else if (StartsWith(state, OWNED_BY_SPACE))
  {
    ReturnToWorld();
    if (m_OwnerName)
      m_OwnerName->SetValue(TYPED_VALUE(state.substr(std::strlen(OWNED_BY_SPACE))));
    if (!GetOwner() || !AddToOwnerInventory())
    {
      // No holder by that name, or one that cannot carry it: the pickup
      // stays where it is, in the world, and says so.
      LogMessage("%s: \"%s\" names no holder that can carry it; it stays in the world\n",
                 RegisteredNameOf(m_Owner), state.c_str());
      WriteState(IN_WORLD, "");
      ReturnToWorld();
    }
  }
  else
    ReturnToWorld();
  return 0;
}

void PICKUP_CONTROLLER::OnReferenceRenamed(NAME_REFERENCE* reference)
{
  (void)reference;
  WriteState(OWNED_BY_SPACE + std::string(RegisteredNameOf(dynamic_cast<GAME_OBJECT*>(m_OwnerReference.GetObject()))));
}

void PICKUP_CONTROLLER::OnReferenceBound(NAME_REFERENCE* reference)
{
  (void)reference;
  // While busy the controller itself names the holder and adds the pickup
  // once it has.
  if (!m_Busy)
    AddToOwnerInventory();
}

#pragma once
// PICKUP: a prop that the player or a character picks up, carries in an
// inventory, uses, throws and drops: food and medicine, ammunition, weapons
// and the camera. Its PICKUP_CONTROLLER keeps "State" ("In World" or
// "Owned By " and the holder's name), moves it between the world and the
// holder's inventory and gives its values to the player. A pickup whose
// "Weapon Type" names a weapon also carries a WEAPON_CONTROLLER.

#include <string>

#include "objects/controller.h"
#include "objects/prop.h"

class INVENTORY;
class PICKUP_CONTROLLER;
class WEAPON_CONTROLLER;

class PICKUP : public PROP
{
public:
  explicit PICKUP(GAME* game);

  bool Initialise() override;
  int GetKind() const override { return KIND_PICKUP; }
  // The "Description" text (the registered name when it is empty). The
  // name itself stays the registered one: rules, choice lists and messages
  // find the pickup by it.
  const char* GetDisplayName() const override;
  // Nothing to do, and success, while the pickup is held. One "Owned By" a
  // holder that does not carry it comes into the world "In World".
  bool AddToWorld() override;
  // Deactivation returns a held pickup to the world first, whatever
  // deactivated it (a rule, the "Active" property, the last unit used).
  bool OnDeactivated() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;

  // The controllers of types 0 and 13; null when absent (none is made here).
  PICKUP_CONTROLLER* GetPickupController() const;
  WEAPON_CONTROLLER* GetWeaponController() const;
  // "Quantity" as an int; 0 without it. Setting does nothing without it.
  int GetQuantity() const;
  void SetQuantity(int quantity);
  // The weapon controller's type; 3 without one.
  int GetWeaponType() const;
  // "Ammunition Type" as a type (3 without it).
  int GetAmmunitionType() const;
  bool HasAmmunitionType() const { return GetAmmunitionType() != 3; }
  // "Function" is "Camera" (case ignored).
  bool IsCamera() const;
  // It has a weapon, or its pickup controller has a use.
  bool CanBeUsed() const;

protected:
  ~PICKUP() override = default;
};

class PICKUP_CONTROLLER : public CONTROLLER
{
public:
  explicit PICKUP_CONTROLLER(GAME_ENTITY* owner);
  ~PICKUP_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  void OnReferenceRenamed(NAME_REFERENCE* reference) override;
  void OnReferenceBound(NAME_REFERENCE* reference) override;

  // "State" begins with "Owned By".
  bool IsOwned() const;
  // The holder named by "Owner" while it lives in the world; null otherwise.
  GAME_ENTITY* GetOwner() const;
  // An inventory holds the pickup (its holder's, or the player's).
  bool IsHeld() const;
  // "In World" with no holder named, without acting on the change.
  void ForgetHolder();
  bool AddToOwnerInventory();
  bool ReturnToWorld();
  // Any of the four values present and not 0, or the camera.
  bool HasUse() const;

  // Rule method handlers ("Pickup", "Throw", "Drop", "Use"). A pickup
  // deleted from its game while carried refuses them all (0) and stays in
  // the inventory until that is cleared.
  int Pickup();
  int Throw();
  int Drop();
  int Use();

  bool IsWaitingToReappear() const { return m_Waiting != 0; }
  PICKUP* GetPickup() const;
  // Clears "State"'s choices and adds "In World", then "Owned By " and the
  // player's name, then the same for every character of the game.
  void FillStateChoices();

private:
  // The inventory that holds the pickup: the holder's named by "Owner",
  // else the player's; null when neither does.
  INVENTORY* FindHoldingInventory() const;
  // Writes "State" (and "Owner" when given) without acting on the change.
  void WriteState(const std::string& state, const char* owner = nullptr);
  PROPERTY* m_OnPickup = nullptr;
  PROPERTY* m_SpecialFx = nullptr;
  PROPERTY* m_ReappearTimer = nullptr;
  PROPERTY* m_ReappearAfter = nullptr;
  PROPERTY* m_State = nullptr;
  PROPERTY* m_OwnerName = nullptr;
  int m_Busy = 0;
  int m_Waiting = 0;
  VECTOR3 m_StartPosition;
  NAME_REFERENCE m_OwnerReference;
};

// The object a reference is bound to while it is a world object; null otherwise.
GAME_ENTITY* GetReferencedObject(const NAME_REFERENCE& reference);

#pragma once
// PROP: a solid object of the world built from an object file (a crate, a
// table, a lamp). It moves as every movable object does, collides and is
// seen through its world entry, and can be scaled, turned and stacked. It is
// the base of doors, active props, pickups and special effects, which reuse
// its model, its world entry and its placement.
//
// ACTIVE_PROP: a prop its palette entry equips with controllers, one per
// controller type the entry's "Function" names.

#include <memory>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "game/movable_object.h"

class ACTION_DATA;
class FILEREADER;
class SCENE_NODE;
class WORLD;
class WORLD_ENTRY;

// Games saved before this version stored prop positions shifted by the
// re-centring of the model under its root.
inline constexpr const char* PROP_POSITION_FIX_VERSION = "1.1 Build 0";

class PROP : public MOVABLE_OBJECT
{
public:
  explicit PROP(GAME* game);

  // ---- GAME_OBJECT and GAME_ENTITY ----
  bool Initialise() override;
  void Destroy() override;
  int GetKind() const override { return KIND_PROP; }
  bool Update(float seconds) override;
  void SetOrientation(const MATRIX& rotation) override;
  MATRIX GetTransform() const override;
  // The bottom of the prop stays where it was; with keepOnGround (non-zero)
  // the prop is then dropped onto the surface below.
  void SetScale(const VECTOR3& scale, int keepOnGround) override;
  VECTOR3 GetSize() const override;
  void SetRightAxis(const VECTOR3& axis) override;
  void SetUpAxis(const VECTOR3& axis) override;
  void SetForwardAxis(const VECTOR3& axis) override;
  bool GetBoundingPlanes(PLANE (&planes)[6]) const override;
  void SetSceneNode(SCENE_NODE* node) override;
  SCENE_NODE* GetModel() const override { return m_Model.get(); }
  WORLD_ENTRY* GetWorldEntry() const override { return GetLiveEntry(); }
  float GetBoundingRadius() const override;
  bool IsInWorld() const override { return GetLiveEntry() != nullptr; }
  bool AddToWorld() override;
  bool RemoveFromWorld() override;

  // ---- the placement's answers ----
  // Writes the model's position (node marked changed), then the position
  // properties.
  void SetPosition(const VECTOR3& position) override;
  // The model's position; the properties' before there is a model.
  void GetPosition(VECTOR3& out) const override;
  using GAME_ENTITY::GetPosition;
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;

  // ---- props ----
  // Loads an object file of the object's palette kind by name; the node
  // (owned by the caller) or null.
  virtual SCENE_NODE* LoadModel(const char* fileName);
  // Where the model is placed at initialisation: the stored position,
  // corrected for games older than PROP_POSITION_FIX_VERSION.
  VECTOR3 ComputeInitialPosition() const;
  // The six planes of the entry's local box as the prop is turned, scaled
  // and placed; one buffer shared by every prop, valid until the next call.
  // Null outside the world.
  const PLANE* GetOrientedBoundingPlanes() const;
  const POINTER_ARRAY<ACTION_DATA>& GetGraspActions() const { return m_GraspActions; }

protected:
  ~PROP() override;

  // The palette entry's object file name; null without one.
  const char* GetObjectFileName() const;
  // The start every prop kind's initialisation shares: the movable's own,
  // the palette entry, "State", then the model from the entry's object file
  // (a file that does not load is reported with the kind's `noun`).
  bool InitialiseModel(const char* noun);
  // Steps shared by both kinds of initialisation once the model is loaded:
  // the root above it, the scale and the initial position.
  void PlaceModel();
  // The entry while it belongs to the current world (null once that world
  // is gone).
  WORLD_ENTRY* GetLiveEntry() const;
  // Forgets the entry (and the world it was made in) without touching either.
  void ForgetEntry();
  // Half the entry's box into the ellipsoid radii.
  void SetHalfExtentsFromEntry();

  std::unique_ptr<SCENE_NODE> m_Model;
  WORLD_ENTRY* m_WorldEntry = nullptr;
  POINTER_ARRAY<ACTION_DATA> m_GraspActions;
  // The world the entry was made in.
  WORLD* m_EntryWorld = nullptr;
};

class ACTIVE_PROP : public PROP
{
public:
  explicit ACTIVE_PROP(GAME* game);

  bool Initialise() override;
  int GetKind() const override { return KIND_ACTIVE_PROP; }

protected:
  ~ACTIVE_PROP() override = default;
};

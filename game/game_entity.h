#pragma once
// GAME_ENTITY: the base of every game object that lives in the 3D world
// (locations through TRIGGER, triggers, and through MOVABLE_OBJECT the
// characters, the player, props, doors, active props, pickups and special
// effects). It adds to GAME_OBJECT position, scale and size, an orientation
// and a start position, the per-frame interaction events ("Clicked",
// "Clicked By", "Shot", "Mouse Over"), damage through "Resistance", 21
// controller slots filled on demand, stacking on another entity (a box on a
// moving platform follows it), the placement with its marker, and the moves
// and sight queries of game/entity_moves.cpp and game/entity_stacking.cpp.
//
// Abstract: the transform, the size and the in-world test come from each
// concrete class.

#include <cstdint>
#include <memory>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/quaternion.h"
#include "core/vector3.h"
#include "game/game_object.h"
#include "game/world_placement.h"
#include "objects/controller.h"

class INVENTORY;
class LOCATION;
class MESH;
class MOVABLE_OBJECT;
class WORLD;
class WORLD_ENTRY;

// The world kinds of in-world objects (GetKindWorldKind).
enum WORLD_KIND : int
{
  WORLD_KIND_LOCATION = 0,
  WORLD_KIND_CHARACTER = 1,
  WORLD_KIND_PROP = 2,
  WORLD_KIND_DOOR = 3,
  WORLD_KIND_ACTIVE_PROP = 4,
  WORLD_KIND_PICKUP = 5,
  WORLD_KIND_TRIGGER = 6,
  WORLD_KIND_PLAYER = 7,
  WORLD_KIND_SPECIAL_EFFECT = 8,
};

// The hidden flag of a world entry while its entity is inactive.
constexpr int32_t ENTITY_ENTRY_HIDDEN = 0x200;
// Entries that movable objects' queries skip: trigger zones, effects, markers.
constexpr int32_t ENTITY_ENTRY_GHOST = 0x2000;
// "ActualScale" never falls below this.
constexpr float ENTITY_MINIMUM_SCALE = 0.05f;

constexpr int ENTITY_CURSOR_COUNT = 7;
// The choices of "Mouse Over Cursor"; index = cursor index.
extern const char* const ENTITY_CURSORS[ENTITY_CURSOR_COUNT];
constexpr int ENTITY_COLLISION_TYPE_COUNT = 4;
// The choices of "CollisionType": "Mesh", "Ellipsoid", "Box", "Cylinder".
extern const char* const ENTITY_COLLISION_TYPES[ENTITY_COLLISION_TYPE_COUNT];

// ApplyDamage results.
enum DAMAGE_RESULT : int
{
  DAMAGE_NONE = 0,         // no damage taken
  DAMAGE_SURVIVED = 1,     // resistance left above the amount
  DAMAGE_HEAVY = 2,        // survived, resistance left at most the amount
  DAMAGE_DESTROYED = 3,    // resistance down to 0 or below
  DAMAGE_HEALED = 5,       // a negative amount
};

class GAME_ENTITY : public GAME_OBJECT
{
public:
  explicit GAME_ENTITY(GAME* game);

  // ---- GAME_OBJECT ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  GAME_ENTITY* AsGameEntity() final { return this; }
  bool Initialise() override;
  void Destroy() override;
  TEXTURE* GetMapIconTexture() override;
  bool Update(float seconds) override;
  void ResetEvents() override;
  void ShowMarkers() override;
  void HideMarkers() override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  // The common methods, then "Teleport To" and "Telefrag" for characters,
  // pickups, the player and active props with a robot controller.
  bool RegisterMethods() override;
  // "ORIENTATION" and the controllers after the object's own block.
  bool Load(const char* text) override;
  bool Save(OBJECT_WRITER& writer) override;
  SCENE_NODE* GetSceneNode() const override { return GetModel(); }
  bool SetNodeDisplayValue(int value) override;
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  bool IsInWorld() const override = 0;
  bool OnActivated() override;
  bool OnDeactivated() override;
  void ApplyStacking() override;
  void ClearStacking() override;
  void FollowStackBase(float seconds) override;

  // ---- in-world operations ----
  int GetWorldKind() const { return GetKindWorldKind(GetKind()); }
  virtual void SetVelocity(const VECTOR3& velocity) { (void)velocity; }
  virtual VECTOR3 GetVelocity() const { return {}; }
  // Classes with a transform take their rotation from the matrix.
  virtual void SetOrientation(const MATRIX& rotation) { (void)rotation; }
  // The world transform: rows right, up, forward, position.
  virtual MATRIX GetTransform() const = 0;
  // "ActualScale" becomes scale.x; an entry in the world is re-filed and its
  // local box recomputed. The flag is not used here.
  virtual void SetScale(const VECTOR3& scale, int flag);
  // The "ActualScale" property: the one kept from initialising (which the
  // sweeps read), else found by name; null without one.
  const PROPERTY* FindActualScale() const
  {
    return m_ActualScale ? m_ActualScale : GetProperties().Find("ActualScale");
  }
  // The size (y is the height).
  virtual VECTOR3 GetSize() const = 0;
  // Half the bounding box's extents; false without a box.
  virtual bool GetHalfExtents(VECTOR3& out) const;
  virtual void SetForwardAxis(const VECTOR3& axis) { (void)axis; }
  virtual void SetRightAxis(const VECTOR3& axis) { (void)axis; }
  virtual void SetUpAxis(const VECTOR3& axis) { (void)axis; }
  // The eight box corners kept in the collision entry; null without one.
  virtual const VECTOR3* GetEntryCorners() const;
  // The six face planes of the bounding box; false without a box.
  virtual bool GetBoundingPlanes(PLANE (&planes)[6]) const;
  virtual bool GetCollisionPlanes(PLANE (&planes)[6]) const { return GetBoundingPlanes(planes); }
  virtual void SetSceneNode(SCENE_NODE* node) { (void)node; }
  // The model's root node; null for classes without a model.
  virtual SCENE_NODE* GetModel() const { return nullptr; }
  virtual WORLD_ENTRY* GetCollisionEntry() const { return GetWorldEntry(); }
  virtual WORLD_ENTRY* GetWorldEntry() const { return nullptr; }
  virtual float GetBoundingRadius() const { return 0.0f; }
  virtual float GetCollisionRadius() const { return GetBoundingRadius(); }
  // How far steering keeps others away; characters and the player answer
  // from their own sizes.
  virtual float GetAvoidanceRadius() const { return GetBoundingRadius(); }
  virtual INVENTORY* GetInventory() { return nullptr; }
  virtual uint32_t GetKindColour() const { return ::GetKindColour(GetKind()); }
  virtual const char* GetDisplayName() const { return GetName(); }
  // The first location of the game that contains the entity; null for none.
  virtual LOCATION* GetLocation();
  // The shown flag of the world entry (0: neither drawn nor collided with);
  // 0 without an entry.
  virtual int GetNodeDisplayValue() const;
  // A DAMAGE_RESULT.
  virtual int ApplyDamage(int amount, int ignored);
  // Sets "Shot", then ApplyDamage(amount, extra).
  virtual int OnShot(int amount, int ignored, int ignored2, int extra);

  // ---- the placement's answers (concrete classes with a model override) ----
  // Writes "Position X", "Position Y" and "Position Z".
  virtual void SetPosition(const VECTOR3& position);
  // Reads them.
  virtual void GetPosition(VECTOR3& out) const;
  VECTOR3 GetPosition() const;
  // The world entry's box; false without an entry.
  virtual bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const;
  // The world of the game's GAME_WORLD; null without one.
  virtual WORLD* GetScene() const;
  // Locations show no marker.
  virtual bool HasMarker() const { return true; }
  WORLD_PLACEMENT& GetPlacement() { return m_Placement; }
  const WORLD_PLACEMENT& GetPlacement() const { return m_Placement; }

  // ---- controllers ----
  // The controller of a type, made on first use; null when the type has no
  // controller or its Initialise fails (slot left empty).
  CONTROLLER* GetController(int type);
  // The controller of a type when there is one; never makes one.
  CONTROLLER* FindController(int type) const;
  // Takes ownership of the controller into the slot of its type; false (the
  // controller not taken) when the slot is taken or the type is out of range.
  bool AttachController(std::unique_ptr<CONTROLLER> controller);
  void ReleaseControllers();

  // ---- events ----
  // A non-empty name sets "Clicked By", else "Clicked" (never both).
  void OnClicked(const char* clickerName);
  void SetShot();
  void SetMouseOver();
  // True when an active rule of the game waits for this entity being
  // "Clicked By" the clicker.
  bool HasClickRule(GAME_OBJECT* clicker);

  // ---- queries ----
  bool IsHighlighted() const;
  bool CanWalkThrough() const;
  bool IsMovable() const { return m_Movable != 0; }
  MOVABLE_OBJECT* AsMovable();
  const VECTOR3& GetStartPosition() const { return m_StartPosition; }
  void SetStartPosition(const VECTOR3& position) { m_StartPosition = position; }
  const QUATERNION& GetOrientation() const { return m_Orientation; }
  void StoreOrientation(const QUATERNION& orientation) { m_Orientation = orientation; }
  VECTOR3 GetForwardAxis() const { return GetTransform().GetRow(2); }
  // Offset from and distance to the game's player (zero without a player).
  VECTOR3 GetOffsetFromPlayer() const;
  float GetDistanceToPlayer() const;
  VECTOR3 PredictPosition(float seconds) const;
  int32_t GetObstacleFlag() const { return m_Obstacle; }
  void SetObstacleFlag(int32_t value) { m_Obstacle = value; }
  int32_t GetRepulsiveFlag() const { return m_Repulsive; }
  // Props (doors included) carry the prop flag; steered entities the
  // steered mark, which neighbour avoidance looks for.
  bool IsPropFlagSet() const { return m_PropFlag != 0; }
  bool IsSteered() const { return m_Steered != 0; }
  void SetSteered(bool steered) { m_Steered = steered ? 1 : 0; }
  int GetCursorIndex() const { return m_CursorIndex; }
  float GetHitFlashTime() const { return m_HitFlash; }
  static bool IsUpFacing(const VECTOR3& vector) { return vector.y > 0.707f; }

  // ---- moves and sight (game/entity_moves.cpp) ----
  bool IsNear(GAME_ENTITY* other);
  // Line of sight from the eye (the entity's position, raised for
  // characters and the player, when null) along the view direction (the
  // forward axis when null) to the target.
  bool CanSee(GAME_ENTITY* target, bool mustFace, const VECTOR3* eye, const VECTOR3* direction);
  // Excludes the entity's entry, its marker and, over every rider, theirs
  // from the following world queries (the caller clears them).
  void ExcludeFromCollision();
  bool DropToGround(const VECTOR3& point, float height, bool withObjects);
  bool PlaceAt(const VECTOR3& point);
  bool ReturnToStartPosition(bool direct);
  // Rule method handlers ("Teleport Destination").
  int TeleportTo(PROPERTY* destination);
  int Telefrag(PROPERTY* destination);
  bool TeleportTo(const char* destination);
  bool Telefrag(const char* destination);

  // ---- stacking (game/entity_stacking.cpp) ----
  // Stands the entity on the base's sub-object (the base's model when null);
  // null leaves the base. A base that is the entity or stands on it is
  // refused (false, nothing changed).
  bool StackOn(GAME_ENTITY* base, SCENE_NODE* subObject);
  void UnstackAll();
  GAME_ENTITY* GetStackBase() const { return m_StackBase; }
  const POINTER_ARRAY<GAME_ENTITY>& GetStackedEntities() const { return m_Stacked; }
  // Widens the bounds by the entity's box and those of everything on it.
  void GetStackBounds(VECTOR3& minimum, VECTOR3& maximum);
  VECTOR3& GetStackHalfExtents(VECTOR3& out);
  // Each entity follows its base at most once per stamp; the game raises
  // the stamp once per frame.
  static void RaiseStackingStamp();

  // ---- model and utilities ----
  // Wraps the model in a root group named after the object and hands it to
  // SetSceneNode; false without a model.
  bool CreateSceneNode(bool recentre);
  // Recomputes the model's node transforms, then the world entry's bounds
  // and its place in the world's grid.
  void UpdateModelTransforms();
  void SetMouseOverCursor(const char* name);
  static void ApplyCollisionType(WORLD_ENTRY* entry, const char* name);
  static MESH* GetStockCollisionShape(int index);
  static uint32_t PackColour(float red, float green, float blue, float alpha);
  int OnSetCursor();

protected:
  ~GAME_ENTITY() override;

  // The placement of an entity answers with the entity itself.
  class ENTITY_PLACEMENT : public WORLD_PLACEMENT
  {
  public:
    explicit ENTITY_PLACEMENT(GAME_ENTITY* entity) : m_Entity(entity) {}
    bool ShowMarker() override;
    bool HideMarker() override;
    bool UpdateMarker(float seconds) override;
    void SetPosition(const VECTOR3& position) override { m_Entity->SetPosition(position); }
    void GetPosition(VECTOR3& out) const override { m_Entity->GetPosition(out); }
    bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override
    {
      return m_Entity->GetBoundingBox(minimum, maximum);
    }
    WORLD* GetScene() const override { return m_Entity->GetScene(); }
    GAME_ENTITY* GetOwner() const override { return m_Entity; }

  private:
    GAME_ENTITY* m_Entity;
  };

  // Writes a position into the three position properties.
  void WritePositionProperties(const VECTOR3& position);
  // Rejects NaN, infinite and absurd positions read from a game file (the
  // default with a message naming the object).
  VECTOR3 SanitisePosition(const VECTOR3& position, const VECTOR3& fallback) const;
  // A position to move to: one with a NaN or an infinity keeps the current
  // value of that axis (with SanitisePosition's message).
  VECTOR3 UsablePosition(const VECTOR3& position) const;
  // The object's name for messages (never null).
  const char* GetLogName() const;
  // "Scale" x "Size", at least the minimum scale (1 when not a number).
  float ComputeActualScale() const;
  // The entry's grid level from its extents, its cell from its position.
  static void RefileEntry(WORLD_ENTRY* entry);

  ENTITY_PLACEMENT m_Placement{this};
  std::unique_ptr<CONTROLLER> m_Controllers[CONTROLLER_TYPE_COUNT];
  uint8_t m_Movable = 0;
  PROPERTY* m_PositionX = nullptr;
  PROPERTY* m_PositionY = nullptr;
  PROPERTY* m_PositionZ = nullptr;
  PROPERTY* m_Size = nullptr;
  PROPERTY* m_Scale = nullptr;
  PROPERTY* m_ActualScale = nullptr;
  PROPERTY* m_Resistance = nullptr;
  PROPERTY* m_Clicked = nullptr;
  PROPERTY* m_ClickedBy = nullptr;
  PROPERTY* m_MouseOver = nullptr;
  PROPERTY* m_Shot = nullptr;
  PROPERTY* m_CanWalkThrough = nullptr;
  PROPERTY* m_Highlighted = nullptr;
  PROPERTY* m_CollisionType = nullptr;
  int32_t m_Obstacle = 0;
  int32_t m_Repulsive = 0;
  int32_t m_PropFlag = 0;
  int32_t m_Steered = 0;
  VECTOR3 m_StartPosition;
  QUATERNION m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
  PROPERTY* m_MouseOverCursor = nullptr;
  int32_t m_CursorIndex = 0;

  // Stacking: the base stood on, the world matrix of its sub-object (and a
  // copy as last seen), the entity's place and rotation in that frame, the
  // stamp of the last follow, the riders (not owned) and the two names.
  GAME_ENTITY* m_StackBase = nullptr;
  SCENE_NODE* m_StackSubObject = nullptr;
  MATRIX m_StackMatrix;
  VECTOR3 m_StackLocalPosition;
  MATRIX m_StackRelativeRotation;
  uint32_t m_StackStamp = 0;
  POINTER_ARRAY<GAME_ENTITY> m_Stacked;
  PROPERTY* m_StackingEntity = nullptr;
  PROPERTY* m_StackingSubObject = nullptr;

  float m_HitFlash = 0.0f;
  // The world entry whose bounds the last transform update refreshed.
  WORLD_ENTRY* m_RefreshedEntry = nullptr;

private:
  // Stacking helpers (game/entity_stacking.cpp): leaving the base's list
  // and the links (the two names kept); the frame of the sub-object stood
  // on; one entity's follow step once its bases have followed.
  void LeaveStackBase();
  void StoreStackFrame();
  void FollowStackBaseStep();
};

// The game object as an entity, or null.
inline GAME_ENTITY* AsEntity(GAME_OBJECT* object) { return object ? object->AsGameEntity() : nullptr; }

// The world entry an entity keeps for itself while the world it was made in
// is still the entity's world; null once that world has gone or been
// replaced (the world deleted the entry with it).
inline WORLD_ENTRY* GetLiveWorldEntry(WORLD_ENTRY* entry, const WORLD* madeIn, const GAME_ENTITY& owner)
{
  return entry && madeIn && madeIn == owner.GetScene() ? entry : nullptr;
}

#pragma once
// TRIGGER: an invisible zone, a sphere or an upright cylinder, that knows
// every frame which characters, pickups, robots and the player are inside
// it, which entered and which left. Rules read its lists and sum properties
// over those inside. It can ride along with another world object ("Attached
// To") and can be repulsive (characters steer around it). Its transform is
// the identity; its shape is a stock object scaled to its size.

#include <cstdint>
#include <memory>

#include "core/name_reference.h"
#include "game/game_entity.h"

// The trigger types (the choices of "TriggerType").
enum TRIGGER_TYPE : int32_t
{
  TRIGGER_SPHERE = 0,
  TRIGGER_CYLINDER = 1,
  TRIGGER_NO_SHAPE = 3,
};
constexpr int TRIGGER_TYPE_COUNT = 2;
extern const char* const TRIGGER_TYPE_NAMES[TRIGGER_TYPE_COUNT];
extern const char* const TRIGGER_SHAPE_FILES[TRIGGER_TYPE_COUNT];
// The picture a trigger shape's second layer shows as a sphere map.
inline constexpr const char* TRIGGER_SPHERE_MAP = "sphereenv.tga";
// Flags of a trigger's world entry (the ghost flag among them), and the one
// a sphere's entry adds: it answers ray tests itself.
constexpr int32_t TRIGGER_ENTRY_FLAGS = 0x2400;
constexpr int32_t TRIGGER_ENTRY_SPHERE_FLAG = 0x4000;

class TRIGGER : public GAME_ENTITY, public GAME_ZONE
{
public:
  // Property tags the change handler dispatches on.
  enum TAG : int32_t
  {
    TAG_SCALE = 1,
    TAG_HEIGHT = 2,
    TAG_TYPE = 3,
    TAG_ATTACHED_TO = 4,
    TAG_REPULSIVE = 8,
  };

  explicit TRIGGER(GAME* game);

  // ---- GAME_OBJECT and GAME_ENTITY ----
  int OnPropertyChangeCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  int GetKind() const override { return KIND_TRIGGER; }
  bool Update(float seconds) override;
  bool Save(OBJECT_WRITER& writer) override;
  GAME_ZONE* GetZone() override { return this; }
  void SetOrientation(const MATRIX& rotation) override { (void)rotation; }
  MATRIX GetTransform() const override { return MATRIX(); }
  VECTOR3 GetSize() const override;
  SCENE_NODE* GetModel() const override { return m_Shape.get(); }
  WORLD_ENTRY* GetWorldEntry() const override { return m_Entry; }
  float GetBoundingRadius() const override;
  float GetCollisionRadius() const override;
  bool IsInWorld() const override { return m_Entry != nullptr; }
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  // An inactive trigger stays in the world and contains nothing.
  bool OnDeactivated() override { return true; }
  bool OnActivated() override { return true; }
  void SetPosition(const VECTOR3& position) override;
  void GetPosition(VECTOR3& out) const override { out = m_Position; }
  using GAME_ENTITY::GetPosition;
  // The position plus and minus half the size; always true.
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;
  // The "Attached To" reference bound or changed.
  void OnReferenceBound(NAME_REFERENCE* reference) override;
  void OnReferenceRenamed(NAME_REFERENCE* reference) override;

  // ---- the zone ----
  virtual void SetUniformScale(const VECTOR3& scale) { SetScale(scale, 1); }
  int GetInsideCount() const override { return m_InsideCount; }
  GAME_OBJECT* GetInsideAt(int index) const override;
  bool ContainsEntity(GAME_OBJECT* entity, bool wholly) override;
  void SumInsideProperty(PROPERTY* sum) override;
  virtual bool ContainsPoint(const VECTOR3& point);
  virtual bool ContainsEntity(GAME_ENTITY* entity, bool wholly);
  const POINTER_ARRAY<GAME_ENTITY>& GetInsideList() const { return m_Inside; }
  const POINTER_ARRAY<GAME_ENTITY>& GetEnteredList() const { return m_Entered; }
  const POINTER_ARRAY<GAME_ENTITY>& GetLeftList() const { return m_Left; }
  int GetTriggerType() const { return m_Type; }
  // Drops an object that is going away from the three lists at once, so
  // that no rule meets it before the next update.
  void ForgetEntity(GAME_OBJECT* object);

  bool LoadTriggerObject(const char* fileName);
  bool SetTriggerType(int index);
  bool SetTriggerTypeByName(const char* name);
  // Follows the object named by "Attached To".
  void UpdateAttachment();
  // Refills the choices of "Attached To" (tag 4) with "Please choose..."
  // and the game's world objects; other properties are left as they are.
  void FillPropertyChoices(PROPERTY* property);
  // Whether the option "PickupsInInventoryActivateTriggers" is on (read once
  // per run; tests start clean).
  static bool PickupsInInventoryActivateTriggers();
  static void ResetOptionCache();

protected:
  ~TRIGGER() override;
  // Remove, then add again (and show the marker when it was shown).
  void RebuildWorldEntry();
  // Records the attachment offset and rotation relative to the object.
  void RecordAttachment();
  // The shape's world transform, then the entry's bounds, radius, box and
  // grid cell from the trigger's position and size.
  void RefreshEntry();
  // The entry while it belongs to the current world (null once that world
  // is gone).
  WORLD_ENTRY* GetLiveEntry() const;
  // The object named by "Attached To" when it is another world entity.
  GAME_ENTITY* GetAttachedEntity() const;

  VECTOR3 m_Position;
  std::unique_ptr<SCENE_NODE> m_Shape;
  WORLD_ENTRY* m_Entry = nullptr;
  PROPERTY* m_RepulsiveProperty = nullptr;
  PROPERTY* m_HeightProperty = nullptr;
  int32_t m_InsideCount = 0;
  POINTER_ARRAY<GAME_ENTITY> m_Inside;
  POINTER_ARRAY<GAME_ENTITY> m_Left;
  POINTER_ARRAY<GAME_ENTITY> m_Entered;
  int32_t m_Type = TRIGGER_NO_SHAPE;
  NAME_REFERENCE m_AttachedTo{this};
  VECTOR3 m_AttachmentOffset;
  MATRIX m_AttachmentRotation;
  // The world the entry was made in.
  WORLD* m_EntryWorld = nullptr;
};

// The kind test of a trigger's update on its own: characters, pickups, the
// player, and active props with a robot controller.
bool IsTriggerCandidate(GAME_ENTITY* entity);

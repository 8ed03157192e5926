#pragma once
// WORLD_PLACEMENT: how anything placed in the world is positioned and
// measured (every in-world entity embeds one), with an optional marker: the
// model "platformarrow.obj", a platform on the ground under the object with
// an arrow whose head (the sub-node "ArrowHead") reaches up to the object.
// The marker follows its object each frame by the interface's interaction
// mode; in modes 7 and 8 the object follows the arrow head instead.

#include <memory>

#include "core/vector3.h"

class GAME_ENTITY;
class SCENE_NODE;
class WORLD;
class WORLD_ENTRY;

// The marker's model file, read from the dataset's props.
inline constexpr const char* MARKER_MODEL_FILE = "platformarrow.obj";
inline constexpr const char* MARKER_ARROW_HEAD = "ArrowHead";
// The flags a marker's world entry gets (the ghost flag 0x2000 among them).
constexpr int MARKER_ENTRY_FLAGS = 0x2410;

class WORLD_PLACEMENT
{
public:
  // Out of line: the owned marker model is an incomplete type here.
  WORLD_PLACEMENT();
  // Deletes the marker model (the world deletes the marker entry).
  virtual ~WORLD_PLACEMENT();
  WORLD_PLACEMENT(const WORLD_PLACEMENT&) = delete;
  WORLD_PLACEMENT& operator=(const WORLD_PLACEMENT&) = delete;

  // Puts the marker into the scene (a second call re-creates its entry).
  // True also when there is no marker model or no scene.
  virtual bool ShowMarker();
  // Takes the marker entry out of the scene; true.
  virtual bool HideMarker();
  // Repositions the marker by the interface's interaction mode; true.
  virtual bool UpdateMarker(float seconds);
  virtual void SetPosition(const VECTOR3& position) = 0;
  virtual void GetPosition(VECTOR3& out) const = 0;
  // The object's box in world units; false when it has none.
  virtual bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const = 0;
  virtual WORLD* GetScene() const = 0;
  // The owner: the owner link here; an entity's placement, whose link stays
  // null, answers with the entity.
  virtual GAME_ENTITY* GetOwner() const { return m_Owner; }
  // The owner link (null in entities' placements): while it is set the
  // marker is not repositioned in the default and the mode-4/5 updates.
  GAME_ENTITY* GetOwnerLink() const { return m_Owner; }
  void SetOwnerLink(GAME_ENTITY* owner) { m_Owner = owner; }

  // Excludes the marker entry (when shown) from the following world queries.
  void ExcludeMarker();
  WORLD_ENTRY* GetMarkerEntry() const { return m_MarkerEntry; }
  SCENE_NODE* GetMarkerModel() const { return m_MarkerModel.get(); }
  SCENE_NODE* GetArrowHead() const { return m_ArrowHead; }
  float GetBaseRadius() const { return m_BaseRadius; }

protected:
  // Height of the owner's box (0 without one).
  float GetOwnerHeight() const;
  // Brings the marker's node transforms and entry bounds up to date.
  void RefreshMarker();

  GAME_ENTITY* m_Owner = nullptr;
  float m_BaseRadius = 0.0f;
  std::unique_ptr<SCENE_NODE> m_MarkerModel;
  SCENE_NODE* m_ArrowHead = nullptr;
  WORLD_ENTRY* m_MarkerEntry = nullptr;
};

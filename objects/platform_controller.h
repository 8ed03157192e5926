#pragma once
// PLATFORM_CONTROLLER: moves an active prop's model in a straight line
// between a start point and an end point and back (a lift, a sliding deck).
// The owner stays where it was placed: the controller puts a small group
// hierarchy under the owner's scene node and slides the model along the
// line inside it. While the owner is selected in the editor two arrow
// markers stand at the ends and can be dragged to reshape the path.

#include <cstdint>
#include <memory>

#include "core/matrix.h"
#include "core/vector3.h"
#include "objects/controller.h"

class PROPERTY;
class SCENE_NODE;
class WORLD;
class WORLD_ENTRY;

// The platform's states (GetState).
enum PLATFORM_STATE : int32_t
{
  PLATFORM_AT_START = 0,
  PLATFORM_TO_END = 1,
  PLATFORM_AT_END = 2,
  PLATFORM_TO_START = 3,
  // Markers shown: the path is being edited; the saved state resumes after.
  PLATFORM_EDITING = 4,
};

// The two texts of "State".
inline constexpr const char* PLATFORM_STATE_AT_START = "At Start";
inline constexpr const char* PLATFORM_STATE_AT_END = "At End";
// The arrow marker model and its movable head.
inline constexpr const char* PLATFORM_ARROW_FILE = "platformarrow.obj";
inline constexpr const char* PLATFORM_ARROW_HEAD = "ArrowHead";
// World entry flags of an arrow marker.
constexpr int32_t PLATFORM_ARROW_ENTRY_FLAGS = 0x2410;

class PLATFORM_CONTROLLER : public CONTROLLER
{
public:
  explicit PLATFORM_CONTROLLER(GAME_ENTITY* owner);
  ~PLATFORM_CONTROLLER() override;

  // ---- CONTROLLER ----
  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override {}
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  void ShowMarkers() override;
  void HideMarkers() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // ---- the platform ----
  // 0 and 2 write "State" and rest there (or, while the markers are shown,
  // become the state to resume); 1 and 3 start moving; above 3 ignored.
  void SetState(int state);
  // Puts the platform at the end "State" names; false (logged, nothing
  // changed) for any other text.
  bool ReadState();
  // Reverses the platform's direction.
  void Nudge();
  // Re-reads the path from the nodes (and the arrows while shown), keeps the
  // platform at the same fraction of it, then moves it by `distance`.
  void MoveBy(float distance);
  // Makes the owner's entry cover the whole path, the arrows' their heads.
  void UpdateEntryRadius();
  // The model's world rotation with unit rows and no translation, and its
  // world position.
  MATRIX GetRotation() const;
  VECTOR3 GetPosition() const;

  // Rule method handlers; 1.
  int OnGoToEnd();
  int OnGoToStart();
  int OnNudge();

  int GetState() const { return m_State; }
  int GetSavedState() const { return m_SavedState; }
  SCENE_NODE* GetModel() const { return m_Model; }
  SCENE_NODE* GetRootNode() const { return m_RootNode; }
  SCENE_NODE* GetOrientationNode() const { return m_OrientationNode; }
  SCENE_NODE* GetPositionNode() const { return m_PositionNode; }
  SCENE_NODE* GetTargetNode() const { return m_TargetNode; }
  SCENE_NODE* GetStartArrow() const { return m_StartArrow.get(); }
  SCENE_NODE* GetEndArrow() const { return m_EndArrow.get(); }
  SCENE_NODE* GetStartArrowHead() const { return m_StartArrowHead; }
  SCENE_NODE* GetEndArrowHead() const { return m_EndArrowHead; }
  WORLD_ENTRY* GetStartArrowEntry() const { return m_StartArrowEntry; }
  WORLD_ENTRY* GetEndArrowEntry() const { return m_EndArrowEntry; }
  const VECTOR3& GetBasePoint() const { return m_BasePoint; }

private:
  // A float of a property; 0 when it is missing or not a finite number.
  static float ReadFloat(const PROPERTY* property);
  // The distance travelled, taking "Platform Position" when something else
  // wrote it; and both written.
  float ReadTravel() const;
  void WriteTravel(float travel);
  // The distance from the orientation node to the target node.
  float GetPathLength() const;
  // Writes the three target properties from the target node's position.
  void WriteTargetProperties();
  // The target node's world position.
  VECTOR3 GetTargetWorldPosition();
  // Recomputes the world transforms of the platform's tree.
  void RefreshTree();
  // Loads an arrow on first use and gives it a fresh world entry; false
  // when it cannot be shown.
  bool ShowArrow(WORLD* world, std::unique_ptr<SCENE_NODE>& arrow, SCENE_NODE*& head, WORLD_ENTRY*& entry,
                 float& radius);
  void RemoveArrowEntries();
  // "ActualScale" from "Scale" x "Size", floored, onto the model.
  void ApplyScale();
  // The world the arrows were given entries in, while it is current.
  WORLD* GetLiveWorld() const;
  // The arrows are loaded and shown.
  bool AreArrowsShown() const { return m_MarkersShown && m_StartArrow && m_EndArrow; }

  PROPERTY* m_StepSizeProperty = nullptr;
  PROPERTY* m_SpeedProperty = nullptr;
  PROPERTY* m_StartHeightProperty = nullptr;
  PROPERTY* m_EndHeightProperty = nullptr;
  PROPERTY* m_TargetXProperty = nullptr;
  PROPERTY* m_TargetYProperty = nullptr;
  PROPERTY* m_TargetZProperty = nullptr;
  SCENE_NODE* m_Model = nullptr;
  // The group tree; owned by the owner while the root is its scene node.
  SCENE_NODE* m_RootNode = nullptr;
  SCENE_NODE* m_OrientationNode = nullptr;
  SCENE_NODE* m_PositionNode = nullptr;
  SCENE_NODE* m_TargetNode = nullptr;
  std::unique_ptr<SCENE_NODE> m_StartArrow;
  std::unique_ptr<SCENE_NODE> m_EndArrow;
  SCENE_NODE* m_StartArrowHead = nullptr;
  SCENE_NODE* m_EndArrowHead = nullptr;
  WORLD_ENTRY* m_StartArrowEntry = nullptr;
  WORLD_ENTRY* m_EndArrowEntry = nullptr;
  VECTOR3 m_BasePoint;
  PROPERTY* m_CurrentStepProperty = nullptr;
  PROPERTY* m_StateProperty = nullptr;
  PROPERTY* m_PositionProperty = nullptr;
  PROPERTY* m_ScaleProperty = nullptr;
  PROPERTY* m_SizeProperty = nullptr;
  PROPERTY* m_ActualScaleProperty = nullptr;
  int32_t m_State = PLATFORM_AT_START;
  int32_t m_SavedState = PLATFORM_AT_START;
  float m_OwnerEntryRadius = 0.0f;
  float m_StartArrowRadius = 0.0f;
  float m_EndArrowRadius = 0.0f;
  // The world the arrow entries belong to.
  WORLD* m_ArrowWorld = nullptr;
  // The distance travelled. "Platform Position" shows it, but a property
  // takes no change smaller than its float tolerance, so a slow platform
  // would never leave the start if it moved by the property alone.
  float m_Travel = 0.0f;
  // Between ShowMarkers and HideMarkers; the arrows stay loaded after.
  bool m_MarkersShown = false;
};

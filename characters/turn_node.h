#pragma once
// TURN_NODE: turns a character on the spot to face a wanted horizontal
// direction. It picks one of six turn clips (small, medium and large, to
// either side) by the angle to turn, plays it faded in and out through an
// embedded AMIX_NODE, scales the yaw the clip gives the skeleton root so that
// the turn covers exactly the wanted angle, and at the end sets the root to
// face the wanted direction exactly. Turns within the dead zone of
// ANIMATION_SETTINGS are not animated: Start finishes the node at once.
//
// Start may therefore finish the node, which deletes an auto-delete node.
// Builders that test Start's result start the node with StartTurn (below),
// which keeps it alive through Start.

#include <memory>

#include "characters/anim_mix_nodes.h"
#include "characters/anim_node.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

class POSE;
class SCENE_NODE;

// Sectors of the turn set, by the signed angle to turn. A positive angle
// lowers the root's rotation about +y: the clips of sectors 0-2 turn the
// root's "GlobalSRT" track by -pi/6, -pi/2 and -pi about +y, those of 3-5 by
// the same amounts the other way (a half turn needs a middle key, or the
// clip's own interpolation may take the other way round).
enum TURN_SECTOR : int
{
  TURN_SECTOR_NONE = -1,
  TURN_SECTOR_SMALL_POSITIVE = 0,
  TURN_SECTOR_MEDIUM_POSITIVE = 1,
  TURN_SECTOR_LARGE_POSITIVE = 2,
  TURN_SECTOR_SMALL_NEGATIVE = 3,
  TURN_SECTOR_MEDIUM_NEGATIVE = 4,
  TURN_SECTOR_LARGE_NEGATIVE = 5,
  TURN_SECTOR_COUNT = 6,
};

class TURN_NODE : public ANIM_NODE
{
public:
  // `turnSet` holds the six turn clip nodes by sector; it stays the
  // caller's, as do the clip nodes (which the node borrows one at a time).
  // The direction is flattened (y = 0) and normalised.
  TURN_NODE(SCENE_NODE* owner, POINTER_ARRAY<ANIM_NODE>* turnSet, const VECTOR3& direction);
  ~TURN_NODE() override;

  // The sector of a signed turn angle and the factor that scales the chosen
  // clip's nominal turn to it; TURN_SECTOR_NONE (factor untouched) within the
  // dead zone.
  static int SectorForAngle(float a, float* factor);

  // Chooses and starts the turn clip. Finishes the node at once when there
  // is no owner or turn set, or no turn is needed; an auto-delete node is
  // then gone when this returns, so its result must not be read through the
  // node. True while a turn is under way.
  bool Start(float t) override;
  // Plays the clip, scaling the root's yaw; when the clip's length has
  // passed, sets the root to face the direction and finishes. False when the
  // node finished during the call (it may then have been deleted).
  bool Update(float dt, POSE* pose) override;
  // Also clears the embedded mixer's listeners.
  void ClearListeners() override;

  const VECTOR3& GetDirection() const { return m_Direction; }
  float GetFactor() const { return m_Factor; }
  float GetStartYaw() const { return m_StartYaw; }
  ANIM_NODE* GetChosen() const { return m_Chosen; }
  int GetSector() const { return m_Sector; }
  const AMIX_NODE& GetMixer() const { return m_Mixer; }
  AMIX_NODE& GetMixer() { return m_Mixer; }

private:
  // Gives the chosen clip back: out of the mixer's list, without parent.
  void ReleaseChosen();

  VECTOR3 m_Direction{0.0f, 0.0f, 1.0f};
  AMIX_NODE m_Mixer;                            // embedded, never auto-delete
  ANIM_NODE* m_Chosen = nullptr;                // not owned
  POINTER_ARRAY<ANIM_NODE>* m_TurnSet = nullptr; // not owned
  float m_Factor = 0.0f;
  float m_StartYaw = 0.0f;
  int m_Sector = TURN_SECTOR_NONE;
};

// Starts a turn node for a builder that tests whether a turn is needed.
// Auto-delete is cleared across Start, so a turn that is not needed cannot
// delete the node under the caller: that node is deleted here and null is
// returned. Otherwise the node is returned with its auto-delete flag as it
// was, for the caller to place in a graph (which then owns it as usual).
TURN_NODE* StartTurn(std::unique_ptr<TURN_NODE> node, float t);

#pragma once
// HAIRSTYLE_CONTROLLER: hangs a hair object (named by the owner's "Hair
// Style") under the "Head" bone of the owner's model and moves every vertex
// of the hair's own mesh as a particle: pulled back towards its rest place,
// drawn down a little, swung by the head's motion since the last frame, held
// at its distance to its neighbours along the mesh's edges and pushed out of
// two spheres about the head and capsules over the neck and shoulders.
// Vertices near the hair's origin are pinned to the scalp.

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/vector3.h"
#include "objects/controller.h"

class MESH;
class SCENE_NODE;

// One vertex of the hair, in the hair mesh's own coordinates.
struct HAIR_PARTICLE
{
  VECTOR3 m_Position;
  VECTOR3 m_PreviousPosition;
  VECTOR3 m_RestPosition;
  VECTOR3 m_Force;
  // Distance of the rest position from the origin; 0 for a pinned particle.
  float m_Weight = 0.0f;
};

// One distinct edge of the hair mesh's faces, by particle index.
struct HAIR_LINK
{
  int32_t m_First = 0;
  int32_t m_Second = 0;
  float m_RestLength = 0.0f;
  // How much of a length correction each end takes.
  float m_FirstShare = 0.5f;
  float m_SecondShare = 0.5f;
};

// A particle's position as the step's passes keep it: a spare fourth lane,
// so that a particle loads and stores as one register.
struct alignas(16) HAIR_POINT
{
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

// Links as a step's passes take them: four that touch different particles
// side by side, or one alone in the first lane.
struct alignas(16) HAIR_LINK_BLOCK
{
  int32_t m_First[4] = {};
  int32_t m_Second[4] = {};
  float m_RestLength[4] = {};
  float m_FirstShare[4] = {};
  float m_SecondShare[4] = {};
  // 4, or 1 for a link alone.
  int32_t m_Count = 0;
};

// The most strips a step takes side by side.
constexpr size_t HAIR_MOST_LANES = 16;

// One place along strips side by side: the particles' coordinates, one
// strip to a lane; a narrower step leaves the upper lanes be.
struct alignas(64) HAIR_LANES
{
  float x[HAIR_MOST_LANES] = {};
  float y[HAIR_MOST_LANES] = {};
  float z[HAIR_MOST_LANES] = {};
};

// The link between the same two places of strips side by side, by the
// places' HAIR_LANES.
struct alignas(64) HAIR_LANE_LINK
{
  float m_RestLength[HAIR_MOST_LANES] = {};
  float m_FirstShare[HAIR_MOST_LANES] = {};
  float m_SecondShare[HAIR_MOST_LANES] = {};
  int32_t m_First = 0;
  int32_t m_Second = 0;
};

// What the integration of a free place's lanes takes that never changes:
// where each lane's particle rests, HAIR_SPRING_FACTOR / its weight and
// HAIR_GRAVITY_FACTOR * its weight.
struct alignas(64) HAIR_FREE_LANES
{
  HAIR_LANES m_Rest;
  float m_Spring[HAIR_MOST_LANES] = {};
  float m_Gravity[HAIR_MOST_LANES] = {};
};

// Hair that is strips alike: runs of particles of one length, linked within
// the run only and by the same links in the same order in every run, with
// the same places pinned. A step takes the strips m_Width at a time: lane k
// of HAIR_LANES j holds strip m_Width * (j % groups) + k at place
// j / groups, and a link of the strips side by side is lanes that never
// mix. The lanes past the last strip repeat it.
struct HAIR_STRIPS
{
  // 4, 8 or 16.
  size_t m_Width = 0;
  size_t m_StripCount = 0;
  size_t m_Length = 0;
  size_t m_GroupCount = 0;
  // Every link, link by link of a strip and within that m_Width strips at
  // a time; then the same without the links between pinned places, used
  // only with m_HasFreeLinks (as BlockFreeLinks).
  std::vector<HAIR_LANE_LINK> m_Links;
  std::vector<HAIR_LANE_LINK> m_FreeLinks;
  bool m_HasFreeLinks = false;
  // HAIR_LANES of pinned and of free places, where the pinned rest, and
  // what the free ones' integration takes, in m_Unpinned's order.
  std::vector<int32_t> m_Pinned;
  std::vector<int32_t> m_Unpinned;
  std::vector<HAIR_LANES> m_PinnedRest;
  std::vector<HAIR_FREE_LANES> m_Free;
  // Of m_Pinned, by their order there, those that m_FreeLinks reach: the
  // others stay at rest through a pass without the links between pinned
  // places.
  std::vector<int32_t> m_PinnedOfFreeLinks;
};

// What a step works in, kept from one step to the next so that stepping
// allocates nothing once the first step has sized it.
struct HAIR_WORKSPACE
{
  // The particles by strips, for a step of HAIR_STRIPS: their positions,
  // previous positions (the positions they leave, once integrated) and the
  // forces on the free ones.
  std::vector<HAIR_LANES> m_Lanes;
  std::vector<HAIR_LANES> m_Previous;
  std::vector<HAIR_LANES> m_Forces;
  std::vector<HAIR_POINT> m_Positions;
  // The pinned particles, sent back to rest after every pass, and the
  // free ones, kept out of the head's shapes.
  std::vector<int32_t> m_Pinned;
  std::vector<int32_t> m_Unpinned;
  // Where each of m_Pinned rests.
  std::vector<HAIR_POINT> m_PinnedRest;
};

struct HAIR_SPHERE
{
  VECTOR3 m_Centre;
  float m_Radius = 0.0f;
  float m_RadiusSquared = 0.0f;
};

struct HAIR_CAPSULE
{
  VECTOR3 m_EndA;
  VECTOR3 m_EndB;
  float m_Radius = 0.0f;
  float m_RadiusSquared = 0.0f;
};

// The simulation's constants.
constexpr int HAIR_PASSES = 4;
constexpr float HAIR_STEP_FACTOR = 0.75f;
constexpr float HAIR_FORCE_FACTOR = 0.1f;
constexpr float HAIR_INERTIA_SHARE = 0.5f;
constexpr float HAIR_GRAVITY_FACTOR = 0.8f;
constexpr float HAIR_SPRING_FACTOR = 5.0f;
// A vertex nearer than this to the hair's origin is pinned.
constexpr float HAIR_PIN_DISTANCE = 1.2f;
constexpr float HAIR_NODE_SCALE = 0.09f;
// The node's name under the head: the placeholder and every loaded hair.
constexpr const char* HAIR_NODE_NAME = "Hairstyle";
constexpr const char* HAIR_STYLE_PROPERTY = "Hair Style";

class HAIRSTYLE_CONTROLLER : public CONTROLLER
{
public:
  explicit HAIRSTYLE_CONTROLLER(GAME_ENTITY* owner);
  ~HAIRSTYLE_CONTROLLER() override;

  bool Initialise() override;
  // One step of the hair per call; the time is not used.
  bool Update(float seconds) override;
  void Reset() override {}
  // The hair enters the world at rest; false without hair.
  bool AddToWorld() override;
  bool RemoveFromWorld() override { return true; }
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // (Re)loads the hair "Hair Style" names; true when particles and links
  // were built. After a failure past the removal of the old hair nothing is
  // simulated until a load succeeds.
  bool LoadHairStyle();

  // Collects the distinct edges of the faces, each unordered pair once in
  // the order met, skipping sides whose two ends are one vertex.
  static void CollectLinkPairs(const MESH& mesh, std::vector<int32_t>& pairs);
  // The links regrouped into waves of links that share no particle, each
  // particle still meeting its links in the order given: a step with them
  // moves every particle exactly as a step with `links` does, but a link no
  // longer waits on the one before it. Links naming a particle at or past
  // `particleCount` keep their place after the waves.
  static std::vector<HAIR_LINK> ScheduleLinks(const std::vector<HAIR_LINK>& links, size_t particleCount);
  // Moves the particles one step: integration, then the passes of links and
  // push-out. `motion` is the hair's world matrix now times the inverse of
  // last frame's: it feeds the head's motion into the inertia term, so the
  // hair lags behind a turning head. `gravity` is the unit direction of
  // gravity in hair-local space.
  static void StepParticles(std::vector<HAIR_PARTICLE>& particles, const std::vector<HAIR_LINK>& links,
                            const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                            const HAIR_CAPSULE capsules[3]);
  // The links in blocks, in order: each run of four that touch different
  // particles is one block. Stepping with the blocks moves every particle
  // exactly as stepping with the links does.
  static std::vector<HAIR_LINK_BLOCK> BlockLinks(const std::vector<HAIR_LINK>& links);
  // The links a pass needs while every pinned particle stays at rest: those
  // of `scheduled` with a free end, in blocks, each pinned end taking no
  // share. False, with no blocks, when that does not hold for a link, or a
  // link between two pinned particles would move one from its rest, or a
  // pinned particle rests at no finite point: then a pass needs every link.
  static bool BlockFreeLinks(const std::vector<HAIR_LINK>& scheduled, const std::vector<HAIR_PARTICLE>& particles,
                             std::vector<HAIR_LINK_BLOCK>& blocks);
  // The same step with the links in blocks, in a workspace kept by the
  // caller. With `freeBlocks` (BlockFreeLinks of the same links) the passes
  // leave out the links between pinned particles, which move nothing while
  // those rest; should a pinned particle leave its rest all the same, the
  // step starts again with every link, so the result is always the same.
  static void StepParticles(std::vector<HAIR_PARTICLE>& particles, const std::vector<HAIR_LINK_BLOCK>& blocks,
                            const MATRIX& motion, const VECTOR3& gravity, const HAIR_SPHERE spheres[2],
                            const HAIR_CAPSULE capsules[3], HAIR_WORKSPACE& workspace,
                            const std::vector<HAIR_LINK_BLOCK>* freeBlocks = nullptr);
  // The most lanes the processor steps strips in: 16 with AVX-512, 8 with
  // AVX, 4 with SSE2, else 0.
  static size_t GetWidestLanes();
  // The hair as strips alike (HAIR_STRIPS), from the links in mesh order,
  // `width` strips to a register (0: the narrowest the processor has that
  // takes every strip in one register, else its widest); false, with `strips`
  // emptied, when it is not four strips or more of that shape, or the
  // processor has no registers of that width.
  static bool BuildStrips(const std::vector<HAIR_LINK>& links, const std::vector<HAIR_PARTICLE>& particles,
                          HAIR_STRIPS& strips, size_t width = 0);
  // The same step by strips, of particles that weigh and rest as those
  // BuildStrips took: each particle ends bit for bit where a step with the
  // links (and, with m_HasFreeLinks, the free links) does. Particles that
  // are not the strips' are left as they are.
  static void StepParticles(std::vector<HAIR_PARTICLE>& particles, const HAIR_STRIPS& strips, const MATRIX& motion,
                            const VECTOR3& gravity, const HAIR_SPHERE spheres[2], const HAIR_CAPSULE capsules[3],
                            HAIR_WORKSPACE& workspace);
  // The two balls that stand for the head, in the hair's own space.
  static void SetHeadSpheres(HAIR_SPHERE spheres[2]);
  // Puts a point outside a ball about `centre`; a point at the centre goes
  // to centre + (radius, 0, 0).
  static void PushOut(VECTOR3& position, const VECTOR3& centre, float radius, float radiusSquared);

  SCENE_NODE* GetHairNode() const { return m_HairNode; }
  SCENE_NODE* GetHeadBone() const { return m_HeadBone; }
  MESH* GetHairMesh() const { return m_HairMesh; }
  const std::vector<HAIR_PARTICLE>& GetParticles() const { return m_Particles; }
  const std::vector<HAIR_LINK>& GetLinks() const { return m_Links; }
  bool StepsByStrips() const { return m_HasStrips; }

private:
  // Nothing simulated: no mesh, no particles, no links.
  void DropHair();
  // The hair's world matrix now as the place the next step's swing is
  // taken from.
  void KeepPlace();

  PROPERTY* m_HairStyleProperty = nullptr;
  SCENE_NODE* m_HairNode = nullptr;
  SCENE_NODE* m_HeadBone = nullptr;
  SCENE_NODE* m_NeckBone = nullptr;
  SCENE_NODE* m_LeftShoulderBone = nullptr;
  SCENE_NODE* m_RightShoulderBone = nullptr;
  MESH* m_HairMesh = nullptr;
  std::vector<HAIR_PARTICLE> m_Particles;
  std::vector<HAIR_LINK> m_Links;
  // m_Links in the order the step takes them (ScheduleLinks), in blocks.
  std::vector<HAIR_LINK_BLOCK> m_LinkBlocks;
  // The same without the links between pinned particles (BlockFreeLinks);
  // unused when m_HasFreeLinkBlocks is false.
  std::vector<HAIR_LINK_BLOCK> m_FreeLinkBlocks;
  bool m_HasFreeLinkBlocks = false;
  // Taken in place of the blocks when m_HasStrips.
  HAIR_STRIPS m_Strips;
  bool m_HasStrips = false;
  HAIR_WORKSPACE m_Workspace;
  // The inverse of the hair's world matrix at the last step, which takes
  // the head's motion since.
  MATRIX m_PreviousInverse;
};

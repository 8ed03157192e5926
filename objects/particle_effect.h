#pragma once
// Particle effects: PARTICLE_EFFECT, the scene node that owns one emitter
// chosen by an effect type (0 to 11), and the emitter classes it uses most:
// the point-sprite ring of 512 particles and its still, prewarmed form that
// object files' particle nodes become. Emitters are device resources, so a
// lost device releases their vertex buffers and a reset makes them again.

#include <cstdint>
#include <memory>

#include "core/vector3.h"
#include "render/device_resource.h"
#include "scene/scene_node.h"

class CAMERA_NODE;
class PARTICLE_EFFECT;
class RENDERER;
class TEXTURE;
struct IDirect3DVertexBuffer9;

// The type of a node made empty by the object-file reader.
constexpr int PARTICLE_TYPE_EMPTY = 13;
constexpr int PARTICLE_TYPE_POINT_SPRITES = 10;
constexpr int PARTICLE_TYPE_STATIC_POINT_SPRITES = 11;

// Kind words of the type table (render/node_drawing.h names the bits).
constexpr uint32_t PARTICLE_KIND_RIBBON = 0x602;
constexpr uint32_t PARTICLE_KIND_LIGHTNING = 0x201;
constexpr uint32_t PARTICLE_KIND_FUNNEL = 0x8202;
constexpr uint32_t PARTICLE_KIND_SPRITES = 0x201;
constexpr uint32_t PARTICLE_KIND_NONE = 0x20;

constexpr int PARTICLE_RING_SIZE = 512;

// Sets the four floats of a colour.
void SetColourFloats(float (&colour)[4], float red, float green, float blue, float alpha);
// The application dataset's particle texture by index; null without one.
TEXTURE* GetDatasetParticleTexture(int index);
constexpr int PARTICLE_DIRECTION_COUNT = 512;

// The emitter base: a device resource that advances and draws particles.
class PARTICLE_EMITTER : public DEVICE_RESOURCE
{
public:
  PARTICLE_EMITTER() = default;
  ~PARTICLE_EMITTER() override = default;

  void OnLostDevice() override {}
  bool OnResetDevice() override { return true; }
  // Creates the emitter's buffers and tables; false on failure.
  virtual bool Initialise() = 0;
  // Advances the particles by the frame time in seconds.
  virtual void Update(float elapsed) = 0;
  // Draws; the renderer has already set the world matrix by the node's kind.
  virtual bool Render() = 0;
  // The extent used for hit tests.
  virtual float GetRadius() const { return 1.0f; }
};

// The parameter block that effect makers fill in after construction; every
// maker calls BuildColourTable after changing a colour.
struct SPRITE_PARAMETERS
{
  float m_BirthColour[4] = {4.0f, 2.0f, 1.0f, 0.25f};
  float m_DeathColour[4] = {0.5f, 0.5f, 0.5f, 0.0f};
  VECTOR3 m_BaseVelocity{0.0f, 3.0f, 0.0f};
  VECTOR3 m_VelocitySpread{2.0f, 2.0f, 2.0f};
  VECTOR3 m_SpawnExtent{0.0f, 0.0f, 0.0f};
  float m_SpawnInterval = 0.003f;
  float m_VelocityJitter = 0.0f;
  float m_PositionJitter = 0.0f;
  float m_Gravity = -2.0f;
  float m_Damping = -2.0f;
  float m_PointSize = 1.0f;
  float m_PointScaleA = 0.0f;
  float m_PointScaleB = 0.0f;
  float m_PointScaleC = 25.0f;
  int m_SourceBlend = 5; // D3DBLEND_SRCALPHA
  int m_DestBlend = 2;   // D3DBLEND_ONE
  int m_AlphaTest = 0;
  int m_DepthWrite = 0;
  TEXTURE* m_Texture = nullptr; // not owned
};

// Type 10: a ring of 512 particles drawn as one list of point sprites.
class POINT_SPRITE_EMITTER : public PARTICLE_EMITTER, public SPRITE_PARAMETERS
{
public:
  explicit POINT_SPRITE_EMITTER(PARTICLE_EFFECT* owner);
  ~POINT_SPRITE_EMITTER() override;

  void OnLostDevice() override;
  // Makes the vertex buffer again; its contents come with the next Update.
  bool OnResetDevice() override;
  // The colour table, the shared direction table, then the vertex buffer.
  bool Initialise() override;
  void Update(float elapsed) override;
  bool Render() override;

  void BuildColourTable();
  void SpawnParticles(float elapsed);
  void MoveParticles(float elapsed);
  // Locks the buffer with discard and writes the particles oldest first.
  void WriteVertices();
  // A full ring laid out as if it had run for a while; velocities stay zero.
  void Prewarm(float time);

  // Writes one ring slot directly (debris, debug points); slots outside the
  // ring are ignored. The live count says how many slots are drawn.
  void SetParticle(int slot, const VECTOR3& position, const VECTOR3& velocity)
  {
    if (slot < 0 || slot >= PARTICLE_RING_SIZE)
      return;
    m_Positions[slot] = position;
    m_Velocities[slot] = velocity;
  }
  void SetLiveCount(int count) { m_LiveCount = count < 0 ? 0 : count > PARTICLE_RING_SIZE ? PARTICLE_RING_SIZE : count; }
  // An empty ring: nothing drawn, the next birth in slot 0.
  void ClearParticles()
  {
    m_LiveCount = 0;
    m_NextSlot = 0;
    m_SpawnClock = 0.0f;
  }
  int GetLiveCount() const { return m_LiveCount; }
  int GetNextSlot() const { return m_NextSlot; }
  uint32_t GetColour(int index) const { return m_Colours[index]; }
  const VECTOR3& GetParticlePosition(int slot) const { return m_Positions[slot]; }
  const VECTOR3& GetParticleVelocity(int slot) const { return m_Velocities[slot]; }
  bool HasVertexBuffer() const { return m_VertexBuffer != nullptr; }
  PARTICLE_EFFECT* GetOwner() const { return m_Owner; }

  static constexpr uint32_t VERTEX_FVF = 0x042; // D3DFVF_XYZ | D3DFVF_DIFFUSE
  static constexpr int VERTEX_SIZE = 16;

protected:
  // The spawn origin: the owner's own position (not its world matrix).
  VECTOR3 GetOrigin() const;

  PARTICLE_EFFECT* m_Owner = nullptr;
  int m_LiveCount = 0;
  int m_NextSlot = 0;
  float m_SpawnClock = 0.0f;
  uint32_t m_Colours[PARTICLE_RING_SIZE] = {};
  VECTOR3 m_Positions[PARTICLE_RING_SIZE] = {};
  VECTOR3 m_Velocities[PARTICLE_RING_SIZE] = {};
  IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
};

// Type 11: a prewarmed cloud that stands still.
class STATIC_POINT_SPRITE_EMITTER : public POINT_SPRITE_EMITTER
{
public:
  using POINT_SPRITE_EMITTER::POINT_SPRITE_EMITTER;

  bool Initialise() override;
  void Update(float) override {}
  // Its Update writes nothing, so the new buffer gets the cloud again here.
  bool OnResetDevice() override;
};

// The effect node: its kind word says how the renderer places and draws it.
class PARTICLE_EFFECT : public SCENE_NODE
{
public:
  // The object-file reader's empty node: type 13, no emitter, a group kind.
  PARTICLE_EFFECT();
  explicit PARTICLE_EFFECT(int type);
  ~PARTICLE_EFFECT() override;

  int Save(BINARY_FILE& out) override;
  // The node header, then a still smoke cloud ("smoke2.tga").
  int Load(FILEREADER& in, FILEREADER& textureSource) override;
  // Only a ribbon (type 0) answers itself, by the sphere of its emitter's
  // radius; then the children are asked with the face flags and normal
  // passed through. True when anything was hit closer.
  virtual int IntersectSegment(const VECTOR3& start, VECTOR3& end, float& distance, int flags, VECTOR3* normalOut);

  int GetType() const { return m_Type; }
  PARTICLE_EMITTER* GetEmitter() const { return m_Emitter.get(); }
  // The emitter as a point-sprite one (types 10 and 11, and loaded nodes).
  POINT_SPRITE_EMITTER* GetSpriteEmitter() const;

private:
  int m_Type = PARTICLE_TYPE_EMPTY;
  std::unique_ptr<PARTICLE_EMITTER> m_Emitter;
  // The smoke texture reference taken by Load, given back with the node.
  TEXTURE* m_LoadedTexture = nullptr;
};

// The shared direction table: built on first use from a generator of its own
// (the 15-bit sequence seeded with 0), so the program's shared sequence is
// left alone. Null only when the table could not be made.
const VECTOR3* GetRandomDirectionTable();

// The renderer's operations for particle nodes (update and draw) and the
// object-file reader's particle-node factory; the renderer's are installed
// into `renderer` when given.
SCENE_NODE* CreateParticleNode();
void UpdateParticleNode(SCENE_NODE* node, float frameTime);
bool DrawParticleNode(SCENE_NODE* node, CAMERA_NODE* camera);
float GetParticleNodeRadius(SCENE_NODE* node);
void InstallParticleEffects(RENDERER* renderer);

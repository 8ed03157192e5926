#pragma once
// The effect emitters that are not point sprites: the ribbon (a winding
// strip over a shimmering flame-like glow quad, effect type 0), the ribbon
// burst (small ribbons thrown out of a growing one, types 1 to 3) and the
// half funnel of rising smoke (types 6 and 7) whose texture all funnels share.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector3.h"
#include "objects/particle_effect.h"

class TEXTURE;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexBuffer9;

constexpr int RIBBON_POINT_COUNT = 400;
constexpr int RIBBON_GLOW_SIZE = 64;
constexpr int FUNNEL_TEXTURE_SIZE = 256;
constexpr int FUNNEL_VERTEX_COUNT = 81;
constexpr int FUNNEL_INDEX_COUNT = 384;
// The smoke texture animates no more often than this.
constexpr uint32_t FUNNEL_ANIMATION_INTERVAL_MS = 66;

// fmod(rand() x 0.001, 1) - fmod(rand() x 0.001, 1): -1 to 1.
float RandomSigned();

// Position and texture coordinates, as the glow quad and the funnel use them.
struct TEXTURED_VERTEX
{
  float m_X, m_Y, m_Z;
  float m_U, m_V;
};
static_assert(sizeof(TEXTURED_VERTEX) == 20);

// Type 0: the teleporter glow.
class RIBBON_EMITTER : public PARTICLE_EMITTER
{
public:
  RIBBON_EMITTER();
  ~RIBBON_EMITTER() override;

  // The ribbon buffers (when drawn), then the glow texture (when drawn).
  bool Initialise() override;
  // Winds the ribbon and animates the glow; the frame time is not used.
  void Update(float elapsed) override;
  bool Render() override;
  float GetRadius() const override { return m_Radius; }
  // A radius that is not a number is refused: it would poison every point.
  void SetRadius(float value)
  {
    if (std::isfinite(value))
      m_Radius = value;
  }

  // The ribbon's point k (0 to 799: from 400 the previous positions); false
  // without a readable buffer.
  bool GetRibbonPoint(int k, VECTOR3& point) const;
  bool HasRibbonBuffers() const { return m_RibbonVertices && m_RibbonIndices; }
  TEXTURE* GetGlowTexture() const { return m_GlowTexture.get(); }

  int m_DrawRibbon = 1;
  int m_DrawGlow = 1;
  int m_Blur = 1;
  int m_Sparkle = 1;
  int m_NarrowBlur = 0;
  int m_TintOften = 0;
  int m_ShapedGlow = 1;
  uint32_t m_GlowColour = 0xE0FFF4DF;

  static constexpr uint32_t RIBBON_FVF = 0x002;       // D3DFVF_XYZ
  static constexpr uint32_t GLOW_FVF = 0x102;         // D3DFVF_XYZ | D3DFVF_TEX1
  static constexpr uint32_t DEFAULT_GLOW = 0xE0FFF4DF;

private:
  void ReleaseResources();
  void StepRibbon();
  void AnimateGlow();

  IDirect3DVertexBuffer9* m_RibbonVertices = nullptr;
  IDirect3DIndexBuffer9* m_RibbonIndices = nullptr;
  std::unique_ptr<TEXTURE> m_GlowTexture;
  float m_Radius = 0.5f;
};

// Types 1 to 3: a growing centre ribbon with 10 (variant 1) or 5 members
// thrown out of it; over once the centre's radius passes 2.
class RIBBON_BURST_EMITTER : public PARTICLE_EMITTER
{
public:
  explicit RIBBON_BURST_EMITTER(int variant);
  ~RIBBON_BURST_EMITTER() override;

  bool Initialise() override;
  void Update(float elapsed) override;
  bool Render() override;

  int GetVariant() const { return m_Variant; }
  int GetMemberCount() const { return int(m_Members.size()); }
  RIBBON_EMITTER* GetMember(int index) const;
  const VECTOR3& GetMemberPosition(int index) const { return m_Positions[size_t(index)]; }
  const VECTOR3& GetMemberVelocity(int index) const { return m_Velocities[size_t(index)]; }
  bool IsOver() const { return m_Members.empty(); }

private:
  int m_Variant;
  std::vector<std::unique_ptr<RIBBON_EMITTER>> m_Members;
  std::vector<VECTOR3> m_Positions;
  std::vector<VECTOR3> m_Velocities;
};

// Types 6 and 7: a half funnel of rising smoke, tinted by a colour that
// fades one step per update toward its target.
class FUNNEL_EMITTER : public PARTICLE_EMITTER
{
public:
  FUNNEL_EMITTER();
  // The last funnel gone releases the shared texture and buffers, so they
  // never outlive the device they were made on.
  ~FUNNEL_EMITTER() override;

  // Makes the shared texture and buffers when missing; true when all exist.
  bool Initialise() override;
  // UpdateAt with the millisecond timer.
  void Update(float elapsed) override;
  // Animates the shared texture when more than 66 ms have passed since its
  // last animation (one timer for all funnels), then steps the colour.
  // Returns the new current colour.
  uint32_t UpdateAt(uint32_t now);
  bool Render() override;

  uint32_t GetColour() const { return m_Colour; }
  void SetColour(uint32_t colour) { m_Colour = colour; }
  uint32_t GetTargetColour() const { return m_TargetColour; }
  void SetTargetColour(uint32_t colour) { m_TargetColour = colour; }

  static TEXTURE* GetSharedTexture();
  // The shared vertices (81) and indices (384); false when missing or locked out.
  static bool ReadSharedVertices(std::vector<TEXTURED_VERTEX>& vertices);
  static bool ReadSharedIndices(std::vector<uint16_t>& indices);
  // How many times the shared texture has been animated.
  static int GetAnimationCount();
  // The smoke animation itself, at time `now`.
  static void AnimateSharedTexture(uint32_t now);

  static constexpr uint32_t FUNNEL_FVF = 0x102; // D3DFVF_XYZ | D3DFVF_TEX1

private:
  uint32_t m_TargetColour = 0xFF000000;
  uint32_t m_Colour = 0;
};

// The emitter of a ribbon-family effect type (0 to 3, 6, 7), not yet
// initialised; null for other types or when out of memory.
std::unique_ptr<PARTICLE_EMITTER> CreateRibbonFamilyEmitter(int type);

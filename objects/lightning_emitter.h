#pragma once
// Electric arcs: one bolt of 36 points that strikes a target or feels its way
// to the nearest surface, and a bundle of such bolts sharing an origin. Each
// bolt re-forms every frame, so it flickers and crawls by itself.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector3.h"
#include "objects/particle_effect.h"

class TEXTURE;
class WORLD_ENTRY;

constexpr int LIGHTNING_POINT_COUNT = 36;
constexpr float LIGHTNING_STRIKE_LENGTH = 4.0f;
constexpr float LIGHTNING_SMALLEST_STRIKE = 0.01f;
constexpr float LIGHTNING_FREE_HALF_WIDTH = 0.5f;
constexpr int LIGHTNING_GLOW_SIZE = 256;
constexpr int LIGHTNING_GLOW_STREAKS = 320;

// The emitter of a lightning type (4, 5, 8 or 9) with that type's settings;
// null for other types or when it cannot be made.
std::unique_ptr<PARTICLE_EMITTER> CreateLightningEmitter(int type, const VECTOR3& position);

// A random vector of the given length with a slow wobble from the clock.
VECTOR3 RandomOffset(float length);

// Fills 256 x 256 ARGB words with the glow pattern, drawing the streaks from
// the shared generator. `pitch` is in words.
void FillLightningGlow(uint32_t* texels, int pitch);

// The shared glow texture of the current renderer, made on first call; null
// when it cannot be made (no device, a failed creation or lock).
TEXTURE* GetLightningGlowTexture(bool make);

class LIGHTNING_EMITTER : public PARTICLE_EMITTER
{
public:
  explicit LIGHTNING_EMITTER(const VECTOR3& position);
  ~LIGHTNING_EMITTER() override = default;

  bool Initialise() override;
  void Update(float elapsed) override;
  bool Render() override;
  float GetRadius() const override { return 1.0f; }
  void SetRadius(float) {}

  int GetPointCount() const { return m_PointCount; }
  const VECTOR3& GetPoint(int index) const { return m_Points[size_t(index)]; }
  // The point array itself (36 entries once initialised, else null).
  VECTOR3* GetPoints() { return m_Points.get(); }
  // The half width of vertex pair k as drawn.
  float GetHalfWidth(int pair) const;
  // The bolt loses its points; it forms again from its origin at the next update.
  void ClearPoints() { m_PointCount = 0; }

  uint32_t m_Colour = 0x010204FF;
  float m_Width = 0.5f;
  float m_Jitter = 0.15f;
  VECTOR3 m_Origin;
  VECTOR3 m_Target;
  uint8_t m_HasTarget = 0;
  uint8_t m_Restrike = 1;
  WORLD_ENTRY* m_OwnerEntry = nullptr; // not owned; skipped by the bolt's ray tests

private:
  void Form();

  std::unique_ptr<VECTOR3[]> m_Points;
  int m_PointCount = 0;
};

class LIGHTNING_BUNDLE_EMITTER : public LIGHTNING_EMITTER
{
public:
  LIGHTNING_BUNDLE_EMITTER(const VECTOR3& position, int boltCount);
  ~LIGHTNING_BUNDLE_EMITTER() override = default;

  bool Initialise() override;
  void Update(float elapsed) override;
  bool Render() override;

  int GetBoltCount() const { return int(m_Bolts.size()); }
  LIGHTNING_EMITTER* GetBolt(int index) const { return m_Bolts[size_t(index)].get(); }

private:
  std::vector<std::unique_ptr<LIGHTNING_EMITTER>> m_Bolts;
};

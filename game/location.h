#pragma once
// LOCATION: one place of the game, a tile placed on the tile map. It owns a
// rectangle of grid cells (its box follows its placement, never its position
// properties), its lighting (a brightness level and, where the world offers
// several, named lighting sets switched by "State"), an acoustic
// environment, a sky, a default start, and the parameters of its
// pathfinding sectors. It answers the zone questions of a trigger: an object
// is in a location when its position lies in the rectangle.

#include <cstdint>

#include "game/trigger.h"

class TILE_MAP;

constexpr int ACOUSTIC_PRESET_COUNT = 30;
// The choices of "Acoustics", index = preset number.
extern const char* const ACOUSTIC_PRESETS[ACOUSTIC_PRESET_COUNT];
// The preset number of a name (case ignored); 1 ("Generic") for others.
int AcousticEnvironmentFromName(const char* name);

class LOCATION : public TRIGGER
{
public:
  explicit LOCATION(GAME* game);

  int OnPropertyChangeCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  int GetKind() const override { return KIND_LOCATION; }
  bool Load(const char* text) override;
  bool Save(OBJECT_WRITER& writer) override;
  void CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources) override;
  void SetOrientation(const MATRIX& rotation) override { (void)rotation; }
  MATRIX GetTransform() const override { return MATRIX(); }
  VECTOR3 GetSize() const override { return {1.0f, 1.0f, 1.0f}; }
  float GetBoundingRadius() const override { return m_Radius; }
  LOCATION* GetLocation() override { return this; }
  bool IsInWorld() const override { return true; }
  bool AddToWorld() override;
  bool RemoveFromWorld() override;
  void SetUniformScale(const VECTOR3& scale) override { (void)scale; }
  bool ContainsPoint(const VECTOR3& point) override;
  bool ContainsEntity(GAME_ENTITY* entity, bool wholly) override;
  using TRIGGER::ContainsEntity;
  bool HasMarker() const override { return false; }
  // Writes the box centre whatever the argument.
  void SetPosition(const VECTOR3& position) override;
  void GetPosition(VECTOR3& out) const override;
  using GAME_ENTITY::GetPosition;
  bool GetBoundingBox(VECTOR3& minimum, VECTOR3& maximum) const override;

  // The skybox pictures of "Sky Light" and "Sky Dark".
  virtual void CollectSkyFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources);

  // Index in the game's location list; -1 when absent.
  int GetLocationIndex() const;
  void GetLocationBox(VECTOR3& minimum, VECTOR3& maximum) const;
  int GetAcousticEnvironment() const { return m_Acoustics; }
  // The box from the placement's cells on the interface's tile map (or the
  // given map).
  void PlaceOnTileGrid();
  void PlaceOnTileGrid(const TILE_MAP& map);
  // Moves the location to its placement's new cells and everything inside
  // (and the player's start when inside) with it.
  void MoveWithContents();
  // Every other world object whose position lies inside; the list's size.
  int CollectObjectsInside(POINTER_ARRAY<GAME_OBJECT>& list);
  bool GetDefaultStart(VECTOR3& position, MATRIX& rotation);
  bool GetDefaultStart(const TILE_MAP& map, VECTOR3& position, MATRIX& rotation);
  bool ApplyLightingLevel();
  bool ApplyLightingSet();
  bool RaiseLightingLevel();
  bool LowerLightingLevel();

  // Rule method handlers.
  int OnLightsOn();
  int OnLightsOff();
  int OnToggleLights();
  int OnEmergencyLighting();

protected:
  ~LOCATION() override;
  // Sets "State"; the same state again re-applies it.
  void SetLightsState(const char* state);
  // What "State" asks of the lighting.
  void ApplyLightsState();
  // A "Lighting Set" with two or more choices.
  bool HasLightingSets() const;

  VECTOR3 m_BoxMin;
  VECTOR3 m_BoxMax;
  float m_Radius = 0.0f;
  int32_t m_Acoustics = 1;
  PROPERTY* m_LightingLevel = nullptr;
  PROPERTY* m_LightingSet = nullptr;
  PROPERTY* m_LightsState = nullptr;
  PROPERTY* m_LightLabel = nullptr;
  PROPERTY* m_DarkLabel = nullptr;
  PROPERTY* m_AcousticsProperty = nullptr;
};

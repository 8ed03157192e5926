#pragma once
// PATH_POINT_SET: the route of a vehicle controller: points in world
// coordinates and the smooth path built through them that path following
// steers along. Saved into the controller's block; shown as a debug path in
// the owner's world when "devmode" is set.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector3.h"

class GAME_ENTITY;
class OBJECT_WRITER;
class PATH;

// Points one default set holds.
constexpr int32_t PATH_POINT_SET_DEFAULT_COUNT = 7;
// The most points a set holds, and so the most a stored set may name: more
// is a damaged block.
constexpr int32_t PATH_POINT_SET_MAX_POINTS = 4096;

class PATH_POINT_SET
{
public:
  explicit PATH_POINT_SET(GAME_ENTITY* owner);
  virtual ~PATH_POINT_SET();
  PATH_POINT_SET(const PATH_POINT_SET&) = delete;
  PATH_POINT_SET& operator=(const PATH_POINT_SET&) = delete;

  // "NUMPOINTS" and the "PATHPOINTPOSITION%d" attributes.
  virtual bool Save(OBJECT_WRITER& writer);
  // A count that is negative or more than the block holds is refused
  // (false, the points kept), as is a point that is not a number or lies
  // absurdly far out; 0 or none keeps the points.
  virtual bool Load(const char* text);

  // Replaces the points (a row along +z from the owner, 2 apart, when
  // `points` is null) and rebuilds the path; a count of 0 or less changes
  // nothing (true). More than PATH_POINT_SET_MAX_POINTS are refused (false,
  // the points kept): they could be saved but not loaded again.
  bool SetPoints(int32_t count, const VECTOR3* points);
  // Moves every point by the offset from the reference position and
  // rebuilds the path.
  void MoveTo(const VECTOR3& position);
  // The last point of two or more; (0, 0, 0) otherwise.
  VECTOR3 GetLastPoint() const;
  bool ShowPath();
  bool HidePath();

  int32_t GetCount() const { return int32_t(m_Points.size()); }
  const std::vector<VECTOR3>& GetPoints() const { return m_Points; }
  const VECTOR3& GetReference() const { return m_Reference; }
  // Null until the first rebuild (or ShowPath); kept from then on, so the
  // address of its sample list stays valid while the set lives.
  PATH* GetPath() const { return m_Path.get(); }

private:
  void RebuildPath();

  GAME_ENTITY* m_Owner;
  std::vector<VECTOR3> m_Points;
  std::unique_ptr<PATH> m_Path;
  VECTOR3 m_Reference;
};

#pragma once
// GAME_PATH_SOURCE: what the pathfinder of a GAME_WORLD reads of the running
// game: the locations with their boxes and "PF_" values, the blanking plates
// of each location, the obstacles standing near a point, the doors and the
// frame stamp. The GAME_WORLD owns one beside its PATHFINDER.

#include <cstdint>
#include <vector>

#include "core/pointer_array.h"
#include "world/pathfinder.h"

class GAME_OBJECT;
class GAME_WORLD;

class GAME_PATH_SOURCE : public PATH_WORLD_SOURCE
{
public:
    explicit GAME_PATH_SOURCE(GAME_WORLD& owner) : m_Owner(owner) {}

    int GetLocationCount() const override;
    // The name, the placement's box (invalid without one) and each "PF_"
    // value the location has; CheckPathLocationInfo judges the values.
    bool GetLocationInfo(int index, PATH_LOCATION_INFO& info) const override;
    // The boxes of the plates whose section is the location's.
    void GetBlankingPlates(int location, std::vector<PATH_BOX>& boxes) const override;
    // Entities near the sphere with the obstacle flag that are not "Can Walk
    // Through", active and in the world, each once; a box that is not finite
    // is passed over with a message naming the object.
    void GetObstacles(const VECTOR3& centre, float radius, std::vector<PATH_OBSTACLE>& obstacles) const override;
    // The doors whose state can be asked (IsDoorOpen), in door-list order.
    void GetDoors(std::vector<PATH_DOOR>& doors) const override;
    uint32_t GetFrameStamp() const override;
    // The first location whose box holds the point (x and z, half-open).
    int GetLocationIndexAt(const VECTOR3& point) const override;

private:
    GAME_WORLD& m_Owner;
    // Working lists of GetObstacles, kept so that each sector's refresh in a
    // frame does not allocate them again.
    mutable POINTER_ARRAY<GAME_OBJECT> m_Found;
    mutable std::vector<const GAME_OBJECT*> m_Seen;
};

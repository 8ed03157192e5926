#pragma once
// Sector graphs built by hand for the pathfinder's model and stream tests,
// and a PATH_WORLD_SOURCE answered from plain data.
#include <algorithm>
#include <memory>
#include <vector>

#include "world/pathfinder.h"

// Answers the pathfinder's queries from the data a test puts in it.
class PLAIN_PATH_SOURCE : public PATH_WORLD_SOURCE
{
public:
    int GetLocationCount() const override { return int(m_Locations.size()); }
    bool GetLocationInfo(int index, PATH_LOCATION_INFO& info) const override
    {
        if (index < 0 || size_t(index) >= m_Locations.size())
            return false;
        info = m_Locations[size_t(index)];
        return true;
    }
    void GetObstacles(const VECTOR3&, float, std::vector<PATH_OBSTACLE>& obstacles) const override
    {
        obstacles = m_Obstacles;
    }
    void GetDoors(std::vector<PATH_DOOR>& doors) const override { doors = m_Doors; }
    uint32_t GetFrameStamp() const override { return m_Stamp; }

    std::vector<PATH_LOCATION_INFO> m_Locations;
    std::vector<PATH_OBSTACLE> m_Obstacles;
    std::vector<PATH_DOOR> m_Doors;
    uint32_t m_Stamp = 1;
};

// A level sector (surface at height y) appended to the location.
inline PATH_SECTOR* AddLevelSector(PATH_LOCATION& location, float x0, float z0, float x1, float z1, float y = 0.0f)
{
    auto sector = std::make_unique<PATH_SECTOR>(x0, z0, x1, z1);
    sector->m_Plane = PLANE(0.0f, -1.0f, 0.0f, y);
    sector->m_Flags = PATH_AREA_REFRESHABLE;
    return location.AddSector(std::move(sector));
}

// The strip of the owner's cells along its side in the direction, cut to the
// neighbour's extent along that side.
inline void CrossingStrip(const PATH_REGION& owner, const PATH_REGION& other, int direction, float r[4])
{
    r[0] = std::max(owner.m_X0, other.m_X0);
    r[1] = std::max(owner.m_Z0, other.m_Z0);
    r[2] = std::min(owner.m_X1, other.m_X1);
    r[3] = std::min(owner.m_Z1, other.m_Z1);
    switch (direction)
    {
    case PATH_DIRECTION_MINUS_Z:
        r[1] = owner.m_Z0;
        r[3] = owner.m_Z0 + PATH_GRID_STEP;
        break;
    case PATH_DIRECTION_PLUS_X:
        r[0] = owner.m_X1 - PATH_GRID_STEP;
        r[2] = owner.m_X1;
        break;
    case PATH_DIRECTION_PLUS_Z:
        r[1] = owner.m_Z1 - PATH_GRID_STEP;
        r[3] = owner.m_Z1;
        break;
    default:
        r[0] = owner.m_X0;
        r[2] = owner.m_X0 + PATH_GRID_STEP;
        break;
    }
}

// A twin pair of links between sectors of one location; `direction` is seen from a.
inline std::pair<PATH_SECTOR_LINK*, PATH_SECTOR_LINK*> LinkSectors(PATH_SECTOR& a, PATH_SECTOR& b, int direction)
{
    float r[4];
    CrossingStrip(a, b, direction, r);
    auto there = std::make_unique<PATH_SECTOR_LINK>(r[0], r[1], r[2], r[3]);
    CrossingStrip(b, a, (direction + 2) & 3, r);
    auto back = std::make_unique<PATH_SECTOR_LINK>(r[0], r[1], r[2], r[3]);
    there->m_Flags = direction;
    back->m_Flags = (direction + 2) & 3;
    PATH_SECTOR_LINK* ab = a.AddLink(std::move(there));
    PATH_SECTOR_LINK* ba = b.AddLink(std::move(back));
    ab->m_Other = &b;
    ba->m_Other = &a;
    ab->m_Twin = ba;
    ba->m_Twin = ab;
    return {ab, ba};
}

// A twin pair of exit links between sectors of two locations, registered in
// the locations' exits and the pathfinder's exit links (a's first).
inline std::pair<PATH_EXIT_LINK*, PATH_EXIT_LINK*> LinkExit(PATHFINDER& pathfinder, PATH_SECTOR& a, PATH_SECTOR& b,
                                                          int direction)
{
    float r[4];
    CrossingStrip(a, b, direction, r);
    auto there = std::make_unique<PATH_EXIT_LINK>(r[0], r[1], r[2], r[3]);
    CrossingStrip(b, a, (direction + 2) & 3, r);
    auto back = std::make_unique<PATH_EXIT_LINK>(r[0], r[1], r[2], r[3]);
    there->m_Flags = direction | PATH_LINK_EXIT;
    back->m_Flags = ((direction + 2) & 3) | PATH_LINK_EXIT;
    auto* ab = static_cast<PATH_EXIT_LINK*>(a.AddLink(std::move(there)));
    auto* ba = static_cast<PATH_EXIT_LINK*>(b.AddLink(std::move(back)));
    ab->m_Other = &b;
    ba->m_Other = &a;
    ab->m_Twin = ba;
    ba->m_Twin = ab;
    ab->m_OtherLocation = b.m_Location;
    ba->m_OtherLocation = a.m_Location;
    a.m_Location->AddExit(ab);
    b.m_Location->AddExit(ba);
    pathfinder.AddExitLink(ab);
    pathfinder.AddExitLink(ba);
    return {ab, ba};
}

// A new empty location with its bounds.
inline PATH_LOCATION& AddPathLocation(PATHFINDER& pathfinder, float minX, float minZ, float maxX, float maxZ)
{
    auto location = std::make_unique<PATH_LOCATION>();
    location->m_MinX = minX;
    location->m_MinZ = minZ;
    location->m_MaxX = maxX;
    location->m_MaxZ = maxZ;
    return *pathfinder.AddLocation(std::move(location));
}

// Two rooms through a doorway: room 0 is [0,4] x [0,2] in two sectors
// ([0,2] and [2,4], linked), room 1 is [4,8] x [0,2] in one sector; the
// doorway at x = 4 joins room 0's second sector to room 1. Exit distances
// and a closed route table are filled in as generation would.
struct TWO_ROOMS
{
    explicit TWO_ROOMS(PATHFINDER& pathfinder)
    {
        PATH_LOCATION& room0 = AddPathLocation(pathfinder, 0, 0, 4, 2);
        PATH_LOCATION& room1 = AddPathLocation(pathfinder, 4, 0, 8, 2);
        m_West = AddLevelSector(room0, 0, 0, 2, 2);
        m_Middle = AddLevelSector(room0, 2, 0, 4, 2);
        m_East = AddLevelSector(room1, 4, 0, 8, 2);
        LinkSectors(*m_West, *m_Middle, PATH_DIRECTION_PLUS_X);
        auto exits = LinkExit(pathfinder, *m_Middle, *m_East, PATH_DIRECTION_PLUS_X);
        m_Out = exits.first;
        m_In = exits.second;
        m_West->SetExitDistance(0, 2.9f);
        m_Middle->SetExitDistance(0, 0.9f);
        m_East->SetExitDistance(0, 1.9f);
        pathfinder.AllocateRouteTable(2);
        for (int l = 0; l < 2; ++l)
            for (int m = 0; m < 2; ++m)
                *pathfinder.GetRoute(l, m) = PATH_ROUTE_ENTRY{0.0f, m};
    }
    PATH_SECTOR* m_West = nullptr;
    PATH_SECTOR* m_Middle = nullptr;
    PATH_SECTOR* m_East = nullptr;
    PATH_EXIT_LINK* m_Out = nullptr;
    PATH_EXIT_LINK* m_In = nullptr;
};

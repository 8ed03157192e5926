/*
 * Answers the pathfinder's questions by reading the game and its world at the moment of the call.
 * A location index is a place in the game's location list, and a plate's section number is
 * compared with that same index. The lists handed in for plates, obstacles and doors are emptied
 * first, so a missing game gives an empty result. GetObstacles works in lists kept by the object,
 * so two calls on one source must not overlap.
 */
#include "world/game_path_source.h"

#include <algorithm>
#include <cmath>

#include "core/diagnostics.h"
#include "core/property.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/location.h"
#include "objects/controller.h"
#include "world/game_world.h"
#include "world/world_entry.h"

namespace
{

const char* NameOf(const GAME_OBJECT* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// Null without a game, so callers need to test the list alone.
POINTER_ARRAY<GAME_OBJECT>* KindList(const GAME_WORLD& owner, int kind)
{
    GAME* game = owner.GetGame();
    return game ? game->GetKindList(kind) : nullptr;
}

// An index out of range and a slot that holds no LOCATION both give null; a caller that must tell
// them apart compares the index with GetLocationCount.
LOCATION* LocationAt(const GAME_WORLD& owner, int index)
{
    POINTER_ARRAY<GAME_OBJECT>* locations = KindList(owner, KIND_LOCATION);
    if (!locations || index < 0 || index >= locations->GetCount())
        return nullptr;
    return dynamic_cast<LOCATION*>(locations->GetAt(index));
}

// A "PF_" value of the location, read only when it is there.
template <typename VALUE, typename READ>
void ReadTuning(LOCATION& location, const char* name, VALUE& value, READ read)
{
    if (PROPERTY* property = location.GetProperties().Find(name))
        value = read(property->GetValue());
}
} // namespace

int GAME_PATH_SOURCE::GetLocationCount() const
{
    POINTER_ARRAY<GAME_OBJECT>* locations = KindList(m_Owner, KIND_LOCATION);
    return locations ? locations->GetCount() : 0;
}

bool GAME_PATH_SOURCE::GetLocationInfo(int index, PATH_LOCATION_INFO& info) const
{
    // The defaults go in first, because ReadTuning leaves a value alone when the location lacks
    // the property.
    info = PATH_LOCATION_INFO();
    LOCATION* location = LocationAt(m_Owner, index);
    if (!location)
    {
        // A slot of the list that holds no location keeps its index.
        info.m_Valid = false;
        return index >= 0 && index < GetLocationCount();
    }
    info.m_Name = NameOf(location);
    info.m_Valid = location->GetBoundingBox(info.m_BoxMin, info.m_BoxMax);
    ReadTuning(*location, "PF_MaxSector", info.m_MaxSector, [](const TYPED_VALUE& v) { return v.AsInt(); });
    ReadTuning(*location, "PF_WalkableDot", info.m_WalkableDot, [](const TYPED_VALUE& v) { return v.AsFloat(); });
    ReadTuning(*location, "PF_CellHeight", info.m_CellHeight, [](const TYPED_VALUE& v) { return v.AsFloat(); });
    ReadTuning(*location, "PF_MaxStep", info.m_MaxStep, [](const TYPED_VALUE& v) { return v.AsFloat(); });
    ReadTuning(*location, "PF_CellWidthScale", info.m_CellWidthScale,
               [](const TYPED_VALUE& v) { return v.AsFloat(); });
    return true;
}

void GAME_PATH_SOURCE::GetBlankingPlates(int location, std::vector<PATH_BOX>& boxes) const
{
    boxes.clear();
    for (int i = 0; i < m_Owner.GetBlankingPlateCount(); ++i)
    {
        const GAME_WORLD_PLATE& plate = m_Owner.GetBlankingPlate(i);
        // A plate without an entry has no box in the world to report.
        if (plate.m_Section != location || !plate.m_Entry)
            continue;
        const WORLD_ENTRY& entry = *plate.m_Entry;
        if (!IsFinite(entry.m_BoxMin) || !IsFinite(entry.m_BoxMax) || entry.m_BoxMin.x > entry.m_BoxMax.x)
            continue;
        boxes.push_back({entry.m_BoxMin, entry.m_BoxMax});
    }
}

void GAME_PATH_SOURCE::GetObstacles(const VECTOR3& centre, float radius, std::vector<PATH_OBSTACLE>& obstacles) const
{
    obstacles.clear();
    GAME* game = m_Owner.GetGame();
    // std::isfinite also turns away NaN, which the test for a negative radius would let through.
    if (!game || !IsFinite(centre) || !std::isfinite(radius) || radius < 0.0f)
        return;
    POINTER_ARRAY<GAME_OBJECT>& found = m_Found;
    // The list still holds what the previous call found.
    found.RemoveRange(0, found.GetCount());
    game->FindObjectsInSphere(centre, radius, found, nullptr, false);
    std::vector<const GAME_OBJECT*>& seen = m_Seen;
    seen.clear();
    for (GAME_OBJECT* object : found)
    {
        // Most of what stands near is no obstacle, whichever entry named it.
        GAME_ENTITY* entity = AsEntity(object);
        // The flag is tested before the search through the seen list, so that linear search runs
        // for flagged entities alone.
        if (!entity || !entity->GetObstacleFlag())
            continue;
        // The sphere query names an object once per entry it meets.
        if (std::find(seen.begin(), seen.end(), object) != seen.end())
            continue;
        seen.push_back(object);
        if (entity->CanWalkThrough() || !entity->IsActive() || !entity->IsInWorld())
            continue;
        VECTOR3 minimum, maximum;
        if (!entity->GetBoundingBox(minimum, maximum))
            continue;
        if (!IsFinite(minimum) || !IsFinite(maximum) || minimum.x > maximum.x || minimum.y > maximum.y ||
            minimum.z > maximum.z)
        {
            LogMessage("GAME_PATH_SOURCE: the box of \"%s\" is not usable; it blocks no walking\n", NameOf(object));
            continue;
        }
        PATH_OBSTACLE obstacle;
        // A box from (0, 0, 0) to (2, 4, 6) gives the centre (1, 2, 3) and the radii (1, 2, 3).
        obstacle.m_Centre = (minimum + maximum) * 0.5f;
        obstacle.m_Radii = (maximum - minimum) * 0.5f;
        obstacle.m_Owner = object;
        obstacles.push_back(obstacle);
    }
}

void GAME_PATH_SOURCE::GetDoors(std::vector<PATH_DOOR>& doors) const
{
    doors.clear();
    POINTER_ARRAY<GAME_OBJECT>* list = KindList(m_Owner, KIND_DOOR);
    if (!list)
        return;
    for (GAME_OBJECT* object : *list)
    {
        auto* door = dynamic_cast<GAME_ENTITY*>(object);
        bool open = false;
        // A door whose open state cannot be told is left out rather than reported as closed.
        if (!door || !door->IsInWorld() || !GetDoorOpenState(door, open))
            continue;
        PATH_DOOR record;
        door->GetPosition(record.m_Position);
        // A door without a box gets one of no size at its position.
        if (!door->GetBoundingBox(record.m_BoxMin, record.m_BoxMax))
            record.m_BoxMin = record.m_BoxMax = record.m_Position;
        if (!IsFinite(record.m_Position))
            continue;
        record.m_Open = open;
        doors.push_back(record);
    }
}

uint32_t GAME_PATH_SOURCE::GetFrameStamp() const
{
    return m_Owner.GetFrameStamp();
}

int GAME_PATH_SOURCE::GetLocationIndexAt(const VECTOR3& point) const
{
    const int count = GetLocationCount();
    for (int i = 0; i < count; ++i)
    {
        LOCATION* location = LocationAt(m_Owner, i);
        if (!location)
            continue;
        VECTOR3 minimum, maximum;
        if (!location->GetBoundingBox(minimum, maximum))
            continue;
        // The upper edge is left to the neighbour: with boxes from 0 to 10 and from 10 to 20 in x,
        // the point x = 10 falls in the second alone. Height is not tested, and where boxes
        // overlap the lower index wins.
        if (point.x >= minimum.x && point.x < maximum.x && point.z >= minimum.z && point.z < maximum.z)
            return i;
    }
    return -1;
}

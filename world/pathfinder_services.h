#pragma once
// What the entities ask of the pathfinder of the world they stand in.

class PATHFINDER;
class VECTOR3;
class WORLD;

// The nearest free walkable spot for a box of `extents` around `point`, from
// the pathfinder of the world; false when there is none, or when no
// pathfinder serves the world.
bool FindNearestWalkablePoint(WORLD* world, const VECTOR3& point, const VECTOR3& extents, VECTOR3& spot);

// The pathfinder that answers for a world (a GAME_WORLD names its own when
// its world loads); null takes the world's pathfinder away. Worlds that
// are gone must be taken away.
void SetWorldPathfinder(const WORLD* world, PATHFINDER* pathfinder);
PATHFINDER* GetWorldPathfinder(const WORLD* world);

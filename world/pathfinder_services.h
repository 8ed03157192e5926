#pragma once
// What the entities ask of the pathfinder before it joins.

class VECTOR3;
class WORLD;

// The nearest free walkable spot for a box of `extents` around `point`;
// false (logged once) until the pathfinder joins.
bool FindNearestWalkablePoint(WORLD* world, const VECTOR3& point, const VECTOR3& extents, VECTOR3& spot);

#pragma once
// Helpers of the world's ellipsoid queries (WORLD::SweepEllipsoid,
// WORLD::SlideEllipsoid, WORLD::TestEllipsoid).

#include "core/vector3.h"

class MESH;

// True for a normal steep enough to stand on.
bool IsFloorNormal(const VECTOR3& normal);
// The slide steps the last sweep took (at most 10 per movement).
int GetEllipsoidSlideSteps();
// The mesh the player (an object-grid entry of kind 1) is swept as when the
// entry grid is on: the stock sphere, set by the application.
void SetPlayerCollisionShape(MESH* sphere);

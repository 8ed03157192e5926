#pragma once
// Helpers of the world's visibility and sky drawing that need no device.
// The marking, the portal walk and the skybox drawing are WORLD methods
// (world/world.h).

#include "core/vector3.h"

// Faces of a skybox, in the order of its face textures.
enum SKYBOX_FACE
{
    SKYBOX_FACE_TOP,    // +y
    SKYBOX_FACE_BOTTOM, // -y
    SKYBOX_FACE_LEFT,   // -x
    SKYBOX_FACE_RIGHT,  // +x
    SKYBOX_FACE_FRONT,  // +z
    SKYBOX_FACE_BACK,   // -z
    SKYBOX_FACE_COUNT
};

// The margin by which a face may lie behind the view and still be drawn,
// widening with the aspect of the viewport (0.05 at 4:3).
float SkyboxFaceMargin(float viewportWidth, float viewportHeight);

// Which faces a view along `forward` (unit) can see; the number chosen.
int ChooseSkyboxFaces(const VECTOR3& forward, float viewportWidth, float viewportHeight,
                      bool faces[SKYBOX_FACE_COUNT]);

// Stands where the batch drawing has nothing to do for a batch.
void EmptyBatchHook();

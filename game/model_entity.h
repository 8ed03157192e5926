#pragma once
// Answers shared by the entities that are placed through a model node of their
// own (characters and props): the node holds their rotation, position and
// scale, so both kinds read and write it the same way. Each helper accepts a
// null model, as an entity without a loaded object has none.

#include <memory>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/vector3.h"

class GAME_ENTITY;
class SCENE_NODE;
class WORLD;
class WORLD_ENTRY;

// Rows 0, 1 and 2 of the rotation are the right, up and forward axes. An axis
// with a NaN in it is refused: it would spread to everything drawn below.
void SetModelAxis(SCENE_NODE* model, int row, const VECTOR3& axis);
void SetModelOrientation(SCENE_NODE* model, const MATRIX& rotation);
// The rotation with the position as translation; identity without a model.
MATRIX GetModelTransform(const SCENE_NODE* model);
// The model's scale; unit size without a model.
VECTOR3 GetModelSize(const SCENE_NODE* model);
// False without a model, so the caller falls back to its stored position.
bool GetModelPosition(const SCENE_NODE* model, VECTOR3& out);
// The entity's model becomes `node`. A root put above the old model owns it
// through its children, so the old model is then let go rather than deleted;
// otherwise it is deleted and the new node leaves any parent it had.
void ReplaceModel(std::unique_ptr<SCENE_NODE>& model, SCENE_NODE* node);

// The checks before a model-backed entity joins its world, the messages naming
// its kind ("character", "prop"). An entry left from a world that is gone is
// forgotten on the way. Returns the world to join, or null once reported.
WORLD* FindWorldToJoin(GAME_ENTITY& entity, const SCENE_NODE* model, const char* noun, WORLD_ENTRY*& entry,
                       WORLD*& entryWorld);
// The six face planes of the entity's live world entry; false without one.
bool GetEntryFacePlanes(const WORLD_ENTRY* entry, PLANE (&planes)[6]);
// Reports that the world refused the model.
void ReportWorldEntryFailure(const SCENE_NODE* model, const char* noun);

/*
 * Reads and writes the rotation, position and scale of an entity's model node, and handles the
 * steps around it: checking that the entity may join a world, reporting a refusal, and swapping
 * the node. Nothing is stored here; the state lives in the node and in the pointers a caller
 * passes by reference. A caller goes on to create a world entry only when FindWorldToJoin returns
 * a world.
 */
#include "game/model_entity.h"

#include "app/app_frame.h"
#include "game/game_entity.h"
#include "scene/scene_node.h"
#include "world/world_entry.h"

void SetModelAxis(SCENE_NODE* model, int row, const VECTOR3& axis)
{
  if (model && IsFinite(axis))
  {
    model->m_Rotation.SetRow(row, axis);
    model->MarkChanged();
  }
}

void SetModelOrientation(SCENE_NODE* model, const MATRIX& rotation)
{
  if (model)
    model->SetRotation(rotation);
}

MATRIX GetModelTransform(const SCENE_NODE* model)
{
  MATRIX m;
  if (!model)
    return m;
  m.CopyRotation(model->m_Rotation);
  m.SetTranslation(model->m_Position);
  return m;
}

VECTOR3 GetModelSize(const SCENE_NODE* model)
{
  return model ? model->m_Scale : VECTOR3(1.0f, 1.0f, 1.0f);
}

bool GetModelPosition(const SCENE_NODE* model, VECTOR3& out)
{
  if (!model)
    return false;
  out = model->m_Position;
  return true;
}

WORLD* FindWorldToJoin(GAME_ENTITY& entity, const SCENE_NODE* model, const char* noun, WORLD_ENTRY*& entry,
                       WORLD*& entryWorld)
{
  // This test comes before the entry pointers are cleared, so a live entry is not forgotten. Once
  // cleared, they stay null even if a later check fails.
  if (entity.IsInWorld())
  {
    APP_FRAME::ReportError("Can't add %s to world - already has world entry, suggesting it's already in the world",
                           noun);
    return nullptr;
  }
  // An entry of a world that is gone went with it.
  entry = nullptr;
  entryWorld = nullptr;
  if (!model)
  {
    APP_FRAME::ReportError("Can't add %s to world because it doesn't have an object", noun);
    return nullptr;
  }
  WORLD* world = entity.GetPlacement().GetScene();
  if (!world)
    APP_FRAME::ReportError("Can't add %s to world because world doesn't exist", noun);
  return world;
}

bool GetEntryFacePlanes(const WORLD_ENTRY* entry, PLANE (&planes)[6])
{
  if (!entry)
    return false;
  for (int i = 0; i < 6; ++i)
    planes[i] = entry->m_FacePlanes[i];
  return true;
}

void ReportWorldEntryFailure(const SCENE_NODE* model, const char* noun)
{
  const char* name = model ? model->GetName() : nullptr;
  APP_FRAME::ReportError("Failed to create %s world entry for object \"%s\"", noun, name ? name : "");
}

void ReplaceModel(std::unique_ptr<SCENE_NODE>& model, SCENE_NODE* node)
{
  // Resetting the pointer to the node it already holds would delete that node.
  if (node == model.get())
    return;
  // A node under another parent is detached before the pointer takes it, so that it does not end
  // up with two owners.
  if (model && node && IsNodeInTree(node, model.get()))
    (void)model.release();
  else if (node && node->GetParent())
    node->SetParent(nullptr);
  model.reset(node);
}

/*
 * Prepares an owner's model for animation, reads clips for it and lists the clip files a packaged
 * game needs. LoadControllerAnimation in the header builds on the clip reader here.
 */
#include "objects/controller_animation.h"

#include "characters/ase_animation.h"
#include "core/path_utils.h"
#include "game/game_entity.h"
#include "game/game_object.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

SCENE_NODE* GetPosedOwnerModel(GAME_ENTITY* owner)
{
  SCENE_NODE* model = owner ? owner->GetModel() : nullptr;
  if (!model)
    return nullptr;
  // The new pose is stored in the model, so later calls reuse it instead of building another.
  if (!model->m_Pose)
    model->m_Pose = CreatePoseFromHierarchy(model);
  return model->m_Pose ? model : nullptr;
}

std::unique_ptr<ANIM_CLIP> LoadControllerClip(const std::string& name, FILEREADER* source)
{
  return source && !name.empty() ? LoadAseAnimation(name.c_str(), source, nullptr) : nullptr;
}

void AddRequiredAnimationFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const std::string& text,
                              FILEREADER* source)
{
  char changed[4096];
  // The name is listed only if the extension change succeeds within the buffer.
  if (!text.empty() && ChangeFileExtension(changed, sizeof changed, text.c_str(), ASE_FILE_EXTENSION))
    AddRequiredFile(names, sources, changed, source);
}

#pragma once
// Clips a controller plays on its owner's model: ".ase" files read through
// the owner's kind folder, each played by a node kept for the controller's
// whole life.

#include <memory>
#include <new>
#include <string>

#include "characters/anim_clip.h"
#include "core/pointer_array.h"

class FILEREADER;
class GAME_ENTITY;
class SCENE_NODE;

// The owner's model, given a pose over its hierarchy when it has none; null
// when there is no model or no pose can be made.
SCENE_NODE* GetPosedOwnerModel(GAME_ENTITY* owner);

enum CONTROLLER_ANIMATION_RESULT : int
{
  CONTROLLER_ANIMATION_LOADED = 0,
  CONTROLLER_ANIMATION_NO_CLIP = 1, // missing or unreadable
  CONTROLLER_ANIMATION_NO_NODE = 2, // no model, or the node could not be made
};

// The clip `name` read through `source`; null when there is no source or the
// file cannot be read. Names come from games: they reach the disk only
// through the source, never through the working folder.
std::unique_ptr<ANIM_CLIP> LoadControllerClip(const std::string& name, FILEREADER* source);

// Reads clip `name` through `source` into `clip` and makes `node` play it on
// `model`, kept (not deleted when it ends) and started.
template <class NODE_CLASS>
CONTROLLER_ANIMATION_RESULT LoadControllerAnimation(const std::string& name, FILEREADER* source, SCENE_NODE* model,
                                                    std::unique_ptr<ANIM_CLIP>& clip, std::unique_ptr<NODE_CLASS>& node)
{
  // The node plays the clip: it goes first.
  node.reset();
  clip = LoadControllerClip(name, source);
  if (!clip)
    return CONTROLLER_ANIMATION_NO_CLIP;
  if (!model)
    return CONTROLLER_ANIMATION_NO_NODE;
  node.reset(new (std::nothrow) NODE_CLASS(clip.get(), model));
  if (!node)
    return CONTROLLER_ANIMATION_NO_NODE;
  node->SetAutoDelete(false);
  node->Start(0.0f);
  return CONTROLLER_ANIMATION_LOADED;
}

// Adds the ".ase" file an animation property names (`text`, as the game
// gives it) to the files a packaged game needs, read from `source`.
void AddRequiredAnimationFile(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources, const std::string& text,
                              FILEREADER* source);

// Assembling a character's model from its head, torso and legs files.
#include "characters/body_parts.h"

#include <cstring>
#include <memory>

#include "core/file_reader.h"
#include "core/path_utils.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
constexpr const char* HEAD_SUFFIX = "_Head.obj";
constexpr const char* TORSO_SUFFIX = "_Torso.obj";
constexpr const char* LEGS_SUFFIX = "_Legs.obj";
constexpr size_t NAME_BUFFER = BODY_PART_NAME_LIMIT + 1;

using NODE_PTR = std::unique_ptr<SCENE_NODE>;

NODE_PTR LoadPart(const char* fileName, FILEREADER* source, FILEREADER* textureSource)
{
  return NODE_PTR(LoadObjectFile(fileName, source, textureSource));
}

// Takes the named node out of a part model; the rest of the model goes.
// Null when the model has no such node.
NODE_PTR TakeMesh(NODE_PTR model, const char* name)
{
  SCENE_NODE* node = FindNodeByName(model.get(), name);
  if (!node)
    return nullptr;
  if (node == model.get())
    return model;
  node->SetParent(nullptr);
  return NODE_PTR(node);
}

// Puts `mesh` in the placeholder's slot of its parent's child list and hands
// back the placeholder, detached.
NODE_PTR Splice(SCENE_NODE* placeholder, NODE_PTR mesh)
{
  SCENE_NODE* parent = placeholder->GetParent();
  const int index = parent->GetChildren().IndexOf(placeholder);
  SCENE_NODE* placed = mesh.release();
  parent->GetChildren()[index] = placed;
  placed->m_Parent = parent;
  placeholder->m_Parent = nullptr;
  return NODE_PTR(placeholder);
}

int CountBones(SCENE_NODE* node)
{
  if (!node)
    return 0;
  int count = node->HasKind(NODE_KIND_BONE) ? 1 : 0;
  for (int i = 0; i < node->GetChildCount(); ++i)
    count += CountBones(node->GetChild(i));
  return count;
}

int CountBones(const POSE& pose)
{
  int count = 0;
  for (int i = 0; i < pose.GetCount(); ++i)
    if (pose.m_Bones[i].m_Node && pose.m_Bones[i].m_Node->HasKind(NODE_KIND_BONE))
      ++count;
  return count;
}
} // namespace

bool FormBodyPartFileName(const char* name, const char* suffix, char* out, size_t size)
{
  if (!out || size == 0)
    return false;
  out[0] = '\0';
  if (!name || !*name || !suffix)
    return false;
  const size_t limit = size - 1 < BODY_PART_NAME_LIMIT ? size - 1 : BODY_PART_NAME_LIMIT;
  if (std::strstr(name, suffix))
  {
    if (std::strlen(name) > limit)
      return false;
    std::memcpy(out, name, std::strlen(name) + 1);
    return true;
  }
  // Game properties may hold any length: a name too long is refused whole.
  if (std::strlen(name) > limit || !ChangeFileExtension(out, limit + 1, name, nullptr))
  {
    out[0] = '\0';
    return false;
  }
  const size_t stem = std::strlen(out);
  if (stem == 0 || stem + std::strlen(suffix) > limit)
  {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out + stem, suffix, std::strlen(suffix) + 1);
  return true;
}

SCENE_NODE* AssembleCharacterModel(FILEREADER* source, const char* headName, const char* torsoName,
                                   const char* legsName, FILEREADER* textureSource, SCENE_NODE* previousModel)
{
  char headFile[NAME_BUFFER];
  char torsoFile[NAME_BUFFER];
  char legsFile[NAME_BUFFER];
  if (!source || !FormBodyPartFileName(headName, HEAD_SUFFIX, headFile, sizeof(headFile)) ||
      !FormBodyPartFileName(torsoName, TORSO_SUFFIX, torsoFile, sizeof(torsoFile)) ||
      !FormBodyPartFileName(legsName, LEGS_SUFFIX, legsFile, sizeof(legsFile)))
    return nullptr;

  // One clone serves the three loads; it and every part loaded go with the
  // owners below on whatever path this leaves by.
  std::unique_ptr<FILEREADER> clone(source->Clone());
  if (!clone)
    return nullptr;
  NODE_PTR model = LoadPart(headFile, clone.get(), textureSource);
  if (!model)
    return nullptr;
  SCENE_NODE* torsoPlaceholder = FindNodeByName(model.get(), BODY_PART_TORSO_MESH);
  SCENE_NODE* legsPlaceholder = FindNodeByName(model.get(), BODY_PART_LEGS_MESH);

  NODE_PTR torsoModel = LoadPart(torsoFile, clone.get(), textureSource);
  NODE_PTR legsModel = LoadPart(legsFile, clone.get(), textureSource);
  if (!torsoModel || !legsModel)
    return nullptr;
  NODE_PTR torso = TakeMesh(std::move(torsoModel), BODY_PART_TORSO_MESH);
  NODE_PTR legs = TakeMesh(std::move(legsModel), BODY_PART_LEGS_MESH);
  if (!torso || !legs)
    return nullptr;

  // Each placeholder needs a parent to hand its slot over, and neither may
  // hold the other (splicing one would carry the other away).
  if (!torsoPlaceholder || !legsPlaceholder || !torsoPlaceholder->GetParent() || !legsPlaceholder->GetParent() ||
      IsDescendantNode(torsoPlaceholder, legsPlaceholder) || IsDescendantNode(legsPlaceholder, torsoPlaceholder))
    return nullptr;
  NODE_PTR oldTorso = Splice(torsoPlaceholder, std::move(torso));
  NODE_PTR oldLegs = Splice(legsPlaceholder, std::move(legs));

  if (!previousModel)
    return model.release();

  // A head cannot be swapped for one with another skeleton.
  const int previousBones = previousModel->m_Pose ? CountBones(*previousModel->m_Pose) : CountBones(previousModel);
  if (previousBones != CountBones(model.get()))
    return nullptr;
  if (previousModel->GetChildCount() > 0)
    model->SetPosition(previousModel->GetChild(0)->m_Position);
  return model.release();
}

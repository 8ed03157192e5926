// A character's three body-part files from anywhere, put together as a
// character puts its model together: the input holds the head, torso and
// legs files one after another, each part after the first begun by the
// marker line below (a part that is missing is empty). A model that comes
// back holds both parts' meshes where the head's placeholders were; it poses,
// and a second assembly over it as the previous body (a costume change)
// agrees with it on the skeleton or is refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "characters/body_parts.h"
#include "objects/particle_effect.h"
#include "scene/mesh_copy_stream.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
constexpr std::string_view PART_MARKER = "\n--next part--\n";

// The torso and legs meshes each sit where one placeholder sat.
bool HoldsBothParts(SCENE_NODE* model)
{
  for (const char* name : {BODY_PART_TORSO_MESH, BODY_PART_LEGS_MESH})
  {
    SCENE_NODE* mesh = FindNodeByName(model, name);
    if (!mesh || mesh == model || !IsDescendantNode(model, mesh))
      return false;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SetParticleNodeFactory(CreateParticleNode);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i)
  {
    const size_t at = i < 2 ? input.find(PART_MARKER) : std::string_view::npos;
    parts[i] = input.substr(0, at);
    input = at == std::string_view::npos ? std::string_view() : input.substr(at + PART_MARKER.size());
  }
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("fuzz_Head.obj", parts[0].data(), parts[0].size());
  source.AddFile("fuzz_Torso.obj", parts[1].data(), parts[1].size());
  source.AddFile("fuzz_Legs.obj", parts[2].data(), parts[2].size());

  std::unique_ptr<SCENE_NODE> model(AssembleCharacterModel(&source, "fuzz", "fuzz", "fuzz", nullptr, nullptr));
  if (!model)
    return 0;
  if (!HoldsBothParts(model.get()))
    __builtin_trap();
  if (POSE* pose = CreatePoseFromHierarchy(model.get()))
    pose->ApplyToNodes();

  // The same parts again over the first model: the skeleton is the same, so
  // the change is taken, and the new body poses too.
  std::unique_ptr<SCENE_NODE> again(
    AssembleCharacterModel(&source, "fuzz_Head.obj", "fuzz_Torso.obj", "fuzz_Legs.obj", nullptr, model.get()));
  if (!again || !HoldsBothParts(again.get()))
    __builtin_trap();
  if (POSE* pose = CreatePoseFromHierarchy(again.get()))
    pose->ApplyToNodes();
  return 0;
}

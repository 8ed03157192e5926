#pragma once
// The armed guide's gun in the tests of shooting: a small gun whose muzzle's
// down axis (the way shots leave it) is the barrel, the model's forward axis,
// so that a gun the hand turns to a target fires at it. It is written into
// the sample's data as "RayGun.pickup", the gun the guide's entry names.
// Its body and muzzle are made by helpers other guns' tests use too.
// Also the guide's frame without his locomotion, for tests where the hall's
// steering would walk him about.

#include <filesystem>
#include <memory>
#include <string>

#include "characters/anim_basic_nodes.h"
#include "characters/character.h"
#include "game/dataset.h"
#include "game/palette_entry.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/sample_objects.h"
#include "scene/scene_node.h"
#include "tests/objects/object_test_support.h"

// The pickup lines that make the gun a weapon without a rate limit.
inline const std::string TEST_GUN_WEAPON_LINES = "Weapon Type=Ray Gun\r\nWeapon Rate=0\r\n";

// A gun's model: the stock box scaled to `bodyScale` (slim along +z) under a
// group named "Gun"; null when the stock box cannot be built.
inline std::unique_ptr<SCENE_NODE> BuildTestGunBody(const VECTOR3& bodyScale)
{
  std::unique_ptr<SCENE_NODE> root(new GROUP_NODE());
  root->SetName("Gun");
  SCENE_NODE* body = BuildStockObject(2);
  if (!body)
    return nullptr;
  body->SetParent(root.get());
  body->SetScale(bodyScale);
  return root;
}

// A muzzle node of that name at `position` on the gun, which owns it.
inline SCENE_NODE* AddTestGunMuzzle(SCENE_NODE* gun, const char* name, const VECTOR3& position)
{
  SCENE_NODE* muzzle = new GROUP_NODE();
  muzzle->SetName(name);
  muzzle->SetParent(gun);
  muzzle->SetPosition(position);
  return muzzle;
}

// Writes the gun's model and its pickup entry into the data folder; `extra`
// ends the entry (the weapon lines, or others a test needs).
inline bool WriteTestGunWith(const std::filesystem::path& data, const std::string& extra)
{
  const std::filesystem::path props = data / GetPaletteKindFolder(PALETTE_PICKUP);
  std::unique_ptr<SCENE_NODE> root = BuildTestGunBody(VECTOR3(0.05f, 0.05f, 0.2f));
  if (!root)
    return false;
  SCENE_NODE* muzzle = AddTestGunMuzzle(root.get(), "Gun_Emitter", VECTOR3(0.0f, 0.0f, 0.15f));
  MATRIX down;
  down.SetRow(1, VECTOR3(0.0f, 0.0f, -1.0f));
  down.SetRow(2, VECTOR3(0.0f, 1.0f, 0.0f));
  muzzle->SetRotation(down);
  if (!SaveObjectFileAt(root.get(), (props / "held_gun.obj").string().c_str()))
    return false;
  WriteTestText(props / "RayGun.pickup",
                "Name=Ray Gun\r\nObject=held_gun.obj\r\nOn pickup=Add to Inventory\r\nState=In World\r\nOwner=\r\n"
                "Reappear After=10\r\nReappear Timer=0\r\nWeight=1\r\n" +
                    extra);
  return true;
}

// The gun as a weapon (a CHARACTER_TEST_SESSION's extra writer).
inline bool WriteTestGun(const std::filesystem::path& data)
{
  return WriteTestGunWith(data, TEST_GUN_WEAPON_LINES);
}

// The character's frames without his locomotion: the graph, the pose, then
// the behaviours.
inline void RunFramesWithoutLocomotion(CHARACTER* character, int count, float seconds)
{
  for (int i = 0; i < count; ++i)
  {
    POSE* pose = character->GetModel()->m_Pose;
    for (int r = 0; r < CHARACTER_ROOT_COUNT; ++r)
      if (EMPTY_NODE* root = character->GetRoot(r))
        root->Update(seconds, pose);
    POSE::ApplyToNodes(pose);
    character->UpdateBehaviours(seconds);
  }
}

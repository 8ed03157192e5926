#pragma once
// VERTEXDEFORMER_CONTROLLER: deforms one mesh of the owner's model (the node
// "Mesh Name" names) through the shape modifiers stored with it. Each
// modifier is weighted by an owner property of its own name; a change of any
// weight re-applies all modifiers, once, in the next update. The rule method
// "Reset" puts every weight to 0 and the mesh back to rest at once.

#include <cstdint>

#include "objects/controller.h"

class MESH_MODIFIER;
class SCENE_NODE;

class VERTEXDEFORMER_CONTROLLER : public CONTROLLER
{
public:
  explicit VERTEXDEFORMER_CONTROLLER(GAME_ENTITY* owner);
  ~VERTEXDEFORMER_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;

  // The rule method handler; 1.
  int ResetMethod();

  bool IsDirty() const { return m_Dirty != 0; }
  SCENE_NODE* GetMeshNode() const { return m_MeshNode; }
  const POINTER_ARRAY<PROPERTY>& GetWeightProperties() const { return m_WeightProperties; }
  int GetModifierCount() const { return m_Modifiers ? m_Modifiers->GetCount() : 0; }

private:
  void LeaveProperties();

  POINTER_ARRAY<MESH_MODIFIER>* m_Modifiers = nullptr;
  POINTER_ARRAY<PROPERTY> m_WeightProperties;
  int32_t m_Dirty = 1;
  int32_t m_Listening = 1;
  PROPERTY* m_RecalcNormalsProperty = nullptr;
  PROPERTY* m_MeshNameProperty = nullptr;
  SCENE_NODE* m_MeshNode = nullptr;
};

// The mesh deformer: one weight property per shape modifier of a mesh, and
// the modifiers re-applied once after the weights change.
#include "objects/vertex_deformer_controller.h"

#include <cmath>

#include "app/app_frame.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/game_entity.h"
#include "scene/mesh.h"
#include "scene/mesh_modifier.h"
#include "scene/scene_node.h"

namespace
{
constexpr const char* MESH_NAME_PROPERTY = "Mesh Name";
constexpr const char* DEFAULT_MESH_NAME = "Basic_Face";
constexpr const char* RECALC_NORMALS_PROPERTY = "Recalc Normals";
// Far beyond any shape a modifier is made for; keeps the vertices finite
// whatever number a game stores.
constexpr float WEIGHT_LIMIT = 1000.0f;

// A weight that is not a number reads 0 (AsFloat); one that is no finite
// number reads 0 too, so that no vertex is sent to infinity.
float ReadWeight(const PROPERTY* property)
{
  const float weight = property ? property->GetValue().AsFloat() : 0.0f;
  if (!std::isfinite(weight))
    return 0.0f;
  return std::fmax(-WEIGHT_LIMIT, std::fmin(WEIGHT_LIMIT, weight));
}
} // namespace

VERTEXDEFORMER_CONTROLLER::VERTEXDEFORMER_CONTROLLER(GAME_ENTITY* owner)
    : CONTROLLER(owner, CONTROLLER_VERTEX_DEFORMER)
{
}

VERTEXDEFORMER_CONTROLLER::~VERTEXDEFORMER_CONTROLLER()
{
  LeaveProperties();
}

void VERTEXDEFORMER_CONTROLLER::LeaveProperties()
{
  for (PROPERTY* weight : m_WeightProperties)
    if (weight)
      weight->RemoveCallback(this);
  m_WeightProperties.Clear();
}

bool VERTEXDEFORMER_CONTROLLER::Initialise()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  if (!model)
    return false;
  LeaveProperties();
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_MeshNameProperty = properties.AddDefault(MESH_NAME_PROPERTY, TYPED_VALUE(DEFAULT_MESH_NAME));
  if (!m_MeshNameProperty)
  {
    ReportMissingProperty();
    return false;
  }
  const char* meshName = m_MeshNameProperty->GetValue().GetText();
  m_MeshNode = meshName && *meshName ? FindNodeByName(model, meshName) : nullptr;
  MESH* mesh = m_MeshNode ? m_MeshNode->GetMesh() : nullptr;
  if (!mesh)
    return false;
  m_Modifiers = &mesh->m_Modifiers;
  if (m_Modifiers->IsEmpty())
    return false;

  for (MESH_MODIFIER* modifier : *m_Modifiers)
  {
    PROPERTY* weight = modifier ? properties.AddDefault(modifier->GetName(), TYPED_VALUE(0.0f)) : nullptr;
    if (!weight)
    {
      ReportMissingProperty();
      return false;
    }
    weight->AddCallback(this);
    m_WeightProperties.Append(weight);
  }
  m_RecalcNormalsProperty = properties.AddDefault(RECALC_NORMALS_PROPERTY, TYPED_VALUE(false), PROPERTY::HIDDEN);
  if (!m_RecalcNormalsProperty)
  {
    ReportMissingProperty();
    return false;
  }

  // Registered once nothing can fail any more: a refused controller is
  // destroyed, and a method left behind would call into it. A "Reset" of an
  // earlier controller keeps the name (the table says so in the log).
  RegisterMethod(m_Owner->GetMethodTable(), "Reset", "%s resets", this, &VERTEXDEFORMER_CONTROLLER::ResetMethod);
  m_Listening = 1;
  // The first update applies the stored weights.
  m_Dirty = 1;
  return true;
}

bool VERTEXDEFORMER_CONTROLLER::Update(float seconds)
{
  // The shape follows the weights alone.
  (void)seconds;
  if (!m_Enabled || !m_Dirty || !m_Modifiers)
    return true;
  const int count = m_Modifiers->GetCount();
  for (int i = 0; i < count; ++i)
  {
    MESH_MODIFIER* modifier = (*m_Modifiers)[i];
    if (modifier)
      modifier->Update(ReadWeight(i < m_WeightProperties.GetCount() ? m_WeightProperties[i] : nullptr), i == 0);
  }
  if (m_RecalcNormalsProperty && m_RecalcNormalsProperty->GetValue().AsBool() && m_MeshNode)
    if (MESH* mesh = m_MeshNode->GetMesh())
      mesh->RecomputeNormals();
  m_Dirty = 0;
  return true;
}

void VERTEXDEFORMER_CONTROLLER::Reset()
{
  m_Listening = 0;
  const int count = m_Modifiers ? m_Modifiers->GetCount() : 0;
  for (int i = 0; i < m_WeightProperties.GetCount(); ++i)
  {
    if (PROPERTY* weight = m_WeightProperties[i])
      weight->SetValue(TYPED_VALUE(0.0f));
    if (i < count && (*m_Modifiers)[i])
      (*m_Modifiers)[i]->Update(0.0f, true);
  }
  m_Listening = 1;
}

int VERTEXDEFORMER_CONTROLLER::ResetMethod()
{
  Reset();
  return 1;
}

int VERTEXDEFORMER_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!m_Listening || !property)
    return 0;
  for (PROPERTY* weight : m_WeightProperties)
    if (weight == property)
    {
      m_Dirty = 1;
      break;
    }
  return 0;
}

int VERTEXDEFORMER_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  for (int i = 0; i < m_WeightProperties.GetCount(); ++i)
    if (m_WeightProperties[i] == property)
      m_WeightProperties[i] = nullptr;
  if (property == m_RecalcNormalsProperty)
    m_RecalcNormalsProperty = nullptr;
  if (property == m_MeshNameProperty)
    m_MeshNameProperty = nullptr;
  return 0;
}

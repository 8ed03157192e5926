// The electricity controller: an arc that runs while "Electricity State" is
// true, which follows "State" through the two labels.
#include "objects/electricity_controller.h"

#include <new>
#include <string>

#include "core/property.h"
#include "core/property_manager.h"
#include "game/game_entity.h"
#include "objects/lightning_emitter.h"
#include "objects/particle_effect.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_entry.h"

namespace
{
// The arc: a single bolt.
constexpr int ARC_EFFECT_TYPE = 4;
constexpr int COMPARE_EQUALS = 0;

// The sub-object a text names; none for an empty text.
SCENE_NODE* FindSubObject(SCENE_NODE* model, const PROPERTY* name)
{
  if (!model || !name)
    return nullptr;
  const std::string text = name->GetValue().AsText();
  return text.empty() ? nullptr : FindNodeByName(model, text.c_str());
}
} // namespace

ELECTRICITY_CONTROLLER::ELECTRICITY_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_ELECTRICITY) {}

ELECTRICITY_CONTROLLER::~ELECTRICITY_CONTROLLER()
{
  LeaveProperties();
  LeaveScene();
}

void ELECTRICITY_CONTROLLER::LeaveProperties()
{
  if (m_ElectricityState)
    m_ElectricityState->RemoveCallback(this);
  if (m_State)
    m_State->RemoveCallback(this);
  m_ElectricityState = nullptr;
  m_Origin = nullptr;
  m_Target = nullptr;
  m_State = nullptr;
  m_RunningLabel = nullptr;
  m_StoppedLabel = nullptr;
}

bool ELECTRICITY_CONTROLLER::Initialise()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  if (!model)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_ElectricityState = properties.Find("Electricity State");
  if (!m_ElectricityState)
  {
    LeaveProperties();
    ReportMissingProperty();
    return false;
  }
  m_ElectricityState->AddCallback(this);
  m_Origin = properties.Find("Origin");
  m_OriginNode = FindSubObject(model, m_Origin);
  m_Target = properties.Find("Target");
  m_TargetNode = FindSubObject(model, m_Target);
  m_State = properties.Find("State");
  if (m_State)
    m_State->AddCallback(this);
  m_RunningLabel = properties.Find("Running Label");
  m_StoppedLabel = properties.Find("Stopped Label");
  if (!m_State || !m_RunningLabel || !m_StoppedLabel)
  {
    LeaveProperties();
    m_OriginNode = nullptr;
    m_TargetNode = nullptr;
    ReportMissingProperty();
    return false;
  }
  FollowState();
  if (IsRunning())
    Start();
  return true;
}

bool ELECTRICITY_CONTROLLER::IsRunning() const
{
  return m_ElectricityState && m_ElectricityState->GetValue().AsBool();
}

void ELECTRICITY_CONTROLLER::FollowState()
{
  if (!m_State || !m_ElectricityState)
    return;
  // Any other "State" leaves the arc as it is.
  if (m_RunningLabel && m_State->Compare(COMPARE_EQUALS, m_RunningLabel->GetValue()))
    m_ElectricityState->SetValue(TYPED_VALUE(true));
  else if (m_StoppedLabel && m_State->Compare(COMPARE_EQUALS, m_StoppedLabel->GetValue()))
    m_ElectricityState->SetValue(TYPED_VALUE(false));
}

int ELECTRICITY_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_ElectricityState)
  {
    if (IsRunning())
      Start();
    else
      RemoveFromWorld();
  }
  else if (property == m_State)
    FollowState();
  return 0;
}

int ELECTRICITY_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_ElectricityState)
    m_ElectricityState = nullptr;
  if (property == m_Origin)
    m_Origin = nullptr;
  if (property == m_Target)
    m_Target = nullptr;
  if (property == m_State)
    m_State = nullptr;
  if (property == m_RunningLabel)
    m_RunningLabel = nullptr;
  if (property == m_StoppedLabel)
    m_StoppedLabel = nullptr;
  return 0;
}

LIGHTNING_EMITTER* ELECTRICITY_CONTROLLER::GetBolt() const
{
  return m_Effect ? dynamic_cast<LIGHTNING_EMITTER*>(m_Effect->GetEmitter()) : nullptr;
}

void ELECTRICITY_CONTROLLER::PlaceEnds()
{
  LIGHTNING_EMITTER* bolt = GetBolt();
  if (!bolt || !m_Owner)
    return;
  // The node stands where the arc starts.
  bolt->m_Origin = m_OriginNode ? m_OriginNode->GetWorldPosition() : m_Owner->GetPosition();
  m_Effect->SetPosition(bolt->m_Origin);
  // The target is followed whether or not the arc starts at a sub-object.
  if (m_TargetNode)
  {
    bolt->m_Target = m_TargetNode->GetWorldPosition();
    bolt->m_HasTarget = 1;
  }
}

bool ELECTRICITY_CONTROLLER::Start()
{
  if (!m_Effect)
  {
    m_Effect.reset(new (std::nothrow) PARTICLE_EFFECT(ARC_EFFECT_TYPE));
    if (!m_Effect)
      return false;
  }
  LIGHTNING_EMITTER* bolt = GetBolt();
  if (!bolt)
    return false;
  PlaceEnds();
  // The arc keeps its shape and only follows its ends.
  bolt->m_Restrike = 0;
  if (m_Owner && m_Owner->IsInWorld())
    AddToWorld();
  return true;
}

bool ELECTRICITY_CONTROLLER::AddToWorld()
{
  LIGHTNING_EMITTER* bolt = GetBolt();
  if (!bolt || !m_Owner)
    return true;
  // The bolt's strikes pass through the owner itself.
  bolt->m_OwnerEntry = m_Owner->GetWorldEntry();
  if (IsRunning() && !IsShown())
    if (WORLD* scene = m_Owner->GetScene())
    {
      m_Added = scene->AddObject(m_Effect.get(), 0, true);
      m_AddedTo = m_Added ? scene : nullptr;
    }
  return true;
}

void ELECTRICITY_CONTROLLER::LeaveScene()
{
  // A world replaced since took the entry with it.
  if (m_Added && m_Owner && m_Owner->GetScene() == m_AddedTo)
    m_AddedTo->RemoveObject(m_Effect.get());
  m_Added = nullptr;
  m_AddedTo = nullptr;
}

bool ELECTRICITY_CONTROLLER::RemoveFromWorld()
{
  LeaveScene();
  // The owner's entry goes with it; the bolt must not keep it.
  if (LIGHTNING_EMITTER* bolt = GetBolt())
    bolt->m_OwnerEntry = nullptr;
  return true;
}

bool ELECTRICITY_CONTROLLER::IsShown() const
{
  return m_Added && m_Owner && m_Owner->GetScene() == m_AddedTo;
}

bool ELECTRICITY_CONTROLLER::Update(float seconds)
{
  (void)seconds;
  if (!IsEnabled() || !m_Effect)
    return true;
  // The bolt itself re-forms when the renderer draws the effect node.
  PlaceEnds();
  return true;
}

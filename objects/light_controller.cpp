// The lamp controller: a point light that fades on and off over a second.
#include "objects/light_controller.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "app/app_frame.h"
#include "core/method_table.h"
#include "core/property.h"
#include "game/game_entity.h"
#include "scene/scene_node.h"
#include "world/world.h"
#include "world/world_materials.h"

namespace
{
// A range beyond this is not a lamp's; a text that big is taken as bad data.
constexpr float LARGEST_LIGHT_RANGE = 100000.0f;

} // namespace

// The light is a member whose address is later given to the world, so it has to be taken out there
// before this controller's memory goes.
LIGHT_CONTROLLER::LIGHT_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_LIGHT)
{
  m_Light.m_WorldShadows = false;
  m_Light.m_ObjectShadows = false;
  // Nothing is lit before the first update has placed the light.
  m_Light.m_Enabled = false;
}

// Undoes both kinds of registration, the property callbacks and the world's pointer to m_Light,
// since either would otherwise point at a deleted controller.
LIGHT_CONTROLLER::~LIGHT_CONTROLLER()
{
  LeaveProperties();
  if (m_InWorld && m_Owner)
    if (WORLD* world = m_Owner->GetScene())
      world->RemoveDynamicLight(&m_Light);
}

// Also serves as the undo step when Initialise fails halfway. Clearing the pointers makes a second
// call harmless. "Light Range" has no callback to remove, because Initialise subscribes only to
// the other two.
void LIGHT_CONTROLLER::LeaveProperties()
{
  if (m_State)
    m_State->RemoveCallback(this);
  if (m_LightDummy)
    m_LightDummy->RemoveCallback(this);
  m_State = nullptr;
  m_LightDummy = nullptr;
  m_LightRange = nullptr;
}

// "State" and "Light Range" are required, while "Light Dummy" may be absent, in which case the
// lamp sits at the prop's own position.
bool LIGHT_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_LightDummy = properties.Find("Light Dummy");
  m_State = properties.Find("State");
  if (!m_State)
  {
    // No callback has been added yet, so clearing the pointer is enough here.
    m_LightDummy = nullptr;
    ReportMissingProperty();
    return false;
  }
  // Clearing first keeps a repeated call from listing "On" and "Off" twice.
  m_State->ClearChoices();
  m_State->AddChoice(TYPED_VALUE("On"));
  m_State->AddChoice(TYPED_VALUE("Off"));
  m_State->AddCallback(this);
  m_State->SetFlags(m_State->GetFlags() & ~PROPERTY::HIDDEN);
  if (m_LightDummy)
    m_LightDummy->AddCallback(this);
  m_LightRange = properties.Find("Light Range");
  if (!m_LightRange)
  {
    // Callbacks are already in place by now, so this exit has to take them back.
    LeaveProperties();
    ReportMissingProperty();
    return false;
  }
  FindDummyNode();
  // Registered last, so a failed Initialise leaves no rule method bound to this controller.
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Turn On", "%s turns on", this, &LIGHT_CONTROLLER::TurnOn);
  RegisterMethod(methods, "Turn Off", "%s turns off", this, &LIGHT_CONTROLLER::TurnOff);
  RegisterMethod(methods, "Toggle Light", "%s toggles", this, &LIGHT_CONTROLLER::ToggleLight);
  return true;
}

// Anything but "On" counts as off, including a missing property or a null text.
bool LIGHT_CONTROLLER::IsStateOn() const
{
  const char* text = m_State ? m_State->GetValue().GetText() : nullptr;
  return text && strcasecmp(text, "On") == 0;
}

float LIGHT_CONTROLLER::ReadRange() const
{
  if (!m_LightRange)
    return 0.0f;
  // Read as text, so "5", "5.0" and a number property all serve.
  const char* text = m_LightRange->GetValue().GetText();
  if (!text)
    return 0.0f;
  // Text that doesn't start with a number parses as 0. "-3", "inf" and "nan" also end as 0, and
  // "250000" is cut to 100000.
  const float range = std::strtof(text, nullptr);
  if (!std::isfinite(range) || range < 0.0f)
    return 0.0f;
  return range > LARGEST_LIGHT_RANGE ? LARGEST_LIGHT_RANGE : range;
}

void LIGHT_CONTROLLER::FindDummyNode()
{
  m_DummyNode = nullptr;
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  const char* name = m_LightDummy ? m_LightDummy->GetValue().GetText() : nullptr;
  // An empty name means the prop itself, not a node that happens to be unnamed.
  if (model && name && *name)
    m_DummyNode = FindNodeByName(model, name);
}

void LIGHT_CONTROLLER::StartFade(int state)
{
  if (state == TURNING_ON)
  {
    if (m_LightState == TURNING_ON)
      return; // already on its way: restarting would drop it to dark
    if (m_LightState == TURNING_OFF)
      m_FadeClock = m_FadeTime - m_FadeClock; // on from the level reached
    else
      m_FadeClock = 0.0f;
  }
  else
  {
    // Mirroring the clock keeps the brightness steady when the direction turns. At 0.3 s into a
    // one second fade on, the level is 0.3; the clock becomes 0.7, and fading off gives 1 - 0.7 =
    // 0.3 again.
    if (m_LightState == TURNING_ON)
      m_FadeClock = m_FadeTime - m_FadeClock;
    else
      m_FadeClock = 0.0f;
  }
  // One long frame can push the clock past the fade time before the state changes, which makes the
  // mirrored value negative.
  if (m_FadeClock < 0.0f)
    m_FadeClock = 0.0f;
  m_LightState = state;
}

int LIGHT_CONTROLLER::TurnOn()
{
  if (m_LightState != ON)
    StartFade(TURNING_ON);
  return 1;
}

int LIGHT_CONTROLLER::TurnOff()
{
  if (m_LightState == ON)
    StartFade(TURNING_OFF);
  return 1;
}

// Works in mid-fade too: a lamp still brightening starts to dim from its current level, and the
// other way round.
int LIGHT_CONTROLLER::ToggleLight()
{
  if (m_LightState == TURNING_ON || m_LightState == ON)
    StartFade(TURNING_OFF);
  else
    StartFade(TURNING_ON);
  return 1;
}

int LIGHT_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_LightDummy)
  {
    FindDummyNode();
  }
  else if (property == m_State)
  {
    if (IsStateOn())
      TurnOn();
    else
      TurnOff();
  }
  return 0;
}

int LIGHT_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_State)
    m_State = nullptr;
  // The node was found through this property's name, so it goes too and the light returns to the
  // prop's position.
  if (property == m_LightDummy)
  {
    m_LightDummy = nullptr;
    m_DummyNode = nullptr;
  }
  if (property == m_LightRange)
    m_LightRange = nullptr;
  return 0;
}

// Jumps straight to the end state without a fade; the next Update brings the light itself into
// line.
void LIGHT_CONTROLLER::Reset()
{
  m_LightState = IsStateOn() ? ON : OFF;
}

bool LIGHT_CONTROLLER::AddToWorld()
{
  WORLD* world = m_Owner ? m_Owner->GetScene() : nullptr;
  // Refusing a second call keeps the same light from being added to the world twice.
  if (m_InWorld || !world)
    return false;
  world->AddDynamicLight(&m_Light);
  m_LightState = IsStateOn() ? ON : OFF;
  m_Light.m_Enabled = m_LightState != OFF;
  m_InWorld = true;
  return true;
}

bool LIGHT_CONTROLLER::RemoveFromWorld()
{
  WORLD* world = m_Owner ? m_Owner->GetScene() : nullptr;
  if (!m_InWorld || !world)
    return false;
  world->RemoveDynamicLight(&m_Light);
  // The state isn't remembered across a removal: AddToWorld reads "State" afresh.
  m_LightState = OFF;
  m_InWorld = false;
  return true;
}

bool LIGHT_CONTROLLER::Update(float seconds)
{
  // While disabled, the clock stands still and a fade waits where it was.
  if (!IsEnabled())
    return true;
  // A frame time that is not a number would stop the fade for good.
  if (std::isfinite(seconds) && seconds > 0.0f)
    m_FadeClock += seconds;
  // Stays 1 for a steady lamp and for the frame in which a fade on completes.
  float level = 1.0f;
  if (m_LightState == TURNING_OFF)
  {
    if (m_FadeClock < m_FadeTime)
      level = 1.0f - m_FadeClock / m_FadeTime;
    else
      m_LightState = OFF;
  }
  else if (m_LightState == TURNING_ON)
  {
    if (m_FadeClock < m_FadeTime)
      level = m_FadeClock / m_FadeTime;
    else
      m_LightState = ON;
  }
  // Comes after the transitions above, so the light goes dark in the same frame its fade off ends.
  m_Light.m_Enabled = m_LightState != OFF;
  if (m_LightState == OFF)
  {
    m_Level = 0.0f;
    return true;
  }
  m_Level = level;
  // Read again on each lit update, so the light follows a moving prop or an animated node.
  VECTOR3 position;
  if (m_DummyNode)
    position = m_DummyNode->GetWorldPosition();
  else
    m_Owner->GetPlacement().GetPosition(position);
  // Range and colours shrink together: with "Light Range" at 5 and the fade half done, the range
  // passed is 2.5. Reading the range here also lets an edit show on the next lit update without a
  // callback.
  m_Light.SetPoint(position, ReadRange() * level, ScaleColourValue(m_Diffuse, level), ScaleColourValue(m_Specular, level),
                   ScaleColourValue(m_Ambient, level), 0.0f, 1.0f, 0.0f);
  return true;
}

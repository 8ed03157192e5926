// The door controller: the five-state machine, its animations and the rule
// methods.
#include "objects/door_controller.h"

#include <cmath>
#include <new>
#include <string>
#include <strings.h>

#include "app/app_frame.h"
#include "characters/anim_clip.h"
#include "characters/clip_node.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/property.h"
#include "core/property_manager.h"
#include "game/game_entity.h"
#include "objects/controller_animation.h"
#include "objects/controller_report.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
constexpr const char* OPEN_SPEED_PROPERTY = "Door Open Speed";
constexpr const char* CLOSE_SPEED_PROPERTY = "Door Close Speed";
constexpr const char* DOOR_STATE_PROPERTY = "Door State";
// Index 0 is opening and index 1 closing. m_Clips, m_Nodes and GetNode use the same order, so the
// entries must not be swapped.
constexpr const char* DOOR_ANIMATION_PROPERTIES[2] = {"Opening Animation", "Closing Animation"};

constexpr const char* STATE_OPEN = "Open";
constexpr const char* STATE_CLOSED = "Closed";
constexpr const char* STATE_LOCKED = "Locked";

// The end of a clip: ".ase" clips are played on a time normalised to 0..1.
constexpr float CLIP_END = 1.0f;

// The comparison ignores case, so two spellings of one file name count as the same entry. Null
// entries in the list are skipped.
bool HasName(const POINTER_ARRAY<char>& names, const char* name)
{
  for (const char* known : names)
    if (known && strcasecmp(known, name) == 0)
      return true;
  return false;
}
} // namespace

DOOR_CONTROLLER::DOOR_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_DOOR) {}

DOOR_CONTROLLER::~DOOR_CONTROLLER()
{
  // The property holds this controller as a callback, so it has to be unregistered before the
  // controller goes, or a later write to "State" would call into a destroyed object.
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  ReleaseAnimations();
}

void DOOR_CONTROLLER::ReleaseAnimations()
{
  // Nodes before the clips they play.
  for (int i = 0; i < 2; ++i)
  {
    m_Nodes[i].reset();
    m_Clips[i].reset();
  }
}

CLIP_NODE* DOOR_CONTROLLER::GetNode(int index) const
{
  return index == 0 || index == 1 ? m_Nodes[index].get() : nullptr;
}

// Looked up through the owner on each call rather than cached, so it follows the model's current
// pose pointer. Null without an owner or a model.
POSE* DOOR_CONTROLLER::GetPose() const
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  return model ? model->m_Pose : nullptr;
}

bool DOOR_CONTROLLER::Initialise()
{
  SCENE_NODE* model = GetPosedOwnerModel(m_Owner);
  if (!model)
    return false;

  // Both flags are cleared first because the code below only ever sets them. A repeated
  // initialisation would otherwise keep the choice made for earlier animations.
  m_CloseByReversingOpening = 0;
  m_OpenByReversingClosing = 0;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  // A door is never rescaled through "Scale".
  if (PROPERTY* scale = properties.Find("Scale"))
  {
    scale->RemoveCallback(m_Owner);
    scale->SetFlags(scale->GetFlags() | PROPERTY::HIDDEN);
  }

  // A repeated initialisation leaves the old property before looking it up again, so the
  // controller is not registered twice.
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  m_StateProperty = properties.Find(STATE_PROPERTY);
  if (!m_StateProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_StateProperty->SetFlags(m_StateProperty->GetFlags() & ~PROPERTY::HIDDEN);
  // "Locked" is not among the choices offered, yet ReadState accepts it when it is written as
  // text.
  m_StateProperty->ClearChoices();
  m_StateProperty->AddChoice(TYPED_VALUE(STATE_CLOSED));
  m_StateProperty->AddChoice(TYPED_VALUE(STATE_OPEN));
  m_StateProperty->AddCallback(this);

  // The speeds are read every frame of a transition: a door whose data
  // lacks one could never finish that transition, so it is refused here.
  m_OpenSpeedProperty = properties.Find(OPEN_SPEED_PROPERTY);
  m_CloseSpeedProperty = properties.Find(CLOSE_SPEED_PROPERTY);
  if (!m_OpenSpeedProperty || !m_CloseSpeedProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_OpenSpeedProperty->SetFlags(m_OpenSpeedProperty->GetFlags() & ~PROPERTY::HIDDEN);
  m_CloseSpeedProperty->SetFlags(m_CloseSpeedProperty->GetFlags() & ~PROPERTY::HIDDEN);

  for (int i = 0; i < 2; ++i)
  {
    // The node is dropped before its clip here too, since a repeated initialisation may find both
    // still loaded.
    m_Nodes[i].reset();
    m_Clips[i].reset();
    const std::string name = PropertyText(properties.Find(DOOR_ANIMATION_PROPERTIES[i]));
    // An empty name is allowed and leaves this slot without a node. A name that is given but fails
    // to load refuses the whole door.
    if (name.empty())
      continue;
    // Kept and reused for every transition.
    switch (LoadControllerAnimation(name, GetOwnerKindFolder(), model, m_Clips[i], m_Nodes[i]))
    {
    case CONTROLLER_ANIMATION_LOADED:
      break;
    case CONTROLLER_ANIMATION_NO_CLIP:
      ReportControllerProblem("Unable to load animation state %d, %s\n", i, name.c_str());
      return false;
    case CONTROLLER_ANIMATION_NO_NODE:
      ReportControllerProblem("Unable to create acton for animation state %d, %s\n", i, name.c_str());
      return false;
    }
  }
  if (!m_Nodes[0] && !m_Nodes[1])
    return false;
  // At least one node exists here, so at most one flag gets set. With only an opening clip the
  // door closes by playing node 0 from 1 down to 0.
  if (!m_Nodes[1])
    m_CloseByReversingOpening = 1;
  else if (!m_Nodes[0])
    m_OpenByReversingClosing = 1;

  // Registered once nothing can fail any more: a refused controller is
  // destroyed, and methods left behind would call into it.
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Open", "%s opens", this, &DOOR_CONTROLLER::Open);
  RegisterMethod(methods, "Close", "%s closes", this, &DOOR_CONTROLLER::Close);
  RegisterMethod(methods, "Toggle Open/Close", "%s toggles state", this, &DOOR_CONTROLLER::Toggle);

  if (PROPERTY* doorState = properties.Find(DOOR_STATE_PROPERTY))
  {
    // Read once below rather than twice through the callback.
    m_WritingState = 1;
    // The initial "Door State" replaces whatever "State" held, before the state is read from it.
    m_StateProperty->SetValue(doorState->GetValue());
    m_WritingState = 0;
  }
  // The result is not checked: with an unknown text m_State keeps its value, which is DOOR_CLOSED
  // in a new controller, and the door takes that pose.
  ReadState();
  ApplyStatePose();
  return true;
}

void DOOR_CONTROLLER::StartNode(CLIP_NODE* node, bool atEnd, bool evaluate)
{
  if (!node)
    return;
  node->Start(0.0f);
  if (atEnd)
    node->SetTime(CLIP_END);
  if (evaluate)
    node->Update(0.0f, GetPose());
}

void DOOR_CONTROLLER::SetState(int request)
{
  if (request == DOOR_OPENING)
  {
    if (m_State != DOOR_OPEN)
    {
      // m_NextState is what Update requests when the clip ends. Open, Close and Toggle may
      // overwrite it during the move to queue the opposite one.
      m_State = DOOR_OPENING;
      m_NextState = DOOR_OPEN;
    }
  }
  else if (request == DOOR_CLOSING)
  {
    if (m_State != DOOR_CLOSED)
    {
      m_State = DOOR_CLOSING;
      m_NextState = DOOR_CLOSED;
    }
  }
  else if (request >= DOOR_CLOSED && request <= DOOR_LOCKED)
    m_State = request;
  else
    return;

  // This also runs when the request was refused above. Asking an open door to open leaves m_State
  // at DOOR_OPEN and just applies the open pose again.
  switch (m_State)
  {
  case DOOR_OPENING:
    // The closing clip runs from open at 0 to closed at 1, so opening with it starts at its end.
    // The pose is not evaluated here; the next Update moves the door.
    if (m_OpenByReversingClosing)
      StartNode(m_Nodes[1].get(), true, false);
    else
      StartNode(m_Nodes[0].get(), false, false);
    break;
  case DOOR_CLOSING:
    if (m_CloseByReversingOpening)
      StartNode(m_Nodes[0].get(), true, false);
    else
      StartNode(m_Nodes[1].get(), false, false);
    break;
  case DOOR_CLOSED:
  case DOOR_OPEN:
    ApplyStatePose();
    break;
  default:
    break;
  }
  WriteStateText();
}

void DOOR_CONTROLLER::WriteStateText()
{
  if (!m_StateProperty)
    return;
  const char* text = STATE_CLOSED;
  // The text names the destination as soon as a move starts: an opening door already reads "Open",
  // a closing one "Closed".
  if (m_State == DOOR_OPENING || m_State == DOOR_OPEN)
    text = STATE_OPEN;
  else if (m_State == DOOR_LOCKED)
    text = STATE_LOCKED;
  // The guard keeps OnPropertyChangeCallback from reading the text back. Without it, "Open"
  // written at the start of opening would turn DOOR_OPENING into DOOR_OPEN and cut the animation
  // off.
  m_WritingState = 1;
  m_StateProperty->SetValue(TYPED_VALUE(text));
  m_WritingState = 0;
}

bool DOOR_CONTROLLER::ReadState()
{
  const std::string text = PropertyText(m_StateProperty);
  if (strcasecmp(text.c_str(), STATE_OPEN) == 0)
    m_State = DOOR_OPEN;
  else if (strcasecmp(text.c_str(), STATE_CLOSED) == 0)
    m_State = DOOR_CLOSED;
  else if (strcasecmp(text.c_str(), STATE_LOCKED) == 0)
    m_State = DOOR_LOCKED;
  else
  {
    const char* name = m_Owner ? m_Owner->GetName() : nullptr;
    ReportControllerProblem("Invalid state for door %s %s\n", name ? name : "", text.c_str());
    return false;
  }
  return true;
}

void DOOR_CONTROLLER::ApplyStatePose()
{
  switch (m_State)
  {
  case DOOR_CLOSED:
  case DOOR_LOCKED:
    // The start of opening, or the end of closing.
    if (m_CloseByReversingOpening)
      StartNode(m_Nodes[0].get(), false, true);
    else
      StartNode(m_Nodes[1].get(), true, true);
    break;
  case DOOR_OPEN:
    // The start of closing, or the end of opening.
    if (m_OpenByReversingClosing)
      StartNode(m_Nodes[1].get(), false, true);
    else
      StartNode(m_Nodes[0].get(), true, true);
    break;
  default:
    break;
  }
  // Runs in moving states too, where no node is restarted and the pose is passed to the model's
  // nodes as it stands.
  POSE::ApplyToNodes(GetPose());
}

CLIP_NODE* DOOR_CONTROLLER::GetTransitionNode(bool& backwards) const
{
  if (m_State == DOOR_OPENING)
  {
    backwards = m_OpenByReversingClosing != 0;
    return m_Nodes[backwards ? 1 : 0].get();
  }
  // Any state but DOOR_OPENING is treated as closing, so the result has meaning only during a
  // transition, the one time Update asks for it.
  backwards = m_CloseByReversingOpening != 0;
  return m_Nodes[backwards ? 0 : 1].get();
}

bool DOOR_CONTROLLER::Update(float seconds)
{
  if (!m_Enabled || (m_State != DOOR_OPENING && m_State != DOOR_CLOSING))
    return true;
  bool backwards = false;
  CLIP_NODE* node = GetTransitionNode(backwards);
  const PROPERTY* speedProperty = m_State == DOOR_OPENING ? m_OpenSpeedProperty : m_CloseSpeedProperty;
  const float speed = speedProperty ? speedProperty->GetValue().AsFloat() : 0.0f;
  // Speed is in clip lengths per second. At speed 2 and 0.25 seconds a frame the step is 0.5, so a
  // forward clip goes 0, 0.5, 1 and ends on the second update.
  const float step = speed * seconds;
  bool ended = !node;
  if (!ended && !(std::isfinite(step) && step >= 0.0f))
  {
    // A speed from the game that is not a number, infinite or negative
    // would sample the clip off its ends: the door completes the move.
    node->SetTime(backwards ? 0.0f : CLIP_END);
    node->Update(0.0f, GetPose());
    ended = true;
  }
  if (!ended)
  {
    node->Update(backwards ? -step : step, GetPose());
    // The ends differ: forward play stops on reaching 1, while backward play must pass below 0, so
    // a time of exactly 0 takes another update unless the node has become inactive.
    ended = !node->IsActive() || (backwards ? node->GetTime() < 0.0f : node->GetTime() >= CLIP_END);
  }
  // Normally this enters the resting state, which sets the exact end pose. With an opposite move
  // queued it starts that move instead, from the end just reached.
  if (ended)
    SetState(m_NextState);
  return true;
}

void DOOR_CONTROLLER::Reset()
{
  SetState(DOOR_CLOSED);
  for (auto& node : m_Nodes)
    if (node)
      node->Start(0.0f);
}

void DOOR_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  if (!m_Owner)
    return;
  for (const char* propertyName : DOOR_ANIMATION_PROPERTIES)
  {
    // Read from the owner's properties rather than from loaded clips, so this does not depend on
    // Initialise having run.
    const std::string text = PropertyText(m_Owner->GetProperties().Find(propertyName));
    if (!HasName(names, text.c_str()))
      AddRequiredAnimationFile(names, sources, text, GetOwnerKindFolder());
  }
}

int DOOR_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (property && property == m_StateProperty && !m_WritingState)
  {
    // A door locked by a rule stays in whatever pose it has; a door loaded
    // locked shows the closed pose (Initialise).
    if (ReadState() && m_State == DOOR_LOCKED)
      POSE::ApplyToNodes(GetPose());
    else
      ApplyStatePose();
  }
  return 0;
}

int DOOR_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  // Clearing the pointer stops the destructor and WriteStateText from using a property that is
  // gone.
  if (property == m_StateProperty)
    m_StateProperty = nullptr;
  if (property == m_OpenSpeedProperty)
    m_OpenSpeedProperty = nullptr;
  if (property == m_CloseSpeedProperty)
    m_CloseSpeedProperty = nullptr;
  return 0;
}

int DOOR_CONTROLLER::Open()
{
  switch (m_State)
  {
  case DOOR_CLOSED:
    SetState(DOOR_OPENING);
    break;
  // A repeated request during the move is ignored, so the clip is not started again from its
  // beginning.
  case DOOR_OPENING:
    break;
  default:
    // Reopens when the closing ends; waits while open or locked.
    m_NextState = DOOR_OPENING;
    break;
  }
  return 1;
}

int DOOR_CONTROLLER::Close()
{
  switch (m_State)
  {
  case DOOR_OPEN:
    SetState(DOOR_CLOSING);
    break;
  case DOOR_CLOSING:
    break;
  default:
    // During opening this queues the close: the door first opens fully, then Update passes
    // DOOR_CLOSING to SetState.
    m_NextState = DOOR_CLOSING;
    break;
  }
  return 1;
}

int DOOR_CONTROLLER::Toggle()
{
  switch (m_State)
  {
  case DOOR_CLOSED:
    SetState(DOOR_OPENING);
    break;
  case DOOR_OPEN:
    SetState(DOOR_CLOSING);
    break;
  case DOOR_OPENING:
    // The running move is not turned round midway. A second toggle during opening takes effect
    // only when the opening clip ends.
    m_NextState = DOOR_CLOSING;
    break;
  default:
    m_NextState = DOOR_OPENING;
    break;
  }
  return 1;
}

// TWO_STATE_ANIM_CONTROLLER: stopped, starting, running, stopping.
#include "objects/two_state_anim_controller.h"

#include <cmath>
#include <new>
#include <string>

#include "characters/anim_clip.h"
#include "characters/ase_animation.h"
#include "characters/cycle_node.h"
#include "core/diagnostics.h"
#include "core/method_table.h"
#include "core/path_utils.h"
#include "core/property_manager.h"
#include "game/game_entity.h"
#include "objects/controller_report.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

// Plays a prop's clips as a four-state machine kept in step with the prop's own properties.
// Initialise loads the clips, binds a node to each and enters the saved state; Update then
// advances the current phase and calls SetState with m_NextState when that phase ends. Start and
// Stop mostly queue a change, which Update carries out, while an edit of a watched property enters
// its state at once through ReadState. The shared pieces are m_NextState, the eased clock
// m_RunTime, and m_WritingState, which stops the controller's own property writes from re-entering
// SetState.
const char* const TWO_STATE_ANIMATION_PROPERTIES[TWO_STATE_SLOT_COUNT] = {"Running Animation", "Starting Animation",
                                                                          "Stopping Animation"};

namespace
{
constexpr const char* ANIMATION_SPEED = "Animation Speed";
constexpr const char* ANIMATION_STATE = "Animation State";
constexpr const char* STOP_IMMEDIATELY = "Stop Immediately";
constexpr const char* CURRENT_TIME = "Anim Current Time";
constexpr const char* START_METHOD_LABEL = "Start Method Label";
constexpr const char* STOP_METHOD_LABEL = "Stop Method Label";
// Clips shorter than this (seconds) are played as an instant change: their
// normalised time would divide by nothing.
constexpr float SHORTEST_CLIP = 0.001f;

// "%s changes state to <label>" with every "%" of the label doubled, since
// the sentence is later used as a format.
std::string MethodSentence(const char* label)
{
  // The leading "%s" stays single so it can still be filled in. A label "50% on" gives "%s changes
  // state to 50%% on"; a null label gives the prefix alone.
  std::string sentence = "%s changes state to ";
  for (const char* c = label; c && *c; ++c)
  {
    if (*c == '%')
      sentence += '%';
    sentence += *c;
  }
  return sentence;
}

void ClearHidden(PROPERTY* property)
{
  if (property)
    property->SetFlags(property->GetFlags() & ~PROPERTY::HIDDEN);
}
} // namespace

TWO_STATE_ANIM_CONTROLLER::TWO_STATE_ANIM_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_TWO_STATE_ANIM)
{
}

// The properties can outlive the controller, so its callbacks come off here. A property destroyed
// earlier has already set its pointer to null through OnPropertyDestroyCallback.
TWO_STATE_ANIM_CONTROLLER::~TWO_STATE_ANIM_CONTROLLER()
{
  if (m_AnimationStateProperty)
    m_AnimationStateProperty->RemoveCallback(this);
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  ReleaseAnimations();
}

void TWO_STATE_ANIM_CONTROLLER::ReleaseAnimations()
{
  // Nodes first: they refer to their clips.
  for (int i = 0; i < TWO_STATE_SLOT_COUNT; ++i)
  {
    m_Nodes[i].reset();
    m_Clips[i].reset();
  }
}

// Fails without an owner, a model or at least one animation name. It may run again on the same
// controller, so callbacks, nodes and clips of an earlier run are dropped before new ones are
// made.
bool TWO_STATE_ANIM_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  std::string names[TWO_STATE_SLOT_COUNT];
  bool any = false;
  // A missing property and an empty text mean the same: that slot has no animation. One name out
  // of three is enough to go on.
  for (int i = 0; i < TWO_STATE_SLOT_COUNT; ++i)
  {
    if (const PROPERTY* name = properties.Find(TWO_STATE_ANIMATION_PROPERTIES[i]))
      names[i] = name->GetValue().AsText();
    any = any || !names[i].empty();
  }
  SCENE_NODE* model = m_Owner->GetModel();
  if (!model || !any)
    return false;
  if (!model->m_Pose)
    model->m_Pose = CreatePoseFromHierarchy(model);

  // A second initialisation starts from clean callbacks.
  if (m_AnimationStateProperty)
    m_AnimationStateProperty->RemoveCallback(this);
  if (m_StateProperty)
    m_StateProperty->RemoveCallback(this);
  // Null pointers also switch OnPropertyChangeCallback off until the end of this method, and after
  // a failure below they keep the destructor from removing callbacks that were not added.
  m_AnimationStateProperty = m_StateProperty = nullptr;

  // The indices used below follow the order of requiredNames, so both must change together.
  PROPERTY* required[6] = {};
  const char* const requiredNames[6] = {ANIMATION_SPEED, "Starting Label", "Running Label",
                                        "Stopping Label", "Stopped Label", ANIMATION_STATE};
  for (int i = 0; i < 6; ++i)
  {
    required[i] = properties.Find(requiredNames[i]);
    if (!required[i])
    {
      ReportMissingProperty();
      return false;
    }
  }
  m_SpeedProperty = required[0];
  ClearHidden(m_SpeedProperty);
  m_StartingLabelProperty = required[1];
  m_RunningLabelProperty = required[2];
  m_StoppingLabelProperty = required[3];
  m_StoppedLabelProperty = required[4];
  PROPERTY* animationState = required[5];
  animationState->ClearChoices();
  animationState->AddChoice(m_StoppedLabelProperty->GetValue());
  animationState->AddChoice(m_StartingLabelProperty->GetValue());
  animationState->AddChoice(m_RunningLabelProperty->GetValue());
  animationState->AddChoice(m_StoppingLabelProperty->GetValue());

  PROPERTY* state = properties.AddDefault(STATE_PROPERTY, animationState->GetValue());
  if (!state)
  {
    ReportMissingProperty();
    return false;
  }
  // Written explicitly so that both properties hold the same text from here on, even if the
  // property existed with another value.
  state->SetValue(animationState->GetValue());
  state->ClearChoices();
  // Only the two resting states are offered here; the transitions can be chosen through "Animation
  // State" alone.
  state->AddChoice(m_StoppedLabelProperty->GetValue());
  state->AddChoice(m_RunningLabelProperty->GetValue());
  ClearHidden(state);
  m_StopImmediatelyProperty = properties.AddDefault(STOP_IMMEDIATELY, TYPED_VALUE(false), PROPERTY::HIDDEN);

  const PROPERTY* startLabel = properties.Find(START_METHOD_LABEL);
  const PROPERTY* stopLabel = properties.Find(STOP_METHOD_LABEL);
  if (!startLabel || !stopLabel)
  {
    ReportMissingProperty();
    return false;
  }
  FILEREADER* folder = GetOwnerKindFolder();
  // Old nodes must go before the loop replaces their clips, since a node refers to its clip.
  ReleaseAnimations();
  for (int i = 0; i < TWO_STATE_SLOT_COUNT; ++i)
  {
    // The slot stays null, and SetState, Update and GetPlayingNode fall back to another animation.
    if (names[i].empty())
      continue;
    m_Clips[i] = LoadAseAnimation(names[i].c_str(), folder, nullptr);
    if (!m_Clips[i])
      return false;
    m_Nodes[i].reset(new (std::nothrow) CYCLE_NODE(m_Clips[i].get(), model));
    if (!m_Nodes[i])
    {
      ReportControllerProblem("Unable to create acton for animation state %d, %s\n", i, names[i].c_str());
      return false;
    }
    // m_Nodes owns the node, so it must survive the Finish call in StopAtOnce and not delete
    // itself.
    m_Nodes[i]->SetAutoDelete(false);
    m_Nodes[i]->Start(0.0f);
  }
  // Remembered so that GetPosedModel can tell when the model has been given another pose and the
  // nodes need binding again.
  m_BoundPose = model->m_Pose;

  // The methods are registered once nothing can fail any more: the owner's
  // table would otherwise keep methods aimed at a controller it destroyed.
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  const std::string startName = startLabel->GetValue().AsText();
  const std::string stopName = stopLabel->GetValue().AsText();
  // A method without a name could never be called.
  if (!startName.empty())
    RegisterMethod(methods, startName.c_str(), MethodSentence(startName.c_str()).c_str(), this,
                   &TWO_STATE_ANIM_CONTROLLER::OnStart);
  if (!stopName.empty())
    RegisterMethod(methods, stopName.c_str(), MethodSentence(stopName.c_str()).c_str(), this,
                   &TWO_STATE_ANIM_CONTROLLER::OnStop);
  RegisterMethod(methods, "Toggle state", "%s toggles state", this, &TWO_STATE_ANIM_CONTROLLER::OnToggle);

  // Watch the two state properties only once everything they drive exists.
  m_AnimationStateProperty = animationState;
  m_StateProperty = state;
  m_AnimationStateProperty->AddCallback(this);
  m_StateProperty->AddCallback(this);

  // The saved playing position is read before entering the state, which
  // writes the new node's time over it.
  m_CurrentTimeProperty = properties.Find(CURRENT_TIME);
  const bool restore = m_CurrentTimeProperty != nullptr;
  const float saved = restore ? m_CurrentTimeProperty->GetValue().AsFloat() : 0.0f;
  // The result can be ignored: for a text that matches no label, ReadState keeps m_State and
  // writes its label back.
  ReadState();
  if (restore)
    ApplyTime(saved);
  else
    m_CurrentTimeProperty =
        properties.Create(CURRENT_TIME, TYPED_VALUE(0.0f), PROPERTY::READONLY | PROPERTY::HIDDEN);
  return true;
}

CYCLE_NODE* TWO_STATE_ANIM_CONTROLLER::GetNode(int slot) const
{
  return slot >= 0 && slot < TWO_STATE_SLOT_COUNT ? m_Nodes[slot].get() : nullptr;
}

ANIM_CLIP* TWO_STATE_ANIM_CONTROLLER::GetClip(int slot) const
{
  return slot >= 0 && slot < TWO_STATE_SLOT_COUNT ? m_Clips[slot].get() : nullptr;
}

// Turns an unusable length (not finite, or below SHORTEST_CLIP) into 0, so callers need one test,
// length > 0, before they divide by it. A clip of 0.0005 seconds therefore counts as 0 and its
// transition is instant.
float TWO_STATE_ANIM_CONTROLLER::GetNodeLength(const CYCLE_NODE* node)
{
  if (!node)
    return 0.0f;
  const float length = node->GetLength();
  return std::isfinite(length) && length >= SHORTEST_CLIP ? length : 0.0f;
}

// Without a speed property the animation plays at 1, its own speed.
float TWO_STATE_ANIM_CONTROLLER::GetSpeed() const
{
  // A speed that is not a number, or below 0, holds the animation where it
  // is rather than running a transition backwards for ever.
  const float speed = m_SpeedProperty ? m_SpeedProperty->GetValue().AsFloat() : 1.0f;
  return std::isfinite(speed) && speed > 0.0f ? speed : 0.0f;
}

// Stores the normalised time, which ApplyTime takes back after loading. During the first
// Initialise the property is not yet looked up, and nothing is stored.
void TWO_STATE_ANIM_CONTROLLER::StoreTime(CYCLE_NODE* node)
{
  if (node && m_CurrentTimeProperty)
    m_CurrentTimeProperty->SetValue(TYPED_VALUE(node->GetTime()));
}

void TWO_STATE_ANIM_CONTROLLER::StartNode(CYCLE_NODE* node)
{
  node->Start(0.0f);
  StoreTime(node);
}

void TWO_STATE_ANIM_CONTROLLER::SetNodeTime(CYCLE_NODE* node, float t)
{
  node->SetTime(t);
  StoreTime(node);
}

// Called before each pose write, because the pose can be replaced between frames. Comparing the
// pose pointer with m_BoundPose makes the usual case cheap.
SCENE_NODE* TWO_STATE_ANIM_CONTROLLER::GetPosedModel()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  if (!model)
    return nullptr;
  if (!model->m_Pose)
    model->m_Pose = CreatePoseFromHierarchy(model);
  if (model->m_Pose == m_BoundPose)
    return model;
  m_BoundPose = model->m_Pose;
  for (int i = 0; i < TWO_STATE_SLOT_COUNT; ++i)
  {
    CYCLE_NODE* node = m_Nodes[i].get();
    if (!node)
      continue;
    // Time and loop count are carried across Bind so that the animation does not jump. Update also
    // relies on the loop count to see that a loop has ended.
    const float time = node->GetTime();
    const int loops = node->GetLoopCount();
    node->Bind(m_Clips[i].get(), model);
    node->SetTime(time);
    node->SetLoopCount(loops);
  }
  return model;
}

// A positive dt plays forwards, a negative one backwards, and 0 shows the current time without
// moving. For a node that is measuring, the callers pass the position in the clip in seconds
// instead of a step.
void TWO_STATE_ANIM_CONTROLLER::Evaluate(CYCLE_NODE* node, float dt)
{
  SCENE_NODE* model = GetPosedModel();
  if (node && model)
    node->Update(dt, model->m_Pose);
}

// Differences up to 0.01 count as unscaled: a scale of 1.005 sets no flag, 1.02 does.
void TWO_STATE_ANIM_CONTROLLER::CheckOwnerScale()
{
  SCENE_NODE* model = m_Owner ? m_Owner->GetModel() : nullptr;
  // A scaled model's pose write must reach its world matrices.
  if (model && std::fabs(model->m_Scale.x - 1.0f) > 0.01f)
    model->m_TransformFlags |= TRANSFORM_OUT_OF_DATE;
}

// Enters a state at once, without playing the transition that leads to it: picks the node that
// shows the state, sets its time and writes the state's label. The two resting states also write
// their pose, except when the running loop itself is about to play; transitions leave the first
// pose to Update.
void TWO_STATE_ANIM_CONTROLLER::SetState(int state)
{
  // m_State is assigned only in this method, so this check keeps it within 0 to 3, which ReadState
  // needs when it indexes its labels.
  if (state < TWO_STATE_STOPPED || state > TWO_STATE_STOPPING)
    return;
  // These two tests look at the state being left, so they must come before m_State is assigned.
  // They also replace a queued transition: after a Stop during starting, m_NextState is
  // TWO_STATE_STOPPING, and without the change to TWO_STATE_STOPPED the stopping phase would enter
  // itself again and again.
  if (state == TWO_STATE_STARTING && m_State != TWO_STATE_RUNNING)
    m_NextState = TWO_STATE_RUNNING;
  if (state == TWO_STATE_STOPPING && m_State != TWO_STATE_STOPPED)
    m_NextState = TWO_STATE_STOPPED;
  m_State = state;

  CYCLE_NODE* running = m_Nodes[TWO_STATE_SLOT_RUNNING].get();
  CYCLE_NODE* starting = m_Nodes[TWO_STATE_SLOT_STARTING].get();
  CYCLE_NODE* stopping = m_Nodes[TWO_STATE_SLOT_STOPPING].get();
  // Entering a rest or the stop ends any stop still waiting, whichever
  // animation shows it, so it cannot fire again in a later run.
  if (state == TWO_STATE_STOPPED || state == TWO_STATE_STOPPING)
    m_StopRequested = 0;
  switch (state)
  {
  // The stopped look is the first frame of the starting clip, else the last frame of the stopping
  // clip (time 1), else the first frame of the loop.
  case TWO_STATE_STOPPED:
    if (starting)
    {
      StartNode(starting);
      Evaluate(starting, 0.0f);
    }
    else if (stopping)
    {
      StartNode(stopping);
      SetNodeTime(stopping, 1.0f);
      Evaluate(stopping, 0.0f);
    }
    else if (running)
    {
      m_RunTime = 0.0f;
      running->SetMeasuring(true);
      StartNode(running);
      Evaluate(running, 0.0f);
    }
    break;
  case TWO_STATE_STARTING:
    if (starting)
      StartNode(starting);
    else if (stopping)
    {
      // The stopping clip stands in for the missing one: it is set to its end, and Update runs it
      // backwards to 0.
      StartNode(stopping);
      SetNodeTime(stopping, 1.0f);
    }
    else if (running)
    {
      // With only the loop available the start is eased. m_RunTime is the clock of that easing,
      // and measuring is on because Update will pass positions, not steps.
      m_RunTime = 0.0f;
      running->SetMeasuring(true);
      StartNode(running);
    }
    break;
  // The running look is taken from the end of the starting clip or the start of the stopping clip.
  // The loop's node is not restarted in those cases and goes on from the time it last had.
  case TWO_STATE_RUNNING:
    if (starting)
    {
      StartNode(starting);
      SetNodeTime(starting, 1.0f);
      Evaluate(starting, 0.0f);
    }
    else if (stopping)
    {
      StartNode(stopping);
      Evaluate(stopping, 0.0f);
    }
    else if (running)
    {
      // Ends the eased mode; from here Update passes the loop steps again.
      running->SetMeasuring(false);
      StartNode(running);
    }
    break;
  case TWO_STATE_STOPPING:
    if (stopping)
      StartNode(stopping);
    else if (starting)
    {
      StartNode(starting);
      SetNodeTime(starting, 1.0f);
    }
    else if (running)
    {
      m_RunTime = 0.0f;
      running->SetMeasuring(true);
      StartNode(running);
    }
    break;
  default:
    break;
  }

  PROPERTY* label = state == TWO_STATE_STOPPED    ? m_StoppedLabelProperty
                    : state == TWO_STATE_STARTING ? m_StartingLabelProperty
                    : state == TWO_STATE_RUNNING  ? m_RunningLabelProperty
                                                  : m_StoppingLabelProperty;
  if (m_AnimationStateProperty && label)
  {
    // The write calls OnPropertyChangeCallback. With the flag set, it copies a resting label to
    // the other property but does not call ReadState, which would enter this method again.
    m_WritingState = 1;
    m_AnimationStateProperty->SetValue(label->GetValue());
    m_WritingState = 0;
  }
  // Update returns early when stopped, or when running without a loop, and does not reach its own
  // scale check, so the pose written on entry is covered here.
  if (state == TWO_STATE_STOPPED || state == TWO_STATE_RUNNING)
    CheckOwnerScale();
}

bool TWO_STATE_ANIM_CONTROLLER::ReadState()
{
  if (!m_AnimationStateProperty)
    return false;
  const TYPED_VALUE& value = m_AnimationStateProperty->GetValue();
  PROPERTY* const labels[4] = {m_StoppedLabelProperty, m_StartingLabelProperty, m_RunningLabelProperty,
                               m_StoppingLabelProperty};
  // The array index is the state number and the first match wins. If stopped and stopping share
  // the label "Off", the text "Off" means stopped.
  for (int state = 0; state < 4; ++state)
  {
    if (labels[state] && value.Equals(labels[state]->GetValue()))
    {
      SetState(state);
      return true;
    }
  }
  ReportControllerProblem("Invalid state %s in TWO_STATE_ANIM_CONTROLLER\n", value.AsText().c_str());
  // The state stays, and so do the texts that name it.
  m_WritingState = 1;
  if (labels[m_State])
    m_AnimationStateProperty->SetValue(labels[m_State]->GetValue());
  // The rest a transition came from: starting counts as stopped and stopping counts as running. It
  // is written only if the state property holds neither resting label.
  PROPERTY* rest = m_State == TWO_STATE_RUNNING || m_State == TWO_STATE_STOPPING ? m_RunningLabelProperty
                                                                                 : m_StoppedLabelProperty;
  if (m_StateProperty && rest && !m_StateProperty->GetValue().Equals(m_StoppedLabelProperty->GetValue()) &&
      !m_StateProperty->GetValue().Equals(m_RunningLabelProperty->GetValue()))
    m_StateProperty->SetValue(rest->GetValue());
  m_WritingState = 0;
  return false;
}

// Keeps the two state properties in step and returns 1 for either of them. Setting the state
// property to the running label copies it to "Animation State", whose nested callback runs
// ReadState and so SetState(TWO_STATE_RUNNING), with no starting phase in between.
int TWO_STATE_ANIM_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property || !m_AnimationStateProperty || !m_StateProperty)
    return 0;
  if (property == m_AnimationStateProperty)
  {
    const TYPED_VALUE& value = m_AnimationStateProperty->GetValue();
    const bool resting = (m_StoppedLabelProperty && value.Equals(m_StoppedLabelProperty->GetValue())) ||
                         (m_RunningLabelProperty && value.Equals(m_RunningLabelProperty->GetValue()));
    if (resting && m_StateProperty->GetValue().NotEquals(value))
    {
      // The flag is put back, not cleared: this may run inside SetState's own write, where it must
      // still be 1 for the test below.
      const int32_t writing = m_WritingState;
      m_WritingState = 1;
      m_StateProperty->SetValue(value);
      m_WritingState = writing;
    }
    // The controller's own writes only mirror the resting states.
    if (!m_WritingState)
      ReadState();
    return 1;
  }
  if (property == m_StateProperty)
  {
    if (m_WritingState)
      return 1;
    if (m_AnimationStateProperty->GetValue().NotEquals(m_StateProperty->GetValue()))
      m_AnimationStateProperty->SetValue(m_StateProperty->GetValue()); // its callback reads the state
    else
      ReadState();
    return 1;
  }
  return 0;
}

// Keeps the destructor and a later Initialise from removing a callback on a destroyed property.
// With either pointer null, changes are no longer handled.
int TWO_STATE_ANIM_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property == m_AnimationStateProperty)
    m_AnimationStateProperty = nullptr;
  if (property == m_StateProperty)
    m_StateProperty = nullptr;
  return 0;
}

// The fallback order must match SetState and Update; otherwise ApplyTime would put a saved time on
// a clip that is not the one playing.
CYCLE_NODE* TWO_STATE_ANIM_CONTROLLER::GetPlayingNode() const
{
  CYCLE_NODE* running = m_Nodes[TWO_STATE_SLOT_RUNNING].get();
  CYCLE_NODE* starting = m_Nodes[TWO_STATE_SLOT_STARTING].get();
  CYCLE_NODE* stopping = m_Nodes[TWO_STATE_SLOT_STOPPING].get();
  switch (m_State)
  {
  case TWO_STATE_STARTING:
    return starting ? starting : stopping ? stopping : running;
  case TWO_STATE_RUNNING:
    return running;
  case TWO_STATE_STOPPING:
    return stopping ? stopping : starting ? starting : running;
  default:
    return nullptr;
  }
}

bool TWO_STATE_ANIM_CONTROLLER::Update(float seconds)
{
  if (!m_Enabled)
    return true;
  // A negative or non-finite frame time counts as 0. The product with the speed is checked again,
  // since two finite numbers can still overflow.
  const float elapsed = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  float s = GetSpeed() * elapsed;
  if (!std::isfinite(s))
    s = 0.0f;
  CYCLE_NODE* running = m_Nodes[TWO_STATE_SLOT_RUNNING].get();
  CYCLE_NODE* starting = m_Nodes[TWO_STATE_SLOT_STARTING].get();
  CYCLE_NODE* stopping = m_Nodes[TWO_STATE_SLOT_STOPPING].get();
  CYCLE_NODE* played = nullptr;

  switch (m_State)
  {
  case TWO_STATE_STARTING:
    if (starting)
    {
      // The step is tested before it is played, in normalised time. With a 2 second clip at 0.9, a
      // step of 0.1 reaches 0.95 and plays; a step of 0.3 would reach 1.05, so the phase ends and
      // the rest of the step is dropped.
      const float length = GetNodeLength(starting);
      // A clip of no length is an instant change.
      if (length > 0.0f && starting->GetTime() + s / length <= 1.0f)
      {
        Evaluate(starting, s);
        played = starting;
      }
      else
        SetState(m_NextState);
    }
    else if (stopping)
    {
      // Runs from 1 down, so the phase ends once the time is below 0. Without a usable length
      // nothing is played and the change is instant.
      if (GetNodeLength(stopping) > 0.0f)
      {
        Evaluate(stopping, -s);
        played = stopping;
      }
      if (!played || stopping->GetTime() < 0.0f)
        SetState(m_NextState);
    }
    else if (running)
    {
      const float length = GetNodeLength(running);
      m_RunTime += s;
      // Two lengths of time are needed because the eased motion covers one length while its speed
      // grows evenly from 0 to 1, the speed at which the loop takes over.
      if (length <= 0.0f || m_RunTime >= 2.0f * length)
      {
        Evaluate(running, length);
        SetState(m_NextState);
      }
      else
      {
        // From rest to the loop's own speed over two lengths.
        const float f = m_RunTime / (2.0f * length);
        // For a 2 second loop and a run time of 1, f is 0.25, so the loop is shown at 0.0625 of
        // its length, 0.125 seconds in.
        Evaluate(running, length * f * f);
        // Sets the normalised time that StoreTime saves below; ApplyTime works the clock back from
        // it.
        running->SetTime(f * f);
        played = running;
      }
    }
    break;
  case TWO_STATE_RUNNING:
    if (running)
    {
      Evaluate(running, s);
      played = running;
      // A count above 0 means the loop has come round. A waiting stop acts here, so the loop is
      // not cut in the middle; otherwise the count returns to 0 to catch the next round.
      if (running->GetLoopCount() > 0)
      {
        if (m_StopRequested)
          SetState(m_NextState == TWO_STATE_STOPPED ? TWO_STATE_STOPPING : m_NextState);
        else
          running->SetLoopCount(0);
      }
    }
    else
    {
      // With no loop to wait for, a requested stop acts on the next update. A queued stopped state
      // is reached by way of the stopping phase.
      if (m_StopRequested)
        SetState(m_NextState == TWO_STATE_STOPPED ? TWO_STATE_STOPPING : m_NextState);
      return true;
    }
    break;
  case TWO_STATE_STOPPING:
    if (stopping)
    {
      const float length = GetNodeLength(stopping);
      if (length > 0.0f && stopping->GetTime() + s / length <= 1.0f)
      {
        Evaluate(stopping, s);
        played = stopping;
      }
      else
        SetState(m_NextState);
    }
    else if (starting)
    {
      if (GetNodeLength(starting) > 0.0f)
      {
        Evaluate(starting, -s);
        played = starting;
      }
      if (!played || starting->GetTime() < 0.0f)
        SetState(m_NextState);
    }
    else if (running)
    {
      const float length = GetNodeLength(running);
      m_RunTime += s;
      if (length <= 0.0f || m_RunTime > 2.0f * length)
      {
        Evaluate(running, length);
        SetState(m_NextState);
      }
      else
      {
        // From the loop's own speed to rest over two lengths.
        const float f = (m_RunTime - 2.0f * length) / (2.0f * length);
        // f goes from -1 to 0, so the position goes from 0 to 1 while the speed falls from 1 to 0.
        // For a 2 second loop and a run time of 1, f is -0.75 and the position 0.4375.
        const float at = 1.0f - f * f;
        Evaluate(running, length * at);
        running->SetTime(at);
        played = running;
      }
    }
    break;
  default:
    return true;
  }
  if (played)
    StoreTime(played);
  CheckOwnerScale();
  return true;
}

void TWO_STATE_ANIM_CONTROLLER::ApplyTime(float t)
{
  CYCLE_NODE* node = GetPlayingNode();
  // The stopped state has no playing node; it keeps the pose SetState gave it.
  if (!node && m_State == TWO_STATE_STOPPED)
    return;
  if (!node)
    return;
  if (!std::isfinite(t) || t < 0.0f)
    t = 0.0f;
  const float length = GetNodeLength(node);
  if (node->IsMeasuring())
  {
    // An eased transition: the stored time is where the loop was shown;
    // the eased clock goes back to the point that shows it.
    if (t > 1.0f)
      t = 1.0f;
    // Reverses the easing in Update. With a 2 second loop, a stored 0.0625 while starting gives 4
    // x 0.25 = 1 second, and 0.4375 while stopping gives 4 x (1 - 0.75) = 1 second. The limit to 1
    // above keeps the second root from a negative number.
    if (m_State == TWO_STATE_STARTING)
      m_RunTime = 2.0f * length * std::sqrt(t);
    else
      m_RunTime = 2.0f * length * (1.0f - std::sqrt(1.0f - t));
    node->SetTime(t);
    Evaluate(node, length * t);
  }
  else
  {
    node->SetTime(t);
    Evaluate(node, 0.0f);
  }
  StoreTime(node);
  SCENE_NODE* model = GetPosedModel();
  if (model)
  {
    // Carries the pose to the nodes and their world transforms now, so the restored position shows
    // without waiting for an update.
    POSE::ApplyToNodes(model->m_Pose);
    UpdateTreeWorldTransforms(model, true);
  }
}

void TWO_STATE_ANIM_CONTROLLER::StopAtOnce()
{
  SetState(TWO_STATE_STOPPED);
  // SetState changes m_NextState only for the two transitions, so an older target has to be
  // cleared here.
  m_NextState = TWO_STATE_STOPPED;
  for (auto& node : m_Nodes)
    if (node)
      node->Finish();
}

// From stopped the starting phase begins at once. During stopping the start is queued: Update
// finishes the phase and goes straight into starting, without resting in between.
void TWO_STATE_ANIM_CONTROLLER::Start()
{
  switch (m_State)
  {
  case TWO_STATE_STOPPED:
    SetState(TWO_STATE_STARTING);
    m_NextState = TWO_STATE_RUNNING;
    break;
  case TWO_STATE_RUNNING:
    // A stop still waiting for the end of the loop is called off: the
    // object simply goes on running.
    m_StopRequested = 0;
    m_NextState = TWO_STATE_RUNNING;
    break;
  case TWO_STATE_STOPPING:
    m_NextState = TWO_STATE_STARTING;
    break;
  default:
    break;
  }
}

// Without "Stop Immediately" nothing changes at once: a running prop finishes its loop, and a
// starting one finishes its start. A missing property counts as false.
void TWO_STATE_ANIM_CONTROLLER::Stop()
{
  const bool immediately = m_StopImmediatelyProperty && m_StopImmediatelyProperty->GetValue().AsBool();
  switch (m_State)
  {
  case TWO_STATE_RUNNING:
    if (immediately)
      StopAtOnce();
    else
    {
      // Both are needed: the flag makes Update act at the end of the loop, and the next state
      // tells it where to go.
      m_StopRequested = 1;
      m_NextState = TWO_STATE_STOPPED;
    }
    break;
  // The queued stopping phase follows the start directly, so the running state is skipped.
  case TWO_STATE_STARTING:
    if (immediately)
      StopAtOnce();
    else
      m_NextState = TWO_STATE_STOPPING;
    break;
  default:
    break;
  }
}

// A transition counts as the state it leads to, so a toggle during starting asks for a stop and
// one during stopping asks for a start.
void TWO_STATE_ANIM_CONTROLLER::Toggle()
{
  if (m_State == TWO_STATE_STOPPED || m_State == TWO_STATE_STOPPING)
    Start();
  else
    Stop();
}

// Returns 1 even when Start finds nothing to do in the current state.
int TWO_STATE_ANIM_CONTROLLER::OnStart()
{
  Start();
  return 1;
}

int TWO_STATE_ANIM_CONTROLLER::OnStop()
{
  Stop();
  return 1;
}

int TWO_STATE_ANIM_CONTROLLER::OnToggle()
{
  Toggle();
  return 1;
}

// Works from the property texts, not the loaded clips, so it does not depend on Initialise having
// run.
void TWO_STATE_ANIM_CONTROLLER::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  if (!m_Owner)
    return;
  for (const char* propertyName : TWO_STATE_ANIMATION_PROPERTIES)
  {
    const PROPERTY* property = m_Owner->GetProperties().Find(propertyName);
    if (!property)
      continue;
    const std::string text = property->GetValue().AsText();
    if (text.empty() || names.FindString(text.c_str()) >= 0)
      continue;
    char file[1024];
    // A name that cannot be given the extension within the buffer is left out, and the remaining
    // animations are still collected.
    if (!ChangeFileExtension(file, sizeof(file), text.c_str(), ASE_FILE_EXTENSION))
      continue;
    AddRequiredFile(names, sources, file, GetOwnerKindFolder());
  }
}

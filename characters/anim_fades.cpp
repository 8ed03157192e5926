// Fades over AMIX_NODE mixes and the locomotion sequence builders.
#include "characters/anim_fades.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/anim_path.h"
#include "characters/turn_node.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

// Fraction of the neighbouring chord a walk's tangent handle takes.
constexpr float LOCOMOTION_HANDLE_FACTOR = 0.3f;

// A time a caller passed: non-finite and negative times count as none.
float SaneTime(float t)
{
  return std::isfinite(t) && t > 0.0f ? t : 0.0f;
}

// The mix running a fade on the node: its parent when that is an AMIX_NODE
// that itself sits in a graph; null otherwise.
AMIX_NODE* RunningFade(ANIM_NODE* node)
{
  ANIM_NODE* parent = node->GetParent();
  if (!parent || parent->GetType() != ANIM_NODE_AMIX || !parent->GetParent())
    return nullptr;
  return dynamic_cast<AMIX_NODE*>(parent);
}

// The mix's weight curve at its current time; 0 without a curve or when the
// curve gives no finite value.
float CurrentWeight(const AMIX_NODE& mix)
{
  const ANIM_CURVE* curve = mix.GetWeightCurve();
  if (!curve)
    return 0.0f;
  const float w = curve->Evaluate(mix.GetTime());
  return std::isfinite(w) ? w : 0.0f;
}

// Gives a running mix a new smooth ramp from `from` at time 0 to `to` at
// `duration`, restarts it at 0 and puts the node back under it. A duration
// that has already run out (the mix is older than the new fade) would leave
// a negative end time and a mix that never completes: the ramp then stands
// at its final value and the mix ends on its next update.
void ContinueFade(AMIX_NODE* mix, ANIM_NODE* node, float from, float to, float duration)
{
  if (!(duration > 0.0f))
    duration = 0.0f;
  mix->SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, duration, from, to));
  mix->SetEndTime(duration);
  node->DetachFromParent();
  mix->Start(0.0f);
  node->SetParent(mix);
}

// The control points of a walk from the owner's position through the
// points: Bezier handles at 0.3 of the neighbouring chord, uncapped.
std::vector<VECTOR3> LocomotionControlPoints(const VECTOR3* points, int n, const VECTOR3& start,
                                             const VECTOR3* endDirection)
{
  std::vector<VECTOR3> c(size_t(3 * n - 2));
  for (int i = 0; i < n; ++i)
    c[size_t(3 * i)] = points[i];
  const VECTOR3& last = points[n - 1];
  if (n == 2)
  {
    if (endDirection)
      c[2] = last - *endDirection * (LOCOMOTION_HANDLE_FACTOR * PointDistance(start, last));
    else
      c[2] = last + (start - last) * LOCOMOTION_HANDLE_FACTOR;
  }
  else
  {
    for (int i = 1; i <= n - 2; ++i)
    {
      const VECTOR3 e = Normalised(points[i - 1] - points[i + 1]);
      c[size_t(3 * i - 1)] = points[i] + e * (LOCOMOTION_HANDLE_FACTOR * PointDistance(points[i], points[i - 1]));
      c[size_t(3 * i + 1)] = points[i] - e * (LOCOMOTION_HANDLE_FACTOR * PointDistance(points[i + 1], points[i]));
    }
    VECTOR3& in = c[size_t(3 * n - 4)];
    in = last + (c[size_t(3 * n - 5)] - last) * LOCOMOTION_HANDLE_FACTOR;
    in.y = last.y;
    if (endDirection)
    {
      const VECTOR3 a = Normalised(last - in);
      const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, DotProduct(a, *endDirection))));
      if (angle < GetAnimationSettings().m_PathAngle)
        in = last - *endDirection * (LOCOMOTION_HANDLE_FACTOR * PointDistance(points[n - 2], last));
    }
  }
  c[0] = start;
  const VECTOR3 lead = c[3] - c[0];
  c[1] = c[0] + Normalised(lead) * (LOCOMOTION_HANDLE_FACTOR * lead.Length());
  return c;
}

// The way the path leaves its start: the first sample's tangent.
VECTOR3 FirstDirection(const PATH& path)
{
  if (!path.m_SampleTangents.empty())
    return path.m_SampleTangents[0];
  return VECTOR3{0.0f, 0.0f, 1.0f};
}

VECTOR3 ForwardRow(const MATRIX& m)
{
  return VECTOR3{m.m[2][0], m.m[2][1], m.m[2][2]};
}

// Where the graph owner faces: the first bone's rotation in its pose, or its
// own rotation when it has no pose.
VECTOR3 OwnerFacing(const SCENE_NODE* owner)
{
  if (!owner)
    return VECTOR3{0.0f, 0.0f, 1.0f};
  if (owner->m_Pose)
    if (const POSE_BONE* first = owner->m_Pose->GetBone(0))
    {
      MATRIX m;
      first->m_Rotation.ToMatrix(m);
      return ForwardRow(m);
    }
  return ForwardRow(owner->m_Rotation);
}

} // namespace

AMIX_NODE* CrossFadeToNode(ANIM_NODE* node, ANIM_NODE* parent, float fadeTime)
{
  if (!node || !parent || node == parent)
    return nullptr;
  auto mix = std::make_unique<AMIX_NODE>(node->GetOwner());
  const float length = SaneTime(node->GetLength());
  float fade = SaneTime(fadeTime);
  if (2.0f * fade >= length)
    fade = length / 2.0f;
  mix->SetWeightCurve(std::make_unique<ENVELOPE_CURVE>(0.0f, fade, length - fade, length, 0.0f, 1.0f));
  mix->SetEndTime(length);
  mix->SetHandOver(true);
  mix->SetFinishChildren(true);
  AMIX_NODE* placed = mix.release();
  placed->SetParent(parent); // the graph owns it from here
  placed->Start(0.0f);
  node->SetParent(placed);
  return placed;
}

AMIX_NODE* BlendToNode(ANIM_NODE* node, ANIM_NODE* parent, float blendTime)
{
  if (!node || !parent || node == parent)
    return nullptr;
  const float blend = SaneTime(blendTime);
  if (AMIX_NODE* running = RunningFade(node))
  {
    const float t = running->GetTime();
    const float c = CurrentWeight(*running);
    running->SetHandOver(true);
    running->SetFinishChildren(false);
    running->SetParent(parent);
    ContinueFade(running, node, c, 1.0f, blend - t);
    return running;
  }
  auto mix = std::make_unique<AMIX_NODE>(node->GetOwner());
  mix->SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, blend, 0.0f, 1.0f));
  mix->SetEndTime(blend);
  mix->SetHandOver(true);
  mix->SetFinishChildren(false);
  AMIX_NODE* placed = mix.release();
  placed->SetParent(parent);
  placed->Start(0.0f);
  node->SetParent(placed);
  return placed;
}

AMIX_NODE* FadeAnimation(ANIM_NODE* node, float fadeTime)
{
  if (!node || !node->GetParent())
    return nullptr;
  const float fade = SaneTime(fadeTime);
  if (AMIX_NODE* running = RunningFade(node))
  {
    const ANIM_CURVE* curve = running->GetWeightCurve();
    if (!curve)
      return nullptr;
    const float t = running->GetTime();
    float remaining;
    if (curve->GetKind() == ANIM_CURVE_SMOOTH_RAMP)
      remaining = fade - t;
    else if (curve->GetKind() == ANIM_CURVE_ENVELOPE)
    {
      // Still fading in: out as long as it has been in. Already fading out:
      // what is left of that. Otherwise the whole fade time.
      const float end = running->GetEndTime();
      if (t < fade)
        remaining = fade - t;
      else if (t > end - fade)
        remaining = end - t;
      else
        remaining = fade;
    }
    else
      return nullptr;
    const float c = CurrentWeight(*running);
    running->SetHandOver(false);
    running->SetFinishChildren(false);
    ContinueFade(running, node, c, 0.0f, remaining);
    return running;
  }
  ANIM_NODE* parent = node->GetParent();
  auto mix = std::make_unique<AMIX_NODE>(node->GetOwner());
  mix->SetWeightCurve(std::make_unique<SMOOTH_RAMP_CURVE>(0.0f, fade, 1.0f, 0.0f));
  mix->SetEndTime(fade);
  mix->SetHandOver(false);
  mix->SetFinishChildren(false);
  AMIX_NODE* placed = mix.release();
  parent->AddChild(placed);
  placed->Start(0.0f);
  node->SetParent(placed);
  return placed;
}

MOVE_NODE* BuildLocomotionGraph(ANIM_NODE* graph, ANIM_NODE* standNode, const VECTOR3* points, int count,
                                ANIM_NODE_LISTENER* listener, const VECTOR3* endDirection, SCENE_NODE* skeleton,
                                CYCLE_NODE* cycle, MOVE_GROUND_PROBE probe, POINTER_ARRAY<ANIM_NODE>* turnSet)
{
  if (!graph || !points || count < 2 || standNode == graph)
    return nullptr;
  SCENE_NODE* owner = graph->GetOwner();
  const VECTOR3 start = owner ? owner->m_Position : points[0];
  if (!IsFinite(start) || (endDirection && !IsFinite(*endDirection)))
    return nullptr;
  for (int i = 0; i < count; ++i)
    if (!IsFinite(points[i]))
      return nullptr;

  const std::vector<VECTOR3> control = LocomotionControlPoints(points, count, start, endDirection);
  auto path = std::make_unique<PATH>();
  path->SetControlPoints(control.data(), int32_t(control.size()), 0);
  path->m_FlattenRotY = true;
  path->Build(PATH_SAMPLES_PER_SEGMENT, PATH_SPLINE_BEZIER, false, false);

  if (standNode)
  {
    standNode->SetName("STAND");
    // The caller keeps its stand pose from walk to walk.
    standNode->SetAutoDelete(false);
  }
  if (ANIM_NODE* stand = graph->FindByName("STAND"); stand && stand != graph)
  {
    stand->DetachFromParent();
    // A stand pose the graph owned has no other owner once it is out.
    if (stand->IsAutoDelete())
      delete stand;
  }

  // Without a stand pose to fade in, the walk itself ends the sequence.
  ANIM_NODE_LISTENER* moveListener = standNode ? nullptr : listener;

  if (auto* existing = dynamic_cast<MOVE_NODE*>(graph->FindByName("MOVE")))
  {
    existing->SetPath(std::move(path));
    existing->Start(0.0f);
    existing->SetListener(moveListener);
    return existing;
  }

  auto made = std::make_unique<MOVE_NODE>(skeleton, cycle, std::move(probe));
  made->SetName("MOVE");
  const VECTOR3 firstDirection = FirstDirection(*path);
  made->SetPath(std::move(path));
  made->SetListener(moveListener);
  MOVE_NODE* move = made.get();

  if (ANIM_NODE* turn = graph->FindByName("TURN"); turn && turn != graph)
    turn->SetFollowOn(made.release()); // the turn hands its slot on, or disposes of it
  else if (TURN_NODE* started = StartTurn(std::make_unique<TURN_NODE>(owner, turnSet, firstDirection), 0.0f))
  {
    started->SetName("TURN");
    started->SetFollowOn(made.release());
    graph->AddChild(started);
  }
  else
  {
    graph->AddChild(made.release());
    move->Start(0.0f);
  }

  if (standNode)
  {
    auto standMix = std::make_unique<AMIX_NODE>(owner);
    standMix->SetWeightCurve(std::make_unique<ENVELOPE_CURVE>(0.0f, LOCOMOTION_STAND_FADE_IN,
                                                              LOCOMOTION_STAND_MIX_END, LOCOMOTION_STAND_MIX_END,
                                                              0.0f, 1.0f));
    standMix->SetEndTime(LOCOMOTION_STAND_MIX_END);
    standNode->SetParent(standMix.get());
    standMix->Start(0.0f);
    standMix->SetListener(listener);
    move->SetFollowOn(standMix.release());
  }
  return move;
}

MOVE_NODE* BuildTurnMoveSequence(ANIM_NODE* graph, MOVE_NODE* moveNode, POINTER_ARRAY<ANIM_NODE>* turnSet,
                                 const VECTOR3* points, int count, ANIM_NODE_LISTENER* listener,
                                 const VECTOR3* endDirection, TURN_NODE** startTurn, TURN_NODE** endTurn)
{
  if (startTurn)
    *startTurn = nullptr;
  if (endTurn)
    *endTurn = nullptr;
  if (!graph || !moveNode || moveNode == graph)
    return nullptr;
  SCENE_NODE* owner = graph->GetOwner();
  VECTOR3 usedStart{0.0f, 0.0f, 1.0f};
  uint8_t startIgnored = 0;
  uint8_t endIgnored = 0;
  std::unique_ptr<PATH> path = BuildPathFromPoints(points, count, OwnerFacing(owner), endDirection, &usedStart,
                                                   &startIgnored, &endIgnored, PATH_SAMPLES_PER_SEGMENT);
  if (!path)
    return nullptr;

  moveNode->DetachFromParent();
  moveNode->SetListener(listener);

  TURN_NODE* first = nullptr;
  if (startIgnored)
  {
    // A turn that is not needed is deleted inside StartTurn, never here.
    first = StartTurn(std::make_unique<TURN_NODE>(owner, turnSet, usedStart), 0.0f);
    if (first)
    {
      first->SetName("STARTTURN");
      moveNode->SetListener(nullptr);
      first->SetFollowOn(moveNode);
      graph->AddChild(first);
    }
  }

  TURN_NODE* last = nullptr;
  if (endIgnored && endDirection)
  {
    auto made = std::make_unique<TURN_NODE>(owner, turnSet, *endDirection);
    made->SetName("ENDTURN");
    made->SetListener(listener);
    last = made.release();
    moveNode->SetFollowOn(last); // disposed of with the move node unless it takes its slot
    moveNode->SetListener(nullptr);
  }

  moveNode->SetPath(std::move(path));
  if (!first)
    graph->AddChild(moveNode);
  if (!last)
    moveNode->SetListener(listener);
  if (startTurn)
    *startTurn = first;
  if (endTurn)
    *endTurn = last;
  return moveNode;
}

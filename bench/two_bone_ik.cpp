// Two-bone limb solves as a character's frame runs them: each update takes
// the frame above the limb from the pose, loads and refreshes the working
// chain, solves and writes the limb back. The goal is well over 500,000
// solves a second, so that a crowd's hands and feet cost little.
#include <benchmark/benchmark.h>

#include <memory>

#include "characters/reach_target_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{

constexpr float PI = 3.14159265f;

BONE_NODE* AddBone(SCENE_NODE* parent, const char* name, const VECTOR3& position, float length,
                   float turnZ = 0.0f)
{
  auto* bone = new BONE_NODE();
  bone->SetName(name);
  bone->SetParent(parent);
  bone->SetPosition(position);
  MATRIX rotation;
  rotation.SetRotationZ(turnZ);
  bone->SetRotation(rotation);
  bone->m_Length = length;
  return bone;
}

// A figure with one arm (shoulder blade included) and one leg; bones run
// along their parent's local -x.
std::unique_ptr<SCENE_NODE> BuildFigure()
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Figure");
  SCENE_NODE* pelvis = AddBone(root.get(), "Pelvis", {0, 1.0f, 0}, 0.2f);
  SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.2f, 0}, 0.35f);
  SCENE_NODE* blade = AddBone(upper, "RShoulder", {-0.1f, 0.35f, 0}, 0.1f);
  SCENE_NODE* bicep = AddBone(blade, "RBicep", {-0.1f, 0, 0}, 0.3f, PI / 2.0f);
  SCENE_NODE* forearm = AddBone(bicep, "RForearm", {-0.3f, 0, 0}, 0.28f);
  AddBone(forearm, "RHand", {-0.28f, 0, 0}, 0.08f);
  SCENE_NODE* thigh = AddBone(pelvis, "RThigh", {-0.1f, 0, 0}, 0.45f, PI / 2.0f);
  SCENE_NODE* shin = AddBone(thigh, "RShin", {-0.45f, 0, 0}, 0.5f);
  AddBone(shin, "RFoot", {-0.5f, 0, 0}, 0.1f);
  return root;
}

void RunSolves(benchmark::State& state, int limb, const VECTOR3& a, const VECTOR3& b)
{
  std::unique_ptr<SCENE_NODE> figure = BuildFigure();
  POSE* pose = CreatePoseFromHierarchy(figure.get()); // owned by the figure
  if (!pose)
  {
    state.SkipWithError("no pose");
    return;
  }
  ARM_REACH_NODE solver(figure.get(), REACH_SIDE_RIGHT, limb);
  solver.SetHold(true);
  bool flip = false;
  for (auto _ : state)
  {
    // The target moves every frame, so every solve starts from a changed pose.
    solver.SetTargetPosition(flip ? a : b);
    flip = !flip;
    benchmark::DoNotOptimize(solver.Update(0.033f, pose));
  }
  if (solver.GetStatus() != REACH_STATUS_SOLVED)
    state.SkipWithError("the target was not reached");
  state.SetItemsProcessed(state.iterations());
}

void BM_ArmReachSolve(benchmark::State& state)
{
  RunSolves(state, REACH_LIMB_ARM, {-0.35f, 1.2f, -0.2f}, {-0.45f, 1.1f, 0.15f});
}
BENCHMARK(BM_ArmReachSolve);

void BM_LegReachSolve(benchmark::State& state)
{
  RunSolves(state, REACH_LIMB_LEG, {-0.1f, 0.1f, -0.15f}, {-0.12f, 0.3f, 0.2f});
}
BENCHMARK(BM_LegReachSolve);

} // namespace

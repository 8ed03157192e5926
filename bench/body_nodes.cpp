// One frame of a crowd of 100 figures whose walk cycle is corrected on top:
// the head looks at a moving point, the legs are pulled to lengthened steps
// by two-bone solves, the upper body is lifted and twisted, and the mouth
// follows a spoken line. Measured in the same run against the same figures
// playing the walk cycle alone, so that the ratio shows what the corrections
// cost over the animation they sit on. Both sides apply the pose to the
// bones each frame, as the player does (the head reads last frame's answer);
// with the argument 1 that is timed too, with 0 only the graphs are.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/body_adjust_nodes.h"
#include "characters/clip_node.h"
#include "characters/cycle_node.h"
#include "characters/head_control_node.h"
#include "characters/speech_timing.h"
#include "characters/viseme_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
constexpr int SKELETONS = 100;
constexpr int KEYS = 30;
constexpr int SHAPES = 8;
constexpr int LINE_VISEMES = 40;
constexpr float FRAME = 1.0f / 60.0f;
constexpr float PI = 3.14159265f;

MATRIX RotationZ(float angle)
{
  MATRIX m;
  m.SetRotationZ(angle);
  return m;
}

// The spine's frame: bones run up along their local -x and face along y,
// which points forward (+z).
MATRIX Upright()
{
  MATRIX m;
  m.SetRow(0, VECTOR3(0, -1, 0));
  m.SetRow(1, VECTOR3(0, 0, 1));
  m.SetRow(2, VECTOR3(-1, 0, 0));
  return m;
}

SCENE_NODE* AddBone(SCENE_NODE* parent, const char* name, const VECTOR3& position, float length,
                    const MATRIX& rotation = MATRIX())
{
  auto* bone = new BONE_NODE();
  bone->SetName(name);
  bone->SetParent(parent);
  bone->SetPosition(position);
  bone->SetRotation(rotation);
  bone->m_Length = length;
  return bone;
}

// A figure of 29 bones: spine, head with mouth, eyes and lids, arms and legs.
std::unique_ptr<SCENE_NODE> MakeSkeleton()
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Figure");
  SCENE_NODE* pelvis = AddBone(root.get(), "Pelvis", {0, 1.0f, 0}, 0.2f);
  SCENE_NODE* upper = AddBone(pelvis, "Upperbody", {0, 0.1f, 0}, 0.2f, Upright());
  SCENE_NODE* chest = AddBone(upper, "Chest", {-0.2f, 0, 0}, 0.3f);
  SCENE_NODE* neck = AddBone(chest, "Neck", {-0.3f, 0, 0}, 0.1f);
  SCENE_NODE* head = AddBone(neck, "Head", {-0.1f, 0, 0}, 0.2f);
  AddBone(head, "Jaw", {0.02f, 0.05f, 0}, 0.08f);
  AddBone(head, "Lip", {0.0f, 0.09f, 0}, 0.02f);
  for (const char* name : {"eyeleft", "eyert", "toplidleft", "toplidright", "bottomlidleft", "bottomlidright"})
    AddBone(head, name, {-0.05f, 0.08f, 0.03f}, 0.02f);
  for (int side = 0; side < 2; ++side)
  {
    const bool left = side == 0;
    const std::string p = left ? "L" : "R";
    SCENE_NODE* blade = AddBone(chest, (p + "Shoulder").c_str(), {-0.25f, 0, left ? -0.1f : 0.1f}, 0.1f);
    SCENE_NODE* bicep = AddBone(blade, (p + "Bicep").c_str(), {-0.1f, 0, 0}, 0.3f);
    SCENE_NODE* forearm = AddBone(bicep, (p + "Forearm").c_str(), {-0.3f, 0, 0}, 0.28f);
    AddBone(forearm, (p + "Hand").c_str(), {-0.28f, 0, 0}, 0.08f);
    SCENE_NODE* thigh = AddBone(pelvis, (p + "Thigh").c_str(), {left ? 0.1f : -0.1f, 0, 0}, 0.45f, RotationZ(PI / 2));
    SCENE_NODE* shin = AddBone(thigh, (p + "Shin").c_str(), {-0.45f, 0, 0}, 0.5f);
    AddBone(shin, (p + "Foot").c_str(), {-0.5f, 0, 0}, 0.1f);
  }
  CreatePoseFromHierarchy(root.get());
  UpdateTreeWorldFromPose(root.get(), *root->m_Pose, MATRIX(), VECTOR3(1, 1, 1));
  return root;
}

void AddTrack(ANIM_CLIP& clip, const char* bone, const MATRIX& rest, const VECTOR3& axis, float swing, float phase)
{
  auto track = std::make_unique<NODE_ANIMATION>();
  track->m_NodeName = bone;
  for (int k = 0; k < KEYS; ++k)
  {
    const float t = float(k) / float(KEYS - 1);
    MATRIX turn;
    turn.FromAxisAngle(axis, swing * std::sin(2.0f * PI * (t + phase)));
    QUATERNION q;
    q.SetFromMatrix(rest * turn);
    track->m_KeyTimes.push_back(t);
    track->m_RotationKeys.push_back(q);
  }
  clip.m_Tracks.push_back(std::move(track));
}

// A one-second walk over the body (the face is left to the mouth shapes).
std::unique_ptr<ANIM_CLIP> MakeWalk()
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 1.0f;
  const VECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  AddTrack(*clip, "Pelvis", MATRIX(), y, 0.1f, 0.0f);
  AddTrack(*clip, "Upperbody", Upright(), x, 0.08f, 0.0f);
  AddTrack(*clip, "Chest", MATRIX(), z, 0.05f, 0.25f);
  AddTrack(*clip, "Neck", MATRIX(), z, 0.05f, 0.5f);
  AddTrack(*clip, "Head", MATRIX(), x, 0.1f, 0.5f);
  for (int side = 0; side < 2; ++side)
  {
    const std::string p = side == 0 ? "L" : "R";
    const float phase = side == 0 ? 0.0f : 0.5f;
    AddTrack(*clip, (p + "Shoulder").c_str(), MATRIX(), z, 0.05f, phase);
    AddTrack(*clip, (p + "Bicep").c_str(), RotationZ(-PI / 2), x, 0.4f, phase + 0.5f);
    AddTrack(*clip, (p + "Forearm").c_str(), RotationZ(-0.3f), z, 0.2f, phase);
    AddTrack(*clip, (p + "Hand").c_str(), MATRIX(), z, 0.1f, phase);
    AddTrack(*clip, (p + "Thigh").c_str(), RotationZ(PI / 2), x, 0.3f, phase);
    AddTrack(*clip, (p + "Shin").c_str(), RotationZ(-0.4f), z, 0.3f, phase + 0.25f);
    AddTrack(*clip, (p + "Foot").c_str(), MATRIX(), z, 0.15f, phase);
  }
  auto height = std::make_unique<KEY_TABLE_CURVE>();
  height->SetKeys({0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.97f, 1.0f, 0.97f, 1.0f});
  clip->m_Tracks.front()->m_PositionY = std::move(height);
  return clip;
}

// Mouth shape i: the jaw open by i x 3 degrees, the lip moved by i mm.
std::unique_ptr<ANIM_CLIP> MakeShape(int i)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_Name = "Viseme" + std::to_string(i);
  clip->m_EndTime = 0.2f;
  auto jaw = std::make_unique<NODE_ANIMATION>();
  jaw->m_NodeName = "Jaw";
  jaw->m_OwnerName = clip->m_Name;
  const float half = float(i) * 1.5f * PI / 180.0f;
  jaw->m_KeyTimes = {0.0f};
  jaw->m_RotationKeys = {QUATERNION(std::sin(half), 0.0f, 0.0f, std::cos(half))};
  clip->m_Tracks.push_back(std::move(jaw));
  auto lip = std::make_unique<NODE_ANIMATION>();
  lip->m_NodeName = "Lip";
  lip->m_OwnerName = clip->m_Name;
  lip->m_PositionX = std::make_unique<CONSTANT_CURVE>(0.001f * float(i));
  lip->m_PositionY = std::make_unique<CONSTANT_CURVE>(0.09f);
  lip->m_PositionZ = std::make_unique<CONSTANT_CURVE>(0.0f);
  clip->m_Tracks.push_back(std::move(lip));
  return clip;
}

struct ASSETS
{
  ASSETS()
  {
    for (int i = 0; i < SHAPES; ++i)
      m_Shapes.push_back(MakeShape(i));
    // A four-second line: a viseme every 0.1 s, a word every fifth, then the end.
    for (int i = 0; i < LINE_VISEMES; ++i)
    {
      SPEECH_TIMING_EVENT event;
      event.m_Kind = i % 5 == 0 ? SPEECH_EVENT_WORD : SPEECH_EVENT_VISEME;
      event.m_TimeMs = uint64_t(100 * i);
      event.m_Param1 = uint32_t((i * 3) % SHAPES);
      m_Line.push_back(event);
    }
    SPEECH_TIMING_EVENT end;
    end.m_Kind = SPEECH_EVENT_END;
    end.m_TimeMs = uint64_t(100 * LINE_VISEMES);
    m_Line.push_back(end);
  }

  std::unique_ptr<ANIM_CLIP> m_Walk = MakeWalk();
  std::vector<std::unique_ptr<ANIM_CLIP>> m_Shapes;
  std::vector<SPEECH_TIMING_EVENT> m_Line;
};

// The walk under the corrections: root -> walk cycle, lower-body adjustment
// (its legs solved), upper-body adjustment, mouth, head control.
struct FIGURE
{
  FIGURE(const ASSETS& assets, int index)
      : m_Skeleton(MakeSkeleton()), m_Root(std::make_unique<EMPTY_NODE>(m_Skeleton.get()))
  {
    SCENE_NODE* owner = m_Skeleton.get();
    m_Root->SetAutoDelete(false);
    m_Root->AddChild(new CYCLE_NODE(assets.m_Walk.get(), owner));
    m_Lower = std::make_unique<LOWERBODYADJUST_NODE>(owner);
    m_Lower->SetLeftStrideCurve(std::make_unique<CONSTANT_CURVE>(1.1f));
    m_Lower->SetRightStrideCurve(std::make_unique<CONSTANT_CURVE>(1.1f));
    m_Lower->SetUpperBodyHeightCurve(std::make_unique<CONSTANT_CURVE>(-0.02f));
    m_Upper = std::make_unique<UPPERBODYADJUST_NODE>(owner);
    m_Upper->SetDirection(VECTOR3(std::sin(0.7f), 0.0f, std::cos(0.7f)));
    m_Mouth = std::make_unique<VISEME_NODE>(owner);
    for (int i = 0; i < SHAPES; ++i)
    {
      CLIP_NODE shape(assets.m_Shapes[size_t(i)].get(), owner);
      m_Mouth->AddViseme(i, &shape, 1.0f);
    }
    m_Mouth->SetSpeechEvents(assets.m_Line.data(), unsigned(assets.m_Line.size()));
    m_Head = std::make_unique<HEADCONTROL_NODE>(owner);
    for (ANIM_NODE* node : std::initializer_list<ANIM_NODE*>{m_Lower.get(), m_Upper.get(), m_Mouth.get(), m_Head.get()})
    {
      node->SetAutoDelete(false);
      m_Root->AddChild(node);
    }
    m_Root->Start(0.0f);
    // Staggered: not every figure at the same point of its walk and line.
    m_Time = 0.037f * float(index);
    m_Root->Update(m_Time, owner->m_Pose);
  }

  void Frame()
  {
    m_Time += FRAME;
    m_Head->SetLookPoint(VECTOR3(2.0f * std::sin(m_Time), 1.6f, 2.0f + std::cos(0.7f * m_Time)));
    if (!m_Mouth->IsActive())
    {
      m_Mouth->Start(0.0f);
      m_Mouth->SetActive(true);
    }
    m_Root->Update(FRAME, m_Skeleton->m_Pose);
  }
  void Apply() { UpdateTreeWorldFromPose(m_Skeleton.get(), *m_Skeleton->m_Pose, MATRIX(), VECTOR3(1, 1, 1)); }

  std::unique_ptr<SCENE_NODE> m_Skeleton;
  std::unique_ptr<EMPTY_NODE> m_Root;
  // Held here and listed under the root; each leaves the root's list as it
  // goes, before the root does.
  std::unique_ptr<LOWERBODYADJUST_NODE> m_Lower;
  std::unique_ptr<UPPERBODYADJUST_NODE> m_Upper;
  std::unique_ptr<VISEME_NODE> m_Mouth;
  std::unique_ptr<HEADCONTROL_NODE> m_Head;
  float m_Time = 0.0f;
};

// The same figure playing the walk cycle alone.
struct CYCLE_FIGURE
{
  CYCLE_FIGURE(const ASSETS& assets, int index)
      : m_Skeleton(MakeSkeleton()), m_Root(std::make_unique<EMPTY_NODE>(m_Skeleton.get()))
  {
    m_Root->SetAutoDelete(false);
    m_Root->AddChild(new CYCLE_NODE(assets.m_Walk.get(), m_Skeleton.get()));
    m_Root->Start(0.0f);
    m_Root->Update(0.037f * float(index), m_Skeleton->m_Pose);
  }

  void Frame() { m_Root->Update(FRAME, m_Skeleton->m_Pose); }
  void Apply() { UpdateTreeWorldFromPose(m_Skeleton.get(), *m_Skeleton->m_Pose, MATRIX(), VECTOR3(1, 1, 1)); }

  std::unique_ptr<SCENE_NODE> m_Skeleton;
  std::unique_ptr<EMPTY_NODE> m_Root;
};

void BM_BodyNodesFrame(benchmark::State& state)
{
  const ASSETS assets;
  std::vector<std::unique_ptr<FIGURE>> figures;
  std::vector<std::unique_ptr<CYCLE_FIGURE>> cycles;
  for (int i = 0; i < SKELETONS; ++i)
  {
    figures.push_back(std::make_unique<FIGURE>(assets, i));
    cycles.push_back(std::make_unique<CYCLE_FIGURE>(assets, i));
  }
  // The pose is applied every frame either way (the head reads last frame's
  // answer); the argument says whether that work is timed.
  const bool timeApply = state.range(0) != 0;
  double oursTime = 0, baselineTime = 0;
  for (auto _ : state)
  {
    const auto t0 = BENCH_CLOCK::now();
    for (auto& figure : figures)
      figure->Frame();
    const auto t1 = BENCH_CLOCK::now();
    for (auto& figure : figures)
      figure->Apply();
    const auto t2 = BENCH_CLOCK::now();
    for (auto& figure : cycles)
      figure->Frame();
    const auto t3 = BENCH_CLOCK::now();
    for (auto& figure : cycles)
      figure->Apply();
    const auto t4 = BENCH_CLOCK::now();
    benchmark::DoNotOptimize(figures.front()->m_Skeleton->m_Pose->m_Bones[1].m_Rotation);
    benchmark::DoNotOptimize(cycles.front()->m_Skeleton->m_Pose->m_Bones[1].m_Rotation);
    oursTime += BenchSeconds(t1 - t0) + (timeApply ? BenchSeconds(t2 - t1) : 0.0);
    baselineTime += BenchSeconds(t3 - t2) + (timeApply ? BenchSeconds(t4 - t3) : 0.0);
  }
  // Goal: a frame under 2 ms, within 2x of the cycles alone.
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000.0 * oursTime / n;
  state.counters["baseline_ms"] = 1000.0 * baselineTime / n;
  state.counters["ratio"] = baselineTime > 0 ? oursTime / baselineTime : 0;
  state.counters["goal"] = 2.0;
  int solved = 0;
  for (auto& figure : figures)
    solved += (figure->m_Lower->GetLeftSolver().GetStatus() == REACH_STATUS_SOLVED) +
              (figure->m_Lower->GetRightSolver().GetStatus() == REACH_STATUS_SOLVED);
  state.counters["legs_solved"] = solved;
}
BENCHMARK(BM_BodyNodesFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace

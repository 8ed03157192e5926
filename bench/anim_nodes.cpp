// One frame of a crowd's animation graphs: 100 skeletons of 40 bones, each
// playing a walk cycle, cross-fading into a run cycle through an AMIX node
// whose weight ramps over a second, and blinking with a short cycle on three
// bones. Measured in the same run against a plain loop that slerps the same
// keys and writes the same pose records, so that the ratio shows what the
// node graph costs over the sampling itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "characters/anim_basic_nodes.h"
#include "characters/anim_clip.h"
#include "characters/anim_curve.h"
#include "characters/anim_mix_nodes.h"
#include "characters/cycle_node.h"
#include "scene/bone_node.h"
#include "scene/pose.h"
#include "scene/scene_node.h"

namespace
{
constexpr int SKELETONS = 100;
constexpr int BONES = 40;
constexpr int KEYS = 30;
constexpr int BLINK_BONES = 3;
constexpr float FRAME = 1.0f / 60.0f;
constexpr float FADE_SECONDS = 1.0f;

std::string BoneName(int bone)
{
  return "Bone" + std::to_string(bone);
}

// A unit cycle with one rotation track of KEYS keys per bone; the first bone
// also moves up and down.
std::unique_ptr<ANIM_CLIP> MakeCycle(int bones, float phase, float swing)
{
  auto clip = std::make_unique<ANIM_CLIP>();
  clip->m_StartTime = 0.0f;
  clip->m_EndTime = 1.0f;
  for (int b = 0; b < bones; ++b)
  {
    auto track = std::make_unique<NODE_ANIMATION>();
    track->m_NodeName = BoneName(b);
    for (int k = 0; k < KEYS; ++k)
    {
      const float t = float(k) / float(KEYS - 1);
      const float angle = swing * std::sin(6.2831853f * (t + phase + 0.01f * float(b)));
      track->m_KeyTimes.push_back(t);
      track->m_RotationKeys.push_back(QUATERNION(std::sin(0.5f * angle), 0.0f, 0.0f, std::cos(0.5f * angle)));
    }
    if (b == 0)
    {
      auto height = std::make_unique<KEY_TABLE_CURVE>();
      height->SetKeys({0.0f, 0.5f, 1.0f}, {1.0f, 1.1f, 1.0f});
      track->m_PositionY = std::move(height);
    }
    clip->m_Tracks.push_back(std::move(track));
  }
  return clip;
}

// A figure root over 40 bones in a binary tree, with its pose.
std::unique_ptr<SCENE_NODE> MakeSkeleton()
{
  auto root = std::make_unique<GROUP_NODE>();
  root->SetName("Figure");
  std::vector<SCENE_NODE*> bones;
  for (int b = 0; b < BONES; ++b)
  {
    auto* bone = new BONE_NODE();
    bone->SetName(BoneName(b).c_str());
    bone->SetParent(b == 0 ? static_cast<SCENE_NODE*>(root.get()) : bones[size_t((b - 1) / 2)]);
    bones.push_back(bone);
  }
  CreatePoseFromHierarchy(root.get());
  return root;
}

struct CLIPS
{
  std::unique_ptr<ANIM_CLIP> m_Walk = MakeCycle(BONES, 0.0f, 0.6f);
  std::unique_ptr<ANIM_CLIP> m_Run = MakeCycle(BONES, 0.25f, 1.0f);
  std::unique_ptr<ANIM_CLIP> m_Blink = MakeCycle(BLINK_BONES, 0.5f, 0.2f);
};

// One skeleton and its graph: root -> walk cycle, AMIX(run cycle), blink.
struct FIGURE
{
  FIGURE(const CLIPS& clips, float offset)
      : m_Skeleton(MakeSkeleton()), m_Root(std::make_unique<EMPTY_NODE>(m_Skeleton.get()))
  {
    SCENE_NODE* owner = m_Skeleton.get();
    m_Root->SetAutoDelete(false);
    m_Root->AddChild(new CYCLE_NODE(clips.m_Walk.get(), owner));
    m_Fade = new AMIX_NODE(owner);
    m_Fade->SetWeightCurve(std::make_unique<LINEAR_RAMP_CURVE>(0.0f, FADE_SECONDS, 0.0f, 1.0f));
    m_Fade->AddChild(new CYCLE_NODE(clips.m_Run.get(), owner));
    m_Root->AddChild(m_Fade);
    m_Root->AddChild(new CYCLE_NODE(clips.m_Blink.get(), owner));
    m_Root->Start(0.0f);
    // Staggered fades: not every figure at the same weight.
    m_Fade->Start(offset);
  }

  void Frame()
  {
    // The fade restarts each second so that it keeps mixing (the end time
    // is never, so the node stays).
    if (m_Fade->GetTime() + FRAME >= FADE_SECONDS)
      m_Fade->Start(0.0f);
    m_Root->Update(FRAME, m_Skeleton->m_Pose);
  }

  std::unique_ptr<SCENE_NODE> m_Skeleton;
  std::unique_ptr<EMPTY_NODE> m_Root;
  AMIX_NODE* m_Fade = nullptr; // owned by m_Root
};

// The same work by hand: per bone, the walk and run keys found and slerped,
// the two mixed by the fade weight, the blink on its bones, all written into
// the pose records.
struct PLAIN_FIGURE
{
  PLAIN_FIGURE(const CLIPS& clips, float offset) : m_Skeleton(MakeSkeleton()), m_Clips(&clips), m_Fade(offset) {}

  static QUATERNION Sample(const NODE_ANIMATION& track, float t)
  {
    const std::vector<float>& times = track.m_KeyTimes;
    const auto next = std::upper_bound(times.begin(), times.end(), t);
    if (next == times.begin())
      return track.m_RotationKeys.front();
    if (next == times.end())
      return track.m_RotationKeys.back();
    const size_t i = size_t(next - times.begin());
    const float f = (t - times[i - 1]) / (times[i] - times[i - 1]);
    QUATERNION q;
    q.Slerp(track.m_RotationKeys[i - 1], track.m_RotationKeys[i], f);
    return q;
  }

  static float Wrap(float t) { return t > 1.0f ? t - 1.0f : t; }

  void Frame()
  {
    m_Walk = Wrap(m_Walk + FRAME);
    m_Run = Wrap(m_Run + FRAME);
    m_Fade = m_Fade + FRAME >= FADE_SECONDS ? 0.0f : m_Fade + FRAME;
    const float weight = m_Fade / FADE_SECONDS;
    POSE& pose = *m_Skeleton->m_Pose;
    for (int b = 0; b < BONES; ++b)
    {
      POSE_BONE& bone = pose.m_Bones[b + 1];
      const NODE_ANIMATION& walk = *m_Clips->m_Walk->m_Tracks[size_t(b)];
      const NODE_ANIMATION& run = *m_Clips->m_Run->m_Tracks[size_t(b)];
      const QUATERNION a = Sample(walk, m_Walk);
      const QUATERNION c = Sample(run, m_Run);
      if (weight > 0.0f)
        bone.m_Rotation.Slerp(a, c, weight);
      else
        bone.m_Rotation = a;
      bone.m_Flags |= POSE_ROTATION;
      if (walk.m_PositionY)
      {
        const float y = walk.m_PositionY->Evaluate(m_Walk);
        bone.m_Position.y = y + (run.m_PositionY->Evaluate(m_Run) - y) * weight;
        bone.m_Flags |= POSE_POSITION;
      }
    }
    for (int b = 0; b < BLINK_BONES; ++b)
    {
      POSE_BONE& bone = pose.m_Bones[b + 1];
      bone.m_Rotation = Sample(*m_Clips->m_Blink->m_Tracks[size_t(b)], m_Walk);
      if (b == 0)
        bone.m_Position.y = m_Clips->m_Blink->m_Tracks[0]->m_PositionY->Evaluate(m_Walk);
    }
  }

  std::unique_ptr<SCENE_NODE> m_Skeleton;
  const CLIPS* m_Clips;
  float m_Walk = 0.0f;
  float m_Run = 0.0f;
  float m_Fade = 0.0f;
};

void BM_AnimNodeFrame(benchmark::State& state)
{
  const CLIPS clips;
  std::vector<std::unique_ptr<FIGURE>> graphs;
  std::vector<std::unique_ptr<PLAIN_FIGURE>> plain;
  for (int i = 0; i < SKELETONS; ++i)
  {
    const float offset = FADE_SECONDS * float(i) / float(SKELETONS);
    graphs.push_back(std::make_unique<FIGURE>(clips, offset));
    plain.push_back(std::make_unique<PLAIN_FIGURE>(clips, offset));
  }
  // Goal: a frame under 1 ms, within 3x of the plain loop.
  Compare(
      state, 3.0,
      [&] {
        for (auto& figure : graphs)
          figure->Frame();
        benchmark::DoNotOptimize(graphs.front()->m_Skeleton->m_Pose->m_Bones[1].m_Rotation);
      },
      [&] {
        for (auto& figure : plain)
          figure->Frame();
        benchmark::DoNotOptimize(plain.front()->m_Skeleton->m_Pose->m_Bones[1].m_Rotation);
      });
}
BENCHMARK(BM_AnimNodeFrame)->Unit(benchmark::kMillisecond);
} // namespace

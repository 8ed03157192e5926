// Hair steps: a hair of 2,000 vertices (50 strips of 20 rows, the top rows
// pinned) under the head of a movable whose model carries the head, neck and
// shoulders, the head turning to and fro, one hair step per iteration (the
// steps per second are the counter). The goal: 1,000 steps per second or more.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "bench/entity_bench.h"
#include "objects/hairstyle_controller.h"
#include "scene/mesh.h"
#include "scene/mesh_builder.h"
#include "scene/mesh_node.h"
#include "scene/object_file.h"
#include "tests/game/entity_test_support.h"
#include "tests/objects/object_test_support.h"
#include "tests/support/world_file_writer.h"

namespace
{
constexpr const char* BENCH_HAIR = "benchhair.obj";
constexpr int STRIPS = 50;
constexpr int ROWS = 20;

// The hair in the props folder: strips hanging from a ring about the origin.
bool WriteBenchHair(const std::filesystem::path& root)
{
  MESH_GEOMETRY geometry;
  for (int s = 0; s < STRIPS; ++s)
  {
    const float angle = 6.2831853f * float(s) / float(STRIPS);
    const VECTOR3 outward(std::sin(angle), 0.0f, std::cos(angle));
    for (int row = 0; row < ROWS; ++row)
      for (int side = 0; side < 2; ++side)
      {
        const VECTOR3 across(std::cos(angle), 0.0f, -std::sin(angle));
        const VECTOR3 p = outward * (0.8f + 0.08f * float(row)) + across * (side ? 0.05f : -0.05f) +
                          VECTOR3(0.0f, 0.8f - 0.3f * float(row), 0.0f);
        const int index = geometry.AddVertex(p, outward, float(side), float(row) / float(ROWS - 1));
        if (row > 0 && side == 1)
        {
          geometry.AddTriangle(index - 3, index - 2, index - 1);
          geometry.AddTriangle(index - 2, index, index - 1);
        }
      }
  }
  MESH* mesh = CreateMeshFromGeometry(geometry);
  if (!mesh)
    return false;
  auto node = std::make_unique<KEYED_MESH_NODE>();
  node->SetName("BenchHair");
  node->AddMesh(mesh, 0.0f);
  return SaveObjectFileAt(node.get(), (root / GetPaletteKindFolder(PALETTE_PROP) / BENCH_HAIR).string().c_str()) != 0;
}

SCENE_NODE* AddNode(SCENE_NODE* parent, const char* name, const VECTOR3& position)
{
  auto* node = new GROUP_NODE();
  node->SetName(name);
  node->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  node->SetPosition(position);
  node->SetParent(parent);
  return node;
}

void BM_HairStep(benchmark::State& state)
{
  if (!BenchRequire(state, BENCH_ENTITY_DATASET::Use("bench_hair", false, WriteBenchHair),
                    "the dataset could not be written"))
    return;
  TEST_ENTITY_WORLD world;
  if (!BenchRequire(state, world.IsReady(), "the world did not load"))
    return;
  TEST_MOVABLE* wearer = world.AddMovable("Wearer", VECTOR3(0.0f, 1.0f, 0.0f));
  if (!BenchRequire(state, wearer, "the wearer could not be made"))
    return;
  // The bones the hair hangs from, and a head to wear it.
  SCENE_NODE* model = wearer->GetModel();
  SCENE_NODE* neck = AddNode(model, "Neck", VECTOR3(0.0f, 0.5f, 0.0f));
  AddNode(neck, "LShoulder", VECTOR3(0.2f, -0.06f, 0.0f));
  AddNode(neck, "RShoulder", VECTOR3(-0.2f, -0.06f, 0.0f));
  SCENE_NODE* head = AddNode(neck, "Head", VECTOR3(0.099f, 0.1f, 0.0f));
  MESH_GEOMETRY skull;
  BuildSphereGeometry(skull, 8, 6);
  auto* headMesh = new KEYED_MESH_NODE();
  headMesh->SetName("HeadMesh");
  headMesh->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
  headMesh->AddMesh(CreateMeshFromGeometry(skull), 0.0f);
  headMesh->SetParent(head);
  wearer->GetProperties().Create(HAIR_STYLE_PROPERTY, TYPED_VALUE(BENCH_HAIR));
  HAIRSTYLE_CONTROLLER* hair = AttachTestController<HAIRSTYLE_CONTROLLER>(wearer);
  if (!BenchRequire(state, hair && hair->GetHairMesh() && hair->GetParticles().size() == STRIPS * ROWS * 2,
                    "the hair did not load"))
    return;
  if (!BenchRequire(state, world.AddAllToWorld(), "AddAllToWorld failed"))
    return;
  int step = 0;
  for (auto _ : state)
  {
    MATRIX turn;
    turn.SetRotationY(0.5f * std::sin(0.1f * float(step++)));
    head->SetRotation(turn);
    UpdateTreeWorldTransforms(model, false);
    hair->Update(0.02f);
  }
  state.counters["vertices"] = double(hair->GetParticles().size());
  state.counters["links"] = double(hair->GetLinks().size());
  state.counters["steps_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HairStep)->Unit(benchmark::kMicrosecond);
} // namespace

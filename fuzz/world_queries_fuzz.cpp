// Fuzzed segments, ellipsoids, flags and entry transforms driven through a
// fixed world with entries: every query must end, with a finite result no
// farther than asked and no more than ten slides.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/file_reader_buffered.h"
#include "tests/support/world_file_writer.h"
#include "tests/world/world_entry_world.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_entry.h"
#include "world/world_rays.h"
#include "tests/support/bytes_reader.h"

namespace
{
// The crate nodes in `owners` and the world's pointers in `entries` are filled side by side, so
// one index names a crate and its entry.
struct SCENE
{
  std::unique_ptr<WORLD> world;
  std::vector<std::unique_ptr<SCENE_NODE>> owners;
  std::vector<WORLD_ENTRY*> entries;
};

SCENE& GetScene()
{
  // Built on the first call and kept for the whole process. Changes that one input makes to the
  // entries are still there for the next.
  static SCENE scene = [] {
    SCENE s;
    BYTES_READER reader(WriteTestWorldFile(MakeQueryTestWorld()));
    s.world = LoadNewWorld(nullptr,
                           WORLD_LOAD_NO_PATH_NODES | WORLD_LOAD_NO_RENDERING | WORLD_LOAD_NO_SOUNDS |
                               WORLD_LOAD_ALREADY_OPEN,
                           &reader, nullptr);
    if (!s.world)
      __builtin_trap();
    for (int i = 0; i < 3; ++i)
    {
      // The crates stand in a row at x = -6, -2 and 2.
      s.owners.push_back(MakeCrate({-6.0f + 4.0f * float(i), 0.5f, 1.0f}));
      s.entries.push_back(s.world->AddObject(s.owners.back().get(), 0, false));
      UpdateTreeWorldTransforms(s.owners.back().get(), true);
    }
    return s;
  }();
  return scene;
}

struct INPUT
{
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  // Past the end every byte is 0, so an operation cut short still runs, with zeros for its
  // remaining fields.
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  float Float()
  {
    // Braced initialisers run left to right, which keeps the input order. Any bit pattern may
    // result, NaN and infinity included.
    uint8_t b[4] = {Byte(), Byte(), Byte(), Byte()};
    float f;
    std::memcpy(&f, b, 4);
    return f;
  }
  VECTOR3 Vector()
  {
    const float x = Float(), y = Float();
    return {x, y, Float()};
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SCENE& scene = GetScene();
  WORLD& world = *scene.world;
  INPUT in{data, size};
  for (int op = 0; in.More() && op < 64; ++op)
  {
    const uint8_t kind = in.Byte();
    const int flags = in.Byte();
    switch (kind % 5)
    {
    case 0: {
      const VECTOR3 start = in.Vector();
      VECTOR3 end = in.Vector();
      // RayTest gets `end` to write to, so the length asked for has to be measured to this copy. A
      // segment of 10 units allows a distance of up to 10.011.
      const VECTOR3 asked = end;
      float distance = in.Float();
      VECTOR3 normal;
      WORLD_ENTRY* entry = nullptr;
      if (world.RayTest(start, end, distance, flags, &normal, &entry, nullptr))
        if (!IsFinite(end) || !std::isfinite(distance) || distance > PointDistance(start, asked) * 1.001f + 1e-3f)
          __builtin_trap();
      break;
    }
    case 1:
    case 2: {
      VECTOR3 position = in.Vector();
      // `before` is later compared byte by byte because a NaN position would not equal even
      // itself.
      const VECTOR3 before = position, move = in.Vector(), radii = in.Vector();
      // Read for both kinds, though only a sweep with flag 0x80 uses it, so sweeps and slides take
      // the same number of input bytes.
      const VECTOR3 second = in.Vector();
      VECTOR3 contact;
      const bool moved = kind % 5 == 1
                             ? world.SweepEllipsoid(flags, position, move, (flags & 0x80) ? &second : nullptr, radii,
                                                    nullptr, &contact)
                             : world.SlideEllipsoid(flags, position, move, radii, nullptr, &contact);
      (void)moved;
      if (GetEllipsoidSlideSteps() > 10)
        __builtin_trap();
      // A refused query leaves the position as it was, bit for bit.
      if (std::memcmp(&position, &before, sizeof(VECTOR3)) != 0 && !IsFinite(position))
        __builtin_trap();
      break;
    }
    case 3: {
      const VECTOR3 centre = in.Vector(), radii = in.Vector();
      // No result is checked here: the call only has to return.
      world.TestEllipsoid(flags, centre, radii, nullptr, nullptr);
      break;
    }
    default: {
      // An entry's transform from the input, bounds refreshed as the world
      // frame would.
      const size_t index = size_t(flags) % scene.entries.size();
      // The flags byte picks the crate: with three entries, 200 % 3 gives index 2.
      SCENE_NODE* owner = scene.owners[index].get();
      owner->m_Position = in.Vector();
      owner->m_Scale = in.Vector();
      owner->m_Rotation.SetRotationY(in.Float());
      WORLD_ENTRY* e = scene.entries[index];
      // The input byte replaces the whole flags word, filling bits 8 to 15. The excluded bit is
      // then cleared so the entry keeps taking part in queries.
      e->m_Flags = int32_t(in.Byte()) << 8;
      e->m_Flags &= ~WORLD_ENTRY_EXCLUDED;
      e->UpdateBounds(in.Float());
      UpdateTreeWorldTransforms(owner, true);
      break;
    }
    }
  }
  return 0;
}

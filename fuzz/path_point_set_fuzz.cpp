// A vehicle's route read from any text, on its own and with no owner, so
// that each run is only the route's reader and its path: whatever the block
// names, a route that loads holds at most the largest count of finite points,
// a refused block leaves the points it had, what loads saves and loads again
// to the same points, and the route moved stays finite.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "characters/anim_path.h"
#include "core/vector3.h"
#include "fuzz/support/route_checks.h"
#include "objects/path_point_set.h"

namespace
{
// The path steered along runs through finite points only.
bool IsSound(const PATH_POINT_SET& set)
{
  if (!IsSoundRoute(set))
    return false;
  if (const PATH* path = set.GetPath())
    for (const VECTOR3& sample : path->m_SamplePositions)
      if (!IsFinite(sample))
        return false;
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  PATH_POINT_SET set(nullptr);
  set.SetPoints(PATH_POINT_SET_DEFAULT_COUNT, nullptr);
  const std::vector<VECTOR3> before = set.GetPoints();
  if (!set.Load(text.c_str()) && set.GetPoints() != before)
    __builtin_trap();
  if (!IsSound(set) || !RouteRoundTrips(set, nullptr))
    __builtin_trap();
  // Moved with its owner (who stays within the world's bounds, which the
  // points alone need not), the route and its path stay finite.
  set.MoveTo(VECTOR3(3.0f, -1.0f, 250.0f));
  if (!IsSound(set))
    __builtin_trap();
  return 0;
}

// Arbitrary text as an ".ase" scene for the scene compiler's reader, once as
// a whole compile and once for its lighting only. Embedded objects are
// refused (their reader writes object files); everything else is read, and
// every record kept must be whole and finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/mesh_copy_stream.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compile_settings.h"

namespace
{
void Check(bool condition)
{
  if (!condition)
    __builtin_trap();
}

void CheckFinite(const VECTOR3& v)
{
  Check(IsFinite(v));
}

void ReadScene(MESH_COPY_STREAM& source, bool lightingOnly)
{
  SCENE_COMPILE_SETTINGS settings;
  settings.m_SkipImportedExtras = 1;
  settings.m_ReaderValue = lightingOnly ? 1 : 0;
  ApplyCompileSettings(settings);
  ClearSceneLists();
  ASE_SCENE_RECORDS read;
  Check(BuildWorldFromAse("fuzz", "fuzz.ase", read, settings, &source));
  const auto& [groups, materials, flattened, sets, portals] = read;
  Check(groups.size() == 1);
  for (const MATERIAL_DATA* material : flattened)
    Check(material != nullptr);
  for (const auto& material : materials)
    Check(material->m_SubmaterialRecords.size() == std::max<size_t>(material->m_Submaterials.size(), 1));
  for (const auto& portal : portals)
  {
    Check(portal->m_Points.size() == 4);
    for (const VECTOR3& p : portal->m_Points)
      CheckFinite(p);
  }
  for (const auto& set : sets)
    for (const auto& light : set->m_Lights)
    {
      CheckFinite(light->m_Position);
      CheckFinite(light->m_Direction);
    }
  const SCENE_LISTS& lists = GetSceneLists();
  for (const auto& shape : lists.m_Shapes)
    for (const VECTOR3& p : shape->m_Points)
      CheckFinite(p);
  for (const auto& camera : lists.m_Cameras)
    CheckFinite(camera->m_Position);
  ClearSceneLists();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  MESH_COPY_STREAM source("fuzz");
  source.AddFile("fuzz.ase", data, size);
  ReadScene(source, false);
  ReadScene(source, true);
  return 0;
}

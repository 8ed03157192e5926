// A vehicle's route: its points, the path through them, its block
// attributes and its debug drawing.
#include "objects/path_point_set.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "characters/anim_path.h"
#include "core/object_reader.h"
#include "core/object_writer.h"
#include "game/game_entity.h"
#include "game/game_object.h"
#include "world/world.h"

namespace
{
constexpr const char* COUNT_ATTRIBUTE = "NUMPOINTS";
constexpr const char* POINT_PREFIX = "PATHPOINTPOSITION";
// Spacing of the default row along +z.
constexpr float DEFAULT_SPACING = 2.0f;
// Two reference positions closer than this in every coordinate are the same.
constexpr float SAME_POSITION = 0.000001f;
// The kind value a set's path carries (stored with its control points).
constexpr int32_t SET_PATH_KIND = 1;
// Stored points beyond this are damaged data, as entity positions are.
constexpr float POINT_LIMIT = 1.0e6f;

bool IsUsablePoint(const float point[3])
{
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(point[i]) || std::fabs(point[i]) > POINT_LIMIT)
      return false;
  return true;
}

// The attributes a text holds at most: each begins with its own tag.
int32_t CountAttributeTags(const char* text)
{
  static const char TAG[] = "<ATTR: ";
  int32_t count = 0;
  for (const char* p = std::strstr(text, TAG); p; p = std::strstr(p + sizeof(TAG) - 1, TAG))
    ++count;
  return count;
}

void FormatPointName(char (&name)[40], int index)
{
  std::snprintf(name, sizeof(name), "%s%d", POINT_PREFIX, index);
}

// The tag of the first attribute named for each point below `count`, as a
// lookup of that name from the start of the text finds it, in one walk over
// the attributes; null where there is none.
std::vector<const char*> FindPointTags(const char* text, int32_t count)
{
  static const char OPEN[] = "<ATTR: ";
  const size_t prefixLength = std::strlen(POINT_PREFIX);
  std::vector<const char*> tags(size_t(count), nullptr);
  for (const char* tag = FindTag(text, true); tag;)
  {
    const char* name = tag + sizeof(OPEN) - 1;
    if (std::strncmp(name, POINT_PREFIX, prefixLength) == 0)
    {
      // The number as "%d" writes it: no sign, no leading zero but in "0".
      const char* digits = name + prefixLength;
      const char* p = digits;
      int64_t number = 0;
      while (*p >= '0' && *p <= '9' && number < count)
        number = number * 10 + (*p++ - '0');
      const bool exact = p > digits && !(*digits == '0' && p - digits > 1) && std::strncmp(p, " >", 2) == 0;
      if (exact && number < count && !tags[size_t(number)])
        tags[size_t(number)] = tag;
    }
    const char* end = FindMatchingEndTag(name, true);
    if (!end)
      break;
    tag = FindTag(end, true);
  }
  return tags;
}
} // namespace

PATH_POINT_SET::PATH_POINT_SET(GAME_ENTITY* owner) : m_Owner(owner) {}

PATH_POINT_SET::~PATH_POINT_SET()
{
  // The scene refers to the path's samples: it lets go before they do.
  HidePath();
}

bool PATH_POINT_SET::Save(OBJECT_WRITER& writer)
{
  bool ok = writer.WriteInt(COUNT_ATTRIBUTE, GetCount());
  for (int i = 0; ok && i < GetCount(); ++i)
  {
    char name[40];
    FormatPointName(name, i);
    const float point[3] = {m_Points[size_t(i)].x, m_Points[size_t(i)].y, m_Points[size_t(i)].z};
    ok = writer.WriteVector3(name, point);
  }
  return ok;
}

bool PATH_POINT_SET::Load(const char* text)
{
  if (!text)
    return true;
  int32_t count = 0;
  ReadIntAttribute(text, COUNT_ATTRIBUTE, 0, &count);
  if (count == 0)
    return true;
  // A count the block cannot hold is damage, not a request for that many
  // points: nothing is allocated for it and the points stay.
  if (count < 0 || count > PATH_POINT_SET_MAX_POINTS || count > CountAttributeTags(text))
    return false;
  // One walk finds every point: looking each name up from the start of the
  // block would take time growing with the square of a long route.
  const std::vector<const char*> tags = FindPointTags(text, count);
  std::vector<VECTOR3> points;
  points.reserve(size_t(count));
  static const float ORIGIN[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < count; ++i)
  {
    float point[3] = {ORIGIN[0], ORIGIN[1], ORIGIN[2]};
    if (const char* tag = tags[size_t(i)])
    {
      // The point's own tag comes first in the text read from it.
      char name[40];
      FormatPointName(name, i);
      ReadVector3Attribute(tag, name, ORIGIN, point);
    }
    if (!IsUsablePoint(point))
      return false;
    points.emplace_back(point[0], point[1], point[2]);
  }
  return SetPoints(count, points.data());
}

bool PATH_POINT_SET::SetPoints(int32_t count, const VECTOR3* points)
{
  if (count <= 0)
    return true;
  // What is set is saved, and a saved set must load again.
  if (count > PATH_POINT_SET_MAX_POINTS)
    return false;
  m_Reference = m_Owner ? m_Owner->GetPosition() : VECTOR3();
  if (points)
    m_Points.assign(points, points + count);
  else
  {
    m_Points.clear();
    m_Points.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
      m_Points.push_back(m_Reference + VECTOR3(0.0f, 0.0f, DEFAULT_SPACING * float(i)));
  }
  RebuildPath();
  return true;
}

void PATH_POINT_SET::MoveTo(const VECTOR3& position)
{
  if (std::fabs(position.x - m_Reference.x) <= SAME_POSITION &&
      std::fabs(position.y - m_Reference.y) <= SAME_POSITION &&
      std::fabs(position.z - m_Reference.z) <= SAME_POSITION)
    return;
  const VECTOR3 delta = position - m_Reference;
  for (VECTOR3& point : m_Points)
    point += delta;
  m_Reference = position;
  // The followed path goes where the shown points went.
  RebuildPath();
}

VECTOR3 PATH_POINT_SET::GetLastPoint() const
{
  return m_Points.size() >= 2 ? m_Points.back() : VECTOR3();
}

bool PATH_POINT_SET::ShowPath()
{
  if (!GAME_OBJECT::IsDevMode())
    return true;
  WORLD* scene = m_Owner ? m_Owner->GetScene() : nullptr;
  if (!scene)
    return true;
  // The scene keeps the sample list itself, so later rebuilds show without
  // a new call.
  if (!m_Path)
    m_Path = std::make_unique<PATH>();
  scene->AddDebugPath(&m_Path->m_SamplePositions);
  scene->SetDebugPathsShown(true);
  return true;
}

bool PATH_POINT_SET::HidePath()
{
  // Taken out whatever the option says now: the scene must never keep a
  // list that is about to go.
  WORLD* scene = m_Owner ? m_Owner->GetScene() : nullptr;
  if (scene && m_Path)
    scene->RemoveDebugPath(&m_Path->m_SamplePositions);
  return true;
}

void PATH_POINT_SET::RebuildPath()
{
  if (m_Points.empty())
    return;
  // The path object stays: a scene showing its samples keeps showing them.
  if (!m_Path)
    m_Path = std::make_unique<PATH>();
  m_Path->SetControlPoints(m_Points.data(), GetCount(), SET_PATH_KIND);
  m_Path->Build(PATH_POINT_SET_SAMPLES_PER_SEGMENT, PATH_SPLINE_BEZIER, false, false);
}

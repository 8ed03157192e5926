/*
 * Files entries in a grid with several cell sizes and finds those a sphere reaches. Insert gives
 * an entry its link; Refile puts that link in the list of a cell, or in the overflow list when the
 * entry lies outside the grid, and Moved repeats this after a change of place. The overflow is
 * held both as a linked list and as parallel arrays in reverse list order, so that VisitOverflow
 * can test its items in bulk, and changes must keep both in step. Build drops the links filed so
 * far, while Rebuild files them again.
 */
#include "scene/octree.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace
{

float Axis(const VECTOR3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The cell of a coordinate on one axis, before clamping; values that are not
// finite or far outside give -1 or `count`, never an undefined conversion.
int CellOf(float offset, float inverseSize, int count)
{
    // An offset of 30 with an inverse size of 0.01 and 8 cells gives 2.4, so cell 2. Infinity
    // gives count, and NaN fails both comparisons and gives -1.
    const double cell = double(offset) * double(inverseSize) * double(count);
    if (!(cell >= 0.0))
        return cell < 0.0 ? int(std::max(cell, -1.0)) : -1;
    return cell >= double(count) ? count : int(cell);
}

// Low, middle and high keys of three extents.
void Keys(const VECTOR3& e, float out[3])
{
    out[0] = std::min({e.x, e.y, e.z});
    out[1] = std::max(std::min(e.x, e.y), e.z);
    out[2] = std::max({e.x, e.y, e.z});
}

// Exact, where a remainder of logarithms can land a hair below ln 2.
bool IsPowerOfTwo(int count)
{
    return count > 0 && (count & (count - 1)) == 0;
}

// The grid's test of an entry filed at `at`: nearer the centre than the sum
// of the radii, the entry's read in place when it keeps it as a field. The
// distance squared goes to the visitor.
bool Reaches(const VECTOR3& at, const float* field, const OCTREE_ENTRY* entry, const VECTOR3& centre, float radius,
             float& d2)
{
    // The distance is written whether or not the entry is reached. The comparison is strict, so
    // spheres that just touch do not count: radii 2 and 3 at distance 5 give 25 < 25.
    d2 = at.DistanceSquared(centre);
    const float reach = radius + (field ? *field : (entry ? entry->GetRadius() : 0.0f));
    return d2 < reach * reach;
}

// An item's radius as the overflow copies hold it.
float CopiedRadius(const OCTREE_LINK* link)
{
    // Without a radius field there is no number to copy, so infinity lets the entry through the
    // bulk test in VisitOverflow, which then asks GetRadius.
    return link->m_RadiusField ? *link->m_RadiusField : INFINITY;
}

} // namespace

// ---- OCTREE_LINK ----

void OCTREE_LINK::Unlink()
{
    // m_HeadSlot is the address of the list head this link is filed under. Null means not filed,
    // so a second Unlink changes nothing.
    if (m_HeadSlot)
    {
        if (*m_HeadSlot == this)
            *m_HeadSlot = m_Next;
        if (m_Previous)
            m_Previous->m_Next = m_Next;
        if (m_Next)
            m_Next->m_Previous = m_Previous;
        if (m_Grid)
        {
            // Count and overflow arrays are corrected while m_FiledLevel and m_OverflowSlot still
            // describe the old place; both are reset afterwards.
            m_Grid->AdjustLevelCount(m_FiledLevel, -1);
            if (m_OverflowSlot >= 0)
                m_Grid->RemoveOverflowItem(this);
        }
    }
    m_Previous = m_Next = nullptr;
    m_HeadSlot = nullptr;
    m_FiledLevel = -1;
}

// Finds the new list first and compares it with the present one, so a move within a cell changes
// only the stored position. Entries with corners are placed by their box, starting at
// m_ChosenLevel, and others by the point at level 0.
void OCTREE_LINK::Refile(const VECTOR3& position)
{
    if (!m_Grid)
        return;
    int level = 0;
    OCTREE_LINK** list;
    if (const VECTOR3* corners = m_Entry ? m_Entry->GetCorners() : nullptr)
        list = m_Grid->FindCellForCorners(corners, m_ChosenLevel, level);
    else
    {
        list = m_Grid->FindCellForPoint(position);
        level = 0;
    }
    m_FiledPosition = position;
    if (list == m_HeadSlot)
    {
        // The overflow arrays hold copies of the position and must follow it; cell lists read
        // m_FiledPosition from the link itself.
        if (m_OverflowSlot >= 0)
            m_Grid->MoveOverflowItem(this);
        return;
    }
    Unlink();
    // A link in the overflow list counts in no level: were an entry without
    // corners filed there at level 0, level 0 would count a link none of its
    // cells holds, and a grid without levels has no level 0 to count it in.
    m_FiledLevel = (list == &m_Grid->GetOverflowListSlot()) ? -1 : level;
    m_HeadSlot = list;
    // New links go to the head of the list, while AddOverflowItem appends to the back of the
    // arrays. Walking the arrays from the end therefore gives list order.
    m_Next = *list;
    if (m_Next)
        m_Next->m_Previous = this;
    *list = this;
    m_Grid->AdjustLevelCount(m_FiledLevel, 1);
    if (list == &m_Grid->GetOverflowListSlot())
        m_Grid->AddOverflowItem(this);
}

// ---- OCTREE_ENTRY ----

OCTREE_ENTRY::~OCTREE_ENTRY()
{
    DeleteLink();
}

// An entry has at most one link, so a second Insert returns 0 until DeleteLink. m_Link is set
// before UpdateLevel, which works through it, and the level must be chosen before Refile uses it.
int OCTREE_ENTRY::Insert(OCTREE* grid)
{
    if (m_Link || !grid)
        return 0;
    auto* link = new (std::nothrow) OCTREE_LINK();
    if (!link)
        return 0;
    link->m_Entry = this;
    link->m_Grid = grid;
    link->m_RadiusField = GetRadiusField();
    m_Link = link;
    UpdateLevel();
    VECTOR3 position;
    GetPosition(position);
    link->Refile(position);
    return 1;
}

void OCTREE_ENTRY::Moved(const VECTOR3& position)
{
    if (m_Link)
        m_Link->Refile(position);
    m_Moved = true;
}

// Chooses the level where Refile starts its search for an entry with corners. The link stays where
// it is until the next Refile. The -1 of a grid without levels is raised to 0.
void OCTREE_ENTRY::UpdateLevel()
{
    if (!m_Link || !m_Link->m_Grid)
        return;
    VECTOR3 extents;
    if (GetCorners())
        GetBoxSize(extents);
    m_Link->m_ChosenLevel = std::max(0, m_Link->m_Grid->ChooseLevel(extents));
}

// Must be called when the value behind the radius field changes. Cell lists read the field in
// place, but the bulk test of the overflow uses a copied number.
void OCTREE_ENTRY::RadiusChanged()
{
    if (m_Link && m_Link->m_Grid && m_Link->m_OverflowSlot >= 0)
        m_Link->m_Grid->ResizeOverflowItem(m_Link);
}

int OCTREE_ENTRY::DeleteLink()
{
    if (!m_Link)
        return 0;
    // Neighbours, the list head and the overflow items may point at the link, so it has to leave
    // them before it is deleted.
    m_Link->Unlink();
    delete m_Link;
    m_Link = nullptr;
    return 1;
}

// ---- OCTREE ----

OCTREE::~OCTREE()
{
    Destroy();
}

void OCTREE::AdjustLevelCount(int level, int change)
{
    // Ignores the -1 of overflow links. VisitSphere skips a level whose count is 0, so a count
    // that is too low would hide links from queries.
    if (level >= 0 && level < int(m_Levels.size()))
        m_Levels[size_t(level)].m_LinkCount += change;
}

// Halves width and depth until a cell is no larger than cellSize, and keeps one cell in height. A
// width of 100 with a cellSize of 10 goes through 50, 25 and 12.5 to 6.25, which makes 16 cells.
// The negated size tests also refuse NaN, and they come before the present grid is touched.
int OCTREE::Build(const VECTOR3& origin, const VECTOR3& size, float cellSize)
{
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f))
        return 0;
    const VECTOR3 gridSize(size.x, size.y + 2.0f, size.z);
    int counts[2] = {1, 1};
    const float sizes[2] = {gridSize.x, gridSize.z};
    for (int i = 0; i < 2; ++i)
    {
        float s = sizes[i];
        // A cell size that is not above 0 would never end the halving.
        while (s > cellSize && counts[i] < (1 << 20) && cellSize > 0.0f)
        {
            s *= 0.5f;
            counts[i] *= 2;
        }
    }
    return BuildLevels(origin, gridSize, counts[0], 1, counts[1]);
}

// Unlinks whatever was filed and does not file it again. A count that is not a power of two
// returns 0 and leaves no levels, so entries then go to the overflow.
int OCTREE::BuildLevels(const VECTOR3& origin, const VECTOR3& size, int countX, int countY, int countZ)
{
    Destroy();
    m_Origin = origin;
    m_Size = size;
    m_InverseSize.Set(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
    int counts[3] = {countX, countY, countZ};
    int levels = 0;
    for (int c : counts)
    {
        if (!IsPowerOfTwo(c))
            return 0;
        // The largest exponent sets the number of levels: counts of 8, 1 and 4 have the exponents
        // 3, 0 and 2, which makes 4 levels after the increment below.
        levels = std::max(levels, std::countr_zero(unsigned(c)));
    }
    ++levels;
    m_Levels.resize(size_t(levels));
    for (OCTREE_LEVEL& level : m_Levels)
    {
        std::copy(counts, counts + 3, level.m_Counts);
        level.m_Cells.assign(size_t(counts[0]) * size_t(counts[1]) * size_t(counts[2]), nullptr);
        level.m_LinkCount = 0;
        const int largest = std::max({counts[0], counts[1], counts[2]});
        // Only axes at the largest count are halved, so 8, 1, 4 becomes 4, 1, 4, then 2, 1, 2,
        // then 1, 1, 1. The last level has a single cell, on which FindCellForCorners relies.
        for (int& c : counts)
            if (c == largest)
                c = std::max(1, c / 2);
    }
    return 1;
}

int OCTREE::ChooseLevel(const VECTOR3& extents) const
{
    if (m_Levels.empty())
        return -1;
    float e[3];
    Keys(extents, e);
    // Level 0 has the smallest cells, so the first match is the finest one. Equal keys do not
    // match, and when no level does, the last one is returned.
    for (size_t i = 0; i < m_Levels.size(); ++i)
    {
        const OCTREE_LEVEL& level = m_Levels[i];
        const VECTOR3 cell(m_Size.x / float(level.m_Counts[0]), m_Size.y / float(level.m_Counts[1]),
                           m_Size.z / float(level.m_Counts[2]));
        float c[3];
        Keys(cell, c);
        if (e[0] < c[0] && e[1] < c[1] && e[2] < c[2])
            return int(i);
    }
    return int(m_Levels.size()) - 1;
}

bool OCTREE::Inside(const VECTOR3& p) const
{
    for (int a = 0; a < 3; ++a)
    {
        const float v = Axis(p, a), o = Axis(m_Origin, a);
        // The low edge belongs to the grid and the high edge does not: with origin 0 and size 100,
        // 0 is inside and 100 is not. NaN counts as outside.
        if (!(v >= o && v < o + Axis(m_Size, a)))
            return false;
    }
    return true;
}

// Returns the address of the list head so that Refile can both compare it and change it. The
// address may point into m_Cells, so links must be unlinked before the levels are cleared.
OCTREE_LINK** OCTREE::FindCellForPoint(const VECTOR3& point)
{
    if (m_Levels.empty() || !Inside(point))
        return &m_Overflow;
    OCTREE_LEVEL& level = m_Levels[0];
    int cell[3];
    // The clamp catches rounding, which can put a point just below the high edge at index count,
    // one past the last cell.
    for (int a = 0; a < 3; ++a)
        cell[a] = std::clamp(CellOf(Axis(point, a) - Axis(m_Origin, a), Axis(m_InverseSize, a), level.m_Counts[a]), 0,
                             level.m_Counts[a] - 1);
    return &level.m_Cells[size_t(CellIndex(level, cell[0], cell[1], cell[2]))];
}

// Finds the first level from startLevel on where all eight corners share a cell. On an axis of
// length 8, corners at 2.5 and 3.5 lie in cells 2 and 3 of 8, but both in cell 1 of 4. One corner
// inside the grid is enough to keep the box out of the overflow.
OCTREE_LINK** OCTREE::FindCellForCorners(const VECTOR3* corners, int startLevel, int& levelOut)
{
    bool any = false;
    for (int i = 0; i < 8 && !any; ++i)
        any = Inside(corners[i]);
    if (!any || m_Levels.empty())
    {
        levelOut = -1;
        return &m_Overflow;
    }
    const int coarsest = int(m_Levels.size()) - 1;
    for (int l = std::max(0, startLevel); l < coarsest; ++l)
    {
        OCTREE_LEVEL& level = m_Levels[size_t(l)];
        int first[3] = {0, 0, 0};
        bool same = true;
        for (int i = 0; i < 8 && same; ++i)
            for (int a = 0; a < 3; ++a)
            {
                const int cell =
                    CellOf(Axis(corners[i], a) - Axis(m_Origin, a), Axis(m_InverseSize, a), level.m_Counts[a]);
                if (i == 0)
                    first[a] = cell;
                else if (cell != first[a])
                    same = false;
            }
        if (same)
        {
            for (int a = 0; a < 3; ++a)
                first[a] = std::clamp(first[a], 0, level.m_Counts[a] - 1);
            levelOut = l;
            return &level.m_Cells[size_t(CellIndex(level, first[0], first[1], first[2]))];
        }
    }
    // The coarsest level needs no corner test, as its single cell takes any box that fits nowhere
    // finer.
    levelOut = coarsest;
    return &m_Levels[size_t(coarsest)].m_Cells[0];
}

void OCTREE::VisitList(OCTREE_LINK* head, const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user)
{
    for (OCTREE_LINK* link = head; link;)
    {
        // The visitor may re-file the entry: take the next link first.
        OCTREE_LINK* next = link->m_Next;
        float d2;
        // Distance is measured from the position of the last filing, not from one the entry may
        // have taken since.
        if (Reaches(link->m_FiledPosition, link->m_RadiusField, link->m_Entry, centre, radius, d2))
            visitor(link->m_Entry, d2, user);
        link = next;
    }
}

// The slot is the index into all five arrays, so they must grow together. The change counter tells
// a running VisitOverflow that its flags no longer match.
void OCTREE::AddOverflowItem(OCTREE_LINK* link)
{
    link->m_OverflowSlot = int32_t(m_OverflowItems.size());
    m_OverflowItems.push_back({link->m_FiledPosition, link->m_RadiusField, link->m_Entry, link});
    m_OverflowX.push_back(link->m_FiledPosition.x);
    m_OverflowY.push_back(link->m_FiledPosition.y);
    m_OverflowZ.push_back(link->m_FiledPosition.z);
    m_OverflowRadii.push_back(CopiedRadius(link));
    ++m_OverflowChanges;
}

// Closes the gap by shifting, because moving the last item into it would break the match with list
// order. Removing slot 1 of 4 turns slots 2 and 3 into 1 and 2. The link's own slot is reset last,
// since the erases still need it.
void OCTREE::RemoveOverflowItem(OCTREE_LINK* link)
{
    const auto at = m_OverflowItems.begin() + link->m_OverflowSlot;
    for (auto later = at + 1; later != m_OverflowItems.end(); ++later)
        --later->m_Link->m_OverflowSlot;
    m_OverflowItems.erase(at);
    for (std::vector<float>* copy : {&m_OverflowX, &m_OverflowY, &m_OverflowZ, &m_OverflowRadii})
        copy->erase(copy->begin() + link->m_OverflowSlot);
    link->m_OverflowSlot = -1;
    ++m_OverflowChanges;
}

void OCTREE::MoveOverflowItem(OCTREE_LINK* link)
{
    const size_t slot = size_t(link->m_OverflowSlot);
    m_OverflowItems[slot].m_Position = link->m_FiledPosition;
    m_OverflowX[slot] = link->m_FiledPosition.x;
    m_OverflowY[slot] = link->m_FiledPosition.y;
    m_OverflowZ[slot] = link->m_FiledPosition.z;
    ++m_OverflowChanges;
}

void OCTREE::ResizeOverflowItem(OCTREE_LINK* link)
{
    // The item itself needs no update, as it holds a pointer to the radius field and not the
    // number.
    m_OverflowRadii[size_t(link->m_OverflowSlot)] = CopiedRadius(link);
    ++m_OverflowChanges;
}

void OCTREE::VisitOverflow(const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user)
{
    // With an infinite query radius an infinite copy would sum to no number.
    const size_t count = m_OverflowItems.size();
    if (!std::isfinite(radius) || count == 0)
    {
        WalkOverflowFrom(count, centre, radius, visitor, user);
        return;
    }
    // The walk's test over the copies, all at once: for an entry with a
    // radius field it is the same sums on the same numbers, so its answer;
    // an entry without one always passes and meets the test on its own below.
    constexpr size_t STACK_ITEMS = 1024;
    // The flags are local to the call, so a visitor that starts another query does not overwrite
    // them.
    uint8_t stackPassed[STACK_ITEMS];
    std::unique_ptr<uint8_t[]> heapPassed;
    uint8_t* passed = stackPassed;
    if (count > STACK_ITEMS)
    {
        heapPassed = std::make_unique<uint8_t[]>(count);
        passed = heapPassed.get();
    }
    const float* xs = m_OverflowX.data();
    const float* ys = m_OverflowY.data();
    const float* zs = m_OverflowZ.data();
    const float* radii = m_OverflowRadii.data();
    for (size_t i = 0; i < count; ++i)
    {
        const float dx = xs[i] - centre.x, dy = ys[i] - centre.y, dz = zs[i] - centre.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float reach = radius + radii[i];
        passed[i] = d2 < reach * reach ? 1 : 0;
    }
    const uint64_t changes = m_OverflowChanges;
    for (size_t i = count; i > 0;)
    {
        // Eight slots at a time where none passed.
        uint64_t eight = 1;
        // With fewer than 8 slots left, the starting value 1 sends them through one by one. At i =
        // 20 the copy reads flags 12 to 19, and if all are 0, i drops to 12.
        if (i >= 8)
            std::memcpy(&eight, passed + i - 8, 8);
        if (eight == 0)
        {
            i -= 8;
            continue;
        }
        if (!passed[--i])
            continue;
        const OCTREE_OVERFLOW_ITEM& item = m_OverflowItems[i];
        float d2 = item.m_Position.DistanceSquared(centre);
        if (!item.m_RadiusField && !Reaches(item.m_Position, nullptr, item.m_Entry, centre, radius, d2))
            continue;
        visitor(item.m_Entry, d2, user);
        // A visit that changed the list leaves the copies behind.
        if (m_OverflowChanges != changes)
        {
            // Slot i has just been visited; the walk starts below it, so that item is not visited
            // again from its old slot.
            WalkOverflowFrom(i, centre, radius, visitor, user);
            return;
        }
    }
}

void OCTREE::WalkOverflowFrom(size_t start, const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user)
{
    // From the head on, as VisitList goes. A visitor that re-files the
    // entry it is given takes that item out of the array or leaves it in its
    // place, so the items still to come keep theirs.
    // Only a visit can change the array: its storage and count are read
    // again after each one.
    const OCTREE_OVERFLOW_ITEM* items = m_OverflowItems.data();
    size_t count = m_OverflowItems.size();
    for (size_t i = start; i-- > 0;)
    {
        // A visit may have shortened the array, so slots past its new end are passed over.
        if (i >= count)
            continue;
        const OCTREE_OVERFLOW_ITEM& item = items[i];
        float d2;
        if (Reaches(item.m_Position, item.m_RadiusField, item.m_Entry, centre, radius, d2))
        {
            visitor(item.m_Entry, d2, user);
            items = m_OverflowItems.data();
            count = m_OverflowItems.size();
        }
    }
}

// Takes the cells that the sphere's bounding box covers on each level in use and leaves the exact
// distance test to VisitList.
void OCTREE::VisitSphere(const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user)
{
    if (!visitor)
        return;
    bool outside = false;
    for (int a = 0; a < 3; ++a)
    {
        const float c = Axis(centre, a), o = Axis(m_Origin, a);
        // A sphere wholly past one side of the grid goes to the overflow alone. The negated tests
        // send NaN the same way.
        if (!(c + radius >= o) || !(c - radius < o + Axis(m_Size, a)))
            outside = true;
    }
    if (outside || m_Levels.empty())
    {
        VisitOverflow(centre, radius, visitor, user);
        return;
    }
    bool left = false;
    for (OCTREE_LEVEL& level : m_Levels)
    {
        if (level.m_LinkCount == 0)
            continue;
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
        {
            const float o = Axis(m_Origin, a), inverse = Axis(m_InverseSize, a);
            lo[a] = CellOf(Axis(centre, a) - radius - o, inverse, level.m_Counts[a]);
            hi[a] = CellOf(Axis(centre, a) + radius - o, inverse, level.m_Counts[a]);
            if (lo[a] < 0 || hi[a] >= level.m_Counts[a])
                left = true;
            lo[a] = std::max(lo[a], 0);
            hi[a] = std::min(hi[a], level.m_Counts[a] - 1);
        }
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z)
                    VisitList(level.m_Cells[size_t(CellIndex(level, x, y, z))], centre, radius, visitor, user);
    }
    if (left)
        VisitOverflow(centre, radius, visitor, user);
}

// The entry is refused as soon as the centre's distance to one plane exceeds the radius; an equal
// distance passes, and so does an entry without planes.
bool OCTREE::IsWithinFacePlanes(const OCTREE_ENTRY& entry, const VECTOR3& centre, float radius)
{
    if (const PLANE* planes = entry.GetFacePlanes())
        for (int i = 0; i < 6; ++i)
            if (planes[i].DistanceTo(centre) > radius)
                return false;
    return true;
}

void OCTREE::QuerySphere(const VECTOR3& centre, float radius, POINTER_ARRAY<OCTREE_ENTRY>& results,
                         OCTREE_ENTRY* excluded, bool usePlanes)
{
    // Emptied first, so results from an earlier query do not remain. Entries are appended as they
    // are met, not sorted by distance.
    results.Clear();
    auto take = [&results](OCTREE_ENTRY* entry) { results.Append(entry); };
    VisitSphereEntries(centre, radius, excluded, usePlanes, take);
}

OCTREE_ENTRY* OCTREE::FindNearest(const VECTOR3& centre, float radius, OCTREE_ENTRY* excluded)
{
    struct NEAREST
    {
        OCTREE_ENTRY* m_Excluded;
        OCTREE_ENTRY* m_Best;
        float m_Distance;
    } nearest{excluded, nullptr, FLT_MAX};
    VisitSphere(
        centre, radius,
        [](OCTREE_ENTRY* entry, float d2, void* user) {
            auto* n = static_cast<NEAREST*>(user);
            // Compares squared distances to the filed positions and leaves the radii out, so a
            // large entry does not win by its size. On a tie the first one visited stays.
            if (entry != n->m_Excluded && d2 < n->m_Distance)
            {
                n->m_Distance = d2;
                n->m_Best = entry;
            }
        },
        &nearest);
    return nearest.m_Best;
}

void OCTREE::UnlinkList(OCTREE_LINK*& head, std::vector<OCTREE_LINK*>* collected)
{
    while (head)
    {
        // head refers to the slot the link is filed under, so Unlink itself moves it on to the
        // next link; that is what ends the loop.
        OCTREE_LINK* link = head;
        link->Unlink();
        if (collected)
            collected->push_back(link);
    }
}

// Links are taken out but not deleted, because their entries own them. This has to happen before
// the levels are cleared, as the links hold addresses of cells.
void OCTREE::Destroy()
{
    for (OCTREE_LEVEL& level : m_Levels)
        for (OCTREE_LINK*& head : level.m_Cells)
            UnlinkList(head, nullptr);
    UnlinkList(m_Overflow, nullptr);
    m_Levels.clear();
}

int OCTREE::Rebuild(const VECTOR3& origin, const VECTOR3& size, float cellSize)
{
    std::vector<OCTREE_LINK*> links;
    for (OCTREE_LEVEL& level : m_Levels)
        for (OCTREE_LINK*& head : level.m_Cells)
            UnlinkList(head, &links);
    UnlinkList(m_Overflow, &links);
    m_Levels.clear();
    const int built = Build(origin, size, cellSize);
    for (OCTREE_LINK* link : links)
    {
        // Cell sizes may have changed, so the level is chosen anew before the link is filed at its
        // last position. If Build failed there are no levels, and the links end up in the
        // overflow.
        if (link->m_Entry)
            link->m_Entry->UpdateLevel();
        link->Refile(link->m_FiledPosition);
    }
    return built;
}

#pragma once
// OCTREE: a multi-level uniform grid filing objects (OCTREE_ENTRY) by
// position and size so that sphere queries visit only nearby ones. The
// finest level has the most cells; each coarser level halves its longest
// axes down to one cell. An entry is filed at the finest level whose single
// cell holds its whole box; entries outside the grid's box go into one
// overflow list that every query leaving the box visits too. Without levels
// the grid is a plain list of its entries (the overflow list).

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

class OCTREE;
class OCTREE_ENTRY;

struct OCTREE_LINK
{
    OCTREE_LINK* m_Previous = nullptr;
    OCTREE_LINK* m_Next = nullptr;
    OCTREE_LINK** m_HeadSlot = nullptr; // the list the link is in; null when unfiled
    OCTREE_ENTRY* m_Entry = nullptr;
    VECTOR3 m_FiledPosition;
    int32_t m_ChosenLevel = 0;
    int32_t m_FiledLevel = -1; // -1 when unfiled or in the overflow list
    OCTREE* m_Grid = nullptr;
    // The entry's radius read in place, when it keeps it as a plain field:
    // a walk of the grid then spares a call through the entry for each link.
    const float* m_RadiusField = nullptr;
    // Where the link sits among the grid's overflow items; -1 outside the
    // overflow list.
    int32_t m_OverflowSlot = -1;

    // Files the link at a position (moving it only when its list changes).
    void Refile(const VECTOR3& position);
    void Unlink();
};

// A link of the overflow list as a query reads it, side by side with the
// others in one array: a walk then loads no link after the one before it.
struct OCTREE_OVERFLOW_ITEM
{
    VECTOR3 m_Position;
    const float* m_RadiusField = nullptr;
    OCTREE_ENTRY* m_Entry = nullptr;
    OCTREE_LINK* m_Link = nullptr;
};

struct OCTREE_LEVEL
{
    int32_t m_Counts[3] = {0, 0, 0};
    int32_t m_LinkCount = 0;
    std::vector<OCTREE_LINK*> m_Cells;
};

enum OCTREE_ENTRY_KIND : int32_t
{
    OCTREE_ENTRY_WORLD = 0,
    OCTREE_ENTRY_PLAYER = 1,
};

class OCTREE_ENTRY
{
public:
    OCTREE_ENTRY() = default;
    // Unlinks and deletes its link.
    virtual ~OCTREE_ENTRY();
    OCTREE_ENTRY(const OCTREE_ENTRY&) = delete;
    OCTREE_ENTRY& operator=(const OCTREE_ENTRY&) = delete;

    virtual void GetPosition(VECTOR3& out) const = 0;
    virtual const MATRIX& GetRotation() const = 0;
    virtual void GetBoxSize(VECTOR3& out) const { out = VECTOR3(); }
    // Eight corner points, or null.
    virtual const VECTOR3* GetCorners() const { return nullptr; }
    // Six face planes, or null.
    virtual const PLANE* GetFacePlanes() const { return nullptr; }
    virtual float GetRadius() const { return 0.0f; }
    // The field GetRadius answers from, for an entry whose radius is one
    // (read by the grid's walks); null when it is worked out.
    virtual const float* GetRadiusField() const { return nullptr; }

    // Creates the link and files the entry at its position; 0 when it is
    // already filed somewhere.
    int Insert(OCTREE* grid);
    // Re-files the entry at a new position and sets the moved flag.
    void Moved(const VECTOR3& position);
    // Re-chooses the level from the box size (used at the next re-filing).
    void UpdateLevel();
    // An entry whose radius is a field calls this each time it writes it,
    // so that the grid's copy of it follows.
    void RadiusChanged();
    // Unlinks and deletes the link; 1 when there was one.
    int DeleteLink();

    OCTREE_LINK* m_Link = nullptr;
    int32_t m_EntryKind = OCTREE_ENTRY_WORLD;
    bool m_Moved = false;
};

using OCTREE_VISITOR = void (*)(OCTREE_ENTRY* entry, float distanceSquared, void* user);

class OCTREE
{
public:
    OCTREE() = default;
    ~OCTREE();
    OCTREE(const OCTREE&) = delete;
    OCTREE& operator=(const OCTREE&) = delete;

    // 1 when built; 0 (grid unchanged) when a size component is not above 0.
    int Build(const VECTOR3& origin, const VECTOR3& size, float cellSize);
    // 0 (levels freed) when a count is not a power of two.
    int BuildLevels(const VECTOR3& origin, const VECTOR3& size, int countX, int countY, int countZ);
    // The finest level whose cells hold a box of these extents; -1 without levels.
    int ChooseLevel(const VECTOR3& extents) const;
    void VisitSphere(const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user);
    void QuerySphere(const VECTOR3& centre, float radius, POINTER_ARRAY<OCTREE_ENTRY>& results,
                     OCTREE_ENTRY* excluded, bool usePlanes);
    // Hands `take` each entry QuerySphere would list, in the same order,
    // without the list.
    template <typename TAKE>
    void VisitSphereEntries(const VECTOR3& centre, float radius, OCTREE_ENTRY* excluded, bool usePlanes, TAKE& take)
    {
        struct QUERY
        {
            TAKE* m_Take;
            OCTREE_ENTRY* m_Excluded;
            bool m_UsePlanes;
            VECTOR3 m_Centre;
            float m_Radius;
        } query{&take, excluded, usePlanes, centre, radius};
        VisitSphere(
            centre, radius,
            [](OCTREE_ENTRY* entry, float, void* user) {
                auto* q = static_cast<QUERY*>(user);
                if (entry && entry != q->m_Excluded && (!q->m_UsePlanes || IsWithinFacePlanes(*entry, q->m_Centre, q->m_Radius)))
                    (*q->m_Take)(entry);
            },
            &query);
    }
    OCTREE_ENTRY* FindNearest(const VECTOR3& centre, float radius, OCTREE_ENTRY* excluded);
    // Unlinks every link (they stay with their entries) and frees the levels.
    void Destroy();
    void FreeLevels() { Destroy(); }
    int Rebuild(const VECTOR3& origin, const VECTOR3& size, float cellSize);

    int CellIndex(const OCTREE_LEVEL& level, int x, int y, int z) const
    {
        return (x * level.m_Counts[1] + y) * level.m_Counts[2] + z;
    }
    // The list a box (by its corners) belongs in, from a start level; the
    // level filed at (-1 for the overflow list).
    OCTREE_LINK** FindCellForCorners(const VECTOR3* corners, int startLevel, int& level);
    OCTREE_LINK** FindCellForPoint(const VECTOR3& point);
    void AdjustLevelCount(int level, int change);

    int GetLevelCount() const { return int(m_Levels.size()); }
    const OCTREE_LEVEL& GetLevel(int index) const { return m_Levels[size_t(index)]; }
    OCTREE_LINK* GetOverflowList() const { return m_Overflow; }
    OCTREE_LINK*& GetOverflowListSlot() { return m_Overflow; }
    // The overflow list's links kept in an array as well, in reverse list
    // order (the head last), with their filed positions.
    void AddOverflowItem(OCTREE_LINK* link);
    void RemoveOverflowItem(OCTREE_LINK* link);
    void MoveOverflowItem(OCTREE_LINK* link);
    // A link's radius changed: the overflow copy follows.
    void ResizeOverflowItem(OCTREE_LINK* link);

    VECTOR3 m_Origin;
    VECTOR3 m_Size;
    VECTOR3 m_InverseSize;

private:
    // False when the centre lies farther than the radius outside one of the
    // entry's face planes; true for an entry without them.
    static bool IsWithinFacePlanes(const OCTREE_ENTRY& entry, const VECTOR3& centre, float radius);
    bool Inside(const VECTOR3& p) const;
    void VisitList(OCTREE_LINK* head, const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user);
    // The overflow list's walk over its array, in list order: over the
    // slots the copies pass while no visit changes the list, else on from
    // there over every slot below `start`.
    void VisitOverflow(const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user);
    void WalkOverflowFrom(size_t start, const VECTOR3& centre, float radius, OCTREE_VISITOR visitor, void* user);
    void UnlinkList(OCTREE_LINK*& head, std::vector<OCTREE_LINK*>* collected);

    std::vector<OCTREE_LEVEL> m_Levels; // finest first
    OCTREE_LINK* m_Overflow = nullptr;
    std::vector<OCTREE_OVERFLOW_ITEM> m_OverflowItems;
    // The overflow items' places and radii again, each in an array of its
    // own, so that the distance test runs over many at once. An entry
    // without a radius field has an infinite one here: it is always tested.
    std::vector<float> m_OverflowX, m_OverflowY, m_OverflowZ, m_OverflowRadii;
    // Counts every change to the overflow items: a walk over the slots the
    // copies passed goes on over all of them once a visit changed one.
    uint64_t m_OverflowChanges = 0;
};

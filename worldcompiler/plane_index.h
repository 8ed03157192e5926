#pragma once
// An index over the compile's plane list that answers "which is the first
// listed plane this polygon lies on?" without walking the whole list.
//
// The answer is always the one a walk from index 0 would give: the index only
// narrows which planes are tried, and every plane it tries goes through the
// same test (PlaneHoldsPolygon) the walk uses. Planes it cannot place (not
// finite, normal not of unit length) are tried for every polygon. A polygon
// too small or thin to bound its planes' directions well has every placed
// plane put through quick necessary checks instead of the cells; one with
// corners that are not finite, or an epsilon that is not a finite
// non-negative number, gets the plain walk.

#include <cstdint>
#include <span>
#include <vector>

#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/vector3.h"

// True when every corner is on the listed plane (within the plane epsilon)
// and the listed plane faces the way of `normal` (positive dot product).
bool PlaneHoldsPolygon(const PLANE& listed, std::span<const VECTOR3> corners, const VECTOR3& normal);

// The lowest index of `planes` that holds the polygon, -1 when none does:
// the plain walk.
int ScanForPlane(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners, const VECTOR3& normal);

class PLANE_INDEX
{
public:
    // Cube-map resolutions, coarse to fine; a lookup uses the finest one that
    // keeps the cells it visits few.
    static constexpr int LEVEL_COUNT = 4;

    // Forgets every plane (and a failure that stopped the index).
    void Clear();
    // Records the plane just listed at `index`, which must be the number of
    // planes recorded so far. When memory runs out (or the index is out of
    // step) the index stops and every later lookup walks the list.
    void Add(const PLANE& plane, int index);
    // The lowest index of `planes` that holds the polygon, -1 when none does;
    // the same answer as ScanForPlane. `planes` must be the list the index
    // was fed.
    int FindLowest(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners,
                   const VECTOR3& normal) const;

    // How the last lookup went, for tests and measurements.
    enum class ROUTE
    {
        WALK,      // the whole list
        UNPLACED,  // only the planes the index could not place
        SIFTED,    // the whole list, each placed plane through quick checks first
        INDEXED,   // cells of the index, plus the unplaced planes
    };
    ROUTE GetLastRoute() const { return m_LastRoute; }
    bool IsWorking() const { return m_Working; }

private:
    struct CELL_SLOT
    {
        uint64_t m_Key;
        int32_t m_First;
        int32_t m_Last;
        // The least and greatest offset of the cell's planes.
        double m_Lowest;
        double m_Highest;
    };
    // Open addressing, linear probing; keys pack face, cell and distance
    // bucket. Each cell keeps its planes as a list in index order.
    struct CELL_TABLE
    {
        std::vector<CELL_SLOT> m_Slots;
        size_t m_Used = 0;
        const CELL_SLOT* Find(uint64_t key) const;
        CELL_SLOT& Insert(uint64_t key);
    };
    struct LEVEL
    {
        CELL_TABLE m_Cells;
        std::vector<int32_t> m_Next;
    };
    struct CONE;

    void Place(const PLANE& plane, int index);
    bool FindAcrossAxis(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners, const VECTOR3& normal,
                        double epsilon, int& best) const;
    int VisitCone(const POINTER_ARRAY<PLANE>& planes, std::span<const VECTOR3> corners, const VECTOR3& normal,
                  const CONE& cone, int level, int best) const;

    // A plane's unit normal and its distance from the origin along it (NaN
    // when not placed).
    struct PLACED_PLANE
    {
        double m_Normal[3];
        double m_Offset;
    };

    LEVEL m_Levels[LEVEL_COUNT];
    std::vector<PLACED_PLANE> m_Placed;
    // Planes not placed in cells that can still hold a polygon, in index order.
    std::vector<int32_t> m_Unplaced;
    bool m_Working = true;
    mutable ROUTE m_LastRoute = ROUTE::WALK;
};

#pragma once
// PATHFINDER: where things can walk. Every location's floor is covered with
// axis-aligned rectangles of walkable ground (sectors) on a 0.25 m grid,
// linked to their neighbours and, through doorways, to other locations;
// objects standing in a sector split it into sub-cells. Paths, walk traces,
// free spots and steering directions are answered from that graph. One
// PATHFINDER belongs to each GAME_WORLD; everything runs on the main thread.
//
// The pathfinder reads the game only through PATH_WORLD_SOURCE, so world/
// needs nothing of the game's classes; tests answer it with plain data.
//
// Which file implements what is noted beside each group of declarations:
// pathfinder.cpp (model, lifetime, door crossings), path_export.cpp (the
// stream), path_generation.cpp, path_refresh.cpp, path_search.cpp and
// path_queries.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/plane.h"
#include "core/vector3.h"
#include "scene/geometry.h"

class BINARY_FILE;
class GAME_WORLD;
class WORLD;
struct WORLD_OCTREE_NODE;

class PATH_AREA;
class PATH_EXIT_LINK;
class PATH_LOCATION;
class PATH_SECTOR;
class PATH_SECTOR_LINK;
class PATH_SUBCELL;
// Working records of generation and refresh, defined where they are used.
struct PATH_GEN_CELL;
struct PATH_GEN_RECTANGLE;
struct PATH_GRID_CELL;

// ---- constants ----

// Sectors and sub-cells have their edges on this grid (four cells a metre).
constexpr float PATH_GRID_STEP = 0.25f;
constexpr float PATH_CELLS_PER_METRE = 4.0f;
// A point belongs to a region when it stands above its surface by more than
// 0 and less than this.
constexpr float PATH_REGION_HEADROOM = 1.75f;

// Area flag bits (low byte of PATH_AREA::m_Flags). Plain constants, so
// that area, link and direction bits combine without enum warnings.
constexpr int32_t PATH_AREA_CLOSED = 0x01;       // closed in the current search
constexpr int32_t PATH_AREA_OPEN = 0x02;         // in the open list of the current search
constexpr int32_t PATH_AREA_REFRESHABLE = 0x20;  // every sector: refresh its obstacle grid when reached
constexpr int32_t PATH_AREA_PARENT_PLANE = 0x40; // every sub-cell: lies on its parent's plane
constexpr int32_t PATH_AREA_SUBDIVIDED = 0x80;   // walked through its sub-cells

// Link flag bits (PATH_SECTOR_LINK::m_Flags).
constexpr int32_t PATH_LINK_DIRECTION_MASK = 0x03; // the edge crossed, seen from the owner
constexpr int32_t PATH_LINK_EXIT = 0x10;           // crosses into another location
constexpr int32_t PATH_LINK_CARRIED = 0x20;        // a sector link carried by a sub-cell
constexpr int32_t PATH_LINK_BLOCKED = 0x800000;    // a closed door

// Link directions (the low two bits of a link's flags).
constexpr int32_t PATH_DIRECTION_MINUS_Z = 0;
constexpr int32_t PATH_DIRECTION_PLUS_X = 1;
constexpr int32_t PATH_DIRECTION_PLUS_Z = 2;
constexpr int32_t PATH_DIRECTION_MINUS_X = 3;

// A new location's flags word.
constexpr int32_t PATH_LOCATION_INITIAL_FLAGS = 0x10;

// The debug point lists (pairs of points, one line each).
constexpr int PATH_DEBUG_HEIGHTS = 0;           // sampled surface heights (generation)
constexpr int PATH_DEBUG_CELLS = 1;             // cells (generation)
constexpr int PATH_DEBUG_ADJACENCIES = 2;       // cell adjacencies (generation)
constexpr int PATH_DEBUG_OUTLINES = 3;          // sector outlines (generation)
constexpr int PATH_DEBUG_CROSSINGS = 4;         // sector and exit crossings (generation)
constexpr int PATH_DEBUG_SUBCELL_OUTLINES = 5;  // sub-cell outlines (refresh)
constexpr int PATH_DEBUG_SUBCELL_CROSSINGS = 6; // sub-cell crossings (refresh)
constexpr int PATH_DEBUG_LIST_COUNT = 7;
constexpr int PATH_DEBUG_GENERATION_LISTS = 5;  // lists 0..4 belong to generation
// Debug drawing modes 0 (nothing) to 6 (everything).
constexpr int PATH_DEBUG_MODE_COUNT = 7;

// What ResetSearchMarks clears.
constexpr uint32_t PATH_RESET_LOCATION_FLAGS = 0x01;
constexpr uint32_t PATH_RESET_SECTOR_FLAGS = 0x02;
constexpr uint32_t PATH_RESET_EXITS = 0x04;        // blocked bit of the locations' exits
constexpr uint32_t PATH_RESET_SECTOR_LINKS = 0x08; // blocked bit of the sector links that are not exits
constexpr uint32_t PATH_RESET_SUBCELLS = 0x10;     // sub-cell flags and the blocked bit of their links
constexpr uint32_t PATH_RESET_ALL = 0x1f;

// Limits that keep outside data from asking for absurd work.
constexpr int PATH_MAX_LOCATIONS = 4096;
constexpr int PATH_MAX_SECTORS_PER_LOCATION = 1 << 20;
constexpr int PATH_MAX_LINKS_PER_SECTOR = 1 << 16;
// The route table is n x n entries; more exit links than this are refused.
constexpr int PATH_MAX_EXIT_LINKS = 4096;
// A location's grid ((I + 1) x (H + 1) points) may hold at most this many points.
constexpr int64_t PATH_MAX_GRID_POINTS = int64_t(1) << 22;
// Coordinates beyond this are taken as broken data.
constexpr float PATH_MAX_COORDINATE = 1.0e6f;

// ---- what the pathfinder asks of the game ----

// One location as generation needs it: its world bounding box and "PF_" values.
struct PATH_LOCATION_INFO
{
    std::string m_Name;
    VECTOR3 m_BoxMin{0, 0, 0};
    VECTOR3 m_BoxMax{0, 0, 0};
    // False when the location has no usable placement in the world (no
    // sectors are made for it; it keeps its slot).
    bool m_Valid = true;
    int32_t m_MaxSector = 24;       // "PF_MaxSector": largest sector side, cells (below 1 is 1)
    float m_WalkableDot = 0.625f;   // "PF_WalkableDot": least normal y of walkable ground
    float m_CellHeight = 1.65f;     // "PF_CellHeight": free height a walker needs
    float m_MaxStep = 0.25f;        // "PF_MaxStep": step allowed inside a cell
    float m_CellWidthScale = 1.0f;  // "PF_CellWidthScale": width scale of the free-space test
};

// An object standing in the world that blocks walking: an entity with the
// obstacle flag, not "Can Walk Through", active and in the world. Its box is
// m_Centre -/+ m_Radii; m_Centre also stands for its position.
struct PATH_OBSTACLE
{
    VECTOR3 m_Centre{0, 0, 0};
    VECTOR3 m_Radii{0, 0, 0};
    const void* m_Owner = nullptr;
};

// A door of the game: where it stands and whether it lets walkers through
// (open or opening).
struct PATH_DOOR
{
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_BoxMin{0, 0, 0};
    VECTOR3 m_BoxMax{0, 0, 0};
    bool m_Open = false;
};

struct PATH_BOX
{
    VECTOR3 m_Min{0, 0, 0};
    VECTOR3 m_Max{0, 0, 0};
};

class PATH_WORLD_SOURCE
{
public:
    virtual ~PATH_WORLD_SOURCE() = default;

    // The game's locations, in the order of its location list.
    virtual int GetLocationCount() const = 0;
    // False when there is no such location.
    virtual bool GetLocationInfo(int index, PATH_LOCATION_INFO& info) const = 0;
    // The boxes of the blanking plates that belong to a location.
    virtual void GetBlankingPlates(int location, std::vector<PATH_BOX>& boxes) const
    {
        (void)location;
        boxes.clear();
    }
    // The obstacles of this frame near a sphere (more may be given; callers
    // test the boxes themselves).
    virtual void GetObstacles(const VECTOR3& centre, float radius, std::vector<PATH_OBSTACLE>& obstacles) const = 0;
    // The game's doors, in door-list order; none until doors exist.
    virtual void GetDoors(std::vector<PATH_DOOR>& doors) const { doors.clear(); }
    // The millisecond clock value taken at the start of the current frame.
    virtual uint32_t GetFrameStamp() const = 0;
    // The index of the location under a world point; -1 when the game cannot
    // say (the pathfinder then looks at its locations' bounds).
    virtual int GetLocationIndexAt(const VECTOR3& point) const
    {
        (void)point;
        return -1;
    }
};

// Checks a location's values before generation (pathfinder.cpp): a "PF_"
// value that is not finite, beyond 1000 in size, or (the width scale) not
// positive becomes its default with a message naming the location; false with a message when the box is not finite, lies beyond
// PATH_MAX_COORDINATE or is inverted, when "PF_CellHeight" is not above
// "PF_MaxStep", or when the grid would exceed PATH_MAX_GRID_POINTS.
bool CheckPathLocationInfo(PATH_LOCATION_INFO& info);

// ---- regions ----

class PATH_REGION
{
public:
    PATH_REGION() = default;
    PATH_REGION(float x0, float z0, float x1, float z1) : m_X0(x0), m_Z0(z0), m_X1(x1), m_Z1(z1) {}
    virtual ~PATH_REGION() = default;
    PATH_REGION(const PATH_REGION&) = delete;
    PATH_REGION& operator=(const PATH_REGION&) = delete;

    // The surface the region lies on; its normal points down.
    virtual const PLANE& GetPlane() const = 0;

    // ---- pathfinder.cpp ----
    // How far the point stands above the region's surface.
    float GetHeightAbove(const VECTOR3& point) const;
    // x0 <= x < x1, z0 <= z < z1, and 0 < height above < 1.75.
    bool Contains(const VECTOR3& point) const;
    // The same with the rectangle grown by the margin on every side.
    bool ContainsWithMargin(const VECTOR3& point, float margin) const;
    // The surface point above or below the rectangle's centre (a link's
    // crossing point).
    VECTOR3 GetCentrePoint() const;
    // The surface point above or below the point (its y replaced).
    VECTOR3 GetHeightPoint(const VECTOR3& point) const;
    // The rectangles overlap with room on both axes (touching is not enough).
    bool OverlapsStrictly(const PATH_REGION& other) const;
    float GetWidth() const { return m_X1 - m_X0; }
    float GetDepth() const { return m_Z1 - m_Z0; }

    float m_X0 = 0.0f;
    float m_Z0 = 0.0f;
    float m_X1 = 0.0f;
    float m_Z1 = 0.0f;
};

// A region that can be walked on: a sector or a sub-cell. It owns its links
// and carries the state of the current search.
class PATH_AREA : public PATH_REGION
{
public:
    using PATH_REGION::PATH_REGION;
    ~PATH_AREA() override;

    bool IsSubcell() const { return (m_Flags & PATH_AREA_PARENT_PLANE) != 0; }
    bool IsSubdivided() const { return (m_Flags & PATH_AREA_SUBDIVIDED) != 0; }
    // The sector itself, or a sub-cell's parent.
    virtual PATH_SECTOR* GetSector() = 0;
    // Appends a link this area owns; the link's owner becomes this area.
    PATH_SECTOR_LINK* AddLink(std::unique_ptr<PATH_SECTOR_LINK> link);
    // Counts the links whose blocked bit is clear.
    int CountOpenLinks() const;

    std::vector<std::unique_ptr<PATH_SECTOR_LINK>> m_Links;
    int32_t m_Flags = 0;
    // Search state.
    PATH_SECTOR_LINK* m_CameFrom = nullptr;
    float m_CostSoFar = 0.0f;
    float m_EstimatedTotal = 0.0f;
};

// An obstacle as a sector stores it: the object and its box snapped to the grid.
struct PATH_OBSTACLE_RECORD
{
    const void* m_Owner = nullptr;
    VECTOR3 m_Min{0, 0, 0};
    VECTOR3 m_Max{0, 0, 0};
    bool operator==(const PATH_OBSTACLE_RECORD& other) const
    {
        return m_Owner == other.m_Owner && m_Min.x == other.m_Min.x && m_Min.y == other.m_Min.y &&
               m_Min.z == other.m_Min.z && m_Max.x == other.m_Max.x && m_Max.y == other.m_Max.y &&
               m_Max.z == other.m_Max.z;
    }
};

class PATH_SECTOR : public PATH_AREA
{
public:
    using PATH_AREA::PATH_AREA;
    ~PATH_SECTOR() override;

    const PLANE& GetPlane() const override { return m_Plane; }
    PATH_SECTOR* GetSector() override { return this; }

    // ---- pathfinder.cpp ----
    // Index of the first sub-cell containing the point, or -1.
    int FindSubcellAt(const VECTOR3& point) const;
    int FindSubcellAtWithMargin(const VECTOR3& point, float margin) const;
    // The path length from the centre to an exit of the location; -1 when it
    // cannot be reached or the slot does not exist.
    float GetExitDistance(int exitIndex) const;
    // Grows the slots (new ones -1) as far as the exit index; false for a
    // negative index or when the slots cannot grow.
    bool SetExitDistance(int exitIndex, float distance);
    // Deletes the sub-cells (with their links) and clears the subdivided bit.
    void DeleteSubcells();
    // Already refreshed in the frame with this stamp.
    bool IsRefreshedAt(uint32_t stamp) const { return m_Refreshed && m_RefreshStamp == stamp; }

    PLANE m_Plane;
    std::vector<std::unique_ptr<PATH_SUBCELL>> m_Subcells;
    std::vector<PATH_OBSTACLE_RECORD> m_Obstacles;
    // The frame stamp of the last refresh (valid once m_Refreshed is set).
    uint32_t m_RefreshStamp = 0;
    bool m_Refreshed = false;
    // Set once a too-large obstacle grid has been reported, so it is said once.
    bool m_GridRefused = false;
    PATH_LOCATION* m_Location = nullptr;
    // One slot per exit of the location, by exit index. There may be any
    // number of exits, so the slots grow.
    std::vector<float> m_ExitDistances;
};

class PATH_SUBCELL : public PATH_AREA
{
public:
    using PATH_AREA::PATH_AREA;

    const PLANE& GetPlane() const override;
    PATH_SECTOR* GetSector() override { return m_Parent; }

    PATH_SECTOR* m_Parent = nullptr;
};

// A crossing from one area into a neighbour: the rectangle is the strip of
// the owner's grid cells along the shared edge (one cell deep).
class PATH_SECTOR_LINK : public PATH_REGION
{
public:
    using PATH_REGION::PATH_REGION;

    const PLANE& GetPlane() const override;

    int GetDirection() const { return m_Flags & PATH_LINK_DIRECTION_MASK; }
    bool IsExit() const { return (m_Flags & PATH_LINK_EXIT) != 0; }
    // A sub-cell's copy of a sector link shares its twin with the original:
    // the door that blocks that twin blocks the copy too.
    bool IsBlocked() const
    {
        return (m_Flags & PATH_LINK_BLOCKED) != 0 ||
               ((m_Flags & PATH_LINK_CARRIED) && m_Twin && (m_Twin->m_Flags & PATH_LINK_BLOCKED));
    }
    // Sets or clears the blocked bit here and on the twin (pathfinder.cpp).
    void SetBlocked(bool blocked);

    // ---- path_queries.cpp ----
    // The side of the crossing rectangle in the link's direction (2-D, y 0),
    // 0.25 shorter at both ends when longer than 0.5.
    void GetCrossingSegment(VECTOR3& a, VECTOR3& b) const;
    // Nearest point of the crossing segment (ends dropped onto the plane).
    void GetNearestCrossingPoint(VECTOR3& out, const VECTOR3& point) const;

    int32_t m_Flags = 0;
    PATH_AREA* m_Owner = nullptr;
    PATH_AREA* m_Other = nullptr;
    PATH_SECTOR_LINK* m_Twin = nullptr;

private:
    // The crossing segment as last worked out, with the rectangle and the
    // direction it came from (the fields above are set freely after creation).
    struct CROSSING_MEMO
    {
        float m_Key[4] = {};
        int32_t m_Direction = 0;
        bool m_Valid = false;
        VECTOR3 m_A, m_B;
    };
    mutable CROSSING_MEMO m_Crossing;
};

// A link from a sector of one location into a sector of another.
class PATH_EXIT_LINK : public PATH_SECTOR_LINK
{
public:
    using PATH_SECTOR_LINK::PATH_SECTOR_LINK;

    int32_t m_RouteIndex = -1; // its place in the pathfinder's exit links
    int32_t m_ExitIndex = -1;  // its place in its location's exits
    PATH_LOCATION* m_OtherLocation = nullptr;
};

class PATH_LOCATION
{
public:
    PATH_LOCATION() = default;
    PATH_LOCATION(const PATH_LOCATION&) = delete;
    PATH_LOCATION& operator=(const PATH_LOCATION&) = delete;
    ~PATH_LOCATION();

    // ---- pathfinder.cpp ----
    // Index of the first sector (creation order) containing the point, or -1.
    int FindSectorAt(const VECTOR3& point) const;
    // Appends a sector this location owns; its location becomes this one.
    PATH_SECTOR* AddSector(std::unique_ptr<PATH_SECTOR> sector);
    // Appends an exit (owned by one of the sectors) and gives it its exit index.
    void AddExit(PATH_EXIT_LINK* exit);
    // The location's part of a search reset, by PATH_RESET_* bits.
    void ResetSearchMarks(uint32_t what);
    // True when the point lies in the bounds rectangle (half-open).
    bool BoundsContain(const VECTOR3& point) const;

    std::vector<PATH_EXIT_LINK*> m_Exits;
    int32_t m_Flags = PATH_LOCATION_INITIAL_FLAGS;
    float m_SortKey = 0.0f;
    std::vector<std::unique_ptr<PATH_SECTOR>> m_Sectors;
    float m_MinX = 0.0f;
    float m_MinZ = 0.0f;
    float m_MaxX = 0.0f;
    float m_MaxZ = 0.0f;
    // Its place in the pathfinder's locations.
    int32_t m_Index = -1;
};

// One entry of the route table between exit links.
struct PATH_ROUTE_ENTRY
{
    float m_Distance = -1.0f; // -1: no route
    int32_t m_Next = -1;      // the next exit link on the way
};

// Where a walk stopped, kept so that a later walk from the same start along
// the same line, no shorter, carries on from there instead of crossing the
// same areas again (path_queries.cpp). It is kept only where that is proved
// to give the same answer as a walk from the start: every coordinate the
// crossing tests of the skipped areas used lies on one binary grid and near
// enough the start that those tests work without rounding, and every
// crossing tested there lies on its own area's edge, so the longer line
// leaves each area through the crossing the shorter one took.
struct PATH_WALK_MEMO
{
    VECTOR3 m_Start{0, 0, 0};
    float m_EndX = 0.0f;
    float m_EndZ = 0.0f;
    unsigned m_Leaving = 0;
    uint32_t m_Stamp = 0;
    // The area the walk stopped in and the moves it took to get there.
    PATH_AREA* m_Area = nullptr;
    int m_Moves = 0;
    // The exponent of the finest binary place of the coordinates used, and
    // the farthest of them from the start on either axis.
    int m_Grid = 0;
    double m_Reach = 0.0;
    bool m_Valid = false;
};

// ---- the pathfinder ----

class PATHFINDER
{
public:
    explicit PATHFINDER(GAME_WORLD* owner = nullptr);
    virtual ~PATHFINDER();
    PATHFINDER(const PATHFINDER&) = delete;
    PATHFINDER& operator=(const PATHFINDER&) = delete;

    // ---- pathfinder.cpp: setup and the model ----
    GAME_WORLD* GetOwner() const { return m_Owner; }
    // The game queries; null answers nothing (no locations, obstacles or doors).
    void SetSource(PATH_WORLD_SOURCE* source) { m_Source = source; }
    PATH_WORLD_SOURCE* GetSource() const { return m_Source; }
    // A world handed in (tests); without one the owner's world is used.
    void SetWorld(WORLD* world) { m_World = world; }
    WORLD* GetWorld() const;
    // The source's frame stamp; 0 without a source.
    uint32_t GetFrameStamp() const;

    // Empties debug lists 0..4, deletes the locations, empties the exit
    // links and frees the route table. The last path and lists 5 and 6 stay.
    void Clear();

    int GetLocationCount() const { return int(m_Locations.size()); }
    PATH_LOCATION* GetLocation(int index) const;
    // Appends a location this pathfinder owns and gives it its index.
    PATH_LOCATION* AddLocation(std::unique_ptr<PATH_LOCATION> location);
    // The location under the point: the source's answer, else the first whose
    // bounds contain it; -1 when none.
    int FindLocationIndexAt(const VECTOR3& point) const;
    PATH_LOCATION* FindLocationAt(const VECTOR3& point) const;
    // The sector of the point's location that contains it; null when none.
    PATH_SECTOR* FindSectorAt(const VECTOR3& point) const;

    // Every exit link of every location in creation order; the position is
    // the route index.
    const std::vector<PATH_EXIT_LINK*>& GetExitLinks() const { return m_ExitLinks; }
    // Appends an exit link (owned by its sector) and gives it its route index.
    void AddExitLink(PATH_EXIT_LINK* link);

    // Route table, n x n over the exit links. False (nothing kept) when n is
    // negative, above PATH_MAX_EXIT_LINKS or the storage cannot be had.
    // Entries start as distance -1, next -1.
    bool AllocateRouteTable(int n);
    void FreeRouteTable();
    int GetRouteCount() const { return m_RouteCount; }
    // Entry [l][m]; null outside the table.
    PATH_ROUTE_ENTRY* GetRoute(int l, int m);
    const PATH_ROUTE_ENTRY* GetRoute(int l, int m) const;
    // The route distance, -1 outside the table or with no route.
    float GetRouteDistance(int l, int m) const;

    // Door crossings: for each door the first exit link whose crossing point
    // lies within 1 m is opened or blocked, with its twin.
    void UpdateDoorCrossings();
    // Clears the search state of every location by PATH_RESET_* bits; the
    // full reset is followed by the door update, as every path request starts.
    void ResetSearchMarks(uint32_t what = PATH_RESET_ALL);

    POINT_LIST& GetLastPath() { return m_LastPath; }
    POINT_LIST& GetDebugList(int index) { return m_DebugLists[index]; }
    int GetDebugMode() const { return m_DebugMode; }
    void SetDebugMode(int mode) { m_DebugMode = (mode >= 0 && mode < PATH_DEBUG_MODE_COUNT) ? mode : 0; }
    // Generation keeps debug points only when "devmode" and "pfdebug" are set.
    bool IsRecordingDebug() const { return m_RecordDebug; }
    void SetRecordingDebug(bool record) { m_RecordDebug = record; }

    bool GetSkipFlag() const { return m_SkipGeneration; }
    void SetSkipFlag(bool skip) { m_SkipGeneration = skip; }

    // ---- path_generation.cpp ----
    // Builds the model of every location from the world and the source;
    // true, or false when the route table cannot be made (reported). With the
    // skip flag set it only clears the flag.
    bool GenerateSectors();
    // All-pairs closure of the route table.
    void CloseRouteTable();
    // The nearest walkable polygon the ray from `start` to `end` crosses,
    // from `node` down (the walk keeps its own stack); `end` moves to the hit.
    // Each call takes a new polygon visit stamp. `planes`, when given, holds
    // each polygon's plane by polygon index, so no ray works one out again.
    static bool FindWalkableSurface(WORLD* world, const WORLD_OCTREE_NODE* node, const VECTOR3& start, VECTOR3& end,
                                    VECTOR3& normal, float& bestDistanceSquared, float radius, float minimumNormalY,
                                    const std::vector<PLANE>* planes = nullptr);
    // Kind of a grid cell: 0 not walkable, 1 flat, 2 sloped.
    static int EvaluateCell(const VECTOR3& p00, const VECTOR3& p10, const VECTOR3& p01, const VECTOR3& p11,
                            WORLD* world, float cellHeight, float walkableDot, float maxStep, float widthScale);
    static void FindLargestCellRectangle(PATH_GEN_CELL& cell, int maxSide);
    static int CountNeighbourRectangles(const PATH_GEN_RECTANGLE& rectangle,
                                        std::vector<const PATH_GEN_RECTANGLE*>& neighbours);

    // ---- path_refresh.cpp ----
    // Refreshes every sector of every location, in order.
    void RefreshSectors();
    // Brings one sector up to date with the obstacles standing in it, at most
    // once per frame.
    void RefreshSectorGrid(PATH_SECTOR* sector);
    static void FindLargestGridRectangle(PATH_GRID_CELL* cells, int index, int cols);
    // Refresh keeps sub-cell debug lines (lists 5 and 6) when "devmode" is set;
    // the option is read at the first refresh that makes sub-cells unless a
    // caller has decided first.
    bool IsRecordingRefreshDebug();
    void SetRecordingRefreshDebug(bool record) { m_RefreshDebug = record ? 1 : 0; }

    // ---- path_search.cpp ----
    // A* from the start area toward the goal point. `reach` gives the reach
    // distance and returns the first estimate. With `exitsAllowed` false no
    // exit link is crossed.
    bool Search(PATH_AREA* start, const VECTOR3& goal, PATH_AREA** goalArea, std::vector<PATH_SECTOR_LINK*>& path,
                float& reach, bool exitsAllowed);
    // The same search toward a goal whose nearest walkable area, `target`,
    // the caller has already found: many searches to one goal look it up once.
    bool SearchToward(PATH_AREA* start, const VECTOR3& goal, PATH_AREA* target, std::vector<PATH_SECTOR_LINK*>& path,
                      float& reach, bool exitsAllowed, PATH_AREA** goalArea = nullptr);
    // -1 when b cannot be reached from a's location.
    float EstimateDistance(PATH_AREA* a, PATH_AREA* b) const;
    static bool ClampToArea(const PATH_AREA* area, const VECTOR3& point, const VECTOR3& extents, VECTOR3& out);
    bool FindPath(const VECTOR3& start, const VECTOR3& goal, POINT_LIST& out, float reach);
    bool FindPathToLocation(const VECTOR3& start, int locationIndex, POINT_LIST& out);

    // ---- path_queries.cpp ----
    // The 2-D length walked before an edge stops the walk; -1 when the start
    // is on no sector.
    float TraceWalkableLine(const VECTOR3& start, const VECTOR3& delta, bool& blocked, VECTOR3* normal = nullptr,
                            PATH_SECTOR** hint = nullptr);
    // The same walk, carried on from where the memo's walk stopped when that
    // is proved to give the same answer; the memo then holds this walk. Only
    // for walks with nothing changed between them but what walks refresh
    // (no links, doors or model changed, as in one path's smoothing).
    float TraceWalkableLineOnward(const VECTOR3& start, const VECTOR3& delta, bool& blocked, PATH_WALK_MEMO& memo);
    bool FindNearestWalkablePoint(const VECTOR3& point, const VECTOR3& extents, VECTOR3& out,
                                  PATH_AREA** area = nullptr);
    // How many sectors the nearest-walkable searches have weighed so far: the
    // measure of their work, which grows with the sectors of one search.
    uint64_t GetNearestSearchSteps() const { return m_NearestSearchSteps; }
    // How many areas the searches, and the measuring of exit distances, have
    // taken from their open lists so far: the measure of their work.
    uint64_t GetSearchSteps() const { return m_SearchSteps; }
    bool IsOnWalkableArea(const VECTOR3& point) const;
    bool SnapToWalkable(VECTOR3& point);
    PATH_AREA* GetAreaAt(const VECTOR3& point) const;
    bool GetWanderDirection(const VECTOR3& point, const VECTOR3& heading, VECTOR3& direction);
    // The unit direction toward the best exit ahead.
    bool FindExitDirection(const VECTOR3& point, const VECTOR3& heading, float maxDistance, VECTOR3& direction,
                           VECTOR3& exitPoint, float& distance);
    // The same choice as FindExitDirection, giving the raw offset (nearest
    // crossing point - point, y 0) that steering wants.
    bool FindCrossingAhead(const VECTOR3& point, const VECTOR3& heading, float maxDistance, VECTOR3& offset,
                           VECTOR3& exitPoint, float& distance);
    void CyclePathDebugMode();
    // Draws the lists of the current debug mode; nothing in mode 0.
    void DrawDebug();

    // ---- path_export.cpp ----
    bool ExportSectors(BINARY_FILE& writer) const;
    // Replaces the model with the stream's; false (model cleared, reported)
    // when the stream is malformed or storage fails.
    bool ImportSectors(BINARY_FILE& reader);

private:
    // ---- path_generation.cpp: the steps after the sectors ----
    void MakeExitLinks(bool debug, const std::vector<std::string>& names);
    void MeasureExitDistances();
    // Each exit's distances by one search backwards from it over the
    // location's sectors; false (nothing measured) when a sector is divided
    // into sub-cells.
    bool MeasureExitDistancesFromExits(PATH_LOCATION& location);
    // Each sector's distance to each exit by a search from the sector.
    void MeasureExitDistancesBySector(PATH_LOCATION& location);
    // False (reported) when the table cannot be had.
    bool MakeRouteTable();
    // ---- path_queries.cpp ----
    // Both walks: CARRY with a memo, or a plain walk (memo null).
    template <bool CARRY>
    float TraceWalk(const VECTOR3& start, const VECTOR3& delta, bool& blocked, VECTOR3* normal, PATH_SECTOR** hint,
                    PATH_WALK_MEMO* memo);

    GAME_WORLD* m_Owner = nullptr;
    PATH_WORLD_SOURCE* m_Source = nullptr;
    WORLD* m_World = nullptr;
    std::vector<std::unique_ptr<PATH_LOCATION>> m_Locations;
    std::vector<PATH_EXIT_LINK*> m_ExitLinks;
    int32_t m_RouteCount = 0;
    std::vector<PATH_ROUTE_ENTRY> m_Routes;
    POINT_LIST m_LastPath;
    int32_t m_DebugMode = 0;
    POINT_LIST m_DebugLists[PATH_DEBUG_LIST_COUNT];
    bool m_RecordDebug = false;
    bool m_SkipGeneration = false;
    // Lists 5 and 6 from the sub-cells there are now.
    void RedrawRefreshDebug();
    // -1 until the "devmode" option has been read for the refresh lists.
    int32_t m_RefreshDebug = -1;
    uint64_t m_NearestSearchSteps = 0;
    uint64_t m_SearchSteps = 0;
};

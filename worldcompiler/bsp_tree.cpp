#include "worldcompiler/bsp_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <unordered_set>

#include "core/centroid.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly_clip.h"
#include "worldcompiler/poly_outline.h"

namespace
{

BSP_COUNTERS s_Counters;
float s_WorldExtent = 1000.0f;

// A centroid this far off the splitter's plane lies clearly on its side.
constexpr float LEAF_CENTROID_OFFSET = 0.0001f;
// More grid positions per axis than this are not a grid but a mistake.
constexpr int GRID_POSITION_LIMIT = 1024;

// What one build keeps while it runs.
struct BUILD_STATE
{
    bool m_UseHeuristic = true;
    POINTER_ARRAY<POLY>* m_Used = nullptr;
    std::unordered_set<const POLY*> m_InUsed;
    // Every piece split off; the tree refers to planes only, so they can go
    // once it stands.
    std::vector<std::unique_ptr<POLY>> m_Pieces;
};

bool IsGridSplitter(const POLY* polygon)
{
    return (polygon->m_Flags & POLY_FLAG_GRID_SPLITTER) != 0;
}

int SplitterPercentage()
{
    // 100 would ask for one candidate more than the list holds.
    return std::clamp<int32_t>(GetCompileParameters().m_Settings.m_SplitterPercentage, 0, 99);
}

// Shared candidate walk of the two splitter searches: the index of the
// chosen polygon, or -1. `score` returns the candidate's score, or stops early
// (returning anything at or above `best`) once it cannot beat it.
template <typename SCORE>
int ChooseSplitterIndex(std::span<POLY* const> polygons, bool splitterFirst, bool stopAtZero, SCORE score)
{
    const int count = int(polygons.size());
    // The polygons each candidate is scored against.
    std::vector<const POLY*> scored;
    int toTry = 0;
    if (splitterFirst)
    {
        for (const POLY* polygon : polygons)
            if (IsGridSplitter(polygon))
                scored.push_back(polygon);
        toTry = int(scored.size());
    }
    else
    {
        scored.assign(polygons.begin(), polygons.end());
        toTry = std::min(int(double(count) * 0.01 * double(SplitterPercentage())) + 1, count);
    }
    if (toTry <= 0)
        return -1;

    int tried = 0;
    int best = -1;
    int64_t bestScore = INT64_MAX;
    for (int i = 0; i < count && tried < toTry; ++i)
    {
        const POLY* candidate = polygons[size_t(i)];
        if (splitterFirst && !IsGridSplitter(candidate))
            continue;
        ++tried;
        // A polygon without a listed plane cannot give a node its plane.
        const PLANE* plane = GetCompilerPlane(candidate->m_PlaneIndex);
        if (!plane)
            continue;
        const int64_t value = score(*plane, candidate, scored, bestScore);
        if (stopAtZero && value == 0)
            return i;
        if (value < bestScore)
        {
            bestScore = value;
            best = i;
        }
    }
    return tried < toTry ? -1 : best;
}

int64_t BalanceScore(const PLANE& plane, const POLY* candidate, const std::vector<const POLY*>& others, int64_t best)
{
    int64_t front = 0, back = 0;
    int64_t remaining = int64_t(others.size());
    for (const POLY* other : others)
    {
        --remaining;
        if (other == candidate)
            continue;
        switch (ClassifyPolygonToPlane(plane, *other))
        {
        case POLY_SIDE_FRONT:
            ++front;
            break;
        case POLY_SIDE_BACK:
            ++back;
            break;
        case POLY_SIDE_SPANNING:
            ++front;
            ++back;
            break;
        default:
            break;
        }
        // Each polygon left moves the difference by at most one: past this
        // the candidate cannot win.
        if (std::llabs(front - back) - remaining >= best)
            return best;
    }
    return std::llabs(front - back);
}

int64_t SplitScore(const PLANE& plane, const POLY* candidate, const std::vector<const POLY*>& others, int64_t best)
{
    int64_t spans = 0;
    for (const POLY* other : others)
    {
        if (other == candidate)
            continue;
        if (ClassifyPolygonToPlane(plane, *other) == POLY_SIDE_SPANNING && ++spans >= best)
            return best;
    }
    return spans;
}

POLY* TakeOut(POINTER_ARRAY<POLY>& polygons, int index)
{
    if (index < 0)
        return nullptr;
    POLY* chosen = polygons[index];
    polygons.RemoveAt(index);
    return chosen;
}

std::span<POLY* const> AsSpan(const POINTER_ARRAY<POLY>& polygons)
{
    return {polygons.GetItems(), size_t(polygons.GetCount())};
}

void AddToUsed(BUILD_STATE& state, POLY* polygon)
{
    if (state.m_Used && state.m_InUsed.insert(polygon).second)
        state.m_Used->Append(polygon);
}

POLY* KeepPiece(BUILD_STATE& state, std::unique_ptr<POLY> piece)
{
    POLY* raw = piece.get();
    state.m_Pieces.push_back(std::move(piece));
    AddToUsed(state, raw);
    return raw;
}

// The index of the splitter in the list, or -1 (the splitter-first flag is
// turned off once no grid splitter is left).
int FindSplitter(const BUILD_STATE& state, const std::vector<POLY*>& polygons, bool& splitterFirst)
{
    if (state.m_UseHeuristic)
    {
        int index = ChooseSplitterIndex(polygons, splitterFirst, true, BalanceScore);
        if (index < 0 && splitterFirst)
        {
            splitterFirst = false;
            index = ChooseSplitterIndex(polygons, false, true, BalanceScore);
        }
        return index;
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < polygons.size(); ++i)
        {
            const POLY* polygon = polygons[i];
            if ((!splitterFirst || IsGridSplitter(polygon)) && GetCompilerPlane(polygon->m_PlaneIndex))
                return int(i);
        }
        if (!splitterFirst)
            break;
        splitterFirst = false;
    }
    return -1;
}

// One side of a node still to be built: its polygons, or a leaf when none.
struct PENDING_SIDE
{
    BSP_INTERNAL_NODE* m_Parent = nullptr;
    bool m_Front = true;
    bool m_SplitterFirst = false;
    std::vector<POLY*> m_Polygons;
    // Where the leaf of an empty side sits: the parent splitter's centroid
    // nudged off its plane.
    VECTOR3 m_LeafCentroid;
};

// Splits the list by a splitter chosen from it into the node's two sides;
// null (nothing counted, the list untouched) when no polygon can split. The
// list is emptied otherwise.
std::unique_ptr<BSP_INTERNAL_NODE> SplitList(BUILD_STATE& state, BSP_NODE* parent, std::vector<POLY*>& polygons,
                                             bool& splitterFirst, PENDING_SIDE& front, PENDING_SIDE& back)
{
    const int chosen = FindSplitter(state, polygons, splitterFirst);
    if (chosen < 0)
        return nullptr;
    POLY* splitter = polygons[size_t(chosen)];
    const PLANE& plane = *GetCompilerPlane(splitter->m_PlaneIndex);
    ++s_Counters.m_InternalNodes;
    auto node = std::make_unique<BSP_INTERNAL_NODE>();
    node->m_Parent = parent;
    node->m_PlaneIndex = splitter->m_PlaneIndex;
    if (splitter->m_Flags & POLY_FLAG_LIT)
        node->m_Flags |= BSP_NODE_LIT;

    front.m_Polygons.reserve(polygons.size());
    for (size_t i = 0; i < polygons.size(); ++i)
    {
        // The splitter itself goes into neither side.
        if (int(i) == chosen)
            continue;
        POLY* polygon = polygons[i];
        AddToUsed(state, polygon);
        switch (ClassifyPolygonToPlane(plane, *polygon))
        {
        case POLY_SIDE_FRONT:
            front.m_Polygons.push_back(polygon);
            break;
        case POLY_SIDE_BACK:
            back.m_Polygons.push_back(polygon);
            break;
        case POLY_SIDE_ON:
            // Its plane is the node's: it is done with.
            if (polygon->m_Flags & POLY_FLAG_LIT)
                node->m_Flags |= BSP_NODE_LIT;
            break;
        default:
        {
            std::unique_ptr<POLY> frontPiece, backPiece;
            SplitPolygon(plane, *polygon, frontPiece, backPiece);
            if (frontPiece)
                front.m_Polygons.push_back(KeepPiece(state, std::move(frontPiece)));
            if (backPiece)
                back.m_Polygons.push_back(KeepPiece(state, std::move(backPiece)));
            break;
        }
        }
    }
    polygons.clear();
    polygons.shrink_to_fit();

    VECTOR3 centroid;
    GetCentroid(splitter->GetPoints(), centroid);
    const VECTOR3 nudge = plane.GetNormal() * LEAF_CENTROID_OFFSET;
    front.m_Parent = back.m_Parent = node.get();
    front.m_Front = true;
    back.m_Front = false;
    front.m_SplitterFirst = back.m_SplitterFirst = splitterFirst;
    front.m_LeafCentroid = centroid + nudge;
    back.m_LeafCentroid = centroid - nudge;
    return node;
}

// Empty in front of a splitter, solid behind it.
std::unique_ptr<BSP_LEAF> MakeSideLeaf(const PENDING_SIDE& side)
{
    auto leaf = std::make_unique<BSP_LEAF>(!side.m_Front);
    leaf->m_Parent = side.m_Parent;
    leaf->m_PlaneIndex = side.m_Parent->m_PlaneIndex;
    leaf->m_Centroid = side.m_LeafCentroid;
    if (side.m_Front)
        ++s_Counters.m_NonSolidLeaves;
    else
        ++s_Counters.m_SolidLeaves;
    return leaf;
}

// The subtree over `polygons`: null when no polygon can split (an empty list),
// in which case the caller makes the leaf. Sides wait on an explicit stack,
// the front one built first.
std::unique_ptr<BSP_NODE> BuildBspNode(BUILD_STATE& state, BSP_NODE* parent, std::vector<POLY*>& polygons,
                                       bool splitterFirst)
{
    std::vector<std::unique_ptr<PENDING_SIDE>> pending;
    auto front = std::make_unique<PENDING_SIDE>();
    auto back = std::make_unique<PENDING_SIDE>();
    std::unique_ptr<BSP_INTERNAL_NODE> root = SplitList(state, parent, polygons, splitterFirst, *front, *back);
    if (!root)
        return nullptr;
    pending.push_back(std::move(back));
    pending.push_back(std::move(front));
    while (!pending.empty())
    {
        std::unique_ptr<PENDING_SIDE> side = std::move(pending.back());
        pending.pop_back();
        auto childFront = std::make_unique<PENDING_SIDE>();
        auto childBack = std::make_unique<PENDING_SIDE>();
        bool flag = side->m_SplitterFirst;
        std::unique_ptr<BSP_NODE> child;
        if (!side->m_Polygons.empty())
            child = SplitList(state, side->m_Parent, side->m_Polygons, flag, *childFront, *childBack);
        if (child)
        {
            pending.push_back(std::move(childBack));
            pending.push_back(std::move(childFront));
        }
        else
        {
            // Polygons no plane can be taken from bound nothing.
            child = MakeSideLeaf(*side);
        }
        if (side->m_Front)
            side->m_Parent->SetFront(std::move(child));
        else
            side->m_Parent->SetBack(std::move(child));
    }
    return root;
}

} // namespace

BSP_COUNTERS& GetBspCounters()
{
    return s_Counters;
}

float GetWorldExtent()
{
    return s_WorldExtent;
}

void SetWorldExtent(float extent)
{
    s_WorldExtent = extent;
}

BSP_INTERNAL_NODE::~BSP_INTERNAL_NODE()
{
    // Children are detached before their node goes, so no destructor recurses.
    std::vector<std::unique_ptr<BSP_NODE>> stack;
    if (m_Front)
        stack.push_back(std::move(m_Front));
    if (m_Back)
        stack.push_back(std::move(m_Back));
    while (!stack.empty())
    {
        std::unique_ptr<BSP_NODE> node = std::move(stack.back());
        stack.pop_back();
        if (auto* inner = dynamic_cast<BSP_INTERNAL_NODE*>(node.get()))
        {
            if (inner->m_Front)
                stack.push_back(std::move(inner->m_Front));
            if (inner->m_Back)
                stack.push_back(std::move(inner->m_Back));
        }
    }
}

POLY* ChooseBalancedSplitter(POINTER_ARRAY<POLY>& polygons, bool splitterFirst)
{
    return TakeOut(polygons, ChooseSplitterIndex(AsSpan(polygons), splitterFirst, true, BalanceScore));
}

POLY* ChooseFewestSplitsSplitter(POINTER_ARRAY<POLY>& polygons, bool splitterFirst)
{
    return TakeOut(polygons, ChooseSplitterIndex(AsSpan(polygons), splitterFirst, false, SplitScore));
}

std::unique_ptr<BSP_NODE> BuildBspTree(POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>* used, bool useHeuristic,
                                       bool freeUsed)
{
    s_Counters.m_InternalNodes = 0;
    s_Counters.m_SolidLeaves = 0;
    s_Counters.m_NonSolidLeaves = 0;

    BUILD_STATE state;
    state.m_UseHeuristic = useHeuristic;
    state.m_Used = used;
    if (used)
        state.m_InUsed.insert(used->begin(), used->end());

    bool splitterFirst = false;
    for (const POLY* polygon : polygons)
        if (IsGridSplitter(polygon))
            splitterFirst = true;

    std::vector<POLY*> list(polygons.begin(), polygons.end());
    polygons.Clear();
    std::unique_ptr<BSP_NODE> root;
    if (!list.empty())
        root = BuildBspNode(state, nullptr, list, splitterFirst);

    if (used && freeUsed)
        used->Clear();
    if (used && !freeUsed)
    {
        // The caller owns the pieces listed in `used` from here.
        for (std::unique_ptr<POLY>& piece : state.m_Pieces)
            (void)piece.release();
    }
    return root;
}

bool AddGridSplitters(POINTER_ARRAY<POLY>& polygons, const VECTOR3& minimum, const VECTOR3& maximum)
{
    const float low[3] = {minimum.x, minimum.y, minimum.z};
    const float high[3] = {maximum.x, maximum.y, maximum.z};
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!std::isfinite(low[axis]) || !std::isfinite(high[axis]))
            return true;
        largest = std::max(largest, high[axis] - low[axis]);
    }
    const float divisions = GetCompileParameters().m_Settings.m_GridSplitterDivisions;
    const float step = largest / divisions;
    if (!(divisions > 0.0f) || !(step > 0.0f) || !std::isfinite(step))
        return true;

    for (int axis = 0; axis < 3; ++axis)
    {
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        // A flat box has no area to span on this axis.
        if (!(high[u] > low[u]) || !(high[v] > low[v]))
            continue;
        for (int i = 0; i < GRID_POSITION_LIMIT; ++i)
        {
            const float position = low[axis] + float(i) * step;
            if (!(position < high[axis]))
                break;
            // Counter-clockwise about +axis first, then the reverse.
            for (int facing = 0; facing < 2; ++facing)
            {
                VECTOR3 points[4];
                GetAxisRectangle(axis, position, low[u], high[u], low[v], high[v], facing != 0, points);
                auto quad = std::make_unique<POLY>();
                quad->m_Flags |= POLY_FLAG_GRID_SPLITTER;
                quad->m_Source = quad.get();
                if (!quad->SetPoints(points) || FindPolyPlane(*quad) < 0 || !polygons.Grow())
                    return false;
                polygons.Append(quad.release());
            }
        }
    }
    return true;
}

void DeleteBspTree(std::unique_ptr<BSP_NODE> root, bool)
{
    // The leaves' index lists go with the leaves, so freeing them first
    // changes nothing.
    root.reset();
}

// Filtering polygons into a built tree: each polygon (or piece of it) is
// recorded in the leaf it reaches, and the inner nodes it passes grow their
// boxes around it.

#include <algorithm>
#include <memory>
#include <vector>

#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/poly_clip.h"

namespace
{

// When false, RecordInLeaf returns at once for a solid leaf, so nothing is appended to the output
// or noted in the leaf there.
bool s_KeepSolidPolygons = true;
float s_KeptEpsilon = DEFAULT_PLANE_EPSILON;

// A polygon on its way down: an input (not owned) or a piece the walk made.
struct DESCENT
{
    // m_Polygon is the one the walk reads; m_Owned is empty for an input and holds the same piece
    // otherwise. Both stay in step because moving the pointer never moves the piece itself.
    BSP_NODE* m_Node = nullptr;
    POLY* m_Polygon = nullptr;
    std::unique_ptr<POLY> m_Owned;
};

// Boxes only ever grow: a box with x from 0 to 10 that meets a point at x = -2 becomes -2 to 10.
// FindPolygonAtPoint later skips subtrees by these boxes.
void WidenBox(BSP_NODE& node, const POLY& polygon)
{
    for (const VECTOR3& p : polygon.GetPoints())
    {
        node.m_BoxMin.x = std::min(node.m_BoxMin.x, p.x);
        node.m_BoxMin.y = std::min(node.m_BoxMin.y, p.y);
        node.m_BoxMin.z = std::min(node.m_BoxMin.z, p.z);
        node.m_BoxMax.x = std::max(node.m_BoxMax.x, p.x);
        node.m_BoxMax.y = std::max(node.m_BoxMax.y, p.y);
        node.m_BoxMax.z = std::max(node.m_BoxMax.z, p.z);
    }
}

// Falls back to a plane worked out from the points when the polygon names no listed one. If that
// fails too, the default vector is returned.
VECTOR3 PolygonNormal(const POLY& polygon)
{
    if (const PLANE* plane = GetCompilerPlane(polygon.m_PlaneIndex))
        return plane->GetNormal();
    PLANE own;
    return FindFirstPolyPlane(polygon, own) ? own.GetNormal() : VECTOR3();
}

// Records the polygon in the leaf (a copy of an input, the piece itself).
void RecordInLeaf(BSP_LEAF& leaf, DESCENT& item, POINTER_ARRAY<POLY>& output)
{
    if (leaf.IsSolid() && !s_KeepSolidPolygons)
        return;
    POLY& polygon = *item.m_Polygon;
    // The flag is set before an input is cloned below, so it is already on the polygon when the
    // copy is taken.
    if (!leaf.IsSolid())
        polygon.m_Flags |= POLY_FLAG_REACHED_EMPTY;
    if (polygon.m_OutputIndex == -1)
    {
        // For a piece, `recorded` takes over the object that `polygon` refers to, so the reference
        // stays good; for an input it is a separate clone. When the clone or the growth fails, the
        // leaf gets no index at all.
        std::unique_ptr<POLY> recorded = item.m_Owned ? std::move(item.m_Owned) : polygon.Clone();
        if (!recorded || !output.Grow())
            return;
        // The count before the append is the slot the polygon will take, so index and position
        // agree.
        const int index = output.GetCount();
        recorded->m_OutputIndex = index;
        polygon.m_OutputIndex = index;
        output.Append(recorded.release());
    }
    leaf.m_PolygonIndices.push_back(polygon.m_OutputIndex);
    ++GetBspCounters().m_LeafPolygonRecords;
}

// One polygon down from `node`. The front piece of a split goes first; the
// back pieces wait on the stack, so the order is that of a depth-first walk.
void PushPolygonDown(BSP_NODE* node, POLY* polygon, POINTER_ARRAY<POLY>& output)
{
    // Each entry is followed down to a single leaf, and only a split adds another entry. An input
    // that no plane cuts is therefore recorded at most once.
    std::vector<DESCENT> stack;
    stack.push_back(DESCENT{node, polygon, nullptr});
    while (!stack.empty())
    {
        DESCENT item = std::move(stack.back());
        stack.pop_back();
        while (item.m_Node && !item.m_Node->IsLeaf())
        {
            BSP_NODE& current = *item.m_Node;
            // Done before any split, so the node's box covers the whole polygon that arrived, not
            // just the part that goes on in front.
            WidenBox(current, *item.m_Polygon);
            const PLANE* plane = GetCompilerPlane(current.m_PlaneIndex);
            // Without a plane the polygon goes to the front, which also means `plane` is never
            // null in the on-plane and split branches below.
            const int side = plane ? ClassifyPolygonToPlane(*plane, *item.m_Polygon) : POLY_SIDE_FRONT;
            if (side == POLY_SIDE_FRONT)
                item.m_Node = current.GetFront();
            else if (side == POLY_SIDE_BACK)
                item.m_Node = current.GetBack();
            else if (side == POLY_SIDE_ON)
                item.m_Node = DotProduct(PolygonNormal(*item.m_Polygon), plane->GetNormal()) > 0.0f
                                  ? current.GetFront()
                                  : current.GetBack();
            else
            {
                // Puts back the tolerance read when filtering began, so that each split works with
                // the same one whatever was set in between.
                SetPlaneEpsilon(s_KeptEpsilon);
                std::unique_ptr<POLY> front, back;
                SplitPolygon(*plane, *item.m_Polygon, front, back);
                if (back)
                {
                    // The stack may reallocate and move its entries, but this address is that of
                    // the piece on the heap and stays valid.
                    POLY* raw = back.get();
                    stack.push_back(DESCENT{current.GetBack(), raw, std::move(back)});
                }
                // Nothing is left to follow in front; the null node makes the leaf test below
                // fail, while a back piece already waits on the stack.
                if (!front)
                {
                    item.m_Node = nullptr;
                    break;
                }
                item.m_Polygon = front.get();
                // Releases the piece that was just split, if the walk owned it; from here on only
                // its halves are used.
                item.m_Owned = std::move(front);
                item.m_Node = current.GetFront();
            }
        }
        // A missing child (a tree put together by hand) keeps nothing.
        if (auto* leaf = dynamic_cast<BSP_LEAF*>(item.m_Node))
            RecordInLeaf(*leaf, item, output);
    }
}

} // namespace

bool GetKeepSolidPolygons()
{
    return s_KeepSolidPolygons;
}

void SetKeepSolidPolygons(bool keep)
{
    s_KeepSolidPolygons = keep;
}

// The output indices written into the leaves are positions in `output`, so that array has to go
// with the tree from then on. An input that was split gets no index of its own here; its pieces
// carry theirs.
bool FilterPolygonsIntoTree(BSP_NODE* root, POINTER_ARRAY<POLY>& polygons, POINTER_ARRAY<POLY>& output)
{
    if (!root)
        return false;
    s_KeptEpsilon = GetPlaneEpsilon();
    const int count = polygons.GetCount();
    for (int i = 0; i < count; ++i)
    {
        POLY* polygon = polygons[i];
        if (!polygon)
            continue;
        if (IsCompilerProgressStep(i, count))
            PrintCompilerMessage("[%i of %i]              \r", i + 1, count);
        // Clears what an earlier run left behind; an old index would make RecordInLeaf skip the
        // append and point the leaf at a stale slot.
        polygon->m_OutputIndex = -1;
        polygon->m_Flags &= ~POLY_FLAG_REACHED_EMPTY;
        PushPolygonDown(root, polygon, output);
    }
    SetPlaneEpsilon(s_KeptEpsilon);
    return true;
}

// `polygons` must be the array the indices refer to, with the flags that filtering set. Only list
// entries go, in order: with 5 hidden, {3, 5, 8} becomes {3, 8}, and no polygon is deleted or
// renumbered.
void PruneHiddenPolygonIndices(BSP_NODE* root, const POINTER_ARRAY<POLY>& polygons)
{
    auto hidden = [&polygons](int32_t index) {
        const POLY* polygon = polygons.GetAt(index);
        return !polygon || (polygon->m_Flags & POLY_FLAG_REACHED_EMPTY) == 0;
    };
    VisitBspNodes(root, [&hidden](BSP_NODE& node) {
        std::vector<int32_t>* list = nullptr;
        if (auto* leaf = dynamic_cast<BSP_LEAF*>(&node))
            list = &leaf->m_PolygonIndices;
        else if (auto* inner = dynamic_cast<BSP_INTERNAL_NODE*>(&node))
            list = &inner->m_PolygonIndices;
        if (list)
            list->erase(std::remove_if(list->begin(), list->end(), hidden), list->end());
    });
}

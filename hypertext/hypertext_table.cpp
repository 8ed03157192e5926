#include "hypertext/hypertext_table.h"

#include <algorithm>

#include "hypertext/hypertext_view.h"

// ---------------------------------------------------------------------------
// Rows

HYPERTEXT_TABLE_ROW::~HYPERTEXT_TABLE_ROW() = default;

bool HYPERTEXT_TABLE_ROW::AddCell(std::unique_ptr<HYPERTEXT_CELL> cell)
{
    if (!cell)
        return false;
    cell->m_Row = this;
    // A cell made without a parent sits in the document that holds the table.
    if (!cell->m_ParentDocument && m_Table)
        cell->m_ParentDocument = m_Table->m_ParentDocument;
    m_Height = std::max(m_Height, cell->m_Height);
    m_Cells.push_back(std::move(cell));
    return true;
}

int32_t HYPERTEXT_TABLE_ROW::GetLength() const
{
    int32_t length = 0;
    for (const auto& cell : m_Cells)
    {
        if (cell)
            length += cell->GetLength();
    }
    return length;
}

// ---------------------------------------------------------------------------
// Tables

HYPERTEXT_TABLE::HYPERTEXT_TABLE() = default;

HYPERTEXT_TABLE::~HYPERTEXT_TABLE() = default;

int32_t HYPERTEXT_TABLE::GetLength() const
{
    if (IsTooDeep())
        return 0;
    int32_t length = 0;
    for (const auto& row : m_Rows)
    {
        if (row)
            length += row->GetLength();
    }
    return length;
}

bool HYPERTEXT_TABLE::AddRow(std::unique_ptr<HYPERTEXT_TABLE_ROW> row)
{
    if (!row)
        return false;
    row->m_Table = this;
    m_Rows.push_back(std::move(row));
    return true;
}

HYPERTEXT_TABLE_ROW* HYPERTEXT_TABLE::GetLastRow() const
{
    return m_Rows.empty() ? nullptr : m_Rows.back().get();
}

bool HYPERTEXT_TABLE::Layout()
{
    if (!m_View)
        return false;
    if (IsTooDeep())
    {
        m_Width = 0;
        m_Height = 0;
        return true;
    }
    HYPERTEXT_DOCUMENT* holder = m_ParentDocument;
    if (!holder)
        holder = m_View;
    const int32_t rows = static_cast<int32_t>(m_Rows.size());
    // Spacing and padding between rows, a border line above, between and below.
    int64_t height = static_cast<int64_t>(m_CellSpacing) * (rows - 1) + static_cast<int64_t>(m_CellPadding) * (rows - 1) +
                     static_cast<int64_t>(m_Border) * (rows + 1);
    height = std::max<int64_t>(height, 0);
    int32_t width = 0;
    for (const auto& row : m_Rows)
    {
        if (!row || !row->Layout(*holder))
            return false;
        width = std::max(width, row->m_Width);
        height += row->m_Height;
    }
    m_Width = width;
    // Kept where the line holding the table can add its top to it.
    m_Height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX / 4));
    return true;
}

namespace
{
// The first cell, row by row and left to right, that `takes` accepts; the
// test sees every cell before it in order, so it may count as it goes. Rows
// and cells a reader left null are passed over.
template <class TAKES>
HYPERTEXT_CELL* FirstCellWhere(const std::vector<std::unique_ptr<HYPERTEXT_TABLE_ROW>>& rows, TAKES takes)
{
    for (const auto& row : rows)
    {
        if (!row)
            continue;
        for (const auto& cell : row->m_Cells)
        {
            if (cell && takes(*cell))
                return cell.get();
        }
    }
    return nullptr;
}
} // namespace

HYPERTEXT_ELEMENT* HYPERTEXT_TABLE::FindElementByIndex(int32_t ordinal) const
{
    if (IsTooDeep() || ordinal < m_Ordinal)
        return nullptr;
    // The cells' ordinals follow each other from the table's own.
    int64_t remaining = static_cast<int64_t>(ordinal) - m_Ordinal;
    HYPERTEXT_CELL* cell = FirstCellWhere(m_Rows, [&](const HYPERTEXT_CELL& candidate) {
        if (remaining < candidate.m_OrdinalCount)
            return true;
        remaining -= candidate.m_OrdinalCount;
        return false;
    });
    return cell ? cell->FindElementByIndex(ordinal) : nullptr;
}

HYPERTEXT_ELEMENT* HYPERTEXT_TABLE::FindElementAt(int32_t position) const
{
    HYPERTEXT_CELL* cell = FindCellAt(position);
    return cell ? cell->FindElementAt(position) : nullptr;
}

HYPERTEXT_CELL* HYPERTEXT_TABLE::FindCellAt(int32_t position) const
{
    if (IsTooDeep())
        return nullptr;
    // Only the cell whose range holds the position answers, so an empty cell
    // cannot claim a position of its neighbours.
    int64_t start = m_Position;
    return FirstCellWhere(m_Rows, [&](const HYPERTEXT_CELL& candidate) {
        const int64_t end = start + candidate.GetLength();
        if (position >= start && position < end)
            return true;
        start = end;
        return false;
    });
}

bool HYPERTEXT_TABLE::IsTooDeep() const
{
    return m_ParentDocument && m_ParentDocument->GetNestingDepth() >= HYPERTEXT_MAX_TABLE_DEPTH;
}

namespace
{
void AdoptTableAt(HYPERTEXT_TABLE& table, HYPERTEXT_VIEW* view, HYPERTEXT_DOCUMENT& parent, int32_t depth)
{
    table.m_View = view;
    table.m_ParentDocument = &parent;
    // Tables past the bound are never entered, so nothing below needs more.
    if (depth >= HYPERTEXT_MAX_TABLE_DEPTH)
        return;
    for (const auto& row : table.m_Rows)
    {
        if (!row)
            continue;
        row->m_Table = &table;
        for (const auto& cell : row->m_Cells)
        {
            if (!cell)
                continue;
            cell->m_Row = row.get();
            cell->m_RootView = view;
            cell->m_ParentDocument = &parent;
            for (const auto& element : cell->m_Elements)
            {
                if (element && element->GetType() == HT_TABLE)
                    AdoptTableAt(static_cast<HYPERTEXT_TABLE&>(*element), view, *cell, depth + 1);
            }
        }
    }
}
} // namespace

void AdoptHypertextTable(HYPERTEXT_TABLE& table, HYPERTEXT_DOCUMENT& parent)
{
    AdoptTableAt(table, parent.GetRootView(), parent, parent.GetNestingDepth());
}

// ---------------------------------------------------------------------------
// Cells

HYPERTEXT_CELL::HYPERTEXT_CELL()
{
    m_VerticalAlignment = HT_VALIGN_MIDDLE;
}

bool HYPERTEXT_CELL::IsReadOnly() const
{
    return m_RootView ? m_RootView->IsReadOnly() : true;
}

void HYPERTEXT_CELL::GetDragOrigin(int32_t& x, int32_t& y) const
{
    if (m_RootView)
    {
        m_RootView->GetDragOrigin(x, y);
        return;
    }
    x = -1;
    y = -1;
}

HYPERTEXT_DOCUMENT* HYPERTEXT_CELL::GetDocumentAt(int32_t position)
{
    return m_RootView ? m_RootView->GetDocumentAt(position) : FindDocumentAt(position);
}

int32_t HYPERTEXT_CELL::AssignPositions(int32_t first)
{
    // Positions run over the whole document, so the root numbers from 0.
    return m_RootView ? m_RootView->AssignPositions(0) : AssignPositionsFrom(first);
}

int32_t HYPERTEXT_CELL::GetFirstVisibleLine(int32_t& top) const
{
    top = 0;
    return 0;
}

#pragma once
// Tables: one element of the enclosing document holding rows of cells, each
// cell a document of its own. A table takes no ordinal of its own; its
// cells' elements continue the numbering of the document around it.
#include <cstdint>
#include <memory>
#include <vector>

#include "hypertext/hypertext_document.h"

class HYPERTEXT_CELL;
class HYPERTEXT_TABLE;

// Tables nest in cells; deeper ones are neither laid out, drawn nor searched,
// so a document from outside cannot recurse without end.
constexpr int32_t HYPERTEXT_MAX_TABLE_DEPTH = 8;

// Width kinds of cells (and tables, which are always 1).
enum HYPERTEXT_WIDTH_KIND : int32_t
{
    HT_WIDTH_RELATIVE = 1,
    HT_WIDTH_PIXELS = 2,
    HT_WIDTH_PERCENT = 3,
};

// Vertical alignment of a cell's lines in its row.
constexpr int32_t HT_VALIGN_TOP = 3;
constexpr int32_t HT_VALIGN_MIDDLE = 4;

class HYPERTEXT_TABLE_ROW
{
public:
    virtual ~HYPERTEXT_TABLE_ROW();

    // False for null; raises the row's height to the cell's.
    bool AddCell(std::unique_ptr<HYPERTEXT_CELL> cell);
    // Lays the row's cells out at the width of the holding document.
    bool Layout(HYPERTEXT_DOCUMENT& holder);
    int32_t GetLength() const;

    HYPERTEXT_TABLE* m_Table = nullptr;
    std::vector<std::unique_ptr<HYPERTEXT_CELL>> m_Cells;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_AutomaticWidth = 0; // given to each cell of relative width
    COLORREF m_BackgroundColour = 0xFFFFFF;
};

class HYPERTEXT_TABLE : public HYPERTEXT_ELEMENT
{
public:
    // Width kind 1, rules 3, everything else 0.
    HYPERTEXT_TABLE();
    ~HYPERTEXT_TABLE() override;

    int32_t GetType() const override { return HT_TABLE; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }
    int32_t GetAscent() const override { return m_Height; }
    int32_t GetLength() const override;

    bool AddRow(std::unique_ptr<HYPERTEXT_TABLE_ROW> row);
    HYPERTEXT_TABLE_ROW* GetLastRow() const;
    bool Layout();
    // Into the cells, by ordinal and by character position.
    HYPERTEXT_ELEMENT* FindElementByIndex(int32_t ordinal) const;
    HYPERTEXT_ELEMENT* FindElementAt(int32_t position) const;
    // The cell whose range of positions holds the position, or null.
    HYPERTEXT_CELL* FindCellAt(int32_t position) const;
    // Nested deeper than the documents may go: treated as empty.
    bool IsTooDeep() const;

    std::vector<std::unique_ptr<HYPERTEXT_TABLE_ROW>> m_Rows;
    HYPERTEXT_VIEW* m_View = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_WidthKind = HT_WIDTH_RELATIVE;
    int32_t m_Border = 0;
    COLORREF m_BorderColour = 0;
    int32_t m_CellSpacing = 0;
    int32_t m_CellPadding = 0;
    int32_t m_Rules = 3; // bit 1 rows, bit 2 columns
    HYPERTEXT_DOCUMENT* m_ParentDocument = nullptr;
};

// Makes a table (made anywhere) one of the document's: its view, its parent,
// and the rows, cells and nested tables below it as deep as tables are
// shown, so that none still names a document it no longer belongs to.
void AdoptHypertextTable(HYPERTEXT_TABLE& table, HYPERTEXT_DOCUMENT& parent);

class HYPERTEXT_CELL : public HYPERTEXT_DOCUMENT
{
public:
    HYPERTEXT_CELL(); // vertical alignment 4 (middle)

    int32_t GetKind() const override { return 1; }
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }
    HYPERTEXT_VIEW* GetOwnerDocument() const override { return m_RootView; }
    HYPERTEXT_VIEW* GetRootView() const override { return m_RootView; }
    bool IsWholeLinesOnly() const override { return false; }
    bool IsReadOnly() const override;
    void GetDragOrigin(int32_t& x, int32_t& y) const override;
    HYPERTEXT_DOCUMENT* GetDocumentAt(int32_t position) override;
    int32_t AssignPositions(int32_t first) override;
    int32_t GetFirstVisibleLine(int32_t& top) const override;

    HYPERTEXT_TABLE_ROW* m_Row = nullptr;
    int32_t m_Width = 0;
    int32_t m_WidthValue = 0;
    int32_t m_Height = 0;
    int32_t m_HeightKind = 0;
    HYPERTEXT_VIEW* m_RootView = nullptr;
    HYPERTEXT_DOCUMENT* m_ParentDocument = nullptr;
    int32_t m_WidthKind = HT_WIDTH_RELATIVE;
};

/*
 * Narrows a table view's selection to cells whose row and column are not hidden. visibleRows
 * builds on visibleCells and falls back to the current index when nothing visible is selected.
 */
#include "grid/gridselection.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QTableView>

#include <algorithm>

GridSelection::GridSelection(const QTableView* view)
    : m_view(view)
{
}

bool GridSelection::isShown(const QModelIndex& index) const
{
    return index.isValid() && !m_view->isRowHidden(index.row()) && !m_view->isColumnHidden(index.column());
}

QModelIndexList GridSelection::visibleCells() const
{
    // A null view or a missing selection model yields no cells.
    const QItemSelectionModel* selection = m_view ? m_view->selectionModel() : nullptr;
    if (!selection)
        return {};
    QModelIndexList cells = selection->selectedIndexes();
    cells.removeIf([this](const QModelIndex& cell) { return !isShown(cell); });
    return cells;
}

QList<int> GridSelection::visibleRows() const
{
    if (!m_view)
        return {};
    // A set collapses the many cells of one row into one entry. The sort then restores ascending
    // order, which a set does not keep.
    QSet<int> chosen;
    const QModelIndexList cells = visibleCells();
    for (const QModelIndex& cell : cells)
        chosen.insert(cell.row());
    if (chosen.isEmpty() && isShown(m_view->currentIndex()))
        chosen.insert(m_view->currentIndex().row());
    QList<int> rows(chosen.cbegin(), chosen.cend());
    std::sort(rows.begin(), rows.end());
    return rows;
}

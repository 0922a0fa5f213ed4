#pragma once

#include <QList>
#include <QModelIndexList>

class QTableView;

// What a selection-based command of the data grid (copy, paste, typing
// into several cells, delete) acts on: the selected cells the user can
// see. Rows hidden by the search stay selected when a Shift-click range or
// Ctrl+A took them in; no command reaches them.
class GridSelection
{
public:
    explicit GridSelection(const QTableView* view);

    // The selected cells of shown rows, in the selection's order.
    QModelIndexList visibleCells() const;
    // The rows a delete acts on, in ascending order: the shown rows of the
    // selected cells, or else the current row when it is shown.
    QList<int> visibleRows() const;

private:
    bool isShown(const QModelIndex& index) const;

    const QTableView* m_view;
};

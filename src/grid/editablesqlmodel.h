#pragma once

#include "core/queryresult.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QStringList>
#include <QVariant>

// The model behind a data tab's grid: one loaded page of a table, the
// user's edits of loaded cells and the rows the user added, kept apart
// until they are saved or discarded. It sends nothing to a server.
//
// Rows 0 .. loadedRowCount()-1 are the loaded page; the new rows follow
// without gaps. A loaded cell keeps its value as loaded beside its pending
// edit, so a save can always find the row as it was read.
class EditableSqlModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Row = QList<QVariant>;

    explicit EditableSqlModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHeaders(const QStringList& headers);
    QStringList headers() const { return m_headers; }
    // Replaces the page; every pending edit and new row goes with the old
    // one, and so do the exact values. BIT cells are kept as numbers.
    void setRows(const QList<Row>& rows);
    // The server's kinds of the columns; set before the rows they describe.
    void setColumnKinds(const QList<ColumnValueKind>& kinds);
    ColumnValueKind columnKind(int column) const;
    // Per loaded row, the exact values of the cells whose shown value does
    // not reach the row (see GridRowLocator, loaded beside the page); one
    // list per row.
    void setExactValues(const QList<Row>& values);
    // Empty when they were not loaded for this row.
    Row exactValues(int row) const;
    // `rows` (as read, BIT cells as bytes) and their `exact` values were
    // read after the page: a loaded row that they show as it is takes its
    // exact values from them; one they show otherwise, or not at all,
    // changed on the server after it was loaded. The page stays as shown.
    void attachExactValues(const QList<Row>& rows, const QList<Row>& exact);
    // Whether a read after the page found loaded row `row` changed: the
    // values shown are no longer the server's, and no write may take them
    // for the row.
    bool changedSinceLoad(int row) const { return m_changedSinceLoad.contains(row); }

    void addNewRow();
    // Removes one new row; the new rows after it move up. A loaded row
    // number does nothing.
    void removeNewRow(int row);
    // Drops every pending edit and every new row.
    void discardChanges();
    // Keeps the pending edits as loaded values and drops the new rows (a
    // reload shows them as loaded rows once saved). An edited row's exact
    // values are dropped: what the server made of the edit is not known.
    void commitPendingEdits();
    // The same for one loaded row's edits only.
    void commitRowEdits(int row);
    // Drops one loaded row's edits: it shows its loaded values again.
    void discardRowEdits(int row);

    bool hasChanges() const;
    // Whether the cell holds a value of its own: an edit of a loaded cell,
    // or a value given to a new row's cell.
    bool holdsEdit(const QModelIndex& index) const;
    // Takes the cell's own value away: a loaded cell shows its loaded value
    // again and is no edit, a new row's cell is left out of its INSERT.
    void revertCell(const QModelIndex& index);
    const QMap<QModelIndex, QVariant>& pendingEdits() const { return m_pendingEdits; }
    const QMap<int, QMap<int, QVariant>>& newRows() const { return m_newRows; }

    int loadedRowCount() const { return int(m_rows.size()); }
    bool isNewRow(int row) const { return m_newRows.contains(row); }
    // The cell as it was loaded, ignoring any pending edit; null outside the page.
    QVariant loadedValue(int row, int column) const;

    // The text of a cell as the grid shows it.
    static QString displayText(const QVariant& value);

private:
    QVariant cellValue(const QModelIndex& index) const;
    // BIT cells of the rows as numbers.
    void convertBitCells(QList<Row>& rows) const;
    bool isKnownIndex(const QModelIndex& index) const;
    void removeAllNewRows();
    void markLoadedCellsChanged(const QList<QModelIndex>& cells);
    QList<QModelIndex> editsOfRow(int row) const;
    // The edits of these cells become their loaded values.
    void foldEdits(const QList<QModelIndex>& cells);

    QStringList m_headers;
    QList<Row> m_rows;
    QList<ColumnValueKind> m_kinds;
    QList<Row> m_exactValues;
    QSet<int> m_changedSinceLoad;
    QMap<QModelIndex, QVariant> m_pendingEdits;
    QMap<int, QMap<int, QVariant>> m_newRows;
};

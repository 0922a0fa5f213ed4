/*
 * Holds one loaded page as rows of variants, the user's edits of loaded cells keyed by index, and
 * new rows keyed by their row number, and answers the view from these three layers. cellValue
 * picks the layer: a pending edit over the loaded value for rows inside the page, the new-row map
 * past it. Edits stay apart until foldEdits writes them into the page or a discard drops them.
 * Each such change ends in a dataChanged or a row insert or remove notification, so the view
 * repaints. The column kinds must be set before setRows or attachExactValues, because the BIT
 * conversion reads them at that moment.
 */
#include "grid/editablesqlmodel.h"

#include "grid/bitvalue.h"

#include <QColor>

#include <algorithm>

namespace {

constexpr int displayedTextLimit = 256;

const QColor nullTextColor(100, 100, 100, 255);
const QColor newRowBackground(40, 40, 100, 100);
const QColor editedCellBackground(40, 100, 40, 100);

} // namespace

EditableSqlModel::EditableSqlModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int EditableSqlModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // New rows are numbered straight after the loaded ones, so the count is the sum: with 10
    // loaded and 2 new rows, rows 10 and 11 are the new ones.
    return int(m_rows.size() + m_newRows.size());
}

int EditableSqlModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_headers.size());
}

QString EditableSqlModel::displayText(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("(null)");
    const QString text = value.toString();
    // A 300-character value is cut to its first 256 characters plus three dots, 259 in all.
    if (text.size() > displayedTextLimit)
        return text.left(displayedTextLimit) + QStringLiteral("...");
    return text;
}

QVariant EditableSqlModel::cellValue(const QModelIndex& index) const
{
    const int row = index.row();
    const int column = index.column();
    // Rows below the page's size are loaded rows, and a pending edit for this exact index wins
    // over the loaded value.
    if (row < m_rows.size()) {
        const auto edit = m_pendingEdits.constFind(index);
        if (edit != m_pendingEdits.constEnd())
            return edit.value();
        return loadedValue(row, column);
    }
    // A new row's cell that was never given a value yields an invalid QVariant, which data() shows
    // as (null).
    const auto newRow = m_newRows.constFind(row);
    if (newRow == m_newRows.constEnd())
        return QVariant();
    return newRow.value().value(column);
}

QVariant EditableSqlModel::loadedValue(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    const Row& cells = m_rows.at(row);
    if (column < 0 || column >= cells.size())
        return QVariant();
    return cells.at(column);
}

bool EditableSqlModel::isKnownIndex(const QModelIndex& index) const
{
    // The row and column are checked against the current counts, so an index kept from before a
    // reset or a row removal that now points past the end is refused.
    return index.isValid() && index.model() == this && index.row() < rowCount() && index.column() < columnCount();
}

QVariant EditableSqlModel::data(const QModelIndex& index, int role) const
{
    if (!isKnownIndex(index))
        return QVariant();

    switch (role) {
    case Qt::DisplayRole: {
        const QVariant value = cellValue(index);
        if (value.isNull())
            return QStringLiteral("(null)");
        const int type = value.typeId();
        // Only strings and byte arrays over the limit are shortened; every other type reaches the
        // view unchanged, so the view can format numbers and dates itself.
        if ((type == QMetaType::QString || type == QMetaType::QByteArray) && value.toString().size() > displayedTextLimit)
            return displayText(value);
        return value;
    }
    case Qt::EditRole:
        return cellValue(index);
    case Qt::ForegroundRole:
        if (cellValue(index).isNull())
            return nullTextColor;
        return QVariant();
    case Qt::BackgroundRole:
        // A new row is tinted as a whole, but a loaded cell only while its edit is pending, so a
        // committed or discarded edit loses its tint.
        if (index.row() >= m_rows.size())
            return newRowBackground;
        if (m_pendingEdits.contains(index))
            return editedCellBackground;
        return QVariant();
    default:
        return QVariant();
    }
}

bool EditableSqlModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // An index kept from before a discard, a save or a reload may name a
    // row that is gone: writing through it must not bring the row back.
    if (role != Qt::EditRole || !isKnownIndex(index))
        return false;

    // A loaded cell keeps its edit beside the untouched loaded value, while a new row's cell is
    // written straight into that row's column map, with nothing to go back to.
    if (index.row() < m_rows.size())
        m_pendingEdits.insert(index, value);
    else
        m_newRows[index.row()].insert(index.column(), value);
    emit dataChanged(index, index, {});
    return true;
}

QVariant EditableSqlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section >= 0 && section < m_headers.size())
            return m_headers.at(section);
        return QVariant();
    }
    // Vertical headers count from 1, so row 0 shows as 1, and new rows carry on the numbering.
    return section + 1;
}

Qt::ItemFlags EditableSqlModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Every valid cell is editable, whether it is loaded or new.
    if (index.isValid())
        result |= Qt::ItemIsEditable;
    return result;
}

void EditableSqlModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void EditableSqlModel::setRows(const QList<Row>& rows)
{
    beginResetModel();
    m_rows = rows;
    // BIT cells are converted as soon as the page is set, using the column kinds in force at that
    // moment.
    convertBitCells(m_rows);
    // Every per-page record is cleared along with the rows, because each one is keyed by a row
    // number or an index into the page being replaced.
    m_exactValues.clear();
    m_changedSinceLoad.clear();
    m_pendingEdits.clear();
    m_newRows.clear();
    endResetModel();
}

void EditableSqlModel::convertBitCells(QList<Row>& rows) const
{
    // The loop follows the kinds, not the rows' widths, so a row shorter than a BIT column's
    // position is left as it is.
    for (int column = 0; column < m_kinds.size(); ++column) {
        if (m_kinds.at(column) != ColumnValueKind::Bit)
            continue;
        for (Row& row : rows) {
            if (column < row.size())
                row[column] = BitValue::fromBytes(row.at(column));
        }
    }
}

void EditableSqlModel::attachExactValues(const QList<Row>& rows, const QList<Row>& exact)
{
    QList<Row> converted = rows;
    // The later read carries BIT cells as bytes, so it is converted the same way the page was
    // before the rows are compared.
    convertBitCells(converted);
    // Resizing keeps one exact-values slot per loaded row, dropping extra entries and padding with
    // empty rows.
    m_exactValues.resize(m_rows.size());
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        // Rows are matched where they stand: a row the later read shows
        // elsewhere (another one was added or removed before it) counts as
        // changed too, which a reload mends.
        if (row < converted.size() && row < exact.size() && converted.at(row) == m_rows.at(row)) {
            // If the later read has only 8 rows for a 10-row page, rows 8 and 9 take the else
            // branch: they get no exact values and are marked changed.
            m_exactValues[row] = exact.at(row);
        } else {
            m_exactValues[row].clear();
            m_changedSinceLoad.insert(int(row));
        }
    }
}

void EditableSqlModel::setColumnKinds(const QList<ColumnValueKind>& kinds)
{
    m_kinds = kinds;
}

ColumnValueKind EditableSqlModel::columnKind(int column) const
{
    // A column past the known kinds counts as Other.
    return m_kinds.value(column, ColumnValueKind::Other);
}

void EditableSqlModel::setExactValues(const QList<Row>& values)
{
    m_exactValues = values;
}

EditableSqlModel::Row EditableSqlModel::exactValues(int row) const
{
    return m_exactValues.value(row);
}

void EditableSqlModel::addNewRow()
{
    // The new row goes at the current end: with 10 loaded rows and 1 new row, it becomes row 11.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_newRows.insert(row, {});
    endInsertRows();
}

void EditableSqlModel::removeNewRow(int row)
{
    if (!m_newRows.contains(row))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Keys are row numbers, so each new row after the removed one moves down by one. Removing 11
    // from {10, 11, 12} leaves {10, 11}, with the old 12's values now under 11.
    QMap<int, QMap<int, QVariant>> renumbered;
    for (auto it = m_newRows.constBegin(); it != m_newRows.constEnd(); ++it) {
        if (it.key() < row)
            renumbered.insert(it.key(), it.value());
        else if (it.key() > row)
            renumbered.insert(it.key() - 1, it.value());
    }
    m_newRows = renumbered;
    endRemoveRows();
}

void EditableSqlModel::removeAllNewRows()
{
    if (m_newRows.isEmpty())
        return;
    const int first = int(m_rows.size());
    // New rows sit together right after the page, so they leave as one range: 10 loaded rows and 3
    // new ones remove rows 10 to 12.
    beginRemoveRows(QModelIndex(), first, first + int(m_newRows.size()) - 1);
    m_newRows.clear();
    endRemoveRows();
}

void EditableSqlModel::markLoadedCellsChanged(const QList<QModelIndex>& cells)
{
    if (cells.isEmpty())
        return;
    // All the cells are covered by one rectangle, so a single dataChanged repaints them, along
    // with any untouched cells inside it. Cells at (2,5) and (7,1) give rows 2 to 7 and columns 1
    // to 5.
    int top = cells.first().row();
    int bottom = top;
    int left = cells.first().column();
    int right = left;
    for (const QModelIndex& cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    emit dataChanged(index(top, left), index(bottom, right), {});
}

void EditableSqlModel::discardChanges()
{
    removeAllNewRows();
    // The keys are taken before clearing, so the view can still be told which cells show their
    // loaded values again.
    const QList<QModelIndex> edited = m_pendingEdits.keys();
    m_pendingEdits.clear();
    markLoadedCellsChanged(edited);
}

void EditableSqlModel::commitPendingEdits()
{
    // The edits are folded into the page before the new rows are removed; new rows are not kept as
    // loaded rows.
    foldEdits(m_pendingEdits.keys());
    removeAllNewRows();
}

void EditableSqlModel::commitRowEdits(int row)
{
    foldEdits(editsOfRow(row));
}

void EditableSqlModel::discardRowEdits(int row)
{
    const QList<QModelIndex> edited = editsOfRow(row);
    for (const QModelIndex& cell : edited)
        m_pendingEdits.remove(cell);
    markLoadedCellsChanged(edited);
}

QList<QModelIndex> EditableSqlModel::editsOfRow(int row) const
{
    QList<QModelIndex> cells;
    for (auto it = m_pendingEdits.constBegin(); it != m_pendingEdits.constEnd(); ++it) {
        if (it.key().row() == row)
            cells.append(it.key());
    }
    return cells;
}

void EditableSqlModel::foldEdits(const QList<QModelIndex>& cells)
{
    for (const QModelIndex& cell : cells) {
        // The edit is taken out of the map even when its cell no longer lies inside the page, so
        // such an edit is dropped instead of staying pending.
        const QVariant value = m_pendingEdits.take(cell);
        if (!cell.isValid() || cell.row() >= m_rows.size() || cell.column() >= m_rows.at(cell.row()).size())
            continue;
        m_rows[cell.row()][cell.column()] = value;
        // The cell's new value no longer matches what the row's exact values were read for, so
        // those exact values are emptied.
        if (cell.row() < m_exactValues.size())
            m_exactValues[cell.row()].clear();
    }
    markLoadedCellsChanged(cells);
}

bool EditableSqlModel::hasChanges() const
{
    // Any new row counts as a change, even one left empty.
    return !m_pendingEdits.isEmpty() || !m_newRows.isEmpty();
}

bool EditableSqlModel::holdsEdit(const QModelIndex& index) const
{
    if (!isKnownIndex(index))
        return false;
    if (index.row() < m_rows.size())
        return m_pendingEdits.contains(index);
    const auto newRow = m_newRows.constFind(index.row());
    // A new row's cell holds an edit only when its column has an entry in the map, and an entry
    // set to null still counts.
    return newRow != m_newRows.constEnd() && newRow->contains(index.column());
}

void EditableSqlModel::revertCell(const QModelIndex& index)
{
    if (!isKnownIndex(index))
        return;
    if (index.row() < m_rows.size())
        m_pendingEdits.remove(index);
    else if (auto newRow = m_newRows.find(index.row()); newRow != m_newRows.end())
        newRow->remove(index.column());
    // dataChanged is sent whether or not the cell held anything.
    emit dataChanged(index, index, {});
}

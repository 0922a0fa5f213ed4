/*
 * Holds one page as rows of variants under the column names, and serves each cell's text for the
 * display and edit roles. setPage replaces the whole page inside a model reset.
 */
#include "grid/queryresultmodel.h"

QueryResultModel::QueryResultModel(QStringList columns, QList<QVariantList> rows, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
    , m_rows(std::move(rows))
{
}

void QueryResultModel::setPage(QStringList columns, QList<QVariantList> rows)
{
    // The reset bracket makes views drop every index into the old rows before the rows are
    // swapped.
    beginResetModel();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    endResetModel();
}

int QueryResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int QueryResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant QueryResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QVariantList& row = m_rows.at(index.row());
    // A row shorter than the header shows empty cells in the missing columns instead of reading
    // past its end.
    if (index.column() >= row.size())
        return QString();
    return row.at(index.column()).toString();
}

QVariant QueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

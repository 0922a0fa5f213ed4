#pragma once

#include "core/queryresult.h"

#include <QAbstractTableModel>

// One result page for the query tab's Results view, read-only: the result's
// column names as header labels and each cell's text form (SQL NULL as an
// empty cell). It keeps the rows as they came from the bridge instead of
// making an item per cell, so a page of thousands of rows is shown as soon
// as it arrives.
class QueryResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    QueryResultModel(QStringList columns, QList<QVariantList> rows, QObject* parent = nullptr);

    // Another page in place of this one, as a model reset: views drop their
    // selection and current cell as with a new model (headers keep their
    // section sizes).
    void setPage(QStringList columns, QList<QVariantList> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseBridge;

// What the data grid asks for when a table opens.
struct TableInitialLoadRequest
{
    QString database;
    QString table;
    int pageSize = 1000;
    QString sortColumn;  // empty for none
    int sortOrder = 0;   // Qt sort order: 0 ascending, anything else descending
    bool sortEnabled = false;
};

// Everything the grid needs for its first page, gathered in one pool task.
struct TableInitialLoadBundle
{
    // The columns SELECT * returns, in table order: invisible columns are
    // left out, so that names and cells of the pages agree.
    QStringList columnNames;
    QStringList columnTypes; // full COLUMN_TYPE per column; may be shorter than columnNames
    // In key order, without a system-versioned table's row end; empty when
    // the key holds an invisible column (the grid cannot address a row then).
    QStringList primaryKeyColumns;
    QStringList autoIncrementColumns;
    qint64 totalRowCount = 0;
    QList<QList<QVariant>> rows;
};

// Reads the table's columns, keys, row count and first page through the
// bridge's synchronous calls, on the caller's thread (a pool worker).
// Failures leave members empty or 0; a null bridge gives an empty bundle.
TableInitialLoadBundle loadTableInitial(DatabaseBridge* bridge, const TableInitialLoadRequest& request);

// The short type tag of a grid header, from the base type ("varchar").
QString columnTypeBadge(const QString& type);

// The minimum grid column width in pixels for a full column type.
int minimumColumnWidthForType(const QString& columnType);

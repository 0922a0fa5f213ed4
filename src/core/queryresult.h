#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The server's type of a result column where a cell's value alone does not
// tell it: BIT cells arrive as bytes, a TIMESTAMP as text in the session's
// time zone, a FLOAT rounded to six digits.
enum class ColumnValueKind : quint8 {
    Other,
    Bit,
    Timestamp,
    Float,
    Double,
};

// The result of one buffered statement (or multi-statement text).
// Success is told by an empty error.
struct QueryResult
{
    QStringList columns;
    QList<QVariantList> rows;
    QString error;
    quint64 affectedRows = 0;
    // One per column of `columns`.
    QList<ColumnValueKind> columnKinds;
};

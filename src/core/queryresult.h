#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The result of one buffered statement (or multi-statement text).
// Success is told by an empty error.
struct QueryResult
{
    QStringList columns;
    QList<QVariantList> rows;
    QString error;
    quint64 affectedRows = 0;
};

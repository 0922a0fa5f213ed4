#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The statements of an export. Names are quoted with escapeIdentifier; a
// query is used as a derived table after prepareExportQuery.

// The query text as the export uses it: trimmed, one trailing ";" removed,
// and followed by a line feed, so that a "--" comment on its last line cannot
// swallow the derived table's closing parenthesis.
QString prepareExportQuery(const QString& query);

// The columns of a query's result, without its rows.
QString queryFieldsStatement(const QString& query);
// The columns of a table.
QString tableFieldsStatement(const QString& database, const QString& table);

// The rows to export: the selected columns of the table or of the query,
// those marked in `floatColumns` read as their exact value (see FloatText).
QString exportRowsStatement(const QStringList& columns, const QString& database, const QString& table,
                            const QString& query, const QList<bool>& floatColumns = {});
// The number of those rows.
QString exportCountStatement(const QString& database, const QString& table, const QString& query);

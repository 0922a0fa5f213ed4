#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The statements of an export. Names are quoted with escapeIdentifier. A
// query's rows are read from the query itself, which keeps its ORDER BY
// (inside a derived table the server drops it) and may repeat a column name
// (a derived table refuses that); only its count reads it as a derived table.

// The query text as the export uses it: trimmed, one trailing ";" removed,
// and followed by a line feed, so that a "--" comment on its last line cannot
// swallow what follows it.
QString prepareExportQuery(const QString& query);

// The columns of a query's result, without its rows (none when the query
// has no LIMIT of its own, at most that many when it has), read only: the
// server refuses it anything that would write.
QString queryFieldsStatement(const QString& query);
// The columns of a table.
QString tableFieldsStatement(const QString& database, const QString& table);

// The rows to export: the selected columns of the table, those marked in
// `floatColumns` read as their exact value (see FloatText); for a query the
// query itself, all of its columns (the export picks the selected ones by
// their place).
QString exportRowsStatement(const QStringList& columns, const QString& database, const QString& table,
                            const QString& query, const QList<bool>& floatColumns = {});
// The number of those rows.
QString exportCountStatement(const QString& database, const QString& table, const QString& query);

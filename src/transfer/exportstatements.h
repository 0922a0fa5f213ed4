#pragma once

#include "core/usersql.h"

#include <QList>
#include <QString>
#include <QStringList>

// The statements of an export. Names are quoted with escapeIdentifier. A
// query's rows are read from the query itself, which keeps its ORDER BY
// (inside a derived table the server drops it) and may repeat a column name
// (a derived table refuses that); only its count reads it as a derived table.
// A query is the user's text (UserSql), and so is what is built around it.

// The query text as the export reads it: trimmed, one trailing ";" removed,
// and followed by a line feed, so that a "--" comment on its last line cannot
// swallow what follows it.
UserSql exportQueryStatement(const UserSql& query);
// The number of its rows.
UserSql exportQueryCountStatement(const UserSql& query);

// The columns of a table.
QString tableFieldsStatement(const QString& database, const QString& table);

// The rows to export: the selected columns of the table, those marked in
// `floatColumns` read as their exact value (see FloatText).
QString exportRowsStatement(const QStringList& columns, const QString& database, const QString& table,
                            const QList<bool>& floatColumns = {});
// The number of those rows.
QString exportCountStatement(const QString& database, const QString& table);

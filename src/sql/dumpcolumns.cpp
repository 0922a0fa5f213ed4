/*
 * Reads a table's columns from information_schema in ordinal order and keeps only those whose
 * generation expression is empty. When asked, it also collects each kept column's data type in
 * lower case, in the same order. Every failure returns an empty list and puts the reason in
 * `error` when one is given.
 */
#include "sql/dumpcolumns.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

QStringList loadDumpColumns(ServerSession* session, const QString& database, const QString& table, QString* error,
                            QStringList* dataTypes)
{
    QStringList columns;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QStringList();
    };
    if (!session)
        return fail(QStringLiteral("Not connected"));

    // GENERATION_EXPRESSION is NULL (MariaDB) or empty (MySQL) for a stored
    // column, "ROW START" or "ROW END" for a period column.
    const QueryResult result = session->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, GENERATION_EXPRESSION, DATA_TYPE FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!result.error.isEmpty())
        return fail(result.error);
    // The list is cleared only after the query succeeds, so a failed query leaves the caller's
    // list as it was.
    if (dataTypes)
        dataTypes->clear();
    for (const QVariantList& row : result.rows) {
        // A NULL cell's toString() is empty, so the MariaDB and MySQL forms of a stored column
        // both pass. `dataTypes` stays index-aligned with `columns`.
        if (!row.value(1).toString().isEmpty())
            continue;
        columns.append(row.value(0).toString());
        if (dataTypes)
            dataTypes->append(row.value(2).toString().toLower());
    }
    // Reached for a missing table, and also when every column is generated or a period column.
    if (columns.isEmpty())
        return fail(QStringLiteral("No columns found for table %1").arg(table));
    return columns;
}

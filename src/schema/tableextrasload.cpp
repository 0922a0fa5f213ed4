/*
 * Reads a table's CHECK constraints, triggers and comment from information_schema with three
 * synchronous queries on one session, then parses the three results into a TableExtras. Each part
 * is parsed on its own: a failed query leaves its part empty while the others are still filled,
 * and the first failure, in the order checks, triggers, comment, becomes the error text.
 */
#include "schema/tableextrasload.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

namespace {

QString cellText(const QVariantList& row, int index)
{
    // A missing column or an SQL NULL both read as an empty string.
    if (index < 0 || index >= row.size() || row.at(index).isNull())
        return QString();
    return row.at(index).toString();
}

} // namespace

QString checkConstraintsStatement(const QString& database, const QString& table)
{
    // The names go in as SQL string literals compared against information_schema columns, not as
    // identifiers.
    return QStringLiteral("SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
                          "WHERE CONSTRAINT_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY CONSTRAINT_NAME")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

QString triggersStatement(const QString& database, const QString& table)
{
    // FIELD ranks the listed values, giving BEFORE before AFTER, then INSERT, UPDATE, DELETE, then
    // the server's firing order within each group.
    return QStringLiteral("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT "
                          "FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = %1 "
                          "AND EVENT_OBJECT_TABLE = %2 ORDER BY FIELD(ACTION_TIMING, 'BEFORE', 'AFTER'), "
                          "FIELD(EVENT_MANIPULATION, 'INSERT', 'UPDATE', 'DELETE'), ACTION_ORDER")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

QString tableCommentStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SELECT TABLE_COMMENT FROM information_schema.TABLES "
                          "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

TableExtras loadTableExtras(ServerSession* session, const QString& database, const QString& table)
{
    // Without a session no query runs and every part stays empty.
    if (!session) {
        TableExtras extras;
        extras.error = QStringLiteral("Not connected");
        return extras;
    }
    // All three queries run even when an earlier one fails.
    const QueryResult checks = session->executeNativeQuerySync(checkConstraintsStatement(database, table));
    const QueryResult triggers = session->executeNativeQuerySync(triggersStatement(database, table));
    const QueryResult comment = session->executeNativeQuerySync(tableCommentStatement(database, table));
    return parseTableExtras(checks, triggers, comment);
}

TableExtras parseTableExtras(const QueryResult& checks, const QueryResult& triggers, const QueryResult& comment)
{
    TableExtras extras;
    if (checks.error.isEmpty()) {
        for (const QVariantList& row : checks.rows)
            extras.checks.append({cellText(row, 0), cellText(row, 1)});
    }
    if (triggers.error.isEmpty()) {
        for (const QVariantList& row : triggers.rows)
            extras.triggers.append({cellText(row, 0), cellText(row, 1), cellText(row, 2), cellText(row, 3)});
    }
    // Only the first row is read; no row leaves the comment empty and reports no error.
    if (comment.error.isEmpty() && !comment.rows.isEmpty())
        extras.comment = cellText(comment.rows.first(), 0);
    // Only the first error is named; a later failed part is still empty but goes unmentioned.
    if (!checks.error.isEmpty())
        extras.error = QStringLiteral("the CHECK constraints could not be read: ") + checks.error;
    else if (!triggers.error.isEmpty())
        extras.error = QStringLiteral("the triggers could not be read: ") + triggers.error;
    else if (!comment.error.isEmpty())
        extras.error = QStringLiteral("the comment could not be read: ") + comment.error;
    return extras;
}

/*
 * Reads character sets from information_schema through the session's synchronous native queries: a
 * database's defaults, every base table's set, and one table's set. A table's set is found by
 * joining its collation to the collation–character-set applicability table. Failures give empty or
 * invalid results instead of errors, so a caller cannot tell an unknown name from an unreadable
 * catalog.
 */
#include "sql/charsetlookup.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

DatabaseCharsetInfo databaseCharset(ServerSession& session, const QString& database)
{
    DatabaseCharsetInfo info;
    const QueryResult r = session.executeNativeQuerySync(
        QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                       "WHERE SCHEMA_NAME = %1")
            .arg(sqlNameLiteral(database)));
    if (!r.error.isEmpty() || r.rows.isEmpty())
        return info;
    const QVariantList& row = r.rows.first();
    info.charset = row.value(0).toString();
    info.collation = row.value(1).toString();
    // The result counts as valid only when a character-set name came back.
    info.valid = !info.charset.isEmpty();
    return info;
}

QHash<QString, QString> tableCharsets(ServerSession& session, const QString& database)
{
    QHash<QString, QString> charsets;
    // The INNER JOIN drops tables whose collation has no applicability entry, and the TABLE_TYPE
    // filter leaves out views.
    const QueryResult r = session.executeNativeQuerySync(
        QStringLiteral("SELECT t.TABLE_NAME, ccsa.CHARACTER_SET_NAME FROM information_schema.TABLES t "
                       "INNER JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa "
                       "ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_TYPE = 'BASE TABLE'")
            .arg(sqlNameLiteral(database)));
    if (!r.error.isEmpty())
        return charsets;
    for (const QVariantList& row : r.rows) {
        // Short rows and empty names are skipped, so such tables are simply absent from the hash.
        if (row.size() < 2)
            continue;
        const QString charset = row.at(1).toString();
        if (!charset.isEmpty())
            charsets.insert(row.at(0).toString(), charset);
    }
    return charsets;
}

QString tableCharset(ServerSession& session, const QString& database, const QString& table)
{
    const QueryResult r = session.executeNativeQuerySync(
        QStringLiteral("SELECT ccsa.CHARACTER_SET_NAME FROM information_schema.TABLES t "
                       "INNER JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa "
                       "ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!r.error.isEmpty() || r.rows.isEmpty())
        return QString();
    // Only the first row is read.
    return r.rows.first().value(0).toString();
}

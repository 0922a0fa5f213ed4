/*
 * writeTableScript builds a dump-style script for one table on a separate task session: the
 * header, an optional DROP and CREATE, the rows as batched INSERT statements, and the footer. Any
 * failure returns an empty string with `error` set. runScript sends a script back statement by
 * statement on another session, skipping some kinds of statement and collecting failures, so a
 * test can round-trip a table.
 */
#include "tablescript.h"

#include "core/databasebridge.h"
#include "sql/createtablebuilder.h"
#include "sql/dumpcolumns.h"
#include "sql/dumpwriter.h"
#include "sql/insertbatchwriter.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscript.h"

#include <QTextStream>

namespace PelvorTest {

QString writeTableScript(DatabaseBridge& bridge, const QString& database, const QString& table, bool withCreate,
                         QString* error, ScriptRows rows)
{
    QString script;
    QTextStream out(&script);
    // The target is the escaped, backquoted table name without its database, so the script applies
    // to whichever database is current when it runs.
    const QString target = QLatin1Char('`') + escapeIdentifier(table) + QLatin1Char('`');
    // A session of its own, as the dump tools read on.
    const std::unique_ptr<ServerSession> own = bridge.openTaskSession(error);
    if (!own)
        return QString();
    ServerSession& session = *own;
    const QStringList columns = loadDumpColumns(&session, database, table, error);
    // An empty column list ends the script with an empty return.
    if (columns.isEmpty())
        return QString();

    writeDumpSessionHeader(out);
    if (withCreate) {
        const QString create = buildCreateTableStatement(&session, database, table);
        if (create.isEmpty()) {
            *error = QStringLiteral("no CREATE TABLE text");
            return QString();
        }
        // DROP comes first so that running the script again replaces the table.
        out << "DROP TABLE IF EXISTS " << target << ";\n" << create << ";\n\n";
    }
    // The dumps read their rows as UTC, the zone the header restores them in.
    if (!session.executeUpdateSync(QStringLiteral("SET SESSION time_zone = '+00:00'"))) {
        *error = session.lastError();
        return QString();
    }
    {
        // The writer sits in its own block so it is destroyed before the footer is written, and
        // whatever its destructor writes comes before the footer.
        InsertBatchWriter writer(&out, target, 200, columns);
        const QString select = QStringLiteral("SELECT %1 FROM `%2`.`%3`")
                                   .arg(quotedColumnList(columns), escapeIdentifier(database), escapeIdentifier(table));
        if (rows == ScriptRows::Streamed) {
            const qint64 count = session.executeStreamingQuery(select, {}, [&writer](const QList<QVariant>& row) {
                writer.addRow(row);
                return true;
            });
            // A negative count is how the streaming query reports failure.
            if (count < 0) {
                *error = session.lastError();
                return QString();
            }
        } else {
            const QueryResult result = session.executeNativeQuerySync(select);
            if (!result.error.isEmpty()) {
                *error = result.error;
                return QString();
            }
            // The buffered path feeds the writer the same rows from a single result.
            for (const QVariantList& row : result.rows)
                writer.addRow(row);
        }
    }
    writeDumpSessionFooter(out);
    out.flush();
    return script;
}

QString runScript(DatabaseBridge& bridge, const QString& script, int* run)
{
    int sent = 0;
    QStringList failures;
    QString error;
    const std::unique_ptr<ServerSession> session = bridge.openTaskSession(&error);
    if (!session)
        return error;
    for (const QString& statement : splitSqlStatements(script)) {
        // Non-executable statements, max_allowed_packet statements and USE or CREATE DATABASE
        // statements are skipped and not counted as sent.
        if (!isExecutableStatement(statement) || isMaxAllowedPacketStatement(statement)
            || isUseOrCreateDatabaseStatement(statement))
            continue;
        ++sent;
        // A failure is recorded with the first 300 characters of its statement, and the loop goes
        // on to the next statement.
        if (!session->executeScriptSync(statement, false))
            failures.append(session->lastError() + QStringLiteral(" in: ") + statement.left(300));
    }
    // The count includes statements that failed.
    if (run)
        *run = sent;
    return failures.join(QLatin1Char('\n'));
}

} // namespace PelvorTest

/*
 * Builds the closing warning of a dump from the account's SHOW GRANTS. The grant lines are parsed
 * into AccountGrants, which is asked, kind by kind, whether the account holds a right that lets
 * the server list those objects. Each kind found missing adds its name to unseen and the right it
 * lacks to lacking. The two lists are kept in step, so their joined texts match.
 */
#include "transfer/dumprights.h"

#include "core/serversession.h"
#include "sql/accountgrants.h"
#include "sqltext/sqlquoting.h"
#include "transfer/dumptablewriter.h"

#include <algorithm>

QString DumpRights::warning(ServerSession* session, const QString& database, const QStringList& tables,
                            bool programs)
{
    // A failed SHOW GRANTS gives no rows, so every check below fails, and its error is appended to
    // the warning at the end.
    const QueryResult shown = session->executeNativeQuerySync(QStringLiteral("SHOW GRANTS"));
    QStringList lines;
    for (const QVariantList& row : shown.rows)
        lines << row.value(0).toString();
    // Grants that could not be read show nothing: every kind may be short.
    const AccountGrants grants = AccountGrants::fromLines(lines);

    QStringList unseen;
    QStringList lacking;
    // all_of is true for an empty table list, so a dump with no tables never warns about triggers.
    const bool triggers = std::all_of(tables.begin(), tables.end(), [&](const QString& table) {
        return grants.holds(QStringLiteral("TRIGGER"), database, table);
    });
    if (!triggers) {
        unseen << QStringLiteral("triggers");
        lacking << QStringLiteral("TRIGGER");
    }
    if (programs) {
        // Any one of these rights is enough for routines to count as visible.
        const bool routines = grants.holds(QStringLiteral("SELECT"), QStringLiteral("mysql"), QStringLiteral("proc"))
            || grants.holds(QStringLiteral("EXECUTE"), database) || grants.holds(QStringLiteral("ALTER ROUTINE"), database)
            || grants.holds(QStringLiteral("CREATE ROUTINE"), database)
            || grants.holds(QStringLiteral("SHOW CREATE ROUTINE"), database);
        if (!routines) {
            unseen << QStringLiteral("stored procedures, functions and packages");
            lacking << QStringLiteral("SELECT on mysql.proc or a routine privilege");
        }
        if (!grants.holds(QStringLiteral("EVENT"), database)) {
            unseen << QStringLiteral("events");
            lacking << QStringLiteral("EVENT");
        }
    }
    if (unseen.isEmpty())
        return QString();
    // Joins the kinds as an English list: three kinds read "triggers, stored procedures, functions
    // and packages and events".
    const QString kinds = unseen.size() == 1
        ? unseen.first()
        : unseen.mid(0, unseen.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + unseen.last();
    // Joining lacking with ", no " after the text's own "no" reads, e.g., "no TRIGGER, no EVENT".
    QString text = QStringLiteral("The account may not see all the %1 of database %2 (the server lists only those "
                                  "its rights show, and its rights hold no %3): this file may lack some of them")
                       .arg(kinds, quotedName(DumpTableWriter::commentSafe(database)),
                            lacking.join(QStringLiteral(", no ")));
    if (!triggers)
        text += QStringLiteral(", and its restore re-creates the tables without the triggers it lacks");
    if (!shown.error.isEmpty())
        text += QStringLiteral(" (its rights could not be read: %1)").arg(shown.error);
    return text + QLatin1Char('.');
}

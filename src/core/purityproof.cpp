/*
 * Proves a statement pure by following what it calls and reads, round by round, through the
 * server's catalog. prove() starts from the statement's PurityReading, and addPending() queues
 * each function and name not yet in m_seen. proveRound() reads every queued name in one UNION ALL
 * look-up through the Lookup callback. proveItem() then reads each function body or view
 * definition found and queues what that calls or reads. The proof stops with a reason at the first
 * impure, unreadable or unknown function, or when it passes kMostRounds rounds or kMostObjects
 * names.
 */
#include "purityproof.h"

#include "sqltext/sqlquoting.h"

#include <QHash>

#include <utility>

namespace {

// How far the proof follows what calls what, and how much it reads.
constexpr int kMostRounds = 8;
constexpr int kMostObjects = 200;

// A name as the catalog read compares it: its bytes given as hex (so that
// neither the session's quoting mode nor its character set for statements
// can change them), in any letter case (routine names are; table names
// are where the server folds them).
QByteArray nameLiteral(const QString& name)
{
    // For the name t1 this gives "_utf8mb4 X'7431' COLLATE utf8mb4_general_ci".
    return "_utf8mb4 X'" + name.toUtf8().toHex() + "' COLLATE utf8mb4_general_ci";
}

// The key is kind, schema and name, joined by the 0x1f separator. Schema and name are lowercased,
// so names that differ only in letter case are one entry, as the case-insensitive catalog compare
// treats them.
QString seenKey(bool function, const SqlObjectName& name)
{
    return (function ? QStringLiteral("F") : QStringLiteral("V")) + QChar(0x1f) + name.schema.toLower() + QChar(0x1f)
           + name.name.toLower();
}

QString shown(const SqlObjectName& name)
{
    // A name is qualified in the reason only when its schema is known.
    return name.schema.isEmpty() ? quotedName(name.name) : qualifiedName(name.schema, name.name);
}

// A reason met past what the statement names itself: the way there.
QString reached(const QString& reason, const QStringList& through)
{
    if (through.isEmpty())
        return reason;
    // The reason "it calls x()" reached through a and b gives "it calls x() (reached through a,
    // then b)".
    return QStringLiteral("%1 (reached through %2)").arg(reason, through.join(QStringLiteral(", then ")));
}

} // namespace

PurityProof::PurityProof(Lookup lookup)
    : m_lookup(std::move(lookup))
{
}

bool PurityProof::prove(const PurityReading& reading, const QString& database, QString* reason)
{
    // A statement impure by its words fails without any catalog read.
    if (reading.impure) {
        *reason = reading.reason;
        return false;
    }
    QList<Pending> pending;
    addPending(pending, reading, database);
    // Each round goes one level deeper, and round counts from 0, so at most 8 rounds run. m_seen
    // counts every name ever queued, tables included, and is checked before each round.
    for (int round = 0; !pending.isEmpty(); ++round) {
        if (round >= kMostRounds || m_seen.size() > kMostObjects) {
            *reason = QStringLiteral("what it calls and reads goes deeper than the program follows to prove it");
            return false;
        }
        if (!proveRound(pending, reason))
            return false;
    }
    return true;
}

void PurityProof::addPending(QList<Pending>& pending, const PurityReading& reading, const QString& schema,
                             const QStringList& through)
{
    for (const SqlFunctionCall& call : reading.functions) {
        Pending item{call.function, true, call.builtinNamed, through};
        // An unqualified name takes `schema`: the statement's database, or the own schema of the
        // function or view it was met in.
        if (item.name.schema.isEmpty())
            item.name.schema = schema;
        // A name seen in an earlier round or earlier in this one is not queued again. This also
        // keeps a function that calls itself from looping.
        const QString key = seenKey(true, item.name);
        if (m_seen.contains(key))
            continue;
        m_seen.insert(key);
        pending.append(item);
    }
    for (const SqlObjectName& name : reading.names) {
        Pending item{name, false, false, through};
        if (item.name.schema.isEmpty())
            item.name.schema = schema;
        // Without a database, a name without one reads no view.
        if (item.name.schema.isEmpty())
            continue;
        const QString key = seenKey(false, item.name);
        if (m_seen.contains(key))
            continue;
        m_seen.insert(key);
        pending.append(item);
    }
}

QByteArray PurityProof::catalogStatement(const QList<Pending>& pending)
{
    QByteArray text = "SET STATEMENT character_set_results = utf8mb4, sql_select_limit = 18446744073709551615 FOR ";
    bool first = true;
    for (const Pending& item : pending) {
        // Only unqualified function calls can reach here without a schema (such view names were
        // dropped in addPending). proveRound has already refused those not named as built-ins, so
        // the rest are left out of the read.
        if (item.name.schema.isEmpty())
            continue;
        if (!first)
            text += " UNION ALL ";
        first = false;
        if (item.function) {
            text += "SELECT 'F', ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_DEFINITION, SQL_MODE "
                    "FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION' AND ROUTINE_SCHEMA = "
                    + nameLiteral(item.name.schema) + " AND ROUTINE_NAME = " + nameLiteral(item.name.name);
        } else {
            text += "SELECT 'V', TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION, '' FROM information_schema.VIEWS "
                    "WHERE TABLE_SCHEMA = "
                    + nameLiteral(item.name.schema) + " AND TABLE_NAME = " + nameLiteral(item.name.name);
        }
    }
    // The result is empty when nothing has a schema, such as only built-in-named calls with no
    // database; proveRound then passes the round without a read.
    return first ? QByteArray() : text;
}

bool PurityProof::proveRound(QList<Pending>& pending, QString* reason)
{
    const QList<Pending> round = std::exchange(pending, {});
    for (const Pending& item : round) {
        // This is checked before any read: an unqualified call with no database can be proven only
        // as a built-in name.
        if (item.function && item.name.schema.isEmpty() && !item.builtinNamed) {
            *reason = QStringLiteral("it calls %1(), and no database is selected for it").arg(shown(item.name));
            return false;
        }
    }
    const QByteArray statement = catalogStatement(round);
    if (statement.isEmpty())
        return true;
    QueryResult result;
    // A failed look-up and an error inside the result both refuse, with the server's error text
    // put in the reason.
    if (!m_lookup(statement, &result) || !result.error.isEmpty()) {
        *reason = QStringLiteral("what it calls and reads could not be read from the server's catalog (%1)")
                      .arg(result.error);
        return false;
    }
    // Each row: kind, schema, name, code or definition, sql_mode.
    QHash<QString, QVariantList> found;
    for (const QVariantList& row : result.rows) {
        // Rows shorter than the five columns selected are skipped.
        if (row.size() < 5)
            continue;
        const bool function = row.at(0).toString() == QLatin1String("F");
        // Rows are keyed like m_seen, from the catalog's own schema and name, so a difference in
        // letter case between the statement and the catalog still matches.
        found.insert(seenKey(function, {row.at(1).toString(), row.at(2).toString()}), row);
    }
    for (const Pending& item : round) {
        if (item.name.schema.isEmpty())
            continue;
        // Only the first failing item's reason is kept, with the path that led to it.
        if (!proveItem(item, found, pending, reason)) {
            *reason = reached(*reason, item.through);
            return false;
        }
    }
    return true;
}

bool PurityProof::proveItem(const Pending& item, const QHash<QString, QVariantList>& found, QList<Pending>& pending,
                            QString* reason)
{
    const auto row = found.constFind(seenKey(item.function, item.name));
    if (item.function) {
        if (row == found.cend()) {
            // Not stored: the server's own function of that name, or a
            // loadable one, or none.
            if (item.builtinNamed)
                return true;
            *reason = QStringLiteral("it calls %1(), which is no stored function the server lists (a loadable "
                                     "function may do anything)")
                          .arg(shown(item.name));
            return false;
        }
        const QString code = row->at(3).toString();
        // An empty ROUTINE_DEFINITION is taken as code this account cannot read.
        if (code.isEmpty()) {
            *reason = QStringLiteral("it calls the stored function %1, whose code this account cannot read")
                          .arg(shown(item.name));
            return false;
        }
        PurityQuoting quoting;
        // The body is read with the backslash mode of the sql_mode the function was stored with
        // (the row's fifth column), not the session's.
        quoting.backslashEscapes = !row->at(4).toString().contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
        const PurityReading body = readFunctionBodyPurity(code, quoting);
        if (body.impure) {
            *reason = QStringLiteral("it calls the stored function %1, which does more than read: %2")
                          .arg(shown(item.name), body.reason);
            return false;
        }
        // Names inside the body resolve in the function's own schema, and the path gains this
        // function's name.
        addPending(pending, body, row->at(1).toString(), item.through + QStringList{shown(item.name)});
        return true;
    }
    if (row == found.cend())
        return true; // a table, or no name of the catalog's at all
    const QString definition = row->at(3).toString();
    if (definition.isEmpty()) {
        *reason = QStringLiteral("it reads the view %1, whose definition this account cannot read")
                      .arg(shown(item.name));
        return false;
    }
    // A view's definition is read without a PurityQuoting argument, unlike a function body; its
    // names resolve in the view's own schema.
    const PurityReading view = readStatementPurity(definition, PurityScope::ReRun);
    if (view.impure) {
        *reason = QStringLiteral("it reads the view %1, which does more than read: %2")
                      .arg(shown(item.name), view.reason);
        return false;
    }
    addPending(pending, view, row->at(1).toString(), item.through + QStringList{shown(item.name)});
    return true;
}

/*
 * Rewrites the foreign key clauses of pasted table definitions before the tables are made, and
 * afterwards checks pasted rows against referenced tables outside the paste. plan() first reads
 * the constraint names already in the target database. It then walks each table's clauses: a
 * reference to a pasted table is pointed at that table's new name. A reference elsewhere is
 * checked for existence and either kept and recorded in m_outside or left out and noted in
 * m_leftOut. Each kept clause gets a name unique among those seen. checkRows() runs after the rows
 * are in and uses only what plan() recorded; every query blocks on the given session.
 */
#include "mainwindow/pasteforeignkeys.h"

#include "core/serversession.h"
#include "sqltext/foreignkeyclauses.h"
#include "sqltext/sqlquoting.h"

namespace {

// Names are cut so that the whole name, suffix included, is at most this many characters.
constexpr qsizetype kLongestName = 64;

} // namespace

QString PasteForeignKeys::freeName(const QString& table, const QSet<QString>& taken)
{
    // Example: table orders with orders_ibfk_1 taken fails at n=1 and returns orders_ibfk_2. For a
    // 70-character table name, n=1 keeps 64-7=57 characters before "_ibfk_1".
    for (int n = 1;; ++n) {
        const QString suffix = QStringLiteral("_ibfk_%1").arg(n);
        const QString name = table.left(kLongestName - suffix.size()) + suffix;
        // taken holds lower-case names, so the check ignores case while the returned name keeps
        // the table's case.
        if (!taken.contains(name.toLower()))
            return name;
    }
}

bool PasteForeignKeys::tableExists(ServerSession* session, const QString& database, const QString& table,
                                   bool* exists, QString* error)
{
    // Both values appear as string literals in the WHERE clause, not as identifiers, hence
    // sqlNameLiteral.
    const QueryResult found = session->executeNativeQuerySync(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    // On a failed or empty answer, *error is filled and *exists is left untouched.
    if (!found.error.isEmpty() || found.rows.isEmpty()) {
        *error = found.error.isEmpty() ? QStringLiteral("no answer") : found.error;
        return false;
    }
    *exists = found.rows.first().value(0).toInt() > 0;
    return true;
}

bool PasteForeignKeys::plan(ServerSession* session, const QString& database, QList<Table>& tables, QString* error)
{
    // InnoDB keeps the names of a database's foreign keys in one name
    // space, whatever the case.
    const QueryResult named = session->executeNativeQuerySync(
        QStringLiteral("SELECT CONSTRAINT_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS"
                       " WHERE CONSTRAINT_SCHEMA = %1")
            .arg(sqlNameLiteral(database)));
    if (!named.error.isEmpty()) {
        *error = named.error;
        return false;
    }
    // taken also grows with every name given below, so two pasted constraints cannot end up with
    // the same name.
    QSet<QString> taken;
    for (const QVariantList& row : named.rows)
        taken.insert(row.value(0).toString().toLower());

    for (Table& table : tables) {
        ForeignKeyClauses clauses(table.definition);
        for (int i = 0; i < clauses.clauses().size(); ++i) {
            const ForeignKeyClauses::Clause& clause = clauses.clauses().at(i);
            // An empty referenced database means the clause names none, which is read as the
            // source table's own database.
            const bool sameDatabase =
                clause.referencedDatabase.isEmpty() || clause.referencedDatabase == table.sourceDatabase;
            const Table* pasted = nullptr;
            // A pasted table matches only when its source database is equal as well; two empty
            // source databases match. If several pasted tables share a source name, the last one
            // wins.
            for (const Table& other : std::as_const(tables)) {
                if (sameDatabase && other.sourceName == clause.referencedTable
                    && other.sourceDatabase == table.sourceDatabase)
                    pasted = &other;
            }
            if (pasted) {
                // The target will be made by the paste itself, so it is not looked up on the
                // server.
                clauses.pointAt(i, pasted->name);
            } else {
                const QString referencedDatabase =
                    clause.referencedDatabase.isEmpty() ? database : clause.referencedDatabase;
                bool exists = false;
                // Failing to ask the server ends the whole plan, with *error filled by
                // tableExists.
                if (!tableExists(session, referencedDatabase, clause.referencedTable, &exists, error))
                    return false;
                if (!exists) {
                    // A left-out clause skips the naming below, so it takes no name from taken.
                    clauses.leaveOut(i);
                    m_leftOut << QStringLiteral("Foreign key %1 of table %2: database %3 holds no table %4.")
                                     .arg(quotedName(clause.name), quotedName(table.name),
                                          quotedName(referencedDatabase), quotedName(clause.referencedTable));
                    continue;
                }
                // The reference is recorded with an empty name, which is filled in below once the
                // final name is known.
                m_outside.append({table.name, QString(), clause.columns, referencedDatabase, clause.referencedTable,
                                  clause.referencedColumns});
            }
            QString name = clause.name;
            // A clause with no name, or with a name already used in any case, gets a fresh one; a
            // clause fk_user clashing with an existing FK_USER in table t becomes t_ibfk_1, or the
            // next free number.
            if (name.isEmpty() || taken.contains(name.toLower())) {
                name = freeName(table.name, taken);
                clauses.rename(i, name);
            }
            taken.insert(name.toLower());
            if (!pasted)
                m_outside.last().name = name;
        }
        // The table's definition is rebuilt once, after all of its clauses have been changed.
        table.definition = clauses.definition();
    }
    return true;
}

bool PasteForeignKeys::checkRows(ServerSession* session, const QString& database, QString* error) const
{
    for (const OutsideReference& reference : m_outside) {
        // References whose column lists are empty or of unequal length are not checked.
        if (reference.columns.isEmpty() || reference.columns.size() != reference.referencedColumns.size())
            continue;
        // A row whose key has a NULL refers to nothing (MATCH SIMPLE).
        QStringList present;
        QStringList equal;
        // For columns a, b referring to x, y, this yields "c.a IS NOT NULL AND c.b IS NOT NULL"
        // and "p.x = c.a AND p.y = c.b", with the names quoted.
        for (qsizetype i = 0; i < reference.columns.size(); ++i) {
            present << QStringLiteral("c.%1 IS NOT NULL").arg(quotedName(reference.columns.at(i)));
            equal << QStringLiteral("p.%1 = c.%2")
                         .arg(quotedName(reference.referencedColumns.at(i)), quotedName(reference.columns.at(i)));
        }
        // The rows it refers to are read as the checks read them, locked
        // (a change a query tab's open transaction made to them is waited
        // for, and what it ends in counts).
        const QueryResult orphans = session->executeNativeQuerySync(
            QStringLiteral("SELECT COUNT(*) FROM %1 c WHERE %2 AND NOT EXISTS (SELECT 1 FROM %3 p WHERE %4"
                           " LOCK IN SHARE MODE)")
                .arg(qualifiedName(database, reference.table), present.join(QStringLiteral(" AND ")),
                     qualifiedName(reference.referencedDatabase, reference.referencedTable),
                     equal.join(QStringLiteral(" AND "))));
        // A failed or empty answer stops at this reference and names the table, the constraint and
        // the server's error.
        if (!orphans.error.isEmpty() || orphans.rows.isEmpty()) {
            *error = QStringLiteral("Failed to read the rows of %1 against foreign key %2: %3")
                         .arg(reference.table, reference.name,
                              orphans.error.isEmpty() ? QStringLiteral("no answer") : orphans.error);
            return false;
        }
        const qint64 count = orphans.rows.first().value(0).toLongLong();
        // Any orphan fails the paste, with the count in the message; later references are then not
        // checked.
        if (count > 0) {
            *error = QStringLiteral("Failed to insert into %1: %2 of its rows refer to rows that table %3 does not "
                                    "hold (foreign key %4).")
                         .arg(reference.table)
                         .arg(count)
                         .arg(qualifiedName(reference.referencedDatabase, reference.referencedTable),
                              quotedName(reference.name));
            return false;
        }
    }
    // Reached only when every checkable reference found no orphan rows.
    return true;
}

/*
 * Reads from information_schema what a task's written tables and views are, and judges each one's
 * engine. read() turns every written name into a database/table key, fetches those rows through
 * readRows(), then follows the tables named in view definitions round by round, and only then
 * stores judge()'s verdict for each written name in m_tables. m_rows keeps every row fetched, so a
 * key already there is never asked for again. readWithoutTransactions() is separate: it lists the
 * base tables without transactions of whole databases.
 */
#include "transfer/tablelookup.h"

#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscript.h"

#include <QMap>

namespace {

// How deep views of views are followed, and how many tables without
// transactions are named.
constexpr int kViewDepth = 8;
constexpr int kListed = 50;

} // namespace

TableLookup::TableLookup(QString database)
    : m_database(std::move(database))
{
}

QString TableLookup::shownName(const Key& key) const
{
    // With m_database "shop", the key ("shop", "t") shows as "t" and ("logs", "m") as "logs.m".
    return key.first == m_database ? key.second : QStringLiteral("%1.%2").arg(key.first, key.second);
}

bool TableLookup::readRows(const Ask& ask, const QList<Key>& keys)
{
    // One look-up per database, its name a constant of every table of
    // information_schema read: the server then opens only that database's
    // tables, never every table of the server (which waits for any other
    // session's change of any table).
    QMap<QString, QStringList> namesBySchema;
    // Keys already read are left out; the rest are grouped by database, as literals ready for the
    // IN list.
    for (const Key& key : keys) {
        if (!m_rows.contains(key))
            namesBySchema[key.first] << sqlNameLiteral(key.second);
    }
    for (auto it = namesBySchema.cbegin(); it != namesBySchema.cend(); ++it) {
        const QString schema = sqlNameLiteral(it.key());
        // The LEFT JOIN keeps a row whose engine is missing from ENGINES, or a view with no
        // engine, with TRANSACTIONS empty; %1 is used in all three WHERE clauses.
        const QueryResult answer = ask(
            QStringLiteral("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.TABLE_TYPE, t.ENGINE, e.TRANSACTIONS,"
                           " (SELECT COUNT(*) FROM information_schema.TRIGGERS g"
                           " WHERE g.EVENT_OBJECT_SCHEMA = %1 AND g.EVENT_OBJECT_TABLE = t.TABLE_NAME),"
                           " (SELECT v.VIEW_DEFINITION FROM information_schema.VIEWS v"
                           " WHERE v.TABLE_SCHEMA = %1 AND v.TABLE_NAME = t.TABLE_NAME)"
                           " FROM information_schema.TABLES t"
                           " LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                           " WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME IN (%2)")
                .arg(schema, it.value().join(QLatin1String(", "))));
        // A failure returns before the placeholders below: rows of databases already answered
        // stay, and the rest will be asked for again.
        if (!answer.error.isEmpty())
            return false;
        for (const QVariantList& row : answer.rows) {
            // Stored under the names the server returns; a trigger count above 0 becomes true, and
            // a base table's empty definition becomes an empty string.
            m_rows.insert({row.value(0).toString(), row.value(1).toString()},
                          Row{row.value(2).toString(), row.value(3).toString(), row.value(4).toString(),
                              row.value(5).toLongLong() > 0, row.value(6).toString()});
        }
    }
    // Not named: no such table (any more).
    for (const Key& key : keys) {
        // A placeholder with an empty type marks a missing table, so it is not asked for again.
        if (!m_rows.contains(key))
            m_rows.insert(key, Row());
    }
    return true;
}

bool TableLookup::read(const Ask& ask, const QList<QByteArray>& written)
{
    QList<Key> keys;
    for (const QByteArray& name : written) {
        const WrittenName split = splitWrittenName(name);
        // keys follows written index by index, which the judging loop below relies on.
        keys.append({split.database.isEmpty() ? m_database : split.database, split.table});
    }
    bool ok = readRows(ask, keys);
    // The tables of the views, and of views of views.
    for (int depth = 0; ok && depth < kViewDepth; ++depth) {
        QList<Key> more;
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (it.value().type != QLatin1String("VIEW"))
                continue;
            for (const WrittenName& name : tablesNamedInView(it.value().definition)) {
                const Key key{name.database, name.table};
                if (!m_rows.contains(key) && !more.contains(key))
                    more.append(key);
            }
        }
        if (more.isEmpty())
            break;
        ok = readRows(ask, more);
    }
    for (qsizetype i = 0; i < written.size(); ++i)
        m_tables.insert(written.at(i), ok ? judge(keys.at(i), 0) : Table());
    return ok;
}

TableLookup::Table TableLookup::judge(const Key& key, int depth) const
{
    Table table;
    const auto found = m_rows.constFind(key);
    // Only a key the rounds never reached lands here: it is unknown and not existing.
    if (found == m_rows.cend())
        return table;
    const Row& row = found.value();
    if (row.type.isEmpty()) {
        // No such table: nothing written into it stays.
        table.engine = Engine::Transactional;
        return table;
    }
    table.exists = true;
    if (row.type != QLatin1String("VIEW")) {
        table.engineName = row.engine;
        // "NO" wins first; otherwise a row with no engine name is Unknown, and any other is
        // Transactional.
        table.engine = row.transactions == QLatin1String("NO") ? Engine::WithoutTransactions
                       : row.engine.isEmpty()                   ? Engine::Unknown
                                                                : Engine::Transactional;
        table.triggers = row.triggers;
        return table;
    }
    // A view writes into its tables: one of them, for a view of several,
    // which one is not known here.
    table.view = true;
    // The depth cap ends views that name each other; such a view stays Unknown with viewTables 0.
    if (depth >= kViewDepth)
        return table;
    QStringList names;
    bool allTransactional = true;
    Engine single = Engine::Unknown;
    for (const WrittenName& name : tablesNamedInView(row.definition)) {
        const Key base{name.database, name.table};
        const Table under = judge(base, depth + 1);
        // A table not found (gone, or never read) is left out of both the count and the names.
        if (!under.exists)
            continue;
        ++table.viewTables;
        single = under.engine;
        table.triggers = table.triggers || under.triggers;
        allTransactional = allTransactional && under.engine == Engine::Transactional;
        names << QStringLiteral("%1 (%2)").arg(shownName(base), under.engineName);
    }
    table.engineName = names.join(QLatin1String(", "));
    // A view over one MyISAM table is WithoutTransactions; over "t (InnoDB), s.m (MyISAM)" it is
    // Unknown, since which one the view wrote into is not known; over two InnoDB tables it is
    // Transactional; with none found it is Unknown.
    if (table.viewTables == 1)
        table.engine = single;
    else if (table.viewTables > 1 && allTransactional)
        table.engine = Engine::Transactional;
    else
        table.engine = Engine::Unknown;
    return table;
}

TableLookup::Table TableLookup::table(const QByteArray& written) const
{
    // A name that was never read gives a default Table: not existing, Unknown.
    return m_tables.value(written);
}

QStringList TableLookup::databases() const
{
    // The task's database always comes first; placeholders of missing tables add nothing, and the
    // rest follow in QHash order.
    QStringList names{m_database};
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (!it.value().type.isEmpty() && !names.contains(it.key().first))
            names.append(it.key().first);
    }
    return names;
}

bool TableLookup::readWithoutTransactions(const Ask& ask, const QStringList& databases)
{
    // Reset first, so a failed call leaves the list empty and not known; an empty list of
    // databases returns true but stays not known.
    m_withoutTransactions.clear();
    m_withoutTransactionsDatabases = databases;
    m_withoutTransactionsKnown = false;
    if (databases.isEmpty())
        return true;
    QStringList names;
    for (const QString& database : databases)
        names << sqlNameLiteral(database);
    // The inner JOIN keeps only engines that ENGINES lists with TRANSACTIONS 'NO'; asking for one
    // row more than kListed tells whether the list is longer.
    const QueryResult answer = ask(
        QStringLiteral("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t"
                       " JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                       " WHERE t.TABLE_TYPE = 'BASE TABLE' AND e.TRANSACTIONS = 'NO' AND t.TABLE_SCHEMA IN (%1)"
                       " ORDER BY t.TABLE_SCHEMA, t.TABLE_NAME LIMIT %2")
            .arg(names.join(QLatin1String(", ")))
            .arg(kListed + 1));
    if (!answer.error.isEmpty())
        return false;
    for (const QVariantList& row : answer.rows) {
        // With 51 rows, 50 are named and "more" is added; exactly 50 rows gives no "more".
        if (m_withoutTransactions.size() == kListed) {
            m_withoutTransactions << QStringLiteral("more");
            break;
        }
        m_withoutTransactions << QStringLiteral("%1 (%2)").arg(
            shownName({row.value(0).toString(), row.value(1).toString()}), row.value(2).toString());
    }
    m_withoutTransactionsKnown = true;
    return true;
}

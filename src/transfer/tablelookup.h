#pragma once

#include "core/queryresult.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// What the server's catalog says of the tables a task wrote into, for the
// record of what stayed (RunRecord): for each table as a source names it
// ("t", "`a`.`b`", a table without its database being in the task's), its
// engine and whether that engine has transactions, whether triggers fire
// on it, and, for a view, the tables it writes into (its definition read,
// views of views followed); and the tables without transactions of the
// databases involved, where a statement may have written unseen (a
// procedure, a stored function, a trigger). A look-up that fails leaves
// what it was to read unknown: nothing is judged on a guess.
class TableLookup
{
public:
    // Sends one statement of the look-up and gives its answer (on the
    // task's session, or beside it).
    using Ask = std::function<QueryResult(const QString& sql)>;

    enum class Engine {
        Transactional,
        WithoutTransactions,
        Unknown, // not read, the look-up failed, or a view whose tables are not known
    };

    struct Table
    {
        bool exists = false; // false: no such table or view (gone, or never made)
        Engine engine = Engine::Unknown;
        // The engine's name; for a view, the names and engines of its
        // tables: "m (MyISAM)", "`s`.`m` (MyISAM), t (InnoDB)".
        QString engineName;
        bool view = false;
        int viewTables = 0; // the tables a view was found to write into
        bool triggers = false; // triggers fire on it (a view: on one of its tables)
    };

    // Tables named without a database are in `database`.
    explicit TableLookup(QString database = QString());

    // Reads the tables `written` (as sources name them); false when a look-up
    // failed (they are unknown then).
    bool read(const Ask& ask, const QList<QByteArray>& written);
    // Reads the tables without transactions of `databases`; false when the
    // look-up failed.
    bool readWithoutTransactions(const Ask& ask, const QStringList& databases);

    const QString& database() const { return m_database; }
    // What was read of a table named so; unknown when it was not read.
    Table table(const QByteArray& written) const;
    // The databases the tables read are in (the task's first), those of a
    // view's tables included.
    QStringList databases() const;
    // The tables without transactions of the databases read, "m (MyISAM)"
    // (with its database when that is not the task's); readWithoutTransactions()
    // told whether they are known.
    const QStringList& withoutTransactions() const { return m_withoutTransactions; }
    bool withoutTransactionsKnown() const { return m_withoutTransactionsKnown; }
    const QStringList& withoutTransactionsDatabases() const { return m_withoutTransactionsDatabases; }

private:
    struct Row
    {
        QString type; // TABLE_TYPE
        QString engine;
        QString transactions; // of the engine: "YES", "NO", or empty when not known
        bool triggers = false;
        QString definition; // a view's
    };
    using Key = QPair<QString, QString>; // database, table

    bool readRows(const Ask& ask, const QList<Key>& keys);
    Table judge(const Key& key, int depth) const;
    QString shownName(const Key& key) const;

    QString m_database;
    QHash<QByteArray, Table> m_tables; // by the name sources give them
    QHash<Key, Row> m_rows;             // every table and view read
    QStringList m_withoutTransactions;
    QStringList m_withoutTransactionsDatabases;
    bool m_withoutTransactionsKnown = false;
};

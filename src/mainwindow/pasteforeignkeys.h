#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class ServerSession;

// What a paste of tables keeps of their foreign keys. The paste's session
// makes them with the checks off (as a dump's restore does), so that a
// table that refers to one pasted after it, or a cycle of them, is made at
// all; so, before anything is made:
//  - a foreign key that refers to a table of the paste refers to that
//    table's new name;
//  - one that refers to another table is kept when the target database
//    (or the database it names) holds that table, and otherwise left out,
//    which the paste tells;
//  - each constraint keeps its name where no other foreign key of the
//    target database has it (they share one name space there), and
//    otherwise gets one of its own, "<table>_ibfk_<n>".
// After the rows, those of each kept foreign key to a table outside the
// paste are read against that table: a row it does not hold fails the
// paste, as the checks would have.
//
// Blocks on the paste's session; a plain object of the paste task.
class PasteForeignKeys
{
public:
    struct Table
    {
        QString sourceDatabase; // empty: not known
        QString sourceName;
        QString name;           // the new name
        QString definition;     // from "(" on; rewritten by plan()
    };

    // Rewrites the definitions of `tables` for `database`; false, with the
    // reason in *error, when the server could not be asked.
    bool plan(ServerSession* session, const QString& database, QList<Table>& tables, QString* error);

    // "Foreign key `fk` of table `t`: ..." for each one left out.
    const QStringList& leftOut() const { return m_leftOut; }

    // After the rows: false, with the reason in *error, when a pasted row
    // refers to a row that a table outside the paste does not hold.
    bool checkRows(ServerSession* session, const QString& database, QString* error) const;

    // A constraint name that `taken` (lower case) does not hold, for
    // `table`: "<table>_ibfk_<n>", the table's part cut to fit 64
    // characters.
    static QString freeName(const QString& table, const QSet<QString>& taken);

private:
    struct OutsideReference
    {
        QString table; // the pasted table
        QString name;  // the constraint
        QStringList columns;
        QString referencedDatabase;
        QString referencedTable;
        QStringList referencedColumns;
    };

    bool tableExists(ServerSession* session, const QString& database, const QString& table, bool* exists,
                     QString* error);

    QStringList m_leftOut;
    QList<OutsideReference> m_outside;
};

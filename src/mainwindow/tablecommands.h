#pragma once

#include "core/queryresult.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class DatabaseBridge;
class QWidget;

// The table commands that the tree's menus and the database page's list
// share: each asks what it needs in a dialog parented to `parent`, runs its
// statements on `bridge` against one database, and reports a failure in a
// box with the server's error. Every name, typed or read from the server,
// is quoted as an identifier (typed names are not trimmed). The caller
// brings the tree, the page and the status bar up to date.
class TableCommands
{
public:
    TableCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database);

    // Asks for a name and creates a table with one key column. The name, or
    // empty when nothing was created.
    QString createTable();
    // Asks, then empties the table. True when it was emptied.
    bool truncateTable(const QString& table);
    // Asks for a name and copies the table's structure, and its rows when
    // `withData`, each as it is (a 0 in an AUTO_INCREMENT column included).
    // The copy's name, or empty when no copy was made (a failed copy of the
    // rows still returns the name: the structure is there, and the box says
    // how many rows it holds).
    QString duplicateTable(const QString& table, bool withData);
    // Asks for the typed name of the database, then drops it. True when it
    // was dropped.
    bool dropDatabase();

    static QString createTableStatement(const QString& database, const QString& table);
    static QString duplicateStatement(const QString& database, const QString& copy, const QString& table);
    static QString copyRowsStatement(const QString& database, const QString& copy, const QString& table,
                                     const QStringList& columns);
    static QString copiedColumnsStatement(const QString& database, const QString& table);
    static QString dropDatabaseStatement(const QString& database);

private:
    // Runs one statement; false with the server's error in `error`.
    bool run(const QString& sql, QString* error) const;
    // Reads on the program's session, waiting with events going on.
    QueryResult read(const QString& sql) const;
    bool copyRows(const QString& table, const QString& copy, QString* error) const;
    // What the copy holds after a failed copy of its rows.
    QString copiedRowsText(const QString& table, const QString& copy) const;

    QPointer<QWidget> m_parent;
    QPointer<DatabaseBridge> m_bridge;
    QString m_database;
};

#pragma once

#include "core/queryresult.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseBridge;
class QWidget;

// The table commands that the tree's menus and the database page's list
// share: each asks what it needs in a dialog parented to `parent`, runs its
// statements on `bridge` against one database, and reports a failure in a
// box with the server's error. Every name, typed or read from the server,
// is quoted as an identifier (typed names are not trimmed). Each returns
// once its statements are sent; what it was given to do next runs when
// they have ended, on `parent`, and not at all when `parent` went
// meanwhile, the user cancelled or the command failed. The caller brings
// the tree, the page and the status bar up to date in it. When a command's
// answer was lost (made or not), a box says so and `readAgain` reads what
// the caller shows of the database (or of the connection's databases)
// from the server again.
class TableCommands
{
public:
    TableCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database, std::function<void()> readAgain);

    // Asks for a name and creates a table with one key column; `created`
    // learns its name.
    void createTable(std::function<void(const QString& name)> created);
    // Asks, then empties the table; then `emptied`.
    void truncateTable(const QString& table, std::function<void()> emptied);
    // Asks for a name and copies the table's structure, and its rows when
    // `withData`, each as it is (a 0 in an AUTO_INCREMENT column included);
    // then `made` learns the copy's name (also after a failed copy of the
    // rows: the structure is there, and the box says how many rows it
    // holds).
    void duplicateTable(const QString& table, bool withData, std::function<void(const QString& copy)> made);
    // Asks for the typed name of the database, then hands `askFirst` the
    // drop, to run once what the drop takes along may go; then `dropped`.
    void dropDatabase(std::function<void(std::function<void()> drop)> askFirst, std::function<void()> dropped);

    static QString createTableStatement(const QString& database, const QString& table);
    static QString duplicateStatement(const QString& database, const QString& copy, const QString& table);
    static QString copyRowsStatement(const QString& database, const QString& copy, const QString& table,
                                     const QStringList& columns);
    static QString copiedColumnsStatement(const QString& database, const QString& table);
    static QString dropDatabaseStatement(const QString& database);

private:
    // Every statement goes through a ServerOperation with a LockWaitBox
    // beside it: one that would wait for another session's lock waits on a
    // session of its own, says what for and can be stopped.
    //
    // Runs one statement (`doing` while it waits); `done` learns the reason
    // it failed (empty when it did not).
    void run(const QString& sql, const QString& doing, std::function<void(const QString& error)> done) const;
    // Runs one schema statement and tells its outcome (reportSchemaOutcome,
    // `failurePrefix` and `change`; a stop's box titled `stoppedTitle`);
    // `made` runs once the server made it.
    void runSchema(const QString& sql, const QString& doing, const QString& failurePrefix, const QString& change,
                   const QString& stoppedTitle, std::function<void()> made,
                   const QString& thing = QStringLiteral("table")) const;
    // Reads of the program's own.
    void read(const QString& sql, const QString& doing, std::function<void(const QueryResult&)> done) const;
    void copyRows(const QString& table, const QString& copy, std::function<void(const QString& error)> done) const;
    // What the copy holds after a failed copy of its rows.
    void copiedRowsText(const QString& table, const QString& copy, std::function<void(const QString& text)> done) const;

    QPointer<QWidget> m_parent;
    QPointer<DatabaseBridge> m_bridge;
    QString m_database;
    std::function<void()> m_readAgain;
};

#pragma once

#include "core/writeunit.h"
#include "mainwindow/droptablesdialog.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DatabaseBridge;
class QWidget;

// Drops tables of one database after the user confirmed it in a
// DropTablesDialog, with the foreign-key checks the user chose set for each
// drop alone (SET STATEMENT ... FOR DROP TABLE): no session is left with
// them, between the drops or after. Each drop names its database, so it can
// never hit a table of the same name in whatever database a session has
// selected; a failed drop is reported with the server's error and never
// retried in another form. A drop commits by itself on the program's
// session, apart from a query tab's transaction. A drop that would wait for
// another session's lock on the table (a query tab's LOCK TABLES or open
// transaction) waits on a session of its own, says what it waits for and
// can be stopped (ServerOperation). The window goes on while the drops
// wait; what follows runs once they have ended.
class TableDropper
{
public:
    // `readAgain` reads what the caller shows of the database again (its
    // tables in the tree, its page) after a drop whose answer was lost: the
    // table may be gone or not.
    TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database, std::function<void()> readAgain);

    // Asks, then drops one table; `dropped` runs once it was dropped. Returns
    // at once; nothing runs when the user refused, the drop failed (its box)
    // or `parent` went meanwhile.
    void dropTable(const QString& table, std::function<void()> dropped);
    // One name: as dropTable. Several: asks once and drops them one by one
    // behind a progress dialog (Abort stops before the next one), reporting
    // failures in one box at the end; then `ended` runs, whatever the drops'
    // outcome. Nothing for an empty list.
    void dropTables(const QStringList& tables, std::function<void()> ended);

    // "DROP TABLE `db`.`table`" with both names escaped, with the checks
    // chosen set for it alone.
    static QString dropStatement(const QString& database, const QString& table,
                                 DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default);

private:
    struct Drops;

    // False when the user refused or the connection went away meanwhile.
    bool confirm(const QStringList& tables, DropTablesDialog::ForeignKeyChecks* checks);
    void dropNext(const std::shared_ptr<Drops>& drops) const;

    QPointer<QWidget> m_parent;
    QPointer<DatabaseBridge> m_bridge;
    QString m_database;
    std::function<void()> m_readAgain;
};

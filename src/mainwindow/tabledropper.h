#pragma once

#include "mainwindow/droptablesdialog.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class DatabaseBridge;
class QWidget;

// Drops tables of one database after the user confirmed it in a
// DropTablesDialog, with the foreign-key checks the user chose set for each
// drop alone (SET STATEMENT ... FOR DROP TABLE): no session is left with
// them, between the drops or after. Each drop names its database, so it can
// never hit a table of the same name in whatever database a session has
// selected; a failed drop is reported with the server's error and never
// retried in another form. A drop commits by itself on the program's
// session, apart from a query tab's transaction (whose lock on the table it
// waits for). The window keeps its events while the drops wait.
class TableDropper
{
public:
    TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database);

    // Asks, then drops one table. True only when the table was dropped.
    bool dropTable(const QString& table);
    // One name: as dropTable. Several: asks once and drops them one by one
    // behind a progress dialog (Abort stops before the next one), reporting
    // failures in one box at the end; true once the user confirmed, whatever
    // the drops' outcome. Nothing for an empty list.
    bool dropTables(const QStringList& tables);

    // "DROP TABLE `db`.`table`" with both names escaped, with the checks
    // chosen set for it alone.
    static QString dropStatement(const QString& database, const QString& table,
                                 DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default);

private:
    // False when the user refused or the connection went away meanwhile.
    bool confirm(const QStringList& tables, DropTablesDialog::ForeignKeyChecks* checks);
    bool drop(const QString& table, DropTablesDialog::ForeignKeyChecks checks, QString* error);

    QPointer<QWidget> m_parent;
    QPointer<DatabaseBridge> m_bridge;
    QString m_database;
};

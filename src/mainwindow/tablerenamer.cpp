/*
 * Asks for a new table name and renames the table with RENAME TABLE through LockWaitBox, which
 * shows progress while the server waits on a lock. `renamed` receives the new name only after the
 * outcome was reported as a success; reportSchemaOutcome gets `readAgain` for the other outcomes.
 */
#include "mainwindow/tablerenamer.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "widgets/lockwaitbox.h"
#include "widgets/schemaoutcome.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

void TableRenamer::askAndRename(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                                const QString& table, std::function<void(const QString& name)> renamed,
                                std::function<void()> readAgain)
{
    // The input dialog runs its own event loop, so the bridge or the parent may be deleted while
    // it is open; the guards are checked afterwards.
    const QPointer<DatabaseBridge> guarded(bridge);
    const QPointer<QWidget> owner(parent);
    bool ok = false;
    const QString name = QInputDialog::getText(parent, QStringLiteral("Rename Table"),
                                               QStringLiteral("Enter new table name:"), QLineEdit::Normal, table, &ok);
    // Cancel, an empty name or the unchanged name end here with nothing sent.
    if (!ok || name.isEmpty() || name == table || !guarded || !owner)
        return;

    // Both names are qualified with the same database, so the table stays in it.
    const QString sql = QStringLiteral("RENAME TABLE %1 TO %2")
                            .arg(qualifiedName(database, table), qualifiedName(database, name));
    const QString change = QStringLiteral("The rename of table '%1' to '%2'").arg(table, name);
    LockWaitBox::runSchemaStatement(owner, guarded, sql, QStringLiteral("Renaming table '%1'...").arg(table), change,
                                    QStringLiteral("Rename Stopped"),
                                    [owner, change, name, renamed = std::move(renamed),
                                     readAgain = std::move(readAgain)](const WriteUnitResult& result) {
                                        // A false result leaves `renamed` uncalled.
                                        if (!reportSchemaOutcome(owner, result,
                                                                 QStringLiteral("Failed to rename table: "), change,
                                                                 readAgain))
                                            return;
                                        renamed(name);
                                    });
}

void TableRenamer::reportRenamed(QWidget* parent, const QString& oldName, const QString& newName)
{
    QMessageBox::information(parent, QStringLiteral("Success"),
                             QStringLiteral("Table renamed from '%1' to '%2'").arg(oldName, newName), QMessageBox::Ok);
}

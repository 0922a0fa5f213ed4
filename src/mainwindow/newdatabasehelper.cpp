/*
 * Builds a CREATE DATABASE statement from a dialog's choices and runs it without blocking. The
 * character set and collation are checked against the offered lists before the statement is built.
 * A helper instance handles one dialog's accepted or rejected signal and then schedules the dialog
 * and itself for deletion. The static createDatabase needs no instance. Once the statement ends,
 * the connection item is looked up again by its id, so an item removed in the meantime only skips
 * the re-listing.
 */
#include "mainwindow/newdatabasehelper.h"

#include "widgets/schemaoutcome.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/schemastatement.h"
#include "mainwindow/connectionsessions.h"
#include "sql/charsetcollations.h"
#include "sqltext/sqlquoting.h"

#include <QMessageBox>
#include <QStringList>

// The helper is parented to sessions, so it is deleted with sessions if the dialog never answers.
NewDatabaseHelper::NewDatabaseHelper(ConnectionSessions* sessions, QObject* dialog, DatabaseBridge* bridge,
                                     QTreeWidgetItem* connectionItem)
    : QObject(sessions)
    , sessions(sessions)
    , dialog(dialog)
    , bridge(bridge)
    , connectionItem(connectionItem)
{
}

QString NewDatabaseHelper::createDatabaseStatement(const QString& name, const QString& charset,
                                                   const QString& collation)
{
    // The character set and collation are appended without quoting below, so only offered values
    // may reach the statement; anything else gives an empty string, which the caller reports.
    if (!charset.isEmpty() && !offeredCharsets().contains(charset))
        return QString();
    if (!collation.isEmpty()) {
        // A collation belongs to the chosen character set, or, without one,
        // to any of the offered sets.
        bool known = false;
        if (!charset.isEmpty()) {
            known = offeredCollations(charset).contains(collation);
        } else {
            const QStringList charsets = offeredCharsets();
            for (const QString& offered : charsets) {
                if (offeredCollations(offered).contains(collation)) {
                    known = true;
                    break;
                }
            }
        }
        if (!known)
            return QString();
    }

    // Example, with utf8mb4 and utf8mb4_bin both offered: name shop gives "CREATE DATABASE " plus
    // the quoted shop, then "\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_bin;".
    QString sql = QStringLiteral("CREATE DATABASE ") + quotedName(name);
    if (!charset.isEmpty())
        sql += QStringLiteral("\nCHARACTER SET ") + charset;
    if (!collation.isEmpty())
        sql += QStringLiteral("\nCOLLATE ") + collation;
    sql += QLatin1Char(';');
    return sql;
}

void NewDatabaseHelper::createDatabase(ConnectionSessions* sessions, DatabaseBridge* bridge,
                                       QTreeWidgetItem* connectionItem, const QString& name, const QString& statement)
{
    // The QPointer lets the later callback and the re-listing see a null bridge if the bridge is
    // destroyed while the statement runs.
    const QPointer<DatabaseBridge> guard(bridge);
    // The statement may wait for the connection while the window goes on:
    // the item is found again afterwards.
    const quint64 connectionId = connectionItem ? sessions->connectionId(connectionItem) : 0;
    // The callback captures the id, the guard and a copy of the name, not the item pointer,
    // because the item may be gone by the time it runs.
    whenFinished(sessions, startSchemaStatement(guard, statement),
                 [sessions, guard, connectionId, name](const WriteUnitResult& result) {
                     // An id of 0 (no item was given) or an id whose item is no longer found skips
                     // the re-listing.
                     const auto relist = [sessions, guard, connectionId] {
                         if (QTreeWidgetItem* item = connectionId ? sessions->connectionItemById(connectionId) : nullptr)
                             sessions->relistDatabases(item, guard, QStringLiteral("Databases refreshed."));
                     };
                     // The callback hands relist to reportSchemaOutcome and returns early when it
                     // returns false, which skips the status line and the direct re-listing.
                     if (!reportSchemaOutcome(sessions->boxParent(), result, QStringLiteral("Failed to create database: "),
                                              QStringLiteral("The creation of database '%1'").arg(name), relist))
                         return;
                     sessions->showStatus(QStringLiteral("Database created: ") + name);
                     relist();
                 });
}

void NewDatabaseHelper::onAccepted(QString name, QString charset, QString collation, QString sql)
{
    Q_UNUSED(sql);
    // A bridge destroyed since the dialog opened (the QPointer then reads null) or an empty name
    // closes the dialog without running anything.
    if (!bridge || name.isEmpty()) {
        finish();
        return;
    }

    // An empty statement means a rejected character set or collation; the box shows both values.
    const QString statement = createDatabaseStatement(name, charset, collation);
    if (statement.isEmpty()) {
        QMessageBox::critical(sessions->boxParent(), QStringLiteral("Error"),
                              QStringLiteral("Failed to create database: ")
                                  + QStringLiteral("Unknown character set or collation: %1 %2").arg(charset, collation),
                              QMessageBox::Ok);
    } else {
        createDatabase(sessions, bridge, connectionItem, name, statement);
    }
    // finish runs on both branches. The started statement does not depend on this helper, because
    // createDatabase captured only sessions, the guard, the id and the name.
    finish();
}

void NewDatabaseHelper::onRejected()
{
    finish();
}

// deleteLater defers both deletions until control returns to the event loop, so the signal that
// called this slot can finish first.
void NewDatabaseHelper::finish()
{
    if (dialog)
        dialog->deleteLater();
    deleteLater();
}

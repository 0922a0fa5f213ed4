#include "mainwindow/newdatabasehelper.h"

#include "core/databasebridge.h"
#include "mainwindow/mainwindow.h"
#include "sql/sqlquoting.h"

#include <QHash>
#include <QMessageBox>
#include <QStatusBar>
#include <QStringList>

namespace {

// The character sets the dialog offers, each with its collations.
const QHash<QString, QStringList>& offeredCollations()
{
    static const QHash<QString, QStringList> map = {
        {QStringLiteral("utf8mb4"),
         {QStringLiteral("utf8mb4_unicode_ci"), QStringLiteral("utf8mb4_general_ci"), QStringLiteral("utf8mb4_bin")}},
        {QStringLiteral("utf8"),
         {QStringLiteral("utf8_unicode_ci"), QStringLiteral("utf8_general_ci"), QStringLiteral("utf8_bin")}},
        {QStringLiteral("latin1"),
         {QStringLiteral("latin1_swedish_ci"), QStringLiteral("latin1_general_ci"), QStringLiteral("latin1_bin")}},
        {QStringLiteral("ascii"), {QStringLiteral("ascii_general_ci"), QStringLiteral("ascii_bin")}},
    };
    return map;
}

} // namespace

NewDatabaseHelper::NewDatabaseHelper(MainWindow* window, QObject* dialog, DatabaseBridge* bridge,
                                     QTreeWidgetItem* connectionItem)
    : QObject(window)
    , window(window)
    , dialog(dialog)
    , bridge(bridge)
    , connectionItem(connectionItem)
{
}

QString NewDatabaseHelper::createDatabaseStatement(const QString& name, const QString& charset,
                                                   const QString& collation)
{
    const auto& collations = offeredCollations();
    if (!charset.isEmpty() && !collations.contains(charset))
        return QString();
    if (!collation.isEmpty()) {
        // A collation belongs to the chosen character set, or, without one,
        // to any of the offered sets.
        bool known = false;
        if (!charset.isEmpty()) {
            known = collations.value(charset).contains(collation);
        } else {
            for (auto it = collations.constBegin(); it != collations.constEnd() && !known; ++it)
                known = it.value().contains(collation);
        }
        if (!known)
            return QString();
    }

    QString sql = QStringLiteral("CREATE DATABASE `") + escapeIdentifier(name) + QLatin1Char('`');
    if (!charset.isEmpty())
        sql += QStringLiteral("\nCHARACTER SET ") + charset;
    if (!collation.isEmpty())
        sql += QStringLiteral("\nCOLLATE ") + collation;
    sql += QLatin1Char(';');
    return sql;
}

void NewDatabaseHelper::onAccepted(QString name, QString charset, QString collation, QString sql)
{
    Q_UNUSED(sql);
    if (!bridge || name.isEmpty()) {
        finish();
        return;
    }

    const QString statement = createDatabaseStatement(name, charset, collation);
    bool ok = false;
    QString error;
    if (statement.isEmpty()) {
        error = QStringLiteral("Unknown character set or collation: %1 %2").arg(charset, collation);
    } else {
        ok = bridge->executeUpdate(statement).result();
        if (!ok)
            error = bridge ? bridge->lastError() : QStringLiteral("Not connected");
    }

    if (ok) {
        window->statusBar()->showMessage(QStringLiteral("Database created: ") + name);
        if (connectionItem)
            window->relistDatabases(connectionItem, bridge, QStringLiteral("Databases refreshed."));
    } else {
        QMessageBox::critical(window, QStringLiteral("Error"), QStringLiteral("Failed to create database: ") + error,
                              QMessageBox::Ok);
    }
    finish();
}

void NewDatabaseHelper::onRejected()
{
    finish();
}

void NewDatabaseHelper::finish()
{
    if (dialog)
        dialog->deleteLater();
    deleteLater();
}
